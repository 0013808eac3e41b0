// Descriptor workers of the dispatcher: the field and record functions,
// SQLCopyDesc, and the allocation and release of explicit descriptors.
#include "odbc/desc/desc_entry.h"

#include <cstring>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/desc/desc_fields.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/handles.h"
#include "odbc/handles/trace.h"
#include "odbc/stmt/stmt.h"

namespace {

SQLRETURN fail(Desc* d, int code)
{
    d->de_error = code;
    return SQL_ERROR;
}

// Reads one field of src and writes it to dst. 1: copied; 0: skipped;
// otherwise the failing return code.
int copy_field(Desc* src, Desc* dst, int rec, const DescField& f)
{
    // A field that the source's kind does not copy or the target's kind does not accept is passed
    // over with 1, the same answer as a copied one, so the caller's loop goes on. SQL_DESC_NAME,
    // for instance, is writable on an IPD only and is passed over for an ARD target.
    if (!(f.copy & DescKindOf(src)) || !(f.write & DescKindOf(dst))) return 1;
    char buf[256] = {};
    int64_t len = 0;
    const bool text = f.kind == FieldKind::Text;
    const int rc = DescGetField(src, static_cast<int16_t>(rec), static_cast<int16_t>(f.id), buf,
                                text ? static_cast<int64_t>(sizeof buf) : 8, &len, 'A');
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        // Only SQL_ERROR comes with a code to hand on; a result such as SQL_NO_DATA is returned by
        // itself.
        if (rc == SQL_ERROR) dst->de_error = src->de_error;
        return rc;
    }
    uint64_t value = 0;
    if (text) {
        value = reinterpret_cast<uint64_t>(buf);
        // The reported length can exceed what buf holds. A name of 300 characters is cut to the
        // 255 that fit before the terminator.
        if (len > 255) len = 255;
    } else if (len == 2) {
        // Integers are sign-extended to 64 bits, so a 16-bit -1 travels as all ones and becomes -1
        // again when DescMemberStore narrows it.
        int16_t v;
        memcpy(&v, buf, 2);
        value = static_cast<uint64_t>(static_cast<int64_t>(v));
    } else if (len == 4) {
        int32_t v;
        memcpy(&v, buf, 4);
        value = static_cast<uint64_t>(static_cast<int64_t>(v));
    } else {
        memcpy(&value, buf, 8);
    }
    const int w = DescSetField(dst, static_cast<int16_t>(rec), static_cast<int16_t>(f.id), value, len, 'A');
    // SQL_SUCCESS_WITH_INFO has the value 1 as well, so a write that ends with it also counts as
    // copied and does not stop the copy.
    return w == SQL_SUCCESS ? 1 : w;
}

}  // namespace

SQLRETURN GetDescFieldImpl(Desc* d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufLen,
                           SQLINTEGER* lenPtr, CharKind charKind)
{
    int64_t len = 0;
    const int rc = DescGetField(d, rec, field, value, bufLen, &len, charKind);
    // The caller's length is written only on success; after any other result it keeps its old
    // value.
    if (lenPtr && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) *lenPtr = static_cast<int32_t>(len);
    return static_cast<SQLRETURN>(rc);
}

SQLRETURN SetDescFieldImpl(Desc* d, SQLSMALLINT rec, SQLSMALLINT field, SQLPOINTER valuePtr, SQLINTEGER lengthArg,
                           CharKind charKind)
{
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(valuePtr));
    const int64_t length = lengthArg;
    // Only the name takes a length that must be checked here. For other fields a negative length
    // can be an ODBC type marker such as SQL_IS_POINTER, so it is passed on.
    if (field == SQL_DESC_NAME && length < 0 && length != SQL_NTS) return fail(d, ER_BAD_LENGTH);
    return static_cast<SQLRETURN>(DescSetField(d, rec, field, value, length, charKind));
}

