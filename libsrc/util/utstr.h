// Small helpers on 8-bit NUL-terminated text. White space and case follow
// the C locale whatever the host's locale is: white space is blank, tab,
// newline, vertical tab, form feed and carriage return; only ASCII letters
// have case.
#pragma once
#include <stdint.h>

#ifndef SQL_NTS
#define SQL_NTS (-3)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Size of s_setext's buffer (the longest path, with its NUL).
#define S_PATH_MAX 4096

// Strips trailing white space in place. Returns the last kept character, or
// null when text is null, empty or all white space (it is then empty).
char* s_rtrim(char* text);
// First character of text that is not white space (its NUL when none).
char* s_skipblanks(const char* text);
// After leading white space, text must start with keyword (any case) followed
// by white space or its end. Returns the first character after the white
// space that follows the keyword (possibly the NUL), else null.
char* s_keyword(const char* keyword, const char* text);
// The same with case-sensitive comparison.
char* s_keyword_exact(const char* keyword, const char* text);
// Path with its extension changed, in a static buffer that the next call
// overwrites. The extension is the part of the base name (after the last
// '/') from its last '.', unless that '.' starts the base name. Mode 0
// removes it; mode 1 replaces it by "." ext; mode 2 appends "." ext only
// when there is none. A result that would not fit S_PATH_MAX bytes is not
// made: the path comes back unchanged, cut to S_PATH_MAX - 1 bytes when the
// path itself is longer.
char* s_setext(const char* path, const char* ext, int mode);
// The program's name: the base name of argv[0] up to its last '.', in upper
// case (ASCII), at most 254 characters; "Unknown" when empty. Computed once.
const char* s_progname(void);

// Lengths below are a byte count or SQL_NTS (the text is NUL-terminated); a
// null text counts as empty and any other negative length as 0. Results are
// malloc'ed (free with free()) and null when memory runs out.

// *out = copy of the text (exactly length bytes, NULs included) and a NUL.
// Always returns 0; *out is null when memory ran out.
int s_strndup(char** out, const char* text, int64_t length);
// s_strndup dropping one pair of equal enclosing quotes (' or ") around a
// text of two or more characters.
int s_strndup_unquote(char** out, const char* text, int64_t length);
// quote + text + quote, with every quote character inside doubled. A blank
// quote means quoting is not supported: a plain copy.
char* s_quote(const void* text, int64_t length, int quote);
// Copy without one enclosing pair of quote (not a blank) around a text of two
// or more characters; else a plain copy.
char* s_unquote(const char* text, int64_t length, int quote);
// First place where pattern occurs in text, ignoring case; null when none.
// An empty pattern is found at text's NUL.
char* s_stristr(const char* text, const char* pattern);

#ifdef __cplusplus
}
#endif
