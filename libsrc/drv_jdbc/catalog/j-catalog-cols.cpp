#include "drv_jdbc/catalog/j-catalog-cols.h"

#include <sqlext.h>

#include <cstring>

#include "drv_jdbc/jni/j-common-wrap.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "rowset/coldesc.h"
#include "rowset/dataset.h"
#include "util/utalloc.h"

namespace {

enum Shape : uint8_t { T128, T254, S, I, SB, C1 };
enum Null : uint8_t { NN = SQL_NO_NULLS, N = SQL_NULLABLE, U = SQL_NULLABLE_UNKNOWN };

struct Col {
    const char* name;
    Shape shape;
    Null null;
};

constexpr Col kTypeInfo[] = {
    {"TYPE_NAME", T128, NN},       {"DATA_TYPE", S, NN},         {"COLUMN_SIZE", I, N},
    {"LITERAL_PREFIX", T128, N},   {"LITERAL_SUFFIX", T128, N},  {"CREATE_PARAMS", T128, N},
    {"NULLABLE", S, NN},           {"CASE_SENSITIVE", SB, NN},   {"SEARCHABLE", S, NN},
    {"UNSIGNED_ATTRIBUTE", SB, N}, {"FIXED_PREC_SCALE", SB, NN}, {"AUTO_UNIQUE_VALUE", SB, N},
    {"LOCAL_TYPE_NAME", T128, N},  {"MINIMUM_SCALE", S, N},      {"MAXIMUM_SCALE", S, N},
    {"SQL_DATA_TYPE", S, NN},      {"SQL_DATETIME_SUB", S, N},   {"NUM_PREC_RADIX", S, N},
    {"INTERVAL_PRECISION", S, N},
};
constexpr Col kProcedureColumns[] = {
    {"PROCEDURE_CAT", T128, N},   {"PROCEDURE_SCHEM", T128, N},  {"PROCEDURE_NAME", T128, NN},
    {"COLUMN_NAME", T128, NN},    {"COLUMN_TYPE", S, NN},        {"DATA_TYPE", S, NN},
    {"TYPE_NAME", T128, NN},      {"COLUMN_SIZE", I, N},         {"BUFFER_LENGTH", I, N},
    {"DECIMAL_DIGITS", S, N},     {"NUM_PREC_RADIX", S, N},      {"NULLABLE", S, NN},
    {"REMARKS", T254, N},         {"COLUMN_DEF", T254, N},       {"SQL_DATA_TYPE", S, NN},
    {"SQL_DATETIME_SUB", S, N},   {"CHAR_OCTET_LENGTH", I, N},   {"ORDINAL_POSITION", I, NN},
    {"IS_NULLABLE", T128, NN},
};
constexpr Col kTables[] = {
    {"TABLE_CAT", T128, U}, {"TABLE_SCHEM", T128, U}, {"TABLE_NAME", T128, U},
    {"TABLE_TYPE", T128, U}, {"REMARKS", T254, U},
};
constexpr Col kStatistics[] = {
    {"TABLE_CAT", T128, N},      {"TABLE_SCHEM", T128, N}, {"TABLE_NAME", T128, NN},
    {"NON_UNIQUE", SB, N},       {"INDEX_QUALIFIER", T128, N}, {"INDEX_NAME", T128, N},
    {"TYPE", S, NN},             {"ORDINAL_POSITION", S, N}, {"COLUMN_NAME", T128, N},
    {"ASC_OR_DESC", C1, N},      {"CARDINALITY", I, N},    {"PAGES", I, N},
    {"FILTER_CONDITION", T128, N},
};
// The procedures' columns, then the specific name that tells one of a
// name's overloads from another (read, never handed out).
constexpr Col kProceduresNamed[] = {
    {"PROCEDURE_CAT", T128, N},  {"PROCEDURE_SCHEM", T128, N},  {"PROCEDURE_NAME", T128, NN},
    {"NUM_INPUT_PARAMS", S, N},  {"NUM_OUTPUT_PARAMS", S, N},   {"NUM_RESULT_SETS", S, N},
    {"REMARKS", T254, N},        {"PROCEDURE_TYPE", S, N},      {"SPECIFIC_NAME", T128, N},
};
constexpr Col kFunctions[] = {
    {"FUNCTION_CAT", T128, N}, {"FUNCTION_SCHEM", T128, N}, {"FUNCTION_NAME", T128, NN},
    {"REMARKS", T254, N},      {"FUNCTION_TYPE", S, N},     {"SPECIFIC_NAME", T128, N},
};
constexpr Col kColumns[] = {
    {"TABLE_CAT", T128, N},      {"TABLE_SCHEM", T128, N},      {"TABLE_NAME", T128, NN},
    {"COLUMN_NAME", T128, NN},   {"DATA_TYPE", S, NN},          {"TYPE_NAME", T128, NN},
    {"COLUMN_SIZE", I, N},       {"BUFFER_LENGTH", I, N},       {"DECIMAL_DIGITS", S, N},
    {"NUM_PREC_RADIX", S, N},    {"NULLABLE", S, NN},           {"REMARKS", T254, N},
    {"COLUMN_DEF", T254, N},     {"SQL_DATA_TYPE", S, NN},      {"SQL_DATETIME_SUB", S, N},
    {"CHAR_OCTET_LENGTH", I, N}, {"ORDINAL_POSITION", I, NN},   {"IS_NULLABLE", T128, NN},
};
constexpr Col kSpecialColumns[] = {
    {"SCOPE", S, N},       {"COLUMN_NAME", T128, NN}, {"DATA_TYPE", S, NN},     {"TYPE_NAME", T128, NN},
    {"COLUMN_SIZE", I, N}, {"BUFFER_LENGTH", I, N},   {"DECIMAL_DIGITS", S, N}, {"PSEUDO_COLUMN", S, N},
};
constexpr Col kPrimaryKeys[] = {
    {"TABLE_CAT", T128, N},    {"TABLE_SCHEM", T128, N}, {"TABLE_NAME", T128, NN},
    {"COLUMN_NAME", T128, NN}, {"KEY_SEQ", S, NN},       {"PK_NAME", T128, N},
};
constexpr Col kForeignKeys[] = {
    {"PKTABLE_CAT", T128, N},    {"PKTABLE_SCHEM", T128, N}, {"PKTABLE_NAME", T128, NN},
    {"PKCOLUMN_NAME", T128, NN}, {"FKTABLE_CAT", T128, N},   {"FKTABLE_SCHEM", T128, N},
    {"FKTABLE_NAME", T128, NN},  {"FKCOLUMN_NAME", T128, NN}, {"KEY_SEQ", S, NN},
    {"UPDATE_RULE", S, N},       {"DELETE_RULE", S, N},      {"FK_NAME", T128, N},
    {"PK_NAME", T128, N},        {"DEFERRABILITY", S, N},
};
constexpr Col kTablePrivileges[] = {
    {"TABLE_CAT", T128, N}, {"TABLE_SCHEM", T128, N}, {"TABLE_NAME", T128, NN}, {"GRANTOR", T128, N},
    {"GRANTEE", T128, NN},  {"PRIVILEGE", T128, NN},  {"IS_GRANTABLE", T128, N},
};
constexpr Col kColumnPrivileges[] = {
    {"TABLE_CAT", T128, N}, {"TABLE_SCHEM", T128, N}, {"TABLE_NAME", T128, NN}, {"COLUMN_NAME", T128, NN},
    {"GRANTOR", T128, N},   {"GRANTEE", T128, NN},    {"PRIVILEGE", T128, NN},  {"IS_GRANTABLE", T128, N},
};

struct ColumnSet {
    const Col* cols;
    int count;
};

template <size_t N>
constexpr ColumnSet set(const Col (&c)[N])
{
    return {c, static_cast<int>(N)};
}

ColumnSet setOf(int kind)
{
    switch (kind) {
    case CK_TYPE_INFO: return set(kTypeInfo);
    case CK_PROCEDURE_COLUMNS: return set(kProcedureColumns);
    case CK_TABLES: return set(kTables);
    case CK_STATISTICS: return set(kStatistics);
    case CK_PROCEDURES: return {kProceduresNamed, 8};
    case CK_PROCEDURES_NAMED: return set(kProceduresNamed);
    case CK_FUNCTIONS: return set(kFunctions);
    case CK_COLUMNS: return set(kColumns);
    case CK_SPECIAL_COLUMNS: return set(kSpecialColumns);
    case CK_PRIMARY_KEYS: return set(kPrimaryKeys);
    case CK_FOREIGN_KEYS: return set(kForeignKeys);
    case CK_TABLE_PRIVILEGES: return set(kTablePrivileges);
    case CK_COLUMN_PRIVILEGES: return set(kColumnPrivileges);
    default: return {nullptr, 0};
    }
}

void text(COLDESC* cd, int size, bool wide)
{
    cd->cd_type16 = static_cast<int16_t>(wide ? SQL_WVARCHAR : SQL_VARCHAR);
    cd->cd_precision = size;
    cd->cd_dispsize = size;
    cd->cd_bindtype = wide ? BT_WSTRING : BT_CSTRING;
    cd->cd_buflen = size + 1;
}

// A boolean Java column behind a SMALLINT column: stored as a bit.
bool javaBoolean(JdbcStmt* s, int position, int javaCols)
{
    if (!s->js_rsmd || position > javaCols) return false;
    jint type = 0;
    if (jCall<JM_RSMD_getColumnType>(s, s->js_rsmd, &type, position)) return false;
    return type != 5;
}

}  // namespace

