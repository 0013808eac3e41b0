// Each library loaded with dlopen and called directly, without the Driver
// Manager, for the checks the Driver Manager would otherwise make itself:
// invalid handles and stamps, calls in the wrong state, the diagnostics, the
// dispatch of every export with its own descriptor, and library life.
#include <gtest/gtest.h>

#include <cctype>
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

// Bogus ids for the four handle kinds. The upper half matches the handle type code (1 environment,
// 2 connection, 3 statement, 4 descriptor) and the lower half is FFFE, so the id shows in the
// trace which kind of handle an export took. The trace prints them in hex without leading zeros,
// so 0x0003FFFE appears as 3FFFE.
constexpr uint64_t kBogusEnv = 0x0001FFFE;
constexpr uint64_t kBogusDbc = 0x0002FFFE;
constexpr uint64_t kBogusStmt = 0x0003FFFE;
constexpr uint64_t kBogusDesc = 0x0004FFFE;

// One loaded library and the build it is. The handle is not closed here; it lasts until the child
// process ends, so function pointers taken through it stay good for the whole test body.
struct Lib {
    void* handle;
    bool wide;
    // Gives the name under which the loaded build exports a function that takes strings:
    // "SQLTables" becomes "SQLTablesW" in the wide build and stays as it is in the narrow one. Use
    // it just for exports that take the suffix; "SQLFetchW" would be looked up as written and end
    // the child.
    std::string w(const char* name) const
    {
        return std::string(name) + (wide ? "W" : "");
    }
    // Looks an export up and casts it to the signature the caller names. Nothing checks that F
    // matches the real function, so a wrong parameter list here shows up as garbage arguments
    // rather than a compile error.
    template <class F>
    F fn(const std::string& name) const
    {
        void* p = dlsym(handle, name.c_str());
        if (!p) {
            printf("missing export %s\n", name.c_str());
            // _exit skips the flushing of stdio buffers, so without this the message would be
            // lost. Status 2 then makes the parent's "status == 0" check fail, and that check
            // prints the captured output with the missing name.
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
    // Each call gets its own process, so environment changes, a crash or a library left unloaded
    // by one test cannot reach the next. The lambda captures by reference, and the result carries
    // the exit state and the child's output back to the parent.
    return zdx_test::run_in_child([&] {
        // The path names no existing file, which keeps settings found on the machine out of the
        // result.
        setenv("ZDX_REGISTRY", "/nonexistent/zdx-registry.ini", 1);
        // An empty traceFile means no tracing. The variable is removed explicitly because the
        // child inherits the parent's environment, where it may already be set.
        if (traceFile.empty()) unsetenv("ZDX_DEBUGFILE");
        else setenv("ZDX_DEBUGFILE", traceFile.c_str(), 1);
        // RTLD_NOW resolves the library's undefined functions at load, so a missing dependency
        // fails here and not in the middle of a test. RTLD_LOCAL keeps its exports out of the
        // global symbol scope, where they could be mistaken for those of another ODBC library;
        // dlsym on this handle still finds them.
        void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        CHILD_CHECK(h != nullptr);
        fn(Lib{h, wide});
    });
}

// Returns the SQLSTATE of the first diagnostic record of h, or "none" if there is no record, in
// which case text is left untouched. Other failures of the call are not told apart: the buffers
// start zeroed, so if nothing was written the result is an empty string, which matches no expected
// state.
std::string DiagState(const Lib& lib, SQLSMALLINT type, SQLHANDLE h, std::string* text = nullptr)
{
    if (lib.wide) {
        auto get = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                                        SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRecW");
        // Six units hold the five characters of a SQLSTATE and its terminator. The zero fill also
        // guarantees that the copy loops below stop when the driver writes nothing.
        SQLWCHAR st[6] = {0}, msg[300] = {0};
        SQLINTEGER native;
        SQLSMALLINT len;
        // The wide call counts its message buffer in characters, not bytes, so the length is the
        // element count 300; sizeof msg would promise more room than there is.
        if (get(type, h, 1, st, &native, msg, 300, &len) == SQL_NO_DATA) return "none";
        std::string s, m;
        // Each wide unit is cut down to a char, which is exact for ASCII. SQLSTATEs are ASCII, and
        // so is the message text the tests compare, so both builds can share the same expected
        // strings.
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

// The parameter picks the build under test: true for the Unicode library, false for the narrow
// one. The same flag goes to InChild as Lib::wide, and the two must agree, or string exports would
// be looked up under names the library lacks.
class Direct : public ::testing::TestWithParam<bool> {
protected:
    const char* path() const { return GetParam() ? ZDX_LIB_WIDE : ZDX_LIB_NARROW; }
};

// Walks one environment and two connections through wrong uses, then frees them. The steps depend
// on each other: dbc2 is used up by the double free check, dbc must stay unopened for the 08003
// checks, and the environment goes last.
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
        // The ODBC version has to be declared before a connection is allocated on the environment.
        // The attribute is an integer carried in the pointer argument itself, so the version
        // number is cast and not passed by address.
        CHILD_CHECK(setEnv(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) == SQL_SUCCESS);
        CHILD_CHECK(alloc(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS);
        CHILD_CHECK(alloc(SQL_HANDLE_DBC, env, &dbc2) == SQL_SUCCESS);

        // Ids of the wrong table, unknown ids, unknown handle types, freed handles.
        SQLUSMALLINT exists = 0;
        // A live handle in the wrong role must fail like an unknown one: here an environment is
        // passed as a connection, and the next line passes a connection as an environment.
        CHILD_CHECK(getFn(env, SQL_API_SQLFETCH, &exists) == SQL_INVALID_HANDLE);
        CHILD_CHECK(freeh(SQL_HANDLE_ENV, dbc) == SQL_INVALID_HANDLE);
        CHILD_CHECK(freeh(SQL_HANDLE_STMT, reinterpret_cast<SQLHANDLE>(kBogusStmt)) == SQL_INVALID_HANDLE);
        // 9 is none of the four handle types 1 to 4, so the call must be refused on its type even
        // though dbc itself is valid.
        CHILD_CHECK(freeh(9, dbc) == SQL_INVALID_HANDLE);
        CHILD_CHECK(freeh(SQL_HANDLE_DBC, dbc2) == SQL_SUCCESS);
        // The free call takes the handle by value, so dbc2 still holds the old id. Using it again
        // must be refused, both in a second free and in an ordinary call.
        CHILD_CHECK(freeh(SQL_HANDLE_DBC, dbc2) == SQL_INVALID_HANDLE);
        CHILD_CHECK(getFn(dbc2, SQL_API_SQLFETCH, &exists) == SQL_INVALID_HANDLE);

        // Statements and descriptors need an open connection.
        SQLHANDLE child = reinterpret_cast<SQLHANDLE>(1);
        // child starts as 1, not null, so the check that follows proves the failing call itself
        // cleared the output.
        CHILD_CHECK(alloc(SQL_HANDLE_STMT, dbc, &child) == SQL_ERROR);
        CHILD_CHECK(child == nullptr);
        CHILD_CHECK(DiagState(lib, SQL_HANDLE_DBC, dbc) == "08003");
        CHILD_CHECK(alloc(SQL_HANDLE_DESC, dbc, &child) == SQL_ERROR);
        CHILD_CHECK(DiagState(lib, SQL_HANDLE_DBC, dbc) == "08003");

        // Disconnecting a connection never opened.
        std::string text;
        // text is passed to DiagState to check the complete message as well, including the
        // bracketed prefixes in front of it.
        CHILD_CHECK(disconnect(dbc) == SQL_ERROR);
        CHILD_CHECK(DiagState(lib, SQL_HANDLE_DBC, dbc, &text) == "08003");
        CHILD_CHECK(text == "[Zandorix][ODBC][Driver]Connection not open");

        // The function list names the exports that work, and no other.
        SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
        // The ODBC 3 form of the call fills a bitmap of 16-bit words. SQL_FUNC_EXISTS tests bit id
        // % 16 of word id / 16: SQLFetchScroll, id 1021, is bit 13 of word 63. The array needs the
        // full SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words, as the call takes no buffer length.
        CHILD_CHECK(getFn(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap) == SQL_SUCCESS);
        for (SQLUSMALLINT id : {SQL_API_SQLFETCH, SQL_API_SQLGETDIAGREC, SQL_API_SQLDRIVERCONNECT,
                                SQL_API_SQLCOLATTRIBUTE, SQL_API_SQLFETCHSCROLL, SQL_API_SQLSETPOS,
                                SQL_API_SQLEXTENDEDFETCH, SQL_API_SQLBULKOPERATIONS})
            CHILD_CHECK(SQL_FUNC_EXISTS(bitmap, id));
        CHILD_CHECK(!SQL_FUNC_EXISTS(bitmap, SQL_API_SQLBROWSECONNECT));

        // dbc is still allocated here, and the free is expected to succeed all the same. The next
        // line checks that the connection went with its environment and its id no longer answers.
        CHILD_CHECK(freeh(SQL_HANDLE_ENV, env) == SQL_SUCCESS);
        CHILD_CHECK(getFn(dbc, SQL_API_SQLFETCH, &exists) == SQL_INVALID_HANDLE);
    });
    // The checks above run in the child, so their failure reaches the test as an exit status; the
    // captured output says which one it was.
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

// Every ODBC export, called with an id that names no handle, goes through
// the dispatcher under its own trace name and answers SQL_INVALID_HANDLE.
TEST_P(Direct, EveryExportReachesTheDispatcher)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_direct_");
    const std::string trace = dir + "/trace.log";
    // One export to call. args holds just the leading slots, up to the one that carries the
    // handle, and the rest are passed as zero. SQLError, for example, takes environment,
    // connection and statement in that order, so its bogus statement sits in the third slot.
    struct Entry {
        const char* name;
        bool strings;        // carries the W suffix in the Unicode build
        const char* kind;    // handle shown in the trace
        std::vector<uint64_t> args;
    };
    // SQLAllocEnv has no row because it takes no input handle that could be invalid. SQLCancel and
    // SQLEndTran are called separately after the loop, since they are expected to trace
    // differently.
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
            // Thirteen slots are enough for the longest ODBC call, SQLForeignKeys. Calling through
            // Generic relies on a 64-bit calling convention where integers and pointers each fill
            // one slot and the callee reads just the slots it declares, so the extra zeros go
            // unnoticed.
            uint64_t a[13] = {0};
            for (size_t i = 0; i < e.args.size(); ++i) a[i] = e.args[i];
            auto f = lib.fn<Generic>(e.strings ? lib.w(e.name) : e.name);
            const SQLRETURN rc = f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
            // A wrong return code is printed and the loop goes on, so one run lists every
            // offender. The parent then turns this output into a failure by expecting r.out to be
            // empty.
            if (rc != SQL_INVALID_HANDLE) printf("%s returned %d\n", e.name, rc);
        }
        // Not dispatched: SQLCancel traces in its own way; SQLEndTran checks first.
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLHSTMT)>("SQLCancel")(reinterpret_cast<SQLHSTMT>(kBogusStmt)) ==
                    SQL_INVALID_HANDLE);
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT)>("SQLEndTran")(
                        SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(kBogusDbc), SQL_COMMIT) == SQL_INVALID_HANDLE);
    });
    // ASSERT and not EXPECT, because after a child that died early the trace would be incomplete
    // and the checks below would add a long list of follow-on failures.
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    // Reads the whole trace after the child has ended. If the file cannot be opened the text is
    // empty, so the searches for expected lines fail as ordinary test failures.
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
        // The id as the trace prints it, matching the kBogus constants: 0x0002FFFE for a
        // connection reads 2FFFE.
        const char* id = strcmp(e.kind, "hEnv") == 0 ? "1FFFE"
                         : strcmp(e.kind, "hDbc") == 0 ? "2FFFE"
                         : strcmp(e.kind, "hStmt") == 0 ? "3FFFE" : "4FFFE";
        // Builds, for example, "] SQLFetch hStmt=3FFFE" and a line end. The leading bracket closes
        // the trace prefix and the blank after the name keeps SQLFetch from matching
        // SQLFetchScroll. The final line end proves that nothing follows the id.
        const std::string line = "] " + name + " " + e.kind + "=" + id + "\n";
        EXPECT_NE(text.find(line), std::string::npos) << line;
        EXPECT_NE(text.find("] " + name + ": returning SQL_INVALID_HANDLE\n"), std::string::npos) << name;
    }
    // SQLCancel writes its two lines straight at the start of a line, without the bracketed
    // prefix, and they must be adjacent.
    EXPECT_NE(text.find("\nSQLCancel hStmt=3FFFE\nSQLCancel: returning SQL_INVALID_HANDLE\n"), std::string::npos);
    // SQLEndTran must refuse the bogus connection before anything is traced. The next check is
    // needed too, because its calls are traced under the name SQLTransact; the table's own
    // SQLTransact row passes an environment, so it does not write an hDbc line.
    EXPECT_EQ(text.find("SQLEndTran"), std::string::npos);
    EXPECT_EQ(text.find("SQLTransact hDbc"), std::string::npos);
    zdx_test::remove_tree(dir);
}

