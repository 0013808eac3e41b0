#include "odbc/connect/instbind.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "plat/plat_msgbox.h"
#include "util/utf8.h"

namespace {

constexpr char kInstallerFile[] = "libodbcinst.so.2";
constexpr char kCaption[] = "ODBC Installer Error";

// Never released once loaded; a failed load is tried again at the next call.
std::atomic<void*> g_installer{nullptr};
std::mutex g_installerLoadLock;

void* installer_handle()
{
    void* lib = g_installer.load(std::memory_order_acquire);
    if (lib) return lib;
    std::lock_guard<std::mutex> guard(g_installerLoadLock);
    lib = g_installer.load(std::memory_order_relaxed);
    if (!lib) {
        lib = LoadInstaller();
        if (lib) g_installer.store(lib, std::memory_order_release);
    }
    return lib;
}

void program_path(char* buf, size_t size)
{
    ssize_t n = readlink("/proc/self/exe", buf, size - 1);
    buf[n > 0 ? n : 0] = '\0';
}

void library_path(void* lib, char* buf, size_t size)
{
    buf[0] = '\0';
    link_map* map = nullptr;
    if (dlinfo(lib, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) snprintf(buf, size, "%s", map->l_name);
}

void missing_function_box(void* lib, const char* name)
{
    char program[PATH_MAX];
    char library[PATH_MAX];
    program_path(program, sizeof program);
    library_path(lib, library, sizeof library);
    static constexpr char kFormat[] =
        "The program %s, or one of its DLLs attempted to call the function %s which is not supported in the "
        "loaded ODBC installer DLL (%s).  Press OK to proceed.";
    int n = snprintf(nullptr, 0, kFormat, program, name, library);
    if (n < 0) return;
    char* text = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
    if (!text) return;
    snprintf(text, static_cast<size_t>(n) + 1, kFormat, program, name, library);
    plat_message_box(text, kCaption);
    free(text);
}

// unixODBC's wide forms turn each unit into one byte (its low 8 bits) and
// each byte of a result back into one unit, so UTF-16 text crosses them as
// its UTF-8 bytes, one per unit. Null stays null; *failed is set when memory
// runs out.
uint16_t* to_byte_units(const char16_t* s, bool* failed)
{
    if (!s) return nullptr;
    char* utf8 = utf8_dup_wcs(s);
    if (!utf8) {
        *failed = true;
        return nullptr;
    }
    size_t n = strlen(utf8);
    auto* units = static_cast<uint16_t*>(malloc((n + 1) * sizeof(uint16_t)));
    if (units) {
        for (size_t i = 0; i <= n; ++i) units[i] = static_cast<unsigned char>(utf8[i]);
    } else {
        *failed = true;
    }
    free(utf8);
    return units;
}

// At most `count` byte units (up to a 0 unit) as UTF-16 in buf of
// bufSize units, cut to bufSize - 1 units. Returns the units written.
int from_byte_units(const uint16_t* units, int64_t count, char16_t* buf, int64_t bufSize)
{
    if (!buf || bufSize <= 0) return 0;
    buf[0] = 0;
    if (count < 0) count = 0;
    char* utf8 = static_cast<char*>(malloc(static_cast<size_t>(count) + 1));
    if (!utf8) return 0;
    int64_t n = 0;
    while (n < count && units[n] != 0) {
        utf8[n] = static_cast<char>(units[n] & 0xFF);
        ++n;
    }
    utf8[n] = '\0';
    // A result the installer cut inside a sequence ends before that sequence.
    int64_t written = wcs_from_utf8(utf8, buf, bufSize - 1);
    buf[written] = 0;
    free(utf8);
    return static_cast<int>(written);
}

struct ByteUnitArgs {
    uint16_t* text[4] = {};
    bool failed = false;
    ByteUnitArgs(const char16_t* a, const char16_t* b, const char16_t* c, const char16_t* d)
    {
        const char16_t* in[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) text[i] = to_byte_units(in[i], &failed);
    }
    ~ByteUnitArgs()
    {
        for (uint16_t* t : text) free(t);
    }
    ByteUnitArgs(const ByteUnitArgs&) = delete;
    ByteUnitArgs& operator=(const ByteUnitArgs&) = delete;
};

// Room for the UTF-8 bytes of bufSize - 1 units and a terminator.
int64_t byte_units_for(int64_t bufSize) { return bufSize > 0 ? 3 * (bufSize - 1) + 1 : 1; }

}  // namespace

void* LoadInstaller()
{
    // Any copy the dynamic loader finds: a driver does not choose between
    // copies or move system files aside.
    return dlopen(kInstallerFile, RTLD_NOW | RTLD_LOCAL);
}

void* InstallerProc(const char* name)
{
    void* lib = installer_handle();
    if (!lib) {
        plat_message_box("The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.", kCaption);
        return nullptr;
    }
    if (void* fn = dlsym(lib, name)) return fn;
    missing_function_box(lib, name);
    return nullptr;
}

extern "C" {

int SQLGetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buf,
                               int bufSize, const char* fileName)
{
    using Fn = int (*)(const char*, const char*, const char*, char*, int, const char*);
    auto fn = reinterpret_cast<Fn>(InstallerProc("SQLGetPrivateProfileString"));
    return fn ? fn(section, key, defaultValue, buf, bufSize, fileName) : 0;
}

int SQLReadFileDSN(const char* fileName, const char* section, const char* key, char* buf, uint16_t bufSize,
                   uint16_t* outLen)
{
    using Fn = int (*)(const char*, const char*, const char*, char*, uint16_t, uint16_t*);
    auto fn = reinterpret_cast<Fn>(InstallerProc("SQLReadFileDSN"));
    return fn ? fn(fileName, section, key, buf, bufSize, outLen) : 0;
}

}  // extern "C"

