// Growing-object memory pool: objects (mostly text) are built by appending
// to the end of the current chunk and then finished; finished objects keep
// their addresses until the pool, or an mpl_freeto at or before them, frees
// them. The growing object may move whenever it grows, so keep offsets, not
// pointers, into it until mpl_finish. A pool never fails: when memory runs
// out the process ends with status 1. One thread at a time per pool. The
// SQL parser's template expansion (tmpl_expand) builds its text here; the
// rest of the driver builds text in std::string.
#pragma once
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Chunk header; the data area starts at the first multiple of 16 at or
// after the chunk's address + 16.
typedef struct MPL_CHUNK {
    struct MPL_CHUNK* mc_prev;  // the chunk made before, null for the oldest
    char* mc_limit;             // just past the chunk
} MPL_CHUNK;

// All fields null is an empty pool.
typedef struct MPL {
    MPL_CHUNK* mp_chunk;  // current (newest) chunk
    char* mp_base;        // start of the growing object
    char* mp_next;        // next free byte: end of the growing object
    char* mp_limit;       // end of the current chunk
} MPL;

void mpl_init(MPL* pool);
// Appends length bytes to the growing object; returns where they were copied.
char* mpl_grow(MPL* pool, const void* bytes, size_t length);
// Moves the growing object to a new chunk with room for at least n more bytes.
void mpl_newchunk(MPL* pool, size_t n);
// Reserves n bytes at the end of the growing object and returns them; the
// object's end then moves to the next multiple of 16.
void* mpl_blank(MPL* pool, size_t n);
// Rounds the end of the growing object up to a multiple of 16; returns it.
char* mpl_align(MPL* pool);
size_t mpl_objsize(const MPL* pool);
// Finishes the growing object and returns it; the next object starts at the
// following multiple of 16.
char* mpl_finish(MPL* pool);
// mpl_finish, also storing the object's size.
char* mpl_finish_len(MPL* pool, size_t* size);
// mpl_blank(n) then mpl_finish: returns the growing object's base.
void* mpl_alloc(MPL* pool, size_t n);
// Null: drops the growing object's bytes. Else gives up the object at addr
// and everything after it; an address in no chunk frees the whole pool.
void mpl_freeto(MPL* pool, const void* addr);
// Frees every chunk; the pool is empty and can be used again.
void mpl_free(MPL* pool);
// Zero-filled chunk of size bytes; ends the process when memory runs out.
MPL_CHUNK* mpl_chunk_alloc(size_t size);
void mpl_chunk_free(MPL_CHUNK* chunk);

// One-byte append.
static inline void mpl_putc(MPL* pool, int c)
{
    if (pool->mp_next >= pool->mp_limit) mpl_newchunk(pool, 1);
    *pool->mp_next++ = (char)c;
}

#ifdef __cplusplus
}
#endif
