// Writing one descriptor field, and following the write into the bindings
// and options of every statement that uses the descriptor.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_fields.h"
#include "odbc/desc/desc_types.h"
#include "odbc/entry/odbc_api.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_option.h"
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

// The kind a write is made as: an explicit descriptor is an ARD or APD for
// the statement it is applied for.
uint8_t kind_of(const Target& tg)
{
    if (tg.app) return tg.row ? DK_ARD : DK_APD;
    return tg.row ? DK_IRD : DK_IPD;
}

int set_header(Desc* d, const Target& tg, const DescField& f, uint64_t value)
{
    Stmt* s = tg.s;
    if (!(f.write & kind_of(tg))) return refuse(d, ER_BAD_DESC_TYPE);
    DescMemberStore(f, d, value);
    switch (f.id) {
    case SQL_DESC_ARRAY_SIZE:
        if (!s) return SQL_SUCCESS;
        if (tg.row) return StmtSetOption(s, SQL_ROWSET_SIZE, static_cast<uint64_t>(d->de_arraySize));
        if (int e = StmtSetParamsetSize(s, static_cast<uint64_t>(d->de_arraySize),
                                        s->st_IPD ? s->st_IPD->de_rowsProcessedPtr : nullptr))
            return stmt_fail(s, e);
        return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE:
        if (s && tg.row) s->st_options.bindType = d->de_bindType;
        return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR:
        // Null stops the writes.
        if (!s) return SQL_SUCCESS;
        if (tg.row) {
            s->st_rowsFetchedPtr = d->de_rowsProcessedPtr;
            return SQL_SUCCESS;
        }
        if (int e = StmtSetParamsetSize(s, static_cast<uint64_t>(s->st_APD->de_arraySize), d->de_rowsProcessedPtr))
            return stmt_fail(s, e);
        return SQL_SUCCESS;
    case SQL_DESC_COUNT: {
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
    default: return SQL_SUCCESS;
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

// The statement's binding of the item takes the record's new length or
// indicator pointer.
void follow_pointer(const Target& tg, int n, int id, const DescRec* r)
{
    Stmt* s = tg.s;
    if (!s) return;
    int64_t** lenPtr;
    int64_t** indPtr;
    if (tg.row) {
        ColBinding* cb = StmtFindBoundCol(n, s);
        if (!cb) return;
        lenPtr = &cb->cb_lenPtr;
        indPtr = &cb->cb_indPtr;
    } else {
        ParamBinding* p = StmtGetParam(n, s);
        if (!p || !p->pb_number) return;
        lenPtr = &p->pb_lenPtr;
        indPtr = &p->pb_indPtr;
    }
    if (id == SQL_DESC_OCTET_LENGTH_PTR) *lenPtr = r->dr_octetLengthPtr;
    else *indPtr = r->dr_indicatorPtr;
}

// f is null for an identifier that is no field: it is refused once the
// record steps have run, as for a field no kind writes.
int set_record(Desc* d, const Target& tg, int n, const DescField* f, uint64_t value, int64_t length, int charKind)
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

    // Changing what a record describes unbinds the item until DATA_PTR is set again.
    ParamBinding* pb = nullptr;
    if (s && !(f && f->kind == FieldKind::Pointer)) {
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
    if (!f || !f->write) return refuse(d, ER_NOT_SUPPORTED);
    if (!value && (f->flags & DF_ZERO_NOOP)) return SQL_SUCCESS;
    if (!(f->write & kind_of(tg))) return f->flags & DF_QUIET ? SQL_SUCCESS : refuse(d, ER_BAD_DESC_TYPE);
    if (f->id == SQL_DESC_UNNAMED && value != SQL_UNNAMED) return refuse(d, ER_BAD_DESC_TYPE);
    if (f->id == SQL_DESC_NAME) {
        if (int e = copy_name(r, value, length, charKind)) return refuse(d, e);
        return SQL_SUCCESS;
    }
    DescMemberStore(*f, r, value);

    // What follows from the value: the record's other fields, and the
    // statement's binding of the item (an IPD's parameter binding pb).
    switch (f->id) {
    case SQL_DESC_CONCISE_TYPE:
        if (!concise_rule(r, r->dr_conciseType)) return refuse(d, ER_BAD_OPTION);
        if (pb) {
            r->dr_parameterType = SQL_PARAM_INPUT;
            pb->pb_sqlType = r->dr_conciseType;
        }
        return SQL_SUCCESS;
    case SQL_DESC_TYPE:
        if (!type_rule(r, r->dr_type)) return refuse(d, ER_BAD_OPTION);
        if (pb) pb->pb_sqlType = r->dr_conciseType;
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        if (r->dr_type == SQL_DATETIME || r->dr_type == SQL_INTERVAL)
            r->dr_conciseType = TypeFromCode(r->dr_type, r->dr_datetimeIntervalCode);
        return SQL_SUCCESS;
    case SQL_DESC_PARAMETER_TYPE:
        if (pb) pb->pb_ioType = static_cast<int16_t>(value);
        return SQL_SUCCESS;
    case SQL_DESC_LENGTH:
        if (pb && TypeSizeIsLength(pb->pb_sqlType)) pb->pb_colSize = r->dr_length;
        return SQL_SUCCESS;
    case SQL_DESC_PRECISION:
        if (pb) {
            // A number's precision is its size; an ODBC 2 time's, its digits.
            const SqlType* t = SqlTypeOf(pb->pb_sqlType);
            if (t && t->digits == TypeDigits::Scale) pb->pb_colSize = static_cast<uint64_t>(r->dr_precision);
            else if (t && t->digits == TypeDigits::Precision) pb->pb_digits = r->dr_precision;
        }
        return SQL_SUCCESS;
    case SQL_DESC_SCALE:
        if (pb) pb->pb_digits = r->dr_scale;
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH:
        if (pb) pb->pb_sqlType = r->dr_conciseType;
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR:
        follow_pointer(tg, n, f->id, r);
        return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
        if (!s) return SQL_SUCCESS;
        if (tg.row) {
            if (int e = BindColCore(s, static_cast<uint16_t>(n), r->dr_conciseType, r->dr_dataPtr, r->dr_octetLength,
                                    r->dr_octetLengthPtr, r->dr_indicatorPtr))
                return stmt_fail(s, e);
            return SQL_SUCCESS;
        }
        return BindParamFromRecords(s, static_cast<uint16_t>(n), r, DescGetRec(s->st_IPD, n));
    default: return SQL_SUCCESS;
    }
}

int apply(Desc* d, const Target& tg, int n, const DescField* f, uint64_t value, int64_t length, int charKind)
{
    if (f && f->scope == FieldScope::Header) return set_header(d, tg, *f, value);
    return set_record(d, tg, n, f, value, length, charKind);
}

}  // namespace

int DescSetField(Desc* d, int16_t n, int16_t id, uint64_t value, int64_t length, int charKind)
{
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("Descriptor Type: %s", DescKindName(d));
    const DescField* f = DescFieldOf(id);
    if (f && (f->flags & DF_READONLY)) return refuse(d, ER_BAD_DESC_TYPE);
    if (d->de_allocType == 1) return apply(d, {d->de_stmt, DescIsApp(d), DescIsRow(d)}, n, f, value, length, charKind);

    // An explicit descriptor: every statement that uses it follows. They are
    // found under the table's lock and followed after it: following a
    // binding may take the connect lock (a bookmark column asks the cursor
    // library), which a connect holds while it takes the table's lock. The
    // statements are the descriptor's connection's, which this call holds,
    // so none goes away meanwhile.
    std::vector<Target> users;
    HndlTableLock(&g_stmtTable);
    for (uint32_t i = 0; i < g_stmtTable.capacity; ++i) {
        const HandleEntry& e = g_stmtTable.entries[i];
        auto* s = e.tag ? static_cast<Stmt*>(e.object) : nullptr;
        if (!s || s->st_magic != STMT_MAGIC) continue;
        if (s->st_ARD == d) users.push_back({s, true, true});
        if (s->st_APD == d) users.push_back({s, true, false});
    }
    HndlTableUnlock(&g_stmtTable);
    if (users.empty()) return apply(d, {nullptr, true, false}, n, f, value, length, charKind);
    int rc = SQL_SUCCESS;
    for (size_t i = 0; i < users.size() && rc != SQL_ERROR; ++i) rc = apply(d, users[i], n, f, value, length, charKind);
    return rc;
}
