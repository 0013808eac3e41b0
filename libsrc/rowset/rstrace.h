// Trace lines of the value conversions. The ODBC layer above registers the
// writer at start-up and switches g_rsTraceOn; until then lines go nowhere.
// Callers test g_rsTraceOn first (RS_TRACE), so nothing is formatted while
// tracing is off.
#pragma once
#include <cstdarg>
#include <cstdint>


extern int g_rsTraceOn;
void rs_trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

using RsTraceWriter = void (*)(const char* fmt, va_list ap);
void RsTraceSetWriter(RsTraceWriter writer);
// The registered writer, null when none.
RsTraceWriter RsTraceGetWriter();

#define RS_TRACE(...)                        \
    do {                                     \
        if (g_rsTraceOn) rs_trace(__VA_ARGS__); \
    } while (0)

// The name of an SQL_C_* type, "(unknown type)" for one it does not know.
const char* CTypeName(int32_t cType);
