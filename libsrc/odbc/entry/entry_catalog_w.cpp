// Entry points of the catalog functions, wide forms: the names are passed on
// as UTF-8 copies.
#include "odbc/entry/entry.h"
#include "odbc/entry/entry_wide.h"

ZDX_EXPORT SQLRETURN SQLColumnPrivilegesW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch,
                                          SQLSMALLINT schLen, SQLWCHAR* tab, SQLSMALLINT tabLen, SQLWCHAR* col,
                                          SQLSMALLINT colLen)
{
    // The copies are locals of the entry point, so they stay in scope for the whole dispatched
    // call and go away on return.
    WideArg c(cat, catLen), s(sch, schLen), t(tab, tabLen), k(col, colLen);
    // Every conversion is checked before dispatch, so a failed one returns SQL_ERROR without the
    // worker running or the handle being looked up.
    if (c.failed() || s.failed() || t.failed() || k.failed()) return SQL_ERROR;
    // The caller's length counts UTF-16 units and does not fit the copy: a single é is one unit
    // but two bytes of UTF-8. len() therefore takes the caller's value and supplies the one to
    // pass on.
    return Call<CD_ColumnPrivilegesW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), t.str(), t.len(tabLen),
                                      k.str(), k.len(colLen));
}

ZDX_EXPORT SQLRETURN SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch, SQLSMALLINT schLen,
                                 SQLWCHAR* tab, SQLSMALLINT tabLen, SQLWCHAR* col, SQLSMALLINT colLen)
{
    // Each WideArg is paired with the length it was built from; using another argument's length in
    // the call below would compile just as well.
    WideArg c(cat, catLen), s(sch, schLen), t(tab, tabLen), k(col, colLen);
    // A failed name must not go on as if it were absent: in ODBC a null name usually means no
    // restriction, which would change the question asked.
    if (c.failed() || s.failed() || t.failed() || k.failed()) return SQL_ERROR;
    return Call<CD_ColumnsW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), t.str(), t.len(tabLen), k.str(),
                             k.len(colLen));
}

ZDX_EXPORT SQLRETURN SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR* pkCat, SQLSMALLINT pkCatLen, SQLWCHAR* pkSch,
                                     SQLSMALLINT pkSchLen, SQLWCHAR* pkTab, SQLSMALLINT pkTabLen, SQLWCHAR* fkCat,
                                     SQLSMALLINT fkCatLen, SQLWCHAR* fkSch, SQLSMALLINT fkSchLen, SQLWCHAR* fkTab,
                                     SQLSMALLINT fkTabLen)
{
    // Primary key names form the first group and foreign key names the second, the order in which
    // they are passed on.
    WideArg pc(pkCat, pkCatLen), ps(pkSch, pkSchLen), pt(pkTab, pkTabLen);
    WideArg fc(fkCat, fkCatLen), fs(fkSch, fkSchLen), ft(fkTab, fkTabLen);
    if (pc.failed() || ps.failed() || pt.failed() || fc.failed() || fs.failed() || ft.failed()) return SQL_ERROR;
    return Call<CD_ForeignKeysW>(stmt, pc.str(), pc.len(pkCatLen), ps.str(), ps.len(pkSchLen), pt.str(),
                                 pt.len(pkTabLen), fc.str(), fc.len(fkCatLen), fs.str(), fs.len(fkSchLen), ft.str(),
                                 ft.len(fkTabLen));
}

ZDX_EXPORT SQLRETURN SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch,
                                     SQLSMALLINT schLen, SQLWCHAR* tab, SQLSMALLINT tabLen)
{
    WideArg c(cat, catLen), s(sch, schLen), t(tab, tabLen);
    if (c.failed() || s.failed() || t.failed()) return SQL_ERROR;
    return Call<CD_PrimaryKeysW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), t.str(), t.len(tabLen));
}

