// The class-data archives the build makes for the VM: a process whose driver
// finds archives that fit maps the one made for its class path; one whose
// archives are missing, stale (a jar of the class path changed since),
// made for another VM, or not archives at all starts as it would without
// them, from the VM's own default archive or none. Every process connects,
// answers a query and writes nothing of its own or the VM's on standard
// output or error. Each case runs in a fresh process (one VM per process),
// on both builds, embedded H2, a copy of the driver library beside a folder
// of archives the case lays out as an install does (lib/, share/zandorix/).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

const char kBuildArchives[] = ZDX_BINARY_DIR "/share/zandorix";

// The scenario: connects with the environment's driver library to H2,
// answers SELECT 6*7, and prints "answer 42" and "mapped <archive>" for
// each class-data archive mapped into the process.
void connectAndQuery()
{
    const std::string lib = getenv("ZDX_ARCHIVE_TEST_LIB");
    const std::string ini = std::string(getenv("ODBCSYSINI")) + "/odbcinst.ini";
    std::ofstream(ini) << "[ZdxArchive]\nDriver = " << lib << "\nDontDLClose = 1\n";
    std::ofstream(std::string(getenv("ODBCSYSINI")) + "/odbc.ini").flush();
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const char* text = "DRIVER={ZdxArchive};JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};"
                       "URL={URL=jdbc:h2:mem:archive}";
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        SQLCHAR state[6] = "", msg[512] = "";
        SQLINTEGER native;
        SQLSMALLINT len;
        SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, msg, sizeof msg, &len);
        fprintf(stdout, "connect failed %s %s\n", state, msg);
        exit(1);
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLINTEGER answer = 0;
    SQLLEN ind = 0;
    rc = SQLExecDirect(st, (SQLCHAR*)"SELECT 6*7", SQL_NTS);
    if (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(st))) SQLGetData(st, 1, SQL_C_SLONG, &answer, 0, &ind);
    fprintf(stdout, "answer %d\n", static_cast<int>(answer));
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> seen;
    for (std::string line; std::getline(maps, line);) {
        const size_t at = line.find('/');
        if (at == std::string::npos || line.size() < 4 || line.compare(line.size() - 4, 4, ".jsa") != 0) continue;
        const std::string path = line.substr(at);
        if (std::find(seen.begin(), seen.end(), path) == seen.end()) seen.push_back(path);
    }
    for (const std::string& p : seen) fprintf(stdout, "mapped %s\n", p.c_str());
    fflush(stdout);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

const zdx_test::FreshScenario kScenarios[] = {{"connect_and_query", connectAndQuery}};
const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy that keeps the file's time, which the facts record.
void copyKeepingTime(const fs::path& from, const fs::path& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    fs::last_write_time(to, fs::last_write_time(from));
}

// The facts of the build with every text `from` made `to`.
void writeFacts(const fs::path& folder, const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::string facts = readFile(std::string(kBuildArchives) + "/archives.facts");
    for (const auto& [from, to] : edits)
        for (size_t at = facts.find(from); at != std::string::npos; at = facts.find(from, at + to.size()))
            facts.replace(at, from.size(), to);
    std::ofstream(folder / "archives.facts") << facts;
}

std::string factOf(const fs::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec);
}

// The JDK's default archive, which the VM maps when given none.
bool isDefault(const std::string& path) { return path.find("/lib/server/classes") != std::string::npos; }

struct Layout {
    fs::path root, lib, archives, jars;
};

}  // namespace

