// One attribute of a result column, as the IRD, SQLColAttribute and
// SQLColAttributes all report it: the one place that decides each answer.
#pragma once
#include <cstdint>
#include <string>

struct Stmt;

enum class FieldKind { Int16, Int32, Int64, Text };

struct FieldValue {
    FieldKind kind = FieldKind::Int32;
    int64_t num = 0;
    std::string text;
};

// Attribute `field` (an SQL_DESC_* id, or one of the ODBC 2 ids 0, 3, 4 and 5
// that SQLColAttributes keeps) of column `column` (0: the bookmark column
// while bookmarks are on). 0, or an ErrCode left for the caller to post:
// ER_BAD_DESC_TYPE for a field that is not a column attribute, the
// description's own error (in st_error) when the column has none.
int ColumnField(Stmt* stmt, int column, int field, FieldValue* out);
