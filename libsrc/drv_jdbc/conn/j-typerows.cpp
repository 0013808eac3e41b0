// The type-information rows a connection keeps (j-typerows.h).
#include "drv_jdbc/conn/j-typerows.h"

#include <cstdlib>
#include <new>

#include "drv_jdbc/conn/j-conn.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

// Any rows kept before are freed first, so rows and cols must not point into them. When a copy
// fails, nothing stays kept and the connection's pointer is null.
void JdbcTypeRowsKeep(JdbcConn* c, const DATASET& rows, const COLDESC* cols, uint16_t nCols, bool partial)
{
    JdbcTypeRowsForget(c);
    auto* kept = new (std::nothrow) JdbcTypeRows{};
    if (!kept) return;
    kept->nCols = nCols;
    kept->partial = partial;
    kept->cols = ColDescDup(cols, nCols);
    if (!kept->cols || DS_Dup(&kept->rows, &rows) != ER_NONE) {
        ColDescFree(kept->cols, nCols);
        delete kept;
        return;
    }
    // Stored only once both copies exist, so a reader finds either a complete set or null.
    c->jc_typeRows = kept;
}

const JdbcTypeRows* JdbcTypeRowsKept(const JdbcConn* c)
{
    return c ? c->jc_typeRows : nullptr;
}

void JdbcTypeRowsForget(JdbcConn* c)
{
    JdbcTypeRows* kept = c ? c->jc_typeRows : nullptr;
    if (!kept) return;
    // Cleared before the memory goes, so the connection does not keep a pointer to freed rows.
    c->jc_typeRows = nullptr;
    if (kept->rows) free(DS_Free(kept->rows));
    ColDescFree(kept->cols, kept->nCols);
    delete kept;
}
