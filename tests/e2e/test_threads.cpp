// Threads sharing one connection through unixODBC, on H2 and the PostgreSQL
// cluster, both builds, with the Driver Manager's own thread protection and
// without it (Threading = 0): every thread works with statements of its own
// and every call either succeeds or says why; SQLCancel from another thread
// between two fetches, and, on the driver called directly, racing the
// statement's calls.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/session.h"
#include "harness/driver_process.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// Rows of the table every thread reads.
constexpr int kRows = 40;

// The driver of a target, registered once more with the Driver Manager's
// thread protection off.
std::string unprotected_driver(const Target& t)
{
    static const bool registered = [] {
        zdx_test::OdbcIni* ini = zdx_test::driver_process("zdx_e2e_data_").ini;
        ini->add_driver(std::string(zdx_test::kDriverWide) + " T0", zdx_test::kDriverWide, {{"Threading", "0"}});
        ini->add_driver(std::string(zdx_test::kDriverNarrow) + " T0", zdx_test::kDriverNarrow, {{"Threading", "0"}});
        return true;
    }();
    (void)registered;
    return std::string(t.wide ? zdx_test::kDriverWide : zdx_test::kDriverNarrow) + " T0";
}

// A connection of its own to the session's database, through the target's
// driver or its unprotected twin.
struct Shared {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    std::string why;

    Shared(const Target& t, bool unprotected, const std::string& h2db, SQLINTEGER version = SQL_OV_ODBC3)
    {
        std::string text = zdx_e2e::ConnectString(t, h2db);
        if (unprotected) text = "DRIVER={" + unprotected_driver(t) + "}" + text.substr(text.find("};") + 1);
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const SQLRETURN rc =
            SQLDriverConnect(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) why = "connect: " + zdx_e2e::Diag(SQL_HANDLE_DBC, dbc);
    }
    ~Shared()
    {
        if (why.empty()) SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// Failures seen by the threads, as text.
class Failures {
public:
    // Records a call that did not succeed: its result and the handle's first
    // diagnostic, or that it had none. Returns whether rc succeeded.
    bool check(SQLRETURN rc, const char* call, SQLSMALLINT type, SQLHANDLE h)
    {
        if (SQL_SUCCEEDED(rc)) return true;
        const std::string diag = h ? zdx_e2e::Diag(type, h) : "";
        add(std::string(call) + " rc=" + std::to_string(rc) + (diag.empty() ? " without a diagnostic" : " " + diag));
        return false;
    }
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_);
        if (list_.size() < 20) list_.push_back(text);
        ++count_;
    }
    std::string report() const
    {
        std::string out = std::to_string(count_) + " failures\n";
        for (const std::string& f : list_) out += f + "\n";
        return out;
    }
    int count() const { return count_; }

private:
    std::mutex m_;
    std::vector<std::string> list_;
    int count_ = 0;
};

// A target and whether the Driver Manager's thread protection is off.
using Mode = std::tuple<Target, bool>;

class Threads : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override
    {
        const Target& t = std::get<0>(GetParam());
        if (t.db == Db::Pg && !zdx_test::pg_cluster().available) {
            if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
            GTEST_SKIP() << zdx_test::pg_cluster().reason;
        }
        s_ = std::make_unique<zdx_e2e::Session>(t);
        ASSERT_TRUE(s_->ok()) << s_->why();
        const std::string suffix = unprotected() ? "_t0" : "";
        ASSERT_EQ(s_->create("thr_rows" + suffix, "id INTEGER PRIMARY KEY, name VARCHAR(20)"), "");
        ASSERT_EQ(s_->create("thr_log" + suffix, "worker INTEGER, round INTEGER, val INTEGER"), "");
        table_ = s_->table("thr_rows" + suffix);
        log_ = s_->table("thr_log" + suffix);
        std::string values;
        for (int i = 1; i <= kRows; ++i)
            values += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 'name " + std::to_string(i) + "')";
        ASSERT_EQ(s_->run("INSERT INTO " + table_ + " VALUES " + values), "");
    }
    bool unprotected() const { return std::get<1>(GetParam()); }
    std::unique_ptr<Shared> Connect(SQLINTEGER version = SQL_OV_ODBC3)
    {
        return std::make_unique<Shared>(std::get<0>(GetParam()), unprotected(), s_->h2db(), version);
    }

    std::unique_ptr<zdx_e2e::Session> s_;
    std::string table_, log_;
};

