// Parts of the Java bridge and the agent error lists that need no VM.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_err.h"
#include "agent/xid.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/j-errors.h"
#include "drv_jdbc/jni/j-common-cls.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-srsignal.h"
#include "drv_jdbc/vm/j-vmopts.h"
#include "harness/child.h"
#include "harness/syscall_filter.h"

namespace {

std::vector<std::string> split(const char* text, int max = 100)
{
    std::string copy = text;
    std::vector<char*> opts(static_cast<size_t>(max) + 1);
    int n = jSplitJvmOptions(copy.data(), opts.data(), max);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.emplace_back(opts[static_cast<size_t>(i)]);
    return out;
}

TEST(JvmOptions, SplitWhereBlanksPrecedeADash)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(split("-Xmx64m -Dfoo=a b -Dbar=c"), (V{"-Xmx64m", "-Dfoo=a b", "-Dbar=c"}));
    // Any number of blanks before a '-' splits.
    EXPECT_EQ(split("-Da=1  -Db=2"), (V{"-Da=1", "-Db=2"}));
    EXPECT_EQ(split("-Da=1   -Db=2"), (V{"-Da=1", "-Db=2"}));
    EXPECT_EQ(split("-Djava.class.path=/x  -Xmx64m"), (V{"-Djava.class.path=/x", "-Xmx64m"}));
    EXPECT_EQ(split("-Dfoo=a  b  -Dbar=c"), (V{"-Dfoo=a  b", "-Dbar=c"}));
    EXPECT_EQ(split("  \t-Da=1\t-Db=2  "), (V{"-Da=1", "-Db=2"}));
    EXPECT_EQ(split("   "), V{});
    EXPECT_EQ(split(""), V{});
    EXPECT_EQ(split("-Dpath=/a b/c -Xss1m"), (V{"-Dpath=/a b/c", "-Xss1m"}));
}

TEST(JvmOptions, AtMostTheLimit)
{
    std::string text;
    for (int i = 0; i < 150; i++) text += "-Dp" + std::to_string(i) + "=v ";
    std::vector<std::string> got = split(text.c_str());
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.front(), "-Dp0=v");
    EXPECT_EQ(got.back(), "-Dp99=v");
    std::string exact;
    for (int i = 0; i < 100; i++) exact += "-Dq" + std::to_string(i) + " ";
    got = split(exact.c_str());
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.back(), "-Dq99");
}

// Quotes as a shell or an environment file leaves them in the value: they
// come off, and what they hold (blanks before a '-' among it) stays in one
// option. A quote that never closes is a character like any other.
TEST(JvmOptions, QuotesComeOffAndHoldWhatIsInThem)
{
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V options;
    } cases[] = {
        {"-Djava.class.path=\"/a b/h2.jar\" -Xmx64m", {"-Djava.class.path=/a b/h2.jar", "-Xmx64m"}},
        {"-Djava.class.path='/x.jar:/y.jar'", {"-Djava.class.path=/x.jar:/y.jar"}},
        {"\"-Djava.class.path=/x.jar\" \"-Xmx64m\"", {"-Djava.class.path=/x.jar", "-Xmx64m"}},
        {"  \"-Djava.class.path=/x.jar -Xmx64m\"  ", {"-Djava.class.path=/x.jar", "-Xmx64m"}},
        {"'-Djava.class.path=/x.jar  -Xmx64m'", {"-Djava.class.path=/x.jar", "-Xmx64m"}},
        {"'-Dq=a -b' -Xss1m", {"-Dq=a -b", "-Xss1m"}},
        {"-Dq=\"it's\" -Dr='say \"x\"'", {"-Dq=it's", "-Dr=say \"x\""}},
        {"-Dmsg=it's -Xss1m", {"-Dmsg=it's", "-Xss1m"}},
        {"-Dmsg=\"open -Xss1m", {"-Dmsg=\"open", "-Xss1m"}},
        {"\"\"", {}},
        {"-Dempty=\"\" -Xss1m", {"-Dempty=", "-Xss1m"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text), c.options) << c.text;
}

// The class path written as the Java launcher takes it is the class path;
// a form that cannot be taken as written is refused with the one to write.
TEST(JvmOptions, TheLaunchersClassPathFormsAreTheClassPath)
{
    using V = std::vector<std::string>;
    const std::string dir = testing::TempDir() + "zdx_cp_semicolon";
    mkdir(dir.c_str(), 0700);
    const std::string odd = dir + "/a;b.jar";
    fclose(fopen(odd.c_str(), "w"));
    const struct {
        V options;
        V taken;
        const char* refusal;   // a piece of it; nullptr: none
    } cases[] = {
        {{"-cp /x.jar:/y.jar", "-Xmx64m"}, {"-Djava.class.path=/x.jar:/y.jar", "-Xmx64m"}, nullptr},
        {{"-classpath  /x.jar"}, {"-Djava.class.path=/x.jar"}, nullptr},
        {{"--class-path /x.jar"}, {"-Djava.class.path=/x.jar"}, nullptr},
        {{"--class-path=/x.jar"}, {"-Djava.class.path=/x.jar"}, nullptr},
        {{"-cpx", "-classpathy", "-Dcp=/x"}, {"-cpx", "-classpathy", "-Dcp=/x"}, nullptr},
        {{"-Djava.class.path=" + odd}, {"-Djava.class.path=" + odd}, nullptr},
        {{"-cp"}, {}, "ZDX_JVM_OPTS has -cp without a class path after it: write -Djava.class.path=/path/driver.jar"},
        {{"--class-path="}, {}, "ZDX_JVM_OPTS has --class-path without a class path"},
        {{"-Djava.class.path=/nonexistent/h2.jar;/nonexistent/pg.jar"},
         {},
         "The class path of ZDX_JVM_OPTS (/nonexistent/h2.jar;/nonexistent/pg.jar) separates its entries with ';': "
         "here they are separated by ':', as -Djava.class.path=/nonexistent/h2.jar:/nonexistent/pg.jar"},
        {{"-cp /a.jar;/b.jar"}, {}, "as -Djava.class.path=/a.jar:/b.jar"},
    };
    for (const auto& c : cases) {
        V options = c.options;
        const std::string refusal = jVmTakeClassPathForms(&options);
        if (c.refusal) {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << c.options[0] << ": " << refusal;
        } else {
            EXPECT_EQ(refusal, "") << c.options[0];
            EXPECT_EQ(options, c.taken) << c.options[0];
        }
    }
    remove(odd.c_str());
    rmdir(dir.c_str());
}

