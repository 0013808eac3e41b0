/*
 * Maps a type code to the rules that fill descriptor fields: length, precision, scale, octet
 * length, signedness and the like. The table is built at compile time, most rows merging a catalog
 * row with descriptor rules and the C integer rows written out in full. Nearly every function
 * finds its row through SqlTypeOf and applies the rule to numbers the caller passes or to a column
 * description, with its own fallback for a code that has no row. Nothing here changes at run time,
 * so calls may come in any order.
 */
#include "odbc/desc/desc_types.h"

#include <sqlext.h>

#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

// These short names keep the table's columns narrow. TypeLength, TypePrecision and TypeScale give
// the length, precision and digits rules their effect.
constexpr TypeLen LN = TypeLen::None, LD = TypeLen::Declared, LC = TypeLen::Chars;
constexpr TypePrec PN = TypePrec::None, PS = TypePrec::Size, PF = TypePrec::Fraction;
constexpr TypeDigits DN = TypeDigits::None, DS = TypeDigits::Scale, DP = TypeDigits::Precision,
                     DF = TypeDigits::Fraction;
constexpr TypeBind BN = TypeBind::None, BL = TypeBind::Length, BLP = TypeBind::LengthPrecision,
                   BPS = TypeBind::PrecisionScale, BP = TypeBind::Precision;
// ST_CONCISE lets a code be written as CONCISE_TYPE and ST_VERBOSE as TYPE; the rules in
// desc_set.cpp refuse a code without the flag. SQL_DATE and SQL_TIME need both because
// SQL_DATETIME and SQL_INTERVAL share their values, 9 and 10, and are looked up through those
// rows.
constexpr uint16_t REC = ST_CONCISE | ST_VERBOSE;

// The octet length a record states for a size rule: a wide type's declared
// bytes are already twice its characters.
constexpr int16_t octetsOf(const SqlTypeSize& s)
{
    // The two kOctets results are markers, not sizes. TypeOctetLength tests for them before it
    // takes the number as bytes, so neither may equal a real fixed size.
    switch (s.octets) {
    case SizeFrom::Fixed: return s.octetsN;
    case SizeFrom::PlusTwo: return kOctetsDeclaredPlus2;
    default: return kOctetsDeclared;
    }
}

// An SQL type's row: its codes, radix, searchable, octets, default C types,
// narrow type and flags from its catalog row, and the descriptor rules
// beside them.
constexpr SqlType sqlRow(int16_t type, TypeLen len, TypePrec prec, TypeDigits digits, TypeBind bind, int8_t recPrec,
                         uint16_t flags)
{
    const SqlTypeRow& r = *SqlTypeRowOf(type);   // a code with no catalog row does not compile
    // Only these flags are taken over from the catalog; other bits set there are dropped, and the
    // descriptor's own flags come from the table line. ST_SQL is added to every row built here,
    // which is how TypeOdbc2Length tells them from the C rows.
    constexpr uint16_t kOwn = ST_CHAR | ST_HASLEN | ST_WIDE | ST_BINARY | ST_FIXED;
    // The values are positional, so their order must stay that of SqlType's members, as in the C
    // rows of the table.
    return SqlType{r.type,  r.verbose, r.code,  r.radix,  r.searchable, octetsOf(r.sizes), r.cType2, r.cType3,
                   SqlTypeNarrow(r.type), len, prec, digits, bind,      recPrec,
                   static_cast<uint16_t>(ST_SQL | (r.flags & kOwn) | flags)};
}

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
    {SQL_C_DEFAULT,        99,     0,   0,    2,   0,     99,   99,   99,    LN, PN,  DN,    BN,  -1, REC | ST_KEEPCODE},
//         type                           len prec digits bind recPrec flags
    sqlRow(SQL_GUID,                      LN, PN,  DN,    BL,  -1, 0),
    sqlRow(SQL_WLONGVARCHAR,              LC, PN,  DN,    BL,  0,  REC),
    sqlRow(SQL_WVARCHAR,                  LC, PN,  DN,    BL,  0,  REC),
    sqlRow(SQL_WCHAR,                     LC, PN,  DN,    BL,  0,  REC),
    sqlRow(SQL_BIT,                       LD, PN,  DN,    BN,  -1, REC),
    sqlRow(SQL_TINYINT,                   LD, PS,  DN,    BN,  -1, REC),
    sqlRow(SQL_BIGINT,                    LD, PS,  DN,    BN,  -1, REC),
    sqlRow(SQL_LONGVARBINARY,             LC, PN,  DN,    BL,  -1, REC),
    sqlRow(SQL_VARBINARY,                 LD, PN,  DN,    BL,  -1, REC),
    sqlRow(SQL_BINARY,                    LD, PN,  DN,    BL,  -1, REC),
    sqlRow(SQL_LONGVARCHAR,               LC, PN,  DN,    BL,  0,  REC),
    sqlRow(SQL_CHAR,                      LC, PN,  DN,    BL,  0,  REC),
    sqlRow(SQL_NUMERIC,                   LD, PS,  DS,    BPS, 38, REC),
    sqlRow(SQL_DECIMAL,                   LD, PS,  DS,    BPS, 38, REC),
    sqlRow(SQL_INTEGER,                   LD, PS,  DN,    BN,  -1, REC),
    sqlRow(SQL_SMALLINT,                  LD, PS,  DN,    BN,  -1, REC),
    sqlRow(SQL_FLOAT,                     LD, PS,  DN,    BP,  53, REC),
    sqlRow(SQL_REAL,                      LD, PS,  DN,    BP,  24, REC),
    sqlRow(SQL_DOUBLE,                    LD, PS,  DN,    BP,  -1, REC),
    sqlRow(SQL_DATE,                      LD, PN,  DP,    BN,  0,  REC),
    sqlRow(SQL_TIME,                      LD, PF,  DP,    BN,  0,  REC),
    sqlRow(SQL_TIMESTAMP,                 LD, PF,  DN,    BN,  6,  ST_CONCISE),
    sqlRow(SQL_VARCHAR,                   LC, PN,  DN,    BL,  0,  REC),
    sqlRow(SQL_TYPE_DATE,                 LD, PN,  DN,    BL,  0,  ST_CONCISE),
    sqlRow(SQL_TYPE_TIME,                 LD, PF,  DF,    BLP, 0,  ST_CONCISE),
    sqlRow(SQL_TYPE_TIMESTAMP,            LD, PF,  DF,    BLP, 6,  ST_CONCISE),
    sqlRow(SQL_INTERVAL_YEAR,             LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_MONTH,            LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_DAY,              LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_HOUR,             LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_MINUTE,           LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_SECOND,           LD, PF,  DF,    BLP, 6,  ST_CONCISE),
    sqlRow(SQL_INTERVAL_YEAR_TO_MONTH,    LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_DAY_TO_HOUR,      LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_DAY_TO_MINUTE,    LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_DAY_TO_SECOND,    LD, PN,  DF,    BLP, 6,  ST_CONCISE),
    sqlRow(SQL_INTERVAL_HOUR_TO_MINUTE,   LD, PN,  DN,    BL,  -1, ST_CONCISE),
    sqlRow(SQL_INTERVAL_HOUR_TO_SECOND,   LD, PN,  DF,    BLP, 6,  ST_CONCISE),
    sqlRow(SQL_INTERVAL_MINUTE_TO_SECOND, LD, PN,  DF,    BLP, 6,  ST_CONCISE),
};
// clang-format on

// One slot for each code from the table's lowest to its highest.
using TypeIndex = sqlt::CodeIndex<kTypes>;

// A type of the catalog without a descriptor row fails to compile, naming it.
enum class DescRule : uint8_t { Kept, EverySqlTypeDescribed };
// The default value, with code 0 and rule Kept, stands for a complete table.
struct Undescribed {
    sqlt::RowName row;
    int code = 0;
    DescRule rule = DescRule::Kept;
};
constexpr Undescribed firstUndescribed()
{
    // Stops at the first catalog type without a row, so a build that lacks several reports them
    // one at a time.
    for (const SqlTypeRow& r : kSqlTypes)
        if (TypeIndex::find(r.type) < 0) return {sqlt::RowName(r.odbcName), r.type, DescRule::EverySqlTypeDescribed};
    return {};
}
constexpr Undescribed kUndescribed = firstUndescribed();
static_assert(TableRowKeeps<kUndescribed.row, kUndescribed.code, kUndescribed.rule>::kept);

}  // namespace

// The result points into the constant table and stays valid; it is null for a code with no row. C
// codes that share a value with an SQL code, such as SQL_C_LONG and SQL_INTEGER (both 4), get the
// SQL row.
const SqlType* SqlTypeOf(int t)
{
    const int i = TypeIndex::find(t);
    return i < 0 ? nullptr : &kTypes[i];
}

// A code with no row is its own verbose type.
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

// Timestamp-like types keep their fractional digits in cd_scale, so that is what they report as
// precision. A DECIMAL(10,2) answers 10, a timestamp with scale 3 answers 3, and a VARCHAR answers
// 0.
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

