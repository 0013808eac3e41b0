#include "drv_jdbc/vm/j-vmarchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "util/utsplit.h"

// The install's share/zandorix from its library folder (the build sets it
// from the install's folders).
#ifndef ZDX_ARCHIVE_FROM_LIBDIR
#define ZDX_ARCHIVE_FROM_LIBDIR "../share/zandorix"
#endif

namespace {

// The facts file's name in the archives' folder. Its lines:
//   vm <path of libjvm>
//   file <path> <size> <mtime>          a file every archive needs unchanged
//   archive <name> <size> <mtime> [<class path>]
//   sum <md5>                           after an archive: its bytes' digest
//   file <path> <size> <mtime>          after an archive: one of its jars
const char kFactsName[] = "archives.facts";
// The first bytes of an archive of the VM's static classes.
constexpr uint32_t kStaticMagic = 0xf00baba2;
// A facts file is a few lines: anything larger is not one.
constexpr std::streamsize kFactsMax = 1 << 16;

struct FileFact {
    std::string path;
    long long size;
    long long mtime;
};

struct ArchiveFact {
    std::string name;
    long long size = -1;
    long long mtime = -1;
    std::string md5;
    std::vector<std::string> classPath;
    std::vector<FileFact> jars;
};

bool statFacts(const std::string& path, long long* size, long long* mtime)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    *size = static_cast<long long>(st.st_size);
    *mtime = static_cast<long long>(st.st_mtim.tv_sec);
    return true;
}

bool unchanged(const FileFact& f, VmFileFacts fileFacts)
{
    long long size = -1, mtime = -1;
    return fileFacts(f.path, &size, &mtime) && size == f.size && mtime == f.mtime;
}

std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The archive's own first bytes: a file of another kind (cut short, written
// over) would leave the VM with no archive at all.
bool staticArchive(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint32_t magic = 0;
    const bool read = ::read(fd, &magic, sizeof magic) == static_cast<ssize_t>(sizeof magic);
    close(fd);
    return read && magic == kStaticMagic;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

VmArchive jVmArchiveFromFacts(const std::string& facts, const std::string& folder, const std::string& libjvm,
                              const std::string& classPath, VmFileFacts fileFacts)
{
    std::string vm;
    std::vector<FileFact> common;
    std::vector<ArchiveFact> archives;
    std::istringstream in(facts);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "vm") {
            words >> vm;
        } else if (kind == "file") {
            FileFact f{};
            if (!(words >> f.path >> f.size >> f.mtime)) return {};
            (archives.empty() ? common : archives.back().jars).push_back(f);
        } else if (kind == "archive") {
            ArchiveFact a;
            std::string path;
            if (!(words >> a.name >> a.size >> a.mtime) || a.name.find('/') != std::string::npos) return {};
            words >> path;
            a.classPath = s_split(path, ':');
            archives.push_back(a);
        } else if (kind == "sum" && !archives.empty()) {
            words >> archives.back().md5;
        }
    }
    // Made with another VM, or the VM or a file every archive needs changed
    // since (a JDK updated in place).
    if (vm.empty() || realPath(vm) != realPath(libjvm)) return {};
    for (const FileFact& f : common)
        if (!unchanged(f, fileFacts)) return {};
    VmArchive fit;
    fit.current = true;

    const std::vector<std::string> path = s_split(classPath, ':');
    const ArchiveFact* best = nullptr;
    for (const ArchiveFact& a : archives) {
        // The VM maps an archive only where its class path begins the one
        // it runs with.
        if (a.classPath.size() > path.size() || (best && a.classPath.size() <= best->classPath.size())) continue;
        bool begins = true;
        for (size_t i = 0; i < a.classPath.size() && begins; ++i) begins = a.classPath[i] == path[i];
        if (!begins || !unchanged(FileFact{folder + "/" + a.name, a.size, a.mtime}, fileFacts)) continue;
        bool jars = true;
        for (const FileFact& f : a.jars) jars = jars && unchanged(f, fileFacts);
        if (jars) best = &a;
    }
    if (!best) return fit;
    fit.file = folder + "/" + best->name;
    fit.md5 = best->md5;
    return fit;
}

VmArchive jVmArchiveFor(const std::string& folder, const std::string& libjvm, const std::string& classPath)
{
    std::ifstream in(folder + "/" + kFactsName);
    if (!in) return {};
    std::string facts(static_cast<size_t>(kFactsMax), '\0');
    in.read(facts.data(), kFactsMax);
    if (in.gcount() >= kFactsMax) return {};
    facts.resize(static_cast<size_t>(in.gcount()));
    VmArchive a = jVmArchiveFromFacts(facts, folder, libjvm, classPath, statFacts);
    if (!a.file.empty() && !staticArchive(a.file)) {
        a.file.clear();
        a.md5.clear();
    }
    return a;
}

std::vector<std::string> jVmArchiveFolders(const std::string& libraryDir)
{
    return {libraryDir + "/" + ZDX_ARCHIVE_FROM_LIBDIR, libraryDir + "/share/zandorix"};
}

bool jVmUserSharesClasses(const std::vector<std::string>& userOptions)
{
    for (const std::string& o : userOptions) {
        // Options read from a file are not known here: the user manages
        // them all.
        if (startsWith(o, "-XX:VMOptionsFile=") || startsWith(o, "-XX:Flags=")) return true;
        if (startsWith(o, "-Xshare") || startsWith(o, "-XX:SharedArchiveFile=") ||
            startsWith(o, "-XX:SharedClassListFile=") || startsWith(o, "-XX:ArchiveClassesAtExit=") ||
            startsWith(o, "-XX:DumpLoadedClassList=") || o == "-XX:+UseSharedSpaces" || o == "-XX:-UseSharedSpaces")
            return true;
    }
    return false;
}

std::vector<std::string> jVmArchiveOptions(const VmArchive& archive, const std::vector<std::string>& userOptions,
                                           bool checked)
{
    if (archive.file.empty() || jVmUserSharesClasses(userOptions)) return {};
    // The VM's own words on an archive it cannot use go to the host's
    // standard output: none is wanted there (a user's -Xlog comes later).
    std::vector<std::string> out = {"-XX:SharedArchiveFile=" + archive.file, "-Xlog:cds*=off"};
    // Unchecked, a spoiled archive whose header holds (a disk error, a
    // copy cut short and written on) ends the process in the VM's first
    // class loads; the VM's own check reads every page of it on each start.
    if (!checked) out.emplace_back("-XX:+VerifySharedSpaces");
    return out;
}
