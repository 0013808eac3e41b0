// A statement's bindings: its bound columns (a list, in the order they were
// bound) and its parameters (an array by number), with the pieces of data
// at execution each collects.
#include "odbc/stmt/stmt.h"

#include <cstdlib>
#include <cstring>

#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"

namespace {

// Highest parameter number StmtSetParam accepts. The array's capacity stops here too, so it fits
// the 16-bit st_paramCap.
constexpr int kMaxParams = 1024;

// Frees the pieces, then the two arrays that hold them. count must be the number of entries in
// *bufs. Both pointers end null, so a second call does nothing; the callers zero their own count.
void free_dae(void*** bufs, int64_t** lens, uint64_t count)
{
    if (*bufs)
        for (uint64_t i = 0; i < count; ++i) free((*bufs)[i]);
    free(*bufs);
    free(*lens);
    *bufs = nullptr;
    *lens = nullptr;
}

void free_col_dae(ColBinding& cb)
{
    free_dae(&cb.cb_daeBufs, &cb.cb_daeLens, cb.cb_daeCount);
    cb.cb_daeCount = 0;
}

void free_param_dae(ParamBinding& pb)
{
    free_dae(&pb.pb_daeBufs, &pb.pb_daeLens, pb.pb_daeCount);
    pb.pb_daeCount = 0;
}

}  // namespace

// Rebinds a column in place or appends a new node, so a column keeps its place in the list and
// appears there once. Returns 0 or ER_NO_MEMORY, in which case the list is unchanged.
int StmtBindColumn(Stmt* s, const ColBinding* b)
{
    ColBindNode** tail = &s->st_boundCols;
    for (ColBindNode* n = s->st_boundCols; n; n = n->next) {
        if (n->cb.cb_column == b->cb_column) {
            // Copied field by field, not as a whole: the node's collected pieces (cb_daeBufs,
            // cb_daeLens, cb_daeCount) stay its own and are still freed with it.
            n->cb.cb_cType = b->cb_cType;
            n->cb.cb_scale = b->cb_scale;
            n->cb.cb_data = b->cb_data;
            n->cb.cb_bufLen = b->cb_bufLen;
            n->cb.cb_lenPtr = b->cb_lenPtr;
            n->cb.cb_indPtr = b->cb_indPtr;
            return 0;
        }
        // When the loop ends, tail points at the null link that closes the list, or at
        // st_boundCols itself when nothing is bound.
        tail = &n->next;
    }
    auto* node = static_cast<ColBindNode*>(calloc(1, sizeof(ColBindNode)));
    if (!node) return ER_NO_MEMORY;
    node->cb = *b;
    *tail = node;
    return 0;
}

void StmtUnbindColumn(Stmt* s, uint16_t column)
{
    // p is the address of the link that leads to the node, so the first node is unlinked the same
    // way as one further on.
    for (ColBindNode** p = &s->st_boundCols; *p; p = &(*p)->next) {
        if ((*p)->cb.cb_column != column) continue;
        ColBindNode* n = *p;
        *p = n->next;
        free_col_dae(n->cb);
        free(n);
        return;
    }
}

// Keeps columns up to and including n: with n = 2, columns 1 and 2 stay and 3 goes. After a
// removal p stays where it is, because the link it points at already leads to the next node.
void StmtUnbindColumnsAbove(Stmt* s, int n)
{
    for (ColBindNode** p = &s->st_boundCols; *p;) {
        ColBindNode* node = *p;
        if (node->cb.cb_column <= n) {
            p = &node->next;
            continue;
        }
        *p = node->next;
        free_col_dae(node->cb);
        free(node);
    }
}

void StmtUnbindParamsAbove(Stmt* s, int n)
{
    // Parameter i + 1 sits at index i, so starting at index n drops parameter n + 1 and up. With n
    // = 3 the first one dropped is parameter 4. A negative n drops them all.
    for (int i = n < 0 ? 0 : n; i < s->st_paramCap; ++i) {
        ParamBinding& pb = s->st_params[i];
        // A zero number marks a slot with no binding; the array is zero-filled when it grows.
        if (!pb.pb_number) continue;
        free_param_dae(pb);
        pb = ParamBinding{};
        s->st_paramSummaries[i] = ParamSummary{};
        s->st_flags &= static_cast<uint16_t>(~STF_SUMMARIES_SENT);
    }
}

// Frees the column list alone and leaves the ARD's records as they are; StmtUnbindAll clears both.
void StmtDropBindings(Stmt* s)
{
    while (ColBindNode* n = s->st_boundCols) {
        s->st_boundCols = n->next;
        free_col_dae(n->cb);
        free(n);
    }
}

void StmtUnbindAll(Stmt* s)
{
    StmtDropBindings(s);
    if (Desc* ard = s->st_ARD; ard && ard->de_count > 0) {
        ard->de_count = 0;
        DescTruncate(ard, 0);
    }
}

ColBinding* StmtFindBoundCol(int column, Stmt* s)
{
    for (ColBindNode* n = s->st_boundCols; n; n = n->next)
        if (n->cb.cb_column == column) return &n->cb;
    return nullptr;
}

