#include "drv_jdbc/stmt/j-stmtprop.h"

#include <sqlext.h>

#include <cstdint>
#include <cstring>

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

// The statement's own option items (group PROP_GROUP_OPTION).
enum : AgentPropId {
    OPT_QUERY_TIMEOUT = PropKey(PROP_QUERY_TIMEOUT),
    OPT_MAX_ROWS = PropKey(PROP_MAX_ROWS),
    OPT_NOSCAN = 0x30030002u,
    OPT_MAX_LENGTH = 0x30030003u,
    OPT_CURSOR_TYPE = PropKey(PROP_CURSOR_TYPE),
    OPT_CONCURRENCY = PropKey(PROP_CONCURRENCY),
    OPT_KEYSET_SIZE = PropKey(PROP_KEYSET_SIZE),
    OPT_ROWSET_SIZE = PropKey(PROP_ROWSET_SIZE),
    OPT_SIMULATE_CURSOR = 0x3003000Au,
    OPT_RETRIEVE_DATA = 0x3003000Bu,
    OPT_USE_BOOKMARKS = 0x3003000Cu,
    OPT_GET_BOOKMARK = 0x3003000Du,
    OPT_ROW_NUMBER = 0x3003000Eu,
    OPT_DESCRIBE_PARAMS = PropKey(PROP_DESCRIBE_PARAMS),
    OPT_SERIAL = 0x30030419u,
    OPT_VALUES_SOURCE = 0x3003041Au,
    ITEM_ROW_COUNT = PropKey(PROP_ROW_COUNT),
    ITEM_HELPER_MAX_ROWS = PropKey(PROP_HELPER_MAX_ROWS),
    ITEM_SINGLE_ROW = PropKey(PROP_SINGLE_ROW),
    ITEM_FETCH_ROWS = PropKey(PROP_FETCH_ROWS),
    ITEM_SAME_RESULT = PropKey(PROP_SAME_RESULT),
    ITEM_BOUNDED_ROWS = PropKey(PROP_BOUNDED_ROWS),
    ITEM_RESULT_READ = PropKey(PROP_RESULT_READ),
    ITEM_DESCRIBE_ONLY = PropKey(PROP_DESCRIBE_ONLY),
    ITEM_PLAIN_READ = PropKey(PROP_PLAIN_READ),
};

int negotiate(JdbcStmt* s, int option, int32_t* v)
{
    SCCTX& sc = s->js_cursor;
    return NegotiateCursorOption(option, v, [&](uint16_t info, int32_t* mask) {
        int16_t len = 0;
        return g_cursorServices.getInfo(sc.sc_agent, sc.sc_hdbc, info, mask, sizeof *mask, &len);
    });
}

