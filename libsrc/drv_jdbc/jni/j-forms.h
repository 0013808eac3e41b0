// The forms in which a call through a context (jCall, j-call.h) takes an
// argument that becomes a Java object, and hands out a result other than a
// JNI value. Each says which Java types it stands for, and the compiler
// holds it to the row's signature.
#pragma once
#include <jni.h>
#include <sqltypes.h>

#include <cstdint>
#include <type_traits>

#include "drv_jdbc/jni/j-call-core.h"
#include "drv_jdbc/jni/j-common-conv.h"

struct JdbcStmt;
struct LongDataCell;

// stmt/j-stmt.h: the Java statement of a statement record.
void JdbcStmtSetJava(JdbcStmt* s, jobject jstmt);

namespace jcall {

constexpr const char kString[] = "Ljava/lang/String;";

template <class Ctx>
inline constexpr bool kIsStmt = std::is_same_v<Ctx, JdbcStmt>;

}  // namespace jcall

// ---- arguments ---------------------------------------------------------------------------------------------------

// const char*: a String of the context's width; NULL is the empty text. No
// string: ER_GENERAL, a pending exception posted.
int jTextArg(JNIEnv* env, int utf8, AgentErrList* list, const char* text, jobject* out);

template <>
struct jcall::ArgForm<const char*> {
    static constexpr bool kKnown = true;
    static constexpr bool fits(const char* sig, int k) { return jsig::argIs(sig, k, kString); }
    template <class Ctx>
    static int make(Ctx* ctx, const char* text, jobject* out)
    {
        return jTextArg(jCtxEnv(ctx), jCtxWide(ctx), jCtxErrors(ctx), text, out);
    }
};
template <>
struct jcall::ArgForm<char*> : jcall::ArgForm<const char*> {};

// A parameter value's text: length bytes (up to a NUL among them) read as
// UTF-8 (utf8 set) or the code page, whatever the context's width, as a
// String. ER_NO_MEMORY (nothing posted) when a long text finds no memory.
struct JValueText {
    const char* text;
    int length;
    int utf8;
};

int jValueTextArg(JdbcStmt* s, const JValueText& v, bool decimal, jobject* out);

// A Java string of length bytes of text for a parameter value. 0; or
// ER_NO_MEMORY (nothing posted); or ER_GENERAL with a pending exception posted.
int jValueString(JdbcStmt* s, const char* text, int length, int utf8, JLocal<jstring>& out);

// new <class>(args) through the cache. A missing class or constructor is
// logged and posted (S1000) with the given texts; a failed construction
// posts the Java exception. 0 or ER_GENERAL.
int jNewChecked(JdbcStmt* s, JMethodId ctor, const char* noClass, const char* noCtor,
                const jvalue* args, JLocal<jobject>& out);

// The form of a parameter value its statement makes into an object:
// Make(s, v, out).
template <class V, int (*Make)(JdbcStmt*, const V&, jobject*)>
struct JStmtValueForm {
    static constexpr bool kKnown = true;
    template <class Ctx>
    static int make(Ctx* ctx, const V& v, jobject* out)
    {
        static_assert(jcall::kIsStmt<Ctx>, "a parameter value goes through its statement");
        return Make(ctx, v, out);
    }
};

inline int jTextArg(JdbcStmt* s, const JValueText& v, jobject* out) { return jValueTextArg(s, v, false, out); }

template <>
struct jcall::ArgForm<JValueText> : JStmtValueForm<JValueText, jTextArg> {
    static constexpr bool fits(const char* sig, int k)
    {
        return jsig::argIs(sig, k, kString) || jsig::argIs(sig, k, "Ljava/lang/Object;");
    }
};

// The same text as a java.math.BigDecimal; a missing class or constructor
// posted with its own message, a text that is no number with Java's.
struct JDecimalText : JValueText {};

inline int jDecimalTextArg(JdbcStmt* s, const JDecimalText& v, jobject* out) { return jValueTextArg(s, v, true, out); }

