// The agent's XA slots against PostgreSQL (a database of their own, so that
// recovery sees only the branches of these tests), and their refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "agent/xid.h"
#include "agent_env.h"
#include "drv_jdbc/jni/j-common.h"
#include "jvm_env.h"
#include "xa/xa_thr.h"

using namespace zdx_jt;

namespace {

// The flag that ends a branch whose work went well, with the same value that
// javax.transaction.xa.XAResource gives it (67108864). The tests pass it to DRV_XaEnd before a
// prepare or a one-phase commit.
constexpr long TMSUCCESS = 0x04000000L;
// The name goes into CREATE DATABASE without quotes and is compared with datname as a literal. It
// has to stay a plain lower-case identifier: PostgreSQL would fold capitals in the first use and
// not in the second, and the lookup would miss the database.
const char kXaDb[] = "zdx_agent_xa";

using zdx_test::gtrid_of;

// One server handle serves the whole suite, while each test gets its own JNI frame and, where a
// cluster is available, its own administrative connection. A test opens further connections with
// connect() or open_xa(), drives them through the agent's slots, and reads the outcome through
// admin() and prepared(), which stand outside the branches.
class AgentXa : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(g_jdbcAgentOps.DRV_ServerOpen(nullptr, &server_), 0); }
    static void TearDownTestSuite() { g_jdbcAgentOps.DRV_ServerClose(server_); }
    // Without a cluster this stops early and leaves admin_ at 0, so the tests on H2 and on the
    // bean classes still run. Those that use admin() ask for PostgreSQL first.
    void SetUp() override
    {
        // Made before the first connection and reset after the last disconnect in TearDown, so the
        // frame spans the agent calls of the set-up, the test and the clean-up.
        frame_ = std::make_unique<JFrame>(env(), 256);
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        if (!pg.available) return;
        // The database is looked for once per process. The first connection goes to the cluster's
        // usual database because kXaDb may not exist yet, and the count is asked because
        // PostgreSQL's CREATE DATABASE has no IF NOT EXISTS.
        static bool created = false;
        if (!created) {
            int32_t h = connect(pg_spec(pg));
            JdbcConn* c = agent_conn(h);
            if (agent_sql(c, std::string("SELECT count(*) FROM pg_database WHERE datname = '") + kXaDb + "'") == "0")
                agent_sql(c, std::string("CREATE DATABASE ") + kXaDb);
            g_jdbcAgentOps.DRV_Disconnect(h);
            created = true;
        }
        // A plain connection, never switched to XA. It must be in kXaDb because PostgreSQL
        // finishes a prepared transaction only from the database it was prepared in. The loop
        // below takes one gid at a time and asks again until none is left, so prepared() starts
        // from 0 in each test.
        admin_ = connect(pg_spec(pg, kXaDb));
        // Branches an earlier, interrupted run may have left prepared.
        for (std::string gid; !(gid = agent_sql(agent_conn(admin_), "SELECT gid FROM pg_prepared_xacts WHERE "
                                                                      "database = current_database() LIMIT 1"))
                                    .empty();)
            agent_sql(agent_conn(admin_), "ROLLBACK PREPARED '" + gid + "'");
    }
    void TearDown() override
    {
        // admin_ is 0 when there is no cluster or when its connect failed.
        if (admin_) g_jdbcAgentOps.DRV_Disconnect(admin_);
        frame_.reset();
    }
    // A failed connect is reported with the server's first error text but does not end the test.
    // The caller has to check for handle 0 before using it.
    int32_t connect(const ConnectSpec& spec)
    {
        int32_t h = 0;
        int rc = agent_connect(server_, spec, &h);
        EXPECT_EQ(rc, 0) << (agent_errors(server_).empty() ? "" : agent_errors(server_)[0]);
        return h;
    }
    // A connection of the XA database switched to XA, with its worker.
    int32_t open_xa(CXaWorker& worker)
    {
        int32_t h = connect(pg_spec(zdx_test::pg_cluster(), kXaDb));
        if (!h) return 0;
        // The connection holds a pointer to the caller's worker, and DRV_XaOpen records the mode
        // there in m_bXaMode. The worker must therefore be set before the switch and outlive the
        // connection's use of it.
        agent_conn(h)->jc_xaWorker = &worker;
        // A refused switch is reported here, yet the handle is still returned: the caller's test
        // for 0 catches failed connects only.
        EXPECT_EQ(g_jdbcAgentOps.DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
        return h;
    }
    std::string admin(const std::string& sql) { return agent_sql(agent_conn(admin_), sql); }
    // pg_prepared_xacts lists the whole cluster, so the count is narrowed to this database.
    int prepared() { return atoi(admin("SELECT count(*) FROM pg_prepared_xacts WHERE database = current_database()").c_str()); }

    static int32_t server_;
    int32_t admin_ = 0;
    std::unique_ptr<JFrame> frame_;
};
int32_t AgentXa::server_ = 0;

