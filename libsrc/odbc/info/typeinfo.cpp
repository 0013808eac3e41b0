#include "odbc/info/typeinfo.h"

#include <sqlext.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "agent/errcodes.h"
#include "odbc/desc/field_out.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/stmt/fetch.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"

// The first row of one type as far as it was read; nullopt for a NULL cell.
struct TypeRow {
    bool found = false;
    std::map<uint16_t, std::optional<std::string>> cols;
};

struct TypeInfoMemo {
    std::unordered_map<int16_t, TypeRow> types;
};

namespace {

constexpr uint16_t kServed[] = {TI_TYPE_NAME, TI_LITERAL_PREFIX, TI_LITERAL_SUFFIX};

struct Failure {
    int* error;
    DiagMsg** msgs;

    SQLRETURN operator()(int code, DiagMsg** from) const
    {
        *error = code ? code : ER_GENERAL;
        DiagMoveAll(msgs, from);
        return SQL_ERROR;
    }
};

// The whole value of a cell, read piece by piece as SQL_C_CHAR.
int read_cell(Stmt* s, uint16_t col, std::optional<std::string>* out)
{
    char buf[256];
    std::string text;
    for (;;) {
        int64_t ind = 0;
        const SQLRETURN rc = GetDataCore(s, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        if (rc == SQL_ERROR) return s->st_error ? s->st_error : ER_GENERAL;
        if (rc == SQL_NO_DATA) break;
        if (ind == SQL_NULL_DATA) {
            out->reset();
            return 0;
        }
        text.append(buf, strnlen(buf, sizeof buf));
        if (rc == SQL_SUCCESS) break;
    }
    *out = std::move(text);
    return 0;
}

// Asks the data source for the type's first row on a statement of its own
// and keeps what it reads: the column asked for and the ones the descriptor
// fields use, so that one query answers all of them.
SQLRETURN ask(Conn* conn, int16_t sqlType, uint16_t column, TypeRow* row, const Failure& failure)
{
    // A statement that cannot be made leaves its reason on the connection;
    // it is moved to the caller and the connection's own diagnostics stay.
    DiagMsg* keptMsgs = conn->cn_msgs;
    const int keptError = conn->cn_error;
    conn->cn_msgs = nullptr;
    conn->cn_error = 0;
    Stmt* s = StmtNew(conn);
    if (!s) {
        const SQLRETURN rc = failure(conn->cn_error, &conn->cn_msgs);
        FreeMessageList(&conn->cn_msgs);
        conn->cn_msgs = keptMsgs;
        conn->cn_error = keptError;
        return rc;
    }
    conn->cn_msgs = keptMsgs;
    conn->cn_error = keptError;

    SQLRETURN result = SQL_SUCCESS;
    if (int rc = AgentCall(s->st_agent->ops->DRV_DDTypeInfo, s->st_hStmt, static_cast<int>(sqlType))) {
        StmtAgentFail(s, rc);
        result = failure(rc, &s->st_msgs);
    } else {
        StmtEnter(s, StmtEvent::OpenResult);
        const SQLRETURN f = FetchV2(s);
        if (f == SQL_NO_DATA) {
            row->found = false;
        } else if (f == SQL_ERROR) {
            result = failure(s->st_error, &s->st_msgs);
        } else {
            std::set<uint16_t> wanted(std::begin(kServed), std::end(kServed));
            wanted.insert(column);
            for (uint16_t c : wanted) {
                if (row->cols.count(c)) continue;
                std::optional<std::string> value;
                if (int e = read_cell(s, c, &value)) {
                    // Only the column asked for must be there.
                    if (c != column) continue;
                    result = failure(e, &s->st_msgs);
                    break;
                }
                row->cols.emplace(c, std::move(value));
            }
            if (result != SQL_ERROR) row->found = true;
        }
    }
    StmtClose(s);
    StmtFree(s);
    return result;
}

SQLRETURN answer(const std::optional<std::string>& value, void* buffer, int64_t bufLen, int64_t* lenInd)
{
    if (!value) {
        ColBinding b{};
        b.cb_data = buffer;
        b.cb_bufLen = bufLen;
        SetNullTarget(&b, SQL_C_CHAR);
        if (lenInd) *lenInd = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    int64_t full = 0;
    const bool cut = FieldTextOut(*value, buffer, bufLen, 'A', &full);
    if (lenInd) *lenInd = full;
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

SQLRETURN TypeInfoColumn(Conn* conn, uint16_t column, int16_t sqlType, void* buffer, int64_t bufLen,
                         int64_t* lenInd, int* error, DiagMsg** msgs)
{
    const Failure failure{error, msgs};
    if (!ConnIsConnected(conn)) return failure(ER_NOT_CONNECTED, nullptr);
    if (!conn->cn_typeInfo) conn->cn_typeInfo = new TypeInfoMemo();
    auto& types = conn->cn_typeInfo->types;
    auto it = types.find(sqlType);
    if (it == types.end() || (it->second.found && !it->second.cols.count(column))) {
        TypeRow row = it == types.end() ? TypeRow{} : it->second;
        if (ask(conn, sqlType, column, &row, failure) == SQL_ERROR) return SQL_ERROR;
        it = types.insert_or_assign(sqlType, std::move(row)).first;
    }
    const TypeRow& row = it->second;
    if (!row.found) return SQL_NO_DATA;
    return answer(row.cols.at(column), buffer, bufLen, lenInd);
}

void TypeInfoForget(Conn* conn)
{
    delete conn->cn_typeInfo;
    conn->cn_typeInfo = nullptr;
}
