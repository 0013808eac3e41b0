// The rows SQLGetTypeInfo hands out, kept by the connection once they were
// read whole (every type, each declaration tried): applications ask at
// connect for a few types one after another (pyodbc for four), and each
// answer read anew costs the catalog's whole list of types and the tries of
// the declarations again. A later call takes the rows of its type from
// these instead, without the database.
//
// They are what the database said when they were read, and go as soon as
// that may have changed on the connection: after every statement it runs
// (any statement may run code of the application's, a function or a
// trigger, that creates or drops a type or domain), at every end of a
// transaction (a type created in it and rolled back) and wherever the
// connection forgets what it learnt of its catalog (stmt/j-rowbound.h).
#pragma once
#include <cstdint>

struct COLDESC;
struct DATASET;
struct JdbcConn;

struct JdbcTypeRows {
    DATASET* rows;    // every row, in the order and with the codes handed out
    COLDESC* cols;    // the result's description
    uint16_t nCols;
    // The driver's own rows of the database's types, which may lack types
    // of the application's (catalog/j-typetable.h).
    bool partial;
};

// Keeps copies of the rows and their description in place of any kept
// before; nothing is kept without memory.
void JdbcTypeRowsKeep(JdbcConn* c, const DATASET& rows, const COLDESC* cols, uint16_t nCols, bool partial = false);
// The rows kept, or null.
const JdbcTypeRows* JdbcTypeRowsKept(const JdbcConn* c);
// Drops the rows kept.
void JdbcTypeRowsForget(JdbcConn* c);