// Random option lists joined by random white space split back into the
// same options: any run of blanks before a '-' separates, blanks inside an
// option stay. A seeded random loop, the same cases on every run.
TEST(JvmOptions, RandomListsSplitBackIntoTheirOptions)
{
    std::mt19937 rng(4101);
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const std::string chars = "abcXYZ019=./:_,@";
    const std::string blanks = " \t\n\r\v\f";
    auto blank_run = [&](size_t min) {
        std::string b;
        for (size_t n = min + pick(4); n > 0; --n) b += blanks[pick(blanks.size())];
        return b;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> options;
        std::string text = blank_run(0);
        for (size_t n = pick(8); n > 0; --n) {
            // An option: '-' and words; blanks inside are never followed by '-'.
            std::string opt = "-";
            for (size_t w = 1 + pick(3); w > 0; --w) {
                for (size_t k = 1 + pick(6); k > 0; --k) opt += chars[pick(chars.size())];
                if (w > 1) opt += blank_run(1);
            }
            if (!options.empty()) text += blank_run(1);
            text += opt;
            options.push_back(opt);
        }
        text += blank_run(0);
        EXPECT_EQ(split(text.c_str()), options) << "[" << text << "]";
        if (options.size() > 2) {
            const std::vector<std::string> firstTwo(options.begin(), options.begin() + 2);
            EXPECT_EQ(split(text.c_str(), 2), firstTwo) << "[" << text << "]";
        }
    }
}

