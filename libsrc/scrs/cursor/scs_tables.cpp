// Which catalog table each table of a cursor's FROM list is. A name the
// statement qualifies is looked up under its owner; an unqualified one under
// every owner and, when several hold it, in the schema the database reads
// first (the user's, where the database cannot tell it). Every catalog call
// of the cursor then names that table exactly: the key of a table of the
// same name under another owner would find another row.
#include <sqlext.h>

#include <cctype>
#include <string>
#include <vector>

#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "scrs/cursor/scs_catalog.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/scs.h"
#include "util/utlog.h"

namespace {

struct Candidate {
    std::string qualifier, owner, name, type;
};

// A temporary table may be found before any schema of the search order (as
// PostgreSQL searches pg_temp first).
bool temporary(const Candidate& k)
{
    std::string t = k.type;
    for (char& ch : t) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return t.find("TEMP") != std::string::npos;
}

std::string connectionText(ScsCursor* c, AgentPropId id)
{
    char buf[256] = "";
    uint16_t len = 0;
    if (ScsLower()->DRV_GetProperty(c->sc->sc_hdbc, id, buf, sizeof buf, &len) != 0) return "";
    buf[sizeof buf - 1] = '\0';
    return buf;
}

int refuse(ScsCursor* c, int code, const std::string& text)
{
    log_error("scs_p_GetTblDescs: %s", text.c_str());
    AgentErrPostMsg(ScsErrors(c), text.c_str(), code);
    return code;
}

// The one table an unqualified name held by several owners stands for: the
// one the database reads, in the schema it reads unqualified names in first
// (the user's, where that is the user's), when it can tell that schema and
// no temporary table of the name comes before it. Where it cannot tell that
// schema, the user's own table: a name without an owner is looked for under
// the user's name first. Otherwise the cursor fails rather than guess: the
// table is not found when none is the user's, else it is ambiguous.
int readTable(ScsCursor* c, const std::vector<Candidate>& found, const std::string& name, int idCase,
              const Candidate** pick)
{
    char user[256] = "";
    int16_t len = 0;
    if (SCS_GetInfo(ScsLowerBinding(), c->sc->sc_hdbc, SQL_USER_NAME, user, sizeof user, &len) != 0) user[0] = '\0';
    const std::string owner = ScsCatalogName(c, user, idCase);
    std::string current = connectionText(c, PROP_CURRENT_SCHEMA);
    if (current.empty()) current = owner;
    const Candidate* first = nullptr;
    int inCurrent = 0;
    bool shadowed = false;
    for (const Candidate& k : found) {
        if (!current.empty() && ScsSameIdentifier(k.owner, current, idCase)) {
            first = &k;
            ++inCurrent;
        }
    }
    for (const Candidate& k : found) shadowed = shadowed || (&k != first && temporary(k));
    if (inCurrent == 1 && !shadowed) {
        *pick = first;
        return 0;
    }
    bool mine = false;
    for (const Candidate& k : found) mine = mine || (!owner.empty() && ScsSameIdentifier(k.owner, owner, idCase));
    if (!mine)
        return refuse(c, ER_TABLE_NOT_FOUND,
                      "Table " + name + " is held by several owners, none of them the user: name it with its owner");
    return refuse(c, ER_DUP_TABLE_NAME,
                  "Table " + name + " is held by several owners and the database may read another than the user's: name it with its owner");
}

}  // namespace

ScsCatalogNames ScsTableNames(const ScsCursor* c, size_t n)
{
    if (n < c->tableNames.size()) return c->tableNames[n];
    return ScsCatalogNamesOf(c, c->main.tables[n]);
}

int ScsResolveTables(ScsCursor* c)
{
    c->tableNames.clear();
    if (int rc = ScsHelpers(c)) return rc;
    const int idCase = ScsIdentifierCase(c);
    std::vector<ScsCatalogNames> resolved;
    for (const SCTABLE& t : c->main.tables) {
        const ScsCatalogNames want = ScsCatalogNamesOf(c, t);
        int rc = ScsCatalogRead(c->hstmtKeys, CAT_Tables, want.qualifier.empty() ? nullptr : want.qualifier.c_str(),
                                want.owner.empty() ? "%" : want.owner.c_str(), want.name.c_str());
        DATASET rows{};
        if ((rc = ScsCatalogRows(c, c->hstmtKeys, rc, "scs_p_GetTblDescs", &rows))) {
            log_error("scs_p_GetTblAttribs: DRV_DDTables failed (%s).", want.name.c_str());
            ScsCollectErrors(c);
            return rc;
        }
        std::vector<Candidate> found;
        for (int32_t r = 0; r < rows.ds_nrows; ++r) {
            Candidate k{ScsCellText(&rows, 0, r), ScsCellText(&rows, 1, r), ScsCellText(&rows, 2, r),
                        ScsCellText(&rows, 3, r)};
            // The names were patterns (an underscore matches any character):
            // only the table itself counts.
            if (!ScsSameIdentifier(k.name, want.name, idCase)) continue;
            if (!want.owner.empty() && !ScsSameIdentifier(k.owner, want.owner, idCase)) continue;
            if (!want.qualifier.empty() && !k.qualifier.empty() &&
                !ScsSameIdentifier(k.qualifier, want.qualifier, idCase))
                continue;
            found.push_back(std::move(k));
        }
        DS_Free(&rows);
        const Candidate* pick = nullptr;
        if (found.empty()) return refuse(c, ER_TABLE_NOT_FOUND, "Table " + want.name + " does not exist.");
        if (found.size() == 1) {
            pick = &found[0];
        } else if (!want.owner.empty()) {
            return refuse(c, ER_DUP_TABLE_NAME, "Table " + want.owner + "." + want.name +
                                                    " names more than one table: name it with its catalog");
        } else if ((rc = readTable(c, found, want.name, idCase, &pick))) {
            return rc;
        }
        resolved.push_back({pick->qualifier.empty() ? want.qualifier : pick->qualifier,
                            pick->owner.empty() ? want.owner : pick->owner, pick->name});
    }
    c->tableNames = std::move(resolved);
    return 0;
}
