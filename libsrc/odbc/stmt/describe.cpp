/*
 * Answers an application's questions about a statement's result columns, parameters and row count,
 * and takes its parameter set size. Each entry point leaves the lookup to a statement or
 * descriptor helper, and the describing calls then copy what they find through the caller's output
 * pointers, skipping null ones. Codes for a failed check go into st_error beside SQL_ERROR. A text
 * that was cut leaves ER_TRUNCATED there but returns SQL_SUCCESS_WITH_INFO, with the other outputs
 * already written.
 */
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

// An identifier without a descriptor field counts as not text, so it gets past the length check
// and ColumnField decides about it.
bool text_field(int id)
{
    const DescField* f = DescFieldOf(id);
    return f && f->kind == FieldKind::Text;
}

SQLRETURN col_attribute(Stmt* s, int col, int field, void* text, int16_t bufLen, int16_t* textLen, int64_t* numeric,
                        int charKind, bool odbc2)
{
    if (!StmtIsPrepared(s)) return fail(s, ER_SEQUENCE);
    // Only text fields use bufLen, so a negative one is no error for a numeric attribute.
    if (bufLen < 0 && text_field(field)) return fail(s, ER_BAD_LENGTH);
    // The ODBC 2 function knows its own attribute numbers only.
    if (odbc2 && field > SQL_COLUMN_LABEL && field != 35 && field != 1053) {
        if (numeric) *numeric = 0;
        return SQL_SUCCESS;
    }
    FieldValue v;
    if (int e = ColumnField(s, col, field, &v, &s->st_msgs)) {
        // Relaxed order is enough: the flag decides only whether a message is traced.
        if (e == ER_BAD_DESC_TYPE && g_traceMode.load(std::memory_order_relaxed))
            TraceODBC("SQLColAttribute - unknown field identifier\n");
        return fail(s, e);
    }
    if (v.kind == FieldKind::Text) {
        int64_t full = 0;
        const bool cut = FieldTextOut(v.text, text, bufLen, charKind, &full);
        // Capped because the output has 16 bits: a length of 40000 is given as 32767, where a bare
        // cast would wrap it to -25536.
        if (textLen) *textLen = static_cast<int16_t>(full > 32767 ? 32767 : full);
        if (cut) {
            s->st_error = ER_TRUNCATED;
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    }
    if (numeric) *numeric = v.num;
    // For a number, the length output is the size of the field's own type, though numeric is
    // written as 64 bits whatever the kind.
    if (textLen) *textLen = v.kind == FieldKind::Int16 ? 2 : v.kind == FieldKind::Int32 ? 4 : 8;
    return SQL_SUCCESS;
}

}  // namespace

SQLRETURN NumResultColsImpl(Stmt* s, SQLSMALLINT* out)
{
    if (int e = StmtNumResultCols(s, out)) return fail(s, e);
    return SQL_SUCCESS;
}

SQLRETURN DescribeColImpl(Stmt* s, SQLUSMALLINT col, SQLCHAR* nameArg, SQLSMALLINT bufLen, SQLSMALLINT* nameLen,
                          SQLSMALLINT* sqlType, SQLULEN* colSize, SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    char* name = reinterpret_cast<char*>(nameArg);
    if (!StmtIsPrepared(s)) return fail(s, ER_SEQUENCE);
    if (bufLen < 0) return fail(s, ER_BAD_LENGTH);
    const COLDESC* cd = StmtGetColDesc(s, col);
    // Nothing is put into st_error here: the caller sees what StmtGetColDesc left in it.
    if (!cd) return SQL_ERROR;
    if (sqlType) *sqlType = static_cast<int16_t>(cd->cd_sqltype);
    // Going through uint32_t widens the value with zeros: the bits 0xFFFFFFFF become 4294967295,
    // not a 64-bit value of all ones.
    if (colSize) *colSize = static_cast<uint32_t>(cd->cd_precision);
    if (digits) *digits = cd->cd_scale;
    if (nullable) *nullable = static_cast<int16_t>(cd->cd_flags & CDF_NULLABILITY_MASK);
    // An empty label counts as none, and the column's name is shown instead.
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

SQLRETURN ColAttributeImpl(Stmt* s, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufLen,
                           SQLSMALLINT* textLen, SQLLEN* numeric, CharKind charKind)
{
    return col_attribute(s, col, field, text, bufLen, textLen, numeric, charKind, false);
}

SQLRETURN ColAttributesImpl(Stmt* s, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufLen,
                            SQLSMALLINT* textLen, SQLLEN* numeric, CharKind charKind)
{
    return col_attribute(s, col, field, text, bufLen, textLen, numeric, charKind, true);
}

SQLRETURN NumParamsImpl(Stmt* s, SQLSMALLINT* out)
{
    if (int e = StmtNumParams(s, out)) return fail(s, e);
    return SQL_SUCCESS;
}

SQLRETURN DescribeParamImpl(Stmt* s, SQLUSMALLINT n, SQLSMALLINT* sqlType, SQLULEN* colSize, SQLSMALLINT* digits,
                            SQLSMALLINT* nullable)
{
    // A prepared statement keeps its parameters when its cursor is closed.
    if (!StmtHasText(s)) return fail(s, ER_SEQUENCE);
    const COLDESC* cd = StmtGetParamDesc(s, n);
    // A code already in st_error is kept; the parameter number is blamed only when there is none.
    if (!cd) return s->st_error ? SQL_ERROR : fail(s, ER_BAD_PARAM_NUMBER);
    if (sqlType) *sqlType = static_cast<int16_t>(cd->cd_sqltype);
    if (colSize) *colSize = static_cast<uint32_t>(cd->cd_precision);
    if (digits) *digits = cd->cd_scale;
    if (nullable) *nullable = static_cast<int16_t>(cd->cd_flags & CDF_NULLABILITY_MASK);
    return SQL_SUCCESS;
}

SQLRETURN ParamOptionsImpl(Stmt* s, SQLULEN rows, SQLULEN* processed)
{
    if (int e = StmtSetParamsetSize(s, rows, processed)) return fail(s, e);
    return SQL_SUCCESS;
}

SQLRETURN RowCountImpl(Stmt* s, SQLLEN* out)
{
    if (!StmtIsPrepared(s)) return fail(s, ER_SEQUENCE);
    // The code goes through StmtAgentFail, as after a failed fetch of output parameters, and that
    // call also supplies the return value.
    if (int e = StmtGetRowCount(s, out)) return StmtAgentFail(s, e);
    return SQL_SUCCESS;
}