// The library's defaults, each given up for an option of its kind from the
// user, and for one it would clash with (a second collector, a ceiling
// below the user's initial heap, an initial heap above the user's ceiling,
// the young generation's bound beside another collector or the user's own
// sizing of it).
// The main thread's stack here has the usual limit of 8 MB.
TEST(JvmOptions, DefaultsGiveWayToTheUsersOwn)
{
    using V = std::vector<std::string>;
    const struct {
        V user;
        V defaults;
    } cases[] = {
        {{}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-Xms32m", "-Xmx512m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-Djava.class.path=/x", "-ea"},
         {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-Xms32m", "-Xmx512m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:+UseG1GC"}, {"-Xms32m", "-Xmx512m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:-UseSerialGC"}, {"-Xms32m", "-Xmx512m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:+UsePerfData"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-Xms32m", "-Xmx512m", "-XX:ThreadStackSize=0"}},
        {{"-Xmx64m"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-Xms32m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:MaxHeapSize=4m"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-Xmx4m"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-Xms32m"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-Xmx512m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-Xms1g"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:InitialHeapSize=600M"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-Xmsnonsense"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:MaxRAMPercentage=50"}, {"-XX:+UseSerialGC", "-XX:MaxNewSize=16m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:VMOptionsFile=/etc/vm.options"}, {}},
        {{"-Xmn8m"}, {"-XX:+UseSerialGC", "-Xms32m", "-Xmx512m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:NewRatio=3"}, {"-XX:+UseSerialGC", "-Xms32m", "-Xmx512m", "-XX:-UsePerfData", "-XX:ThreadStackSize=0"}},
        {{"-XX:+UseParallelGC", "-Xms64m", "-Xmx2g", "-XX:+UsePerfData"}, {"-XX:ThreadStackSize=0"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& o : c.user) shown += o + " ";
        EXPECT_EQ(jVmDefaultOptions(c.user, 8 << 20), c.defaults) << shown;
    }
    EXPECT_EQ(jVmOptionsOfVariable(nullptr), V{});
    EXPECT_EQ(jVmOptionsOfVariable("  -Xmx1g\t-XX:+UseG1GC "), (V{"-Xmx1g", "-XX:+UseG1GC"}));
}

// The VM is told the main thread's real stack: a limit it reads itself (up
// to 8 MB, or none) by a stack size of 0, which leaves its own threads the
// system's; a larger one as the stack size, at most what the VM accepts. A
// stack size of the user's wins.
TEST(JvmOptions, TheMainThreadsStackIsItsLimit)
{
    const struct {
        uint64_t limit;
        std::vector<std::string> user;
        const char* stack;   // nullptr: none of the driver's
    } cases[] = {
        {8 << 20, {}, "-XX:ThreadStackSize=0"},
        {512 << 10, {}, "-XX:ThreadStackSize=0"},
        {UINT64_MAX, {}, "-XX:ThreadStackSize=0"},
        {(8 << 20) + 4096, {}, "-Xss8196k"},
        {64 << 20, {}, "-Xss65536k"},
        {4ULL << 30, {}, "-Xss1048576k"},
        {64 << 20, {"-Xss256k"}, nullptr},
        {8 << 20, {"-XX:ThreadStackSize=2048"}, nullptr},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> d = jVmDefaultOptions(c.user, c.limit);
        std::vector<std::string> stack;
        for (const std::string& o : d)
            if (o.rfind("-Xss", 0) == 0 || o.rfind("-XX:ThreadStackSize", 0) == 0) stack.push_back(o);
        EXPECT_EQ(stack, c.stack ? std::vector<std::string>{c.stack} : std::vector<std::string>{}) << c.limit;
    }
}

// Only an option that can make the VM refuse to start is worth trying in a
// second VM first.
TEST(JvmOptions, OnlyOptionsThatCanEndTheVmAreTried)
{
    const struct {
        const char* option;
        bool mayEnd;
    } cases[] = {
        {"-Djava.class.path=/usr/share/java/h2.jar", false},
        {"-Dfile.encoding=UTF-8", false},
        {"-Dany.thing=-Xmx1k", false},
        {"-ea", false},
        {"-da:com.example...", false},
        {"-verbose:gc", false},
        {"-Xrs", false},
        {"-Xint", false},
        {"-Xmx64m", true},
        {"-Xms1g", true},
        {"-Xss256k", true},
        {"-Xlog:gc*:file=/x", true},
        {"-Xshare:on", true},
        {"-XX:+UseG1GC", true},
        {"-XX:MaxMetaspaceSize=8m", true},
        {"-agentlib:jdwp=transport=dt_socket", true},
        {"-agentpath:/x.so", true},
        {"-javaagent:/x.jar", true},
        {"--add-modules=java.sql", true},
        {"-Djava.security.manager=allow", true},
        {"-Djava.system.class.loader=com.example.Loader", true},
        {"-eax", true},
    };
    for (const auto& c : cases) EXPECT_EQ(jVmOptionMayEndVm(c.option), c.mayEnd) << c.option;
}

// Until the thread whose id `tid` gets sits in the system call `number`.
void wait_in_syscall(const std::atomic<uint32_t>& tid, long number)
{
    for (;;) {
        if (const uint32_t t = tid.load()) {
            std::ifstream in("/proc/self/task/" + std::to_string(t) + "/syscall");
            long now = -1;
            if (in >> now && now == number) return;
        }
        std::this_thread::yield();
    }
}

// Makes the calling thread one that may not read the syscall files of a
// process that may not be dumped: the process stops being dumpable, and a
// thread of root's becomes nobody's (its own credentials alone, through the
// bare system call: the C library would change every thread's).
bool undumpable()
{
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return false;
    return geteuid() != 0 || syscall(SYS_setresuid, 65534, 65534, 65534) == 0;
}

// A trial VM starts only for an option whose value the driver cannot vouch
// for itself: sizes within what every VM accepts on this machine, the
// compiler's top tier and one collector go without; a size out of those
// bounds, a heap whose initial size passes its ceiling, two collectors, or
// an option the driver does not weigh are tried.
TEST(JvmOptions, ATrialOnlyForValuesTheDriverCannotVouchFor)
{
    const VmHostLimits machine{8ULL << 30, UINT64_MAX, 4096};
    const struct {
        std::vector<std::string> user;
        bool trial;
        VmHostLimits limits;
    } cases[] = {
        {{}, false, machine},
        {{"-Djava.class.path=/x.jar", "-ea", "-Xrs"}, false, machine},
        {{"-Xmx1g"}, false, machine},
        {{"-Xmx16m"}, false, machine},
        {{"-XX:MaxHeapSize=2g", "-Xms64m"}, false, machine},
        {{"-Xms256m", "-Xmx1G"}, false, machine},
        {{"-Xss512k"}, false, machine},
        {{"-XX:ThreadStackSize=2048"}, false, machine},
        {{"-XX:MaxMetaspaceSize=128m"}, false, machine},
        {{"-XX:ReservedCodeCacheSize=48m"}, false, machine},
        {{"-XX:TieredStopAtLevel=1"}, false, machine},
        {{"-XX:-UsePerfData", "-XX:-TieredCompilation"}, false, machine},
        {{"-XX:+UseSerialGC"}, false, machine},
        // Out of the vouched bounds: the VM's own verdict.
        {{"-Xmx1k"}, true, machine},
        {{"-Xmx100t"}, true, machine},
        {{"-Xmx9g"}, true, machine},
        {{"-Xmx0x40000000"}, true, machine},
        {{"-Xmx2g"}, true, VmHostLimits{8ULL << 30, 4ULL << 30, 4096}},
        {{"-Xms3g"}, true, machine},
        {{"-Xms1g", "-Xmx512m"}, true, machine},
        {{"-Xss128k"}, true, machine},
        {{"-Xss512k"}, true, VmHostLimits{8ULL << 30, UINT64_MAX, 65536}},
        {{"-Xss2g"}, true, machine},
        {{"-XX:ThreadStackSize=1m"}, true, machine},
        {{"-XX:MaxMetaspaceSize=8m"}, true, machine},
        {{"-XX:ReservedCodeCacheSize=3g"}, true, machine},
        {{"-XX:TieredStopAtLevel=5"}, true, machine},
        {{"-XX:+UseG1GC", "-XX:+UseParallelGC"}, true, machine},
        {{"-XX:+UseG1GC", "-XX:MaxRAMPercentage=50"}, true, machine},
        {{"-Xmn64m"}, true, machine},
        {{"-XX:+UseZGC"}, true, machine},
        {{"-Xlog:gc"}, true, machine},
        {{"-javaagent:/x.jar"}, true, machine},
        {{"-Djava.security.manager=allow"}, true, machine},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& o : c.user) shown += o + " ";
        // The options as the VM will see them: the driver's defaults that
        // gave way to none of the user's, then the user's.
        std::vector<std::string> all = jVmDefaultOptions(c.user, 8 << 20);
        all.insert(all.end(), c.user.begin(), c.user.end());
        EXPECT_EQ(jVmOptionsNeedTrial(c.user, all, c.limits), c.trial) << shown;
    }
    // One collector of the user's beside another from a variable the VM
    // reads: two, tried.
    std::vector<std::string> all = {"-XX:+UseParallelGC", "-XX:+UseG1GC"};
    EXPECT_TRUE(jVmOptionsNeedTrial({"-XX:+UseG1GC"}, all, machine));
}

// The VM's suspend signal for what the host does with its signals: the
// host's SIGUSR2 kept, a free real-time signal taken from the top, one a
// thread blocks or waits for (or one pending) passed over, and SIGUSR2
// given up to the VM only when every real-time signal has a handler or is
// pending. Where every thread blocks every signal, one that no thread waits
// for is taken, saying that none was free for certain.
TEST(SuspendSignal, AFreeSignalFromTheTopOfTheRealTimeRange)
{
    const int top = SIGRTMAX, bottom = SIGRTMIN;
    const auto all_rt = [&](std::vector<int> more) {
        for (int sig = bottom; sig <= top; sig++) more.push_back(sig);
        return more;
    };
    const struct {
        const char* what;
        std::vector<int> handled, blocked, pending;
        int chosen;
        const char* says;
        std::vector<int> awaited = {}, blockedByAll = {};
    } cases[] = {
        {"nothing used", {}, {}, {}, 0, "SIGUSR2 (12), its own choice"},
        {"SIGUSR2 handled", {SIGUSR2}, {}, {}, top, "SIGUSR2 is handled"},
        {"SIGUSR2 blocked", {}, {SIGUSR2, bottom}, {}, top, "SIGUSR2 is blocked"},
        {"SIGUSR2 pending", {}, {}, {SIGUSR2}, top, "SIGUSR2 is pending"},
        {"the top ones taken", {SIGUSR2, top - 1}, {top}, {top - 2}, top - 3,
         "(passed over: 64 blocked, 63 handled, 62 pending)"},
        {"every one blocked", {SIGUSR2}, all_rt({}), {}, top, "a thread that waits for signal 64 may miss it"},
        {"every one blocked, the top handled", {SIGUSR2, top}, all_rt({}), {top - 1}, top - 2, "may miss it"},
        {"every one handled", all_rt({SIGUSR2}), {}, {}, 0, "so the Java VM takes SIGUSR2"},
        {"SIGUSR2 only blocked, every one blocked", {}, all_rt({SIGUSR2}), {}, 0, "so the Java VM takes SIGUSR2"},
        {"a thread waits for the top", {SIGUSR2}, {}, {}, top - 1, "(passed over: 64 awaited)", {top}},
        {"a thread waits for SIGUSR2", {}, {}, {}, top, "SIGUSR2 is awaited", {SIGUSR2}},
        {"every thread blocks every signal", {}, {}, {}, 0, "no signal is free for certain", {},
         all_rt({SIGUSR2})},
        {"every thread blocks every signal, one waits for SIGUSR2", {}, {}, {}, top, "no signal is free for certain",
         {SIGUSR2}, all_rt({SIGUSR2})},
        {"every thread blocks every signal, one waits for the top", {}, {}, {}, 0, "no signal is free for certain",
         {top}, all_rt({SIGUSR2})},
        {"every thread blocks every signal, SIGUSR2 handled", {SIGUSR2}, {}, {}, top - 1,
         "no signal is free for certain", {top}, all_rt({SIGUSR2})},
    };
    ASSERT_EQ(top, 64) << "the passed-over lists below name glibc's numbers";
    for (const auto& c : cases) {
        JSignalUse use{};
        for (sigset_t* set : {&use.handled, &use.awaited, &use.blocked, &use.blockedByAll, &use.pending})
            sigemptyset(set);
        for (int sig : c.handled) sigaddset(&use.handled, sig);
        for (int sig : c.blocked) sigaddset(&use.blocked, sig);
        for (int sig : c.pending) sigaddset(&use.pending, sig);
        for (int sig : c.awaited) sigaddset(&use.awaited, sig);
        for (int sig : c.blockedByAll) sigaddset(&use.blockedByAll, sig);
        std::string why;
        EXPECT_EQ(jChooseSuspendSignal(use, &why), c.chosen) << c.what << ": " << why;
        EXPECT_NE(why.find(c.says), std::string::npos) << c.what << ": " << why;
        if (c.chosen) {
            EXPECT_NE(why.find("with signal " + std::to_string(c.chosen) + " instead"), std::string::npos) << why;
        }
    }
}

// What the process shows of its signals: a handler, the mask of another
// thread, a signal pending for the calling thread, the signals a thread
// waits for in sigwait (its mask opened for the wait) and those a signalfd
// reads. A thread that blocks every real-time signal says nothing of one.
TEST(SuspendSignal, TheProcessShowsHandlersOtherThreadsMasksAndPendingSignals)
{
    const int mine = SIGRTMAX - 3, theirs = SIGRTMAX - 4, queued = SIGRTMAX - 5, waited = SIGRTMAX - 6,
              read = SIGRTMAX - 7;
    struct sigaction handler {}, before {};
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(mine, &handler, &before), 0);
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, queued);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
    ASSERT_EQ(pthread_kill(pthread_self(), queued), 0);
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    bool done = false;
    const auto blocking = [&](const sigset_t& set) {
        return std::thread([&, set] {
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            std::unique_lock<std::mutex> lock(m);
            ready++;
            cv.notify_all();
            cv.wait(lock, [&] { return done; });
        });
    };
    sigset_t one, every;
    sigemptyset(&one);
    sigaddset(&one, theirs);
    sigfillset(&every);
    std::thread other = blocking(one), worker = blocking(every);
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return ready == 2; });
    }
    sigset_t waitFor, readBy;
    sigemptyset(&waitFor);
    sigaddset(&waitFor, waited);
    sigemptyset(&readBy);
    sigaddset(&readBy, read);
    std::atomic<uint32_t> waiterTid{0};
    std::thread waiter([&] {
        pthread_sigmask(SIG_BLOCK, &waitFor, nullptr);
        waiterTid = static_cast<uint32_t>(gettid());
        int sig = 0;
        sigwait(&waitFor, &sig);
    });
    const int fd = signalfd(-1, &readBy, SFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    wait_in_syscall(waiterTid, SYS_rt_sigtimedwait);
    const JSignalLook look = jSignalLookNow();
    EXPECT_EQ(look.unread, "");
    const JSignalUse& use = look.seen;
    pthread_kill(waiter.native_handle(), waited);
    waiter.join();
    close(fd);
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    }
    other.join();
    worker.join();
    EXPECT_EQ(sigismember(&use.awaited, waited), 1);
    EXPECT_EQ(sigismember(&use.blocked, waited), 1);
    EXPECT_EQ(sigismember(&use.awaited, read), 1);
    EXPECT_EQ(sigismember(&use.awaited, theirs), 0);
    EXPECT_EQ(sigismember(&use.blockedByAll, SIGRTMAX), 1);
    EXPECT_EQ(sigismember(&use.handled, mine), 1);
    EXPECT_EQ(sigismember(&use.blocked, theirs), 1);
    EXPECT_EQ(sigismember(&use.pending, queued), 1);
    EXPECT_EQ(sigismember(&use.blocked, queued), 1);
    EXPECT_EQ(sigismember(&use.handled, SIGRTMAX), 0);
    EXPECT_EQ(sigismember(&use.blocked, SIGRTMAX), 0);
    // The queued signal is taken back before it is unblocked.
    const timespec none{0, 0};
    EXPECT_EQ(sigtimedwait(&block, nullptr, &none), queued);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    sigaction(mine, &before, nullptr);
}

