// The kinds of value a result's block reader hands over (readkinds.inc), as
// the fetch and the storage types name them.
#pragma once
#include <cstdint>

// The kinds number below RK_NONE, in a byte.
static_assert(0
#define READ_KIND(name, ints, longs, held) +1
#include "rowset/readkinds.inc"
#undef READ_KIND
                  < 0xFF,
              "readkinds.inc has more kinds than a ReadKind numbers below RK_NONE (0xFF)");

enum ReadKind : uint8_t {
#define READ_KIND(name, ints, longs, held) RK_##name,
#include "rowset/readkinds.inc"
#undef READ_KIND
    RK_COUNT,
    // A storage type the fetch does not read into.
    RK_NONE = 0xFF,
};

struct ReadKindInfo {
    const char* name;   // as the Java constant is named
    uint8_t ints;       // slots in the reader's int array
    uint8_t longs;      // slots in its long array
    bool held;          // may stay in the reader, to be read in pieces
};

inline constexpr ReadKindInfo kReadKinds[RK_COUNT] = {
#define READ_KIND(name, ints, longs, held) {#name, ints, longs, held != 0},
#include "rowset/readkinds.inc"
#undef READ_KIND
};
