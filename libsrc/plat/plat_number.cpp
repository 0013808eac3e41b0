/*
 * Parses and formats numbers under a "C" locale object that is made on first use and kept for
 * good. Parsing hands it to strtod_l; formatting switches the calling thread to it around one
 * vsnprintf call.
 */
#include "plat/plat_number.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {
locale_t c_locale()
{
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

// Switches this thread to the C locale for the life of the guard.
class CLocaleScope {
public:
    CLocaleScope() : old_(uselocale(c_locale())) {}
    // Puts back what uselocale returned, on this thread only.
    ~CLocaleScope() { uselocale(old_); }
private:
    locale_t old_;
};
}  // namespace

double plat_strtod(const char* s, char** end) { return strtod_l(s, end, c_locale()); }

int plat_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap)
{
    CLocaleScope scope;
    return vsnprintf(buf, size, fmt, ap);
}

int plat_snprintf(char* buf, size_t size, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = plat_vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
