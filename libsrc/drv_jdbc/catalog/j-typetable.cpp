/*
 * Picks a written-down table of type rows for a connection and turns it into the rows that
 * connection keeps. JdbcTypeTableOf matches the product, driver name and driver version against
 * kTables, runs the table's own server check if it has one, and stores the outcome on the
 * connection. JdbcTypeTableLacks then asks the database whether the application has types the
 * table cannot know. JdbcKeepTableTypeRows splits the rows, sorts them for the connection's ODBC
 * version and writes them into a DATASET that JdbcTypeRowsKeep takes. A failed check in the first
 * two steps leads away from the table, and its message is not left on the connection's error list.
 */
#include "drv_jdbc/catalog/j-typetable.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_catalog.h"
#include "agent/errcodes.h"
#include "drv_jdbc/catalog/j-catalog-cols.h"
#include "drv_jdbc/catalog/j-catalog-fix.h"
#include "drv_jdbc/catalog/j-typeinfo.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-typerows.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/sqltypes.h"

// One known pairing of database and JDBC driver. The members point at constants of static storage
// and own nothing, so the pointer a connection holds in jc_typeTable needs no release.
struct JdbcTypeTable {
    // Compared whole with what the driver returns, as driverName is; only driverVersion is a
    // prefix.
    const char* product;         // DatabaseMetaData.getDatabaseProductName
    const char* driverName;      // getDriverName
    // The closing dot matters: "42.5." accepts "42.5.4" but not "42.50.1".
    const char* driverVersion;   // what getDriverVersion starts with
    // Whether the server is the database itself, not another speaking its
    // protocol under its name (null: any is).
    bool (*itself)(JdbcConn*);
    // The query whose row says the database has types of the application's
    // that the rows lack, and the types (ODBC 2 codes) they are listed
    // under; null: none.
    const char* lacking;
    // Must stay empty where lacking is null: JdbcTypeTableLacks prepares lacking as soon as the
    // asked type is found here.
    std::span<const int16_t> lackingUnder;
    // The rows in ODBC 3 codes, their values separated by '|', NULL for none.
    std::span<const char* const> rows;
};

