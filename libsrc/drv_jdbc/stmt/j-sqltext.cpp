#include "drv_jdbc/stmt/j-sqltext.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "agent/errcodes.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "rowset/sqltypes.h"
#include "util/sqllex.h"
#include "util/sqlverb.h"
#include "util/utstr.h"

namespace {

enum SectionForm { FORM_NONE = 0, FORM_BRACE = 1, FORM_COMMENT = 2 };

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Text starting with word in any case.
bool startsWithNoCase(const char* text, const char* word)
{
    for (; *word; text++, word++) {
        if (lower(*text) != lower(*word)) return false;
    }
    return true;
}

// Where word occurs in text in any case, or npos.
size_t findNoCase(const std::string& text, const char* word)
{
    const size_t n = strlen(word);
    for (size_t i = 0; i + n <= text.size(); i++) {
        if (startsWithNoCase(text.c_str() + i, word)) return i;
    }
    return std::string::npos;
}

// A character the scan copies as it stands outside quotes and escapes: no
// quote, comment start, brace, statement end, marker or control character.
bool plainChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && c != '\'' && c != '"' && c != '-' && c != '/' && c != '{' && c != '}' && c != ';' &&
           c != '?' && c != '$';
}

// Reduces one closed escape section to what the scanned text keeps of it.
void reduceSection(std::string& out, const std::string& section, SectionForm form, JdbcStmt* stmt,
                   unsigned* markers, const SqlLiteralForms& forms)
{
    // Nested sections are reduced and their markers numbered by a scan of
    // their own; its result does not matter here.
    std::string inner;
    StmtTextScan(inner, section.c_str(), nullptr, markers, forms);
    const char* text = s_skipblanks(inner.c_str());

    // A vendor clause and a product clause lead the content of a comment
    // section.
    if (form == FORM_COMMENT && startsWithNoCase(text, "Vendor")) {
        const char* first = strchr(text, ',');
        const char* second = first ? strchr(first + 1, ',') : nullptr;
        if (second) text = s_skipblanks(second + 1);
    }

    if (*text == ':') {
        // {? = call p(...)}: the result marker, then ":=" and the call.
        std::string rest = text;
        const size_t eq = rest.find('=');
        std::string head = rest.substr(0, eq);
        while (!head.empty() && isBlank(head.back())) head.pop_back();
        out += head;
        out += " :";
        if (eq == std::string::npos) return;
        rest.erase(0, eq);
        const size_t call = findNoCase(rest, "CALL ");
        if (call != std::string::npos) {
            if (stmt) stmt->js_textFlags |= JST_CALL;
            rest.erase(call, 5);
        }
        out += rest;
        return;
    }
    if (const char* args = s_keyword("CALL", text)) {
        if (stmt) stmt->js_textFlags |= JST_CALL;
        out += args;
    }
    // Scalar functions, date and time literals, outer joins and escape
    // characters leave nothing in the scanned text.
}

}  // namespace

int StmtTextScan(std::string& out, const char* text, JdbcStmt* stmt, unsigned* markers, const SqlLiteralForms& forms)
{
    if (stmt) {
        stmt->js_textFlags = 0;
        stmt->js_stmtKind = 0;
    }
    int depth = 0;
    SectionForm form = FORM_NONE;
    SectionForm enclosing[kMaxEscapeDepth];
    std::string section;
    auto open = [&](SectionForm f) {
        if (depth >= kMaxEscapeDepth) return false;
        enclosing[depth++] = form;
        form = f;
        return true;
    };
    auto close = [&] {
        form = enclosing[--depth];
        return depth == 0;
    };

    const char* p = text ? text : "";
    const char* const begin = p;
    const char* const textEnd = p + strlen(p);
    out.reserve(out.size() + static_cast<size_t>(textEnd - p) + 8);
    while (*p) {
        if (depth == 0) {
            // A run of characters that none of the rules below touches goes
            // over whole.
            const char* q = p;
            while (plainChar(*q)) ++q;
            if (q != p) {
                out.append(p, static_cast<size_t>(q - p));
                p = q;
                continue;
            }
        }
        const char c = *p;
        std::string& dst = depth ? section : out;
        // A literal is copied as it stands, at any depth: braces and
        // markers inside it are text.
        if (const char* past = SqlLiteralEnd(begin, p, textEnd, forms); past != p) {
            dst.append(p, static_cast<size_t>(past - p));
            p = past;
            continue;
        }
        // A comment is text: a marker, quote or brace in it is none.
        if (const char* end = SqlCommentEnd(p, true)) {
            dst.append(p, static_cast<size_t>(end - p));
            p = end;
            continue;
        }
        if (c == '-' && p[1] == '-' && p[2] == '*') {
            if (p[3] == '(') {
                const bool outermost = depth == 0;
                if (!open(FORM_COMMENT)) return ER_SYNTAX;
                if (outermost) {
                    section.clear();
                } else {
                    section.append(p, 4);
                }
                p += 4;
                continue;
            }
            if (p[3] == ')' && form == FORM_COMMENT) {
                if (close()) {
                    reduceSection(out, section, FORM_COMMENT, stmt, markers, forms);
                } else {
                    section.append(p, 4);
                }
                p += 4;
                continue;
            }
            dst.append(p, 3);
            p += 3;
            continue;
        }
        if (c == '{') {
            const bool outermost = depth == 0;
            if (!open(FORM_BRACE)) return ER_SYNTAX;
            if (outermost) {
                section.clear();
            } else {
                section += c;
            }
            p++;
            continue;
        }
        if (c == '}' && form == FORM_BRACE) {
            if (close()) {
                reduceSection(out, section, FORM_BRACE, stmt, markers, forms);
            } else {
                section += c;
            }
            p++;
            continue;
        }
        if (depth > 0) {
            section += c;
            p++;
            continue;
        }
        if (c == ';') {
            p = s_skipblanks(p + 1);
            if (!*p) break;   // a final ';' is dropped
            if (stmt) {
                stmt->js_textFlags |= JST_STATEMENTS;
                if (JdbcSavepointText(p) || JdbcCommitText(p)) stmt->js_textFlags |= JST_TXN_LATER;
            }
            out += ";\n";
            out += *p++;      // the first character of the next statement, as it stands
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            out += (c == '\n' || c == '\r') ? '\n' : ' ';
            p++;
            continue;
        }
        if (c == '?') {
            out += ':';
            out += std::to_string(++*markers);
            if (stmt) stmt->js_textFlags |= JST_MARKERS;
            p++;
            continue;
        }
        out += c;
        p++;
    }
    return depth == 0 ? 0 : ER_SYNTAX;
}

