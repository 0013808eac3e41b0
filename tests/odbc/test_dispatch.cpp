// The dispatcher: handle validation, calls of several threads on one
// connection (waiting, re-entry, handles freed meanwhile, SQLCancel), argument
// slots, the connection lock order around implementations, failover
// notification and unloading while a call runs.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_call.h"
#include "agent/errcodes.h"
#include "fake_agent.h"
#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "harness/own_stack.h"
#include "harness/wait.h"
#include "odbc/desc/desc.h"
#include "odbc/entry/libinit.h"
#include "odbc/handles/call_thunk.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/failover.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/stmt.h"
#include "odbc_lib.h"
#include "plat/plat_proc.h"
#include "plat/plat_sync.h"

using zdx_test::DiagRec;
using zdx_test::EnvConn;

namespace {

// ---- test-only call descriptors -------------------------------------------

PlatEvent* g_entered;
PlatEvent* g_release;

std::atomic<bool> g_blockEnded;
std::atomic<int> g_ranBeside;

SQLRETURN BlockingImpl(void*, CallArgs&)
{
    g_entered->set();
    g_release->wait();
    g_blockEnded = true;
    return SQL_SUCCESS;
}

SQLRETURN QuickImpl(void*, CallArgs&) { return SQL_SUCCESS; }

// Counts the calls that ran while the blocking call had not ended.
SQLRETURN OrderImpl(void*, CallArgs&)
{
    if (!g_blockEnded) ++g_ranBeside;
    return SQL_SUCCESS;
}

std::vector<uint64_t> g_seen;
SQLRETURN RecordImpl(void*, CallArgs& a)
{
    g_seen.clear();
    for (int i = 0; i < a.count; ++i) g_seen.push_back(a.slots[i]);
    return SQL_SUCCESS;
}

// Fails with the code it is given, on a handle of any kind.
SQLRETURN FailWorker(AnyHandle h, int32_t code) { return HandleFail(h.obj, h.kind, code); }

const ODBCCallDesc kBlockStmt{"TestBlock", "", 0, 1, HK_STMT, BlockingImpl};
const ODBCCallDesc kQuickStmt{"TestQuick", "", 0, 1, HK_STMT, QuickImpl};
const ODBCCallDesc kQuickDesc{"TestQuickDesc", "", 0, 1, HK_DESC, QuickImpl};
const ODBCCallDesc kRecordDbc{"TestRecord", "", 0, 1, HK_DBC, RecordImpl};
const ODBCCallDesc kFailDbc{"TestFail", "", 0, 1, HK_DBC, CallThunk<FailWorker>};
const ODBCCallDesc kFailStmt{"TestFailStmt", "", 0, 1, HK_STMT, CallThunk<FailWorker>};
const ODBCCallDesc kOrderStmt{"TestOrderStmt", "", 0, 1, HK_STMT, OrderImpl};
const ODBCCallDesc kOrderDesc{"TestOrderDesc", "", 0, 1, HK_DESC, OrderImpl};
const ODBCCallDesc kOrderDbc{"TestOrderDbc", "", 0, 1, HK_DBC, OrderImpl};

// A statement record registered like one the statement code makes, and an
// implicit descriptor of it.
struct FakeStmt {
    Stmt* st;
    HandleId id = 0;
    explicit FakeStmt(Conn* c) : st(static_cast<Stmt*>(calloc(1, sizeof(Stmt))))
    {
        st->st_magic = STMT_MAGIC;
        st->st_conn = c;
        EXPECT_EQ(HndlAlloc(&g_stmtTable, &id, st), 0);
        st->st_handle = id;
    }
    ~FakeStmt()
    {
        HndlFree(&g_stmtTable, id);
        FreeMessageList(&st->st_msgs);
        free(st);
    }
};

struct FakeDesc {
    Desc* de;
    HandleId id = 0;
    explicit FakeDesc(Stmt* owner) : de(static_cast<Desc*>(calloc(1, sizeof(Desc))))
    {
        de->de_magic = DESC_MAGIC;
        de->de_stmt = owner;
        de->de_allocType = 1;
        EXPECT_EQ(HndlAlloc(&g_descTable, &id, de), 0);
        de->de_handle = id;
    }
    ~FakeDesc()
    {
        HndlFree(&g_descTable, id);
        FreeMessageList(&de->de_msgs);
        free(de);
    }
};

void MakeAgentThreadSafe()
{
    AgentBinding threadSafe{AGENT_FLAG_THREADSAFE, nullptr};
    AgentSetLockMode(&threadSafe);
    ASSERT_NE(g_agentThreadSafe.load(), 0);
}

// ---- tests -----------------------------------------------------------------

TEST(Dispatcher, ArgumentsTravelInWidenedSlots)
{
    EnvConn h;
    int target = 0;
    ASSERT_EQ(Dispatch(kRecordDbc, HandleIdOf(h.dbc), static_cast<SQLSMALLINT>(-5), static_cast<SQLUSMALLINT>(0xFFFF),
                       &target, static_cast<SQLLEN>(-1), static_cast<SQLINTEGER>(-2), static_cast<SQLULEN>(7)),
              SQL_SUCCESS);
    ASSERT_EQ(g_seen.size(), 6u);
    EXPECT_EQ(g_seen[0], 0xFFFFFFFFFFFFFFFBull);
    EXPECT_EQ(g_seen[1], 0xFFFFull);
    EXPECT_EQ(g_seen[2], reinterpret_cast<uintptr_t>(&target));
    EXPECT_EQ(g_seen[3], ~0ull);
    EXPECT_EQ(g_seen[4], 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(g_seen[5], 7u);

    const uint64_t slots[] = {0xFFFFFFFFFFFFFFFBull, 0xFFFFull, 42};
    const CallArgs a{slots, 3, HK_DBC};
    EXPECT_EQ(FromSlot<int16_t>(a, 0), -5);
    EXPECT_EQ(FromSlot<uint16_t>(a, 1), 0xFFFF);
    EXPECT_EQ(FromSlot<int32_t>(a, 2), 42);
    EXPECT_EQ(FromSlot<uint64_t>(a, 3), 0u);   // past the end
}

TEST(Dispatcher, UnknownIdsAndStampsAreInvalidHandles)
{
    EnvConn h;
    SQLUSMALLINT exists;
    EXPECT_EQ(SQLGetFunctions(h.env, SQL_API_SQLFETCH, &exists), SQL_INVALID_HANDLE);   // an environment id
    EXPECT_EQ(SQLGetFunctions(zdx_test::AsHandle(0x0002FFF0), SQL_API_SQLFETCH, &exists), SQL_INVALID_HANDLE);
    const uintptr_t high = (uintptr_t{1} << 40) | HandleIdOf(h.dbc);
    EXPECT_EQ(SQLGetFunctions(reinterpret_cast<SQLHDBC>(high), SQL_API_SQLFETCH, &exists), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeHandle(5, h.dbc), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLAllocHandle(0, h.env, nullptr), SQL_INVALID_HANDLE);

    Conn* c = h.conn();
    c->cn_magic = 0x1234;
    EXPECT_EQ(SQLGetFunctions(h.dbc, SQL_API_SQLFETCH, &exists), SQL_INVALID_HANDLE);
    c->cn_magic = CONN_MAGIC;
    EXPECT_EQ(SQLGetFunctions(h.dbc, SQL_API_SQLFETCH, &exists), SQL_SUCCESS);

    SQLHDBC freed = h.dbc;
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, freed), SQL_SUCCESS);
    EXPECT_EQ(SQLGetFunctions(freed, SQL_API_SQLFETCH, &exists), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLFreeConnect(freed), SQL_INVALID_HANDLE);
}

