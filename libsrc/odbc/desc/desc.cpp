/*
 * Builds, resizes and frees descriptors, and turns an application descriptor into a statement's
 * bindings. A descriptor's records form a singly linked list whose first node is the bookmark
 * record, so record n is n steps from the head, and de_count and DescRecCount both leave the
 * bookmark out. The list may hold more nodes than de_count says; DescGrow takes those into use
 * before it allocates. StmtApplyARD and StmtApplyAPD push header fields and bound records into a
 * statement, and DescFree runs them to put statements back on their implicit descriptors.
 */
#include "odbc/desc/desc.h"

#include <cstdlib>

#include "agent/errcodes.h"
#include "odbc/entry/odbc_api.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/diag.h"
#include "odbc/handles/handles.h"
#include "odbc/stmt/bind.h"
#include "odbc/stmt/stmt.h"
#include "odbc/stmt/stmt_attr.h"

Desc* DescAlloc(int16_t type, int16_t allocType, Stmt* stmt, Conn* conn)
{
    auto* d = static_cast<Desc*>(calloc(1, sizeof(Desc)));
    auto* bookmark = d ? static_cast<DescRecNode*>(calloc(1, sizeof(DescRecNode))) : nullptr;
    // One test covers both allocations: bookmark stays null when d is null, and free does nothing
    // with a null pointer.
    if (!bookmark) {
        free(d);
        if (allocType == 1 && stmt) stmt->st_error = ER_NO_MEMORY;
        else if (conn) conn->cn_error = ER_NO_MEMORY;
        return nullptr;
    }
    d->de_magic = DESC_MAGIC;
    d->de_type = type;
    d->de_allocType = allocType;
    d->de_arraySize = 1;
    // This record keeps the zeroes from calloc, whereas the records DescGrow appends go through
    // DescRecInit.
    d->de_records = bookmark;
    if (allocType == 1) {
        d->de_stmt = stmt;
        switch (type) {
        case DESC_TYPE_IRD: stmt->st_IRD = d; break;
        // st_ARD may later point to an explicit descriptor; st_implARD keeps the statement's own
        // one, which DescFree falls back to.
        case DESC_TYPE_ARD: stmt->st_ARD = stmt->st_implARD = d; break;
        case DESC_TYPE_IPD: stmt->st_IPD = d; break;
        case DESC_TYPE_APD: stmt->st_APD = stmt->st_implAPD = d; break;
        default: break;
        }
    } else {
        d->de_conn = conn;
    }
    return d;
}

void DescFree(Desc* d)
{
    if (d->de_allocType == 2) {
        // Statements that use it go back to their own descriptors. Only
        // statements of the owning connection can, whose lock the caller holds.
        HndlTableLock(&g_stmtTable);
        for (uint32_t i = 0; i < g_stmtTable.capacity; ++i) {
            const HandleEntry& e = g_stmtTable.entries[i];
            auto* s = e.tag ? static_cast<Stmt*>(e.object) : nullptr;
            // Empty slots and objects without a live statement's magic are passed over.
            if (!s || s->st_magic != STMT_MAGIC) continue;
            if (s->st_ARD == d) {
                s->st_ARD = s->st_implARD;
                StmtApplyARD(s, s->st_implARD);
            }
            if (s->st_APD == d) {
                s->st_APD = s->st_implAPD;
                StmtApplyAPD(s, s->st_implAPD);
            }
        }
        HndlTableUnlock(&g_stmtTable);
    }
    while (DescRecNode* n = d->de_records) {
        d->de_records = n->next;
        DescRecClear(&n->rec);
        free(n);
    }
    FreeMessageList(&d->de_msgs);
    // An implicit descriptor is removed from whichever of its statement's pointers still name it.
    // Pointers to another descriptor, such as an explicit ARD in st_ARD, stay as they are.
    if (Stmt* s = d->de_stmt) {
        for (Desc** p : {&s->st_IRD, &s->st_IPD, &s->st_implARD, &s->st_implAPD, &s->st_ARD, &s->st_APD})
            if (*p == d) *p = nullptr;
    }
    {
        // The magic and the table entry change under the lock that CopyDescImpl holds for its
        // lookup and magic test. de_handle is 0 when the descriptor was never registered, as after
        // a failed HndlAlloc in AllocDescImpl.
        PlatLockGuard guard(g_handleLock);
        d->de_magic = -1;
        if (d->de_handle) HndlFree(&g_descTable, static_cast<HandleId>(d->de_handle));
    }
    free(d);
}

DescRec* DescGetRec(Desc* desc, int n)
{
    // Walks the list without looking at de_count, so a node beyond the count is returned too;
    // callers that care must compare n with de_count themselves.
    if (!desc || n < 0) return nullptr;
    DescRecNode* node = desc->de_records;
    for (; node && n > 0; --n) node = node->next;
    return node ? &node->rec : nullptr;
}

int DescRecCount(const Desc* d)
{
    int n = 0;
    for (const DescRecNode* p = d->de_records ? d->de_records->next : nullptr; p; p = p->next) ++n;
    return n;
}

// Raises de_count one record at a time and allocates only when no spare node is left. With
// de_count 1, three nodes and n = 4, counts 2 and 3 take existing nodes with the contents they
// have, and only the fourth is allocated. If memory runs out, the records added so far stay
// counted. An n at or below de_count changes nothing.
int DescGrow(Desc* d, int16_t n)
{
    DescRecNode** tail = &d->de_records;
    while (*tail) tail = &(*tail)->next;
    int nodes = DescRecCount(d);
    while (d->de_count < n) {
        if (nodes <= d->de_count) {
            auto* node = static_cast<DescRecNode*>(calloc(1, sizeof(DescRecNode)));
            if (!node) return ER_NO_MEMORY;
            DescRecInit(d, &node->rec);
            *tail = node;
            tail = &node->next;
            ++nodes;
        }
        ++d->de_count;
    }
    return 0;
}

