// Reading whole results through unixODBC: this driver's two builds beside
// psqlODBC's two and a Java program, each peer in a process of its own, on a
// private PostgreSQL cluster, directly and through the loopback proxy of
// harness/delay_proxy.h (100 us and 500 us each way, as a network would):
//  - results of 1,000 and 100,000 rows of a varchar(200) of 200 characters,
//    and of 1,000,000 rows of two integers;
//  - autocommit on, and inside a transaction (committed after the read);
//  - two ways of reading, a row at a time: columns bound (SQLBindCol before
//    the execute, text as SQL_C_CHAR), and pyodbc's (bench_pyodbc.h: its
//    description of the result, then SQLFetch and SQLGetData per column),
//    SQLExecDirect (the wide functions on the Unicode builds);
//  - the Java program reads as a careful user would: with autocommit on,
//    the JDBC driver's whole read; inside a transaction, a fetch size of
//    about 4 MB of the result's rows;
//  - through the proxy, the round trips each read took and the MB the server
//    sent, counted at the proxy.
// Each figure is the best of a peer's rounds after those that warm up (fewer
// through the proxy, where the round trips' delay outweighs the rest).
// bench/run.sh odbc runs it after bench_odbc (bench/run.sh read alone).
// ZDX_BENCH_READ=<text> runs only the cases whose names hold it ("100k",
// "/off/", "getdata"), ZDX_BENCH_READ_PATHS=<list> only the paths named
// ("direct,500": direct and through the proxy at 500 us).
#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_proc.h"
#include "harness/delay_proxy.h"
#include "bench_pyodbc.h"
#include "bench_util.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::best;
using zdx_bench::check;
using zdx_bench::Clock;
using zdx_bench::runProgram;
using zdx_bench::since;

namespace {

struct Result {
    const char* name;
    const char* what;
    const char* sql;
    long rows;
    bool text;        // one varchar column, else two integers
    int rounds;       // of each peer, each mode and way, directly
    int warm;         // the first rounds, which do not count
    int proxiedRounds;   // the same through the proxy, where the round trips' delay outweighs the rest
    int proxiedWarm;
    int javaFetch;    // the Java program's fetch size inside a transaction: about 4 MB of rows
};
const Result kResults[] = {
    {"1k-wide", "1,000 rows x varchar(200)", "SELECT v FROM zr_wide1k", 1000, true, 40, 15, 12, 4, 20000},
    {"100k-wide", "100,000 rows x varchar(200)", "SELECT v FROM zr_wide", 100000, true, 6, 2, 3, 1, 20000},
    {"1m-narrow", "1,000,000 rows x 2 integers", "SELECT a, b FROM zr_narrow", 1000000, false, 4, 1, 2, 1, 500000},
};

int roundsOf(const Result& r, bool proxied) { return proxied ? r.proxiedRounds : r.rounds; }
int warmOf(const Result& r, bool proxied) { return proxied ? r.proxiedWarm : r.warm; }
const char* const kModes[] = {"on", "off"};
const char* const kWays[] = {"bound", "getdata"};
constexpr int kPathUs[] = {0, 100, 500};

bool caseOn(const std::string& name)
{
    const char* only = getenv("ZDX_BENCH_READ");
    return !only || !*only || name.find(only) != std::string::npos;
}

bool pathOn(int us)
{
    const char* only = getenv("ZDX_BENCH_READ_PATHS");
    if (!only || !*only) return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(us == 0 ? ",direct," : "," + std::to_string(us) + ",") != std::string::npos;
}

std::string caseName(const Result& r, const char* mode, const char* way)
{
    return std::string(r.name) + "/" + mode + "/" + way;
}

using Odbc = zdx_bench::OdbcConnection;

void execDirect(const Odbc& c, SQLHSTMT st, const char* sql)
{
    SQLRETURN rc;
    if (c.wide) {
        std::vector<SQLWCHAR> w = zdx_bench::wideText(sql);
        rc = SQLExecDirectW(st, w.data(), SQL_NTS);
    } else {
        rc = SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS);
    }
    check(rc, SQL_HANDLE_STMT, st, sql);
}

