/*
 * Binds application buffers to result columns and parameters, keeping two records of each
 * descriptor-backed binding in step: the statement's own binding, which is set first, and the ARD
 * or the APD and IPD records. Arguments are checked before either is touched. The entry points at
 * the end pass a single pointer as both length and indicator; BindParamFromRecords goes the other
 * way, turning descriptor records back into arguments for BindParamCore. The stride helpers tell
 * how far apart the rows of a bound array lie. SetParamImpl stands apart: it sets the statement's
 * binding but writes no descriptor record.
 */
#include "odbc/stmt/bind.h"

#include <cstring>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_types.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"

namespace {

constexpr int kBookmarkPersistence = 82;   // SQL_BOOKMARK_PERSISTENCE

// SQL_C_DEFAULT is resolved from the column's SQL type when a row is read.
bool known_c_type(int c)
{
    // CTypeName is used as the membership test, so this literal must stay identical to the text it
    // returns for unknown types; if the two differed, every code would pass. The two special codes
    // are let in by hand.
    return strcmp(CTypeName(c), "(unknown type)") != 0 || c == SQL_ARD_TYPE || c == SQL_C_DEFAULT;
}

// pb_cSize of the C types a parameter may have; 0 for any other.
int64_t param_c_size(int c)
{
    switch (c) {
    // Variable-length types get a negative marker in place of a byte size, because the callers
    // take 0 as a refusal.
    case SQL_C_CHAR: case SQL_C_WCHAR: case SQL_C_BINARY: return -3;
    case SQL_C_NUMERIC: case SQL_C_LONG: case SQL_C_SHORT: case SQL_C_FLOAT: case SQL_C_DOUBLE: case SQL_C_DATE:
    case SQL_C_TIME: case SQL_C_TIMESTAMP: case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_GUID: case SQL_C_BIT: case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT:
    case SQL_C_SSHORT: case SQL_C_USHORT: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return CTypeSize(static_cast<int16_t>(c));
    default:
        return 0;
    }
}

int32_t odbc_version(const Stmt* s) { return s->st_conn->cn_env->en_odbcVersion; }

}  // namespace

int16_t SqlTypeForCType(int16_t c)
{
    // Signedness is dropped: SQL_C_ULONG and SQL_C_SLONG both give SQL_INTEGER. The older and
    // newer date and time codes meet in the SQL_TYPE_* forms, and SQL_C_FLOAT gives SQL_REAL
    // because a C float is single precision. Whatever is not listed, SQL_C_CHAR included, becomes
    // SQL_VARCHAR.
    switch (c) {
    case SQL_C_WCHAR: return SQL_WVARCHAR;
    case SQL_C_BINARY: return SQL_VARBINARY;
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: return SQL_INTEGER;
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return SQL_SMALLINT;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: return SQL_BIGINT;
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return SQL_TINYINT;
    case SQL_C_BIT: return SQL_BIT;
    case SQL_C_FLOAT: return SQL_REAL;
    case SQL_C_DOUBLE: return SQL_DOUBLE;
    case SQL_C_NUMERIC: return SQL_NUMERIC;
    case SQL_C_DATE: case SQL_C_TYPE_DATE: return SQL_TYPE_DATE;
    case SQL_C_TIME: case SQL_C_TYPE_TIME: return SQL_TYPE_TIME;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    case SQL_C_GUID: return SQL_GUID;
    default: return SQL_VARCHAR;
    }
}

// The ARD's bind type wins over the statement option whenever an ARD is set.
int64_t BoundRowSize(const Stmt* s) { return s->st_ARD ? s->st_ARD->de_bindType : s->st_options.bindType; }

int64_t BoundLenStride(const Stmt* s)
{
    // With a row size of 40 the next length is 40 bytes on; with 0 the lengths form a plain array,
    // 8 bytes apart.
    const int64_t B = BoundRowSize(s);
    return B ? B : static_cast<int64_t>(sizeof(int64_t));
}

int64_t BoundDataStrideOf(const Stmt* s, int32_t cType, int64_t bufLen)
{
    // A row size overrides everything else: at 40, a 4-byte integer column still steps 40 bytes.
    // Column-wise, the same column steps 4, and a type whose CTypeSize is 0 steps by its buffer
    // length.
    if (const int64_t B = BoundRowSize(s)) return B;
    const int64_t fixed = CTypeSize(cType);
    return fixed ? fixed : bufLen;
}

