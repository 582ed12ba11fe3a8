// Text parsers: integers, floating-point numbers, SQL_NUMERIC_STRUCT and
// GUIDs from narrow text, and their wide twins.  Locale-free.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exec/conv_internal.h"
#include "util/utf8.h"
#include "util/strutil.h"

namespace {

using u128 = unsigned __int128;

bool IsSpace(char c)
{
    // These are the blanks C's isspace accepts in the "C" locale, tested without consulting any
    // locale.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// [blanks][sign]digits[blanks] within [p, end): the magnitude (saturating with
// *overflow set) and the sign.  ERR_ASSIGNMENT when it is no integer.
int ParseInteger(const char *p, const char *end, bool *negative, uint64_t *magnitude, bool *overflow)
{
    *negative = false;
    *overflow = false;
    *magnitude = 0;
    while (p < end && IsSpace(*p))
        ++p;
    if (p < end && (*p == '-' || *p == '+')) {
        *negative = *p == '-';
        ++p;
    }
    const char *digits = p;
    uint64_t v = 0;
    for (; p < end && IsDigit(*p); ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        // The test v > (UINT64_MAX - d) / 10 catches the point where v * 10 + d would exceed 64
        // bits. From then on v stays frozen, but the digits are still consumed so the rest of the
        // text is still checked.
        if (v > (UINT64_MAX - d) / 10)
            *overflow = true;
        else if (!*overflow)
            v = v * 10 + d;
    }
    const bool any = p > digits;
    while (p < end && IsSpace(*p))
        ++p;
    // Text without digits or with anything after the trailing blanks is refused. "1.5" fails here,
    // and ParseIntegerPart retries it as a decimal.
    if (!any || p != end)
        return ERR_ASSIGNMENT;
    *magnitude = v;
    return 0;
}

int Fail(int32_t *err, int32_t number)
{
    *err = number;
    // -1 is the failing answer every parser here returns once *err holds the error number.
    return -1;
}

// [blanks][sign]digits[.digits][e[sign]digits][blanks]: the digits and the
// exponent.  ERR_ASSIGNMENT when the text is no number.
int ParseDecimal(const char *p, const char *end, DecimalDigits *d)
{
    *d = DecimalDigits{nullptr, 0, nullptr, 0, 0, false};
    while (p < end && IsSpace(*p))
        ++p;
    if (p < end && (*p == '-' || *p == '+')) {
        d->negative = *p == '-';
        ++p;
    }
    // intPart points at the digits even when there are none. fracPart stays null without a point,
    // and nFrac is then 0, so it is never read.
    d->intPart = p;
    while (p < end && IsDigit(*p))
        ++p;
    d->nInt = p - d->intPart;
    if (p < end && *p == '.') {
        ++p;
        d->fracPart = p;
        while (p < end && IsDigit(*p))
            ++p;
        d->nFrac = p - d->fracPart;
    }
    // ".5" and "5." are accepted; "." alone, an empty string or a bare sign are not.
    if (d->nInt + d->nFrac == 0)
        return ERR_ASSIGNMENT;
    int64_t exp = 0;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negExp = false;
        if (p < end && (*p == '-' || *p == '+')) {
            negExp = *p == '-';
            ++p;
        }
        const char *expDigits = p;
        for (; p < end && IsDigit(*p); ++p)
            if (exp < 100000000)
                exp = exp * 10 + (*p - '0');
        // An 'e' without exponent digits, as in "1e", is refused.
        if (p == expDigits)
            return ERR_ASSIGNMENT;
        if (negExp)
            exp = -exp;
    }
    while (p < end && IsSpace(*p))
        ++p;
    if (p != end)
        return ERR_ASSIGNMENT;
    // Example: "12.5e3" reads the digits 125 with nFrac 1, so exp10 = 3 - 1 = 2 and the value is
    // 12500.
    d->exp10 = exp - d->nFrac;
    return 0;
}

// Decimal magnitude of the leading significant digit of a parsed number
// (1 for 1..9, 2 for 10..99, 0 for 0.1..0.9); very negative for zero.
int64_t Magnitude(const DecimalDigits &d)
{
    // Example: "123.4" (exp10 -1) gives 3 - 0 - 1 + 1 = 3. "0.05" skips the zero integer digit and
    // finds the 5 at fraction index 1, giving -1 - 2 + 2 = -1.
    for (int64_t i = 0; i < d.nInt; ++i)
        if (d.intPart[i] != '0')
            return d.nInt - i + d.exp10 + d.nFrac;
    for (int64_t i = 0; i < d.nFrac; ++i)
        if (d.fracPart[i] != '0')
            return -i + d.exp10 + d.nFrac;
    // Zero answers a value far below any real magnitude, so a test such as Magnitude(d) > 0 fails
    // for it.
    return INT64_MIN / 2;
}

// The integer part (toward zero) of a parsed number as a magnitude:
// *overflow when it needs more than 64 bits, *fraction when nonzero digits
// were cut.
void IntegerPart(const DecimalDigits &d, uint64_t *magnitude, bool *overflow, bool *fraction)
{
    const int64_t total = d.nInt + d.nFrac;
    // A negative exp10 drops that many trailing digits. Example: "12.75" (total 4, exp10 -2) keeps
    // 12 and sets *fraction; "0.5e1" has exp10 0 and keeps 05, which is 5.
    const int64_t keep = d.exp10 >= 0 ? total : (total + d.exp10 > 0 ? total + d.exp10 : 0);
    uint64_t v = 0;
    *overflow = false;
    *fraction = false;
    for (int64_t i = 0; i < total; ++i) {
        const unsigned digit = static_cast<unsigned>(i < d.nInt ? d.intPart[i] - '0' : d.fracPart[i - d.nInt] - '0');
        if (i >= keep) {
            if (digit != 0)
                *fraction = true;
        } else if (v > (UINT64_MAX - digit) / 10) {
            *overflow = true;
        } else if (!*overflow) {
            v = v * 10 + digit;
        }
    }
    // A positive exp10 multiplies the kept digits: "1e2" gives 100. A zero value skips the loop,
    // so "0e99999999" costs nothing.
    for (int64_t i = 0; i < d.exp10 && v != 0 && !*overflow; ++i) {
        if (v > UINT64_MAX / 10)
            *overflow = true;
        else
            v *= 10;
    }
    *magnitude = v;
}

// An integer text, or else a decimal or exponent form read for its integer
// part: the sign and magnitude, and whether fraction digits were cut.
int ParseIntegerPart(const char *p, const char *end, bool *negative, uint64_t *magnitude, bool *overflow,
                     bool *fraction)
{
    *fraction = false;
    // Plain integer text takes the fast path; "1.5" or "2e3" falls through to the decimal reading.
    if (ParseInteger(p, end, negative, magnitude, overflow) == 0)
        return 0;
    DecimalDigits d;
    if (int rc = ParseDecimal(p, end, &d))
        return rc;
    *negative = d.negative;
    IntegerPart(d, magnitude, overflow, fraction);
    return 0;
}

// Runs a narrow parser on the UTF-8 copy of n units of wide text.
template <class Fn>
int OnUtf8Copy(const SQLWCHAR *text, int64_t n, int32_t *err, Fn parse)
{
    // A negative unit count is read as empty text.
    if (n < 0)
        n = 0;
    // The copy is allocated and freed here; a failed allocation gives ERR_MEMORY_ALLOCATION.
    char *copy = UTF8_DupFromWideN(text, n);
    if (!copy)
        return Fail(err, ERR_MEMORY_ALLOCATION);
    // The length handed to the parser is the copy's strlen.
    int rc = parse(copy, static_cast<int64_t>(std::strlen(copy)));
    std::free(copy);
    return rc;
}

} // namespace

