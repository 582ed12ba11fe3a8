// Numeric source conversions: integers of 8, 16 and 32 bits, floats and
// doubles into every C type, and the double / integer to
// SQL_NUMERIC_STRUCT conversions.
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "exec/conv_internal.h"

namespace {

// Decimal text of a number into a narrow or wide target, cut with 01004.
SQLRETURN PutNumberText(ConvTarget &t, int16_t cType, const char *text, size_t len)
{
    // Both paths pass truncOk true, so a short buffer gets a cut copy instead of a refusal.
    if (cType == SQL_C_WCHAR)
        return CopyCHARtoWCHAR(text, static_cast<int64_t>(len), 0, 0, true, true, ENC_UTF8, t);
    return CopyCHARtoCHAR(text, static_cast<int64_t>(len), 0, 0, true, true, ENC_BYTES, t);
}

// The shared body of the integer members: v is the exact value.
SQLRETURN ConvertInteger(int64_t v, const void *raw, int rawSize, int16_t cType, ConvTarget &t,
                         int scale, int precision, int defPrecision)
{
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        char text[24];
        // 24 bytes hold any int64 in decimal, sign included (at most 20 characters).
        auto res = std::to_chars(text, text + sizeof text, v);
        return PutNumberText(t, cType, text, static_cast<size_t>(res.ptr - text));
    }
    // The value is checked against the C type's record. For UBIGINT only v >= 0 is needed, because
    // every non-negative int64 fits. Example: 300 to SQL_C_UTINYINT exceeds 255 and gives 22003.
    if (const IntTarget *it = CONV_FindIntTarget(cType)) {
        bool inRange = it->ubigint ? v >= 0 : (v >= it->lo && v <= it->hi);
        if (!inRange) {
            *t.err = ERR_NUMERIC_RANGE;
            return SQL_ERROR;
        }
        // The cast keeps the two's-complement bits, and CONV_PutInteger keeps the low width bytes:
        // -1 to SQL_C_SHORT stores 0xFFFF.
        return CONV_PutInteger(t, static_cast<uint64_t>(v), it->width);
    }
    switch (cType) {
    case SQL_C_FLOAT: {
        // A float keeps 24 significant bits, so a large integer is rounded: 16777217 becomes
        // 16777216.
        float f = static_cast<float>(v);
        return CONV_PutFixed(t, &f, sizeof f);
    }
    case SQL_C_DOUBLE: {
        double d = static_cast<double>(v);
        return CONV_PutFixed(t, &d, sizeof d);
    }
    case SQL_C_BINARY:
        // A binary target gets the source's raw bytes (1, 2 or 4 of them) as they lie in memory,
        // without a terminator.
        return CopyCHARtoCHAR(static_cast<const char *>(raw), rawSize, 0, 0, false, false, ENC_BYTES, t);
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT num;
        // IntegerToNumeric fills num and answers -1, 0 or 1 before CONV_PutNumeric runs and reads
        // both.
        return CONV_PutNumeric(t, num, IntegerToNumeric(v, &num, scale, precision, defPrecision, t.err));
    }
    default:
        return CONV_Restricted(t);
    }
}

// A stored integer whose source had a fraction: 01S07 with SQL_SUCCESS_WITH_INFO.
SQLRETURN WithFraction(ConvTarget &t, SQLRETURN put, bool fractionDropped)
{
    // Only a successful store is turned into 01S07; errors and SQL_SUCCESS_WITH_INFO pass through
    // unchanged.
    if (put != SQL_SUCCESS || !fractionDropped)
        return put;
    *t.err = ERR_FRACTIONAL_TRUNCATION;
    return SQL_SUCCESS_WITH_INFO;
}

