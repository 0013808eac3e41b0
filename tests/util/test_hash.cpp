#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "harness/heap.h"
#include "util/uthash.h"

namespace {

// Independent reference of the bucket functions, in 64-bit arithmetic:
// wrap to signed 32 bits after every step, shift with floor division.
int64_t wrap32(int64_t v)
{
    v &= 0xFFFFFFFFLL;
    return v >= 0x80000000LL ? v - 0x100000000LL : v;
}
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int ref_string(const std::string& key, int size)
{
    int64_t h = 0;
    for (char ch : key) h = wrap32(h * 8 + floor_div(h, 1 << 28) + static_cast<signed char>(ch));
    return static_cast<int>((h < 0 ? -h : h) % size);
}

int ref_binary(const std::vector<unsigned char>& key, int size)
{
    int64_t h = 0;
    for (unsigned char b : key) {
        h = wrap32(h ^ (static_cast<signed char>(b) * 23));
        const int64_t u = h & 0xFFFFFFFFLL;
        h = wrap32((u << 1) | (u >> 31));
    }
    return static_cast<int>((h < 0 ? -h : h) % size);
}

std::vector<unsigned char> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

struct Table {
    explicit Table(int size, int keylen) : t(hash_create(size, keylen)) {}
    ~Table() { hash_free(t); }
    HASHTAB* t;
};

}  // namespace

TEST(Hash, StringBucketsMatchTheSignedArithmetic)
{
    // Hand-checked values, including a key whose hash is the most negative
    // 32-bit value ("y11111120"), which counts as 2^31.
    struct Case {
        const char* key;
        int size;
        int bucket;
    } fixed[] = {
        {"a", 101, 97},          {"ab", 101, 66},    {"ab", 1024, 874},
        {"SELECT", 101, 55},     {"\xff", 101, 1},   {"\xc3\xa9t\xc3\xa9", 65, 56},
        {"jdbc:h2:mem:demo;MODE=MSSQLServer", 101, 83},
        {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 1024, 714},
        {"y11111120", 101, 34},  {"y11111120", 65, 63}, {"y11111120", 1024, 0},
    };
    for (const auto& c : fixed) {
        Table tab(c.size, 0);
        EXPECT_EQ(hash_index(tab.t, c.key), c.bucket) << c.key;
        EXPECT_EQ(ref_string(c.key, c.size), c.bucket) << c.key;
    }
    // And the reference for many keys that wrap in every way.
    Table t101(101, 0), t7(7, 0);
    std::string key;
    for (int i = 0; i < 2000; ++i) {
        key.push_back(static_cast<char>(1 + (i * 37) % 255));
        if (key.size() > 40) key.erase(0, 13);
        ASSERT_EQ(hash_index(t101.t, key.c_str()), ref_string(key, 101)) << i;
        ASSERT_EQ(hash_index(t7.t, key.c_str()), ref_string(key, 7)) << i;
    }
}

TEST(Hash, BinaryBucketsMatchTheSignedArithmetic)
{
    Table t4(101, 4);
    const int b1 = hash_index(t4.t, le32(1).data());
    const int b2 = hash_index(t4.t, le32(2).data());
    const int b3 = hash_index(t4.t, le32(3).data());
    EXPECT_EQ(b1, 65);
    EXPECT_EQ(b2, 29);
    EXPECT_EQ(b3, 94);

    // 32 bytes whose hash is the most negative 32-bit value.
    std::vector<unsigned char> minKey(32, 0);
    for (size_t i : {1, 5, 9, 11, 13, 19, 23, 25, 27}) minKey[i] = 3;
    Table t32(101, 32);
    EXPECT_EQ(hash_index(t32.t, minKey.data()), 34);
    EXPECT_EQ(ref_binary(minKey, 101), 34);

    Table t16(1024, 16);
    std::vector<unsigned char> key(16);
    for (int i = 0; i < 3000; ++i) {
        for (size_t j = 0; j < 16; ++j) key[j] = static_cast<unsigned char>(i * 31 + j * 97 + (i >> 3));
        ASSERT_EQ(hash_index(t16.t, key.data()), ref_binary(key, 1024)) << i;
    }
}

TEST(Hash, CreateClampsTheBucketCount)
{
    for (int size : {0, -5}) {
        Table tab(size, 0);
        ASSERT_NE(tab.t, nullptr);
        EXPECT_EQ(tab.t->ht_size, 1);
        EXPECT_EQ(tab.t->ht_entries, 0);
        EXPECT_EQ(tab.t->ht_colls, 0);
    }
    EXPECT_EQ(hash_create(10, -1), nullptr);
}

TEST(Hash, PutGetReplaceRemove)
{
    Table tab(101, 0);
    HASHTAB* t = tab.t;
    char key[] = "ab";
    HASHNODE* n = hash_put(t, key, 1);
    ASSERT_NE(n, nullptr);
    EXPECT_NE(n->hn_key, static_cast<void*>(key));  // the table keeps its own copy
    key[0] = 'x';
    EXPECT_EQ(hash_get(t, "ab"), 1u);

    EXPECT_EQ(hash_put(t, "ab", 2), n);
    EXPECT_EQ(t->ht_entries, 1);
    EXPECT_EQ(hash_get(t, "ab"), 2u);

    hash_put(t, "AB", 3);  // case matters
    EXPECT_EQ(t->ht_entries, 2);
    EXPECT_EQ(hash_get(t, "ab"), 2u);
    EXPECT_EQ(hash_get(t, "AB"), 3u);

    EXPECT_EQ(hash_get(t, "nope"), 0u);
    EXPECT_EQ(hash_find(t, "nope"), nullptr);
    EXPECT_EQ(hash_remove(t, "nope"), 0);
    EXPECT_EQ(t->ht_entries, 2);

    EXPECT_EQ(hash_remove(t, "ab"), 1);
    EXPECT_EQ(hash_get(t, "ab"), 0u);
    EXPECT_EQ(t->ht_entries, 1);
}

