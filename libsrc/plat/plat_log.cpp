/*
 * Passes printf-style messages to one writer held in an atomic pointer, loaded once per call so
 * that the null test and the call see the same value.
 */
#include "plat/plat_log.h"

#include <atomic>

namespace {
std::atomic<PlatLogFn> g_logger{nullptr};
}  // namespace

void plat_set_logger(PlatLogFn fn) { g_logger.store(fn, std::memory_order_release); }

void plat_log(int level, const char* file, int line, const char* fmt, ...)
{
    const PlatLogFn fn = g_logger.load(std::memory_order_acquire);
    if (!fn) return;
    va_list ap;
    va_start(ap, fmt);
    fn(level, file, line, fmt, ap);
    va_end(ap);
}
