/*
 * Stores two global hook tables, each overwritten whole when registered.
 */
#include "drv_jdbc/stmt/j-hooks.h"

// Static storage: hooks are null until registered.
JdbcCursorHooks g_jdbcCursorHooks;
JdbcXaHooks g_jdbcXaHooks;

void JdbcCursorHooksRegister(const JdbcCursorHooks& hooks) { g_jdbcCursorHooks = hooks; }

void JdbcXaHooksRegister(const JdbcXaHooks& hooks) { g_jdbcXaHooks = hooks; }
