// Parameters of agent statements: how each is sent, the rows and summaries
// the ODBC layer hands over, and a row set into the Java statement.
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-param.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-jdbctypes.h"
#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-calltypes.h"
#include "drv_jdbc/stmt/j-exec-ops.h"
#include "drv_jdbc/stmt/j-paramvalue.h"
#include "drv_jdbc/stmt/j-stmt.h"
#include "odbc/entry/drv_ident.h"
#include "odbc/stmt/stmt.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"

using namespace jparam;

namespace {

// How a parameter bound as the SQL type is sent. The wide character types
// exist in the Unicode build only.
JdbcParamSend sendOf(int32_t sqlType)
{
    const JdbcTypeEntry* r = JdbcTypeSending(sqlType);
    if (!r) return {sqlType, JdbcSetter::None};
    const SqlTypeRow* t = SqlTypeRowOf(sqlType);
    const bool refused = t && (t->flags & SQLT_WIDE) && !drv_is_wide();
    return {r->code, refused ? JdbcSetter::None : r->setter};
}

// A parameter without a summary is sent as CHAR.
constexpr JdbcParamSend kUnsummed = {JdbcTypeSending(SQL_CHAR)->code, JdbcTypeSending(SQL_CHAR)->setter};

JdbcParamSend paramSend(const JdbcStmt* s, int i)
{
    if (i < 0 || i >= s->js_nParamSums || !s->js_paramSends) return kUnsummed;
    return s->js_paramSends[i];
}


bool isIntegerSetter(JdbcSetter k)
{
    return k == JdbcSetter::Byte || k == JdbcSetter::Short || k == JdbcSetter::Int || k == JdbcSetter::Long;
}

// Parameter i is an integer whose place the database types as boolean.
bool booleanTarget(const JdbcStmt* s, int i)
{
    return s->js_boolTargets && i < s->js_nParamSums && s->js_boolTargets[i];
}

// The database refused a value of one type where it takes another (a column
// assigned, an operator or function applied): PostgreSQL's datatype
// mismatch and undefined function.
bool typeRefused(const JdbcStmt* s)
{
    const AgentErr* head = s->js_errors.head;
    return head && head->sqlstate &&
           (strncmp(head->sqlstate, "42804", 5) == 0 || strncmp(head->sqlstate, "42883", 5) == 0);
}

constexpr int32_t kJavaBoolean = jtypes::javaCode("BOOLEAN");
constexpr int32_t kJavaBit = jtypes::javaCode("BIT");
constexpr int32_t kJavaOther = jtypes::javaCode("OTHER");

}  // namespace

int32_t JdbcJavaSqlType(int32_t sqlType)
{
    return sendOf(sqlType).javaType;
}

int16_t JdbcParamIoType(const JdbcStmt* s, int i)
{
    if (i < 0 || i >= s->js_nParamSums || !s->js_paramSums) return SQL_PARAM_INPUT;
    return s->js_paramSums[i].pb_ioType;
}

int32_t JdbcParamSqlType(const JdbcStmt* s, int i)
{
    if (i < 0 || i >= s->js_nParamSums || !s->js_paramSums) return SQL_CHAR;
    return s->js_paramSums[i].pb_sqlType;
}