// Walks to record n and cuts the list behind it: n = 2 keeps the bookmark record and records 1 and
// 2, and n = 0 keeps the bookmark record alone. A list that ends before record n is left alone.
// de_count is not touched, so the caller has to keep it in step.
void DescTruncate(Desc* d, int n)
{
    DescRecNode* keep = d->de_records;
    for (int i = 0; keep && i < n; ++i) keep = keep->next;
    if (!keep) return;
    DescRecNode* p = keep->next;
    keep->next = nullptr;
    while (p) {
        DescRecNode* next = p->next;
        DescRecClear(&p->rec);
        free(p);
        p = next;
    }
}

// Only dr_name is owned and freed. The other three pointers are just forgotten, and the numeric
// fields keep their values.
void DescRecClear(DescRec* r)
{
    r->dr_indicatorPtr = nullptr;
    r->dr_octetLengthPtr = nullptr;
    r->dr_dataPtr = nullptr;
    free(r->dr_name);
    r->dr_name = nullptr;
}

// Sets only the defaults that differ from zero, so it relies on a record fresh from calloc.
// Records of an IRD or an explicit descriptor stay all zero.
void DescRecInit(const Desc* d, DescRec* r)
{
    if (d->de_allocType == 1 && (d->de_type == DESC_TYPE_ARD || d->de_type == DESC_TYPE_APD)) {
        r->dr_conciseType = r->dr_type = SQL_C_DEFAULT;
    } else if (d->de_allocType == 1 && d->de_type == DESC_TYPE_IPD) {
        r->dr_parameterType = SQL_PARAM_INPUT;
    }
}

char* DescPopMsg(Desc* d, int32_t* native) { return DiagPop(&d->de_msgs, native); }

const char* DescKindName(const Desc* d)
{
    if (d->de_allocType == 2) return "USER";
    switch (d->de_type) {
    case DESC_TYPE_IRD: return "IRD";
    case DESC_TYPE_ARD: return "ARD";
    case DESC_TYPE_IPD: return "IPD";
    case DESC_TYPE_APD: return "APD";
    default: return "UNKNOWN_DESC";
    }
}

namespace {

// The header fields an application descriptor carries, set on the statement
// as the attributes of its rows (ARD) or its parameter sets (APD).
struct HeaderAttrs {
    int32_t offsetPtr, bindType, operationPtr, arraySize;
};
constexpr HeaderAttrs kRowAttrs{SQL_ATTR_ROW_BIND_OFFSET_PTR, SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_ROW_OPERATION_PTR,
                                SQL_ATTR_ROW_ARRAY_SIZE};
constexpr HeaderAttrs kParamAttrs{SQL_ATTR_PARAM_BIND_OFFSET_PTR, SQL_ATTR_PARAM_BIND_TYPE,
                                  SQL_ATTR_PARAM_OPERATION_PTR, SQL_ATTR_PARAMSET_SIZE};

// Sets the attributes in table order and stops at the first refusal, leaving the earlier ones in
// force. de_bindType goes through uint32_t so that it is widened without sign extension.
int apply_header(Stmt* s, const Desc* d, const HeaderAttrs& a)
{
    const struct {
        int32_t attr;
        uint64_t value;
        int32_t len;
    } header[] = {
        {a.offsetPtr, reinterpret_cast<uint64_t>(d->de_bindOffsetPtr), 8},
        {a.bindType, static_cast<uint64_t>(static_cast<uint32_t>(d->de_bindType)), 4},
        {a.operationPtr, reinterpret_cast<uint64_t>(d->de_arrayStatusPtr), 8},
        {a.arraySize, static_cast<uint64_t>(d->de_arraySize), 8},
    };
    for (const auto& h : header)
        if (StmtSetAttr(s, h.attr, h.value, h.len, 'A') == SQL_ERROR) return ER_GENERAL;
    return 0;
}

}  // namespace

int StmtApplyARD(Stmt* s, Desc* ard)
{
    if (int e = apply_header(s, ard, kRowAttrs)) return e;
    // The statement's column bindings become the descriptor's records.
    StmtDropBindings(s);
    for (int i = 0; i <= ard->de_count; ++i) {
        DescRec* r = DescGetRec(ard, i);
        // A record without a data pointer is unbound, so its column stays without a binding after
        // the drop above.
        if (!r || !r->dr_dataPtr) continue;
        if (int e = BindColCore(s, static_cast<uint16_t>(i), r->dr_conciseType, r->dr_dataPtr, r->dr_octetLength,
                                r->dr_octetLengthPtr ? r->dr_octetLengthPtr : r->dr_indicatorPtr, r->dr_indicatorPtr))
            return e;
    }
    return 0;
}

int StmtApplyAPD(Stmt* s, Desc* apd)
{
    if (int e = apply_header(s, apd, kParamAttrs)) return e;
    Desc* ipd = s->st_IPD;
    // Records are paired by number, so the IPD is first grown to the APD's count: with 3 APD
    // records and 1 IPD record, records 2 and 3 are added as input parameters.
    if (apd->de_count > ipd->de_count && DescGrow(ipd, apd->de_count) != 0) return ER_GENERAL;
    for (int i = 0; i <= apd->de_count; ++i) {
        DescRec* a = DescGetRec(apd, i);
        DescRec* p = DescGetRec(ipd, i);
        if (!a || !p || !a->dr_dataPtr) continue;
        if (BindParamFromRecords(s, static_cast<uint16_t>(i), a, p) != SQL_SUCCESS) return s->st_error;
    }
    return 0;
}
