// The types of a call's outputs as the database gives them. PostgreSQL's
// JDBC driver takes an output only registered as the function's own type
// (another fails after the function has run), and an output read as the
// text of another type is not what the conversions of its own type give
// (H2's TRUE, or its bytes as characters): where the JDBC driver describes
// a call without running it, the call is described once per prepared
// statement and set of outputs (one round trip, the function not run), and
// its outputs are registered and read as those types, whatever SQL type
// the application bound (a character type bound for a character output is
// read as bound, in its width).
#pragma once
#include <cstdint>
#include <vector>

struct COLDESC;
struct JdbcStmt;

struct JdbcCallOuts {
    std::vector<uint16_t> markers;   // the markers (from 0) that were outputs when described
    bool known = false;              // the database described them, one column each
    // Described before the inputs were set (SQLDescribeParam): the call
    // may reach another function of its name once they are.
    bool provisional = false;
    std::vector<int32_t> javaTypes;  // per output, in marker order
    std::vector<int16_t> sqlTypes;
    COLDESC* descs = nullptr;        // owned
    uint16_t n = 0;
};

// Whether outputs are registered and read as what the database describes.
bool JdbcCallOutsWanted(const JdbcStmt* s);
// Describes the call whose outputs (markers, in order) are registered on
// the Java statement, unless it was described with those outputs (and, but
// for a provisional describe, its inputs set) before. provisional: its
// inputs are not set yet; a refusal is then no failure (the outputs stay
// unknown). 0 (also when the outputs are not one column each: they stay
// unknown), ER_NO_MEMORY, or the failure of a describe the database
// refused.
int JdbcLearnCallOuts(JdbcStmt* s, const std::vector<uint16_t>& markers, bool provisional);
// Forgets what was learned when the parameters are bound as other types
// or directions (another function of the name may answer them).
void JdbcCallOutsRebound(JdbcStmt* s);
// The java.sql.Types code and the SQL type output k (from 0, in marker
// order) is registered and read as; false when they are not known for
// these outputs.
bool JdbcCallOut(const JdbcStmt* s, int k, int32_t* javaType, int16_t* sqlType);
// The description of output k, or null.
const COLDESC* JdbcCallOutDesc(const JdbcStmt* s, int k);
void JdbcCallOutsFree(JdbcStmt* s);
