// Entry points of the catalog functions, narrow forms.
#include "odbc/entry/entry.h"

// Each name travels with its own length, and both go on exactly as the caller gave them, so a null
// name or SQL_NTS is left for the worker to interpret.
ZDX_EXPORT SQLRETURN SQLColumnPrivileges(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                                         SQLSMALLINT schLen, SQLCHAR* tab, SQLSMALLINT tabLen, SQLCHAR* col,
                                         SQLSMALLINT colLen)
{
    // Call turns the statement into a handle id and picks the worker from the row at compile time;
    // a row whose worker takes no handle does not compile.
    return Call<CD_ColumnPrivileges>(stmt, cat, catLen, sch, schLen, tab, tabLen, col, colLen);
}

ZDX_EXPORT SQLRETURN SQLColumns(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen,
                                SQLCHAR* tab, SQLSMALLINT tabLen, SQLCHAR* col, SQLSMALLINT colLen)
{
    return Call<CD_Columns>(stmt, cat, catLen, sch, schLen, tab, tabLen, col, colLen);
}

// The table holding the primary key comes first, the one referring to it second. All six pairs
// have the same types, so the compiler would not notice the two halves being swapped; the order
// must match the worker's.
ZDX_EXPORT SQLRETURN SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pkCat, SQLSMALLINT pkCatLen, SQLCHAR* pkSch,
                                    SQLSMALLINT pkSchLen, SQLCHAR* pkTab, SQLSMALLINT pkTabLen, SQLCHAR* fkCat,
                                    SQLSMALLINT fkCatLen, SQLCHAR* fkSch, SQLSMALLINT fkSchLen, SQLCHAR* fkTab,
                                    SQLSMALLINT fkTabLen)
{
    return Call<CD_ForeignKeys>(stmt, pkCat, pkCatLen, pkSch, pkSchLen, pkTab, pkTabLen, fkCat, fkCatLen, fkSch,
                                fkSchLen, fkTab, fkTabLen);
}

ZDX_EXPORT SQLRETURN SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                                    SQLSMALLINT schLen, SQLCHAR* tab, SQLSMALLINT tabLen)
{
    return Call<CD_PrimaryKeys>(stmt, cat, catLen, sch, schLen, tab, tabLen);
}

ZDX_EXPORT SQLRETURN SQLProcedureColumns(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                                         SQLSMALLINT schLen, SQLCHAR* proc, SQLSMALLINT procLen, SQLCHAR* col,
                                         SQLSMALLINT colLen)
{
    return Call<CD_ProcedureColumns>(stmt, cat, catLen, sch, schLen, proc, procLen, col, colLen);
}

ZDX_EXPORT SQLRETURN SQLProcedures(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                                   SQLSMALLINT schLen, SQLCHAR* proc, SQLSMALLINT procLen)
{
    // No character kind is passed, unlike in most connection entry points: the call fills no
    // buffer of the caller's, and its rows are fetched later as a result set.
    return Call<CD_Procedures>(stmt, cat, catLen, sch, schLen, proc, procLen);
}

// idType leads while scope and nullable trail the names; all three have the same integer type, so
// only position tells them apart.
ZDX_EXPORT SQLRETURN SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT idType, SQLCHAR* cat, SQLSMALLINT catLen,
                                       SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab, SQLSMALLINT tabLen,
                                       SQLUSMALLINT scope, SQLUSMALLINT nullable)
{
    return Call<CD_SpecialColumns>(stmt, idType, cat, catLen, sch, schLen, tab, tabLen, scope, nullable);
}

// unique and accuracy are likewise told apart by position alone.
ZDX_EXPORT SQLRETURN SQLStatistics(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                                   SQLSMALLINT schLen, SQLCHAR* tab, SQLSMALLINT tabLen, SQLUSMALLINT unique,
                                   SQLUSMALLINT accuracy)
{
    return Call<CD_Statistics>(stmt, cat, catLen, sch, schLen, tab, tabLen, unique, accuracy);
}

ZDX_EXPORT SQLRETURN SQLTablePrivileges(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                                        SQLSMALLINT schLen, SQLCHAR* tab, SQLSMALLINT tabLen)
{
    return Call<CD_TablePrivileges>(stmt, cat, catLen, sch, schLen, tab, tabLen);
}

// The fourth string is a list of table types, not a column name as in SQLColumns.
ZDX_EXPORT SQLRETURN SQLTables(SQLHSTMT stmt, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen,
                               SQLCHAR* tab, SQLSMALLINT tabLen, SQLCHAR* type, SQLSMALLINT typeLen)
{
    return Call<CD_Tables>(stmt, cat, catLen, sch, schLen, tab, tabLen, type, typeLen);
}
