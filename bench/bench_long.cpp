// A long-lived process on a private PostgreSQL cluster, to weigh the VM's
// compilation settings beside a short one's first second (bench/run.sh
// first): a fresh process connects through unixODBC (the ANSI build), then
// runs 50,000 short statements (a SELECT by a bound key, its row read) three
// times over, reads a million rows of two integers with columns bound three
// times, and 200,000 rows of 200 characters twice; each phase's wall and CPU
// seconds,
// and at the end the process's peak resident size and threads. Settings:
// the driver's defaults and the compiler's first tier alone
// (-XX:TieredStopAtLevel=1), in turn, 3 processes each; the medians. Run it
// with bench/run.sh long, which starts the cluster.
#include <unistd.h>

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

namespace {

// The program plays two roles. Started without arguments it builds zl_keys, starts itself again as
// "peer CONNECT" once per setting and round, and keeps the text each child prints; the child does
// the timed work and prints one line per phase and a closing "total" line. The two share nothing
// but that text and the names in kPhases, by which figure() finds each number again. The table has
// to be there before the first child starts and is dropped after the last has ended.
constexpr int kRounds = 3;
// The order matters: peerMain picks the names by index, and figure() takes the first match.
// "50,000 more " also matches inside "50,000 more again wall=", and finds its own line only
// because that one is printed earlier.
const char* const kPhases[] = {"connect, first row",    "50,000 short statements", "50,000 more",
                               "50,000 more again",     "1M rows x 2 integers",    "1M rows again",
                               "1M rows a third time",  "200,000 rows x 200 chars", "200,000 rows again"};
constexpr size_t kPhaseCount = sizeof kPhases / sizeof kPhases[0];

long statusValue(const char* field) { return zdx_bench::statusKb(field); }

// The key is bound by address, so assigning it before each execution is enough. The statement text
// is passed again each time, through one handle.
void shortStatements(SQLHDBC dbc, int n)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLINTEGER key = 0, id = 0;
    SQLLEN keyInd = 0, idInd = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, &keyInd);
    for (int i = 0; i < n; ++i) {
        // Cycles through the ids 1 to 1000 that main inserts: i = 999 gives 1000, i = 1000 gives 1
        // again.
        key = 1 + i % 1000;
        zdx_bench::check(SQLExecDirect(st, (SQLCHAR*)"SELECT id, name FROM zl_keys WHERE id = ?", SQL_NTS),
                         SQL_HANDLE_STMT, st, "execute");
        if (!SQL_SUCCEEDED(SQLFetch(st))) exit(1);
        SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &idInd);
        if (id != key) exit(1);
        // The handle cannot execute again while its cursor is open.
        SQLCloseCursor(st);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A textLen of 0 binds the second column as an integer, any other value as text of that many
