// The catalog of SQL types: the lookup every reader goes through finds each
// row by its code and nothing for a code without one, and a code's form
// under either ODBC version; the rules its rows keep, a row that breaks one
// named with it.
#include <gtest/gtest.h>

#include <sqlext.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "rowset/sqltypes.h"

namespace {

TEST(SqlTypes, LookupFindsEachRowAndNoOtherCode)
{
    for (const SqlTypeRow& r : kSqlTypes) EXPECT_EQ(SqlTypeRowOf(r.type), &r) << r.type;
    // Between the codes (C types among them) and past either end.
    for (int t = -40; t <= 130; ++t) EXPECT_EQ(SqlTypeRowOf(t), SqlTypeFind(t)) << t;
    for (int t : {-150, 2003, 32767}) EXPECT_EQ(SqlTypeRowOf(t), nullptr) << t;
}

// The codes of either ODBC version name a type's row; a code without a row
// stays as it is.
TEST(SqlTypes, VersionCodesOfEveryCode)
{
    for (int t = -40; t <= 130; ++t) {
        const SqlTypeRow* r = SqlTypeRowOf(t);
        EXPECT_EQ(SqlTypeOdbc3(t), r ? r->odbc3 : t) << t;
        EXPECT_EQ(SqlTypeOdbc2(t), r ? r->odbc2 : t) << t;
    }
    EXPECT_EQ(SqlTypeOdbc2(SQL_TYPE_TIMESTAMP), SQL_TIMESTAMP);
    EXPECT_EQ(SqlTypeOdbc3(SQL_DATE), SQL_TYPE_DATE);
    EXPECT_EQ(SqlTypeOdbc3(2003), 2003);
}

}  // namespace

