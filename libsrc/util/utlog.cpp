/*
 * Sends a log message to the sinks in a circular list whose masks accept its level and category.
 * The printf-like calls end in log_vprintf, which walks the list from the head g_logSinks, builds
 * a prefix from the sink's flags and calls the sink's write function. log_open links a sink, the
 * other constructors build on it, and log_close unlinks it. A head whose ls_next is null marks a
 * list not yet set up: log_vprintf then drops the message, while log_fatal turns to standard
 * error.
 */
#include "util/utlog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>

#include "plat/plat_log.h"
#include "plat/plat_number.h"
#include "util/utalloc.h"

LOG_SINK g_logSinks;
const char* g_logProgName;
const char* const g_logLevelNames[8] = {"EMERG",   "ALERT",  "CRIT", "ERROR",
                                        "WARNING", "NOTICE", "INFO", "DEBUG"};

namespace {

constexpr size_t kLineSize = 2048;

// Day and month names of the date banner, fixed so that no locale changes them.
const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The result indexes g_logLevelNames and ls_levelMask, both of eight entries, so -1 becomes 0 and
// 9 becomes 7.
int clamp_level(int level) { return level < 0 ? 0 : (level > 7 ? 7 : level); }

// Stays true once set: when the last sink is unlinked, the head points to itself again, not to
// null.
bool list_initialised() { return g_logSinks.ls_next != nullptr; }

// Bounded appends into a line buffer; the last byte is kept for the NUL.
struct LineBuf {
    char* buf;
    size_t size;
    // Stays at size - 1 or less, so size - len is at least 1 and the formatter has room for its
    // NUL.
    size_t len = 0;

