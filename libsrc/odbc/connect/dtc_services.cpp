/*
 * Holds the process-wide table, whose pointers are null until registration copies one in.
 */
#include "odbc/connect/dtc_services.h"

DtcServices g_dtcServices;

void DtcServicesRegister(const DtcServices& services) { g_dtcServices = services; }
