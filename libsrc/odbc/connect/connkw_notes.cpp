#include "odbc/connect/connkw_notes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/connect/connkw.h"
#include "odbc/connect/connstr_item.h"
#include "odbc/connect/instbind.h"
#include "odbc/handles/trace.h"

namespace {

std::vector<std::string> g_notes;
std::string g_refusal;

void note(std::string text)
{
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("connection setting: %s", text.c_str());
    g_notes.push_back(std::move(text));
}

// Keys that unixODBC and applications put in a connection string beside the
// driver's own: a File DSN's description (unixODBC passes the items of a
// File DSN on in the string) and the File DSN to save.
const char* const kStringOthers[] = {"SAVEFILE", "Description"};

// Settings of a data source's odbc.ini section that are unixODBC's (or a
// setup program's), not the connect's: LastUser the connect reads itself,
// XaInfo the XA switch.
const char* const kSectionOthers[] = {
    "Driver", "Driver64", "Description", "Setup", "Setup64", "Trace", "TraceFile", "TraceLibrary",
    "Threading", "DontDLClose", "UsageCount", "CPTimeout", "CPTimeToLive", "CPReuse", "FileUsage",
    "FileExtns", "APILevel", "ConnectFunctions", "DriverODBCVer", "SQLLevel", "Pooling",
    "DisableGetFunctions", "IconvEncoding", "DMEnvAttr", "DMConnAttr", "DMStmtAttr", "LastUser", "XaInfo",
};

template <size_t N>
bool in_list(const char* const (&list)[N], const char* key, size_t keyLen)
{
    for (const char* name : list)
        if (ConnKeyIs(key, keyLen, name)) return true;
    return false;
}

std::string quoted(const char* key, size_t keyLen) { return "\"" + std::string(key, keyLen) + "\""; }

// Where p stands in the string, counted in characters (UTF-8 text counts
// each sequence once).
std::string at_char(const char* text, const char* p)
{
    size_t n = 1;
    for (const char* q = text; q < p; ++q)
        if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) ++n;
    return "character " + std::to_string(n);
}

// ---- settings of the data source's section ---------------------------------

// The names of a section's settings, as the installer lists them (a NULL key
// asks for the list: names separated by NULs, an empty name at the end).
std::vector<std::string> section_names(const char* section)
{
    std::vector<char> buf(64 * 1024);
    const int n = SQLGetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()), "odbc.ini");
    std::vector<std::string> names;
    if (n <= 0) return names;
    buf.back() = '\0';
    const char* end = buf.data() + std::min(static_cast<size_t>(n), buf.size() - 1);
    for (const char* p = buf.data(); p < end && *p; p += strlen(p) + 1) names.emplace_back(p);
    return names;
}

// unixODBC reads at most 999 characters of a line of odbc.ini or of a File
// DSN, the name and the '=' included, and reads the rest of a longer line
// as lines of its own. A setting whose line reached that length (less room
// for blanks around the '=') was cut there, as far as the driver can tell.
constexpr size_t kInstallerLine = 999;
constexpr size_t kLineFilled = kInstallerLine - 8;

bool line_filled(const std::string& name, size_t valueLen) { return name.size() + 1 + valueLen >= kLineFilled; }

// A value read from a line unixODBC cut: what was used is not what the file
// says. Where the value chooses what connects or what runs, the connect
// stops (the first such setting is the reason); otherwise it is noted.
std::string cut_text(const std::string& name, const std::string& where)
{
    return "\"" + name + "\" (in " + where + ") fills the longest line unixODBC reads (" +
           std::to_string(kInstallerLine) + " characters, the name included), so its value was cut";
}

void note_cut(int index, const std::string& name, const std::string& where)
{
    const std::string text = cut_text(name, where);
    if (index != CK_UID && index != CK_PWD && index != CK_JDBC && index != CK_URL && index != CK_INITSQL) {
        note(text + "; the cut value was used");
    } else if (g_refusal.empty()) {
        g_refusal = text + ": the connect did not go on with it; give the value in the connection string, which has "
                           "no such limit";
        if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("connection setting: %s", g_refusal.c_str());
    }
}

size_t section_value_length(const char* section, const std::string& name)
{
    std::vector<char> buf(4096);
    SQLGetPrivateProfileString(section, name.c_str(), "", buf.data(), static_cast<int>(buf.size()), "odbc.ini");
    buf.back() = '\0';
    return strlen(buf.data());
}