int DecimalToNumeric(const DecimalDigits &d, bool round, int scale, int precision, int reportPrecision,
                     SQL_NUMERIC_STRUCT *out, int32_t *err)
{
    const u128 kMax = ~static_cast<u128>(0);
    const int64_t total = d.nInt + d.nFrac;
    const int64_t k = d.exp10 + scale;  // value x 10^scale = digits x 10^k
    // When k is negative, that many trailing digits fall outside the scale and are dropped.
    const int64_t keep = k >= 0 ? total : (total + k > 0 ? total + k : 0);
    auto digitAt = [&](int64_t i) { return i < d.nInt ? d.intPart[i] - '0' : d.fracPart[i - d.nInt] - '0'; };

    u128 m = 0;
    bool lost = false;
    bool roundUp = false;
    for (int64_t i = 0; i < total; ++i) {
        unsigned digit = static_cast<unsigned>(digitAt(i));
        if (i < keep) {
            // A mantissa beyond 128 bits gives 22003.
            if (m > (kMax - digit) / 10)
                return Fail(err, ERR_NUMERIC_RANGE);
            m = m * 10 + digit;
        } else {
            // Only the first dropped digit decides the rounding, half up: 0.125 at scale 2 rounds
            // to 13, while 0.1249 stays at 12.
            if (i == keep && digit >= 5)
                roundUp = true;
            if (digit != 0)
                lost = true;
        }
    }
    // A positive k appends zeros: "5" at scale 3 becomes 5000.
    for (int64_t i = 0; i < k && m != 0; ++i) {
        if (m > kMax / 10)
            return Fail(err, ERR_NUMERIC_RANGE);
        m *= 10;
    }
    // Example: "12.345" at scale 2 has k = -1 and keeps 1234; the dropped 5 rounds it to 1235.
    // Without rounding it stays 1234 and answers 1 with 01S07.
    if (round && roundUp) {
        if (m == kMax)
            return Fail(err, ERR_NUMERIC_RANGE);
        ++m;
    }
    int digits = 0;
    // Zero counts 0 digits, so it passes any precision.
    for (u128 v = m; v != 0; v /= 10)
        ++digits;
    // The precision is checked after rounding: 9.995 at scale 2 becomes 1000, which is 4 digits
    // and exceeds precision 3 with 22003.
    if (precision > 0 && digits > precision)
        return Fail(err, ERR_NUMERIC_RANGE);

    std::memset(out, 0, sizeof *out);
    int reported = precision > 0 ? precision : reportPrecision;
    out->precision = static_cast<SQLCHAR>(reported > 255 ? 255 : reported);
    out->scale = static_cast<SQLSCHAR>(scale);
    // ODBC's sign is 1 for positive and 0 for negative. A negative zero is reported as positive.
    out->sign = (d.negative && m != 0) ? 0 : 1;
    // val holds the mantissa lowest byte first: 300 gives val[0] = 0x2C and val[1] = 0x01, and the
    // rest are 0.
    for (int i = 0; i < SQL_MAX_NUMERIC_LEN; ++i) {
        out->val[i] = static_cast<SQLCHAR>(m & 0xFF);
        m >>= 8;
    }
    // With rounding the lost digits are silent; without it they give answer 1 and 01S07.
    if (lost && !round) {
        *err = ERR_FRACTIONAL_TRUNCATION;
        return 1;
    }
    return 0;
}

