// The thread that takes rows the guard of a PostgreSQL connection asked for
// ahead out of the socket as they come, so that the server's statement ends
// on the server's time, not the application's.
#pragma once

struct JdbcConn;

// Gives the connection's guard its pump's thread, once per connection (a
// connection without a guard gets none): a thread of the driver's that
// blocks the host's signals and lives until the connection closes. Without
// it (no thread to be had) the guard reads the socket itself, as before.
void JdbcStartPump(JdbcConn* c);
