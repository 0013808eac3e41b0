#include "odbc/connect/connkw.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "odbc/connect/connstr_item.h"
#include "odbc/connect/instbind.h"
#include "odbc/handles/trace.h"
#include "util/utf8.h"
#include "util/utlog.h"

ConnKeyword g_connKeywords[CK_COUNT] = {
    {"DSN", nullptr, 1, 0, 0, nullptr},
    {"UID", "UID", 1, 129, 0, nullptr},
    {"PWD", "PWD", 0, 129, 0, nullptr},
    {"JDBC", "JdbcDriver", 1, 256, 0, nullptr},
    {"URL", "URLString", 1, 513, 0, nullptr},
    {"READONLY", "ReadOnly", 1, 5, 0, nullptr},
    {"FBS", "FetchBufferSize", 1, 5, 0, nullptr},
    {"NLB", "NoLoginBox", 1, 5, 0, nullptr},
    {"MAXROWS", "MaxRows", 1, 5, 0, nullptr},
    {"NOAC", "NoAutoCommit", 1, 6, 0, nullptr},
    {"NRSSL", "NoRowsetSizeLimit", 1, 6, 0, nullptr},
    {"FDSN", "File DSN", 0, 5, 0, nullptr},
    {"INITSQL", "InitialSQL", 1, 81, 0, nullptr},
    {"DYN_CURS_SENSITIVITY", "DynCursSensitivity", 1, 10, 0, nullptr},
    {"DLF", "DeferLongFetch", 1, 6, 0, nullptr},
    {"J_DCAT", "JetDropCatalogFromDbMetaCalls", 1, 5, 0, nullptr},
    {"J_DSCH", "JetDropSchemaFromDbMetaCalls", 1, 5, 0, nullptr},
    {"J_SSTOFF", "JetSQLStatisticsOff", 1, 5, 0, nullptr},
    {"J_NSQI", "JetNoSupportOfQuotedIdentifier", 1, 5, 0, nullptr},
    {"PNSOSC", "patchNullSizeOfSqlChar", 1, 12, 0, nullptr},
    {"NSSSE", "NoSupportOfSearchStringEscape", 1, 5, 0, nullptr},
    {"DRIVER", nullptr, 1, 81, 0, nullptr},
    {"FILEDSN", nullptr, 1, 256, 0, nullptr},
    {"LOGJCALLS", "LogJavaCalls", 1, 5, 0, nullptr},
    {"SQLDBMSNAME", "SqlDbmsName", 1, 41, 0, nullptr},
    {"MASE", "MultipleActiveStmtsEmul", 1, 5, 0, nullptr},
    {"IV", "IncludeViews", 1, 5, 0, nullptr},
    {"IA", "IncludeAll", 1, 5, 0, nullptr},
    {"NEGPRECFIX", "NegPrecFix", 1, 5, 0, nullptr},
    {"JET", "JET", 1, 6, 0, nullptr},
};

ConnOptions g_connOptions = {};
int32_t g_deferLongFetch = 0;

namespace {

constexpr char kSource[] = "libsrc/odbc/connkw";
constexpr char kOdbcIni[] = "odbc.ini";
constexpr char16_t kOdbcIniW[] = u"odbc.ini";
constexpr char16_t kFileDsnSectionW[] = u"ODBC";
constexpr int kWideNameUnits = 128;
// Wide reads take room for a whole value of the longest keyword (URL).
constexpr int kWideReadUnits = 520;
constexpr int kMinReadUnits = 255;
// The user name read again for NoLoginBox: the section name cut to 32
// characters, the value to 129.
constexpr int kUserSectionUnits = 32;
constexpr int kUserReadUnits = 129;

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool ascii_equal_nocase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    return *a == *b;
}