int setMaxRows(JdbcStmt* s, int32_t v)
{
    s->js_maxRows = static_cast<uint32_t>(v);
    const uint32_t limit = static_cast<uint32_t>(s->js_conn->jc_options.co_maxRows);
    int rc = 0;
    if (limit != 0 && (v == 0 || static_cast<uint32_t>(v) > limit)) {
        s->js_maxRows = limit;
        rc = ER_OPTION_CHANGED;
    }
    // The Java statement gets the value in force now: one it kept from an
    // earlier setting would cut the next result short.
    if (s->js_jstmt) {
        jCall<JM_Statement_setMaxRows>(s, s->js_jstmt, static_cast<int>(s->js_maxRows));
        AgentErrClear(&s->js_errors);
    }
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

int setCursorType(JdbcStmt* s, int32_t v)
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

int setKeysetSize(JdbcStmt* s, int32_t v)
{
    if (v != 0 && !s->js_conn->jc_dynCursorsAllowed) return ER_OPTION_CHANGED;
    s->js_cursor.sc_keysetSize = v > kMaxKeysetSize ? kMaxKeysetSize : v;
    s->js_cursor.sc_flags |= SCF_KEYSET_SET;
    return 0;
}

int setRowsetSize(JdbcStmt* s, int32_t v)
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
    const SCCTX& sc = s->js_cursor;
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
    case OPT_QUERY_TIMEOUT: {
        // Without a Java statement the value kept for the next one.
        if (!s->js_jstmt) return a->set(s->js_queryTimeout);
        jint seconds = 0;
        if (int rc = jCall<JM_Statement_getQueryTimeout>(s, s->js_jstmt, &seconds)) return rc;
        return a->set(seconds);
    }
    case OPT_MAX_ROWS: return a->set(static_cast<int32_t>(s->js_maxRows));
    case OPT_NOSCAN: return a->set(s->js_noScan);
    case OPT_MAX_LENGTH: return a->set(s->js_maxLength);
    case OPT_CURSOR_TYPE: return a->set(sc.sc_cursorType);
    case OPT_CONCURRENCY: return a->set(sc.sc_concurrency);
    case OPT_KEYSET_SIZE: return a->set(sc.sc_keysetSize);
    case OPT_ROWSET_SIZE: return a->set(sc.sc_rowsetSize);
    case OPT_SIMULATE_CURSOR: return a->set(sc.sc_simulateCursor);
    case OPT_RETRIEVE_DATA: return a->set(sc.sc_retrieveData);
    case OPT_USE_BOOKMARKS: return a->set(sc.sc_useBookmarks);
    case OPT_GET_BOOKMARK:
    case OPT_ROW_NUMBER: return a->set(0);
    case OPT_SERIAL: {
        jint serial = 0;
        if (!s->js_jstmt || jStatement_getSerial(s, s->js_jstmt, &serial)) {
            AgentErrClear(&s->js_errors);
            serial = 0;
        }
        return a->set(serial);
    }
    case OPT_VALUES_SOURCE: return a->set(sc.sc_valuesSource);
    default: return ER_NOT_SUPPORTED;
    }
}

int JdbcStmtPropSet(JdbcStmt* s, AgentPropId id, const void* value)
{
    int32_t v = 0;
    memcpy(&v, value, sizeof v);
    SCCTX& sc = s->js_cursor;
    switch (PropKey(id)) {
    case OPT_QUERY_TIMEOUT:
        // Kept for every Java statement the record makes from now on.
        s->js_queryTimeout = v;
        s->js_queryTimeoutSet = 1;
        return s->js_jstmt ? jCall<JM_Statement_setQueryTimeout>(s, s->js_jstmt, v) : 0;
    case OPT_MAX_ROWS: return setMaxRows(s, v);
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
    case OPT_NOSCAN: s->js_noScan = v != 0; return 0;
    case OPT_MAX_LENGTH: s->js_maxLength = v; return 0;
    case OPT_CURSOR_TYPE: return setCursorType(s, v);
    case OPT_CONCURRENCY: {
        const int rc = negotiate(s, SQL_CONCURRENCY, &v);
        if (rc == 0 || rc == ER_OPTION_CHANGED) sc.sc_concurrency = v;
        return rc;
    }
    case OPT_KEYSET_SIZE: return setKeysetSize(s, v);
    case OPT_ROWSET_SIZE: return setRowsetSize(s, v);
    case OPT_SIMULATE_CURSOR: sc.sc_simulateCursor = v; return 0;
    case OPT_RETRIEVE_DATA: sc.sc_retrieveData = v; return 0;
    case OPT_USE_BOOKMARKS: sc.sc_useBookmarks = v; return 0;
    case OPT_DESCRIBE_PARAMS: return (v != 0 && !s->js_paramsDescribed) ? JdbcDescribeParamsByQuery(s) : 0;
    case OPT_VALUES_SOURCE:
        if (v != 1 && v != 2) return ER_BAD_ARGUMENT;
        sc.sc_valuesSource = v;
        return 0;
    default: return ER_NOT_CAPABLE;
    }
}
