// The piece reader's call of the agent: long values a fetch left unread.
#include <algorithm>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/handles/agentcall.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"

// Asks the agent for the next piece on behalf of GetDataPiece and passes its code back unchanged;
// the caller frees the piece, even after an error.
int rs_get_long_data(Stmt* stmt, uint16_t column, uint32_t row, uint64_t maxBytes, void** piece, int32_t* size,
                     int32_t* bindType, int32_t* left)
{
    const AgentOps* ops = stmt->st_agent ? stmt->st_agent->ops : nullptr;
    if (!ops || !ops->DRV_GetLongData) return ER_NOT_CAPABLE;
    // The limit is capped before narrowing to 32 bits: 5000000000 becomes 4294967295, where a bare
    // cast would wrap to 705032704.
    const int e = AgentCall(ops->DRV_GetLongData, stmt->st_hStmt, static_cast<uint32_t>(column), row,
                            static_cast<uint32_t>(std::min<uint64_t>(maxBytes, UINT32_MAX)), piece, size, bindType,
                            left);
    // ER_NO_DATA is an ordinary answer, which ReadPieces turns into NULL or the value's end.
    if (e && e != ER_NO_DATA) StmtCollectErrors(stmt);
    return e;
}
