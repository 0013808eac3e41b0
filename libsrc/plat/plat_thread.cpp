/*
 * Puts a full signal mask in place, later restoring the saved one.
 */
#include "plat/plat_thread.h"

PlatSignalsBlocked::PlatSignalsBlocked()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
}

PlatSignalsBlocked::~PlatSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
