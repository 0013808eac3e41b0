// The server a JDBC URL names, for SQL_SERVER_NAME. A file of its own:
// it needs nothing of the agent.
#pragma once
#include <string>

// The host (or hosts, comma-separated, without ports) of a JDBC URL's
// authority ("jdbc:sub://user@host:port/..."); empty for a URL without one
// (an embedded database).
std::string JdbcUrlHost(const std::string& url);