bool ascii_equal_nocase_n(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

bool has_text(const char* s) { return s && *s; }

// What the parse could not take as written (ConnKwNotes); connect
// processing owns it under g_connectLock, as it owns the table.
std::vector<std::string> g_notes;

void note(std::string text)
{
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("connection setting: %s", text.c_str());
    g_notes.push_back(std::move(text));
}

void release_values()
{
    for (ConnKeyword& kw : g_connKeywords) {
        free(kw.value);
        kw.value = nullptr;
        kw.supplied = 0;
    }
}

// Keys that unixODBC and applications put in a connection string beside the
// driver's own: a File DSN's description (unixODBC passes the items of a
// File DSN on in the string) and the File DSN to save.
const char* const kStringOthers[] = {"SAVEFILE", "Description"};

bool in_list(const char* const* list, size_t n, const char* key, size_t keyLen)
{
    for (size_t i = 0; i < n; ++i)
        if (strlen(list[i]) == keyLen && ascii_equal_nocase_n(key, list[i], keyLen)) return true;
    return false;
}

// The keyword whose odbc.ini name this is, or null.
const ConnKeyword* by_ini_key(const char* key, size_t keyLen)
{
    for (const ConnKeyword& kw : g_connKeywords)
        if (kw.iniKey && strlen(kw.iniKey) == keyLen && ascii_equal_nocase_n(key, kw.iniKey, keyLen)) return &kw;
    return nullptr;
}

const ConnKeyword* by_key(const char* key, size_t keyLen)
{
    for (const ConnKeyword& kw : g_connKeywords)
        if (strlen(kw.key) == keyLen && ascii_equal_nocase_n(key, kw.key, keyLen)) return &kw;
    return nullptr;
}

std::string quoted(const char* key, size_t keyLen) { return "\"" + std::string(key, keyLen) + "\""; }

std::string at_char(const char* text, const char* p) { return "character " + std::to_string(p - text + 1); }

// An item of the string the driver cannot take as written. Values are
// never repeated: an unknown key may well carry a password.
void note_item(const ConnStrItem& item, const char* text)
{
    const std::string key = quoted(item.key, item.keyLen);
    if (item.strayBrace) {
        const std::string into = item.hasValue ? "the value of " + key : "one item";
        note("the '" + std::string(1, *item.strayBrace) + "' at " + at_char(text, item.strayBrace) +
             " of the connection string " + (*item.strayBrace == '{' ? "is never closed" : "closes no '{'") +
             ": the rest of the string was read as " + into);
    }
    if (!item.hasValue) {
        if (item.keyLen)
            note("the item at " + at_char(text, item.key) +
                 " of the connection string has no '=' and was ignored (a value that holds ';' is written in "
                 "braces)");
        return;
    }
    if (by_key(item.key, item.keyLen) || in_list(kStringOthers, std::size(kStringOthers), item.key, item.keyLen))
        return;
    // The last item of the driver's own output connection string.
    if (item.keyLen == 6 && ascii_equal_nocase_n(item.key, "Server", 6) && item.rawLen == 8 &&
        strncmp(item.raw, "Zandorix", 8) == 0)
        return;
    if (item.keyLen == 0) {
        note("the item at " + at_char(text, item.key) +
             " of the connection string has no keyword before its '=' and was ignored");
    } else if (const ConnKeyword* kw = by_ini_key(item.key, item.keyLen)) {
        note(key + " (in the connection string) is the odbc.ini name of the keyword " + kw->key +
             ": a connection string writes " + kw->key + "=; ignored");
    } else {
        note(key + " (in the connection string) is not a keyword of this driver; ignored");
    }
}

void store_item(const ConnStrItem& item, const char* text)
{
    note_item(item, text);
    if (!item.hasValue) return;
    for (ConnKeyword& kw : g_connKeywords) {
        if (strlen(kw.key) != item.keyLen || !ascii_equal_nocase_n(item.key, kw.key, item.keyLen)) continue;
        free(kw.value);
        kw.value = strdup(ConnStrItemValue(item).c_str());
        if (!kw.value) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
        kw.supplied = 1;
        return;
    }
}

void split_items(const char* text)
{
    ConnStrItem item;
    for (const char* p = text; *p;) {
        p = ConnStrNextItem(p, &item);
        store_item(item, text);
    }
}

// ---- reads through the narrow installer functions --------------------------

// The installer writes at most bufSize - 1 bytes and a NUL; the cut at
// maxLen - 1 bytes does not rely on that.
void read_ini(const char* section, const char* name, char* value, int maxLen)
{
    SQLGetPrivateProfileString(section, name, "", value, maxLen, kOdbcIni);
    value[maxLen - 1] = '\0';
}

void read_file_dsn(const char* file, const ConnKeyword& kw, char* value)
{
    uint16_t len = 0;
    if (SQLReadFileDSN(file, "ODBC", kw.key, value, static_cast<uint16_t>(kw.maxLen), &len))
        value[kw.maxLen - 1] = '\0';
    else
        value[0] = '\0';
}

// ---- reads through the wide installer functions ----------------------------

int wide_read_units(int maxLen)
{
    int units = maxLen > kMinReadUnits ? maxLen : kMinReadUnits;
    return units < kWideReadUnits ? units : kWideReadUnits;
}

// UTF-16 result to UTF-8, cut before a sequence that would pass maxLen - 1 bytes.
void store_wide_result(const char16_t* units, char* value, int maxLen)
{
    value[0] = '\0';
    utf8_copy_wcs(units, value, maxLen, nullptr);
}

void read_ini_wide(const char16_t* section, const char* name, char* value, int maxLen)
{
    char16_t wname[kWideNameUnits];
    wcs_copy_utf8(name, wname, kWideNameUnits, nullptr);
    char16_t units[kWideReadUnits] = {};
    InstallerGetProfileStringW(section, wname, u"", units, wide_read_units(maxLen), kOdbcIniW);
    store_wide_result(units, value, maxLen);
}

void read_file_dsn_wide(const char16_t* file, const ConnKeyword& kw, char* value)
{
    char16_t wkey[kWideNameUnits];
    wcs_copy_utf8(kw.key, wkey, kWideNameUnits, nullptr);
    char16_t units[kWideReadUnits] = {};
    uint16_t len = 0;
    if (InstallerReadFileDSNW(file, kFileDsnSectionW, wkey, units,
                              static_cast<uint16_t>(wide_read_units(kw.maxLen)), &len))
        store_wide_result(units, value, kw.maxLen);
    else
        value[0] = '\0';
}

// ---- filling the keywords the string did not give ---------------------------

enum class Source { Dsn, FileDsn, Default };

// The one further source of the keywords the string did not give.
Source source_of()
{
    return has_text(g_connKeywords[CK_DSN].value)       ? Source::Dsn
           : has_text(g_connKeywords[CK_FILEDSN].value) ? Source::FileDsn
                                                        : Source::Default;
}

void fill_unsupplied(bool wideReads)
{
    const char* dsn = g_connKeywords[CK_DSN].value;
    const char* file = g_connKeywords[CK_FILEDSN].value;
    const Source source = source_of();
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
        if (!kw.iniKey || kw.supplied) continue;
        auto* value = static_cast<char*>(calloc(static_cast<size_t>(kw.maxLen) + 1, 1));
        if (!value) {
            log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
            break;
        }
        kw.value = value;
        if (source == Source::FileDsn) {
            if (wideReads) read_file_dsn_wide(fileW, kw, value);
            else read_file_dsn(file, kw, value);
            continue;
        }
        if (wideReads) read_ini_wide(sectionW, kw.iniKey, value, kw.maxLen);
        else read_ini(section, kw.iniKey, value, kw.maxLen);
        // A data source remembers the last user name that connected through it.
        if (source == Source::Dsn && &kw == &g_connKeywords[CK_UID] && value[0] == '\0') {
            if (wideReads) read_ini_wide(sectionW, "LastUser", value, kw.maxLen);
            else read_ini(section, "LastUser", value, kw.maxLen);
        }
    }
    free(sectionW);
    free(fileW);
}

