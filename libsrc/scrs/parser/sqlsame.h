// Whether a regenerated statement is the statement it was made from.
//
// The parser's scanner cuts a statement into the tokens its grammar knows;
// the server reads the text its own way. A regenerated text may run in place
// of the application's only when the server reads both as the same sequence
// of tokens: blanks and comments aside, keywords in any case, everything else
// (names, literals, operators) exactly as written. Texts are read as SQL
// Server reads them: "--" and "/* */" comments (the ODBC vendor clause is
// one), '..' and N'..' strings, "..", [..] and `..` delimited names, names
// that start with a letter, "_", "@" or "#", numbers, 0x.. and $..
// literals, and the two-character operators.
#pragma once

// 1 when the server reads the two NUL-terminated texts as the same tokens
// and the regenerated one holds no comment (it is a single line: a comment
// would hide what the cursor appends).
int sql_same_tokens(const char* statement, const char* regenerated);
