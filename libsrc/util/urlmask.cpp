#include "util/urlmask.h"

#include <vector>

namespace {

// Where a URL written in a list or a sentence ends.
bool endsUrl(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '}' || c == '"' || c == '\'' || c == '>' || c == ']';
}

// Where the user information of the URL whose "://" is at `at` ends (its
// '@'), or npos when it has none; *next is where the URL ends.
size_t userInfoEnd(const std::string& text, size_t at, size_t* next)
{
    const size_t from = at + 3;
    size_t end = from;
    while (end < text.size() && !endsUrl(text[end])) ++end;
    *next = end;
    const size_t last = end == from ? std::string::npos : text.rfind('@', end - 1);
    return last != std::string::npos && last > from ? last : std::string::npos;
}

void maskAll(std::string& text, const std::string& word)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 3))
        text.replace(at, word.size(), "***");
}

}  // namespace

std::string UrlUserInfoMasked(const std::string& text)
{
    std::string out;
    size_t copied = 0;
    for (size_t at = text.find("://"), next = 0; at != std::string::npos; at = text.find("://", next)) {
        const size_t last = userInfoEnd(text, at, &next);
        if (last == std::string::npos) continue;
        out.append(text, copied, at + 3 - copied);
        out += "***";
        copied = last;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string UrlUserInfoMaskedIn(const std::string& text, const std::string& urls)
{
    std::string out = UrlUserInfoMasked(text);
    for (size_t at = urls.find("://"), next = 0; at != std::string::npos; at = urls.find("://", next)) {
        const size_t last = userInfoEnd(urls, at, &next);
        if (last == std::string::npos) continue;
        const std::string info = urls.substr(at + 3, last - at - 3);
        maskAll(out, info);
        const size_t colon = info.find(':');
        if (colon != std::string::npos && info.size() - colon - 1 >= 3) maskAll(out, info.substr(colon + 1));
    }
    return out;
}
