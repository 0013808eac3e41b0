// Handle ids are 32-bit values, never pointers: the table's tag in the high
// half and the slot in the low half.
#pragma once
#include <cstdint>

using HandleId = uint32_t;
