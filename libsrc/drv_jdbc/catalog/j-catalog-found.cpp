/*
 * Fills the marked empty catalog and schema names of a catalog operation from what the connection
 * can tell. The constructor copies the given arguments, and resolve points entries of that copy at
 * strings the object owns, so the caller's struct stays unchanged and the pointers args() hands
 * out last no longer than the object. Marks are read from the given arguments, answers go to the
 * copy.
 */
#include "drv_jdbc/catalog/j-catalog-found.h"

#include <cstring>
#include <optional>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-ask.h"
#include "drv_jdbc/stmt/j-stmt.h"

namespace {

constexpr int kNameSize = 4096;

// The schema of the relation an unqualified name finds, the name quoted so
// that it is read as written, never as SQL.
const char kSchemaOnPath[] =
    "SELECT n.nspname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.oid = pg_catalog.to_regclass(pg_catalog.quote_ident(?))";

bool marked_empty(const CatalogArgs* a, int i)
{
    return (a->ca_whereFound & (1u << i)) && a->ca_str[i] && !*a->ca_str[i];
}

// The connection's current schema; "" when the JDBC driver does not tell it.
std::string current_schema(JdbcStmt* s)
{
    JdbcConn* c = s->js_conn;
    std::string name(kNameSize, '\0');
    c->jc_jniEnv = s->js_jniEnv;
    // A driver without the call (ER_NOT_CAPABLE) tells none.
    const int rc = jConnection_getSchema(c, c->jc_connection, name.data(), kNameSize);
    // Cleared on success and failure alike: a driver that cannot tell its schema leaves no error
    // on the connection, and the caller just sees "".
    AgentErrClear(&c->jc_errors);
    if (rc) return "";
    name.resize(strlen(name.c_str()));
    return name;
}

}  // namespace

bool JCatalogFound::everyTableHasASchema(JdbcStmt* s)
{
    return JdbcSchemaOnSearchPath(s->js_conn) || !current_schema(s).empty();
}

JCatalogFound::JCatalogFound(const CatalogArgs* given) : given_(given)
{
    if (given) args_ = *given;
}

int JCatalogFound::resolve(JdbcStmt* s)
{
    if (!given_ || resolved_) return 0;
    resolved_ = true;
    JdbcConn* c = s->js_conn;
    // Places 0 and 3 hold catalogs; a schema at 1 or 4 has its table name right after it, at 2 or
    // 5.
    for (int i = 0; i < 6; i++) {
        if (!marked_empty(given_, i)) continue;
        const bool catalog = i == 0 || i == 3;
        std::string name;
        if (catalog) {
            name.assign(kNameSize, '\0');
            if (int rc = jCall<JM_Connection_getCatalog>(s, c->jc_connection,
                                                         JText{name.data(), kNameSize, nullptr, c->jc_wide}))
                return rc;
            name.resize(strlen(name.c_str()));
        } else {
            const char* table = given_->ca_str[i + 1];
            if (!table || !*table) continue;
            if (JdbcSchemaOnSearchPath(c)) {
                const std::optional<std::string> schema = JdbcAskCatalog(s, kSchemaOnPath, table);
                // No answer leaves the name empty as given; an answer of empty text also sets
                // nowhere_, which makes the operation return no rows.
                if (!schema) continue;
                if (schema->empty()) nowhere_ = true;
                name = *schema;
            } else {
                name = current_schema(s);
            }
        }
        if (name.empty()) continue;
        found_[i] = std::move(name);
        // The pointer is taken after the move, from the member itself, since a short string's text
        // may lie inside the string object.
        args_.ca_str[i] = found_[i].data();
    }
    return 0;
}
