/*
 * Loads the login dialog library on first use, runs its prompt and hands the answer to the caller.
 * Both entry points go through one cached pair of functions, so a string is released by the
 * library that allocated it. A confirmed answer changes owner; any other is released here.
 */
#include "odbc/connect/loginprompt.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace {

constexpr char kLibrary[] = "libzdxset32w.so";

using LoginFn = int (*)(void* hwnd, const char* driver, const char* connStr, char** result, int charKind);
using FreeFn = void (*)(char* result);

struct Dialog {
    LoginFn login;
    FreeFn release;
};

// Kept once found; a library that is missing is looked for again at the
// next prompt.
std::atomic<const Dialog*> g_dialog{nullptr};
std::mutex g_dialogLoadLock;

const Dialog* dialog()
{
    if (const Dialog* d = g_dialog.load(std::memory_order_acquire)) return d;
    std::lock_guard<std::mutex> guard(g_dialogLoadLock);
    // Another thread may have finished loading while this one waited; the lock already orders this
    // read, so relaxed is enough.
    if (const Dialog* d = g_dialog.load(std::memory_order_relaxed)) return d;
    void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    auto login = reinterpret_cast<LoginFn>(dlsym(lib, "ZdxLOGIN"));
    auto release = reinterpret_cast<FreeFn>(dlsym(lib, "ZdxLOGIN_Free"));
    if (!login || !release) {
        dlclose(lib);
        return nullptr;
    }
    static Dialog found;
    found = Dialog{login, release};
    // Published only after both pointers are filled in, because readers on the fast path take no
    // lock.
    g_dialog.store(&found, std::memory_order_release);
    return &found;
}

}  // namespace

int LoginPrompt(void* hwnd, const char* driver, const char* connStr, int charKind, char** result)
{
    *result = nullptr;
    const Dialog* d = dialog();
    if (!d) return 0;
    char* answer = nullptr;
    const int rc = d->login(hwnd, driver ? driver : "", connStr ? connStr : "", &answer, charKind);
    if (rc == 1 && answer) {
        *result = answer;
        return 1;
    }
    // The dialog hands out its result, whatever it answered.
    d->release(answer);
    return 0;
}

void LoginPromptFree(char* result)
{
    // Does not load the library: a result can only exist once the dialog was found.
    if (const Dialog* d = g_dialog.load(std::memory_order_acquire)) d->release(result);
}
