#include "odbc/desc/colfield.h"

#include "agent/errcodes.h"
#include "odbc/desc/desc_fields.h"
#include "odbc/desc/desc_types.h"
#include "odbc/entry/odbc_api.h"
#include "odbc/handles/conn.h"
#include "odbc/info/typeinfo.h"
#include "odbc/stmt/stmt.h"
#include "rowset/coldesc.h"

namespace {

// The cursor library's mark of a column that is an expression.
constexpr int kExpressionColumn = 1055;

void set_text(FieldValue* v, const char* t) { v->text = t ? t : ""; }

// An attribute the extended describe delivered for the column.
bool kept_int(Stmt* s, int attr, int col, int64_t* out)
{
    if (!s->st_colInfoHash) return false;
    int32_t v = 0;
    if (!ColAttrGet(s->st_colInfoHash, attr, col, &v, nullptr, nullptr)) return false;
    *out = v;
    return true;
}

bool kept_text(Stmt* s, int attr, int col, const char** out)
{
    if (!s->st_colInfoHash) return false;
    char* t = nullptr;
    if (!ColAttrGet(s->st_colInfoHash, attr, col, nullptr, &t, nullptr)) return false;
    *out = t;
    return true;
}

const char* shown_name(const COLDESC& cd) { return cd.cd_label && cd.cd_label[0] ? cd.cd_label : cd.cd_name; }

// A type's name or literal affix: the extended describe's when it gave one,
// else the data source's type information. Bookmarks are never written as
// literals.
int type_text(Stmt* s, int field, int col, int t, FieldValue* v, DiagMsg** msgs)
{
    if (col == 0 && field != SQL_DESC_TYPE_NAME) {
        set_text(v, "");
        return 0;
    }
    const char* kept = nullptr;
    if (kept_text(s, field, col, &kept) && kept) {
        set_text(v, kept);
        return 0;
    }
    v->kind = FieldKind::Text;
    return TypeInfoField(s->st_conn, field, t, &v->text, msgs);
}

// A column attribute that is text.
int column_text(Stmt* s, int col, int field, const COLDESC& cd, FieldValue* v, DiagMsg** msgs)
{
    int64_t n = 0;
    switch (field) {
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: return type_text(s, field, col, static_cast<int16_t>(cd.cd_sqltype), v, msgs);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME: set_text(v, cd.cd_table); return 0;
    case SQL_DESC_SCHEMA_NAME: set_text(v, cd.cd_schema); return 0;
    case SQL_DESC_CATALOG_NAME: set_text(v, cd.cd_catalog); return 0;
    case SQL_DESC_BASE_COLUMN_NAME:
        set_text(v, kept_int(s, kExpressionColumn, col, &n) && n == 1 ? "" : cd.cd_name);
        return 0;
    case SQL_DESC_LOCAL_TYPE_NAME: set_text(v, ""); return 0;
    default: set_text(v, shown_name(cd)); return 0;   // the names and the label
    }
}

// A column attribute that is a number: from the description, or the
// extended describe's where it gave one.
int column_number(Stmt* s, int col, int field, const COLDESC& cd, FieldValue* v)
{
    const int t = static_cast<int16_t>(cd.cd_sqltype);
    int64_t& n = v->num;
    switch (field) {
    case SQL_DESC_CONCISE_TYPE: n = t; break;
    case SQL_DESC_TYPE: n = TypeVerbose(t); break;
    case SQL_COLUMN_LENGTH: n = TypeOdbc2Length(cd); break;
    case SQL_COLUMN_PRECISION: n = cd.cd_precision; break;
    case SQL_COLUMN_SCALE: n = static_cast<uint16_t>(cd.cd_scale); break;
    case SQL_DESC_DISPLAY_SIZE: n = cd.cd_dispsize; break;
    case SQL_COLUMN_NULLABLE:
    case SQL_DESC_NULLABLE: n = cd.cd_flags & CDF_NULLABILITY_MASK; break;
    case SQL_DESC_UNSIGNED: n = TypeUnsigned(t, cd.cd_bindtype); break;
    case SQL_DESC_FIXED_PREC_SCALE: n = TypeFixedPrecScale(cd, t); break;
    case SQL_DESC_UPDATABLE:
        if (!kept_int(s, SQL_DESC_UPDATABLE, col, &n)) {
            const int u = (cd.cd_flags & CDF_UPDATABLE_MASK) >> 4;
            n = u ? u - 1 : SQL_ATTR_READWRITE_UNKNOWN;
        }
        break;
    case SQL_DESC_CASE_SENSITIVE:
        if (!kept_int(s, field, col, &n)) n = TypeCaseSensitive(t);
        break;
    case SQL_DESC_SEARCHABLE:
        if (!kept_int(s, field, col, &n)) n = TypeSearchable(t);
        break;
    case SQL_DESC_NUM_PREC_RADIX: n = TypeRadix(t); break;
    case SQL_DESC_LENGTH: n = TypeLength(t, cd.cd_precision, cd.cd_precision); break;
    case SQL_DESC_OCTET_LENGTH: n = TypeOctetLength(t, TypeDeclaredBytes(cd, t)); break;
    case SQL_DESC_PRECISION: n = TypePrecision(cd, t); break;
    case SQL_DESC_SCALE: n = TypeScale(cd, t); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: n = TypeIntervalCode(t); break;
    case SQL_DESC_UNNAMED: n = cd.cd_name[0] ? SQL_NAMED : SQL_UNNAMED; break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: n = 0; break;
    default:   // AUTO_UNIQUE_VALUE, ROWVER, the key column: as the extended describe gave them
        if (!kept_int(s, field, col, &n)) n = 0;
        break;
    }
    return 0;
}

// Whether the field comes from the column's description alone, never from
// the extended describe's attributes: those are read only for a field that
// takes them.
bool from_description(int field)
{
    switch (field) {
    case SQL_DESC_CONCISE_TYPE:
    case SQL_DESC_TYPE:
    case SQL_COLUMN_LENGTH:
    case SQL_COLUMN_PRECISION:
    case SQL_COLUMN_SCALE:
    case SQL_DESC_DISPLAY_SIZE:
    case SQL_COLUMN_NULLABLE:
    case SQL_DESC_NULLABLE:
    case SQL_DESC_UNSIGNED:
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_NUM_PREC_RADIX:
    case SQL_DESC_LENGTH:
    case SQL_DESC_OCTET_LENGTH:
    case SQL_DESC_PRECISION:
    case SQL_DESC_SCALE:
    case SQL_DESC_DATETIME_INTERVAL_CODE:
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_UNNAMED:
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_SCHEMA_NAME:
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_LABEL:
    case SQL_COLUMN_NAME: return true;
    default: return false;
    }
}

}  // namespace