    void put(char c)
    {
        if (len + 1 < size) buf[len++] = c;
    }
    void append(const char* s)
    {
        if (!s) return;
        while (*s && len + 1 < size) buf[len++] = *s++;
    }
    __attribute__((format(printf, 2, 3))) void append_fmt(const char* fmt, ...)
    {
        va_list ap;
        va_start(ap, fmt);
        int n = plat_vsnprintf(buf + len, size - len, fmt, ap);
        va_end(ap);
        // The formatter returns the length the whole text would need, so a cut text counts only as
        // what was stored: with size 2048, len 2040 and n 20, len grows by 7 to 2047. A negative n
        // adds nothing.
        if (n > 0) len += static_cast<size_t>(n) < size - len ? static_cast<size_t>(n) : size - len - 1;
    }
};

// Writes with the C library's formatter switched to the C locale for this thread.
class CLocaleScope {
public:
    // uselocale returns the thread's previous locale, kept for the destructor. If newlocale
    // failed, c_locale() is null and uselocale merely reports the current locale, leaving it in
    // force.
    CLocaleScope() : old_(uselocale(c_locale())) {}
    ~CLocaleScope()
    {
        if (old_) uselocale(old_);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t c_locale()
    {
        static const locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
        return loc;
    }
    locale_t old_;
};

void plat_writer(int level, const char* file, int line, const char* fmt, va_list ap)
{
    log_vprintf(level, file, line, 1, fmt, ap);   // as log_printf
}

void list_init()
{
    if (!list_initialised()) {
        g_logSinks.ls_next = &g_logSinks;
        g_logSinks.ls_prev = &g_logSinks;
        // From the first sink on, the platform layer's warnings reach the log.
        plat_set_logger(&plat_writer);
    }
}

void write_date_banner(LOG_SINK* s, int level, const tm& now)
{
    const auto month = static_cast<uint32_t>(now.tm_mon + 1);
    const auto day = static_cast<uint32_t>(now.tm_mday);
    const auto year = static_cast<uint32_t>(now.tm_year + 1900);
    // A new sink's last date is all zeros from calloc and month is at least 1, so its first
    // accepted message prints the banner.
    if (s->ls_lastMonth == month && s->ls_lastDay == day && s->ls_lastYear == year) return;
    char banner[64];
    // The double modulo keeps the index inside the table even for a negative field: -1 % 7 + 7 is
    // 6.
    plat_snprintf(banner, sizeof banner, "\n\t\t%s %s %02d %d\n", kDayNames[(now.tm_wday % 7 + 7) % 7],
                  kMonthNames[(now.tm_mon % 12 + 12) % 12], now.tm_mday, now.tm_year + 1900);
    if (s->ls_write) s->ls_write(s, level, banner);
    s->ls_lastMonth = month;
    s->ls_lastDay = day;
    s->ls_lastYear = year;
}

void build_prefix(LineBuf& line, const LOG_SINK* s, int level, const char* file, int lineNo,
                  const tm& now)
{
    const uint32_t f = s->ls_flags;
    if (f & LOGF_TIME) {
        const auto hh = static_cast<unsigned>(now.tm_hour);
        const auto mi = static_cast<unsigned>(now.tm_min);
        const auto ss = static_cast<unsigned>(now.tm_sec);
        if (f & LOGF_DATE)
            line.append_fmt("%02u:%02u:%02u ", hh, mi, ss);
        else
            line.append_fmt("%02u/%02u/%04u %02u:%02u:%02u ", static_cast<unsigned>(now.tm_mon + 1),
                        static_cast<unsigned>(now.tm_mday), static_cast<unsigned>(now.tm_year + 1900),
                        hh, mi, ss);
    }
    if (f & LOGF_LEVEL) {
        line.append(g_logLevelNames[level]);
        line.put(' ');
    }
    if (f & LOGF_PROGRAM) {
        line.append(g_logProgName);
        line.put(' ');
    }
    if ((f & LOGF_LOCATION) && file) line.append_fmt("(%s:%d) ", file, lineNo);
    // Turns the blank after the last item into a colon, so "ERROR PROG " becomes "ERROR PROG: ".
    // With LOGF_TIME as the only flag the blank stays.
    if (line.len > 0 && (f & (LOGF_LEVEL | LOGF_PROGRAM | LOGF_LOCATION))) {
        line.buf[line.len - 1] = ':';
        line.put(' ');
    }
}

void fp_write(LOG_SINK* s, int, const char* text)
{
    if (!s->ls_fp) return;
    fputs(text, s->ls_fp);
    fflush(s->ls_fp);
}

void fp_close(LOG_SINK* s)
{
    if (s->ls_fp) fclose(s->ls_fp);
    s->ls_fp = nullptr;
}

void null_write(LOG_SINK*, int, const char*) {}
void null_close(LOG_SINK*) {}

}  // namespace

void log_expand_format(const char* fmt, char* out, int savedErrno, const char* file, int line)
{
    // cap is 2046, so in the fullest case the newline lands at index 2046 and the NUL at 2047, the
    // last byte of out.
    const size_t cap = kLineSize - 2;  // room for the newline and the NUL
    size_t n = 0;
    bool full = false;
    auto fits = [&](size_t k) { return n + k <= cap; };
    // Substituted text reaches the formatting step, so its '%' are doubled.
    auto put_text = [&](const char* s) {
        for (; *s; ++s) {
            const size_t k = *s == '%' ? 2 : 1;
            if (!fits(k)) return false;
            out[n++] = *s;
            if (k == 2) out[n++] = '%';
        }
        return true;
    };
    // Each branch that handles a '%' pair and goes on steps p once more. With file "a%b.c", "%d in
    // %F" becomes "%d in a%%b.c" and a newline.
    for (const char* p = fmt ? fmt : ""; *p && *p != '\n' && !full; ++p) {
        if (*p != '%') {
            if (fits(1))
                out[n++] = *p;
            else
                full = true;
            continue;
        }
        const char c = p[1];
        if (c == 'F') {
            full = !put_text(file ? file : "");
            ++p;
        } else if (c == 'L') {
            char num[16];
            plat_snprintf(num, sizeof num, "%d", line);
            full = !put_text(num);
            ++p;
        } else if (c == 'm') {
            full = !put_text(s_strerror(savedErrno));
            ++p;
        } else if (c == '\0' || c == '\n') {
            // A lone '%' at the end would be an incomplete conversion: keep it as a percent sign.
            if (fits(2)) {
                out[n++] = '%';
                out[n++] = '%';
            }
            full = true;
        } else if (fits(2)) {
            // Copied as a pair, so in "%%F" the second '%' is not taken for the start of %F.
            out[n++] = '%';
            out[n++] = c;
            ++p;
        } else {
            full = true;
        }
    }
    out[n++] = '\n';
    out[n] = '\0';
}

int log_vprintf(int level, const char* file, int line, uint32_t categories, const char* fmt, va_list ap)
{
    // Read before other calls, since time, localtime_r or a sink's write may change errno before
    // %m is expanded.
    const int savedErrno = errno;
    char expanded[kLineSize];

    // The library lives in someone else's process: with no sink, its
    // standard error is the host's terminal or journal, so nothing goes there.
    if (!list_initialised()) return 0;

    level = clamp_level(level);
    bool haveFormat = false;
    bool haveTime = false;
    tm now{};
    // The next link is read after ls_write returns. A write function must therefore not close its
    // own sink: log_close points the links back at the sink, and the walk would never reach the
    // head.
    for (LOG_SINK* s = g_logSinks.ls_next; s && s != &g_logSinks; s = s->ls_next) {
        // Category 0 skips the mask test. Otherwise one shared bit is enough: a mask of 5 accepts
        // categories 4 but not 2.
        if (categories != 0 && (s->ls_levelMask[level] & categories) == 0) continue;
        if (!haveTime) {
            const time_t t = time(nullptr);
            localtime_r(&t, &now);
            haveTime = true;
        }
        if (s->ls_flags & LOGF_DATE) write_date_banner(s, level, now);

        char buf[kLineSize];
        LineBuf lb{buf, sizeof buf};
        build_prefix(lb, s, level, file, line, now);
        if (!haveFormat) {
            log_expand_format(fmt, expanded, savedErrno, file, line);
            haveFormat = true;
        }
        va_list apc;
        // Formatting uses up a va_list, so each sink gets its own copy; reusing ap for a second
        // sink would be undefined.
        va_copy(apc, ap);
        plat_vsnprintf(buf + lb.len, sizeof buf - lb.len, expanded, apc);
        va_end(apc);
        if (s->ls_write) s->ls_write(s, level, buf);
    }
    return 0;
}

int log_printf(int level, const char* file, int line, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_vprintf(level, file, line, 1, fmt, ap);
    va_end(ap);
    return 0;
}

int log_cprintf(int level, const char* file, int line, uint32_t categories, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    log_vprintf(level, file, line, categories, fmt, ap);
    va_end(ap);
    return 0;
}

// Messages made here carry no file: the location prefix is left out, %F expands to nothing and %L
// to 0.
#define ZDX_LOG_FIXED_LEVEL(name, lvl)                   \
    int name(const char* fmt, ...)                       \
    {                                                    \
        va_list ap;                                      \
        va_start(ap, fmt);                               \
        log_vprintf(lvl, nullptr, 0, 1, fmt, ap);        \
        va_end(ap);                                      \
        return 0;                                        \
    }
ZDX_LOG_FIXED_LEVEL(log_error, LOG_ERROR)
ZDX_LOG_FIXED_LEVEL(log_warning, LOG_WARNING)
ZDX_LOG_FIXED_LEVEL(log_info, LOG_INFO)
ZDX_LOG_FIXED_LEVEL(log_debug, LOG_DEBUG)
#undef ZDX_LOG_FIXED_LEVEL

int log_set_level(LOG_SINK* sink, int level, uint32_t categories)
{
    if (!sink) return 0;
    level = clamp_level(level);
    // Only the given bits change, so calls for different categories add up: level 3 with
    // categories 1 sets bit 0 in entries 0 to 3 and clears it in 4 to 7.
    for (int i = 0; i < 8; ++i) {
        if (i <= level)
            sink->ls_levelMask[i] |= categories;
        else
            sink->ls_levelMask[i] &= ~categories;
    }
    return 0;
}

int log_set_level_all(LOG_SINK* sink, int level) { return log_set_level(sink, level, 0xFFFFFFFFu); }

LOG_SINK* log_open(int level, uint32_t categories, uint32_t flags)
{
    list_init();
    auto* s = static_cast<LOG_SINK*>(calloc(1, sizeof(LOG_SINK)));
    if (!s) return nullptr;
    s->ls_flags = flags;
    log_set_level(s, level, categories);
    s->ls_prev = &g_logSinks;
    s->ls_next = g_logSinks.ls_next;
    // The old first sink, or the head itself in an empty ring, must get its back link before the
    // head's ls_next is overwritten.
    g_logSinks.ls_next->ls_prev = s;
    g_logSinks.ls_next = s;
    return s;
}

LOG_SINK* log_open_cb(LOG_WRITE_FN write, LOG_CLOSE_FN close, int level, uint32_t categories,
                      uint32_t flags)
{
    LOG_SINK* s = log_open(level, categories, flags);
    if (!s) return nullptr;
    s->ls_write = write;
    s->ls_close = close;
    return s;
}

LOG_SINK* log_open_null(const void*, int, int, int level, uint32_t categories, uint32_t flags)
{
    return log_open_cb(null_write, null_close, level, categories, flags);
}

LOG_SINK* log_open_fp(FILE* fp, int level, uint32_t categories, uint32_t flags)
{
    LOG_SINK* s = log_open_cb(fp_write, fp_close, level, categories, flags);
    // If no record could be made, fp stays open and remains the caller's, which is why
    // log_open_file closes it itself.
    if (s) s->ls_fp = fp;
    return s;
}

LOG_SINK* log_open_fp_keep(FILE* fp, int level, uint32_t categories, uint32_t flags)
{
    LOG_SINK* s = log_open_cb(fp_write, nullptr, level, categories, flags);
    if (s) s->ls_fp = fp;
    return s;
}

LOG_SINK* log_open_file(const char* path, int level, uint32_t categories, uint32_t flags)
{
    if (!path) return nullptr;
    FILE* fp = fopen(path, "a");
    if (!fp) return nullptr;
    LOG_SINK* s = log_open_fp(fp, level, categories, flags);
    if (!s) fclose(fp);
    return s;
}

// ls_close runs while the sink is still linked and must not free it, because the links are read
// and written afterwards. A second log_close unlinks nothing, since the sink then points to
// itself, but it runs ls_close again.
int log_close(LOG_SINK* sink)
{
    if (!sink) return 0;
    if (sink->ls_close) sink->ls_close(sink);
    if (sink->ls_next && sink->ls_prev) {
        sink->ls_prev->ls_next = sink->ls_next;
        sink->ls_next->ls_prev = sink->ls_prev;
    }
    sink->ls_next = sink;
    sink->ls_prev = sink;
    return 0;
}

void log_close_all(void)
{
    if (!list_initialised()) return;
    while (g_logSinks.ls_next != &g_logSinks) log_close(g_logSinks.ls_next);
}

int log_parse_categories(const char* text, const LOG_CATNAME* table, int count, uint32_t* mask)
{
    uint32_t bits = 0;
    int rc = 0;
    const char* p = text ? text : "";
    for (;;) {
        const char* end = strchr(p, ',');
        const size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        bool found = false;
        for (int i = 0; table && i < count; ++i) {
            const char* name = table[i].lc_name;
            // The length is compared too, so a mere prefix does not match. With A = 1 and B = 4,
            // "A,B" gives 5, while "A, B" stops at " B" with the mask 1.
            if (name && strlen(name) == len && memcmp(name, p, len) == 0) {
                bits |= table[i].lc_bits;
                found = true;
                break;
            }
        }
        if (!found) {
            rc = -1;
            break;
        }
        if (!end) break;
        p = end + 1;
    }
    if (mask) *mask = bits;
    return rc;
}

int log_has_sinks(void) { return list_initialised() ? 1 : 0; }

int log_fatal(const char* file, int line, const char* fmt, ...)
{
    const int savedErrno = errno;
    va_list ap;
    va_start(ap, fmt);
    if (list_initialised()) {
        log_vprintf(LOG_ERROR, file, line, 1, fmt, ap);
    } else {
        char expanded[kLineSize];
        log_expand_format(fmt, expanded, savedErrno, file, line);
        // Without it a host locale with a decimal comma would print 1.5 as 1,5.
        CLocaleScope scope;
        vfprintf(stderr, expanded, ap);
        fflush(stderr);
    }
    va_end(ap);
    return 0;
}
