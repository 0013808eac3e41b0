// Long values the agent serves in pieces, read by GetColumn a buffer at a
// time: the pieces asked for, kept at hand and converted as they come.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/handles/agentcall.h"
#include "odbc/stmt/ctypes.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/getcol_parts.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_codepage.h"
#include "rowset/cell.h"
#include "rowset/conv.h"

namespace {

// Bytes of a long value served in pieces to have at hand so that a call of
// the C type fills a buffer of bufLen bytes whatever the characters take
// (an 8-bit character of UTF-8 may give one UTF-16 unit for up to three
// bytes, a UTF-16 unit as little as one byte); UINT64_MAX for the C types
// that convert the whole value.
uint64_t PieceNeed(int32_t cType, int64_t bufLen, CellKind kind)
{
    if (!TextCType(cType)) return kind == CellKind::Bytes ? 0 : UINT64_MAX;
    if (bufLen <= 0) return 0;
    const auto L = static_cast<uint64_t>(bufLen);
    if (cType == SQL_C_BINARY) return L;
    const uint64_t wideUnits = L >= 2 ? (L - 2) / 2 : 0;
    switch (kind) {
    case CellKind::Bytes: return cType == SQL_C_CHAR ? (L - 1) / 2 : (L >= 2 ? (L - 2) / 4 : 0);
    case CellKind::Wide: return cType == SQL_C_WCHAR ? 2 * wideUnits : 2 * L;
    default:
        if (cType == SQL_C_CHAR) return L - 1;
        return plat_cp_is_utf8() ? 3 * wideUnits + 3 : wideUnits;
    }
}

// The pieces asked for, one after the other, for a value converted whole.
constexpr uint64_t kWholeChunk = 1 << 24;

// The part of pieces at hand that converts on its own while more follows:
// a character cut between two pieces waits for the rest of its bytes (a
// surrogate pair for its second unit).
uint64_t WholeCharacters(const Cell& v, int32_t cType)
{
    uint64_t n = v.len;
    if (v.kind == CellKind::Text && cType == SQL_C_WCHAR && plat_cp_is_utf8()) {
        // Back to the start of the last character: whole when its lead
        // byte announces no more bytes than there are.
        uint64_t i = n;
        while (i > 0 && n - i < 3 && (v.p[i - 1] & 0xC0) == 0x80) --i;
        if (i > 0) {
            const uint8_t lead = v.p[i - 1];
            const uint64_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            if (n - (i - 1) < size) n = i - 1;
        }
    } else if (v.kind == CellKind::Wide && cType == SQL_C_CHAR) {
        n &= ~uint64_t{1};
        if (n >= 2) {
            uint16_t last;
            memcpy(&last, v.p + n - 2, 2);
            if (last >= 0xD800 && last <= 0xDBFF) n -= 2;
        }
    }
    return n;
}

}  // namespace

namespace getcol {

SQLRETURN ReadPieces(Stmt* stmt, ColBinding* b, int32_t cType, uint32_t columnType, bool first, int32_t nullType,
                     int32_t scale, int32_t precision)
{
    GETDATA_STATE& gd = stmt->st_getData;
    int* err = &stmt->st_error;
    if (first) {
        gd.gd_taken = 0;
        gd.gd_total = 0;
        gd.gd_beyond = SQL_NO_TOTAL;
        gd.gd_remaining = 0;
        gd.gd_split = 0;
    } else if (gd.gd_remaining == 0 && gd.gd_beyond == 0) {
        return SQL_NO_DATA;
    }
    const CellKind kind = CellKindOf(gd.gd_taken ? gd.gd_bindType : columnType);
    const uint64_t need = PieceNeed(cType, b->cb_bufLen, kind);
    // The first call asks at least once: whether the value is NULL, and its length.
    for (bool ask = first; ask || (gd.gd_remaining < need && gd.gd_beyond != 0); ask = false) {
        // (A value converted whole comes in pieces of kWholeChunk bytes.)
        const uint64_t want = need == UINT64_MAX ? kWholeChunk : need - std::min<uint64_t>(need, gd.gd_remaining);
        const int64_t before = gd.gd_taken;
        const int e = GetDataPiece(stmt, kind == CellKind::Wide ? (want + 1) / 2 : want, cType);
        if (e == ER_NO_DATA && first && gd.gd_total == -1) return NullValue(b, nullType, err);
        if (e == ER_NO_DATA) {
            if (gd.gd_remaining == 0 && !first) return SQL_NO_DATA;
            gd.gd_beyond = 0;
            break;
        }
        if (e) return CopyFail(err, e);
        // An agent that gives nothing although it said more follows ends the value.
        if (gd.gd_taken == before && want > 0) {
            gd.gd_beyond = 0;
            break;
        }
    }
    if (!b->cb_data) return CopyFail(err, ER_BAD_ARGUMENT);

    const Cell v = Cell::Of(CellKindOf(gd.gd_bindType), gd.gd_rest, gd.gd_remaining);
    const bool more = gd.gd_beyond != 0;
    Cell whole = v;
    if (more) whole.len = WholeCharacters(v, cType);
    // The length returned: exact where the copy is byte for byte or the
    // rest of the value is at hand; else not known.
    const bool sameUnits = cType == SQL_C_BINARY || (cType == SQL_C_CHAR && v.kind != CellKind::Wide) ||
                           (cType == SQL_C_WCHAR && v.kind == CellKind::Wide);
    uint64_t total = v.len;
    if (more) {
        total = sameUnits && gd.gd_beyond > 0 ? v.len + static_cast<uint64_t>(gd.gd_beyond)
                                              : static_cast<uint64_t>(static_cast<int64_t>(SQL_NO_TOTAL));
    }
    CopyProgress progress;
    progress.splitIn = gd.gd_split;
    SQLRETURN rc = ConvertText(whole, total, cType, b, err, scale, precision, &progress);
    if (rc == SQL_SUCCESS && TextCType(cType) && (more || progress.consumed < v.len)) {
        *err = ER_TRUNCATED;
        rc = SQL_SUCCESS_WITH_INFO;
    }
    RecordRest(gd, rc, cType, v, progress);
    return rc;
}

}  // namespace getcol

