// The catalog functions and SQLGetTypeInfo: each checks and copies its
// names and leaves the statement with the agent's catalog result open.
#pragma once
#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

SQLRETURN ColumnPrivilegesImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen,
                               SQLCHAR* tab, SQLSMALLINT tabLen, SQLCHAR* col, SQLSMALLINT colLen);
SQLRETURN ColumnsImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                      SQLSMALLINT tabLen, SQLCHAR* col, SQLSMALLINT colLen);
SQLRETURN ForeignKeysImpl(Stmt* s, SQLCHAR* pkCat, SQLSMALLINT pkCatLen, SQLCHAR* pkSch, SQLSMALLINT pkSchLen,
                          SQLCHAR* pkTab, SQLSMALLINT pkTabLen, SQLCHAR* fkCat, SQLSMALLINT fkCatLen, SQLCHAR* fkSch,
                          SQLSMALLINT fkSchLen, SQLCHAR* fkTab, SQLSMALLINT fkTabLen);
SQLRETURN PrimaryKeysImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                          SQLSMALLINT tabLen);
SQLRETURN ProcedureColumnsImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen,
                               SQLCHAR* proc, SQLSMALLINT procLen, SQLCHAR* col, SQLSMALLINT colLen);
SQLRETURN ProceduresImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* proc,
                         SQLSMALLINT procLen);
SQLRETURN SpecialColumnsImpl(Stmt* s, SQLUSMALLINT idType, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch,
                             SQLSMALLINT schLen, SQLCHAR* tab, SQLSMALLINT tabLen, SQLUSMALLINT scope,
                             SQLUSMALLINT nullable);
SQLRETURN StatisticsImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                         SQLSMALLINT tabLen, SQLUSMALLINT unique, SQLUSMALLINT accuracy);
SQLRETURN TablePrivilegesImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                              SQLSMALLINT tabLen);
SQLRETURN TablesImpl(Stmt* s, SQLCHAR* cat, SQLSMALLINT catLen, SQLCHAR* sch, SQLSMALLINT schLen, SQLCHAR* tab,
                     SQLSMALLINT tabLen, SQLCHAR* type, SQLSMALLINT typeLen);
SQLRETURN GetTypeInfoImpl(Stmt* s, SQLSMALLINT sqlType);
