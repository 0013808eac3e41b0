#include "odbc/handles/errtable.h"

#include <array>
#include <cstring>

const char g_msgPrefix[] = "[Zandorix][ODBC]";

namespace {
constexpr std::array<ErrRow, ER_TABLE_SIZE> build_table()
{
    std::array<ErrRow, ER_TABLE_SIZE> t{};
#define ERROW(code, name, state, text) t[code] = {state, text};
#include "agent/errtable_rows.inc"
#undef ERROW
    return t;
}
constexpr std::array<ErrRow, ER_TABLE_SIZE> kErrTable = build_table();
}  // namespace

const ErrRow* const g_errTable = kErrTable.data();

void MapSqlState3(char* state)
{
    if (!state) return;
    // Pairs whose ODBC 3 state is not the plain class rewrite. 22003
    // (numeric value out of range), 22008 (datetime field overflow) and
    // 24000 (invalid cursor state) mean the same in ODBC 3 and stay; ODBC 3
    // has no invalid scale of its own, but an invalid precision or scale.
    static const char* const kExact[][2] = {
        {"S1002", "07009"}, {"S1093", "07009"}, {"01S03", "01001"}, {"01S04", "01001"},
        {"22005", "22018"}, {"37000", "42000"}, {"70100", "HY018"}, {"S1094", "HY104"},
    };
    for (const auto& row : kExact) {
        if (strncmp(state, row[0], 5) == 0) {
            memcpy(state, row[1], 5);
            return;
        }
    }
    if (state[0] == 'S' && state[1] == '1') {
        state[0] = 'H';
        state[1] = 'Y';
    } else if (state[0] == 'S' && state[1] == '0' && state[2] == '0') {
        state[0] = '4';
        state[1] = '2';
        state[2] = 'S';
    }
}

std::string DiagDriverText(int code, const std::string& cause)
{
    if (code <= 0 || code >= ER_TABLE_SIZE || !g_errTable[code].state) code = ER_GENERAL;
    const ErrRow& row = g_errTable[code];
    std::string text = std::string("[Driver]") + row.text;
    if (!cause.empty()) text += ": " + cause;
    return text + "[SQLSTATE:" + row.state + "]";
}
