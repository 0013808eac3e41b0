// The XA layer's proxies over the JDBC agent and PostgreSQL: which thread
// each operation runs on, the worker's life with its connection, and
// connections working side by side. A thin layer between the proxies and
// the agent records the thread of each call and passes it on; where a test
// asks, it stands in for the agent's statement slots (to hold a call or to
// run one on a record of its own) and for a disconnect that fails, which the
// agent never does.
#include <gtest/gtest.h>


#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_call.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "agent_env.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/vm/j-serv.h"
#include "jvm_env.h"
#include "odbc/entry/libinit.h"
#include "plat/plat_proc.h"
#include "thread_probe.h"
#include "xa/switch/xa_switch.h"
#include "xa/worker/xa_proxy.h"
#include "xa/worker/xa_worker.h"

using namespace zdx_jt;

namespace {

::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

const char kDb[] = "zdx_xa_worker";
constexpr int kStmtResult = 4711;

struct Spy {
    std::mutex m;
    std::map<int, std::vector<uint32_t>> threads;   // slot -> calling threads
    std::map<uint32_t, int> propertyReads;
    bool failDisconnect = false;
    int keepAnswer = -1;                            // -1: the agent's own answer
    std::function<void()> statementHook;            // none: the agent's own statement slots
    std::function<void()> beforeAgent;              // runs before the agent's own statement slot
    void record(int slot)
    {
        std::lock_guard<std::mutex> g(m);
        threads[slot].push_back(plat_thread_id());
    }
    std::vector<uint32_t> of(int slot)
    {
        std::lock_guard<std::mutex> g(m);
        return threads[slot];
    }
    uint32_t last(int slot)
    {
        auto v = of(slot);
        return v.empty() ? 0 : v.back();
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m);
        threads.clear();
        propertyReads.clear();
        failDisconnect = false;
        keepAnswer = -1;
        statementHook = [] {};
        beforeAgent = nullptr;
    }
} g_spy;

template <auto Member>
int slot_of()
{
    static const AgentOps probe{};
    return static_cast<int>((reinterpret_cast<const char*>(&(probe.*Member)) - reinterpret_cast<const char*>(&probe)) /
                            sizeof(AgentOpFn));
}

template <auto Member, class Fn = std::remove_cvref_t<decltype(std::declval<AgentOps&>().*Member)>>
struct Pass;
template <auto Member, class... A>
struct Pass<Member, int (*)(int32_t, A...)> {
    // Recorded, then the agent's own operation.
    static int Agent(int32_t h, A... a)
    {
        g_spy.record(slot_of<Member>());
        return (g_jdbcAgentOps.*Member)(h, a...);
    }
    // Recorded; the test's hook, when it set one, runs in the agent's place.
    static int Statement(int32_t h, A... a)
    {
        g_spy.record(slot_of<Member>());
        if (!g_spy.statementHook) {
            if (g_spy.beforeAgent) g_spy.beforeAgent();
            return (g_jdbcAgentOps.*Member)(h, a...);
        }
        g_spy.statementHook();
        return kStmtResult;
    }
};

int spy_disconnect(int32_t h)
{
    g_spy.record(SLOT_DRV_Disconnect);
    if (g_spy.failDisconnect) return ER_GENERAL;
    return g_jdbcAgentOps.DRV_Disconnect(h);
}

int spy_get_property(int32_t h, AgentPropId id, void* buf, uint16_t len, uint16_t* out)
{
    {
        std::lock_guard<std::mutex> g(g_spy.m);
        ++g_spy.propertyReads[id];
        if (id == PROP_XA_KEEPWORKER && g_spy.keepAnswer >= 0) {
            *static_cast<int32_t*>(buf) = g_spy.keepAnswer;
            if (out) *out = 4;
            return 0;
        }
    }
    return g_jdbcAgentOps.DRV_GetProperty(h, id, buf, len, out);
}

