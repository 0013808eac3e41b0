/*
 * Judges whether an archive file still has the MD5 digest recorded for it, and remembers the
 * answer so that the whole file need not be read at each start. jVmCacheFolder finds or makes the
 * folder whose path the caller then hands to jVmArchiveCheck. There the file's stat fields and the
 * expected digest form a key, which is looked up in a text file of one verdict per line. On a miss
 * the file is hashed and the new line added. An exclusive lock on the verdicts file covers both
 * the lookup and the rewrite.
 */
#include "drv_jdbc/vm/j-vmarchsum.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <sstream>
#include <vector>

#include "plat/plat_ownfile.h"
#include "plat/plat_proc.h"
#include "util/md5.h"
#include "util/utlog.h"

namespace {

const char kSumSrc[] = "libsrc/drv_jdbc/j-vmarchsum";
const char kVerdictsName[] = "archive-verdicts";
// The verdicts kept: a few archives (the install's, the cache's) over a
// few changes each.
constexpr size_t kVerdictsKept = 32;
// A verdicts file larger than this (65536 bytes) is not read: its lines count as absent, and the
// next verdict kept replaces them all.
constexpr size_t kVerdictsMax = 1 << 16;

// A folder that holds only what the process's user puts there.
bool ownFolder(const std::string& path)
{
    // lstat, not stat: a symbolic link in the folder's place fails S_ISDIR, wherever it points.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string homeFolder()
{
    // A relative or empty HOME is passed over for the password database, so the result is an
    // absolute path or "".
    if (const char* home = plat_getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// The key of the file as it is now: any write changes its change time, even
// one that puts its time back.
bool fileKey(const std::string& path, std::string* key)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    char text[200];
    snprintf(text, sizeof text, "%llu %llu %lld %lld.%09ld %lld.%09ld", static_cast<unsigned long long>(st.st_dev),
             static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_size),
             static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec),
             st.st_ctim.tv_nsec);
    *key = text;
    return true;
}

}  // namespace

std::string jVmCacheFolder()
{
    std::string cache;
    if (const char* xdg = plat_getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
        cache = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return {};
        cache = home + "/.cache";
    }
    // mkdir makes one level only: where the parent is missing too, it fails with ENOENT and there
    // is no cache folder.
    if (mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST) return {};
    const std::string folder = cache + "/zandorix";
    if ((mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) || !ownFolder(folder)) return {};
    // Every folder on the way is the user's or root's and no other's to
    // change: the verdicts file opens only then.
    std::string why;
    const int fd = plat_open_own_file(folder + "/" + kVerdictsName, &why);
    if (fd < 0) {
        log_printf(LOG_INFO, kSumSrc, __LINE__, "No cache for the class-data archives in %s: %s", folder.c_str(),
                   why.c_str());
        return {};
    }
    close(fd);
    return folder;
}

std::string jVmFileMd5(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    MD5_CTX ctx;
    MD5Init(&ctx);
    std::vector<unsigned char> buf(1 << 20);
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        // A read error must not pass for the end of the file, or the digest of a part would be
        // returned as that of the whole.
        if (n < 0) ok = false;
        if (n <= 0) break;
        MD5Update(&ctx, buf.data(), static_cast<uint32_t>(n));
    }
    close(fd);
    if (!ok) return {};
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    char hex[33];
    // Lower case matters, as jVmArchiveCheck compares the digests as text. Each step writes two
    // digits and a NUL that the next overwrites; the last NUL lands in hex[32].
    for (int i = 0; i < 16; ++i) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

VmArchiveCheck jVmArchiveCheck(const std::string& file, const std::string& md5, const std::string& cacheFolder)
{
    if (md5.size() != 32 || cacheFolder.empty()) return VmArchiveCheck::Unknown;
    std::string key;
    if (!fileKey(file, &key)) return VmArchiveCheck::Spoiled;
    // The closing space ends the digest field, so what follows the key in a matching line is
    // exactly the verdict word.
    key += " " + md5 + " ";
    const std::string path = cacheFolder + "/" + kVerdictsName;
    std::string why;
    const int fd = plat_open_own_file(path, &why);
    if (fd < 0) return VmArchiveCheck::Unknown;
    // One process at a time reads and writes the verdicts.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::deque<std::string> lines;
    const int rd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat a {}, b {};
    // The text is read through a second descriptor, so device and inode must show that it is the
    // very file locked through fd.
    if (rd >= 0 && fstat(rd, &a) == 0 && fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
        a.st_size <= static_cast<off_t>(kVerdictsMax)) {
        std::string text(static_cast<size_t>(a.st_size), '\0');
        if (pread(rd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
    }
    if (rd >= 0) close(rd);
    for (const std::string& line : lines) {
        if (line.compare(0, key.size(), key) != 0) continue;
        // Closing the descriptor also releases the lock.
        close(fd);
        return line.compare(key.size(), std::string::npos, "sound") == 0 ? VmArchiveCheck::Sound
                                                                          : VmArchiveCheck::Spoiled;
    }
    // An unreadable file gives "", which can't equal the 32 characters of md5, so it counts as
    // spoiled.
    const bool sound = jVmFileMd5(file) == md5;
    if (!sound)
        log_printf(LOG_WARNING, kSumSrc, __LINE__,
                   "The class-data archive %s does not hold the bytes it was made with: it is not used", file.c_str());
    // The file may have changed while it was read: the verdict is kept for
    // the file as it was before.
    std::string after;
    // Where the key differs now, the verdict still goes to this caller but isn't stored, and the
    // next check hashes the file again.
    if (fileKey(file, &after) && after + " " + md5 + " " == key) {
        // New verdicts go to the end, so a 33rd line pushes out the one made longest ago, however
        // recently it was looked up.
        lines.push_back(key + (sound ? "sound" : "spoiled"));
        while (lines.size() > kVerdictsKept) lines.pop_front();
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        // A failure here costs only the stored verdicts: the answer just worked out is returned
        // all the same.
        if (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
            log_printf(LOG_INFO, kSumSrc, __LINE__, "Can't keep the verdict on %s in %s", file.c_str(), path.c_str());
    }
    close(fd);
    return sound ? VmArchiveCheck::Sound : VmArchiveCheck::Spoiled;
}