int64_t BoundDataStride(Stmt* s, const ColBinding& cb)
{
    // The type is resolved first because a binding may still hold SQL_C_DEFAULT, which has no size
    // of its own.
    return BoundDataStrideOf(s, BoundColCType(s, cb), cb.cb_bufLen);
}

// Errors are returned as codes and st_error is only cleared here, so the caller has to record the
// failure; BindParamCore, in contrast, sets st_error itself.
int BindColCore(Stmt* s, uint16_t col, int16_t cType, void* data, int64_t bufLen, int64_t* lenPtr, int64_t* indPtr)
{
    s->st_error = 0;
    int err = 0;
    // A zero length on an ordinary column is replaced by the C type's size, so SQL_C_SLONG with 0
    // is kept as 4. SQL_C_DEFAULT keeps its 0, since its type is not known yet.
    if (bufLen < 0) err = ER_BAD_LENGTH;
    else if (bufLen == 0 && col > 0 && cType != SQL_C_DEFAULT) bufLen = CTypeSize(cType);
    // The type is checked only when there is a buffer, so unbinding an ordinary column accepts any
    // C type code.
    if (!err && data && !known_c_type(cType)) err = ER_BAD_C_TYPE;
    // Column 0 is the bookmark column: it can be bound only if the data source reports some
    // bookmark persistence, and only as SQL_C_BINARY or SQL_C_UBIGINT.
    if (col == 0) {
        int32_t persistence = 0;
        int16_t len = 0;
        int e;
        {
            // The lock covers just the getInfo call and is released at the end of this block; if
            // it cannot be held, the agent is not called and ER_FORKED results.
            PlatLongGuard guard(g_connectLock);
            e = guard.held() ? g_cursorServices.getInfo(s->st_cursor.sc_agent, s->st_cursor.sc_hdbc, kBookmarkPersistence,
                                                        &persistence, 4, &len)
                             : ER_FORKED;
        }
        if (e) err = e;
        else if (persistence == 0) err = ER_NOT_CAPABLE;
        else if (cType != SQL_C_BINARY && cType != SQL_C_UBIGINT) err = ER_BAD_C_TYPE;
        // A variable-length bookmark keeps its buffer length: column-wise
        // arrays of it are that far apart.
        if (cType != SQL_C_BINARY || bufLen <= 0) bufLen = 8;
    }
    // Nothing has been changed up to here except st_error, so a rejected call leaves the earlier
    // binding and the ARD record as they were.
    if (err) return err;
    if (data) {
        ColBinding b{};
        b.cb_column = col;
        b.cb_cType = cType;
        b.cb_data = data;
        b.cb_bufLen = bufLen;
        b.cb_lenPtr = lenPtr;
        b.cb_indPtr = indPtr;
        if (StmtBindColumn(s, &b)) return ER_NO_MEMORY;
    } else {
        StmtUnbindColumn(s, col);
    }
    // The record is written for unbinding too, with a null data pointer. The ARD grows only when
    // the column lies beyond its count and is never shrunk here.
    Desc* ard = s->st_ARD;
    if (col > ard->de_count && DescGrow(ard, static_cast<int16_t>(col))) return ER_NO_MEMORY;
    if (DescRec* r = DescGetRec(ard, col)) {
        r->dr_conciseType = cType;
        r->dr_type = TypeVerbose(cType);
        r->dr_datetimeIntervalCode = TypeIntervalCode(cType);
        r->dr_dataPtr = data;
        r->dr_octetLengthPtr = lenPtr;
        r->dr_indicatorPtr = indPtr;
        // Kept so that the ARD, applied again, binds the same buffer length.
        r->dr_octetLength = static_cast<int32_t>(bufLen);
    }
    return 0;
}

