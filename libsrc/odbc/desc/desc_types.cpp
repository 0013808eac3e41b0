#include "odbc/desc/desc_types.h"

#include <sqlext.h>

#include <array>

#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

constexpr TypeLen LN = TypeLen::None, LD = TypeLen::Declared, LC = TypeLen::Chars;
constexpr TypePrec PN = TypePrec::None, PS = TypePrec::Size, PF = TypePrec::Fraction;
constexpr TypeDigits DN = TypeDigits::None, DS = TypeDigits::Scale, DP = TypeDigits::Precision,
                     DF = TypeDigits::Fraction;
constexpr TypeBind BN = TypeBind::None, BL = TypeBind::Length, BLP = TypeBind::LengthPrecision,
                   BPS = TypeBind::PrecisionScale, BP = TypeBind::Precision;
constexpr int16_t D = kOctetsDeclared, D2 = kOctetsDeclaredPlus2;
constexpr uint16_t SQL = ST_SQL, CHR = ST_CHAR | ST_HASLEN, BIN = ST_BINARY | ST_HASLEN, REC = ST_CONCISE | ST_VERBOSE;

// The C integer types stand here for the descriptor rules an application
// record of that C type follows.
// clang-format off
constexpr SqlType kTypes[] = {
//   type                  verbose code radix srch octets c2    c3    narrow len prec digits bind recPrec flags
    {SQL_C_UTINYINT,       -28,    0,   10,   2,   1,     -28,  -28,  -28,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_C_UBIGINT,        -27,    0,   10,   2,   8,     -27,  -27,  -27,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_C_STINYINT,       -26,    0,   10,   2,   1,     -26,  -26,  -26,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_C_SBIGINT,        -25,    0,   10,   2,   8,     -25,  -25,  -25,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_C_ULONG,          -18,    0,   10,   2,   4,     -18,  -18,  -18,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_C_USHORT,         -17,    0,   10,   2,   2,     -17,  -17,  -17,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_C_SLONG,          -16,    0,   10,   2,   4,     -16,  -16,  -16,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_C_SSHORT,         -15,    0,   10,   2,   2,     -15,  -15,  -15,   LD, PS,  DN,    BN,  -1, REC},
    {SQL_GUID,             -11,    0,   0,    2,   16,    1,    1,    -11,   LN, PN,  DN,    BL,  -1, SQL},
    {SQL_WLONGVARCHAR,     -10,    0,   0,    1,   D,     -8,   -8,   -1,    LC, PN,  DN,    BL,  0,  SQL | CHR | ST_WIDE | REC},
    {SQL_WVARCHAR,         -9,     0,   0,    3,   D,     -8,   -8,   12,    LC, PN,  DN,    BL,  0,  SQL | CHR | ST_WIDE | REC},
    {SQL_WCHAR,            -8,     0,   0,    3,   D,     -8,   -8,   1,     LC, PN,  DN,    BL,  0,  SQL | CHR | ST_WIDE | REC},
    {SQL_BIT,              -7,     0,   0,    2,   1,     -7,   -7,   -7,    LD, PN,  DN,    BN,  -1, SQL | REC},
    {SQL_TINYINT,          -6,     0,   10,   2,   1,     -6,   -6,   -6,    LD, PS,  DN,    BN,  -1, SQL | ST_FIXED | REC},
    {SQL_BIGINT,           -5,     0,   10,   2,   8,     1,    -25,  -5,    LD, PS,  DN,    BN,  -1, SQL | ST_FIXED | REC},
    {SQL_LONGVARBINARY,    -4,     0,   0,    0,   D,     -2,   -2,   -4,    LC, PN,  DN,    BL,  -1, SQL | BIN | REC},
    {SQL_VARBINARY,        -3,     0,   0,    2,   D,     -2,   -2,   -3,    LD, PN,  DN,    BL,  -1, SQL | BIN | REC},
    {SQL_BINARY,           -2,     0,   0,    2,   D,     -2,   -2,   -2,    LD, PN,  DN,    BL,  -1, SQL | BIN | REC},
    {SQL_LONGVARCHAR,      -1,     0,   0,    1,   D,     1,    1,    -1,    LC, PN,  DN,    BL,  0,  SQL | CHR | REC},
    {SQL_CHAR,             1,      0,   0,    3,   D,     1,    1,    1,     LC, PN,  DN,    BL,  0,  SQL | CHR | REC},
    {SQL_NUMERIC,          2,      0,   10,   2,   D2,    1,    1,    2,     LD, PS,  DS,    BPS, 38, SQL | ST_FIXED | REC},
    {SQL_DECIMAL,          3,      0,   10,   2,   D2,    1,    1,    3,     LD, PS,  DS,    BPS, 38, SQL | ST_FIXED | REC},
    {SQL_INTEGER,          4,      0,   10,   2,   4,     4,    4,    4,     LD, PS,  DN,    BN,  -1, SQL | ST_FIXED | REC},
    {SQL_SMALLINT,         5,      0,   10,   2,   2,     5,    5,    5,     LD, PS,  DN,    BN,  -1, SQL | ST_FIXED | REC},
    {SQL_FLOAT,            6,      0,   2,    2,   8,     8,    8,    6,     LD, PS,  DN,    BP,  53, SQL | REC},
    {SQL_REAL,             7,      0,   2,    2,   4,     7,    7,    7,     LD, PS,  DN,    BP,  24, SQL | REC},
    {SQL_DOUBLE,           8,      0,   2,    2,   8,     8,    8,    8,     LD, PS,  DN,    BP,  -1, SQL | REC},
    {SQL_DATE,             9,      1,   0,    2,   6,     9,    91,   9,     LD, PN,  DP,    BN,  0,  SQL | REC},
    {SQL_TIME,             9,      2,   0,    2,   6,     10,   92,   10,    LD, PF,  DP,    BN,  0,  SQL | REC},
    {SQL_TIMESTAMP,        9,      3,   0,    2,   16,    11,   93,   11,    LD, PF,  DN,    BN,  6,  SQL | ST_CONCISE},
    {SQL_VARCHAR,          12,     0,   0,    3,   D,     1,    1,    12,    LC, PN,  DN,    BL,  0,  SQL | CHR | REC},
    {SQL_TYPE_DATE,        9,      1,   0,    2,   6,     91,   91,   91,    LD, PN,  DN,    BL,  0,  SQL | ST_CONCISE},
    {SQL_TYPE_TIME,        9,      2,   0,    2,   6,     92,   92,   92,    LD, PF,  DF,    BLP, 0,  SQL | ST_CONCISE},
    {SQL_TYPE_TIMESTAMP,   9,      3,   0,    2,   16,    93,   93,   93,    LD, PF,  DF,    BLP, 6,  SQL | ST_CONCISE},
    {SQL_C_DEFAULT,        99,     0,   0,    2,   0,     99,   99,   99,    LN, PN,  DN,    BN,  -1, REC | ST_KEEPCODE},
    {SQL_INTERVAL_YEAR,    10,     1,   0,    2,   34,    101,  101,  101,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_MONTH,   10,     2,   0,    2,   34,    102,  102,  102,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_DAY,     10,     3,   0,    2,   34,    103,  103,  103,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_HOUR,    10,     4,   0,    2,   34,    104,  104,  104,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_MINUTE,  10,     5,   0,    2,   34,    105,  105,  105,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_SECOND,  10,     6,   0,    2,   34,    106,  106,  106,   LD, PF,  DF,    BLP, 6,  SQL | ST_CONCISE},
    {SQL_INTERVAL_YEAR_TO_MONTH,  10, 7,  0, 2,   34,    107,  107,  107,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_DAY_TO_HOUR,    10, 8,  0, 2,   34,    108,  108,  108,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_DAY_TO_MINUTE,  10, 9,  0, 2,   34,    109,  109,  109,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_DAY_TO_SECOND,  10, 10, 0, 2,   34,    110,  110,  110,   LD, PN,  DF,    BLP, 6,  SQL | ST_CONCISE},
    {SQL_INTERVAL_HOUR_TO_MINUTE, 10, 11, 0, 2,   34,    111,  111,  111,   LD, PN,  DN,    BL,  -1, SQL | ST_CONCISE},
    {SQL_INTERVAL_HOUR_TO_SECOND, 10, 12, 0, 2,   34,    112,  112,  112,   LD, PN,  DF,    BLP, 6,  SQL | ST_CONCISE},
    {SQL_INTERVAL_MINUTE_TO_SECOND, 10, 13, 0, 2, 34,    113,  113,  113,   LD, PN,  DF,    BLP, 6,  SQL | ST_CONCISE},
};
// clang-format on

// Codes run from -28 to 113: one slot each, the row's position plus one.
constexpr int kLowest = -28, kHighest = 113;
constexpr auto kIndex = [] {
    std::array<uint8_t, kHighest - kLowest + 1> index{};
    for (size_t i = 0; i < std::size(kTypes); ++i)
        index[static_cast<size_t>(kTypes[i].type - kLowest)] = static_cast<uint8_t>(i + 1);
    return index;
}();

}  // namespace

const SqlType* SqlTypeOf(int t)
{
    if (t < kLowest || t > kHighest) return nullptr;
    const uint8_t i = kIndex[static_cast<size_t>(t - kLowest)];
    return i ? &kTypes[i - 1] : nullptr;
}

int16_t TypeVerbose(int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r ? r->verbose : static_cast<int16_t>(t);
}

int16_t TypeIntervalCode(int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r ? r->code : 0;
}

int32_t TypeRadix(int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r ? r->radix : 0;
}

int16_t TypePrecision(const COLDESC& cd, int t)
{
    const SqlType* r = SqlTypeOf(t);
    if (!r) return 0;
    switch (r->precision) {
    case TypePrec::Size: return static_cast<int16_t>(cd.cd_precision);
    case TypePrec::Fraction: return cd.cd_scale;
    default: return 0;
    }
}

