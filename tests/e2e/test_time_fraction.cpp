// A time's fraction of a second through unixODBC on H2 and the PostgreSQL
// cluster, both builds: a time column of each precision is described with
// its digits, and its values, with and without a fraction, read as text in
// the form the description promises (its digits, as a timestamp's are), as
// a timestamp with the fraction, and as a time structure, which has none
// (01S07 when one is lost), through SQLGetData and bound columns, on every
// cursor type.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "e2e/session.h"

namespace {

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

using TimeFraction = zdx_e2e::TargetTest;

// What a buffer of the C type holds after a read, as text.
std::string Shown(SQLSMALLINT cType, const unsigned char* buf, SQLLEN ind)
{
    char out[64];
    switch (cType) {
    case SQL_C_CHAR: return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(ind));
    case SQL_C_WCHAR: {
        std::string s;
        for (SQLLEN i = 0; i + 1 < ind; i += 2) s += static_cast<char>(buf[i] | buf[i + 1] << 8);
        return s;
    }
    case SQL_C_TYPE_TIME: {
        const auto* t = reinterpret_cast<const SQL_TIME_STRUCT*>(buf);
        snprintf(out, sizeof out, "%02u:%02u:%02u", t->hour, t->minute, t->second);
        return out;
    }
    default: {
        const auto* t = reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(buf);
        snprintf(out, sizeof out, "%02u:%02u:%02u.%09u", t->hour, t->minute, t->second,
                 static_cast<unsigned>(t->fraction));
        return out;
    }
    }
}

TEST_P(TimeFraction, ReadsAsTheColumnDescribesIt)
{
    struct Precision {
        int digits;
        const char* plain;       // 13:45:12 as text
        const char* fractional;  // 13:45:12.345 as text (rounded to the column)
    };
    const Precision precisions[] = {
        {0, "13:45:12", "13:45:12"},
        {3, "13:45:12.000", "13:45:12.345"},
        {6, "13:45:12.000000", "13:45:12.345000"},
    };
    const SQLSMALLINT cTypes[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_TIMESTAMP};
    for (const Precision& p : precisions) {
        const std::string base = "tf_" + std::to_string(p.digits);
        ASSERT_EQ(s().create(base, "id INTEGER PRIMARY KEY, t TIME(" + std::to_string(p.digits) + ")"), "");
        const std::string t = s().table(base);
        ASSERT_EQ(s().run("INSERT INTO " + t + " VALUES (1, TIME '13:45:12'), (2, TIME '13:45:12.345')"), "");
        const bool kept = p.digits > 0;
        for (const zdx_e2e::CursorType& c : zdx_e2e::kCursorTypes) {
            for (const bool bound : {false, true}) {
                for (const SQLSMALLINT cType : cTypes) {
                    const std::string where = "time(" + std::to_string(p.digits) + "), " + c.name +
                                              (bound ? ", bound" : ", SQLGetData") + ", C type " +
                                              std::to_string(cType);
                    SQLHSTMT h = s().stmt();
                    SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.type), 0);
                    ZDX_STMT_OK(SQLExecDirect(h, sqltext("SELECT id, t FROM " + t + " ORDER BY id"), SQL_NTS), h);
                    SQLSMALLINT type = 0, digits = -1, nullable = 0;
                    SQLULEN size = 0;
                    ZDX_STMT_OK(SQLDescribeCol(h, 2, nullptr, 0, nullptr, &type, &size, &digits, &nullable), h);
                    EXPECT_EQ(type, SQL_TYPE_TIME) << where;
                    EXPECT_EQ(digits, p.digits) << where;
                    EXPECT_EQ(size, static_cast<SQLULEN>(p.digits ? 9 + p.digits : 8)) << where;
                    unsigned char buf[64];
                    SQLLEN ind = 0;
                    if (bound) ZDX_STMT_OK(SQLBindCol(h, 2, cType, buf, sizeof buf, &ind), h);
                    for (int row = 1; row <= 2; ++row) {
                        const bool fraction = row == 2;
                        memset(buf, 0, sizeof buf);
                        SQLRETURN rc = SQLFetchScroll(h, SQL_FETCH_NEXT, 0);
                        if (!bound && SQL_SUCCEEDED(rc)) rc = SQLGetData(h, 2, cType, buf, sizeof buf, &ind);
                        const std::string text = fraction ? p.fractional : p.plain;
                        std::string want = text;
                        if (cType == SQL_C_TYPE_TIME) want = "13:45:12";
                        if (cType == SQL_C_TYPE_TIMESTAMP || cType == SQL_C_TIMESTAMP)
                            want = fraction && kept ? "13:45:12.345000000" : "13:45:12.000000000";
                        // A time structure loses the fraction, and says so.
                        const bool lost = cType == SQL_C_TYPE_TIME && fraction && kept;
                        EXPECT_EQ(rc, lost ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
                            << where << " row " << row << "\n" << zdx_e2e::Diag(SQL_HANDLE_STMT, h);
                        if (lost) EXPECT_EQ(zdx_e2e::State(SQL_HANDLE_STMT, h), "01S07") << where;
                        if (!SQL_SUCCEEDED(rc)) continue;
                        EXPECT_EQ(Shown(cType, buf, ind), want) << where << " row " << row;
                    }
                    s().free_stmt(h);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, TimeFraction, ::testing::ValuesIn(zdx_e2e::AllTargets()), zdx_e2e::TargetName);

}  // namespace
