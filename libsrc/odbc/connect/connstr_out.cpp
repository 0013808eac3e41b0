#include "odbc/connect/connstr_out.h"

#include <algorithm>
#include <cstring>

#include "odbc/connect/connstr_item.h"

std::string ConnStrValue(const char* value)
{
    if (!value) return {};
    // Brace depth as the parser counts it: where it dips lowest, where it
    // ends, and whether a ';' would end the item.
    long depth = 0;
    long lowest = 0;
    bool splits = false;
    for (const char* p = value; *p; ++p) {
        if (*p == '{') {
            ++depth;
        } else if (*p == '}') {
            lowest = std::min(lowest, --depth);
        } else if (*p == ';' && depth == 0) {
            splits = true;
        }
    }
    if (!splits && lowest == 0 && depth == 0) return value;
    // Opening braces enough to keep the depth above 0 everywhere inside the
    // value, and closing ones to bring it back to 0 at its end.
    const long open = 1 - lowest;
    const long close = open + depth;
    std::string out(static_cast<size_t>(open), '{');
    out += value;
    out.append(static_cast<size_t>(close), '}');
    return out;
}

std::string ConnStrPlainValue(const char* value)
{
    if (!value) return {};
    if (!strpbrk(value, ";{}")) return value;
    std::string out = "{";
    for (const char* p = value; *p; ++p) {
        out += *p;
        if (*p == '}') out += '}';
    }
    out += '}';
    return out;
}

void ConnStrAppendItem(std::string& out, const char* key, const char* value)
{
    out += key;
    out += '=';
    out += ConnStrIsListKey(key, strlen(key)) ? ConnStrValue(value) : ConnStrPlainValue(value);
}
