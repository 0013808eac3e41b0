/*
 * Answers the items of SQLGetInfo for a JDBC connection, from constants, from the connection's
 * options or by asking the Java DatabaseMetaData. JdbcInfoGet takes the item number out of the
 * request and has answer() try one source after another, numbers before texts. The order of those
 * checks decides which source wins when an item fits several. A Java call that fails ends the item
 * with its error code. Afterwards the form of the answer is compared with the form asked for, so a
 * number does not reach a caller expecting text.
 */
#include "drv_jdbc/info/j-info.h"

#include <sqlext.h>

#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-urlhost.h"
#include "drv_jdbc/info/j-jdbctypes.h"
#include "drv_jdbc/info/j-scalarfn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "odbc/entry/drv_ident.h"

namespace {

// Size of the buffer a Java text is read into. callText and currentCatalog pass it along with the
// buffer, so the allocation and the size passed must stay the same.
constexpr int kTextBuffer = 4096;

// The form of an answer: answer() reports it, and JdbcInfoGet compares it with the type the
// request carries.
enum Form { NUMBER, TEXT };

// ---- answers from constants ------------------------------------------------------------------

struct ConstNumber {
    // The bare item number of SQLGetInfo, without the type part of an AgentPropId; the other
    // tables key their rows the same way.
    uint16_t type;
    int32_t value;
};
// What every scrollable cursor does through SQLSetPos: positions,
// refreshes, updates and deletes, without locking; and the positioned
// UPDATE and DELETE of its named cursor, and the rows SQLBulkOperations
// adds. A forward-only cursor positions within its rowset only.
constexpr int32_t kCursorPositioning = SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION | SQL_CA1_POS_UPDATE |
                                       SQL_CA1_POS_DELETE | SQL_CA1_POS_REFRESH | SQL_CA1_POSITIONED_UPDATE |
                                       SQL_CA1_POSITIONED_DELETE | SQL_CA1_BULK_ADD;
// The cursors that number their rows: absolute positions, bookmarks and
// the bulk operations by bookmark.
constexpr int32_t kCursorNumbered = SQL_CA1_ABSOLUTE | SQL_CA1_BOOKMARK | SQL_CA1_BULK_UPDATE_BY_BOOKMARK |
                                    SQL_CA1_BULK_DELETE_BY_BOOKMARK | SQL_CA1_BULK_FETCH_BY_BOOKMARK;
// Read-only and locking concurrency, a SELECT bounded by the row limit,
// rows told apart as if unique.
constexpr int32_t kCursorBasics = SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_LOCK_CONCURRENCY |
                                  SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_SIMULATE_NON_UNIQUE;

// Searched before anything else in answer(), so a row added here hides any later rule for the same
// item and saves the Java call. The dynamic cursor goes without kCursorNumbered, while the keyset
// and static cursors have it: absolute positions and bookmarks are reported for those two only.
constexpr ConstNumber kNumbers[] = {
    {SQL_DRIVER_HDBC, 0},
    {SQL_DRIVER_HENV, 0},
    {SQL_DRIVER_HSTMT, 0},
    {SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR |
                              SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE | SQL_FD_FETCH_BOOKMARK},
    {SQL_ODBC_API_CONFORMANCE, SQL_OAC_LEVEL1},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_OSCC_COMPLIANT},
    {SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY | SQL_SCCO_LOCK | SQL_SCCO_OPT_VALUES},
    {SQL_DRIVER_HLIB, 0},
    {SQL_LOCK_TYPES, SQL_LCK_NO_CHANGE},
    {SQL_POS_OPERATIONS, SQL_POS_POSITION | SQL_POS_REFRESH | SQL_POS_UPDATE | SQL_POS_DELETE | SQL_POS_ADD},
    {SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BLOCK},
    {SQL_BOOKMARK_PERSISTENCE, SQL_BP_DELETE | SQL_BP_TRANSACTION | SQL_BP_SCROLL},
    {SQL_STATIC_SENSITIVITY, 0},
    {SQL_TIMEDATE_ADD_INTERVALS, 0},
    {SQL_TIMEDATE_DIFF_INTERVALS, 0},
    {SQL_ACTIVE_ENVIRONMENTS, 1},
    {SQL_ALTER_DOMAIN, 0},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_RELATIVE | kCursorPositioning},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, kCursorBasics | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_SENSITIVITY_ADDITIONS |
                                         SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_UPDATES |
                                         SQL_CA2_CRC_APPROXIMATE},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_LOCK_NO_CHANGE | SQL_CA1_POS_POSITION},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, kCursorBasics | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_CRC_EXACT},
    {SQL_INDEX_KEYWORDS, 0},
    {SQL_INFO_SCHEMA_VIEWS, 0},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_RELATIVE | kCursorNumbered | kCursorPositioning},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, kCursorBasics | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_SENSITIVITY_DELETIONS |
                                        SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_CRC_EXACT},
    {SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_CORE},
    {SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH},
    {SQL_PARAM_ARRAY_SELECTS, SQL_PAS_BATCH},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, SQL_SRVC_VALUE_EXPRESSION | SQL_SRVC_ROW_SUBQUERY},
    {SQL_SQL92_STRING_FUNCTIONS, 0},
    {SQL_SQL92_VALUE_EXPRESSIONS, 0},
    {SQL_STANDARD_CLI_CONFORMANCE, 0},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_RELATIVE | kCursorNumbered | kCursorPositioning},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, kCursorBasics | SQL_CA2_OPT_VALUES_CONCURRENCY | SQL_CA2_CRC_EXACT},
    {SQL_AGGREGATE_FUNCTIONS, SQL_AF_ALL},
    {SQL_DDL_INDEX, 0},
    {SQL_INSERT_STATEMENT, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED | SQL_IS_SELECT_INTO},
    {SQL_CURSOR_SENSITIVITY, SQL_UNSPECIFIED},
    {SQL_MAX_IDENTIFIER_LEN, 30},
    {SQL_ASYNC_MODE, SQL_AM_STATEMENT},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0},
};