// A connection whose agent has no scrollable cursors refuses positioned
// operations; a forward-only cursor refuses bulk operations.
TEST(Dispatcher, CursorOperationsWithoutScrollableCursorsAreRefused)
{
    EnvConn h;
    FakeStmt s(h.conn());
    const SQLHSTMT hs = zdx_test::AsHandle(s.id);
    EXPECT_EQ(SQLSetPos(hs, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    auto d = DiagRec(SQL_HANDLE_STMT, hs);
    EXPECT_EQ(d.state, "IM001");
    EXPECT_EQ(d.text, "[Zandorix][ODBC][Driver]Driver does not support this function");
    EXPECT_EQ(SQLBulkOperations(hs, SQL_ADD), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, hs).state, "HYC00");
}

TEST(Dispatcher, CallsOfOtherThreadsWaitForTheRunningCall)
{
    MakeAgentThreadSafe();
    EnvConn a, b;
    FakeStmt s1(a.conn()), s2(a.conn()), s3(b.conn());
    FakeDesc d2(s2.st);
    PlatEvent entered(true, false), release(true, false);
    g_entered = &entered;
    g_release = &release;
    g_blockEnded = false;
    g_ranBeside = 0;

    // s2's last call failed: its diagnostics, for every thread.
    EXPECT_EQ(Dispatch(kFailStmt, s2.id, ER_NOT_CAPABLE), SQL_ERROR);

    std::atomic<int> blockedRc{-99};
    std::thread t([&] { blockedRc = Dispatch(kBlockStmt, s1.id); });
    ASSERT_TRUE(entered.wait(zdx_test::kPatienceMs));
    EXPECT_EQ(a.conn()->cn_busy, s1.st);

    // The same statement, another statement, a descriptor of it and the
    // connection itself, each called from a thread of its own: they wait.
    struct Waiting {
        const ODBCCallDesc* desc;
        HandleId id;
        std::atomic<int> rc{-99};
    } waiting[] = {{&kOrderStmt, s1.id}, {&kOrderStmt, s2.id}, {&kOrderDesc, d2.id},
                   {&kOrderDbc, HandleIdOf(a.dbc)}};
    std::vector<std::thread> threads;
    for (Waiting& w : waiting) threads.emplace_back([&w] { w.rc = Dispatch(*w.desc, w.id); });
    ASSERT_TRUE(zdx_test::WaitersReach(4));

    EXPECT_EQ(Dispatch(kQuickStmt, s3.id), SQL_SUCCESS);   // another connection proceeds
    SQLUSMALLINT exists;
    EXPECT_EQ(SQLGetFunctions(b.dbc, SQL_API_SQLFETCH, &exists), SQL_SUCCESS);
    // An environment call does not wait under the handle lock: it refuses.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, a.env), SQL_ERROR);
    EXPECT_EQ(DiagRec(SQL_HANDLE_ENV, a.env).state, "HY010");
    // s2's own records are read beside the running call, without waiting.
    EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, zdx_test::AsHandle(s2.id)).state, "HYC00");
    for (Waiting& w : waiting) EXPECT_EQ(w.rc.load(), -99);

    release.set();
    t.join();
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(blockedRc.load(), SQL_SUCCESS);
    for (Waiting& w : waiting) EXPECT_EQ(w.rc.load(), SQL_SUCCESS);
    EXPECT_EQ(g_ranBeside.load(), 0) << "a waiting call ran while the first one did";
    EXPECT_EQ(a.conn()->cn_busy, nullptr);
    EXPECT_EQ(DispatchWaitingCalls(), 0);
    EXPECT_EQ(s2.st->st_error, 0);   // cleared by its own call, which ran
}

