/*
 * Ties one connection to a DTC transaction and turns the coordinator's requests into calls on the
 * XA agent. The glue functions at the end are used in order: create the dispenser, connect to open
 * the resource manager, enlist to start the branch, and finally release. DTC's requests arrive at
 * CImpITransactionResourceAsync, which forwards them and its reference counting to the dispenser.
 * m_state records how far the branch has got, changes under the mutex m_cs, and tells the
 * destructor what is left to undo.
 */
#include "xa/dtc/dtc_dispenser.h"

#include <atomic>
#include <cstring>
#include <ctime>
#include <new>

#include "plat/plat_lock.h"
#include "xa/dtc/dtc_trace.h"
#include "xa/switch/xa_forward.h"
#include "xa/switch/xa_info.h"
#include "xa/switch/xa_switch.h"
#include "xa/xa_glue.h"

namespace {

std::atomic<int> g_liveDispensers{0};

HRESULT traced(HRESULT hr) { return oletx_trace_on() ? oletx_trace_hr(hr) : hr; }

// The data source of the connect text: its DSN item, read the way the
// connection-string parser reads it (a ';' inside braces stays in the value).
std::string dsn_of(const std::string& connect)
{
    char dsn[256];
    return xa_info_dsn(connect.c_str(), dsn, sizeof dsn) ? dsn : "";
}

// The XA standard numbers the heuristic results 5 to 8 without a gap, so XA_HEURCOM and XA_HEURRB
// fall inside this range too.
bool heuristic(int rc) { return rc >= XA_HEURMIX && rc <= XA_HEURHAZ; }

}  // namespace

int dtc_live_dispensers() { return g_liveDispensers.load(); }

// ---- the resource object: everything goes to its dispenser ------------------

HRESULT CImpITransactionResourceAsync::QueryInterface(REFIID riid, void** out)
{
    return m_pDispenser->QueryInterface(riid, out);
}
// The count is the dispenser's own, so a reference DTC holds on the resource object keeps the
// dispenser alive, and the two go together.
uint32_t CImpITransactionResourceAsync::AddRef() { return m_pDispenser->AddRef(); }
uint32_t CImpITransactionResourceAsync::Release() { return m_pDispenser->Release(); }

HRESULT CImpITransactionResourceAsync::PrepareRequest(int32_t, uint32_t, int32_t, int32_t fSinglePhase)
{
    return m_pDispenser->Prepare(fSinglePhase);
}
HRESULT CImpITransactionResourceAsync::CommitRequest(uint32_t, XACTUOW*) { return m_pDispenser->Commit(); }
HRESULT CImpITransactionResourceAsync::AbortRequest(BOID*, int32_t, XACTUOW*) { return m_pDispenser->Abort(); }
HRESULT CImpITransactionResourceAsync::TMDown() { return m_pDispenser->TmDown(); }

// ---- the dispenser ------------------------------------------------------------

COdbcResourceDispenser::COdbcResourceDispenser(ITransaction* transaction, int32_t hServer, int32_t hConnect,
                                               AgentBinding* agent, void* connLock, PlatXLock* txLock,
                                               const char* connectText)
    : m_pConnLock(connLock), m_pTxLock(txLock), m_strConnect(connectText ? connectText : ""), m_hServer(hServer),
      m_hConnect(hConnect), m_pAgent(agent), m_pTransaction(transaction)
{
    if (oletx_trace_on()) oletx_trace("COdbcResourceDispenser::COdbcResourceDispenser()\n");
    m_pTxAsync = new CImpITransactionResourceAsync(this);
    g_liveDispensers.fetch_add(1);
    // Entered in the list last, when the resource object exists; Release takes it out again before
    // deletion.
    dtc_list_add(this);
}

COdbcResourceDispenser::~COdbcResourceDispenser()
{
    if (oletx_trace_on()) oletx_trace("COdbcResourceDispenser::~COdbcResourceDispenser()\n");
    // A branch still started is ended with TMFAIL, which marks it for rollback only. This comes
    // before the close because XA does not let a resource manager be closed while a branch is
    // active on it.
    if (m_state == DTC_STARTED) xa_agent_end(m_pAgent, m_hConnect, m_pConnLock, &m_xid, m_rmid, TMFAIL);
    if (m_state == DTC_PREPARED) m_pTxLock->unlock();
    if (m_bOpened) {
        const std::string open = m_strOpen.substr(0, 256);
        xa_agent_close(m_pAgent, m_hConnect, m_pConnLock, open.c_str(), m_rmid, 0);
    }
    if (m_rmCookie && m_pHelper) {
        // The cookie goes back through the helper, so this precedes the helper's own release.
        m_pHelper->ReleaseRMCookie(m_rmCookie, 1);
        m_rmCookie = 0;
    }
    if (m_pHelper) m_pHelper->Release();
    if (m_pEnlistment) m_pEnlistment->Release();
    delete m_pTxAsync;
    g_liveDispensers.fetch_sub(1);
}

