// The same work through unixODBC with this driver (both builds, over
// PostgreSQL's JDBC driver), with psqlODBC (both builds) and as a plain Java
// JDBC loop, each peer in a process of its own, on a private PostgreSQL
// cluster:
//  - fetch 1M rows x 4 columns (integer, bigint, varchar(20), timestamp),
//    at a rowset of 1 (SQLBindCol and SQLFetch) and of 1000 rows bound
//    column-wise; this driver with 1000 rows per fetch block, the Java loop
//    with a fetch size of 1000 inside a transaction, warmed up until the JIT
//    has compiled it, with the getters this driver's block reader uses;
//  - insert 100k rows with parameter arrays of 1000;
//  - the time to the first row of the 1M-row fetch query, autocommit on
//    (this driver also with autocommit off), the Java loop's with a fetch
//    size of 1000 inside a transaction;
//  - short statements run anew 3000 times on one statement handle with
//    SQLExecDirect, on PostgreSQL and on embedded H2 (this driver and a Java
//    peer in a process of its own): a one-row SELECT by key (the key a
//    bound parameter, as pyodbc runs a query, and written in the text), with
//    autocommit on and inside one transaction, and a one-row INSERT and an
//    UPDATE by key with bound parameters, autocommit on; the SELECTs (bound
//    and as pyodbc reads) and the UPDATE again with a query timeout of 30 s
//    on the statement handle, beside their times without it;
//  - the same short statements on PostgreSQL again through a loopback proxy
//    of the tests' (harness/delay_proxy.h) that holds each chunk 100 us each
//    way, as a network would, beside their times without it: what a
//    statement takes more counts its round trips;
//  - the resident size while this driver reads 5M and 10M narrow rows
//    forward only, with the VM's default options, autocommit on and off;
//  - results set aside, this driver beside psqlODBC: 2 and 10 statements
//    over a table of short values in varchar(4000), each executed with its
//    first row fetched before the next runs, and 50 statements each with an
//    unread result of 15 MB; the resident size above the connected process
//    once all are executed, and the peak until each is read to its end;
//  - statements kept open, as a statement cache keeps them, this driver
//    beside psqlODBC: 1, 100, 1000 and 5000 statement handles on one
//    connection, each with a 3-row SELECT executed and its result read to
//    its end or left unread; the resident size per statement (the least of
//    three processes');
//  - the size of the temporary file this driver keeps a result's rows in,
//    per build: 1M rows of 100 characters, autocommit on, after the execute
//    and its first row, and after a SELECT 1 on another statement.
// Each figure is the best of the rounds after those that warm up (of the
// short statements' three passes over all peers); the fetches show each
// peer's process CPU beside their times.
// Run it with bench/run.sh odbc, which starts the cluster. To profile:
// ZDX_BENCH_ONLY=fetch|insert|first-row|short|memory|setaside|statements|
// tempfile runs one part (short-pg or short-h2 one database's short
// statements, short-proxy PostgreSQL's with and without the proxy,
// ZDX_BENCH_FORM=<form>[,<form>...] those forms of them), =fetch-ours this driver's fetches
// alone (with process CPU times), ZDX_BENCH_WRAP runs those, the short
// statements' and the open statements' peers under a command ('%' in it
// becomes the peer's tag: heaptrack's output, say), and ZDX_BENCH_PERFMAP has its
// VM write a map of its compiled code for perf. ZDX_BENCH_PROXY_US sets the
// proxy's delay each way in microseconds.
// ZDX_BENCH_PROPERTIES adds data source properties to this driver's
// ("PreparedStatementCacheQueries=256", say), to set one build against
// another form of the same one.
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench_proc.h"
#include "harness/delay_proxy.h"
#include "bench_pyodbc.h"
#include "bench_util.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::Clock;
using zdx_bench::best;
using zdx_bench::runProgram;
using zdx_bench::check;
using zdx_bench::since;
using zdx_bench::statusKb;

namespace {

constexpr int kFetchRows = 1000000;
constexpr int kInsertRows = 100000;
constexpr int kArray = 1000;
constexpr int kShortRuns = 3000;
constexpr int kRowset = 1000;
constexpr long kNarrowRows = 10000000;
// The tables of the results set aside: short values in a varchar(4000), and
// 15 MB of values of 100 characters.
constexpr int kShortValueRows = 100000;
constexpr int kUnreadRows = 150000;
// Every peer's first five rounds warm up: the VM's JIT compiles meanwhile,
// and PostgreSQL's JDBC driver runs a text as a prepared statement of the
// server's, whose results come in binary, from its fifth execution on; the
// figures are the best of the rounds after them.
constexpr int kRounds = 8;
constexpr int kWarm = 5;
constexpr int kJavaRounds = 8;
// The short statements' peers run one after another, that many times over:
// each figure is the best of its passes, so that a stretch of a busy
// machine (or server) falls on no one peer alone.
constexpr int kShortPasses = 3;
const char kQuery[] = "SELECT i, bi, v, ts FROM zb_fetch ORDER BY i";
// The statements kept open: a short result of 3 small rows.
const char kThreeRows[] = "SELECT i, v FROM zb_fetch WHERE i <= 3 ORDER BY i";
constexpr int kWarmStatements = 3000;
constexpr int kStatementRounds = 3;
// The prefix of the names of the temporary files this driver keeps rows
// read ahead in.
const char kRowsFile[] = "/zdxrows";
// The short statements through the proxy: the microseconds it holds each
// chunk each way (ZDX_BENCH_PROXY_US sets another), and the statements a
// round, fewer than direct as each takes a few round trips' delay more.
constexpr int kProxyUs = 100;
constexpr int kProxyShortRuns = 1000;

using Odbc = zdx_bench::OdbcConnection;

// The forward read of the benchmark's query, a row at a time.
double fetchRows(const Odbc& c, long* rows)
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
    check(SQLExecDirect(st, (SQLCHAR*)kQuery, SQL_NTS), SQL_HANDLE_STMT, st, kQuery);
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

// The same in rowsets of kRowset rows bound column-wise.
double fetchRowsets(const Odbc& c, long* rows)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    std::vector<SQLINTEGER> i(kRowset);
    std::vector<SQLBIGINT> bi(kRowset);
    std::vector<SQLCHAR> v(kRowset * 21);
    std::vector<SQL_TIMESTAMP_STRUCT> ts(kRowset);
    std::vector<SQLLEN> l1(kRowset), l2(kRowset), l3(kRowset), l4(kRowset);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kRowset)), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLBindCol(st, 1, SQL_C_SLONG, i.data(), 0, l1.data());
    SQLBindCol(st, 2, SQL_C_SBIGINT, bi.data(), 0, l2.data());
    SQLBindCol(st, 3, SQL_C_CHAR, v.data(), 21, l3.data());
    SQLBindCol(st, 4, SQL_C_TYPE_TIMESTAMP, ts.data(), 0, l4.data());
    const auto t0 = Clock::now();
    check(SQLExecDirect(st, (SQLCHAR*)kQuery, SQL_NTS), SQL_HANDLE_STMT, st, kQuery);
    long n = 0, sum = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        for (SQLULEN r = 0; r < fetched; ++r) sum += i[r] + bi[r] + l3[r] + ts[r].second;
        n += static_cast<long>(fetched);
    }
    check(rc, SQL_HANDLE_STMT, st, "fetch");
    const double t = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    *rows = n + (sum == 42 ? 1 : 0);
    return t;
}

