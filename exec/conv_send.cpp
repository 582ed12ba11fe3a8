// Send-direction value helpers: date-time escapes, NUMERIC, GUID and
// hexadecimal text on their way into a parameter or SetPos row block.
#include "exec/conv_send.h"

#include <cstdlib>
#include <cstring>

#include "exec/convert.h"
#include "util/strutil.h"
#include "util/unaligned.h"
#include "util/utf8.h"

namespace {

// The three nonzero kinds equal the ODBC codes SQL_DATE, SQL_TIME and SQL_TIMESTAMP (9, 10, 11).
// StoreEscape relies on this to use the kind itself as the SQL type when the caller passes 0.
enum EscapeKind { ESC_NONE = 0, ESC_DATE = 9, ESC_TIME = 10, ESC_TIMESTAMP = 11 };

// Holds the parsed fields of one escape. ParseEscape zeroes it first, so a field that an escape
// kind does not carry stays 0: the time of a date escape, or the fraction of a plain time escape.
struct EscapeValue {
    EscapeKind kind;
    long year, month, day, hour, minute, second;
    uint32_t fraction;  // nanoseconds
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads a cursor over [p, end).
struct Reader {
    // Each step checks p against end before reading, so the text need not be NUL-terminated.
    const char *p;
    const char *end;