void JdbcCatalogColumns(JdbcStmt* s, int kind, int javaCols)
{
    const ColumnSet cs = setOf(kind);
    if (s->js_cols) ColDescFree(s->js_cols, s->js_nCols);
    auto* cols = static_cast<COLDESC*>(s_alloc(static_cast<size_t>(cs.count), sizeof(COLDESC)));
    const bool wide = s->js_wide != 0;
    for (int i = 0; i < cs.count; i++) {
        const Col& c = cs.cols[i];
        COLDESC* cd = &cols[i];
        strncpy(cd->cd_name, c.name, sizeof cd->cd_name - 1);
        cd->cd_flags = c.null | (3 << 4);
        switch (c.shape) {
        case T128: text(cd, 128, wide); break;
        case T254: text(cd, 254, wide); break;
        case C1: text(cd, 1, false); break;
        case I:
            cd->cd_type16 = SQL_INTEGER;
            cd->cd_precision = 10;
            cd->cd_dispsize = 11;
            cd->cd_bindtype = BT_INTEGER;
            cd->cd_buflen = 4;
            break;
        case S:
        case SB:
            cd->cd_type16 = SQL_SMALLINT;
            cd->cd_precision = 5;
            cd->cd_dispsize = 6;
            cd->cd_bindtype = BT_SMALLINT;
            cd->cd_buflen = 2;
            if (c.shape == SB && javaBoolean(s, i + 1, javaCols)) {
                cd->cd_bindtype = BT_BIT;
                cd->cd_buflen = 1;
            }
            break;
        }
        cd->cd_sqltype = cd->cd_type16;
    }
    s->js_cols = cols;
    s->js_nCols = static_cast<uint16_t>(cs.count);
    s->js_flags |= JSF_DESCRIBED;
}
