// The lexical pieces of SQL text that every scan of it must step over
// whole: comments and quoted literals. A marker, quote, brace or keyword
// inside one of them is text, so each scan (the statement's kind, its
// parameter markers, its escapes) reads them the one way the database does.
#pragma once

// The literal forms of the connected database read beside the standard
// ones ('text' with '' inside, "names"). None by default; PostgreSQL's are
// its dollar quotes and escape strings.
struct SqlLiteralForms {
    bool dollarQuotes = false;       // $$...$$ and $tag$...$tag$
    bool escapeStrings = false;      // E'...', where a backslash escapes the next character
    bool backslashStrings = false;   // every '...' so (PostgreSQL's standard_conforming_strings off)
};

// A character of a name or a number: a '$' or a quote after one belongs to
// it rather than opening a literal.
bool SqlNameChar(char c);

// Where the comment that starts at p ends ("--" up to the end of the line,
// "/* */" nested as the servers nest them; one left open runs to the end of
// the text), or null when none starts there. With escapeOpeners, "--*" and
// "--(*" are no comments: they open ODBC's long escape form.
const char* SqlCommentEnd(const char* p, bool escapeOpeners = false);

// Past the quoted run whose text starts at q and ends at close, a doubled
// close staying inside; end when it is not closed.
const char* SqlQuotedEnd(const char* q, const char* end, char close);

// Past the blanks and comments at p.
const char* SqlSkipTrivia(const char* p);

// Past the literal that starts at p ('text', "name", and the forms given),
// or p when none starts there; end when it is not closed. begin is where the
// text starts (an escape string's E stands before its quote).
const char* SqlLiteralEnd(const char* begin, const char* p, const char* end, const SqlLiteralForms& forms);
