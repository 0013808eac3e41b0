// The call dispatcher: every dispatched ODBC entry point hands its descriptor,
// its handle id and its arguments to CallODBC, which validates the handle,
// serialises the call on its connection and runs the implementation.
#pragma once
#include <cstdint>
#include <type_traits>

#include "odbc/entry/odbc_api.h"
#include "odbc/handles/handle_id.h"
#include "plat/plat_lock.h"

struct AgentBinding;
struct Conn;
struct DiagMsg;

enum HandleKind : int32_t {
    HK_NONE = 1,   // no handle argument (environment allocation)
    HK_ENV = 2,
    HK_DBC = 3,
    HK_STMT = 4,
    HK_DESC = 5,
};

// The arguments of one call, each widened by the entry point into a 64-bit
// slot, in the order the entry point passed them (charKind last). The call
// table's implementations read them by position into their worker's
// parameters (FromSlot in call_thunk.h; a slot past the end reads 0).
struct CallArgs {
    const uint64_t* slots;
    int count;
    int32_t kind;    // HandleKind of the call's handle
};

using CallImpl = SQLRETURN (*)(void* handle, CallArgs& args);

// One static record per entry point and handle type.
struct ODBCCallDesc {
    const char* name;        // trace name without "SQL"
    const char* argFormat;   // printf format of the arguments after the handle; "" = none
    int32_t asyncCapable;
    int32_t resetDiag;       // 1: clear the handle's diagnostics first
    int32_t handleKind;      // HandleKind of the first argument
    CallImpl impl;
};

// Runs one dispatched call. args holds nargs slots (the arguments after the
// handle id; for HK_NONE all arguments, and id is ignored).
//
// Calls on one connection (its statements and descriptors included) run one
// at a time: a call from another thread waits until the running one has
// ended, then looks its handle up again (it may have been freed meanwhile).
// Only a call that would enter the connection again from the thread running
// a call on it is refused (function sequence error); it leaves its handle
// alone, and the refused thread reads the sequence error back through the
// diagnostic functions on that handle until its next call there. The
// diagnostic functions read a handle's own records beside a running
// statement or descriptor call on another handle of the connection without
// waiting: an implementation changes the diagnostics of its own handle
// only, and a statement or descriptor call frees no other handle.
SQLRETURN CallODBC(const ODBCCallDesc* desc, HandleId id, const uint64_t* args, int nargs);

// Runs fn(arg) where the driver may enter the Java VM: on the calling
// thread, or, when it calls on a stack the application made itself, on the
// driver's thread that serves it (stackcall.h) while it waits, as its call:
// the same call number, the same thread for the connection's busy checks,
// and a refusal kept for it. CallODBC runs every dispatched call so;
// SQLCancel, which is not dispatched, does the same. A call made while the
// calling thread holds one of the driver's locks (a signal handler's that
// interrupted the driver on its thread) fails at once (SQL_ERROR, no
// diagnostics) instead of waiting for itself.
SQLRETURN DispatchOnThreadStack(SQLRETURN (*fn)(void*), void* arg);

// The busy marker of a connection: the handle object whose call runs on it
// (cn_busy) and the thread running that call. Marked under the handle lock.
void ConnMarkBusy(Conn* conn, void* handle);
// Ends the mark and wakes the calls waiting for the connection.
void ConnClearBusy(Conn* conn);
// Under the handle lock, while conn is marked with a statement call of
// another thread (or of this one, from inside it): marks that call
// cancelled, so that it ends as one (see StmtCancelledCallEnds), and gives
// its number. False when the call is ending already: the caller then waits
// for the connection like any call and finds the statement idle.
bool ConnCancelRunningCall(Conn* conn, uint64_t* call);
// Under the handle lock: whether the calling thread holds the mark.
bool ConnBusyHere(const Conn* conn);
// Under the handle lock: whether conn is marked by a call of the process
// this one was made from by fork. That call's thread is not here, and the
// mark never ends: a call fails with ER_FORKED instead of waiting for it.
bool ConnBusyInParent(const Conn* conn);
// The connection's lock (cn_lock) for a call marked on it, for a scope (a
// null conn takes nothing). Not taken, held() false, in a child made by fork
// where a DTC branch the parent prepared holds it, which never ends there:
// the call fails with ER_FORKED instead of waiting.
class ConnLockHold {
public:
    explicit ConnLockHold(Conn* conn);
    ~ConnLockHold();
    ConnLockHold(const ConnLockHold&) = delete;
    ConnLockHold& operator=(const ConnLockHold&) = delete;
    bool held() const { return held_; }

private:
    PlatXLock* lock_;
    bool held_;
};
// Under the handle lock, held once by the calling thread, while conn is
// marked: gives the lock up until a mark ends (this connection's or
// another's). The caller looks its handle up again afterwards.
void ConnAwaitIdle(Conn* conn);
// The number of calls waiting for their connection at this moment (the
// tests wait on it to order their threads).
int DispatchWaitingCalls();

// Widens one argument into its slot: signed values with their sign,
// unsigned ones with zeros, pointers by address.
template <class T>
constexpr uint64_t ArgSlot(T v)
{
    if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v));
    } else if constexpr (std::is_enum_v<T>) {
        return ArgSlot(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<uint64_t>(static_cast<int64_t>(v));
    } else {
        return static_cast<uint64_t>(v);
    }
}

template <class... A>
SQLRETURN Dispatch(const ODBCCallDesc& desc, HandleId id, A... args)
{
    const uint64_t slots[sizeof...(A) + 1] = {ArgSlot(args)..., 0};
    return CallODBC(&desc, id, slots, static_cast<int>(sizeof...(A)));
}

// The handle id an application passed: the low 32 bits of the handle value.
// A value with bits above them names no handle.
inline HandleId HandleIdOf(const void* handle)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    return (v >> 32) ? 0 : static_cast<HandleId>(v);
}

// Fields of the common handle header, by handle kind (HK_ENV..HK_DESC).
int32_t* HandleErrorField(void* handle, int32_t kind);
DiagMsg** HandleMsgList(void* handle, int32_t kind);
int16_t* HandleDiagRecNo(void* handle, int32_t kind);

// Stores a pending error code on a handle and returns SQL_ERROR.
SQLRETURN HandleFail(void* handle, int32_t kind, int code);

// Inside an environment implementation (entered holding the handle lock
// once): gives the handle lock up for the scope, so that work waiting on a
// database does not hold up every call of the process. The connections the
// work touches must be marked busy first (EnvrMarkBusy), which keeps other
// calls, and the freeing of the environment, away from them meanwhile.
class HandleLockRelease {
public:
    HandleLockRelease();
    ~HandleLockRelease();
    HandleLockRelease(const HandleLockRelease&) = delete;
    HandleLockRelease& operator=(const HandleLockRelease&) = delete;
};

// Called once the agent is bound to a connection: the first call fixes for
// the process whether the global agent lock is taken.
void AgentSetLockMode(const AgentBinding* binding);

// Name of a return code as the trace shows it ("SUCCESS", "NO_DATA_FOUND"...).
const char* ReturnCodeName(int rc);

// Records an error for the calling thread alone on a handle that a call of
// another thread owns: the thread reads it through the diagnostic functions
// on that handle until its next call there, as a refused call's.
void HandleFailHere(int32_t kind, HandleId id, int code);

// Stores a pending error on the live handle of the kind named by id, if
// there is one (for entry points that look their handle up again after the
// dispatched call).
void HandleSetPendingError(int32_t kind, HandleId id, int code);
