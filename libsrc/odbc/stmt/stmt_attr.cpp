/*
 * Sets and reads statement attributes by routing them to whatever holds the value: the header of a
 * descriptor, a field of the statement, or the option layer behind StmtSetOption. Attribute calls
 * pass through a switch on each side, and the two must agree on where a value lives. The older
 * option calls skip the switches and go straight to the option layer. Cursor sensitivity and
 * scrollability have no field of their own: setting them changes concurrency or cursor type, and
 * reading derives them from those again.
 */
#include "odbc/stmt/stmt_attr.h"

#include <cstring>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/handles.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_option.h"

namespace {

SQLRETURN fail(Stmt* s, int code) { return HandleFail(s, HK_STMT, code); }

// Makes the descriptor behind a handle id the statement's ARD (rows) or APD, then applies its
// contents to the statement. On failure both the descriptor and the statement carry the code.
SQLRETURN set_app_desc(Stmt* s, bool rows, uint64_t value)
{
    if (!value) return SQL_SUCCESS;
    Desc* d;
    {
        PlatLockGuard guard(g_handleLock);
        d = static_cast<Desc*>(HndlLookup(&g_descTable, static_cast<HandleId>(value)));
        // An entry without the descriptor magic counts as not found and ends in ER_BAD_ATTR_VALUE.
        if (d && d->de_magic != DESC_MAGIC) d = nullptr;
    }
    if (!d) return fail(s, ER_BAD_ATTR_VALUE);
    Desc* own = rows ? s->st_implARD : s->st_implAPD;
    int err = 0;
    // Type 1 is what StmtNew gives the implicit descriptors. Such a descriptor is accepted only on
    // its own statement and its own side: the implicit APD passed as the row descriptor gives
    // ER_AUTO_DESC. Passing the statement's own implicit ARD puts it back after an explicit one.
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

// Row and parameter attributes go to the descriptor in place now, as header fields (record 0).
// With an explicit descriptor set, the change therefore lands in an object that other statements
// may share.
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
    case SQL_ATTR_ENABLE_AUTO_IPD:
        if (!value) return SQL_SUCCESS;
        // Automatic IPD filling cannot be turned on: the request succeeds with a warning, and the
        // getter goes on answering off.
        s->st_error = ER_OPTION_CHANGED;
        return SQL_SUCCESS_WITH_INFO;
    case SQL_ATTR_FETCH_BOOKMARK_PTR: s->st_bookmarkPtr = reinterpret_cast<void*>(value); return SQL_SUCCESS;
    // Null stops the writes of the three counters and status arrays.
    case SQL_ATTR_PARAM_STATUS_PTR: s->st_IPD->de_arrayStatusPtr = reinterpret_cast<uint16_t*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: {
        s->st_IPD->de_rowsProcessedPtr = reinterpret_cast<uint64_t*>(value);
        // StmtSetParamsetSize takes size and counter together, so the size the APD already holds
        // is passed again with the new pointer.
        if (int e = StmtSetParamsetSize(s, static_cast<uint64_t>(s->st_APD->de_arraySize), s->st_IPD->de_rowsProcessedPtr))
            return fail(s, e);
        return SQL_SUCCESS;
    }
    case SQL_ATTR_ROW_STATUS_PTR: s->st_IRD->de_arrayStatusPtr = reinterpret_cast<uint16_t*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR:
        // The pointer is kept twice, and the getter reads the statement's copy; change both
        // together.
        s->st_rowsFetchedPtr = reinterpret_cast<uint64_t*>(value);
        s->st_IRD->de_rowsProcessedPtr = s->st_rowsFetchedPtr;
        return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC: return set_app_desc(s, true, value);
    case SQL_ATTR_APP_PARAM_DESC: return set_app_desc(s, false, value);
    case SQL_ATTR_METADATA_ID:
        // The check runs on all 64 bits before the narrowing below, which would otherwise turn
        // 0x100000001 into 1, a valid SQL_TRUE.
        if (value != SQL_TRUE && value != SQL_FALSE) return fail(s, ER_BAD_ARGUMENT);
        s->st_metadataId = static_cast<int32_t>(value);
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY: {
        if (value == SQL_UNSPECIFIED) return SQL_SUCCESS;
        if (value == SQL_INSENSITIVE) {
            // Concurrency comes first: any answer but plain SQL_SUCCESS, a warning included,
            // returns before the cursor type is touched.
            SQLRETURN rc = StmtSetOption(s, SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY);
            if (rc != SQL_SUCCESS) return rc;
            rc = StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
            return rc == SQL_SUCCESS_WITH_INFO ? SQL_SUCCESS : rc;
        }
        if (value == SQL_SENSITIVE) {
            // Any concurrency but read-only already reads back as sensitive, so it is kept.
            if (s->st_cursor.sc_concurrency != SQL_CONCUR_READ_ONLY) return SQL_SUCCESS;
            const SQLRETURN rc = StmtSetOption(s, SQL_CONCURRENCY, SQL_CONCUR_VALUES);
            // A substituted concurrency still meets the request unless it is read-only; the
            // warning is then dropped along with its pending code.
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
        // Only a forward-only cursor needs changing; a static or dynamic one is scrollable already
        // and keeps its type.
        if (value == SQL_SCROLLABLE && s->st_cursor.sc_cursorType == SQL_CURSOR_FORWARD_ONLY) {
            const SQLRETURN rc = StmtSetOption(s, SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
            // If static takes the place of the keyset cursor asked for, the result still scrolls,
            // so the application sees plain success.
            if (rc == SQL_SUCCESS_WITH_INFO && s->st_cursor.sc_cursorType != SQL_CURSOR_FORWARD_ONLY) {
                s->st_error = 0;
                return SQL_SUCCESS;
            }
            return rc;
        }
        return SQL_SUCCESS;
    default:
        if (StmtOptionServed(attr, true)) return StmtSetOption(s, attr, value);
        return fail(s, ER_BAD_OPTION);
    }
}

SQLRETURN SetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLULEN value)
{
    if (!StmtOptionServed(option, false)) return fail(s, ER_BAD_OPTION);
    return StmtSetOption(s, option, value);
}

SQLRETURN GetStmtOptionImpl(Stmt* s, SQLUSMALLINT option, SQLPOINTER value)
{
    if (!StmtOptionServed(option, false)) return fail(s, ER_BAD_OPTION);
    return StmtGetOption(s, option, value);
}

SQLRETURN SetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER valuePtr, SQLINTEGER length, CharKind charKind)
{
    // The pointer argument carries either an integer or an address; going through uintptr_t widens
    // it without sign extension.
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(valuePtr));
    return StmtSetAttr(s, attr, value, length, charKind);
}

