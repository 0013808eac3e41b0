// pyodbc's and pandas' read of a table of mixed types on a private
// PostgreSQL cluster: 200,000 rows of integer, bigint, numeric(12,2),
// double, varchar, text (a third NULL), date, timestamp and boolean.
//  - In C, as pyodbc reads (bench_pyodbc.h: SQLFetch and SQLGetData per
//    value, each column as the C type pyodbc asks for: SQL_C_LONG,
//    SQL_C_SBIGINT, SQL_C_WCHAR for the numeric and the text,
//    SQL_C_DOUBLE, SQL_C_TYPE_TIMESTAMP for the date and the timestamp,
//    SQL_C_BIT), the whole table inside a transaction (pyodbc's default)
//    and in autocommit mode; then each column alone, each SQLGetData call
//    timed: what it costs a value of that type (with the Driver Manager's
//    share, and some 40 ns of the clock's own for every peer).
//  - the whole C read again through the loopback proxy of
//    harness/delay_proxy.h (100 us each way);
//  - pandas' read_sql over pyodbc (bench/mixed_pandas.py), whole and in
//    chunks of 10,000 rows.
// This driver's two builds beside psqlODBC's Unicode build (pyodbc calls the
// wide functions, which psqlODBC's ANSI build does not serve for text) and a
// Java program reading
// every value with the getter of its type (inside a transaction, a fetch
// size of 10,000), each peer in a process of its own; each figure the best
// of a peer's rounds after those that warm up; every ratio to psqlODBC. Run it with
// bench/run.sh mixed, which starts the cluster.
#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_proc.h"
#include "bench_pyodbc.h"
#include "bench_util.h"
#include "harness/delay_proxy.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::best;
using zdx_bench::check;
using zdx_bench::Clock;
using zdx_bench::since;

namespace {

constexpr long kRows = 200000;
constexpr int kWholeRounds = 5, kWholeWarm = 2;
constexpr int kColumnRounds = 4, kColumnWarm = 1;
constexpr int kPandasRounds = 3, kChunk = 10000;
constexpr int kProxyUs = 100;
const char kTable[] = "zm_mixed";
const char kWholeSql[] = "SELECT i, bi, n, d, v, t, dt, ts, b FROM zm_mixed";
const struct Column {
    const char* name;
    const char* what;
} kColumns[] = {
    {"i", "integer as SQL_C_LONG"},       {"bi", "bigint as SQL_C_SBIGINT"},
    {"n", "numeric(12,2) as SQL_C_WCHAR"}, {"d", "double as SQL_C_DOUBLE"},
    {"v", "varchar(40) as text"},          {"t", "text, a third NULL, as text"},
    {"dt", "date as SQL_C_TYPE_TIMESTAMP"}, {"ts", "timestamp as SQL_C_TYPE_TIMESTAMP"},
    {"b", "boolean as SQL_C_BIT"},
};

using Odbc = zdx_bench::OdbcConnection;

// One read of sql to its end (and the commit, inside a transaction), with
// SQLGetData per value when getData: the seconds taken; *inGetData, when
// given, the seconds spent inside SQLGetData.
double readOnce(const Odbc& c, const std::string& sql, bool getData, bool transaction, double* inGetData = nullptr)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    std::vector<unsigned char> buffer(4096);
    long n = 0, sum = 0;
    Clock::duration getting{};
    const auto t0 = Clock::now();
    SQLRETURN rc;
    if (c.wide) {
        std::vector<SQLWCHAR> w = zdx_bench::wideText(sql.c_str());
        rc = SQLExecDirectW(st, w.data(), SQL_NTS);
    } else {
        rc = SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS);
    }
    check(rc, SQL_HANDLE_STMT, st, sql);
    const std::vector<SQLSMALLINT> types = zdx_bench::pyodbcDescribe(st, c.wide);
    while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        ++n;
        if (inGetData) {
            // One value a row: each call timed on its own.
            SQLLEN len = 0;
            const auto g0 = Clock::now();
            SQLGetData(st, 1, types[0], buffer.data(), zdx_bench::pyodbcRoom(types[0]), &len);
            getting += Clock::now() - g0;
            sum += len;
        } else if (getData) {
            sum += zdx_bench::pyodbcRow(st, types, &buffer);
        }
    }
    check(rc, SQL_HANDLE_STMT, st, "SQLFetch");
    SQLFreeStmt(st, SQL_CLOSE);
    if (transaction) check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
    const double t = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (n != kRows) fprintf(stderr, "%s: %ld rows\n", sql.c_str(), n);
    if (inGetData) *inGetData = std::chrono::duration<double>(getting).count();
    return t + (sum == 42 ? 1e-9 : 0);
}

