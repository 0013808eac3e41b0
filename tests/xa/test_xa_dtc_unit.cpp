// The DTC resource dispenser over the simulated DTC library and the fake
// agent (which answers the XA codes a real resource never gives): how the
// branch states follow DTC's requests, the connection lock of a prepared
// branch, references, and the DTC set-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_conninfo.h"
#include "agent/agent_ops.h"
#include "dtc_sim.h"
#include "fake_agent.h"
#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "harness/odbcinst_cache.h"
#include "plat/plat_lock.h"
#include "xa/dtc/dtc_dispenser.h"
#include "xa/switch/xa_switch.h"
#include "xa/xa_glue.h"

namespace {

// The braces quote a value that contains a semicolon, so the password is p;w. The resource manager
// has to get this text unchanged, braces included.
const char kConnect[] = "DSN=dtc1;UID=u;PWD={p;w};";

void no_support_library()
{
    unsetenv("ZDX_DTC_LIB");
    printf("unset %d\n", oletx_init());
    // A marker that is no real pointer. After the failed GetXaSwitch it must still be there, which
    // shows that a failure leaves the caller's variable alone.
    xa_switch_t* sw = reinterpret_cast<xa_switch_t*>(1);
    int32_t hr = GetXaSwitch(0, &sw);
    printf("switch %#x %d\n", static_cast<unsigned>(hr), sw == reinterpret_cast<xa_switch_t*>(1));
    setenv("ZDX_DTC_LIB", "/nonexistent/libdtc.so", 1);
    printf("missing %d\n", oletx_init());
    setenv("ZDX_DTC_LIB", ZDX_DTC_SIM_LIB, 1);
    // Succeeds after two failures in the same process, so a failed oletx_init does not stop a
    // later one.
    printf("present %d\n", oletx_init());
    hr = GetXaSwitch(0, &sw);
    printf("switch %#x %d\n", static_cast<unsigned>(hr), sw == zdx_xa_switch());
}

// The library DTC is told to load: the first data source that names one
// decides it for the process.
void library_name()
{
    zdx_test::OdbcIni ini;
    // Maps the driver name used by the data source "named" to a library path; "other" gives its
    // path directly, and "nodrv" has no driver entry.
    zdx_test::write_text_file(ini.odbcinst_ini_path(), "[My Driver]\nDriver = /opt/Zdx/libMy.so\n");
    ini.set_section("nodrv", {{"XaInfo", "i0"}});
    ini.add_dsn("named", {{"XaInfo", "i1"}}, "My Driver");
    ini.add_dsn("other", {{"XaInfo", "i2"}}, "/usr/lib/libOther.so");
    // Makes the installer library drop what it has cached, so the files written above are the ones
    // read.
    zdx_test::FlushInstallerCache();
    setenv("ZDX_DTC_LIB", ZDX_DTC_SIM_LIB, 1);
    // Leaving without output is enough to report the failure, since the parent compares the whole
    // text.
    if (oletx_init() != 0) return;
    int32_t server = 0, conn = 0;
    AgentConnectInfo info{};
    g_jdbcAgentOps.DRV_ServerOpen(nullptr, &server);
    g_jdbcAgentOps.DRV_Connect(server, &info, &conn);
    AgentBinding b{AGENT_FLAG_THREADSAFE, &g_jdbcAgentOps};
    PlatXLock lock;
    // The order is the point of the scenario. "nodrv" names no library and cannot connect, "named"
    // settles the library for the process, and "other" comes too late to change it.
    for (const char* dsn : {"nodrv", "named", "other"}) {
        ITransaction* tx = dtcsim_begin();
        const std::string text = std::string("DSN=") + dsn + ";UID=;PWD=;";
        void* d = dtc_dispenser_new(tx, server, conn, &b, nullptr, &lock, text.c_str());
        // The counters run on through the loop, so each round prints differences. For "nodrv"
        // these are 1 opened and 1 closed: the agent's open comes before the failure, and the
        // release takes it back.
        const int opens = fake_agent_slot_count(SLOT_DRV_XaOpen);
        const int closes = fake_agent_slot_count(SLOT_DRV_XaClose);
        const int rc = dtc_rm_connect(d);
        printf("%s connect %d opened %d", dsn, rc, fake_agent_slot_count(SLOT_DRV_XaOpen) - opens);
        dtc_dispenser_release(d);
        printf(" closed %d\n", fake_agent_slot_count(SLOT_DRV_XaClose) - closes);
        tx->Release();
    }
    // Two lines for three data sources: "nodrv" never got as far as registering, and "other" was
    // registered with the library of "named".
    for (int i = 0; i < dtcsim_rm_count(); ++i) printf("library %s\n", dtcsim_rm_library(i));
}

const zdx_test::FreshScenario kScenarios[] = {{"no_support_library", no_support_library},
                                              {"library_name", library_name}};
const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// Runs one dispenser at a time against the fake agent and the simulator. Some tests call TearDown
// and SetUp by hand to start afresh. Neither clears d_, so such a restart has to be followed by
// enlist(), which replaces it, before the next TearDown.
class Dispenser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ini_ = new zdx_test::OdbcIni;
        // The data source that kConnect names. XaInfo is the text the agent gets at the XA open
        // and close, and the driver path is what DTC is told to load.
        ini_->add_dsn("dtc1", {{"XaInfo", "xa-open-1"}}, "/opt/zdx/libqorvadrvu.so");
        setenv("ZDX_DTC_LIB", ZDX_DTC_SIM_LIB, 1);
        ASSERT_EQ(oletx_init(), 0);
    }
    static void TearDownTestSuite()
    {
        delete ini_;
        ini_ = nullptr;
    }
    void SetUp() override
    {
        // Clears the recorded calls along with the scripts, so slot counts and call indexes start
        // from 0 in each test.
        fake_agent_reset();
        dtcsim_reset();
        AgentConnectInfo info{};
        ASSERT_EQ(g_jdbcAgentOps.DRV_ServerOpen(nullptr, &server_), 0);
        ASSERT_EQ(g_jdbcAgentOps.DRV_Connect(server_, &info, &conn_), 0);
        tx_ = dtcsim_begin();
    }
    void TearDown() override
    {
        // Has to come before the release below. While the transaction holds the branch the
        // dispenser has further references, and dtc_dispenser_release would return more than 0.
        if (tx_) tx_->Release();   // DTC lets go of its references
        if (d_) {
            EXPECT_EQ(dtc_dispenser_release(d_), 0);
        }
        // No dispenser may outlive its test, and the connection lock must be free whatever state
        // the branch ended in.
        EXPECT_EQ(dtc_live_dispensers(), 0);
        EXPECT_FALSE(lock_.held());
        fake_agent_reset();
    }
    // A dispenser connected and enlisted in tx_.
    COdbcResourceDispenser* enlist()
    {
        // Connecting opens XA and registers with DTC, and enlisting needs both. The fixture owns
        // the reference from dtc_dispenser_new through d_.
        d_ = dtc_dispenser_new(tx_, server_, conn_, &binding_, nullptr, &lock_, kConnect);
        EXPECT_EQ(dtc_rm_connect(d_), 0);
        EXPECT_EQ(dtc_rm_enlist(d_), 0);
        return static_cast<COdbcResourceDispenser*>(d_);
    }
    // Returns a borrowed pointer. QueryInterface adds a reference that is dropped at once, so the
    // pointer is good only as long as d_ keeps the dispenser alive.
    ITransactionResourceAsync* resource()
    {
        void* r = nullptr;
        EXPECT_EQ(static_cast<COdbcResourceDispenser*>(d_)->QueryInterface(IID_ITransactionResourceAsync, &r), S_OK);
        auto* res = static_cast<ITransactionResourceAsync*>(r);
        res->Release();
        return res;
    }
    // A request of DTC's on a thread of its own.
    template <class F>
    HRESULT on_dtc_thread(F f)
    {
        // Replaced by the request's result before join() returns, so the caller reads it without a
        // race. The thread is gone by then, which makes the next request come from a different
        // one.
        HRESULT hr = E_UNEXPECTED;
        std::thread t([&] { hr = f(resource()); });
        t.join();
        return hr;
    }
    // The flags of each call of an XA slot, in order.
    std::vector<long> flags_of(int slot)
    {
        std::vector<long> out;
        FakeCall c{};
        // The flags are the third argument of the XA calls. fake_agent_slot_call returns false
        // past the last recorded call, and that ends the loop.
        for (int i = 0; fake_agent_slot_call(slot, i, &c); ++i) out.push_back(static_cast<long>(c.arg[2]));
        return out;
    }

    static zdx_test::OdbcIni* ini_;
    int32_t server_ = 0, conn_ = 0;
    AgentBinding binding_{AGENT_FLAG_THREADSAFE, &g_jdbcAgentOps};
    PlatXLock lock_;
    ITransaction* tx_ = nullptr;
    void* d_ = nullptr;
};
zdx_test::OdbcIni* Dispenser::ini_ = nullptr;

