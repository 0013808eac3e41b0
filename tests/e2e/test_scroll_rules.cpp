// Where a scrolling fetch leaves the cursor, through unixODBC with both
// builds on H2 and the PostgreSQL cluster: every row of ODBC's cursor
// positioning tables (NEXT, PRIOR, RELATIVE, ABSOLUTE, FIRST, LAST and
// BOOKMARK), for rowsets of 1 and 7 rows over results longer and shorter
// than the rowset, on static, keyset-driven, dynamic and mixed cursors, by
// SQLFetchScroll and by an ODBC 2 application's SQLExtendedFetch. Dynamic
// and mixed cursors number no rows: they refuse absolute and bookmark
// fetches and follow every other row of the tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace {

// Where the cursor stands: before the first row, after the last, or on a
// rowset that starts at a row.
enum class At { Before, After, Row };

// Rows are numbered from 1, so neither value can be mistaken for a row. For both, run() expects
// SQL_NO_DATA, and it tells them apart by what a following SQL_FETCH_NEXT returns.
constexpr int kBefore = 0, kAfter = -1;

// One transition of the cursor: place() brings it to at/start, then run() fetches by orientation
// and offset and checks first and warned. For example, {R, 3, PRIOR, 0, 1, true} with rowsets of
// 7: the prior rowset would start at 3 - 7 = -4, so the fetch returns the rowset at row 1 and
// warns.
struct Case {
    const char* rule;       // the table's row
    At at;
    // Read only when at is Row, and then it must be a row of the result; the entries for Before
    // and After hold 0.
    int start;              // the rowset's first row when at a row; the bookmarked row for BOOKMARK
    SQLSMALLINT orientation;
    // Counts for RELATIVE, ABSOLUTE and BOOKMARK, where it is added to the bookmark; the entries
    // for the other orientations hold 0.
    SQLLEN offset;
    int first;              // the new rowset's first row, or kBefore / kAfter
    bool warned;            // 01S06: the first rowset for one that began before it
};

// rows also selects the table, by its name's suffix, so a new value needs its own make_table() in
// the test. rowset must fit the arrays of zdx_test::Rowset, which the driver fills.
struct Scenario {
    int rowset;
    int rows;
    std::vector<Case> cases;
};

const At B = At::Before, A = At::After, R = At::Row;
constexpr SQLSMALLINT NEXT = SQL_FETCH_NEXT, PRIOR = SQL_FETCH_PRIOR, REL = SQL_FETCH_RELATIVE,
                      ABS = SQL_FETCH_ABSOLUTE, FIRST = SQL_FETCH_FIRST, LAST = SQL_FETCH_LAST,
                      MARK = SQL_FETCH_BOOKMARK;

