// Number text that ignores the host's locale (a host may call setlocale):
// always '.' as decimal point, never grouping.
#pragma once
#include <cstdarg>
#include <cstddef>

double plat_strtod(const char* s, char** end);

// printf-style formatting in the C locale.
int plat_snprintf(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int plat_vsnprintf(char* buf, size_t size, const char* fmt, va_list ap);