// A thread running a call on a connection that enters it again (from a
// callback) is refused on every handle of it, and only it learns why.
TEST(Dispatcher, ACallEnteringItsConnectionAgainIsRefused)
{
    MakeAgentThreadSafe();
    EnvConn a;
    FakeStmt s1(a.conn()), s2(a.conn());
    static HandleId ids[3];
    ids[0] = s1.id;
    ids[1] = s2.id;
    ids[2] = HandleIdOf(a.dbc);
    static std::vector<std::string> inside;
    inside.clear();
    EXPECT_EQ(Dispatch(kFailStmt, s2.id, ER_NOT_CAPABLE), SQL_ERROR);
    static const ODBCCallDesc reenter{"TestReenter", "", 0, 1, HK_STMT, [](void*, CallArgs&) -> SQLRETURN {
                                          auto seen = [](SQLRETURN rc, SQLSMALLINT type, HandleId id) {
                                              inside.push_back(std::to_string(rc) + " " +
                                                               DiagRec(type, zdx_test::AsHandle(id)).state);
                                          };
                                          seen(Dispatch(kQuickStmt, ids[0]), SQL_HANDLE_STMT, ids[0]);
                                          seen(Dispatch(kQuickStmt, ids[1]), SQL_HANDLE_STMT, ids[1]);
                                          SQLUSMALLINT exists;
                                          seen(SQLGetFunctions(zdx_test::AsHandle(ids[2]), SQL_API_SQLFETCH, &exists),
                                               SQL_HANDLE_DBC, ids[2]);
                                          return SQL_SUCCESS;
                                      }};
    EXPECT_EQ(Dispatch(reenter, s1.id), SQL_SUCCESS);
    EXPECT_EQ(inside, (std::vector<std::string>{"-1 HY010", "-1 HY010", "-1 HY010"}));
    EXPECT_EQ(s2.st->st_error, ER_NOT_CAPABLE);   // the refusals left the handles alone
    EXPECT_EQ(a.conn()->cn_error, 0);

    // The refused thread still reads its refusal afterwards, until its next
    // call on the handle; SQLError takes it; other threads read the handle's own.
    const SQLHSTMT h2 = zdx_test::AsHandle(s2.id);
    EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, h2).state, "HY010");
    EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, h2, 2).rc, SQL_NO_DATA);
    std::string otherState;
    std::thread([&] { otherState = DiagRec(SQL_HANDLE_STMT, h2).state; }).join();
    EXPECT_EQ(otherState, "HYC00");
    SQLCHAR state[6];
    SQLINTEGER native;
    EXPECT_EQ(SQLError(nullptr, a.dbc, nullptr, state, &native, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(state), "HY010");
    EXPECT_EQ(SQLError(nullptr, a.dbc, nullptr, state, &native, nullptr, 0, nullptr), SQL_NO_DATA);
    EXPECT_EQ(Dispatch(kQuickStmt, s2.id), SQL_SUCCESS);
    EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, h2).rc, SQL_NO_DATA);
}

