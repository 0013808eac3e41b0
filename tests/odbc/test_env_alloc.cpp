// Environments and the allocation and release of handles.
#include <gtest/gtest.h>

#include "agent/errcodes.h"
#include "odbc_lib.h"

using zdx_test::DiagRec;
using zdx_test::EnvConn;

namespace {

// Checks environments and connections through the public ODBC calls, looking into the objects
// behind the handles where a call cannot show the result. HandleIdOf gives the id of a handle and
// HndlLookup finds its Envr or Conn in g_envTable or g_dbcTable, which tests also use to plant an
// error. EnvAttr reads attributes back, because setting one reports success even when the value is
// not taken. The later tests follow handles past their release, including connections released
// along with their environment.
SQLINTEGER EnvAttr(SQLHENV env, SQLINTEGER attr)
{
    SQLINTEGER v = -1;
    EXPECT_EQ(SQLGetEnvAttr(env, attr, &v, 0, nullptr), SQL_SUCCESS);
    return v;
}

// ODBC passes integer attributes in the pointer argument itself, so the number is cast and nothing
// is pointed to.
SQLPOINTER IntValue(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

TEST(Environment, VersionDependsOnHowItWasMade)
{
    zdx_test::EnsureDriverLoaded();
    SQLHENV v3, v2;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &v3), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocEnv(&v2), SQL_SUCCESS);
    // Bits 16 to 19 of an id tell the kind of handle: 1 for an environment, 2 for a connection.
    EXPECT_EQ((HandleIdOf(v3) >> 16) & 0xF, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v3) >> 32, 0u);   // the id, zeros above
    EXPECT_EQ(EnvAttr(v3, SQL_ATTR_ODBC_VERSION), 3);
    EXPECT_EQ(EnvAttr(v2, SQL_ATTR_ODBC_VERSION), 2);

    // An ODBC 2 environment reports ODBC 2 states until it is switched.
    static_cast<Envr*>(HndlLookup(&g_envTable, HandleIdOf(v2)))->en_error = ER_SEQUENCE;
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, v2).state, "S1010");
    ASSERT_EQ(SQLSetEnvAttr(v2, SQL_ATTR_ODBC_VERSION, IntValue(3), 0), SQL_SUCCESS);   // clears the diagnostics
    // The error has to be planted again because setting the version cleared it. The same code now
    // reads as HY010 instead of S1010, so the state is chosen when the record is read.
    static_cast<Envr*>(HndlLookup(&g_envTable, HandleIdOf(v2)))->en_error = ER_SEQUENCE;
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, v2).state, "HY010");

    EXPECT_EQ(SQLFreeEnv(v2), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, v3), SQL_SUCCESS);
    // A freed handle gives SQL_INVALID_HANDLE, while a null output pointer below gives SQL_ERROR.
    EXPECT_EQ(SQLFreeEnv(v3), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(SQLAllocEnv(nullptr), SQL_ERROR);
}