// One round of a worker on its own statements: a row of its own inserted
// through a prepared statement with parameters, then a prepared query read
// row by row into bound buffers, each value checked.
void work_round(SQLHDBC dbc, const std::string& table, const std::string& log, int worker, int round, Failures& f)
{
    SQLHSTMT ins = SQL_NULL_HSTMT, q = SQL_NULL_HSTMT;
    if (!f.check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &ins), "SQLAllocHandle", SQL_HANDLE_DBC, dbc)) return;
    SQLINTEGER w = worker, r = round, v = worker * 1000 + round;
    bool ok = f.check(SQLPrepare(ins, sqltext("INSERT INTO " + log + " VALUES (?, ?, ?)"), SQL_NTS), "SQLPrepare",
                      SQL_HANDLE_STMT, ins);
    SQLINTEGER* params[] = {&w, &r, &v};
    for (SQLUSMALLINT p = 1; ok && p <= 3; ++p) {
        const SQLRETURN rc =
            SQLBindParameter(ins, p, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, params[p - 1], 0, nullptr);
        ok = f.check(rc, "SQLBindParameter", SQL_HANDLE_STMT, ins);
    }
    if (ok) f.check(SQLExecute(ins), "SQLExecute insert", SQL_HANDLE_STMT, ins);
    f.check(SQLFreeHandle(SQL_HANDLE_STMT, ins), "SQLFreeHandle", SQL_HANDLE_STMT, ins);

    if (!f.check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &q), "SQLAllocHandle", SQL_HANDLE_DBC, dbc)) return;
    const SQLINTEGER from = (worker + round) % 7;
    SQLINTEGER id = 0;
    char name[32];
    SQLLEN idInd = 0, nameInd = 0;
    ok = f.check(SQLPrepare(q, sqltext("SELECT id, name FROM " + table + " WHERE id > ? ORDER BY id"), SQL_NTS),
                 "SQLPrepare", SQL_HANDLE_STMT, q) &&
         f.check(SQLBindParameter(q, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, const_cast<SQLINTEGER*>(&from),
                                  0, nullptr),
                 "SQLBindParameter", SQL_HANDLE_STMT, q) &&
         f.check(SQLBindCol(q, 1, SQL_C_SLONG, &id, 0, &idInd), "SQLBindCol", SQL_HANDLE_STMT, q) &&
         f.check(SQLBindCol(q, 2, SQL_C_CHAR, name, sizeof name, &nameInd), "SQLBindCol", SQL_HANDLE_STMT, q) &&
         f.check(SQLExecute(q), "SQLExecute query", SQL_HANDLE_STMT, q);
    if (ok) {
        int expected = from + 1;
        SQLRETURN rc;
        while ((rc = SQLFetch(q)) == SQL_SUCCESS) {
            if (id != expected || std::string(name) != "name " + std::to_string(expected))
                f.add("worker " + std::to_string(worker) + " read " + std::to_string(id) + "/" + name + " for row " +
                      std::to_string(expected));
            ++expected;
        }
        if (rc != SQL_NO_DATA) f.check(rc, "SQLFetch", SQL_HANDLE_STMT, q);
        else if (expected != kRows + 1)
            f.add("worker " + std::to_string(worker) + " read up to row " + std::to_string(expected - 1));
    }
    f.check(SQLFreeHandle(SQL_HANDLE_STMT, q), "SQLFreeHandle", SQL_HANDLE_STMT, q);
}

