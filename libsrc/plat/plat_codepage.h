// The driver's 8-bit code page, standing in for the Windows ANSI code page:
// UTF-8 unless ZDX_CODEPAGE names one of the built-in single-byte pages
// (windows-1252, ISO-8859-1, ...). Never taken from the host's locale.
#pragma once
#include <cstddef>

// Name of the page in the form Java's charsets know ("UTF-8", "windows-1252").
const char* plat_cp_name();
bool plat_cp_is_utf8();

// Selects a page by name (case-insensitive; "1252" and "cp1252" work too).
// Null or empty selects ZDX_CODEPAGE again. False when the name is unknown
// (the page then is UTF-8).
bool plat_cp_select(const char* name);

// 8-bit text to UTF-16. n < 0: up to and including the NUL. out null: only
// counts. Never splits a character: stops before one that does not fit.
// Returns the units written (or needed); *used gets the bytes consumed.
// Bytes that are not valid UTF-8 become U+FFFD; four-byte sequences become
// surrogate pairs.
size_t plat_cp_to_utf16(const char* s, ptrdiff_t n, char16_t* out, size_t cap, size_t* used = nullptr);

// UTF-16 to 8-bit text, same conventions. Characters the page cannot show
// become '?'; unpaired surrogates become U+FFFD in UTF-8.
size_t plat_cp_from_utf16(const char16_t* s, ptrdiff_t n, char* out, size_t cap, size_t* used = nullptr);
