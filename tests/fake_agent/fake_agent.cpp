/*
 * Plays the agent inside the test process: the fake_ operations answer the driver from one
 * in-memory State, and the fake_agent_ functions let a test script that state and read it back. An
 * operation builds a Call, which records it and may hold it at a gate; then an override, a
 * scripted result or the built-in behaviour gives the answer, and the Call stores the code in the
 * record. State has a single mutex, which is not recursive, so code inside locked() must not call
 * a function that takes the lock itself.
 */
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "agent/agent_conninfo.h"
#include "agent/agent_err.h"
#include "agent/agent_items.h"
#include "agent/errcodes.h"
#include "agent/xid.h"
#include "fake_agent_ops.h"
#include "plat/plat_sync.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "rowset/rowstatus.h"

namespace {

constexpr int32_t kServerHandle = static_cast<int32_t>(0xAAAA0000u);
// The high half of a handle tells its kind and the low half is a running number: the first
// connection is 0xBBBB0000, the second 0xBBBB0001. fake_agent_live_handles takes the same high
// halves, shifted down, as its kind.
constexpr uint32_t kConnTag = 0xBBBB0000u;
constexpr uint32_t kStmtTag = 0xCCCC0000u;
// Takes the message first and the SQLSTATE second, the reverse of their order in ErrorEntry.
// Message "gone" with state HY010 ends in gone[SQLSTATE:HY010].
constexpr char kErrorFormat[] = "[Vantor Edition]%s[SQLSTATE:%s]";

// The value type sits in the low four bits of an id's top byte. For 0x22010009 the mask leaves
// 0x02000000, an integer; for 0x11010000 it leaves 0x01000000, a text.
constexpr uint32_t kPropTypeMask = 0x0F000000u;
constexpr uint32_t kPropTypeStr = 0x01000000u;
constexpr uint32_t kPropTypeInt = 0x02000000u;

struct ErrorEntry {
    std::string sqlstate;
    // Of a whole list only the first entry's native code reaches the caller, as the code of the
    // message list.
    int32_t native;
    std::string message;
};

// One planned answer for a slot. The scripts of a slot queue up and the front one answers until
// its times run out, so code 5 for two calls followed by code 0 for one call gives 5, 5, 0.
struct Script {
    int code;
    // Counted down by Call::scripted; at 0 the entry leaves the queue. With -1 nothing is counted,
    // so the entry stays in front and scripts queued behind it are not reached before a reset.
    int times;          // -1: every call
    bool withError;
    ErrorEntry error;
};

// isText tells which of the other two fields was filled. The reader still answers in the form the
// id asks for, so a mismatch reads as 0 or as an empty string.
struct Property {
    bool isText;
    int32_t number;
    std::string text;
};

// The cells an agent-driven data-at-execution exchange still asks for.
struct DaeWalk {
    // Filled row by row and, within a row, column by column; fake_ParamData asks in this order.
    std::vector<std::pair<int32_t, int32_t>> asks;   // item, row
    // Index of the cell to ask for next. Once it equals asks.size() the walk is still open: one
    // more fake_ParamData has to come and close it.
    size_t next = 0;
    // Stays -1 until fake_ParamData has asked for a cell, which is how fake_PutData recognises
    // data that comes too early.
    int32_t item = -1;        // asked last
    int32_t row = -1;
    bool setpos = false;
    int32_t rows = 0;         // rows of the positioned operation
    // Used with rows to build the status array when the last fake_ParamData ends a positioned
    // operation; an execute passes 0 and reports no statuses.
    int16_t status = 0;       // what each of them becomes
};

// A held slot: calls wait on release; entered tells the test one arrived.
struct Gate {
    PlatEvent entered{true, false};
    PlatEvent release{true, false};
};

// Everything the fake remembers, guarded by mu. The maps are keyed by handle or by slot number.
// The DATASET pointers are owned here and go through free_rows when they are replaced, forgotten
// or reset.
struct State {
    std::mutex mu;
    std::vector<FakeCall> calls;
    std::vector<FakeConnectInfo> connects;
    // A count and not a set of handles, since each open answers the same kServerHandle; that
    // handle is valid while the count is above zero.
    int serverOpens = 0;
    std::set<int32_t> conns;
    std::map<int32_t, int32_t> stmtConn;   // statement -> its connection
    uint32_t nextConn = 0;
    uint32_t nextStmt = 0;
    // Errors waiting per handle. fake_GetErrors hands a list out once and removes it.
    std::map<int32_t, std::vector<ErrorEntry>> errors;
    // Keyed by handle and property id. Handle 0 holds the defaults fake_GetProperty falls back to.
    std::map<std::pair<int32_t, uint32_t>, Property> props;
    std::map<int32_t, std::string> cursorNames;
    std::map<int32_t, DATASET*> paramRows;  // parameter rowsets taken over
    std::map<int, std::deque<Script>> scripts;
    // Kept under one generic function type and cast back to the operation's own signature before
    // the call, so a test must register a function of exactly that signature.
    std::map<int, void (*)()> overrides;
    // Shared ownership, because a release takes the gate out of this map while held calls still
    // wait on its event.
    std::map<int, std::shared_ptr<Gate>> gates;
    std::vector<COLDESC> resultCols;
    DATASET* resultRows = nullptr;
    std::map<int32_t, int32_t> fetchPos;     // statement -> next result row
    std::vector<COLDESC> paramDescs;
    std::map<int32_t, std::vector<FakeSummary>> summaries;
    std::map<int32_t, DATASET*> setposValues;   // taken over
    std::map<int32_t, std::vector<uint16_t>> setposCols;
    std::map<int32_t, DaeWalk> walks;
    std::vector<FakePiece> pieces;
};

// Never destroyed: a driver unloaded at process exit still disconnects its
// connections after the exit handlers have run.
State& state()
{
    // The initialisation of a local static is thread-safe in C++, so the first use may come from
    // several threads at once.
    static State* const s = new State;
    return *s;
}

// Cuts the text to size - 1 characters and terminates it. Null becomes an empty string because
// passing null for %s is undefined.
void copy_text(char* dst, size_t size, const char* src)
{
    if (!src) src = "";
    snprintf(dst, size, "%s", src);
}

// The struct itself goes to free(), so the rowset must have come from the malloc family and not be
// a local or a member of something else. Null is accepted, which lets callers pass a map slot that
// was just created.
void free_rows(DATASET* ds)
{
    if (!ds) return;
    DS_Free(ds);
    free(ds);
}

// Under the lock.
bool is_conn(State& s, int32_t h) { return s.conns.count(h) != 0; }
bool is_stmt(State& s, int32_t h) { return s.stmtConn.count(h) != 0; }
bool is_server(State& s, int32_t h) { return h == kServerHandle && s.serverOpens > 0; }
bool is_any(State& s, int32_t h) { return is_server(s, h) || is_conn(s, h) || is_stmt(s, h); }

// Removes what is stored under a handle and frees the rowsets taken over for it. Servers,
// connections and statements all use it; lookups that do not apply to a kind find nothing. The
// lock must be held.
void forget_handle(State& s, int32_t h)
{
    s.errors.erase(h);
    s.cursorNames.erase(h);
    for (auto it = s.props.begin(); it != s.props.end();) {
        // erase returns the element after the removed one, so the iterator is advanced by hand
        // only when nothing was removed.
        if (it->first.first == h) it = s.props.erase(it);
        else ++it;
    }
    auto rows = s.paramRows.find(h);
    if (rows != s.paramRows.end()) {
        free_rows(rows->second);
        s.paramRows.erase(rows);
    }
    auto values = s.setposValues.find(h);
    if (values != s.setposValues.end()) {
        free_rows(values->second);
        s.setposValues.erase(values);
    }
    s.setposCols.erase(h);
    s.summaries.erase(h);
    // An exchange the statement still waits in stays on record after it
    // goes (fake_agent_dae_pending): the driver freed it without a word.
}

// Needs the lock. It changes stmtConn, so it must not run inside a loop over that map.
void drop_stmt(State& s, int32_t h)
{
    s.stmtConn.erase(h);
    forget_handle(s, h);
}

// The lifetime of one operation: recorded on arrival, held when the test
// asked, then overridden, scripted or left to the fake's own work.
class Call {
public:
    // Records the call, then waits if the slot has a gate. At most six arguments are kept and the
    // text is cut to the record's size. The record is in place before the wait, so a test can read
    // it while the call is held; done stays 0 until a result is stored.
    Call(int slot, int32_t handle, std::initializer_list<int64_t> args = {}, const char* text = nullptr)
        : slot_(slot)
    {
        std::shared_ptr<Gate> gate;
        {
            State& s = state();
            std::lock_guard<std::mutex> lock(s.mu);
            FakeCall c{};
            c.seq = static_cast<int32_t>(s.calls.size()) + 1;
            c.slot = slot;
            c.handle = handle;
            c.thread = static_cast<uint32_t>(gettid());
            int i = 0;
            for (int64_t a : args)
                if (i < 6) c.arg[i++] = a;
            copy_text(c.text, sizeof c.text, text);
            s.calls.push_back(c);
            // An index and not a pointer, because later calls can make the vector move its
            // elements.
            index_ = s.calls.size() - 1;
            auto g = s.gates.find(slot);
            if (g != s.gates.end()) gate = g->second;
            // The override is picked up on arrival, so changing it while the call is held has no
            // effect on this call. Scripts are looked up after the gate, so one queued during the
            // hold still applies.
            auto o = s.overrides.find(slot);
            if (o != s.overrides.end()) override_ = o->second;
        }
        // The wait happens outside the lock. With the mutex held here, fake_agent_release could
        // not get at the gate and the test would hang.
        if (gate) {
            gate->entered.set();
            gate->release.wait();
        }
    }
    // One object stands for one entry in calls, so it is not copied.
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Null when no override was found, so callers can test the result directly. Fn must be the
    // exact type of the operation, since calling through another function type is undefined.
    template <typename Fn>
    Fn override_fn() const
    {
        return reinterpret_cast<Fn>(override_);
    }

