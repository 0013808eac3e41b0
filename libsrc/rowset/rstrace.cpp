// The switch and the line writer of the conversions' trace. Apart from the
// writer's registration (rstrace_writer.cpp): a test program may record the
// lines itself by defining these two.
#include "rowset/rstrace.h"

int g_rsTraceOn = 0;

void rs_trace(const char* fmt, ...)
{
    const RsTraceWriter writer = RsTraceGetWriter();
    if (!writer) return;
    va_list ap;
    va_start(ap, fmt);
    writer(fmt, ap);
    va_end(ap);
}
