// Slot tables behind the 32-bit handle ids: the four ODBC tables and the
// agent's server, connection and statement tables all use these operations.
//
// An id is the slot in its low 16 bits and the table's tag above. A table
// whose tag is below 0x10 (the four ODBC tables, whose ids applications
// hold) needs only the low 4 bits of the high half for it; the 12 bits above
// carry the slot's generation, which goes up each time the slot is freed:
//
//     31           20 19   16 15            0
//     [ generation  ][ tag  ][     slot      ]
//
// so an id that an application kept after freeing its handle never names
// the object that takes the slot next (until the generation wraps after
// 4096 reuses of that one slot). A fresh slot has generation 0, so the
// first ids are those without generations (0x00010000 for the first
// environment). A table with a larger tag (the agent's 0xAAAA, 0xBBBB,
// 0xCCCC, whose ids never leave the driver) uses all 16 bits for the tag,
// and its ids have no generation. Tags below 0x10 must differ from the low
// nibble of every other table's tag, so that no id matches a table it does
// not come from.
#pragma once
#include <cstdint>

#include "odbc/handles/handle_id.h"
#include "plat/plat_lock.h"

struct HandleEntry {
    uint16_t tag;    // 0 = free, else the table's tag
    uint16_t gen;    // generation of the slot (0 in tables without generations)
    void* object;
};

struct HandleTable {
    int32_t tag;          // low 16 bits of the tag given at creation (0 stored as -1)
    uint16_t capacity;
    uint16_t freeCount;
    HandleEntry* entries;
    int32_t lockEnabled;
    PlatMutex* lock;
    uint32_t firstFree;   // no free slot lies below this one
    int32_t lockForked;   // fork takes the lock (HndlTableTakenAtFork): it outlives the table
};

// Empties the table (as HndlTableDestroy) and gives it 5 free entries.
// Returns 0 or ER_NO_MEMORY. Locking is off afterwards.
int HndlTableInit(HandleTable* table, int32_t tag);
int HndlTableEnableLock(HandleTable* table);
// For a table of the process's own (a global), with its lock enabled: a
// fork takes its lock after those added before (plat_fork_takes), and the
// lock stays for the table's later lives.
void HndlTableTakenAtFork(HandleTable* table);
void HndlTableDestroy(HandleTable* table);

// Stores the object in the lowest free slot (growing the table when full).
// Returns 0, ER_TOO_MANY_HANDLES or ER_NO_MEMORY; *outId is 0 on failure.
int HndlAlloc(HandleTable* table, HandleId* outId, void* object);
void* HndlLookup(HandleTable* table, HandleId id);
// The id of the object in a used slot, for callers that walk the entries
// (under HndlTableLock); 0 for a free slot or one outside the table.
HandleId HndlIdAt(const HandleTable* table, uint32_t slot);
void HndlFree(HandleTable* table, HandleId id);
void HndlTableLock(HandleTable* table);
void HndlTableUnlock(HandleTable* table);
