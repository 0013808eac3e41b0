// Parsing helpers of the parser tests.
#pragma once
#include <cstdlib>
#include <string>

#include "scrs/parser/sqlparse.h"

namespace zdx_test {

// One parse with its tree regenerated; frees everything at the end.
struct Parsed {
    int rc = -1;
    PTNODE* tree = nullptr;
    std::string errPos;
    std::string errMsg;

    explicit Parsed(const std::string& sql)
    {
        char* pos = nullptr;
        char* msg = nullptr;
        rc = scsql_parse(sql.c_str(), &tree, &pos, &msg);
        if (pos) errPos = pos;
        if (msg) errMsg = msg;
        free(pos);
        free(msg);
        if (tree) pt_gen_sql(tree);
    }
    ~Parsed() { pt_free(&tree, pt_node_free_texts); }
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    std::string text() const { return tree ? pt_node_text(tree) : std::string(); }
    // First node of the kind in pre-order, or null.
    PTNODE* find(int32_t kind, PTNODE* from = nullptr) const
    {
        PTNODE* found = nullptr;
        pt_visit(from ? from : tree, pt_find_kind, kind, &found);
        return found;
    }
};

inline std::string text_of(PTNODE* node)
{
    return node ? pt_node_text(node) : "<none>";
}

// The n-th child (0-based), or null.
inline PTNODE* child(PTNODE* node, int n)
{
    PTNODE* c = node ? node->pt_child : nullptr;
    while (c && n-- > 0) c = c->pt_next;
    return c;
}

}  // namespace zdx_test