// Stores a copy of the binding in the slot for its number, growing the array when needed. Growth
// moves the array, so a pointer got earlier from StmtGetParam is no longer good after this call.
int StmtSetParam(Stmt* s, const ParamBinding* b)
{
    const int number = b->pb_number;
    if (number < 1 || number > kMaxParams) return ER_BAD_PARAM_NUMBER;
    if (number > s->st_paramCap) {
        // Room for nine more than asked, so that binding parameters in order does not reallocate
        // each time: parameter 1 gives a capacity of 10, parameter 11 gives 20, and parameter 1020
        // gives 1024.
        const int cap = number + 9 > kMaxParams ? kMaxParams : number + 9;
        auto* params = static_cast<ParamBinding*>(calloc(static_cast<size_t>(cap), sizeof(ParamBinding)));
        auto* sums = static_cast<ParamSummary*>(calloc(static_cast<size_t>(cap), sizeof(ParamSummary)));
        // Both new arrays must exist before the old ones are touched; on failure the statement
        // keeps its bindings.
        if (!params || !sums) {
            free(params);
            free(sums);
            return ER_NO_MEMORY;
        }
        if (s->st_paramCap) {
            // The copied slots take the piece pointers with them, so the old array is freed below
            // without freeing the pieces.
            memcpy(params, s->st_params, s->st_paramCap * sizeof(ParamBinding));
            memcpy(sums, s->st_paramSummaries, s->st_paramCap * sizeof(ParamSummary));
        }
        free(s->st_params);
        free(s->st_paramSummaries);
        s->st_params = params;
        s->st_paramSummaries = sums;
        s->st_paramCap = static_cast<uint16_t>(cap);
    }
    ParamBinding& slot = s->st_params[number - 1];
    ParamBinding nb = *b;
    // The slot's collected pieces go with the old binding, whichever way the
    // connection takes data at execution.
    free_param_dae(slot);
    // The caller's struct may carry piece pointers; kept here, they would be freed later as if the
    // slot owned them.
    nb.pb_daeCount = 0;
    nb.pb_daeBufs = nullptr;
    nb.pb_daeLens = nullptr;
    slot = nb;
    // The summary holds the types, size, digits and direction but not the buffer address.
    // STF_SUMMARIES_SENT falls only when the summary differs from the one kept.
    ParamSummary sum{nb.pb_sqlType, nb.pb_cType, static_cast<int32_t>(nb.pb_colSize), nb.pb_digits, nb.pb_ioType};
    ParamSummary& old = s->st_paramSummaries[number - 1];
    if (memcmp(&old, &sum, sizeof sum) != 0) {
        old = sum;
        s->st_flags &= static_cast<uint16_t>(~STF_SUMMARIES_SENT);
    }
    return 0;
}

void StmtResetParams(Stmt* s)
{
    for (uint16_t i = 0; i < s->st_paramCap; ++i) free_param_dae(s->st_params[i]);
    free(s->st_params);
    free(s->st_paramSummaries);
    s->st_params = nullptr;
    s->st_paramSummaries = nullptr;
    s->st_paramCap = 0;
    s->st_flags &= static_cast<uint16_t>(~STF_SUMMARIES_SENT);
    // The IPD's and APD's records described the bindings just dropped.
    for (Desc* d : {s->st_implAPD, s->st_IPD}) {
        if (d && d->de_count > 0) {
            d->de_count = 0;
            DescTruncate(d, 0);
        }
    }
}

// A slot inside the capacity is returned even if nothing is bound there, so the caller has to test
// pb_number too.
ParamBinding* StmtGetParam(int n, Stmt* s)
{
    if (n < 1 || n > s->st_paramCap) return nullptr;
    return &s->st_params[n - 1];
}

// Gives each parameter slot one piece pointer and one length per parameter set, a set size of 0
// counting as 1. Pieces from an earlier run are freed first; with exchange false that is all it
// does.
int StmtAllocParamRows(Stmt* s, bool exchange)
{
    const uint64_t sets = s->st_paramsetSize ? s->st_paramsetSize : 1;
    for (uint16_t i = 0; i < s->st_paramCap; ++i) {
        ParamBinding& pb = s->st_params[i];
        if (pb.pb_daeBufs || pb.pb_daeLens) free_param_dae(pb);
        if (!exchange) continue;
        pb.pb_daeBufs = static_cast<void**>(calloc(sets, sizeof(void*)));
        pb.pb_daeLens = static_cast<int64_t*>(calloc(sets, sizeof(int64_t)));
        if (!pb.pb_daeBufs || !pb.pb_daeLens) {
            free_param_dae(pb);
            return ER_NO_MEMORY;
        }
        // Set only once both arrays exist, since free_param_dae walks pb_daeBufs by this count.
        pb.pb_daeCount = sets;
    }
    return 0;
}

int StmtSetParamsetSize(Stmt* s, uint64_t size, uint64_t* processed)
{
    // A connection without parameter arrays accepts a size of 1 as a request for nothing new, and
    // stores neither the size nor the processed pointer.
    if (!s->st_conn->cn_hasParamOp) return size == 1 ? 0 : ER_NOT_SUPPORTED;
    if (size == 0) return ER_BAD_ROW_VALUE;
    s->st_paramsetSize = static_cast<uint32_t>(size);
    s->st_paramsProcessed = processed;
    return 0;
}
