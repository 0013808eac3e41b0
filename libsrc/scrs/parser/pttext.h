// The buffer one regeneration writes: the root's text and a NUL, then the
// text of every subtree that no template placed in it, each with its NUL.
// Inner nodes hold spans of it; the last node to let go frees it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scrs/parser/ptree.h"

struct PTTEXT {
    int64_t tx_refs;  // nodes whose pt_gen is this buffer
    char* tx_text;    // malloc'ed
    size_t tx_size;   // bytes in use, NULs included
    int64_t tx_mark;  // offset of the insertion mark in the root's text, -1 none
};

// Drops the node's hold on its regenerated text, with the cached copy.
void pt_text_release(PTNODE* node);
