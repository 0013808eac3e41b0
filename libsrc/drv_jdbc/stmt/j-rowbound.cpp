// The most rows a SELECT can give, by its text and the catalog (j-rowbound.h).
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-rowbound.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-typerows.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-ask.h"
#include "drv_jdbc/stmt/j-blockstore.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "util/sqllex.h"

// What the connection learnt of its catalog, by name as the text wrote it.
struct JdbcRowFacts {
    struct Function {
        bool known;       // the catalog has functions of the name
        bool noSet;       // none of them returns a set
        bool aggregate;   // each of them is an aggregate
        // Each is the database's own (what it says cannot change under the
        // connection, as a function of the application's may be created
        // anew returning a set), and none is volatile (none changes
        // anything).
        bool builtIn;
        bool pure;
    };
    std::unordered_map<std::string, Function> functions;
    // A table's unique keys, each its columns; none for anything else.
    std::unordered_map<std::string, std::vector<std::vector<std::string>>> keys;
};

namespace {

// The most names kept; past it the facts are learnt again.
constexpr size_t kFactsKept = 512;

enum class Tok { Word, Quoted, String, Number, Param, Op };

struct Token {
    Tok kind;
    std::string text;       // a word as written, a quoted name unquoted, an operator
    int depth;              // parentheses around it
    bool inSubquery;        // inside a parenthesised SELECT, WITH or VALUES
};

bool isWord(const Token& t, const char* w)
{
    return t.kind == Tok::Word && strcasecmp(t.text.c_str(), w) == 0;
}

bool isOp(const Token& t, const char* op)
{
    return t.kind == Tok::Op && t.text == op;
}

bool opChar(char c)
{
    return strchr("+-*/<>=~!@#%^&|`?:", c) != nullptr;
}

// The text's tokens; false where the scan is not sure of it (more than one
// statement, a literal not closed, an unbalanced parenthesis).
bool tokenize(const char* sql, std::vector<Token>* out)
{
    SqlLiteralForms forms;
    forms.dollarQuotes = forms.escapeStrings = true;
    const char* end = sql + strlen(sql);
    int depth = 0;
    for (const char* p = sql; p < end;) {
        const char ch = *p;
        if (ch == ' ' || (ch >= '\t' && ch <= '\r')) {
            ++p;
            continue;
        }
        if (const char* c = SqlCommentEnd(p)) {
            p = c;
            continue;
        }
        if (ch == ';') {
            // Only blanks and comments may follow a closing semicolon.
            if (*SqlSkipTrivia(p + 1)) return false;
            break;
        }
        if (const char* lit = SqlLiteralEnd(sql, p, end, forms); lit != p) {
            // (One not closed runs to the end.)
            if (lit >= end && (lit - p < 2 || lit[-1] != *p)) return false;
            if (ch == '"') {
                std::string name;
                for (const char* q = p + 1; q < lit - 1; ++q) {
                    name += *q;
                    if (*q == '"') ++q;
                }
                out->push_back({Tok::Quoted, name, depth, false});
            } else {
                out->push_back({Tok::String, std::string(p, lit), depth, false});
            }
            p = lit;
            continue;
        }
        if (SqlNameChar(ch) && !(ch >= '0' && ch <= '9')) {
            const char* q = p;
            while (q < end && SqlNameChar(*q)) ++q;
            out->push_back({Tok::Word, std::string(p, q), depth, false});
            p = q;
            continue;
        }
        if (ch >= '0' && ch <= '9') {
            const char* q = p;
            while (q < end && (SqlNameChar(*q) || *q == '.')) ++q;
            out->push_back({Tok::Number, std::string(p, q), depth, false});
            p = q;
            continue;
        }
        if (ch == '?') {
            out->push_back({Tok::Param, "?", depth, false});
            ++p;
            continue;
        }
        if (ch == '(') {
            out->push_back({Tok::Op, "(", depth++, false});
            ++p;
            continue;
        }
        if (ch == ')') {
            if (--depth < 0) return false;
            out->push_back({Tok::Op, ")", depth, false});
            ++p;
            continue;
        }
        if (opChar(ch)) {
            const char* q = p;
            while (q < end && opChar(*q) && *q != '?') ++q;
            if (q == p) ++q;
            out->push_back({Tok::Op, std::string(p, q), depth, false});
            p = q;
            continue;
        }
        out->push_back({Tok::Op, std::string(1, ch), depth, false});
        ++p;
    }
    if (depth != 0) return false;
    // Parentheses that open a query of their own.
    std::vector<bool> open;
    for (size_t i = 0; i < out->size(); ++i) {
        Token& t = (*out)[i];
        const bool inside = std::find(open.begin(), open.end(), true) != open.end();
        if (isOp(t, ")") && !open.empty()) open.pop_back();
        t.inSubquery = inside;
        if (isOp(t, "(")) {
            const Token* next = i + 1 < out->size() ? &(*out)[i + 1] : nullptr;
            open.push_back(next && (isWord(*next, "SELECT") || isWord(*next, "WITH") || isWord(*next, "VALUES")));
        }
    }
    return true;
}

// A name as PostgreSQL compares it: unquoted, in lower case.
std::string folded(const Token& t)
{
    std::string s = t.text;
    if (t.kind == Tok::Word)
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool isName(const Token& t)
{
    return t.kind == Tok::Word || t.kind == Tok::Quoted;
}

// Words that end the select list or a clause at the outermost level.
bool clauseWord(const Token& t)
{
    for (const char* w : {"FROM", "WHERE", "GROUP", "HAVING", "WINDOW", "ORDER", "LIMIT", "OFFSET", "FETCH", "FOR"})
        if (isWord(t, w)) return true;
    return false;
}

// Words followed by a parenthesis that call no function of the catalog.
bool syntaxWord(const Token& t)
{
    for (const char* w : {"CAST", "EXISTS", "ARRAY", "ROW", "IN", "ANY", "ALL", "SOME", "COALESCE", "NULLIF",
                          "GREATEST", "LEAST", "EXTRACT", "POSITION", "SUBSTRING", "TRIM", "OVERLAY", "VALUES",
                          "SELECT", "AND", "OR", "NOT", "WHEN", "THEN", "ELSE", "CASE", "IS", "LIKE", "BETWEEN"})
        if (isWord(t, w)) return true;
    return false;
}

struct Select {
    std::vector<std::string> calls;   // functions the select list calls (outside queries of their own)
    bool hasFrom = false;
    bool grouped = false;
    size_t from = 0, fromEnd = 0;     // the FROM clause's tokens
    size_t where = 0, whereEnd = 0;   // the WHERE clause's tokens (none: where == whereEnd)
};

// Reads a SELECT's outermost clauses; false for a text that is none of the
// forms a bound is taken of.
bool readSelect(const std::vector<Token>& t, Select* q)
{
    const size_t n = t.size();
    if (n == 0 || !isWord(t[0], "SELECT")) return false;
    for (const Token& k : t) {
        if (k.depth != 0) continue;
        for (const char* w : {"UNION", "INTERSECT", "EXCEPT", "INTO"})
            if (isWord(k, w)) return false;
    }
    size_t i = 1;
    size_t items = i;
    while (i < n && !(t[i].depth == 0 && clauseWord(t[i]))) ++i;
    const size_t itemsEnd = i;
    for (size_t k = items; k < itemsEnd; ++k) {
        if (isWord(t[k], "OVER")) return false;
        if (t[k].inSubquery || !isName(t[k])) continue;
        if (k + 1 >= itemsEnd || !isOp(t[k + 1], "(") || syntaxWord(t[k])) continue;
        // A type after a cast, or after AS inside CAST(... AS type(n)).
        if (k > 0 && (isOp(t[k - 1], "::") || isWord(t[k - 1], "AS"))) continue;
        q->calls.push_back(folded(t[k]));
    }
    for (; i < n; ++i) {
        if (t[i].depth != 0) continue;
        if (isWord(t[i], "FROM")) {
            q->hasFrom = true;
            q->from = i + 1;
            size_t e = i + 1;
            while (e < n && !(t[e].depth == 0 && clauseWord(t[e]))) ++e;
            q->fromEnd = e;
        } else if (isWord(t[i], "WHERE")) {
            q->where = i + 1;
            size_t e = i + 1;
            while (e < n && !(t[e].depth == 0 && clauseWord(t[e]))) ++e;
            q->whereEnd = e;
        } else if (isWord(t[i], "GROUP")) {
            q->grouped = true;
        }
    }
    return true;
}

// The rows of VALUES (...), (...): -1 where it is no such text.
int64_t valuesRows(const std::vector<Token>& t)
{
    if (t.empty() || !isWord(t[0], "VALUES")) return -1;
    int64_t rows = 0;
    bool expectRow = true;
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i].depth != 0) continue;
        if (isOp(t[i], "(") && expectRow) {
            ++rows;
            expectRow = false;
        } else if (isOp(t[i], ")")) {
        } else if (isOp(t[i], ",") && !expectRow) {
            expectRow = true;
        } else if (isWord(t[i], "ORDER") || isWord(t[i], "LIMIT") || isWord(t[i], "OFFSET") || isWord(t[i], "FETCH")) {
            break;
        } else {
            return -1;
        }
    }
    return expectRow ? -1 : rows;
}

