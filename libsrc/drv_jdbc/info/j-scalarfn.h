// The ODBC scalar functions the driver knows by name, and the per-connection
// lookup from a name to its row.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/uthash.h"

// Families of scalar functions.
constexpr int32_t SFK_NUMERIC = 1;
constexpr int32_t SFK_STRING = 2;
constexpr int32_t SFK_SYSTEM = 3;
constexpr int32_t SFK_TIMEDATE = 4;

struct ScalarFunctionRow {
    const char* name;    // upper case
    uint32_t odbcBit;    // SQL_FN_NUM_*, SQL_FN_STR_*, SQL_FN_SYS_* or SQL_FN_TD_*
    int32_t kind;        // SFK_*
};

constexpr int kScalarFunctionRows = 65;
extern const ScalarFunctionRow g_scalarFunctionTable[kScalarFunctionRows];

// A table of 65 buckets mapping every name to its row number counted from 1
// (a name that occurs twice keeps its later row); null without memory.
HASHTAB* JdbcScalarFunctionsNew();

// ---- what the driver reads of the database's types ----------------------------------

// One row of the database's type information.
struct JdbcTypeRow {
    int16_t sqlType;          // the ODBC type it is reported as
    std::string name;
    int32_t columnSize;       // its longest value (0 when not given)
    std::string createParams; // what a declaration of it takes ("LENGTH", "precision,scale" ...)
    int16_t maxScale;         // its most decimal digits (0 when not given)
    bool other;               // it has no ODBC type: reported as the type it is carried as
};

// What the driver takes from a connection's type information besides one
// name per type: the type each CONVERT target is cast to, and the names of
// the types that have no ODBC type of their own.
struct JdbcTypeFacts;
// Null without memory.
JdbcTypeFacts* JdbcTypeFactsNew(const std::vector<JdbcTypeRow>& rows);
void JdbcTypeFactsFree(JdbcTypeFacts* facts);
// The casts for the text of CONVERT escapes (StmtTextConvertCasts), read by
// JdbcCastTypeName; null for null facts.
HASHTAB* JdbcCastTypes(const JdbcTypeFacts* facts);
// The type a CONVERT to the ODBC type is written as a cast to: one that
// keeps every value the target type can hold, as far as the database has
// one (a character or binary target: its varying type without a length, or
// with its longest where the type takes one). "" when the database has no
// type for it.
const char* JdbcCastTypeName(HASHTAB* casts, int32_t target);
// Whether a type name (as SQLColumns gives it) is one of the database's types
// without an ODBC type of their own (a time with a zone among them: it is
// reported as one without).
bool JdbcTypeIsOther(const JdbcTypeFacts* facts, const std::string& typeName);
// Whether the type information reports a type name (as SQLColumns gives it)
// as long data whatever a column's length (a CLOB, a BLOB, a LONGVARCHAR of
// the database's own); nullopt where it does not list the name. The sizes
// of type information rows are the type's largest: none is long data for
// its length alone.
std::optional<bool> JdbcTypeIsLong(const JdbcTypeFacts* facts, const std::string& typeName);
