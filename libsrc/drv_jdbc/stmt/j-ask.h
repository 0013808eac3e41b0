// A question to the database's catalog on a statement's connection: one
// query of one text parameter, one text answer.
#pragma once
#include <optional>
#include <string>

struct JdbcStmt;

// The first column of the first row the query gives with arg bound to its
// one parameter (never spliced into its text): "" for no row (or NULL),
// nullopt when the query fails, whose failure is not kept. Runs on the
// statement's connection with its environment (js_jniEnv).
std::optional<std::string> JdbcAskCatalog(JdbcStmt* s, const char* sql, const std::string& arg);
