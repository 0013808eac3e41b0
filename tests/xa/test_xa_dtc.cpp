// DTC enlistment through unixODBC: SQL_ATTR_ENLIST_IN_DTC reaches the driver,
// which registers with the simulated DTC, opens the connection for XA and
// starts a branch; DTC then drives prepare, commit, abort and TMDown on
// threads of its own, and recovers through the driver's GetXaSwitch.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <sql.h>
#include <sqlext.h>

#include "dtc_sim.h"
#include "harness/child.h"
#include "harness/wait.h"
#include "plat/plat_proc.h"
#include "xa_env.h"

using namespace zdx_xa;

namespace {

// Both child scenarios and the Dtc fixture pass this name to xa_setup before they open a
// connection, so the parent's tests and the child processes are set up for one and the same
// database.
const char kDb[] = "zdx_xa_dtc";

// One ODBC 3 connection through the Driver Manager.
struct DmConn {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    // Result of SQLDriverConnect, and SQL_ERROR until that call was made. The constructor neither
    // throws nor asserts, so whoever makes a DmConn has to look at it first: the fixture asserts
    // on it, a scenario prints it.
    SQLRETURN rc = SQL_ERROR;
    explicit DmConn(bool wide)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The ODBC version has to be set before the connection handle is allocated; the Driver
        // Manager refuses a connection handle on an environment without one.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::string text = xa_setup().open_string(wide);
        rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT);
    }
    // Disconnects before freeing, as a connected handle cannot be freed. Tests that want the
    // result of SQLDisconnect call it themselves first; the second call here then fails and its
    // result is ignored.
    ~DmConn()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // A null tx is sent as SQL_DTC_DONE, which tells the driver that the application is through
    // with the transaction. It is a request only: a branch that DTC still holds stays enlisted.
    SQLRETURN enlist(ITransaction* tx)
    {
        return SQLSetConnectAttr(dbc, SQL_ATTR_ENLIST_IN_DTC, tx ? static_cast<SQLPOINTER>(tx)
                                                                 : reinterpret_cast<SQLPOINTER>(SQL_DTC_DONE),
                                 SQL_IS_POINTER);
    }
    // One statement through the Driver Manager: "" or "ERROR <state> <text>".
    std::string sql(const std::string& text)
    {
        // Each call has a statement handle of its own, so nothing carries over from one statement
        // to the next. The text stays empty for SQL_SUCCESS_WITH_INFO too, since SQL_SUCCEEDED
        // accepts it.
        SQLHSTMT st = nullptr;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st))) return "ERROR allocating";
        std::string out;
        if (!SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())), SQL_NTS))) {
            SQLCHAR s[6] = "", msg[512] = "";
            SQLINTEGER native = 0;
            SQLSMALLINT len = 0;
            // Read before the handle is freed, because the diagnostic records go with it.
            SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, s, &native, msg, sizeof msg, &len);
            out = std::string("ERROR ") + reinterpret_cast<char*>(s) + " " + reinterpret_cast<char*>(msg);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }
    // The first diagnostic record of the connection as "<state> <text>", or "none" when there is
    // no record. Call it straight after the failing call: the next ODBC call on the connection
    // clears the records.
    std::string state()
    {
        SQLCHAR st[6] = "", msg[512] = "";
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, st, &native, msg, sizeof msg, &len))) return "none";
        return std::string(reinterpret_cast<char*>(st)) + " " + reinterpret_cast<char*>(msg);
    }
    // A dispatched call on the connection, from another thread, which tells
    // its kernel id.
    std::future<SQLRETURN> ask(std::atomic<uint32_t>* thread)
    {
        // std::launch::async forces a real thread. Under the default policy the call could be
        // deferred until get(), and wait_for would never report it ready.
        return std::async(std::launch::async, [this, thread] {
            *thread = plat_thread_id();
            // The id is stored before the call, since the call may block; held() needs it while
            // the call is still inside.
            SQLUINTEGER ac = 0;
            return SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr);
        });
    }
    // Whether a call answers; on a connection that stays locked it never
    // does, and the test ends at the wait.
    bool answers()
    {
        std::atomic<uint32_t> thread{0};
        auto f = ask(&thread);
        const bool done = f.wait_for(zdx_test::kPatience) == std::future_status::ready;
        // The task writes to the local variable thread and uses this connection, so it must have
        // ended before the function returns.
        f.wait();
        return done;
    }
    // Whether a call is held: it comes to sleep inside without answering.
    bool held(std::future<SQLRETURN>* pending)
    {
        std::atomic<uint32_t> thread{0};
        *pending = ask(&thread);
        // A wait of zero seconds only polls the future, so the check itself never blocks.
        auto answered = [&] { return pending->wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        // The id is 0 until the new thread has run its first line, so it is tested before
        // thread_sleeping gets it. An answer ends the wait as well, otherwise a connection that is
        // not locked would use up the whole wait.
        zdx_test::wait_until([&] { return answered() || (thread != 0 && zdx_test::thread_sleeping(thread)); });
        return !answered();
    }
};

