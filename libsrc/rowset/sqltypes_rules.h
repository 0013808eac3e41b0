// The rules the rows of the SQL types' table (sqltypes.h) keep, which its
// readers rely on: checked when the table compiles, a row that breaks one
// failing with the row and the rule named (TableRowKeeps). The storage
// types' rules are checked beside the storage rows (sqltypes.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "rowset/sqltypes_row.h"

namespace sqlt {

// A row's name as a failed check prints it.
struct RowName {
    char text[32]{};
    constexpr RowName() = default;
    constexpr RowName(const char* s)
    {
        for (size_t i = 0; s && s[i] && i + 1 < sizeof text; ++i) text[i] = s[i];
    }
};

// The rules the readers of the rows rely on.
enum class Rule : uint8_t {
    Kept,
    OneRowPerCode,
    // Its codes and sizes.
    DatetimeVerboseAndSubcode,      // a date, time or timestamp type: verbose 9 and its subcode
    IntervalVerboseAndSubcode,      // an interval: verbose 10 and its subcode
    OtherVerboseIsItsCode,          // any other type: its own code, no subcode
    SizedUnlessInterval,            // ODBC's size rules apply to every type but the intervals
    LengthsAreDeclared,             // a type with lengths takes its column size from the declaration
    WideOctetsAreTwice,             // two bytes to a wide character
    FixedOnlyForNumbers,
    OneHoldsGroup,
    // Its codes under either ODBC version.
    VersionCodesHaveRows,
    VersionRowsNameTheSameCodes,
    RowIsOneOfItsCodes,
    TwoCodesOnlyForDatetimes,
    VersionRowsShareFacts,          // a default C type under ODBC 3, a subcode, conversions
    // Its counterpart, long form, family and name.
    CounterpartOnlyForCharacters,
    NarrowCharacterHasCounterpart,  // only a wide type may have no twin ...
    WideWithoutTwinHasNarrowKin,    // ... and then a narrow type of its kind and family stands for it
    CounterpartHasRow,
    CounterpartPointsBack,
    CounterpartOfOtherWidthOnly,    // the same kind and family, the other width
    LongFormOnlyForLengths,
    LongFormHasRow,
    LongFormIsLongOfSameKind,
    LongIsItsOwnLongForm,
    PaddedIsNotLong,
    PaddedHoldsFixedWidths,
    FamilyLongIsLong,
    FamilyTextIsCharacters,
    FamilyBytesIsBinary,
    FamilyDecimalHoldsDecimals,
    NameForOdbc3SizedTypes,
    NameWithAffixes,
    // What CONVERT and SQLGetInfo's conversions read.
    OdbcNameGiven,
    OdbcNamesDistinct,
    ConvertItemForEachTarget,       // an ODBC 3 code CONVERT takes values to has its item, and only it
    ConvertBitOneType,              // one SQL_CVT_* bit, of one type (either of its codes)
    ConvertsToItself,               // a type CONVERT takes values to takes its own (a wide one on a wide call)
    ConvertsToNarrowTargets,        // its targets are bits of types that are not wide
    CastForEachTarget,              // an ODBC 3 code CONVERT takes values to has its cast, and only it
    CastNamesOdbc3Types,
    // What the storage types say (sqltypes.cpp).
    StorageOfItsKind,               // text, UTF-16 for the wide types, bytes, or the type's structure
    StorageHoldsItsGroup,
    StorageIsRead,
    WholeLongDataInLongCells,
    LongFetchOnlyWithBound,         // a long storage for a column longer than the bound, and only then
    LongFetchIsLong,
    ParamStorageLongOrScalar,
    ScalarFamilyInScalarCells,
    ScalarReadAsItsCell,
    ReadAsItsKind,
    NamesDistinct,
};

struct Broken {
    RowName row;
    int code;
    Rule rule;
};
constexpr Broken kKept{};

constexpr bool sameText(const char* a, const char* b)
{
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// The position of a code's row among rows, or -1 (an index, not a
// pointer: a check built with the null-pointer sanitizer may compare no
// pointer with null).
constexpr int positionIn(std::span<const SqlTypeRow> rows, int t)
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].type == t) return static_cast<int>(i);
    return -1;
}

// The narrow character type of row i, a wide one: its twin, or, without
// one, the first narrow type of its kind and family (wide long text has
// SQL_LONGVARCHAR); 0 where there is none. Any other type: its own code.
constexpr int16_t narrowIn(std::span<const SqlTypeRow> rows, size_t i)
{
    const SqlTypeRow& r = rows[i];
    if (!(r.flags & SQLT_WIDE)) return r.type;
    if (r.other) return r.other;
    for (const SqlTypeRow& n : rows)
        if (n.other && (n.flags ^ r.flags) == SQLT_WIDE && n.sizing == r.sizing) return n.type;
    return 0;
}

