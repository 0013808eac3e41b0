// A prefork host on a private PostgreSQL cluster, as a web server's prefork
// children (PHP's odbc_pconnect under Apache) meet the driver: a parent
// that never connects forks 10 fresh workers, each of which connects once
// and then serves requests (a SELECT by a bound key, its row read) from a
// queue; 10 clients keep a request each in the queue until 200 were
// answered (every answer checked); then the workers end, as at a graceful
// restart, and 10 fresh ones serve 200 more. Per peer (this driver's builds,
// another tree's where ZDX_BENCH_BASE names its build folder, psqlODBC's
// Unicode build), the medians over 3 rounds of each burst's time, its
// median request and its slowest (from the moment a request was queued to
// its answer), and the CPU seconds the workers took. Run it with
// bench/run.sh prefork, which starts the cluster.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"

namespace {

constexpr int kWorkers = 10;
constexpr int kRequests = 200;
constexpr int kRounds = 3;
constexpr int kKeys = 1000;

struct Peer {
    std::string label;
    std::string connect;
};

// A worker: connects, answers "ready", then serves each key read from the
// queue, answering the key back once its row came (negated for a wrong
// row).
[[noreturn]] void worker(const std::string& connect, int queue, int answers)
{
    zdx_bench::OdbcConnection c(connect);
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    SQLINTEGER key = 0, id = 0;
    SQLLEN keyInd = 0, idInd = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd);
    for (;;) {
        int32_t k = 0;
        const ssize_t n = read(queue, &k, sizeof k);
        if (n != sizeof k || k <= 0) break;
        key = k;
        zdx_bench::check(SQLExecDirect(st, (SQLCHAR*)"SELECT id, name FROM zp_keys WHERE id = ?", SQL_NTS),
                         SQL_HANDLE_STMT, st, "execute");
        int32_t answer = -k;
        if (SQL_SUCCEEDED(SQLFetch(st))) {
            SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &idInd);
            if (id == k) answer = k;
        }
        SQLCloseCursor(st);
        if (write(answers, &answer, sizeof answer) != sizeof answer) break;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    _exit(0);
}

struct Burst {
    double seconds = 0, median = 0, slowest = 0, cpu = 0;
    bool right = true;
};

Burst burst(const Peer& p, int* nextKey)
{
    int queue[2], answers[2];
    if (pipe(queue) != 0 || pipe(answers) != 0) exit(1);
    const auto t0 = zdx_bench::Clock::now();
    std::vector<pid_t> pids;
    for (int w = 0; w < kWorkers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(queue[1]);
            close(answers[0]);
            worker(p.connect, queue[0], answers[1]);
        }
        pids.push_back(pid);
    }
    close(queue[0]);
    close(answers[1]);
    // The clients: a request queued for each as soon as its last was
    // answered.
    // The keys of a burst differ: each answer names its request.
    std::vector<double> queuedAt(kKeys + 1, 0), latency;
    Burst b;
    int sent = 0, answered = 0;
    auto send = [&] {
        const int32_t k = 1 + (*nextKey)++ % kKeys;
        queuedAt[k] = zdx_bench::since(t0);
        if (write(queue[1], &k, sizeof k) != sizeof k) exit(1);
        ++sent;
    };
    for (int c = 0; c < kWorkers; ++c) send();
    while (answered < kRequests) {
        int32_t k = 0;
        if (read(answers[0], &k, sizeof k) != sizeof k || k == 0) {
            fprintf(stderr, "%s: a worker ended\n", p.label.c_str());
            exit(1);
        }
        b.right = b.right && k > 0;
        latency.push_back(zdx_bench::since(t0) - queuedAt[k > 0 ? k : -k]);
        ++answered;
        if (sent < kRequests) send();
    }
    b.seconds = zdx_bench::since(t0);
    close(queue[1]);
    for (pid_t pid : pids) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        b.cpu += ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    close(answers[0]);
    std::sort(latency.begin(), latency.end());
    b.median = latency[latency.size() / 2];
    b.slowest = latency.back();
    return b;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main()
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zp_keys; CREATE TABLE zp_keys (id integer PRIMARY KEY, name text); "
                         "INSERT INTO zp_keys SELECT g, 'name ' || g FROM generate_series(1, 1000) g; ANALYZE zp_keys");
    zdx_test::OdbcIni ini;
    zdx_bench::registerPsqlOdbc(ini.odbcinst_ini_path());
    zdx_bench::setVmOptions(std::string(ZDX_H2_JAR) + ":" + ZDX_PGJDBC_JAR);
    const std::vector<zdx_bench::OdbcPeer> odbc = zdx_bench::pgOdbcPeers(pg);
    std::vector<Peer> peers = {{odbc[0].label, odbc[0].connect}, {odbc[1].label, odbc[1].connect}};
    if (zdx_bench::registerBase(ini.odbcinst_ini_path())) {
        const std::string jdbc = zdx_bench::pgKeywords(pg);
        peers.push_back({"base Unicode", "DRIVER={Zandorix base Unicode};" + jdbc});
        peers.push_back({"base ANSI", "DRIVER={Zandorix base ANSI};" + jdbc});
    }
    const size_t psql = peers.size();
    peers.push_back({odbc[2].label, odbc[2].connect});
    signal(SIGPIPE, SIG_IGN);

    // [peer][burst] -> figures of each round
    std::vector<std::vector<std::vector<Burst>>> all(peers.size(), std::vector<std::vector<Burst>>(2));
    int nextKey = 0;
    for (int round = 0; round < kRounds; ++round)
        for (size_t k = 0; k < peers.size(); ++k)
            for (int b = 0; b < 2; ++b) all[k][b].push_back(burst(peers[k], &nextKey));

    printf("[prefork] %d requests, %d at once, through %d fresh forked workers each connecting once, then %d more "
           "through %d fresh ones (a graceful restart); medians of %d rounds; goal: at most 3x psqlODBC's time\n",
           kRequests, kWorkers, kWorkers, kRequests, kWorkers, kRounds);
    printf("[prefork]   %-20s %6s %9s %11s %10s %11s %8s\n", "peer", "burst", "time s", "median ms", "slowest s",
           "workers CPU", "right");
    std::vector<double> times(peers.size());
    for (size_t k = 0; k < peers.size(); ++k) {
        for (int b = 0; b < 2; ++b) {
            std::vector<double> s, m, w, c;
            bool right = true;
            for (const Burst& x : all[k][b]) {
                s.push_back(x.seconds);
                m.push_back(x.median);
                w.push_back(x.slowest);
                c.push_back(x.cpu);
                right = right && x.right;
            }
            printf("[prefork]   %-20s %6d %9.3f %11.1f %10.3f %11.2f %8s\n", peers[k].label.c_str(), b + 1, median(s),
                   median(m) * 1000, median(w), median(c), right ? "yes" : "NO");
            times[k] += median(s);
        }
    }
    for (size_t k = 0; k < psql; ++k)
        printf("[prefork]   ratio %s / %s: time %.2f\n", peers[k].label.c_str(), peers[psql].label.c_str(),
               times[k] / times[psql]);
    zdx_test::pg_sql(pg, "DROP TABLE zp_keys");
    return 0;
}
