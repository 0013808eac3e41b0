#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-desc.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-colfacts.h"
#include "drv_jdbc/stmt/j-deadline.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-hooks.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/stmt/j-stream.h"
#include "plat/plat_codepage.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/sqltypes.h"
#include "rowset/typesize.h"
#include "util/uthash.h"

namespace {

// Default parameter descriptions: VARCHAR(255), nullability unknown.
constexpr int32_t kDefaultParamSize = 255;
constexpr int16_t kUndescribedType = -9999;
// Ten attributes per column, plus the column-0 defaults.
constexpr int kAttrsPerColumn = 10;
// Column numbers of attribute rows are 16 bits wide.
constexpr int kMaxAttrColumns = INT16_MAX;


JdbcStmt* lookup(int32_t handle)
{
    return JdbcStmtLookup(handle);
}

// A prepared SELECT that did not run at its prepare is described from the
// prepared statement when its columns are first asked for; a failure (the
// text refers to a table that is not there) is the caller's.
int describeLater(JdbcStmt* s)
{
    if (!s->js_describeLater || (s->js_flags & JSF_EXECUTED)) return 0;
    const char mode = s->js_describeLater == kDescribeAsPrepared ? 'D' : 'L';
    s->js_describeLater = 0;
    return JdbcStmtFailure(s, JdbcDescribeResult(s, mode));
}

// The statement keeps md for the column attributes asked of it later.
void keepMetaData(JdbcStmt* s, jobject md)
{
    JNIEnv* env = s->js_jniEnv;
    if (s->js_rsmd) env->DeleteGlobalRef(s->js_rsmd);
    s->js_rsmd = env->NewGlobalRef(md);
}

// The columns md describes become the statement's.
int keepColumns(JdbcStmt* s, jobject md)
{
    ColDescFree(s->js_cols, s->js_nCols);
    s->js_cols = nullptr;
    s->js_nCols = 0;
    COLDESC* cols = nullptr;
    uint16_t count = 0;
    if (int rc = JdbcDescribeMetaData(s, md, &cols, &count, nullptr)) return rc;
    if (count == 0) return 0;
    s->js_cols = cols;
    s->js_nCols = count;
    s->js_flags |= JSF_DESCRIBED;
    if (s->js_conn) s->js_colsAge = s->js_conn->jc_rowFactsAge;
    return 0;
}

int describeCopy(int32_t handle, uint16_t* count, COLDESC** descs, bool params)
{
    if (count) *count = 0;
    JdbcStmt* s = lookup(handle);
    if (!s) return ER_BAD_ARGUMENT;
    if (!params && s->js_describeLater) {
        JStmtScope op(handle, kStmtFrameLarge);
        if (op.status()) return op.status();
        if (int rc = describeLater(s)) return rc;
    }
    const uint16_t n = params ? s->js_nParams : s->js_nCols;
    const COLDESC* src = params ? s->js_paramDescs : s->js_cols;
    if (descs) {
        COLDESC* copy = n ? ColDescDup(src, n) : ColDescAlloc(0);
        if (!copy) return ER_NO_MEMORY;
        *descs = copy;
    }
    if (count) *count = n;
    return 0;
}

void dropMessages(JdbcStmt* s)
{
    AgentErrClear(&s->js_errors);
}

// The prepare-time describe failed (rc; 0: it described nothing): this
// connection's statements are described after their execution from now on.
// A failure of the link, a cancel or the connection's timeout is no JDBC
// driver that cannot describe: the describe fails with it.
int stopDescribingAtPrepare(JdbcStmt* s, int rc)
{
    if (rc && (JdbcConnLinkState(s->js_conn) != JDBC_LINK_UP || JdbcRequestExpired(s->js_conn) ||
               JdbcStmtCancelled(s)))
        return rc;
    s->js_conn->jc_describeBeforeExecute = 0;
    dropMessages(s);
    return 0;
}

// One column's facts into cd. 0 or the failing call's code.
int describeColumn(JdbcStmt* s, jobject md, int c, const JdbcColumnFacts& f, const DescribeSettings& how,
                   COLDESC* cd)
{
    JavaColumnInfo info{};
    info.javaType = f.javaType;
    info.displaySize = f.displaySize;
    info.scale = f.scale;
    info.precision = f.precision;
    std::unique_ptr<char, decltype(&free)> typeName(nullptr, free);
    if (JdbcNamedTypeMatters(info.javaType)) {
        if (f.hasTypeName) {
            info.typeName = f.typeName.c_str();
        } else {
            // A type the describer does not take the name of.
            char* name = nullptr;
            if (int rc = jCall<JM_RSMD_getColumnTypeName>(s, md, JNewText{&name}, c)) return rc;
            typeName.reset(name);
            info.typeName = name;
        }
    }

    // The name and the label are the label.
    strncpy(cd->cd_name, f.label.c_str(), 40);
    cd->cd_name[40] = '\0';
    cd->cd_label = strdup(f.label.c_str());
    if (!cd->cd_label) return ER_NO_MEMORY;
    const int32_t updatable = f.readOnly ? 1 : (f.writable ? 2 : 3);
    cd->cd_flags = (f.nullable & CDF_NULLABILITY_MASK) | (updatable << 4);
    if (f.writable) cd->cd_flags |= CDF_WRITABLE;
    if (f.autoIncrement) cd->cd_flags |= CDF_AUTO_INCREMENT;
    if (f.caseSensitive) cd->cd_flags |= CDF_CASE_SENSITIVE;
    if (f.attributesUnread) cd->cd_flags |= CDF_ATTRS_UNREAD;
    JdbcSizeColumn(info, how, cd);
    return 0;
}

DescribeSettings settingsOf(const JdbcStmt* s)
{
    const JdbcConn* c = s->js_conn;
    DescribeSettings how{};
    how.wide = s->js_wide;
    how.odbcVersion = c->jc_odbcVersion;
    how.jet = c->jc_options.co_jet;
    how.negPrecFix = c->jc_options.co_negPrecFix;
    how.patchNullSize = c->jc_options.co_patchNullSizeOfSqlChar;
    how.teradata = c->jc_options.co_dbmsTeradata;
    how.maxCharBytes = plat_cp_is_utf8() ? 4 : 1;
    how.postgres = JdbcHasPgTypes(c);
    return how;
}

// ---- column attributes ---------------------------------------------------------

struct AttrTemplate {
    int16_t attr;
    int16_t kind;
    int32_t value;
};

const AttrTemplate kAttrTemplates[kAttrsPerColumn] = {
    {SQL_COLUMN_AUTO_INCREMENT, CA_KIND_INT, 0},
    {SQL_COLUMN_CASE_SENSITIVE, CA_KIND_INT, 0},
    {-SQL_COLUMN_SEARCHABLE, CA_KIND_INT, 0},
    {SQL_COLUMN_UPDATABLE, CA_KIND_INT, SQL_ATTR_READWRITE_UNKNOWN},
    {SQL_COLUMN_TYPE_NAME, CA_KIND_STRING, 0},
    {SQL_DESC_LITERAL_PREFIX, CA_KIND_STRING, 0},
    {SQL_DESC_LITERAL_SUFFIX, CA_KIND_STRING, 0},
    {1053, CA_KIND_INT, 0},   // the column is a key column
    {SQL_DESC_ROWVER, CA_KIND_INT, 0},
    {1055, CA_KIND_INT, 0},   // the column is an expression
};

// A yes-or-no fact of column c: the flag the description read, else the
// metadata's method M asked now.
template <JMethodId M>
int columnFact(JdbcStmt* s, int c, bool unread, int32_t flag, COLATTR* row)
{
    jboolean b = (s->js_cols[c - 1].cd_flags & flag) != 0;
    if (unread) {
        JFrame frame(s->js_jniEnv, 16);
        if (int rc = jCall<M>(s, s->js_rsmd, &b, c)) return rc;
    }
    row->ca_value.ival = b ? 1 : 0;
    return 0;
}

// The value of one attribute for column c (from 1) into row.
int attrValue(JdbcStmt* s, int c, COLATTR* row)
{
    jobject md = s->js_rsmd;
    const bool catalog = s->js_catalogKind != 0;
    const COLDESC& cd = s->js_cols[c - 1];
    // Read with the description, unless the metadata could not say then.
    const bool unread = (cd.cd_flags & CDF_ATTRS_UNREAD) != 0;
    switch (row->ca_attr) {
    case SQL_COLUMN_UPDATABLE: {
        if (!md) return row->ca_value.ival = SQL_ATTR_READWRITE_UNKNOWN, 0;
        if (catalog) return row->ca_value.ival = SQL_ATTR_READONLY, 0;
        const bool readOnly = ((cd.cd_flags & CDF_UPDATABLE_MASK) >> 4) == 1;
        row->ca_value.ival = (cd.cd_flags & CDF_WRITABLE) ? SQL_ATTR_WRITE
                             : readOnly                     ? SQL_ATTR_READONLY
                                                            : SQL_ATTR_READWRITE_UNKNOWN;
        return 0;
    }
    case SQL_COLUMN_AUTO_INCREMENT:
        if (!md || catalog) return row->ca_value.ival = 0, 0;
        return columnFact<JM_RSMD_isAutoIncrement>(s, c, unread, CDF_AUTO_INCREMENT, row);
    case SQL_COLUMN_CASE_SENSITIVE:
        if (!md) return row->ca_value.ival = 0, 0;
        if (catalog) return row->ca_value.ival = SqlTypeIsChar(cd.cd_sqltype) ? 1 : 0, 0;
        return columnFact<JM_RSMD_isCaseSensitive>(s, c, unread, CDF_CASE_SENSITIVE, row);
    case SQL_COLUMN_TYPE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: {
        HASHTAB* cache = JdbcTypeInfo(s->js_conn);
        // A column described as long data for its length keeps the name of
        // the type it is (a varchar is no CLOB).
        const bool madeLong =
            cd.cd_type16 != cd.cd_sqltype && JdbcLongForm(cd.cd_type16, cd.cd_precision) == cd.cd_sqltype;
        const int32_t t = madeLong ? cd.cd_type16 : cd.cd_sqltype;
        const char* text = row->ca_attr == SQL_COLUMN_TYPE_NAME
                               ? TypeInfoName(cache, t)
                               : TypeInfoLiteral(cache, t, row->ca_attr == SQL_DESC_LITERAL_SUFFIX);
        row->ca_value.str = strdup(text);
        return row->ca_value.str ? 0 : ER_NO_MEMORY;
    }
    case 1053:
    case 1055:
        // Only the cursor library knows; until it says, not available.
        row->ca_attr = static_cast<int16_t>(-row->ca_attr);
        return 0;
    default:
        return 0;
    }
}

// Whether the attributes of the columns come from what their describe read,
// with no call into Java: nothing left to describe, the connection's type
// information read, and no attribute the describe could not read.
bool attributesRead(const JdbcStmt* s)
{
    if (s->js_describeLater || !s->js_conn || !s->js_conn->jc_typeInfo) return false;
    for (uint16_t i = 0; i < s->js_nCols; i++)
        if (s->js_cols[i].cd_flags & CDF_ATTRS_UNREAD) return false;
    return true;
}

void freeRows(std::vector<COLATTR>& rows)
{
    for (COLATTR& r : rows) ColAttrClear(&r);
    rows.clear();
}

}  // namespace

