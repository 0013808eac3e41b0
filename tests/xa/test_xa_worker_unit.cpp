// The XA worker thread without a database: hand-over, one caller at a time,
// the end of a worker, and the switch's and the layer's fixed parts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_call.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "plat/plat_proc.h"
#include "thread_probe.h"
#include "xa/switch/xa_info.h"
#include "xa/switch/xa_switch.h"
#include "xa/worker/xa_proxy.h"
#include "xa/worker/xa_worker.h"
#include "xa/xa_glue.h"

namespace {

// Pushes small functions through a worker thread and checks where they ran, how many overlapped
// and which application call they saw. The counters below are shared: the request updates them on
// the worker while up to four callers compete, and the assertions on the totals come after the
// callers are joined. The remaining tests start no worker and check return values and output
// buffers of the mode flag, the agent wrapper, the XA switch and the parser of open strings.
struct Probe {
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
    std::atomic<uint32_t> tid{0};
};

int probe(void* arg)
{
    auto* p = static_cast<Probe*>(arg);
    int now = ++p->inside;
    // Raises the maximum without a lock. A failed exchange reloads seen, so with now at 2 the loop
    // stores 2 over 1, but stops if another thread has already stored 3.
    for (int seen = p->most.load(); now > seen && !p->most.compare_exchange_weak(seen, now);) {
    }
    p->tid = plat_thread_id();
    // Holds the request open long enough for an overlapping one to be counted in inside.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --p->inside;
    ++p->runs;
    return 0;
}

TEST(XaWorker, RequestsRunOnItsThreadOneCallerAtATime)
{
    CXaWorker w{};
    w.Init(1);
    ASSERT_NE(w.m_pThread, nullptr);
    EXPECT_EQ(w.m_bUseThread, 1);
    EXPECT_EQ(w.m_bKeep, 1);
    EXPECT_EQ(w.XaMode(), 0);

    Probe p;
    std::vector<std::thread> callers;
    std::atomic<int> handedOver{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            // Submit returns 1 for a request it handed over, so four callers with ten requests
            // each add up to 40.
            for (int j = 0; j < 10; ++j) handedOver += w.Submit(probe, &p);
        });
    for (auto& t : callers) t.join();
    EXPECT_EQ(handedOver, 40);
    EXPECT_EQ(p.runs, 40);
    EXPECT_EQ(p.most, 1) << "a second caller must wait until the first caller's request has run";
    EXPECT_NE(p.tid.load(), plat_thread_id());
    const uint32_t tid = p.tid;
    // Shows that the id names a live thread now, which gives the thread_ended check after Destroy
    // its meaning.
    EXPECT_TRUE(thread_exists(tid));

    // The agent's wish for termination ends the thread the same way: it is
    // told to stop and waited for, never killed.
    w.SetTerminate(1);
    EXPECT_EQ(w.Terminate(), 1);
    w.Destroy();
    EXPECT_EQ(w.m_pThread, nullptr);
    EXPECT_TRUE(thread_ended(tid)) << "Destroy returned before the thread ended";
}