// 01S07 and 1 when fraction digits were cut from a value in range, else 0.
static int Fraction(bool cut, int32_t *err)
{
    if (!cut)
        return 0;
    *err = ERR_FRACTIONAL_TRUNCATION;
    return 1;
}

// CharToNumber64 without its trace line.
static int ParseInRange(const char *text, int64_t len, int64_t lo, int64_t hi, int64_t *out, int32_t *err)
{
    bool negative = false, overflow = false, fraction = false;
    uint64_t magnitude = 0;
    if (int rc = ParseIntegerPart(text, text + (len > 0 ? len : 0), &negative, &magnitude, &overflow, &fraction))
        return Fail(err, rc);
    if (overflow)
        return Fail(err, ERR_NUMERIC_RANGE);
    if (negative && magnitude != 0) {
        // The lower bound's magnitude is taken unsigned, so lo = INT64_MIN gives 2^63. Example:
        // with lo -128, "-129" gives 22003 and "-128" is accepted.
        const uint64_t limit = lo < 0 ? 0 - static_cast<uint64_t>(lo) : 0;
        if (magnitude > limit)
            return Fail(err, ERR_NUMERIC_RANGE);
        *out = static_cast<int64_t>(0 - magnitude);
        return Fraction(fraction, err);
    }
    // "-0" and "-0.5" have magnitude 0 and come here as non-negative values; "-0.5" stores 0 with
    // 01S07.
    if (hi < 0 || magnitude > static_cast<uint64_t>(hi) || static_cast<int64_t>(magnitude) < lo)
        return Fail(err, ERR_NUMERIC_RANGE);
    *out = static_cast<int64_t>(magnitude);
    return Fraction(fraction, err);
}

int CharToNumber64(const char *text, int64_t len, int64_t lo, int64_t hi, int64_t *out, int32_t *err)
{
    CONV_TRACE("CharToNumber64: %.*s", static_cast<int>(len > 512 ? 512 : len), text);
    return ParseInRange(text, len, lo, hi, out, err);
}