struct ConstText {
    uint16_t type;
    const char* value;
};
// Searched first among the text items. SQL_CATALOG_NAME and SQL_DESCRIBE_PARAMETER are "Y" here
// whatever the database says, so no metadata call can fail them.
constexpr ConstText kTexts[] = {
    {SQL_DATA_SOURCE_NAME, " "}, {SQL_DRIVER_VER, "01.00.0000"}, {SQL_ODBC_VER, "03.50.0000"}, {SQL_ROW_UPDATES, "N"},
    {SQL_TABLE_TERM, "Table"}, {SQL_DRIVER_ODBC_VER, "03.50"},
    {SQL_NEED_LONG_DATA_LEN, "Y"}, {SQL_XOPEN_CLI_YEAR, ""}, {SQL_DESCRIBE_PARAMETER, "Y"},
    {SQL_CATALOG_NAME, "Y"}, {SQL_COLLATION_SEQ, ""},
};

// ---- answers from one DatabaseMetaData method ------------------------------------------------

struct Method {
    uint16_t type;
    // The name of a DatabaseMetaData method without arguments. It is plain text, so the compiler
    // catches neither a misspelt name nor a method put in the table of another return type.
    const char* method;
};
// Methods that return a String, handed on as it is. Items that an option can override, such as the
// quote character, are not here but have a check of their own in answer().
constexpr Method kStringMethods[] = {
    {SQL_DBMS_VER, "getDatabaseProductVersion"},
    {SQL_SCHEMA_TERM, "getSchemaTerm"}, {SQL_PROCEDURE_TERM, "getProcedureTerm"},
    {SQL_CATALOG_NAME_SEPARATOR, "getCatalogSeparator"}, {SQL_CATALOG_TERM, "getCatalogTerm"},
    {SQL_USER_NAME, "getUserName"}, {SQL_KEYWORDS, "getSQLKeywords"},
    {SQL_SPECIAL_CHARACTERS, "getExtraNameCharacters"},
};
// The int goes out unchanged, which works because both standards agree on the values: 0 from a
// getMax method means no limit or an unknown one in ODBC too, and JDBC's isolation levels 1, 2, 4
// and 8 are the numbers of the ODBC SQL_TXN bits.
constexpr Method kIntMethods[] = {
    {SQL_MAX_DRIVER_CONNECTIONS, "getMaxConnections"},
    {SQL_DEFAULT_TXN_ISOLATION, "getDefaultTransactionIsolation"},
    {SQL_MAX_COLUMN_NAME_LEN, "getMaxColumnNameLength"}, {SQL_MAX_CURSOR_NAME_LEN, "getMaxCursorNameLength"},
    {SQL_MAX_SCHEMA_NAME_LEN, "getMaxSchemaNameLength"}, {SQL_MAX_PROCEDURE_NAME_LEN, "getMaxProcedureNameLength"},
    {SQL_MAX_CATALOG_NAME_LEN, "getMaxCatalogNameLength"}, {SQL_MAX_TABLE_NAME_LEN, "getMaxTableNameLength"},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, "getMaxColumnsInGroupBy"}, {SQL_MAX_COLUMNS_IN_INDEX, "getMaxColumnsInIndex"},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, "getMaxColumnsInOrderBy"}, {SQL_MAX_COLUMNS_IN_SELECT, "getMaxColumnsInSelect"},
    {SQL_MAX_COLUMNS_IN_TABLE, "getMaxColumnsInTable"}, {SQL_MAX_INDEX_SIZE, "getMaxIndexLength"},
    {SQL_MAX_ROW_SIZE, "getMaxRowSize"}, {SQL_MAX_STATEMENT_LEN, "getMaxStatementLength"},
    {SQL_MAX_TABLES_IN_SELECT, "getMaxTablesInSelect"}, {SQL_MAX_USER_NAME_LEN, "getMaxUserNameLength"},
    {SQL_MAX_CHAR_LITERAL_LEN, "getMaxCharLiteralLength"}, {SQL_MAX_BINARY_LITERAL_LEN, "getMaxBinaryLiteralLength"},
};
// Items whose answer is the text "Y" or "N", not a number. A method belongs here only if its true
// means "Y"; SQL_ORDER_BY_COLUMNS_IN_SELECT has the opposite sense and is handled apart in
// answer().
constexpr Method kYesNoMethods[] = {
    {SQL_ACCESSIBLE_TABLES, "allTablesAreSelectable"}, {SQL_ACCESSIBLE_PROCEDURES, "allProceduresAreCallable"},
    {SQL_PROCEDURES, "supportsStoredProcedures"}, {SQL_DATA_SOURCE_READ_ONLY, "isReadOnly"},
    {SQL_EXPRESSIONS_IN_ORDERBY, "supportsExpressionsInOrderBy"}, {SQL_MULT_RESULT_SETS, "supportsMultipleResultSets"},
    {SQL_MULTIPLE_ACTIVE_TXN, "supportsMultipleTransactions"}, {SQL_OUTER_JOINS, "supportsOuterJoins"},
    {SQL_INTEGRITY, "supportsIntegrityEnhancementFacility"}, {SQL_COLUMN_ALIAS, "supportsColumnAliasing"},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, "doesMaxRowSizeIncludeBlobs"}, {SQL_LIKE_ESCAPE_CLAUSE, "supportsLikeEscapeClause"},
};

