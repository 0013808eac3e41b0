// The ODBC SQL type, sizes and storage of a column from what its Java
// metadata says, and the names and literal affixes of SQL types.
#include "drv_jdbc/stmt/j-coltype.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "drv_jdbc/j-conn.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/typesize.h"
#include "util/uthash.h"

namespace {

constexpr int64_t kLongThreshold = kJdbcLongThreshold;
constexpr int32_t kLongVarCharSize = 2147483643;
constexpr int32_t kWideLongVarCharSize = 1073741821;

int32_t clamp32(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// ---- type information ---------------------------------------------------------

struct StandardType {
    int16_t type;
    const char* name;
    const char* prefix;
    const char* suffix;
};

// Names for the types a type-information result does not list.
const StandardType kStandardTypes[] = {
    {SQL_CHAR, "CHAR", "'", "'"},
    {SQL_VARCHAR, "VARCHAR", "'", "'"},
    {SQL_LONGVARCHAR, "LONGVARCHAR", "'", "'"},
    {SQL_WCHAR, "NCHAR", "N'", "'"},
    {SQL_WVARCHAR, "NVARCHAR", "N'", "'"},
    {SQL_WLONGVARCHAR, "LONGNVARCHAR", "N'", "'"},
    {SQL_NUMERIC, "NUMERIC", "", ""},
    {SQL_DECIMAL, "DECIMAL", "", ""},
    {SQL_INTEGER, "INTEGER", "", ""},
    {SQL_SMALLINT, "SMALLINT", "", ""},
    {SQL_TINYINT, "TINYINT", "", ""},
    {SQL_BIGINT, "BIGINT", "", ""},
    {SQL_FLOAT, "FLOAT", "", ""},
    {SQL_REAL, "REAL", "", ""},
    {SQL_DOUBLE, "DOUBLE", "", ""},
    {SQL_BIT, "BIT", "", ""},
    {SQL_BINARY, "BINARY", "0x", ""},
    {SQL_VARBINARY, "VARBINARY", "0x", ""},
    {SQL_LONGVARBINARY, "LONGVARBINARY", "0x", ""},
    {SQL_TYPE_DATE, "DATE", "'", "'"},
    {SQL_TYPE_TIME, "TIME", "'", "'"},
    {SQL_TYPE_TIMESTAMP, "TIMESTAMP", "'", "'"},
    {SQL_GUID, "GUID", "'", "'"},
};

int16_t odbc3Type(int32_t t)
{
    switch (t) {
    case SQL_DATE: return SQL_TYPE_DATE;
    case SQL_TIME: return SQL_TYPE_TIME;
    case SQL_TIMESTAMP: return SQL_TYPE_TIMESTAMP;
    default: return static_cast<int16_t>(t);
    }
}

const TypeInfoEntry* cached(HASHTAB* cache, int16_t type)
{
    if (!cache) return nullptr;
    return reinterpret_cast<const TypeInfoEntry*>(static_cast<uintptr_t>(hash_get(cache, &type)));
}

// The cache entry for a type, the narrow type's for a wide one, or null.
const TypeInfoEntry* typeEntry(HASHTAB* cache, int32_t sqlType)
{
    const int16_t t = odbc3Type(sqlType);
    const TypeInfoEntry* e = cached(cache, t);
    const TypeInfoEntry* narrow = JdbcNarrowType(t) != t ? cached(cache, JdbcNarrowType(t)) : nullptr;
    if (e && narrow && e->fallback && !narrow->fallback) return narrow;
    return e ? e : narrow;
}

const StandardType* standardType(int32_t sqlType)
{
    const int16_t t = odbc3Type(sqlType);
    for (const StandardType& st : kStandardTypes) {
        if (st.type == t) return &st;
    }
    return nullptr;
}

void copyCut(char* dst, size_t size, const char* src)
{
    snprintf(dst, size, "%s", src ? src : "");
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

void JdbcSizeColumn(const JavaColumnInfo& given, const DescribeSettings& how, COLDESC* cd)
{
    const JavaColumnInfo in = JdbcValuesOf(given, how.postgres != 0);
    const int16_t type = JdbcMapSqlType(in.javaType, in.precision, how.wide);
    if (in.moneyText) cd->cd_flags |= CDF_MONEY_TEXT;
    const int64_t P = in.precision;
    const int64_t S = in.scale;
    int64_t D = in.displaySize;
    const bool usable = how.negPrecFix ? P > 0 : P != 0;
    cd->cd_type16 = type;
    cd->cd_sqltype = type;
    // What ODBC's size rules take from the data source: the length or
    // precision, and the scale or the digits of the seconds' fraction. The
    // fixed-size types have ODBC's sizes, whatever the database's precision
    // says (some count it in bits).
    int64_t measure = P;
    int32_t digits = static_cast<int32_t>(S);
    int64_t declared = P + 1;
    int32_t bind = BT_CSTRING;
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR: {
        const bool isWide = type == SQL_WCHAR || type == SQL_WVARCHAR;
        if (D == 0) D = how.patchNullSize;
        measure = (P >= D && usable) ? P : D;
        digits = 0;
        if (JdbcIsLong(measure)) {
            // Read whole with its row, but no application sizes a buffer for it.
            cd->cd_sqltype = JdbcLongForm(type, measure);
            declared = 0;
            bind = isWide ? BT_LONGWCHAR : BT_LONGCHAR;
        } else {
            // Room for the longest characters a value can hold: a character
            // may take two UTF-16 units, or several bytes of the code page.
            const int64_t perChar = isWide ? 2 : std::max(how.maxCharBytes, 1);
            declared = std::max(measure + 1, measure * perChar);
            bind = isWide ? BT_WSTRING : BT_CSTRING;
        }
        break;
    }
    case SQL_BIGINT:
        declared = 21;
        if (how.jet) cd->cd_sqltype = SQL_DECIMAL;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        measure = usable ? P : D - 2;
        // A negative scale: whole numbers of as many more digits.
        if (S < 0) {
            measure -= S;
            digits = 0;
        }
        // A sign, a decimal point and a leading zero beside the digits (and
        // the zeros after the point of a scale above the precision).
        declared = std::max(measure, static_cast<int64_t>(digits)) + 3;
        if (declared > kLongThreshold) {
            declared = 0;
            bind = BT_LONGCHAR;
        }
        if (how.jet && type != SQL_DECIMAL) cd->cd_sqltype = SQL_DECIMAL;
        break;
    case SQL_BIT: declared = 1; bind = BT_BIT; break;
    case SQL_TINYINT: declared = 2; bind = BT_SMALLINT; break;
    case SQL_SMALLINT: declared = 2; bind = BT_SMALLINT; break;
    case SQL_INTEGER: declared = 4; bind = BT_INTEGER; break;
    case SQL_REAL: declared = 4; bind = BT_REAL; break;
    case SQL_FLOAT:
    case SQL_DOUBLE: declared = 8; bind = BT_DOUBLE; break;
    case SQL_LONGVARCHAR: measure = kLongVarCharSize; declared = 0; bind = BT_LONGCHAR; break;
    case SQL_WLONGVARCHAR: measure = kWideLongVarCharSize; declared = 0; bind = BT_LONGWCHAR; break;
    case SQL_BINARY:
    case SQL_VARBINARY: {
        // The precision is the length in bytes. The display size counts the
        // value's text, which is not always two hex digits a byte (a UUID's
        // 36 characters hold 16 bytes): a fixed width taken from it pads
        // every value. It serves only where the precision tells nothing.
        measure = how.teradata ? D : (P > 0 ? P : D / 2);
        if (measure > kLongThreshold) {
            cd->cd_sqltype = JdbcLongForm(type, measure);
            declared = 0;
            bind = BT_LONGBINARY;
        } else {
            declared = type == SQL_BINARY ? measure : measure + 4;
            bind = type == SQL_BINARY ? BT_BINARY : BT_BINARY4;
        }
        break;
    }
    case SQL_LONGVARBINARY: measure = kLongVarCharSize; declared = 0; bind = BT_LONGBINARY; break;
    case SQL_DATE:
    case SQL_TYPE_DATE: declared = 6; bind = BT_DATE; break;
    case SQL_TIME:
    case SQL_TYPE_TIME: declared = 6; bind = BT_TIME; break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: declared = 16; bind = BT_TIMESTAMP; break;
    default:
        // A type without a known size (arrays, structures, intervals ...):
        // its text form can be of any length, so it travels as long data.
        declared = 0;
        bind = BT_LONGCHAR;
        break;
    }
    switch (type) {
    case SQL_DATE: case SQL_TYPE_DATE:
        cd->cd_sqltype = how.odbcVersion == 3 ? SQL_TYPE_DATE : SQL_DATE;
        break;
    case SQL_TIME: case SQL_TYPE_TIME:
        cd->cd_sqltype = how.odbcVersion == 3 ? SQL_TYPE_TIME : SQL_TIME;
        break;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP:
        cd->cd_sqltype = how.odbcVersion == 3 ? SQL_TYPE_TIMESTAMP : SQL_TIMESTAMP;
        break;
    default: break;
    }
    TypeSizes sizes{};
    if (TypeSizesOf(type, measure, digits, &sizes)) {
        cd->cd_precision = sizes.size;
        cd->cd_dispsize = sizes.display;
        cd->cd_scale = static_cast<int16_t>(sizes.digits == kNoDigits ? 0 : sizes.digits);
    } else {
        cd->cd_precision = clamp32(P);
        cd->cd_dispsize = clamp32(P);
        cd->cd_scale = static_cast<int16_t>(S);
    }
    cd->cd_buflen = clamp32(declared);
    cd->cd_bindtype = bind;
}

int16_t JdbcNarrowType(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_WCHAR: return SQL_CHAR;
    case SQL_WVARCHAR: return SQL_VARCHAR;
    case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
    default: return static_cast<int16_t>(sqlType);
    }
}

int16_t JdbcOtherWidthType(int32_t sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: return SQL_WCHAR;
    case SQL_VARCHAR: return SQL_WVARCHAR;
    case SQL_LONGVARCHAR: return SQL_WLONGVARCHAR;
    default: return JdbcNarrowType(sqlType);
    }
}

