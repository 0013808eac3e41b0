// Scrollable cursors on the PostgreSQL cluster, and the same scroll work by
// the peers: the ODBC peers' connect, then a static cursor over 1M rows
// (first rowset, FETCH LAST, 1,000 random ABSOLUTE fetches, peak resident
// size above the connected process; the connect and the first rowset again
// through the loopback proxy of harness/delay_proxy.h, 100 us each way)
// a keyset cursor over 100,000 rows (open, full forward scroll; this driver
// opens and scrolls it again with autocommit on) and a dynamic cursor over
// the same rows (full forward scroll, its first and last 10,000 rows timed
// apart to show whether a rowset costs more further on; then two rowsets on
// and one back, 500 times), with rowsets of 100, through this driver
// (autocommit off, so that the JDBC driver streams by the fetch size),
// through psqlODBC, and with a scroll-insensitive JDBC result set in the VM
// the driver started. Each runs in a process of its own, so that one's peak
// resident size is not another's; ZDX_BENCH_ROUNDS (3) rounds run the peers
// in turn; ZDX_BENCH_UNICODE=1 runs this driver's Unicode build. Run it with
// bench/run.sh cursor, which starts a private cluster.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "bench_java.h"
#include "harness/loaded_vm.h"
#include "bench_util.h"
#include "harness/delay_proxy.h"
#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::Clock;
using zdx_bench::check;
using zdx_bench::since;
using zdx_bench::statusKb;

namespace {

constexpr SQLULEN R = 100;
constexpr char kBig[] = "SELECT id, v, n FROM zb_big ORDER BY id";
constexpr char kKeys[] = "SELECT id, v FROM zb_keys ORDER BY id";
constexpr char kPsqlOdbc[] = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so";

// One peer's figures, printed by its process as "name=value" pairs.
using Figures = std::map<std::string, double>;

void report(const Figures& f)
{
    for (const auto& [name, value] : f) printf("%s=%.6f\n", name.c_str(), value);
}

Figures parse(const std::string& out)
{
    Figures f;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) f[line.substr(0, eq)] = atof(line.c_str() + eq + 1);
    }
    return f;
}

struct Odbc {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    explicit Odbc(const std::string& conn)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "connect");
    }
    ~Odbc()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// The scroll work through an ODBC driver; firstOnly: the connect and the
