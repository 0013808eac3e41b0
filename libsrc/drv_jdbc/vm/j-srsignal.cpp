#include "drv_jdbc/vm/j-srsignal.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/utlog.h"

namespace {

const char kSrSrc[] = "libsrc/drv_jdbc/j-srsignal";

sigset_t mask_of(unsigned long long bits)
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig = 1; sig <= SIGRTMAX && sig <= 64; sig++)
        if (bits & (1ull << (sig - 1))) sigaddset(&set, sig);
    return set;
}

void add_all(sigset_t* into, const sigset_t& from) { sigorset(into, into, &from); }

bool blocks_every_realtime(const sigset_t& mask)
{
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++)
        if (sigismember(&mask, sig) != 1) return false;
    return true;
}

// Adds a thread's mask of blocked signals, where it tells something.
void add_blocked(JSignalUse* use, const sigset_t& mask)
{
    add_all(blocks_every_realtime(mask) ? &use->blockedByAll : &use->blocked, mask);
}

// The signals a thread waits for inside sigwait, sigwaitinfo or
// sigtimedwait, read from the set the call was given ("<number> <set's
// address> ..." in its syscall file); false when it waits for none. The set
// is read through the system, which fails instead of faulting should the
// wait have ended and the memory gone meanwhile.
bool awaited_by(const char* task, sigset_t* out)
{
    const std::string path = std::string("/proc/self/task/") + task + "/syscall";
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return false;
    long number = -1;
    unsigned long long address = 0;
    const bool read = fscanf(f, "%ld %llx", &number, &address) == 2;
    fclose(f);
    if (!read || number != SYS_rt_sigtimedwait || address == 0) return false;
    unsigned long long bits = 0;
    iovec local{&bits, sizeof bits};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), sizeof bits};
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(sizeof bits)) return false;
    *out = mask_of(bits);
    return true;
}

// Every thread's blocked and pending signals from its status file
// ("SigBlk:", "SigPnd:", "ShdPnd:", hexadecimal), and what it waits for. A
// thread inside a wait shows the awaited signals open: its mask is taken
// with them blocked, as it was before the wait and will be after.
void add_threads(JSignalUse* use)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
        FILE* f = fopen(path.c_str(), "re");
        if (!f) continue;   // the thread has ended
        sigset_t mask;
        sigemptyset(&mask);
        char line[256];
        while (fgets(line, sizeof line, f)) {
            if (strncmp(line, "SigBlk:", 7) == 0)
                mask = mask_of(strtoull(line + 7, nullptr, 16));
            else if (strncmp(line, "SigPnd:", 7) == 0 || strncmp(line, "ShdPnd:", 7) == 0)
                add_all(&use->pending, mask_of(strtoull(line + 7, nullptr, 16)));
        }
        fclose(f);
        sigset_t awaited;
        if (awaited_by(e->d_name, &awaited)) {
            add_all(&use->awaited, awaited);
            add_all(&mask, awaited);
        }
        add_blocked(use, mask);
    }
    closedir(tasks);
}

// The signals every signalfd of the process reads ("sigmask:" in its
// descriptor's information).
void add_signalfds(JSignalUse* use)
{
    DIR* fds = opendir("/proc/self/fdinfo");
    if (!fds) return;
    while (const dirent* e = readdir(fds)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/self/fdinfo/") + e->d_name;
        FILE* f = fopen(path.c_str(), "re");
        if (!f) continue;
        char line[256];
        while (fgets(line, sizeof line, f))
            if (strncmp(line, "sigmask:", 8) == 0) add_all(&use->awaited, mask_of(strtoull(line + 8, nullptr, 16)));
        fclose(f);
    }
    closedir(fds);
}

bool in(const sigset_t& set, int sig) { return sigismember(&set, sig) == 1; }

// What takes the signal for certain, or null when nothing does. A signal
// blocked only by threads that block every real-time signal is not
// taken for certain, nor free for certain.
const char* taken_by(const JSignalUse& use, int sig)
{
    if (in(use.handled, sig)) return "handled";
    if (in(use.awaited, sig)) return "awaited";
    if (in(use.blocked, sig)) return "blocked";
    if (in(use.pending, sig)) return "pending";
    return nullptr;
}

bool free_for_certain(const JSignalUse& use, int sig) { return !taken_by(use, sig) && !in(use.blockedByAll, sig); }

std::string number(int sig) { return std::to_string(sig); }

const char kSetIt[] = "set _JAVA_SR_SIGNUM to a signal the application does not use";

}  // namespace

