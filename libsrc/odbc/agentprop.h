// The agent properties that the connection object and the connection
// attributes exchange with the agent (DRV_GetProperty / DRV_SetProperty).
// An id reads 0xCTGGIIII: handle class, value type, group, item.
#pragma once
#include <cstdint>

#include "drv_jdbc/agent_ops.h"

// Capabilities of a connection (agent group, integers).
constexpr AgentPropId PROP_NEEDBIND = 0x22010002u;
constexpr AgentPropId PROP_HASMORERES = 0x22010003u;
constexpr AgentPropId PROP_HASPARAMOP = 0x22010004u;
constexpr AgentPropId PROP_SPOUTDEFERFETCH = 0x22010005u;
constexpr AgentPropId PROP_HASSCRLCURS = 0x22010006u;
constexpr AgentPropId PROP_HASDYNMIXCURS = 0x22010008u;
constexpr AgentPropId PROP_HASV2DAE = 0x2201000Au;
constexpr AgentPropId PROP_ODBC_VERSION = 0x2201000Cu;
constexpr AgentPropId PROP_CURRENT_CATALOG = 0x2101000Du;
constexpr AgentPropId PROP_HASEXECUTE2 = 0x2201000Eu;
constexpr AgentPropId PROP_CAPABILITIES = 0x22010011u;
constexpr AgentPropId PROP_UNICODE = 0x22010013u;
constexpr AgentPropId PROP_MASE = 0x22010016u;

// Connection options (option group: the item is the ODBC option number).
constexpr AgentPropId PROP_CONN_OPTION_INT = 0x22030000u;
constexpr AgentPropId PROP_CONN_OPTION_STR = 0x21030000u;
constexpr AgentPropId PROP_AUTOCOMMIT = 0x22030000u;
constexpr AgentPropId PROP_ACCESS_MODE = 0x22030001u;
constexpr AgentPropId PROP_TXN_ISOLATION = 0x2203006Cu;
constexpr AgentPropId PROP_CURRENT_QUALIFIER = 0x2103006Du;
constexpr AgentPropId PROP_FAILOVER = 0x22030500u;

// Bits of the capability mask (PROP_CAPABILITIES).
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
