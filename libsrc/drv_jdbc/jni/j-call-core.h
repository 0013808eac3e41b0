// Calls of the Java methods of j-methods.inc, made from their rows when they
// compile. A row's signature decides what a call takes and gives: the
// arguments must be of the kinds it names (an int where it says I, an
// object where it says L, a text where it says String ...), in its order
// and number, and the result goes where its kind goes; anything else does
// not compile.
//
//   jInvoke<JM_x>(env, obj, [&result,] args...)
//       the bare call: 0, or ER_GENERAL with the exception left pending (a
//       null environment or object throws a NullPointerException first);
//   jCall<JM_x>(ctx, obj, [result,] args...)
//       through a context record (a JdbcConn or a JdbcStmt: its JNI
//       environment, UTF-8 flag and error list): the row's trace label,
//       the arguments made Java values, and a failure handled as the row
//       says (JOnFail; a call site may name another);
//   jCallStatic<JM_x>(ctx, [result,] args...)
//       the same for a static method of an embedded class: ER_GENERAL, with
//       nothing posted, while the class or the method is not cached;
//   jNew<JM_x>(env, args...)
//       a new object through a constructor row; null on failure (an
//       exception may be pending).
//
// result: a pointer to the JNI type of the method's result, written
// whenever the call was made; nullptr to drop it; or, through a context,
// one of the result forms of j-forms.h (a text into a buffer, a long cell
// ...), which takes the value only when the call succeeded. Callers include
// j-call.h, which brings both.
//
// Arguments as they go to Java unchanged: a scalar of the signature's kind
// (an int also for B, S and Z, of which the low bits pass, as the driver's C
// side hands booleans), an integer of no more bits for I and J, and object
// references (a JLocal too). Through a context also the argument forms of
// j-forms.h (a text of the context's width for a String ...).
#pragma once
#include <jni.h>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/jni/j-methods.h"

// The method id of a row for an object: the cached one, else looked up by
// name on the object's class (a trace line "  CallIntMethod name=[..]
// sig=[..]" first while the trace switch is on). 0, or ER_GENERAL with an
// exception pending (a NullPointerException for a null environment or
// object, NoSuchMethodError ...).
int jResolve(JNIEnv* env, jobject obj, JMethodId m, jmethodID* mid);

// Writes a row's trace label: its "%d" shown with ints[0] and ints[1], then
// suffix.
void jTraceRowLabel(const char* label, const char* suffix, const int* ints);

