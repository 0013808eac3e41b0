// Row versions of dynamic cursors: what each row looked like when the
// cursor last saw it, kept in the table ZDXRVC of the database, so that a
// later fetch reports the rows others changed as SQL_ROW_UPDATED. The
// statements on ZDXRVC run on an extra connection each cursor opens with
// the connect information its own connection was opened with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AgentConnectInfo;
struct DATASET;
struct ROWSTATUS;
struct ScsCursor;

// Keeps a copy of the connect information of an agent connection the
// layer opens (taken before the agent takes the options block's texts
// over), then the handle it got (0: the connect failed, the copy goes);
// forgets it at disconnect.
uint64_t ScsSaveConnectInfo(int32_t server, const AgentConnectInfo* info);
void ScsConnectInfoOpened(uint64_t token, int32_t conn);
void ScsForgetConnectInfo(int32_t conn);
// Opens a new agent connection like `conn` was opened; ER_GENERAL when
// nothing was saved for it, else the agent's answer.
int ScsConnectLike(int32_t conn, int32_t* out);

// A cursor's link to the row-version table.
struct ScsRowVersions {
    int32_t conn = 0;        // the extra agent connection
    int32_t stmt = 0;        // its statement
    std::string hconn;       // the cursor's identity in the table: 8 + 8
    std::string hcurs;       // hexadecimal digits of a random 64-bit value
    std::string prepared;    // text last prepared on stmt
};

// Links a dynamic cursor to the table (a cursor linked already keeps its
// connection) and forgets whatever it recorded before. Without
// the table the cursor works without row versions: the user's statement
// gets the extra connection's messages and IM926, and the result is
// ER_DS_WARNING.
int RVC_Open(ScsCursor* c);
// Reports the rows of a fetched rowset that changed since the cursor last
// saw them (SQL_ROW_UPDATED) and records the versions it now saw.
int RVC_Check(ScsCursor* c, ROWSTATUS* rs);
// The cursor's own updates of these window slots are recorded as seen.
void RVC_AfterUpdate(ScsCursor* c, const std::vector<int32_t>& slots);
// Forgets the cursor's records and closes its extra connection.
void RVC_Close(ScsCursor* c);

// The digest of columns [first, first + n) of a row: every value's bytes
// with its length and a NULL mark, so that ("ab", "c") and ("a", "bc")
// differ; long values take no part.
void rvc_RowDigest(const DATASET* ds, int32_t row, int first, int n, uint8_t digest[16]);
// Two upper-case hexadecimal digits per byte and a terminator; a text
// buffer smaller than 2n + 1 takes only the bytes that fit. *length (when
// given) gets the digits written.
void rvc_Hex(const uint8_t* bytes, uint32_t n, char* text, uint32_t size, uint32_t* length);
