// A fake agent for tests: an operation table with the JDBC agent's shape
// that records every call, answers properties as a test scripts them, fails
// operations on request with error lists read back through DRV_GetErrors,
// and can hold a call until the test lets it go. Beyond the JDBC agent's
// slots it fills those of an agent with cursors and data at execution of
// its own (rowset fetch, positioned operations, DRV_ParamData and
// DRV_PutData, the execute with named parameter summaries); the ODBC layer
// reaches them only on connections whose capabilities the test announces.
//
// It lives in the shared library zdx_fake_agent. A test-only driver build
// (libqorvadrvu_fake.so, libqorvadrv_fake.so) binds its table under the name
// of the JDBC agent's table, and unit tests link its table directly; either
// way the test drives it through the functions below, which it may also
// reach with dlsym on the loaded driver.
//
// Handles: one server handle (0xAAAA0000, counted opens like the JDBC
// agent's), connections 0xBBBB0000 + n and statements 0xCCCC0000 + n, never
// reused until fake_agent_reset. An operation given a handle it does not
// know (of the kind its slot takes) returns ER_BAD_ARGUMENT, an XA slot
// XAER_INVAL.
#pragma once
#include <stdint.h>

#define FAKE_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_TEXT_MAX 1024

// One recorded call. Scalar arguments after the handle go into arg[] in
// their order (pointers as addresses); the call's text argument (SQL text,
// cursor name, text property value, XA open string) into text.
typedef struct FakeCall {
    int32_t seq;        // 1, 2, ... in the order calls arrived
    int32_t slot;       // AgentSlot
    int32_t handle;     // first argument; 0 for DRV_ServerOpen
    int32_t result;     // what the call returned; 0 while it runs
    int32_t done;       // 1 once it returned
    uint32_t thread;    // kernel id of the calling thread
    int64_t arg[6];
    char text[FAKE_TEXT_MAX];
} FakeCall;

// Copy of the record DRV_Connect received. A text field that was null has
// its bit set in nulls (FAKE_CI_*) and reads as empty.
#define FAKE_CI_DBHOST 0x1u
#define FAKE_CI_OPTIONS 0x2u
#define FAKE_CI_SVTYPE 0x4u
#define FAKE_CI_DBPATH 0x8u
#define FAKE_CI_DSN 0x10u
#define FAKE_CI_DBOPTS 0x20u
#define FAKE_CI_UID 0x40u
#define FAKE_CI_PWD 0x80u
#define FAKE_CI_EXTRA 0x100u
#define FAKE_CI_CLIENTNAME 0x200u

typedef struct FakeConnectInfo {
    int32_t server;                   // the server handle given
    int32_t conn;                     // the connection handle made, 0 when the connect failed
    uint32_t nulls;
    char dbhost[256];
    char options[256];                // raw bytes: a wide connect leads with 'W', 0x7F, 0x01, 0x01
    char svtype[64];
    char dbpath[FAKE_TEXT_MAX];
    char dsn[256];
    char dbopts[FAKE_TEXT_MAX];
    int32_t readonly;
    char uid[256];
    char pwd[256];
    uint16_t timeout;
    char extra[256];
    char clientName[256];
} FakeConnectInfo;

// Forgets calls, scripts, properties, errors and handles; lets any held
// call go first.
FAKE_API void fake_agent_reset(void);

// ---- what was called ---------------------------------------------------
FAKE_API int fake_agent_call_count(void);
// The index-th call (0-based) in arrival order; 0 when there is none.
FAKE_API int fake_agent_get_call(int index, FakeCall* out);
// Number of calls of one slot.
FAKE_API int fake_agent_slot_count(int slot);
// The nth call (0-based) of one slot; 0 when there is none.
FAKE_API int fake_agent_slot_call(int slot, int nth, FakeCall* out);
// The record of the nth DRV_Connect call (0-based); 0 when there is none.
FAKE_API int fake_agent_connect_info(int nth, FakeConnectInfo* out);
// Handles alive now of one kind: 0xAAAA server (its open count), 0xBBBB
// connection, 0xCCCC statement.
FAKE_API int fake_agent_live_handles(uint32_t kind);

// ---- scripted answers ----------------------------------------------------
// The next `times` calls of the slot (-1: every call) return code without
// doing their own work.
FAKE_API void fake_agent_script_result(int slot, int code, int times);
// The next call of the slot returns code and leaves one error on its handle's
// list (replacing what was there), as the JDBC agent does; a failed
// DRV_Connect leaves it on the server handle.
FAKE_API void fake_agent_script_error(int slot, int code, const char* sqlstate, int32_t native,
                                      const char* message);
// Appends an error to a handle's list.
FAKE_API void fake_agent_post_error(int32_t handle, const char* sqlstate, int32_t native, const char* message);

