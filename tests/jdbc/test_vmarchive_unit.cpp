// The class-data archive the driver gives its VM: only one whose facts all
// hold for the VM and class path about to start, whose bytes are those it
// was made with (checked once per change of the file, or by the VM), and
// never beside an option of the user's own of its kind.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drv_jdbc/vm/j-vmarchive.h"
#include "drv_jdbc/vm/j-vmarchsum.h"

namespace {

// The files as the cases see them: path -> size, mtime.
std::map<std::string, std::pair<long long, long long>> g_files;

bool fakeFacts(const std::string& path, long long* size, long long* mtime)
{
    const auto it = g_files.find(path);
    if (it == g_files.end()) return false;
    *size = it->second.first;
    *mtime = it->second.second;
    return true;
}

const char kFacts[] =
    "vm /jdk/lib/server/libjvm.so\n"
    "file /jdk/lib/server/libjvm.so 100 1\n"
    "file /jdk/lib/modules 200 1\n"
    "archive jdk.jsa 300 2\n"
    "archive jdbc.jsa 400 2 /j/h2.jar:/j/pg.jar\n"
    "sum 0123456789abcdef0123456789abcdef\n"
    "file /j/h2.jar 10 3\n"
    "file /j/pg.jar 20 3\n";

void setFiles()
{
    g_files = {{"/jdk/lib/server/libjvm.so", {100, 1}}, {"/jdk/lib/modules", {200, 1}}, {"/a/jdk.jsa", {300, 2}},
               {"/a/jdbc.jsa", {400, 2}},           {"/j/h2.jar", {10, 3}},          {"/j/pg.jar", {20, 3}}};
}

}  // namespace

TEST(VmArchive, OnlyAnArchiveWhoseFactsAllHoldIsGiven)
{
    const struct {
        const char* what;
        std::string facts;
        const char* libjvm;
        const char* classPath;
        std::string changed;   // a file whose size is another now, or "" / "-path": gone
        const char* archive;   // nullptr: none
    } cases[] = {
        {"the class path begins with the jars", kFacts, "/jdk/lib/server/libjvm.so", "/j/h2.jar:/j/pg.jar:/x", "",
         "/a/jdbc.jsa"},
        {"exactly the jars", kFacts, "/jdk/lib/server/libjvm.so", "/j/h2.jar:/j/pg.jar", "", "/a/jdbc.jsa"},
        {"the jars in another order", kFacts, "/jdk/lib/server/libjvm.so", "/j/pg.jar:/j/h2.jar", "", "/a/jdk.jsa"},
        {"one of the jars alone", kFacts, "/jdk/lib/server/libjvm.so", "/j/pg.jar", "", "/a/jdk.jsa"},
        {"no class path", kFacts, "/jdk/lib/server/libjvm.so", "", "", "/a/jdk.jsa"},
        {"a jar changed since", kFacts, "/jdk/lib/server/libjvm.so", "/j/h2.jar:/j/pg.jar", "/j/pg.jar",
         "/a/jdk.jsa"},
        {"a jar gone", kFacts, "/jdk/lib/server/libjvm.so", "/j/h2.jar:/j/pg.jar", "-/j/h2.jar", "/a/jdk.jsa"},
        {"the archive written over", kFacts, "/jdk/lib/server/libjvm.so", "/j/h2.jar:/j/pg.jar", "/a/jdbc.jsa",
         "/a/jdk.jsa"},
        {"both archives gone", kFacts, "/jdk/lib/server/libjvm.so", "", "-/a/jdk.jsa", nullptr},
        {"another VM", kFacts, "/other/lib/server/libjvm.so", "/j/h2.jar:/j/pg.jar", "", nullptr},
        {"the VM updated in place", kFacts, "/jdk/lib/server/libjvm.so", "", "/jdk/lib/server/libjvm.so", nullptr},
        {"the VM's modules changed", kFacts, "/jdk/lib/server/libjvm.so", "", "/jdk/lib/modules", nullptr},
        {"no facts", "", "/jdk/lib/server/libjvm.so", "", "", nullptr},
        {"facts without a VM", std::string(kFacts).substr(std::string(kFacts).find('\n') + 1),
         "/jdk/lib/server/libjvm.so", "", "", nullptr},
        {"a fact cut short", std::string(kFacts) + "file /j/x.jar 10\n", "/jdk/lib/server/libjvm.so", "", "",
         nullptr},
        {"an archive named outside the folder", "vm /jdk/lib/server/libjvm.so\narchive ../x.jsa 300 2\n",
         "/jdk/lib/server/libjvm.so", "", "", nullptr},
    };
    for (const auto& c : cases) {
        setFiles();
        if (!c.changed.empty() && c.changed[0] == '-') {
            g_files.erase(c.changed.substr(1));
            if (c.changed == "-/a/jdk.jsa") g_files.erase("/a/jdbc.jsa");
        } else if (!c.changed.empty()) {
            g_files[c.changed].first += 1;
        }
        const VmArchive a = jVmArchiveFromFacts(c.facts, "/a", c.libjvm, c.classPath, fakeFacts);
        EXPECT_EQ(a.file, c.archive ? c.archive : "") << c.what;
        // The digest goes with the archive that has one.
        EXPECT_EQ(a.md5, a.file == "/a/jdbc.jsa" ? "0123456789abcdef0123456789abcdef" : "") << c.what;
    }
}

