// Error lists of the agent's handles. An agent operation that fails leaves
// its messages on the list of the handle it was given; the ODBC layer takes
// them with DRV_GetErrors as formatted texts that carry their SQLSTATE.
#pragma once
#include <cstdint>

#include "agent/errcodes.h"

constexpr int kAgentErrMessageSize = 2048;

struct AgentErr {
    AgentErr* next;
    int32_t native;                       // the database's error code, 0 for the driver's own
    char message[kAgentErrMessageSize];   // at most 2047 characters and a NUL
    char* sqlstate;                       // own copy, normally five characters
};

struct AgentErrList {
    int32_t keep;       // non-zero: posting appends instead of replacing
    AgentErr* head;
};

// One row per ErrCode; the SQLSTATEs and texts of the ODBC layer's table.
struct AgentErrRow {
    char sqlstate[8];
    int32_t code;       // equal to the row's index
    const char* text;
};
extern const AgentErrRow* const g_agentErrTable;   // ER_TABLE_SIZE rows
extern const char g_agentErrFormat[];   // "[Vantor Edition]%s[SQLSTATE:%s]"

// Result of DRV_GetErrors; the receiver owns the texts and the array.
struct MSGLIST {
    uint32_t code;      // native code of the first message
    uint32_t count;
    char** texts;       // count entries, null for an error without a message
};

AgentErr* AgentErrNew(const char* message, int32_t native, const char* sqlstate);
AgentErr* AgentErrNewCode(int code);
void AgentErrFree(AgentErr* err);
void AgentErrAppend(AgentErrList* list, AgentErr* err);
void AgentErrClear(AgentErrList* list);
void AgentErrPostCode(AgentErrList* list, int code);
void AgentErrPostMsg(AgentErrList* list, const char* message, int code);
// Posts an error that Java reported. Control characters of the message are
// blanked in place. *code, when still 0, becomes the code of the SQLSTATE's
// first table row, or ER_GENERAL when the table has none.
void AgentErrPostSqlState(int* code, const char* sqlstate, char* message, int32_t native,
                          AgentErrList* list);
// ErrCode of the first table row with the SQLSTATE (first five characters;
// an absent or empty state reads as S1000); ER_GENERAL when no row has it.
int AgentErrStateCode(const char* sqlstate);
// Moves every error of src to dst (replacing what dst held); src is left empty.
void AgentErrMove(AgentErrList* dst, AgentErrList* src);
// Moves every error of src behind those of dst, in their order; src is left
// empty. A null list does nothing.
void AgentErrMoveAll(AgentErrList* dst, AgentErrList* src);