TEST_F(Dispenser, EnlistingRegistersOpensAndStartsTheBranch)
{
    COdbcResourceDispenser* d = enlist();
    EXPECT_EQ(d->State(), DTC_STARTED);
    ASSERT_EQ(dtcsim_rm_count(), 1);
    EXPECT_STREQ(dtcsim_rm_open_string(0), kConnect);
    EXPECT_STREQ(dtcsim_rm_library(0), "/opt/zdx/libqorvadrvu.so") << "kept as odbc.ini names it";
    FakeCall open{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_XaOpen, 0, &open));
    EXPECT_STREQ(open.text, "xa-open-1");
    EXPECT_EQ(open.arg[0], 1) << "use-thread";
    FakeCall start{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_XaStart, 0, &start));
    XID made{};
    dtcsim_last_xid(&made);
    // Compares the whole structure, unused data bytes included, with the XID the helper made last.
    EXPECT_EQ(memcmp(reinterpret_cast<const XID*>(start.arg[0]), &made, sizeof made), 0);
    EXPECT_EQ(dtcsim_enlisted(tx_), 1);

    // QueryInterface answers IUnknown and the resource interface only.
    void* out = reinterpret_cast<void*>(1);
    // The pointer starts as a nonzero marker, so the null check that follows proves that the
    // refusal cleared it.
    EXPECT_EQ(d->QueryInterface(IID_IDtcToXaHelperSinglePipe, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(d->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    ASSERT_EQ(d->QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(d));
    // Gives back the reference the successful QueryInterface added; the count checked below
    // depends on it.
    d->Release();

    // While DTC holds the branch the connection keeps its reference: a
    // refused release leaves the dispenser whole for the next one.
    EXPECT_GT(dtc_dispenser_release(d_), 0);
    EXPECT_EQ(dtc_live_dispensers(), 1);
    EXPECT_EQ(d->State(), DTC_STARTED);
    // The abort makes DTC drop its references, so the same release that was refused above now
    // returns 0 and closes everything.
    EXPECT_EQ(dtcsim_abort(tx_), S_OK);
    EXPECT_EQ(dtc_dispenser_release(d_), 0);
    // Cleared so that TearDown does not release the dispenser a second time.
    d_ = nullptr;
    EXPECT_EQ(dtc_live_dispensers(), 0);
    EXPECT_TRUE(dtcsim_rm_released(0));
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaClose), 1);
}

