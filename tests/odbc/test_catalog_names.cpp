// How the catalog functions prepare names: the table-type list of
// SQLTables and names read as identifiers.
#include <gtest/gtest.h>
#include <sqlext.h>

#include "odbc/info/catalog_names.h"

namespace {

TEST(CatalogNames, TypeListsAreQuotedOnce)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"%", "%"},
        {"%anything", "%"},
        {"TABLE", "'TABLE'"},
        {"TABLE, VIEW", "'TABLE','VIEW'"},
        {"  TABLE  ,  VIEW  ", "'TABLE','VIEW'"},
        {"'TABLE','VIEW'", "'TABLE','VIEW'"},
        {"\"SYSTEM TABLE\"", "'SYSTEM TABLE'"},
    };
    for (const auto& c : cases) EXPECT_EQ(TypeListQuote(c.in), c.out) << c.in;

    // The answer counts entries from 1, which leaves 0 to mean absent: 'VIEW' is entry 2 with or
    // without a blank after the comma. The quotes take part in the comparison and keep 'TABLES'
    // from matching 'TABLE'; case counts too.
    EXPECT_EQ(TypeListFind("'TABLE','VIEW'", "'VIEW'"), 2);
    EXPECT_EQ(TypeListFind("'TABLE', 'VIEW'", "'VIEW'"), 2);
    EXPECT_EQ(TypeListFind("'TABLES','VIEW'", "'TABLE'"), 0);
    EXPECT_EQ(TypeListFind("'table'", "'TABLE'"), 0);
    EXPECT_EQ(TypeListFind(nullptr, "'TABLE'"), 0);
}

TEST(CatalogNames, IdentifiersAndLiteralPatterns)
{
    IdentifierRules upper;
    upper.identifierCase = SQL_IC_UPPER;
    upper.escape = "\\";
    IdentifierRules lower = upper;
    lower.identifierCase = SQL_IC_LOWER;
    EXPECT_EQ(IdentifierName("my_table  ", upper), "MY_TABLE");
    EXPECT_EQ(IdentifierName("My_Table", lower), "my_table");
    // Quoted names lose the outer quotes and keep their case, and a doubled quote inside becomes
    // one: "a""b" gives a"b. A lone quote is no pair and stays.
    EXPECT_EQ(IdentifierName("\"My Table\"", upper), "My Table");
    EXPECT_EQ(IdentifierName("\"a\"\"b\"", upper), "a\"b");
    EXPECT_EQ(IdentifierName("\"", upper), "\"");
    IdentifierRules mixed;
    mixed.identifierCase = SQL_IC_MIXED;
    EXPECT_EQ(IdentifierName("My_Table", mixed), "My_Table");

    // The escape goes before _, % and the escape character itself, so 100%\x becomes 100\%\\x.
    EXPECT_EQ(LiteralPattern("my_table", "\\"), "my\\_table");
    EXPECT_EQ(LiteralPattern("100%\\x", "\\"), "100\\%\\\\x");
    EXPECT_EQ(LiteralPattern("my_table", ""), "my_table");
}

}  // namespace
