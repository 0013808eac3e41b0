// The SQL type a column of a JDBC type is described as, and the long type
// of a character or binary type of a long length.
#include "drv_jdbc/info/j-jdbctypes.h"

#include "rowset/sqltypes.h"

bool JdbcIsLong(int64_t length)
{
    // A negative length tells no bound.
    return static_cast<uint64_t>(length) > static_cast<uint64_t>(kJdbcLongThreshold);
}

int16_t JdbcLongForm(int32_t sqlType, int64_t length)
{
    const SqlTypeRow* r = JdbcIsLong(length) ? SqlTypeRowOf(sqlType) : nullptr;
    return r && r->longForm ? r->longForm : static_cast<int16_t>(sqlType);
}

int16_t JdbcMapSqlType(int32_t javaType, int32_t precision, int wide)
{
    const JdbcTypeEntry* r = JdbcTypeFind(javaType);
    if (!r || r->narrow == jtypes::OWN) return static_cast<int16_t>(javaType);
    const int16_t type = wide ? r->wide : r->narrow;
    // No bound: as long as a value may be.
    if ((r->flags & JTF_LONG_UNSIZED) && precision == 0) return JdbcLongForm(type, -1);
    return type;
}
