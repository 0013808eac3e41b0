// The cursor layer's combined and long-value operations, called directly
// through the layer's table over the JDBC agent on embedded H2: allocate
// and prepare, execute and describe, describe by an empty fetch, a batch,
// named parameter descriptions, and long values read in pieces; and the
// dynamic cursors the database's limit on ORDER BY columns lowers.
#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent_items.h"
#include "agent/agent_prop.h"
#include "agent_env.h"
#include "agent_stmt.h"
#include "jvm_env.h"
#include "rowset/coldesc.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/scs.h"

using namespace zdx_jt;

static ::testing::Environment* const kJvm = ::testing::AddGlobalTestEnvironment(new JvmEnvironment());

namespace {

// The layer's table over the agent's.
const AgentOps& layer()
{
    static AgentBinding binding = [] {
        AgentBinding b{AGENT_FLAG_THREADSAFE, &g_jdbcAgentOps};
        SCS_InstallOps(&b);
        return b;
    }();
    return *binding.ops;
}

class Slots : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        agent_handshake(server_);
        conn_ = connect(h2_spec("slots"));
    }
    void TearDown() override
    {
        if (conn_) g_jdbcAgentOps.DRV_Disconnect(conn_);
        AgentTest::TearDown();
    }
    // A statement of the layer, freed by the test.
    int32_t stmt(int32_t cursorType = SQL_CURSOR_FORWARD_ONLY)
    {
        int32_t h = 0;
        EXPECT_EQ(layer().DRV_AllocStmt(conn_, &h), 0);
        if (cursorType) {
            EXPECT_EQ(layer().DRV_SetProperty(h, PROP_CURSOR_TYPE, &cursorType), 0);
        }
        return h;
    }
    int32_t conn_ = 0;
};

