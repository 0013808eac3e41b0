#include "drv_jdbc/conn/j-urlhost.h"

#include <algorithm>

std::string JdbcUrlHost(const std::string& url)
{
    const size_t slashes = url.find("//");
    if (slashes == std::string::npos) return {};
    const size_t from = slashes + 2;
    const size_t end = url.find_first_of("/?;", from);
    std::string authority = url.substr(from, end == std::string::npos ? end : end - from);
    // The last '@' counts, so one inside the user information does not end up in the host.
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    // Each host of a list without its port.
    std::string hosts;
    size_t start = 0;
    while (start <= authority.size()) {
        const size_t comma = std::min(authority.find(',', start), authority.size());
        std::string host = authority.substr(start, comma - start);
        if (!host.empty() && host[0] == '[') {
            // The colons of a bracketed IPv6 address belong to it, so the port is not looked for.
            host = host.substr(1, host.find(']') - 1);
        } else if (const size_t colon = host.find(':'); colon != std::string::npos) {
            host.erase(colon);
        }
        if (!host.empty()) hosts += (hosts.empty() ? "" : ",") + host;
        // Without a further comma this becomes size + 1 and ends the loop.
        start = comma + 1;
    }
    return hosts;
}