TEST_P(Threads, ThreadsShareOneConnection)
{
    auto c = Connect();
    ASSERT_TRUE(c->why.empty()) << c->why;
    constexpr int kWorkers = 12, kRounds = 12;
    Failures f;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int r = 0; r < kRounds; ++r) work_round(c->dbc, table_, log_, w, r, f);
        });
    // Meanwhile another thread only allocates and frees statements.
    workers.emplace_back([&] {
        for (int i = 0; i < kWorkers * kRounds; ++i) {
            SQLHSTMT h = SQL_NULL_HSTMT;
            if (f.check(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &h), "SQLAllocHandle", SQL_HANDLE_DBC, c->dbc))
                f.check(SQLFreeHandle(SQL_HANDLE_STMT, h), "SQLFreeHandle", SQL_HANDLE_STMT, h);
        }
    });
    for (std::thread& t : workers) t.join();
    EXPECT_EQ(f.count(), 0) << f.report();

    // Every worker's rows, once each, seen from another connection.
    EXPECT_EQ(s_->scalar("SELECT COUNT(*) FROM " + log_), std::to_string(kWorkers * kRounds));
    EXPECT_EQ(s_->scalar("SELECT COUNT(DISTINCT val) FROM " + log_), std::to_string(kWorkers * kRounds));
    EXPECT_EQ(s_->scalar("SELECT COUNT(*) FROM " + log_ + " WHERE val <> worker * 1000 + round"), "0");
}

// Reads the first column of every row of an executed statement; the
// results of the fetches that did not return a row are appended to *other.
std::vector<int> read_ids(SQLHSTMT h, std::vector<SQLRETURN>* other = nullptr)
{
    std::vector<int> ids;
    for (;;) {
        const SQLRETURN rc = SQLFetch(h);
        SQLINTEGER id = 0;
        if (rc != SQL_SUCCESS || !SQL_SUCCEEDED(SQLGetData(h, 1, SQL_C_SLONG, &id, 0, nullptr))) {
            if (other) other->push_back(rc);
            return ids;
        }
        ids.push_back(id);
    }
}

std::vector<int> all_ids()
{
    std::vector<int> v;
    for (int i = 1; i <= kRows; ++i) v.push_back(i);
    return v;
}

