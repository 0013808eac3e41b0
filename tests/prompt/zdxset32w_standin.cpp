// Stand-in for the login dialog library. It shows nothing: it answers as the
// test that loaded it says, through the environment.
//
//   ZDX_PROMPT_ANSWER  set: the user confirmed, and its value is the
//                      connection string handed back; unset: cancelled.
//   ZDX_PROMPT_RESULT  the return value of a confirmed prompt (default 1).
//   ZDX_PROMPT_LOG     a file that gets one line per call:
//                      "login hwnd=<p> kind=<c> driver=[...] in=[...]" and
//                      "free [<result or (null)>]".
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((format(printf, 1, 2))) void log_line(const char* fmt, ...)
{
    const char* path = getenv("ZDX_PROMPT_LOG");
    if (!path || !*path) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(f, fmt, ap);
    va_end(ap);
    fclose(f);
}

}  // namespace

extern "C" {

int ZdxLOGIN(void* hwnd, const char* driver, const char* connStr, char** result, int charKind)
{
    log_line("login hwnd=%p kind=%c driver=[%s] in=[%s]\n", hwnd, charKind, driver ? driver : "(null)",
             connStr ? connStr : "(null)");
    const char* answer = getenv("ZDX_PROMPT_ANSWER");
    if (!answer) {
        // A cancelled dialog still hands out a result to free.
        *result = strdup("cancelled");
        return 0;
    }
    *result = strdup(answer);
    const char* rc = getenv("ZDX_PROMPT_RESULT");
    return rc ? atoi(rc) : 1;
}

void ZdxLOGIN_Free(char* result)
{
    log_line("free [%s]\n", result ? result : "(null)");
    free(result);
}

}  // extern "C"