// A host built as POSIX has threaded programs take signals (every thread
// blocks every signal, one waits for SIGRTMIN with sigwait) keeps its
// signal whatever of the look the process denies the driver: a system-call
// filter that kills on process_vm_readv, or has it fail, changes nothing;
// where the wait cannot be read (/proc closed by a filter on open, the
// syscall files of a process that may not be dumped), no signal a thread
// leaves open is taken, and the trace's text says what could not be read.
// A host whose threads block nothing, under the same closed files, keeps
// its own SIGUSR2 handler: the top real-time signal is taken as before.
// Each case runs in a child process, where the filter or the loss of the
// files stays.
TEST(SuspendSignal, AHostKeepsItsSignalWhenTheLookIsFilteredOrClosed)
{
    enum class Host { WaitsForRtmin, HandlesSigusr2 };
    const struct {
        const char* what;
        Host host;
        std::function<bool()> deny;
        int chosen;
        const char* unread;   // in the look's text; "" when it read all
    } cases[] = {
        {"process_vm_readv kills", Host::WaitsForRtmin,
         [] { return zdx_test::filter_syscall(SYS_process_vm_readv, zdx_test::FilterAction::Kill); }, 0, ""},
        {"process_vm_readv fails", Host::WaitsForRtmin,
         [] { return zdx_test::filter_syscall(SYS_process_vm_readv, zdx_test::FilterAction::Error); }, 0, ""},
        {"no file opens", Host::WaitsForRtmin,
         [] { return zdx_test::filter_syscall(SYS_openat, zdx_test::FilterAction::Error, EACCES); }, 0,
         "the threads (/proc/self/task: Permission denied)"},
        {"not dumpable", Host::WaitsForRtmin, [] { return undumpable(); }, 0, "what some threads wait for"},
        {"not dumpable, SIGUSR2 handled", Host::HandlesSigusr2, [] { return undumpable(); }, SIGRTMAX,
         "what some threads wait for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const zdx_test::ChildResult r = zdx_test::run_in_child([&] {
            sigset_t every;
            sigfillset(&every);
            if (c.host == Host::WaitsForRtmin) {
                pthread_sigmask(SIG_BLOCK, &every, nullptr);
            } else {
                struct sigaction own {};
                own.sa_handler = [](int) {};
                sigaction(SIGUSR2, &own, nullptr);
            }
            std::atomic<uint32_t> tid{0};
            // Detached: the child ends with it waiting.
            std::thread([&] {
                tid = static_cast<uint32_t>(gettid());
                sigset_t rtmin;
                sigemptyset(&rtmin);
                sigaddset(&rtmin, SIGRTMIN);
                int sig = 0;
                if (c.host == Host::WaitsForRtmin) sigwait(&rtmin, &sig);
                else pause();
            }).detach();
            wait_in_syscall(tid, c.host == Host::WaitsForRtmin ? SYS_rt_sigtimedwait : SYS_pause);
            if (!c.deny()) {
                printf("not denied\n");
                return;
            }
            std::string why;
            const JSignalLook look = jSignalLookNow();
            const int chosen = jChooseSuspendSignalFor(look, &why);
            printf("chosen %d\nunread %s\nwhy %s\n", chosen, look.unread.c_str(), why.c_str());
        });
        ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("chosen " + std::to_string(c.chosen) + "\n"), std::string::npos) << r.out;
        if (*c.unread) {
            EXPECT_NE(r.out.find("unread " + std::string(c.unread)), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("The driver could not read " + std::string(c.unread)), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find("unread \n"), std::string::npos) << r.out;
        }
    }
}

