#include "odbc/connect/connect.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/connect/connkw.h"
#include "odbc/connect/connstr_out.h"
#include "odbc/connect/instbind.h"
#include "odbc/connect/loginprompt.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/errtable.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "rowset/strcopy.h"
#include "util/utf8.h"
#include "util/utstr.h"

namespace {

constexpr char kDefaultDsn[] = "Default";
constexpr int kDriverNameMax = 255;

bool has_text(const char* s) { return s && *s; }

const char* kw_value(int index) { return g_connKeywords[index].value; }

bool bad_length(int64_t len) { return len < 0 && len != SQL_NTS; }

// A caller's text of len bytes or SQL_NTS; null is empty.
std::string text_arg(const char* text, int64_t len)
{
    if (!text || len == 0) return {};
    if (len == SQL_NTS) return text;
    return std::string(text, static_cast<size_t>(len));
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// UID or PWD that a completing connect asks the user for.
bool needs_completing(int index)
{
    const char* v = kw_value(index);
    return !v || !*v || is_blank(*v);
}

bool decide_prompt(uint16_t completion)
{
    switch (completion) {
    case SQL_DRIVER_PROMPT: return true;
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED: return needs_completing(CK_UID) || needs_completing(CK_PWD);
    default: return false;
    }
}

// The section whose user name NoLoginBox reads: the data source's, or
// "Default" without one.
const char* user_section()
{
    const char* dsn = kw_value(CK_DSN);
    return has_text(dsn) ? dsn : kDefaultDsn;
}

// The driver name the prompt shows: the DRIVER value without its braces, or
// the data source's driver.
std::string prompt_driver_name()
{
    const ConnKeyword& driver = g_connKeywords[CK_DRIVER];
    if (!driver.supplied || !driver.value) return GetDsnDriverName();
    const char* start = strchr(driver.value, '{');
    start = start ? start + 1 : driver.value;
    const char* end = strchr(start, '}');
    return end ? std::string(start, end) : std::string(start);
}

void parse_text(const std::string& text, int charKind)
{
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    ParseConnStr(copy.data(), charKind);
}

// Parses the request into the keyword table.
void parse_input(const ConnectInput& in, const std::string& text, int charKind)
{
    if (!in.byValues) {
        parse_text(text, charKind);
        return;
    }
    // An empty user name or password (isql without them) leaves the data
    // source's value: a given one wins.
    ConnKwGiven given[3] = {{CK_DSN, in.dsn}};
    int count = 1;
    if (has_text(in.uid)) given[count++] = {CK_UID, in.uid};
    if (has_text(in.pwd)) given[count++] = {CK_PWD, in.pwd};
    ParseConnValues(given, count, charKind);
}

// The request as the trace and the prompt see it.
std::string input_text(const ConnectInput& in)
{
    if (!in.byValues) return text_arg(in.text, in.textLen);
    std::string s;
    ConnStrAppendItem(s, "DSN", in.dsn);
    s += ';';
    ConnStrAppendItem(s, "UID", in.uid);
    s += ';';
    ConnStrAppendItem(s, "PWD", in.pwd);
    return s;
}

bool dup_value(char** field, const char* value)
{
    *field = strdup(value ? value : "");
    return *field != nullptr;
}

// Takes the keyword values and the options block (g_connOptions, whose
// texts it takes over) into the connection; false when memory ran out.
bool fill_connection(Conn* conn)
{
    ConnFreeStrings(conn);
    // The flags a connect sets afresh (0x10 among them, which no setting
    // uses any more); autocommit and the others stay as they were.
    const uint16_t connectFlags = CNF_NO_LOGIN | CNF_ASYNC | 0x10 | ConnKwFlags(true);
    conn->cn_flags = (conn->cn_flags & static_cast<uint16_t>(~connectFlags)) | ConnKwFlags(false);
    conn->cn_options = g_connOptions;
    g_connOptions.co_initialSql = nullptr;
    g_connOptions.co_sqlDbmsName = nullptr;

    const char* dsn = kw_value(CK_DSN);
    if (!has_text(dsn) && !has_text(kw_value(CK_FILEDSN))) dsn = kDefaultDsn;
    bool ok = dup_value(&conn->cn_dbpath, kw_value(CK_JDBC)) && dup_value(&conn->cn_dbopts, kw_value(CK_URL)) &&
              dup_value(&conn->cn_uid, kw_value(CK_UID)) && dup_value(&conn->cn_pwd, kw_value(CK_PWD));
    if (ok && dsn) ok = dup_value(&conn->cn_dsn, dsn);
    if (ok && !conn->cn_clientName) ok = dup_value(&conn->cn_clientName, s_progname());
    return ok;
}

// The output connection string: the long form when DRIVER was given.
std::string output_string(const Conn* conn)
{
    std::string s;
    auto add = [&s](const char* key, const char* value) {
        if (!s.empty()) s += ';';
        ConnStrAppendItem(s, key, value);
    };
    auto add_num = [&add](const char* key, int64_t n) { add(key, std::to_string(n).c_str()); };
    const uint32_t fetch = static_cast<uint32_t>(conn->cn_options.co_fetchBlockSize);
    if (!has_text(kw_value(CK_DRIVER))) {
        add("DSN", conn->cn_dsn);
        add("UID", conn->cn_uid);
        add("PWD", conn->cn_pwd);
        add_num("FBS", fetch);
        return s;
    }
    add("DRIVER", kw_value(CK_DRIVER));
    add("UID", conn->cn_uid);
    add("PWD", conn->cn_pwd);
    add("JDBC", conn->cn_dbpath);
    add("URL", conn->cn_dbopts);
    add_num("FBS", fetch);
    ConnKwAppendSettings(s);
    add("Server", "Zandorix");
    return s;
}

const char* or_null(const char* s) { return s ? s : "<null>"; }

void trace_settings(const Conn* conn, const std::string& input)
{
    if (!g_traceMode.load(std::memory_order_relaxed)) return;
    TraceODBC("connStr=[%s]", TraceMaskConnStr(input.c_str()).c_str());
    for (int i = 0; i < CK_COUNT; ++i) {
        const ConnKeyword& kw = g_connKeywords[i];
        if (!kw.loggable) continue;
        // Database options may carry a password of their own.
        const std::string data = i == CK_URL && kw.value ? TraceMaskUrl(kw.value) : or_null(kw.value);
        TraceODBC("  key=[%s] data=[%s] supplied=%d", kw.key, data.c_str(), kw.supplied);
    }
    TraceODBC("cn_dbpath=[%s] cn_dbopts=[%s] cn_readonly=%d", or_null(conn->cn_dbpath),
              conn->cn_dbopts ? TraceMaskUrl(conn->cn_dbopts).c_str() : "<null>",
              (conn->cn_flags & CNF_READONLY) ? 1 : 0);
    TraceODBC("cn_fetchSize=%d cn_dbhost=[%s] cn_svtype=[%s]", conn->cn_options.co_fetchBlockSize,
              or_null(conn->cn_dbhost), or_null(conn->cn_svtype));
}

// Shows the prompt; false when it was cancelled. A confirmed prompt's
// connection string replaces the keyword values.
bool run_prompt(void* hwnd, const std::string& input, int charKind)
{
    const std::string driver = prompt_driver_name();
    char* result = nullptr;
    if (LoginPrompt(hwnd, driver.c_str(), input.c_str(), charKind, &result) != 1) return false;
    ParseConnStr(nullptr, charKind);
    const std::string answer = result;
    LoginPromptFree(result);
    parse_text(answer, charKind);
    return true;
}

// What the connect ignored or read otherwise than written (SQLConnect has no
// connection string to blame: a general warning), after any error. A pending
// code is not reported beside messages, so it becomes the first of them.
void add_notes(Conn* conn, const std::vector<std::string>& notes, int code)
{
    if (notes.empty()) return;
    if (!conn->cn_msgs && conn->cn_error) {
        ConnAddMessage(conn, DiagDriverText(conn->cn_error, "").c_str(), 0);
        conn->cn_error = 0;
    }
    for (const std::string& n : notes) ConnAddMessage(conn, DiagDriverText(code, n).c_str(), 0);
}

}  // namespace

std::string GetDsnDriverName()
{
    const char* dsn = kw_value(CK_DSN);
    if (!has_text(dsn)) return {};
    char name[kDriverNameMax] = {};
    SQLGetPrivateProfileString("ODBC Data Sources", dsn, "", name, sizeof name, "odbc.ini");
    if (!name[0]) SQLGetPrivateProfileString(dsn, "Driver", "", name, sizeof name, "odbc.ini");
    name[sizeof name - 1] = '\0';
    return name;
}

SQLRETURN ConnDriverConnect(Conn* conn, void* hwnd, const ConnectInput& in, char* out, int16_t outMax,
                            int16_t* outLen, uint16_t completion, int charKind)
{
    // The process-wide keyword table and options block, the prompt and the
    // agent's server start run under the connect lock; the wait for the
    // database does not, so that one silent server holds up no other connect.
    PlatLongGuard lock(g_connectLock);
    if (!lock.held()) return HandleFail(conn, HK_DBC, ER_FORKED);
    if (ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_CONN_IN_USE);
    if ((!in.byValues && bad_length(in.textLen)) || outMax < 0) return HandleFail(conn, HK_DBC, ER_BAD_LENGTH);

    const std::string input = input_text(in);
    if (g_traceMode.load(std::memory_order_relaxed))
        TraceODBC("ConnStr In =%s", TraceMaskConnStr(input.c_str()).c_str());
    parse_input(in, input, charKind);

    bool prompt = decide_prompt(completion);
    if (ConnValueBool(kw_value(CK_NLB))) {
        prompt = false;
        const ConnKeyword& uid = g_connKeywords[CK_UID];
        if (!uid.supplied || !has_text(uid.value)) ConnKwRereadUser(user_section(), ConnKwWideReads(charKind));
    }
    if (prompt && !run_prompt(hwnd, input, charKind)) {
        // Nothing of the connection changes; the values read go at once.
        ParseConnStr(nullptr, charKind);
        return SQL_NO_DATA;
    }

    if (const std::string refusal = ConnKwRefusal(); !refusal.empty()) {
        const std::vector<std::string> notes = ConnKwNotes();
        ParseConnStr(nullptr, charKind);
        ConnAddMessage(conn, DiagDriverText(ER_CANT_CONNECT, refusal).c_str(), 0);
        add_notes(conn, notes, in.byValues ? ER_WARNING : ER_BAD_CONNSTR_ATTR);
        return SQL_ERROR;
    }
    ConnOptionsFill();
    if (!fill_connection(conn)) {
        ParseConnStr(nullptr, charKind);
        ConnDropOptionTexts(conn);
        return HandleFail(conn, HK_DBC, ER_NO_MEMORY);
    }
    const std::string output = output_string(conn);
    trace_settings(conn, input);
    const std::vector<std::string> notes = ConnKwNotes();
    ParseConnStr(nullptr, charKind);

    // This connect's options travel with it; their texts, unless the agent
    // takes them over, go when it is done.
    const bool serverOpen = ConnOpenServer(conn, charKind);
    lock.release();
    if (serverOpen) ConnOpenAgent(conn, charKind, &conn->cn_options);
    ConnDropOptionTexts(conn);
    add_notes(conn, notes, in.byValues ? ER_WARNING : ER_BAD_CONNSTR_ATTR);

    // The length is the whole string's (characters for 'W', whose buffer is
    // UTF-16 and counted in characters; bytes otherwise), also when it is cut
    // or no buffer was given, so that a caller can size its buffer from it.
    bool cut = false;
    if (ConnIsConnected(conn)) {
        if (charKind == 'W')
            cut = wcs_out_utf8(output.c_str(), reinterpret_cast<char16_t*>(out), outMax, outLen) < 0;
        else
            cut = StrCopyOut(output.c_str(), out, static_cast<uint16_t>(outMax), outLen) < 0;
        // A pending code is not reported beside messages.
        if (cut && conn->cn_msgs) ConnAddMessage(conn, DiagDriverText(ER_TRUNCATED, "").c_str(), 0);
        else if (cut) conn->cn_error = ER_TRUNCATED;
    }
    if (g_traceMode.load(std::memory_order_relaxed))
        TraceODBC("cmd (%d)=|%s|", static_cast<int>(output.size()), TraceMaskConnStr(output.c_str()).c_str());
    if (!ConnIsConnected(conn)) return SQL_ERROR;
    // Warnings: the notes above and what the agent said of a connect it made
    // (its initial SQL).
    return cut || conn->cn_msgs ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN ConnectImpl(Conn* conn, SQLCHAR* dsnArg, SQLSMALLINT dsnLen, SQLCHAR* uidArg, SQLSMALLINT uidLen,
                      SQLCHAR* pwdArg, SQLSMALLINT pwdLen, CharKind charKind)
{
    const char* dsn = reinterpret_cast<const char*>(dsnArg);
    const char* uid = reinterpret_cast<const char*>(uidArg);
    const char* pwd = reinterpret_cast<const char*>(pwdArg);
    if (ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_CONN_IN_USE);
    if (bad_length(dsnLen) || bad_length(uidLen) || bad_length(pwdLen)) return HandleFail(conn, HK_DBC, ER_BAD_LENGTH);
    const std::string d = text_arg(dsn, dsnLen), u = text_arg(uid, uidLen), p = text_arg(pwd, pwdLen);
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("DSN=%s;UID=%s;PWD=***", d.c_str(), u.c_str());
    ConnectInput in;
    in.byValues = true;
    in.dsn = d.c_str();
    in.uid = u.c_str();
    in.pwd = p.c_str();
    return ConnDriverConnect(conn, nullptr, in, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT, charKind);
}

SQLRETURN DriverConnectImpl(Conn* conn, SQLHWND hwnd, SQLCHAR* text, SQLSMALLINT textLen, SQLPOINTER outArg,
                            SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion, CharKind charKind)
{
    ConnectInput in;
    in.text = reinterpret_cast<const char*>(text);
    in.textLen = textLen;
    char* out = static_cast<char*>(outArg);
    return ConnDriverConnect(conn, hwnd, in, out, outMax, outLen, completion, charKind);
}
