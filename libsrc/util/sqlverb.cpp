#include "util/sqlverb.h"

#include <cstring>

#include "util/sqllex.h"

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The kind of a text is read with every literal form a database has: a
// dollar quote or an escape string read where the database has none only
// makes the reading give up early (SQLV_OTHER), never take a verb from
// inside a literal.
constexpr SqlLiteralForms kAllForms{true, true, false};

const char* skipTrivia(const char* p) { return SqlSkipTrivia(p); }

// The word at p (any case), not the start of a longer one: past it, else null.
const char* word(const char* p, const char* w)
{
    for (; *w; ++w, ++p) {
        if (upper(*p) != *w) return nullptr;
    }
    return SqlNameChar(*p) ? nullptr : p;
}

// The whole text being read.
struct Text {
    const char* begin;
    const char* end;
};

// Past a quoted literal or identifier that starts at p, else p itself. One
// left open runs to the end.
const char* skipQuoted(const char* p, const Text& text)
{
    return SqlLiteralEnd(text.begin, p, text.end, kAllForms);
}

// Past the parenthesised text that starts at p (at its '('), quotes and
// comments within included; null when it is not closed.
const char* skipParens(const char* p, const Text& text)
{
    int depth = 0;
    while (*p) {
        const char* t = skipTrivia(p);
        if (t != p) {
            p = t;
            continue;
        }
        const char* q = skipQuoted(p, text);
        if (q != p) {
            p = q;
            continue;
        }
        if (*p == '(') ++depth;
        else if (*p == ')' && --depth == 0) return p + 1;
        ++p;
    }
    return nullptr;
}

// Past an identifier, plain or quoted; null when none starts at p.
const char* skipName(const char* p, const Text& text)
{
    if (*p == '"') {
        const char* q = skipQuoted(p, text);
        return q[-1] == '"' ? q : nullptr;
    }
    const char* q = p;
    while (SqlNameChar(*q)) ++q;
    return q == p ? nullptr : q;
}

SqlVerb verbAt(const char* p, const Text& text, int depth);

// The common table expressions after WITH, then the statement they serve.
SqlVerb withVerb(const char* p, const Text& text, int depth)
{
    bool writes = false;
    p = skipTrivia(p);
    if (const char* r = word(p, "RECURSIVE")) p = r;
    for (;;) {
        p = skipName(skipTrivia(p), text);
        if (!p) return SQLV_OTHER;
        p = skipTrivia(p);
        if (*p == '(') {
            p = skipParens(p, text);
            if (!p) return SQLV_OTHER;
            p = skipTrivia(p);
        }
        p = word(p, "AS");
        if (!p) return SQLV_OTHER;
        p = skipTrivia(p);
        if (const char* n = word(p, "NOT")) p = skipTrivia(n);
        if (const char* m = word(p, "MATERIALIZED")) p = skipTrivia(m);
        if (*p != '(') return SQLV_OTHER;
        const SqlVerb inner = verbAt(p + 1, text, depth + 1);
        if (inner != SQLV_SELECT) writes = true;
        p = skipParens(p, text);
        if (!p) return SQLV_OTHER;
        p = skipTrivia(p);
        if (*p != ',') break;
        ++p;
    }
    const SqlVerb main = verbAt(p, text, depth + 1);
    return main == SQLV_SELECT && writes ? SQLV_OTHER : main;
}

SqlVerb verbAt(const char* p, const Text& text, int depth)
{
    // Deeper nesting than any statement needs is not read.
    if (depth > 16) return SQLV_OTHER;
    // Only a query stands in parentheses.
    bool parenthesised = false;
    for (p = skipTrivia(p); *p == '('; p = skipTrivia(p + 1)) parenthesised = true;
    if (word(p, "SELECT")) return SQLV_SELECT;
    if (parenthesised) {
        const char* w = word(p, "WITH");
        return w && withVerb(w, text, depth) == SQLV_SELECT ? SQLV_SELECT : SQLV_OTHER;
    }
    if (word(p, "INSERT")) return SQLV_INSERT;
    if (word(p, "UPDATE")) return SQLV_UPDATE;
    if (word(p, "DELETE")) return SQLV_DELETE;
    if (const char* w = word(p, "WITH")) return withVerb(w, text, depth);
    return SQLV_OTHER;
}

}  // namespace

SqlVerb s_sqlverb(const char* text)
{
    return text ? verbAt(text, Text{text, text + strlen(text)}, 0) : SQLV_OTHER;
}
