#include "rowset/rstrace.h"

// Weak so that the ODBC trace's definitions replace them.
__attribute__((weak)) int g_rsTraceOn = 0;

__attribute__((weak)) void rs_trace(const char*, ...) {}
