// The X/Open XA switch of the driver in this platform's native layout (long
// is 64 bits), the XA codes and flags, and the driver's XA exports.
#pragma once
#include <cstdint>

#include "agent/xid.h"
#include "odbc/entry/odbc_api.h"

constexpr int RMNAMESZ = 32;

struct xa_switch_t {
    char name[RMNAMESZ];
    long flags;
    long version;
    int (*xa_open_entry)(char* xaInfo, int rmid, long flags);
    int (*xa_close_entry)(char* xaInfo, int rmid, long flags);
    int (*xa_start_entry)(XID* xid, int rmid, long flags);
    int (*xa_end_entry)(XID* xid, int rmid, long flags);
    int (*xa_rollback_entry)(XID* xid, int rmid, long flags);
    int (*xa_prepare_entry)(XID* xid, int rmid, long flags);
    int (*xa_commit_entry)(XID* xid, int rmid, long flags);
    int (*xa_recover_entry)(XID* xids, long count, int rmid, long flags);
    int (*xa_forget_entry)(XID* xid, int rmid, long flags);
    int (*xa_complete_entry)(int* handle, int* retval, int rmid, long flags);
};

constexpr long TMJOIN = 0x00200000L;
constexpr long TMRESUME = 0x08000000L;
constexpr long TMSUCCESS = 0x04000000L;
constexpr long TMFAIL = 0x20000000L;
constexpr long TMSUSPEND = 0x02000000L;

// Name of an XA code for the trace; "Unknown" for codes without one.
const char* xa_result_name(int code);
// Fills the switch once; always 1.
int xa_switch_init();
// Opens the XA trace when it is not open and fills the switch: 0, or -1
// (a later call tries again).
int16_t zdx_xa_switch_init();

extern "C" {
// The switch; also what GetXaSwitch hands out.
__attribute__((visibility("default"))) xa_switch_t* zdx_xa_switch();
// The switch for the DTC's XA support: S_OK, or E_FAIL when the DTC support
// cannot start. The flags are not read.
__attribute__((visibility("default"))) int32_t GetXaSwitch(uint32_t flags, xa_switch_t** out);
// The ODBC environment and connection of the resource manager the calling
// thread opened: SQL_SUCCESS, or SQL_ERROR (output 0) when it has none.
__attribute__((visibility("default"))) SQLRETURN SQLGetXaEnv(SQLHENV* out);
__attribute__((visibility("default"))) SQLRETURN SQLGetXaConnect(SQLHDBC* out);
}
