// The statement options: the statement rows of agent/attr_rows.inc as the
// ODBC layer handles them (stmt_option.h).
#include "odbc/stmt/stmt_option.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "agent/agent_attr.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/dispatch.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/stmt.h"

namespace {

// ---- where the ODBC layer keeps a statement option (attr_rows.inc's keep) ---------------

struct StmtPlace {
    // All four pointers are null for a row whose keep is None and for a connection row, so a
    // caller tests them first unless its rows are sure to have a place.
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
// Cursor fields are narrowed to 32 bits on the way in, while reads widen them again, so a negative
// value comes back negative.
#define ATTR_PLACE_Cursor(f)                                                                \
    {[](const Stmt* s) -> int64_t { return s->st_cursor.f; },                               \
     [](Stmt* s, int64_t v) { s->st_cursor.f = static_cast<int32_t>(v); },                  \
     [](const Conn* c) -> int64_t { return c->cn_cursorDefaults.f; },                       \
     [](Conn* c, int64_t v) { c->cn_cursorDefaults.f = static_cast<int32_t>(v); }}
#define ATTR_PLACE_None {}
#define ATTR_Stmt(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) ATTR_PLACE_##keep,
#define ATTR_Conn(...) {},
// Connection rows fill an empty slot so that AttrIndex finds the right entry. Both this table and
// kOwn depend on the include listing the rows in index order.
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
    // For a text row the 64-bit option value carries a pointer to the characters; a null pointer
    // is sent as an empty string.
    const char* text = reinterpret_cast<const char*>(value);
    return AgentCall(s->st_agent->ops->DRV_SetProperty, s->st_hStmt, row.id, static_cast<const void*>(text ? text : ""));
}

int read_agent(Stmt* s, AgentPropId id, int32_t* v)
{
    uint16_t len = 0;
    // The buffer is four bytes, so only properties read as 32-bit integers may come through here.
    // The returned length is not looked at.
    return AgentCall(s->st_agent->ops->DRV_GetProperty, s->st_hStmt, id, static_cast<void*>(v), uint16_t{4}, &len);
}

// The agent's value of a row; ER_BAD_OPTION when it cannot be read.
int agent_value(Stmt* s, const AttrFacts& row, int64_t* v)
{
    int32_t a = 0;
    // Whatever code the agent gave is replaced here, and *v stays untouched; get_foreign is the
    // getter that passes other codes on.
    if (read_agent(s, AttrIntId(row), &a)) return ER_BAD_OPTION;
    *v = a;
    return 0;
}

SQLRETURN fail(Stmt* s, int code) { return HandleFail(s, HK_STMT, code); }

// A value the agent refused: its messages (the JDBC driver's words and
// SQLSTATE, where it was the JDBC driver) go with the code.
SQLRETURN agent_fail(Stmt* s, int code) { return StmtAgentFail(s, code); }

SQLRETURN changed(Stmt* s)
{
    // The code stays in st_error after the call, and get_changed_from_agent looks for it there to
    // decide who answers a later read.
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
    // A count past 31 bits goes as -1, more than the agent counts: it says
    // what it substitutes (01S02), where the low bits would be another count.
    const bool past = row.form == AttrForm::Len && value > static_cast<uint64_t>(INT32_MAX);
    // A flag becomes 0 or 1. For a Len row 2147483647 goes as it is, while 3000000000 goes as -1.
    const int32_t v = flag ? (value != 0) : past ? -1 : static_cast<int32_t>(value);
    // A row with a negative item has no agent property to set, so only the statement's copy
    // changes.
    if (row.item >= 0) {
        const int rc = row.form == AttrForm::Text ? send_text(s, row, value) : send(s, row, v);
        if (rc == ER_OPTION_CHANGED) {
            // The copy takes what the agent really uses, so later reads from it agree with the
            // agent. On any other refusal the copy keeps its old value.
            if (place.write) place.write(s, read_back(s, row, static_cast<int32_t>(place.read(s))));
            return changed(s);
        }
        if (rc) return agent_fail(s, rc);
    }
    // A Len row keeps all 64 bits of the asked value here, even where the agent was sent -1 and
    // accepted it.
    if (place.write) place.write(s, row.form == AttrForm::Len ? static_cast<int64_t>(value) : v);
    return SQL_SUCCESS;
}

int get_plain(Stmt* s, const AttrFacts& row, int64_t* v)
{
    const StmtPlace& place = place_of(row);
    // With no copy in the statement, the agent is the only source of the value.
    if (!place.read) return agent_value(s, row, v);
    *v = place.read(s);
    if (row.form == AttrForm::Flag) *v = *v != 0;
    return 0;
}

// ---- the rows' own handling (null: plain) --------------------------------------------------

struct StmtOwn {
    // A setter returns an ODBC return code and leaves its error in st_error; a getter returns 0 or
    // an error code that its caller must record.
    SQLRETURN (*set)(Stmt*, const AttrFacts&, uint64_t);
    int (*get)(Stmt*, const AttrFacts&, int64_t*);
};

SQLRETURN refuse_set(Stmt* s, const AttrFacts&, uint64_t) { return fail(s, ER_BAD_OPTION); }

// A negative timeout is none; one the agent cannot keep is none too, with 01S02.
SQLRETURN set_timeout(Stmt* s, const AttrFacts& row, uint64_t value)
{
    // The cast comes first, so 4294967295 turns into -1 and then into 0.
    const int32_t v = std::max(static_cast<int32_t>(value), 0);
    const int rc = send(s, row, v);
    if (rc == 0) {
        s->st_options.queryTimeout = v;
        return SQL_SUCCESS;
    }
    // Unlike plain handling, ER_NOT_CAPABLE is not a failure here: the application goes on without
    // a timeout and is told so by the warning.
    if (rc == ER_OPTION_CHANGED || rc == ER_NOT_CAPABLE) {
        s->st_options.queryTimeout = 0;
        return changed(s);
    }
    return agent_fail(s, rc);
}

// What the agent set up for the statement itself (the connection's MAXROWS)
// is the agent's to answer.
int get_from_agent(Stmt* s, const AttrFacts& row, int64_t* v) { return agent_value(s, row, v); }

// After a call that changed a value, the agent's is answered.
int get_changed_from_agent(Stmt* s, const AttrFacts& row, int64_t* v)
{
    // This relies on st_error still holding the code of the call before; once another code
    // replaces it, the statement's copy answers.
    if (s->st_error == ER_OPTION_CHANGED) return agent_value(s, row, v);
    *v = place_of(row).read(s);
    return 0;
}

SQLRETURN set_max_length(Stmt* s, const AttrFacts& row, uint64_t value)
{
    // While the connection's flag is off the agent is never asked: 0 is accepted as it stands, and
    // any other value is turned into 0 with a warning.
    if (!s->st_conn->cn_maxLenLocked) {
        if (value == 0) return SQL_SUCCESS;
        s->st_options.maxLength = 0;
        return changed(s);
    }
    if (StmtIsPrepared(s)) return fail(s, ER_INVALID_NOW);
    // Nonzero lengths below 8192 are raised to it: 100 is sent as 8192 and reported as changed,
    // while 0 stays 0.
    const int64_t v = value != 0 && value < 8192 ? 8192 : static_cast<int64_t>(value);
    const int rc = send(s, row, static_cast<int32_t>(v));
    if (rc == ER_OPTION_CHANGED) {
        s->st_options.maxLength = read_back(s, row, static_cast<int32_t>(s->st_options.maxLength));
        return changed(s);
    }
    if (rc) return agent_fail(s, rc);
    s->st_options.maxLength = v;
    // The agent took the value, but the application must still hear that it was raised above what
    // it asked for.
    return v != static_cast<int64_t>(value) ? changed(s) : SQL_SUCCESS;
}

SQLRETURN set_bind_type(Stmt* s, const AttrFacts&, uint64_t value)
{
    const auto v = static_cast<int32_t>(value);
    s->st_options.bindType = v;
    // The row descriptor holds the same setting, so both are written together to keep them equal.
    // The statement may have no descriptor here.
    if (s->st_ARD) s->st_ARD->de_bindType = v;
    return SQL_SUCCESS;
}

// The agent negotiates; a refusal reads as an option not served.
SQLRETURN set_negotiated(Stmt* s, const AttrFacts& row, uint64_t value)
{
    // The place is used without a null test, so a row may name this handling only if it keeps a
    // copy in the statement.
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
    // The agent's own code and messages are not passed on; every other refusal ends as
    // ER_BAD_OPTION, and the copy is left alone.
    return fail(s, ER_BAD_OPTION);
}

SQLRETURN set_rowset_size(Stmt* s, const AttrFacts& row, uint64_t value)
{
    SCCTX& c = s->st_cursor;
    const int32_t v = value == 0 ? 1 : static_cast<int32_t>(value);
    const uint32_t rows = s->st_rowBlock.ds_nrows;
    // Part way through a fetched block the size must stay as it is. With 100 rows in the block,
    // index 40 is answered with a warning and no change, while index 0 or 100 lets the new size
    // through.
    if (c.sc_cursorType == 0 && c.sc_rowsetSize == 1 && (s->st_flags & STF_RESULT_OPEN) && s->st_rowIndex > 0 &&
        s->st_rowIndex < rows)
        return changed(s);
    const int rc = send(s, row, v);
    if (rc != 0 && rc != ER_OPTION_CHANGED) return agent_fail(s, rc);
    // The old size must be saved before the next line overwrites it. If the agent's substitute
    // cannot be read, the asked size is kept, not the old one.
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
    // The order of the checks decides the error: without an open result it is ER_CURSOR_STATE,
    // even when bookmarks are off too.
    if (!(s->st_flags & STF_RESULT_OPEN)) return ER_CURSOR_STATE;
    if (!c.sc_useBookmarks) return ER_INVALID_NOW;
    int32_t b = 0;
    // sc_rowPos counts from 1 and the service from 0, so position 1 asks for row 0.
    if (int e = g_cursorServices.getBookmark(&s->st_cursor, c.sc_rowPos - 1, &b)) return e;
    *v = b;
    return 0;
}

int get_row_number(Stmt* s, const AttrFacts&, int64_t* v)
{
    const SCCTX& c = s->st_cursor;
    if (!(s->st_flags & STF_RESULT_OPEN)) return ER_CURSOR_STATE;
    // Cursors of a nonzero type take the number from the cursor services by position; type 0 uses
    // the statement's own running count.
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
    // No copy is kept, so get_foreign has to ask the agent each time.
    return rc ? agent_fail(s, rc == ER_NOT_CAPABLE ? ER_BAD_OPTION : rc) : SQL_SUCCESS;
}

int get_foreign(Stmt* s, const AttrFacts& row, int64_t* v)
{
    int32_t a = 0;
    const int rc = read_agent(s, AttrIntId(row), &a);
    if (rc) return rc == ER_NOT_SUPPORTED ? ER_BAD_OPTION : rc;
    *v = a;
    return 0;
}

// The own column of a row is pasted onto kStmtOwn to pick one of these, so each name used there
// needs a constant here. A null member means plain handling.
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
// It negotiates like the rows above, but reads come from the copy even after a change.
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
// Connection rows are null here and set_row does not test for that, so only statement rows may
// reach it; stmt_row looks up no others.
constexpr const StmtOwn* kOwn[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};

const AttrFacts* stmt_row(int option) { return AttrByOdbc(AttrHandle::Stmt, option); }

SQLRETURN set_row(Stmt* s, const AttrFacts& row, uint64_t value)
{
    const StmtOwn& own = *kOwn[AttrIndex(row)];
    return own.set ? own.set(s, row, value) : set_plain(s, row, value);
}

// An option's value; 0 or an ErrCode.
int option_value(Stmt* s, const AttrFacts& row, int64_t* v)
{
    const StmtOwn& own = *kOwn[AttrIndex(row)];
    return own.get ? own.get(s, row, v) : get_plain(s, row, v);
}

// Writes an answer of the width the option calls give it.
void put(void* out, int64_t v, const AttrFacts& row)
{
    // The caller's buffer must hold 8 bytes for a Len row and 4 for others; writing 8 for all
    // would overrun a 32-bit variable.
    if (row.form == AttrForm::Len) {
        memcpy(out, &v, 8);
    } else {
        const auto x = static_cast<int32_t>(v);
        memcpy(out, &x, 4);
    }
}

}  // namespace

