// SQLCancel from another thread at moments nobody chooses, beside the calls
// of two statements of one connection that run on threads of their own:
// executes, fetches and exchanges of data at execution. Built with
// ThreadSanitizer, the test command's pass shows that a cancel and the call
// it reaches touch nothing of the statement at the same time; here every
// call either does its work or fails as cancelled, and each statement works
// as before once the cancels stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "connect_fixture.h"
#include "fake_coldesc.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using zdx_test::Col;
using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }

constexpr int kRows = 5;
constexpr char kDsn[] = "cancel_dsn";

using Cancels = zdx_test::FakeDsnTest<kDsn>;

// A statement's work on one thread: a query read to its end, then an
// INSERT whose parameter is put at execution. Records what failed, with
// the call and its state, beyond what a cancel explains: HY008 from any
// call, and HY010 from the calls of an exchange that a cancel between two
// of them ended.
class Worker {
public:
    explicit Worker(SQLHDBC dbc)
    {
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &query), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &insert), SQL_SUCCESS);
        EXPECT_EQ(SQLPrepare(insert, S("insert into t values (?)"), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, &token_, 0,
                                   &daeLen_),
                  SQL_SUCCESS);
    }
    // One round; with `strict`, any failure counts (no cancel is made then).
    void round(bool strict)
    {
        strict_ = strict;
        if (ok(SQLExecDirect(query, S("select id, name from t"), SQL_NTS), "SQLExecDirect", query, false)) {
            int rows = 0;
            SQLRETURN rc;
            while ((rc = SQLFetch(query)) == SQL_SUCCESS) ++rows;
            if (rc != SQL_NO_DATA) ok(rc, "SQLFetch", query, false);
            else if (rows != kRows) failures.push_back("read " + std::to_string(rows) + " rows");
        }
        SQLFreeStmt(query, SQL_CLOSE);
        SQLPOINTER got = nullptr;
        const bool done = ok(SQLExecute(insert), "SQLExecute", insert, false, SQL_NEED_DATA) &&
                          ok(SQLParamData(insert, &got), "SQLParamData", insert, true, SQL_NEED_DATA) &&
                          ok(SQLPutData(insert, S("ab"), 2), "SQLPutData", insert, true) &&
                          ok(SQLParamData(insert, &got), "SQLParamData", insert, true);
        if (!done) SQLFreeStmt(insert, SQL_CLOSE);
    }

    SQLHSTMT query = nullptr;
    SQLHSTMT insert = nullptr;
    std::vector<std::string> failures;

private:
    bool ok(SQLRETURN rc, const char* call, SQLHSTMT h, bool inExchange, SQLRETURN want = SQL_SUCCESS)
    {
        if (rc == want) return true;
        const std::string state = rc == SQL_ERROR ? DiagRec(SQL_HANDLE_STMT, h).state : "";
        const bool cancelled = state == "HY008" || (inExchange && state == "HY010");
        if (strict_ || !cancelled) failures.push_back(std::string(call) + " rc=" + std::to_string(rc) + " " + state);
        return false;
    }

    char token_ = 0;
    SQLLEN daeLen_ = SQL_LEN_DATA_AT_EXEC(0);
    bool strict_ = false;
};

TEST_F(Cancels, CancelsAtRandomMomentsBesideTwoStatementsOfOneConnection)
{
    const COLDESC cols[] = {Col("ID", SQL_INTEGER, BT_INTEGER, 10), Col("NAME", SQL_VARCHAR, BT_CSTRING, 20)};
    DATASET ds{};
    ASSERT_EQ(DS_InitFromColDesc(cols, 2, kRows, &ds), 0);
    for (int32_t i = 0; i < kRows; ++i) {
        memcpy(ds.ds_cols[0].dc_data + i * 4, &i, 4);
        ds.ds_cols[0].dc_ind[i] = IND_VALUE;
    }
    ds.ds_nrows = kRows;
    fake_agent_set_result(cols, 2, &ds);
    DS_Free(&ds);
    const COLDESC params[] = {Col("", SQL_VARCHAR, BT_CSTRING, 255)};
    fake_agent_set_params(params, 1);

    EnvConn h;
    ASSERT_EQ(DriverConnect(h.dbc, std::string("DSN=") + kDsn).rc, SQL_SUCCESS);
    Worker workers[] = {Worker(h.dbc), Worker(h.dbc)};
    fake_agent_set_params(nullptr, 0);   // (the query has none)
    constexpr int kRounds = 200;
    std::atomic<int> running{2};
    std::vector<std::thread> threads;
    for (Worker& w : workers)
        threads.emplace_back([&w, &running] {
            for (int r = 0; r < kRounds; ++r) w.round(false);
            --running;
        });
    std::vector<SQLRETURN> cancelFailures;
    std::mt19937 pick(20240611);
    const SQLHSTMT targets[] = {workers[0].query, workers[0].insert, workers[1].query, workers[1].insert};
    while (running > 0) {
        const SQLRETURN rc = SQLCancel(targets[pick() % 4]);
        if (rc != SQL_SUCCESS) cancelFailures.push_back(rc);
        // A pause of no fixed length: the cancels land anywhere in the calls.
        for (unsigned spin = pick() % 2000; spin > 0; --spin) std::atomic_signal_fence(std::memory_order_seq_cst);
        if (pick() % 8 == 0) std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();
    EXPECT_TRUE(cancelFailures.empty()) << cancelFailures.size() << " cancels failed";
    for (Worker& w : workers) {
        EXPECT_TRUE(w.failures.empty()) << w.failures.size() << " failures, the first: " << w.failures[0];
        w.failures.clear();
        w.round(true);
        EXPECT_TRUE(w.failures.empty()) << "after the cancels: " << w.failures[0];
    }
}

}  // namespace
