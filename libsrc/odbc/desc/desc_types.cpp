#include "odbc/desc/desc_types.h"

#include "rowset/coldesc.h"
#include "rowset/dataset.h"

namespace {
bool in(int t, int lo, int hi) { return t >= lo && t <= hi; }
bool exact_number(int t) { return in(t, -28, -25) || in(t, -18, -15) || t == -6 || t == -5 || in(t, 2, 5); }
bool interval(int t) { return in(t, 101, 113); }
}  // namespace

int16_t TypeVerbose(int t)
{
    if (t == 9 || t == 10 || t == 11 || in(t, 91, 93)) return 9;
    if (interval(t)) return 10;
    return static_cast<int16_t>(t);
}

int16_t TypeIntervalCode(int t)
{
    if (t == 9 || t == 91) return 1;
    if (t == 10 || t == 92) return 2;
    if (t == 11 || t == 93) return 3;
    if (interval(t)) return static_cast<int16_t>(t - 100);
    return 0;
}

int32_t TypeRadix(int t)
{
    if (exact_number(t)) return 10;
    if (in(t, 6, 8)) return 2;
    return 0;
}

int16_t TypePrecision(const COLDESC& cd, int t)
{
    if (exact_number(t) || in(t, 6, 8)) return static_cast<int16_t>(cd.cd_precision);
    if (t == 10 || t == 11 || t == 92 || t == 93 || t == 106) return cd.cd_scale;
    return 0;
}

int16_t TypeScale(const COLDESC& cd, int t) { return t == 2 || t == 3 ? cd.cd_scale : 0; }

int64_t TypeLength(int t, int64_t a, int64_t b)
{
    if (t == -9 || t == -8 || t == 1 || t == 12) return b;
    if (in(t, -28, -25) || in(t, -18, -15) || in(t, -7, -5) || t == -3 || t == -2 || in(t, 2, 11) ||
        in(t, 91, 93) || interval(t))
        return a;
    // Long and GUID columns have no fixed length to report.
    if (t == -10 || t == -4 || t == -1) return b;
    return 0;
}

int64_t TypeOctetLength(int t, int64_t a)
{
    switch (t) {
    case -28: case -26: case -6: return 1;
    case -27: case -25: case -5: return 8;
    case -18: case -16: case 4: case 7: return 4;
    case -17: case -15: case 5: return 2;
    case -10: case -9: case -8: case -4: case -3: case -2: case -1: case 1: case 12: return a;
    case 2: case 3: return a + 2;
    case 6: case 8: return 8;
    case 9: case 10: case 91: case 92: return 6;
    case 11: case 93: return 16;
    case -7: return 1;
    case -11: return 16;
    default: return interval(t) ? 34 : 0;
    }
}

int16_t TypeFixedPrecScale(const COLDESC& cd, int t)
{
    const bool money = t == 2 || t == 3 || t == 4 || t == 5 || t == -5 || t == -6;
    return money && cd.cd_scale != 0 ? 1 : 0;
}

int16_t TypeUnsigned(int t, int32_t bindType)
{
    const bool number = exact_number(t) || in(t, 6, 8);
    if (!number) return 1;
    return bindType == BT_BIT || bindType == BT_UTINYINT || bindType == BT_USMALLINT || bindType == BT_UINTEGER ? 1 : 0;
}

int16_t TypeSearchable(int t)
{
    switch (t) {
    case -10: case -1: return 1;   // LIKE only
    case -9: case -8: case 1: case 12: return 3;
    case -4: return 0;
    default: return 2;             // everything but LIKE
    }
}

int16_t TypeCaseSensitive(int t)
{
    return t == -10 || t == -9 || t == -8 || t == -1 || t == 1 || t == 12 ? 1 : 0;
}

bool TypeHasLength(int t) { return t == -10 || t == -9 || t == -8 || in(t, -4, -1) || t == 1 || t == 12; }
