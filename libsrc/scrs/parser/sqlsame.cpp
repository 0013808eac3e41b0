/*
 * Decides whether two statements read as the same tokens. A Lexer cuts each text into a list of
 * views, dropping blanks and comments but noting that a comment was there, and sameToken then
 * compares the lists pair by pair. The regenerated text is read first, as a comment in it settles
 * the answer alone.
 */
#include "scrs/parser/sqlsame.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "util/sqllex.h"

namespace {

enum TokKind { TOK_WORD, TOK_OTHER };

struct Tok {
    TokKind kind;
    std::string_view text;
};

// The words the parser writes back in its own case: its keywords.
constexpr const char* kKeywords[] = {
    "ALL", "AND", "ANY", "AS", "ASC", "AVG", "BETWEEN", "BY", "CASE", "COUNT", "CURRENT", "DELETE", "DESC",
    "DISTINCT", "ELSE", "END", "ESCAPE", "EXISTS", "FN", "FROM", "FULL", "GROUP", "HAVING", "IN", "INNER",
    "INSERT", "INTO", "IS", "JOIN", "LEFT", "LIKE", "MAX", "MIN", "NOT", "NULL", "OF", "OJ", "ON", "OR",
    "ORDER", "OUTER", "PERCENT", "RIGHT", "SELECT", "SET", "SUM", "THEN", "TIES", "TOP", "UNION", "UPDATE",
    "USER", "VALUES", "WHEN", "WHERE", "WITH",
};

// ASCII only and independent of the locale: bytes from 0x80 on come back unchanged, so accented
// letters match only when written alike.
char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool isKeyword(std::string_view w)
{
    for (const char* k : kKeywords)
        if (iequal(w, k)) return true;
    return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (upper(c) >= 'A' && upper(c) <= 'F'); }
bool isLetter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }
// The cast is needed where char is signed, as such bytes would be negative there.
bool isHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool isWordStart(char c) { return isLetter(c) || c == '_' || c == '@' || c == '#' || isHigh(c); }
bool isWordChar(char c) { return isWordStart(c) || isDigit(c) || c == '$'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Between tokens p_ is the next unread byte; while one is being cut it stays at the token's start
// until emit moves it. Tokens are views of the text given, so that text must outlive them.
class Lexer {
public:
    explicit Lexer(const char* text) : p_(text ? text : ""), end_(p_ + strlen(p_)) {}

    bool comments = false;   // the text holds a comment

    std::vector<Tok> all()
    {
        std::vector<Tok> out;
        Tok t;
        while (next(&t)) out.push_back(t);
        return out;
    }

private:
    const char* p_;
    const char* end_;

    size_t left() const { return static_cast<size_t>(end_ - p_); }
    // The length is tested first, so memcmp does not read past the end.
    bool at(const char* s) const { return left() >= strlen(s) && memcmp(p_, s, strlen(s)) == 0; }

    const char* quoted(const char* q, char close) const { return SqlQuotedEnd(q, end_, close); }

    // Returns the end of the number at q. 0x takes hex digits only, so 0x1F is one token;
    // otherwise come digits, a point, more digits and an exponent.
    const char* number(const char* q) const
    {
        if (q + 1 < end_ && *q == '0' && upper(q[1]) == 'X') {
            q += 2;
            while (q < end_ && isHex(*q)) ++q;
            return q;
        }
        while (q < end_ && isDigit(*q)) ++q;
        if (q < end_ && *q == '.') {
            ++q;
            while (q < end_ && isDigit(*q)) ++q;
        }
        if (q < end_ && upper(*q) == 'E') {
            // The exponent is tried on a second pointer and kept only if a digit follows: 1e+5 is
            // one token, while 1e+x gives 1, e, + and x.
            const char* e = q + 1;
            if (e < end_ && (*e == '+' || *e == '-')) ++e;
            if (e < end_ && isDigit(*e)) {
                while (e < end_ && isDigit(*e)) ++e;
                q = e;
            }
        }
        return q;
    }

    // A point counts only before a digit: .5 is a number, but the point in a.b is a token of its
    // own.
    bool numberStart(const char* q) const
    {
        return q < end_ && (isDigit(*q) || (*q == '.' && q + 1 < end_ && isDigit(q[1])));
    }

    void emit(Tok* t, TokKind kind, const char* stop)
    {
        t->kind = kind;
        // The view is built before p_ moves, as it starts there.
        t->text = std::string_view(p_, static_cast<size_t>(stop - p_));
        p_ = stop;
    }

    bool next(Tok* t)
    {
        for (;;) {
            while (p_ < end_ && isBlank(*p_)) ++p_;
            if (p_ >= end_) return false;
            if (at("--")) {
                comments = true;
                while (p_ < end_ && *p_ != '\n') ++p_;
                continue;
            }
            if (at("/*")) {
                comments = true;
                const char* q = p_ + 2;
                int depth = 1;
                while (q < end_ && depth > 0) {
                    if (q + 1 < end_ && q[0] == '/' && q[1] == '*') {
                        ++depth;
                        q += 2;
                    } else if (q + 1 < end_ && q[0] == '*' && q[1] == '/') {
                        --depth;
                        q += 2;
                    } else {
                        ++q;
                    }
                }
                // An unterminated comment is no comment the server accepts.
                if (depth > 0) {
                    emit(t, TOK_OTHER, end_);
                    return true;
                }
                p_ = q;
                continue;
            }
            break;
        }
        const char c = *p_;
        // Has to come before the word test, which would take the N as a name and split it from its
        // string.
        if ((c == 'N' || c == 'n') && left() > 1 && p_[1] == '\'') {
            emit(t, TOK_OTHER, quoted(p_ + 2, '\''));
            return true;
        }
        if (isWordStart(c)) {
            const char* q = p_ + 1;
            while (q < end_ && isWordChar(*q)) ++q;
            emit(t, TOK_WORD, q);
            return true;
        }
        switch (c) {
        case '\'':
        case '"':
        case '`': emit(t, TOK_OTHER, quoted(p_ + 1, c)); return true;
        case '[': emit(t, TOK_OTHER, quoted(p_ + 1, ']')); return true;
        default: break;
        }
        if (numberStart(p_)) {
            emit(t, TOK_OTHER, number(p_));
            return true;
        }
        // The number is measured from after the sign, but the token starts at p_, so $1.50 stays
        // whole.
        if (c == '$' && numberStart(p_ + 1)) {
            emit(t, TOK_OTHER, number(p_ + 1));
            return true;
        }
        // Tried before the single byte below, so "<=" is one token and "< =" two. Each entry must
        // be two bytes long, as the emit steps by two.
        static constexpr const char* kPairs[] = {"!=", "!<", "!>", "<>", "<=", ">=", "+=", "-=", "*=",
                                                 "/=", "%=", "&=", "|=", "^=", "=*", "||", "::"};
        for (const char* op : kPairs) {
            if (at(op)) {
                emit(t, TOK_OTHER, p_ + 2);
                return true;
            }
        }
        emit(t, TOK_OTHER, p_ + 1);
        return true;
    }
};

bool sameToken(const Tok& a, const Tok& b)
{
    if (a.kind != b.kind) return false;
    // Select matches SELECT, but a name such as Total does not match TOTAL. Testing one side for a
    // keyword is enough once both are equal without case.
    if (a.kind == TOK_WORD) return a.text == b.text || (iequal(a.text, b.text) && isKeyword(a.text));
    return a.text == b.text;
}

}  // namespace

int sql_same_tokens(const char* statement, const char* regenerated)
{
    Lexer regen(regenerated);
    const std::vector<Tok> b = regen.all();
    // The regenerated text is one line: a comment in it would hide whatever
    // follows, the cursor's additions included.
    if (regen.comments) return 0;
    // The temporary Lexer may go at once: the tokens point into the statement, not into it.
    const std::vector<Tok> a = Lexer(statement).all();
    // The sizes are compared first because this form of std::equal trusts b to be as long as a.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameToken) ? 1 : 0;
}