// Without the DTC support library: enlisting fails and the connection goes on.
void no_support_library()
{
    // The lines printed from here on are the scenario's result.
    // WithoutTheSupportLibraryEnlistingFailsCleanly compares them as one exact text, so a changed
    // printf needs the same change there.
    unsetenv("ZDX_DTC_LIB");
    xa_setup(kDb);
    DmConn c(true);
    // The transaction comes from the simulator linked into the test, so the driver gets a real
    // object even though it has no library to enlist with.
    ITransaction* tx = dtcsim_begin();
    printf("connect %d\n", c.rc);
    // Kept in a variable because the order in which printf's arguments are evaluated is not fixed:
    // state() must run after enlist(). The autocommit query below is split for the same reason, as
    // it fills ac.
    const SQLRETURN rc = c.enlist(tx);
    printf("enlist %d %s\n", rc, c.state().c_str());
    SQLUINTEGER ac = 0;
    const SQLRETURN got = SQLGetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr);
    printf("attr %d %u\n", got, ac);
    // Reading and then changing autocommit shows that the refused enlistment left the connection
    // usable.
    printf("set %d\n", SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    printf("rms %d\n", dtcsim_rm_count());
    printf("disconnect %d\n", SQLDisconnect(c.dbc));
    tx->Release();
}

// An enlistment and its commit with the trace on.
void traced_enlistment()
{
    // ZDX_DEBUGFILE is not set here: TheDtcTrace puts it into the environment before it starts
    // this process.
    setenv("ZDX_DTC_LIB", ZDX_DTC_SIM_LIB, 1);
    xa_setup(kDb);
    DmConn c(false);
    ITransaction* tx = dtcsim_begin();
    printf("enlist %d\n", c.enlist(tx));
    // Commit runs both phases, which gives the PrepareRequest and CommitRequest lines that
    // TheDtcTrace looks for.
    printf("commit %d\n", tx->Commit(0, 0, 0));
    // The explicit disconnect reports its result; the trace is expected to end with the
    // dispenser's destructor, which follows the commit.
    printf("disconnect %d\n", SQLDisconnect(c.dbc));
    tx->Release();
}

// The names are the strings given to run_fresh in the DtcProcess tests and have to match them.
const zdx_test::FreshScenario kScenarios[] = {{"no_support_library", no_support_library},
                                              {"traced_enlistment", traced_enlistment}};
