#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "harness/child.h"
#include "plat/plat_proc.h"
#include "util/utalloc.h"
#include "util/utlog.h"

namespace {

// ---- Scenarios that end the process from a fresh one (no sink ever
// created, so the log goes to standard error). The test binary starts itself
// again naming one (zdx_test::run_fresh); it runs before main.

void child_alloc_oom() { s_alloc(SIZE_MAX / 2, 4); }

void child_realloc_oom() { s_realloc(nullptr, SIZE_MAX / 2); }

void child_alloc_oom_with_sink()
{
    log_open_fp_keep(stderr, LOG_DEBUG, 0xFFFFFFFFu, LOGF_LEVEL | LOGF_LOCATION);
    s_alloc(SIZE_MAX / 2, 4);
}

constexpr zdx_test::FreshScenario kScenarios[] = {
    {"alloc_oom", child_alloc_oom},
    {"realloc_oom", child_realloc_oom},
    {"alloc_oom_with_sink", child_alloc_oom_with_sink},
};
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// Under AddressSanitizer a failed allocation must come back as null.
zdx_test::ChildResult run_fresh(const char* scenario)
{
    zdx_test::FreshOptions o;
    o.allocatorMayReturnNull = true;
    return zdx_test::run_fresh(scenario, o);
}

bool all_zero(const void* p, size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

TEST(Alloc, ZeroCountOrSizeGivesOneZeroByte)
{
    for (auto [count, size] : {std::pair<size_t, size_t>{0, 10}, {10, 0}, {0, 0}}) {
        auto* p = static_cast<unsigned char*>(s_alloc(count, size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0);
        free(p);
    }
    void* q = s_alloc(300, 7);
    EXPECT_TRUE(all_zero(q, 2100));
    free(q);
}

TEST(Alloc, ReallocKeepsContentAndZeroSizeKeepsABlock)
{
    auto* p = static_cast<char*>(s_alloc(4, 1));
    memcpy(p, "abc", 4);
    p = static_cast<char*>(s_realloc(p, 100000));
    EXPECT_STREQ(p, "abc");
    p = static_cast<char*>(s_realloc(p, 0));  // must not read as out of memory
    ASSERT_NE(p, nullptr);
    free(p);
    p = static_cast<char*>(s_realloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    free(p);
}

TEST(Alloc, StrdupAndStpcpy)
{
    char* d = s_strdup("hello");
    EXPECT_STREQ(d, "hello");
    free(d);
    d = s_strdup(nullptr);
    EXPECT_STREQ(d, "");
    free(d);

    char buf[16];
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(s_stpcpy(buf, ""), buf);
    EXPECT_EQ(buf[0], '\0');
    char* end = s_stpcpy(s_stpcpy(buf, "ab"), "cde");
    EXPECT_EQ(end, buf + 5);
    EXPECT_STREQ(buf, "abcde");
}

TEST(Alloc, StrerrorTexts)
{
    EXPECT_STREQ(s_strerror(ENOENT), "No such file or directory");
    EXPECT_STREQ(s_strerror(0), "Success");
    EXPECT_STREQ(s_strerror(-1), "Unknown error 4294967295");
    EXPECT_STREQ(s_strerror(100000), "Unknown error 100000");

    // Each thread keeps its own text for unknown numbers.
    const char* mine = s_strerror(70000);
    std::string other;
    std::thread([&] { other = s_strerror(80000); }).join();
    EXPECT_STREQ(mine, "Unknown error 70000");
    EXPECT_EQ(other, "Unknown error 80000");
}

TEST(AllocExit, OutOfMemoryLogsAndExitsWithOne)
{
    struct Case {
        const char* scenario;
        const char* err;
    } cases[] = {
        {"alloc_oom", "s_alloc: out of memory\n"},
        {"realloc_oom", "s_realloc: out of memory\n"},
        {"alloc_oom_with_sink", "ERROR (libsrc/util/utalloc:44): s_alloc: out of memory\n"},
    };
    for (const auto& c : cases) {
        auto r = run_fresh(c.scenario);
        EXPECT_TRUE(r.exited) << c.scenario;
        EXPECT_EQ(r.status, 1) << c.scenario << ": " << r.err;
        EXPECT_EQ(zdx_test::without_sanitizer_notes(r.err), c.err) << c.scenario;
    }
}

TEST(AllocExit, ExitGoesThroughThePlatformExit)
{
    auto r = zdx_test::run_in_child([] {
        plat_set_exit_hook([](int status) {
            printf("hook %d", status);
            fflush(stdout);
            _exit(status + 1);
        });
        s_exit(6);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "hook 6");
    EXPECT_EQ(r.err, "");  // no console prompt while the flag is clear
}

// The host's terminal is not the driver's: the exit neither prompts nor
// takes a byte of the host's standard input.
TEST(AllocExit, ExitLeavesTheHostsTerminalAlone)
{
    auto r = zdx_test::run_in_child(
        [] {
            g_logProgName = "REPORT";
            plat_set_exit_hook([](int status) {
                char buf[16] = "";
                const ssize_t n = read(0, buf, sizeof buf);
                printf("unread %zd", n);
                fflush(stdout);
                _exit(status);
            });
            s_exit(3);
        },
        "x\n");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "unread 2");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(s_console_pause(), 1);
}