TEST_F(AgentXa, RefusalsBeforeAnyJavaCall)
{
    // A handle that no connect returned. Its top bit is set, so it is negative as an int32_t.
    const int32_t unknown = static_cast<int32_t>(0xBBBB0099u);
    XID x = make_xid(1, "g", "b");
    XID arr[2];
    int a = 0, b = 0;
    const AgentOps& ops = g_jdbcAgentOps;
    EXPECT_EQ(ops.DRV_XaOpen(unknown, 1, "", 1, 0), XAER_INVAL);
    EXPECT_EQ(ops.DRV_XaClose(unknown, "", 1, 0), XAER_INVAL);
    for (auto slot : {ops.DRV_XaStart, ops.DRV_XaEnd, ops.DRV_XaPrepare, ops.DRV_XaCommit, ops.DRV_XaRollback,
                      ops.DRV_XaForget})
        EXPECT_EQ(slot(unknown, &x, 1, 0), XAER_INVAL);
    EXPECT_EQ(ops.DRV_XaRecover(unknown, arr, 2, 1, TMSTARTRSCAN), XAER_INVAL);
    EXPECT_EQ(ops.DRV_XaComplete(unknown, &a, &b, 1, 0), XAER_INVAL);

    // A connection whose class specification names no XA class.
    ConnectSpec spec;
    spec.jdbc = "org.h2.Driver";
    spec.url = "jdbc:h2:mem:xa_none";
    spec.uid = "sa";
    int32_t h = connect(spec);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    CXaWorker worker{};
    c->jc_xaWorker = &worker;
    // Kept to show that closing an unswitched connection leaves the very same Java connection in
    // place.
    jobject plain = c->jc_connection;
    EXPECT_EQ(ops.DRV_XaOpen(h, 1, "", 1, 0), XAER_INVAL);
    EXPECT_EQ(ops.DRV_XaComplete(h, &a, &b, 1, 0), XAER_INVAL);
    // Never switched: closing changes nothing.
    EXPECT_EQ(ops.DRV_XaClose(h, "", 1, 0), XA_OK);
    EXPECT_EQ(c->jc_connection, plain);
    EXPECT_EQ(worker.m_bXaMode, 0);
    // Counts, arrays and scans.
    EXPECT_EQ(ops.DRV_XaRecover(h, nullptr, 1, 1, TMSTARTRSCAN), XAER_INVAL);
    EXPECT_EQ(ops.DRV_XaRecover(h, arr, -1, 1, TMSTARTRSCAN), XAER_INVAL);
    // TMNOFLAGS asks for the next part of a scan, and none has been started on this connection.
    EXPECT_EQ(ops.DRV_XaRecover(h, arr, 2, 1, TMNOFLAGS), XAER_INVAL);
    // Flags are tested bit by bit: the asynchronous bit and bits a Java int
    // cannot carry are refused although the long is positive.
    for (long flags : {TMASYNC, TMASYNC | TMONEPHASE, 1L << 40}) {
        // TMASYNC is 0x80000000, which is positive in a 64-bit long and negative only as a Java
        // int, so a test of the sign would let it through. 1L << 40 cut to 32 bits would be 0 and
        // pass for TMNOFLAGS.
        EXPECT_GT(flags, 0);
        EXPECT_EQ(ops.DRV_XaStart(h, &x, 1, flags), XAER_INVAL) << flags;
        EXPECT_EQ(ops.DRV_XaCommit(h, &x, 1, flags), XAER_INVAL) << flags;
    }
    // These refusals leave no error record: the return code alone tells the caller.
    EXPECT_EQ(c->jc_errors.head, nullptr);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

// An XA connection that cannot be used is closed again, and the agent
// connection is left without a Java connection.
TEST_F(AgentXa, UnusableXaConnectionIsClosed)
{
    JNIEnv* e = env();
    ConnectSpec spec;
    spec.jdbc = "{zandorix.test.BeanDataSource;zandorix.test.BeanXADataSource}";
    spec.url = "ServerName=bean";
    int32_t h = connect(spec);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    // The second name in the braces is the XA class. It is kept with slashes instead of dots, the
    // form JNI's FindClass takes.
    EXPECT_STREQ(c->jc_xaDataSourceClass, "zandorix/test/BeanXADataSource");
    CXaWorker worker{};
    c->jc_xaWorker = &worker;

    Recorder xaConn("javax.sql.XAConnection"), conn("java.sql.Connection"), res("javax.transaction.xa.XAResource");
    xaConn.answer("getConnection", conn.proxy);
    xaConn.answer("getXAResource", res.proxy);
    // The failure comes late on purpose: getConnection and getXAResource have answered by then, so
    // there is an open XA connection to undo.
    conn.fail("getMetaData", throwable(2));
    jclass cls = e->FindClass("zandorix/test/BeanXADataSource");
    // The recording XA connection is placed in the class's static field before the switch, which
    // is how DRV_XaOpen comes to receive it.
    e->SetStaticObjectField(cls, e->GetStaticFieldID(cls, "nextXAConnection", "Ljava/lang/Object;"), xaConn.proxy);
    e->DeleteLocalRef(cls);

    EXPECT_EQ(g_jdbcAgentOps.DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XAER_INVAL);
    // The log covers calls on the XA connection alone, in order. A missing close() would leak the
    // connection, and a second one would also fail this comparison.
    EXPECT_EQ(xaConn.log(), "getConnection()\ngetXAResource()\nclose()\n");
    EXPECT_EQ(c->jc_connection, nullptr);
    EXPECT_EQ(c->jc_xaConnection, nullptr);
    EXPECT_EQ(c->jc_xaResource, nullptr);
    EXPECT_EQ(worker.m_bXaMode, 0);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
}

TEST_F(AgentXa, OpenSwitchesOnceAndCloseGoesBack)
{
    ZDX_REQUIRE_PG(pg);
    CXaWorker worker{};
    int32_t h = connect(pg_spec(pg, kXaDb));
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    c->jc_xaWorker = &worker;
    // Made on the plain connection. Counting its rows after the switch and again after the close
    // shows that both Java connections run statements in the same database.
    agent_sql(c, "CREATE TABLE IF NOT EXISTS xa_switch(a int)");

    ASSERT_EQ(g_jdbcAgentOps.DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(worker.m_bXaMode, 1);
    jobject xaConn = c->jc_xaConnection;
    EXPECT_NE(xaConn, nullptr);
    EXPECT_NE(c->jc_xaResource, nullptr);
    EXPECT_NE(c->jc_metaData, nullptr);
    // A second open is refused and must not replace or drop the XA connection already in use,
    // hence the comparison with the saved reference.
    EXPECT_EQ(g_jdbcAgentOps.DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XAER_INVAL);
    EXPECT_EQ(c->jc_xaConnection, xaConn);
    EXPECT_EQ(agent_sql(c, "SELECT count(*) FROM xa_switch"), "0");

    ASSERT_EQ(g_jdbcAgentOps.DRV_XaClose(h, "", 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(worker.m_bXaMode, 0);
    EXPECT_EQ(c->jc_xaConnection, nullptr);
    EXPECT_EQ(c->jc_xaResource, nullptr);
    EXPECT_EQ(agent_sql(c, "SELECT count(*) FROM xa_switch"), "0");
    // Closing again, now that the connection is back to plain, is accepted and does nothing.
    EXPECT_EQ(g_jdbcAgentOps.DRV_XaClose(h, "", 1, TMNOFLAGS), XA_OK);

    // A switch that cannot connect leaves no Java connection and the mode as it was.
    free(c->jc_password);
    // The switch makes a new connection from the stored credentials, so changing the password here
    // makes it fail. strdup keeps the field in memory that free() can release.
    c->jc_password = strdup("not-the-password");
    EXPECT_EQ(g_jdbcAgentOps.DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XAER_INVAL);
    EXPECT_EQ(c->jc_connection, nullptr);
    EXPECT_EQ(c->jc_xaConnection, nullptr);
    EXPECT_EQ(worker.m_bXaMode, 0);
    EXPECT_EQ(g_jdbcAgentOps.DRV_Disconnect(h), 0);
}

TEST_F(AgentXa, BranchesCommitInTwoPhasesOrOneAndRollBack)
{
    ZDX_REQUIRE_PG(pg);
    admin("DROP TABLE IF EXISTS xa_branch");
    admin("CREATE TABLE xa_branch(a int)");
    CXaWorker worker{};
    int32_t h = open_xa(worker);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    const AgentOps& ops = g_jdbcAgentOps;
    // Runs one branch up to its end and leaves the outcome to the caller. The insert goes through
    // the same agent connection between start and end, which is what makes it part of the branch.
    // An ASSERT in here leaves only the lambda, not the test.
    auto branch = [&](const XID& x, const char* insert) {
        ASSERT_EQ(ops.DRV_XaStart(h, &x, 1, TMNOFLAGS), XA_OK) << (agent_errors(h).empty() ? "" : agent_errors(h)[0]);
        if (insert) agent_sql(c, insert);
        ASSERT_EQ(ops.DRV_XaEnd(h, &x, 1, TMSUCCESS), XA_OK);
    };
    // Sorted, so the text does not depend on row order. With no rows string_agg gives NULL, which
    // reads as an empty string.
    const std::string count = "SELECT string_agg(a::text, ',' ORDER BY a) FROM xa_branch";

    XID two = make_xid(4660, "two-phase", "b1");
    branch(two, "INSERT INTO xa_branch VALUES (1)");
    ASSERT_EQ(ops.DRV_XaPrepare(h, &two, 1, TMNOFLAGS), XA_OK);
    // A prepared branch is not committed yet: the other connection sees no row, although the
    // branch is already listed as prepared.
    EXPECT_EQ(admin(count), "");
    EXPECT_EQ(prepared(), 1);
    ASSERT_EQ(ops.DRV_XaCommit(h, &two, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(admin(count), "1");

    // This branch has an empty qualifier. Row 2 is rolled back after its prepare, so the list
    // stays at "1".
    XID back = make_xid(4660, "rolled-back", "");
    branch(back, "INSERT INTO xa_branch VALUES (2)");
    ASSERT_EQ(ops.DRV_XaPrepare(h, &back, 1, TMNOFLAGS), XA_OK);
    ASSERT_EQ(ops.DRV_XaRollback(h, &back, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(admin(count), "1");

    XID one = make_xid(1, "one-phase", "b");
    branch(one, "INSERT INTO xa_branch VALUES (3)");
    // TMONEPHASE commits straight after the end, with no prepare before it, so nothing is left in
    // the prepared list.
    ASSERT_EQ(ops.DRV_XaCommit(h, &one, 1, TMONEPHASE), XA_OK);
    EXPECT_EQ(admin(count), "1,3");
    EXPECT_EQ(prepared(), 0);

    // Refused flags reach no resource: the prepared branch stays.
    XID held = make_xid(1, "held", "b");
    branch(held, "INSERT INTO xa_branch VALUES (4)");
    ASSERT_EQ(ops.DRV_XaPrepare(h, &held, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(ops.DRV_XaCommit(h, &held, 1, TMASYNC), XAER_INVAL);
    EXPECT_EQ(prepared(), 1);
    EXPECT_TRUE(agent_errors(h).empty());
    ASSERT_EQ(ops.DRV_XaCommit(h, &held, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(admin(count), "1,3,4");

    // The resource's own refusal: an unknown branch, with its own code.
    EXPECT_EQ(ops.DRV_XaCommit(h, &held, 1, TMNOFLAGS), XAER_NOTA);
    // The branch was committed just above, so its second commit names one the database no longer
    // knows. Exactly one text is expected, that of this refusal.
    std::vector<std::string> texts = agent_errors(h);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("XAException"), std::string::npos) << texts[0];
    // PostgreSQL keeps no heuristically completed branches, so there is nothing to forget.
    EXPECT_EQ(ops.DRV_XaForget(h, &held, 1, TMNOFLAGS), XAER_NOTA);

    EXPECT_EQ(ops.DRV_XaClose(h, "", 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

// A statement the database refuses inside a branch undoes itself alone: the
// branch goes on and commits what the other statements did, in one phase or
// two.
TEST_F(AgentXa, ARefusedStatementInABranchUndoesItselfAlone)
{
    ZDX_REQUIRE_PG(pg);
    admin("DROP TABLE IF EXISTS xa_refused");
    admin("CREATE TABLE xa_refused(a int PRIMARY KEY)");
    CXaWorker worker{};
    int32_t h = open_xa(worker);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    const AgentOps& ops = g_jdbcAgentOps;
    const std::string count = "SELECT string_agg(a::text, ',' ORDER BY a) FROM xa_refused";
    // Runs on through both rounds. The first inserts 1, is refused 'x' and a second 1, then
    // inserts 2; the other does the same with 3 and 4, which gives "1,2,3,4". PostgreSQL rejects
    // further statements after an error in a transaction until it is rolled back, at least to a
    // savepoint, so the last insert of a round succeeds only if each refusal was undone by itself.
    int key = 0;
    for (long phases : {1, 2}) {
        SCOPED_TRACE(phases);
        XID x = make_xid(4660, phases == 1 ? "refused-one" : "refused-two", "b");
        ASSERT_EQ(ops.DRV_XaStart(h, &x, 1, TMNOFLAGS), XA_OK) << (agent_errors(h).empty() ? "" : agent_errors(h)[0]);
        std::string error;
        agent_sql(c, "INSERT INTO xa_refused VALUES (" + std::to_string(++key) + ")", &error);
        EXPECT_EQ(error, "");
        agent_sql(c, "INSERT INTO xa_refused VALUES ('x')", &error);
        EXPECT_NE(error, "");
        // The key is not advanced here: this repeats the row just inserted and breaks the primary
        // key, a refusal made on execution and not for a malformed value.
        agent_sql(c, "INSERT INTO xa_refused VALUES (" + std::to_string(key) + ")", &error);
        EXPECT_NE(error, "");
        // Still holds the duplicate's text, and the next check must speak for the next insert
        // alone.
        error.clear();
        agent_sql(c, "INSERT INTO xa_refused VALUES (" + std::to_string(++key) + ")", &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(ops.DRV_XaEnd(h, &x, 1, TMSUCCESS), XA_OK);
        if (phases == 2) ASSERT_EQ(ops.DRV_XaPrepare(h, &x, 1, TMNOFLAGS), XA_OK);
        // A prepared branch must be committed without TMONEPHASE, and one that was only ended
        // needs it.
        ASSERT_EQ(ops.DRV_XaCommit(h, &x, 1, phases == 1 ? TMONEPHASE : TMNOFLAGS), XA_OK)
            << (agent_errors(h).empty() ? "" : agent_errors(h)[0]);
    }
    EXPECT_EQ(admin(count), "1,2,3,4");
    EXPECT_EQ(ops.DRV_XaClose(h, "", 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

TEST_F(AgentXa, RecoveryFromANewConnectionInSlices)
{
    ZDX_REQUIRE_PG(pg);
    admin("DROP TABLE IF EXISTS xa_recover");
    admin("CREATE TABLE xa_recover(a int)");
    const AgentOps& ops = g_jdbcAgentOps;
    CXaWorker wa{}, wb{};
    int32_t a = open_xa(wa);
    ASSERT_NE(a, 0);
    XID ids[3] = {make_xid(7, "in-doubt-1", "x"), make_xid(7, "in-doubt-2", "y"), make_xid(7, "in-doubt-3", "")};
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ops.DRV_XaStart(a, &ids[i], 1, TMNOFLAGS), XA_OK);
        agent_sql(agent_conn(a), "INSERT INTO xa_recover VALUES (" + std::to_string(i + 1) + ")");
        ASSERT_EQ(ops.DRV_XaEnd(a, &ids[i], 1, TMSUCCESS), XA_OK);
        ASSERT_EQ(ops.DRV_XaPrepare(a, &ids[i], 1, TMNOFLAGS), XA_OK);
    }
    // Disconnected without DRV_XaClose, as if the client had gone away. The three prepared
    // branches outlive their session and are left in doubt.
    EXPECT_EQ(ops.DRV_Disconnect(a), 0);

    int32_t b = open_xa(wb);
    ASSERT_NE(b, 0);
    XID got[10];
    // The XIDs are compared below as whole structures, so the data bytes beyond the two names
    // count as well and must not hold stack leftovers.
    memset(got, 0, sizeof got);
    // Both flags together open and end the scan in one call, and the result is the number of XIDs
    // written.
    ASSERT_EQ(ops.DRV_XaRecover(b, got, 10, 1, TMSTARTRSCAN | TMENDRSCAN), 3);
    // A set, because the order in which the branches come back is not relied on.
    std::set<std::string> names;
    for (int i = 0; i < 3; i++) {
        names.insert(gtrid_of(got[i]));
        const XID* same = std::find_if(std::begin(ids), std::end(ids), [&](const XID& x) {
            return memcmp(&x, &got[i], sizeof x) == 0;
        });
        EXPECT_NE(same, std::end(ids)) << gtrid_of(got[i]);
    }
    EXPECT_EQ(names, (std::set<std::string>{"in-doubt-1", "in-doubt-2", "in-doubt-3"}));
    EXPECT_EQ(ops.DRV_XaRecover(b, got, 10, 1, TMNOFLAGS), XAER_INVAL);   // the scan ended

    // The same scan in slices of two.
    EXPECT_EQ(ops.DRV_XaRecover(b, got, 2, 1, TMSTARTRSCAN), 2);
    // Each call continues where the last one stopped and writes behind the XIDs already received:
    // two, then the one remaining, then none with the call that ends the scan.
    EXPECT_EQ(ops.DRV_XaRecover(b, got + 2, 2, 1, TMNOFLAGS), 1);
    EXPECT_EQ(ops.DRV_XaRecover(b, got + 3, 2, 1, TMENDRSCAN), 0);
    EXPECT_EQ(ops.DRV_XaRecover(b, got, 2, 1, TMNOFLAGS), XAER_INVAL);
    names.clear();
    for (int i = 0; i < 3; i++) names.insert(gtrid_of(got[i]));
    // Three different names from three entries: the slices neither repeated a branch nor skipped
    // one.
    EXPECT_EQ(names.size(), 3u);

    // The new connection finishes the other's branches.
    for (int i = 0; i < 3; i++) {
        // The XIDs used are those the scan returned, not the ones built above, so they must be
        // complete enough to finish a branch. Only the second is committed, which leaves row 2
        // alone in the table.
        if (gtrid_of(got[i]) == "in-doubt-2") EXPECT_EQ(ops.DRV_XaCommit(b, &got[i], 1, TMNOFLAGS), XA_OK);
        else EXPECT_EQ(ops.DRV_XaRollback(b, &got[i], 1, TMNOFLAGS), XA_OK);
    }
    EXPECT_EQ(admin("SELECT string_agg(a::text, ',') FROM xa_recover"), "2");
    EXPECT_EQ(ops.DRV_XaRecover(b, got, 10, 1, TMSTARTRSCAN), 0);   // a scan that found nothing is open
    EXPECT_EQ(ops.DRV_XaRecover(b, got, 10, 1, TMENDRSCAN), 0);
    EXPECT_EQ(ops.DRV_Disconnect(b), 0);
}

}  // namespace
// H2's resource names some of its refusals (a second start, the prepare of
// another branch) and those codes reach the caller; where it names none (the
// commit of a branch it does not know fails in SQL) the failure is XAER_RMERR.
TEST_F(AgentXa, H2RefusalsKeepTheirCodes)
{
    CXaWorker worker{};
    int32_t h = connect(h2_spec("xa_h2_codes"));
    ASSERT_NE(h, 0);
    agent_conn(h)->jc_xaWorker = &worker;
    const AgentOps& ops = g_jdbcAgentOps;
    ASSERT_EQ(ops.DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
    XID branch = make_xid(1, "h2-branch", "b"), unknown = make_xid(1, "h2-unknown", "b");
    ASSERT_EQ(ops.DRV_XaStart(h, &branch, 1, TMNOFLAGS), XA_OK);
    // The branch is already started on this resource. The refusal must not disturb it, as the end
    // that follows still succeeds.
    EXPECT_EQ(ops.DRV_XaStart(h, &branch, 1, TMNOFLAGS), XAER_NOTA);
    ASSERT_EQ(ops.DRV_XaEnd(h, &branch, 1, TMSUCCESS), XA_OK);
    EXPECT_EQ(ops.DRV_XaPrepare(h, &unknown, 1, TMNOFLAGS), XAER_INVAL);
    ASSERT_EQ(ops.DRV_XaPrepare(h, &branch, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(ops.DRV_XaCommit(h, &unknown, 1, TMNOFLAGS), XAER_RMERR);
    const std::vector<std::string> texts = agent_errors(h);
    // One text, from the failed commit: whatever the two earlier refusals recorded is gone by now.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("XAException"), std::string::npos) << texts[0];
    // None of the refusals touched the prepared branch, so it can still be committed.
    EXPECT_EQ(ops.DRV_XaCommit(h, &branch, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(ops.DRV_XaClose(h, "", 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}
