// Type rules of descriptor records.
#include "odbc/desc_types.h"

#include <cstddef>
#include <cstdint>

#include "odbc/contract/errnum.h"
#include "odbc/contract/rowblock.h"

namespace {

// The bounds are inclusive: t is in the range when lo <= t <= hi.
struct Range {
    int16_t lo, hi;
};

// Scans the ranges in order and stops at the first one that holds t.
template <size_t N>
bool In(int16_t t, const Range (&ranges)[N])
{
    for (const Range &r : ranges)
        if (t >= r.lo && t <= r.hi)
            return true;
    return false;
}

// True for 101 through 113.
bool IsInterval(int16_t t) { return t >= 101 && t <= 113; }

// ---- read-side rules ----

const Range kLenCharTypes[] = {{-9, -8}, {1, 1}, {12, 12}};
// Checked only after kLenCharTypes, because DescLengthRule tests that table first.
const Range kLenFixedTypes[] = {{-28, -25}, {-18, -15}, {-7, -5}, {-3, -2},
                                {2, 11},    {91, 93},   {101, 113}};

// For these types, precision reads back as the column size; for kPrecByDigits it reads back as the
// decimal digits.
const Range kPrecBySize[] = {{-28, -25}, {-18, -15}, {-6, -5}, {2, 8}};
const Range kPrecByDigits[] = {{10, 11}, {92, 93}, {106, 106}};
const Range kSignedCTypes[] = {{-26, -25}, {-16, -15}};
const Range kNumericSqlTypes[] = {{-6, -5}, {2, 8}};
const Range kRadix10[] = {{-28, -25}, {-18, -15}, {-6, -5}, {2, 5}};
const Range kRadix2[] = {{6, 8}};

// ---- write-side tables ----

constexpr int16_t kKeep = -32768;  // the field stays as it is
// kKeep and kSame are the two int16_t extremes, so they cannot collide with any precision or code
// listed in the tables.
constexpr int16_t kSame = 32767;   // the value being set

// Effects shared by TYPE = t and CONCISE_TYPE = c on the simple types.
struct TypeEffect {
    Range range;
    int16_t precision;  // kKeep or the new precision
    bool length1;       // LENGTH = 1
    bool scale0;        // SCALE = 0
};
// No two ranges overlap, so FindSimple's first match is the only one. For example, type 3 sets
// PRECISION 38 and SCALE 0 and keeps LENGTH.
const TypeEffect kSimpleTypes[] = {
    {{-10, -8}, 0, true, false}, {{-1, -1}, 0, true, false},
    {{1, 1}, 0, true, false},    {{12, 12}, 0, true, false},
    {{2, 3}, 38, false, true},
    {{6, 6}, 53, false, false},
    {{7, 7}, 24, false, false},
    {{4, 5}, kKeep, false, false}, {{8, 8}, kKeep, false, false},
    {{-28, -25}, kKeep, false, false}, {{-18, -15}, kKeep, false, false},
    {{-7, -2}, kKeep, false, false},
};

// Gives null for 9, 10, 99 and unlisted types, which callers handle on their own.
const TypeEffect *FindSimple(int16_t t)
{
    for (const TypeEffect &e : kSimpleTypes)
        if (t >= e.range.lo && t <= e.range.hi)
            return &e;
    return nullptr;
}

// Only the fields the row marks change; kKeep leaves PRECISION as it is.
void ApplySimple(DescTypeFields *f, const TypeEffect &e)
{
    if (e.precision != kKeep)
        f->precision = e.precision;
    if (e.length1)
        f->length = 1;
    if (e.scale0)
        f->scale = 0;
}

// CONCISE_TYPE of the date/time and interval types: TYPE, code, precision.
struct DatetimeRow {
    Range range;
    int16_t type;
    int16_t dic;        // kSame: c - 100
    int16_t precision;  // kKeep or the new precision
    bool dip2;          // DATETIME_INTERVAL_PRECISION = 2
};
// No ranges overlap. For example, c = 104 gives TYPE 10, code 4, PRECISION kept and
// DATETIME_INTERVAL_PRECISION 2, while c = 93 gives TYPE 9, code 3, PRECISION 6.
const DatetimeRow kDatetimeConcise[] = {
    {{9, 9}, 9, 1, 0, false},        {{91, 91}, 9, 1, 0, false},
    {{10, 10}, 9, 2, 0, false},      {{92, 92}, 9, 2, 0, false},
    {{11, 11}, 9, 3, 6, false},      {{93, 93}, 9, 3, 6, false},
    {{101, 105}, 10, kSame, kKeep, true}, {{107, 109}, 10, kSame, kKeep, true},
    {{111, 111}, 10, kSame, kKeep, true},
    {{106, 106}, 10, kSame, 6, true}, {{110, 110}, 10, kSame, 6, true},
    {{112, 113}, 10, kSame, 6, true},
};

// Interval codes whose concise type carries seconds: PRECISION 6.
bool IntervalHasSeconds(int16_t code) { return code == 6 || code == 10 || code == 12 || code == 13; }

} // namespace

// For example, 92 gives 9, 106 gives 10, and 4 stays 4.
int16_t DescVerboseType(int16_t t)
{
    if ((t >= 9 && t <= 11) || (t >= 91 && t <= 93))
        return 9;
    if (IsInterval(t))
        return 10;
    return t;
}

