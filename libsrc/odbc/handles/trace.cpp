#include "odbc/handles/trace.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "odbc/entry/libinit.h"
#include "plat/plat_lock.h"
#include "plat/plat_number.h"
#include "plat/plat_ownfile.h"
#include "plat/plat_proc.h"
#include "rowset/rstrace.h"
#include "util/utalloc.h"
#include "util/utlog.h"
#include "util/utstr.h"

std::atomic<int> g_traceMode{0};
FILE* g_traceFile = nullptr;
FILE* g_xaTraceFile = nullptr;

namespace {

// One lock for both writers. It is made at the first use and never deleted:
// a writer may still be on its way in when the last trace closes.
PlatMutex* trace_lock()
{
    static PlatMutex* const lock = plat_mutex_new();
    return lock;
}

void set_mode(int mode)
{
    g_traceMode.store(mode, std::memory_order_relaxed);
    g_rsTraceOn = mode != 0;
}

// Local time in the C locale's English names, whatever the host's locale.
void format_time(char* buf, size_t size, bool banner)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm tmv;
    localtime_r(&now, &tmv);
    if (banner) {
        plat_snprintf(buf, size, "%s %s %02d %02d:%02d:%02d %d", kDays[tmv.tm_wday % 7], kMonths[tmv.tm_mon % 12],
                      tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, tmv.tm_year + 1900);
    } else {
        plat_snprintf(buf, size, "%04d%02d%02d-%02d%02d%02d", tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday,
                      tmv.tm_hour, tmv.tm_min, tmv.tm_sec);
    }
}

// Formats outside the lock, writes the line and flushes under it.
void write_line(FILE** stream, const char* prefix, const char* fmt, va_list ap)
{
    char small[1024];
    char* text = small;
    va_list cp;
    va_copy(cp, ap);
    int n = plat_vsnprintf(small, sizeof small, fmt, cp);
    va_end(cp);
    if (n < 0) return;
    if (static_cast<size_t>(n) >= sizeof small) {
        text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
        if (text) plat_vsnprintf(text, static_cast<size_t>(n) + 1, fmt, ap);
        else text = small;   // keep what fitted
    }
    {
        PlatLockGuard guard(trace_lock());
        if (FILE* fp = *stream) {
            if (prefix) fputs(prefix, fp);
            fputs(text, fp);
            fputc('\n', fp);
            fflush(fp);
        }
    }
    if (text != small) free(text);
}

bool read_template(std::string* out)
{
    if (const char* env = plat_getenv("ZDX_DEBUGFILE")) {
        *out = env;
        return true;
    }
    char buf[1024];
    if (ReadDriverRegValue("ODBC", "DebugFile", "", buf, sizeof buf) <= 0) return false;
    *out = buf;
    return true;
}

// A trace file refused: the reason goes to the log (which has a sink only
// while another trace is open: never the host's standard error).
FILE* refuse_trace(const std::string& path, int fd, const char* why)
{
    if (fd >= 0) close(fd);
    log_printf(LOG_WARNING, "libsrc/odbc/trace", __LINE__, "No trace is written to %s: %s", path.c_str(), why);
    return nullptr;
}

FILE* open_trace_file(const std::string& path)
{
    if (path.empty()) return nullptr;
    // The trace holds statement texts and data: its owner alone reads it. In
    // a folder others write to, a link planted at the path or on its way
    // would have the trace overwrite what it points to, and a file another
    // user made first would let that user read it: neither is used. Emptied
    // only once it is known to be the process's own file.
    std::string why;
    const int fd = plat_open_own_file(path, &why);
    if (fd < 0) return refuse_trace(path, -1, why.c_str());
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, 0) != 0) return refuse_trace(path, fd, strerror(errno));
    FILE* fp = fdopen(fd, "w");
    if (!fp) close(fd);
    return fp;
}

}  // namespace

std::string TraceExpandPath(const char* tmpl, int kind)
{
    std::string path;
    for (const char* p = tmpl ? tmpl : ""; *p; ++p) {
        if (*p != '$') {
            path.push_back(*p);
            continue;
        }
        if (!p[1]) break;   // a '$' at the very end is dropped
        char buf[256];
        switch (*++p) {
        case '$':
            path.push_back('$');
            break;
        case 'H':
        case 'h':
            path.push_back('/');
            break;
        case 'P':
        case 'p':
            plat_snprintf(buf, sizeof buf, "%ld", static_cast<long>(plat_process_id()));
            path += buf;
            break;
        case 'T':
        case 't':
            format_time(buf, sizeof buf, false);
            path += buf;
            break;
        case 'U':
        case 'u':
            if (plat_user_name(buf, sizeof buf)) path += buf;
            break;
        default:
            break;
        }
    }
    if (kind == TRACE_XA) path += "-xa";
    return path;
}

void TraceOpen(int kind)
{
    FILE** stream = kind == TRACE_XA ? &g_xaTraceFile : &g_traceFile;
    if (*stream) return;   // a trace is written once per library life
    std::string tmpl;
    if (!read_template(&tmpl)) return;
    if (tmpl == "stderr") {
        PlatLockGuard guard(trace_lock());
        if (!g_traceFile) g_traceFile = stderr;
        if (!g_xaTraceFile) g_xaTraceFile = stderr;
        set_mode(1);
    } else {
        FILE* fp = open_trace_file(TraceExpandPath(tmpl.c_str(), kind));
        if (!fp) return;
        PlatLockGuard guard(trace_lock());
        *stream = fp;
        set_mode(2);
    }
    char when[64];
    format_time(when, sizeof when, true);
    if (kind == TRACE_XA) {
        TraceXA(0, "** Zandorix XA Trace File **");
        TraceXA(0, "** started on %s **", when);
        TraceXA(0, "\n");
    } else {
        TraceODBC("** Zandorix ODBC Trace file for %s **", s_progname());
        TraceODBC("** started on %s **", when);
    }
}

void TraceClose(int kind)
{
    FILE** stream = kind == TRACE_XA ? &g_xaTraceFile : &g_traceFile;
    if (!*stream) return;
    char when[64];
    format_time(when, sizeof when, true);
    TraceODBC("\n** finished on %s **", when);
    TraceODBC("** normal end **");
    PlatLockGuard guard(trace_lock());
    FILE* fp = *stream;
    *stream = nullptr;
    // Standard error is shared by both kinds and never closed.
    if (fp && fp != stderr && fp != g_traceFile && fp != g_xaTraceFile) fclose(fp);
    if (!g_traceFile && !g_xaTraceFile) set_mode(0);
}

void TraceODBC(const char* fmt, ...)
{
    if (!g_traceMode.load(std::memory_order_relaxed) || !g_traceFile) return;
    va_list ap;
    va_start(ap, fmt);
    write_line(&g_traceFile, nullptr, fmt, ap);
    va_end(ap);
}

void TraceXA(int threadPrefix, const char* fmt, ...)
{
    if (!g_traceMode.load(std::memory_order_relaxed) || !g_xaTraceFile) return;
    char prefix[32];
    if (threadPrefix) plat_snprintf(prefix, sizeof prefix, "[%ld] ", static_cast<long>(plat_thread_id()));
    va_list ap;
    va_start(ap, fmt);
    write_line(&g_xaTraceFile, threadPrefix ? prefix : nullptr, fmt, ap);
    va_end(ap);
}

void TraceRowsetLine(const char* fmt, va_list ap)
{
    if (!g_traceMode.load(std::memory_order_relaxed) || !g_traceFile) return;
    write_line(&g_traceFile, nullptr, fmt, ap);
}
