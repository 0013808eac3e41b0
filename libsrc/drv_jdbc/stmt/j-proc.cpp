#include "drv_jdbc/stmt/j-proc.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-calltypes.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/entry/drv_ident.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

namespace {

const char kProcSrc[] = "libsrc/drv_jdbc/j-proc";

// How an output parameter is read: as its SQL type's row says (the type it
// was registered with), through the getter that every JDBC driver answers
// for what the type is read as (PostgreSQL's answers no other), into the
// cell its parameters are held in. The ODBC layer converts that cell to the
// application's C type as it does a column's, so the C type never chooses
// the getter, and a text is read whole whatever the application's buffer (a
// cut one reports the whole length).
struct OutRead {
    ReadKind read;
    uint32_t cell;
};

OutRead outReadOf(int32_t sqlType)
{
    const SqlTypeRow* row = SqlTypeRowOf(sqlType);
    // UTF-16 where the build has it: its bytes are a wide type's own. A
    // type of no row, as its text.
    if (!row || (row->read == RK_WIDE_TEXT && !drv_is_wide())) return {RK_TEXT, BT_LONGCHAR};
    return {row->read, row->param};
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

int readDate(JdbcStmt* s, jobject cs, int idx, ReadKind how, Cell* out)
{
    SQL_TIMESTAMP_STRUCT t{};
    switch (how) {
    case RK_DATE: {
        if (int rc = jCall<JM_CallableStatement_getDate>(s, cs, JDateParts{&t.year, &t.month, &t.day, nullptr, nullptr, nullptr, nullptr}, idx)) return rc;
        *out = Cell::Date(SQL_DATE_STRUCT{t.year, t.month, t.day});
        return 0;
    }
    case RK_TIME: {
        if (int rc = jCall<JM_CallableStatement_getTime>(s, cs, JDateParts{nullptr, nullptr, nullptr, &t.hour, &t.minute, &t.second, nullptr}, idx)) return rc;
        *out = Cell::Time(SQL_TIME_STRUCT{t.hour, t.minute, t.second});
        return 0;
    }
    default:
        if (int rc = jCall<JM_CallableStatement_getTimestamp>(s, cs, JDateParts{&t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second, &t.fraction}, idx))
            return rc;
        *out = Cell::Timestamp(t);
        return 0;
    }
}

// One value read with a Java getter of a scalar, made a cell by `make`.
template <JMethodId Getter, class Make>
int scalarAt(JdbcStmt* s, jobject cs, int idx, Make make, Cell* out)
{
    jcall::Result<Getter> v{};
    if (int rc = jCall<Getter>(s, cs, &v, idx)) return rc;
    *out = make(v);
    return 0;
}

// A scalar value of the output parameter (a number, a truth value, a date or time).
int readScalar(JdbcStmt* s, jobject cs, int idx, ReadKind how, Cell* out)
{
    const auto whole = [](auto v) { return Cell::Signed(v); };
    const auto floating = [](auto v) { return Cell::Floating(v); };
    switch (how) {
    case RK_BOOLEAN:
        return scalarAt<JM_CallableStatement_getBoolean>(s, cs, idx, [](jboolean b) { return Cell::Unsigned(b ? 1 : 0); },
                                                         out);
    case RK_SHORT: return scalarAt<JM_CallableStatement_getShort>(s, cs, idx, whole, out);
    case RK_INT: return scalarAt<JM_CallableStatement_getInt>(s, cs, idx, whole, out);
    case RK_FLOAT: return scalarAt<JM_CallableStatement_getFloat>(s, cs, idx, floating, out);
    case RK_DOUBLE: return scalarAt<JM_CallableStatement_getDouble>(s, cs, idx, floating, out);
    default: return readDate(s, cs, idx, how, out);
    }
}

// Reads output parameter idx, registered as sqlType, into cell row of its column.
int readOutput(JdbcStmt* s, jobject cs, int idx, int32_t sqlType, DATASET* ds, DSCOL* col, int32_t row)
{
    const OutRead how = outReadOf(sqlType);
    if (int rc = retype(ds, col, how.cell)) return rc;
    auto* cell = reinterpret_cast<LongDataCell*>(CellAt(col, row));
    switch (how.read) {
    case RK_TEXT: return jCall<JM_CallableStatement_getString>(s, cs, JLongValue{BT_LONGCHAR, cell}, idx);
    case RK_WIDE_TEXT: return jCall<JM_CallableStatement_getString>(s, cs, JLongValue{BT_LONGWCHAR, cell}, idx);
    case RK_BYTES: return jCall<JM_CallableStatement_getBytes>(s, cs, JLongValue{BT_LONGBINARY, cell}, idx);
    case RK_PLAIN_TEXT: return jCallableStatement_getDecimalLong(s, cs, idx, cell);
    case RK_LONG_TEXT: {
        // As its digits: no cell holds a 64-bit integer.
        jlong l = 0;
        if (int rc = jCall<JM_CallableStatement_getLong>(s, cs, &l, idx)) return rc;
        const std::string digits = std::to_string(static_cast<long long>(l));
        return CellWrite(col, row, Cell::Of(CellKind::Text, digits.data(), digits.size()));
    }
    default: {
        Cell v;
        if (int rc = readScalar(s, cs, idx, how.read, &v)) return rc;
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
    int k = 0;
    for (int i = 0; i < into->ds_ncols; i++) {
        const int16_t io = JdbcParamIoType(s, i);
        if (io != SQL_PARAM_INPUT_OUTPUT && io != SQL_PARAM_OUTPUT && io != SQL_RETURN_VALUE) continue;
        JFrame frame(s->js_jniEnv, 16);
        DSCOL* col = &into->ds_cols[i];
        // Read as it was registered: the database's type where it was
        // described, else the type the application bound.
        const auto bound = static_cast<int16_t>(JdbcParamSqlType(s, i));
        int32_t javaType = 0;
        int16_t sqlType = bound;
        if (!JdbcCallOut(s, k++, &javaType, &sqlType) || (SqlTypeIsChar(bound) && SqlTypeIsChar(sqlType))) sqlType = bound;
        if (int rc = readOutput(s, cs, i + 1, sqlType, into, col, row)) return rc;
        jboolean wasNull = JNI_FALSE;
        if (int rc = jCall<JM_CallableStatement_wasNull>(s, cs, &wasNull)) return rc;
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