// ---- answers from several boolean methods ------------------------------------------------------

struct Step {
    // Null only in the closing step of a FIRST item, where value is the default.
    const char* method;
    int32_t value;
};
// FIRST: the value of the first method that answers true, else the last
// step's value (its method null). BITS: the OR of the values of every
// method that answers true.
enum Rule { FIRST, BITS };
struct Combined {
    uint16_t type;
    Rule rule;
    // An initializer_list does not own its elements. The arrays of kCombined live as long as that
    // table; a Combined made inside a function and returned would refer to elements already gone.
    std::initializer_list<Step> steps;
};
// In a FIRST item the order of the steps is part of the answer: the stronger or more specific
// claim has to stand before the weaker one. A database that supports both the extended and the
// core grammar must meet supportsExtendedSQLGrammar first, or it would be reported as
// SQL_OSC_CORE. In a BITS item the order does not matter, and 0 is the answer when no method says
// true.
const Combined kCombined[] = {
    {SQL_ODBC_SQL_CONFORMANCE, FIRST,
     {{"supportsExtendedSQLGrammar", SQL_OSC_EXTENDED}, {"supportsCoreSQLGrammar", SQL_OSC_CORE},
      {nullptr, SQL_OSC_MINIMUM}}},
    {SQL_CONCAT_NULL_BEHAVIOR, FIRST, {{"nullPlusNonNullIsNull", SQL_CB_NULL}, {nullptr, SQL_CB_NON_NULL}}},
    {SQL_CURSOR_COMMIT_BEHAVIOR, FIRST,
     {{"supportsOpenCursorsAcrossCommit", SQL_CB_PRESERVE}, {"supportsOpenStatementsAcrossCommit", SQL_CB_CLOSE},
      {nullptr, SQL_CB_DELETE}}},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, FIRST,
     {{"supportsOpenCursorsAcrossRollback", SQL_CB_PRESERVE}, {"supportsOpenStatementsAcrossRollback", SQL_CB_CLOSE},
      {nullptr, SQL_CB_DELETE}}},
    {SQL_IDENTIFIER_CASE, FIRST,
     {{"storesUpperCaseIdentifiers", SQL_IC_UPPER}, {"storesLowerCaseIdentifiers", SQL_IC_LOWER},
      {"storesMixedCaseIdentifiers", SQL_IC_MIXED}, {"supportsMixedCaseIdentifiers", SQL_IC_SENSITIVE},
      {nullptr, 0}}},
    {SQL_TXN_CAPABLE, FIRST,
     {{"dataDefinitionIgnoredInTransactions", SQL_TC_DDL_IGNORE},
      {"dataDefinitionCausesTransactionCommit", SQL_TC_DDL_COMMIT},
      {"supportsDataDefinitionAndDataManipulationTransactions", SQL_TC_ALL},
      {"supportsDataManipulationTransactionsOnly", SQL_TC_DML}, {nullptr, SQL_TC_NONE}}},
    {SQL_CONVERT_FUNCTIONS, FIRST, {{"supportsConvert", SQL_FN_CVT_CONVERT}, {nullptr, 0}}},
    {SQL_CORRELATION_NAME, FIRST, {{"supportsTableCorrelationNames", SQL_CN_ANY}, {nullptr, SQL_CN_NONE}}},
    {SQL_NON_NULLABLE_COLUMNS, FIRST, {{"supportsNonNullableColumns", SQL_NNC_NON_NULL}, {nullptr, SQL_NNC_NULL}}},
    {SQL_POSITIONED_STATEMENTS, BITS,
     {{"supportsPositionedDelete", SQL_PS_POSITIONED_DELETE}, {"supportsPositionedUpdate", SQL_PS_POSITIONED_UPDATE},
      {"supportsSelectForUpdate", SQL_PS_SELECT_FOR_UPDATE}}},
    {SQL_FILE_USAGE, FIRST,
     {{"usesLocalFiles", SQL_FILE_CATALOG}, {"usesLocalFilePerTable", SQL_FILE_TABLE},
      {nullptr, SQL_FILE_NOT_SUPPORTED}}},
    {SQL_NULL_COLLATION, FIRST,
     {{"nullsAreSortedAtEnd", SQL_NC_END}, {"nullsAreSortedAtStart", SQL_NC_START}, {"nullsAreSortedLow", SQL_NC_LOW},
      {nullptr, SQL_NC_HIGH}}},
    {SQL_ALTER_TABLE, BITS,
     {{"supportsAlterTableWithDropColumn", SQL_AT_DROP_COLUMN},
      {"supportsAlterTableWithAddColumn", SQL_AT_ADD_COLUMN}}},
    {SQL_GROUP_BY, FIRST,
     {{"supportsGroupByUnrelated", SQL_GB_NO_RELATION},
      {"supportsGroupByBeyondSelect", SQL_GB_GROUP_BY_CONTAINS_SELECT},
      {"supportsGroupBy", SQL_GB_GROUP_BY_EQUALS_SELECT}, {nullptr, SQL_GB_NOT_SUPPORTED}}},
    {SQL_SCHEMA_USAGE, BITS,
     {{"supportsSchemasInDataManipulation", SQL_SU_DML_STATEMENTS},
      {"supportsSchemasInProcedureCalls", SQL_SU_PROCEDURE_INVOCATION},
      {"supportsSchemasInTableDefinitions", SQL_SU_TABLE_DEFINITION},
      {"supportsSchemasInIndexDefinitions", SQL_SU_INDEX_DEFINITION},
      {"supportsSchemasInPrivilegeDefinitions", SQL_SU_PRIVILEGE_DEFINITION}}},
    {SQL_CATALOG_USAGE, BITS,
     {{"supportsCatalogsInDataManipulation", SQL_CU_DML_STATEMENTS},
      {"supportsCatalogsInProcedureCalls", SQL_CU_PROCEDURE_INVOCATION},
      {"supportsCatalogsInTableDefinitions", SQL_CU_TABLE_DEFINITION},
      {"supportsCatalogsInIndexDefinitions", SQL_CU_INDEX_DEFINITION},
      {"supportsCatalogsInPrivilegeDefinitions", SQL_CU_PRIVILEGE_DEFINITION}}},
    {SQL_QUOTED_IDENTIFIER_CASE, FIRST,
     {{"storesMixedCaseQuotedIdentifiers", SQL_IC_MIXED}, {"storesLowerCaseQuotedIdentifiers", SQL_IC_LOWER},
      {"storesUpperCaseQuotedIdentifiers", SQL_IC_UPPER}, {nullptr, SQL_IC_SENSITIVE}}},
    {SQL_SUBQUERIES, BITS,
     {{"supportsCorrelatedSubqueries", SQL_SQ_CORRELATED_SUBQUERIES},
      {"supportsSubqueriesInQuantifieds", SQL_SQ_QUANTIFIED},
      {"supportsSubqueriesInIns", SQL_SQ_IN}, {"supportsSubqueriesInExists", SQL_SQ_EXISTS},
      {"supportsSubqueriesInComparisons", SQL_SQ_COMPARISON}}},
    {SQL_UNION, BITS, {{"supportsUnionAll", SQL_U_UNION_ALL}, {"supportsUnion", SQL_U_UNION}}},
    {SQL_CATALOG_LOCATION, FIRST, {{"isCatalogAtStart", SQL_CL_START}, {nullptr, SQL_CL_END}}},
    {SQL_OJ_CAPABILITIES, FIRST,
     {{"supportsFullOuterJoins",
       SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_FULL | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER},
      {"supportsLimitedOuterJoins", SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER},
      {nullptr, 0}}},
    {SQL_SQL_CONFORMANCE, FIRST,
     {{"supportsANSI92FullSQL", SQL_SC_SQL92_FULL}, {"supportsANSI92IntermediateSQL", SQL_SC_SQL92_INTERMEDIATE},
      {"supportsANSI92EntryLevelSQL", SQL_SC_SQL92_ENTRY}, {nullptr, 0}}},
};