// The shared body of the floating-point members.
SQLRETURN ConvertReal(double x, bool isFloat, const void *raw, int rawSize, int16_t cType, ConvTarget &t,
                      int scale, int precision)
{
    if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
        char text[64];
        // The 64-byte buffer meets FormatShortest's 32-byte minimum.
        const int n = FormatShortest(text, sizeof text, x, isFloat);
        return PutNumberText(t, cType, text, static_cast<size_t>(n));
    }
    if (cType == SQL_C_BIT) {
        // 0 <= x < 2 gives its integer part (01S07 when a fraction was dropped).
        if (!(x >= 0.0 && x < 2.0)) {  // NaN lands here too
            *t.err = ERR_NUMERIC_RANGE;
            return SQL_ERROR;
        }
        // Example: 1.5 stores 1 and reports 01S07 because 1.5 != 1; 0.0 stores 0 cleanly.
        uint8_t b = x >= 1.0 ? 1 : 0;
        return WithFraction(t, CONV_PutFixed(t, &b, 1), x != static_cast<double>(b));
    }
    if (const IntTarget *it = CONV_FindIntTarget(cType)) {
        // The value truncated toward zero must lie in the target's range.
        const double tx = std::trunc(x);
        bool inRange;
        // The 8-byte bounds are exact powers of two because INT64_MAX and UINT64_MAX have no exact
        // double. Converting INT64_MAX gives 2^63, so a <= test against it would admit 2^63.
        if (it->ubigint)
            inRange = tx >= 0.0 && tx < 18446744073709551616.0;
        else if (it->width == 8)
            inRange = tx >= -9223372036854775808.0 && tx < 9223372036854775808.0;
        else
            inRange = tx >= static_cast<double>(it->lo) && tx <= static_cast<double>(it->hi);
        if (!inRange) {  // NaN lands here too
            *t.err = ERR_NUMERIC_RANGE;
            return SQL_ERROR;
        }
        // Signed targets convert through int64, so a negative value gets its two's-complement
        // bits. UBIGINT converts straight to uint64, which reaches up to 2^64 - 1.
        uint64_t bits = it->ubigint ? static_cast<uint64_t>(tx)
                                    : static_cast<uint64_t>(static_cast<int64_t>(tx));
        // Example: 3.25 to SQL_C_LONG stores 3 with 01S07.
        return WithFraction(t, CONV_PutInteger(t, bits, it->width), tx != x);
    }
    switch (cType) {
    case SQL_C_FLOAT: {
        // Only a finite value beyond FLT_MAX is refused with 22003. Infinities and NaN convert to
        // their float counterparts.
        if (std::isfinite(x) && std::fabs(x) > FLT_MAX) {
            *t.err = ERR_NUMERIC_RANGE;
            return SQL_ERROR;
        }
        float f = static_cast<float>(x);
        return CONV_PutFixed(t, &f, sizeof f);
    }
    case SQL_C_DOUBLE:
        return CONV_PutFixed(t, &x, sizeof x);
    case SQL_C_BINARY:
        // A binary target gets the raw bytes of the source: 4 for a float, 8 for a double.
        return CopyCHARtoCHAR(static_cast<const char *>(raw), rawSize, 0, 0, false, false, ENC_BYTES, t);
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT num;
        // 7 or 15 is the precision reported when the caller gave none.
        return CONV_PutNumeric(t, num, DoubleToNumeric(x, &num, scale, precision, isFloat ? 7 : 15, t.err));
    }
    default:
        return CONV_Restricted(t);
    }
}

} // namespace

// An integer C type: its width and range.  UBIGINT's upper bound is 2^64 - 1.
static const IntTarget kIntTargets[] = {
    {SQL_C_BIT, 1, 0, 1, false},
    {SQL_C_TINYINT, 1, -128, 127, false},
    {SQL_C_STINYINT, 1, -128, 127, false},
    {SQL_C_UTINYINT, 1, 0, 255, false},
    {SQL_C_SHORT, 2, -32768, 32767, false},
    {SQL_C_SSHORT, 2, -32768, 32767, false},
    {SQL_C_USHORT, 2, 0, 65535, false},
    {SQL_C_LONG, 4, INT32_MIN, INT32_MAX, false},
    {SQL_C_SLONG, 4, INT32_MIN, INT32_MAX, false},
    {SQL_C_ULONG, 4, 0, UINT32_MAX, false},
    {SQL_C_SBIGINT, 8, INT64_MIN, INT64_MAX, false},
    {SQL_C_UBIGINT, 8, 0, INT64_MAX, true},
};

const IntTarget *CONV_FindIntTarget(int16_t cType)
{
    // Linear search over the table; the first entry whose code matches wins.
    for (const IntTarget &t : kIntTargets)
        if (t.cType == cType)
            return &t;
    return nullptr;
}

// Writes the low `width` bytes of a two's-complement value.
SQLRETURN CONV_PutInteger(ConvTarget &t, uint64_t bits, int width)
{
    // The bytes are laid out lowest first whatever the host is, and CONV_PutFixed copies the first
    // width of them. Example: 0x0102 with width 2 stores {0x02, 0x01}.
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return CONV_PutFixed(t, bytes, width);
}