    bool AtEnd() const { return p >= end; }
    void SkipBlanks()
    {
        while (p < end && STR_IsSqlBlank(*p))
            ++p;
    }
    bool Take(char c)
    {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // 1 to 9 digits, optionally after a "-" when `sign`.
    bool Number(long *out, bool sign = false)
    {
        // The minus sign is consumed only when sign is set. A lone "-" then fails, because no
        // digit follows it.
        bool negative = sign && Take('-');
        const char *start = p;
        long v = 0;
        // Nine digits at most (999999999) keep v within even a 32-bit long.
        while (p < end && IsDigit(*p) && p - start < 9)
            v = v * 10 + (*p++ - '0');
        // This fails when there are no digits or a tenth digit follows. So "1234567890" is
        // rejected outright rather than read as 123456789 with a 0 left over.
        if (p == start || (p < end && IsDigit(*p)))
            return false;
        *out = negative ? -v : v;
        return true;
    }
};

bool ReadDate(Reader &r, EscapeValue *v)
{
    if (!r.Number(&v->year, true))
        return false;
    // The first separator may be '-' or '/'. The Take(sep) below then requires the second
    // separator to be the same character.
    const char sep = r.p < r.end ? *r.p : 0;
    if (sep != '-' && sep != '/')
        return false;
    ++r.p;
    return r.Number(&v->month) && r.Take(sep) && r.Number(&v->day);
}

bool ReadTime(Reader &r, EscapeValue *v, bool fraction)
{
    if (!(r.Number(&v->hour) && r.Take(':') && r.Number(&v->minute) && r.Take(':') && r.Number(&v->second)))
        return false;
    if (!r.Take('.'))
        return true;
    // Up to nine fraction digits are nanoseconds; later ones are below them.
    const char *start = r.p;
    // Worked example: ".5" gives f = 5 after one digit, and the padding loop multiplies it by ten
    // eight times to reach 500000000 nanoseconds. Digits past the ninth are consumed but dropped.
    uint32_t f = 0;
    int digits = 0;
    while (r.p < r.end && IsDigit(*r.p)) {
        if (digits < 9) {
            f = f * 10 + static_cast<uint32_t>(*r.p - '0');
            ++digits;
        }
        ++r.p;
    }
    // A '.' with no digit after it makes the whole time malformed.
    if (r.p == start)
        return false;
    for (; digits < 9; ++digits)
        f *= 10;
    // Only timestamps keep the fraction. A time escape's fraction is checked for syntax and then
    // discarded, so it stays 0.
    if (fraction)
        v->fraction = f;
    return true;
}

bool InRange(const EscapeValue &v)
{
    // The year range matches SQLSMALLINT, the year field type of DATE_STRUCT and TIMESTAMP_STRUCT.
    // The day is checked only against 1..31, not against the month's length.
    const bool dateOk = v.year >= -32768 && v.year <= 32767 && v.month >= 1 && v.month <= 12 && v.day >= 1 &&
                        v.day <= 31;
    // No lower bounds are needed here, because unsigned Number calls cannot produce a negative
    // value. Seconds may reach 61.
    const bool timeOk = v.hour <= 23 && v.minute <= 59 && v.second <= 61;
    switch (v.kind) {
    case ESC_DATE:
        return dateOk;
    case ESC_TIME:
        return timeOk;
    default:
        return dateOk && timeOk;
    }
}

// Parses an escape: ESC_NONE (and 0) for text that is none; 22007 for one
// that is malformed.
int ParseEscape(const char *text, size_t len, EscapeValue *v)
{
    *v = EscapeValue{};
    // On non-escape text this returns 0 while v->kind stays ESC_NONE. Callers therefore tell "no
    // escape" apart from "parsed" by the kind, not by the return value.
    if (len < 1 || text[0] != '{')
        return 0;
    Reader r{text + 1, text + len};
    r.SkipBlanks();
    // The match is case-insensitive: each text character is OR-ed with 0x20 and compared against a
    // lower-case keyword. At least one character must follow the keyword, and it must be a blank
    // or the opening quote. On a mismatch p does not move, so the next keyword is tried from the
    // same spot.
    auto keyword = [&](const char *kw) {
        size_t n = std::strlen(kw);
        if (static_cast<size_t>(r.end - r.p) <= n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if ((r.p[i] | 0x20) != kw[i])
                return false;
        if (!STR_IsSqlBlank(r.p[n]) && r.p[n] != '\'')
            return false;
        r.p += n;
        return true;
    };
    // "t" cannot match the start of "ts", because the character after 't' would then be 's'.
    EscapeKind kind = keyword("ts") ? ESC_TIMESTAMP : keyword("d") ? ESC_DATE : keyword("t") ? ESC_TIME : ESC_NONE;
    if (kind == ESC_NONE)
        return 0;
    v->kind = kind;
    r.SkipBlanks();
    bool ok = r.Take('\'');
    if (ok && kind != ESC_TIME)
        ok = ReadDate(r, v);
    if (ok && kind == ESC_TIMESTAMP) {
        // A timestamp needs at least one blank between its date and its time.
        ok = r.p < r.end && STR_IsSqlBlank(*r.p);
        r.SkipBlanks();
    }
    if (ok && kind != ESC_DATE)
        ok = ReadTime(r, v, kind == ESC_TIMESTAMP);
    if (ok) {
        ok = r.Take('\'');
        r.SkipBlanks();
        ok = ok && r.Take('}');
        r.SkipBlanks();
        // Only blanks may follow the closing brace. The value range is judged only once the whole
        // syntax has been accepted.
        ok = ok && r.AtEnd() && InRange(*v);
    }
    // Once a keyword has been recognised, any syntax or range failure is reported as 22007.
    return ok ? 0 : ERR_INVALID_DATETIME_FORMAT;
}

// Copies a date, time or timestamp struct into the slot and marks the column
// (when given) as that value type and width; 0.
template <typename T> int PutEscapeStruct(void *slot, RowBlockColumn *column, ValueType vt, const T &value)
{
    UA_Store(slot, value);
    if (column) {
        column->valueType = vt;
        column->width = sizeof value;
    }
    return 0;
}

// Stores the escape's value as the SQL type's struct.  1 when the slot is too
// short or the SQL type wants text (the caller copies the text), 0 when stored,
// else an error number.
int StoreEscape(void *slot, size_t len, RowBlockColumn *column, int16_t sqlType, const EscapeValue &v)
{
    // A sqlType of 0 takes the escape kind's own code, so each escape is stored as its own struct.
    int16_t want = sqlType == 0 ? static_cast<int16_t>(v.kind) : sqlType;
    switch (want) {
    case SQL_DATE:
    case SQL_TYPE_DATE: {
        if (v.kind == ESC_TIME)
            return ERR_RESTRICTED_DATA_TYPE;
        // Here len is the byte count of the source text, since DateTimeInto passes rawLen. A
        // struct replaces the text only when the text is at least as long as the struct; otherwise
        // the return of 1 sends the caller to copy the text.
        if (len < sizeof(DATE_STRUCT))
            return 1;
        DATE_STRUCT d{static_cast<SQLSMALLINT>(v.year), static_cast<SQLUSMALLINT>(v.month),
                      static_cast<SQLUSMALLINT>(v.day)};
        return PutEscapeStruct(slot, column, VT_DATE, d);
    }
    case SQL_TIME:
    case SQL_TYPE_TIME: {
        if (v.kind == ESC_DATE)
            return ERR_RESTRICTED_DATA_TYPE;
        if (len < sizeof(TIME_STRUCT))
            return 1;
        TIME_STRUCT t{static_cast<SQLUSMALLINT>(v.hour), static_cast<SQLUSMALLINT>(v.minute),
                      static_cast<SQLUSMALLINT>(v.second)};
        return PutEscapeStruct(slot, column, VT_TIME, t);
    }
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: {
        if (len < sizeof(TIMESTAMP_STRUCT))
            return 1;
        TIMESTAMP_STRUCT ts{};
        // A time escape sent as a timestamp takes its date from CONV_Today, and its fraction stays
        // 0. A date escape leaves the time fields at 0 from ts{}.
        if (v.kind == ESC_TIME) {
            DATE_STRUCT today;
            CONV_Today(&today);
            ts.year = today.year;
            ts.month = today.month;
            ts.day = today.day;
        } else {
            ts.year = static_cast<SQLSMALLINT>(v.year);
            ts.month = static_cast<SQLUSMALLINT>(v.month);
            ts.day = static_cast<SQLUSMALLINT>(v.day);
        }
        if (v.kind != ESC_DATE) {
            ts.hour = static_cast<SQLUSMALLINT>(v.hour);
            ts.minute = static_cast<SQLUSMALLINT>(v.minute);
            ts.second = static_cast<SQLUSMALLINT>(v.second);
            ts.fraction = v.fraction;
        }
        return PutEscapeStruct(slot, column, VT_TIMESTAMP, ts);
    }
    default:
        return 1;
    }
}

// These are the SQL types for which escape parsing may happen. DateTimeInto excludes VARCHAR
// separately, so VARCHAR values are always copied raw.
bool ServedSqlType(int16_t sqlType)
{
    switch (sqlType) {
    case 0:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

// The escape in `text` (UTF-8 or narrow) stored, or `raw` (rawLen bytes) copied.
int DateTimeInto(void *slot, const char *text, size_t len, const void *raw, size_t rawLen,
                 RowBlockColumn *column, int16_t sqlType)
{
    // Any SQL type outside this set skips parsing and falls through to the raw copy.
    if (ServedSqlType(sqlType) && sqlType != SQL_VARCHAR) {
        EscapeValue v;
        // A malformed escape returns its error before anything is written to the slot.
        if (int rc = ParseEscape(text, len, &v))
            return rc;
        if (v.kind != ESC_NONE) {
            int rc = StoreEscape(slot, rawLen, column, sqlType, v);
            // A return of 1 (slot too short, or text wanted) falls through to the raw copy. A
            // return of 0 or an error number ends the call here.
            if (rc != 1)
                return rc;
        }
    }
    if (rawLen > 0)
        std::memmove(slot, raw, rawLen);
    return 0;
}

} // namespace

int CharToDateTime(void *slot, const char *text, size_t len, RowBlockColumn *column, int16_t sqlType)
{
    return DateTimeInto(slot, text, len, text, len, column, sqlType);
}

int WCharToDateTime(void *slot, const SQLWCHAR *text, size_t len, RowBlockColumn *column, int16_t sqlType)
{
    // len counts bytes, so len / 2 UTF-16 units are converted. The escape is parsed from the UTF-8
    // copy, but a raw copy takes the original UTF-16 bytes.
    char *utf8 = UTF8_DupFromWideN(text, static_cast<int64_t>(len / 2));
    if (!utf8)
        return ERR_MEMORY_ALLOCATION;
    int rc = DateTimeInto(slot, utf8, std::strlen(utf8), text, len, column, sqlType);
    // The UTF-8 copy is freed whether or not the conversion succeeded.
    std::free(utf8);
    return rc;
}

int NumericToChar(char *slot, size_t slotWidth, const SQL_NUMERIC_STRUCT &num, size_t *outLen)
{
    using u128 = unsigned __int128;
    u128 m = 0;
    // The ODBC mantissa is little-endian, with val[0] least significant. Walking down from the top
    // byte shifts each byte in below the previous ones. For example, val[1] = 0x30 and val[0] =
    // 0x39 give 0x3039 = 12345.
    for (int i = SQL_MAX_NUMERIC_LEN - 1; i >= 0; --i)
        m = m << 8 | num.val[i];
    char digits[48];
    int nd = 0;
    // The do-while loop gives a zero mantissa the single digit "0". Digits are collected least
    // significant first.
    do {
        digits[nd++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    const bool zero = nd == 1 && digits[0] == '0';
    // The scale byte is read as signed, so a stored 255 means a scale of -1.
    const int scale = static_cast<SQLSCHAR>(num.scale);

    char text[NUMERIC_TEXT_MAX + 1];
    size_t n = 0;
    // In ODBC a sign of 0 means negative. Zero never gets a minus sign.
    if (num.sign == 0 && !zero)
        text[n++] = '-';
    // A negative scale appends zeros: 123 with scale -2 gives "12300". Zero stays "0".
    if (scale <= 0) {
        for (int i = nd - 1; i >= 0; --i)
            text[n++] = digits[i];
        for (int i = 0; i < -scale && !zero; ++i)
            text[n++] = '0';
    } else {
        // With 12345 and scale 2, intDigits is 3, giving "123.45". With scale 7, intDigits is 0,
        // giving "0" + "." + two zeros + "12345" = "0.0012345".
        const int intDigits = nd > scale ? nd - scale : 0;
        if (intDigits == 0)
            text[n++] = '0';
        for (int i = nd - 1; i >= nd - intDigits; --i)
            text[n++] = digits[i];
        text[n++] = '.';
        for (int i = 0; i < scale - nd; ++i)
            text[n++] = '0';
        for (int i = (nd > scale ? scale : nd) - 1; i >= 0; --i)
            text[n++] = digits[i];
    }
    // *outLen is set before the width check, so the caller learns the needed length even on a
    // 22003 failure.
    if (outLen)
        *outLen = n;
    if (!slot || n > slotWidth)
        return ERR_NUMERIC_RANGE;
    std::memcpy(slot, text, n);
    // A NUL is written only when there is room. Text exactly slotWidth bytes long stays
    // unterminated.
    if (n < slotWidth)
        slot[n] = '\0';
    return 0;
}

void GuidToChar(char *slot, const SQLGUID &g)
{
    static const char kHex[] = "0123456789ABCDEF";
    char text[36];
    size_t n = 0;
    // put writes nibbles from the highest down, so Data2 = 0x1A2B with 4 nibbles gives "1A2B".
    auto put = [&](uint32_t v, int nibbles) {
        for (int i = nibbles - 1; i >= 0; --i)
            text[n++] = kHex[(v >> (4 * i)) & 0xF];
    };
    put(g.Data1, 8);
    text[n++] = '-';
    put(g.Data2, 4);
    text[n++] = '-';
    put(g.Data3, 4);
    text[n++] = '-';
    // The first two bytes of Data4 form the fourth group, and the remaining six form the fifth.
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    text[n++] = '-';
    for (int i = 2; i < 8; ++i)
        put(g.Data4[i], 2);
    // Exactly 36 bytes are written, with no terminator.
    std::memcpy(slot, text, sizeof text);
}

int HexToBinary(uint8_t *slot, const char *text, size_t len)
{
    if (len % 2 != 0)
        return ERR_INVALID_CAST_VALUE;
    // Every character is checked before any byte is written, so on an error the slot is left
    // untouched.
    for (size_t i = 0; i < len; ++i)
        if (STR_HexValue(static_cast<unsigned char>(text[i])) < 0)
            return ERR_INVALID_CAST_VALUE;
    // Each pair becomes the high digit's value times 16 plus the low digit's value. Empty text
    // writes nothing and returns 0.
    for (size_t i = 0; i + 1 < len; i += 2)
        slot[i / 2] = static_cast<uint8_t>(STR_HexValue(static_cast<unsigned char>(text[i])) * 16 +
                                           STR_HexValue(static_cast<unsigned char>(text[i + 1])));
    return 0;
}

int WHexToBinary(uint8_t *slot, const uint8_t *text, size_t units)
{
    if (units % 2 != 0)
        return ERR_INVALID_CAST_VALUE;
    // The units are read one by one: an application's buffer need not be aligned.
    auto unit = [text](size_t i) {
        SQLWCHAR u = UA_Load<SQLWCHAR>(text + 2 * i);
        // Units above 0x7F are rejected here; only ASCII units reach STR_HexValue.
        return u <= 0x7F ? STR_HexValue(u) : -1;
    };
    for (size_t i = 0; i < units; ++i)
        if (unit(i) < 0)
            return ERR_INVALID_CAST_VALUE;
    for (size_t i = 0; i + 1 < units; i += 2)
        slot[i / 2] = static_cast<uint8_t>(unit(i) * 16 + unit(i + 1));
    return 0;
}

namespace {

// A whole number as a bit: 0 or 1, anything else 22003.
int IntegerBit(bool negative, uint64_t magnitude, uint8_t *out, int32_t *err)
{
    // A negative sign with magnitude 0 is still accepted as 0.
    if ((negative && magnitude != 0) || magnitude > 1) {
        *err = ERR_NUMERIC_RANGE;
        return -1;
    }
    *out = static_cast<uint8_t>(magnitude);
    return 0;
}

// A boolean word of narrow text: 0 with the bit, -1 when there is none.
int WordBit(const char *text, int64_t len, uint8_t *out)
{
    const int word = STR_BoolWord(text, len);
    if (word < 0)
        return -1;
    *out = static_cast<uint8_t>(word);
    return 0;
}

// The same for units UTF-16 units (read unaligned): a word is ASCII, so
// white space aside it has at most five units.
int WideWordBit(const uint8_t *p, int64_t units, uint8_t *out)
{
    auto unit = [p](int64_t i) { return UA_Load<SQLWCHAR>(p + 2 * i); };
    auto blank = [](SQLWCHAR u) { return u == u' ' || (u >= u'\t' && u <= u'\r'); };
    int64_t b = 0, e = units;
    // Blanks (space and \t through \r) are trimmed from both ends before the word is copied.
    while (b < e && blank(unit(b)))
        ++b;
    while (e > b && blank(unit(e - 1)))
        --e;
    char word[6];
    // Words longer than the buffer are rejected. Any non-ASCII unit is also rejected, so the
    // narrow copy matches the units exactly.
    if (e - b > static_cast<int64_t>(sizeof word))
        return -1;
    for (int64_t i = b; i < e; ++i) {
        if (unit(i) > 0x7F)
            return -1;
        word[i - b] = static_cast<char>(unit(i));
    }
    return WordBit(word, e - b, out);
}

// A signed whole number of type T at p as a bit.
template <class T>
int SignedBit(const uint8_t *p, uint8_t *out, int32_t *err)
{
    const int64_t v = UA_Load<T>(p);
    // Negating in unsigned arithmetic yields the magnitude even for the type's minimum, with no
    // signed overflow. For int64_t's minimum the magnitude is 2^63, which then fails the range
    // check.
    return IntegerBit(v < 0, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v), out, err);
}

} // namespace

int ValueToBit(int16_t cType, const uint8_t *p, int64_t len, uint8_t *out, int32_t *err)
{
    switch (cType) {
    case SQL_C_CHAR:
    case SQL_C_WCHAR: {
        // A number by ODBC's rules, else a boolean word; 22018 for neither.
        const int32_t before = *err;
        const int rc = cType == SQL_C_CHAR ? CharToBit(reinterpret_cast<const char *>(p), len, out, err)
                                           : WCharToBit(reinterpret_cast<const SQLWCHAR *>(p), len / 2, out, err);
        // Only a "not a number" failure (22018) goes on to the word check. Successes and all other
        // errors are returned as they are.
        if (rc >= 0 || *err != ERR_INVALID_CAST_VALUE)
            return rc;
        const int word = cType == SQL_C_CHAR ? WordBit(reinterpret_cast<const char *>(p), len, out)
                                             : WideWordBit(p, len / 2, out);
        // If the word check fails too, *err still holds 22018 from the number parse.
        if (word == 0)
            *err = before;
        return word;
    }
    case SQL_C_BIT: case SQL_C_UTINYINT:
        return IntegerBit(false, p[0], out, err);
    case SQL_C_TINYINT: case SQL_C_STINYINT: return SignedBit<int8_t>(p, out, err);
    case SQL_C_SHORT: case SQL_C_SSHORT: return SignedBit<int16_t>(p, out, err);
    case SQL_C_USHORT: return IntegerBit(false, UA_Load<uint16_t>(p), out, err);
    case SQL_C_LONG: case SQL_C_SLONG: return SignedBit<int32_t>(p, out, err);
    case SQL_C_ULONG: return IntegerBit(false, UA_Load<uint32_t>(p), out, err);
    case SQL_C_SBIGINT: return SignedBit<int64_t>(p, out, err);
    case SQL_C_UBIGINT: return IntegerBit(false, UA_Load<uint64_t>(p), out, err);
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        const double d = cType == SQL_C_FLOAT ? UA_Load<float>(p) : UA_Load<double>(p);
        // Exactly 0 and exactly 1 convert without any diagnostic.
        if (d == 0 || d == 1) {
            *out = d == 1 ? 1 : 0;
            return 0;
        }
        // NaN fails both comparisons, so it lands here along with infinities, negatives and values
        // of 2 or more.
        if (!(d > 0 && d < 2)) {  // NaN as well
            *err = ERR_NUMERIC_RANGE;
            return -1;
        }
        *out = d >= 1 ? 1 : 0;
        *err = ERR_FRACTIONAL_TRUNCATION;
        return 1;
    }
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT num = UA_Load<SQL_NUMERIC_STRUCT>(p);
        char text[NUMERIC_TEXT_MAX + 1];
        size_t n = 0;
        // The numeric is rendered as decimal text, so it is judged by the same rules as character
        // input through CharToBit.
        if (int rc = NumericToChar(text, sizeof text, num, &n)) {
            *err = rc;
            return -1;
        }
        return CharToBit(text, static_cast<int64_t>(n), out, err);
    }
    case SQL_C_BINARY:
        // Binary input converts only when it is exactly one byte.
        if (len != 1) {
            *err = ERR_STRING_RIGHT_TRUNCATION;
            return -1;
        }
        return IntegerBit(false, p[0], out, err);
    default:
        *err = ERR_RESTRICTED_DATA_TYPE;
        return -1;
    }
}