HRESULT COdbcResourceDispenser::QueryInterface(REFIID riid, void** out)
{
    if (oletx_trace_on()) oletx_trace("COdbcResourceDispense::QueryInterface()\n");
    if (!out) return traced(E_INVALIDARG);
    *out = nullptr;
    // Both objects answer IUnknown with the dispenser's pointer, since COM requires one identity
    // whichever interface is asked.
    if (IsEqualGUID(riid, IID_IUnknown)) *out = static_cast<IUnknown*>(this);
    else if (IsEqualGUID(riid, IID_ITransactionResourceAsync)) *out = m_pTxAsync;
    if (*out) {
        AddRef();
        return traced(S_OK);
    }
    if (oletx_trace_on()) {
        char name[512];
        iid_name(name, sizeof name, riid);
        oletx_trace("No interface %s\n", name);
    }
    return traced(E_NOINTERFACE);
}

uint32_t COdbcResourceDispenser::AddRef()
{
    if (oletx_trace_on())
        oletx_trace("COdbcResourceDispenser::AddRef(), this=%p, m_hConnect=%lX, m_cRef=%d\n", static_cast<void*>(this),
                    static_cast<unsigned long>(static_cast<uint32_t>(m_hConnect)), static_cast<int>(m_cRef.load() + 1));
    const uint32_t n = m_cRef.fetch_add(1) + 1;
    return oletx_trace_on() ? static_cast<uint32_t>(oletx_trace_hr(static_cast<HRESULT>(n))) : n;
}

uint32_t COdbcResourceDispenser::Release()
{
    if (oletx_trace_on())
        oletx_trace("COdbcResourceDispenser::Release(), this=%p, m_hConnect=%lX, m_cRef=%d\n", static_cast<void*>(this),
                    static_cast<unsigned long>(static_cast<uint32_t>(m_hConnect)), static_cast<int>(m_cRef.load() - 1));
    const uint32_t n = m_cRef.fetch_sub(1) - 1;
    if (n == 0) {
        // Taken off the list before deletion, so the list keeps no pointer to freed memory. After
        // the delete only the local n may be used.
        dtc_list_remove(this);
        delete this;
    }
    return oletx_trace_on() ? oletx_trace_ret(n) : n;
}

// A count of 2 gives left = 1 and keeps the object; a count of 1 gives left = 0 and Release
// deletes it.
int COdbcResourceDispenser::ReleaseLast(int* left)
{
    // Only the connection's own calls add references besides DTC's, and
    // they are serialised with this one: the count can only fall meanwhile.
    const uint32_t n = m_cRef.load();
    if (n > 1) {
        // Others hold it: the connection keeps its reference, so a later
        // release still has one to give up.
        *left = static_cast<int>(n - 1);
        return -1;
    }
    *left = 0;
    Release();
    return 0;
}

// Each step runs only if the ones before it succeeded, and the first failure's code is returned.
// On success the helper reference moves to m_pHelper, which RMEnlist needs and the destructor
// releases; on failure it is released here and m_pHelper is not set.
HRESULT COdbcResourceDispenser::RMConnect()
{
    std::lock_guard<std::recursive_mutex> guard(m_cs);
    if (oletx_trace_on()) oletx_trace("COdbcResourceDispenser::RMConnect()\n");
    IUnknown* tm = nullptr;
    IDtcToXaHelperSinglePipe* helper = nullptr;
    HRESULT hr = dtc_get_manager(&tm);
    if (!FAILED(hr)) hr = tm->QueryInterface(IID_IDtcToXaHelperSinglePipe, reinterpret_cast<void**>(&helper));
    if (!FAILED(hr)) {
        m_rmid = static_cast<int>(clock());
        const std::string dsn = dsn_of(m_strConnect);
        char info[256];
        if (!GetXaInfo(dsn.c_str(), info, sizeof info)) {
            hr = E_XA_INFO_FAIL;
        } else {
            m_strOpen = info;
            if (xa_agent_open(m_pAgent, m_hConnect, m_pConnLock, 1, m_strOpen.c_str(), m_rmid, 0) != XA_OK) {
                hr = E_XA_AGENT_FAIL;
            } else {
                // Set as soon as the open succeeds, so the destructor closes the resource manager
                // even if a later step here fails.
                m_bOpened = 1;
                std::string library = dtc_driver_library(dsn.c_str());
                if (library.empty()) hr = E_FAIL;
                else hr = helper->XARMCreate(m_strConnect.data(), library.data(), &m_rmCookie);
            }
        }
    }
    if (FAILED(hr)) {
        if (helper) helper->Release();
    } else {
        m_pHelper = helper;
    }
    if (tm) tm->Release();
    return traced(hr);
}

