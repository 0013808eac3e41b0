// The jar of the driver's own Java classes, which the build and the install
// put beside the class-data archives (share/zandorix): a class a VM loads
// from a jar of its class path can be archived, one defined from bytes
// cannot. The jar is used only while it holds exactly the classes this
// library was built with (its digest, kept in the library): a jar of
// another build, left by an older install, is never put on the class path,
// and the driver's classes are then defined from the bytes the library
// holds, as in a VM the driver joins.
#pragma once
#include <string>

// The jar's path in `folder` where it is this build's; "" otherwise.
std::string jVmOwnJar(const std::string& folder);

// The class path as the user set it: without the driver's jar, where it
// begins the VM's class path.
std::string jVmUserClassPath(const std::string& classPath);