TEST_F(Slots, AllocPrepareGivesAPreparedStatementOrNoneWithTheMessages)
{
    AgentStmt setup(conn_);
    run_ok(setup, "create table ap(i int primary key)");
    int32_t h = 0;
    ASSERT_EQ(layer().DRV_AllocPrepare(conn_, "select i from ap", SQL_CONCUR_READ_ONLY, SQL_CURSOR_STATIC, &h), 0);
    ASSERT_NE(h, 0);
    int32_t type = 0;
    uint16_t len = 0;
    EXPECT_EQ(layer().DRV_GetProperty(h, PROP_CURSOR_TYPE, &type, sizeof type, &len), 0);
    EXPECT_EQ(type, SQL_CURSOR_STATIC);
    EXPECT_EQ(layer().DRV_Execute(h), 0);
    layer().DRV_FreeStmt(h);
    // A text the database refuses: no statement, its message on the connection.
    h = 123;
    EXPECT_NE(layer().DRV_AllocPrepare(conn_, "select nothing from nowhere", 0, 0, &h), 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(agent_errors(conn_).empty());
}

// A dynamic cursor's key windows follow its whole ordering (the ORDER BY
// items, then the key): where the database sorts by fewer columns than that,
// the cursor is static.
TEST_F(Slots, DynamicCursorsPastTheOrderByLimitAreStatic)
{
    AgentStmt setup(conn_);
    run_ok(setup, "create table ol(i int primary key, v varchar(10))");
    int32_t allowed = 0;
    uint16_t len = 0;
    ASSERT_EQ(g_jdbcAgentOps.DRV_GetProperty(conn_, PROP_HASDYNMIXCURS, &allowed, sizeof allowed, &len), 0);
    // A connection without dynamic cursors would make every one static.
    ASSERT_NE(allowed, 0) << "the agent offers no dynamic cursors on this connection";
    for (const int16_t limit : {0, 2, 1}) {
        const int32_t h = stmt(SQL_CURSOR_DYNAMIC);
        ScsLookup(h)->maxOrderByCols = limit;
        ASSERT_EQ(layer().DRV_Prepare(h, "select i, v from ol order by v"), 0);
        int32_t type = 0;
        EXPECT_EQ(layer().DRV_GetProperty(h, PROP_CURSOR_TYPE, &type, sizeof type, &len), 0);
        EXPECT_EQ(type, limit == 1 ? SQL_CURSOR_STATIC : SQL_CURSOR_DYNAMIC) << "limit " << limit;
        layer().DRV_FreeStmt(h);
    }
}

TEST_F(Slots, ExecDescribeRunsAndDescribesInOneCall)
{
    AgentStmt setup(conn_);
    run_ok(setup, "create table ed(i int primary key, v varchar(10))");
    run_ok(setup, "insert into ed values (1, 'a'), (2, 'b')");
    const int32_t h = stmt(SQL_CURSOR_STATIC);
    // A rowset size the agent caps is read back.
    int32_t rowset = 500;
    uint16_t ncols = 0, nparams = 0;
    COLDESC *cols = nullptr, *params = nullptr;
    int32_t rows = -5;
    ASSERT_EQ(layer().DRV_ExecDescribe(h, "select i, v from ed where i > ?", nullptr, 0, nullptr, &rowset, &ncols,
                                       &cols, &nparams, &params, &rows),
              ER_PARAM_COUNT);
    ParamRows p(1, {{BT_INTEGER, 4}});
    p.set<int32_t>(0, 0, 0);
    ASSERT_EQ(layer().DRV_ExecDescribe(h, nullptr, p.take(), 0, nullptr, &rowset, &ncols, &cols, &nparams, &params,
                                       &rows),
              0)
        << (agent_errors(h).empty() ? "" : agent_errors(h)[0]);
    EXPECT_EQ(rowset, 100);
    EXPECT_EQ(ncols, 2);
    EXPECT_EQ(nparams, 1);
    EXPECT_GE(rows, 0);
    ColDescFree(cols, ncols);
    ColDescFree(params, nparams);
    layer().DRV_FreeStmt(h);
    // An empty fetch lays the result out: types and declared lengths.
    const int32_t f = stmt();
    ASSERT_EQ(layer().DRV_Prepare(f, "select i, v from ed"), 0);
    ASSERT_EQ(layer().DRV_Execute(f), 0);
    DATASET layout{};
    uint16_t n = 0;
    COLDESC* d = nullptr;
    ASSERT_EQ(layer().DRV_DescribeByFetch(f, &n, &d, &layout), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(d[0].cd_bindtype, static_cast<int32_t>(layout.ds_cols[0].dc_type));
    ColDescFree(d, n);
    DS_Free(&layout);
    layer().DRV_FreeStmt(f);
}

TEST_F(Slots, BatchesStopAtASelectAndCountRows)
{
    AgentStmt setup(conn_);
    run_ok(setup, "create table eb(i int primary key, v varchar(10))");
    run_ok(setup, "insert into eb values (1, 'a'), (2, 'b'), (3, 'c')");
    const int32_t h = stmt();
    char update[] = "update eb set v = 'x' where i < 3";
    char select[] = "select i from eb";
    char remove[] = "delete from eb where i = 3";
    AgentBatchItem items[] = {{update, 0, nullptr, nullptr}, {select, 0, nullptr, nullptr}, {remove, 0, nullptr, nullptr}};
    int16_t done = -1;
    int32_t* counts = nullptr;
    EXPECT_EQ(layer().DRV_ExecBatch(h, 3, items, &done, &counts), ER_DDL_DML_ONLY);
    EXPECT_EQ(done, 1);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts[0], 2);
    free(counts);
    AgentBatchItem twice[] = {{update, 0, nullptr, nullptr}, {remove, 0, nullptr, nullptr}};
    ASSERT_EQ(layer().DRV_ExecBatch(h, 2, twice, &done, &counts), 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(counts[1], 1);
    free(counts);
    layer().DRV_FreeStmt(h);
}

TEST_F(Slots, NamedDescriptionsServeAsPlainOnes)
{
    AgentStmt setup(conn_);
    run_ok(setup, "create table en(i int primary key, v varchar(10))");
    const int32_t h = stmt();
    ParamRows p(1, {{BT_INTEGER, 4}, {BT_CSTRING, 11}});
    p.set<int32_t>(0, 0, 7);
    p.set_bytes(0, 1, "seven", 6);
    ParamSummaryNamed named[] = {{summary(SQL_INTEGER), nullptr}, {summary(SQL_VARCHAR), nullptr}};
    ASSERT_EQ(layer().DRV_Execute2Named(h, "insert into en values (?, ?)", p.take(), 2, named), 0)
        << (agent_errors(h).empty() ? "" : agent_errors(h)[0]);
    run_ok(setup, "select v from en where i = 7");
    EXPECT_EQ(fetch_all(setup, 10)[0][0], "seven");
    layer().DRV_FreeStmt(h);
}

// A 70000-byte value is moved aside and read in pieces of at most the
// maximum; a short one stays in the rowset.
TEST_F(Slots, LongValuesAreReadInPieces)
{
    AgentStmt setup(conn_);
    run_ok(setup, "create table el(i int primary key, t clob)");
    run_ok(setup, "insert into el values (1, repeat('a', 70000)), (2, repeat('b', 100))");
    const int32_t h = stmt(SQL_CURSOR_STATIC);
    ASSERT_EQ(layer().DRV_Prepare(h, "select i, t from el order by i"), 0);
    ASSERT_EQ(layer().DRV_Execute(h), 0);
    ROWSTATUS* rs = nullptr;
    int32_t count = 0, total = 0;
    int32_t rowset = 2;
    ASSERT_EQ(g_jdbcAgentOps.DRV_SetProperty(h, PROP_ROWSET_SIZE, &rowset), 0);
    ASSERT_EQ(layer().DRV_FetchScrollLong(h, &rs, 1, &count, &total, SQL_FETCH_FIRST), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(rs->rs_rows->ds_cols[1].dc_ind[0], IND_LONGDATA);
    EXPECT_EQ(rs->rs_rows->ds_cols[1].dc_ind[1], IND_VALUE);
    const int32_t sizes[] = {32768, 32768, 4464, 0};
    const int32_t lefts[] = {70000, 37232, 4464, 0};
    for (int i = 0; i < 4; ++i) {
        void* piece = nullptr;
        int32_t size = -1, type = 0, left = 0;
        ASSERT_EQ(layer().DRV_GetLongDataPiece(h, 2, 1, 32768, &piece, &size, &type, &left), 0);
        EXPECT_EQ(size, sizes[i]);
        EXPECT_EQ(left, lefts[i]);
        EXPECT_EQ(type, BT_CHAR);
        if (piece) {
            EXPECT_EQ(static_cast<char*>(piece)[0], 'a');
        }
        free(piece);
    }
    void* piece = nullptr;
    int32_t size = 0, type = 0, left = 0;
    EXPECT_EQ(layer().DRV_GetLongDataPiece(h, 2, 2, 100, &piece, &size, &type, &left), ER_NO_DATA);
    RowStatusFree(&rs);
    layer().DRV_FreeStmt(h);
}

}  // namespace