// ---- describe ---------------------------------------------------------------------------

int JdbcDefaultParamDescs(JdbcStmt* s)
{
    ColDescFree(s->js_paramDescs, s->js_nParams);
    s->js_paramDescs = nullptr;
    s->js_nParams = 0;
    const uint16_t n = s->js_markerCount;
    if (n == 0) return 0;
    COLDESC* d = ColDescAlloc(n);
    if (!d) return ER_NO_MEMORY;
    for (uint16_t i = 0; i < n; i++) {
        if (s->js_flags & JSF_CALL) strcpy(d[i].cd_name, "*B");
        d[i].cd_type16 = kUndescribedType;
        d[i].cd_sqltype = SQL_VARCHAR;
        d[i].cd_precision = kDefaultParamSize;
        d[i].cd_scale = 0;
        d[i].cd_dispsize = kDefaultParamSize;
        d[i].cd_bindtype = BT_CSTRING;
        d[i].cd_buflen = 0;
        d[i].cd_flags = SQL_NULLABLE_UNKNOWN;
    }
    s->js_paramDescs = d;
    s->js_nParams = n;
    return 0;
}

int JdbcDescribeResult(JdbcStmt* s, char mode)
{
    JNIEnv* env = s->js_jniEnv;
    JdbcConn* c = s->js_conn;
    const bool atPrepare = mode == 'P';
    // A SELECT without any marker runs at once: its result is what the
    // execute would give, and the driver knows the columns only then.
    if (atPrepare && s->js_stmtKind == 1 && s->js_markerCount == 0) {
        // Unless it would run in a transaction of the driver's own, which
        // must not outlive the prepare, or its call was cancelled already:
        // its columns are then described when they are first asked for,
        // and the execute runs it (or answers the cancel).
        if (s->js_describeOnly || JdbcStmtCancelled(s) || JdbcStreamWanted(s)) {
            s->js_describeLater = 1;
            return 0;
        }
        s->js_rowCount = 0;
        const int rc = JdbcExecSelectRow(s, 0);
        if (rc == 0) s->js_flags |= JSF_EXEC_AT_PREPARE;
        return rc;
    }
    JLocal<jobject> md(env);
    if (mode == 'L') {
        if (int rc = jCall<JM_PreparedStatement_getMetaData>(s, s->js_jstmt, md.out())) return rc;
        if (!md) return 0;
    } else if (atPrepare) {
        // Asking the prepared statement costs the JDBC driver a round trip
        // to the server (PostgreSQL's), which a prepare the execute follows
        // (SQLExecDirect) never needs: its result describes itself. So the
        // prepare describes nothing, and the columns of a statement not yet
        // run are asked for when the application first wants them.
        if (c->jc_describeBeforeExecute) s->js_describeLater = kDescribeAsPrepared;
        return 0;
    } else if (mode == 'D') {
        if (!c->jc_describeBeforeExecute) return 0;
        if (int rc = jCall<JM_PreparedStatement_getMetaData>(s, s->js_jstmt, md.out()))
            return stopDescribingAtPrepare(s, rc);
        if (!md) {
            if (s->js_stmtKind == 1) stopDescribingAtPrepare(s, 0);
            return 0;
        }
    } else {
        if (!s->js_resultSet) return 0;
        if (int rc = jCall<JM_ResultSet_getMetaData>(s, s->js_resultSet, md.out())) return rc;
        if (!md) return 0;
    }
    keepMetaData(s, md);
    // A failing count asks nothing more at prepare; elsewhere it fails the
    // describe as any other call does.
    if (mode == 'D') {
        jint probe = 0;
        if (int rc = jCall<JM_RSMD_getColumnCount>(s, md, &probe)) return stopDescribingAtPrepare(s, rc);
    }
    return keepColumns(s, md);
}

