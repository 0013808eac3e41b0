/*
 * Holds one table of function pointers, null until registration overwrites it whole.
 */
#include "odbc/stmt/cursor_services.h"

CursorServices g_cursorServices;

void CursorServicesRegister(const CursorServices& services) { g_cursorServices = services; }
