#include "odbc/stmt/stmt_attr.h"

#include <cstring>

#include "agent/agent_prop.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/agentcall.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/handles.h"
#include "odbc/stmt/cursor_services.h"
#include "odbc/stmt/stmt.h"

namespace {

constexpr int kOptValuesSource = 1050;
constexpr int kOptAddKeyCols = 1052;
constexpr int kOptExpandWildcards = 1054;
constexpr int kOptText = 1226;
constexpr int kOpt1048 = 1048;
constexpr int kOpt1049 = 1049;

bool agent_only_option(int o)
{
    switch (o) {
    case 1225: case 1227: case 1228: case 1229: case 1250: case 1251: case 1260: case 1261: case 1264: case 1265:
    case 1268: case 1276: case 1277: case 1278:
        return true;
    default:
        return false;
    }
}

AgentPropId option_id(int option) { return PROP_QUERY_TIMEOUT + static_cast<AgentPropId>(option); }

int send(Stmt* s, int option, int32_t v)
{
    return AgentCall(s->st_agent->ops->DRV_SetProperty, s->st_hStmt, option_id(option), static_cast<const void*>(&v));
}

int read_agent(Stmt* s, AgentPropId id, int32_t* v)
{
    uint16_t len = 0;
    return AgentCall(s->st_agent->ops->DRV_GetProperty, s->st_hStmt, id, static_cast<void*>(v), uint16_t{4}, &len);
}

SQLRETURN fail(Stmt* s, int code)
{
    s->st_error = code;
    return SQL_ERROR;
}

SQLRETURN changed(Stmt* s)
{
    s->st_error = ER_OPTION_CHANGED;
    return SQL_SUCCESS_WITH_INFO;
}

// The value the agent substituted, or the old one when it cannot be read.
int32_t read_back(Stmt* s, int option, int32_t old)
{
    int32_t v = 0;
    return read_agent(s, option_id(option), &v) == 0 ? v : old;
}

// Options 6, 7, 8 and 10: the agent negotiates; a refusal reads as an option not served.
SQLRETURN negotiated(Stmt* s, int option, int32_t value, int32_t* field)
{
    const int rc = send(s, option, value);
    if (rc == 0) {
        *field = value;
        return SQL_SUCCESS;
    }
    if (rc == ER_OPTION_CHANGED) {
        *field = read_back(s, option, *field);
        return changed(s);
    }
    return fail(s, ER_BAD_OPTION);
}

SQLRETURN set_max_length(Stmt* s, uint64_t value)
{
    if (!s->st_conn->cn_maxLenLocked) {
        if (value == 0) return SQL_SUCCESS;
        s->st_options.maxLength = 0;
        return changed(s);
    }
    if (StmtIsPrepared(s)) return fail(s, ER_INVALID_NOW);
    const int64_t v = value != 0 && value < 8192 ? 8192 : static_cast<int64_t>(value);
    const int rc = send(s, SQL_MAX_LENGTH, static_cast<int32_t>(v));
    if (rc == ER_OPTION_CHANGED) {
        s->st_options.maxLength = read_back(s, SQL_MAX_LENGTH, static_cast<int32_t>(s->st_options.maxLength));
        return changed(s);
    }
    if (rc) return fail(s, rc);
    s->st_options.maxLength = v;
    return v != static_cast<int64_t>(value) ? changed(s) : SQL_SUCCESS;
}

SQLRETURN set_rowset_size(Stmt* s, uint64_t value)
{
    SCCTX& c = s->st_cursor;
    const int32_t v = value == 0 ? 1 : static_cast<int32_t>(value);
    const uint32_t rows = s->st_rowBlock.ds_nrows;
    if (c.sc_cursorType == 0 && c.sc_rowsetSize == 1 && (s->st_flags & STF_RESULT_OPEN) && s->st_rowIndex > 0 &&
        s->st_rowIndex < rows)
        return changed(s);
    const int rc = send(s, SQL_ROWSET_SIZE, v);
    if (rc != 0 && rc != ER_OPTION_CHANGED) return fail(s, rc);
    c.sc_prevRowsetSize = c.sc_rowsetSize;
    c.sc_rowsetSize = rc == 0 ? v : read_back(s, SQL_ROWSET_SIZE, v);
    c.sc_flags |= SCF_ROWSET_CHANGED;
    if (s->st_ARD) s->st_ARD->de_arraySize = c.sc_rowsetSize;
    return rc == 0 ? SQL_SUCCESS : changed(s);
}

// Writes an answer of the width the caller's buffer has.
void put(void* out, int64_t v, int width)
{
    if (width == 8) memcpy(out, &v, 8);
    else if (width == 2) {
        const auto x = static_cast<int16_t>(v);
        memcpy(out, &x, 2);
    } else {
        const auto x = static_cast<int32_t>(v);
        memcpy(out, &x, 4);
    }
}

// An option's value and the width ODBC 2 gives it; 0 or an ErrCode.
int option_value(Stmt* s, int option, int64_t* v, int* width)
{
    const SCCTX& c = s->st_cursor;
    const bool fromAgent = s->st_error == ER_OPTION_CHANGED;
    int32_t a = 0;
    *width = 4;
    switch (option) {
    case SQL_QUERY_TIMEOUT: *v = s->st_options.queryTimeout; return 0;
    case SQL_MAX_ROWS:
        if (read_agent(s, option_id(option), &a)) return ER_BAD_OPTION;
        *v = a;
        *width = 8;
        return 0;
    case SQL_NOSCAN:
        if (read_agent(s, option_id(option), &a)) return ER_BAD_OPTION;
        *v = a;
        return 0;
    case SQL_MAX_LENGTH:
        *width = 8;
        if (fromAgent) {
            if (read_agent(s, option_id(option), &a)) return ER_BAD_OPTION;
            *v = a;
        } else {
            *v = s->st_options.maxLength;
        }
        return 0;
    case SQL_ASYNC_ENABLE: *v = s->st_options.asyncEnable ? 1 : 0; return 0;
    case SQL_BIND_TYPE: *v = s->st_options.bindType; return 0;
    case SQL_CURSOR_TYPE: case SQL_CONCURRENCY: case SQL_KEYSET_SIZE: case SQL_ROWSET_SIZE: case SQL_SIMULATE_CURSOR: {
        if (option == SQL_KEYSET_SIZE) *width = 8;
        if (fromAgent) {
            if (read_agent(s, option_id(option), &a)) return ER_BAD_OPTION;
            *v = a;
            return 0;
        }
        *v = option == SQL_CURSOR_TYPE ? c.sc_cursorType
           : option == SQL_CONCURRENCY ? c.sc_concurrency
           : option == SQL_KEYSET_SIZE ? c.sc_keysetSize
           : option == SQL_ROWSET_SIZE ? c.sc_rowsetSize
                                       : c.sc_simulateCursor;
        return 0;
    }
    case SQL_RETRIEVE_DATA: *v = c.sc_retrieveData; return 0;
    case SQL_USE_BOOKMARKS: *v = c.sc_useBookmarks; return 0;
    case SQL_GET_BOOKMARK: {
        if (!(s->st_flags & STF_RESULT_OPEN)) return ER_CURSOR_STATE;
        if (!c.sc_useBookmarks) return ER_INVALID_NOW;
        int32_t b = 0;
        if (int e = g_cursorServices.getBookmark(&s->st_cursor, c.sc_rowPos - 1, &b)) return e;
        *v = b;
        return 0;
    }
    case SQL_ROW_NUMBER: {
        if (!(s->st_flags & STF_RESULT_OPEN)) return ER_CURSOR_STATE;
        *width = 8;
        if (c.sc_cursorType != 0) {
            int32_t n = 0;
            if (int e = g_cursorServices.rowBookmark(&s->st_cursor, c.sc_rowPos - 1, &n)) return e;
            *v = n;
        } else {
            *v = static_cast<int64_t>(s->st_rowNumber);
        }
        return 0;
    }
    case kOpt1048: case kOpt1049:
        if (read_agent(s, option_id(option), &a)) return ER_BAD_OPTION;
        *v = a;
        return 0;
    case kOptValuesSource: *v = c.sc_valuesSource; return 0;
    case kOptAddKeyCols: *v = c.sc_addKeyCols; return 0;
    case kOptExpandWildcards: *v = c.sc_expandWildcards; return 0;
    default:
        if (agent_only_option(option) || option == kOptText) {
            const int rc = read_agent(s, option_id(option), &a);
            if (rc) return rc == 1 ? ER_BAD_OPTION : rc;
            *v = a;
            return 0;
        }
        return ER_BAD_OPTION;
    }
}

bool is_option(int32_t attr)
{
    return (attr >= 0 && attr <= 14) || attr == kOpt1048 || attr == kOpt1049 || attr == kOptAddKeyCols ||
           attr == kOptExpandWildcards;
}

SQLRETURN set_app_desc(Stmt* s, bool rows, uint64_t value)
{
    if (!value) return SQL_SUCCESS;
    Desc* d;
    {
        PlatLockGuard guard(g_handleLock);
        d = static_cast<Desc*>(HndlLookup(&g_descTable, static_cast<HandleId>(value)));
        if (d && d->de_magic != DESC_MAGIC) d = nullptr;
    }
    if (!d) return fail(s, ER_BAD_ATTR_VALUE);
    Desc* own = rows ? s->st_implARD : s->st_implAPD;
    int err = 0;
    if (d->de_allocType == 1 && d != own) err = ER_AUTO_DESC;
    else if (d->de_allocType == 2 && d->de_conn != s->st_conn) err = ER_BAD_ATTR_VALUE;
    if (!err) {
        if (rows) {
            s->st_ARD = d;
            err = StmtApplyARD(s, d);
        } else {
            s->st_APD = d;
            err = StmtApplyAPD(s, d);
        }
    }
    if (!err) return SQL_SUCCESS;
    // The statement carries the diagnostic: the application called on it.
    d->de_error = err;
    return fail(s, err);
}

}  // namespace

