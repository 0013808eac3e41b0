// Connecting to the PostgreSQL fixture through its XA data source, and the XA
// resource wrappers against a real resource manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/xa/j-xaresource.h"
#include "harness/pg_info.h"
#include "jvm_env.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

constexpr long TMSUCCESS = 0x04000000L;
const char kPgSpec[] = "{org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource}";

class Pg : public ServerTest<512> {
protected:
    void SetUp() override
    {
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        if (!pg.available) GTEST_SKIP() << pg.reason;
        props_ = "ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) + ";DatabaseName=" + pg.database;
        user_ = pg.user;
        password_ = pg.password;
        ServerTest::SetUp();
    }
    // Runs one statement on conn; returns the first column of the first row
    // of a result, else "".
    std::string exec(jobject conn, const char* sql)
    {
        TestStmt ts(*tc_);
        jobject st = nullptr;
        EXPECT_EQ(jCall<JM_Connection_createStatement>(&tc_->c, conn, &st), 0);
        jboolean isResult = 0;
        int rc = jCall<JM_Statement_execute>(&ts.s, st, &isResult, sql);
        EXPECT_EQ(rc, 0) << sql << ": " << (ts.s.js_errors.head ? ts.s.js_errors.head->message : "");
        std::string out;
        if (rc == 0 && isResult) {
            jobject rs = nullptr;
            jboolean more = 0;
            EXPECT_EQ(jCall<JM_Statement_getResultSet>(&ts.s, st, &rs), 0);
            EXPECT_EQ(jCall<JM_ResultSet_next>(&ts.s, rs, &more), 0);
            char buf[256] = "";
            int len = 0;
            if (more) jCall<JM_ResultSet_getString>(&ts.s, rs, JText{buf, sizeof buf, &len, 0}, 1);
            out = buf;
        }
        jCall<JM_Statement_close>(&tc_->c, st);
        return out;
    }
    // Switches the test connection to an XA connection of the data source.
    jobject open_xa()
    {
        jobject conn = nullptr, xaConn = nullptr, res = nullptr;
        int rc = jDataSource_getXAConnection(&tc_->c, &conn, "org/postgresql/xa/PGXADataSource", props_.c_str(),
                                             user_.c_str(), password_.c_str(), &xaConn, &res);
        EXPECT_EQ(rc, 0);
        if (rc) return nullptr;
        tc_->c.jc_xaConnection = e_->NewGlobalRef(xaConn);
        tc_->c.jc_xaResource = e_->NewGlobalRef(res);
        return conn;
    }

    std::string props_, user_, password_;
};

TEST_F(Pg, ConnectsThroughTheXaDataSourceClass)
{
    jobject conn = nullptr;
    char* xaClass = nullptr;
    // The URL keyword's value may come in braces.
    std::string url = "{" + props_ + "}";
    ASSERT_EQ(_getConnection(&tc_->c, &conn, kPgSpec, url.c_str(), user_.c_str(), password_.c_str(), &xaClass), 0)
        << (tc_->c.jc_errors.head ? tc_->c.jc_errors.head->message : "");
    EXPECT_STREQ(xaClass, "org.postgresql.xa.PGXADataSource");
    free(xaClass);
    EXPECT_EQ(exec(conn, "SELECT current_database()"), zdx_test::pg_cluster().database);
    char buf[64];
    EXPECT_EQ(jCall<JM_Connection_getCatalog>(&tc_->c, conn, JText{buf, sizeof buf, nullptr, tc_->c.jc_wide}), 0);
    EXPECT_EQ(std::string(buf), zdx_test::pg_cluster().database);
    EXPECT_EQ(jCall<JM_Connection_close>(&tc_->c, conn), 0);
}

// PostgreSQL's data sources connect through DriverManager, which first loads
// and starts every JDBC driver on the class path; the driver connects
// through the data source's own Driver instead, ordinary and XA connections
// alike: H2's, on this VM's class path, is never loaded (no test of this
// process connects to H2). A data source whose class makes its connections
// its own way is asked itself.
TEST_F(Pg, ConnectsLoadNoOtherJdbcDriverAndHonourTheirDataSourcesOwnConnect)
{
    jobject conn = nullptr;
    ASSERT_EQ(_getConnection(&tc_->c, &conn, kPgSpec, props_.c_str(), user_.c_str(), password_.c_str(), nullptr), 0)
        << (tc_->c.jc_errors.head ? tc_->c.jc_errors.head->message : "");
    EXPECT_EQ(exec(conn, "SELECT 6*7"), "42");
    jCall<JM_Connection_close>(&tc_->c, conn);
    conn = open_xa();
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(exec(conn, "SELECT 6*7"), "42");
    jCall<JM_Connection_close>(&tc_->c, tc_->c.jc_xaConnection);

    jclass loaderClass = e_->FindClass("java/lang/ClassLoader");
    jmethodID system = e_->GetStaticMethodID(loaderClass, "getSystemClassLoader", "()Ljava/lang/ClassLoader;");
    jobject loader = e_->CallStaticObjectMethod(loaderClass, system);
    jmethodID loaded = e_->GetMethodID(loaderClass, "findLoadedClass", "(Ljava/lang/String;)Ljava/lang/Class;");
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(e_->CallObjectMethod(loader, loaded, jstr("org.postgresql.Driver")), nullptr);
    EXPECT_EQ(e_->CallObjectMethod(loader, loaded, jstr("org.h2.Driver")), nullptr);

    EXPECT_EQ(_getConnection(&tc_->c, &conn, "zandorix.test.PgOwnDataSource", props_.c_str(), user_.c_str(),
                             password_.c_str(), nullptr),
              ER_CANT_CONNECT);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("refused by the data source's own getConnection"), std::string::npos)
        << got[0].message;
}

