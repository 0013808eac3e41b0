// The results and counts of a batch through unixODBC with both builds on H2
// and the PostgreSQL cluster: every cursor type, read-only and with other
// concurrency, gives the sequence of results and counts a forward-only
// cursor gives, whether each result is read to its end, in part or not at
// all, by SQLFetch or by rowsets; SQLRowCount answers the count of the
// current result at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace {

struct Cursor {
    const char* name;
    SQLULEN type;
    SQLULEN concurrency;
    SQLULEN keysetSize;
};

const Cursor kForwardOnly = {"forward-only", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 0};

const Cursor kCursors[] = {
    {"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0},
    {"static lock", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, 0},
    {"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, 0},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 0},
    {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0},
    {"keyset lock", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_LOCK, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 2},
    {"mixed values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 2},
    {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 0},
    {"dynamic values", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, 0},
};

// How each result of the batch is read.
enum class Read {
    All,        // SQLFetch until SQL_NO_DATA
    One,        // one SQLFetch, the rest left
    None,       // not fetched at all
    Rowsets,    // SQLFetchScroll NEXT with rowsets of 2 until SQL_NO_DATA
    Scrolled,   // (scrollable cursors) LAST, then FIRST and NEXT to the end
};

const char* readName(Read r)
{
    switch (r) {
    case Read::All: return "read to its end";
    case Read::One: return "one row read";
    case Read::None: return "left unread";
    case Read::Rowsets: return "read by rowsets";
    case Read::Scrolled: return "scrolled";
    }
    return "";
}

class Batches : public zdx_test::CursorTest {
protected:
    Batches() { tablePrefix_ = "zb_"; }

    void SetUp() override
    {
        CursorTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        make_table(table_, 4);
        side_ = table_ + "_x";
        exec_quiet("DROP TABLE " + side_);
        exec(dbc_, "CREATE TABLE " + side_ + " (n INTEGER)");
        const std::string plain = connStr_;
        connStr_ += ";MASE=1";
        mase_ = connect();
        connStr_ = plain;
        ASSERT_NE(mase_, nullptr);
    }

    static std::string rcText(SQLRETURN rc)
    {
        switch (rc) {
        case SQL_SUCCESS: return "ok";
        case SQL_SUCCESS_WITH_INFO: return "info";
        case SQL_NO_DATA: return "no data";
        case SQL_ERROR: return "error";
        default: return std::to_string(rc);
        }
    }

    // The statement's row count as text, or where it failed.
    static std::string rowCount(SQLHSTMT st)
    {
        SQLLEN n = -7;
        const SQLRETURN rc = SQLRowCount(st, &n);
        return SQL_SUCCEEDED(rc) ? std::to_string(n) : "error " + state(st);
    }

    // The rows of the current result, read as asked, as "a,b,c".
    std::string readRows(SQLHSTMT st, Read how, std::string* problems)
    {
        std::string out;
        auto add = [&out](const char* v, SQLLEN ind) {
            if (!out.empty()) out += ",";
            out += ind == SQL_NULL_DATA ? std::string("~") : std::string(v);
        };
        if (how == Read::All || how == Read::One) {
            for (;;) {
                const SQLRETURN rc = SQLFetch(st);
                if (rc == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(rc)) {
                    *problems += " fetch " + rcText(rc) + " " + state(st);
                    break;
                }
                char v[32] = "";
                SQLLEN ind = 0;
                SQLGetData(st, 1, SQL_C_CHAR, v, sizeof v, &ind);
                add(v, ind);
                if (how == Read::One) break;
            }
            return out;
        }
        if (how == Read::None) return out;
        // Rowsets of two rows, bound.
        char v[2][32];
        SQLLEN ind[2];
        SQLULEN fetched = 0;
        SQLUSMALLINT status[2];
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
        SQLBindCol(st, 1, SQL_C_CHAR, v, sizeof v[0], ind);
        auto rowset = [&](SQLSMALLINT orientation) {
            fetched = 0;
            const SQLRETURN rc = SQLFetchScroll(st, orientation, 0);
            if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) *problems += " fetch " + rcText(rc) + " " + state(st);
            return SQL_SUCCEEDED(rc);
        };
        if (how == Read::Scrolled) {
            rowset(SQL_FETCH_LAST);
            if (rowset(SQL_FETCH_FIRST)) {
                do {
                    for (SQLULEN i = 0; i < fetched; ++i) add(v[i], ind[i]);
                } while (rowset(SQL_FETCH_NEXT));
            }
        } else {
            while (rowset(SQL_FETCH_NEXT))
                for (SQLULEN i = 0; i < fetched; ++i) add(v[i], ind[i]);
        }
        SQLFreeStmt(st, SQL_UNBIND);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        return out;
    }

    // What a batch gave: each result as "count N" or "rows a,b", then what
    // SQLMoreResults answered at the end; the rows of each result set; and
    // the counts a result set answered, before and after its rows were read.
    struct Outcome {
        std::string seq;
        std::vector<int> rows;
        std::string problems;
    };

    // Runs the batch on a new statement with the cursor asked for and reads
    // every result as asked. A count asked at a result set must be -1, or
    // the rows the whole result has (`whole`, by result, when given).
    Outcome run(const Cursor& c, const std::string& sql, Read how, const std::vector<SQLINTEGER>& params = {},
                const std::vector<int>* whole = nullptr, SQLHDBC dbc = nullptr)
    {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc ? dbc : dbc_, &st);
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0);
        SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)c.concurrency, 0);
        if (c.keysetSize) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keysetSize, 0);
        std::vector<SQLINTEGER> values = params;
        std::vector<SQLLEN> inds(params.size(), 0);
        if (!params.empty()) {
            SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)params.size(), 0);
            SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values.data(), 0, inds.data());
        }
        Outcome o;
        const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            o.seq = "execute " + rcText(rc) + " " + diag(SQL_HANDLE_STMT, st);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            return o;
        }
        for (size_t i = 0; i < 10; ++i) {
            SQLSMALLINT cols = -1;
            SQLNumResultCols(st, &cols);
            const std::string before = rowCount(st);
            if (cols == 0) {
                o.seq += "count " + before + "; ";
                o.rows.push_back(-1);
            } else {
                const std::string rows = readRows(st, how, &o.problems);
                const std::string after = rowCount(st);
                o.seq += "rows " + rows + "; ";
                o.rows.push_back(rows.empty() ? 0 : static_cast<int>(std::count(rows.begin(), rows.end(), ',')) + 1);
                const std::string all = whole && i < whole->size() ? std::to_string((*whole)[i]) : "-1";
                if (before != "-1" && before != all) o.problems += " result " + std::to_string(i) + " count " + before;
                if (after != "-1" && after != all)
                    o.problems += " result " + std::to_string(i) + " count after reading " + after;
            }
            const SQLRETURN more = SQLMoreResults(st);
            if (more == SQL_NO_DATA) {
                o.seq += "end";
                break;
            }
            if (!SQL_SUCCEEDED(more)) {
                o.seq += "more results " + rcText(more) + " " + diag(SQL_HANDLE_STMT, st);
                break;
            }
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return o;
    }

    // Every cursor, read in every way, gives what the forward-only cursor
    // gives read the same way (a scrolled result is compared with one read
    // to its end), each count of a result set -1 or its rows; so does a
    // forward-only cursor of a connection that reads every result whole to
    // keep statements apart (MASE).
    void compare(const std::string& sql, const std::string& sequence, const std::vector<Read>& ways,
                 const std::vector<SQLINTEGER>& params = {})
    {
        const Outcome whole = run(kForwardOnly, sql, Read::All, params);
        EXPECT_EQ(whole.seq, sequence) << sql;
        EXPECT_EQ(whole.problems, "") << sql;
        for (Read how : ways) {
            const Outcome want = run(kForwardOnly, sql, how == Read::Scrolled ? Read::All : how, params, &whole.rows);
            EXPECT_EQ(want.problems, "") << "forward-only, " << readName(how) << ": " << sql;
            for (const Cursor& c : kCursors) {
                const Outcome got = run(c, sql, how, params, &whole.rows);
                EXPECT_EQ(got.seq, want.seq) << c.name << ", " << readName(how) << ": " << sql;
                EXPECT_EQ(got.problems, "") << c.name << ", " << readName(how) << ": " << sql;
            }
            if (how == Read::Scrolled) continue;
            const Outcome apart = run(kForwardOnly, sql, how, params, &whole.rows, mase_);
            EXPECT_EQ(apart.seq, want.seq) << "forward-only apart, " << readName(how) << ": " << sql;
            EXPECT_EQ(apart.problems, "") << "forward-only apart, " << readName(how) << ": " << sql;
        }
    }

    void TearDown() override
    {
        if (mase_) disconnect(mase_);
        CursorTest::TearDown();
    }

    SQLHDBC mase_ = nullptr;

    std::string side_;
};

