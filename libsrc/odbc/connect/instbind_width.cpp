// The installer's wide forms exist in the Unicode build only.
#include "odbc/connect/instbind.h"

#if ZDX_WIDE
extern "C" {

// The casts only change the pointer type, as both are 16-bit units, so bufSize passes through
// unconverted. The result counts the units written without the terminator, and 0 can mean an empty
// value as well as a failed read.
int SQLGetPrivateProfileStringW(const uint16_t* section, const uint16_t* key, const uint16_t* defaultValue,
                                uint16_t* buf, int bufSize, const uint16_t* fileName)
{
    return InstallerGetProfileStringW(reinterpret_cast<const char16_t*>(section),
                                      reinterpret_cast<const char16_t*>(key),
                                      reinterpret_cast<const char16_t*>(defaultValue),
                                      reinterpret_cast<char16_t*>(buf), bufSize,
                                      reinterpret_cast<const char16_t*>(fileName));
}

// Here the return value is the installer's own result, and the length comes back only through
// outLen, which stays unwritten when the call gives up before reading.
int SQLReadFileDSNW(const uint16_t* fileName, const uint16_t* section, const uint16_t* key, uint16_t* buf,
                    uint16_t bufSize, uint16_t* outLen)
{
    return InstallerReadFileDSNW(reinterpret_cast<const char16_t*>(fileName),
                                 reinterpret_cast<const char16_t*>(section),
                                 reinterpret_cast<const char16_t*>(key), reinterpret_cast<char16_t*>(buf), bufSize,
                                 outLen);
}

}  // extern "C"
#endif
