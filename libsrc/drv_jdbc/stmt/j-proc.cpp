#include "drv_jdbc/stmt/j-proc.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/entry/drv_ident.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

namespace {

const char kProcSrc[] = "libsrc/drv_jdbc/j-proc";

// How an output parameter is read: by the SQL type it was registered with,
// through the getter that every JDBC driver answers for that type
// (PostgreSQL's answers no other), into a cell of the value's own kind. The
// ODBC layer converts that cell to the application's C type as it does a
// column's, so the C type never chooses the getter, and a text is read whole
// whatever the application's buffer (a cut one reports the whole length).
enum class OutRead : uint8_t {
    Text, WideText, Bytes, Decimal, Bigint, Bit, Short, Int, Real, Double, Date, Time, Timestamp
};

OutRead outReadOf(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return OutRead::Bytes;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return OutRead::Decimal;
    case SQL_BIGINT: return OutRead::Bigint;
    case SQL_BIT: return OutRead::Bit;
    case SQL_TINYINT:
    case SQL_SMALLINT: return OutRead::Short;
    case SQL_INTEGER: return OutRead::Int;
    case SQL_REAL: return OutRead::Real;
    case SQL_FLOAT:
    case SQL_DOUBLE: return OutRead::Double;
    case SQL_DATE:
    case SQL_TYPE_DATE: return OutRead::Date;
    case SQL_TIME:
    case SQL_TYPE_TIME: return OutRead::Time;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return OutRead::Timestamp;
    // UTF-16 where the build has it: its bytes are a wide type's own.
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return drv_is_wide() ? OutRead::WideText : OutRead::Text;
    // The character types, and any other as its text.
    default: return OutRead::Text;
    }
}

uint32_t cellTypeOf(OutRead how)
{
    switch (how) {
    case OutRead::Text: return BT_LONGCHAR;
    case OutRead::WideText: return BT_LONGWCHAR;
    case OutRead::Bytes: return BT_LONGBINARY;
    case OutRead::Decimal:
    case OutRead::Bigint: return BT_LONGCHAR;
    case OutRead::Bit: return BT_BIT;
    case OutRead::Short: return BT_SMALLINT;
    case OutRead::Int: return BT_INTEGER;
    case OutRead::Real: return BT_REAL;
    case OutRead::Double: return BT_DOUBLE;
    case OutRead::Date: return BT_DATE;
    case OutRead::Time: return BT_TIME;
    case OutRead::Timestamp: return BT_TIMESTAMP;
    }
    return BT_LONGCHAR;
}

// The column of an output parameter takes the cell type its value is read
// into; its cells start NULL (the input values the copy held are no outputs).
int retype(DATASET* ds, DSCOL* col, uint32_t type)
{
    if (col->dc_type == type) return 0;
    DSCOL fresh{type, DS_TypeWidth(type, 0), nullptr, nullptr};
    if (DS_AllocColumn(&fresh, ds->ds_capacity) != ER_NONE) {
        log_printf(LOG_ERROR, kProcSrc, __LINE__, "Memory allocation failure");
        return ER_NO_MEMORY;
    }
    DS_FreeColumn(col, ds->ds_capacity);
    *col = fresh;
    return 0;
}

int readDate(JdbcStmt* s, jobject cs, int idx, OutRead how, Cell* out)
{
    SQL_TIMESTAMP_STRUCT t{};
    switch (how) {
    case OutRead::Date: {
        if (int rc = jCallableStatement_getDate(s, cs, idx, &t.year, &t.month, &t.day)) return rc;
        *out = Cell::Date(SQL_DATE_STRUCT{t.year, t.month, t.day});
        return 0;
    }
    case OutRead::Time: {
        if (int rc = jCallableStatement_getTime(s, cs, idx, &t.hour, &t.minute, &t.second)) return rc;
        *out = Cell::Time(SQL_TIME_STRUCT{t.hour, t.minute, t.second});
        return 0;
    }
    default:
        if (int rc = jCallableStatement_getTimestamp(s, cs, idx, &t.year, &t.month, &t.day, &t.hour, &t.minute,
                                                     &t.second, &t.fraction))
            return rc;
        *out = Cell::Timestamp(t);
        return 0;
    }
}

// One value read with a Java getter of a scalar, made a cell by `make`.
template <class J, class Make>
int scalarAt(JdbcStmt* s, jobject cs, int idx, int (*get)(JdbcStmt*, jobject, int, J*), Make make, Cell* out)
{
    J v{};
    if (int rc = get(s, cs, idx, &v)) return rc;
    *out = make(v);
    return 0;
}

