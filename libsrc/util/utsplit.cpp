/*
 * Cuts text at each separator; the last piece sets start to size() + 1, which ends the loop.
 */
#include "util/utsplit.h"

std::vector<std::string> s_split(std::string_view text, char separator)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
