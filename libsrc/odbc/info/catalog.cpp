#include "odbc/info/catalog.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent_catalog.h"
#include "agent/errcodes.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/trace.h"
#include "odbc/info/catalog_names.h"
#include "odbc/info/getinfo.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/stmt.h"
#include "util/utstr.h"

namespace {

using Slot = int (*AgentOps::*)(int32_t, const CatalogArgs*);

// What sets one catalog function apart. Masks have bit i for name i.
struct CatalogFn {
    Slot slot;
    int names;
    unsigned required;     // must not be NULL
    unsigned percent;      // NULL becomes "%"
    unsigned pattern;      // read as a search pattern by the agent
    unsigned identifier;   // must not be NULL when names are identifiers
    bool tables;           // SQLTables: the fourth name is the type list
    const char* trace;     // null: no trace line
    // Catalogs and schemas that are ordinary arguments of the functions that
    // name one table or procedure: given empty (and names not read as
    // identifiers), where the connection finds it.
    unsigned whereFound;
};

constexpr unsigned bit(int i) { return 1u << i; }

constexpr CatalogFn kColumnPrivileges{&AgentOps::DRV_DDColumnPrivileges, 4, bit(2), bit(3), bit(3),
                                      bit(2) | bit(3), false,
                                      "Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n", bit(0) | bit(1)};
constexpr CatalogFn kColumns{&AgentOps::DRV_DDColumns, 4, 0, bit(1) | bit(2) | bit(3), bit(1) | bit(2) | bit(3),
                             bit(2) | bit(3), false, "Qualifier='%s' Owner='%s' Name='%s' Column='%s'\n", 0};
constexpr CatalogFn kForeignKeys{&AgentOps::DRV_DDForeignKeys, 6, 0, 0, 0, 0, false, nullptr,
                                 bit(0) | bit(1) | bit(3) | bit(4)};
constexpr CatalogFn kPrimaryKeys{&AgentOps::DRV_DDPrimaryKeys, 3, bit(2), 0, 0, bit(2), false,
                                 "Qualifier='%s' Owner='%s' Name='%s'\n", bit(0) | bit(1)};
constexpr CatalogFn kProcedureColumns{&AgentOps::DRV_DDProcedureColumns, 4, 0, bit(1) | bit(2) | bit(3),
                                      bit(1) | bit(2) | bit(3), bit(2) | bit(3), false, nullptr, bit(0)};
constexpr CatalogFn kProcedures{&AgentOps::DRV_DDProcedures, 3, 0, bit(1) | bit(2), bit(1) | bit(2), bit(2), false,
                                nullptr, 0};
constexpr CatalogFn kSpecialColumns{&AgentOps::DRV_DDSpecialColumns, 3, bit(2), 0, 0, bit(2), false,
                                    "Qualifier='%s' Owner='%s' Name='%s'\n", bit(0) | bit(1)};
constexpr CatalogFn kStatistics{&AgentOps::DRV_DDStatistics, 3, bit(2), 0, 0, bit(2), false,
                                "Qualifier='%s' Owner='%s' Name='%s' Unique=%u Accuracy=%u\n", bit(0) | bit(1)};
constexpr CatalogFn kTablePrivileges{&AgentOps::DRV_DDTablePrivileges, 3, 0, bit(1) | bit(2), bit(1) | bit(2),
                                     bit(2), false, "Qualifier='%s' Owner='%s' Name='%s'\n", bit(0)};
constexpr CatalogFn kTables{&AgentOps::DRV_DDTables, 4, 0, bit(1) | bit(2), bit(1) | bit(2), bit(2), true,
                            "Qualifier='%s' Owner='%s' Name='%s' Type='%s'\n", 0};

// A catalog call's arguments: its names with their lengths, and its 16-bit
// values in the order the call gives them.
struct CatalogCall {
    const SQLCHAR* text[6];
    int16_t len[6];
    int16_t nums[3];
};

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

// The catalog is given by name; identifiers follow the connection's rules.
int identifierRules(Conn* c, IdentifierRules* r)
{
    std::string quote;
    int16_t idCase = 0;
    if (int rc = ConnInfoText(c, SQL_IDENTIFIER_QUOTE_CHAR, &quote)) return rc;
    if (int rc = ConnInfoShort(c, SQL_IDENTIFIER_CASE, &idCase)) return rc;
    if (int rc = ConnInfoText(c, SQL_SEARCH_PATTERN_ESCAPE, &r->escape)) return rc;
    r->quote = quote.size() == 1 ? quote[0] : ' ';
    r->identifierCase = idCase;
    return 0;
}

// The statement ready for a new catalog result: 0 or the code.
int prepareStatement(Stmt* s)
{
    StmtClose(s);
    if (!StmtIsIdle(s)) return ER_SEQUENCE;
    StmtFreeResultCols(s);
    return 0;
}

SQLRETURN opened(Stmt* s, int rc)
{
    if (rc) return StmtAgentFail(s, rc);
    StmtEnter(s, StmtEvent::OpenResult);
    return SQL_SUCCESS;
}

SQLRETURN runCatalog(Stmt* s, const CatalogCall& a, const CatalogFn& fn)
{
    if (int rc = prepareStatement(s)) return fail(s, rc);
    const int16_t* nums = a.nums;
    const char* text[6] = {};
    for (int i = 0; i < fn.names; i++) text[i] = reinterpret_cast<const char*>(a.text[i]);
    const int16_t* len = a.len;

    // A negative length other than SQL_NTS says nothing of where a name
    // ends: refused, never read as far as a NUL.
    for (int i = 0; i < fn.names; i++)
        if (len[i] < 0 && len[i] != SQL_NTS) return fail(s, ER_BAD_LENGTH);
    const bool ids = s->st_metadataId != 0;
    for (int i = 0; i < fn.names; i++) {
        const unsigned required = fn.required | (ids ? fn.identifier : 0);
        if (!text[i] && (required & bit(i))) return fail(s, ER_BAD_ARGUMENT);
    }
    IdentifierRules rules;
    if (ids) {
        if (int rc = identifierRules(s->st_conn, &rules)) return StmtAgentFail(s, rc);
    }

    std::string names[6];
    bool isNull[6] = {};
    for (int i = 0; i < fn.names; i++) {
        const bool typeList = fn.tables && i == 3;
        if (!text[i]) {
            // A null name restricts nothing, while an empty one names objects
            // without a catalog or schema, or matches only the empty name. The
            // agent takes the foreign-key slot's table names as given or not.
            const bool keyTable = fn.slot == &AgentOps::DRV_DDForeignKeys && (i == 2 || i == 5);
            isNull[i] = !(fn.percent & bit(i)) && !keyTable;
            names[i] = (fn.percent & bit(i)) ? "%" : "";
            continue;
        }
        // A search pattern's characters are its own, quotes included (the
        // pattern 'a_b' matches no name a_b); an ordinary name given in
        // quotes loses them.
        char* copy = nullptr;
        if (typeList || ids || (fn.pattern & bit(i))) s_strndup(&copy, text[i], len[i]);
        else s_strndup_unquote(&copy, text[i], len[i]);
        if (!copy) return fail(s, ER_NO_MEMORY);
        names[i] = copy;
        free(copy);
        if (typeList || !ids) continue;
        names[i] = IdentifierName(names[i], rules);
        if (fn.pattern & bit(i)) names[i] = LiteralPattern(names[i], rules.escape);
    }
    if (fn.tables && !isNull[3]) {
        std::string types = TypeListQuote(names[3]);
        const uint16_t flags = s->st_conn->cn_flags;
        if ((flags & CNF_INCLUDE_VIEWS) && TypeListFind(types.c_str(), "'TABLE'") &&
            !TypeListFind(types.c_str(), "'VIEW'"))
            types += ",'VIEW'";
        if (flags & CNF_INCLUDE_ALL) types.clear();
        names[3] = types;
    }

    if (fn.trace && g_traceMode.load(std::memory_order_relaxed)) {
        if (fn.slot == &AgentOps::DRV_DDStatistics) {
            TraceODBC(fn.trace, names[0].c_str(), names[1].c_str(), names[2].c_str(), static_cast<uint16_t>(nums[0]),
                      static_cast<uint16_t>(nums[1]));
        } else {
            TraceODBC(fn.trace, names[0].c_str(), names[1].c_str(), names[2].c_str(),
                      fn.names > 3 ? names[3].c_str() : "");
        }
    }

    CatalogArgs args{};
    for (int i = 0; i < fn.names; i++) args.ca_str[i] = isNull[i] ? nullptr : names[i].data();
    for (int i = 0; i < 3; i++) args.ca_num[i] = nums[i];
    if (!ids) args.ca_whereFound = static_cast<uint8_t>(fn.whereFound);
    const AgentOps* ops = s->st_agent->ops;
    return opened(s, AgentCall(ops->*fn.slot, s->st_hStmt, static_cast<const CatalogArgs*>(&args)));
}

}  // namespace

