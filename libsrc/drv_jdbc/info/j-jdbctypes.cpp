// The SQL type a column of a JDBC type is described as.
#include "drv_jdbc/info/j-jdbctypes.h"

#include "drv_jdbc/stmt/j-coltype.h"

int16_t JdbcMapSqlType(int32_t javaType, int32_t precision, int wide)
{
    const JdbcTypeEntry* r = JdbcTypeFind(javaType);
    if (!r || r->narrow == jtypes::OWN) return static_cast<int16_t>(javaType);
    const int16_t type = wide ? r->wide : r->narrow;
    // No bound: as long as a value may be.
    if ((r->flags & JTF_LONG_UNSIZED) && precision == 0) return JdbcLongForm(type, -1);
    return type;
}
