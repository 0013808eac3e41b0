#include "harness/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

thread_local pid_t t_taken = 0;

}  // namespace

// Found before the C library's by the code this program links and, exported,
// by the libraries it loads.
extern "C" __attribute__((visibility("default"))) pid_t gettid() noexcept
{
    return t_taken ? t_taken : static_cast<pid_t>(syscall(SYS_gettid));
}

namespace zdx_test {

uint32_t real_thread_id() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void take_thread_id(uint32_t tid) { t_taken = static_cast<pid_t>(tid); }

}  // namespace zdx_test