int TypeInfoField(Conn* conn, int field, int t, std::string* out, DiagMsg** msgs)
{
    const uint16_t column = field == SQL_DESC_TYPE_NAME        ? TI_TYPE_NAME
                            : field == SQL_DESC_LITERAL_PREFIX ? TI_LITERAL_PREFIX
                                                               : TI_LITERAL_SUFFIX;
    // An interval is asked for by its own type: the verbose 10 is also the
    // ODBC 2 number of TIME, which would name an interval after TIME.
    char buf[255];
    int64_t ind = 0;
    int error = 0;
    // The data source lists its character types under the wide types on a
    // wide connection and under the narrow ones otherwise: a character type
    // of the other width is named after its kin.
    SQLRETURN rc = TypeInfoColumn(conn, column, static_cast<int16_t>(t), buf, sizeof buf, &ind, &error, msgs);
    const int kin = TypeIsWide(t) ? TypeNarrow(t) : TypeWide(t);
    if (rc == SQL_NO_DATA && kin != t)
        rc = TypeInfoColumn(conn, column, static_cast<int16_t>(kin), buf, sizeof buf, &ind, &error, msgs);
    if (rc == SQL_ERROR) return error;
    if (rc == SQL_SUCCESS && ind != SQL_NULL_DATA) *out = buf;
    else out->clear();
    return 0;
}

int ColumnField(Stmt* s, int col, int field, FieldValue* v, DiagMsg** msgs)
{
    const DescField* f = DescFieldOf(field);
    if (field == SQL_COLUMN_COUNT || field == SQL_DESC_COUNT) {
        int16_t n = 0;
        if (int e = StmtNumResultCols(s, &n)) return e;
        *v = DescNumber(*f, n);
        return 0;
    }
    const COLDESC* cdp = StmtGetColDesc(s, col);
    if (!cdp) return s->st_error ? s->st_error : ER_BAD_COLUMN_NUMBER;
    if (!from_description(field) && !StmtLoadColAttrs(s)) return s->st_error ? s->st_error : ER_GENERAL;
    if (!f || !(f->flags & DF_COLUMN)) return ER_BAD_DESC_TYPE;
    v->kind = f->kind;
    if (f->kind == FieldKind::Text) return column_text(s, col, field, *cdp, v, msgs);
    return column_number(s, col, field, *cdp, v);
}
