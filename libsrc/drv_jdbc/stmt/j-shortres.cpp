// SELECTs whose results are known to be short (j-shortres.h).
#include "drv_jdbc/stmt/j-shortres.h"

#include "agent/errcodes.h"
#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/j-conn.h"
#include "drv_jdbc/stmt/j-ahead.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"

namespace {

bool identChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '$' || static_cast<unsigned char>(ch) >= 0x80;
}

// The form of a SELECT text: a hash of it with each number and each quoted
// string as one mark (never 0); 0 for a text that may call a function or
// holds more than one statement, or one the scan cannot be sure of.
uint64_t formKey(const char* sql)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](unsigned char ch) { h = (h ^ ch) * 1099511628211ull; };
    char prev = ' ';
    for (const char* p = sql; *p; ++p) {
        const char ch = *p;
        if (ch == '(' || ch == ';') return 0;
        if (ch == '\'' || ch == '"') {
            // A quoted identifier counts as written, a string as a mark; a
            // backslash may escape the quote: not read further.
            const char* end = p + 1;
            for (;; ++end) {
                if (!*end || *end == '\\') return 0;
                if (*end == ch) {
                    if (end[1] != ch) break;
                    ++end;
                }
            }
            if (ch == '"') {
                for (const char* q = p; q <= end; ++q) mix(static_cast<unsigned char>(*q));
            } else {
                mix('\'');
            }
            p = end;
            prev = ch;
            continue;
        }
        if (ch >= '0' && ch <= '9' && !identChar(prev)) {
            while ((p[1] >= '0' && p[1] <= '9') || p[1] == '.') ++p;
            mix('0');
            prev = '0';
            continue;
        }
        mix(static_cast<unsigned char>(ch));
        prev = ch;
    }
    return h | 1;
}

uint64_t& slotOf(JdbcConn* c, uint64_t key)
{
    return c->jc_shortForms[key % kShortFormSlots];
}

// The row limit the statement runs a short form with: one above a short
// result, unless the application's own is below it.
bool cappable(const JdbcStmt* s)
{
    return s->js_maxRows == 0 || s->js_maxRows > static_cast<uint32_t>(kShortResultRows) + 1;
}

}  // namespace

bool JdbcShortRunBegin(JdbcStmt* s)
{
    s->js_shortRun = 0;
    s->js_formKey = 0;
    if (s->js_stmtKind != 1 || !s->js_sql || !s->js_jstmt || !cappable(s)) return false;
    s->js_formKey = formKey(s->js_sql);
    if (s->js_formKey == 0 || slotOf(s->js_conn, s->js_formKey) != s->js_formKey) return false;
    if (jStatement_setMaxRows(s, s->js_jstmt, kShortResultRows + 1)) {
        AgentErrClear(&s->js_errors);
        return false;
    }
    s->js_shortRun = 1;
    return true;
}

void JdbcShortRunDone(JdbcStmt* s)
{
    if (!s->js_shortRun) return;
    s->js_shortRun = 0;
    if (s->js_jstmt && jStatement_setMaxRows(s, s->js_jstmt, static_cast<int>(s->js_maxRows)))
        AgentErrClear(&s->js_errors);
}

int JdbcShortRunEnd(JdbcStmt* s)
{
    if (!s->js_shortRun) return 0;
    JdbcShortRunDone(s);
    if (!s->js_resultSet) return 0;
    const int rc = JdbcReadAheadRows(s, kShortResultRows + 1);
    const JdbcAhead* a = s->js_ahead;
    if (rc == 0 && a && a->whole && !a->held && a->rows <= static_cast<uint64_t>(kShortResultRows)) return 0;
    if (rc) {
        // As a result read ahead in the driver's transaction: the rows
        // before the failure come first.
        if (JdbcStmtCancelled(s) || !JdbcAheadHasRows(s)) return rc;
        JdbcAheadFail(s, rc);
        return 0;
    }
    // Longer than the limit: the rows read are dropped, and the statement
    // runs again in the driver's transaction.
    uint64_t& slot = slotOf(s->js_conn, s->js_formKey);
    if (slot == s->js_formKey) slot = 0;
    JdbcStmtCloseResult(s);
    return ER_TRUNCATED;
}

void JdbcNoteShortResult(JdbcStmt* s)
{
    const JdbcAhead* a = s->js_ahead;
    if (!s->js_formKey || s->js_maxRows != 0 || !a || !a->whole || a->held ||
        a->rows > static_cast<uint64_t>(kShortResultRows))
        return;
    slotOf(s->js_conn, s->js_formKey) = s->js_formKey;
}

namespace {

// A SELECT whose rows the application reads through the JDBC driver as it
// fetches (no row limit of its own, not a call or a catalog result).
bool readsItsRows(const JdbcStmt* s)
{
    return s->js_stmtKind == 1 && s->js_sql && s->js_maxRows == 0 && !(s->js_flags & JSF_CALL) && !s->js_catalogKind &&
           s->js_conn && s->js_conn->jc_streaming != s;
}

}  // namespace

void JdbcNoteShortFetch(JdbcStmt* s)
{
    if (!readsItsRows(s) || s->js_rowsFetched > static_cast<uint32_t>(kShortResultRows)) return;
    if (const uint64_t key = formKey(s->js_sql)) slotOf(s->js_conn, key) = key;
}

int JdbcShortFormAhead(JdbcStmt* s)
{
    if (s->js_shortRun || s->js_ahead || !s->js_resultSet || !readsItsRows(s)) return 0;
    const uint64_t key = formKey(s->js_sql);
    if (key == 0 || slotOf(s->js_conn, key) != key) return 0;
    const int rc = JdbcReadAheadRows(s, kShortResultRows + 1);
    const JdbcAhead* a = s->js_ahead;
    if (rc) {
        if (JdbcStmtCancelled(s)) return rc;
        // The failure comes to the application where its fetch would have met it.
        JdbcAheadFail(s, rc);
        return 0;
    }
    // Longer than a short result: the rest comes from Java as it is fetched,
    // and the form is read ahead no more.
    if (!a || !a->whole || a->held) slotOf(s->js_conn, key) = 0;
    return 0;
}
