// Values as the server sent them, turned into the getters' values.
#include "drv_jdbc/stmt/j-rawcells.h"
#include "util/strutil.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <system_error>

namespace {
bool digitAt(const uint8_t *p, size_t i) { return p[i] >= '0' && p[i] <= '9'; }

// The number of `count` digits at p[i]; false when one is not a digit.
bool digits(const uint8_t *p, size_t i, size_t count, int32_t *out)
{
    // Accumulates the digits left to right, so "0930" read with count 4 gives 930; callers pass
    // counts of at most 9, which keeps the value inside int32_t.
    int32_t v = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!digitAt(p, i + k))
            return false;
        v = v * 10 + (p[i + k] - '0');
    }
    *out = v;
    return true;
}

// Whether the text holds only what the server writes for a number: digits,
// sign, point and exponent (so that no "inf", "nan" or hexadecimal form
// reaches the parsers, which Java reads otherwise or refuses).
bool numberChars(const uint8_t *p, size_t n)
{
    // The 64-byte cap also guarantees that outOfRange can copy the text with its terminator into
    // its 72-byte buffer.
    if (n == 0 || n > 64)
        return false;
    bool digit = false;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = p[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E')
            return false;
    }
    // At least one digit is required, so "-", "." or "e" alone are refused, and so is a leading
    // '+'.
    return digit && p[0] != '+';
}

// The server's names of the special values: 1 NaN, 2 Infinity, 3 -Infinity.
int special(const uint8_t *p, size_t n)
{
    // The match is exact, by length and bytes, so "nan" or "inf" gives 0 here and is then refused
    // by numberChars for its letters.
    auto is = [&](const char *name) { return n == strlen(name) && memcmp(p, name, n) == 0; };
    return is("NaN") ? 1 : is("Infinity") ? 2 : is("-Infinity") ? 3 : 0;
}

locale_t cLocale()
{
    // Created once, on the first call, and kept for the process; if newlocale fails this is
    // (locale_t)0 and outOfRange refuses every text.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

// A number beyond the type's range: what strtod/strtof give (infinity, or
// zero and the denormals), which is Java's rounding too.
template <class T>
bool outOfRange(const uint8_t *p, size_t n, T *out)
{
    // numberChars has already limited n to 64, so the copy and its terminator fit.
    char text[72];
    memcpy(text, p, n);
    text[n] = '\0';
    locale_t loc = cLocale();
    if (!loc)
        return false;
    char *end = nullptr;
    // The "C" locale makes '.' the decimal point whatever the process locale is.
    if constexpr (sizeof(T) == sizeof(float))
        *out = strtof_l(text, &end, loc);
    else
        *out = strtod_l(text, &end, loc);
    // Accepted only when strtof_l or strtod_l consumed the whole text.
    return end == text + n;
}

template <class T>
bool parseReal(const uint8_t *p, size_t n, T *out)
{
    // The special names are checked first because numberChars would refuse their letters.
    switch (special(p, n)) {
    case 1: *out = std::numeric_limits<T>::quiet_NaN(); return true;
    case 2: *out = std::numeric_limits<T>::infinity(); return true;
    case 3: *out = -std::numeric_limits<T>::infinity(); return true;
    default: break;
    }
    if (!numberChars(p, n))
        return false;
    const char *first = reinterpret_cast<const char *>(p);
    T v{};
    // from_chars ignores the locale, and the general format takes both fixed and scientific forms;
    // for a double, "1e400" reports result_out_of_range, and outOfRange then yields infinity.
    const std::from_chars_result r = std::from_chars(first, first + n, v, std::chars_format::general);
    // A text such as "1-2" stops the parse at the '-' and is refused.
    if (r.ptr != first + n)
        return false;
    if (r.ec == std::errc::result_out_of_range)
        return outOfRange(p, n, out);
    if (r.ec != std::errc())
        return false;
    *out = v;
    return true;
}

} // namespace

bool drvRawInt(const uint8_t *p, size_t n, int64_t lo, int64_t hi, int64_t *out)
{
    size_t i = 0;
    // A leading '-' is consumed and the digits start after it.
    const bool negative = n > 0 && p[0] == '-';
    if (negative)
        i = 1;
    // This refuses empty text and a lone "-"; with at most 19 digits, v stays below 10^19 and
    // cannot wrap in uint64_t.
    if (n <= i || n - i > 19)
        return false;
    uint64_t v = 0;
    for (; i < n; ++i) {
        if (!digitAt(p, i))
            return false;
        v = v * 10 + (p[i] - '0');
    }
    // A negative number may reach 2^63, so "-9223372036854775808" is taken while
    // "9223372036854775808" is refused.
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1u : 0u))
        return false;
    // Unsigned negation gives the two's-complement pattern, which the cast turns into the negative
    // value.
    const int64_t s = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    // With lo -32768 and hi 32767, for example, "40000" is refused.
    if (s < lo || s > hi)
        return false;
    *out = s;
    return true;
}

bool drvRawFloat(const uint8_t *p, size_t n, float *out) { return parseReal(p, n, out); }

bool drvRawDouble(const uint8_t *p, size_t n, double *out) { return parseReal(p, n, out); }

// Only the dash positions and the digits are checked; month and day values are not range-checked,
// and a signed year is refused.
bool drvRawDate(const uint8_t *p, size_t n, int32_t v[3])
{
    return n == 10 && p[4] == '-' && p[7] == '-' && digits(p, 0, 4, &v[0]) && digits(p, 5, 2, &v[1]) &&
           digits(p, 8, 2, &v[2]);
}

