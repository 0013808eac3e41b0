/*
 * Turns a connect request into one value per connection keyword, then into driver options,
 * connection flags and the settings part of the output string. A parse empties the table
 * g_connKeywords, stores what the caller gave, and reads the remaining rows from the data source,
 * the file DSN or the "Default" section. ConnOptionsFill and ConnKwFlags then convert those texts
 * by the kind each row of connkw.inc names, and ConnKwAppendSettings writes rows back out. The
 * table and g_connOptions are process-wide and unguarded here; ConnDriverConnect uses them under
 * g_connectLock. Options must be filled before settings are appended, and both before the values
 * are released.
 */
#include "odbc/connect/connkw.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "odbc/connect/connkw_notes.h"
#include "odbc/connect/connstr_item.h"
#include "odbc/connect/connstr_out.h"
#include "odbc/connect/instbind.h"
#include "odbc/handles/conn.h"
#include "util/utf8.h"
#include "util/utlog.h"

namespace {
// The log column of connkw.inc is pasted onto "k", so these two names must match what the rows
// write there.
constexpr int32_t kShown = 1;
constexpr int32_t kHidden = 0;
}  // namespace

// Each value is a heap string the table owns, or null. Rows stand in the order of connkw.inc, and
// a row's position doubles as its index.
ConnKeyword g_connKeywords[CK_COUNT] = {
#define CONNKW(id, key, iniKey, kind, option, log, echo, place) {key, iniKey, k##log, 0, nullptr},
#include "odbc/connect/connkw.inc"
};

// Owns its text members only until a connect takes them: fill_connection copies the block and
// nulls the pointers here, so the next fill does not free texts the connection holds.
ConnOptions g_connOptions = {};
int32_t g_deferLongFetch = 0;

namespace {

constexpr char kSource[] = "libsrc/odbc/connkw";
constexpr char kOdbcIni[] = "odbc.ini";
constexpr char16_t kOdbcIniW[] = u"odbc.ini";
constexpr char16_t kFileDsnSectionW[] = u"ODBC";
constexpr int kWideNameUnits = 128;
// Room for any value the installer reads: unixODBC reads no more than 999
// characters of a line, its name included. A value is kept whole; a line
// the installer cut is found by the notes (connkw_notes.h).
constexpr int kReadBytes = 4096;

// ASCII only and independent of the locale, so keywords compare alike whatever locale the
// application has set.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool ascii_equal_nocase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    // The loop stops at the first NUL of either text, so they are equal only if both ended: "YES"
    // against "YESS" leaves 'S' and fails.
    return *a == *b;
}

