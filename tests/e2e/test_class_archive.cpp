// The class-data archives made for the VM: a process whose driver finds
// archives that fit maps the one made for its class path, the driver's own
// jar first on it, and loads the driver's own classes from it; one whose archives are missing, stale (a jar of the
// class path changed since), made for another VM, spoiled (their bytes not
// those they were made with, whatever their size, time and facts say) or
// not archives at all starts as it would without them, from the VM's own
// default archive or none; a jar of the driver's classes that another build
// left is never used. After a JDK update (facts that name the VM's library
// at another size and time) the first process starts without and the
// archives are made anew in the background, beside the install's where its
// folder is the process's user's, else in the user's cache, and the next
// process maps them. Every process connects, answers a query and writes
// nothing of its own or the VM's on standard output or error. Each case
// runs in a fresh process (one VM per process), embedded H2, a copy of the
// driver library beside a folder laid out as an install does (lib/,
// share/zandorix/, archives made there by dist/make-archives.sh).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

const char kBuildShare[] = ZDX_BINARY_DIR "/share/zandorix";
const char kOwnJar[] = "zandorix-support.jar";

// The scenario: connects with the environment's driver library to H2,
// answers SELECT 6*7, and prints "answer 42", "mapped <archive>" for each
// class-data archive mapped into the process and "open <jar>" for each jar
// of the driver's own classes it holds open.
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
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (!ec && target.size() > strlen(kOwnJar) &&
            target.compare(target.size() - strlen(kOwnJar), std::string::npos, kOwnJar) == 0)
            fprintf(stdout, "open %s\n", target.c_str());
    }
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

// The facts made in `made` with every text `from` made `to`, into folder.
void writeFacts(const fs::path& made, const fs::path& folder,
                const std::vector<std::pair<std::string, std::string>>& edits)
{
    std::string facts = readFile((made / "archives.facts").string());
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
    fs::path root, lib, share, made, jars, cache;
};

// The folder of archives the driver made anew (vm-* beside the install's,
// archives-* in the cache), once its maker has ended; "" after two minutes.
std::string madeAnew(const fs::path& parent, const char* prefix)
{
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(parent)) {
            for (const auto& e : fs::directory_iterator(parent)) {
                const std::string name = e.path().filename().string();
                if (name.rfind(prefix, 0) == 0 && fs::exists(e.path() / "archives.facts") &&
                    !fs::exists(e.path() / ".making"))
                    return e.path().string();
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
}

void spoilMiddle(const fs::path& file)
{
    const auto time = fs::last_write_time(file);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    f << std::string(256 << 10, '\x5a');
    f.close();
    fs::last_write_time(file, time);
}

}  // namespace

