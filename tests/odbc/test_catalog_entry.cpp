// The catalog entry points over the fake agent: what the agent receives for
// NULL, quoted and pattern names, the table-type list of SQLTables with the
// connection's view settings, the length checks, and the statement's state.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "agent/agent_catalog.h"
#include "agent/errcodes.h"
#include "connect_fixture.h"

using zdx_test::DiagRec;
using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }

// What the last catalog slot call received: the names ("<null>" for null)
// and the 16-bit values.
std::vector<std::string> g_names;
std::vector<int16_t> g_nums;
unsigned g_whereFound;

int capture(int n, const CatalogArgs* a)
{
    g_whereFound = a->ca_whereFound;
    g_names.clear();
    g_nums.assign(a->ca_num, a->ca_num + 3);
    for (int i = 0; i < n; i++) g_names.push_back(a->ca_str[i] ? a->ca_str[i] : "<null>");
    return 0;
}
template <int N>
int captureN(int32_t, const CatalogArgs* a)
{
    return capture(N, a);
}
using CatalogSlot = int (*)(int32_t, const CatalogArgs*);

constexpr char kDsn[] = "cat_dsn";

class CatalogEntry : public zdx_test::FakeDsnTest<kDsn> {
protected:
    void SetUp() override
    {
        FakeAgentTest::SetUp();
        const struct {
            int slot;
            CatalogSlot fn;
        } slots[] = {{SLOT_DRV_DDColumnPrivileges, captureN<4>}, {SLOT_DRV_DDColumns, captureN<4>},
                     {SLOT_DRV_DDForeignKeys, captureN<6>},      {SLOT_DRV_DDPrimaryKeys, captureN<3>},
                     {SLOT_DRV_DDProcedureColumns, captureN<4>}, {SLOT_DRV_DDProcedures, captureN<3>},
                     {SLOT_DRV_DDSpecialColumns, captureN<3>},   {SLOT_DRV_DDStatistics, captureN<3>},
                     {SLOT_DRV_DDTablePrivileges, captureN<3>},  {SLOT_DRV_DDTables, captureN<4>}};
        for (const auto& s : slots) fake_agent_override(s.slot, reinterpret_cast<void (*)()>(s.fn));
        g_names.clear();
    }
    void open(const char* extra = "")
    {
        h_ = std::make_unique<EnvConn>(3);
        ASSERT_EQ(DriverConnect(h_->dbc, std::string("DSN=cat_dsn;") + extra).rc, SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &st_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        h_.reset();
        FakeAgentTest::TearDown();
    }
    std::string State() { return DiagRec(SQL_HANDLE_STMT, st_).state; }
    using Names = std::vector<std::string>;

    std::unique_ptr<EnvConn> h_;
    SQLHSTMT st_ = nullptr;
};

TEST_F(CatalogEntry, NullQuotedAndRequiredNames)
{
    open();
    // NULL pattern arguments ask for all; a NULL catalog or schema stays
    // NULL (no restriction), apart from an empty one (objects without one).
    ASSERT_EQ(SQLColumns(st_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"<null>", "%", "%", "%"}));
    ASSERT_EQ(SQLColumns(st_, S(""), SQL_NTS, S(""), SQL_NTS, S(""), 0, S(""), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"", "", "", ""}));
    ASSERT_EQ(SQLColumnPrivileges(st_, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"<null>", "<null>", "T", "%"}));
    EXPECT_EQ(SQLColumnPrivileges(st_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    ASSERT_EQ(SQLForeignKeys(st_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"<null>", "<null>", "", "<null>", "<null>", ""}));
    // One pair of quotes goes; a lone quote stays; lengths cut the name.
    ASSERT_EQ(SQLPrimaryKeys(st_, S("'dbo'"), SQL_NTS, S("\"x"), SQL_NTS, S("TABLEXYZ"), 5), SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"dbo", "\"x", "TABLE"}));
    ASSERT_EQ(SQLProcedures(st_, nullptr, 0, S("'"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"<null>", "'", "%"}));
    // A search pattern keeps its quotes: they are characters it matches.
    ASSERT_EQ(SQLTables(st_, S("'c'"), SQL_NTS, S("'s'"), SQL_NTS, S("'cat_a_b'"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"c", "'s'", "'cat_a_b'", "<null>"}));
    ASSERT_EQ(SQLColumns(st_, nullptr, 0, S("\"s\""), SQL_NTS, S("'t'"), SQL_NTS, S("\"x y\""), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(g_names, (Names{"<null>", "\"s\"", "'t'", "\"x y\""}));
    // The 16-bit values.
    ASSERT_EQ(SQLSpecialColumns(st_, SQL_ROWVER, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, SQL_SCOPE_TRANSACTION,
                                SQL_NO_NULLS),
              SQL_SUCCESS);
    EXPECT_EQ(g_nums, (std::vector<int16_t>{SQL_ROWVER, SQL_SCOPE_TRANSACTION, SQL_NO_NULLS}));
    ASSERT_EQ(SQLStatistics(st_, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, SQL_INDEX_ALL, SQL_ENSURE), SQL_SUCCESS);
    EXPECT_EQ(g_nums, (std::vector<int16_t>{SQL_INDEX_ALL, SQL_ENSURE, 0}));
}

// The catalogs and schemas that are ordinary arguments of the functions
// that name one table or procedure reach the agent marked: given empty,
// they stand for where the connection finds it. Patterns are not marked,
// nor the lists' catalogs (SQLColumns, SQLProcedures, SQLTables). (Names read as
// identifiers, never marked, need the database's identifier rules: the
// e2e catalog test reads them.)
TEST_F(CatalogEntry, OrdinaryCatalogsAndSchemasAreMarkedWhereFound)
{
    open();
    SQLCHAR* e = S("");
    SQLCHAR* t = S("T");
    const struct {
        const char* fn;
        std::function<SQLRETURN()> call;
        unsigned marked;
    } cases[] = {
        {"Columns", [&] { return SQLColumns(st_, e, 0, e, 0, t, 1, nullptr, 0); }, 0},
        {"ColumnPrivileges", [&] { return SQLColumnPrivileges(st_, e, 0, e, 0, t, 1, nullptr, 0); }, 0x3},
        {"ForeignKeys", [&] { return SQLForeignKeys(st_, e, 0, e, 0, t, 1, e, 0, e, 0, t, 1); }, 0x1B},
        {"PrimaryKeys", [&] { return SQLPrimaryKeys(st_, e, 0, e, 0, t, 1); }, 0x3},
        {"ProcedureColumns", [&] { return SQLProcedureColumns(st_, e, 0, e, 0, t, 1, nullptr, 0); }, 0x1},
        {"Procedures", [&] { return SQLProcedures(st_, e, 0, e, 0, t, 1); }, 0},
        {"SpecialColumns",
         [&] { return SQLSpecialColumns(st_, SQL_BEST_ROWID, e, 0, e, 0, t, 1, SQL_SCOPE_SESSION, SQL_NULLABLE); },
         0x3},
        {"Statistics", [&] { return SQLStatistics(st_, e, 0, e, 0, t, 1, SQL_INDEX_ALL, SQL_QUICK); }, 0x3},
        {"TablePrivileges", [&] { return SQLTablePrivileges(st_, e, 0, e, 0, t, 1); }, 0x1},
        {"Tables", [&] { return SQLTables(st_, e, 0, e, 0, t, 1, nullptr, 0); }, 0},
    };
    for (const auto& c : cases) {
        g_whereFound = 0xFF;
        ASSERT_EQ(c.call(), SQL_SUCCESS) << c.fn << " " << State();
        EXPECT_EQ(g_whereFound, c.marked) << c.fn;
    }
}

TEST_F(CatalogEntry, LengthsAndTheStatementsState)
{
    open();
    // A negative length other than SQL_NTS is refused by every function.
    EXPECT_EQ(SQLTables(st_, S("c"), -5, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    EXPECT_EQ(SQLPrimaryKeys(st_, S("c"), -5, nullptr, 0, S("T"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    // A result open on the statement is closed first; the catalog result is then open.
    ASSERT_EQ(SQLExecDirect(st_, S("select 1"), SQL_NTS), SQL_SUCCESS);
    const int closes = fake_agent_slot_count(SLOT_DRV_CloseCursor);
    ASSERT_EQ(SQLTables(st_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(fake_agent_slot_count(SLOT_DRV_CloseCursor), closes + 1);
    SQLSMALLINT cols = -1;
    EXPECT_EQ(SQLNumResultCols(st_, &cols), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(st_, SQL_CLOSE), SQL_SUCCESS);
    // An agent failure comes back with its message.
    fake_agent_override(SLOT_DRV_DDTables, nullptr);
    fake_agent_script_error(SLOT_DRV_DDTables, ER_GENERAL, "42S02", 7, "no such schema");
    EXPECT_EQ(SQLTables(st_, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "42S02");
    // The type information passes its type on.
    ASSERT_EQ(SQLGetTypeInfo(st_, SQL_TYPE_DATE), SQL_SUCCESS);
    FakeCall c{};
    ASSERT_TRUE(fake_agent_slot_call(SLOT_DRV_DDTypeInfo, 0, &c));
    EXPECT_EQ(c.arg[0], SQL_TYPE_DATE);
}

TEST_F(CatalogEntry, TableTypesWithTheViewSettings)
{
    const struct {
        const char* extra;
        const char* types;
        const char* agentGets;
    } cases[] = {
        {"", "TABLE, VIEW", "'TABLE','VIEW'"},
        {"", "%", "%"},
        {"IV=1", "TABLE", "'TABLE','VIEW'"},
        {"IV=1", "table", "'table'"},
        {"IV=1", "'TABLE','VIEW'", "'TABLE','VIEW'"},
        {"IA=1", "TABLE", ""},
    };
    for (const auto& c : cases) {
        open(c.extra);
        ASSERT_EQ(SQLTables(st_, nullptr, 0, nullptr, 0, nullptr, 0, S(c.types), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(g_names.size(), 4u);
        EXPECT_EQ(g_names[3], c.agentGets) << c.extra << " " << c.types;
        h_.reset();
    }
}

}  // namespace