// The rows run in order on one environment, and a refused value must leave the one set before it.
// Version 4, for example, reads back as 2 only because the preceding row set 2, so rows cannot be
// reordered freely.
TEST(Environment, AttributesKeepOnlyTheirValidValues)
{
    EnvConn h;
    struct Case {
        SQLINTEGER attr;
        intptr_t value;
        SQLINTEGER expect;
    } cases[] = {
        {SQL_ATTR_ODBC_VERSION, 2, 2},
        {SQL_ATTR_ODBC_VERSION, 380, 3},   // an ODBC 3.8 application is served as an ODBC 3 one
        {SQL_ATTR_ODBC_VERSION, 2, 2},
        {SQL_ATTR_ODBC_VERSION, 4, 2},
        {SQL_ATTR_ODBC_VERSION, 3, 3},
        {SQL_ATTR_CONNECTION_POOLING, 2, 2},
        {SQL_ATTR_CONNECTION_POOLING, 3, 2},
        {SQL_ATTR_CP_MATCH, 1, 1},
        {SQL_ATTR_CP_MATCH, 5, 1},
        {SQL_ATTR_OUTPUT_NTS, 0, 0},
        {SQL_ATTR_OUTPUT_NTS, 7, 0},
        {SQL_ATTR_OUTPUT_NTS, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQLSetEnvAttr(h.env, c.attr, IntValue(c.value), 0), SQL_SUCCESS);
        EXPECT_EQ(EnvAttr(h.env, c.attr), c.expect) << c.attr << "=" << c.value;
    }
    EXPECT_EQ(SQLSetEnvAttr(h.env, 4242, IntValue(1), 0), SQL_SUCCESS);
    EXPECT_EQ(EnvAttr(h.env, 1056), 2);
    // An unknown attribute succeeds without writing the output, so 77 must survive. Callers cannot
    // tell this from the return code.
    SQLINTEGER untouched = 77;
    EXPECT_EQ(SQLGetEnvAttr(h.env, 4242, &untouched, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(untouched, 77);
    EXPECT_EQ(SQLGetEnvAttr(h.env, SQL_ATTR_ODBC_VERSION, nullptr, 0, nullptr), SQL_SUCCESS);
}

TEST(Connection, NewConnectionsCarryTheirDefaults)
{
    EnvConn h;
    SQLHDBC second;
    ASSERT_EQ(SQLAllocConnect(h.env, &second), SQL_SUCCESS);
    EXPECT_EQ((HandleIdOf(second) >> 16) & 0xF, 2u);
    Conn* c = h.conn();
    Conn* c2 = static_cast<Conn*>(HndlLookup(&g_dbcTable, HandleIdOf(second)));
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c->cn_magic, CONN_MAGIC);
    EXPECT_EQ(c->cn_state, ConnState::Allocated);
    EXPECT_EQ(c->cn_env, h.envr());
    EXPECT_EQ(c->cn_loginTimeout, 120);
    EXPECT_EQ(c->cn_flags, CNF_AUTOCOMMIT);
    EXPECT_EQ(c2->cn_number, c->cn_number + 1);
    EXPECT_EQ(h.envr()->en_conns, c2);   // newest first
    EXPECT_NE(c->cn_lock, nullptr);
    EXPECT_NE(c->cn_lock2, nullptr);
    EXPECT_EQ(c->cn_cursorDefaults.sc_rowsetSize, 1);
    EXPECT_EQ(c->cn_cursorDefaults.sc_rowCount, -1);
    EXPECT_EQ(c->cn_cursorDefaults.sc_concurrency, SQL_CONCUR_READ_ONLY);
    // A new cache holds -1 for numbers and null for texts; zero would not do as the mark, since it
    // can be a real answer.
    EXPECT_EQ(c->cn_infoCache.ints[0], -1);
    EXPECT_EQ(c->cn_infoCache.shorts[39], -1);
    EXPECT_EQ(c->cn_infoCache.texts[0], nullptr);
}

// A handle the application freed stays invalid once another connection
// takes its slot.
TEST(Connection, AFreedHandleNeverReachesItsSuccessor)
{
    EnvConn h;
    SQLHDBC stale;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &stale), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, stale), SQL_SUCCESS);
    SQLHDBC next;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, &next), SQL_SUCCESS);
    // The low 16 bits are the slot. Both ids share it, so only the bits above the kind can tell
    // the old handle from the new one.
    EXPECT_EQ(HandleIdOf(next) & 0xFFFF, HandleIdOf(stale) & 0xFFFF);   // the same slot
    EXPECT_EQ(SQLSetConnectAttr(stale, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(7), 0),
              SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, stale), SQL_INVALID_HANDLE);
    // Had the stale handle reached the new connection, the timeout would now be 7.
    EXPECT_EQ(static_cast<Conn*>(HndlLookup(&g_dbcTable, HandleIdOf(next)))->cn_loginTimeout, 120);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, next), SQL_SUCCESS);
}

TEST(Connection, ChildHandlesNeedAnOutputAndAnOpenConnection)
{
    EnvConn h;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, h.env, nullptr), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, h.env).state, "HY009");

    for (SQLSMALLINT type : {SQL_HANDLE_STMT, SQL_HANDLE_DESC}) {
        // A non-null start value shows that a failed allocation sets the output handle to null.
        SQLHANDLE out = reinterpret_cast<SQLHANDLE>(0x5555);
        EXPECT_EQ(SQLAllocHandle(type, h.dbc, &out), SQL_ERROR);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08003");
        // The connection is still closed, yet the state is HY009 and not 08003: the output pointer
        // is checked first.
        EXPECT_EQ(SQLAllocHandle(type, h.dbc, nullptr), SQL_ERROR);
        EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "HY009");
    }
    SQLHSTMT st;
    EXPECT_EQ(SQLAllocStmt(h.dbc, &st), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_DBC, h.dbc).state, "08003");
}

TEST(Connection, FreeingTheEnvironmentFreesItsConnections)
{
    zdx_test::EnsureDriverLoaded();
    SQLHENV env;
    SQLHDBC dbc[3];
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    for (auto& d : dbc) ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &d), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeConnect(dbc[1]), SQL_SUCCESS);
    SQLHDBC reused;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &reused), SQL_SUCCESS);
    EXPECT_EQ(HandleIdOf(reused) & 0xFFFF, HandleIdOf(dbc[1]) & 0xFFFF);   // the lowest free slot again
    ASSERT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
    SQLUSMALLINT exists;
    // All four handles must be dead: dbc[1] was freed by hand, and the other three, reused among
    // them, went with the environment.
    for (auto d : dbc) EXPECT_EQ(SQLGetFunctions(d, SQL_API_SQLFETCH, &exists), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLGetFunctions(reused, SQL_API_SQLFETCH, &exists), SQL_INVALID_HANDLE);
}

}  // namespace
