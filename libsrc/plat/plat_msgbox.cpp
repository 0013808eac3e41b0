#include "plat/plat_msgbox.h"

#include <cstdio>

#include "plat/plat_log.h"

void plat_message_box(const char* text, const char* caption)
{
    if (!text) text = "";
    if (!caption) caption = "";
    plat_log(PLAT_LOG_WARNING, "libsrc/plat/plat_msgbox", __LINE__, "%s: %s", caption, text);
    // A message box is meant to be seen: it reaches standard error whether or
    // not the log has a sink.
    fprintf(stderr, "%s: %s\n", caption, text);
    fflush(stderr);
}