TEST(StripBraces, Cases)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  {abc}  ", "abc"},
        {"  abc", "  abc"},
        {"{}", ""},
        {"{a;b}", "a;b"},
        {"{abc", "abc"},
        {"{ }", " "},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_STREQ(StripBraces(text.data()), c.out) << "[" << c.in << "]";
    }
    EXPECT_EQ(StripBraces(nullptr), nullptr);
}

std::vector<std::pair<std::string, std::string>> props(const char* text)
{
    PropPair* list = ParsePropertyList(text);
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < kPropListSize && list[i].name; i++)
        out.emplace_back(list[i].name, list[i].value ? list[i].value : "<null>");
    FreePropertyList(list);
    return out;
}

TEST(PropertyList, ItemsSplitOutsideBraces)
{
    using V = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(props("DatabaseName=x;URL={a;b};User=u"),
              (V{{"DatabaseName", "x"}, {"URL", "{a;b}"}, {"User", "u"}}));
    EXPECT_EQ(props("a=1;"), (V{{"a", "1"}}));
    EXPECT_EQ(props("a=1;;b=2"), (V{{"a", "1"}, {"", "<null>"}, {"b", "2"}}));
    EXPECT_EQ(props("flag;k=v=w"), (V{{"flag", "<null>"}, {"k", "v=w"}}));
    EXPECT_EQ(props(" sp = x "), (V{{" sp ", " x "}}));
    EXPECT_EQ(props(nullptr), V{});
    std::string many;
    for (int i = 0; i < 150; i++) many += "k" + std::to_string(i) + "=" + std::to_string(i) + ";";
    V got = props(many.c_str());
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got.back().first, "k99");
}

