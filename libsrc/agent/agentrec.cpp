// Release and copy functions of small agent records.
#include "agent/agentrec.h"

#include <cstdlib>
#include <cstring>

#include "agent/agent_conninfo.h"
#include "agent/agent_err.h"
#include "agent/xid.h"

namespace {

void free_text(char** p)
{
    std::free(*p);
    *p = nullptr;
}

long clamp_len(long n, long max)
{
    return n < 0 ? 0 : (n > max ? max : n);
}

}  // namespace

MSGLIST* MsgListFree(MSGLIST* list)
{
    if (!list)
        return list;
    if (list->texts) {
        // An entry may be null, as the agent's DRV_GetErrors leaves one for an error without text;
        // free ignores it. The entries go before the array, which is the only way to reach them.
        for (uint32_t i = 0; i < list->count; ++i)
            std::free(list->texts[i]);
        std::free(list->texts);
    }
    list->count = 0;
    list->texts = nullptr;
    return list;
}

AgentConnectInfo* AgentConnectInfoFree(AgentConnectInfo* ci)
{
    if (!ci)
        return ci;
    char** texts[] = {&ci->ci_dbhost, &ci->ci_options, &ci->ci_svtype, &ci->ci_dbpath, &ci->ci_dsn,
                      &ci->ci_dbopts, &ci->ci_uid,     &ci->ci_pwd,    &ci->ci_extra,  &ci->ci_clientName};
    for (char** t : texts)
        free_text(t);
    return ci;
}

int XidCopy(XID* target, const XID* source)
{
    // A null pointer copies nothing and still gives 1, so the result does not tell whether target
    // was filled.
    if (!target || !source)
        return 1;
    target->formatID = source->formatID;
    target->gtrid_length = source->gtrid_length;
    target->bqual_length = source->bqual_length;
    // The lengths come from outside: never copy past the 128 data bytes.
    const long g = clamp_len(source->gtrid_length, MAXGTRIDSIZE);
    const long b = clamp_len(source->bqual_length, MAXBQUALSIZE);
    // The bqual bytes follow the gtrid bytes directly, so one copy takes both: lengths 70 and 10
    // clamp to 64 and 10, and 74 bytes are copied, while target->gtrid_length stays 70.
    std::memcpy(target->data, source->data, static_cast<size_t>(g + b));
    return 1;
}