namespace jcall {

template <JMethodId M>
inline constexpr char kResult = jsig::resultKind(kJMethods[M].sig);
template <JMethodId M>
inline constexpr int kArgCount = jsig::argCount(kJMethods[M].sig);
template <JMethodId M, size_t K>
inline constexpr char kArg = jsig::argKind(kJMethods[M].sig, static_cast<int>(K));

// The JNI functions of each kind of result.
template <char R>
struct Jni;

#define ZDX_JNI_KIND(letter, Type, jtype)                                                       \
    template <>                                                                                 \
    struct Jni<letter> {                                                                        \
        using type = jtype;                                                                     \
        static jtype call(JNIEnv* e, jobject o, jmethodID m, const jvalue* a)                   \
        {                                                                                       \
            return e->Call##Type##MethodA(o, m, a);                                             \
        }                                                                                       \
        static jtype callStatic(JNIEnv* e, jclass c, jmethodID m, const jvalue* a)              \
        {                                                                                       \
            return e->CallStatic##Type##MethodA(c, m, a);                                       \
        }                                                                                       \
    };
ZDX_JNI_KIND('Z', Boolean, jboolean)
ZDX_JNI_KIND('B', Byte, jbyte)
ZDX_JNI_KIND('C', Char, jchar)
ZDX_JNI_KIND('S', Short, jshort)
ZDX_JNI_KIND('I', Int, jint)
ZDX_JNI_KIND('J', Long, jlong)
ZDX_JNI_KIND('F', Float, jfloat)
ZDX_JNI_KIND('D', Double, jdouble)
ZDX_JNI_KIND('L', Object, jobject)
ZDX_JNI_KIND('V', Void, void)
#undef ZDX_JNI_KIND

template <JMethodId M>
using Result = typename Jni<kResult<M>>::type;

template <class T>
struct IsLocal : std::false_type {};
template <class T>
struct IsLocal<JLocal<T>> : std::true_type {};

template <class T>
inline constexpr bool kIsRef =
    std::is_same_v<T, std::nullptr_t> || (std::is_pointer_v<T> && std::is_convertible_v<T, jobject>) ||
    IsLocal<T>::value;

// Whether a value of type T goes unchanged to a Java parameter of kind k.
template <class T>
constexpr bool plainFits(char k)
{
    if constexpr (kIsRef<T>) {
        return k == 'L';
    } else if constexpr (std::is_same_v<T, bool>) {
        return k == 'Z';
    } else if constexpr (std::is_floating_point_v<T>) {
        return k == 'D' || (k == 'F' && std::is_same_v<T, float>);
    } else if constexpr (std::is_integral_v<T>) {
        constexpr bool isInt = std::is_same_v<T, int>;
        switch (k) {
        case 'Z': return isInt || std::is_same_v<T, jboolean>;
        case 'B': return isInt || std::is_same_v<T, jbyte>;
        case 'S': return isInt || std::is_same_v<T, jshort>;
        case 'C': return std::is_same_v<T, jchar>;
        case 'I': return sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>);
        case 'J': return sizeof(T) < 8 || (sizeof(T) == 8 && std::is_signed_v<T>);
        default: return false;
        }
    } else {
        return false;
    }
}

template <char K, class T>
inline void putPlain(jvalue& v, const T& x)
{
    if constexpr (K == 'L') {
        if constexpr (IsLocal<T>::value) v.l = x.get();
        else v.l = x;
    } else if constexpr (K == 'Z') {
        v.z = static_cast<jboolean>(x);
    } else if constexpr (K == 'B') {
        v.b = static_cast<jbyte>(x);
    } else if constexpr (K == 'C') {
        v.c = x;
    } else if constexpr (K == 'S') {
        v.s = static_cast<jshort>(x);
    } else if constexpr (K == 'I') {
        v.i = static_cast<jint>(x);
    } else if constexpr (K == 'J') {
        v.j = static_cast<jlong>(x);
    } else if constexpr (K == 'F') {
        v.f = x;
    } else {
        v.d = x;
    }
}

// An argument that becomes a Java object through the context (j-forms.h
// specialises it): fits(sig, k) says whether it may stand for argument k,
// make(ctx, value, &ref) makes the object (deleted after the call) and
// returns 0, or the code of its failure with what it posted.
template <class T>
struct ArgForm {
    static constexpr bool kKnown = false;
    static constexpr bool fits(const char*, int) { return false; }
};

// What a call through a context hands its result to (j-forms.h specialises
// it): fits(sig) says whether the method's result may go there; deliver(ctx,
// env, value, form) takes a successful call's object result (a local
// reference the call deletes) and returns 0 or the code of its failure;
// kSuffix follows the trace label.
template <class T>
struct ResultForm {
    static constexpr bool kKnown = false;
    static constexpr bool fits(const char*) { return false; }
    static constexpr const char* kSuffix = "";
};

// What most forms are: a value taken only from a successful call (a failure
// leaves the caller's output as it was), no suffix to the trace label.
struct KnownResult {
    static constexpr bool kKnown = true;
    static constexpr bool kSettlesFailure = false;
    static constexpr const char* kSuffix = "";
};

// No result (a void method).
struct NoResult {};