TEST(AgentErrors, TableRowsMatchTheirCodes)
{
    for (int i = 0; i < ER_TABLE_SIZE; i++) EXPECT_EQ(g_agentErrTable[i].code, i);
    EXPECT_STREQ(g_agentErrTable[ER_GENERAL].sqlstate, "S1000");
    EXPECT_STREQ(g_agentErrTable[ER_NO_MEMORY].text, "Memory allocation failure");
    EXPECT_STREQ(g_agentErrTable[ER_FAILOVER_ABORTED].sqlstate, "IM501");
    EXPECT_STREQ(g_agentErrTable[0].sqlstate, "");
}

TEST(AgentErrors, StateToCode)
{
    struct Case {
        const char* state;
        int code;
    } cases[] = {
        {"23000", ER_INTEGRITY},
        {"08S01", ER_LINK_FAILURE},
        {"42000", ER_ACCESS},          // the lower of two rows
        {"01004", ER_TRUNCATED},
        {"HY000", ER_GENERAL},         // not in the table
        {"", ER_GENERAL},
        {nullptr, ER_GENERAL},
        {"IM501", ER_GENERAL},         // the last row is not searched
        {"IM500", ER_FAILOVER_DONE},
        {"23000xyz", ER_INTEGRITY},    // five characters count
    };
    for (const Case& c : cases) EXPECT_EQ(AgentErrStateCode(c.state), c.code) << (c.state ? c.state : "null");
}

TEST(AgentErrors, PostingReplacesUnlessKept)
{
    AgentErrList list{};
    AgentErrPostCode(&list, ER_NO_MEMORY);
    AgentErrPostMsg(&list, "second", ER_SYNTAX);
    ASSERT_NE(list.head, nullptr);
    EXPECT_EQ(list.head->next, nullptr);
    EXPECT_STREQ(list.head->message, "second");
    EXPECT_STREQ(list.head->sqlstate, "37000");
    list.keep = 1;
    AgentErrPostCode(&list, ER_TRUNCATED);
    ASSERT_NE(list.head->next, nullptr);
    EXPECT_STREQ(list.head->next->message, "Data was truncated");
    AgentErrClear(&list);
    EXPECT_EQ(list.head, nullptr);
    AgentErrPostCode(nullptr, ER_GENERAL);   // nothing happens
    AgentErrAppend(&list, nullptr);
    EXPECT_EQ(list.head, nullptr);
}

