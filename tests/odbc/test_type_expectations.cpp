// The SQL types as ODBC's own tables give them, written here apart from the
// catalog (rowset/sqltypes.h): each type's concise and verbose codes and
// subcode, its codes under either ODBC version, the C type SQL_C_DEFAULT
// stands for under ODBC 2 and 3, the rules of its column size, decimal
// digits, transfer octet length and display size, its name in ODBC's
// headers and its item and bit among SQLGetInfo's conversions. The test
// holds the catalog against them through the functions the driver reads
// it by, so that a changed fact in a row fails here, and a type the catalog
// gains fails until it has a line below.
//
// Where the driver answers otherwise than ODBC's table on purpose, the line
// says so beside ODBC's value (kDeparts): a departure that goes away, or
// one not listed, fails as well.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cctype>
#include <cstring>
#include <string>

#include "odbc/desc/desc_types.h"
#include "odbc/stmt/ctypes.h"
#include "rowset/coldesc.h"
#include "rowset/sqltypes.h"
#include "rowset/typesize.h"

namespace {

// A size as ODBC's tables state it, from the declared length (characters
// or bytes) or precision n and the digits s of a fraction of seconds.
struct Measure {
    enum Kind {
        NA,         // not applicable (decimal digits of a type without them)
        Fixed,      // the number
        N,          // n
        Twice,      // 2 * n: wide characters in bytes, bytes as hexadecimal digits
        Sign,       // n + 2: a sign and a decimal point beside the digits
        Clock,      // the number without a fraction of seconds, else the number, a point and s digits
        Scale,      // decimal digits: the declared scale
        Fraction,   // decimal digits: s
    } kind;
    int value;
};
constexpr Measure NA{Measure::NA, 0}, N{Measure::N, 0}, TWICE{Measure::Twice, 0}, SIGN{Measure::Sign, 0},
                  SCALE{Measure::Scale, 0}, FRACTION{Measure::Fraction, 0};
constexpr Measure Fixed(int v) { return {Measure::Fixed, v}; }
constexpr Measure Clock(int v) { return {Measure::Clock, v}; }

int64_t valueOf(const Measure& m, int64_t n, int32_t scale)
{
    switch (m.kind) {
    case Measure::NA: return kNoDigits;
    case Measure::Fixed: return m.value;
    case Measure::N: return n;
    case Measure::Twice: return 2 * n;
    case Measure::Sign: return n + 2;
    case Measure::Clock: return scale > 0 ? m.value + 1 + scale : m.value;
    case Measure::Scale:
    case Measure::Fraction: return scale;
    }
    return -999;
}

struct Expected {
    int16_t type;
    const char* name;        // the name in ODBC's headers
    int16_t verbose;         // SQL_DESC_TYPE
    int16_t subcode;         // SQL_DESC_DATETIME_INTERVAL_CODE
    int16_t odbc2, odbc3;    // the concise code under each ODBC version
    int16_t c2, c3;          // SQL_C_DEFAULT under ODBC 2 and 3
    Measure size, digits, octets, display;
    uint16_t convertItem;    // SQLGetInfo's item of the type as CONVERT's source
    uint32_t convertBit;     // its bit as a target
};

#define T(t) t, #t
// ODBC measures the intervals too; the driver reads their values as text
// and measures none but their octet length, the size of ODBC's structure.
#define INTERVAL(t, code) {t, #t, SQL_INTERVAL, code, t, t, t, t, NA, NA, Fixed(34), NA, 0, 0}
// clang-format off
const Expected kExpected[] = {
//   type                      verbose        sub odbc2              odbc3               c2                    c3
//       size        digits    octets     display     item                       bit
    {T(SQL_CHAR),              SQL_CHAR,      0,  SQL_CHAR,          SQL_CHAR,           SQL_C_CHAR,           SQL_C_CHAR,
         N,          NA,       N,         N,          SQL_CONVERT_CHAR,          SQL_CVT_CHAR},
    {T(SQL_VARCHAR),           SQL_VARCHAR,   0,  SQL_VARCHAR,       SQL_VARCHAR,        SQL_C_CHAR,           SQL_C_CHAR,
         N,          NA,       N,         N,          SQL_CONVERT_VARCHAR,       SQL_CVT_VARCHAR},
    {T(SQL_LONGVARCHAR),       SQL_LONGVARCHAR, 0, SQL_LONGVARCHAR,  SQL_LONGVARCHAR,    SQL_C_CHAR,           SQL_C_CHAR,
         N,          NA,       N,         N,          SQL_CONVERT_LONGVARCHAR,   SQL_CVT_LONGVARCHAR},
    {T(SQL_WCHAR),             SQL_WCHAR,     0,  SQL_WCHAR,         SQL_WCHAR,          SQL_C_WCHAR,          SQL_C_WCHAR,
         N,          NA,       TWICE,     N,          SQL_CONVERT_WCHAR,         SQL_CVT_WCHAR},
    {T(SQL_WVARCHAR),          SQL_WVARCHAR,  0,  SQL_WVARCHAR,      SQL_WVARCHAR,       SQL_C_WCHAR,          SQL_C_WCHAR,
         N,          NA,       TWICE,     N,          SQL_CONVERT_WVARCHAR,      SQL_CVT_WVARCHAR},
    {T(SQL_WLONGVARCHAR),      SQL_WLONGVARCHAR, 0, SQL_WLONGVARCHAR, SQL_WLONGVARCHAR,  SQL_C_WCHAR,          SQL_C_WCHAR,
         N,          NA,       TWICE,     N,          SQL_CONVERT_WLONGVARCHAR,  SQL_CVT_WLONGVARCHAR},
    {T(SQL_BINARY),            SQL_BINARY,    0,  SQL_BINARY,        SQL_BINARY,         SQL_C_BINARY,         SQL_C_BINARY,
         N,          NA,       N,         TWICE,      SQL_CONVERT_BINARY,        SQL_CVT_BINARY},
    {T(SQL_VARBINARY),         SQL_VARBINARY, 0,  SQL_VARBINARY,     SQL_VARBINARY,      SQL_C_BINARY,         SQL_C_BINARY,
         N,          NA,       N,         TWICE,      SQL_CONVERT_VARBINARY,     SQL_CVT_VARBINARY},
    {T(SQL_LONGVARBINARY),     SQL_LONGVARBINARY, 0, SQL_LONGVARBINARY, SQL_LONGVARBINARY, SQL_C_BINARY,       SQL_C_BINARY,
         N,          NA,       N,         TWICE,      SQL_CONVERT_LONGVARBINARY, SQL_CVT_LONGVARBINARY},
    {T(SQL_DECIMAL),           SQL_DECIMAL,   0,  SQL_DECIMAL,       SQL_DECIMAL,        SQL_C_CHAR,           SQL_C_CHAR,
         N,          SCALE,    SIGN,      SIGN,       SQL_CONVERT_DECIMAL,       SQL_CVT_DECIMAL},
    {T(SQL_NUMERIC),           SQL_NUMERIC,   0,  SQL_NUMERIC,       SQL_NUMERIC,        SQL_C_CHAR,           SQL_C_CHAR,
         N,          SCALE,    SIGN,      SIGN,       SQL_CONVERT_NUMERIC,       SQL_CVT_NUMERIC},
    {T(SQL_BIT),               SQL_BIT,       0,  SQL_BIT,           SQL_BIT,            SQL_C_BIT,            SQL_C_BIT,
         Fixed(1),   Fixed(0), Fixed(1),  Fixed(1),   SQL_CONVERT_BIT,           SQL_CVT_BIT},
    // The integers are signed (SQL_C_S*): ODBC 2's names of those, which
    // ODBC 3 keeps, stand for them (SignedForm).
    {T(SQL_TINYINT),           SQL_TINYINT,   0,  SQL_TINYINT,       SQL_TINYINT,        SQL_C_STINYINT,       SQL_C_STINYINT,
         Fixed(3),   Fixed(0), Fixed(1),  Fixed(4),   SQL_CONVERT_TINYINT,       SQL_CVT_TINYINT},
    {T(SQL_SMALLINT),          SQL_SMALLINT,  0,  SQL_SMALLINT,      SQL_SMALLINT,       SQL_C_SSHORT,         SQL_C_SSHORT,
         Fixed(5),   Fixed(0), Fixed(2),  Fixed(6),   SQL_CONVERT_SMALLINT,      SQL_CVT_SMALLINT},
    {T(SQL_INTEGER),           SQL_INTEGER,   0,  SQL_INTEGER,       SQL_INTEGER,        SQL_C_SLONG,          SQL_C_SLONG,
         Fixed(10),  Fixed(0), Fixed(4),  Fixed(11),  SQL_CONVERT_INTEGER,       SQL_CVT_INTEGER},
    // ODBC 2 has no 64-bit C integer: its text.
    {T(SQL_BIGINT),            SQL_BIGINT,    0,  SQL_BIGINT,        SQL_BIGINT,         SQL_C_CHAR,           SQL_C_SBIGINT,
         Fixed(19),  Fixed(0), Fixed(8),  Fixed(20),  SQL_CONVERT_BIGINT,        SQL_CVT_BIGINT},
    {T(SQL_REAL),              SQL_REAL,      0,  SQL_REAL,          SQL_REAL,           SQL_C_FLOAT,          SQL_C_FLOAT,
         Fixed(7),   NA,       Fixed(4),  Fixed(14),  SQL_CONVERT_REAL,          SQL_CVT_REAL},
    {T(SQL_FLOAT),             SQL_FLOAT,     0,  SQL_FLOAT,         SQL_FLOAT,          SQL_C_DOUBLE,         SQL_C_DOUBLE,
         Fixed(15),  NA,       Fixed(8),  Fixed(24),  SQL_CONVERT_FLOAT,         SQL_CVT_FLOAT},
    {T(SQL_DOUBLE),            SQL_DOUBLE,    0,  SQL_DOUBLE,        SQL_DOUBLE,         SQL_C_DOUBLE,         SQL_C_DOUBLE,
         Fixed(15),  NA,       Fixed(8),  Fixed(24),  SQL_CONVERT_DOUBLE,        SQL_CVT_DOUBLE},
    // A date or time code of either version stands for the type of the
    // version the application asked for; its C type is the one of the code.
    {T(SQL_TYPE_DATE),         SQL_DATETIME,  1,  SQL_DATE,          SQL_TYPE_DATE,      SQL_C_TYPE_DATE,      SQL_C_TYPE_DATE,
         Fixed(10),  NA,       Fixed(6),  Fixed(10),  SQL_CONVERT_DATE,          SQL_CVT_DATE},
    {T(SQL_DATE),              SQL_DATETIME,  1,  SQL_DATE,          SQL_TYPE_DATE,      SQL_C_DATE,           SQL_C_TYPE_DATE,
         Fixed(10),  NA,       Fixed(6),  Fixed(10),  0,                         SQL_CVT_DATE},
    {T(SQL_TYPE_TIME),         SQL_DATETIME,  2,  SQL_TIME,          SQL_TYPE_TIME,      SQL_C_TYPE_TIME,      SQL_C_TYPE_TIME,
         Clock(8),   FRACTION, Fixed(6),  Clock(8),   SQL_CONVERT_TIME,          SQL_CVT_TIME},
    {T(SQL_TIME),              SQL_DATETIME,  2,  SQL_TIME,          SQL_TYPE_TIME,      SQL_C_TIME,           SQL_C_TYPE_TIME,
         Clock(8),   FRACTION, Fixed(6),  Clock(8),   0,                         SQL_CVT_TIME},
    {T(SQL_TYPE_TIMESTAMP),    SQL_DATETIME,  3,  SQL_TIMESTAMP,     SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP,
         Clock(19),  FRACTION, Fixed(16), Clock(19),  SQL_CONVERT_TIMESTAMP,     SQL_CVT_TIMESTAMP},
    {T(SQL_TIMESTAMP),         SQL_DATETIME,  3,  SQL_TIMESTAMP,     SQL_TYPE_TIMESTAMP, SQL_C_TIMESTAMP,      SQL_C_TYPE_TIMESTAMP,
         Clock(19),  FRACTION, Fixed(16), Clock(19),  0,                         SQL_CVT_TIMESTAMP},
    // ODBC 2 has no GUID: its text.
    {T(SQL_GUID),              SQL_GUID,      0,  SQL_GUID,          SQL_GUID,           SQL_C_CHAR,           SQL_C_GUID,
         Fixed(36),  NA,       Fixed(16), Fixed(36),  SQL_CONVERT_GUID,          SQL_CVT_GUID},
    INTERVAL(SQL_INTERVAL_YEAR, 1),
    INTERVAL(SQL_INTERVAL_MONTH, 2),
    INTERVAL(SQL_INTERVAL_DAY, 3),
    INTERVAL(SQL_INTERVAL_HOUR, 4),
    INTERVAL(SQL_INTERVAL_MINUTE, 5),
    INTERVAL(SQL_INTERVAL_SECOND, 6),
    INTERVAL(SQL_INTERVAL_YEAR_TO_MONTH, 7),
    INTERVAL(SQL_INTERVAL_DAY_TO_HOUR, 8),
    INTERVAL(SQL_INTERVAL_DAY_TO_MINUTE, 9),
    INTERVAL(SQL_INTERVAL_DAY_TO_SECOND, 10),
    INTERVAL(SQL_INTERVAL_HOUR_TO_MINUTE, 11),
    INTERVAL(SQL_INTERVAL_HOUR_TO_SECOND, 12),
    INTERVAL(SQL_INTERVAL_MINUTE_TO_SECOND, 13),
};
// clang-format on
#undef INTERVAL
#undef T

// Where the driver departs from ODBC's table on purpose, and why.
struct Departure {
    int16_t type;
    const char* fact;
    int32_t driver;   // what the driver answers instead
    const char* why;
};
const Departure kDeparts[] = {
    {SQL_GUID, "c3", SQL_C_CHAR, "a GUID is read as its text unless the application names SQL_C_GUID"},
};

int32_t departed(int16_t type, const char* fact, int32_t odbc)
{
    for (const Departure& d : kDeparts)
        if (d.type == type && strcmp(d.fact, fact) == 0) return d.driver;
    return odbc;
}

// ODBC 2's C integers without a sign in their name are the signed ones.
int32_t SignedForm(int32_t c)
{
    switch (c) {
    case SQL_C_TINYINT: return SQL_C_STINYINT;
    case SQL_C_SHORT: return SQL_C_SSHORT;
    case SQL_C_LONG: return SQL_C_SLONG;
    default: return c;
    }
}

const Expected* expectedOf(int t)
{
    for (const Expected& e : kExpected)
        if (e.type == t) return &e;
    return nullptr;
}

// Every type of the catalog has its line, and every line its type.
TEST(TypeExpectations, EveryTypeHasItsLine)
{
    for (const SqlTypeRow& r : kSqlTypes) EXPECT_NE(expectedOf(r.type), nullptr) << r.odbcName << " has no line";
    for (const Expected& e : kExpected) EXPECT_TRUE(SqlTypeKnown(e.type)) << e.name << " has no row";
    for (const Departure& d : kDeparts) EXPECT_NE(expectedOf(d.type), nullptr) << d.type;
}

// The codes: verbose type and subcode as the descriptors give them, the
// code under either version, the name CONVERT knows it by.
TEST(TypeExpectations, CodesAsOdbcGivesThem)
{
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(TypeVerbose(e.type), e.verbose);
        EXPECT_EQ(TypeIntervalCode(e.type), e.subcode);
        EXPECT_EQ(SqlTypeOdbc2(e.type), e.odbc2);
        EXPECT_EQ(SqlTypeOdbc3(e.type), e.odbc3);
        const SqlTypeRow* named = SqlTypeNamed(e.name, strlen(e.name));
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->type, e.type);
        std::string lower = e.name;
        for (char& c : lower) c = static_cast<char>(tolower(c));
        EXPECT_EQ(SqlTypeNamed(lower.c_str(), lower.size()), named) << "a name in any case";
    }
}