    // True when a scripted result applies; the error it carries, if any,
    // replaces the list of errorHandle.
    bool scripted(int32_t errorHandle)
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.scripts.find(slot_);
        // A queue that ran empty stays in the map, so both a missing and an empty one mean that
        // nothing is scripted.
        if (it == s.scripts.end() || it->second.empty()) return false;
        Script& sc = it->second.front();
        result_ = sc.code;
        // The whole list is replaced by the one scripted error. Handle 0, which fake_ServerOpen
        // passes, stores none.
        if (sc.withError && errorHandle != 0) s.errors[errorHandle] = {sc.error};
        // Must come after the code and the error were copied, because pop_front destroys sc. A
        // times of 2 drops to 1 and stays, then to 0 and leaves; -1 fails the first test and is
        // left alone.
        if (sc.times > 0 && --sc.times == 0) it->second.pop_front();
        store_locked(s);
        return true;
    }

    // Stores the final code and returns it, so an operation can end in one return statement. It
    // takes the lock itself: a locked() call in its argument has finished by then, but done must
    // not be called from inside one.
    int done(int result)
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mu);
        result_ = result;
        store_locked(s);
        return result;
    }

    int result() const { return result_; }

private:
    void store_locked(State& s)
    {
        // fake_agent_reset may have cleared the records while this call was under way, leaving the
        // index past the end; the result is then dropped.
        if (index_ < s.calls.size()) {
            s.calls[index_].result = result_;
            s.calls[index_].done = 1;
        }
    }

    int slot_;
    size_t index_ = 0;
    void (*override_)() = nullptr;
    int result_ = 0;
};

// Turns a pointer into a number for the call record, so a test can compare it with its own pointer
// or see null as 0.
int64_t addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// Runs f on the state under its lock and returns what f returns.
template <typename F>
auto locked(F f)
{
    // The return type comes from f, and all returns in one lambda must agree on it. That is why
    // error codes are cast to int wherever a plain 0 is returned beside them. f runs with the lock
    // held and must not take it again.
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return f(s);
}

// The common shape of an operation on a handle of one kind with nothing of
// its own to do.
template <typename Fn, typename... Args>
int plain_op(bool (*known)(State&, int32_t), int unknownCode, int32_t h, Call& c, Args... args)
{
    // The order is override, script, handle check, so a scripted answer wins even for an unknown
    // handle. Callers name Fn themselves because the cast of the override depends on it.
    if (auto fn = c.override_fn<Fn>()) return c.done(fn(h, args...));
    if (c.scripted(h)) return c.result();
    bool ok = locked([&](State& s) { return known(s, h); });
    return c.done(ok ? 0 : unknownCode);
}

// Cuts the text to the buffer and terminates it. outlen gets the number of characters copied, not
// the full length: "jdbc" with a buflen of 3 gives "jd" and 2. Without a buffer the length is 0
// and the call still succeeds.
int copy_out(const std::string& text, char* buf, uint16_t buflen, uint16_t* outlen)
{
    if (!buf || buflen == 0) {
        if (outlen) *outlen = 0;
        return 0;
    }
    size_t n = text.size() < static_cast<size_t>(buflen - 1) ? text.size() : static_cast<size_t>(buflen - 1);
    memcpy(buf, text.data(), n);
    buf[n] = '\0';
    if (outlen) *outlen = static_cast<uint16_t>(n);
    return 0;
}

// Takes ownership in every case: the rowset is held for the statement, or freed at once when the
// statement is unknown. The caller must not free it afterwards.
void take_rows(int32_t stmt, DATASET* rows)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!is_stmt(s, stmt)) {
        free_rows(rows);
        return;
    }
    DATASET*& held = s.paramRows[stmt];
    // The same rowset may be handed over twice; freeing it then would leave held pointing at
    // released memory. For a first rowset held is null, which free_rows accepts.
    if (held != rows) free_rows(held);
    held = rows;
}

// Under the lock: the summaries an execute or DRV_SetParamDescs carried.
void keep_summaries(State& s, int32_t stmt, uint16_t n, const ParamSummary* plain, const ParamSummaryNamed* named)
{
    // Without descriptions the earlier ones stay, so an execute that brings none still works with
    // those from fake_SetParamDescs.
    if (!is_stmt(s, stmt) || n == 0 || (!plain && !named)) return;
    std::vector<FakeSummary>& out = s.summaries[stmt];
    out.assign(n, FakeSummary{});
    for (uint16_t i = 0; i < n; ++i) {
        // A named entry wraps the same summary and adds a name, so one loop serves both arrays;
        // the named one wins if both are given.
        const ParamSummary& p = named ? named[i].ps : plain[i];
        FakeSummary& f = out[i];
        f.sqlType = p.pb_sqlType;
        f.cType = p.pb_cType;
        f.colSize = p.pb_colSize;
        f.digits = p.pb_digits;
        f.ioType = p.pb_ioType;
        if (named && named[i].name) {
            f.named = 1;
            copy_text(f.name, sizeof f.name, static_cast<const char*>(named[i].name));
        }
    }
}

// Under the lock: starts an exchange over the IND_DAE cells of the rowset;
// false when it has none. An execute's columns are the parameters that are
// not output parameters; a positioned operation's are its column list.
bool start_walk(State& s, int32_t stmt, const DATASET* rows, bool setpos, int16_t status)
{
    if (!rows) return false;
    std::vector<int32_t> itemOf;
    const auto sums = s.summaries.find(stmt);
    if (!setpos && sums != s.summaries.end()) {
        // Builds the map from rowset column to parameter index. With parameters in, out, in the
        // list becomes 0, 2, so a waiting cell in column 1 is asked for as item 2.
        for (size_t i = 0; i < sums->second.size(); ++i)
            if (sums->second[i].ioType != 4 /* SQL_PARAM_OUTPUT */) itemOf.push_back(static_cast<int32_t>(i));
    }
    DaeWalk w;
    w.setpos = setpos;
    w.rows = rows->ds_nrows;
    w.status = status;
    // A column with no entry in itemOf is reported under its own index; for a positioned operation
    // that is true of each column. Both item and row count from 0.
    for (int32_t r = 0; r < rows->ds_nrows; ++r)
        for (int j = 0; j < rows->ds_ncols; ++j)
            if (rows->ds_cols[j].dc_ind[r] == IND_DAE)
                w.asks.emplace_back(static_cast<size_t>(j) < itemOf.size() ? itemOf[static_cast<size_t>(j)] : j, r);
    // Returning before the store keeps a rowset without waiting cells from leaving an empty walk
    // behind, which still_waiting would take for an open exchange.
    if (w.asks.empty()) return false;
    s.walks[stmt] = w;
    return true;
}

