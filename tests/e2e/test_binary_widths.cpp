// Fixed-width binary columns come back as exactly their bytes, through
// unixODBC with both builds on H2: a UUID (16 bytes, though its text is 36
// characters), BINARY(5) and VARBINARY(8) are described with their lengths,
// read with SQLGetData and into bound buffers without padding or cuts, as
// hexadecimal text when asked for characters, and a value read finds its row
// again as a parameter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace {

using BinaryWidths = zdx_e2e::TargetTest;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

std::string hex(const unsigned char* p, SQLLEN n)
{
    std::string out;
    char two[3];
    for (SQLLEN i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02X", p[i]);
        out += two;
    }
    return out;
}

TEST_P(BinaryWidths, FixedBinaryValuesAreExactlyTheirBytes)
{
    struct Case {
        const char* type;
        const char* literal;
        SQLSMALLINT sqlType;
        SQLULEN size;
        const char* bytes;   // in hexadecimal
    };
    const Case cases[] = {
        {"UUID", "'123e4567-e89b-12d3-a456-426614174000'", SQL_BINARY, 16, "123E4567E89B12D3A456426614174000"},
        {"BINARY(5)", "X'0102030405'", SQL_BINARY, 5, "0102030405"},
        {"VARBINARY(8)", "X'01ff'", SQL_VARBINARY, 8, "01FF"},
    };
    SQLHSTMT h = s().stmt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string t = s().table("bw");
        ASSERT_EQ(s().create("bw", std::string("c ") + c.type), "");
        ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (" + c.literal + ")"), "");
        const size_t n = strlen(c.bytes) / 2;

        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT c FROM " + t), SQL_NTS), h);
        SQLSMALLINT type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ZDX_STMT_OK(SQLDescribeCol(h, 1, nullptr, 0, nullptr, &type, &size, &digits, &nullable), h);
        EXPECT_EQ(type, c.sqlType);
        EXPECT_EQ(size, c.size);
        SQLLEN octets = 0;
        ZDX_STMT_OK(SQLColAttribute(h, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), h);
        EXPECT_EQ(octets, static_cast<SQLLEN>(c.size));

        // Bound, with room to spare: the value's length, not the room's.
        unsigned char bound[32];
        SQLLEN boundLen = 0;
        ZDX_STMT_OK(SQLBindCol(h, 1, SQL_C_BINARY, bound, sizeof bound, &boundLen), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(boundLen, static_cast<SQLLEN>(n));
        EXPECT_EQ(hex(bound, std::min<SQLLEN>(boundLen, sizeof bound)), c.bytes);
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_UNBIND), h);

        unsigned char got[32];
        SQLLEN gotLen = 0;
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT c, c FROM " + t), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        ZDX_STMT_OK(SQLGetData(h, 1, SQL_C_BINARY, got, sizeof got, &gotLen), h);
        EXPECT_EQ(gotLen, static_cast<SQLLEN>(n));
        EXPECT_EQ(zdx_e2e::ColumnText(h, 2), c.bytes);
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);

        // The bytes read find their row.
        SQLLEN len = gotLen;
        ZDX_STMT_OK(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_BINARY, c.sqlType, c.size, 0, got, sizeof got, &len),
                    h);
        ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT COUNT(*) FROM " + t + " WHERE c = ?"), SQL_NTS), h);
        ZDX_STMT_OK(SQLFetch(h), h);
        EXPECT_EQ(zdx_e2e::ColumnText(h, 1), "1");
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_CLOSE), h);
        ZDX_STMT_OK(SQLFreeStmt(h, SQL_RESET_PARAMS), h);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, BinaryWidths, ::testing::ValuesIn(zdx_e2e::H2Targets()), zdx_e2e::TargetName);

}  // namespace
