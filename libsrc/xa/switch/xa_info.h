// Texts of the XA switch: the data source named in an open string and the
// data source's XA open string in odbc.ini.
#pragma once
#include <cstddef>
#include <string>

// The value of the first "DSN=" item of an open string: up to the next ';'
// outside braces, cut to size - 1 characters, trailing blanks removed.
// 0 when the string has no "DSN="; an empty name gives 1 and "".
int xa_info_dsn(const char* openString, char* out, size_t size);
// The "XaInfo" value of the data source's odbc.ini section ("" when it has
// none): 1, or 0 when it does not fit in size - 1 characters.
int GetXaInfo(const char* dsn, char* out, size_t size);
