/*
 * Prepares the text arguments of catalog calls as plain string transformations with no shared
 * state. Table-type lists are normalised into quoted elements, which can then be searched by exact
 * element. Identifiers are unquoted or case-folded first and may afterwards be escaped, so that a
 * pattern match treats them literally.
 */
#include "odbc/info/catalog_names.h"

#include <sqlext.h>

#include <cctype>
#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

std::string TypeListQuote(const std::string& in)
{
    if (in.empty()) return in;
    // Only the first character decides, so "%,VIEW" gives "%" as well.
    if (in[0] == '%') return "%";
    std::string out = "'";
    size_t i = 0;
    // The size check protects the opening quote of the list; after a comma, trimming stops at the
    // quote that opens the new element.
    auto trimTail = [&out] {
        while (out.size() > 1 && isBlank(out.back())) out.pop_back();
    };
    bool itemStart = true;
    for (; i < in.size(); i++) {
        const char c = in[i];
        if (itemStart && isBlank(c)) continue;
        itemStart = false;
        // Quotes of either kind are dropped wherever they stand and put back uniformly: table ,
        // "VIEW" becomes 'table','VIEW', with the letter case kept.
        if (c == '\'' || c == '"') continue;
        if (c == ',') {
            trimTail();
            out += "','";
            itemStart = true;
            continue;
        }
        out += c;
    }
    trimTail();
    out += "'";
    return out;
}

int TypeListFind(const char* list, const char* item)
{
    if (!list || !item) return 0;
    const size_t n = strlen(item);
    int pos = 1;
    const char* p = list;
    while (true) {
        while (*p && isBlank(*p)) ++p;
        // The item must be followed directly by a comma or the end, so TABLE does not match
        // TABLES.
        if (strncmp(p, item, n) == 0 && (p[n] == ',' || p[n] == '\0')) return pos;
        const char* comma = strchr(p, ',');
        if (!comma) return 0;
        p = comma + 1;
        ++pos;
    }
}

std::string IdentifierName(const std::string& text, const IdentifierRules& rules)
{
    const char q = rules.quote;
    // Two characters are required so that a lone quote is not taken as both the opening and the
    // closing one.
    if (q != ' ' && text.size() >= 2 && text.front() == q && text.back() == q) {
        std::string out;
        for (size_t i = 1; i + 1 < text.size(); i++) {
            out += text[i];
            // The bound keeps the closing quote from counting as half of a doubled pair: "a""b"
            // gives a"b.
            if (text[i] == q && i + 2 < text.size() && text[i + 1] == q) ++i;
        }
        return out;
    }
    std::string out = text;
    while (!out.empty() && isBlank(out.back())) out.pop_back();
    if (rules.identifierCase == SQL_IC_UPPER || rules.identifierCase == SQL_IC_LOWER) {
        const bool up = rules.identifierCase == SQL_IC_UPPER;
        for (char& c : out) {
            // Bytes from 0x80 up stay as they are, so multibyte characters are not altered.
            if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(up ? toupper(c) : tolower(c));
        }
    }
    return out;
}

std::string LiteralPattern(const std::string& name, const std::string& escape)
{
    if (escape.empty()) return name;
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        // The escape is tested first and skipped as a whole, so one of several characters is
        // doubled once. With a backslash as escape, a_b becomes a\_b.
        if (name.compare(i, escape.size(), escape) == 0) {
            out += escape;
            out += escape;
            i += escape.size() - 1;
            continue;
        }
        if (name[i] == '%' || name[i] == '_') out += escape;
        out += name[i];
    }
    return out;
}
