#include "plat/plat_ownfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstring>
#include <deque>

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

bool trusted_owner(uid_t uid) { return uid == 0 || uid == geteuid(); }

int refuse(std::string* why, const std::string& text)
{
    *why = text;
    return -1;
}

// Adds the parts of a path to the front of those still to walk.
void push_parts(std::deque<std::string>* parts, const std::string& path)
{
    std::deque<std::string> mine;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".") mine.push_back(std::move(part));
        at = end + 1;
    }
    parts->insert(parts->begin(), mine.begin(), mine.end());
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether a file could be put into the folder, or one of its entries
// replaced, by a user other than root and the process's.
const char* folder_fault(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return strerror(errno);
    if (!trusted_owner(st.st_uid)) return "belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX))
        return "can be written by other users (and has no sticky bit)";
    return nullptr;
}

// Opens the folder the walk starts in: the root for an absolute path, the
// current folder for a relative one.
int open_start(bool absolute, std::string* name, std::string* why)
{
    name->assign(1, absolute ? '/' : '.');
    const int fd = open(name->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return refuse(why, *name + ": " + strerror(errno));
    if (const char* fault = folder_fault(fd)) {
        close(fd);
        return refuse(why, "the folder " + *name + " " + fault);
    }
    return fd;
}

}  // namespace

int plat_open_own_file(const std::string& path, std::string* why)
{
    if (path.empty()) return refuse(why, "the path is empty");
    std::string at;
    Fd folder(open_start(path[0] == '/', &at, why));
    if (folder.get() < 0) return -1;
    std::deque<std::string> parts;
    push_parts(&parts, path);
    // A path that ends in a folder names no file to write.
    if (parts.empty() || path.back() == '/' || parts.back() == "..") return refuse(why, "it is a folder");
    int links = 0;
    while (parts.size() > 1) {
        const std::string name = parts.front();
        parts.pop_front();
        const std::string here = joined(at, name);
        const int next = openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next >= 0) {
            folder.reset(next);
            at = here;
            if (const char* fault = folder_fault(folder.get())) return refuse(why, "the folder " + at + " " + fault);
            continue;
        }
        const int e = errno;
        struct stat st {};
        if ((e != ELOOP && e != ENOTDIR) || fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISLNK(st.st_mode))
            return refuse(why, here + ": " + strerror(e));
        // A link in a folder that passed was put there by its owner, or, in
        // a sticky folder, by whoever owns the link: only another user's
        // link could lead the path elsewhere than its user meant.
        if (!trusted_owner(st.st_uid)) return refuse(why, "the folder " + here + " is another user's symbolic link");
        if (++links > kMaxLinks) return refuse(why, here + ": " + strerror(ELOOP));
        char buf[PATH_MAX];
        const ssize_t n = readlinkat(folder.get(), name.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
            return refuse(why, here + ": " + strerror(n < 0 ? errno : n == 0 ? ENOENT : ENAMETOOLONG));
        const std::string target(buf, static_cast<size_t>(n));
        if (target[0] == '/') {
            folder.reset(open_start(true, &at, why));
            if (folder.get() < 0) return -1;
        }
        push_parts(&parts, target);
    }
    const std::string& name = parts.front();
    // Not blocking, so that a FIFO found there does not hold the process.
    Fd file(openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                   0600));
    if (file.get() < 0) {
        const int e = errno;
        return refuse(why, e == ELOOP ? "it is a symbolic link" : strerror(e));
    }
    struct stat st {};
    if (fstat(file.get(), &st) != 0) return refuse(why, strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, "it is not a regular file");
    if (st.st_uid != geteuid()) return refuse(why, "it belongs to another user");
    if (st.st_nlink != 1) return refuse(why, "it has another name as well (a hard link)");
    const int flags = fcntl(file.get(), F_GETFL);
    if (flags < 0 || fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(why, strerror(errno));
    return file.release();
}
