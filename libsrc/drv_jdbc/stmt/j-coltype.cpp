// The ODBC SQL type, sizes and storage of a column from what its Java
// metadata says, and the names and literal affixes of SQL types.
#include "drv_jdbc/stmt/j-coltype.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "drv_jdbc/conn/j-conn.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/sqltypes.h"
#include "rowset/typesize.h"
#include "util/uthash.h"

namespace {

constexpr int64_t kLongThreshold = kJdbcLongThreshold;
// The size of a long type's column, in bytes (half of it in UTF-16 units).
constexpr int32_t kLongVarCharSize = 2147483643;

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- mapping and sizes -----------------------------------------------------------------

bool JdbcNamedTypeMatters(int32_t javaType)
{
    return javaType == SQL_TYPE_TIME || javaType == SQL_DOUBLE;
}

namespace {

// PostgreSQL keeps a decimal's scale in 11 bits of its type modifier (from
// -1000 to 1000), and its JDBC driver reports the bits as they are: 2046
// for a scale of -2.
constexpr int32_t kPgScaleBits = 2048;
constexpr int32_t kPgMaxScale = 1000;
// PostgreSQL's money: a 64-bit count of cents.
constexpr int32_t kMoneyDigits = 19;
constexpr int32_t kMoneyScale = 2;

}  // namespace

// What the values of a column are, where its Java type says otherwise.
// PostgreSQL's driver reports a bit string of any length as BIT and a time
// with a time zone as TIME (whose ODBC structure keeps no offset): they are
// the text the server writes, which is how the driver reads them. A time
// zone's offset may have seconds, which the display size leaves out. It
// reports money as DOUBLE, which holds no sum of cents exactly, and reads
// it from the server's text, failing on its group separators: money is an
// exact number of 19 digits, 2 of them after the point (as the server
// writes it but in a locale of other fraction digits), read from the
// server's text by the driver.
JavaColumnInfo JdbcValuesOf(const JavaColumnInfo& in, bool postgres)
{
    JavaColumnInfo v = in;
    const std::string_view name = in.typeName ? in.typeName : "";
    if (in.javaType == SQL_BIT && in.precision > 1) {
        v.javaType = SQL_VARCHAR;
    } else if (in.javaType == SQL_TYPE_TIME && name == "timetz") {
        v.javaType = SQL_VARCHAR;
        v.precision = v.displaySize = in.displaySize + 3;
        v.scale = 0;
    } else if (in.javaType == SQL_DOUBLE && name == "money") {
        v.javaType = SQL_NUMERIC;
        v.precision = kMoneyDigits;
        v.scale = kMoneyScale;
        v.displaySize = kMoneyDigits + 2;
        v.moneyText = true;
    } else if ((in.javaType == SQL_NUMERIC || in.javaType == SQL_DECIMAL) && postgres &&
               in.scale > kPgMaxScale && in.scale < kPgScaleBits) {
        v.scale = in.scale - kPgScaleBits;
    }
    return v;
}

// PostgreSQL has no "=" of money and a numeric (a numeric becomes money
// only where it is assigned): money, read as its amount, is compared as
// that amount. Both sides are exact in any monetary locale.
const char* JdbcComparedAs(const char* typeName, bool postgres)
{
    return postgres && strcmp(typeName, "money") == 0 ? "numeric" : nullptr;
}

namespace {

// The sizes ODBC's rules take from the data source (the length or
// precision, and the scale or the digits of the seconds' fraction), and
// the cell the column's values are read into: its storage and the length
// its width derives from.
struct Sized {
    int64_t measure;
    int32_t digits;
    int64_t declared;
    uint32_t bind;
    int16_t described;   // the type the application is told
};

// The rule of each family of types (the row's SqlSizing). The fixed-size
// types have ODBC's sizes, whatever the database's precision says (some
// count it in bits).
void sizeByFamily(const SqlTypeRow& row, const JavaColumnInfo& in, const DescribeSettings& how, Sized* z)
{
    const int64_t P = in.precision;
    const int64_t S = in.scale;
    const bool usable = how.negPrecFix ? P > 0 : P != 0;
    const StorageType& cell = StorageOf(row.fetch);
    switch (row.sizing) {
    case SqlSizing::Text: {
        const int64_t D = in.displaySize == 0 ? how.patchNullSize : in.displaySize;
        z->measure = (P >= D && usable) ? P : D;
        z->digits = 0;
        if (JdbcIsLong(z->measure)) {
            // Read whole with its row, but no application sizes a buffer for it.
            z->described = row.longForm;
            z->declared = 0;
            z->bind = row.fetchLong;
        } else {
            // Room for the longest characters a value can hold: a character
            // may take two UTF-16 units, or several bytes of the code page.
            const int64_t perChar = cell.unit > 1 ? cell.unit : std::max(how.maxCharBytes, 1);
            z->declared = std::max(z->measure + 1, z->measure * perChar);
        }
        return;
    }
    case SqlSizing::Bytes:
        // The precision is the length in bytes. The display size counts the
        // value's text, which is not always two hex digits a byte (a UUID's
        // 36 characters hold 16 bytes): a fixed width taken from it pads
        // every value. It serves only where the precision tells nothing.
        z->measure = how.teradata ? in.displaySize : (P > 0 ? P : in.displaySize / 2);
        if (z->measure > kLongThreshold) {
            z->described = row.longForm;
            z->declared = 0;
            z->bind = row.fetchLong;
        } else {
            z->declared = z->measure + cell.prefix;
        }
        return;
    case SqlSizing::Long:
        // As long as a value of the type can be: in units of its characters.
        z->measure = kLongVarCharSize / cell.unit;
        z->declared = 0;
        return;
    case SqlSizing::Decimal:
        z->measure = usable ? P : in.displaySize - 2;
        // A negative scale: whole numbers of as many more digits.
        if (S < 0) {
            z->measure -= S;
            z->digits = 0;
        }
        // A sign, a decimal point and a leading zero beside the digits (and
        // the zeros after the point of a scale above the precision).
        z->declared = std::max(z->measure, static_cast<int64_t>(z->digits)) + 3;
        if (z->declared > kLongThreshold) {
            z->declared = 0;
            z->bind = row.fetchLong;
        }
        return;
    case SqlSizing::Digits:
        // The digits and sign ODBC displays, and the text's terminator.
        z->declared = DS_TypeWidth(row.fetch, static_cast<uint32_t>(row.sizes.displayN));
        return;
    case SqlSizing::Scalar:
        z->declared = DS_TypeWidth(row.fetch, 0);
        return;
    case SqlSizing::Unsized:
        z->declared = 0;
        return;
    }
}

}  // namespace

void JdbcSizeColumn(const JavaColumnInfo& given, const DescribeSettings& how, COLDESC* cd)
{
    const JavaColumnInfo in = JdbcValuesOf(given, how.postgres != 0);
    const int16_t type = JdbcMapSqlType(in.javaType, in.precision, how.wide);
    if (in.moneyText) cd->cd_flags |= CDF_MONEY_TEXT;
    cd->cd_type16 = type;
    Sized z{in.precision, in.scale, static_cast<int64_t>(in.precision) + 1, BT_LONGCHAR, type};
    if (const SqlTypeRow* row = SqlTypeRowOf(type)) {
        z.bind = row->fetch;
        sizeByFamily(*row, in, how, &z);
        // Under ODBC 2 a date or time type has its ODBC 2 code, under ODBC 3 its ODBC 3 one.
        if (row->odbc2 != row->odbc3) z.described = how.odbcVersion == 3 ? row->odbc3 : row->odbc2;
        // JET takes every exact number kept as text for a DECIMAL.
        if (how.jet && row->radix == 10 && StorageOf(row->fetch).family == CellFamily::Char)
            z.described = SQL_DECIMAL;
    } else {
        // A type without a known size (arrays, structures ...): its text
        // form can be of any length, so it travels as long data.
        z.declared = 0;
    }
    cd->cd_sqltype = z.described;
    TypeSizes sizes{};
    if (TypeSizesOf(type, z.measure, z.digits, &sizes)) {
        cd->cd_precision = sizes.size;
        cd->cd_dispsize = sizes.display;
        cd->cd_scale = static_cast<int16_t>(sizes.digits == kNoDigits ? 0 : sizes.digits);
    } else {
        cd->cd_precision = clamp32(in.precision);
        cd->cd_dispsize = clamp32(in.precision);
        cd->cd_scale = static_cast<int16_t>(in.scale);
    }
    cd->cd_buflen = clamp32(z.declared);
    cd->cd_bindtype = static_cast<int32_t>(z.bind);
    // A time's cell holds no fraction of a second: a time that has one is
    // held in a timestamp's, of no date.
    if (type == SQL_TYPE_TIME && cd->cd_scale > 0 && z.bind == BT_TIME) {
        cd->cd_bindtype = BT_TIMESTAMP;
        cd->cd_buflen = static_cast<int32_t>(DS_TypeWidth(BT_TIMESTAMP, 0));
    }
}
