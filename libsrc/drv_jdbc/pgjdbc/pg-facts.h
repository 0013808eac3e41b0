// What PostgreSQL's JDBC driver, and the server behind it, do otherwise than
// the other databases the driver reaches (jTDS's SQL Server, H2): one
// question each, asked by the code that depends on the answer. A connection
// knows at its connect whether its database is PostgreSQL (jc_postgres);
// outside this folder nothing asks that itself, so that what depends on
// that JDBC driver or that server is found here by name.
#pragma once
#include <cstring>

#include "drv_jdbc/conn/j-conn.h"

// Whether a database product (DatabaseMetaData's name) is PostgreSQL.
inline bool JdbcProductIsPostgres(const char* product) { return product && strcmp(product, "PostgreSQL") == 0; }

// ---- its JDBC driver ----------------------------------------------------------

// It reads a result by its fetch size only inside a transaction: in
// autocommit mode it takes the whole result into the Java heap at execute.
inline bool JdbcStreamsOnlyInTxn(const JdbcConn* c) { return c->jc_postgres; }
// Its round trips can be guarded, its savepoint around each statement kept,
// and its transaction state read (pg-guard.h, pg-refused.h, pg-txnstate.h).
inline bool JdbcIsPgJdbc(const JdbcConn* c) { return c->jc_postgres; }
// A statement's execute waits for the answer to a cancel its own query
// timeout sent (its cancelSignalTimeout), where the connection's cancelQuery
// stops whatever runs at once.
inline bool JdbcCancelsThroughConnection(const JdbcConn* c) { return c->jc_postgres; }
// Its getProcedures lists procedures alone, its functions apart.
inline bool JdbcListsFunctionsApart(const JdbcConn* c) { return c->jc_postgres; }

// ---- the server ---------------------------------------------------------------

// Every table has a schema; one named alone is found on the search path.
inline bool JdbcSchemaOnSearchPath(const JdbcConn* c) { return c->jc_postgres; }
// Its SQL's literal forms: dollar quotes, E'' strings, and backslashes in
// plain strings where standard_conforming_strings is off.
inline bool JdbcReadsPgLiterals(const JdbcConn* c) { return c->jc_postgres; }
// It takes a boolean only where a boolean goes (a bit goes as text of no
// type, typed by where it goes), and refuses a parameter of another type
// there, which the driver learns from.
inline bool JdbcTypesBooleansByPlace(const JdbcConn* c) { return c->jc_postgres; }
// A statement it refuses inside a transaction ends that transaction (a
// call described before its inputs are set may find no function).
inline bool JdbcRefusalFailsTxn(const JdbcConn* c) { return c->jc_postgres; }
// Its catalog tells a SELECT's keys, by which the driver bounds the rows a
// SELECT by key can have.
inline bool JdbcCatalogBoundsRows(const JdbcConn* c) { return c->jc_postgres; }
// Its type names, sizes and comparisons are PostgreSQL's (the catalog's
// repairs, the columns' descriptions, the cursor library's comparisons).
inline bool JdbcHasPgTypes(const JdbcConn* c) { return c->jc_postgres; }