// SQL_C_DEFAULT under each version, and what an application meets: an
// ODBC 2 one, which knows no wide characters, has them as 8-bit text.
TEST(TypeExpectations, DefaultCTypesAsOdbcGivesThem)
{
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        const int32_t c2 = departed(e.type, "c2", e.c2), c3 = departed(e.type, "c3", e.c3);
        EXPECT_EQ(SignedForm(DefaultCType(e.type, SQL_OV_ODBC2)), c2);
        EXPECT_EQ(SignedForm(DefaultCType(e.type, SQL_OV_ODBC3)), c3);
        const bool wide = e.c3 == SQL_C_WCHAR;
        EXPECT_EQ(SignedForm(AppDefaultCType(e.type, SQL_OV_ODBC2)), wide ? SQL_C_CHAR : c2);
        EXPECT_EQ(SignedForm(AppDefaultCType(e.type, SQL_OV_ODBC3)), c3);
    }
}

// Column size, decimal digits, octet length and display size of columns
// of two declarations each (a length or precision and a scale, or a
// fraction of seconds of none and of some digits), as a description gives
// them and as SQLColAttributes' octet length does.
TEST(TypeExpectations, SizesByOdbcsRules)
{
    struct Declared {
        int64_t n;
        int32_t scale;
    };
    for (const Expected& e : kExpected) {
        for (const Declared d : {Declared{7, 0}, Declared{12, 3}}) {
            SCOPED_TRACE(std::string(e.name) + " n=" + std::to_string(d.n) + " s=" + std::to_string(d.scale));
            TypeSizes z{};
            const bool measured = TypeSizesOf(e.type, d.n, d.scale, &z);
            ASSERT_EQ(measured, e.size.kind != Measure::NA);
            if (measured) {
                EXPECT_EQ(z.size, valueOf(e.size, d.n, d.scale));
                EXPECT_EQ(z.digits, valueOf(e.digits, d.n, d.scale));
                EXPECT_EQ(z.octets, valueOf(e.octets, d.n, d.scale));
                EXPECT_EQ(z.display, valueOf(e.display, d.n, d.scale));
            }
            // A descriptor's octet length of a column of the declared size.
            COLDESC cd{};
            cd.cd_sqltype = e.type;
            cd.cd_precision = static_cast<int32_t>(d.n);
            cd.cd_scale = static_cast<int16_t>(d.scale);
            EXPECT_EQ(TypeOctetLength(e.type, TypeDeclaredBytes(cd, e.type)), valueOf(e.octets, d.n, d.scale));
        }
    }
}

// SQLGetInfo's conversion item of each type as a source, its bit as a
// target.
TEST(TypeExpectations, ConversionItemsAndBits)
{
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(e.name);
        const SqlTypeRow* row = SqlTypeRowOf(e.type);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->convertBit, e.convertBit);
        if (e.convertItem) {
            const SqlTypeRow* source = SqlTypeOfConvertItem(e.convertItem);
            ASSERT_NE(source, nullptr);
            EXPECT_EQ(source->type, e.type);
        }
        EXPECT_EQ(row->convertItem, e.convertItem);
    }
}

}  // namespace
