#include "odbc/stmt/describe.h"

#include <cstring>

#include "agent/errcodes.h"
#include "odbc/desc/colfield.h"
#include "odbc/desc/field_out.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"

namespace {

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

bool text_field(int id)
{
    const DescField* f = DescFieldOf(id);
    return f && f->kind == FieldKind::Text;
}

SQLRETURN col_attribute(Stmt* s, CallArgs& a, bool odbc2)
{
    const int col = a.u16();
    const int field = a.u16();
    void* text = a.ptr<void>();
    const int16_t bufLen = a.i16();
    auto* textLen = a.ptr<int16_t>();
    auto* numeric = a.ptr<int64_t>();
    const int charKind = a.i32();
    if (!StmtIsPrepared(s)) return fail(s, ER_SEQUENCE);
    if (bufLen < 0 && text_field(field)) return fail(s, ER_BAD_LENGTH);
    // The ODBC 2 function knows its own attribute numbers only.
    if (odbc2 && field > SQL_COLUMN_LABEL && field != 35 && field != 1053) {
        if (numeric) *numeric = 0;
        return SQL_SUCCESS;
    }
    FieldValue v;
    if (int e = ColumnField(s, col, field, &v, &s->st_msgs)) {
        if (e == ER_BAD_DESC_TYPE && g_traceMode.load(std::memory_order_relaxed))
            TraceODBC("SQLColAttribute - unknown field identifier\n");
        return fail(s, e);
    }
    if (v.kind == FieldKind::Text) {
        int64_t full = 0;
        const bool cut = FieldTextOut(v.text, text, bufLen, charKind, &full);
        if (textLen) *textLen = static_cast<int16_t>(full > 32767 ? 32767 : full);
        if (cut) {
            s->st_error = ER_TRUNCATED;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    if (numeric) *numeric = v.num;
    if (textLen) *textLen = v.kind == FieldKind::Int16 ? 2 : v.kind == FieldKind::Int32 ? 4 : 8;
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN NumResultColsImpl(void* h, CallArgs& a)
{
    auto* s = static_cast<Stmt*>(h);
    auto* out = a.ptr<int16_t>();
    if (int e = StmtNumResultCols(s, out)) return fail(s, e);
    return SQL_SUCCESS;
}

SQLRETURN DescribeColImpl(void* h, CallArgs& a)
{
    auto* s = static_cast<Stmt*>(h);
    const int col = a.u16();
    char* name = a.ptr<char>();
    const int16_t bufLen = a.i16();
    auto* nameLen = a.ptr<int16_t>();
    auto* sqlType = a.ptr<int16_t>();
    auto* colSize = a.ptr<uint64_t>();
    auto* digits = a.ptr<int16_t>();
    auto* nullable = a.ptr<int16_t>();
    if (!StmtIsPrepared(s)) return fail(s, ER_SEQUENCE);
    if (bufLen < 0) return fail(s, ER_BAD_LENGTH);
    const COLDESC* cd = StmtGetColDesc(s, col);
    if (!cd) return SQL_ERROR;
    if (sqlType) *sqlType = static_cast<int16_t>(cd->cd_sqltype);
    if (colSize) *colSize = static_cast<uint32_t>(cd->cd_precision);
    if (digits) *digits = cd->cd_scale;
    if (nullable) *nullable = static_cast<int16_t>(cd->cd_flags & CDF_NULLABILITY_MASK);
    const char* shown = cd->cd_label && cd->cd_label[0] ? cd->cd_label : cd->cd_name;
    int64_t full = 0;
    const bool cut = FieldTextOut(shown, name, bufLen, 'A', &full);
    if (nameLen) *nameLen = static_cast<int16_t>(full > 32767 ? 32767 : full);
    if (cut) {
        s->st_error = ER_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SQLRETURN ColAttributeImpl(void* h, CallArgs& a) { return col_attribute(static_cast<Stmt*>(h), a, false); }

SQLRETURN ColAttributesImpl(void* h, CallArgs& a) { return col_attribute(static_cast<Stmt*>(h), a, true); }

SQLRETURN NumParamsImpl(void* h, CallArgs& a)
{
    auto* s = static_cast<Stmt*>(h);
    auto* out = a.ptr<int16_t>();
    if (int e = StmtNumParams(s, out)) return fail(s, e);
    return SQL_SUCCESS;
}

SQLRETURN DescribeParamImpl(void* h, CallArgs& a)
{
    auto* s = static_cast<Stmt*>(h);
    const int n = a.u16();
    auto* sqlType = a.ptr<int16_t>();
    auto* colSize = a.ptr<uint64_t>();
    auto* digits = a.ptr<int16_t>();
    auto* nullable = a.ptr<int16_t>();
    // A prepared statement keeps its parameters when its cursor is closed.
    if (!StmtHasText(s)) return fail(s, ER_SEQUENCE);
    const COLDESC* cd = StmtGetParamDesc(s, n);
    if (!cd) return s->st_error ? SQL_ERROR : fail(s, ER_BAD_PARAM_NUMBER);
    if (sqlType) *sqlType = static_cast<int16_t>(cd->cd_sqltype);
    if (colSize) *colSize = static_cast<uint32_t>(cd->cd_precision);
    if (digits) *digits = cd->cd_scale;
    if (nullable) *nullable = static_cast<int16_t>(cd->cd_flags & CDF_NULLABILITY_MASK);
    return SQL_SUCCESS;
}

SQLRETURN ParamOptionsImpl(void* h, CallArgs& a)
{
    auto* s = static_cast<Stmt*>(h);
    const uint64_t rows = a.u64();
    auto* processed = a.ptr<uint64_t>();
    if (int e = StmtSetParamsetSize(s, rows, processed)) return fail(s, e);
    return SQL_SUCCESS;
}

SQLRETURN RowCountImpl(void* h, CallArgs& a)
{
    auto* s = static_cast<Stmt*>(h);
    auto* out = a.ptr<int64_t>();
    if (!StmtIsPrepared(s)) return fail(s, ER_SEQUENCE);
    if (int e = StmtGetRowCount(s, out)) return StmtAgentFail(s, e);
    return SQL_SUCCESS;
}
