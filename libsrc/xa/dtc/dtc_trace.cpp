/*
 * Formats trace lines for the DTC objects and appends them to the XA trace file, which the
 * driver's XA tracing may already have open. oletx_trace_open takes over that file or has it
 * opened, and oletx_trace_close lets go of it. In between, oletx_trace builds each line on the
 * caller's stack and passes it to write_raw, which writes it under the lock that open and close
 * take to switch tracing. hresult_name and iid_name turn codes and interface ids into readable
 * text.
 */
#include "xa/dtc/dtc_trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <locale.h>
#include <mutex>
#include <string>

#include "odbc/handles/trace.h"
#include "plat/plat_number.h"
#include "plat/plat_proc.h"
#include "plat/plat_registry.h"

namespace {

// Atomic so that oletx_trace can test it without the lock; open and close change it under the
// lock, together with the file pointer.
std::atomic<bool> g_dtcTraceOn{false};
// The file the DTC trace took; closed by it only when it opened it.
FILE* g_dtcTraceFile;
bool g_dtcOpenedFile;

std::mutex& trace_lock()
{
    static std::mutex lock;
    return lock;
}

void write_raw(const char* text)
{
    std::lock_guard<std::mutex> guard(trace_lock());
    // Tracing may have stopped since the caller tested the flag, so it is tested again under the
    // lock, where the pointer cannot change.
    if (!g_dtcTraceOn.load() || !g_dtcTraceFile) return;
    fputs(text, g_dtcTraceFile);
    fflush(g_dtcTraceFile);
}

}  // namespace

bool oletx_trace_on() { return g_dtcTraceOn.load(std::memory_order_relaxed); }

void oletx_trace_open()
{
    if (g_dtcTraceOn.load()) return;
    // Has to be read before TraceOpen: afterwards a file opened here looks the same as one that
    // was open already.
    const bool wasOpen = g_xaTraceFile != nullptr;
    TraceOpen(TRACE_XA);
    if (!g_xaTraceFile) return;
    {
        std::lock_guard<std::mutex> guard(trace_lock());
        g_dtcTraceFile = g_xaTraceFile;
        g_dtcOpenedFile = !wasOpen;
        g_dtcTraceOn.store(true);
    }
    // Written after the block above has ended, because write_raw takes the same non-recursive
    // lock.
    write_raw("** Zandorix OLE Transactions Interface: Trace file **\n");
    // English names whatever the host's locale.
    time_t now = time(nullptr);
    struct tm t;
    localtime_r(&now, &t);
    char line[96] = "";
    if (locale_t c = newlocale(LC_ALL_MASK, "C", nullptr)) {
        strftime_l(line, sizeof line, "** Started on %a %b %d, %H:%M **\n\n", &t, c);
        freelocale(c);
    }
    write_raw(line);
}

void oletx_trace_close()
{
    bool close;
    {
        std::lock_guard<std::mutex> guard(trace_lock());
        // The exchange lets only the first close go on; a later one finds the flag off and leaves.
        if (!g_dtcTraceOn.exchange(false)) return;
        close = g_dtcOpenedFile;
        g_dtcTraceFile = nullptr;
    }
    if (close) TraceClose(TRACE_XA);
}

void oletx_trace(const char* fmt, ...)
{
    if (!oletx_trace_on()) return;
    char line[2048 + 32];
    int n = plat_snprintf(line, sizeof line, "[%ld] ", static_cast<long>(plat_thread_id()));
    if (n < 0) return;
    va_list ap;
    va_start(ap, fmt);
    // The message gets what the prefix left of the buffer: "[1234] " takes 7 of the 2080 bytes,
    // leaving 2073.
    plat_vsnprintf(line + n, sizeof line - static_cast<size_t>(n), fmt, ap);
    va_end(ap);
    write_raw(line);
}

HRESULT oletx_trace_hr(HRESULT hr)
{
    if (FAILED(hr)) {
        // Going through 32 unsigned bits stops sign extension in a 64-bit long: E_FAIL prints as
        // 0x80004005, not 0xffffffff80004005.
        oletx_trace("Call failure >>>: Returned HRESULT: %#.8lx(%s)\n", static_cast<unsigned long>(static_cast<uint32_t>(hr)),
                    hresult_name(hr));
    } else {
        oletx_trace("Call success    : Returned HRESULT: %#.8lx(%s)\n", static_cast<unsigned long>(static_cast<uint32_t>(hr)),
                    hresult_name(hr));
    }
    return hr;
}

uint32_t oletx_trace_ret(uint32_t value)
{
    oletx_trace("Call returned: %lu\n", static_cast<unsigned long>(value));
    return value;
}

const char* hresult_name(HRESULT hr)
{
    switch (static_cast<uint32_t>(hr)) {
    case 0x00000000u: return "S_OK";
    case 0x0004D000u: return "XACT_S_ASYNC";
    case 0x0004D002u: return "XACT_S_READONLY";
    case 0x0004D008u: return "XACT_S_ABORTING";
    case 0x0004D009u: return "XACT_S_SINGLEPHASE";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004004u: return "E_ABORT";
    case 0x80004005u: return "E_FAIL";
    case 0x8000FFFFu: return "E_UNEXPECTED";
    case 0x80044002u: return "E_ZDX_DSN2HNDL_FAIL";
    case 0x8004D001u: return "XACT_E_CANTRETAIN";
    case 0x8004D002u: return "XACT_E_COMMITFAILED";
    case 0x8004D008u: return "XACT_E_ISOLATIONLEVEL";
    case 0x8004D00Bu: return "XACT_E_NOISORETAIN";
    case 0x8004D00Eu: return "XACT_E_NOTRANSACTION";
    case 0x8004D00Fu: return "XACT_E_NOTSUPPORTED";
    case 0x8004D013u: return "XACT_E_XTIONEXISTS";
    case 0x8004D016u: return "XACT_E_INDOUBT";
    case 0x8004D017u: return "XACT_E_NOTIMEOUT";
    case 0x8004D018u: return "XACT_E_ALREADYINPROGRESS";
    case 0x8004D019u: return "XACT_E_ABORTED";
    case 0x8004D01Au: return "XACT_E_LOGFULL";
    case 0x8004D01Bu: return "XACT_E_TMNOTAVAILABLE";
    case 0x8004D01Cu: return "XACT_E_CONNECTION_DOWN";
    case 0x8004D01Du: return "XACT_E_CONNECTION_DENIED";
    case 0x8004D103u: return "XACT_E_NOTSINGLEPHASE";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x80070057u: return "E_INVALIDARG";
    default: return "Unknown!";
    }
}

void iid_name(char* buf, size_t size, REFIID iid)
{
    if (!buf || size == 0) return;
    if (IsEqualGUID(iid, IID_IUnknown)) {
        plat_snprintf(buf, size, "%s", "IID_IUnknown");
        return;
    }
    // Braces, 32 hex digits and four hyphens make 38 characters, so 40 bytes hold them with the
    // terminator.
    char text[40];
    plat_snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                  iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    std::string name;
    for (const char* root : {"Interface", "CLSID"}) {
        // A registered name of 512 characters or more is passed over.
        if (plat_reg_get(PLAT_HKCR, (std::string(root) + "\\" + text).c_str(), "@", &name) && name.size() < 512) {
            plat_snprintf(buf, size, "%s", name.c_str());
            return;
        }
    }
    plat_snprintf(buf, size, "%s", text);
}
