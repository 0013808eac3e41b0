/*
 * Builds objects by appending at the end of the newest chunk, with the chunks linked from newest
 * to oldest. The object being built lies between mp_base and mp_next; when an append does not fit,
 * mpl_newchunk copies it into a new chunk, while finished objects stay where they are. Finishing
 * only moves mp_base past the object. mpl_freeto unwinds the chain back to an address, and
 * mpl_free releases all of it.
 */
#include "util/mpl.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "util/utalloc.h"
#include "util/utlog.h"

namespace {

const char kSource[] = "libsrc/util/mpl";
// The line this message has always reported, kept for log readers and filters.
constexpr int kOomLine = 51;
constexpr size_t kPage = 4096;
// Room beyond the request: 100 bytes, plus rounding up to whole pages.
constexpr size_t kSlack = 100 + kPage - 1;

char* align16(char* p)
{
    const auto u = reinterpret_cast<uintptr_t>(p);
    return p + ((16 - (u & 15u)) & 15u);
}

char* chunk_data(MPL_CHUNK* c) { return align16(reinterpret_cast<char*>(c) + 16); }

bool chunk_holds(MPL_CHUNK* c, const void* addr)
{
    // The limit itself counts as inside: an empty object can start there once rounding has moved
    // mp_next up to it.
    const auto a = reinterpret_cast<uintptr_t>(addr);
    return a >= reinterpret_cast<uintptr_t>(chunk_data(c)) && a <= reinterpret_cast<uintptr_t>(c->mc_limit);
}

// True when appending n bytes reaches the chunk limit (also for an empty pool).
bool no_room(const MPL* pool, size_t n) { return static_cast<size_t>(pool->mp_limit - pool->mp_next) <= n; }

[[noreturn]] void out_of_memory()
{
    log_fatal(kSource, kOomLine, "out of memory");
    s_exit(1);
}

}  // namespace

void mpl_init(MPL* pool) { *pool = MPL{}; }

MPL_CHUNK* mpl_chunk_alloc(size_t size)
{
    auto* c = static_cast<MPL_CHUNK*>(calloc(1, size));
    if (!c) out_of_memory();
    return c;
}

void mpl_chunk_free(MPL_CHUNK* chunk) { free(chunk); }

void mpl_newchunk(MPL* pool, size_t n)
{
    const size_t len = static_cast<size_t>(pool->mp_next - pool->mp_base);
    // The extra eighth of the current length makes repeated growth copy less often. For len 0 and
    // n 10 the sum 4205 is cut to 4096.
    const size_t fixed = len + len / 8 + kSlack;
    if (n > SIZE_MAX - fixed) out_of_memory();
    const size_t size = (fixed + n) & ~(kPage - 1);

    MPL_CHUNK* c = mpl_chunk_alloc(size);
    c->mc_limit = reinterpret_cast<char*>(c) + size;
    char* data = chunk_data(c);
    if (len) memcpy(data, pool->mp_base, len);

    MPL_CHUNK* old = pool->mp_chunk;
    if (old && pool->mp_base == chunk_data(old)) {
        // The old chunk held nothing but the growing object.
        c->mc_prev = old->mc_prev;
        mpl_chunk_free(old);
    } else {
        // Finished objects still live in the old chunk, so it stays linked.
        c->mc_prev = old;
    }
    pool->mp_chunk = c;
    pool->mp_limit = c->mc_limit;
    pool->mp_base = data;
    pool->mp_next = data + len;
}

char* mpl_grow(MPL* pool, const void* bytes, size_t length)
{
    // bytes must not point into the growing object, as making a new chunk may free the one it lies
    // in.
    if (no_room(pool, length)) mpl_newchunk(pool, length);
    char* at = pool->mp_next;
    if (length) memcpy(at, bytes, length);
    pool->mp_next += length;
    return at;
}

void* mpl_blank(MPL* pool, size_t n)
{
    if (no_room(pool, n)) mpl_newchunk(pool, n);
    // The reserved bytes are not always zero: only a fresh chunk is cleared, and mpl_freeto
    // rewinds over used memory.
    char* at = pool->mp_next;
    pool->mp_next = align16(at + n);
    return at;
}

char* mpl_align(MPL* pool)
{
    pool->mp_next = align16(pool->mp_next);
    return pool->mp_next;
}

size_t mpl_objsize(const MPL* pool) { return static_cast<size_t>(pool->mp_next - pool->mp_base); }

char* mpl_finish(MPL* pool)
{
    char* obj = pool->mp_base;
    pool->mp_next = align16(pool->mp_next);
    pool->mp_base = pool->mp_next;
    return obj;
}

char* mpl_finish_len(MPL* pool, size_t* size)
{
    // The size is read before finishing, which moves mp_base to the next object.
    if (size) *size = mpl_objsize(pool);
    return mpl_finish(pool);
}

void* mpl_alloc(MPL* pool, size_t n)
{
    mpl_blank(pool, n);
    return mpl_finish(pool);
}

void mpl_freeto(MPL* pool, const void* addr)
{
    if (!addr) {
        pool->mp_next = pool->mp_base;
        return;
    }
    MPL_CHUNK* c = pool->mp_chunk;
    // Chunks newer than the one holding addr are freed, with every object in them.
    while (c && !chunk_holds(c, addr)) {
        MPL_CHUNK* prev = c->mc_prev;
        mpl_chunk_free(c);
        c = prev;
    }
    if (!c) {
        *pool = MPL{};
        return;
    }
    pool->mp_chunk = c;
    pool->mp_limit = c->mc_limit;
    // addr lies inside c: recover a writable pointer from the chunk itself.
    char* at = reinterpret_cast<char*>(c) + (reinterpret_cast<uintptr_t>(addr) - reinterpret_cast<uintptr_t>(c));
    pool->mp_base = at;
    pool->mp_next = at;
}

void mpl_free(MPL* pool)
{
    MPL_CHUNK* c = pool->mp_chunk;
    while (c) {
        MPL_CHUNK* prev = c->mc_prev;
        mpl_chunk_free(c);
        c = prev;
    }
    *pool = MPL{};
}