// 100k rows with parameter arrays of 1000, column-wise, autocommit on.
double insertRows(const Odbc& c, const std::string& table)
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

// The short statements, each run anew kShortRuns times on one statement
// handle with SQLExecDirect, as an application that runs them one after
// another does; the Java peer (OdbcPeers.shortOnce) runs the same forms with
// the same JDBC driver: a PreparedStatement made anew per statement where
// SQLExecDirect prepares anew, a Statement where the key is in the text.
struct ShortForm {
    const char* name;   // OdbcPeers' name of the form too
    const char* what;
    bool transaction;
    bool literal;
    bool select;
    // The form it repeats with a query timeout set on its statement handle
    // (pyodbc's cnxn.timeout sets one on every cursor), or null.
    const char* timeoutOf = nullptr;
};
// The query timeout of those forms, in seconds: none of their statements
// comes near it.
constexpr int kShortTimeout = 30;
const ShortForm kShortForms[] = {
    {"select", "a one-row SELECT by key, the key a bound parameter, autocommit on", false, false, true},
    {"select-tx", "a one-row SELECT by key, the key a bound parameter, inside one transaction", true, false, true},
    {"literal", "a one-row SELECT by key, the key in the text, autocommit on", false, true, true},
    {"literal-tx", "a one-row SELECT by key, the key in the text, inside one transaction", true, true, true},
    {"insert", "a one-row INSERT (integer, bigint, varchar(20), timestamp) with bound parameters, autocommit on",
     false, false, false},
    {"update", "an UPDATE of one row by key with bound parameters, autocommit on", false, false, false},
    {"insert-tx", "a one-row INSERT (integer, bigint, varchar(20), timestamp) with bound parameters, inside one "
     "transaction", true, false, false},
    {"update-tx", "an UPDATE of one row by key with bound parameters, inside one transaction", true, false, false},
    {"pyodbc", "a one-row SELECT by key read as pyodbc reads it (bench_pyodbc.h: the text prepared once, SQLExecute "
     "with the key bound, the result described twice, SQLGetData per column), autocommit on", false, false, true},
    {"select+timeout", "the one-row SELECT by key of `select` with a query timeout of 30 s", false, false, true,
     "select"},
    {"update+timeout", "the UPDATE of one row by key of `update` with a query timeout of 30 s", false, false, false,
     "update"},
    {"pyodbc+timeout", "the SELECT by key of `pyodbc` with a query timeout of 30 s (pyodbc's cnxn.timeout)", false,
     false, true, "pyodbc"},
};

const ShortForm& shortForm(const std::string& name)
{
    for (const ShortForm& f : kShortForms)
        if (name == f.name) return f;
    fprintf(stderr, "no short form %s\n", name.c_str());
    exit(1);
}

// One round of `runs` SELECTs by key run as pyodbc runs them on one cursor
// (one statement handle, its text prepared once): the seconds taken.
double pyodbcRound(const Odbc& c, int keys, int runs, bool timeout)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    if (timeout) SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kShortTimeout), 0);
    SQLINTEGER key = 0;
    std::vector<unsigned char> buffer;
    std::string prepared;
    long sum = 0;
    const auto t0 = Clock::now();
    for (int k = 0; k < runs; ++k) {
        key = 1 + k * 7919 % keys;
        zdx_bench::pyodbcExecute(st, "SELECT i, bi, v, ts FROM zb_fetch WHERE i = ?", &key, c.wide, &prepared);
        const std::vector<SQLSMALLINT> types = zdx_bench::pyodbcDescribe(st, c.wide);
        check(SQLFetch(st), SQL_HANDLE_STMT, st, "pyodbc fetch");
        sum += zdx_bench::pyodbcRow(st, types, &buffer);
        if (SQLFetch(st) != SQL_NO_DATA) fprintf(stderr, "pyodbc: more than one row\n");
        SQLFreeStmt(st, SQL_CLOSE);
    }
    const double t = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (sum == 42) puts("");
    return t;
}

