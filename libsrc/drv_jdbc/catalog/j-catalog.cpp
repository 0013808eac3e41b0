#include "drv_jdbc/catalog/j-catalog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_catalog.h"
#include "agent/agent_err.h"
#include "drv_jdbc/catalog/j-catalog-cols.h"
#include "drv_jdbc/catalog/j-catalog-fix.h"
#include "drv_jdbc/catalog/j-catalog-found.h"
#include "drv_jdbc/catalog/j-catalog-rows.h"
#include "drv_jdbc/catalog/j-typeinfo.h"
#include "drv_jdbc/catalog/j-typetable.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-typerows.h"
#include "drv_jdbc/info/j-scalarfn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"

namespace {

// How the fetch reads a row's result: the Java columns it reads (-1: as
// many as the row has), or the one column that receives the single Java
// column read (-1: none).
struct ReadSetup {
    int32_t readCols;
    int32_t redirectCol = -1;
};

// The repair of each row's fetched rows.
constexpr JdbcFetchHook JdbcFixNone = nullptr;
constexpr JdbcFetchHook kFix[CAT_COUNT] = {
#define CATALOG(name, odbc, api, kind, args, format, trace, method, javaCols, fix, ...) JdbcFix##fix,
#define CATALOG_PART(...) nullptr,
#include "agent/catalog_rows.inc"
#undef CATALOG
#undef CATALOG_PART
};

// Marks the statement's result, described already, as a catalog result of
// the row.
void markResult(JdbcStmt* s, CatalogRow row, ReadSetup read)
{
    s->js_catalogKind = kCatalogRows[row].kind;
    if (s->js_nParams == 0) s->js_flags &= static_cast<uint16_t>(~JSF_PARAMS_CHANGED);
    s->js_flags &= static_cast<uint16_t>(~JSF_COUNT);
    s->js_flags |= JSF_PREPARED | JSF_EXECUTED | JSF_RESULT;
    s->js_readCols = read.readCols;
    s->redirectCol = read.redirectCol;
    s->js_fetchHook = kFix[row];
}

// Keeps a fresh result set as the statement's catalog result of the row.
void setUpResult(JdbcStmt* s, jobject rs, CatalogRow row, ReadSetup read)
{
    JNIEnv* env = s->js_jniEnv;
    s->js_resultSet = rs ? env->NewGlobalRef(rs) : nullptr;
    if (rs) env->DeleteLocalRef(rs);
    jint javaCols = 0;
    JLocal<jobject> md(env);
    if (s->js_resultSet && jCall<JM_ResultSet_getMetaData>(s, s->js_resultSet, md.out()) == 0 && md) {
        s->js_rsmd = env->NewGlobalRef(md);
        if (jCall<JM_RSMD_getColumnCount>(s, s->js_rsmd, &javaCols)) javaCols = 0;
    }
    // Without metadata the fixed column set still describes the result.
    AgentErrClear(&s->js_errors);
    JdbcCatalogColumns(s, row, javaCols);
    markResult(s, row, read);
}

// The frame of every catalog slot: the statement reset, then call(stmt,
// metadata, &resultSet) and the result set up as the row's.
template <class Call>
int catalog(int32_t handle, CatalogRow row, Call call, ReadSetup read)
{
    JStmtScope op(handle, kStmtFrameSmall);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    JdbcStmtReset(s);
    jobject rs = nullptr;
    if (int rc = call(s, s->js_conn->jc_metaData, &rs)) return JdbcStmtFailure(s, rc);
    setUpResult(s, rs, row, read);
    return 0;
}

template <class Call>
int catalog(int32_t handle, CatalogRow row, Call call)
{
    return catalog(handle, row, call, ReadSetup{kCatalogRows[row].javaCols});
}

const char* arg(const CatalogArgs* a, int i)
{
    return a ? a->ca_str[i] : nullptr;
}

bool given(const char* text)
{
    return text && *text;
}

bool meansAll(const char* text)
{
    return text && strcmp(text, "%") == 0;
}

// (text, result column): the column that names what the row's text names.
using NameCols = std::vector<std::pair<int, int>>;

// The columns of the row's texts of the places given (every text that has
// one when none are given).
NameCols namesOf(CatalogRow row, std::initializer_list<int> texts = {})
{
    const CatalogFacts& f = kCatalogRows[row];
    NameCols out;
    for (int i = 0; i < f.texts; i++) {
        const bool asked = texts.size() == 0 || std::find(texts.begin(), texts.end(), i) != texts.end();
        if (asked && f.argColumn[f.textAt[i]] >= 0) out.emplace_back(i, f.argColumn[f.textAt[i]]);
    }
    return out;
}

// The columns of names whose text was given empty.
std::vector<int> emptyColumns(const CatalogArgs* a, const NameCols& names)
{
    std::vector<int> cols;
    for (const auto& [i, col] : names)
        if (const char* text = arg(a, i); text && !*text) cols.push_back(col);
    return cols;
}

// A held result that failed leaves no result half read.
int heldOrReset(int32_t handle, int held)
{
    if (held) {
        JStmtScope op(handle, kStmtFrameSmall);
        if (op.status() == 0) JdbcStmtReset(op.stmt());
    }
    return held;
}

// After a catalog result is set up (rc 0): no row at all.
int keepNoRows(int32_t handle, int rc)
{
    if (rc) return rc;
    JdbcStmt* s = nullptr;
    DATASET all{};
    int held = JdbcCatalogReadAll(handle, &s, &all);
    if (held == 0) held = JdbcHoldRows(s, &all, {});
    return heldOrReset(handle, held);
}

// After a catalog result is set up (rc 0): where a name argument was given
// with zero length, only the rows whose column for it is empty are handed
// out. A zero-length pattern matches only the empty string; an empty
// catalog or schema name stands for objects without one. None where a
// table the call names is in no schema the connection's search reaches.
int keepEmptyNames(int32_t handle, int rc, const JCatalogFound& found, const NameCols& names)
{
    if (rc) return rc;
    if (found.nowhere()) return keepNoRows(handle, rc);
    const CatalogArgs* a = found.args();
    std::vector<int> cols;
    for (const auto& [i, col] : names) {
        const char* text = arg(a, i);
        if (text && !*text) cols.push_back(col);
    }
    if (cols.empty()) return 0;
    return heldOrReset(handle, JdbcHoldEmptyNameRows(handle, cols));
}

// The metadata's search-pattern escape.
int searchEscape(JdbcStmt* s, jobject md, std::string* out)
{
    JNIEnv* env = jCtxEnv(s);
    jobject text = nullptr;
    if (CallObjectMethod(env, md, nullptr, "getSearchStringEscape", "()Ljava/lang/String;", &text)) return jFail(s);
    JLocal<jobject> ref(env, text);
    char* chars = text ? jStringDup(env, static_cast<jstring>(text), jCtxWide(s)) : nullptr;
    out->assign(chars ? chars : "");
    free(chars);
    return 0;
}

// A slot whose result query(stmt, metadata, &resultSet, names) gives, asked
// with the names as the connection finds them, its rows kept by the row's
// names.
template <class Query>
int foundQuery(int32_t stmt, CatalogRow row, const CatalogArgs* asked, Query query)
{
    JCatalogFound found(asked);
    const CatalogArgs* a = found.args();
    const int rc = catalog(stmt, row, [a, &found, &query](JdbcStmt* s, jobject md, jobject* rs) {
        if (int e = found.resolve(s)) return e;
        return query(s, md, rs, a);
    });
    return keepEmptyNames(stmt, rc, found, namesOf(row));
}

// The Java query of a plain row: its method, asked with its names in order.
using PlainQuery = int (*)(JdbcStmt*, jobject, jobject*, const CatalogArgs*);

template <CatalogRow R, size_t... I>
int askPlain(JdbcStmt* s, jobject md, jobject* rs, const CatalogArgs* a, std::index_sequence<I...>)
{
    return jCatalogQuery<kCatalogMethods[R]>(s, md, rs, arg(a, static_cast<int>(I))...);
}

template <CatalogRow R>
constexpr PlainQuery plainQuery()
{
    if constexpr (kCatalogRows[R].plain) {
        return [](JdbcStmt* s, jobject md, jobject* rs, const CatalogArgs* a) {
            return askPlain<R>(s, md, rs, a, std::make_index_sequence<kCatalogRows[R].texts>{});
        };
    } else {
        return nullptr;
    }
}

template <size_t... R>
constexpr std::array<PlainQuery, CAT_COUNT> plainQueries(std::index_sequence<R...>)
{
    return {plainQuery<static_cast<CatalogRow>(R)>()...};
}

constexpr std::array<PlainQuery, CAT_COUNT> kPlainQueries = plainQueries(std::make_index_sequence<CAT_COUNT>{});

}  // namespace