int BindParamCore(Stmt* s, uint16_t number, int16_t ioType, int16_t cType, int16_t sqlType, uint64_t colSize,
                  int16_t digits, void* data, int64_t bufLen, int64_t* lenPtr, int64_t* indPtr)
{
    s->st_error = 0;
    auto fail = [s](int code) {
        s->st_error = code;
        return SQL_ERROR;
    };
    // A parameter needs a value, a length or an indicator to read from; only a pure output
    // parameter may come with all three null.
    if (!data && !indPtr && !lenPtr && ioType != SQL_PARAM_OUTPUT) return fail(ER_BAD_ARGUMENT);
    if (ioType != SQL_PARAM_INPUT && ioType != SQL_PARAM_INPUT_OUTPUT && ioType != SQL_PARAM_OUTPUT)
        return fail(ER_BAD_ARGUMENT);
    if (!SqlTypeKnown(sqlType)) return fail(ER_BAD_SQL_TYPE);
    // SQL_SETPARAM_VALUE_MAX is the one negative length accepted; further down it makes the
    // binding an input one whatever ioType says.
    if (bufLen < 0 && bufLen != SQL_SETPARAM_VALUE_MAX) return fail(ER_BAD_LENGTH);
    // Dereferencing the lookup relies on the SqlTypeKnown check above, so the two must stay in
    // this order.
    const SqlType& type = *SqlTypeOf(sqlType);
    if (digits < 0 && type.digits == TypeDigits::Fraction) return fail(ER_BAD_SCALE);
    // This has to precede param_c_size, which gives 0 for SQL_C_DEFAULT and would have the
    // parameter refused. The default depends on the ODBC version set on the environment.
    if (cType == SQL_C_DEFAULT) cType = static_cast<int16_t>(AppDefaultCType(sqlType, odbc_version(s)));
    const int64_t cSize = param_c_size(cType);
    if (cSize == 0) return fail(ER_RESTRICTED_TYPE);

    ParamBinding b{};
    b.pb_number = number;
    b.pb_cType = cType;
    b.pb_cSize = cSize;
    b.pb_sqlType = sqlType;
    b.pb_colSize = colSize;
    b.pb_digits = digits;
    b.pb_data = data;
    b.pb_lenPtr = lenPtr;
    b.pb_indPtr = indPtr;
    b.pb_bufLen = bufLen;
    b.pb_ioType = bufLen == SQL_SETPARAM_VALUE_MAX ? static_cast<int16_t>(SQL_PARAM_INPUT) : ioType;
    if (g_traceMode.load(std::memory_order_relaxed))
        TraceODBC("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%d", number, cType, sqlType,
                  static_cast<long>(colSize), digits, static_cast<int>(cSize), static_cast<int>(bufLen));
    // The binding is set before the descriptors are touched, so a failure here leaves the APD and
    // IPD records unchanged.
    if (int e = StmtSetParam(s, &b)) return fail(e);

    Desc* apd = s->st_APD;
    Desc* ipd = s->st_IPD;
    // Both descriptors must reach this number before the records are fetched, as a and p are then
    // used without a null test.
    if ((apd->de_count < number && DescGrow(apd, static_cast<int16_t>(number))) ||
        (ipd->de_count < number && DescGrow(ipd, static_cast<int16_t>(number))))
        return fail(ER_NO_MEMORY);
    DescRec* a = DescGetRec(apd, number);
    DescRec* p = DescGetRec(ipd, number);
    a->dr_conciseType = cType;
    a->dr_type = TypeVerbose(cType);
    a->dr_dataPtr = data;
    a->dr_octetLengthPtr = lenPtr;
    a->dr_indicatorPtr = indPtr;
    // A negative length marker is stored as 0, so a later rebind from the records passes 0 rather
    // than the marker.
    a->dr_octetLength = static_cast<int32_t>(bufLen > 0 ? bufLen : 0);
    p->dr_conciseType = sqlType;
    p->dr_type = TypeVerbose(sqlType);
    p->dr_datetimeIntervalCode = TypeIntervalCode(sqlType);
    p->dr_parameterType = ioType;
    // The type decides which fields hold size and digits. For a PrecisionScale type, a size of 10
    // with 2 digits becomes precision 10 and scale 2; BindParamFromRecords reads the same fields
    // back.
    switch (type.bind) {
    case TypeBind::LengthPrecision:
        p->dr_length = colSize;
        p->dr_precision = digits;
        break;
    case TypeBind::PrecisionScale:
        p->dr_precision = static_cast<int16_t>(colSize);
        p->dr_scale = digits;
        break;
    case TypeBind::Precision: p->dr_precision = static_cast<int16_t>(colSize); break;
    case TypeBind::Length: p->dr_length = colSize; break;
    default: break;
    }
    return SQL_SUCCESS;
}

