// The same work through unixODBC with this driver (both builds, over
// PostgreSQL's JDBC driver), with psqlODBC (both builds) and as a plain Java
// JDBC loop in the same process, on a private PostgreSQL cluster:
//  - fetch 1M rows x 4 columns (integer, bigint, varchar(20), timestamp)
//    with SQLBindCol and SQLFetch;
//  - insert 100k rows with parameter arrays of 1000;
//  - the resident size while this driver reads 10M narrow rows forward only
//    (autocommit off, so that the JDBC driver streams by the fetch size).
// Run it with bench/run.sh odbc, which starts the cluster.
#include <dlfcn.h>
#include <jni.h>
#include <link.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_java.h"
#include "bench_util.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::Clock;
using zdx_bench::findVm;
using zdx_bench::Java;
using zdx_bench::check;
using zdx_bench::since;
using zdx_bench::statusKb;

namespace {

constexpr int kFetchRows = 1000000;
constexpr int kInsertRows = 100000;
constexpr int kArray = 1000;
constexpr long kNarrowRows = 10000000;
constexpr int kRounds = 3;
const char kPsqlOdbcWide[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
const char kPsqlOdbcNarrow[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so";

struct Odbc {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    explicit Odbc(const std::string& connect)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "connect " + connect.substr(0, connect.find(';')));
    }
    ~Odbc()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    void exec(const std::string& sql) const
    {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
};

// The forward read of the benchmark's query with four bound columns.
double odbcFetch(const Odbc& c, const char* sql, long* rows)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    SQLINTEGER i = 0;
    SQLBIGINT bi = 0;
    SQLCHAR v[21];
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN l1, l2, l3, l4;
    SQLBindCol(st, 1, SQL_C_SLONG, &i, 0, &l1);
    SQLBindCol(st, 2, SQL_C_SBIGINT, &bi, 0, &l2);
    SQLBindCol(st, 3, SQL_C_CHAR, v, sizeof v, &l3);
    SQLBindCol(st, 4, SQL_C_TYPE_TIMESTAMP, &ts, 0, &l4);
    const auto t0 = Clock::now();
    check(SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, sql);
    long n = 0, sum = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        ++n;
        sum += i + bi + l3 + ts.second;
    }
    check(rc, SQL_HANDLE_STMT, st, "fetch");
    const double t = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    *rows = n + (sum == 42 ? 1 : 0);
    return t;
}

