#include "odbc/stmt/stmt_attr.h"

#include <algorithm>
#include <cstring>

#include "agent/agent_attr.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/handles.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/stmt.h"

namespace {

// ---- where the ODBC layer keeps a statement option (attr_rows.inc's keep) ---------------

struct StmtPlace {
    int64_t (*read)(const Stmt*);
    void (*write)(Stmt*, int64_t);
    int64_t (*readDefault)(const Conn*);
    void (*writeDefault)(Conn*, int64_t);
};

#define ATTR_PLACE_Options(f)                                                               \
    {[](const Stmt* s) -> int64_t { return s->st_options.f; },                              \
     [](Stmt* s, int64_t v) { s->st_options.f = v; },                                       \
     [](const Conn* c) -> int64_t { return c->cn_stmtDefaults.f; },                         \
     [](Conn* c, int64_t v) { c->cn_stmtDefaults.f = v; }}
#define ATTR_PLACE_Cursor(f)                                                                \
    {[](const Stmt* s) -> int64_t { return s->st_cursor.f; },                               \
     [](Stmt* s, int64_t v) { s->st_cursor.f = static_cast<int32_t>(v); },                  \
     [](const Conn* c) -> int64_t { return c->cn_cursorDefaults.f; },                       \
     [](Conn* c, int64_t v) { c->cn_cursorDefaults.f = static_cast<int32_t>(v); }}
#define ATTR_PLACE_None {}
#define ATTR_Stmt(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) ATTR_PLACE_##keep,
#define ATTR_Conn(...) {},
constexpr StmtPlace kPlaces[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};
#undef ATTR_PLACE_Options
#undef ATTR_PLACE_Cursor
#undef ATTR_PLACE_None

const StmtPlace& place_of(const AttrFacts& row) { return kPlaces[AttrIndex(row)]; }

// ---- the agent and the results -------------------------------------------------------------

int send(Stmt* s, const AttrFacts& row, int32_t v)
{
    return AgentCall(s->st_agent->ops->DRV_SetProperty, s->st_hStmt, row.id, static_cast<const void*>(&v));
}

int send_text(Stmt* s, const AttrFacts& row, uint64_t value)
{
    const char* text = reinterpret_cast<const char*>(value);
    return AgentCall(s->st_agent->ops->DRV_SetProperty, s->st_hStmt, row.id, static_cast<const void*>(text ? text : ""));
}

int read_agent(Stmt* s, AgentPropId id, int32_t* v)
{
    uint16_t len = 0;
    return AgentCall(s->st_agent->ops->DRV_GetProperty, s->st_hStmt, id, static_cast<void*>(v), uint16_t{4}, &len);
}

// The agent's value of a row; ER_BAD_OPTION when it cannot be read.
int agent_value(Stmt* s, const AttrFacts& row, int64_t* v)
{
    int32_t a = 0;
    if (read_agent(s, AttrIntId(row), &a)) return ER_BAD_OPTION;
    *v = a;
    return 0;
}

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

SQLRETURN changed(Stmt* s)
{
    s->st_error = ER_OPTION_CHANGED;
    return SQL_SUCCESS_WITH_INFO;
}

// The value the agent substituted, or the old one when it cannot be read.
int32_t read_back(Stmt* s, const AttrFacts& row, int32_t old)
{
    int32_t v = 0;
    return read_agent(s, AttrIntId(row), &v) == 0 ? v : old;
}

// ---- plain handling ----------------------------------------------------------------------------

SQLRETURN set_plain(Stmt* s, const AttrFacts& row, uint64_t value)
{
    const StmtPlace& place = place_of(row);
    const bool flag = row.form == AttrForm::Flag;
    const int32_t v = flag ? (value != 0) : static_cast<int32_t>(value);
    if (row.item >= 0) {
        const int rc = row.form == AttrForm::Text ? send_text(s, row, value) : send(s, row, v);
        if (rc == ER_OPTION_CHANGED) {
            if (place.write) place.write(s, read_back(s, row, static_cast<int32_t>(place.read(s))));
            return changed(s);
        }
        if (rc) return fail(s, rc);
    }
    if (place.write) place.write(s, row.form == AttrForm::Len ? static_cast<int64_t>(value) : v);
    return SQL_SUCCESS;
}

int get_plain(Stmt* s, const AttrFacts& row, int64_t* v)
{
    const StmtPlace& place = place_of(row);
    if (!place.read) return agent_value(s, row, v);
    *v = place.read(s);
    if (row.form == AttrForm::Flag) *v = *v != 0;
    return 0;
}

// ---- the rows' own handling (null: plain) --------------------------------------------------

struct StmtOwn {
    SQLRETURN (*set)(Stmt*, const AttrFacts&, uint64_t);
    int (*get)(Stmt*, const AttrFacts&, int64_t*);
};

SQLRETURN refuse_set(Stmt* s, const AttrFacts&, uint64_t) { return fail(s, ER_BAD_OPTION); }

// A negative timeout is none; one the agent cannot keep is none too, with 01S02.
SQLRETURN set_timeout(Stmt* s, const AttrFacts& row, uint64_t value)
{
    const int32_t v = std::max(static_cast<int32_t>(value), 0);
    const int rc = send(s, row, v);
    if (rc == 0) {
        s->st_options.queryTimeout = v;
        return SQL_SUCCESS;
    }
    if (rc == ER_OPTION_CHANGED || rc == ER_NOT_CAPABLE) {
        s->st_options.queryTimeout = 0;
        return changed(s);
    }
    return fail(s, rc);
}

// What the agent set up for the statement itself (the connection's MAXROWS)
// is the agent's to answer.
int get_from_agent(Stmt* s, const AttrFacts& row, int64_t* v) { return agent_value(s, row, v); }

// After a call that changed a value, the agent's is answered.
int get_changed_from_agent(Stmt* s, const AttrFacts& row, int64_t* v)
{
    if (s->st_error == ER_OPTION_CHANGED) return agent_value(s, row, v);
    *v = place_of(row).read(s);
    return 0;
}

SQLRETURN set_max_length(Stmt* s, const AttrFacts& row, uint64_t value)
{
    if (!s->st_conn->cn_maxLenLocked) {
        if (value == 0) return SQL_SUCCESS;
        s->st_options.maxLength = 0;
        return changed(s);
    }
    if (StmtIsPrepared(s)) return fail(s, ER_INVALID_NOW);
    const int64_t v = value != 0 && value < 8192 ? 8192 : static_cast<int64_t>(value);
    const int rc = send(s, row, static_cast<int32_t>(v));
    if (rc == ER_OPTION_CHANGED) {
        s->st_options.maxLength = read_back(s, row, static_cast<int32_t>(s->st_options.maxLength));
        return changed(s);
    }
    if (rc) return fail(s, rc);
    s->st_options.maxLength = v;
    return v != static_cast<int64_t>(value) ? changed(s) : SQL_SUCCESS;
}

SQLRETURN set_bind_type(Stmt* s, const AttrFacts&, uint64_t value)
{
    const auto v = static_cast<int32_t>(value);
    s->st_options.bindType = v;
    if (s->st_ARD) s->st_ARD->de_bindType = v;
    return SQL_SUCCESS;
}

// The agent negotiates; a refusal reads as an option not served.
SQLRETURN set_negotiated(Stmt* s, const AttrFacts& row, uint64_t value)
{
    const StmtPlace& place = place_of(row);
    const auto v = static_cast<int32_t>(value);
    const int rc = send(s, row, v);
    if (rc == 0) {
        place.write(s, v);
        return SQL_SUCCESS;
    }
    if (rc == ER_OPTION_CHANGED) {
        place.write(s, read_back(s, row, static_cast<int32_t>(place.read(s))));
        return changed(s);
    }
    return fail(s, ER_BAD_OPTION);
}

SQLRETURN set_rowset_size(Stmt* s, const AttrFacts& row, uint64_t value)
{
    SCCTX& c = s->st_cursor;
    const int32_t v = value == 0 ? 1 : static_cast<int32_t>(value);
    const uint32_t rows = s->st_rowBlock.ds_nrows;
    if (c.sc_cursorType == 0 && c.sc_rowsetSize == 1 && (s->st_flags & STF_RESULT_OPEN) && s->st_rowIndex > 0 &&
        s->st_rowIndex < rows)
        return changed(s);
    const int rc = send(s, row, v);
    if (rc != 0 && rc != ER_OPTION_CHANGED) return fail(s, rc);
    c.sc_prevRowsetSize = c.sc_rowsetSize;
    c.sc_rowsetSize = rc == 0 ? v : read_back(s, row, v);
    c.sc_flags |= SCF_ROWSET_CHANGED;
    if (s->st_ARD) s->st_ARD->de_arraySize = c.sc_rowsetSize;
    return rc == 0 ? SQL_SUCCESS : changed(s);
}

// Bookmarks are the ODBC layer's and the cursor library's: the agent is not told.
SQLRETURN set_bookmarks(Stmt* s, const AttrFacts&, uint64_t value)
{
    s->st_cursor.sc_useBookmarks = value != 0;
    return SQL_SUCCESS;
}

int get_bookmark(Stmt* s, const AttrFacts&, int64_t* v)
{
    const SCCTX& c = s->st_cursor;
    if (!(s->st_flags & STF_RESULT_OPEN)) return ER_CURSOR_STATE;
    if (!c.sc_useBookmarks) return ER_INVALID_NOW;
    int32_t b = 0;
    if (int e = g_cursorServices.getBookmark(&s->st_cursor, c.sc_rowPos - 1, &b)) return e;
    *v = b;
    return 0;
}

int get_row_number(Stmt* s, const AttrFacts&, int64_t* v)
{
    const SCCTX& c = s->st_cursor;
    if (!(s->st_flags & STF_RESULT_OPEN)) return ER_CURSOR_STATE;
    if (c.sc_cursorType != 0) {
        int32_t n = 0;
        if (int e = g_cursorServices.rowBookmark(&s->st_cursor, c.sc_rowPos - 1, &n)) return e;
        *v = n;
    } else {
        *v = static_cast<int64_t>(s->st_rowNumber);
    }
    return 0;
}

// Another agent's option: one this agent does not take reads as an option
// not served.
SQLRETURN set_foreign(Stmt* s, const AttrFacts& row, uint64_t value)
{
    const int rc =
        row.form == AttrForm::Text ? send_text(s, row, value) : send(s, row, static_cast<int32_t>(value));
    return rc ? fail(s, rc == ER_NOT_CAPABLE ? ER_BAD_OPTION : rc) : SQL_SUCCESS;
}

int get_foreign(Stmt* s, const AttrFacts& row, int64_t* v)
{
    int32_t a = 0;
    const int rc = read_agent(s, AttrIntId(row), &a);
    if (rc) return rc == ER_NOT_SUPPORTED ? ER_BAD_OPTION : rc;
    *v = a;
    return 0;
}

constexpr StmtOwn kStmtOwnPlain{};
constexpr StmtOwn kStmtOwnTimeout{set_timeout, nullptr};
constexpr StmtOwn kStmtOwnMaxRows{nullptr, get_from_agent};
constexpr StmtOwn kStmtOwnMaxLength{set_max_length, get_changed_from_agent};
constexpr StmtOwn kStmtOwnBindType{set_bind_type, nullptr};
constexpr StmtOwn kStmtOwnNegotiated{set_negotiated, get_changed_from_agent};
constexpr StmtOwn kStmtOwnCursorType = kStmtOwnNegotiated;
constexpr StmtOwn kStmtOwnConcurrency = kStmtOwnNegotiated;
constexpr StmtOwn kStmtOwnKeysetSize = kStmtOwnNegotiated;
constexpr StmtOwn kStmtOwnRowsetSize{set_rowset_size, get_changed_from_agent};
constexpr StmtOwn kStmtOwnRefusable{set_negotiated, nullptr};
constexpr StmtOwn kStmtOwnValuesSource = kStmtOwnRefusable;
constexpr StmtOwn kStmtOwnBookmarks{set_bookmarks, nullptr};
constexpr StmtOwn kStmtOwnGetBookmark{refuse_set, get_bookmark};
constexpr StmtOwn kStmtOwnRowNumber{refuse_set, get_row_number};
constexpr StmtOwn kStmtOwnReadOnly{refuse_set, nullptr};
constexpr StmtOwn kStmtOwnSerial = kStmtOwnReadOnly;
constexpr StmtOwn kStmtOwnKeyColumns = kStmtOwnPlain;
constexpr StmtOwn kStmtOwnForeign{set_foreign, get_foreign};

#define ATTR_Stmt(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) &kStmtOwn##own,
#define ATTR_Conn(...) nullptr,
constexpr const StmtOwn* kOwn[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};

const AttrFacts* stmt_row(int option) { return AttrByOdbc(AttrHandle::Stmt, option); }

// An option's value; 0 or an ErrCode.
int option_value(Stmt* s, const AttrFacts& row, int64_t* v)
{
    const StmtOwn& own = *kOwn[AttrIndex(row)];
    return own.get ? own.get(s, row, v) : get_plain(s, row, v);
}

// Writes an answer of the width the option calls give it.
void put(void* out, int64_t v, const AttrFacts& row)
{
    if (row.form == AttrForm::Len) {
        memcpy(out, &v, 8);
    } else {
        const auto x = static_cast<int32_t>(v);
        memcpy(out, &x, 4);
    }
}

SQLRETURN set_app_desc(Stmt* s, bool rows, uint64_t value)
{
    if (!value) return SQL_SUCCESS;
    Desc* d;
    {
        PlatLockGuard guard(g_handleLock);
        d = static_cast<Desc*>(HndlLookup(&g_descTable, static_cast<HandleId>(value)));
        if (d && d->de_magic != DESC_MAGIC) d = nullptr;
    }
    if (!d) return fail(s, ER_BAD_ATTR_VALUE);
    Desc* own = rows ? s->st_implARD : s->st_implAPD;
    int err = 0;
    if (d->de_allocType == 1 && d != own) err = ER_AUTO_DESC;
    else if (d->de_allocType == 2 && d->de_conn != s->st_conn) err = ER_BAD_ATTR_VALUE;
    if (!err) {
        if (rows) {
            s->st_ARD = d;
            err = StmtApplyARD(s, d);
        } else {
            s->st_APD = d;
            err = StmtApplyAPD(s, d);
        }
    }
    if (!err) return SQL_SUCCESS;
    // The statement carries the diagnostic: the application called on it.
    d->de_error = err;
    return fail(s, err);
}

}  // namespace

