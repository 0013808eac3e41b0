/*
 * Asks the database, through the prepared statement's metadata, for the types of a call's outs and
 * caches the answer on the statement, keyed by the list of markers. Learning fills the cache; the
 * lookups then answer by index from it, and only when the metadata gave one column per marker. A
 * rebind empties the key, so that the next learn with markers asks again.
 */
#include "drv_jdbc/stmt/j-calltypes.h"

#include <new>

#include "agent/agent_err.h"
#include "agent/errcodes.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/jni/j-common.h"
#include "drv_jdbc/jni/j-methods.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/coldesc.h"

namespace {

void forget(JdbcCallOuts* o)
{
    ColDescFree(o->descs, o->n);
    o->descs = nullptr;
    o->n = 0;
    o->javaTypes.clear();
    o->sqlTypes.clear();
    o->known = false;
}

}  // namespace

bool JdbcCallOutsWanted(const JdbcStmt* s)
{
    return (s->js_flags & JSF_CALL) && s->js_conn && s->js_conn->jc_describesCalls;
}

int JdbcLearnCallOuts(JdbcStmt* s, const std::vector<uint16_t>& markers, bool provisional)
{
    if (!s->js_callOuts) {
        s->js_callOuts = new (std::nothrow) JdbcCallOuts;
        if (!s->js_callOuts) return ER_NO_MEMORY;
    } else if (s->js_callOuts->markers == markers && (provisional || !s->js_callOuts->provisional)) {
        // The same markers are not asked about twice, except that a final learn replaces a
        // provisional answer.
        return 0;
    }
    JdbcCallOuts* o = s->js_callOuts;
    forget(o);
    o->markers = markers;
    o->provisional = provisional;
    JNIEnv* env = s->js_jniEnv;
    JFrame frame(env, 16);
    JLocal<jobject> md(env);
    COLDESC* descs = nullptr;
    uint16_t n = 0;
    std::vector<int32_t> javaTypes;
    // (The database's reason posted, which the describe wrapper drops.)
    if (jInvoke<JM_PreparedStatement_getMetaData>(env, s->js_jstmt, md.out())) {
        const int rc = jFail(s);
        // The database cannot run what it cannot describe (a function it
        // does not find for these arguments): its reason is the execute's,
        // and the next execute asks again.
        o->markers.clear();
        // A provisional failure is dropped and returns 0; a final one leaves its messages for the
        // caller.
        if (!provisional) return rc;
        AgentErrClear(&s->js_errors);
        return 0;
    }
    if (!md || JdbcDescribeMetaData(s, md, &descs, &n, &javaTypes)) {
        AgentErrClear(&s->js_errors);
        ColDescFree(descs, n);
        return 0;
    }
    o->descs = descs;
    o->n = n;
    // With 3 markers and 2 columns known stays false, so both lookups find nothing; the
    // descriptors stay owned here until the next forget.
    if (n != markers.size()) return 0;
    o->javaTypes = javaTypes;
    for (uint16_t k = 0; k < n; k++) o->sqlTypes.push_back(descs[k].cd_type16);
    o->known = true;
    return 0;
}

bool JdbcCallOut(const JdbcStmt* s, int k, int32_t* javaType, int16_t* sqlType)
{
    const JdbcCallOuts* o = s->js_callOuts;
    if (!o || !o->known || k < 0 || static_cast<size_t>(k) >= o->javaTypes.size()) return false;
    *javaType = o->javaTypes[static_cast<size_t>(k)];
    *sqlType = o->sqlTypes[static_cast<size_t>(k)];
    return true;
}

const COLDESC* JdbcCallOutDesc(const JdbcStmt* s, int k)
{
    const JdbcCallOuts* o = s->js_callOuts;
    if (!o || !o->known || k < 0 || k >= o->n) return nullptr;
    // Points into the cache: valid until a learn that asks anew, or the free.
    return &o->descs[k];
}

void JdbcCallOutsRebound(JdbcStmt* s)
{
    // Only the key goes: the old types still answer lookups until the next learn.
    if (s->js_callOuts) s->js_callOuts->markers.clear();
}

void JdbcCallOutsFree(JdbcStmt* s)
{
    if (!s->js_callOuts) return;
    forget(s->js_callOuts);
    delete s->js_callOuts;
    s->js_callOuts = nullptr;
}
