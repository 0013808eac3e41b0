// A pending Java exception turned into an entry on an agent error list (j-common-exc.h).
#include "drv_jdbc/jni/j-common-exc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/jni/j-call-core.h"
#include "drv_jdbc/jni/j-common.h"
#include "util/utlog.h"

const char kCausedBy[] = " Caused by: ";

#define JLOG(level, ...) log_printf(level, kJCommonSrc, __LINE__, __VA_ARGS__)

namespace {

// Copies at most cap - 1 bytes of a Java string into out (NUL-terminated).
void copyJavaText(JNIEnv* env, jstring s, int utf8, char* out, size_t cap)
{
    char* text = jStringDup(env, s, utf8);
    if (!text) return;
    snprintf(out, cap, "%s", text);
    free(text);
}

// A failure that says the link to the database broke (or was closed under
// the connection): the connection classes of JDBC, but the refusals of a
// connect, which ODBC tells apart (08001, 08004).
bool lostLink(JNIEnv* env, jthrowable ex, const char* state)
{
    if (strncmp(state, "08001", 5) == 0 || strncmp(state, "08004", 5) == 0) return false;
    if (strncmp(state, "08", 2) == 0) return true;
    return jIsInstance(env, ex, JC_SQLNonTransientConnectionException) && strncmp(state, "28", 2) != 0;
}

// A method of Throwable: the cached id, else looked up by name.
jmethodID throwableMethod(JNIEnv* env, JMethodId m)
{
    if (jmethodID mid = jCachedMethod(m)) return mid;
    JClassRef throwable(env, JC_Throwable);
    if (!throwable.get()) return nullptr;
    const JMethodDef& def = jMethodDef(m);
    jmethodID mid = env->GetMethodID(throwable, def.name, def.sig);
    if (!mid) env->ExceptionClear();
    return mid;
}

// The text of a Throwable method's String result ("" for null, or when the
// call fails).
std::string throwableText(JNIEnv* env, jobject t, jmethodID mid, int utf8)
{
    JLocal<jstring> s(env, static_cast<jstring>(env->CallObjectMethod(t, mid)));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return {};
    }
    char* text = s ? jStringDup(env, s, utf8) : nullptr;
    std::string out = text ? text : "";
    free(text);
    return out;
}

// Cuts text to at most n bytes, before a UTF-8 sequence that would not fit.
void cutBeforeChar(std::string& text, size_t n)
{
    if (text.size() <= n) return;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) n--;
    text.resize(n);
}

// A failure's causes, after its own text: each named once with its class
// and message ("Caused by: java.net.SocketTimeoutException: Read timed
// out"), by its class alone when the text already holds its message, not at
// all when the text holds it whole (drivers often repeat a cause in their
// own message). The chain is followed a bounded number of steps (it may
// loop) and the text keeps within its room, cut before a character.
constexpr int kCauseSteps = 8;
constexpr size_t kCauseRoom = 256;
void appendCauses(JNIEnv* env, jthrowable ex, int utf8, char* message, size_t cap)
{
    const jmethodID getCause = throwableMethod(env, JM_Throwable_getCause);
    const jmethodID toString = throwableMethod(env, JM_Throwable_toString);
    const jmethodID getMessage = throwableMethod(env, JM_Throwable_getMessage);
    if (!getCause || !toString || !getMessage) return;
    std::string text = message;
    // The failures met so far: a chain that comes back to one of them ends.
    std::vector<jobject> met{ex};
    auto seen = [&](jobject t) {
        for (jobject m : met)
            if (env->IsSameObject(t, m)) return true;
        return false;
    };
    JLocal<jobject> cause(env, env->CallObjectMethod(ex, getCause));
    for (int step = 0; cause && !env->ExceptionCheck() && step < kCauseSteps && !seen(cause); step++) {
        std::string piece = throwableText(env, cause, toString, utf8);
        const std::string own = throwableText(env, cause, getMessage, utf8);
        // "class: message" whose message the text already gives: the class.
        const std::string tail = ": " + own;
        if (!own.empty() && text.find(own) != std::string::npos && piece.size() > tail.size() &&
            piece.compare(piece.size() - tail.size(), tail.size(), tail) == 0 && text.find(piece) == std::string::npos)
            piece.resize(piece.size() - tail.size());
        cutBeforeChar(piece, kCauseRoom);
        if (!piece.empty() && text.find(piece) == std::string::npos) text += kCausedBy + piece;
        // The reference stays in met until the walk ends.
        met.push_back(cause.get());
        jobject next = env->CallObjectMethod(cause, getCause);
        cause.release();
        cause.reset(next);
    }
    for (size_t i = 1; i < met.size(); i++) env->DeleteLocalRef(met[i]);
    env->ExceptionClear();
    cutBeforeChar(text, cap - 1);
    memcpy(message, text.data(), text.size());
    message[text.size()] = '\0';
}

