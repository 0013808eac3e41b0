// What an entry point written once for both widths (entry_text.inc, and the
// catalog functions' made in entry_text.cpp) takes of its width Ch, SQLCHAR or
// SQLWCHAR: the call rows it runs (the narrow row, or its wide twin), the
// kind of its text, and the one conversion of names and lengths. A narrow
// entry point hands its text and lengths on as they came; a wide one hands on
// a UTF-8 copy of each UTF-16 argument (WideArg) and receives text through an
// 8-bit buffer that it converts into the caller's (WideOut).
#pragma once
#include <climits>
#include <memory>
#include <new>

#include "odbc/entry/entry.h"
#include "odbc/entry/entry_wide.h"

template <class Ch>
struct EntryWidth;

template <>
struct EntryWidth<SQLCHAR> {
    static constexpr CharKind kind = CHARKIND_A;
    static constexpr CallDescId row(CallDescId narrow) { return narrow; }
};

template <>
struct EntryWidth<SQLWCHAR> {
    static constexpr CharKind kind = CHARKIND_W;
    static constexpr CallDescId row(CallDescId narrow) { return CallWideTwin(narrow); }
};

// A call through the row of the width (Call, entry.h).
template <class Ch, CallDescId Narrow, class... A>
inline SQLRETURN CallAs(const void* handle, A... args)
{
    return Call<EntryWidth<Ch>::row(Narrow)>(handle, args...);
}

// A text argument with its length, as the worker takes it: len() for a name
// (SQL_NTS after a conversion), textLen() for statement text (its length in
// bytes, so that a NUL inside stays visible to the worker).
template <class Ch>
class TextIn;

template <>
class TextIn<SQLCHAR> {
public:
    TextIn(SQLCHAR* s, int64_t) : s_(s) {}
    bool failed() const { return false; }
    SQLCHAR* str() const { return s_; }
    template <class L>
    L len(L callerLen) const
    {
        return callerLen;
    }
    template <class L>
    L textLen(L callerLen) const
    {
        return callerLen;
    }

private:
    SQLCHAR* s_;
};

template <>
class TextIn<SQLWCHAR> : public WideArg {
public:
    using WideArg::WideArg;
};

// A text the worker answers into the caller's buffer of cap characters,
// with its length in L: buf(), cap() and length() as the worker takes them,
// and finish() once it returned.
template <class Ch, class L>
class TextOut;

template <class L>
class TextOut<SQLCHAR, L> {
public:
    TextOut(SQLCHAR* buf, L cap, L* length, int64_t) : buf_(buf), cap_(cap), length_(length) {}
    bool failed() const { return false; }
    SQLCHAR* buf() const { return buf_; }
    L cap() const { return cap_; }
    L* length() const { return length_; }
    SQLRETURN finish(SQLRETURN rc, int32_t, HandleId) const { return rc; }

private:
    SQLCHAR* buf_;
    L cap_;
    L* length_;
};

template <class L>
class TextOut<SQLWCHAR, L> {
public:
    // limit: the largest length the worker's length argument holds.
    TextOut(SQLWCHAR* buf, L cap, L* length, int64_t limit)
        : tmp_(buf, cap, limit), buf_(buf), cap_(cap), length_(length)
    {
    }
    bool failed() const { return tmp_.failed(); }
    SQLCHAR* buf() const { return tmp_.buf(); }
    L cap() const { return tmp_.len(cap_); }
    L* length() { return &len8_; }
    // The text into the caller's buffer; a cut one leaves 01004 on the handle.
    SQLRETURN finish(SQLRETURN rc, int32_t kind, HandleId id) const
    {
        if (!Succeeded(rc)) return rc;
        return WideOutFinish(tmp_, len8_, buf_, cap_, kind, id, rc, length_);
    }

private:
    WideOut tmp_;
    SQLWCHAR* buf_;
    L cap_;
    L* length_;
    L len8_ = 0;
};

// A diagnostic's text and SQLSTATE as the diagnostic functions answer them.
template <class Ch>
class DiagOut;

template <>
class DiagOut<SQLCHAR> {
public:
    DiagOut(SQLCHAR* state, SQLCHAR* text, SQLSMALLINT bufLen, SQLSMALLINT*)
        : state_(state), text_(text), bufLen_(bufLen)
    {
    }
    bool failed() const { return false; }
    SQLCHAR* state() const { return state_; }
    SQLCHAR* text() const { return text_; }
    SQLSMALLINT cap() const { return bufLen_; }
    SQLRETURN finish(SQLRETURN rc) const { return rc; }

private:
    SQLCHAR* state_;
    SQLCHAR* text_;
    SQLSMALLINT bufLen_;
};

// The wide form reads a diagnostic's text whole into an 8-bit buffer (its
// length is a 16-bit count), so that the caller learns the full length in
// characters whatever the size of its own buffer.
template <>
class DiagOut<SQLWCHAR> {
public:
    static constexpr SQLSMALLINT kTextMax = SHRT_MAX;

    // No buffer when the caller asks for neither the text nor its length, or
    // gives a buffer length the call must refuse itself.
    DiagOut(SQLWCHAR* state, SQLWCHAR* text, SQLSMALLINT bufLen, SQLSMALLINT* textLen)
        : buf_((text || textLen) && bufLen >= 0 ? new (std::nothrow) char[kTextMax + 1] : nullptr),
          failed_((text || textLen) && bufLen >= 0 && !buf_),
          state_(state),
          text_(text),
          bufLen_(bufLen),
          textLen_(textLen)
    {
        if (buf_) buf_[0] = '\0';
    }
    bool failed() const { return failed_; }
    SQLCHAR* state() { return st_; }
    SQLCHAR* text() const { return reinterpret_cast<SQLCHAR*>(buf_.get()); }
    SQLSMALLINT cap() const { return buf_ ? kTextMax : bufLen_; }
    // The SQLSTATE and the text into the caller's buffers: the text's full
    // length in characters, SQL_SUCCESS_WITH_INFO when it was cut.
    SQLRETURN finish(SQLRETURN rc) const
    {
        if (!Succeeded(rc) && rc != SQL_NO_DATA) return rc;
        if (state_) WideState(st_, state_);
        if (!buf_) return rc;
        int16_t units = 0;
        const bool cut = wcs_out_utf8(buf_.get(), reinterpret_cast<char16_t*>(text_), bufLen_, &units) < 0;
        if (textLen_) *textLen_ = units;
        return cut && rc == SQL_SUCCESS ? SQL_SUCCESS_WITH_INFO : rc;
    }

private:
    std::unique_ptr<char[]> buf_;
    bool failed_;
    SQLCHAR st_[6] = "";
    SQLWCHAR* state_;
    SQLWCHAR* text_;
    SQLSMALLINT bufLen_;
    SQLSMALLINT* textLen_;
};
