// The platform layer's warnings. The support library, which sits above this
// layer and owns the log, hands in its writer when it creates its first
// sink; until then there is nowhere to write and the warnings are dropped,
// as the log itself drops messages while it has no sink.
#pragma once
#include <cstdarg>

using PlatLogFn = void (*)(int level, const char* file, int line, const char* fmt, va_list ap);

void plat_set_logger(PlatLogFn fn);

// Levels as the support library numbers them.
constexpr int PLAT_LOG_WARNING = 4;

void plat_log(int level, const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