int CharToNumber(const char *text, int64_t len, int64_t lo, int64_t hi, int32_t *out, int32_t *err)
{
    CONV_TRACE("CharToNumber: %.*s", static_cast<int>(len > 512 ? 512 : len), text);
    int64_t v = 0;
    // Answers 0 and 1 pass through; on -1, *err has already been set.
    const int rc = ParseInRange(text, len, lo, hi, &v, err);
    if (rc < 0)
        return -1;
    *out = static_cast<int32_t>(v);
    return rc;
}

int CharToBit(const char *text, int64_t len, uint8_t *out, int32_t *err)
{
    bool negative = false, overflow = false, fraction = false;
    uint64_t magnitude = 0;
    // Any text that is not a number is reported as ERR_INVALID_CAST_VALUE rather than as the
    // parser's own error.
    if (ParseIntegerPart(text, text + (len > 0 ? len : 0), &negative, &magnitude, &overflow, &fraction))
        return Fail(err, ERR_INVALID_CAST_VALUE);
    // Examples: "2" gives 22003; "1.7" stores 1 with 01S07; "-0" stores 0; "-0.5" gives 22003
    // because a negative fraction is refused.
    if (overflow || magnitude > 1 || (negative && (magnitude != 0 || fraction)))
        return Fail(err, ERR_NUMERIC_RANGE);
    *out = static_cast<uint8_t>(magnitude);
    return Fraction(fraction, err);
}

int CharToUNumber64(const char *text, int64_t len, uint64_t *out, int32_t *err)
{
    CONV_TRACE("CharToNumber64: %.*s", static_cast<int>(len > 512 ? 512 : len), text);
    bool negative = false, overflow = false, fraction = false;
    uint64_t magnitude = 0;
    if (int rc = ParseIntegerPart(text, text + (len > 0 ? len : 0), &negative, &magnitude, &overflow, &fraction))
        return Fail(err, rc);
    // "-0" is accepted and "-1" gives 22003. "-0.5" has magnitude 0 and stores 0 with 01S07.
    if (overflow || (negative && magnitude != 0))
        return Fail(err, ERR_NUMERIC_RANGE);
    *out = magnitude;
    return Fraction(fraction, err);
}

int CharToDecimal(const char *text, int64_t len, double *out, int32_t *err)
{
    CONV_TRACE("CharToDecimal: %.*s", static_cast<int>(len > 512 ? 512 : len), text);
    if (len < 0)
        len = 0;
    // Text longer than 512 bytes gives 22003 before anything is copied.
    if (len > 512)
        return Fail(err, ERR_NUMERIC_RANGE);
    char work[513];
    size_t n = 0;
    // A '$' counts only as the very first byte, and every ',' is dropped: "$1,234.5" is read as
    // "1234.5".
    for (int64_t i = 0; i < len; ++i) {
        char c = text[i];
        if ((i == 0 && c == '$') || c == ',')
            continue;
        work[n++] = c;
    }
    work[n] = '\0';
    const char *p = work;
    const char *end = work + n;
    while (p < end && IsSpace(*p))
        ++p;
    bool plus = false;
    // from_chars does not accept a leading '+', so it is skipped here; "+-5" is refused.
    if (p < end && *p == '+') {
        plus = true;
        ++p;
    }
    if (p == end || (plus && *p == '-'))
        return Fail(err, ERR_ASSIGNMENT);
    double v = 0;
    auto res = std::from_chars(p, end, v, std::chars_format::general);
    // The whole rest must be consumed: "12abc" is refused.
    if (res.ec == std::errc::invalid_argument || res.ptr != end)
        return Fail(err, ERR_ASSIGNMENT);
    // For an out-of-range result the text is parsed again to tell overflow from underflow. "1e400"
    // has magnitude 401 and gives 22003, while "1e-400" has magnitude -399 and becomes a signed
    // zero.
    if (res.ec == std::errc::result_out_of_range) {
        DecimalDigits d;
        if (ParseDecimal(p, end, &d) == 0 && Magnitude(d) > 0)
            return Fail(err, ERR_NUMERIC_RANGE);
        v = (*p == '-') ? -0.0 : 0.0;  // underflow: the nearest value is zero
    }
    *out = v;
    return 0;
}