// The argument line each export writes to the trace, as the application
// passed its arguments: every descriptor's format over the slots its entry
// point filled, in both builds. Ids name no handle, so nothing but the
// dispatcher's own lines is written (and no pointer is read); the few real
// handles reach the descriptors an id of nothing cannot. '*' stands for a
// run of hex digits: an address the wrapper itself chose.
TEST_P(Direct, EveryExportTracesItsArguments)
{
    const std::string dir = zdx_test::make_temp_dir("zdx_direct_");
    const std::string trace = dir + "/trace.log";
    // Stand-ins for what only the child knows.
    constexpr uint64_t kText = 0x5EED000000000001ull;   // "abcdefgh" in the build's width
    // These markers stand in the case table because it is built in the parent, before the child's
    // addresses and handles exist. The child swaps them for real values just before the call, so
    // no ordinary argument may equal one of them.
    constexpr uint64_t kOut = 0x5EED000000000002ull;    // a handle variable of the child
    constexpr uint64_t kEnv = 0x5EED000000000003ull;    // the child's environment
    constexpr uint64_t kDbc = 0x5EED000000000004ull;    // its connection
    // Makes a recognisable fake address: p(1) is printed as AB0000001. It needs more than 32 bits,
    // so a pointer cut to 32 bits on its way to the trace would show as B0000001 and fail the
    // comparison.
    auto p = [](uint64_t n) { return 0xAB0000000ull + n; };
    // Sign-extends a negative argument over the full slot. neg(-3) is FFFFFFFFFFFFFFFD, of which a
    // 16-bit parameter reads FFFD, still -3. Where the trace treats a field as unsigned the
    // expected text differs: -6 for cbDescMax reads 4294967290, which is 2^32 - 6.
    auto neg = [](int64_t v) { return static_cast<uint64_t>(v); };
    struct Case {
        const char* name;
        bool strings;
        std::vector<uint64_t> args;
        // The text between the entry line and the return line of the call, without the final line
        // end. An embedded line end means the export spreads its arguments over several lines; an
        // empty string means it writes none.
        std::string want;
        // Needed where the wide wrapper passes on its own buffers or lengths instead of the
        // caller's. A cursor name buffer of 8 is traced as 32 and a column name buffer of 10 as
        // 40, while the diagnostic calls show 32767 whatever the caller gave.
        const char* wantWide;   // null: as want
    };
    // Shared by the catalog calls that start with the same three names. The string pointers are
    // null, so there is no text to read, and the lengths 1, -3 and 3 differ so that swapped slots
    // would be noticed.
    const std::string qual6 = "szTableQualifier=0 cbTableQualifier=1 szTableOwner=0 cbTableOwner=-3 szTableName=0 "
                              "cbTableName=3";
    const std::string qual8 = qual6 + " szColumnName=0 cbColumnName=4";
    const std::string proc6 = "szProcQualifier=0 cbProcQualifier=1 szProcOwner=0 cbProcOwner=-3 szProcName=0 "
                              "cbProcName=3";
    // The slots behind qual6 and proc6: the statement, then three pairs of null pointer and
    // length. names8 adds a fourth pair of length 4. Keep these in step with the expected strings
    // above.
    const std::vector<uint64_t> names6 = {kBogusStmt, 0, 1, 0, neg(-3), 0, 3};
    const std::vector<uint64_t> names8 = {kBogusStmt, 0, 1, 0, neg(-3), 0, 3, 0, 4};
    const std::string diagField = "RecNumber=2 DiagIdentifier=-6\nDiagInfoPtr=AB0000001 BufferLength=12 "
                                  "StringLengthPtr=AB0000002";
    const char* diagRec = "RecNumber=1, SqlState=AB0000001, NativeErrorPtr=AB0000002, MessageText=AB0000003, "
                          "BufferLength=40, TextLengthPtr=AB0000004";
    const char* diagRecW = "RecNumber=1, SqlState=*, NativeErrorPtr=AB0000002, MessageText=*, BufferLength=32767, "
                           "TextLengthPtr=AB0000004";
    const char* error = "szSqlState=AB0000001 pfNativeError=AB0000002\nszErrorMsg=AB0000003 cbErrorMsgMax=30 "
                        "pcbErrorMsg=AB0000004";
    const char* errorW = "szSqlState=* pfNativeError=AB0000002\nszErrorMsg=* cbErrorMsgMax=32767 "
                         "pcbErrorMsg=AB0000004";
    // The order matters twice. The first two rows must create the environment and then the
    // connection that kEnv and kDbc refer to, and later the n-th traced call is compared with the
    // n-th row. Some values exceed 32 bits to pin down field widths: 0x100000005 for cbColDef is
    // traced whole as 4294967301, while 0x100000002 for irow comes out as 2.
    const std::vector<Case> cases = {
        {"SQLAllocHandle", false, {SQL_HANDLE_ENV, 0, kOut}, "handleType=1", nullptr},
        {"SQLAllocHandle", false, {SQL_HANDLE_DBC, kEnv, kOut}, "handleType=2", nullptr},
        {"SQLAllocHandle", false, {SQL_HANDLE_STMT, kBogusDbc, p(1)}, "handleType=3", nullptr},
        {"SQLAllocHandle", false, {SQL_HANDLE_DESC, kBogusDbc, p(1)}, "handleType=4", nullptr},
        {"SQLAllocEnv", false, {kOut}, "phenv=*", nullptr},
        {"SQLAllocConnect", false, {kBogusEnv, p(1)}, "phdbc=AB0000001", nullptr},
        {"SQLAllocStmt", false, {kBogusDbc, 0xB1}, "phstmt=B1", nullptr},
        {"SQLBindCol", false, {kBogusStmt, 3, neg(-7), p(1), neg(-100), p(2)},
         "icol=3 fCType=-7 rgbValue=AB0000001 cbValueMax=-100 pcbValue=AB0000002", nullptr},
        {"SQLBindParameter", false,
         {kBogusStmt, 2, 1, neg(-8), neg(-9), 0x100000005ull, neg(-3), p(1), neg(-1), p(2)},
         "ipar=2 fParamType=1 fCType=-8 fSqlType=-9 cbColDef=4294967301 ibScale=-3 rgbValue=AB0000001 "
         "cbValueMax=18446744073709551615 pcbValue=AB0000002",
         nullptr},
        {"SQLBulkOperations", false, {kBogusStmt, 4}, "op=4", nullptr},
        {"SQLCloseCursor", false, {kBogusStmt}, "", nullptr},
        {"SQLColAttribute", true, {kBogusStmt, 5, 1011, p(1), neg(-6), p(2), 0xC3},
         "icol=5 fDescType=1011 rgbDesc=AB0000001 cbDescMax=4294967290 pcbDesc=AB0000002 pfDesc=000000C3", nullptr},
        {"SQLColumnPrivileges", true, names8, qual8, nullptr},
        {"SQLColumns", true, names8, qual8, nullptr},
        {"SQLConnect", true, {kBogusDbc, 0, 1, 0, 2, 0, neg(-3)},
         "szDSN=0 cbDSN=1 szUID=0 cbUID=2 szPWD=0 cbPWD=-3", nullptr},
        {"SQLCopyDesc", false, {kBogusDesc, 0x4FFFD}, "TargetDescHandle=4FFFD", nullptr},
        {"SQLCopyDesc", false, {kBogusDesc, 0x10004FFFDull}, "TargetDescHandle=0", nullptr},
        {"SQLDescribeCol", true, {kBogusStmt, 6, p(1), 10, p(2), p(3), p(4), p(5), p(6)},
         "icol=6 szColName=AB0000001 cbColNameMax=10 pcbColName=AB0000002 pfSqlType=AB0000003 "
         "pcbColDef=AB0000004 pibScale=AB0000005 pfNullable=AB0000006",
         "icol=6 szColName=* cbColNameMax=40 pcbColName=* pfSqlType=AB0000003 pcbColDef=AB0000004 "
         "pibScale=AB0000005 pfNullable=AB0000006"},
        {"SQLDescribeParam", false, {kBogusStmt, 7, p(1), p(2), p(3), p(4)},
         "ipar=7 pfSqlType=AB0000001 pcbColDef=AB0000002 pibScale=AB0000003 pfNullable=AB0000004", nullptr},
        {"SQLDisconnect", false, {kBogusDbc}, "", nullptr},
        {"SQLDriverConnect", true, {kBogusDbc, 0x1F, 0, neg(-3), p(1), 20, p(2), 1},
         "HWND=1F szConnStrIn=0 cbConnStrIn=-3 szConnStrOut=AB0000001 cbConnStrOutMax=20 "
         "pcbConnStrOutMax=AB0000002 fDriverCompletion=1",
         "HWND=1f szConnStrIn=0 cbConnStrIn=-3 szConnStrOut=AB0000001 cbConnStrOutMax=20 "
         "pcbConnStrOutMax=AB0000002 fDriverCompletion=1"},
        {"SQLError", true, {kBogusEnv, 0, 0, p(1), p(2), p(3), 30, p(4)}, error, errorW},
        {"SQLError", true, {0, kBogusDbc, 0, p(1), p(2), p(3), 30, p(4)}, error, errorW},
        {"SQLError", true, {0, 0, kBogusStmt, p(1), p(2), p(3), 30, p(4)}, error, errorW},
        {"SQLExecDirect", true, {kBogusStmt, kText, 5}, "szSqlStr=* cbSqlStr=5", nullptr},
        {"SQLPrepare", true, {kBogusStmt, 0, neg(-1)}, "szSqlStr=0 cbSqlStr=-1", nullptr},
        {"SQLExecute", false, {kBogusStmt}, "", nullptr},
        {"SQLExtendedFetch", false, {kBogusStmt, 2, neg(-4), p(1), p(2)},
         "fFetchType=2 irow=-4 pcrow=AB0000001 rgfRowStatus=AB0000002", nullptr},
        {"SQLFetch", false, {kBogusStmt}, "", nullptr},
        {"SQLFetchScroll", false, {kBogusStmt, 6, neg(-5)}, "fOrient=6, fOffset=-5", nullptr},
        {"SQLForeignKeys", true, {kBogusStmt, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, neg(-3)},
         "szPkTQual=0 cbPkTQual=1 szPkTOwn=0 cbPkTOwn=2 szPkTName=0 cbPkTName=3 szFkTQual=0 cbFkTQual=4 "
         "szFkTOwn=0 cbFkTOwn=5 szFkTName=0 cbFkTName=-3",
         nullptr},
        {"SQLFreeConnect", false, {kBogusDbc}, "", nullptr},
        {"SQLFreeEnv", false, {kBogusEnv}, "", nullptr},
        {"SQLFreeHandle", false, {SQL_HANDLE_ENV, kBogusEnv}, "handleType=1", nullptr},
        {"SQLFreeHandle", false, {SQL_HANDLE_DBC, kBogusDbc}, "handleType=2", nullptr},
        {"SQLFreeHandle", false, {SQL_HANDLE_STMT, kBogusStmt}, "handleType=3", nullptr},
        {"SQLFreeHandle", false, {SQL_HANDLE_DESC, kBogusDesc}, "handleType=4", nullptr},
        {"SQLFreeStmt", false, {kBogusStmt, 1}, "fOption=1", nullptr},
        {"SQLGetConnectAttr", true, {kBogusDbc, 109, p(1), neg(-4), p(2)},
         "Attribute=109 ValuePtr=AB0000001 BufferLength=-4 StringLengthPtr=AB0000002", nullptr},
        {"SQLGetConnectOption", true, {kBogusDbc, 109, p(1)}, "fOption=109 pvParam=AB0000001", nullptr},
        {"SQLGetCursorName", true, {kBogusStmt, p(1), 8, p(2)},
         "szCursor=AB0000001 cbCursorMax=8 pcbCursor=AB0000002", "szCursor=* cbCursorMax=32 pcbCursor=*"},
        {"SQLGetData", false, {kBogusStmt, 4, neg(-2), p(1), 50, p(2)},
         "icol=4 fCType=-2 rgbValue=AB0000001 cbValueMax=50 pcbValue=AB0000002", nullptr},
        {"SQLGetDescField", true, {kBogusDesc, 2, 1011, p(1), 64, p(2)},
         "RecNumber=2 FieldIdentifier=1011\nValuePtr=AB0000001 BufferLength=64 StringLengthPtr=AB0000002", nullptr},
        {"SQLGetDescRec", true, {kBogusDesc, 3, p(1), 16, p(2), p(3), p(4), p(5), p(6), p(7), p(8)},
         "RecNumber=3\nName=AB0000001 BufferLength=16 StringLengthPtr=AB0000002\nTypePtr=AB0000003 "
         "SubTypePtr=AB0000004 LengthPtr=AB0000005\nPrecisionPtr=AB0000006 ScalePtr=AB0000007 "
         "NullablePtr=AB0000008",
         nullptr},
        {"SQLGetDiagField", true, {SQL_HANDLE_ENV, kBogusEnv, 2, neg(-6), p(1), 12, p(2)}, diagField, nullptr},
        {"SQLGetDiagField", true, {SQL_HANDLE_DBC, kBogusDbc, 2, neg(-6), p(1), 12, p(2)}, diagField, nullptr},
        {"SQLGetDiagField", true, {SQL_HANDLE_STMT, kBogusStmt, 2, neg(-6), p(1), 12, p(2)}, diagField, nullptr},
        {"SQLGetDiagField", true, {SQL_HANDLE_DESC, kBogusDesc, 2, neg(-6), p(1), 12, p(2)}, diagField, nullptr},
        {"SQLGetDiagRec", true, {SQL_HANDLE_ENV, kBogusEnv, 1, p(1), p(2), p(3), 40, p(4)}, diagRec, diagRecW},
        {"SQLGetDiagRec", true, {SQL_HANDLE_DBC, kBogusDbc, 1, p(1), p(2), p(3), 40, p(4)}, diagRec, diagRecW},
        {"SQLGetDiagRec", true, {SQL_HANDLE_STMT, kBogusStmt, 1, p(1), p(2), p(3), 40, p(4)}, diagRec, diagRecW},
        {"SQLGetDiagRec", true, {SQL_HANDLE_DESC, kBogusDesc, 1, p(1), p(2), p(3), 40, p(4)}, diagRec, diagRecW},
        {"SQLGetEnvAttr", false, {kBogusEnv, 200, p(1), neg(-2), p(2)},
         "Attribute=200 ValuePtr=AB0000001 BufferLength=-2, StringLengthPtr=AB0000002", nullptr},
        {"SQLGetFunctions", false, {kBogusDbc, 44, p(1)}, "fFunction=44 pfExists=AB0000001", nullptr},
        {"SQLGetInfo", true, {kBogusDbc, 77, p(1), 30, p(2)},
         "fInfoType=77 rgbInfoValue=AB0000001 cbInfoValueMax=30 pcbInfoValue=AB0000002", nullptr},
        {"SQLGetStmtAttr", true, {kBogusStmt, neg(-2), 0xB1, neg(-4), p(2)},
         "Attribute=-2 ValuePtr=000000B1 BufferLength=-4 StringLengthPtr=AB0000002", nullptr},
        {"SQLGetStmtOption", false, {kBogusStmt, 0, p(1)}, "fOption=0 pvParam=AB0000001", nullptr},
        {"SQLGetTypeInfo", true, {kBogusStmt, neg(-9)}, "fSqlType=-9", nullptr},
        {"SQLMoreResults", false, {kBogusStmt}, "", nullptr},
        {"SQLNativeSql", true, {kBogusDbc, 0, neg(-3), p(1), 10, p(2)},
         "szSqlIn=0 cbSqlIn=-3 szSqlStr=AB0000001 cbSqlStrMax=10 pcbSqlStr=AB0000002",
         "szSqlIn=0 cbSqlIn=-3 szSqlStr=* cbSqlStrMax=40 pcbSqlStr=*"},
        {"SQLNumParams", false, {kBogusStmt, p(1)}, "pcpar=AB0000001", nullptr},
        {"SQLNumResultCols", false, {kBogusStmt, p(1)}, "pccol=AB0000001", nullptr},
        {"SQLParamData", false, {kBogusStmt, p(1)}, "prgbValue=AB0000001", nullptr},
        {"SQLParamOptions", false, {kBogusStmt, 10, p(1)}, "crow=10 pirow=AB0000001", nullptr},
        {"SQLPrimaryKeys", true, names6, qual6, nullptr},
        {"SQLProcedureColumns", true, names8,
         proc6 + " szColumnName=0 cbColumnName=4", nullptr},
        {"SQLProcedures", true, names6, proc6, nullptr},
        {"SQLPutData", false, {kBogusStmt, p(1), neg(-1)}, "rgbValue=AB0000001 cbValue=-1", nullptr},
        {"SQLRowCount", false, {kBogusStmt, p(1)}, "pcrow=AB0000001", nullptr},
        {"SQLSetConnectAttr", true, {kBogusDbc, 102, p(1), neg(-3)},
         "Attribute=102 ValuePtr=AB0000001 StringLength=-3", nullptr},
        {"SQLSetConnectOption", true, {kBogusDbc, 102, 0x100000001ull}, "fOption=102 vParam=4294967297", nullptr},
        {"SQLSetCursorName", true, {kBogusStmt, kText, 3}, "szCursor=* cbCursor=3", "szCursor=* cbCursor=-3"},
        {"SQLSetDescField", true, {kBogusDesc, 1, 1002, p(1), neg(-3)},
         "RecNumber=1 FieldIdentifier=1002\nValuePtr=AB0000001 StringLength=-3", nullptr},
        {"SQLSetDescRec", false, {kBogusDesc, 2, 3, neg(-4), neg(-5), 6, neg(-7), p(1), p(2), p(3)},
         "RecNumber=2\nType=3 SubType=-4 Length=-5 Precision=6 Scale=-7\nDataPtr=AB0000001 "
         "StringLengthPtr=AB0000002 IndicatorPtr=AB0000003",
         nullptr},
        {"SQLSetEnvAttr", false, {kBogusEnv, 200, p(1), neg(-3)}, "Attribute=200 ValuePtr=AB0000001 StringLength=-3",
         nullptr},
        {"SQLSetParam", false, {kBogusStmt, 1, neg(-2), 12, 20, 2, p(1), p(2)},
         "ipar=1 fCType=-2 fSqlType=12 cbColDef=20 ibScale=2 rgbValue=AB0000001 pcbValue=AB0000002", nullptr},
        {"SQLSetPos", false, {kBogusStmt, 0x100000002ull, 1, 0}, "irow=2 fOption=1 fLock=0", nullptr},
        {"SQLSetStmtAttr", true, {kBogusStmt, 9, p(1), neg(-5)}, "Attribute=9 ValuePtr=AB0000001 StringLength=-5",
         nullptr},
        {"SQLSetStmtOption", false, {kBogusStmt, 0, 0xB1}, "fOption=0 vParam=000000B1", nullptr},
        {"SQLSpecialColumns", true, {kBogusStmt, 1, 0, 1, 0, neg(-3), 0, 3, 0, 1},
         "fColType=1 szTableQual=0 cbTableQual=1 szTableOwner=0 cbTableOwner=-3 szTableName=0 cbTableName=3 "
         "fScope=0 fNullable==1",
         nullptr},
        {"SQLStatistics", true, {kBogusStmt, 0, 1, 0, neg(-3), 0, 3, 1, 0},
         qual6 + " fUnique=1 fAccuracy=0", nullptr},
        {"SQLTablePrivileges", true, names6, qual6, nullptr},
        {"SQLTables", true, names8,
         qual6 + " szTableType=0 cbTableType=4", nullptr},
        {"SQLTransact", false, {kBogusEnv, 0, 1}, "fType=1", nullptr},
        {"SQLTransact", false, {kEnv, kDbc, 0}, "fType=0", nullptr},
        {"SQLEndTran", false, {SQL_HANDLE_ENV, kEnv, 1}, "fType=1", nullptr},
        {"SQLEndTran", false, {SQL_HANDLE_DBC, kDbc, 0}, "fType=0", nullptr},
    };
    const bool wide = GetParam();
    auto r = InChild(path(), wide, trace, [&](const Lib& lib) {
        const char narrowText[] = "abcdefgh";
        const SQLWCHAR wideText[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0};
        // out receives the handle from the calls given kOut. env and dbc are filled from it once
        // and then kept, so the later SQLAllocEnv row can overwrite out without changing what kEnv
        // and kDbc stand for.
        SQLHANDLE out = nullptr, env = nullptr, dbc = nullptr;
        for (const Case& c : cases) {
            uint64_t a[13] = {0};
            for (size_t i = 0; i < c.args.size(); ++i) {
                const uint64_t v = c.args[i];
                // Replaces the markers and passes other values through unchanged. The text is
                // chosen by build, since the wide exports read SQLWCHAR units and the narrow ones
                // bytes.
                a[i] = v == kText ? reinterpret_cast<uintptr_t>(wide ? static_cast<const void*>(wideText)
                                                                     : static_cast<const void*>(narrowText))
                       : v == kOut ? reinterpret_cast<uintptr_t>(&out)
                       : v == kEnv ? reinterpret_cast<uintptr_t>(env)
                       : v == kDbc ? reinterpret_cast<uintptr_t>(dbc)
                                   : v;
            }
            auto f = lib.fn<Generic>(c.strings ? lib.w(c.name) : c.name);
            // The return code is not checked: what this test compares is the trace, and the rows
            // mix calls that should succeed with calls on ids that name nothing.
            f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
            // The first two calls give the child its environment and connection.
            if (!env) env = out;
            else if (!dbc) dbc = out;
        }
    });
    // The parent parses the trace next, so it stops here if the child did not get through all
    // rows.
    ASSERT_TRUE(r.exited && r.status == 0) << r.out << r.err;

    // The trace as calls: the entry line, the argument lines, the return line.
    struct Traced {
        std::string name, args;
    };
    std::vector<Traced> calls;
    const std::string text = zdx_test::read_text_file(trace);
    // A blank line followed by a bracket marks the start of a call, whereas a return line has a
    // bracket but no blank line before it. The search resumes one character later, so back-to-back
    // calls are not skipped.
    for (size_t at = text.find("\n\n["); at != std::string::npos; at = text.find("\n\n[", at + 1)) {
        const size_t head = at + 2, headEnd = text.find('\n', head);
        const size_t name = text.find("] SQL", head);
        // Bracketed entries whose own first line holds no SQL name are passed over; without the
        // headEnd test the name of a later call would be picked up instead.
        if (name == std::string::npos || name > headEnd) continue;
        // The name starts two characters on, after the bracket and blank, and ends at the blank
        // before the handle or at the line end if no handle is shown.
        const size_t nameEnd = text.find_first_of(" \n", name + 2);
        // Finds the return line, the next one that starts with a bracket. If it follows the entry
        // line directly, ret equals headEnd and there are no arguments; otherwise the lines in
        // between are taken without the line ends around them.
        const size_t ret = text.find("\n[", headEnd);
        calls.push_back({text.substr(name + 2, nameEnd - name - 2),
                         ret == headEnd ? "" : text.substr(headEnd + 1, ret - headEnd - 1)});
    }
    // want matches got, where '*' in want stands for one or more hex digits.
    auto matches = [](const std::string& want, const std::string& got) {
        // g walks through got while w walks through want. A '*' takes as many hex digits as it can
        // without backing up, so in want it must be followed by a character that is not a hex
        // digit, or by the end. "phenv=*" matches "phenv=7FFC10" but not "phenv=".
        size_t g = 0;
        for (size_t w = 0; w < want.size(); ++w) {
            if (want[w] != '*') {
                if (g >= got.size() || got[g++] != want[w]) return false;
                continue;
            }
            if (g >= got.size() || !isxdigit(static_cast<unsigned char>(got[g]))) return false;
            while (g < got.size() && isxdigit(static_cast<unsigned char>(got[g]))) ++g;
        }
        // Both strings must be used up, so extra text at the end of a traced line counts as a
        // mismatch.
        return g == got.size();
    };
    // Guards the loop below, which indexes calls by the row number. A call that traced nothing, or
    // twice, would also shift the later rows against their expectations, so the full trace is
    // printed instead.
    ASSERT_EQ(calls.size(), cases.size()) << text;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string name = c.strings && wide ? std::string(c.name) + "W" : c.name;
        if (name == "SQLEndTran") name = "SQLTransact";   // it runs SQLTransact's descriptors
        EXPECT_EQ(calls[i].name, name) << i;
        const std::string want = wide && c.wantWide ? c.wantWide : c.want;
        EXPECT_TRUE(matches(want, calls[i].args)) << name << "\n want: " << want << "\n  got: " << calls[i].args;
    }
    zdx_test::remove_tree(dir);
}