void StmtApplyConnDefaults(Stmt* s)
{
    for (const AttrFacts& row : kAttrRows) {
        if (!row.inherit) continue;
        const int64_t v = place_of(row).readDefault(s->st_conn);
        if (v != row.def) StmtSetOption(s, row.odbc, static_cast<uint64_t>(v));
    }
    s->st_error = 0;
}

bool StmtOptionInherited(int option)
{
    const AttrFacts* row = stmt_row(option);
    return row && row->inherit;
}

void StmtSetDefault(Conn* conn, int option, uint64_t value)
{
    const AttrFacts* row = stmt_row(option);
    if (!row || !row->inherit) return;
    place_of(*row).writeDefault(conn, row->form == AttrForm::Len ? static_cast<int64_t>(value)
                                                                 : static_cast<int32_t>(value));
}

SQLRETURN StmtSetOption(Stmt* s, int option, uint64_t value)
{
    const AttrFacts* row = stmt_row(option);
    if (!row) return fail(s, ER_BAD_OPTION);
    const StmtOwn& own = *kOwn[AttrIndex(*row)];
    return own.set ? own.set(s, *row, value) : set_plain(s, *row, value);
}

SQLRETURN StmtGetOption(Stmt* s, int option, void* value)
{
    if (!value) return SQL_SUCCESS;
    const AttrFacts* row = stmt_row(option);
    if (!row) return fail(s, ER_BAD_OPTION);
    int64_t v = 0;
    if (int e = option_value(s, *row, &v)) return fail(s, e);
    put(value, v, *row);
    return SQL_SUCCESS;
}

