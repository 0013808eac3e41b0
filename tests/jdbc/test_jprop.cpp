// Agent properties of server and connection handles, and the type table,
// through the agent's operation table: embedded H2, the PostgreSQL cluster,
// and scripted Java connections of a test data source where the Java calls
// themselves are looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "agent/agent_prop.h"
#include "agent_env.h"
#include "drv_jdbc/info/j-optable.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/jni/j-common.h"
#include "jvm_env.h"
#include "odbc/entry/libinit.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

const AgentOps& ops = g_jdbcAgentOps;

int get_int(int32_t h, AgentPropId id, int32_t* value, uint16_t* len = nullptr)
{
    uint16_t ignored = 0;
    return ops.DRV_GetProperty(h, id, value, sizeof *value, len ? len : &ignored);
}

// A text property read into a buffer of buflen bytes (prefilled with 'z').
int get_text(int32_t h, AgentPropId id, std::string* text, uint16_t buflen = 256, uint16_t* len = nullptr)
{
    std::string buf(buflen + 1u, 'z');
    buf[buflen] = '\0';
    uint16_t ignored = 0;
    int rc = ops.DRV_GetProperty(h, id, buf.data(), buflen, len ? len : &ignored);
    *text = buf.c_str();
    return rc;
}

int set_int(int32_t h, AgentPropId id, int32_t value)
{
    return ops.DRV_SetProperty(h, id, &value);
}

int set_text(int32_t h, AgentPropId id, const char* text)
{
    return ops.DRV_SetProperty(h, id, text);
}

// What the Java connection itself says.
bool java_autocommit(JdbcConn* c)
{
    c->jc_jniEnv = env();
    jboolean on = JNI_FALSE;
    EXPECT_EQ(jCall<JM_Connection_getAutoCommit>(c, c->jc_connection, &on), 0);
    return on == JNI_TRUE;
}

jobject boxed_bool(bool value)
{
    JNIEnv* e = env();
    jclass b = e->FindClass("java/lang/Boolean");
    jobject out = e->CallStaticObjectMethod(b, e->GetStaticMethodID(b, "valueOf", "(Z)Ljava/lang/Boolean;"),
                                            static_cast<jboolean>(value));
    e->DeleteLocalRef(b);
    return out;
}

// What the agent makes of an exception of the Java connection: a driver
// that does not have the feature is refused as not capable, leaving no
// message; any other failure is reported.
struct Refusal {
    jobject thrown;
    int rc;
    size_t messages;
};
std::vector<Refusal> refusals()
{
    JNIEnv* e = env();
    return {
        {jNewObject(e, "java/sql/SQLFeatureNotSupportedException", "()V"), ER_NOT_CAPABLE, 0},
        {jNewObject(e, "java/lang/AbstractMethodError", "()V"), ER_NOT_CAPABLE, 0},
        {throwable(2), AgentErrStateCode("HY000"), 1},
    };
}

class AgentProp : public AgentTest {
protected:
    // A connection of the test data source over a scripted Java connection.
    int32_t connect_scripted(Recorder& conn, const std::string& options = "")
    {
        set_next_connection(conn.proxy);
        ConnectSpec spec = bean_spec();
        spec.options = options;
        int32_t h = connect(spec);
        conn.clear();
        return h;
    }
};

// The same cases on H2 and on PostgreSQL.
class AgentPropDb : public AgentProp, public ::testing::WithParamInterface<const char*> {
protected:
    bool pg() const { return std::string(GetParam()) == "PostgreSQL"; }
    // The connect record for the database of the parameter; false (and the
    // test skipped) when the PostgreSQL cluster is not available.
    bool spec(const std::string& h2Database, ConnectSpec* out)
    {
        if (!pg()) {
            *out = h2_spec(h2Database);
            return true;
        }
        const zdx_test::PgCluster& cluster = zdx_test::pg_cluster();
        if (!cluster.available) return false;
        *out = pg_spec(cluster);
        database_ = cluster.database;
        return true;
    }
    std::string database_;
};

#define ZDX_DB_SPEC(var, name)                                     \
    ConnectSpec var;                                               \
    if (!spec(name, &var)) GTEST_SKIP() << zdx_test::pg_cluster().reason

