// The environment object behind an environment handle id.
#pragma once
#include <cstdint>

#include "odbc/diagmsg.h"
#include "odbc/handle_id.h"

struct Conn;

constexpr int32_t ENVR_MAGIC = 0x3144;

struct Envr {
    int32_t en_magic;        // ENVR_MAGIC while alive, -1 once freed
    HandleId en_handle;
    int32_t en_error;        // pending ErrCode
    int32_t en_state;        // 0 freed, 1 allocated, 2 open
    Envr* en_next;           // next in g_envList
    Conn* en_conns;          // first connection (through cn_next)
    DiagMsg* en_msgs;
    int32_t en_number;
    int32_t en_connCounter;
    int16_t en_diagRecNo;
    int32_t en_pooling;      // SQL_ATTR_CONNECTION_POOLING, 0..2
    int32_t en_cpMatch;      // SQL_ATTR_CP_MATCH, 0 or 1
    int32_t en_odbcVersion;  // 2 or 3
    int32_t en_outputNts;    // SQL_ATTR_OUTPUT_NTS, 1 or 0
};
