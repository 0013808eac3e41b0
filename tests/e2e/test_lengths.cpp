// Each library loaded with dlopen and called directly, connected to
// embedded H2: every function that takes a string, or returns one into a
// buffer, refuses a length below 0 (other than SQL_NTS for a string given)
// with HY090, in either width. The Driver Manager checks lengths itself, so
// only a direct call shows what the driver does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

#include <sql.h>
#include <sqlext.h>

#include "harness/driver_process.h"
#include "test_paths.h"

namespace {

using Generic = SQLRETURN (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                              uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

// The handle a call is made on.
enum class On { Dbc, Unconnected, Stmt, Prepared, Ipd, Ird };

// One argument after the handle: a number, a string of the library's width,
// an output buffer or the address of a length.
struct Arg {
    // Decides which other member counts: value for Num, text for Str, neither for Buf and Len,
    // whose addresses are filled in only when the call is made.
    enum { Num, Str, Buf, Len } kind;
    int64_t value = 0;
    const char* text = "";
};
Arg num(int64_t v) { return {Arg::Num, v}; }
Arg str(const char* t) { return {Arg::Str, 0, t}; }
Arg buf() { return {Arg::Buf}; }
Arg len() { return {Arg::Len}; }

// One call to try. The handle is not among args, and at most 12 arguments fit, because the
// argument array has 13 slots and the handle takes the first. SQLForeignKeys uses all 12.
struct Call {
    const char* name;
    bool strings;   // W suffix in the Unicode build
    On on;
    std::vector<Arg> args;
};

// SQL_NTS is -3, so -5 cannot be taken for "null-terminated".
constexpr int64_t kBad = -5;       // a string length below 0, not SQL_NTS
constexpr int64_t kBadBuf = -1;    // a buffer length below 0

class Library {
public:
    explicit Library(bool wide) : wide_(wide)
    {
        zdx_test::driver_process("zdx_e2e_len_");
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a call.
        // RTLD_LOCAL keeps the library's symbols out of the global scope, so the SQL functions
        // have to be fetched through this handle.
        handle_ = dlopen(wide ? ZDX_LIB_WIDE : ZDX_LIB_NARROW, RTLD_NOW | RTLD_LOCAL);
    }
    // Check this before calling fn: on Linux a null handle makes dlsym search the whole process,
    // which could find a function of another library.
    bool loaded() const { return handle_ != nullptr; }
    bool wide() const { return wide_; }

    // F has to be spelled out by the caller and is not checked against the real signature. The
    // result is null when the library exports no such name.
    template <class F>
    F fn(const std::string& name) const
    {
        return reinterpret_cast<F>(dlsym(handle_, name.c_str()));
    }
    // Uses only the name and the strings flag of c, so a Call with any handle kind and no
    // arguments will do for a lookup. SQLTables becomes SQLTablesW in the Unicode build and stays
    // SQLTables in the other.
    Generic generic(const Call& c) const
    {
        return fn<Generic>(std::string(c.name) + (c.strings && wide_ ? "W" : ""));
    }
    // A string argument in the library's width, kept until the library goes.
    uint64_t text(const char* t)
    {
        if (!wide_) return reinterpret_cast<uint64_t>(t);
        // Widens byte by byte, which is right for ASCII only: "c1" becomes the units 0x63 and
        // 0x31. Text beyond ASCII would need a real conversion.
        wideTexts_.emplace_back(t, t + strlen(t));
        wideTexts_.back().push_back(u'\0');
        return reinterpret_cast<uint64_t>(wideTexts_.back().data());
    }
    // The first diagnostic's SQLSTATE ("none" when there is none).
    std::string state(SQLSMALLINT type, SQLHANDLE h) const
    {
        // type must match the kind of h, otherwise the lookup itself fails and reads as "none".
        // Call this straight after the function being examined, as the next ODBC call on the same
        // handle discards its diagnostics.
        SQLINTEGER native = 0;
        SQLSMALLINT n = 0;
        if (wide_) {
            SQLWCHAR st[6] = {}, msg[300] = {};
            auto get = fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*,
                                        SQLSMALLINT, SQLSMALLINT*)>("SQLGetDiagRecW");
            if (!SQL_SUCCEEDED(get(type, h, 1, st, &native, msg, 300, &n))) return "none";
            // Five units are the whole SQLSTATE, and they are plain ASCII, so narrowing each one
            // loses nothing.
            return std::string(st, st + 5);
        }
        SQLCHAR st[6] = "", msg[300] = "";
        auto get = fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                                    SQLSMALLINT*)>("SQLGetDiagRec");
        if (!SQL_SUCCEEDED(get(type, h, 1, st, &native, msg, sizeof msg, &n))) return "none";
        return reinterpret_cast<char*>(st);
    }

private:
    bool wide_;
    void* handle_ = nullptr;
    std::vector<std::u16string> wideTexts_;
};

