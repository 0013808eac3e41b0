/*
 * Runs a one-parameter query through a chain of JDBC calls in which each step needs the one
 * before, then releases what it made and wipes its errors from the connection.
 */
#include "drv_jdbc/stmt/j-ask.h"

#include <cstdlib>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-stmt.h"

std::optional<std::string> JdbcAskCatalog(JdbcStmt* s, const char* sql, const std::string& arg)
{
    JdbcConn* c = s->js_conn;
    JNIEnv* env = s->js_jniEnv;
    c->jc_jniEnv = env;
    JFrame frame(env, 16);
    JLocal<jobject> ps(env), rs(env);
    jboolean isResult = JNI_FALSE, row = JNI_FALSE;
    char* text = nullptr;
    std::optional<std::string> got;
    if (jCall<JM_Connection_prepareStatement>(c, c->jc_connection, ps.out(), sql) == 0 && ps &&
        jCall<JM_PreparedStatement_setString>(c, ps.get(), 1, arg.c_str()) == 0 &&
        jCall<JM_PreparedStatement_execute>(c, ps.get(), &isResult) == 0 && isResult &&
        jCall<JM_Statement_getResultSet>(c, ps.get(), rs.out()) == 0 && rs &&
        jCall<JM_ResultSet_next>(c, rs.get(), &row) == 0) {
        // Only a completed next() gets here; a failure earlier in the chain leaves got without a
        // value.
        if (!row) {
            got = std::string();
        } else if (jCall<JM_ResultSet_getString>(c, rs.get(), JNewText{&text}, 1) == 0) {
            got = text ? std::string(text) : std::string();
        }
    }
    free(text);
    // Closing the statement closes its result set as well. The errors are cleared after it, so
    // that nothing from this query shows up in the application's own.
    if (ps) jCall<JM_Statement_close, JOnFail::Clear>(c, ps.get());
    AgentErrClear(&c->jc_errors);
    if (env->ExceptionCheck()) env->ExceptionClear();
    return got;
}
