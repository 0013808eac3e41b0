// The answer of a SELECT's execute agrees with what it kept, on PostgreSQL
// through unixODBC, both builds: a SELECT whose function writes a row for
// each of its rows, cancelled from another thread at many moments of its
// execute, or run under a query timeout of a second while its result takes
// less or more than that to read. Success: every write is kept; HY008 or
// HYT00: none is. In autocommit mode the execute reads the whole result, so
// the timeout bounds that read too; inside the application's transaction the
// execute returns with the first rows (the timeout bounds that, and each
// fetch that waits for the server), and a SELECT stopped undoes itself alone
// while the transaction goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// s() is another connection, which sees what is committed.
class ReadAtExecute : public zdx_e2e::TargetTest {
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        other_ = s_.get();
        log_ = other_->table("zre_log");
        fn_ = other_->table("zre_logged");
        ASSERT_EQ(other_->create("zre_log", "g INTEGER"), "");
        ASSERT_EQ(other_->run("CREATE OR REPLACE FUNCTION " + fn_ + "(g INTEGER) RETURNS INTEGER LANGUAGE plpgsql AS "
                              "$$ BEGIN INSERT INTO " + log_ + " VALUES (g); RETURN g; END $$"),
                  "");
    }
    void TearDown() override
    {
        if (!other_) return;
        other_->run("DROP FUNCTION IF EXISTS " + fn_);
        other_->run("DROP TABLE IF EXISTS " + log_);
    }
    std::string logged() { return other_->scalar("SELECT count(*) FROM " + log_); }

    // Runs the SELECT on st (the application's transaction, when there is
    // one, committed afterwards): its answer ("" for success, else the
    // SQLSTATE, of the fetch after "fetch ") and the rows it gave.
    // afterExecute runs between the execute and the fetches.
    std::string runSelect(Session& s, SQLHSTMT st, const std::string& text, bool autocommitOff, int* rows,
                          const std::function<void()>& afterExecute = {},
                          std::chrono::steady_clock::duration* took = nullptr)
    {
        const auto begun = std::chrono::steady_clock::now();
        const SQLRETURN rc = SQLExecDirect(st, sqltext(text), SQL_NTS);
        if (took) *took = std::chrono::steady_clock::now() - begun;
        if (afterExecute) afterExecute();
        std::string answer = SQL_SUCCEEDED(rc) ? "" : zdx_e2e::State(SQL_HANDLE_STMT, st);
        *rows = 0;
        if (answer.empty()) {
            SQLRETURN f;
            while (SQL_SUCCEEDED(f = SQLFetch(st))) ++*rows;
            if (f != SQL_NO_DATA) answer = "fetch " + zdx_e2e::State(SQL_HANDLE_STMT, st);
        }
        SQLFreeStmt(st, SQL_CLOSE);
        if (autocommitOff) EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_SUCCESS);
        return answer;
    }

    Session* other_ = nullptr;
    std::string log_, fn_;
};

// SQLCancel from another thread at moments spread over the execute: an
// execute that answers success kept every write (and gives every row), one
// that answers HY008 kept none. A cancel that comes once the execute has
// returned closes the cursor (the Driver Manager's rule for a cancel while
// no call runs): in autocommit mode the execute had kept everything.
TEST_P(ReadAtExecute, ACancelAnswersForWhatWasKept)
{
    constexpr int kRows = 20000;
    const std::string text = "SELECT " + fn_ + "(g) FROM generate_series(1, " + std::to_string(kRows) + ") g";
    for (const bool autocommitOff : {false, true}) {
        Session s(GetParam(), autocommitOff ? ";NOAC=1" : "");
        ASSERT_TRUE(s.ok()) << s.why();
        SQLHSTMT st = s.stmt();
        int rows = 0;
        std::chrono::steady_clock::duration execute{};
        const auto begun = std::chrono::steady_clock::now();
        ASSERT_EQ(runSelect(s, st, text, autocommitOff, &rows,
                            [&] { execute = std::chrono::steady_clock::now() - begun; }),
                  "");
        constexpr int kMoments = 24;
        int cancelled = 0;
        for (int i = 0; i < kMoments; ++i) {
            SCOPED_TRACE(std::string(autocommitOff ? "autocommit off" : "autocommit on") + ", moment " +
                         std::to_string(i));
            ASSERT_EQ(other_->run("DELETE FROM " + log_), "");
            std::thread canceller([&] {
                std::this_thread::sleep_for(execute * i / (kMoments - 1));
                SQLCancel(st);
            });
            const std::string answer = runSelect(s, st, text, autocommitOff, &rows, [&] { canceller.join(); });
            if (answer.empty()) {
                EXPECT_EQ(rows, kRows);
                EXPECT_EQ(logged(), std::to_string(kRows));
            } else if (answer == "fetch HY010") {
                if (!autocommitOff) EXPECT_EQ(logged(), std::to_string(kRows));
            } else {
                EXPECT_EQ(answer, "HY008");
                EXPECT_EQ(logged(), "0") << answer;
                ++cancelled;
            }
        }
        // (A cancel that comes before the statement runs stops it.)
        EXPECT_GT(cancelled, 0);
    }
}

