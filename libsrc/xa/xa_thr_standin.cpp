// The XA-mode flag of a connection's worker, before the worker threads exist.
#include "odbc/errcodes.h"
#include "xa/xa_thr.h"

int XaThrSetXaMode(void* worker, int flag)
{
    if (!worker) return ER_BAD_ARGUMENT;
    static_cast<CXaWorker*>(worker)->m_bXaMode = flag ? 1 : 0;
    return 0;
}

int XaThrGetXaMode(void* worker)
{
    return worker ? static_cast<CXaWorker*>(worker)->m_bXaMode : 0;
}