SQLRETURN ColumnPrivilegesImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen,
                               SQLCHAR* tab, SQLSMALLINT tabLen, SQLCHAR* col, SQLSMALLINT colLen)
{
    return runCatalog(s, {{cat, sch, tab, col}, {catLen, schLen, tabLen, colLen}, {}}, kColumnPrivileges);
}

SQLRETURN ColumnsImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                      SQLSMALLINT tabLen, SQLCHAR* col, SQLSMALLINT colLen)
{
    return runCatalog(s, {{cat, sch, tab, col}, {catLen, schLen, tabLen, colLen}, {}}, kColumns);
}

SQLRETURN ForeignKeysImpl(Stmt* s, SQLCHAR* pkCat, SQLSMALLINT pkCatLen, SQLCHAR* pkSch, SQLSMALLINT pkSchLen,
                          SQLCHAR* pkTab, SQLSMALLINT pkTabLen, SQLCHAR* fkCat, SQLSMALLINT fkCatLen, SQLCHAR* fkSch,
                          SQLSMALLINT fkSchLen, SQLCHAR* fkTab, SQLSMALLINT fkTabLen)
{
    return runCatalog(s,
                      {{pkCat, pkSch, pkTab, fkCat, fkSch, fkTab},
                       {pkCatLen, pkSchLen, pkTabLen, fkCatLen, fkSchLen, fkTabLen},
                       {}},
                      kForeignKeys);
}