// An agent's XA answer and what the dispenser makes of it.
struct Answer {
    int answer;
    HRESULT hr;
    // The DTC_ state of the branch after the request.
    int state;
    // Whether the request leaves the connection lock held.
    bool locked;
};

TEST_F(Dispenser, PrepareAnswers)
{
    // Only XA_OK keeps the lock, as only a prepared branch waits for an outcome. In the read-only
    // row the prepare already finishes the branch: DTC gets XACT_S_READONLY, the state is idle and
    // the lock is free.
    const Answer cases[] = {
        {XA_OK, S_OK, DTC_PREPARED, true},
        {XA_RDONLY, XACT_S_READONLY, DTC_IDLE, false},
        {XAER_RMERR, E_FAIL, DTC_ENDED, false},
        {XAER_PROTO, E_FAIL, DTC_IDLE, false},
    };
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.answer);
        TearDown();
        SetUp();
        COdbcResourceDispenser* d = enlist();
        // The script covers one call; later calls of the slot succeed again.
        fake_agent_script_result(SLOT_DRV_XaPrepare, c.answer, 1);
        EXPECT_EQ(dtcsim_prepare(tx_), c.hr);
        EXPECT_EQ(d->State(), c.state);
        EXPECT_EQ(lock_.held(), c.locked);
        // The branch is ended with success exactly once before the prepare, whatever the prepare
        // then answers.
        EXPECT_EQ(flags_of(SLOT_DRV_XaEnd), std::vector<long>{TMSUCCESS});
        EXPECT_NE(dtcsim_last_thread("PrepareRequest"), 0u);
        // Settles the prepared branch, since TearDown expects the lock to be free.
        if (c.locked) {
            EXPECT_EQ(on_dtc_thread([](auto* r) { return r->AbortRequest(nullptr, 0, nullptr); }), S_OK);
        }
    }
    // An end that fails leaves the branch started, and nothing is prepared.
    TearDown();
    SetUp();
    COdbcResourceDispenser* d = enlist();
    fake_agent_script_result(SLOT_DRV_XaEnd, XAER_RMERR, 1);
    EXPECT_EQ(dtcsim_prepare(tx_), E_FAIL);
    EXPECT_EQ(d->State(), DTC_STARTED);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaPrepare), 0);
}