// One read of the result to its end on a statement of its own (and the
// commit, inside a transaction): the seconds taken; *rows the rows read.
double readOnce(const Odbc& c, const Result& r, bool getData, bool transaction, long* rows)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    SQLCHAR text[202];
    SQLINTEGER a = 0, b = 0;
    SQLLEN l1 = 0, l2 = 0;
    if (!getData && r.text) {
        SQLBindCol(st, 1, SQL_C_CHAR, text, sizeof text, &l1);
    } else if (!getData) {
        SQLBindCol(st, 1, SQL_C_SLONG, &a, 0, &l1);
        SQLBindCol(st, 2, SQL_C_SLONG, &b, 0, &l2);
    }
    std::vector<unsigned char> buffer;
    long n = 0, sum = 0;
    const auto t0 = Clock::now();
    execDirect(c, st, r.sql);
    std::vector<SQLSMALLINT> types;
    if (getData) types = zdx_bench::pyodbcDescribe(st, c.wide);
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        ++n;
        sum += getData ? zdx_bench::pyodbcRow(st, types, &buffer) : r.text ? l1 : a + b;
    }
    check(rc, SQL_HANDLE_STMT, st, "SQLFetch");
    SQLFreeStmt(st, SQL_CLOSE);
    if (transaction) check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
    const double t = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    *rows = n + (sum == 42 ? 1 : 0);
    return t;
}

// A peer's reads (its process): every case, its rounds one after another;
// "<case> seconds=S" per round, and with a counting port "<case> trips=N
// bytes=B" for its last.
int runPeer(const zdx_bench::OdbcPeer& p, bool wide, int countsPort)
{
    Odbc c(p.connect);
    c.wide = wide;
    for (const char* mode : kModes) {
        const bool transaction = strcmp(mode, "off") == 0;
        SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(transaction ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0);
        for (const Result& r : kResults) {
            for (const char* way : kWays) {
                const std::string name = caseName(r, mode, way);
                if (!caseOn(name)) continue;
                const int rounds = roundsOf(r, countsPort > 0);
                for (int round = 0; round < rounds; ++round) {
                    const bool counted = countsPort > 0 && round == rounds - 1;
                    const zdx_test::ProxyCounts before =
                        counted ? zdx_test::proxyCounts(countsPort) : zdx_test::ProxyCounts{};
                    long rows = 0;
                    const double t = readOnce(c, r, strcmp(way, "getdata") == 0, transaction, &rows);
                    if (rows != r.rows) fprintf(stderr, "%s %s: %ld rows\n", p.label, name.c_str(), rows);
                    printf("%s seconds=%.6f\n", name.c_str(), t);
                    if (counted) {
                        const zdx_test::ProxyCounts after = zdx_test::proxyCounts(countsPort);
                        printf("%s trips=%lld\n%s bytes=%lld\n", name.c_str(), after.trips - before.trips,
                               name.c_str(), after.bytes - before.bytes);
                    }
                    fflush(stdout);
                }
            }
        }
    }
    return 0;
}

// What a peer's output says of a case: its best time and, through the
// proxy, the round trips and bytes of its last read.
struct Figure {
    double seconds = HUGE_VAL;
    long long trips = -1;
    double mb = -1;
};