template <>
struct jcall::ArgForm<JDecimalText> : JStmtValueForm<JDecimalText, jDecimalTextArg> {
    static constexpr bool fits(const char* sig, int k) { return jsig::argIs(sig, k, "Ljava/math/BigDecimal;"); }
};

// Bytes as a byte[]. ER_NO_MEMORY when no array can be had.
struct JByteArray {
    const void* bytes;
    int length;
};

int jByteArrayArg(JdbcStmt* s, const JByteArray& v, jobject* out);

template <>
struct jcall::ArgForm<JByteArray> : JStmtValueForm<JByteArray, jByteArrayArg> {
    static constexpr bool fits(const char* sig, int k) { return jsig::argIs(sig, k, "[B"); }
};

// A text argument of a catalog query, which decides what a NULL or empty
// text asks for: no restriction (a Java null) or an empty pattern.
enum class JCatalogMark : uint8_t {
    Unset,
    NullOrEmptyIsNull,   // N/E
    NullIsNull,          // N
    NullIsEmpty,         // E
};

struct JCatalogText {
    const char* text;
    JCatalogMark mark;
};

template <>
struct jcall::ArgForm<JCatalogText> {
    static constexpr bool kKnown = true;
    static constexpr bool fits(const char* sig, int k) { return jsig::argIs(sig, k, kString); }
    template <class Ctx>
    static int make(Ctx* ctx, const JCatalogText& v, jobject* out)
    {
        const bool javaNull = (v.mark == JCatalogMark::NullOrEmptyIsNull && (!v.text || !*v.text)) ||
                              (v.mark == JCatalogMark::NullIsNull && !v.text);
        return javaNull ? 0 : ArgForm<const char*>::make(ctx, v.text, out);
    }
};

// String[] of the comma-separated table types (jNewStringArray: quotes
// dropped, no array for an empty or NULL text); the text is changed in
// place.
struct JTableTypes {
    char* text;
};

int jNewStringArray(JdbcStmt* s, char* text, jobjectArray* out);

template <>
struct jcall::ArgForm<JTableTypes> {
    static constexpr bool kKnown = true;
    static constexpr bool fits(const char* sig, int k) { return jsig::argIs(sig, k, "[Ljava/lang/String;"); }
    template <class Ctx>
    static int make(Ctx* ctx, const JTableTypes& v, jobject* out)
    {
        static_assert(kIsStmt<Ctx>, "a catalog query goes through its statement");
        char empty[1] = "";
        jobjectArray arr = nullptr;
        const int rc = jNewStringArray(ctx, v.text ? v.text : empty, &arr);
        *out = arr;
        return rc;
    }
};

// ---- results -----------------------------------------------------------------------------------------------------

// A text into the caller's buffer (jTextToBuffer): at most size - 1 bytes and
// a NUL; utf8: modified UTF-8, else the code page; *length when given.
struct JText {
    char* buf;
    int size;
    int* length;
    int utf8;
};

template <>
struct jcall::ResultForm<JText> : jcall::KnownResult {
    static constexpr bool fits(const char* sig) { return jsig::resultIs(sig, kString); }
    template <class Ctx>
    static int deliver(Ctx*, JNIEnv* env, jobject value, const JText& t)
    {
        return jTextToBuffer(env, static_cast<jstring>(value), t.utf8, t.buf, t.size, t.length);
    }
};

// UTF-16 text into the caller's buffer (jTextToUtf16), size in units.
struct JTextW {
    char16_t* buf;
    int size;
    int* length;
};

template <>
struct jcall::ResultForm<JTextW> : jcall::KnownResult {
    static constexpr bool fits(const char* sig) { return jsig::resultIs(sig, kString); }
    template <class Ctx>
    static int deliver(Ctx*, JNIEnv* env, jobject value, const JTextW& t)
    {
        return jTextToUtf16(env, static_cast<jstring>(value), t.buf, t.size, t.length);
    }
};

// A new text of the context's width (malloc) the caller frees; a Java null
// gives "". No copy: *out null, "Memory allocation failure" logged (not
// posted) and ER_NO_MEMORY.
struct JNewText {
    char** out;
};

