// Column and parameter binding: SQLBindCol, SQLBindParameter, SQLSetParam,
// and the cores that descriptor writes bind through.
#pragma once
#include <cstdint>

#include "odbc/handles/call_worker.h"
#include "odbc/handles/dispatch.h"

struct DescRec;
struct Stmt;

// Binds (data non-null) or unbinds column `column` and writes the ARD
// record; 0 or an ErrCode (nothing changed then).
int BindColCore(Stmt* stmt, uint16_t column, int16_t cType, void* data, int64_t bufLen, int64_t* lenPtr,
                int64_t* indPtr);
// Binds parameter `number` and writes the APD and IPD records; SQL_SUCCESS
// or SQL_ERROR with st_error set (the previous binding then stays).
int BindParamCore(Stmt* stmt, uint16_t number, int16_t ioType, int16_t cType, int16_t sqlType, uint64_t colSize,
                  int16_t digits, void* data, int64_t bufLen, int64_t* lenPtr, int64_t* indPtr);
// BindParamCore from an APD record and the IPD record of the same number.
int BindParamFromRecords(Stmt* stmt, uint16_t number, const DescRec* apd, const DescRec* ipd);
// The SQL type a parameter of a C type stands for when no IPD record says.
int16_t SqlTypeForCType(int16_t cType);

struct ColBinding;
// Bytes from one row's element of a bound column's buffer to the next row's:
// the row size of row-wise binding; column-wise, the size of a fixed-length
// C type (SQL_C_DEFAULT resolved by the column's SQL type), else the
// buffer length.
int64_t BoundDataStride(Stmt* stmt, const ColBinding& binding);
// The same with the C type already resolved.
int64_t BoundDataStrideOf(const Stmt* stmt, int32_t cType, int64_t bufLen);
// The same for the length and indicator arrays: the row size, or one SQLLEN.
int64_t BoundLenStride(const Stmt* stmt);
// The row size of row-wise binding, 0 for column-wise binding.
int64_t BoundRowSize(const Stmt* stmt);

SQLRETURN BindColImpl(Stmt* s, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER data, SQLLEN bufLen, SQLLEN* ind);
SQLRETURN BindParameterImpl(Stmt* s, SQLUSMALLINT n, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType,
                            SQLULEN colSize, SQLSMALLINT digits, SQLPOINTER data, SQLLEN bufLen, SQLLEN* ind);
SQLRETURN SetParamImpl(Stmt* s, SQLUSMALLINT n, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN colSize,
                       SQLSMALLINT scale, SQLPOINTER value, SQLLEN* len);