const AgentOps& spy_table()
{
    static const AgentOps t = [] {
        AgentOps o = g_jdbcAgentOps;
        o.DRV_GetProperty = spy_get_property;
        o.DRV_Disconnect = spy_disconnect;
        o.DRV_AllocStmt = Pass<&AgentOps::DRV_AllocStmt>::Statement;
        o.DRV_Fetch = Pass<&AgentOps::DRV_Fetch>::Statement;
        o.DRV_Execute = Pass<&AgentOps::DRV_Execute>::Statement;
        o.DRV_Execute2 = Pass<&AgentOps::DRV_Execute2>::Statement;
        o.DRV_FreeStmt = Pass<&AgentOps::DRV_FreeStmt>::Statement;
        o.DRV_XaOpen = Pass<&AgentOps::DRV_XaOpen>::Agent;
        o.DRV_XaClose = Pass<&AgentOps::DRV_XaClose>::Agent;
        o.DRV_XaStart = Pass<&AgentOps::DRV_XaStart>::Agent;
        o.DRV_XaEnd = Pass<&AgentOps::DRV_XaEnd>::Agent;
        o.DRV_XaPrepare = Pass<&AgentOps::DRV_XaPrepare>::Agent;
        o.DRV_XaCommit = Pass<&AgentOps::DRV_XaCommit>::Agent;
        o.DRV_XaComplete = Pass<&AgentOps::DRV_XaComplete>::Agent;
        return o;
    }();
    return t;
}

XID xid_of(const std::string& g) { return make_xid(77, g, "b"); }

class XaProxies : public AgentTest {
protected:
    static void SetUpTestSuite()
    {
        AgentTest::SetUpTestSuite();
        g_agentHandshake = 1;   // as the library's load leaves it
        static AgentBinding binding{AGENT_FLAG_THREADSAFE, &spy_table()};
        ASSERT_EQ(XaWrapAgent(&binding), 0);
        ops_ = binding.ops;
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        if (pg.available &&
            zdx_test::pg_sql(pg, std::string("SELECT count(*) FROM pg_database WHERE datname = '") + kDb + "'") == "0")
            zdx_test::pg_sql(pg, std::string("CREATE DATABASE ") + kDb);
    }
    void SetUp() override
    {
        AgentTest::SetUp();
        g_spy.clear();
    }
    void TearDown() override
    {
        g_spy.clear();
        AgentTest::TearDown();
    }
    int32_t connect_pg() { return connect(pg_spec(zdx_test::pg_cluster(), kDb)); }
    // A statement record of the connection, as the agent's table holds one;
    // the agent frees it with its connection.
    int32_t statement(int32_t conn)
    {
        auto* s = static_cast<JdbcStmt*>(calloc(1, sizeof(JdbcStmt)));
        s->js_conn = agent_conn(conn);
        HandleId id = 0;
        EXPECT_EQ(HndlAlloc(&g_agentStmtTable, &id, s), 0);
        return static_cast<int32_t>(id);
    }
    CXaWorker* worker(int32_t conn) { return static_cast<CXaWorker*>(agent_conn(conn)->jc_xaWorker); }
    std::string prepared()
    {
        return zdx_test::pg_sql(zdx_test::pg_cluster(),
                                "SELECT count(*) FROM pg_prepared_xacts WHERE database = current_database()", kDb);
    }

    static inline const AgentOps* ops_ = nullptr;
};

