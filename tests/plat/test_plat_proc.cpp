// Process services: ids, names, temporary files, the exit hook, message boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "harness/child.h"
#include "harness/odbc_ini.h"
#include "plat/plat_msgbox.h"
#include "plat/plat_proc.h"

namespace {

TEST(PlatProc, IdsAndNames)
{
    EXPECT_EQ(plat_process_id(), static_cast<uint32_t>(getpid()));
    uint32_t main = plat_thread_id(), other = 0;
    // The join comes before the comparison, so the write to other is complete when it is read, and
    // the calling thread is still alive, so the two ids cannot be one id used again.
    std::thread([&] { other = plat_thread_id(); }).join();
    EXPECT_NE(main, other);

    char name[256];
    ASSERT_TRUE(plat_user_name(name, sizeof name));
    EXPECT_STREQ(name, getpwuid(geteuid())->pw_name);
    // One byte has room for the terminator alone, so a name that does not fit must be reported as
    // a failure, not cut short.
    char tiny[1];
    EXPECT_FALSE(plat_user_name(tiny, sizeof tiny));

    const std::string& prog = plat_program_path();
    EXPECT_NE(prog.find("test_plat"), std::string::npos) << prog;
}

TEST(PlatProc, TempFileIsPrivateAndAlreadyUnlinked)
{
    std::string dir = zdx_test::make_temp_dir("zdx_tmp_");
    // The two added slashes must be gone from what plat_temp_dir returns, since it is compared
    // with the bare dir.
    setenv("TMPDIR", (dir + "//").c_str(), 1);
    EXPECT_EQ(plat_temp_dir(), dir);
    int fd = plat_temp_file("zdxt");
    // Unset before the first ASSERT, because a failing ASSERT leaves the test at once and later
    // tests would inherit the folder.
    unsetenv("TMPDIR");
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u);  // gone from the folder, alive through fd
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // 64-bit offsets work.
    EXPECT_EQ(pwrite(fd, "x", 1, (off_t{1} << 32) + 5), 1);
    close(fd);
    zdx_test::remove_tree(dir);
}

TEST(PlatProc, TempFileInMissingFolderFails)
{
    setenv("TMPDIR", "/nonexistent/zdx", 1);
    EXPECT_EQ(plat_temp_file("zdxt"), -1);
    unsetenv("TMPDIR");
}

TEST(PlatProc, ExitHookRunsBeforeExit)
{
    // plat_exit ends the process, so it runs in a child; the 7 must reach both the hook and the
    // exit status.
    auto r = zdx_test::run_in_child([] {
        plat_set_exit_hook([](int status) { fprintf(stderr, "hook %d", status); });
        plat_exit(7);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.err, "hook 7");
}

TEST(PlatMsgBox, WritesCaptionAndTextOnceToStderr)
{
    auto r = zdx_test::run_in_child([] { plat_message_box("Unable to start.", "Zandorix ODBC"); });
    EXPECT_EQ(r.err, "Zandorix ODBC: Unable to start.\n");
}

}  // namespace