void StmtApplyConnDefaults(Stmt* s)
{
    const ConnStmtDefaults& d = s->st_conn->cn_stmtDefaults;
    const SCCTX c = s->st_cursor;
    const struct {
        int option;
        int64_t value;
        bool set;
    } options[] = {
        {SQL_QUERY_TIMEOUT, d.queryTimeout, d.queryTimeout != 0},
        {SQL_MAX_ROWS, d.maxRows, d.maxRows != 0},
        {SQL_NOSCAN, d.noScan, d.noScan != 0},
        {SQL_MAX_LENGTH, d.maxLength, d.maxLength != 0},
        {SQL_CURSOR_TYPE, c.sc_cursorType, c.sc_cursorType != SQL_CURSOR_FORWARD_ONLY},
        {SQL_CONCURRENCY, c.sc_concurrency, c.sc_concurrency != SQL_CONCUR_READ_ONLY},
        {SQL_KEYSET_SIZE, c.sc_keysetSize, c.sc_keysetSize != 0},
        {SQL_ROWSET_SIZE, c.sc_rowsetSize, c.sc_rowsetSize > 1},
        {SQL_SIMULATE_CURSOR, c.sc_simulateCursor, c.sc_simulateCursor != 0},
        {SQL_RETRIEVE_DATA, c.sc_retrieveData, c.sc_retrieveData != SQL_RD_ON},
    };
    for (const auto& o : options)
        if (o.set) StmtSetOption(s, o.option, static_cast<uint64_t>(o.value));
    s->st_error = 0;
}

