// Keys and orderings of every kind of column, through unixODBC with both
// builds on H2 and the PostgreSQL cluster. A column whose values the cursor
// library holds exactly serves as a key and as a dynamic cursor's ordering:
// every cursor gives the rows the forward-only cursor gives, forward and
// backward, each once and none taken for deleted, and a change through it
// changes the row it names. A column it cannot hold exactly is no key and
// no boundary: the cursor asked for is lowered (01S02) and gives the same
// rows all the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursor_fixture.h"

namespace {

// What becomes of a cursor over a column of the type.
enum class Held {
    Exactly,   // a key and a boundary like any other
    No,        // no key and no boundary: lowered
};

struct ColumnType {
    const char* name;
    const char* h2;                    // the column type on H2 ("" : none there)
    const char* pg;                    // and on PostgreSQL
    std::vector<const char*> h2Values; // literals of distinct values, unordered
    std::vector<const char*> pgValues;
    Held h2Held, pgHeld;
};

const ColumnType kTypes[] = {
    {"TIME(3)", "TIME(3)", "TIME(3)",
     {"TIME '00:00:00.200'", "TIME '00:00:00.100'", "TIME '00:00:01'", "TIME '00:00:00.300'", "TIME '00:00:01.500'"},
     {"TIME '00:00:00.200'", "TIME '00:00:00.100'", "TIME '00:00:01'", "TIME '00:00:00.300'", "TIME '00:00:01.500'"},
     Held::Exactly, Held::Exactly},
    {"TIMESTAMP(9)", "TIMESTAMP(9)", "TIMESTAMP(6)",
     {"TIMESTAMP '2020-01-01 10:00:00.000000002'", "TIMESTAMP '2020-01-01 10:00:00.000000001'",
      "TIMESTAMP '2020-01-01 10:00:00'", "TIMESTAMP '2020-01-01 10:00:00.5'"},
     {"TIMESTAMP '2020-01-01 10:00:00.000002'", "TIMESTAMP '2020-01-01 10:00:00.000001'",
      "TIMESTAMP '2020-01-01 10:00:00'", "TIMESTAMP '2020-01-01 10:00:00.5'"},
     Held::Exactly, Held::Exactly},
    {"TIMESTAMP WITH TIME ZONE", "TIMESTAMP WITH TIME ZONE", "TIMESTAMP WITH TIME ZONE",
     {"TIMESTAMP WITH TIME ZONE '2020-01-01 10:00:00+02'", "TIMESTAMP WITH TIME ZONE '2020-01-01 10:00:00+01'",
      "TIMESTAMP WITH TIME ZONE '2020-01-01 10:00:00.25+00'"},
     {"TIMESTAMP WITH TIME ZONE '2020-01-01 10:00:00+02'", "TIMESTAMP WITH TIME ZONE '2020-01-01 10:00:00+01'",
      "TIMESTAMP WITH TIME ZONE '2020-01-01 10:00:00.25+00'"},
     Held::No, Held::No},
    {"REAL", "REAL", "REAL",
     {"CAST(0.1 AS REAL)", "CAST(-3.25 AS REAL)", "CAST(0.2 AS REAL)", "CAST(1e10 AS REAL)", "CAST(0.3 AS REAL)"},
     {"CAST(0.1 AS REAL)", "CAST(-3.25 AS REAL)", "CAST(0.2 AS REAL)", "CAST(1e10 AS REAL)", "CAST(0.3 AS REAL)"},
     Held::Exactly, Held::Exactly},
    {"DOUBLE", "DOUBLE PRECISION", "DOUBLE PRECISION",
     {"CAST(0.1 AS DOUBLE PRECISION)", "CAST(1 AS DOUBLE PRECISION) / 3", "CAST(0.2 AS DOUBLE PRECISION)",
      "CAST(1e-300 AS DOUBLE PRECISION)", "CAST(0.30000000000000004 AS DOUBLE PRECISION)"},
     {"CAST(0.1 AS DOUBLE PRECISION)", "CAST(1 AS DOUBLE PRECISION) / 3", "CAST(0.2 AS DOUBLE PRECISION)",
      "CAST(1e-300 AS DOUBLE PRECISION)", "CAST(0.30000000000000004 AS DOUBLE PRECISION)"},
     Held::Exactly, Held::Exactly},
    {"NUMERIC(38,10)", "NUMERIC(38,10)", "NUMERIC(38,10)",
     {"1234567890123456789012345678.0123456789", "0.0000000001", "-1", "1234567890123456789012345678.0123456788"},
     {"1234567890123456789012345678.0123456789", "0.0000000001", "-1", "1234567890123456789012345678.0123456788"},
     Held::Exactly, Held::Exactly},
    {"CHAR(5)", "CHAR(5)", "CHAR(5)", {"'ab'", "'a'", "' a'", "'abcde'"}, {"'ab'", "'a'", "' a'", "'abcde'"},
     Held::Exactly, Held::Exactly},
    {"VARCHAR(5)", "VARCHAR(5)", "VARCHAR(5)", {"'a '", "'a'", "'a  '", "' a'"}, {"'a '", "'a'", "'a  '", "' a'"},
     Held::Exactly, Held::Exactly},
    // Text without a bound on its length: read as long data, held exactly.
    {"unbounded VARCHAR", "CHARACTER VARYING", "VARCHAR", {"'a '", "'a'", "'b'", "' a'"}, {"'a '", "'a'", "'b'", "' a'"},
     Held::Exactly, Held::Exactly},
    {"TEXT", "", "TEXT", {}, {"'a '", "'a'", "'b'", "' a'"}, Held::Exactly, Held::Exactly},
    {"BINARY", "BINARY(2)", "BYTEA", {"X'0100'", "X'0001'", "X'0000'", "X'ff00'"},
     {"decode('0100', 'hex')", "decode('0001', 'hex')", "decode('00', 'hex')", "decode('ff0000', 'hex')"},
     Held::Exactly, Held::Exactly},
    {"UUID", "UUID", "UUID",
     {"'123e4567-e89b-12d3-a456-426614174000'", "'00000000-0000-0000-0000-000000000001'",
      "'ffffffff-0000-0000-0000-000000000000'"},
     {"'123e4567-e89b-12d3-a456-426614174000'", "'00000000-0000-0000-0000-000000000001'",
      "'ffffffff-0000-0000-0000-000000000000'"},
     Held::Exactly, Held::No},
    {"BOOLEAN", "BOOLEAN", "BOOLEAN", {"TRUE", "FALSE"}, {"TRUE", "FALSE"}, Held::Exactly, Held::Exactly},
    {"INTERVAL", "INTERVAL DAY TO SECOND", "INTERVAL",
     {"INTERVAL '1 02:00:00' DAY TO SECOND", "INTERVAL '0 00:00:01.5' DAY TO SECOND",
      "INTERVAL '1 00:00:00' DAY TO SECOND"},
     {"INTERVAL '1 day 2 hours'", "INTERVAL '1.5 seconds'", "INTERVAL '1 day'"}, Held::No, Held::No},
};

struct Kind {
    const char* name;
    SQLULEN type;
    SQLULEN concurrency;
    SQLULEN keyset;   // keyset size (a mixed cursor above 0)
};

const Kind kKinds[] = {
    {"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0},
    {"static values", SQL_CURSOR_STATIC, SQL_CONCUR_VALUES, 0},
    {"keyset", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 0},
    {"keyset values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0},
    {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 3},
    {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 0},
    {"dynamic values", SQL_CURSOR_DYNAMIC, SQL_CONCUR_VALUES, 0},
};

class CursorTypes : public zdx_test::CursorTest {
protected:
    CursorTypes() { tablePrefix_ = "zy_"; }

    // The rowset of one row: n, then the column as text, and its status.
    struct Row {
        SQLINTEGER n = 0;
        SQLLEN nLen = 0;
        char v[80] = "";
        SQLLEN vLen = 0;
        SQLUSMALLINT status = 0;
        std::string text() const
        {
            std::string s = std::to_string(n) + "|" + (vLen == SQL_NULL_DATA ? std::string("~") : std::string(v));
            return status == SQL_ROW_SUCCESS ? s : s + " status " + std::to_string(status);
        }
    };

    // The rows, one orientation after another until no more (at most 30:
    // a cursor that goes round in circles stops there).
    std::vector<std::string> walk(SQLHSTMT st, Row* r, SQLSMALLINT first, SQLSMALLINT then)
    {
        std::vector<std::string> rows;
        for (SQLSMALLINT o = first; rows.size() < 30; o = then) {
            const SQLRETURN rc = SQLFetchScroll(st, o, 0);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) {
                rows.push_back("error " + diag(SQL_HANDLE_STMT, st));
                break;
            }
            rows.insert(then == SQL_FETCH_PRIOR ? rows.begin() : rows.end(), r->text());
        }
        return rows;
    }
    static std::string joined(const std::vector<std::string>& rows)
    {
        std::string s;
        for (const std::string& r : rows) s += (s.empty() ? "" : "; ") + r;
        return s;
    }

    // Every cursor kind over the statement (n first, the column second):
    // lowered or not as `held` says, the forward-only rows both ways, and a
    // change of the second row's n through a cursor that may change rows,
    // read back from the second connection as `after` (the rows of n in
    // the statement's order).
    void everyCursor(const std::string& sql, Held held, bool columnIsKey, SQLHDBC other, const std::string& check,
                     const std::string& table)
    {
        const std::vector<std::string> expected = forward(sql);
        ASSERT_GE(expected.size(), 2u) << sql;
        const std::string original = query(other, check);
        for (const Kind& kind : kKinds) {
            SCOPED_TRACE(std::string(kind.name) + ": " + sql);
            SQLHSTMT st = cursor(kind.type, 1);
            SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, (SQLPOINTER)kind.concurrency, 0);
            if (kind.keyset) SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, (SQLPOINTER)kind.keyset, 0);
            const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
            const std::string said = diag(SQL_HANDLE_STMT, st);
            SQLULEN type = 0, concurrency = 0;
            SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
            SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
            // Lowered: a cursor that needs the column as a key (any but a
            // static read-only one), or as a boundary (dynamic and mixed).
            const bool readOnlyStatic = kind.type == SQL_CURSOR_STATIC && kind.concurrency == SQL_CONCUR_READ_ONLY;
            const bool bounds = kind.type == SQL_CURSOR_DYNAMIC || kind.keyset > 0;
            const bool lowered = held == Held::No && !readOnlyStatic && (columnIsKey || bounds);
            EXPECT_EQ(rc, lowered ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << said;
            EXPECT_EQ(said.substr(0, 5), lowered ? "01S02" : "") << said;
            if (lowered && (columnIsKey || kind.type != SQL_CURSOR_STATIC)) {
                EXPECT_EQ(type, SQL_CURSOR_STATIC);
                EXPECT_EQ(concurrency, SQL_CONCUR_READ_ONLY);
            } else if (!lowered) {
                EXPECT_EQ(type, kind.type);
                EXPECT_EQ(concurrency, kind.concurrency);
            }
            Row r;
            SQLBindCol(st, 1, SQL_C_SLONG, &r.n, 0, &r.nLen);
            SQLBindCol(st, 2, SQL_C_CHAR, r.v, sizeof r.v, &r.vLen);
            SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, &r.status, 0);
            EXPECT_EQ(joined(walk(st, &r, SQL_FETCH_FIRST, SQL_FETCH_NEXT)), joined(expected)) << "forwards";
            EXPECT_EQ(joined(walk(st, &r, SQL_FETCH_LAST, SQL_FETCH_PRIOR)), joined(expected)) << "backwards";
            if (concurrency != SQL_CONCUR_READ_ONLY && SQL_SUCCEEDED(rc)) {
                // Only n is written: the column stays as the database has it.
                SQLBindCol(st, 2, SQL_C_CHAR, nullptr, 0, nullptr);
                ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
                ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
                const SQLINTEGER was = r.n;
                r.n = 99;
                EXPECT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
                std::string want = original;
                const std::string mark = std::to_string(was);
                for (size_t at = 0; at < want.size(); ++at) {
                    if (want.compare(at, mark.size(), mark) == 0 &&
                        (at + mark.size() == want.size() || want[at + mark.size()] == ';') &&
                        (at == 0 || want[at - 1] == ';')) {
                        want.replace(at, mark.size(), "99");
                        break;
                    }
                }
                EXPECT_EQ(query(other, check), want) << "after the change";
                exec(other, "UPDATE " + table + " SET n = " + mark + " WHERE n = 99");
            }
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }

    // The statement's rows through a forward-only cursor.
    std::vector<std::string> forward(const std::string& sql)
    {
        SQLHSTMT st = cursor(SQL_CURSOR_FORWARD_ONLY, 1);
        Row r;
        EXPECT_EQ(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << diag(SQL_HANDLE_STMT, st);
        SQLBindCol(st, 1, SQL_C_SLONG, &r.n, 0, &r.nLen);
        SQLBindCol(st, 2, SQL_C_CHAR, r.v, sizeof r.v, &r.vLen);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, &r.status, 0);
        std::vector<std::string> rows = walk(st, &r, SQL_FETCH_NEXT, SQL_FETCH_NEXT);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return rows;
    }
};

// Each type as the table's key, and as the ordering column of a table keyed
// by an integer (with a NULL among its values).
TEST_P(CursorTypes, ColumnsServeAsKeysAndBoundariesOnlyWhenHeldExactly)
{
    const bool pg = GetParam().pg;
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    for (size_t n = 0; n < sizeof kTypes / sizeof kTypes[0]; ++n) {
        const ColumnType& t = kTypes[n];
        SCOPED_TRACE(t.name);
        // Tables of their own: a database may keep plans of the last ones.
        const std::string keyed = table_ + "_k" + std::to_string(n), ordered = table_ + "_o" + std::to_string(n);
        const char* type = pg ? t.pg : t.h2;
        if (!*type) continue;
        const std::vector<const char*>& values = pg ? t.pgValues : t.h2Values;
        const Held held = pg ? t.pgHeld : t.h2Held;
        exec_quiet("DROP TABLE " + keyed);
        exec_quiet("DROP TABLE " + ordered);
        exec(dbc_, "CREATE TABLE " + keyed + " (k " + type + " NOT NULL PRIMARY KEY, n INTEGER)");
        exec(dbc_, "CREATE TABLE " + ordered + " (id INTEGER NOT NULL PRIMARY KEY, v " + type + ", n INTEGER)");
        for (size_t i = 0; i < values.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            exec(dbc_, "INSERT INTO " + keyed + " VALUES (" + values[i] + ", " + n + ")");
            exec(dbc_, "INSERT INTO " + ordered + " VALUES (" + n + ", " + values[i] + ", " + n + ")");
        }
        exec(dbc_, "INSERT INTO " + ordered + " VALUES (100, NULL, 100)");
        everyCursor("SELECT n, k FROM " + keyed + " ORDER BY k", held, true, other,
                    "SELECT n FROM " + keyed + " ORDER BY k", keyed);
        everyCursor("SELECT n, v FROM " + ordered + " ORDER BY v", held, false, other,
                    "SELECT n FROM " + ordered + " ORDER BY v", ordered);
        exec_quiet("DROP TABLE " + keyed);
        exec_quiet("DROP TABLE " + ordered);
    }
    disconnect(other);
}

// A table whose primary key the driver cannot hold exactly (a timestamp's
// time zone) and which has another unique key it can: that key serves, and
// no cursor is lowered.
TEST_P(CursorTypes, AnotherUniqueKeyServesWhereThePrimaryKeyIsNotHeldExactly)
{
    SQLHDBC other = connect();
    ASSERT_NE(other, nullptr);
    const std::string t = table_ + "_u";
    exec_quiet("DROP TABLE " + t);
    exec(dbc_, "CREATE TABLE " + t +
                   " (k TIMESTAMP WITH TIME ZONE NOT NULL PRIMARY KEY, u INTEGER NOT NULL UNIQUE, n INTEGER)");
    const char* times[] = {"10:00:00.300+02", "10:00:00.100+01", "10:00:00.200+00", "10:00:01+00"};
    for (int i = 0; i < 4; ++i)
        exec(dbc_, "INSERT INTO " + t + " VALUES (TIMESTAMP WITH TIME ZONE '2020-01-01 " + times[i] + "', " +
                       std::to_string(10 - i) + ", " + std::to_string(i + 1) + ")");
    everyCursor("SELECT n, k FROM " + t + " ORDER BY u", Held::Exactly, false, other,
                "SELECT n FROM " + t + " ORDER BY u", t);
    exec_quiet("DROP TABLE " + t);
    disconnect(other);
}

INSTANTIATE_TEST_SUITE_P(Builds, CursorTypes, ::testing::ValuesIn(zdx_test::cursor_targets()), zdx_test::target_name);

}  // namespace
