// Names of the C types in trace lines.
#include <sql.h>
#include <sqlext.h>

#include "rowset/rstrace.h"

// Maps a C type code to the spelling of its macro for use in trace lines. Each result is a string
// literal, so callers must not free or change it, and an unlisted code still gives printable text
// rather than null, which lets callers pass the result straight to a %s. Two macros with the same
// value cannot both be listed, because duplicate case labels do not compile.
const char* CTypeName(int32_t cType)
{
    switch (cType) {
    case SQL_C_BINARY: return "SQL_C_BINARY";
    case SQL_C_BIT: return "SQL_C_BIT";
    case SQL_C_CHAR: return "SQL_C_CHAR";
    case SQL_C_DATE: return "SQL_C_DATE";
    case SQL_C_DOUBLE: return "SQL_C_DOUBLE";
    case SQL_C_FLOAT: return "SQL_C_FLOAT";
    case SQL_C_LONG: return "SQL_C_LONG";
    case SQL_C_SHORT: return "SQL_C_SHORT";
    case SQL_C_SLONG: return "SQL_C_SLONG";
    case SQL_C_SSHORT: return "SQL_C_SSHORT";
    case SQL_C_STINYINT: return "SQL_C_STINYINT";
    case SQL_C_TIME: return "SQL_C_TIME";
    case SQL_C_TIMESTAMP: return "SQL_C_TIMESTAMP";
    case SQL_C_TINYINT: return "SQL_C_TINYINT";
    case SQL_C_ULONG: return "SQL_C_ULONG";
    case SQL_C_USHORT: return "SQL_C_USHORT";
    case SQL_C_SBIGINT: return "SQL_C_SBIGINT";
    case SQL_C_UBIGINT: return "SQL_C_UBIGINT";
    case SQL_C_UTINYINT: return "SQL_C_UTINYINT";
    case SQL_C_TYPE_DATE: return "SQL_C_TYPE_DATE";
    case SQL_C_TYPE_TIME: return "SQL_C_TYPE_TIME";
    case SQL_C_TYPE_TIMESTAMP: return "SQL_C_TYPE_TIMESTAMP";
    case SQL_C_NUMERIC: return "SQL_C_NUMERIC";
    case SQL_C_GUID: return "SQL_C_GUID";
    case SQL_C_WCHAR: return "SQL_C_WCHAR";
    default: return "(unknown type)";
    }
}