// The table the FROM clause names alone ([ONLY] name[.name] [[AS] alias]):
// its name as written, and what its columns may be qualified with.
bool oneTable(const std::vector<Token>& t, const Select& q, std::string* name, std::vector<std::string>* qualifiers)
{
    size_t i = q.from;
    const size_t e = q.fromEnd;
    if (i < e && isWord(t[i], "ONLY")) ++i;
    auto written = [](const Token& k) {
        if (k.kind == Tok::Word) return k.text;
        std::string s = "\"";
        for (char c : k.text) s += c == '"' ? std::string("\"\"") : std::string(1, c);
        return s + "\"";
    };
    if (i >= e || !isName(t[i])) return false;
    *name = written(t[i]);
    std::string last = folded(t[i]);
    ++i;
    if (i + 1 < e && isOp(t[i], ".") && isName(t[i + 1])) {
        *name += "." + written(t[i + 1]);
        last = folded(t[i + 1]);
        i += 2;
    }
    qualifiers->assign(1, last);
    if (i < e && isWord(t[i], "AS")) ++i;
    if (i < e && isName(t[i])) {
        // With an alias, the table's name no longer qualifies its columns.
        qualifiers->assign(1, folded(t[i]));
        ++i;
    }
    return i == e;
}

// A value of one row: a parameter, a number (signed), a string; cast or not.
bool valueAt(const std::vector<Token>& t, size_t i, size_t e)
{
    if (i < e && (isOp(t[i], "-") || isOp(t[i], "+"))) ++i;
    if (i >= e || !(t[i].kind == Tok::Param || t[i].kind == Tok::Number || t[i].kind == Tok::String)) return false;
    ++i;
    if (i < e && isOp(t[i], "::")) {
        ++i;
        if (i >= e || !isName(t[i])) return false;
        ++i;
        if (i < e && isOp(t[i], "(")) {
            while (i < e && !isOp(t[i], ")")) ++i;
            ++i;
        }
    }
    return i == e;
}