// One round of `runs` statements of a short form over a table of `keys`
// rows: the seconds taken.
double shortRound(const Odbc& c, const ShortForm& f, int keys, int round, int runs = kShortRuns)
{
    if (strncmp(f.name, "pyodbc", 6) == 0) return pyodbcRound(c, keys, runs, f.timeoutOf != nullptr);
    if (f.transaction)
        SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    if (f.timeoutOf) SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kShortTimeout), 0);
    SQLINTEGER key = 0, i = 0;
    SQLBIGINT bi = 0;
    SQLCHAR v[21];
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN l1, l2, l3 = SQL_NTS, l4;
    const bool insert = strncmp(f.name, "insert", 6) == 0;
    std::string sql;
    if (f.select) {
        if (!f.literal) SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
        SQLBindCol(st, 1, SQL_C_SLONG, &i, 0, &l1);
        SQLBindCol(st, 2, SQL_C_SBIGINT, &bi, 0, &l2);
        SQLBindCol(st, 3, SQL_C_CHAR, v, sizeof v, &l3);
        SQLBindCol(st, 4, SQL_C_TYPE_TIMESTAMP, &ts, 0, &l4);
        sql = "SELECT i, bi, v, ts FROM zb_fetch WHERE i = ?";
    } else if (insert) {
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &i, 0, nullptr);
        SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &bi, 0, nullptr);
        SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, v, sizeof v, &l3);
        SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &ts, 0, nullptr);
        sql = "INSERT INTO zb_short_insert VALUES (?, ?, ?, ?)";
    } else {
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &bi, 0, nullptr);
        SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
        sql = "UPDATE zb_fetch SET bi = ? WHERE i = ?";
    }
    const std::string text = "SELECT i, bi, v, ts FROM zb_fetch WHERE i = ";
    long sum = 0;
    const auto t0 = Clock::now();
    for (int k = 0; k < runs; ++k) {
        key = 1 + k * 7919 % keys;
        if (f.literal) sql = text + std::to_string(key);
        if (insert) {
            i = round * runs + k;
            bi = i * 1000003LL;
            snprintf(reinterpret_cast<char*>(v), sizeof v, "row %d", i);
            ts = SQL_TIMESTAMP_STRUCT{2020, 1, 1, 0, 0, 0, 0};
        } else if (!f.select) {
            bi = key * 1000003LL + round;
        }
        check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
        if (f.select) {
            check(SQLFetch(st), SQL_HANDLE_STMT, st, "short fetch");
            sum += i;
            SQLCloseCursor(st);
        }
    }
    if (f.transaction) check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
    const double t = since(t0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (f.transaction)
        SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (sum == 42) puts("");
    return t;
}

// Embedded H2 for the short statements: each peer's process makes the same
// tables in a database in its memory.
constexpr int kH2Keys = 100000;
const char kH2Setup[] =
    "CREATE TABLE zb_fetch (i INTEGER PRIMARY KEY, bi BIGINT, v VARCHAR(20), ts TIMESTAMP);"
    "INSERT INTO zb_fetch SELECT X, X * 1000003, 'row ' || X, DATEADD('SECOND', X, TIMESTAMP '2020-01-01 00:00:00') "
    "FROM SYSTEM_RANGE(1, 100000);"
    "CREATE TABLE zb_short_insert (i INTEGER, bi BIGINT, v VARCHAR(20), ts TIMESTAMP)";
const char kH2Url[] = "jdbc:h2:mem:zb_short";

using Peer = zdx_bench::OdbcPeer;

// ZDX_BENCH_PERFMAP: the VM writes /tmp/perf-PID.map for a profile of this
// peer (its VM needs -XX:+StartAttachListener).
void writePerfMap()
{
    if (!getenv("ZDX_BENCH_PERFMAP")) return;
    const std::string cmd =
        "/usr/lib/jvm/default-java/bin/jcmd " + std::to_string(getpid()) + " Compiler.perfmap >/dev/null 2>&1";
    if (system(cmd.c_str()) != 0) fprintf(stderr, "jcmd failed\n");
}

void printTimes(const char* what, const std::vector<std::pair<std::string, double>>& times, const char* target)
{
    printf("[odbc] %s\n", what);
    for (const auto& [name, t] : times) printf("[odbc]   %-18s %7.3f s\n", name.c_str(), t);
    for (int ours = 0; ours < 2; ++ours) {
        printf("[odbc]   ratio %s / %s: %.2f; / %s: %.2f (%s)\n", times[ours].first.c_str(),
               times[ours + 2].first.c_str(), times[ours].second / times[ours + 2].second, times[4].first.c_str(),
               times[ours].second / times[4].second, target);
    }
}

// CPU seconds of this process so far, every thread's.
double processCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Results set aside (a peer's process): `statements` statements over the
// table, each executed (with its first row fetched when `first` is set)
// before the next; prints the resident size above the connected process
// once all are executed, and the peak until each is read to its end.
int setAside(const Peer& p, const std::string& table, int statements, bool first)
{
    const bool ours = p.label[0] == 'Z';
    Odbc c(p.connect + (ours ? ";FBS=1000" : ""));
    c.exec("SELECT 1");
    const long baseKb = statusKb("VmRSS:");
    // The peak from here on (the VM's start and the connect not counted).
    if (FILE* f = fopen("/proc/self/clear_refs", "w")) {
        fputs("5", f);
        fclose(f);
    }
    const std::string sql = "SELECT id, v FROM " + table;
    std::vector<SQLHSTMT> sts(static_cast<size_t>(statements));
    for (SQLHSTMT& st : sts) {
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
        check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
        if (first) check(SQLFetch(st), SQL_HANDLE_STMT, st, "first row");
    }
    const long heldKb = statusKb("VmRSS:") - baseKb;
    long rows = 0;
    for (SQLHSTMT st : sts) {
        long n = first ? 1 : 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) ++n;
        check(rc, SQL_HANDLE_STMT, st, "fetch");
        rows += n;
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    printf("resident=%.1f\npeak=%.1f\nrows=%ld\n", heldKb / 1024.0, (statusKb("VmHWM:") - baseKb) / 1024.0, rows);
    return 0;
}

// Statements kept open (a peer's process), as a statement cache keeps
// them: `statements` handles on one connection, each with the 3-row SELECT
// executed and read to its end (`read`) or left unread, none closed; prints
// the resident size above the connected process per statement, and the
// rows read.
int openStatements(const Peer& p, int statements, bool read)
{
    Odbc c(p.connect);
    // The first statements load what every later one uses, and let the
    // VM compile what they run, as in a process that has run a while: the
    // figure is what each statement kept open holds.
    auto run = [&](SQLHSTMT st) {
        check(SQLExecDirect(st, (SQLCHAR*)kThreeRows, SQL_NTS), SQL_HANDLE_STMT, st, kThreeRows);
        long n = 0;
        if (!read) return n;
        SQLINTEGER i = 0;
        SQLCHAR v[21];
        SQLLEN l1, l2;
        SQLBindCol(st, 1, SQL_C_SLONG, &i, 0, &l1);
        SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &l2);
        SQLRETURN rc;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) ++n;
        check(rc, SQL_HANDLE_STMT, st, "fetch");
        // The buffers go out of scope: the handle keeps no binding to them.
        SQLFreeStmt(st, SQL_UNBIND);
        return n;
    };
    for (int k = 0; k < kWarmStatements; ++k) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
        run(st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    const long baseKb = statusKb("VmRSS:");
    std::vector<SQLHSTMT> sts(static_cast<size_t>(statements));
    long rows = 0;
    for (SQLHSTMT& st : sts) {
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
        rows += run(st);
    }
    const long heldKb = statusKb("VmRSS:") - baseKb;
    printf("kb=%.2f\nrows=%ld\n", static_cast<double>(heldKb) / statements, rows);
    for (SQLHSTMT st : sts) SQLFreeHandle(SQL_HANDLE_STMT, st);
    return 0;
}