// characters. The fetches overwrite the same variables, and only the rows are counted.
void readAll(SQLHDBC dbc, const char* sql, int textLen)
{
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLINTEGER a = 0, b = 0;
    // One byte more for the terminating null: 200 characters need 201.
    std::vector<char> text(static_cast<size_t>(textLen) + 1);
    SQLLEN ia = 0, ib = 0;
    SQLBindCol(st, 1, SQL_C_SLONG, &a, 0, &ia);
    if (textLen) {
        SQLBindCol(st, 2, SQL_C_CHAR, text.data(), static_cast<SQLLEN>(text.size()), &ib);
    } else {
        SQLBindCol(st, 2, SQL_C_SLONG, &b, 0, &ib);
    }
    zdx_bench::check(SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, st, sql);
    long rows = 0;
    while (SQL_SUCCEEDED(SQLFetch(st))) ++rows;
    if (rows == 0) exit(1);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// The measured process: "peer CONNECT".
int peerMain(const char* connect)
{
    const auto t0 = zdx_bench::Clock::now();
    double cpu0 = zdx_bench::cpuSeconds();
    // Wall time starts afresh in each phase, but CPU time is counted from the previous phase's
    // reading: readings of 1.2 and then 3.0 give 1.8. The printed form is what figure() parses.
    auto phase = [&](const char* name, auto&& work) {
        const auto t = zdx_bench::Clock::now();
        work();
        const double cpu = zdx_bench::cpuSeconds();
        printf("%s wall=%.4f cpu=%.4f\n", name, zdx_bench::since(t), cpu - cpu0);
        cpu0 = cpu;
    };
    SQLHENV env;
    SQLHDBC dbc = SQL_NULL_HDBC;
    // env and dbc are captured by reference, as the later phases and the cleanup use them.
    phase(kPhases[0], [&] {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        dbc = zdx_bench::connectOrExit(env, connect);
        shortStatements(dbc, 1);
    });
    for (size_t i = 1; i <= 3; ++i) phase(kPhases[i], [&] { shortStatements(dbc, 50000); });
    const char* ints = "SELECT g, g * 2 FROM generate_series(1, 1000000) g";
    const char* texts = "SELECT g, repeat('x', 200) FROM generate_series(1, 200000) g";
    for (size_t i = 4; i <= 6; ++i) phase(kPhases[i], [&] { readAll(dbc, ints, 0); });
    for (size_t i = 7; i <= 8; ++i) phase(kPhases[i], [&] { readAll(dbc, texts, 200); });
    // Read before the disconnect, while the connection's threads still count. VmHWM is the
    // kernel's high-water mark for the whole process, not for the last phase.
    printf("total wall=%.4f peak_kb=%ld threads=%ld\n", zdx_bench::since(t0), statusValue("VmHWM:"),
           statusValue("Threads:"));
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 0;
}

// Looks for the name followed by a space, then for the first key after it: in "1M rows again
// wall=0.5200 cpu=0.6100", "cpu=" gives 0.61, as atof stops at the line's end. A missing name or
// key gives -1.
double figure(const std::string& out, const std::string& line, const char* key)
{
    const size_t at = out.find(line + " ");
    if (at == std::string::npos) return -1;
    const size_t k = out.find(key, at);
    return k == std::string::npos ? -1 : atof(out.c_str() + k + strlen(key));
}

// Sorts its own copy, which must not be empty. Three values give the middle one, an even count the
// upper of the two in the middle.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before any setup, as a child must neither recreate the table nor start children of its
    // own.
    if (argc == 3 && strcmp(argv[1], "peer") == 0) return peerMain(argv[2]);
    const zdx_test::PgCluster& pg = zdx_bench::pgClusterOrExit();
    zdx_test::pg_sql(pg, "DROP TABLE IF EXISTS zl_keys; CREATE TABLE zl_keys (id integer PRIMARY KEY, name text); "
                         "INSERT INTO zl_keys SELECT g, 'name ' || g FROM generate_series(1, 1000) g; ANALYZE zl_keys");
    zdx_test::OdbcIni ini;
    zdx_bench::setVmOptions(std::string(ZDX_H2_JAR) + ":" + ZDX_PGJDBC_JAR);
    const std::string connect = zdx_bench::pgOdbcPeers(pg)[1].connect;
    const struct {
        const char* label;
        const char* toolOptions;
    } settings[] = {{"defaults", nullptr}, {"C1 only", "-XX:TieredStopAtLevel=1"}};
    constexpr size_t kSettings = sizeof settings / sizeof settings[0];
    std::vector<std::string> outs[kSettings];
    for (int round = 0; round < kRounds; ++round) {
        // The settings alternate within a round, so that a slow drift of the machine falls on
        // both.
        for (size_t s = 0; s < kSettings; ++s) {
            if (settings[s].toolOptions) {
                setenv("JAVA_TOOL_OPTIONS", settings[s].toolOptions, 1);
            } else {
                // Keeps a value inherited from the caller's shell out of the runs with the
                // defaults; a JVM reads this variable when it starts.
                unsetenv("JAVA_TOOL_OPTIONS");
            }
            outs[s].push_back(zdx_bench::runProgram({zdx_bench::selfExe(), "peer", connect}));
            unsetenv("JAVA_TOOL_OPTIONS");
        }
    }
    printf("[long] a long-lived process through unixODBC (the ANSI build): each phase's wall and CPU seconds, "
           "medians of %d processes per setting, run in turn\n", kRounds);
    printf("[long]   %-26s", "phase");
    for (const auto& s : settings) printf(" %13s wall %5s CPU", s.label, "");
    printf("\n");
    for (const char* phase : kPhases) {
        printf("[long]   %-26s", phase);
        for (size_t s = 0; s < kSettings; ++s) {
            std::vector<double> wall, cpu;
            // Wall and CPU medians are taken separately, so the two figures of a cell may come
            // from different processes.
            for (const std::string& out : outs[s]) {
                wall.push_back(figure(out, phase, "wall="));
                cpu.push_back(figure(out, phase, "cpu="));
            }
            printf(" %18.3f %9.3f", median(wall), median(cpu));
        }
        printf("\n");
    }
    printf("[long]   %-26s", "total wall, peak MB, threads");
    for (size_t s = 0; s < kSettings; ++s) {
        std::vector<double> wall, peak, threads;
        for (const std::string& out : outs[s]) {
            wall.push_back(figure(out, "total", "wall="));
            peak.push_back(figure(out, "total", "peak_kb=") / 1024);
            threads.push_back(figure(out, "total", "threads="));
        }
        printf(" %10.2f %6.0f MB %3.0f", median(wall), median(peak), median(threads));
    }
    printf("\n");
    zdx_test::pg_sql(pg, "DROP TABLE zl_keys");
    return 0;
}