// A failure for want of the VM's heap as the one that says so (the embedded
// class of heap shortages words it); any other as it is.
jthrowable sayHeapShortage(JNIEnv* env, jthrowable ex)
{
    jclass cls = jCachedClass(JC_HeapShortage);
    jmethodID mid = jCachedMethod(JM_HeapShortage_heapShortage);
    if (!cls || !mid) return ex;
    jvalue a[3];
    a[0].l = ex;
    a[1].j = 0;
    a[2].j = 0;
    auto said = static_cast<jthrowable>(env->CallStaticObjectMethodA(cls, mid, a));
    if (env->ExceptionCheck() || !said) {
        env->ExceptionClear();
        return ex;
    }
    if (env->IsSameObject(said, ex)) {
        env->DeleteLocalRef(said);
        return ex;
    }
    env->DeleteLocalRef(ex);
    return said;
}

}  // namespace

int CheckException(JNIEnv* env, int utf8, AgentErrList* list)
{
    if (!env) {
        JLOG(LOG_ERROR, "Environment is null in JAVA Calls");
        return ER_GENERAL;
    }
    if (!env->ExceptionCheck()) return 0;
    if (g_jcallTrace) JLOG(LOG_DEBUG, "  Exception occured");

    char state[8] = "S1000";
    char message[kAgentErrMessageSize] = "";
    int32_t native = 0;
    jthrowable ex = env->ExceptionOccurred();
    env->ExceptionClear();
    ex = sayHeapShortage(env, ex);

    // Each step that cannot be done ends the collection; its text becomes
    // the message. What was collected before it stays.
    auto fail = [&](const char* text) {
        JLOG(LOG_ERROR, "%s", text);
        snprintf(message, sizeof message, "%s", text);
        env->ExceptionClear();
    };

    do {
        JClassRef warning(env, JC_SQLWarning);
        if (!warning.get()) { fail("Can't find SQLWarning class"); break; }
        if (env->IsInstanceOf(ex, warning)) {
            if (g_jcallTrace) JLOG(LOG_DEBUG, "  === SQLWarning ===");
            env->ExceptionClear();
            env->DeleteLocalRef(ex);
            return 0;
        }
        JClassRef sqlex(env, JC_SQLException);
        if (!sqlex.get()) { fail("Can't find SQLException class"); break; }
        bool isSql = env->IsInstanceOf(ex, sqlex);
        if (isSql) {
            jmethodID getState = jCachedMethod(JM_SQLException_getSQLState);
            if (!getState) getState = env->GetMethodID(sqlex, "getSQLState", "()Ljava/lang/String;");
            if (!getState) { fail("Can't find getSQLState"); break; }
            jmethodID getCode = jCachedMethod(JM_SQLException_getErrorCode);
            if (!getCode) getCode = env->GetMethodID(sqlex, "getErrorCode", "()I");
            if (!getCode) { fail("Can't find getErrorCode"); break; }
            jstring s = static_cast<jstring>(env->CallObjectMethod(ex, getState));
            if (env->ExceptionCheck()) {
                if (s) env->DeleteLocalRef(s);
                fail("Exception in Exception.getSQLState");
                break;
            }
            if (s) {
                char* text = jStringDup(env, s, utf8);
                env->DeleteLocalRef(s);
                if (text) {
                    snprintf(state, sizeof state, "%.5s", text);
                    free(text);
                }
            }
            // A failure never reads as a success (class 00).
            if (strncmp(state, "00", 2) == 0) memcpy(state, "S1000", 6);
            jint code = env->CallIntMethod(ex, getCode);
            if (env->ExceptionCheck()) { fail("Exception in Exception.getErrorCode"); break; }
            native = code;
            if (lostLink(env, ex, state)) memcpy(state, "08S01", 6);
        }
        JClassRef exception(env, JC_Throwable);
        if (!exception.get()) { fail("Can't find Exception class"); break; }
        jmethodID getText = jCachedMethod(isSql ? JM_Throwable_getMessage : JM_Throwable_toString);
        if (!getText) {
            getText = env->GetMethodID(exception, isSql ? "getMessage" : "toString",
                                       "()Ljava/lang/String;");
        }
        if (!getText) { fail(isSql ? "Can't find getMessage " : "Can't find toString"); break; }
        jstring text = static_cast<jstring>(env->CallObjectMethod(ex, getText));
        if (env->ExceptionCheck()) {
            if (text) env->DeleteLocalRef(text);
            fail(isSql ? "Exception in Exception.getMessage" : "Exception in Exception.toString");
            break;
        }
        if (text) {
            copyJavaText(env, text, utf8, message, sizeof message);
            env->DeleteLocalRef(text);
        }
        appendCauses(env, ex, utf8, message, sizeof message);
    } while (false);

    env->DeleteLocalRef(ex);
    env->ExceptionClear();
    int code = 0;
    AgentErrPostSqlState(&code, state, message, native, list);
    if (code == 0) code = AgentErrStateCode(state);   // no list to post on: still a failure
    if (g_jcallTrace) JLOG(LOG_DEBUG, "CheckException return sts=[%d]", code);
    return code;
}