namespace {

// PostgreSQL through its JDBC driver 42.5: the enum types are the
// application's types it lists, as long text.
constexpr const char* kPostgresRows[] = {
    "text|-10|2147483647|'|'|NULL|1|1|3|1|0|0|NULL|NULL|NULL|-10|NULL|NULL|NULL",
    "xml|-10|0|'|'|NULL|1|1|3|1|0|0|NULL|NULL|NULL|-10|NULL|NULL|NULL",
    "name|-10|2147483647|'|'|NULL|1|1|3|1|0|0|NULL|NULL|NULL|-10|NULL|NULL|NULL",
    "varchar|-9|60000|'|'|max length|1|1|3|1|0|0|NULL|NULL|NULL|-9|NULL|NULL|NULL",
    "timetz|-9|9|'|'|precision|1|0|3|1|0|0|NULL|NULL|NULL|-9|NULL|NULL|NULL",
    "bpchar|-8|60000|'|'|length|1|1|3|1|0|0|NULL|NULL|NULL|-8|NULL|NULL|NULL",
    "char|-8|1|'|'|length|1|1|3|1|0|0|NULL|NULL|NULL|-8|NULL|NULL|NULL",
    "bool|-7|1|'|'|NULL|1|0|3|1|0|0|NULL|0|0|-7|NULL|NULL|NULL",
    "bit|-7|1|'|'|length|1|0|3|1|0|0|NULL|0|0|-7|NULL|NULL|NULL",
    "int8|-5|19|NULL|NULL|NULL|1|0|3|0|0|0|NULL|0|0|-5|NULL|10|NULL",
    "bigserial|-5|19|NULL|NULL|NULL|1|0|3|0|0|1|NULL|0|0|-5|NULL|10|NULL",
    "oid|-5|19|NULL|NULL|NULL|1|0|3|1|0|0|NULL|0|0|-5|NULL|10|NULL",
    "bytea|-4|2147483647|'|'|NULL|1|1|3|1|0|0|NULL|NULL|NULL|-4|NULL|NULL|NULL",
    "text|-1|2147483647|'|'|NULL|1|1|3|1|0|0|NULL|NULL|NULL|-1|NULL|NULL|NULL",
    "xml|-1|0|'|'|NULL|1|1|3|1|0|0|NULL|NULL|NULL|-1|NULL|NULL|NULL",
    "name|-1|2147483647|'|'|NULL|1|1|3|1|0|0|NULL|NULL|NULL|-1|NULL|NULL|NULL",
    "bpchar|1|60000|'|'|length|1|1|3|1|0|0|NULL|NULL|NULL|1|NULL|NULL|NULL",
    "char|1|1|'|'|length|1|1|3|1|0|0|NULL|NULL|NULL|1|NULL|NULL|NULL",
    "numeric|2|1000|NULL|NULL|precision,scale|1|0|3|0|0|0|NULL|0|1000|2|NULL|10|NULL",
    "money|2|19|NULL|NULL|NULL|1|1|3|1|0|0|NULL|2|2|2|NULL|10|NULL",
    "int4|4|10|NULL|NULL|NULL|1|0|3|0|0|0|NULL|0|0|4|NULL|10|NULL",
    "serial|4|10|NULL|NULL|NULL|1|0|3|0|0|1|NULL|0|0|4|NULL|10|NULL",
    "int2|5|5|NULL|NULL|NULL|1|0|3|0|0|0|NULL|0|0|5|NULL|10|NULL",
    "smallserial|5|5|NULL|NULL|NULL|1|0|3|0|0|1|NULL|0|0|5|NULL|10|NULL",
    "float4|7|7|NULL|NULL|NULL|1|0|3|0|0|0|NULL|NULL|NULL|7|NULL|10|NULL",
    "float8|8|15|NULL|NULL|NULL|1|0|3|0|0|0|NULL|NULL|NULL|8|NULL|10|NULL",
    "varchar|12|60000|'|'|max length|1|1|3|1|0|0|NULL|NULL|NULL|12|NULL|NULL|NULL",
    "timetz|12|9|'|'|precision|1|0|3|1|0|0|NULL|NULL|NULL|12|NULL|NULL|NULL",
    "date|91|10|'|'|NULL|1|0|3|1|0|0|NULL|NULL|NULL|9|1|NULL|NULL",
    "time|92|15|'|'|precision|1|0|3|1|0|0|NULL|0|6|9|2|NULL|NULL",
    "timestamp|93|26|'|'|precision|1|0|3|1|0|0|NULL|0|6|9|3|NULL|NULL",
    "timestamptz|93|26|'|'|precision|1|0|3|1|0|0|NULL|0|6|9|3|NULL|NULL",
};
// 0 stands for a request for every type, which would include the enums too. A request for any
// other code, such as 4 for integers, is answered without running the query.
constexpr int16_t kPostgresLackingUnder[] = {0, SQL_LONGVARCHAR, SQL_WLONGVARCHAR};

// H2 2.1 lists its own types alone, whatever the database holds and
// whatever its compatibility mode.
constexpr const char* kH2Rows[] = {
    "CHARACTER LARGE OBJECT|-10|2147483647|'|'|LENGTH|1|1|3|0|0|0|CHARACTER LARGE OBJECT|NULL|NULL|-10|NULL|NULL|NULL",
    "CHARACTER VARYING|-9|60000|'|'|LENGTH|1|1|3|0|0|0|CHARACTER VARYING|NULL|NULL|-9|NULL|NULL|NULL",
    "VARCHAR_IGNORECASE|-9|60000|'|'|LENGTH|1|0|3|0|0|0|VARCHAR_IGNORECASE|NULL|NULL|-9|NULL|NULL|NULL",
    "CHARACTER|-8|60000|'|'|LENGTH|1|1|3|0|0|0|CHARACTER|NULL|NULL|-8|NULL|NULL|NULL",
    "BOOLEAN|-7|1|NULL|NULL|NULL|1|0|3|0|0|0|BOOLEAN|0|0|-7|NULL|NULL|NULL",
    "TINYINT|-6|3|NULL|NULL|NULL|1|0|3|0|0|0|TINYINT|0|0|-6|NULL|10|NULL",
    "BIGINT|-5|19|NULL|NULL|NULL|1|0|3|0|0|0|BIGINT|0|0|-5|NULL|10|NULL",
    "BINARY LARGE OBJECT|-4|2147483647|X'|'|LENGTH|1|0|3|0|0|0|BINARY LARGE OBJECT|NULL|NULL|-4|NULL|NULL|NULL",
    "BINARY VARYING|-3|60000|X'|'|LENGTH|1|0|3|0|0|0|BINARY VARYING|NULL|NULL|-3|NULL|NULL|NULL",
    "BINARY|-2|60000|X'|'|LENGTH|1|0|3|0|0|0|BINARY|NULL|NULL|-2|NULL|NULL|NULL",
    "UUID|-2|16|'|'|NULL|1|0|3|0|0|0|UUID|NULL|NULL|-2|NULL|NULL|NULL",
    "CHARACTER LARGE OBJECT|-1|2147483647|'|'|LENGTH|1|1|3|0|0|0|CHARACTER LARGE OBJECT|NULL|NULL|-1|NULL|NULL|NULL",
    "CHARACTER|1|60000|'|'|LENGTH|1|1|3|0|0|0|CHARACTER|NULL|NULL|1|NULL|NULL|NULL",
    "NUMERIC|2|100000|NULL|NULL|PRECISION,SCALE|1|0|3|0|1|0|NUMERIC|0|32767|2|NULL|10|NULL",
    "DECFLOAT|2|100000|NULL|NULL|PRECISION|1|0|3|0|0|0|DECFLOAT|0|0|2|NULL|10|NULL",
    "INTEGER|4|10|NULL|NULL|NULL|1|0|3|0|0|0|INTEGER|0|0|4|NULL|10|NULL",
    "SMALLINT|5|5|NULL|NULL|NULL|1|0|3|0|0|0|SMALLINT|0|0|5|NULL|10|NULL",
    "REAL|7|7|NULL|NULL|NULL|1|0|3|0|0|0|REAL|NULL|NULL|7|NULL|10|NULL",
    "DOUBLE PRECISION|8|15|NULL|NULL|NULL|1|0|3|0|0|0|DOUBLE PRECISION|NULL|NULL|8|NULL|10|NULL",
    "CHARACTER VARYING|12|60000|'|'|LENGTH|1|1|3|0|0|0|CHARACTER VARYING|NULL|NULL|12|NULL|NULL|NULL",
    "VARCHAR_IGNORECASE|12|60000|'|'|LENGTH|1|0|3|0|0|0|VARCHAR_IGNORECASE|NULL|NULL|12|NULL|NULL|NULL",
    "DATE|91|10|DATE '|'|NULL|1|0|3|0|0|0|DATE|NULL|NULL|9|1|NULL|NULL",
    "TIME|92|18|TIME '|'|SCALE|1|0|3|0|0|0|TIME|0|9|9|2|NULL|NULL",
    "TIMESTAMP|93|29|TIMESTAMP '|'|SCALE|1|0|3|0|0|0|TIMESTAMP|0|9|9|3|NULL|NULL",
};

// The settings PostgreSQL 10 to 17 report to a client as it connects.
constexpr std::string_view kPostgresReported[] = {
    "application_name",  "client_encoding", "DateStyle",       "default_transaction_read_only",
    "in_hot_standby",    "integer_datetimes", "IntervalStyle", "is_superuser",
    "scram_iterations",  "server_encoding", "server_version",  "session_authorization",
    "standard_conforming_strings", "TimeZone",
};

// The settings a PostgreSQL server reported as the connection began, and
// its version; false where they cannot be read.
bool reportedSettings(JdbcConn* c, std::vector<std::string>* names, std::string* version)
{
    // Each early exit below clears the pending Java exception, since JNI allows hardly any further
    // call while one is pending. On false, names may already hold some entries, so the caller must
    // not use them.
    JNIEnv* env = c->jc_jniEnv;
    if (!env) return false;
    jobject statuses = nullptr, keys = nullptr, array = nullptr, value = nullptr;
    // Called by name on the connection object, as this is a method of PostgreSQL's JDBC driver and
    // not of java.sql.Connection. A connection without it ends here with false, and no table is
    // used.
    if (CallObjectMethod(env, c->jc_connection, nullptr, "getParameterStatuses", "()Ljava/util/Map;", &statuses) ||
        !statuses) {
        env->ExceptionClear();
        return false;
    }
    JLocal<jobject> map(env, statuses);
    if (CallObjectMethod(env, map, nullptr, "keySet", "()Ljava/util/Set;", &keys) || !keys) {
        env->ExceptionClear();
        return false;
    }
    JLocal<jobject> keySet(env, keys);
    if (CallObjectMethod(env, keySet, nullptr, "toArray", "()[Ljava/lang/Object;", &array) || !array) {
        env->ExceptionClear();
        return false;
    }
    JLocal<jobjectArray> all(env, static_cast<jobjectArray>(array));
    const jsize n = env->GetArrayLength(all);
    for (jsize i = 0; i < n; i++) {
        // Released at the end of each turn, so the number of local references does not grow with
        // the number of settings.
        JLocal<jobject> name(env, env->GetObjectArrayElement(all, i));
        char* text = name ? jStringDup(env, static_cast<jstring>(name.get()), 1) : nullptr;
        // One unreadable name fails the whole read: skipping it could hide the very setting that
        // tells another server apart.
        if (!text) {
            env->ExceptionClear();
            return false;
        }
        names->push_back(text);
        free(text);
    }
    JLocal<jstring> key(env, env->NewStringUTF("server_version"));
    if (!key || CallObjectMethod(env, map, nullptr, "get", "(Ljava/lang/Object;)Ljava/lang/Object;", &value,
                                 key.get()) || !value) {
        env->ExceptionClear();
        return false;
    }
    // Takes over the local reference in value, so it is released on return; value itself stays
    // usable for the conversion below.
    JLocal<jobject> held(env, value);
    char* text = jStringDup(env, static_cast<jstring>(value), 1);
    if (text) *version = text;
    free(text);
    return text != nullptr;
}

// False both when the settings cannot be read and when they are not PostgreSQL's; either way
// findTable gives no table.
bool postgresItself(JdbcConn* c)
{
    std::vector<std::string> names;
    std::string version;
    return reportedSettings(c, &names, &version) && JdbcPostgresItself(names, version);
}

// The H2 entry has no server check and no query, so a match on its names and version is enough,
// and JdbcTypeTableLacks answers false for it without a statement.
const JdbcTypeTable kTables[] = {
    {"PostgreSQL", "PostgreSQL JDBC Driver", "42.5.", postgresItself,
     "SELECT 1 FROM pg_catalog.pg_type WHERE typtype = 'e' LIMIT 1", kPostgresLackingUnder, kPostgresRows},
    {"H2", "H2 JDBC Driver", "2.1.", nullptr, nullptr, {}, kH2Rows},
};

constexpr int kNameSize = 256;

// Empty on failure, which equals no product or driver name in kTables and starts with none of the
// versions. The error is cleared because a failed lookup only means that no table is used.
std::string metaText(JdbcConn* c, const char* method)
{
    char buf[kNameSize] = "";
    if (jDatabaseMetaData_callString(c, c->jc_metaData, method, buf, kNameSize) != 0) {
        AgentErrClear(&c->jc_errors);
        return {};
    }
    return buf;
}

const JdbcTypeTable* findTable(JdbcConn* c)
{
    // JET's names are the JDBC driver's read's to make.
    if (!c->jc_metaData || c->jc_options.co_jet) return nullptr;
    const std::string product = metaText(c, "getDatabaseProductName");
    for (const JdbcTypeTable& t : kTables) {
        // The product is compared first, so the driver's name is asked for only where the product
        // already matches.
        if (product != t.product || metaText(c, "getDriverName") != t.driverName) continue;
        // rfind with position 0 tests only the start of the text. A mismatch ends the search, so a
        // second entry for the same product and driver with another version would not be reached.
        if (metaText(c, "getDriverVersion").rfind(t.driverVersion, 0) != 0) return nullptr;
        // The server check comes last because it makes several calls into Java, and only the entry
        // that matched everything else needs it.
        return !t.itself || t.itself(c) ? &t : nullptr;
    }
    return nullptr;
}

// Splits at every bar and has no escape, so a value cannot contain one. In
// "text|-10|2147483647|'|'|NULL|1..." the quotes are two values, the literal prefix and suffix,
// each a single quote. Empty values are kept, so the position in the result is the column number.
// The views point into the row text, which must outlive them.
std::vector<std::string_view> fields(std::string_view row)
{
    std::vector<std::string_view> out;
    for (size_t at = 0;;) {
        const size_t bar = row.find('|', at);
        out.push_back(row.substr(at, bar == std::string_view::npos ? std::string_view::npos : bar - at));
        if (bar == std::string_view::npos) return out;
        at = bar + 1;
    }
}

// Writes one value in the form its column's shape asks for: text shapes as they stand, the others
// parsed as a decimal integer.
int writeCell(DSCOL* col, int32_t r, CatalogShape shape, std::string_view v, bool odbc2DataType)
{
    // Leaves the cell as DS_ReuseFromColDesc set it up, so a fresh cell must already read as NULL.
    if (v == "NULL") return 0;
    if (shape == CatalogShape::T128 || shape == CatalogShape::T254 || shape == CatalogShape::C1) {
        CatalogCellSetText(col, r, std::string(v).c_str());
        return 0;
    }
    int32_t n = 0;
    if (std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc()) return ER_GENERAL;
    // Set for the DATA_TYPE column alone; the same number elsewhere in the row, as in
    // SQL_DATA_TYPE, is written unchanged.
    if (odbc2DataType) n = SqlTypeOdbc2(n);
    if (int rc = CellWrite(col, r, Cell::Signed(n))) return rc;
    col->dc_ind[r] = IND_VALUE;
    return 0;
}

}  // namespace

