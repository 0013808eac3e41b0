// A process's first second on a private PostgreSQL cluster: a fresh Python
// process connects through pyodbc, runs a SELECT by a bound key and reads
// its row (bench/first_row.py), then runs 200 more such statements; this
// driver's two builds (with the class-data archives of the build, and
// without them: JAVA_TOOL_OPTIONS=-Xshare:auto, as before they existed)
// (and another tree's two builds where ZDX_BENCH_BASE names its build
// folder) beside psqlODBC's Unicode build (pyodbc calls the wide functions, which
// psqlODBC's ANSI build does not serve for text) and a Java program doing the same with the JDBC
// driver, each process alone, all peers in turn, 20 rounds directly and 10
// through the loopback proxy of harness/delay_proxy.h (100 us each way).
// Per peer, the medians of:
//  - the wall time from the process's start until its row came (its line
//    read by this program);
//  - the CPU seconds of the process (every thread) at that moment;
//  - the seconds of the 200 statements after it, and the peak resident size.
// This driver's VM has the class path the README sets (H2's and PostgreSQL's
// JDBC drivers). Run it with bench/run.sh first, which starts the cluster.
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

struct Peer {
    std::string label;
    std::string connect;       // "" for the Java program
    const char* toolOptions;   // JAVA_TOOL_OPTIONS of its process, or none
};

struct Figures {
    std::vector<double> wall, cpu, shortSeconds, peakMb;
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
    if (p.connect.empty()) {
        args = {zdx_bench::kJavaProgram, "-cp", zdx_bench::peerClassPath(), "zandorix.bench.FirstPeer", "first",
                "jdbc:postgresql://" + pg.host + ":" + std::to_string(port) + "/" + pg.database, pg.user,
                pg.password, kSql, std::to_string(kKeys), std::to_string(kRuns)};
    } else {
        args = {kPython, std::string(ZDX_BENCH_SOURCE) + "/first_row.py", p.connect, kSql, std::to_string(kKeys),
                std::to_string(kRuns)};
    }
    if (p.toolOptions) {
        setenv("JAVA_TOOL_OPTIONS", p.toolOptions, 1);
    } else {
        unsetenv("JAVA_TOOL_OPTIONS");
    }
    double at = -1;
    const std::string out = zdx_bench::runProgram(args, "row", &at);
    unsetenv("JAVA_TOOL_OPTIONS");
    f->wall.push_back(at);
    f->cpu.push_back(zdx_bench::best(out, 0, "first_cpu="));
    f->shortSeconds.push_back(zdx_bench::best(out, 0, "short_s="));
    f->peakMb.push_back(zdx_bench::best(out, 0, "peak_kb=") / 1024);
}

}  // namespace

int main()
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zf_keys; CREATE TABLE zf_keys (id integer PRIMARY KEY, name text); "
                         "INSERT INTO zf_keys SELECT g, 'name ' || g FROM generate_series(1, 1000) g; "
                         "ANALYZE zf_keys");
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_first_");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    const bool base = zdx_bench::registerBase(ini.odbcinst_ini_path());
    zdx_bench::setVmOptions(std::string(ZDX_H2_JAR) + ":" + ZDX_PGJDBC_JAR);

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
        const char* const noArchive = "-Xshare:auto";
        std::vector<Peer> peers = {
            {odbc[0].label, odbc[0].connect, nullptr},
            {std::string(odbc[0].label) + ", no archive", odbc[0].connect, noArchive},
            {odbc[1].label, odbc[1].connect, nullptr},
            {std::string(odbc[1].label) + ", no archive", odbc[1].connect, noArchive},
        };
        // Another tree's builds (ZDX_BENCH_BASE), with their archives.
        if (base) {
            const std::string jdbc = zdx_bench::pgKeywords(at);
            peers.push_back({"base Unicode", "DRIVER={Zandorix base Unicode};" + jdbc, nullptr});
            peers.push_back({"base ANSI", "DRIVER={Zandorix base ANSI};" + jdbc, nullptr});
        }
        const size_t psql = peers.size();
        peers.push_back({odbc[2].label, odbc[2].connect, nullptr});
        peers.push_back({"Java JDBC", "", nullptr});
        std::vector<Figures> figures(peers.size());
        for (int round = 0; round < path.rounds; ++round)
            for (size_t k = 0; k < peers.size(); ++k) runOnce(peers[k], pg, at.port, &figures[k]);

        if (path.us == 0) {
            printf("[first] a fresh process's connect and first row by a bound key through pyodbc, then %d more, "
                   "directly; medians of %d processes each; goals: first row at most 0.3 s and 0.4 CPU-s, the %d "
                   "statements at most 1.5x psqlODBC\n",
                   kRuns, path.rounds, kRuns);
        } else {
            printf("[first] the same through the proxy, %d us each way; medians of %d processes each\n", path.us,
                   path.rounds);
        }
        printf("[first]   %-32s %9s %9s %11s %9s\n", "peer", "row s", "CPU s", "200 stmt s", "peak MB");
        for (size_t k = 0; k < peers.size(); ++k)
            printf("[first]   %-32s %9.3f %9.3f %11.4f %9.1f\n", peers[k].label.c_str(), median(figures[k].wall),
                   median(figures[k].cpu), median(figures[k].shortSeconds), median(figures[k].peakMb));
        for (size_t ours = 0; ours < psql; ours++) {
            printf("[first]   ratio %s / %s: row %.2f, CPU %.2f, 200 statements %.2f\n", peers[ours].label.c_str(),
                   peers[psql].label.c_str(), median(figures[ours].wall) / median(figures[psql].wall),
                   median(figures[ours].cpu) / median(figures[psql].cpu),
                   median(figures[ours].shortSeconds) / median(figures[psql].shortSeconds));
        }
        fflush(stdout);
    }
    zdx_test::pg_sql(pg, "DROP TABLE zf_keys");
    zdx_test::remove_tree(dir);
    return 0;
}
