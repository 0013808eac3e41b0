// Compiled once per width, with ZDX_WIDE set to 1 or 0: tells the agent
// which library it runs in when the library is loaded.
#include "drv_jdbc/stmt/j-build.h"

namespace {
[[maybe_unused]] const int s_widthSet = (JdbcSetWideBuild(ZDX_WIDE), 1);
}  // namespace
