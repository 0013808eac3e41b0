/*
 * Keeps one flag, 1 until set, stored as 0 or 1.
 */
#include "drv_jdbc/stmt/j-build.h"

namespace {
int s_wideBuild = 1;
}  // namespace

int JdbcWideBuild()
{
    return s_wideBuild;
}

void JdbcSetWideBuild(int wide)
{
    s_wideBuild = wide ? 1 : 0;
}
