/*
 * Turns what a handle has recorded, a list of agent messages and one pending error code, into
 * SQLSTATE, native code and text for the ODBC diagnostic calls. The entry points at the end
 * receive a handle and its kind, and DiagFormat does the common work on pointers into that handle.
 * A queued message comes before the pending code, which is looked up in the error table only when
 * no message is found. Reading calls must store the record number in the handle first, because
 * DiagFormat takes it from there. The list owns its nodes and texts until they are popped or
 * freed.
 */
#include "odbc/handles/diag.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/handles/errtable.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_number.h"
#include "rowset/strcopy.h"
#include "util/utf8.h"
#include "util/utstr.h"

namespace {

const char kDriverPrefix[] = "[Zandorix][ODBC][Driver]";
const char kStateMark[] = "[SQLSTATE:";

// Pointers into the handle itself, so that clearing the error or popping a message through them
// changes the handle.
struct DiagTarget {
    DiagMsg** list;
    int32_t* error;
    int16_t* recNo;
    int version;   // ODBC version of the owning environment
};

// Without an environment the version counts as 3, so states are then mapped as for an ODBC 3
// application.
int env_version(const Envr* env) { return env ? env->en_odbcVersion : 3; }
Conn* stmt_conn(const Stmt* st) { return st ? st->st_conn : nullptr; }
// A descriptor's own connection goes first; one without it is reached through its statement, and
// the result is null when it has neither.
Conn* desc_conn(const Desc* de) { return de ? (de->de_conn ? de->de_conn : stmt_conn(de->de_stmt)) : nullptr; }

// The first non-null handle wins, in the order statement, connection, descriptor, environment.
// False means all four were null, and t is then left unset.
bool resolve(Envr* env, Conn* conn, Stmt* stmt, Desc* desc, DiagTarget* t)
{
    if (stmt) {
        const Conn* c = stmt->st_conn;
        *t = {&stmt->st_msgs, &stmt->st_error, &stmt->st_diagRecNo, env_version(c ? c->cn_env : nullptr)};
    } else if (conn) {
        *t = {&conn->cn_msgs, &conn->cn_error, &conn->cn_diagRecNo, env_version(conn->cn_env)};
    } else if (desc) {
        const Conn* c = desc_conn(desc);
        *t = {&desc->de_msgs, &desc->de_error, &desc->de_diagRecNo, c ? env_version(c->cn_env) : 3};
    } else if (env) {
        *t = {&env->en_msgs, &env->en_error, &env->en_diagRecNo, env->en_odbcVersion};
    } else {
        return false;
    }
    return true;
}

// Writes prefix + body (blen bytes) into text: whole when it fits with its
// NUL, else cut to bufLen - 1 bytes and terminated. textLen gets the full length.
SQLRETURN put_message(const char* prefix, const char* body, size_t blen, char* text, int16_t bufLen,
                      int16_t* textLen)
{
    const size_t plen = strlen(prefix);
    const size_t full = plen + blen;
    // The length goes out through a 16-bit count, so it is capped at 32767 instead of wrapping to
    // a negative number.
    if (textLen) *textLen = static_cast<int16_t>(full > INT16_MAX ? INT16_MAX : full);
    // No buffer asks for the length alone: nothing is cut then.
    const bool fits = !text || (bufLen > 0 && full + 1 <= static_cast<size_t>(bufLen));
    if (text && bufLen > 0) {
        // With a 24-byte prefix, a 10-byte body and bufLen 30, full is 34 and room is 29: 24 bytes
        // of prefix, 5 of body, then the NUL at index 29. The caller gets SQL_SUCCESS_WITH_INFO
        // and textLen 34.
        const size_t room = fits ? full : static_cast<size_t>(bufLen) - 1;
        // A buffer shorter than the prefix cuts the prefix itself; room - p is then 0 and no body
        // is copied.
        const size_t p = room < plen ? room : plen;
        memcpy(text, prefix, p);
        memcpy(text + p, body, room - p);
        text[room] = '\0';
    }
    return fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

// The SQLSTATE an agent text carries in its "[SQLSTATE:xxxxx]" part, and the
// length of the text before that part.
void split_agent_text(const char* t, char* state, size_t* len)
{
    const char* mark = s_stristr(t, kStateMark);
    if (!mark) {
        // Six bytes take the NUL along. S1000 is the general error state, used when the text names
        // none.
        memcpy(state, "S1000", 6);
        *len = strlen(t);
        return;
    }
    *len = static_cast<size_t>(mark - t);
    const char* s = mark + sizeof kStateMark - 1;
    // strnlen stops at the NUL, so a text that ends inside its state is not read past its end.
    // Such a text gets S1000 but is still cut before the mark.
    if (strnlen(s, 5) == 5) {
        memcpy(state, s, 5);
        state[5] = '\0';
    } else {
        memcpy(state, "S1000", 6);
    }
}

struct DiagHandles {
    Envr* env = nullptr;
    Conn* conn = nullptr;
    Stmt* stmt = nullptr;
    Desc* desc = nullptr;
};

// An unknown kind leaves all four pointers null, which DiagFormat answers with SQL_ERROR.
DiagHandles handles_of(void* h, int32_t kind)
{
    DiagHandles d;
    switch (kind) {
    case HK_ENV: d.env = static_cast<Envr*>(h); break;
    case HK_DBC: d.conn = static_cast<Conn*>(h); break;
    case HK_STMT: d.stmt = static_cast<Stmt*>(h); break;
    case HK_DESC: d.desc = static_cast<Desc*>(h); break;
    default: break;
    }
    return d;
}

SQLRETURN format_on(void* h, int32_t kind, char* state, int32_t* native, char* text, int16_t bufLen,
                    int16_t* textLen, int mode)
{
    DiagHandles d = handles_of(h, kind);
    return DiagFormat(d.env, d.conn, d.stmt, d.desc, state, native, text, bufLen, textLen, mode);
}

// Text output of SQLGetDiagField: the ODBC output rule for 8-bit text, UTF-16
// with lengths in bytes for 'W'.
SQLRETURN put_field_text(const char* s, void* buf, int16_t bufLen, int16_t* lenPtr, int32_t charKind)
{
    if (!s) s = "";
    // A zero or negative length becomes capacity 0, so the cast to unsigned below cannot turn it
    // into a huge one.
    const int16_t cap = bufLen > 0 ? bufLen : 0;
    int r;
    if (charKind == 'W') {
        int16_t units = 0;
        // bufLen is in bytes but the converter counts UTF-16 units: 11 bytes give room for 5
        // units. The units it reports are doubled back to bytes for the caller.
        r = wcs_out_utf8(s, static_cast<char16_t*>(buf), cap / 2, &units);
        if (lenPtr) *lenPtr = static_cast<int16_t>(units * 2);
    } else {
        r = StrCopyOut(s, static_cast<char*>(buf), static_cast<uint16_t>(cap), lenPtr);
    }
    return r < 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// The data source name of the connection the handle belongs to; an environment, or a handle
// without a connection or name, gives an empty text.
const char* dsn_of(void* h, int32_t kind)
{
    const Conn* c = nullptr;
    switch (kind) {
    case HK_DBC: c = static_cast<Conn*>(h); break;
    case HK_STMT: c = stmt_conn(static_cast<Stmt*>(h)); break;
    case HK_DESC: c = desc_conn(static_cast<Desc*>(h)); break;
    default: break;
    }
    return c && c->cn_dsn ? c->cn_dsn : "";
}

}  // namespace

void DiagAppend(DiagMsg** list, const char* text, int32_t native)
{
    if (!list) return;
    auto* node = static_cast<DiagMsg*>(calloc(1, sizeof(DiagMsg)));
    if (!node) return;
    // The node gets its own copy, so the caller keeps ownership of text. A null text is stored as
    // an empty one, so nodes made here have a text.
    node->text = strdup(text ? text : "");
    if (!node->text) {
        free(node);
        return;
    }
    node->native = native;
    // Walking the links rather than the nodes lets an empty list need no special case: tail then
    // points at the head itself.
    DiagMsg** tail = list;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

void DiagMoveAll(DiagMsg** to, DiagMsg** from)
{
    // Moving a list onto itself would link its last node to its first and then clear the head,
    // losing every node.
    if (!to || !from || to == from) return;
    DiagMsg** tail = to;
    while (*tail) tail = &(*tail)->next;
    *tail = *from;
    *from = nullptr;
}

char* DiagPop(DiagMsg** list, int32_t* native)
{
    if (!list || !*list) return nullptr;
    DiagMsg* node = *list;
    *list = node->next;
    if (native) *native = node->native;
    // The text outlives its node here: only the node is freed, and the text becomes the caller's
    // to free.
    char* text = node->text;
    free(node);
    return text;
}

void FreeMessageList(DiagMsg** list)
{
    if (!list) return;
    DiagMsg* node = *list;
    *list = nullptr;
    while (node) {
        DiagMsg* next = node->next;
        free(node->text);
        free(node);
        node = next;
    }
}

const char* DiagNthMessage(const DiagMsg* list, int n, int32_t* native)
{
    for (int i = 1; list && i < n; ++i) list = list->next;
    if (!list) return nullptr;
    if (native) *native = list->native;
    return list->text;
}

int DiagCount(const DiagMsg* list)
{
    int n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

SQLRETURN DiagFormat(Envr* env, Conn* conn, Stmt* stmt, Desc* desc, char* state, int32_t* native, char* text,
                     int16_t bufLen, int16_t* textLen, int mode)
{
    DiagTarget t;
    if (!resolve(env, conn, stmt, desc, &t)) return SQL_ERROR;
    // A descriptor's diagnostics are only read, whatever mode was asked: nothing is popped and its
    // error code stays.
    if (!stmt && !conn && desc) mode = DIAG_READ;

    int32_t nat = 0;
    char* popped = nullptr;
    const char* msg;
    if (mode == DIAG_READ) {
        // A record number past the end gives null, and the pending code is then tried.
        msg = DiagNthMessage(*t.list, *t.recNo, &nat);
    } else {
        msg = popped = DiagPop(t.list, &nat);
    }
    const int32_t code = *t.error;
    // Consuming drops the code even when a message was popped. With two messages and a pending
    // code, three calls give the first message, the second message and SQL_NO_DATA; the code
    // itself is not reported.
    if (mode != DIAG_READ) *t.error = 0;

    char st[6];
    SQLRETURN rc;
    if (msg) {
        const char* body = msg;
        while (*body == ' ' || *body == '\t') ++body;
        size_t blen;
        // blen stops before the state mark, so the mark is not shown to the application. The body
        // is not terminated there, hence the explicit length in the copy and in the trace.
        split_agent_text(body, st, &blen);
        rc = put_message(g_msgPrefix, body, blen, text, bufLen, textLen);
        if (g_traceMode) {
            if (rc == SQL_SUCCESS_WITH_INFO) TraceODBC("returning SUCCESS_WITH_INFO");
            TraceODBC("Returning %s%.*s", g_msgPrefix, static_cast<int>(blen), body);
        }
    } else if (code != 0) {
        // Declared outside the branch that fills it, because body may point at it until
        // put_message has copied it.
        char undefined[96];
        const char* body;
        // The code is checked against the table's bounds before it is used as an index, and an
        // entry without a state is treated as undefined.
        if (code > 0 && code < ER_TABLE_SIZE && g_errTable[code].state) {
            memcpy(st, g_errTable[code].state, 6);
            body = g_errTable[code].text;
        } else {
            memcpy(st, "S1000", 6);
            plat_snprintf(undefined, sizeof undefined, "Undefined errorcode (%d).\nPlease install a newer client.",
                          static_cast<int>(code));
            body = undefined;
        }
        // The driver's own codes are reported with native code 0; the internal number shows only
        // in the text of an undefined one.
        nat = 0;
        rc = put_message(kDriverPrefix, body, strlen(body), text, bufLen, textLen);
        if (g_traceMode) TraceODBC("returning %s%s", kDriverPrefix, body);
    } else {
        // Neither message nor code: each output given is blanked. popped is null on this path, so
        // returning early leaks nothing.
        if (textLen) *textLen = 0;
        if (text && bufLen > 0) text[0] = '\0';
        if (state) memcpy(state, "00000", 6);
        if (native) *native = 0;
        if (g_traceMode) TraceODBC("returning NO_DATA_FOUND");
        return SQL_NO_DATA;
    }
    // States from the table and from agent texts alike pass through the mapping, and only for a
    // version 3 environment.
    if (t.version == 3) MapSqlState3(st);
    if (state) memcpy(state, st, 6);
    if (native) *native = nat;
    // Freed only now, since body pointed into the popped text; in reading mode it is null and the
    // list keeps its text.
    free(popped);
    return rc;
}

// Each call removes what it reports from the handle, except on a descriptor, so an application
// calls it repeatedly until SQL_NO_DATA.
SQLRETURN ErrorImpl(AnyHandle on, SQLCHAR* stateBuf, SQLINTEGER* native, SQLCHAR* textBuf, SQLSMALLINT bufLen,
                    SQLSMALLINT* textLen)
{
    char* state = reinterpret_cast<char*>(stateBuf);
    char* text = reinterpret_cast<char*>(textBuf);
    return format_on(on.obj, on.kind, state, native, text, bufLen, textLen, DIAG_CONSUME);
}

SQLRETURN GetDiagRecImpl(AnyHandle on, SQLSMALLINT recNo, SQLCHAR* stateBuf, SQLINTEGER* native, SQLCHAR* textBuf,
                         SQLSMALLINT bufLen, SQLSMALLINT* textLen)
{
    void* h = on.obj;
    char* state = reinterpret_cast<char*>(stateBuf);
    char* text = reinterpret_cast<char*>(textBuf);

    const int count = DiagCount(*HandleMsgList(h, on.kind));
    // An empty list still allows record 1, which may be the pending code; DiagFormat decides
    // whether there is one. With two messages, record 3 ends here even if a code is pending.
    if (recNo > (count > 0 ? count : 1)) {
        if (state) memcpy(state, "00000", 6);
        if (native) *native = 0;
        if (text && bufLen > 0) text[0] = '\0';
        if (textLen) *textLen = 0;
        return SQL_NO_DATA;
    }
    // Tested after the end of the records, so a record number past the end gives SQL_NO_DATA even
    // with a negative length.
    if (bufLen < 0) return SQL_ERROR;
    *HandleDiagRecNo(h, on.kind) = recNo;
    return format_on(h, on.kind, state, native, text, bufLen, textLen, DIAG_READ);
}

SQLRETURN GetDiagFieldImpl(AnyHandle on, SQLSMALLINT recNo, SQLSMALLINT id, SQLPOINTER value, SQLSMALLINT bufLen,
                           SQLSMALLINT* lenPtr, CharKind charKind)
{
    void* h = on.obj;
    const int32_t kind = on.kind;

    const int count = DiagCount(*HandleMsgList(h, kind));
    const int records = count > 0 ? count : 1;
    if (recNo > records) return SQL_NO_DATA;

    // Record 0 is the header, whose fields describe the whole call; it is answered without
    // formatting a record or touching the handle's record number.
    if (recNo == 0) {
        Stmt* st = kind == HK_STMT ? static_cast<Stmt*>(h) : nullptr;
        switch (id) {
        case SQL_DIAG_RETURNCODE:
            return SQL_SUCCESS;
        case SQL_DIAG_NUMBER:
            if (value) *static_cast<int32_t*>(value) = records;
            return SQL_SUCCESS;
        case SQL_DIAG_ROW_COUNT:
        case SQL_DIAG_CURSOR_ROW_COUNT: {
            // Row counts and the dynamic function belong to statements, so other kinds of handle
            // get SQL_ERROR.
            if (!st) return SQL_ERROR;
            // The count of the statement's last execution, as SQLRowCount
            // gives it. A diagnostic call posts no diagnostic of its own.
            int64_t rows = 0;
            if (StmtGetRowCount(st, &rows)) return SQL_ERROR;
            if (value) *static_cast<int64_t*>(value) = rows;
            return SQL_SUCCESS;
        }
        case SQL_DIAG_DYNAMIC_FUNCTION:
            if (!st) return SQL_ERROR;
            return put_field_text(st->st_isSelect ? "SELECT CURSOR" : "", value, bufLen, lenPtr, charKind);
        case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
            if (!st) return SQL_ERROR;
            if (value) *static_cast<int32_t*>(value) = st->st_isSelect ? SQL_DIAG_SELECT_CURSOR : 0;
            return SQL_SUCCESS;
        default:
            return SQL_ERROR;
        }
    }

    *HandleDiagRecNo(h, kind) = recNo;
    char state[6];
    int32_t native = 0;
    // The whole text (its length is a 16-bit count), so that the caller
    // learns its full length.
    std::string text(INT16_MAX, '\0');
    int16_t textLen = 0;
    // Reads without removing, so an application can ask for the fields of one record one after
    // another. Cutting to the caller's buffer is left to put_field_text, which sets the return
    // code for it.
    const SQLRETURN frc = format_on(h, kind, state, &native, text.data(), INT16_MAX, &textLen, DIAG_READ);
    const bool found = frc != SQL_NO_DATA;
    switch (id) {
    case SQL_DIAG_SQLSTATE:
        return put_field_text(found ? state : "00000", value, bufLen, lenPtr, charKind);
    case SQL_DIAG_NATIVE:
        if (value) *static_cast<int32_t*>(value) = native;
        return SQL_SUCCESS;
    case SQL_DIAG_MESSAGE_TEXT:
        if (!found) return SQL_NO_DATA;
        return put_field_text(text.c_str(), value, bufLen, lenPtr, charKind);
    case SQL_DIAG_CLASS_ORIGIN:
    case SQL_DIAG_SUBCLASS_ORIGIN:
        if (!found) return SQL_NO_DATA;
        // States beginning with IM are defined by ODBC itself: IM002 gives "ODBC 3.0", while 08001
        // gives "ISO 9075".
        return put_field_text(strncmp(state, "IM", 2) == 0 ? "ODBC 3.0" : "ISO 9075", value, bufLen, lenPtr,
                              charKind);
    case SQL_DIAG_CONNECTION_NAME:
    case SQL_DIAG_SERVER_NAME:
        return put_field_text(dsn_of(h, kind), value, bufLen, lenPtr, charKind);
    case SQL_DIAG_ROW_NUMBER:
        // A message node keeps only its text and native code, so there is no row or column to
        // report and a statement gets the unknown values.
        if (kind != HK_STMT) return SQL_ERROR;
        if (value) *static_cast<int64_t*>(value) = SQL_ROW_NUMBER_UNKNOWN;
        return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
        if (kind != HK_STMT) return SQL_ERROR;
        if (value) *static_cast<int32_t*>(value) = SQL_COLUMN_NUMBER_UNKNOWN;
        return SQL_SUCCESS;
    default:
        return SQL_SUCCESS;
    }
}
