// X/Open transaction ids for tests: a format id, a global id and a branch
// qualifier, the rest of the data zero.
#pragma once
#include <cstring>
#include <string>

#include "agent/xid.h"

namespace zdx_test {

inline XID make_xid(long format, const std::string& gtrid, const std::string& bqual)
{
    XID x{};
    x.formatID = format;
    x.gtrid_length = static_cast<long>(gtrid.size());
    x.bqual_length = static_cast<long>(bqual.size());
    memcpy(x.data, gtrid.data(), gtrid.size());
    memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
    return x;
}

inline std::string gtrid_of(const XID& x) { return std::string(x.data, static_cast<size_t>(x.gtrid_length)); }

}  // namespace zdx_test
