#include "dtc_sim.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "harness/wait.h"
#include "xa/switch/xa_switch.h"

namespace {

constexpr HRESULT XACT_E_ABORTED = static_cast<HRESULT>(0x8004D019u);
constexpr long kFormatId = 0x5A445853;   // "ZDXS"

uint32_t tid() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

struct Rm {
    std::string open;
    std::string library;
    bool released = false;
};

std::mutex g_lock;
std::vector<Rm> g_rms;
std::map<std::string, HRESULT> g_fail;
std::map<std::string, uint32_t> g_threads;
bool g_badXid;
XID g_lastXid;

HRESULT scripted_failure(const char* method)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_fail.find(method);
    if (it == g_fail.end()) return S_OK;
    HRESULT hr = it->second;
    g_fail.erase(it);
    return hr;
}

template <class Base>
class RefCounted : public Base {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override
    {
        uint32_t n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    virtual ~RefCounted() = default;
protected:
    HRESULT query(REFIID riid, const IID& own, void** out)
    {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, own)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
private:
    std::atomic<uint32_t> refs_{1};
};

// DTC's side of one enlistment: the resource reports outcomes to it.
class Enlistment final : public RefCounted<ITransactionEnlistmentAsync> {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override { return query(riid, IID_ITransactionEnlistmentAsync, out); }
    HRESULT PrepareRequestDone(HRESULT hr, IMoniker*, BOID*) override { return done(hr); }
    HRESULT CommitRequestDone(HRESULT hr) override { return done(hr); }
    HRESULT AbortRequestDone(HRESULT hr) override { return done(hr); }
    // The outcome of the request in flight, E_UNEXPECTED when none came.
    HRESULT take(std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> lk(m_);
        if (!cv_.wait_for(lk, wait, [this] { return done_; })) return E_UNEXPECTED;
        done_ = false;
        return hr_;
    }
private:
    HRESULT done(HRESULT hr)
    {
        std::lock_guard<std::mutex> lk(m_);
        hr_ = hr;
        done_ = true;
        cv_.notify_all();
        return S_OK;
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    HRESULT hr_ = S_OK;
};

struct Branch {
    ITransactionResourceAsync* resource;
    Enlistment* enlistment;
    uint32_t cookie;
    bool readOnly;
};

class Transaction final : public RefCounted<ITransaction> {
public:
    Transaction()
    {
        std::random_device rd;
        for (auto& b : trid_) b = static_cast<uint8_t>(rd());
    }
    ~Transaction() override { forget(); }
    HRESULT QueryInterface(REFIID riid, void** out) override { return query(riid, IID_ITransaction, out); }
    HRESULT Commit(int32_t, uint32_t, uint32_t) override
    {
        if (FAILED(prepare())) {
            abort();
            return XACT_E_ABORTED;
        }
        return commit();
    }
    HRESULT Abort(BOID*, int32_t, int32_t) override { return abort(); }
    HRESULT GetTransactionInfo(void*) override { return E_NOTIMPL; }

    const uint8_t* trid() const { return trid_; }
    void enlist(ITransactionResourceAsync* r, Enlistment* e, uint32_t cookie)
    {
        std::lock_guard<std::mutex> guard(m_);
        branches_.push_back({r, e, cookie, false});
        cookies_.insert(cookie);
    }
    int enlisted()
    {
        std::lock_guard<std::mutex> guard(m_);
        return static_cast<int>(branches_.size());
    }
    std::set<uint32_t> cookies()
    {
        std::lock_guard<std::mutex> guard(m_);
        return cookies_;
    }

    HRESULT prepare()
    {
        return each("PrepareRequest", false, [](Branch& b) {
            b.resource->PrepareRequest(0, 0, 0, 0);
            HRESULT hr = b.enlistment->take(zdx_test::kPatience);
            b.readOnly = hr == XACT_S_READONLY;
            return hr;
        });
    }
    HRESULT commit()
    {
        HRESULT hr = each("CommitRequest", true, [](Branch& b) {
            b.resource->CommitRequest(0, nullptr);
            return b.enlistment->take(zdx_test::kPatience);
        });
        forget();
        return hr;
    }
    HRESULT abort()
    {
        HRESULT hr = each("AbortRequest", true, [](Branch& b) {
            b.resource->AbortRequest(nullptr, 0, nullptr);
            return b.enlistment->take(zdx_test::kPatience);
        });
        forget();
        return hr;
    }
    HRESULT tm_down()
    {
        HRESULT hr = each("TMDown", false, [](Branch& b) { return b.resource->TMDown(); });
        forget();
        return hr;
    }

private:
    // Each request on a thread of its own, as DTC sends them.
    HRESULT each(const char* method, bool skipReadOnly, const std::function<HRESULT(Branch&)>& call)
    {
        std::vector<Branch> list;
        {
            std::lock_guard<std::mutex> guard(m_);
            list = branches_;
        }
        HRESULT worst = S_OK;
        for (size_t i = 0; i < list.size(); ++i) {
            if (skipReadOnly && list[i].readOnly) continue;
            HRESULT hr = S_OK;
            std::thread t([&] {
                {
                    std::lock_guard<std::mutex> guard(g_lock);
                    g_threads[method] = tid();
                }
                hr = call(list[i]);
            });
            t.join();
            if (FAILED(hr) || (worst == S_OK && hr != S_OK)) worst = hr;
        }
        std::lock_guard<std::mutex> guard(m_);
        for (size_t i = 0; i < list.size() && i < branches_.size(); ++i) branches_[i].readOnly = list[i].readOnly;
        return worst;
    }
    void forget()
    {
        std::vector<Branch> list;
        {
            std::lock_guard<std::mutex> guard(m_);
            list.swap(branches_);
        }
        for (Branch& b : list) {
            b.resource->Release();
            b.enlistment->Release();
        }
    }

    std::mutex m_;
    uint8_t trid_[16];
    std::vector<Branch> branches_;
    std::set<uint32_t> cookies_;
};

// The transaction manager's object and its XA helper in one.
class Helper final : public RefCounted<IDtcToXaHelperSinglePipe> {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override { return query(riid, IID_IDtcToXaHelperSinglePipe, out); }
    HRESULT XARMCreate(char* dsn, char* clientDll, uint32_t* rmCookie) override
    {
        if (HRESULT hr = scripted_failure("XARMCreate")) return hr;
        if (!dsn || !clientDll || !rmCookie) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(g_lock);
        g_rms.push_back({dsn, clientDll, false});
        *rmCookie = static_cast<uint32_t>(g_rms.size());
        return S_OK;
    }
    HRESULT ConvertTridToXID(ITransaction* transaction, uint32_t rmCookie, XID* xid) override
    {
        if (HRESULT hr = scripted_failure("ConvertTridToXID")) return hr;
        if (!transaction || !xid) return E_INVALIDARG;
        auto* t = static_cast<Transaction*>(transaction);
        XID x{};
        x.formatID = kFormatId;
        x.gtrid_length = 16;
        x.bqual_length = 4;
        memcpy(x.data, t->trid(), 16);
        for (int i = 0; i < 4; ++i) x.data[16 + i] = static_cast<char>(rmCookie >> (24 - 8 * i));
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_badXid) {
            x.gtrid_length = 200;
            g_badXid = false;
        }
        g_lastXid = x;
        *xid = x;
        return S_OK;
    }
    HRESULT EnlistWithRM(uint32_t rmCookie, ITransaction* transaction, ITransactionResourceAsync* resource,
                         ITransactionEnlistmentAsync** enlistment) override
    {
        if (HRESULT hr = scripted_failure("EnlistWithRM")) return hr;
        if (!transaction || !resource || !enlistment) return E_INVALIDARG;
        auto* e = new Enlistment;
        resource->AddRef();
        static_cast<Transaction*>(transaction)->enlist(resource, e, rmCookie);
        e->AddRef();
        *enlistment = e;
        return S_OK;
    }
    void ReleaseRMCookie(uint32_t rmCookie, int32_t) override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (rmCookie >= 1 && rmCookie <= g_rms.size()) g_rms[rmCookie - 1].released = true;
    }
};

