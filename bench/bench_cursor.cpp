// Scrollable cursors through unixODBC on the PostgreSQL cluster: a static
// cursor over 1M rows (first rowset, FETCH LAST, 1,000 random ABSOLUTE
// fetches, peak resident size above the connected process) and a keyset
// cursor over 100,000 rows (open, full forward scroll), beside a
// forward-only read of the same rows through the same driver. Run it with
// bench/run.sh cursor, which starts a private cluster.
#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench_util.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::Clock;
using zdx_bench::check;
using zdx_bench::since;
using zdx_bench::statusKb;

namespace {

void exec(SQLHDBC dbc, const std::string& sql, bool mayFail = false)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!mayFail) check(rc, SQL_HANDLE_STMT, st, sql.c_str());
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

}  // namespace

int main()
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) {
        fprintf(stderr, "no cluster: %s\n", pg.reason.c_str());
        return 1;
    }
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_cursor_");
    setenv("ZDX_JVM_OPTS", "-Djava.class.path=" ZDX_PGJDBC_JAR, 1);
    zdx_test::OdbcIni ini;
    const std::string conn = std::string("DRIVER={") + zdx_test::kDriverNarrow +
                             "};JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={"
                             "ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                             ";DatabaseName=" + pg.database + "};UID=" + pg.user + ";PWD=" + pg.password;
    SQLHENV env;
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, dbc, "connect");
    exec(dbc, "DROP TABLE zb_big", true);
    exec(dbc, "CREATE TABLE zb_big (id INTEGER PRIMARY KEY, v VARCHAR(20), n INTEGER)");
    exec(dbc, "INSERT INTO zb_big SELECT g, 'value ' || g, g % 97 FROM generate_series(1, 1000000) g");
    exec(dbc, "DROP TABLE zb_keys", true);
    exec(dbc, "CREATE TABLE zb_keys (id INTEGER PRIMARY KEY, v VARCHAR(20))");
    exec(dbc, "INSERT INTO zb_keys SELECT g, 'value ' || g FROM generate_series(1, 100000) g");
    const long baseKb = statusKb("VmRSS:");
    const SQLULEN R = 100;
    SQLINTEGER id[R], n[R];
    SQLCHAR v[R][21];
    SQLLEN l1[R], l2[R], l3[R];
    SQLULEN fetched = 0;
    auto bind = [&](SQLHSTMT st) {
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)R, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLBindCol(st, 1, SQL_C_SLONG, id, 0, l1);
        SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v[0], l2);
        SQLBindCol(st, 3, SQL_C_SLONG, n, 0, l3);
    };

    // The peer: the same rows read forward only through the same driver.
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    bind(st);
    auto t0 = Clock::now();
    check(SQLExecDirect(st, (SQLCHAR*)"SELECT id, v, n FROM zb_big ORDER BY id", SQL_NTS), SQL_HANDLE_STMT, st, "fo");
    long rows = 0;
    while (SQLFetch(st) == SQL_SUCCESS) rows += static_cast<long>(fetched);
    const double forward = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    printf("[cursor] forward-only read of %ld rows: %.2f s, peak resident %.1f MB above the connected process\n", rows,
           forward, (statusKb("VmHWM:") - baseKb) / 1024.0);

    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
    bind(st);
    t0 = Clock::now();
    check(SQLExecDirect(st, (SQLCHAR*)"SELECT id, v, n FROM zb_big ORDER BY id", SQL_NTS), SQL_HANDLE_STMT, st, "static");
    check(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, st, "first");
    const double first = since(t0);
    t0 = Clock::now();
    check(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_HANDLE_STMT, st, "last");
    const double last = since(t0);
    const bool lastOk = id[fetched - 1] == 1000000;
    std::mt19937 rng(42);
    t0 = Clock::now();
    int wrong = 0;
    for (int i = 0; i < 1000; ++i) {
        const SQLLEN at = 1 + static_cast<SQLLEN>(rng() % 999900);
        check(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, at), SQL_HANDLE_STMT, st, "absolute");
        wrong += id[0] != at;
    }
    const double absolute = since(t0);
    const long peakKb = statusKb("VmHWM:");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    printf("[cursor] static 1M rows: first rowset %.3f s (%.1f%% of the forward-only read), FETCH LAST %.2f s%s, "
           "1000 random ABSOLUTE %.2f s (%.2f ms each, %d wrong), peak resident %.1f MB above the connected "
           "process\n",
           first, 100.0 * first / forward, last, lastOk ? "" : " (WRONG LAST ROW)", absolute, absolute, wrong,
           (peakKb - baseKb) / 1024.0);

    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
    bind(st);
    t0 = Clock::now();
    check(SQLExecDirect(st, (SQLCHAR*)"SELECT id, v FROM zb_keys ORDER BY id", SQL_NTS), SQL_HANDLE_STMT, st, "keyset");
    const double open = since(t0);
    SQLULEN granted = 0;
    SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    rows = 0;
    t0 = Clock::now();
    while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) rows += static_cast<long>(fetched);
    const double scroll = since(t0);
    printf("[cursor] keyset 100k rows (granted type %lu): open %.2f s, forward scroll of %ld rows %.2f s\n",
           static_cast<unsigned long>(granted), open, rows, scroll);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    exec(dbc, "DROP TABLE zb_big");
    exec(dbc, "DROP TABLE zb_keys");
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    zdx_test::remove_tree(dir);
    return 0;
}
