/*
 * Wraps what the rest of the program asks of the process and its system: ids, user name, program
 * path, exit, temporary files and their size bound, and reads and writes at a given offset. The
 * temporary folder is read from the environment anew at each call, and both file creation and the
 * free-space bound go through it. The program path is read once and kept.
 */
#include "plat/plat_proc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

uint32_t plat_thread_id() { return static_cast<uint32_t>(::gettid()); }
uint32_t plat_process_id() { return static_cast<uint32_t>(::getpid()); }

bool plat_user_name(char* buf, size_t size)
{
    if (!buf || size == 0) return false;
    buf[0] = '\0';
    long sz = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> work(sz > 0 ? static_cast<size_t>(sz) : 16384);
    passwd pw{};
    passwd* res = nullptr;
    if (getpwuid_r(geteuid(), &pw, work.data(), work.size(), &res) != 0 || !res || !pw.pw_name)
        return false;
    size_t len = strlen(pw.pw_name);
    // A name of exactly size characters fails too, as its NUL would not fit. buf is then still the
    // empty string set above, never a cut name.
    if (len >= size) return false;
    memcpy(buf, pw.pw_name, len + 1);
    return true;
}

const std::string& plat_program_path()
{
    static const std::string path = [] {
        std::string p;
        // Arguments there are separated by NULs, so reading up to the first one gives argv[0] as
        // the program was started, possibly a relative path. If the file cannot be opened, the
        // empty result is kept.
        if (FILE* f = fopen("/proc/self/cmdline", "rb")) {
            int c;
            while ((c = fgetc(f)) != EOF && c != '\0') p.push_back(static_cast<char>(c));
            fclose(f);
        }
        return p;
    }();
    return path;
}

namespace {
std::atomic<PlatExitHook> g_exitHook{nullptr};
}

void plat_set_exit_hook(PlatExitHook hook) { g_exitHook.store(hook); }

void plat_exit(int status)
{
    // Runs before std::exit, so the hook still finds static objects that exit would destroy.
    if (PlatExitHook h = g_exitHook.load()) h(status);
    std::exit(status);
}

std::string plat_temp_dir()
{
    const char* t = getenv("TMPDIR");
    std::string dir = (t && *t) ? t : "/tmp";
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

int plat_temp_file(const char* prefix)
{
    const std::string dir = plat_temp_dir();
    static std::atomic<uint32_t> serial{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        snprintf(name, sizeof name, "/%s%u_%u_%08x", prefix ? prefix : "zdx", plat_process_id(),
                 serial.fetch_add(1), static_cast<unsigned>(rd()));
        std::string path = dir + name;
        // O_EXCL refuses a name that already exists, even as a symbolic link; only that failure
        // leads to another try with a new name.
        int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        // The name is removed at once, so the file's space is given back when its last descriptor
        // closes, even after a crash.
        if (fd >= 0) {
            ::unlink(path.c_str());
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

int64_t plat_temp_limit()
{
    const char* text = getenv("ZDX_TEMP_LIMIT");
    if (!text || !*text) return -1;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = strtoull(text, &end, 10);
    if (errno || end == text || *text == '-') return -1;
    unsigned shift = 0;
    switch (*end) {
    case '\0': break;
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    case 't': case 'T': shift = 40; break;
    default: return -1;
    }
    // A suffix must end the text: "512m" gives 536870912, while "512mb" counts as no limit set.
    if (shift && end[1] != '\0') return -1;
    // Compared before shifting, so the shift cannot overflow: 8388607t still fits, 8388608t
    // becomes INT64_MAX.
    if (n > (static_cast<unsigned long long>(INT64_MAX) >> shift)) return INT64_MAX;
    return static_cast<int64_t>(n << shift);
}

uint64_t plat_temp_bound(bool* set)
{
    const int64_t limit = plat_temp_limit();
    if (set) *set = limit >= 0;
    if (limit >= 0) return static_cast<uint64_t>(limit);
    struct statvfs fs {};
    if (statvfs(plat_temp_dir().c_str(), &fs) != 0) return UINT64_MAX;
    // Half of what unprivileged users may still fill, counted in f_frsize units: 1000 free blocks
    // of 4096 bytes give 2048000.
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / 2;
}

namespace {

// Moves n bytes between buf and the file with io (pread or pwrite).
template <class Io, class Byte>
bool transferAt(Io io, int fd, Byte* buf, size_t n, uint64_t at)
{
    // The system may move fewer bytes than asked, so the rest is tried again from where it
    // stopped. On failure, part of the data may already have been moved.
    while (n > 0) {
        const ssize_t k = io(fd, buf, n, static_cast<off_t>(at));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            // End of file returns 0 without setting errno, so a reason is supplied for callers
            // that report it.
            if (k == 0) errno = EIO;
            return false;
        }
        buf += k;
        at += static_cast<uint64_t>(k);
        n -= static_cast<size_t>(k);
    }
    return true;
}

}  // namespace

bool plat_read_at(int fd, void* buf, size_t n, uint64_t at)
{
    return transferAt(pread, fd, static_cast<uint8_t*>(buf), n, at);
}

bool plat_write_at(int fd, const void* buf, size_t n, uint64_t at)
{
    return transferAt(pwrite, fd, static_cast<const uint8_t*>(buf), n, at);
}

const char* plat_getenv(const char* name) { return getenv(name); }