SQLRETURN StmtSetOption(Stmt* s, int option, uint64_t value)
{
    SCCTX& c = s->st_cursor;
    const auto v = static_cast<int32_t>(value);
    int rc;
    switch (option) {
    case SQL_QUERY_TIMEOUT:
        rc = send(s, option, v < 0 ? 0 : v);
        if (rc == 0) {
            s->st_options.queryTimeout = v < 0 ? 0 : v;
            return SQL_SUCCESS;
        }
        if (rc == ER_OPTION_CHANGED || rc == ER_NOT_CAPABLE) {
            s->st_options.queryTimeout = 0;
            return changed(s);
        }
        return fail(s, rc);
    case SQL_MAX_ROWS:
        rc = send(s, option, v);
        if (rc == 0) {
            s->st_options.maxRows = static_cast<int64_t>(value);
            return SQL_SUCCESS;
        }
        if (rc == ER_OPTION_CHANGED) {
            s->st_options.maxRows = read_back(s, option, static_cast<int32_t>(s->st_options.maxRows));
            return changed(s);
        }
        return fail(s, rc);
    case SQL_NOSCAN:
        rc = send(s, option, v ? 1 : 0);
        if (rc) return fail(s, rc);
        s->st_options.noScan = v ? 1 : 0;
        return SQL_SUCCESS;
    case SQL_MAX_LENGTH: return set_max_length(s, value);
    case SQL_ASYNC_ENABLE: s->st_options.asyncEnable = v ? 1 : 0; return SQL_SUCCESS;
    case SQL_BIND_TYPE:
        s->st_options.bindType = v;
        if (s->st_ARD) s->st_ARD->de_bindType = v;
        return SQL_SUCCESS;
    case SQL_CURSOR_TYPE: return negotiated(s, option, v, &c.sc_cursorType);
    case SQL_CONCURRENCY: return negotiated(s, option, v, &c.sc_concurrency);
    case SQL_KEYSET_SIZE: return negotiated(s, option, v, &c.sc_keysetSize);
    case SQL_ROWSET_SIZE: return set_rowset_size(s, value);
    case SQL_SIMULATE_CURSOR: return negotiated(s, option, v, &c.sc_simulateCursor);
    case SQL_RETRIEVE_DATA:
        if (send(s, option, v)) return fail(s, ER_BAD_OPTION);
        c.sc_retrieveData = v;
        return SQL_SUCCESS;
    case SQL_USE_BOOKMARKS: c.sc_useBookmarks = v ? 1 : 0; return SQL_SUCCESS;
    case kOptValuesSource:
        rc = send(s, option, v);
        if (rc == ER_OPTION_CHANGED) return changed(s);
        if (rc) return fail(s, ER_BAD_OPTION);
        c.sc_valuesSource = v;
        return SQL_SUCCESS;
    case kOptAddKeyCols:
    case kOptExpandWildcards:
        if ((rc = send(s, option, v))) return fail(s, rc);
        (option == kOptAddKeyCols ? c.sc_addKeyCols : c.sc_expandWildcards) = v;
        return SQL_SUCCESS;
    case kOptText: {
        const char* text = reinterpret_cast<const char*>(value);
        rc = AgentCall(s->st_agent->ops->DRV_SetProperty, s->st_hStmt, PROP_CONN_OPTION_STR + 0x10000000u + kOptText,
                       static_cast<const void*>(text ? text : ""));
        return rc ? fail(s, rc == ER_NOT_CAPABLE ? ER_BAD_OPTION : rc) : SQL_SUCCESS;
    }
    default:
        if (agent_only_option(option)) {
            rc = send(s, option, v);
            return rc ? fail(s, rc == ER_NOT_CAPABLE ? ER_BAD_OPTION : rc) : SQL_SUCCESS;
        }
        return fail(s, ER_BAD_OPTION);
    }
}