constexpr Rule codesBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r)
{
    if (&rows[static_cast<size_t>(positionIn(rows, r.type))] != &r) return Rule::OneRowPerCode;
    const bool datetime = r.type >= SQL_TYPE_DATE && r.type <= SQL_TYPE_TIMESTAMP;
    const bool interval = r.type >= SQL_INTERVAL_YEAR && r.type <= SQL_INTERVAL_MINUTE_TO_SECOND;
    if (datetime && (r.verbose != SQL_DATETIME || r.code != r.type - SQL_TYPE_DATE + SQL_CODE_DATE))
        return Rule::DatetimeVerboseAndSubcode;
    if (interval && (r.verbose != SQL_INTERVAL || r.code != r.type - SQL_INTERVAL_YEAR + SQL_CODE_YEAR))
        return Rule::IntervalVerboseAndSubcode;
    if (!datetime && !interval && r.verbose != SQL_DATETIME && (r.verbose != r.type || r.code != 0))
        return Rule::OtherVerboseIsItsCode;
    if (interval == ((r.flags & SQLT_SIZED) != 0)) return Rule::SizedUnlessInterval;
    if ((r.flags & SQLT_HASLEN) && r.sizes.size != SizeFrom::Declared) return Rule::LengthsAreDeclared;
    if ((r.flags & SQLT_WIDE) && r.sizes.octets != SizeFrom::Twice) return Rule::WideOctetsAreTwice;
    if (r.radix == 0 && (r.flags & SQLT_FIXED)) return Rule::FixedOnlyForNumbers;
    if ((r.holds & (r.holds - 1)) != 0) return Rule::OneHoldsGroup;
    return Rule::Kept;
}

// The codes of the two ODBC versions name one pair of rows alike; only
// the date and time types have two.
constexpr Rule versionsBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r)
{
    const int two = positionIn(rows, r.odbc2), three = positionIn(rows, r.odbc3);
    if (two < 0 || three < 0) return Rule::VersionCodesHaveRows;
    const SqlTypeRow &a = rows[static_cast<size_t>(two)], &b = rows[static_cast<size_t>(three)];
    if (a.odbc2 != r.odbc2 || a.odbc3 != r.odbc3 || b.odbc2 != r.odbc2 || b.odbc3 != r.odbc3)
        return Rule::VersionRowsNameTheSameCodes;
    if (r.type != r.odbc2 && r.type != r.odbc3) return Rule::RowIsOneOfItsCodes;
    if ((r.odbc2 != r.odbc3) != (r.verbose == SQL_DATETIME)) return Rule::TwoCodesOnlyForDatetimes;
    if (a.cType3 != b.cType3 || a.code != b.code || a.convertBit != b.convertBit || a.convertsTo != b.convertsTo)
        return Rule::VersionRowsShareFacts;
    return Rule::Kept;
}

constexpr uint16_t kKindFlags = SQLT_CHAR | SQLT_BINARY | SQLT_HASLEN | SQLT_SIZED;

