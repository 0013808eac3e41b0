/*
 * Opens and closes the XA switch's connections and remembers, for each thread, the resource
 * manager it has open. xa_env_acquire has to come before xa_conn_open, which fails without the
 * shared environment; xa_conn_free undoes both. The environment and its count are guarded by a
 * mutex, while the association is thread-local and needs none.
 */
#include "xa/switch/xa_conn.h"

#include <mutex>
#include <new>

#include "odbc/handles/conn.h"
#include "odbc/handles/dispatch.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"

namespace {

struct XaEnv {
    std::mutex lock;
    SQLHENV henv = nullptr;
    int refs = 0;
};

XaEnv& xa_env()
{
    static XaEnv env;
    return env;
}

void xa_env_release()
{
    XaEnv& e = xa_env();
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.refs > 0 && --e.refs == 0 && e.henv) {
        SQLFreeHandle(SQL_HANDLE_ENV, e.henv);
        e.henv = nullptr;
    }
}

// The association lives with its thread: no other thread can find it.
thread_local xa_assoc_t* t_assoc = nullptr;

}  // namespace

int xa_env_acquire()
{
    XaEnv& e = xa_env();
    std::lock_guard<std::mutex> guard(e.lock);
    // Counted before anything can fail, so a caller that gets 0 still owes one release; the next
    // acquire tries again to make the environment.
    ++e.refs;
    if (e.henv) return 1;
    SQLHENV h = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h))) return 0;
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
        SQLFreeHandle(SQL_HANDLE_ENV, h);
        return 0;
    }
    e.henv = h;
    return 1;
}

SQLHENV xa_env_handle()
{
    XaEnv& e = xa_env();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.henv;
}

int xa_conn_open(xa_conn_t* c, const char* connStr)
{
    SQLHENV env = xa_env_handle();
    if (!env || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &c->hdbc))) {
        c->hdbc = nullptr;
        return 0;
    }
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc = SQLDriverConnect(c->hdbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connStr)),
                                          SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        SQLFreeHandle(SQL_HANDLE_DBC, c->hdbc);
        c->hdbc = nullptr;
        return 0;
    }
    // From here on a failure returns 0 with the connection still open and hdbc set, so the caller
    // has to close it; the failures above leave hdbc null.
    c->conn = static_cast<Conn*>(HndlLookup(&g_dbcTable, HandleIdOf(c->hdbc)));
    if (!c->conn) return 0;
    if (!c->conn->cn_canEnlistDTC) {
        TraceXA(0, "Agent does not support XA");
        return 0;
    }
    return 1;
}

void xa_conn_close(xa_conn_t* c)
{
    if (!c->hdbc) return;
    SQLDisconnect(c->hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, c->hdbc);
    c->hdbc = nullptr;
    c->conn = nullptr;
}

void xa_conn_free(xa_conn_t* c)
{
    if (!c) return;
    xa_conn_close(c);
    // Comes after the close, since ODBC does not free an environment that still has connections.
    xa_env_release();
    delete c;
}

xa_assoc_t* xa_assoc_bind(int rmid, const char* xaInfo, xa_conn_t* conn, xa_assoc_t** displaced)
{
    *displaced = nullptr;
    auto* a = new (std::nothrow) xa_assoc_t{rmid, xaInfo ? xaInfo : "", conn};
    // On failure the thread keeps its earlier association and *displaced stays null.
    if (!a) return nullptr;
    *displaced = t_assoc;
    t_assoc = a;
    return a;
}

xa_assoc_t* xa_assoc_current() { return t_assoc; }

xa_assoc_t* xa_assoc_find(int rmid, const char* xaInfo)
{
    xa_assoc_t* a = t_assoc;
    if (!a || a->rmid != rmid) return nullptr;
    if (xaInfo && a->xaInfo != xaInfo) return nullptr;
    return a;
}

void xa_assoc_release(xa_assoc_t* assoc)
{
    if (!assoc) return;
    // A displaced association is no longer the bound one, so freeing it leaves the newer binding
    // in place.
    if (t_assoc == assoc) t_assoc = nullptr;
    delete assoc;
}