// 100k rows with parameter arrays of 1000, column-wise, autocommit on.
double odbcInsert(const Odbc& c, const std::string& table)
{
    c.exec("TRUNCATE " + table);
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    std::vector<SQLINTEGER> ids(kArray);
    std::vector<SQLBIGINT> bis(kArray);
    std::vector<char> names(kArray * 21);
    std::vector<SQLLEN> nameLens(kArray, SQL_NTS);
    std::vector<SQL_TIMESTAMP_STRUCT> stamps(kArray);
    SQLULEN processed = 0;
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kArray)), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, bis.data(), 0, nullptr);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, names.data(), 21, nameLens.data());
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, stamps.data(), 0,
                     nullptr);
    const std::string sql = "INSERT INTO " + table + " VALUES (?, ?, ?, ?)";
    const auto t0 = Clock::now();
    check(SQLPrepare(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
    for (int base = 0; base < kInsertRows; base += kArray) {
        for (int k = 0; k < kArray; ++k) {
            const int i = base + k;
            ids[k] = i;
            bis[k] = i * 1000003LL;
            snprintf(&names[k * 21], 21, "row %d", i);
            stamps[k] = SQL_TIMESTAMP_STRUCT{2020, 1, static_cast<SQLUSMALLINT>(1 + i / 86400),
                                             static_cast<SQLUSMALLINT>(i / 3600 % 24),
                                             static_cast<SQLUSMALLINT>(i / 60 % 60),
                                             static_cast<SQLUSMALLINT>(i % 60), 0};
        }
        check(SQLExecute(st), SQL_HANDLE_STMT, st, "insert");
        if (processed != kArray) {
            fprintf(stderr, "insert: %lu sets processed\n", static_cast<unsigned long>(processed));
            exit(1);
        }
    }
    const double t = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return t;
}

struct Driver {
    const char* label;
    std::string connect;
};

// times: this driver's two builds, psqlODBC's two builds, the Java loop.
void printRatios(const char* what, const std::vector<std::pair<std::string, double>>& times, double target)
{
    printf("[odbc] %s\n", what);
    for (const auto& [name, t] : times) printf("[odbc]   %-18s %7.3f s\n", name.c_str(), t);
    for (int ours = 0; ours < 2; ++ours) {
        printf("[odbc]   ratio %s / %s: %.2f (target <= %.1f); / %s: %.2f\n", times[ours].first.c_str(),
               times[ours + 2].first.c_str(), times[ours].second / times[ours + 2].second, target,
               times[4].first.c_str(), times[ours].second / times[4].second);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) {
        fprintf(stderr, "no cluster: %s\n", pg.reason.c_str());
        return 1;
    }
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_odbc_");
    std::string vmOptions = "-Djava.class.path=" ZDX_PGJDBC_JAR ":" ZDX_BENCH_CLASSES;
    if (const char* extra = getenv("ZDX_BENCH_VM_OPTIONS")) vmOptions += std::string(" ") + extra;
    setenv("ZDX_JVM_OPTS", vmOptions.c_str(), 1);
    zdx_test::OdbcIni ini;
    {
        FILE* f = fopen(ini.odbcinst_ini_path().c_str(), "a");
        fprintf(f, "[PostgreSQL Unicode]\nDriver = %s\n\n[PostgreSQL ANSI]\nDriver = %s\n\n", kPsqlOdbcWide,
                kPsqlOdbcNarrow);
        fclose(f);
    }
    const std::string jdbc = "JDBC={org.postgresql.xa.PGXADataSource;org.postgresql.xa.PGXADataSource};URL={"
                             "ServerName=" + pg.host + ";PortNumber=" + std::to_string(pg.port) +
                             ";DatabaseName=" + pg.database + "};UID=" + pg.user + ";PWD=" + pg.password;
    const std::string psql = "Server=" + pg.host + ";Port=" + std::to_string(pg.port) + ";Database=" + pg.database +
                             ";Uid=" + pg.user + ";Pwd=" + pg.password;
    const Driver drivers[] = {
        {"Zandorix Unicode", std::string("DRIVER={") + zdx_test::kDriverWide + "};" + jdbc},
        {"Zandorix ANSI", std::string("DRIVER={") + zdx_test::kDriverNarrow + "};" + jdbc},
        {"psqlODBC Unicode", "DRIVER={PostgreSQL Unicode};" + psql},
        {"psqlODBC ANSI", "DRIVER={PostgreSQL ANSI};" + psql},
    };

    // The resident size of long forward reads, each in a process of its own
    // (one Java VM per process, its options fixed when it starts): the
    // JVM's default heap sizing, twice as many rows, and an initial heap of
    // 32 MB (ZDX_JVM_OPTS=-Xms32m).
    if (argc < 2) {
        const struct {
            long rows;
            const char* vm;
        } runs[] = {{kNarrowRows / 2, ""}, {kNarrowRows, ""}, {kNarrowRows, "-Xms32m"}};
        for (const auto& r : runs) {
            fflush(stdout);
            if (pid_t pid = fork(); pid == 0) {
                setenv("ZDX_BENCH_VM_OPTIONS", r.vm, 1);
                const std::string rows = std::to_string(r.rows);
                execl("/proc/self/exe", "bench_odbc", "memory", rows.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            } else {
                int status = 0;
                waitpid(pid, &status, 0);
            }
        }
    } else {
        Odbc c(drivers[0].connect + ";NOAC=1;FBS=1000");
        const long rowsAsked = atol(argv[2]);
        const long baseKb = statusKb("VmRSS:");
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        SQLBindCol(st, 1, SQL_C_SLONG, &v, 0, &ind);
        const auto t0 = Clock::now();
        check(SQLExecDirect(st, (SQLCHAR*)("SELECT g FROM generate_series(1, " + std::to_string(rowsAsked) +
                                           ") g").c_str(),
                            SQL_NTS),
              SQL_HANDLE_STMT, st, "narrow");
        long n = 0;
        while (SQLFetch(st) == SQL_SUCCESS) ++n;
        const double t = since(t0);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT);
        const char* vm = getenv("ZDX_BENCH_VM_OPTIONS");
        printf("[odbc] memory (VM options: %s): %ld narrow rows read forward only in %.2f s, autocommit off, 1000 "
               "rows per block; peak resident %.1f MB above the connected process (target <= 64 MB)\n",
               vm && *vm ? vm : "the JVM's defaults", n, t, (statusKb("VmHWM:") - baseKb) / 1024.0);
        return 0;
    }

    Odbc setup(drivers[0].connect);
    setup.exec("DROP TABLE IF EXISTS zb_fetch");
    setup.exec("CREATE TABLE zb_fetch (i INTEGER PRIMARY KEY, bi BIGINT, v VARCHAR(20), ts TIMESTAMP)");
    setup.exec("INSERT INTO zb_fetch SELECT g, g * 1000003::bigint, 'row ' || g, "
               "TIMESTAMP '2020-01-01' + g * INTERVAL '1 second' FROM generate_series(1, " +
               std::to_string(kFetchRows) + ") g");
    setup.exec("DROP TABLE IF EXISTS zb_insert");
    setup.exec("CREATE TABLE zb_insert (i INTEGER, bi BIGINT, v VARCHAR(20), ts TIMESTAMP)");

    Java java;
    if (JavaVM* vm = findVm()) {
        vm->AttachCurrentThread(reinterpret_cast<void**>(&java.env), nullptr);
        java.peers = java.env->FindClass("zandorix/bench/OdbcPeers");
    }
    if (!java.ok()) {
        fprintf(stderr, "the Java loops are not reachable\n");
        return 1;
    }
    const std::string url = "jdbc:postgresql://" + pg.host + ":" + std::to_string(pg.port) + "/" + pg.database;
    const char kQuery[] = "SELECT i, bi, v, ts FROM zb_fetch ORDER BY i";

    std::vector<Odbc*> conns;
    for (const Driver& d : drivers) conns.push_back(new Odbc(d.connect));

    // Fetch: each side's best of the rounds after a warm-up round.
    std::vector<std::pair<std::string, double>> fetch;
    for (const Driver& d : drivers) fetch.emplace_back(d.label, 1e9);
    fetch.emplace_back("Java JDBC loop", 1e9);
    for (int round = 0; round <= kRounds; ++round) {
        for (size_t k = 0; k < conns.size(); ++k) {
            java.gc();
            long rows = 0;
            const double t = odbcFetch(*conns[k], kQuery, &rows);
            if (rows != kFetchRows) fprintf(stderr, "%s read %ld rows\n", drivers[k].label, rows);
            if (round) fetch[k].second = std::min(fetch[k].second, t);
        }
        java.gc();
        const double j = java.call("fetch", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)J",
                                   java.str(url), java.str(pg.user), java.str(pg.password), java.str(kQuery));
        if (round) fetch[4].second = std::min(fetch[4].second, j);
    }
    printRatios("fetch 1M rows x 4 columns (integer, bigint, varchar(20), timestamp), SQLBindCol + SQLFetch:", fetch,
                1.0);

    // Insert: 100k rows with parameter arrays of 1000.
    std::vector<std::pair<std::string, double>> insert;
    for (const Driver& d : drivers) insert.emplace_back(d.label, 1e9);
    insert.emplace_back("Java JDBC batches", 1e9);
    for (int round = 0; round <= kRounds; ++round) {
        for (size_t k = 0; k < conns.size(); ++k) {
            java.gc();
            const double t = odbcInsert(*conns[k], "zb_insert");
            if (round) insert[k].second = std::min(insert[k].second, t);
        }
        setup.exec("TRUNCATE zb_insert");
        java.gc();
        const double j = java.call("insert",
                                   "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;II)J",
                                   java.str(url), java.str(pg.user), java.str(pg.password), java.str("zb_insert"),
                                   kInsertRows, kArray);
        if (round) insert[4].second = std::min(insert[4].second, j);
    }
    printRatios("insert 100k rows (integer, bigint, varchar(20), timestamp) with parameter arrays of 1000:", insert,
                0.7);

    for (Odbc* c : conns) delete c;
    setup.exec("DROP TABLE zb_fetch");
    setup.exec("DROP TABLE zb_insert");
    zdx_test::remove_tree(dir);
    return 0;
}
