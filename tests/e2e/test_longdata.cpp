// Long values in pieces through unixODBC, both builds on H2 and PostgreSQL:
// SQLGetData reading text as UTF-16 piece by piece.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/session.h"
#include "harness/pg_info.h"

namespace {

using zdx_e2e::Db;
using zdx_e2e::Session;
using zdx_e2e::Target;

SQLCHAR* sqltext(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

void SkipWithoutPg(Db db)
{
    if (db == Db::Pg && !zdx_test::pg_cluster().available) {
        if (getenv("ZDX_REQUIRE_PG")) FAIL() << zdx_test::pg_cluster().reason;
        GTEST_SKIP() << zdx_test::pg_cluster().reason;
    }
}

class BothBuilds : public ::testing::TestWithParam<Db> {};

std::string DbName(const ::testing::TestParamInfo<Db>& info) { return info.param == Db::H2 ? "H2" : "Pg"; }

struct WidePiece {
    SQLRETURN rc;
    SQLLEN len;
    std::u16string units;
    bool operator==(const WidePiece& o) const { return rc == o.rc && len == o.len && units == o.units; }
};

// The pieces SQLGetData gives for column 1 of the current row as SQL_C_WCHAR
// into buffers of n bytes, until SQL_NO_DATA or `most` calls.
std::vector<WidePiece> ReadWide(SQLHSTMT st, SQLLEN n, size_t most)
{
    std::vector<WidePiece> out;
    for (size_t i = 0; i < most; ++i) {
        std::vector<SQLWCHAR> buf(static_cast<size_t>(n) / 2 + 2, 0xFFFF);
        SQLLEN len = -99;
        const SQLRETURN rc = SQLGetData(st, 1, SQL_C_WCHAR, buf.data(), n, &len);
        if (rc == SQL_NO_DATA || rc == SQL_ERROR) {
            if (rc == SQL_ERROR) ADD_FAILURE() << zdx_e2e::Diag(SQL_HANDLE_STMT, st);
            break;
        }
        std::u16string units;
        for (size_t k = 0; k < buf.size() && buf[k]; ++k) units += static_cast<char16_t>(buf[k]);
        out.push_back({rc, len, units});
    }
    return out;
}

// Characters outside the first plane take two UTF-16 units. Text the ANSI
// build keeps as 8-bit code-page text comes out in the same pieces as from
// the Unicode build, which keeps it as UTF-16: each piece but the last
// fills its buffer, a character split where only its first unit fits.
TEST_P(BothBuilds, WideTextPiecesFillTheirBuffers)
{
    SkipWithoutPg(GetParam());
    std::u16string value = u"a\U0001F600bc\U0001F600\U0001F600d";
    for (int k = 0; k < 3000; ++k) value += u"\U0001F600";
    std::vector<WidePiece> pieces[2][3];
    const SQLLEN sizes[3] = {4, 7, 4096};
    for (const bool wide : {false, true}) {
        Session s(Target{wide, GetParam()});
        ASSERT_TRUE(s.ok()) << s.why();
        const std::string t = s.table("zl_pairs");
        ASSERT_EQ(s.create("zl_pairs", "v VARCHAR(8000)"), "");
        SQLHSTMT st = s.stmt();
        std::vector<SQLWCHAR> param(value.begin(), value.end());
        SQLLEN plen = static_cast<SQLLEN>(2 * param.size());
        ZDX_STMT_OK(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 8000, 0, param.data(), plen,
                                     &plen),
                    st);
        ZDX_STMT_OK(SQLExecDirect(st, sqltext("INSERT INTO " + t + " VALUES (?)"), SQL_NTS), st);
        for (int k = 0; k < 3; ++k) {
            SQLHSTMT q = s.stmt();
            ZDX_STMT_OK(SQLExecDirect(q, sqltext("SELECT v FROM " + t), SQL_NTS), q);
            ZDX_STMT_OK(SQLFetch(q), q);
            pieces[wide][k] = ReadWide(q, sizes[k], value.size() + 2);
        }
    }
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(sizes[k]);
        const auto& got = pieces[0][k];
        ASSERT_FALSE(got.empty());
        ASSERT_LE(got.size(), value.size()) << "no end";
        EXPECT_TRUE(got == pieces[1][k]) << "the Unicode build's pieces differ";
        std::u16string joined;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].len, static_cast<SQLLEN>(2 * (value.size() - joined.size()))) << i;
            if (i + 1 < got.size()) {
                EXPECT_EQ(got[i].units.size(), static_cast<size_t>(sizes[k] - 2) / 2) << i;
            }
            joined += got[i].units;
        }
        EXPECT_EQ(joined, value);
        EXPECT_EQ(got.back().rc, SQL_SUCCESS);
    }
}

INSTANTIATE_TEST_SUITE_P(Db, BothBuilds, ::testing::Values(Db::H2, Db::Pg), DbName);

}  // namespace
