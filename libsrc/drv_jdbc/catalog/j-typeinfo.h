// The type-information result, read whole as soon as it is asked for: Java
// orders its rows by the Java type, and the mapping to ODBC types moves
// some of them, so the rows are put in the ODBC order (by DATA_TYPE; then,
// in the application's rows, a character type that keeps a long text before
// one that cuts it, as the database shows when the text is cast to the type;
// then by how closely the data source's type is that ODBC type: the type
// itself, a kindred type, a type merely carried as it; and among the
// character and binary types, one that takes a length first) and filtered
// by the type the application sees before DRV_Fetch hands them out. Whoever
// takes the first row of a type thus gets the data source's own type for
// it, one that keeps what is put in it.
//
// The application's rows name the type SQLDescribeCol and SQLColumns give a
// column of each type on the connection: a character or binary type whose
// columns are longer than the driver reads as one value is listed with the
// long type of its kind, or, where a declaration takes a length, with the
// longest length its type keeps; types ODBC has nothing for are left out.
#pragma once
#include <cstdint>
#include <vector>

struct JdbcConn;
struct JdbcStmt;
struct JdbcTypeRows;

// What the driver keeps of one held row for its own use.
struct TypeRowFacts {
    int32_t javaType;    // DATA_TYPE as Java gave it
    uint8_t closeness;   // a CatalogCloseness
};

// For whom the rows are held.
enum class TypeRowsFor {
    Application,   // SQLGetTypeInfo
    Driver,        // the connection's type-information cache: every row, sized as Java says
};

// On a statement just set up with the type-information result (its row
// fix-up and js_typeFilter set): reads every row, maps, orders and filters
// them and keeps them as the statement's held rows, which DRV_Fetch hands
// out. The application's rows of every type, made to answer a character or
// binary type or all of them, are also kept by the connection
// (conn/j-typerows.h) where every declaration could be tried. facts, when
// given, receives one entry per held row. 0 or the failing fetch's code
// (its message on the statement).
int JdbcHoldTypeRows(int32_t stmt, TypeRowsFor forWhom, std::vector<TypeRowFacts>* facts);

// A statement of the connection's own for a query of the driver's: its
// results are of a row or a few, read at once (no transaction of the
// driver's own, nor a look at the catalog's keys, for them), and a result
// that streams in the driver's own transaction meanwhile stays where it is.
// Freed with the object.
class JdbcOwnStatement {
public:
    explicit JdbcOwnStatement(JdbcConn* c);
    ~JdbcOwnStatement();
    JdbcOwnStatement(const JdbcOwnStatement&) = delete;
    JdbcOwnStatement& operator=(const JdbcOwnStatement&) = delete;
    // 0, or the code of the failed allocation (its messages on the
    // connection's list).
    int status() const { return status_; }
    int32_t handle() const { return handle_; }

private:
    JdbcConn* c_;
    int32_t building_;
    int32_t handle_ = 0;
    int status_ = 0;
};

// On a statement just reset, js_typeFilter set: describes the result as
// the rows the connection keeps were, and holds those of the type asked
// for, with no call into Java. 0 or ER_NO_MEMORY.
int JdbcHoldKeptTypeRows(JdbcStmt* s, const JdbcTypeRows& kept);
