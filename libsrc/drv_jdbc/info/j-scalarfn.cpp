/*
 * Builds two kinds of lookup: a hash from ODBC scalar function names to rows of a fixed table, and
 * a set of facts drawn from a database's type rows. JdbcTypeFactsNew first works out a cast text
 * for each SQL type that has cast tries, then notes which type names are long data and which have
 * no ODBC type. The query functions afterwards only read those facts. Cast texts handed out belong
 * to the facts and end with JdbcTypeFactsFree.
 */
#include "drv_jdbc/info/j-scalarfn.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "drv_jdbc/conn/j-typenames.h"
#include "drv_jdbc/info/j-jdbctypes.h"

// Row order matters, since the hash stores positions. USERNAME stands at rows 45 and 47 with the
// same bit, so its lookup gives 47 and loses nothing.
const ScalarFunctionRow g_scalarFunctionTable[kScalarFunctionRows] = {
    {"ABS", SQL_FN_NUM_ABS, SFK_NUMERIC},
    {"ACOS", SQL_FN_NUM_ACOS, SFK_NUMERIC},
    {"ASIN", SQL_FN_NUM_ASIN, SFK_NUMERIC},
    {"ATAN", SQL_FN_NUM_ATAN, SFK_NUMERIC},
    {"ATAN2", SQL_FN_NUM_ATAN2, SFK_NUMERIC},
    {"CEILING", SQL_FN_NUM_CEILING, SFK_NUMERIC},
    {"COS", SQL_FN_NUM_COS, SFK_NUMERIC},
    {"COT", SQL_FN_NUM_COT, SFK_NUMERIC},
    {"DEGREES", SQL_FN_NUM_DEGREES, SFK_NUMERIC},
    {"EXP", SQL_FN_NUM_EXP, SFK_NUMERIC},
    {"FLOOR", SQL_FN_NUM_FLOOR, SFK_NUMERIC},
    {"LOG", SQL_FN_NUM_LOG, SFK_NUMERIC},
    {"LOG10", SQL_FN_NUM_LOG10, SFK_NUMERIC},
    {"MOD", SQL_FN_NUM_MOD, SFK_NUMERIC},
    {"PI", SQL_FN_NUM_PI, SFK_NUMERIC},
    {"POWER", SQL_FN_NUM_POWER, SFK_NUMERIC},
    {"RADIANS", SQL_FN_NUM_RADIANS, SFK_NUMERIC},
    {"RAND", SQL_FN_NUM_RAND, SFK_NUMERIC},
    {"ROUND", SQL_FN_NUM_ROUND, SFK_NUMERIC},
    {"SIGN", SQL_FN_NUM_SIGN, SFK_NUMERIC},
    {"SIN", SQL_FN_NUM_SIN, SFK_NUMERIC},
    {"SQRT", SQL_FN_NUM_SQRT, SFK_NUMERIC},
    {"TAN", SQL_FN_NUM_TAN, SFK_NUMERIC},
    {"TRUNCATE", SQL_FN_NUM_TRUNCATE, SFK_NUMERIC},
    {"ASCII", SQL_FN_STR_ASCII, SFK_STRING},
    {"CHAR", SQL_FN_STR_CHAR, SFK_STRING},
    {"CONCAT", SQL_FN_STR_CONCAT, SFK_STRING},
    {"DIFFERENCE", SQL_FN_STR_DIFFERENCE, SFK_STRING},
    {"INSERT", SQL_FN_STR_INSERT, SFK_STRING},
    {"LCASE", SQL_FN_STR_LCASE, SFK_STRING},
    {"LEFT", SQL_FN_STR_LEFT, SFK_STRING},
    {"LENGTH", SQL_FN_STR_LENGTH, SFK_STRING},
    {"LOCATE", SQL_FN_STR_LOCATE, SFK_STRING},
    {"LOCATE_2", SQL_FN_STR_LOCATE_2, SFK_STRING},
    {"LTRIM", SQL_FN_STR_LTRIM, SFK_STRING},
    {"REPEAT", SQL_FN_STR_REPEAT, SFK_STRING},
    {"REPLACE", SQL_FN_STR_REPLACE, SFK_STRING},
    {"RIGHT", SQL_FN_STR_RIGHT, SFK_STRING},
    {"RTRIM", SQL_FN_STR_RTRIM, SFK_STRING},
    {"SOUNDEX", SQL_FN_STR_SOUNDEX, SFK_STRING},
    {"SPACE", SQL_FN_STR_SPACE, SFK_STRING},
    {"SUBSTRING", SQL_FN_STR_SUBSTRING, SFK_STRING},
    {"UCASE", SQL_FN_STR_UCASE, SFK_STRING},
    {"DBNAME", SQL_FN_SYS_DBNAME, SFK_SYSTEM},
    {"USERNAME", SQL_FN_SYS_USERNAME, SFK_SYSTEM},
    {"USER", SQL_FN_SYS_USERNAME, SFK_SYSTEM},
    {"USERNAME", SQL_FN_SYS_USERNAME, SFK_SYSTEM},
    {"IFNULL", SQL_FN_SYS_IFNULL, SFK_SYSTEM},
    {"CURDATE", SQL_FN_TD_CURDATE, SFK_TIMEDATE},
    {"CURTIME", SQL_FN_TD_CURTIME, SFK_TIMEDATE},
    {"DAYNAME", SQL_FN_TD_DAYNAME, SFK_TIMEDATE},
    {"DAYOFMONTH", SQL_FN_TD_DAYOFMONTH, SFK_TIMEDATE},
    {"DAYOFWEEK", SQL_FN_TD_DAYOFWEEK, SFK_TIMEDATE},
    {"DAYOFYEAR", SQL_FN_TD_DAYOFYEAR, SFK_TIMEDATE},
    {"HOUR", SQL_FN_TD_HOUR, SFK_TIMEDATE},
    {"MINUTE", SQL_FN_TD_MINUTE, SFK_TIMEDATE},
    {"MONTH", SQL_FN_TD_MONTH, SFK_TIMEDATE},
    {"MONTHNAME", SQL_FN_TD_MONTHNAME, SFK_TIMEDATE},
    {"NOW", SQL_FN_TD_NOW, SFK_TIMEDATE},
    {"QUARTER", SQL_FN_TD_QUARTER, SFK_TIMEDATE},
    {"SECOND", SQL_FN_TD_SECOND, SFK_TIMEDATE},
    {"TIMESTAMPADD", SQL_FN_TD_TIMESTAMPADD, SFK_TIMEDATE},
    {"TIMESTAMPDIFF", SQL_FN_TD_TIMESTAMPDIFF, SFK_TIMEDATE},
    {"WEEK", SQL_FN_TD_WEEK, SFK_TIMEDATE},
    {"YEAR", SQL_FN_TD_YEAR, SFK_TIMEDATE},
};