int JdbcCatalogPlainRow(int32_t stmt, CatalogRow row, const CatalogArgs* asked)
{
    return foundQuery(stmt, row, asked, kPlainQueries[row]);
}

int DRV_DDForeignKeys(int32_t stmt, const CatalogArgs* asked)
{
    JCatalogFound found(asked);
    const CatalogArgs* a = found.args();
    const bool pk = given(arg(a, 2));
    const bool fk = given(arg(a, 5));
    const int rc = catalog(stmt, CAT_ForeignKeys, [a, pk, fk, &found](JdbcStmt* s, jobject md, jobject* rs) {
        if (int e = found.resolve(s)) return e;
        if (!pk && fk) return jCatalogQuery<JM_DBMD_getImportedKeys>(s, md, rs, arg(a, 3), arg(a, 4), arg(a, 5));
        if (pk && !fk) return jCatalogQuery<JM_DBMD_getExportedKeys>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2));
        return jCatalogQuery<JM_DBMD_getCrossReference>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3), arg(a, 4), arg(a, 5));
    });
    // A table name not given leaves its side's catalog and schema unread.
    if (!pk && fk) return keepEmptyNames(stmt, rc, found, namesOf(CAT_ForeignKeys, {3, 4}));
    if (pk && !fk) return keepEmptyNames(stmt, rc, found, namesOf(CAT_ForeignKeys, {0, 1}));
    return keepEmptyNames(stmt, rc, found, namesOf(CAT_ForeignKeys, {0, 1, 3, 4}));
}