// The parameter is true for the Unicode build and false for the ANSI one.
class Lengths : public ::testing::TestWithParam<bool> {};

TEST_P(Lengths, EveryStringLengthBelowZeroIsRefused)
{
    Library lib(GetParam());
    ASSERT_TRUE(lib.loaded()) << dlerror();
    auto alloc = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
    auto setEnv = lib.fn<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr");
    auto freeh = lib.fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
    // These three go through the generic pointer because their names differ between the builds;
    // the handle functions above have one name in both.
    auto connect = lib.generic({"SQLDriverConnect", true, On::Dbc, {}});
    auto getStmtAttr = lib.generic({"SQLGetStmtAttr", true, On::Stmt, {}});
    auto prepare = lib.generic({"SQLPrepare", true, On::Stmt, {}});

    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr, unconnected = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    // ODBC wants the version set before a connection is allocated on the environment.
    ASSERT_EQ(setEnv(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    // Kept unconnected for SQLConnect and SQLDriverConnect, which on an open connection would fail
    // for that reason instead of for the length.
    ASSERT_EQ(alloc(SQL_HANDLE_DBC, env, &unconnected), SQL_SUCCESS);
    const char* cs =
        "JDBC={org.h2.jdbcx.JdbcDataSource;org.h2.jdbcx.JdbcDataSource};URL={URL=jdbc:h2:mem:lengths};UID=sa";
    // SQLDriverConnect takes eight arguments, ending with SQL_DRIVER_NOPROMPT; the zeros after it
    // only fill the 13 slots.
    const SQLRETURN rc = connect(reinterpret_cast<uint64_t>(dbc), 0, lib.text(cs), static_cast<uint64_t>(SQL_NTS), 0,
                                 0, 0, SQL_DRIVER_NOPROMPT, 0, 0, 0, 0, 0);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << lib.state(SQL_HANDLE_DBC, dbc);
    SQLHSTMT stmt = nullptr, prepared = nullptr;
    ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc, &prepared), SQL_SUCCESS);
    // Gives the statement a result with one column, so that the calls asking for column 1 have
    // nothing wrong but their length.
    ASSERT_EQ(prepare(reinterpret_cast<uint64_t>(prepared), lib.text("SELECT 1 AS A"), static_cast<uint64_t>(SQL_NTS),
                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
              SQL_SUCCESS);
    SQLHDESC ipd = nullptr, ird = nullptr;
    getStmtAttr(reinterpret_cast<uint64_t>(stmt), SQL_ATTR_IMP_PARAM_DESC, reinterpret_cast<uint64_t>(&ipd), 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0);
    // Taken from the prepared statement because its row descriptor describes a column. Both
    // descriptors belong to their statements and are not freed separately below.
    getStmtAttr(reinterpret_cast<uint64_t>(prepared), SQL_ATTR_IMP_ROW_DESC, reinterpret_cast<uint64_t>(&ird), 0, 0,
                0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_TRUE(ipd && ird);

    const int64_t nts = SQL_NTS;
    // Each entry holds exactly one bad length; its other strings are null with length 0 or carry
    // SQL_NTS, so HY090 can only point at that one. A function appears twice where it has two
    // lengths worth trying, such as the catalog and the table type of SQLTables.
    const std::vector<Call> calls = {
        // Strings given.
        {"SQLExecDirect", true, On::Stmt, {str("SELECT 1"), num(kBad)}},
        {"SQLPrepare", true, On::Stmt, {str("SELECT 1"), num(kBad)}},
        {"SQLNativeSql", true, On::Dbc, {str("SELECT 1"), num(kBad), buf(), num(64), len()}},
        {"SQLSetCursorName", true, On::Stmt, {str("c1"), num(kBad)}},
        {"SQLConnect", true, On::Unconnected, {str("dsn"), num(kBad), str("u"), num(nts), str("p"), num(nts)}},
        {"SQLDriverConnect", true, On::Unconnected,
         {num(0), str("DSN=dsn"), num(kBad), buf(), num(64), len(), num(SQL_DRIVER_NOPROMPT)}},
        {"SQLColumnPrivileges", true, On::Stmt,
         {str("c"), num(kBad), num(0), num(0), str("T"), num(nts), num(0), num(0)}},
        {"SQLColumns", true, On::Stmt, {str("c"), num(kBad), num(0), num(0), num(0), num(0), num(0), num(0)}},
        {"SQLForeignKeys", true, On::Stmt,
         {num(0), num(0), num(0), num(0), str("T"), num(kBad), num(0), num(0), num(0), num(0), num(0), num(0)}},
        {"SQLPrimaryKeys", true, On::Stmt, {num(0), num(0), str("s"), num(kBad), str("T"), num(nts)}},
        {"SQLProcedureColumns", true, On::Stmt, {num(0), num(0), num(0), num(0), str("p"), num(kBad), num(0), num(0)}},
        {"SQLProcedures", true, On::Stmt, {num(0), num(0), num(0), num(0), str("p"), num(kBad)}},
        {"SQLSpecialColumns", true, On::Stmt,
         {num(SQL_BEST_ROWID), num(0), num(0), num(0), num(0), str("T"), num(kBad), num(SQL_SCOPE_CURROW),
          num(SQL_NULLABLE)}},
        {"SQLStatistics", true, On::Stmt,
         {num(0), num(0), num(0), num(0), str("T"), num(kBad), num(SQL_INDEX_ALL), num(SQL_QUICK)}},
        {"SQLTablePrivileges", true, On::Stmt, {num(0), num(0), num(0), num(0), str("T"), num(kBad)}},
        {"SQLTables", true, On::Stmt, {str("c"), num(kBad), num(0), num(0), num(0), num(0), num(0), num(0)}},
        {"SQLTables", true, On::Stmt, {num(0), num(0), num(0), num(0), num(0), num(0), str("TABLE"), num(kBad)}},
        {"SQLSetConnectAttr", true, On::Dbc, {num(SQL_ATTR_CURRENT_CATALOG), str("c"), num(kBad)}},
        {"SQLSetDescField", true, On::Ipd, {num(1), num(SQL_DESC_NAME), str("n"), num(kBad)}},
        // Buffers for strings returned.
        {"SQLNativeSql", true, On::Dbc, {str("SELECT 1"), num(nts), buf(), num(kBadBuf), len()}},
        {"SQLGetCursorName", true, On::Stmt, {buf(), num(kBadBuf), len()}},
        {"SQLDriverConnect", true, On::Unconnected,
         {num(0), str("DSN=dsn"), num(nts), buf(), num(kBadBuf), len(), num(SQL_DRIVER_NOPROMPT)}},
        {"SQLDescribeCol", true, On::Prepared, {num(1), buf(), num(kBadBuf), len(), num(0), num(0), num(0), num(0)}},
        {"SQLColAttribute", true, On::Prepared, {num(1), num(SQL_DESC_NAME), buf(), num(kBadBuf), len(), num(0)}},
        {"SQLGetInfo", true, On::Dbc, {num(SQL_DBMS_NAME), buf(), num(kBadBuf), len()}},
        {"SQLGetConnectAttr", true, On::Dbc, {num(SQL_ATTR_CURRENT_CATALOG), buf(), num(kBadBuf), len()}},
        {"SQLGetDescField", true, On::Ird, {num(1), num(SQL_DESC_NAME), buf(), num(kBadBuf), len()}},
        {"SQLGetDescRec", true, On::Ird,
         {num(1), buf(), num(kBadBuf), len(), num(0), num(0), num(0), num(0), num(0), num(0)}},
    };
    // Gathers the failures so that one run names every function that accepts a bad length, not
    // just the first.
    std::string wrong;
    for (const Call& c : calls) {
        uint64_t h = 0;
        // Holds for Stmt and Prepared; the other cases replace it, since the diagnostics are
        // looked up by handle type.
        SQLSMALLINT type = SQL_HANDLE_STMT;
        switch (c.on) {
        case On::Dbc: h = reinterpret_cast<uint64_t>(dbc); type = SQL_HANDLE_DBC; break;
        case On::Unconnected: h = reinterpret_cast<uint64_t>(unconnected); type = SQL_HANDLE_DBC; break;
        case On::Stmt: h = reinterpret_cast<uint64_t>(stmt); break;
        case On::Prepared: h = reinterpret_cast<uint64_t>(prepared); break;
        case On::Ipd: h = reinterpret_cast<uint64_t>(ipd); type = SQL_HANDLE_DESC; break;
        case On::Ird: h = reinterpret_cast<uint64_t>(ird); type = SQL_HANDLE_DESC; break;
        }
        // Ample for the largest valid length in the table: 64 characters, 128 bytes in UTF-16.
        char out[512];
        // Some functions write a 16-bit length here and others a 32-bit one; four bytes hold
        // either.
        SQLINTEGER outLen = 0;
        // The handle goes first and the remaining slots start at zero, so unused ones pass null or
        // 0.
        uint64_t a[13] = {h};
        for (size_t i = 0; i < c.args.size(); ++i) {
            const Arg& x = c.args[i];
            // The cast sign-extends: -5 becomes 0xFFFFFFFFFFFFFFFB, whose low 16 or 32 bits still
            // read as -5, whichever width the function declares.
            a[i + 1] = x.kind == Arg::Num   ? static_cast<uint64_t>(x.value)
                       : x.kind == Arg::Str ? lib.text(x.text)
                       : x.kind == Arg::Buf ? reinterpret_cast<uint64_t>(out)
                                            : reinterpret_cast<uint64_t>(&outLen);
        }
        auto f = lib.generic(c);
        ASSERT_NE(f, nullptr) << c.name;
        // All 13 slots are passed whatever the function declares. This relies on a 64-bit calling
        // convention where each integer or pointer takes a full register or stack slot and surplus
        // ones are ignored.
        const SQLRETURN r = f(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12]);
        const std::string st = lib.state(type, reinterpret_cast<SQLHANDLE>(h));
        // Both must hold: an error with another state means the call failed for some other reason.
        // An accepted length would show as, for example, "SQLTables returned 0 none".
        if (r != SQL_ERROR || st != "HY090")
            wrong += std::string(c.name) + " returned " + std::to_string(r) + " " + st + "\n";
    }
    EXPECT_EQ(wrong, "");

    // Children go before parents, and the open connection is disconnected before it is freed, as
    // ODBC requires. The unconnected handle needs no disconnect.
    freeh(SQL_HANDLE_STMT, stmt);
    freeh(SQL_HANDLE_STMT, prepared);
    lib.fn<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect")(dbc);
    freeh(SQL_HANDLE_DBC, dbc);
    freeh(SQL_HANDLE_DBC, unconnected);
    freeh(SQL_HANDLE_ENV, env);
}

INSTANTIATE_TEST_SUITE_P(Builds, Lengths, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Unicode" : "Ansi"; });

}  // namespace