JSignalUse jSignalUseNow()
{
    JSignalUse use{};
    for (sigset_t* set : {&use.handled, &use.awaited, &use.blocked, &use.blockedByAll, &use.pending}) sigemptyset(set);
    for (int sig = 1; sig <= SIGRTMAX; sig++) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0) continue;
        const bool info = now.sa_flags & SA_SIGINFO;
        if (info || now.sa_handler != SIG_DFL) sigaddset(&use.handled, sig);
    }
    sigset_t mine;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mine) == 0) add_blocked(&use, mine);
    sigpending(&use.pending);
    add_threads(&use);
    add_signalfds(&use);
    return use;
}

int jChooseSuspendSignal(const JSignalUse& use, std::string* why)
{
    const char* usr2 = taken_by(use, SIGUSR2);
    if (free_for_certain(use, SIGUSR2)) {
        *why = "The Java VM suspends and resumes its threads with SIGUSR2 (" + number(SIGUSR2) +
               "), its own choice: the application does not handle it, no thread waits for it or blocks it and "
               "none is pending";
        return 0;
    }
    const std::string head =
        usr2 ? std::string("The application's SIGUSR2 is ") + usr2 + ": " : std::string();
    const auto instead = [&](int sig) {
        return head + (head.empty() ? "The" : "the") + " Java VM suspends and resumes its threads with signal " +
               number(sig) + " instead (_JAVA_SR_SIGNUM=" + number(sig) + ")";
    };
    std::string passed;
    for (int sig = SIGRTMAX; sig >= SIGRTMIN; sig--) {
        if (free_for_certain(use, sig)) {
            *why = instead(sig) +
                   ", the highest real-time signal that the application does not handle, no thread waits for or "
                   "blocks and none is pending" +
                   (passed.empty() ? "" : " (passed over: " + passed + ")");
            return sig;
        }
        const char* by = taken_by(use, sig);
        passed += (passed.empty() ? "" : ", ") + number(sig) + " " + (by ? by : "blocked by every thread");
    }
    // The host's threads block every signal, as POSIX has threaded programs
    // do, so that one thread waits for them: one that no thread waits for
    // now is taken, SIGUSR2 first.
    const std::string unsure = ": no signal is free for certain, since the application's threads block every "
                               "one; a thread that waits for it later would not get it: " +
                               std::string(kSetIt);
    if (!usr2) {
        *why = "The Java VM suspends and resumes its threads with SIGUSR2 (" + number(SIGUSR2) +
               "), its own choice: the application does not handle it, no thread waits for it now and none is "
               "pending" + unsure;
        return 0;
    }
    for (int sig = SIGRTMAX; sig >= SIGRTMIN; sig--) {
        if (taken_by(use, sig)) continue;
        *why = instead(sig) + ", the highest real-time signal that the application does not handle, no thread "
                              "waits for now and none is pending" + unsure;
        return sig;
    }
    if (in(use.handled, SIGUSR2)) {
        // The VM would replace the host's handler: a signal some thread
        // blocks is the lesser harm.
        for (int sig = SIGRTMAX; sig >= SIGRTMIN; sig--) {
            if (in(use.handled, sig) || in(use.pending, sig) || in(use.awaited, sig)) continue;
            *why = instead(sig) +
                   ", the highest real-time signal that the application does not handle, no thread waits for now "
                   "and none is pending; every real-time signal is taken (" + passed + "), and a thread that waits "
                   "for signal " + number(sig) + " may miss it: " + kSetIt;
            return sig;
        }
    }
    *why = head + "every real-time signal is taken (" + passed + "), so the Java VM takes SIGUSR2: " + kSetIt;
    return 0;
}

bool jSuspendSignalBeforeVm()
{
    if (const char* set = getenv("_JAVA_SR_SIGNUM"); set && *set) {
        log_printf(LOG_INFO, kSrSrc, __LINE__,
                   "The Java VM suspends and resumes its threads with signal %s, which the application names in "
                   "_JAVA_SR_SIGNUM",
                   set);
        return false;
    }
    std::string why;
    const JSignalUse use = jSignalUseNow();
    const int sig = jChooseSuspendSignal(use, &why);
    const bool moved = sig != 0 && setenv("_JAVA_SR_SIGNUM", number(sig).c_str(), 1) == 0;
    log_printf(free_for_certain(use, SIGUSR2) ? LOG_INFO : LOG_WARNING, kSrSrc, __LINE__, "%s", why.c_str());
    return moved;
}

void jSuspendSignalAfterVm(bool set)
{
    // The VM read it at its start.
    if (set) unsetenv("_JAVA_SR_SIGNUM");
}