// The ODBC 2 number of SQL_OJ_CAPABILITIES.
constexpr uint16_t kOjCapabilities2 = 65003;

// ---- scalar functions ------------------------------------------------------------------------

struct FunctionList {
    uint16_t type;
    const char* method;
    // The SFK_ family the item is about. ScalarFunctionMask ignores functions of another family,
    // so this must fit the method beside it.
    int kind;
};
constexpr FunctionList kFunctionLists[] = {
    {SQL_NUMERIC_FUNCTIONS, "getNumericFunctions", SFK_NUMERIC},
    {SQL_STRING_FUNCTIONS, "getStringFunctions", SFK_STRING},
    {SQL_SYSTEM_FUNCTIONS, "getSystemFunctions", SFK_SYSTEM},
    {SQL_TIMEDATE_FUNCTIONS, "getTimeDateFunctions", SFK_TIMEDATE},
};

// A linear search that returns the first row of the type, or null, which sends answer() on to its
// next check. Should an item be listed twice in a table, the second row is never reached.
template <class Row, size_t N>
const Row* find(const Row (&rows)[N], uint16_t type)
{
    for (const Row& r : rows)
        if (r.type == type) return &r;
    return nullptr;
}

// Looks for the exact number only: answer() has to turn the ODBC 2 number of SQL_OJ_CAPABILITIES
// into the ODBC 3 one beforehand.
const Combined* findCombined(uint16_t type)
{
    for (const Combined& c : kCombined)
        if (c.type == type) return &c;
    return nullptr;
}