// ---- what the sources hold that the driver does not read ---------------------

// Settings of a data source's odbc.ini section that are unixODBC's (or a
// setup program's), not the connect's: LastUser the connect reads itself,
// XaInfo the XA switch.
const char* const kSectionOthers[] = {
    "Driver",        "Driver64",     "Description",      "Setup",         "Setup64",
    "Trace",         "TraceFile",    "TraceLibrary",     "Threading",     "DontDLClose",
    "UsageCount",    "CPTimeout",    "CPTimeToLive",     "CPReuse",       "FileUsage",
    "FileExtns",     "APILevel",     "ConnectFunctions", "DriverODBCVer", "SQLLevel",
    "Pooling",       "DisableGetFunctions", "IconvEncoding", "DMEnvAttr", "DMConnAttr",
    "DMStmtAttr",    "LastUser",     "XaInfo",
};

// The names of a section's settings, as the installer lists them (a NULL key
// asks for the list: names separated by NULs, an empty name at the end).
std::vector<std::string> section_names(const char* section)
{
    std::vector<char> buf(64 * 1024);
    const int n = SQLGetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()), kOdbcIni);
    std::vector<std::string> names;
    if (n <= 0) return names;
    buf.back() = '\0';
    const char* end = buf.data() + (n < static_cast<int>(buf.size()) ? n : static_cast<int>(buf.size()) - 1);
    for (const char* p = buf.data(); p < end && *p; p += strlen(p) + 1) names.emplace_back(p);
    return names;
}

// Settings of the data source's section that the driver never reads.
void note_section(const char* section)
{
    const std::string where = " (in odbc.ini data source [" + std::string(section) + "])";
    for (const std::string& name : section_names(section)) {
        const char* k = name.c_str();
        const size_t n = name.size();
        if (in_list(kSectionOthers, std::size(kSectionOthers), k, n) || by_ini_key(k, n)) continue;
        const std::string key = quoted(k, n);
        if (const ConnKeyword* kw = by_key(k, n)) {
            if (kw->iniKey)
                note(key + where + " is the connection string's name of the setting " + kw->iniKey +
                     ": odbc.ini writes " + kw->iniKey + "=; ignored");
            else
                note(key + where + " is read only from a connection string; ignored");
        } else {
            note(key + where + " is not a setting of this driver; ignored");
        }
    }
}

enum class ValueKind { Text, Bool, Count, Level };

ValueKind kind_of(int index)
{
    switch (index) {
    case CK_READONLY: case CK_NLB: case CK_NOAC: case CK_NRSSL: case CK_DLF: case CK_J_DCAT: case CK_J_DSCH:
    case CK_J_SSTOFF: case CK_J_NSQI: case CK_NSSSE: case CK_MASE: case CK_IV: case CK_IA: case CK_NEGPRECFIX:
    case CK_JET:
        return ValueKind::Bool;
    case CK_FBS: case CK_MAXROWS: case CK_PNSOSC:
        return ValueKind::Count;
    case CK_DYN_CURS_SENSITIVITY:
        return ValueKind::Level;
    default:
        return ValueKind::Text;
    }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool valid_bool(const char* v)
{
    for (const char* t : {"", "TRUE", "YES", "1", "FALSE", "NO", "0"})
        if (ascii_equal_nocase(v, t)) return true;
    return false;
}

// Decimal digits (blanks around them allowed) up to the 32-bit maximum, or nothing.
bool valid_count(const char* v)
{
    while (is_blank(*v)) ++v;
    int64_t n = 0;
    for (; *v >= '0' && *v <= '9'; ++v)
        if ((n = n * 10 + (*v - '0')) > INT32_MAX) return false;
    while (is_blank(*v)) ++v;
    return *v == '\0';
}

bool valid_level(const char* v)
{
    const char c = ascii_upper(v[0]);
    return c == '\0' || c == 'L' || c == 'H' || c == 'D';
}

// What the driver makes of a value it could not read as written.
std::string read_as(int index, const char* v)
{
    switch (kind_of(index)) {
    case ValueKind::Bool:
        return "is not TRUE, YES, 1, FALSE, NO or 0: read as false";
    case ValueKind::Count: {
        const int32_t n = ConnValueInt(v);
        const std::string head = "is not a whole number from 0 to 2147483647: ";
        if (index == CK_FBS && n <= 0) return head + "fetch blocks of 60 rows are used";
        return head + "read as " + std::to_string(n);
    }
    default:
        return "is not LOW, HIGH or DISABLED: read as " +
               std::string(DynCursSensitivityName(ParseDynCursSensitivity(v)));
    }
}

bool valid_value(int index, const char* v)
{
    switch (kind_of(index)) {
    case ValueKind::Bool: return valid_bool(v);
    case ValueKind::Count: return valid_count(v);
    case ValueKind::Level: return valid_level(v);
    default: return true;
    }
}

// Values the driver cannot read as their keyword's kind, named with the
// place they were written.
void note_values(Source source)
{
    for (int i = 0; i < CK_COUNT; ++i) {
        const ConnKeyword& kw = g_connKeywords[i];
        if (!kw.value || valid_value(i, kw.value)) continue;
        std::string where;
        const char* name = kw.iniKey;
        if (kw.supplied) {
            where = "the connection string";
            name = kw.key;
        } else if (source == Source::Dsn) {
            where = "odbc.ini data source [" + std::string(g_connKeywords[CK_DSN].value) + "]";
        } else if (source == Source::FileDsn) {
            where = "File DSN " + std::string(g_connKeywords[CK_FILEDSN].value);
            name = kw.key;
        } else {
            where = "odbc.ini section [Default]";
        }
        // Short values of a known kind: shown, but never at any length.
        std::string shown(kw.value, strnlen(kw.value, 64));
        note(std::string(name) + "=" + shown + " (in " + where + ") " + read_as(i, kw.value));
    }
}

void note_sources()
{
    const Source source = source_of();
    if (source == Source::Dsn) note_section(g_connKeywords[CK_DSN].value);
    note_values(source);
}

// A fresh copy of a non-empty value, else null.
char* copy_if_set(const char* value)
{
    if (!has_text(value)) return nullptr;
    char* copy = strdup(value);
    if (!copy) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
    return copy;
}

int32_t kw_bool(int index) { return ConnValueBool(g_connKeywords[index].value); }
int32_t kw_int(int index) { return ConnValueInt(g_connKeywords[index].value); }

}  // namespace

void ConnKwParse(char* text, bool wideReads)
{
    release_values();
    if (!text) return;
    g_notes.clear();
    split_items(text);
    fill_unsupplied(wideReads);
    note_sources();
}

void ConnKwParseGiven(const ConnKwGiven* given, int count, bool wideReads)
{
    release_values();
    for (int i = 0; i < count; ++i) {
        if (given[i].index < 0 || given[i].index >= CK_COUNT) continue;
        ConnKeyword& kw = g_connKeywords[given[i].index];
        free(kw.value);
        kw.value = strdup(given[i].value ? given[i].value : "");
        if (!kw.value) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
        kw.supplied = 1;
    }
    g_notes.clear();
    fill_unsupplied(wideReads);
    note_sources();
}

const std::vector<std::string>& ConnKwNotes() { return g_notes; }

void ConnKwRereadUser(const char* section, bool wideReads)
{
    ConnKeyword& uid = g_connKeywords[CK_UID];
    const int maxLen = uid.maxLen;
    // Room for maxLen characters as UTF-8 when they come through the wide read.
    auto* value = static_cast<char*>(calloc(static_cast<size_t>(wideReads ? 4 * maxLen : maxLen) + 1, 1));
    if (!value) {
        log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
        return;
    }
    if (wideReads) {
        char16_t sectionW[kUserSectionUnits + 1] = {};
        wcs_copy_utf8(section, sectionW, kUserSectionUnits + 1, nullptr);
        char16_t units[kUserReadUnits] = {};
        InstallerGetProfileStringW(sectionW, u"UID", u"", units, kUserReadUnits, kOdbcIniW);
        utf8_copy_wcs(units, value, 4 * static_cast<int64_t>(maxLen) + 1, nullptr);
    } else {
        read_ini(section, "UID", value, maxLen);
    }
    free(uid.value);
    uid.value = value;
    uid.supplied = 1;
}

void ConnOptionsFill()
{
    ConnOptions& co = g_connOptions;
    co.co_jet = kw_bool(CK_JET);
    co.co_maxRows = kw_int(CK_MAXROWS);
    co.co_fetchBlockSize = kw_int(CK_FBS) > 0 ? kw_int(CK_FBS) : 60;
    co.co_noAutoCommit = kw_bool(CK_NOAC);
    co.co_noRowsetSizeLimit = kw_bool(CK_NRSSL);
    co.co_dynCursSensitivity = ParseDynCursSensitivity(g_connKeywords[CK_DYN_CURS_SENSITIVITY].value);
    // Texts the last connect left behind (its agent connect never took them)
    // must not reach this connect.
    free(co.co_initialSql);
    co.co_initialSql = copy_if_set(g_connKeywords[CK_INITSQL].value);
    g_deferLongFetch = kw_bool(CK_DLF);
    co.co_jetDropCatalog = kw_bool(CK_J_DCAT);
    co.co_jetDropSchema = kw_bool(CK_J_DSCH);
    co.co_jetStatisticsOff = kw_bool(CK_J_SSTOFF);
    co.co_jetNoQuotedId = kw_bool(CK_J_NSQI);
    co.co_patchNullSizeOfSqlChar = kw_int(CK_PNSOSC);
    co.co_noSearchStringEscape = kw_bool(CK_NSSSE);
    co.co_negPrecFix = kw_bool(CK_NEGPRECFIX);
    free(co.co_sqlDbmsName);
    co.co_sqlDbmsName = copy_if_set(g_connKeywords[CK_SQLDBMSNAME].value);
}

int32_t ConnValueBool(const char* value)
{
    if (!value) return 0;
    return ascii_equal_nocase(value, "TRUE") || ascii_equal_nocase(value, "YES") || strcmp(value, "1") == 0;
}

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
        if (n > static_cast<int64_t>(INT32_MAX) + 1) n = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) return static_cast<int32_t>(-n);
    return static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n);
}

int32_t ParseDynCursSensitivity(const char* text)
{
    if (!text) return DCS_LOW;
    switch (ascii_upper(text[0])) {
    case 'D': return DCS_DISABLED;
    case 'H': return DCS_HIGH;
    default: return DCS_LOW;
    }
}

const char* DynCursSensitivityName(int32_t level)
{
    switch (level) {
    case DCS_HIGH: return "HIGH";
    case DCS_DISABLED: return "DISABLED";
    default: return "LOW";
    }
}
