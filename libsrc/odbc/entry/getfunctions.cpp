#include "odbc/entry/getfunctions.h"

#include <cstring>

namespace {

constexpr int kOdbc2Count = 100;     // SQL_API_ALL_FUNCTIONS answers 100 entries
constexpr int kOdbc3Words = 250;     // SQL_API_ODBC3_ALL_FUNCTIONS answers 250 words

// Every function the driver exports (in either width), by function id.
bool listed(uint32_t id)
{
    return (id >= 1 && id <= 24) || (id >= 40 && id <= 54) || id == 56 || (id >= 58 && id <= 68) || id == 70 ||
           id == 72 || id == 1001 || (id >= 1003 && id <= 1012) || id == 1014 || (id >= 1016 && id <= 1021);
}

struct FunctionLists {
    uint16_t odbc2[kOdbc2Count];
    uint16_t odbc3[kOdbc3Words];
    FunctionLists() : odbc2{}, odbc3{}
    {
        for (uint32_t id = 1; id < kOdbc3Words * 16; ++id) {
            if (!listed(id)) continue;
            if (id < kOdbc2Count) odbc2[id] = 1;
            odbc3[id >> 4] = static_cast<uint16_t>(odbc3[id >> 4] | (1u << (id & 0xF)));
        }
    }
};

const FunctionLists& lists()
{
    static const FunctionLists l;
    return l;
}

}  // namespace

int FunctionSupported(uint32_t id)
{
    if (id >= kOdbc3Words * 16) return 0;
    return (lists().odbc3[id >> 4] >> (id & 0xF)) & 1;
}

SQLRETURN GetFunctionsImpl(Conn*, SQLUSMALLINT id, SQLUSMALLINT* out)
{
    if (!out) return SQL_SUCCESS;
    const FunctionLists& l = lists();
    if (id == SQL_API_ALL_FUNCTIONS) {
        memcpy(out, l.odbc2, sizeof l.odbc2);
    } else if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
        memcpy(out, l.odbc3, sizeof l.odbc3);
    } else if (id < kOdbc2Count) {
        *out = l.odbc2[id];
    } else {
        // 100 is no function; ids past the bitmap's 4000 bits are not served.
        *out = id == kOdbc2Count ? 0 : static_cast<uint16_t>(FunctionSupported(id));
    }
    return SQL_SUCCESS;
}