bool JdbcPostgresItself(const std::vector<std::string>& reported, const std::string& version)
{
    // Names are compared exactly, including case, and one unknown name is enough to refuse. A
    // listed name that was not reported does not count against the server.
    for (const std::string& name : reported) {
        if (std::find(std::begin(kPostgresReported), std::end(kPostgresReported), name) == std::end(kPostgresReported))
            return false;
    }
    // "15.18", "15.18 (Debian 15.18-0+deb12u1)"; "16beta1" and "11.2-YB-2.18" are none of ours.
    int major = 0;
    const char* end = version.data() + version.size();
    // Reads the leading digits only: "15.18 (Debian...)" gives 15 and leaves after at ".18", while
    // "9.6.24" gives 9 and is refused.
    const auto [after, ec] = std::from_chars(version.data(), end, major);
    if (ec != std::errc() || major < 10) return false;
    const char* at = after;
    while (at < end && (*at == '.' || (*at >= '0' && *at <= '9'))) ++at;
    // What follows the digits and dots decides: the end of the text or a space passes, while
    // "16beta1" stops at "b" and "11.2-YB-2.18" at "-", so both fail.
    return at == end || *at == ' ';
}

const JdbcTypeTable* JdbcTypeTableOf(JdbcConn* c)
{
    // The flag is separate from the pointer because null is an answer too: without it, a
    // connection that has no table would repeat the metadata calls each time.
    if (!c->jc_typeTableDecided) {
        c->jc_typeTable = findTable(c);
        c->jc_typeTableDecided = 1;
    }
    return c->jc_typeTable;
}

