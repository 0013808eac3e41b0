// The call table: every row is the one its id names (the compiler checks
// their order and each row's worker; the names are checked here), and a
// wide entry point's row is its narrow twin's but for the trace name.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "odbc/handles/calldesc.h"

namespace {

// The enumerator's own name ("CD_BindCol"), as the compiler spells it.
template <CallDescId Id>
constexpr std::string_view IdName()
{
    const std::string_view f = __PRETTY_FUNCTION__;
    const size_t at = f.find("Id = ") + 5;
    return f.substr(at, f.find_first_of(";]", at) - at);
}

template <size_t... I>
constexpr std::array<std::string_view, CD_COUNT> IdNames(std::index_sequence<I...>)
{
    return {IdName<static_cast<CallDescId>(I)>()...};
}

constexpr auto kIdNames = IdNames(std::make_index_sequence<CD_COUNT>{});

int IdOf(std::string_view name)
{
    for (int id = 0; id < CD_COUNT; ++id)
        if (kIdNames[id] == name) return id;
    return -1;
}

TEST(CallTable, EveryRowCarriesTheNameOfItsId)
{
    for (int id = 0; id < CD_COUNT; ++id) {
        const std::string idName(kIdNames[id]);
        const std::string name = g_callDescs[id].name;
        // Rows per handle type end in the type: AllocHandleDbc is "AllocHandle".
        bool named = idName == "CD_" + name;
        for (const char* type : {"Env", "Dbc", "Stmt", "Desc"}) named = named || idName == "CD_" + name + type;
        EXPECT_TRUE(named) << "row " << id << " of " << idName << " is named " << name;
    }
}

TEST(CallTable, WideRowsAreTheirNarrowTwins)
{
    int twins = 0;
    for (int id = 0; id < CD_COUNT; ++id) {
        const ODBCCallDesc& w = g_callDescs[id];
        const size_t n = strlen(w.name);
        if (w.name[n - 1] != 'W') continue;
        std::string narrowId = std::string(kIdNames[id]);
        narrowId.erase(narrowId.find(std::string_view(w.name, n)) + n - 1, 1);
        const int narrow = IdOf(narrowId);
        ASSERT_GE(narrow, 0) << kIdNames[id] << " has no narrow row " << narrowId;
        const ODBCCallDesc& a = g_callDescs[narrow];
        EXPECT_EQ(a.impl, w.impl) << w.name;
        EXPECT_EQ(a.handleKind, w.handleKind) << w.name;
        EXPECT_EQ(a.resetDiag, w.resetDiag) << w.name;
        EXPECT_EQ(a.asyncCapable, w.asyncCapable) << w.name;
        // The one format of its own: the window handle of the wide connect.
        if (strcmp(w.name, "DriverConnectW") != 0) {
            EXPECT_STREQ(a.argFormat, w.argFormat) << w.name;
        }
        ++twins;
    }
    EXPECT_GT(twins, 0);
}

}  // namespace