int InstallerGetProfileStringW(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                               char16_t* buf, int bufSize, const char16_t* fileName)
{
    using Fn = int (*)(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, int, const uint16_t*);
    auto fn = reinterpret_cast<Fn>(InstallerProc("SQLGetPrivateProfileStringW"));
    if (!fn) return 0;
    ByteUnitArgs args(section, key, defaultValue, fileName);
    if (args.failed || !buf || bufSize <= 0) return 0;
    int64_t tmpSize = byte_units_for(bufSize);
    auto* tmp = static_cast<uint16_t*>(calloc(static_cast<size_t>(tmpSize), sizeof(uint16_t)));
    if (!tmp) return 0;
    fn(args.text[0], args.text[1], args.text[2], tmp, static_cast<int>(tmpSize), args.text[3]);
    // The installer's count is in bytes; the terminator marks the end.
    int written = from_byte_units(tmp, tmpSize - 1, buf, bufSize);
    free(tmp);
    return written;
}

int InstallerReadFileDSNW(const char16_t* fileName, const char16_t* section, const char16_t* key, char16_t* buf,
                          uint16_t bufSize, uint16_t* outLen)
{
    using Fn = int (*)(const uint16_t*, const uint16_t*, const uint16_t*, uint16_t*, uint16_t, uint16_t*);
    auto fn = reinterpret_cast<Fn>(InstallerProc("SQLReadFileDSNW"));
    if (!fn) return 0;
    ByteUnitArgs args(fileName, section, key, nullptr);
    if (args.failed || !buf || bufSize == 0) return 0;
    int64_t tmpSize = byte_units_for(bufSize);
    if (tmpSize > UINT16_MAX) tmpSize = UINT16_MAX;
    auto* tmp = static_cast<uint16_t*>(calloc(static_cast<size_t>(tmpSize), sizeof(uint16_t)));
    if (!tmp) return 0;
    uint16_t got = 0;
    int ok = fn(args.text[0], args.text[1], args.text[2], tmp, static_cast<uint16_t>(tmpSize), &got);
    int written = from_byte_units(tmp, tmpSize - 1, buf, bufSize);
    if (outLen) *outLen = static_cast<uint16_t>(written);
    free(tmp);
    return ok;
}
