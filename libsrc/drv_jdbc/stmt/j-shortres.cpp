// SELECTs whose results are known to be short (j-shortres.h).
#include "drv_jdbc/stmt/j-shortres.h"

#include <cctype>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-rowbound.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "util/sqllex.h"

namespace {

// The closing quote of the quoted string or name that opens at p (a
// doubled quote inside it is one), or null where the scan cannot be sure of
// it: a backslash may escape the quote, or it is not closed.
const char* quoteEnd(const char* p)
{
    const char q = *p;
    for (const char* end = p + 1;; ++end) {
        if (!*end || *end == '\\') return nullptr;
        if (*end == q) {
            if (end[1] != q) return end;
            ++end;
        }
    }
}

// The form of a SELECT text: a hash of it with each number and each quoted
// string as one mark (never 0); 0 for a text that holds more than one
// statement, or one the scan cannot be sure of. `arguments` keeps the
// numbers inside parentheses as written.
uint64_t formKey(const char* sql, bool arguments = false)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](unsigned char ch) { h = (h ^ ch) * 1099511628211ull; };
    char prev = ' ';
    int depth = 0;
    for (const char* p = sql; *p; ++p) {
        const char ch = *p;
        if (ch == ';') return 0;
        if (ch == '\'' || ch == '"') {
            // A quoted identifier counts as written, a string as a mark.
            const char* end = quoteEnd(p);
            if (!end) return 0;
            if (ch == '"') {
                for (const char* q = p; q <= end; ++q) mix(static_cast<unsigned char>(*q));
            } else {
                mix('\'');
            }
            p = end;
            prev = ch;
            continue;
        }
        if (ch >= '0' && ch <= '9' && !SqlNameChar(prev) && !(arguments && depth > 0)) {
            while ((p[1] >= '0' && p[1] <= '9') || p[1] == '.') ++p;
            mix('0');
            prev = '0';
            continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        mix(static_cast<unsigned char>(ch));
        prev = ch;
    }
    return h | 1;
}

}  // namespace

uint64_t JdbcTypesFormKey(const char* sql)
{
    return sql ? formKey(sql, true) : 0;
}

namespace {

uint64_t& slotOf(JdbcConn* c, uint64_t key)
{
    return c->jc_shortForms[key % kShortFormSlots];
}

uint32_t slotBit(uint64_t key)
{
    static_assert(kShortFormSlots <= 32, "a bit per slot");
    return uint32_t{1} << (key % kShortFormSlots);
}

// Notes the statement's text's form as one that gave a short result, and
// whether its columns hold no long value: only then may a bound on its rows
// bound its bytes too.
void noteShort(JdbcStmt* s, uint64_t key)
{
    JdbcConn* c = s->js_conn;
    slotOf(c, key) = key;
    bool fixed = s->js_nCols > 0;
    for (uint16_t i = 0; i < s->js_nCols && fixed; i++)
        fixed = StorageOf(static_cast<uint32_t>(s->js_cols[i].cd_bindtype)).layout != CellLayout::Long;
    if (fixed) {
        c->jc_shortFormsFixed |= slotBit(key);
    } else {
        c->jc_shortFormsFixed &= ~slotBit(key);
    }
}

// The words and numbers of a text at the depth of parentheses they stand
// at; false for a text the scan is not sure of (comments, dollar quotes,
// parameters by number, escapes in strings, more than one statement).
struct Token {
    enum Kind { Word, Number, Other } kind;
    std::string text;   // a word in capitals, a number's digits
    int depth;
};

bool tokens(const char* sql, std::vector<Token>& out)
{
    int depth = 0;
    for (const char* p = sql; *p; ++p) {
        const char ch = *p;
        if (ch == ' ' || (ch >= '\t' && ch <= '\r')) continue;
        if (ch == ';' || ch == '$' || (ch == '-' && p[1] == '-') || (ch == '/' && p[1] == '*')) return false;
        if (ch == '\'' || ch == '"') {
            const char* end = quoteEnd(p);
            if (!end) return false;
            out.push_back({Token::Other, std::string(1, ch), depth});
            p = end;
            continue;
        }
        if (SqlNameChar(ch)) {
            const char* end = p;
            while (SqlNameChar(end[1]) || end[1] == '.') ++end;
            std::string text(p, end + 1);
            const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
            // A number with a fraction or an exponent is no count of rows.
            if (ch >= '0' && ch <= '9' && !digits) return false;
            for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            out.push_back({digits ? Token::Number : Token::Word, std::move(text), depth});
            p = end;
            continue;
        }
        if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            if (--depth < 0) return false;
        }
        out.push_back({Token::Other, std::string(1, ch), depth});
    }
    return depth == 0;
}

}  // namespace

