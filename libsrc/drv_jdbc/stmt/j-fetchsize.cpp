// The JDBC driver's rows a round trip, bounded by bytes (j-fetchsize.h).
#include "drv_jdbc/stmt/j-fetchsize.h"

#include <algorithm>
#include <cstring>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/stmt/j-fetch.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

bool isSelectText(const JdbcStmt* s)
{
    return s->js_conn && s->js_sql && s->js_stmtKind == 1 && !(s->js_flags & JSF_CALL) && !s->js_catalogKind;
}

// A text of several statements: the JDBC driver brings the first block of
// each result in the first round trip. Their first blocks keep the
// statement's fetch size.
bool severalStatements(const JdbcStmt* s)
{
    return (s->js_textFlags & JST_STATEMENTS) != 0;
}

// Rows of `widest` bytes a round trip may bring: at least one, at most `most`.
int32_t rowsFor(int64_t widest, int32_t most)
{
    return static_cast<int32_t>(std::clamp<int64_t>(kFetchBytes / std::max<int64_t>(widest, 1), 1, most));
}

// The most a row of the result's columns can take, by their types; -1 when
// a column can hold a long value, whose size no earlier row tells.
int64_t widestByTypes(const JdbcStmt* s)
{
    int64_t bytes = 0;
    for (uint16_t i = 0; i < s->js_nCols; i++) {
        const COLDESC& c = s->js_cols[i];
        if (StorageOf(static_cast<uint32_t>(c.cd_bindtype)).layout == CellLayout::Long) return -1;
        bytes += DS_TypeWidth(c.cd_bindtype, static_cast<uint32_t>(c.cd_buflen));
    }
    return bytes;
}

}  // namespace

int32_t JdbcFirstFetchRows(const JdbcStmt* s)
{
    const int32_t most = JdbcFetchSize(s);
    if (most <= 0 || !isSelectText(s)) return most;
    if (severalStatements(s)) return most;
    unsigned slot = 0;
    const uint64_t key = JdbcTextSlotKey(s, kRowWidthSlots, &slot);
    if (s->js_conn->jc_widthTexts[slot] == key && s->js_conn->jc_rowWidths[slot] > 0)
        return rowsFor(s->js_conn->jc_rowWidths[slot], most);
    return std::min(most, kFirstFetchRows);
}

void JdbcNoteRowWidth(JdbcStmt* s)
{
    const JdbcFetchPlan* plan = s->js_fetchPlan;
    JNIEnv* env = s->js_jniEnv;
    if (!plan || !plan->reader || !env || !isSelectText(s)) return;
    const jlong read = env->GetLongField(plan->reader, jCachedField(JF_RowBlockReader_widest));
    if (read < 0) return;
    // The rows this result held say nothing of the next result's values
    // (its text run with another parameter, say): the next rows take at
    // most what their types allow, and where a column may hold a long
    // value the next first round trip asks for few rows again.
    const int64_t byTypes = widestByTypes(s);
    const int64_t widest = byTypes != 0 ? byTypes : read;
    unsigned slot = 0;
    const uint64_t key = JdbcTextSlotKey(s, kRowWidthSlots, &slot);
    s->js_conn->jc_widthTexts[slot] = key;
    s->js_conn->jc_rowWidths[slot] = widest;
    const int32_t most = JdbcFetchSize(s);
    if (most <= 0 || !s->js_jstmt || !(s->js_flags & JSF_PREPARED) || severalStatements(s)) return;
    const int32_t rows = widest > 0 ? rowsFor(widest, most) : std::min(most, kFirstFetchRows);
    if (rows == s->js_jdbcFetchRows) return;
    // A hint: a driver that refuses it reads as it would have.
    if (jInvoke<JM_Statement_setFetchSize>(env, s->js_jstmt, static_cast<jint>(rows))) {
        env->ExceptionClear();
        return;
    }
    s->js_jdbcFetchRows = rows;
}