// For example, 10 or 92 gives 2, 106 gives 6, and any other type gives 0.
int16_t DescIntervalCode(int16_t t)
{
    if (t == 9 || t == 91)
        return 1;
    if (t == 10 || t == 92)
        return 2;
    if (t == 11 || t == 93)
        return 3;
    if (IsInterval(t))
        return static_cast<int16_t>(t - 100);
    return 0;
}

// b for the types in kLenCharTypes, a for those in kLenFixedTypes, 0 otherwise. For example, t =
// 12 gives b and t = 4 gives a.
uint64_t DescLengthRule(int16_t t, int64_t a, int64_t b)
{
    if (In(t, kLenCharTypes))
        return static_cast<uint64_t>(b);
    if (In(t, kLenFixedTypes))
        return static_cast<uint64_t>(a);
    return 0;
}

int32_t DescOctetLengthRule(int16_t t, int64_t size) { return CD_OctetLengthRule(t, size); }

// For example, t = 3 gives columnSize narrowed to int16_t, t = 93 gives digits, and t = 12 gives
// 0.
int16_t DescPrecisionRule(int16_t t, int64_t columnSize, int16_t digits)
{
    if (In(t, kPrecBySize))
        return static_cast<int16_t>(columnSize);
    if (In(t, kPrecByDigits))
        return digits;
    return 0;
}

// Signed C types and every numeric SQL type (PostgreSQL has no unsigned
// numbers) read 0; everything else is "unsigned or not a number", 1.
int16_t DescUnsignedRule(int16_t t) { return In(t, kSignedCTypes) || In(t, kNumericSqlTypes) ? 0 : 1; }

// For example, 4 gives 10, 7 gives 2, and 12 gives 0.
int32_t DescRadixRule(int16_t t)
{
    if (In(t, kRadix10))
        return 10;
    if (In(t, kRadix2))
        return 2;
    return 0;
}

// The work is done on a copy that is written back only on success, so a refused type leaves every
// field unchanged.
int DescApplyType(DescTypeFields *f, int16_t t)
{
    DescTypeFields n = *f;
    n.type = t;
    if (t == 99) {
        n.concise = t;
    } else if (const TypeEffect *e = FindSimple(t)) {
        n.concise = t;
        ApplySimple(&n, *e);
    } else if (t == 9) {
        // If the current code is out of range, only TYPE changes and the call still succeeds. For
        // example, code 2 gives concise 92 and PRECISION 0.
        if (n.dic >= 1 && n.dic <= 3) {
            n.concise = static_cast<int16_t>(90 + n.dic);
            n.precision = n.dic == 3 ? 6 : 0;
        }
    } else if (t == 10) {
        if (n.dic >= 1 && n.dic <= 13) {
            n.concise = static_cast<int16_t>(100 + n.dic);
            n.dip = 2;
            // Only codes 6, 10, 12 and 13 set PRECISION 6. For example, code 10 gives concise 110,
            // DATETIME_INTERVAL_PRECISION 2 and PRECISION 6.
            if (IntervalHasSeconds(n.dic))
                n.precision = 6;
        }
    } else {
        return ERR_OPTION_TYPE_RANGE;
    }
    *f = n;
    return 0;
}

int DescApplyConciseType(DescTypeFields *f, int16_t c)
{
    DescTypeFields n = *f;
    n.concise = c;
    if (c == 99) {
        n.type = 99;
    } else if (const TypeEffect *e = FindSimple(c)) {
        n.type = c;
        // A simple concise type clears the interval code along with setting TYPE.
        n.dic = 0;
        ApplySimple(&n, *e);
    } else {
        const DatetimeRow *row = nullptr;
        // The loop keeps the last match, which is the only one because the rows do not overlap.
        for (const DatetimeRow &r : kDatetimeConcise)
            if (c >= r.range.lo && c <= r.range.hi)
                row = &r;
        // An unlisted concise type is refused, and the fields stay as they were.
        if (!row)
            return ERR_OPTION_TYPE_RANGE;
        n.type = row->type;
        n.dic = row->dic == kSame ? static_cast<int16_t>(c - 100) : row->dic;
        if (row->precision != kKeep)
            n.precision = row->precision;
        if (row->dip2)
            n.dip = 2;
    }
    *f = n;
    return 0;
}

int DescApplyIntervalCode(DescTypeFields *f, int16_t code)
{
    DescTypeFields n = *f;
    n.dic = code;
    // The code is checked only when TYPE is 9 (1 to 3) or 10 (1 to 13). Under any other TYPE it is
    // stored unchecked and CONCISE_TYPE is left alone. For example, TYPE 10 with code 7 gives
    // concise 107.
    if (n.type == 9) {
        if (code < 1 || code > 3)
            return ERR_OPTION_TYPE_RANGE;
        n.concise = static_cast<int16_t>(code + 90);
    } else if (n.type == 10) {
        if (code < 1 || code > 13)
            return ERR_OPTION_TYPE_RANGE;
        n.concise = static_cast<int16_t>(code + 100);
    }
    *f = n;
    return 0;
}
