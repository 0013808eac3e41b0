// One value of the data source's type information, for the descriptor
// fields that name a record's type (its name, literal prefix and suffix).
// A connection's types do not change while it is open: each type's first
// row is asked for once and kept on the connection until it closes.
#pragma once
#include <cstdint>

#include <sqltypes.h>

#include "odbc/handles/diagmsg.h"

struct Conn;

// Columns of the type-information result.
constexpr uint16_t TI_TYPE_NAME = 1;
constexpr uint16_t TI_LITERAL_PREFIX = 4;
constexpr uint16_t TI_LITERAL_SUFFIX = 5;

// Column `column` of the first type-information row for sqlType, as
// SQL_C_CHAR text by the SQLGetData rules: SQL_SUCCESS, or
// SQL_SUCCESS_WITH_INFO when cut to bufLen; a NULL sets *lenInd to
// SQL_NULL_DATA and empties the buffer. SQL_NO_DATA, the buffer untouched,
// when the data source has no such type. SQL_ERROR when the connection is
// not open or the data source cannot answer: *error receives the code and
// the agent's messages go to the tail of *msgs; the connection's own
// diagnostics stay as they were.
SQLRETURN TypeInfoColumn(Conn* conn, uint16_t column, int16_t sqlType, void* buffer, int64_t bufLen,
                         int64_t* lenInd, int* error, DiagMsg** msgs);

// Forgets every kept answer (the connection closes).
void TypeInfoForget(Conn* conn);
