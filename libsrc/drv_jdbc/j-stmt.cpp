/*
 * Takes a statement record back in two depths: the lighter step drops the current result and its
 * fetch state, the deeper one runs that step first and then drops the prepared state, the
 * descriptions and the Java statement. Both change the record in place and do nothing for a null
 * one.
 */
#include "drv_jdbc/j-stmt.h"

#include <cstdlib>

#include "drv_jdbc/j-common-wrap.h"
#include "drv_jdbc/j-common.h"
#include "drv_jdbc/j-exec.h"
#include "rowset/agentrec.h"
#include "rowset/coldesc.h"

void JdbcStmtCloseResult(JdbcStmt* s)
{
    if (!s) return;
    s->js_flags &= static_cast<uint16_t>(~(JSF_EXECUTED | JSF_END | JSF_RESULT));
    s->js_rowsFetched = 0;
    s->redirectCol = -1;
    s->js_catalogKind = 0;
    s->js_fetchHook = nullptr;
    s->js_readCols = -1;
    free(s->js_fixText);
    s->js_fixText = nullptr;
    JNIEnv* env = s->js_jniEnv;
    // The C side is already reset at this point; the Java references can't be released without an
    // environment and stay in the record.
    if (!env) return;
    if (s->js_resultSet) {
        jResultSet_close(s, s->js_resultSet);
        env->DeleteGlobalRef(s->js_resultSet);
        s->js_resultSet = nullptr;
    }
    if (s->js_rsmd) {
        env->DeleteGlobalRef(s->js_rsmd);
        s->js_rsmd = nullptr;
    }
}

void JdbcStmtReset(JdbcStmt* s)
{
    if (!s) return;
    // The result set goes first, while the Java statement it belongs to is still open.
    JdbcStmtCloseResult(s);
    s->js_flags &= static_cast<uint16_t>(~(JSF_PREPARED | JSF_CALL | JSF_DESCRIBED | JSF_EXEC_AT_PREPARE));
    s->js_flags |= JSF_PARAMS_CHANGED;
    s->js_execCount = 0;
    ColDescFree(s->js_cols, s->js_nCols);
    s->js_cols = nullptr;
    // Zeroed only after the free above, which is given the old count.
    s->js_nCols = 0;
    ColDescFree(s->js_paramDescs, s->js_nParams);
    s->js_paramDescs = nullptr;
    s->js_nParams = 0;
    s->js_paramsDescribed = 0;
    if (JNIEnv* env = s->js_jniEnv; env && s->js_jstmt) {
        // A method id of PreparedStatement must not be applied to a plain
        // Statement: JNI does not check the receiver's class.
        JClassRef ps(env, JC_PreparedStatement);
        if (ps.get() && env->IsInstanceOf(s->js_jstmt, ps)) jPreparedStatement_clearParameters(s, s->js_jstmt);
        jStatement_close(s, s->js_jstmt);
        env->DeleteGlobalRef(s->js_jstmt);
        s->js_jstmt = nullptr;
    }
    StmtTextFree(s);
}
