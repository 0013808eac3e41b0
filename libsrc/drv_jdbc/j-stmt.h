// Closing and resetting an agent statement record.
#pragma once

struct JdbcStmt;

// Closes the current result: the fetch state goes, the Java result set is
// closed (a failure is ignored) and its references released. Uses the
// record's js_jniEnv.
void JdbcStmtCloseResult(JdbcStmt* stmt);
// Returns the record to a statement that was never prepared: the result,
// descriptions, texts and the Java statement go; the parameter rows and
// summaries stay.
void JdbcStmtReset(JdbcStmt* stmt);
