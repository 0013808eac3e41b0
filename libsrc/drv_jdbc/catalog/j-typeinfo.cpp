#include "drv_jdbc/catalog/j-typeinfo.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "drv_jdbc/catalog/j-catalog-fix.h"
#include "drv_jdbc/catalog/j-catalog-rows.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"
#include "drv_jdbc/conn/j-typerows.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stmtprop.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

constexpr int kTypeNameCol = 0;
constexpr int kDataTypeCol = 1;
constexpr int kColumnSizeCol = 2;
constexpr int kCreateParamsCol = 5;
constexpr int kMinScaleCol = 13;
constexpr int kMaxScaleCol = 14;
constexpr int kSqlDataTypeCol = 15;
// Local references of setting the probe statement's option, as the property
// slot pushes them.
constexpr jint kProbeFrame = 64;
// The length a declaration is tried with to see whether the type takes one.
constexpr int32_t kTriedLength = 7;

int32_t intCell(const DATASET& ds, int c, int32_t r, int32_t none)
{
    const DSCOL& col = ds.ds_cols[c];
    if (col.dc_ind[r] == IND_NULL) return none;
    const Cell v = CellRead(col, r);
    return v.kind == CellKind::Signed ? static_cast<int32_t>(v.i) : none;
}

void setInt(DATASET* ds, int c, int32_t r, int32_t v)
{
    DSCOL* col = &ds->ds_cols[c];
    CellWrite(col, r, Cell::Signed(v));
    col->dc_ind[r] = IND_VALUE;
}

int16_t dataType(const DATASET& ds, int32_t r)
{
    const DSCOL& c = ds.ds_cols[kDataTypeCol];
    if (c.dc_type != BT_SMALLINT) return 0;
    return static_cast<int16_t>(intCell(ds, kDataTypeCol, r, 0));
}

// The SQLT_* flags of a type; none for a type of no row.
uint16_t flagsOf(int32_t t)
{
    const SqlTypeRow* r = SqlTypeRowOf(t);
    return r ? r->flags : 0;
}

// A character or binary type whose columns are declared with a length.
bool takesLength(int32_t t)
{
    return (flagsOf(t) & (SQLT_HASLEN | SQLT_LONG)) == SQLT_HASLEN;
}

// A type name made of words alone, which a declaration can carry as it is;
// any other (quotes, parentheses, a statement's end) is never put in SQL.
bool plainName(const std::string& name)
{
    if (name.empty()) return false;
    for (unsigned char ch : name)
        if (!isalnum(ch) && ch != '_' && ch != ' ' && ch < 0x80) return false;
    return true;
}

// How the connection takes a declaration: how a column declared so is
// described (the mapped type, cd_type16, and the length) and, where it was
// asked, whether the type cuts what it is given.
struct Declared {
    int16_t type;
    int32_t length;
    bool cuts = false;
};

struct Declaration {
    std::string text;
    bool cutsAsked;   // a character type: whether it keeps a long text
};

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

