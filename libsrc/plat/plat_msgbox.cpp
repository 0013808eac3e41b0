#include "plat/plat_msgbox.h"

#include <cstdio>

#include "util/utlog.h"

void plat_message_box(const char* text, const char* caption)
{
    if (!text) text = "";
    if (!caption) caption = "";
    log_printf(LOG_WARNING, "libsrc/plat/plat_msgbox", __LINE__, "%s: %s", caption, text);
    // Before any sink exists the log already writes to standard error.
    if (log_has_sinks()) {
        fprintf(stderr, "%s: %s\n", caption, text);
        fflush(stderr);
    }
}
