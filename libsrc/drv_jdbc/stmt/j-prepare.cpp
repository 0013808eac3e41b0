// Preparing agent statements and the native form of a text.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-scalarfn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-binresult.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-sqltext.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "drv_jdbc/vm/j-serv.h"
#include "rowset/strcopy.h"
#include "util/utlog.h"

namespace {
const char kExecSrc[] = "libsrc/drv_jdbc/j-exec";

// Whether PostgreSQL reads a backslash in a '...' string as text, as its
// JDBC driver last heard from the server (no round trip); on, the server's
// default, when the driver cannot say.
bool standardStrings(JdbcStmt* s)
{
    JNIEnv* env = jCtxEnv(s);
    JLocal<jstring> name(env, jNewString(env, "standard_conforming_strings", 1));
    jobject value = nullptr;
    if (!name || CallObjectMethod(env, *s->js_connRef, nullptr, "getParameterStatus",
                                  "(Ljava/lang/String;)Ljava/lang/String;", &value, name.get())) {
        env->ExceptionClear();
        return true;
    }
    JLocal<jobject> ref(env, value);
    char* text = value ? jStringDup(env, static_cast<jstring>(value), 1) : nullptr;
    const bool off = text && strcasecmp(text, "off") == 0;
    free(text);
    return !off;
}

// The literal forms the database reads in the statement's text. A session
// may turn PostgreSQL's standard_conforming_strings off and on at any time:
// it is asked for a text with a backslash only.
SqlLiteralForms literalForms(JdbcStmt* s, const char* sql)
{
    SqlLiteralForms forms;
    if (!JdbcReadsPgLiterals(s->js_conn)) return forms;
    forms.dollarQuotes = forms.escapeStrings = true;
    forms.backslashStrings = sql && strchr(sql, '\\') && !standardStrings(s);
    return forms;
}

}  // namespace

bool JdbcUsesPlainStatement(const JdbcStmt* s)
{
    // Markers inside escape sections need a prepared statement too.
    return s->js_stmtKind == 3 && s->js_markerCount == 0 && !(s->js_textFlags & JST_CALL);
}

int DRV_Prepare(int32_t stmt, const char* sql)
{
    JStmtScope op(stmt, kStmtFrameLarge);
    if (op.status()) return op.status();
    JdbcStmt* s = op.stmt();
    JdbcStmtReset(s);
    const SqlLiteralForms forms = literalForms(s, sql);
    if (int rc = StmtTextAnalyse(s, sql, forms)) return rc;
    JdbcConn* c = s->js_conn;
    // The CONVERT escapes go to Java as the database's casts to types that
    // keep the values, named by its type information (read at the first
    // such escape of the connection).
    if (strchr(s->js_sql, '{') && strcasestr(s->js_sql, "convert")) {
        char* cast =
            strdup(StmtTextConvertCasts(s->js_sql, JdbcCastTypeName, JdbcCastTypes(JdbcTypeFactsOf(c)), forms).c_str());
        if (!cast) return ER_NO_MEMORY;
        free(s->js_sql);
        s->js_sql = cast;
    }
    if (s->js_stmtKind != 1 && c->jc_readOnly) {
        log_printf(LOG_DEBUG, kExecSrc, __LINE__, "Non SELECT in r/o connection");
        return ER_READ_ONLY;
    }
    jobject conn = *s->js_connRef;
    int rc;
    if (s->js_textFlags & JST_CALL) {
        rc = jCall<JM_Connection_prepareCall>(s, conn, JStatementOf{}, s->js_sql);
        if (rc == 0) s->js_flags |= JSF_CALL;
    } else if (!JdbcUsesPlainStatement(s)) {
        rc = jCall<JM_Connection_prepareStatement>(s, conn, JStatementOf{}, s->js_sql);
    } else {
        rc = jCall<JM_Connection_createStatement>(s, conn, JStatementOf{});
    }
    if (rc) return JdbcStmtFailure(s, rc);
    JdbcBinaryForLongText(s);
    // The settings the application made before there was a Java statement,
    // in force before a SELECT runs at once below.
    JdbcStmtApplySettings(s);
    if (!JdbcUsesPlainStatement(s)) {
        if (int d = JdbcDescribeResult(s, 'P')) return JdbcStmtFailure(s, d);
    }
    if (int d = JdbcDefaultParamDescs(s)) return d;
    if (s->js_nParams == 0) s->js_flags &= static_cast<uint16_t>(~JSF_PARAMS_CHANGED);
    s->js_flags |= JSF_PREPARED;
    return 0;
}

int DRV_NativeSql(int32_t conn, const char* sql, char* out, uint16_t outsize, uint16_t* outlen)
{
    if (outlen) *outlen = 0;
    auto* c = static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, static_cast<HandleId>(conn)));
    if (!c) return ER_BAD_ARGUMENT;
    c->jc_jniEnv = jAttachThread(&c->jc_errors);
    if (!c->jc_jniEnv) return ER_GENERAL;
    JFrame frame(c->jc_jniEnv, kStmtFrameSmall);
    char* text = nullptr;
    if (int rc = jCall<JM_Connection_nativeSQL>(c, c->jc_connection, JNewText{&text}, sql)) return rc;
    const int cut = out ? StrCopyTrunc(text, out, outsize, outlen) : -1;
    free(text);
    return cut ? ER_TRUNCATED : 0;
}
