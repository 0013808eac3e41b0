/*
 * Tests argument texts for a template's conditional sections and expands templates into a pool.
 * tmpl_expand lets tmpl_run copy literal bytes and choose sections through tmpl_test, then inserts
 * the argument at which it stopped and resumes after it.
 */
#include <cstring>

#include "scrs/parser/ptree.h"
#include "scrs/parser/tmplrun.h"

int tmpl_is_empty(const char* text)
{
    if (!text || strcmp(text, "%") == 0) return 1;
    while (*text == ' ') ++text;
    return *text == '\0';
}

int tmpl_has_wildcards(char* text)
{
    if (!text) return 0;
    bool escaped = false;
    for (const char* p = text; *p; ++p) {
        if (*p != '_' && *p != '%') continue;
        // The first test keeps p[-1] inside the text.
        if (p == text || p[-1] != '\\') return 1;
        escaped = true;
    }
    if (!escaped) return 0;
    // Only escaped wildcards were found, so their backslashes are dropped in place: a\_b becomes
    // a_b. The text only shrinks, so out never passes p.
    char* out = text;
    for (const char* p = text; *p; ++p) {
        if (*p == '\\' && (p[1] == '_' || p[1] == '%')) continue;
        *out++ = *p;
    }
    *out = '\0';
    return 0;
}

int tmpl_test(int test, char* text)
{
    switch (test) {
    case 1: return tmpl_is_empty(text);
    case 2: return !tmpl_is_empty(text);
    case 3: return tmpl_has_wildcards(text);
    case 4: return !tmpl_has_wildcards(text);
    default: return 0;
    }
}

void tmpl_expand(MPL* pool, const char* tmpl, char** args, int nargs)
{
    static char empty[] = "";
    const auto literal = [pool](const unsigned char* p, size_t n) { mpl_grow(pool, p, n); };
    const auto text = [&](int n) -> char* { return n >= 1 && n <= nargs ? args[n - 1] : empty; };
    const auto* p = reinterpret_cast<const unsigned char*>(tmpl ? tmpl : "");
    while (p) {
        const TmplStop stop = tmpl_run(p, literal, text);
        p = stop.next;
        if (!p) break;
        // A number out of range writes NULL; a null argument within range writes nothing.
        if (stop.arg < 1 || stop.arg > nargs)
            mpl_grow(pool, "NULL", 4);
        else if (args[stop.arg - 1])
            mpl_grow(pool, args[stop.arg - 1], strlen(args[stop.arg - 1]));
    }
    mpl_putc(pool, '\0');
}
