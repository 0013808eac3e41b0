/*
 * Extracts two texts for opening a resource manager: the data source name inside an open string,
 * and that source's own XA string from odbc.ini.
 */
#include "xa/switch/xa_info.h"

#include <cstring>

#include "odbc/connect/instbind.h"
#include "util/utstr.h"

int xa_info_dsn(const char* openString, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    const char* p = openString ? strstr(openString, "DSN=") : nullptr;
    if (!p) return 0;
    p += 4;
    // The item ends as the connection-string parser ends it: braces keep a
    // ';' inside the value.
    const char* end = p;
    // For "DSN={a;b};UID=x" the ';' at depth 1 is passed and the one at depth 0 stops the scan,
    // giving "{a;b}" with its braces.
    for (int depth = 0; *end && (depth > 0 || *end != ';'); ++end) {
        if (*end == '{') ++depth;
        else if (*end == '}' && depth > 0) --depth;
    }
    size_t n = static_cast<size_t>(end - p);
    if (n > size - 1) n = size - 1;
    memcpy(out, p, n);
    out[n] = '\0';
    s_rtrim(out);
    return 1;
}

int GetXaInfo(const char* dsn, char* out, size_t size)
{
    if (!out || size == 0) return 0;
    out[0] = '\0';
    char work[256] = "";
    const int len = SQLGetPrivateProfileString(dsn, "XaInfo", "", work, sizeof work, "odbc.ini");
    // A value too long is refused, not cut: size 256 takes 255 characters.
    if (len < 0 || static_cast<size_t>(len) >= size) return 0;
    const size_t n = strnlen(work, size - 1);
    memcpy(out, work, n);
    out[n] = '\0';
    return 1;
}
