/*
 * Puts UTF-8 text into a caller's buffer in the caller's width, reporting the full length before
 * deciding how much fits.
 */
#include "odbc/desc/field_out.h"

#include <cstring>

#include "util/utf8.h"

bool FieldTextOut(const std::string& text, void* buf, int64_t bufLen, int charKind, int64_t* fullBytes)
{
    if (charKind == 'W') {
        const int64_t units = wcs_len_utf8(text.c_str(), static_cast<int64_t>(text.size()));
        if (fullBytes) *fullBytes = 2 * units;
        // An odd last byte is unusable: bufLen 7 gives 3 units, NUL included.
        const int64_t cap = bufLen > 0 ? bufLen / 2 : 0;
        if (!buf || cap <= 0) return buf != nullptr && units > 0;
        wcs_ncpy_utf8(static_cast<char16_t*>(buf), text.c_str(), cap);
        return units >= cap;
    }
    const auto n = static_cast<int64_t>(text.size());
    if (fullBytes) *fullBytes = n;
    if (!buf || bufLen <= 0) return buf != nullptr && n > 0;
    // Five bytes into bufLen 5 copy four plus the NUL, which counts as cut.
    const int64_t copy = n < bufLen ? n : bufLen - 1;
    memcpy(buf, text.data(), static_cast<size_t>(copy));
    static_cast<char*>(buf)[copy] = '\0';
    return n >= bufLen;
}
