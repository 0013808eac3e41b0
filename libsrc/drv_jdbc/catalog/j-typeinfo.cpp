// The type-information result's rows: read whole, the character and binary
// types' sized for the application (by the declarations j-typeprobe.cpp
// tries), mapped, put in the ODBC order and filtered (see j-typeinfo.h).
#include "drv_jdbc/catalog/j-typeinfo.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "drv_jdbc/catalog/j-catalog-fix.h"
#include "drv_jdbc/catalog/j-catalog-rows.h"
#include "drv_jdbc/catalog/j-typeprobe.h"
#include "drv_jdbc/conn/j-typerows.h"
#include "drv_jdbc/stmt/j-coltype.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using namespace jtypeinfo;

namespace {

constexpr int kTypeNameCol = 0;
constexpr int kDataTypeCol = 1;
constexpr int kColumnSizeCol = 2;
constexpr int kCreateParamsCol = 5;
constexpr int kMinScaleCol = 13;
constexpr int kMaxScaleCol = 14;
constexpr int kSqlDataTypeCol = 15;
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