template <JMethodId M, class Out>
constexpr bool resultFits()
{
    if constexpr (std::is_same_v<Out, NoResult>) return kResult<M> == 'V';
    else if constexpr (std::is_same_v<Out, std::nullptr_t>) return kResult<M> != 'V';
    else if constexpr (kResult<M> != 'V' && std::is_same_v<Out, Result<M>*>) return true;
    else return ResultForm<Out>::fits(kJMethods[M].sig);
}

// A bare nullptr where a String goes says neither a Java null nor a NULL text
// (the empty one, through a context): the caller casts it to the one meant.
template <JMethodId M, size_t I, class T>
constexpr bool argFits(bool throughContext)
{
    if (std::is_same_v<T, std::nullptr_t> && jsig::argIs(kJMethods[M].sig, static_cast<int>(I), "Ljava/lang/String;"))
        return false;
    return plainFits<T>(kArg<M, I>) || (throughContext && ArgForm<T>::fits(kJMethods[M].sig, static_cast<int>(I)));
}

template <JMethodId M, bool ThroughContext, class... A, size_t... I>
constexpr bool argsFit(std::index_sequence<I...>)
{
    return (argFits<M, I, std::decay_t<A>>(ThroughContext) && ...);
}

template <JMethodId M, JMethodKind Kind, bool ThroughContext, class Out, class... A>
constexpr void check()
{
    static_assert(kJMethods[M].kind == Kind, "the row is of another kind of method (instance, static, constructor)");
    static_assert(sizeof...(A) == kArgCount<M>, "the call's arguments differ in number from the row's signature");
    static_assert(argsFit<M, ThroughContext, A...>(std::index_sequence_for<A...>{}),
                  "an argument is not of the kind the row's signature names at its place");
    static_assert(resultFits<M, Out>(), "the result cannot go where the call puts it");
}

// The Java objects the arguments were made into, deleted after the call.
template <size_t N>
struct Refs {
    JNIEnv* env;
    jobject refs[N ? N : 1] = {};
    explicit Refs(JNIEnv* e) : env(e) {}
    ~Refs()
    {
        for (jobject r : refs)
            if (r && env) env->DeleteLocalRef(r);
    }
    Refs(const Refs&) = delete;
    Refs& operator=(const Refs&) = delete;
};

template <JMethodId M, size_t I, class Ctx, class T, size_t N>
inline int makeArg(Ctx* ctx, const T& x, jvalue* v, Refs<N>& refs)
{
    using D = std::decay_t<T>;
    if constexpr (plainFits<D>(kArg<M, I>)) {
        putPlain<kArg<M, I>>(v[I], x);
        return 0;
    } else {
        const int rc = ArgForm<D>::make(ctx, x, &refs.refs[I]);
        v[I].l = refs.refs[I];
        return rc;
    }
}

// The arguments in order; the first that cannot be made ends with its code.
template <JMethodId M, class Ctx, size_t N, class... A, size_t... I>
inline int makeArgs([[maybe_unused]] Ctx* ctx, [[maybe_unused]] jvalue* v, [[maybe_unused]] Refs<N>& refs,
                    std::index_sequence<I...>, const A&... a)
{
    int rc = 0;
    (void)((rc = makeArg<M, I>(ctx, a, v, refs), rc == 0) && ...);
    return rc;
}

template <JMethodId M, class... A, size_t... I>
inline void putArgs([[maybe_unused]] jvalue* v, std::index_sequence<I...>, const A&... a)
{
    (putPlain<kArg<M, I>>(v[I], a), ...);
}

template <JMethodId M, class Out, class... A>
inline void trace(const A&... a)
{
    constexpr const char* label = kJMethods[M].trace;
    constexpr int n = jsig::traceInts(label);
    static_assert(n <= 2, "a trace label shows at most two ints");
    int ints[2] = {0, 0};
    if constexpr (n >= 1) ints[0] = static_cast<int>(std::get<0>(std::tie(a...)));
    if constexpr (n >= 2) ints[1] = static_cast<int>(std::get<1>(std::tie(a...)));
    if constexpr (std::is_same_v<Out, NoResult> || std::is_same_v<Out, std::nullptr_t> || std::is_pointer_v<Out>)
        jTraceRowLabel(label, "", ints);
    else
        jTraceRowLabel(label, ResultForm<Out>::kSuffix, ints);
}

