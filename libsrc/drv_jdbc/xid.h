// The X/Open transaction id in this platform's native layout (long is 64
// bits, so the record is 152 bytes) and the XA codes and flags the agent uses.
#pragma once
#include <cstdint>

constexpr int XIDDATASIZE = 128;
constexpr int MAXGTRIDSIZE = 64;
constexpr int MAXBQUALSIZE = 64;

struct XID {
    long formatID;        // -1 for a null XID
    long gtrid_length;    // 1 to 64
    long bqual_length;    // 0 to 64
    char data[XIDDATASIZE];
};
static_assert(sizeof(XID) == 152, "native X/Open XID layout");

constexpr int XA_OK = 0;
constexpr int XA_RDONLY = 3;
constexpr int XAER_RMERR = -3;
constexpr int XAER_INVAL = -5;

constexpr long TMNOFLAGS = 0x00000000L;
constexpr long TMENDRSCAN = 0x00800000L;
constexpr long TMSTARTRSCAN = 0x01000000L;
constexpr long TMONEPHASE = 0x40000000L;
constexpr long TMASYNC = 0x80000000L;

// The lengths of an id the agent may hand to Java: 1 <= gtrid <= 64 and
// 0 <= bqual <= 64.
inline bool XidLengthsValid(const XID* xid)
{
    return xid && xid->gtrid_length >= 1 && xid->gtrid_length <= MAXGTRIDSIZE &&
           xid->bqual_length >= 0 && xid->bqual_length <= MAXBQUALSIZE;
}

// Flags the agent refuses: asynchronous calls, and bits that a Java int
// cannot carry. Tested bit by bit: a long is 64 bits here, so TMASYNC is
// a positive value.
inline bool XaFlagsInvalid(long flags)
{
    return (flags & TMASYNC) != 0 || (static_cast<unsigned long>(flags) >> 32) != 0;
}
