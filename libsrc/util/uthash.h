// Chained hash table with a fixed bucket count. Keys are NUL-terminated
// strings (key length 0) or binary keys of one fixed length; the table keeps
// its own copy of each key. Values are opaque 64-bit words the table never
// owns. No lock: callers sharing a table serialise their calls.
#pragma once
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HASHNODE {
    void* hn_key;           // the table's copy, allocated with malloc
    uint64_t hn_value;
    struct HASHNODE* hn_next;
} HASHNODE;

typedef struct HASHTAB {
    HASHNODE** ht_buckets;
    int32_t ht_size;        // bucket count, at least 1
    int32_t ht_keylen;      // 0: string keys; else binary keys of this length
    int32_t ht_entries;
    int32_t ht_colls;       // sum over non-empty buckets of (nodes - 1)
} HASHTAB;

// Called once per entry; the result is ignored. Must not add or remove entries.
typedef int (*HASH_WALK_FN)(uint64_t value, const void* key, void* user);

// Bucket counts <= 0 make one bucket. Null when memory runs out or the key
// length is negative.
HASHTAB* hash_create(int size, int keylen);
// Insert or replace. Null when memory runs out (the table is then unchanged).
HASHNODE* hash_put(HASHTAB* tab, const void* key, uint64_t value);
// The value, or 0 when the key is absent.
uint64_t hash_get(HASHTAB* tab, const void* key);
HASHNODE* hash_find(HASHTAB* tab, const void* key);
// 1 when the key was present (node and key copy freed), else 0.
int hash_remove(HASHTAB* tab, const void* key);
// Unlinks the key's node and returns it (null when absent); the caller then
// owns the node and its key and frees both with free().
HASHNODE* hash_unlink(HASHTAB* tab, const void* key);
// Links a node that the caller allocated with malloc at the head of the key's
// bucket. The key pointer is stored as it is: it must come from malloc too,
// since the table frees node and key later.
HASHNODE* hash_link(HASHTAB* tab, HASHNODE* node, void* key, uint64_t value);
// Bucket 0 first, each bucket from its newest node. Returns 0.
int hash_walk(HASHTAB* tab, HASH_WALK_FN fn, void* user);
// Frees nodes, key copies, buckets and the table, not the values.
void hash_free(HASHTAB* tab);
// "size=%d, entries=%d, colls=%d, %full=%f, %coll=%f\n"; returns the
// number of characters written, negative on a write error.
int hash_stats(HASHTAB* tab, FILE* fp);
// Bucket of a key, 0 .. ht_size - 1.
int hash_index(const HASHTAB* tab, const void* key);

#ifdef __cplusplus
}
#endif