// Under the lock: an exchange still open when the statement's next
// operation comes was left by the driver without a word (an agent keeps
// waiting for it). The operation is refused and says why, so that the test
// that left it fails.
int still_waiting(State& s, int32_t stmt)
{
    if (!s.walks.count(stmt)) return 0;
    // Replaces the list, so this reason is the first thing fake_GetErrors returns for the
    // statement.
    s.errors[stmt] = {ErrorEntry{"HY010", 0, "The agent still waits for data at execution on this statement"}};
    return ER_SEQUENCE;
}

// The answer of an execute that ran: the exchange when its rowset waits
// for data, else success.
int execute_answer(int32_t stmt, const DATASET* params)
{
    return locked([&](State& s) {
        // Must stay ahead of any look at params: for an unknown statement take_rows has already
        // freed that rowset.
        if (!is_stmt(s, stmt)) return static_cast<int>(ER_BAD_ARGUMENT);
        // Checked before start_walk, which would overwrite the open exchange and so hide that it
        // was left.
        if (int rc = still_waiting(s, stmt)) return rc;
        return start_walk(s, stmt, params, false, 0) ? static_cast<int>(ER_NEED_DAE) : 0;
    });
}

int16_t* statuses(int32_t n, int16_t value)
{
    // Uses malloc because the array may leave through a C out-parameter. At least one element is
    // requested, since malloc(0) may return null and fake_SetPos would report that as lack of
    // memory.
    auto* out = static_cast<int16_t*>(malloc(static_cast<size_t>(n > 0 ? n : 1) * sizeof(int16_t)));
    for (int32_t i = 0; out && i < n; ++i) out[i] = value;
    return out;
}

}  // namespace

// ---- the operations ------------------------------------------------------

int fake_GetProperty(int32_t h, AgentPropId id, void* buf, uint16_t buflen, uint16_t* outlen)
{
    Call c(SLOT_DRV_GetProperty, h, {id, buflen});
    if (auto fn = c.override_fn<decltype(&fake_GetProperty)>()) return c.done(fn(h, id, buf, buflen, outlen));
    // A scripted code returns without touching buf or outlen.
    if (c.scripted(h)) return c.result();
    Property p{};
    int rc = locked([&](State& s) {
        if (!is_any(s, h)) return static_cast<int>(ER_BAD_ARGUMENT);
        auto it = s.props.find({h, id});
        // A value set for the handle itself wins over the default kept under handle 0.
        if (it == s.props.end()) it = s.props.find({0, id});
        if (it == s.props.end()) return static_cast<int>(ER_NOT_SUPPORTED);
        p = it->second;
        return 0;
    });
    if (rc != 0) return c.done(rc);
    // The id's value type decides the form of the answer, as in the agent.
    switch (id & kPropTypeMask) {
    case kPropTypeInt: {
        int32_t v = p.isText ? 0 : p.number;
        // memcpy, because buf is an untyped pointer whose alignment is not known.
        if (buf) memcpy(buf, &v, sizeof v);
        if (outlen) *outlen = sizeof v;
        return c.done(0);
    }
    case kPropTypeStr:
        return c.done(copy_out(p.isText ? p.text : std::string(), static_cast<char*>(buf), buflen, outlen));
    default:
        return c.done(ER_NOT_SUPPORTED);
    }
}

// The id decides how value is read: as a C string for a text id, otherwise as four bytes. A null
// value is stored as an empty string or 0. The record carries an integer as its second argument
// and a text as its text.
int fake_SetProperty(int32_t h, AgentPropId id, const void* value)
{
    bool isText = (id & kPropTypeMask) == kPropTypeStr;
    int32_t number = 0;
    if (!isText && value) memcpy(&number, value, sizeof number);
    Call c(SLOT_DRV_SetProperty, h, {id, number}, isText ? static_cast<const char*>(value) : nullptr);
    if (auto fn = c.override_fn<decltype(&fake_SetProperty)>()) return c.done(fn(h, id, value));
    if (c.scripted(h)) return c.result();
    int rc = locked([&](State& s) {
        if (!is_any(s, h)) return static_cast<int>(ER_BAD_ARGUMENT);
        s.props[{h, id}] = Property{isText, number, isText && value ? static_cast<const char*>(value) : ""};
        return 0;
    });
    return c.done(rc);
}

// Moves the list out under the lock and formats it afterwards, so the errors are answered once and
// a second call finds none. The array and each text in it are separate heap blocks that go to the
// caller.
int fake_GetErrors(int32_t h, MSGLIST* out)
{
    Call c(SLOT_DRV_GetErrors, h, {addr(out)});
    if (auto fn = c.override_fn<decltype(&fake_GetErrors)>()) return c.done(fn(h, out));
    if (c.scripted(h)) return c.result();
    std::vector<ErrorEntry> list;
    int rc = locked([&](State& s) {
        if (!out || !is_any(s, h)) return static_cast<int>(ER_BAD_ARGUMENT);
        auto it = s.errors.find(h);
        if (it != s.errors.end()) {
            list.swap(it->second);
            s.errors.erase(it);
        }
        return 0;
    });
    if (rc != 0) return c.done(rc);
    out->code = list.empty() ? 0 : static_cast<uint32_t>(list.front().native);
    out->count = 0;
    out->texts = nullptr;
    if (list.empty()) return c.done(0);
    out->texts = static_cast<char**>(calloc(list.size(), sizeof(char*)));
    if (!out->texts) return c.done(ER_NO_MEMORY);
    for (const ErrorEntry& e : list) {
        // The first snprintf only measures; the extra byte in the allocation is for the
        // terminator.
        int len = snprintf(nullptr, 0, kErrorFormat, e.message.c_str(), e.sqlstate.c_str());
        char* text = static_cast<char*>(malloc(static_cast<size_t>(len) + 1));
        if (text) snprintf(text, static_cast<size_t>(len) + 1, kErrorFormat, e.message.c_str(), e.sqlstate.c_str());
        out->texts[out->count++] = text;
    }
    return c.done(0);
}

int fake_ServerOpen(const AgentServerArgs* args, int32_t* outServer)
{
    // Cleared before anything can fail, so the caller sees 0 and not a stale handle after a
    // refusal.
    if (outServer) *outServer = 0;
    Call c(SLOT_DRV_ServerOpen, 0, {addr(args)});
    if (auto fn = c.override_fn<decltype(&fake_ServerOpen)>()) return c.done(fn(args, outServer));
    // A scripted code skips the counting below. Even a scripted 0 opens nothing and leaves the
    // handle at 0.
    if (c.scripted(0)) return c.result();
    if (!outServer) return c.done(ER_BAD_ARGUMENT);
    // One server handle for the process, counted like the agent's.
    locked([](State& s) { return ++s.serverOpens; });
    *outServer = kServerHandle;
    return c.done(0);
}

int fake_ServerClose(int32_t server)
{
    Call c(SLOT_DRV_ServerClose, server);
    if (auto fn = c.override_fn<decltype(&fake_ServerClose)>()) return c.done(fn(server));
    if (c.scripted(server)) return c.result();
    int rc = locked([&](State& s) {
        if (!is_server(s, server)) return static_cast<int>(ER_BAD_ARGUMENT);
        // After two opens the first close only lowers the count to 1 and the handle stays valid;
        // the second drops its properties and errors too.
        if (--s.serverOpens == 0) forget_handle(s, server);
        return 0;
    });
    return c.done(rc);
}