ZDX_EXPORT SQLRETURN SQLProcedureColumnsW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch,
                                          SQLSMALLINT schLen, SQLWCHAR* proc, SQLSMALLINT procLen, SQLWCHAR* col,
                                          SQLSMALLINT colLen)
{
    WideArg c(cat, catLen), s(sch, schLen), p(proc, procLen), k(col, colLen);
    if (c.failed() || s.failed() || p.failed() || k.failed()) return SQL_ERROR;
    // Procedure name and column name follow catalog and schema, the same argument sequence as in
    // the narrow SQLProcedureColumns.
    return Call<CD_ProcedureColumnsW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), p.str(), p.len(procLen),
                                      k.str(), k.len(colLen));
}

ZDX_EXPORT SQLRETURN SQLProceduresW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch,
                                    SQLSMALLINT schLen, SQLWCHAR* proc, SQLSMALLINT procLen)
{
    // The constructor needs the caller's length too, since a name given with an explicit count
    // need not end in a NUL.
    WideArg c(cat, catLen), s(sch, schLen), p(proc, procLen);
    if (c.failed() || s.failed() || p.failed()) return SQL_ERROR;
    return Call<CD_ProceduresW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), p.str(), p.len(procLen));
}

ZDX_EXPORT SQLRETURN SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT idType, SQLWCHAR* cat, SQLSMALLINT catLen,
                                        SQLWCHAR* sch, SQLSMALLINT schLen, SQLWCHAR* tab, SQLSMALLINT tabLen,
                                        SQLUSMALLINT scope, SQLUSMALLINT nullable)
{
    // Only the names are converted; idType, scope and nullable are plain numbers and pass
    // unchanged around them.
    WideArg c(cat, catLen), s(sch, schLen), t(tab, tabLen);
    if (c.failed() || s.failed() || t.failed()) return SQL_ERROR;
    return Call<CD_SpecialColumnsW>(stmt, idType, c.str(), c.len(catLen), s.str(), s.len(schLen), t.str(),
                                    t.len(tabLen), scope, nullable);
}

ZDX_EXPORT SQLRETURN SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch,
                                    SQLSMALLINT schLen, SQLWCHAR* tab, SQLSMALLINT tabLen, SQLUSMALLINT unique,
                                    SQLUSMALLINT accuracy)
{
    WideArg c(cat, catLen), s(sch, schLen), t(tab, tabLen);
    if (c.failed() || s.failed() || t.failed()) return SQL_ERROR;
    return Call<CD_StatisticsW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), t.str(), t.len(tabLen), unique,
                                accuracy);
}

ZDX_EXPORT SQLRETURN SQLTablePrivilegesW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch,
                                         SQLSMALLINT schLen, SQLWCHAR* tab, SQLSMALLINT tabLen)
{
    WideArg c(cat, catLen), s(sch, schLen), t(tab, tabLen);
    // The checks are spelled out per name, so a name added to the constructors also needs its own
    // failed() term here; nothing else in this function would stop a bad copy.
    if (c.failed() || s.failed() || t.failed()) return SQL_ERROR;
    return Call<CD_TablePrivilegesW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), t.str(), t.len(tabLen));
}

ZDX_EXPORT SQLRETURN SQLTablesW(SQLHSTMT stmt, SQLWCHAR* cat, SQLSMALLINT catLen, SQLWCHAR* sch, SQLSMALLINT schLen,
                                SQLWCHAR* tab, SQLSMALLINT tabLen, SQLWCHAR* type, SQLSMALLINT typeLen)
{
    // The table type list is text like the names and needs the same conversion, or UTF-16 would go
    // on where UTF-8 is expected.
    WideArg c(cat, catLen), s(sch, schLen), t(tab, tabLen), y(type, typeLen);
    if (c.failed() || s.failed() || t.failed() || y.failed()) return SQL_ERROR;
    return Call<CD_TablesW>(stmt, c.str(), c.len(catLen), s.str(), s.len(schLen), t.str(), t.len(tabLen), y.str(),
                            y.len(typeLen));
}