// As many rows of 100 characters as the fetch query has.
std::string wideQuery()
{
    return "SELECT g, repeat('x', 100) FROM generate_series(1, " + std::to_string(kFetchRows) + ") g";
}

// The time to a result's first row (a peer's process): SQLExecDirect of
// the fetch query and the first SQLFetch, each round on a statement of its
// own; what follows the first row is not timed.
int firstRow(const Peer& p, bool noAutocommit)
{
    const bool ours = p.label[0] == 'Z';
    Odbc c(p.connect + (ours ? ";FBS=1000" : "") + (noAutocommit ? ";NOAC=1" : ""));
    for (int round = 0; round < kRounds; ++round) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
        SQLINTEGER i = 0;
        SQLLEN ind = 0;
        SQLBindCol(st, 1, SQL_C_SLONG, &i, 0, &ind);
        const auto t0 = Clock::now();
        check(SQLExecDirect(st, (SQLCHAR*)kQuery, SQL_NTS), SQL_HANDLE_STMT, st, kQuery);
        check(SQLFetch(st), SQL_HANDLE_STMT, st, "first row");
        const double t = since(t0);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (noAutocommit) check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
        if (i != 1) fprintf(stderr, "%s: first row %d\n", p.label, static_cast<int>(i));
        printf("seconds=%.6f\n", t);
        fflush(stdout);
    }
    return 0;
}

// The temporary file of a result's rows (a peer's process, this driver's):
// the size of the files of rows read ahead that the process holds open once
// the wide query is executed with its first row fetched, and again once a
// SELECT 1 on another statement has set the result aside; then the rows
// read to the end are counted.
int tempFile(const Peer& p)
{
    Odbc c(p.connect + ";FBS=1000");
    SQLHSTMT st, other;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    const std::string sql = wideQuery();
    check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, sql);
    check(SQLFetch(st), SQL_HANDLE_STMT, st, "first row");
    const zdx_bench::OpenFiles executed = zdx_bench::openFiles(kRowsFile);
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &other);
    check(SQLExecDirect(other, (SQLCHAR*)"SELECT 1", SQL_NTS), SQL_HANDLE_STMT, other, "SELECT 1");
    check(SQLFetch(other), SQL_HANDLE_STMT, other, "SELECT 1 fetch");
    SQLFreeHandle(SQL_HANDLE_STMT, other);
    const zdx_bench::OpenFiles aside = zdx_bench::openFiles(kRowsFile);
    long rows = 1;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) ++rows;
    check(rc, SQL_HANDLE_STMT, st, "fetch");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    printf("executed=%lld\nexecuted_files=%d\naside=%lld\naside_files=%d\nrows=%ld\n", executed.bytes,
           executed.count, aside.bytes, aside.count, rows);
    return 0;
}

// A peer's work in this process (started by the coordinator below).
int runPeer(char** argv, const std::vector<Peer>& peers)
{
    const std::string what = argv[2];
    if (what == "first") {
        // argv: peer index, autocommit off (0/1)
        return firstRow(peers[static_cast<size_t>(atoi(argv[3]))], atoi(argv[4]) != 0);
    }
    if (what == "tempfile") {
        // argv: peer index
        return tempFile(peers[static_cast<size_t>(atoi(argv[3]))]);
    }
    if (what == "setaside") {
        // argv: peer index, table, statements, first row fetched (0/1)
        return setAside(peers[static_cast<size_t>(atoi(argv[3]))], argv[4], atoi(argv[5]), atoi(argv[6]) != 0);
    }
    if (what == "statements") {
        // argv: peer index, statements, read to the end (0/1)
        return openStatements(peers[static_cast<size_t>(atoi(argv[3]))], atoi(argv[4]), atoi(argv[5]) != 0);
    }
    if (what == "memory") {
        // argv: rows, autocommit off (0/1)
        const long rowsAsked = atol(argv[3]);
        const bool noAutocommit = atoi(argv[4]) != 0;
        Odbc c(peers[0].connect + ";FBS=1000" + (noAutocommit ? ";NOAC=1" : ""));
        const long baseKb = statusKb("VmRSS:");
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        SQLBindCol(st, 1, SQL_C_SLONG, &v, 0, &ind);
        const auto t0 = Clock::now();
        const std::string sql = "SELECT g FROM generate_series(1, " + std::to_string(rowsAsked) + ") g";
        check(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, st, "narrow");
        long n = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) ++n;
        check(rc, SQL_HANDLE_STMT, st, "narrow fetch");
        const double t = since(t0);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (noAutocommit) SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT);
        printf("[odbc] memory: %ld narrow rows read forward only in %.2f s, autocommit %s, no VM option: peak "
               "resident %.1f MB above the connected process (target <= 64 MB, flat)\n",
               n, t, noAutocommit ? "off" : "on ", (statusKb("VmHWM:") - baseKb) / 1024.0);
        return 0;
    }
    if (what == "short-h2") {
        // argv: the build (0 Unicode, 1 ANSI), the form
        const std::string driver = atoi(argv[3]) == 0 ? zdx_test::kDriverWide : zdx_test::kDriverNarrow;
        Odbc c("DRIVER={" + driver + "};JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=" +
               kH2Url + "};UID=sa");
        c.wide = atoi(argv[3]) == 0;
        std::istringstream setup(kH2Setup);
        for (std::string sql; std::getline(setup, sql, ';');) c.exec(sql);
        for (int round = 0; round < kRounds; ++round) {
            printf("seconds=%.6f\n", shortRound(c, shortForm(argv[4]), kH2Keys, round));
            fflush(stdout);
        }
        writePerfMap();
        return 0;
    }
    // argv: fetch|insert|short, peer index, rowset (fetch) or the form and
    // optionally the statements a round and the proxy's port (short)
    const Peer& p = peers[static_cast<size_t>(atoi(argv[3]))];
    const bool ours = p.label[0] == 'Z';
    Odbc c(p.connect + (ours ? ";FBS=1000" : ""));
    // (The Unicode builds first: 0 and 2.)
    c.wide = atoi(argv[3]) % 2 == 0;
    for (int round = 0; round < kRounds; ++round) {
        if (what == "short") {
            const int runs = argv[5] ? atoi(argv[5]) : kShortRuns;
            printf("seconds=%.6f\n", shortRound(c, shortForm(argv[4]), kFetchRows, round, runs));
        } else if (what == "fetch") {
            long rows = 0;
            const double cpu0 = processCpu();
            const double t = atoi(argv[4]) == 1 ? fetchRows(c, &rows) : fetchRowsets(c, &rows);
            if (rows != kFetchRows) fprintf(stderr, "%s read %ld rows\n", p.label, rows);
            printf("seconds=%.6f\ncpu=%.6f\n", t, processCpu() - cpu0);
        } else {
            printf("seconds=%.6f\n", insertRows(c, "zb_insert"));
        }
        fflush(stdout);
    }
    writePerfMap();
    return 0;
}

