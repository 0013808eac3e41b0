/*
 * Finds where SQL comments and quoted literals end, so that a scan can jump over them. Functions
 * given an end pointer stop there, while SqlCommentEnd and SqlSkipTrivia rely on a terminating
 * null. Where nothing starts at p, SqlLiteralEnd returns p itself and SqlCommentEnd returns null.
 */
#include "util/sqllex.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Past the quoted literal that starts at p, or end when it is not closed.
const char* skipQuoted(const char* p, const char* end) { return SqlQuotedEnd(p + 1, end, *p); }

}  // namespace

const char* SqlQuotedEnd(const char* q, const char* end, char close)
{
    for (; q < end; ++q) {
        if (*q != close) continue;
        // In 'it''s' the doubled quote is skipped as a pair, and the last one ends the literal.
        if (q + 1 < end && q[1] == close) {
            ++q;
            continue;
        }
        return q + 1;
    }
    return end;
}

bool SqlNameChar(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           u >= 0x80;
}

const char* SqlCommentEnd(const char* p, bool escapeOpeners)
{
    if (p[0] == '-' && p[1] == '-') {
        if (escapeOpeners && (p[2] == '*' || (p[2] == '(' && p[3] == '*'))) return nullptr;
        const char* end = strchr(p, '\n');
        // The newline is left in place; SqlSkipTrivia then takes it as a blank.
        return end ? end : p + strlen(p);
    }
    if (p[0] != '/' || p[1] != '*') return nullptr;
    int depth = 0;
    for (const char* q = p; *q;) {
        if (q[0] == '/' && q[1] == '*') {
            ++depth;
            q += 2;
        } else if (q[0] == '*' && q[1] == '/') {
            q += 2;
            if (--depth == 0) return q;
        } else {
            ++q;
        }
    }
    return p + strlen(p);
}

const char* SqlSkipTrivia(const char* p)
{
    for (;;) {
        while (isSpace(*p)) ++p;
        const char* end = SqlCommentEnd(p);
        if (!end) return p;
        p = end;
    }
}

const char* SqlLiteralEnd(const char* begin, const char* p, const char* end, const SqlLiteralForms& forms)
{
    const char c = *p;
    if (c == '"') return skipQuoted(p, end);
    if (c == '\'') {
        // The E must stand alone: in nameE'x' it is the end of a name and does not turn on
        // escapes.
        const bool escaped = forms.backslashStrings ||
                             (forms.escapeStrings && p > begin && (p[-1] == 'E' || p[-1] == 'e') &&
                              (p - 1 == begin || !SqlNameChar(p[-2])));
        if (!escaped) return skipQuoted(p, end);
        for (const char* q = p + 1; q < end; ++q) {
            if (*q == '\\') {
                if (q + 1 < end) ++q;
            } else if (*q == '\'') {
                if (q + 1 < end && q[1] == '\'') {
                    ++q;
                    continue;
                }
                return q + 1;
            }
        }
        return end;
    }
    if (c != '$' || !forms.dollarQuotes || (p > begin && SqlNameChar(p[-1]))) return p;
    // $tag$ ... $tag$, the tag a name that does not start with a digit, or empty.
    const char* q = p + 1;
    // A digit here leaves q in place, so a marker such as $1 is no literal.
    if (q < end && !(*q >= '0' && *q <= '9'))
        while (q < end && *q != '$' && SqlNameChar(*q)) ++q;
    if (q >= end || *q != '$') return p;
    // The tag keeps both dollars: in $a$x$a$ it is $a$, found at 1 in the rest, and the result is
    // 2 + 1 + 1 + 3 = 7, just past the text.
    const std::string tag(p, static_cast<size_t>(q - p) + 1);
    const std::string_view rest(q + 1, static_cast<size_t>(end - q - 1));
    const size_t close = rest.find(tag);
    return close == std::string_view::npos ? end : q + 1 + close + tag.size();
}
