// The catalog and schema names a catalog operation asks Java for, where the
// ODBC layer marked an empty one as standing for where the connection finds
// the object (CatalogArgs::ca_whereFound): the connection's own catalog, and
// the schema its search for the unqualified name finds the table in
// (PostgreSQL: the first schema of the search path that holds it, asked of
// the catalog with the name bound as a value; other databases: the
// connection's current schema, as far as the JDBC driver tells it).
#pragma once
#include <string>

#include "agent/agent_catalog.h"

struct JdbcStmt;

class JCatalogFound {
public:
    explicit JCatalogFound(const CatalogArgs* given);
    JCatalogFound(const JCatalogFound&) = delete;
    JCatalogFound& operator=(const JCatalogFound&) = delete;

    // Inside the operation's statement scope, before Java is asked: fills
    // the marked empty names that the connection can tell. A name it cannot
    // tell stays empty, meaning objects without one, as unmarked. Looks
    // once. 0, or the failing call's code (posted on the statement).
    int resolve(JdbcStmt* s);
    // The names to ask Java for; null when the operation was given none.
    const CatalogArgs* args() const { return given_ ? &args_ : nullptr; }
    // A marked schema's table is in no schema the search reaches: the
    // operation answers no rows.
    bool nowhere() const { return nowhere_; }
    // Whether the database gives every table a schema, as far as the
    // connection tells (it names its current one): an empty schema then
    // matches no table.
    static bool everyTableHasASchema(JdbcStmt* s);

private:
    const CatalogArgs* given_;
    CatalogArgs args_{};
    std::string found_[6];
    bool nowhere_ = false;
    bool resolved_ = false;
};