// A bare "hh:mm:ss." (n == 9) is refused, and n ≤ 18 allows at most nine fraction digits.
bool drvRawTime(const uint8_t *p, size_t n, int32_t v[3])
{
    if (n < 8 || p[2] != ':' || p[5] != ':' || !digits(p, 0, 2, &v[0]) || !digits(p, 3, 2, &v[1]) ||
        !digits(p, 6, 2, &v[2]))
        return false;
    if (n == 8)
        return true;
    if (p[8] != '.' || n == 9 || n > 18)
        return false;
    for (size_t i = 9; i < n; ++i)
        if (!digitAt(p, i))
            return false;
    return true;
}

// The outputs are reset first, so they hold zero and false whenever the text is refused.
bool drvRawTimeParts(const uint8_t *p, size_t n, int32_t v[3], uint32_t *nanos, bool *zoned, int32_t *zoneSeconds)
{
    *nanos = 0;
    *zoned = false;
    *zoneSeconds = 0;
    if (n < 8 || p[2] != ':' || p[5] != ':' || !digits(p, 0, 2, &v[0]) || !digits(p, 3, 2, &v[1]) ||
        !digits(p, 6, 2, &v[2]))
        return false;
    size_t i = 8;
    if (i < n && p[i] == '.') {
        size_t k = 0;
        // Digits past the ninth are skipped, not rounded; ".5" leaves nanos 5, k 1, and the
        // scaling below multiplies by 10^8 to give 500000000.
        for (++i; i < n && digitAt(p, i); ++i, ++k)
            if (k < 9)
                *nanos = *nanos * 10 + static_cast<uint32_t>(p[i] - '0');
        if (k == 0)
            return false;
        for (; k < 9; ++k)
            *nanos *= 10;
    }
    if (i == n)
        return true;
    if (p[i] != '+' && p[i] != '-')
        return false;
    const int32_t sign = p[i] == '-' ? -1 : 1;
    int32_t part[3] = {};
    int parts = 0;
    // The offset is one to three two-digit groups joined by ':'; "+05:30" gives 5*3600 + 30*60 =
    // 19800 and "-08" gives -28800.
    for (++i; parts < 3; ++parts) {
        if (i + 2 > n || !digits(p, i, 2, &part[parts]))
            return false;
        i += 2;
        if (i == n || p[i] != ':')
            break;
        ++i;
    }
    if (i != n)
        return false;
    *zoned = true;
    *zoneSeconds = sign * (part[0] * 3600 + part[1] * 60 + part[2]);
    return true;
}

bool drvRawTimestamp(const uint8_t *p, size_t n, int32_t v[7])
{
    // drvRawDate, run on the first 10 bytes, fills v[0..2].
    if (n < 19 || p[10] != ' ' || p[13] != ':' || p[16] != ':' || !drvRawDate(p, 10, v) ||
        !digits(p, 11, 2, &v[3]) || !digits(p, 14, 2, &v[4]) || !digits(p, 17, 2, &v[5]))
        return false;
    v[6] = 0;
    if (n == 19)
        return true;
    // n is at least 20 here; n == 20 (a point with no digits) gives count 0 and is refused.
    const size_t count = n - 20;
    if (p[19] != '.' || count == 0 || count > 9 || !digits(p, 20, count, &v[6]))
        return false;
    // The fraction is scaled to nanoseconds: ".123" gives 123 * 10^6 = 123000000.
    for (size_t k = count; k < 9; ++k)
        v[6] *= 10;
    return true;
}

bool drvRawByteaHex(const uint8_t *p, size_t n, uint8_t *out, size_t *len)
{
    // An odd length means a half byte and is refused; "\x" alone gives zero bytes and succeeds.
    if (n < 2 || (n & 1) || p[0] != '\\' || p[1] != 'x')
        return false;
    const size_t bytes = (n - 2) / 2;
    for (size_t i = 0; i < bytes; ++i) {
        const int hi = STR_HexValue(p[2 + 2 * i]);
        const int lo = STR_HexValue(p[3 + 2 * i]);
        // A negative value from STR_HexValue marks a character that is not hex and refuses the
        // whole text.
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    *len = bytes;
    return true;
}

bool drvRawUtf16(const uint8_t *p, size_t n, char16_t *out, size_t *units)
{
    size_t o = 0;
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        // ASCII maps to one unit; no sequence yields more units than bytes, so n units of room
        // always suffice.
        if (c < 0x80) {
            out[o++] = c;
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        uint32_t min;
        if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1Fu, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0Fu, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07u, min = 0x10000;
        } else {
            // A continuation byte (0x80-0xBF) or 0xF8 and above cannot start a sequence.
            return false;
        }
        // A sequence cut short by the end of the text is refused.
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (p[i + k] & 0x3Fu);
        }
        // min catches overlong forms; C0 80, for example, decodes to 0, which is below 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Code points above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D and 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out[o++] = static_cast<char16_t>(cp);
        }
        i += len;
    }
    *units = o;
    return true;
}

int64_t drvRawBigEndian(const uint8_t *p, size_t n)
{
    // The value starts all ones when the top bit is set, so shifting in FF FE (n = 2) gives -2;
    // p[0] is read, so n must be at least 1.
    uint64_t v = (p[0] & 0x80) ? ~uint64_t{0} : 0;
    for (size_t i = 0; i < n; ++i)
        v = v << 8 | p[i];
    return static_cast<int64_t>(v);
}
