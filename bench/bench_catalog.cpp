// The catalog functions through unixODBC on 1,000 tables of a private
// PostgreSQL cluster: SQLColumns of each table, SQLPrimaryKeys of each, and
// SQLColumns of all of them in one call, every row read (COLUMN_NAME and
// DATA_TYPE bound), the Unicode builds by the wide functions. This driver's
// two builds beside psqlODBC's two and a Java program asking DatabaseMetaData
// the same; with ZDX_BENCH_BASE=<build folder> also the two builds of another
// tree (an earlier commit's, to show a change's cost). Each peer in a process
// of its own, directly and through the loopback proxy of harness/delay_proxy.h
// (100 us each way); each figure the best of a peer's rounds after the first.
// Run it with bench/run.sh catalog, which starts a private cluster.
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
#include "bench_pyodbc.h"
#include "bench_util.h"
#include "harness/delay_proxy.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::best;
using zdx_bench::check;
using zdx_bench::Clock;
using zdx_bench::runProgram;
using zdx_bench::since;

namespace {

constexpr int kTables = 1000;
constexpr int kRounds = 4;
constexpr char kSchema[] = "zc_cat";
constexpr char kPrefix[] = "zc_t";
constexpr int kPathUs[] = {0, 100};
const char* const kCases[] = {"columns", "keys", "all"};

std::string tableName(int t)
{
    char name[32];
    snprintf(name, sizeof name, "%s%04d", kPrefix, t);
    return name;
}

struct Peer {
    std::string label;
    std::string connect;
    bool wide;
};

// One call of the catalog function on its own statement, every row read;
// the rows.
long callOnce(SQLHDBC dbc, bool wide, const char* fn, const std::string& table)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLCHAR name[256];
    SQLSMALLINT type = 0;
    SQLLEN l1 = 0, l2 = 0;
    const bool keys = strcmp(fn, "keys") == 0;
    const std::string schema = kSchema;
    SQLRETURN rc;
    if (wide) {
        const std::vector<SQLWCHAR> s = zdx_bench::wideText(schema.c_str()), t = zdx_bench::wideText(table.c_str());
        SQLWCHAR* sp = const_cast<SQLWCHAR*>(s.data());
        SQLWCHAR* tp = const_cast<SQLWCHAR*>(t.data());
        rc = keys ? SQLPrimaryKeysW(st, nullptr, 0, sp, SQL_NTS, tp, SQL_NTS)
                  : SQLColumnsW(st, nullptr, 0, sp, SQL_NTS, tp, SQL_NTS, nullptr, 0);
    } else {
        SQLCHAR* sp = (SQLCHAR*)schema.c_str();
        SQLCHAR* tp = (SQLCHAR*)table.c_str();
        rc = keys ? SQLPrimaryKeys(st, nullptr, 0, sp, SQL_NTS, tp, SQL_NTS)
                  : SQLColumns(st, nullptr, 0, sp, SQL_NTS, tp, SQL_NTS, nullptr, 0);
    }
    check(rc, SQL_HANDLE_STMT, st, fn);
    SQLBindCol(st, 4, SQL_C_CHAR, name, sizeof name, &l1);
    if (!keys) SQLBindCol(st, 5, SQL_C_SSHORT, &type, 0, &l2);
    long rows = 0;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) ++rows;
    check(rc, SQL_HANDLE_STMT, st, "SQLFetch");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rows;
}

// A peer's rounds (its process): "<case> seconds=S" per round.
int runPeer(const Peer& p)
{
    zdx_bench::OdbcConnection c(p.connect);
    for (int round = 0; round < kRounds; ++round) {
        for (const char* fn : kCases) {
            long rows = 0;
            const auto t0 = Clock::now();
            if (strcmp(fn, "all") == 0) {
                rows = callOnce(c.dbc, p.wide, "columns", "%");
            } else {
                for (int t = 1; t <= kTables; ++t) rows += callOnce(c.dbc, p.wide, fn, tableName(t));
            }
            const double s = since(t0);
            const long want = strcmp(fn, "keys") == 0 ? kTables : 5L * kTables;
            if (rows != want) fprintf(stderr, "%s %s: %ld rows\n", p.label.c_str(), fn, rows);
            printf("%s seconds=%.6f\n", fn, s);
            fflush(stdout);
        }
    }
    return 0;
}