// Recovery of one resource manager through its library's XA switch, on a
// thread of its own (the switch serves the thread that opened it).
int recover_rm(const Rm& rm, int rmid, const uint8_t* trid, int commit)
{
    void* lib = dlopen(rm.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return XAER_RMERR;
    auto getSwitch = reinterpret_cast<int32_t (*)(uint32_t, xa_switch_t**)>(dlsym(lib, "GetXaSwitch"));
    xa_switch_t* sw = nullptr;
    if (!getSwitch || getSwitch(0, &sw) != S_OK || !sw) return XAER_RMERR;
    std::vector<char> open(rm.open.begin(), rm.open.end());
    open.push_back('\0');
    int rc = sw->xa_open_entry(open.data(), rmid, TMNOFLAGS);
    if (rc != XA_OK) return rc;
    XID found[16];
    int n = sw->xa_recover_entry(found, 16, rmid, TMSTARTRSCAN | TMENDRSCAN);
    int decided = 0;
    for (int i = 0; i < n; ++i) {
        if (found[i].formatID != kFormatId || found[i].gtrid_length != 16 || memcmp(found[i].data, trid, 16) != 0)
            continue;
        rc = commit ? sw->xa_commit_entry(&found[i], rmid, TMNOFLAGS) : sw->xa_rollback_entry(&found[i], rmid, TMNOFLAGS);
        if (rc == XA_OK) ++decided;
    }
    sw->xa_close_entry(open.data(), rmid, TMNOFLAGS);
    return n < 0 ? n : decided;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT ZdxDtcGetTransactionManager(const char*, const char*,
                                                                                      REFIID riid, uint32_t, uint16_t,
                                                                                      void*, void** out)
{
    if (!out) return E_INVALIDARG;
    auto* h = new Helper;
    HRESULT hr = h->QueryInterface(riid, out);
    h->Release();
    return hr;
}

DTCSIM_API void dtcsim_reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_rms.clear();
    g_fail.clear();
    g_threads.clear();
    g_badXid = false;
    g_lastXid = XID{};
}

DTCSIM_API ITransaction* dtcsim_begin() { return new Transaction; }

DTCSIM_API HRESULT dtcsim_prepare(ITransaction* tx) { return static_cast<Transaction*>(tx)->prepare(); }
DTCSIM_API HRESULT dtcsim_commit_prepared(ITransaction* tx) { return static_cast<Transaction*>(tx)->commit(); }
DTCSIM_API HRESULT dtcsim_abort(ITransaction* tx) { return static_cast<Transaction*>(tx)->abort(); }
DTCSIM_API HRESULT dtcsim_tm_down(ITransaction* tx) { return static_cast<Transaction*>(tx)->tm_down(); }

DTCSIM_API int dtcsim_recover(ITransaction* tx, int commit)
{
    auto* t = static_cast<Transaction*>(tx);
    int total = 0;
    for (uint32_t cookie : t->cookies()) {
        Rm rm;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            if (cookie < 1 || cookie > g_rms.size()) continue;
            rm = g_rms[cookie - 1];
        }
        int rc = 0;
        std::thread th([&] { rc = recover_rm(rm, static_cast<int>(cookie), t->trid(), commit); });
        th.join();
        if (rc < 0) return rc;
        total += rc;
    }
    return total;
}

DTCSIM_API int dtcsim_rm_count()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return static_cast<int>(g_rms.size());
}

DTCSIM_API const char* dtcsim_rm_open_string(int index)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return index >= 0 && index < static_cast<int>(g_rms.size()) ? g_rms[index].open.c_str() : nullptr;
}

DTCSIM_API const char* dtcsim_rm_library(int index)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return index >= 0 && index < static_cast<int>(g_rms.size()) ? g_rms[index].library.c_str() : nullptr;
}

DTCSIM_API int dtcsim_rm_released(int index)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return index >= 0 && index < static_cast<int>(g_rms.size()) && g_rms[index].released;
}

DTCSIM_API int dtcsim_enlisted(ITransaction* tx) { return static_cast<Transaction*>(tx)->enlisted(); }

DTCSIM_API uint32_t dtcsim_last_thread(const char* method)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_threads.find(method);
    return it == g_threads.end() ? 0 : it->second;
}

DTCSIM_API void dtcsim_last_xid(XID* out)
{
    std::lock_guard<std::mutex> guard(g_lock);
    *out = g_lastXid;
}

DTCSIM_API void dtcsim_fail_next(const char* method, HRESULT hr)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_fail[method] = hr;
}

DTCSIM_API void dtcsim_bad_xid_next()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_badXid = true;
}
