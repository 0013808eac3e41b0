// Class-data archives made anew for the VM that starts now, where none was
// made with it (a JDK updated since the install made them): the install's
// script (make-archives.sh) runs in the background, at low priority and
// a few seconds after the host's start, in a process of its own that the
// host neither waits for nor inherits, so that a later process maps the
// archives while this one starts without.
#pragma once
#include <string>
#include <vector>

struct VmRemake {
    std::string script;       // make-archives.sh
    std::string launcher;     // the java launcher of the VM
    std::string folder;       // where the archives go
    std::string classList;    // vm-classes.lst
    std::string ownJar;       // the jar of the driver's own classes
    std::vector<std::string> jars;   // the JDBC drivers' jars of the class path
};

// Starts the script; false where it could not be started.
bool jVmRemakeArchives(const VmRemake& r);
