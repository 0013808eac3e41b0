// SQLParamData and SQLPutData when the agent asks for data at execution
// itself: each request names the item and row it wants, and every piece
// goes to the agent as it comes, converted to the agent's storage types.
#include "odbc/stmt/dae_v2.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_types.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/stmt.h"
#include "util/acp.h"
#include "rowset/coldesc.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"

namespace {

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

// The application set (0-based) that row `row` of the sent rowset stands
// for: the sets the operation array ignores were not sent.
uint64_t set_of_row(const Stmt* s, uint32_t row)
{
    const uint16_t* ops = s->st_APD ? s->st_APD->de_arrayStatusPtr : nullptr;
    if (!ops) return row;
    const uint64_t P = static_cast<uint32_t>(s->st_paramsetSize);
    for (uint64_t set = 0; set < P; ++set) {
        if (ops[set] == SQL_PARAM_IGNORE) continue;
        if (row-- == 0) return set;
    }
    return row;
}

// Rows of the application's buffers a positioned operation covers.
int32_t setpos_first(const Stmt* s) { return s->st_cursor.sc_setPosRow == 0 ? 0 : s->st_cursor.sc_setPosRow - 1; }
int32_t setpos_rows(const Stmt* s) { return s->st_cursor.sc_setPosRow == 0 ? s->st_cursor.sc_rowsetSize : 1; }

// Ends the operation the exchange was for (its pending state) with the
// agent's last answer.
SQLRETURN finish(Stmt* s, uint16_t state)
{
    return state == DAE_EXEC_PENDING ? ExecCompleteV2(s) : SetPosFinishV2(s);
}

// The agent waits for data that will not come: it is told as SQLCancel
// tells it of a call it cancels.
void tell_agent(Stmt* s)
{
    if (!(s->st_agent->flags & AGENT_FLAG_CALLERFREESPARAMS))
        AgentCall(s->st_agent->ops->DRV_Cancel, s->st_hStmt, uint64_t{0});
}

// The agent asked for something the operation does not have: the exchange
// cannot go on, and the operation ends as failed.
SQLRETURN bad_request(Stmt* s, uint16_t state)
{
    tell_agent(s);
    s->st_error = ER_GENERAL;
    return finish(s, state);
}

// A failed SQLPutData ends the exchange, as ODBC has it: the statement is
// back where it was before the execute or the positioned operation.
SQLRETURN refuse(Stmt* s, int code)
{
    AgentDaeAbandon(s);
    s->st_error = code;
    return SQL_ERROR;
}

// One piece as the agent takes it: storage type, NULL or not, the bytes.
struct Piece {
    uint32_t type = BT_CHAR;
    int16_t indicator = IND_VALUE;
    void* data = nullptr;   // malloc'ed
    uint32_t size = 0;
};

// A zeroed buffer of n bytes for the piece.
int alloc_piece(Piece* p, uint32_t type, uint64_t n)
{
    if (n > INT32_MAX) return ER_BAD_LENGTH;
    p->type = type;
    p->size = static_cast<uint32_t>(n);
    p->data = calloc(n ? n : 1, 1);
    return p->data ? 0 : ER_NO_MEMORY;
}

int copy_piece(Piece* p, uint32_t type, const void* bytes, uint64_t n)
{
    if (int e = alloc_piece(p, type, n)) return e;
    if (n) memcpy(p->data, bytes, n);
    return 0;
}

int text_piece(Piece* p, const std::string& text) { return copy_piece(p, BT_CHAR, text.data(), text.size()); }

// The agent's storage type of a C type, and its fixed size (0 for the
// variable-length ones).
uint32_t CTypeToBindType(int32_t c, uint32_t* size)
{
    if (const uint32_t t = FixedCBindType(c)) {
        if (size) *size = static_cast<uint32_t>(CTypeSize(c));
        return t;
    }
    uint32_t type = BT_CHAR, n = 0;
    switch (c) {
    case SQL_C_GUID: n = 36; break;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: n = 32; break;
    case SQL_C_WCHAR: type = BT_WCHAR; break;
    case SQL_C_BINARY: type = BT_BINARY; break;
    // SQL_C_CHAR, and SQL_C_NUMERIC, which travels as its exact text.
    default: break;
    }
    if (size) *size = n;
    return type;
}

// The piece of `len` bytes (SQL_NTS already measured) of a value of this C
// type for a parameter of this SQL type (0: a column).
int make_piece(int32_t cType, int32_t sqlType, const uint8_t* data, int64_t len, Piece* p)
{
    uint32_t fixed = 0;
    const uint32_t type = CTypeToBindType(cType, &fixed);
    if (len == SQL_NULL_DATA) {
        p->type = type;
        p->indicator = IND_NULL;
        return 0;
    }
    const auto n = static_cast<uint64_t>(len);
    switch (cType) {
    case SQL_C_CHAR: {
        const auto* text = reinterpret_cast<const char*>(data);
        if (TypeIsDatetime(sqlType)) {
            // A whole date/time escape in the piece goes as the value it
            // names; any other text goes as text.
            if (const uint32_t t = DateTimeLiteralType(text, n, sqlType)) {
                DSCOL col{t, DS_TypeWidth(t, 0), nullptr, nullptr};
                if (int e = alloc_piece(p, t, col.dc_width)) return e;
                return ParseDateTimeLiteral(p->data, text, n, &col, sqlType) ? ER_DATETIME_FORMAT : 0;
            }
        } else if (TypeIsBinary(sqlType)) {
            // Hexadecimal text: a piece holds whole bytes.
            if (n % 2) return ER_CAST_VALUE;
            for (uint64_t i = 0; i < n; ++i)
                if (!IsHexDigit(text[i])) return ER_CAST_VALUE;
            if (int e = alloc_piece(p, BT_BINARY, n / 2)) return e;
            if (n) HexToBinary(p->data, text, n);
            return 0;
        }
        return copy_piece(p, BT_CHAR, data, n);
    }
    case SQL_C_WCHAR: return copy_piece(p, BT_WCHAR, data, n);
    case SQL_C_BINARY: return copy_piece(p, BT_BINARY, data, n);
    // Exact text: a double or a raw structure would not carry the value.
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_NUMERIC:
    case SQL_C_GUID: return text_piece(p, CValueText(cType, data));
    default:
        // A fixed-size value: its length is its type's, whatever was given.
        if (fixed == 0) return ER_RESTRICTED_TYPE;
        return copy_piece(p, type, data, fixed);
    }
}

// A UTF-16 piece (BT_WCHAR, size in bytes) as text of the driver's code page
// (BT_CHAR) in a new buffer that replaces *buffer; other pieces stay as they
// are. 0, ER_BAD_LENGTH or ER_NO_MEMORY (the piece is then unchanged).
int PieceToAnsi(void** buffer, uint32_t* size, uint32_t* bindType)
{
    if (*bindType != BT_WCHAR) return 0;
    if (!*buffer) {
        *bindType = BT_CHAR;
        return 0;
    }
    // A UTF-16 unit may take up to three bytes of the code page; the piece
    // may hold NUL units, so its length is the converted byte count.
    size_t bytes = 0;
    char* text = acp_dup_wcsn(static_cast<const char16_t*>(*buffer), *size / 2, &bytes);
    if (bytes > INT32_MAX) {
        free(text);
        return ER_BAD_LENGTH;
    }
    if (!text) return ER_NO_MEMORY;
    free(*buffer);
    *buffer = text;
    *size = static_cast<uint32_t>(bytes);
    *bindType = BT_CHAR;
    return 0;
}

}  // namespace

