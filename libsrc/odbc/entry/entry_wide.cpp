/*
 * Turns the 8-bit text a worker left in a temporary buffer into the caller's UTF-16 buffer, with
 * its length in characters and a truncation warning on the handle.
 */
#include "odbc/entry/entry_wide.h"

#include <cstring>

#include "agent/errcodes.h"
#include "odbc/handles/dispatch.h"

int64_t WideOutputFull(const char* text, int64_t fullBytes, SQLWCHAR* buf, int64_t cap, bool* cut)
{
    if (!text) text = "";
    *cut = false;
    if (buf && cap > 0) *cut = wcs_out_utf8(text, reinterpret_cast<char16_t*>(buf), cap, nullptr) < 0;
    const int64_t have = static_cast<int64_t>(strlen(text));
    const int64_t units = wcs_len_utf8(text, SQL_NTS);
    // The worker had more text than fitted: with 400 ASCII bytes here and 1000 reported, the
    // result is 400 + 600 = 1000.
    if (fullBytes > have) {
        *cut = buf && cap > 0;
        return units + (fullBytes - have);
    }
    return units;
}

SQLRETURN WideOutFinish(const WideOut& tmp, int64_t len8, SQLWCHAR* buf, int64_t cap, int32_t kind, HandleId id,
                        SQLRETURN rc, int64_t* chars)
{
    *chars = len8;
    if (!tmp.text()) return rc;
    bool cut;
    *chars = WideOutputFull(tmp.text(), len8, buf, cap, &cut);
    if (!cut) return rc;
    HandleSetPendingError(kind, id, ER_TRUNCATED);
    return SQL_SUCCESS_WITH_INFO;
}

void WideState(const SQLCHAR* state, SQLWCHAR* out)
{
    int i = 0;
    // Stops early at a NUL, so a shorter state is not read past its end.
    for (; i < 5 && state[i]; ++i) out[i] = state[i];
    out[i] = 0;
}