// Reads the fields one by one through DescGetField and returns the first result that is not
// SQL_SUCCESS, so the outputs before that point are already filled in. Null output pointers are
// allowed.
SQLRETURN GetDescRecImpl(Desc* d, SQLSMALLINT rec, SQLPOINTER name, SQLSMALLINT bufLen, SQLSMALLINT* nameLen,
                         SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                         SQLSMALLINT* scale, SQLSMALLINT* nullable, CharKind charKind)
{
    if (bufLen < 0) return fail(d, ER_BAD_LENGTH);
    int rc;
    if (type || subType) {
        int16_t t = 0;
        if ((rc = DescGetField(d, rec, SQL_DESC_TYPE, &t, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
        if (type) *type = t;
        int16_t sub = 0;
        // The subcode is read only for the two verbose types; any other type reports 0.
        if (t == SQL_DATETIME || t == SQL_INTERVAL) {
            if ((rc = DescGetField(d, rec, SQL_DESC_DATETIME_INTERVAL_CODE, &sub, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
        }
        if (subType) *subType = sub;
    }
    int32_t octets = 0;
    // Octet length, precision and scale are read even if the caller wants none of them, so a
    // record that cannot be read is reported in any case.
    if ((rc = DescGetField(d, rec, SQL_DESC_OCTET_LENGTH, &octets, 4, nullptr, 'A')) != SQL_SUCCESS) return rc;
    if (length) *length = octets;
    int16_t v = 0;
    if ((rc = DescGetField(d, rec, SQL_DESC_PRECISION, &v, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
    if (precision) *precision = v;
    if ((rc = DescGetField(d, rec, SQL_DESC_SCALE, &v, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
    if (scale) *scale = v;
    // The field table makes NULLABLE and NAME readable on implementation descriptors only, so for
    // an application descriptor the call ends here and leaves nullable, name and nameLen
    // untouched.
    if (DescIsApp(d)) return SQL_SUCCESS;
    if ((rc = DescGetField(d, rec, SQL_DESC_NULLABLE, &v, 2, nullptr, 'A')) != SQL_SUCCESS) return rc;
    if (nullable) *nullable = v;
    int64_t full = 0;
    // The name comes last so that its SQL_SUCCESS_WITH_INFO can be the result of the whole call
    // with the other outputs already set.
    rc = DescGetField(d, rec, SQL_DESC_NAME, name, bufLen, &full, charKind);
    if (nameLen && (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)) *nameLen = static_cast<int16_t>(full);
    return rc;
}

SQLRETURN SetDescRecImpl(Desc* d, SQLSMALLINT rec, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                         SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* lenPtr, SQLLEN* ind)
{
    if (d->de_allocType == 1 && d->de_type == DESC_TYPE_IRD) return fail(d, ER_IRD_READONLY);
    // Every step below returns on any nonzero result, and the fields written before it stay
    // written.
    auto set = [&](int field, uint64_t value) { return DescSetField(d, rec, static_cast<int16_t>(field), value, 0, 'A'); };
    const auto wide = [](int64_t v) { return static_cast<uint64_t>(v); };
    int rc;
    if ((rc = set(SQL_DESC_TYPE, wide(type)))) return rc;
    if ((type == SQL_DATETIME || type == SQL_INTERVAL) && (rc = set(SQL_DESC_DATETIME_INTERVAL_CODE, wide(subType)))) return rc;
    if ((rc = set(SQL_DESC_OCTET_LENGTH, wide(length)))) return rc;
    if ((rc = set(SQL_DESC_PRECISION, wide(precision)))) return rc;
    if ((rc = set(SQL_DESC_SCALE, wide(scale)))) return rc;
    if (DescIsApp(d)) {
        // The pointers go first, so that binding through DATA_PTR takes them.
        if ((rc = set(SQL_DESC_OCTET_LENGTH_PTR, reinterpret_cast<uint64_t>(lenPtr)))) return rc;
        if ((rc = set(SQL_DESC_INDICATOR_PTR, reinterpret_cast<uint64_t>(ind)))) return rc;
    }
    if ((rc = set(SQL_DESC_DATA_PTR, reinterpret_cast<uint64_t>(data)))) return rc;
    return SQL_SUCCESS;
}

// Claims the target's connection if it differs from the source's, clears the target's diagnostics,
// then copies the header fields and after them each record. A copy that fails halfway leaves the
// fields already written in the target.
SQLRETURN CopyDescImpl(Desc* src, HandleId targetId)
{
    Desc* dst;
    {
        PlatLockGuard guard(g_handleLock);
        dst = static_cast<Desc*>(HndlLookup(&g_descTable, targetId));
        if (!dst || dst->de_magic != DESC_MAGIC) return SQL_INVALID_HANDLE;
    }
    if (g_traceMode.load(std::memory_order_relaxed)) TraceODBC("Source Descriptor Type: %s", DescKindName(src));
    // A target of another connection is held for the copy as a call on it would be.
    Conn* other = dst->de_conn ? dst->de_conn : dst->de_stmt ? dst->de_stmt->st_conn : nullptr;
    // An explicit descriptor names its connection directly, an implicit one through its statement.
    Conn* own = src->de_conn ? src->de_conn : src->de_stmt ? src->de_stmt->st_conn : nullptr;
    bool marked = false;
    if (other && other != own) {
        PlatLockGuard guard(g_handleLock);
        // The busy test and the marking share one hold of the handle lock, so no other holder of
        // that lock can claim the connection between them.
        if (__atomic_load_n(&other->cn_busy, __ATOMIC_ACQUIRE)) {
            // Found on either descriptor, as every failure of a copy.
            const int code = ConnBusyInParent(other) ? ER_FORKED : ER_SEQUENCE;
            dst->de_error = code;
            return fail(src, code);
        }
        ConnMarkBusy(other, dst);
        marked = true;
    }
    ConnLockHold otherLock(marked ? other : nullptr);
    // The copy is a call on the target: its diagnostics are the copy's
    // (cleared under the handle lock, under which they are read beside
    // this call).
    if (dst != src) {
        PlatLockGuard guard(g_handleLock);
        FreeMessageList(&dst->de_msgs);
        dst->de_error = 0;
    }
    // Once the connection is marked, each exit has to clear the mark: refuse does it for the early
    // ones, and the line after the loops for the rest.
    auto refuse = [&](int code) {
        if (marked) ConnClearBusy(other);
        dst->de_error = code;
        return SQL_ERROR;
    };
    if (!otherLock.held()) return refuse(ER_FORKED);
    if (dst->de_allocType == 1 && dst->de_type == DESC_TYPE_IRD) return refuse(ER_IRD_READONLY);
    if (src->de_allocType == 1 && src->de_type == DESC_TYPE_IRD && !(src->de_stmt->st_flags & STF_PREPARED))
        return refuse(ER_SEQUENCE);
    // The field table lists the copied fields in the order they are copied.
    size_t nFields = 0;
    const DescField* fields = DescFieldRows(&nFields);
    // 1 means go on; any other value ends both passes and becomes the result.
    int rc = 1;
    // The header pass must come first: COUNT is among its fields, and the record loop below runs
    // up to the target's de_count.
    for (size_t i = 0; i < nFields && rc == 1; ++i)
        if (fields[i].scope == FieldScope::Header && fields[i].copy) rc = copy_field(src, dst, 0, fields[i]);
    // Record 0 takes part only between two implicit row descriptors whose statements both use
    // bookmarks. With an explicit descriptor on either side DescIsRow is false, and the copy
    // starts at record 1.
    const bool bookmarks = DescIsRow(src) && DescIsRow(dst) && src->de_stmt && dst->de_stmt &&
                           src->de_stmt->st_cursor.sc_useBookmarks && dst->de_stmt->st_cursor.sc_useBookmarks;
    for (int r = bookmarks ? 0 : 1; rc == 1 && r <= dst->de_count; ++r)
        for (size_t i = 0; i < nFields && rc == 1; ++i)
            if (fields[i].scope == FieldScope::Record && fields[i].copy) rc = copy_field(src, dst, r, fields[i]);
    if (marked) ConnClearBusy(other);
    if (rc == 1) return SQL_SUCCESS;
    // The diagnostics of a copy are found on the target.
    if (rc == SQL_ERROR && dst->de_error == 0) dst->de_error = src->de_error;
    if (rc == SQL_ERROR) src->de_error = dst->de_error;
    return static_cast<SQLRETURN>(rc);
}

SQLRETURN AllocDescImpl(Conn* conn, SQLHDESC* out)
{
    if (!out) return HandleFail(conn, HK_DBC, ER_BAD_ARGUMENT);
    *out = nullptr;
    if (!ConnIsConnected(conn)) return HandleFail(conn, HK_DBC, ER_NOT_CONNECTED);
    Desc* d = DescAlloc(DESC_TYPE_EXPLICIT, 2, nullptr, conn);
    // DescAlloc has already left ER_NO_MEMORY on the connection.
    if (!d) return SQL_ERROR;
    HandleId id = 0;
    if (int e = HndlAlloc(&g_descTable, &id, d)) {
        DescFree(d);
        return HandleFail(conn, HK_DBC, e);
    }
    // DescFree needs the id to remove the table entry. The application's handle is this id widened
    // to pointer size, not the descriptor's address.
    d->de_handle = id;
    *out = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(id));
    return SQL_SUCCESS;
}

SQLRETURN FreeHandleDescImpl(Desc* d)
{
    // Implicit descriptors belong to their statement and cannot be released through their handle.
    if (d->de_allocType == 1) return fail(d, ER_AUTO_DESC);
    DescFree(d);
    return SQL_SUCCESS;
}
