// Driver information for SQLGetInfo: the information group of the agent's
// connection properties, answered from DatabaseMetaData, the connection's
// settings or constants.
#pragma once
#include "drv_jdbc/info/j-prop-impl.h"

struct HASHTAB;
struct JdbcConn;

// The answer for one information-group property (the item is the
// information type). An unknown type, and a type asked in the other value
// form (text for a number or the reverse), give ER_NOT_SUPPORTED; a failing
// Java call its code (the message on the connection).
int JdbcInfoGet(JdbcConn* conn, AgentPropId id, PropAnswer* answer);

// The mask of a scalar-function list for one family (SFK_*): the OR of the
// bits of the names the connection's table knows in that family. An item
// runs from after a comma and its leading blanks to the next comma.
uint32_t ScalarFunctionMask(const char* list, HASHTAB* functions, int kind);
