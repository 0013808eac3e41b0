// A statement with a result of typed columns, as the fetch path leaves it for
// GetColumn: environment and connection for the ODBC version, result
// descriptions, one dataset of rows, an ARD with records.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include <sqlext.h>

#include "agent/agent_ops.h"
#include "agent/errcodes.h"
#include "odbc/desc/desc.h"
#include "odbc/handles/conn.h"
#include "odbc/handles/envr.h"
#include "odbc/stmt/getcol.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace gctest {

struct Column {
    uint32_t type;
    uint32_t declared;  // declared length for DS_TypeWidth
    int32_t sqlType;
    int16_t scale;
};

class StmtFixture {
public:
    explicit StmtFixture(int32_t odbcVersion = SQL_OV_ODBC3)
    {
        env.en_odbcVersion = odbcVersion;
        conn.cn_env = &env;
        stmt.st_conn = &conn;
        stmt.st_agent = &agent;
        stmt.st_ARD = &ard;
        stmt.st_APD = &apd;
        for (Desc* d : {&ard, &apd}) {
            DescRecNode* prev = nullptr;
            for (int i = 0; i < 32; ++i) {
                DescRecNode& node = recs.emplace_back();
                if (prev) prev->next = &node; else d->de_records = &node;
                prev = &node;
            }
        }
    }
    ~StmtFixture()
    {
        GetDataReset(&stmt.st_getData);
        DS_Free(&rows);
    }
    StmtFixture(const StmtFixture&) = delete;
    StmtFixture& operator=(const StmtFixture&) = delete;

    // Lays out the columns for n rows, all in use and NULL.
    void Layout(const std::vector<Column>& cols, int32_t n)
    {
        DS_Free(&rows);
        descs.assign(cols.size(), COLDESC{});
        DS_Init(&rows, static_cast<int>(cols.size()));
        for (size_t i = 0; i < cols.size(); ++i) {
            descs[i].cd_sqltype = cols[i].sqlType;
            descs[i].cd_scale = cols[i].scale;
            descs[i].cd_bindtype = static_cast<int32_t>(cols[i].type);
            descs[i].cd_buflen = static_cast<int32_t>(cols[i].declared);
            rows.ds_cols[i].dc_type = cols[i].type;
            rows.ds_cols[i].dc_width = DS_TypeWidth(cols[i].type, cols[i].declared);
        }
        rows.ds_ncols = static_cast<uint16_t>(cols.size());
        DS_AllocRows(&rows, n);
        rows.ds_nrows = n;
        stmt.st_colDescs = descs.data();
        stmt.st_ncols = static_cast<uint16_t>(cols.size());
    }

    uint8_t* Cell(int col, int32_t row)
    {
        DSCOL& c = rows.ds_cols[col - 1];
        return c.dc_data + static_cast<uint64_t>(row) * c.dc_width;
    }
    void SetInd(int col, int32_t row, int16_t ind) { rows.ds_cols[col - 1].dc_ind[row] = ind; }

    // Raw cell bytes (fixed-width types and BT_CHAR/BT_BINARY/BT_WCHAR).
    void SetRaw(int col, int32_t row, const void* bytes, size_t n)
    {
        memcpy(Cell(col, row), bytes, n);
        SetInd(col, row, IND_VALUE);
    }
    template <typename T>
    void Set(int col, int32_t row, T v)
    {
        SetRaw(col, row, &v, sizeof v);
    }

    // A value of the column's type from bytes (UTF-16 bytes for the wide
    // types), with the length prefix or long block the type asks for.
    void SetValue(int col, int32_t row, const void* bytes, size_t n)
    {
        const uint32_t type = rows.ds_cols[col - 1].dc_type;
        uint8_t* cell = Cell(col, row);
        auto prefixed = [&](int prefix, uint32_t count) {
            memcpy(cell, &count, static_cast<size_t>(prefix));  // little-endian
            memcpy(cell + prefix, bytes, n);
        };
        switch (type) {
        case BT_CHAR1: case BT_BINARY1: prefixed(1, static_cast<uint32_t>(n)); break;
        case BT_CHAR2: case BT_BINARY2: prefixed(2, static_cast<uint32_t>(n)); break;
        case BT_CHAR4: case BT_BINARY4: prefixed(4, static_cast<uint32_t>(n)); break;
        case BT_WCHAR4: prefixed(4, static_cast<uint32_t>(n / 2)); break;
        case BT_CSTRING: memcpy(cell, bytes, n); cell[n] = 0; break;
        case BT_WSTRING: memcpy(cell, bytes, n); memset(cell + n, 0, 2); break;
        case BT_LONGCHAR: case BT_LONGBINARY: case BT_LONGWCHAR: {
            LongDataCell ld{};
            ld.ld_length = static_cast<uint32_t>(type == BT_LONGWCHAR ? n / 2 : n);
            ld.ld_data = malloc(n ? n : 1);
            memcpy(ld.ld_data, bytes, n);
            memcpy(cell, &ld, sizeof ld);
            break;
        }
        default: memcpy(cell, bytes, n); break;
        }
        SetInd(col, row, IND_VALUE);
    }
    void SetText(int col, int32_t row, const std::string& s) { SetValue(col, row, s.data(), s.size()); }
    void SetWide(int col, int32_t row, const std::u16string& s) { SetValue(col, row, s.data(), 2 * s.size()); }

    // Record n of the ARD or APD (each has records 0 to 31).
    void SetDescRec(Desc& d, int n, int16_t cType, int16_t precision, int16_t scale)
    {
        DescRec& r = *DescGetRec(&d, n);
        r.dr_conciseType = cType;
        r.dr_precision = precision;
        r.dr_scale = scale;
    }
    // Leaves the descriptor with records 0 to n - 1 only.
    void CutDesc(Desc& d, int n)
    {
        if (n == 0) {
            d.de_records = nullptr;
            return;
        }
        DescRecNode* node = d.de_records;
        for (int i = 1; i < n && node; ++i) node = node->next;
        if (node) node->next = nullptr;
    }

    // One call as the dispatcher makes it: the statement's error slot starts
    // clear (unless the caller asked for output-parameter mode).
    SQLRETURN Get(uint32_t row, ColBinding& b)
    {
        if (stmt.st_error != ER_OUT_PARAMS) stmt.st_error = ER_NONE;
        return GetColumn(&stmt, row, &b, &rows);
    }

    Envr env{};
    Conn conn{};
    Stmt stmt{};
    // The statement's agent: a table of empty slots a test may fill.
    AgentOps ops{};
    AgentBinding agent{0, &ops};
    Desc ard{}, apd{};
    std::deque<DescRecNode> recs;
    std::vector<COLDESC> descs;
    DATASET rows{};
};

inline ColBinding Bind(uint16_t column, int16_t cType, void* data, int64_t bufLen, int64_t* len, int64_t* ind)
{
    ColBinding b{};
    b.cb_column = column;
    b.cb_cType = cType;
    b.cb_data = data;
    b.cb_bufLen = bufLen;
    b.cb_lenPtr = len;
    b.cb_indPtr = ind;
    return b;
}

}  // namespace gctest