// static cursor's first rowset alone.
Figures scrollOdbc(const std::string& conn, bool autocommitOff, bool firstOnly = false)
{
    auto t0 = Clock::now();
    Odbc o(conn);
    Figures f;
    // The connection's first statement pays for what the VM has not yet
    // run; the connect beside it shows where that went.
    f["connect"] = since(t0);
    if (autocommitOff) SQLSetConnectAttr(o.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0);
    const long baseKb = statusKb("VmRSS:");
    SQLINTEGER id[R], n[R];
    SQLCHAR v[R][21];
    SQLLEN l1[R], l2[R], l3[R];
    SQLULEN fetched = 0;
    auto open = [&](SQLULEN type, const char* sql) {
        SQLHSTMT st;
        SQLAllocHandle(SQL_HANDLE_STMT, o.dbc, &st);
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)R, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
        SQLBindCol(st, 1, SQL_C_SLONG, id, 0, l1);
        SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v[0], l2);
        SQLBindCol(st, 3, SQL_C_SLONG, n, 0, l3);
        check(SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, sql);
        return st;
    };
    t0 = Clock::now();
    SQLHSTMT st = open(SQL_CURSOR_STATIC, kBig);
    check(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_HANDLE_STMT, st, "first");
    f["first"] = since(t0);
    if (firstOnly) {
        f["firstWrong"] = id[0] != 1;
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLEndTran(SQL_HANDLE_DBC, o.dbc, SQL_COMMIT);
        return f;
    }
    t0 = Clock::now();
    check(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_HANDLE_STMT, st, "last");
    f["last"] = since(t0);
    f["lastWrong"] = id[fetched - 1] != 1000000;
    std::mt19937 rng(42);
    int wrong = 0;
    t0 = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        const SQLLEN at = 1 + static_cast<SQLLEN>(rng() % 999900);
        check(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, at), SQL_HANDLE_STMT, st, "absolute");
        wrong += id[0] != at;
    }
    f["absolute"] = since(t0);
    f["absoluteWrong"] = wrong;
    f["peakMB"] = (statusKb("VmHWM:") - baseKb) / 1024.0;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLEndTran(SQL_HANDLE_DBC, o.dbc, SQL_COMMIT);

    t0 = Clock::now();
    st = open(SQL_CURSOR_KEYSET_DRIVEN, kKeys);
    f["open"] = since(t0);
    SQLULEN granted = 0;
    SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    f["keysetGranted"] = granted == SQL_CURSOR_KEYSET_DRIVEN;
    long rows = 0;
    t0 = Clock::now();
    while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) rows += static_cast<long>(fetched);
    f["scroll"] = since(t0);
    f["scrollRows"] = static_cast<double>(rows);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    st = open(SQL_CURSOR_DYNAMIC, kKeys);
    SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &granted, 0, nullptr);
    f["dynamicGranted"] = granted == SQL_CURSOR_DYNAMIC;
    rows = 0;
    long order = 0;   // rows not in the table's order
    const auto start = Clock::now();
    t0 = start;
    while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) {
        for (SQLULEN i = 0; i < fetched; ++i) order += id[i] != rows + 1 + static_cast<long>(i);
        rows += static_cast<long>(fetched);
        if (rows == 10000) f["dynFirst10k"] = since(t0);
        if (rows == 90000) t0 = Clock::now();
    }
    f["dynLast10k"] = since(t0);
    f["dynamic"] = since(start);
    f["dynamicRows"] = static_cast<double>(rows);
    f["dynamicWrong"] = static_cast<double>(order);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // The dynamic cursor again, two rowsets on and one back 500 times: each
    // turn runs the other direction's window query.
    st = open(SQL_CURSOR_DYNAMIC, kKeys);
    long turnWrong = 0;
    t0 = Clock::now();
    for (int i = 0; i < 500; ++i) {
        const bool moved = SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS &&
                           SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS &&
                           SQLFetchScroll(st, SQL_FETCH_PRIOR, 0) == SQL_SUCCESS;
        turnWrong += !moved || id[0] != i * static_cast<long>(R) + 1;
    }
    f["dynTurns"] = since(t0);
    f["dynTurnsWrong"] = static_cast<double>(turnWrong);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    if (autocommitOff) {
        // The keyset scroll again with autocommit on: each rowset's re-read
        // of its rows by key is then a statement of its own.
        SQLEndTran(SQL_HANDLE_DBC, o.dbc, SQL_COMMIT);
        SQLSetConnectAttr(o.dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0);
        t0 = Clock::now();
        st = open(SQL_CURSOR_KEYSET_DRIVEN, kKeys);
        f["openAuto"] = since(t0);
        rows = 0;
        t0 = Clock::now();
        while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) rows += static_cast<long>(fetched);
        f["scrollAuto"] = since(t0);
        f["scrollAutoRows"] = static_cast<double>(rows);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    return f;
}

// The same work with a scrollable JDBC result set, in the VM this driver
// started.
Figures scrollJava(const std::string& conn, const zdx_test::PgCluster& pg)
{
    Odbc o(conn);
    zdx_bench::Java java;
    if (JavaVM* vm = zdx_test::loaded_vm()) {
        vm->AttachCurrentThread(reinterpret_cast<void**>(&java.env), nullptr);
        java.peers = java.env->FindClass("zandorix/bench/CursorPeers");
    }
    if (!java.ok()) {
        fprintf(stderr, "zandorix.bench.CursorPeers not found\n");
        exit(1);
    }
    java.gc();
    const long baseKb = statusKb("VmRSS:");
    const std::string url = zdx_bench::pgJdbcUrl(pg);
    const char* sig = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;IJ)[J";
    const std::vector<double> s = java.calls("scroll", sig, java.str(url), java.str(pg.user), java.str(pg.password),
                                             java.str(kBig), static_cast<jint>(R), static_cast<jlong>(42));
    Figures f;
    f["first"] = s[0];
    f["last"] = s[1];
    f["absolute"] = s[2];
    f["peakMB"] = (statusKb("VmHWM:") - baseKb) / 1024.0;
    java.gc();
    const std::vector<double> k =
        java.calls("forward", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)[J",
                   java.str(url), java.str(pg.user), java.str(pg.password), java.str(kKeys));
    f["open"] = k[0];
    f["scroll"] = k[1];
    return f;
}