TEST_F(Dispenser, CommitAnswers)
{
    // XA_RETRY is the one answer that decides nothing, so the branch stays prepared and the
    // connection locked. The other failures are final: they free the lock, and the heuristic ones
    // are kept as a state of their own.
    const Answer cases[] = {
        {XA_OK, S_OK, DTC_IDLE, false},
        {XA_RETRY, E_FAIL, DTC_PREPARED, true},
        {XA_HEURMIX, E_FAIL, DTC_HEURISTIC, false},
        {XA_HEURHAZ, E_FAIL, DTC_HEURISTIC, false},
        {XAER_RMERR, E_FAIL, DTC_IDLE, false},
    };
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.answer);
        TearDown();
        SetUp();
        COdbcResourceDispenser* d = enlist();
        ASSERT_EQ(dtcsim_prepare(tx_), S_OK);
        ASSERT_TRUE(lock_.held());
        // Set only after the prepare went through, so the commit is the first call that fails.
        fake_agent_script_result(SLOT_DRV_XaCommit, c.answer, 1);
        // Released on another thread than the one that took it.
        EXPECT_EQ(on_dtc_thread([](auto* r) { return r->CommitRequest(0, nullptr); }), c.hr);
        EXPECT_EQ(d->State(), c.state);
        EXPECT_EQ(lock_.held(), c.locked);
        // The second request meets no script any more. It commits the branch and frees the lock
        // that the first one left held.
        if (c.answer == XA_RETRY) {
            EXPECT_EQ(on_dtc_thread([](auto* r) { return r->CommitRequest(0, nullptr); }), S_OK);
            EXPECT_EQ(d->State(), DTC_IDLE);
            EXPECT_FALSE(lock_.held());
        }
    }
}

TEST_F(Dispenser, AbortAndTmDown)
{
    // A started branch is ended with success before the rollback.
    COdbcResourceDispenser* d = enlist();
    EXPECT_EQ(dtcsim_abort(tx_), S_OK);
    EXPECT_EQ(flags_of(SLOT_DRV_XaEnd), std::vector<long>{TMSUCCESS});
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaRollback), 1);
    EXPECT_EQ(d->State(), DTC_IDLE);

    // A prepared branch: the abort gives the connection back.
    TearDown();
    SetUp();
    d = enlist();
    ASSERT_EQ(dtcsim_prepare(tx_), S_OK);
    // The resource rolled back on its own, which is what DTC asked for, yet the abort still
    // reports E_FAIL and the state becomes heuristic. The lock is freed all the same.
    fake_agent_script_result(SLOT_DRV_XaRollback, XA_HEURRB, 1);
    EXPECT_EQ(dtcsim_abort(tx_), E_FAIL);
    EXPECT_EQ(d->State(), DTC_HEURISTIC);
    EXPECT_FALSE(lock_.held());

    // The transaction manager going down leaves a prepared branch to
    // recovery: no rollback, and the connection is free again.
    TearDown();
    SetUp();
    d = enlist();
    ASSERT_EQ(dtcsim_prepare(tx_), S_OK);
    ASSERT_TRUE(lock_.held());
    EXPECT_EQ(dtcsim_tm_down(tx_), S_OK);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaRollback), 0);
    EXPECT_FALSE(lock_.held());
    // Idle describes the dispenser, which is done with the branch; no rollback was sent, so the
    // agent's side is still prepared.
    EXPECT_EQ(d->State(), DTC_IDLE);
    EXPECT_EQ(dtcsim_enlisted(tx_), 0);

    // A branch not yet prepared is rolled back.
    TearDown();
    SetUp();
    d = enlist();
    EXPECT_EQ(dtcsim_tm_down(tx_), S_OK);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaRollback), 1);
}

