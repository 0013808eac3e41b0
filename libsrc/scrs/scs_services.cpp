// Cursor services the ODBC layer calls on a statement's cursor context:
// defaults, the scroll position, the turning of a fetch orientation into
// the rowset to fetch, and the driver information the library asks for.
#include <sqlext.h>

#include <cstring>

#include "agent/agent_attr.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/handles/conn.h"
#include "odbc/stmt/stmt.h"
#include "rowset/rowstatus.h"
#include "scrs/scs.h"

namespace {
// Any negative count lifts the upper bound in SCS_SetRowPos, so until a count is known every
// positive position is accepted.
constexpr int32_t kRowCountUnknown = -1;

bool is_int_info(uint16_t t)
{
    switch (t) {
    case 8: case 26: case 28: case 43: case 44: case 72: case 78: case 79: case 80: case 82: case 83: case 93:
    case 99:
        return true;
    default:
        return false;
    }
}

// An info type in neither this list nor the integer one is refused by SCS_GetInfo before the agent
// is asked.
bool is_text_info(uint16_t t) { return t == 11 || t == 17 || t == 29 || t == 47; }

// The info type is added to the base to form the agent's property id: integer type 8 asks for
// 0x22040008.
constexpr uint32_t kIntInfoProp = 0x22040000u;
constexpr uint32_t kTextInfoProp = 0x21040000u;

}  // namespace

// A keyset size other than 0 turns a keyset-driven cursor into a mixed one; an unrecognised cursor
// type counts as forward-only, which takes NEXT alone.
ScKind SCS_Kind(const SCCTX* ctx)
{
    switch (ctx->sc_cursorType) {
    case SQL_CURSOR_STATIC: return ScKind::Static;
    case SQL_CURSOR_KEYSET_DRIVEN: return ctx->sc_keysetSize != 0 ? ScKind::Mixed : ScKind::Keyset;
    case SQL_CURSOR_DYNAMIC: return ScKind::Dynamic;
    default: return ScKind::ForwardOnly;
    }
}

void SCS_CtxInit(SCCTX* ctx, int32_t hStmt, int32_t hConn, AgentBinding* binding, void* stmt)
{
    if (!ctx) return;
    // The reset below clears the whole context, so sc_lib is carried across it by hand.
    void* lib = ctx->sc_lib;
    *ctx = SCCTX{};
    ctx->sc_lib = lib;
    AttrCursorDefaults(ctx);
    ctx->sc_prevRowsetSize = ctx->sc_rowsetSize;
    ctx->sc_rowCount = kRowCountUnknown;
    ctx->sc_agent = binding;
    ctx->sc_hdbc = hConn;
    ctx->sc_hstmt = hStmt;
    ctx->sc_stmt = stmt;
}

int SCS_CtxInitFromConn(SCCTX* ctx, int32_t hStmt, int32_t hConn, AgentBinding* binding, void* stmt)
{
    if (!ctx) return ER_BAD_ARGUMENT;
    SCS_CtxInit(ctx, hStmt, hConn, binding, stmt);
    const Stmt* st = static_cast<const Stmt*>(stmt);
    if (st && st->st_conn) {
        AttrCursorInherit(ctx, st->st_conn->cn_cursorDefaults);
        // Inheriting may change the rowset size, so the copy SCS_CtxInit took is refreshed.
        ctx->sc_prevRowsetSize = ctx->sc_rowsetSize;
    }
    return 0;
}

void SCS_ResetPos(SCCTX* ctx)
{
    if (!ctx) return;
    ctx->sc_rowCount = kRowCountUnknown;
    SCS_SetRowPos(ctx, 0);
}

void SCS_FreeRowStatus(SCCTX* ctx)
{
    if (ctx) RowStatusFree(&ctx->sc_rowStatus);
}

int SCS_SetRowPos(SCCTX* ctx, int32_t pos)
{
    if (!ctx) return ER_BAD_ARGUMENT;
    // Besides 0 and positive rows only -2 and -3 pass. With a count of 10, row 11 is refused; with
    // a count of -1 it is accepted.
    if ((pos < 0 && pos != -2 && pos != -3) || (ctx->sc_rowCount >= 0 && pos > ctx->sc_rowCount))
        return ER_BAD_ROW_VALUE;
    ctx->sc_rowPos = pos;
    // Only the two edges also set the first row, replacing a -1 that would make SCS_Scroll refuse
    // NEXT; for a rowset the caller sets it.
    if (pos == 0 || pos == -3) ctx->sc_firstRow = pos;
    return 0;
}

int SCS_GetInfo(AgentBinding* binding, int32_t hConn, uint16_t infoType, void* buf, int16_t bufLen, int16_t* outLen)
{
    const bool isInt = is_int_info(infoType);
    if (!isInt && !is_text_info(infoType)) return ER_BAD_OPTION;
    auto* getProperty = binding && binding->ops ? binding->ops->DRV_GetProperty : nullptr;
    if (!getProperty) return ER_NOT_SUPPORTED;
    if (isInt) {
        int32_t value = 0;
        uint16_t got = 0;
        if (int err = getProperty(hConn, kIntInfoProp + infoType, &value, sizeof value, &got)) return err;
        if (bufLen < 4 || !buf) return ER_BAD_ARGUMENT;
        memcpy(buf, &value, sizeof value);
        if (outLen) *outLen = 4;
        return 0;
    }
    char work[256] = "";
    uint16_t got = 0;
    if (int err = getProperty(hConn, kTextInfoProp + infoType, work, sizeof work, &got)) return err;
    // Ends the text even if the agent filled all 256 bytes, so strlen stays inside the array.
    work[sizeof work - 1] = '\0';
    const size_t len = strlen(work);
    // The length is that of the uncut text, set before the buffer is looked at, so a caller
    // passing no buffer still learns the size.
    if (outLen) *outLen = static_cast<int16_t>(len);
    if (!buf || bufLen <= 0) return len ? ER_TRUNCATED : 0;
    // The NUL needs room too: 10 characters into 10 bytes give 9 and a NUL with ER_TRUNCATED,
    // while 11 bytes hold them all.
    if (len >= static_cast<size_t>(bufLen)) {
        memcpy(buf, work, static_cast<size_t>(bufLen) - 1);
        static_cast<char*>(buf)[bufLen - 1] = '\0';
        return ER_TRUNCATED;
    }
    memcpy(buf, work, len + 1);
    return 0;
}

int SCS_GetColAttributes(SCCTX*, uint16_t, COLDESC*, uint32_t, int32_t, int32_t, COLATTR*)
{
    // The select list reaches the database as the application wrote it, so
    // the agent's attributes stand.
    return 0;
}
