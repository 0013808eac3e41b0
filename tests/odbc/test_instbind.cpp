// The installer binding against unixODBC's libodbcinst: narrow and wide
// reads, the missing-function message, and (in a child process whose loader
// finds a broken libodbcinst.so.2 first) the missing-installer message.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "harness/ini_suite.h"
#include "harness/odbc_ini.h"
#include "odbc/connect/connkw.h"
#include "odbc/connect/instbind.h"

// Checks reads of ini files and file DSNs through the installer library, in narrow and wide form,
// and what happens when a function or the whole library cannot be had. The first tests share one
// set of files written at suite start. The missing library needs a process of its own:
// InstallerAbsent puts a broken library in a temporary directory, run_self starts this same
// program again with that directory on the loader's path, and the disabled child test does the
// reads while the parent counts the messages it printed.
extern char** environ;

namespace {

constexpr char kNotInstalled[] = "The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.";

class InstallerBinding : public zdx_test::IniSuite<> {
protected:
    // Runs once, before the first test of the suite, so the tests share these files and fileDsn_.
    // IniWritten comes after the last write.
    static void SetUpTestSuite()
    {
        zdx_test::OdbcIni& ini = NewIni();
        ini.set_section("ib_plain", {{"Name", "value one"}, {"Long", std::string(40, 'L')}});
        ini.set_section("ib_s\xC3\xA9", {{"Name", "J\xC3\xB6hn\xE2\x82\xAC"}, {"Cut", "J\xC3\xB6hn"}});
        fileDsn_ = ini.write_file_dsn("ib_file", {{"UID", "f\xC3\xBC"}, {"FBS", "33"}});
        IniWritten();
    }
};

TEST_F(InstallerBinding, NarrowReads)
{
    char buf[64];
    EXPECT_EQ(SQLGetPrivateProfileString("ib_plain", "Name", "", buf, sizeof buf, "odbc.ini"), 9);
    EXPECT_STREQ(buf, "value one");
    // The value has 40 characters; a buffer of 10 takes nine and the NUL, and the result counts
    // the nine copied, not the full length.
    EXPECT_EQ(SQLGetPrivateProfileString("ib_plain", "Long", "", buf, 10, "odbc.ini"), 9);
    EXPECT_STREQ(buf, "LLLLLLLLL");
    EXPECT_EQ(SQLGetPrivateProfileString("ib_plain", "Absent", "dflt", buf, sizeof buf, "odbc.ini"), 4);
    EXPECT_STREQ(buf, "dflt");

    uint16_t len = 0;
    EXPECT_NE(SQLReadFileDSN(fileDsn_.c_str(), "ODBC", "FBS", buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "33");
    EXPECT_EQ(len, 2);
}

TEST_F(InstallerBinding, WideReadsCarryTextOutsideAscii)
{
    char16_t buf[32];
    // The result counts UTF-16 units, not bytes: the value is eight bytes of UTF-8 but five units.
    EXPECT_EQ(InstallerGetProfileStringW(u"ib_s\u00E9", u"Name", u"", buf, 32, u"odbc.ini"), 5);
    EXPECT_EQ(std::u16string(buf), u"J\u00F6hn\u20AC");
    // Cut to the buffer, one unit for the terminator. (unixODBC remembers a
    // cut value as the value, hence a name of its own.)
    EXPECT_EQ(InstallerGetProfileStringW(u"ib_s\u00E9", u"Cut", u"", buf, 3, u"odbc.ini"), 2);
    EXPECT_EQ(std::u16string(buf), u"J\u00F6");
    EXPECT_EQ(InstallerGetProfileStringW(u"ib_s\u00E9", u"Absent", u"", buf, 32, u"odbc.ini"), 0);
    EXPECT_EQ(buf[0], 0);

    // Widening byte by byte is right only while the path is plain ASCII.
    std::u16string file(fileDsn_.begin(), fileDsn_.end());
    uint16_t len = 0;
    EXPECT_NE(InstallerReadFileDSNW(file.c_str(), u"ODBC", u"UID", buf, 32, &len), 0);
    EXPECT_EQ(std::u16string(buf), u"f\u00FC");
    EXPECT_EQ(len, 2);

    // The Unicode build's own wide form answers the same.
    const uint16_t section[] = {'i', 'b', '_', 's', 0xE9, 0};
    const uint16_t key[] = {'N', 'a', 'm', 'e', 0};
    const uint16_t empty[] = {0};
    const uint16_t ini[] = {'o', 'd', 'b', 'c', '.', 'i', 'n', 'i', 0};
    uint16_t out[32];
    EXPECT_EQ(SQLGetPrivateProfileStringW(section, key, empty, out, 32, ini), 5);
    EXPECT_EQ(out[4], 0x20AC);
}

TEST_F(InstallerBinding, MissingFunctionShowsTheMessageAndGivesNothing)
{
    ::testing::internal::CaptureStderr();
    void* fn = InstallerProc("SQLNoSuchInstallerFunction");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fn, nullptr);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // readlink does not terminate its result, which is why one byte of the buffer was held back.
    self[n] = '\0';
    EXPECT_NE(err.find("ODBC Installer Error"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("The program ") + self +
                       ", or one of its DLLs attempted to call the function SQLNoSuchInstallerFunction which is "
                       "not supported in the loaded ODBC installer DLL ("),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("libodbcinst.so.2).  Press OK to proceed."), std::string::npos) << err;
    // A failed lookup must not spoil later ones: a function the library does have is still found.
    EXPECT_NE(InstallerProc("SQLGetPrivateProfileString"), nullptr);
}

// ---- no installer: run in a child whose loader meets a broken library -----

struct ChildRun {
    // Stays -1 if the pipe or the child could not be made, so it cannot be mistaken for a clean
    // exit of 0.
    int status = -1;
    std::string err;
};

// Runs this program again with only the tests that match filter and libDir as the library path,
// then returns its exit status and everything it printed. A new process is needed because the
// loader reads LD_LIBRARY_PATH at program start.
ChildRun run_self(const char* filter, const std::string& libDir)
{
    std::string filterArg = std::string("--gtest_filter=") + filter;
    char alsoDisabled[] = "--gtest_also_run_disabled_tests";
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, filterArg.data(), alsoDisabled, nullptr};
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) envText.emplace_back(*e);
    envText.push_back("LD_LIBRARY_PATH=" + libDir);
    std::vector<char*> envp;
    // Pointers are taken only once envText is complete, since adding a string can move the others
    // and leave earlier pointers dangling.
    for (std::string& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);

    int pipeFd[2];
    ChildRun run;
    if (pipe(pipeFd) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 2);
    // Standard output goes into the pipe as well, so the child's failed checks appear in the
    // parent's failure message.
    posix_spawn_file_actions_adddup2(&actions, pipeFd[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFd[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its own write end, or the read loop below would never see the end of
    // the pipe.
    close(pipeFd[1]);
    if (rc == 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) run.err.append(buf, static_cast<size_t>(n));
        int status = 0;
        // Waiting comes after the pipe is drained; a child blocked on a full pipe would never
        // exit.
        waitpid(pid, &status, 0);
        // A child ended by a signal gives 128 plus its number, so signal 11 becomes 139.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(pipeFd[0]);
    return run;
}

// Counts matches that do not overlap. The search moves on by the length of what, which must not be
// empty.
size_t count_of(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(InstallerAbsent, EveryReadShowsTheMessageAndIsEmpty)
{
    std::string dir = zdx_test::make_temp_dir("zdx_noinst_");
    // The loader finds this text file under the library's name and cannot load it, which stands
    // for an absent installer.
    zdx_test::write_text_file(dir + "/libodbcinst.so.2", "not a library\n");
    ChildRun run = run_self("DISABLED_InstallerAbsentChild.*", dir);
    zdx_test::remove_tree(dir);
    EXPECT_EQ(run.status, 0) << run.err;
    // Three direct reads, then 26 keyword reads, the "LastUser" read and the
    // listing of the data source's settings of one connect: the load is
    // tried again, and reported, at every read.
    EXPECT_EQ(count_of(run.err, kNotInstalled), 31u) << run.err;
    EXPECT_EQ(count_of(run.err, "ODBC Installer Error"), 31u);
}

// Disabled so that an ordinary run, where the installer loads, skips it; run_self passes the flag
// that enables it.
TEST(DISABLED_InstallerAbsentChild, Reads)
{
    char buf[8] = "#######";
    EXPECT_EQ(SQLGetPrivateProfileString("s", "k", "", buf, sizeof buf, "odbc.ini"), 0);
    uint16_t len = 7;
    EXPECT_EQ(SQLReadFileDSN("/tmp/x.dsn", "ODBC", "UID", buf, sizeof buf, &len), 0);
    char16_t wbuf[4] = {u'#', u'#', u'#', 0};
    EXPECT_EQ(InstallerGetProfileStringW(u"s", u"k", u"", wbuf, 4, u"odbc.ini"), 0);
    // A failed read returns 0 and leaves the buffer and the length as they were, so callers must
    // look at the result before using either.
    EXPECT_STREQ(buf, "#######");
    EXPECT_EQ(len, 7);
    EXPECT_EQ(wbuf[0], u'#');

    char text[] = "DSN=x;PWD=given";
    ConnKwParse(text, false);
    for (int i = 0; i < CK_COUNT; ++i) {
        // Values given in the string stay. Other keywords with an iniKey were looked up and came
        // back empty, while those without one were not looked up and stay null.
        const ConnKeyword& kw = g_connKeywords[i];
        if (i == CK_DSN) EXPECT_STREQ(kw.value, "x");
        else if (i == CK_PWD) EXPECT_STREQ(kw.value, "given");
        else if (kw.iniKey) EXPECT_STREQ(kw.value, "") << kw.key;
        else EXPECT_EQ(kw.value, nullptr) << kw.key;
    }
    ConnKwParse(nullptr, false);
}

}  // namespace
