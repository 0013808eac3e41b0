// The Java classes, methods and fields of j-methods.inc: their ids, their
// rows as constants the compiler reads (the calls of j-call.h check their
// arguments and results against the signatures), and the ids resolved once
// per VM: global class references and method and field ids, built at the
// first server open and dropped at the last server close. Interface and
// superclass ids apply to every object of an implementing class, so a call
// needs no lookup; an entry that could not be resolved, and every method of
// the class Own, is looked up by name on the object's class at each call
// instead.
#pragma once
#include <jni.h>

#include <cstdint>

enum JClassId : int {
#define JAVA_CLASS(id, name) JC_##id,
#include "drv_jdbc/jni/j-methods.inc"
    JC_COUNT
};

enum JMethodId : int {
#define JAVA_METHOD(cls, id, name, sig, failure, trace) JM_##id,
#define JAVA_STATIC(cls, id, name, sig, failure, trace) JM_##id,
#define JAVA_NEW(cls, id, sig) JM_##id,
#include "drv_jdbc/jni/j-methods.inc"
    JM_COUNT
};

enum JFieldId : int {
#define JAVA_FIELD(cls, id, name, sig) JF_##id,
#include "drv_jdbc/jni/j-methods.inc"
    JF_COUNT
};

// What a call through a context does when the Java method fails (the rows
// of j-methods.inc say which for each method).
enum class JOnFail : uint8_t { Post, Syntax, Clear, Ignore, Pending };

enum class JMethodKind : uint8_t { Instance, Static, Constructor };

struct JMethodDef {
    JClassId cls;
    const char* name;
    const char* sig;
    JMethodKind kind;
    JOnFail onFail;
    const char* trace;   // null: no trace label
};

struct JFieldDef {
    JClassId cls;
    const char* name;
    const char* sig;
};

inline constexpr const char* kJClassNames[JC_COUNT] = {
#define JAVA_CLASS(id, name) name,
#include "drv_jdbc/jni/j-methods.inc"
};

inline constexpr JMethodDef kJMethods[JM_COUNT] = {
#define JAVA_METHOD(cls, id, name, sig, failure, trace) \
    {JC_##cls, name, sig, JMethodKind::Instance, JOnFail::failure, trace},
#define JAVA_STATIC(cls, id, name, sig, failure, trace) \
    {JC_##cls, name, sig, JMethodKind::Static, JOnFail::failure, trace},
#define JAVA_NEW(cls, id, sig) {JC_##cls, "<init>", sig, JMethodKind::Constructor, JOnFail::Pending, nullptr},
#include "drv_jdbc/jni/j-methods.inc"
};

inline constexpr JFieldDef kJFields[JF_COUNT] = {
#define JAVA_FIELD(cls, id, name, sig) {JC_##cls, name, sig},
#include "drv_jdbc/jni/j-methods.inc"
};

// ---- reading a JNI signature at compile time ---------------------------------------------------------------------
namespace jsig {

// One past the type at sig[i]; -1 when there is none.
constexpr int typeEnd(const char* sig, int i)
{
    while (sig[i] == '[') i++;
    switch (sig[i]) {
    case 'Z': case 'B': case 'C': case 'S': case 'I': case 'J': case 'F': case 'D': return i + 1;
    case 'L':
        while (sig[i] && sig[i] != ';') i++;
        return sig[i] ? i + 1 : -1;
    default: return -1;
    }
}

// Where argument k starts (k = the count: the closing parenthesis).
constexpr int argAt(const char* sig, int k)
{
    int i = 1;
    for (; k > 0 && sig[i] != ')'; k--) i = typeEnd(sig, i);
    return i;
}

constexpr int argCount(const char* sig)
{
    int n = 0;
    for (int i = 1; sig[i] != ')'; i = typeEnd(sig, i)) n++;
    return n;
}

// The kind of the type at sig[i]: its JNI letter, 'L' for any reference.
constexpr char kindAt(const char* sig, int i)
{
    return sig[i] == '[' ? 'L' : sig[i];
}

constexpr char argKind(const char* sig, int k)
{
    return kindAt(sig, argAt(sig, k));
}

constexpr int resultAt(const char* sig)
{
    return argAt(sig, argCount(sig)) + 1;
}

constexpr char resultKind(const char* sig)
{
    return kindAt(sig, resultAt(sig));
}

// Whether the type at sig[i] is the descriptor desc ("Ljava/lang/String;").
constexpr bool typeIs(const char* sig, int i, const char* desc)
{
    const int end = typeEnd(sig, i);
    int n = 0;
    while (desc[n]) n++;
    if (end - i != n) return false;
    for (int k = 0; k < n; k++)
        if (sig[i + k] != desc[k]) return false;
    return true;
}

constexpr bool argIs(const char* sig, int k, const char* desc)
{
    return typeIs(sig, argAt(sig, k), desc);
}

constexpr bool resultIs(const char* sig, const char* desc)
{
    return typeIs(sig, resultAt(sig), desc);
}

constexpr bool wellFormed(const char* sig)
{
    if (sig[0] != '(') return false;
    int i = 1;
    while (sig[i] != ')') {
        i = typeEnd(sig, i);
        if (i < 0) return false;
    }
    i++;
    if (sig[i] == 'V') return sig[i + 1] == '\0';
    const int end = typeEnd(sig, i);
    return end > 0 && sig[end] == '\0';
}

// How many int arguments a trace label shows ("%d" each); -1 when it holds
// any other conversion.
constexpr int traceInts(const char* label)
{
    int n = 0;
    for (int i = 0; label && label[i]; i++) {
        if (label[i] != '%') continue;
        if (label[i + 1] != 'd') return -1;
        n++;
    }
    return n;
}

// The first row with a fault of its own (JM_COUNT: none): a signature that
// does not parse, a constructor that returns a value, a trace label that
// shows what is not an int argument.
constexpr JMethodId firstBadRow()
{
    for (int m = 0; m < JM_COUNT; m++) {
        const JMethodDef& d = kJMethods[m];
        if (!wellFormed(d.sig)) return static_cast<JMethodId>(m);
        if (d.kind == JMethodKind::Constructor && resultKind(d.sig) != 'V') return static_cast<JMethodId>(m);
        const int ints = traceInts(d.trace);
        if (ints < 0 || ints > argCount(d.sig)) return static_cast<JMethodId>(m);
        for (int k = 0; k < ints; k++)
            if (argKind(d.sig, k) != 'I') return static_cast<JMethodId>(m);
    }
    return JM_COUNT;
}

// The check, instantiated with the faulty row, which the compiler's message
// then names ("RowCheck<JM_Statement_setMaxRows>").
template <JMethodId Row>
struct RowCheck {
    static_assert(Row == JM_COUNT,
                  "this row of j-methods.inc has a signature that does not parse, a constructor with a result, or a "
                  "trace label that shows what is not one of its first int arguments");
};
static_assert(sizeof(RowCheck<firstBadRow()>) > 0);

}  // namespace jsig

inline const char* jClassName(JClassId id)
{
    return kJClassNames[id];
}

inline const JMethodDef& jMethodDef(JMethodId id)
{
    return kJMethods[id];
}

// The cached global class reference, or null.
jclass jCachedClass(JClassId id);
// The cached id (of an instance or static method or a constructor), or null.
jmethodID jCachedMethod(JMethodId id);
// The cached field id, or null.
jfieldID jCachedField(JFieldId id);
// Resolves every class, method and field; entries that fail stay null (their
// exceptions are cleared). Returns the number of entries left unresolved.
int jCacheInit(JNIEnv* env);
// Deletes the global references and forgets every id.
void jCacheClear(JNIEnv* env);
