// Statement options the agent keeps or hands to the Java statement, and
// the negotiation of cursor types and concurrency against what the
// connection can do.
#pragma once
#include <cstdint>
#include <functional>

// Reads the capability mask of an SQLGetInfo item; 0 or an ErrCode.
using CapabilityReader = std::function<int(uint16_t infoType, int32_t* mask)>;

// Negotiates statement option 6 (cursor type) or 7 (concurrency): the
// requested *value, or the first supported one of its fallback sequence.
// 0 (unchanged, also when the capability cannot be read or the option is
// not negotiated), ER_OPTION_CHANGED (*value replaced) or ER_NOT_CAPABLE
// (nothing supported; *value unchanged).
int NegotiateCursorOption(int option, int32_t* value, const CapabilityReader& readMask);