TEST(AgentErrors, JavaErrorsAreCleanedAndCoded)
{
    AgentErrList list{};
    int code = 0;
    char msg[] = "tab\there\nline caf\xc3\xa9";
    AgentErrPostSqlState(&code, "23000", msg, 2627, &list);
    EXPECT_EQ(code, ER_INTEGRITY);
    EXPECT_STREQ(list.head->message, "tab here line caf\xc3\xa9");
    EXPECT_EQ(list.head->native, 2627);

    code = ER_SYNTAX;   // a code already set stays
    char msg2[] = "x";
    AgentErrPostSqlState(&code, "08S01", msg2, 0, &list);
    EXPECT_EQ(code, ER_SYNTAX);
    code = 0;
    AgentErrPostSqlState(&code, nullptr, msg2, 0, &list);
    EXPECT_EQ(code, ER_GENERAL);
    EXPECT_STREQ(list.head->sqlstate, "S1000");

    std::string longText(3000, 'x');
    AgentErrPostSqlState(&code, "S1000", longText.data(), 0, &list);
    EXPECT_EQ(strlen(list.head->message), 2047u);

    code = 0;
    AgentErrPostSqlState(&code, "23000", msg2, 0, nullptr);   // no list: untouched
    EXPECT_EQ(code, 0);
    AgentErrClear(&list);
}

// The agent's tables with records registered by hand, as the connect and
// statement operations will register them.
class GetErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(HndlTableInit(&g_agentServerTable, AGENT_SERVER_TAG), 0);
        ASSERT_EQ(HndlTableInit(&g_agentConnTable, AGENT_CONN_TAG), 0);
        ASSERT_EQ(HndlTableInit(&g_agentStmtTable, AGENT_STMT_TAG), 0);
        je_.je_lock = plat_mutex_new();
        HandleId id;
        ASSERT_EQ(HndlAlloc(&g_agentServerTable, &id, &je_), 0);
        server_ = static_cast<int32_t>(id);
        ASSERT_EQ(HndlAlloc(&g_agentConnTable, &id, &conn_), 0);
        conn_id_ = static_cast<int32_t>(id);
        ASSERT_EQ(HndlAlloc(&g_agentStmtTable, &id, &stmt_), 0);
        stmt_id_ = static_cast<int32_t>(id);
    }
    void TearDown() override
    {
        AgentErrClear(jServerErrors());
        AgentErrClear(&conn_.jc_errors);
        AgentErrClear(&stmt_.js_errors);
        HndlTableDestroy(&g_agentStmtTable);
        HndlTableDestroy(&g_agentConnTable);
        HndlTableDestroy(&g_agentServerTable);
        plat_mutex_free(je_.je_lock);
    }
    static void free_list(MSGLIST& m)
    {
        for (uint32_t i = 0; i < m.count; i++) free(m.texts[i]);
        free(m.texts);
        m.texts = nullptr;
        m.count = 0;
    }

    JdbcEnv je_{};
    JdbcConn conn_{};
    JdbcStmt stmt_{};
    int32_t server_ = 0, conn_id_ = 0, stmt_id_ = 0;
};

TEST_F(GetErrors, HandleIdsCarryTheirTableTags)
{
    EXPECT_EQ(static_cast<uint32_t>(server_) >> 16, 0xAAAAu);
    EXPECT_EQ(static_cast<uint32_t>(conn_id_) >> 16, 0xBBBBu);
    EXPECT_EQ(static_cast<uint32_t>(stmt_id_) >> 16, 0xCCCCu);
}

TEST_F(GetErrors, FormatsAndEmptiesEachHandlesList)
{
    int code = 0;
    char msg[] = "Violation of PRIMARY KEY";
    AgentErrPostSqlState(&code, "23000", msg, 2627, &stmt_.js_errors);
    MSGLIST m{};
    m.code = 99;
    ASSERT_EQ(DRV_GetErrors(stmt_id_, &m), 0);
    ASSERT_EQ(m.count, 1u);
    EXPECT_EQ(m.code, 2627u);
    EXPECT_STREQ(m.texts[0], "[Vantor Edition]Violation of PRIMARY KEY[SQLSTATE:23000]");
    free_list(m);
    m.code = 99;
    ASSERT_EQ(DRV_GetErrors(stmt_id_, &m), 0);
    EXPECT_EQ(m.count, 0u);
    EXPECT_EQ(m.texts, nullptr);
    EXPECT_EQ(m.code, 99u);   // left as it was

    // Two errors on the connection, one without a message.
    conn_.jc_errors.keep = 1;
    AgentErrPostMsg(&conn_.jc_errors, "first", ER_GENERAL);
    AgentErrPostMsg(&conn_.jc_errors, "", ER_NO_MEMORY);
    ASSERT_EQ(DRV_GetErrors(conn_id_, &m), 0);
    ASSERT_EQ(m.count, 2u);
    EXPECT_STREQ(m.texts[0], "[Vantor Edition]first[SQLSTATE:S1000]");
    EXPECT_EQ(m.texts[1], nullptr);
    free_list(m);

    AgentErrPostCode(jServerErrors(), ER_CANT_CONNECT);
    ASSERT_EQ(DRV_GetErrors(server_, &m), 0);
    ASSERT_EQ(m.count, 1u);
    EXPECT_STREQ(m.texts[0], "[Vantor Edition]Unable to connect to data source[SQLSTATE:08001]");
    free_list(m);
}

