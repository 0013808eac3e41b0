// One cell of a rowset the driver builds from the application's buffers
// (the parameter sets of an execute, the rows of a SetPos or bulk
// operation): its indicator and value, once the value is read and the
// column's storage type and way of filling are decided.
#pragma once
#include <cstdint>

struct DSCOL;

// How a column's values go into its cells, decided once per column.
enum class InputFill : uint8_t {
    Copy,     // a fixed-size C value: its bytes, as many as the cell holds
    Counted,  // text or bytes of the value's length
    Text,     // a C value that travels as its exact text (InputAsText)
    Hex,      // SQL_C_CHAR hexadecimal digits into a binary column
    Literal,  // a date/time escape parsed into a date/time cell
};

// One value as the application left it.
struct InputValue {
    bool ignore = false;  // SQL_COLUMN_IGNORE: the column is left alone in this row
    bool null = false;
    bool dae = false;     // the agent asks for it after the operation
    const uint8_t* data = nullptr;
    uint64_t len = 0;
    // The data-at-execution block the data lies in: a long cell takes it
    // over (null: the data stays the caller's).
    void** daeBuf = nullptr;
};

// The C types whose values travel as their exact text: the digits of a
// 64-bit integer, the decimal text of a NUMERIC (a double would lose
// digits), a GUID's 36 characters.
bool InputAsText(int32_t cType);

// Marks the cell's indicator (IND_COLUMN_IGNORED, IND_DAE, IND_NULL or
// IND_VALUE) and writes a value by `fill`; cType is the value's C type and
// sqlType the SQL type an escape is read for. 0 or the ErrCode: a text the
// cell cannot hold is ER_NUM_RANGE, a bad hexadecimal digit or an odd count
// of them ER_CAST_VALUE, a bad escape ER_DATETIME_FORMAT.
int PutInputCell(DSCOL* dc, int32_t row, const InputValue& v, InputFill fill, int32_t cType, int32_t sqlType);
