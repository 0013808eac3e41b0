// Each library loaded with dlopen and called directly, without the Driver
// Manager, for the checks the Driver Manager would otherwise make itself:
// invalid handles and stamps, calls in the wrong state, the diagnostics, the
// dispatch of every export with its own descriptor, and library life.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "harness/child.h"
#include "harness/child_check.h"
#include "harness/odbc_ini.h"

namespace {

using Generic = SQLRETURN (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                              uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

constexpr uint64_t kBogusEnv = 0x0001FFFE;
constexpr uint64_t kBogusDbc = 0x0002FFFE;
constexpr uint64_t kBogusStmt = 0x0003FFFE;
constexpr uint64_t kBogusDesc = 0x0004FFFE;

struct Lib {
    void* handle;
    bool wide;
    std::string w(const char* name) const
    {
        return std::string(name) + (wide ? "W" : "");
    }
    template <class F>
    F fn(const std::string& name) const
    {
        void* p = dlsym(handle, name.c_str());
        if (!p) {
            printf("missing export %s\n", name.c_str());
            fflush(stdout);
            _exit(2);
        }
        return reinterpret_cast<F>(p);
    }
};

// Runs fn in a child that loads the library after setting its environment.
zdx_test::ChildResult InChild(const char* path, bool wide, const std::string& traceFile,
                              const std::function<void(const Lib&)>& fn)
{
    return zdx_test::run_in_child([&] {
        setenv("ZDX_REGISTRY", "/nonexistent/zdx-registry.ini", 1);
        if (traceFile.empty()) unsetenv("ZDX_DEBUGFILE");
        else setenv("ZDX_DEBUGFILE", traceFile.c_str(), 1);
        void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        CHILD_CHECK(h != nullptr);
        fn(Lib{h, wide});
    });
}

std::string DiagState(const Lib& lib, SQLSMALLINT type, SQLHANDLE h, std::string* text = nullptr)
{
    if (lib.wide) {
        auto get = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                                        SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRecW");
        SQLWCHAR st[6] = {0}, msg[300] = {0};
        SQLINTEGER native;
        SQLSMALLINT len;
        if (get(type, h, 1, st, &native, msg, 300, &len) == SQL_NO_DATA) return "none";
        std::string s, m;
        for (int i = 0; st[i]; ++i) s.push_back(static_cast<char>(st[i]));
        for (int i = 0; msg[i]; ++i) m.push_back(static_cast<char>(msg[i]));
        if (text) *text = m;
        return s;
    }
    auto get = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*,
                                    SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRec");
    SQLCHAR st[6] = "", msg[300] = "";
    SQLINTEGER native;
    SQLSMALLINT len;
    if (get(type, h, 1, st, &native, msg, sizeof msg, &len) == SQL_NO_DATA) return "none";
    if (text) *text = reinterpret_cast<char*>(msg);
    return reinterpret_cast<char*>(st);
}

class Direct : public ::testing::TestWithParam<bool> {
protected:
    const char* path() const { return GetParam() ? ZDX_LIB_WIDE : ZDX_LIB_NARROW; }
};

TEST_P(Direct, HandlesStampsAndStates)
{
    auto r = InChild(path(), GetParam(), "", [](const Lib& lib) {
        auto alloc = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
        auto freeh = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
        auto setEnv = lib.fn<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr");
        auto getFn = lib.fn<SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*)>("SQLGetFunctions");
        auto disconnect = lib.fn<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect");

        SQLHENV env;
        SQLHDBC dbc, dbc2;
        CHILD_CHECK(alloc(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
        CHILD_CHECK(setEnv(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) == SQL_SUCCESS);
        CHILD_CHECK(alloc(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS);
        CHILD_CHECK(alloc(SQL_HANDLE_DBC, env, &dbc2) == SQL_SUCCESS);

        // Ids of the wrong table, unknown ids, unknown handle types, freed handles.
        SQLUSMALLINT exists = 0;
        CHILD_CHECK(getFn(env, SQL_API_SQLFETCH, &exists) == SQL_INVALID_HANDLE);
        CHILD_CHECK(freeh(SQL_HANDLE_ENV, dbc) == SQL_INVALID_HANDLE);
        CHILD_CHECK(freeh(SQL_HANDLE_STMT, reinterpret_cast<SQLHANDLE>(kBogusStmt)) == SQL_INVALID_HANDLE);
        CHILD_CHECK(freeh(9, dbc) == SQL_INVALID_HANDLE);
        CHILD_CHECK(freeh(SQL_HANDLE_DBC, dbc2) == SQL_SUCCESS);
        CHILD_CHECK(freeh(SQL_HANDLE_DBC, dbc2) == SQL_INVALID_HANDLE);
        CHILD_CHECK(getFn(dbc2, SQL_API_SQLFETCH, &exists) == SQL_INVALID_HANDLE);

        // Statements and descriptors need an open connection.
        SQLHANDLE child = reinterpret_cast<SQLHANDLE>(1);
        CHILD_CHECK(alloc(SQL_HANDLE_STMT, dbc, &child) == SQL_ERROR);
        CHILD_CHECK(child == nullptr);
        CHILD_CHECK(DiagState(lib, SQL_HANDLE_DBC, dbc) == "08003");
        CHILD_CHECK(alloc(SQL_HANDLE_DESC, dbc, &child) == SQL_ERROR);
        CHILD_CHECK(DiagState(lib, SQL_HANDLE_DBC, dbc) == "08003");

        // Disconnecting a connection never opened.
        std::string text;
        CHILD_CHECK(disconnect(dbc) == SQL_ERROR);
        CHILD_CHECK(DiagState(lib, SQL_HANDLE_DBC, dbc, &text) == "08003");
        CHILD_CHECK(text == "[Zandorix][ODBC][Driver]Connection not open");

        // The function list names the exports that work, and no other.
        SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
        CHILD_CHECK(getFn(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap) == SQL_SUCCESS);
        for (SQLUSMALLINT id : {SQL_API_SQLFETCH, SQL_API_SQLGETDIAGREC, SQL_API_SQLDRIVERCONNECT,
                                SQL_API_SQLCOLATTRIBUTE, SQL_API_SQLFETCHSCROLL, SQL_API_SQLSETPOS,
                                SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLBULKOPERATIONS})
            CHILD_CHECK(SQL_FUNC_EXISTS(bitmap, id));
        CHILD_CHECK(!SQL_FUNC_EXISTS(bitmap, SQL_API_SQLBROWSECONNECT));

        CHILD_CHECK(freeh(SQL_HANDLE_ENV, env) == SQL_SUCCESS);
        CHILD_CHECK(getFn(dbc, SQL_API_SQLFETCH, &exists) == SQL_INVALID_HANDLE);
    });
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

// Every ODBC export, called with an id that names no handle, goes through
// the dispatcher under its own trace name and answers SQL_INVALID_HANDLE.
TEST_P(Direct, EveryExportReachesTheDispatcher)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_direct_");
    const std::string trace = dir + "/trace.log";
    struct Entry {
        const char* name;
        bool strings;        // carries the W suffix in the Unicode build
        const char* kind;    // handle shown in the trace
        std::vector<uint64_t> args;
    };
    const std::vector<Entry> entries = {
        {"SQLAllocConnect", false, "hEnv", {kBogusEnv, 0}},
        {"SQLAllocHandle", false, "hEnv", {SQL_HANDLE_DBC, kBogusEnv, 0}},
        {"SQLAllocStmt", false, "hDbc", {kBogusDbc, 0}},
        {"SQLBindCol", false, "hStmt", {kBogusStmt}},
        {"SQLBindParameter", false, "hStmt", {kBogusStmt}},
        {"SQLBulkOperations", false, "hStmt", {kBogusStmt}},
        {"SQLCloseCursor", false, "hStmt", {kBogusStmt}},
        {"SQLColAttribute", true, "hStmt", {kBogusStmt}},
        {"SQLColumnPrivileges", true, "hStmt", {kBogusStmt}},
        {"SQLColumns", true, "hStmt", {kBogusStmt}},
        {"SQLConnect", true, "hDbc", {kBogusDbc}},
        {"SQLCopyDesc", false, "hDesc", {kBogusDesc}},
        {"SQLDescribeCol", true, "hStmt", {kBogusStmt}},
        {"SQLDescribeParam", false, "hStmt", {kBogusStmt}},
        {"SQLDisconnect", false, "hDbc", {kBogusDbc}},
        {"SQLDriverConnect", true, "hDbc", {kBogusDbc}},
        {"SQLError", true, "hStmt", {0, 0, kBogusStmt}},
        {"SQLExecDirect", true, "hStmt", {kBogusStmt}},
        {"SQLExecute", false, "hStmt", {kBogusStmt}},
        {"SQLExtendedFetch", false, "hStmt", {kBogusStmt}},
        {"SQLFetch", false, "hStmt", {kBogusStmt}},
        {"SQLFetchScroll", false, "hStmt", {kBogusStmt}},
        {"SQLForeignKeys", true, "hStmt", {kBogusStmt}},
        {"SQLFreeConnect", false, "hDbc", {kBogusDbc}},
        {"SQLFreeEnv", false, "hEnv", {kBogusEnv}},
        {"SQLFreeHandle", false, "hStmt", {SQL_HANDLE_STMT, kBogusStmt}},
        {"SQLFreeStmt", false, "hStmt", {kBogusStmt}},
        {"SQLGetConnectAttr", true, "hDbc", {kBogusDbc}},
        {"SQLGetConnectOption", true, "hDbc", {kBogusDbc}},
        {"SQLGetCursorName", true, "hStmt", {kBogusStmt}},
        {"SQLGetData", false, "hStmt", {kBogusStmt}},
        {"SQLGetDescField", true, "hDesc", {kBogusDesc}},
        {"SQLGetDescRec", true, "hDesc", {kBogusDesc}},
        {"SQLGetDiagField", true, "hDesc", {SQL_HANDLE_DESC, kBogusDesc}},
        {"SQLGetDiagRec", true, "hDbc", {SQL_HANDLE_DBC, kBogusDbc}},
        {"SQLGetEnvAttr", false, "hEnv", {kBogusEnv}},
        {"SQLGetFunctions", false, "hDbc", {kBogusDbc}},
        {"SQLGetInfo", true, "hDbc", {kBogusDbc}},
        {"SQLGetStmtAttr", true, "hStmt", {kBogusStmt}},
        {"SQLGetStmtOption", false, "hStmt", {kBogusStmt}},
        {"SQLGetTypeInfo", true, "hStmt", {kBogusStmt}},
        {"SQLMoreResults", false, "hStmt", {kBogusStmt}},
        {"SQLNativeSql", true, "hDbc", {kBogusDbc}},
        {"SQLNumParams", false, "hStmt", {kBogusStmt}},
        {"SQLNumResultCols", false, "hStmt", {kBogusStmt}},
        {"SQLParamData", false, "hStmt", {kBogusStmt}},
        {"SQLParamOptions", false, "hStmt", {kBogusStmt}},
        {"SQLPrepare", true, "hStmt", {kBogusStmt}},
        {"SQLPrimaryKeys", true, "hStmt", {kBogusStmt}},
        {"SQLProcedureColumns", true, "hStmt", {kBogusStmt}},
        {"SQLProcedures", true, "hStmt", {kBogusStmt}},
        {"SQLPutData", false, "hStmt", {kBogusStmt}},
        {"SQLRowCount", false, "hStmt", {kBogusStmt}},
        {"SQLSetConnectAttr", true, "hDbc", {kBogusDbc}},
        {"SQLSetConnectOption", true, "hDbc", {kBogusDbc}},
        {"SQLSetCursorName", true, "hStmt", {kBogusStmt}},
        {"SQLSetDescField", true, "hDesc", {kBogusDesc}},
        {"SQLSetDescRec", false, "hDesc", {kBogusDesc}},
        {"SQLSetEnvAttr", false, "hEnv", {kBogusEnv}},
        {"SQLSetParam", false, "hStmt", {kBogusStmt}},
        {"SQLSetPos", false, "hStmt", {kBogusStmt}},
        {"SQLSetStmtAttr", true, "hStmt", {kBogusStmt}},
        {"SQLSetStmtOption", false, "hStmt", {kBogusStmt}},
        {"SQLSpecialColumns", true, "hStmt", {kBogusStmt}},
        {"SQLStatistics", true, "hStmt", {kBogusStmt}},
        {"SQLTablePrivileges", true, "hStmt", {kBogusStmt}},
        {"SQLTables", true, "hStmt", {kBogusStmt}},
        {"SQLTransact", false, "hEnv", {kBogusEnv, 0}},
    };
    const bool wide = GetParam();
    auto r = InChild(path(), wide, trace, [&](const Lib& lib) {
        for (const Entry& e : entries) {
            uint64_t a[13] = {0};
            for (size_t i = 0; i < e.args.size(); ++i) a[i] = e.args[i];
            auto f = lib.fn<Generic>(e.strings ? lib.w(e.name) : e.name);
            const SQLRETURN rc = f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
            if (rc != SQL_INVALID_HANDLE) printf("%s returned %d\n", e.name, rc);
        }
        // Not dispatched: SQLCancel traces in its own way; SQLEndTran checks first.
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLHSTMT)>("SQLCancel")(reinterpret_cast<SQLHSTMT>(kBogusStmt)) ==
                    SQL_INVALID_HANDLE);
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>("SQLEndTran")(
                        SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(kBogusDbc), SQL_COMMIT) == SQL_INVALID_HANDLE);
    });
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const std::string text = [&] {
        FILE* f = fopen(trace.c_str(), "r");
        std::string s;
        if (!f) return s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
        return s;
    }();
    for (const Entry& e : entries) {
        const std::string name = e.strings && wide ? std::string(e.name) + "W" : e.name;
        const char* id = strcmp(e.kind, "hEnv") == 0 ? "1FFFE"
                         : strcmp(e.kind, "hDbc") == 0 ? "2FFFE"
                         : strcmp(e.kind, "hStmt") == 0 ? "3FFFE" : "4FFFE";
        const std::string line = "] " + name + " " + e.kind + "=" + id + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_NE(text.find("] " + name + ": returning SQL_INVALID_HANDLE\n"), std::string::npos) << name;
    }
    EXPECT_NE(text.find("\nSQLCancel hStmt=3FFFE\nSQLCancel: returning SQL_INVALID_HANDLE\n"), std::string::npos);
    EXPECT_EQ(text.find("SQLEndTran"), std::string::npos);
    EXPECT_EQ(text.find("SQLTransact hDbc"), std::string::npos);
    zdx_test::remove_tree(dir);
}

TEST_P(Direct, LibraryLifeAndSetupExports)
{
    const bool wide = GetParam();
    auto r = InChild(path(), wide, "", [wide](const Lib& lib) {
        auto alloc = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
        auto wep = lib.fn<int (*)(int)>("WEP");
        auto libMain = lib.fn<int (*)(void*)>("LibMain");
        SQLHENV env;
        CHILD_CHECK(alloc(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);
        CHILD_CHECK(wep(0) == 1);
        CHILD_CHECK(alloc(SQL_HANDLE_ENV, nullptr, &env) == SQL_ERROR);   // unloaded: refused
        CHILD_CHECK(libMain(nullptr) == 1);
        CHILD_CHECK(alloc(SQL_HANDLE_ENV, nullptr, &env) == SQL_SUCCESS);

        char buf[200];
        CHILD_CHECK(lib.fn<int (*)(char*, int)>("GetSetupRegistry")(buf, sizeof buf) == 1);
        const std::string desc = std::string("Zandorix SQLServer Driver (Vantor Edition)") + (wide ? "(Unicode)" : "");
        CHILD_CHECK(buf == "SOFTWARE\\Zandorix Software\\" + desc);
        CHILD_CHECK(lib.fn<int (*)(char*, int)>("GetSetupDatabase")(buf, sizeof buf) == 1);
        CHILD_CHECK(buf == desc);

        // The XA exports answer that nothing is there yet.
        SQLHANDLE xa = reinterpret_cast<SQLHANDLE>(1);
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLHENV*)>("SQLGetXaEnv")(&xa) == SQL_ERROR);
        CHILD_CHECK(xa == nullptr);
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLHDBC*)>("SQLGetXaConnect")(nullptr) == SQL_ERROR);
        void* sw = reinterpret_cast<void*>(1);
        CHILD_CHECK(lib.fn<int32_t (*)(uint32_t, void**)>("GetXaSwitch")(0, &sw) == static_cast<int32_t>(0x80004005u));
    });
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Builds, Direct, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unicode" : "Ansi"; });

}  // namespace
