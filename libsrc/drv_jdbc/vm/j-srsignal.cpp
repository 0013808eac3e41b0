#include "drv_jdbc/vm/j-srsignal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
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

// The process's own memory, read with pread from /proc/self/mem: should the
// memory have gone meanwhile, the read fails instead of the process
// faulting. A system-call filter cannot forbid that, open and pread being
// every file read's calls, as it can forbid process_vm_readv (filters of
// services take it away, killing the process or failing the call).
class OwnMemory {
public:
    ~OwnMemory()
    {
        if (fd_ >= 0) close(fd_);
    }
    bool read(uint64_t address, void* out, size_t size)
    {
        if (fd_ == -1) fd_ = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
            fd_ = -2;
            return false;
        }
        return address <= static_cast<uint64_t>(INT64_MAX) &&
               pread(fd_, out, size, static_cast<off_t>(address)) == static_cast<ssize_t>(size);
    }

private:
    int fd_ = -1;   // -2: it cannot be opened
};

enum class Wait { None, Read, Unread };

// The signals a thread waits for inside sigwait, sigwaitinfo or
// sigtimedwait, read from the set the call was given ("<number> <set's
// address> ..." in its syscall file); Unread when the file or the set
// cannot be read (a process that may not be dumped, a security module).
Wait awaited_by(const char* task, OwnMemory* memory, sigset_t* out)
{
    const std::string path = std::string("/proc/self/task/") + task + "/syscall";
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return errno == ENOENT || errno == ESRCH ? Wait::None : Wait::Unread;   // ended, or closed to us
    long number = -1;
    unsigned long long address = 0;
    const bool read = fscanf(f, "%ld %llx", &number, &address) == 2;
    fclose(f);
    if (!read || number != SYS_rt_sigtimedwait || address == 0) return Wait::None;
    unsigned long long bits = 0;
    if (!memory->read(address, &bits, sizeof bits)) return Wait::Unread;
    *out = mask_of(bits);
    return Wait::Read;
}

sigset_t every_signal()
{
    sigset_t all;
    sigfillset(&all);
    return all;
}

void note_unread(JSignalLook* look, const std::string& what)
{
    if (look->unread.find(what) == std::string::npos) look->unread += (look->unread.empty() ? "" : ", ") + what;
}

// A thread (or the threads) whose waits could not be read: `seen` takes
// them as waiting for nothing, `wary` as waiting for every signal they
// leave open.
void add_unread_thread(JSignalLook* look, const std::string& what, const sigset_t& open)
{
    add_all(&look->wary.awaited, open);
    add_blocked(&look->wary, every_signal());
    look->threadsUnread = true;
    note_unread(look, what);
}

// Every thread's blocked and pending signals from its status file
// ("SigBlk:", "SigPnd:", "ShdPnd:", hexadecimal), and what it waits for. A
// thread inside a wait shows the awaited signals open: its mask is taken
// with them blocked, as it was before the wait and will be after.
void add_threads(JSignalLook* look)
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        add_unread_thread(look, std::string("the threads (/proc/self/task: ") + strerror(errno) + ")", every_signal());
        return;
    }
    OwnMemory memory;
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
                for (JSignalUse* use : {&look->seen, &look->wary})
                    add_all(&use->pending, mask_of(strtoull(line + 7, nullptr, 16)));
        }
        fclose(f);
        sigset_t awaited;
        const Wait wait = awaited_by(e->d_name, &memory, &awaited);
        if (wait == Wait::Read) {
            for (JSignalUse* use : {&look->seen, &look->wary}) add_all(&use->awaited, awaited);
            add_all(&mask, awaited);
        }
        if (wait == Wait::Unread) {
            // During a wait the system opens the awaited signals in the
            // thread's mask: they are among those it leaves open.
            sigset_t open = every_signal();
            for (int sig = 1; sig <= SIGRTMAX; sig++)
                if (sigismember(&mask, sig) == 1) sigdelset(&open, sig);
            add_unread_thread(look, "what some threads wait for (their system calls or /proc/self/mem)", open);
        } else {
            add_blocked(&look->wary, mask);
        }
        add_blocked(&look->seen, mask);
    }
    closedir(tasks);
}

// The signals every signalfd of the process reads ("sigmask:" in its
// descriptor's information).
void add_signalfds(JSignalLook* look)
{
    DIR* fds = opendir("/proc/self/fdinfo");
    if (!fds) {
        // A signal a signalfd reads is blocked in every thread: seen so.
        note_unread(look, std::string("the signalfds (/proc/self/fdinfo: ") + strerror(errno) + ")");
        return;
    }
    while (const dirent* e = readdir(fds)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/self/fdinfo/") + e->d_name;
        FILE* f = fopen(path.c_str(), "re");
        if (!f) continue;
        char line[256];
        while (fgets(line, sizeof line, f))
            if (strncmp(line, "sigmask:", 8) == 0)
                for (JSignalUse* use : {&look->seen, &look->wary})
                    add_all(&use->awaited, mask_of(strtoull(line + 8, nullptr, 16)));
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

JSignalLook jSignalLookNow()
{
    JSignalLook look{};
    for (JSignalUse* use : {&look.seen, &look.wary})
        for (sigset_t* set : {&use->handled, &use->awaited, &use->blocked, &use->blockedByAll, &use->pending})
            sigemptyset(set);
    for (int sig = 1; sig <= SIGRTMAX; sig++) {
        struct sigaction now {};
        if (sigaction(sig, nullptr, &now) != 0) continue;
        const bool info = now.sa_flags & SA_SIGINFO;
        if (info || now.sa_handler != SIG_DFL) sigaddset(&look.seen.handled, sig);
    }
    sigset_t mine;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mine) == 0) add_blocked(&look.seen, mine);
    sigpending(&look.seen.pending);
    look.wary = look.seen;
    add_threads(&look);
    add_signalfds(&look);
    return look;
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

int jChooseSuspendSignalFor(const JSignalLook& look, std::string* why)
{
    if (look.unread.empty()) return jChooseSuspendSignal(look.seen, why);
    // A signal that no thread can be waiting for, whatever the unread ones
    // wait for, where there is one; else as though they waited for none.
    int sig = look.threadsUnread ? jChooseSuspendSignal(look.wary, why) : 0;
    std::string how;
    if (look.threadsUnread && !taken_by(look.wary, sig ? sig : SIGUSR2)) {
        how = ", and took a signal that none of the threads it could not read leaves open";
    } else {
        sig = jChooseSuspendSignal(look.seen, why);
        if (look.threadsUnread) how = ", and chose as though the threads it could not read waited for no signal";
    }
    const bool told = why->find(kSetIt) != std::string::npos;
    *why += ". The driver could not read " + look.unread + how +
            (told ? "" : ": where the application waits for signal " + number(sig ? sig : SIGUSR2) + " all the same, " +
                             kSetIt);
    return sig;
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
    const JSignalLook look = jSignalLookNow();
    const int sig = jChooseSuspendSignalFor(look, &why);
    const bool moved = sig != 0 && setenv("_JAVA_SR_SIGNUM", number(sig).c_str(), 1) == 0;
    const bool plain = look.unread.empty() && free_for_certain(look.seen, SIGUSR2);
    log_printf(plain ? LOG_INFO : LOG_WARNING, kSrSrc, __LINE__, "%s", why.c_str());
    return moved;
}

void jSuspendSignalAfterVm(bool set)
{
    // The VM read it at its start.
    if (set) unsetenv("_JAVA_SR_SIGNUM");
}
