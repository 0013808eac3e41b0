// How the database takes a type's declaration, asked of it by selecting
// casts on a statement of the connection's own (j-typeinfo.cpp sizes the
// type-information rows by it; not for other files).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct JdbcStmt;

namespace jtypeinfo {

// How the connection takes a declaration: how a column declared so is
// described (the mapped type, cd_type16, and the length) and, where it was
// asked, whether the type cuts what it is given.
struct Declared {
    int16_t type;
    int32_t length;
    bool cuts = false;
};

struct Declaration {
    std::string text;
    bool cutsAsked;   // a character type: whether it keeps a long text
};

// Describes SELECT CAST(NULL AS d) for each declaration d, on a statement of
// the connection's own: what SQLDescribeCol says of such a column. A
// declaration asked whether it cuts is also given a text longer than the
// driver reads as one value: a type that keeps its values gives it back
// whole, or as long as its columns are described; one that gives back
// less, or refuses it, cuts (PostgreSQL's name keeps 63 bytes of any text,
// without an error). All in one statement, else the descriptions and the
// texts apart, one by one where they fail together; nullopt for a
// declaration the database refuses (or when it cannot be asked safely:
// *allTried is then false). 0, or the code of a failure that is not the
// database's refusal (its messages on the statement's list).
int describeDeclarations(JdbcStmt* s, const std::vector<Declaration>& decls,
                         std::vector<std::optional<Declared>>* found, bool* allTried);

}  // namespace jtypeinfo
