// UTF-8 text as UTF-16, as the wide calls and SQL_C_WCHAR give it back:
// characters outside the first plane take two units.
#pragma once
#include <cstdint>
#include <string>

namespace zdx_test {

inline std::u16string Utf16(const std::string& s)
{
    std::u16string w;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t k = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = k == 1 ? c : c & (0xFF >> (k + 1));
        for (size_t j = 1; j < k; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
        if (cp >= 0x10000) {
            w += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            w += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            w += static_cast<char16_t>(cp);
        }
        i += k;
    }
    return w;
}

}  // namespace zdx_test