// Describes SELECT CAST(NULL AS d) for each declaration d, on a statement of
// the connection's own: what SQLDescribeCol says of such a column. A
// declaration asked whether it cuts is also given a text longer than the
// driver reads as one value: a type that keeps its values gives it back
// whole, or as long as its columns are described; one that gives back
// less, or refuses it, cuts (PostgreSQL's name keeps 63 bytes of any text,
// without an error). All in one statement, else the descriptions and the
// texts apart, one by one where they fail together; nullopt for a
// declaration the database refuses (or when it cannot be asked safely:
// *allTried is then false). 0, or the code of a failure that is not the
// database's refusal (its messages on the statement's list).
int describeDeclarations(JdbcStmt* s, const std::vector<Declaration>& decls,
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

// The application's rows of the character and binary types, before their
// mapping: a type that takes a length keeps the longest a column of it is
// described with as that type; a type whose longest length Java does not
// tell is sized as the database describes a column declared without one
// (and left out, keep false, when it refuses such a column); where Java
// tells no declaration's parameters at all, a type that takes a length is
// found by declaring it with one. Types ODBC has nothing for are left out.
// cuts marks an unsized character type that cuts (or refuses) a long text.
// Only a character or binary type asked for (f; 0: every type) needs its
// rows sized. *allTried is false where a declaration could not be tried.
// 0, or the code of a failure of the declarations' tries that is not the
// database's refusal.
int sizeForApplication(JdbcStmt* s, DATASET* all, const std::vector<TypeRowFacts>& facts, int16_t f,
                       std::vector<bool>* keep, std::vector<bool>* cuts, bool* allTried)
{
    const int32_t n = all->ds_nrows;
    bool paramsTold = false;
    for (int32_t r = 0; r < n; r++) paramsTold = paramsTold || !CatalogCellText(all->ds_cols[kCreateParamsCol], r).empty();
    enum class Ask { Unsized, Length };
    struct Asked {
        int32_t row;
        Ask ask;
        int16_t type;
    };
    std::vector<Asked> asked;
    std::vector<Declaration> decls;
    const bool characters = f == 0 || (flagsOf(f) & SQLT_CHAR);
    const bool sized = f == 0 || (flagsOf(f) & SQLT_HASLEN);
    for (int32_t r = 0; r < n; r++) {
        if (facts[r].closeness == CC_NONE) {
            (*keep)[r] = false;
            continue;
        }
        if (!sized) continue;
        const int32_t size = intCell(*all, kColumnSizeCol, r, -1);
        const int16_t type = JdbcMapSqlType(facts[r].javaType, size, 0);
        if (!takesLength(type)) continue;
        const std::string name = CatalogCellText(all->ds_cols[kTypeNameCol], r);
        const bool params = !CatalogCellText(all->ds_cols[kCreateParamsCol], r).empty();
        if (size <= 0 && !plainName(name)) {
            (*keep)[r] = false;
        } else if (size <= 0) {
            asked.push_back({r, Ask::Unsized, type});
            decls.push_back({name, characters && (flagsOf(type) & SQLT_CHAR)});
        } else if (!params && !paramsTold && plainName(name)) {
            asked.push_back({r, Ask::Length, type});
            decls.push_back({name + "(" + std::to_string(kTriedLength) + ")", false});
        } else if (params && JdbcIsLong(size)) {
            setInt(all, kColumnSizeCol, r, static_cast<int32_t>(kJdbcLongThreshold));
        }
    }
    std::vector<std::optional<Declared>> found;
    *allTried = true;
    if (int rc = describeDeclarations(s, decls, &found, allTried)) return rc;
    for (size_t i = 0; i < asked.size(); i++) {
        const Asked& a = asked[i];
        const bool sameKind = found[i] && SqlTypeNarrow(found[i]->type) == SqlTypeNarrow(a.type);
        if (a.ask == Ask::Unsized) {
            if (sameKind) setInt(all, kColumnSizeCol, a.row, found[i]->length);
            else (*keep)[a.row] = false;
            (*cuts)[a.row] = sameKind && found[i]->cuts;
        } else if (sameKind && found[i]->length == kTriedLength) {
            const bool varying = !(flagsOf(a.type) & SQLT_PADDED);
            CatalogCellSetText(&all->ds_cols[kCreateParamsCol], a.row, varying ? "max length" : "length");
            if (JdbcIsLong(intCell(*all, kColumnSizeCol, a.row, -1)))
                setInt(all, kColumnSizeCol, a.row, static_cast<int32_t>(kJdbcLongThreshold));
        }
    }
    return 0;
}

// PostgreSQL's JDBC driver tells no type's declaration parameters: those of
// its types that take any, as its grammar names them (the character types'
// lengths are also found by trying them, where that can be done).
struct PostgresDeclaration {
    const char* name;
    const char* params;
};
constexpr PostgresDeclaration kPostgresDeclarations[] = {
    {"numeric", "precision,scale"},
    {"time", "precision"},
    {"timetz", "precision"},
    {"timestamp", "precision"},
    {"timestamptz", "precision"},
    {"interval", "precision"},
    {"bit", "length"},
    {"varbit", "max length"},
    // (In a declaration "char" is the SQL type, of a length: bpchar.)
    {"char", "length"},
    {"bpchar", "length"},
    {"varchar", "max length"},
};

// Holds the rows of `every` whose DATA_TYPE is the type asked for (0: all
// of them) as the statement's rows; every is emptied (not freed).
int holdOfType(JdbcStmt* s, DATASET* every, int16_t asked)
{
    std::vector<int32_t> order;
    for (int32_t r = 0; r < every->ds_nrows; r++)
        if (asked == 0 || SqlTypeOdbc2(dataType(*every, r)) == asked) order.push_back(r);
    return JdbcHoldRows(s, every, order);
}

void declarePostgresParams(DATASET* all)
{
    for (int32_t r = 0; r < all->ds_nrows; r++) {
        if (!CatalogCellText(all->ds_cols[kCreateParamsCol], r).empty()) continue;
        const std::string name = CatalogCellText(all->ds_cols[kTypeNameCol], r);
        for (const PostgresDeclaration& d : kPostgresDeclarations) {
            if (name == d.name) CatalogCellSetText(&all->ds_cols[kCreateParamsCol], r, d.params);
        }
    }
}

}  // namespace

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

