// What the connection learnt of the catalog (a table's keys, a function's
// kind) may stop being true: another connection drops the key, the session
// changes its search path or its role, a temporary table takes the name, a
// function is made anew returning a set. On PostgreSQL through unixODBC,
// both builds, autocommit on and off: a SELECT learnt to give one row and
// now giving thousands gives them all, streams in the driver's transaction
// as any long result (in autocommit mode the server's last statement of the
// session is then the driver's COMMIT), and one that fails in a later fetch
// undoes itself alone: what the transaction did before it is committed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Session;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// The rows the name comes to give: past what the first round trip brings.
constexpr int kManyRows = 20000;

// s() is another connection, which sees what is committed.
class RowFacts : public zdx_e2e::TargetTest {
protected:
    void SetUp() override
    {
        TargetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        other_ = s_.get();
        keyed_ = other_->table("zrf_keyed");
        loose_ = other_->table("zrf_loose");
        role_ = other_->table("zrf_role");
        log_ = other_->table("zrf_log");
        TearDown();
        // The name the statements read: a keyed table in one schema, a table
        // without a key and of many rows of one id in the other (and in the
        // role's own schema).
        for (const std::string& schema : {keyed_, loose_}) ASSERT_EQ(other_->run("CREATE SCHEMA " + schema), "");
        ASSERT_EQ(other_->run("CREATE ROLE " + role_), "");
        ASSERT_EQ(other_->run("CREATE SCHEMA " + role_ + " AUTHORIZATION " + role_), "");
        ASSERT_EQ(other_->run("GRANT USAGE ON SCHEMA " + keyed_ + ", " + loose_ + " TO " + role_), "");
        ASSERT_EQ(other_->run("CREATE TABLE " + keyed_ + ".zrf (id INTEGER PRIMARY KEY, v INTEGER)"), "");
        ASSERT_EQ(other_->run("INSERT INTO " + keyed_ + ".zrf VALUES (1, 1)"), "");
        for (const std::string& schema : {loose_, role_}) {
            ASSERT_EQ(other_->run("CREATE TABLE " + schema + ".zrf (id INTEGER, v INTEGER)"), "");
            ASSERT_EQ(other_->run("INSERT INTO " + schema + ".zrf SELECT 1, g FROM generate_series(1, " +
                                  std::to_string(kManyRows) + ") g"),
                      "");
        }
        ASSERT_EQ(other_->run("GRANT SELECT ON ALL TABLES IN SCHEMA " + keyed_ + ", " + loose_ + ", " + role_ + " TO " + role_), "");
        ASSERT_EQ(other_->run("CREATE TABLE " + log_ + " (n INTEGER)"), "");
        ASSERT_EQ(other_->run("GRANT ALL ON " + log_ + " TO " + role_), "");
        ASSERT_EQ(other_->run("CREATE FUNCTION " + keyed_ + ".zrf_f(n INTEGER) RETURNS INTEGER LANGUAGE sql AS "
                              "'SELECT n'"),
                  "");
    }
    void TearDown() override
    {
        if (!other_) return;
        for (const std::string& schema : {keyed_, loose_, role_}) other_->run("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        other_->run("DROP TABLE IF EXISTS " + log_);
        other_->run("DROP ROLE IF EXISTS " + role_);
    }

    Session* other_ = nullptr;
    std::string keyed_, loose_, role_, log_;
};

// Each way the facts go stale x autocommit on and off: the SELECT learnt as
// one row gives every row now, and (in autocommit mode) streamed in the
// driver's transaction; one of them that fails part way fails alone.
TEST_P(RowFacts, AResultLongerThanTheCatalogSaidIsReadRight)
{
    const std::string keyedPath = "SET search_path = " + keyed_ + ", public";
    const std::string byKey = "SELECT id, v FROM zrf WHERE id = 1";
    const std::string failing = "SELECT id, 100 / (" + std::to_string(kManyRows - 100) + " - v) FROM zrf WHERE id = 1";
    const std::string byFunction = "SELECT zrf_f(1)";
    const struct {
        const char* name;
        std::string path, select, failingSelect;
        std::function<void(Session&)> change;
    } ways[] = {
        {"another connection drops the key", keyedPath, byKey, failing,
         [&](Session&) {
             ASSERT_EQ(other_->run("ALTER TABLE " + keyed_ + ".zrf DROP CONSTRAINT zrf_pkey"), "");
             ASSERT_EQ(other_->run("INSERT INTO " + keyed_ + ".zrf SELECT 1, g FROM generate_series(2, " +
                                   std::to_string(kManyRows) + ") g"),
                       "");
         }},
        {"SET search_path", keyedPath, byKey, failing,
         [&](Session& s) { ASSERT_EQ(s.run("SET search_path = " + loose_ + ", " + keyed_), ""); }},
        {"SET ROLE with $user in the path", "SET search_path = \"$user\", " + keyed_, byKey, failing,
         [&](Session& s) { ASSERT_EQ(s.run("SET ROLE " + role_), ""); }},
        {"a temporary table of the name", keyedPath, byKey, failing,
         [&](Session& s) {
             ASSERT_EQ(s.run("CREATE TEMPORARY TABLE zrf AS SELECT * FROM " + loose_ + ".zrf"), "");
         }},
        {"the function made anew returning a set", keyedPath, byFunction, "",
         [&](Session&) {
             ASSERT_EQ(other_->run("DROP FUNCTION " + keyed_ + ".zrf_f(INTEGER)"), "");
             ASSERT_EQ(other_->run("CREATE FUNCTION " + keyed_ + ".zrf_f(n INTEGER) RETURNS SETOF INTEGER LANGUAGE sql "
                                   "AS 'SELECT generate_series(1, " + std::to_string(kManyRows) + ")'"),
                       "");
         }},
    };
    for (const auto& w : ways) {
        for (const bool autocommitOff : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (autocommitOff ? ", autocommit off" : ", autocommit on"));
            TearDown();
            SetUp();
            Session s(GetParam(), autocommitOff ? ";NOAC=1" : "");
            ASSERT_TRUE(s.ok()) << s.why();
            const std::string pid = s.scalar("SELECT pg_backend_pid()");
            ASSERT_EQ(s.run(w.path), "");
            auto count = [&](const std::string& text) {
                SQLHSTMT st = s.stmt();
                SQLRETURN rc = SQLPrepare(st, sqltext(text), SQL_NTS);
                if (SQL_SUCCEEDED(rc)) rc = SQLExecute(st);
                int n = 0;
                while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st))) ++n;
                const std::string state = rc == SQL_NO_DATA ? "" : zdx_e2e::State(SQL_HANDLE_STMT, st);
                s.free_stmt(st);
                return state.empty() ? std::to_string(n) : state;
            };
            // Learnt: one row, the statement's own text kept prepared too.
            EXPECT_EQ(count(w.select), "1");
            if (autocommitOff) EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_SUCCESS);
            w.change(s);
            if (HasFatalFailure()) return;
            if (autocommitOff) EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_SUCCESS);
            EXPECT_EQ(count(w.select), std::to_string(kManyRows));
            if (!autocommitOff) {
                EXPECT_EQ(other_->scalar("SELECT query FROM pg_stat_activity WHERE pid = " + pid), "COMMIT");
            }
            if (!w.failingSelect.empty()) {
                if (!autocommitOff) ASSERT_EQ(s.run("BEGIN"), "");
                ASSERT_EQ(s.run("INSERT INTO public." + log_ + " VALUES (1)"), "");
                EXPECT_EQ(count(w.failingSelect), "22012");
                EXPECT_EQ(s.run("INSERT INTO public." + log_ + " VALUES (2)"), "");
                if (autocommitOff) {
                    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_COMMIT), SQL_SUCCESS)
                        << zdx_e2e::Diag(SQL_HANDLE_DBC, s.dbc());
                } else {
                    EXPECT_EQ(s.run("COMMIT"), "");
                }
                EXPECT_EQ(other_->scalar("SELECT string_agg(n::text, ' ' ORDER BY n) FROM " + log_), "1 2");
            }
            if (autocommitOff) SQLEndTran(SQL_HANDLE_DBC, s.dbc(), SQL_ROLLBACK);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, RowFacts, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace
