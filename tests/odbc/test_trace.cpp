// Trace files: where they go, what they start and end with, and that no
// password reaches them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "odbc/handles/trace.h"
#include "odbc_lib.h"
#include "plat/plat_proc.h"
#include "util/utlog.h"

namespace {

// text matches pattern, where '#' stands for a digit and '?' for any character.
bool Matches(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (pattern[i] == '#' ? !isdigit(static_cast<unsigned char>(text[i])) : pattern[i] != '?' && pattern[i] != text[i])
            return false;
    }
    return true;
}

std::string Line(const std::string& text, size_t n)
{
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) start = text.find('\n', start) + 1;
    return text.substr(start, text.find('\n', start) - start);
}

// Runs fn in a child whose library was restarted with the given trace
// template (and registry file), and returns the child's result.
zdx_test::ChildResult WithFreshLibrary(const char* tmpl, const std::string& registry,
                                       const std::function<void()>& fn)
{
    return zdx_test::run_in_child([&] {
        zdx_test::EnsureDriverLoaded();
        WEP(0);
        if (tmpl) setenv("ZDX_DEBUGFILE", tmpl, 1);
        else unsetenv("ZDX_DEBUGFILE");
        if (!registry.empty()) setenv("ZDX_REGISTRY", registry.c_str(), 1);
        CHILD_CHECK(LibMain(nullptr) == 1);
        fn();
        WEP(0);
    });
}

TEST(TracePath, MacrosExpand)
{
    char pid[32];
    snprintf(pid, sizeof pid, "%ld", static_cast<long>(plat_process_id()));
    EXPECT_EQ(TraceExpandPath("/tmp/drv-$P.log", TRACE_ODBC), std::string("/tmp/drv-") + pid + ".log");
    EXPECT_EQ(TraceExpandPath("/tmp/drv-$p.log", TRACE_XA), std::string("/tmp/drv-") + pid + ".log-xa");
    EXPECT_EQ(TraceExpandPath("$Htmp/a$$b", TRACE_ODBC), "/tmp/a$b");
    EXPECT_EQ(TraceExpandPath("a$xb$", TRACE_ODBC), "ab");
    EXPECT_TRUE(Matches(TraceExpandPath("t-$t.log", TRACE_ODBC), "t-########-######.log"));
    char user[256];
    if (plat_user_name(user, sizeof user)) {
        EXPECT_EQ(TraceExpandPath("$u", TRACE_ODBC), user);
    }
}

