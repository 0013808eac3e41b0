// A process's first second on a private PostgreSQL cluster: a fresh Python
// process connects through pyodbc, runs a SELECT by a bound key and reads
// its row (bench/first_row.py), then runs 200 more such statements (and a
// fresh process of this program does the same with plain ODBC calls and
// ODBC's defaults: autocommit on, as the Java program runs); this
// driver's two builds (with the class-data archives of the build, and
// without them: JAVA_TOOL_OPTIONS=-Xshare:auto, as before they existed;
// with the archive checked by the VM on each start, -XX:+VerifySharedSpaces,
// and by the driver's digest with no verdict kept, a fresh cache each
// process; with the compiler's first tier alone, -XX:TieredStopAtLevel=1;
// and after a JDK update: a copy of the Unicode build whose install's
// archives name the VM's library at another size and time, its archives
// made anew by a first process before the figures are taken), another
// tree's builds where ZDX_BENCH_BASE names its build folder, beside
// psqlODBC's Unicode build (pyodbc calls the wide functions, which
// psqlODBC's ANSI build does not serve for text) and a Java program doing
// the same with the JDBC driver (as the JDK starts it, and at its best
// settings: an archive of the classes of its own run, the serial collector,
// the compiler's first tier alone), each process alone, all peers in turn,
// 20 rounds directly and 10 through the loopback proxy of
// harness/delay_proxy.h (100 us each way).
// Per peer, the medians of:
//  - the wall time from the process's start until its row came (its line
//    read by this program);
//  - the CPU seconds of the process (every thread) at that moment;
//  - the seconds of the 200 statements after it, and the peak resident size.
// This driver's VM has the class path the README sets (H2's and PostgreSQL's
// JDBC drivers). Run it with bench/run.sh first, which starts the cluster.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_proc.h"
#include "bench_util.h"
#include "harness/delay_proxy.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

