// What SQLGetInfo says each cursor type does, held against what it does,
// through unixODBC with both builds on H2 and the PostgreSQL cluster: every
// operation a cursor's SQL_*_CURSOR_ATTRIBUTES1 claims succeeds on a cursor
// of that type, and every one it does not claim is refused; every
// concurrency its SQL_*_CURSOR_ATTRIBUTES2 claims is kept, every other one
// changed (01S02) or refused, and every change of another connection it
// claims to see it sees. (A keyset-driven cursor is one whose keyset
// holds the whole result, the default keyset size 0: with a keyset size, a
// mixed cursor, it neither numbers its rows nor says that it does.)
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cursor_fixture.h"

namespace {

using Rows = zdx_test::IdValRows<4>;

// A cursor over the table, its rowset of 2 bound (with the bookmark), the
// first rowset fetched.
struct Open {
    SQLHSTMT st = SQL_NULL_HSTMT;
    Rows rows;
    SQLBIGINT marks[4] = {};
    SQLLEN markLen[4] = {};
};

class CursorClaims : public zdx_test::CursorTest {
public:
    CursorClaims() { tablePrefix_ = "zcl_"; }
    // The cursor, named zcl_walker, with the concurrency and, where asked,
    // bookmarks; "" or why it could not be opened.
    std::string open(SQLULEN type, SQLULEN concurrency, bool bookmarks, Open* o)
    {
        make_table(table_, 6);
        o->st = cursor(type, 2);
        SQLSetStmtAttr(o->st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0);
        if (bookmarks) SQLSetStmtAttr(o->st, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0);
        SQLSetCursorName(o->st, reinterpret_cast<SQLCHAR*>(const_cast<char*>("zcl_walker")), SQL_NTS);
        const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
        if (!SQL_SUCCEEDED(SQLExecDirect(o->st, (SQLCHAR*)sql.c_str(), SQL_NTS))) return "execute: " + diag(SQL_HANDLE_STMT, o->st);
        // Operations of another cursor type or concurrency than asked for
        // are no answer.
        SQLULEN granted = 0, kept = 0;
        SQLGetStmtAttr(o->st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
        SQLGetStmtAttr(o->st, SQL_ATTR_CONCURRENCY, &kept, 0, nullptr);
        if (granted != type || kept != concurrency)
            return "opened as type " + std::to_string(granted) + ", concurrency " + std::to_string(kept);
        o->rows.bind(o->st);
        if (bookmarks) SQLBindCol(o->st, 0, SQL_C_VARBOOKMARK, o->marks, sizeof o->marks[0], o->markLen);
        if (!SQL_SUCCEEDED(SQLFetchScroll(o->st, SQL_FETCH_NEXT, 0))) return "fetch: " + diag(SQL_HANDLE_STMT, o->st);
        return "";
    }
    // A positioned statement on a statement of its own.
    SQLRETURN positioned(const std::string& sql)
    {
        SQLHSTMT other = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &other);
        const SQLRETURN rc = SQLExecDirect(other, (SQLCHAR*)sql.c_str(), SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) last_ = diag(SQL_HANDLE_STMT, other);
        SQLFreeHandle(SQL_HANDLE_STMT, other);
        return rc;
    }
    const std::string& table() const { return table_; }
    std::string last_;
};

struct CursorKind {
    const char* name;
    SQLULEN type;
    SQLUSMALLINT attributes1, attributes2;
};
const CursorKind kKinds[] = {
    {"forward-only", SQL_CURSOR_FORWARD_ONLY, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2},
    {"static", SQL_CURSOR_STATIC, SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_KEYSET_CURSOR_ATTRIBUTES2},
    {"dynamic", SQL_CURSOR_DYNAMIC, SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES2},
};

// One operation of SQL_CA1_*: run on the open cursor, the return code.
struct Operation {
    const char* name;
    SQLUINTEGER bit;
    bool bookmarks;   // the cursor is opened with bookmarks for it
    std::function<SQLRETURN(CursorClaims&, Open&, const std::string& table)> run;
};

SQLRETURN all(std::initializer_list<SQLRETURN> rcs)
{
    for (SQLRETURN rc : rcs)
        if (!SQL_SUCCEEDED(rc)) return rc;
    return SQL_SUCCESS;
}

const Operation kOperations[] = {
    {"FetchScroll NEXT", SQL_CA1_NEXT, false,
     [](CursorClaims&, Open& o, const std::string&) { return SQLFetchScroll(o.st, SQL_FETCH_NEXT, 0); }},
    {"FetchScroll FIRST, LAST and ABSOLUTE", SQL_CA1_ABSOLUTE, false,
     [](CursorClaims&, Open& o, const std::string&) {
         return all({SQLFetchScroll(o.st, SQL_FETCH_LAST, 0), SQLFetchScroll(o.st, SQL_FETCH_ABSOLUTE, 2),
                     SQLFetchScroll(o.st, SQL_FETCH_FIRST, 0)});
     }},
    {"FetchScroll PRIOR and RELATIVE", SQL_CA1_RELATIVE, false,
     [](CursorClaims&, Open& o, const std::string&) {
         return all({SQLFetchScroll(o.st, SQL_FETCH_RELATIVE, 2), SQLFetchScroll(o.st, SQL_FETCH_PRIOR, 0)});
     }},
    {"FetchScroll BOOKMARK", SQL_CA1_BOOKMARK, true,
     [](CursorClaims&, Open& o, const std::string&) {
         SQLBIGINT mark = o.marks[1];
         SQLSetStmtAttr(o.st, SQL_ATTR_FETCH_BOOKMARK_PTR, &mark, 0);
         const SQLRETURN rc = SQLFetchScroll(o.st, SQL_FETCH_BOOKMARK, 0);
         SQLSetStmtAttr(o.st, SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr, 0);
         return rc;
     }},
    {"SetPos with SQL_LOCK_NO_CHANGE", SQL_CA1_LOCK_NO_CHANGE, false,
     [](CursorClaims&, Open& o, const std::string&) { return SQLSetPos(o.st, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }},
    {"SetPos with SQL_LOCK_EXCLUSIVE", SQL_CA1_LOCK_EXCLUSIVE, false,
     [](CursorClaims&, Open& o, const std::string&) { return SQLSetPos(o.st, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE); }},
    {"SetPos with SQL_LOCK_UNLOCK", SQL_CA1_LOCK_UNLOCK, false,
     [](CursorClaims&, Open& o, const std::string&) { return SQLSetPos(o.st, 1, SQL_POSITION, SQL_LOCK_UNLOCK); }},
    {"SetPos SQL_POSITION", SQL_CA1_POS_POSITION, false,
     [](CursorClaims&, Open& o, const std::string&) { return SQLSetPos(o.st, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE); }},
    {"SetPos SQL_UPDATE", SQL_CA1_POS_UPDATE, false,
     [](CursorClaims&, Open& o, const std::string&) {
         o.rows.set(0, "changed");
         return SQLSetPos(o.st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
     }},
    {"SetPos SQL_DELETE", SQL_CA1_POS_DELETE, false,
     [](CursorClaims&, Open& o, const std::string&) { return SQLSetPos(o.st, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE); }},
    {"SetPos SQL_REFRESH", SQL_CA1_POS_REFRESH, false,
     [](CursorClaims&, Open& o, const std::string&) { return SQLSetPos(o.st, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE); }},
    {"UPDATE ... WHERE CURRENT OF", SQL_CA1_POSITIONED_UPDATE, false,
     [](CursorClaims& t, Open&, const std::string& table) {
         return t.positioned("UPDATE " + table + " SET val = 'named' WHERE CURRENT OF zcl_walker");
     }},
    {"DELETE ... WHERE CURRENT OF", SQL_CA1_POSITIONED_DELETE, false,
     [](CursorClaims& t, Open&, const std::string& table) {
         return t.positioned("DELETE FROM " + table + " WHERE CURRENT OF zcl_walker");
     }},
    {"BulkOperations SQL_ADD", SQL_CA1_BULK_ADD, false,
     [](CursorClaims&, Open& o, const std::string&) {
         SQLSetStmtAttr(o.st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
         o.rows.id[0] = 100;
         o.rows.idLen[0] = 4;
         o.rows.set(0, "added");
         return SQLBulkOperations(o.st, SQL_ADD);
     }},
    {"BulkOperations SQL_UPDATE_BY_BOOKMARK", SQL_CA1_BULK_UPDATE_BY_BOOKMARK, true,
     [](CursorClaims&, Open& o, const std::string&) {
         o.rows.set(0, "bookmarked");
         o.rows.set(1, "bookmarked");
         return SQLBulkOperations(o.st, SQL_UPDATE_BY_BOOKMARK);
     }},
    {"BulkOperations SQL_DELETE_BY_BOOKMARK", SQL_CA1_BULK_DELETE_BY_BOOKMARK, true,
     [](CursorClaims&, Open& o, const std::string&) { return SQLBulkOperations(o.st, SQL_DELETE_BY_BOOKMARK); }},
    {"BulkOperations SQL_FETCH_BY_BOOKMARK", SQL_CA1_BULK_FETCH_BY_BOOKMARK, true,
     [](CursorClaims&, Open& o, const std::string&) { return SQLBulkOperations(o.st, SQL_FETCH_BY_BOOKMARK); }},
};

// Every operation on every cursor type: claimed and done, or neither. A
// change is tried with values and with lock concurrency (positioned
// statements want the latter on some cursors): either serves.
TEST_P(CursorClaims, EveryCursorDoesWhatItsAttributesClaim)
{
    for (const CursorKind& k : kKinds) {
        SQLUINTEGER claims = 0;
        ASSERT_EQ(SQLGetInfo(dbc_, k.attributes1, &claims, sizeof claims, nullptr), SQL_SUCCESS);
        for (const Operation& op : kOperations) {
            SCOPED_TRACE(std::string(k.name) + ": " + op.name);
            std::string why;
            bool done = false;
            for (SQLULEN concurrency : {SQL_CONCUR_VALUES, SQL_CONCUR_LOCK}) {
                Open o;
                const std::string opened = open(k.type, concurrency, op.bookmarks, &o);
                last_.clear();
                if (!opened.empty()) {
                    why += opened + "\n";
                } else {
                    const SQLRETURN rc = op.run(*this, o, table_);
                    done = done || SQL_SUCCEEDED(rc);
                    why += std::to_string(rc) + " " + diag(SQL_HANDLE_STMT, o.st) + last_ + "\n";
                }
                SQLFreeHandle(SQL_HANDLE_STMT, o.st);
                if (done) break;
            }
            const bool claimed = (claims & op.bit) != 0;
            EXPECT_EQ(done, claimed) << (claimed ? "claimed, not done: " : "done, not claimed: ") << why;
        }
    }
}

// Every concurrency a cursor type's attributes claim is kept for a result
// of one table with a key, inside a transaction (where locks last beyond a
// statement); every other one is changed (01S02) or refused.
TEST_P(CursorClaims, EveryCursorKeepsTheConcurrenciesItClaims)
{
    const struct {
        const char* name;
        SQLULEN concurrency;
        SQLUINTEGER bit;
    } concurrencies[] = {
        {"read-only", SQL_CONCUR_READ_ONLY, SQL_CA2_READ_ONLY_CONCURRENCY},
        {"lock", SQL_CONCUR_LOCK, SQL_CA2_LOCK_CONCURRENCY},
        {"row versions", SQL_CONCUR_ROWVER, SQL_CA2_OPT_ROWVER_CONCURRENCY},
        {"values", SQL_CONCUR_VALUES, SQL_CA2_OPT_VALUES_CONCURRENCY},
    };
    make_table(table_, 3);
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    for (const CursorKind& k : kKinds) {
        SQLUINTEGER claims = 0;
        ASSERT_EQ(SQLGetInfo(dbc_, k.attributes2, &claims, sizeof claims, nullptr), SQL_SUCCESS);
        for (const auto& c : concurrencies) {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            SQLHSTMT st = cursor(k.type, 2);
            const SQLRETURN set = SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(c.concurrency), 0);
            const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
            const SQLRETURN rc = SQL_SUCCEEDED(set) ? SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS) : set;
            SQLULEN granted = 0, kept = 0;
            SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
            SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &kept, 0, nullptr);
            const bool done = set == SQL_SUCCESS && rc == SQL_SUCCESS && granted == k.type && kept == c.concurrency;
            EXPECT_EQ(done, (claims & c.bit) != 0)
                << set << "/" << rc << " " << diag(SQL_HANDLE_STMT, st) << " type " << granted << " concurrency " << kept;
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
    SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Every scrollable cursor sees the changes of another connection that its
// attributes claim when it fetches its rows again, and no other: an
// update (the new values), a deletion (the row no longer given as it was)
// and an addition (the new row among the rows).
TEST_P(CursorClaims, EveryCursorSeesTheChangesItClaims)
{
    for (const CursorKind& k : kKinds) {
        if (k.type == SQL_CURSOR_FORWARD_ONLY) continue;
        SCOPED_TRACE(k.name);
        SQLUINTEGER claims = 0;
        ASSERT_EQ(SQLGetInfo(dbc_, k.attributes2, &claims, sizeof claims, nullptr), SQL_SUCCESS);
        make_table(table_, 4);
        SQLHSTMT st = cursor(k.type, 2);
        const std::string sql = "SELECT id, val FROM " + table_ + " ORDER BY id";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) << diag(SQL_HANDLE_STMT, st);
        Rows r;
        r.bind(st);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(st, SQL_FETCH_NEXT, 0))) << diag(SQL_HANDLE_STMT, st);
        SQLHDBC other = connect();
        ASSERT_NE(other, nullptr);
        exec(other, "UPDATE " + table_ + " SET val = 'seen' WHERE id = 1");
        exec(other, "DELETE FROM " + table_ + " WHERE id = 2");
        exec(other, "INSERT INTO " + table_ + " VALUES (10, 'added')");
        disconnect(other);
        // Every row the cursor gives now, from the first.
        bool updated = false, deletedGiven = false, added = false;
        for (SQLRETURN rc = SQLFetchScroll(st, SQL_FETCH_FIRST, 0); SQL_SUCCEEDED(rc);
             rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) {
            for (SQLULEN i = 0; i < r.fetched; ++i) {
                if (r.status[i] == SQL_ROW_DELETED || r.status[i] == SQL_ROW_NOROW) continue;
                const std::string val(reinterpret_cast<const char*>(r.val[i]));
                updated = updated || (r.id[i] == 1 && val == "seen");
                deletedGiven = deletedGiven || r.id[i] == 2;
                added = added || r.id[i] == 10;
            }
        }
        EXPECT_EQ(updated, (claims & SQL_CA2_SENSITIVITY_UPDATES) != 0) << "updates";
        EXPECT_EQ(!deletedGiven, (claims & SQL_CA2_SENSITIVITY_DELETIONS) != 0) << "deletions";
        EXPECT_EQ(added, (claims & SQL_CA2_SENSITIVITY_ADDITIONS) != 0) << "additions";
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

INSTANTIATE_TEST_SUITE_P(Builds, CursorClaims, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace
