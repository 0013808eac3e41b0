// What a type code says about the other fields of a record or a column:
// one table of the SQL types (and of the C types, whose codes the same
// descriptor rules read), and the rules the descriptor reads, writes, column
// attributes and bindings share.
#pragma once
#include <cstdint>

#include "rowset/sqltypes.h"

struct COLDESC;

// Where SQL_DESC_LENGTH comes from: the declared size (a), the characters
// (b), or nothing.
enum class TypeLen : uint8_t { None, Declared, Chars };
// Where SQL_DESC_PRECISION comes from: the column size, the seconds' digits
// (kept as the scale), or nothing.
enum class TypePrec : uint8_t { None, Size, Fraction };
// What a parameter's decimal digits are: its scale (numbers), its precision
// (ODBC 2 date and time), the seconds' fraction (ODBC 3 times and intervals
// with seconds; never negative), nothing.
enum class TypeDigits : uint8_t { None, Scale, Precision, Fraction };
// Where SQLBindParameter's column size and decimal digits go in the IPD
// record: nowhere, LENGTH, LENGTH and PRECISION, PRECISION and SCALE,
// PRECISION.
enum class TypeBind : uint8_t { None, Length, LengthPrecision, PrecisionScale, Precision };

// Octet lengths that are no fixed size: the declared byte length, or that
// and 2 (a sign and a decimal point).
constexpr int16_t kOctetsDeclared = -1;
constexpr int16_t kOctetsDeclaredPlus2 = -2;

// ST_* flags of a row.
constexpr uint16_t ST_SQL = 0x1;          // an ODBC SQL data type
// An SQL type's own flags, as its catalog row has them.
constexpr uint16_t ST_CHAR = SQLT_CHAR;
constexpr uint16_t ST_HASLEN = SQLT_HASLEN;
constexpr uint16_t ST_WIDE = SQLT_WIDE;
constexpr uint16_t ST_BINARY = SQLT_BINARY;
constexpr uint16_t ST_FIXED = SQLT_FIXED;
constexpr uint16_t ST_CONCISE = 0x40;     // a descriptor record takes it as SQL_DESC_CONCISE_TYPE
constexpr uint16_t ST_VERBOSE = 0x80;     // a descriptor record takes it as SQL_DESC_TYPE
constexpr uint16_t ST_KEEPCODE = 0x100;   // taking it leaves the record's interval code

struct SqlType {
    int16_t type;          // the concise type
    int16_t verbose;       // SQL_DESC_TYPE
    int16_t code;          // SQL_DESC_DATETIME_INTERVAL_CODE
    int8_t radix;          // SQL_DESC_NUM_PREC_RADIX; 0: not a number
    int8_t searchable;     // SQL_DESC_SEARCHABLE
    int16_t octets;        // SQL_DESC_OCTET_LENGTH: bytes, or kOctets*
    int16_t cType2;        // the C type SQL_C_DEFAULT stands for, ODBC 2
    int16_t cType3;        // and ODBC 3
    int16_t narrow;        // the character type of a wide one, else the type
    TypeLen length;
    TypePrec precision;
    TypeDigits digits;
    TypeBind bind;
    int8_t recPrecision;   // SQL_DESC_PRECISION a record takes with the type; -1 keeps its own
    uint16_t flags;        // ST_*
};

// The row of a type code, or null for a code the table does not hold.
const SqlType* SqlTypeOf(int t);

// Verbose type: datetime types 9, intervals 10, others unchanged.
int16_t TypeVerbose(int t);
// Datetime or interval subcode; 0 for others.
int16_t TypeIntervalCode(int t);
// 10 for exact numbers, 2 for approximate ones, else 0.
int32_t TypeRadix(int t);
// SQL_DESC_PRECISION of a column or parameter description.
int16_t TypePrecision(const COLDESC& cd, int t);
// SQL_DESC_SCALE of a description.
int16_t TypeScale(const COLDESC& cd, int t);
// SQL_DESC_LENGTH from a description (characters, or bytes for binary).
int64_t TypeLength(int t, int64_t a, int64_t b);
// SQL_DESC_OCTET_LENGTH with a the declared byte length.
int64_t TypeOctetLength(int t, int64_t a);
// The declared byte length of a description: its size, twice that for a
// wide type.
int64_t TypeDeclaredBytes(const COLDESC& cd, int t);
// SQLColAttributes' SQL_COLUMN_LENGTH: the octet length, but 28 for an
// interval, and SQL_NO_TOTAL for a code that is no SQL type.
int64_t TypeOdbc2Length(const COLDESC& cd);
// SQL_DESC_FIXED_PREC_SCALE.
int16_t TypeFixedPrecScale(const COLDESC& cd, int t);
// SQL_DESC_UNSIGNED: 1 for types that are not numbers and for numbers kept
// unsigned (by their storage type), else 0.
int16_t TypeUnsigned(int t, int32_t bindType);
// SQL_DESC_SEARCHABLE.
int16_t TypeSearchable(int t);
// SQL_DESC_CASE_SENSITIVE: character types compare by case.
int16_t TypeCaseSensitive(int t);
// Character, wide or binary (lengths counted rather than fixed).
bool TypeHasLength(int t);
// A parameter's column size is its record's LENGTH (character, binary and
// ODBC 2 date and time types), not its PRECISION.
bool TypeSizeIsLength(int t);
// A binary type.
bool TypeIsBinary(int t);
// A date, time or timestamp type, ODBC 2 or 3.
bool TypeIsDatetime(int t);
// A wide character type.
bool TypeIsWide(int t);
// The character type of a wide one (SqlTypeNarrow: for a wide type without
// a narrow twin, the narrow type of its kind); any other type unchanged.
int16_t TypeNarrow(int t);
// The wide type of a character one with a wide twin; any other type unchanged.
int16_t TypeWide(int t);
// Has the flag (ST_*); false for a code the table does not hold.
bool TypeHas(int t, uint16_t flag);
// The concise type of a datetime (9) or interval (10) verbose type with a
// subcode.
int16_t TypeFromCode(int verbose, int code);