TEST(TraceMask, PasswordsNeverShow)
{
    const char* cases[][2] = {
        {"DSN=a;UID=u;PWD=secret", "DSN=a;UID=u;PWD=***"},
        {"dsn=a;pwd=secret;uid=u", "dsn=a;PWD=***;uid=u"},
        {"PWD={se;cret};UID=u", "PWD=***;UID=u"},
        {"  Pwd =x", "PWD=***"},
        {"DRIVER={x;y};PWD=p", "DRIVER={x;y};PWD=***"},
        // Within the database options, everything after a password's '='.
        {"URL={ServerName=h;Password=s3;DatabaseName=d};UID=u", "URL={ServerName=h;Password=***};UID=u"},
        {"url=jdbc:postgresql://h/db?user=u&password=pw&ssl=1", "url=jdbc:postgresql://h/db?user=u&password=***"},
        {"URL=jdbc:jtds:sqlserver://h;user=sa;PASSWORD=x", "URL=jdbc:jtds:sqlserver://h;user=sa;PASSWORD=***"},
        {"URL={sslpassword='a;b';x=1}", "URL={sslpassword=***}"},
        {"URL={ServerName=h;Password=se&cret}", "URL={ServerName=h;Password=***}"},
        {"URL={Password=se}cret;x=1};UID=u", "URL={Password=***;x=1};UID=u"},
        {"URL={x=\"Password=s\"}", "URL={x=\"Password=***}"},
        // A braced password reads whole, "}}" standing for '}'.
        {"PWD={a}};UID=b};DSN=d", "PWD=***;DSN=d"},
        // A URL's user information, in a URL of its own or in a property list.
        {"URL={jdbc:postgresql://user:pw@h:5432/db}", "URL={jdbc:postgresql://***@h:5432/db}"},
        {"URL={URL=jdbc:postgresql://u:p;w@h/db;ssl=true};UID=u", "URL={URL=jdbc:postgresql://***@h/db;ssl=true};UID=u"},
        {"URL={URL=jdbc:h2:tcp://sa:x@y@h/mem:a}", "URL={URL=jdbc:h2:tcp://***@h/mem:a}"},
        {"URL={URL=jdbc:postgresql://h/db}", "URL={URL=jdbc:postgresql://h/db}"},
        {"UID=passwordless", "UID=passwordless"},
        {"JDBC={a;b};PWDX=1", "JDBC={a;b};PWDX=1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TraceMaskConnStr(c[0]), c[1]) << c[0];
    EXPECT_EQ(TraceMaskUrl("{User=u;Pwd=p}"), "{User=u;Pwd=***}");
}

TEST(TraceFile, OdbcAndXaTracesWithHeadersAndFooters)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_trace_");
    const std::string tmpl = dir + "/drv-$P.log";
    std::string pid;
    auto r = WithFreshLibrary(tmpl.c_str(), "", [&] {
        log_printf(LOG_INFO, "libsrc/odbc/test", 1, "a log line");
        TraceOpen(TRACE_XA);
        TraceXA(1, "xa line %d", 7);
        TraceXA(0, "** normal end **");
        TraceClose(TRACE_XA);   // the ODBC trace gets the closing lines
        printf("%ld\n", static_cast<long>(plat_process_id()));
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    const std::string path = dir + "/drv-" + r.out.substr(0, r.out.find('\n')) + ".log";
    const std::string odbc = zdx_test::ReadFile(path);
    const std::string xa = zdx_test::ReadFile(path + "-xa");
    EXPECT_EQ(odbc.rfind("** Zandorix ODBC Trace file for ", 0), 0u) << odbc;
    EXPECT_TRUE(Matches(Line(odbc, 1), "** started on ??? ??? ## ##:##:## #### **")) << odbc;
    EXPECT_NE(odbc.find("a log line"), std::string::npos);
    const size_t first = odbc.find("\n** finished on ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(odbc.find("\n** finished on ", first + 1), std::string::npos);   // the ODBC trace's own end
    EXPECT_EQ(odbc.substr(odbc.size() - 17), "** normal end **\n");
    EXPECT_EQ(Line(xa, 0), "** Zandorix XA Trace File **") << xa;
    EXPECT_TRUE(Matches(Line(xa, 1), "** started on ??? ??? ## ##:##:## #### **")) << xa;
    EXPECT_EQ(Line(xa, 2) + Line(xa, 3), "");
    EXPECT_EQ(Line(xa, 4).rfind("] xa line 7"), Line(xa, 4).size() - 11) << xa;
    EXPECT_EQ(xa.substr(xa.size() - 17), "** normal end **\n");
    // Statement texts and data are in them: only their owner reads them.
    for (const std::string& file : {path, path + "-xa"}) {
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
    zdx_test::remove_tree(dir);
}

TEST(TraceFile, StandardErrorServesBothKinds)
{
    auto r = WithFreshLibrary("stderr", "", [] {
        TraceOpen(TRACE_XA);
        TraceXA(0, "xa says hi");
        TraceClose(TRACE_XA);
        TraceODBC("still tracing");
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_NE(r.err.find("** Zandorix ODBC Trace file for"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("xa says hi"), std::string::npos);
    EXPECT_NE(r.err.find("still tracing"), std::string::npos);
    EXPECT_NE(r.err.find("** normal end **"), std::string::npos);
}

TEST(TraceFile, RegistryValueNamesTheFileWhenTheVariableIsUnset)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_trace_");
    char key[300];
    GetSetupRegistry(key, sizeof key);
    const std::string reg = dir + "/registry.ini";
    zdx_test::write_text_file(reg, std::string("[HKEY_LOCAL_MACHINE\\") + key + "\\ODBC]\nDebugFile=" + dir +
                                       "/reg.log\n");
    auto r = WithFreshLibrary(nullptr, reg, [] {
        SQLHENV env;
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_NE(zdx_test::ReadFile(dir + "/reg.log").find("SQLAllocHandle"), std::string::npos);
    zdx_test::remove_tree(dir);
}

TEST(TraceFile, UnwritablePathLeavesTracingOff)
{
    auto r = WithFreshLibrary("/nonexistent-folder/zdx/trace.log", "", [] {
        CHILD_CHECK(g_traceMode.load() == 0);
        SQLHENV env;
        CHILD_CHECK(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
        CHILD_CHECK(SQLFreeHandle(SQL_HANDLE_ENV, env) == SQL_SUCCESS);
    });
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
}

// What is found at the trace's path, and on its way, before the library
// opens it. A symbolic link, a file of another user, a FIFO, a folder or a
// second name (hard link) of another file is not used; nor is a path whose
// folders another user could have bent: a folder of another user, one
// others can write to without the sticky bit, or a symbolic link of another
// user on the way. The trace then stays off, what is there stays as it was
// (nothing is made at the path), and nothing reaches standard error. A
// file of the process's own user, reached through folders only it (or
// root) controls, is emptied and traced to, read by its owner alone
// whatever its mode was.
TEST(TraceFile, OnlyAFileOfTheProcesssOwnIsTracedTo)
{
    int reader = -1;
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const auto give_away = [nobody](const std::string& p) {
        ASSERT_EQ(lchown(p.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    };
    const auto folder = [](const std::string& p, mode_t mode) {
        ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
    };
    const struct {
        const char* what;
        std::function<void(const std::string& dir)> plant;
        const char* at;   // the trace's path in the case's folder
        bool traced;
    } cases[] = {
        {"a symbolic link", [](const std::string& d) { ASSERT_EQ(symlink((d + "/target").c_str(), (d + "/trace.log").c_str()), 0); },
         "trace.log", false},
        {"another user's file",
         [&](const std::string& d) {
             zdx_test::write_text_file(d + "/trace.log", "before\n");
             ASSERT_EQ(chmod((d + "/trace.log").c_str(), 0666), 0);
             give_away(d + "/trace.log");
         },
         "trace.log", false},
        // With a reader: a FIFO opens at once, and what is written reaches it.
        {"a FIFO",
         [&](const std::string& d) {
             ASSERT_EQ(mkfifo((d + "/trace.log").c_str(), 0600), 0);
             reader = open((d + "/trace.log").c_str(), O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         "trace.log", false},
        {"a folder", [&](const std::string& d) { folder(d + "/trace.log", 0700); }, "trace.log", false},
        {"a second name of another file of the process's own",
         [](const std::string& d) { ASSERT_EQ(link((d + "/target").c_str(), (d + "/trace.log").c_str()), 0); },
         "trace.log", false},
        {"the process's own file, readable by all",
         [](const std::string& d) {
             zdx_test::write_text_file(d + "/trace.log", "before\n");
             ASSERT_EQ(chmod((d + "/trace.log").c_str(), 0666), 0);
         },
         "trace.log", true},
        {"a folder on the way that is another user's symbolic link",
         [&](const std::string& d) {
             folder(d + "/real", 0700);
             ASSERT_EQ(symlink((d + "/real").c_str(), (d + "/via").c_str()), 0);
             give_away(d + "/via");
         },
         "via/trace.log", false},
        {"a folder on the way that is the process's own symbolic link",
         [&](const std::string& d) {
             folder(d + "/real", 0700);
             ASSERT_EQ(symlink("real", (d + "/via").c_str()), 0);
         },
         "via/trace.log", true},
        {"a folder on the way of another user",
         [&](const std::string& d) {
             folder(d + "/theirs", 0755);
             give_away(d + "/theirs");
         },
         "theirs/trace.log", false},
        {"a folder on the way that others can write to",
         [&](const std::string& d) { folder(d + "/shared", 0777); }, "shared/trace.log", false},
        {"a folder on the way that others can write to, with the sticky bit",
         [&](const std::string& d) { folder(d + "/shared", 01777); }, "shared/trace.log", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = zdx_test::make_temp_dir("zdx_trace_");
        const std::string path = dir + "/" + c.at, target = dir + "/target";
        zdx_test::write_text_file(target, "the target\n");
        c.plant(dir);
        struct stat before {};
        const bool existed = lstat(path.c_str(), &before) == 0;
        auto r = WithFreshLibrary(path.c_str(), "", [] {
            TraceODBC("a traced line");
            printf("%d\n", g_traceMode.load());
        });
        ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.traced ? "2\n" : "0\n");
        EXPECT_EQ(zdx_test::ReadFile(target), "the target\n");
        struct stat after {};
        const bool exists = lstat(path.c_str(), &after) == 0;
        if (c.traced) {
            ASSERT_TRUE(exists);
            const std::string text = zdx_test::ReadFile(path);
            EXPECT_EQ(text.rfind("** Zandorix ODBC Trace file for ", 0), 0u) << text;
            EXPECT_NE(text.find("a traced line"), std::string::npos);
            EXPECT_EQ(text.find("before"), std::string::npos);
            EXPECT_EQ(after.st_mode & 0777, 0600u);
            EXPECT_EQ(after.st_nlink, 1u);
        } else if (!existed) {
            EXPECT_FALSE(exists) << "a trace was made at " << path;
            EXPECT_NE(access((dir + "/real/trace.log").c_str(), F_OK), 0) << "a trace was made through the link";
        } else {
            ASSERT_TRUE(exists);
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            if (S_ISREG(after.st_mode) && after.st_nlink == 1) {
                EXPECT_EQ(zdx_test::ReadFile(path), "before\n");
            }
        }
        if (reader >= 0) {
            char got[64];
            EXPECT_LE(read(reader, got, sizeof got), 0) << "the trace went into the FIFO";
            close(reader);
            reader = -1;
        }
        zdx_test::remove_tree(dir);
    }
}

// An XA trace refused while the ODBC trace is open: the ODBC trace, the
// log's sink, says why.
TEST(TraceFile, ARefusedXaTraceIsExplainedInTheOdbcTrace)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_trace_");
    const std::string path = dir + "/trace.log";
    zdx_test::write_text_file(dir + "/target", "the target\n");
    ASSERT_EQ(symlink((dir + "/target").c_str(), (path + "-xa").c_str()), 0);
    auto r = WithFreshLibrary(path.c_str(), "", [] {
        TraceOpen(TRACE_XA);
        TraceXA(0, "an XA line");
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(zdx_test::ReadFile(dir + "/target"), "the target\n");
    EXPECT_NE(zdx_test::ReadFile(path).find("No trace is written to " + path + "-xa: it is a symbolic link"),
              std::string::npos)
        << zdx_test::ReadFile(path);
    zdx_test::remove_tree(dir);
}

}  // namespace
