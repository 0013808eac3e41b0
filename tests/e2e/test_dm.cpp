// Both libraries loaded by unixODBC's Driver Manager: an environment and a
// connection through the Driver Manager, and the driver's own diagnostics
// surfacing through it.
#include <gtest/gtest.h>

#include <string>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "harness/odbc_ini.h"

namespace {

// Both data sources are added on the first call, and later calls return the same object. It is
// never deleted, so its destructor does not run at exit.
zdx_test::OdbcIni& Ini()
{
    static zdx_test::OdbcIni* ini = [] {
        auto* i = new zdx_test::OdbcIni;
        i->add_dsn("zdx_wide", {{"Description", "Unicode build"}}, zdx_test::kDriverWide);
        i->add_dsn("zdx_ansi", {{"Description", "ANSI build"}}, zdx_test::kDriverNarrow);
        return i;
    }();
    return *ini;
}

struct DmHandles {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    // The ini comes first, so the data sources exist before the environment does. The ODBC version
    // must be set before a connection can be allocated. A constructor cannot use ASSERT_EQ, which
    // returns from the function, hence EXPECT_EQ.
    DmHandles()
    {
        Ini();
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    }
    // The connection goes before its environment, which cannot be freed while it still has one. No
    // disconnect is needed, since both tests expect the connect to fail.
    ~DmHandles()
    {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // Reads the first record. The buffers start empty, so with no record the state is "" and the
    // callers' check for five characters fails.
    std::string Diag(std::string* state)
    {
        SQLCHAR st[6] = "", text[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, st, &native, text, sizeof text, &len);
        *state = reinterpret_cast<char*>(st);
        return reinterpret_cast<char*>(text);
    }
};

class DriverManager : public ::testing::TestWithParam<const char*> {};

// With no data source class to load, the agent refuses the connect; its
// diagnostic comes back through the Driver Manager with the driver's prefix.
TEST_P(DriverManager, DriverConnectReportsTheDriversDiagnostic)
{
    DmHandles h;
    const std::string conn = std::string("DRIVER={") + GetParam() + "};UID=u;PWD=p";
    SQLCHAR out[256];
    SQLSMALLINT outLen = 0;
    EXPECT_EQ(SQLDriverConnect(h.dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(conn.c_str())), SQL_NTS,
                               out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    std::string state;
    const std::string text = h.Diag(&state);
    EXPECT_EQ(state.size(), 5u) << text;
    EXPECT_NE(text.find("[Zandorix][ODBC]"), std::string::npos) << text;
}

TEST_P(DriverManager, ConnectThroughADataSourceToo)
{
    DmHandles h;
    const std::string dsn = std::string(GetParam()) == zdx_test::kDriverWide ? "zdx_wide" : "zdx_ansi";
    // The wide function is called for both builds. The ANSI driver has no SQLConnectW, so there
    // the Driver Manager has to convert the name. The cast works because unixODBC's SQLWCHAR is 16
    // bits wide, like char16_t.
    EXPECT_EQ(SQLConnectW(h.dbc, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(
                                     dsn == "zdx_wide" ? u"zdx_wide" : u"zdx_ansi")),
                          SQL_NTS, nullptr, 0, nullptr, 0),
              SQL_ERROR);
    std::string state;
    const std::string text = h.Diag(&state);
    EXPECT_EQ(state.size(), 5u) << text;
    EXPECT_NE(text.find("[Zandorix][ODBC]"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Builds, DriverManager, ::testing::Values(zdx_test::kDriverWide, zdx_test::kDriverNarrow),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param) == zdx_test::kDriverWide ? "Unicode" : "Ansi";
                         });

}  // namespace
