#include "harness/pg_info.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace zdx_test {

const PgCluster& pg_cluster()
{
    static const PgCluster info = [] {
        PgCluster c;
        const char* state = getenv("ZDX_TEST_STATE_DIR");
        if (!state) {
            c.reason = "ZDX_TEST_STATE_DIR is not set (run the test through ctest)";
            return c;
        }
        std::string dir = std::string(state) + "/pg";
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
            if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
        }
        c.port = atoi(kv["PGPORT"].c_str());
        c.host = kv["PGHOST"];
        c.user = kv["PGUSER"];
        c.password = kv["PGPASSWORD"];
        c.database = kv["PGDATABASE"];
        c.available = c.port > 0;
        if (!c.available) c.reason = "pg.env holds no port";
        return c;
    }();
    return info;
}

namespace {
// A word for the shell, whatever it holds.
std::string shell_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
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
