// A connection's enlistment in a DTC transaction (SQL_ATTR_ENLIST_IN_DTC)
// and the release of its resource dispenser.
//
// The dispenser works with the connection's locks, handles and agent binding,
// so the connection must outlive it. dtc_dispenser_release gives up the
// connection's reference only as the last one: while DTC still holds the
// dispenser (a branch between prepare and its outcome) it answers how many
// other references remain, and the connection keeps cn_dtc and refuses to
// close until a later release succeeds.
#pragma once

#include "odbc/handles/dispatch.h"

struct Conn;

// 0 when the connection holds no dispenser any more (cn_dtc cleared);
// ER_TRANS_STATE while DTC still holds it (cn_dtc kept).
int ConnDtcRelease(Conn* conn);

// SQL_ATTR_ENLIST_IN_DTC with a transaction object, or none (SQL_DTC_DONE)
// to end the enlistment. The error code goes to cn_error.
SQLRETURN ConnDtcEnlist(Conn* conn, void* transaction);
