#include "util/sqlverb.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool identChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           u >= 0x80;
}

// Past blanks and comments ("--" to the end of the line, "/* */" nested as
// the servers nest them; one left open runs to the end).
const char* skipTrivia(const char* p)
{
    for (;;) {
        while (isSpace(*p)) ++p;
        if (p[0] == '-' && p[1] == '-') {
            const char* nl = strchr(p, '\n');
            p = nl ? nl + 1 : p + strlen(p);
            continue;
        }
        if (p[0] != '/' || p[1] != '*') return p;
        int depth = 0;
        while (*p) {
            if (p[0] == '/' && p[1] == '*') {
                ++depth;
                p += 2;
            } else if (p[0] == '*' && p[1] == '/') {
                p += 2;
                if (--depth == 0) break;
            } else {
                ++p;
            }
        }
    }
}

// The word at p (any case), not the start of a longer one: past it, else null.
const char* word(const char* p, const char* w)
{
    for (; *w; ++w, ++p) {
        if (upper(*p) != *w) return nullptr;
    }
    return identChar(*p) ? nullptr : p;
}

// Past a quoted literal or identifier that starts at p ('...', "...",
// E'...' with backslash escapes, $tag$...$tag$), else p itself. One left
// open runs to the end.
const char* skipQuoted(const char* p, const char* start)
{
    const bool wordBefore = p > start && identChar(p[-1]);
    if (*p == '\'' || *p == '"') {
        const char q = *p;
        const bool escapes = q == '\'' && p > start && upper(p[-1]) == 'E' && !(p - 1 > start && identChar(p[-2]));
        for (++p; *p; ++p) {
            if (escapes && *p == '\\' && p[1]) {
                ++p;
            } else if (*p == q) {
                if (p[1] != q) return p + 1;
                ++p;
            }
        }
        return p;
    }
    if (*p == '$' && !wordBefore) {
        const char* t = p + 1;
        if (*t >= '0' && *t <= '9') return p;   // a positional parameter
        while (identChar(*t) && *t != '$') ++t;
        if (*t != '$') return p;
        const std::string_view tag(p, static_cast<size_t>(t - p + 1));
        const char* end = strstr(t + 1, std::string(tag).c_str());
        return end ? end + tag.size() : t + strlen(t);
    }
    return p;
}

// Past the parenthesised text that starts at p (at its '('), quotes and
// comments within included; null when it is not closed.
const char* skipParens(const char* p, const char* start)
{
    int depth = 0;
    while (*p) {
        const char* t = skipTrivia(p);
        if (t != p) {
            p = t;
            continue;
        }
        const char* q = skipQuoted(p, start);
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
const char* skipName(const char* p, const char* start)
{
    if (*p == '"') {
        const char* q = skipQuoted(p, start);
        return q[-1] == '"' ? q : nullptr;
    }
    const char* q = p;
    while (identChar(*q)) ++q;
    return q == p ? nullptr : q;
}

SqlVerb verbAt(const char* p, const char* start, int depth);

// The common table expressions after WITH, then the statement they serve.
SqlVerb withVerb(const char* p, const char* start, int depth)
{
    bool writes = false;
    p = skipTrivia(p);
    if (const char* r = word(p, "RECURSIVE")) p = r;
    for (;;) {
        p = skipName(skipTrivia(p), start);
        if (!p) return SQLV_OTHER;
        p = skipTrivia(p);
        if (*p == '(') {
            p = skipParens(p, start);
            if (!p) return SQLV_OTHER;
            p = skipTrivia(p);
        }
        p = word(p, "AS");
        if (!p) return SQLV_OTHER;
        p = skipTrivia(p);
        if (const char* n = word(p, "NOT")) p = skipTrivia(n);
        if (const char* m = word(p, "MATERIALIZED")) p = skipTrivia(m);
        if (*p != '(') return SQLV_OTHER;
        const SqlVerb inner = verbAt(p + 1, start, depth + 1);
        if (inner != SQLV_SELECT) writes = true;
        p = skipParens(p, start);
        if (!p) return SQLV_OTHER;
        p = skipTrivia(p);
        if (*p != ',') break;
        ++p;
    }
    const SqlVerb main = verbAt(p, start, depth + 1);
    return main == SQLV_SELECT && writes ? SQLV_OTHER : main;
}

SqlVerb verbAt(const char* p, const char* start, int depth)
{
    // Deeper nesting than any statement needs is not read.
    if (depth > 16) return SQLV_OTHER;
    // Only a query stands in parentheses.
    bool parenthesised = false;
    for (p = skipTrivia(p); *p == '('; p = skipTrivia(p + 1)) parenthesised = true;
    if (word(p, "SELECT")) return SQLV_SELECT;
    if (parenthesised) {
        const char* w = word(p, "WITH");
        return w && withVerb(w, start, depth) == SQLV_SELECT ? SQLV_SELECT : SQLV_OTHER;
    }
    if (word(p, "INSERT")) return SQLV_INSERT;
    if (word(p, "UPDATE")) return SQLV_UPDATE;
    if (word(p, "DELETE")) return SQLV_DELETE;
    if (const char* w = word(p, "WITH")) return withVerb(w, start, depth);
    return SQLV_OTHER;
}

}  // namespace

SqlVerb s_sqlverb(const char* text)
{
    return text ? verbAt(text, text, 0) : SQLV_OTHER;
}
