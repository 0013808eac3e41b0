// Parameters of agent statements: the rows and binding summaries the ODBC
// layer hands over, setting one row into the Java statement, and reading
// numbers written as text (dates as text: rowset/conv.h).
#pragma once
#include <sqltypes.h>

#include <cstddef>
#include <cstdint>

struct DATASET;
struct JdbcStmt;
struct ParamSummary;
enum class JdbcSetter : uint8_t;

// How a parameter's values are sent: the setter, and the java.sql.Types
// code of its NULL and of its output.
struct JdbcParamSend {
    int32_t javaType;
    JdbcSetter setter;
};

// Agent slot 12: the statement takes the rows over (null: none). 0 or
// ER_BAD_ARGUMENT.
int DRV_SetParamData(int32_t stmt, DATASET* rows);
// Agent slot 18: keeps a copy of count summaries, and how each parameter
// is sent. 0, ER_BAD_ARGUMENT or ER_NO_MEMORY.
int DRV_SetParamDescs(int32_t stmt, uint16_t count, const ParamSummary* summaries);
// Frees the summaries and what was looked up from them.
void JdbcFreeParamSums(JdbcStmt* stmt);

// Sets the parameters of one row into the Java statement and registers the
// output parameters of a procedure call. 0 or an ErrCode: ER_NOT_CAPABLE
// for a value form and SQL type the driver cannot pair, ER_CAST_VALUE for
// text that is not a number, ER_NUM_RANGE for a number out of the type's
// range, ER_DATETIME_FORMAT for text that is not a date or time,
// ER_LENGTH_MISMATCH for a value shorter than its length says or than its
// type needs, or a Java failure's code.
int JdbcBindParamRow(JdbcStmt* stmt, int32_t row);

// After a row of the statement failed: where the database refused an
// integer parameter's type for its place (PostgreSQL takes no integer where
// a boolean goes, and its JDBC driver types every integer), asks the
// database which places it types as boolean, and from then on sends the
// integer parameters bound there as booleans (0 false, any other value
// true) until the statement is prepared again or their SQL types change.
// True when such a place was found: the refusal came from the parse of the
// statement, which did nothing, and the row is to run again. Otherwise the
// refusal stays on the statement's list. Uses the statement's js_jniEnv.
bool JdbcLearnBooleanTargets(JdbcStmt* stmt, int32_t row);
// Forgets what JdbcLearnBooleanTargets found.
void JdbcForgetBooleanTargets(JdbcStmt* stmt);

// After a statement without output parameters ran: the Java statement lets
// go of its parameters when one of them was a long value, so that the JDBC
// driver's copies of it (and its streams over the parameter rows) go
// before the next execute. Uses the statement's js_jniEnv.
void JdbcReleaseLongParams(JdbcStmt* stmt);

// The java.sql.Types value that stands for an ODBC SQL type in setNull and
// registerOutParameter.
int32_t JdbcJavaSqlType(int32_t sqlType);

// Parameter type of parameter i (from 0): 1 input, 2 input/output, 4
// output, 5 return value; 1 for a parameter without a summary.
int16_t JdbcParamIoType(const JdbcStmt* stmt, int i);
// The SQL type of parameter i (from 0) as bound; SQL_CHAR without a summary.
int32_t JdbcParamSqlType(const JdbcStmt* stmt, int i);

// A numeric literal (blanks around it allowed): optional sign, digits with
// an optional fraction, optional exponent. ER_CAST_VALUE for anything else.
// *integral tells that it had neither fraction nor exponent; *asInt is then
// its value (ER_NUM_RANGE when that does not fit 64 bits).
int ParseNumberText(const char* text, size_t length, double* value, int64_t* asInt, bool* integral);

// Agent property 15: derives parameter types by describing generated
// queries. 0, ER_SEQUENCE or the code of a failing step.
int JdbcDescribeParamsByQuery(JdbcStmt* stmt);
