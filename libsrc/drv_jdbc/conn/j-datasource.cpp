// The way the class the JDBC keyword names connects: as a java.sql.Driver
// (j-dsdriver.cpp) or as a data source (j-dsbean.cpp), whichever it is;
// beside it the class text and the connection's text both ways take.
#include "drv_jdbc/conn/j-datasource.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/conn/j-dsparts.h"

using namespace jds;

// The braces and the ';' are the form _getConnection takes apart: the text before the ';' is the
// class to connect with, the text after it the second class. Here both halves name one class.
const char g_jdbcDataSourceSpec[] =
    "{net.sourceforge.jtds.jdbcx.JtdsDataSource;net.sourceforge.jtds.jdbcx.JtdsDataSource}";

const char* jDataSourceSpec(const char* jdbcKeyword)
{
    return (jdbcKeyword && *jdbcKeyword) ? jdbcKeyword : g_jdbcDataSourceSpec;
}

// False only for a null text, and then out is left as it was. An empty text counts as given, which
// is how _getConnection tells no URL from an empty one. StripBraces gets a writable copy, so the
// caller's text stays untouched.
bool jds::stripped(const char* text, std::string& out)
{
    if (!text) return false;
    std::string copy(text);
    out = StripBraces(copy.data());
    return true;
}

// jc_wide decides how the bytes are read into the Java string. A failure seen by jFail and a null
// string both end as ER_NO_MEMORY.
int jds::connText(JdbcConn* c, const char* text, JLocal<jstring>& out)
{
    out.reset(jNewString(jCtxEnv(c), text, c->jc_wide));
    if (jFail(c) || !out) {
        DLOG("%s", kNoMemory);
        return ER_NO_MEMORY;
    }
    return 0;
}

int _getConnection(JdbcConn* c, jobject* connection, const char* spec, const char* url,
                   const char* user, const char* password, char** secondClass)
{
    *connection = nullptr;
    if (secondClass) *secondClass = nullptr;
    JNIEnv* env = jCtxEnv(c);
    if (!env) return ER_GENERAL;
    std::string cls, urlText;
    stripped(spec ? spec : "", cls);
    bool hasUrl = stripped(url, urlText);
    // "{A;B}" arrives here as "A;B" and leaves cls "A" and the second class "B". "A;" leaves the
    // second class null, as "A" alone does.
    size_t semi = cls.find(';');
    if (semi != std::string::npos) {
        std::string rest = cls.substr(semi + 1);
        cls.resize(semi);
        if (secondClass && !rest.empty()) {
            *secondClass = strdup(rest.c_str());
            // From here on the copy belongs to the caller even when a later step fails, so it has
            // to be freed whatever this method returns.
            if (!*secondClass) return ER_NO_MEMORY;
        }
    }
    const char* urlArg = hasUrl ? urlText.c_str() : nullptr;

    JLocal<jclass> target(env, loadJdbcClass(c, cls));
    if (!target) {
        DLOG("Can't find DBMS Driver = [%s]", cls.c_str());
        return ER_DRIVER_LOAD;
    }
    // Checked in this order: a class that is both a Driver and a data
    // source connects as a Driver.
    const struct {
        JClassId id;
        const char* missing;
        bool driver;
    } kinds[] = {{JC_Driver, "Can't find java.sql.Driver", true},
                 {JC_DataSource, "Can't find javax.sql.DataSource", false},
                 {JC_ConnectionPoolDataSource, "Can't find javax.sql.ConnectionPoolDataSource", false},
                 {JC_XADataSource, "Can't find javax.sql.XADataSource", false}};
    for (const auto& k : kinds) {
        // Each interface is loaded only when its turn comes. One that can't be loaded ends the
        // connect, even if a later kind would have matched.
        JClassRef kind(env, k.id);
        if (!kind.get()) {
            DLOG("%s", k.missing);
            return ER_DRIVER_LOAD;
        }
        if (!env->IsAssignableFrom(target, kind)) continue;
        return k.driver ? driverConnect(c, connection, cls.c_str(), urlArg, user, password)
                        : jDataSource_getConnection(c, connection, cls.c_str(), urlArg, user, password);
    }
    DLOG("DBMS Driver = [%s] is neither a JDBC Driver nor a DataSource", cls.c_str());
    const std::string text = "The class " + className(env, target) +
                             " named by the JDBC keyword is neither a java.sql.Driver nor a data source (DataSource, "
                             "ConnectionPoolDataSource or XADataSource)";
    AgentErrPostMsg(&c->jc_errors, text.c_str(), ER_DRIVER_LOAD);
    return ER_DRIVER_LOAD;
}
