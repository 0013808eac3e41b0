/*
 * Defines the shared folder buffer, which starts zero-filled, hence as an empty string.
 */
#include "odbc/connect/libdir.h"

char g_libraryDir[kLibraryDirSize];