// The peers through unixODBC: this tree's builds, another tree's where
// ZDX_BENCH_BASE names its build folder (registered in odbcinst.ini), and
// psqlODBC's.
std::vector<Peer> peersOf(const zdx_test::PgCluster& pg)
{
    std::vector<Peer> peers;
    const std::vector<zdx_bench::OdbcPeer> known = zdx_bench::pgOdbcPeers(pg);
    peers.push_back({known[0].label, known[0].connect, true});
    peers.push_back({known[1].label, known[1].connect, false});
    if (const char* base = getenv("ZDX_BENCH_BASE"); base && *base) {
        const std::string jdbc = zdx_bench::pgKeywords(pg);
        peers.push_back({"base Unicode", "DRIVER={Zandorix base Unicode};" + jdbc, true});
        peers.push_back({"base ANSI", "DRIVER={Zandorix base ANSI};" + jdbc, false});
    }
    peers.push_back({known[2].label, known[2].connect, true});
    peers.push_back({known[3].label, known[3].connect, false});
    return peers;
}

// A peer's process: "peer INDEX PORT", the server (or the proxy) at PORT.
int peerMain(const zdx_test::PgCluster& pg, char** argv)
{
    zdx_bench::setVmOptions(ZDX_PGJDBC_JAR);
    zdx_test::PgCluster at = pg;
    at.port = atoi(argv[3]);
    return runPeer(peersOf(at)[static_cast<size_t>(atoi(argv[2]))]);
}

}  // namespace

int main(int argc, char** argv)
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    if (argc > 3 && strcmp(argv[1], "peer") == 0) return peerMain(pg, argv);
    const std::string made = zdx_test::pg_sql(
        pg, std::string("DROP SCHEMA IF EXISTS ") + kSchema + " CASCADE; CREATE SCHEMA " + kSchema +
                "; DO $$ BEGIN FOR t IN 1.." + std::to_string(kTables) + " LOOP EXECUTE format('CREATE TABLE " +
                kSchema + "." + kPrefix +
                "%s (id INT PRIMARY KEY, a VARCHAR(20), b NUMERIC(10,2), c DATE, d TEXT)', lpad(t::text, 4, '0')); "
                "END LOOP; END $$");
    if (made.find("ERROR") != std::string::npos) {
        fprintf(stderr, "%s\n", made.c_str());
        return 1;
    }
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_catalog_");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    zdx_bench::registerBase(ini.odbcinst_ini_path());
    const std::string exe = zdx_bench::selfExe();
    if (exe.empty()) return 1;
    const std::vector<Peer> peers = peersOf(pg);
    for (const int us : kPathUs) {
        std::unique_ptr<zdx_test::DelayProxy> proxy;
        if (us > 0) proxy = std::make_unique<zdx_test::DelayProxy>(pg.port, us);
        const std::string port = std::to_string(proxy ? proxy->port() : pg.port);
        std::vector<std::string> outs;
        for (size_t k = 0; k < peers.size(); ++k) outs.push_back(runProgram({exe, "peer", std::to_string(k), port}));
        outs.push_back(runProgram({zdx_bench::kJavaProgram, "-cp", zdx_bench::peerClassPath(),
                                   "zandorix.bench.CatalogPeer",
                                   "jdbc:postgresql://" + pg.host + ":" + port + "/" + pg.database, pg.user,
                                   pg.password, kSchema, kPrefix, std::to_string(kTables), std::to_string(kRounds)}));
        if (us == 0) {
            printf("[catalog] directly on the loopback: ms a call (all: one call), the best round after the first\n");
        } else {
            printf("[catalog] through the proxy, %d us each way: ms a call (all: one call)\n", us);
        }
        for (const char* fn : kCases) {
            const bool one = strcmp(fn, "all") == 0;
            printf("[catalog]   %s:\n", one ? "SQLColumns of all 1,000 tables (5,000 rows) in one call"
                                            : strcmp(fn, "keys") == 0 ? "SQLPrimaryKeys of each of 1,000 tables"
                                                                      : "SQLColumns of each of 1,000 tables");
            std::vector<double> ms;
            for (const std::string& out : outs) ms.push_back(best(out, 1, std::string(fn) + " seconds=") * 1000 /
                                                             (one ? 1 : kTables));
            for (size_t k = 0; k < outs.size(); ++k)
                printf("[catalog]     %-18s %8.3f ms\n", k < peers.size() ? peers[k].label.c_str() : "Java JDBC",
                       ms[k]);
            // This tree's builds (0, 1) beside psqlODBC's of the same width, the
            // Java program and, when there, the other tree's (2, 3).
            const size_t psql = peers.size() - 2;
            for (size_t ours = 0; ours < 2; ++ours) {
                printf("[catalog]     ratio %s / %s: %.2f; / Java JDBC: %.2f", peers[ours].label.c_str(),
                       peers[psql + ours].label.c_str(), ms[ours] / ms[psql + ours], ms[ours] / ms.back());
                if (psql > 2) printf("; / %s: %.2f", peers[ours + 2].label.c_str(), ms[ours] / ms[ours + 2]);
                printf("\n");
            }
        }
        fflush(stdout);
    }
    zdx_test::pg_sql(pg, std::string("DROP SCHEMA ") + kSchema + " CASCADE");
    zdx_test::remove_tree(dir);
    return 0;
}