// The variable exists for its initialiser, which runs while the globals are set up and so ahead of
// the gtest cases.
const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// Gives each test a fresh simulator state, one connection and one transaction. The parameter is
// handed to DmConn as wide: true is the run named Unicode, false the one named Ansi.
class Dtc : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
        if (!pg.available) GTEST_SKIP() << pg.reason;
        setenv("ZDX_DTC_LIB", ZDX_DTC_SIM_LIB, 1);
        xa_setup(kDb);
        // A static initialiser runs once per process, however many tests use the fixture; IF NOT
        // EXISTS covers a table left by an earlier run.
        static const bool made = [] {
            psql("CREATE TABLE IF NOT EXISTS xa_rows(tag text, v int)");
            return true;
        }();
        (void)made;
        // Comes before the connection and the transaction, so that the resource manager a test
        // registers first has index 0.
        dtcsim_reset();
        // Tags the rows of this test alone. The name includes the parameter, for example
        // "AbortRollsTheBranchBack/Ansi-4711" for process 4711, so seen() counts no rows of the
        // other build or of an earlier run.
        id_ = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(getpid());
        conn_ = std::make_unique<DmConn>(GetParam());
        ASSERT_TRUE(SQL_SUCCEEDED(conn_->rc)) << conn_->state();
        tx_ = dtcsim_begin();
    }
    void TearDown() override
    {
        // Runs after a skipped or failed SetUp too, when conn_ or tx_ may still be null. The
        // connection goes first, while the fixture's reference still keeps the transaction alive.
        conn_.reset();
        if (tx_) tx_->Release();
    }
    // Work of the enlisted connection, and what a connection of its own sees of it.
    std::string insert() { return conn_->sql("INSERT INTO xa_rows VALUES ('" + id_ + "', 1)"); }
    std::string seen() { return psql("SELECT count(*) FROM xa_rows WHERE tag = '" + id_ + "'"); }

    std::unique_ptr<DmConn> conn_;
    ITransaction* tx_ = nullptr;
    std::string id_;
};

TEST_P(Dtc, EnlistedBranchCommitsInTwoPhasesOnDtcThreads)
{
    // unixODBC hands attribute 1207 to the driver.
    ASSERT_EQ(conn_->enlist(tx_), SQL_SUCCESS) << conn_->state();
    ASSERT_EQ(dtcsim_rm_count(), 1);
    // Compares just the start of the open string: 4 characters for "DSN=", the length of the name
    // and 1 for the semicolon. For a name of 6 characters that is 11.
    EXPECT_EQ(std::string(dtcsim_rm_open_string(0)).compare(0, 4 + XaSetup::dsn(GetParam()).size() + 1,
                                                            "DSN=" + XaSetup::dsn(GetParam()) + ";"),
              0);
    // Either build's path is right, because the library is settled once per process. When the
    // Unicode run comes first, the Ansi run in the same process still finds the Unicode path.
    const std::string library = dtcsim_rm_library(0);
    EXPECT_TRUE(library == driver(true).path() || library == driver(false).path()) << library;
    EXPECT_EQ(dtcsim_enlisted(tx_), 1);
    // Enlisting again in the same transaction succeeds without registering a second resource
    // manager, as the next count shows.
    EXPECT_EQ(conn_->enlist(tx_), SQL_SUCCESS) << "already enlisted";
    EXPECT_EQ(dtcsim_rm_count(), 1);
    ASSERT_EQ(insert(), "");
    EXPECT_EQ(seen(), "0");

    EXPECT_EQ(tx_->Commit(0, 0, 0), S_OK);
    EXPECT_EQ(seen(), "1");
    // An id of 0 would mean that the request was never made. The checks below want prepare off the
    // test's own thread and commit on a thread other than prepare's.
    const uint32_t prep = dtcsim_last_thread("PrepareRequest"), commit = dtcsim_last_thread("CommitRequest");
    EXPECT_NE(prep, 0u);
    EXPECT_NE(commit, 0u);
    EXPECT_NE(prep, plat_thread_id());
    EXPECT_NE(commit, prep);
    EXPECT_EQ(prepared_count(), 0);

    EXPECT_EQ(conn_->enlist(nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_SUCCESS);
    EXPECT_TRUE(dtcsim_rm_released(0));
}

TEST_P(Dtc, AbortRollsTheBranchBack)
{
    ASSERT_EQ(conn_->enlist(tx_), SQL_SUCCESS) << conn_->state();
    ASSERT_EQ(insert(), "");
    EXPECT_EQ(tx_->Abort(nullptr, 0, 0), S_OK);
    EXPECT_EQ(seen(), "0");
    EXPECT_NE(dtcsim_last_thread("AbortRequest"), 0u);
    // The outcome also ends the enlistment, so the connection can disconnect below without
    // enlist(nullptr).
    EXPECT_EQ(dtcsim_enlisted(tx_), 0);
    EXPECT_EQ(prepared_count(), 0);
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_SUCCESS);
}

