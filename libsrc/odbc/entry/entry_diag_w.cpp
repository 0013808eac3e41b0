// Entry points of diagnostics, wide forms.
#include <climits>
#include <memory>
#include <new>

#include "odbc/entry/entry.h"
#include "odbc/entry/entry_wide.h"

namespace {

// A diagnostic's text is read whole into this 8-bit buffer (its length is a
// 16-bit count), so that the caller learns the full length in characters
// whatever the size of its own buffer.
constexpr SQLSMALLINT kDiagTextMax = SHRT_MAX;

class DiagText {
public:
    // None when the caller asks for neither the text nor its length, or
    // gives a buffer length the call must refuse itself.
    DiagText(const SQLWCHAR* text, SQLSMALLINT bufLen, const SQLSMALLINT* textLen)
        : buf_((text || textLen) && bufLen >= 0 ? new (std::nothrow) char[kDiagTextMax + 1] : nullptr),
          failed_((text || textLen) && bufLen >= 0 && !buf_)
    {
        if (buf_) buf_[0] = '\0';
    }
    bool failed() const { return failed_; }
    SQLCHAR* buf() const { return reinterpret_cast<SQLCHAR*>(buf_.get()); }
    SQLSMALLINT len(SQLSMALLINT callerLen) const { return buf_ ? kDiagTextMax : callerLen; }

    // Converts the text into the caller's buffer of bufLen characters: the
    // full length in characters to *textLen, SQL_SUCCESS_WITH_INFO when cut.
    SQLRETURN put(SQLRETURN rc, SQLWCHAR* text, SQLSMALLINT bufLen, SQLSMALLINT* textLen) const
    {
        if (!buf_) return rc;
        int16_t units = 0;
        const bool cut = wcs_out_utf8(buf_.get(), reinterpret_cast<char16_t*>(text), bufLen, &units) < 0;
        if (textLen) *textLen = units;
        return cut && rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc;
    }

private:
    std::unique_ptr<char[]> buf_;
    bool failed_;
};

}  // namespace

ZDX_EXPORT SQLRETURN SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR* state, SQLINTEGER* native,
                               SQLWCHAR* text, SQLSMALLINT bufLen, SQLSMALLINT* textLen)
{
    if (!stmt && !dbc && !env) return SQL_INVALID_HANDLE;
    DiagText tmp(text, bufLen, textLen);
    if (tmp.failed()) return SQL_ERROR;
    SQLCHAR st[6] = "";
    const SQLSMALLINT len = tmp.len(bufLen);
    SQLRETURN rc = stmt  ? Call<CD_ErrorWStmt>(stmt, st, native, tmp.buf(), len, textLen)
                   : dbc ? Call<CD_ErrorWDbc>(dbc, st, native, tmp.buf(), len, textLen)
                         : Call<CD_ErrorWEnv>(env, st, native, tmp.buf(), len, textLen);
    if (!Succeeded(rc) && rc != SQL_NO_DATA) return rc;
    if (state) WideState(st, state);
    return tmp.put(rc, text, bufLen, textLen);
}

ZDX_EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT recNo, SQLWCHAR* state,
                                    SQLINTEGER* native, SQLWCHAR* text, SQLSMALLINT bufLen, SQLSMALLINT* textLen)
{
    if (!IsHandleType(type)) return SQL_INVALID_HANDLE;
    DiagText tmp(text, bufLen, textLen);
    if (tmp.failed()) return SQL_ERROR;
    SQLCHAR st[6] = "";
    SQLRETURN rc =
        CallByHandleType<CD_GetDiagRecWEnv>(type, handle, recNo, st, native, tmp.buf(), tmp.len(bufLen), textLen);
    if (!Succeeded(rc) && rc != SQL_NO_DATA) return rc;
    if (state) WideState(st, state);
    return tmp.put(rc, text, bufLen, textLen);
}

ZDX_EXPORT SQLRETURN SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT recNo, SQLSMALLINT id,
                                      SQLPOINTER value, SQLSMALLINT bufLen, SQLSMALLINT* lenPtr)
{
    return CallByHandleType<CD_GetDiagFieldWEnv>(type, handle, recNo, id, value, bufLen, lenPtr, CHARKIND_W);
}