Figure figureOf(const std::string& out, const std::string& name, int warm)
{
    Figure f;
    f.seconds = best(out, warm, name + " seconds=");
    const double trips = best(out, 0, name + " trips=");
    if (trips < 1e9) f.trips = static_cast<long long>(trips);
    const double bytes = best(out, 0, name + " bytes=");
    if (bytes < 1e9 * 1e3) f.mb = bytes / 1048576.0;
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    if (argc > 4 && strcmp(argv[1], "peer") == 0) {
        // argv: peer index, the server's port, the proxy's counting port (0: none)
        zdx_bench::setVmOptions(ZDX_PGJDBC_JAR);
        zdx_test::PgCluster at = pg;
        at.port = atoi(argv[3]);
        const size_t k = static_cast<size_t>(atoi(argv[2]));
        // (Unicode builds first: 0 and 2.)
        return runPeer(zdx_bench::pgOdbcPeers(at)[k], k % 2 == 0, atoi(argv[4]));
    }
    zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zr_wide; CREATE TABLE zr_wide (v VARCHAR(200)); INSERT INTO zr_wide "
                         "SELECT rpad(g::text, 200, '.') FROM generate_series(1, 100000) g; DROP TABLE IF EXISTS "
                         "zr_wide1k; CREATE TABLE zr_wide1k AS SELECT v FROM zr_wide LIMIT 1000; DROP TABLE IF EXISTS "
                         "zr_narrow; CREATE TABLE zr_narrow (a INTEGER, b INTEGER); INSERT INTO zr_narrow SELECT g, "
                         "-g FROM generate_series(1, 1000000) g; ANALYZE zr_wide; ANALYZE zr_wide1k; ANALYZE zr_narrow");
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_read_");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    const std::string exe = zdx_bench::selfExe();
    if (exe.empty()) return 1;
    const std::vector<zdx_bench::OdbcPeer> peers = zdx_bench::pgOdbcPeers(pg);
    const char* only = getenv("ZDX_BENCH_READ");
    for (const int us : kPathUs) {
        if (!pathOn(us)) continue;
        std::unique_ptr<zdx_test::DelayProxy> proxy;
        if (us > 0) proxy = std::make_unique<zdx_test::DelayProxy>(pg.port, us);
        const std::string port = std::to_string(proxy ? proxy->port() : pg.port);
        const std::string counts = std::to_string(proxy ? proxy->countsPort() : 0);
        std::vector<std::string> outs;
        for (size_t k = 0; k < peers.size(); ++k)
            outs.push_back(runProgram({exe, "peer", std::to_string(k), port, counts}));
        std::vector<std::string> java = {zdx_bench::kJavaProgram, "-cp", zdx_bench::peerClassPath(),
                                         "zandorix.bench.OdbcPeers", "read",
                                         "jdbc:postgresql://" + pg.host + ":" + port + "/" + pg.database, pg.user,
                                         pg.password, counts, only ? only : ""};
        for (const Result& r : kResults)
            for (const std::string& a : {std::string(r.name), std::string(r.sql), std::to_string(roundsOf(r, us > 0)),
                                         std::to_string(r.javaFetch)})
                java.push_back(a);
        outs.push_back(runProgram(java));
        if (us == 0) {
            printf("[read] directly on the loopback: seconds, the best of each peer's rounds after those that warm up; "
                   "goal: at most 1.0x psqlODBC\n");
        } else {
            printf("[read] through the proxy, %d us each way (a round trip %.1f ms more): seconds, round trips "
                   "and MB from the server of each read; goals: at most 1.1x psqlODBC, and with autocommit on at "
                   "most MB + 2 round trips\n",
                   us, 2 * us / 1000.0);
        }
        for (const char* mode : kModes) {
            for (const Result& r : kResults) {
                for (const char* way : kWays) {
                    const std::string name = caseName(r, mode, way);
                    if (!caseOn(name)) continue;
                    std::vector<Figure> f;
                    const int warm = warmOf(r, us > 0);
                    for (size_t k = 0; k < peers.size(); ++k) f.push_back(figureOf(outs[k], name, warm));
                    f.push_back(figureOf(outs.back(), caseName(r, mode, "jdbc"), warm));
                    printf("[read]   %s, autocommit %s, %s:\n", r.what, mode,
                           strcmp(way, "bound") == 0 ? "columns bound" : "pyodbc's SQLGetData");
                    for (size_t k = 0; k < f.size(); ++k) {
                        const char* label = k < peers.size() ? peers[k].label : "Java JDBC";
                        printf("[read]     %-18s %8.4f s", label, f[k].seconds);
                        if (f[k].trips >= 0) printf(", %6lld round trips, %7.1f MB", f[k].trips, f[k].mb);
                        printf("\n");
                    }
                    for (int ours = 0; ours < 2; ++ours) {
                        printf("[read]     ratio %s / %s: %.2f; / Java JDBC: %.2f", peers[ours].label,
                               peers[ours + 2].label, f[ours].seconds / f[ours + 2].seconds,
                               f[ours].seconds / f.back().seconds);
                        if (f[ours].trips >= 0 && strcmp(mode, "on") == 0) {
                            const long long most = static_cast<long long>(f[ours].mb) + 2;
                            printf("; round trips %lld, at most %lld%s", f[ours].trips, most,
                                   f[ours].trips <= most ? "" : " (more!)");
                        }
                        printf("\n");
                    }
                }
            }
        }
        fflush(stdout);
    }
    zdx_test::pg_sql(pg, "DROP TABLE zr_wide; DROP TABLE zr_wide1k; DROP TABLE zr_narrow");
    zdx_test::remove_tree(dir);
    return 0;
}
