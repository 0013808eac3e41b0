#include "drv_jdbc/vm/j-vmarchuse.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "drv_jdbc/vm/j-vmarchive.h"
#include "drv_jdbc/vm/j-vmarchsum.h"
#include "drv_jdbc/vm/j-vmcheck.h"
#include "drv_jdbc/vm/j-vmownjar.h"
#include "util/md5.h"
#include "util/utlog.h"
#include "util/utsplit.h"

namespace {

const char kUseSrc[] = "libsrc/drv_jdbc/j-vmarchuse";
const char kScript[] = "make-archives.sh";
const char kClassList[] = "vm-classes.lst";

bool isFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder the process's user owns and may write: the archives are made
// anew there as that user.
bool writableOwnFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && access(path.c_str(), W_OK) == 0;
}

// A folder of archives made anew: only root or the process's user can have
// put anything there.
bool trustedFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string md5Hex(const std::string& text)
{
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, text.data(), static_cast<uint32_t>(text.size()));
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char d : digest) {
        hex += kHex[d >> 4];
        hex += kHex[d & 15];
    }
    return hex;
}

// The jars the class path begins with: an archive holds classes of jars
// only, in the order of the class path.
std::vector<std::string> leadingJars(const std::string& classPath)
{
    std::vector<std::string> jars;
    for (const std::string& entry : s_split(classPath, ':')) {
        if (entry.size() < 5 || entry.compare(entry.size() - 4, 4, ".jar") != 0 || !isFile(entry)) break;
        jars.push_back(entry);
    }
    return jars;
}

}  // namespace

VmStartArchive jVmStartArchive(const std::string& libraryDir, const std::string& libjvm, const std::string& classPath,
                               const std::vector<std::string>& userOptions, bool classPathLast)
{
    VmStartArchive start;
    start.classPath = classPath;
    // The folders as the facts name their files: without "..", links
    // followed.
    std::vector<std::string> folders;
    for (const std::string& f : jVmArchiveFolders(libraryDir)) {
        char real[PATH_MAX];
        if (!realpath(f.c_str(), real)) continue;
        if (std::find(folders.begin(), folders.end(), real) == folders.end()) folders.emplace_back(real);
    }
    std::string jar, jarFolder;
    for (const std::string& f : folders) {
        jar = jVmOwnJar(f);
        if (!jar.empty()) {
            jarFolder = f;
            break;
        }
    }
    // Every archive begins its class path with the jar.
    if (jar.empty() || classPathLast) {
        log_printf(LOG_INFO, kUseSrc, __LINE__, "%s", jar.empty() ? "No jar of the driver's own classes: no class-data archive fits"
                                                                  : "_JAVA_OPTIONS sets the class path: no class-data archive fits");
        return start;
    }
    start.classPath = jar + (classPath.empty() ? "" : ":" + classPath);
    if (jVmUserSharesClasses(userOptions)) return start;

    // The archives made anew by a process, for this VM and this jar: beside
    // the install's where its user owns the folder, else in the user's
    // cache. Each VM has its own, so that two VMs never make each other's
    // archives stale.
    const std::string key = md5Hex(jar + "\n" + libjvm).substr(0, 12);
    const std::string cache = jVmCacheFolder();
    const std::string beside = jarFolder + "/vm-" + key;
    const std::string cached = cache.empty() ? "" : cache + "/archives-" + key;
    if (trustedFolder(beside)) folders.push_back(beside);
    if (!cached.empty() && trustedFolder(cached)) folders.push_back(cached);
    bool current = false, spoiled = false;
    for (const std::string& f : folders) {
        const VmArchive a = jVmArchiveFor(f, libjvm, start.classPath);
        current = current || a.current;
        if (a.file.empty()) continue;
        const VmArchiveCheck check = jVmArchiveCheck(a.file, a.md5, cache);
        if (check == VmArchiveCheck::Spoiled) {
            spoiled = true;
            continue;
        }
        start.options = jVmArchiveOptions(a, userOptions, check == VmArchiveCheck::Sound);
        start.archive = a.file;
        return start;
    }
    log_printf(LOG_INFO, kUseSrc, __LINE__, "No class-data archive fits the Java VM %s and the class path %s",
               libjvm.c_str(), start.classPath.c_str());
    if (current && !spoiled) return start;
    VmRemake& r = start.remake;
    r.folder = writableOwnFolder(jarFolder) ? beside : cached;
    r.launcher = jLauncherOf(libjvm);
    const std::string script = jarFolder + "/" + kScript;
    if (r.folder.empty() || r.launcher.empty() || !isFile(script) || !isFile(jarFolder + "/" + kClassList)) {
        r = VmRemake{};
        return start;
    }
    r.script = script;
    r.classList = jarFolder + "/" + kClassList;
    r.ownJar = jar;
    r.jars = leadingJars(classPath);
    return start;
}
