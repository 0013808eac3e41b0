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
    std::vector<int32_t> javaTypes;  // per output, in marker order
    std::vector<int16_t> sqlTypes;
    COLDESC* descs = nullptr;        // owned
    uint16_t n = 0;
};

// Whether outputs are registered and read as what the database describes.
bool JdbcCallOutsWanted(const JdbcStmt* s);
// Describes the call whose outputs (markers, in order) are registered and
// whose inputs are set on the Java statement, unless it was described with
// those outputs before. 0 (also when the database could not say: the
// outputs stay unknown) or ER_NO_MEMORY.
int JdbcLearnCallOuts(JdbcStmt* s, const std::vector<uint16_t>& markers);
// The java.sql.Types code and the SQL type output k (from 0, in marker
// order) is registered and read as; false when they are not known for
// these outputs.
bool JdbcCallOut(const JdbcStmt* s, int k, int32_t* javaType, int16_t* sqlType);
// The description of output k, or null.
const COLDESC* JdbcCallOutDesc(const JdbcStmt* s, int k);
void JdbcCallOutsFree(JdbcStmt* s);
