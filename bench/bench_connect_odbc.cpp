// Connecting to the private PostgreSQL cluster through unixODBC with this
// driver beside a plain Java JDBC program, each in a fresh process of its
// own, in interleaved rounds:
//  - first connect: from the start of the process until its first
//    connection is open (for this driver the Java VM's start is part of it);
//  - later connect + disconnect: the mean of 20;
//  - the process's peak resident size afterwards.
// This driver runs with no VM option but the class path. Run it with
// bench/run.sh connect, which starts the cluster.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_proc.h"
#include "bench_util.h"
#include "harness/odbc_ini.h"
#include "harness/pg_info.h"
#include "test_paths.h"

using zdx_bench::Clock;
using zdx_bench::connectOrExit;
using zdx_bench::since;
using zdx_bench::statusKb;

namespace {

constexpr int kLater = 20;
constexpr int kRounds = 3;

// This driver's side, in this (fresh) process.
int odbcPeer(const std::string& text)
{
    SQLHENV env;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    const auto t0 = Clock::now();
    SQLHDBC first = connectOrExit(env, text);
    printf("connected\nfirst_s=%.6f\n", since(t0));
    fflush(stdout);
    const auto t1 = Clock::now();
    for (int i = 0; i < kLater; ++i) {
        SQLHDBC dbc = connectOrExit(env, text);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    printf("later_ms=%.3f\npeak_kb=%ld\n", since(t1) * 1000 / kLater, statusKb("VmHWM:"));
    SQLDisconnect(first);
    SQLFreeHandle(SQL_HANDLE_DBC, first);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    const std::string text = std::string("DRIVER={") + zdx_test::kDriverWide + "};" + zdx_bench::pgKeywords(pg);
    if (argc > 1 && strcmp(argv[1], "peer") == 0) {
        zdx_bench::setVmOptions(ZDX_PGJDBC_JAR);
        return odbcPeer(text);
    }
    const std::string dir = zdx_test::make_driver_folder("zdx_bench_connect_");
    zdx_test::OdbcIni ini;
    const std::string exe = zdx_bench::selfExe();
    if (exe.empty()) return 1;
    const std::string java = zdx_bench::kJavaProgram;
    const std::string url = zdx_bench::pgJdbcUrl(pg);
    const std::string classPath = zdx_bench::peerClassPath();

    std::vector<double> oursFirst, oursCall, oursLater, oursPeak, javaFirst, javaLater, javaPeak;
    for (int round = 0; round < kRounds; ++round) {
        double at = 0;
        std::string out = zdx_bench::runProgram({exe, "peer"}, "connected", &at);
        oursFirst.push_back(at);
        oursCall.push_back(zdx_bench::best(out, 0, "first_s="));
        oursLater.push_back(zdx_bench::best(out, 0, "later_ms="));
        oursPeak.push_back(zdx_bench::best(out, 0, "peak_kb=") / 1024);
        out = zdx_bench::runProgram({java, "-cp", classPath, "zandorix.bench.ConnectPeer", url, pg.user, pg.password,
                                     std::to_string(kLater)},
                                    "connected", &at);
        javaFirst.push_back(at);
        javaLater.push_back(zdx_bench::best(out, 0, "later_ms="));
        javaPeak.push_back(zdx_bench::best(out, 0, "peak_kb=") / 1024);
    }
    printf("[timing] connect to PostgreSQL, medians of %d interleaved rounds, each side in fresh processes:\n",
           kRounds);
    printf("[timing]   first connect from the process's start: this driver %.3f s (SQLDriverConnect itself %.3f s), "
           "Java %.3f s (target <= 0.4 s)\n",
           median(oursFirst), median(oursCall), median(javaFirst));
    printf("[timing]   later connect + disconnect: this driver %.2f ms, Java %.2f ms, ratio %.2f (target <= 1.2)\n",
           median(oursLater), median(javaLater), median(oursLater) / median(javaLater));
    printf("[timing]   peak resident: this driver %.1f MB, Java %.1f MB, difference %+.1f MB (target <= +10 MB)\n",
           median(oursPeak), median(javaPeak), median(oursPeak) - median(javaPeak));
    zdx_test::remove_tree(dir);
    return 0;
}
