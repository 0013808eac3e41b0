// Library start-up and shut-down, and the set-up exports that tell an
// installer the driver's description and registry path.
#pragma once
#include <cstdint>

#include "agent/agent_handshake.h"
#include "agent/agent_ops.h"
#include "odbc/connect/libdir.h"
#include "util/utlog.h"

// The library's own module (its load address).
extern void* g_hinstance;
// The process-wide agent binding made at load.
extern AgentBinding g_agentBinding;
// Log sink on the ODBC trace stream, null when none.
extern LOG_SINK* g_traceLogSink;

// Owner of the driver's message boxes: QUIET_NO_OWNER (boxes without owner,
// the initial value), 0 (no boxes at all) or the owner window.
constexpr intptr_t QUIET_NO_OWNER = -2;
extern intptr_t g_quietMode;

// Process attach and detach. DllAttach returns 1 on success, 0 on failure;
// DllDetach also runs after a failed attach.
int DllAttach(void* module);
void DllDetach();

// Reads a string value below the driver's registry key (subkey joined with
// '\'); returns its length, or copies the default and returns its length.
int ReadDriverRegValue(const char* subkey, const char* valueName, const char* dflt, char* buf, int size);

// Shows a start-up message box captioned "Zandorix ODBC", as g_quietMode says.
void ShowLoadError(const char* text);

extern "C" {
int LibMain(void* module);
int WEP(int exitType);
int GetSetupDatabase(char* buffer, int size);
int GetSetupRegistry(char* buffer, int size);
}