TEST_P(Dtc, APreparedBranchHoldsTheConnectionUntilItsOutcome)
{
    ASSERT_EQ(conn_->enlist(tx_), SQL_SUCCESS) << conn_->state();
    // Only the first phase runs here. The branch stays prepared without an outcome, which is the
    // state that locks the connection.
    ASSERT_EQ(dtcsim_prepare(tx_), S_OK);
    EXPECT_EQ(prepared_count(), 1);
    std::future<SQLRETURN> waiting;
    EXPECT_TRUE(conn_->held(&waiting));
    EXPECT_EQ(dtcsim_commit_prepared(tx_), S_OK);
    // Must come after the commit: get() blocks until the held call returns, and only the branch's
    // outcome lets it go on.
    EXPECT_EQ(waiting.get(), SQL_SUCCESS);
    EXPECT_EQ(prepared_count(), 0);
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_SUCCESS);
}

TEST_P(Dtc, TmDownLeavesAPreparedBranchToRecovery)
{
    ASSERT_EQ(conn_->enlist(tx_), SQL_SUCCESS) << conn_->state();
    ASSERT_EQ(insert(), "");
    ASSERT_EQ(dtcsim_prepare(tx_), S_OK);
    // TMDown gives no outcome. It frees the connection, while the prepared branch stays in the
    // database and its row remains invisible to others.
    EXPECT_EQ(dtcsim_tm_down(tx_), S_OK);
    EXPECT_EQ(prepared_count(), 1) << "the prepared branch must survive the transaction manager";
    EXPECT_EQ(seen(), "0");
    EXPECT_TRUE(conn_->answers()) << "the connection stayed locked";

    // DTC back: recovery through the library it was told to load.
    EXPECT_EQ(dtcsim_recover(tx_, 1), 1);
    EXPECT_EQ(prepared_count(), 0);
    EXPECT_EQ(seen(), "1");
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_SUCCESS);
}

TEST_P(Dtc, ARefusedDisconnectKeepsTheEnlistment)
{
    ASSERT_EQ(conn_->enlist(tx_), SQL_SUCCESS) << conn_->state();
    // DTC still holds the branch: the connection may not go.
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_ERROR);
    // SQLSTATE 25000 is ODBC's invalid transaction state.
    EXPECT_EQ(conn_->state().substr(0, 5), "25000");
    // Accepted, yet the branch is still DTC's: the disconnect that follows is refused just the
    // same and the resource manager stays registered.
    EXPECT_EQ(conn_->enlist(nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_ERROR);
    EXPECT_FALSE(dtcsim_rm_released(0));
    // The enlistment works on and finishes; then the connection can go.
    EXPECT_EQ(tx_->Commit(0, 0, 0), S_OK);
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_SUCCESS) << conn_->state();
    EXPECT_TRUE(dtcsim_rm_released(0));
}