int CharToNumeric(const char *text, int64_t len, SQL_NUMERIC_STRUCT *out, int scale, int precision,
                  int32_t *err)
{
    CONV_TRACE("CharToNumeric: %.*s", static_cast<int>(len > 512 ? 512 : len), text);
    DecimalDigits d;
    if (int rc = ParseDecimal(text, text + (len > 0 ? len : 0), &d))
        return Fail(err, rc);
    int64_t count = d.nInt + d.nFrac;
    // The precision reported is the count of digits written, capped at 255: "123.45" reports 5.
    int reportPrecision = count > 255 ? 255 : static_cast<int>(count);
    // round false: digits cut at the scale give answer 1 and 01S07 instead of rounding.
    return DecimalToNumeric(d, false, scale, precision, reportPrecision, out, err);
}

int CharToGuid(const char *text, int64_t len, SQLGUID *out, int32_t *err)
{
    // The GUID is zeroed first, so every failure leaves it all zeros.
    std::memset(out, 0, sizeof *out);
    // Only the bare 36-character 8-4-4-4-12 form is accepted; any other length fails with
    // ERR_STRING_LENGTH_MISMATCH.
    if (len != 36)
        return Fail(err, ERR_STRING_LENGTH_MISMATCH);
    uint8_t nibbles[32];
    int n = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return Fail(err, ERR_ASSIGNMENT);
            continue;
        }
        int v = STR_HexValue(static_cast<unsigned char>(text[i]));
        if (v < 0)
            return Fail(err, ERR_ASSIGNMENT);
        nibbles[n++] = static_cast<uint8_t>(v);
    }
    // hex packs count nibbles, most significant first, into one value.
    auto hex = [&](int from, int count) {
        uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v = v << 4 | nibbles[from + i];
        return v;
    };
    // The text's digits map in order: "00112233-4455-6677-8899-aabbccddeeff" gives Data1
    // 0x00112233, Data2 0x4455, Data3 0x6677 and Data4 {0x88, 0x99, 0xaa, …, 0xff}.
    out->Data1 = hex(0, 8);
    out->Data2 = static_cast<uint16_t>(hex(8, 4));
    out->Data3 = static_cast<uint16_t>(hex(12, 4));
    for (int i = 0; i < 8; ++i)
        out->Data4[i] = static_cast<uint8_t>(hex(16 + 2 * i, 2));
    return 0;
}

int WCharToNumber(const SQLWCHAR *text, int64_t len, int64_t lo, int64_t hi, int32_t *out, int32_t *err)
{
    CONV_TRACE("WCharToNumber");
    // The wide text is converted to UTF-8 and handed to the narrow parser, whose trace line and
    // errors follow. The same holds for each wide twin below.
    return OnUtf8Copy(text, len, err, [&](const char *s, int64_t n) { return CharToNumber(s, n, lo, hi, out, err); });
}

int WCharToNumber64(const SQLWCHAR *text, int64_t len, int64_t lo, int64_t hi, int64_t *out, int32_t *err)
{
    CONV_TRACE("WCharToNumber64");
    return OnUtf8Copy(text, len, err, [&](const char *s, int64_t n) { return CharToNumber64(s, n, lo, hi, out, err); });
}

int WCharToUNumber64(const SQLWCHAR *text, int64_t len, uint64_t *out, int32_t *err)
{
    CONV_TRACE("WCharToNumber64");
    return OnUtf8Copy(text, len, err, [&](const char *s, int64_t n) { return CharToUNumber64(s, n, out, err); });
}

int WCharToBit(const SQLWCHAR *text, int64_t len, uint8_t *out, int32_t *err)
{
    CONV_TRACE("WCharToBit");
    return OnUtf8Copy(text, len, err, [&](const char *s, int64_t n) { return CharToBit(s, n, out, err); });
}

int WCharToDecimal(const SQLWCHAR *text, int64_t len, double *out, int32_t *err)
{
    CONV_TRACE("WCharToDecimal");
    return OnUtf8Copy(text, len, err, [&](const char *s, int64_t n) { return CharToDecimal(s, n, out, err); });
}

int WCharToNumeric(const SQLWCHAR *text, int64_t len, SQL_NUMERIC_STRUCT *out, int scale, int precision,
                   int32_t *err)
{
    CONV_TRACE("WCharToNumeric");
    return OnUtf8Copy(text, len, err, [&](const char *s, int64_t n) {
        return CharToNumeric(s, n, out, scale, precision, err);
    });
}