double at(const Figures& f, const char* name)
{
    const auto i = f.find(name);
    return i == f.end() ? 0.0 : i->second;
}

void line(const char* peer, const Figures& f)
{
    printf("[cursor] %-14s ", peer);
    if (f.count("connect")) printf("connect %.3f s, ", f.at("connect"));
    printf("static 1M: first rowset %.3f s, FETCH LAST %.2f s, 1000 ABSOLUTE %.2f s, peak resident "
           "%.1f MB; keyset 100k: open %.2f s, forward scroll %.2f s",
           f.at("first"), f.at("last"), f.at("absolute"), f.at("peakMB"), f.at("open"), f.at("scroll"));
    if (at(f, "dynamicGranted"))
        printf("; dynamic 100k: forward scroll %.2f s (first 10k rows %.3f s, last 10k %.3f s), two rowsets on and "
               "one back 500 times %.2f s",
               f.at("dynamic"), at(f, "dynFirst10k"), at(f, "dynLast10k"), at(f, "dynTurns"));
    else if (f.count("dynamicGranted"))
        printf("; dynamic: not granted");
    if (f.count("scrollAuto"))
        printf("; keyset with autocommit on: open %.2f s, forward scroll %.2f s", f.at("openAuto"), f.at("scrollAuto"));
    printf("\n");
}

void ratios(const char* peer, const Figures& ours, const Figures& other)
{
    printf("[cursor]   ratio this driver / %s: first + last %.2f, first %.2f, last %.2f, absolute %.2f, resident "
           "%.2f, open %.2f, scroll %.2f\n",
           peer, (ours.at("first") + ours.at("last")) / (other.at("first") + other.at("last")),
           ours.at("first") / other.at("first"), ours.at("last") / other.at("last"),
           ours.at("absolute") / other.at("absolute"), ours.at("peakMB") / other.at("peakMB"),
           ours.at("open") / other.at("open"), ours.at("scroll") / other.at("scroll"));
}

}  // namespace

