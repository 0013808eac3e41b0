#include "util/uthash.h"

#include <cstdlib>
#include <cstring>

#include "plat/plat_number.h"

namespace {

// The hashes are defined on wrapping signed 32-bit arithmetic; they are
// computed on uint32_t so that no signed overflow occurs, with the same bits.

// h >> 28 with the sign kept.
uint32_t sar28(uint32_t h) { return (h >> 28) | ((h & 0x80000000u) ? 0xFFFFFFF0u : 0u); }

// Byte read as a signed 8-bit value, widened to 32 bits.
uint32_t sbyte(unsigned char c) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c))); }

// Absolute value of h taken as signed; the most negative value stays 2^31.
uint32_t abs32(uint32_t h) { return (h & 0x80000000u) ? 0u - h : h; }

uint32_t hash_string(const char* key)
{
    uint32_t h = 0;
    for (const auto* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
        h = h * 8u + sar28(h) + sbyte(*p);
    return abs32(h);
}

uint32_t hash_binary(const unsigned char* key, int32_t len)
{
    uint32_t h = 0;
    for (int32_t i = 0; i < len; ++i) {
        h ^= sbyte(key[i]) * 23u;
        h = (h << 1) | (h >> 31);
    }
    return abs32(h);
}

bool key_equal(const HASHTAB* tab, const void* a, const void* b)
{
    if (tab->ht_keylen == 0) return strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
    return memcmp(a, b, static_cast<size_t>(tab->ht_keylen)) == 0;
}

void* copy_key(const HASHTAB* tab, const void* key)
{
    if (tab->ht_keylen == 0) return strdup(static_cast<const char*>(key));
    void* copy = calloc(1, static_cast<size_t>(tab->ht_keylen));
    if (copy) memcpy(copy, key, static_cast<size_t>(tab->ht_keylen));
    return copy;
}

}  // namespace

int hash_index(const HASHTAB* tab, const void* key)
{
    const uint32_t h = tab->ht_keylen == 0
                           ? hash_string(static_cast<const char*>(key))
                           : hash_binary(static_cast<const unsigned char*>(key), tab->ht_keylen);
    return static_cast<int>(h % static_cast<uint32_t>(tab->ht_size));
}

HASHTAB* hash_create(int size, int keylen)
{
    if (keylen < 0) return nullptr;
    if (size <= 0) size = 1;
    auto* tab = static_cast<HASHTAB*>(calloc(1, sizeof(HASHTAB)));
    if (!tab) return nullptr;
    tab->ht_buckets = static_cast<HASHNODE**>(calloc(static_cast<size_t>(size), sizeof(HASHNODE*)));
    if (!tab->ht_buckets) {
        free(tab);
        return nullptr;
    }
    tab->ht_size = size;
    tab->ht_keylen = keylen;
    return tab;
}

HASHNODE* hash_find(HASHTAB* tab, const void* key)
{
    if (!tab || !key) return nullptr;
    for (HASHNODE* n = tab->ht_buckets[hash_index(tab, key)]; n; n = n->hn_next)
        if (key_equal(tab, n->hn_key, key)) return n;
    return nullptr;
}

uint64_t hash_get(HASHTAB* tab, const void* key)
{
    const HASHNODE* n = hash_find(tab, key);
    return n ? n->hn_value : 0;
}

HASHNODE* hash_link(HASHTAB* tab, HASHNODE* node, void* key, uint64_t value)
{
    HASHNODE*& head = tab->ht_buckets[hash_index(tab, key)];
    node->hn_key = key;
    node->hn_value = value;
    node->hn_next = head;
    if (head) ++tab->ht_colls;
    head = node;
    ++tab->ht_entries;
    return node;
}

HASHNODE* hash_put(HASHTAB* tab, const void* key, uint64_t value)
{
    if (!tab || !key) return nullptr;
    if (HASHNODE* n = hash_find(tab, key)) {
        n->hn_value = value;
        return n;
    }
    void* copy = copy_key(tab, key);
    if (!copy) return nullptr;
    auto* node = static_cast<HASHNODE*>(malloc(sizeof(HASHNODE)));
    if (!node) {
        free(copy);
        return nullptr;
    }
    return hash_link(tab, node, copy, value);
}

HASHNODE* hash_unlink(HASHTAB* tab, const void* key)
{
    if (!tab || !key) return nullptr;
    HASHNODE*& head = tab->ht_buckets[hash_index(tab, key)];
    for (HASHNODE** link = &head; *link; link = &(*link)->hn_next) {
        HASHNODE* n = *link;
        if (!key_equal(tab, n->hn_key, key)) continue;
        *link = n->hn_next;
        n->hn_next = nullptr;
        --tab->ht_entries;
        if (head) --tab->ht_colls;
        return n;
    }
    return nullptr;
}

int hash_remove(HASHTAB* tab, const void* key)
{
    HASHNODE* n = hash_unlink(tab, key);
    if (!n) return 0;
    free(n->hn_key);
    free(n);
    return 1;
}

int hash_walk(HASHTAB* tab, HASH_WALK_FN fn, void* user)
{
    if (!tab || !fn) return 0;
    for (int32_t i = 0; i < tab->ht_size; ++i)
        for (HASHNODE* n = tab->ht_buckets[i]; n; n = n->hn_next) fn(n->hn_value, n->hn_key, user);
    return 0;
}

void hash_free(HASHTAB* tab)
{
    if (!tab) return;
    for (int32_t i = 0; i < tab->ht_size; ++i) {
        HASHNODE* n = tab->ht_buckets[i];
        while (n) {
            HASHNODE* next = n->hn_next;
            free(n->hn_key);
            free(n);
            n = next;
        }
    }
    free(tab->ht_buckets);
    free(tab);
}

int hash_stats(HASHTAB* tab, FILE* fp)
{
    if (!tab || !fp) return -1;
    const long long full = tab->ht_entries * 100LL / tab->ht_size;
    const long long coll = tab->ht_entries ? tab->ht_colls * 100LL / tab->ht_entries : 0;
    char line[160];
    const int n = plat_snprintf(line, sizeof line, "size=%d, entries=%d, colls=%d, %%full=%f, %%coll=%f\n",
                                tab->ht_size, tab->ht_entries, tab->ht_colls, static_cast<double>(full),
                                static_cast<double>(coll));
    if (n < 0 || fputs(line, fp) == EOF) return -1;
    return n;
}
