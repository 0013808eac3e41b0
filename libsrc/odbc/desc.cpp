/*
 * Finds a record by following n links from record 0; null past the end.
 */
#include "odbc/desc.h"

DescRec* DescGetRec(Desc* desc, int n)
{
    if (!desc || n < 0) return nullptr;
    DescRecNode* node = desc->de_records;
    for (; node && n > 0; --n) node = node->next;
    return node ? &node->rec : nullptr;
}
