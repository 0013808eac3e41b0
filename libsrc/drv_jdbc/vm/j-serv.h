// The Java VM of the process and the JNI environments of the threads that
// reach the agent.
#pragma once
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "agent/agent_err.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "plat/plat_lock.h"
#include "util/uthash.h"

struct AgentBinding;
struct RVCCONN;
struct SCCONNINFO;

// Row-version area of the cursor library; the agent only zeroes it.
struct RVCAREA {
    AgentBinding* ra_agent;
    int32_t ra_needBind;
    RVCCONN* ra_conns;
};

// The record behind the one server handle.
struct JdbcEnv {
    SCCONNINFO* je_connInfoList;   // the cursor library's; zeroed here
    RVCAREA je_rvcArea;            // the cursor library's; zeroed here
    PlatMutex* je_lock;            // held while the record is torn down
    JNIEnv* je_mainEnv;
    jclass je_xidClass;            // global reference
    jobject je_loader;             // global reference
    AgentErrList je_vmNotes;       // warnings of the VM's start, for the first connect
};

constexpr jint kJniVersion = 0x10004;   // JNI 1.4

// Value of g_jenvList: a thread the driver attached.
constexpr uint64_t JENV_ATTACHED = 1;

extern JavaVM* g_javaVM;
extern JNIEnv* g_mainJEnv;
extern int g_serverRefCount;
extern int32_t g_serverHandle;
extern HASHTAB* g_jenvList;
extern const char g_jarList[];   // "jtds-1.2.8.jar"

// The calling thread's environment, attaching the thread when needed; null
// when that fails, or when the thread may not enter Java (j-hostguard.h),
// which says why on `errors` when given.
JNIEnv* jAttachThread(AgentErrList* errors);
// jAttachThread for a thread of the driver's own, attached as a daemon: a
// host that destroys a VM it created does not wait for it.
JNIEnv* jAttachDaemonThread(AgentErrList* errors);
// The calling thread's environment when the thread is attached already,
// else null; it attaches nothing and runs no check: it serves only to let go
// of references, which runs no Java code.
JNIEnv* jAttachedEnv();
// Detaches the calling thread when the driver attached it; the first thread
// to open stays attached.
void jDetachThread();
// A thread of the driver's ends: detaches it when the driver attached it, as
// the first thread to open too.
void jThreadEnd();
// Creates the VM into g_javaVM on a thread of its own, which leaves the VM
// afterwards; the JNI result code. What the user should hear of the start
// (options the VM does not know) goes to *notes.
int jCreateJavaVM(std::vector<std::string>* notes);
// The system property the driver gives a VM it starts, set to "true": a VM
// without it is one the application started, whose options (its class path
// among them) are the application's. Either build's library reads it, so
// that the one that joins the other's VM knows it for the driver's.
constexpr char kDriverVmProperty[] = "zandorix.driver.vm";

// Splits ZDX_JVM_OPTS in place: an option ends where white space (any
// amount) is followed by '-'; white space followed by anything else stays in
// the option. Quotes (' or ") that close are taken off, and what they hold
// never ends an option; a value quoted whole loses its quotes first. Leading
// and trailing white space is trimmed. Returns the count (<= max).
int jSplitJvmOptions(char* text, char** options, int max);

// The server handle's errors as the calling thread sees them: those of its
// own failed connects and server opens. Connects of different threads run
// at the same time, so each reads back its own (DRV_GetErrors on the server
// handle, or on 0 when the server open itself failed).
AgentErrList* jServerErrors();

// Text of a JNI error code as the VM creation failure is logged.
const char* jJniErrorText(int code);

// Entry of g_jenvList for an environment (0 when none); under the list's lock.
uint64_t jEnvListGet(JNIEnv* env);
