// Reading one descriptor field. The implementation descriptors answer from
// the statement's live descriptions, the implicit application descriptors
// from its bindings; only explicit descriptors answer from their records.
#include <cstring>
#include <string>

#include "agent/errcodes.h"
#include "odbc/desc/colfield.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_fields.h"
#include "odbc/desc/desc_types.h"
#include "odbc/desc/field_out.h"
#include "odbc/entry/odbc_api.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"

namespace {

// Holds what one read needs to answer: the caller's buffer, its length and the place for the
// result length. Each helper returns the ODBC return code, so a field handler can end with the
// helper's result. Failures and truncation leave their code in the descriptor's de_error.
struct Out {
    Desc* d;
    void* value;
    int64_t bufLen;
    int64_t* outLen;
    int charKind;

    // Either destination may be null: a caller can ask for the length alone or the value alone.
    // bufLen is not consulted, so the buffer must hold n bytes, and memcpy lets it be unaligned.
    int num(void* src, size_t n)
    {
        if (value) memcpy(value, src, n);
        if (outLen) *outLen = static_cast<int64_t>(n);
        return SQL_SUCCESS;
    }
    int ptr(const void* p)
    {
        // SQL_IS_POINTER (-4) reads as a large unsigned length.
        if (static_cast<uint64_t>(bufLen) < 8) return fail(ER_BAD_ARGUMENT);
        return num(&p, sizeof p);
    }
    int text(const char* t)
    {
        // A negative length is refused here, SQL_NTS (-3) included, although ptr() lets negative
        // lengths through.
        if (bufLen < 0) return fail(ER_BAD_LENGTH);
        // Null text is answered as an empty string. A nonzero result means the text did not fit,
        // which is a warning with a code in de_error, not a failure.
        if (FieldTextOut(t ? t : "", value, bufLen, charKind, outLen)) {
            d->de_error = ER_TRUNCATED;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    // The width written follows v.kind, so a number wider than its field is cut by the cast, and a
    // caller must supply a buffer of that width. Text is the default branch.
    int field(const FieldValue& v)
    {
        switch (v.kind) {
        case FieldKind::Int16: {
            auto x = static_cast<int16_t>(v.num);
            return num(&x, sizeof x);
        }
        case FieldKind::Int32: {
            auto x = static_cast<int32_t>(v.num);
            return num(&x, sizeof x);
        }
        case FieldKind::Int64: {
            int64_t x = v.num;
            return num(&x, sizeof x);
        }
        case FieldKind::Pointer: return ptr(v.ptr);
        default: return text(v.text.c_str());
        }
    }
    int fail(int code)
    {
        d->de_error = code;
        return SQL_ERROR;
    }
};

// A header field: the implicit descriptors answer from their statement, the
// others from their members.
int header(Out& o, uint8_t kind, const DescField& f)
{
    if (!(f.read & kind)) return o.fail(ER_BAD_DESC_TYPE);
    Desc* d = o.d;
    Stmt* s = d->de_stmt;
    switch (f.id) {
    case SQL_DESC_ARRAY_SIZE:
        // Only the implicit application descriptors read the statement here. Another kind that
        // passes the mask leaves the switch and is answered from its own member at the end of the
        // function.
        if (kind == DK_ARD) return o.field(DescNumber(f, s->st_cursor.sc_rowsetSize));
        if (kind == DK_APD) return o.field(DescNumber(f, static_cast<int64_t>(s->st_paramsetSize)));
        break;
    case SQL_DESC_BIND_TYPE:
        if (kind == DK_ARD) return o.field(DescNumber(f, s->st_options.bindType));
        break;
    case SQL_DESC_ROWS_PROCESSED_PTR: return o.ptr(kind == DK_IRD ? s->st_rowsFetchedPtr : s->st_paramsProcessed);
    case SQL_DESC_COUNT:
        // The column count of a result is asked of the statement, and an error from that call
        // becomes the descriptor's error. The other kinds count their own records.
        if (kind == DK_IRD) {
            int16_t n = 0;
            if (int e = StmtNumResultCols(s, &n)) return o.fail(e);
            return o.field(DescNumber(f, n));
        }
        return o.field(DescNumber(f, DescRecCount(d)));
    default: break;
    }
    return o.field(DescMemberLoad(f, d));
}

// Length rule of a binding: a is the C type's fixed size, b the characters
// its buffer holds.
int64_t binding_length(int t, int64_t fixed, int64_t bufLen)
{
    // One character is kept back for the terminator: a 20-byte buffer holds 19 narrow characters
    // or 20 / 2 - 1 = 9 wide ones. A buffer of 0 gives -1, which is raised to 0 before TypeLength
    // chooses between the fixed size and the characters.
    const int64_t chars = (TypeIsWide(t) ? bufLen / 2 : bufLen) - 1;
    return TypeLength(t, fixed, chars < 0 ? 0 : chars);
}

// An application descriptor's record field: an implicit descriptor answers
// from the statement's binding when the item is bound.
int app_field(Out& o, uint8_t kind, int n, const DescField& f, DescRec* r)
{
    if (!(f.read & kind)) return o.fail(ER_BAD_DESC_TYPE);
    // Answered before de_stmt is used, since an explicit descriptor reads only its record.
    if (kind == DK_EXPLICIT) return o.field(DescMemberLoad(f, r));
    Stmt* s = o.d->de_stmt;
    const ColBinding* cb = kind == DK_ARD ? StmtFindBoundCol(n, s) : nullptr;
    const ParamBinding* pb = kind == DK_APD ? StmtGetParam(n, s) : nullptr;
    // A parameter slot numbered 0 is an empty one, the mark set_record leaves when it unbinds a
    // parameter, so it counts as not bound.
    if (pb && pb->pb_number == 0) pb = nullptr;
    if (!cb && !pb) {
        // An item not bound has no data pointer, whatever the record held.
        if (f.id == SQL_DESC_DATA_PTR) return o.ptr(nullptr);
        return o.field(DescMemberLoad(f, r));
    }
    const int t = cb ? cb->cb_cType : pb->pb_cType;
    const int64_t bufLen = cb ? cb->cb_bufLen : pb->pb_bufLen;
    // A parameter's own C size wins when it is positive; a column, or a parameter without one,
    // uses the buffer length.
    const int64_t fixed = pb && pb->pb_cSize > 0 ? pb->pb_cSize : bufLen;
    switch (f.id) {
    case SQL_DESC_CONCISE_TYPE: return o.field(DescNumber(f, t));
    case SQL_DESC_NUM_PREC_RADIX: return o.field(DescNumber(f, TypeRadix(t)));
    case SQL_DESC_TYPE: return o.field(DescNumber(f, TypeVerbose(t)));
    case SQL_DESC_LENGTH: return o.field(DescNumber(f, binding_length(t, fixed, bufLen)));
    case SQL_DESC_DATETIME_INTERVAL_CODE: return o.field(DescNumber(f, TypeIntervalCode(t)));
    case SQL_DESC_OCTET_LENGTH: return o.field(DescNumber(f, TypeOctetLength(t, bufLen)));
    case SQL_DESC_OCTET_LENGTH_PTR: return o.ptr(cb ? cb->cb_lenPtr : pb->pb_lenPtr);
    case SQL_DESC_INDICATOR_PTR: return o.ptr(cb ? cb->cb_indPtr : pb->pb_indPtr);
    case SQL_DESC_DATA_PTR: return o.ptr(cb ? cb->cb_data : pb->pb_data);
    default: return o.field(DescMemberLoad(f, r));
    }
}

// An IPD record: what the application bound, else the statement's
// description of the parameter.
int ipd_field(Out& o, int n, const DescField& f, DescRec* r)
{
    Stmt* s = o.d->de_stmt;
    const COLDESC* par = nullptr;
    // A concise type of 0 means the record has been given no type, so the statement's description
    // is used. The call may change st_error, which is put back so that reading a descriptor does
    // not alter the statement's error.
    if (r->dr_conciseType == 0 && n <= s->st_nparams) {
        const int saved = s->st_error;
        par = StmtGetParamDesc(s, n);
        s->st_error = saved;
    }
    if (!(f.read & DK_IPD)) return o.fail(ER_BAD_DESC_TYPE);
    const int t = par ? static_cast<int16_t>(par->cd_sqltype) : r->dr_conciseType;
    switch (f.id) {
    case SQL_DESC_CONCISE_TYPE: return o.field(DescNumber(f, t));
    case SQL_DESC_UNSIGNED: return o.field(DescNumber(f, TypeUnsigned(t, par ? par->cd_bindtype : 0)));
    case SQL_DESC_CASE_SENSITIVE: return o.field(DescNumber(f, TypeCaseSensitive(t)));
    case SQL_DESC_NULLABLE: return o.field(DescNumber(f, SQL_NULLABLE));
    case SQL_DESC_LOCAL_TYPE_NAME: return o.text("");
    case SQL_DESC_TYPE_NAME: {
        std::string name;
        if (int e = TypeInfoField(s->st_conn, f.id, t, &name, &o.d->de_msgs)) return o.fail(e);
        return o.text(name.c_str());
    }
    // A bound parameter answers with the direction it was bound with. An unbound one falls through
    // to the record's member, whether or not a description was found.
    case SQL_DESC_PARAMETER_TYPE:
        if (const ParamBinding* pb = StmtGetParam(n, s); pb && pb->pb_number)
            return o.field(DescNumber(f, pb->pb_ioType));
        break;
    default: break;
    }
    // From here the values are derived from the description; a record with its own type has
    // answered from its members.
    if (!par) return o.field(DescMemberLoad(f, r));
    switch (f.id) {
    case SQL_DESC_FIXED_PREC_SCALE: return o.field(DescNumber(f, TypeFixedPrecScale(*par, t)));
    case SQL_DESC_NUM_PREC_RADIX: return o.field(DescNumber(f, TypeRadix(t)));
    case SQL_DESC_TYPE: return o.field(DescNumber(f, TypeVerbose(t)));
    // The same precision is passed twice, so the declared and the character rule agree, and only a
    // type with no length rule gives 0.
    case SQL_DESC_LENGTH: return o.field(DescNumber(f, TypeLength(t, par->cd_precision, par->cd_precision)));
    case SQL_DESC_PRECISION: return o.field(DescNumber(f, TypePrecision(*par, t)));
    case SQL_DESC_SCALE: return o.field(DescNumber(f, TypeScale(*par, t)));
    case SQL_DESC_DATETIME_INTERVAL_CODE: return o.field(DescNumber(f, TypeIntervalCode(t)));
    case SQL_DESC_OCTET_LENGTH: return o.field(DescNumber(f, TypeOctetLength(t, TypeDeclaredBytes(*par, t))));
    default: return o.field(DescMemberLoad(f, r));
    }
}

}  // namespace

// Header fields are answered first and ignore n. A record field then has its number checked, and a
// number past the last record gives SQL_NO_DATA instead of an error.
int DescGetField(Desc* d, int16_t n, int16_t id, void* value, int64_t bufLen, int64_t* outLen, int charKind)
{
    const uint8_t kind = DescKindOf(d);
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("Descriptor Type: %s", DescKindName(d));
    Out o{d, value, bufLen, outLen, charKind};
    const DescField* f = DescFieldOf(id);
    if (f && f->scope == FieldScope::Header) return header(o, kind, *f);
    if (!f || f->scope != FieldScope::Record) return o.fail(ER_NOT_SUPPORTED);
    // Record 0 is refused for the parameter descriptors only; the row descriptors and explicit
    // ones go on with it.
    if (n < 0 || (n == 0 && (kind == DK_IPD || kind == DK_APD))) return o.fail(ER_BAD_DESC_INDEX);
    if (kind == DK_IRD) {
        Stmt* s = d->de_stmt;
        int16_t count = 0;
        if (int e = StmtNumResultCols(s, &count)) return o.fail(e);
        // The count is tested before the field's mask, so a loop over columns ends with
        // SQL_NO_DATA whichever record field it asks for.
        if (n > count) return SQL_NO_DATA;
        if (!(f->read & DK_IRD)) return o.fail(ER_BAD_DESC_TYPE);
        FieldValue v;
        const int saved = s->st_error;
        const int e = ColumnField(s, n, id, &v, &d->de_msgs);
        s->st_error = saved;
        // A bad column number is reported as a bad descriptor index, the error that fits the call
        // the application made.
        if (e) return o.fail(e == ER_BAD_COLUMN_NUMBER ? ER_BAD_DESC_INDEX : e);
        return o.field(v);
    }
    if (n > d->de_count) return SQL_NO_DATA;
    DescRec* r = DescGetRec(d, n);
    if (!r) return SQL_NO_DATA;
    if (kind == DK_IPD) return ipd_field(o, n, *f, r);
    return app_field(o, kind, n, *f, r);
}
