#include "drv_jdbc/catalog/j-catalog-fix.h"

#include <sqlext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drv_jdbc/catalog/j-catalog-rows.h"
#include "drv_jdbc/conn/j-conn.h"
#include "drv_jdbc/info/j-jdbctypes.h"
#include "drv_jdbc/pgjdbc/pg-facts.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "rowset/cell.h"
#include "rowset/dataset.h"
#include "rowset/typesize.h"

namespace {

// ---- cells ----------------------------------------------------------------------------------

DSCOL* colAt(DATASET* ds, int c)
{
    return c >= 0 && c < ds->ds_ncols ? &ds->ds_cols[c] : nullptr;
}

bool isNull(DSCOL* c, int32_t r)
{
    return c->dc_ind[r] == IND_NULL;
}

void markValue(DSCOL* c, int32_t r)
{
    if (c) c->dc_ind[r] = IND_VALUE;
}

// A whole number of an integer cell; 0 for a cell of another type.
int32_t getInt(DSCOL* c, int32_t r)
{
    const Cell v = CellRead(*c, r);
    if (v.kind == CellKind::Signed) return static_cast<int32_t>(v.i);
    if (v.kind == CellKind::Unsigned) return static_cast<int32_t>(v.u);
    return 0;
}

// Into an integer cell; a cell of another type stays as it is.
void setInt(DSCOL* c, int32_t r, int32_t v)
{
    CellWrite(c, r, Cell::Signed(v));
}

// Into an integer field that may be missing (c null); -1 stands for none:
// such a cell is NULL, whatever Java put there.
void putOrNull(DSCOL* c, int32_t r, int32_t value)
{
    if (!c) return;
    setInt(c, r, value);
    c->dc_ind[r] = value == -1 ? IND_NULL : IND_VALUE;
}

// An integer field that may be missing: -1 stands for none.
int32_t intOr(DSCOL* c, int32_t r, int32_t none)
{
    return c && !isNull(c, r) ? getInt(c, r) : none;
}

}  // namespace

void CatalogCellSetText(DSCOL* c, int32_t r, const char* text)
{
    const size_t n = strlen(text);
    const CellKind kind = CellKindOf(c->dc_type);
    ErrCode rc = ER_GENERAL;
    if (kind == CellKind::Wide) {
        const std::u16string units(text, text + n);
        rc = CellWrite(c, r, Cell::Of(kind, units.data(), 2 * units.size()));
    } else if (kind == CellKind::Text) {
        rc = CellWrite(c, r, Cell::Of(kind, text, n));
    }
    if (rc == ER_NONE || rc == ER_TRUNCATED) c->dc_ind[r] = IND_VALUE;
}

namespace {

// The row's text in a text cell of either width, as ASCII-compatible bytes
// (other characters of a wide cell become '?'): enough to compare names.
std::string getText(DSCOL* c, int32_t r)
{
    if (!c || isNull(c, r)) return {};
    const Cell v = CellRead(*c, r);
    std::string out;
    if (v.kind == CellKind::Wide) {
        for (uint64_t i = 0; i + 1 < v.len; i += 2) {
            char16_t u;
            memcpy(&u, v.p + i, 2);
            out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
        }
    } else if (v.kind == CellKind::Text && v.p) {
        out.assign(reinterpret_cast<const char*>(v.p), static_cast<size_t>(v.len));
    }
    return out;
}

bool enoughColumns(const DATASET* rows, int n)
{
    return rows && rows->ds_ncols >= n;
}

}  // namespace

CatalogTypeHow CatalogHowOf(const JdbcStmt* s)
{
    return {s->js_conn->jc_options.co_jet, s->js_conn->jc_odbcVersion == 3, s->js_wide, JdbcHasPgTypes(s->js_conn)};
}

