/*
 * Maps the width-neutral name to the UTF-16 or 8-bit scrambler at compile time.
 */
#include "odbc/connect/scramble.h"

#if ZDX_WIDE
char16_t* ScrambleText(const char16_t* text) { return ScrambleTextW(text); }
#else
char* ScrambleText(const char* text) { return ScrambleTextA(text); }
#endif
