// Helpers of the tests (and the benchmark) that drive the agent's statement
// slots: a statement per scope, running texts, fetching every row as text,
// and building parameter rows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "agent/agent_ops.h"
#include "agent_env.h"
#include "odbc/stmt/stmt.h"
#include "rowset/dataset.h"

namespace zdx_jt {

// An agent statement on a connection, freed with the scope.
class AgentStmt {
public:
    explicit AgentStmt(int32_t conn);
    ~AgentStmt();
    AgentStmt(const AgentStmt&) = delete;
    AgentStmt& operator=(const AgentStmt&) = delete;
    operator int32_t() const { return h_; }

private:
    int32_t h_ = 0;
};

// Makes DRV_AllocStmt possible: the agent's name read once from the server.
void agent_handshake(int32_t server);

// An agent test that can allocate statements; the connections it keeps are
// closed after each test.
class AgentStmtTestBase : public AgentTest {
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        agent_handshake(server_);
    }
    void TearDown() override
    {
        for (int32_t h : conns_) g_jdbcAgentOps.DRV_Disconnect(h);
        AgentTest::TearDown();
    }
    int32_t keep(int32_t h)
    {
        conns_.push_back(h);
        return h;
    }
    std::vector<int32_t> conns_;
};

// An integer property set through the agent's table.
inline int set_int(int32_t h, AgentPropId id, int32_t v) { return g_jdbcAgentOps.DRV_SetProperty(h, id, &v); }

// DRV_Prepare, then DRV_Execute when the prepare succeeded.
int run(int32_t stmt, const std::string& sql);
// The same, failing the test unless both give 0.
void run_ok(int32_t stmt, const std::string& sql);

// One cell as text: "NULL", numbers in decimal, text as it stands (UTF-16
// as UTF-8), bytes in hex, dates as yyyy-mm-dd, times as hh:mm:ss,
// timestamps as yyyy-mm-dd hh:mm:ss.fffffffff.
std::string cell_text(const DATASET& ds, int col, int row);

using Rows = std::vector<std::vector<std::string>>;
// DRV_Fetch in blocks of block rows until a fetch brings none; *calls (when
// given) counts the fetches that brought rows; *rc the last result.
Rows fetch_all(int32_t stmt, uint16_t block, int* calls = nullptr, int* rc = nullptr);

// Parameter rows built column by column; handed over with take().
class ParamRows {
public:
    ParamRows(int rows, std::vector<std::pair<uint32_t, uint32_t>> typeAndWidth);
    ~ParamRows();
    ParamRows(const ParamRows&) = delete;
    ParamRows& operator=(const ParamRows&) = delete;
    // Raw bytes of a cell (indicator set to a value).
    void set_bytes(int row, int col, const void* bytes, size_t n);
    template <class T>
    void set(int row, int col, T value)
    {
        set_bytes(row, col, &value, sizeof value);
    }
    // Text: a BT_CSTRING cell, or a long cell's new block.
    void set_text(int row, int col, const std::string& text);
    void set_null(int row, int col);
    DATASET* take();

private:
    DATASET* ds_;
};

ParamSummary summary(int32_t sqlType, int16_t io = 1);

}  // namespace zdx_jt
