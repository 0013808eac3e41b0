/*
 * Turns object pointers into 32-bit ids and back through an array of slots that is reallocated as
 * it grows. HndlAlloc fills a slot, a lookup rebuilds the slot's id and compares it with the one
 * given, and HndlFree empties the slot again; firstFree and freeCount steer the next allocation.
 * HndlTableInit comes first, then HndlTableEnableLock, then HndlTableTakenAtFork, because
 * initialising switches locking off and the fork step needs a lock.
 */
#include "odbc/handles/hndltab.h"

#include <cstdlib>
#include <cstring>

#include "agent/errcodes.h"
#include "plat/plat_fork.h"

namespace {
constexpr uint16_t kGrowBy = 5;
// The capacity is kept in 16 bits, so 65535 is the most it can hold; the highest slot is then
// 65534.
constexpr uint32_t kMaxEntries = 0xFFFF;

// Holds the table's lock, when locking is on, for the scope.
class TableGuard {
public:
    explicit TableGuard(HandleTable* t) : lk_(t->lockEnabled ? t->lock : nullptr) {}
private:
    PlatLockGuard lk_;
};

uint16_t table_tag(const HandleTable* t) { return static_cast<uint16_t>(t->tag & 0xFFFF); }

// Tags below this leave the upper 12 bits of the id's high half to the
// generation (see hndltab.h).
constexpr uint16_t kSmallTagLimit = 0x10;
constexpr uint32_t kGenShift = 20;
constexpr uint16_t kGenMask = 0xFFF;

bool has_generations(const HandleTable* t) { return table_tag(t) < kSmallTagLimit; }

// For tag 1, slot 2 and generation 1 this gives 0x00010002 | 0x00100000 = 0x00110002.
HandleId make_id(const HandleTable* t, uint32_t slot, uint16_t gen)
{
    HandleId id = (static_cast<HandleId>(table_tag(t)) << 16) | slot;
    if (has_generations(t)) id |= static_cast<HandleId>(gen & kGenMask) << kGenShift;
    return id;
}

// The entry an id names when it is live, else null.
HandleEntry* live_entry(HandleTable* t, HandleId id)
{
    const uint32_t slot = id & 0xFFFF;
    if (slot >= t->capacity || !t->entries) return nullptr;
    HandleEntry& e = t->entries[slot];
    // Comparing the whole rebuilt id checks tag and generation at once, so a stale id or one from
    // another table fails here. Callers that change or share the table hold its lock.
    if (e.tag == 0 || make_id(t, slot, e.gen) != id) return nullptr;
    return &e;
}
}  // namespace

int HndlTableInit(HandleTable* table, int32_t tag)
{
    // Reads the old entries and lock, so the table must be zeroed or already in use, never
    // uninitialised.
    HndlTableDestroy(table);
    auto* entries = static_cast<HandleEntry*>(calloc(kGrowBy, sizeof(HandleEntry)));
    if (!entries) return ER_NO_MEMORY;
    // An entry tag of 0 means free, so a table tag of 0 is stored as -1, which table_tag turns
    // into 0xFFFF.
    table->tag = (tag & 0xFFFF) ? (tag & 0xFFFF) : -1;
    table->capacity = kGrowBy;
    table->freeCount = kGrowBy;
    table->entries = entries;
    return 0;
}

int HndlTableEnableLock(HandleTable* table)
{
    // A lock that outlived HndlTableDestroy is used again, since the fork handling still refers to
    // it.
    if (!table->lock) table->lock = plat_mutex_new();
    if (!table->lock) return ER_NO_MEMORY;
    table->lockEnabled = 1;
    return 0;
}

void HndlTableTakenAtFork(HandleTable* table)
{
    // lockForked survives HndlTableDestroy, so a table initialised again does not register its
    // lock twice.
    if (!table->lock || table->lockForked) return;
    plat_fork_takes(table->lock);
    table->lockForked = 1;
}

void HndlTableDestroy(HandleTable* table)
{
    free(table->entries);
    // A fork may take the lock at any moment.
    PlatMutex* const kept = table->lockForked ? table->lock : nullptr;
    if (!kept) plat_mutex_free(table->lock);
    memset(table, 0, sizeof *table);
    table->lock = kept;
    table->lockForked = kept != nullptr;
}

int HndlAlloc(HandleTable* table, HandleId* outId, void* object)
{
    *outId = 0;
    TableGuard guard(table);
    uint32_t slot = table->firstFree;
    // With a free slot left, the scan from firstFree is sure to meet one before the capacity.
    if (table->freeCount != 0) {
        while (slot < table->capacity && table->entries[slot].tag != 0) ++slot;
    } else {
        if (table->capacity >= kMaxEntries) return ER_TOO_MANY_HANDLES;
        // Grow geometrically (never by less than 5): ids stay lowest-slot-first,
        // but filling a table to its 65535 limit costs linear, not quadratic, copying.
        uint32_t newCap = table->capacity + (table->capacity / 2 > kGrowBy ? table->capacity / 2 : kGrowBy);
        // Capacities run 5, 10, 15, 22, 33 and so on up to the limit.
        if (newCap > kMaxEntries) newCap = kMaxEntries;
        // Zeroed entries are free and at generation 0. If this fails, the old array is still in
        // place and the table unchanged.
        auto* grown = static_cast<HandleEntry*>(calloc(newCap, sizeof(HandleEntry)));
        if (!grown) return ER_NO_MEMORY;
        if (table->capacity) memcpy(grown, table->entries, table->capacity * sizeof(HandleEntry));
        free(table->entries);
        table->entries = grown;
        slot = table->capacity;
        table->freeCount = static_cast<uint16_t>(newCap - table->capacity);
        table->capacity = static_cast<uint16_t>(newCap);
    }
    // May equal the capacity when the last slot is taken; freeCount is then 0 and the next call
    // grows the table.
    table->firstFree = slot + 1;
    table->entries[slot].tag = table_tag(table);
    table->entries[slot].object = object;
    --table->freeCount;
    *outId = make_id(table, slot, table->entries[slot].gen);
    return 0;
}

void* HndlLookup(HandleTable* table, HandleId id)
{
    if (!table) return nullptr;
    TableGuard guard(table);
    const HandleEntry* e = live_entry(table, id);
    return e ? e->object : nullptr;
}

HandleId HndlIdAt(const HandleTable* table, uint32_t slot)
{
    if (!table || slot >= table->capacity || !table->entries || table->entries[slot].tag == 0) return 0;
    return make_id(table, slot, table->entries[slot].gen);
}

void HndlFree(HandleTable* table, HandleId id)
{
    TableGuard guard(table);
    HandleEntry* e = live_entry(table, id);
    // Freeing an id twice ends here, so freeCount is not raised again.
    if (!e) return;
    e->tag = 0;
    e->object = nullptr;
    // The next object in this slot gets another id.
    if (has_generations(table)) e->gen = static_cast<uint16_t>((e->gen + 1) & kGenMask);
    ++table->freeCount;
    const uint32_t slot = id & 0xFFFF;
    // With slots 0 to 4 used, freeing slot 2 moves firstFree from 5 back to 2, and the next
    // allocation takes slot 2.
    if (slot < table->firstFree) table->firstFree = slot;
}

void HndlTableLock(HandleTable* table)
{
    // lockEnabled must not change between this call and HndlTableUnlock, or the two would not pair
    // up.
    if (table->lockEnabled) plat_mutex_lock(table->lock);
}

void HndlTableUnlock(HandleTable* table)
{
    if (table->lockEnabled) plat_mutex_unlock(table->lock);
}