int BindParamFromRecords(Stmt* s, uint16_t number, const DescRec* a, const DescRec* p)
{
    // A missing IPD record, or one whose type is 0, counts as unset: an APD type of SQL_C_SBIGINT
    // then binds as SQL_BIGINT, with size and digits left at 0 if there is no record at all.
    const int16_t sqlType = p && p->dr_conciseType ? p->dr_conciseType : SqlTypeForCType(a->dr_conciseType);
    uint64_t colSize = 0;
    int16_t digits = 0;
    if (p) {
        colSize = TypeSizeIsLength(sqlType) ? p->dr_length
                                            : static_cast<uint64_t>(static_cast<int64_t>(p->dr_precision));
        // The pointer is tested here because sqlType comes straight from the record and is
        // validated only later, in BindParamCore.
        const SqlType* t = SqlTypeOf(sqlType);
        if (t && t->digits == TypeDigits::Scale) digits = p->dr_scale;
        else if (t && t->digits == TypeDigits::Precision) digits = p->dr_precision;
    }
    const int16_t io = p && p->dr_parameterType ? p->dr_parameterType : static_cast<int16_t>(SQL_PARAM_INPUT);
    return BindParamCore(s, number, io, a->dr_conciseType, sqlType, colSize, digits, a->dr_dataPtr, a->dr_octetLength,
                         a->dr_octetLengthPtr, a->dr_indicatorPtr);
}

SQLRETURN BindColImpl(Stmt* s, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER data, SQLLEN bufLen, SQLLEN* ind)
{
    if (s->st_state == StmtState::Freed) return HandleFail(s, HK_STMT, ER_SEQUENCE);
    if (int e = BindColCore(s, col, cType, data, bufLen, ind, ind)) return HandleFail(s, HK_STMT, e);
    return SQL_SUCCESS;
}

SQLRETURN BindParameterImpl(Stmt* s, SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType,
                            SQLULEN colSize, SQLSMALLINT digits, SQLPOINTER data, SQLLEN bufLen, SQLLEN* ind)
{
    // No HandleFail is needed, since BindParamCore has already put the code in st_error.
    return BindParamCore(s, n, io, cType, sqlType, colSize, digits, data, bufLen, ind, ind);
}

SQLRETURN SetParamImpl(Stmt* s, SQLUSMALLINT n, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN colSize,
                       SQLSMALLINT scale, SQLPOINTER value, SQLLEN* len)
{
    if (!value && !len) return HandleFail(s, HK_STMT, ER_BAD_ARGUMENT);
    // Stricter than BindParamCore, which refuses negative digits only for types whose digits are a
    // fraction.
    if (scale < 0) return HandleFail(s, HK_STMT, ER_BAD_SCALE);
    if (!SqlTypeKnown(sqlType)) return HandleFail(s, HK_STMT, ER_BAD_SQL_TYPE);
    if (cType == SQL_C_DEFAULT) cType = static_cast<int16_t>(DefaultCType(sqlType, odbc_version(s)));
    // SQL_C_NUMERIC is forced to 0 and so refused, also when it came from resolving SQL_C_DEFAULT
    // just above.
    const int64_t cSize = cType == SQL_C_NUMERIC ? 0 : param_c_size(cType);
    if (cSize == 0) return HandleFail(s, HK_STMT, ER_RESTRICTED_TYPE);
    ParamBinding b{};
    b.pb_number = n;
    b.pb_cType = cType;
    b.pb_cSize = cSize;
    b.pb_sqlType = sqlType;
    b.pb_colSize = colSize;
    b.pb_digits = scale;
    b.pb_data = value;
    b.pb_lenPtr = len;
    b.pb_indPtr = len;
    b.pb_ioType = SQL_PARAM_INPUT;
    if (g_traceMode.load(std::memory_order_relaxed))
        TraceODBC("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d", n, cType, sqlType,
                  static_cast<long>(colSize), scale, static_cast<int>(cSize));
    if (int e = StmtSetParam(s, &b)) return HandleFail(s, HK_STMT, e);
    return SQL_SUCCESS;
}