// A call made on a stack the host mapped itself runs on a thread of the
// driver's as the calling thread's call: under the number that thread took
// for it, and a refusal on the way is kept for that thread, which reads it
// back on its own stack. A call on the thread's own stack runs on it.
TEST(Dispatcher, ACallFromAStackOfTheHostsOwnRunsElsewhereAsTheCallersCall)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer is not told of the switch to the stack";
#endif
    MakeAgentThreadSafe();
    EnvConn a;
    FakeStmt s1(a.conn()), s2(a.conn());
    static uint32_t ranOn;
    static uint64_t callSeen;
    static HandleId other;
    other = s2.id;
    // Enters its connection again: refused.
    static const ODBCCallDesc probe{"TestProbe", "", 0, 1, HK_STMT, [](void*, CallArgs&) -> SQLRETURN {
                                        ranOn = plat_thread_id();
                                        callSeen = AgentCallNumber();
                                        return Dispatch(kQuickStmt, other) == SQL_ERROR ? SQL_SUCCESS : SQL_ERROR;
                                    }};
    SQLRETURN rc = -99;
    uint64_t taken = 0;
    ASSERT_TRUE(zdx_test::on_own_stack(
        [&] {
            rc = Dispatch(probe, s1.id);
            taken = AgentCallNumber();
        },
        1u << 20));
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_NE(ranOn, plat_thread_id());
    EXPECT_EQ(callSeen, taken);
    EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, zdx_test::AsHandle(s2.id)).state, "HY010");
    std::string elsewhere;
    std::thread([&] { elsewhere = DiagRec(SQL_HANDLE_STMT, zdx_test::AsHandle(s2.id)).state; }).join();
    EXPECT_NE(elsewhere, "HY010");
    EXPECT_EQ(Dispatch(probe, s1.id), SQL_SUCCESS);
    EXPECT_EQ(ranOn, plat_thread_id());
}

// A signal handler that calls while its thread is in a call on a connection
// is refused on another statement of it (HY010), over and over, while the
// call itself keeps meeting refusals of its own on a third one: each reads
// back exactly what it was refused with, wherever the handler's calls fall
// among the call's. On the thread's own stack the handler's call runs
// inside the interrupted one, on the same thread and list (it may land in
// the middle of a change of it); on a stack of the host's own it runs on a
// serving thread of its own beside the one serving the call. The handler
// reads nothing back itself where it may have interrupted the allocator.
struct HandlerStress {
    HandleId ownRefused = 0, handlerRefused = 0;
    bool readInHandler = false;
    // The handler calls only while the call runs its loop (a signal may
    // come before it, or after it while pending); the loop ends once no
    // handler is inside.
    std::atomic<bool> looping{false}, closing{false};
    std::atomic<int> inHandler{0}, handled{0}, handlerWrong{0}, loopWrong{0};
};
HandlerStress g_stress;
constexpr int kHandled = 3000;

void refused_in_handler(int)
{
    const int saved = errno;
    g_stress.inHandler++;
    if (g_stress.looping && !g_stress.closing) {
        if (Dispatch(kQuickStmt, g_stress.handlerRefused) != SQL_ERROR) g_stress.handlerWrong++;
        if (g_stress.readInHandler) {
            SQLCHAR state[6] = "";
            SQLINTEGER native = 0;
            SQLSMALLINT len = 0;
            SQLGetDiagRec(SQL_HANDLE_STMT, zdx_test::AsHandle(g_stress.handlerRefused), 1, state, &native, nullptr, 0,
                          &len);
            if (memcmp(state, "HY010", 6) != 0) g_stress.handlerWrong++;
        }
        g_stress.handled++;
    }
    g_stress.inHandler--;
    errno = saved;
}

// The call: refused on its own statement again and again, reading each
// refusal back, until the handler has run often enough.
SQLRETURN RefusedInALoop(void*, CallArgs&)
{
    const SQLHSTMT h = zdx_test::AsHandle(g_stress.ownRefused);
    g_stress.looping = true;
    while (g_stress.handled < kHandled) {
        if (Dispatch(kQuickStmt, g_stress.ownRefused) != SQL_ERROR || DiagRec(SQL_HANDLE_STMT, h).state != "HY010")
            g_stress.loopWrong++;
    }
    g_stress.closing = true;
    while (g_stress.inHandler != 0) std::this_thread::yield();
    return SQL_SUCCESS;
}