HRESULT COdbcResourceDispenser::RMEnlist()
{
    std::lock_guard<std::recursive_mutex> guard(m_cs);
    if (oletx_trace_on()) oletx_trace("COdbcResourceDispenser::RMEnlist()\n");
    if (!m_pHelper) return traced(E_UNEXPECTED);
    memset(&m_xid, 0, sizeof m_xid);
    HRESULT hr = m_pHelper->ConvertTridToXID(m_pTransaction, m_rmCookie, &m_xid);
    // The id goes to the agent and into Java arrays by its lengths.
    if (!FAILED(hr) && !XidLengthsValid(&m_xid)) hr = E_FAIL;
    if (!FAILED(hr) && xa_agent_start(m_pAgent, m_hConnect, m_pConnLock, &m_xid, m_rmid, TMNOFLAGS) != XA_OK)
        hr = E_XA_AGENT_FAIL;
    if (!FAILED(hr)) {
        // Set before EnlistWithRM: the agent has already started the branch, so if enlisting fails
        // the destructor still finds DTC_STARTED and ends it.
        m_state = DTC_STARTED;
        hr = m_pHelper->EnlistWithRM(m_rmCookie, m_pTransaction, m_pTxAsync, &m_pEnlistment);
    }
    return traced(hr);
}

bool COdbcResourceDispenser::StartedToEnded()
{
    // XA wants a branch ended before it is prepared or rolled back. In other states there is
    // nothing to end and the caller may go on; after a failed end the state stays DTC_STARTED.
    if (m_state != DTC_STARTED) return true;
    if (xa_agent_end(m_pAgent, m_hConnect, m_pConnLock, &m_xid, m_rmid, TMSUCCESS) != XA_OK) return false;
    m_state = DTC_ENDED;
    return true;
}

// The branch after the resource manager's answer to a decision: idle once it
// took it, heuristic where it decided otherwise on its own; a commit it asks
// to retry stays prepared. The connection's call lock is held exactly while
// the branch is prepared.
HRESULT COdbcResourceDispenser::Decided(int rc, int previous, bool mayRetry)
{
    // hr stays E_FAIL for anything but XA_OK. XA_RETRY on a commit changes neither state nor lock,
    // while XA_HEURRB on a prepared branch leads to DTC_HEURISTIC and frees the lock.
    HRESULT hr = E_FAIL;
    if (rc == XA_OK) {
        m_state = DTC_IDLE;
        hr = S_OK;
    } else if (!(mayRetry && rc == XA_RETRY)) {
        m_state = heuristic(rc) ? DTC_HEURISTIC : DTC_IDLE;
    }
    // previous was read before the state changed, so the lock is released once, on the way out of
    // DTC_PREPARED.
    if (previous == DTC_PREPARED && m_state != DTC_PREPARED) m_pTxLock->unlock();
    return traced(hr);
}

HRESULT COdbcResourceDispenser::Prepare(int32_t singlePhase)
{
    std::lock_guard<std::recursive_mutex> guard(m_cs);
    if (oletx_trace_on()) oletx_trace("CImpITransactionResourceAsync::PrepareRequest(fSinglePhase=%d)\n", singlePhase);
    HRESULT hr = E_FAIL;
    if (StartedToEnded()) {
        const int rc = xa_agent_prepare(m_pAgent, m_hConnect, m_pConnLock, &m_xid, m_rmid, TMNOFLAGS);
        if (rc == XA_OK) {
            m_state = DTC_PREPARED;
            // Held for the branch, not for this thread of DTC's.
            m_pTxLock->lock_unowned();
            hr = S_OK;
        } else if (rc == XA_RDONLY) {
            // A read-only branch is finished after the first phase: no second phase follows, so
            // the lock is not taken.
            m_state = DTC_IDLE;
            hr = XACT_S_READONLY;
        } else {
            m_state = rc == XAER_RMERR ? DTC_ENDED : DTC_IDLE;
        }
    }
    traced(hr);
    // DTC takes the vote from this call, not from the return value. m_cs is still held, and being
    // recursive it lets a call back in on this thread.
    if (m_pEnlistment) m_pEnlistment->PrepareRequestDone(hr, nullptr, nullptr);
    return hr;
}

