// Writing one descriptor field, and following the write into the bindings
// and options of every statement that uses the descriptor.
#include <cstdlib>
#include <cstring>

#include "odbc/desc/desc.h"
#include "odbc/desc/desc_types.h"
#include "odbc/errcodes.h"
#include "odbc/handles.h"
#include "odbc/odbc_api.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "odbc/trace.h"
#include "util/utf8.h"

namespace {

struct Target {
    Stmt* s;        // the statement whose copies follow, or null
    bool app;
    bool row;
};

int refuse(Desc* d, int code)
{
    d->de_error = code;
    return SQL_ERROR;
}

int stmt_fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

bool never_writable(int id)
{
    switch (id) {
    case 6: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
    case 22: case 23: case 27: case 28: case 29: case 1008: case 1099:
        return true;
    default:
        return false;
    }
}

// What a record takes with its type: a character type's length 1, a
// number's scale 0, the type's default precision, an interval's leading
// precision 2.
void take_defaults(DescRec* r, const SqlType& t)
{
    if (t.flags & ST_CHAR) r->dr_length = 1;
    if (t.digits == TypeDigits::Scale) r->dr_scale = 0;
    if (t.recPrecision >= 0) r->dr_precision = t.recPrecision;
    if (t.verbose == SQL_INTERVAL) r->dr_datetimeIntervalPrecision = 2;
}

// Consistency of the other fields after CONCISE_TYPE (t) was written.
bool concise_rule(DescRec* r, int t)
{
    const SqlType* row = SqlTypeOf(t);
    if (!row || !(row->flags & ST_CONCISE)) return false;
    r->dr_type = row->verbose;
    if (!(row->flags & ST_KEEPCODE)) r->dr_datetimeIntervalCode = row->code;
    take_defaults(r, *row);
    return true;
}

// Consistency after TYPE (t) was written: a datetime or interval takes its
// concise type from the record's subcode, when that names one.
bool type_rule(DescRec* r, int t)
{
    const SqlType* row = SqlTypeOf(t);
    if (!row || !(row->flags & ST_VERBOSE)) return false;
    if (t == SQL_DATETIME || t == SQL_INTERVAL) {
        row = SqlTypeOf(TypeFromCode(t, r->dr_datetimeIntervalCode));
        if (!row || row->verbose != t) return true;
    }
    r->dr_conciseType = row->type;
    take_defaults(r, *row);
    return true;
}

int set_header(Desc* d, const Target& tg, int id, uint64_t value)
{
    Stmt* s = tg.s;
    switch (id) {
    case SQL_DESC_ARRAY_SIZE:
        if (!tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        if (value) d->de_arraySize = static_cast<int64_t>(value);
        if (!s) return SQL_SUCCESS;
        if (tg.row) return StmtSetOption(s, SQL_ROWSET_SIZE, static_cast<uint64_t>(d->de_arraySize));
        if (int e = StmtSetParamsetSize(s, static_cast<uint64_t>(d->de_arraySize),
                                        s->st_IPD ? s->st_IPD->de_rowsProcessedPtr : nullptr))
            return stmt_fail(s, e);
        return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR:
        d->de_arrayStatusPtr = reinterpret_cast<uint16_t*>(value);
        return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR:
        if (!tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        d->de_bindOffsetPtr = reinterpret_cast<int64_t*>(value);
        return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
        if (!tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        d->de_bindType = static_cast<int32_t>(value);
        if (s && tg.row) s->st_options.bindType = d->de_bindType;
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        if (tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        // Null stops the writes.
        d->de_rowsProcessedPtr = reinterpret_cast<uint64_t*>(value);
        if (!s) return SQL_SUCCESS;
        if (tg.row) {
            s->st_rowsFetchedPtr = d->de_rowsProcessedPtr;
            return SQL_SUCCESS;
        }
        if (int e = StmtSetParamsetSize(s, static_cast<uint64_t>(s->st_APD->de_arraySize), d->de_rowsProcessedPtr))
            return stmt_fail(s, e);
        return SQL_SUCCESS;
    default: {   // SQL_DESC_COUNT
        if (tg.row && !tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        const auto m = static_cast<int16_t>(value);
        if (m < 0) return refuse(d, ER_BAD_DESC_INDEX);
        if (m < d->de_count) {
            // The records beyond the count go, and with them the bindings
            // they made: a count of 0 unbinds everything, as SQL_UNBIND and
            // SQL_RESET_PARAMS do.
            DescTruncate(d, m);
            d->de_count = m;
        } else if (m > d->de_count) {
            if (DescGrow(d, m)) return refuse(d, ER_NO_MEMORY);
            if (s && tg.app && !tg.row && s->st_IPD && s->st_IPD->de_count < m && DescGrow(s->st_IPD, m))
                return refuse(d, ER_NO_MEMORY);
        }
        if (s && tg.app) {
            if (tg.row) StmtUnbindColumnsAbove(s, m);
            else StmtUnbindParamsAbove(s, m);
        }
        return SQL_SUCCESS;
    }
    }
}

int copy_name(DescRec* r, uint64_t value, int64_t length, int charKind)
{
    if (!value) return 0;
    char* copy = nullptr;
    if (charKind == 'W') {
        const auto* w = reinterpret_cast<const char16_t*>(value);
        copy = length == SQL_NTS ? utf8_dup_wcs(w) : utf8_dup_wcsn(w, length / 2);
    } else {
        const auto* a = reinterpret_cast<const char*>(value);
        const size_t n = length == SQL_NTS ? strlen(a) : static_cast<size_t>(length);
        copy = static_cast<char*>(malloc(n + 1));
        if (copy) {
            memcpy(copy, a, n);
            copy[n] = '\0';
        }
    }
    if (!copy) return ER_NO_MEMORY;
    free(r->dr_name);
    r->dr_name = copy;
    if (copy[0]) r->dr_unnamed = 0;
    return 0;
}

int set_record(Desc* d, const Target& tg, int n, int id, uint64_t value, int64_t length, int charKind)
{
    Stmt* s = tg.s;
    if (tg.row && !tg.app) return refuse(d, ER_IRD_READONLY);
    if (n < 0 || (n == 0 && !tg.row)) return refuse(d, ER_BAD_DESC_INDEX);
    if (n > d->de_count) {
        if (DescGrow(d, static_cast<int16_t>(n))) return refuse(d, ER_NO_MEMORY);
        if (s && tg.app && !tg.row && s->st_IPD && s->st_IPD->de_count < n && DescGrow(s->st_IPD, static_cast<int16_t>(n)))
            return refuse(d, ER_NO_MEMORY);
    }
    DescRec* r = DescGetRec(d, n);
    if (!r) return refuse(d, ER_NO_MEMORY);

    const bool pointerField = id == SQL_DESC_OCTET_LENGTH_PTR || id == SQL_DESC_INDICATOR_PTR || id == SQL_DESC_DATA_PTR;
    // Changing what a record describes unbinds the item until DATA_PTR is set again.
    ParamBinding* pb = nullptr;
    if (s && !pointerField) {
        if (tg.row) {
            StmtUnbindColumn(s, static_cast<uint16_t>(n));
        } else if ((pb = StmtGetParam(n, s)) && pb->pb_number == 0) {
            pb = nullptr;
        }
        if (pb && tg.app) {
            pb->pb_number = 0;   // an empty slot: executing without binding it again is refused
            pb = nullptr;
        }
    }
    const bool ipd = s && !tg.app && !tg.row;
    switch (id) {
    case SQL_DESC_CONCISE_TYPE:
        if (value) r->dr_conciseType = static_cast<int16_t>(value);
        if (!concise_rule(r, r->dr_conciseType)) return refuse(d, ER_BAD_OPTION);
        if (ipd && pb) {
            r->dr_parameterType = SQL_PARAM_INPUT;
            pb->pb_sqlType = r->dr_conciseType;
        }
        return SQL_SUCCESS;
    case SQL_DESC_TYPE:
        if (!value) return SQL_SUCCESS;
        r->dr_type = static_cast<int16_t>(value);
        if (!type_rule(r, r->dr_type)) return refuse(d, ER_BAD_OPTION);
        if (ipd && pb) pb->pb_sqlType = r->dr_conciseType;
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        if (value) r->dr_datetimeIntervalCode = static_cast<int16_t>(value);
        if (r->dr_type == SQL_DATETIME || r->dr_type == SQL_INTERVAL)
            r->dr_conciseType = TypeFromCode(r->dr_type, r->dr_datetimeIntervalCode);
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
        if (value) r->dr_datetimeIntervalPrecision = static_cast<int32_t>(value);
        return SQL_SUCCESS;
    case SQL_DESC_NUM_PREC_RADIX:
        if (value) r->dr_numPrecRadix = static_cast<int32_t>(value);
        return SQL_SUCCESS;
    case SQL_DESC_PARAMETER_TYPE:
        if (tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        if (value) r->dr_parameterType = static_cast<int16_t>(value);
        if (ipd && pb) pb->pb_ioType = static_cast<int16_t>(value);
        return SQL_SUCCESS;
    case SQL_DESC_LENGTH:
        if (value) r->dr_length = static_cast<uint32_t>(value);
        if (ipd && pb && TypeSizeIsLength(pb->pb_sqlType)) pb->pb_colSize = r->dr_length;
        return SQL_SUCCESS;
    case SQL_DESC_PRECISION:
        if (value) r->dr_precision = static_cast<int16_t>(value);
        if (ipd && pb) {
            // A number's precision is its size; an ODBC 2 time's, its digits.
            const SqlType* t = SqlTypeOf(pb->pb_sqlType);
            if (t && t->digits == TypeDigits::Scale) pb->pb_colSize = static_cast<uint64_t>(r->dr_precision);
            else if (t && t->digits == TypeDigits::Precision) pb->pb_digits = r->dr_precision;
        }
        return SQL_SUCCESS;
    case SQL_DESC_SCALE:
        if (value) r->dr_scale = static_cast<int16_t>(value);
        if (ipd && pb) pb->pb_digits = r->dr_scale;
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
        if (value) r->dr_octetLength = static_cast<int32_t>(value);
        if (ipd && pb) pb->pb_sqlType = r->dr_conciseType;
        return SQL_SUCCESS;
    case SQL_DESC_NAME:
        if (tg.app || tg.row) return refuse(d, ER_BAD_DESC_TYPE);
        if (int e = copy_name(r, value, length, charKind)) return refuse(d, e);
        return SQL_SUCCESS;
    case SQL_DESC_UNNAMED:
        if (!value) return SQL_SUCCESS;
        if (tg.app || value != SQL_UNNAMED) return refuse(d, ER_BAD_DESC_TYPE);
        r->dr_unnamed = SQL_UNNAMED;
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR:
        if (!tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        r->dr_octetLengthPtr = reinterpret_cast<int64_t*>(value);
        if (s) {
            if (tg.row) {
                if (ColBinding* cb = StmtFindBoundCol(n, s)) cb->cb_lenPtr = r->dr_octetLengthPtr;
            } else if (ParamBinding* p = StmtGetParam(n, s); p && p->pb_number) {
                p->pb_lenPtr = r->dr_octetLengthPtr;
            }
        }
        return SQL_SUCCESS;
    case SQL_DESC_INDICATOR_PTR:
        if (!tg.app) return refuse(d, ER_BAD_DESC_TYPE);
        if (value) r->dr_indicatorPtr = reinterpret_cast<int64_t*>(value);
        if (s) {
            if (tg.row) {
                if (ColBinding* cb = StmtFindBoundCol(n, s)) cb->cb_indPtr = r->dr_indicatorPtr;
            } else if (ParamBinding* p = StmtGetParam(n, s); p && p->pb_number) {
                p->pb_indPtr = r->dr_indicatorPtr;
            }
        }
        return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
        if (!tg.app || !value) return SQL_SUCCESS;
        r->dr_dataPtr = reinterpret_cast<void*>(value);
        if (!s) return SQL_SUCCESS;
        if (tg.row) {
            if (int e = BindColCore(s, static_cast<uint16_t>(n), r->dr_conciseType, r->dr_dataPtr, r->dr_octetLength,
                                    r->dr_octetLengthPtr, r->dr_indicatorPtr))
                return stmt_fail(s, e);
            return SQL_SUCCESS;
        }
        return BindParamFromRecords(s, static_cast<uint16_t>(n), r, DescGetRec(s->st_IPD, n));
    default:
        return refuse(d, ER_NOT_SUPPORTED);
    }
}

bool is_header(int id)
{
    return id == SQL_DESC_ARRAY_SIZE || id == SQL_DESC_ARRAY_STATUS_PTR || id == SQL_DESC_BIND_OFFSET_PTR ||
           id == SQL_DESC_BIND_TYPE || id == SQL_DESC_ROWS_PROCESSED_PTR || id == SQL_DESC_COUNT;
}

int apply(Desc* d, const Target& tg, int n, int id, uint64_t value, int64_t length, int charKind)
{
    return is_header(id) ? set_header(d, tg, id, value) : set_record(d, tg, n, id, value, length, charKind);
}

}  // namespace

int DescSetField(Desc* d, int16_t n, int16_t id, uint64_t value, int64_t length, int charKind)
{
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("Descriptor Type: %s", DescKindName(d));
    if (never_writable(id)) return refuse(d, ER_BAD_DESC_TYPE);
    if (d->de_allocType == 1) return apply(d, {d->de_stmt, DescIsApp(d), DescIsRow(d)}, n, id, value, length, charKind);

    // An explicit descriptor: every statement that uses it follows.
    bool used = false;
    int rc = SQL_SUCCESS;
    HndlTableLock(&g_stmtTable);
    for (uint32_t i = 0; i < g_stmtTable.capacity && rc != SQL_ERROR; ++i) {
        const HandleEntry& e = g_stmtTable.entries[i];
        auto* s = e.tag ? static_cast<Stmt*>(e.object) : nullptr;
        if (!s || s->st_magic != STMT_MAGIC) continue;
        if (s->st_ARD == d) {
            used = true;
            rc = apply(d, {s, true, true}, n, id, value, length, charKind);
        }
        if (rc != SQL_ERROR && s->st_APD == d) {
            used = true;
            rc = apply(d, {s, true, false}, n, id, value, length, charKind);
        }
    }
    HndlTableUnlock(&g_stmtTable);
    if (!used) rc = apply(d, {nullptr, true, false}, n, id, value, length, charKind);
    return rc;
}
