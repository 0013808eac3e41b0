/*
 * Hands out a statement's stored column descriptions, or null with a sequence error.
 */
#include "odbc/stmt_result.h"

#include "odbc/errcodes.h"
#include "odbc/stmt.h"

COLDESC* StmtDescribeResult(Stmt* stmt)
{
    if (!stmt) return nullptr;
    if (stmt->st_ncols > 0 && stmt->st_colDescs) return stmt->st_colDescs;
    stmt->st_error = ER_SEQUENCE;
    return nullptr;
}
