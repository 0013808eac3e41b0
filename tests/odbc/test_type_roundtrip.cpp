// Every SQL type of the catalog there and back through the fake agent, as an
// application meets it. A parameter of the type bound with its default C
// type (SQL_C_DEFAULT and that C type named; ODBC 3, and ODBC 2 where the
// default differs) reaches the agent as the sample, in the storage it is sent
// in. The value the driver sends from the type's sending C type, handed back
// as the one-row result of a column of the type in each storage a fetch
// reads values of its kind into, reads back equal through a bound column and
// through SQLGetData, and the column is described with the type's sizes. A
// type the driver cannot send or read gives its diagnostic. The same cases
// run twice: here against the driver's core (and so under the sanitizers),
// on a connection of each width, and, built with ZDX_THROUGH_DM, through
// unixODBC with both test-only builds.
//
// The catalog is walked itself: a type it gains is tested once it has a
// sample below, and fails here until it has one.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "agent/agent_ops.h"
#include "fake_agent.h"
#include "fake_coldesc.h"
#include "fake_session.h"
#include "harness/fmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/sqltypes.h"
#include "rowset/typesize.h"

namespace {

constexpr uint32_t kPropUnicode = 0x22010013u;

SQLCHAR* S(const char* t) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(t)); }

// The diagnostics of a type whose values the driver neither sends nor reads.
struct Refusal {
    const char* send;   // SQLBindParameter of the default C type
    const char* bind;   // SQLBindCol of the default C type named
    const char* read;   // a fetch into it or SQLGetData
};
// No C interval structure is sent or read.
constexpr Refusal kNoIntervals = {"07006", "HY003", "07006"};

// What the test knows of a type: a value of it, and what the driver does
// with it.
struct Sample {
    int16_t type;
    const char* name;
    int32_t size;         // the column's declared size
    int16_t digits;       // its decimal digits
    const char* value;    // as text, written in whatever C type is the type's default
    uint32_t sent;        // the storage the value reaches the agent in (a UTF-16 one as
                          // its 8-bit form where the agent takes no UTF-16)
    const Refusal* refused;
};

#define SAMPLE(t, ...) {t, #t, __VA_ARGS__}
// clang-format off
const Sample kSamples[] = {
    SAMPLE(SQL_CHAR,            10,     0, "Grüße",                                 BT_CHAR4,      nullptr),
    SAMPLE(SQL_VARCHAR,         20,     0, "hello, wörld",                          BT_CHAR4,      nullptr),
    SAMPLE(SQL_LONGVARCHAR,     100000, 0, "a long text",                           BT_CHAR4,      nullptr),
    SAMPLE(SQL_WCHAR,           10,     0, "wïde",                                  BT_WCHAR4,     nullptr),
    SAMPLE(SQL_WVARCHAR,        20,     0, "wider \U0001D11E text",                 BT_WCHAR4,     nullptr),
    SAMPLE(SQL_WLONGVARCHAR,    100000, 0, "the widest text, 20 €",                 BT_WCHAR4,     nullptr),
    SAMPLE(SQL_BINARY,          4,      0, "00ff10a5",                              BT_BINARY4,    nullptr),
    SAMPLE(SQL_VARBINARY,       8,      0, "0102",                                  BT_BINARY4,    nullptr),
    SAMPLE(SQL_LONGVARBINARY,   100000, 0, "deadbeef00",                            BT_BINARY4,    nullptr),
    SAMPLE(SQL_DECIMAL,         10,     2, "-12.50",                                BT_CHAR4,      nullptr),
    SAMPLE(SQL_NUMERIC,         20,     4, "12345678901234.5678",                   BT_CHAR4,      nullptr),
    SAMPLE(SQL_BIT,             1,      0, "1",                                     BT_BIT,        nullptr),
    SAMPLE(SQL_TINYINT,         3,      0, "-7",                                    BT_TINYINT,    nullptr),
    SAMPLE(SQL_SMALLINT,        5,      0, "-32768",                                BT_SMALLINT,   nullptr),
    SAMPLE(SQL_INTEGER,         10,     0, "2147483647",                            BT_INTEGER,    nullptr),
    SAMPLE(SQL_BIGINT,          19,     0, "-9007199254740993",                     BT_CHAR4,      nullptr),
    SAMPLE(SQL_REAL,            7,      0, "1.5",                                   BT_REAL,       nullptr),
    SAMPLE(SQL_FLOAT,           15,     0, "-2.75",                                 BT_DOUBLE,     nullptr),
    SAMPLE(SQL_DOUBLE,          15,     0, "0.125",                                 BT_DOUBLE,     nullptr),
    SAMPLE(SQL_TYPE_DATE,       10,     0, "2024-02-29",                            BT_DATE,       nullptr),
    SAMPLE(SQL_DATE,            10,     0, "1999-12-31",                            BT_DATE,       nullptr),
    SAMPLE(SQL_TYPE_TIME,       8,      0, "23:59:58",                              BT_TIME,       nullptr),
    SAMPLE(SQL_TIME,            8,      0, "00:00:01",                              BT_TIME,       nullptr),
    SAMPLE(SQL_TYPE_TIMESTAMP,  29,     9, "2024-02-29 13:45:07.123456789",         BT_TIMESTAMP,  nullptr),
    SAMPLE(SQL_TIMESTAMP,       23,     3, "1970-01-01 00:00:00.5",                 BT_TIMESTAMP,  nullptr),
    SAMPLE(SQL_GUID,            36,     0, "6F9619FF-8B86-D011-B42D-00C04FC964FF",  BT_CHAR4,      nullptr),
    SAMPLE(SQL_INTERVAL_YEAR,             2, 0, "3",           BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_MONTH,            2, 0, "11",          BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_DAY,              2, 0, "5",           BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_HOUR,             2, 0, "23",          BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_MINUTE,           2, 0, "59",          BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_SECOND,           2, 0, "7",           BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_YEAR_TO_MONTH,    2, 0, "1-2",         BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_DAY_TO_HOUR,      2, 0, "1 02",        BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_DAY_TO_MINUTE,    2, 0, "1 02:03",     BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_DAY_TO_SECOND,    2, 0, "1 02:03:04",  BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_HOUR_TO_MINUTE,   2, 0, "02:03",       BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_HOUR_TO_SECOND,   2, 0, "02:03:04",    BT_NONE, &kNoIntervals),
    SAMPLE(SQL_INTERVAL_MINUTE_TO_SECOND, 2, 0, "03:04",       BT_NONE, &kNoIntervals),
};
// clang-format on
#undef SAMPLE

const Sample* SampleOf(int type)
{
    for (const Sample& s : kSamples)
        if (s.type == type) return &s;
    return nullptr;
}

// ---- values in C types ----------------------------------------------------------------

// A sample written in a C type: the bytes and the length an application gives.
struct CValue {
    std::vector<uint8_t> bytes;
    SQLLEN len = 0;
    bool ok = false;
};

template <class T>
CValue Bytes(const T& v)
{
    CValue c;
    c.bytes.resize(sizeof v);
    memcpy(c.bytes.data(), &v, sizeof v);
    c.len = sizeof v;
    c.ok = true;
    return c;
}

bool ParseTimestamp(const char* text, SQL_TIMESTAMP_STRUCT* ts)
{
    *ts = SQL_TIMESTAMP_STRUCT{};
    char fraction[10] = "";
    const int n = sscanf(text, "%hd-%hu-%hu %hu:%hu:%hu.%9[0-9]", &ts->year, &ts->month, &ts->day, &ts->hour,
                         &ts->minute, &ts->second, fraction);
    if (n < 6) return false;
    std::string f = fraction;
    f.resize(9, '0');
    ts->fraction = static_cast<SQLUINTEGER>(std::stoul(f));
    return true;
}

// UTF-8 text as UTF-16 units, and back.
std::u16string Utf16Of(const std::string& t)
{
    std::u16string out;
    for (size_t i = 0; i < t.size();) {
        const auto b = static_cast<uint8_t>(t[i]);
        const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t cp = n == 1 ? b : b & (0x3F >> (n - 1));
        for (int k = 1; k < n && i + k < t.size(); ++k) cp = (cp << 6) | (static_cast<uint8_t>(t[i + k]) & 0x3F);
        i += static_cast<size_t>(n);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

// UTF-16 units (bytes of them, little-endian) as UTF-8 text.
std::string Utf8Of(const uint8_t* p, size_t bytes)
{
    std::string s;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        char32_t cp = p[i] | (p[i + 1] << 8);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + ((p[i + 2] | (p[i + 3] << 8)) - 0xDC00);
            i += 2;
        }
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return s;
}

CValue Write(int cType, const char* text)
{
    const std::string t = text;
    switch (cType) {
    case SQL_C_CHAR: {
        CValue c;
        c.bytes.assign(t.begin(), t.end());
        c.len = static_cast<SQLLEN>(t.size());
        c.ok = true;
        return c;
    }
    case SQL_C_WCHAR: {
        CValue c;
        for (const char16_t u : Utf16Of(t)) {
            c.bytes.push_back(static_cast<uint8_t>(u & 0xFF));
            c.bytes.push_back(static_cast<uint8_t>(u >> 8));
        }
        c.len = static_cast<SQLLEN>(c.bytes.size());
        c.ok = true;
        return c;
    }
    case SQL_C_BINARY: {
        CValue c;
        for (size_t i = 0; i + 1 < t.size(); i += 2)
            c.bytes.push_back(static_cast<uint8_t>(std::stoul(t.substr(i, 2), nullptr, 16)));
        c.len = static_cast<SQLLEN>(c.bytes.size());
        c.ok = true;
        return c;
    }
    case SQL_C_BIT: return Bytes(static_cast<uint8_t>(std::stoi(t)));
    case SQL_C_TINYINT: case SQL_C_STINYINT: return Bytes(static_cast<int8_t>(std::stoi(t)));
    case SQL_C_SHORT: case SQL_C_SSHORT: return Bytes(static_cast<int16_t>(std::stoi(t)));
    case SQL_C_LONG: case SQL_C_SLONG: return Bytes(static_cast<int32_t>(std::stol(t)));
    case SQL_C_SBIGINT: return Bytes(static_cast<int64_t>(std::stoll(t)));
    case SQL_C_FLOAT: return Bytes(std::stof(t));
    case SQL_C_DOUBLE: return Bytes(std::stod(t));
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
        SQL_DATE_STRUCT d{};
        if (sscanf(text, "%hd-%hu-%hu", &d.year, &d.month, &d.day) != 3) return {};
        return Bytes(d);
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
        SQL_TIME_STRUCT d{};
        if (sscanf(text, "%hu:%hu:%hu", &d.hour, &d.minute, &d.second) != 3) return {};
        return Bytes(d);
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT ts{};
        if (!ParseTimestamp(text, &ts)) return {};
        return Bytes(ts);
    }
    default:
        // An interval structure: only its type and sign matter to a driver
        // that refuses it.
        if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
            SQL_INTERVAL_STRUCT iv{};
            iv.interval_type = static_cast<SQLINTERVAL>(cType - SQL_C_INTERVAL_YEAR + SQL_IS_YEAR);
            return Bytes(iv);
        }
        return {};
    }
}

using zdx_test::Fmt;

std::string DateText(const SQL_TIMESTAMP_STRUCT& t) { return Fmt("%04d-%02u-%02u", t.year, t.month, t.day); }
std::string TimeText(const SQL_TIMESTAMP_STRUCT& t) { return Fmt("%02u:%02u:%02u", t.hour, t.minute, t.second); }
std::string TimestampText(const SQL_TIMESTAMP_STRUCT& t)
{
    std::string s = DateText(t) + " " + TimeText(t);
    if (t.fraction) {
        std::string f = Fmt("%09u", static_cast<unsigned>(t.fraction));
        f.erase(f.find_last_not_of('0') + 1);
        s += "." + f;
    }
    return s;
}

std::string Hex(const uint8_t* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i) s += Fmt("%02x", p[i]);
    return s;
}

template <class T>
T Load(const uint8_t* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// A value an application received in a C type, as text; len is what the
// driver gave as its length.
std::string Read(int cType, const uint8_t* p, SQLLEN len)
{
    if (len == SQL_NULL_DATA) return "(null)";
    const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
    switch (cType) {
    case SQL_C_CHAR: return std::string(reinterpret_cast<const char*>(p), n);
    case SQL_C_WCHAR: return Utf8Of(p, n);
    case SQL_C_BINARY: return Hex(p, n);
    case SQL_C_BIT: return std::to_string(p[0]);
    case SQL_C_TINYINT: case SQL_C_STINYINT: return std::to_string(Load<int8_t>(p));
    case SQL_C_SHORT: case SQL_C_SSHORT: return std::to_string(Load<int16_t>(p));
    case SQL_C_LONG: case SQL_C_SLONG: return std::to_string(Load<int32_t>(p));
    case SQL_C_SBIGINT: return std::to_string(Load<int64_t>(p));
    case SQL_C_FLOAT: return Fmt("%.9g", Load<float>(p));
    case SQL_C_DOUBLE: return Fmt("%.17g", Load<double>(p));
    case SQL_C_DATE: case SQL_C_TYPE_DATE: {
        const auto d = Load<SQL_DATE_STRUCT>(p);
        SQL_TIMESTAMP_STRUCT ts{};
        ts.year = d.year;
        ts.month = d.month;
        ts.day = d.day;
        return DateText(ts);
    }
    case SQL_C_TIME: case SQL_C_TYPE_TIME: {
        const auto d = Load<SQL_TIME_STRUCT>(p);
        SQL_TIMESTAMP_STRUCT ts{};
        ts.hour = d.hour;
        ts.minute = d.minute;
        ts.second = d.second;
        return TimeText(ts);
    }
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: return TimestampText(Load<SQL_TIMESTAMP_STRUCT>(p));
    default: return Fmt("(C type %d)", cType);
    }
}

// A value the agent received, as text.
std::string CellText(const Cell& v)
{
    switch (v.kind) {
    case CellKind::Signed: return std::to_string(v.i);
    case CellKind::Unsigned: return std::to_string(v.u);
    case CellKind::Floating: return v.size == 4 ? Fmt("%.9g", static_cast<float>(v.d)) : Fmt("%.17g", v.d);
    case CellKind::Date: return DateText(v.ts);
    case CellKind::Time: return TimeText(v.ts);
    case CellKind::Timestamp: return TimestampText(v.ts);
    case CellKind::Text: return std::string(reinterpret_cast<const char*>(v.p), v.len);
    case CellKind::Wide: return Utf8Of(v.p, v.len);
    case CellKind::Bytes: return Hex(v.p, v.len);
    default: return "(no value)";
    }
}

// The 8-bit storage of a UTF-16 one, as an agent that takes no UTF-16
// receives it; any other storage unchanged.
uint32_t NarrowStorage(uint32_t type)
{
    const StorageType& st = StorageOf(type);
    return st.family == CellFamily::Wide ? StorageTypeFor(CellFamily::Char, st.layout, st.prefix) : type;
}

// The 8-bit character type of a wide one (its kin where it has no twin);
// any other type unchanged.
int NarrowType(const SqlTypeRow& r)
{
    return SqlTypeNarrow(r.type);
}

// Date and time types under their ODBC 3 codes (SQL_DATE as SQL_TYPE_DATE);
// any other type as it is.
const SqlTypeRow& Odbc3Row(const SqlTypeRow& r)
{
    return *SqlTypeRowOf(r.odbc3);
}

// unixODBC hands a driver of ODBC 3 the ODBC 3 codes of date and time types,
// whatever the application's version, and shows an ODBC 3 application a
// column's ODBC 3 code.
#ifdef ZDX_THROUGH_DM
constexpr bool kThroughDm = true;
#else
constexpr bool kThroughDm = false;
#endif

// A column or parameter of the sample's type as an agent describes it, its
// values in the storage given, cells wide enough for units of them.
COLDESC Described(const SqlTypeRow& r, const Sample& s, uint32_t storage, int32_t units)
{
    COLDESC cd = zdx_test::Col("C", r.type, storage, 0);
    cd.cd_buflen = units;
    TypeSizes sz{};
    if (TypeSizesOf(r.type, s.size, s.digits, &sz)) {
        cd.cd_precision = sz.size;
        cd.cd_dispsize = sz.display;
        cd.cd_scale = static_cast<int16_t>(sz.digits == kNoDigits ? 0 : sz.digits);
    } else {
        cd.cd_precision = cd.cd_dispsize = s.size;
        cd.cd_scale = s.digits;
    }
    return cd;
}

// The handle of the agent statement that the last call of a slot named.
int32_t LastHandle(int slot)
{
    FakeCall c{};
    const int n = fake_agent_slot_count(slot);
    return n > 0 && fake_agent_slot_call(slot, n - 1, &c) ? c.handle : 0;
}

// ---- the cases ------------------------------------------------------------------------

struct Build {
    const char* driver;
    bool wide;   // a connect through the wide entry point, to an agent that takes UTF-16
    const char* name;
};
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class TypeRoundTrip : public zdx_test::FakeSessionSuite<Build> {
protected:
    // A connection of the build's width made by an application of the ODBC
    // version; false when there is none.
    bool Open(int version)
    {
        Close();
        fake_agent_reset();
        fake_agent_use_jdbc_properties();
        if (!GetParam().wide) fake_agent_clear_property(0, kPropUnicode);
        Connect(GetParam().driver, version, GetParam().wide);
        return st_ != nullptr;
    }
    bool NewStmt()
    {
        if (st_) SQLFreeHandle(SQL_HANDLE_STMT, st_);
        st_ = nullptr;
        const bool made = SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st_) == SQL_SUCCESS;
        EXPECT_TRUE(made) << State(SQL_HANDLE_DBC, dbc_);
        return made;
    }
    // Executes an INSERT of the sample bound in the C type (SQL_C_DEFAULT
    // or another); the column the agent received, or null when the driver
    // refused (its diagnostic in *state).
    const DSCOL* Send(const SqlTypeRow& r, const Sample& s, int cType, int valueCType, std::string* state)
    {
        *state = "";
        if (!NewStmt()) return nullptr;
        fake_agent_set_result(nullptr, 0, nullptr);
        const COLDESC param = Described(r, s, s.sent, s.size);
        fake_agent_set_params(&param, 1);
        value_ = Write(valueCType, s.value);
        if (!value_.ok) {
            ADD_FAILURE() << "the test writes no value of C type " << valueCType;
            return nullptr;
        }
        ind_ = valueCType == SQL_C_CHAR || valueCType == SQL_C_WCHAR || valueCType == SQL_C_BINARY ? value_.len : 0;
        SQLRETURN rc = SQLBindParameter(st_, 1, SQL_PARAM_INPUT, static_cast<SQLSMALLINT>(cType), r.type,
                                        static_cast<SQLULEN>(s.size), s.digits, value_.bytes.data(), value_.len, &ind_);
        if (rc == SQL_SUCCESS) rc = SQLExecDirect(st_, S("insert into t values (?)"), SQL_NTS);
        if (rc != SQL_SUCCESS) {
            *state = State();
            return nullptr;
        }
        const DATASET* ds = fake_agent_param_rows(LastHandle(SLOT_DRV_Execute2));
        if (!ds || ds->ds_ncols != 1 || ds->ds_nrows != 1) {
            ADD_FAILURE() << "the agent received no parameter row";
            return nullptr;
        }
        return &ds->ds_cols[0];
    }

    // The parameter in both ways an application binds the default C type.
    void CheckSent(const SqlTypeRow& r, const Sample& s, int version)
    {
        const int cDefault = version == 3 ? r.cType3 : r.cType2;
        for (const int cType : {static_cast<int>(SQL_C_DEFAULT), cDefault}) {
            SCOPED_TRACE(Fmt("parameter bound as C type %d", cType));
            std::string state;
            const DSCOL* col = Send(r, s, cType, cDefault, &state);
            if (!col && state.empty()) return;
            if (s.refused) {
                EXPECT_EQ(col, nullptr) << "sent although the driver has no way to";
                EXPECT_EQ(state, s.refused->send);
                continue;
            }
            ASSERT_NE(col, nullptr) << state;
            const uint32_t storage = GetParam().wide ? s.sent : NarrowStorage(s.sent);
            EXPECT_EQ(col->dc_type, storage) << "sent in the wrong storage";
            EXPECT_EQ(col->dc_ind[0], IND_VALUE);
            EXPECT_EQ(CellText(CellRead(*col, 0)), s.value);
            FakeSummary sum{};
            ASSERT_EQ(fake_agent_param_summaries(LastHandle(SLOT_DRV_Execute2), &sum, 1), 1);
            const SqlTypeRow& seen = kThroughDm ? Odbc3Row(r) : r;
            const int cSeen = version == 3 ? seen.cType3 : seen.cType2;
            EXPECT_EQ(sum.sqlType, GetParam().wide ? seen.type : NarrowType(seen));
            EXPECT_EQ(sum.cType, !GetParam().wide && cSeen == SQL_C_WCHAR ? SQL_C_CHAR : cSeen);
            EXPECT_EQ(static_cast<int32_t>(sum.colSize), s.size);
            EXPECT_EQ(sum.digits, s.digits);
        }
    }

    // The value as the driver sends it from the type's sending C type, its
    // text, wide text or bytes copied into *bytes.
    bool SentValue(const SqlTypeRow& r, const Sample& s, Cell* v, std::vector<uint8_t>* bytes,
                   uint32_t* storage = nullptr)
    {
        std::string state;
        const DSCOL* sent = Send(r, s, r.cSend, r.cSend, &state);
        fake_agent_set_params(nullptr, 0);
        if (!sent) {
            ADD_FAILURE() << "the value is not sent from C type " << r.cSend << ": " << state;
            return false;
        }
        *v = CellRead(*sent, 0);
        if (storage) *storage = sent->dc_type;
        if (v->p) {
            bytes->assign(v->p, v->p + v->len);
            v->p = bytes->data();
        }
        return true;
    }

    // A one-row result of a column of the type holding v in cells of the
    // storage type, described with the type's sizes; false when such cells
    // cannot hold v as it is.
    bool SetResult(const SqlTypeRow& r, const Sample& s, uint32_t storage, const Cell& v)
    {
        const bool counted = v.kind == CellKind::Text || v.kind == CellKind::Wide || v.kind == CellKind::Bytes;
        const COLDESC cd = Described(r, s, storage, counted ? static_cast<int32_t>(v.len / StorageOf(storage).unit) : 0);
        DATASET ds{};
        if (DS_InitFromColDesc(&cd, 1, 1, &ds) != 0) {
            ADD_FAILURE() << "no result of storage " << storage;
            return false;
        }
        const bool holds =
            CellWrite(&ds.ds_cols[0], 0, v) == ER_NONE && CellText(CellRead(ds.ds_cols[0], 0)) == CellText(v);
        if (holds) {
            ds.ds_cols[0].dc_ind[0] = IND_VALUE;
            ds.ds_nrows = 1;
            fake_agent_set_result(&cd, 1, &ds);
        }
        DS_Free(&ds);
        return holds;
    }

    void CheckDescribed(const SqlTypeRow& r, const Sample& s, int version)
    {
        const int shown = kThroughDm && version == 3 ? Odbc3Row(r).type : r.type;
        SQLCHAR name[32] = "";
        SQLSMALLINT nameLen = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(st_, 1, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), SQL_SUCCESS)
            << State();
        EXPECT_EQ(type, shown);
        EXPECT_EQ(nullable, SQL_NULLABLE);
        SQLLEN concise = 0, octets = 0, display = 0, nullableAttr = 0;
        ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise), SQL_SUCCESS);
        ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &octets), SQL_SUCCESS);
        ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
        ASSERT_EQ(SQLColAttribute(st_, 1, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &nullableAttr), SQL_SUCCESS);
        EXPECT_EQ(concise, shown);
        EXPECT_EQ(nullableAttr, SQL_NULLABLE);
        TypeSizes sz{};
        if (!TypeSizesOf(r.type, s.size, s.digits, &sz)) return;
        EXPECT_EQ(size, static_cast<SQLULEN>(sz.size));
        EXPECT_EQ(digits, sz.digits == kNoDigits ? 0 : sz.digits);
        EXPECT_EQ(octets, sz.octets);
        EXPECT_EQ(display, sz.display);
    }

    // The result read back through a bound column and through SQLGetData,
    // in both ways of asking for the default C type.
    void CheckFetched(const SqlTypeRow& r, const Sample& s, int version)
    {
        const int cDefault = version == 3 ? r.cType3 : r.cType2;
        for (const int cType : {static_cast<int>(SQL_C_DEFAULT), cDefault}) {
            for (const bool getData : {false, true}) {
                SCOPED_TRACE(Fmt("%s as C type %d", getData ? "SQLGetData" : "bound column", cType));
                ASSERT_TRUE(NewStmt());
                ASSERT_EQ(SQLExecDirect(st_, S("select c from t"), SQL_NTS), SQL_SUCCESS) << State();
                if (!getData) CheckDescribed(r, s, version);
                uint8_t buf[256];
                memset(buf, 0xAB, sizeof buf);
                SQLLEN len = -7;
                if (!getData) {
                    const SQLRETURN rc =
                        SQLBindCol(st_, 1, static_cast<SQLSMALLINT>(cType), buf, sizeof buf, &len);
                    // SQL_C_DEFAULT is resolved only when a row is read.
                    if (s.refused && cType != SQL_C_DEFAULT) {
                        EXPECT_EQ(rc, SQL_ERROR) << "bound although the driver has no way to read it";
                        EXPECT_EQ(State(), s.refused->bind);
                        continue;
                    }
                    ASSERT_EQ(rc, SQL_SUCCESS) << State();
                }
                SQLRETURN rc = SQLFetch(st_);
                if (getData && rc == SQL_SUCCESS)
                    rc = SQLGetData(st_, 1, static_cast<SQLSMALLINT>(cType), buf, sizeof buf, &len);
                if (s.refused) {
                    EXPECT_EQ(rc, SQL_ERROR) << "read although the driver has no way to";
                    EXPECT_EQ(State(), s.refused->read);
                    continue;
                }
                ASSERT_EQ(rc, SQL_SUCCESS) << State();
                EXPECT_EQ(Read(cDefault, buf, len), s.value);
                EXPECT_EQ(SQLFetch(st_), SQL_NO_DATA);
            }
        }
    }

    CValue value_;
    SQLLEN ind_ = 0;
};

TEST_P(TypeRoundTrip, EveryCatalogTypeHasASample)
{
    for (const SqlTypeRow& r : kSqlTypes)
        EXPECT_NE(SampleOf(r.type), nullptr) << "SQL type " << r.type << " has no sample in kSamples";
    for (const Sample& s : kSamples) EXPECT_NE(SqlTypeRowOf(s.type), nullptr) << s.name << " is in no catalog row";
}

TEST_P(TypeRoundTrip, EveryTypeIsSentAndReadBack)
{
    for (const int version : {3, 2}) {
        if (!Open(version)) return;
        for (const SqlTypeRow& r : kSqlTypes) {
            // ODBC 2 only where its default C type differs.
            if (version == 2 && r.cType2 == r.cType3) continue;
            const Sample* s = SampleOf(r.type);
            if (!s) continue;
            SCOPED_TRACE(Fmt("%s (%d), ODBC %d", s->name, r.type, version));
            CheckSent(r, *s, version);
            // Read back from every storage a fetch reads values of its kind
            // into that holds it.
            Cell v;
            std::vector<uint8_t> bytes;
            if (!SentValue(r, *s, &v, &bytes)) continue;
            int stored = 0;
            // The storage the type's own columns are fetched into (an 8-bit
            // connection's agent reads wide text as 8-bit).
            const uint32_t own = GetParam().wide ? r.fetch : NarrowStorage(r.fetch);
            bool ownStorage = false;
            for (uint32_t t = 0; t < BT_COUNT; ++t) {
                if (StorageOf(t).read == RK_NONE || CellKindOf(t) != v.kind || !SetResult(r, *s, t, v)) continue;
                ++stored;
                ownStorage = ownStorage || t == own;
                SCOPED_TRACE(Fmt("the column in storage %u", t));
                CheckFetched(r, *s, version);
            }
            EXPECT_GT(stored, 0) << "no storage a fetch reads into holds " << CellText(v);
            if (r.fetch != BT_NONE) EXPECT_TRUE(ownStorage) << "the type's own storage " << own << " was not read back";
        }
    }
}

// A value read into a column bound with SQL_C_DEFAULT goes back unchanged
// when the row is updated through a cursor: the buffer is read in the C type
// it was written in, under either ODBC version.
TEST_P(TypeRoundTrip, AValueReadWithTheDefaultCTypeGoesBackUnchanged)
{
    for (const int version : {3, 2}) {
        if (!Open(version)) return;
        for (const SqlTypeRow& r : kSqlTypes) {
            const Sample* s = SampleOf(r.type);
            if (!s || s->refused) continue;
            SCOPED_TRACE(Fmt("%s (%d), ODBC %d", s->name, r.type, version));
            Cell v;
            std::vector<uint8_t> bytes;
            uint32_t storage = BT_NONE;
            if (!SentValue(r, *s, &v, &bytes, &storage)) continue;
            ASSERT_TRUE(SetResult(r, *s, storage, v)) << "the storage it was sent in does not hold it";
            ASSERT_TRUE(NewStmt());
            ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(st_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLExecDirect(st_, S("select c from t"), SQL_NTS), SQL_SUCCESS) << State();
            uint8_t buf[256];
            SQLLEN len = 0;
            ASSERT_EQ(SQLBindCol(st_, 1, SQL_C_DEFAULT, buf, sizeof buf, &len), SQL_SUCCESS) << State();
            ASSERT_EQ(SQLFetchScroll(st_, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << State();
            const int32_t cursor = LastHandle(SLOT_DRV_FetchScroll);
            ASSERT_EQ(SQLSetPos(st_, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << State();
            const DATASET* back = fake_agent_setpos_values(cursor);
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->ds_nrows, 1);
            EXPECT_EQ(CellText(CellRead(back->ds_cols[0], 0)), s->value);
        }
    }
}

#ifdef ZDX_THROUGH_DM
INSTANTIATE_TEST_SUITE_P(Builds, TypeRoundTrip,
                         ::testing::Values(Build{zdx_test::kDriverWideFake, true, "Unicode"},
                                           Build{zdx_test::kDriverNarrowFake, false, "Ansi"}),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });
#else
// The core of the Unicode build, connected through either width.
INSTANTIATE_TEST_SUITE_P(Core, TypeRoundTrip,
                         ::testing::Values(Build{zdx_test::kDriverWideFake, true, "Unicode"},
                                           Build{zdx_test::kDriverWideFake, false, "Ansi"}),
                         [](const ::testing::TestParamInfo<Build>& i) { return std::string(i.param.name); });
#endif

}  // namespace