int JdbcDescribeUnrun(JdbcStmt* s)
{
    if (s->js_stmtKind != 1 || !s->js_jstmt || !s->js_conn->jc_describeBeforeExecute) return ER_NOT_CAPABLE;
    // The parameters' types as the run would send them: a marker in the
    // select list gives a column of its value's type.
    if (s->js_nParams && s->js_params && s->js_params->ds_nrows > 0) {
        if (int rc = JdbcBindParamRow(s, 0)) return rc;
    }
    JNIEnv* env = s->js_jniEnv;
    JLocal<jobject> md(env);
    // A JDBC driver that describes no statement before it runs (or not this
    // one) leaves it to run.
    if (jCall<JM_PreparedStatement_getMetaData>(s, s->js_jstmt, md.out()) || !md) {
        AgentErrClear(&s->js_errors);
        return ER_NOT_CAPABLE;
    }
    keepMetaData(s, md);
    s->js_describeLater = 0;
    if (int rc = keepColumns(s, md)) return rc;
    s->js_flags |= JSF_EXECUTED | JSF_END;
    return 0;
}

int JdbcDescribeMetaData(JdbcStmt* s, jobject md, COLDESC** cols, uint16_t* n, std::vector<int32_t>* javaTypes)
{
    *cols = nullptr;
    *n = 0;
    int32_t count = 0;
    std::vector<JdbcColumnFacts> facts;
    // Column numbers are 16 bits wide in every row the driver builds.
    if (int rc = JdbcReadColumnFacts(s, md, UINT16_MAX, &count, &facts)) return rc;
    if (count <= 0) return 0;
    if (count > UINT16_MAX) {
        AgentErrPostMsg(&s->js_errors, "The result has more columns than the driver can hold", ER_NOT_CAPABLE);
        return ER_NOT_CAPABLE;
    }
    COLDESC* out = ColDescAlloc(count);
    if (!out) return ER_NO_MEMORY;
    const DescribeSettings how = settingsOf(s);
    for (int i = 0; i < count; i++) {
        if (int rc = describeColumn(s, md, i + 1, facts[static_cast<size_t>(i)], how, &out[i])) {
            ColDescFree(out, count);
            return rc;
        }
        if (javaTypes) javaTypes->push_back(facts[static_cast<size_t>(i)].javaType);
    }
    *cols = out;
    *n = static_cast<uint16_t>(count);
    return 0;
}

