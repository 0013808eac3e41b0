// Writing one descriptor or column attribute value into the caller's
// buffer, narrow or UTF-16.
#pragma once
#include <cstdint>
#include <string>

// Writes text by the ODBC output rule into bufLen bytes: narrow ('A') or
// UTF-16 ('W', bufLen / 2 units), NUL-terminated whenever there is room
// for the NUL. *fullBytes receives the full length in bytes of the caller's
// width. Returns true when the text was cut.
bool FieldTextOut(const std::string& text, void* buf, int64_t bufLen, int charKind, int64_t* fullBytes);
