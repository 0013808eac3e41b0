/*
 * Runs statements through the agent's operation table and turns the binary column data of a
 * DATASET into text that tests can compare. fetch_all() fetches block after block and passes each
 * cell to cell_text(), which picks the layout by the column's type. ParamRows goes the other way:
 * it allocates a DATASET of given types and widths, the setters fill its cells, and take() hands
 * it over. In both directions a cell lies at row times column width, and its indicator tells
 * whether it is null.
 */
#include "agent_stmt.h"

#include <gtest/gtest.h>
#include <sqltypes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "agent/agent_prop.h"
#include "agent_env.h"
#include "util/utf8.h"

namespace zdx_jt {

AgentStmt::AgentStmt(int32_t conn)
{
    EXPECT_EQ(g_jdbcAgentOps.DRV_AllocStmt(conn, &h_), 0);
}

AgentStmt::~AgentStmt()
{
    if (h_) g_jdbcAgentOps.DRV_FreeStmt(h_);
}

void agent_handshake(int32_t server)
{
    char name[8];
    uint16_t len = 0;
    EXPECT_EQ(g_jdbcAgentOps.DRV_GetProperty(server, PROP_AGENT_NAME, name, sizeof name, &len), 0);
}

int run(int32_t stmt, const std::string& sql)
{
    // A failed prepare is returned at once, so the statement is not executed.
    int rc = g_jdbcAgentOps.DRV_Prepare(stmt, sql.c_str());
    return rc ? rc : g_jdbcAgentOps.DRV_Execute(stmt);
}

void run_ok(int32_t stmt, const std::string& sql)
{
    const int rc = run(stmt, sql);
    std::vector<std::string> errors = rc ? agent_errors(stmt) : std::vector<std::string>{};
    EXPECT_EQ(rc, 0) << sql << ": " << (errors.empty() ? "" : errors[0]);
}

namespace {

// Copies the bytes out instead of casting the pointer, as a cell need not be aligned for T (text
// after a 4-byte length, for instance).
template <class T>
T at(const uint8_t* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

std::string hex(const uint8_t* p, size_t n)
{
    std::string out;
    char b[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

// Takes a count of 16-bit units, not bytes, hence the doubling in the copy. A failed conversion
// shows as "?".
std::string utf16(const uint8_t* p, size_t units)
{
    std::u16string u(units, u'\0');
    memcpy(u.data(), p, units * 2);
    char* text = utf8_dup_wcsn(u.c_str(), static_cast<int64_t>(units));
    std::string out = text ? text : "?";
    free(text);
    return out;
}

}  // namespace

std::string cell_text(const DATASET& ds, int col, int row)
{
    const DSCOL& c = ds.ds_cols[col];
    // Checked before the data, which means nothing for a null cell.
    if (c.dc_ind[row] == IND_NULL) return "NULL";
    // For example, row 2 of a column 8 bytes wide starts at byte 16.
    const uint8_t* p = c.dc_data + static_cast<size_t>(row) * c.dc_width;
    char b[64];
    switch (c.dc_type) {
    case BT_BIT:
    case BT_UTINYINT: return std::to_string(p[0]);
    // The cast keeps the sign: byte 0xFF gives -1 here and 255 for BT_UTINYINT.
    case BT_TINYINT: return std::to_string(static_cast<int8_t>(p[0]));
    case BT_SMALLINT: return std::to_string(at<int16_t>(p));
    case BT_USMALLINT: return std::to_string(at<uint16_t>(p));
    case BT_INTEGER: return std::to_string(at<int32_t>(p));
    case BT_UINTEGER: return std::to_string(at<uint32_t>(p));
    case BT_REAL: snprintf(b, sizeof b, "%g", at<float>(p)); return b;
    // 17 significant digits tell any two doubles apart, but 0.1 reads as 0.10000000000000001.
    case BT_DOUBLE: snprintf(b, sizeof b, "%.17g", at<double>(p)); return b;
    // The full width, padding included, whereas BT_CSTRING ends at the first zero byte or at the
    // width if there is none.
    case BT_CHAR: return std::string(reinterpret_cast<const char*>(p), c.dc_width);
    case BT_CSTRING: return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), c.dc_width));
    // A 4-byte length comes before the data. It counts bytes here and in BT_BINARY4, but 16-bit
    // units in BT_WCHAR4.
    case BT_CHAR4: return std::string(reinterpret_cast<const char*>(p + 4), at<uint32_t>(p));
    case BT_BINARY: return hex(p, c.dc_width);
    case BT_BINARY4: return hex(p + 4, at<uint32_t>(p));
    case BT_LONGCHAR:
    case BT_LONGBINARY:
    case BT_LONGWCHAR: {
        const LongDataCell ld = at<LongDataCell>(p);
        const auto* d = static_cast<const uint8_t*>(ld.ld_data);
        // A long value without a block gives an empty string, distinct from the "NULL" of a null
        // cell.
        if (!d) return "";
        if (c.dc_type == BT_LONGCHAR) return std::string(reinterpret_cast<const char*>(d), ld.ld_length);
        if (c.dc_type == BT_LONGBINARY) return hex(d, ld.ld_length);
        return utf16(d, ld.ld_length);
    }
    case BT_WSTRING:
    case BT_WCHAR: {
        size_t n = 0;
        while (n < c.dc_width / 2 && at<char16_t>(p + 2 * n) != 0) n++;
        return utf16(p, n);
    }
    case BT_WCHAR4: return utf16(p + 4, at<uint32_t>(p));
    case BT_DATE: {
        const auto d = at<SQL_DATE_STRUCT>(p);
        snprintf(b, sizeof b, "%04d-%02u-%02u", d.year, d.month, d.day);
        return b;
    }
    case BT_TIME: {
        const auto t = at<SQL_TIME_STRUCT>(p);
        snprintf(b, sizeof b, "%02u:%02u:%02u", t.hour, t.minute, t.second);
        return b;
    }
    case BT_TIMESTAMP: {
        const auto t = at<SQL_TIMESTAMP_STRUCT>(p);
        // Of no date: a time with a fraction of a second (shown when it has one).
        if (t.year == 0 && t.month == 0 && t.day == 0) {
            // With a fraction of 500000000 the text ends in ".500000000"; the shorter format
            // ignores the extra argument.
            snprintf(b, sizeof b, t.fraction ? "%02u:%02u:%02u.%09u" : "%02u:%02u:%02u", t.hour, t.minute, t.second,
                     t.fraction);
            return b;
        }
        snprintf(b, sizeof b, "%04d-%02u-%02u %02u:%02u:%02u.%09u", t.year, t.month, t.day, t.hour, t.minute,
                 t.second, t.fraction);
        return b;
    }
    default: return "?type " + std::to_string(c.dc_type);
    }
}

// Rows that come with a nonzero code are still kept, and that code ends the loop. *calls counts
// the fetches that succeeded with rows: blocks of 3, 3, 1 and 0 rows give 3. *rc holds the code of
// the last fetch.
Rows fetch_all(int32_t stmt, uint16_t block, int* calls, int* rc)
{
    Rows out;
    if (calls) *calls = 0;
    for (;;) {
        DATASET ds{};
        const int r = g_jdbcAgentOps.DRV_Fetch(stmt, block, &ds);
        if (rc) *rc = r;
        for (int32_t row = 0; row < ds.ds_nrows; row++) {
            std::vector<std::string> line;
            for (int col = 0; col < ds.ds_ncols; col++) line.push_back(cell_text(ds, col, row));
            out.push_back(line);
        }
        // Read before DS_Free, since the loop's end test needs it afterwards.
        const int32_t n = ds.ds_nrows;
        DS_Free(&ds);
        if (r != 0 || n == 0) break;
        if (calls) ++*calls;
    }
    return out;
}

ParamRows::ParamRows(int rows, std::vector<std::pair<uint32_t, uint32_t>> typeAndWidth)
{
    ds_ = static_cast<DATASET*>(calloc(1, sizeof(DATASET)));
    EXPECT_EQ(DS_Init(ds_, static_cast<int>(typeAndWidth.size())), 0);
    ds_->ds_ncols = static_cast<uint16_t>(typeAndWidth.size());
    for (size_t i = 0; i < typeAndWidth.size(); i++) {
        // Types and widths are set before DS_AllocRows is asked for the rows.
        ds_->ds_cols[i].dc_type = typeAndWidth[i].first;
        ds_->ds_cols[i].dc_width = typeAndWidth[i].second;
    }
    EXPECT_EQ(DS_AllocRows(ds_, rows), 0);
    ds_->ds_nrows = rows;
}

ParamRows::~ParamRows()
{
    if (ds_) {
        DS_Free(ds_);
        free(ds_);
    }
}

void ParamRows::set_bytes(int row, int col, const void* bytes, size_t n)
{
    DSCOL& c = ds_->ds_cols[col];
    // Ends only this function when the value is too wide, leaving the cell as it was.
    ASSERT_LE(n, c.dc_width);
    memcpy(c.dc_data + static_cast<size_t>(row) * c.dc_width, bytes, n);
    c.dc_ind[row] = IND_VALUE;
}

void ParamRows::set_text(int row, int col, const std::string& text)
{
    DSCOL& c = ds_->ds_cols[col];
    if (DS_IsLongType(c.dc_type)) {
        void* block = malloc(text.size() + 1);
        memcpy(block, text.c_str(), text.size() + 1);
        // The cell holds a length and a pointer, so the column must be at least as wide as this
        // struct, however long the text. The length leaves out the terminator.
        LongDataCell ld{static_cast<uint32_t>(text.size()), block};
        set_bytes(row, col, &ld, sizeof ld);
        return;
    }
    // The terminator is copied too: "abc" needs a width of 4.
    set_bytes(row, col, text.c_str(), text.size() + 1);
}

void ParamRows::set_null(int row, int col)
{
    ds_->ds_cols[col].dc_ind[row] = IND_NULL;
}

// The caller now owns the DATASET and the destructor leaves it alone. Fill the cells first, as the
// setters use the pointer that is cleared here.
DATASET* ParamRows::take()
{
    DATASET* out = ds_;
    ds_ = nullptr;
    return out;
}

ParamSummary summary(int32_t sqlType, int16_t io)
{
    ParamSummary p{};
    p.pb_sqlType = sqlType;
    p.pb_ioType = io;
    return p;
}

}  // namespace zdx_jt
