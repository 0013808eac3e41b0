// The messages of a connect through a JDBC class that failed: the host
// that could not be found named, a URL's user information masked, and what
// a bean without the property or a driver that takes no such URL most
// likely means, with the form that connects.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-dsparts.h"
#include "util/urlmask.h"

using namespace jds;

namespace {

// The host name an UnknownHostException among the causes of the pending
// exception could not resolve ("" when there is none).
std::string unknownHost(JNIEnv* env, int utf8)
{
    return lookAtPending(env, [&](jthrowable thrown) {
        std::string host;
        JLocal<jclass> unknown(env, env->FindClass("java/net/UnknownHostException"));
        jmethodID getCause = jCachedMethod(JM_Throwable_getCause);
        jmethodID getMessage = jCachedMethod(JM_Throwable_getMessage);
        if (unknown && getCause && getMessage) {
            JLocal<jobject> cause(env, env->NewLocalRef(thrown));
            // A bounded walk: a chain may loop.
            for (int depth = 0; cause && depth < 16 && !env->ExceptionCheck(); depth++) {
                if (env->IsInstanceOf(cause, unknown)) {
                    JLocal<jstring> text(env, static_cast<jstring>(env->CallObjectMethod(cause, getMessage)));
                    if (char* t = text ? jStringDup(env, text, utf8) : nullptr) {
                        host = t;
                        free(t);
                    }
                    break;
                }
                cause.reset(env->CallObjectMethod(cause, getCause));
            }
        }
        // The resolver's reason may follow the name.
        if (const size_t colon = host.find(": "); colon != std::string::npos) host.resize(colon);
        return host;
    });
}

// The start of a JDBC URL up to its subprotocol ("jdbc:h2:"), for messages
// that must not show the rest (a URL may hold a password); "" when the text
// is no JDBC URL.
std::string urlPrefix(const std::string& url)
{
    if (strncasecmp(url.c_str(), "jdbc:", 5) != 0) return {};
    const size_t end = url.find(':', 5);
    return end == std::string::npos ? url.substr(0, 5) : url.substr(0, end + 1);
}

}  // namespace

int jds::failConnect(JdbcConn* c, const char* options)
{
    JNIEnv* env = jCtxEnv(c);
    const std::string host = env ? unknownHost(env, jCtxWide(c)) : std::string();
    const int rc = jFail(c);
    AgentErr* last = c->jc_errors.head;
    while (last && last->next) last = last->next;
    if (!host.empty() && last) {
        std::string text = last->message;
        const size_t own = std::min(text.find(kCausedBy), text.size());
        if (text.substr(0, own).find(host) == std::string::npos) {
            text.insert(own, " (unknown host " + host + ")");
            snprintf(last->message, sizeof last->message, "%s", text.c_str());
        }
    }
    for (AgentErr* e = c->jc_errors.head; e; e = e->next)
        snprintf(e->message, sizeof e->message, "%s", UrlUserInfoMaskedIn(e->message, options ? options : "").c_str());
    DLOG("Can't connect to DBMS: %s", last ? last->message : "no message");
    return rc;
}

void jds::postNoProperty(JdbcConn* c, jclass dsClass, const PropPair* list, int i)
{
    const std::string name = list[i].name;
    const std::string prefix = urlPrefix(name);
    if (!prefix.empty()) {
        // The URL itself where a property list belongs: shown no further
        // than its subprotocol.
        JNIEnv* env = jCtxEnv(c);
        const bool urlProperty = env->GetMethodID(dsClass, "setURL", "(Ljava/lang/String;)V") != nullptr;
        env->ExceptionClear();
        std::string text = "The data source class " + className(env, dsClass) +
                           " takes a property list in the URL keyword, not a JDBC URL (" + prefix + "...): ";
        text += urlProperty ? "write URL={URL=" + prefix + "...} to set its URL property"
                            : "it has no URL property; for a JDBC URL, name the JDBC driver's java.sql.Driver class "
                              "in JDBC and write URL={" + prefix + "...}";
        AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_GENERAL);
        return;
    }
    std::string text = "The data source class " + className(jCtxEnv(c), dsClass) + " has no property \"" + name +
                       "\" (no method set" + name + " taking a String, an int, a boolean, an enum or nothing)";
    const char* before = i > 0 ? list[i - 1].value : nullptr;
    if (name.empty())
        text += ": the URL keyword's value has an empty property (two ';' in a row)";
    else if (name.find_first_of("{}; \t") != std::string::npos)
        text += ": a property name holds no braces, ';' or blanks; are the braces of the URL keyword's value "
                "balanced?";
    else if (before && strncasecmp(before, "jdbc:", 5) == 0)
        text += ". Each ';' of the URL keyword's value ends a property, so a value cannot hold ';': for a JDBC URL "
                "with ';', name the JDBC driver's java.sql.Driver class in JDBC and write the URL itself in URL, "
                "as URL={jdbc:...}";
    AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_GENERAL);
}

void jds::postUrlRefused(JdbcConn* c, jobject driver, const std::string& url)
{
    JNIEnv* env = jCtxEnv(c);
    JLocal<jclass> cls(env, env->GetObjectClass(driver));
    std::string text = "The JDBC driver class " + (cls ? className(env, cls) : std::string("?")) +
                       " named by the JDBC keyword ";
    size_t start = url.find_first_not_of(" \t");
    const std::string given = start == std::string::npos ? std::string() : url.substr(start);
    const bool listed = strncasecmp(given.c_str(), "URL=", 4) == 0;
    const std::string inner = urlPrefix(listed ? given.substr(4) : given);
    if (given.empty()) {
        text += "was given no URL: a java.sql.Driver class takes its JDBC URL in the URL keyword, as URL={jdbc:...}";
    } else if (listed || inner.empty()) {
        text += "takes the JDBC URL itself in the URL keyword, not a property list: write URL={" +
                (inner.empty() ? std::string("jdbc:") : inner) + "...}" +
                (listed ? " rather than URL={URL=" + inner + "...}" : std::string()) +
                " (a property list is for a data source class)";
    } else {
        text += "does not accept the URL of the URL keyword, which starts " + inner +
                " (is it the URL of another JDBC driver?)";
    }
    AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_CANT_CONNECT);
}