// A peer's C reads (its process): "whole/<mode> seconds=S" per round, then
// (but through the proxy) per column "<column>/fetch seconds=S" and
// "<column>/getdata seconds=S".
int runPeer(const zdx_bench::OdbcPeer& p, bool wide, bool proxied)
{
    Odbc c(p.connect);
    c.wide = wide;
    for (const char* mode : {"off", "on"}) {
        const bool transaction = strcmp(mode, "off") == 0;
        SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(transaction ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0);
        for (int round = 0; round < kWholeRounds; ++round)
            printf("whole/%s seconds=%.6f\n", mode, readOnce(c, kWholeSql, true, transaction));
        fflush(stdout);
    }
    if (proxied) return 0;
    SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    for (const Column& col : kColumns) {
        const std::string sql = std::string("SELECT ") + col.name + " FROM " + kTable;
        for (int round = 0; round < kColumnRounds; ++round) {
            double inGetData = 0;
            const double all = readOnce(c, sql, true, true, &inGetData);
            printf("%s/fetch seconds=%.6f\n%s/getdata seconds=%.6f\n", col.name, all - inGetData, col.name,
                   inGetData);
        }
        fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    zdx_bench::setVmOptions(std::string(ZDX_H2_JAR) + ":" + ZDX_PGJDBC_JAR);
    if (argc > 3 && strcmp(argv[1], "peer") == 0) {
        // argv: peer index, the port to reach the server at (the proxy's, or the server's)
        zdx_test::PgCluster at = pg;
        at.port = atoi(argv[3]);
        const size_t k = static_cast<size_t>(atoi(argv[2]));
        // (The ANSI build is 1.)
        return runPeer(zdx_bench::pgOdbcPeers(at)[k], k != 1, at.port != pg.port);
    }
    std::vector<zdx_bench::OdbcPeer> peers = zdx_bench::pgOdbcPeers(pg);
    peers.pop_back();
    zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zm_mixed; CREATE TABLE zm_mixed (i integer, bi bigint, n numeric(12,2), "
                         "d double precision, v varchar(40), t text, dt date, ts timestamp, b boolean); INSERT INTO "
                         "zm_mixed SELECT g, g::bigint * 100003, (g % 100000) / 7.0, g / 3.0, 'name ' || g, CASE "
                         "WHEN g % 3 = 0 THEN NULL ELSE repeat('t', g % 50) END, DATE '2000-01-01' + g % 9000, "
                         "TIMESTAMP '2000-01-01' + g * INTERVAL '37.25 seconds', g % 2 = 0 FROM generate_series(1, "
                         "200000) g; ANALYZE zm_mixed");
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_mixed_");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    const std::string exe = zdx_bench::selfExe();
    if (exe.empty()) return 1;

    std::vector<std::string> outs, pandas;
    for (size_t k = 0; k < peers.size(); ++k) {
        outs.push_back(zdx_bench::runProgram({exe, "peer", std::to_string(k), std::to_string(pg.port)}));
        pandas.push_back(zdx_bench::runProgram({"/usr/bin/python3", std::string(ZDX_BENCH_SOURCE) + "/mixed_pandas.py",
                                                peers[k].connect, kWholeSql, std::to_string(kChunk),
                                                std::to_string(kPandasRounds)}));
    }
    const std::string java = zdx_bench::runProgram(
        {zdx_bench::kJavaProgram, "-cp", zdx_bench::peerClassPath(), "zandorix.bench.FirstPeer", "mixed",
         zdx_bench::pgJdbcUrl(pg), pg.user, pg.password, kWholeSql, std::to_string(kChunk),
         std::to_string(kWholeRounds)});

    printf("[mixed] 200,000 rows of integer, bigint, numeric(12,2), double, varchar, text (a third NULL), date, "
           "timestamp, boolean; seconds, the best of each peer's rounds after those that warm up; goal: at most "
           "1.0x psqlODBC\n");
    const double javaWhole = best(java, kWholeWarm);
    for (const char* mode : {"off", "on"}) {
        printf("[mixed]   C, pyodbc's SQLFetch and SQLGetData per value, autocommit %s:\n", mode);
        std::vector<double> s;
        for (size_t k = 0; k < peers.size(); ++k) {
            s.push_back(best(outs[k], kWholeWarm, std::string("whole/") + mode + " seconds="));
            printf("[mixed]     %-18s %8.4f s\n", peers[k].label, s[k]);
        }
        if (strcmp(mode, "off") == 0) printf("[mixed]     %-18s %8.4f s (getters, inside a transaction)\n", "Java JDBC", javaWhole);
        for (int ours = 0; ours < 2; ++ours)
            printf("[mixed]     ratio %s / %s: %.2f; / Java JDBC: %.2f\n", peers[ours].label, peers[2].label,
                   s[ours] / s[2], s[ours] / javaWhole);
    }
    for (const char* way : {"whole", "chunked"}) {
        printf("[mixed]   pandas' read_sql over pyodbc, %s%s:\n", way,
               strcmp(way, "whole") == 0 ? "" : " (10,000 rows a chunk)");
        std::vector<double> s;
        for (size_t k = 0; k < peers.size(); ++k) {
            s.push_back(best(pandas[k], 1, std::string(way) + " seconds="));
            printf("[mixed]     %-18s %8.4f s\n", peers[k].label, s[k]);
        }
        for (int ours = 0; ours < 2; ++ours)
            printf("[mixed]     ratio %s / %s: %.2f\n", peers[ours].label, peers[2].label, s[ours] / s[2]);
    }
    {
        // The whole read through the proxy, where the round trips come in.
        zdx_test::DelayProxy proxy(pg.port, kProxyUs);
        std::vector<double> on, off;
        for (size_t k = 0; k < peers.size(); ++k) {
            const std::string out = zdx_bench::runProgram({exe, "peer", std::to_string(k), std::to_string(proxy.port())});
            off.push_back(best(out, kWholeWarm, "whole/off seconds="));
            on.push_back(best(out, kWholeWarm, "whole/on seconds="));
        }
        printf("[mixed]   C, pyodbc's calls, through the proxy (%d us each way), autocommit off / on:\n", kProxyUs);
        for (size_t k = 0; k < peers.size(); ++k)
            printf("[mixed]     %-18s %8.4f / %8.4f s\n", peers[k].label, off[k], on[k]);
        for (int ours = 0; ours < 2; ++ours)
            printf("[mixed]     ratio %s / %s: %.2f / %.2f\n", peers[ours].label, peers[2].label, off[ours] / off[2],
                   on[ours] / on[2]);
    }
    printf("[mixed]   a column alone, inside a transaction: the rest of the read a row (SQLFetch, the execute, the "
           "commit) and SQLGetData a value (each call timed), ns; the values' ratio to psqlODBC\n");
    printf("[mixed]     %-36s", "column");
    for (const char* p : {"Unicode", "ANSI", "psqlODBC"}) printf(" %9s fetch/value", p);
    printf("  value ratio U / A\n");
    for (const Column& col : kColumns) {
        printf("[mixed]     %-36s", col.what);
        std::vector<double> value;
        for (size_t k = 0; k < peers.size(); ++k) {
            const double fetch = best(outs[k], kColumnWarm, std::string(col.name) + "/fetch seconds=");
            value.push_back(best(outs[k], kColumnWarm, std::string(col.name) + "/getdata seconds=") / kRows * 1e9);
            printf(" %9.0f/%-11.0f", fetch / kRows * 1e9, value.back());
        }
        printf("  %.2f / %.2f\n", value[0] / value[2], value[1] / value[2]);
    }
    fflush(stdout);
    zdx_test::pg_sql(pg, "DROP TABLE zm_mixed");
    zdx_test::remove_tree(dir);
    return 0;
}