template <JOnFail F, class Ctx>
inline int failed(Ctx* ctx, int rc)
{
    if constexpr (F == JOnFail::Post) {
        return jFail(ctx);
    } else if constexpr (F == JOnFail::Syntax) {
        jFail(ctx);
        return ER_SYNTAX;
    } else if constexpr (F == JOnFail::Pending) {
        return rc;
    } else {
        if (JNIEnv* env = jCtxEnv(ctx)) env->ExceptionClear();
        return F == JOnFail::Ignore ? 0 : rc;
    }
}

// The JNI call itself, its result put where Out says. 0, or ER_GENERAL with
// the exception pending.
template <JMethodId M, class Out>
inline int run(JNIEnv* env, jobject obj, jclass cls, jmethodID mid, const jvalue* v, const Out& out,
               jobject* kept)
{
    constexpr char R = kResult<M>;
    constexpr bool isStatic = kJMethods[M].kind == JMethodKind::Static;
    if constexpr (R == 'V') {
        if constexpr (isStatic) Jni<R>::callStatic(env, cls, mid, v);
        else Jni<R>::call(env, obj, mid, v);
    } else {
        Result<M> r;
        if constexpr (isStatic) r = Jni<R>::callStatic(env, cls, mid, v);
        else r = Jni<R>::call(env, obj, mid, v);
        if constexpr (std::is_same_v<Out, std::nullptr_t>) {
            if constexpr (R == 'L') {
                if (r) env->DeleteLocalRef(r);
            }
        } else if constexpr (std::is_pointer_v<Out>) {
            if (out) *out = r;
        } else {
            *kept = r;
        }
    }
    return env->ExceptionCheck() ? ER_GENERAL : 0;
}

// A call through a context; Traced: with the row's trace label.
template <JMethodId M, JOnFail F, bool Traced, class Ctx, class Out, class... A>
int call(Ctx* ctx, jobject obj, const Out& out, const A&... a)
{
    constexpr JMethodDef row = kJMethods[M];
    constexpr bool isStatic = row.kind == JMethodKind::Static;
    check<M, row.kind, true, Out, A...>();
    static_assert(row.kind != JMethodKind::Constructor, "a constructor row is called through jNew");
    if constexpr (Traced && row.trace != nullptr) {
        if (g_jcallTrace) trace<M, Out>(a...);
    }
    JNIEnv* env = jCtxEnv(ctx);
    jclass cls = nullptr;
    jmethodID mid = nullptr;
    if constexpr (isStatic) {
        cls = jCachedClass(row.cls);
        mid = jCachedMethod(M);
        if (!env || !cls || !mid) return ER_GENERAL;
    }
    constexpr size_t N = sizeof...(A);
    jvalue v[N ? N : 1];
    Refs<N> refs(env);
    if (int rc = makeArgs<M>(ctx, v, refs, std::index_sequence_for<A...>{}, a...)) return rc;
    int rc = 0;
    if constexpr (!isStatic) rc = jResolve(env, obj, M, &mid);
    JLocal<jobject> kept(env);
    if (rc == 0) rc = run<M>(env, obj, cls, mid, v, out, kept.out());
    if (rc) {
        const int code = failed<F>(ctx, rc);
        if constexpr (ResultForm<Out>::kKnown) {
            if constexpr (ResultForm<Out>::kSettlesFailure) ResultForm<Out>::settle(ctx, env, kept.get(), out);
        }
        return code;
    }
    if constexpr (ResultForm<Out>::kKnown) return ResultForm<Out>::deliver(ctx, env, kept.get(), out);
    return 0;
}

