// The Java runtime's library folder, read from the registry at load; always
// ends in '/' unless empty. The class loader looks for the JDBC jars there.
#pragma once

constexpr int kLibraryDirSize = 512;
extern char g_libraryDir[kLibraryDirSize];