int DRV_DDProcedureColumns(int32_t stmt, const CatalogArgs* asked)
{
    JCatalogFound found(asked);
    const CatalogArgs* a = found.args();
    // A JDBC driver may hand out every parameter whatever the column pattern
    // (PostgreSQL's does): the pattern is applied here, with the escape
    // SQLGetInfo names.
    const char* column = arg(a, 3);
    const bool filter = given(column) && !meansAll(column);
    std::string escape;
    const auto query = [a, filter, &escape, &found](JdbcStmt* s, jobject md, jobject* rs) {
        if (int e = found.resolve(s)) return e;
        if (filter && !s->js_conn->jc_options.co_noSearchStringEscape) {
            if (int e = searchEscape(s, md, &escape)) return e;
        }
        return jCatalogQuery<JM_DBMD_getProcedureColumns>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2), arg(a, 3));
    };
    const int rc = catalog(stmt, CAT_ProcedureColumns, query);
    if (rc || !filter) return keepEmptyNames(stmt, rc, found, namesOf(CAT_ProcedureColumns));
    const std::vector<int> empty = emptyColumns(a, namesOf(CAT_ProcedureColumns, {0, 1, 2}));
    return heldOrReset(stmt, JdbcHoldMatchingRows(stmt, 3, column, escape, empty));
}