// Leaves *out as it was when the call fails and returns the call's code. The metadata object of
// the connection must exist by then.
int callText(JdbcConn* c, const char* method, std::string* out)
{
    // Zero-filled, so the text reads as empty if the call succeeds without writing anything.
    std::vector<char> buf(kTextBuffer, '\0');
    if (int rc = jDatabaseMetaData_callString(c, c->jc_metaData, method, buf.data(), kTextBuffer)) return rc;
    out->assign(buf.data());
    return 0;
}

// The connection's current catalog (database), asked each time: a
// statement may change it.
int currentCatalog(JdbcConn* c, std::string* out)
{
    std::vector<char> buf(kTextBuffer, '\0');
    // The catalog is a property of java.sql.Connection, so this goes to jc_connection and not, as
    // callText does, to jc_metaData.
    if (int rc = jCall<JM_Connection_getCatalog>(c, c->jc_connection, JText{buf.data(), kTextBuffer, nullptr, c->jc_wide})) return rc;
    out->assign(buf.data());
    return 0;
}

// Sets *out in either case: true only when the call returned 0 and the method said true. After a
// failure it is false, and the returned code is what tells that apart from a real "no".
int callBool(JdbcConn* c, const char* method, bool* out)
{
    jboolean b = JNI_FALSE;
    const int rc = jDatabaseMetaData_callBoolean(c, c->jc_metaData, method, &b);
    *out = rc == 0 && b;
    return rc;
}

