// String handling of the wide entry points: UTF-16 arguments become UTF-8
// copies, and text returned into buffers counted in characters passes
// through a temporary 8-bit buffer.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "odbc/entry/odbc_api.h"
#include "odbc/handles/handle_id.h"
#include "util/utf8.h"

// UTF-8 copy of one UTF-16 argument for the call; a null argument stays null.
// A negative length other than SQL_NTS is no length: nothing is converted
// and the worker receives it as it came, so that it refuses it as it
// refuses the narrow call's.
class WideArg {
public:
    WideArg(const SQLWCHAR* s, int64_t n)
        : src_(s),
          n_(n),
          refused_(s && n < 0 && n != SQL_NTS),
          p_(s && !refused_ ? utf8_dup_wcsn(reinterpret_cast<const char16_t*>(s), n) : nullptr),
          failed_(s && !refused_ && !p_)
    {
    }
    ~WideArg() { free(p_); }
    WideArg(const WideArg&) = delete;
    WideArg& operator=(const WideArg&) = delete;

    bool failed() const { return failed_; }
    // The copy; with a length the worker refuses, an empty text it never reads.
    SQLCHAR* str() const { return reinterpret_cast<SQLCHAR*>(refused_ ? const_cast<char*>("") : p_); }
    // Length to pass with it: SQL_NTS for a copy, else the caller's.
    template <class L>
    L len(L callerLen) const { return p_ ? static_cast<L>(SQL_NTS) : callerLen; }
    // For statement text: the copy's length in bytes when the caller gave
    // one, so that a NUL unit inside it stays visible to the worker.
    template <class L>
    L textLen(L callerLen) const
    {
        if (!p_ || n_ == SQL_NTS) return len(callerLen);
        const int64_t bytes = utf8_len_wcs(reinterpret_cast<const char16_t*>(src_), n_);
        return bytes <= std::numeric_limits<L>::max() ? static_cast<L>(bytes) : static_cast<L>(SQL_NTS);
    }

private:
    const SQLWCHAR* src_;
    int64_t n_;
    bool refused_;
    char* p_;
    bool failed_;
};

// 8-bit buffer that receives a text the caller wants in UTF-16: 4 bytes per
// character of the caller's buffer and one for the NUL; none when the
// caller gives no buffer.
class WideOut {
public:
    // limit: the largest length the implementation's length argument holds.
    WideOut(const SQLWCHAR* callerBuf, int64_t callerChars, int64_t limit)
    {
        if (callerBuf && callerChars > 0) {
            len_ = 4 * callerChars;
            if (len_ > limit) len_ = limit;
            p_ = static_cast<char*>(calloc(static_cast<size_t>(len_) + 1, 1));
        }
    }
    ~WideOut() { free(p_); }
    WideOut(const WideOut&) = delete;
    WideOut& operator=(const WideOut&) = delete;

    bool failed() const { return len_ > 0 && !p_; }
    SQLCHAR* buf() const { return reinterpret_cast<SQLCHAR*>(p_); }
    const char* text() const { return p_; }
    // Buffer length to pass, or the caller's own when there is no buffer.
    template <class L>
    L len(L callerLen) const { return p_ ? static_cast<L>(len_) : callerLen; }

private:
    char* p_ = nullptr;
    int64_t len_ = 0;
};

// Writes text into the caller's buffer of cap characters by the ODBC output
// rule and sets *cut when it was cut. Returns the full length in characters;
// fullBytes is the 8-bit length the implementation reported, which counts a
// part that did not reach the temporary buffer (as one character a byte,
// exact for ASCII).
int64_t WideOutputFull(const char* text, int64_t fullBytes, SQLWCHAR* buf, int64_t cap, bool* cut);
// After a call that succeeded with tmp as its buffer: the text into the
// caller's buffer of cap characters and its full length in *chars (the
// implementation's len8 when the caller gave no buffer). A cut text leaves
// 01004 on the handle and answers SQL_SUCCESS_WITH_INFO; else rc.
SQLRETURN WideOutFinish(const WideOut& tmp, int64_t len8, SQLWCHAR* buf, int64_t cap, int32_t kind, HandleId id,
                        SQLRETURN rc, int64_t* chars);
// The same, the length into the caller's own length of its width (none when
// lenOut is null).
template <typename Len>
SQLRETURN WideOutFinish(const WideOut& tmp, int64_t len8, SQLWCHAR* buf, int64_t cap, int32_t kind, HandleId id,
                        SQLRETURN rc, Len* lenOut)
{
    int64_t n = 0;
    rc = WideOutFinish(tmp, len8, buf, cap, kind, id, rc, &n);
    if (lenOut) *lenOut = static_cast<Len>(n);
    return rc;
}
// The SQLSTATE of a diagnostic as 6 UTF-16 units.
void WideState(const SQLCHAR* state, SQLWCHAR* out);
