// The ODBC installer library (unixODBC's libodbcinst), through which the
// driver reads odbc.ini and File DSNs. It is never linked: it is opened at
// the first read and stays loaded; each function is looked up by name at each
// call. A missing library or function shows an "ODBC Installer Error" message
// and the read gives 0 with the output buffer left as it was.
//
// The wrappers carry the installer's names and signatures so that the
// driver's own callers read like callers of the installer; they are not
// exported, so the Driver Manager's callers never reach them.
#pragma once
#include <cstdint>

// Address of the installer function `name`, or null after the message.
void* InstallerProc(const char* name);
// Opens the installer library; its handle, or null.
void* LoadInstaller();

extern "C" {
int SQLGetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buf,
                               int bufSize, const char* fileName);
int SQLReadFileDSN(const char* fileName, const char* section, const char* key, char* buf, uint16_t bufSize,
                   uint16_t* outLen);
#if defined(ZDX_WIDE) && ZDX_WIDE
// UTF-16 forms (sizes in units); the Unicode build only.
int SQLGetPrivateProfileStringW(const uint16_t* section, const uint16_t* key, const uint16_t* defaultValue,
                                uint16_t* buf, int bufSize, const uint16_t* fileName);
int SQLReadFileDSNW(const uint16_t* fileName, const uint16_t* section, const uint16_t* key, uint16_t* buf,
                    uint16_t bufSize, uint16_t* outLen);
#endif
}

// What the wide wrappers do, for width-independent callers: UTF-16 in and
// out. unixODBC's wide forms pass each 16-bit unit through as one byte of the
// file's text, so the texts cross as UTF-8 bytes widened one per unit. The
// result is cut to bufSize - 1 units; the return value and *outLen count the
// units written.
int InstallerGetProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                               char16_t* buf, int bufSize, const char16_t* fileName);
int InstallerReadFileDSNW(const char16_t* fileName, const char16_t* section, const char16_t* key, char16_t* buf,
                          uint16_t bufSize, uint16_t* outLen);
