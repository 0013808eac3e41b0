#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/pgjdbc/pg-pump.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <thread>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/vm/j-serv.h"

void JdbcStartPump(JdbcConn* c)
{
    if (!JdbcIsPgJdbc(c) || c->jc_pumped || !c->jc_connection || !c->jc_jniEnv) return;
    c->jc_pumped = 1;
    JNIEnv* env = c->jc_jniEnv;
    JLocal<jobject> pump(env);
    if (jCallStatic<JM_TripGuard_pump>(c, pump.out(), c->jc_connection) || !pump) return;
    jobject kept = env->NewGlobalRef(pump);
    if (!kept) return;
    // The host's signals are not delivered to the pump: the VM unblocks
    // what it needs itself when the thread attaches.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        std::thread t([kept] {
            if (JNIEnv* e = jAttachDaemonThread(nullptr)) {
                // Runs until the connection closes its socket.
                if (jInvoke<JM_Runnable_run>(e, kept)) e->ExceptionClear();
                e->DeleteGlobalRef(kept);
            }
            jThreadEnd();
        });
        pthread_setname_np(t.native_handle(), "zdx-rows-ahead");
        t.detach();
        kept = nullptr;
    } catch (const std::system_error&) {
        // Without it the guard reads the socket itself.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (kept) env->DeleteGlobalRef(kept);
}