void CatalogTypeMap(DATASET* rows, int32_t r, const CatalogTypeCols& m, const CatalogTypeHow& how)
{
    DSCOL* dt = colAt(rows, m.dataType);
    if (!dt) return;
    DSCOL* name = colAt(rows, m.typeName);
    DSCOL* size = colAt(rows, m.columnSize);
    DSCOL* buf = colAt(rows, m.bufferLength);
    DSCOL* digits = colAt(rows, m.decimalDigits);
    DSCOL* radix = colAt(rows, m.radix);
    DSCOL* sqlType = colAt(rows, m.sqlDataType);
    DSCOL* sub = colAt(rows, m.datetimeSub);
    DSCOL* octet = colAt(rows, m.octetLength);

    // What the values are, as SQLDescribeCol starts from them: a type the
    // database names may read as another than its Java type says.
    const std::string typeName = name ? CatalogCellText(*name, r) : std::string();
    const JavaColumnInfo given{getInt(dt, r), intOr(size, r, -1), intOr(digits, r, 0), intOr(size, r, -1),
                               typeName.c_str()};
    const JavaColumnInfo values = JdbcValuesOf(given, how.postgres != 0);
    const int32_t java = values.javaType;
    int32_t javaSize = given.precision == -1 ? -1 : values.precision;
    if (digits && values.scale != given.scale) {
        // A negative scale: whole numbers of as many more digits.
        if (values.scale < 0 && javaSize != -1) javaSize -= values.scale;
        setInt(digits, r, std::max(values.scale, 0));
    }
    // The type SQLDescribeCol gives a column of the Java type.
    const int32_t described = JdbcMapSqlType(java, javaSize, how.wide);
    int32_t type = described;
    int32_t subValue = -1;
    const JdbcTypeEntry* jt = JdbcTypeFind(java);
    const bool decimalName = how.jet && jt && (jt->flags & JTF_JET_DECIMAL);
    if (decimalName) type = SQL_DECIMAL;
    if (const SqlTypeRow* row = SqlTypeRowOf(type); row && row->verbose == SQL_DATETIME) {
        type = how.odbc3 ? SqlTypeOdbc3(type) : SqlTypeOdbc2(type);
        subValue = row->code;
    }
    // Longer than the driver reads as one value: described as long data.
    if (size && javaSize != -1) type = JdbcLongForm(type, javaSize);
    setInt(dt, r, type);
    if (decimalName && name) CatalogCellSetText(name, r, "DECIMAL");
    if (sqlType) {
        setInt(sqlType, r, subValue != -1 ? SQL_DATETIME : type);
        markValue(sqlType, r);
    }
    putOrNull(sub, r, subValue);

    // The sizes by ODBC's rules for the type as Java reported it (JET's
    // DECIMAL keeps the sizes of the integer it stands for).
    const int32_t sizedAs = decimalName ? described : type;
    const SqlTypeSize* rule = SqlTypeSizeOf(sizedAs);
    if (!rule) {
        putOrNull(octet, r, -1);
        return;
    }
    // A rule that reads a length the data source did not give has no answer.
    const bool known = rule->size != SizeFrom::Declared || javaSize != -1;
    TypeSizes sizes{};
    TypeSizesOf(sizedAs, javaSize, intOr(digits, r, 0), &sizes);
    const bool lengths = rule->size == SizeFrom::Declared && rule->digits == DigitsFrom::None;
    putOrNull(size, r, known ? sizes.size : -1);
    putOrNull(buf, r, known ? sizes.octets : -1);
    putOrNull(octet, r, known && lengths ? sizes.octets : -1);
    putOrNull(digits, r, sizes.digits == kNoDigits ? -1 : sizes.digits);
    putOrNull(radix, r, sizes.radix ? sizes.radix : -1);
}

void CatalogTypeInfoSizes(DATASET* rows, int32_t r, int dataType, int columnSize, int minScale, int maxScale,
                          int radix)
{
    DSCOL* dt = colAt(rows, dataType);
    if (!dt) return;
    const int32_t type = getInt(dt, r);
    const SqlTypeSize* rule = SqlTypeSizeOf(type);
    if (!rule) return;
    DSCOL* size = colAt(rows, columnSize);
    DSCOL* lo = colAt(rows, minScale);
    DSCOL* hi = colAt(rows, maxScale);
    const int32_t javaSize = intOr(size, r, -1);
    int32_t fraction = 0;
    if (rule->digits == DigitsFrom::Fraction) {
        // The most digits of a fraction of seconds the type holds. JDBC
        // tells them as the maximum scale, or within the width of the
        // longest value; a precision narrower than a value without any
        // fraction can only be the digits themselves.
        const int32_t scale = intOr(hi, r, 0);
        if (scale > 0) fraction = scale;
        else if (javaSize > rule->sizeN) fraction = javaSize - rule->sizeN - 1;
        else if (javaSize > 0 && javaSize < rule->sizeN) fraction = javaSize;
    }
    TypeSizes sizes{};
    TypeSizesOf(type, javaSize, fraction, &sizes);
    if (rule->size != SizeFrom::Declared) putOrNull(size, r, sizes.size);
    switch (rule->digits) {
    case DigitsFrom::None: putOrNull(lo, r, -1); putOrNull(hi, r, -1); break;
    case DigitsFrom::Zero: putOrNull(lo, r, 0); putOrNull(hi, r, 0); break;
    case DigitsFrom::Scale: break;
    case DigitsFrom::Fraction: putOrNull(lo, r, 0); putOrNull(hi, r, sizes.digits); break;
    }
    putOrNull(colAt(rows, radix), r, sizes.radix ? sizes.radix : -1);
}