// The sizes are chosen to reach different rows of the tables. With 7 over 20, PRIOR from after the
// end starts at 20 - 7 + 1 = 14, and RELATIVE -3 at 20 - 3 + 1 = 18. With 7 over 2, RELATIVE -3
// from the end passes row 1 by less than a rowset and is moved to row 1 with a warning, while -8
// ends before the start. With a rowset of 1 no start satisfies 1 < start <= size, so no case there
// warns.
const Scenario kScenarios[] = {
    {7, 20, {
        {"NEXT: before start", B, 0, NEXT, 0, 1, false},
        {"NEXT: start + size <= last", R, 1, NEXT, 0, 8, false},
        {"NEXT: start + size > last", R, 14, NEXT, 0, kAfter, false},
        {"NEXT: after end", A, 0, NEXT, 0, kAfter, false},
        {"PRIOR: before start", B, 0, PRIOR, 0, kBefore, false},
        {"PRIOR: start = 1", R, 1, PRIOR, 0, kBefore, false},
        {"PRIOR: 1 < start <= size", R, 3, PRIOR, 0, 1, true},
        {"PRIOR: start > size", R, 10, PRIOR, 0, 3, false},
        {"PRIOR: after end, last >= size", A, 0, PRIOR, 0, 14, false},
        {"RELATIVE: before start, offset > 0", B, 0, REL, 3, 3, false},
        {"RELATIVE: after end, offset < 0", A, 0, REL, -3, 18, false},
        {"RELATIVE: before start, offset 0", B, 0, REL, 0, kBefore, false},
        {"RELATIVE: before start, offset < 0", B, 0, REL, -2, kBefore, false},
        {"RELATIVE: start = 1, offset < 0", R, 1, REL, -3, kBefore, false},
        {"RELATIVE: start = 1, offset -1", R, 1, REL, -1, kBefore, false},
        {"RELATIVE: start > 1, before the first row, |offset| > size", R, 3, REL, -8, kBefore, false},
        {"RELATIVE: start > 1, before the first row, |offset| < size", R, 3, REL, -5, 1, true},
        {"RELATIVE: start > 1, before the first row, |offset| = size", R, 3, REL, -7, 1, true},
        {"RELATIVE: inside, forward", R, 3, REL, 4, 7, false},
        {"RELATIVE: inside, back to row 1", R, 10, REL, -9, 1, false},
        {"RELATIVE: inside, offset 0", R, 10, REL, 0, 10, false},
        {"RELATIVE: start + offset > last", R, 3, REL, 18, kAfter, false},
        {"RELATIVE: after end, offset 0", A, 0, REL, 0, kAfter, false},
        {"RELATIVE: after end, offset > 0", A, 0, REL, 2, kAfter, false},
        {"ABSOLUTE: offset < 0, |offset| <= last", R, 5, ABS, -3, 18, false},
        {"ABSOLUTE: offset = -last", R, 5, ABS, -20, 1, false},
        {"ABSOLUTE: offset < 0, |offset| > last, > size", R, 5, ABS, -21, kBefore, false},
        {"ABSOLUTE: offset 0", R, 5, ABS, 0, kBefore, false},
        {"ABSOLUTE: 1 <= offset <= last", B, 0, ABS, 20, 20, false},
        {"ABSOLUTE: offset 1", A, 0, ABS, 1, 1, false},
        {"ABSOLUTE: offset > last", R, 5, ABS, 21, kAfter, false},
        {"FIRST: after end", A, 0, FIRST, 0, 1, false},
        {"FIRST: inside", R, 10, FIRST, 0, 1, false},
        {"LAST: size <= last", R, 1, LAST, 0, 14, false},
        {"BOOKMARK: bookmark + offset < 1", R, 3, MARK, -3, kBefore, false},
        {"BOOKMARK: 1 <= bookmark + offset <= last", R, 3, MARK, 4, 7, false},
        {"BOOKMARK: the bookmarked row", R, 10, MARK, 0, 10, false},
        {"BOOKMARK: bookmark + offset > last", R, 3, MARK, 18, kAfter, false},
    }},
    {7, 2, {
        {"NEXT: before start", B, 0, NEXT, 0, 1, false},
        {"NEXT: start + size > last", R, 1, NEXT, 0, kAfter, false},
        {"NEXT: after end", A, 0, NEXT, 0, kAfter, false},
        {"PRIOR: before start", B, 0, PRIOR, 0, kBefore, false},
        {"PRIOR: start = 1", R, 1, PRIOR, 0, kBefore, false},
        {"PRIOR: 1 < start <= size", R, 2, PRIOR, 0, 1, true},
        {"PRIOR: after end, last < size", A, 0, PRIOR, 0, 1, true},
        {"RELATIVE: before start, offset > 0", B, 0, REL, 2, 2, false},
        {"RELATIVE: before start, offset > last", B, 0, REL, 3, kAfter, false},
        {"RELATIVE: after end, offset < 0", A, 0, REL, -1, 2, false},
        {"RELATIVE: after end, |offset| > last, <= size", A, 0, REL, -3, 1, true},
        {"RELATIVE: after end, |offset| > size", A, 0, REL, -8, kBefore, false},
        {"RELATIVE: before start, offset 0", B, 0, REL, 0, kBefore, false},
        {"RELATIVE: start = 1, offset < 0", R, 1, REL, -1, kBefore, false},
        {"RELATIVE: start > 1, before the first row, |offset| > size", R, 2, REL, -8, kBefore, false},
        {"RELATIVE: start > 1, before the first row, |offset| = size", R, 2, REL, -7, 1, true},
        {"RELATIVE: start > 1, back to row 1", R, 2, REL, -1, 1, false},
        {"RELATIVE: inside, forward", R, 1, REL, 1, 2, false},
        {"RELATIVE: start + offset > last", R, 1, REL, 2, kAfter, false},
        {"RELATIVE: after end, offset 0", A, 0, REL, 0, kAfter, false},
        {"ABSOLUTE: offset = -last", R, 2, ABS, -2, 1, false},
        {"ABSOLUTE: offset -1", R, 1, ABS, -1, 2, false},
        {"ABSOLUTE: offset < 0, |offset| > last, < size", R, 1, ABS, -3, 1, true},
        {"ABSOLUTE: offset < 0, |offset| > last, = size", R, 1, ABS, -7, 1, true},
        {"ABSOLUTE: offset < 0, |offset| > last, > size", R, 1, ABS, -8, kBefore, false},
        {"ABSOLUTE: offset 0", R, 1, ABS, 0, kBefore, false},
        {"ABSOLUTE: 1 <= offset <= last", A, 0, ABS, 2, 2, false},
        {"ABSOLUTE: offset > last", R, 1, ABS, 3, kAfter, false},
        {"FIRST: after end", A, 0, FIRST, 0, 1, false},
        {"LAST: size > last", R, 2, LAST, 0, 1, false},
        {"BOOKMARK: bookmark + offset < 1", R, 2, MARK, -2, kBefore, false},
        {"BOOKMARK: 1 <= bookmark + offset <= last", R, 2, MARK, -1, 1, false},
        {"BOOKMARK: the bookmarked row", R, 2, MARK, 0, 2, false},
        {"BOOKMARK: bookmark + offset > last", R, 1, MARK, 2, kAfter, false},
    }},
    {1, 20, {
        {"NEXT: before start", B, 0, NEXT, 0, 1, false},
        {"NEXT: start + size <= last", R, 5, NEXT, 0, 6, false},
        {"NEXT: start + size > last", R, 20, NEXT, 0, kAfter, false},
        {"NEXT: after end", A, 0, NEXT, 0, kAfter, false},
        {"PRIOR: before start", B, 0, PRIOR, 0, kBefore, false},
        {"PRIOR: start = 1", R, 1, PRIOR, 0, kBefore, false},
        {"PRIOR: start > size", R, 5, PRIOR, 0, 4, false},
        {"PRIOR: after end, last >= size", A, 0, PRIOR, 0, 20, false},
        {"RELATIVE: before start, offset > 0", B, 0, REL, 5, 5, false},
        {"RELATIVE: after end, offset < 0", A, 0, REL, -1, 20, false},
        {"RELATIVE: before start, offset 0", B, 0, REL, 0, kBefore, false},
        {"RELATIVE: start = 1, offset < 0", R, 1, REL, -1, kBefore, false},
        {"RELATIVE: start > 1, before the first row, |offset| > size", R, 2, REL, -2, kBefore, false},
        {"RELATIVE: inside, back to row 1", R, 5, REL, -4, 1, false},
        {"RELATIVE: inside, forward to the last row", R, 5, REL, 15, 20, false},
        {"RELATIVE: start + offset > last", R, 5, REL, 16, kAfter, false},
        {"RELATIVE: after end, offset > 0", A, 0, REL, 1, kAfter, false},
        {"ABSOLUTE: offset < 0, |offset| <= last", R, 5, ABS, -1, 20, false},
        {"ABSOLUTE: offset = -last", R, 5, ABS, -20, 1, false},
        {"ABSOLUTE: offset < 0, |offset| > last, > size", R, 5, ABS, -21, kBefore, false},
        {"ABSOLUTE: offset 0", R, 5, ABS, 0, kBefore, false},
        {"ABSOLUTE: 1 <= offset <= last", B, 0, ABS, 7, 7, false},
        {"ABSOLUTE: offset > last", R, 5, ABS, 21, kAfter, false},
        {"FIRST: inside", R, 5, FIRST, 0, 1, false},
        {"LAST: size <= last", B, 0, LAST, 0, 20, false},
        {"BOOKMARK: bookmark + offset < 1", R, 5, MARK, -5, kBefore, false},
        {"BOOKMARK: 1 <= bookmark + offset <= last", R, 5, MARK, -4, 1, false},
        {"BOOKMARK: the bookmarked row", R, 5, MARK, 0, 5, false},
        {"BOOKMARK: bookmark + offset > last", R, 5, MARK, 16, kAfter, false},
    }},
};