SQLRETURN PrimaryKeysImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                          SQLSMALLINT tabLen)
{
    return runCatalog(s, {{cat, sch, tab}, {catLen, schLen, tabLen}, {}}, kPrimaryKeys);
}

SQLRETURN ProcedureColumnsImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen,
                               SQLCHAR* proc, SQLSMALLINT procLen, SQLCHAR* col, SQLSMALLINT colLen)
{
    return runCatalog(s, {{cat, sch, proc, col}, {catLen, schLen, procLen, colLen}, {}}, kProcedureColumns);
}

SQLRETURN ProceduresImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* proc,
                         SQLSMALLINT procLen)
{
    return runCatalog(s, {{cat, sch, proc}, {catLen, schLen, procLen}, {}}, kProcedures);
}

SQLRETURN SpecialColumnsImpl(Stmt* s, SQLUSMALLINT idType, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                             SQLSMALLINT schLen, SQLCHAR* tab, SQLSMALLINT tabLen, SQLUSMALLINT scope,
                             SQLUSMALLINT nullable)
{
    const auto num = [](SQLUSMALLINT v) { return static_cast<int16_t>(v); };
    return runCatalog(s, {{cat, sch, tab}, {catLen, schLen, tabLen}, {num(idType), num(scope), num(nullable)}},
                      kSpecialColumns);
}

SQLRETURN StatisticsImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                         SQLSMALLINT tabLen, SQLUSMALLINT unique, SQLUSMALLINT accuracy)
{
    const auto num = [](SQLUSMALLINT v) { return static_cast<int16_t>(v); };
    return runCatalog(s, {{cat, sch, tab}, {catLen, schLen, tabLen}, {num(unique), num(accuracy)}}, kStatistics);
}

SQLRETURN TablePrivilegesImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen,
                              SQLCHAR* tab, SQLSMALLINT tabLen)
{
    return runCatalog(s, {{cat, sch, tab}, {catLen, schLen, tabLen}, {}}, kTablePrivileges);
}

SQLRETURN TablesImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                     SQLSMALLINT tabLen, SQLCHAR* type, SQLSMALLINT typeLen)
{
    return runCatalog(s, {{cat, sch, tab, type}, {catLen, schLen, tabLen, typeLen}, {}}, kTables);
}

SQLRETURN GetTypeInfoImpl(Stmt* s, SQLSMALLINT type)
{
    if (type != SQL_ALL_TYPES && !SqlTypeKnown(type)) return fail(s, ER_BAD_SQL_TYPE);
    if (int rc = prepareStatement(s)) return fail(s, rc);
    return opened(s, AgentCall(s->st_agent->ops->DRV_DDTypeInfo, s->st_hStmt, static_cast<int>(type)));
}