TEST_F(XaProxies, WorkMovesToTheWorkerThreadOfAnXaConnection)
{
    ZDX_REQUIRE_PG(pg);
    const uint32_t me = plat_thread_id();
    int32_t h = connect_pg();
    ASSERT_NE(h, 0);
    int32_t st = statement(h);
    uint16_t rows = 1;

    // Before any XA open: no worker, statements on the caller's thread.
    XID x = xid_of("moves-" + std::to_string(getpid()));
    EXPECT_EQ(ops_->DRV_XaStart(h, &x, 1, TMNOFLAGS), XAER_INVAL);
    EXPECT_TRUE(g_spy.of(SLOT_DRV_XaStart).empty());
    EXPECT_EQ(ops_->DRV_Fetch(st, rows, nullptr), kStmtResult);
    EXPECT_EQ(g_spy.last(SLOT_DRV_Fetch), me);

    ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "info", 1, TMNOFLAGS), XA_OK);
    CXaWorker* w = worker(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->m_bUseThread, 1);
    EXPECT_EQ(w->XaMode(), 1);
    EXPECT_EQ(w->m_bKeep, 0) << "the agent asks for a new worker at every open";
    EXPECT_EQ(w->Terminate(), 1);
    const uint32_t wt = g_spy.last(SLOT_DRV_XaOpen);
    EXPECT_NE(wt, me);
    JNIEnv* workerEnv = agent_conn(h)->jc_jniEnv;
    EXPECT_EQ(jEnvListGet(workerEnv), JENV_ATTACHED) << "the worker thread is attached to the VM";

    // A branch runs its verbs on the worker; the database sees them.
    ASSERT_EQ(ops_->DRV_XaStart(h, &x, 1, TMNOFLAGS), XA_OK);
    ASSERT_EQ(ops_->DRV_XaEnd(h, &x, 1, TMSUCCESS), XA_OK);
    ASSERT_EQ(ops_->DRV_XaPrepare(h, &x, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(prepared(), "1");
    ASSERT_EQ(ops_->DRV_XaCommit(h, &x, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(prepared(), "0");
    for (int slot : {SLOT_DRV_XaStart, SLOT_DRV_XaEnd, SLOT_DRV_XaPrepare, SLOT_DRV_XaCommit})
        EXPECT_EQ(g_spy.of(slot), std::vector<uint32_t>{wt}) << "slot " << slot;

    // In XA mode statement work goes there too, and its result comes back as it was.
    EXPECT_EQ(ops_->DRV_Fetch(st, rows, nullptr), kStmtResult);
    EXPECT_EQ(ops_->DRV_AllocStmt(h, nullptr), kStmtResult);
    EXPECT_EQ(g_spy.last(SLOT_DRV_Fetch), wt);
    EXPECT_EQ(g_spy.last(SLOT_DRV_AllocStmt), wt);

    // A second open replaces the worker without asking the agent again; the
    // agent still knows the connection is switched and refuses.
    jobject xaConn = agent_conn(h)->jc_xaConnection;
    EXPECT_EQ(g_spy.propertyReads[PROP_XA_KEEPWORKER], 1);
    EXPECT_EQ(ops_->DRV_XaOpen(h, 1, "info", 1, TMNOFLAGS), XAER_INVAL);
    EXPECT_EQ(g_spy.propertyReads[PROP_XA_KEEPWORKER], 1);
    EXPECT_EQ(g_spy.propertyReads[PROP_XA_TERMINATE], 1);
    const uint32_t wt2 = g_spy.last(SLOT_DRV_XaOpen);
    EXPECT_NE(wt2, wt);
    EXPECT_TRUE(thread_ended(wt)) << "the replaced worker's thread ended";
    EXPECT_EQ(worker(h)->XaMode(), 1);
    EXPECT_EQ(agent_conn(h)->jc_xaConnection, xaConn);

    // Back on the ordinary connection statements stay on the caller's
    // thread; XA calls still use the worker.
    ASSERT_EQ(ops_->DRV_XaClose(h, "info", 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(g_spy.last(SLOT_DRV_XaClose), wt2);
    EXPECT_EQ(ops_->DRV_Fetch(st, rows, nullptr), kStmtResult);
    EXPECT_EQ(g_spy.last(SLOT_DRV_Fetch), me);

    // A failed disconnect leaves the worker serving; a successful one ends
    // its thread, which leaves the VM first.
    g_spy.failDisconnect = true;
    EXPECT_EQ(ops_->DRV_Disconnect(h), ER_GENERAL);
    EXPECT_EQ(g_spy.last(SLOT_DRV_Disconnect), me);
    int a = 0, b = 0;
    EXPECT_EQ(ops_->DRV_XaComplete(h, &a, &b, 1, 0), XAER_INVAL);
    EXPECT_EQ(g_spy.last(SLOT_DRV_XaComplete), wt2);
    JNIEnv* env2 = agent_conn(h)->jc_jniEnv;
    g_spy.failDisconnect = false;
    EXPECT_EQ(ops_->DRV_Disconnect(h), 0);
    EXPECT_TRUE(thread_ended(wt2));
    EXPECT_EQ(jEnvListGet(env2), 0u) << "the worker thread left the VM";
}

TEST_F(XaProxies, TheAgentsStatementsOfAnXaConnectionRunOnItsWorker)
{
    ZDX_REQUIRE_PG(pg);
    zdx_test::pg_sql(pg, "CREATE TABLE IF NOT EXISTS xa_worker_rows(v int)", kDb);
    const std::string count = "SELECT count(*) FROM xa_worker_rows WHERE v = " + std::to_string(getpid());
    int32_t h = connect_pg();
    ASSERT_NE(h, 0);
    ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
    const uint32_t wt = g_spy.last(SLOT_DRV_XaOpen);
    XID x = xid_of("stmts-" + std::to_string(getpid()));
    ASSERT_EQ(ops_->DRV_XaStart(h, &x, 1, TMNOFLAGS), XA_OK);

    g_spy.statementHook = nullptr;
    int32_t st = 0;
    ASSERT_EQ(ops_->DRV_AllocStmt(h, &st), 0);
    const std::string insert = "INSERT INTO xa_worker_rows VALUES (" + std::to_string(getpid()) + ")";
    const int rc = ops_->DRV_Execute2(st, insert.c_str(), nullptr, 0, nullptr);
    EXPECT_EQ(rc, 0) << (rc ? agent_errors(st).at(0) : "");
    EXPECT_EQ(ops_->DRV_FreeStmt(st), 0);
    for (int slot : {SLOT_DRV_AllocStmt, SLOT_DRV_Execute2, SLOT_DRV_FreeStmt})
        EXPECT_EQ(g_spy.of(slot), std::vector<uint32_t>{wt}) << "slot " << slot;

    ASSERT_EQ(ops_->DRV_XaEnd(h, &x, 1, TMSUCCESS), XA_OK);
    ASSERT_EQ(ops_->DRV_XaPrepare(h, &x, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(zdx_test::pg_sql(pg, count, kDb), "0");
    ASSERT_EQ(ops_->DRV_XaCommit(h, &x, 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(zdx_test::pg_sql(pg, count, kDb), "1");
    EXPECT_EQ(ops_->DRV_Disconnect(h), 0);
}

// The worker runs each statement operation as the application's call it
// serves: a cancel of that call that comes while the operation waits on the
// worker, before its UPDATE runs, keeps the UPDATE from running (HY008's
// code, no row changed); the next call on the connection is not cancelled
// and changes the row.
TEST_F(XaProxies, ACancelOfACallReachesTheWorkTheWorkerRunsForIt)
{
    ZDX_REQUIRE_PG(pg);
    const std::string tag = std::to_string(getpid());
    zdx_test::pg_sql(pg, "CREATE TABLE IF NOT EXISTS xa_cancel_rows(id int, v text)", kDb);
    zdx_test::pg_sql(pg, "DELETE FROM xa_cancel_rows WHERE id = " + tag, kDb);
    zdx_test::pg_sql(pg, "INSERT INTO xa_cancel_rows VALUES (" + tag + ", 'before')", kDb);
    const std::string value = "SELECT v FROM xa_cancel_rows WHERE id = " + tag;
    int32_t h = connect_pg();
    ASSERT_NE(h, 0);
    ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
    XID x = xid_of("cancel-" + tag);
    ASSERT_EQ(ops_->DRV_XaStart(h, &x, 1, TMNOFLAGS), XA_OK);
    g_spy.statementHook = nullptr;
    int32_t st = 0;
    AgentCallBegin();
    ASSERT_EQ(ops_->DRV_AllocStmt(h, &st), 0);
    AgentCallBegin();
    const std::string update = "UPDATE xa_cancel_rows SET v = 'changed' WHERE id = " + tag;
    ASSERT_EQ(ops_->DRV_Prepare(st, update.c_str()), 0);

    // The execute waits on the worker, before the agent's operation, until
    // the cancel has returned.
    std::mutex m;
    std::condition_variable cv;
    bool waiting = false, cancelled = false;
    g_spy.beforeAgent = [&] {
        std::unique_lock<std::mutex> lk(m);
        waiting = true;
        cv.notify_all();
        cv.wait_for(lk, zdx_test::kPatience, [&] { return cancelled; });
    };
    uint64_t call = 0;
    int executed = -1;
    std::thread app([&] {
        AgentCallBegin();
        call = AgentCallNumber();
        executed = ops_->DRV_Execute(st);
    });
    {
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, zdx_test::kPatience, [&] { return waiting; }));
    }
    EXPECT_EQ(ops_->DRV_Cancel(st, call), 0);
    {
        std::lock_guard<std::mutex> lk(m);
        cancelled = true;
    }
    cv.notify_all();
    app.join();
    g_spy.beforeAgent = nullptr;
    EXPECT_EQ(executed, ER_CANCELLED) << (executed ? agent_errors(st).at(0) : "the UPDATE ran");
    ASSERT_EQ(ops_->DRV_XaEnd(h, &x, 1, TMSUCCESS), XA_OK);
    ASSERT_EQ(ops_->DRV_XaCommit(h, &x, 1, TMONEPHASE), XA_OK);
    EXPECT_EQ(zdx_test::pg_sql(pg, value, kDb), "before");

    // A later call of the connection runs.
    XID y = xid_of("after-cancel-" + tag);
    ASSERT_EQ(ops_->DRV_XaStart(h, &y, 1, TMNOFLAGS), XA_OK);
    AgentCallBegin();
    const int rc = ops_->DRV_Execute(st);
    EXPECT_EQ(rc, 0) << (rc ? agent_errors(st).at(0) : "");
    ASSERT_EQ(ops_->DRV_XaEnd(h, &y, 1, TMSUCCESS), XA_OK);
    ASSERT_EQ(ops_->DRV_XaCommit(h, &y, 1, TMONEPHASE), XA_OK);
    EXPECT_EQ(zdx_test::pg_sql(pg, value, kDb), "changed");
    EXPECT_EQ(ops_->DRV_Disconnect(h), 0);
}

TEST_F(XaProxies, AWorkerThatAsksToBeKeptServesEveryOpen)
{
    ZDX_REQUIRE_PG(pg);
    g_spy.keepAnswer = 1;
    int32_t h = connect_pg();
    ASSERT_NE(h, 0);
    ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
    CXaWorker* w = worker(h);
    ASSERT_EQ(ops_->DRV_XaClose(h, "", 1, TMNOFLAGS), XA_OK);
    ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
    EXPECT_EQ(worker(h), w);
    EXPECT_EQ(g_spy.of(SLOT_DRV_XaOpen)[0], g_spy.of(SLOT_DRV_XaOpen)[1]);
    EXPECT_EQ(ops_->DRV_Disconnect(h), 0);
}

TEST_F(XaProxies, AnEndedWorkerTakesNothing)
{
    ZDX_REQUIRE_PG(pg);
    int32_t h = connect_pg();
    ASSERT_NE(h, 0);
    int32_t st = statement(h);
    ASSERT_EQ(ops_->DRV_XaOpen(h, 1, "", 1, TMNOFLAGS), XA_OK);
    worker(h)->m_pThread->Stop();
    XID x = xid_of("ended");
    EXPECT_EQ(ops_->DRV_Fetch(st, 1, nullptr), ER_WORKER_DISPATCH);
    EXPECT_EQ(ops_->DRV_XaStart(h, &x, 1, TMNOFLAGS), XAER_RMERR);
    EXPECT_TRUE(g_spy.of(SLOT_DRV_Fetch).empty());
    EXPECT_TRUE(g_spy.of(SLOT_DRV_XaStart).empty());
    EXPECT_EQ(ops_->DRV_Disconnect(h), 0);
}

TEST_F(XaProxies, ConnectionsWorkSideBySide)
{
    ZDX_REQUIRE_PG(pg);
    int32_t h[2] = {connect_pg(), connect_pg()};
    ASSERT_NE(h[0], 0);
    ASSERT_NE(h[1], 0);
    int32_t st[2] = {statement(h[0]), statement(h[1])};
    for (int32_t c : h) ASSERT_EQ(ops_->DRV_XaOpen(c, 1, "", 1, TMNOFLAGS), XA_OK);

    // Each call waits inside the agent until the other has arrived too.
    std::mutex m;
    std::condition_variable cv;
    int inside = 0;
    bool bothInside = true;
    g_spy.statementHook = [&] {
        std::unique_lock<std::mutex> lk(m);
        ++inside;
        cv.notify_all();
        if (!cv.wait_for(lk, zdx_test::kPatience, [&] { return inside == 2; })) bothInside = false;
    };
    int results[2] = {};
    std::thread apps[2];
    for (int i = 0; i < 2; ++i) apps[i] = std::thread([&, i] { results[i] = ops_->DRV_Execute(st[i]); });
    for (auto& t : apps) t.join();
    EXPECT_TRUE(bothInside) << "one connection's work waited for the other's";
    EXPECT_EQ(results[0], kStmtResult);
    EXPECT_EQ(results[1], kStmtResult);
    auto threads = g_spy.of(SLOT_DRV_Execute);
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_NE(threads[0], threads[1]);
    for (int32_t c : h) EXPECT_EQ(ops_->DRV_Disconnect(c), 0);
}

}  // namespace
