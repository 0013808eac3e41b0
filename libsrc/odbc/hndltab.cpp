/*
 * Hands out 32-bit ids for object pointers and turns them back into pointers. An id holds the
 * table's 16-bit tag in its high half and a slot index in its low half. Lookup and free compare
 * that tag with the one stored in the slot, so an id from a differently tagged table, or one whose
 * slot is empty, finds nothing. Allocation, lookup and free run under the table's mutex once
 * locking has been enabled; initialising and destroying take no lock.
 */
#include "odbc/hndltab.h"

#include <cstdlib>
#include <cstring>

#include "odbc/errcodes.h"

namespace {
constexpr uint16_t kGrowBy = 5;
constexpr uint32_t kMaxEntries = 0xFFFF;

// Holds the table's lock, when locking is on, for the scope.
class TableGuard {
public:
    explicit TableGuard(HandleTable* t) : lk_(t->lockEnabled ? t->lock : nullptr) {}
private:
    PlatLockGuard lk_;
};

uint16_t table_tag(const HandleTable* t) { return static_cast<uint16_t>(t->tag & 0xFFFF); }
}  // namespace

int HndlTableInit(HandleTable* table, int32_t tag)
{
    // The old entries and mutex are freed first, so the table must be zeroed or already
    // initialised on entry.
    HndlTableDestroy(table);
    auto* entries = static_cast<HandleEntry*>(calloc(kGrowBy, sizeof(HandleEntry)));
    if (!entries) return ER_NO_MEMORY;
    // A slot tag of 0 means free, so a tag with zero low bits is stored as -1: tag 0x10000 gives
    // slots tagged 0xFFFF.
    table->tag = (tag & 0xFFFF) ? (tag & 0xFFFF) : -1;
    table->capacity = kGrowBy;
    table->freeCount = kGrowBy;
    table->entries = entries;
    return 0;
}

int HndlTableEnableLock(HandleTable* table)
{
    if (!table->lock) table->lock = plat_mutex_new();
    if (!table->lock) return ER_NO_MEMORY;
    table->lockEnabled = 1;
    return 0;
}

void HndlTableDestroy(HandleTable* table)
{
    free(table->entries);
    plat_mutex_free(table->lock);
    memset(table, 0, sizeof *table);
}

int HndlAlloc(HandleTable* table, HandleId* outId, void* object)
{
    *outId = 0;
    TableGuard guard(table);
    uint32_t slot = table->firstFree;
    // Slots below firstFree are all taken, so the scan from there stops at the lowest free one.
    if (table->freeCount != 0) {
        while (slot < table->capacity && table->entries[slot].tag != 0) ++slot;
    } else {
        if (table->capacity >= kMaxEntries) return ER_TOO_MANY_HANDLES;
        // Grow geometrically (never by less than 5): ids stay lowest-slot-first,
        // but filling a table to its 65535 limit costs linear, not quadratic, copying.
        uint32_t newCap = table->capacity + (table->capacity / 2 > kGrowBy ? table->capacity / 2 : kGrowBy);
        // From 5 entries the capacity goes to 10, 15, 22, 33 and so on; the cap keeps it within
        // uint16_t.
        if (newCap > kMaxEntries) newCap = kMaxEntries;
        auto* grown = static_cast<HandleEntry*>(calloc(newCap, sizeof(HandleEntry)));
        if (!grown) return ER_NO_MEMORY;
        if (table->capacity) memcpy(grown, table->entries, table->capacity * sizeof(HandleEntry));
        free(table->entries);
        table->entries = grown;
        // Growth happens only when no slot is free, so the first added slot is the lowest free
        // one.
        slot = table->capacity;
        table->freeCount = static_cast<uint16_t>(newCap - table->capacity);
        table->capacity = static_cast<uint16_t>(newCap);
    }
    table->firstFree = slot + 1;
    table->entries[slot].tag = table_tag(table);
    table->entries[slot].object = object;
    --table->freeCount;
    *outId = (static_cast<uint32_t>(table_tag(table)) << 16) | slot;
    return 0;
}

void* HndlLookup(HandleTable* table, HandleId id)
{
    if (!table) return nullptr;
    TableGuard guard(table);
    uint32_t slot = id & 0xFFFF;
    if (slot >= table->capacity || !table->entries) return nullptr;
    const HandleEntry& e = table->entries[slot];
    return e.tag != 0 && e.tag == ((id >> 16) & 0xFFFF) ? e.object : nullptr;
}

void HndlFree(HandleTable* table, HandleId id)
{
    uint32_t slot = id & 0xFFFF;
    if (slot >= table->capacity) return;
    TableGuard guard(table);
    HandleEntry& e = table->entries[slot];
    if (e.tag != 0 && e.tag == ((id >> 16) & 0xFFFF)) {
        e.tag = 0;
        e.object = nullptr;
        ++table->freeCount;
        // Moving the hint down keeps the next allocation from skipping this slot.
        if (slot < table->firstFree) table->firstFree = slot;
    }
}

void HndlTableLock(HandleTable* table)
{
    if (table->lockEnabled) plat_mutex_lock(table->lock);
}

void HndlTableUnlock(HandleTable* table)
{
    if (table->lockEnabled) plat_mutex_unlock(table->lock);
}
