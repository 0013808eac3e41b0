// Helpers of the ODBC core's unit tests: the library started in this process
// (no registry file, no trace), handles made through the entry points, and
// checks that run in a forked child for tests that need a fresh library.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "harness/child_check.h"
#include "harness/odbc_ini.h"
#include "odbc/entry/libinit.h"
#include "odbc/entry/odbc_api.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/dispatch.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/handles.h"

namespace zdx_test {

// Starts the library once for the test program.
inline void EnsureDriverLoaded()
{
    static const bool loaded = [] {
        setenv("ZDX_REGISTRY", "/nonexistent/zdx-test-registry.ini", 1);
        unsetenv("ZDX_DEBUGFILE");
        return LibMain(nullptr) == 1;
    }();
    ASSERT_TRUE(loaded);
}

inline SQLHANDLE AsHandle(HandleId id) { return reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(id)); }

// An environment (ODBC 3 unless asked otherwise) with one connection, freed at the end.
struct EnvConn {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    explicit EnvConn(int version = 3)
    {
        EnsureDriverLoaded();
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    ~EnvConn()
    {
        if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Envr* envr() const { return static_cast<Envr*>(HndlLookup(&g_envTable, HandleIdOf(env))); }
    Conn* conn() const { return static_cast<Conn*>(HndlLookup(&g_dbcTable, HandleIdOf(dbc))); }
};

// The first record of a handle's diagnostics through SQLGetDiagRec.
struct Diag {
    SQLRETURN rc;
    std::string state;
    std::string text;
    SQLINTEGER native;
};
inline Diag DiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1)
{
    SQLCHAR state[6] = "";
    SQLCHAR text[600] = "";
    SQLINTEGER native = -7;
    SQLSMALLINT len = 0;
    Diag d;
    d.rc = SQLGetDiagRec(type, h, rec, state, &native, text, sizeof text, &len);
    d.state = reinterpret_cast<char*>(state);
    d.text = reinterpret_cast<char*>(text);
    d.native = native;
    return d;
}

inline std::string ReadFile(const std::string& path) { return read_text_file(path); }

// Waits until n dispatched calls wait for their connection; false when that
// never happens (a call that is refused or runs does not wait).
inline bool WaitersReach(int n)
{
    for (int i = 0; i < 600000 && DispatchWaitingCalls() < n; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return DispatchWaitingCalls() == n;
}

}  // namespace zdx_test
