// Parameter description by parsing in its form before the SQL parser: no
// statement yields generated queries, so every statement keeps the
// parameter descriptions its prepare made.
#include <cstdlib>

#include "scrs/dpinfo.h"

void DP_Init(DPINFO* info, const char* nullText)
{
    if (!info) return;
    *info = DPINFO{};
    info->sq_kind = -1;
    info->dp_nullText = nullText;
}

int DP_Analyse(DPINFO* info, const char*)
{
    DP_Free(info);
    return 0;
}

void DP_Free(DPINFO* info)
{
    if (!info) return;
    for (int32_t i = 0; i < info->dp_nQueries; i++) free(info->dp_queries[i]);
    free(info->dp_queries);
    free(info->dp_paramMark);
    free(info->sq_text);
    free(info->sq_errPos);
    free(info->sq_errMsg);
    const char* nullText = info->dp_nullText;
    *info = DPINFO{};
    info->sq_kind = -1;
    info->dp_nullText = nullText;
}
