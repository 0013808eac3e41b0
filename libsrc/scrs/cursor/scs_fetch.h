// Rowset fetches of the cursor layer.
#pragma once
#include <cstdint>

struct AgentOps;
struct DATASET;
struct ScsCursor;

void ScsInstallFetchOps(AgentOps* ops);
// Up to count rows of a static cursor's snapshot from row start (0-based;
// -1: the next row read sequentially) into rows, reading the result below
// as far as needed.
int ScsStaticRead(ScsCursor* c, int32_t start, int32_t count, DATASET* rows);
