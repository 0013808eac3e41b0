#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "harness/child.h"
#include "util/mpl.h"

namespace {

// ---- Out-of-memory scenarios, run in a fresh copy of the test binary
// (zdx_test::run_fresh names one; it runs before main and ends the process).

void child_chunk_oom() { mpl_chunk_alloc(SIZE_MAX / 2); }

void child_grow_overflow()
{
    MPL pool;
    mpl_init(&pool);
    mpl_grow(&pool, "abc", 3);
    mpl_newchunk(&pool, SIZE_MAX - 10);  // the chunk size would wrap around
}

constexpr zdx_test::FreshScenario kScenarios[] = {
    {"mpl_chunk_oom", child_chunk_oom},
    {"mpl_grow_overflow", child_grow_overflow},
};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// Under AddressSanitizer a failed allocation must come back as null.
zdx_test::ChildResult run_fresh(const char* scenario)
{
    zdx_test::FreshOptions o;
    o.allocatorMayReturnNull = true;
    return zdx_test::run_fresh(scenario, o);
}

size_t chunk_size(const MPL& p) { return static_cast<size_t>(p.mp_limit - reinterpret_cast<char*>(p.mp_chunk)); }
bool aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }
int chain_length(const MPL& p)
{
    int n = 0;
    for (const MPL_CHUNK* c = p.mp_chunk; c; c = c->mc_prev) ++n;
    return n;
}

struct Pool {
    Pool() { mpl_init(&p); }
    ~Pool() { mpl_free(&p); }
    MPL p;
};

}  // namespace

TEST(Mpl, FirstGrowthMakesOnePage)
{
    Pool pool;
    char* at = mpl_grow(&pool.p, "x", 1);
    EXPECT_EQ(chunk_size(pool.p), 4096u);
    EXPECT_EQ(pool.p.mp_chunk->mc_limit, pool.p.mp_limit);
    EXPECT_EQ(pool.p.mp_chunk->mc_prev, nullptr);
    EXPECT_EQ(at, pool.p.mp_base);
    EXPECT_EQ(at, reinterpret_cast<char*>(pool.p.mp_chunk) + 16);
    EXPECT_TRUE(aligned16(at));
    EXPECT_EQ(mpl_objsize(&pool.p), 1u);
}

TEST(Mpl, ChunkSizingAndMoves)
{
    // A 40000-byte object alone in its chunk, grown by one byte: 40000 + 1 +
    // 5000 + 100 rounded up to whole pages.
    Pool pool;
    const std::string big(40000, 'q');
    mpl_grow(&pool.p, big.data(), big.size());
    ASSERT_EQ(chain_length(pool.p), 1);
    mpl_newchunk(&pool.p, 1);
    EXPECT_EQ(chunk_size(pool.p), 49152u);
    EXPECT_EQ(chain_length(pool.p), 1);  // the old chunk held only the object: freed
    EXPECT_EQ(mpl_objsize(&pool.p), 40000u);
    EXPECT_EQ(std::string(pool.p.mp_base, 40000), big);

    // A chunk that also holds a finished object is kept behind the new one.
    Pool two;
    mpl_grow(&two.p, "done", 5);
    char* done = mpl_finish(&two.p);
    MPL_CHUNK* first = two.p.mp_chunk;
    const std::string next(5000, 'n');
    mpl_grow(&two.p, next.data(), next.size());
    EXPECT_NE(two.p.mp_chunk, first);
    EXPECT_EQ(two.p.mp_chunk->mc_prev, first);
    EXPECT_EQ(chunk_size(two.p), 8192u);  // 5000 + 100 rounded up to pages
    EXPECT_STREQ(done, "done");
    EXPECT_EQ(std::string(two.p.mp_base, 5000), next);

    // Reaching the limit exactly also moves the object.
    Pool edge;
    mpl_grow(&edge.p, "a", 1);
    const size_t room = static_cast<size_t>(edge.p.mp_limit - edge.p.mp_next);
    const MPL_CHUNK* before = edge.p.mp_chunk;
    std::string fill(room, 'f');
    mpl_grow(&edge.p, fill.data(), room);
    EXPECT_NE(edge.p.mp_chunk, before);
    EXPECT_EQ(mpl_objsize(&edge.p), room + 1);
}

TEST(Mpl, ByteAppendsBuildLargeTextsWithFewCopies)
{
    Pool pool;
    int moves = 0;
    const MPL_CHUNK* chunk = nullptr;
    for (int i = 0; i < 1000000; ++i) {
        mpl_putc(&pool.p, 'a' + i % 26);
        if (pool.p.mp_chunk != chunk) {
            chunk = pool.p.mp_chunk;
            ++moves;
        }
    }
    mpl_putc(&pool.p, '\0');
    const char* text = mpl_finish(&pool.p);
    EXPECT_EQ(strlen(text), 1000000u);
    for (int i = 0; i < 1000000; i += 9973) ASSERT_EQ(text[i], 'a' + i % 26) << i;
    EXPECT_LT(moves, 60);
    EXPECT_EQ(chain_length(pool.p), 1);
}

