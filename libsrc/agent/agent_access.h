// What the layers over the agent's table (the cursor library, the XA layer)
// read and keep on the agent's records. They never see the records: a
// statement is an opaque reference, a connection its handle id, and the
// agent fills this table of accessors, which the driver's start-up registers
// (libsrc/driver). Until then every accessor answers as for a handle the
// agent does not know, and the layers only pass calls through.
//
// The records stay the agent's: a statement owns the cursor library's
// context of it, a connection holds the XA layer's worker.
#pragma once
#include <cstdint>

struct AgentErrList;
struct SCCTX;

// An agent statement as a layer above holds it: valid from the statement's
// allocation to its release, read only by the operation running on it.
struct AgentStmtRecord;
using AgentStmtRef = AgentStmtRecord*;

// What the agent keeps of a statement that the cursor library goes by. Read
// when it is needed: the application may change the limits between calls.
struct AgentStmtFacts {
    const char* sql;        // the text of the last prepare (the agent's, until the next), or null
    uint16_t markerCount;   // its parameter markers
    bool prepared;
    uint32_t maxRows;       // the most rows a result gives (0: all)
    int32_t maxLength;      // the most bytes of a character or binary value (0: all)
};

struct AgentAccess {
    // Statements.
    // The statement behind a handle; null for one the agent does not know.
    AgentStmtRef (*stmt)(int32_t handle);
    // The agent-level cursor context the statement owns.
    SCCTX* (*cursor)(AgentStmtRef stmt);
    void (*facts)(AgentStmtRef stmt, AgentStmtFacts* out);
    // Another statement of the statement's connection whose cursor has the
    // name (the one DRV_GetCursorName answers before a result, in any
    // case): its handle, or 0.
    int32_t (*cursorNamed)(AgentStmtRef stmt, const char* name);
    // Run before every positioned operation on the statement; a code other
    // than 0 ends the operation with it.
    int (*setPosHook)(int32_t stmt);

    // Either kind of handle.
    // The error list of a statement or connection handle; null for one the
    // agent does not know.
    AgentErrList* (*errors)(int32_t handle);

    // Connections.
    // Where a connection holds its XA worker (null until the XA layer hangs
    // one there), found by the connection or by one of its statements; null
    // for a handle the agent does not know.
    void** (*connXaWorker)(int32_t conn);
    void** (*stmtXaWorker)(int32_t stmt);
    // Whether a type name of the connection's catalog (as SQLColumns gives
    // it) is one of the database's types without an ODBC type of its own.
    bool (*typeWithoutOdbcType)(int32_t conn, const char* typeName);
    // Whether the connection's type information reports a type name (as
    // SQLColumns gives it) as long data whatever a column's length: 1 or 0;
    // -1 where it does not list the name.
    int (*typeIsLong)(int32_t conn, const char* typeName);
    // The database's type a column of the type name (as SQLColumns gives
    // it) is cast to where it is compared with a value of its ODBC type,
    // because the database compares it with no such value as it is; null
    // where it compares as it is.
    const char* (*comparedAs)(int32_t conn, const char* typeName);

    // The agent itself.
    // How the agent stores the values of a column of the SQL type: a bind
    // type and the buffer length of its cells.
    void (*columnStorage)(int16_t sqlType, int32_t precision, int16_t scale, uint32_t* bindType, int32_t* bufLen);
    // Called by a thread of a layer above before it ends, when it may have
    // called the agent: the agent lets go of it.
    void (*threadEnd)();
};

// Read-only once registered; every slot is callable.
extern AgentAccess g_agentAccess;

// The agent's table, every slot filled.
void AgentAccessRegister(const AgentAccess& table);
