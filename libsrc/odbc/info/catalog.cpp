#include "odbc/info/catalog.h"

#include <sqlext.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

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

constexpr unsigned bit(int i) { return 1u << i; }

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

// What sets one catalog function apart, from its row. Masks have bit i for
// name i.
struct CatalogFn {
    int names = 0;
    unsigned required = 0;     // must not be NULL
    unsigned pattern = 0;      // read as a search pattern by the agent; NULL becomes "%"
    unsigned identifier = 0;   // must not be NULL when names are identifiers
    unsigned keyTable = 0;     // NULL reaches the agent empty
    int types = -1;            // SQLTables: the name that is the type list
    // Catalogs and schemas that are ordinary arguments of the functions that
    // name one table or procedure: given empty (and names not read as
    // identifiers), where the connection finds it.
    unsigned whereFound = 0;
};

constexpr CatalogFn fnOf(const CatalogFacts& f)
{
    CatalogFn fn;
    fn.names = f.texts;
    for (int i = 0; i < f.texts; i++) {
        const CatalogArg& a = f.args[f.textAt[i]];
        const unsigned b = bit(i);
        if (a.rule == CatalogRule::Required) fn.required |= b;
        if (a.rule == CatalogRule::Required || a.rule == CatalogRule::Object) fn.identifier |= b;
        if (a.rule == CatalogRule::KeyTable) fn.keyTable |= b;
        if (a.rule == CatalogRule::Found) fn.whereFound |= b;
        if (a.reading == CatalogReading::Pattern) fn.pattern |= b;
        if (a.reading == CatalogReading::Types) fn.types = i;
    }
    return fn;
}

template <size_t... R>
constexpr std::array<CatalogFn, CAT_FUNCTIONS> fnsOf(std::index_sequence<R...>)
{
    return {fnOf(kCatalogRows[R])...};
}

constexpr std::array<CatalogFn, CAT_FUNCTIONS> kFns = fnsOf(std::make_index_sequence<CAT_FUNCTIONS>{});

SQLRETURN runCatalog(Stmt* s, const CatalogCall& a, const CatalogFacts& row, const CatalogFn& fn)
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
        const bool typeList = i == fn.types;
        if (!text[i]) {
            // A null name restricts nothing, while an empty one names objects
            // without a catalog or schema, or matches only the empty name. The
            // agent takes the foreign-key slot's table names as given or not.
            isNull[i] = !(fn.pattern & bit(i)) && !(fn.keyTable & bit(i));
            names[i] = (fn.pattern & bit(i)) ? "%" : "";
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
    if (fn.types >= 0 && !isNull[fn.types]) {
        std::string types = TypeListQuote(names[fn.types]);
        const uint16_t flags = s->st_conn->cn_flags;
        if ((flags & CNF_INCLUDE_VIEWS) && TypeListFind(types.c_str(), "'TABLE'") &&
            !TypeListFind(types.c_str(), "'VIEW'"))
            types += ",'VIEW'";
        if (flags & CNF_INCLUDE_ALL) types.clear();
        names[fn.types] = types;
    }

    // The trace line shows the names, then (SQLStatistics) the values that
    // follow them.
    if (row.trace && g_traceMode.load(std::memory_order_relaxed)) {
        int after = 0;
        while (after < row.nums && row.numAt[after] < row.textAt[fn.names - 1]) ++after;
        if (fn.names == 3 && row.nums - after == 2) {
            TraceODBC(row.trace, names[0].c_str(), names[1].c_str(), names[2].c_str(),
                      static_cast<uint16_t>(nums[after]), static_cast<uint16_t>(nums[after + 1]));
        } else {
            TraceODBC(row.trace, names[0].c_str(), names[1].c_str(), names[2].c_str(),
                      fn.names > 3 ? names[3].c_str() : "");
        }
    }

    CatalogArgs args{};
    for (int i = 0; i < fn.names; i++) args.ca_str[i] = isNull[i] ? nullptr : names[i].data();
    for (int i = 0; i < 3; i++) args.ca_num[i] = nums[i];
    if (!ids) args.ca_whereFound = static_cast<uint8_t>(fn.whereFound);
    const auto slot = reinterpret_cast<int (*)(int32_t, const CatalogArgs*)>(AgentOpsSlot(s->st_agent->ops, row.slot));
    return opened(s, AgentCall(slot, s->st_hStmt, static_cast<const CatalogArgs*>(&args)));
}

// A function without names asks for one SQL type's rows (SQL_ALL_TYPES: every type's).
SQLRETURN runTypes(Stmt* s, const CatalogFacts& row, int16_t type)
{
    if (type != SQL_ALL_TYPES && !SqlTypeKnown(type)) return fail(s, ER_BAD_SQL_TYPE);
    if (int rc = prepareStatement(s)) return fail(s, rc);
    const auto slot = reinterpret_cast<int (*)(int32_t, int)>(AgentOpsSlot(s->st_agent->ops, row.slot));
    return opened(s, AgentCall(slot, s->st_hStmt, static_cast<int>(type)));
}

}  // namespace

SQLRETURN CatalogRun(Stmt* s, CatalogRow row, const CatalogCall& call)
{
    const CatalogFacts& f = kCatalogRows[row];
    return f.texts ? runCatalog(s, call, f, kFns[row]) : runTypes(s, f, call.nums[0]);
}
