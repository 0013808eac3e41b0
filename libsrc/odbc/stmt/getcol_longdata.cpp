// The piece reader of GetData, in a file of its own: a test program that
// stands in for an agent serving long values in pieces supplies its own.
#include "odbc/stmt/getcol.h"

#include "agent/errcodes.h"

// No agent of this system fills the long-data slot: none serves pieces.
int rs_get_long_data(Stmt*, uint16_t, uint32_t, uint64_t, const void**, uint32_t*, uint32_t*,
                     int32_t*)
{
    return ER_NOT_CAPABLE;
}