// Facts made with this VM, whose files still hold, are current whether or
// not an archive of them fits the class path: the driver makes archives
// anew only where none are.
TEST(VmArchive, FactsOfThisVmAreCurrentEvenWithNoArchiveThatFits)
{
    setFiles();
    EXPECT_TRUE(jVmArchiveFromFacts(kFacts, "/a", "/jdk/lib/server/libjvm.so", "", fakeFacts).current);
    EXPECT_TRUE(jVmArchiveFromFacts("vm /jdk/lib/server/libjvm.so\nfile /jdk/lib/modules 200 1\n", "/a",
                                    "/jdk/lib/server/libjvm.so", "/j/h2.jar", fakeFacts)
                    .current);
    g_files["/jdk/lib/server/libjvm.so"].first += 1;
    EXPECT_FALSE(jVmArchiveFromFacts(kFacts, "/a", "/jdk/lib/server/libjvm.so", "", fakeFacts).current);
    EXPECT_FALSE(jVmArchiveFromFacts(kFacts, "/a", "/other/lib/server/libjvm.so", "", fakeFacts).current);
}

// An archive spoiled in its middle, its size, time and facts holding, is
// refused once its digest was compared; the verdict is kept for the file as
// it is, and made again once the file changes.
TEST(VmArchive, AnArchiveWhoseBytesAreNotItsOwnIsRefused)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zdx_archsum_" + std::to_string(getpid()));
    fs::create_directories(dir / "cache");
    fs::permissions(dir / "cache", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path file = dir / "jdk.jsa";
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string md5 = jVmFileMd5(file.string());
    ASSERT_EQ(md5.size(), 32u);
    const std::string cache = (dir / "cache").string();

    EXPECT_EQ(jVmArchiveCheck(file.string(), md5, cache), VmArchiveCheck::Sound);
    EXPECT_EQ(jVmArchiveCheck(file.string(), md5, cache), VmArchiveCheck::Sound);
    // No digest, or no cache to keep the verdict in: the VM checks it.
    EXPECT_EQ(jVmArchiveCheck(file.string(), "", cache), VmArchiveCheck::Unknown);
    EXPECT_EQ(jVmArchiveCheck(file.string(), md5, ""), VmArchiveCheck::Unknown);

    // 256 kB of the middle spoiled, the size and time put back (written
    // beside and moved over it: in place, a change within the clock's tick
    // of the check would keep the file's change time).
    const auto time = fs::last_write_time(file);
    std::string spoiled = bytes;
    spoiled.replace(256 << 10, 256 << 10, std::string(256 << 10, 'x'));
    std::ofstream(dir / "spoiled", std::ios::binary) << spoiled;
    fs::last_write_time(dir / "spoiled", time);
    fs::rename(dir / "spoiled", file);
    EXPECT_EQ(fs::file_size(file), bytes.size());
    EXPECT_EQ(jVmArchiveCheck(file.string(), md5, cache), VmArchiveCheck::Spoiled);
    EXPECT_EQ(jVmArchiveCheck(file.string(), md5, cache), VmArchiveCheck::Spoiled);
    EXPECT_EQ(jVmArchiveCheck((dir / "gone.jsa").string(), md5, cache), VmArchiveCheck::Spoiled);
    // Made whole again: a new verdict.
    std::ofstream(dir / "whole", std::ios::binary) << bytes;
    fs::rename(dir / "whole", file);
    EXPECT_EQ(jVmArchiveCheck(file.string(), md5, cache), VmArchiveCheck::Sound);
    fs::remove_all(dir);
}

TEST(VmArchive, TheUsersOwnOptionsOfItsKindWin)
{
    const VmArchive a{"/a/jdk.jsa", "", true};
    const std::vector<std::string> all = {"-XX:SharedArchiveFile=/a/jdk.jsa", "-Xlog:cds*=off"};
    const struct {
        std::vector<std::string> user;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, all},
        {{"-Djava.class.path=/x", "-Xmx1g", "-XX:+UseG1GC"}, all},
        {{"-Xshare:off"}, {}},
        {{"-Xshare:auto"}, {}},
        {{"-XX:SharedArchiveFile=/mine.jsa"}, {}},
        {{"-XX:ArchiveClassesAtExit=/mine.jsa"}, {}},
        {{"-XX:-UseSharedSpaces"}, {}},
        {{"-XX:VMOptionsFile=/etc/vm.options"}, {}},
        {{"-XX:TieredStopAtLevel=1", "-Xint"}, all},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& o : c.user) shown += o + " ";
        EXPECT_EQ(jVmArchiveOptions(a, c.user, true), c.expected) << shown;
        // An archive the driver could not check is checked by the VM.
        std::vector<std::string> verified = c.expected;
        if (!verified.empty()) verified.emplace_back("-XX:+VerifySharedSpaces");
        EXPECT_EQ(jVmArchiveOptions(a, c.user, false), verified) << shown;
    }
    EXPECT_TRUE(jVmArchiveOptions(VmArchive{}, {}, false).empty());
}
