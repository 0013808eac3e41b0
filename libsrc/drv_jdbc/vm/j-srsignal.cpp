#include "drv_jdbc/vm/j-srsignal.h"

#include <dirent.h>
#include <pthread.h>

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

// Adds a thread's mask of blocked signals. A thread that blocks every
// real-time signal (a worker that leaves the signals to other threads, as
// many libraries' do) tells nothing of any one of them: its mask is left
// out, or it alone would make every signal look taken.
void add_blocked(sigset_t* blocked, const sigset_t& mask)
{
    bool every = true;
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && every; sig++) every = sigismember(&mask, sig) == 1;
    if (!every) sigorset(blocked, blocked, &mask);
}

void add_all(sigset_t* into, const sigset_t& from) { sigorset(into, into, &from); }

// The blocked and pending masks every thread of the process shows in its
// status file ("SigBlk:", "SigPnd:", "ShdPnd:", hexadecimal).
void add_threads(JSignalUse* use)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/status";
        FILE* f = fopen(path.c_str(), "re");
        if (!f) continue;   // the thread has ended
        char line[256];
        while (fgets(line, sizeof line, f)) {
            if (strncmp(line, "SigBlk:", 7) == 0)
                add_blocked(&use->blocked, mask_of(strtoull(line + 7, nullptr, 16)));
            else if (strncmp(line, "SigPnd:", 7) == 0 || strncmp(line, "ShdPnd:", 7) == 0)
                add_all(&use->pending, mask_of(strtoull(line + 7, nullptr, 16)));
        }
        fclose(f);
    }
    closedir(tasks);
}

bool in(const sigset_t& set, int sig) { return sigismember(&set, sig) == 1; }

// What takes the signal, or null when it is free.
const char* taken_by(const JSignalUse& use, int sig)
{
    if (in(use.handled, sig)) return "handled";
    if (in(use.blocked, sig)) return "blocked";
    if (in(use.pending, sig)) return "pending";
    return nullptr;
}

std::string number(int sig) { return std::to_string(sig); }

}  // namespace

JSignalUse jSignalUseNow()
{
    JSignalUse use{};
    sigemptyset(&use.handled);
    sigemptyset(&use.blocked);
    sigemptyset(&use.pending);
    for (int sig = 1; sig <= SIGRTMAX; sig++) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0) continue;
        const bool info = now.sa_flags & SA_SIGINFO;
        if (info || now.sa_handler != SIG_DFL) sigaddset(&use.handled, sig);
    }
    sigset_t mine;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mine) == 0) add_blocked(&use.blocked, mine);
    sigpending(&use.pending);
    add_threads(&use);
    return use;
}

int jChooseSuspendSignal(const JSignalUse& use, std::string* why)
{
    const char* usr2 = taken_by(use, SIGUSR2);
    if (!usr2) {
        *why = "The Java VM suspends and resumes its threads with SIGUSR2 (" + number(SIGUSR2) +
               "), its own choice: the application does not handle it, no thread blocks it and none is pending";
        return 0;
    }
    const std::string head = std::string("The application's SIGUSR2 is ") + usr2 + ": ";
    std::string passed;
    for (int sig = SIGRTMAX; sig >= SIGRTMIN; sig--) {
        if (const char* by = taken_by(use, sig)) {
            passed += (passed.empty() ? "" : ", ") + number(sig) + " " + by;
            continue;
        }
        *why = head + "the Java VM suspends and resumes its threads with signal " + number(sig) +
               " instead (_JAVA_SR_SIGNUM=" + number(sig) +
               "), the highest real-time signal that the application does not handle, no thread blocks and none "
               "is pending" +
               (passed.empty() ? "" : " (passed over: " + passed + ")");
        return sig;
    }
    if (in(use.handled, SIGUSR2)) {
        // The VM would replace the host's handler: a signal some thread
        // blocks is the lesser harm.
        for (int sig = SIGRTMAX; sig >= SIGRTMIN; sig--) {
            if (in(use.handled, sig) || in(use.pending, sig)) continue;
            *why = head + "the Java VM suspends and resumes its threads with signal " + number(sig) +
                   " instead (_JAVA_SR_SIGNUM=" + number(sig) +
                   "), the highest real-time signal that the application does not handle and none is pending; "
                   "every real-time signal is taken (" + passed + "), and a thread that waits for signal " +
                   number(sig) + " may miss it: set _JAVA_SR_SIGNUM to a signal the application does not use";
            return sig;
        }
    }
    *why = head + "every real-time signal is taken (" + passed +
           "), so the Java VM takes SIGUSR2: set _JAVA_SR_SIGNUM to a signal the application does not use";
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
    log_printf(taken_by(use, SIGUSR2) ? LOG_WARNING : LOG_INFO, kSrSrc, __LINE__, "%s", why.c_str());
    return moved;
}

void jSuspendSignalAfterVm(bool set)
{
    // The VM read it at its start.
    if (set) unsetenv("_JAVA_SR_SIGNUM");
}