TEST(Dispatcher, AHandlersRefusalsAndThoseOfTheCallItInterruptsStayApart)
{
#ifdef __SANITIZE_THREAD__
    GTEST_SKIP() << "ThreadSanitizer holds signals back to points of its own and is not told of the switch of stacks";
#endif
    MakeAgentThreadSafe();
    static const ODBCCallDesc loop{"TestLoop", "", 0, 1, HK_STMT, RefusedInALoop};
    struct sigaction act {}, old {};
    act.sa_handler = refused_in_handler;
    sigemptyset(&act.sa_mask);
    act.sa_flags = SA_RESTART;
    ASSERT_EQ(sigaction(SIGUSR1, &act, &old), 0);
    for (const bool ownStack : {false, true}) {
        SCOPED_TRACE(ownStack ? "from a stack of the host's own" : "on the thread's own stack");
        EnvConn a;
        FakeStmt s1(a.conn()), s2(a.conn()), s3(a.conn());
        g_stress.ownRefused = s2.id;
        g_stress.handlerRefused = s3.id;
        g_stress.readInHandler = ownStack;
        g_stress.looping = false;
        g_stress.closing = false;
        g_stress.handled = 0;
        g_stress.handlerWrong = 0;
        g_stress.loopWrong = 0;
        std::atomic<bool> started{false}, ended{false};
        pthread_t caller{};
        SQLRETURN rc = -99;
        std::thread host([&] {
            caller = pthread_self();
            started = true;
            const auto call = [&] { rc = Dispatch(loop, s1.id); };
            if (ownStack) zdx_test::on_own_stack(call);
            else call();
            ended = true;
        });
        zdx_test::wait_until([&] { return started.load(); });
        while (!ended) {
            pthread_kill(caller, SIGUSR1);
            std::this_thread::yield();
        }
        host.join();
        EXPECT_EQ(rc, SQL_SUCCESS);
        EXPECT_GE(g_stress.handled.load(), kHandled);
        EXPECT_EQ(g_stress.loopWrong.load(), 0);
        EXPECT_EQ(g_stress.handlerWrong.load(), 0);
    }
    sigaction(SIGUSR1, &old, nullptr);
}

// The call a thread waited for freed the handles it waited with.
TEST(Dispatcher, WaitingCallsFindTheirHandlesFreed)
{
    MakeAgentThreadSafe();
    EnvConn a;
    static Stmt* doomed;
    doomed = static_cast<Stmt*>(calloc(1, sizeof(Stmt)));
    doomed->st_magic = STMT_MAGIC;
    doomed->st_conn = a.conn();
    HandleId stmtId = 0;
    ASSERT_EQ(HndlAlloc(&g_stmtTable, &stmtId, doomed), 0);
    doomed->st_handle = stmtId;
    PlatEvent entered(true, false), release(true, false);
    g_entered = &entered;
    g_release = &release;
    // Frees the statement and then its own connection, as a disconnect and
    // SQLFreeHandle would.
    static const ODBCCallDesc freeing{"TestFreeing", "", 0, 1, HK_DBC, [](void* conn, CallArgs&) -> SQLRETURN {
                                          g_entered->set();
                                          g_release->wait();
                                          {
                                              PlatLockGuard guard(g_handleLock);
                                              doomed->st_magic = -1;
                                              HndlFree(&g_stmtTable, doomed->st_handle);
                                          }
                                          free(doomed);
                                          ConnFree(static_cast<Conn*>(conn));
                                          return SQL_SUCCESS;
                                      }};
    std::atomic<int> freeRc{-99}, stmtRc{-99}, connRc{-99};
    std::thread t([&] { freeRc = Dispatch(freeing, HandleIdOf(a.dbc)); });
    ASSERT_TRUE(entered.wait(10000));
    std::thread onStmt([&] { stmtRc = Dispatch(kQuickStmt, stmtId); });
    std::thread onConn([&] {
        SQLUSMALLINT exists;
        connRc = SQLGetFunctions(a.dbc, SQL_API_SQLFETCH, &exists);
    });
    ASSERT_TRUE(zdx_test::WaitersReach(2));
    release.set();
    t.join();
    onStmt.join();
    onConn.join();
    EXPECT_EQ(freeRc.load(), SQL_SUCCESS);
    EXPECT_EQ(stmtRc.load(), SQL_INVALID_HANDLE);
    EXPECT_EQ(connRc.load(), SQL_INVALID_HANDLE);
}