// Property answers of DRV_GetProperty, for one handle or (handle 0) every
// handle. An id without an answer gives ER_NOT_SUPPORTED. DRV_SetProperty
// stores what it is given as the answer for its handle.
FAKE_API void fake_agent_set_property_int(int32_t handle, uint32_t id, int32_t value);
FAKE_API void fake_agent_set_property_text(int32_t handle, uint32_t id, const char* value);
FAKE_API void fake_agent_clear_property(int32_t handle, uint32_t id);
// The connection properties the JDBC agent answers (capability mask 0x359F,
// the single capability properties, 255 parameters, wide support).
FAKE_API void fake_agent_use_jdbc_properties(void);

// Calls of the slot go, once recorded, to fn (which must have the slot's
// type) instead of the fake's own work; fn's result is returned. Null ends it.
FAKE_API void fake_agent_override(int slot, void (*fn)(void));

// ---- results and parameters -------------------------------------------------
struct COLDESC;
struct DATASET;
// From now on every statement's result has these n columns (texts of the
// descriptions are not kept) and these rows (copied; null: none), served by
// DRV_DescribeCols and, from the first row again after each execute, by
// DRV_Fetch in blocks of the size asked.
FAKE_API void fake_agent_set_result(const struct COLDESC* cols, int n, struct DATASET* rows);
// The parameter descriptions DRV_DescribeParams answers (n 0: none).
FAKE_API void fake_agent_set_params(const struct COLDESC* params, int n);
// The parameter rowset the statement's last execute handed over, or null;
// it stays the fake's.
FAKE_API const struct DATASET* fake_agent_param_rows(int32_t stmt);

// One parameter summary the agent received. A named summary without a name,
// and a plain one, have an empty name and named 0.
typedef struct FakeSummary {
    int32_t sqlType;
    int32_t cType;
    int32_t colSize;
    int16_t digits;
    int16_t ioType;
    int32_t named;
    char name[128];
} FakeSummary;
// The summaries the statement last received (DRV_SetParamDescs, or an
// execute that carried some), up to max of them; their count.
FAKE_API int fake_agent_param_summaries(int32_t stmt, FakeSummary* out, int max);

// ---- rowsets and positioned operations -----------------------------------------
// DRV_FetchScroll serves the result set by fake_agent_set_result: the rowset
// from the absolute row asked for, of the statement's PROP_ROWSET_SIZE rows
// (1 when never set), every row SQL_ROW_SUCCESS. DRV_SetPos keeps what it is
// handed and answers every row of an update, delete or add with
// SQL_ROW_UPDATED, SQL_ROW_DELETED or SQL_ROW_ADDED (a row marked IND_IGNORE
// keeps SQL_ROW_SUCCESS).
// The values and the column list of the statement's last DRV_SetPos (null
// and 0 when it had none); the values stay the fake's.
FAKE_API const struct DATASET* fake_agent_setpos_values(int32_t stmt);
FAKE_API int fake_agent_setpos_columns(int32_t stmt, uint16_t* out, int max);

// ---- data at execution asked for by the agent ------------------------------
// An execute (DRV_Execute2, DRV_Execute2Named, DRV_Execute) whose parameter
// rowset holds IND_DAE cells, and a positioned update or add whose values
// do, answer ER_NEED_DAE. Each DRV_ParamData then asks for the next such
// cell, row by row and within a row column by column: the item is the
// parameter's index (from the last summaries: the columns are the
// parameters that are not SQL_PARAM_OUTPUT), or the column's place in the
// positioned operation's list. Once every cell was asked for, DRV_ParamData
// answers 0, for a positioned operation with the statuses of its rows.
// A scripted result of DRV_ParamData ends the exchange, and so does
// DRV_Cancel. An execute or a positioned change that finds the statement's
// exchange still open (the driver left it without a cancel) is refused
// with ER_SEQUENCE and the error HY010, which fails the test that left it.
typedef struct FakePiece {
    int32_t stmt;
    int32_t item;        // what the fake had asked for when the piece came
    int32_t row;
    int32_t type;        // BindType
    int32_t indicator;   // IND_VALUE or IND_NULL
    uint32_t size;
    char data[FAKE_TEXT_MAX];   // the first bytes of the piece
} FakePiece;
// The pieces DRV_PutData received, in order.
FAKE_API int fake_agent_piece_count(void);
FAKE_API int fake_agent_piece(int nth, FakePiece* out);
// Items of the statement's exchange that were never asked for (for a test
// that checks nothing was left waiting): -1 when no exchange runs. A
// statement freed (or dropped with its connection) while its exchange is
// open keeps it here, as the driver left it, until fake_agent_reset.
FAKE_API int fake_agent_dae_pending(int32_t stmt);

// ---- holding calls -------------------------------------------------------
// From now on calls of the slot wait, once recorded, until released.
FAKE_API void fake_agent_block(int slot);
// 1 when a call is waiting in the slot, waiting up to timeoutMs for one.
FAKE_API int fake_agent_wait_blocked(int slot, uint32_t timeoutMs);
// Lets every waiting call of the slot go on and stops holding it.
FAKE_API void fake_agent_release(int slot);

#ifdef __cplusplus
}
#endif
