// Agent slot 2: the texts of a handle's error list, formatted as
// g_agentErrFormat says, handed up and cleared.
#include "drv_jdbc/j-errors.h"

#include <cstdio>
#include <cstdlib>

#include "agent/agent_err.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/vm/agent_srv.h"
#include "drv_jdbc/vm/j-serv.h"

namespace {

int collect(AgentErrList* list, MSGLIST* out)
{
    if (!list->head) {
        out->texts = nullptr;
        out->count = 0;
        return 0;
    }
    uint32_t n = 0;
    for (AgentErr* e = list->head; e; e = e->next) n++;
    out->code = static_cast<uint32_t>(list->head->native);
    out->count = n;
    out->texts = static_cast<char**>(calloc(n, sizeof(char*)));
    if (!out->texts) {
        out->count = 0;
        return ER_NO_MEMORY;
    }
    uint32_t i = 0;
    for (AgentErr* e = list->head; e; e = e->next, i++) {
        if (!e->message[0]) continue;
        const char* state = e->sqlstate ? e->sqlstate : "";
        int len = snprintf(nullptr, 0, g_agentErrFormat, e->message, state);
        char* text = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
        if (!text) {
            // The list stays for a later call; drop what was formatted.
            for (uint32_t k = 0; k < i; k++) free(out->texts[k]);
            free(out->texts);
            out->texts = nullptr;
            out->count = 0;
            return ER_NO_MEMORY;
        }
        snprintf(text, static_cast<size_t>(len) + 1, g_agentErrFormat, e->message, state);
        out->texts[i] = text;
    }
    AgentErrClear(list);
    return 0;
}

}  // namespace

int DRV_GetErrors(int32_t handle, MSGLIST* out)
{
    if (!out) return ER_BAD_ARGUMENT;
    HandleId id = static_cast<HandleId>(handle);
    if (auto* st = static_cast<JdbcStmt*>(HndlLookup(&g_agentStmtTable, id)))
        return collect(&st->js_errors, out);
    if (auto* cn = static_cast<JdbcConn*>(HndlLookup(&g_agentConnTable, id)))
        return collect(&cn->jc_errors, out);
    // 0 names no handle: the errors of a server open that failed.
    if (id == 0 || HndlLookup(&g_agentServerTable, id)) return collect(jServerErrors(), out);
    return ER_BAD_ARGUMENT;
}