TEST(Mpl, FinishAlignsTheNextObject)
{
    Pool pool;
    mpl_grow(&pool.p, "hello", 5);
    size_t size = 0;
    char* a = mpl_finish_len(&pool.p, &size);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(mpl_objsize(&pool.p), 0u);
    char* b = mpl_grow(&pool.p, "x", 1);
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(mpl_finish(&pool.p), b);

    // blank and alloc reserve room and keep everything on 16-byte boundaries.
    mpl_grow(&pool.p, "abc", 3);
    char* blank = static_cast<char*>(mpl_blank(&pool.p, 20));
    EXPECT_EQ(blank, pool.p.mp_base + 3);
    EXPECT_TRUE(aligned16(pool.p.mp_next));
    EXPECT_EQ(mpl_objsize(&pool.p), 32u);
    mpl_finish(&pool.p);
    void* s1 = mpl_alloc(&pool.p, 24);
    void* s2 = mpl_alloc(&pool.p, 1);
    EXPECT_TRUE(aligned16(s1));
    EXPECT_EQ(static_cast<char*>(s2), static_cast<char*>(s1) + 32);
    memset(s1, 0x5a, 24);

    mpl_grow(&pool.p, "z", 1);
    char* end = mpl_align(&pool.p);
    EXPECT_TRUE(aligned16(end));
    EXPECT_EQ(end, pool.p.mp_next);
    EXPECT_EQ(mpl_objsize(&pool.p), 16u);
}

TEST(Mpl, FreetoGivesUpLaterObjects)
{
    Pool pool;
    mpl_grow(&pool.p, "keep", 5);
    char* keep = mpl_finish(&pool.p);
    MPL_CHUNK* first = pool.p.mp_chunk;

    // Null drops only the growing object.
    mpl_grow(&pool.p, "drop", 4);
    mpl_freeto(&pool.p, nullptr);
    EXPECT_EQ(mpl_objsize(&pool.p), 0u);
    EXPECT_EQ(pool.p.mp_chunk, first);
    EXPECT_STREQ(keep, "keep");

    // An object address: it and everything after it go, later chunks too.
    mpl_grow(&pool.p, "gone", 5);
    char* gone = mpl_finish(&pool.p);
    const std::string big(9000, 'b');
    mpl_grow(&pool.p, big.data(), big.size());
    mpl_finish(&pool.p);
    ASSERT_EQ(chain_length(pool.p), 2);
    mpl_freeto(&pool.p, gone);
    EXPECT_EQ(pool.p.mp_chunk, first);
    EXPECT_EQ(chain_length(pool.p), 1);
    EXPECT_EQ(pool.p.mp_base, gone);
    EXPECT_EQ(pool.p.mp_next, gone);
    EXPECT_EQ(pool.p.mp_limit, first->mc_limit);
    EXPECT_STREQ(keep, "keep");
    EXPECT_EQ(mpl_grow(&pool.p, "new", 4), gone);

    // An address in no chunk frees the whole pool.
    int outside = 0;
    mpl_freeto(&pool.p, &outside);
    EXPECT_EQ(pool.p.mp_chunk, nullptr);
    EXPECT_EQ(pool.p.mp_base, nullptr);
    EXPECT_EQ(pool.p.mp_next, nullptr);
    EXPECT_EQ(pool.p.mp_limit, nullptr);
}

TEST(Mpl, FreeEmptiesThePoolForReuse)
{
    MPL never;
    mpl_init(&never);
    mpl_free(&never);
    EXPECT_EQ(never.mp_chunk, nullptr);
    EXPECT_EQ(never.mp_limit, nullptr);

    MPL p;
    mpl_init(&p);
    for (int i = 0; i < 5; ++i) {
        mpl_grow(&p, "x", 1);
        mpl_finish(&p);
        mpl_grow(&p, std::string(5000, 'y').data(), 5000);
        mpl_finish(&p);
    }
    mpl_free(&p);
    EXPECT_EQ(p.mp_chunk, nullptr);
    mpl_grow(&p, "again", 6);
    EXPECT_STREQ(mpl_finish(&p), "again");
    mpl_free(&p);
}

TEST(MplExit, OutOfMemoryLogsAndExitsWithOne)
{
    for (const char* scenario : {"mpl_chunk_oom", "mpl_grow_overflow"}) {
        auto r = run_fresh(scenario);
        EXPECT_TRUE(r.exited) << scenario;
        EXPECT_EQ(r.status, 1) << scenario << ": " << r.err;
        EXPECT_EQ(zdx_test::without_sanitizer_notes(r.err), "out of memory\n") << scenario;
    }
}
