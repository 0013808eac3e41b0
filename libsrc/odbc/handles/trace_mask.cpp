// Passwords never reach the trace: connection strings and database options
// are shown with every password value replaced by "***".
#include <cstring>

#include "odbc/handles/trace.h"

#include "odbc/connect/connstr_item.h"
#include "util/urlmask.h"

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

bool is_password_name(const char* name, size_t n)
{
    return equals_nocase(name, n, "pwd") || ends_nocase(name, n, "password");
}

bool is_space(char c) { return is_blank(c) || (c >= '\n' && c <= '\r'); }

// Where the first password property of [begin, end) has its '=', or null.
// Any run of name characters may be a property's name, whatever stands
// before it.
const char* password_value(const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p) {
        if (!is_name_char(*p) || (p != begin && is_name_char(p[-1]))) continue;
        const char* name = p;
        while (p < end && is_name_char(*p)) ++p;
        const char* eq = p;
        while (eq < end && is_blank(*eq)) ++eq;
        if (eq < end && *eq == '=' && is_password_name(name, static_cast<size_t>(p - name))) return eq;
        --p;
    }
    return nullptr;
}

// The options with the value of their first password property masked.
std::string maskedPasswordProperty(const char* url)
{
    const char* end = url + strlen(url);
    const char* begin = url;
    while (begin < end && is_space(*begin)) ++begin;
    const char* innerEnd = end;
    if (begin < end && *begin == '{') {
        ++begin;
        while (innerEnd > begin + 1 && is_space(innerEnd[-1])) --innerEnd;
        if (innerEnd > begin && innerEnd[-1] == '}') --innerEnd;
    }
    const char* eq = password_value(begin, innerEnd);
    if (!eq) return url;
    std::string out(url, eq + 1);
    out += "***";
    out.append(innerEnd, end);
    return out;
}

}  // namespace

// A password in the database options may hold anything, and the agent and
// the JDBC drivers read it by rules of their own: everything from its '='
// to the end of the options is masked (the closing brace of a braced list
// stays). A URL's user information ("//user:password@host") is masked too.
std::string TraceMaskUrl(const char* url)
{
    if (!url) return {};
    return UrlUserInfoMasked(maskedPasswordProperty(url));
}

std::string TraceMaskConnStr(const char* connStr)
{
    std::string out;
    if (!connStr) return out;
    ConnStrItem item;
    for (const char* p = connStr; *p;) {
        const char* start = p;
        p = ConnStrNextItem(p, &item);
        const char* itemEnd = item.hasValue ? item.raw + item.rawLen : start + item.keyLen;
        const char* key = item.key;
        size_t kn = item.keyLen;
        trim(&key, &kn);
        if (!item.hasValue) {
            out.append(start, itemEnd);
        } else if (equals_nocase(key, kn, "pwd")) {
            out += "PWD=***";
        } else if (is_password_name(key, kn)) {
            // Not a keyword of the driver, but a password all the same.
            out.append(start, item.raw);
            out += "***";
        } else if (equals_nocase(key, kn, "url")) {
            out.append(start, item.raw);
            out += TraceMaskUrl(std::string(item.raw, item.rawLen).c_str());
        } else {
            out.append(start, itemEnd);
        }
        // Whatever stands between the item and the next one (the ';').
        out.append(itemEnd, p);
    }
    return out;
}