namespace {

constexpr int kRuns = 200;
constexpr int kKeys = 1000;
const char kSql[] = "SELECT id, name FROM zf_keys WHERE id = ?";
const char kPython[] = "/usr/bin/python3";

// The Java program's classes in a jar (bench.jar in the run's folder).
std::string g_javaClassPath;

struct Peer {
    std::string label;
    std::string connect;                // "" for the Java program
    std::vector<std::string> env;       // NAME=value set in its process
    std::vector<std::string> javaArgs;  // the Java program's VM options
    bool plain = false;                 // plain ODBC calls (peerMain), not pyodbc
};

// The measured process of the plain ODBC peers, "peer CONNECT": what
// first_row.py does through pyodbc, with the statement prepared once and its
// key bound, and ODBC's defaults (autocommit on); prints the same lines.
int peerMain(const char* connect)
{
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = zdx_bench::connectOrExit(env, connect);
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLINTEGER key = 1, id = 0;
    SQLCHAR name[64];
    SQLLEN keyInd = 0, idInd = 0, nameInd = 0;
    zdx_bench::check(SQLPrepare(st, (SQLCHAR*)kSql, SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd);
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &idInd);
    SQLBindCol(st, 2, SQL_C_CHAR, name, sizeof name, &nameInd);
    auto run = [&] {
        zdx_bench::check(SQLExecute(st), SQL_HANDLE_STMT, st, "execute");
        if (!SQL_SUCCEEDED(SQLFetch(st)) || id != key) exit(1);
        while (SQL_SUCCEEDED(SQLFetch(st))) {
        }
        SQLCloseCursor(st);
    };
    run();
    printf("row\nfirst_cpu=%.4f\n", zdx_bench::cpuSeconds());
    fflush(stdout);
    const auto t0 = zdx_bench::Clock::now();
    for (int i = 0; i < kRuns; ++i) {
        key = 1 + i % kKeys;
        run();
    }
    printf("short_s=%.6f\npeak_kb=%ld\nthreads=%ld\nrss_kb=%ld\n", zdx_bench::since(t0), zdx_bench::statusKb("VmHWM:"),
           zdx_bench::statusKb("Threads:"), zdx_bench::statusKb("VmRSS:"));
    fflush(stdout);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

struct Figures {
    std::vector<double> wall, cpu, shortSeconds, peakMb, threads, rssMb;
};

double median(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void runOnce(const Peer& p, const zdx_test::PgCluster& pg, int port, Figures* f)
{
    std::vector<std::string> args;
    if (p.plain) {
        args = {zdx_bench::selfExe(), "peer", p.connect};
    } else if (p.connect.empty()) {
        args = {zdx_bench::kJavaProgram};
        args.insert(args.end(), p.javaArgs.begin(), p.javaArgs.end());
        for (const std::string& a : {std::string("-cp"), g_javaClassPath,
                                     std::string("zandorix.bench.FirstPeer"), std::string("first"),
                                     "jdbc:postgresql://" + pg.host + ":" + std::to_string(port) + "/" + pg.database,
                                     pg.user, pg.password, std::string(kSql), std::to_string(kKeys),
                                     std::to_string(kRuns)})
            args.push_back(a);
    } else {
        args = {kPython, std::string(ZDX_BENCH_SOURCE) + "/first_row.py", p.connect, kSql, std::to_string(kKeys),
                std::to_string(kRuns)};
    }
    std::vector<std::string> names;
    for (const std::string& e : p.env) {
        const size_t eq = e.find('=');
        names.push_back(e.substr(0, eq));
        std::string value = e.substr(eq + 1);
        // A fresh folder for each process.
        if (value.find("XXXXXX") != std::string::npos) {
            if (!mkdtemp(value.data())) exit(1);
        }
        setenv(names.back().c_str(), value.c_str(), 1);
    }
    double at = -1;
    const std::string out = zdx_bench::runProgram(args, "row", &at);
    for (const std::string& n : names) unsetenv(n.c_str());
    if (!f) return;
    f->wall.push_back(at);
    f->cpu.push_back(zdx_bench::best(out, 0, "first_cpu="));
    f->shortSeconds.push_back(zdx_bench::best(out, 0, "short_s="));
    f->peakMb.push_back(zdx_bench::best(out, 0, "peak_kb=") / 1024);
    f->threads.push_back(p.connect.empty() ? 0 : zdx_bench::best(out, 0, "threads="));
    f->rssMb.push_back(p.connect.empty() ? 0 : zdx_bench::best(out, 0, "rss_kb=") / 1024);
}

// A copy of the Unicode build beside an install's folder whose archives
// were made before a JDK update: their facts name the VM's library at
// another size. Registered as "Zandorix updated JDK"; the folder is made
// anew beside the install's by the first process.
void layOutUpdatedJdk(const std::string& dir, const std::string& odbcinstIni)
{
    const std::string share = dir + "/share/zandorix";
    const std::string build = ZDX_BINARY_DIR;
    const std::string copy = "mkdir -p " + dir + "/lib " + share + " && cp " + build + "/libqorvadrvu.so " + dir +
                             "/lib/ && cp -p " + build + "/share/zandorix/zandorix-support.jar " + build +
                             "/share/zandorix/make-archives.sh " + build + "/share/zandorix/vm-classes.lst " + share;
    if (system(copy.c_str()) != 0) exit(1);
    // The install's archives as made for this folder, then the VM's
    // library said to have been another.
    const std::string make = "sh " + share + "/make-archives.sh /usr/lib/jvm/default-java/bin/java " + share + " " +
                             share + "/vm-classes.lst " + share + "/zandorix-support.jar " + ZDX_H2_JAR + " " +
                             ZDX_PGJDBC_JAR + " 2>/dev/null && sed -i 's|^\\(file .*/libjvm.so \\)|\\11|' " + share + "/archives.facts";
    if (system(make.c_str()) != 0) exit(1);
    FILE* f = fopen(odbcinstIni.c_str(), "a");
    if (!f) exit(1);
    fprintf(f, "[Zandorix updated JDK]\nDriver = %s/lib/libqorvadrvu.so\nDontDLClose = 1\n\n", dir.c_str());
    fclose(f);
}

// Waits until the archives made anew beside the install's folder are there.
void awaitMadeAnew(const std::string& share)
{
    const std::string probe = "for i in $(seq 1200); do ls " + share + "/vm-*/archives.facts >/dev/null 2>&1 && ! ls -d " +
                              share + "/vm-*/.making >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1";
    if (system(probe.c_str()) != 0) {
        fprintf(stderr, "the archives were not made anew in %s\n", share.c_str());
        exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "peer") == 0) return peerMain(argv[2]);
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zf_keys; CREATE TABLE zf_keys (id integer PRIMARY KEY, name text); "
                         "INSERT INTO zf_keys SELECT g, 'name ' || g FROM generate_series(1, 1000) g; "
                         "ANALYZE zf_keys");
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_first_");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    const bool base = zdx_bench::registerBase(ini.odbcinst_ini_path());
    layOutUpdatedJdk(dir + "/updated", ini.odbcinst_ini_path());
    zdx_bench::setVmOptions(std::string(ZDX_H2_JAR) + ":" + ZDX_PGJDBC_JAR);
    // The Java program's best: its own classes archived by a first run (of
    // jars alone: the VM archives no class of a folder).
    const std::string javaArchive = dir + "/java.jsa";
    const std::string javaJar = dir + "/bench.jar";
    if (system(("/usr/lib/jvm/default-java/bin/jar cf " + javaJar + " -C " + ZDX_BENCH_CLASSES + " .").c_str()) != 0)
        return 1;
    g_javaClassPath = std::string(ZDX_PGJDBC_JAR) + ":" + javaJar;
    const std::vector<std::string> javaBest = {"-XX:SharedArchiveFile=" + javaArchive, "-XX:TieredStopAtLevel=1",
                                               "-XX:+UseSerialGC", "-XX:-UsePerfData", "-Xshare:auto"};

    const struct {
        int us;
        int rounds;
    } paths[] = {{0, 20}, {100, 10}};
    for (const auto& path : paths) {
        std::unique_ptr<zdx_test::DelayProxy> proxy;
        if (path.us > 0) proxy = std::make_unique<zdx_test::DelayProxy>(pg.port, path.us);
        zdx_test::PgCluster at = pg;
        at.port = proxy ? proxy->port() : pg.port;
        const std::vector<zdx_bench::OdbcPeer> odbc = zdx_bench::pgOdbcPeers(at);
        const std::string jdbc = zdx_bench::pgKeywords(at);
        const std::string noArchive = "JAVA_TOOL_OPTIONS=-Xshare:auto";
        std::vector<Peer> peers = {
            {odbc[0].label, odbc[0].connect, {}, {}},
            {odbc[1].label, odbc[1].connect, {}, {}},
            {std::string(odbc[0].label) + ", no archive", odbc[0].connect, {noArchive}, {}},
            {std::string(odbc[0].label) + ", C1 only", odbc[0].connect, {"JAVA_TOOL_OPTIONS=-XX:TieredStopAtLevel=1"},
             {}},
            {std::string(odbc[0].label) + ", VM checks archive", odbc[0].connect,
             {"JAVA_TOOL_OPTIONS=-XX:+VerifySharedSpaces"}, {}},
            {std::string(odbc[0].label) + ", digest, no verdict", odbc[0].connect,
             {"XDG_CACHE_HOME=" + dir + "/cacheXXXXXX"}, {}},
            {"Zandorix Unicode, JDK updated", "DRIVER={Zandorix updated JDK};" + jdbc, {}, {}},
        };
        if (base) {
            peers.push_back({"base Unicode", "DRIVER={Zandorix base Unicode};" + jdbc, {}, {}});
            peers.push_back({"base ANSI", "DRIVER={Zandorix base ANSI};" + jdbc, {}, {}});
            peers.push_back({"base Unicode, no archive", "DRIVER={Zandorix base Unicode};" + jdbc, {noArchive}, {}});
        }
        const size_t psql = peers.size();
        peers.push_back({odbc[2].label, odbc[2].connect, {}, {}});
        const size_t java = peers.size();
        peers.push_back({"Java JDBC", "", {}, {}});
        peers.push_back({"Java JDBC, best", "", {}, javaBest});
        const size_t plain = peers.size();
        for (size_t o = 0; o < 3; ++o)
            peers.push_back({std::string(odbc[o].label) + ", plain ODBC", odbc[o].connect, {}, {}, true});
        if (path.us == 0) {
            // The first process after the update makes the archives anew;
            // the Java program's first run makes its archive.
            double first = -1;
            Figures made;
            runOnce(peers[6], pg, at.port, &made);
            first = made.wall[0];
            awaitMadeAnew(dir + "/updated/share/zandorix");
            printf("[first] the first process after a JDK update: row %.3f s, CPU %.3f s (it starts the making of "
                   "the archives anew)\n",
                   first, made.cpu[0]);
            Peer dump = peers[java + 1];
            dump.javaArgs = {"-XX:ArchiveClassesAtExit=" + javaArchive, "-XX:+UseSerialGC"};
            runOnce(dump, pg, at.port, nullptr);
        }
        std::vector<Figures> figures(peers.size());
        for (int round = 0; round < path.rounds; ++round)
            for (size_t k = 0; k < peers.size(); ++k) runOnce(peers[k], pg, at.port, &figures[k]);

        if (path.us == 0) {
            printf("[first] a fresh process's connect and first row by a bound key through pyodbc, then %d more, "
                   "directly; medians of %d processes each; goals: first row at most 0.40 s and 0.5 CPU-s, peak at "
                   "most 60 MB, at most 1.1x the Java program's best; the %d statements at most 3x psqlODBC\n",
                   kRuns, path.rounds, kRuns);
        } else {
            printf("[first] the same through the proxy, %d us each way; medians of %d processes each\n", path.us,
                   path.rounds);
        }
        printf("[first]   %-36s %9s %9s %11s %9s %8s %8s\n", "peer", "row s", "CPU s", "200 stmt s", "peak MB",
               "threads", "RSS MB");
        for (size_t k = 0; k < peers.size(); ++k)
            printf("[first]   %-36s %9.3f %9.3f %11.4f %9.1f %8.0f %8.1f\n", peers[k].label.c_str(),
                   median(figures[k].wall), median(figures[k].cpu), median(figures[k].shortSeconds),
                   median(figures[k].peakMb), median(figures[k].threads), median(figures[k].rssMb));
        // Each of ours beside a psqlODBC peer and the Java program's best.
        const auto ratios = [&](size_t from, size_t to, size_t against) {
            for (size_t ours = from; ours < to; ++ours) {
                const Figures& o = figures[ours];
                const Figures& a = figures[against];
                const Figures& best = figures[java + 1];
                printf("[first]   ratio %s / %s: row %.2f, CPU %.2f, 200 statements %.2f; / Java's best: row %.2f, "
                       "CPU %.2f\n",
                       peers[ours].label.c_str(), peers[against].label.c_str(), median(o.wall) / median(a.wall),
                       median(o.cpu) / median(a.cpu), median(o.shortSeconds) / median(a.shortSeconds),
                       median(o.wall) / median(best.wall), median(o.cpu) / median(best.cpu));
            }
        };
        ratios(0, psql, psql);
        // Without Python's own start: the plain ODBC calls beside psqlODBC's
        // (the last of them).
        ratios(plain, peers.size() - 1, peers.size() - 1);
        fflush(stdout);
    }
    zdx_test::pg_sql(pg, "DROP TABLE zf_keys");
    zdx_test::remove_tree(dir);
    return 0;
}
