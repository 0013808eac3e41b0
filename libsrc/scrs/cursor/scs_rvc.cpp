/*
 * Detects rows that changed between two fetches of a cursor by comparing digests stored in ZDXRVC.
 * RVC_Open sets up the link and clears old records, RVC_Check compares and records a fetched
 * rowset, RVC_AfterUpdate records the cursor's own changes, and RVC_Close removes the records and
 * the link. The state they share is c->rvc: null means no row versions are kept, and the last
 * three then do nothing. Each record pairs a digest of the key columns with a digest of the row's
 * values, both made by rvc_RowDigest and stored as text.
 */
#include "scrs/cursor/scs_rvc.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "agent/agent_access.h"
#include "agent/agent_err.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "rowset/cell.h"
#include "rowset/rowstatus.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_posop.h"
#include "util/md5.h"
#include "util/utlog.h"

namespace {

// A digest as the 32 digits the table holds, in a counted cell.
void putDigest(DATASET* ds, int col, const uint8_t digest[16])
{
    // 16 bytes give 32 digits, and the 33rd place takes the terminator; n comes back as 32 and is
    // the cell's length.
    char hex[33];
    uint32_t n = 0;
    rvc_Hex(digest, 16, hex, sizeof hex, &n);
    CellWrite(&ds->ds_cols[col], 0, Cell::Of(CellKind::Text, hex, n));
    ds->ds_cols[col].dc_ind[0] = IND_VALUE;
}

// A one-row parameter set of `n` digest columns.
struct DigestParams {
    // Zeroed at the start so that the destructor can run after a make that failed halfway.
    DATASET ds{};
    bool make(int n)
    {
        if (DS_Init(&ds, n)) return false;
        ds.ds_ncols = static_cast<uint16_t>(n);
        for (int i = 0; i < n; ++i) {
            ds.ds_cols[i].dc_type = BT_CHAR2;
            ds.ds_cols[i].dc_width = 36;
        }
        if (DS_AllocRows(&ds, 1)) return false;
        ds.ds_nrows = 1;
        return true;
    }
    ~DigestParams() { DS_Free(&ds); }
};

// The parameters point into ds rather than copying it, so ds must outlive the statement run that
// uses them. Column i feeds marker i, from row 0.
std::vector<ScsParam> digestParams(const DATASET* ds)
{
    std::vector<ScsParam> p;
    for (int i = 0; i < ds->ds_ncols; ++i) p.push_back(ScsParam{ds, i, 0, ParamSummary{SQL_CHAR, SQL_C_CHAR, 32, 0, SQL_PARAM_INPUT}});
    return p;
}

// Limits a statement to this cursor's records, as other cursors share the table. Both parts
// consist of hexadecimal digits only, so the literals need no quoting.
std::string where(const ScsRowVersions* r)
{
    return "HCONN = '" + r->hconn + "' AND HCURS = '" + r->hcurs + "'";
}

// Moves the extra connection's messages behind the user statement's.
void moveErrors(ScsCursor* c)
{
    ScsRowVersions* r = c->rvc;
    for (int32_t h : {r->stmt, r->conn})
        if (h) AgentErrMoveAll(ScsErrors(c), g_agentAccess.errors(h));
}

// Frees the statement before the connection it belongs to. Zero handles are skipped, which lets
// RVC_Open call this when only part of the link came up.
void closeLink(ScsRowVersions* r)
{
    const AgentOps* lower = ScsLower();
    if (r->stmt) lower->DRV_FreeStmt(r->stmt);
    if (r->conn) lower->DRV_Disconnect(r->conn);
    r->stmt = r->conn = 0;
}

// Leading zeros keep the width fixed: 0x1A2B becomes "00001A2B", eight digits plus the terminator
// in text[9].
std::string identityPart(uint32_t v)
{
    char text[9];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The version stored for a key: 0 with *found set, or ER_GENERAL when the
// table holds two for it.
int lookUp(ScsCursor* c, const uint8_t key[16], std::string* version, bool* found)
{
    ScsRowVersions* r = c->rvc;
    DigestParams p;
    if (!p.make(1)) return ER_NO_MEMORY;
    putDigest(&p.ds, 0, key);
    const std::string text = "SELECT ROWVER FROM ZDXRVC WHERE " + where(r) + " AND KEYVER = ?";
    if (int rc = ScsRunGenerated(r->stmt, text, &r->prepared, digestParams(&p.ds), nullptr)) return rc;
    DATASET got{};
    // Asking for two rows is enough to tell a single record from a duplicate without reading
    // further.
    int rc = ScsLower()->DRV_Fetch(r->stmt, 2, &got);
    ScsLower()->DRV_CloseCursor(r->stmt);
    *found = rc == 0 && got.ds_nrows == 1;
    if (rc == 0 && got.ds_nrows > 1) rc = ER_GENERAL;
    if (*found) *version = ScsCellText(&got, 0, 0);
    DS_Free(&got);
    return rc;
}

int store(ScsCursor* c, bool insert, const uint8_t key[16], const uint8_t value[16])
{
    ScsRowVersions* r = c->rvc;
    DigestParams p;
    if (!p.make(2)) return ER_NO_MEMORY;
    // The markers come in a different order in the two statements: INSERT takes the key digest
    // first, UPDATE takes the new version first and the key in its WHERE clause. The INSERT names
    // no columns, so it relies on the table's column order being HCONN, HCURS, KEYVER, ROWVER.
    putDigest(&p.ds, insert ? 0 : 1, key);
    putDigest(&p.ds, insert ? 1 : 0, value);
    const std::string text = insert ? "INSERT INTO ZDXRVC VALUES ( '" + r->hconn + "', '" + r->hcurs + "', ?, ?)"
                                    : "UPDATE ZDXRVC SET ROWVER = ? WHERE " + where(r) + " AND KEYVER = ?";
    int32_t count = 0;
    if (int rc = ScsRunGenerated(r->stmt, text, &r->prepared, digestParams(&p.ds), &count)) return rc;
    // An UPDATE that finds no record ends here, and RVC_AfterUpdate uses this code to insert
    // instead.
    return count != 0 ? 0 : ER_NO_ROWS_AFFECTED;
}

std::string hexOf(const uint8_t digest[16])
{
    char hex[33];
    rvc_Hex(digest, 16, hex, sizeof hex, nullptr);
    return hex;
}

}  // namespace

void rvc_Hex(const uint8_t* bytes, uint32_t n, char* text, uint32_t size, uint32_t* length)
{
    static const char digits[] = "0123456789ABCDEF";
    if (!text || size == 0) {
        if (length) *length = 0;
        return;
    }
    // One place is set aside for the terminator and only whole bytes are written: size 10 gives
    // fit = 4, so at most 8 digits; size 1 gives an empty text.
    const uint32_t fit = (size - 1) / 2;
    const uint32_t m = n < fit ? n : fit;
    for (uint32_t i = 0; i < m; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[2 * m] = '\0';
    if (length) *length = 2 * m;
}

void rvc_RowDigest(const DATASET* ds, int32_t row, int first, int n, uint8_t digest[16])
{
    MD5_CTX md5;
    MD5Init(&md5);
    for (int col = first; col < first + n && col < ds->ds_ncols; ++col) {
        const DSCOL* dc = &ds->ds_cols[col];
        if (DS_IsLongType(dc->dc_type)) continue;
        // A row past the end of the set counts as all NULL. A NULL adds just a 0 mark, while an
        // empty value adds a 1 mark and a zero length, so the two differ.
        const bool null = row >= ds->ds_nrows || dc->dc_ind[row] != IND_VALUE;
        const uint8_t mark = null ? 0 : 1;
        MD5Update(&md5, &mark, 1);
        if (null) continue;
        uint8_t buf[512];
        std::vector<uint8_t> big;
        // len goes in as the room available, the column's width, and is hashed afterwards as the
        // value's length. Columns wider than 512 bytes use the heap buffer.
        uint32_t len = dc->dc_width;
        uint8_t* into = buf;
        if (len > sizeof buf) {
            big.resize(len);
            into = big.data();
        }
        DS_GetCell(ds, row, col, into, &len);
        MD5Update(&md5, &len, sizeof len);
        MD5Update(&md5, into, len);
    }
    MD5Final(digest, &md5);
}

int RVC_Open(ScsCursor* c)
{
    ScsRowVersions* r = c->rvc;
    if (!r) {
        r = new (std::nothrow) ScsRowVersions;
        if (!r) return ER_NO_MEMORY;
        // A random identity: the handles of one process repeat in another,
        // and in this one once freed.
        std::random_device rd;
        r->hconn = identityPart(rd());
        r->hcurs = identityPart(rd());
        int rc = ScsConnectLike(c->sc->sc_hdbc, &r->conn);
        if (rc == 0) rc = ScsLower()->DRV_AllocStmt(r->conn, &r->stmt);
        if (rc) {
            closeLink(r);
            delete r;
            return rc;
        }
        // Set only once both handles exist, so a failed connect leaves the cursor unlinked.
        c->rvc = r;
    }
    // A cursor linked already keeps its connection: what it recorded for
    // its previous statement goes.
    const int rc = ScsRunGenerated(r->stmt, "DELETE FROM ZDXRVC WHERE " + where(r), &r->prepared, {}, nullptr);
    if (rc == 0) return 0;
    // Without the table the cursor goes on without row versions, and says why.
    AgentErrList* mine = ScsErrors(c);
    mine->keep = 1;
    // Must come before closeLink, which zeroes the handles moveErrors reads the messages from.
    moveErrors(c);
    AgentErrPostCode(mine, ER_NO_RVC_TABLE);
    mine->keep = 0;
    log_debug("RVC_Open: no row-version table, row versions are not kept");
    closeLink(r);
    delete r;
    c->rvc = nullptr;
    // scs_Prepare and scs_Execute treat this code as a warning and carry on.
    return ER_DS_WARNING;
}

int RVC_Check(ScsCursor* c, ROWSTATUS* rs)
{
    ScsRowVersions* r = c->rvc;
    DATASET* rows = rs ? rs->rs_rows : nullptr;
    if (!r || !rows) return 0;
    const int K = static_cast<int>(c->keys.size());
    const int32_t n = std::min(rows->ds_nrows, c->window.ds_nrows);
    for (int32_t k = 0; k < n && k < rs->rs_count; ++k) {
        if (rs->rs_status[k] == SQL_ROW_DELETED) continue;
        uint8_t key[16], value[16];
        // The key columns are the first K columns of the window. Hashing them gives a lookup value
        // of one fixed size, whatever the key's types and number of columns.
        rvc_RowDigest(&c->window, k, 0, K, key);
        rvc_RowDigest(rows, k, 0, rows->ds_ncols, value);
        std::string seen;
        bool found = false;
        int rc = lookUp(c, key, &seen, &found);
        // A row met for the first time has nothing to be compared with: it is recorded and its
        // status stays as fetched.
        if (rc == 0 && !found) {
            rc = store(c, true, key, value);
        } else if (rc == 0 && seen.compare(0, 32, hexOf(value)) != 0) {
            // The new version replaces the old one at once, so a change is reported by one fetch
            // and the next fetch of the unchanged row finds equal digests. Only the first 32
            // characters are compared, so padding after the digits does not matter.
            rs->rs_status[k] = SQL_ROW_UPDATED;
            rc = store(c, false, key, value);
        }
        if (rc) {
            moveErrors(c);
            return rc;
        }
    }
    return 0;
}

// Without this, the next RVC_Check would find the old digest and report the cursor's own update as
// a change. The whole window is read again by key, so a slot number means the same row in the
// window and in the result.
void RVC_AfterUpdate(ScsCursor* c, const std::vector<int32_t>& slots)
{
    if (!c->rvc || slots.empty()) return;
    // The rows as the cursor will fetch them next.
    DATASET* rows = nullptr;
    std::vector<int16_t> statuses;
    if (KS_FetchByKeys(c, &c->window, 0, c->window.ds_nrows, c->main.selectList, &rows, &statuses, -1)) return;
    const int K = static_cast<int>(c->keys.size());
    for (int32_t slot : slots) {
        // A row that could not be read back has no values to digest, so its record is left alone.
        if (slot >= rows->ds_nrows || statuses[slot] != SQL_ROW_SUCCESS) continue;
        uint8_t key[16], value[16];
        rvc_RowDigest(&c->window, slot, 0, K, key);
        rvc_RowDigest(rows, slot, 0, rows->ds_ncols, value);
        // The row may have no record yet, in which case the update touches nothing and the insert
        // adds one.
        if (store(c, false, key, value) == ER_NO_ROWS_AFFECTED) store(c, true, key, value);
    }
    DS_Free(rows);
    free(rows);
}

void RVC_Close(ScsCursor* c)
{
    ScsRowVersions* r = c->rvc;
    if (!r) return;
    // Runs while the statement is still open; its result is ignored so that the link is closed in
    // either case.
    ScsRunGenerated(r->stmt, "DELETE FROM ZDXRVC WHERE " + where(r), &r->prepared, {}, nullptr);
    closeLink(r);
    delete r;
    c->rvc = nullptr;
}
