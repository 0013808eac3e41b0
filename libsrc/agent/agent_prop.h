// The properties through which the ODBC layer and the agent exchange
// capabilities, attributes and driver information (DRV_GetProperty and
// DRV_SetProperty). An id reads 0xCTGGIIII: handle class, value type, group,
// item. The value type of the id decides the form of the value: a 32-bit
// integer, or NUL-terminated text.
#pragma once
#include <sqlext.h>

#include <cstdint>

#include "agent/agent_ops.h"

// ---- the fields of an id ---------------------------------------------------------

constexpr AgentPropId PROP_CLASS_MASK = 0xF0000000u;
constexpr AgentPropId PROP_CLASS_SERVER = 0x10000000u;
constexpr AgentPropId PROP_CLASS_CONN = 0x20000000u;
constexpr AgentPropId PROP_CLASS_STMT = 0x30000000u;

constexpr AgentPropId PROP_TYPE_MASK = 0x0F000000u;
constexpr AgentPropId PROP_TYPE_STR = 0x01000000u;
constexpr AgentPropId PROP_TYPE_INT = 0x02000000u;

constexpr AgentPropId PROP_GROUP_MASK = 0x00FF0000u;
constexpr AgentPropId PROP_GROUP_AGENT = 0x00010000u;    // agent-private items
constexpr AgentPropId PROP_GROUP_OPTION = 0x00030000u;   // the attributes (attr_rows.inc)
constexpr AgentPropId PROP_GROUP_INFO = 0x00040000u;     // item: an SQLGetInfo type

constexpr AgentPropId PROP_ITEM_MASK = 0x0000FFFFu;

// ---- server handles ----------------------------------------------------------------

constexpr AgentPropId PROP_AGENT_NAME = 0x11010000u;

// ---- connection handles, agent group -----------------------------------------------

// Answered with a fixed value that no part of the driver asks for.
constexpr AgentPropId PROP_AGENT_ITEM1 = 0x22010001u;
constexpr AgentPropId PROP_NEEDBIND = 0x22010002u;
constexpr AgentPropId PROP_HASMORERES = 0x22010003u;
constexpr AgentPropId PROP_HASPARAMOP = 0x22010004u;
constexpr AgentPropId PROP_SPOUTDEFERFETCH = 0x22010005u;
constexpr AgentPropId PROP_HASSCRLCURS = 0x22010006u;
constexpr AgentPropId PROP_LOCKBYUPDATE = 0x22010007u;
constexpr AgentPropId PROP_HASDYNMIXCURS = 0x22010008u;
constexpr AgentPropId PROP_MAXPARAMS = 0x22010009u;
constexpr AgentPropId PROP_HASV2DAE = 0x2201000Au;
constexpr AgentPropId PROP_USE_ROWVERSION = 0x2201000Bu;
constexpr AgentPropId PROP_ODBC_VERSION = 0x2201000Cu;
constexpr AgentPropId PROP_CURRENT_CATALOG = 0x2101000Du;
constexpr AgentPropId PROP_HASEXECUTE2 = 0x2201000Eu;
constexpr AgentPropId PROP_CAPS_TEXT = 0x21010010u;   // the cursor library's capability text
constexpr AgentPropId PROP_CAPABILITIES = 0x22010011u;
constexpr AgentPropId PROP_CAP_12 = 0x22010012u;
constexpr AgentPropId PROP_UNICODE = 0x22010013u;
constexpr AgentPropId PROP_CAP_14 = 0x22010014u;
constexpr AgentPropId PROP_CAP_15 = 0x22010015u;
constexpr AgentPropId PROP_MASE = 0x22010016u;
constexpr AgentPropId PROP_XA_KEEPWORKER = 0x22010017u;
constexpr AgentPropId PROP_XA_TERMINATE = 0x22010018u;
// The schema the database reads unqualified names in first, as the
// connection reports it (empty or ER_NOT_CAPABLE when it cannot tell).
constexpr AgentPropId PROP_CURRENT_SCHEMA = 0x2101001Au;

// ---- statement handles ---------------------------------------------------------------