// Reads exactly n characters of both texts without looking for a NUL, so the caller must know that
// both are that long.
bool ascii_equal_nocase_n(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

bool has_text(const char* s) { return s && *s; }

void release_values()
{
    for (ConnKeyword& kw : g_connKeywords) {
        free(kw.value);
        kw.value = nullptr;
        kw.supplied = 0;
    }
}

// A keyword's first item decides (an empty UID or PWD included), as ODBC
// says: text an application puts after its own keywords cannot replace them.
void store_item(const ConnStrItem& item, const char* text, bool* seen)
{
    // Noted before any of the returns below, so that items without a value or with an unknown
    // keyword reach the notes too.
    ConnKwNoteItem(item, text);
    if (!item.hasValue) return;
    ConnKeyword* kw = ConnKwByKey(item.key, item.keyLen);
    if (!kw) return;
    bool& given = seen[kw - g_connKeywords];
    if (given) {
        ConnKwNoteRepeated(item, text, kw->key);
        return;
    }
    // Marked before the empty test below: in "UID=;UID=bob" the second item counts as a repeat,
    // and the user name still comes from the data source.
    given = true;
    const std::string value = ConnStrItemValue(item);
    // Clients that pass no user or password still write "UID=;PWD=" (Perl's
    // DBI, PHP): the data source's are taken, as SQLConnect takes them.
    if (value.empty() && (kw == &g_connKeywords[CK_UID] || kw == &g_connKeywords[CK_PWD])) return;
    kw->value = strdup(value.c_str());
    if (!kw->value) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
    // Set even when the copy failed, so that a value from the data source does not silently stand
    // in for the one the caller wrote.
    kw->supplied = 1;
}

void split_items(const char* text)
{
    ConnStrItem item;
    bool seen[CK_COUNT] = {};
    for (const char* p = text; *p;) {
        p = ConnStrNextItem(p, &item);
        store_item(item, text, seen);
    }
}

// ---- reads through the installer ----------------------------------------------

// A fresh copy of what a read left in buf (NUL-terminated at its end in any case).
char* kept(char* buf, size_t size)
{
    buf[size - 1] = '\0';
    char* value = strdup(buf);
    if (!value) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
    return value;
}

char* kept_wide(char16_t* units, size_t count)
{
    units[count - 1] = u'\0';
    char* value = utf8_dup_wcs(units);
    if (!value) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
    return value;
}

// A missing section or name gives an empty string, the default passed here. Null means only that
// memory ran out, which fill_unsupplied relies on to stop. The other three readers keep to the
// same rule.
char* read_ini(const char* section, const char* name)
{
    std::vector<char> buf(kReadBytes, '\0');
    SQLGetPrivateProfileString(section, name, "", buf.data(), kReadBytes, kOdbcIni);
    return kept(buf.data(), buf.size());
}

char* read_file_dsn(const char* file, const ConnKeyword& kw)
{
    std::vector<char> buf(kReadBytes, '\0');
    uint16_t len = 0;
    // A failed read counts as an empty value, whatever it left in the buffer.
    if (!SQLReadFileDSN(file, "ODBC", kw.key, buf.data(), static_cast<uint16_t>(kReadBytes), &len)) buf[0] = '\0';
    return kept(buf.data(), buf.size());
}

char* read_ini_wide(const char16_t* section, const char* name)
{
    char16_t wname[kWideNameUnits];
    wcs_copy_utf8(name, wname, kWideNameUnits, nullptr);
    std::vector<char16_t> units(kReadBytes, u'\0');
    InstallerGetProfileStringW(section, wname, u"", units.data(), kReadBytes, kOdbcIniW);
    return kept_wide(units.data(), units.size());
}

char* read_file_dsn_wide(const char16_t* file, const ConnKeyword& kw)
{
    char16_t wkey[kWideNameUnits];
    wcs_copy_utf8(kw.key, wkey, kWideNameUnits, nullptr);
    std::vector<char16_t> units(kReadBytes, u'\0');
    uint16_t len = 0;
    if (!InstallerReadFileDSNW(file, kFileDsnSectionW, wkey, units.data(), static_cast<uint16_t>(kReadBytes), &len))
        units[0] = u'\0';
    return kept_wide(units.data(), units.size());
}

// ---- filling the keywords the string did not give ---------------------------

using Source = ConnKwSource;

void fill_unsupplied(bool wideReads)
{
    // These pointers stay good through the loop below: a non-empty DSN or FILEDSN was supplied by
    // the caller, and the loop skips supplied rows.
    const char* dsn = g_connKeywords[CK_DSN].value;
    const char* file = g_connKeywords[CK_FILEDSN].value;
    const Source source = ConnKwSourceOf();
    const char* section = source == Source::Dsn ? dsn : "Default";

    // The section and file names cross to UTF-16 once for all wide reads.
    char16_t* sectionW = nullptr;
    char16_t* fileW = nullptr;
    if (wideReads) {
        sectionW = wcs_dup_utf8(section);
        if (source == Source::FileDsn) fileW = wcs_dup_utf8(file);
        if (!sectionW || (source == Source::FileDsn && !fileW)) {
            log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
            free(sectionW);
            free(fileW);
            return;
        }
    }

    for (ConnKeyword& kw : g_connKeywords) {
        // A row without an iniKey can only come from the caller. An unsupplied row still holds
        // null after release_values, so assigning its value below leaks nothing.
        if (!kw.iniKey || kw.supplied) continue;
        if (source == Source::FileDsn)
            kw.value = wideReads ? read_file_dsn_wide(fileW, kw) : read_file_dsn(file, kw);
        else
            kw.value = wideReads ? read_ini_wide(sectionW, kw.iniKey) : read_ini(section, kw.iniKey);
        // Out of memory: this row and those after it stay null, which the conversions below read
        // as unset.
        if (!kw.value) break;
        // A data source remembers the last user name that connected through it.
        if (source == Source::Dsn && &kw == &g_connKeywords[CK_UID] && kw.value[0] == '\0') {
            free(kw.value);
            kw.value = wideReads ? read_ini_wide(sectionW, "LastUser") : read_ini(section, "LastUser");
            if (!kw.value) break;
        }
    }
    free(sectionW);
    free(fileW);
}

// A fresh copy of a non-empty value, else null.
char* copy_if_set(const char* value)
{
    if (!has_text(value)) return nullptr;
    char* copy = strdup(value);
    if (!copy) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
    return copy;
}

// ---- the options block and the output string, from the rows ----------------

// Where a row's option lives.
int32_t& option_of(int32_t ConnOptions::*member) { return g_connOptions.*member; }
// The overloads let fill_option and echo_setting treat a member of g_connOptions and a variable
// outside it alike; the type of the row's option column picks one.
char*& option_of(char* ConnOptions::*member) { return g_connOptions.*member; }
int32_t& option_of(int32_t* flag) { return *flag; }

// The kind is a template argument, so a row whose kind does not suit a numeric option fails to
// compile.
template <ConnKwKind Kind>
int32_t number_of(const char* value)
{
    if constexpr (Kind == ConnKwKind::Flag) {
        return ConnValueBool(value);
    } else if constexpr (Kind == ConnKwKind::Count) {
        return ConnValueInt(value);
    } else if constexpr (Kind == ConnKwKind::BlockRows) {
        const int32_t n = ConnValueInt(value);
        // Zero, negative and non-numeric values all fall back to the default, since a block needs
        // at least one row.
        return n > 0 ? n : kConnKwDefaultBlockRows;
    } else {
        static_assert(Kind == ConnKwKind::Level, "a Text row's option is a text");
        return ParseDynCursSensitivity(value);
    }
}

template <ConnKwKind Kind, typename Option>
void fill_option(Option option, const char* value)
{
    // Rows with no option, and rows that set a connection flag, do nothing here; flag_of handles
    // the latter.
    if constexpr (!std::is_null_pointer_v<Option> && !std::is_same_v<Option, ConnKwFlag>) {
        auto& field = option_of(option);
        if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, char*>) {
            static_assert(Kind == ConnKwKind::Text, "a text option is filled from a Text row");
            // Texts the last connect left behind (its agent connect never took
            // them) must not reach this connect.
            free(field);
            field = copy_if_set(value);
        } else {
            field = number_of<Kind>(value);
        }
    }
}