int16_t TypeScale(const COLDESC& cd, int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r && r->digits == TypeDigits::Scale ? cd.cd_scale : 0;
}

int64_t TypeLength(int t, int64_t a, int64_t b)
{
    const SqlType* r = SqlTypeOf(t);
    if (!r) return 0;
    switch (r->length) {
    case TypeLen::Declared: return a;
    // Long columns have no fixed length to report: their characters.
    case TypeLen::Chars: return b;
    default: return 0;
    }
}

int64_t TypeOctetLength(int t, int64_t a)
{
    const SqlType* r = SqlTypeOf(t);
    if (!r) return 0;
    if (r->octets == kOctetsDeclared) return a;
    if (r->octets == kOctetsDeclaredPlus2) return a + 2;
    return r->octets;
}

int64_t TypeDeclaredBytes(const COLDESC& cd, int t)
{
    return TypeIsWide(t) ? 2 * static_cast<int64_t>(cd.cd_precision) : cd.cd_precision;
}

int64_t TypeOdbc2Length(const COLDESC& cd)
{
    const int t = cd.cd_sqltype;
    const SqlType* r = SqlTypeOf(t);
    if (!r || !(r->flags & ST_SQL)) return SQL_NO_TOTAL;
    if (r->verbose == SQL_INTERVAL) return 28;
    return TypeOctetLength(t, TypeDeclaredBytes(cd, t));
}

int16_t TypeFixedPrecScale(const COLDESC& cd, int t) { return TypeHas(t, ST_FIXED) && cd.cd_scale != 0 ? 1 : 0; }

int16_t TypeUnsigned(int t, int32_t bindType)
{
    if (TypeRadix(t) == 0) return 1;
    const StorageType& st = StorageOf(static_cast<uint32_t>(bindType));
    return (st.family == CellFamily::Bit || st.family == CellFamily::Integer) && !st.isSigned ? 1 : 0;
}

int16_t TypeSearchable(int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r ? r->searchable : SQL_ALL_EXCEPT_LIKE;
}

int16_t TypeCaseSensitive(int t) { return TypeHas(t, ST_CHAR) ? 1 : 0; }

bool TypeHasLength(int t) { return TypeHas(t, ST_HASLEN); }

bool TypeSizeIsLength(int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r && ((r->flags & ST_HASLEN) || r->digits == TypeDigits::Precision);
}

bool TypeIsBinary(int t) { return TypeHas(t, ST_BINARY); }

bool TypeIsDatetime(int t) { return TypeVerbose(t) == SQL_DATETIME; }

bool TypeIsWide(int t) { return TypeHas(t, ST_WIDE); }

int16_t TypeNarrow(int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r ? r->narrow : static_cast<int16_t>(t);
}

int16_t TypeWide(int t)
{
    for (const SqlType& r : kTypes)
        if ((r.flags & ST_WIDE) && r.narrow == t) return r.type;
    return static_cast<int16_t>(t);
}

bool TypeHas(int t, uint16_t flag)
{
    const SqlType* r = SqlTypeOf(t);
    return r && (r->flags & flag);
}

int16_t TypeFromCode(int verbose, int code)
{
    return static_cast<int16_t>(verbose == SQL_DATETIME ? SQL_TYPE_DATE - SQL_CODE_DATE + code
                                                        : SQL_INTERVAL_YEAR - SQL_CODE_YEAR + code);
}
