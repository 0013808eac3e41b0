// The connect records that the ODBC layer fills for the agent's DRV_ServerOpen and DRV_Connect.
// The texts belong to the caller; the agent and the cursor library copy what
// they keep.
#pragma once
#include <cstdint>

struct ConnOptions;

struct AgentConnectInfo {
    char* ci_dbhost;       // host, or "host:port"
    char* ci_options;      // agent options; a wide connect starts them with 'W', 0x7F, 0x01, 0x01
    char* ci_svtype;       // server type
    char* ci_dbpath;       // the JDBC keyword: "{class;xaclass}" or "class" of the data source; empty: the default
    char* ci_dsn;          // data source name ("Default" when none)
    char* ci_dbopts;       // the URL keyword: DataSource property list or JDBC URL
    int32_t ci_readonly;   // 1 for a read-only connection
    char* ci_uid;
    char* ci_pwd;
    uint16_t ci_timeout;   // login timeout in seconds; 0: none
    char* ci_extra;        // further connect options
    char* ci_clientName;   // the client program's name
    // The options of this connect; null: g_connOptions. The agent takes the
    // two texts over (leaving null here). The ODBC layer hands its own copy,
    // so that the process-wide block need not stay locked while the agent
    // waits on the network.
    ConnOptions* ci_connOptions;
};

// Argument of DRV_ServerOpen: the agent options and server type of the
// connection being opened. The JDBC agent does not read them.
struct AgentServerArgs {
    const char* sa_agentOpts;
    const char* sa_svtype;
};
