// Value conversions between stored cells and application buffers.
//
// Result convention of every converter: SQL_SUCCESS, SQL_SUCCESS_WITH_INFO,
// SQL_ERROR (or SQL_NO_DATA from GetColumn) as a 16-bit value; the ErrCode
// that explains an error or warning goes into *err. Converters never clear
// *err: a truncation recorded earlier in the same call keeps the result at
// SQL_SUCCESS_WITH_INFO (see strcopy.h).
//
// Targets: character, wide and binary C types honour bufLen (a negative one
// is ER_BAD_LENGTH); the fixed-size C types write their own size and ignore
// it. The length output, where given, gets the full length of the value.
// The trailing `progress` argument of the character, wide and binary
// converters serves the piecewise reader (see CopyProgress).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <sqlext.h>

#include "rowset/strcopy.h"

struct DSCOL;

// ---- Character, wide and binary values ------------------------------------

// 8-bit text (length bytes left of a value of total bytes) to any C type:
// text, raw bytes, or parsed into integers, floating point, NUMERIC (scale and
// precision, 0 = counted from the text) and GUID. Date and time C types are
// ER_NOT_CAPABLE.
SQLRETURN ConvertCHAR(const char* value, uint64_t length, uint64_t total, int32_t cType, void* target,
                      int64_t bufLen, int64_t* lenPtr, int* err, int32_t scale, int32_t precision,
                      CopyProgress* progress = nullptr);
// UTF-16 text (lengths in bytes) likewise; GUID is ER_RESTRICTED_TYPE.
SQLRETURN ConvertWCHAR(const void* value, uint64_t length, uint64_t total, int32_t cType, void* target,
                       int64_t bufLen, int64_t* lenPtr, int* err, int32_t scale, int32_t precision,
                       CopyProgress* progress = nullptr);
// Bytes to SQL_C_BINARY, or to hexadecimal text (SQL_C_CHAR, SQL_C_WCHAR).
SQLRETURN ConvertBINARY(const uint8_t* value, uint64_t length, uint64_t total, int32_t cType, void* target,
                        int64_t bufLen, int64_t* lenPtr, int* err, CopyProgress* progress = nullptr);

// Text parsers. Text is counted (length bytes, or units for the W forms) and
// need not be terminated; a NUL inside the count ends it.
// White space, one sign and decimal digits; a negative number is bounded by
// the magnitude of min (the two's-complement pattern of the negative bound,
// or 0), a positive one by max. ER_ASSIGNMENT for other text, ER_NUM_RANGE
// out of range.
SQLRETURN CharToNumber(const char* text, uint64_t length, uint32_t min, uint32_t max, int32_t* out, int* err);
SQLRETURN CharToNumber64(const char* text, uint64_t length, uint64_t min, uint64_t max, uint64_t* out, int* err);
// Decimal text as the C library reads it, after dropping one leading '$'
// and every ','; longer than 512 bytes: ER_NUM_RANGE.
SQLRETURN CharToDecimal(const char* text, uint64_t length, double* out, int* err);
// Decimal text (an exponent allowed) into a NUMERIC structure of the given
// scale and precision (precision 0: counted from the text). More significant
// integer digits than precision - scale, or more than 38 digits in all:
// ER_NUM_RANGE; fraction digits beyond the scale are cut with
// ER_FRACTION_TRUNC; text that is no number: ER_CAST_VALUE.
SQLRETURN CharToNumeric(const char* text, uint64_t length, SQL_NUMERIC_STRUCT* out, int32_t scale,
                        int32_t precision, int* err);
// The parts of a decimal number written as text: [blanks] [sign] digits
// [. digits] [e [sign] digits] [blanks], at least one digit before the
// exponent, filling the whole length (a NUL is no blank). False for any
// other text.
struct DecimalText {
    bool negative = false;
    uint64_t begin = 0, end = 0;        // the number without the blanks around it
    uint64_t intStart = 0, intLen = 0;  // the digits before the point
    uint64_t fracStart = 0, fracLen = 0;
    bool point = false;                 // a decimal point was written
    bool exponent = false;
    int64_t exp = 0;                    // the exponent's value, held within 10^7
};
bool ScanDecimalText(const char* text, uint64_t length, DecimalText* out);
// 36-character GUID text; other lengths ER_LENGTH_MISMATCH, misplaced dashes
// ER_ASSIGNMENT.
SQLRETURN CharToGUID(const char* text, uint64_t length, SQLGUID* out, int* err);
SQLRETURN WCharToNumber64(const char16_t* text, uint64_t units, uint64_t min, uint64_t max, uint64_t* out, int* err);
SQLRETURN WCharToNumber(const char16_t* text, uint64_t units, uint32_t min, uint32_t max, int32_t* out, int* err);
SQLRETURN WCharToDecimal(const char16_t* text, uint64_t units, double* out, int* err);
SQLRETURN WCharToNumeric(const char16_t* text, uint64_t units, SQL_NUMERIC_STRUCT* out, int32_t scale,
                         int32_t precision, int* err);

// ---- Numeric values -------------------------------------------------------

// A stored integer (read with isSigned) or floating-point value to any C
// type; NUMERIC with precision 0 takes the member's default (9, 4, 2, 15, 7).
SQLRETURN ConvertLONG(uint32_t value, int isSigned, int32_t cType, void* target, int64_t bufLen,
                      int64_t* lenPtr, int* err, int32_t scale, int32_t precision);
SQLRETURN ConvertSHORT(uint16_t value, int isSigned, int32_t cType, void* target, int64_t bufLen,
                       int64_t* lenPtr, int* err, int32_t scale, int32_t precision);
SQLRETURN ConvertBYTE(uint8_t value, int isSigned, int32_t cType, void* target, int64_t bufLen,
                      int64_t* lenPtr, int* err, int32_t scale, int32_t precision);
SQLRETURN ConvertDOUBLE(double value, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr, int* err,
                        int32_t scale, int32_t precision);
SQLRETURN ConvertFLOAT(float value, int32_t cType, void* target, int64_t bufLen, int64_t* lenPtr, int* err,
                       int32_t scale, int32_t precision);
// x into a NUMERIC structure; NaN, infinities and values the structure
// cannot hold are ER_NUM_RANGE. A precision above 15 is more than a double
// carries: the value is delivered with ER_FRACTION_TRUNC.
SQLRETURN DoubleToNumeric(double x, SQL_NUMERIC_STRUCT* out, int32_t scale, int32_t precision, int* err);
// x multiplied n times by itself (divided for a negative n).
double PowInt(double x, int n);
// y (below 256^16) as 16 base-256 digits, little-endian; the part below 1 is
// dropped. Returns 0.
int NumericSplit256(double y, uint8_t val[16]);
// "%.*g" of value in the C locale.
void FormatG(char* buffer, size_t size, double value, int digits);
// Removes one '.' at the very end of text.
void StripTrailingDot(char* text);

// ---- Date and time values -------------------------------------------------

SQLRETURN ConvertDATE(const SQL_DATE_STRUCT* value, int32_t cType, void* target, int64_t bufLen,
                      int64_t* lenPtr, int* err);
// fraction: the value's nanoseconds, written to text with the column's
// fractionDigits, kept in a timestamp and reported lost (01S07) in a time.
SQLRETURN ConvertTIME(const SQL_TIME_STRUCT* value, int32_t cType, void* target, int64_t bufLen,
                      int64_t* lenPtr, int* err, uint32_t fraction = 0, uint16_t fractionDigits = 0);
// fractionDigits: the column's declared fraction digits for text targets.
SQLRETURN ConvertTIMESTAMP(const SQL_TIMESTAMP_STRUCT* value, int32_t cType, void* target, int64_t bufLen,
                           int64_t* lenPtr, uint16_t fractionDigits, int* err);

// Days of a month (1 to 12) of the proleptic Gregorian calendar.
int DaysInMonth(int year, int month);

// Which parts a date and time text held.
constexpr int DT_DATE = 0x1;
constexpr int DT_TIME = 0x2;

// Reads "yyyy-mm-dd", "dd.mm.yyyy", either followed by " hh:mm[:ss[.f]]",
// or "hh:mm[:ss[.f]]" alone (up to nine fraction digits, surrounding blanks
// allowed) into value (zeroed first). Returns the DT_* parts read, 0 when
// the text is none of these forms or a field is out of its range.
int ParseDateTimeText(const char* text, SQL_TIMESTAMP_STRUCT* value);

// ---- Application values to stored values ----------------------------------

// The storage type a date/time escape ("{d '...'}", "{t '...'}",
// "{ts '...'}") of len bytes gives a parameter of this SQL type: BT_DATE,
// BT_TIME or BT_TIMESTAMP, or BT_NONE when the value stays text (a SQL type
// other than 0 and the date/time types, or text that is no such escape).
// SQL type 0 takes the escape's own kind. A column's storage type is decided
// once, before any of its rows is filled: date/time only when every value of
// the column gives that type.
uint32_t DateTimeLiteralType(const char* text, uint64_t len, int32_t sqlType);
uint32_t WDateTimeLiteralType(const char16_t* text, uint64_t lenBytes, int32_t sqlType);
// Fills one cell of a parameter column from a SQL_C_CHAR value. A column
// typed BT_DATE, BT_TIME or BT_TIMESTAMP receives the escape's fields as its
// structure (fields the escape does not carry are 0); a value that is no
// date/time escape, or a field that does not fit the structure, is
// ER_DATETIME_FORMAT and leaves the cell alone. Any other column receives the
// len bytes unchanged (the cell must hold them). The column is never retyped
// or resized. Returns 0 or the ErrCode.
int ParseDateTimeLiteral(void* cell, const char* text, uint64_t len, DSCOL* column, int32_t sqlType);
// The same for a SQL_C_WCHAR value of len bytes.
int WParseDateTimeLiteral(void* cell, const char16_t* text, uint64_t len, DSCOL* column, int32_t sqlType);
// The NUMERIC value as an 8-byte double in the cell.
void NumericToDouble(void* cell, const SQL_NUMERIC_STRUCT* value, uint64_t len, DSCOL* column,
                     int32_t sqlType = 0);
// The exact decimal text of a NUMERIC structure ("-12.50" for sign 0,
// scale 2 and the value 1250); a negative scale appends zeros.
std::string NumericToText(const SQL_NUMERIC_STRUCT* value);
// The GUID as 36 upper-case characters, no terminator.
void GUIDToChar(void* cell, const SQLGUID* value);
// len / 2 bytes from hexadecimal text; an odd last character is ignored.
void HexToBinary(void* dst, const char* text, uint64_t len);
// Value of a hexadecimal digit; any other character gives 0.
int HexDigit(char c);
// A hexadecimal digit, either case.
bool IsHexDigit(char c);
