// What the files of the process's Java VM share (not for other files): the
// VM library once loaded, the list of the threads the driver attached, and
// the steps of the server's open that reach them.
#pragma once
#include <jni.h>

#include <string>

#include "agent/agent_err.h"
#include "plat/plat_lock.h"
#include "util/utlog.h"

namespace jserv {

const char kServSrc[] = "libsrc/drv_jdbc/j-serv";

#define SLOG(level, ...) log_printf(level, jserv::kServSrc, __LINE__, __VA_ARGS__)

// j-vmlib.cpp: the VM library and its invocation interface.
using CreateVmFn = jint (*)(JavaVM**, void**, void*);
using CreatedVmsFn = jint (*)(JavaVM**, jsize, jsize*);
extern CreateVmFn s_createVm;
extern CreatedVmsFn s_createdVms;
// The VM library in use, for the launcher of the same JDK.
extern std::string s_jvmPath;
bool loadJvmLibrary();

// j-vmthreads.cpp: the threads' environments.
// Guards g_jenvList: every insertion, lookup and removal.
extern PlatMutex s_jenvLock;
// The driver attached the first thread that opened (g_mainJEnv) itself.
extern bool s_mainAttached;
void jenvPut(JNIEnv* env, uint64_t value);
JNIEnv* currentEnv(jint* rc);
// A refusal goes on `errors` with the VM's reason, when given.
JNIEnv* attachCurrent(AgentErrList* errors, bool daemon = false);

}  // namespace jserv