bool JdbcIsLong(int64_t length)
{
    // A negative length tells no bound.
    return static_cast<uint64_t>(length) > static_cast<uint64_t>(kLongThreshold);
}

int16_t JdbcLongForm(int32_t sqlType, int64_t length)
{
    if (!JdbcIsLong(length)) return static_cast<int16_t>(sqlType);
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: return SQL_LONGVARCHAR;
    case SQL_WCHAR: case SQL_WVARCHAR: return SQL_WLONGVARCHAR;
    case SQL_BINARY: case SQL_VARBINARY: return SQL_LONGVARBINARY;
    default: return static_cast<int16_t>(sqlType);
    }
}

// ---- type information -------------------------------------------------------------------

int TypeInfoCacheAdd(HASHTAB* cache, int16_t sqlType, const char* name, const char* prefix, const char* suffix,
                     bool fallback)
{
    if (!cache) return 0;
    const int16_t key = odbc3Type(sqlType);
    // A type listed several times keeps its first row, the database's
    // preferred name for the type.
    if (cached(cache, key)) return 0;
    auto* e = static_cast<TypeInfoEntry*>(calloc(1, sizeof(TypeInfoEntry)));
    if (!e) return ER_NO_MEMORY;
    copyCut(e->typeName, 61, name);
    copyCut(e->literalPrefix, 7, prefix);
    copyCut(e->literalSuffix, 7, suffix);
    e->fallback = fallback;
    if (!hash_put(cache, &key, reinterpret_cast<uintptr_t>(e))) {
        free(e);
        return ER_NO_MEMORY;
    }
    return 0;
}

const char* TypeInfoName(HASHTAB* cache, int32_t sqlType)
{
    if (const TypeInfoEntry* e = typeEntry(cache, sqlType)) return e->typeName;
    const StandardType* st = standardType(sqlType);
    return st ? st->name : "";
}

const char* TypeInfoLiteral(HASHTAB* cache, int32_t sqlType, int which)
{
    if (const TypeInfoEntry* e = typeEntry(cache, sqlType)) return which ? e->literalSuffix : e->literalPrefix;
    const StandardType* st = standardType(sqlType);
    if (!st) return "";
    return which ? st->suffix : st->prefix;
}