TEST(ClassArchive, TheDriverStartsRightWithArchivesMissingStaleOrForeign)
{
    if (!fs::exists(std::string(kBuildArchives) + "/archives.facts"))
        GTEST_SKIP() << "the build made no class-data archive (its log: " << kBuildArchives << ")";
    const std::string buildFacts = readFile(std::string(kBuildArchives) + "/archives.facts");
    const bool jdbcArchive = buildFacts.find("archive jdbc.jsa") != std::string::npos;
    const std::string classPath = std::string(ZDX_H2_JAR) + ":" + ZDX_PGJDBC_JAR;

    // How a case lays out its folder, the class path its VM gets, and the
    // archive it must map: "ours:<name>", "default" (the JDK's), "none"
    // (a VM that refused the archive it was given maps none at all).
    const struct {
        const char* what;
        std::function<std::string(const Layout&)> layOut;   // the class path
        std::string expected;
    } cases[] = {
        {"archives that fit",
         [&](const Layout& l) {
             for (const char* f : {"archives.facts", "jdk.jsa", "jdbc.jsa"})
                 if (fs::exists(std::string(kBuildArchives) + "/" + f))
                     copyKeepingTime(std::string(kBuildArchives) + "/" + f, l.archives / f);
             return classPath;
         },
         jdbcArchive ? "ours:jdbc.jsa" : "ours:jdk.jsa"},
        {"no archives", [&](const Layout&) { return classPath; }, "default"},
        {"facts without their archives",
         [&](const Layout& l) {
             copyKeepingTime(std::string(kBuildArchives) + "/archives.facts", l.archives / "archives.facts");
             return classPath;
         },
         "default"},
        {"a jar of the archive's class path changed since",
         [&](const Layout& l) {
             // The archive made for copies of the jars, one of which a
             // package update then rewrote.
             for (const char* f : {"jdk.jsa", "jdbc.jsa"})
                 if (fs::exists(std::string(kBuildArchives) + "/" + f))
                     copyKeepingTime(std::string(kBuildArchives) + "/" + f, l.archives / f);
             copyKeepingTime(ZDX_H2_JAR, l.jars / "h2.jar");
             copyKeepingTime(ZDX_PGJDBC_JAR, l.jars / "postgresql.jar");
             writeFacts(l.archives, {{std::string(ZDX_H2_JAR) + " " + factOf(ZDX_H2_JAR),
                                      (l.jars / "h2.jar").string() + " " + factOf(l.jars / "h2.jar")},
                                     {std::string(ZDX_PGJDBC_JAR) + " " + factOf(ZDX_PGJDBC_JAR),
                                      (l.jars / "postgresql.jar").string() + " " + factOf(l.jars / "postgresql.jar")},
                                     {ZDX_H2_JAR, (l.jars / "h2.jar").string()},
                                     {ZDX_PGJDBC_JAR, (l.jars / "postgresql.jar").string()}});
             std::ofstream(l.jars / "postgresql.jar", std::ios::app) << "\n";
             return (l.jars / "h2.jar").string() + ":" + (l.jars / "postgresql.jar").string();
         },
         "ours:jdk.jsa"},
        {"archives made by another VM",
         [&](const Layout& l) {
             for (const char* f : {"jdk.jsa", "jdbc.jsa"})
                 if (fs::exists(std::string(kBuildArchives) + "/" + f))
                     copyKeepingTime(std::string(kBuildArchives) + "/" + f, l.archives / f);
             writeFacts(l.archives, {{"vm /", "vm /opt/another-jdk"}});
             return classPath;
         },
         "default"},
        {"another VM's archive behind facts that claim it is this one's",
         [&](const Layout& l) {
             // The VM's own check refuses it: with no archive at all, the
             // process still answers, and says nothing.
             copyKeepingTime(std::string(kBuildArchives) + "/jdk.jsa", l.archives / "jdk.jsa");
             std::fstream f(l.archives / "jdk.jsa", std::ios::in | std::ios::out | std::ios::binary);
             std::string head(8192, '\0');
             f.read(head.data(), static_cast<std::streamsize>(head.size()));
             const size_t at = head.find("(17.");
             if (at != std::string::npos) {
                 f.seekp(static_cast<std::streamoff>(at + 1));
                 f << "99.";
             }
             f.close();
             writeFacts(l.archives, {{"jdk.jsa " + factOf(std::string(kBuildArchives) + "/jdk.jsa"),
                                      "jdk.jsa " + factOf(l.archives / "jdk.jsa")}});
             return std::string(ZDX_H2_JAR);
         },
         "none"},
        {"an archive written over with other bytes",
         [&](const Layout& l) {
             std::string junk(4096, 'x');
             std::ofstream(l.archives / "jdk.jsa") << junk;
             writeFacts(l.archives, {{"jdk.jsa " + factOf(std::string(kBuildArchives) + "/jdk.jsa"),
                                      "jdk.jsa " + factOf(l.archives / "jdk.jsa")}});
             return std::string(ZDX_H2_JAR);
         },
         "default"},
    };
    for (const char* build : {"libqorvadrvu.so", "libqorvadrv.so"}) {
        for (const auto& c : cases) {
            Layout l;
            l.root = zdx_test::make_driver_folder("zdx_archive_");
            l.lib = l.root / "lib";
            l.archives = l.root / "share" / "zandorix";
            l.jars = l.root / "jars";
            for (const fs::path& d : {l.lib, l.archives, l.jars, l.root / "odbc"}) fs::create_directories(d);
            fs::copy_file(fs::path(ZDX_BINARY_DIR) / build, l.lib / build);
            const std::string path = c.layOut(l);
            zdx_test::FreshOptions options;
            options.env = {"ZDX_ARCHIVE_TEST_LIB=" + (l.lib / build).string(), "ODBCSYSINI=" + (l.root / "odbc").string(),
                           "ODBCINSTINI=odbcinst.ini", "ODBCINI=" + (l.root / "odbc" / "odbc.ini").string(),
                           "ZDX_JVM_OPTS=-Djava.class.path=" + path};
            const zdx_test::ChildResult r = zdx_test::run_fresh("connect_and_query", options);
            const std::string shown = std::string(build) + ", " + c.what + ":\n" + r.out + r.err;
            EXPECT_TRUE(r.exited && r.status == 0) << shown;
            EXPECT_EQ(zdx_test::without_sanitizer_notes(r.err), "") << shown;
            // Nothing but the scenario's own lines on standard output.
            std::istringstream lines(r.out);
            std::vector<std::string> mapped;
            bool answered = false;
            for (std::string line; std::getline(lines, line);) {
                if (line == "answer 42") {
                    answered = true;
                } else if (line.rfind("mapped ", 0) == 0) {
                    mapped.push_back(line.substr(7));
                } else {
                    ADD_FAILURE() << "a line of another's: " << line << "\n" << shown;
                }
            }
            EXPECT_TRUE(answered) << shown;
            if (c.expected == "none") {
                EXPECT_TRUE(mapped.empty()) << shown;
            } else if (c.expected == "default") {
                EXPECT_TRUE(mapped.size() == 1 && isDefault(mapped[0])) << shown;
            } else {
                EXPECT_EQ(mapped, std::vector<std::string>{(l.archives / c.expected.substr(5)).string()}) << shown;
            }
            zdx_test::remove_tree(l.root.string());
        }
    }
}
