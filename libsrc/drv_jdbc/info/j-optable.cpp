/*
 * Lends callers the agent's type table, one constant array shared by all connections, so the
 * handle is checked but does not change the answer.
 */
#include "drv_jdbc/info/j-optable.h"

#include <sqlext.h>

#include "agent/errcodes.h"
#include "drv_jdbc/vm/agent_srv.h"

const OpTableEntry g_jdbcOpTable[JDBC_OPTABLE_COUNT] = {
    {SQL_C_CHAR, 32767, 0x2A31FE},
    {SQL_C_SHORT, 0, 0x2821FE},
    {SQL_C_LONG, 0, 0x2821FE},
    {SQL_C_FLOAT, 0, 0x2821FE},
    {SQL_C_DOUBLE, 0, 0x2821FE},
    {SQL_C_TIME, 0, 0x282400},
    {SQL_C_DATE, 0, 0x282200},
    {SQL_C_TIMESTAMP, 0, 0x282800},
    {SQL_C_BINARY, 65533, 0x2A3000},
};

int GetOpTable(int32_t conn, OpTable* table)
{
    if (!table || !HndlLookup(&g_agentConnTable, static_cast<HandleId>(conn))) return ER_BAD_ARGUMENT;
    if (table->type != OPTABLE_TYPE_TYPES) return ER_NOT_CAPABLE;
    // Reached only after both checks, so an error return leaves count and entries untouched.
    table->count = JDBC_OPTABLE_COUNT;
    table->entries = g_jdbcOpTable;
    return 0;
}
