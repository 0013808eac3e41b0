/*
 * Reads the state a shell script leaves in a folder and turns it into connection details, or into
 * a reason why there are none. pg_cluster() does this once for the shared cluster below
 * ZDX_TEST_STATE_DIR, while PrivatePgCluster runs the script itself on a temporary folder of its
 * own and reads the result the same way. pg_sql() takes such a record and runs psql through the
 * shell with its host, port and login.
 */
#include "harness/pg_info.h"

#include "harness/odbc_ini.h"
#include "test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace zdx_test {

namespace {

// The cluster a state folder of pg_cluster.sh describes.
PgCluster read_state(const std::string& dir)
{
    PgCluster c;
    std::ifstream absent(dir + "/absent");
    if (absent) {
        std::string why;
        std::getline(absent, why);
        c.reason = "PostgreSQL server binaries are absent: " + why;
        return c;
    }
    std::ifstream env(dir + "/pg.env");
    if (!env) {
        c.reason = "the PostgreSQL fixture did not run (" + dir + "/pg.env missing)";
        return c;
    }
    std::map<std::string, std::string> kv;
    std::string line;
    while (std::getline(env, line)) {
        auto eq = line.find('=');
        // Splits at the first '=' only, so a value may hold more of them: PGPASSWORD=a=b gives
        // a=b. A line without one is skipped.
        if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // A missing key reads as an empty string, which atoi turns into 0, and port 0 then marks the
    // cluster unavailable.
    c.port = atoi(kv["PGPORT"].c_str());
    c.host = kv["PGHOST"];
    c.user = kv["PGUSER"];
    c.password = kv["PGPASSWORD"];
    c.database = kv["PGDATABASE"];
    c.available = c.port > 0;
    if (!c.available) c.reason = "pg.env holds no port";
    return c;
}

}  // namespace

const PgCluster& pg_cluster()
{
    static const PgCluster info = [] {
        const char* state = getenv("ZDX_TEST_STATE_DIR");
        if (!state) {
            PgCluster c;
            c.reason = "ZDX_TEST_STATE_DIR is not set (run the test through ctest)";
            return c;
        }
        return read_state(std::string(state) + "/pg");
    }();
    return info;
}

PrivatePgCluster::PrivatePgCluster() : state_(make_temp_dir("zdx_pgown_"))
{
    if (!script("start")) {
        info_.reason = "pg_cluster.sh start failed";
        return;
    }
    info_ = read_state(state_);
}

PrivatePgCluster::~PrivatePgCluster()
{
    // Runs even after a failed start, and before remove_tree because the script is given that
    // folder.
    script("stop");
    remove_tree(state_);
}

bool PrivatePgCluster::halt() { return script("halt"); }

bool PrivatePgCluster::resume() { return script("resume"); }

bool PrivatePgCluster::script(const char* action)
{
    const std::string cmd =
        std::string(ZDX_SOURCE_DIR "/tests/harness/pg_cluster.sh ") + action + " '" + state_ + "' >/dev/null";
    return system(cmd.c_str()) == 0;
}

namespace {
// A word for the shell, whatever it holds.
std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}
}  // namespace

std::string pg_sql(const PgCluster& pg, const std::string& sql, const std::string& database)
{
    const std::string cmd = "PGPASSWORD=" + shell_quote(pg.password) + " psql -X -q -t -A -h " + pg.host + " -p " +
                            std::to_string(pg.port) + " -U " + shell_quote(pg.user) + " -d " +
                            shell_quote(database.empty() ? pg.database : database) + " -c " + shell_quote(sql) +
                            " 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace zdx_test