// A column of the table: [qualifier.]column over tokens [i, e).
std::optional<std::string> columnAt(const std::vector<Token>& t, size_t i, size_t e,
                                    const std::vector<std::string>& qualifiers)
{
    if (e - i == 1 && isName(t[i])) return folded(t[i]);
    if (e - i == 3 && isName(t[i]) && isOp(t[i + 1], ".") && isName(t[i + 2]) &&
        std::find(qualifiers.begin(), qualifiers.end(), folded(t[i])) != qualifiers.end())
        return folded(t[i + 2]);
    return std::nullopt;
}

// The columns the WHERE clause sets equal to one value each, among its
// conditions joined by AND; false where it joins any by OR.
bool equalities(const std::vector<Token>& t, const Select& q, const std::vector<std::string>& qualifiers,
                std::unordered_set<std::string>* columns)
{
    std::vector<std::pair<size_t, size_t>> conjuncts;
    size_t start = q.where;
    bool between = false;
    for (size_t i = q.where; i < q.whereEnd; ++i) {
        if (t[i].depth != 0) continue;
        if (isWord(t[i], "OR")) return false;
        if (isWord(t[i], "BETWEEN")) between = true;
        if (isWord(t[i], "AND")) {
            if (between) {
                between = false;
                continue;
            }
            conjuncts.emplace_back(start, i);
            start = i + 1;
        }
    }
    conjuncts.emplace_back(start, q.whereEnd);
    for (const auto& [b, e] : conjuncts) {
        size_t eq = b;
        while (eq < e && !(t[eq].depth == 0 && isOp(t[eq], "="))) ++eq;
        if (eq >= e) continue;
        if (auto col = columnAt(t, b, eq, qualifiers); col && valueAt(t, eq + 1, e)) columns->insert(*col);
        if (auto col = columnAt(t, eq + 1, e, qualifiers); col && valueAt(t, b, eq)) columns->insert(*col);
    }
    return true;
}

