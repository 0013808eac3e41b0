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
// dispositions (a handler, or ignored), the signals its threads wait for
// now (a thread inside sigwait, sigwaitinfo or sigtimedwait, whose mask the
// system opens for the wait, and every signalfd), the masks of the calling
// thread and of every other thread of the process, and what is pending for
// the calling thread or the process. A thread that blocks every real-time
// signal (the way POSIX has threaded programs leave signals to one thread
// that waits for them, or a library's worker) tells nothing of any one
// signal: its mask goes to blockedByAll alone. Not seen: what a thread will
// wait for later (one between two waits shows only its mask).
struct JSignalUse {
    sigset_t handled;
    sigset_t awaited;
    sigset_t blocked;        // by a thread that leaves some real-time signal open
    sigset_t blockedByAll;   // by a thread that blocks every real-time signal
    sigset_t pending;
};

// What the process shows, in two readings where it does not show all: a
// thread whose wait the driver could not read (its syscall file or the
// memory of its set closed to it: a process that may not be dumped, a
// security module), or the threads or signalfds at all (/proc closed).
// `seen` takes such a thread as waiting for nothing; `wary` as waiting for
// every signal its mask leaves open (the system opens the awaited ones for
// the wait) and blocking the rest. `unread` names what could not be read,
// empty when nothing. A signalfd's signals are blocked in every thread, so
// the signalfds unread change neither reading. The readings differ only
// where threadsUnread.
struct JSignalLook {
    JSignalUse seen;
    JSignalUse wary;
    std::string unread;
    bool threadsUnread;
};

JSignalLook jSignalLookNow();

// The VM's suspend signal for that use: 0 when SIGUSR2 serves (the VM's own
// choice), else the signal to name in _JAVA_SR_SIGNUM. A signal is free
// for certain when nothing handles it, no thread waits for it or blocks it
// and none is pending; SIGUSR2 first, then the real-time signals from the
// top down, since libraries take them from the bottom up. Where the host's
// threads block every signal, none is free for certain: one that no thread
// waits for now is taken, and `why` says that a later wait for it would
// miss it. Where every signal is taken otherwise and SIGUSR2 has a handler
// of the host's, a real-time signal that is only blocked is still taken
// over SIGUSR2, which would cost the host its handler. `why` says what was
// seen and chosen.
int jChooseSuspendSignal(const JSignalUse& use, std::string* why);

// The choice for what the process showed: where something could not be
// read, the wary reading's choice when it is a signal that nothing takes
// there (no unread thread can be waiting for it), else the seen reading's;
// `why` says what could not be read and which way was taken.
int jChooseSuspendSignalFor(const JSignalLook& look, std::string* why);

// Before the driver creates the VM: sets _JAVA_SR_SIGNUM as chosen, unless
// the application set it itself, and logs the choice. True when the driver
// set the variable.
bool jSuspendSignalBeforeVm();

// Once the VM has started (or failed to): takes the variable out of the
// process's environment where the driver set it, so that no child process
// inherits it.
void jSuspendSignalAfterVm(bool set);