TEST_P(Dtc, RefusalsOfDtcLeaveTheConnectionUsable)
{
    // Each script fails one call only, so every round meets just the refusal it asked for, and the
    // real enlistment at the end meets none.
    for (const char* method : {"XARMCreate", "ConvertTridToXID", "EnlistWithRM"}) {
        dtcsim_fail_next(method, E_FAIL);
        EXPECT_EQ(conn_->enlist(tx_), SQL_ERROR) << method;
        // Checked before answers(), whose call on the same connection would clear the diagnostic
        // record.
        EXPECT_EQ(conn_->state().substr(0, 5), "IM932") << method;
        EXPECT_TRUE(conn_->answers()) << method;
    }
    dtcsim_bad_xid_next();
    EXPECT_EQ(conn_->enlist(tx_), SQL_ERROR);
    EXPECT_EQ(dtcsim_enlisted(tx_), 0);
    EXPECT_EQ(prepared_count(), 0);
    // Each failure gave its resource manager back.
    for (int i = 0; i < dtcsim_rm_count(); ++i) EXPECT_TRUE(dtcsim_rm_released(i)) << i;
    ASSERT_EQ(conn_->enlist(tx_), SQL_SUCCESS) << conn_->state();
    EXPECT_EQ(tx_->Commit(0, 0, 0), S_OK);
    EXPECT_EQ(SQLDisconnect(conn_->dbc), SQL_SUCCESS);
}

// The generator's text becomes part of the test name and, through it, of the row tag in id_.
INSTANTIATE_TEST_SUITE_P(Builds, Dtc, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unicode" : "Ansi"; });

TEST(DtcProcess, WithoutTheSupportLibraryEnlistingFailsCleanly)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) GTEST_SKIP() << pg.reason;
    auto r = zdx_test::run_fresh("no_support_library");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    // In the expected text 0 is SQL_SUCCESS and -1 is SQL_ERROR; "attr 0 1" means the query worked
    // and autocommit is still on. The space that ends the enlist line belongs to the driver's
    // message.
    EXPECT_EQ(r.out,
              "connect 0\n"
              "enlist -1 IM932 [Zandorix][ODBC][Driver]Enlistment in DTC transaction failed \n"
              "attr 0 1\n"
              "set 0\n"
              "rms 0\n"
              "disconnect 0\n");
}

TEST(DtcProcess, TheDtcTrace)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) GTEST_SKIP() << pg.reason;
    const std::string dir = zdx_test::make_temp_dir("zdx_dtctrace_");
    // Set in this process for the child to inherit, and removed right after the run so that later
    // tests are not traced.
    setenv("ZDX_DEBUGFILE", (dir + "/trace").c_str(), 1);
    auto r = zdx_test::run_fresh("traced_enlistment");
    unsetenv("ZDX_DEBUGFILE");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_EQ(r.out, "enlist 0\ncommit 0\ndisconnect 0\n");
    // The DTC trace goes to a file of its own, named after the debug file with "-xa" added.
    const std::string trace = zdx_test::read_text_file(dir + "/trace-xa");
    const std::string odbc = zdx_test::read_text_file(dir + "/trace");
    zdx_test::remove_tree(dir);
    // Search position in the trace. The listed pieces must appear in this order, with any other
    // lines between them.
    size_t at = 0;
    for (const char* line : {"** Zandorix OLE Transactions Interface: Trace file **\n", "** Started on ",
                             "] COdbcResourceDispenser::COdbcResourceDispenser()\n",
                             "] COdbcResourceDispenser::RMConnect()\n",
                             "] Call success    : Returned HRESULT: 00000000(S_OK)\n",
                             "] COdbcResourceDispenser::RMEnlist()\n",
                             "] CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=0)\n",
                             "] CImpITransactionResourceAsync::CommitRequest()\n",
                             "] COdbcResourceDispenser::~COdbcResourceDispenser()\n"}) {
        // A missing piece leaves the position where it was, so the later ones are still checked. A
        // found one moves it to the start of the match, not past it; the same text listed twice in
        // a row would match one place twice.
        size_t next = trace.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << trace;
        if (next != std::string::npos) at = next;
    }
    // Neither trace may show the password, although the connection's text passes through the code
    // being traced.
    EXPECT_EQ(trace.find(pg.password), std::string::npos) << trace;
    EXPECT_EQ(odbc.find(pg.password), std::string::npos);
}

}  // namespace
