#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/pgjdbc/pg-pump.h"

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/vm/j-serv.h"
#include "plat/plat_thread.h"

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
    // what it needs itself when the thread attaches. Without the thread the
    // guard reads the socket itself.
    const bool started = plat_start_thread("zdx-rows-ahead", [kept] {
        if (JNIEnv* e = jAttachDaemonThread(nullptr)) {
            // Runs until the connection closes its socket.
            if (jInvoke<JM_Runnable_run>(e, kept)) e->ExceptionClear();
            e->DeleteGlobalRef(kept);
        }
        jThreadEnd();
    });
    if (!started) env->DeleteGlobalRef(kept);
}
