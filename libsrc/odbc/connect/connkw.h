// The connection keywords and where their values come from.
//
// A connect parses its connection string into one process-wide table of
// thirty keywords and fills every keyword the string did not give from one
// further source: the data source's odbc.ini section when DSN is named, else
// the [ODBC] section of the File DSN named by FILEDSN, else the odbc.ini
// section "Default". Nothing is written back to either file.
//
// The table, g_connOptions and g_deferLongFetch belong to connect
// processing, which runs under g_connectLock; nothing here locks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ConnKeyword {
    const char* key;      // name in a connection string and in a File DSN's [ODBC] section
    const char* iniKey;   // name in an odbc.ini section; null: taken from the connection string only
    int32_t loggable;     // 0 keeps the value out of the trace
    int32_t supplied;     // 1 when the connection string gave the value
    char* value;          // owned text (UTF-8 in the Unicode build), or null
};

// Positions in g_connKeywords, one per row of connkw.inc; connect
// processing addresses entries by them.
enum ConnKeywordIndex : int {
#define CONNKW(id, key, iniKey, kind, option, log, echo, place) CK_##id,
#include "odbc/connect/connkw.inc"
    CK_COUNT
};

// How a keyword's value reads (connkw.inc says what each kind accepts).
enum class ConnKwKind : uint8_t { Text, Flag, Count, BlockRows, Level };

// The rows per fetch block of a BlockRows value of 0 or less, or none.
constexpr int32_t kConnKwDefaultBlockRows = 60;

// A row's option that is a bit of the connection's cn_flags.
struct ConnKwFlag {
    uint16_t bit;
};

inline constexpr ConnKwKind kConnKwKinds[CK_COUNT] = {
#define CONNKW(id, key, iniKey, kind, option, log, echo, place) ConnKwKind::kind,
#include "odbc/connect/connkw.inc"
};

extern ConnKeyword g_connKeywords[CK_COUNT];

// Dynamic cursor sensitivity levels.
constexpr int32_t DCS_LOW = 0;
constexpr int32_t DCS_HIGH = 1;
constexpr int32_t DCS_DISABLED = 2;

// The options of the connection being opened, copied whole by the agent's
// connect, which also takes the two texts over (leaving null here).
struct ConnOptions {
    int32_t co_dynCursSensitivity;     // DCS_*, from DYN_CURS_SENSITIVITY
    int32_t co_jet;                    // JET
    int32_t co_noAutoCommit;           // NOAC
    int32_t co_maxRows;                // MAXROWS
    int32_t co_noRowsetSizeLimit;      // NRSSL
    char* co_initialSql;               // INITSQL: the initial SQL file, owned, or null
    int32_t co_jetStatisticsOff;       // J_SSTOFF
    int32_t co_jetDropCatalog;         // J_DCAT
    int32_t co_jetDropSchema;          // J_DSCH
    int32_t co_jetNoQuotedId;          // J_NSQI
    int32_t co_patchNullSizeOfSqlChar; // PNSOSC
    int32_t co_noSearchStringEscape;   // NSSSE
    char* co_sqlDbmsName;              // SQLDBMSNAME, owned, or null
    int32_t co_negPrecFix;             // NEGPRECFIX
    int32_t co_dbmsTeradata;           // never set by connect processing; the agent's own flag in its copy
    int32_t co_fetchBlockSize;         // FBS: rows per fetch block (BlockRows: 1 or more)
};

extern ConnOptions g_connOptions;
// DLF; only echoed into the output connection string.
extern int32_t g_deferLongFetch;

// Frees every value and clears every `supplied`; with no text that is all
// (how a connect releases the table). Otherwise splits the text into
// key=value items (connstr_item.h), stores the known keywords and fills the
// others from the configuration sources. charKind is
// 'A' or 'W'; a 'W' request in the Unicode build reads through the wide
// installer functions.
void ParseConnStr(char* text, int charKind);
// ParseConnStr with the width of the reads given: wideReads selects the wide
// installer functions.
void ConnKwParse(char* text, bool wideReads);

// One value given by keyword rather than in a connection string.
struct ConnKwGiven {
    int index;            // ConnKeywordIndex
    const char* value;    // copied as it is; null counts as empty
};
// As ParseConnStr, but the values come given by keyword (SQLConnect's
// arguments): nothing in them is split, so a ';' in a password stays in the
// password. The keywords not given are filled from the sources.
void ParseConnValues(const ConnKwGiven* given, int count, int charKind);
void ConnKwParseGiven(const ConnKwGiven* given, int count, bool wideReads);

// What the last parse with text (or given values) could not take as it was
// written, one text each: an item that is no keyword of the driver, a
// keyword written in the form of the other configuration source, an item
// without '=', braces that do not balance, a setting of an odbc.ini data
// source the driver does not have, a value its keyword cannot read. Each
// names the keyword (never a value that may be secret), where it was written
// and what the driver made of it. Kept until the next such parse.
const std::vector<std::string>& ConnKwNotes();
// Why the connect must not go on with what the last parse read ("" when it
// may): a setting of the data source that unixODBC cut, whose cut value
// would choose another user, data source, URL or initial SQL file than the
// file says. Kept as the notes are.
const std::string& ConnKwRefusal();

// The entry whose connection string name (key), or odbc.ini name (iniKey),
// is the keyLen bytes at key in any case; null when none.
ConnKeyword* ConnKwByKey(const char* key, size_t keyLen);
const ConnKeyword* ConnKwByIniKey(const char* key, size_t keyLen);
// Whether the keyLen bytes at key are name, in any ASCII case.
bool ConnKeyIs(const char* key, size_t keyLen, const char* name);

// The one further source of the keywords the string did not give: the data
// source's section when DSN has a value, else the File DSN when FILEDSN has
// one, else odbc.ini's section "Default".
enum class ConnKwSource { Dsn, FileDsn, Default };
ConnKwSource ConnKwSourceOf();

// Reads the user name again from odbc.ini, section `section`, value "UID"
// (no "LastUser" fallback), and makes it the supplied UID value.
void ConnKwRereadUser(const char* section, bool wideReads);

// Whether a request of this charKind reads through the installer's wide
// functions (the Unicode build, for 'W').
bool ConnKwWideReads(int charKind);

// Fills g_connOptions and g_deferLongFetch from the current values.
void ConnOptionsFill();
// The connection flags of the rows that name one (ConnKwFlag): those whose
// values are true, or all of them.
uint16_t ConnKwFlags(bool all);
// Appends ";key=value" for each setting the long output connection string
// writes after the connection's own items, in their order; after
// ConnOptionsFill.
void ConnKwAppendSettings(std::string& out);

// "TRUE", "YES" or "1", in any case, is true; anything else, null included, false.
int32_t ConnValueBool(const char* value);
// Leading decimal digits after optional blanks and sign, 0 when none;
// clamped to the 32-bit range.
int32_t ConnValueInt(const char* value);

// No text: DCS_LOW; else by the first character in any case: 'D' DISABLED,
// 'H' HIGH, anything else LOW.
int32_t ParseDynCursSensitivity(const char* text);
// "LOW", "HIGH" or "DISABLED" ("LOW" for any other level).
const char* DynCursSensitivityName(int32_t level);