// SQLCancel gets through to a statement whose call runs; on an idle
// statement of a connection busy with another call, an ODBC 2 application's
// cancel (a close) waits for that call like any call.
TEST(Dispatcher, CancelReachesARunningStatementAndWaitsForOtherCalls)
{
    MakeAgentThreadSafe();
    fake_agent_reset();
    EnvConn a(2);
    FakeStmt s1(a.conn()), s2(a.conn());
    s1.st->st_agent = &g_agentBinding;   // the fake agent's table
    s2.st->st_agent = &g_agentBinding;
    PlatEvent entered(true, false), release(true, false);
    g_entered = &entered;
    g_release = &release;
    g_blockEnded = false;
    std::atomic<int> blockedRc{-99}, cancelRc{-99};
    std::atomic<bool> cancelAfterBlock{false};
    std::thread t([&] { blockedRc = Dispatch(kBlockStmt, s1.id); });
    ASSERT_TRUE(entered.wait(10000));
    std::thread canceller([&] {
        cancelRc = SQLCancel(zdx_test::AsHandle(s2.id));
        cancelAfterBlock = g_blockEnded.load();
    });
    ASSERT_TRUE(zdx_test::WaitersReach(1));
    fake_agent_script_result(SLOT_DRV_Cancel, 0, 1);
    EXPECT_EQ(SQLCancel(zdx_test::AsHandle(s1.id)), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Cancel), 1);
    release.set();
    t.join();
    canceller.join();
    EXPECT_EQ(blockedRc.load(), SQL_SUCCESS);
    EXPECT_EQ(cancelRc.load(), SQL_SUCCESS_WITH_INFO);
    EXPECT_TRUE(cancelAfterBlock.load());
    EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, zdx_test::AsHandle(s2.id)).state, "01S05");
    EXPECT_EQ(a.conn()->cn_busy, nullptr);
}

// A cancel that reaches a statement call leaves the statement to that call,
// which ends as cancelled: the exchange of data at execution it opened ends
// with it (the application is never told one goes on that is over), and a
// cancel the agent fails is told to the cancelling thread alone.
TEST(Dispatcher, ACancelledCallSettlesItsStatementItself)
{
    MakeAgentThreadSafe();
    static const ODBCCallDesc needData{"TestNeedData", "", 0, 1, HK_STMT, [](void* obj, CallArgs&) -> SQLRETURN {
                                           static_cast<Stmt*>(obj)->st_daeState = DAE_EXEC_PENDING;
                                           g_entered->set();
                                           g_release->wait();
                                           return SQL_NEED_DATA;
                                       }};
    const struct {
        int agentAnswer;
        SQLRETURN cancelRc;
        const char* cancelState;   // what the cancelling thread reads on the statement
    } cases[] = {{0, SQL_SUCCESS, ""}, {ER_GENERAL, SQL_ERROR, "HY000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agentAnswer);
        fake_agent_reset();
        EnvConn a;
        FakeStmt s1(a.conn());
        s1.st->st_agent = &g_agentBinding;
        PlatEvent entered(true, false), release(true, false);
        g_entered = &entered;
        g_release = &release;
        std::atomic<int> callRc{-99};
        std::thread t([&] { callRc = Dispatch(needData, s1.id); });
        ASSERT_TRUE(entered.wait(zdx_test::kPatienceMs));
        fake_agent_script_result(SLOT_DRV_Cancel, c.agentAnswer, 1);
        const SQLHSTMT h = zdx_test::AsHandle(s1.id);
        EXPECT_EQ(SQLCancel(h), c.cancelRc);
        if (c.cancelRc != SQL_SUCCESS) {
            EXPECT_EQ(DiagRec(SQL_HANDLE_STMT, h).state, c.cancelState);
        }
        release.set();
        t.join();
        EXPECT_EQ(callRc.load(), SQL_ERROR);
        EXPECT_EQ(s1.st->st_daeState, DAE_NONE);
        std::string states;
        std::thread([&] {
            for (SQLSMALLINT r = 1; r <= 3 && DiagRec(SQL_HANDLE_STMT, h, r).rc == SQL_SUCCESS; ++r)
                states += DiagRec(SQL_HANDLE_STMT, h, r).state + " ";
        }).join();
        EXPECT_EQ(states, "HY008 ");
        EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_Cancel), 1);
    }
}

