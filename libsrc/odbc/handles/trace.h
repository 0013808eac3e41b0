// The ODBC trace (kind 0) and the XA trace (kind 1). Both are configured per
// process by ZDX_DEBUGFILE or the registry value "DebugFile", share one lock
// and flush after every line.
#pragma once
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int TRACE_ODBC = 0;
constexpr int TRACE_XA = 1;

// 0 off, 1 standard error, 2 files.
extern std::atomic<int> g_traceMode;
extern FILE* g_traceFile;
extern FILE* g_xaTraceFile;

// Opens the trace of the kind when tracing is configured and it is not open
// yet; silent when it is not configured or cannot be opened.
void TraceOpen(int kind);
// Writes the footer and closes the trace of the kind.
void TraceClose(int kind);

// One line into the ODBC trace. Callers that build costly arguments test
// g_traceMode first.
void TraceODBC(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// One line into the XA trace; threadPrefix puts "[tid] " in front.
void TraceXA(int threadPrefix, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A line of the rowset conversions' trace into the ODBC trace: the writer
// registered with the rowset layer at start-up.
void TraceRowsetLine(const char* fmt, va_list ap);

// The trace path made from a template: $$ gives '$', $H the root folder "/"
// (there is no drive letter here), $P the process id, $T the local time,
// $U the user name, letters in either case; any other pair is dropped.
// Kind 1 appends "-xa".
std::string TraceExpandPath(const char* tmpl, int kind);

// A connection string as the trace may show it: the value of every PWD item
// reads "***", and password properties inside the URL item's text too.
std::string TraceMaskConnStr(const char* connStr);
// Database options (a property list or a JDBC URL) with the values of their
// password properties replaced by "***".
std::string TraceMaskUrl(const char* url);

// Formats the arguments of a dispatched call for the trace: each conversion
// of fmt takes one 64-bit slot (missing slots read 0). Writes at most
// cap - 1 characters and a NUL; returns the length written. Strings are never
// read: a %s shows its address.
size_t TraceFormatArgs(const char* fmt, const uint64_t* slots, int nslots, char* out, size_t cap);
