#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-stmtprop.h"

#include <sqlext.h>

#include <cstdint>
#include <cstring>

#include "agent/agent_attr.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-prop-impl.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stmtcalls.h"
#include "odbc/stmt/cursor_services.h"

namespace {

constexpr int kEnd = -999;
constexpr int32_t kMaxKeysetSize = 5000;
constexpr int32_t kMaxRowsetSize = 100;
constexpr int16_t kKeysetPrepared = 0x10;
constexpr int16_t kValuesPrepared = 0x20;

struct ValueBit {
    int32_t value;
    int32_t bit;
};

struct Negotiation {
    int option;
    uint16_t infoType;
    ValueBit bits[5];
    int chain[5];
};

const Negotiation kNegotiations[] = {
    {SQL_CURSOR_TYPE, SQL_SCROLL_OPTIONS,
     {{SQL_CURSOR_FORWARD_ONLY, SQL_SO_FORWARD_ONLY}, {SQL_CURSOR_KEYSET_DRIVEN, SQL_SO_KEYSET_DRIVEN},
      {SQL_CURSOR_DYNAMIC, SQL_SO_DYNAMIC}, {SQL_CURSOR_STATIC, SQL_SO_STATIC}, {kEnd, 0}},
     {SQL_CURSOR_DYNAMIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN, kEnd}},
    {SQL_CONCURRENCY, SQL_SCROLL_CONCURRENCY,
     {{SQL_CONCUR_READ_ONLY, SQL_SCCO_READ_ONLY}, {SQL_CONCUR_LOCK, SQL_SCCO_LOCK},
      {SQL_CONCUR_ROWVER, SQL_SCCO_OPT_ROWVER}, {SQL_CONCUR_VALUES, SQL_SCCO_OPT_VALUES}, {kEnd, 0}},
     {SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER, kEnd}},
};

bool supported(const Negotiation& n, int32_t v, int32_t mask)
{
    for (const ValueBit& vb : n.bits) {
        if (vb.value == kEnd) break;
        if (vb.value == v) return (mask & vb.bit) != 0;
    }
    return true;   // a value the list does not name
}

// The agent's own items of a statement (group PROP_GROUP_AGENT), and the
// parameters' description, which the ODBC layer asks for.
enum : AgentPropId {
    ITEM_ROW_COUNT = PropKey(PROP_ROW_COUNT),
    ITEM_HELPER_MAX_ROWS = PropKey(PROP_HELPER_MAX_ROWS),
    ITEM_SINGLE_ROW = PropKey(PROP_SINGLE_ROW),
    ITEM_FETCH_ROWS = PropKey(PROP_FETCH_ROWS),
    ITEM_SAME_RESULT = PropKey(PROP_SAME_RESULT),
    ITEM_BOUNDED_ROWS = PropKey(PROP_BOUNDED_ROWS),
    ITEM_RESULT_READ = PropKey(PROP_RESULT_READ),
    ITEM_DESCRIBE_ONLY = PropKey(PROP_DESCRIBE_ONLY),
    ITEM_PLAIN_READ = PropKey(PROP_PLAIN_READ),
    ITEM_DESCRIBE_PARAMS = PropKey(PROP_DESCRIBE_PARAMS),
};

int negotiate(JdbcStmt* s, int option, int32_t* v)
{
    SCCTX& sc = s->js_cursor;
    return NegotiateCursorOption(option, v, [&](uint16_t info, int32_t* mask) {
        int16_t len = 0;
        return g_cursorServices.getInfo(sc.sc_agent, sc.sc_hdbc, info, mask, sizeof *mask, &len);
    });
}

int setMaxRows(JdbcStmt* s, const AttrFacts&, int32_t v)
{
    // More rows than a JDBC statement counts (an unsigned ODBC value past
    // 2^31 - 1) are as many as it counts.
    uint32_t rows = v < 0 ? INT32_MAX : static_cast<uint32_t>(v);
    int rc = v < 0 ? ER_OPTION_CHANGED : 0;
    const uint32_t limit = static_cast<uint32_t>(s->js_conn->jc_options.co_maxRows);
    if (limit != 0 && (rows == 0 || rows > limit)) {
        rows = limit;
        rc = ER_OPTION_CHANGED;
    }
    // The Java statement gets the value in force now: one it kept from an
    // earlier setting would cut the next result short. A value it refuses
    // changes nothing.
    if (s->js_jstmt) {
        if (int refused = jCall<JM_Statement_setMaxRows>(s, s->js_jstmt, static_cast<int>(rows))) return refused;
    }
    s->js_maxRows = rows;
    return rc;
}

// A statement of the cursor library's own reads what it asks for: neither
// the connection's cap nor a limit an earlier use set cuts it short.
int setHelperMaxRows(JdbcStmt* s, int32_t v)
{
    if (v < 0) return ER_BAD_ARGUMENT;
    s->js_maxRows = static_cast<uint32_t>(v);
    if (s->js_jstmt) {
        jCall<JM_Statement_setMaxRows>(s, s->js_jstmt, v);
        AgentErrClear(&s->js_errors);
    }
    return 0;
}

// Taken for the first round trip of the statement's next run where its
// rows' width is not known (j-fetchsize.h); the block reader sizes the
// round trips of a result once it read rows of it.
int setFetchRows(JdbcStmt* s, int32_t v)
{
    if (v < 0) return ER_BAD_ARGUMENT;
    s->js_fetchRows = v;
    return 0;
}

int setCursorType(JdbcStmt* s, const AttrFacts&, int32_t v)
{
    int rc = negotiate(s, SQL_CURSOR_TYPE, &v);
    if (rc == ER_NOT_CAPABLE) return rc;
    if (v == SQL_CURSOR_DYNAMIC && !s->js_conn->jc_dynCursorsAllowed) {
        v = SQL_CURSOR_KEYSET_DRIVEN;
        rc = ER_OPTION_CHANGED;
    }
    s->js_cursor.sc_cursorType = v;
    s->js_cursor.sc_flags |= SCF_TYPE_SET;
    return rc;
}

int setKeysetSize(JdbcStmt* s, const AttrFacts&, int32_t v)
{
    if (v != 0 && !s->js_conn->jc_dynCursorsAllowed) return ER_OPTION_CHANGED;
    s->js_cursor.sc_keysetSize = v > kMaxKeysetSize ? kMaxKeysetSize : v;
    s->js_cursor.sc_flags |= SCF_KEYSET_SET;
    return 0;
}

int setRowsetSize(JdbcStmt* s, const AttrFacts&, int32_t v)
{
    int rc = 0;
    if (!s->js_conn->jc_options.co_noRowsetSizeLimit && v > kMaxRowsetSize) {
        v = kMaxRowsetSize;
        rc = ER_OPTION_CHANGED;
    }
    SCCTX& sc = s->js_cursor;
    sc.sc_rowsetSize = v;
    sc.sc_flags |= SCF_ROWSET_CHANGED;
    sc.sc_prepFlags = static_cast<int16_t>(sc.sc_prepFlags & ~(kKeysetPrepared | kValuesPrepared));
    return rc;
}

int setConcurrency(JdbcStmt* s, const AttrFacts&, int32_t v)
{
    const int rc = negotiate(s, SQL_CONCURRENCY, &v);
    if (rc == 0 || rc == ER_OPTION_CHANGED) s->js_cursor.sc_concurrency = v;
    return rc;
}

int setValuesSource(JdbcStmt* s, const AttrFacts&, int32_t v)
{
    if (v != 1 && v != 2) return ER_BAD_ARGUMENT;
    s->js_cursor.sc_valuesSource = v;
    return 0;
}

// The cursor library's forward-only analysis of a select list, which they
// would steer, is not built.
int refuseSet(JdbcStmt*, const AttrFacts&, int32_t) { return ER_NOT_CAPABLE; }
int refuseGet(JdbcStmt*, const AttrFacts&, PropAnswer*) { return ER_NOT_SUPPORTED; }

int getMaxRows(JdbcStmt* s, const AttrFacts&, PropAnswer* a) { return a->set(static_cast<int32_t>(s->js_maxRows)); }

// A new Java statement has no limit of its own.
void replayMaxRows(JdbcStmt* s)
{
    if (s->js_maxRows) jCall<JM_Statement_setMaxRows>(s, s->js_jstmt, static_cast<int>(s->js_maxRows));
}

int getNothing(JdbcStmt*, const AttrFacts&, PropAnswer* a) { return a->set(0); }

// PostgreSQL's JDBC driver holds a statement's execute until the cancel its
// own query timeout sent is answered (or its cancelSignalTimeout, 10 seconds,
// passes): a network that stopped would hold the call that long past the
// driver's grace. There the watch of deadlines (j-deadline.h) sends the
// cancel at the timeout alone; other JDBC drivers are given the timeout.
bool javaKeepsTimeout(const JdbcStmt* s) { return !s->js_conn || !JdbcCancelsThroughConnection(s->js_conn); }

int setPlain(JdbcStmt* s, const AttrFacts& row, int32_t v);

int setTimeout(JdbcStmt* s, const AttrFacts& row, int32_t v)
{
    if (javaKeepsTimeout(s)) return setPlain(s, row, v);
    s->js_options.queryTimeout = v;
    return 0;
}

int getTimeout(JdbcStmt* s, const AttrFacts&, PropAnswer* a)
{
    return a->set(static_cast<int32_t>(s->js_options.queryTimeout));
}

void replayTimeout(JdbcStmt* s)
{
    if (javaKeepsTimeout(s) && s->js_options.queryTimeout != 0)
        jCall<JM_Statement_setQueryTimeout>(s, s->js_jstmt, static_cast<jint>(s->js_options.queryTimeout));
}

int getSerial(JdbcStmt* s, const AttrFacts&, PropAnswer* a)
{
    jint serial = 0;
    if (!s->js_jstmt || jStatement_getSerial(s, s->js_jstmt, &serial)) {
        AgentErrClear(&s->js_errors);
        serial = 0;
    }
    return a->set(serial);
}

// ---- the rows (attr_rows.inc) on the agent's statements --------------------------------------

// Where the agent keeps a row's value, and the Java statement's setter and
// getter of it.
struct StmtAttr {
    int64_t (*read)(const JdbcStmt*);
    void (*write)(JdbcStmt*, int64_t);
    int (*javaSet)(JdbcStmt*, int32_t);
    int (*javaGet)(JdbcStmt*, int32_t*);
};

template <JMethodId M>
struct JavaSet {
    static int run(JdbcStmt* s, int32_t v) { return jCall<M>(s, s->js_jstmt, static_cast<jint>(v)); }
};

template <JMethodId M>
struct JavaGet {
    static int run(JdbcStmt* s, int32_t* v)
    {
        jint out = 0;
        const int rc = jCall<M>(s, s->js_jstmt, &out);
        *v = out;
        return rc;
    }
};

#define ATTR_KEEP_Options(f) \
    [](const JdbcStmt* s) -> int64_t { return s->js_options.f; }, [](JdbcStmt* s, int64_t v) { s->js_options.f = v; }
#define ATTR_KEEP_Cursor(f)                                            \
    [](const JdbcStmt* s) -> int64_t { return s->js_cursor.f; },       \
        [](JdbcStmt* s, int64_t v) { s->js_cursor.f = static_cast<int32_t>(v); }
#define ATTR_KEEP_None nullptr, nullptr
#define ATTR_Stmt(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) \
    {ATTR_KEEP_##keep, JavaOpOf<JavaSet, JM_##setter>(), JavaOpOf<JavaGet, JM_##getter>()},
#define ATTR_Conn(...) {},
constexpr StmtAttr kStmtAttrs[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};
#undef ATTR_KEEP_Options
#undef ATTR_KEEP_Cursor
#undef ATTR_KEEP_None

// The rows' own handling on the agent's side (null: plain).
struct StmtOwn {
    int (*set)(JdbcStmt*, const AttrFacts&, int32_t);
    int (*get)(JdbcStmt*, const AttrFacts&, PropAnswer*);
    void (*replay)(JdbcStmt*);
};

constexpr StmtOwn kStmtOwnPlain{};
constexpr StmtOwn kStmtOwnTimeout{setTimeout, getTimeout, replayTimeout};
constexpr StmtOwn kStmtOwnMaxRows{setMaxRows, getMaxRows, replayMaxRows};
constexpr StmtOwn kStmtOwnMaxLength{};
constexpr StmtOwn kStmtOwnBindType{};
constexpr StmtOwn kStmtOwnCursorType{setCursorType, nullptr, nullptr};
constexpr StmtOwn kStmtOwnConcurrency{setConcurrency, nullptr, nullptr};
constexpr StmtOwn kStmtOwnKeysetSize{setKeysetSize, nullptr, nullptr};
constexpr StmtOwn kStmtOwnRowsetSize{setRowsetSize, nullptr, nullptr};
constexpr StmtOwn kStmtOwnNegotiated{};
constexpr StmtOwn kStmtOwnRefusable{};
constexpr StmtOwn kStmtOwnBookmarks{};
constexpr StmtOwn kStmtOwnGetBookmark{nullptr, getNothing, nullptr};
constexpr StmtOwn kStmtOwnRowNumber{nullptr, getNothing, nullptr};
constexpr StmtOwn kStmtOwnReadOnly{};
constexpr StmtOwn kStmtOwnSerial{nullptr, getSerial, nullptr};
constexpr StmtOwn kStmtOwnValuesSource{setValuesSource, nullptr, nullptr};
constexpr StmtOwn kStmtOwnKeyColumns{refuseSet, refuseGet, nullptr};
constexpr StmtOwn kStmtOwnForeign{};

#define ATTR_Stmt(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) &kStmtOwn##own,
#define ATTR_Conn(...) nullptr,
constexpr const StmtOwn* kOwn[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};

// Handed to the Java statement, when it has one, and kept where the row
// says once it took it: a value the JDBC driver refuses (its message on the
// statement) changes nothing, nor is it given to a later Java statement.
int setPlain(JdbcStmt* s, const AttrFacts& row, int32_t v)
{
    const StmtAttr& attr = kStmtAttrs[AttrIndex(row)];
    if (!attr.write && !attr.javaSet) return ER_NOT_CAPABLE;
    if (row.form == AttrForm::Flag) v = v != 0;
    if (attr.javaSet && s->js_jstmt) {
        if (int rc = attr.javaSet(s, v)) return rc;
    }
    if (attr.write) attr.write(s, v);
    return 0;
}

// The Java statement's, when it has one; else what is kept.
int getPlain(JdbcStmt* s, const AttrFacts& row, PropAnswer* a)
{
    const StmtAttr& attr = kStmtAttrs[AttrIndex(row)];
    if (attr.javaGet && s->js_jstmt) {
        int32_t v = 0;
        if (int rc = attr.javaGet(s, &v)) return rc;
        return a->set(v);
    }
    if (attr.read) return a->set(static_cast<int32_t>(attr.read(s)));
    return ER_NOT_SUPPORTED;
}

}  // namespace

int NegotiateCursorOption(int option, int32_t* value, const CapabilityReader& readMask)
{
    const Negotiation* n = nullptr;
    for (const Negotiation& candidate : kNegotiations) {
        if (candidate.option == option) n = &candidate;
    }
    int32_t mask = 0;
    if (!n || readMask(n->infoType, &mask) != 0) return 0;
    int32_t v = *value;
    int pos = 0;
    while (!supported(*n, v, mask)) {
        int at = pos;
        while (n->chain[at] != kEnd && n->chain[at] != v) at++;
        if (n->chain[at] == kEnd || n->chain[at + 1] == kEnd) return ER_NOT_CAPABLE;
        v = n->chain[at + 1];
        pos = at + 1;
    }
    if (v == *value) return 0;
    *value = v;
    return ER_OPTION_CHANGED;
}

int JdbcStmtPropGet(JdbcStmt* s, AgentPropId id, PropAnswer* a)
{
    switch (PropKey(id)) {
    case ITEM_ROW_COUNT:
        // The count of the current result: a later one of a batch has its own.
        if (s->js_flags & JSF_LATER) return a->set(s->js_laterCount);
        // The JDBC driver's count, whatever the text: none for a result set.
        return a->set((s->js_flags & JSF_COUNT) ? s->js_rowCount : -1);
    case ITEM_HELPER_MAX_ROWS: return a->set(static_cast<int32_t>(s->js_maxRows));
    case ITEM_SINGLE_ROW: return a->set(s->js_singleRow);
    case ITEM_FETCH_ROWS: return a->set(s->js_fetchRows);
    case ITEM_SAME_RESULT: return a->set(s->js_sameResult);
    case ITEM_BOUNDED_ROWS: return a->set(s->js_boundedRows);
    case ITEM_DESCRIBE_ONLY: return a->set(s->js_describeOnly);
    case ITEM_PLAIN_READ: return a->set(s->js_plainRead);
    default: break;
    }
    const AttrFacts* row = AttrById(AttrHandle::Stmt, id);
    if (!row) return ER_NOT_SUPPORTED;
    const StmtOwn& own = *kOwn[AttrIndex(*row)];
    return own.get ? own.get(s, *row, a) : getPlain(s, *row, a);
}

int JdbcStmtPropSet(JdbcStmt* s, AgentPropId id, const void* value)
{
    int32_t v = 0;
    memcpy(&v, value, sizeof v);
    switch (PropKey(id)) {
    case ITEM_HELPER_MAX_ROWS: return setHelperMaxRows(s, v);
    case ITEM_SINGLE_ROW: s->js_singleRow = v != 0; return 0;
    case ITEM_FETCH_ROWS: return setFetchRows(s, v);
    case ITEM_SAME_RESULT: s->js_sameResult = v != 0; return 0;
    case ITEM_BOUNDED_ROWS:
        if (v < 0) return ER_BAD_ARGUMENT;
        s->js_boundedRows = v;
        // A fetch size above the rows: the result ends within the first
        // round trip, not at a second one that finds no more.
        return setFetchRows(s, v > 0 && v < INT32_MAX ? v + 1 : 0);
    case ITEM_RESULT_READ: JdbcStmtReleaseResult(s); return 0;
    case ITEM_DESCRIBE_ONLY: s->js_describeOnly = v != 0; return 0;
    case ITEM_PLAIN_READ: s->js_plainRead = v != 0; return 0;
    case ITEM_DESCRIBE_PARAMS: return (v != 0 && !s->js_paramsDescribed) ? JdbcDescribeParamsByQuery(s) : 0;
    default: break;
    }
    const AttrFacts* row = AttrById(AttrHandle::Stmt, id);
    if (!row) return ER_NOT_CAPABLE;
    const StmtOwn& own = *kOwn[AttrIndex(*row)];
    return own.set ? own.set(s, *row, v) : setPlain(s, *row, v);
}

void JdbcStmtReplayAttrs(JdbcStmt* s)
{
    for (const AttrFacts& row : kAttrRows) {
        if (!row.replay) continue;
        const StmtOwn& own = *kOwn[AttrIndex(row)];
        const StmtAttr& attr = kStmtAttrs[AttrIndex(row)];
        if (own.replay) own.replay(s);
        else if (const int64_t v = attr.read(s); v != row.def) attr.javaSet(s, static_cast<int32_t>(v));
    }
}