int fake_Connect(int32_t server, const AgentConnectInfo* info, int32_t* outConn)
{
    if (outConn) *outConn = 0;
    FakeConnectInfo rec{};
    rec.server = server;
    if (info) {
        // One row per text of the connect info: its source, its place in the record, the size of
        // that place and the bit that marks a null source.
        struct Field {
            const char* src;
            char* dst;
            size_t size;
            uint32_t bit;
        } fields[] = {
            {info->ci_dbhost, rec.dbhost, sizeof rec.dbhost, FAKE_CI_DBHOST},
            {info->ci_options, rec.options, sizeof rec.options, FAKE_CI_OPTIONS},
            {info->ci_svtype, rec.svtype, sizeof rec.svtype, FAKE_CI_SVTYPE},
            {info->ci_dbpath, rec.dbpath, sizeof rec.dbpath, FAKE_CI_DBPATH},
            {info->ci_dsn, rec.dsn, sizeof rec.dsn, FAKE_CI_DSN},
            {info->ci_dbopts, rec.dbopts, sizeof rec.dbopts, FAKE_CI_DBOPTS},
            {info->ci_uid, rec.uid, sizeof rec.uid, FAKE_CI_UID},
            {info->ci_pwd, rec.pwd, sizeof rec.pwd, FAKE_CI_PWD},
            {info->ci_extra, rec.extra, sizeof rec.extra, FAKE_CI_EXTRA},
            {info->ci_clientName, rec.clientName, sizeof rec.clientName, FAKE_CI_CLIENTNAME},
        };
        for (const Field& f : fields) {
            // copy_text turns null into an empty string, so this bit is what lets a test tell the
            // two apart.
            if (!f.src) rec.nulls |= f.bit;
            copy_text(f.dst, f.size, f.src);
        }
        rec.readonly = info->ci_readonly;
        rec.timeout = info->ci_timeout;
    }
    // Recorded before the Call is built, since the Call carries this index as its first argument
    // and may then be held. An index is kept because other connects can grow the vector meanwhile.
    size_t recIndex = locked([&](State& s) {
        s.connects.push_back(rec);
        return s.connects.size() - 1;
    });
    Call c(SLOT_DRV_Connect, server, {static_cast<int64_t>(recIndex), addr(info)});
    if (auto fn = c.override_fn<decltype(&fake_Connect)>()) return c.done(fn(server, info, outConn));
    // A failed connect leaves its errors on the server handle.
    if (c.scripted(server)) return c.result();
    int rc = locked([&](State& s) {
        if (!info || !outConn || !is_server(s, server)) return static_cast<int>(ER_BAD_ARGUMENT);
        // The number wraps after 65536 connects. fake_agent_reset sets the counter back, so the
        // first connection after it is 0xBBBB0000 again.
        int32_t h = static_cast<int32_t>(kConnTag | (s.nextConn++ & 0xFFFFu));
        s.conns.insert(h);
        // Filled in only here, so a connect that was refused, scripted or overridden keeps conn at
        // 0 in its record.
        s.connects[recIndex].conn = h;
        *outConn = h;
        return 0;
    });
    return c.done(rc);
}

int fake_Disconnect(int32_t conn)
{
    Call c(SLOT_DRV_Disconnect, conn);
    if (auto fn = c.override_fn<decltype(&fake_Disconnect)>()) return c.done(fn(conn));
    if (c.scripted(conn)) return c.result();
    int rc = locked([&](State& s) {
        if (!is_conn(s, conn)) return static_cast<int>(ER_BAD_ARGUMENT);
        // The statements are collected first because drop_stmt erases from stmtConn, which would
        // invalidate the iterator of a loop over that map.
        std::vector<int32_t> stmts;
        for (const auto& sc : s.stmtConn)
            if (sc.second == conn) stmts.push_back(sc.first);
        for (int32_t stmt : stmts) drop_stmt(s, stmt);
        s.conns.erase(conn);
        forget_handle(s, conn);
        return 0;
    });
    return c.done(rc);
}

int fake_AllocStmt(int32_t conn, int32_t* outStmt)
{
    if (outStmt) *outStmt = 0;
    Call c(SLOT_DRV_AllocStmt, conn, {addr(outStmt)});
    if (auto fn = c.override_fn<decltype(&fake_AllocStmt)>()) return c.done(fn(conn, outStmt));
    if (c.scripted(conn)) return c.result();
    int rc = locked([&](State& s) {
        if (!outStmt || !is_conn(s, conn)) return static_cast<int>(ER_BAD_ARGUMENT);
        int32_t h = static_cast<int32_t>(kStmtTag | (s.nextStmt++ & 0xFFFFu));
        // The owning connection is remembered so that fake_Disconnect can drop the statements
        // still open on it.
        s.stmtConn[h] = conn;
        *outStmt = h;
        return 0;
    });
    return c.done(rc);
}

int fake_FreeStmt(int32_t stmt)
{
    Call c(SLOT_DRV_FreeStmt, stmt);
    if (auto fn = c.override_fn<decltype(&fake_FreeStmt)>()) return c.done(fn(stmt));
    if (c.scripted(stmt)) return c.result();
    int rc = locked([&](State& s) {
        if (!is_stmt(s, stmt)) return static_cast<int>(ER_BAD_ARGUMENT);
        drop_stmt(s, stmt);
        return 0;
    });
    return c.done(rc);
}

int fake_GetCursorName(int32_t stmt, char* buf, uint16_t buflen, uint16_t* outlen)
{
    Call c(SLOT_DRV_GetCursorName, stmt, {buflen});
    if (auto fn = c.override_fn<decltype(&fake_GetCursorName)>()) return c.done(fn(stmt, buf, buflen, outlen));
    if (c.scripted(stmt)) return c.result();
    std::string name;
    int rc = locked([&](State& s) {
        if (!is_stmt(s, stmt)) return static_cast<int>(ER_BAD_ARGUMENT);
        auto it = s.cursorNames.find(stmt);
        // A statement without a name is no error: the answer is an empty string and 0.
        if (it != s.cursorNames.end()) name = it->second;
        return 0;
    });
    if (rc != 0) return c.done(rc);
    return c.done(copy_out(name, buf, buflen, outlen));
}

int fake_SetCursorName(int32_t stmt, const char* name)
{
    Call c(SLOT_DRV_SetCursorName, stmt, {}, name);
    if (auto fn = c.override_fn<decltype(&fake_SetCursorName)>()) return c.done(fn(stmt, name));
    if (c.scripted(stmt)) return c.result();
    int rc = locked([&](State& s) {
        if (!is_stmt(s, stmt) || !name) return static_cast<int>(ER_BAD_ARGUMENT);
        s.cursorNames[stmt] = name;
        return 0;
    });
    return c.done(rc);
}

int fake_Prepare(int32_t stmt, const char* sql)
{
    // The text goes into the call record only. Nothing is parsed, and fake_Execute does not look
    // at it.
    Call c(SLOT_DRV_Prepare, stmt, {}, sql);
    return plain_op<decltype(&fake_Prepare)>(is_stmt, ER_BAD_ARGUMENT, stmt, c, sql);
}

int fake_SetParamData(int32_t stmt, DATASET* rows)
{
    Call c(SLOT_DRV_SetParamData, stmt, {addr(rows)});
    // An override returns before take_rows, so it receives the rowset together with the duty to
    // free it.
    if (auto fn = c.override_fn<decltype(&fake_SetParamData)>()) return c.done(fn(stmt, rows));
    // The rowset is the agent's from here on, whatever the answer.
    take_rows(stmt, rows);
    // Looked up after the take-over, so a scripted failure does not leave the rowset without an
    // owner.
    if (c.scripted(stmt)) return c.result();
    return c.done(locked([&](State& s) { return is_stmt(s, stmt) ? 0 : static_cast<int>(ER_BAD_ARGUMENT); }));
}

int fake_Execute(int32_t stmt)
{
    Call c(SLOT_DRV_Execute, stmt);
    if (auto fn = c.override_fn<decltype(&fake_Execute)>()) return c.done(fn(stmt));
    // Rewinds the result, so the next fake_Fetch starts at its first row. This precedes the
    // script, so a scripted execute rewinds as well.
    locked([&](State& s) { return s.fetchPos[stmt] = 0; });
    if (c.scripted(stmt)) return c.result();
    // Takes and gives back the lock by itself, so it has to stay outside locked(). The rowset
    // remains the fake's.
    const DATASET* params = fake_agent_param_rows(stmt);
    return c.done(execute_answer(stmt, params));
}

int fake_Reserved14(int32_t stmt, uint16_t a, uint16_t b, void* p)
{
    Call c(SLOT_DRV_Reserved14, stmt, {a, b, addr(p)});
    if (auto fn = c.override_fn<decltype(&fake_Reserved14)>()) return c.done(fn(stmt, a, b, p));
    if (c.scripted(stmt)) return c.result();
    // There is no built-in behaviour for this slot; another answer needs an override or a script.
    return c.done(ER_NOT_CAPABLE);
}