// Every function of the name: none returns a set, each is an aggregate,
// each is the database's own (below the first object id of a user's), none
// is volatile.
const char kFunctionQuery[] =
    "SELECT bool_and(NOT p.proretset)::text || ',' || bool_and(p.prokind = 'a')::text || ',' || "
    "bool_and(p.oid < 16384)::text || ',' || bool_and(p.provolatile <> 'v')::text FROM pg_catalog.pg_proc p "
    "WHERE p.proname = ?";
// The unique keys of a table as the search path finds it, their columns
// apart by \1 and the keys by \2: those of plain columns, over every row,
// checked as each row changes, of a table no other inherits from (a
// partitioned table's keys hold over its partitions).
const char kKeyQuery[] =
    "SELECT string_agg(k.cols, chr(2)) FROM (SELECT string_agg(a.attname, chr(1)) AS cols "
    "FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey) "
    "WHERE i.indrelid = pg_catalog.to_regclass(?) AND i.indisunique AND i.indimmediate AND i.indpred IS NULL "
    "AND i.indexprs IS NULL AND (c.relkind IN ('r', 'm') AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_inherits h "
    "WHERE h.inhparent = c.oid) OR c.relkind = 'p') GROUP BY i.indexrelid) k";

JdbcRowFacts& factsOf(JdbcConn* c)
{
    if (!c->jc_rowFacts) c->jc_rowFacts = new JdbcRowFacts;
    return *c->jc_rowFacts;
}

