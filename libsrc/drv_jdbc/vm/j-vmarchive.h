// The class-data archives made for the VM the driver starts: the classes a
// first connect and query load (the JDK's, the driver's own and the JDBC
// drivers'), already parsed and verified, which the VM maps instead of
// reading them from its modules and jars. They lie in share/zandorix beside
// the driver's library folder (or in the user's cache, j-vmarchuse.h), with
// a file of facts written when they were made (dist/make-archives.sh): the
// VM they were made with, each archive's size, time and digest with the
// class path it holds classes of and that path's jars. The VM checks an
// archive itself, but one it refuses (another VM's, a jar changed since, a
// class path that does not begin with the archive's) leaves it without any
// archive, its own default included, so the driver gives an archive only
// while every fact still holds and otherwise starts the VM as it would
// without one.
#pragma once
#include <string>
#include <vector>

// What the facts give for a start of the VM whose library is libjvm (its
// path) and whose class path is classPath (':'-separated, as the VM reads
// it): the archive to map ("" when none fits).
struct VmArchive {
    std::string file;
    // The digest (MD5, in hex) of the archive's bytes as the facts give it;
    // "" from facts that give none.
    std::string md5;
    // The facts were made with this VM, whose files are unchanged since:
    // false where the JDK was updated or another VM starts.
    bool current = false;
};

// Reads the facts in `folder` and checks them against the files as they are
// now. Of the archives whose class path begins the VM's, the one with the
// longest whose files are unchanged; none when the VM is another, a fact
// cannot be read or the facts are missing.
VmArchive jVmArchiveFor(const std::string& folder, const std::string& libjvm, const std::string& classPath);

// The same on the text of the facts, with the files' sizes and times asked
// of stat(fileFacts): for the tests.
using VmFileFacts = bool (*)(const std::string& path, long long* size, long long* mtime);
VmArchive jVmArchiveFromFacts(const std::string& facts, const std::string& folder, const std::string& libjvm,
                              const std::string& classPath, VmFileFacts fileFacts);

// The folders the archives are looked for in, beside the driver library at
// libraryDir: the install's share/zandorix, then the build tree's.
std::vector<std::string> jVmArchiveFolders(const std::string& libraryDir);

// True where the user set an option of class sharing of their own (or
// options from a file, unknown here): the user manages it all.
bool jVmUserSharesClasses(const std::vector<std::string>& userOptions);

// The options that give the VM the archive; none where the user shares
// classes their own way. Where the driver could not check
// the archive's bytes itself (checked false), the VM checks them as it maps
// it, and starts without it where they are spoiled.
std::vector<std::string> jVmArchiveOptions(const VmArchive& archive, const std::vector<std::string>& userOptions,
                                           bool checked);
