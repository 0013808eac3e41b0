// Changing rows through a scrollable cursor: the rows of the current
// rowset named by their keys (and, under optimistic concurrency, by the
// values they had when fetched), the statements that update, delete, add
// and lock them, and what a fetch keeps for them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scrs/cursor/scs_cursor.h"

struct ROWSTATUS;

// The key of one row: a row of a keys dataset, or none.
struct ScsKeyRef {
    const DATASET* keys = nullptr;
    int32_t row = -1;
};

// ER_JOIN_RESULT, ER_GROUP_BY, ER_UNION, ER_AGGREGATE for a SELECT whose
// rows are not those of one table, else 0.
int ScsUpdatableCheck(const ScsCursor* c);
// Whether the cursor knows the keys of its rows.
bool ScsKeyed(const ScsCursor* c);
// The table a positioned statement writes, as the cursor's SELECT names it.
std::string ScsTableText(const ScsCursor* c);
// The cursor's rows of the current rowset: *first is the absolute first
// row (0-based; 0 for a dynamic cursor's window) and *n the rows present.
// For keyset-driven and static cursors their keys are made present.
int ScsRowsetKeys(ScsCursor* c, int32_t* first, int32_t* n);
// The key of rowset slot i (0-based) after ScsRowsetKeys.
ScsKeyRef ScsSlotKey(ScsCursor* c, int32_t first, int32_t i);
// The keys of the rowset's rows as one dataset from row *at on.
void ScsRowsetKeyRows(ScsCursor* c, int32_t first, const DATASET** keys, int32_t* at);
// The status the cursor keeps for rowset slot i.
int16_t* ScsSlotStatus(ScsCursor* c, int32_t first, int32_t i);
// "k1 = ? AND k2 IS NULL ..." for a key, with the values of optimistic
// concurrency for rowset slot i when asked; the parameters are appended.
std::string ScsRowPredicate(ScsCursor* c, const ScsKeyRef& key, int32_t slot, bool withValues,
                            std::vector<ScsParam>* params);
// The result's column descriptions, asked of the agent once.
int ScsResultCols(ScsCursor* c);
// The table column a change writes for result column n (1-based), as it
// is written into SQL; empty for a column that is no plain column of the
// cursor's table or that an earlier result column writes already.
std::string ScsResultColumnName(const ScsCursor* c, uint16_t column);

// After a rowset was fetched by key: statuses of a dynamic cursor's slots,
// the optimistic values, the locks, the row versions. `keys` holds the
// rowset's keys from row `first` on.
int ScsAfterFetch(ScsCursor* c, ROWSTATUS* rs);
// Reads the optimistic values of the rowset's rows again.
int ScsReadOptValues(ScsCursor* c);
// Lock concurrency where rows cannot be locked (autocommit on, or no
// SELECT ... FOR UPDATE) becomes values concurrency: 0 or an ErrCode.
int ScsLockCheck(ScsCursor* c);

// The layer's DRV_SetPos and DRV_BulkOperations.
int scs_SetPos(int32_t stmt, int32_t row, uint16_t operation, uint16_t lock, int16_t** rowStatus, int32_t* count,
               DATASET* values, int16_t* columns);
int scs_BulkOperations(int32_t stmt, uint16_t operation, int32_t* bookmarks, uint16_t count, DATASET* values,
                       uint16_t* columns, uint16_t ncolumns, int16_t** rowStatus, int16_t* statusCount,
                       ROWSTATUS** fetched);

// One keyed change of rows, shared by the positioned and bulk operations.
// Each target is a key with the rowset slot whose optimistic values go
// with it (-1: none) and the index of its row in the values or marks
// dataset; statuses are written per target.
struct ScsTarget {
    ScsKeyRef key;
    int32_t slot = -1;
    int32_t valueRow = 0;
    int16_t* kept = nullptr;   // the cursor's status of the row, updated on change
};
enum class ScsDml { Update, Delete };
// Runs the UPDATE or DELETE of every target that is not skipped and fills
// statuses (one per target). *changed gets the rows changed, *conflicts
// those that optimistic concurrency found changed by others. 0, or, when
// no row changed and no conflict explains it, the failure of the first
// statement the database refused.
int ScsKeyedDml(ScsCursor* c, ScsDml what, const std::vector<ScsTarget>& targets, const DATASET* values,
                const uint16_t* columns, int16_t* statuses, int32_t* changed, int32_t* conflicts);
// An UPDATE or DELETE meant to change one row: its text, the table and
// WHERE it names, and the first of its parameters that belongs to the WHERE.
struct ScsOneRow {
    std::string text;
    std::string table;
    std::string where;
    size_t whereParams = 0;
};
// Runs the change on a statement under ScsSingleRowChange. 0 with *count
// the rows changed (0 or 1; -1 when the agent cannot say), or
// ER_MANY_ROWS_AFFECTED with a message when the key names several rows
// (nothing changed where the change could be undone), or the agent's error.
int ScsRunOneRow(ScsCursor* c, int32_t hstmt, const ScsOneRow& change, std::string* prepared,
                 const std::vector<ScsParam>& params, int32_t* count);
// Hands the helper statement's messages of an operation to the user's statement.
void ScsKeepErrors(ScsCursor* c, bool keep);
