/*
 * Creates, resets and tears down connection records, which are chained through cn_next into their
 * environment's list. ConnNew allocates and links a record, and ConnClose clears part of its state
 * but leaves it linked. ConnDestroy ends it in two steps: ConnFree unlinks it and releases its
 * contents, then the remaining lock and the record itself go.
 */
#include "odbc/conn.h"

#include <cstdlib>
#include <cstring>

#include "odbc/diag.h"
#include "odbc/envr.h"
#include "odbc/errcodes.h"
#include "odbc/handles.h"
#include "scrs/scs.h"

namespace {
constexpr int32_t kDefaultLoginTimeout = 120;

void free_text(char** p)
{
    // Nulling the pointer lets ConnClose and a later ConnFree both release cn_translateDll without
    // a double free.
    free(*p);
    *p = nullptr;
}
}  // namespace

Conn* ConnNew(Envr* env)
{
    auto* conn = static_cast<Conn*>(calloc(1, sizeof(Conn)));
    PlatMutex* lock2 = conn ? plat_mutex_new() : nullptr;
    PlatXLock* lock = lock2 ? plat_xlock_new() : nullptr;
    // Each allocation runs only if the one before succeeded, so a null lock covers all three
    // failures, and nothing is linked yet.
    if (!lock) {
        plat_mutex_free(lock2);
        free(conn);
        env->en_error = ER_NO_MEMORY;
        return nullptr;
    }
    conn->cn_magic = CONN_MAGIC;
    conn->cn_env = env;
    conn->cn_next = env->en_conns;
    env->en_conns = conn;
    conn->cn_error = 0;
    conn->cn_state = 1;
    conn->cn_loginTimeout = kDefaultLoginTimeout;
    conn->cn_failoverCallback = nullptr;
    conn->cn_flags = CNF_AUTOCOMMIT;
    conn->cn_number = ++env->en_connCounter;
    conn->cn_stmtDefaults.bindType = 0;
    conn->cn_stmtDefaults.noScan = 0;
    SCS_CtxInit(&conn->cn_cursorDefaults, 0, 0, nullptr, nullptr);
    conn->cn_dtcEnlisted = 0;
    conn->cn_lock2 = lock2;
    conn->cn_lock = lock;
    // Frees the cached texts first, which works on a new record only because calloc left them
    // null.
    ConnResetInfoCache(conn);
    return conn;
}

int ConnClose(Conn* conn)
{
    // Only an opened agent connection has statements and an agent side to
    // close; connections reach that state through the connect path.
    free_text(&conn->cn_translateDll);
    conn->cn_typeTable.type = 0;
    ConnResetInfoCache(conn);
    return 0;
}

void ConnFree(Conn* conn)
{
    for (char** p : {&conn->cn_dsn, &conn->cn_uid, &conn->cn_pwd, &conn->cn_dbpath, &conn->cn_dbopts,
                     &conn->cn_dbhost, &conn->cn_dbport, &conn->cn_svtype, &conn->cn_agentOpts,
                     &conn->cn_agentConnOpts, &conn->cn_clientName, &conn->cn_translateDll})
        free_text(p);
    for (char*& t : conn->cn_infoCache.texts) free_text(&t);
    if (Envr* env = conn->cn_env) {
        // Walks the links rather than the records: with A, B, C and B leaving, p stops at A's
        // cn_next, which then receives C. Removing the head rewrites en_conns the same way.
        for (Conn** p = &env->en_conns; *p; p = &(*p)->cn_next) {
            if (*p == conn) {
                *p = conn->cn_next;
                break;
            }
        }
    }
    FreeMessageList(&conn->cn_msgs);
    plat_mutex_free(conn->cn_lock2);
    conn->cn_lock2 = nullptr;
    conn->cn_magic = -1;
    conn->cn_state = 0;
    HndlFree(&g_dbcTable, conn->cn_handle);
}

void ConnDestroy(Conn* conn)
{
    // Must come first, since it still reads and writes the record.
    ConnFree(conn);
    plat_xlock_free(conn->cn_lock);
    free(conn);
}

void ConnAddMessage(Conn* conn, const char* text, int32_t native) { DiagAppend(&conn->cn_msgs, text, native); }

char* ConnPopMessage(Conn* conn, int32_t* native) { return DiagPop(&conn->cn_msgs, native); }

void ConnResetInfoCache(Conn* conn)
{
    ConnInfoCache& c = conn->cn_infoCache;
    // Sets every bit, so a signed entry reads -1 and a cached 0 stays distinct from a reset one.
    memset(c.ints, 0xFF, sizeof c.ints);
    memset(c.shorts, 0xFF, sizeof c.shorts);
    for (char*& t : c.texts) free_text(&t);
}
