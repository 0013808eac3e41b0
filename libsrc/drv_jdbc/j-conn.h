// The JDBC agent's connection record: one java.sql.Connection with what the
// other agent operations need beside it.
#pragma once
#include <jni.h>

#include <cstdint>

#include "drv_jdbc/agent_err.h"
#include "util/uthash.h"

struct JdbcEnv;
struct XID;

struct JdbcConn {
    AgentErrList jc_errors;
    int32_t jc_hServer;            // the cursor library's
    void* jc_keyCache;             // the cursor library's
    void* jc_xaWorker;             // the XA layer's worker; null until an XA open
    JdbcEnv* jc_env;
    int32_t jc_handle;
    jobject jc_connection;         // global reference: the Connection in use
    jobject jc_metaData;           // global reference: its DatabaseMetaData
    jobject jc_xaConnection;       // global reference while switched to XA
    jobject jc_xaResource;         // global reference while switched to XA
    jclass jc_xidClass;            // the server's XAXid class (not owned)
    char* jc_xaDataSourceClass;    // owned: class for XA connections
    char* jc_dataSourceClass;      // owned: class of ordinary connections
    jobject jc_loader;             // the server's class loader (not owned)
    char* jc_url;                  // owned or null: property list / URL
    char* jc_user;                 // owned
    char* jc_password;             // owned
    int32_t jc_readOnly;
    int32_t jc_accessMode;
    JNIEnv* jc_jniEnv;             // environment of the current operation's thread
    HASHTAB* jc_scalarFunctions;
    HASHTAB* jc_typeInfo;
    int32_t jc_describeBeforeExecute;
    int32_t jc_asciiStreams;       // 1 while character streams are tried
    int32_t jc_binaryStreams;      // 1 while binary streams are tried
    int32_t jc_dynCursorsAllowed;
    int32_t jc_odbcVersion;
    int32_t jc_stmtCtxInit;
    int32_t jc_wide;               // 1: text travels to and from Java as UTF-8
    int32_t jc_mase;
    XID* jc_xidCache;              // XIDs of the last recovery scan
    int32_t jc_xidCount;
    int32_t jc_xidNext;
};
