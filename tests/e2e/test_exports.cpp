// Each library exports exactly its documented set: the 71 ODBC functions in
// its width, the set-up exports, LibMain and WEP, and the XA exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace {

// The 38 ODBC functions and 8 other exports of both builds.
const char* const kBoth[] = {
    "GetSetupDatabase", "GetSetupRegistry", "GetXaSwitch", "LibMain", "SQLAllocConnect", "SQLAllocEnv",
    "SQLAllocHandle", "SQLAllocStmt", "SQLBindCol", "SQLBindParameter", "SQLBulkOperations", "SQLCancel",
    "SQLCloseCursor", "SQLCopyDesc", "SQLDescribeParam", "SQLDisconnect", "SQLEndTran", "SQLExecute",
    "SQLExtendedFetch", "SQLFetch", "SQLFetchScroll", "SQLFreeConnect", "SQLFreeEnv", "SQLFreeHandle",
    "SQLFreeStmt", "SQLGetData", "SQLGetEnvAttr", "SQLGetFunctions", "SQLGetStmtOption", "SQLGetXaConnect",
    "SQLGetXaEnv", "SQLMoreResults", "SQLNumParams", "SQLNumResultCols", "SQLParamData", "SQLParamOptions",
    "SQLPutData", "SQLRowCount", "SQLSetDescRec", "SQLSetEnvAttr", "SQLSetParam", "SQLSetPos",
    "SQLSetStmtOption", "SQLTransact", "WEP", "zdx_xa_switch",
};
// The 33 functions with strings: wide names in the Unicode build.
const char* const kUnicodeOnly[] = {
    "SQLColAttributeW", "SQLColumnPrivilegesW", "SQLColumnsW", "SQLConnectW", "SQLDescribeColW",
    "SQLDriverConnectW", "SQLErrorW", "SQLExecDirectW", "SQLForeignKeysW", "SQLGetConnectAttrW",
    "SQLGetConnectOptionW", "SQLGetCursorNameW", "SQLGetDescFieldW", "SQLGetDescRecW", "SQLGetDiagFieldW",
    "SQLGetDiagRecW", "SQLGetInfoW", "SQLGetStmtAttrW", "SQLGetTypeInfoW", "SQLNativeSqlW", "SQLPrepareW",
    "SQLPrimaryKeysW", "SQLProcedureColumnsW", "SQLProceduresW", "SQLSetConnectAttrW", "SQLSetConnectOptionW",
    "SQLSetCursorNameW", "SQLSetDescFieldW", "SQLSetStmtAttrW", "SQLSpecialColumnsW", "SQLStatisticsW",
    "SQLTablePrivilegesW", "SQLTablesW",
};
// The functions of kUnicodeOnly in the same order, without the W. A function added to one table
// belongs in the other as well.
const char* const kAnsiOnly[] = {
    "SQLColAttribute", "SQLColumnPrivileges", "SQLColumns", "SQLConnect", "SQLDescribeCol",
    "SQLDriverConnect", "SQLError", "SQLExecDirect", "SQLForeignKeys", "SQLGetConnectAttr",
    "SQLGetConnectOption", "SQLGetCursorName", "SQLGetDescField", "SQLGetDescRec", "SQLGetDiagField",
    "SQLGetDiagRec", "SQLGetInfo", "SQLGetStmtAttr", "SQLGetTypeInfo", "SQLNativeSql", "SQLPrepare",
    "SQLPrimaryKeys", "SQLProcedureColumns", "SQLProcedures", "SQLSetConnectAttr", "SQLSetConnectOption",
    "SQLSetCursorName", "SQLSetDescField", "SQLSetStmtAttr", "SQLSpecialColumns", "SQLStatistics",
    "SQLTablePrivileges", "SQLTables",
};

// Each nm line gives an address, a type letter and a name, and the name is kept. If nm cannot be
// started or prints nothing, the set is empty, which fails the comparison because Expected() holds
// at least the names of kBoth.
std::set<std::string> DefinedDynamicSymbols(const char* lib)
{
    std::set<std::string> names;
    const std::string cmd = std::string("nm -D --defined-only ") + lib;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return names;
    // The field widths in fscanf are one less than these sizes, to leave room for the terminating
    // null: %255s for name[256]. Change them together.
    char addr[64], type[8], name[256];
    while (fscanf(p, "%63s %7s %255s", addr, type, name) == 3) names.insert(name);
    pclose(p);
    return names;
}

// Adds one build's own names to the common ones: 46 + 33 = 79 for either build. The count is a
// parameter because the table arrives as a plain pointer.
std::set<std::string> Expected(const char* const* extra, size_t n)
{
    std::set<std::string> s(std::begin(kBoth), std::end(kBoth));
    s.insert(extra, extra + n);
    return s;
}

TEST(Exports, UnicodeBuild)
{
    // The sizes are checked on the arrays because a set would swallow a name listed twice.
    // SQLGetXaConnect and SQLGetXaEnv count among the 8 other exports, despite their prefix.
    EXPECT_EQ(std::size(kBoth), 46u);
    EXPECT_EQ(std::size(kUnicodeOnly), 33u);
    // Comparing whole sets fails both ways: on a name the library lacks and on one it exports
    // beyond the list.
    EXPECT_EQ(DefinedDynamicSymbols(ZDX_LIB_WIDE), Expected(kUnicodeOnly, std::size(kUnicodeOnly)));
}

TEST(Exports, AnsiBuild)
{
    EXPECT_EQ(std::size(kAnsiOnly), 33u);
    EXPECT_EQ(DefinedDynamicSymbols(ZDX_LIB_NARROW), Expected(kAnsiOnly, std::size(kAnsiOnly)));
}

}  // namespace