// Several calls. A call that fails fails the item, with its message on the
// connection: an answer made up from what the other calls said would be a
// guess, and the message would stay behind for a later call to report.
int combined(JdbcConn* c, const Combined& item, int32_t* out)
{
    // Collects the values of a BITS item. For a FIRST item it stays 0, since the first yes returns
    // at once; a FIRST item without a closing null step would thus answer 0.
    int32_t bits = 0;
    for (const Step& st : item.steps) {
        // Has to come before the call, which needs a method name. Steps placed after the null one
        // would not be reached.
        if (!st.method) {
            *out = st.value;
            return 0;
        }
        bool yes = false;
        if (int rc = callBool(c, st.method, &yes)) return rc;
        // FIRST stops here, so the methods of the later steps are not called and cannot fail the
        // item.
        if (yes && item.rule == FIRST) {
            *out = st.value;
            return 0;
        }
        // With both methods of SQL_UNION true, bits goes from 0 to 2 (SQL_U_UNION_ALL) and then to
        // 3 with SQL_U_UNION.
        if (yes) bits |= st.value;
    }
    *out = bits;
    return 0;
}

// The targets the data source converts the values of a type to, each
// asked by the Java types that name the two.
int convertMask(JdbcConn* c, const JdbcTypeEntry& from, int32_t* out)
{
    // Starts with no conversion. One bit is added per target type the database says yes to, and
    // the mask reaches the caller only if every call succeeded.
    uint32_t mask = 0;
    for (const SqlTypeRow& to : kSqlTypes) {
        // A target needs both a bit in the ODBC mask and a Java type that names it; a row lacking
        // either is passed over without a call.
        const JdbcTypeEntry* target = to.convertBit ? JdbcTypeNaming(to.type) : nullptr;
        if (!target) continue;
        jboolean yes = JNI_FALSE;
        // The codes are those of the Java types, source first and target second. This is one call
        // for each target, so a single conversion item may cost many calls.
        if (int rc = jCall<JM_DBMD_supportsConvert>(c, c->jc_metaData, &yes, from.code, target->code)) return rc;
        if (yes) mask |= to.convertBit;
    }
    *out = static_cast<int32_t>(mask);
    return 0;
}

// Asks about each level separately, because JDBC has no method that returns the whole set. A
// failed call fails the item and leaves *out alone.
int isolationMask(JdbcConn* c, int32_t* out)
{
    // JDBC's isolation levels (Connection.TRANSACTION_*) and their ODBC bits.
    struct Level {
        int jdbc;
        int32_t bit;
    };
    // The JDBC numbers equal the ODBC bits here, yet each level is written as a pair, so the loop
    // does not depend on it.
    constexpr Level kLevels[] = {{8, SQL_TXN_SERIALIZABLE}, {4, SQL_TXN_REPEATABLE_READ}, {2, SQL_TXN_READ_COMMITTED},
                                 {1, SQL_TXN_READ_UNCOMMITTED}};
    int32_t mask = 0;
    for (const Level& level : kLevels) {
        jboolean yes = JNI_FALSE;
        if (int rc = jCall<JM_DBMD_supportsTransactionIsolationLevel>(c, c->jc_metaData, &yes, level.jdbc))
            return rc;
        // A database with only read committed and serializable gives 8, then 8 | 2 = 10.
        if (yes) mask |= level.bit;
    }
    *out = mask;
    return 0;
}