TEST(ClassArchive, TheDriverStartsRightWithArchivesMissingStaleSpoiledOrForeign)
{
    if (!fs::exists(std::string(kBuildShare) + "/archives.facts") ||
        readFile(std::string(kBuildShare) + "/archives.facts").find("archive jdk.jsa") == std::string::npos)
        GTEST_SKIP() << "the build made no class-data archive (its log: " << kBuildShare << ")";
    const std::string classPath = std::string(ZDX_H2_JAR) + ":" + ZDX_PGJDBC_JAR;
    Layout l;
    l.root = zdx_test::make_driver_folder("zdx_archive_");
    l.lib = l.root / "lib";
    l.share = l.root / "share" / "zandorix";
    l.made = l.root / "made";
    l.jars = l.root / "jars";
    l.cache = l.root / "cache";
    for (const fs::path& d : {l.lib, l.share, l.made, l.jars, l.root / "odbc"}) fs::create_directories(d);
    for (const char* build : {"libqorvadrvu.so", "libqorvadrv.so"})
        fs::copy_file(fs::path(ZDX_BINARY_DIR) / build, l.lib / build);
    // The archives as the install makes them, for the jar where it lies.
    copyKeepingTime(fs::path(kBuildShare) / kOwnJar, l.root / kOwnJar);
    const std::string make = "sh " + std::string(ZDX_SOURCE_DIR) + "/dist/make-archives.sh /usr/lib/jvm/default-java/bin/java " +
                             l.made.string() + " " + ZDX_SOURCE_DIR + "/dist/vm-classes.lst " +
                             (l.share / kOwnJar).string() + " " + ZDX_H2_JAR + " " + ZDX_PGJDBC_JAR + " 2>/dev/null";
    copyKeepingTime(l.root / kOwnJar, l.share / kOwnJar);
    ASSERT_EQ(system(make.c_str()), 0);
    ASSERT_TRUE(fs::exists(l.made / "jdbc.jsa")) << readFile((l.made / "jdbc.log").string());
    const std::string jdbcFacts = "jdbc.jsa " + factOf(l.made / "jdbc.jsa");

    auto copyMade = [&](std::initializer_list<const char*> files) {
        for (const char* f : files) copyKeepingTime(l.made / f, l.share / f);
    };
    // What makes the archives anew, as the install leaves it.
    auto copyMaker = [&] {
        fs::copy_file(fs::path(ZDX_SOURCE_DIR) / "dist/make-archives.sh", l.share / "make-archives.sh");
        fs::copy_file(fs::path(ZDX_SOURCE_DIR) / "dist/vm-classes.lst", l.share / "vm-classes.lst");
    };
    // A JDK updated since: the VM's library was of another size and time.
    auto staleVm = [&] {
        copyMade({"jdk.jsa", "jdbc.jsa"});
        std::string facts = readFile((l.made / "archives.facts").string());
        const size_t at = facts.find("/lib/server/libjvm.so ", facts.find("\nfile "));
        facts.insert(facts.find(' ', at) + 1, "1");
        std::ofstream(l.share / "archives.facts") << facts;
        copyMaker();
    };

    // How a case lays out the install's folder, the class path its VM gets,
    // and the archive each of its processes must map: "ours:<path below the
    // root>" (a name ending in '*' stands for the folder made anew),
    // "default" (the JDK's), "none" (a VM that refused the archive it was
    // given maps none at all).
    const struct {
        const char* what;
        std::function<std::string()> layOut;   // the class path
        std::vector<std::string> expected;     // a process each
        bool bothBuilds = true;
        bool foreignJarOpen = false;           // the other build's jar, which must stay closed
        bool ownClassesShared = false;         // the driver's classes come from the archive
    } cases[] = {
        {"archives that fit", [&] { copyMade({"archives.facts", "jdk.jsa", "jdbc.jsa"}); return classPath; },
         {"ours:share/zandorix/jdbc.jsa"}},
        {"archives that fit, the VM's loads logged",
         [&] { copyMade({"archives.facts", "jdk.jsa", "jdbc.jsa"}); return classPath; },
         {"ours:share/zandorix/jdbc.jsa"}, false, false, true},
        {"archives that fit, another class path", [&] { copyMade({"archives.facts", "jdk.jsa", "jdbc.jsa"}); return std::string(ZDX_H2_JAR); },
         {"ours:share/zandorix/jdk.jsa"}},
        {"no archives", [&] { return classPath; }, {"default"}},
        {"facts without their archives", [&] { copyMade({"archives.facts"}); return classPath; }, {"default"}},
        {"a jar of the archive's class path changed since",
         [&] {
             // The archive made for copies of the jars, one of which a
             // package update then rewrote.
             copyMade({"jdk.jsa", "jdbc.jsa"});
             copyKeepingTime(ZDX_H2_JAR, l.jars / "h2.jar");
             copyKeepingTime(ZDX_PGJDBC_JAR, l.jars / "postgresql.jar");
             writeFacts(l.made, l.share,
                        {{std::string(ZDX_H2_JAR) + " " + factOf(ZDX_H2_JAR),
                          (l.jars / "h2.jar").string() + " " + factOf(l.jars / "h2.jar")},
                         {std::string(ZDX_PGJDBC_JAR) + " " + factOf(ZDX_PGJDBC_JAR),
                          (l.jars / "postgresql.jar").string() + " " + factOf(l.jars / "postgresql.jar")},
                         {ZDX_H2_JAR, (l.jars / "h2.jar").string()},
                         {ZDX_PGJDBC_JAR, (l.jars / "postgresql.jar").string()}});
             std::ofstream(l.jars / "postgresql.jar", std::ios::app) << "\n";
             return (l.jars / "h2.jar").string() + ":" + (l.jars / "postgresql.jar").string();
         },
         {"ours:share/zandorix/jdk.jsa"}},
        {"archives made by another VM",
         [&] {
             copyMade({"jdk.jsa", "jdbc.jsa"});
             writeFacts(l.made, l.share, {{"vm /", "vm /opt/another-jdk"}});
             return classPath;
         },
         {"default"}},
        {"another VM's archive behind facts that claim it is this one's",
         [&] {
             copyMade({"jdbc.jsa"});
             std::fstream f(l.share / "jdbc.jsa", std::ios::in | std::ios::out | std::ios::binary);
             std::string head(8192, '\0');
             f.read(head.data(), static_cast<std::streamsize>(head.size()));
             const size_t at = head.find("(17.");
             if (at != std::string::npos) {
                 f.seekp(static_cast<std::streamoff>(at + 1));
                 f << "99.";
             }
             f.close();
             writeFacts(l.made, l.share, {{jdbcFacts, "jdbc.jsa " + factOf(l.share / "jdbc.jsa")}});
             return classPath;
         },
         {"default"}},
        {"an archive written over with other bytes",
         [&] {
             std::ofstream(l.share / "jdbc.jsa") << std::string(4096, 'x');
             writeFacts(l.made, l.share, {{jdbcFacts, "jdbc.jsa " + factOf(l.share / "jdbc.jsa")}});
             return classPath;
         },
         {"default"}},
        {"256 kB of an archive's middle spoiled, its size, time and facts holding",
         [&] {
             copyMade({"archives.facts", "jdk.jsa", "jdbc.jsa"});
             spoilMiddle(l.share / "jdbc.jsa");
             return classPath;
         },
         {"default"}},
        {"the same with facts that give no digest: the VM checks it",
         [&] {
             copyMade({"jdk.jsa", "jdbc.jsa"});
             std::string facts = readFile((l.made / "archives.facts").string()), kept;
             std::istringstream in(facts);
             for (std::string line; std::getline(in, line);)
                 if (line.rfind("sum ", 0) != 0) kept += line + "\n";
             std::ofstream(l.share / "archives.facts") << kept;
             spoilMiddle(l.share / "jdbc.jsa");
             return classPath;
         },
         {"none"}},
        {"the jar of the driver's classes from another build",
         [&] {
             copyMade({"archives.facts", "jdk.jsa", "jdbc.jsa"});
             std::ofstream(l.share / kOwnJar, std::ios::app) << "another build";
             return classPath;
         },
         {"default"}, true, true},
        {"a JDK updated since, the install's folder the user's: made anew beside it",
         [&] { staleVm(); return classPath; }, {"default", "ours:share/zandorix/vm-*/jdbc.jsa"}, false},
        {"a JDK updated since, the install's folder another's: made anew in the user's cache",
         [&] {
             staleVm();
             if (geteuid() == 0) {
                 EXPECT_EQ(chown(l.share.c_str(), 65534, 65534), 0);
             } else {
                 fs::permissions(l.share, fs::perms::owner_write, fs::perm_options::remove);
             }
             return classPath;
         },
         {"default", "ours:cache/zandorix/archives-*/jdbc.jsa"}, false},
    };
    for (const char* build : {"libqorvadrvu.so", "libqorvadrv.so"}) {
        for (const auto& c : cases) {
            if (!c.bothBuilds && std::string(build) != "libqorvadrvu.so") continue;
            // The install's folder as the install leaves it but for its
            // archives, and an empty cache.
            if (geteuid() == 0) {
                EXPECT_EQ(chown(l.share.c_str(), 0, 0), 0);
            }
            fs::permissions(l.share, fs::perms::owner_all, fs::perm_options::add);
            fs::remove_all(l.share);
            fs::remove_all(l.cache);
            fs::remove_all(l.jars);
            fs::create_directories(l.share);
            fs::create_directories(l.jars);
            copyKeepingTime(l.root / kOwnJar, l.share / kOwnJar);
            const std::string path = c.layOut();
            zdx_test::FreshOptions options;
            options.env = {"ZDX_ARCHIVE_TEST_LIB=" + (l.lib / build).string(), "ODBCSYSINI=" + (l.root / "odbc").string(),
                           "ODBCINSTINI=odbcinst.ini", "ODBCINI=" + (l.root / "odbc" / "odbc.ini").string(),
                           "ZDX_JVM_OPTS=-Djava.class.path=" + path, "XDG_CACHE_HOME=" + l.cache.string()};
            const fs::path loads = l.root / "loads.log";
            if (c.ownClassesShared) options.env[4] += " -Xlog:class+load=info:file=" + loads.string();
            for (size_t run = 0; run < c.expected.size(); ++run) {
                std::string expected = c.expected[run];
                const size_t star = expected.find('*');
                if (star != std::string::npos) {
                    // The archives made anew after the run before.
                    const fs::path parent = l.root / expected.substr(5, expected.rfind('/', star) - 5);
                    const std::string prefix = expected.substr(expected.rfind('/', star) + 1, star - expected.rfind('/', star) - 1);
                    const std::string folder = madeAnew(parent, prefix.c_str());
                    ASSERT_FALSE(folder.empty()) << c.what << ": nothing made anew in " << parent;
                    expected = "ours:" + fs::relative(folder, l.root).string() + expected.substr(star + 1);
                }
                const zdx_test::ChildResult r = zdx_test::run_fresh("connect_and_query", options);
                const std::string shown = std::string(build) + ", " + c.what + ", process " +
                                          std::to_string(run + 1) + ":\n" + r.out + r.err;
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
                    } else if (line.rfind("open ", 0) == 0) {
                        EXPECT_FALSE(c.foreignJarOpen) << "the other build's jar is used\n" << shown;
                    } else {
                        ADD_FAILURE() << "a line of another's: " << line << "\n" << shown;
                    }
                }
                EXPECT_TRUE(answered) << shown;
                if (c.ownClassesShared) {
                    // Each of the driver's classes the VM loaded came from
                    // the archive, none defined from bytes.
                    const std::string log = readFile(loads.string());
                    for (const char* cls : {"XAXid", "RowBlockReader", "TripGuard", "ZDXClassLoader"})
                        EXPECT_NE(log.find("zandorix.support." + std::string(cls) + " source: shared objects file"),
                                  std::string::npos)
                            << cls << "\n" << shown;
                }
                if (expected == "none") {
                    EXPECT_TRUE(mapped.empty()) << shown;
                } else if (expected == "default") {
                    EXPECT_TRUE(mapped.size() == 1 && isDefault(mapped[0])) << shown;
                } else {
                    EXPECT_EQ(mapped, std::vector<std::string>{(l.root / expected.substr(5)).string()}) << shown;
                }
            }
        }
    }
    if (geteuid() == 0) {
        EXPECT_EQ(chown(l.share.c_str(), 0, 0), 0);
    }
    fs::permissions(l.share, fs::perms::owner_all, fs::perm_options::add);
    zdx_test::remove_tree(l.root.string());
}
