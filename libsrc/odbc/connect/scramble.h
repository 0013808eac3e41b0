// A printable scrambled form of a text, and back: "1" followed by two
// upper-case hexadecimal digits per byte of the text's UTF-8 form, each byte
// XORed with a fixed keystream. It hides a text from a casual look; it is not
// encryption.
//
// Results are malloc'ed (free with free()); null for no text, a text that is
// not a scrambled form, or when memory runs out. A utility of the library:
// nothing in the driver itself calls these.
#pragma once

// 8-bit text in the driver's code page in, 8-bit scrambled form out.
char* ScrambleTextA(const char* text);
// UTF-16 in, UTF-16 scrambled form out.
char16_t* ScrambleTextW(const char16_t* text);
// 8-bit scrambled form in, text in the driver's code page out.
char* UnscrambleText(const char* text);
// UTF-16 scrambled form in, UTF-16 text out.
char16_t* UnscrambleTextW(const char16_t* text);

// The build's own width: UTF-16 in the Unicode build, 8-bit in the ANSI build.
#if defined(ZDX_WIDE)
#if ZDX_WIDE
char16_t* ScrambleText(const char16_t* text);
#else
char* ScrambleText(const char* text);
#endif
#endif