// The struct into the target when the conversion answered 0 or 1.
SQLRETURN CONV_PutNumeric(ConvTarget &t, const SQL_NUMERIC_STRUCT &num, int rc)
{
    // A negative answer means the converter has already set *err.
    if (rc < 0)
        return SQL_ERROR;
    SQLRETURN put = CONV_PutFixed(t, &num, sizeof num);
    if (put != SQL_SUCCESS)
        return put;
    // For answer 1 the converter has already set 01S07 in *err; this only changes the return code.
    return rc == 1 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN CONV_PutFixed(ConvTarget &t, const void *value, int size)
{
    // The size is copied without consulting bufLen, so the caller's buffer must already hold it.
    // octetLen is optional.
    t.used = 0;
    if (!t.data) {
        *t.err = ERR_INVALID_ARGUMENT;
        return SQL_ERROR;
    }
    std::memcpy(t.data, value, static_cast<size_t>(size));
    if (t.octetLen)
        *t.octetLen = size;
    return SQL_SUCCESS;
}

SQLRETURN CONV_Restricted(ConvTarget &t)
{
    *t.err = ERR_RESTRICTED_DATA_TYPE;
    return SQL_ERROR;
}

int FormatShortest(char *buf, size_t size, double value, bool isFloat)
{
    // Below 32 bytes it answers 0 and leaves buf untouched.
    if (!buf || size < 32)
        return 0;
    if (std::isnan(value) || std::isinf(value)) {
        const char *word = std::isnan(value) ? "NaN" : value > 0 ? "Infinity" : "-Infinity";
        std::strcpy(buf, word);
        return static_cast<int>(std::strlen(word));
    }
    // The fewest digits that read back as the value, in exponent form:
    // [-]d[.ddd]e(+|-)XX.
    char sci[40];
    // to_chars in scientific form without a precision gives the shortest digits that read back as
    // the value. The float path rounds to float first, so 0.1f gives "1e-01" rather than the
    // double's longer digits. One byte is kept free for the terminator.
    auto res = isFloat ? std::to_chars(sci, sci + sizeof sci - 1, static_cast<float>(value), std::chars_format::scientific)
                       : std::to_chars(sci, sci + sizeof sci - 1, value, std::chars_format::scientific);
    if (res.ec != std::errc()) {
        buf[0] = '\0';
        return 0;
    }
    *res.ptr = '\0';
    const char *e = std::strchr(sci, 'e');
    // The exponent after 'e' is read back: "1.2345e+03" gives 3.
    const int exp10 = e ? std::atoi(e + 1) : 0;
    // The exponent form stays where printf's %g would take it (exponents
    // below -4 or from the type's decimal digits, 15 or 6, up).
    if (!e || exp10 < -4 || exp10 >= (isFloat ? 6 : 15)) {
        std::strcpy(buf, sci);
        return static_cast<int>(res.ptr - sci);
    }
    char digits[24];
    int nd = 0;
    const char *p = sci;
    char *out = buf;
    if (*p == '-')
        *out++ = *p++;
    // The mantissa digits are gathered without the point: "1.2345e+02" gives digits 12345.
    for (; p < e; ++p)
        if (*p != '.' && nd < static_cast<int>(sizeof digits))
            digits[nd++] = *p;
    // A negative exponent writes "0.", then -exp10 - 1 zeros, then the digits: "1.5e-03" gives
    // "0.0015".
    if (exp10 < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int k = -1; k > exp10; --k)
            *out++ = '0';
        for (int k = 0; k < nd; ++k)
            *out++ = digits[k];
    } else {
        // The first exp10 + 1 digits form the integer part, padded with zeros; any rest follows a
        // point. "1.5e+03" gives "1500" and "1.2345e+02" gives "123.45".
        for (int k = 0; k <= exp10; ++k)
            *out++ = k < nd ? digits[k] : '0';
        if (nd > exp10 + 1) {
            *out++ = '.';
            for (int k = exp10 + 1; k < nd; ++k)
                *out++ = digits[k];
        }
    }
    *out = '\0';
    return static_cast<int>(out - buf);
}

void TrimTrailingPoint(char *text)
{
    // Only one trailing point is removed: "12." becomes "12". Empty text stays empty.
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '.')
        text[n - 1] = '\0';
}

