// The ODBC types and prototypes of the Driver Manager's headers. The build's
// width is ZDX_WIDE, never UNICODE: with UNICODE the headers would rename the
// narrow functions to their wide forms.
#pragma once

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
