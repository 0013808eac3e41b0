// The two ends of a dispatched call, tied by the compiler to the worker's own
// signature: an entry point packs exactly the worker's parameter types into
// the dispatcher's slots (DispatchTo), and the thunk the call table stores
// unpacks the slots into those types again (CallThunk). A wrong order or
// count between the two does not compile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

template <class... T>
struct TypeList {};

// The HandleKind a worker's first parameter stands for: 0 when it is no
// handle object (the worker of a call without a handle), -1 for AnyHandle.
template <class T>
inline constexpr int32_t kWorkerHandleKind = 0;
template <>
inline constexpr int32_t kWorkerHandleKind<Envr*> = HK_ENV;
template <>
inline constexpr int32_t kWorkerHandleKind<Conn*> = HK_DBC;
template <>
inline constexpr int32_t kWorkerHandleKind<Stmt*> = HK_STMT;
template <>
inline constexpr int32_t kWorkerHandleKind<Desc*> = HK_DESC;
template <>
inline constexpr int32_t kWorkerHandleKind<AnyHandle> = -1;

// A worker's parameters, split into its handle object and the arguments the
// entry point passes.
template <class Fn>
struct WorkerSig;
template <class First, class... Rest>
struct WorkerSig<SQLRETURN (*)(First, Rest...)> {
    static constexpr int32_t handleKind = kWorkerHandleKind<First>;
    using Handle = std::conditional_t<handleKind != 0, First, void>;
    using Args = std::conditional_t<handleKind != 0, TypeList<Rest...>, TypeList<First, Rest...>>;
};

template <auto Worker>
using WorkerSigOf = WorkerSig<std::remove_cv_t<decltype(Worker)>>;

// Whether a call-table row of the given HandleKind may run the worker.
template <auto Worker>
constexpr bool WorkerServesKind(int32_t rowKind)
{
    constexpr int32_t kind = WorkerSigOf<Worker>::handleKind;
    if (kind == -1) return rowKind >= HK_ENV && rowKind <= HK_DESC;
    return kind == 0 ? rowKind == HK_NONE : kind == rowKind;
}

// One slot back in the type its entry point widened it from.
template <class T>
inline T FromSlot(const CallArgs& a, int i)
{
    const uint64_t v = i < a.count ? a.slots[i] : 0;
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(v));
    } else if constexpr (std::is_enum_v<T>) {
        return static_cast<T>(static_cast<std::underlying_type_t<T>>(v));
    } else {
        static_assert(std::is_integral_v<T>, "a slot holds a pointer or an integer");
        return static_cast<T>(v);
    }
}

template <class H>
inline H HandleFromCall(void* obj, int32_t kind)
{
    if constexpr (std::is_same_v<H, AnyHandle>) return AnyHandle{obj, kind};
    else return static_cast<H>(obj);
}

template <auto Worker, class... P, size_t... I>
inline SQLRETURN Unpack(void* obj, CallArgs& a, TypeList<P...>, std::index_sequence<I...>)
{
    using Sig = WorkerSigOf<Worker>;
    if constexpr (Sig::handleKind != 0) {
        return Worker(HandleFromCall<typename Sig::Handle>(obj, a.kind), FromSlot<P>(a, static_cast<int>(I))...);
    } else {
        return Worker(FromSlot<P>(a, static_cast<int>(I))...);
    }
}

template <class... P>
constexpr std::index_sequence_for<P...> IndicesOf(TypeList<P...>)
{
    return {};
}

// The implementation a call-table row stores for a worker.
template <auto Worker>
SQLRETURN CallThunk(void* obj, CallArgs& a)
{
    using Args = typename WorkerSigOf<Worker>::Args;
    return Unpack<Worker>(obj, a, Args{}, IndicesOf(Args{}));
}

// Dispatches a call to a row running Worker. The arguments must have exactly
// the types of the worker's parameters after its handle: where an entry
// point's own type differs, it converts by name (static_cast<SQLPOINTER>
// for a buffer of either width, HandleIdOf for a handle passed as a value).
template <auto Worker, class... A>
inline SQLRETURN DispatchTo(const ODBCCallDesc& desc, HandleId id, A... args)
{
    static_assert(std::is_same_v<TypeList<A...>, typename WorkerSigOf<Worker>::Args>,
                  "the entry point's arguments differ from its worker's parameters (count, order or type)");
    return Dispatch(desc, id, args...);
}