// Each thread reads back the server errors of its own failed connects, also
// when no server handle was ever opened (0).
TEST_F(GetErrors, ServerErrorsBelongToTheirThread)
{
    AgentErrPostMsg(jServerErrors(), "mine", ER_CANT_CONNECT);
    std::string theirs;
    std::thread([&] {
        AgentErrPostMsg(jServerErrors(), "theirs", ER_GENERAL);
        MSGLIST t{};
        if (DRV_GetErrors(server_, &t) == 0 && t.count == 1) theirs = t.texts[0];
        free_list(t);
    }).join();
    EXPECT_EQ(theirs, "[Vantor Edition]theirs[SQLSTATE:S1000]");
    MSGLIST m{};
    ASSERT_EQ(DRV_GetErrors(0, &m), 0);
    ASSERT_EQ(m.count, 1u);
    EXPECT_STREQ(m.texts[0], "[Vantor Edition]mine[SQLSTATE:08001]");
    free_list(m);
    ASSERT_EQ(DRV_GetErrors(server_, &m), 0);
    EXPECT_EQ(m.count, 0u);
}

TEST_F(GetErrors, UnknownHandle)
{
    MSGLIST m{};
    EXPECT_EQ(DRV_GetErrors(0x12345678, &m), ER_BAD_ARGUMENT);
    EXPECT_EQ(DRV_GetErrors(stmt_id_ + 1, &m), ER_BAD_ARGUMENT);
    HndlFree(&g_agentStmtTable, static_cast<HandleId>(stmt_id_));
    EXPECT_EQ(DRV_GetErrors(stmt_id_, &m), ER_BAD_ARGUMENT);
}

TEST_F(GetErrors, MovedListFollowsItsNewOwner)
{
    AgentErrPostMsg(&conn_.jc_errors, "login failed", ER_CANT_CONNECT);
    AgentErrPostMsg(jServerErrors(), "older", ER_GENERAL);
    AgentErrMove(jServerErrors(), &conn_.jc_errors);
    EXPECT_EQ(conn_.jc_errors.head, nullptr);
    MSGLIST m{};
    ASSERT_EQ(DRV_GetErrors(server_, &m), 0);
    ASSERT_EQ(m.count, 1u);
    EXPECT_STREQ(m.texts[0], "[Vantor Edition]login failed[SQLSTATE:08001]");
    free_list(m);
}

TEST(Xid, LengthsAndFlags)
{
    struct Case {
        long g, b;
        bool ok;
    } cases[] = {{1, 0, true}, {64, 64, true}, {0, 0, false}, {65, 0, false},
                 {1, 65, false}, {-1, 0, false}, {1, -1, false}, {3, 2, true}};
    for (const Case& c : cases) {
        XID x{};
        x.gtrid_length = c.g;
        x.bqual_length = c.b;
        EXPECT_EQ(XidLengthsValid(&x), c.ok) << c.g << "/" << c.b;
    }
    EXPECT_FALSE(XidLengthsValid(nullptr));
    EXPECT_TRUE(XaFlagsInvalid(TMASYNC));   // positive as a 64-bit long, refused all the same
    EXPECT_TRUE(XaFlagsInvalid(TMASYNC | TMONEPHASE));
    EXPECT_TRUE(XaFlagsInvalid(1L << 32));
    EXPECT_TRUE(XaFlagsInvalid(-1L));
    EXPECT_FALSE(XaFlagsInvalid(TMONEPHASE));
    EXPECT_FALSE(XaFlagsInvalid(TMSTARTRSCAN | TMENDRSCAN));
    EXPECT_FALSE(XaFlagsInvalid(TMNOFLAGS));
}

TEST(DataSourceSpec, KeywordOverridesTheFixedClass)
{
    EXPECT_STREQ(jDataSourceSpec(nullptr), g_jdbcDataSourceSpec);
    EXPECT_STREQ(jDataSourceSpec(""), g_jdbcDataSourceSpec);
    EXPECT_STREQ(jDataSourceSpec("org.h2.Driver"), "org.h2.Driver");
    EXPECT_STREQ(g_jdbcDataSourceSpec,
                 "{net.sourceforge.jtds.jdbcx.JtdsDataSource;net.sourceforge.jtds.jdbcx.JtdsDataSource}");
}

TEST(JniLayer, NoEnvironmentNeverReachesJni)
{
    AgentErrList list{};
    EXPECT_EQ(CheckException(nullptr, 0, &list), ER_GENERAL);
    jint v = 0;
    EXPECT_EQ(CallIntMethod(nullptr, nullptr, nullptr, "size", "()I", &v), ER_GENERAL);
    EXPECT_EQ(jNewString(nullptr, "x", 0), nullptr);
    EXPECT_EQ(jStringDup(nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(jServerClose(0x7777), ER_BAD_ARGUMENT);   // no server open
    EXPECT_EQ(jAttachThread(nullptr), nullptr);          // no VM in this process
}

}  // namespace
