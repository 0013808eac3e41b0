// Parameter description by parsing: the analysis that derives, from a
// statement's text, SELECT texts whose result columns stand for the
// statement's parameters.
#pragma once
#include <cstdint>

struct PTNODE;

struct DPINFO {
    char* sq_text;             // the statement, leading white space skipped (owned)
    char* sq_errPos;           // after a parse error, the text read so far and "^" (owned)
    char* sq_errMsg;           // after a parse error, the parser's message (owned)
    PTNODE* sq_tree;           // the parse tree (owned)
    int32_t sq_kind;           // the root node's kind; -1 before a parse
    uint16_t sq_flags;
    char** dp_queries;         // the generated queries (owned), dp_nQueries of them
    int32_t dp_nQueries;
    int32_t dp_nCols;          // described operands over all queries
    char* dp_paramMark;        // null, or one character per result column, '?' for a parameter (owned)
    const char* dp_nullText;   // borrowed: the text for an operand that is only a marker
};