struct Kind {
    const char* name;
    SQLULEN type;
    // 0 leaves the attribute unset. The mixed cursor's 10 lies above the largest rowset, 7, and
    // below the 20 rows of the longer result, so its keyset covers a rowset but not that whole
    // result.
    SQLULEN keysetSize;
    // When false, run() skips those cases and doesn't ask for bookmarks either.
    bool numbered;   // absolute and bookmark fetches
};

const Kind kKinds[] = {
    {"static", SQL_CURSOR_STATIC, 0, true},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0, true},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0, false},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 10, false},
};

// For each kind, scenario and fetch function, run() opens one cursor and takes it through all the
// cases that apply; place() sets the starting position of each, so no case depends on where the
// one before it ended.
class ScrollRules : public zdx_test::CursorTest {
protected:
    // Set in the constructor, which GoogleTest runs before SetUp() and the test body.
    ScrollRules() { tablePrefix_ = "zp_"; }

    // One cursor over the table, fetched by SQLFetchScroll (ODBC 3) or
    // SQLExtendedFetch (ODBC 2).
    struct Cursor {
        SQLHSTMT st = nullptr;
        bool extended = false;
        // run() binds these arrays to the statement and the driver writes to their addresses, so a
        // Cursor must not be copied or moved once it is bound.
        zdx_test::Rowset r;
        SQLRETURN fetch(SQLSMALLINT orientation, SQLLEN offset)
        {
            // Clears what the previous fetch left, so that old results can't satisfy a check. 99
            // is no ODBC row status: a row the driver leaves unwritten shows up in rowset() as
            // "status 99".
            r.fetched = 0;
            for (SQLUSMALLINT& s : r.status) s = 99;
            if (!extended) return SQLFetchScroll(st, orientation, offset);
            // This function takes the row count and status array as arguments, which is why run()
            // binds only the data column for it.
            return SQLExtendedFetch(st, static_cast<SQLUSMALLINT>(orientation), offset, &r.fetched, r.status);
        }
        // The bookmark of the current rowset's first row, as the fetch by
        // bookmark takes it.
        bool bookmark(SQLBIGINT* wide, SQLUINTEGER* narrow)
        {
            SQLLEN ind = 0;
            // An ODBC 2 bookmark is a 32-bit value, an ODBC 3 one is variable-length and read here
            // into 8 bytes. Only the output that matches the mode is written. The cursor must
            // stand on a row and bookmarks must have been turned on before the statement was
            // executed. Anything but SQL_SUCCESS, a truncation warning included, gives false.
            if (extended) return SQLGetData(st, 0, SQL_C_BOOKMARK, narrow, sizeof *narrow, &ind) == SQL_SUCCESS;
            return SQLGetData(st, 0, SQL_C_VARBOOKMARK, wide, sizeof *wide, &ind) == SQL_SUCCESS;
        }
    };