int DRV_DDProcedures(int32_t stmt, const CatalogArgs* asked)
{
    JCatalogFound found(asked);
    const CatalogArgs* a = found.args();
    const auto procedures = [a, &found](JdbcStmt* s, jobject md, jobject* rs) {
        if (int e = found.resolve(s)) return e;
        return jCatalogQuery<JM_DBMD_getProcedures>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2));
    };
    // PostgreSQL's JDBC driver lists its procedures alone there and its
    // functions apart: the application's list holds both.
    const JdbcStmt* st = JdbcStmtLookup(stmt);
    if (!st || !st->js_conn || !JdbcListsFunctionsApart(st->js_conn))
        return keepEmptyNames(stmt, catalog(stmt, CAT_Procedures, procedures), found, namesOf(CAT_Procedures));
    DATASET procs{};
    JdbcStmt* s = nullptr;
    int rc = catalog(stmt, CAT_ProceduresNamed, procedures);
    if (rc == 0) rc = JdbcCatalogReadAll(stmt, &s, &procs);
    if (rc == 0) {
        rc = catalog(stmt, CAT_Functions, [a](JdbcStmt* s, jobject md, jobject* rs) {
            return jCatalogQuery<JM_DBMD_getFunctions>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2));
        });
    }
    if (rc == 0) rc = JdbcHoldRoutines(stmt, &procs, emptyColumns(a, namesOf(CAT_Procedures)));
    DS_Free(&procs);
    return heldOrReset(stmt, rc);
}

int DRV_DDSpecialColumns(int32_t stmt, const CatalogArgs* asked)
{
    JCatalogFound found(asked);
    const CatalogArgs* a = found.args();
    bool noSchema = false;
    const int rc = catalog(stmt, CAT_SpecialColumns, [a, &found, &noSchema](JdbcStmt* s, jobject md, jobject* rs) {
        if (int e = found.resolve(s)) return e;
        // The result names no schema to keep its rows by, and JDBC drivers
        // read an empty one as any: on a database where every table has
        // one, no table is without.
        const char* schema = arg(a, 1);
        noSchema = schema && !*schema && JCatalogFound::everyTableHasASchema(s);
        const int16_t idType = a ? a->ca_num[0] : 0;
        if (idType == 2 /* SQL_ROWVER */)
            return jCatalogQuery<JM_DBMD_getVersionColumns>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2));
        const int scope = a ? a->ca_num[1] : 0;
        const int nullable = a ? a->ca_num[2] != 0 : 0;
        return jCatalogQuery<JM_DBMD_getBestRowIdentifier>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2), scope, nullable);
    });
    return found.nowhere() || noSchema ? keepNoRows(stmt, rc) : rc;
}

int DRV_DDStatistics(int32_t stmt, const CatalogArgs* asked)
{
    return foundQuery(stmt, CAT_Statistics, asked, [](JdbcStmt* s, jobject md, jobject* rs, const CatalogArgs* a) {
                          const int unique = a && static_cast<uint16_t>(a->ca_num[0]) == 0;   // SQL_INDEX_UNIQUE
                          const int quick = a && static_cast<uint16_t>(a->ca_num[1]) == 0;    // SQL_QUICK
                          return jCatalogQuery<JM_DBMD_getIndexInfo>(s, md, rs, arg(a, 0), arg(a, 1), arg(a, 2),
                                                                     unique, quick);
                      });
}