// Unloads and reloads the library's state through its own entry points, without dlclose, then
// checks the setup and XA exports. LibMain has to come after WEP, as allocation is refused in
// between.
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
        // The wide build appends its marker directly, with no blank before "(Unicode)". Both setup
        // exports must use this same text, one as the last part of a registry path and one alone.
        const std::string desc = std::string("Zandorix SQLServer Driver (Vantor Edition)") + (wide ? "(Unicode)" : "");
        // The right side is a std::string, so this compares the contents of buf and not an
        // address.
        CHILD_CHECK(buf == "SOFTWARE\\Zandorix Software\\" + desc);
        CHILD_CHECK(lib.fn<int (*)(char*, int)>("GetSetupDatabase")(buf, sizeof buf) == 1);
        CHILD_CHECK(buf == desc);

        // The XA exports answer that nothing is there yet.
        SQLHANDLE xa = reinterpret_cast<SQLHANDLE>(1);
        // xa starts as 1 so that the null check after the call proves the failing export cleared
        // it. The connection variant is given a null output pointer and must return the error
        // without writing through it.
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLHENV*)>("SQLGetXaEnv")(&xa) == SQL_ERROR);
        CHILD_CHECK(xa == nullptr);
        CHILD_CHECK(lib.fn<SQLRETURN (*)(SQLHDBC*)>("SQLGetXaConnect")(nullptr) == SQL_ERROR);
        void* sw = reinterpret_cast<void*>(1);
        // The constant does not fit a positive int32_t, so it is cast to the signed type the
        // export returns; both sides then compare as -2147467259.
        CHILD_CHECK(lib.fn<int32_t (*)(uint32_t, void**)>("GetXaSwitch")(0, &sw) == static_cast<int32_t>(0x80004005u));
    });
    EXPECT_TRUE(r.exited && r.status == 0) << r.out << r.err;
}

// Runs each test of the suite for both builds. The name function gives readable endings, such as
// Builds/Direct.LibraryLifeAndSetupExports/Unicode, in place of the index numbers 0 and 1; gtest
// accepts just letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Builds, Direct, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unicode" : "Ansi"; });

}  // namespace