int JdbcHoldTypeRows(int32_t handle, TypeRowsFor forWhom, std::vector<TypeRowFacts>* factsOut)
{
    JdbcStmt* s = nullptr;
    DATASET all{};
    if (int rc = JdbcCatalogReadAll(handle, &s, &all)) return rc;
    const int32_t n = all.ds_nrows;
    const bool application = forWhom == TypeRowsFor::Application;
    // The application's rows of a character or binary type are sized as
    // those of every type are: all of them are made, kept by the connection
    // where every declaration was tried, and then filtered.
    const int16_t asked = s->js_typeFilter;
    const bool keepAll = application && (asked == 0 || (flagsOf(asked) & SQLT_HASLEN));
    const int16_t f = keepAll ? 0 : asked;
    bool allTried = true;
    // One row handed out: the row of all it copies, its ODBC type, whether
    // the data source's type cuts what it is given, how closely it is the
    // ODBC type, and for a character or binary type whether a declaration
    // takes a length.
    struct Key {
        int32_t row;
        int16_t type;
        bool cuts;
        uint8_t closeness;
        bool noLength;
        bool unsized;   // nor a longest length told
    };
    std::vector<Key> keys;
    std::vector<TypeRowFacts> facts(static_cast<size_t>(n));
    if (n > 0 && all.ds_ncols > kSqlDataTypeCol) {
        const CatalogTypeHow how = CatalogHowOf(s);
        // The application is given each character type under the codes of
        // both widths, as close as on a connection of that width: it may
        // bind parameters of either.
        CatalogTypeHow otherWidth = how;
        otherWidth.wide = !how.wide;
        std::vector<uint8_t> otherCloseness(static_cast<size_t>(n));
        for (int32_t r = 0; r < n; r++) {
            facts[r].javaType = dataType(all, r);
            facts[r].closeness = CatalogTypeCloseness(facts[r].javaType, how);
            otherCloseness[r] = CatalogTypeCloseness(facts[r].javaType, otherWidth);
            // A type whose values read as another than its Java type (as
            // text; money as a number) is carried as that type, never the
            // closest of it.
            const std::string name = CatalogCellText(all.ds_cols[kTypeNameCol], r);
            const int32_t size = intCell(all, kColumnSizeCol, r, -1);
            const JavaColumnInfo given{facts[r].javaType, size, 0, size, name.c_str()};
            const JavaColumnInfo values = JdbcValuesOf(given, how.postgres != 0);
            if (facts[r].closeness != CC_NONE && values.javaType != given.javaType) {
                facts[r].closeness = otherCloseness[r] = CC_FALLBACK;
                if (values.precision != size) setInt(&all, kColumnSizeCol, r, values.precision);
                if (values.javaType == SQL_NUMERIC) {
                    setInt(&all, kMinScaleCol, r, values.scale);
                    setInt(&all, kMaxScaleCol, r, values.scale);
                }
            }
        }
        std::vector<bool> keep(static_cast<size_t>(n), true);
        std::vector<bool> cuts(static_cast<size_t>(n), false);
        if (application) {
            if (int rc = sizeForApplication(s, &all, facts, f, &keep, &cuts, &allTried)) {
                DS_Free(&all);
                return rc;
            }
        }
        if (s->js_fetchHook) s->js_fetchHook(s, &all, n);
        for (int32_t r = 0; r < n; r++) {
            if (!keep[r]) continue;
            int16_t type = dataType(all, r);
            uint8_t other = otherCloseness[r];
            if (application) {
                // Columns longer than the driver reads as one value are long data.
                const int16_t asLong = JdbcLongForm(type, intCell(all, kColumnSizeCol, r, -1));
                if (asLong != type) {
                    type = asLong;
                    setInt(&all, kDataTypeCol, r, type);
                    setInt(&all, kSqlDataTypeCol, r, type);
                    facts[r].closeness = std::max<uint8_t>(facts[r].closeness, CC_RELATED);
                    other = std::max<uint8_t>(other, CC_RELATED);
                }
            }
            const bool lengthTaken = takesLength(type);
            Key k{r, type, cuts[r], facts[r].closeness,
                  lengthTaken && CatalogCellText(all.ds_cols[kCreateParamsCol], r).empty(),
                  lengthTaken && intCell(all, kColumnSizeCol, r, -1) <= 0};
            keys.push_back(k);
            const int16_t otherType = SqlTypeOtherWidth(type);
            if (application && otherType != type) {
                k.type = otherType;
                k.closeness = other;
                keys.push_back(k);
            }
        }
        // The filter compares the type the application sees.
        keys.erase(std::remove_if(keys.begin(), keys.end(),
                                  [f](const Key& k) { return f != 0 && SqlTypeOdbc2(k.type) != f; }),
                   keys.end());
        std::stable_sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
            if (x.type != y.type) return x.type < y.type;
            if (x.cuts != y.cuts) return y.cuts;
            if (x.closeness != y.closeness) return x.closeness < y.closeness;
            if (x.noLength != y.noLength) return x.noLength < y.noLength;
            return x.unsized < y.unsized;
        });
        // Given once the rows are in order: one whose length was not found
        // stays behind the one whose length was.
        if (application && how.postgres) declarePostgresParams(&all);
    }
    std::vector<int32_t> order;
    for (const Key& k : keys) order.push_back(k.row);
    if (int rc = JdbcHoldRows(s, &all, order)) return rc;
    // A row given under the other width's code names that code.
    for (size_t i = 0; i < keys.size(); i++) {
        const auto at = static_cast<int32_t>(i);
        if (dataType(*s->js_heldRows, at) == keys[i].type) continue;
        setInt(s->js_heldRows, kDataTypeCol, at, keys[i].type);
        setInt(s->js_heldRows, kSqlDataTypeCol, at, keys[i].type);
    }
    // The rows are mapped already.
    s->js_fetchHook = nullptr;
    if (factsOut) {
        factsOut->clear();
        for (int32_t r : order) factsOut->push_back(facts[r]);
    }
    if (!keepAll) return 0;
    if (allTried) JdbcTypeRowsKeep(s->js_conn, *s->js_heldRows, s->js_cols, s->js_nCols);
    if (asked == 0) return 0;
    DATASET* every = s->js_heldRows;
    s->js_heldRows = nullptr;
    const int rc = holdOfType(s, every, asked);
    free(every);
    return rc;
}

int JdbcHoldKeptTypeRows(JdbcStmt* s, const JdbcTypeRows& kept)
{
    COLDESC* cols = ColDescDup(kept.cols, kept.nCols);
    DATASET* rows = nullptr;
    if (!cols || DS_Dup(&rows, kept.rows) != ER_NONE) {
        ColDescFree(cols, kept.nCols);
        return ER_NO_MEMORY;
    }
    ColDescFree(s->js_cols, s->js_nCols);
    s->js_cols = cols;
    s->js_nCols = kept.nCols;
    s->js_flags |= JSF_DESCRIBED;
    const int rc = holdOfType(s, rows, s->js_typeFilter);
    free(rows);
    return rc;
}
