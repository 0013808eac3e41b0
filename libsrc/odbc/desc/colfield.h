// One attribute of a result column, as the IRD, SQLColAttribute and
// SQLColAttributes all report it: the one place that decides each answer.
#pragma once
#include <cstdint>
#include <string>

#include "odbc/desc/desc_fields.h"
#include "odbc/handles/diagmsg.h"

struct Conn;
struct Stmt;

// Attribute `field` (an SQL_DESC_* id, or one of the ODBC 2 ids 0, 3, 4 and 5
// that SQLColAttributes keeps) of column `column` (0: the bookmark column
// while bookmarks are on). 0, or an ErrCode left for the caller to post:
// ER_BAD_DESC_TYPE for a field that is not a column attribute, the
// description's own error (in st_error) when the column has none, or the
// failed type-information lookup's code with its messages moved to *msgs.
int ColumnField(Stmt* stmt, int column, int field, FieldValue* out, DiagMsg** msgs);

// SQL_DESC_TYPE_NAME, SQL_DESC_LITERAL_PREFIX or SQL_DESC_LITERAL_SUFFIX of
// an SQL type, from the connection's type information: 0 with the text
// ("" when the data source has none), or the lookup's ErrCode with its
// messages moved to *msgs.
int TypeInfoField(Conn* conn, int field, int sqlType, std::string* out, DiagMsg** msgs);