int jNewTextOf(JNIEnv* env, int utf8, jstring value, char** out);

template <>
struct jcall::ResultForm<JNewText> : jcall::KnownResult {
    static constexpr bool fits(const char* sig) { return jsig::resultIs(sig, kString); }
    template <class Ctx>
    static int deliver(Ctx* ctx, JNIEnv* env, jobject value, const JNewText& t)
    {
        return jNewTextOf(env, jCtxWide(ctx), static_cast<jstring>(value), t.out);
    }
};

// Bytes into the caller's buffer (jBytesToBuffer); a failed copy posted.
struct JBytes {
    void* buf;
    int size;
    int* length;
};

template <>
struct jcall::ResultForm<JBytes> : jcall::KnownResult {
    static constexpr bool fits(const char* sig) { return jsig::resultIs(sig, "[B"); }
    template <class Ctx>
    static int deliver(Ctx* ctx, JNIEnv* env, jobject value, const JBytes& b)
    {
        return jBytesToBuffer(env, static_cast<jbyteArray>(value), b.buf, b.size, b.length) ? jFail(ctx) : 0;
    }
};

// A whole text or byte value into a long cell of the type (jValueToLongCell);
// its trace label says "Long".
struct JLongValue {
    uint32_t type;
    LongDataCell* cell;
};

template <>
struct jcall::ResultForm<JLongValue> : jcall::KnownResult {
    static constexpr const char* kSuffix = "Long";
    static constexpr bool fits(const char* sig) { return jsig::resultIs(sig, kString) || jsig::resultIs(sig, "[B"); }
    template <class Ctx>
    static int deliver(Ctx* ctx, JNIEnv* env, jobject value, const JLongValue& v)
    {
        const int rc = jValueToLongCell(env, value, v.type, v.cell, jCtxErrors(ctx));
        if (rc && env->ExceptionCheck()) return jFail(ctx);
        return rc;
    }
};

// The wall-clock fields of a date, time or timestamp (jDateFields); any may
// be null; a failed read posted.
struct JDateParts {
    SQLSMALLINT* year;
    SQLUSMALLINT* month;
    SQLUSMALLINT* day;
    SQLUSMALLINT* hour;
    SQLUSMALLINT* minute;
    SQLUSMALLINT* second;
    SQLUINTEGER* fraction;
};

template <>
struct jcall::ResultForm<JDateParts> : jcall::KnownResult {
    static constexpr bool fits(const char* sig)
    {
        return jsig::resultIs(sig, "Ljava/sql/Date;") || jsig::resultIs(sig, "Ljava/sql/Time;") ||
               jsig::resultIs(sig, "Ljava/sql/Timestamp;");
    }
    template <class Ctx>
    static int deliver(Ctx* ctx, JNIEnv* env, jobject value, const JDateParts& d)
    {
        return jDateFields(env, value, d.year, d.month, d.day, d.hour, d.minute, d.second, d.fraction) ? jFail(ctx)
                                                                                                      : 0;
    }
};

// The statement record's Java statement (js_jstmt, a global reference): the
// one made, or null when the call failed.
struct JStatementOf {};

template <>
struct jcall::ResultForm<JStatementOf> : jcall::KnownResult {
    static constexpr bool kSettlesFailure = true;
    static constexpr bool fits(const char* sig)
    {
        return jsig::resultIs(sig, "Ljava/sql/Statement;") || jsig::resultIs(sig, "Ljava/sql/PreparedStatement;") ||
               jsig::resultIs(sig, "Ljava/sql/CallableStatement;");
    }
    template <class Ctx>
    static void settle(Ctx* ctx, JNIEnv* env, jobject value, const JStatementOf&)
    {
        static_assert(kIsStmt<Ctx>, "a Java statement is kept by its statement record");
        JdbcStmtSetJava(ctx, (value && env) ? env->NewGlobalRef(value) : nullptr);
    }
    template <class Ctx>
    static int deliver(Ctx* ctx, JNIEnv* env, jobject value, const JStatementOf& f)
    {
        settle(ctx, env, value, f);
        return 0;
    }
};