int GetDataPiece(Stmt* stmt, uint64_t maxBytes, int32_t /*cType*/)
{
    GETDATA_STATE& gd = stmt->st_getData;
    void* piece = nullptr;
    int32_t size = static_cast<int32_t>(std::min<int64_t>(gd.gd_taken, INT32_MAX)), type = BT_NONE, left = 0;
    const int e = rs_get_long_data(stmt, gd.gd_column, gd.gd_row, maxBytes, &piece, &size, &type, &left);
    if (e) {
        free(piece);
        if (e == ER_NO_DATA && left == -1) gd.gd_total = -1;
        return e;
    }
    gd.gd_total = left;
    // A piece handed over as a long cell: its block.
    const StorageType& st = StorageOf(static_cast<uint32_t>(type));
    if (piece && st.layout == CellLayout::Long) {
        const LongDataCell ld = CellLong(static_cast<const uint8_t*>(piece));
        free(piece);
        piece = ld.ld_data;
        size = static_cast<int32_t>(LongBytes(st.type, ld.ld_length));
        type = static_cast<int32_t>(StorageTypeFor(st.family, CellLayout::Padded));
    }
    if (size < 0 || !piece) size = 0;
    gd.gd_taken += size;
    gd.gd_beyond = left == SQL_NO_TOTAL ? SQL_NO_TOTAL : std::max<int64_t>(0, static_cast<int64_t>(left) - size);
    if (type != BT_NONE) gd.gd_bindType = static_cast<uint32_t>(type);
    if (size == 0) {
        free(piece);
        return ER_NONE;
    }
    // After the bytes at hand, which the buffer did not take yet.
    if (gd.gd_remaining > 0) {
        auto* both = static_cast<uint8_t*>(malloc(static_cast<size_t>(gd.gd_remaining) + static_cast<size_t>(size)));
        if (!both) {
            free(piece);
            return ER_NO_MEMORY;
        }
        memcpy(both, gd.gd_rest, gd.gd_remaining);
        memcpy(both + gd.gd_remaining, piece, static_cast<size_t>(size));
        free(piece);
        piece = both;
        size += static_cast<int32_t>(gd.gd_remaining);
    }
    getcol::ReleasePiece(gd);
    gd.gd_piece = piece;
    gd.gd_ownsPiece = 1;
    gd.gd_rest = piece;
    gd.gd_remaining = static_cast<uint32_t>(size);
    return ER_NONE;
}

// The piece reader's call of the agent: long values a fetch left unread.
int rs_get_long_data(Stmt* stmt, uint16_t column, uint32_t row, uint64_t maxBytes, void** piece, int32_t* size,
                     int32_t* bindType, int32_t* left)
{
    const AgentOps* ops = stmt->st_agent ? stmt->st_agent->ops : nullptr;
    if (!ops || !ops->DRV_GetLongData) return ER_NOT_CAPABLE;
    const int e = AgentCall(ops->DRV_GetLongData, stmt->st_hStmt, static_cast<uint32_t>(column), row,
                            static_cast<uint32_t>(std::min<uint64_t>(maxBytes, UINT32_MAX)), piece, size, bindType,
                            left);
    if (e && e != ER_NO_DATA) StmtCollectErrors(stmt);
    return e;
}