int DRV_DescribeCols(int32_t stmt, uint16_t* count, COLDESC** descs)
{
    return describeCopy(stmt, count, descs, false);
}

int DRV_DescribeParams(int32_t stmt, uint16_t* count, COLDESC** descs)
{
    return describeCopy(stmt, count, descs, true);
}

int DRV_DescribeColsEx(int32_t stmt, uint16_t* ncols, int16_t* nattrs, COLDESC** descs, COLATTR** attrs)
{
    if (!ncols || !nattrs || !descs || !attrs) return ER_BAD_ARGUMENT;
    *ncols = 0;
    *nattrs = 0;
    *descs = nullptr;
    *attrs = nullptr;
    JdbcStmt* s = lookup(stmt);
    std::optional<JStmtScope> op;
    if (!s || !attributesRead(s)) {
        op.emplace(stmt, kStmtFrameLarge);
        if (op->status()) return op->status();
        s = op->stmt();
    }
    if (int rc = describeLater(s)) return rc;
    const int n = s->js_nCols;
    if (n > kMaxAttrColumns) {
        AgentErrPostMsg(&s->js_errors, "The result has too many columns for their attributes", ER_NOT_CAPABLE);
        return ER_NOT_CAPABLE;
    }
    if (int rc = DRV_DescribeCols(stmt, ncols, descs)) return rc;
    auto fail = [&](int rc) {
        ColDescFree(*descs, *ncols);
        *descs = nullptr;
        *ncols = 0;
        return rc;
    };
    std::vector<COLATTR> rows;
    rows.reserve(static_cast<size_t>(n + 1) * kAttrsPerColumn);
    for (const AttrTemplate& t : kAttrTemplates) {
        COLATTR base{};
        base.ca_col = 0;
        base.ca_attr = t.attr;
        base.ca_kind = t.kind;
        if (t.kind == CA_KIND_INT) base.ca_value.ival = t.value;
        rows.push_back(base);
        for (int c = 1; c <= n; c++) {
            COLATTR row = base;
            row.ca_col = static_cast<int16_t>(c);
            if (t.attr > 0) {
                if (int rc = attrValue(s, c, &row)) {
                    freeRows(rows);
                    return fail(rc);
                }
            }
            rows.push_back(row);
        }
    }
    if (s->js_cursor.sc_flags & SCF_SELLIST_REWRITTEN) {
        for (int c = 1; c <= n; c++)
            g_jdbcCursorHooks.getColAttributes(&s->js_cursor, static_cast<uint16_t>(c), &(*descs)[c - 1], 15,
                                               n + 1, kAttrsPerColumn, rows.data());
    }
    int32_t count = 0;
    COLATTR* packed = nullptr;
    if (int rc = ColAttrPack(static_cast<int32_t>(rows.size()), rows.data(), &count, &packed, 1)) {
        freeRows(rows);
        return fail(rc);
    }
    if (count > INT16_MAX) {
        for (int32_t i = 0; i < count; i++) ColAttrClear(&packed[i]);
        free(packed);
        return fail(ER_NOT_CAPABLE);
    }
    *nattrs = static_cast<int16_t>(count);
    *attrs = packed;
    return 0;
}
