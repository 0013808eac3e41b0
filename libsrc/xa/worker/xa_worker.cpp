/*
 * Runs requests on a separate thread while the submitter waits. CXaWorker hands a request to its
 * CWorkerThread, whose slot wakes Run; Run executes the function and signals completion, which
 * lets Put return. A semaphore admits one submitter at a time, so the slot needs just one request
 * pointer. A failed hand-over gives 0, and the caller chooses the error code.
 */
#include "xa/worker/xa_worker.h"

#include <new>
#include <system_error>

#include "agent/agent_access.h"
#include "agent/agent_call.h"
#include "agent/errcodes.h"
#include "plat/plat_fork.h"

int CRequestSlot::Put(CRequest* request)
{
    // Checked first: without a running thread in this process nobody would signal m_evDone, and
    // the wait below would not end.
    if (!m_pOwner->Alive() || !m_pOwner->InThisProcess()) return 0;
    if (!m_semFree.wait()) return 0;
    m_pRequest = request;
    m_semRequest.release();
    const bool done = m_evDone.wait();
    m_semFree.release();
    return done ? 1 : 0;
}

int CRequestSlot::Get(CRequest** out, PlatEvent* stop)
{
    PlatWaitable* const set[2] = {stop, &m_semRequest};
    if (plat_wait_any(set, 2) != 1) return 0;
    *out = m_pRequest;
    return 1;
}

CWorkerThread::CWorkerThread() : m_generation(plat_fork_generation())
{
    // Set before the thread starts: Run clears it at its end, and a later store here could
    // overwrite that with true.
    m_alive.store(true, std::memory_order_release);
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_alive.store(false, std::memory_order_release);
    }
}

CWorkerThread::~CWorkerThread() { Stop(); }

void CWorkerThread::Run()
{
    CRequest* request = nullptr;
    while (m_slot.Get(&request, &m_hStop)) {
        {
            // This scope closes before Done, because Done lets the submitter leave Put, and
            // request points into its stack.
            AgentCallServed served(request->m_call);
            request->m_pfn(request->m_pArg);
        }
        m_slot.Done();
    }
    // The agent attached this thread on its first call.
    g_agentAccess.threadEnd();
    m_alive.store(false, std::memory_order_release);
}

int CWorkerThread::Submit(XaRequestFn fn, void* arg)
{
    CRequest request{fn, arg, AgentCallNumber()};
    return m_slot.Put(&request);
}

bool CWorkerThread::InThisProcess() const { return m_generation == plat_fork_generation(); }

void CWorkerThread::Stop()
{
    if (!m_thread.joinable()) return;
    m_hStop.set();
    // A thread cannot join itself, so a stop from the worker's own thread detaches it.
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();
        return;
    }
    m_thread.join();
}

void CXaWorker::Init(int useThread)
{
    m_bUseThread = useThread;
    m_bXaMode = 0;
    m_bKeep = 1;
    m_pThread = useThread ? new (std::nothrow) CWorkerThread : nullptr;
}

void CXaWorker::Destroy()
{
    // In a child made by fork the thread is the parent's: its record stays
    // as copied, since its events may count that thread as a waiter, which
    // their end would wait for, and there is no thread here to join.
    if (m_pThread && m_pThread->InThisProcess()) delete m_pThread;
    m_pThread = nullptr;
}

int CXaWorker::Submit(XaRequestFn fn, void* arg)
{
    return m_pThread ? m_pThread->Submit(fn, arg) : 0;
}

bool CXaWorker::Inherited() const { return m_pThread && !m_pThread->InThisProcess(); }

int CXaWorker::XaMode() const { return __atomic_load_n(&m_bXaMode, __ATOMIC_ACQUIRE); }

int CXaWorker::Terminate() const { return m_pThread ? m_pThread->m_bTerminate.load() : 0; }

void CXaWorker::SetTerminate(int value)
{
    if (m_pThread) m_pThread->m_bTerminate.store(value);
}

int XaThrSetXaMode(void* worker, int flag)
{
    if (!worker) return ER_BAD_ARGUMENT;
    // Any nonzero flag is stored as 1; the release pairs with the acquire in XaMode.
    __atomic_store_n(&static_cast<CXaWorker*>(worker)->m_bXaMode, flag ? 1 : 0, __ATOMIC_RELEASE);
    return 0;
}

int XaThrGetXaMode(void* worker)
{
    return worker ? static_cast<CXaWorker*>(worker)->XaMode() : 0;
}