void note_section(const char* section)
{
    const std::string place = "odbc.ini data source [" + std::string(section) + "]";
    const std::string where = " (in " + place + ")";
    // Whether the entry before filled unixODBC's line: what follows it may
    // be the rest of that line, never shown (it may be a password's).
    bool filled = false;
    for (const std::string& name : section_names(section)) {
        const char* k = name.c_str();
        const size_t n = name.size();
        const bool restOfLine = filled;
        if (const ConnKeyword* kw = ConnKwByIniKey(k, n)) {
            // (A value the connection string gave was not read from here.)
            filled = line_filled(name, kw->supplied || !kw->value ? section_value_length(section, name)
                                                                  : strlen(kw->value));
            continue;
        }
        if (restOfLine) {
            filled = n + 1 >= kLineFilled;
            continue;
        }
        filled = line_filled(name, section_value_length(section, name));
        if (in_list(kSectionOthers, k, n)) {
            // The driver reads none of these, but the rest of a cut one
            // would otherwise be named as a setting of its own.
            if (filled) note(cut_text(name, place) + "; the driver does not read it");
            continue;
        }
        const std::string key = quoted(k, n);
        if (const ConnKeyword* kw = ConnKwByKey(k, n)) {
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

// ---- values -------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }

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

bool valid_value(int index, const char* v)
{
    switch (kConnKwKinds[index]) {
    case ConnKwKind::Flag:
        for (const char* word : {"", "TRUE", "YES", "1", "FALSE", "NO", "0"})
            if (ConnKeyIs(v, strlen(v), word)) return true;
        return false;
    case ConnKwKind::Count:
    case ConnKwKind::BlockRows:
        return valid_count(v);
    case ConnKwKind::Level:
        return !*v || strchr("LHDlhd", *v) != nullptr;
    case ConnKwKind::Text:
        return true;   // LOGJCALLS and FDSN among them: read, never used
    }
    return true;
}

// What the driver makes of a value it could not read as written.
std::string read_as(int index, const char* v)
{
    switch (kConnKwKinds[index]) {
    case ConnKwKind::Flag:
        return "is not TRUE, YES, 1, FALSE, NO or 0: read as false";
    case ConnKwKind::Count:
    case ConnKwKind::BlockRows: {
        const int32_t n = ConnValueInt(v);
        const std::string head = "is not a whole number from 0 to 2147483647: ";
        if (kConnKwKinds[index] == ConnKwKind::BlockRows && n <= 0)
            return head + "fetch blocks of " + std::to_string(kConnKwDefaultBlockRows) + " rows are used";
        return head + "read as " + std::to_string(n);
    }
    default:
        return "is not LOW, HIGH or DISABLED: read as " +
               std::string(DynCursSensitivityName(ParseDynCursSensitivity(v)));
    }
}

void note_values(ConnKwSource source)
{
    for (int i = 0; i < CK_COUNT; ++i) {
        const ConnKeyword& kw = g_connKeywords[i];
        if (!kw.value) continue;
        const bool cut = !kw.supplied && line_filled(source == ConnKwSource::FileDsn ? kw.key : kw.iniKey,
                                                       strlen(kw.value));
        if (!cut && valid_value(i, kw.value)) continue;
        std::string where;
        const char* name = kw.iniKey;
        if (kw.supplied) {
            where = "the connection string";
            name = kw.key;
        } else if (source == ConnKwSource::Dsn) {
            where = "odbc.ini data source [" + std::string(g_connKeywords[CK_DSN].value) + "]";
        } else if (source == ConnKwSource::FileDsn) {
            where = "File DSN " + std::string(g_connKeywords[CK_FILEDSN].value);
            name = kw.key;
        } else {
            where = "odbc.ini section [Default]";
        }
        if (cut) {
            note_cut(i, name, where);
            continue;
        }
        // Values of these kinds are no secrets; shown, but never at any length.
        const std::string shown(kw.value, strnlen(kw.value, 64));
        note(std::string(name) + "=" + shown + " (in " + where + ") " + read_as(i, kw.value));
    }
}

}  // namespace

void ConnKwNotesClear()
{
    g_notes.clear();
    g_refusal.clear();
}

const std::vector<std::string>& ConnKwNotes() { return g_notes; }

const std::string& ConnKwRefusal() { return g_refusal; }

// Values are never repeated here: an unknown key may well carry a password.
void ConnKwNoteItem(const ConnStrItem& item, const char* text)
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
    if (ConnKwByKey(item.key, item.keyLen) || in_list(kStringOthers, item.key, item.keyLen)) return;
    // The last item of the driver's own output connection string.
    if (ConnKeyIs(item.key, item.keyLen, "Server") && std::string(item.raw, item.rawLen) == "Zandorix") return;
    if (item.keyLen == 0) {
        note("the item at " + at_char(text, item.key) +
             " of the connection string has no keyword before its '=' and was ignored");
    } else if (const ConnKeyword* kw = ConnKwByIniKey(item.key, item.keyLen)) {
        note(key + " (in the connection string) is the odbc.ini name of the keyword " + kw->key +
             ": a connection string writes " + kw->key + "=; ignored");
    } else {
        note(key + " (in the connection string) is not a keyword of this driver; ignored");
    }
}

void ConnKwNoteRepeated(const ConnStrItem& item, const char* text, const char* key)
{
    note(std::string(key) + " is given again at " + at_char(text, item.key) +
         " of the connection string; its first value is used and this one is ignored");
}

void ConnKwNoteSources()
{
    const ConnKwSource source = ConnKwSourceOf();
    if (source == ConnKwSource::Dsn) note_section(g_connKeywords[CK_DSN].value);
    note_values(source);
}
