// Declarations of the database's types tried on a statement of the
// connection's own: how a column of each is described, and whether a
// character type keeps a long text, without ending a transaction the
// connection is in when the database refuses one.
#include "drv_jdbc/catalog/j-typeprobe.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "drv_jdbc/catalog/j-catalog-rows.h"
#include "drv_jdbc/catalog/j-typeinfo.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stmtprop.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using namespace jtypeinfo;

namespace {

// Local references of setting the probe statement's option, as the property
// slot pushes them.
constexpr jint kProbeFrame = 64;

// While the connection is inside a transaction a refused declaration would
// end it on some databases: the tries run after a savepoint, rolled back to
// when one fails. Without a savepoint nothing is tried.
class Savepoint {
public:
    explicit Savepoint(JdbcConn* c) : c_(c), stmt_(c->jc_jniEnv)
    {
        jboolean autoCommit = JNI_TRUE;
        if (jCall<JM_Connection_getAutoCommit>(c, c->jc_connection, &autoCommit) == 0 && autoCommit) return;
        inTxn_ = true;
        // Nor does the driver set one inside a transaction the application
        // opened with SQL text.
        if (JdbcInTextTxn(c)) return;
        // This savepoint would go with the JDBC driver's own.
        pause_.emplace(c, c->jc_jniEnv, c->jc_connection);
        usable_ = jCall<JM_Connection_createStatement>(c, c->jc_connection, stmt_.out()) == 0 && stmt_ &&
                  jCall<JM_Statement_execute>(c, stmt_.get(), nullptr, "SAVEPOINT zdx_declared") == 0;
        AgentErrClear(&c->jc_errors);
    }
    ~Savepoint()
    {
        if (usable_) jCall<JM_Statement_execute>(c_, stmt_.get(), nullptr, "RELEASE SAVEPOINT zdx_declared");
        if (stmt_) jCall<JM_Statement_close>(c_, stmt_.get());
        AgentErrClear(&c_->jc_errors);
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    bool usable() const { return usable_ || !inTxn_; }
    // A try failed: what it did is undone.
    void failed()
    {
        if (usable_) usable_ = jCall<JM_Statement_execute>(c_, stmt_.get(), nullptr, "ROLLBACK TO SAVEPOINT zdx_declared") == 0;
    }

private:
    JdbcConn* c_;
    JLocal<jobject> stmt_;
    std::optional<JdbcAutosavePause> pause_;
    bool inTxn_ = false;
    bool usable_ = false;
};

// What one column of a probe gave: its description and, where its value
// was read, the value as text (nullopt for NULL).
struct Probed {
    Declared declared;
    std::optional<std::string> value;
};

// The statement the declarations are tried on, for the catalog statement
// owner. failure: the code of a try that failed for another reason than the
// database's refusal (its messages on the owner's list), after which
// nothing more is tried. untried: a try left out, no savepoint being had.
struct Probe {
    int32_t handle;
    Savepoint* guard;
    JdbcStmt* owner;
    int failure = 0;
    bool untried = false;
};

// A try failed: the database refused it when it still runs a statement
// that cannot fail; else the try failed for the reason that one fails for
// (the driver or the VM refused the call, the connection is gone), which
// fails the catalog call.
void tryFailed(Probe* p)
{
    p->guard->failed();
    const int rc = DRV_Prepare(p->handle, "SELECT 1");
    JdbcStmt* probe = JdbcStmtLookup(p->handle);
    if (rc == 0 || !probe) {
        if (probe) AgentErrClear(&probe->js_errors);
        return;
    }
    p->failure = rc;
    AgentErrMoveAll(&p->owner->js_errors, &probe->js_errors);
}

// Runs SELECT e1, e2, ... on the probe statement and describes its
// columns. With a text, the expressions may name it as t and the values
// are read too. Nothing where the database refuses it (what it did is
// undone) or the try fails otherwise (p->failure).
std::optional<std::vector<Probed>> select(Probe* p, const std::vector<std::string>& exprs, const std::string* text)
{
    if (p->failure) return std::nullopt;
    if (!p->guard->usable()) {
        p->untried = true;
        return std::nullopt;
    }
    const int32_t probe = p->handle;
    std::string sql = "SELECT ";
    for (size_t i = 0; i < exprs.size(); i++) sql += (i ? ", " : "") + exprs[i];
    // The text goes to the database once, however many types it is cast to.
    if (text) sql += " FROM (SELECT '" + *text + "' AS t) zdx_text";
    uint16_t count = 0;
    COLDESC* cols = nullptr;
    bool ok = DRV_Prepare(probe, sql.c_str()) == 0 && DRV_DescribeCols(probe, &count, &cols) == 0 &&
              count == exprs.size();
    std::vector<Probed> out;
    for (size_t i = 0; ok && i < count; i++) out.push_back({{cols[i].cd_type16, cols[i].cd_precision}, {}});
    ColDescFree(cols, count);
    if (ok && text) {
        DATASET row{};
        ok = DRV_Execute(probe) == 0 && DRV_Fetch(probe, 1, &row) == 0 && row.ds_nrows == 1 &&
             row.ds_ncols == static_cast<int32_t>(count);
        for (size_t i = 0; ok && i < count; i++) {
            if (row.ds_cols[i].dc_ind[0] != IND_NULL) out[i].value = CatalogCellText(row.ds_cols[i], 0);
        }
        DS_Free(&row);
    }
    if (JdbcStmt* st = JdbcStmtLookup(probe)) AgentErrClear(&st->js_errors);
    if (!ok) {
        tryFailed(p);
        return std::nullopt;
    }
    return out;
}

// The expressions selected together (when together is set) where the
// database takes them so, else each alone; nullopt for one it refuses.
std::vector<std::optional<Probed>> selectEach(Probe* p, const std::vector<std::string>& exprs, const std::string* text,
                                              bool together)
{
    std::vector<std::optional<Probed>> out(exprs.size());
    if (together && !exprs.empty()) {
        if (auto all = select(p, exprs, text)) {
            std::move(all->begin(), all->end(), out.begin());
            return out;
        }
        if (exprs.size() == 1) return out;
    }
    for (size_t i = 0; i < exprs.size(); i++) {
        if (auto one = select(p, {exprs[i]}, text)) out[i] = std::move((*one)[0]);
    }
    return out;
}

// Whether a text cast to a type came back shorter than a column of the
// type is described, or not at all.
bool cutsText(const Probed& p, const std::string& text)
{
    if (!p.value) return true;
    std::string got = *p.value;
    // A fixed-width type pads it.
    while (!got.empty() && got.back() == ' ') got.pop_back();
    const int32_t length = p.declared.length;
    const size_t whole = length > 0 ? std::min(text.size(), static_cast<size_t>(length)) : text.size();
    return got != text.substr(0, whole);
}

}  // namespace

int jtypeinfo::describeDeclarations(JdbcStmt* s, const std::vector<Declaration>& decls,
                                    std::vector<std::optional<Declared>>* found, bool* allTried)
{
    std::vector<std::optional<Declared>>& out = *found;
    out.assign(decls.size(), std::nullopt);
    if (decls.empty()) return 0;
    JdbcConn* c = s->js_conn;
    c->jc_jniEnv = s->js_jniEnv;
    const JdbcOwnStatement own(c);
    if (int rc = own.status()) {
        AgentErrMoveAll(&s->js_errors, &c->jc_errors);
        return rc;
    }
    const int32_t probe = own.handle();
    int failure = 0;
    {
        Savepoint guard(c);
        Probe p{probe, &guard, s};
        const std::string text(static_cast<size_t>(kJdbcLongThreshold) + 1, 'x');
        std::vector<std::string> nulls, casts;
        std::vector<size_t> asked;   // the declaration of each cast
        for (size_t i = 0; i < decls.size(); i++) {
            nulls.push_back("CAST(NULL AS " + decls[i].text + ")");
            if (!decls[i].cutsAsked) continue;
            casts.push_back("CAST(t AS " + decls[i].text + ")");
            asked.push_back(i);
        }
        std::vector<std::string> both = nulls;
        both.insert(both.end(), casts.begin(), casts.end());
        std::vector<std::optional<Probed>> described, given;
        if (auto all = select(&p, both, casts.empty() ? nullptr : &text)) {
            described.assign(all->begin(), all->begin() + static_cast<ptrdiff_t>(nulls.size()));
            given.assign(all->begin() + static_cast<ptrdiff_t>(nulls.size()), all->end());
        } else {
            described = selectEach(&p, nulls, nullptr, true);
            // The casts of the declarations described; when none was
            // refused, a cast failed the statement: each alone at once.
            std::vector<std::string> left;
            std::vector<size_t> at;
            for (size_t k = 0; k < asked.size(); k++) {
                if (!described[asked[k]]) continue;
                left.push_back(casts[k]);
                at.push_back(k);
            }
            given.resize(asked.size());
            auto each = selectEach(&p, left, &text, left.size() < asked.size());
            for (size_t j = 0; j < at.size(); j++) given[at[j]] = std::move(each[j]);
        }
        for (size_t i = 0; i < decls.size(); i++)
            if (described[i]) out[i] = described[i]->declared;
        for (size_t k = 0; k < asked.size(); k++)
            if (out[asked[k]]) out[asked[k]]->cuts = !given[k] || cutsText(*given[k], text);
        failure = p.failure;
        *allTried = !p.untried;
    }
    return failure;
}

JdbcOwnStatement::JdbcOwnStatement(JdbcConn* c) : c_(c), building_(c->jc_typeInfoBuilding)
{
    if ((status_ = DRV_AllocStmt(c->jc_handle, &handle_)) != 0) return;
    const int32_t oneRow = 1;
    {
        JStmtScope scope(handle_, kProbeFrame);
        if (!scope.status()) JdbcStmtPropSet(scope.stmt(), PROP_BOUNDED_ROWS, &oneRow);
    }
    c->jc_typeInfoBuilding = 1;
}

JdbcOwnStatement::~JdbcOwnStatement()
{
    if (status_) return;
    DRV_FreeStmt(handle_);
    c_->jc_typeInfoBuilding = building_;
}