template <JMethodId M, class Out, class... A>
inline int invoke(JNIEnv* env, jobject obj, const Out& out, const A&... a)
{
    check<M, JMethodKind::Instance, false, Out, A...>();
    jmethodID mid;
    if (int rc = jResolve(env, obj, M, &mid)) return rc;
    constexpr size_t N = sizeof...(A);
    jvalue v[N ? N : 1];
    putArgs<M>(v, std::index_sequence_for<A...>{}, a...);
    return run<M>(env, obj, nullptr, mid, v, out, nullptr);
}

template <JMethodId M, class Out, class... A>
inline int invokeOut(JNIEnv* env, jobject obj, const Out& out, const A&... a)
{
    static_assert(std::is_pointer_v<Out> || std::is_same_v<Out, std::nullptr_t>,
                  "a bare call's result goes to a pointer to the method's JNI result type");
    return invoke<M>(env, obj, out, a...);
}

}  // namespace jcall

template <JMethodId M, class... A>
inline int jInvoke(JNIEnv* env, jobject obj, const A&... a)
{
    if constexpr (jcall::kResult<M> == 'V') return jcall::invoke<M>(env, obj, jcall::NoResult{}, a...);
    else return jcall::invokeOut<M>(env, obj, a...);
}

template <JMethodId M, JOnFail F = kJMethods[M].onFail, class Ctx, class... A>
inline int jCall(Ctx* ctx, jobject obj, const A&... a)
{
    if constexpr (jcall::kResult<M> == 'V') return jcall::call<M, F, true>(ctx, obj, jcall::NoResult{}, a...);
    else return jcall::call<M, F, true>(ctx, obj, a...);
}

// jCall without the row's trace label, for a body that wrote its own.
template <JMethodId M, JOnFail F = kJMethods[M].onFail, class Ctx, class... A>
inline int jCallUntraced(Ctx* ctx, jobject obj, const A&... a)
{
    if constexpr (jcall::kResult<M> == 'V') return jcall::call<M, F, false>(ctx, obj, jcall::NoResult{}, a...);
    else return jcall::call<M, F, false>(ctx, obj, a...);
}

template <JMethodId M, JOnFail F = kJMethods[M].onFail, class Ctx, class... A>
inline int jCallStatic(Ctx* ctx, const A&... a)
{
    return jCall<M, F>(ctx, nullptr, a...);
}

// Whether a static method's class and id are cached (a call can be made).
template <JMethodId M>
inline bool jHasStatic()
{
    static_assert(kJMethods[M].kind == JMethodKind::Static, "the row is no static method");
    return jCachedClass(kJMethods[M].cls) && jCachedMethod(M);
}

// Writes the row's trace label while the trace switch is on, for a body
// that makes its calls untraced.
template <JMethodId M, class... Ints>
inline void jTraceRow(Ints... ints)
{
    static_assert(sizeof...(Ints) == static_cast<size_t>(jsig::traceInts(kJMethods[M].trace)),
                  "the row's trace label shows another number of ints");
    if (!g_jcallTrace) return;
    const int shown[2] = {static_cast<int>(ints)..., };
    jTraceRowLabel(kJMethods[M].trace, "", shown);
}

// new Class(args...) through a cached constructor, else one looked up by
// name; null on failure (an exception may be pending).
jobject jNewA(JNIEnv* env, JMethodId ctor, const jvalue* args);

template <JMethodId M, class... A>
inline jobject jNew(JNIEnv* env, const A&... a)
{
    jcall::check<M, JMethodKind::Constructor, false, jcall::NoResult, A...>();
    constexpr size_t N = sizeof...(A);
    jvalue v[N ? N : 1];
    jcall::putArgs<M>(v, std::index_sequence_for<A...>{}, a...);
    return jNewA(env, M, v);
}
