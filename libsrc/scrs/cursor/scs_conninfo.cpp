// The connect information of the agent connections the layer opened, kept
// so that a dynamic cursor can open an extra connection of its own for its
// row versions.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "agent/agent_conninfo.h"
#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/connect/connkw.h"
#include "scrs/cursor/scs_cursor.h"
#include "scrs/cursor/scs_rvc.h"

namespace {

// A deep copy of one connect record; the options block is copied too.
struct SavedInfo {
    // Identifies the record until the connection has a handle. Tokens start at 1, so 0 is never a
    // saved record's.
    uint64_t token = 0;
    int32_t server = 0;
    int32_t conn = 0;
    std::string dbhost, options, svtype, dbpath, dsn, dbopts, uid, pwd, extra, clientName;
    // Tells an absent text from an empty one, in the order in which the texts are declared above;
    // saving and reconnecting must use the same indexes.
    bool has[10] = {};
    int32_t readonly = 0;
    uint16_t timeout = 0;
    bool hasOptions = false;
    ConnOptions connOptions{};
    std::string initialSql, dbmsName;
    bool hasInitialSql = false, hasDbmsName = false;
};

std::mutex g_scsConnLock;
// Made at the first save, so a null pointer means that nothing has been saved yet. It is reached
// only under the lock.
std::vector<SavedInfo>* g_saved = nullptr;
uint64_t g_nextToken = 0;

void keep(const char* from, std::string* to, bool* has)
{
    *has = from != nullptr;
    if (from) *to = from;
}

// Points into the string itself, so the record must outlive the use of the pointer.
char* text(std::string& s, bool has) { return has ? s.data() : nullptr; }

}  // namespace

// Saves the information before the connection exists and returns a token for it, which
// ScsConnectInfoOpened later exchanges for the handle or uses to discard the record.
uint64_t ScsSaveConnectInfo(int32_t server, const AgentConnectInfo* info)
{
    SavedInfo s;
    s.server = server;
    keep(info->ci_dbhost, &s.dbhost, &s.has[0]);
    keep(info->ci_options, &s.options, &s.has[1]);
    keep(info->ci_svtype, &s.svtype, &s.has[2]);
    keep(info->ci_dbpath, &s.dbpath, &s.has[3]);
    keep(info->ci_dsn, &s.dsn, &s.has[4]);
    keep(info->ci_dbopts, &s.dbopts, &s.has[5]);
    keep(info->ci_uid, &s.uid, &s.has[6]);
    keep(info->ci_pwd, &s.pwd, &s.has[7]);
    keep(info->ci_extra, &s.extra, &s.has[8]);
    keep(info->ci_clientName, &s.clientName, &s.has[9]);
    s.readonly = info->ci_readonly;
    s.timeout = info->ci_timeout;
    // Without options of its own, the connection is saved with a copy of the global ones as they
    // are now, so later changes to those do not reach it.
    const ConnOptions* o = info->ci_connOptions ? info->ci_connOptions : &g_connOptions;
    s.hasOptions = true;
    s.connOptions = *o;
    // The copied block still points at the caller's texts; the pointers are cleared and the texts
    // kept as strings, so the record does not depend on the caller's memory.
    s.connOptions.co_initialSql = nullptr;
    s.connOptions.co_sqlDbmsName = nullptr;
    keep(o->co_initialSql, &s.initialSql, &s.hasInitialSql);
    keep(o->co_sqlDbmsName, &s.dbmsName, &s.hasDbmsName);
    std::lock_guard<std::mutex> lock(g_scsConnLock);
    if (!g_saved) g_saved = new std::vector<SavedInfo>;
    s.token = ++g_nextToken;
    g_saved->push_back(std::move(s));
    // The lock is still held while the counter is read, so the value is this record's token.
    return g_nextToken;
}

// A non-zero conn ties the record to the opened connection; 0 stands for an opening that failed
// and removes it.
void ScsConnectInfoOpened(uint64_t token, int32_t conn)
{
    std::lock_guard<std::mutex> lock(g_scsConnLock);
    if (!g_saved) return;
    for (auto it = g_saved->begin(); it != g_saved->end(); ++it) {
        if (it->token != token) continue;
        if (conn) it->conn = conn;
        else g_saved->erase(it);
        return;
    }
}

// Removes the record saved for the connection, if there is one. Afterwards ScsConnectLike can no
// longer open another like it.
void ScsForgetConnectInfo(int32_t conn)
{
    std::lock_guard<std::mutex> lock(g_scsConnLock);
    if (!g_saved) return;
    for (auto it = g_saved->begin(); it != g_saved->end(); ++it) {
        if (it->conn == conn) {
            g_saved->erase(it);
            return;
        }
    }
}

// Opens a further connection on the same server with what was saved for conn. Without a record it
// returns ER_GENERAL and *out stays 0.
int ScsConnectLike(int32_t conn, int32_t* out)
{
    *out = 0;
    SavedInfo s;
    {
        // The record is copied out under the lock and the lock released before connecting, so a
        // slow connect does not hold up other threads, and a record erased meanwhile does no harm.
        std::lock_guard<std::mutex> lock(g_scsConnLock);
        bool found = false;
        for (const SavedInfo& i : g_saved ? *g_saved : std::vector<SavedInfo>{}) {
            if (i.conn == conn) {
                s = i;
                found = true;
                break;
            }
        }
        if (!found) return ER_GENERAL;
    }
    AgentConnectInfo info{};
    info.ci_dbhost = text(s.dbhost, s.has[0]);
    info.ci_options = text(s.options, s.has[1]);
    info.ci_svtype = text(s.svtype, s.has[2]);
    info.ci_dbpath = text(s.dbpath, s.has[3]);
    info.ci_dsn = text(s.dsn, s.has[4]);
    info.ci_dbopts = text(s.dbopts, s.has[5]);
    info.ci_uid = text(s.uid, s.has[6]);
    info.ci_pwd = text(s.pwd, s.has[7]);
    info.ci_extra = text(s.extra, s.has[8]);
    info.ci_clientName = text(s.clientName, s.has[9]);
    info.ci_readonly = s.readonly;
    info.ci_timeout = s.timeout;
    // The agent takes the block's texts over: it gets copies of its own.
    ConnOptions options = s.connOptions;
    options.co_initialSql = s.hasInitialSql ? strdup(s.initialSql.c_str()) : nullptr;
    options.co_sqlDbmsName = s.hasDbmsName ? strdup(s.dbmsName.c_str()) : nullptr;
    info.ci_connOptions = &options;
    const int rc = ScsLower()->DRV_Connect(s.server, &info, out);
    // Releases whatever the two pointers hold after the call, whether or not it succeeded; free
    // accepts null, as for a text that was absent.
    free(options.co_initialSql);
    free(options.co_sqlDbmsName);
    return rc;
}