// Counterparts are each other's, of the other width and the same kind; a
// narrow character type has one, a wide one may have none. Long forms are
// long, their own and of the same kind; the types with lengths, and only
// they, have one. Rules by family agree with the flags.
constexpr Rule formsBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r, size_t i)
{
    const bool character = (r.flags & SQLT_CHAR) != 0, wide = (r.flags & SQLT_WIDE) != 0;
    if (r.other && !character) return Rule::CounterpartOnlyForCharacters;
    if (character && !r.other && !wide) return Rule::NarrowCharacterHasCounterpart;
    if (character && !r.other && narrowIn(rows, i) == 0) return Rule::WideWithoutTwinHasNarrowKin;
    if (r.other) {
        const int o = positionIn(rows, r.other);
        if (o < 0) return Rule::CounterpartHasRow;
        const SqlTypeRow& t = rows[static_cast<size_t>(o)];
        if (t.other != r.type) return Rule::CounterpartPointsBack;
        if ((t.flags ^ r.flags) != SQLT_WIDE || t.sizing != r.sizing) return Rule::CounterpartOfOtherWidthOnly;
    }
    if ((r.longForm != 0) != ((r.flags & SQLT_HASLEN) != 0)) return Rule::LongFormOnlyForLengths;
    if (r.longForm) {
        const int l = positionIn(rows, r.longForm);
        if (l < 0) return Rule::LongFormHasRow;
        const SqlTypeRow& t = rows[static_cast<size_t>(l)];
        if (t.longForm != t.type || !(t.flags & SQLT_LONG) ||
            (t.flags & (kKindFlags | SQLT_WIDE)) != (r.flags & (kKindFlags | SQLT_WIDE)))
            return Rule::LongFormIsLongOfSameKind;
    }
    if ((r.flags & SQLT_LONG) && r.longForm != r.type) return Rule::LongIsItsOwnLongForm;
    if ((r.flags & SQLT_PADDED) != 0 && (r.flags & SQLT_LONG) != 0) return Rule::PaddedIsNotLong;
    if (((r.flags & SQLT_PADDED) != 0) != (r.holds == HOLDS_CHAR || r.holds == HOLDS_BINARY))
        return Rule::PaddedHoldsFixedWidths;
    const bool lengths = (r.flags & SQLT_HASLEN) != 0, isLong = (r.flags & SQLT_LONG) != 0;
    if ((r.sizing == SqlSizing::Long) != isLong) return Rule::FamilyLongIsLong;
    if ((r.sizing == SqlSizing::Text) != (lengths && !isLong && character)) return Rule::FamilyTextIsCharacters;
    if ((r.sizing == SqlSizing::Bytes) != (lengths && !isLong && (r.flags & SQLT_BINARY)))
        return Rule::FamilyBytesIsBinary;
    if ((r.sizing == SqlSizing::Decimal) != (r.holds == HOLDS_DECIMAL)) return Rule::FamilyDecimalHoldsDecimals;
    if ((r.name != nullptr) != (r.type == r.odbc3 && (r.flags & SQLT_SIZED))) return Rule::NameForOdbc3SizedTypes;
    if ((r.name != nullptr) != (r.prefix != nullptr && r.suffix != nullptr)) return Rule::NameWithAffixes;
    return Rule::Kept;
}

// A code with a name CONVERT knows it by; an ODBC 3 code CONVERT takes
// values to has its conversion item and its cast, of ODBC 3 types.
constexpr Rule convertBroken(std::span<const SqlTypeRow> rows, const SqlTypeRow& r)
{
    if (r.odbcName == nullptr) return Rule::OdbcNameGiven;
    uint32_t narrowTargets = 0;
    for (const SqlTypeRow& o : rows) {
        if (&o != &r && o.odbcName && sameText(o.odbcName, r.odbcName)) return Rule::OdbcNamesDistinct;
        if (o.convertBit && o.convertBit == r.convertBit && o.odbc3 != r.odbc3) return Rule::ConvertBitOneType;
        if (!(o.flags & SQLT_WIDE)) narrowTargets |= o.convertBit;
    }
    const bool target = r.convertBit != 0 && r.type == r.odbc3;
    if ((r.convertItem != 0) != target) return Rule::ConvertItemForEachTarget;
    if ((r.convertBit & (r.convertBit - 1)) != 0) return Rule::ConvertBitOneType;
    if (r.convertBit && !(r.flags & SQLT_WIDE) && !(r.convertsTo & r.convertBit)) return Rule::ConvertsToItself;
    if ((r.convertsTo & ~narrowTargets) != 0) return Rule::ConvertsToNarrowTargets;
    if ((r.cast.tries[0].form != CastForm::End) != target || (r.cast.standard != 0 && !target))
        return Rule::CastForEachTarget;
    auto odbc3 = [&rows](int t) {
        const int i = positionIn(rows, t);
        return t == 0 || (i >= 0 && rows[static_cast<size_t>(i)].odbc3 == t);
    };
    for (const CastTry& c : r.cast.tries)
        if (!odbc3(c.type) || !odbc3(c.also)) return Rule::CastNamesOdbc3Types;
    if (!odbc3(r.cast.standard)) return Rule::CastNamesOdbc3Types;
    return Rule::Kept;
}

// The first row among rows that breaks a rule of those kept here, and
// the rule; kKept when every row keeps them.
constexpr Broken firstBroken(std::span<const SqlTypeRow> rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        const SqlTypeRow& r = rows[i];
        for (Rule rule : {codesBroken(rows, r), versionsBroken(rows, r), formsBroken(rows, r, i),
                          convertBroken(rows, r)})
            if (rule != Rule::Kept) return {RowName(r.odbcName), r.type, rule};
    }
    return kKept;
}

}  // namespace sqlt

// Fails to compile where a row of a table breaks a rule: the compiler
// prints the row's name and code and the rule in the instantiation it
// reports
// ("TableRowKeeps<sqlt::RowName{"SQL_WCHAR"}, -8, sqlt::Rule::CounterpartPointsBack>").
template <sqlt::RowName Row, int Code, auto Rule>
struct TableRowKeeps {
    static_assert(Rule == decltype(Rule){}, "the row named above breaks the rule named beside it");
    static constexpr bool kept = true;
};