// A query timeout of a second over SELECTs whose rows take a floor of time
// each (a sleep): those that take less may succeed, and then kept all they
// wrote; those that take more answer HYT00 and kept nothing. The longest
// cannot end within the second. No execute runs much past the second: a
// round trip still running at the deadline is stopped there, also one that
// holds the whole rest of the result (its rows' width known from the text's
// form run before) and rows of 10 ms each.
TEST_P(ReadAtExecute, TheQueryTimeoutBoundsTheWholeExecute)
{
    constexpr auto kBound = std::chrono::milliseconds(2500);
    for (const bool autocommitOff : {false, true}) {
        Session s(GetParam(), autocommitOff ? ";NOAC=1" : "");
        ASSERT_TRUE(s.ok()) << s.why();
        SQLHSTMT st = s.stmt();
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
        // Rows of at least 0.5 ms each: 0.1 s to 1.25 s.
        for (const int n : {200, 800, 1400, 1800, 2500}) {
            SCOPED_TRACE(std::string(autocommitOff ? "autocommit off, " : "autocommit on, ") + std::to_string(n) +
                         " rows");
            ASSERT_EQ(other_->run("DELETE FROM " + log_), "");
            const std::string text = "SELECT " + fn_ + "(g), pg_sleep(0.0005) FROM generate_series(1, " +
                                     std::to_string(n) + ") g";
            int rows = 0;
            std::chrono::steady_clock::duration took{};
            const std::string answer = runSelect(s, st, text, autocommitOff, &rows, {}, &took);
            EXPECT_LT(took, kBound);
            if (answer.empty()) {
                // In autocommit mode the execute reads the whole result.
                if (!autocommitOff) EXPECT_LT(n, 2500);
                EXPECT_EQ(rows, n);
                EXPECT_EQ(logged(), std::to_string(n));
            } else {
                // Inside a transaction a fetch that waits for the server is
                // bounded as the execute is.
                EXPECT_EQ(answer, autocommitOff && answer.rfind("fetch ", 0) == 0 ? "fetch HYT00" : "HYT00");
                EXPECT_EQ(logged(), "0");
            }
        }
        // 1,000 rows of 10 ms each: the first run asks for two rows first,
        // then the rest in one round trip; the next runs of the text (its
        // rows' width known from the first) ask for all of them in the
        // execute's own. In autocommit mode the execute reads them all, and
        // is stopped at the second; inside a transaction it returns with its
        // first rows.
        if (autocommitOff) continue;
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE("rows of 10 ms, run " + std::to_string(run));
            ASSERT_EQ(other_->run("DELETE FROM " + log_), "");
            int rows = 0;
            std::chrono::steady_clock::duration took{};
            const std::string answer =
                runSelect(s, st, "SELECT " + fn_ + "(g), pg_sleep(0.01) FROM generate_series(1, 1000) g", false, &rows,
                          {}, &took);
            EXPECT_EQ(answer, "HYT00");
            EXPECT_LT(took, kBound);
            EXPECT_EQ(logged(), "0");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ReadAtExecute, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace
