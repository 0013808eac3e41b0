#include "odbc/connect/connkw.h"

#include <cstdlib>
#include <cstring>

#include "odbc/connect/connkw_notes.h"
#include "odbc/connect/connstr_item.h"
#include "odbc/connect/instbind.h"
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

void release_values()
{
    for (ConnKeyword& kw : g_connKeywords) {
        free(kw.value);
        kw.value = nullptr;
        kw.supplied = 0;
    }
}

void store_item(const ConnStrItem& item, const char* text)
{
    ConnKwNoteItem(item, text);
    if (!item.hasValue) return;
    ConnKeyword* kw = ConnKwByKey(item.key, item.keyLen);
    if (!kw) return;
    free(kw->value);
    kw->value = strdup(ConnStrItemValue(item).c_str());
    if (!kw->value) log_printf(LOG_ERROR, kSource, __LINE__, "Memory allocation failure");
    kw->supplied = 1;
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

using Source = ConnKwSource;

void fill_unsupplied(bool wideReads)
{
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
    ConnKwNotesClear();
    split_items(text);
    fill_unsupplied(wideReads);
    ConnKwNoteSources();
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
    return strlen(name) == keyLen && ascii_equal_nocase_n(key, name, keyLen);
}

ConnKwSource ConnKwSourceOf()
{
    return has_text(g_connKeywords[CK_DSN].value)       ? ConnKwSource::Dsn
           : has_text(g_connKeywords[CK_FILEDSN].value) ? ConnKwSource::FileDsn
                                                        : ConnKwSource::Default;
}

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
