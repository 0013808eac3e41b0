// Parsing one SQL statement into a tree (see ptree.h for the tree, its walks
// and the regeneration of its text).
//
// SELECT, INSERT, UPDATE and DELETE statements are parsed in full; any other
// statement gives a single empty leaf, PTK_OTHER_STMT, or PTK_ESCAPE_STMT for
// one that starts with "{". Each parse has its own state: parses on
// different threads need no lock.
#pragma once
#include "scrs/parser/ptree.h"

// Results of scsql_parse.
enum : int {
    SQLP_OK = 0,
    SQLP_SYNTAX = 1,  // "syntax error"
    SQLP_NOMEM = 2,   // "memory exhausted": too deeply nested, or no memory
};

// Parses the NUL-terminated text. On success *tree is the statement's root
// (the caller frees it with pt_free and pt_node_free_texts) and its inner
// texts are empty until pt_gen_sql. On failure *tree is null and nothing of
// the parse is left. *errPos and *errMsg (malloc'ed, or null) hold the last
// error reported: the statement's normalised text up to and including the
// token that did not fit, followed by "^", and the message ("syntax error",
// "memory exhausted" or "Unterminated string literal." — the last may come
// with a successful parse). Any of the out pointers may be null.
int scsql_parse(const char* text, PTNODE** tree, char** errPos, char** errMsg);
