// UTF-16 <-> the driver's 8-bit code page (plat_codepage: UTF-8 by default or
// a single-byte page chosen by ZDX_CODEPAGE), and plain UTF-16 copies that
// follow the ODBC output rules.
//
// Sizes come from the converted length, so a single-byte page gives exactly
// one byte per unit while UTF-8 may take up to three; a cut never splits a
// multi-byte character or a surrogate pair. Lengths in are a count or
// SQL_NTS; int16_t length outs are written only when not null; dup results
// are malloc'ed (free with free()), null for a null text or no memory.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef SQL_NTS
#define SQL_NTS (-3)
#endif

// n units (SQL_NTS: up to the NUL) as NUL-terminated 8-bit text. *length,
// when not null, gets the text's bytes before that NUL (NUL units within n
// are converted and counted), also when no memory was had.
char* acp_dup_wcsn(const char16_t* s, int64_t n, size_t* length = nullptr);
char* acp_dup_wcs(const char16_t* s);
// n bytes (SQL_NTS: up to the NUL) as a zero-filled, NUL-terminated UTF-16 block.
char16_t* wcs_dup_acpn(const char* s, int64_t n);

// n bytes (NUL bytes included) into buf, which must hold n units: no page
// takes more units than bytes. Returns the units written.
size_t wcs_from_acp_whole(const char* s, size_t n, char16_t* buf);

// Truncating copies into capacity n (bytes / units): the whole text and a NUL
// when it fits with its NUL, else as much as fits and NO terminating NUL.
char* acp_ncpy_wcs(char* buf, const char16_t* s, int64_t n);
char16_t* wcs_ncpy_acp(char16_t* buf, const char* s, int64_t n);
// Whole converted text and a NUL, unbounded.
char16_t* wcs_cpy_acp(char16_t* buf, const char* s);

// ODBC output rule with lengths in bytes: *len gets twice the length in units;
// a null buffer gives 0; a text that does not fit in cap / 2 units is cut and
// NUL-terminated (-1); cap 0 or 1 writes nothing (-1). Null text: -1.
int wcs_out_acp(const char* s, char16_t* buf, int64_t cap, int16_t* len);

// UTF-16 copy: whole text and NUL (0), else cap - 1 units and a NUL (-1);
// cap 0 or a null argument: -1, nothing written. *len gets the units copied.
int wcs_copy(const char16_t* s, char16_t* buf, uint16_t cap, int16_t* len);
// ODBC output rule in units: *len gets the full length; a null buffer gives
// 0; a text that does not fit is cut, its last unit made NUL (-1).
int wcs_out(const char16_t* s, char16_t* buf, uint16_t cap, int16_t* len);