CatalogCloseness CatalogTypeCloseness(int32_t javaType, const CatalogTypeHow& how)
{
    const JdbcTypeEntry* r = JdbcTypeFind(javaType);
    if (!r || r->kin == JdbcKin::Unmapped) return CC_NONE;
    if (r->kin == JdbcKin::Fallback) return CC_FALLBACK;
    // A character type is its own at its width: a national one wide, the others narrow.
    if (r->narrow != r->wide) return ((r->flags & JTF_NATIONAL) != 0) == (how.wide != 0) ? CC_EXACT : CC_RELATED;
    return how.jet && (r->flags & JTF_JET_DECIMAL) ? CC_RELATED : CC_EXACT;
}

int JdbcFixColumns(JdbcStmt* s, DATASET* rows, int32_t count)
{
    if (!enoughColumns(rows, 18)) return 0;
    const CatalogTypeHow how = CatalogHowOf(s);
    for (int32_t r = 0; r < count; r++) CatalogTypeMap(rows, r, {4, 5, 6, 7, 8, 9, 13, 14, 15}, how);
    return 0;
}

int JdbcFixProcedureColumns(JdbcStmt* s, DATASET* rows, int32_t count)
{
    if (!enoughColumns(rows, 19)) return 0;
    const CatalogTypeHow how = CatalogHowOf(s);
    for (int32_t r = 0; r < count; r++) {
        CatalogCellSetText(&rows->ds_cols[18], r, "");
        rows->ds_cols[13].dc_ind[r] = IND_NULL;
        const std::string proc = getText(&rows->ds_cols[2], r);
        if (!s->js_fixText || proc != s->js_fixText) {
            free(s->js_fixText);
            s->js_fixText = strdup(proc.c_str());
            // Parameters count from 1; a return value, when the procedure
            // has one, is number 0.
            s->js_fixCount = 1;
        }
        DSCOL* ordinal = &rows->ds_cols[17];
        if (intOr(&rows->ds_cols[4], r, -1) == SQL_RETURN_VALUE) {
            setInt(ordinal, r, 0);
        } else {
            setInt(ordinal, r, s->js_fixCount++);
        }
        markValue(ordinal, r);
        CatalogTypeMap(rows, r, {5, 6, 7, 8, 9, 10, 14, 15, 16}, how);
    }
    return 0;
}

int JdbcFixStatistics(JdbcStmt*, DATASET* rows, int32_t count)
{
    if (!enoughColumns(rows, 7)) return 0;
    DSCOL* qualifier = &rows->ds_cols[4];
    for (int32_t r = 0; r < count; r++) {
        uint16_t head = 0;
        memcpy(&head, CellAt(qualifier, r), qualifier->dc_width >= 2 ? 2 : qualifier->dc_width);
        if (head == 0) {
            qualifier->dc_ind[r] = IND_NULL;
        } else if (isNull(qualifier, r)) {
            markValue(qualifier, r);
            setInt(&rows->ds_cols[6], r, SQL_INDEX_CLUSTERED);
        }
    }
    return 0;
}

int JdbcFixSpecialColumns(JdbcStmt* s, DATASET* rows, int32_t count)
{
    if (!enoughColumns(rows, 8)) return 0;
    const CatalogTypeHow how = CatalogHowOf(s);
    for (int32_t r = 0; r < count; r++) CatalogTypeMap(rows, r, {2, 3, 4, 5, 6, -1, -1, -1, -1}, how);
    return 0;
}

int JdbcFixTypeInfo(JdbcStmt* s, DATASET* rows, int32_t count)
{
    if (!enoughColumns(rows, 18)) return 0;
    const CatalogTypeHow how = CatalogHowOf(s);
    for (int32_t r = 0; r < count; r++) {
        // The type's sizes are its largest: no column of it is long data.
        CatalogTypeMap(rows, r, {1, 0, -1, -1, -1, -1, 15, 16, -1}, how);
        CatalogTypeInfoSizes(rows, r, 1, 2, 13, 14, 17);
    }
    return 0;
}
