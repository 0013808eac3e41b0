#include "util/utalloc.h"

#include <cstdlib>
#include <cstring>

#include "plat/plat_number.h"
#include "plat/plat_proc.h"
#include "util/utlog.h"

namespace {
const char kSource[] = "libsrc/util/utalloc";
// The lines these messages have always reported, kept so that log readers
// and filters see the same locations.
constexpr int kAllocLine = 44;
constexpr int kReallocLine = 58;
}  // namespace

void* s_alloc(size_t count, size_t size)
{
    if (count == 0 || size == 0) count = size = 1;
    void* p = calloc(count, size);
    if (!p) {
        log_fatal(kSource, kAllocLine, "s_alloc: out of memory");
        s_exit(1);
    }
    return p;
}

void* s_realloc(void* block, size_t size)
{
    // realloc(block, 0) frees the block and may return null, which must not
    // read as running out of memory.
    if (size == 0) size = 1;
    void* p = realloc(block, size);
    if (!p) {
        log_fatal(kSource, kReallocLine, "s_realloc: out of memory");
        s_exit(1);
    }
    return p;
}

char* s_strdup(const char* text)
{
    if (!text) text = "";
    const size_t len = strlen(text);
    auto* copy = static_cast<char*>(s_alloc(len + 1, 1));
    memcpy(copy, text, len + 1);
    return copy;
}

void s_exit(unsigned status)
{
    s_console_pause();
    plat_exit(static_cast<int>(status));
}

int s_console_pause(void)
{
    // The driver runs inside its host's process: the host's terminal is not
    // the driver's to prompt on or read from, and there is no console to leave.
    return 1;
}

const char* s_strerror(int errnum)
{
    if (const char* text = strerrordesc_np(errnum)) return text;
    static thread_local char unknown[40];
    plat_snprintf(unknown, sizeof unknown, "Unknown error %u", static_cast<unsigned>(errnum));
    return unknown;
}

char* s_stpcpy(char* dst, const char* src)
{
    const size_t len = strlen(src);
    memcpy(dst, src, len + 1);
    return dst + len;
}
