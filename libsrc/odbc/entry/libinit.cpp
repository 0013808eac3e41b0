/*
 * Brings the library's process-wide state up when it is loaded and down when it goes, and answers
 * the set-up exports. LibMain and WEP are thin exports over DllAttach and DllDetach. Attach sets
 * the library folder, the handles, the agent binding, the trace and its log sink in that order,
 * and only a HandlesInit failure makes it fail. ReadDriverRegValue looks below the key that
 * GetSetupRegistry builds from the driver description, while the library folder comes from a fixed
 * key.
 */
#include "odbc/entry/libinit.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/connect/agent_bind.h"
#include "odbc/connect/dtc_services.h"
#include "odbc/entry/drv_ident.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "plat/plat_msgbox.h"
#include "plat/plat_number.h"
#include "plat/plat_registry.h"

void* g_hinstance;
AgentBinding g_agentBinding;
LOG_SINK* g_traceLogSink;
intptr_t g_quietMode = QUIET_NO_OWNER;

namespace {

const char kCaption[] = "Zandorix ODBC";
const char kInitFailed[] = "Unable to initialize the ODBC layer.";
const char kLibKey[] = "Software\\Zandorix Software\\6.0";
// Values longer than the buffer they are read into count as missing.
constexpr size_t kLibValueMax = 480;

bool read_lib_value(const char* name, std::string* out)
{
    std::string v;
    // The + 1 counts the terminating null, so 479 characters pass and 480 do not; on false, *out
    // keeps its old value.
    if (!plat_reg_get(PLAT_HKLM, kLibKey, name, &v) || v.size() + 1 > kLibValueMax) return false;
    *out = v;
    return true;
}

// The Java runtime's library folder: "VELibs", else "InstallDir" and
// "jre/lib/"; '/' added when missing. Never fails the load.
void ReadLibraryDir()
{
    std::string dir;
    if (!read_lib_value("VELibs", &dir)) {
        if (read_lib_value("InstallDir", &dir)) dir += "jre/lib/";
        else dir.clear();
    }
    if (!dir.empty() && dir.back() != '/') dir += '/';
    plat_snprintf(g_libraryDir, sizeof g_libraryDir, "%s", dir.c_str());
}

void AttachLogSinks()
{
    // Needs TraceOpen to have run: without a trace file there is no sink, and a second call keeps
    // the first one.
    if (g_traceLogSink || !g_traceFile) return;
    g_traceLogSink = log_open_fp_keep(g_traceFile, LOG_DEBUG, 0xFFFFFFFFu, LOGF_DATE | LOGF_TIME);
}

}  // namespace

void ShowLoadError(const char* text)
{
    if (g_quietMode == 0) return;
    plat_message_box(text, kCaption);
}

int DllAttach(void* module)
{
    g_hinstance = module;
    ReadLibraryDir();
    g_agentHandshake = 1;
    if (HandlesInit() != 0) {
        ShowLoadError(kInitFailed);
        return 0;
    }
    AgentBind(&g_agentBinding);
    TraceOpen(TRACE_ODBC);
    AttachLogSinks();
    return 1;
}

void DllDetach()
{
    HandlesShutdown();
    // A child of fork ends: the trace it writes to and the DTC services are
    // the parent's.
    if (HandlesInheritedByFork()) return;
    // The sink goes before TraceClose because it writes to the trace's stream. It is null here
    // after a failed attach.
    if (g_traceLogSink) {
        log_close(g_traceLogSink);
        free(g_traceLogSink);
        g_traceLogSink = nullptr;
    }
    TraceClose(TRACE_ODBC);
    if (g_dtcServices.unload) g_dtcServices.unload();
}

// A stored value that does not fit is replaced by the default, not cut: with size 8, seven
// characters fit and eight give dflt. The default itself may be cut, and the length returned is
// then that of the cut text.
int ReadDriverRegValue(const char* subkey, const char* valueName, const char* dflt, char* buf, int size)
{
    if (!buf || size <= 0) return 0;
    char root[512];
    GetSetupRegistry(root, sizeof root);
    std::string key = std::string(root) + "\\" + (subkey ? subkey : "");
    std::string v;
    if (plat_reg_get(PLAT_HKLM, key.c_str(), valueName, &v) && v.size() + 1 <= static_cast<size_t>(size)) {
        memcpy(buf, v.c_str(), v.size() + 1);
        return static_cast<int>(v.size());
    }
    plat_snprintf(buf, static_cast<size_t>(size), "%s", dflt ? dflt : "");
    return static_cast<int>(strlen(buf));
}

extern "C" {

__attribute__((visibility("default"))) int LibMain(void* module) { return DllAttach(module) ? 1 : 0; }

__attribute__((visibility("default"))) int WEP(int)
{
    DllDetach();
    return 1;
}

__attribute__((visibility("default"))) int GetSetupDatabase(char* buffer, int size)
{
    if (buffer && size > 0) plat_snprintf(buffer, static_cast<size_t>(size), "%s", drv_description());
    return 1;
}

__attribute__((visibility("default"))) int GetSetupRegistry(char* buffer, int size)
{
    char desc[128];
    plat_snprintf(desc, sizeof desc, "%s", drv_description());
    if (buffer && size > 0) plat_snprintf(buffer, static_cast<size_t>(size), "SOFTWARE\\Zandorix Software\\%s", desc);
    return 1;
}

}  // extern "C"
