// pyodbc's calls (4.0, as a driver's trace shows them), for the benchmarks
// that read as pyodbc does: cursor.execute(sql, key) runs SQLPrepare and
// SQLNumParams when the cursor's last text was another, then
// SQLBindParameter, SQLExecute and SQLFreeStmt(SQL_RESET_PARAMS); then it
// describes the result (SQLRowCount, SQLNumResultCols, SQLDescribeCol
// per column with SQLColAttribute(SQL_DESC_UNSIGNED) for a number, and
// SQLDescribeCol per column again for cursor.description); each row is a
// SQLFetch and a SQLGetData per column, a column read as the C type of its
// SQL type (text described as a wide type and a NUMERIC or DECIMAL as
// SQL_C_WCHAR, a date as a timestamp, a bit as SQL_C_BIT), a value of
// variable length into a buffer of 4096 bytes. The wide functions on the
// Unicode builds.
#pragma once
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"

namespace zdx_bench {

inline std::vector<SQLWCHAR> wideText(const char* s)
{
    std::vector<SQLWCHAR> w(s, s + strlen(s));
    w.push_back(0);
    return w;
}

// The C type pyodbc reads a column of the SQL type as.
inline SQLSMALLINT pyodbcCType(SQLSMALLINT type)
{
    switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: return SQL_C_LONG;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_TYPE_DATE: return SQL_C_TYPE_TIMESTAMP;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC: return SQL_C_WCHAR;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_C_BINARY;
    default: return SQL_C_CHAR;
    }
}

// The bytes SQLGetData is given for a value of the C type.
inline SQLLEN pyodbcRoom(SQLSMALLINT cType)
{
    switch (cType) {
    case SQL_C_BIT: return 1;
    case SQL_C_LONG: return 4;
    case SQL_C_SBIGINT:
    case SQL_C_DOUBLE: return 8;
    case SQL_C_TYPE_DATE: return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TYPE_TIME: return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP: return sizeof(SQL_TIMESTAMP_STRUCT);
    default: return 4096;
    }
}

// cursor.execute(sql, key) of a query with one integer parameter on a
// cursor whose last text was `*last` (the text is prepared again only when
// it changed).
inline void pyodbcExecute(SQLHSTMT st, const char* sql, SQLINTEGER* key, bool wide, std::string* last)
{
    if (*last != sql) {
        SQLRETURN rc;
        if (wide) {
            std::vector<SQLWCHAR> w = wideText(sql);
            rc = SQLPrepareW(st, w.data(), SQL_NTS);
        } else {
            rc = SQLPrepare(st, (SQLCHAR*)sql, SQL_NTS);
        }
        check(rc, SQL_HANDLE_STMT, st, sql);
        SQLSMALLINT params = 0;
        SQLNumParams(st, &params);
        *last = sql;
    }
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, key, 0, nullptr);
    check(SQLExecute(st), SQL_HANDLE_STMT, st, sql);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
}

// The description of a result once executed: the C type pyodbc reads each
// column as.
inline std::vector<SQLSMALLINT> pyodbcDescribe(SQLHSTMT st, bool wide)
{
    SQLLEN count = 0;
    SQLRowCount(st, &count);
    SQLSMALLINT cols = 0;
    check(SQLNumResultCols(st, &cols), SQL_HANDLE_STMT, st, "SQLNumResultCols");
    std::vector<SQLSMALLINT> types(static_cast<size_t>(cols));
    for (int pass = 0; pass < 2; ++pass) {
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(cols); ++i) {
            SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLen = 0;
            SQLULEN size = 0;
            SQLRETURN rc;
            if (wide) {
                SQLWCHAR name[400];
                rc = SQLDescribeColW(st, i, name, 400, &nameLen, &type, &size, &digits, &nullable);
            } else {
                SQLCHAR name[400];
                rc = SQLDescribeCol(st, i, name, 400, &nameLen, &type, &size, &digits, &nullable);
            }
            check(rc, SQL_HANDLE_STMT, st, "SQLDescribeCol");
            const bool number = type == SQL_TINYINT || type == SQL_SMALLINT || type == SQL_INTEGER ||
                                type == SQL_BIGINT || type == SQL_DECIMAL || type == SQL_NUMERIC;
            if (pass == 0 && number) {
                SQLLEN unsignedness = 0;
                rc = wide ? SQLColAttributeW(st, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &unsignedness)
                          : SQLColAttribute(st, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &unsignedness);
                check(rc, SQL_HANDLE_STMT, st, "SQLColAttribute");
            }
            types[i - 1] = pyodbcCType(type);
        }
    }
    return types;
}

// The current row's values by SQLGetData: the sum of their lengths.
inline long pyodbcRow(SQLHSTMT st, const std::vector<SQLSMALLINT>& types, std::vector<unsigned char>* buffer)
{
    buffer->resize(4096);
    long sum = 0;
    for (size_t k = 0; k < types.size(); ++k) {
        SQLLEN len = 0;
        check(SQLGetData(st, static_cast<SQLUSMALLINT>(k + 1), types[k], buffer->data(), pyodbcRoom(types[k]), &len),
              SQL_HANDLE_STMT, st, "SQLGetData");
        sum += len;
    }
    return sum;
}

}  // namespace zdx_bench
