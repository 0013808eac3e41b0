// What a dispatched worker receives: its handle object first (none for the
// calls without a handle), then the entry point's arguments with the types
// of the ODBC prototype, in its order. The call table ties each worker to
// the entry points that reach it (calldesc.h).
#pragma once
#include <cstdint>

#include "odbc/entry/odbc_api.h"

struct Envr;
struct Conn;
struct Stmt;
struct Desc;

// The handle of a worker that serves every kind of handle (the diagnostic
// functions, one call-table row per handle type): the object and its
// HandleKind.
struct AnyHandle {
    void* obj;
    int32_t kind;
};

// The trailing argument of the functions whose string values come in either
// width: 8-bit ('A') or UTF-16 with lengths in bytes ('W'); on the connect
// functions 'W' also marks a connection opened through a wide entry point.
enum CharKind : int32_t {
    CHARKIND_A = 'A',
    CHARKIND_W = 'W',
};