SQLRETURN StmtSetAttr(Stmt* s, int32_t attr, uint64_t value, int32_t length, int charKind)
{
    switch (attr) {
    case SQL_ATTR_ROW_BIND_TYPE: return DescSetField(s->st_ARD, 0, SQL_DESC_BIND_TYPE, value, length, charKind);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return DescSetField(s->st_ARD, 0, SQL_DESC_BIND_OFFSET_PTR, value, length, charKind);
    case SQL_ATTR_ROW_OPERATION_PTR: return DescSetField(s->st_ARD, 0, SQL_DESC_ARRAY_STATUS_PTR, value, length, charKind);
    case SQL_ATTR_ROW_ARRAY_SIZE: return DescSetField(s->st_ARD, 0, SQL_DESC_ARRAY_SIZE, value, length, charKind);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return DescSetField(s->st_APD, 0, SQL_DESC_BIND_OFFSET_PTR, value, length, charKind);
    case SQL_ATTR_PARAM_BIND_TYPE: return DescSetField(s->st_APD, 0, SQL_DESC_BIND_TYPE, value, length, charKind);
    case SQL_ATTR_PARAM_OPERATION_PTR: return DescSetField(s->st_APD, 0, SQL_DESC_ARRAY_STATUS_PTR, value, length, charKind);
    case SQL_ATTR_PARAMSET_SIZE: return DescSetField(s->st_APD, 0, SQL_DESC_ARRAY_SIZE, value, length, charKind);
    case SQL_ATTR_ENABLE_AUTO_IPD: return value ? changed(s) : SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: s->st_bookmarkPtr = reinterpret_cast<void*>(value); return SQL_SUCCESS;
    // Null stops the writes of the three counters and status arrays.
    case SQL_ATTR_PARAM_STATUS_PTR: s->st_IPD->de_arrayStatusPtr = reinterpret_cast<uint16_t*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
        s->st_IPD->de_rowsProcessedPtr = reinterpret_cast<uint64_t*>(value);
        if (int e = StmtSetParamsetSize(s, static_cast<uint64_t>(s->st_APD->de_arraySize), s->st_IPD->de_rowsProcessedPtr))
            return fail(s, e);
        return SQL_SUCCESS;
    }
    case SQL_ATTR_ROW_STATUS_PTR: s->st_IRD->de_arrayStatusPtr = reinterpret_cast<uint16_t*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        s->st_rowsFetchedPtr = reinterpret_cast<uint64_t*>(value);
        s->st_IRD->de_rowsProcessedPtr = s->st_rowsFetchedPtr;
        return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC: return set_app_desc(s, true, value);
    case SQL_ATTR_APP_PARAM_DESC: return set_app_desc(s, false, value);
    case SQL_ATTR_METADATA_ID:
        if (value != SQL_TRUE && value != SQL_FALSE) return fail(s, ER_BAD_ARGUMENT);
        s->st_metadataId = static_cast<int32_t>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY: {
        if (value == SQL_UNSPECIFIED) return SQL_SUCCESS;
        if (value == SQL_INSENSITIVE) {
            SQLRETURN rc = StmtSetOption(s, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
            if (rc != SQL_SUCCESS) return rc;
            rc = StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
            return rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : rc;
        }
        if (value == SQL_SENSITIVE) {
            if (s->st_cursor.sc_concurrency != SQL_CONCUR_READ_ONLY) return SQL_SUCCESS;
            const SQLRETURN rc = StmtSetOption(s, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
            if (rc == SQL_SUCCESS_WITH_INFO && s->st_cursor.sc_concurrency != SQL_CONCUR_READ_ONLY) {
                s->st_error = 0;
                return SQL_SUCCESS;
            }
            return rc;
        }
        return fail(s, ER_BAD_ATTR_VALUE);
    }
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (value == SQL_NONSCROLLABLE) return StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
        if (value == SQL_SCROLLABLE && s->st_cursor.sc_cursorType == SQL_CURSOR_FORWARD_ONLY) {
            const SQLRETURN rc = StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
            if (rc == SQL_SUCCESS_WITH_INFO && s->st_cursor.sc_cursorType != SQL_CURSOR_FORWARD_ONLY) {
                s->st_error = 0;
                return SQL_SUCCESS;
            }
            return rc;
        }
        return SQL_SUCCESS;
    default:
        if (const AttrFacts* row = stmt_row(attr); row && AttrServed(*row, true)) return StmtSetOption(s, attr, value);
        return fail(s, ER_BAD_OPTION);
    }
}

SQLRETURN SetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLULEN value)
{
    if (const AttrFacts* row = stmt_row(option); row && !AttrServed(*row, false)) return fail(s, ER_BAD_OPTION);
    return StmtSetOption(s, option, value);
}