    // The rows of the last fetch, "first..last", checked against the status
    // array (rows beyond the result are SQL_ROW_NOROW).
    static std::string rowset(const Cursor& c, int size)
    {
        std::string got;
        for (int i = 0; i < size; ++i) {
            if (c.r.status[i] == SQL_ROW_NOROW) continue;
            // Any other status replaces the whole text, so the comparison fails and the message
            // shows the status that caused it.
            if (c.r.status[i] != SQL_ROW_SUCCESS) return "status " + std::to_string(c.r.status[i]);
            got += (got.empty() ? "" : ",") + std::to_string(c.r.id[i]);
        }
        // The ids come from the status array and the count from the driver, so a disagreement
        // between the two fails the comparison as well.
        return got + " (" + std::to_string(c.r.fetched) + " fetched)";
    }
    static std::string expected(int first, int size, int rows)
    {
        std::string want;
        int n = 0;
        // Stops at the end of the rowset or of the result, whichever comes first: expected(18, 7,
        // 20) gives "18,19,20 (3 fetched)".
        for (int id = first; id < first + size && id <= rows; ++id, ++n) want += (want.empty() ? "" : ",") + std::to_string(id);
        return want + " (" + std::to_string(n) + " fetched)";
    }

    // Puts the cursor where the case starts.
    void place(Cursor& c, const Scenario& sc, const Case& k)
    {
        // Each branch begins with FIRST or LAST because these don't depend on where the previous
        // case left the cursor. The ASSERTs return only from place(), so the caller has to check
        // for a fatal failure itself.
        switch (k.at) {
        case At::Before:
            // The first rowset starts at row 1, and PRIOR from there leaves the result; the
            // SQL_NO_DATA confirms that the cursor now stands before the start.
            ASSERT_EQ(c.fetch(SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
            ASSERT_EQ(c.fetch(SQL_FETCH_PRIOR, 0), SQL_NO_DATA) << diag(SQL_HANDLE_STMT, c.st);
            break;
        case At::After:
            ASSERT_EQ(c.fetch(SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
            ASSERT_EQ(c.fetch(SQL_FETCH_NEXT, 0), SQL_NO_DATA) << diag(SQL_HANDLE_STMT, c.st);
            break;
        case At::Row:
            // Goes on by RELATIVE, since dynamic and mixed cursors refuse ABSOLUTE: start 14 is
            // reached from row 1 with an offset of 13.
            ASSERT_EQ(c.fetch(SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
            if (k.start > 1) {
                ASSERT_EQ(c.fetch(SQL_FETCH_RELATIVE, k.start - 1), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
            }
            // Works because the query orders by id and the ids count up from 1, so an id is also
            // its row's number.
            ASSERT_EQ(c.r.id[0], k.start);
            break;
        }
        (void)sc;
    }

    void run(const Kind& kind, const Scenario& sc, bool extended)
    {
        SQLHDBC dbc = dbc_;
        SQLHENV env2 = nullptr;
        // The ODBC version belongs to the environment and must be set before a connection is
        // allocated from it, so the ODBC 2 run needs an environment and a connection of its own.
        if (extended) {
            SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2);
            SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0);
            SQLAllocHandle(SQL_HANDLE_DBC, env2, &dbc);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connStr_.c_str(), SQL_NTS, nullptr, 0,
                                                       nullptr, SQL_DRIVER_NOPROMPT)))
                << diag(SQL_HANDLE_DBC, dbc);
        }
        Cursor c;
        c.extended = extended;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &c.st);
        // Cursor type, keyset size and bookmarks have to be set before the statement is executed;
        // they can't be changed while the cursor is open.
        if (extended) {
            SQLSetStmtOption(c.st, SQL_CURSOR_TYPE, kind.type);
            // SQLExtendedFetch takes its rowset size from SQL_ROWSET_SIZE, SQLFetchScroll from
            // SQL_ATTR_ROW_ARRAY_SIZE, so each mode sets its own.
            SQLSetStmtOption(c.st, SQL_ROWSET_SIZE, sc.rowset);
            if (kind.keysetSize) SQLSetStmtOption(c.st, SQL_KEYSET_SIZE, kind.keysetSize);
            if (kind.numbered) SQLSetStmtOption(c.st, SQL_USE_BOOKMARKS, SQL_UB_ON);
        } else {
            SQLSetStmtAttr(c.st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)kind.type, 0);
            SQLSetStmtAttr(c.st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)(SQLULEN)sc.rowset, 0);
            if (kind.keysetSize) SQLSetStmtAttr(c.st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keysetSize, 0);
            if (kind.numbered) SQLSetStmtAttr(c.st, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0);
        }
        const std::string sql = "SELECT id FROM " + table_ + "_" + std::to_string(sc.rows) + " ORDER BY id";
        // Plain SQL_SUCCESS is required: a driver that substitutes another cursor type or option
        // reports that with SQL_SUCCESS_WITH_INFO.
        ASSERT_EQ(SQLExecDirect(c.st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
        SQLULEN granted = 0;
        SQLGetStmtAttr(c.st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
        // The positions expected below depend on the kind of cursor, so the cases are worth
        // running only on the type that was asked for.
        ASSERT_EQ(granted, kind.type);
        if (extended) SQLBindCol(c.st, 1, SQL_C_SLONG, c.r.id, sizeof c.r.id[0], c.r.idLen);
        else c.r.bind(c.st);
        for (const Case& k : sc.cases) {
            const bool numberedOnly = k.orientation == SQL_FETCH_ABSOLUTE || k.orientation == SQL_FETCH_BOOKMARK;
            if (numberedOnly && !kind.numbered) continue;
            // SQLExtendedFetch takes the bookmark itself, without an offset.
            if (extended && k.orientation == SQL_FETCH_BOOKMARK && k.offset != 0) continue;
            SCOPED_TRACE(k.rule);
            place(c, sc, k);
            // Leaves the loop instead of returning, so that the handles below are still freed.
            // HasFatalFailure() looks at the whole test, so a fatal failure in an earlier run also
            // ends this one after its first placing.
            if (HasFatalFailure()) break;
            SQLBIGINT mark = 0;
            SQLUINTEGER mark32 = 0;
            SQLLEN offset = k.offset;
            // The bookmark can be read only now that place() has put the cursor on the row. For
            // start 3 and offset 4 it marks row 3, and the fetch should arrive at 3 + 4 = 7.
            if (k.orientation == SQL_FETCH_BOOKMARK) {
                ASSERT_TRUE(c.bookmark(&mark, &mark32)) << diag(SQL_HANDLE_STMT, c.st);
                // The statement keeps the address, not the value, so mark must outlive the fetch
                // below.
                SQLSetStmtAttr(c.st, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0);
                // In ODBC 2 the bookmark itself travels in the offset argument; the cases that get
                // here have an offset of 0.
                if (extended) offset = static_cast<SQLLEN>(mark32);
            }
            const SQLRETURN rc = c.fetch(k.orientation, offset);
            // SQL_NO_DATA alone doesn't say on which side of the result the cursor stopped, so one
            // more NEXT is made to find out.
            if (k.first == kBefore || k.first == kAfter) {
                EXPECT_EQ(rc, SQL_NO_DATA) << diag(SQL_HANDLE_STMT, c.st);
                EXPECT_EQ(c.r.fetched, 0u);
                // From before the start the next rowset is the first one;
                // from after the end there is none.
                const SQLRETURN next = c.fetch(SQL_FETCH_NEXT, 0);
                if (k.first == kBefore) {
                    EXPECT_EQ(next, SQL_SUCCESS) << "not before the start: " << diag(SQL_HANDLE_STMT, c.st);
                    EXPECT_EQ(rowset(c, sc.rowset), expected(1, sc.rowset, sc.rows));
                } else {
                    EXPECT_EQ(next, SQL_NO_DATA) << "not after the end: " << rowset(c, sc.rowset);
                }
                continue;
            }
            // 01S06 is a warning: the rows are still delivered, so the rowset is compared below in
            // both cases.
            EXPECT_EQ(rc, k.warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << diag(SQL_HANDLE_STMT, c.st);
            EXPECT_EQ(state(c.st), k.warned ? "01S06" : "") << diag(SQL_HANDLE_STMT, c.st);
            EXPECT_EQ(rowset(c, sc.rowset), expected(k.first, sc.rowset, sc.rows));
        }
        // ODBC's order: the statement first, then the disconnect, the connection and its
        // environment. Without extended, dbc is the fixture's dbc_ and is left open.
        SQLFreeHandle(SQL_HANDLE_STMT, c.st);
        if (extended) {
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env2);
        }
    }
};

TEST_P(ScrollRules, EveryRowOfThePositioningTables)
{
    // The cases only read, so both tables are made once and serve all 2 x 4 x 3 = 24 runs.
    make_table(table_ + "_20", 20);
    make_table(table_ + "_2", 2);
    for (const bool extended : {false, true}) {
        for (const Kind& kind : kKinds) {
            for (const Scenario& sc : kScenarios) {
                // Names the combination in every failure message, since all the runs share one
                // test.
                SCOPED_TRACE(std::string(extended ? "SQLExtendedFetch, " : "SQLFetchScroll, ") + kind.name + ", rowset " +
                             std::to_string(sc.rowset) + " over " + std::to_string(sc.rows) + " rows");
                run(kind, sc, extended);
            }
        }
    }
}

// A rowset size changed between fetches: NEXT moves by the size of the
// rowset fetched before, PRIOR and RELATIVE measure by the new one.
TEST_P(ScrollRules, ARowsetSizeChangedBetweenFetches)
{
    make_table(table_ + "_20", 20);
    // Each step starts where the one before it ended. NEXT goes from 1 by the old size 7 to 8,
    // RELATIVE -3 to 5, PRIOR back by the new size 3 to 2, and RELATIVE 3 to 5 again. RELATIVE -6
    // from 5 would reach -1; as 6 is more than the new size 3, the cursor ends before the start,
    // where the old size 7 would have given row 1 with a warning.
    struct Step {
        SQLULEN size;   // set before the fetch
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        const char* rows;
    } steps[] = {
        {7, SQL_FETCH_FIRST, 0, SQL_SUCCESS, "1,2,3,4,5,6,7"},
        {3, SQL_FETCH_NEXT, 0, SQL_SUCCESS, "8,9,10"},
        {7, SQL_FETCH_RELATIVE, -3, SQL_SUCCESS, "5,6,7,8,9,10,11"},
        {3, SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "2,3,4"},
        {7, SQL_FETCH_RELATIVE, 3, SQL_SUCCESS, "5,6,7,8,9,10,11"},
        {3, SQL_FETCH_RELATIVE, -6, SQL_NO_DATA, ""},
        {3, SQL_FETCH_NEXT, 0, SQL_SUCCESS, "1,2,3"},
    };
    // No step is an absolute or bookmark fetch, so the unnumbered cursors take part too.
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        SQLHSTMT st = cursor(kind.type, 7);
        if (kind.keysetSize) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keysetSize, 0);
        const std::string sql = "SELECT id FROM " + table_ + "_20 ORDER BY id";
        ASSERT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        zdx_test::Rowset r;
        r.bind(st);
        for (const Step& step : steps) {
            SCOPED_TRACE(std::to_string(step.orientation) + "/" + std::to_string(step.offset));
            // Set while the cursor is open: the new size applies from the next fetch. The arrays
            // bound once above must therefore hold the largest size, 7.
            SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)step.size, 0);
            // The step that ends in SQL_NO_DATA expects no ids, which must not depend on the count
            // of the fetch before it.
            r.fetched = 0;
            EXPECT_EQ(SQLFetchScroll(st, step.orientation, step.offset), step.rc) << diag(SQL_HANDLE_STMT, st);
            EXPECT_EQ(r.ids(static_cast<int>(r.fetched)), step.rows);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// Runs both tests once for each target that cursor_targets() returns, with target_name supplying
// the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Builds, ScrollRules, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace
