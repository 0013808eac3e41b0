// Statements the database refuses inside a transaction (pg-refused.h).
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/pgjdbc/pg-refused.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/pgjdbc/pg-guard.h"
#include "drv_jdbc/pgjdbc/pg-txnstate.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "util/sqllex.h"

namespace {

// The longest part of a statement's text the note keeps.
constexpr size_t kNotedText = 200;

// (PostgreSQL's JDBC driver tells its transaction state; any other driver,
// or a connection that cannot say, is taken as not failed.)
bool failed(JdbcConn* c, JNIEnv* env)
{
    if (!JdbcIsPgJdbc(c)) return false;
    if (JdbcServerTxn(c, env) == JdbcTxnState::Failed) return true;
    c->jc_jniEnv = env;
    return JdbcGuardFailedUnread(c);
}

const char kAutoSaveSig[] = "Lorg/postgresql/jdbc/AutoSave;";

void setAutosave(JNIEnv* env, jobject conn, jobject mode)
{
    const std::string sig = std::string("(") + kAutoSaveSig + ")V";
    CallVoidMethod(env, conn, nullptr, "setAutosave", sig.c_str(), mode);
    env->ExceptionClear();
}

}  // namespace

bool JdbcTxnFailed(JdbcConn* c, JNIEnv* env)
{
    return failed(c, env);
}

void JdbcNoteAutosave(JdbcConn* c)
{
    JNIEnv* env = c->jc_jniEnv;
    if (!JdbcIsPgJdbc(c) || !env || !c->jc_connection) return;
    JLocal<jobject> mode(env), name(env), never(env);
    JLocal<jclass> cls(env);
    const std::string sig = std::string("()") + kAutoSaveSig;
    if (CallObjectMethod(env, c->jc_connection, nullptr, "getAutosave", sig.c_str(), mode.out()) || !mode ||
        CallObjectMethod(env, mode, nullptr, "name", "()Ljava/lang/String;", name.out()) || !name) {
        env->ExceptionClear();
        return;
    }
    const char* text = env->GetStringUTFChars(static_cast<jstring>(name.get()), nullptr);
    const bool always = text && strcmp(text, "ALWAYS") == 0;
    if (text) env->ReleaseStringUTFChars(static_cast<jstring>(name.get()), text);
    env->ExceptionClear();
    if (!always) return;
    cls.reset(env->GetObjectClass(mode));
    jfieldID fid = cls ? env->GetStaticFieldID(cls, "NEVER", kAutoSaveSig) : nullptr;
    if (fid) never.reset(env->GetStaticObjectField(cls, fid));
    env->ExceptionClear();
    if (!never) return;
    c->jc_autosaveOn = env->NewGlobalRef(mode);
    c->jc_autosaveOff = env->NewGlobalRef(never);
    if (!c->jc_autosaveOn || !c->jc_autosaveOff) JdbcDropAutosave(c);
}

bool JdbcSavepointText(const char* sql)
{
    if (!sql) return false;
    // Past a comment an application puts before its statements (a query tag).
    sql = SqlSkipTrivia(sql);
    for (const char* word : {"SAVEPOINT", "RELEASE", "ROLLBACK", "ABORT"}) {
        const size_t n = strlen(word);
        if (strncasecmp(sql, word, n) == 0 && !SqlNameChar(sql[n])) return true;
    }
    return false;
}

namespace {

// The text after a leading word (past comments and blanks), or null when
// the text does not begin with it.
const char* afterWord(const char* sql, const char* word)
{
    const size_t n = strlen(word);
    if (strncasecmp(sql, word, n) != 0 || SqlNameChar(sql[n])) return nullptr;
    return SqlSkipTrivia(sql + n);
}

}  // namespace

bool JdbcCommitText(const char* sql)
{
    if (!sql) return false;
    sql = SqlSkipTrivia(sql);
    if (afterWord(sql, "END")) return true;
    // (COMMIT PREPARED ends a prepared transaction, not the open one.)
    if (const char* rest = afterWord(sql, "COMMIT")) return !afterWord(rest, "PREPARED");
    const char* rest = afterWord(sql, "PREPARE");
    return rest && afterWord(rest, "TRANSACTION");
}

void JdbcAutosave(JdbcConn* c, JNIEnv* env, jobject conn, bool on)
{
    if (!c || !c->jc_autosaveOn || !env || !conn) return;
    // Only the application's own transactions have the savepoints (one its
    // text opened among them): none around the driver's own transaction of
    // an autocommit SELECT.
    const bool live = on && JdbcInAppTxn(c);
    setAutosave(env, conn, live ? c->jc_autosaveOn : c->jc_autosaveOff);
    c->jc_autosaveLive = live ? 1 : 0;
}

void JdbcEndRefusedSavepoint(JdbcConn* c, JNIEnv* env)
{
    if (!c || !c->jc_autosaveLive || !env || !c->jc_connection) return;
    // A transaction the failure ended, or none: nothing of it is left.
    if (JdbcServerTxn(c, env) != JdbcTxnState::Open) return;
    JdbcRunPausedText(c, env, kPgReleaseAutosave);
    AgentErrClear(&c->jc_errors);
}

int JdbcRunPausedText(JdbcConn* c, JNIEnv* env, const char* sql)
{
    c->jc_jniEnv = env;
    JdbcAutosavePause pause(c, env, c->jc_connection);
    JLocal<jobject> stmt(env);
    int rc = jCall<JM_Connection_createStatement>(c, c->jc_connection, stmt.out());
    if (rc == 0 && stmt) {
        rc = jCall<JM_Statement_execute>(c, stmt.get(), nullptr, sql);
        jCall<JM_Statement_close>(c, stmt.get());
    }
    return rc;
}

JdbcAutosavePause::JdbcAutosavePause(JdbcConn* c, JNIEnv* env, jobject conn, bool wanted)
{
    if (!wanted || !c || !c->jc_autosaveOn || !JdbcInAppTxn(c) || !env || !conn) return;
    c_ = c;
    env_ = env;
    conn_ = conn;
    JdbcAutosave(c_, env_, conn_, false);
}

JdbcAutosavePause::~JdbcAutosavePause()
{
    JdbcAutosave(c_, env_, conn_, true);
}

void JdbcNoteFailedTransaction(JdbcConn* c, JNIEnv* env, const char* text, const AgentErr* head)
{
    if (!c || !JdbcIsPgJdbc(c)) return;
    // A statement refused because the transaction had failed before names
    // nothing new; any other failure is the first since the transaction
    // last recovered (a rollback to a savepoint), if it failed it.
    if (c->jc_failedBy && head && head->sqlstate && strncmp(head->sqlstate, "25P02", 5) == 0) return;
    if (!failed(c, env)) return;
    JdbcForgetFailedTransaction(c);
    std::string note = "\"";
    const char* sql = text ? text : "";
    size_t kept = strnlen(sql, kNotedText);
    if (sql[kept]) {
        // Cut before a character, not inside one.
        while (kept > 0 && (static_cast<unsigned char>(sql[kept]) & 0xC0) == 0x80) --kept;
    }
    note.append(sql, kept);
    if (sql[kept]) note += "...";
    note += "\"";
    if (head) {
        note += " (";
        if (head->sqlstate && *head->sqlstate) note += std::string(head->sqlstate) + ": ";
        note += std::string(head->message) + ")";
    }
    c->jc_failedBy = strdup(note.c_str());
}

int JdbcCommitFailedTransaction(JdbcConn* c, AgentErrList* to)
{
    if (!failed(c, c->jc_jniEnv)) return 0;
    jCall<JM_Connection_rollback>(c, c->jc_connection);
    AgentErrClear(&c->jc_errors);
    const std::string message =
        "The transaction was rolled back, not committed: the database had failed it at " +
        (c->jc_failedBy ? "the statement " + std::string(c->jc_failedBy) : std::string("an earlier statement")) +
        ", and nothing it did is kept";
    JdbcForgetFailedTransaction(c);
    AgentErrPostMsg(to ? to : &c->jc_errors, message.c_str(), ER_TRANS_ROLLED_BACK);
    return ER_TRANS_ROLLED_BACK;
}

void JdbcForgetFailedTransaction(JdbcConn* c)
{
    free(c->jc_failedBy);
    c->jc_failedBy = nullptr;
}
