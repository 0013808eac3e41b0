#include "odbc/connect/connattr.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "agent/agent_attr.h"
#include "agent/errcodes.h"
#include "odbc/connect/conn_dtc.h"
#include "odbc/entry/libinit.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_option.h"
#include "util/acp.h"
#include "util/utf8.h"
#include "util/utstr.h"

namespace {

constexpr uint16_t kAgentTextMax = 256;

struct FreeDeleter {
    void operator()(void* p) const { free(p); }
};
using Text = std::unique_ptr<char, FreeDeleter>;
using WText = std::unique_ptr<char16_t, FreeDeleter>;

bool is_open(const Conn* conn) { return ConnIsConnected(conn); }

SQLRETURN fail(Conn* conn, int code) { return HandleFail(conn, HK_DBC, code); }

// A refused agent call: its messages move to the connection.
SQLRETURN agent_fail(Conn* conn, int code)
{
    ConnCollectErrors(conn, nullptr);
    return fail(conn, code);
}

// How a string value crosses to 8-bit text for 'W' (UTF-16 in).
enum class Wide { ToUtf8, ToAcp };

// The caller's value as it comes: a number or the address of a string, and
// the string's length in bytes (SQL_NTS from the option calls).
struct ValueIn {
    uint64_t value;
    int64_t textLen;
    int charKind;
};

// The caller's string value as 8-bit text: 'A' copied, 'W' converted. A
// null value gives null without failing.
bool text_in(const ValueIn& in, Wide wide, Text* out)
{
    out->reset();
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(in.value));
    if (!p) return true;
    char* t = nullptr;
    if (in.charKind == 'W') {
        const int64_t units = in.textLen == SQL_NTS ? SQL_NTS : in.textLen / 2;
        const auto* s = static_cast<const char16_t*>(p);
        t = wide == Wide::ToAcp ? acp_dup_wcsn(s, units) : utf8_dup_wcsn(s, units);
    } else {
        s_strndup(&t, static_cast<const char*>(p), in.textLen);
    }
    out->reset(t);
    return t != nullptr;
}

void set_flag(Conn* conn, uint16_t flag, bool on)
{
    if (on) conn->cn_flags |= flag;
    else conn->cn_flags &= static_cast<uint16_t>(~flag);
}

bool has_result_open(const Conn* conn)
{
    for (const Stmt* s = conn->cn_stmts; s; s = s->st_next)
        if (s->st_flags & STF_RESULT_OPEN) return true;
    return false;
}

// A property the agent refused: ER_NOT_CAPABLE reads as an option the
// driver does not serve.
int option_code(int rc) { return rc == ER_NOT_CAPABLE ? ER_BAD_OPTION : rc; }

int send_text(Conn* conn, const AttrFacts& row, const char* text)
{
    return AgentCall(conn->cn_agent.ops->DRV_SetProperty, conn->cn_hConn, row.id,
                     static_cast<const void*>(text ? text : ""));
}

// ---- where the ODBC layer keeps a connection attribute (attr_rows.inc's keep) ---------------

struct ConnPlace {
    int64_t (*read)(const Conn*);
    void (*write)(Conn*, int64_t);
};

#define ATTR_PLACE_Conn(f)                                           \
    {[](const Conn* c) -> int64_t { return c->f; },                  \
     [](Conn* c, int64_t v) { c->f = static_cast<decltype(c->f)>(v); }}
#define ATTR_PLACE_None {}
#define ATTR_Conn(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) ATTR_PLACE_##keep,
#define ATTR_Stmt(...) {},
constexpr ConnPlace kPlaces[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};
#undef ATTR_PLACE_Conn
#undef ATTR_PLACE_None

const ConnPlace& place_of(const AttrFacts& row) { return kPlaces[AttrIndex(row)]; }

// ---- reading -----------------------------------------------------------------

// A string answer: its 8-bit text and the code page a 'W' copy converts from.
struct TextAnswer {
    std::string text;
    bool fromAcp = false;
};

// Writes a string answer into buf (capBytes bytes, lengths in bytes of the
// caller's width): at most one character less than fits and a NUL. Sets
// *cut when the value did not fit a given buffer; *fullBytes gets its whole
// length. False when memory ran out.
bool text_out(const TextAnswer& a, int charKind, void* buf, int64_t capBytes, bool* cut, int64_t* fullBytes)
{
    *cut = false;
    if (charKind != 'W') {
        const int64_t n = static_cast<int64_t>(a.text.size());
        *fullBytes = n;
        if (!buf) return true;
        const int64_t m = capBytes > 0 ? std::min(n, capBytes - 1) : 0;
        if (capBytes > 0) {
            memcpy(buf, a.text.data(), static_cast<size_t>(m));
            static_cast<char*>(buf)[m] = '\0';
        }
        *cut = m < n || capBytes <= 0;
        return true;
    }
    WText w(a.fromAcp ? wcs_dup_acpn(a.text.c_str(), SQL_NTS) : wcs_dup_utf8(a.text.c_str()));
    if (!w) return false;
    int64_t n = 0;
    while (w.get()[n]) ++n;
    *fullBytes = 2 * n;
    if (!buf) return true;
    const int64_t capUnits = capBytes / 2;
    int64_t m = capUnits > 0 ? std::min(n, capUnits - 1) : 0;
    // A cut never leaves half of a surrogate pair.
    if (m < n && m > 0 && (w.get()[m - 1] & 0xFC00) == 0xD800) --m;
    if (capUnits > 0) {
        auto* out = static_cast<char16_t*>(buf);
        memcpy(out, w.get(), static_cast<size_t>(m) * sizeof(char16_t));
        out[m] = 0;
    }
    *cut = m < n || capUnits <= 0;
    return true;
}

// The agent's text property (a buffer of 256 bytes); result 1 (the agent
// does not know it) reads as an option the driver does not serve.
int agent_text(Conn* conn, AgentPropId id, TextAnswer* a)
{
    char buf[kAgentTextMax] = {};
    uint16_t len = 0;
    const int rc = AgentCall(conn->cn_agent.ops->DRV_GetProperty, conn->cn_hConn, id, static_cast<void*>(buf),
                             static_cast<uint16_t>(sizeof buf), &len);
    if (rc != 0) return rc == ER_NOT_SUPPORTED ? ER_BAD_OPTION : rc;
    buf[sizeof buf - 1] = '\0';
    a->text = buf;
    return 0;
}

enum class Answer { Int, Quiet, Text, Nothing, NoData };

// What a get answers: an integer, the quiet-mode window, a text, nothing
// (not open), or no data.
struct Reply {
    Answer kind = Answer::Int;
    int32_t number = 0;
    TextAnswer text;
};

// Writes an answer to value: integers as 32 bits, the quiet-mode window as
// a handle, texts bounded to capBytes. *fullBytes gets a text's length.
SQLRETURN write_answer(Conn* conn, const Reply& r, int charKind, void* value, int64_t capBytes, int64_t* fullBytes)
{
    *fullBytes = 0;
    switch (r.kind) {
    case Answer::NoData: return SQL_NO_DATA;
    case Answer::Nothing: return SQL_SUCCESS;
    case Answer::Int:
        if (value) memcpy(value, &r.number, sizeof r.number);
        return SQL_SUCCESS;
    case Answer::Quiet: {
        const uint64_t window = g_quietMode == QUIET_NO_OWNER ? 0 : static_cast<uint64_t>(g_quietMode);
        if (value) memcpy(value, &window, sizeof window);
        return SQL_SUCCESS;
    }
    case Answer::Text: {
        bool cut = false;
        if (!text_out(r.text, charKind, value, capBytes, &cut, fullBytes)) return fail(conn, ER_NO_MEMORY);
        if (!cut) return SQL_SUCCESS;
        conn->cn_error = ER_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
    }
    }
    return SQL_SUCCESS;
}

// ---- plain handling ----------------------------------------------------------------------------

SQLRETURN set_plain(Conn* conn, const AttrFacts& row, const ValueIn& in)
{
    const int32_t v = row.form == AttrForm::Flag ? (in.value != 0) : static_cast<int32_t>(in.value);
    if (row.item >= 0 && is_open(conn)) {
        int rc;
        if (row.form == AttrForm::Text) {
            Text text;
            if (!text_in(in, Wide::ToUtf8, &text)) return fail(conn, ER_NO_MEMORY);
            rc = send_text(conn, row, text.get());
        } else {
            rc = ConnSetPropInt(conn, row.id, v);
        }
        if (rc) return agent_fail(conn, rc);
    }
    if (const ConnPlace& place = place_of(row); place.write)
        place.write(conn, row.form == AttrForm::Len ? static_cast<int64_t>(in.value) : v);
    return SQL_SUCCESS;
}

// 0 or an ErrCode.
int get_plain(Conn* conn, const AttrFacts& row, bool, Reply* r)
{
    if (const ConnPlace& place = place_of(row); place.read) {
        r->number = static_cast<int32_t>(place.read(conn));
        if (row.form == AttrForm::Flag) r->number = r->number != 0;
        return 0;
    }
    if (row.form == AttrForm::Text) r->kind = Answer::Text;
    if (row.item < 0) {
        if (row.form != AttrForm::Text) r->number = static_cast<int32_t>(row.def);
        return 0;
    }
    if (!is_open(conn)) {
        r->kind = Answer::Nothing;
        return 0;
    }
    if (row.form == AttrForm::Text) return agent_text(conn, row.id, &r->text);
    const int rc = ConnGetPropInt(conn, row.id, &r->number);
    return rc == ER_NOT_SUPPORTED ? ER_BAD_OPTION : rc;
}

// ---- the rows' own handling (null: plain) --------------------------------------------------

struct ConnOwn {
    SQLRETURN (*set)(Conn*, const AttrFacts&, const ValueIn&);
    // attributeCall: asked by SQLGetConnectAttr, not SQLGetConnectOption.
    int (*get)(Conn*, const AttrFacts&, bool attributeCall, Reply*);
};

SQLRETURN refuse_set(Conn* conn, const AttrFacts&, const ValueIn&) { return fail(conn, ER_BAD_OPTION); }
SQLRETURN unsupported_set(Conn* conn, const AttrFacts&, const ValueIn&) { return fail(conn, ER_NOT_SUPPORTED); }
int refuse_get(Conn*, const AttrFacts&, bool, Reply*) { return ER_BAD_OPTION; }
int unsupported_get(Conn*, const AttrFacts&, bool, Reply*) { return ER_NOT_SUPPORTED; }

// ODBC 2 asynchronous mode is a connection flag.
SQLRETURN set_async(Conn* conn, const AttrFacts&, const ValueIn& in)
{
    if (conn->cn_env->en_odbcVersion >= 3) return fail(conn, ER_NOT_SUPPORTED);
    set_flag(conn, CNF_ASYNC, in.value != 0);
    return SQL_SUCCESS;
}

// A row the connection keeps as a flag answers 1 or 0.
template <uint16_t Flag>
int get_flag(Conn* conn, const AttrFacts&, bool, Reply* r)
{
    r->number = (conn->cn_flags & Flag) ? 1 : 0;
    return 0;
}

// The agent gets 1 or 0 while the connection is open.
int send_on_off(Conn* conn, const AttrFacts& row, const ValueIn& in)
{
    return is_open(conn) ? ConnSetPropInt(conn, row.id, in.value != 0 ? 1 : 0) : 0;
}

SQLRETURN set_access_mode(Conn* conn, const AttrFacts& row, const ValueIn& in)
{
    if (int rc = send_on_off(conn, row, in)) return agent_fail(conn, rc);
    if (in.value == SQL_MODE_READ_ONLY) set_flag(conn, CNF_READONLY, true);
    else if (in.value == SQL_MODE_READ_WRITE) set_flag(conn, CNF_READONLY, false);
    return SQL_SUCCESS;
}

SQLRETURN set_autocommit(Conn* conn, const AttrFacts& row, const ValueIn& in)
{
    if (int rc = send_on_off(conn, row, in)) return agent_fail(conn, rc);
    set_flag(conn, CNF_AUTOCOMMIT, in.value != 0);
    return SQL_SUCCESS;
}

SQLRETURN set_translate_lib(Conn* conn, const AttrFacts&, const ValueIn& in)
{
    Text text;
    if (!text_in(in, Wide::ToAcp, &text)) return fail(conn, ER_NO_MEMORY);
    free(conn->cn_translateDll);
    conn->cn_translateDll = text.release();
    return SQL_SUCCESS;
}

int get_translate_lib(Conn* conn, const AttrFacts&, bool, Reply* r)
{
    if (!conn->cn_translateDll) {
        r->kind = Answer::NoData;
        return 0;
    }
    r->kind = Answer::Text;
    r->text.text = conn->cn_translateDll;
    r->text.fromAcp = true;
    return 0;
}

SQLRETURN set_catalog(Conn* conn, const AttrFacts& row, const ValueIn& in)
{
    Text text;
    if (!text_in(in, Wide::ToUtf8, &text)) return fail(conn, ER_NO_MEMORY);
    if (!is_open(conn)) return SQL_SUCCESS;
    if (has_result_open(conn)) return fail(conn, ER_CURSOR_STATE);
    const int rc = send_text(conn, row, text.get());
    return rc == 0 ? SQL_SUCCESS : agent_fail(conn, rc);
}

int get_catalog(Conn* conn, const AttrFacts&, bool, Reply* r)
{
    r->kind = Answer::Text;
    return conn->cn_hConn ? agent_text(conn, PROP_CURRENT_CATALOG, &r->text) : 0;
}

SQLRETURN set_quiet(Conn*, const AttrFacts&, const ValueIn& in)
{
    g_quietMode = static_cast<intptr_t>(in.value);
    return SQL_SUCCESS;
}

int get_quiet(Conn*, const AttrFacts&, bool, Reply* r)
{
    r->kind = Answer::Quiet;
    return 0;
}

SQLRETURN set_client_name(Conn* conn, const AttrFacts&, const ValueIn& in)
{
    Text text;
    if (!text_in(in, Wide::ToAcp, &text)) return fail(conn, ER_NO_MEMORY);
    if (is_open(conn)) return fail(conn, ER_SEQUENCE);
    free(conn->cn_clientName);
    conn->cn_clientName = text.release();
    return SQL_SUCCESS;
}

SQLRETURN set_dtc(Conn* conn, const AttrFacts&, const ValueIn& in)
{
    return ConnDtcEnlist(conn, reinterpret_cast<void*>(static_cast<uintptr_t>(in.value)));
}

// The option calls ask the agent; the attribute calls do not serve it.
int get_dtc(Conn* conn, const AttrFacts& row, bool attributeCall, Reply* r)
{
    return attributeCall ? ER_BAD_OPTION : get_plain(conn, row, attributeCall, r);
}

// The agent answers from what it knows, without a round trip. The attribute
// call answers alive where there is no link to have lost (a connection not
// open) or the agent keeps nothing of it.
int get_dead(Conn* conn, const AttrFacts& row, bool attributeCall, Reply* r)
{
    if (attributeCall && !is_open(conn)) return 0;
    const int rc = get_plain(conn, row, attributeCall, r);
    if (attributeCall && rc == ER_BAD_OPTION) {
        r->number = 0;
        return 0;
    }
    return rc;
}

SQLRETURN set_failover_callback(Conn* conn, const AttrFacts& row, const ValueIn& in)
{
    if (!is_open(conn)) return fail(conn, ER_SEQUENCE);
    if (!conn->cn_canFailover) return fail(conn, ER_NOT_CAPABLE);
    if (int rc = ConnSetPropInt(conn, row.id, in.value != 0 ? 1 : 0)) return agent_fail(conn, rc);
    conn->cn_failoverCallback = reinterpret_cast<FailoverCallback>(static_cast<uintptr_t>(in.value));
    return SQL_SUCCESS;
}

SQLRETURN set_failover_context(Conn* conn, const AttrFacts&, const ValueIn& in)
{
    if (!is_open(conn)) return fail(conn, ER_SEQUENCE);
    if (!conn->cn_canFailover) return fail(conn, ER_NOT_CAPABLE);
    conn->cn_failoverContext = reinterpret_cast<void*>(static_cast<uintptr_t>(in.value));
    return SQL_SUCCESS;
}

// Another agent's option: given to the agent only while the connection is
// open; one this agent does not take reads as an option not served.
SQLRETURN set_foreign(Conn* conn, const AttrFacts& row, const ValueIn& in)
{
    if (row.form == AttrForm::Text) {
        Text text;
        if (!text_in(in, Wide::ToUtf8, &text)) return fail(conn, ER_NO_MEMORY);
        if (!is_open(conn)) return SQL_SUCCESS;
        const int rc = send_text(conn, row, text.get());
        return rc == 0 ? SQL_SUCCESS : agent_fail(conn, option_code(rc));
    }
    if (!is_open(conn)) return SQL_SUCCESS;
    const int rc = ConnSetPropInt(conn, row.id, static_cast<int32_t>(in.value));
    return rc == 0 ? SQL_SUCCESS : agent_fail(conn, option_code(rc));
}

// The isolation level the application has not set is the database's at
// each reading (0 kept: none set).
int get_txn_isolation(Conn* conn, const AttrFacts& row, bool attributeCall, Reply* r)
{
    if (conn->cn_txnIsolation != 0 || !is_open(conn)) return get_plain(conn, row, attributeCall, r);
    const int rc = ConnGetPropInt(conn, row.id, &r->number);
    return rc == ER_NOT_SUPPORTED ? ER_BAD_OPTION : rc;
}

constexpr ConnOwn kConnOwnPlain{};
constexpr ConnOwn kConnOwnConnAsync{set_async, get_flag<CNF_ASYNC>};
constexpr ConnOwn kConnOwnAccessMode{set_access_mode, get_flag<CNF_READONLY>};
constexpr ConnOwn kConnOwnAutocommit{set_autocommit, get_flag<CNF_AUTOCOMMIT>};
constexpr ConnOwn kConnOwnTranslateLib{set_translate_lib, get_translate_lib};
constexpr ConnOwn kConnOwnCatalog{set_catalog, get_catalog};
constexpr ConnOwn kConnOwnReadOnly{refuse_set, nullptr};
constexpr ConnOwn kConnOwnQuiet{set_quiet, get_quiet};
constexpr ConnOwn kConnOwnClientName{set_client_name, refuse_get};
constexpr ConnOwn kConnOwnDtc{set_dtc, get_dtc};
constexpr ConnOwn kConnOwnDead{refuse_set, get_dead};
constexpr ConnOwn kConnOwnFailoverCallback{set_failover_callback, refuse_get};
constexpr ConnOwn kConnOwnFailoverContext{set_failover_context, refuse_get};
constexpr ConnOwn kConnOwnAutoIpd{unsupported_set, nullptr};
constexpr ConnOwn kConnOwnMetadataId{unsupported_set, unsupported_get};
constexpr ConnOwn kConnOwnForeign{set_foreign, nullptr};
constexpr ConnOwn kConnOwnTxnIsolation{nullptr, get_txn_isolation};
constexpr ConnOwn kConnOwnConnTimeout{};

#define ATTR_Conn(name, odbc, api, form, item, keep, def, inherit, replay, setter, getter, own) &kConnOwn##own,
#define ATTR_Stmt(...) nullptr,
constexpr const ConnOwn* kOwn[ATTR_COUNT] = {
#include "agent/attr_handles.inc"
};

const ConnOwn& own_of(const AttrFacts& row) { return *kOwn[AttrIndex(row)]; }

// The connection's row of an option that the calls of this family serve, or null.
const AttrFacts* conn_row(int option, bool attributeCall)
{
    const AttrFacts* row = AttrByOdbc(AttrHandle::Conn, option);
    return row && AttrServed(*row, attributeCall) ? row : nullptr;
}

// SetConnectOption, and the attribute calls after their own.
SQLRETURN set_option(Conn* conn, int option, const ValueIn& in, bool attributeCall)
{
    if (StmtOptionInherited(option))
        return conn->cn_env->en_odbcVersion >= 3 ? fail(conn, ER_NOT_SUPPORTED) : ConnSetStmtOption(conn, option, in.value);
    const AttrFacts* row = conn_row(option, attributeCall);
    if (!row) return fail(conn, ER_BAD_OPTION);
    const ConnOwn& own = own_of(*row);
    return own.set ? own.set(conn, *row, in) : set_plain(conn, *row, in);
}

SQLRETURN get_option(Conn* conn, const AttrFacts& row, bool attributeCall, void* value, int charKind,
                     int64_t capBytes, int64_t* fullBytes)
{
    const ConnOwn& own = own_of(row);
    Reply r;
    if (int err = own.get ? own.get(conn, row, attributeCall, &r) : get_plain(conn, row, attributeCall, &r))
        return fail(conn, err);
    return write_answer(conn, r, charKind, value, capBytes, fullBytes);
}

int64_t option_buffer_bytes(int charKind) { return charKind == 'W' ? 2 * kOptionStringChars : kOptionStringChars; }

}  // namespace

void ConnAttrDefaults(Conn* conn)
{
    for (const AttrFacts& row : kAttrRows)
        if (const ConnPlace& place = place_of(row); place.write) place.write(conn, row.def);
}

SQLRETURN ConnSetStmtOption(Conn* conn, int option, uint64_t value)
{
    StmtSetDefault(conn, option, value);
    for (Stmt* s = conn->cn_stmts; s; s = s->st_next) {
        const SQLRETURN rc = StmtSetOption(s, option, value);
        if (rc == SQL_SUCCESS) continue;
        // The connection reports what its statement refused.
        conn->cn_error = s->st_error;
        return rc;
    }
    return SQL_SUCCESS;
}

SQLRETURN SetConnectOptionImpl(Conn* conn, SQLUSMALLINT option, SQLULEN value, CharKind charKind)
{
    return set_option(conn, option, ValueIn{value, SQL_NTS, charKind}, false);
}

SQLRETURN GetConnectOptionImpl(Conn* conn, SQLUSMALLINT option, SQLPOINTER value, CharKind charKind)
{
    const AttrFacts* row = conn_row(option, false);
    if (!row) return fail(conn, ER_BAD_OPTION);
    int64_t full = 0;
    return get_option(conn, *row, false, value, charKind, option_buffer_bytes(charKind), &full);
}

SQLRETURN SetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER valuePtr, SQLINTEGER length, CharKind charKind)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(valuePtr));
    // The statements' attribute, set as their default.
    if (attr == SQL_ATTR_ASYNC_ENABLE) {
        conn->cn_stmtDefaults.asyncEnable = static_cast<int32_t>(value);
        for (Stmt* s = conn->cn_stmts; s; s = s->st_next) s->st_options.asyncEnable = conn->cn_stmtDefaults.asyncEnable;
        return SQL_SUCCESS;
    }
    // ODBC 3 names no rowset size of a connection (SQL_ATTR_ROW_ARRAY_SIZE is the statement's).
    if (attr == SQL_ROWSET_SIZE) return fail(conn, ER_BAD_OPTION);
    // A string value is read no further than its length says.
    const AttrFacts* row = conn_row(attr, true);
    if (row && row->form == AttrForm::Text && !AttrIgnored(*row) && length < 0 && length != SQL_NTS)
        return fail(conn, ER_BAD_LENGTH);
    return set_option(conn, attr, ValueIn{value, length, charKind}, true);
}

SQLRETURN GetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr,
                             CharKind charKind)
{
    auto put_int = [value](int64_t n) {
        const auto v = static_cast<int32_t>(n);
        if (value) memcpy(value, &v, sizeof v);
        return SQL_SUCCESS;
    };
    // The statements' defaults the attribute calls answer on a connection.
    if (attr == SQL_ATTR_QUERY_TIMEOUT) {
        if (conn->cn_env->en_odbcVersion >= 3) return fail(conn, ER_NOT_SUPPORTED);
        return put_int(conn->cn_stmtDefaults.queryTimeout);
    }
    if (attr == SQL_ATTR_ASYNC_ENABLE) return put_int(conn->cn_stmtDefaults.asyncEnable);
    const AttrFacts* row = conn_row(attr, true);
    if (!row) return fail(conn, ER_BAD_OPTION);
    int64_t full = 0;
    if (row->form != AttrForm::Text) return get_option(conn, *row, true, value, charKind, 0, &full);
    if (bufLen < 0 && own_of(*row).get != refuse_get) return fail(conn, ER_BAD_LENGTH);
    const SQLRETURN rc = get_option(conn, *row, true, value, charKind, bufLen, &full);
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && lenPtr && *lenPtr != SQL_NTS)
        *lenPtr = static_cast<int32_t>(full);
    return rc;
}