template <ConnKwKind Kind, typename Option>
uint16_t flag_of(Option option, [[maybe_unused]] const char* value, bool all)
{
    if constexpr (std::is_same_v<Option, ConnKwFlag>) {
        static_assert(Kind == ConnKwKind::Flag, "a connection flag is filled from a Flag row");
        // With all set, the bit is returned whatever the value says, which builds a mask instead
        // of a setting.
        return all || ConnValueBool(value) ? option.bit : 0;
    } else {
        return 0;
    }
}

// What the output string shows for a row: nothing, the keyword's text as read, the converted
// option, or that option as an unsigned number.
enum class Echo { No, Value, Option, OptionU32 };

template <Echo How, ConnKwKind Kind, int Place, typename Option>
void echo_setting(std::string& out, const char* key, int index, Option option)
{
    static_assert((How == Echo::No) == (Place == 0), "a row the output string writes has its place there, no other");
    if constexpr (How == Echo::No) {
        return;
    } else if constexpr (How == Echo::Value) {
        out += ';';
        ConnStrAppendItem(out, key, g_connKeywords[index].value);
    } else {
        static_assert(!std::is_null_pointer_v<Option>, "an echoed option names where the value went");
        // Reads the option, not the keyword's text, so the string shows what took effect: a
        // BlockRows value of "0" appears as the default. ConnOptionsFill must therefore have run.
        const int32_t n = option_of(option);
        std::string text;
        if constexpr (How == Echo::OptionU32) {
            static_assert(Kind == ConnKwKind::Count || Kind == ConnKwKind::BlockRows, "OptionU32 writes a number");
            // A negative count is written as its unsigned 32-bit equivalent: -1 becomes
            // 4294967295.
            text = std::to_string(static_cast<uint32_t>(n));
        } else if constexpr (Kind == ConnKwKind::Flag) {
            text = n ? "TRUE" : "FALSE";
        } else if constexpr (Kind == ConnKwKind::Level) {
            text = DynCursSensitivityName(n);
        } else {
            text = std::to_string(n);
        }
        out += ';';
        ConnStrAppendItem(out, key, text.c_str());
    }
}