SQLRETURN GetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLPOINTER value)
{
    if (const AttrFacts* row = stmt_row(option); row && !AttrServed(*row, false)) return fail(s, ER_BAD_OPTION);
    return StmtGetOption(s, option, value);
}

SQLRETURN SetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER valuePtr, SQLINTEGER length, CharKind charKind)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(valuePtr));
    return StmtSetAttr(s, attr, value, length, charKind);
}

// The buffer length goes unread: every answer has a fixed size.
SQLRETURN GetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* lenPtr)
{
    if (!value) return SQL_SUCCESS;
    auto ptr = [&](const void* p) {
        memcpy(value, &p, sizeof p);
        if (lenPtr) *lenPtr = static_cast<int32_t>(sizeof p);
        return SQL_SUCCESS;
    };
    auto ulen = [&](int64_t v) {
        memcpy(value, &v, 8);
        if (lenPtr) *lenPtr = 8;
        return SQL_SUCCESS;
    };
    switch (attr) {
    case SQL_ATTR_ENABLE_AUTO_IPD: {
        const uint32_t off = 0;
        memcpy(value, &off, sizeof off);
        if (lenPtr) *lenPtr = 4;
        return SQL_SUCCESS;
    }
    case SQL_ATTR_FETCH_BOOKMARK_PTR: return ptr(s->st_bookmarkPtr);
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return ptr(s->st_paramsProcessed);
    case SQL_ATTR_PARAMSET_SIZE: return ulen(static_cast<int64_t>(s->st_paramsetSize));
    case SQL_ATTR_ROWS_FETCHED_PTR: return ptr(s->st_rowsFetchedPtr);
    case SQL_ATTR_ROW_ARRAY_SIZE: return ulen(s->st_cursor.sc_rowsetSize);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return ptr(s->st_APD->de_bindOffsetPtr);
    case SQL_ATTR_PARAM_BIND_TYPE: return ulen(static_cast<uint32_t>(s->st_APD->de_bindType));
    case SQL_ATTR_PARAM_OPERATION_PTR: return ptr(s->st_APD->de_arrayStatusPtr);
    case SQL_ATTR_PARAM_STATUS_PTR: return ptr(s->st_IPD->de_arrayStatusPtr);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return ptr(s->st_ARD->de_bindOffsetPtr);
    case SQL_ATTR_ROW_OPERATION_PTR: return ptr(s->st_ARD->de_arrayStatusPtr);
    case SQL_ATTR_ROW_STATUS_PTR: return ptr(s->st_IRD->de_arrayStatusPtr);
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC: {
        const Desc* d = attr == SQL_ATTR_APP_ROW_DESC ? s->st_ARD
                      : attr == SQL_ATTR_APP_PARAM_DESC ? s->st_APD
                      : attr == SQL_ATTR_IMP_ROW_DESC ? s->st_IRD
                                                       : s->st_IPD;
        const void* handle = reinterpret_cast<const void*>(static_cast<uintptr_t>(d->de_handle));
        memcpy(value, &handle, sizeof handle);
        if (lenPtr) *lenPtr = SQL_IS_POINTER;
        return SQL_SUCCESS;
    }
    case SQL_ATTR_METADATA_ID: return ulen(s->st_metadataId);
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return ulen(s->st_cursor.sc_concurrency == SQL_CONCUR_READ_ONLY ? SQL_INSENSITIVE : SQL_SENSITIVE);
    case SQL_ATTR_CURSOR_SCROLLABLE: {
        const int t = s->st_cursor.sc_cursorType;
        return ulen(t >= 1 && t <= 3 ? SQL_SCROLLABLE : SQL_NONSCROLLABLE);
    }
    default: {
        const AttrFacts* row = stmt_row(attr);
        if (!row || !AttrServed(*row, true)) return fail(s, ER_BAD_OPTION);
        int64_t v = 0;
        if (int e = option_value(s, *row, &v)) return fail(s, e);
        // ODBC 3 gives every option attribute the width of SQLULEN.
        return ulen(v);
    }
    }
}
