// Only the Unicode build reads odbc.ini and File DSNs through the installer's
// wide functions, and only for a connect through a wide entry point.
#include "odbc/connkw.h"

void ParseConnStr(char* text, int charKind)
{
    ConnKwParse(text, ZDX_WIDE && charKind == 'W');
}