struct EchoRow {
    int place;                            // among the settings of the long output string; 0: not there
    void (*write)(std::string& out);
};

constexpr EchoRow kEchoRows[CK_COUNT] = {
#define CONNKW(id, key, iniKey, kind, option, log, echo, place) \
    {place, [](std::string& out) { echo_setting<Echo::echo, ConnKwKind::kind, place>(out, key, CK_##id, option); }},
#include "odbc/connect/connkw.inc"
};

// The number of rows that have a place, which is also the highest place allowed.
constexpr int kEchoed = [] {
    int n = 0;
    for (const EchoRow& r : kEchoRows) n += r.place > 0;
    return n;
}();

constexpr bool places_complete()
{
    std::array<int, kEchoed + 1> seen{};
    for (const EchoRow& r : kEchoRows) {
        // With exactly kEchoed placed rows, none out of range and none repeated, every place from
        // 1 to kEchoed must be taken. Places 1 and 3 fail, because kEchoed is then 2.
        if (r.place < 0 || r.place > kEchoed || (r.place > 0 && seen[r.place]++)) return false;
    }
    return true;
}
static_assert(places_complete(), "the places of connkw.inc's echoed rows are 1, 2, ... each once");

// Row positions in the order the output string writes them.
constexpr std::array<int, kEchoed> kEchoOrder = [] {
    // Inverts the place column: for rows with places 2, 0, 1 the order is {2, 0}, so row 2 is
    // written first and row 0 second.
    std::array<int, kEchoed> order{};
    for (int i = 0; i < CK_COUNT; ++i)
        if (kEchoRows[i].place > 0) order[kEchoRows[i].place - 1] = i;
    return order;
}();

}  // namespace

void ConnKwParse(char* text, bool wideReads)
{
    release_values();
    // A null text only empties the table, which is how a connect drops the password and other
    // values once it is done. The notes are left as they are.
    if (!text) return;
    // The notes must be cleared before split_items, which adds to them, and the sources noted only
    // after the unsupplied rows are filled.
    ConnKwNotesClear();
    split_items(text);
    fill_unsupplied(wideReads);
    ConnKwNoteSources();
}

// Takes values exactly as given, with no parsing of braces or semicolons. Unlike in store_item, an
// empty value counts as supplied and blocks the data source's, so ConnDriverConnect leaves out an
// empty user or password. An index outside the table is skipped.
void ConnKwParseGiven(const ConnKwGiven* given, int count, bool wideReads)
{
    release_values();
    for (int i = 0; i < count; ++i) {
        if (given[i].index < 0 || given[i].index >= CK_COUNT) continue;
        ConnKeyword& kw = g_connKeywords[given[i].index];
        // An index given twice ends with the later value; the earlier copy is freed here.
        free(kw.value);
        kw.value = strdup(given[i].value ? given[i].value : "");
        if (!kw.value) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
        kw.supplied = 1;
    }
    ConnKwNotesClear();
    fill_unsupplied(wideReads);
    ConnKwNoteSources();
}

ConnKeyword* ConnKwByKey(const char* key, size_t keyLen)
{
    for (ConnKeyword& kw : g_connKeywords)
        if (ConnKeyIs(key, keyLen, kw.key)) return &kw;
    return nullptr;
}

const ConnKeyword* ConnKwByIniKey(const char* key, size_t keyLen)
{
    for (const ConnKeyword& kw : g_connKeywords)
        if (kw.iniKey && ConnKeyIs(key, keyLen, kw.iniKey)) return &kw;
    return nullptr;
}

bool ConnKeyIs(const char* key, size_t keyLen, const char* name)
{
    // The length is compared first: it rejects mere prefixes and keeps the comparison within name.
    // The key itself need not end in a NUL, as it may point into the connection string.
    return strlen(name) == keyLen && ascii_equal_nocase_n(key, name, keyLen);
}

ConnKwSource ConnKwSourceOf()
{
    // DSN wins over FILEDSN when both have text; an empty value counts as not given.
    return has_text(g_connKeywords[CK_DSN].value)       ? ConnKwSource::Dsn
           : has_text(g_connKeywords[CK_FILEDSN].value) ? ConnKwSource::FileDsn
                                                        : ConnKwSource::Default;
}

// Replaces the user name with the section's own UID entry, even an empty one, and without the
// LastUser fallback of fill_unsupplied. If memory runs out the old value stays.
void ConnKwRereadUser(const char* section, bool wideReads)
{
    ConnKeyword& uid = g_connKeywords[CK_UID];
    char* value = nullptr;
    if (wideReads) {
        char16_t* sectionW = wcs_dup_utf8(section);
        if (sectionW) value = read_ini_wide(sectionW, "UID");
        else log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
        free(sectionW);
    } else {
        value = read_ini(section, "UID");
    }
    if (!value) return;
    free(uid.value);
    uid.value = value;
    uid.supplied = 1;
}

void ConnOptionsFill()
{
// Expands to one fill_option call per row, so a new row in connkw.inc needs no code here.
#define CONNKW(id, key, iniKey, kind, option, log, echo, place) \
    fill_option<ConnKwKind::kind>(option, g_connKeywords[CK_##id].value);
#include "odbc/connect/connkw.inc"
}

// With all true, returns every bit the rows can set; otherwise only those whose value is true.
// fill_connection clears the first set and then adds the second, so a flag from an earlier connect
// does not linger.
uint16_t ConnKwFlags(bool all)
{
    uint16_t flags = 0;
#define CONNKW(id, key, iniKey, kind, option, log, echo, place) \
    flags |= flag_of<ConnKwKind::kind>(option, g_connKeywords[CK_##id].value, all);
#include "odbc/connect/connkw.inc"
    return flags;
}

void ConnKwAppendSettings(std::string& out)
{
    for (int index : kEchoOrder) kEchoRows[index].write(out);
}

int32_t ConnValueBool(const char* value)
{
    if (!value) return 0;
    // Only these three spellings are true, the words in any case. "Y", "ON", "2" and " 1" are
    // false.
    return ascii_equal_nocase(value, "TRUE") || ascii_equal_nocase(value, "YES") || strcmp(value, "1") == 0;
}

// Reads leading blanks, a sign and digits, and stops at the first other character: "12abc" is 12
// and "abc" is 0. Out-of-range values are clamped to the nearest limit.
int32_t ConnValueInt(const char* value)
{
    if (!value) return 0;
    const char* p = value;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Capped one above INT32_MAX so that "-2147483648" still negates to INT32_MIN, while a
        // positive number is cut to 2147483647 at the end. Capping at each digit also keeps n from
        // overflowing on a long run of digits.
        if (n > static_cast<int64_t>(INT32_MAX) + 1) n = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) return static_cast<int32_t>(-n);
    return static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
}

int32_t ParseDynCursSensitivity(const char* text)
{
    if (!text) return DCS_LOW;
    // Only the first letter counts, in either case: "h" and "High" are both DCS_HIGH. Empty or
    // unknown text gives DCS_LOW.
    switch (ascii_upper(text[0])) {
    case 'D': return DCS_DISABLED;
    case 'H': return DCS_HIGH;
    default: return DCS_LOW;
    }
}

// Each name returned starts with the letter ParseDynCursSensitivity looks for, so a level written
// to the output string reads back as the same level.
const char* DynCursSensitivityName(int32_t level)
{
    switch (level) {
    case DCS_HIGH: return "HIGH";
    case DCS_DISABLED: return "DISABLED";
    default: return "LOW";
    }
}
