/*
 * Tells an application's failover callback that a failover completed or was aborted, and adjusts
 * the call's return code to match. The handle's pending error code decides first; the message
 * texts are searched only when that code is neither failover code.
 */
#include "odbc/handles/failover.h"

#include <cstring>

#include "agent/errcodes.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"

// The first message in list order that matches decides; null texts are skipped.
int FailoverScanMessages(const DiagMsg* list)
{
    for (; list; list = list->next) {
        if (!list->text) continue;
        if (strstr(list->text, "Failover completed.")) return ER_FAILOVER_DONE;
        if (strstr(list->text, "Failover aborted.")) return ER_FAILOVER_ABORTED;
    }
    return 0;
}

SQLRETURN FailoverNotify(Conn* conn, int32_t kind, SQLRETURN result)
{
    if (!conn || !conn->cn_failoverCallback) return result;
    // For other kinds the object is whatever call marks the connection, so kind must describe
    // cn_busy.
    void* handle = kind == HK_DBC ? conn : conn->cn_busy;
    if (!handle) return result;
    const int32_t code = *HandleErrorField(handle, kind);
    const DiagMsg* msgs = *HandleMsgList(handle, kind);
    int event = 0;
    if (code == ER_FAILOVER_DONE) {
        event = FAILOVER_EVENT_DONE;
        result = SQL_SUCCESS_WITH_INFO;
    } else if (code == ER_FAILOVER_ABORTED) {
        event = FAILOVER_EVENT_ABORTED;
        result = SQL_ERROR;
    } else if (DiagCount(msgs) >= 2) {
        // A single message is not scanned.
        switch (FailoverScanMessages(msgs)) {
        // A completed failover found in the texts returns SQL_ERROR, while the pending code above
        // gives SQL_SUCCESS_WITH_INFO.
        case ER_FAILOVER_DONE: event = FAILOVER_EVENT_DONE; result = SQL_ERROR; break;
        case ER_FAILOVER_ABORTED: event = FAILOVER_EVENT_ABORTED; result = SQL_ERROR; break;
        default: break;
        }
    }
    if (event) conn->cn_failoverCallback(event, conn->cn_failoverContext, 0);
    return result;
}