namespace {

const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

// The end of a long-form opener "--(*vendor(name),product(ODBC)" at p (any
// case, blanks between its parts), or null when p starts none.
const char* vendorOpener(const char* p)
{
    if (strncmp(p, "--(*", 4) != 0) return nullptr;
    p = skipBlanks(p + 4);
    if (!startsWithNoCase(p, "vendor")) return nullptr;
    p = skipBlanks(p + 6);
    if (*p != '(') return nullptr;
    while (*p && *p != ')' && *p != '\n') p++;
    if (*p != ')') return nullptr;
    p = skipBlanks(p + 1);
    if (*p != ',') return nullptr;
    p = skipBlanks(p + 1);
    if (!startsWithNoCase(p, "product")) return nullptr;
    p = skipBlanks(p + 7);
    if (*p != '(') return nullptr;
    p = skipBlanks(p + 1);
    if (!startsWithNoCase(p, "odbc")) return nullptr;
    p = skipBlanks(p + 4);
    return *p == ')' ? p + 1 : nullptr;
}

}  // namespace

std::string StmtTextVendorEscapes(const char* text, const SqlLiteralForms& forms)
{
    std::string out;
    const char* p = text ? text : "";
    if (!strstr(p, "--(*")) return p;
    const char* const begin = p;
    const char* const textEnd = p + strlen(p);
    int open = 0;
    while (*p) {
        const char c = *p;
        if (const char* past = SqlLiteralEnd(begin, p, textEnd, forms); past != p) {
            out.append(p, past);
            p = past;
            continue;
        }
        if (const char* end = vendorOpener(p)) {
            // The content follows the brace at once: JDBC drivers read
            // "{fn", "{d" and the like as one word.
            out += '{';
            ++open;
            p = skipBlanks(end);
            continue;
        } else if (open > 0 && strncmp(p, "*)--", 4) == 0) {
            out += '}';
            --open;
            p += 4;
            continue;
        }
        out += c;
        p++;
    }
    return out;
}

uint16_t StmtTextKind(const char* text)
{
    switch (s_sqlverb(text)) {
    case SQLV_SELECT: return 1;
    case SQLV_INSERT:
    case SQLV_UPDATE:
    case SQLV_DELETE: return 2;
    default: return 3;
    }
}

void StmtTextBlankNullFunctions(char* text, const SqlLiteralForms& forms)
{
    if (!text || !strchr(text, '{')) return;
    char* const textEnd = text + strlen(text);
    for (char* p = text; *p; p++) {
        if (const char* past = SqlLiteralEnd(text, p, textEnd, forms); past != p) {
            p += past - p - 1;
            continue;
        }
        if (*p != '{') continue;
        char* q = s_skipblanks(p + 1);
        if (lower(q[0]) == 'f' && lower(q[1]) == 'n') q = s_skipblanks(q + 2);
        if (strncmp(q, "(null)", 6) == 0) {
            q += 6;
        } else if (q[0] == '(' && q[1] == ')') {
            q += 2;
        } else if (strncmp(q, "null", 4) == 0) {
            q += 4;
        } else {
            continue;
        }
        while (isBlank(*q) || *q == '(' || *q == ')') q++;
        if (*q != '}') continue;
        const size_t n = static_cast<size_t>(q - p) + 1;
        memset(p, ' ', n);
        memcpy(p, "null", 4);
        p = q;
    }
}

