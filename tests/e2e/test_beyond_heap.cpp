// Results larger than the Java VM's heap through unixODBC, both builds on
// PostgreSQL: read forward to their end, each value in pieces, while the
// JDBC driver is asked for no more rows a round trip than their bytes
// allow. A value the heap cannot hold alone fails with an error that says
// so, and how to give the VM more.
#include <cstdlib>

#include "e2e/large_values.h"
#include "harness/child.h"

namespace {

using namespace zdx_large;

// In a process of its own whose Java VM has a heap of 64 MB: a row of 48 MiB
// of bytes (96 MiB as the JDBC driver receives it) after two short ones,
// read forward on both builds; then 100 rows of 1 MiB of text. Prints for
// each build what the read of the rows gave, the first diagnostic record,
// whether the connection goes on, and the text rows read whole.
void readRowBeyondTheHeap()
{
    zdx_e2e::ProcessSetup();
    setenv("ZDX_JVM_OPTS", (std::string(getenv("ZDX_JVM_OPTS")) + " -Xmx64m").c_str(), 1);
    for (const bool wide : {false, true}) {
        Session s(Target{wide, Db::Pg});
        if (!s.ok()) {
            printf("%s connect: %s\n", wide ? "wide" : "narrow", s.why().c_str());
            continue;
        }
        const std::string t = s.table("zh_beyond");
        s.create("zh_beyond", "id INTEGER PRIMARY KEY, v BYTEA");
        s.run("INSERT INTO " + t + " SELECT g, CASE WHEN g < 3 THEN '\\x01'::bytea ELSE " + ValueSql(Kind::Bytes, 48 * kMiB) +
              " END FROM generate_series(1, 3) g, " + FillerSql());
        SQLHSTMT st = s.stmt();
        SQLRETURN rc = SQLExecDirect(st, sqltext("SELECT id, v FROM " + t + " ORDER BY id"), SQL_NTS);
        int rows = 0;
        while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st))) ++rows;
        printf("%s rows=%d rc=%d\n%s first=%s\n", wide ? "wide" : "narrow", rows, rc, wide ? "wide" : "narrow",
               zdx_e2e::Diag(SQL_HANDLE_STMT, st).c_str());
        SQLFreeStmt(st, SQL_CLOSE);
        printf("%s then=%s\n", wide ? "wide" : "narrow", s.scalar("SELECT 6 * 7").c_str());
        // 100 rows of 1 MiB of text, read ahead whole at the execute as
        // values of that size are: the rows of one block once came by count.
        s.create("zh_beyond", "id INTEGER PRIMARY KEY, v TEXT");
        s.run("INSERT INTO " + t + " SELECT g, " + ValueSql(Kind::Text, kMiB) + " FROM generate_series(1, 100) g");
        st = s.stmt();
        rc = SQLExecDirect(st, sqltext("SELECT id, v FROM " + t + " ORDER BY id"), SQL_NTS);
        std::string want, got(kMiB + 1, '\0');
        int same = 0;
        while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st))) {
            SQLINTEGER id = 0;
            SQLLEN len = 0;
            SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &len);
            ValueInto(Kind::Text, id, kMiB, &want);
            if (SQL_SUCCEEDED(SQLGetData(st, 2, SQL_C_CHAR, got.data(), static_cast<SQLLEN>(got.size()), &len)) &&
                len == static_cast<SQLLEN>(want.size()) && want.compare(0, want.size(), got.data(), want.size()) == 0)
                ++same;
        }
        printf("%s text rows=%d rc=%d %s\n", wide ? "wide" : "narrow", same, rc,
               zdx_e2e::Diag(SQL_HANDLE_STMT, st).c_str());
        SQLFreeStmt(st, SQL_CLOSE);
        // The same rows under a LIMIT that bounds them to a short result in
        // rows, twice: in autocommit mode the JDBC driver would hold all
        // their bytes at once, so they stream in the driver's transaction.
        for (int run = 1; run <= 2; ++run) {
            rc = SQLExecDirect(st, sqltext("SELECT id, v FROM " + t + " ORDER BY id LIMIT 100"), SQL_NTS);
            int rows = 0;
            while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st)))
                if (SQL_SUCCEEDED(SQLGetData(st, 2, SQL_C_CHAR, got.data(), static_cast<SQLLEN>(got.size()), nullptr)))
                    ++rows;
            printf("%s limit %d rows=%d rc=%d %s\n", wide ? "wide" : "narrow", run, rows, rc,
                   zdx_e2e::Diag(SQL_HANDLE_STMT, st).c_str());
            SQLFreeStmt(st, SQL_CLOSE);
        }
        // One prepared text bounded to 100 rows: an owner's small documents
        // first, then another's of 1 MiB each. The first result says nothing
        // of the second's values: those too are read whole, not taken into
        // the JDBC driver's heap at once.
        s.create("zh_beyond", "id INTEGER PRIMARY KEY, owner INTEGER, v TEXT");
        s.run("INSERT INTO " + t + " SELECT g, 1, 'small' FROM generate_series(1, 100) g");
        s.run("INSERT INTO " + t + " SELECT 100 + g, 2, " + ValueSql(Kind::Text, kMiB) + " FROM generate_series(1, 100) g");
        SQLINTEGER owner = 1;
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &owner, 0, nullptr);
        SQLPrepare(st, sqltext("SELECT id, v FROM " + t + " WHERE owner = ? ORDER BY id LIMIT 100"), SQL_NTS);
        for (owner = 1; owner <= 2; ++owner) {
            rc = SQLExecute(st);
            int rows = 0;
            while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(rc = SQLFetch(st)))
                if (SQL_SUCCEEDED(SQLGetData(st, 2, SQL_C_CHAR, got.data(), static_cast<SQLLEN>(got.size()), nullptr)))
                    ++rows;
            printf("%s owner %d rows=%d rc=%d %s\n", wide ? "wide" : "narrow", static_cast<int>(owner), rows, rc,
                   zdx_e2e::Diag(SQL_HANDLE_STMT, st).c_str());
            SQLFreeStmt(st, SQL_CLOSE);
        }
        s.run("DROP TABLE " + t);
    }
    fflush(stdout);
}