namespace {
// The part both describe operations share: clears the outputs, goes through override and script,
// then checks the arguments. By itself it describes nothing, so a 0 leaves the count at 0 and the
// pointer null.
int describe_none(int slot, int32_t stmt, uint16_t* count, COLDESC** descs)
{
    if (count) *count = 0;
    if (descs) *descs = nullptr;
    Call c(slot, stmt, {addr(count), addr(descs)});
    if (auto fn = c.override_fn<int (*)(int32_t, uint16_t*, COLDESC**)>()) return c.done(fn(stmt, count, descs));
    if (c.scripted(stmt)) return c.result();
    return c.done(locked(
        [&](State& s) { return is_stmt(s, stmt) && count && descs ? 0 : static_cast<int>(ER_BAD_ARGUMENT); }));
}
}  // namespace

namespace {
// A copy of the scripted descriptions for the caller, who frees it.
int describe_from(int slot, int32_t stmt, uint16_t* count, COLDESC** descs,
                  std::vector<COLDESC> State::*list)
{
    // The call record is complete once this returns. A 0, scripted ones included, goes on to the
    // copy below.
    const int rc = describe_none(slot, stmt, count, descs);
    if (rc) return rc;
    return locked([&](State& s) {
        // list is a pointer to a member of State, which lets result columns and parameters share
        // this code.
        const std::vector<COLDESC>& v = s.*list;
        if (v.empty()) return 0;
        COLDESC* copy = ColDescAlloc(static_cast<int>(v.size()));
        if (!copy) return static_cast<int>(ER_NO_MEMORY);
        // A byte copy will do because fake_agent_set_result and fake_agent_set_params cleared the
        // text pointers; otherwise the copy would share them with the stored entries.
        memcpy(copy, v.data(), v.size() * sizeof(COLDESC));
        *descs = copy;
        *count = static_cast<uint16_t>(v.size());
        return 0;
    });
}
}  // namespace

int fake_DescribeCols(int32_t stmt, uint16_t* count, COLDESC** descs)
{
    return describe_from(SLOT_DRV_DescribeCols, stmt, count, descs, &State::resultCols);
}

int fake_DescribeParams(int32_t stmt, uint16_t* count, COLDESC** descs)
{
    return describe_from(SLOT_DRV_DescribeParams, stmt, count, descs, &State::paramDescs);
}

int fake_NativeSql(int32_t conn, const char* sql, char* out, uint16_t outsize, uint16_t* outlen)
{
    Call c(SLOT_DRV_NativeSql, conn, {outsize}, sql);
    if (auto fn = c.override_fn<decltype(&fake_NativeSql)>()) return c.done(fn(conn, sql, out, outsize, outlen));
    if (c.scripted(conn)) return c.result();
    if (!sql || !locked([&](State& s) { return is_conn(s, conn); })) return c.done(ER_BAD_ARGUMENT);
    // The statement comes back unchanged, apart from being cut to the buffer.
    return c.done(copy_out(sql, out, outsize, outlen));
}

int fake_SetParamDescs(int32_t stmt, uint16_t count, const ParamSummary* descs)
{
    Call c(SLOT_DRV_SetParamDescs, stmt, {count, addr(descs)});
    // Kept before override and script are looked at, so a test can read the summaries whatever the
    // answer was.
    locked([&](State& s) {
        keep_summaries(s, stmt, count, descs, nullptr);
        return 0;
    });
    return plain_op<decltype(&fake_SetParamDescs)>(is_stmt, ER_BAD_ARGUMENT, stmt, c,
                                                   count, descs);
}

int fake_Fetch(int32_t stmt, uint16_t maxRows, DATASET* rows)
{
    Call c(SLOT_DRV_Fetch, stmt, {maxRows, addr(rows)});
    if (auto fn = c.override_fn<decltype(&fake_Fetch)>()) return c.done(fn(stmt, maxRows, rows));
    if (c.scripted(stmt)) return c.result();
    return c.done(locked([&](State& s) {
        if (!is_stmt(s, stmt) || !rows) return static_cast<int>(ER_BAD_ARGUMENT);
        // Without a scripted result the fetch succeeds and leaves the caller's rowset as it came.
        if (s.resultCols.empty()) return 0;
        // The rowset is emptied and set up again from the result's columns, so rows of an earlier
        // fetch do not remain in it.
        DS_Free(rows);
        if (int e = DS_InitFromColDesc(s.resultCols.data(), static_cast<int>(s.resultCols.size()), maxRows, rows))
            return e;
        // A reference into the map, so the position advances with each copied row and lasts until
        // the next fetch. With 5 rows and a maxRows of 2, successive fetches give 2, 2, 1 and then
        // no rows, each with code 0.
        int32_t& pos = s.fetchPos[stmt];
        const int32_t have = s.resultRows ? static_cast<int32_t>(s.resultRows->ds_nrows) : 0;
        for (uint16_t i = 0; i < maxRows && pos < have; ++i, ++pos)
            if (int e = DS_CopyRow(rows, s.resultRows, static_cast<int32_t>(rows->ds_nrows), pos, 0)) return e;
        return 0;
    }));
}

int fake_CloseCursor(int32_t stmt)
{
    Call c(SLOT_DRV_CloseCursor, stmt);
    return plain_op<decltype(&fake_CloseCursor)>(is_stmt, ER_BAD_ARGUMENT, stmt, c);
}

int fake_Commit(int32_t conn)
{
    Call c(SLOT_DRV_Commit, conn);
    return plain_op<decltype(&fake_Commit)>(is_conn, ER_BAD_ARGUMENT, conn, c);
}

int fake_Rollback(int32_t conn)
{
    Call c(SLOT_DRV_Rollback, conn);
    return plain_op<decltype(&fake_Rollback)>(is_conn, ER_BAD_ARGUMENT, conn, c);
}

int fake_GetOpTable(int32_t conn, OpTable* table)
{
    Call c(SLOT_GetOpTable, conn, {table ? table->type : 0, addr(table)});
    if (auto fn = c.override_fn<decltype(&fake_GetOpTable)>()) return c.done(fn(conn, table));
    if (c.scripted(conn)) return c.result();
    if (!table || !locked([&](State& s) { return is_conn(s, conn); })) return c.done(ER_BAD_ARGUMENT);
    // Success with an empty table: the fake offers no further operations this way.
    table->count = 0;
    table->entries = nullptr;
    return c.done(0);
}

int fake_MoreResults(int32_t stmt)
{
    Call c(SLOT_DRV_MoreResults, stmt);
    if (auto fn = c.override_fn<decltype(&fake_MoreResults)>()) return c.done(fn(stmt));
    if (c.scripted(stmt)) return c.result();
    // The fake holds a single result at a time, so a known statement has none to move on to.
    return c.done(locked([&](State& s) { return static_cast<int>(is_stmt(s, stmt) ? ER_NO_MORE_RESULTS : ER_BAD_ARGUMENT); }));
}

