// Trace lines of the value conversions. The ODBC core supplies the real
// writer and switches g_rsTraceOn; until it does, a silent default stands in.
// Callers test g_rsTraceOn first (RS_TRACE), so nothing is formatted while
// tracing is off.
#pragma once

extern int g_rsTraceOn;
void rs_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#define RS_TRACE(...)                        \
    do {                                     \
        if (g_rsTraceOn) rs_trace(__VA_ARGS__); \
    } while (0)
