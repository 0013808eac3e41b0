// Connecting: the workers of SQLConnect and SQLDriverConnect (both widths)
// and the connect processing they share, which runs under g_connectLock.
#pragma once
#include <cstdint>
#include <string>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct Conn;

// What a connect request brings: a connection string (SQLDriverConnect), or
// the data source, user and password given one by one (SQLConnect), which
// are taken as they are and never parsed.
struct ConnectInput {
    const char* text = nullptr;   // connection string, or null
    int64_t textLen = 0;          // its length in bytes or SQL_NTS
    bool byValues = false;        // SQLConnect: dsn, uid and pwd below
    const char* dsn = nullptr;
    const char* uid = nullptr;
    const char* pwd = nullptr;
};

// Parses the request into the keyword table, prompts when the completion
// asks for it, fills the connection and g_connOptions, opens the agent
// connection and copies the output connection string into out: outMax bytes
// for 'A', or for 'W' a UTF-16 buffer of outMax characters; *outLen gets the
// full length in the same unit, also when the string was cut. Returns SQL_SUCCESS,
// SQL_SUCCESS_WITH_INFO (output cut), SQL_NO_DATA (prompt cancelled) or
// SQL_ERROR, the error code in cn_error. Takes g_connectLock itself.
SQLRETURN ConnDriverConnect(Conn* conn, void* hwnd, const ConnectInput& input, char* out, int16_t outMax,
                            int16_t* outLen, uint16_t completion, int charKind);

// The driver of the current DSN value as odbc.ini names it: its entry in
// [ODBC Data Sources], else the "Driver" value of its section; empty when
// neither has one.
std::string GetDsnDriverName();

// Dispatched implementations (connection).
SQLRETURN ConnectImpl(Conn* conn, SQLCHAR* dsn, SQLSMALLINT dsnLen, SQLCHAR* uid, SQLSMALLINT uidLen, SQLCHAR* pwd,
                      SQLSMALLINT pwdLen, CharKind charKind);
SQLRETURN DriverConnectImpl(Conn* conn, SQLHWND hwnd, SQLCHAR* text, SQLSMALLINT textLen, SQLPOINTER out,
                            SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion, CharKind charKind);