// Each batch, on each cursor, read in each way. H2 runs every statement of
// the text but gives the first result only: every cursor gives that one.
TEST_P(Batches, EveryCursorGivesEveryResultAndCount)
{
    const std::string t = table_;
    const bool pg = GetParam().pg;
    struct Batch {
        std::string sql;
        std::string pg;   // what it gives, read to the end on PostgreSQL
        std::string h2;   // and on H2
    };
    // A later result of more rows than a fetch block: in autocommit mode its
    // rest was to be fetched from the server after the first result had
    // ended the transaction it lived in.
    std::string many = "rows 1,2; rows ";
    for (int id = 1; id <= 4; ++id)
        for (int n = 0; n < 64; ++n) many += std::to_string(id) + (id == 4 && n == 63 ? "; end" : ",");
    const Batch batches[] = {
        {"SELECT id FROM " + t + " WHERE id <= 2 ORDER BY id; SELECT a.id FROM " + t + " a, " + t + " b, " + t +
             " c, " + t + " d ORDER BY a.id",
         many, "rows 1,2; end"},
        {"SELECT id FROM " + t + " WHERE id <= 2 ORDER BY id; SELECT 7", "rows 1,2; rows 7; end", "rows 1,2; end"},
        {"SELECT id FROM " + t + " WHERE id <= 3 ORDER BY id; INSERT INTO " + side_ + " VALUES (1); SELECT 3",
         "rows 1,2,3; count 1; rows 3; end", "rows 1,2,3; end"},
        {"INSERT INTO " + side_ + " VALUES (1); SELECT id FROM " + t + " WHERE id > 1 ORDER BY id",
         "count 1; rows 2,3,4; end", "count 1; end"},
        {"UPDATE " + t + " SET id = id; SELECT id FROM " + t + " WHERE id <= 2 ORDER BY id", "count 4; rows 1,2; end",
         "count 4; end"},
        {"SELECT id FROM " + t + " WHERE id <= 3 ORDER BY id; UPDATE " + t + " SET id = id; SELECT 2",
         "rows 1,2,3; count 4; rows 2; end", "rows 1,2,3; end"},
        {"SELECT id FROM " + t + " WHERE id < 0; SELECT id FROM " + t + " WHERE id >= 3 ORDER BY id; DELETE FROM " +
             side_ + " WHERE n < 0",
         "rows ; rows 3,4; count 0; end", "rows ; end"},
        // A count is the statement's whatever comes before its verb, and a
        // statement that changes no rows (BEGIN, COMMIT) counts 0.
        {"/* tag */ UPDATE " + t + " SET id = id; -- tag\nSELECT id FROM " + t + " WHERE id <= 2 ORDER BY id",
         "count 4; rows 1,2; end", "count 4; end"},
        {"WITH k AS (SELECT 2 AS a) UPDATE " + t + " SET id = id WHERE id IN (SELECT a FROM k); SELECT 5",
         "count 1; rows 5; end", "count 1; end"},
        {"BEGIN; SELECT id FROM " + t + " WHERE id <= 2 ORDER BY id; COMMIT", "count 0; rows 1,2; count 0; end",
         "count 0; end"},
    };
    for (const Batch& b : batches)
        compare(b.sql, pg ? b.pg : b.h2, {Read::All, Read::One, Read::None, Read::Rowsets, Read::Scrolled});
}

