// A suite whose tests connect over the fake agent to data sources of their
// own, each test with its environment, connection and statement: against
// the driver's core linked into the test, or, built with ZDX_THROUGH_DM,
// through unixODBC with the test-only driver build a data source names.
#pragma once
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "fake_agent.h"
#include "harness/ini_suite.h"
#include "harness/odbc_ini.h"
#include "harness/odbcinst_cache.h"
#ifndef ZDX_THROUGH_DM
#include "odbc_lib.h"
#endif

namespace zdx_test {

template <class Param>
class FakeSessionSuite : public IniSuite<::testing::TestWithParam<Param>> {
protected:
    using Base = IniSuite<::testing::TestWithParam<Param>>;
    static void SetUpTestSuite()
    {
        Base::NewIni();
        Base::IniWritten();
    }
    void SetUp() override
    {
#ifndef ZDX_THROUGH_DM
        EnsureDriverLoaded();
#endif
    }
    void TearDown() override
    {
        Close();
        fake_agent_reset();
    }
    void Close()
    {
        if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
        if (dbc_) {
            SQLDisconnect(dbc_);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        }
        if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
        st_ = dbc_ = env_ = nullptr;
    }
    // Connects an application of the ODBC version, through the wide or the
    // narrow entry point, to a new data source of the driver, and makes a
    // statement on it; the fake agent answers as the test set it up (after
    // Close, so that the handles closed are the fake's it had).
    void Connect(const char* driver, int version, bool wide)
    {
        static int counter = 0;
        const std::string dsn = "fake_session_dsn" + std::to_string(++counter);
        Base::ini_->add_dsn(dsn, {{"UID", "u"}, {"PWD", "p"}}, driver);
        ASSERT_TRUE(FlushInstallerCache());
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)),
                                0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        const std::string in = "DSN=" + dsn;
        SQLRETURN rc;
        if (wide) {
            std::u16string w(in.begin(), in.end());
            rc = SQLDriverConnectW(dbc_, nullptr, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS, nullptr, 0, nullptr,
                                   SQL_DRIVER_NOPROMPT);
        } else {
            rc = SQLDriverConnect(dbc_, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())), SQL_NTS,
                                  nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << State(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
    }
    // The SQLSTATE of a handle's first diagnostic, or "none".
    static std::string State(SQLSMALLINT type, SQLHANDLE h)
    {
        SQLCHAR state[6] = "", text[600] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len))) return "none";
        return reinterpret_cast<char*>(state);
    }
    std::string State() { return State(SQL_HANDLE_STMT, st_); }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT st_ = nullptr;
};

}  // namespace zdx_test
