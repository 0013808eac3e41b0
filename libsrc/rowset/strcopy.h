// Output copies: a value into an application buffer by the ODBC rules for
// lengths, terminators and truncation, and the two output-string rules for
// strings the driver generates.
//
// The copies return SQL_SUCCESS, SQL_SUCCESS_WITH_INFO or SQL_ERROR and put
// their ErrCode into *err. They never clear *err and report
// SQL_SUCCESS_WITH_INFO whenever it holds ER_TRUNCATED, so one truncated
// column keeps the later columns of the same call at SQL_SUCCESS_WITH_INFO.
//
// Arguments: srcLen is what may be copied, len the part of the value that
// src holds, total the whole value's length (0: the same as srcLen;
// SQL_NO_TOTAL: unknown, passed through). withNul asks for a terminator,
// truncOK allows cutting (else a value that does not fit is ER_NUM_RANGE and
// nothing is copied). A dstLen of 0 copies nothing (ER_TRUNCATED). The
// length output gets the full length, also when the value is cut.
//
// The optional last argument serves the piecewise reader: it receives the
// source bytes that reached the buffer and, for the converting copies, the
// converted length of what is left, which it hands back on the next call so
// that a long value is not measured again for every piece.
#pragma once
#include <cstdint>

#include <sql.h>

struct CopyProgress {
    int64_t convertedIn = -1;    // in: converted length of the source (bytes or units), -1 unknown
    uint64_t consumed = 0;       // out: source bytes that reached the buffer
    int64_t convertedLeft = -1;  // out: converted length of the source not delivered
    // A character may be split between two pieces, so that each piece
    // fills its buffer: the part of it delivered before, in UTF-16 units
    // (8-bit text to UTF-16: the first of a pair) or in bytes (UTF-16 to
    // 8-bit text: one to three). in: of the source's first character; out:
    // of the character at `consumed` (its rest comes first next time).
    uint8_t splitIn = 0;
    uint8_t splitOut = 0;
};

// Bytes to bytes; lengths in bytes, terminator 1 byte.
SQLRETURN CopyOutData(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                      void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress = nullptr);
// UTF-16 (srcLen, len, total in units) to the driver's 8-bit code page. The
// length output is in bytes of converted text. A cut fills the buffer: the
// bytes of a character that do not all fit are split (see CopyProgress).
SQLRETURN CopyOutWToA(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                      void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress = nullptr);
// 8-bit text in the driver's code page (lengths in bytes) to UTF-16; the
// length output is twice the converted units; the terminator takes 2 bytes.
// A cut fills the buffer: a character of two units whose first unit is the
// last that fits is split (see CopyProgress).
SQLRETURN CopyOutAToW(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                      void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress = nullptr);
// UTF-16 to UTF-16, lengths in bytes; a cut keeps an even count of bytes.
SQLRETURN CopyOutW(const void* src, uint64_t srcLen, uint64_t len, int64_t total, int withNul, int truncOK,
                   void* dst, uint64_t dstLen, int64_t* lenPtr, int* err, CopyProgress* progress = nullptr);

// A failure by the copies' convention: the code into *err, SQL_ERROR back.
inline SQLRETURN CopyFail(int* err, int code)
{
    *err = code;
    return SQL_ERROR;
}

// A fixed-size value: its own size is the buffer, no terminator, no cut.
inline SQLRETURN CopyOutFixed(const void* src, uint64_t size, void* dst, int64_t* lenPtr, int* err)
{
    return CopyOutData(src, size, size, 0, 0, 0, dst, size, lenPtr, err);
}

// For strings the driver hands to its own callers: the whole string and its
// terminator (0), else bufLen - 1 characters and a terminator (-1). *outLen
// gets the length copied. A null argument or bufLen 0: -1, nothing written.
int StrCopyTrunc(const char* src, char* dst, uint16_t bufLen, uint16_t* outLen);
// The ODBC output-string rule: *outLen gets the full length (as a 16-bit
// value) even when the string is cut; a null buffer gives 0; the whole string
// and terminator give 0; else bufLen - 1 characters and a terminator, -1
// (bufLen 0: nothing written, -1). A null string: -1.
int StrCopyOut(const char* src, char* dst, uint16_t bufLen, int16_t* outLen);
