// Only the Unicode build reads odbc.ini and File DSNs through the installer's
// wide functions, and only for a connect through a wide entry point.
#include "odbc/connect/connkw.h"

bool ConnKwWideReads(int charKind) { return ZDX_WIDE && charKind == 'W'; }

void ParseConnStr(char* text, int charKind) { ConnKwParse(text, ConnKwWideReads(charKind)); }

void ParseConnValues(const ConnKwGiven* given, int count, int charKind)
{
    ConnKwParseGiven(given, count, ConnKwWideReads(charKind));
}
