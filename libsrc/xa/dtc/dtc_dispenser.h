// The DTC resource dispenser of one ODBC connection and the resource object
// through which DTC drives its XA branch: prepare, commit, abort and the
// transaction manager going down map onto the XA end, prepare, commit and
// rollback of the connection's agent.
//
// The dispenser works with the connection's binding, handles and locks; the
// connection keeps it alive (it refuses to close while DTC still holds the
// dispenser), so they stay valid for the dispenser's whole life.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "xa/dtc/dtc_iface.h"

struct AgentBinding;
class PlatXLock;
class COdbcResourceDispenser;

class CImpITransactionResourceAsync final : public ITransactionResourceAsync {
public:
    explicit CImpITransactionResourceAsync(COdbcResourceDispenser* dispenser) : m_pDispenser(dispenser) {}
    HRESULT QueryInterface(REFIID riid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT PrepareRequest(int32_t fRetaining, uint32_t grfRM, int32_t fWantMoniker, int32_t fSinglePhase) override;
    HRESULT CommitRequest(uint32_t grfRM, XACTUOW* pNewUOW) override;
    HRESULT AbortRequest(BOID* pboidReason, int32_t fRetaining, XACTUOW* pNewUOW) override;
    HRESULT TMDown() override;

private:
    COdbcResourceDispenser* m_pDispenser;
};

// Branch states.
enum : int { DTC_IDLE = 0, DTC_STARTED = 1, DTC_ENDED = 2, DTC_PREPARED = 3, DTC_HEURISTIC = 5 };

class COdbcResourceDispenser final : public IUnknown {
public:
    COdbcResourceDispenser(ITransaction* transaction, int32_t hServer, int32_t hConnect, AgentBinding* agent,
                           void* connLock, PlatXLock* txLock, const char* connectText);
    ~COdbcResourceDispenser();
    COdbcResourceDispenser(const COdbcResourceDispenser&) = delete;
    COdbcResourceDispenser& operator=(const COdbcResourceDispenser&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // Registers the data source with DTC as an XA resource manager and
    // opens the agent connection for XA.
    HRESULT RMConnect();
    // Starts the XA branch of the transaction and enlists with DTC.
    HRESULT RMEnlist();
    // The connection gives up its reference only as the last one: -1 when
    // others still hold the dispenser (the reference stays), else 0 and the
    // dispenser is gone. *left gets the count the others hold.
    int ReleaseLast(int* left);

    HRESULT Prepare(int32_t singlePhase);
    HRESULT Commit();
    HRESULT Abort();
    HRESULT TmDown();

    int State() const { return m_state; }

private:
    bool StartedToEnded();
    HRESULT Decided(int rc, int previous, bool mayRetry);

    std::atomic<uint32_t> m_cRef{0};
    std::recursive_mutex m_cs;
    CImpITransactionResourceAsync* m_pTxAsync;
    void* m_pConnLock;
    PlatXLock* m_pTxLock;
    std::string m_strConnect;
    int32_t m_hServer;
    int32_t m_hConnect;
    AgentBinding* m_pAgent;
    int m_rmid = 0;
    int m_bOpened = 0;
    std::string m_strOpen;
    int m_state = DTC_IDLE;
    ITransaction* m_pTransaction;
    uint32_t m_rmCookie = 0;
    XID m_xid{};
    IDtcToXaHelperSinglePipe* m_pHelper = nullptr;
    ITransactionEnlistmentAsync* m_pEnlistment = nullptr;
};

// Dispensers alive in the process (the tests check none is left behind).
int dtc_live_dispensers();

// ---- the process-wide DTC support (dtc_setup.cpp) --------------------------
// The transaction manager's object from the support library's export.
HRESULT dtc_get_manager(IUnknown** out);
// Adds a new dispenser to the list of live ones, or removes one.
void dtc_list_add(COdbcResourceDispenser* d);
void dtc_list_remove(COdbcResourceDispenser* d);
// The library DTC is told to load for recovery: read from the data source's
// "Driver" value by the first enlistment that finds one and kept for every
// later one. "" when none is known yet and the data source names none.
std::string dtc_driver_library(const char* dsn);