// A SELECT run with several parameter rows gives a result for each, on
// every cursor (a cursor reading by key reads each row's in its turn).
// Parameter arrays take no scrolling but forward.
TEST_P(Batches, EveryCursorGivesTheResultOfEveryParameterRow)
{
    compare("SELECT id FROM " + table_ + " WHERE id >= ? ORDER BY id", "rows 3,4; rows ; rows 1,2,3,4; end",
            {Read::All, Read::One, Read::None, Read::Rowsets}, {3, 5, 1});
}

// Columns bound beyond those of the result (an application binds once for
// the widest result of a batch): every fetch, on every cursor and by every
// road, writes the columns the result has and leaves the other buffers as
// they were; SQLGetData of such a column is still 07009.
TEST_P(Batches, ColumnsBoundBeyondTheResultAreLeftAlone)
{
    const std::string sql = "SELECT id FROM " + table_ + " WHERE id <= 3 ORDER BY id";
    std::vector<Cursor> cursors = {kForwardOnly};
    cursors.insert(cursors.end(), std::begin(kCursors), std::end(kCursors));
    for (SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)(SQLLEN)version, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connStr_.c_str(), SQL_NTS, nullptr, 0,
                                                   nullptr, SQL_DRIVER_NOPROMPT)))
            << diag(SQL_HANDLE_DBC, dbc);
        for (const Cursor& c : cursors) {
            for (SQLULEN rowset : {1, 2}) {
                const std::string where = std::string(c.name) + ", rowset " + std::to_string(rowset) + ", ODBC " +
                                          (version == SQL_OV_ODBC3 ? "3" : "2");
                SQLHSTMT st = nullptr;
                SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
                SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)c.type, 0);
                SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)c.concurrency, 0);
                if (c.keysetSize) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)c.keysetSize, 0);
                // ODBC 2's SQLFetch fills one row whatever the rowset size.
                if (version == SQL_OV_ODBC3) SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0);
                SQLINTEGER id[2] = {0, 0};
                SQLLEN idLen[2] = {0, 0};
                char extra[2][2][8];
                SQLLEN extraLen[2][2];
                for (int col = 0; col < 2; ++col) {
                    for (int r = 0; r < 2; ++r) {
                        strcpy(extra[col][r], "kept");
                        extraLen[col][r] = 77;
                    }
                }
                SQLBindCol(st, 1, SQL_C_SLONG, id, sizeof id[0], idLen);
                SQLBindCol(st, 2, SQL_C_CHAR, extra[0], sizeof extra[0][0], extraLen[0]);
                SQLBindCol(st, 3, SQL_C_CHAR, extra[1], sizeof extra[1][0], extraLen[1]);
                const SQLRETURN ran = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
                EXPECT_TRUE(SQL_SUCCEEDED(ran)) << where << ": " << diag(SQL_HANDLE_STMT, st);
                std::string ids, problems;
                for (int n = 0; n < 5; ++n) {
                    SQLULEN fetched = 1;
                    const SQLRETURN rc = version == SQL_OV_ODBC2 || rowset == 1
                                             ? SQLFetch(st)
                                             : (SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0),
                                                SQLFetchScroll(st, SQL_FETCH_NEXT, 0));
                    if (rc == SQL_NO_DATA) break;
                    if (rc != SQL_SUCCESS) {
                        problems += " fetch " + rcText(rc) + " " + diag(SQL_HANDLE_STMT, st);
                        break;
                    }
                    for (SQLULEN r = 0; r < fetched; ++r) ids += std::to_string(id[r]) + ",";
                }
                EXPECT_EQ(ids, "1,2,3,") << where;
                EXPECT_EQ(problems, "") << where;
                for (int col = 0; col < 2; ++col) {
                    for (int r = 0; r < 2; ++r) {
                        EXPECT_STREQ(extra[col][r], "kept") << where;
                        EXPECT_EQ(extraLen[col][r], 77) << where;
                    }
                }
                SQLFreeHandle(SQL_HANDLE_STMT, st);
            }
        }
        // Read by SQLGetData, a column the result does not have is refused.
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
        SQLFetch(st);
        char v[8];
        SQLLEN len = 0;
        EXPECT_EQ(SQLGetData(st, 2, SQL_C_CHAR, v, sizeof v, &len), SQL_ERROR);
        EXPECT_EQ(state(st), version == SQL_OV_ODBC3 ? "07009" : "S1002");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
}

// A batch of results of one, two and three columns read with four columns
// bound, as an application that binds once for all of them does.
TEST_P(Batches, EveryResultOfABatchFetchesWithMoreColumnsBound)
{
    if (!GetParam().pg) GTEST_SKIP() << "H2 gives the first result of a batch only";
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    char v[4][8];
    SQLLEN len[4];
    for (SQLUSMALLINT col = 1; col <= 4; ++col) SQLBindCol(st, col, SQL_C_CHAR, v[col - 1], sizeof v[0], &len[col - 1]);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)"SELECT 'a'; SELECT 'b', 'c'; SELECT 'd', 'e', 'f'", SQL_NTS)))
        << diag(SQL_HANDLE_STMT, st);
    std::string got;
    do {
        for (auto& cell : v) strcpy(cell, "-");
        const SQLRETURN rc = SQLFetch(st);
        EXPECT_EQ(rc, SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        for (auto& cell : v) got += cell;
        got += ";";
        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    } while (SQL_SUCCEEDED(SQLMoreResults(st)));
    EXPECT_EQ(got, "a---;bc--;def-;");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

INSTANTIATE_TEST_SUITE_P(Builds, Batches, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace
