// What a type code says about the other fields of a record or a column:
// the rules the descriptor reads, writes and column attributes share.
#pragma once
#include <cstdint>

struct COLDESC;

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
