// The connection's type-information cache (jc_typeInfo): the names and
// literal affixes of SQL types.
#pragma once
#include <cstdint>

struct HASHTAB;

// Type names and literal affixes for SQL types. The cache is keyed by the
// ODBC 3 type; the first row given for a type is kept. A lookup tries the
// type as the ODBC 3 type, then the narrow form of a wide type, then the
// driver's table of standard names; the affixes fall back the same way. A
// wide type whose row is only a fallback (a type without an ODBC
// counterpart) is named after its narrow type when that one has a row of
// its own: a wide connection reports the database's character columns with
// the wide types. Returns 0 or ER_NO_MEMORY.
int TypeInfoCacheAdd(HASHTAB* cache, int16_t sqlType, const char* name, const char* prefix,
                     const char* suffix, bool fallback = false);
const char* TypeInfoName(HASHTAB* cache, int32_t sqlType);
// which: 0 the literal prefix, 1 the suffix.
const char* TypeInfoLiteral(HASHTAB* cache, int32_t sqlType, int which);