HASHTAB* JdbcScalarFunctionsNew()
{
    HASHTAB* tab = hash_create(kScalarFunctionRows, 0);
    if (!tab) return nullptr;
    for (int i = 0; i < kScalarFunctionRows; i++) {
        // Counting from 1 keeps 0 free for a name that is not there: ABS is stored as 1 and YEAR
        // as 65. A reader subtracts 1 to index the table.
        if (!hash_put(tab, g_scalarFunctionTable[i].name, static_cast<uint64_t>(i + 1))) {
            hash_free(tab);
            return nullptr;
        }
    }
    return tab;
}

// ---- what the driver reads of the database's types ----------------------------------

struct JdbcTypeFacts {
    HASHTAB* casts = nullptr;            // CONVERT target (int16) -> heap text
    std::vector<std::string> otherNames; // upper case
    std::map<std::string, bool> longByName; // upper case -> some row of it is a long type
};

namespace {

std::string upper(std::string s)
{
    // The unsigned char step is needed because toupper is undefined for negative values, which
    // bytes above 127 have where char is signed.
    for (char& ch : s) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Only the row's text is folded, so what must be given in upper case: "precision,scale" matches
// "SCALE".
bool takes(const JdbcTypeRow& r, const char* what) { return upper(r.createParams).find(what) != std::string::npos; }

// The first row of the type that is the database's own type of it.
const JdbcTypeRow* rowOf(const std::vector<JdbcTypeRow>& rows, int16_t type)
{
    for (const JdbcTypeRow& r : rows)
        if (r.sqlType == type && !r.other) return &r;
    return nullptr;
}

// The name, with its longest length where a declaration takes one.
std::string longest(const JdbcTypeRow& r)
{
    // A row VARCHAR with parameters "LENGTH" and size 8000 gives VARCHAR(8000); without parameters
    // or a known size the bare name is used.
    if (r.createParams.empty() || r.columnSize <= 0) return r.name;
    return r.name + "(" + std::to_string(r.columnSize) + ")";
}

// The names a database gives a GUID type it does not report as one.
const char* const kGuidNames[] = {"UUID", "UNIQUEIDENTIFIER"};

// The cast in one form of a row of the SQL type, or "".
std::string castTried(const std::vector<JdbcTypeRow>& rows, const CastTry& c)
{
    // Several cases assign r inside their condition, so the row is found and tested for null in
    // one step. An empty result tells castFor to go on to its next try.
    const JdbcTypeRow* r = nullptr;
    switch (c.form) {
    case CastForm::End: return "";
    case CastForm::Name: return (r = rowOf(rows, c.type)) ? r->name : "";
    case CastForm::Longest: return (r = rowOf(rows, c.type)) ? longest(*r) : "";
    // A type that takes parameters is refused here instead of being named without them.
    case CastForm::Bare: return (r = rowOf(rows, c.type)) && r->createParams.empty() ? r->name : "";
    case CastForm::Unscaled:
        // Looks at all rows instead of using rowOf, because the first row of a type may take a
        // scale while a later one does not. Either SQL type will do, and row order alone decides
        // between them.
        for (const JdbcTypeRow& d : rows)
            if ((d.sqlType == c.type || d.sqlType == c.also) && !d.other && !takes(d, "SCALE")) return d.name;
        return "";
    case CastForm::Fraction:
        if (!(r = rowOf(rows, c.type))) return "";
        // A timestamp row that takes "precision" and has maxScale 6 gives TIMESTAMP(6), so
        // fraction digits are asked for explicitly. With no such parameter, or maxScale 0, the
        // plain name is returned.
        if ((takes(*r, "SCALE") || takes(*r, "PRECISION")) && r->maxScale > 0)
            return r->name + "(" + std::to_string(r->maxScale) + ")";
        return r->name;
    case CastForm::GuidName:
        // Matches by name alone and ignores the reported SQL type and the other flag. The
        // database's own spelling is returned, not the folded one.
        for (const JdbcTypeRow& g : rows) {
            const std::string name = upper(g.name);
            for (const char* guid : kGuidNames)
                if (name == guid) return g.name;
        }
        return "";
    }
    return "";
}

// The database's cast, else the standard name of the type that keeps the
// target's values (of a database without type information).
std::string castFor(const std::vector<JdbcTypeRow>& rows, const SqlTypeRow& t)
{
    // Tries stand in order of preference and the first that yields a name wins; End closes a list
    // shorter than the array.
    for (const CastTry& c : t.cast.tries) {
        if (c.form == CastForm::End) break;
        std::string cast = castTried(rows, c);
        if (!cast.empty()) return cast;
    }
    return t.cast.standard ? TypeInfoName(nullptr, t.cast.standard) : "";
}

// A type whose values are long data, whatever their length.
bool isLongType(int16_t sqlType)
{
    const SqlTypeRow* t = SqlTypeRowOf(sqlType);
    // Both tests must hold: the type has a length, and JdbcLongForm leaves it unchanged when given
    // -1 as the length.
    return t && (t->flags & SQLT_HASLEN) && JdbcLongForm(sqlType, -1) == sqlType;
}

}  // namespace

JdbcTypeFacts* JdbcTypeFactsNew(const std::vector<JdbcTypeRow>& rows)
{
    auto* f = new (std::nothrow) JdbcTypeFacts;
    if (!f) return nullptr;
    // Keys are the two raw bytes of an int16_t, so a lookup must pass the address of a variable of
    // that width, as JdbcCastTypeName does.
    f->casts = hash_create(31, sizeof(int16_t));
    bool ok = f->casts != nullptr;
    for (const SqlTypeRow& t : kSqlTypes) {
        if (!ok) break;
        // A first try of End marks a type with no cast of its own, not even the standard one.
        if (t.cast.tries[0].form == CastForm::End) continue;
        const std::string cast = castFor(rows, t);
        // Leaving the type out makes JdbcCastTypeName answer "" for it.
        if (cast.empty()) continue;
        char* text = strdup(cast.c_str());
        // A successful put hands the text to the table, stored as an integer. After a failure it
        // is still ours; if strdup failed, free gets null and does nothing.
        ok = text && hash_put(f->casts, &t.type, reinterpret_cast<uintptr_t>(text));
        if (!ok) free(text);
    }
    for (const JdbcTypeRow& r : rows) {
        if (r.other) f->otherNames.push_back(upper(r.name));
        // A new name starts as false, and the OR keeps true once set: if two rows share a name and
        // just one is a long type, the name counts as long.
        f->longByName[upper(r.name)] |= isLongType(r.sqlType);
    }
    if (!ok) {
        // The partly filled record can go through the normal free, which copes with a null casts
        // table.
        JdbcTypeFactsFree(f);
        return nullptr;
    }
    return f;
}

void JdbcTypeFactsFree(JdbcTypeFacts* facts)
{
    if (!facts) return;
    if (facts->casts) {
        // The texts must be freed before the table, since its values are the only pointers to
        // them.
        hash_walk(
            facts->casts,
            [](uint64_t value, const void*, void*) {
                free(reinterpret_cast<char*>(value));
                return 1;
            },
            nullptr);
        hash_free(facts->casts);
    }
    delete facts;
}

HASHTAB* JdbcCastTypes(const JdbcTypeFacts* facts) { return facts ? facts->casts : nullptr; }

const char* JdbcCastTypeName(HASHTAB* casts, int32_t target)
{
    if (!casts) return "";
    // The target is brought to its ODBC 3 code first, then held in an int16_t to fit the table's
    // key width.
    const int16_t t = SqlTypeOdbc3(target);
    const uint64_t text = hash_get(casts, &t);
    return text ? reinterpret_cast<const char*>(text) : "";
}

std::optional<bool> JdbcTypeIsLong(const JdbcTypeFacts* facts, const std::string& typeName)
{
    if (!facts || typeName.empty()) return std::nullopt;
    const auto it = facts->longByName.find(upper(typeName));
    // A name that is not listed gives no answer instead of false, so the caller can tell "not
    // long" from "not known".
    if (it == facts->longByName.end()) return std::nullopt;
    return it->second;
}

bool JdbcTypeIsOther(const JdbcTypeFacts* facts, const std::string& typeName)
{
    if (!facts || typeName.empty()) return false;
    const std::string name = upper(typeName);
    // A time with a zone or an offset is read as a local one: ODBC's date
    // and time types hold no zone.
    if (name.find("TIME ZONE") != std::string::npos || name == "TIMESTAMPTZ" || name == "TIMETZ") return true;
    // The stored names were folded when the facts were built, so an exact comparison ignores case.
    for (const std::string& o : facts->otherNames)
        if (o == name) return true;
    return false;
}