TEST_F(Pg, WrongPasswordIsRefusedWithTheServersState)
{
    jobject conn = nullptr;
    EXPECT_EQ(_getConnection(&tc_->c, &conn, kPgSpec, props_.c_str(), user_.c_str(), "not-the-password", nullptr),
              ER_CANT_CONNECT);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, "28P01");
    EXPECT_NE(got[0].message.find("password authentication failed"), std::string::npos) << got[0].message;
}

TEST_F(Pg, TwoPhaseCommitAndRecovery)
{
    jobject conn = open_xa();
    ASSERT_NE(conn, nullptr);
    exec(conn, "CREATE TABLE IF NOT EXISTS xa_t(id int)");
    exec(conn, "DELETE FROM xa_t");
    XID x = make_xid(4660, "gtrid-2pc", "b1");
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Start, &x, TMNOFLAGS), XA_OK)
        << (tc_->c.jc_errors.head ? tc_->c.jc_errors.head->message : "");
    exec(conn, "INSERT INTO xa_t VALUES (1)");
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::End, &x, TMSUCCESS), XA_OK);
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Prepare, &x, 0), XA_OK);

    // The prepared branch comes back from recovery as the resource's own
    // Xid class, converted into the same record.
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Recover, nullptr, TMSTARTRSCAN | TMENDRSCAN), XA_OK);
    bool found = false;
    for (int i = 0; i < tc_->c.jc_xidCount; i++)
        found = found || memcmp(&tc_->c.jc_xidCache[i], &x, sizeof x) == 0;
    EXPECT_TRUE(found);

    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Commit, &x, 0), XA_OK);
    EXPECT_EQ(exec(conn, "SELECT count(*) FROM xa_t"), "1");
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Recover, nullptr, TMSTARTRSCAN | TMENDRSCAN), XA_OK);
    for (int i = 0; i < tc_->c.jc_xidCount; i++) EXPECT_NE(memcmp(&tc_->c.jc_xidCache[i], &x, sizeof x), 0);

    // Committing it again: the resource no longer knows it, and says so.
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Commit, &x, 0), XAER_NOTA);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, "S1000");
    EXPECT_NE(got[0].message.find("XAException"), std::string::npos) << got[0].message;
    jCall<JM_Connection_close>(&tc_->c, tc_->c.jc_xaConnection);
}

TEST_F(Pg, OnePhaseCommitAndRollback)
{
    jobject conn = open_xa();
    ASSERT_NE(conn, nullptr);
    exec(conn, "CREATE TABLE IF NOT EXISTS xa_1p(id int)");
    exec(conn, "DELETE FROM xa_1p");
    XID one = make_xid(1, "one-phase", "");
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Start, &one, TMNOFLAGS), XA_OK);
    exec(conn, "INSERT INTO xa_1p VALUES (1)");
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::End, &one, TMSUCCESS), XA_OK);
    // The one-phase bit of the XA flags, passed whole, reaches Java as true.
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Commit, &one, static_cast<int>(TMONEPHASE)), XA_OK);

    XID two = make_xid(1, "rolled-back", "b");
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Start, &two, TMNOFLAGS), XA_OK);
    exec(conn, "INSERT INTO xa_1p VALUES (2)");
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::End, &two, TMSUCCESS), XA_OK);
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Prepare, &two, 0), XA_OK);
    ASSERT_EQ(jXaResourceCall(&tc_->c, XaVerb::Rollback, &two, 0), XA_OK);
    EXPECT_EQ(exec(conn, "SELECT string_agg(id::text, ',') FROM xa_1p"), "1");

    XID tooLong = two;
    tooLong.bqual_length = 65;
    EXPECT_EQ(jXaResourceCall(&tc_->c, XaVerb::Rollback, &tooLong, 0), XAER_INVAL);
    jCall<JM_Connection_close>(&tc_->c, tc_->c.jc_xaConnection);
}

}  // namespace
