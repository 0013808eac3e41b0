// The template interpreter shared by tmpl_expand and the regeneration. It
// runs a template up to its next argument reference, so that a caller that
// must first produce that argument can stop there and resume later: the
// position is the interpreter's only state.
#pragma once
#include <cstddef>

#include "scrs/parser/ptree.h"

struct TmplStop {
    const unsigned char* next;  // where to resume; null at the template's end
    int arg;                    // the argument to insert (1-based; 0 or past the last: "NULL")
};

// literal(p, n): n ordinary bytes to copy. text(n): argument n's text for a
// section test, possibly rewritten in place by the test, or null.
template <typename Literal, typename Text>
TmplStop tmpl_run(const unsigned char* p, Literal&& literal, Text&& text)
{
    // Forward to the byte after the first marker FF code c, or null at the end.
    const auto skip_to = [](const unsigned char* q, auto accept) -> const unsigned char* {
        for (;;) {
            while (*q && *q != TMPL_MARKER) ++q;
            if (!*q || !q[1]) return nullptr;
            if (accept(q[1], q[2])) return q;
            q += 2;  // any other marker is stepped over
        }
    };
    for (;;) {
        const unsigned char* run = p;
        while (*p && *p != TMPL_MARKER) ++p;
        if (p > run) literal(run, static_cast<size_t>(p - run));
        if (!*p || !p[1]) return {nullptr, 0};
        const unsigned char code = p[1];
        if (code == TMPL_ARG) {
            if (!p[2]) return {nullptr, 0};
            return {p + 3, p[2]};
        }
        if (code == TMPL_IF) {
            // Test the section's branches until one holds or the else or end
            // marker of the section is reached.
            for (;;) {
                const unsigned char c = p[2];
                if (!c || !p[3] || !p[4]) return {nullptr, 0};
                if (tmpl_test(p[3], text(p[4]))) {
                    p += 5;
                    break;
                }
                p = skip_to(p + 5, [c](unsigned char k, unsigned char kc) {
                    return kc == c && (k == TMPL_ELSEIF || k == TMPL_ELSE || k == TMPL_END);
                });
                if (!p) return {nullptr, 0};
                if (p[1] != TMPL_ELSEIF) {
                    p += 3;
                    break;
                }
            }
            continue;
        }
        if (code == TMPL_ELSEIF || code == TMPL_ELSE) {
            // The branch before was taken: the rest of the section is not.
            if (!p[2]) return {nullptr, 0};
            const unsigned char c = p[2];
            p = skip_to(p + 3, [c](unsigned char k, unsigned char kc) { return k == TMPL_END && kc == c; });
            if (!p) return {nullptr, 0};
            p += 3;
            continue;
        }
        if (code == TMPL_END) {
            if (!p[2]) return {nullptr, 0};
            p += 3;
            continue;
        }
        p += 2;  // unknown code: the marker is dropped, the bytes after it kept
    }
}