namespace {

// The end of the literal or comment that starts at t[i], or i.
size_t skipText(const std::string& t, size_t i, const SqlLiteralForms& forms)
{
    const char* const end = t.data() + t.size();
    if (const char* past = SqlLiteralEnd(t.data(), t.data() + i, end, forms); past != t.data() + i)
        return static_cast<size_t>(past - t.data());
    if (const char* close = SqlCommentEnd(t.c_str() + i, true)) return static_cast<size_t>(close - t.c_str());
    return i;
}

size_t skipBlanks(const std::string& t, size_t i)
{
    while (i < t.size() && isBlank(t[i])) ++i;
    return i;
}

std::string trimmed(const std::string& t)
{
    const size_t from = skipBlanks(t, 0);
    size_t to = t.size();
    while (to > from && isBlank(t[to - 1])) --to;
    return t.substr(from, to - from);
}

// The SQL type of an ODBC type name of the CONVERT escape (an ODBC 2
// date or time name as its ODBC 3 type), or 0.
int16_t convertType(const std::string& name)
{
    const SqlTypeRow* r = SqlTypeNamed(name.data(), name.size());
    return r ? r->odbc3 : 0;
}

// A CONVERT escape that opens at t[at] ('{'), written as a CAST into
// *cast, with *end after its closing brace; false for any other text.
bool convertAt(const std::string& t, size_t at, TypeNameFn nameOf, HASHTAB* types, const SqlLiteralForms& forms,
               std::string* cast, size_t* end)
{
    size_t p = skipBlanks(t, at + 1);
    if (!startsWithNoCase(t.c_str() + p, "fn") || p + 2 >= t.size() || !isBlank(t[p + 2])) return false;
    p = skipBlanks(t, p + 2);
    if (!startsWithNoCase(t.c_str() + p, "convert")) return false;
    p = skipBlanks(t, p + 7);
    if (p >= t.size() || t[p] != '(') return false;
    // The call's closing parenthesis and its last comma outside nested
    // calls, escapes, literals and comments.
    const size_t args = p + 1;
    size_t comma = std::string::npos;
    int parens = 1, braces = 0;
    for (p = args; p < t.size(); ++p) {
        const size_t past = skipText(t, p, forms);
        if (past != p) {
            p = past - 1;
            continue;
        }
        const char c = t[p];
        if (c == '(') ++parens;
        if (c == '{') ++braces;
        if (c == '}') --braces;
        if (c == ',' && parens == 1 && braces == 0) comma = p;
        if (c == ')' && --parens == 0) break;
    }
    if (p >= t.size() || comma == std::string::npos) return false;
    const size_t close = skipBlanks(t, p + 1);
    if (close >= t.size() || t[close] != '}') return false;
    const int16_t type = convertType(trimmed(t.substr(comma + 1, p - comma - 1)));
    const char* name = type ? nameOf(types, type) : nullptr;
    if (!name || !*name) return false;
    *cast = "CAST(" + StmtTextConvertCasts(trimmed(t.substr(args, comma - args)).c_str(), nameOf, types, forms) +
            " AS " + name + ")";
    *end = close + 1;
    return true;
}

}  // namespace

std::string StmtTextConvertCasts(const char* text, TypeNameFn nameOf, HASHTAB* types, const SqlLiteralForms& forms)
{
    const std::string t = text ? text : "";
    std::string out;
    for (size_t i = 0; i < t.size();) {
        const size_t past = skipText(t, i, forms);
        if (past != i) {
            out.append(t, i, past - i);
            i = past;
            continue;
        }
        std::string cast;
        size_t end = 0;
        if (t[i] == '{' && convertAt(t, i, nameOf, types, forms, &cast, &end)) {
            out += cast;
            i = end;
            continue;
        }
        out += t[i++];
    }
    return out;
}

int StmtTextAnalyse(JdbcStmt* s, const char* sql, const SqlLiteralForms& forms)
{
    StmtTextFree(s);
    s->js_markerCount = 0;
    const std::string rest = StmtTextVendorEscapes(s_skipblanks(sql ? sql : ""), forms);
    s->js_sql = strdup(rest.c_str());
    if (!s->js_sql) return ER_NO_MEMORY;
    std::string scanned;
    unsigned markers = 0;
    const int rc = StmtTextScan(scanned, rest.c_str(), s, &markers, forms);
    s->js_sqlScanned = strdup(scanned.c_str());
    if (!s->js_sqlScanned) return ER_NO_MEMORY;
    if (rc) return rc;
    // The parameter count is 16 bits wide everywhere it travels.
    if (markers > UINT16_MAX) return ER_NOT_CAPABLE;
    s->js_markerCount = static_cast<uint16_t>(markers);
    s->js_stmtKind = StmtTextKind(s->js_sql);
    StmtTextBlankNullFunctions(s->js_sql, forms);
    return 0;
}

JdbcStmt* StmtTextFree(JdbcStmt* stmt)
{
    if (stmt) {
        std::free(stmt->js_sql);
        stmt->js_sql = nullptr;
        std::free(stmt->js_sqlScanned);
        stmt->js_sqlScanned = nullptr;
    }
    return stmt;
}
