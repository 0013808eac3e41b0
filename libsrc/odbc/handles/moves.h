// The handles' state machines keep their moves as tables, one row per event
// in the order of the event's enum, so that an event finds its row by number.
#pragma once

#include <cstddef>
#include <cstdint>

template <class State>
constexpr uint8_t StateBit(State s)
{
    return static_cast<uint8_t>(1u << static_cast<int>(s));
}

template <class Move, size_t N>
constexpr bool MovesInEventOrder(const Move (&moves)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (static_cast<size_t>(moves[i].event) != i) return false;
    return true;
}
