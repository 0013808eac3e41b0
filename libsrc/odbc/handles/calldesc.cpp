/*
 * Turns the typed rows of kCallRows into the flat descriptor array used at run time, pairing each
 * row with the thunk of its worker and checking order and handle kind during compilation.
 */
#include "odbc/handles/calldesc.h"

#include <array>
#include <utility>

namespace {

static_assert(std::tuple_size_v<std::remove_const_t<decltype(kCallRows)>> == CD_COUNT, "one call-table row per id");

// The descriptor of row I, once its place and its handle kind are checked.
template <size_t I>
constexpr ODBCCallDesc DescAt()
{
    using Row = CallRowOf<static_cast<CallDescId>(I)>;
    constexpr const Row& row = std::get<I>(kCallRows);
    static_assert(row.id == I, "a call-table row out of the order of CallDescId");
    static_assert(WorkerServesKind<Row::worker>(row.handleKind), "a call-table row's handle kind is not its worker's");
    return {row.name, row.argFormat, row.asyncCapable, row.resetDiag, row.handleKind, &CallThunk<Row::worker>};
}

template <size_t... I>
constexpr std::array<ODBCCallDesc, CD_COUNT> DescsOf(std::index_sequence<I...>)
{
    return {DescAt<I>()...};
}

}  // namespace

// The extern declaration in the header gives this constexpr array external linkage; constexpr
// makes the row checks compile-time work.
constexpr std::array<ODBCCallDesc, CD_COUNT> g_callDescs = DescsOf(std::make_index_sequence<CD_COUNT>{});