HRESULT COdbcResourceDispenser::Commit()
{
    std::lock_guard<std::recursive_mutex> guard(m_cs);
    if (oletx_trace_on()) oletx_trace("CImpITransactionResourceAsync::CommitRequest()\n");
    const int previous = m_state;
    // No StartedToEnded here: a commit follows a prepare, which has already ended the branch.
    const int rc = xa_agent_commit(m_pAgent, m_hConnect, m_pConnLock, &m_xid, m_rmid, TMNOFLAGS);
    const HRESULT hr = Decided(rc, previous, true);  // a retried commit: DTC may ask again
    if (m_pEnlistment) m_pEnlistment->CommitRequestDone(hr);
    return hr;
}

HRESULT COdbcResourceDispenser::Abort()
{
    std::lock_guard<std::recursive_mutex> guard(m_cs);
    if (oletx_trace_on()) oletx_trace("CImpITransactionResourceAsync::AbortRequest()\n");
    const int previous = m_state;
    // Preset so that a failed end reaches Decided as an error without a rollback call. An abort
    // may come before any prepare, hence the ending step.
    int rc = XAER_RMERR;
    if (StartedToEnded()) rc = xa_agent_rollback(m_pAgent, m_hConnect, m_pConnLock, &m_xid, m_rmid, TMNOFLAGS);
    const HRESULT hr = Decided(rc, previous, false);
    if (m_pEnlistment) m_pEnlistment->AbortRequestDone(hr);
    return hr;
}

HRESULT COdbcResourceDispenser::TmDown()
{
    std::lock_guard<std::recursive_mutex> guard(m_cs);
    if (oletx_trace_on()) oletx_trace("CImpITransactionResourceAsync::TMDown()\n");
    if (m_state == DTC_PREPARED) {
        // DTC decides a prepared branch when it comes back, through
        // recovery: rolling it back here could contradict a commit it
        // already logged. The connection is free again meanwhile.
        m_state = DTC_IDLE;
        m_pTxLock->unlock();
        return traced(S_OK);
    }
    const int rc = xa_agent_rollback(m_pAgent, m_hConnect, m_pConnLock, &m_xid, m_rmid, TMNOFLAGS);
    return traced(rc == XA_OK ? S_OK : E_FAIL);
}

// ---- the glue the ODBC layer calls ----------------------------------------------

void* dtc_dispenser_new(void* transaction, int32_t hServer, int32_t hConn, AgentBinding* binding, void* lock2,
                        void* lock, const char* connectText)
{
    // lock2 becomes m_pConnLock, handed to the agent calls, and lock becomes m_pTxLock, held while
    // the branch is prepared.
    auto* d = new (std::nothrow) COdbcResourceDispenser(static_cast<ITransaction*>(transaction), hServer, hConn,
                                                         binding, lock2, static_cast<PlatXLock*>(lock), connectText);
    if (!d) return nullptr;
    // The connection's own reference, given up through dtc_dispenser_release.
    d->AddRef();
    return d;
}

int dtc_rm_connect(void* dispenser)
{
    return dispenser && !FAILED(static_cast<COdbcResourceDispenser*>(dispenser)->RMConnect()) ? 0 : -1;
}

int dtc_rm_enlist(void* dispenser)
{
    return dispenser && !FAILED(static_cast<COdbcResourceDispenser*>(dispenser)->RMEnlist()) ? 0 : -1;
}

// A result of 0 means the dispenser is gone. A positive result is the number of other references:
// the object still exists, and the connection must keep the pointer and release again later.
int dtc_dispenser_release(void* dispenser)
{
    if (!dispenser) return -1;
    int left = 0;
    static_cast<COdbcResourceDispenser*>(dispenser)->ReleaseLast(&left);
    return left;
}