int64_t JdbcTextRowBound(const char* sql)
{
    std::vector<Token> t;
    if (!sql || !tokens(sql, t)) return -1;
    const size_t n = t.size();
    auto word = [&](size_t i, const char* w) { return i < n && t[i].kind == Token::Word && t[i].text == w; };
    // What may follow the clause at the outermost query: the text's end, an
    // OFFSET or a locking clause (anything else, an operator say, may make
    // the count another).
    auto closes = [&](size_t i) { return i == n || word(i, "OFFSET") || word(i, "FOR"); };
    auto count = [&](size_t i) -> int64_t {
        if (i >= n || t[i].kind != Token::Number || t[i].text.size() > 9) return -1;
        return std::stoll(t[i].text);
    };
    int64_t bound = -1;
    for (size_t i = 0; i < n; i++) {
        if (t[i].depth != 0 || (i > 0 && word(i - 1, "AS"))) continue;
        if (word(i, "LIMIT")) {
            const int64_t rows = count(i + 1);
            if (rows < 0 || !closes(i + 2)) return -1;
            bound = rows;
        } else if (word(i, "FETCH") && (word(i + 1, "FIRST") || word(i + 1, "NEXT"))) {
            size_t at = i + 2;
            int64_t rows = 1;
            if (i + 2 < n && t[i + 2].kind == Token::Number) {
                rows = count(i + 2);
                ++at;
            }
            if (rows < 0 || !(word(at, "ROW") || word(at, "ROWS")) || !word(at + 1, "ONLY") || !closes(at + 2))
                return -1;
            bound = rows;
        }
    }
    return bound;
}

bool JdbcShortRunBegin(JdbcStmt* s)
{
    s->js_shortRun = 0;
    s->js_formKey = 0;
    if (s->js_stmtKind != 1 || !s->js_sql || !s->js_jstmt) return false;
    s->js_formKey = formKey(s->js_sql);
    // The text and the catalog bound the result to a few rows, whatever was
    // read of the text before.
    if (const int64_t rows = JdbcCatalogRowBound(s); rows >= 0 && rows <= kShortResultRows) {
        s->js_shortRun = 1;
        return true;
    }
    // In autocommit mode the JDBC driver reads the whole result at the
    // execute: besides its rows, the text's form must have given a result
    // of columns that hold no long value (a short result of small values
    // says nothing of the next one's), so that a bound on rows also bounds
    // what the Java heap takes.
    if (s->js_formKey == 0 || slotOf(s->js_conn, s->js_formKey) != s->js_formKey ||
        !(s->js_conn->jc_shortFormsFixed & slotBit(s->js_formKey)))
        return false;
    const int64_t bound = JdbcTextRowBound(s->js_sql);
    if (bound < 0 || bound > kShortResultRows) return false;
    s->js_shortRun = 1;
    return true;
}

void JdbcShortRunDone(JdbcStmt* s)
{
    s->js_shortRun = 0;
}

int JdbcShortRunEnd(JdbcStmt* s)
{
    if (!s->js_shortRun) return 0;
    JdbcShortRunDone(s);
    if (!s->js_resultSet) return 0;
    const int rc = JdbcReadAheadRows(s, kShortResultRows + 1);
    const JdbcAhead* a = s->js_ahead;
    // A result of this form that was not short in bytes streams in the
    // driver's transaction next time.
    if (rc != 0 || !a || !a->whole || a->held) slotOf(s->js_conn, s->js_formKey) = 0;
    if (rc == 0) return 0;
    // As a result read ahead in the driver's transaction: the rows before
    // the failure come first.
    if (JdbcStmtCancelled(s) || !JdbcAheadHasRows(s)) return rc;
    JdbcAheadFail(s, rc);
    return 0;
}

void JdbcNoteShortResult(JdbcStmt* s)
{
    const JdbcAhead* a = s->js_ahead;
    if (!s->js_formKey || s->js_maxRows != 0 || !a || !a->whole || a->held ||
        a->rows > static_cast<uint64_t>(kShortResultRows))
        return;
    noteShort(s, s->js_formKey);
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
    if (const uint64_t key = formKey(s->js_sql)) noteShort(s, key);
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
