// The guard of a PostgreSQL connection's round trips (pg-guard.h).
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/pgjdbc/pg-guard.h"

#include <cstdlib>
#include <cstring>

#include "agent/agent_err.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "plat/plat_proc.h"
#include "util/utlog.h"

// The guard's text and its state are asked for separately: a connection can be guarded and still
// carry a warning, so jc_guarded follows the second answer alone.
void JdbcGuardTrips(JdbcConn* c, AgentErrList* notes)
{
    if (!JdbcIsPgJdbc(c) || !c->jc_connection || !c->jc_jniEnv) return;
    char* said = nullptr;
    if (jCallStatic<JM_TripGuard_install>(c, JNewText{&said}, c->jc_connection,
                                          static_cast<jlong>(plat_temp_limit()))) {
        // A nonzero result is a failed call; whatever text it left is replaced, so the connect
        // still gets a warning.
        free(said);
        said = strdup("The round trips of this connection are not guarded: the driver's guard could not be called");
    }
    jboolean guarded = JNI_FALSE;
    if (jCallStatic<JM_TripGuard_guarded>(c, &guarded, c->jc_connection) == 0 && guarded) c->jc_guarded = 1;
    if (said && *said) {
        log_printf(LOG_DEBUG, "libsrc/drv_jdbc/pgjdbc/pg-guard", __LINE__, "%s", said);
        AgentErrAppend(notes, AgentErrNew(said, 0, "01000"));
    }
    free(said);
}

// An unguarded connection answers false without a call into Java, and a call that fails counts as
// false too.
bool JdbcGuardFailedUnread(JdbcConn* c)
{
    jboolean unread = JNI_FALSE;
    return c->jc_guarded && c->jc_connection &&
           jCallStatic<JM_TripGuard_failedUnread>(c, &unread, c->jc_connection) == 0 && unread;
}

bool JdbcGuardKeepAutosave(JdbcConn* c)
{
    jboolean keeps = JNI_FALSE;
    return c->jc_guarded && jCallStatic<JM_TripGuard_keepAutosave>(c, &keeps, c->jc_connection) == 0 && keeps;
}

bool JdbcGuardAutosaveKept(JdbcConn* c)
{
    jboolean kept = JNI_FALSE;
    if (jCallStatic<JM_TripGuard_autosaveKept>(c, &kept, c->jc_connection) == 0 && kept) return true;
    // Reached on a plain "no" as well as on a failed call; either way the connection's error list
    // is left empty, so the question itself never shows up as a statement's error.
    AgentErrClear(&c->jc_errors);
    return false;
}

bool JdbcGuardEndKept(JdbcConn* c, bool release)
{
    jboolean ended = JNI_FALSE;
    // False covers both a failed call and a guard that could not end the savepoint, since the
    // caller has the same work left in either case.
    if (jCallStatic<JM_TripGuard_endKept>(c, &ended, c->jc_connection, static_cast<jboolean>(release)) == 0 && ended)
        return true;
    AgentErrClear(&c->jc_errors);
    return false;
}

int JdbcGuardTakeRest(JdbcConn* c, AgentErrList* to)
{
    if (!c->jc_guarded) return 0;
    char* said = nullptr;
    // Here a failed call is reported, not swallowed: its messages move from the connection to the
    // caller's list.
    if (jCallStatic<JM_TripGuard_takeRest>(c, JNewText{&said}, c->jc_connection)) {
        AgentErrMoveAll(to, &c->jc_errors);
        free(said);
        return ER_GENERAL;
    }
    if (!said || !*said) {
        free(said);
        return 0;
    }
    // "SQLSTATE\tmessage"
    char state[6] = "HY000";
    const char* tab = strchr(said, '\t');
    // A state is taken only when the tab stands at offset 5: "53100\tdisk full" gives 53100 and
    // "disk full". The five bytes overwrite HY000 and leave its terminator in place. With no tab
    // the whole text is the message, under HY000.
    if (tab && tab - said == 5) memcpy(state, said, 5);
    AgentErrAppend(to, AgentErrNew(tab ? tab + 1 : said, 0, state));
    free(said);
    return ER_GENERAL;
}