int DoubleToNumeric(double value, SQL_NUMERIC_STRUCT *out, int scale, int precision, int defPrecision,
                    int32_t *err)
{
    CONV_TRACE("DoubleToNumeric: %e", value);
    // NaN and infinities have no decimal expansion, so they give 22003.
    if (!std::isfinite(value)) {
        *err = ERR_NUMERIC_RANGE;
        return -1;
    }
    // The exact decimal expansion, rounded at the scale (digits beyond a
    // negative scale are rounded by DecimalToNumeric).
    char buf[512];
    // to_chars in fixed form with scale digits after the point rounds the exact binary value, and
    // a scale of 0 or less writes no point. Example: 2.675 is stored as 2.67499…, so scale 2 gives
    // "2.67". A result too long for 512 bytes comes back as an error and gives 22003.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed,
                             scale > 0 ? scale : 0);
    if (res.ec != std::errc()) {
        *err = ERR_NUMERIC_RANGE;
        return -1;
    }
    const char *point = static_cast<const char *>(std::memchr(buf, '.', static_cast<size_t>(res.ptr - buf)));
    DecimalDigits d;
    d.intPart = buf;
    d.nInt = (point ? point : res.ptr) - buf;
    d.fracPart = point ? point + 1 : res.ptr;
    d.nFrac = point ? res.ptr - (point + 1) : 0;
    // exp10 = -nFrac reads "2.67" as 267 x 10^-2.
    d.exp10 = -d.nFrac;
    d.negative = value < 0;
    int rc = DecimalToNumeric(d, true, scale, precision, defPrecision, out, err);
    // A requested precision above 15 turns a clean result into answer 1 with 01S07, even though
    // the struct was written.
    if (rc == 0 && precision > 15) {
        *err = ERR_FRACTIONAL_TRUNCATION;
        return 1;
    }
    return rc;
}

int IntegerToNumeric(int64_t value, SQL_NUMERIC_STRUCT *out, int scale, int precision, int defPrecision,
                     int32_t *err)
{
    char buf[24];
    // The magnitude is taken unsigned so INT64_MIN's 2^63 does not overflow.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude);
    // An integer has no fraction digits and exponent 0.
    DecimalDigits d{buf, res.ptr - buf, res.ptr, 0, 0, value < 0};
    return DecimalToNumeric(d, true, scale, precision, defPrecision, out, err);
}

SQLRETURN ConvertLONG(uint32_t bits, bool isSigned, int16_t cType, ConvTarget &t, int scale, int precision)
{
    // When signed, the bits are reread as int32: 0xFFFFFFFF becomes -1; unsigned it becomes
    // 4294967295. &bits hands the raw 4 bytes on for a binary target.
    int64_t v = isSigned ? static_cast<int64_t>(static_cast<int32_t>(bits)) : static_cast<int64_t>(bits);
    return ConvertInteger(v, &bits, 4, cType, t, scale, precision, 9);
}

SQLRETURN ConvertSHORT(uint16_t bits, bool isSigned, int16_t cType, ConvTarget &t, int scale, int precision)
{
    int64_t v = isSigned ? static_cast<int64_t>(static_cast<int16_t>(bits)) : static_cast<int64_t>(bits);
    CONV_TRACE("ConvertSHORT: value(%ld) to %s", static_cast<long>(v), CTypeName(cType));
    return ConvertInteger(v, &bits, 2, cType, t, scale, precision, 4);
}

SQLRETURN ConvertBYTE(uint8_t bits, bool isSigned, int16_t cType, ConvTarget &t, int scale, int precision)
{
    CONV_TRACE("ConvertBYTE: retBufferLength(%ld) to %s", static_cast<long>(t.bufLen), CTypeName(cType));
    int64_t v = isSigned ? static_cast<int64_t>(static_cast<int8_t>(bits)) : static_cast<int64_t>(bits);
    return ConvertInteger(v, &bits, 1, cType, t, scale, precision, 2);
}

SQLRETURN ConvertFLOAT(float value, int16_t cType, ConvTarget &t, int scale, int precision)
{
    if (TR_IsOn()) {
        char text[64];
        FormatShortest(text, sizeof text, value, true);
        TR_Printf("ConvertFLOAT: value (%s) to %s", text, CTypeName(cType));
    }
    // The float is widened to double for the shared body. isFloat keeps float formatting and the
    // default precision 7, and &value gives the 4 raw bytes.
    return ConvertReal(value, true, &value, sizeof value, cType, t, scale, precision);
}

SQLRETURN ConvertDOUBLE(double value, int16_t cType, ConvTarget &t, int scale, int precision)
{
    if (TR_IsOn()) {
        char text[64];
        FormatShortest(text, sizeof text, value, false);
        TR_Printf("ConvertDOUBLE: value (%s) to %s", text, CTypeName(cType));
    }
    return ConvertReal(value, false, &value, sizeof value, cType, t, scale, precision);
}