TEST(Dispatcher, AgentLockTakenBeforeThreadSafetyIsReleasedAfterwards)
{
    auto r = zdx_test::run_in_child([] {
        zdx_test::EnsureDriverLoaded();
        g_agentLockModeSet = 0;
        g_agentThreadSafe = 0;
        EnvConn h;
        static const ODBCCallDesc connectLike{"TestConnect", "", 0, 1, HK_DBC, [](void*, CallArgs&) -> SQLRETURN {
                                                  AgentBinding jdbc{AGENT_FLAG_THREADSAFE, nullptr};
                                                  AgentSetLockMode(&jdbc);
                                                  return SQL_SUCCESS;
                                              }};
        CHILD_CHECK(Dispatch(connectLike, HandleIdOf(h.dbc)) == SQL_SUCCESS);
        CHILD_CHECK(g_agentThreadSafe.load() != 0);
        bool free = false;
        std::thread other([&] {
            free = g_agentLock->try_lock();
            if (free) g_agentLock->unlock();
        });
        other.join();
        CHILD_CHECK(free);
    });
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

// Fails leaving n messages, the last one naming an aborted failover.
SQLRETURN FailWithMessages(Conn* conn, int32_t n)
{
    if (n > 1) ConnAddMessage(conn, "link lost", 0);
    ConnAddMessage(conn, "x Failover aborted. y", 0);
    return SQL_ERROR;
}

TEST(Dispatcher, FailoverCallbackSeesCompletedAndAbortedFailovers)
{
    EnvConn h;
    Conn* c = h.conn();
    static std::vector<int> events;
    events.clear();
    static int sawContext = 0;
    c->cn_failoverContext = &sawContext;
    c->cn_failoverCallback = [](int event, void* context, int reserved) -> int {
        events.push_back(event);
        if (context == &sawContext && reserved == 0) ++sawContext;
        return 0;
    };
    EXPECT_EQ(Dispatch(kFailDbc, HandleIdOf(h.dbc), ER_FAILOVER_DONE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Dispatch(kFailDbc, HandleIdOf(h.dbc), ER_FAILOVER_ABORTED), SQL_ERROR);

    // Messages: scanned only when there are at least two.
    static const ODBCCallDesc withMessages{"TestMsgs", "", 0, 1, HK_DBC, CallThunk<FailWithMessages>};
    EXPECT_EQ(Dispatch(withMessages, HandleIdOf(h.dbc), 1), SQL_ERROR);
    EXPECT_EQ(Dispatch(withMessages, HandleIdOf(h.dbc), 2), SQL_ERROR);
    EXPECT_EQ(events, (std::vector<int>{16, 17, 17}));
    EXPECT_EQ(sawContext, 3);
    c->cn_failoverCallback = nullptr;
}

TEST(Dispatcher, CallBeforeStartUpFailsUntraced)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_trace_");
    auto r = zdx_test::run_in_child([&] {
        zdx_test::EnsureDriverLoaded();
        SQLHENV env;
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
        WEP(0);
        setenv("ZDX_DEBUGFILE", (dir + "/t.log").c_str(), 1);
        TraceOpen(TRACE_ODBC);   // a trace is open, but the library is not started
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env) == SQL_ERROR);
        CHILD_CHECK(SQLFreeHandle(SQL_HANDLE_ENV, env) == SQL_ERROR);
        TraceClose(TRACE_ODBC);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    const std::string trace = zdx_test::ReadFile(dir + "/t.log");
    EXPECT_NE(trace.find("** Zandorix ODBC Trace file for"), std::string::npos);
    EXPECT_EQ(trace.find("SQLAllocHandle"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("SQLFreeHandle"), std::string::npos) << trace;
    zdx_test::remove_tree(dir);
}

TEST(Dispatcher, UnloadLeavesABusyEnvironmentAndItsLocksAlone)
{
    auto r = zdx_test::run_in_child([] {
        zdx_test::EnsureDriverLoaded();
        MakeAgentThreadSafe();
        SQLHENV idle, busy;
        SQLHDBC idleDbc, busyDbc;
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &busy) == SQL_SUCCESS);
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_DBC, busy, &busyDbc) == SQL_SUCCESS);
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &idle) == SQL_SUCCESS);   // newest: freed first
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_DBC, idle, &idleDbc) == SQL_SUCCESS);
        auto* conn = static_cast<Conn*>(HndlLookup(&g_dbcTable, HandleIdOf(busyDbc)));
        auto* s = new FakeStmt(conn);
        PlatEvent entered(true, false), release(true, false);
        g_entered = &entered;
        g_release = &release;
        std::atomic<int> rc{-99};
        std::thread t([&] { rc = Dispatch(kBlockStmt, s->id); });
        CHILD_CHECK(entered.wait(zdx_test::kPatienceMs));

        WEP(0);
        CHILD_CHECK(g_handlesReady.load() == 0);
        CHILD_CHECK(g_envList.first != nullptr);   // the busy environment stays
        CHILD_CHECK(g_envList.first->en_conns == conn);
        SQLHENV none;
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &none) == SQL_ERROR);

        release.set();
        t.join();
        CHILD_CHECK(rc.load() == SQL_SUCCESS);
        CHILD_CHECK(conn->cn_busy == nullptr);

        // A new start takes the tables over: the busy environment's handles
        // work again, the freed one's do not.
        CHILD_CHECK(LibMain(nullptr) == 1);
        SQLUSMALLINT exists;
        CHILD_CHECK(SQLGetFunctions(busyDbc, SQL_API_SQLFETCH, &exists) == SQL_SUCCESS);
        CHILD_CHECK(SQLGetFunctions(idleDbc, SQL_API_SQLFETCH, &exists) == SQL_INVALID_HANDLE);
        delete s;
        CHILD_CHECK(SQLFreeHandle(SQL_HANDLE_ENV, busy) == SQL_SUCCESS);
        WEP(0);
        CHILD_CHECK(g_envList.first == nullptr);
    });
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