constexpr zdx_test::FreshScenario kScenarios[] = {{"row_beyond_the_heap", readRowBeyondTheHeap}};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

class BeyondTheHeap : public LargeResults {
protected:
    const char* TableName() const override { return "zr_heap_values"; }
};

// Two results larger than the Java VM's heap (512 MB by default), 1.7 GB
// together, forward-only, each row's value read in pieces of 64 KiB: 120
// rows of 4 MiB of bytes and 150 rows of 8 MiB of text. Asked for 60 rows a
// round trip, the JDBC driver held about 480 MB of them at once (a bytea
// comes as text, twice its size): the fetch of the 61st row of bytes, and
// the execute of the text, failed for want of heap. The driver's own heap
// holds a few values at most, never the result.
TEST_P(BeyondTheHeap, ResultsLargerThanTheHeapReadWhole)
{
    struct Case {
        Kind kind;
        size_t n;
        int rows;
    };
    for (const Case& c : {Case{Kind::Bytes, 4 * kMiB, 120}, Case{Kind::Text, 8 * kMiB, 150}}) {
        SCOPED_TRACE(c.kind == Kind::Bytes ? "bytes" : "text");
        Fill(c.kind, c.n, c.rows);
        const size_t held = ReadsEveryRow(c.kind, c.n, c.rows, Cursor::Forward, Read::Pieces,
                                          c.kind == Kind::Bytes ? SQL_C_BINARY : SQL_C_CHAR);
        EXPECT_LT(held, 4 * c.n + kBesideValues);
    }
}

// A row the heap cannot hold alone fails the execute that reads it (in
// autocommit mode the whole result is read there) with HY001 and a message
// that names the heap, what the row needed and how to give the VM more; the
// connection goes on. Rows that each fit read whole however many there are:
// 100 MiB of text in the same heap (a block of them read ahead at once as
// long as their count allowed, 1,000 rows on the Unicode build, whose long
// text columns were taken for short ones), also under a LIMIT that bounds
// them to a short result by count (read whole by the JDBC driver at the
// execute in autocommit mode, they once took the heap).
TEST(HeapShortage, ARowTheHeapCannotHoldSaysSo)
{
    if (!zdx_test::pg_cluster().available) {
        if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
        GTEST_SKIP() << zdx_test::pg_cluster().reason;
    }
    const zdx_test::ChildResult r = zdx_test::run_fresh("row_beyond_the_heap");
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    for (const std::string build : {"narrow", "wide"}) {
        SCOPED_TRACE(build);
        const size_t first = r.out.find(build + " first=");
        ASSERT_NE(first, std::string::npos) << r.out;
        const std::string diag = r.out.substr(first, r.out.find('\n', first) - first);
        EXPECT_NE(r.out.find(build + " rows=0 rc=-1"), std::string::npos) << r.out;
        EXPECT_NE(diag.find("HY001"), std::string::npos) << diag;
        EXPECT_NE(diag.find("The Java VM's heap of "), std::string::npos) << diag;
        EXPECT_NE(diag.find(" MB has no room for "), std::string::npos) << diag;
        EXPECT_NE(diag.find("-Xmx in ZDX_JVM_OPTS"), std::string::npos) << diag;
        EXPECT_NE(r.out.find(build + " then=42"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(build + " text rows=100 rc=100"), std::string::npos) << r.out;
        for (const char* run : {" limit 1", " limit 2", " owner 1", " owner 2"})
            EXPECT_NE(r.out.find(build + run + " rows=100 rc=100"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, BeyondTheHeap, ::testing::ValuesIn(zdx_e2e::PgTargets()), zdx_e2e::TargetName);

}  // namespace
