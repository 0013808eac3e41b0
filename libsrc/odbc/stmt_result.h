// The result column descriptions of a statement.
#pragma once

struct COLDESC;
struct Stmt;

// The statement's result descriptions (st_ncols of them), or null with
// ER_SEQUENCE in st_error when it has none.
COLDESC* StmtDescribeResult(Stmt* stmt);
