// A handle's list of diagnostic texts: appended at the tail, read from the head.
#pragma once
#include <cstdint>

struct DiagMsg {
    DiagMsg* next;
    char* text;      // owned (malloc)
    int32_t native;
};