std::optional<JdbcRowFacts::Function> functionFacts(JdbcStmt* s, const std::string& name)
{
    JdbcRowFacts& f = factsOf(s->js_conn);
    if (auto it = f.functions.find(name); it != f.functions.end()) return it->second;
    const std::optional<std::string> got = JdbcAskCatalog(s, kFunctionQuery, name);
    if (!got) return std::nullopt;
    // "noSet,aggregate,builtIn,pure"; empty where no function has the name.
    bool flags[4] = {};
    std::string_view rest = *got;
    for (bool& flag : flags) {
        const size_t end = std::min(rest.find(','), rest.size());
        flag = rest.substr(0, end) == "true";
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    JdbcRowFacts::Function fn{!got->empty(), flags[0], flags[1], flags[2], flags[3]};
    if (f.functions.size() >= kFactsKept) f.functions.clear();
    f.functions.emplace(name, fn);
    return fn;
}

const std::vector<std::vector<std::string>>* tableKeys(JdbcStmt* s, const std::string& table)
{
    JdbcRowFacts& f = factsOf(s->js_conn);
    if (auto it = f.keys.find(table); it != f.keys.end()) return &it->second;
    const std::optional<std::string> got = JdbcAskCatalog(s, kKeyQuery, table);
    if (!got) return nullptr;
    std::vector<std::vector<std::string>> keys;
    size_t at = 0;
    while (!got->empty() && at <= got->size()) {
        const size_t end = std::min(got->find('\2', at), got->size());
        std::vector<std::string> cols;
        size_t c = at;
        while (c <= end) {
            const size_t stop = std::min(got->find('\1', c), end);
            cols.push_back(got->substr(c, stop - c));
            c = stop + 1;
        }
        keys.push_back(std::move(cols));
        at = end + 1;
    }
    if (f.keys.size() >= kFactsKept) f.keys.clear();
    return &f.keys.emplace(table, std::move(keys)).first->second;
}

// Whether every function the WHERE clause calls is the database's own and
// changes nothing: a SELECT of a table by its key then only reads, and may
// be run again when the key turns out gone.
bool whereOnlyReads(JdbcStmt* s, const std::vector<Token>& t, const Select& q)
{
    for (size_t k = q.where; k < q.whereEnd; ++k) {
        if (!isName(t[k]) || k + 1 >= q.whereEnd || !isOp(t[k + 1], "(") || syntaxWord(t[k])) continue;
        if (k > 0 && (isOp(t[k - 1], "::") || isWord(t[k - 1], "AS"))) continue;
        const auto fn = functionFacts(s, folded(t[k]));
        if (!fn || !fn->known || !fn->builtIn || !fn->pure) return false;
    }
    return true;
}

int64_t boundOf(JdbcStmt* s)
{
    std::vector<Token> t;
    if (!tokenize(s->js_sql, &t)) return -1;
    if (const int64_t rows = valuesRows(t); rows >= 0) return rows;
    Select q;
    if (!readSelect(t, &q)) return -1;
    bool noSet = true, aggregate = false;
    for (const std::string& name : q.calls) {
        const auto fn = functionFacts(s, name);
        if (!fn || !fn->known || !fn->builtIn) return -1;
        noSet = noSet && fn->noSet;
        aggregate = aggregate || fn->aggregate;
    }
    if (!noSet) return -1;
    if (!q.hasFrom) return 1;
    if (aggregate && !q.grouped) return 1;
    if (!q.calls.empty() || q.where == q.whereEnd || !whereOnlyReads(s, t, q)) return -1;
    std::string table;
    std::vector<std::string> qualifiers;
    std::unordered_set<std::string> equal;
    if (!oneTable(t, q, &table, &qualifiers) || !equalities(t, q, qualifiers, &equal) || equal.empty()) return -1;
    const auto* keys = tableKeys(s, table);
    if (!keys) return -1;
    for (const std::vector<std::string>& key : *keys) {
        if (std::all_of(key.begin(), key.end(), [&](const std::string& c) { return equal.count(c) != 0; })) {
            s->js_rowBoundByKey = 1;
            return 1;
        }
    }
    return -1;
}

// Texts after which a name may mean another object, or a function another
// kind: anything but a query, a change of rows or the start of a transaction
// or savepoint (SET, RESET, DISCARD, CREATE, DROP, ALTER, a transaction's
// end that undoes a SET LOCAL or a temporary table ...), and a query that
// calls set_config.
bool changesNames(const JdbcStmt* s)
{
    if (s->js_stmtKind == 2) return false;
    if (s->js_stmtKind != 1) {
        if (s->js_textFlags & JST_STATEMENTS) return true;
        const char* sql = s->js_sql ? SqlSkipTrivia(s->js_sql) : "";
        for (const char* word : {"BEGIN", "START", "SAVEPOINT", "RELEASE"}) {
            const size_t n = strlen(word);
            if (strncasecmp(sql, word, n) == 0 && !SqlNameChar(sql[n])) return false;
        }
        return true;
    }
    for (const char* p = s->js_sql; p && (p = strchr(p, '_')) != nullptr; ++p) {
        if (p - s->js_sql >= 3 && strncasecmp(p - 3, "set_config", 10) == 0) return true;
    }
    return false;
}

}  // namespace

