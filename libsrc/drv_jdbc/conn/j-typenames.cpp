// The connection's type-information cache: the names and literal affixes of
// SQL types, with the driver's standard ones behind it.
#include "drv_jdbc/conn/j-typenames.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "rowset/sqltypes.h"
#include "util/uthash.h"

namespace {

const TypeInfoEntry* cached(HASHTAB* cache, int16_t type)
{
    if (!cache) return nullptr;
    return reinterpret_cast<const TypeInfoEntry*>(static_cast<uintptr_t>(hash_get(cache, &type)));
}

// The cache entry for a type, the narrow type's for a wide one, or null.
const TypeInfoEntry* typeEntry(HASHTAB* cache, int32_t sqlType)
{
    const int16_t t = SqlTypeOdbc3(sqlType);
    const TypeInfoEntry* e = cached(cache, t);
    const TypeInfoEntry* narrow = SqlTypeNarrow(t) != t ? cached(cache, SqlTypeNarrow(t)) : nullptr;
    if (e && narrow && e->fallback && !narrow->fallback) return narrow;
    return e ? e : narrow;
}

// The row of a type with a standard name, for the types a type-information
// result does not list.
const SqlTypeRow* standardType(int32_t sqlType)
{
    const SqlTypeRow* r = SqlTypeRowOf(SqlTypeOdbc3(sqlType));
    return r && r->name ? r : nullptr;
}

void copyCut(char* dst, size_t size, const char* src)
{
    snprintf(dst, size, "%s", src ? src : "");
}

}  // namespace

int TypeInfoCacheAdd(HASHTAB* cache, int16_t sqlType, const char* name, const char* prefix, const char* suffix,
                     bool fallback)
{
    if (!cache) return 0;
    const int16_t key = SqlTypeOdbc3(sqlType);
    // A type listed several times keeps its first row, the database's
    // preferred name for the type.
    if (cached(cache, key)) return 0;
    auto* e = static_cast<TypeInfoEntry*>(calloc(1, sizeof(TypeInfoEntry)));
    if (!e) return ER_NO_MEMORY;
    copyCut(e->typeName, 61, name);
    copyCut(e->literalPrefix, 7, prefix);
    copyCut(e->literalSuffix, 7, suffix);
    e->fallback = fallback;
    if (!hash_put(cache, &key, reinterpret_cast<uintptr_t>(e))) {
        free(e);
        return ER_NO_MEMORY;
    }
    return 0;
}

const char* TypeInfoName(HASHTAB* cache, int32_t sqlType)
{
    if (const TypeInfoEntry* e = typeEntry(cache, sqlType)) return e->typeName;
    const SqlTypeRow* st = standardType(sqlType);
    return st ? st->name : "";
}

const char* TypeInfoLiteral(HASHTAB* cache, int32_t sqlType, int which)
{
    if (const TypeInfoEntry* e = typeEntry(cache, sqlType)) return which ? e->literalSuffix : e->literalPrefix;
    const SqlTypeRow* st = standardType(sqlType);
    if (!st) return "";
    return which ? st->suffix : st->prefix;
}