// The buffer length goes unread: every answer has a fixed size.
SQLRETURN GetStmtAttrImpl(Stmt* s, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER* lenPtr)
{
    // Without a buffer nothing is looked up: even an unknown attribute succeeds, and *lenPtr stays
    // unwritten.
    if (!value) return SQL_SUCCESS;
    // Copies out the pointer itself, not what it points to; memcpy puts no alignment demand on the
    // application's buffer.
    auto ptr = [&](const void* p) {
        memcpy(value, &p, sizeof p);
        if (lenPtr) *lenPtr = static_cast<int32_t>(sizeof p);
        return SQL_SUCCESS;
    };
    // Writes eight bytes whatever the width of the source field, so the application's buffer must
    // have room for them.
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
        // The application gets the handle id widened to a pointer, not the descriptor's address;
        // set_app_desc narrows it back and looks it up.
        const void* handle = reinterpret_cast<const void*>(static_cast<uintptr_t>(d->de_handle));
        memcpy(value, &handle, sizeof handle);
        if (lenPtr) *lenPtr = SQL_IS_POINTER;
        return SQL_SUCCESS;
    }
    case SQL_ATTR_METADATA_ID: return ulen(s->st_metadataId);
    case SQL_ATTR_CURSOR_SENSITIVITY:
        // Derived from concurrency alone, so after SQL_UNSPECIFIED was set this still answers one
        // of the two definite values.
        return ulen(s->st_cursor.sc_concurrency == SQL_CONCUR_READ_ONLY ? SQL_INSENSITIVE : SQL_SENSITIVE);
    case SQL_ATTR_CURSOR_SCROLLABLE: {
        const int t = s->st_cursor.sc_cursorType;
        // ODBC numbers the cursor types forward-only 0, keyset 1, dynamic 2 and static 3, so 1 to
        // 3 scroll.
        return ulen(t >= 1 && t <= 3 ? SQL_SCROLLABLE : SQL_NONSCROLLABLE);
    }
    default: {
        if (!StmtOptionServed(attr, true)) return fail(s, ER_BAD_OPTION);
        int64_t v = 0;
        // A failure returns before ulen runs, leaving the application's buffer and length as they
        // were.
        if (int e = StmtOptionValue(s, attr, &v)) return fail(s, e);
        // ODBC 3 gives every option attribute the width of SQLULEN.
        return ulen(v);
    }
    }
}