// Works out the answer and the form it has. ER_NOT_SUPPORTED for a type the
// agent does not answer.
int answer(JdbcConn* c, uint16_t type, PropAnswer* a, Form* form)
{
    *form = NUMBER;
    // NUMBER is already set at this point, so each return up to the switch to TEXT reports a
    // number, the failed ones included.
    if (const ConstNumber* n = find(kNumbers, type)) return a->set(n->value);
    // A type's conversions, of the wide character types too, as far as Java names it.
    const SqlTypeRow* source = SqlTypeOfConvertItem(type);
    // Must stay ahead of the range check below: SQL_CONVERT_WCHAR (122), for one, lies between
    // SQL_DATETIME_LITERALS (119) and SQL_DROP_VIEW (143) and would be answered 0 there. A
    // conversion item whose type has no Java name falls through to the later checks.
    if (const JdbcTypeEntry* from = source ? JdbcTypeNaming(source->type) : nullptr) {
        int32_t v = 0;
        if (int rc = convertMask(c, *from, &v)) return rc;
        return a->set(v);
    }
    // Bit masks of optional SQL features, such as the CREATE and DROP statements: 0 reports none
    // of them. Since whole ranges are taken, a rule for a single item inside them has to stand
    // above these two lines.
    if (type >= SQL_DATETIME_LITERALS && type <= SQL_DROP_VIEW) return a->set(0);
    if (type >= SQL_SQL92_DATETIME_FUNCTIONS && type <= SQL_SQL92_REVOKE) return a->set(0);
    // With dynamic cursor sensitivity disabled, only forward-only and static cursors are offered;
    // keyset-driven, dynamic and mixed ones are left out.
    if (type == SQL_SCROLL_OPTIONS)
        return a->set(c->jc_options.co_dynCursSensitivity == DCS_DISABLED
                          ? SQL_SO_FORWARD_ONLY | SQL_SO_STATIC
                          : SQL_SO_FORWARD_ONLY | SQL_SO_KEYSET_DRIVEN | SQL_SO_DYNAMIC | SQL_SO_MIXED | SQL_SO_STATIC);
    // In ODBC 0 means no limit or an unknown one. Without jc_mase the item passes on to the
    // getMaxStatements check further down.
    if (type == SQL_MAX_CONCURRENT_ACTIVITIES && c->jc_mase) return a->set(0);
    // Has a check of its own because supportsTransactionIsolationLevel takes an argument, which
    // the method tables cannot express.
    if (type == SQL_TXN_ISOLATION_OPTION) {
        int32_t v = 0;
        if (int rc = isolationMask(c, &v)) return rc;
        return a->set(v);
    }
    // Only the search uses the translated number: 65003 finds the row of SQL_OJ_CAPABILITIES, and
    // any other type stays as it is.
    const uint16_t combinedType = type == kOjCapabilities2 ? SQL_OJ_CAPABILITIES : type;
    if (const Combined* item = findCombined(combinedType)) {
        int32_t v = 0;
        if (int rc = combined(c, *item, &v)) return rc;
        return a->set(v);
    }
    if (const Method* m = find(kIntMethods, type)) {
        jint v = 0;
        if (int rc = jDatabaseMetaData_callInt(c, c->jc_metaData, m->method, &v)) return rc;
        return a->set(v);
    }
    // Reached only when jc_mase is not set, since the check above has answered the item otherwise.
    if (type == SQL_MAX_CONCURRENT_ACTIVITIES) {
        jint v = 0;
        if (int rc = jDatabaseMetaData_callInt(c, c->jc_metaData, "getMaxStatements", &v)) return rc;
        return a->set(v);
    }
    if (const FunctionList* fl = find(kFunctionLists, type)) {
        std::string list;
        if (int rc = callText(c, fl->method, &list)) return rc;
        // The Java method returns a comma-separated list of names, while ODBC wants a bit for each
        // function. The connection's jc_scalarFunctions must be filled before this, as without it
        // the mask is 0.
        return a->set(static_cast<int32_t>(ScalarFunctionMask(list.c_str(), c->jc_scalarFunctions, fl->kind)));
    }

    *form = TEXT;
    // From here on the answers are texts. A number item added below this point would be refused by
    // JdbcInfoGet, because the form no longer says NUMBER.
    if (const ConstText* t = find(kTexts, type)) return a->setText(t->value);
    if (type == SQL_DRIVER_NAME) return a->setText(drv_file_name());
    std::string text;
    // A name set in the options wins over the product name, and no Java call is made. A null or
    // empty option falls through to the question put to the database.
    if (type == SQL_DBMS_NAME && c->jc_options.co_sqlDbmsName && *c->jc_options.co_sqlDbmsName)
        return a->setText(c->jc_options.co_sqlDbmsName);
    if (type == SQL_DBMS_NAME) {
        if (int rc = callText(c, "getDatabaseProductName", &text)) return rc;
        return a->setText(std::move(text));
    }
    if (type == SQL_DATABASE_NAME) {
        if (int rc = currentCatalog(c, &text)) return rc;
        return a->setText(std::move(text));
    }
    if (type == SQL_SERVER_NAME) {
        // The host the connection reached, as its URL names it.
        if (int rc = callText(c, "getURL", &text)) return rc;
        // Only the host part leaves this function, so user information in the URL's authority is
        // not handed out. A URL without "//", as embedded databases have, gives an empty server
        // name and not an error.
        return a->setText(JdbcUrlHost(text));
    }
    if (type == SQL_SEARCH_PATTERN_ESCAPE) {
        // The option makes the driver report no escape character, without asking the database for
        // one.
        if (c->jc_options.co_noSearchStringEscape) return a->setText("");
        if (int rc = callText(c, "getSearchStringEscape", &text)) return rc;
        return a->setText(std::move(text));
    }
    if (type == SQL_IDENTIFIER_QUOTE_CHAR) {
        // A single blank is how ODBC says that quoted identifiers are not supported. It is a blank
        // and not an empty text for that reason.
        if (c->jc_options.co_jetNoQuotedId) return a->setText(" ");
        if (int rc = callText(c, "getIdentifierQuoteString", &text)) return rc;
        return a->setText(std::move(text));
    }
    if (const Method* m = find(kStringMethods, type)) {
        if (int rc = callText(c, m->method, &text)) return rc;
        return a->setText(std::move(text));
    }
    if (const Method* m = find(kYesNoMethods, type)) {
        bool yes = false;
        if (int rc = callBool(c, m->method, &yes)) return rc;
        return a->setText(yes ? "Y" : "N");
    }
    // The sense is turned round: if the database can order by columns that are not selected, those
    // columns need not be in the select list, so true becomes "N" and false "Y".
    if (type == SQL_ORDER_BY_COLUMNS_IN_SELECT) {
        bool yes = false;
        if (int rc = callBool(c, "supportsOrderByUnrelated", &yes)) return rc;
        return a->setText(yes ? "N" : "Y");
    }
    // No check knew the item. The answer object has not been touched on this path.
    return ER_NOT_SUPPORTED;
}

}  // namespace