int64_t JdbcCatalogRowBound(JdbcStmt* s)
{
    const JdbcConn* c = s->js_conn;
    if (s->js_rowBoundKnown && (!c || s->js_rowBoundAge == c->jc_rowFactsAge)) return s->js_rowBound;
    const bool asked = c && JdbcCatalogBoundsRows(c) && s->js_sql && s->js_stmtKind == 1 && !(s->js_flags & JSF_CALL) &&
                       s->js_jniEnv && c->jc_connection;
    s->js_rowBoundByKey = 0;
    s->js_rowBound = asked ? boundOf(s) : -1;
    s->js_rowBoundKnown = 1;
    if (c) s->js_rowBoundAge = c->jc_rowFactsAge;
    return s->js_rowBound;
}

void JdbcRowFactsFree(JdbcConn* c)
{
    delete c->jc_rowFacts;
    c->jc_rowFacts = nullptr;
    JdbcTypeRowsForget(c);
}

void JdbcRowFactsForget(JdbcConn* c, bool forms)
{
    if (!c) return;
    JdbcRowFactsFree(c);
    c->jc_rowFactsAge++;
    if (!forms) return;
    // The rows the connection remembers of texts' forms may be another
    // table's now: a round trip sized by them could take the Java heap.
    memset(c->jc_widthTexts, 0, sizeof c->jc_widthTexts);
    memset(c->jc_shortForms, 0, sizeof c->jc_shortForms);
    c->jc_shortFormsFixed = 0;
}

void JdbcRowFactsAfter(JdbcStmt* s)
{
    JdbcConn* c = s->js_conn;
    if (!c) return;
    // Any statement may have run code of the application's that made or
    // dropped a type; a type row, unlike a bound, is never checked later.
    JdbcTypeRowsForget(c);
    if (changesNames(s)) JdbcRowFactsForget(c);
}

int32_t JdbcRowBoundLimit(JdbcStmt* s)
{
    const JdbcConn* c = s->js_conn;
    if (!s->js_rowBoundByKey || !s->js_rowBoundKnown || s->js_rowBound < 0 || !c ||
        s->js_rowBoundAge != c->jc_rowFactsAge)
        return 0;
    const int64_t limit = s->js_rowBound + 1;
    if (s->js_maxRows != 0 && s->js_maxRows <= s->js_rowBound) return 0;
    return static_cast<int32_t>(limit);
}

bool JdbcRowBoundBroken(JdbcStmt* s)
{
    if (!JdbcRowBoundLimit(s)) return false;
    const uint32_t most = static_cast<uint32_t>(s->js_rowBound) + 1;
    if (s->js_resultSet && (!s->js_ahead || (!s->js_ahead->whole && s->js_ahead->rows < most))) {
        // (Already in the JDBC driver's hands: the limit made them come with the execute.)
        if (JdbcReadAheadRows(s, most) != 0) return false;
    }
    if (!s->js_ahead || s->js_ahead->rows <= static_cast<uint64_t>(s->js_rowBound)) return false;
    // The key the bound stood on is gone (another connection dropped it, a
    // name now means another table): what the connection learnt goes, and
    // the statement runs again without a bound.
    JdbcRowFactsForget(s->js_conn);
    s->js_rowBoundByKey = 0;
    s->js_rowBound = -1;
    return true;
}
