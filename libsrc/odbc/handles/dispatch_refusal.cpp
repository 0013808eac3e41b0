// The refusals of calls that would enter a running connection again: the
// refused thread's lists, one per level its calls are served at.
#include "odbc/handles/dispatch_refusal.h"

#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/stackcall.h"
#include "odbc/stmt/stmt.h"
#include "plat/plat_thread.h"

namespace dispatch {

struct Refusal {
    int32_t kind;
    HandleId id;
    int code;
};
// A thread is refused on a few handles at most; the oldest go first.
constexpr int kRefusalsKept = 16;
struct Refusals {
    Refusal kept[kRefusalsKept];
    int count;
};

std::atomic<int> g_refusalsKept{0};

namespace {

// One list per level a call is served at, and one for the calls made deeper
// still, which run on the thread itself.
thread_local Refusals t_refusals[kStackCallLevels + 1];
// While a thread serves the call of another (made on a stack of the
// application's own), that thread's list of the call's level.
thread_local Refusals* t_servedRefusals = nullptr;

void drop_at(Refusals& r, int at)
{
    for (int i = at + 1; i < r.count; i++) r.kept[i - 1] = r.kept[i];
    r.count--;
    g_refusalsKept.fetch_sub(1, std::memory_order_relaxed);
}

// With the thread's signals held.
void forget_in(Refusals& r, int32_t kind, HandleId id)
{
    for (int i = 0; i < r.count; i++) {
        if (r.kept[i].kind == kind && r.kept[i].id == id) {
            drop_at(r, i);
            return;
        }
    }
}

}  // namespace

Refusals* refusals_here()
{
    if (t_servedRefusals) return t_servedRefusals;
    const int level = StackCallLevel();
    return &t_refusals[level < kStackCallLevels ? level : kStackCallLevels];
}

RefusalsServed::RefusalsServed(Refusals* served) : outer_(t_servedRefusals) { t_servedRefusals = served; }

RefusalsServed::~RefusalsServed() { t_servedRefusals = outer_; }

int refusal_kept(int32_t kind, HandleId id)
{
    Refusals& r = *refusals_here();
    if (r.count == 0) return 0;
    PlatSignalsBlocked held;
    for (int i = 0; i < r.count; i++)
        if (r.kept[i].kind == kind && r.kept[i].id == id) return r.kept[i].code;
    return 0;
}

void forget_kept(int32_t kind, HandleId id)
{
    Refusals& r = *refusals_here();
    if (r.count == 0) return;
    PlatSignalsBlocked held;
    forget_in(r, kind, id);
}

void remember_refusal(int32_t kind, HandleId id, int code)
{
    Refusals& r = *refusals_here();
    PlatSignalsBlocked held;
    forget_in(r, kind, id);
    if (r.count == kRefusalsKept) drop_at(r, 0);
    r.kept[r.count++] = {kind, id, code};
    g_refusalsKept.fetch_add(1, std::memory_order_relaxed);
}

SQLRETURN report_refusal(const ODBCCallDesc* d, int32_t kind, HandleId id, int code, const Conn* owner,
                         CallArgs& args)
{
    Conn conn{};
    conn.cn_env = owner->cn_env;
    Stmt stmt{};
    stmt.st_conn = &conn;
    Desc desc{};
    desc.de_conn = &conn;
    void* standIn = kind == HK_STMT ? static_cast<void*>(&stmt) : kind == HK_DESC ? static_cast<void*>(&desc) : &conn;
    *HandleErrorField(standIn, kind) = code;
    const SQLRETURN rc = d->impl(standIn, args);
    if (*HandleErrorField(standIn, kind) == 0) forget_refusal(kind, id);   // SQLError took it
    return rc;
}

}  // namespace dispatch

void HandleFailHere(int32_t kind, HandleId id, int code) { dispatch::remember_refusal(kind, id, code); }
