// Analysis of a statement's text before it reaches Java: the statement
// kind, the parameter markers, procedure-call escapes, and the null
// function escapes that are written as the keyword null. No Java calls.
#pragma once
#include <cstdint>
#include <string>

#include "util/sqllex.h"
#include "util/uthash.h"

struct JdbcStmt;

// Escape sections nest at most this deep; deeper text is refused.
constexpr int kMaxEscapeDepth = 32;

// Fills js_sql (the text without its leading white space, long-form escape
// clauses in the brace form, null function escapes overwritten),
// js_sqlScanned, js_markerCount, js_stmtKind and js_textFlags, freeing the
// texts the record held. 0, ER_SYNTAX (escape
// sections left open, closed too often or nested too deep; the texts stay
// in the record) or ER_NO_MEMORY.
int StmtTextAnalyse(JdbcStmt* stmt, const char* sql, const SqlLiteralForms& forms = {});

// Appends the scanned form of text to out: markers become :1, :2 ... in the
// order of the text, escape sections are reduced (a procedure call to its
// name and arguments, anything else to nothing), statements are split onto
// lines. With stmt given the scan is the outermost one and sets the
// record's flags. markers is the running marker number of the analysis.
// 0 or ER_SYNTAX.
int StmtTextScan(std::string& out, const char* text, JdbcStmt* stmt, unsigned* markers,
                 const SqlLiteralForms& forms = {});

// The text with every escape clause of the long form
// "--(*vendor(name),product(ODBC) ... *)--" written as the brace form
// "{...}" that the scan and the JDBC driver read (to the database the long
// form is a comment). Quoted literals are left alone; an opener without its
// closer becomes an open brace all the same, which the scan refuses.
std::string StmtTextVendorEscapes(const char* text, const SqlLiteralForms& forms = {});

// 1 SELECT, 2 INSERT, DELETE or UPDATE, 3 anything else.
uint16_t StmtTextKind(const char* text);

// The text with every ODBC CONVERT escape ({fn CONVERT(value, SQL_VARCHAR)}
// and the like) written as a CAST to the database's name of the type, as
// nameOf(types, SQL type) gives it. The JDBC drivers pass the escape on
// with the ODBC type name, which no database knows. A CONVERT to a type
// without a name ("" from nameOf), and everything else, stays as written.
using TypeNameFn = const char* (*)(HASHTAB* types, int32_t sqlType);
std::string StmtTextConvertCasts(const char* text, TypeNameFn nameOf, HASHTAB* types,
                                 const SqlLiteralForms& forms = {});

// Overwrites every null function escape outside quoted literals ({fn null},
// {fn (null)}, { FN ()} ...) by "null" and blanks, keeping the length.
void StmtTextBlankNullFunctions(char* text, const SqlLiteralForms& forms = {});
