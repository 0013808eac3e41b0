// The distributed-transaction layer before it is built: the binding is
// passed through, DTC is unavailable and the XA exports answer that no
// switch and no association exist.
#include <cstdint>

#include "drv_jdbc/agent_ops.h"
#include "odbc/errcodes.h"
#include "odbc/odbc_api.h"
#include "xa/xa_glue.h"

namespace {
constexpr int32_t kEFail = static_cast<int32_t>(0x80004005u);
}

int AgentXaWrap(AgentBinding* binding)
{
    if (!binding || binding->flags == 0) return ER_NOT_CAPABLE;
    return 0;
}

int16_t oletx_init() { return -1; }
void oletx_shutdown() {}
void xa_trace_close() {}

void* dtc_dispenser_new(void*, int32_t, int32_t, AgentBinding*, void*, void*, const char*) { return nullptr; }
int dtc_rm_connect(void*) { return -1; }
int dtc_rm_enlist(void*) { return -1; }
int dtc_dispenser_release(void*) { return -1; }

extern "C" {

__attribute__((visibility("default"))) void* zdx_xa_switch() { return nullptr; }

__attribute__((visibility("default"))) int32_t GetXaSwitch(uint32_t, void** out)
{
    if (oletx_init() != 0) return kEFail;
    if (out) *out = zdx_xa_switch();
    return 0;
}

__attribute__((visibility("default"))) SQLRETURN SQLGetXaEnv(SQLHENV* out)
{
    if (out) *out = nullptr;
    return SQL_ERROR;
}

__attribute__((visibility("default"))) SQLRETURN SQLGetXaConnect(SQLHDBC* out)
{
    if (out) *out = nullptr;
    return SQL_ERROR;
}

}  // extern "C"