// The pasted name makes both the function and its slot constant, so the two must be spelled alike.
// Only the address of args is recorded; a test that needs the contents has to read them in an
// override, while the call lasts.
#define FAKE_CATALOG_OP(name)                                                                          \
    int fake_##name(int32_t stmt, const CatalogArgs* args)                                             \
    {                                                                                                  \
        Call c(SLOT_DRV_##name, stmt, {addr(args)});                                                   \
        return plain_op<decltype(&fake_##name)>(is_stmt, ER_BAD_ARGUMENT, stmt, c, args); \
    }
FAKE_CATALOG_OP(DDColumnPrivileges)
FAKE_CATALOG_OP(DDColumns)
FAKE_CATALOG_OP(DDForeignKeys)
FAKE_CATALOG_OP(DDPrimaryKeys)
FAKE_CATALOG_OP(DDProcedureColumns)
FAKE_CATALOG_OP(DDProcedures)
FAKE_CATALOG_OP(DDSpecialColumns)
FAKE_CATALOG_OP(DDStatistics)
FAKE_CATALOG_OP(DDTablePrivileges)
FAKE_CATALOG_OP(DDTables)
#undef FAKE_CATALOG_OP

int fake_DDTypeInfo(int32_t stmt, int sqlType)
{
    Call c(SLOT_DRV_DDTypeInfo, stmt, {sqlType});
    return plain_op<decltype(&fake_DDTypeInfo)>(is_stmt, ER_BAD_ARGUMENT, stmt, c, sqlType);
}

// Does the work of fake_SetParamData, fake_SetParamDescs and fake_Execute in one call. An override
// takes over the rowset along with the call.
int fake_Execute2(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummary* descs)
{
    Call c(SLOT_DRV_Execute2, stmt, {addr(params), ndescs, addr(descs)}, sql);
    if (auto fn = c.override_fn<decltype(&fake_Execute2)>()) return c.done(fn(stmt, sql, params, ndescs, descs));
    // With a null rowset the one held earlier stays held, but it starts no exchange:
    // execute_answer below sees only params.
    if (params) take_rows(stmt, params);
    // The summaries must be in place before execute_answer, because start_walk uses them to turn
    // rowset columns into parameter numbers.
    locked([&](State& s) {
        keep_summaries(s, stmt, ndescs, descs, nullptr);
        return s.fetchPos[stmt] = 0;
    });
    if (c.scripted(stmt)) return c.result();
    return c.done(execute_answer(stmt, params));
}

int fake_Execute2Named(int32_t stmt, const char* sql, DATASET* params, uint16_t ndescs, const ParamSummaryNamed* descs)
{
    Call c(SLOT_DRV_Execute2Named, stmt, {addr(params), ndescs, addr(descs)}, sql);
    if (auto fn = c.override_fn<decltype(&fake_Execute2Named)>())
        return c.done(fn(stmt, sql, params, ndescs, descs));
    if (params) take_rows(stmt, params);
    locked([&](State& s) {
        // The named array goes in the last argument; otherwise the course is that of
        // fake_Execute2.
        keep_summaries(s, stmt, ndescs, nullptr, descs);
        return s.fetchPos[stmt] = 0;
    });
    if (c.scripted(stmt)) return c.result();
    return c.done(execute_answer(stmt, params));
}

// The position comes from row alone: unlike fake_Fetch this neither uses nor moves the stored
// fetch position. orientation is recorded and handed to an override but has no other effect.
int fake_FetchScroll(int32_t stmt, ROWSTATUS** rows, int32_t row, int32_t* count, int32_t* resultRows,
                     uint16_t orientation)
{
    Call c(SLOT_DRV_FetchScroll, stmt, {row, orientation});
    if (auto fn = c.override_fn<decltype(&fake_FetchScroll)>())
        return c.done(fn(stmt, rows, row, count, resultRows, orientation));
    if (c.scripted(stmt)) return c.result();
    return c.done(locked([&](State& s) {
        if (!is_stmt(s, stmt) || !rows || !count || !resultRows) return static_cast<int>(ER_BAD_ARGUMENT);
        *rows = nullptr;
        *count = 0;
        const int32_t have = s.resultRows ? s.resultRows->ds_nrows : 0;
        *resultRows = have;
        // row counts from 1. resultRows is already set here, so the caller learns the size of the
        // result even when the row lies outside it.
        if (row < 1 || row > have || s.resultCols.empty()) return static_cast<int>(ER_NO_DATA);
        int32_t n = 1;
        // Only a value set on the statement itself counts, not a default under handle 0. Missing,
        // zero or negative means one row.
        auto size = s.props.find({stmt, 0x32030009u /* PROP_ROWSET_SIZE */});
        if (size != s.props.end() && size->second.number > 0) n = size->second.number;
        ROWSTATUS* rs = nullptr;
        if (int e = RowStatusCreate(&rs, n)) return static_cast<int>(e);
        int e = DS_InitFromColDesc(s.resultCols.data(), static_cast<int>(s.resultCols.size()), n, rs->rs_rows);
        // Stops at the end of the result or at the first error. With 5 rows, row 4 and n 3, i
        // takes 0 and 1 and the stored rows 3 and 4 are copied.
        for (int32_t i = 0; !e && i < n && row - 1 + i < have; ++i) {
            e = DS_CopyRow(rs->rs_rows, s.resultRows, i, row - 1 + i, 0);
            rs->rs_status[i] = SQL_ROW_SUCCESS;
        }
        if (e) {
            // Nothing has been handed out yet, as *rows is still null, so the block has to be
            // freed here.
            RowStatusFree(&rs);
            return static_cast<int>(e);
        }
        *rows = rs;
        *count = rs->rs_rows->ds_nrows;
        return 0;
    }));
}

int fake_SetPos(int32_t stmt, int32_t row, uint16_t op, uint16_t lock, int16_t** rowStatus, int32_t* count,
                DATASET* values, int16_t* columns)
{
    if (rowStatus) *rowStatus = nullptr;
    if (count) *count = 0;
    Call c(SLOT_DRV_SetPos, stmt, {row, op, lock, addr(values), addr(columns)});
    if (auto fn = c.override_fn<decltype(&fake_SetPos)>())
        return c.done(fn(stmt, row, op, lock, rowStatus, count, values, columns));
    // What comes with an update, delete or add is the agent's from here on.
    const bool owned = op == SQL_UPDATE || op == SQL_DELETE || op == SQL_ADD;
    // Both blocks are taken over before the script is consulted, so a scripted failure does not
    // lose them. values is held until the next such operation replaces it; columns is copied and
    // freed. For other operations both stay with the caller.
    locked([&](State& s) {
        if (!owned) return 0;
        if (!is_stmt(s, stmt)) {
            free_rows(values);
            free(columns);
            return 0;
        }
        DATASET*& held = s.setposValues[stmt];
        if (held != values) free_rows(held);
        held = values;
        std::vector<uint16_t>& cols = s.setposCols[stmt];
        cols.clear();
        // No length comes with columns: it is read as one entry per column of values, so without
        // values nothing is read from it.
        for (int i = 0; columns && values && i < values->ds_ncols; ++i) cols.push_back(static_cast<uint16_t>(columns[i]));
        free(columns);
        return 0;
    });
    if (c.scripted(stmt)) return c.result();
    return c.done(locked([&](State& s) {
        if (!is_stmt(s, stmt)) return static_cast<int>(ER_BAD_ARGUMENT);
        if (!owned) return 0;
        const int16_t status = op == SQL_UPDATE ? SQL_ROW_UPDATED : op == SQL_ADD ? SQL_ROW_ADDED : SQL_ROW_DELETED;
        // Comes before start_walk, which would replace an exchange still open on the statement.
        if (int rc = still_waiting(s, stmt)) return rc;
        // A delete starts no exchange. When an update or add does, no statuses are returned now;
        // they come with the fake_ParamData call that ends it.
        if (op != SQL_DELETE && start_walk(s, stmt, values, true, status)) return static_cast<int>(ER_NEED_DAE);
        const int32_t n = values ? values->ds_nrows : 0;
        int16_t* out = statuses(n, status);
        if (!out) return static_cast<int>(ER_NO_MEMORY);
        // A row marked IND_IGNORE in its first column took no part in the operation. In an update
        // of two rows with only the first marked so, the statuses are SQL_ROW_SUCCESS and
        // SQL_ROW_UPDATED.
        for (int32_t i = 0; values && values->ds_ncols > 0 && i < n; ++i)
            if (values->ds_cols[0].dc_ind[i] == IND_IGNORE) out[i] = SQL_ROW_SUCCESS;
        // The array passes to the caller only when there is a place to put it.
        if (rowStatus) *rowStatus = out;
        else free(out);
        if (count) *count = n;
        return 0;
    }));
}

int fake_ParamData(int32_t stmt, int32_t* item, int32_t* row, uint16_t** rowStatus, void* unused)
{
    if (rowStatus) *rowStatus = nullptr;
    Call c(SLOT_DRV_ParamData, stmt, {addr(item), addr(row)});
    if (auto fn = c.override_fn<decltype(&fake_ParamData)>()) return c.done(fn(stmt, item, row, rowStatus, unused));
    if (c.scripted(stmt)) {
        // A scripted answer also ends the exchange; otherwise the statement's next operation would
        // be refused as still waiting.
        locked([&](State& s) { return s.walks.erase(stmt); });
        return c.result();
    }
    return c.done(locked([&](State& s) {
        if (!is_stmt(s, stmt) || !item || !row) return static_cast<int>(ER_BAD_ARGUMENT);
        auto it = s.walks.find(stmt);
        if (it == s.walks.end()) return static_cast<int>(ER_SEQUENCE);
        DaeWalk& w = it->second;
        // With two waiting cells the first two calls name one each and answer ER_NEED_DAE, and the
        // third ends the exchange with 0.
        if (w.next < w.asks.size()) {
            // The cell is remembered as well as returned, because fake_PutData is not told which
            // cell its data belongs to.
            w.item = *item = w.asks[w.next].first;
            w.row = *row = w.asks[w.next].second;
            ++w.next;
            return static_cast<int>(ER_NEED_DAE);
        }
        if (w.setpos && rowStatus) *rowStatus = reinterpret_cast<uint16_t*>(statuses(w.rows, w.status));
        // Erased last, since w refers into this map entry and the statuses are built from it.
        s.walks.erase(it);
        return 0;
    }));
}

int fake_PutData(int32_t stmt, int32_t type, int16_t indicator, const void* data, int32_t length)
{
    Call c(SLOT_DRV_PutData, stmt, {type, indicator, length, addr(data)});
    if (auto fn = c.override_fn<decltype(&fake_PutData)>()) return c.done(fn(stmt, type, indicator, data, length));
    if (c.scripted(stmt)) return c.result();
    return c.done(locked([&](State& s) {
        // length is converted to an unsigned size below, so a negative one has to be refused
        // first.
        if (!is_stmt(s, stmt) || length < 0) return static_cast<int>(ER_BAD_ARGUMENT);
        auto it = s.walks.find(stmt);
        if (it == s.walks.end() || it->second.item < 0) return static_cast<int>(ER_SEQUENCE);
        FakePiece p{};
        p.stmt = stmt;
        // Filed under the cell asked for last. Several calls for one cell give several pieces, in
        // the order they came.
        p.item = it->second.item;
        p.row = it->second.row;
        p.type = type;
        p.indicator = indicator;
        // size keeps the full length while at most FAKE_TEXT_MAX bytes are copied, so a larger
        // size tells the test that the stored data was cut.
        p.size = static_cast<uint32_t>(length);
        if (data) memcpy(p.data, data, length < FAKE_TEXT_MAX ? static_cast<size_t>(length) : FAKE_TEXT_MAX);
        s.pieces.push_back(p);
        return 0;
    }));
}

int fake_DescribeColsEx(int32_t stmt, uint16_t* ncols, int16_t* nattrs, COLDESC** descs, COLATTR** attrs)
{
    if (ncols) *ncols = 0;
    if (nattrs) *nattrs = 0;
    if (descs) *descs = nullptr;
    if (attrs) *attrs = nullptr;
    Call c(SLOT_DRV_DescribeColsEx, stmt);
    if (auto fn = c.override_fn<decltype(&fake_DescribeColsEx)>())
        return c.done(fn(stmt, ncols, nattrs, descs, attrs));
    if (c.scripted(stmt)) return c.result();
    // All four outputs are required, although nattrs and attrs stay at 0 and null.
    bool ok = ncols && nattrs && descs && attrs && locked([&](State& s) { return is_stmt(s, stmt); });
    if (!ok) return c.done(ER_BAD_ARGUMENT);
    // The scripted result, without extra attributes.
    return c.done(locked([&](State& s) {
        if (s.resultCols.empty()) return 0;
        COLDESC* copy = ColDescAlloc(static_cast<int>(s.resultCols.size()));
        if (!copy) return static_cast<int>(ER_NO_MEMORY);
        memcpy(copy, s.resultCols.data(), s.resultCols.size() * sizeof(COLDESC));
        *descs = copy;
        *ncols = static_cast<uint16_t>(s.resultCols.size());
        return 0;
    }));
}

int fake_Cancel(int32_t stmt, uint64_t call)
{
    Call c(SLOT_DRV_Cancel, stmt);
    // A cancel that fails, by script or otherwise, leaves the exchange open. call is passed on to
    // an override but is not in the record.
    const int rc = plain_op<decltype(&fake_Cancel)>(is_stmt, ER_BAD_ARGUMENT, stmt, c, call);
    // A cancel ends the exchange the statement waits in.
    if (rc == 0) locked([&](State& s) { return s.walks.erase(stmt); });
    return rc;
}

int fake_XaClose(int32_t conn, const char* xaInfo, int rmid, long flags)
{
    Call c(SLOT_DRV_XaClose, conn, {rmid, flags}, xaInfo);
    // The XA operations refuse an unknown connection with an XA code and not with ER_BAD_ARGUMENT.
    return plain_op<decltype(&fake_XaClose)>(is_conn, XAER_INVAL, conn, c, xaInfo, rmid, flags);
}

int fake_XaOpen(int32_t conn, int useThread, const char* xaInfo, int rmid, long flags)
{
    Call c(SLOT_DRV_XaOpen, conn, {useThread, rmid, flags}, xaInfo);
    return plain_op<decltype(&fake_XaOpen)>(is_conn, XAER_INVAL, conn, c, useThread, xaInfo,
                                            rmid, flags);
}

int fake_XaComplete(int32_t conn, int* handle, int* retval, int rmid, long flags)
{
    Call c(SLOT_DRV_XaComplete, conn, {addr(handle), addr(retval), rmid, flags});
    if (auto fn = c.override_fn<decltype(&fake_XaComplete)>()) return c.done(fn(conn, handle, retval, rmid, flags));
    if (c.scripted(conn)) return c.result();
    // Refused even on a known connection: no operation here hands out a handle that could be
    // completed.
    return c.done(XAER_INVAL);
}

int fake_XaRecover(int32_t conn, XID* xids, long count, int rmid, long flags)
{
    Call c(SLOT_DRV_XaRecover, conn, {addr(xids), count, rmid, flags});
    // The built-in answer of 0 means, for a recover, that no transaction branches were found; xids
    // is left untouched.
    return plain_op<decltype(&fake_XaRecover)>(is_conn, XAER_INVAL, conn, c, xids, count,
                                               rmid, flags);
}

// These operations keep no transaction state, so with a known connection they succeed in any
// order. Only the address of the XID is recorded, as with the catalog arguments.
#define FAKE_XID_OP(name)                                                                                    \
    int fake_##name(int32_t conn, const XID* xid, int rmid, long flags)                                      \
    {                                                                                                        \
        Call c(SLOT_DRV_##name, conn, {addr(xid), rmid, flags});                                             \
        return plain_op<decltype(&fake_##name)>(is_conn, XAER_INVAL, conn, c, xid, rmid, flags); \
    }
FAKE_XID_OP(XaCommit)
FAKE_XID_OP(XaEnd)
FAKE_XID_OP(XaForget)
FAKE_XID_OP(XaPrepare)
FAKE_XID_OP(XaRollback)
FAKE_XID_OP(XaStart)
#undef FAKE_XID_OP

// ---- the test's side -----------------------------------------------------

extern "C" {

void fake_agent_reset(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Held calls are let go before the gates are dropped, and each keeps its gate alive through
    // its own pointer. Whatever they then do under the lock waits for this function to finish and
    // meets the cleared state.
    for (auto& g : s.gates) g.second->release.set();
    s.gates.clear();
    // The maps hold plain pointers, so the rowsets must be freed before the map is cleared.
    for (auto& r : s.paramRows) free_rows(r.second);
    s.paramRows.clear();
    s.calls.clear();
    s.connects.clear();
    s.serverOpens = 0;
    s.conns.clear();
    s.stmtConn.clear();
    // Numbering starts again, so handles from before the reset will be given out a second time.
    s.nextConn = 0;
    s.nextStmt = 0;
    s.errors.clear();
    s.props.clear();
    s.cursorNames.clear();
    s.scripts.clear();
    s.overrides.clear();
    s.resultCols.clear();
    free_rows(s.resultRows);
    s.resultRows = nullptr;
    s.fetchPos.clear();
    s.paramDescs.clear();
    for (auto& v : s.setposValues) free_rows(v.second);
    s.setposValues.clear();
    s.setposCols.clear();
    s.summaries.clear();
    s.walks.clear();
    s.pieces.clear();
}

// Sets the one result that all statements share. The columns are copied and the rows duplicated,
// so the caller keeps its own.
void fake_agent_set_result(const COLDESC* cols, int n, DATASET* rows)
{
    locked([&](State& s) {
        s.resultCols.assign(cols, cols + n);
        // These pointers lead to the caller's texts, which may be gone by the time of a describe.
        // Clearing them also permits the byte copies made there.
        for (COLDESC& c : s.resultCols) c.cd_catalog = c.cd_schema = c.cd_table = c.cd_label = nullptr;
        free_rows(s.resultRows);
        s.resultRows = nullptr;
        if (rows) DS_Dup(&s.resultRows, rows);
        // Positions in the old result mean nothing in the new one, so each statement starts at the
        // first row again.
        s.fetchPos.clear();
        return 0;
    });
}

void fake_agent_set_params(const COLDESC* params, int n)
{
    locked([&](State& s) {
        s.paramDescs.assign(params, params + n);
        for (COLDESC& c : s.paramDescs) c.cd_catalog = c.cd_schema = c.cd_table = c.cd_label = nullptr;
        return 0;
    });
}

// The rowset stays the fake's. The pointer holds until another rowset replaces it, the statement
// or its connection goes, or the fake is reset. Null when none was taken over.
const DATASET* fake_agent_param_rows(int32_t stmt)
{
    return locked([&](State& s) -> const DATASET* {
        auto it = s.paramRows.find(stmt);
        return it == s.paramRows.end() ? nullptr : it->second;
    });
}

// Returns how many are stored, even when max is smaller: with 5 stored and a max of 2, two are
// copied and 5 is returned. A null out just asks for the count.
int fake_agent_param_summaries(int32_t stmt, FakeSummary* out, int max)
{
    return locked([&](State& s) {
        auto it = s.summaries.find(stmt);
        if (it == s.summaries.end()) return 0;
        const int n = static_cast<int>(it->second.size());
        for (int i = 0; out && i < n && i < max; ++i) out[i] = it->second[static_cast<size_t>(i)];
        return n;
    });
}

// The fake's own rowset, valid until the next update, delete or add on the statement, or until the
// statement is dropped.
const DATASET* fake_agent_setpos_values(int32_t stmt)
{
    return locked([&](State& s) -> const DATASET* {
        auto it = s.setposValues.find(stmt);
        return it == s.setposValues.end() ? nullptr : it->second;
    });
}

// Returns the stored count and copies up to max, in the same way as fake_agent_param_summaries.
int fake_agent_setpos_columns(int32_t stmt, uint16_t* out, int max)
{
    return locked([&](State& s) {
        auto it = s.setposCols.find(stmt);
        if (it == s.setposCols.end()) return 0;
        const int n = static_cast<int>(it->second.size());
        for (int i = 0; out && i < n && i < max; ++i) out[i] = it->second[static_cast<size_t>(i)];
        return n;
    });
}

int fake_agent_piece_count(void)
{
    return locked([](State& s) { return static_cast<int>(s.pieces.size()); });
}

int fake_agent_piece(int nth, FakePiece* out)
{
    return locked([&](State& s) {
        if (nth < 0 || static_cast<size_t>(nth) >= s.pieces.size() || !out) return 0;
        *out = s.pieces[static_cast<size_t>(nth)];
        return 1;
    });
}

// Cells not yet asked for, or -1 without an exchange. 0 means that each cell was asked for but the
// closing fake_ParamData has not come: two cells give 2, 1, 0 and then -1.
int fake_agent_dae_pending(int32_t stmt)
{
    return locked([&](State& s) {
        auto it = s.walks.find(stmt);
        return it == s.walks.end() ? -1 : static_cast<int>(it->second.asks.size() - it->second.next);
    });
}

int fake_agent_call_count(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    return static_cast<int>(s.calls.size());
}

// index counts from 0. The copy of a call that is still held shows done as 0.
int fake_agent_get_call(int index, FakeCall* out)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (index < 0 || static_cast<size_t>(index) >= s.calls.size() || !out) return 0;
    *out = s.calls[static_cast<size_t>(index)];
    return 1;
}

int fake_agent_slot_count(int slot)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    int n = 0;
    for (const FakeCall& c : s.calls) n += c.slot == slot;
    return n;
}

int fake_agent_slot_call(int slot, int nth, FakeCall* out)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    for (const FakeCall& c : s.calls) {
        // nth is lowered only for calls of this slot, since the test stops early at others. With
        // nth 1 the first match is passed over and the second is returned.
        if (c.slot != slot || nth-- > 0) continue;
        if (out) *out = c;
        return 1;
    }
    return 0;
}

// Counts attempts and not connections, so refused and scripted connects have their place here too.
int fake_agent_connect_info(int nth, FakeConnectInfo* out)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (nth < 0 || static_cast<size_t>(nth) >= s.connects.size() || !out) return 0;
    *out = s.connects[static_cast<size_t>(nth)];
    return 1;
}

int fake_agent_live_handles(uint32_t kind)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    switch (kind) {
    // The number of opens not yet closed, although they all share one handle.
    case 0xAAAA: return s.serverOpens;
    case 0xBBBB: return static_cast<int>(s.conns.size());
    case 0xCCCC: return static_cast<int>(s.stmtConn.size());
    default: return 0;
    }
}

