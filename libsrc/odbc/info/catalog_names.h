// How the catalog functions prepare their names before the agent sees them:
// the table-type list of SQLTables, and identifier arguments.
#pragma once
#include <string>

// The table types as a quoted list: TABLE, VIEW becomes 'TABLE','VIEW'; an
// empty text stays empty, a text starting with "%" gives "%".
std::string TypeListQuote(const std::string& types);
// The 1-based position of the first element of a comma-separated list that
// is item (leading blanks skipped, exact case); 0 when none.
int TypeListFind(const char* list, const char* item);

// How identifier arguments are read (SQL_ATTR_METADATA_ID on).
struct IdentifierRules {
    char quote = '"';         // the identifier quote character; ' ' for none
    int identifierCase = 0;   // SQL_IC_UPPER folds unquoted names up, SQL_IC_LOWER down
    std::string escape;       // the search-pattern escape; empty when there is none
};

// An identifier argument: a quoted name loses its quotes (a doubled quote
// inside stands for one) and keeps its case; an unquoted one loses its
// trailing blanks and takes the database's case.
std::string IdentifierName(const std::string& text, const IdentifierRules& rules);
// A name matched literally where a search pattern is read: '%', '_' and
// the escape itself are escaped. Without an escape the name stays as it is.
std::string LiteralPattern(const std::string& name, const std::string& escape);
