// Parameter types derived from the columns a statement compares its
// parameters with or assigns them to: the analysis generates SELECT texts
// over those columns, and an auxiliary statement describes their results.
#include "agent/dpinfo.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-calltypes.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-hooks.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/coldesc.h"
#include "util/utlog.h"
#include "util/utstr.h"

namespace {

const char kDescSrc[] = "libsrc/drv_jdbc/j-desc";

// Copies the description of one result column into a parameter's.
void describeParam(COLDESC* param, const COLDESC& col)
{
    param->cd_type16 = col.cd_type16;
    param->cd_sqltype = col.cd_sqltype;
    param->cd_dispsize = col.cd_dispsize;
    param->cd_bindtype = col.cd_bindtype;
    param->cd_buflen = col.cd_buflen;
    param->cd_precision = col.cd_precision;
    param->cd_scale = col.cd_scale;
    param->cd_flags = col.cd_flags & CDF_NULLABILITY_MASK;
}

// Describes the parameters from the queries of the analysis, in order.
int describeFromQueries(JdbcStmt* s, const DPINFO& dp, int32_t aux)
{
    int next = 0;
    for (int32_t q = 0; q < dp.dp_nQueries && dp.dp_queries[q] && next < s->js_nParams; q++) {
        if (int rc = DRV_Prepare(aux, dp.dp_queries[q])) return rc;
        uint16_t n = 0;
        COLDESC* cols = nullptr;
        if (int rc = DRV_DescribeCols(aux, &n, &cols)) return rc;
        for (uint16_t c = 0; c < n && next < s->js_nParams; c++) {
            if (dp.dp_paramMark && dp.dp_paramMark[c] != '?') continue;
            describeParam(&s->js_paramDescs[next++], cols[c]);
        }
        ColDescFree(cols, n);
    }
    return 0;
}

// The return value of a call ({? = call f(...)}) as the database describes
// the function's result, where outputs are registered as that.
int describeReturnValue(JdbcStmt* s)
{
    const char* p = s_skipblanks(s->js_sql ? s->js_sql : "");
    if (*p == '{') p = s_skipblanks(p + 1);
    if (*p != '?' || s->js_nParams == 0 || !s->js_jstmt) return 0;
    JFrame frame(s->js_jniEnv, 16);
    // Its inputs are not set yet, so the server may find no function for
    // them: a refusal inside the application's transaction would end it.
    JdbcConn* c = s->js_conn;
    if (JdbcRefusalFailsTxn(c)) {
        c->jc_jniEnv = s->js_jniEnv;
        jboolean on = JNI_FALSE;
        if (jCall<JM_Connection_getAutoCommit>(c, c->jc_connection, &on) || !on) {
            AgentErrClear(&c->jc_errors);
            return 0;
        }
    }
    // Registered as of no type (PostgreSQL's driver then sends it as none).
    if (jCall<JM_CallableStatement_registerOutParameter>(s, s->js_jstmt, 1, 1111)) {
        AgentErrClear(&s->js_errors);
        return 0;
    }
    if (int rc = JdbcLearnCallOuts(s, {0}, true)) return rc;
    // (Described again at the execute, with the inputs bound.)
    if (const COLDESC* d = JdbcCallOutDesc(s, 0)) describeParam(&s->js_paramDescs[0], *d);
    return 0;
}

}  // namespace

int JdbcDescribeParamsByQuery(JdbcStmt* s)
{
    if (!(s->js_flags & JSF_PREPARED)) {
        log_printf(LOG_WARNING, kDescSrc, __LINE__, "execute without prior prepare");
        return ER_SEQUENCE;
    }
    if (JdbcCallOutsWanted(s)) {
        const int rc = describeReturnValue(s);
        if (rc == 0) s->js_paramsDescribed = 1;
        return rc;
    }
    // The queries run on a statement of their own: an executed statement
    // (a prepared INSERT run row by row, then described) is described alike.
    if (!(s->js_textFlags & JST_MARKERS)) return 0;
    DPINFO dp;
    g_jdbcCursorHooks.describeInit(&dp, "NULL");
    int rc = 0;
    // The analysis serves only when it describes exactly the statement's markers.
    const bool analysed = g_jdbcCursorHooks.describeAnalyse(&dp, s->js_sql) == 0;
    int32_t described = dp.dp_nCols;
    if (dp.dp_paramMark) {
        described = 0;
        for (const char* m = dp.dp_paramMark; *m; ++m) described += *m == '?';
    }
    if (analysed && dp.dp_nQueries > 0 && described == s->js_markerCount) {
        int32_t aux = 0;
        // The agent's own slots, not the layers': the auxiliary statement
        // needs no cursor of its own.
        rc = DRV_AllocStmt(s->js_conn->jc_handle, &aux);
        if (rc == 0) {
            rc = describeFromQueries(s, dp, aux);
            DRV_FreeStmt(aux);
        }
    }
    g_jdbcCursorHooks.describeFree(&dp);
    if (rc == 0) s->js_paramsDescribed = 1;
    return rc;
}
