// UTF-8 <-> UTF-16 conversion and case mapping.
//
// Inside the driver text is 8-bit (UTF-8 in the Unicode build); the wide ODBC
// entry points, SQL_C_WCHAR buffers and Java strings are UTF-16 (char16_t,
// never wchar_t, which is 4 bytes here).
//
// Conventions shared by every function below:
// - Lengths passed in are a count (units for UTF-16, bytes for UTF-8) or
//   SQL_NTS for "up to the terminating NUL"; any other negative count is 0.
// - Lengths passed out go through optional int16_t pointers (the ODBC
//   SQLSMALLINT width) and are written only when the pointer is not null.
// - Copy functions return 0 when the whole text and its NUL fitted, -1 when
//   the text was cut or nothing could be written.
// - *_dup_* functions return a malloc'ed block the caller frees with free();
//   null for a null input or when memory runs out.
// - Encoding works unit by unit: a surrogate pair becomes two three-byte
//   sequences. Decoding turns a four-byte sequence into a surrogate pair, so
//   both forms come back as the same two units. Decoding ends quietly before
//   the first invalid sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef SQL_NTS
#define SQL_NTS (-3)
#endif

// ---- UTF-16 -> UTF-8 ------------------------------------------------------

// Bytes the encoder needs for n units (SQL_NTS: up to the NUL unit), no NUL.
int64_t utf8_len_wcs(const char16_t* s, int64_t n);
// Encodes up to the NUL unit into at most cap bytes; stops before a sequence
// that does not fit. No NUL added. Returns the bytes written.
int64_t utf8_from_wcs(const char16_t* s, char* buf, int64_t cap);
// Encodes n units (NUL units included) into at most cap bytes, never
// splitting a sequence. *used gets the units converted. No NUL added.
int64_t utf8_from_wcsn(const char16_t* s, char* buf, int64_t n, int64_t cap, int16_t* used);
char* utf8_dup_wcs(const char16_t* s);
// SQL_NTS: as utf8_dup_wcs; otherwise exactly n units, NUL units included.
char* utf8_dup_wcsn(const char16_t* s, int64_t n);
// Whole text and NUL when they fit (0), else the whole sequences that fit in
// cap - 1 bytes and a NUL (-1); cap 0 writes nothing. *out gets the bytes.
int utf8_copy_wcs(const char16_t* s, char* buf, int64_t cap, int16_t* out);

// ---- UTF-8 -> UTF-16 ------------------------------------------------------

// Units the decoder produces from well-formed text: one per lead byte, two
// for a four-byte lead. A text whose first byte is NUL counts 0.
int64_t wcs_len_utf8(const char* s, int64_t n);
// Decodes up to the NUL byte into at most cap units. No NUL added.
int64_t wcs_from_utf8(const char* s, char16_t* buf, int64_t cap);
// Decodes n bytes (NUL bytes become unit 0) into at most cap units; a
// sequence reaching past n bytes is not decoded. *used gets the bytes used.
int64_t wcs_from_utf8n(const char* s, char16_t* buf, int64_t n, int64_t cap, int16_t* used);
char16_t* wcs_dup_utf8(const char* s);
// Zero-filled block of wcs_len_utf8 + 1 units; SQL_NTS: as wcs_dup_utf8.
char16_t* wcs_dup_utf8n(const char* s, int64_t n);
// Whole text and NUL when cap >= wcs_len_utf8 + 1 (0), else cap - 1 units and
// a NUL (-1); cap 0 writes nothing. *out gets the units written.
int wcs_copy_utf8(const char* s, char16_t* buf, int64_t cap, int16_t* out);
// ODBC output rule: *len always gets the full length in units; a null buffer
// gives 0; a text that does not fit is cut, NUL-terminated, and gives -1.
int wcs_out_utf8(const char* s, char16_t* buf, int64_t cap, int16_t* len);
// At most cap - 1 units and a NUL; cap 0 or a null argument: untouched.
char16_t* wcs_ncpy_utf8(char16_t* buf, const char* s, int64_t cap);
// Whole text and NUL, unbounded: buf must hold wcs_len_utf8 + 1 units.
char16_t* wcs_cpy_utf8(char16_t* buf, const char* s);

// Bytes of s, among its first n, before the first one at or above 0x80.
size_t ascii_span(const char* s, size_t n);
// Widens the ASCII bytes that begin s (at most n) into buf, which holds n
// units; returns how many.
size_t wcs_from_ascii(const char* s, size_t n, char16_t* buf);

// Decodes all n bytes, never stopping, for a consumer that takes UTF-16
// whole (a Java string): a four-byte sequence gives a surrogate pair and so
// do the two three-byte sequences the encoder above writes for one; C0 80 is
// U+0000; any other byte that starts no valid sequence (overlong forms
// included) gives U+FFFD. buf must hold n units, which is always enough.
// Returns the units written.
size_t wcs_from_utf8_whole(const char* s, size_t n, char16_t* buf);

// Text in the 8-bit code page to UTF-8, cut to whole sequences in cap - 1
// bytes and a NUL. Null arguments or no memory: buf untouched.
char* utf8_ncpy_acp(char* buf, const char* s, int64_t cap);

// ---- Unsigned 16-bit unit forms (same behaviour) --------------------------

int64_t u16_len(const uint16_t* s);
int64_t utf8_len_u16(const uint16_t* s, int64_t n);
int64_t utf8_from_u16(const uint16_t* s, char* buf, int64_t cap);
int utf8_copy_u16(const uint16_t* s, char* buf, int64_t cap, int16_t* out);
char* utf8_dup_u16(const uint16_t* s);
int64_t u16_from_utf8(const char* s, uint16_t* buf, int64_t cap);
uint16_t* u16_dup_utf8(const char* s);

// ---- Case mapping ---------------------------------------------------------

// Unicode 3.2 simple case mappings of one unit; unmapped units come back as is.
char16_t wc_upper(char16_t c);
char16_t wc_lower(char16_t c);
// In place on a NUL-terminated text in a buffer of `size` bytes: the result is
// cut to whole sequences in size - 1 bytes. Returns s.
char* utf8_upper(char* s, int64_t size);
char* utf8_lower(char* s, int64_t size);
