/*
 * Accepts the driver's jar by its MD5 digest, but recognises it at the head of a class path by
 * file name alone, whatever its folder.
 */
#include "drv_jdbc/vm/j-vmownjar.h"

#include "drv_jdbc/vm/j-vmarchsum.h"
#include "util/utlog.h"
#include "zdx_support_jar.h"

std::string jVmOwnJar(const std::string& folder)
{
    const std::string path = folder + "/" + kSupportJarName;
    const std::string md5 = jVmFileMd5(path);
    // An empty digest ends here without a log line; only a differing one is logged.
    if (md5.empty()) return {};
    if (md5 != kSupportJarMd5) {
        log_printf(LOG_INFO, "libsrc/drv_jdbc/j-vmownjar", __LINE__,
                   "%s is not the jar of this build of the driver: it is not used", path.c_str());
        return {};
    }
    return path;
}

std::string jVmUserClassPath(const std::string& classPath)
{
    const size_t end = classPath.find(':');
    const std::string first = classPath.substr(0, end);
    // The leading '/' keeps a jar whose longer name merely ends the same from matching.
    const std::string tail = std::string("/") + kSupportJarName;
    if (first.size() < tail.size() || first.compare(first.size() - tail.size(), tail.size(), tail) != 0)
        return classPath;
    // With no ':' the jar was the only entry, so nothing remains.
    return end == std::string::npos ? std::string() : classPath.substr(end + 1);
}
