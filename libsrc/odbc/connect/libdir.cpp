#include "odbc/libdir.h"

char g_libraryDir[kLibraryDirSize];