int DRV_DDTables(int32_t stmt, const CatalogArgs* a)
{
    const char* cat = arg(a, 0);
    const char* sch = arg(a, 1);
    const char* tab = arg(a, 2);
    char* types = a ? a->ca_str[3] : nullptr;
    // The three special forms list catalogs, schemas or table types.
    const bool allTypes = meansAll(types);
    enum { SEARCH, CATALOGS, SCHEMAS, TYPES } form = SEARCH;
    if (meansAll(cat) && !given(sch) && !given(tab) && !allTypes) form = CATALOGS;
    else if (meansAll(sch) && !given(cat) && !given(tab) && !allTypes) form = SCHEMAS;
    else if (allTypes && !given(cat) && !given(sch) && !given(tab)) form = TYPES;
    // Table type names are plain ASCII words.
    for (char* p = types; p && *p; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    ReadSetup read{kCatalogRows[CAT_Tables].javaCols};
    if (form == CATALOGS) read.readCols = 1;
    if (form == SCHEMAS) read.redirectCol = 1;
    if (form == TYPES) read.redirectCol = 3;
    const int rc = catalog(
        stmt, CAT_Tables,
        [=](JdbcStmt* s, jobject md, jobject* rs) {
            switch (form) {
            case CATALOGS: return jCall<JM_DBMD_getCatalogs>(s, md, rs);
            case SCHEMAS: return jCall<JM_DBMD_getSchemas>(s, md, rs);
            case TYPES: return jCall<JM_DBMD_getTableTypes>(s, md, rs);
            default: return jDatabaseMetaData_getTables(s, md, cat, sch, tab, types, rs);
            }
        },
        read);
    // The lists use empty names on purpose.
    return form == SEARCH ? keepEmptyNames(stmt, rc, JCatalogFound(a), namesOf(CAT_Tables)) : rc;
}

namespace {

// The application's rows the connection keeps (conn/j-typerows.h), of the
// type asked for: true (*rc: 0 or the failure's code) where it keeps them.
bool keptTypeInfo(int32_t stmt, int16_t filter, int* rc)
{
    const JdbcStmt* asked = JdbcStmtLookup(stmt);
    if (!asked || !JdbcTypeRowsKept(asked->js_conn)) return false;
    JStmtScope op(stmt, kStmtFrameSmall);
    if ((*rc = op.status()) != 0) return true;
    JdbcStmt* s = op.stmt();
    const JdbcTypeRows* kept = JdbcTypeRowsKept(s->js_conn);
    if (!kept) return false;
    // The rows written down for the database answer a type the
    // application's own types are never listed under.
    if (kept->partial) {
        const JdbcTypeTable* t = JdbcTypeTableOf(s->js_conn);
        if (!t || JdbcTypeTableMayLack(*t, filter)) return false;
    }
    JdbcStmtReset(s);
    s->js_typeFilter = filter;
    if ((*rc = JdbcHoldKeptTypeRows(s, *kept)) != 0) {
        JdbcStmtReset(s);
        return true;
    }
    markResult(s, CAT_TypeInfo, ReadSetup{kCatalogRows[CAT_TypeInfo].javaCols});
    // The rows are mapped already.
    s->js_fetchHook = nullptr;
    return true;
}

// The rows written down for the connection's database (j-typetable.h),
// kept by the connection: true where they answer the type asked for (*rc:
// 0 or the failure's code).
bool tableTypeInfo(int32_t stmt, int16_t filter, int* rc)
{
    JdbcConn* c = nullptr;
    const JdbcTypeTable* t = nullptr;
    {
        JStmtScope op(stmt, kStmtFrameSmall);
        if ((*rc = op.status()) != 0) return true;
        c = op.stmt()->js_conn;
        c->jc_jniEnv = op.stmt()->js_jniEnv;
        if (!(t = JdbcTypeTableOf(c))) return false;
    }
    // Asked on a statement of its own, beside the one asked on.
    const bool whole = JdbcTypeTableMayLack(*t, filter);
    if (whole && JdbcTypeTableLacks(c, *t, filter)) return false;
    {
        JStmtScope op(stmt, kStmtFrameSmall);
        if ((*rc = op.status()) != 0) return true;
        JdbcStmt* s = op.stmt();
        JdbcStmtReset(s);
        if ((*rc = JdbcKeepTableTypeRows(s, *t, whole)) != 0) {
            JdbcStmtReset(s);
            return true;
        }
    }
    return keptTypeInfo(stmt, filter, rc);
}

int typeInfo(int32_t stmt, int sqlType, TypeRowsFor forWhom, std::vector<TypeRowFacts>* facts)
{
    // ODBC 2 and ODBC 3 codes of the date and time types ask for the same rows.
    const int16_t filter = SqlTypeOdbc2(sqlType);
    int kept = 0;
    if (forWhom == TypeRowsFor::Application &&
        (keptTypeInfo(stmt, filter, &kept) || tableTypeInfo(stmt, filter, &kept)))
        return kept;
    const int rc = catalog(stmt, CAT_TypeInfo, [filter](JdbcStmt* s, jobject md, jobject* rs) {
        // Kept across the statement's reset: set once the reset is done.
        s->js_typeFilter = filter;
        return jCall<JM_DBMD_getTypeInfo>(s, md, rs);
    });
    if (rc) return rc;
    return heldOrReset(stmt, JdbcHoldTypeRows(stmt, forWhom, facts));
}

}  // namespace

int DRV_DDTypeInfo(int32_t stmt, int sqlType)
{
    return typeInfo(stmt, sqlType, TypeRowsFor::Application, nullptr);
}

// ---- the connection's type-information cache --------------------------------------------------

namespace {

constexpr uint16_t kCacheBlockRows = 100;

// A whole-number cell (0 for NULL or another type).
int32_t cellInt(const DSCOL& c, int32_t r)
{
    if (c.dc_ind[r] == IND_NULL) return 0;
    const Cell v = CellRead(c, r);
    return v.kind == CellKind::Signed ? static_cast<int32_t>(v.i) : 0;
}

// The facts name the database's character types by their narrow SQL types
// on a wide connection too (its national types keep the wide ones).
int16_t narrowCharacterType(int16_t type, int32_t javaType)
{
    const bool character = javaType == 1 || javaType == 12 || javaType == -1;   // CHAR, VARCHAR, LONGVARCHAR
    return character ? SqlTypeNarrow(type) : type;
}

}  // namespace

HASHTAB* JdbcBuildTypeInfoCache(int32_t handle, JdbcConn* conn)
{
    HASHTAB* cache = hash_create(100, sizeof(int16_t));
    if (!cache) return nullptr;
    int32_t stmt = 0;
    if (DRV_AllocStmt(handle, &stmt)) {
        // The cache is a convenience: its absence is no failure of the connect.
        AgentErrClear(&conn->jc_errors);
        JdbcTypeFactsFree(conn->jc_typeFacts);
        conn->jc_typeFacts = JdbcTypeFactsNew({});
        return cache;
    }
    // The statement reads the rows in the connection's own width: a wide
    // connection's cache holds its character types under the wide types.
    std::vector<TypeRowFacts> facts;
    std::vector<JdbcTypeRow> all;
    if (typeInfo(stmt, 0, TypeRowsFor::Driver, &facts) == 0) {
        DATASET rows{};
        bool full = false;
        size_t at = 0;   // the rows come in the order facts describes
        while (!full && DRV_Fetch(stmt, kCacheBlockRows, &rows) == 0 && rows.ds_ncols > 4 && rows.ds_nrows > 0) {
            const DSCOL& type = rows.ds_cols[1];
            for (int32_t r = 0; r < rows.ds_nrows && !full; r++, at++) {
                if (type.dc_ind[r] == IND_NULL) continue;
                const auto t = static_cast<int16_t>(cellInt(type, r));
                const bool fallback = at < facts.size() && facts[at].closeness >= CC_FALLBACK;
                const std::string name = CatalogCellText(rows.ds_cols[0], r);
                full = TypeInfoCacheAdd(cache, t, name.c_str(), CatalogCellText(rows.ds_cols[3], r).c_str(),
                                        CatalogCellText(rows.ds_cols[4], r).c_str(), fallback) != 0;
                const bool more = rows.ds_ncols > 14;   // CREATE_PARAMS and MAXIMUM_SCALE
                all.push_back({narrowCharacterType(t, at < facts.size() ? facts[at].javaType : 0), name,
                               cellInt(rows.ds_cols[2], r), more ? CatalogCellText(rows.ds_cols[5], r) : "",
                               static_cast<int16_t>(more ? cellInt(rows.ds_cols[14], r) : 0), fallback});
            }
            DS_Free(&rows);
        }
        DS_Free(&rows);
    }
    DRV_FreeStmt(stmt);
    JdbcTypeFactsFree(conn->jc_typeFacts);
    conn->jc_typeFacts = JdbcTypeFactsNew(all);
    return cache;
}
