// Reading a connection string item by item, the one way the keyword parser,
// the trace mask and the writer of output strings agree on.
//
// An item ends at a ';' outside braces. The driver's own plain keywords
// (every one but the braced lists below) take the ODBC quoting: a value that
// starts with '{' runs to the first '}' not doubled, "}}" standing for one
// '}', and reads without its braces, so that a password holding ';', '{' or
// '}' connects as it was written. URL, JDBC and DRIVER keep the older
// reading, in which braces nest and stay in the value (the agent strips the
// outer pair of URL and JDBC, whose values are lists of their own), and so
// does any key the driver does not know. A '}' that closes nothing there
// makes the rest of the text one item, so that no value can end early and
// start another keyword. A braced plain value that is not followed by ';' or
// the end, or never closes, falls back to that reading as well.
#pragma once
#include <cstddef>
#include <string>

struct ConnStrItem {
    const char* key;        // the text before the first '=' (or the whole item)
    size_t keyLen;
    bool hasValue;          // false: the item has no '='
    const char* raw;        // the value as it stands in the text
    size_t rawLen;
    bool quoted;            // a plain value read without its braces
    // Where the nested reading lost its braces: the '{' never closed (the
    // item then runs to the end of the text) or the '}' that closes nothing;
    // null when they balance.
    const char* strayBrace;
};

// True for URL, JDBC and DRIVER (in any case): values kept as they stand.
bool ConnStrIsListKey(const char* key, size_t keyLen);
// Reads the item at text into *item; returns where the next item starts
// (after the ';'), or the end of the text.
const char* ConnStrNextItem(const char* text, ConnStrItem* item);
// The value the item gives its keyword.
std::string ConnStrItemValue(const ConnStrItem& item);
