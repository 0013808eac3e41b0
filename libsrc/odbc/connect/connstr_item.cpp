#include "odbc/connect/connstr_item.h"

#include <cstring>

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool key_is(const char* key, size_t n, const char* name)
{
    if (strlen(name) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (upper(key[i]) != name[i]) return false;
    return true;
}

// The end of an item read with nesting braces: the first ';' outside them,
// or the end of the text once a '}' closes nothing. *stray gets the brace
// that broke the balance: that '}', or the outermost '{' still open at the end.
const char* nested_end(const char* p, const char** stray)
{
    int depth = 0;
    const char* open = nullptr;
    *stray = nullptr;
    for (; *p; ++p) {
        if (*p == '{') {
            if (depth++ == 0) open = p;
        } else if (*p == '}') {
            if (--depth < 0) {
                *stray = p;
                return p + strlen(p);
            }
        } else if (*p == ';' && depth == 0) {
            return p;
        }
    }
    if (depth > 0) *stray = open;
    return p;
}

// The closing brace of an ODBC-quoted value that starts at open, or null
// when it never closes or is not followed by ';' or the end.
const char* quoted_close(const char* open)
{
    for (const char* q = open + 1; *q; ++q) {
        if (*q != '}') continue;
        if (q[1] == '}') {
            ++q;
            continue;
        }
        return (q[1] == ';' || q[1] == '\0') ? q : nullptr;
    }
    return nullptr;
}

}  // namespace

bool ConnStrIsListKey(const char* key, size_t n)
{
    return key_is(key, n, "URL") || key_is(key, n, "JDBC") || key_is(key, n, "DRIVER");
}

const char* ConnStrNextItem(const char* text, ConnStrItem* item)
{
    *item = ConnStrItem{text, 0, false, nullptr, 0, false, nullptr};
    const char* p = text;
    while (*p && *p != '=' && *p != ';' && *p != '{' && *p != '}') ++p;
    const char* end;
    if (*p == '=') {
        item->key = text;
        item->keyLen = static_cast<size_t>(p - text);
        item->hasValue = true;
        item->raw = p + 1;
        const char* close = nullptr;
        if (item->raw[0] == '{' && !ConnStrIsListKey(item->key, item->keyLen) && (close = quoted_close(item->raw))) {
            item->quoted = true;
            end = close + 1;
        } else {
            end = nested_end(item->raw, &item->strayBrace);
        }
        item->rawLen = static_cast<size_t>(end - item->raw);
    } else {
        // No '=' before the first ';' or brace: the nested reading decides
        // where the item ends, and whether it has a value at all.
        end = nested_end(text, &item->strayBrace);
        const char* eq = static_cast<const char*>(memchr(text, '=', static_cast<size_t>(end - text)));
        item->keyLen = static_cast<size_t>((eq ? eq : end) - text);
        if (eq) {
            item->hasValue = true;
            item->raw = eq + 1;
            item->rawLen = static_cast<size_t>(end - item->raw);
        }
    }
    return *end == ';' ? end + 1 : end;
}

std::string ConnStrItemValue(const ConnStrItem& item)
{
    if (!item.hasValue) return {};
    if (!item.quoted) return std::string(item.raw, item.rawLen);
    std::string out;
    // Between the braces, "}}" stands for one '}'.
    for (size_t i = 1; i + 1 < item.rawLen; ++i) {
        out += item.raw[i];
        if (item.raw[i] == '}') ++i;
    }
    return out;
}
