// Compiled once per width, with ZDX_WIDE set to 1 or 0.
#include "odbc/drv_ident.h"

#if ZDX_WIDE
const char* drv_description() { return "Zandorix SQLServer Driver (Vantor Edition)(Unicode)"; }
int drv_is_wide() { return 1; }
#else
const char* drv_description() { return "Zandorix SQLServer Driver (Vantor Edition)"; }
int drv_is_wide() { return 0; }
#endif