void fake_agent_script_result(int slot, int code, int times)
{
    // An entry with 0 left would sit in front of the queue for good, since Call::scripted removes
    // only entries it counts down from above 0.
    if (times == 0) return;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.scripts[slot].push_back(Script{code, times, false, {}});
}

// Good for one call. The error lands on the handle the operation reports errors on, which for a
// connect is the server.
void fake_agent_script_error(int slot, int code, const char* sqlstate, int32_t native, const char* message)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.scripts[slot].push_back(
        Script{code, 1, true, ErrorEntry{sqlstate ? sqlstate : "", native, message ? message : ""}});
}

void fake_agent_post_error(int32_t handle, const char* sqlstate, int32_t native, const char* message)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Adds to the list, where a scripted error replaces it. The handle is not checked here, but
    // fake_GetErrors answers only for one it knows.
    s.errors[handle].push_back(ErrorEntry{sqlstate ? sqlstate : "", native, message ? message : ""});
}

// Handle 0 sets the default for all handles. The id's type is not checked against the value: an
// integer stored under a text id reads back as an empty string.
void fake_agent_set_property_int(int32_t handle, uint32_t id, int32_t value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.props[{handle, id}] = Property{false, value, {}};
}

void fake_agent_set_property_text(int32_t handle, uint32_t id, const char* value)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    s.props[{handle, id}] = Property{true, 0, value ? value : ""};
}