// Turns a list such as "abs, Ceiling,foo" into the ODBC bits of one family: the names are looked
// up as ABS, CEILING and FOO, and one that is not in the table adds nothing. The keys of functions
// must therefore be in upper case. The result is 0 when the list or the table is null.
uint32_t ScalarFunctionMask(const char* list, HASHTAB* functions, int kind)
{
    if (!functions || !list) return 0;
    uint32_t mask = 0;
    const char* p = list;
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    while (true) {
        // Null at the last name, which then runs to the end of the text and ends the loop below.
        const char* end = strchr(p, ',');
        std::string item(p, end ? static_cast<size_t>(end - p) : strlen(p));
        for (char& ch : item) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        // The table stores the row number plus one, because 0 is what a missing name returns: a
        // stored 1 stands for row 0 of g_scalarFunctionTable.
        if (const uint64_t row = hash_get(functions, item.c_str())) {
            const ScalarFunctionRow& f = g_scalarFunctionTable[row - 1];
            // A function the JDBC driver lists under another family than the table does sets no
            // bit, as the bits of different families share the same numbers.
            if (f.kind == kind) mask |= f.odbcBit;
        }
        if (!end) break;
        p = end + 1;
        while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    }
    return mask;
}

// Returns 0 with the answer in *a, ER_NOT_SUPPORTED for an unknown item or one asked for in the
// wrong form, or the code of the Java call that failed.
int JdbcInfoGet(JdbcConn* c, AgentPropId id, PropAnswer* a)
{
    // The id carries the item number and the type of answer expected. Only the number selects the
    // answer; the type is checked at the end, against what came out.
    const uint16_t type = static_cast<uint16_t>(id & PROP_ITEM_MASK);
    Form form = NUMBER;
    if (int rc = answer(c, type, a, &form)) return rc;
    // A number read as text, or text as a number, would be misread.
    const AgentPropId asked = PropType(id);
    // A request for SQL_DBMS_VER as PROP_TYPE_INT gets this far with a text already in *a. The
    // answer is emptied before the refusal, so the caller cannot pick up a value of the wrong
    // form.
    if ((form == NUMBER && asked != PROP_TYPE_INT) || (form == TEXT && asked != PROP_TYPE_STR)) {
        *a = PropAnswer{};
        return ER_NOT_SUPPORTED;
    }
    return 0;
}
