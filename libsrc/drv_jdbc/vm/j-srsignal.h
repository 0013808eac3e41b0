// The signal the Java VM suspends and resumes its threads with. The VM
// takes SIGUSR2 unless _JAVA_SR_SIGNUM names another, installs its handler
// on it and unblocks it in every thread of its own: a host that handles
// that signal loses its handler, and one that waits for it (blocked, taken
// with sigwait or sigtimedwait) never gets it, since a VM thread takes it
// first. So before the driver creates the VM, a signal the host uses sends
// the VM to one it does not.
#pragma once
#include <signal.h>

#include <string>

// What the host does with the signals, as far as the process shows it: the
// dispositions (a handler, or ignored), the masks of the calling thread and
// of every other thread of the process, and what is pending for the calling
// thread or the process. Not seen: a thread that waits in sigwait or
// sigtimedwait at this moment (the system unblocks the awaited signals for
// the wait; the mask it had before shows again after), which signals a
// thread that blocks every real-time signal waits for (its mask is left
// out), nor what the host will do later.
struct JSignalUse {
    sigset_t handled;
    sigset_t blocked;
    sigset_t pending;
};

JSignalUse jSignalUseNow();

// The VM's suspend signal for that use: 0 when SIGUSR2 serves (the VM's own
// choice), else the signal to name in _JAVA_SR_SIGNUM. A signal is free
// when nothing handles it, no thread blocks it and none is pending; the
// real-time signals are tried from the top down, since libraries take them
// from the bottom up. When SIGUSR2 has a handler of the host's and no
// real-time signal is free, one that is only blocked (no handler, none
// pending) is still taken over SIGUSR2, which would cost the host its
// handler. `why` says what was seen and chosen.
int jChooseSuspendSignal(const JSignalUse& use, std::string* why);

// Before the driver creates the VM: sets _JAVA_SR_SIGNUM as chosen, unless
// the application set it itself, and logs the choice. True when the driver
// set the variable.
bool jSuspendSignalBeforeVm();

// Once the VM has started (or failed to): takes the variable out of the
// process's environment where the driver set it, so that no child process
// inherits it.
void jSuspendSignalAfterVm(bool set);
