/*
 * Answers SQLGetInfo requests and the driver's own questions about a connection's data source. A
 * few answers are fixed or worked out locally; the others are looked up by type in three lists,
 * for 16-bit, 32-bit and text answers, and fetched from the agent as connection properties. The
 * position of a type in its list is also its slot in the connection's cache, so most repeated
 * questions do not reach the agent. The helpers that ask return an error code, and the entry point
 * stores it in cn_error, whereas the put functions write the answer and its length into the
 * caller's buffers.
 */
#include "odbc/info/getinfo.h"

#include <sqlext.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "odbc/entry/entry.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "rowset/sqltypes.h"
#include "rowset/strcopy.h"
#include "util/acp.h"
#include "util/utf8.h"

namespace {

// The info type is OR-ed into these bases to form the full property id, so the base also tells the
// agent whether a number or a text is wanted.
constexpr AgentPropId kIntInfo = PROP_CLASS_CONN | PROP_TYPE_INT | PROP_GROUP_INFO;
constexpr AgentPropId kTextInfo = PROP_CLASS_CONN | PROP_TYPE_STR | PROP_GROUP_INFO;
constexpr int kTextMax = 4096;
constexpr uint16_t kDtcTransitionCost = 1750;
constexpr uint16_t kOjCapabilities2 = 65003;

// The types each width answers; a type's cache slot is its position.
constexpr uint16_t kShortTypes[] = {
    SQL_MAX_DRIVER_CONNECTIONS, SQL_MAX_CONCURRENT_ACTIVITIES, SQL_ODBC_SAG_CLI_CONFORMANCE,
    SQL_ODBC_SQL_CONFORMANCE, SQL_CONCAT_NULL_BEHAVIOR, SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CURSOR_ROLLBACK_BEHAVIOR,
    SQL_IDENTIFIER_CASE, SQL_MAX_COLUMN_NAME_LEN, SQL_MAX_CURSOR_NAME_LEN, SQL_MAX_SCHEMA_NAME_LEN,
    SQL_MAX_PROCEDURE_NAME_LEN, SQL_MAX_CATALOG_NAME_LEN, SQL_MAX_TABLE_NAME_LEN, SQL_TXN_CAPABLE,
    SQL_CORRELATION_NAME, SQL_NON_NULLABLE_COLUMNS, SQL_FILE_USAGE, SQL_NULL_COLLATION, SQL_GROUP_BY,
    SQL_QUOTED_IDENTIFIER_CASE, SQL_MAX_COLUMNS_IN_GROUP_BY, SQL_MAX_COLUMNS_IN_INDEX, SQL_MAX_COLUMNS_IN_ORDER_BY,
    SQL_MAX_COLUMNS_IN_SELECT, SQL_MAX_COLUMNS_IN_TABLE, SQL_MAX_TABLES_IN_SELECT, SQL_MAX_USER_NAME_LEN,
    SQL_CATALOG_LOCATION, SQL_ACTIVE_ENVIRONMENTS, SQL_MAX_IDENTIFIER_LEN, SQL_MAX_ASYNC_CONCURRENT_STATEMENTS,
};
constexpr uint16_t kIntItems[] = {
    SQL_DRIVER_HDBC, SQL_DRIVER_HENV, SQL_DRIVER_HSTMT, SQL_FETCH_DIRECTION, SQL_DEFAULT_TXN_ISOLATION,
    SQL_SCROLL_CONCURRENCY, SQL_SCROLL_OPTIONS, SQL_CONVERT_FUNCTIONS, SQL_NUMERIC_FUNCTIONS, SQL_STRING_FUNCTIONS,
    SQL_SYSTEM_FUNCTIONS, SQL_TIMEDATE_FUNCTIONS, SQL_TXN_ISOLATION_OPTION, SQL_DRIVER_HLIB, SQL_LOCK_TYPES,
    SQL_POS_OPERATIONS, SQL_POSITIONED_STATEMENTS, SQL_GETDATA_EXTENSIONS, SQL_BOOKMARK_PERSISTENCE,
    SQL_STATIC_SENSITIVITY, SQL_ALTER_TABLE, SQL_SCHEMA_USAGE, SQL_CATALOG_USAGE, SQL_SUBQUERIES, SQL_UNION,
    SQL_MAX_INDEX_SIZE, SQL_MAX_ROW_SIZE, SQL_MAX_STATEMENT_LEN, SQL_MAX_CHAR_LITERAL_LEN,
    SQL_TIMEDATE_ADD_INTERVALS, SQL_TIMEDATE_DIFF_INTERVALS, SQL_MAX_BINARY_LITERAL_LEN, SQL_OJ_CAPABILITIES,
    SQL_ALTER_DOMAIN, SQL_SQL_CONFORMANCE, SQL_DATETIME_LITERALS, SQL_BATCH_ROW_COUNT, SQL_BATCH_SUPPORT,
    SQL_CONVERT_INTERVAL_DAY_TIME, SQL_CONVERT_INTERVAL_YEAR_MONTH, SQL_CREATE_ASSERTION,
    SQL_CREATE_CHARACTER_SET, SQL_CREATE_COLLATION, SQL_CREATE_DOMAIN, SQL_CREATE_SCHEMA, SQL_CREATE_TABLE,
    SQL_CREATE_TRANSLATION, SQL_CREATE_VIEW, SQL_DRIVER_HDESC, SQL_DROP_ASSERTION, SQL_DROP_CHARACTER_SET,
    SQL_DROP_COLLATION, SQL_DROP_DOMAIN, SQL_DROP_SCHEMA, SQL_DROP_TABLE, SQL_DROP_TRANSLATION, SQL_DROP_VIEW,
    SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_DYNAMIC_CURSOR_ATTRIBUTES2, SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1,
    SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, SQL_INDEX_KEYWORDS, SQL_INFO_SCHEMA_VIEWS, SQL_KEYSET_CURSOR_ATTRIBUTES1,
    SQL_KEYSET_CURSOR_ATTRIBUTES2, SQL_ODBC_INTERFACE_CONFORMANCE, SQL_PARAM_ARRAY_ROW_COUNTS,
    SQL_PARAM_ARRAY_SELECTS, SQL_SQL92_DATETIME_FUNCTIONS, SQL_SQL92_FOREIGN_KEY_DELETE_RULE,
    SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, SQL_SQL92_GRANT, SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, SQL_SQL92_PREDICATES,
    SQL_SQL92_RELATIONAL_JOIN_OPERATORS, SQL_SQL92_REVOKE, SQL_SQL92_ROW_VALUE_CONSTRUCTOR,
    SQL_SQL92_STRING_FUNCTIONS, SQL_SQL92_VALUE_EXPRESSIONS, SQL_STANDARD_CLI_CONFORMANCE,
    SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_STATIC_CURSOR_ATTRIBUTES2, SQL_AGGREGATE_FUNCTIONS, SQL_DDL_INDEX,
    SQL_INSERT_STATEMENT, SQL_CURSOR_SENSITIVITY, SQL_ASYNC_MODE,
};
// Those, and the conversions of the SQL types' rows, when the agent answers them.
constexpr auto kIntTypes = [] {
    // An array's size must be a constant, so the rows that have a conversion item are counted
    // first and copied in a second pass.
    constexpr size_t conversions = [] {
        size_t n = 0;
        for (const SqlTypeRow& r : kSqlTypes) n += r.convertItem != 0;
        return n;
    }();
    std::array<uint16_t, std::size(kIntItems) + conversions> types{};
    size_t i = 0;
    for (uint16_t t : kIntItems) types[i++] = t;
    for (const SqlTypeRow& r : kSqlTypes)
        if (r.convertItem) types[i++] = r.convertItem;
    return types;
}();
constexpr uint16_t kTextTypes[] = {
    SQL_DRIVER_NAME, SQL_DRIVER_VER, SQL_ODBC_VER, SQL_ROW_UPDATES, SQL_SERVER_NAME, SQL_SEARCH_PATTERN_ESCAPE,
    SQL_DBMS_NAME, SQL_DBMS_VER, SQL_ACCESSIBLE_TABLES, SQL_ACCESSIBLE_PROCEDURES, SQL_PROCEDURES,
    SQL_DATA_SOURCE_READ_ONLY, SQL_EXPRESSIONS_IN_ORDERBY, SQL_IDENTIFIER_QUOTE_CHAR, SQL_MULT_RESULT_SETS,
    SQL_MULTIPLE_ACTIVE_TXN, SQL_OUTER_JOINS, SQL_SCHEMA_TERM, SQL_PROCEDURE_TERM, SQL_CATALOG_NAME_SEPARATOR,
    SQL_CATALOG_TERM, SQL_TABLE_TERM, SQL_USER_NAME, SQL_INTEGRITY, SQL_COLUMN_ALIAS, SQL_KEYWORDS,
    SQL_ORDER_BY_COLUMNS_IN_SELECT, SQL_SPECIAL_CHARACTERS, SQL_MAX_ROW_SIZE_INCLUDES_LONG, SQL_NEED_LONG_DATA_LEN,
    SQL_LIKE_ESCAPE_CLAUSE, SQL_XOPEN_CLI_YEAR, SQL_DESCRIBE_PARAMETER, SQL_CATALOG_NAME, SQL_COLLATION_SEQ,
};
// Slots index the cache arrays without a further bounds check, so a list that outgrows its array
// must stop the build here.
static_assert(std::size(kShortTypes) <= kInfoCacheShorts);
static_assert(std::size(kIntTypes) <= kInfoCacheInts);
static_assert(std::size(kTextTypes) <= kInfoCacheTexts);

// Gives the type's position in the list, or -1 when it is not there; GetInfoImpl also uses this to
// tell which width a type has.
template <class Types>
int slotOf(const Types& types, uint16_t type)
{
    for (size_t i = 0; i < std::size(types); i++)
        if (types[i] == type) return static_cast<int>(i);
    return -1;
}

// Whether the connection's type table has a row for the type's C type
// with any of the bits. The table names ODBC 2's C types (SQL_C_DATE ...),
// whatever the application's version.
bool opTableSupports(const Conn* c, const SqlTypeRow& type, uint32_t bits)
{
    const OpTable& t = c->cn_typeTable;
    // Without a type table nothing counts as supported, so sources that need a flag lose their own
    // conversions.
    if (!t.type || !t.entries) return false;
    const int16_t ctype = SqlTypeRowOf(type.odbc2)->cType2;
    for (int32_t i = 0; i < t.count; i++) {
        // The first entry with this C type decides, even if a later one has the bits.
        if (t.entries[i].ctype == ctype) return (t.entries[i].flags & bits) != 0;
    }
    return false;
}

// The type table's flags of a date, a time and a timestamp row.
constexpr uint32_t kOpDate = 0x200;
constexpr uint32_t kOpTime = 0x400;
constexpr uint32_t kOpTimestamp = 0x800;

// The targets a wide call's answer adds: the wide character types.
constexpr uint32_t kWideTargets = [] {
    uint32_t bits = 0;
    for (const SqlTypeRow& r : kSqlTypes)
        if (r.flags & SQLT_WIDE) bits |= r.convertBit;
    return bits;
}();

// The flags of the connection's type table a source's conversions need
// (binary values: any; dates and times: their own); 0 where they need none.
uint32_t tableFlagsNeeded(const SqlTypeRow& from)
{
    switch (from.holds) {
    case HOLDS_BINARY:
    // The caller tests for overlap, not equality, so all bits set means that one flag of any kind
    // is enough.
    case HOLDS_VARBINARY: return ~0u;
    case HOLDS_DATE: return kOpDate;
    case HOLDS_TIME: return kOpTime;
    case HOLDS_TIMESTAMP: return kOpTimestamp;
    default: return 0;
    }
}

// What CONVERT takes the values of a type to, from its row.
uint32_t localConversion(const Conn* c, const SqlTypeRow& from, int charKind)
{
    const uint32_t needed = tableFlagsNeeded(from);
    // A source that needs no flags skips the table and takes its row's targets; one whose needed
    // flags are missing starts from an empty mask.
    uint32_t mask = needed && !opTableSupports(c, from, needed) ? 0 : from.convertsTo;
    // Added after the table check, so a wide call reports the wide targets even when the mask was
    // cleared above.
    if (charKind == CHARKIND_W) mask |= kWideTargets;
    return mask;
}

SQLRETURN fail(Conn* c, int code)
{
    c->cn_error = code;
    return SQL_ERROR;
}

// Gathers the agent's messages on the connection and passes the code through unchanged, so that
// callers can return the result directly.
int agentFailed(Conn* c, int code)
{
    ConnCollectErrors(c, nullptr);
    return code;
}

int askInt(Conn* c, uint16_t type, int32_t* out)
{
    uint16_t len = 0;
    *out = 0;
    // The 4 is the size in bytes of the int32_t that receives the answer.
    if (int rc = AgentCall(c->cn_agent.ops->DRV_GetProperty, c->cn_hConn, kIntInfo | type,
                           static_cast<void*>(out), uint16_t{4}, &len))
        return agentFailed(c, rc);
    return 0;
}

int cachedInt(Conn* c, uint16_t type, int32_t* out)
{
    // Both outer-join types share one cache slot, while the agent is asked with the type as given;
    // whichever is fetched first then answers for both. The type must be one that GetInfoImpl
    // accepts as an integer, since the slot is not checked for -1.
    const int slot = slotOf(kIntTypes, type == kOjCapabilities2 ? SQL_OJ_CAPABILITIES : type);
    int32_t& cell = c->cn_infoCache.ints[slot];
    // -1 marks a cell that holds no answer. A real answer of -1 is still returned correctly, but
    // is asked for again each time.
    if (cell != -1) {
        *out = cell;
        return 0;
    }
    // On failure the cell keeps its -1, so the next call asks the agent again.
    if (int rc = askInt(c, type, out)) return rc;
    cell = *out;
    return 0;
}

int cachedShort(Conn* c, uint16_t type, int16_t* out)
{
    // The type must be in kShortTypes: the slot is used as an index without a test for -1.
    int16_t& cell = c->cn_infoCache.shorts[slotOf(kShortTypes, type)];
    if (cell != -1) {
        *out = cell;
        return 0;
    }
    int32_t v = 0;
    // The agent answers in 32 bits even for short items; the value is then narrowed, so 65535
    // becomes -1 and leaves the cell marked as empty.
    if (int rc = askInt(c, type, &v)) return rc;
    *out = static_cast<int16_t>(v);
    cell = *out;
    return 0;
}

int cachedText(Conn* c, uint16_t type, std::string* out)
{
    // The current database can change while a connection is open, so its name gets no slot and is
    // fetched on every call. A type missing from kTextTypes is likewise fetched but not stored.
    const int slot = type == SQL_DATABASE_NAME ? -1 : slotOf(kTextTypes, type);
    if (slot >= 0 && c->cn_infoCache.texts[slot]) {
        out->assign(c->cn_infoCache.texts[slot], strnlen(c->cn_infoCache.texts[slot], kTextMax));
        return 0;
    }
    std::vector<char> buf(kTextMax, '\0');
    uint16_t len = 0;
    if (int rc = AgentCall(c->cn_agent.ops->DRV_GetProperty, c->cn_hConn, kTextInfo | type,
                           static_cast<void*>(buf.data()), static_cast<uint16_t>(kTextMax), &len))
        return agentFailed(c, rc);
    // Guarantees an end for the text whatever the agent wrote, which limits an answer to 4095
    // bytes.
    buf[kTextMax - 1] = '\0';
    out->assign(buf.data());
    // The cache holds its own heap copy. If strdup fails the slot stays null, and the next call
    // simply asks again.
    if (slot >= 0) c->cn_infoCache.texts[slot] = strdup(out->c_str());
    return 0;
}

SQLRETURN putShort(int16_t v, void* value, int16_t* lenPtr)
{
    // The caller's pointer may be null, to learn only the length, and need not be aligned, hence
    // memcpy. The buffer length is not consulted for numbers, so the caller must provide room for
    // the full width.
    if (value) memcpy(value, &v, sizeof v);
    if (lenPtr) *lenPtr = sizeof v;
    return SQL_SUCCESS;
}

SQLRETURN putInt(int32_t v, void* value, int16_t* lenPtr)
{
    if (value) memcpy(value, &v, sizeof v);
    if (lenPtr) *lenPtr = sizeof v;
    return SQL_SUCCESS;
}

// A text answer into the caller's buffer: never past bufLen bytes, cut
// with 01004. fromAcp: the text is in the ANSI code page (else the
// driver's own 8-bit text) when it goes out as UTF-16.
SQLRETURN putText(Conn* c, const std::string& text, bool fromAcp, int charKind, void* value, int16_t bufLen,
                  int16_t* lenPtr)
{
    // A negative length is an error only when there is a buffer to write to; with a null buffer it
    // counts as 0 and the call just reports the length.
    if (bufLen < 0 && value) return fail(c, ER_BAD_LENGTH);
    const uint16_t cap = static_cast<uint16_t>(bufLen < 0 ? 0 : bufLen);
    int16_t len = 0;
    int cut;
    if (charKind == CHARKIND_W) {
        auto* buf = static_cast<char16_t*>(value);
        if (fromAcp) {
            cut = wcs_out_acp(text.c_str(), buf, cap, &len);
        } else {
            // This routine counts in UTF-16 units while ODBC lengths here are in bytes, so the
            // capacity is halved and the result doubled: a 10-byte buffer offers 5 units, and a
            // length of 3 units is reported as 6. The code-page branch above passes bytes both
            // ways.
            cut = wcs_out_utf8(text.c_str(), buf, cap / 2, &len);
            len = static_cast<int16_t>(len * 2);
        }
    } else {
        cut = StrCopyOut(text.c_str(), static_cast<char*>(value), cap, &len);
    }
    if (lenPtr) *lenPtr = len;
    // With a null buffer the caller is only asking for the length, so a cut is not reported as
    // truncation.
    if (cut == 0 || !value) return SQL_SUCCESS;
    c->cn_error = ER_TRUNCATED;
    return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

// Meant for callers inside the driver: errors come back as a code, and it is left to the caller to
// record it, as the catalog functions do on their statement.
int ConnInfoText(Conn* c, uint16_t type, std::string* out)
{
    if (!ConnIsConnected(c)) return ER_NOT_CONNECTED;
    return cachedText(c, type, out);
}

// As with ConnInfoText, the code is returned for the caller to record. The type must be listed in
// kShortTypes, because it is not checked on the way to the cache.
int ConnInfoShort(Conn* c, uint16_t type, int16_t* out)
{
    if (!ConnIsConnected(c)) return ER_NOT_CONNECTED;
    return cachedShort(c, type, out);
}

// Tries the answers that need no open connection first, then sorts the type into one of the three
// widths and goes through the matching cache. The order matters: the connection test comes after
// the local answers and before the test for unknown types.
SQLRETURN GetInfoImpl(Conn* c, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* lenPtr,
                      CharKind charKind)
{

    if (type == kDtcTransitionCost) return putInt(3, value, lenPtr);
    if (type == SQL_DATA_SOURCE_NAME)
        return putText(c, c->cn_dsn ? c->cn_dsn : "", true, charKind, value, bufLen, lenPtr);
    if (type == SQL_ODBC_API_CONFORMANCE) return putShort(1, value, lenPtr);
    if (type == SQL_DRIVER_ODBC_VER) return putText(c, "03.50", true, charKind, value, bufLen, lenPtr);
    const SqlTypeRow* source = SqlTypeOfConvertItem(type);
    // Conversions are worked out locally unless the connection is open and its agent answers them.
    // In that case the type falls through to the integer path, which knows it because kIntTypes
    // includes the conversion items.
    if (source && !(c->cn_agentConvertInfo && ConnIsConnected(c)))
        return putInt(static_cast<int32_t>(localConversion(c, *source, charKind)), value, lenPtr);

    const bool isShort = slotOf(kShortTypes, type) >= 0;
    const bool isInt = slotOf(kIntTypes, type) >= 0 || type == kOjCapabilities2;
    // The database name is tested separately because it is left out of the cached list.
    const bool isText = slotOf(kTextTypes, type) >= 0 || type == SQL_DATABASE_NAME;
    // A connection that is not open cannot tell which types its data source
    // serves, so that is said first.
    if (!ConnIsConnected(c)) return fail(c, ER_NOT_CONNECTED);
    if (!isShort && !isInt && !isText) return fail(c, ER_BAD_INFO_TYPE);
    // Clears an earlier error before the agent is asked; a failure below, or a cut text, sets it
    // anew.
    c->cn_error = 0;
    if (isShort) {
        int16_t v = 0;
        if (int rc = cachedShort(c, type, &v)) return fail(c, rc);
        return putShort(v, value, lenPtr);
    }
    if (isInt) {
        int32_t v = 0;
        if (int rc = cachedInt(c, type, &v)) return fail(c, rc);
        return putInt(v, value, lenPtr);
    }
    std::string text;
    if (int rc = cachedText(c, type, &text)) return fail(c, rc);
    // Agent texts are in the driver's own 8-bit form, so the code-page conversion used for the
    // data source name above does not apply.
    return putText(c, text, false, charKind, value, bufLen, lenPtr);
}
