#include "drv_jdbc/stmt/j-proc.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/entry/drv_ident.h"
#include "rowset/dataset.h"
#include "util/utlog.h"

namespace {

const char kProcSrc[] = "libsrc/drv_jdbc/j-proc";

template <class T>
void store(uint8_t* cell, T v)
{
    memcpy(cell, &v, sizeof v);
}

// Reads output parameter idx into cell (of the column's type and width).
int readOutput(JdbcStmt* s, jobject cs, int idx, uint32_t type, uint32_t w, uint8_t* cell)
{
    const bool wide = drv_is_wide() != 0;
    int len = 0;
    switch (type) {
    case BT_BIT: {
        jboolean b = JNI_FALSE;
        if (int rc = jCallableStatement_getBoolean(s, cs, idx, &b)) return rc;
        cell[0] = b ? 1 : 0;
        return 0;
    }
    case BT_TINYINT: {
        jbyte b = 0;
        if (int rc = jCallableStatement_getByte(s, cs, idx, &b)) return rc;
        store<int8_t>(cell, b);
        return 0;
    }
    case BT_UTINYINT: {
        jshort h = 0;
        if (int rc = jCallableStatement_getShort(s, cs, idx, &h)) return rc;
        cell[0] = static_cast<uint8_t>(h & 0xFF);
        return 0;
    }
    case BT_SMALLINT: {
        jshort h = 0;
        if (int rc = jCallableStatement_getShort(s, cs, idx, &h)) return rc;
        store<int16_t>(cell, h);
        return 0;
    }
    case BT_USMALLINT: {
        jint i = 0;
        if (int rc = jCallableStatement_getInt(s, cs, idx, &i)) return rc;
        store<uint16_t>(cell, static_cast<uint16_t>(i));
        return 0;
    }
    case BT_INTEGER: {
        jint i = 0;
        if (int rc = jCallableStatement_getInt(s, cs, idx, &i)) return rc;
        store<int32_t>(cell, i);
        return 0;
    }
    case BT_UINTEGER: {
        jlong l = 0;
        if (int rc = jCallableStatement_getLong(s, cs, idx, &l)) return rc;
        store<uint32_t>(cell, static_cast<uint32_t>(l));
        return 0;
    }
    case BT_REAL: {
        jfloat f = 0;
        if (int rc = jCallableStatement_getFloat(s, cs, idx, &f)) return rc;
        store<float>(cell, f);
        return 0;
    }
    case BT_DOUBLE: {
        jdouble d = 0;
        if (int rc = jCallableStatement_getDouble(s, cs, idx, &d)) return rc;
        store<double>(cell, d);
        return 0;
    }
    case BT_CHAR:
    case BT_CSTRING:
        return jCallableStatement_getString(s, cs, idx, reinterpret_cast<char*>(cell), &len, static_cast<int>(w));
    case BT_CHAR1:
    case BT_CHAR2:
    case BT_CHAR4: {
        const uint32_t prefix = type == BT_CHAR1 ? 1 : type == BT_CHAR2 ? 2 : 4;
        if (w <= prefix) return ER_GENERAL;
        if (int rc = jCallableStatement_getString(s, cs, idx, reinterpret_cast<char*>(cell + prefix), &len,
                                                  static_cast<int>(w - prefix)))
            return rc;
        if (prefix == 1) cell[0] = static_cast<uint8_t>(len);
        if (prefix == 2) store<uint16_t>(cell, static_cast<uint16_t>(len));
        if (prefix == 4) store<uint32_t>(cell, static_cast<uint32_t>(len));
        return 0;
    }
    case BT_LONGCHAR:
        return jCallableStatement_getStringLong(s, cs, idx, reinterpret_cast<LongDataCell*>(cell));
    case BT_BINARY:
        return jCallableStatement_getBytes(s, cs, idx, cell, &len, static_cast<int>(w));
    case BT_BINARY1:
    case BT_BINARY2:
    case BT_BINARY4: {
        const uint32_t prefix = type == BT_BINARY1 ? 1 : type == BT_BINARY2 ? 2 : 4;
        if (w < prefix) return ER_GENERAL;
        if (int rc = jCallableStatement_getBytes(s, cs, idx, cell + prefix, &len, static_cast<int>(w - prefix)))
            return rc;
        if (prefix == 1) cell[0] = static_cast<uint8_t>(len);
        if (prefix == 2) store<uint16_t>(cell, static_cast<uint16_t>(len));
        if (prefix == 4) store<uint32_t>(cell, static_cast<uint32_t>(len));
        return 0;
    }
    case BT_LONGBINARY:
        return jCallableStatement_getBytesLong(s, cs, idx, reinterpret_cast<LongDataCell*>(cell));
    case BT_DATE: {
        SQL_DATE_STRUCT d{};
        if (int rc = jCallableStatement_getDate(s, cs, idx, &d.year, &d.month, &d.day)) return rc;
        store(cell, d);
        return 0;
    }
    case BT_TIME: {
        SQL_TIME_STRUCT t{};
        if (int rc = jCallableStatement_getTime(s, cs, idx, &t.hour, &t.minute, &t.second)) return rc;
        store(cell, t);
        return 0;
    }
    case BT_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT t{};
        if (int rc = jCallableStatement_getTimestamp(s, cs, idx, &t.year, &t.month, &t.day, &t.hour, &t.minute,
                                                     &t.second, &t.fraction))
            return rc;
        store(cell, t);
        return 0;
    }
    case BT_WCHAR:
    case BT_WSTRING:
        if (!wide) break;
        return jCallableStatement_getStringW(s, cs, idx, reinterpret_cast<char16_t*>(cell), &len,
                                             static_cast<int>(w / 2));
    case BT_WCHAR4:
        if (!wide || w < 4) break;
        if (int rc = jCallableStatement_getStringW(s, cs, idx, reinterpret_cast<char16_t*>(cell + 4), &len,
                                                   static_cast<int>((w - 4) / 2)))
            return rc;
        store<uint32_t>(cell, static_cast<uint32_t>(len));
        return 0;
    case BT_LONGWCHAR:
        if (!wide) break;
        return jCallableStatement_getStringLongW(s, cs, idx, reinterpret_cast<LongDataCell*>(cell));
    default: break;
    }
    log_printf(LOG_ERROR, kProcSrc, __LINE__, "Unknown type = %d in fetchCallProc", static_cast<int>(type));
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
        uint8_t* cell = col->dc_data + static_cast<size_t>(row) * col->dc_width;
        if (int rc = readOutput(s, cs, i + 1, col->dc_type, col->dc_width, cell)) return rc;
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