bool AgentDrivenDae(const Stmt* s)
{
    return s->st_conn->cn_hasV2DAE && s->st_daeState != DAE_BULK_PENDING && s->st_daeState != DAE_BULK_READY;
}

SQLRETURN AgentDaeStart(Stmt* s, uint16_t state)
{
    s->st_daeState = state;
    s->st_v2DaeItem = -1;
    return SQL_NEED_DATA;
}

int AgentDaeEnd(Stmt* s)
{
    s->st_daeState = DAE_NONE;
    s->st_v2DaeItem = -1;
    const int rc = s->st_error;
    s->st_error = 0;
    return rc;
}

SQLRETURN ParamDataV2(Stmt* s, void** token)
{
    const uint16_t state = s->st_daeState;
    if (state != DAE_EXEC_PENDING && state != DAE_SETPOS_PENDING) return fail(s, ER_SEQUENCE);
    int32_t item = -1, row = -1;
    uint16_t* statuses = nullptr;
    int64_t spare = 0;
    const int rc = AgentCall(s->st_agent->ops->DRV_ParamData, s->st_hStmt, &item, &row, &statuses,
                             static_cast<void*>(&spare));
    if (statuses && state == DAE_SETPOS_PENDING) {
        // The latest statuses stand for the operation's rows.
        free(s->st_v2RowStatus);
        s->st_v2RowStatus = reinterpret_cast<int16_t*>(statuses);
        s->st_v2RowCount = setpos_rows(s);
    } else {
        free(statuses);
    }
    s->st_error = rc;
    if (rc != ER_NEED_DAE) return finish(s, state);
    if (state == DAE_EXEC_PENDING) {
        const uint16_t n = s->st_nparams < s->st_paramCap ? s->st_nparams : s->st_paramCap;
        if (item < 0 || item >= n || s->st_params[item].pb_number != item + 1 || row < 0 ||
            static_cast<uint32_t>(row) >= s->st_v2Sets)
            return bad_request(s, state);
        s->st_v2DaeItem = item;
        if (s->st_paramsProcessed) *s->st_paramsProcessed = set_of_row(s, static_cast<uint32_t>(row)) + 1;
        if (token) *token = s->st_params[item].pb_data;
        return SQL_NEED_DATA;
    }
    // The agent names a column by its place in the operation's column list
    // and a row of the operation's rows.
    if (item < 0 || item >= s->st_setPosColCount || row < 0 || row >= setpos_rows(s)) return bad_request(s, state);
    const uint16_t column = s->st_setPosCols[item];
    ColBinding* cb = StmtFindBoundCol(column, s);
    if (!cb) return bad_request(s, state);
    s->st_v2DaeItem = column;
    const int32_t bufferRow = setpos_first(s) + row;
    if (token) *token = static_cast<uint8_t*>(cb->cb_data) + bufferRow * BoundDataStride(s, *cb);
    return SQL_NEED_DATA;
}

