/*
 * Trims, matches, quotes and copies 8-bit text and edits file names, using its own ASCII tests for
 * white space and case so that the host's locale has no influence. The copying functions reduce
 * their length argument through text_len and allocate through dup_bytes, except that s_quote sizes
 * its own buffer when it adds quotes. s_keyword and s_keyword_exact share keyword_match. s_setext
 * and s_progname return static storage, which the caller must not free.
 */
#include "util/utstr.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/plat_proc.h"

namespace {

// C-locale white space and case, whatever locale the host has set.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A null text is empty whatever length comes with it.
size_t text_len(const char* text, int64_t length)
{
    if (!text) return 0;
    // SQL_NTS is itself negative, so it has to be tested before the line that turns negative
    // lengths into 0.
    if (length == SQL_NTS) return strlen(text);
    return length < 0 ? 0 : static_cast<size_t>(length);
}

char* dup_bytes(const char* bytes, size_t len)
{
    auto* copy = static_cast<char*>(malloc(len + 1));
    if (!copy) return nullptr;
    if (len) memcpy(copy, bytes, len);
    copy[len] = '\0';
    return copy;
}

// With keyword "call", "  CALL x" returns the "x" when case is ignored, and "CALLER" gives null.
char* keyword_match(const char* keyword, const char* text, bool ignoreCase)
{
    if (!keyword || !text) return nullptr;
    const char* p = s_skipblanks(text);
    for (const char* k = keyword; *k; ++k, ++p) {
        if (!*p) return nullptr;
        if (ignoreCase ? to_upper(*k) != to_upper(*p) : *k != *p) return nullptr;
    }
    if (*p && !is_space(*p)) return nullptr;  // only the start of a longer word
    return s_skipblanks(p);
}

}  // namespace

char* s_rtrim(char* text)
{
    if (!text) return nullptr;
    size_t len = strlen(text);
    while (len > 0 && is_space(text[len - 1])) --len;
    text[len] = '\0';
    return len ? text + len - 1 : nullptr;
}

char* s_skipblanks(const char* text)
{
    if (!text) return nullptr;
    while (is_space(*text)) ++text;
    return const_cast<char*>(text);
}

char* s_keyword(const char* keyword, const char* text) { return keyword_match(keyword, text, true); }

char* s_keyword_exact(const char* keyword, const char* text) { return keyword_match(keyword, text, false); }

char* s_setext(const char* path, const char* ext, int mode)
{
    static char buf[S_PATH_MAX];
    if (!path) path = "";
    if (!ext) ext = "";
    const size_t pathLen = strlen(path);

    const char* slash = strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    // Searched in the base name only, so the '.' in "/a.d/b" is not taken for an extension.
    const char* dot = strrchr(base, '.');
    if (dot == base) dot = nullptr;  // ".name" has no extension

    size_t keep = pathLen;  // bytes of the path that stay
    bool append = false;
    if (mode == 0 || mode == 1) {
        if (dot) keep = static_cast<size_t>(dot - path);
        append = mode == 1;
    } else if (mode == 2) {
        append = dot == nullptr;
    }
    const size_t extLen = append ? strlen(ext) : 0;
    if (keep + (append ? 1 + extLen : 0) >= sizeof buf) {
        // Would not fit: the path unchanged, as much of it as fits.
        const size_t n = pathLen < sizeof buf ? pathLen : sizeof buf - 1;
        memmove(buf, path, n);  // path may be this buffer
        buf[n] = '\0';
        return buf;
    }
    // memmove, because path may be an earlier result held in buf; ext is copied after buf was
    // changed, so it must not point into buf. For "/a/b.txt", "log" and mode 1, keep is 4 and the
    // result "/a/b.log".
    memmove(buf, path, keep);
    if (append) {
        buf[keep] = '.';
        memcpy(buf + keep + 1, ext, extLen);
    }
    buf[keep + (append ? 1 + extLen : 0)] = '\0';
    return buf;
}

const char* s_progname(void)
{
    // The initialiser runs once, even with several threads calling, and the pointer stays the same
    // afterwards. "/opt/my.app.exe" gives "MY.APP"; unlike in s_setext a leading '.' counts, so
    // ".app" gives "Unknown".
    static const std::string name = [] {
        const std::string& path = plat_program_path();
        const size_t slash = path.rfind('/');
        std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos) base.resize(dot);
        if (base.size() > 254) base.resize(254);
        for (char& c : base) c = to_upper(c);
        if (base == "KRNL386") base = "WOW";
        if (base.empty()) base = "Unknown";
        return base;
    }();
    return name.c_str();
}

int s_strndup(char** out, const char* text, int64_t length)
{
    if (!out) return 0;
    const size_t len = text_len(text, length);
    *out = dup_bytes(text ? text : "", len);
    return 0;
}

int s_strndup_unquote(char** out, const char* text, int64_t length)
{
    if (!out) return 0;
    size_t len = text_len(text, length);
    if (!text) text = "";
    // The length test keeps a lone quote character from serving as both ends.
    if (len > 1 && (text[0] == '\'' || text[0] == '"') && text[len - 1] == text[0]) {
        ++text;
        len -= 2;
    }
    *out = dup_bytes(text, len);
    return 0;
}

char* s_quote(const void* text, int64_t length, int quote)
{
    const size_t len = text_len(static_cast<const char*>(text), length);
    const char* t = text ? static_cast<const char*>(text) : "";
    if (quote == ' ') return dup_bytes(t, len);
    // A quote character inside is doubled, so the name cannot end the quoting.
    const char q = static_cast<char>(quote);
    size_t inner = 0;
    for (size_t i = 0; i < len; ++i) inner += t[i] == q ? 2 : 1;
    // Two enclosing quotes and the NUL make the 3: a"b quoted with '"' has an inner length of 4
    // and takes 7 bytes.
    auto* copy = static_cast<char*>(malloc(inner + 3));
    if (!copy) return nullptr;
    char* out = copy;
    *out++ = q;
    for (size_t i = 0; i < len; ++i) {
        if (t[i] == q) *out++ = q;
        *out++ = t[i];
    }
    *out++ = q;
    *out = '\0';
    return copy;
}

char* s_unquote(const char* text, int64_t length, int quote)
{
    const size_t len = text_len(text, length);
    if (!text) text = "";
    const char q = static_cast<char>(quote);
    // Doubled quotes inside stay doubled: only the outer pair is removed.
    if (quote != ' ' && len > 1 && text[0] == q && text[len - 1] == q) return dup_bytes(text + 1, len - 2);
    return dup_bytes(text, len);
}

char* s_stristr(const char* text, const char* pattern)
{
    if (!text || !pattern) return nullptr;
    const size_t textLen = strlen(text);
    const size_t patLen = strlen(pattern);
    if (patLen > textLen) return nullptr;
    const char first = to_upper(pattern[0]);
    // With an empty pattern the bound reaches text's NUL; first is then NUL too, so the scan
    // matches there and nowhere earlier.
    for (size_t i = 0; i + patLen <= textLen; ++i) {
        if (to_upper(text[i]) != first) continue;
        size_t k = 1;
        while (k < patLen && to_upper(text[i + k]) == to_upper(pattern[k])) ++k;
        if (k >= patLen) return const_cast<char*>(text + i);
    }
    return nullptr;
}