// Between two fetches of one thread another thread cancels the statement.
// The driver answers as the application's ODBC version asks (the direct
// tests below show the cursor); the Driver Manager then counts the cursor
// closed, whatever the version, and refuses the next fetch itself; the
// driver's cursor of an ODBC 3 application is still open, so the application
// closes it (SQLFreeStmt is allowed in every state) and the statement runs
// again and reads every row.
TEST_P(Threads, CancelBetweenFetchesThroughTheDriverManager)
{
    for (SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        SCOPED_TRACE(version);
        auto c = Connect(version);
        ASSERT_TRUE(c->why.empty()) << c->why;
        SQLHSTMT h = SQL_NULL_HSTMT;
        ZDX_OK(SQLAllocHandle(SQL_HANDLE_STMT, c->dbc, &h), SQL_HANDLE_DBC, c->dbc);
        const std::string query = "SELECT id FROM " + table_ + " ORDER BY id";
        ZDX_STMT_OK(SQLExecDirect(h, sqltext(query), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        SQLRETURN cancelRc = SQL_ERROR;
        std::thread([&] { cancelRc = SQLCancel(h); }).join();
        EXPECT_EQ(cancelRc, SQL_SUCCESS) << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
        ZDX_EXPECT_STATE(SQLFetch(h), SQL_HANDLE_STMT, h, SQL_ERROR, version == SQL_OV_ODBC3 ? "HY010" : "S1010");
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext(query), SQL_NTS), h);
        EXPECT_EQ(read_ids(h), all_ids());
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

// ---- the driver called without the Driver Manager ----------------------------

// The driver's own answer to SQLCancel between fetches, which the Driver
// Manager above hides: one thread fetches row by row, another cancels after
// each row, in an order a barrier fixes.
class DirectCancel : public zdx_e2e::TargetTest {
protected:
    template <class F>
    F fn(const char* name)
    {
        void* p = dlsym(lib_, (std::string(name) + (wide(name) ? "W" : "")).c_str());
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
    bool wide(const char* name) const
    {
        return GetParam().wide && (!strcmp(name, "SQLDriverConnect") || !strcmp(name, "SQLExecDirect") ||
                                   !strcmp(name, "SQLGetDiagRec"));
    }
    void SetUp() override
    {
        TargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        lib_ = dlopen(GetParam().wide ? ZDX_LIB_WIDE : ZDX_LIB_NARROW, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        ASSERT_EQ(s().create("thr_direct", "id INTEGER"), "");
        table_ = s().table("thr_direct");
        std::string values;
        for (int i = 1; i <= kRows; ++i) values += (i > 1 ? ", (" : "(") + std::to_string(i) + ")";
        ASSERT_EQ(s().run("INSERT INTO " + table_ + " VALUES " + values), "");
    }
    // A statement of a new connection of the driver, the query executed.
    SQLHSTMT Execute(SQLINTEGER version)
    {
        auto alloc = fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLHSTMT h = nullptr;
        EXPECT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        fn<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr")(
            env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0);
        EXPECT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        const std::string text = zdx_e2e::ConnectString(GetParam(), s().h2db());
        const std::string query = "SELECT id FROM " + table_ + " ORDER BY id";
        SQLRETURN rc;
        if (GetParam().wide) {
            std::u16string t(text.begin(), text.end()), q(query.begin(), query.end());
            using Connect = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                          SQLSMALLINT*, SQLUSMALLINT);
            rc = fn<Connect>("SQLDriverConnect")(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(t.data()), SQL_NTS, nullptr,
                                                 0, nullptr, SQL_DRIVER_NOPROMPT);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << State(SQL_HANDLE_DBC, dbc);
            EXPECT_EQ(alloc(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
            rc = fn<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER)>("SQLExecDirect")(
                h, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
        } else {
            using Connect = SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                          SQLSMALLINT*, SQLUSMALLINT);
            rc = fn<Connect>("SQLDriverConnect")(dbc, nullptr, sqltext(text), SQL_NTS, nullptr, 0, nullptr,
                                                 SQL_DRIVER_NOPROMPT);
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << State(SQL_HANDLE_DBC, dbc);
            EXPECT_EQ(alloc(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
            rc = fn<SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect")(h, sqltext(query), SQL_NTS);
        }
        EXPECT_EQ(rc, SQL_SUCCESS) << State(SQL_HANDLE_STMT, h);
        envs_.push_back({env, dbc});
        return h;
    }
    void TearDown() override
    {
        for (auto [env, dbc] : envs_) {
            fn<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect")(dbc);
            fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle")(SQL_HANDLE_ENV, env);
        }
        TargetTest::TearDown();
    }
    // The first diagnostic's SQLSTATE.
    std::string State(SQLSMALLINT type, SQLHANDLE h)
    {
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        std::string out;
        if (GetParam().wide) {
            SQLWCHAR st[6] = {}, msg[300] = {};
            fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                             SQLSMALLINT*)>("SQLGetDiagRec")(type, h, 1, st, &native, msg, 300, &len);
            for (int i = 0; i < 5 && st[i]; ++i) out += static_cast<char>(st[i]);
        } else {
            SQLCHAR st[6] = "", msg[300] = "";
            fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                             SQLSMALLINT*)>("SQLGetDiagRec")(type, h, 1, st, &native, msg, 300, &len);
            out = reinterpret_cast<char*>(st);
        }
        return out;
    }
    // Runs the query again, closing the cursor first as an application does.
    SQLRETURN Run(SQLHSTMT h)
    {
        fn<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT)>("SQLFreeStmt")(h, SQL_CLOSE);
        const std::string query = "SELECT id FROM " + table_ + " ORDER BY id";
        if (!GetParam().wide)
            return fn<SQLRETURN (*)(SQLHSTMT, SQLCHAR*, SQLINTEGER)>("SQLExecDirect")(h, sqltext(query), SQL_NTS);
        std::u16string q(query.begin(), query.end());
        return fn<SQLRETURN (*)(SQLHSTMT, SQLWCHAR*, SQLINTEGER)>("SQLExecDirect")(
            h, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
    }
    SQLRETURN Fetch(SQLHSTMT h) { return fn<SQLRETURN (*)(SQLHSTMT)>("SQLFetch")(h); }
    SQLRETURN Cancel(SQLHSTMT h) { return fn<SQLRETURN (*)(SQLHSTMT)>("SQLCancel")(h); }
    int Id(SQLHSTMT h)
    {
        SQLINTEGER id = 0;
        fn<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLGetData")(
            h, 1, SQL_C_SLONG, &id, 0, nullptr);
        return id;
    }

    void* lib_ = nullptr;
    std::string table_;
    std::vector<std::pair<SQLHENV, SQLHDBC>> envs_;
};

TEST_P(DirectCancel, Odbc3FetchLoopReadsEveryRowBetweenCancels)
{
    SQLHSTMT h = Execute(SQL_OV_ODBC3);
    std::barrier sync(2);
    std::vector<SQLRETURN> cancels;
    std::thread canceller([&] {
        for (int i = 0; i < kRows; ++i) {
            sync.arrive_and_wait();   // a row was fetched
            cancels.push_back(Cancel(h));
            sync.arrive_and_wait();   // the next fetch may come
        }
    });
    std::vector<int> ids;
    for (int i = 0; i < kRows; ++i) {
        const SQLRETURN rc = Fetch(h);
        if (rc == SQL_SUCCESS) ids.push_back(Id(h));
        else ADD_FAILURE() << "fetch " << i << " rc=" << rc << " " << State(SQL_HANDLE_STMT, h);
        sync.arrive_and_wait();
        sync.arrive_and_wait();
    }
    canceller.join();
    EXPECT_EQ(Fetch(h), SQL_NO_DATA);
    EXPECT_EQ(ids, all_ids());
    EXPECT_EQ(cancels, std::vector<SQLRETURN>(kRows, SQL_SUCCESS));
}

TEST_P(DirectCancel, Odbc2CancelClosesTheCursor)
{
    SQLHSTMT h = Execute(SQL_OV_ODBC2);
    ASSERT_EQ(Fetch(h), SQL_SUCCESS);
    SQLRETURN cancelRc = SQL_ERROR;
    std::string cancelState;
    std::thread([&] {
        cancelRc = Cancel(h);
        cancelState = State(SQL_HANDLE_STMT, h);
    }).join();
    EXPECT_EQ(cancelRc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(cancelState, "01S05");
    EXPECT_EQ(Fetch(h), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "S1010");
}

// Cancels from another thread in no order with the statement's calls: a
// call cancelled while it runs fails with HY008, none answers
// SQL_STILL_EXECUTING or fails without saying why, and the statement then
// reads its whole result. (Through unixODBC such a race corrupts the Driver
// Manager's own memory: it does not serialise SQLCancel with the other
// calls of a statement.)
TEST_P(DirectCancel, CancelsRacingTheStatementsCalls)
{
    SQLHSTMT h = Execute(SQL_OV_ODBC3);
    std::atomic<bool> done{false};
    std::vector<SQLRETURN> cancelResults;
    std::thread canceller([&] {
        while (!done) {
            const SQLRETURN rc = Cancel(h);
            if (rc != SQL_SUCCESS) cancelResults.push_back(rc);
            std::this_thread::yield();
        }
    });
    std::vector<std::string> failures;
    for (int run = 0; run < 100; ++run) {
        SQLRETURN rc = run ? Run(h) : SQL_SUCCESS;
        while (rc == SQL_SUCCESS) {
            if ((rc = Fetch(h)) == SQL_SUCCESS) Id(h);
        }
        if (rc == SQL_NO_DATA) continue;
        const std::string state = State(SQL_HANDLE_STMT, h);
        if (rc != SQL_ERROR || state != "HY008") failures.push_back(std::to_string(rc) + " " + state);
    }
    done = true;
    canceller.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures[0];
    EXPECT_TRUE(cancelResults.empty());
    ASSERT_EQ(Run(h), SQL_SUCCESS) << State(SQL_HANDLE_STMT, h);
    std::vector<int> ids;
    while (Fetch(h) == SQL_SUCCESS) ids.push_back(Id(h));
    EXPECT_EQ(ids, all_ids());
}

INSTANTIATE_TEST_SUITE_P(Targets, DirectCancel, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

std::string ModeName(const ::testing::TestParamInfo<Mode>& info)
{
    const Target& t = std::get<0>(info.param);
    return std::string(t.db == Db::H2 ? "H2" : "Pg") + (t.wide ? "Unicode" : "Ansi") +
           (std::get<1>(info.param) ? "Threading0" : "");
}

INSTANTIATE_TEST_SUITE_P(Targets, Threads,
                         ::testing::Combine(::testing::ValuesIn(zdx_e2e::AllTargets()), ::testing::Bool()), ModeName);

}  // namespace
