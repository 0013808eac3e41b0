/*
 * Ties a connection to a DTC transaction through a resource dispenser and unties it again.
 * Enlisting builds a connection string, has the dispenser created over the connection's handles
 * and locks, then connects and enlists it. Two fields carry the state: cn_dtc holds the dispenser
 * and cn_dtcEnlisted says whether an enlistment is active. They can differ, since a dispenser may
 * outlast its enlistment.
 */
#include "odbc/connect/conn_dtc.h"

#include <string>

#include "agent/errcodes.h"
#include "odbc/connect/connstr_out.h"
#include "odbc/connect/dtc_services.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"

namespace {

// The text the dispenser registers the data source with. It carries the
// password, so it is never traced.
std::string connect_text(const Conn* conn)
{
    std::string s;
    ConnStrAppendItem(s, "DSN", conn->cn_dsn);
    s += ';';
    ConnStrAppendItem(s, "UID", conn->cn_uid);
    s += ';';
    ConnStrAppendItem(s, "PWD", conn->cn_pwd);
    s += ';';
    return s;
}

}  // namespace

int ConnDtcRelease(Conn* conn)
{
    if (!conn->cn_dtc) return 0;
    if (g_dtcServices.dispenserRelease(conn->cn_dtc) > 0) return ER_TRANS_STATE;
    conn->cn_dtc = nullptr;
    return 0;
}

SQLRETURN ConnDtcEnlist(Conn* conn, void* transaction)
{
    if (conn->cn_env->en_odbcVersion < 3 || !conn->cn_canEnlistDTC) return HandleFail(conn, HK_DBC, ER_NOT_SUPPORTED);
    if (!ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_NOT_CONNECTED);
    if (!transaction) {
        if (!conn->cn_dtcEnlisted) return HandleFail(conn, HK_DBC, ER_TRANS_STATE);
        // A dispenser DTC still holds stays with the connection until it
        // can be released.
        ConnDtcRelease(conn);
        // Cleared even if the release was refused, so cn_dtc can still be set here; the next
        // enlistment tries the release again.
        conn->cn_dtcEnlisted = 0;
        return SQL_SUCCESS;
    }
    if (conn->cn_dtcEnlisted) return SQL_SUCCESS;
    if (!g_dtcServices.init || g_dtcServices.init() != 0) return HandleFail(conn, HK_DBC, ER_DTC_ENLIST);
    // A dispenser left from an earlier enlistment must go first, because the assignment below
    // would overwrite the only pointer to it.
    if (int err = ConnDtcRelease(conn)) return HandleFail(conn, HK_DBC, err);
    {
        // The block ends the life of the text holding the password right after the dispenser is
        // created.
        const std::string text = connect_text(conn);
        conn->cn_dtc = g_dtcServices.dispenserNew(transaction, conn->cn_hServer, conn->cn_hConn, &conn->cn_agent,
                                                  conn->cn_lock2, conn->cn_lock, text.c_str());
    }
    if (!conn->cn_dtc) return HandleFail(conn, HK_DBC, ER_DTC_ENLIST);
    // Enlisting is tried only once the connect returned 0; a failure of either gives the new
    // dispenser up.
    if (g_dtcServices.rmConnect(conn->cn_dtc) != 0 || g_dtcServices.rmEnlist(conn->cn_dtc) != 0) {
        ConnDtcRelease(conn);
        return HandleFail(conn, HK_DBC, ER_DTC_ENLIST);
    }
    conn->cn_dtcEnlisted = 1;
    return SQL_SUCCESS;
}
