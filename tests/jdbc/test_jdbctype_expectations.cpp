// The SQL type a column of each JDBC type is described as, written here
// apart from the table of JDBC types (drv_jdbc/j-jdbctypes.h): java.sql.Types
// numbers the types ODBC has alike (its codes were ODBC's), a national
// type is the wide type of its kind on a wide connection and the narrow one
// elsewhere (the ANSI build reports no wide type), a large object is the
// long type of its kind, and a type ODBC has nothing for is carried as the
// text or bytes it is read as. The test holds the table against them, so
// that a changed mapping fails here, and a code the table gains fails until
// it has a line below.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "drv_jdbc/info/j-jdbctypes.h"
#include "drv_jdbc/stmt/j-coltype.h"

namespace {

struct Expected {
    int32_t code;
    const char* name;
    int16_t narrow;   // described as on a connection of narrow characters
    int16_t wide;     // and of wide ones
};

// The code itself stands for a type ODBC has nothing for; its values are
// read as their text.
constexpr int16_t kOwn = 0;

// clang-format off
const Expected kExpected[] = {
    {-7,   "BIT",                     SQL_BIT,            SQL_BIT},
    // ODBC has no boolean: a bit.
    {16,   "BOOLEAN",                 SQL_BIT,            SQL_BIT},
    {-6,   "TINYINT",                 SQL_TINYINT,        SQL_TINYINT},
    {5,    "SMALLINT",                SQL_SMALLINT,       SQL_SMALLINT},
    {4,    "INTEGER",                 SQL_INTEGER,        SQL_INTEGER},
    {-5,   "BIGINT",                  SQL_BIGINT,         SQL_BIGINT},
    {7,    "REAL",                    SQL_REAL,           SQL_REAL},
    {6,    "FLOAT",                   SQL_FLOAT,          SQL_FLOAT},
    {8,    "DOUBLE",                  SQL_DOUBLE,         SQL_DOUBLE},
    {2,    "NUMERIC",                 SQL_NUMERIC,        SQL_NUMERIC},
    {3,    "DECIMAL",                 SQL_DECIMAL,        SQL_DECIMAL},
    {1,    "CHAR",                    SQL_CHAR,           SQL_WCHAR},
    {12,   "VARCHAR",                 SQL_VARCHAR,        SQL_WVARCHAR},
    {-1,   "LONGVARCHAR",             SQL_LONGVARCHAR,    SQL_WLONGVARCHAR},
    {2005, "CLOB",                    SQL_LONGVARCHAR,    SQL_WLONGVARCHAR},
    {-15,  "NCHAR",                   SQL_CHAR,           SQL_WCHAR},
    {-9,   "NVARCHAR",                SQL_VARCHAR,        SQL_WVARCHAR},
    {-16,  "LONGNVARCHAR",            SQL_LONGVARCHAR,    SQL_WLONGVARCHAR},
    {2011, "NCLOB",                   SQL_LONGVARCHAR,    SQL_WLONGVARCHAR},
    // XML is read as its text.
    {2009, "SQLXML",                  SQL_LONGVARCHAR,    SQL_WLONGVARCHAR},
    {-2,   "BINARY",                  SQL_BINARY,         SQL_BINARY},
    {-3,   "VARBINARY",               SQL_VARBINARY,      SQL_VARBINARY},
    {-4,   "LONGVARBINARY",           SQL_LONGVARBINARY,  SQL_LONGVARBINARY},
    {2004, "BLOB",                    SQL_LONGVARBINARY,  SQL_LONGVARBINARY},
    // A row's identifier is its bytes.
    {-8,   "ROWID",                   SQL_BINARY,         SQL_BINARY},
    {91,   "DATE",                    SQL_TYPE_DATE,      SQL_TYPE_DATE},
    {92,   "TIME",                    SQL_TYPE_TIME,      SQL_TYPE_TIME},
    {93,   "TIMESTAMP",               SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    // No ODBC structure keeps a time zone.
    {2013, "TIME_WITH_TIMEZONE",      kOwn,               kOwn},
    {2014, "TIMESTAMP_WITH_TIMEZONE", kOwn,               kOwn},
    // A link is its URL's text.
    {70,   "DATALINK",                SQL_VARCHAR,        SQL_VARCHAR},
    // The database's own types: their text, long where it has no bound (below).
    {1111, "OTHER",                   SQL_VARCHAR,        SQL_WVARCHAR},
    {0,    "NULL",                    kOwn,               kOwn},
    {2000, "JAVA_OBJECT",             kOwn,               kOwn},
    {2001, "DISTINCT",                kOwn,               kOwn},
    {2002, "STRUCT",                  kOwn,               kOwn},
    {2003, "ARRAY",                   kOwn,               kOwn},
    {2006, "REF",                     kOwn,               kOwn},
    {2012, "REF_CURSOR",              kOwn,               kOwn},
    // ODBC's own numbers, as drivers built on ODBC report them.
    {9,    "SQL_DATE",                SQL_DATE,           SQL_DATE},
    {10,   "SQL_TIME",                SQL_TIME,           SQL_TIME},
    {11,   "SQL_TIMESTAMP",           SQL_TIMESTAMP,      SQL_TIMESTAMP},
    {-10,  "SQL_WLONGVARCHAR",        SQL_LONGVARCHAR,    SQL_WLONGVARCHAR},
    {-11,  "SQL_GUID",                SQL_GUID,           SQL_GUID},
    // SQL Server's sql_variant, as its bytes, and datetimeoffset, as its text.
    {-150, nullptr,                   SQL_BINARY,         SQL_BINARY},
    {-155, nullptr,                   SQL_VARCHAR,        SQL_VARCHAR},
};
// clang-format on

const Expected* expectedOf(int32_t code)
{
    for (const Expected& e : kExpected)
        if (e.code == code) return &e;
    return nullptr;
}

// Every code of the table has its line, and every line its code.
TEST(JdbcTypeExpectations, EveryCodeHasItsLine)
{
    for (const JdbcTypeEntry& r : kJdbcTypes) EXPECT_NE(expectedOf(r.code), nullptr) << r.code << " has no line";
    for (const Expected& e : kExpected) {
        const JdbcTypeEntry* r = JdbcTypeFind(e.code);
        ASSERT_NE(r, nullptr) << e.code << " has no row";
        if (e.name) {
            EXPECT_STREQ(r->name, e.name) << e.code;
        }
    }
}

// A column of each code, of a bounded length, on connections of either width.
TEST(JdbcTypeExpectations, DescribedAsAtEachWidth)
{
    for (const Expected& e : kExpected) {
        SCOPED_TRACE(std::to_string(e.code) + " " + (e.name ? e.name : "(vendor)"));
        EXPECT_EQ(JdbcMapSqlType(e.code, 20, 0), e.narrow == kOwn ? e.code : e.narrow);
        EXPECT_EQ(JdbcMapSqlType(e.code, 20, 1), e.wide == kOwn ? e.code : e.wide);
    }
    // The database's own type without a bound is long text.
    EXPECT_EQ(JdbcMapSqlType(1111, 0, 0), SQL_LONGVARCHAR);
    EXPECT_EQ(JdbcMapSqlType(1111, 0, 1), SQL_WLONGVARCHAR);
    // A code no row has stands for itself.
    EXPECT_EQ(JdbcMapSqlType(-99, 20, 0), -99);
}

}  // namespace
