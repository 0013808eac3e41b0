// What the VM the driver starts gets of the driver's jar and class-data
// archives: the class path begins with the driver's own jar (this build's,
// j-vmownjar.h), and the archive is the first that fits and holds the bytes
// it was made with (j-vmarchsum.h) of the install's folder (or the build
// tree's), then of those made anew for this VM and jar: vm-<key> beside the
// install's, and $XDG_CACHE_HOME/zandorix/archives-<key> (the key taken
// from the paths of the jar and the VM's library). Where no archive was
// made with this VM (a JDK updated since, another VM) or the one that fits
// is spoiled, the VM starts without, and the archives are made anew in the
// background (j-vmremake.h) for the next process: beside the install's
// where the process's user owns its folder, else in the user's cache.
#pragma once
#include <string>
#include <vector>

#include "drv_jdbc/vm/j-vmremake.h"

struct VmStartArchive {
    std::string classPath;              // the class path the VM gets
    std::vector<std::string> options;   // the archive's options, none where no archive is given
    std::string archive;                // the archive given, for the trace
    VmRemake remake;                    // made anew where remake.script is set, once the VM runs
};

// libraryDir: the folder of the driver's library; libjvm: the VM's library;
// classPath: the class path the VM would read without the driver's jar;
// userOptions: every option of the user's, wherever the VM reads it from;
// classPathLast: a class path the VM reads after the driver's options
// (_JAVA_OPTIONS), which would leave the jar off it.
VmStartArchive jVmStartArchive(const std::string& libraryDir, const std::string& libjvm, const std::string& classPath,
                               const std::vector<std::string>& userOptions, bool classPathLast);