// The peers over the cluster's database, the server at `port`: the
// cluster's or the proxy's.
std::vector<Peer> peersAt(const zdx_test::PgCluster& pg, int port)
{
    zdx_test::PgCluster at = pg;
    at.port = port;
    std::vector<Peer> peers = zdx_bench::pgOdbcPeers(at);
    if (const char* extra = getenv("ZDX_BENCH_PROPERTIES"); extra && *extra) {
        for (Peer& p : peers) {
            const size_t close = p.connect.find("};UID=");
            if (p.label[0] == 'Z' && close != std::string::npos) p.connect.insert(close, std::string(";") + extra);
        }
    }
    return peers;
}

}  // namespace

int main(int argc, char** argv)
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    const std::vector<Peer> peers = peersAt(pg, pg.port);
    if (argc > 2 && strcmp(argv[1], "peer") == 0) {
        // The VM's options: the class path only (ZDX_BENCH_VM_OPTIONS adds some).
        zdx_bench::setVmOptions(std::string(ZDX_PGJDBC_JAR) + ":" + ZDX_H2_JAR);
        // A short statement's peer through the proxy has its port last.
        const bool proxied = strcmp(argv[2], "short") == 0 && argc > 6;
        return runPeer(argv, proxied ? peersAt(pg, atoi(argv[6])) : peers);
    }

    // The tables, made with psql: this process loads no driver itself.
    zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zb_fetch; CREATE TABLE zb_fetch (i INTEGER PRIMARY KEY, bi BIGINT, "
                         "v VARCHAR(20), ts TIMESTAMP); INSERT INTO zb_fetch SELECT g, g * 1000003::bigint, 'row ' || "
                         "g, TIMESTAMP '2020-01-01' + g * INTERVAL '1 second' FROM generate_series(1, " +
                             std::to_string(kFetchRows) +
                             ") g; DROP TABLE IF EXISTS zb_insert; CREATE TABLE zb_insert (i INTEGER, bi BIGINT, v "
                             "VARCHAR(20), ts TIMESTAMP); ANALYZE zb_fetch");
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_odbc_");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    const std::string exe = zdx_bench::selfExe();
    if (exe.empty()) return 1;

    const std::string java = zdx_bench::kJavaProgram;
    const std::string url = zdx_bench::pgJdbcUrl(pg);
    const std::string classPath = zdx_bench::peerClassPath();
    // The plain JDBC loop over the fetch query.
    auto javaFetch = [&] {
        return runProgram({java, "-cp", classPath, "zandorix.bench.OdbcPeers", "fetch", url, pg.user, pg.password,
                           kQuery, "1000", std::to_string(kJavaRounds)});
    };
    // ZDX_BENCH_ONLY=fetch|insert|short|memory|... runs one part (to profile it, say).
    const char* only = getenv("ZDX_BENCH_ONLY");
    // short-pg, short-h2 and short-proxy run one database's short
    // statements (the proxy's with PostgreSQL's beside them).
    auto part = [only](const char* name) { return !only || !*only || strncmp(only, name, strlen(name)) == 0; };
    auto shortOn = [only](const char* db) { return !only || strcmp(only, "short") == 0 || strcmp(only + 6, db) == 0; };
    // ZDX_BENCH_WRAP: a command the peers of fetch-ours and of the short
    // statements run under ("/usr/bin/perf record -g -o /tmp/p-%.data", say:
    // a full path); '%' in a word becomes the peer's tag.
    auto wrapped = [](const std::string& tag) {
        std::vector<std::string> cmd;
        if (const char* wrap = getenv("ZDX_BENCH_WRAP")) {
            std::istringstream words(wrap);
            for (std::string w; words >> w;) {
                if (const size_t at = w.find('%'); at != std::string::npos) w.replace(at, 1, tag);
                cmd.push_back(w);
            }
        }
        return cmd;
    };
    // fetch-ours: this driver's figures alone.
    if (only && strcmp(only, "fetch-ours") == 0) {
        for (const int rowset : {1, kRowset})
            for (size_t k = 0; k < 2; ++k) {
                std::vector<std::string> cmd = wrapped(std::to_string(k) + "-" + std::to_string(rowset));
                for (const char* a : {exe.c_str(), "peer", "fetch"}) cmd.emplace_back(a);
                cmd.push_back(std::to_string(k));
                cmd.push_back(std::to_string(rowset));
                const std::string out = runProgram(cmd);
                printf("[odbc] %s rowset %d: %.3f s, process CPU %.3f s\n", peers[k].label, rowset, best(out, kWarm),
                       best(out, kWarm, "cpu="));
            }
        const std::string out = javaFetch();
        printf("[odbc] Java JDBC loop: %.3f s, process CPU %.3f s\n", best(out, kWarm), best(out, kWarm, "cpu="));
        return 0;
    }
    for (const int rowset : {1, kRowset}) {
        if (!part("fetch")) break;
        // Wall times, and each peer's process CPU (every thread's) in its
        // best round, which a loaded machine disturbs less.
        std::vector<std::pair<std::string, double>> times, cpu;
        for (size_t k = 0; k < peers.size(); ++k) {
            const std::string out = runProgram({exe, "peer", "fetch", std::to_string(k), std::to_string(rowset)});
            times.emplace_back(peers[k].label, best(out, kWarm));
            cpu.emplace_back(peers[k].label, best(out, kWarm, "cpu="));
        }
        const std::string javaOut = javaFetch();
        times.emplace_back("Java JDBC loop", best(javaOut, kWarm));
        cpu.emplace_back("Java JDBC loop", best(javaOut, kWarm, "cpu="));
        const std::string what = "fetch 1M rows x 4 columns (integer, bigint, varchar(20), timestamp), " +
                                 std::string(rowset == 1 ? "SQLBindCol + SQLFetch, rowset 1"
                                                         : "rowset 1000 bound column-wise") +
                                 ", autocommit on; Java: fetch size 1000 in a transaction, JIT-warmed:";
        printTimes(what.c_str(), times, "target <= 1.3 to the Java loop");
        printf("[odbc]   process CPU:");
        for (const auto& [name, t] : cpu) printf(" %s %.3f s;", name.c_str(), t);
        printf(" ratio to the Java loop %.2f, %.2f\n", cpu[0].second / cpu[4].second, cpu[1].second / cpu[4].second);
    }

    if (part("insert")) {
        std::vector<std::pair<std::string, double>> insert;
        for (size_t k = 0; k < peers.size(); ++k)
            insert.emplace_back(peers[k].label, best(runProgram({exe, "peer", "insert", std::to_string(k)}), kWarm));
        insert.emplace_back("Java JDBC batches",
                            best(runProgram({java, "-cp", classPath, "zandorix.bench.OdbcPeers", "insert", url,
                                             pg.user, pg.password, "zb_insert", std::to_string(kInsertRows),
                                             std::to_string(kArray), std::to_string(kJavaRounds)}),
                                 kWarm));
        printTimes("insert 100k rows (integer, bigint, varchar(20), timestamp) with parameter arrays of 1000:", insert,
                   "target <= 0.7 to psqlODBC");
    }

    if (part("first-row")) {
        // Each peer's best round; this driver also with autocommit off.
        std::vector<double> on, off;
        for (size_t k = 0; k < peers.size(); ++k)
            on.push_back(best(runProgram({exe, "peer", "first", std::to_string(k), "0"}), kWarm));
        const double javaT = best(runProgram({java, "-cp", classPath, "zandorix.bench.OdbcPeers", "first", url, pg.user,
                                              pg.password, kQuery, "1000", std::to_string(kJavaRounds)}),
                                  kWarm);
        for (size_t k = 0; k < 2; ++k)
            off.push_back(best(runProgram({exe, "peer", "first", std::to_string(k), "1"}), kWarm));
        printf("[odbc] first row of a 1M-row result (the fetch query): SQLExecDirect + the first SQLFetch; Java: "
               "executeQuery + next() with fetch size 1000 in a transaction; seconds:\n");
        for (size_t k = 0; k < peers.size(); ++k)
            printf("[odbc]   %-18s autocommit on    %8.4f\n", peers[k].label, on[k]);
        printf("[odbc]   %-18s in a transaction %8.4f\n", "Java JDBC loop", javaT);
        for (size_t k = 0; k < 2; ++k) printf("[odbc]   %-18s autocommit off   %8.4f\n", peers[k].label, off[k]);
        for (size_t ours = 0; ours < 2; ++ours)
            printf("[odbc]   ratio %s / %s (autocommit on): on %.3g, off %.3g; / Java JDBC loop: on %.3g, off %.3g\n",
                   peers[ours].label, peers[ours + 2].label, on[ours] / on[ours + 2], off[ours] / on[ours + 2],
                   on[ours] / javaT, off[ours] / javaT);
    }

    if (part("short")) {
        zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zb_short_insert; CREATE TABLE zb_short_insert (i INTEGER, bi "
                             "BIGINT, v VARCHAR(20), ts TIMESTAMP)");
        // The Java peer with this driver's settings of the JDBC driver, in a
        // VM with the collector and heap bound this driver gives its own: with
        // the default collector its statements on H2 took 2.5 times as long
        // on eight cores as on six.
        const std::string javaUrl = url + "?preparedStatementCacheQueries=0";
        auto javaShort = [&](const std::string& jurl, const std::string& user, const std::string& password,
                             const ShortForm& f, int keys, const char* setup, int runs = kShortRuns) {
            std::vector<std::string> cmd = {java, "-XX:+UseSerialGC", "-Xmx512m", "-cp", classPath + ":" + ZDX_H2_JAR,
                                            "zandorix.bench.OdbcPeers", "short", jurl, user, password, f.name,
                                            std::to_string(runs), std::to_string(keys),
                                            std::to_string(kJavaRounds)};
            if (setup) cmd.emplace_back(setup);
            return best(runProgram(cmd), kWarm);
        };
        auto line = [](const char* label, double t) {
            printf("[odbc]   %-18s %7.3f s, %5.1f us a statement\n", label, t, t * 1e6 / kShortRuns);
        };
        // The best of kShortPasses passes of a form over this driver's first
        // `ours` peers (of the peer mode `mode`, with `extra` arguments) and
        // then the Java peer, whose figure comes last.
        auto shortPasses = [&](const char* db, const char* mode, size_t ours, const ShortForm& f,
                               const std::function<double()>& javaPeer,
                               const std::vector<std::string>& extra = {}) {
            std::vector<double> times(ours + 1, HUGE_VAL);
            for (int pass = 0; pass < kShortPasses; ++pass) {
                for (size_t k = 0; k < ours; ++k) {
                    std::vector<std::string> cmd = wrapped(std::string(db) + "-" + f.name + "-" + std::to_string(k));
                    for (const std::string& a :
                         {exe, std::string("peer"), std::string(mode), std::to_string(k), std::string(f.name)})
                        cmd.push_back(a);
                    cmd.insert(cmd.end(), extra.begin(), extra.end());
                    times[k] = std::min(times[k], best(runProgram(cmd), kWarm));
                }
                times[ours] = std::min(times[ours], javaPeer());
            }
            return times;
        };
        auto pgPasses = [&](const ShortForm& f) {
            return shortPasses("pg", "short", peers.size(), f, [&] {
                return javaShort(javaUrl, pg.user, pg.password, f, kFetchRows, nullptr);
            });
        };
        // ZDX_BENCH_FORM: those forms alone (names joined by commas).
        const char* oneForm = getenv("ZDX_BENCH_FORM");
        auto formOn = [oneForm](const ShortForm& f) {
            return !oneForm || !*oneForm ||
                   (std::string(",") + oneForm + ",").find(std::string(",") + f.name + ",") != std::string::npos;
        };
        // Each form's times on PostgreSQL, for the proxy's lines beside them.
        std::map<std::string, std::vector<double>> direct;
        for (const ShortForm& f : kShortForms) {
            if (!shortOn("pg")) break;
            if (!formOn(f)) continue;
            printf("[odbc] short, PostgreSQL: %s, run anew %d times:\n", f.what, kShortRuns);
            const std::vector<double> times = pgPasses(f);
            direct[f.name] = times;
            const double javaT = times.back();
            for (size_t k = 0; k < peers.size(); ++k) line(peers[k].label, times[k]);
            line("Java JDBC", javaT);
            for (int ours = 0; ours < 2; ++ours)
                printf("[odbc]   ratio %s / %s: %.2f; / Java JDBC: %.2f (target <= 1.5 and <= 1.3)\n", peers[ours].label,
                       peers[ours + 2].label, times[ours] / times[ours + 2], times[ours] / javaT);
            if (f.timeoutOf && direct.count(f.timeoutOf)) {
                const std::vector<double>& without = direct[f.timeoutOf];
                printf("[odbc]   with the timeout / without (%s):", f.timeoutOf);
                for (size_t k = 0; k <= peers.size(); ++k)
                    printf(" %s %.2f%s", k < peers.size() ? peers[k].label : "Java JDBC", times[k] / without[k],
                           k < peers.size() ? "," : " (goal <= 1.1)\n");
            }
        }
        if (shortOn("proxy")) {
            // The same forms through a proxy that stands for a network: what
            // each statement takes more is its round trips' delay.
            const char* us = getenv("ZDX_BENCH_PROXY_US");
            const int delayUs = us && *us ? atoi(us) : kProxyUs;
            const zdx_test::DelayProxy proxy(pg.port, delayUs);
            const double directTrip = zdx_test::pgRoundTripUs(pg.port, 200);
            const double proxiedTrip = zdx_test::pgRoundTripUs(proxy.port(), 200);
            const double trip = proxiedTrip - directTrip;
            printf("[odbc] short through a loopback proxy that holds each chunk %d us each way: a round trip to the "
                   "server before any login (the median of 200) takes %.0f us direct, %.0f us through the proxy: "
                   "%.0f us more (%d expected)\n",
                   delayUs, directTrip, proxiedTrip, trip, 2 * delayUs);
            const std::string port = std::to_string(proxy.port());
            const std::string proxiedUrl = "jdbc:postgresql://" + pg.host + ":" + port + "/" + pg.database +
                                           "?preparedStatementCacheQueries=0";
            for (const ShortForm& f : kShortForms) {
                if (!formOn(f)) continue;
                if (!direct.count(f.name)) direct[f.name] = pgPasses(f);
                const std::vector<double>& without = direct[f.name];
                auto javaPeer = [&] {
                    return javaShort(proxiedUrl, pg.user, pg.password, f, kFetchRows, nullptr, kProxyShortRuns);
                };
                const std::vector<double> with = shortPasses("pg-proxy", "short", peers.size(), f, javaPeer,
                                                             {std::to_string(kProxyShortRuns), port});
                printf("[odbc] short, PostgreSQL, direct (%d a round) and through the proxy (%d a round): %s; us a "
                       "statement:\n",
                       kShortRuns, kProxyShortRuns, f.what);
                for (size_t k = 0; k <= peers.size(); ++k) {
                    const double a = without[k] * 1e6 / kShortRuns, b = with[k] * 1e6 / kProxyShortRuns;
                    printf("[odbc]   %-18s direct %6.1f, through the proxy %6.1f (%+.1f: %.1f round trips)\n",
                           k < peers.size() ? peers[k].label : "Java JDBC", a, b, b - a, (b - a) / trip);
                }
                for (int ours = 0; ours < 2; ++ours)
                    printf("[odbc]   ratio %s / %s: direct %.2f, through the proxy %.2f (goal <= 1.1 both)\n",
                           peers[ours].label, peers[ours + 2].label, without[ours] / without[ours + 2],
                           with[ours] / with[ours + 2]);
            }
        }
        for (const ShortForm& f : kShortForms) {
            if (!shortOn("h2")) break;
            if (!formOn(f)) continue;
            printf("[odbc] short, embedded H2: %s, run anew %d times:\n", f.what, kShortRuns);
            const std::vector<double> times =
                shortPasses("h2", "short-h2", 2, f, [&] { return javaShort(kH2Url, "sa", "", f, kH2Keys, kH2Setup); });
            const double javaT = times.back();
            for (int build = 0; build < 2; ++build) line(peers[build].label, times[build]);
            line("Java JDBC", javaT);
            printf("[odbc]   ratio %s / Java JDBC: %.2f; %s / Java JDBC: %.2f (target <= 1.3)\n", peers[0].label,
                   times[0] / javaT, peers[1].label, times[1] / javaT);
        }
        zdx_test::pg_sql(pg, "DROP TABLE zb_short_insert");
    }

    // The resident size of long forward reads: the VM's own options, twice
    // as many rows, autocommit on and off.
    const struct {
        long rows;
        int noAutocommit;
    } runs[] = {{kNarrowRows / 2, 0}, {kNarrowRows, 0}, {kNarrowRows, 1}};
    for (const auto& r : runs)
        if (part("memory"))
            fputs(runProgram({exe, "peer", "memory", std::to_string(r.rows), std::to_string(r.noAutocommit)}).c_str(),
                  stdout);

    if (part("setaside")) {
        zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zb_short; CREATE TABLE zb_short (id INTEGER, v VARCHAR(4000)); "
                             "INSERT INTO zb_short SELECT g, 'value ' || g FROM generate_series(1, " +
                                 std::to_string(kShortValueRows) +
                                 ") g; DROP TABLE IF EXISTS zb_unread; CREATE TABLE zb_unread (id INTEGER, v "
                                 "VARCHAR(100)); INSERT INTO zb_unread SELECT g, rpad('value ' || g, 100, '.') FROM "
                                 "generate_series(1, " +
                                 std::to_string(kUnreadRows) + ") g; ANALYZE zb_short; ANALYZE zb_unread");
        auto tableMb = [&](const char* t) {
            return atof(zdx_test::pg_sql(pg, std::string("SELECT pg_total_relation_size('") + t + "')").c_str()) /
                   1048576.0;
        };
        const struct {
            const char* table;
            int statements;
            int first;
        } cases[] = {{"zb_short", 2, 1}, {"zb_short", 10, 1}, {"zb_unread", 50, 0}};
        for (const auto& k : cases) {
            if (k.first) {
                printf("[odbc] results set aside: %d statements over %d rows of short values in varchar(4000) (a "
                       "%.1f MB table), each executed and its first row fetched before the next, then each read to "
                       "its end; MB above the connected process:\n",
                       k.statements, kShortValueRows, tableMb(k.table));
            } else {
                printf("[odbc] results set aside: %d statements each with an unread result of %d rows of 100 "
                       "characters (15 MB of values, a %.1f MB table), then each read to its end; MB above the "
                       "connected process:\n",
                       k.statements, kUnreadRows, tableMb(k.table));
            }
            std::vector<double> resident, peak;
            for (size_t p = 0; p < peers.size(); ++p) {
                const std::string out = runProgram({exe, "peer", "setaside", std::to_string(p), k.table,
                                                    std::to_string(k.statements), std::to_string(k.first)});
                resident.push_back(best(out, 0, "resident="));
                // (The kernel updates the peak now and then: never below the resident size.)
                peak.push_back(std::max(best(out, 0, "peak="), resident.back()));
                const long rows = static_cast<long>(best(out, 0, "rows="));
                const long want = static_cast<long>(k.statements) * (k.first ? kShortValueRows : kUnreadRows);
                printf("[odbc]   %-18s resident %8.1f, peak %8.1f%s\n", peers[p].label, resident.back(), peak.back(),
                       rows == want ? "" : " (rows missing!)");
            }
            printf("[odbc]   ratio %s / %s: resident %.2f, peak %.2f; %s / %s: resident %.2f, peak %.2f\n",
                   peers[0].label, peers[2].label, resident[0] / resident[2], peak[0] / peak[2], peers[1].label,
                   peers[3].label, resident[1] / resident[3], peak[1] / peak[3]);
        }
        zdx_test::pg_sql(pg, "DROP TABLE zb_short; DROP TABLE zb_unread");
    }

    if (part("statements")) {
        printf("[odbc] open statements: N statement handles on one connection, each with \"%s\" executed (3 rows) "
               "and kept, none closed, as a statement cache keeps them; kB resident a statement above the connected "
               "process:\n",
               kThreeRows);
        for (const int read : {1, 0}) {
            printf("[odbc]   %s:\n", read ? "each result read to its end" : "each result left unread");
            for (const int n : {1, 100, 1000, 5000}) {
                std::vector<double> kb;
                bool missing = false;
                for (size_t k = 0; k < peers.size(); ++k) {
                    // The least of a few processes': the VM's compiler or
                    // collector may take a few MB once, in any of them.
                    double least = HUGE_VAL;
                    for (int round = 0; round < kStatementRounds; ++round) {
                        std::vector<std::string> cmd = wrapped("statements-" + std::to_string(k));
                        for (const std::string& a : {exe, std::string("peer"), std::string("statements"),
                                                     std::to_string(k), std::to_string(n), std::to_string(read)})
                            cmd.push_back(a);
                        const std::string out = runProgram(cmd);
                        least = std::min(least, best(out, 0, "kb="));
                        missing |= read && static_cast<long>(best(out, 0, "rows=")) != 3L * n;
                    }
                    kb.push_back(least);
                }
                printf("[odbc]     N %5d:", n);
                for (size_t k = 0; k < peers.size(); ++k) printf(" %s %6.1f;", peers[k].label, kb[k]);
                // (One statement's figure is a page or none: a ratio only of many.)
                auto ratio = [](double a, double b) {
                    char t[16] = "-";
                    if (b > 0) snprintf(t, sizeof t, "%.2f", a / b);
                    return std::string(t);
                };
                printf(" ratio %s, %s (target <= 1)%s\n", ratio(kb[0], kb[2]).c_str(), ratio(kb[1], kb[3]).c_str(),
                       missing ? " (rows missing!)" : "");
            }
        }
    }

    if (part("tempfile")) {
        // This driver's builds alone: psqlODBC keeps a result in memory.
        printf("[odbc] temporary file of a result (%s), autocommit on, its first row fetched: MB of files of rows "
               "read ahead the process holds open:\n",
               wideQuery().c_str());
        double executed[2], aside[2];
        for (size_t k = 0; k < 2; ++k) {
            const std::string out = runProgram({exe, "peer", "tempfile", std::to_string(k)});
            executed[k] = best(out, 0, "executed=") / 1048576.0;
            aside[k] = best(out, 0, "aside=") / 1048576.0;
            const long rows = static_cast<long>(best(out, 0, "rows="));
            printf("[odbc]   %-18s after the execute %7.1f (files: %d); after a SELECT 1 on another statement "
                   "%7.1f (files: %d)%s\n",
                   peers[k].label, executed[k], static_cast<int>(best(out, 0, "executed_files=")), aside[k],
                   static_cast<int>(best(out, 0, "aside_files=")), rows == kFetchRows ? "" : " (rows missing!)");
        }
        auto ratio = [](double a, double b) {
            char t[16] = "-";
            if (b > 0) snprintf(t, sizeof t, "%.2f", a / b);
            return std::string(t);
        };
        printf("[odbc]   ratio %s / %s: after the execute %s, after another statement %s (target 1.0: one size "
               "for both)\n",
               peers[0].label, peers[1].label, ratio(executed[0], executed[1]).c_str(),
               ratio(aside[0], aside[1]).c_str());
    }

    zdx_test::pg_sql(pg, "DROP TABLE zb_fetch; DROP TABLE zb_insert");
    zdx_test::remove_tree(dir);
    return 0;
}