void fake_agent_clear_property(int32_t handle, uint32_t id)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // Once a handle's own value is gone, the default under handle 0 shows through again.
    s.props.erase({handle, id});
}

void fake_agent_use_jdbc_properties(void)
{
    static const struct {
        uint32_t id;
        int32_t value;
    } kAnswers[] = {
        {0x22010001u, 0x2AFFFF}, {0x22010002u, 1}, {0x22010003u, 1}, {0x22010004u, 1},
        {0x22010005u, 0},        {0x22010006u, 1}, {0x22010007u, 1}, {0x22010008u, 1},
        {0x22010009u, 255},      {0x2201000Au, 0}, {0x2201000Bu, 0}, {0x2201000Eu, 1},
        {0x22010011u, 0x359F},   {0x22010013u, 1}, {0x22010017u, 0}, {0x22010018u, 1},
    };
    // Stored as defaults under handle 0, so a value set on a handle still wins. A reset removes
    // them, and the test must then ask for them again.
    for (const auto& a : kAnswers) fake_agent_set_property_int(0, a.id, a.value);
    fake_agent_set_property_text(0, 0x11010000u, "jdbc");
}

void fake_agent_override(int slot, void (*fn)(void))
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    if (fn) s.overrides[slot] = fn;
    else s.overrides.erase(slot);
}

void fake_agent_block(int slot)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mu);
    // An existing gate is kept: with a new one in its place, calls held at the old gate could no
    // longer be found and released.
    if (!s.gates.count(slot)) s.gates[slot] = std::make_shared<Gate>();
}

int fake_agent_wait_blocked(int slot, uint32_t timeoutMs)
{
    std::shared_ptr<Gate> gate;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.gates.find(slot);
        if (it == s.gates.end()) return 0;
        gate = it->second;
    }
    // Waits without the lock, because the awaited call needs it to arrive. The copied pointer
    // keeps the gate alive if it is released meanwhile. A 0 means either no gate or a timeout.
    return gate->entered.wait(timeoutMs) ? 1 : 0;
}

void fake_agent_release(int slot)
{
    std::shared_ptr<Gate> gate;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mu);
        auto it = s.gates.find(slot);
        if (it == s.gates.end()) return;
        gate = it->second;
        // Removed under the lock before the event is set, so calls arriving from now on find no
        // gate and pass straight through.
        s.gates.erase(it);
    }
    gate->release.set();
}

}  // extern "C"