// Each request runs as the application's call its caller makes, whichever
// callers take turns; one from a thread that makes none runs as none.
TEST(XaWorker, ARequestRunsAsItsCallersCall)
{
    CWorkerThread t;
    // Captures nothing, so it converts to the plain function pointer Submit takes; the number is
    // read on the worker's thread.
    auto served = [](void* arg) {
        *static_cast<uint64_t*>(arg) = AgentCallNumber();
        return 0;
    };
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 4; ++i)
        callers.emplace_back([&] {
            for (int j = 0; j < 10; ++j) {
                AgentCallBegin();
                uint64_t seen = 0;
                // The request writes to a local of this loop, so Submit must not return before it
                // has run. A request that never ran leaves 0 and counts as wrong.
                if (t.Submit(served, &seen) != 1 || seen != AgentCallNumber() || seen == 0) ++wrong;
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong, 0);
    uint64_t seen = 1;
    // A new thread has begun no call. Starting seen at 1 proves the request wrote the 0, and
    // running after the other callers would expose a number left over on the worker.
    std::thread([&] { EXPECT_EQ(t.Submit(served, &seen), 1); }).join();
    EXPECT_EQ(seen, 0u);
}

TEST(XaWorker, AnEndedThreadTakesNoRequest)
{
    CWorkerThread t;
    Probe p;
    ASSERT_EQ(t.Submit(probe, &p), 1);
    t.Stop();
    // A second Stop must be harmless.
    t.Stop();
    EXPECT_FALSE(t.Alive());
    EXPECT_EQ(t.Submit(probe, &p), 0);
    // Still 1 from the first request: the refused one was not run later either.
    EXPECT_EQ(p.runs, 1);

    // Without a thread of its own a worker hands nothing over.
    CXaWorker none{};
    none.Init(0);
    EXPECT_EQ(none.m_pThread, nullptr);
    EXPECT_EQ(none.Submit(probe, &p), 0);
    EXPECT_EQ(none.Terminate(), 0);
    none.SetTerminate(1);
    // Destroy has to cope with a null m_pThread, even with termination requested.
    none.Destroy();
}

TEST(XaWorker, XaModeFlag)
{
    CXaWorker w{};
    EXPECT_EQ(XaThrSetXaMode(&w, 7), 0);
    // Any nonzero mode reads back as 1, here 7.
    EXPECT_EQ(XaThrGetXaMode(&w), 1);
    EXPECT_EQ(XaThrSetXaMode(&w, 0), 0);
    EXPECT_EQ(XaThrGetXaMode(&w), 0);
    EXPECT_EQ(XaThrSetXaMode(nullptr, 1), ER_BAD_ARGUMENT);
    EXPECT_EQ(XaThrGetXaMode(nullptr), 0);
}

TEST(XaLayer, RefusesABindingWithoutFlags)
{
    AgentOps ops{};
    AgentBinding b{0, &ops};
    EXPECT_EQ(AgentXaWrap(&b), ER_NOT_CAPABLE);
    // A refused binding keeps the caller's own table.
    EXPECT_EQ(b.ops, &ops);
    EXPECT_EQ(AgentXaWrap(nullptr), ER_NOT_CAPABLE);
}

TEST(XaSwitch, FixedParts)
{
    xa_switch_t* sw = zdx_xa_switch();
    ASSERT_NE(sw, nullptr);
    char name[RMNAMESZ] = "ZANDORIX";
    // The initialiser fills the rest of the array with zeros, and memcmp compares all RMNAMESZ
    // bytes where a string compare would stop at the first NUL.
    EXPECT_EQ(memcmp(sw->name, name, RMNAMESZ), 0) << "the name is padded with NUL bytes";
    EXPECT_EQ(sw->flags, 0);
    EXPECT_EQ(sw->version, 0);
    for (auto entry : {reinterpret_cast<void*>(sw->xa_open_entry), reinterpret_cast<void*>(sw->xa_close_entry),
                       reinterpret_cast<void*>(sw->xa_start_entry), reinterpret_cast<void*>(sw->xa_end_entry),
                       reinterpret_cast<void*>(sw->xa_rollback_entry), reinterpret_cast<void*>(sw->xa_prepare_entry),
                       reinterpret_cast<void*>(sw->xa_commit_entry), reinterpret_cast<void*>(sw->xa_recover_entry),
                       reinterpret_cast<void*>(sw->xa_forget_entry), reinterpret_cast<void*>(sw->xa_complete_entry)})
        EXPECT_NE(entry, nullptr);
    EXPECT_EQ(zdx_xa_switch(), sw);

    struct {
        int code;
        const char* name;
    } names[] = {{0, "XA_OK"},         {3, "XA_RDONLY"},       {4, "XA_RETRY"},      {8, "XA_HEURHAZ"},
                 {9, "XA_NOMIGRATE"},  {100, "XA_RBROLLBACK"}, {104, "Unknown"},     {105, "XA_RBPROTO"},
                 {107, "XA_RBTRANSIENT"}, {-1, "Unknown"},     {-2, "XAER_ASYNC"},   {-3, "XAER_RMERR"},
                 {-5, "XAER_INVAL"},   {-9, "XAER_OUTSIDE"},   {-10, "Unknown"},     {2, "Unknown"}};
    for (const auto& n : names) EXPECT_STREQ(xa_result_name(n.code), n.name) << n.code;

    // Without a DSN there is no resource manager; a thread without one gets
    // no handles.
    char noDsn[] = "UID=u;PWD=p";
    EXPECT_EQ(sw->xa_open_entry(noDsn, 1, 0), XAER_RMERR);
    XID x{};
    EXPECT_EQ(sw->xa_start_entry(&x, 1, 0), XAER_RMERR);
    // Starts non-null so that the check below proves the failing call cleared it.
    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(SQLGetXaConnect(&h), SQL_ERROR);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(SQLGetXaEnv(nullptr), SQL_ERROR);
}

TEST(XaSwitch, DataSourceOfAnOpenString)
{
    // The value ends at the first semicolon outside braces and loses trailing blanks and tabs. An
    // empty value still counts as found, and the key must be in capitals.
    struct {
        const char* open;
        int ok;
        const char* dsn;
    } cases[] = {
        {"DSN=pg;UID=u;PWD=p", 1, "pg"},
        {"UID=u;DSN=pg  \t;PWD=p", 1, "pg"},
        {"DSN=;UID=u", 1, ""},
        {"DSN=pg", 1, "pg"},
        {"DSN={a;b};PWD=p", 1, "{a;b}"},
        {"UID=u;PWD=p", 0, ""},
        {"dsn=pg", 0, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so a string without a DSN must actively leave an empty result.
        char out[256] = "junk";
        EXPECT_EQ(xa_info_dsn(c.open, out, sizeof out), c.ok) << c.open;
        EXPECT_STREQ(out, c.dsn) << c.open;
    }
    char out[256];
    EXPECT_EQ(xa_info_dsn(nullptr, out, sizeof out), 0);
    const std::string longName(300, 'n');
    ASSERT_EQ(xa_info_dsn(("DSN=" + longName + ";UID=u").c_str(), out, sizeof out), 1);
    // A 300-character name is cut to 255 plus the terminating NUL, and the call still reports
    // success.
    EXPECT_EQ(std::string(out), longName.substr(0, 255));
}

}  // namespace