TEST_F(AgentProp, ServerHandleAnswersTheAgentName)
{
    g_agentHandshake = 0;
    std::string text;
    uint16_t len = 0;
    EXPECT_EQ(get_text(server_, PROP_AGENT_NAME, &text, 256, &len), 0);
    EXPECT_EQ(text, "jdbc");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(g_agentHandshake, static_cast<int>(PROP_AGENT_NAME));
    // Cut to the buffer without a warning; nothing at all into no room.
    EXPECT_EQ(get_text(server_, PROP_AGENT_NAME, &text, 3, &len), 0);
    EXPECT_EQ(text, "jd");
    EXPECT_EQ(len, 2);
    char untouched[4] = "xyz";
    len = 77;
    EXPECT_EQ(ops.DRV_GetProperty(server_, PROP_AGENT_NAME, untouched, 0, &len), 0);
    EXPECT_STREQ(untouched, "xyz");
    EXPECT_EQ(len, 77);
    int32_t v = -1;
    EXPECT_EQ(get_int(server_, (PROP_AGENT_NAME & ~PROP_TYPE_MASK) | PROP_TYPE_INT, &v, &len), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(len, 4);

    for (AgentPropId id : {0x11010001u, 0x12010005u, 0x13010000u, 0x11030000u})
        EXPECT_EQ(get_int(server_, id, &v), ER_NOT_SUPPORTED) << std::hex << id;
    for (AgentPropId id : {PROP_AGENT_NAME, 0x12010001u}) EXPECT_EQ(set_int(server_, id, 1), ER_NOT_CAPABLE);

    const int32_t unknown = 0x0AAA0042;
    EXPECT_EQ(get_text(unknown, PROP_AGENT_NAME, &text), ER_BAD_ARGUMENT);
    EXPECT_EQ(set_int(unknown, PROP_AGENT_NAME, 1), ER_BAD_ARGUMENT);
}

TEST_F(AgentProp, HandleClassDecidesTheTable)
{
    int32_t h = connect(h2_spec("prop_classes"));
    ASSERT_NE(h, 0);
    int32_t v = 0;
    // No handle class at all.
    for (AgentPropId id : {0x02010002u, 0x42010002u, 0xF2010002u}) {
        EXPECT_EQ(get_int(h, id, &v), ER_NOT_SUPPORTED) << std::hex << id;
        EXPECT_EQ(set_int(h, id, 1), ER_NOT_SUPPORTED) << std::hex << id;
    }
    // A handle of another kind than the class names is unknown to its table.
    EXPECT_EQ(get_int(server_, PROP_NEEDBIND, &v), ER_BAD_ARGUMENT);
    EXPECT_EQ(set_int(server_, PROP_AUTOCOMMIT, 1), ER_BAD_ARGUMENT);
    std::string text;
    EXPECT_EQ(get_text(h, PROP_AGENT_NAME, &text), ER_BAD_ARGUMENT);
    for (AgentPropId id : {PROP_ROW_COUNT, PROP_ROWSET_SIZE, PROP_CURSOR_TYPE}) {
        EXPECT_EQ(get_int(h, id, &v), ER_BAD_ARGUMENT) << std::hex << id;
        EXPECT_EQ(set_int(h, id, 1), ER_BAD_ARGUMENT) << std::hex << id;
        EXPECT_EQ(get_int(0x0CCCC0042, id, &v), ER_BAD_ARGUMENT) << std::hex << id;
    }

    ASSERT_EQ(ops.DRV_Disconnect(h), 0);
    EXPECT_EQ(get_int(h, PROP_NEEDBIND, &v), ER_BAD_ARGUMENT);
    EXPECT_EQ(set_int(h, PROP_AUTOCOMMIT, 0), ER_BAD_ARGUMENT);
    EXPECT_EQ(get_int(0x0BBBB0042, PROP_CAPABILITIES, &v), ER_BAD_ARGUMENT);
}

TEST_F(AgentProp, AgentGroupAnswers)
{
    int32_t h = connect(h2_spec("prop_agent"));
    ASSERT_NE(h, 0);
    const struct {
        AgentPropId id;
        int32_t value;
    } answered[] = {
        {PROP_AGENT_ITEM1, 0x2AFFFF}, {PROP_NEEDBIND, 1},     {PROP_HASMORERES, 1},      {PROP_HASPARAMOP, 1},
        {PROP_SPOUTDEFERFETCH, 0},    {PROP_HASSCRLCURS, 1},  {PROP_LOCKBYUPDATE, 1},    {PROP_HASDYNMIXCURS, 1},
        {PROP_MAXPARAMS, 255},        {PROP_HASV2DAE, 0},     {PROP_USE_ROWVERSION, 0},  {PROP_HASEXECUTE2, 1},
        {PROP_CAPABILITIES, 0x359F},  {PROP_UNICODE, 0},      {PROP_XA_KEEPWORKER, 0},   {PROP_XA_TERMINATE, 1},
        {PROP_AUTOCOMMIT, 1},         {PROP_ACCESS_MODE, 0},
    };
    for (const auto& k : answered) {
        int32_t v = -1;
        uint16_t len = 0;
        EXPECT_EQ(get_int(h, k.id, &v, &len), 0) << std::hex << k.id;
        EXPECT_EQ(v, k.value) << std::hex << k.id;
        EXPECT_EQ(len, 4) << std::hex << k.id;
        if (k.id != PROP_AUTOCOMMIT && k.id != PROP_ACCESS_MODE) {
            EXPECT_EQ(set_int(h, k.id, k.value), ER_NOT_CAPABLE) << std::hex << k.id;
        }
    }
    // Items the agent only takes, items it leaves to others, options it
    // does not serve.
    for (AgentPropId id : {PROP_ODBC_VERSION, PROP_MASE, PROP_CAPS_TEXT, PROP_CAP_12, PROP_CAP_14, PROP_CAP_15,
                           0x22010000u, 0x22010019u, PROP_CURRENT_QUALIFIER, 0x22030002u, 0x220304B1u, PROP_FAILOVER}) {
        int32_t v = -1;
        EXPECT_EQ(get_int(h, id, &v), ER_NOT_SUPPORTED) << std::hex << id;
        EXPECT_EQ(v, -1) << std::hex << id;
    }
    for (AgentPropId id : {PROP_CAPS_TEXT, 0x22040017u, 0x21040011u, 0x22030002u, 0x220304B1u, PROP_FAILOVER,
                           PROP_CURRENT_CATALOG})
        EXPECT_EQ(set_int(h, id, 1), ER_NOT_CAPABLE) << std::hex << id;
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

TEST_F(AgentProp, CapabilitiesFollowTheSettingsAndAllowDynamicCursors)
{
    const struct {
        int noAutoCommit;
        int32_t sensitivity;
        int32_t mask;
        int32_t rowVersion;
    } cases[] = {{0, DCS_LOW, 0x359F, 0}, {1, DCS_HIGH, 0x349F, 1}, {0, DCS_DISABLED, 0x359F, 0}};
    for (const auto& k : cases) {
        reset_options();
        g_connOptions.co_noAutoCommit = k.noAutoCommit;
        g_connOptions.co_dynCursSensitivity = k.sensitivity;
        int32_t h = connect(h2_spec("prop_caps"));
        ASSERT_NE(h, 0);
        JdbcConn* c = agent_conn(h);
        int32_t v = 0;
        EXPECT_EQ(get_int(h, PROP_USE_ROWVERSION, &v), 0);
        EXPECT_EQ(v, k.rowVersion);
        EXPECT_EQ(c->jc_dynCursorsAllowed, 0);
        EXPECT_EQ(get_int(h, PROP_CAPABILITIES, &v), 0);
        EXPECT_EQ(v, k.mask) << k.noAutoCommit;
        EXPECT_EQ(c->jc_dynCursorsAllowed, 1);
        // The mask and the Java connection agree about autocommit.
        EXPECT_EQ(get_int(h, PROP_AUTOCOMMIT, &v), 0);
        EXPECT_EQ(v, k.noAutoCommit ? 0 : 1);
        EXPECT_EQ(ops.DRV_Disconnect(h), 0);
    }
    // The single property allows them too, and so does an id of no value
    // type: worked out, then refused.
    for (AgentPropId id : {PROP_HASDYNMIXCURS, 0x23010011u, 0x20010008u}) {
        int32_t h = connect(h2_spec("prop_caps"));
        ASSERT_NE(h, 0);
        int32_t v = -1;
        EXPECT_EQ(get_int(h, id, &v), id == PROP_HASDYNMIXCURS ? 0 : ER_NOT_SUPPORTED) << std::hex << id;
        EXPECT_EQ(agent_conn(h)->jc_dynCursorsAllowed, 1) << std::hex << id;
        EXPECT_EQ(ops.DRV_Disconnect(h), 0);
    }
}

TEST_F(AgentProp, ValueTypeOfTheIdDecidesTheForm)
{
    int32_t h = connect(h2_spec("prop_forms"));
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    std::string text;
    uint16_t len = 99;
    // An integer item asked as text is empty; a text item asked as an integer is 0.
    EXPECT_EQ(get_text(h, (PROP_CAPABILITIES & ~PROP_TYPE_MASK) | PROP_TYPE_STR, &text, 16, &len), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(len, 0);
    int32_t v = -1;
    EXPECT_EQ(get_int(h, (PROP_CURRENT_CATALOG & ~PROP_TYPE_MASK) | PROP_TYPE_INT, &v, &len), 0);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(len, 4);
    // An integer needs its four bytes; without a buffer only the length is told.
    uint16_t small = 0xBEEF;
    EXPECT_EQ(ops.DRV_GetProperty(h, PROP_MAXPARAMS, &small, sizeof small, &len), ER_BAD_ARGUMENT);
    EXPECT_EQ(small, 0xBEEF);
    len = 0;
    EXPECT_EQ(ops.DRV_GetProperty(h, PROP_MAXPARAMS, nullptr, 0, &len), 0);
    EXPECT_EQ(len, 4);
    EXPECT_EQ(ops.DRV_GetProperty(h, PROP_MAXPARAMS, &v, sizeof v, nullptr), 0);
    EXPECT_EQ(v, 255);

    // A value of the other form than the item takes is refused, not misread.
    EXPECT_EQ(set_text(h, (PROP_AUTOCOMMIT & ~PROP_TYPE_MASK) | PROP_TYPE_STR, "0"), ER_NOT_CAPABLE);
    EXPECT_TRUE(java_autocommit(c));
    EXPECT_EQ(set_text(h, (PROP_ODBC_VERSION & ~PROP_TYPE_MASK) | PROP_TYPE_STR, "3"), ER_NOT_CAPABLE);
    EXPECT_EQ(c->jc_odbcVersion, 2);
    EXPECT_EQ(set_int(h, (PROP_CURRENT_QUALIFIER & ~PROP_TYPE_MASK) | PROP_TYPE_INT, 0x41), ER_NOT_CAPABLE);
    EXPECT_EQ(set_int(h, PROP_AUTOCOMMIT & ~PROP_TYPE_MASK, 0), ER_NOT_CAPABLE);
    EXPECT_EQ(ops.DRV_SetProperty(h, PROP_AUTOCOMMIT, nullptr), ER_BAD_ARGUMENT);
    EXPECT_EQ(ops.DRV_SetProperty(h, PROP_CURRENT_QUALIFIER, nullptr), ER_BAD_ARGUMENT);
    EXPECT_TRUE(java_autocommit(c));
    EXPECT_TRUE(agent_errors(h).empty());

    // Stored by the agent only.
    EXPECT_EQ(set_int(h, PROP_ODBC_VERSION, 3), 0);
    EXPECT_EQ(c->jc_odbcVersion, 3);
    EXPECT_EQ(set_int(h, PROP_MASE, 1), 0);
    EXPECT_EQ(c->jc_mase, 1);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

// The options reach the Java connection by the calls named, and the items
// the agent keeps itself make no Java call at all.
TEST_F(AgentProp, OptionsMakeTheirJavaCalls)
{
    Recorder conn("java.sql.Connection");
    conn.answer("getCatalog", jstr("pubs"));
    conn.answer("getAutoCommit", boxed_bool(true));
    conn.answer_int("getTransactionIsolation", 4096);
    int32_t h = connect_scripted(conn);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    const struct {
        AgentPropId id;
        int32_t value;
        const char* calls;
    } sets[] = {
        {PROP_AUTOCOMMIT, 7, "setAutoCommit(Boolean:true)\n"},
        {PROP_AUTOCOMMIT, 0, "setAutoCommit(Boolean:false)\n"},
        {PROP_ACCESS_MODE, 2, "setReadOnly(Boolean:true)\n"},
        {PROP_ACCESS_MODE, 0, "setReadOnly(Boolean:false)\n"},
        {PROP_TXN_ISOLATION, 8, "setTransactionIsolation(Integer:8)\n"},
        {PROP_TXN_ISOLATION, 4096, "setTransactionIsolation(Integer:4096)\n"},
        {PROP_ODBC_VERSION, 3, ""},
        {PROP_MASE, 1, ""},
    };
    for (const auto& k : sets) {
        conn.clear();
        EXPECT_EQ(set_int(h, k.id, k.value), 0) << std::hex << k.id;
        EXPECT_EQ(conn.log(), k.calls) << std::hex << k.id;
    }
    conn.clear();
    EXPECT_EQ(set_text(h, PROP_CURRENT_QUALIFIER, "pubs"), 0);
    EXPECT_EQ(conn.log(), "setCatalog('pubs')\n");

    const struct {
        AgentPropId id;
        const char* calls;
    } gets[] = {
        {PROP_AUTOCOMMIT, "getAutoCommit()\n"},
        {PROP_TXN_ISOLATION, "getTransactionIsolation()\n"},
        {PROP_ACCESS_MODE, ""},
        {PROP_CAPABILITIES, ""},
        {PROP_UNICODE, ""},
    };
    for (const auto& k : gets) {
        conn.clear();
        int32_t v = 0;
        EXPECT_EQ(get_int(h, k.id, &v), 0) << std::hex << k.id;
        EXPECT_EQ(conn.log(), k.calls) << std::hex << k.id;
    }
    int32_t v = 0;
    EXPECT_EQ(get_int(h, PROP_TXN_ISOLATION, &v), 0);
    EXPECT_EQ(v, 4096);
    conn.clear();
    std::string text;
    EXPECT_EQ(get_text(h, PROP_CURRENT_CATALOG, &text), 0);
    EXPECT_EQ(text, "pubs");
    EXPECT_EQ(conn.log(), "getCatalog()\n");
    EXPECT_EQ(c->jc_accessMode, 0);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

// A Java failure is the result, with the Java message on the connection's
// list; no answer is written and the agent's own copy stays as it was.
TEST_F(AgentProp, JavaFailuresAreReturnedWithTheirMessage)
{
    const struct {
        const char* method;
        AgentPropId id;
        bool set;
    } cases[] = {
        {"getAutoCommit", PROP_AUTOCOMMIT, false},
        {"setAutoCommit", PROP_AUTOCOMMIT, true},
        {"getTransactionIsolation", PROP_TXN_ISOLATION, false},
        {"setTransactionIsolation", PROP_TXN_ISOLATION, true},
        {"setReadOnly", PROP_ACCESS_MODE, true},
        {"getCatalog", PROP_CURRENT_CATALOG, false},
        {"setCatalog", PROP_CURRENT_QUALIFIER, true},
    };
    for (const auto& k : cases) {
        Recorder conn("java.sql.Connection");
        int32_t h = connect_scripted(conn);
        ASSERT_NE(h, 0);
        conn.fail(k.method, throwable(2));
        int rc;
        std::string text;
        int32_t v = 0x5A5A;
        if (k.set && (k.id & PROP_TYPE_MASK) == PROP_TYPE_STR) rc = set_text(h, k.id, "master");
        else if (k.set) rc = set_int(h, k.id, 1);
        else if ((k.id & PROP_TYPE_MASK) == PROP_TYPE_STR) rc = get_text(h, k.id, &text, 8);
        else rc = get_int(h, k.id, &v);
        EXPECT_EQ(rc, AgentErrStateCode("HY000")) << k.method;
        EXPECT_EQ(v, 0x5A5A) << k.method;
        if (!k.set && (k.id & PROP_TYPE_MASK) == PROP_TYPE_STR) {
            EXPECT_EQ(text, "zzzzzzzz") << k.method;
        }
        EXPECT_EQ(agent_conn(h)->jc_accessMode, 0) << k.method;
        std::vector<std::string> texts = agent_errors(h);
        ASSERT_EQ(texts.size(), 1u) << k.method;
        EXPECT_NE(texts[0].find("generic"), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("[SQLSTATE:HY000]"), std::string::npos) << texts[0];
        EXPECT_EQ(ops.DRV_Disconnect(h), 0);
    }
}

// A statement option the Java statement refuses: the refusal (the JDBC
// driver's message and SQLSTATE) is the result, and the agent keeps the
// value it had, which is all a later Java statement of it is given.
TEST_F(AgentProp, StatementOptionsTheJavaStatementRefusesChangeNothing)
{
    const struct {
        const char* method;
        AgentPropId id;
    } cases[] = {
        {"setQueryTimeout", PROP_QUERY_TIMEOUT},
        {"setMaxRows", PROP_MAX_ROWS},
    };
    std::string agent;
    ASSERT_EQ(get_text(server_, PROP_AGENT_NAME, &agent), 0);   // the handshake statements need
    for (const auto& k : cases) {
        Recorder conn("java.sql.Connection");
        Recorder stmt("java.sql.PreparedStatement");
        conn.answer("prepareStatement", stmt.proxy);
        int32_t h = connect_scripted(conn);
        ASSERT_NE(h, 0);
        int32_t st = 0;
        ASSERT_EQ(ops.DRV_AllocStmt(h, &st), 0);
        ASSERT_EQ(ops.DRV_Prepare(st, "SELECT ?"), 0) << first_error(st);
        stmt.fail(k.method, throwable(2));
        EXPECT_EQ(set_int(st, k.id, 5), AgentErrStateCode("HY000")) << k.method;
        std::vector<std::string> texts = agent_errors(st);
        ASSERT_EQ(texts.size(), 1u) << k.method;
        EXPECT_NE(texts[0].find("generic"), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find("[SQLSTATE:HY000]"), std::string::npos) << texts[0];
        int32_t v = -1;
        EXPECT_EQ(get_int(st, k.id, &v), 0) << k.method;
        EXPECT_EQ(v, 0) << k.method;
        stmt.clear();
        ASSERT_EQ(ops.DRV_Prepare(st, "SELECT ?"), 0) << first_error(st);
        EXPECT_EQ(stmt.log().find(k.method), std::string::npos) << stmt.log();
        EXPECT_EQ(ops.DRV_FreeStmt(st), 0);
        EXPECT_EQ(ops.DRV_Disconnect(h), 0);
    }
}

// The current schema is the Java connection's; a driver that cannot tell
// refuses it as not capable, leaving no message.
TEST_F(AgentProp, CurrentSchemaIsTheConnections)
{
    Recorder conn("java.sql.Connection");
    int32_t h = connect_scripted(conn);
    ASSERT_NE(h, 0);
    agent_errors(h);
    conn.answer("getSchema", jstr("sales"));
    std::string text;
    EXPECT_EQ(get_text(h, PROP_CURRENT_SCHEMA, &text), 0);
    EXPECT_EQ(text, "sales");
    for (const Refusal& r : refusals()) {
        conn.fail("getSchema", r.thrown);
        EXPECT_EQ(get_text(h, PROP_CURRENT_SCHEMA, &text), r.rc);
        EXPECT_EQ(agent_errors(h).size(), r.messages);
    }
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

// An information item answered by several Java calls fails when one of them
// fails, with that call's message: it answers no value worked out without it.
TEST_F(AgentProp, InformationItemsFailWithTheirJavaCalls)
{
    Recorder conn("java.sql.Connection");
    Recorder md("java.sql.DatabaseMetaData");
    conn.answer("getMetaData", md.proxy);
    int32_t h = connect_scripted(conn);
    ASSERT_NE(h, 0);
    md.fail("storesUpperCaseIdentifiers", throwable(2));
    md.answer("storesLowerCaseIdentifiers", boxed_bool(true));
    int32_t v = 0x5A5A;
    EXPECT_EQ(get_int(h, 0x22040000u + SQL_IDENTIFIER_CASE, &v), AgentErrStateCode("HY000"));
    EXPECT_EQ(v, 0x5A5A);
    ASSERT_EQ(agent_errors(h).size(), 1u);
    md.fail("supportsTransactionIsolationLevel", throwable(2));
    EXPECT_EQ(get_int(h, 0x22040000u + SQL_TXN_ISOLATION_OPTION, &v), AgentErrStateCode("HY000"));
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

TEST_F(AgentProp, WideConnectionsAnswerUnicodeAndTakeUtf8)
{
    const std::string wide("W\x7f\x01\x01", 4);
    for (const std::string& options : {wide, std::string()}) {
        Recorder conn("java.sql.Connection");
        conn.answer("getCatalog", jstr("caf\xc3\xa9 \xe2\x82\xac"));
        int32_t h = connect_scripted(conn, options);
        ASSERT_NE(h, 0);
        int32_t v = -1;
        EXPECT_EQ(get_int(h, PROP_UNICODE, &v), 0);
        EXPECT_EQ(v, options.empty() ? 0 : 1);
        if (!options.empty()) {
            std::string text;
            uint16_t len = 0;
            EXPECT_EQ(get_text(h, PROP_CURRENT_CATALOG, &text, 256, &len), 0);
            EXPECT_EQ(text, "caf\xc3\xa9 \xe2\x82\xac");
            EXPECT_EQ(len, 9);
            EXPECT_EQ(set_text(h, PROP_CURRENT_QUALIFIER, "\xc3\xbc" "ber"), 0);
            EXPECT_EQ(conn.log(), "getCatalog()\nsetCatalog('\xc3\xbc" "ber')\n");
        }
        EXPECT_EQ(ops.DRV_Disconnect(h), 0);
    }
}

// Another thread may ask: it is attached to the Java VM for the call.
TEST_F(AgentProp, AnyThreadMayAsk)
{
    int32_t h = connect(h2_spec("prop_thread"));
    ASSERT_NE(h, 0);
    int got = -1, value = -1, closed = -1;
    std::thread t([&] {
        int32_t v = -1;
        got = get_int(h, PROP_AUTOCOMMIT, &v);
        value = v;
        // The disconnect detaches the thread again.
        closed = ops.DRV_Disconnect(h);
    });
    t.join();
    EXPECT_EQ(got, 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(closed, 0);
}

TEST_F(AgentProp, TypeTable)
{
    int32_t h = connect(h2_spec("prop_optable"));
    ASSERT_NE(h, 0);
    OpTable t{};
    t.type = 1;
    ASSERT_EQ(ops.GetOpTable(h, &t), 0);
    ASSERT_EQ(t.count, 9);
    EXPECT_EQ(t.entries, g_jdbcOpTable);
    const OpTableEntry expected[] = {
        {1, 32767, 0x2A31FE}, {5, 0, 0x2821FE},  {4, 0, 0x2821FE},  {7, 0, 0x2821FE},     {8, 0, 0x2821FE},
        {10, 0, 0x282400},    {9, 0, 0x282200},  {11, 0, 0x282800}, {-2, 65533, 0x2A3000},
    };
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(t.entries[i].ctype, expected[i].ctype) << i;
        EXPECT_EQ(t.entries[i].limit, expected[i].limit) << i;
        EXPECT_EQ(t.entries[i].flags, expected[i].flags) << i;
    }
    for (int16_t type : {0, 2, -1}) {
        OpTable other{type, 0, nullptr};
        EXPECT_EQ(ops.GetOpTable(h, &other), ER_NOT_CAPABLE) << type;
        EXPECT_EQ(other.entries, nullptr);
    }
    EXPECT_EQ(ops.GetOpTable(h, nullptr), ER_BAD_ARGUMENT);
    ASSERT_EQ(ops.DRV_Disconnect(h), 0);
    EXPECT_EQ(ops.GetOpTable(h, &t), ER_BAD_ARGUMENT);
}

// Autocommit as the Java connection has it: switched off, a rollback drops
// the work; switched on again, work is visible to another connection at once.
TEST_P(AgentPropDb, AutocommitReachesTheJavaConnection)
{
    ZDX_DB_SPEC(s, "prop_ac");
    int32_t reader = connect(s);
    int32_t h = connect(s);
    ASSERT_NE(reader, 0);
    ASSERT_NE(h, 0);
    JdbcConn* r = agent_conn(reader);
    JdbcConn* c = agent_conn(h);
    agent_sql(r, "DROP TABLE IF EXISTS prop_ac");
    agent_sql(r, "CREATE TABLE prop_ac(a INT)");
    const std::string count = "SELECT COUNT(*) FROM prop_ac";

    int32_t v = -1;
    EXPECT_EQ(get_int(h, PROP_AUTOCOMMIT, &v), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(set_int(h, PROP_AUTOCOMMIT, 0), 0);
    EXPECT_EQ(get_int(h, PROP_AUTOCOMMIT, &v), 0);
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(java_autocommit(c));
    agent_sql(c, "INSERT INTO prop_ac VALUES (1)");
    EXPECT_EQ(agent_sql(r, count), "0");
    ASSERT_EQ(ops.DRV_Rollback(h), 0);
    EXPECT_EQ(agent_sql(c, count), "0");

    // Any non-zero value is on; switching on commits nothing that is not there.
    ASSERT_EQ(set_int(h, PROP_AUTOCOMMIT, 5), 0);
    EXPECT_EQ(get_int(h, PROP_AUTOCOMMIT, &v), 0);
    EXPECT_EQ(v, 1);
    agent_sql(c, "INSERT INTO prop_ac VALUES (2)");
    EXPECT_EQ(agent_sql(r, count), "1");
    agent_sql(r, "DROP TABLE prop_ac");
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
    EXPECT_EQ(ops.DRV_Disconnect(reader), 0);
}

TEST_P(AgentPropDb, IsolationRoundTrips)
{
    ZDX_DB_SPEC(s, "prop_iso");
    int32_t h = connect(s);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    int32_t v = -1;
    EXPECT_EQ(get_int(h, PROP_TXN_ISOLATION, &v), 0);
    EXPECT_EQ(v, 2);   // both databases start at read committed
    for (int32_t level : {1, 4, 8, 2}) {
        EXPECT_EQ(set_int(h, PROP_TXN_ISOLATION, level), 0) << level;
        EXPECT_EQ(get_int(h, PROP_TXN_ISOLATION, &v), 0) << level;
        EXPECT_EQ(v, level);
        if (pg() && level == 8) {
            EXPECT_EQ(agent_sql(c, "SHOW transaction_isolation"), "serializable");
        }
    }
    // A level that is none: the database's refusal, and the level stays.
    for (int32_t bad : {3, 0, -1}) {
        EXPECT_NE(set_int(h, PROP_TXN_ISOLATION, bad), 0) << bad;
        std::vector<std::string> texts = agent_errors(h);
        ASSERT_EQ(texts.size(), 1u) << bad;
        EXPECT_EQ(get_int(h, PROP_TXN_ISOLATION, &v), 0);
        EXPECT_EQ(v, 2) << bad;
    }
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

// The access mode is kept by the agent and reaches the Java connection; on
// PostgreSQL (asked to enforce it outside explicit transactions) the
// session becomes read-only and back.
TEST_P(AgentPropDb, AccessModeReachesTheJavaConnection)
{
    ZDX_DB_SPEC(s, "prop_ro");
    if (pg()) s.url.insert(s.url.size() - 1, ";ReadOnlyMode=always");
    int32_t h = connect(s);
    ASSERT_NE(h, 0);
    JdbcConn* c = agent_conn(h);
    int32_t v = -1;
    EXPECT_EQ(get_int(h, PROP_ACCESS_MODE, &v), 0);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(set_int(h, PROP_ACCESS_MODE, 2), 0);
    EXPECT_EQ(get_int(h, PROP_ACCESS_MODE, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(c->jc_readOnly, 0);   // the connect's flag: statements stay allowed by the agent
    if (pg()) {
        EXPECT_EQ(agent_sql(c, "SHOW transaction_read_only"), "on");
        std::string error;
        agent_sql(c, "CREATE TABLE prop_ro(a int)", &error);
        EXPECT_NE(error.find("read-only transaction"), std::string::npos) << error;
    }
    ASSERT_EQ(set_int(h, PROP_ACCESS_MODE, 0), 0);
    EXPECT_EQ(get_int(h, PROP_ACCESS_MODE, &v), 0);
    EXPECT_EQ(v, 0);
    if (pg()) {
        EXPECT_EQ(agent_sql(c, "SHOW transaction_read_only"), "off");
    }
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);

    // A read-only connect starts read-only.
    s.readonly = 1;
    h = connect(s);
    ASSERT_NE(h, 0);
    EXPECT_EQ(get_int(h, PROP_ACCESS_MODE, &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

TEST_P(AgentPropDb, CurrentCatalogComesFromTheConnection)
{
    ZDX_DB_SPEC(s, "prop_cat");
    int32_t h = connect(s);
    ASSERT_NE(h, 0);
    const std::string name = pg() ? database_ : "PROP_CAT";
    std::string text;
    uint16_t len = 0;
    EXPECT_EQ(get_text(h, PROP_CURRENT_CATALOG, &text, 256, &len), 0);
    EXPECT_EQ(text, name);
    EXPECT_EQ(len, name.size());
    EXPECT_EQ(get_text(h, PROP_CURRENT_CATALOG, &text, 4, &len), 0);
    EXPECT_EQ(text, name.substr(0, 3));
    EXPECT_EQ(len, 3);
    // Set only by its option id, read only by its agent id.
    EXPECT_EQ(set_text(h, PROP_CURRENT_QUALIFIER, name.c_str()), 0);
    EXPECT_EQ(get_text(h, PROP_CURRENT_QUALIFIER, &text), ER_NOT_SUPPORTED);
    EXPECT_EQ(set_text(h, PROP_CURRENT_CATALOG, name.c_str()), ER_NOT_CAPABLE);
    EXPECT_EQ(get_text(h, PROP_CURRENT_CATALOG, &text), 0);
    EXPECT_EQ(text, name);
    EXPECT_EQ(ops.DRV_Disconnect(h), 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, AgentPropDb, ::testing::Values("H2", "PostgreSQL"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace
