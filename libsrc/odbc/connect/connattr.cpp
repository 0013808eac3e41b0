#include "odbc/connect/connattr.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "odbc/connect/conn_dtc.h"
#include "odbc/entry/libinit.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"
#include "util/acp.h"
#include "util/utf8.h"
#include "util/utstr.h"

namespace {

constexpr int32_t kPacketSize = 4096;
constexpr uint16_t kAgentTextMax = 256;
constexpr int kAttrAutoIpd = SQL_ATTR_AUTO_IPD;          // 10001
constexpr int kAttrMetadataId = SQL_ATTR_METADATA_ID;    // 10014
constexpr int kAttrConnectionTimeout = SQL_ATTR_CONNECTION_TIMEOUT;   // 113
constexpr int kAttrConnectionDead = 1209;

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

// The caller's string value (len in bytes, or SQL_NTS) as 8-bit text: 'A'
// copied, 'W' converted. A null value gives null without failing.
bool text_in(uint64_t value, int64_t len, int charKind, Wide wide, Text* out)
{
    out->reset();
    const void* p = reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
    if (!p) return true;
    char* t = nullptr;
    if (charKind == 'W') {
        const int64_t units = len == SQL_NTS ? SQL_NTS : len / 2;
        const auto* s = static_cast<const char16_t*>(p);
        t = wide == Wide::ToAcp ? acp_dup_wcsn(s, units) : utf8_dup_wcsn(s, units);
    } else {
        s_strndup(&t, static_cast<const char*>(p), len);
    }
    out->reset(t);
    return t != nullptr;
}

// The options that take text, and how their 'W' form crosses.
bool is_text_option(int option, Wide* wide)
{
    switch (option) {
    case SQL_TRANSLATE_DLL:
    case CONN_OPT_CLIENT_NAME: *wide = Wide::ToAcp; return true;
    case SQL_CURRENT_QUALIFIER:
    case 1212:
    case 1214:
    case 1254: *wide = Wide::ToUtf8; return true;
    default: return false;
    }
}

bool is_int_server_option(int option)
{
    switch (option) {
    case 1201: case 1202: case 1203: case 1204: case 1205: case 1206: case 1208: case 1210: case 1211:
    case 1213: case 1215: case 1216: case 1217: case 1218: case 1219: case 1252: case 1253: case 1255:
    case 1256: case 1257: case 1258: case 1259: case 1262:
        return true;
    default:
        return false;
    }
}

bool is_int_server_option_read(int option)
{
    return is_int_server_option(option) || option == 1207 || option == 1209;
}

bool is_text_server_option(int option) { return option == 1212 || option == 1214 || option == 1254; }

bool is_stmt_option(int option) { return option >= 0 && option <= 12 && option != SQL_ASYNC_ENABLE; }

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

SQLRETURN set_text_property(Conn* conn, AgentPropId id, const char* text, bool notCapableIsBadOption)
{
    const int rc = AgentCall(conn->cn_agent.ops->DRV_SetProperty, conn->cn_hConn, id,
                                static_cast<const void*>(text ? text : ""));
    if (rc == 0) return SQL_SUCCESS;
    return agent_fail(conn, notCapableIsBadOption ? option_code(rc) : rc);
}

// SetConnectOption; textLen is the length of a string value (SQL_NTS from
// the ODBC 2 entry points).
SQLRETURN set_option(Conn* conn, int option, uint64_t value, int64_t textLen, int charKind)
{
    const bool odbc3 = conn->cn_env->en_odbcVersion >= 3;
    const int32_t v32 = static_cast<int32_t>(value);
    Wide wide;
    Text text;
    if (is_text_option(option, &wide) && !text_in(value, textLen, charKind, wide, &text))
        return fail(conn, ER_NO_MEMORY);

    if (is_stmt_option(option)) return odbc3 ? fail(conn, ER_NOT_SUPPORTED) : ConnSetStmtOption(conn, option, value);
    if (is_int_server_option(option)) {
        if (!is_open(conn)) return SQL_SUCCESS;
        const int rc = ConnSetPropInt(conn, PROP_CONN_OPTION_INT + static_cast<AgentPropId>(option), v32);
        return rc == 0 ? SQL_SUCCESS : fail(conn, option_code(rc));
    }
    if (is_text_server_option(option)) {
        if (!is_open(conn)) return SQL_SUCCESS;
        return set_text_property(conn, PROP_CONN_OPTION_STR + static_cast<AgentPropId>(option), text.get(), true);
    }
    switch (option) {
    case SQL_ASYNC_ENABLE:
        if (odbc3) return fail(conn, ER_NOT_SUPPORTED);
        set_flag(conn, CNF_ASYNC, value != 0);
        return SQL_SUCCESS;
    case SQL_ACCESS_MODE:
        if (is_open(conn)) {
            if (int rc = ConnSetPropInt(conn, PROP_ACCESS_MODE, value != 0 ? 1 : 0)) return agent_fail(conn, rc);
        }
        if (value == SQL_MODE_READ_ONLY) set_flag(conn, CNF_READONLY, true);
        else if (value == SQL_MODE_READ_WRITE) set_flag(conn, CNF_READONLY, false);
        return SQL_SUCCESS;
    case SQL_AUTOCOMMIT:
        if (is_open(conn)) {
            if (int rc = ConnSetPropInt(conn, PROP_AUTOCOMMIT, value != 0 ? 1 : 0)) return agent_fail(conn, rc);
        }
        set_flag(conn, CNF_AUTOCOMMIT, value != 0);
        return SQL_SUCCESS;
    case SQL_LOGIN_TIMEOUT:
        conn->cn_loginTimeout = v32;
        return SQL_SUCCESS;
    case SQL_OPT_TRACE:
    case SQL_OPT_TRACEFILE:
    case SQL_PACKET_SIZE:
        return SQL_SUCCESS;
    case SQL_TRANSLATE_DLL:
        free(conn->cn_translateDll);
        conn->cn_translateDll = text.release();
        return SQL_SUCCESS;
    case SQL_TRANSLATE_OPTION:
        conn->cn_translateOption = v32;
        return SQL_SUCCESS;
    case SQL_TXN_ISOLATION:
        if (is_open(conn)) {
            if (int rc = ConnSetPropInt(conn, PROP_TXN_ISOLATION, v32)) return agent_fail(conn, rc);
        }
        conn->cn_txnIsolation = v32;
        return SQL_SUCCESS;
    case SQL_CURRENT_QUALIFIER:
        if (!is_open(conn)) return SQL_SUCCESS;
        if (has_result_open(conn)) return fail(conn, ER_CURSOR_STATE);
        return set_text_property(conn, PROP_CURRENT_QUALIFIER, text.get(), false);
    case SQL_QUIET_MODE:
        g_quietMode = static_cast<intptr_t>(value);
        return SQL_SUCCESS;
    case CONN_OPT_CLIENT_NAME:
        if (is_open(conn)) return fail(conn, ER_SEQUENCE);
        free(conn->cn_clientName);
        conn->cn_clientName = text.release();
        return SQL_SUCCESS;
    case SQL_ATTR_ENLIST_IN_DTC:
        return ConnDtcEnlist(conn, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
    case CONN_OPT_FAILOVER_CALLBACK:
        if (!is_open(conn)) return fail(conn, ER_SEQUENCE);
        if (!conn->cn_canFailover) return fail(conn, ER_NOT_CAPABLE);
        if (int rc = ConnSetPropInt(conn, PROP_FAILOVER, value != 0 ? 1 : 0)) return agent_fail(conn, rc);
        conn->cn_failoverCallback = reinterpret_cast<FailoverCallback>(static_cast<uintptr_t>(value));
        return SQL_SUCCESS;
    case CONN_OPT_FAILOVER_CONTEXT:
        if (!is_open(conn)) return fail(conn, ER_SEQUENCE);
        if (!conn->cn_canFailover) return fail(conn, ER_NOT_CAPABLE);
        conn->cn_failoverContext = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
        return SQL_SUCCESS;
    default:
        return fail(conn, ER_BAD_OPTION);
    }
}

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

// What GetConnectOption answers for an option: an integer, the quiet-mode
// window, a text, nothing (not open), no data, or an error (ErrCode).
int read_option(Conn* conn, int option, Answer* kind, int32_t* number, TextAnswer* text)
{
    *kind = Answer::Int;
    *number = 0;
    if (is_int_server_option_read(option)) {
        if (!is_open(conn)) {
            *kind = Answer::Nothing;
            return 0;
        }
        const int rc = ConnGetPropInt(conn, PROP_CONN_OPTION_INT + static_cast<AgentPropId>(option), number);
        return rc == 0 ? 0 : (rc == ER_NOT_SUPPORTED ? ER_BAD_OPTION : rc);
    }
    if (is_text_server_option(option)) {
        if (!is_open(conn)) {
            *kind = Answer::Nothing;
            return 0;
        }
        *kind = Answer::Text;
        return agent_text(conn, PROP_CONN_OPTION_STR + static_cast<AgentPropId>(option), text);
    }
    switch (option) {
    case SQL_ASYNC_ENABLE: *number = (conn->cn_flags & CNF_ASYNC) ? 1 : 0; return 0;
    case SQL_ACCESS_MODE: *number = (conn->cn_flags & CNF_READONLY) ? 1 : 0; return 0;
    case SQL_AUTOCOMMIT: *number = (conn->cn_flags & CNF_AUTOCOMMIT) ? 1 : 0; return 0;
    case SQL_LOGIN_TIMEOUT: *number = conn->cn_loginTimeout; return 0;
    case SQL_OPT_TRACE: return 0;
    case SQL_OPT_TRACEFILE: *kind = Answer::Text; return 0;
    case SQL_TRANSLATE_DLL:
        if (!conn->cn_translateDll) {
            *kind = Answer::NoData;
            return 0;
        }
        *kind = Answer::Text;
        text->text = conn->cn_translateDll;
        text->fromAcp = true;
        return 0;
    case SQL_TRANSLATE_OPTION: *number = conn->cn_translateOption; return 0;
    case SQL_TXN_ISOLATION: *number = conn->cn_txnIsolation; return 0;
    case SQL_CURRENT_QUALIFIER:
        *kind = Answer::Text;
        return conn->cn_hConn ? agent_text(conn, PROP_CURRENT_CATALOG, text) : 0;
    case SQL_ODBC_CURSORS: return 0;
    case SQL_QUIET_MODE: *kind = Answer::Quiet; return 0;
    case SQL_PACKET_SIZE: *number = kPacketSize; return 0;
    default: return ER_BAD_OPTION;
    }
}

// Writes an answer to value: integers as 32 bits, the quiet-mode window as
// a handle, texts bounded to capBytes. *fullBytes gets a text's length.
SQLRETURN write_answer(Conn* conn, Answer kind, int32_t number, const TextAnswer& text, int charKind, void* value,
                       int64_t capBytes, int64_t* fullBytes)
{
    *fullBytes = 0;
    switch (kind) {
    case Answer::NoData: return SQL_NO_DATA;
    case Answer::Nothing: return SQL_SUCCESS;
    case Answer::Int:
        if (value) memcpy(value, &number, sizeof number);
        return SQL_SUCCESS;
    case Answer::Quiet: {
        const uint64_t window = g_quietMode == QUIET_NO_OWNER ? 0 : static_cast<uint64_t>(g_quietMode);
        if (value) memcpy(value, &window, sizeof window);
        return SQL_SUCCESS;
    }
    case Answer::Text: {
        bool cut = false;
        if (!text_out(text, charKind, value, capBytes, &cut, fullBytes)) return fail(conn, ER_NO_MEMORY);
        if (!cut) return SQL_SUCCESS;
        conn->cn_error = ER_TRUNCATED;
        return SQL_SUCCESS_WITH_INFO;
    }
    }
    return SQL_SUCCESS;
}

SQLRETURN get_option(Conn* conn, int option, void* value, int charKind, int64_t capBytes, int64_t* fullBytes)
{
    Answer kind;
    int32_t number;
    TextAnswer text;
    if (int err = read_option(conn, option, &kind, &number, &text)) return fail(conn, err);
    return write_answer(conn, kind, number, text, charKind, value, capBytes, fullBytes);
}

// SQL_ATTR_CONNECTION_TIMEOUT: kept by the connection and answered. It is
// not handed to the JDBC connection: the one bound JDBC has for waits on
// the database, the network timeout, also ends a statement that runs
// longer, and the connection with it, where statements are bounded by
// their query timeout alone.
SQLRETURN set_connection_timeout(Conn* conn, uint64_t value)
{
    conn->cn_connTimeout = static_cast<uint32_t>(value);
    return SQL_SUCCESS;
}

int64_t option_buffer_bytes(int charKind) { return charKind == 'W' ? 2 * kOptionStringChars : kOptionStringChars; }

}  // namespace

SQLRETURN ConnSetStmtOption(Conn* conn, int option, uint64_t value)
{
    ConnStmtDefaults& d = conn->cn_stmtDefaults;
    SCCTX& c = conn->cn_cursorDefaults;
    const int32_t v32 = static_cast<int32_t>(value);
    switch (option) {
    case SQL_QUERY_TIMEOUT: d.queryTimeout = v32; break;
    case SQL_MAX_ROWS: d.maxRows = static_cast<int64_t>(value); break;
    case SQL_NOSCAN: d.noScan = v32; break;
    case SQL_MAX_LENGTH: d.maxLength = static_cast<int64_t>(value); break;
    case SQL_BIND_TYPE: d.bindType = v32; break;
    case SQL_CURSOR_TYPE: c.sc_cursorType = v32; break;
    case SQL_CONCURRENCY: c.sc_concurrency = v32; break;
    case SQL_KEYSET_SIZE: c.sc_keysetSize = v32; break;
    case SQL_ROWSET_SIZE: c.sc_rowsetSize = v32; break;
    case SQL_SIMULATE_CURSOR: c.sc_simulateCursor = v32; break;
    case SQL_RETRIEVE_DATA: c.sc_retrieveData = v32; break;
    case SQL_USE_BOOKMARKS: c.sc_useBookmarks = v32; break;
    default: break;
    }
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
    return set_option(conn, option, value, SQL_NTS, charKind);
}

SQLRETURN GetConnectOptionImpl(Conn* conn, SQLUSMALLINT option, SQLPOINTER value, CharKind charKind)
{
    int64_t full = 0;
    return get_option(conn, option, value, charKind, option_buffer_bytes(charKind), &full);
}

SQLRETURN SetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER valuePtr, SQLINTEGER length, CharKind charKind)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(valuePtr));
    switch (attr) {
    case SQL_ATTR_ASYNC_ENABLE:
        conn->cn_asyncEnable = static_cast<int32_t>(value);
        for (Stmt* s = conn->cn_stmts; s; s = s->st_next) s->st_options.asyncEnable = conn->cn_asyncEnable;
        return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG:
    case SQL_ATTR_TRANSLATE_LIB:
    case CONN_OPT_CLIENT_NAME:
        // A string value is read no further than its length says.
        if (length < 0 && length != SQL_NTS) return fail(conn, ER_BAD_LENGTH);
        return set_option(conn, attr, value, length, charKind);
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 10: case 11: case 12: case 14:
    case 101: case 102: case 103: case 104: case 105: case 107: case 108: case 110: case 111: case 112:
    case SQL_ATTR_ENLIST_IN_DTC:
    case CONN_OPT_FAILOVER_CALLBACK:
    case CONN_OPT_FAILOVER_CONTEXT:
        return set_option(conn, attr, value, SQL_NTS, charKind);
    case kAttrConnectionTimeout:
        return set_connection_timeout(conn, value);
    case kAttrAutoIpd:
    case kAttrMetadataId:
        return fail(conn, ER_NOT_SUPPORTED);
    default:
        return fail(conn, ER_BAD_OPTION);
    }
}

SQLRETURN GetConnectAttrImpl(Conn* conn, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER bufLen, SQLINTEGER* lenPtr,
                             CharKind charKind)
{
    auto put_int = [value](int32_t n) {
        if (value) memcpy(value, &n, sizeof n);
        return SQL_SUCCESS;
    };
    int64_t full = 0;
    switch (attr) {
    case 0:
        if (conn->cn_env->en_odbcVersion >= 3) return fail(conn, ER_NOT_SUPPORTED);
        return put_int(conn->cn_stmtDefaults.queryTimeout);
    case SQL_ATTR_ASYNC_ENABLE:
        return put_int(conn->cn_asyncEnable);
    case 101: case 102: case 103: case 104: case 107: case 108: case 110: case 111: case 112:
        return get_option(conn, attr, value, charKind, 0, &full);
    case SQL_ATTR_TRACEFILE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_CURRENT_CATALOG: {
        if (bufLen < 0) return fail(conn, ER_BAD_LENGTH);
        const SQLRETURN rc = get_option(conn, attr, value, charKind, bufLen, &full);
        if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && lenPtr && *lenPtr != SQL_NTS)
            *lenPtr = static_cast<int32_t>(full);
        return rc;
    }
    case kAttrConnectionDead:
    case kAttrAutoIpd:
        return put_int(0);
    case kAttrConnectionTimeout:
        return put_int(static_cast<int32_t>(conn->cn_connTimeout));
    case kAttrMetadataId:
        return fail(conn, ER_NOT_SUPPORTED);
    default:
        return fail(conn, ER_BAD_OPTION);
    }
}