SQLRETURN PutDataV2(Stmt* s, const void* data, int64_t len)
{
    const uint16_t state = s->st_daeState;
    if (state == DAE_NONE) return fail(s, ER_SEQUENCE);
    if (state != DAE_EXEC_PENDING && state != DAE_SETPOS_PENDING) return SQL_SUCCESS;
    // Nothing was asked for yet.
    if (s->st_v2DaeItem < 0) return fail(s, ER_SEQUENCE);
    if (len == SQL_DEFAULT_PARAM) return refuse(s, ER_NOT_CAPABLE);
    if (len < 0 && len != SQL_NTS && len != SQL_NULL_DATA) return refuse(s, ER_BAD_LENGTH);
    int32_t cType, sqlType = 0;
    if (state == DAE_EXEC_PENDING) {
        const ParamBinding& pb = s->st_params[s->st_v2DaeItem];
        cType = pb.pb_cType;
        sqlType = pb.pb_sqlType;
    } else {
        const ColBinding* cb = StmtFindBoundCol(s->st_v2DaeItem, s);
        if (!cb) return refuse(s, ER_SEQUENCE);
        cType = BoundColCType(s, *cb);
    }
    // Only a NULL, or an empty piece of text, comes without a value.
    if (!data && len != SQL_NULL_DATA && !(len == 0 && TextCType(cType))) return refuse(s, ER_BAD_ARGUMENT);
    if (len == SQL_NTS) len = NtsBytes(cType, data);
    static const uint8_t kNone = 0;
    Piece p;
    if (int e = make_piece(cType, sqlType, data ? static_cast<const uint8_t*>(data) : &kNone, len, &p)) {
        free(p.data);
        return refuse(s, e);
    }
    if (s->st_conn->cn_narrowWide) {
        if (int e = PieceToAnsi(&p.data, &p.size, &p.type)) {
            free(p.data);
            return refuse(s, e);
        }
    }
    const int rc = AgentCall(s->st_agent->ops->DRV_PutData, s->st_hStmt, static_cast<int32_t>(p.type), p.indicator,
                             static_cast<const void*>(p.data), static_cast<int32_t>(p.size));
    free(p.data);
    if (rc) {
        StmtAgentFail(s, rc);
        return refuse(s, rc);
    }
    return SQL_SUCCESS;
}

void AgentDaeAbandon(Stmt* s)
{
    const uint16_t state = s->st_daeState;
    s->st_daeState = DAE_NONE;
    if (!s->st_conn->cn_hasV2DAE || (state != DAE_EXEC_PENDING && state != DAE_SETPOS_PENDING)) return;
    tell_agent(s);
    StmtDropAgentDae(s);
}

SQLRETURN StmtCancelledCallEnds(Stmt* s, SQLRETURN rc)
{
    if (s->st_daeState == DAE_NONE) return rc;
    AgentDaeAbandon(s);
    if (rc == SQL_ERROR) return rc;
    s->st_error = ER_CANCELLED;
    return SQL_ERROR;
}

void StmtDropAgentDae(Stmt* s)
{
    DS_Delete(s->st_v2Params);
    s->st_v2Params = nullptr;
    s->st_v2DaeItem = -1;
    SetPosFreeV2(s);
}
