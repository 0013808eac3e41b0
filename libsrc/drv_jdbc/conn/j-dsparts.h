// What the files of the connect through a JDBC class share (not for other
// files): the class named by the JDBC keyword loaded and made, its Java
// strings, the defaults the driver gives PostgreSQL's JDBC driver, and the
// messages of a connect that failed.
#pragma once
#include <jni.h>

#include <string>

#include "drv_jdbc/jni/j-common-cls.h"
#include "drv_jdbc/jni/j-common.h"
#include "util/utlog.h"

struct JdbcConn;

#define DLOG(...) log_printf(LOG_ERROR, kJCommonSrc, __LINE__, __VA_ARGS__)

namespace jds {

const char kNoMemory[] = "Memory allocation failure";

// j-datasource.cpp: the class text and the connection's text.
// A copy of text after StripBraces (null stays null).
bool stripped(const char* text, std::string& out);
// A Java string of the connection's text into out. 0, or ER_NO_MEMORY with
// the failure posted.
int connText(JdbcConn* c, const char* text, JLocal<jstring>& out);

// j-dsbean.cpp: a data source bean.
// C atoi: leading white space and sign, digits up to the first other
// character, 0 when there are none (kept within the int range).
jint readInt(const char* v);

// j-dsdriver.cpp: a java.sql.Driver.
// A java.sql.Driver of the class and its connect(url, properties).
int driverConnect(JdbcConn* c, jobject* connection, const char* driverClass, const char* url, const char* user,
                  const char* password);

// j-dsdefaults.cpp: the defaults of PostgreSQL's JDBC driver.
// Settings of PostgreSQL's JDBC driver made unless the user names them
// (in the property list, also inside a URL, or in the URL of a
// java.sql.Driver); a JDBC driver without them gets nothing.
//  - It keeps the server-side prepared statement it made for a text and
//    gives it to every later statement of the connection with that text;
//    the server refuses to run such a statement once the tables under it
//    changed the result's types ("cached plan must not change result
//    type"). So a statement the application prepares or runs anew starts
//    without one (each still becomes one after its own repeated executes):
//    a cache of 0 texts.
//  - Of the values it gets in binary, it writes points, boxes and arrays as
//    text of its own ("(1.0,2.0)", "{\"1\",\"2\"}"), not as the server
//    does ("(1,2)", "{1,2}"), and a time with a time zone in the VM's zone
//    ("02:04:56-05" for "12:34:56+05:30"): those types always come as the
//    server's text.
//  - A statement the server refuses inside a transaction fails the whole
//    transaction there: every later statement is refused and the COMMIT
//    becomes a rollback, which the driver passes on as a success. The
//    driver's savepoint around each statement of a transaction (sent with
//    the statement, no round trip of its own) rolls back the refused
//    statement alone and the transaction goes on, and its release after
//    the statement keeps the server from piling one up per statement.
//    A user who names autosave keeps their own choice of both.
struct DriverDefault {
    const char* name;    // as a java.sql.Driver names it; the bean's setter is "set" and the name capitalised
    const char* value;
    // The bean's setter takes a number, text, or a type of the driver's own:
    // the value then goes through its setProperty(name, text).
    enum Setter { Number, Text, Named } setter;
    const char* withName;   // not made when the user names this setting either (null: none)
};

const DriverDefault kDriverDefaults[] = {
    {"preparedStatementCacheQueries", "0", DriverDefault::Number, nullptr},
    // point, box, the arrays of bytea, int2, int4, text, varchar, int8,
    // float4, float8 and oid, and timetz
    {"binaryTransferDisable", "600,603,1001,1005,1007,1009,1015,1016,1021,1022,1028,1266", DriverDefault::Text,
     nullptr},
    {"autosave", "always", DriverDefault::Named, nullptr},
    {"cleanupSavepoints", "true", DriverDefault::Named, "autosave"},
};

// Whether the user names the setting (or the one it goes with).
bool userNames(const DriverDefault& d, const PropPair* list, const char* url);
void applyDriverDefaults(JdbcConn* c, jclass cls, jobject ds, const PropPair* list);

// What look(exception) finds in the pending exception, which stays pending
// (no other JNI call may run while one is).
template <class Look>
auto lookAtPending(JNIEnv* env, Look look) -> decltype(look(jthrowable{}))
{
    JLocal<jthrowable> thrown(env, env->ExceptionOccurred());
    if (!thrown) return {};
    env->ExceptionClear();
    auto found = look(thrown.get());
    env->ExceptionClear();
    env->Throw(thrown);
    return found;
}

// j-dsclass.cpp: the class the JDBC keyword names.
// The class the JDBC keyword names, through the driver's class loader; null
// with the failure posted, a class not found with where it was looked for.
jclass loadJdbcClass(JdbcConn* c, const std::string& name);
// A new object of the JDBC class of that name, by its constructor of no
// arguments (what names its kind in the log). 0; ER_DRIVER_LOAD for a class
// not found; or ER_GENERAL with the failure posted.
int newJdbcObject(JdbcConn* c, const std::string& name, const char* what, JLocal<jclass>& cls, JLocal<jobject>& obj);
// The Java name of a class ("org.h2.jdbcx.JdbcDataSource"), for messages.
std::string className(JNIEnv* env, jclass cls);

// j-dsfail.cpp: the messages of a connect that failed.
// jFail for a failed connect: a host that could not be found is named in
// the message, before its Java causes, when the JDBC driver's own text does
// not name it. The trace gets the message. The user information of a URL
// in the options (which the JDBC driver may repeat, whole or in pieces) is
// masked in every message.
int failConnect(JdbcConn* c, const char* options);
// A property the bean has no setter for: the property and the class named,
// with what most likely made it. After a JDBC URL, a ';' cut it off that URL.
void postNoProperty(JdbcConn* c, jclass dsClass, const PropPair* list, int i);
// A java.sql.Driver answers no connection (and no failure) for a URL it does
// not take: why, and the form that connects. The most common cause is the
// property list a data source class takes, {URL=jdbc:...}, given to a driver
// class, which takes the URL itself.
void postUrlRefused(JdbcConn* c, jobject driver, const std::string& url);

}  // namespace jds