int main()
{
    const zdx_test::PgCluster& pg = zdx_test::pg_cluster();
    if (!pg.available) {
        fprintf(stderr, "no cluster: %s\n", pg.reason.c_str());
        return 1;
    }
    // The tables, made with psql: this process loads no driver itself.
    const std::string made = zdx_test::pg_sql(
        pg, "DROP TABLE IF EXISTS zb_big; CREATE TABLE zb_big (id INTEGER PRIMARY KEY, v VARCHAR(20), n INTEGER); "
            "INSERT INTO zb_big SELECT g, 'value ' || g, g % 97 FROM generate_series(1, 1000000) g; "
            "DROP TABLE IF EXISTS zb_keys; CREATE TABLE zb_keys (id INTEGER PRIMARY KEY, v VARCHAR(20)); "
            "INSERT INTO zb_keys SELECT g, 'value ' || g FROM generate_series(1, 100000) g; ANALYZE");
    (void)made;
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_cursor_");
    // ZDX_BENCH_VM_OPTIONS (-Xmx64m, say) shows what of the resident size is the VM's heap.
    zdx_bench::setVmOptions(zdx_bench::peerClassPath());
    zdx_test::OdbcIni ini;
    // ZDX_BENCH_UNICODE=1: this driver's Unicode build (the ANSI one by default).
    const char* unicode = getenv("ZDX_BENCH_UNICODE");
    const char* build = unicode && atoi(unicode) ? zdx_test::kDriverWide : zdx_test::kDriverNarrow;
    const std::string ours = std::string("DRIVER={") + build + "};" + zdx_bench::pgKeywords(pg);
    const std::string psql = std::string("DRIVER=") + kPsqlOdbc + ";Server=" + pg.host + ";Port=" +
                             std::to_string(pg.port) + ";Database=" + pg.database + ";Uid=" + pg.user +
                             ";Pwd=" + pg.password + ";UpdatableCursors=1";
    // The same through the proxy, for the first rowset's round trips.
    const zdx_test::DelayProxy proxy(pg.port, 100);
    const auto proxied = [&](const std::string& conn) {
        const std::string from = std::to_string(pg.port), to = std::to_string(proxy.port());
        std::string c = conn;
        for (const char* key : {"PortNumber=", "Port="}) {
            const size_t at = c.find(std::string(key) + from);
            if (at != std::string::npos) c.replace(at + strlen(key), from.size(), to);
        }
        return c;
    };
    const std::string oursProxied = proxied(ours), psqlProxied = proxied(psql);
    auto proxyLine = [](const char* name, const std::function<Figures()>& peer) {
        fflush(stdout);
        const zdx_test::ChildResult r = zdx_test::run_in_child([&] { report(peer()); });
        const Figures f = r.exited && r.status == 0 ? parse(r.out) : Figures{};
        if (f.empty() || at(f, "firstWrong")) printf("[cursor] %-14s through the proxy: failed\n", name);
        else
            printf("[cursor] %-14s through the proxy (100 us each way): connect %.3f s, static 1M: first rowset %.3f s\n",
                   name, f.at("connect"), f.at("first"));
    };
    // A peer that fails (a VM heap too small for a whole result, say) is
    // reported and left out of the ratios.
    auto run = [](const char* name, const std::function<Figures()>& peer) {
        fflush(stdout);
        const zdx_test::ChildResult r = zdx_test::run_in_child([&] { report(peer()); });
        Figures f;
        if (r.exited && r.status == 0) f = parse(r.out);
        if (f.empty()) printf("[cursor] %-14s failed\n", name);
        else line(name, f);
        return f;
    };
    // ZDX_BENCH_PEERS (a list, say "driver"): the peers other than this
    // driver that run; all by default.
    const char* peers = getenv("ZDX_BENCH_PEERS");
    auto peer = [peers](const char* name) { return !peers || strstr(peers, name); };
    const char* roundsText = getenv("ZDX_BENCH_ROUNDS");
    const int rounds = roundsText && atoi(roundsText) > 0 ? atoi(roundsText) : 3;
    for (int round = 1; round <= rounds; ++round) {
        printf("[cursor] round %d\n", round);
        const Figures driver = run("this driver", [&] { return scrollOdbc(ours, true); });
        if (driver.empty()) return 1;
        if (driver.at("lastWrong") || driver.at("absoluteWrong") || !driver.at("keysetGranted") ||
            driver.at("scrollRows") != 100000 || !driver.at("dynamicGranted") || driver.at("dynamicRows") != 100000 ||
            driver.at("dynamicWrong") || driver.at("scrollAutoRows") != 100000 || driver.at("dynTurnsWrong"))
            printf("[cursor]   WRONG: last row %g, absolute rows %g, keyset granted %g, keyset rows %g, dynamic "
                   "granted %g, dynamic rows %g, out of order %g, keyset rows with autocommit on %g, wrong turns %g\n",
                   driver.at("lastWrong"), driver.at("absoluteWrong"), driver.at("keysetGranted"),
                   driver.at("scrollRows"), driver.at("dynamicGranted"), driver.at("dynamicRows"),
                   driver.at("dynamicWrong"), driver.at("scrollAutoRows"), driver.at("dynTurnsWrong"));
        const Figures psqlodbc = peer("psqlodbc") ? run("psqlODBC", [&] { return scrollOdbc(psql, false); }) : Figures{};
        const Figures java = peer("jdbc") ? run("JDBC", [&] { return scrollJava(ours, pg); }) : Figures{};
        if (!psqlodbc.empty()) ratios("psqlODBC", driver, psqlodbc);
        if (!java.empty()) ratios("JDBC", driver, java);
        proxyLine("this driver", [&] { return scrollOdbc(oursProxied, true, true); });
        if (peer("psqlodbc")) proxyLine("psqlODBC", [&] { return scrollOdbc(psqlProxied, false, true); });
    }
    zdx_test::remove_tree(dir);
    return 0;
}
