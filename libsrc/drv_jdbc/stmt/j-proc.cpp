#include "drv_jdbc/stmt/j-proc.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/entry/drv_ident.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

namespace {

const char kProcSrc[] = "libsrc/drv_jdbc/j-proc";

// A number of the output parameter, read with the Java getter that holds
// every value of the cell's type (an unsigned type the next wider one).
int readNumber(JdbcStmt* s, jobject cs, int idx, const StorageType& st, Cell* out)
{
    if (st.family == CellFamily::Bit) {
        jboolean b = JNI_FALSE;
        if (int rc = jCallableStatement_getBoolean(s, cs, idx, &b)) return rc;
        *out = Cell::Unsigned(b ? 1 : 0);
        return 0;
    }
    if (st.family == CellFamily::Floating) {
        if (st.size == 4) {
            jfloat f = 0;
            if (int rc = jCallableStatement_getFloat(s, cs, idx, &f)) return rc;
            *out = Cell::Floating(f);
            return 0;
        }
        jdouble d = 0;
        if (int rc = jCallableStatement_getDouble(s, cs, idx, &d)) return rc;
        *out = Cell::Floating(d);
        return 0;
    }
    switch (st.isSigned ? st.size : 2 * st.size) {
    case 1: {
        jbyte b = 0;
        if (int rc = jCallableStatement_getByte(s, cs, idx, &b)) return rc;
        *out = Cell::Signed(b);
        return 0;
    }
    case 2: {
        jshort h = 0;
        if (int rc = jCallableStatement_getShort(s, cs, idx, &h)) return rc;
        *out = Cell::Signed(h);
        return 0;
    }
    case 4: {
        jint i = 0;
        if (int rc = jCallableStatement_getInt(s, cs, idx, &i)) return rc;
        *out = Cell::Signed(i);
        return 0;
    }
    default: {
        jlong l = 0;
        if (int rc = jCallableStatement_getLong(s, cs, idx, &l)) return rc;
        *out = Cell::Signed(l);
        return 0;
    }
    }
}

int readDate(JdbcStmt* s, jobject cs, int idx, CellFamily family, Cell* out)
{
    SQL_TIMESTAMP_STRUCT t{};
    switch (family) {
    case CellFamily::Date: {
        if (int rc = jCallableStatement_getDate(s, cs, idx, &t.year, &t.month, &t.day)) return rc;
        *out = Cell::Date(SQL_DATE_STRUCT{t.year, t.month, t.day});
        return 0;
    }
    case CellFamily::Time: {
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

// Text, UTF-16 text or bytes of the output parameter, straight into the
// cell by its layout: the whole cell (the getters end text with a 0), the
// room behind a count, or a long value's own block.
int readText(JdbcStmt* s, jobject cs, int idx, const StorageType& st, uint32_t w, uint8_t* cell)
{
    int len = 0;
    const bool prefixed = st.layout == CellLayout::Prefixed;
    // Text needs room for its terminator behind the count as well.
    if (prefixed && (st.family == CellFamily::Char ? w <= st.prefix : w < st.prefix)) return ER_GENERAL;
    uint8_t* at = prefixed ? cell + st.prefix : cell;
    const uint32_t room = prefixed ? w - st.prefix : w;
    int rc = 0;
    switch (st.family) {
    case CellFamily::Char:
        if (st.layout == CellLayout::Long)
            return jCallableStatement_getStringLong(s, cs, idx, reinterpret_cast<LongDataCell*>(cell));
        rc = jCallableStatement_getString(s, cs, idx, reinterpret_cast<char*>(at), &len, static_cast<int>(room));
        break;
    case CellFamily::Binary:
        if (st.layout == CellLayout::Long)
            return jCallableStatement_getBytesLong(s, cs, idx, reinterpret_cast<LongDataCell*>(cell));
        rc = jCallableStatement_getBytes(s, cs, idx, at, &len, static_cast<int>(room));
        break;
    default:
        if (st.layout == CellLayout::Long)
            return jCallableStatement_getStringLongW(s, cs, idx, reinterpret_cast<LongDataCell*>(cell));
        rc = jCallableStatement_getStringW(s, cs, idx, reinterpret_cast<char16_t*>(at), &len,
                                           static_cast<int>(room / 2));
        break;
    }
    if (rc == 0 && prefixed) CellSetCount(cell, st.prefix, static_cast<uint32_t>(len));
    return rc;
}

// Reads output parameter idx into cell row of the column.
int readOutput(JdbcStmt* s, jobject cs, int idx, DSCOL* col, int32_t row)
{
    const StorageType& st = StorageOf(col->dc_type);
    Cell v;
    switch (st.family) {
    case CellFamily::Bit:
    case CellFamily::Integer:
    case CellFamily::Floating:
        if (int rc = readNumber(s, cs, idx, st, &v)) return rc;
        return CellWrite(col, row, v);
    case CellFamily::Date:
    case CellFamily::Time:
    case CellFamily::Timestamp:
        if (int rc = readDate(s, cs, idx, st.family, &v)) return rc;
        return CellWrite(col, row, v);
    case CellFamily::Wide:
        // UTF-16 values only where the build has them.
        if (!drv_is_wide()) break;
        return readText(s, cs, idx, st, col->dc_width, CellAt(col, row));
    case CellFamily::Char:
    case CellFamily::Binary: return readText(s, cs, idx, st, col->dc_width, CellAt(col, row));
    default: break;
    }
    log_printf(LOG_ERROR, kProcSrc, __LINE__, "Unknown type = %d in fetchCallProc", static_cast<int>(col->dc_type));
    return ER_GENERAL;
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
        if (int rc = readOutput(s, cs, i + 1, col, row)) return rc;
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
