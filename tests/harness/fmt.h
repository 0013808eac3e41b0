// printf-style formatting into a string, by the driver's own formatter (the
// C locale's numbers whatever the process's locale).
#pragma once
#include <cstdarg>
#include <string>

#include "plat/plat_number.h"

namespace zdx_test {

inline std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string Fmt(const char* fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    plat_vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

}  // namespace zdx_test
