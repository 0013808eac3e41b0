// Process-wide logging: eight levels, a 32-bit category mask per message and
// any number of sinks. Only sinks write: while none exists messages are
// dropped (the host's standard error is not the driver's to write on), with
// the one exception of log_fatal.
#pragma once
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

// Levels; the values match <syslog.h>, so both headers may be included.
#define LOG_EMERG   0
#define LOG_ALERT   1
#define LOG_CRIT    2
#define LOG_ERROR   3
#define LOG_WARNING 4
#define LOG_NOTICE  5
#define LOG_INFO    6
#define LOG_DEBUG   7

// Sink flags (ls_flags): what each line is prefixed with.
#define LOGF_DATE     1u   // date banner whenever the local date changes
#define LOGF_TIME     2u   // time stamp (with the date unless LOGF_DATE)
#define LOGF_LEVEL    4u   // level name
#define LOGF_PROGRAM  8u   // g_logProgName
#define LOGF_LOCATION 16u  // "(file:line) " of messages that carry a file

typedef struct LOG_SINK LOG_SINK;
typedef void (*LOG_WRITE_FN)(LOG_SINK* sink, int level, const char* text);
typedef void (*LOG_CLOSE_FN)(LOG_SINK* sink);

// One sink. Records come from calloc in the constructors below and belong to
// whoever created them: the facility links and unlinks them but never frees
// them; free() them after log_close.
struct LOG_SINK {
    LOG_SINK* ls_next;
    LOG_SINK* ls_prev;
    uint32_t ls_levelMask[8];   // per level, the accepted category bits
    uint32_t ls_flags;
    uint32_t ls_lastMonth;      // date of the last banner, 0 before the first
    uint32_t ls_lastDay;
    uint32_t ls_lastYear;
    LOG_WRITE_FN ls_write;      // null: the sink drops what it accepts
    LOG_CLOSE_FN ls_close;
    FILE* ls_fp;                // stream sinks only
};

// Row of a caller's table for log_parse_categories.
typedef struct LOG_CATNAME {
    const char* lc_name;
    uint32_t lc_bits;
} LOG_CATNAME;

// Head of the circular sink list (newest first). Its links stay null until
// the first sink is created.
extern LOG_SINK g_logSinks;
// Program name written under LOGF_PROGRAM (and by the console pause); may be null.
extern const char* g_logProgName;
// "EMERG" ... "DEBUG", indexed by level.
extern const char* const g_logLevelNames[8];

// Every call returns 0. Formats are printf formats, formatted in the C
// locale, with three additions: %F (the source file), %L (the line) and %m
// (the text of errno as it was when the call began). A message is one line:
// whatever follows the format's first newline is never written. The format
// checker does not know %F and %L: pass formats using them to log_vprintf.
int log_printf(int level, const char* file, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
int log_cprintf(int level, const char* file, int line, uint32_t categories, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
int log_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int log_warning(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int log_info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int log_debug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int log_vprintf(int level, const char* file, int line, uint32_t categories, const char* fmt,
                va_list ap) __attribute__((format(printf, 5, 0)));

// The message that precedes ending the process (memory ran out): at level
// ERROR to the sinks, or to standard error while no sink was ever created,
// so that the exit never goes unexplained.
int log_fatal(const char* file, int line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Copies fmt into out (2048 bytes) up to its first newline, replacing %F,
// %L and %m; other "%x" pairs stay for the formatting step. Appends one
// newline and the NUL; cut to fit. A lone '%' at the end becomes "%%".
void log_expand_format(const char* fmt, char* out, int savedErrno, const char* file, int line);

// Levels 0..level (clamped to 0..7) accept the categories, levels above
// stop accepting them. Return 0.
int log_set_level(LOG_SINK* sink, int level, uint32_t categories);
int log_set_level_all(LOG_SINK* sink, int level);

// Sink constructors: null when the record (or the file) cannot be had.
LOG_SINK* log_open(int level, uint32_t categories, uint32_t flags);
LOG_SINK* log_open_cb(LOG_WRITE_FN write, LOG_CLOSE_FN close, int level, uint32_t categories,
                      uint32_t flags);
// A sink that swallows what it accepts; the first three arguments are ignored.
LOG_SINK* log_open_null(const void* unused1, int unused2, int unused3, int level,
                        uint32_t categories, uint32_t flags);
// Writes to fp and flushes; closing the sink closes fp.
LOG_SINK* log_open_fp(FILE* fp, int level, uint32_t categories, uint32_t flags);
// The same, but closing the sink leaves fp open.
LOG_SINK* log_open_fp_keep(FILE* fp, int level, uint32_t categories, uint32_t flags);
// Appends to the file at path; closing the sink closes the file.
LOG_SINK* log_open_file(const char* path, int level, uint32_t categories, uint32_t flags);

// Runs the sink's close function and unlinks it (its links then point to
// itself); does not free it. Returns 0.
int log_close(LOG_SINK* sink);
void log_close_all(void);

// Turns "name,name,..." into a mask through table (exact, case-sensitive
// names). Returns 0, or -1 at the first unknown item (*mask then holds the
// bits of the items before it).
int log_parse_categories(const char* text, const LOG_CATNAME* table, int count, uint32_t* mask);

// 1 once the sink list was initialised (a sink was ever created), else 0
// (the tests check when that happens).
int log_has_sinks(void);

#ifdef __cplusplus
}
#endif
