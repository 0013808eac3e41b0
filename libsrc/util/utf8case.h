// Layout of the generated case tables (utf8_casetables.inc): pairs of code
// point and signed difference to its simple mapping, sorted by code point.
#pragma once

#include <cstdint>

struct UcCaseEntry {
    uint32_t cp;
    int32_t diff;
};
