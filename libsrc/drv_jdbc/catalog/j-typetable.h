// The type-information rows of the databases the driver knows, written
// down: SQLGetTypeInfo answers them on such a connection without the JDBC
// driver's read of the catalog (PostgreSQL's lists every one of its hundreds
// of types, twice over, and the declarations are then tried on the
// database), which in a fresh process is most of what a connect that asks
// for type information costs (pyodbc asks for four types at every connect).
//
// A table is the answer the JDBC driver's read gives on the connection
// (j-typeinfo.h) for the database's own types, as the JDBC driver of the
// versions it names describes them; JET's types (DECIMAL for NUMERIC and
// BIGINT) are read as before. PostgreSQL also lists the application's enum
// types, as long text: where the type asked for is one they are listed
// under, the database is asked whether it has any, and where it has, the
// JDBC driver's read answers. (A type of the application's that only shares
// the name of one of the database's types is not listed as that type, as
// the JDBC driver's read did.)
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct JdbcConn;
struct JdbcStmt;
struct JdbcTypeTable;

// The table of the connection's database and JDBC driver, or null; decided
// once per connection (uses jc_jniEnv). Servers of other makes speak
// PostgreSQL's protocol, and its JDBC driver calls each of them PostgreSQL,
// with types of their own: the table is PostgreSQL's where the server
// reports a version of PostgreSQL's own form, 10 or later, and none but the
// settings PostgreSQL itself reports as a connection begins (others add
// their own to tell themselves apart); a server that cannot be told is read
// through the JDBC driver.
const JdbcTypeTable* JdbcTypeTableOf(JdbcConn* c);
// That judgment, of the names of the settings reported and server_version.
bool JdbcPostgresItself(const std::vector<std::string>& reported, const std::string& version);

// Whether the table's rows of the type asked for (its ODBC 2 code; 0: every
// type) may lack types of the application's.
bool JdbcTypeTableMayLack(const JdbcTypeTable& t, int16_t asked);

// Whether the database has a type of the application's that the table's
// rows of the type asked for lack: true where the database cannot say (the
// JDBC driver's read then answers). Runs a statement of the connection's
// own where it must (uses jc_jniEnv).
bool JdbcTypeTableLacks(JdbcConn* c, const JdbcTypeTable& t, int16_t asked);

// On a statement just reset: describes it as the JDBC driver's result of
// type information and keeps the table's rows, in the connection's ODBC
// version, as the rows the connection keeps (conn/j-typerows.h), partial
// unless `whole`. 0 or ER_NO_MEMORY.
int JdbcKeepTableTypeRows(JdbcStmt* s, const JdbcTypeTable& t, bool whole);
