// The agent's VM-free tables.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_jdbc/catalog/j-typetable.h"
#include "drv_jdbc/conn/j-urlhost.h"
#include "drv_jdbc/info/j-info.h"
#include "drv_jdbc/info/j-scalarfn.h"

namespace {

TEST(ScalarFunctions, NamesMapToTheirRowCountedFromOne)
{
    HASHTAB* t = JdbcScalarFunctionsNew();
    ASSERT_NE(t, nullptr);
    // 65 rows, one name twice: the later USERNAME row wins.
    EXPECT_EQ(t->ht_entries, 64);
    EXPECT_EQ(hash_get(t, "ABS"), 1u);
    EXPECT_EQ(hash_get(t, "USERNAME"), 47u);
    EXPECT_EQ(hash_get(t, "YEAR"), 65u);
    EXPECT_EQ(hash_get(t, "abs"), 0u);   // names are kept in upper case
    hash_free(t);

    const struct {
        const char* name;
        uint32_t bit;
        int32_t kind;
    } rows[] = {{"LOCATE_2", SQL_FN_STR_LOCATE_2, SFK_STRING},
                {"USER", SQL_FN_SYS_USERNAME, SFK_SYSTEM},
                {"TIMESTAMPDIFF", SQL_FN_TD_TIMESTAMPDIFF, SFK_TIMEDATE},
                {"TRUNCATE", SQL_FN_NUM_TRUNCATE, SFK_NUMERIC}};
    for (const auto& r : rows) {
        const ScalarFunctionRow* found = nullptr;
        for (const ScalarFunctionRow& row : g_scalarFunctionTable)
            if (strcmp(row.name, r.name) == 0) found = &row;
        ASSERT_NE(found, nullptr) << r.name;
        EXPECT_EQ(found->odbcBit, r.bit) << r.name;
        EXPECT_EQ(found->kind, r.kind) << r.name;
    }
}

}  // namespace

namespace {

TEST(ScalarFunctions, MaskOfAListKeepsItemsAsWritten)
{
    HASHTAB* t = JdbcScalarFunctionsNew();
    ASSERT_NE(t, nullptr);
    const struct {
        const char* list;
        int kind;
        uint32_t mask;
    } cases[] = {
        // Blanks after a comma are skipped, names are upper-cased.
        {"ABS, acos,CEILING", SFK_NUMERIC, SQL_FN_NUM_ABS | SQL_FN_NUM_ACOS | SQL_FN_NUM_CEILING},
        // A blank before the comma stays in the item: not found.
        {"ABS ,COS", SFK_NUMERIC, SQL_FN_NUM_COS},
        {"  USER", SFK_SYSTEM, SQL_FN_SYS_USERNAME},
        {"USER", SFK_STRING, 0},
        {"", SFK_NUMERIC, 0},
        {"NOSUCH,,YEAR", SFK_TIMEDATE, SQL_FN_TD_YEAR},
    };
    for (const auto& c : cases) EXPECT_EQ(ScalarFunctionMask(c.list, t, c.kind), c.mask) << c.list;
    EXPECT_EQ(ScalarFunctionMask("ABS", nullptr, SFK_NUMERIC), 0u);
    hash_free(t);
}

}  // namespace

namespace {

// SQL_SERVER_NAME: the host of the URL's authority, whatever the driver's
// URL adds around it.
// The type-information rows written down for PostgreSQL are PostgreSQL's
// own: a server of another make that speaks its protocol, and reports a
// setting of its own or a version not of PostgreSQL's form, is read through
// the JDBC driver.
TEST(TypeTable, OnlyPostgresItselfIsAnsweredFromPostgresRows)
{
    const std::vector<std::string> pg15 = {"application_name", "client_encoding", "DateStyle",
                                           "default_transaction_read_only", "in_hot_standby", "integer_datetimes",
                                           "IntervalStyle", "is_superuser", "server_encoding", "server_version",
                                           "session_authorization", "standard_conforming_strings", "TimeZone"};
    std::vector<std::string> pg16 = pg15;
    pg16.push_back("scram_iterations");
    std::vector<std::string> marked = pg15;
    marked.push_back("crdb_version");
    const struct {
        const std::vector<std::string>* reported;
        const char* version;
        bool itself;
    } cases[] = {
        {&pg15, "15.18 (Debian 15.18-0+deb12u1)", true},
        {&pg15, "15.18", true},
        {&pg16, "16.4", true},
        {&pg15, "10.23", true},
        {&marked, "13.0.0", false},
        {&pg15, "9.6.24", false},
        {&pg15, "8.0.2", false},
        {&pg15, "11.2-YB-2.18.0.0-b0", false},
        {&pg15, "16beta1", false},
        {&pg15, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JdbcPostgresItself(*c.reported, c.version), c.itself) << c.version << " " << c.reported->size();
}

TEST(ServerName, HostOfTheUrl)
{
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"jdbc:postgresql://127.0.0.1:5432/test", "127.0.0.1"},
        {"jdbc:jtds:sqlserver://sqlhost:1433/sales;user=app", "sqlhost"},
        {"jdbc:jtds:sqlserver://sqlhost;instance=x", "sqlhost"},
        {"jdbc:postgresql://[::1]:5432/test", "::1"},
        {"jdbc:postgresql://app@db.example.org/test?ssl=true", "db.example.org"},
        {"jdbc:postgresql://h1:5432,h2:5433/test", "h1,h2"},
        {"jdbc:h2:tcp://localhost/~/test", "localhost"},
        // An embedded database: no server.
        {"jdbc:h2:mem:demo", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(JdbcUrlHost(c.url), c.host) << c.url;
}

}  // namespace