bool JdbcTypeTableMayLack(const JdbcTypeTable& t, int16_t asked)
{
    for (int16_t under : t.lackingUnder)
        if (under == asked) return true;
    return false;
}

bool JdbcTypeTableLacks(JdbcConn* c, const JdbcTypeTable& t, int16_t asked)
{
    // Spares the statement where the asked type cannot be affected, and keeps a null lacking from
    // being prepared.
    if (!JdbcTypeTableMayLack(t, asked)) return false;
    const JdbcOwnStatement own(c);
    if (own.status()) {
        AgentErrClear(&c->jc_errors);
        return true;
    }
    // Zeroed so that DS_Free can run even if prepare or execute fails and the fetch never fills
    // it.
    DATASET row{};
    // Only a fetch that succeeds with no row proves there are no such types. A row or a failure at
    // any step makes none false, and the function returns true.
    const bool none = DRV_Prepare(own.handle(), t.lacking) == 0 && DRV_Execute(own.handle()) == 0 &&
                      DRV_Fetch(own.handle(), 1, &row) == 0 && row.ds_nrows == 0;
    DS_Free(&row);
    return !none;
}

int JdbcKeepTableTypeRows(JdbcStmt* s, const JdbcTypeTable& t, bool whole)
{
    // The description the JDBC driver's result has: both JDBC drivers give
    // the flags as booleans, kept as bits.
    JdbcCatalogColumns(s, CAT_TypeInfo, 0);
    const CatalogFacts& f = kCatalogRows[CAT_TypeInfo];
    // Has to precede DS_ReuseFromColDesc, which lays out the cells from these descriptions;
    // JdbcTypeRowsKeep is given the same ones.
    for (int i = 0; i < s->js_nCols && i < f.ncols; i++) {
        if (f.cols[i].shape != CatalogShape::SB) continue;
        s->js_cols[i].cd_bindtype = BT_BIT;
        s->js_cols[i].cd_buflen = 1;
    }
    const auto n = static_cast<int32_t>(t.rows.size());
    // An ODBC 2 connection's date and time types have codes of their own,
    // which put them elsewhere in the order by DATA_TYPE.
    const bool odbc2 = s->js_conn->jc_odbcVersion != 3;
    std::vector<std::vector<std::string_view>> table;
    for (const char* row : t.rows) table.push_back(fields(row));
    // The sort key is the second value, DATA_TYPE, in the codes the application will see. For ODBC
    // 2 a date has code 9 and comes before varchar's 12; for ODBC 3 it has 91 and comes after.
    auto code = [odbc2](const std::vector<std::string_view>& v) {
        int16_t type = 0;
        if (v.size() > 1) std::from_chars(v[1].data(), v[1].data() + v[1].size(), type);
        return odbc2 ? SqlTypeOdbc2(type) : type;
    };
    // Stable, because rows of one type are already written in order of preference: int8 must stay
    // ahead of bigserial and oid under -5, as callers take the first row of a type.
    std::stable_sort(table.begin(), table.end(), [&](const auto& x, const auto& y) { return code(x) < code(y); });
    DATASET rows{};
    int rc = DS_ReuseFromColDesc(s->js_cols, s->js_nCols, n, &rows);
    for (int32_t r = 0; rc == 0 && r < n; r++) {
        const std::vector<std::string_view>& v = table[static_cast<size_t>(r)];
        // Checked before any cell is written, so that v[c] below stays within the row; a row with
        // a value too many or too few fails the call.
        if (v.size() != static_cast<size_t>(rows.ds_ncols)) rc = ER_GENERAL;
        for (int c = 0; rc == 0 && c < rows.ds_ncols; c++)
            rc = writeCell(&rows.ds_cols[c], r, f.cols[c].shape, v[c], odbc2 && c == 1);
    }
    if (rc == 0) {
        // Set only once every cell is written.
        rows.ds_nrows = n;
        JdbcTypeRowsKeep(s->js_conn, rows, s->js_cols, s->js_nCols, !whole);
        // The keep call's success is read from whether the connection now holds rows; if it holds
        // none, that is reported as lack of memory.
        if (!JdbcTypeRowsKept(s->js_conn)) rc = ER_NO_MEMORY;
    }
    DS_Free(&rows);
    return rc;
}
