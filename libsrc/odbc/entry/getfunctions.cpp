/*
 * Answers which ODBC functions the driver supports. The ids come from a fixed list and from the
 * catalog rows, and are gathered once into two tables, an array of flags and a bitmap. Queries
 * then read these tables, either copying one whole or looking up a single id.
 */
#include "odbc/entry/getfunctions.h"

#include <cstring>

#include "agent/agent_catalog.h"

namespace {

constexpr int kOdbc2Count = 100;     // SQL_API_ALL_FUNCTIONS answers 100 entries
constexpr int kOdbc3Words = 250;     // SQL_API_ODBC3_ALL_FUNCTIONS answers 250 words

// Every function the driver exports (in either width), by function id: the
// catalog functions of their rows, and these.
constexpr uint16_t kFunctions[] = {
    SQL_API_SQLALLOCCONNECT,   SQL_API_SQLALLOCENV,       SQL_API_SQLALLOCSTMT,      SQL_API_SQLBINDCOL,
    SQL_API_SQLCANCEL,         SQL_API_SQLCOLATTRIBUTE,   SQL_API_SQLCONNECT,        SQL_API_SQLDESCRIBECOL,
    SQL_API_SQLDISCONNECT,     SQL_API_SQLERROR,          SQL_API_SQLEXECDIRECT,     SQL_API_SQLEXECUTE,
    SQL_API_SQLFETCH,          SQL_API_SQLFREECONNECT,    SQL_API_SQLFREEENV,        SQL_API_SQLFREESTMT,
    SQL_API_SQLGETCURSORNAME,  SQL_API_SQLNUMRESULTCOLS,  SQL_API_SQLPREPARE,        SQL_API_SQLROWCOUNT,
    SQL_API_SQLSETCURSORNAME,  SQL_API_SQLSETPARAM,       SQL_API_SQLTRANSACT,       SQL_API_SQLBULKOPERATIONS,
    SQL_API_SQLDRIVERCONNECT,  SQL_API_SQLGETCONNECTOPTION, SQL_API_SQLGETDATA,      SQL_API_SQLGETFUNCTIONS,
    SQL_API_SQLGETINFO,        SQL_API_SQLGETSTMTOPTION,  SQL_API_SQLPARAMDATA,      SQL_API_SQLPUTDATA,
    SQL_API_SQLSETCONNECTOPTION, SQL_API_SQLSETSTMTOPTION, SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLEXTENDEDFETCH,
    SQL_API_SQLMORERESULTS,    SQL_API_SQLNATIVESQL,      SQL_API_SQLNUMPARAMS,      SQL_API_SQLPARAMOPTIONS,
    SQL_API_SQLSETPOS,         SQL_API_SQLBINDPARAMETER,  SQL_API_SQLALLOCHANDLE,    SQL_API_SQLCLOSECURSOR,
    SQL_API_SQLCOPYDESC,       SQL_API_SQLENDTRAN,        SQL_API_SQLFREEHANDLE,     SQL_API_SQLGETCONNECTATTR,
    SQL_API_SQLGETDESCFIELD,   SQL_API_SQLGETDESCREC,     SQL_API_SQLGETDIAGFIELD,   SQL_API_SQLGETDIAGREC,
    SQL_API_SQLGETENVATTR,     SQL_API_SQLGETSTMTATTR,    SQL_API_SQLSETCONNECTATTR, SQL_API_SQLSETDESCFIELD,
    SQL_API_SQLSETDESCREC,     SQL_API_SQLSETENVATTR,     SQL_API_SQLSETSTMTATTR,    SQL_API_SQLFETCHSCROLL,
};

// The same set in the two layouts ODBC asks for: odbc2 has one entry per id below 100, odbc3 one
// bit per id, 16 to a word.
struct FunctionLists {
    uint16_t odbc2[kOdbc2Count];
    uint16_t odbc3[kOdbc3Words];
    FunctionLists() : odbc2{}, odbc3{}
    {
        for (uint16_t id : kFunctions) add(id);
        for (int r = 0; r < CAT_FUNCTIONS; ++r) add(static_cast<uint16_t>(kCatalogRows[r].api));
    }
    // id must be below 4000, the number of bits in odbc3; adding an id twice changes nothing.
    void add(uint16_t id)
    {
        if (id < kOdbc2Count) odbc2[id] = 1;
        // The high bits choose the word and the low four the bit: id 1001 is word 62, bit 9, as 62
        // * 16 + 9 = 1001.
        odbc3[id >> 4] = static_cast<uint16_t>(odbc3[id >> 4] | (1u << (id & 0xF)));
    }
};

const FunctionLists& lists()
{
    // Built on first use; C++ runs this initialization once even when threads arrive together, and
    // the tables are constant afterwards.
    static const FunctionLists l;
    return l;
}

}  // namespace

int FunctionSupported(uint32_t id)
{
    // Keeps the index inside the bitmap: 250 * 16 = 4000, so 3999 is the last id looked up.
    if (id >= kOdbc3Words * 16) return 0;
    return (lists().odbc3[id >> 4] >> (id & 0xF)) & 1;
}

SQLRETURN GetFunctionsImpl(Conn*, SQLUSMALLINT id, SQLUSMALLINT* out)
{
    if (!out) return SQL_SUCCESS;
    const FunctionLists& l = lists();
    // Must come before the test against kOdbc2Count: this id is 0, which would otherwise be
    // answered with a single entry.
    if (id == SQL_API_ALL_FUNCTIONS) {
        memcpy(out, l.odbc2, sizeof l.odbc2);
    } else if (id == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // out must have room for all 250 words here, and for 100 in the branch above; no size is
        // passed to check.
        memcpy(out, l.odbc3, sizeof l.odbc3);
    } else if (id < kOdbc2Count) {
        *out = l.odbc2[id];
    } else {
        // 100 is no function; ids past the bitmap's 4000 bits are not served.
        *out = id == kOdbc2Count ? 0 : static_cast<uint16_t>(FunctionSupported(id));
    }
    return SQL_SUCCESS;
}