TEST_F(Dispenser, TheLastReleaseEndsAStartedBranchAndClosesXa)
{
    enlist();
    // The fixture holds the only reference to the transaction, so this drops the simulator's
    // enlistment without any request to the resource.
    tx_->Release();   // DTC gives up its references without an outcome
    tx_ = nullptr;
    EXPECT_EQ(dtc_dispenser_release(d_), 0);
    d_ = nullptr;
    // With no outcome from DTC the branch is ended as failed, unlike the TMSUCCESS that goes
    // before a prepare or an abort.
    EXPECT_EQ(flags_of(SLOT_DRV_XaEnd), std::vector<long>{TMFAIL});
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaClose), 1);
    FakeCall close{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_XaClose, 0, &close));
    // The close must get the same text as the open.
    EXPECT_STREQ(close.text, "xa-open-1");
    EXPECT_TRUE(dtcsim_rm_released(0));
}

TEST_F(Dispenser, FailuresOfTheEnlistment)
{
    // An XID the agent could not take is refused before it reaches it.
    d_ = dtc_dispenser_new(tx_, server_, conn_, &binding_, nullptr, &lock_, kConnect);
    ASSERT_EQ(dtc_rm_connect(d_), 0);
    dtcsim_bad_xid_next();
    EXPECT_EQ(dtc_rm_enlist(d_), -1);
    // The refusal comes between the helper's XID and the agent, so no branch was started and there
    // is none to end.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaStart), 0);
    EXPECT_EQ(dtcsim_enlisted(tx_), 0);
    EXPECT_EQ(dtc_dispenser_release(d_), 0);
    d_ = nullptr;

    // DTC refusing the resource manager after the agent's XA open: the
    // release closes that XA connection.
    fake_agent_reset();
    // The reset above starts the counters anew, so the server and the connection are opened again
    // for the dispensers that follow.
    AgentConnectInfo info{};
    ASSERT_EQ(g_jdbcAgentOps.DRV_ServerOpen(nullptr, &server_), 0);
    ASSERT_EQ(g_jdbcAgentOps.DRV_Connect(server_, &info, &conn_), 0);
    dtcsim_fail_next("XARMCreate", E_FAIL);
    d_ = dtc_dispenser_new(tx_, server_, conn_, &binding_, nullptr, &lock_, kConnect);
    EXPECT_EQ(dtc_rm_connect(d_), -1);
    // Enlisting after a failed connect is refused too.
    EXPECT_EQ(dtc_rm_enlist(d_), -1);
    // The agent's XA open comes before XARMCreate, so it has happened although DTC refused; the
    // release has to close it.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaOpen), 1);
    EXPECT_EQ(dtc_dispenser_release(d_), 0);
    d_ = nullptr;
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaClose), 1);

    // The agent refusing the XA open.
    fake_agent_script_result(SLOT_DRV_XaOpen, XAER_INVAL, 1);
    d_ = dtc_dispenser_new(tx_, server_, conn_, &binding_, nullptr, &lock_, kConnect);
    EXPECT_EQ(dtc_rm_connect(d_), -1);
    EXPECT_EQ(dtc_dispenser_release(d_), 0);
    d_ = nullptr;
    // The count is still the 1 from the case before, as nothing was reset in between.
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_XaClose), 1) << "nothing was opened";
    // A null dispenser is answered with -1 by both calls.
    EXPECT_EQ(dtc_dispenser_release(nullptr), -1);
    EXPECT_EQ(dtc_rm_connect(nullptr), -1);
}

TEST(DtcSetUp, WithoutTheSupportLibraryNothingStarts)
{
    auto r = zdx_test::run_fresh("no_support_library");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_EQ(r.out, "unset -1\nswitch 0x80004005 1\nmissing -1\npresent 0\nswitch 0 1\n");
}

TEST(DtcSetUp, TheFirstDataSourceNamingALibraryDecidesIt)
{
    auto r = zdx_test::run_fresh("library_name");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_EQ(r.out,
              "nodrv connect -1 opened 1 closed 1\n"
              "named connect 0 opened 1 closed 1\n"
              "other connect 0 opened 1 closed 1\n"
              "library /opt/Zdx/libMy.so\n"
              "library /opt/Zdx/libMy.so\n");
}

}  // namespace
