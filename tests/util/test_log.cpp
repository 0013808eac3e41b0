/*
 * Exercises the sink-based logger, from message filtering through formatting to what each sink's
 * write function receives. Most tests open callback sinks through the `LogTest` fixture; `record`
 * appends every write to the shared `g_written`, and the tests then compare those texts or their
 * order. The fixture closes and frees its sinks and empties that list after each test, so nothing
 * carries over. Behaviour that depends on no sink ever having existed runs in a new process, where
 * standard output and standard error are captured and compared. Format expansion and category
 * parsing are tested by direct calls, without any sink.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness/child.h"
#include "util/utlog.h"

namespace {

// ---- Scenarios that need a process in which no sink was ever created. The
// test binary starts itself again naming one (zdx_test::run_fresh); it runs
// before main and ends the process.

// The host's standard error is never written, except for the message that
// precedes ending the process.
void child_silent_without_sinks()
{
    // Prints 0 here and 1 once the silent sink is open, which gives the "01" the parent test
    // expects on standard output.
    printf("%d", log_has_sinks());
    log_printf(LOG_DEBUG, "libsrc/x", 7, "before %d", 1);
    log_printf(LOG_EMERG, "libsrc/x", 7, "Can't connect to DBMS...");
    // The fatal message further down expands %m from this value, so log_error in between has to
    // leave errno as it found it.
    errno = ENOENT;
    log_error("err %m %s", "tail");
    // With no sink open this is the one message that goes to standard error. Its text ends at the
    // newline, and the call returns, so the scenario goes on.
    log_fatal("libsrc/x", 8, "fatal %m %s\nnot this line", "tail");
    LOG_SINK* s = log_open(LOG_DEBUG, 0xFFFFFFFFu, 0);  // no write function: drops everything
    printf("%d", log_has_sinks());
    log_printf(LOG_EMERG, "libsrc/x", 8, "while a silent sink exists");
    // An open sink, even one that writes nothing, keeps the fatal message off standard error.
    log_fatal("libsrc/x", 8, "fatal while a silent sink exists");
    // Closing does not release the structure; the caller frees it afterwards.
    log_close(s);
    free(s);
    log_printf(LOG_EMERG, "libsrc/x", 9, "after the last sink closed");
}

void child_stderr_c_locale()
{
    // German notation would print 1.5 as "1,50", so a point in the result shows that the
    // formatting ignored the process locale. A missing locale is reported on standard output,
    // where the parent turns it into a skip.
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) {
        printf("no locale");
        return;
    }
    log_fatal("libsrc/x", 1, "%.2f", 1.5);
}

// The names have to match the strings passed to run_fresh. Being constexpr, the table is ready
// before the initializer below reads it.
constexpr zdx_test::FreshScenario kScenarios[] = {
    {"log_silent_without_sinks", child_silent_without_sinks},
    {"log_stderr_c_locale", child_stderr_c_locale},
};
// Initializing this variable is what starts a requested scenario; its value is not read
// afterwards.
[[maybe_unused]] const bool g_fresh = zdx_test::run_requested_scenario(kScenarios);

// ---- Sinks that record what they are given.

struct Written {
    // Used only to tell sinks apart, so comparing it stays valid after the sink is closed.
    LOG_SINK* sink;
    int level;
    std::string text;
};
// Global because the write callback is a plain function with no captured state. Entries stay in
// the order of the writes, across all recording sinks.
std::vector<Written> g_written;

void record(LOG_SINK* s, int level, const char* text) { g_written.push_back({s, level, text}); }

std::vector<std::string> texts_of(const LOG_SINK* s)
{
    std::vector<std::string> out;
    for (const auto& w : g_written)
        if (w.sink == s) out.push_back(w.text);
    return out;
}

// %F and %L are unknown to the format checker.
void log_unchecked(const char* file, int line, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_vprintf(LOG_INFO, file, line, 1, fmt, ap);
    va_end(ap);
}

// Owns the sinks a test opens. Tests may close a sink themselves, but must leave the free to
// TearDown, which closes it a second time; log_close has to accept that.
class LogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (LOG_SINK* s : sinks_) {
            // Close comes before free, so that the logger no longer reaches the sink when its
            // memory goes.
            log_close(s);
            free(s);
        }
        g_written.clear();
        // The program name is global to the logger and would otherwise show up in the prefixes of
        // later tests.
        g_logProgName = nullptr;
    }
    LOG_SINK* open(int level, uint32_t cats, uint32_t flags)
    {
        LOG_SINK* s = log_open_cb(record, nullptr, level, cats, flags);
        EXPECT_NE(s, nullptr);
        sinks_.push_back(s);
        return s;
    }
    // Hands over a sink opened by one of the other open functions, so that it gets the same
    // cleanup as those from open().
    LOG_SINK* keep(LOG_SINK* s)
    {
        EXPECT_NE(s, nullptr);
        sinks_.push_back(s);
        return s;
    }
    std::vector<LOG_SINK*> sinks_;
};

// The text with every digit turned into '9', to compare lines with a time stamp.
std::string digits_masked(std::string s)
{
    for (char& c : s)
        if (c >= '0' && c <= '9') c = '9';
    return s;
}

std::string banner_for_today()
{
    time_t t = time(nullptr);
    tm now{};
    localtime_r(&t, &now);
    char buf[64];
    strftime(buf, sizeof buf, "\n\t\t%a %b %d %Y\n", &now);  // the test runs in the C locale
    return buf;
}

}  // namespace

// The single line expected on standard error is the first log_fatal: %m expanded, and the part
// after the newline dropped.
TEST(LogFresh, NothingReachesStderrButTheFatalMessageBeforeAnySink)
{
    auto r = zdx_test::run_fresh("log_silent_without_sinks");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "01");
    EXPECT_EQ(r.err, "fatal No such file or directory tail\n");
}

TEST(LogFresh, StderrIsFormattedInTheCLocale)
{
    auto r = zdx_test::run_fresh("log_stderr_c_locale");
    ASSERT_TRUE(r.exited);
    if (r.out == "no locale") GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(r.err, "1.50\n");
}

// Each level has its own mask of categories. Setting category bit 1 to level 5 adds that bit to
// levels 4 and 5, which were 0, and leaves 6 and 7 empty. Setting it to level 1 clears the bit
// from levels 2 and 3, turning ~0 into ~1, while the other categories keep their old limit.
TEST_F(LogTest, SetLevelAddsAndRemovesCategoryBits)
{
    LOG_SINK* s = open(LOG_ERROR, 0xFFFFFFFFu, 0);
    for (int l = 0; l < 8; ++l) EXPECT_EQ(s->ls_levelMask[l], l <= 3 ? 0xFFFFFFFFu : 0u) << l;

    log_set_level(s, 5, 1);
    const uint32_t widened[8] = {~0u, ~0u, ~0u, ~0u, 1, 1, 0, 0};
    for (int l = 0; l < 8; ++l) EXPECT_EQ(s->ls_levelMask[l], widened[l]) << l;

    LOG_SINK* t = open(LOG_ERROR, 0xFFFFFFFFu, 0);
    log_set_level(t, 1, 1);
    const uint32_t narrowed[8] = {~0u, ~0u, ~1u, ~1u, 0, 0, 0, 0};
    for (int l = 0; l < 8; ++l) EXPECT_EQ(t->ls_levelMask[l], narrowed[l]) << l;

    LOG_SINK* u = open(-4, 0, 0);
    log_set_level_all(u, 12);  // clamped to 7
    for (int l = 0; l < 8; ++l) EXPECT_EQ(u->ls_levelMask[l], 0xFFFFFFFFu) << l;
}

// Category 0 bypasses both filters: "everyone" is a DEBUG message, yet it reaches the ERROR sink
// and the sink whose mask is 0. Category 4 reaches only the sink that has that bit at DEBUG level.
TEST_F(LogTest, SinksTakeMessagesByLevelAndCategory)
{
    LOG_SINK* errors = open(LOG_ERROR, 0xFFFFFFFFu, LOGF_LEVEL);
    LOG_SINK* none = open(LOG_DEBUG, 0, LOGF_LEVEL);  // accepts no category at all
    LOG_SINK* cat4 = open(LOG_DEBUG, 4, LOGF_LEVEL);

    log_printf(LOG_ERROR, nullptr, 0, "e");
    log_printf(LOG_WARNING, nullptr, 0, "w");
    log_cprintf(LOG_DEBUG, nullptr, 0, 4, "c4");
    log_cprintf(LOG_DEBUG, nullptr, 0, 0, "everyone");
    log_printf(9, nullptr, 0, "nine");    // counts as DEBUG
    log_printf(-2, nullptr, 0, "minus");  // counts as EMERG

    EXPECT_EQ(texts_of(errors), (std::vector<std::string>{"ERROR: e\n", "DEBUG: everyone\n", "EMERG: minus\n"}));
    EXPECT_EQ(texts_of(none), (std::vector<std::string>{"DEBUG: everyone\n"}));
    EXPECT_EQ(texts_of(cat4), (std::vector<std::string>{"DEBUG: c4\n", "DEBUG: everyone\n"}));
    // The newest sink is offered each message first.
    ASSERT_GE(g_written.size(), 5u);
    // Entries 0 and 1 are "e" and "c4", so 2 to 4 are the three deliveries of "everyone", in the
    // reverse of the order in which the sinks were opened.
    EXPECT_EQ(g_written[2].sink, cat4);
    EXPECT_EQ(g_written[3].sink, none);
    EXPECT_EQ(g_written[4].sink, errors);
}

TEST_F(LogTest, PrefixesFollowTheSinkFlags)
{
    // Masking also turns the line number 12 into 99 in the location prefixes.
    const std::string ts = "99/99/9999 99:99:99";  // digits masked
    struct Case {
        uint32_t flags;
        const char* prog;
        bool withFile;
        std::string want;
    } cases[] = {
        {0, nullptr, true, "msg\n"},
        {LOGF_LEVEL, nullptr, true, "WARNING: msg\n"},
        {LOGF_TIME, nullptr, true, ts + " msg\n"},
        {LOGF_TIME | LOGF_LEVEL, nullptr, true, ts + " WARNING: msg\n"},
        {LOGF_LOCATION, nullptr, true, "(libsrc/util/x:99): msg\n"},
        {LOGF_LOCATION, nullptr, false, "msg\n"},
        {LOGF_TIME | LOGF_LOCATION, nullptr, false, ts + ": msg\n"},
        {LOGF_PROGRAM, nullptr, true, ": msg\n"},
        {LOGF_PROGRAM, "REPORT", true, "REPORT: msg\n"},
        {LOGF_LEVEL | LOGF_PROGRAM | LOGF_LOCATION, "REPORT", true, "WARNING REPORT (libsrc/util/x:99): msg\n"},
    };
    for (const auto& c : cases) {
        g_written.clear();
        g_logProgName = c.prog;
        LOG_SINK* s = open(LOG_DEBUG, 0xFFFFFFFFu, c.flags);
        log_printf(LOG_WARNING, c.withFile ? "libsrc/util/x" : nullptr, 12, "msg");
        // Without this the sink would also take the next case's message, and two entries would be
        // recorded instead of one.
        log_close(s);
        ASSERT_EQ(g_written.size(), 1u) << c.flags;
        EXPECT_EQ(digits_masked(g_written[0].text), c.want) << "flags " << c.flags;
        EXPECT_EQ(g_written[0].level, LOG_WARNING);
    }
}

// The banner is a write of its own, so three messages with two banners make five entries. With
// LOGF_DATE set, the time stamp on each line drops its date part.
TEST_F(LogTest, DateBannerOnFirstMessageAndWhenTheDateChanges)
{
    LOG_SINK* s = open(LOG_DEBUG, 0xFFFFFFFFu, LOGF_DATE | LOGF_TIME);
    log_printf(LOG_INFO, nullptr, 0, "one");
    log_printf(LOG_INFO, nullptr, 0, "two");
    // No day of the month is 0, so the comparison with today must fail and bring a new banner.
    s->ls_lastDay = 0;  // as if the previous message was written yesterday
    log_printf(LOG_INFO, nullptr, 0, "three");

    const auto t = texts_of(s);
    ASSERT_EQ(t.size(), 5u);
    const std::string banner = banner_for_today();
    EXPECT_EQ(t[0], banner);
    EXPECT_EQ(digits_masked(t[1]), "99:99:99 one\n");
    EXPECT_EQ(digits_masked(t[2]), "99:99:99 two\n");
    EXPECT_EQ(t[3], banner);
    EXPECT_EQ(digits_masked(t[4]), "99:99:99 three\n");
    EXPECT_NE(s->ls_lastYear, 0u);
}

// "%%" has to survive the expansion step, because the later formatting step is what reduces it to
// one percent sign.
TEST_F(LogTest, FormatExtensionsAndOneLinePerMessage)
{
    LOG_SINK* s = open(LOG_DEBUG, 0xFFFFFFFFu, 0);
    log_unchecked("libsrc/util/where", 321, "at %F:%L");
    log_printf(LOG_INFO, nullptr, 0, "first %d\nsecond %d", 1, 2);
    log_printf(LOG_INFO, nullptr, 0, "100%% sure");
    EXPECT_EQ(texts_of(s), (std::vector<std::string>{"at libsrc/util/where:321\n", "first 1\n", "100% sure\n"}));
}

namespace {
// Stands for a write function whose system calls fail: if %m read errno late, the text would
// describe EBADF instead.
void clobber_errno(LOG_SINK*, int, const char*) { errno = EBADF; }
}  // namespace

TEST_F(LogTest, PercentMUsesTheErrnoOfTheCall)
{
    // The newest sink is offered the message first; its date banner is
    // written, and errno changed, before the format is expanded.
    LOG_SINK* rec = open(LOG_DEBUG, 0xFFFFFFFFu, 0);
    keep(log_open_cb(clobber_errno, nullptr, LOG_DEBUG, 0xFFFFFFFFu, LOGF_DATE));
    // Set after both sinks are open, since opening them may change errno.
    errno = ENOENT;
    log_printf(LOG_ERROR, nullptr, 0, "open failed (%m)");
    EXPECT_EQ(texts_of(rec), (std::vector<std::string>{"open failed (No such file or directory)\n"}));
}

// A va_list can be walked only once, so each sink needs a fresh copy. Reusing it would give the
// second sink wrong values or a bad string pointer.
TEST_F(LogTest, EverySinkGetsTheArgumentsIntact)
{
    LOG_SINK* a = open(LOG_DEBUG, 0xFFFFFFFFu, 0);
    LOG_SINK* b = open(LOG_DEBUG, 0xFFFFFFFFu, LOGF_LEVEL);
    LOG_SINK* c = open(LOG_DEBUG, 0xFFFFFFFFu, 0);
    log_printf(LOG_INFO, nullptr, 0, "%s=%d %s %.1f", "x", 42, "tail", 2.5);
    EXPECT_EQ(texts_of(a), (std::vector<std::string>{"x=42 tail 2.5\n"}));
    EXPECT_EQ(texts_of(b), (std::vector<std::string>{"INFO: x=42 tail 2.5\n"}));
    EXPECT_EQ(texts_of(c), (std::vector<std::string>{"x=42 tail 2.5\n"}));
}

TEST_F(LogTest, SinkLinesAreFormattedInTheCLocale)
{
    // Copied into a string because the next setlocale call may overwrite the returned text.
    const std::string old = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    LOG_SINK* s = open(LOG_DEBUG, 0xFFFFFFFFu, LOGF_DATE);
    log_printf(LOG_INFO, nullptr, 0, "%.2f", 1.5);
    // Restored before the checks, as banner_for_today formats its day and month names in the
    // current locale.
    setlocale(LC_ALL, old.c_str());
    const auto t = texts_of(s);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], banner_for_today());
    EXPECT_EQ(t[1], "1.50\n");
}

// The prefix and 5000 characters shrink to 2047, which with the terminating null fills 2048 bytes.
TEST_F(LogTest, LongLinesAreCutToTheBuffer)
{
    LOG_SINK* s = open(LOG_DEBUG, 0xFFFFFFFFu, LOGF_LEVEL);
    const std::string big(5000, 'x');
    log_printf(LOG_INFO, nullptr, 0, "%s", big.c_str());
    const auto t = texts_of(s);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].size(), 2047u);
    EXPECT_EQ(t[0].substr(0, 8), "INFO: xx");
}

TEST(LogExpand, FormatIsCutAndCompletedSafely)
{
    // The size sets the cut: 2046 letters, the newline and the null fill it exactly. After 2045
    // letters, "%d" would need one byte too many, so the pair is dropped whole; keeping just '%'
    // would leave a broken conversion for the formatting step.
    char out[2048];
    struct Case {
        std::string fmt;
        const char* file;
        std::string want;
    } cases[] = {
        {"a\nb", nullptr, "a\n"},
        {"", nullptr, "\n"},
        {"50%", nullptr, "50%%\n"},          // a lone '%' stays a percent sign
        {"50%\nmore", nullptr, "50%%\n"},
        {"%d%%%s", nullptr, "%d%%%s\n"},     // left for the formatting step
        {"(%F)", "dir/100%s", "(dir/100%%s)\n"},  // a '%' in the path is not a conversion
        {"(%F)", nullptr, "()\n"},
        {std::string(3000, 'y'), nullptr, std::string(2046, 'y') + "\n"},
        {std::string(2045, 'y') + "%d", nullptr, std::string(2045, 'y') + "\n"},  // no half pair
    };
    for (const auto& c : cases) {
        log_expand_format(c.fmt.c_str(), out, 0, c.file, 5);
        EXPECT_EQ(std::string(out), c.want) << c.fmt.substr(0, 40);
    }
    // The error number comes in as an argument, not from errno; 2 is ENOENT on Linux.
    log_expand_format("%L|%m", out, 2, nullptr, -17);
    EXPECT_STREQ(out, "-17|No such file or directory\n");
}

TEST_F(LogTest, StreamSinks)
{
    char path[] = "/tmp/zdx_log_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed, as log_open_file opens the path itself.
    close(fd);

    LOG_SINK* f = keep(log_open_file(path, LOG_DEBUG, 0xFFFFFFFFu, LOGF_LEVEL));
    log_printf(LOG_WARNING, nullptr, 0, "to file");
    log_close(f);  // closes the file
    log_printf(LOG_WARNING, nullptr, 0, "not written");
    LOG_SINK* f2 = keep(log_open_file(path, LOG_DEBUG, 0xFFFFFFFFu, 0));  // appends
    log_debug("again");
    // Closes f2 but leaves its memory alone, so its links can still be inspected below and
    // TearDown can free it.
    log_close_all();

    FILE* in = fopen(path, "r");
    ASSERT_NE(in, nullptr);
    char buf[256] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, in);
    fclose(in);
    EXPECT_EQ(std::string(buf, n), "WARNING: to file\nagain\n");
    unlink(path);
    // A closed sink is linked to itself, so unlinking it again in TearDown touches no other sink.
    EXPECT_EQ(f2->ls_next, f2);
    EXPECT_EQ(f2->ls_prev, f2);

    EXPECT_EQ(log_open_file("/nonexistent-dir/zdx.log", LOG_DEBUG, 0xFFFFFFFFu, 0), nullptr);

    // A kept stream outlives its sink.
    char* mem = nullptr;
    size_t memLen = 0;
    FILE* ms = open_memstream(&mem, &memLen);
    ASSERT_NE(ms, nullptr);
    LOG_SINK* k = keep(log_open_fp_keep(ms, LOG_DEBUG, 0xFFFFFFFFu, 0));
    log_info("kept %d", 1);
    // Must leave the stream open, or the fputs that follows would write to a closed FILE. The
    // buffer and length are read only after fclose has brought them up to date.
    log_close(k);
    fputs("still open\n", ms);
    fclose(ms);
    EXPECT_EQ(std::string(mem, memLen), "kept 1\nstill open\n");
    free(mem);

    // A null sink takes messages and writes nothing; others still get them.
    LOG_SINK* rec = open(LOG_DEBUG, 0xFFFFFFFFu, 0);
    keep(log_open_null(nullptr, 0, 0, LOG_DEBUG, 0xFFFFFFFFu, LOGF_DATE));
    log_warning("w");
    EXPECT_EQ(texts_of(rec), (std::vector<std::string>{"w\n"}));
}

// Parsing stops at the first unknown name and keeps the bits found so far: "sql,nope,pool" fails
// with mask 1, without the 4 of "pool". A trailing comma leaves an empty name, which is unknown
// too.
TEST(LogCategories, ParsesCommaSeparatedNames)
{
    const LOG_CATNAME table[] = {{"sql", 1}, {"jni", 2}, {"pool", 4}};
    struct Case {
        const char* text;
        int rc;
        uint32_t mask;
    } cases[] = {
        {"sql", 0, 1},
        {"sql,pool", 0, 5},
        {"jni,jni", 0, 2},
        {"sql,nope,pool", -1, 1},
        {"sql, jni", -1, 1},  // blanks belong to the name
        {"SQL", -1, 0},
        {"sql,", -1, 1},
        {"", -1, 0},
    };
    for (const auto& c : cases) {
        // Starts non-zero to show that the mask is overwritten, even when parsing fails at the
        // first name.
        uint32_t mask = 0xDEADu;
        EXPECT_EQ(log_parse_categories(c.text, table, 3, &mask), c.rc) << c.text;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
}