SQLRETURN StmtGetOption(Stmt* s, int option, void* value)
{
    if (!value) return SQL_SUCCESS;
    int64_t v = 0;
    int width = 4;
    if (int e = option_value(s, option, &v, &width)) return fail(s, e);
    put(value, v, width);
    return SQL_SUCCESS;
}

SQLRETURN StmtSetAttr(Stmt* s, int32_t attr, uint64_t value, int32_t length, int charKind)
{
    switch (attr) {
    case SQL_ATTR_ROW_BIND_TYPE: return DescSetField(s->st_ARD, 0, SQL_DESC_BIND_TYPE, value, length, charKind);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return DescSetField(s->st_ARD, 0, SQL_DESC_BIND_OFFSET_PTR, value, length, charKind);
    case SQL_ATTR_ROW_OPERATION_PTR: return DescSetField(s->st_ARD, 0, SQL_DESC_ARRAY_STATUS_PTR, value, length, charKind);
    case SQL_ATTR_ROW_ARRAY_SIZE: return DescSetField(s->st_ARD, 0, SQL_DESC_ARRAY_SIZE, value, length, charKind);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return DescSetField(s->st_APD, 0, SQL_DESC_BIND_OFFSET_PTR, value, length, charKind);
    case SQL_ATTR_PARAM_BIND_TYPE: return DescSetField(s->st_APD, 0, SQL_DESC_BIND_TYPE, value, length, charKind);
    case SQL_ATTR_PARAM_OPERATION_PTR: return DescSetField(s->st_APD, 0, SQL_DESC_ARRAY_STATUS_PTR, value, length, charKind);
    case SQL_ATTR_PARAMSET_SIZE: return DescSetField(s->st_APD, 0, SQL_DESC_ARRAY_SIZE, value, length, charKind);
    case SQL_ATTR_ENABLE_AUTO_IPD: return value ? changed(s) : SQL_SUCCESS;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: s->st_bookmarkPtr = reinterpret_cast<void*>(value); return SQL_SUCCESS;
    // Null stops the writes of the three counters and status arrays.
    case SQL_ATTR_PARAM_STATUS_PTR: s->st_IPD->de_arrayStatusPtr = reinterpret_cast<uint16_t*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
        s->st_IPD->de_rowsProcessedPtr = reinterpret_cast<uint64_t*>(value);
        if (int e = StmtSetParamsetSize(s, static_cast<uint64_t>(s->st_APD->de_arraySize), s->st_IPD->de_rowsProcessedPtr))
            return fail(s, e);
        return SQL_SUCCESS;
    }
    case SQL_ATTR_ROW_STATUS_PTR: s->st_IRD->de_arrayStatusPtr = reinterpret_cast<uint16_t*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        s->st_rowsFetchedPtr = reinterpret_cast<uint64_t*>(value);
        s->st_IRD->de_rowsProcessedPtr = s->st_rowsFetchedPtr;
        return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC: return set_app_desc(s, true, value);
    case SQL_ATTR_APP_PARAM_DESC: return set_app_desc(s, false, value);
    case SQL_ATTR_METADATA_ID:
        if (value != SQL_TRUE && value != SQL_FALSE) return fail(s, ER_BAD_ARGUMENT);
        s->st_metadataId = static_cast<int32_t>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY: {
        if (value == SQL_UNSPECIFIED) return SQL_SUCCESS;
        if (value == SQL_INSENSITIVE) {
            SQLRETURN rc = StmtSetOption(s, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
            if (rc != SQL_SUCCESS) return rc;
            rc = StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
            return rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : rc;
        }
        if (value == SQL_SENSITIVE) {
            if (s->st_cursor.sc_concurrency != SQL_CONCUR_READ_ONLY) return SQL_SUCCESS;
            const SQLRETURN rc = StmtSetOption(s, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
            if (rc == SQL_SUCCESS_WITH_INFO && s->st_cursor.sc_concurrency != SQL_CONCUR_READ_ONLY) {
                s->st_error = 0;
                return SQL_SUCCESS;
            }
            return rc;
        }
        return fail(s, ER_BAD_ATTR_VALUE);
    }
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (value == SQL_NONSCROLLABLE) return StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
        if (value == SQL_SCROLLABLE && s->st_cursor.sc_cursorType == SQL_CURSOR_FORWARD_ONLY) {
            const SQLRETURN rc = StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
            if (rc == SQL_SUCCESS_WITH_INFO && s->st_cursor.sc_cursorType != SQL_CURSOR_FORWARD_ONLY) {
                s->st_error = 0;
                return SQL_SUCCESS;
            }
            return rc;
        }
        return SQL_SUCCESS;
    default:
        if (is_option(attr) && attr != 13 && attr != kOpt1048 && attr != kOpt1049) return StmtSetOption(s, attr, value);
        return fail(s, ER_BAD_OPTION);
    }
}

SQLRETURN SetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLULEN value)
{
    return StmtSetOption(s, option, value);
}