// Only NUMERIC and DECIMAL rows carry the Scale rule. A timestamp's fractional digits are not a
// scale: TypePrecision reports them, and this gives 0.
int16_t TypeScale(const COLDESC& cd, int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r && r->digits == TypeDigits::Scale ? cd.cd_scale : 0;
}

// The caller works out both candidates and the row picks one: a is the declared size, b the
// characters. With a = 20 and b = 19, SQL_VARCHAR gives 19, SQL_VARBINARY 20 and SQL_GUID 0.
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

// A fixed-size type ignores a: SQL_C_SLONG gives 4 even when a is 100. With a = 100 the declared
// rule gives 100 and the plus-two rule 102.
int64_t TypeOctetLength(int t, int64_t a)
{
    const SqlType* r = SqlTypeOf(t);
    if (!r) return 0;
    if (r->octets == kOctetsDeclared) return a;
    if (r->octets == kOctetsDeclaredPlus2) return a + 2;
    return r->octets;
}

// Precision counts characters for a wide type, at two bytes each, so 10 becomes 20. It is widened
// to 64 bits before doubling to avoid overflow.
int64_t TypeDeclaredBytes(const COLDESC& cd, int t)
{
    return TypeIsWide(t) ? 2 * static_cast<int64_t>(cd.cd_precision) : cd.cd_precision;
}

int64_t TypeOdbc2Length(const COLDESC& cd)
{
    const int t = cd.cd_sqltype;
    const SqlType* r = SqlTypeOf(t);
    // A C integer code has a row but lacks ST_SQL, so it answers SQL_NO_TOTAL just as an unknown
    // code does.
    if (!r || !(r->flags & ST_SQL)) return SQL_NO_TOTAL;
    // Intervals are settled before the row's octet rule is reached.
    if (r->verbose == SQL_INTERVAL) return 28;
    return TypeOctetLength(t, TypeDeclaredBytes(cd, t));
}

// Needs both the flag and a scale other than 0: a type with ST_FIXED answers 1 at scale 2 and 0 at
// scale 0.
int16_t TypeFixedPrecScale(const COLDESC& cd, int t) { return TypeHas(t, ST_FIXED) && cd.cd_scale != 0 ? 1 : 0; }

int16_t TypeUnsigned(int t, int32_t bindType)
{
    // A radix of 0 marks a type that is not a number, or a code with no row, and both answer 1.
    // For numbers the storage decides, because the SQL type alone does not tell signed from
    // unsigned; storage other than bit or integer gives 0.
    if (TypeRadix(t) == 0) return 1;
    const StorageType& st = StorageOf(static_cast<uint32_t>(bindType));
    return (st.family == CellFamily::Bit || st.family == CellFamily::Integer) && !st.isSigned ? 1 : 0;
}

int16_t TypeSearchable(int t)
{
    const SqlType* r = SqlTypeOf(t);
    return r ? r->searchable : SQL_ALL_EXCEPT_LIKE;
}

// Judged from the type alone; no collation is looked at.
int16_t TypeCaseSensitive(int t) { return TypeHas(t, ST_CHAR) ? 1 : 0; }

bool TypeHasLength(int t) { return TypeHas(t, ST_HASLEN); }

// Besides the types with ST_HASLEN, SQL_DATE and SQL_TIME qualify through the Precision rule. A
// write of LENGTH reaches a bound parameter's column size only when this is true.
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

// Only a narrow character type changes; a wide one, any other type and an unknown code come back
// as they are.
int16_t TypeWide(int t)
{
    return TypeHas(t, ST_CHAR) && !TypeIsWide(t) ? SqlTypeOtherWidth(t) : static_cast<int16_t>(t);
}

// With several bits in flag, one match is enough. A code with no row has no flags.
bool TypeHas(int t, uint16_t flag)
{
    const SqlType* r = SqlTypeOf(t);
    return r && (r->flags & flag);
}

// Relies on the concise codes running in step with the subcodes: SQL_DATETIME with code 3 gives 91
// - 1 + 3 = 93, SQL_TYPE_TIMESTAMP, and SQL_INTERVAL with code 10 gives 101 - 1 + 10 = 110,
// SQL_INTERVAL_DAY_TO_SECOND. The code is not range-checked, so a subcode of 0 yields 90 or 100,
// which have no row; type_rule looks the result up before using it.
int16_t TypeFromCode(int verbose, int code)
{
    return static_cast<int16_t>(verbose == SQL_DATETIME ? SQL_TYPE_DATE - SQL_CODE_DATE + code
                                                        : SQL_INTERVAL_YEAR - SQL_CODE_YEAR + code);
}
