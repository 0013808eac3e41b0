// The JDBC driver's rows a round trip, bounded by bytes (j-fetchsize.h).
#include "drv_jdbc/stmt/j-fetchsize.h"

#include <algorithm>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-shortres.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "rowset/cell.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {

// A row's objects in the JDBC driver (the row and its array of values),
// and each value's (its array's header and its reference).
constexpr int64_t kRowObjects = 40;
constexpr int64_t kValueObjects = 24;

bool isSelectText(const JdbcStmt* s)
{
    return s->js_conn && s->js_sql && s->js_stmtKind == 1 && !(s->js_flags & JSF_CALL) && !s->js_catalogKind;
}

// A text of several statements: the JDBC driver brings the first block of
// each result in the first round trip.
bool severalStatements(const JdbcStmt* s)
{
    return (s->js_textFlags & JST_STATEMENTS) != 0;
}

// The most a row of the described columns can take in the JDBC driver's
// heap, by their types; -1 when a column can hold a long value, whose size
// no earlier row tells, or none is described.
int64_t rowByTypes(const JdbcStmt* s)
{
    if (!(s->js_flags & JSF_DESCRIBED) || s->js_nCols == 0) return -1;
    int64_t bytes = 0;
    for (uint16_t i = 0; i < s->js_nCols; i++) {
        const COLDESC& c = s->js_cols[i];
        if (StorageOf(static_cast<uint32_t>(c.cd_bindtype)).layout == CellLayout::Long) return -1;
        bytes += DS_TypeWidth(c.cd_bindtype, static_cast<uint32_t>(c.cd_buflen));
    }
    return JdbcRowBytes(bytes, s->js_nCols);
}

// The connection's slot of the statement's text's form, and its key (0:
// none, a text of no form).
uint64_t formSlot(const JdbcStmt* s, unsigned* slot)
{
    const uint64_t key = JdbcTypesFormKey(s->js_sql);
    *slot = static_cast<unsigned>(key % kRowWidthSlots);
    return key;
}

// The row an earlier result of the text's form had by its types; -1 when
// none is known.
int64_t rememberedRow(const JdbcStmt* s)
{
    unsigned slot = 0;
    const uint64_t key = formSlot(s, &slot);
    const JdbcConn* c = s->js_conn;
    return key && c->jc_widthTexts[slot] == key ? c->jc_rowWidths[slot] : -1;
}

}  // namespace

int64_t JdbcRowBytes(int64_t values, int columns)
{
    return values + kRowObjects + kValueObjects * columns;
}

int32_t JdbcFirstFetchRows(const JdbcStmt* s)
{
    const int32_t most = JdbcFetchSize(s);
    if (most <= 0 || !isSelectText(s)) return most;
    // The first round trip brings the first rows of every result at once.
    if (severalStatements(s)) return std::min(most, kFirstFetchRows);
    // A description taken before a name may have changed its meaning tells
    // nothing of the rows to come.
    int64_t row = s->js_colsAge == s->js_conn->jc_rowFactsAge ? rowByTypes(s) : -1;
    if (row <= 0) row = rememberedRow(s);
    if (row <= 0) {
        // Rows of no known width: a cursor of the driver's own that reads
        // the result whole asked for its count.
        return s->js_fetchRows > 0 ? s->js_fetchRows : kFirstFetchRows;
    }
    const int64_t rows = std::clamp<int64_t>(kFirstTripBytes / row, 1, INT32_MAX);
    // (More rows than the result has cost nothing more.)
    return static_cast<int32_t>(rows);
}

void JdbcFitFirstFetch(JdbcStmt* s)
{
    JNIEnv* env = s->js_jniEnv;
    if (!env || !s->js_jstmt) return;
    const int32_t rows = JdbcFirstFetchRows(s);
    if (rows <= 0 || rows == s->js_jdbcFetchRows) return;
    if (jInvoke<JM_Statement_setFetchSize>(env, s->js_jstmt, static_cast<jint>(rows))) {
        env->ExceptionClear();
        return;
    }
    s->js_jdbcFetchRows = rows;
}

void JdbcNoteRowWidth(JdbcStmt* s)
{
    if (!s->js_fetchPlan || !isSelectText(s) || severalStatements(s)) return;
    unsigned slot = 0;
    const uint64_t key = formSlot(s, &slot);
    if (!key) return;
    // The rows this result held say nothing of the next result's values
    // (its text run with another parameter, say): the next rows take at
    // most what their types allow, and where a column may hold a long
    // value the next first round trip asks for few rows again.
    JdbcConn* c = s->js_conn;
    const int64_t row = rowByTypes(s);
    if (row > 0) {
        c->jc_widthTexts[slot] = key;
        c->jc_rowWidths[slot] = row;
    } else if (c->jc_widthTexts[slot] == key) {
        c->jc_widthTexts[slot] = 0;
    }
}

void JdbcForgetRowWidth(JdbcStmt* s)
{
    if (!isSelectText(s)) return;
    unsigned slot = 0;
    if (const uint64_t key = formSlot(s, &slot); key && s->js_conn->jc_widthTexts[slot] == key)
        s->js_conn->jc_widthTexts[slot] = 0;
}
