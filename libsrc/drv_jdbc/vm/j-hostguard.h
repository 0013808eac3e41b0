// What a thread of the host must have before it enters the Java VM: the
// VM's signal handlers still in place, and room on its stack. Without them
// a call into Java can end the host process (a fault the VM relies on lands
// in the host's handler) or overflow into the VM's guard pages; the call is
// refused instead, with a message that says why.
#pragma once
#include <cstddef>

struct AgentErrList;

// Notes the handlers the VM installed, once per process: right after the
// driver created the VM, or when it first joins one the process runs.
// `jvmLibrary` is the path of the VM's library, for the message.
void jHostGuardRecordVm(const char* jvmLibrary);

// True when the calling thread may enter Java. Otherwise the reason goes on
// `errors` (when given) and, the first time, into the log.
bool jHostGuardReady(AgentErrList* errors);

// Stack the calling thread needs free to enter Java: the VM's guard and
// shadow zones at its end, the VM's frames and the driver's.
constexpr size_t kJavaStackRoom = 160 * 1024;
