// The X/Open transaction id in this platform's native layout (long is 64
// bits, so the record is 152 bytes), the XA codes and the flags.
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
constexpr int XA_RETRY = 4;
constexpr int XA_HEURMIX = 5;
constexpr int XA_HEURRB = 6;
constexpr int XA_HEURCOM = 7;
constexpr int XA_HEURHAZ = 8;
constexpr int XA_NOMIGRATE = 9;
// The rollback codes (XA_RB*) run from XA_RBBASE to XA_RBEND.
constexpr int XA_RBBASE = 100;
constexpr int XA_RBROLLBACK = 100;
constexpr int XA_RBCOMMFAIL = 101;
constexpr int XA_RBDEADLOCK = 102;
constexpr int XA_RBINTEGRITY = 103;
constexpr int XA_RBOTHER = 104;
constexpr int XA_RBPROTO = 105;
constexpr int XA_RBTIMEOUT = 106;
constexpr int XA_RBTRANSIENT = 107;
constexpr int XA_RBEND = 107;
constexpr int XAER_ASYNC = -2;
constexpr int XAER_RMERR = -3;
constexpr int XAER_NOTA = -4;
constexpr int XAER_INVAL = -5;
constexpr int XAER_PROTO = -6;
constexpr int XAER_RMFAIL = -7;
constexpr int XAER_DUPID = -8;
constexpr int XAER_OUTSIDE = -9;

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
