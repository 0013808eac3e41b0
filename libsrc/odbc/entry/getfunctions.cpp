#include "odbc/entry/getfunctions.h"

#include <cstring>

#include "odbc/handles/calldesc.h"

namespace {

constexpr int kOdbc2Count = 100;     // SQL_API_ALL_FUNCTIONS answers 100 entries
constexpr int kOdbc3Words = 250;     // SQL_API_ODBC3_ALL_FUNCTIONS answers 250 words

// Every function the driver exports (in either width), by function id.
bool listed(uint32_t id)
{
    return (id >= 1 && id <= 24) || (id >= 40 && id <= 54) || id == 56 || (id >= 58 && id <= 68) || id == 70 ||
           id == 72 || id == 1001 || (id >= 1003 && id <= 1012) || id == 1014 || (id >= 1016 && id <= 1021);
}

// Dispatched functions by id: one answers only while its worker exists.
struct ById {
    uint16_t id;
    CallDescId cd;
};
constexpr ById kDispatched[] = {
    {SQL_API_SQLBULKOPERATIONS, CD_BulkOperations}, {SQL_API_SQLCOLUMNPRIVILEGES, CD_ColumnPrivileges},
    {SQL_API_SQLCOLUMNS, CD_Columns}, {SQL_API_SQLEXTENDEDFETCH, CD_ExtendedFetch},
    {SQL_API_SQLFOREIGNKEYS, CD_ForeignKeys}, {SQL_API_SQLGETINFO, CD_GetInfo},
    {SQL_API_SQLGETTYPEINFO, CD_GetTypeInfo}, {SQL_API_SQLPRIMARYKEYS, CD_PrimaryKeys},
    {SQL_API_SQLTABLEPRIVILEGES, CD_TablePrivileges}, {SQL_API_SQLPROCEDURECOLUMNS, CD_ProcedureColumns},
    {SQL_API_SQLPROCEDURES, CD_Procedures}, {SQL_API_SQLSETPOS, CD_SetPos},
    {SQL_API_SQLSPECIALCOLUMNS, CD_SpecialColumns}, {SQL_API_SQLSTATISTICS, CD_Statistics},
    {SQL_API_SQLTABLES, CD_Tables}, {SQL_API_SQLBINDCOL, CD_BindCol}, {SQL_API_SQLBINDPARAMETER, CD_BindParameter},
    {SQL_API_SQLCLOSECURSOR, CD_CloseCursor}, {SQL_API_SQLCOLATTRIBUTE, CD_ColAttribute},
    {SQL_API_SQLCOPYDESC, CD_CopyDesc}, {SQL_API_SQLDESCRIBECOL, CD_DescribeCol},
    {SQL_API_SQLDESCRIBEPARAM, CD_DescribeParam}, {SQL_API_SQLEXECDIRECT, CD_ExecDirect},
    {SQL_API_SQLEXECUTE, CD_Execute}, {SQL_API_SQLFETCH, CD_Fetch}, {SQL_API_SQLFETCHSCROLL, CD_FetchScroll},
    {SQL_API_SQLFREESTMT, CD_FreeStmt}, {SQL_API_SQLGETCURSORNAME, CD_GetCursorName},
    {SQL_API_SQLGETDATA, CD_GetData}, {SQL_API_SQLGETDESCFIELD, CD_GetDescField},
    {SQL_API_SQLGETDESCREC, CD_GetDescRec}, {SQL_API_SQLGETSTMTATTR, CD_GetStmtAttr},
    {SQL_API_SQLGETSTMTOPTION, CD_GetStmtOption}, {SQL_API_SQLMORERESULTS, CD_MoreResults},
    {SQL_API_SQLNATIVESQL, CD_NativeSql}, {SQL_API_SQLNUMPARAMS, CD_NumParams},
    {SQL_API_SQLNUMRESULTCOLS, CD_NumResultCols}, {SQL_API_SQLPARAMDATA, CD_ParamData},
    {SQL_API_SQLPARAMOPTIONS, CD_ParamOptions}, {SQL_API_SQLPREPARE, CD_Prepare}, {SQL_API_SQLPUTDATA, CD_PutData},
    {SQL_API_SQLROWCOUNT, CD_RowCount}, {SQL_API_SQLSETCURSORNAME, CD_SetCursorName},
    {SQL_API_SQLSETDESCFIELD, CD_SetDescField}, {SQL_API_SQLSETDESCREC, CD_SetDescRec},
    {SQL_API_SQLSETPARAM, CD_SetParam}, {SQL_API_SQLSETSTMTATTR, CD_SetStmtAttr},
    {SQL_API_SQLSETSTMTOPTION, CD_SetStmtOption},
};

bool works(uint32_t id)
{
    for (const ById& e : kDispatched)
        if (e.id == id) return g_callDescs[e.cd].impl != NotImplemented;
    return true;
}

struct FunctionLists {
    uint16_t odbc2[kOdbc2Count];
    uint16_t odbc3[kOdbc3Words];
    FunctionLists() : odbc2{}, odbc3{}
    {
        for (uint32_t id = 1; id < kOdbc3Words * 16; ++id) {
            if (!listed(id) || !works(id)) continue;
            if (id < kOdbc2Count) odbc2[id] = 1;
            odbc3[id >> 4] = static_cast<uint16_t>(odbc3[id >> 4] | (1u << (id & 0xF)));
        }
    }
};

const FunctionLists& lists()
{
    static const FunctionLists l;
    return l;
}

}  // namespace

int FunctionSupported(uint32_t id)
{
    if (id >= kOdbc3Words * 16) return 0;
    return (lists().odbc3[id >> 4] >> (id & 0xF)) & 1;
}

SQLRETURN GetFunctionsImpl(void*, CallArgs& a)
{
    const uint16_t id = a.u16();
    auto* out = a.ptr<uint16_t>();
    if (!out) return SQL_SUCCESS;
    const FunctionLists& l = lists();
    if (id == SQL_API_ALL_FUNCTIONS) {
        memcpy(out, l.odbc2, sizeof l.odbc2);
    } else if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
        memcpy(out, l.odbc3, sizeof l.odbc3);
    } else if (id < kOdbc2Count) {
        *out = l.odbc2[id];
    } else {
        // 100 is no function; ids past the bitmap's 4000 bits are not served.
        *out = id == kOdbc2Count ? 0 : static_cast<uint16_t>(FunctionSupported(id));
    }
    return SQL_SUCCESS;
}
