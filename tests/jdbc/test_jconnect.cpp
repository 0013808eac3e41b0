// Connecting through a java.sql.Driver or a data source loaded by the
// driver's class loader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "drv_jdbc/conn/j-datasource.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "jvm_env.h"

using namespace zdx_jt;

namespace {

// Opens connections through H2's data source and driver, a jTDS data source and a recording test
// bean, and checks what comes back. Most tests go through _getConnection, which takes a class
// spec, a URL or property string and the credentials; two call jDataSource_getConnection directly
// to look at property handling. Successful H2 connections are proved by running a query, bean
// calls by reading back the bean's record, and failures by the entries left in the shared list
// tc_->c.jc_errors.
class Connect : public ServerTest<> {
protected:
    // The record is a static field, so it can be read without the bean instance. The exact
    // comparisons in the tests rely on it holding the latest attempt's calls alone.
    std::string bean_calls()
    {
        jclass c = e_->FindClass("zandorix/test/BeanDataSource");
        jfieldID f = e_->GetStaticFieldID(c, "calls", "Ljava/lang/String;");
        return str(e_->GetStaticObjectField(c, f));
    }
    // Runs a query on a connection and returns the first column of the first row.
    std::string query(jobject conn, const char* sql)
    {
        // createStatement runs in the connection's context; the calls after it run in this
        // statement's context.
        TestStmt ts(*tc_);
        jobject st = nullptr;
        EXPECT_EQ(jCall<JM_Connection_createStatement>(&tc_->c, conn, &st), 0);
        jboolean isResult = 0;
        EXPECT_EQ(jCall<JM_Statement_execute>(&ts.s, st, &isResult, sql), 0);
        jobject rs = nullptr;
        EXPECT_EQ(jCall<JM_Statement_getResultSet>(&ts.s, st, &rs), 0);
        jboolean more = 0;
        EXPECT_EQ(jCall<JM_ResultSet_next>(&ts.s, rs, &more), 0);
        char buf[256];
        int len = 0;
        EXPECT_EQ(jCall<JM_ResultSet_getString>(&ts.s, rs, JText{buf, sizeof buf, &len, 0}, 1), 0);
        jCall<JM_ResultSet_close>(&ts.s, rs);
        jCall<JM_Statement_close>(&ts.s, st);
        return buf;
    }

};

TEST_F(Connect, H2ThroughItsDataSource)
{
    const char* spec = jDataSourceSpec("{org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource}");
    jobject conn = nullptr;
    char* xaClass = nullptr;
    ASSERT_EQ(_getConnection(&tc_->c, &conn, spec, "{URL=jdbc:h2:mem:ds1}", "sa", "", &xaClass), 0)
        << (errors(&tc_->c.jc_errors).empty() ? "" : errors(&tc_->c.jc_errors)[0].message);
    ASSERT_NE(conn, nullptr);
    EXPECT_STREQ(xaClass, "org.h2.jdbcx.JdbcDataSource");
    // The class name is handed over as heap memory, so the caller frees it.
    free(xaClass);
    EXPECT_EQ(query(conn, "SELECT 6*7"), "42");
    EXPECT_EQ(jCall<JM_Connection_close>(&tc_->c, conn), 0);
}

TEST_F(Connect, H2ThroughItsDriver)
{
    jobject conn = nullptr;
    // A non-null start value, never dereferenced, so the null check below proves that
    // _getConnection writes the output for a plain driver class.
    char* second = reinterpret_cast<char*>(1);
    ASSERT_EQ(_getConnection(&tc_->c, &conn, "org.h2.Driver", "jdbc:h2:mem:drv1", "sa", "", &second), 0);
    EXPECT_EQ(second, nullptr);
    // H2 folds the unquoted user name to upper case, so "sa" comes back as "SA".
    EXPECT_EQ(query(conn, "SELECT CURRENT_USER"), "SA");
    EXPECT_EQ(jCall<JM_Connection_close>(&tc_->c, conn), 0);
}

TEST_F(Connect, FixedDataSourceFailsCleanlyOnAClosedPort)
{
    std::string url = "ServerName=127.0.0.1;PortNumber=" + std::to_string(closed_port()) + ";DatabaseName=x";
    jobject conn = nullptr;
    char* xaClass = nullptr;
    // An empty spec still selects a data source: the jTDS class checked below.
    int rc = _getConnection(&tc_->c, &conn, jDataSourceSpec(""), url.c_str(), "sa", "pw", &xaClass);
    EXPECT_EQ(rc, ER_CANT_CONNECT);
    EXPECT_EQ(conn, nullptr);
    EXPECT_STREQ(xaClass, "net.sourceforge.jtds.jdbcx.JtdsDataSource");
    // The name is set even though connecting failed, so it must be freed on this path too.
    free(xaClass);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, "08S01");
    EXPECT_FALSE(e_->ExceptionCheck());
}