int JdbcBindParamRow(JdbcStmt* s, int32_t row)
{
    jobject ps = s->js_jstmt;
    JNIEnv* env = s->js_jniEnv;
    // A statement made since the last row holds no values to clear.
    if (ps && s->js_valuesSet) {
        jCall<JM_PreparedStatement_clearParameters>(s, ps);
        s->js_valuesSet = 0;
    }
    DATASET* params = s->js_params;
    if (!params || !ps) return 0;
    if (params->ds_ncols > 0) s->js_valuesSet = 1;
    if (row < 0 || row >= params->ds_nrows) return ER_PARAM_COUNT;
    const bool call = (s->js_flags & JSF_CALL) != 0;
    std::vector<uint16_t> outputs;
    for (int i = 0; i < params->ds_ncols; i++) {
        JFrame frame(env, 16);
        const DSCOL* col = &params->ds_cols[i];
        const int idx = i + 1;
        const JdbcParamSend send = paramSend(s, i);
        const int16_t P = JdbcParamIoType(s, i);
        const bool outputOnly = call && (P == SQL_PARAM_OUTPUT || P == SQL_RETURN_VALUE);
        int rc;
        if (outputOnly) {
            // A value given for a pure output would make it an input of
            // the call, which then no longer matches the procedure.
            rc = 0;
        } else if (col->dc_ind[row] == IND_NULL) {
            // A NULL has no value to convert: typed as bound, a database
            // that types strictly refuses it for a column of another type.
            const int32_t type = booleanTarget(s, i) ? kJavaBoolean : send.javaType;
            rc = jCall<JM_PreparedStatement_setNull>(s, ps, idx, s->js_conn->jc_untypedNull ? kJdbcNullType : type);
        } else {
            // A long value for a long type goes as a stream from its cell,
            // which stays until the statement has run.
            Param v;
            rc = readCell(col, row, &v, isStream(send.setter));
            if (rc == 0) {
                rc = booleanTarget(s, i) ? bindIntegerAsBoolean(s, ps, idx, send.setter, v)
                                         : bindValue(s, ps, idx, send.setter, v);
            }
        }
        // A return value is an output like any other: without registering
        // it the call has nowhere to put it.
        if (rc == 0 && call &&
            (P == SQL_PARAM_INPUT_OUTPUT || P == SQL_PARAM_OUTPUT || P == SQL_RETURN_VALUE)) {
            int32_t javaType = send.javaType;
            int16_t sqlType = 0;
            JdbcCallOut(s, static_cast<int>(outputs.size()), &javaType, &sqlType);
            outputs.push_back(static_cast<uint16_t>(i));
            rc = jCall<JM_CallableStatement_registerOutParameter>(s, ps, idx, javaType);
            if (rc == 0) s->js_flags |= JSF_OUT_PARAMS;
        }
        if (rc) return rc;
    }
    // Outputs not yet described as these: described now, and registered
    // again as the database's types.
    if (!outputs.empty() && JdbcCallOutsWanted(s) &&
        !(s->js_callOuts && s->js_callOuts->markers == outputs && !s->js_callOuts->provisional)) {
        if (int rc = JdbcLearnCallOuts(s, outputs, false)) return rc;
        for (size_t k = 0; k < outputs.size(); k++) {
            int32_t javaType = 0;
            int16_t sqlType = 0;
            if (!JdbcCallOut(s, static_cast<int>(k), &javaType, &sqlType)) break;
            if (int rc = jCall<JM_CallableStatement_registerOutParameter>(s, ps, outputs[k] + 1, javaType)) return rc;
        }
    }
    s->js_flags &= static_cast<uint16_t>(~JSF_PARAMS_CHANGED);
    return 0;
}

void JdbcReleaseLongParams(JdbcStmt* s)
{
    const DATASET* params = s->js_params;
    if (!params || !s->js_jstmt || (s->js_flags & JSF_CALL)) return;
    for (int i = 0; i < params->ds_ncols; i++) {
        if (DS_IsLongType(params->ds_cols[i].dc_type)) {
            jCall<JM_PreparedStatement_clearParameters>(s, s->js_jstmt);
            s->js_valuesSet = 0;
            return;
        }
    }
}

