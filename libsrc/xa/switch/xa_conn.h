// The connections of the XA switch: ordinary ODBC connections of this driver,
// made through its own entry points on one process-wide ODBC 3 environment,
// and the per-thread association of an open resource manager with one.
#pragma once
#include <cstdint>
#include <string>

#include "odbc/entry/odbc_api.h"

struct Conn;

struct xa_conn_t {
    SQLHDBC hdbc;   // null when closed
    Conn* conn;     // what hdbc resolves to; null when closed
};

// A reference on the shared environment (made with the first one): 1, or 0
// with the reference still taken (xa_conn_free gives it back).
int xa_env_acquire();
// The shared environment; null while no XA connection holds it.
SQLHENV xa_env_handle();

// Connects with the connection string; 0 when it fails or the agent has no XA.
int xa_conn_open(xa_conn_t* c, const char* connStr);
void xa_conn_close(xa_conn_t* c);
// Closes the connection when open, drops the environment reference and
// frees the record (null is ignored).
void xa_conn_free(xa_conn_t* c);

struct xa_assoc_t {
    int rmid;
    std::string xaInfo;   // the open string, whole
    xa_conn_t* conn;      // owned
};

// Binds a new association to the calling thread. A thread holds one: an
// association it held before is handed back in *displaced for the caller
// to close (nothing can reach it any more). Null when memory runs out.
xa_assoc_t* xa_assoc_bind(int rmid, const char* xaInfo, xa_conn_t* conn, xa_assoc_t** displaced);
// The calling thread's association, or null.
xa_assoc_t* xa_assoc_current();
// The calling thread's association when its rmid matches and, when given,
// its open string is the same text.
xa_assoc_t* xa_assoc_find(int rmid, const char* xaInfo);
// Unbinds the calling thread's association and frees the record (not its
// connection).
void xa_assoc_release(xa_assoc_t* assoc);
