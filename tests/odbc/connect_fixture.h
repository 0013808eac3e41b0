// Helpers of the connection tests: connects through the entry points over
// the fake agent, and what the fake agent was asked.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent_ops.h"
#include "fake_agent.h"
#include "harness/ini_suite.h"
#include "odbc/stmt/stmt.h"
#include "odbc_lib.h"

namespace zdx_test {

// Every test starts with a fresh fake agent that answers like the JDBC agent.
class FakeAgentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureDriverLoaded();
        fake_agent_reset();
        fake_agent_use_jdbc_properties();
    }
    void TearDown() override { fake_agent_reset(); }
};

// A suite whose tests connect to a data source of their own, Dsn (UID u,
// PWD p), in a private odbc.ini written before the suite's first test.
template <const char* Dsn>
class FakeDsnTest : public IniSuite<FakeAgentTest> {
protected:
    static void SetUpTestSuite()
    {
        NewIni().add_dsn(Dsn, {{"UID", "u"}, {"PWD", "p"}});
        IniWritten();
    }
};

struct ConnectOut {
    SQLRETURN rc;
    std::string text;
    SQLSMALLINT len;
};

inline ConnectOut DriverConnect(SQLHDBC dbc, const std::string& in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT,
                                SQLSMALLINT outMax = 2048)
{
    std::vector<SQLCHAR> out(outMax > 0 ? static_cast<size_t>(outMax) : 1, 0);
    ConnectOut r{};
    r.len = -1;
    r.rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(in.c_str())), SQL_NTS,
                            out.data(), outMax, &r.len, completion);
    r.text = reinterpret_cast<char*>(out.data());
    return r;
}

inline SQLRETURN Connect(SQLHDBC dbc, const char* dsn, const char* uid, const char* pwd)
{
    auto s = [](const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); };
    return SQLConnect(dbc, s(dsn), SQL_NTS, s(uid), SQL_NTS, s(pwd), SQL_NTS);
}

inline std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
inline SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// The record of the last DRV_Connect call.
inline FakeConnectInfo LastConnect()
{
    FakeConnectInfo rec{};
    int n = 0;
    while (fake_agent_connect_info(n, &rec)) ++n;
    return rec;
}
inline int ConnectCount() { return fake_agent_slot_count(SLOT_DRV_Connect); }

// The property ids asked (slot 0) or set (slot 1), in order, with the
// values set.
inline std::vector<uint32_t> PropertyIds(int slot)
{
    std::vector<uint32_t> ids;
    FakeCall c{};
    for (int i = 0; fake_agent_slot_call(slot, i, &c); ++i) ids.push_back(static_cast<uint32_t>(c.arg[0]));
    return ids;
}
// The value of the last DRV_SetProperty of id (arg[1] integer, or text); false when never set.
inline bool LastSet(uint32_t id, FakeCall* out)
{
    bool found = false;
    FakeCall c{};
    for (int i = 0; fake_agent_slot_call(SLOT_DRV_SetProperty, i, &c); ++i) {
        if (static_cast<uint32_t>(c.arg[0]) == id) {
            *out = c;
            found = true;
        }
    }
    return found;
}

// A suite whose tests each get a statement of a connection to Dsn, made by
// an application of ODBC version version_ (3 unless a suite sets it).
template <const char* Dsn>
class FakeStmtTest : public FakeDsnTest<Dsn> {
protected:
    void SetUp() override
    {
        FakeAgentTest::SetUp();
        h_ = std::make_unique<EnvConn>(version_);
        ASSERT_EQ(DriverConnect(h_->dbc, std::string("DSN=") + Dsn).rc, SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &st_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        h_.reset();
        FakeAgentTest::TearDown();
    }
    std::string State() { return DiagRec(SQL_HANDLE_STMT, st_).state; }
    int32_t AgentStmt() { return static_cast<Stmt*>(HndlLookup(&g_stmtTable, HandleIdOf(st_)))->st_hStmt; }

    int version_ = 3;
    std::unique_ptr<EnvConn> h_;
    SQLHSTMT st_ = nullptr;
};

}  // namespace zdx_test