bool JdbcLearnBooleanTargets(JdbcStmt* s, int32_t row)
{
    JdbcConn* c = s->js_conn;
    const DATASET* params = s->js_params;
    if (!c || !JdbcTypesBooleansByPlace(c) || !params || !s->js_jstmt || (s->js_flags & JSF_CALL) || JdbcUsesPlainStatement(s) ||
        !typeRefused(s))
        return false;
    std::vector<int> asked;
    for (int i = 0; i < params->ds_ncols && i < s->js_nParamSums; i++)
        if (isIntegerSetter(paramSend(s, i).setter) && !booleanTarget(s, i)) asked.push_back(i);
    if (asked.empty()) return false;
    if (!s->js_boolTargets) {
        s->js_boolTargets = static_cast<uint8_t*>(calloc(s->js_nParamSums, 1));
        if (!s->js_boolTargets) return false;
    }
    // The refusal is the answer unless a boolean place is found.
    AgentErrList refusal{};
    AgentErrMove(&refusal, &s->js_errors);
    bool learnt = false;
    {
        // The row as it was sent, its integers as values of no type (a NULL
        // of no type would keep the type set before): the database types
        // them by their places.
        JNIEnv* env = s->js_jniEnv;
        JFrame frame(env, 16);
        jobject ps = s->js_jstmt;
        int rc = JdbcBindParamRow(s, row);
        for (size_t k = 0; rc == 0 && k < asked.size(); k++)
            rc = jCall<JM_PreparedStatement_setObjectTyped>(s, ps, asked[k] + 1, JValueText{"0", 1, 0}, kJavaOther);
        JLocal<jobject> md(env);
        if (rc == 0) rc = jCall<JM_PreparedStatement_getParameterMetaData>(s, ps, md.out());
        for (size_t k = 0; rc == 0 && md && k < asked.size(); k++) {
            jint type = 0;
            rc = jCall<JM_PMD_getParameterType>(s, md.get(), &type, asked[k] + 1);
            if (rc == 0 && (type == kJavaBoolean || type == kJavaBit)) {
                s->js_boolTargets[asked[k]] = 1;
                learnt = true;
            }
        }
    }
    AgentErrClear(&s->js_errors);
    if (!learnt) AgentErrMove(&s->js_errors, &refusal);
    AgentErrClear(&refusal);
    return learnt;
}

void JdbcForgetBooleanTargets(JdbcStmt* s)
{
    free(s->js_boolTargets);
    s->js_boolTargets = nullptr;
}

int DRV_SetParamData(int32_t stmt, DATASET* rows)
{
    JdbcStmt* s = JdbcStmtLookup(stmt);
    if (!s) return ER_BAD_ARGUMENT;
    if (s->js_params && s->js_params != rows) {
        DS_Free(s->js_params);
        free(s->js_params);
    }
    s->js_params = rows;
    s->js_flags |= JSF_PARAMS_CHANGED;
    return 0;
}

int DRV_SetParamDescs(int32_t stmt, uint16_t count, const ParamSummary* summaries)
{
    JdbcStmt* s = JdbcStmtLookup(stmt);
    if (!s) return ER_BAD_ARGUMENT;
    if (count && !summaries) return ER_BAD_ARGUMENT;
    ParamSummary* copy = nullptr;
    JdbcParamSend* sends = nullptr;
    if (count) {
        copy = static_cast<ParamSummary*>(malloc(sizeof(ParamSummary) * count));
        sends = static_cast<JdbcParamSend*>(malloc(sizeof(JdbcParamSend) * count));
        if (!copy || !sends) {
            free(copy);
            free(sends);
            return ER_NO_MEMORY;
        }
        memcpy(copy, summaries, sizeof(ParamSummary) * count);
        // Looked up once here, per execute, not for every value of an array.
        for (uint16_t i = 0; i < count; i++) sends[i] = sendOf(copy[i].pb_sqlType);
    }
    bool same = count == s->js_nParamSums;
    for (uint16_t i = 0; same && i < count; i++)
        same = copy[i].pb_sqlType == s->js_paramSums[i].pb_sqlType && copy[i].pb_ioType == s->js_paramSums[i].pb_ioType;
    if (!same) {
        JdbcCallOutsRebound(s);
        JdbcForgetBooleanTargets(s);
    }
    JdbcFreeParamSums(s);
    s->js_paramSums = copy;
    s->js_paramSends = sends;
    s->js_nParamSums = count;
    s->js_flags |= JSF_PARAMS_CHANGED;
    return 0;
}

void JdbcFreeParamSums(JdbcStmt* s)
{
    JdbcForgetBooleanTargets(s);
    free(s->js_paramSums);
    free(s->js_paramSends);
    s->js_paramSums = nullptr;
    s->js_paramSends = nullptr;
    s->js_nParamSums = 0;
}
