// The Java calls that do more than call (a text into the caller's buffer, a
// question by method name ...), by hand; every other
// call is jCall, jInvoke or jCallStatic (j-call.h) with its row of
// j-methods.inc. Each takes its context record first (a JdbcConn or a
// JdbcStmt: the JNI environment, the UTF-8 flag and the error list of the
// call), then the Java object, the method's arguments and the outputs; it
// returns an ErrCode with a Java failure already posted on the context's
// error list. Column and parameter indexes are 1-based. Objects come back
// as local references. Connecting through a driver or data source is
// conn/j-datasource.h, the XA resource xa/j-xaresource.h; the calls that
// change what a connection does next (values as streams, dates, the serial
// value) stmt/j-stmtcalls.h.
#pragma once
#include <jni.h>
#include <sqltypes.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "agent/agent_catalog.h"
#include "drv_jdbc/jni/j-call.h"

struct JdbcConn;
struct JdbcStmt;
struct LongDataCell;

// ---- java.sql.Connection and java.sql.Statement ---------------------------------------------------------------------
// The other calls of both: jCall (j-call.h) with their rows; the serial
// value: stmt/j-stmtcalls.h.

// Connection.getSchema; ER_NOT_CAPABLE, with nothing posted, for a driver
// that cannot tell (before JDBC 4.1, or refusing it).
int jConnection_getSchema(JdbcConn* c, jobject conn, char* buf, int size);

// ---- java.sql.PreparedStatement and java.sql.CallableStatement ------------------------------------------------------
// The other calls of both: jCall with their rows (a parameter value's text
// as JValueText or JDecimalText, its bytes as JByteArray, an output's text,
// bytes, long value or date as JText, JTextW, JBytes, JLongValue,
// JDateParts); SavepointChanges.executeBatch and executeSingleRow, which run
// a statement's batch or single-row change, through jCallStatic; values
// as streams and dates: stmt/j-stmtcalls.h.

// A decimal output's plain text (no exponent) into a long text cell; a Java
// null gives the length 0.
int jCallableStatement_getDecimalLong(JdbcStmt* s, jobject cs, int index, LongDataCell* cell);

// ---- java.sql.ResultSet and java.sql.ResultSetMetaData ------------------------------------------------------------
// The other calls of both: jCall with their rows (texts as JText, JTextW or
// JNewText, bytes as JBytes, long values as JLongValue, dates as
// JDateParts). The fetch moves whole blocks of rows through RowBlockReader
// (stmt/j-fetch.cpp); the getters serve the tests and the benchmarks.

// The cursor name cut to the buffer (ER_TRUNCATED, nothing posted).
int jResultSet_getCursorName(JdbcStmt* s, jobject rs, char* buf, int size, uint16_t* length);
// Decimal values as plain text (no exponent), anything else as getString,
// into the buffer as JText in the code page.
int jResultSet_getString_5(JdbcStmt* s, jobject rs, int index, char* buf, int* length, int size);
// strncpy-style copy into 40 bytes: NUL-padded, unterminated at 40 bytes or
// more (the wrapper tests read it).
int jResultSetMetaData_getColumnLabelBuf(JdbcStmt* s, jobject md, int column, char* buf40);

// ---- java.sql.DatabaseMetaData ---------------------------------------------------------------------------------------

// Questions by method name (the driver information's and the connect's),
// of the signatures ()Ljava/lang/String;, ()Z and ()I: buffer text with
// jc_wide, or the value.
int jDatabaseMetaData_callString(JdbcConn* c, jobject md, const char* method, char* buf, int size);
int jDatabaseMetaData_callBoolean(JdbcConn* c, jobject md, const char* method, jboolean* out);
int jDatabaseMetaData_callInt(JdbcConn* c, jobject md, const char* method, jint* out);

// The Java method of each catalog row (agent/catalog_rows.inc).
inline constexpr JMethodId kCatalogMethods[CAT_COUNT] = {
#define CATALOG(name, odbc, api, kind, args, format, trace, method, ...) JM_##method,
#define CATALOG_PART(name, kind, method, cols) JM_##method,
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
};

namespace jcatalog {

// The Java methods the agent's own handling of a row asks beside the row's
// own, with the names they take: the row's texts from the first one given.
struct Beside {
    JMethodId method;
    CatalogRow row;
    int firstText;
};
inline constexpr Beside kBeside[] = {
    {JM_DBMD_getImportedKeys, CAT_ForeignKeys, 3},
    {JM_DBMD_getExportedKeys, CAT_ForeignKeys, 0},
    {JM_DBMD_getVersionColumns, CAT_SpecialColumns, 0},
    {JM_DBMD_getFunctions, CAT_Procedures, 0},
};

// How a catalog query's k-th String argument reaches Java: the Java form of
// the row's text that it is (Unset when it is none); this is part of what
// each catalog function returns.
constexpr JCatalogMark markOf(JMethodId m, int k)
{
    if (k >= jsig::argCount(kJMethods[m].sig)) return JCatalogMark::Unset;
    int row = -1, first = 0;
    for (int r = 0; r < CAT_FUNCTIONS && row < 0; r++)
        if (kCatalogMethods[r] == m) row = r;
    for (const Beside& b : kBeside)
        if (row < 0 && b.method == m) row = b.row, first = b.firstText;
    if (row < 0) return JCatalogMark::Unset;
    const CatalogFacts& f = kCatalogRows[row];
    if (first + k >= f.texts) return JCatalogMark::Unset;
    switch (f.args[f.textAt[first + k]].java) {
    case CatalogJava::NE: return JCatalogMark::NullOrEmptyIsNull;
    case CatalogJava::N: return JCatalogMark::NullIsNull;
    case CatalogJava::E: return JCatalogMark::NullIsEmpty;
    default: return JCatalogMark::Unset;
    }
}

// Whether the rows name exactly a query's String arguments.
constexpr bool marksFit(JMethodId m)
{
    const char* sig = kJMethods[m].sig;
    const int n = jsig::argCount(sig);
    for (int k = 0; k < 6; k++) {
        const bool text = k < n && jsig::argIs(sig, k, "Ljava/lang/String;");
        if (text != (markOf(m, k) != JCatalogMark::Unset)) return false;
    }
    return true;
}

template <JMethodId M, size_t I, class T>
auto arg(const T& a)
{
    if constexpr (jsig::argIs(kJMethods[M].sig, static_cast<int>(I), "Ljava/lang/String;")) {
        constexpr JCatalogMark mark = markOf(M, static_cast<int>(I));
        const char* text = a;
        return JCatalogText{text, mark};
    } else {
        return a;
    }
}

template <JMethodId M, class... A, size_t... I>
int query(JdbcStmt* s, jobject md, jobject* out, std::index_sequence<I...>, const A&... a)
{
    return jCall<M>(s, md, out, arg<M, I>(a)...);
}

}  // namespace jcatalog

// A catalog query (DatabaseMetaData.getColumns ...) into its ResultSet, its
// texts made Java values by the query's row of kCatalogQueries; the other
// arguments as jCall takes them.
template <JMethodId M, class... A>
int jCatalogQuery(JdbcStmt* s, jobject md, jobject* out, const A&... a)
{
    static_assert(jcatalog::marksFit(M), "no catalog row (agent/catalog_rows.inc) names the query's texts");
    return jcatalog::query<M>(s, md, out, std::index_sequence_for<A...>{}, a...);
}

// getTables with its trace of the arguments; types (the table types, split
// at commas) is changed in place.
int jDatabaseMetaData_getTables(JdbcStmt* s, jobject md, const char* catalog, const char* schema, const char* table,
                                char* types, jobject* out);