TEST(Hash, BinaryKeysCompareEveryByte)
{
    Table tab(101, 16);
    unsigned char a[16] = {1, 2, 3}, b[16] = {1, 2, 3};
    b[15] = 9;
    hash_put(tab.t, a, 10);
    hash_put(tab.t, b, 20);
    EXPECT_EQ(tab.t->ht_entries, 2);
    EXPECT_EQ(hash_get(tab.t, a), 10u);
    EXPECT_EQ(hash_get(tab.t, b), 20u);
    a[15] = 9;
    EXPECT_EQ(hash_get(tab.t, a), 20u);
}

TEST(Hash, CollisionCountFollowsSharedBuckets)
{
    Table tab(1, 0);
    HASHTAB* t = tab.t;
    hash_put(t, "one", 1);
    EXPECT_EQ(t->ht_colls, 0);
    hash_put(t, "two", 2);
    EXPECT_EQ(t->ht_colls, 1);
    EXPECT_EQ(hash_remove(t, "one"), 1);
    EXPECT_EQ(t->ht_colls, 0);
    EXPECT_EQ(hash_remove(t, "two"), 1);
    EXPECT_EQ(t->ht_colls, 0);
    EXPECT_EQ(t->ht_entries, 0);
}

TEST(Hash, UnlinkAndLinkHandOverNodes)
{
    Table tab(7, 0);
    hash_put(tab.t, "k", 5);
    HASHNODE* n = hash_unlink(tab.t, "k");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(tab.t->ht_entries, 0);
    EXPECT_EQ(hash_get(tab.t, "k"), 0u);
    EXPECT_EQ(hash_unlink(tab.t, "k"), nullptr);

    char* key = static_cast<char*>(n->hn_key);
    key[0] = 'm';  // the caller owns the node and key now, and may reuse them
    EXPECT_EQ(hash_link(tab.t, n, key, 8), n);
    EXPECT_EQ(hash_get(tab.t, "m"), 8u);
    EXPECT_EQ(tab.t->ht_entries, 1);
}

TEST(Hash, WalkVisitsBucketsInOrderNewestFirst)
{
    Table one(1, 0);
    for (uint64_t v = 1; v <= 3; ++v) hash_put(one.t, std::to_string(v).c_str(), v);
    std::vector<uint64_t> seen;
    auto collect = [](uint64_t value, const void*, void* user) {
        static_cast<std::vector<uint64_t>*>(user)->push_back(value);
        return 1;
    };
    EXPECT_EQ(hash_walk(one.t, collect, &seen), 0);
    EXPECT_EQ(seen, (std::vector<uint64_t>{3, 2, 1}));

    // "a" (bucket 97) and "ab" (bucket 66): bucket 66 comes first.
    Table many(101, 0);
    hash_put(many.t, "a", 1);
    hash_put(many.t, "ab", 2);
    seen.clear();
    hash_walk(many.t, collect, &seen);
    EXPECT_EQ(seen, (std::vector<uint64_t>{2, 1}));
}

TEST(Hash, FreeReleasesKeysNotValues)
{
    // The values stay the caller's: a block (were it freed, the next table's
    // keys, of its size, would be written into it) and plain numbers (which
    // no free survives). The keys go with the table: tables made and freed
    // again and again leave the heap as it was.
    char* value = static_cast<char*>(malloc(16));
    strcpy(value, "still mine");
    const bool flat = zdx_test::heap_stays_flat([value] {
        HASHTAB* t = hash_create(3, 0);
        for (int i = 0; i < 50; ++i) {
            const uint64_t v = i % 2 ? reinterpret_cast<uintptr_t>(value) : static_cast<uint64_t>(2 * i + 1);
            hash_put(t, ("key" + std::to_string(i)).c_str(), v);
        }
        hash_free(t);
    });
    EXPECT_TRUE(flat);
    EXPECT_STREQ(value, "still mine");
    free(value);  // the sanitizer build sees no double free
}

TEST(Hash, StatsLine)
{
    Table tab(100, 0);
    // Three keys, two of them in one bucket.
    std::vector<std::string> keys;
    std::vector<int> buckets;
    for (int i = 0; keys.size() < 3; ++i) {
        std::string k = "k" + std::to_string(i);
        const int b = hash_index(tab.t, k.c_str());
        const bool clash = std::find(buckets.begin(), buckets.end(), b) != buckets.end();
        if ((keys.size() == 1) != clash) continue;  // the second key shares the first one's bucket
        keys.push_back(k);
        buckets.push_back(b);
    }
    for (const auto& k : keys) hash_put(tab.t, k.c_str(), 1);
    ASSERT_EQ(tab.t->ht_colls, 1);

    char* mem = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&mem, &len);
    ASSERT_NE(f, nullptr);
    const int n = hash_stats(tab.t, f);
    fclose(f);
    const std::string want = "size=100, entries=3, colls=1, %full=3.000000, %coll=33.000000\n";
    EXPECT_EQ(std::string(mem, len), want);
    EXPECT_EQ(n, static_cast<int>(want.size()));
    free(mem);

    Table empty(10, 0);
    f = open_memstream(&mem, &len);
    hash_stats(empty.t, f);
    fclose(f);
    EXPECT_EQ(std::string(mem, len), "size=10, entries=0, colls=0, %full=0.000000, %coll=0.000000\n");
    free(mem);
}
