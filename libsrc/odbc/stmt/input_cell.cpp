/*
 * Turns one application value into one rowset cell, in the way chosen for its column. PutInputCell
 * settles the indicator first, and only a cell marked IND_VALUE goes on to be copied, written,
 * decoded or parsed. InputAsText tells the code that plans a column which C types need the Text
 * fill.
 */
#include "odbc/stmt/input_cell.h"

#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/errcodes.h"
#include "odbc/stmt/ctypes.h"
#include "rowset/cell.h"
#include "rowset/conv.h"
#include "rowset/dataset.h"

bool InputAsText(int32_t c)
{
    return c == SQL_C_SBIGINT || c == SQL_C_UBIGINT || c == SQL_C_NUMERIC || c == SQL_C_GUID;
}

int PutInputCell(DSCOL* dc, int32_t row, const InputValue& v, InputFill fill, int32_t cType, int32_t sqlType)
{
    if (v.ignore) {
        dc->dc_ind[row] = IND_COLUMN_IGNORED;
        return 0;
    }
    if (v.dae) {
        dc->dc_ind[row] = IND_DAE;
        return 0;
    }
    if (v.null) {
        dc->dc_ind[row] = IND_NULL;
        return 0;
    }
    uint8_t* cell = CellAt(dc, row);
    // Set before the write is tried, so a failed write leaves IND_VALUE behind and the caller has
    // to drop the rowset.
    dc->dc_ind[row] = IND_VALUE;
    switch (fill) {
    // The smaller of value length and cell width bounds the copy: 16 bytes for an 8-byte cell
    // write 8.
    case InputFill::Copy: memcpy(cell, v.data, v.len < dc->dc_width ? v.len : dc->dc_width); return 0;
    case InputFill::Counted:
        // The pieces put for a long value become the cell's block: it is held
        // once (the next exchange puts its own pieces).
        if (v.daeBuf && StorageOf(dc->dc_type).layout == CellLayout::Long) {
            const ErrCode rc = CellAdoptLong(dc, row, *v.daeBuf, v.len);
            if (rc == ER_NONE) *v.daeBuf = nullptr;
            return rc;
        }
        return CellWrite(dc, row, Cell::Of(CellKindOf(dc->dc_type), v.data, v.len));
    case InputFill::Text: {
        // A text the column cannot hold (a NUMERIC of an outlandish scale)
        // is beyond what the driver carries.
        const std::string t = CValueText(cType, v.data);
        const ErrCode rc = CellWrite(dc, row, Cell::Of(CellKind::Text, t.data(), t.size()));
        return rc == ER_TRUNCATED ? ER_NUM_RANGE : rc;
    }
    case InputFill::Hex: {
        const auto* text = reinterpret_cast<const char*>(v.data);
        for (uint64_t i = 0; i < v.len; ++i)
            if (!IsHexDigit(text[i])) return ER_CAST_VALUE;
        // Two digits make one byte: "4A6" passes the digit test but is refused here, while "4A6F"
        // becomes 4A 6F.
        if (v.len % 2) return ER_CAST_VALUE;
        std::vector<uint8_t> bytes(v.len / 2);
        HexToBinary(bytes.data(), text, v.len);
        return CellWrite(dc, row, Cell::Of(CellKind::Bytes, bytes.data(), bytes.size()));
    }
    case InputFill::Literal: {
        // Whatever is not SQL_C_CHAR is read as 16-bit text, so this fill suits character C types
        // only.
        const int rc = cType == SQL_C_CHAR
                           ? ParseDateTimeLiteral(cell, reinterpret_cast<const char*>(v.data), v.len, dc, sqlType)
                           : WParseDateTimeLiteral(cell, reinterpret_cast<const char16_t*>(v.data), v.len, dc, sqlType);
        return rc ? ER_DATETIME_FORMAT : 0;
    }
    }
    return 0;
}
