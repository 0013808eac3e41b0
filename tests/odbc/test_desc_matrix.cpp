// Every answer of the descriptor and column-attribute functions, compared
// with golden/desc_matrix.txt: the type rules per type code; every field of
// every descriptor kind read and written, at record 0, 1 and beyond the
// count; the column attributes of a column of every SQL type through the
// IRD, SQLColAttribute and SQLColAttributes; the ARD, APD and IPD after
// binding every C and SQL type; the consistency rules of CONCISE_TYPE, TYPE
// and the interval code on an explicit descriptor; SQLCopyDesc between every
// pair of kinds; SQLGetDescRec and SQLSetDescRec.
//
// A token reads field=answer: a value (16, 32 or 64 bits by the length the
// call gave, 'text', &buffer for a pointer the test handed over), ~STATE:
// for SQL_SUCCESS_WITH_INFO, !STATE for SQL_ERROR, ND for SQL_NO_DATA, -
// for an output left alone.
//
// ZDX_UPDATE_GOLDEN=1 rewrites the file from the current results; review the
// difference before keeping it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "connect_fixture.h"
#include "harness/odbcinst_cache.h"
#include "test_paths.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/desc/desc_types.h"
#include "odbc/stmt/bind.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

using zdx_test::DriverConnect;
using zdx_test::EnvConn;

namespace {

// The ODBC prototypes take a non-const SQLCHAR*, so the cast drops const. The text must be one the
// callee only reads: string literals are passed here, and a c_str() that lives until the call
// returns.
SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }
// ODBC passes integer fields and attributes by value in the pointer argument. Going through
// intptr_t keeps the sign, so a code such as -150 arrives as -150.
SQLPOINTER Int(intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

// Every code a type rule could answer for: the SQL and C types, their ODBC 2
// forms, the intervals, SQL_C_DEFAULT, and codes next to them that are none.
std::vector<int> TypeCodes()
{
    // 45 + 25 + 4 = 74 codes. Their order is the order of the golden lines, so a code added in the
    // middle moves the lines after it.
    std::vector<int> t;
    for (int i = -30; i <= 14; ++i) t.push_back(i);
    for (int i = 90; i <= 114; ++i) t.push_back(i);
    for (int i : {-150, -155, 1111, 2000}) t.push_back(i);
    return t;
}

// The SQL types of the result columns and parameters.
const int kSqlTypes[] = {-11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 1,   2,   3,   4,   5,   6,   7,   8,
                         9,   10,  11, 12, 91, 92, 93, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
                         113, 0,   99, -150};

// The C types bound.
const int kCTypes[] = {SQL_C_CHAR,      SQL_C_WCHAR,     SQL_C_BINARY,   SQL_C_BIT,       SQL_C_TINYINT,
                       SQL_C_STINYINT,  SQL_C_UTINYINT,  SQL_C_SHORT,    SQL_C_SSHORT,    SQL_C_USHORT,
                       SQL_C_LONG,      SQL_C_SLONG,     SQL_C_ULONG,    SQL_C_SBIGINT,   SQL_C_UBIGINT,
                       SQL_C_FLOAT,     SQL_C_DOUBLE,    SQL_C_NUMERIC,  SQL_C_DATE,      SQL_C_TIME,
                       SQL_C_TIMESTAMP, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_GUID,
                       SQL_C_DEFAULT,   SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_HOUR_TO_SECOND, 1234};

// Field identifiers asked: every ODBC 2 and 3 attribute and descriptor field,
// the driver's own and neighbours that are none.
std::vector<int> FieldIds()
{
    // 41 + 14 + 4 = 59 identifiers, asked in this order within a golden line. A new identifier
    // changes each line built from this list.
    std::vector<int> f;
    for (int i = 0; i <= 40; ++i) f.push_back(i);
    for (int i = 1001; i <= 1014; ++i) f.push_back(i);
    for (int i : {1053, 1055, 1099, 1100}) f.push_back(i);
    return f;
}

// The record fields whose answers follow the type.
const int kTypeFields[] = {2, 3, 4, 5, 6, 8, 9, 12, 13, 14, 26, 27, 28, 32, 1002, 1003, 1005, 1006, 1007, 1013};
// The fields a record of an application descriptor or an explicit one keeps.
const int kRecordFields[] = {2, 26, 32, 1002, 1003, 1004, 1005, 1006, 1007, 1009, 1010, 1013};
// Compared with kRecordFields this leaves out the pointer fields 1004, 1009 and 1010 and adds 8,
// 9, 12, 14, 29, 33, 1008, 1011 and 1012.
const int kIpdFields[] = {2, 8, 9, 12, 14, 26, 29, 32, 33, 1002, 1003, 1005, 1006, 1007, 1008, 1011, 1012, 1013};
// Read at record 0 of the target after a copy, to show what SQLCopyDesc did to the header.
const int kHeaderFields[] = {20, 21, 24, 25, 34, 1001, 1099};

// Buffers whose addresses the answers may hold.
struct Buffers {
    // Larger than the longest buffer length the bindings state, which is 100.
    char data[256];
    SQLLEN len[4];
    SQLLEN ind[4];
    SQLUSMALLINT status[8];
    SQLLEN offset;
    SQLULEN processed;
    char name[8] = "nm";
    std::map<uintptr_t, std::string> names() const
    {
        // Addresses change from run to run, so the golden file holds these labels in their place.
        // Only the start of each buffer is listed: a pointer into the middle of one finds no
        // label.
        return {{reinterpret_cast<uintptr_t>(data), "&data"},      {reinterpret_cast<uintptr_t>(len), "&len"},
                {reinterpret_cast<uintptr_t>(ind), "&ind"},        {reinterpret_cast<uintptr_t>(status), "&status"},
                {reinterpret_cast<uintptr_t>(&offset), "&offset"}, {reinterpret_cast<uintptr_t>(&processed), "&processed"},
                {reinterpret_cast<uintptr_t>(name), "&name"}};
    }
};
// One object with static storage, so the addresses handed to the driver stay valid across
// statements, and WriteValue and Value agree on them.
Buffers g_buf;

// The argument is a long long, so the format needs exactly one %lld. The result is cut at 63
// characters.
std::string Fmt(const char* f, long long v)
{
    char b[64];
    snprintf(b, sizeof b, f, v);
    return b;
}

// Stops at the terminator or after max bytes, whichever comes first, so a text left without a
// terminator is not read past max.
std::string Quoted(const char* p, size_t max)
{
    std::string s = "'";
    for (size_t i = 0; i < max && p[i]; ++i) s += p[i];
    return s + "'";
}

// A value of the length an answer gave.
std::string Value(const unsigned char* buf, long long len)
{
    // The length alone chooses the form, not the field. A text of 2, 4 or 8 bytes therefore prints
    // as a number too: "ID" with length 2 gives 0x4449 = 17481 on a little-endian machine.
    if (len == 2) {
        int16_t v;
        memcpy(&v, buf, 2);
        return Fmt("%lld", v);
    }
    if (len == 4) {
        int32_t v;
        memcpy(&v, buf, 4);
        return Fmt("%lld", v);
    }
    if (len == 8) {
        int64_t v;
        memcpy(&v, buf, 8);
        const auto names = g_buf.names();
        // The labels are looked up before the range test, so a known address always gets its name.
        // A null pointer is not in the map and prints as 0.
        auto it = names.find(static_cast<uintptr_t>(v));
        if (it != names.end()) return it->second;
        // An eight-byte answer this far from zero is taken for an address the test did not hand
        // over. It prints as a fixed word because its value would differ in each run.
        if (v > -1000000 && v < 1000000) return Fmt("%lld", v);
        return "ptr";
    }
    // Any other length is read as text, with the reported length behind it: 'INTEGER'/7. The 64 is
    // the buffer length GetField states, so a longer reported length shows beside the shortened
    // text.
    return Quoted(reinterpret_cast<const char*>(buf), 64) + Fmt("/%lld", len);
}

std::string StateOf(SQLSMALLINT type, SQLHANDLE h)
{
    // Reads only the first diagnostic record, and must run before another call on the same handle
    // replaces it. "?" stands for a handle without a record, and also for a message that does not
    // fit the 300 bytes, which returns SQL_SUCCESS_WITH_INFO.
    SQLCHAR state[6] = "";
    SQLINTEGER native = 0;
    SQLCHAR text[300];
    SQLSMALLINT len = 0;
    if (SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len) != SQL_SUCCESS) return "?";
    return reinterpret_cast<char*>(state);
}

// The answer's token, or empty for SQL_SUCCESS (the value follows).
std::string Outcome(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h)
{
    // Success yields an empty string so that callers can append the value directly; with
    // information the prefix ends in ':' and the value follows. Other codes keep their number, so
    // SQL_INVALID_HANDLE reads rc-2.
    switch (rc) {
    case SQL_SUCCESS: return "";
    case SQL_SUCCESS_WITH_INFO: return "~" + StateOf(type, h) + ":";
    case SQL_NO_DATA: return "ND";
    case SQL_ERROR: return "!" + StateOf(type, h);
    default: return Fmt("rc%lld", rc);
    }
}

std::string GetField(SQLHDESC d, int rec, int field)
{
    unsigned char buf[80];
    // The fill makes a partly written answer visible: if the driver reports four bytes but writes
    // two, the 0xAB bytes enter the printed number.
    memset(buf, 0xAB, sizeof buf);
    // -7 marks a length the driver did not touch. It prints as "-" and the buffer is then not read
    // at all.
    SQLINTEGER len = -7;
    const SQLRETURN rc = SQLGetDescField(d, static_cast<SQLSMALLINT>(rec), static_cast<SQLSMALLINT>(field), buf, 64, &len);
    std::string out = Outcome(rc, SQL_HANDLE_DESC, d);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) out += len == -7 ? std::string("-") : Value(buf, len);
    return out;
}

using AttrFn = SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*, SQLLEN*);

// Gives SQLColAttributes the exact type of AttrFn, so that Attr can call either function through
// one pointer.
SQLRETURN ColAttributes2(SQLHSTMT h, SQLUSMALLINT c, SQLUSMALLINT f, SQLPOINTER t, SQLSMALLINT b, SQLSMALLINT* l,
                         SQLLEN* n)
{
    return SQLColAttributes(h, c, f, t, b, l, n);
}

std::string Attr(AttrFn fn, SQLHSTMT h, int col, int field)
{
    char text[80];
    memset(text, 0xAB, sizeof text);
    // The two outputs get different marks. A type code of -7 (SQL_BIT) is a real numeric answer,
    // so that output starts at -777 instead.
    SQLSMALLINT tl = -7;
    SQLLEN num = -777;
    const SQLRETURN rc =
        fn(h, static_cast<SQLUSMALLINT>(col), static_cast<SQLUSMALLINT>(field), text, 64, &tl, &num);
    std::string out = Outcome(rc, SQL_HANDLE_STMT, h);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return out;
    // The parts are number, text length and text. An attribute that answers with the text ID and
    // leaves the number alone reads -/2/'ID'; a numeric one that leaves the length alone reads
    // 4/-. An empty text that was written still shows as '', because its terminator replaced the
    // fill.
    out += num == -777 ? std::string("-") : Fmt("%lld", num);
    out += tl == -7 ? std::string("/-") : Fmt("/%lld", tl);
    if (static_cast<unsigned char>(text[0]) != 0xAB) out += "/" + Quoted(text, 64);
    return out;
}

// Success becomes "ok", since an empty token would vanish from the line. The length matters only
// for NAME; the other callers leave it 0.
std::string SetField(SQLHDESC d, int rec, int field, SQLPOINTER value, SQLINTEGER len = 0)
{
    const SQLRETURN rc = SQLSetDescField(d, static_cast<SQLSMALLINT>(rec), static_cast<SQLSMALLINT>(field), value, len);
    std::string out = Outcome(rc, SQL_HANDLE_DESC, d);
    return out.empty() ? "ok" : out;
}

// Builds the description the fake agent hands to the driver, for result columns and parameters
// alike.
COLDESC Col(const char* name, int sqlType, uint32_t bindType, int32_t precision, int16_t scale)
{
    COLDESC c{};
    // The struct is zeroed first and the copy stops one byte short, so the name is terminated even
    // when it is cut.
    strncpy(c.cd_name, name, sizeof c.cd_name - 1);
    c.cd_sqltype = sqlType;
    c.cd_type16 = static_cast<int16_t>(sqlType);
    c.cd_bindtype = static_cast<int32_t>(bindType);
    c.cd_precision = precision;
    c.cd_dispsize = precision + 2;
    c.cd_buflen = precision;
    c.cd_scale = scale;
    // All columns and parameters built here carry the same flags, so differences between their
    // answers come from type, storage, name, precision and scale.
    c.cd_flags = 1 | (3 << 4);
    return c;
}

// Chooses the storage a column of this SQL type is described with. The ODBC 2 and 3 codes of date,
// time and timestamp share theirs; what is not listed, such as DECIMAL, the intervals and unknown
// codes, is described as character storage. Unsigned storage is never chosen here: the tests that
// need it add such columns themselves.
uint32_t BindTypeFor(int t)
{
    switch (t) {
    case SQL_INTEGER: return BT_INTEGER;
    case SQL_SMALLINT: return BT_SMALLINT;
    case SQL_TINYINT: return BT_TINYINT;
    case SQL_BIT: return BT_BIT;
    case SQL_REAL: return BT_REAL;
    case SQL_FLOAT: case SQL_DOUBLE: return BT_DOUBLE;
    case SQL_TYPE_DATE: case SQL_DATE: return BT_DATE;
    case SQL_TYPE_TIME: case SQL_TIME: return BT_TIME;
    case SQL_TYPE_TIMESTAMP: case SQL_TIMESTAMP: return BT_TIMESTAMP;
    case SQL_WCHAR: case SQL_WVARCHAR: return BT_WSTRING;
    case SQL_BINARY: case SQL_VARBINARY: return BT_BINARY4;
    default: return BT_CSTRING;
    }
}

// A named array because a string literal cannot be a template argument.
constexpr char kDsn[] = "dm_dsn";

// Holds one connection and the answer lines of one test. A test scripts the fake agent, drives the
// driver through ODBC calls, turns each answer into a token in lines_, and ends by comparing them
// with its own section of the golden file. Scripting has to come before the prepare or execute
// that should see it.
class DescMatrix : public zdx_test::FakeDsnTest<kDsn> {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because the connect below uses the data source and the
        // fake agent it provides.
        FakeDsnTest::SetUp();
        h_ = std::make_unique<EnvConn>(3);
        ASSERT_EQ(DriverConnect(h_->dbc, std::string("DSN=") + kDsn).rc, SQL_SUCCESS);
    }
    void TearDown() override
    {
        // The handles go before the base fixture, the reverse of SetUp. This also runs when SetUp
        // failed early; resetting an empty pointer does nothing.
        h_.reset();
        FakeDsnTest::TearDown();
    }

    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. After
    // a failure the caller gets a null handle and its calls answer with an error token.
    SQLHSTMT NewStmt()
    {
        SQLHSTMT s = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h_->dbc, &s), SQL_SUCCESS);
        return s;
    }
    SQLHDESC NewDesc()
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, h_->dbc, &d), SQL_SUCCESS);
        return d;
    }
    // Returns the descriptor the statement uses at this moment, so for the two application kinds
    // it is the explicit one if one is attached.
    static SQLHDESC DescOf(SQLHSTMT s, SQLINTEGER which)
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(s, which, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        return d;
    }

    // A statement prepared over (ID INTEGER, NAME VARCHAR(20)) with two
    // parameters, column 1 and parameter 1 bound.
    struct Setup {
        // The test owns stmt and exp and frees them with Release. The implicit descriptors belong
        // to the statement and end with it.
        SQLHSTMT stmt;
        SQLHDESC ird, ipd, ard, apd, exp;
    };
    Setup Prepared(const char* kind)
    {
        const COLDESC cols[] = {Col("ID", SQL_INTEGER, BT_INTEGER, 10, 0), Col("NAME", SQL_VARCHAR, BT_CSTRING, 20, 0)};
        // Set before SQLPrepare so that the prepare below gets these columns and parameters.
        fake_agent_set_result(cols, 2, nullptr);
        const COLDESC params[] = {Col("", SQL_INTEGER, BT_INTEGER, 10, 0), Col("", SQL_DECIMAL, BT_CSTRING, 9, 2)};
        fake_agent_set_params(params, 2);
        Setup s{};
        s.stmt = NewStmt();
        EXPECT_EQ(SQLPrepare(s.stmt, S("select id, name from t where a = ? and b = ?"), SQL_NTS), SQL_SUCCESS);
        // Allocated for every kind, but attached only for EXP-ARD and EXP-APD. With plain EXP it
        // stays a descriptor no statement uses.
        s.exp = NewDesc();
        // Attached before the binding calls, so that SQLBindCol or SQLBindParameter writes its
        // record into the explicit descriptor.
        if (strcmp(kind, "EXP-ARD") == 0) {
            EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, s.exp, 0), SQL_SUCCESS);
        } else if (strcmp(kind, "EXP-APD") == 0) {
            EXPECT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_APP_PARAM_DESC, s.exp, 0), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, g_buf.data, 4, g_buf.ind), SQL_SUCCESS);
        // Parameter 1 is bound as VARCHAR(12) although the agent describes it as INTEGER, and
        // parameter 2 stays unbound. Record 1 of the IPD thus shows what a binding leaves, record
        // 2 what the description alone gives.
        EXPECT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, g_buf.data, 100, g_buf.len),
                  SQL_SUCCESS);
        // Read after any attachment: for EXP-ARD s.ard is the same handle as s.exp, and for
        // EXP-APD s.apd is.
        s.ird = DescOf(s.stmt, SQL_ATTR_IMP_ROW_DESC);
        s.ipd = DescOf(s.stmt, SQL_ATTR_IMP_PARAM_DESC);
        s.ard = DescOf(s.stmt, SQL_ATTR_APP_ROW_DESC);
        s.apd = DescOf(s.stmt, SQL_ATTR_APP_PARAM_DESC);
        return s;
    }
    static SQLHDESC Pick(const Setup& s, const char* kind)
    {
        if (strcmp(kind, "IRD") == 0) return s.ird;
        if (strcmp(kind, "IPD") == 0) return s.ipd;
        if (strcmp(kind, "ARD") == 0) return s.ard;
        if (strcmp(kind, "APD") == 0) return s.apd;
        // The three EXP kinds end here; they differ only in what Prepared attached.
        return s.exp;
    }
    void Release(const Setup& s)
    {
        // The statement goes first, so the explicit descriptor is no longer in use when it is
        // freed.
        SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
        SQLFreeHandle(SQL_HANDLE_DESC, s.exp);
    }

    std::unique_ptr<EnvConn> h_;
    // GoogleTest builds a new fixture for each test, so this starts empty every time.
    std::vector<std::string> lines_;
};

// The last three are the same sort of handle, an explicitly allocated descriptor, seen unattached,
// as a statement's row descriptor and as its parameter descriptor.
const char* const kKinds[] = {"IRD", "IPD", "ARD", "APD", "EXP", "EXP-ARD", "EXP-APD"};

// A value to write into a field: a buffer for the pointer fields, the name
// for NAME, a small number for the others.
SQLPOINTER WriteValue(int field)
{
    // Pointer fields get addresses inside g_buf, so a value read back prints as a label such as
    // &status instead of a changing address.
    switch (field) {
    case SQL_DESC_ARRAY_STATUS_PTR: return g_buf.status;
    case SQL_DESC_BIND_OFFSET_PTR: return &g_buf.offset;
    case SQL_DESC_ROWS_PROCESSED_PTR: return &g_buf.processed;
    case SQL_DESC_OCTET_LENGTH_PTR: return g_buf.len;
    case SQL_DESC_INDICATOR_PTR: return g_buf.ind;
    case SQL_DESC_DATA_PTR: return g_buf.data;
    case SQL_DESC_NAME: return g_buf.name;
    case SQL_DESC_UNNAMED: return Int(SQL_UNNAMED);
    case SQL_DESC_PARAMETER_TYPE: return Int(SQL_PARAM_INPUT_OUTPUT);
    case SQL_DESC_BIND_TYPE: return Int(16);
    // 3 is a usable number for most of the remaining fields: written to CONCISE_TYPE it is the
    // code of SQL_DECIMAL, written to COUNT it asks for three records.
    default: return Int(3);
    }
}

std::vector<std::string> RunTypeRules()
{
    std::vector<std::string> lines;
    COLDESC cd{};
    // The inputs 123, 4, 11, 22 and 33 are told apart easily, so a line shows whether a rule
    // passed an input on, and which one, or gave a constant: len=22 means the third argument of
    // TypeLength came back.
    cd.cd_precision = 123;
    cd.cd_scale = 4;
    COLDESC noScale = cd;
    noScale.cd_scale = 0;
    for (int t : TypeCodes()) {
        std::string l = "type " + std::to_string(t) + ":";
        l += " verbose=" + std::to_string(TypeVerbose(t));
        l += " code=" + std::to_string(TypeIntervalCode(t));
        l += " radix=" + std::to_string(TypeRadix(t));
        l += " prec=" + std::to_string(TypePrecision(cd, t));
        l += " scale=" + std::to_string(TypeScale(cd, t));
        l += " len=" + std::to_string(TypeLength(t, 11, 22));
        l += " octets=" + std::to_string(TypeOctetLength(t, 33));
        // Two results stand side by side: first with scale 4, then with scale 0. The next line
        // does the same for signed and then unsigned storage.
        l += " fixed=" + std::to_string(TypeFixedPrecScale(cd, t)) + std::to_string(TypeFixedPrecScale(noScale, t));
        l += " unsigned=" + std::to_string(TypeUnsigned(t, BT_INTEGER)) + std::to_string(TypeUnsigned(t, BT_UINTEGER));
        l += " search=" + std::to_string(TypeSearchable(t));
        l += " case=" + std::to_string(TypeCaseSensitive(t));
        l += " haslen=" + std::to_string(TypeHasLength(t) ? 1 : 0);
        l += " c2=" + std::to_string(DefaultCType(t, 2));
        l += " c3=" + std::to_string(DefaultCType(t, 3));
        l += " known=" + std::to_string(SqlTypeKnown(t) ? 1 : 0);
        l += " sql4c=" + std::to_string(SqlTypeForCType(static_cast<int16_t>(t)));
        lines.push_back(l);
    }
    return lines;
}

std::string GoldenPath()
{
    // From the source tree itself: __FILE__ may name the file relative to
    // the build folder (a compiler cache that rewrites paths does so).
    return ZDX_SOURCE_DIR "/tests/odbc/golden/desc_matrix.txt";
}

// The golden file's sections, each headed by a line "== name", in order.
using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;

Sections ReadGolden()
{
    Sections all;
    std::ifstream in(GoldenPath());
    // A file that cannot be opened gives no lines, hence no sections. The comparison then reports
    // the section as absent, and an update run writes a new file.
    for (std::string l; std::getline(in, l);) {
        // rfind with position 0 matches only at the start of the line, and substr(3) drops the "==
        // ", so "== reads" opens the section "reads". Lines ahead of the first heading are dropped
        // and do not survive an update.
        if (l.rfind("== ", 0) == 0) all.push_back({l.substr(3), {}});
        else if (!all.empty()) all.back().second.push_back(l);
    }
    return all;
}

// Called last in each test: ASSERT and GTEST_SKIP return from this function only, so code after
// the call in a test would still run.
void CompareWithGolden(const std::string& section, const std::vector<std::string>& lines)
{
    // All sections are read, not just the wanted one, because an update writes the whole file
    // again. For the same reason tests that update must run one after another; processes working
    // at once could overwrite each other's sections.
    Sections all = ReadGolden();
    auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.first == section; });
    const char* update = getenv("ZDX_UPDATE_GOLDEN");
    if (update && strcmp(update, "1") == 0) {
        // A known section keeps its place in the file, a new one goes to the end.
        if (it == all.end()) all.push_back({section, lines});
        else it->second = lines;
        std::ofstream o(GoldenPath());
        for (const auto& s : all) {
            o << "== " << s.first << '\n';
            for (const std::string& l : s.second) o << l << '\n';
        }
        ASSERT_TRUE(o.good()) << "cannot write " << GoldenPath();
        // Skipping marks the test as neither passed nor failed, so an update run cannot be taken
        // for a comparison.
        GTEST_SKIP() << "rewrote " << section << " of " << GoldenPath() << ": review the difference";
    }
    ASSERT_TRUE(it != all.end()) << "no section " << section << " in " << GoldenPath()
                                 << " (ZDX_UPDATE_GOLDEN=1 writes it)";
    const std::vector<std::string>& want = it->second;
    int shown = 0;
    // Runs to the longer of the two lists, so missing and surplus lines are reported against
    // "(none)". It stops after 20 differing lines to keep the output readable.
    for (size_t i = 0; i < std::max(want.size(), lines.size()) && shown < 20; ++i) {
        const std::string got = i < lines.size() ? lines[i] : "(none)";
        const std::string exp = i < want.size() ? want[i] : "(none)";
        if (got == exp) continue;
        // Point at the token that differs first.
        size_t p = 0;
        while (p < got.size() && p < exp.size() && got[p] == exp[p]) ++p;
        // Goes back to the space before the first difference to show the whole token. For got "IRD
        // rec 1: 2=4 3=10" and want "IRD rec 1: 2=4 3=12" they part at index 18, the space is at
        // 14, and the report shows 3=10 against 3=12.
        const size_t space = got.rfind(' ', p);
        const size_t start = space == std::string::npos ? 0 : space + 1;
        ADD_FAILURE() << section << " line " << i + 1 << " differs at: " << got.substr(start, 40) << " (want "
                      << exp.substr(start, 40) << ")\n  want: " << exp << "\n  got:  " << got;
        ++shown;
    }
}

// A plain TEST, because the rules are called directly and need no connection.
TEST(DescTypeRules, EveryCode) { CompareWithGolden("type rules", RunTypeRules()); }

// The column attributes of a column of each SQL type, and every attribute of
// three of them and of the bookmark column.
TEST_F(DescMatrix, ColumnsOfEveryType)
{
    std::vector<COLDESC> cols;
    // 42 types, each column named after its code, such as C-11. The four added below make 46
    // columns, and a column's position is its place in kSqlTypes plus one.
    for (int t : kSqlTypes) cols.push_back(Col(("C" + std::to_string(t)).c_str(), t, BindTypeFor(t), 10, 3));
    // Unsigned storage, an empty name and a long precision.
    cols.push_back(Col("U", SQL_INTEGER, BT_UINTEGER, 10, 0));
    cols.push_back(Col("UT", SQL_TINYINT, BT_UTINYINT, 3, 0));
    cols.push_back(Col("", SQL_VARCHAR, BT_CSTRING, 70000, 0));
    cols.push_back(Col("N", SQL_NUMERIC, BT_CSTRING, 38, 0));
    fake_agent_set_result(cols.data(), static_cast<int>(cols.size()), nullptr);
    SQLHSTMT h = NewStmt();
    ASSERT_EQ(SQLExecDirect(h, S("select * from t"), SQL_NTS), SQL_SUCCESS);
    SQLHDESC ird = DescOf(h, SQL_ATTR_IMP_ROW_DESC);
    const int n = static_cast<int>(cols.size());
    // Asks the same fields three ways, one line each, so that a difference between the IRD,
    // SQLColAttribute and SQLColAttributes stands out in neighbouring lines. The IRD handle is
    // fetched once; it lasts as long as the statement.
    auto row = [&](int c, const std::vector<int>& fields, const std::string& label) {
        std::string desc = label + " desc:", attr = label + " attr:", attrs = label + " attrs:";
        for (int f : fields) {
            desc += " " + std::to_string(f) + "=" + GetField(ird, c, f);
            attr += " " + std::to_string(f) + "=" + Attr(SQLColAttribute, h, c, f);
            attrs += " " + std::to_string(f) + "=" + Attr(ColAttributes2, h, c, f);
        }
        lines_.push_back(desc);
        lines_.push_back(attr);
        lines_.push_back(attrs);
    };
    const std::vector<int> typeFields(std::begin(kTypeFields), std::end(kTypeFields));
    for (int c = 1; c <= n; ++c) row(c, typeFields, "col " + std::to_string(c) + " type " + std::to_string(cols[c - 1].cd_sqltype));
    // Columns 1, 13 and 20 are the SQL types -11, 2 and 9. Reordering kSqlTypes would silently
    // choose others.
    for (int c : {1, 13, 20}) row(c, FieldIds(), "all col " + std::to_string(c));
    // Column 47, one past the last.
    row(n + 1, {2, 1002}, "beyond");
    row(0, FieldIds(), "bookmark off");
    // The outcome is recorded, not required to succeed. The attribute is set while the cursor of
    // the first execute is still open.
    lines_.push_back("use bookmarks: " + Outcome(SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, Int(SQL_UB_VARIABLE), 0),
                                                  SQL_HANDLE_STMT, h));
    // The open cursor has to be closed before the statement can be executed again.
    SQLFreeStmt(h, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(h, S("select * from t"), SQL_NTS), SQL_SUCCESS);
    row(0, FieldIds(), "bookmark on");
    // Before a statement has a result.
    SQLHSTMT fresh = NewStmt();
    // For each field the answer of SQLColAttribute comes first, then after '|' the one of the IRD
    // itself.
    std::string before = "no result:";
    for (int f : {0, 2, 1001, 1011}) {
        before += " " + std::to_string(f) + "=" + Attr(SQLColAttribute, fresh, 1, f);
        before += "|" + GetField(DescOf(fresh, SQL_ATTR_IMP_ROW_DESC), 1, f);
    }
    lines_.push_back(before);
    // A negative buffer length.
    char text[8];
    SQLSMALLINT tl = 0;
    // NAME returns text, so the buffer length counts for it; TYPE returns a number, for which the
    // length has no use. Both outcomes are kept to show where the driver checks it.
    lines_.push_back("negative length: name=" + Outcome(SQLColAttribute(h, 1, SQL_DESC_NAME, text, -1, &tl, nullptr),
                                                         SQL_HANDLE_STMT, h) +
                     " type=" + Outcome(SQLColAttribute(h, 1, SQL_DESC_TYPE, text, -1, &tl, nullptr), SQL_HANDLE_STMT, h));
    CompareWithGolden("columns", lines_);
}

// Every field of every kind read at records 0, 1 and 5, and -1 for a few.
TEST_F(DescMatrix, EveryFieldReadOnEveryKind)
{
    for (const char* kind : kKinds) {
        // A new statement for each kind, as an explicit descriptor can only be attached before the
        // bindings are made.
        Setup s = Prepared(kind);
        SQLHDESC d = Pick(s, kind);
        // The statement has two columns and two parameters, so record 5 lies beyond the count of
        // each kind.
        for (int rec : {0, 1, 5}) {
            std::string l = std::string(kind) + " rec " + std::to_string(rec) + ":";
            for (int f : FieldIds()) l += " " + std::to_string(f) + "=" + GetField(d, rec, f);
            lines_.push_back(l);
        }
        std::string l = std::string(kind) + " rec -1:";
        for (int f : {2, 20, 1001, 1010, 1011}) l += " " + std::to_string(f) + "=" + GetField(d, -1, f);
        lines_.push_back(l);
        // A pointer field into a buffer below 8 bytes.
        SQLPOINTER p = nullptr;
        const SQLRETURN rc = SQLGetDescField(d, 0, SQL_DESC_ARRAY_STATUS_PTR, &p, 4, nullptr);
        lines_.push_back(std::string(kind) + " short pointer buffer: " + Outcome(rc, SQL_HANDLE_DESC, d));
        Release(s);
    }
    CompareWithGolden("reads", lines_);
}

// Every field written on every kind, zero and a value, at record 1; a few at
// records -1, 0 and 3. Each write is followed by the field read back and the
// count.
TEST_F(DescMatrix, EveryFieldWrittenOnEveryKind)
{
    // What the statement binds, through the descriptors it uses.
    auto bound = [](const Setup& s) {
        // Reads record 1 of the three descriptors a binding writes to. It shows whether a write to
        // one descriptor also changed what the statement has bound, and the values stand without
        // field numbers.
        std::string l = "ard1";
        for (int g : {2, 1010, 1009, 1013}) l += " " + GetField(s.ard, 1, g);
        l += " apd1";
        for (int g : {2, 1010, 1004}) l += " " + GetField(s.apd, 1, g);
        l += " ipd1";
        for (int g : {2, 33, 1003, 1005, 1006}) l += " " + GetField(s.ipd, 1, g);
        return l;
    };
    // Identifiers that are no field stand for the rest of them.
    std::vector<int> fields;
    // Leaves out 37 to 40 and 1055, so 54 of the 59 identifiers remain. Each costs two prepared
    // statements per kind.
    for (int f : FieldIds())
        if (!((f > 36 && f < 1001) || f == 1055)) fields.push_back(f);
    for (const char* kind : kKinds) {
        // An untouched setup gives the reference. It can be compared with later ones because
        // Prepared always binds the same way and buffers print as labels.
        Setup base = Prepared(kind);
        const std::string unchanged = bound(base);
        lines_.push_back(std::string(kind) + " before: " + unchanged);
        Release(base);
        for (int f : fields) {
            for (bool zero : {true, false}) {
                // Every write gets its own statement, so that one write cannot influence the
                // answer of the next.
                Setup s = Prepared(kind);
                SQLHDESC d = Pick(s, kind);
                // The null pointer serves as the integer 0 for number fields and as "no buffer"
                // for pointer fields.
                const SQLPOINTER v = zero ? nullptr : WriteValue(f);
                std::string l = std::string(kind) + " set " + std::to_string(f) + (zero ? "=0: " : "=v: ");
                l += SetField(d, 1, f, v, f == SQL_DESC_NAME ? SQL_NTS : 0);
                l += " read " + GetField(d, 1, f);
                // The count is read because a write to a record, or to COUNT itself, may change
                // how many records there are.
                l += " count " + GetField(d, 0, SQL_DESC_COUNT);
                const std::string after = bound(s);
                // An unchanged binding is cut to a few words, so the golden lines with a side
                // effect are the long ones.
                l += " " + (after == unchanged ? std::string("bound as before") : after);
                lines_.push_back(l);
                Release(s);
            }
        }
        for (int rec : {-1, 0, 3}) {
            Setup s = Prepared(kind);
            SQLHDESC d = Pick(s, kind);
            std::string l = std::string(kind) + " rec " + std::to_string(rec) + ":";
            // Unlike above, these eight writes share one statement and their effects add up. The
            // count after each shows which write made record 3 exist or set the number of records.
            for (int f : {2, 6, 7, 20, 1001, 1002, 1010, 1053}) {
                l += " " + std::to_string(f) + "=" + SetField(d, rec, f, WriteValue(f));
                l += "/" + GetField(d, 0, SQL_DESC_COUNT);
            }
            lines_.push_back(l);
            Release(s);
        }
        // A name with a negative length.
        Setup s = Prepared(kind);
        // -5 is negative without being SQL_NTS (-3), so it is neither a length nor the mark for a
        // terminated string.
        lines_.push_back(std::string(kind) + " name length -5: " + SetField(Pick(s, kind), 1, SQL_DESC_NAME, g_buf.name, -5));
        Release(s);
    }
    CompareWithGolden("writes", lines_);
}

// The ARD after SQLBindCol of each C type, the APD and IPD after
// SQLBindParameter of each C type and of each SQL type, and the IPD of
// parameters the agent described with each SQL type.
TEST_F(DescMatrix, BindingsOfEveryType)
{
    const COLDESC cols[] = {Col("ID", SQL_INTEGER, BT_INTEGER, 10, 0)};
    fake_agent_set_result(cols, 1, nullptr);
    for (int c : kCTypes) {
        // The same C type with a buffer length of 100 and of 0 shows for which types the length
        // reaches the record. Each binding has its own statement, so no record keeps values of an
        // earlier type.
        for (SQLLEN bufLen : {100, 0}) {
            SQLHSTMT h = NewStmt();
            std::string l = "bindcol " + std::to_string(c) + "/" + std::to_string(bufLen) + ": " +
                            Outcome(SQLBindCol(h, 1, static_cast<SQLSMALLINT>(c), g_buf.data, bufLen, g_buf.ind),
                                    SQL_HANDLE_STMT, h);
            SQLHDESC ard = DescOf(h, SQL_ATTR_APP_ROW_DESC);
            for (int f : kRecordFields) l += " " + std::to_string(f) + "=" + GetField(ard, 1, f);
            lines_.push_back(l);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
    // The statement is never prepared, so both descriptors show what SQLBindParameter alone puts
    // there, for column size 12, scale 3 and a 100-byte buffer.
    auto bindParam = [&](int c, int t) {
        SQLHSTMT h = NewStmt();
        std::string l = "bindparam c " + std::to_string(c) + " sql " + std::to_string(t) + ": " +
                        Outcome(SQLBindParameter(h, 1, SQL_PARAM_INPUT, static_cast<SQLSMALLINT>(c),
                                                 static_cast<SQLSMALLINT>(t), 12, 3, g_buf.data, 100, g_buf.len),
                                SQL_HANDLE_STMT, h);
        SQLHDESC apd = DescOf(h, SQL_ATTR_APP_PARAM_DESC), ipd = DescOf(h, SQL_ATTR_IMP_PARAM_DESC);
        l += " apd";
        for (int f : kRecordFields) l += " " + std::to_string(f) + "=" + GetField(apd, 1, f);
        l += " ipd";
        for (int f : kIpdFields) l += " " + std::to_string(f) + "=" + GetField(ipd, 1, f);
        lines_.push_back(l);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    };
    // Three sweeps rather than every pair: 29 C types against VARCHAR, 74 SQL codes against
    // SQL_C_CHAR, and 42 SQL types with SQL_C_DEFAULT, where the C type follows from the SQL type.
    for (int c : kCTypes) bindParam(c, SQL_VARCHAR);
    for (int t : TypeCodes()) bindParam(SQL_C_CHAR, t);
    for (int t : kSqlTypes) bindParam(SQL_C_DEFAULT, t);
    // SQLSetParam, the ODBC 2 form.
    for (int t : {SQL_VARCHAR, SQL_INTEGER, SQL_DECIMAL, 0, 1234}) {
        for (int c : {SQL_C_CHAR, SQL_C_DEFAULT, SQL_C_NUMERIC}) {
            SQLHSTMT h = NewStmt();
            // SQLSetParam has no buffer length argument. Only the outcome is recorded here, not
            // the descriptors.
            lines_.push_back("setparam c " + std::to_string(c) + " sql " + std::to_string(t) + ": " +
                             Outcome(SQLSetParam(h, 1, static_cast<SQLSMALLINT>(c), static_cast<SQLSMALLINT>(t), 12, 3,
                                                 g_buf.data, g_buf.len),
                                     SQL_HANDLE_STMT, h));
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
    // Parameters the agent described.
    std::vector<COLDESC> params;
    // One marker is added for each entry of params, here and for the unsigned one below: 43 of
    // both. The two must stay in step, since the agent describes the parameters by position.
    std::string markers;
    for (int t : kSqlTypes) {
        params.push_back(Col("", t, BindTypeFor(t), 10, 3));
        markers += markers.empty() ? "?" : ", ?";
    }
    params.push_back(Col("", SQL_INTEGER, BT_UINTEGER, 10, 0));
    markers += ", ?";
    fake_agent_set_params(params.data(), static_cast<int>(params.size()));
    SQLHSTMT h = NewStmt();
    ASSERT_EQ(SQLPrepare(h, S(("insert into t values (" + markers + ")").c_str()), SQL_NTS), SQL_SUCCESS);
    SQLHDESC ipd = DescOf(h, SQL_ATTR_IMP_PARAM_DESC);
    // Nothing is bound on this statement, so these IPD records come from the prepare alone.
    for (size_t i = 1; i <= params.size(); ++i) {
        std::string l = "described " + std::to_string(params[i - 1].cd_sqltype) + ":";
        for (int f : kIpdFields) l += " " + std::to_string(f) + "=" + GetField(ipd, static_cast<int>(i), f);
        lines_.push_back(l);
    }
    CompareWithGolden("bindings", lines_);
}

// CONCISE_TYPE and TYPE of every code on an explicit descriptor, and TYPE 9
// and 10 after every interval code.
TEST_F(DescMatrix, TypeWritesOnAnExplicitDescriptor)
{
    auto fields = [&](SQLHDESC d) {
        std::string l;
        for (int f : kRecordFields) l += " " + std::to_string(f) + "=" + GetField(d, 1, f);
        return l;
    };
    for (int field : {SQL_DESC_CONCISE_TYPE, SQL_DESC_TYPE, SQL_DESC_DATETIME_INTERVAL_CODE}) {
        for (int t : TypeCodes()) {
            // A new descriptor for each write, because a type write may change other fields of the
            // record.
            SQLHDESC d = NewDesc();
            // A record with values the rules may replace.
            SetField(d, 1, SQL_DESC_PRECISION, Int(77));
            SetField(d, 1, SQL_DESC_SCALE, Int(5));
            SetField(d, 1, SQL_DESC_LENGTH, Int(99));
            SetField(d, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION, Int(8));
            // Only this write is recorded. A field that still shows 77, 5, 99 or 8 afterwards was
            // left alone by it; any other value was set by the type rules.
            const std::string rc = SetField(d, 1, field, Int(t));
            lines_.push_back("set " + std::to_string(field) + "=" + std::to_string(t) + ": " + rc + fields(d));
            SQLFreeHandle(SQL_HANDLE_DESC, d);
        }
    }
    for (int t : {SQL_DATETIME, SQL_INTERVAL}) {
        // ODBC defines the codes 1 to 3 for datetime and 1 to 13 for intervals, so 0 and 14 test
        // both edges.
        for (int code = 0; code <= 14; ++code) {
            SQLHDESC d = NewDesc();
            SetField(d, 1, SQL_DESC_PRECISION, Int(77));
            const std::string a = SetField(d, 1, SQL_DESC_DATETIME_INTERVAL_CODE, Int(code));
            const std::string b = SetField(d, 1, SQL_DESC_TYPE, Int(t));
            // A third write, with the type now in place: after code 5 it writes 6, after 14 it
            // writes 15, and after 0 it writes 0 again. The three outcomes come first in the line,
            // then the record as the last write left it.
            const std::string c = SetField(d, 1, SQL_DESC_DATETIME_INTERVAL_CODE, Int(code == 0 ? 0 : code + 1));
            lines_.push_back("code " + std::to_string(code) + " then type " + std::to_string(t) + ": " + a + " " + b +
                             " " + c + fields(d));
            SQLFreeHandle(SQL_HANDLE_DESC, d);
        }
    }
    CompareWithGolden("type writes", lines_);
}

// SQLCopyDesc from every kind to every kind, the statement executed so that
// its IRD has records.
TEST_F(DescMatrix, CopyBetweenEveryPair)
{
    const char* const kinds[] = {"IRD", "IPD", "ARD", "APD", "EXP"};
    for (const char* from : kinds) {
        for (const char* to : kinds) {
            // Passing "ARD" attaches nothing, so the explicit descriptor stays independent of the
            // statement. Prepared goes no further than SQLPrepare, which is what the IRD is read
            // after.
            Setup s = Prepared("ARD");
            SQLHDESC src = Pick(s, from);
            SQLHDESC dst = Pick(s, to);
            // The explicit descriptor starts with two records of its own.
            SetField(s.exp, 2, SQL_DESC_CONCISE_TYPE, Int(SQL_C_DOUBLE));
            // Holds the second statement when source and target are the same kind, so that its
            // descriptors live until the target has been read.
            SQLHSTMT other = nullptr;
            if (strcmp(from, to) == 0) {
                // Copy onto the same kind of a second statement.
                Setup t = Prepared("ARD");
                dst = Pick(t, to);
                other = t.stmt;
                // Only the statement of the second setup is needed. Its explicit descriptor goes
                // at once, which is why EXP gets a new one on the next line as its target.
                SQLFreeHandle(SQL_HANDLE_DESC, t.exp);
                if (strcmp(to, "EXP") == 0) dst = NewDesc();
            }
            const SQLRETURN rc = SQLCopyDesc(src, dst);
            std::string l = std::string("copy ") + from + " -> " + to + ": " + Outcome(rc, SQL_HANDLE_DESC, dst);
            // After anything but plain success the source is asked for its state as well. The line
            // then shows which handle carries the diagnostic; "?" means there is none to read.
            if (rc != SQL_SUCCESS) l += "/" + Outcome(rc, SQL_HANDLE_DESC, src);
            for (int f : kHeaderFields) l += " " + std::to_string(f) + "=" + GetField(dst, 0, f);
            for (int rec = 1; rec <= 2; ++rec) {
                l += " rec" + std::to_string(rec);
                // The list follows the target, since the target is the descriptor read: an IPD has
                // fields the others are not asked for.
                const int* fs = strcmp(to, "IPD") == 0 ? kIpdFields : kRecordFields;
                const size_t nf = strcmp(to, "IPD") == 0 ? std::size(kIpdFields) : std::size(kRecordFields);
                for (size_t i = 0; i < nf; ++i) l += " " + std::to_string(fs[i]) + "=" + GetField(dst, rec, fs[i]);
            }
            lines_.push_back(l);
            if (other) SQLFreeHandle(SQL_HANDLE_STMT, other);
            // This target came from NewDesc and belongs to no Setup, so Release would not free it.
            if (strcmp(from, to) == 0 && strcmp(to, "EXP") == 0) SQLFreeHandle(SQL_HANDLE_DESC, dst);
            Release(s);
        }
    }
    // The IRD of a statement never prepared.
    SQLHSTMT h = NewStmt();
    SQLHDESC d = NewDesc();
    // An IRD has records only after a prepare, so this copy has no source to take them from; its
    // outcome is kept as the last line of the section.
    lines_.push_back("copy unprepared IRD: " +
                     Outcome(SQLCopyDesc(DescOf(h, SQL_ATTR_IMP_ROW_DESC), d), SQL_HANDLE_DESC, d));
    SQLFreeHandle(SQL_HANDLE_DESC, d);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    CompareWithGolden("copies", lines_);
}

// SQLGetDescRec and SQLSetDescRec on every kind.
TEST_F(DescMatrix, RecordsOnEveryKind)
{
    for (const char* kind : kKinds) {
        Setup s = Prepared(kind);
        SQLHDESC d = Pick(s, kind);
        auto getRec = [&](int rec) {
            SQLCHAR name[8];
            // As in GetField, the fill and the -7 values mark what the driver did not write. Here
            // they are printed even when the call fails, so the line also shows which outputs a
            // failing call left alone.
            memset(name, 0xAB, sizeof name);
            SQLSMALLINT nameLen = -7, type = -7, sub = -7, prec = -7, scale = -7, nullable = -7;
            SQLLEN length = -7;
            const SQLRETURN rc = SQLGetDescRec(d, static_cast<SQLSMALLINT>(rec), name, sizeof name, &nameLen, &type, &sub,
                                               &length, &prec, &scale, &nullable);
            std::string out = Outcome(rc, SQL_HANDLE_DESC, d);
            out += Fmt(" name=%lld", nameLen) + (name[0] != 0xAB ? Quoted(reinterpret_cast<char*>(name), 8) : "");
            out += Fmt(" type=%lld", type) + Fmt(" sub=%lld", sub) + Fmt(" len=%lld", length);
            out += Fmt(" prec=%lld", prec) + Fmt(" scale=%lld", scale) + Fmt(" null=%lld", nullable);
            return out;
        };
        // Record 0 is the bookmark record, 1 the bound one, and 4 lies beyond the two that exist.
        std::string l = std::string(kind) + " getrec 0: " + getRec(0);
        l += " | 1: " + getRec(1);
        l += " | 4: " + getRec(4);
        // SQL_DATETIME with subcode 3 is a timestamp, and 16 is the size of its C struct. Record 1
        // is read back by both ways afterwards, so a refused call shows whether it changed
        // anything.
        const SQLRETURN rc = SQLSetDescRec(d, 1, SQL_DATETIME, 3, 16, 0, 0, g_buf.data, g_buf.len, g_buf.ind);
        l += " | setrec: " + Outcome(rc, SQL_HANDLE_DESC, d);
        l += " -> " + getRec(1);
        for (int f : kRecordFields) l += " " + std::to_string(f) + "=" + GetField(d, 1, f);
        lines_.push_back(l);
        Release(s);
    }
    CompareWithGolden("records", lines_);
}

}  // namespace
