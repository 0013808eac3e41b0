// Passwords never reach the trace: connection strings and database options
// are shown with every password value replaced by "***".
#include <cstring>

#include "odbc/trace.h"

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(const char* a, size_t n, const char* b)
{
    if (strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool ends_nocase(const char* a, size_t n, const char* suffix)
{
    size_t m = strlen(suffix);
    return n >= m && equals_nocase(a + n - m, m, suffix);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Key of a connection-string item without surrounding blanks.
void trim(const char** s, size_t* n)
{
    while (*n && is_blank(**s)) ++*s, --*n;
    while (*n && is_blank((*s)[*n - 1])) --*n;
}

bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '-';
}

// Where a property name may begin inside database options.
bool is_boundary(char c) { return strchr(";&?{:/, \t", c) != nullptr; }

bool is_password_name(const char* name, size_t n)
{
    return equals_nocase(name, n, "pwd") || ends_nocase(name, n, "password");
}

// End of a property value starting at v: a braced or quoted value runs to
// its closing character, any other to the next separator.
const char* skip_value(const char* v)
{
    if (*v == '{') {
        int depth = 0;
        for (; *v; ++v) {
            if (*v == '{') ++depth;
            else if (*v == '}' && --depth == 0) return v + 1;
        }
        return v;
    }
    if (*v == '"' || *v == '\'') {
        const char q = *v++;
        while (*v && *v != q) ++v;
        return *v ? v + 1 : v;
    }
    while (*v && !strchr(";&}", *v)) ++v;
    return v;
}

}  // namespace

std::string TraceMaskUrl(const char* url)
{
    std::string out;
    if (!url) return out;
    const char* p = url;
    while (*p) {
        if (p == url || is_boundary(p[-1])) {
            const char* name = p;
            while (is_name_char(*p)) ++p;
            const size_t n = static_cast<size_t>(p - name);
            const char* eq = p;
            while (is_blank(*eq)) ++eq;
            if (n && *eq == '=' && is_password_name(name, n)) {
                out.append(name, static_cast<size_t>(eq + 1 - name));
                out += "***";
                p = skip_value(eq + 1);
                continue;
            }
            out.append(name, n);
            if (n) continue;
        }
        out.push_back(*p++);
    }
    return out;
}

std::string TraceMaskConnStr(const char* connStr)
{
    std::string out;
    if (!connStr) return out;
    const char* p = connStr;
    while (*p) {
        // An item ends at a ';' outside braces; an unmatched '}' makes the
        // rest of the text one item, as the connection-string parser does.
        const char* item = p;
        int depth = 0;
        while (*p && !(*p == ';' && depth == 0)) {
            if (*p == '{') ++depth;
            else if (*p == '}') --depth;
            if (depth < 0) {
                p += strlen(p);
                break;
            }
            ++p;
        }
        const char* end = p;
        const char* eq = static_cast<const char*>(memchr(item, '=', static_cast<size_t>(end - item)));
        if (eq) {
            const char* key = item;
            size_t kn = static_cast<size_t>(eq - item);
            trim(&key, &kn);
            if (equals_nocase(key, kn, "pwd")) {
                out += "PWD=***";
            } else if (is_password_name(key, kn)) {
                // Not a keyword of the driver, but a password all the same
                // (an unbraced URL value split at its ';').
                out.append(item, static_cast<size_t>(eq + 1 - item));
                out += "***";
            } else if (equals_nocase(key, kn, "url")) {
                out.append(item, static_cast<size_t>(eq + 1 - item));
                out += TraceMaskUrl(std::string(eq + 1, end).c_str());
            } else {
                out.append(item, static_cast<size_t>(end - item));
            }
        } else {
            out.append(item, static_cast<size_t>(end - item));
        }
        if (*p == ';') out.push_back(*p++);
    }
    return out;
}