SQLRETURN GetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLPOINTER value)
{
    return StmtGetOption(s, option, value);
}

SQLRETURN SetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER valuePtr, SQLINTEGER length, CharKind charKind)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(valuePtr));
    return StmtSetAttr(s, attr, value, length, charKind);
}

// The buffer length goes unread: every answer has a fixed size.
SQLRETURN GetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* lenPtr)
{
    if (!value) return SQL_SUCCESS;
    auto ptr = [&](const void* p) {
        memcpy(value, &p, sizeof p);
        if (lenPtr) *lenPtr = static_cast<int32_t>(sizeof p);
        return SQL_SUCCESS;
    };
    auto ulen = [&](int64_t v) {
        memcpy(value, &v, 8);
        if (lenPtr) *lenPtr = 8;
        return SQL_SUCCESS;
    };
    switch (attr) {
    case SQL_ATTR_ENABLE_AUTO_IPD: {
        const uint32_t off = 0;
        memcpy(value, &off, sizeof off);
        if (lenPtr) *lenPtr = 4;
        return SQL_SUCCESS;
    }
    case SQL_ATTR_FETCH_BOOKMARK_PTR: return ptr(s->st_bookmarkPtr);
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return ptr(s->st_paramsProcessed);
    case SQL_ATTR_PARAMSET_SIZE: return ulen(static_cast<int64_t>(s->st_paramsetSize));
    case SQL_ATTR_ROWS_FETCHED_PTR: return ptr(s->st_rowsFetchedPtr);
    case SQL_ATTR_ROW_ARRAY_SIZE: return ulen(s->st_cursor.sc_rowsetSize);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return ptr(s->st_APD->de_bindOffsetPtr);
    case SQL_ATTR_PARAM_BIND_TYPE: return ulen(static_cast<uint32_t>(s->st_APD->de_bindType));
    case SQL_ATTR_PARAM_OPERATION_PTR: return ptr(s->st_APD->de_arrayStatusPtr);
    case SQL_ATTR_PARAM_STATUS_PTR: return ptr(s->st_IPD->de_arrayStatusPtr);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return ptr(s->st_ARD->de_bindOffsetPtr);
    case SQL_ATTR_ROW_OPERATION_PTR: return ptr(s->st_ARD->de_arrayStatusPtr);
    case SQL_ATTR_ROW_STATUS_PTR: return ptr(s->st_IRD->de_arrayStatusPtr);
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC: {
        const Desc* d = attr == SQL_ATTR_APP_ROW_DESC ? s->st_ARD
                      : attr == SQL_ATTR_APP_PARAM_DESC ? s->st_APD
                      : attr == SQL_ATTR_IMP_ROW_DESC ? s->st_IRD
                                                       : s->st_IPD;
        const void* handle = reinterpret_cast<const void*>(static_cast<uintptr_t>(d->de_handle));
        memcpy(value, &handle, sizeof handle);
        if (lenPtr) *lenPtr = SQL_IS_POINTER;
        return SQL_SUCCESS;
    }
    case SQL_ATTR_METADATA_ID: return ulen(s->st_metadataId);
    case SQL_ATTR_CURSOR_SENSITIVITY:
        return ulen(s->st_cursor.sc_concurrency == SQL_CONCUR_READ_ONLY ? SQL_INSENSITIVE : SQL_SENSITIVE);
    case SQL_ATTR_CURSOR_SCROLLABLE: {
        const int t = s->st_cursor.sc_cursorType;
        return ulen(t >= 1 && t <= 3 ? SQL_SCROLLABLE : SQL_NONSCROLLABLE);
    }
    default: {
        if (!is_option(attr)) return fail(s, ER_BAD_OPTION);
        int64_t v = 0;
        int width = 4;
        if (int e = option_value(s, attr, &v, &width)) return fail(s, e);
        // ODBC 3 gives every option attribute the width of SQLULEN.
        return ulen(v);
    }
    }
}
