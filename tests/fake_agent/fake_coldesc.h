// A column or parameter description as an agent hands it out (nullable,
// searchable), for results and parameters a test scripts on the fake agent.
#pragma once
#include <cstdint>
#include <cstring>

#include "rowset/coldesc.h"

namespace zdx_test {

inline COLDESC Col(const char* name, int sqlType, uint32_t bindType, int32_t precision, int16_t scale = 0)
{
    COLDESC c{};
    strncpy(c.cd_name, name, sizeof c.cd_name - 1);
    c.cd_sqltype = sqlType;
    c.cd_type16 = static_cast<int16_t>(sqlType);
    c.cd_bindtype = static_cast<int32_t>(bindType);
    c.cd_precision = precision;
    c.cd_dispsize = precision;
    c.cd_buflen = precision;
    c.cd_scale = scale;
    c.cd_flags = 1 | (3 << 4);
    return c;
}

}  // namespace zdx_test