// A scalar value of the output parameter (a number, a truth value, a date or time).
int readScalar(JdbcStmt* s, jobject cs, int idx, OutRead how, Cell* out)
{
    const auto whole = [](auto v) { return Cell::Signed(v); };
    const auto floating = [](auto v) { return Cell::Floating(v); };
    switch (how) {
    case OutRead::Bit:
        return scalarAt<jboolean>(s, cs, idx, jCallableStatement_getBoolean,
                                  [](jboolean b) { return Cell::Unsigned(b ? 1 : 0); }, out);
    case OutRead::Short: return scalarAt<jshort>(s, cs, idx, jCallableStatement_getShort, whole, out);
    case OutRead::Int: return scalarAt<jint>(s, cs, idx, jCallableStatement_getInt, whole, out);
    case OutRead::Real: return scalarAt<jfloat>(s, cs, idx, jCallableStatement_getFloat, floating, out);
    case OutRead::Double: return scalarAt<jdouble>(s, cs, idx, jCallableStatement_getDouble, floating, out);
    default: return readDate(s, cs, idx, how, out);
    }
}

// Reads output parameter idx, registered as sqlType, into cell row of its column.
int readOutput(JdbcStmt* s, jobject cs, int idx, int32_t sqlType, DATASET* ds, DSCOL* col, int32_t row)
{
    const OutRead how = outReadOf(sqlType);
    if (int rc = retype(ds, col, cellTypeOf(how))) return rc;
    auto* cell = reinterpret_cast<LongDataCell*>(CellAt(col, row));
    switch (how) {
    case OutRead::Text: return jCallableStatement_getStringLong(s, cs, idx, cell);
    case OutRead::WideText: return jCallableStatement_getStringLongW(s, cs, idx, cell);
    case OutRead::Bytes: return jCallableStatement_getBytesLong(s, cs, idx, cell);
    case OutRead::Decimal: return jCallableStatement_getDecimalLong(s, cs, idx, cell);
    case OutRead::Bigint: {
        // As its digits: no cell holds a 64-bit integer.
        jlong l = 0;
        if (int rc = jCallableStatement_getLong(s, cs, idx, &l)) return rc;
        const std::string digits = std::to_string(static_cast<long long>(l));
        return CellWrite(col, row, Cell::Of(CellKind::Text, digits.data(), digits.size()));
    }
    default: {
        Cell v;
        if (int rc = readScalar(s, cs, idx, how, &v)) return rc;
        return CellWrite(col, row, v);
    }
    }
}

}  // namespace

int ParamDataCopy(DATASET* copy, const DATASET* params)
{
    *copy = DATASET{};
    if (!params) return DS_Init(copy, 0);
    DATASET* dup = nullptr;
    if (DS_Dup(&dup, params) != ER_NONE) {
        log_printf(LOG_ERROR, kProcSrc, __LINE__, "Memory allocation failure");
        return ER_NO_MEMORY;
    }
    *copy = *dup;
    free(dup);
    return 0;
}

int JdbcReadOutputs(JdbcStmt* s, DATASET* into, int32_t row)
{
    jobject cs = s->js_jstmt;
    if (row < 0 || row >= into->ds_nrows) return 0;
    for (int i = 0; i < into->ds_ncols; i++) {
        const int16_t io = JdbcParamIoType(s, i);
        if (io != SQL_PARAM_INPUT_OUTPUT && io != SQL_PARAM_OUTPUT && io != SQL_RETURN_VALUE) continue;
        JFrame frame(s->js_jniEnv, 16);
        DSCOL* col = &into->ds_cols[i];
        if (int rc = readOutput(s, cs, i + 1, JdbcParamSqlType(s, i), into, col, row)) return rc;
        jboolean wasNull = JNI_FALSE;
        if (int rc = jCallableStatement_wasNull(s, cs, &wasNull)) return rc;
        col->dc_ind[row] = wasNull ? IND_NULL : IND_VALUE;
    }
    return 0;
}

int fetchCallProc(JdbcStmt* s, DATASET* rows)
{
    // A call run with several rows read each row's outputs as it ran.
    if (s->js_outRows) return ParamDataCopy(rows, s->js_outRows);
    if (int rc = ParamDataCopy(rows, s->js_params)) return rc;
    if (rows->ds_nrows == 0) return 0;
    return JdbcReadOutputs(s, rows, 0);
}