void StmtApplyConnDefaults(Stmt* s)
{
    for (const AttrFacts& row : kAttrRows) {
        if (!row.inherit) continue;
        const int64_t v = place_of(row).readDefault(s->st_conn);
        // Going through set_row tells the agent as well as the copy, with the same rounding and
        // checks as a direct call. Its result is dropped on purpose, since one refused default
        // must not stop the rest.
        if (v != row.def) set_row(s, row, static_cast<uint64_t>(v));
    }
    // Clears what refused or changed defaults left behind, so that the new statement does not
    // start with an error.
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
    // Values of other forms are cut to 32 bits and sign-extended, so 4294967295 is kept as -1.
    // Nothing is checked with an agent until a statement applies the default.
    place_of(*row).writeDefault(conn, row->form == AttrForm::Len ? static_cast<int64_t>(value)
                                                                 : static_cast<int32_t>(value));
}

SQLRETURN StmtSetOption(Stmt* s, int option, uint64_t value)
{
    const AttrFacts* row = stmt_row(option);
    if (!row) return fail(s, ER_BAD_OPTION);
    return set_row(s, *row, value);
}

bool StmtOptionServed(int option, bool attributeCall)
{
    const AttrFacts* row = stmt_row(option);
    return row && AttrServed(*row, attributeCall);
}

int StmtOptionValue(Stmt* s, int option, int64_t* v)
{
    const AttrFacts* row = stmt_row(option);
    // The code is only returned; a caller that wants it in st_error records it, as StmtGetOption
    // does.
    return row ? option_value(s, *row, v) : ER_BAD_OPTION;
}

SQLRETURN StmtGetOption(Stmt* s, int option, void* value)
{
    // A null buffer succeeds before the option is looked up, so even an unknown option gives no
    // error then.
    if (!value) return SQL_SUCCESS;
    const AttrFacts* row = stmt_row(option);
    if (!row) return fail(s, ER_BAD_OPTION);
    int64_t v = 0;
    if (int e = option_value(s, *row, &v)) return fail(s, e);
    put(value, v, *row);
    return SQL_SUCCESS;
}