TEST(Dispatcher, TraceShowsCallsArgumentsAndResults)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_trace_");
    auto r = zdx_test::run_in_child([&] {
        zdx_test::EnsureDriverLoaded();
        WEP(0);
        setenv("ZDX_DEBUGFILE", (dir + "/t.log").c_str(), 1);
        CHILD_CHECK(LibMain(nullptr) == 1);
        SQLHENV env;
        SQLHDBC dbc;
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS);
        SQLUSMALLINT exists;
        SQLGetFunctions(dbc, 44, &exists);
        SQLDisconnect(dbc);
        const std::string longFormat(300, 'a');
        const ODBCCallDesc wordy{"TestWordy", longFormat.c_str(), 0, 1, HK_DBC, QuickImpl};
        Dispatch(wordy, HandleIdOf(dbc));
        SQLFreeHandle(5, dbc);   // never dispatched: no trace
        printf("%lX %lX\n", static_cast<unsigned long>(plat_thread_id()),
               static_cast<unsigned long>(HandleIdOf(dbc)));
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        WEP(0);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    unsigned long tid = 0, dbcId = 0;
    ASSERT_EQ(sscanf(r.out.c_str(), "%lX %lX", &tid, &dbcId), 2);
    char buf[128];
    const std::string trace = zdx_test::ReadFile(dir + "/t.log");
    snprintf(buf, sizeof buf, "\n\n[%lX] SQLAllocHandle\nhandleType=1\n[%lX] SQLAllocHandle: returning SQL_SUCCESS\n",
             tid, tid);
    EXPECT_NE(trace.find(buf), std::string::npos) << trace;
    snprintf(buf, sizeof buf, "\n\n[%lX] SQLGetFunctions hDbc=%lX\nfFunction=44 pfExists=", tid, dbcId);
    EXPECT_NE(trace.find(buf), std::string::npos) << trace;
    snprintf(buf, sizeof buf, "[%lX] SQLDisconnect: returning SQL_ERROR\n", tid);
    EXPECT_NE(trace.find(buf), std::string::npos) << trace;
    EXPECT_NE(trace.find("\n" + std::string(250, 'a') + "\n"), std::string::npos);
    EXPECT_EQ(trace.find(std::string(251, 'a')), std::string::npos);
    EXPECT_EQ(trace.find("handleType=5"), std::string::npos);
    EXPECT_NE(trace.find("SQLFreeHandle hEnv="), std::string::npos);
    EXPECT_NE(trace.find("** normal end **"), std::string::npos);
    zdx_test::remove_tree(dir);
}

TEST(Dispatcher, ArgumentLineFormatsEachSlotByItsConversion)
{
    struct Case {
        const char* fmt;
        std::vector<uint64_t> slots;
        const char* want;
    } cases[] = {
        {"icol=%u fCType=%d", {3, static_cast<uint64_t>(-8)}, "icol=3 fCType=-8"},
        {"p=%08lX q=%lX", {0xABC, 0x1234567890ull}, "p=00000ABC q=1234567890"},
        {"n=%ld m=%lu", {static_cast<uint64_t>(-5), 7}, "n=-5 m=7"},
        {"low=%d", {0x1FFFFFFFFull}, "low=-1"},
        {"a=%d\nb=%d", {1}, "a=1\nb=0"},
        {"HWND=%p s=%s x=%x", {0xFF, 0x10, 0x1F}, "HWND=FF s=10 x=1f"},
        {"100%% %q", {}, "100% %q"},
        {"", {1, 2}, ""},
    };
    for (const Case& c : cases) {
        char out[251];
        TraceFormatArgs(c.fmt, c.slots.data(), static_cast<int>(c.slots.size()), out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.fmt;
    }
    char small[6];
    const uint64_t v = 123456789;
    EXPECT_EQ(TraceFormatArgs("value=%lu", &v, 1, small, sizeof small), 5u);
    EXPECT_STREQ(small, "value");
}

}  // namespace
