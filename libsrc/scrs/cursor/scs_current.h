// Positioned UPDATE and DELETE statements (WHERE CURRENT OF a cursor).
#pragma once
#include <cstdint>

struct ScsCursor;

// When the text is a positioned UPDATE or DELETE: prepares it below in a
// form the database takes, remembers the cursor it names, sets *rc and
// answers true. Otherwise false and nothing is done.
bool ScsPositionedPrepare(ScsCursor* c, int32_t stmt, const char* text, int* rc);
// Runs the statement on the named cursor's current row.
int ScsPositionedExecute(ScsCursor* c);
