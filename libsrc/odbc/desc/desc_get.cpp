// Reading one descriptor field. The implementation descriptors answer from
// the statement's live descriptions, the implicit application descriptors
// from its bindings; only explicit descriptors answer from their records.
#include <cstring>
#include <string>

#include "odbc/desc/colfield.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_types.h"
#include "odbc/desc/field_out.h"
#include "odbc/errcodes.h"
#include "odbc/odbc_api.h"
#include "odbc/stmt/stmt.h"
#include "odbc/trace.h"
#include "rowset/coldesc.h"

namespace {

enum Class { IRD, IPD, ARD, APD, EXPLICIT };

Class class_of(const Desc* d)
{
    if (d->de_allocType == 2) return EXPLICIT;
    switch (d->de_type) {
    case DESC_TYPE_IRD: return IRD;
    case DESC_TYPE_IPD: return IPD;
    case DESC_TYPE_ARD: return ARD;
    default: return APD;
    }
}

struct Out {
    Desc* d;
    void* value;
    int64_t bufLen;
    int64_t* outLen;
    int charKind;

    int i16(int64_t v)
    {
        if (value) {
            const auto x = static_cast<int16_t>(v);
            memcpy(value, &x, sizeof x);
        }
        if (outLen) *outLen = 2;
        return SQL_SUCCESS;
    }
    int i32(int64_t v)
    {
        if (value) {
            const auto x = static_cast<int32_t>(v);
            memcpy(value, &x, sizeof x);
        }
        if (outLen) *outLen = 4;
        return SQL_SUCCESS;
    }
    int i64(int64_t v)
    {
        if (value) memcpy(value, &v, sizeof v);
        if (outLen) *outLen = 8;
        return SQL_SUCCESS;
    }
    int ptr(const void* p)
    {
        // SQL_IS_POINTER (-4) reads as a large unsigned length.
        if (static_cast<uint64_t>(bufLen) < 8) return fail(ER_BAD_ARGUMENT);
        if (value) memcpy(value, &p, sizeof p);
        if (outLen) *outLen = 8;
        return SQL_SUCCESS;
    }
    int text(const char* t)
    {
        if (bufLen < 0) return fail(ER_BAD_LENGTH);
        if (FieldTextOut(t ? t : "", value, bufLen, charKind, outLen)) {
            d->de_error = ER_TRUNCATED;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    int field(const FieldValue& v)
    {
        switch (v.kind) {
        case FieldKind::Int16: return i16(v.num);
        case FieldKind::Int32: return i32(v.num);
        case FieldKind::Int64: return i64(v.num);
        default: return text(v.text.c_str());
        }
    }
    int fail(int code)
    {
        d->de_error = code;
        return SQL_ERROR;
    }
};

bool is_header(int id)
{
    return id == SQL_DESC_ARRAY_SIZE || id == SQL_DESC_ARRAY_STATUS_PTR || id == SQL_DESC_BIND_OFFSET_PTR ||
           id == SQL_DESC_BIND_TYPE || id == SQL_DESC_ROWS_PROCESSED_PTR || id == SQL_DESC_COUNT ||
           id == SQL_DESC_ALLOC_TYPE;
}

int header(Out& o, Class c, int id)
{
    Desc* d = o.d;
    Stmt* s = d->de_stmt;
    const bool app = c == ARD || c == APD || c == EXPLICIT;
    switch (id) {
    case SQL_DESC_ARRAY_SIZE:
        if (!app) return o.fail(ER_BAD_DESC_TYPE);
        if (c == ARD) return o.i64(s->st_cursor.sc_rowsetSize);
        if (c == APD) return o.i64(static_cast<int64_t>(s->st_paramsetSize));
        return o.i64(d->de_arraySize);
    case SQL_DESC_ARRAY_STATUS_PTR: return o.ptr(d->de_arrayStatusPtr);
    case SQL_DESC_BIND_OFFSET_PTR: return app ? o.ptr(d->de_bindOffsetPtr) : o.fail(ER_BAD_DESC_TYPE);
    case SQL_DESC_BIND_TYPE:
        if (!app) return o.fail(ER_BAD_DESC_TYPE);
        return o.i32(c == ARD ? s->st_options.bindType : d->de_bindType);
    case SQL_DESC_ROWS_PROCESSED_PTR:
        if (c == IRD) return o.ptr(s->st_rowsFetchedPtr);
        if (c == IPD) return o.ptr(s->st_paramsProcessed);
        return o.fail(ER_BAD_DESC_TYPE);
    case SQL_DESC_COUNT:
        if (c == IRD) {
            int16_t n = 0;
            if (int e = StmtNumResultCols(s, &n)) return o.fail(e);
            return o.i16(n);
        }
        return o.i16(DescRecCount(d));
    default:
        return o.i16(d->de_allocType);
    }
}

// Length rule of a binding: a is the C type's fixed size, b the characters
// its buffer holds.
int64_t binding_length(int t, int64_t fixed, int64_t bufLen)
{
    const int64_t chars = (TypeIsWide(t) ? bufLen / 2 : bufLen) - 1;
    return TypeLength(t, fixed, chars < 0 ? 0 : chars);
}

// An application descriptor's record field, from the statement's binding
// when the descriptor is implicit and the item is bound.
int app_field(Out& o, Class c, int n, int id, DescRec* r)
{
    Stmt* s = o.d->de_stmt;
    const ColBinding* cb = c == ARD ? StmtFindBoundCol(n, s) : nullptr;
    const ParamBinding* pb = c == APD ? StmtGetParam(n, s) : nullptr;
    if (pb && pb->pb_number == 0) pb = nullptr;
    const bool live = cb || pb;
    const int t = cb ? cb->cb_cType : pb ? pb->pb_cType : r->dr_conciseType;
    const int64_t bufLen = cb ? cb->cb_bufLen : pb ? pb->pb_bufLen : r->dr_octetLength;
    const int64_t fixed = pb && pb->pb_cSize > 0 ? pb->pb_cSize : bufLen;
    switch (id) {
    case SQL_DESC_CONCISE_TYPE: return o.i16(t);
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: return o.i32(r->dr_datetimeIntervalPrecision);
    case SQL_DESC_NUM_PREC_RADIX: return o.i32(live ? TypeRadix(t) : r->dr_numPrecRadix);
    case SQL_DESC_TYPE: return o.i16(live ? TypeVerbose(t) : r->dr_type);
    case SQL_DESC_LENGTH: return o.i32(live ? binding_length(t, fixed, bufLen) : static_cast<int64_t>(r->dr_length));
    case SQL_DESC_OCTET_LENGTH_PTR:
        return o.ptr(cb ? cb->cb_lenPtr : pb ? pb->pb_lenPtr : r->dr_octetLengthPtr);
    case SQL_DESC_PRECISION: return o.i16(r->dr_precision);
    case SQL_DESC_SCALE: return o.i16(r->dr_scale);
    case SQL_DESC_DATETIME_INTERVAL_CODE: return o.i16(live ? TypeIntervalCode(t) : r->dr_datetimeIntervalCode);
    case SQL_DESC_INDICATOR_PTR: return o.ptr(cb ? cb->cb_indPtr : pb ? pb->pb_indPtr : r->dr_indicatorPtr);
    case SQL_DESC_DATA_PTR:
        if (c == EXPLICIT) return o.ptr(r->dr_dataPtr);
        return o.ptr(cb ? cb->cb_data : pb ? pb->pb_data : nullptr);
    case SQL_DESC_OCTET_LENGTH: return o.i32(live ? TypeOctetLength(t, bufLen) : r->dr_octetLength);
    default: return o.fail(ER_BAD_DESC_TYPE);
    }
}

// An IPD record: what the application bound, else the statement's
// description of the parameter.
int ipd_field(Out& o, int n, int id, DescRec* r)
{
    Stmt* s = o.d->de_stmt;
    const COLDESC* par = nullptr;
    if (r->dr_conciseType == 0 && n <= s->st_nparams) {
        const int saved = s->st_error;
        par = StmtGetParamDesc(s, n);
        s->st_error = saved;
    }
    const int t = par ? static_cast<int16_t>(par->cd_sqltype) : r->dr_conciseType;
    const ParamBinding* pb = StmtGetParam(n, s);
    switch (id) {
    case SQL_DESC_CONCISE_TYPE: return o.i16(t);
    case SQL_DESC_UNSIGNED: return o.i16(par ? TypeUnsigned(t, par->cd_bindtype) : TypeUnsigned(t, 0));
    case SQL_DESC_FIXED_PREC_SCALE: return o.i16(par ? TypeFixedPrecScale(*par, t) : r->dr_fixedPrecScale);
    case SQL_DESC_CASE_SENSITIVE: return o.i32(TypeCaseSensitive(t));
    case SQL_DESC_TYPE_NAME: {
        std::string name;
        if (int e = TypeInfoField(s->st_conn, id, t, &name, &o.d->de_msgs)) return o.fail(e);
        return o.text(name.c_str());
    }
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: return o.i32(r->dr_datetimeIntervalPrecision);
    case SQL_DESC_LOCAL_TYPE_NAME: return o.text("");
    case SQL_DESC_NUM_PREC_RADIX: return o.i32(par ? TypeRadix(t) : r->dr_numPrecRadix);
    case SQL_DESC_PARAMETER_TYPE:
        return o.i16(pb && pb->pb_number ? pb->pb_ioType : r->dr_parameterType);
    case SQL_DESC_TYPE: return o.i16(par ? TypeVerbose(t) : r->dr_type);
    case SQL_DESC_LENGTH: return o.i32(par ? TypeLength(t, par->cd_precision, par->cd_precision) : static_cast<int64_t>(r->dr_length));
    case SQL_DESC_PRECISION: return o.i16(par ? TypePrecision(*par, t) : r->dr_precision);
    case SQL_DESC_SCALE: return o.i16(par ? TypeScale(*par, t) : r->dr_scale);
    case SQL_DESC_DATETIME_INTERVAL_CODE: return o.i16(par ? TypeIntervalCode(t) : r->dr_datetimeIntervalCode);
    case SQL_DESC_NULLABLE: return o.i16(SQL_NULLABLE);
    case SQL_DESC_NAME: return o.text(r->dr_name);
    case SQL_DESC_UNNAMED: return o.i16(r->dr_unnamed);
    case SQL_DESC_OCTET_LENGTH:
        return o.i32(par ? TypeOctetLength(t, TypeDeclaredBytes(*par, t)) : r->dr_octetLength);
    default: return o.fail(ER_BAD_DESC_TYPE);
    }
}

bool record_field(int id)
{
    switch (id) {
    case 2: case 6: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17:
    case 18: case 22: case 23: case 26: case 27: case 28: case 29: case 32: case 33: case 35:
    case 1002: case 1003: case 1004: case 1005: case 1006: case 1007: case 1008: case 1009: case 1010:
    case 1011: case 1012: case 1013: case 1053:
        return true;
    default:
        return false;
    }
}

}  // namespace

int DescGetField(Desc* d, int16_t n, int16_t id, void* value, int64_t bufLen, int64_t* outLen, int charKind)
{
    const Class c = class_of(d);
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("Descriptor Type: %s", DescKindName(d));
    Out o{d, value, bufLen, outLen, charKind};
    if (is_header(id)) return header(o, c, id);
    if (!record_field(id)) return o.fail(ER_NOT_SUPPORTED);
    if (n < 0 || (n == 0 && (c == IPD || c == APD))) return o.fail(ER_BAD_DESC_INDEX);
    if (c == IRD) {
        Stmt* s = d->de_stmt;
        int16_t count = 0;
        if (int e = StmtNumResultCols(s, &count)) return o.fail(e);
        if (n > count) return SQL_NO_DATA;
        if (id == 33 || id == 1004 || id == 1009 || id == 1010) return o.fail(ER_BAD_DESC_TYPE);
        FieldValue v;
        const int saved = s->st_error;
        const int e = ColumnField(s, n, id, &v, &d->de_msgs);
        s->st_error = saved;
        if (e) return o.fail(e == ER_BAD_COLUMN_NUMBER ? ER_BAD_DESC_INDEX : e);
        return o.field(v);
    }
    if (n > d->de_count) return SQL_NO_DATA;
    DescRec* r = DescGetRec(d, n);
    if (!r) return SQL_NO_DATA;
    if (c == IPD) return ipd_field(o, n, id, r);
    return app_field(o, c, n, id, r);
}