TEST_F(Connect, UnknownClassIsADriverLoadError)
{
    jobject conn = nullptr;
    EXPECT_EQ(_getConnection(&tc_->c, &conn, "{org.example.Missing;x}", "", nullptr, nullptr, nullptr),
              ER_DRIVER_LOAD);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].message.find("ClassNotFoundException"), std::string::npos);
    // A class of none of the four kinds never reports success.
    AgentErrClear(&tc_->c.jc_errors);
    EXPECT_EQ(_getConnection(&tc_->c, &conn, "java.lang.StringBuilder", "", nullptr, nullptr, nullptr),
              ER_DRIVER_LOAD);
    EXPECT_EQ(conn, nullptr);
}

TEST_F(Connect, PropertiesReachTheBeanSetters)
{
    // Values are converted by the setter's type: " -12abc" gives -12, skipping the blank and
    // stopping at the first non-digit. "Yes" is true but "yes" is false, and a name without a
    // value gives false or empty text. Credentials come after the properties, so a failed property
    // leaves the record empty.
    struct Case {
        const char* props;
        int rc;
        const char* calls;    // what the bean recorded
    } cases[] = {
        {"ServerName=host;PortNumber=1433", 0, "ServerName=host;PortNumber=1433;user=u;password=p;"},
        {"PortNumber= -12abc", 0, "PortNumber=-12;user=u;password=p;"},
        {"Flag=yes", 0, "Flag=false;user=u;password=p;"},
        {"Flag=Yes;Verbose=1", 0, "Flag=true;Verbose;user=u;password=p;"},
        {"Flag", 0, "Flag=false;user=u;password=p;"},
        {"ServerName", 0, "ServerName=;user=u;password=p;"},
        {"NoSuchSetting=1", ER_GENERAL, ""},
        {"Broken=x", ER_GENERAL, ""},
    };
    for (const Case& c : cases) {
        // Clearing on each round means the checks after the loop see only the entry from the last
        // case, "Broken=x".
        AgentErrClear(&tc_->c.jc_errors);
        jobject conn = nullptr;
        int rc = jDataSource_getConnection(&tc_->c, &conn, "zandorix.test.BeanDataSource", c.props, "u", "p");
        EXPECT_EQ(rc, c.rc) << c.props;
        EXPECT_EQ(bean_calls(), c.calls) << c.props;
        if (rc == 0) {
            EXPECT_NE(conn, nullptr);
        }
    }
    // No setter: only logged. A refusing setter: its exception is posted.
    EXPECT_EQ(errors(&tc_->c.jc_errors).size(), 1u);
    EXPECT_EQ(errors(&tc_->c.jc_errors)[0].state, "HY024");
}

TEST_F(Connect, RefusedLoginReachesTheErrorList)
{
    jobject conn = nullptr;
    // The return code is the general connect failure, while the list keeps the state, native code
    // and message of the Java exception.
    EXPECT_EQ(_getConnection(&tc_->c, &conn, "zandorix.test.BeanDataSource", "ServerName=s", "joe", "wrong",
                             nullptr),
              ER_CANT_CONNECT);
    std::vector<Err> got = errors(&tc_->c.jc_errors);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].state, "28000");
    EXPECT_EQ(got[0].native, 18456);
    EXPECT_EQ(got[0].message, "Login failed for user 'joe'");
    // Absent user and password reach Java as nulls.
    EXPECT_EQ(jDataSource_getConnection(&tc_->c, &conn, "zandorix.test.BeanDataSource", nullptr, nullptr, nullptr), 0);
    // Null properties call no setter, and "ServerName=s" from the refused attempt above is gone
    // from the record.
    EXPECT_EQ(bean_calls(), "user=null;password=null;");
}

}  // namespace
