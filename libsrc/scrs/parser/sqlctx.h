// State of one parse, shared by the scanner, the grammar's actions and the
// parse driver. Each parse has its own, so parses on different threads need
// no lock.
#pragma once
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "scrs/parser/ptree.h"

struct SqlParseCtx {
    // Input: the statement text and the read position.
    const char* in = nullptr;
    size_t inLen = 0;
    size_t inPos = 0;

    // Open escape clauses ({...} and vendor clauses).
    int escDepth = 0;
    // The last match was a name; the match before the current one was.
    bool lastName = false;
    bool afterName = false;
    // Normalised text from the last statement keyword to the last token read,
    // for the error position.
    std::string echo;
    // Texts of the valued tokens, by exact text; a token's value points into
    // this table for the rest of the parse.
    std::unordered_set<std::string> tokens;

    // Every node built, for releasing them when the parse fails.
    std::vector<PTNODE*> nodes;
    // Nodes built but left out of the tree, released when the parse succeeds.
    std::vector<PTNODE*> orphans;
    PTNODE* root = nullptr;

    // Last error: the echo with "^", and the message.
    bool hasError = false;
    std::string errPos;
    std::string errMsg;

    void* scanner = nullptr;  // the scanner's own state
};

// Records an error; a later one replaces it.
void sql_error(SqlParseCtx* ctx, const char* msg);
// The table's copy of text[0 .. len).
const char* sql_intern(SqlParseCtx* ctx, const char* text, size_t len);
// The scanner's input routine: copies at most max bytes from the read position.
size_t sql_input(SqlParseCtx* ctx, char* buf, size_t max);
// Thrown by the scanner when it cannot go on (its buffers cannot grow); the
// parse driver turns it into a failed parse.
struct SqlScanFatal {
    const char* msg;
};
