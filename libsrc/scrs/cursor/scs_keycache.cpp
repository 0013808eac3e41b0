// The column lists the cursor library keeps per agent connection (the key
// columns of a statement's tables, how a select list's columns are stored),
// under digests of what they were read for. The library owns them; they live
// from the connection's first use of them to its disconnect.
#include <mutex>
#include <new>
#include <unordered_map>

#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_ops.h"
#include "util/uthash.h"

namespace {

using ColList = std::vector<SCCOL>;

// One table per agent connection, by its handle. The lock guards the map;
// each table is used only by the operation running on its connection.
std::mutex g_cachesLock;
std::unordered_map<int32_t, HASHTAB*>* g_caches = nullptr;

int freeEntry(uint64_t value, const void*, void*)
{
    delete reinterpret_cast<ColList*>(value);
    return 1;
}

HASHTAB* cacheOf(int32_t conn, bool create)
{
    std::lock_guard<std::mutex> lock(g_cachesLock);
    if (!g_caches) {
        if (!create) return nullptr;
        g_caches = new (std::nothrow) std::unordered_map<int32_t, HASHTAB*>;
        if (!g_caches) return nullptr;
    }
    const auto it = g_caches->find(conn);
    if (it != g_caches->end()) return it->second;
    if (!create) return nullptr;
    HASHTAB* tab = hash_create(101, 16);
    if (tab) g_caches->emplace(conn, tab);
    return tab;
}

}  // namespace

const std::vector<SCCOL>* ScsCacheGet(ScsCursor* c, const ScsDigest& d)
{
    HASHTAB* cache = cacheOf(c->sc->sc_hdbc, false);
    return cache ? reinterpret_cast<const ColList*>(hash_get(cache, d.bytes)) : nullptr;
}

void ScsCachePut(ScsCursor* c, const ScsDigest& d, const std::vector<SCCOL>& cols)
{
    HASHTAB* cache = cacheOf(c->sc->sc_hdbc, true);
    if (!cache || hash_get(cache, d.bytes)) return;
    auto* copy = new (std::nothrow) ColList(cols);
    if (copy && !hash_put(cache, d.bytes, reinterpret_cast<uint64_t>(copy))) delete copy;
}

void ScsKeyCacheDrop(int32_t conn)
{
    HASHTAB* tab = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_cachesLock);
        if (!g_caches) return;
        const auto it = g_caches->find(conn);
        if (it == g_caches->end()) return;
        tab = it->second;
        g_caches->erase(it);
    }
    hash_walk(tab, freeEntry, nullptr);
    hash_free(tab);
}
