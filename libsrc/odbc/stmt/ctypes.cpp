/*
 * Answers questions about C types with switches and a lookup in the SQL type table, keeping no
 * state of its own. BoundColCType resolves a binding through AppDefaultCType, which applies the
 * ODBC 2 rule for wide types before falling back on DefaultCType. CTypeSize and FixedCBindType
 * must stay in step: data at execution takes the storage type from one and the byte count from the
 * other. The 64-bit integers, NUMERIC and GUID have a size but no storage type, and travel as the
 * text CValueText makes.
 */
#include "odbc/stmt/ctypes.h"

#include <sqlext.h>

#include <cstring>

#include "odbc/desc/desc_types.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"
#include "rowset/sqltypes.h"
#include "util/utf8.h"

namespace {
// Estimated bytes of one column in a block: its indicator and its cell.
uint64_t EstimatedWidth(const COLDESC& cd)
{
    // A negative length counts as 0, so it cannot turn into a huge unsigned width.
    const uint64_t n = cd.cd_buflen > 0 ? static_cast<uint64_t>(cd.cd_buflen) : 0;
    // Codes above the last type count their declared length; the counted,
    // terminated and long types count 16, as a timestamp does.
    if (cd.cd_bindtype < 0 || cd.cd_bindtype >= static_cast<int32_t>(BT_COUNT)) return 2 + n;
    const StorageType& st = StorageOf(static_cast<uint32_t>(cd.cd_bindtype));
    switch (st.layout) {
    case CellLayout::None:
    case CellLayout::Scalar: return 2 + st.size;
    // The 2 is the indicator. A declared length of 10 with 2-byte units gives 22.
    case CellLayout::Padded: return 2 + st.unit * n;
    default: return 2 + 16;
    }
}
}  // namespace

uint16_t RowsPerBlock(const COLDESC* cols, uint16_t n)
{
    if (!cols || n == 0) return 0;
    uint64_t sum = 0;
    for (uint16_t i = 0; i < n; ++i) sum += EstimatedWidth(cols[i]);
    // Each column adds at least 2, so the sum is never zero and the quotient is at most 32767,
    // which fits the result. Two columns of 6 and 18 bytes give 65535 / 24 = 2730 rows.
    const uint64_t rows = 65535 / sum;
    // A row wider than a whole block still needs a block of one row: a
    // request for 0 rows means something else to the agent.
    return static_cast<uint16_t>(rows ? rows : 1);
}

int32_t DefaultCType(int32_t sqlType, int32_t odbcVersion)
{
    const SqlTypeRow* t = SqlTypeRowOf(sqlType);
    if (!t) return sqlType;
    return odbcVersion == 3 ? t->cType3 : t->cType2;
}

int32_t AppDefaultCType(int32_t sqlType, int32_t odbcVersion)
{
    const SqlTypeRow* t = SqlTypeRowOf(sqlType);
    // An unknown SQL type has no row to test and falls through to DefaultCType, which returns it
    // unchanged.
    if (odbcVersion == SQL_OV_ODBC2 && t && (t->flags & SQLT_WIDE)) return SQL_C_CHAR;
    return DefaultCType(sqlType, odbcVersion);
}

int16_t CTypeSize(int32_t cType)
{
    switch (cType) {
    // The packed size of SQL_NUMERIC_STRUCT: precision, scale and sign of one byte each, then 16
    // bytes of value.
    case SQL_C_NUMERIC: return 19;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT: return 4;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_DOUBLE: case SQL_C_SBIGINT: case SQL_C_UBIGINT: return 8;
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: return 6;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: case SQL_C_GUID: return 16;
    case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return 1;
    default: return 0;
    }
}

bool TextCType(int32_t c) { return c == SQL_C_CHAR || c == SQL_C_WCHAR || c == SQL_C_BINARY; }

int64_t NtsBytes(int32_t cType, const void* data)
{
    // The data must be non-null and terminated, as both branches scan for the end. Three UTF-16
    // units before the terminator give 6.
    if (cType == SQL_C_WCHAR) return 2 * u16_len(static_cast<const uint16_t*>(data));
    return static_cast<int64_t>(strlen(static_cast<const char*>(data)));
}

uint32_t FixedCBindType(int32_t c)
{
    switch (c) {
    case SQL_C_BIT: return BT_BIT;
    case SQL_C_STINYINT: case SQL_C_TINYINT: return BT_TINYINT;
    case SQL_C_UTINYINT: return BT_UTINYINT;
    case SQL_C_SSHORT: case SQL_C_SHORT: return BT_SMALLINT;
    case SQL_C_USHORT: return BT_USMALLINT;
    case SQL_C_SLONG: case SQL_C_LONG: return BT_INTEGER;
    case SQL_C_ULONG: return BT_UINTEGER;
    case SQL_C_FLOAT: return BT_REAL;
    case SQL_C_DOUBLE: return BT_DOUBLE;
    case SQL_C_DATE: case SQL_C_TYPE_DATE: return BT_DATE;
    case SQL_C_TIME: case SQL_C_TYPE_TIME: return BT_TIME;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return BT_TIMESTAMP;
    // Callers test this result as false to tell that a type needs other handling, as
    // CTypeToBindType does for text and 64-bit integers.
    default: return BT_NONE;
    }
}

std::string CValueText(int32_t c, const uint8_t* data)
{
    switch (c) {
    case SQL_C_SBIGINT: {
        int64_t v;
        // Copied rather than read through a cast pointer, since an application's buffer need not
        // be aligned.
        memcpy(&v, data, 8);
        return std::to_string(v);
    }
    case SQL_C_UBIGINT: {
        uint64_t v;
        memcpy(&v, data, 8);
        return std::to_string(v);
    }
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT n;
        memcpy(&n, data, sizeof n);
        return NumericToText(&n);
    }
    // Reads 16 bytes whatever the type, so callers must pass no other type that is shorter. The
    // text has no terminator, hence the explicit length of 36.
    default: {
        SQLGUID g;
        memcpy(&g, data, sizeof g);
        char text[36];
        GUIDToChar(text, &g);
        return std::string(text, sizeof text);
    }
    }
}

int32_t BoundColCType(const Stmt* s, const ColBinding& cb)
{
    if (cb.cb_cType != SQL_C_DEFAULT) return cb.cb_cType;
    const COLDESC* d = StmtGetColDesc(const_cast<Stmt*>(s), cb.cb_column);
    return AppDefaultCType(d ? d->cd_sqltype : SQL_VARCHAR, s->st_conn->cn_env->en_odbcVersion);
}
