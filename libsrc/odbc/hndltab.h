// Slot tables behind the 32-bit handle ids: the four ODBC tables and the
// agent's server, connection and statement tables all use these operations.
#pragma once
#include <cstdint>

#include "odbc/handle_id.h"
#include "plat/plat_lock.h"

struct HandleEntry {
    uint16_t tag;    // 0 = free, else the table's tag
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
};

// Empties the table (as HndlTableDestroy) and gives it 5 free entries.
// Returns 0 or ER_NO_MEMORY. Locking is off afterwards.
int HndlTableInit(HandleTable* table, int32_t tag);
int HndlTableEnableLock(HandleTable* table);
void HndlTableDestroy(HandleTable* table);

// Stores the object in the lowest free slot (growing the table when full).
// Returns 0, ER_TOO_MANY_HANDLES or ER_NO_MEMORY; *outId is 0 on failure.
int HndlAlloc(HandleTable* table, HandleId* outId, void* object);
void* HndlLookup(HandleTable* table, HandleId id);
void HndlFree(HandleTable* table, HandleId id);
void HndlTableLock(HandleTable* table);
void HndlTableUnlock(HandleTable* table);