namespace {

std::vector<SqlTypeRow> catalogCopy() { return {std::begin(kSqlTypes), std::end(kSqlTypes)}; }

SqlTypeRow& rowIn(std::vector<SqlTypeRow>& rows, int t)
{
    for (SqlTypeRow& r : rows)
        if (r.type == t) return r;
    ADD_FAILURE() << "no row " << t;
    return rows[0];
}

// A wide long text of a data source's own code, without a narrow twin (an
// XML type, say), below every code of ODBC's.
constexpr int16_t kOwnCode = -3000;
SqlTypeRow wideOnly()
{
    SqlTypeRow r = *SqlTypeRowOf(SQL_WLONGVARCHAR);
    r.type = r.verbose = r.odbc2 = r.odbc3 = r.longForm = kOwnCode;
    r.other = 0;
    r.name = "OWN_WIDE_TEXT";
    r.odbcName = "SQL_OWN_WIDE_TEXT";
    r.convertItem = 0;
    r.convertBit = 0;
    r.convertsTo = 0;
    r.cast = CastPlan{};
    return r;
}

// A row that breaks a rule the readers rely on is named, with the rule: a
// table of one changed fact each.
TEST(SqlTypes, RulesNameTheRowThatBreaksThem)
{
    struct Case {
        const char* change;
        void (*apply)(std::vector<SqlTypeRow>&);
        const char* row;
        int code;
        sqlt::Rule rule;
    };
    using R = sqlt::Rule;
    const Case cases[] = {
        {"a counterpart that points elsewhere", [](auto& v) { rowIn(v, SQL_WCHAR).other = SQL_VARCHAR; },
         "SQL_CHAR", SQL_CHAR, R::CounterpartPointsBack},
        {"a narrow character type without a twin", [](auto& v) { rowIn(v, SQL_VARCHAR).other = 0; },
         "SQL_VARCHAR", SQL_VARCHAR, R::NarrowCharacterHasCounterpart},
        {"a number with lengths", [](auto& v) { rowIn(v, SQL_TINYINT).flags |= SQLT_HASLEN; },
         "SQL_TINYINT", SQL_TINYINT, R::LengthsAreDeclared},
        {"fixed digits without a radix", [](auto& v) { rowIn(v, SQL_DECIMAL).radix = 0; },
         "SQL_DECIMAL", SQL_DECIMAL, R::FixedOnlyForNumbers},
        {"a time of a date's subcode", [](auto& v) { rowIn(v, SQL_TYPE_TIME).code = SQL_CODE_DATE; },
         "SQL_TYPE_TIME", SQL_TYPE_TIME, R::DatetimeVerboseAndSubcode},
        {"a long form of the other width", [](auto& v) { rowIn(v, SQL_VARCHAR).longForm = SQL_WLONGVARCHAR; },
         "SQL_VARCHAR", SQL_VARCHAR, R::LongFormIsLongOfSameKind},
        {"an ODBC 2 code with another subcode", [](auto& v) { rowIn(v, SQL_DATE).code = SQL_CODE_TIME; },
         "SQL_TYPE_DATE", SQL_TYPE_DATE, R::VersionRowsShareFacts},
        {"two types of one CONVERT name", [](auto& v) { rowIn(v, SQL_GUID).odbcName = "SQL_CHAR"; },
         "SQL_CHAR", SQL_CHAR, R::OdbcNamesDistinct},
        {"a CONVERT target without its item", [](auto& v) { rowIn(v, SQL_INTEGER).convertItem = 0; },
         "SQL_INTEGER", SQL_INTEGER, R::ConvertItemForEachTarget},
        {"a CONVERT target without its cast", [](auto& v) { rowIn(v, SQL_FLOAT).cast = CastPlan{}; },
         "SQL_FLOAT", SQL_FLOAT, R::CastForEachTarget},
        {"a cast to an ODBC 2 code", [](auto& v) { rowIn(v, SQL_TYPE_DATE).cast.tries[0].type = SQL_DATE; },
         "SQL_TYPE_DATE", SQL_TYPE_DATE, R::CastNamesOdbc3Types},
        {"a type that does not convert to itself", [](auto& v) { rowIn(v, SQL_REAL).convertsTo = sqlt::CV_TX; },
         "SQL_REAL", SQL_REAL, R::ConvertsToItself},
        {"a wide type without a twin or a narrow kin",
         [](auto& v) {
             SqlTypeRow x = wideOnly();
             x.flags |= SQLT_PADDED;
             v.push_back(x);
         },
         "SQL_OWN_WIDE_TEXT", kOwnCode, R::WideWithoutTwinHasNarrowKin},
    };
    EXPECT_EQ(sqlt::firstBroken(kSqlTypes).rule, R::Kept);
    for (const Case& c : cases) {
        std::vector<SqlTypeRow> rows = catalogCopy();
        c.apply(rows);
        const sqlt::Broken b = sqlt::firstBroken(rows);
        EXPECT_STREQ(b.row.text, c.row) << c.change;
        EXPECT_EQ(b.code, c.code) << c.change;
        EXPECT_EQ(b.rule, c.rule) << c.change;
    }
}

// A wide type without a narrow twin keeps every rule, and its narrow type
// is the narrow one of its kind and family: never no type.
TEST(SqlTypes, AWideTypeWithoutANarrowTwin)
{
    std::vector<SqlTypeRow> rows = catalogCopy();
    rows.push_back(wideOnly());
    EXPECT_EQ(sqlt::firstBroken(rows).rule, sqlt::Rule::Kept) << sqlt::firstBroken(rows).row.text;
    EXPECT_EQ(sqlt::narrowIn(rows, rows.size() - 1), SQL_LONGVARCHAR);
    // The catalog's own: a twin each, and a type of no width stays itself.
    for (auto [t, narrow, other] : {std::tuple{SQL_WCHAR, SQL_CHAR, SQL_CHAR},
                                    std::tuple{SQL_WLONGVARCHAR, SQL_LONGVARCHAR, SQL_LONGVARCHAR},
                                    std::tuple{SQL_VARCHAR, SQL_VARCHAR, SQL_WVARCHAR},
                                    std::tuple{SQL_INTEGER, SQL_INTEGER, SQL_INTEGER},
                                    std::tuple{-3001, -3001, -3001}}) {
        EXPECT_EQ(SqlTypeNarrow(t), narrow) << t;
        EXPECT_EQ(SqlTypeOtherWidth(t), other) << t;
    }
}

// A lookup by code spans the codes its table has, whatever they are: a
// data source's own code below ODBC's lowest, gaps, and nothing beyond.
struct Coded {
    int16_t type;
};
constexpr Coded kCoded[] = {{5}, {-152}, {113}, {-28}};

TEST(SqlTypes, CodeIndexSpansItsTable)
{
    using Index = sqlt::CodeIndex<kCoded>;
    static_assert(Index::lowest == -152 && Index::highest == 113);
    for (size_t i = 0; i < std::size(kCoded); ++i) EXPECT_EQ(Index::find(kCoded[i].type), static_cast<int>(i));
    for (int t : {-153, -151, -29, 0, 6, 112, 114, 32767}) EXPECT_EQ(Index::find(t), -1) << t;
}

}  // namespace
