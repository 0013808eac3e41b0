// Small walks over parse trees shared by the statement analysis and the
// parameter description.
#pragma once
#include <cstdint>

#include "scrs/parser/ptree.h"

// The i-th child (0-based) of a node, or null.
inline PTNODE* pt_child_at(PTNODE* n, int i)
{
    PTNODE* c = n ? n->pt_child : nullptr;
    while (c && i-- > 0) c = c->pt_next;
    return c;
}

// The first node of the kind in pre-order from `from` (its later siblings
// included), or null.
inline PTNODE* pt_first_of(PTNODE* from, int32_t kind)
{
    PTNODE* found = nullptr;
    pt_visit(from, pt_find_kind, kind, &found);
    return found;
}