constexpr AgentPropId PROP_ROW_COUNT = 0x32010000u;
// The cursor library's own statements. The rows a result may give (0: all),
// not capped by the connection's maximum, which is the application's.
constexpr AgentPropId PROP_HELPER_MAX_ROWS = 0x32010001u;
// Non-zero: an UPDATE or DELETE that would change more than one row changes
// none and fails with ER_MANY_ROWS_AFFECTED; ER_NOT_CAPABLE, without running,
// inside a transaction that refuses a savepoint.
constexpr AgentPropId PROP_SINGLE_ROW = 0x32010002u;
// The JDBC fetch size of the current result and the statement's later ones
// (0: the connection's), for results the cursor library reads whole.
constexpr AgentPropId PROP_FETCH_ROWS = 0x32010003u;
// Non-zero: every run of the statement's prepared text gives the columns of
// its first run (the cursor library's own statements): it is described once
// per prepare.
constexpr AgentPropId PROP_SAME_RESULT = 0x32010004u;
// The most rows a result of the statement gives (the cursor library's re-reads
// by key and its windows; 0: not known): such a result comes in one round
// trip, with a JDBC fetch size above it, and in autocommit mode without a
// transaction of the agent's own to stream it.
constexpr AgentPropId PROP_BOUNDED_ROWS = 0x32010005u;
// Set (any value) once the cursor library holds the whole current result:
// what the agent keeps of it goes, and the statement's later results stay
// for DRV_MoreResults (which SQLCloseCursor's DRV_CloseCursor drops).
constexpr AgentPropId PROP_RESULT_READ = 0x32010006u;
// Non-zero: the statement's result is never read (the cursor library reads
// a SELECT's rows by key through statements of its own), only its columns:
// its prepare runs nothing, and its execute describes the prepared SELECT
// without running it where the agent can; where it cannot, the execute runs
// it (within the PROP_HELPER_MAX_ROWS the caller set).
constexpr AgentPropId PROP_DESCRIBE_ONLY = 0x32010007u;
// Non-zero: the statement's SELECT reads only columns of one table, under
// conditions that compare them with their own values (the cursor library's
// re-reads by key and windows of a SELECT of plain columns): nothing in it
// fails on the data it reads. Inside the application's transaction a result
// of such a statement that PROP_BOUNDED_ROWS bounds runs without a
// savepoint of the agent's around it (one that fails all the same, by a
// cancel say, fails the transaction as any refused statement would).
constexpr AgentPropId PROP_PLAIN_READ = 0x32010008u;
// Non-zero: the parameters of the prepared text are described by asking
// the database (ODBC's automatic population of the IPD).
constexpr AgentPropId PROP_DESCRIBE_PARAMS = 0x3203000Fu;

// ---- attributes: the option group (attr_rows.inc) ------------------------------------------

// The id of an attribute row: the class of its handle, the value type of its
// form and its item in the option group; 0 for a row the agent never sees.
constexpr AgentPropId AttrPropId(AgentPropId handleClass, AgentPropId type, int item)
{
    return item < 0 ? 0 : handleClass | type | PROP_GROUP_OPTION | static_cast<AgentPropId>(item);
}

namespace attrid {
constexpr AgentPropId Stmt = PROP_CLASS_STMT;
constexpr AgentPropId Conn = PROP_CLASS_CONN;
constexpr AgentPropId Int = PROP_TYPE_INT;
constexpr AgentPropId Len = PROP_TYPE_INT;
constexpr AgentPropId Flag = PROP_TYPE_INT;
constexpr AgentPropId Text = PROP_TYPE_STR;
}  // namespace attrid

#define ATTR(name, handle, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) \
    inline constexpr AgentPropId PROP_##name = AttrPropId(attrid::handle, attrid::form, item);
#include "agent/attr_rows.inc"

// ---- bits of the capability mask (PROP_CAPABILITIES) ------------------------------------

constexpr int32_t CAP_NEEDBIND = 0x1;
constexpr int32_t CAP_MORERES = 0x2;
constexpr int32_t CAP_PARAMOP = 0x4;
constexpr int32_t CAP_SCRLCURS = 0x8;
constexpr int32_t CAP_DYNMIXCURS = 0x10;
constexpr int32_t CAP_V2DAE = 0x20;
constexpr int32_t CAP_SPOUTDEFERFETCH = 0x40;
constexpr int32_t CAP_EXECUTE2 = 0x80;
constexpr int32_t CAP_AUTOCOMMIT = 0x100;
constexpr int32_t CAP_CONVERTINFO = 0x200;
constexpr int32_t CAP_COLATTR_ROWS = 0x400;
constexpr int32_t CAP_800 = 0x800;
constexpr int32_t CAP_MAXLEN_LOCKED = 0x1000;
constexpr int32_t CAP_ENLIST_DTC = 0x2000;
constexpr int32_t CAP_FAILOVER = 0x4000;
