// Which of the two driver libraries the agent runs in. Only the Unicode
// build moves values of the wide internal types.
#pragma once

// 1 in the Unicode build (and in programs that link the core alone), 0 in
// the ANSI build.
int JdbcWideBuild();
// Set once by the library's own start-up code.
void JdbcSetWideBuild(int wide);
