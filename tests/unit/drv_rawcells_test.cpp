// The server's texts of values turned into the getters' values: integers at
// their bounds, floats and doubles as Java parses them (special values,
// negative zero, denormals, rounding, beyond the range), dates, times and
// timestamps with fractions of every length, bytea in hex, UTF-8 into
// UTF-16; and the texts each routine refuses.
#include "drv_jdbc/stmt/j-rawcells.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Views a string's bytes as the unsigned bytes the drvRaw routines take; the string must outlive
// the pointer.
const uint8_t *bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }

// Copies a float or double into a zero-filled 64-bit integer, so results are compared bit for bit.
// This way -0 differs from 0 and NaN equals itself, neither of which == gives.
template <class T>
uint64_t bitsOf(T v)
{
    uint64_t b = 0;
    memcpy(&b, &v, sizeof v);
    return b;
}

TEST(RawCells, Integers)
{
    // lo and hi are the bounds passed to drvRawInt; a value outside them is refused, not wrapped.
    // Only an optional minus and digits are taken, so "+1", " 1", "1.0", "-" and "" are refused,
    // as is a twenty-digit number.
    struct Case {
        const char *text;
        int64_t lo, hi;
        bool ok;
        int64_t want;
    } cases[] = {
        {"0", INT16_MIN, INT16_MAX, true, 0},
        {"-32768", INT16_MIN, INT16_MAX, true, -32768},
        {"32767", INT16_MIN, INT16_MAX, true, 32767},
        {"32768", INT16_MIN, INT16_MAX, false, 0},
        {"-2147483648", INT32_MIN, INT32_MAX, true, INT32_MIN},
        {"2147483647", INT32_MIN, INT32_MAX, true, INT32_MAX},
        {"2147483648", INT32_MIN, INT32_MAX, false, 0},
        {"-9223372036854775808", INT64_MIN, INT64_MAX, true, INT64_MIN},
        {"9223372036854775808", INT64_MIN, INT64_MAX, false, 0},
        {"99999999999999999999", INT64_MIN, INT64_MAX, false, 0},
        {"", INT32_MIN, INT32_MAX, false, 0},
        {"-", INT32_MIN, INT32_MAX, false, 0},
        {"+1", INT32_MIN, INT32_MAX, false, 0},
        {" 1", INT32_MIN, INT32_MAX, false, 0},
        {"1.0", INT32_MIN, INT32_MAX, false, 0},
    };
    for (const Case &c : cases) {
        int64_t v = 0;
        const std::string t = c.text;
        EXPECT_EQ(drvRawInt(bytes(t), t.size(), c.lo, c.hi, &v), c.ok) << t;
        // v is compared only for accepted texts.
        if (c.ok) {
            EXPECT_EQ(v, c.want) << t;
        }
    }
}

TEST(RawCells, FloatsAndDoublesAsJavaParsesThem)
{
    // floatBits and doubleBits are the exact bit patterns expected when the same text is read as
    // float and as double. Only NaN, Infinity and -Infinity are special spellings. 16777217 is
    // 2^24+1, which a float cannot hold, so the float rounds to 2^24 while the double keeps it
    // exactly. 4.9e-324 and the double maximum lie outside float's range and give zero and
    // infinity.
    struct Case {
        const char *text;
        bool ok;
        uint32_t floatBits;
        uint64_t doubleBits;
    } cases[] = {
        {"NaN", true, 0x7fc00000u, 0x7ff8000000000000u},
        {"Infinity", true, 0x7f800000u, 0x7ff0000000000000u},
        {"-Infinity", true, 0xff800000u, 0xfff0000000000000u},
        {"-0", true, 0x80000000u, 0x8000000000000000u},
        {"0", true, 0, 0},
        {"0.1", true, 0x3dcccccdu, 0x3fb999999999999au},
        {"1e-45", true, 0x00000001u, 0x3696d601ad376ab9u},
        {"3.4028235e+38", true, 0x7f7fffffu, 0x47efffffe54daff8u},
        {"16777217", true, 0x4b800000u, 0x4170000010000000u},
        {"4.9e-324", true, 0, 0x0000000000000001u},
        {"1.7976931348623157e+308", true, 0x7f800000u, 0x7fefffffffffffffu},
        // Beyond the range: infinity and zero, as Java gives them.
        {"1e400", true, 0x7f800000u, 0x7ff0000000000000u},
        {"-1e-400", true, 0x80000000u, 0x8000000000000000u},
        {"nan", false, 0, 0},
        {"inf", false, 0, 0},
        {"infinity", false, 0, 0},
        {"0x1p3", false, 0, 0},
        {"", false, 0, 0},
        {"1,5", false, 0, 0},
        {"+1", false, 0, 0},
        {"1 ", false, 0, 0},
    };
    for (const Case &c : cases) {
        const std::string t = c.text;
        float f = 0;
        double d = 0;
        EXPECT_EQ(drvRawFloat(bytes(t), t.size(), &f), c.ok) << t;
        // Both routines take the same text and must accept or refuse it alike.
        EXPECT_EQ(drvRawDouble(bytes(t), t.size(), &d), c.ok) << t;
        if (c.ok) {
            EXPECT_EQ(bitsOf(f), c.floatBits) << t;
            EXPECT_EQ(bitsOf(d), c.doubleBits) << t;
        }
    }
}

TEST(RawCells, DatesTimesAndTimestamps)
{
    // Seven slots, as a timestamp uses; drvRawDate is checked only in the first three.
    int32_t v[7] = {};
    const std::string date = "2024-02-29";
    ASSERT_TRUE(drvRawDate(bytes(date), date.size(), v));
    EXPECT_EQ(v[0], 2024);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 29);
    // Dates need a four-digit year and a two-digit month and day joined by dashes. Eras, infinity
    // and five-digit years are refused.
    for (const char *bad : {"2024-2-29", "20240229", "2024-02-29 BC", "infinity", "12024-02-29", "2024/02/29"}) {
        const std::string t = bad;
        EXPECT_FALSE(drvRawDate(bytes(t), t.size(), v)) << t;
    }

    // 24:00:00 is accepted, and a fraction is accepted but drvRawTime returns none. A one-digit
    // hour, a missing seconds field and an offset are refused.
    struct TimeCase {
        const char *text;
        bool ok;
        int32_t h, m, s;
    } times[] = {
        {"00:00:00", true, 0, 0, 0},
        {"24:00:00", true, 24, 0, 0},
        {"23:59:59.999999", true, 23, 59, 59},
        {"12:34:56.5", true, 12, 34, 56},
        {"12:34:56.", false, 0, 0, 0},
        {"12:34", false, 0, 0, 0},
        {"12:34:56+02", false, 0, 0, 0},
        {"1:02:03", false, 0, 0, 0},
    };
    for (const TimeCase &c : times) {
        const std::string t = c.text;
        int32_t f[3] = {};
        EXPECT_EQ(drvRawTime(bytes(t), t.size(), f), c.ok) << t;
        if (c.ok) {
            EXPECT_EQ(f[0], c.h) << t;
            EXPECT_EQ(f[1], c.m) << t;
            EXPECT_EQ(f[2], c.s) << t;
        }
    }

    // A time's text with what it holds beyond the fields: the fraction and
    // a timetz's offset.
    struct PartsCase {
        // zone is the offset in seconds: "+01:02:05" is 3600 + 120 + 5 = 3725, and "-05:30" is
        // -(18000 + 1800) = -19800. ".999999" scales to 999999000 nanoseconds. One-digit offsets
        // and a colon with no minutes are refused.
        const char *text;
        bool ok;
        int32_t h, m, s;
        uint32_t nanos;
        bool zoned;
        int32_t zone;
    } parts[] = {
        {"12:00:00", true, 12, 0, 0, 0, false, 0},
        {"12:00:00.5", true, 12, 0, 0, 500000000, false, 0},
        {"23:59:59.999999", true, 23, 59, 59, 999999000, false, 0},
        {"12:00:00.5+02", true, 12, 0, 0, 500000000, true, 7200},
        {"12:00:00-05:30", true, 12, 0, 0, 0, true, -19800},
        {"01:02:03+01:02:05", true, 1, 2, 3, 0, true, 3725},
        {"24:00:00+00", true, 24, 0, 0, 0, true, 0},
        {"12:00:00.", false, 0, 0, 0, 0, false, 0},
        {"12:00:00+2", false, 0, 0, 0, 0, false, 0},
        {"12:00:00+02:", false, 0, 0, 0, 0, false, 0},
        {"12:00:00 ", false, 0, 0, 0, 0, false, 0},
        {"12:00", false, 0, 0, 0, 0, false, 0},
    };
    for (const PartsCase &c : parts) {
        const std::string t = c.text;
        int32_t f[3] = {};
        // nanos and zone start at 1, so a text without a fraction or offset must still write zero
        // into them.
        uint32_t nanos = 1;
        bool zoned = false;
        int32_t zone = 1;
        EXPECT_EQ(drvRawTimeParts(bytes(t), t.size(), f, &nanos, &zoned, &zone), c.ok) << t;
        if (c.ok) {
            EXPECT_EQ(f[0], c.h) << t;
            EXPECT_EQ(f[1], c.m) << t;
            EXPECT_EQ(f[2], c.s) << t;
            EXPECT_EQ(nanos, c.nanos) << t;
            EXPECT_EQ(zoned, c.zoned) << t;
            EXPECT_EQ(zone, c.zone) << t;
        }
    }

    struct StampCase {
        const char *text;
        bool ok;
        // want holds the seven fields, nanoseconds last. Unlike parseDateTime, a tenth fraction
        // digit is refused here, as are the ISO T, an era, an offset and a date without a time.
        int32_t want[7];
    } stamps[] = {
        {"2024-02-29 10:11:12", true, {2024, 2, 29, 10, 11, 12, 0}},
        {"2024-02-29 10:11:12.1", true, {2024, 2, 29, 10, 11, 12, 100000000}},
        {"2024-02-29 10:11:12.123456", true, {2024, 2, 29, 10, 11, 12, 123456000}},
        {"2024-02-29 10:11:12.000001", true, {2024, 2, 29, 10, 11, 12, 1000}},
        {"2024-02-29 10:11:12.123456789", true, {2024, 2, 29, 10, 11, 12, 123456789}},
        {"1583-01-01 00:00:00", true, {1583, 1, 1, 0, 0, 0, 0}},
        {"2024-02-29 10:11:12.1234567891", false, {}},
        {"2024-02-29 10:11:12.", false, {}},
        {"2024-02-29T10:11:12", false, {}},
        {"2024-02-29 10:11:12 BC", false, {}},
        {"2024-02-29 10:11:12+00", false, {}},
        {"2024-02-29", false, {}},
    };
    for (const StampCase &c : stamps) {
        const std::string t = c.text;
        int32_t f[7] = {};
        EXPECT_EQ(drvRawTimestamp(bytes(t), t.size(), f), c.ok) << t;
        if (c.ok) {
            for (int k = 0; k < 7; ++k)
                EXPECT_EQ(f[k], c.want[k]) << t << " field " << k;
        }
    }
}

TEST(RawCells, ByteaInHex)
{
    // Only the \x hex form with an even number of digits is accepted, in either case. An odd
    // count, a non-hex digit, a missing backslash and the octal-escape form are refused.
    struct Case {
        std::string text;
        bool ok;
        std::string want;
    } cases[] = {
        {"\\x", true, ""},
        {"\\x00ff", true, std::string("\0\xff", 2)},
        {"\\xDEADbeef", true, "\xde\xad\xbe\xef"},
        {"\\x0", false, ""},
        {"\\x0g", false, ""},
        {"x00", false, ""},
        {"\\000", false, ""},
    };
    for (const Case &c : cases) {
        // A buffer the length of the whole text is more than the half-length at most that hex
        // digits decode to.
        std::vector<uint8_t> out(c.text.size());
        size_t len = 0;
        EXPECT_EQ(drvRawByteaHex(bytes(c.text), c.text.size(), out.data(), &len), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(out.data()), len), c.want) << c.text;
        }
    }
}

TEST(RawCells, Utf8IntoUtf16)
{
    // A four-byte sequence gives a surrogate pair, and U+10FFFF is the largest accepted. A lone
    // continuation byte and 0xFF are refused like the commented cases.
    struct Case {
        std::string text;
        bool ok;
        std::u16string want;
    } cases[] = {
        {"", true, u""},
        {"abc", true, u"abc"},
        {"Grüße €", true, u"Grüße €"},
        {"\xf0\x9f\x98\x80x", true, u"\U0001F600x"},
        {"\xf4\x8f\xbf\xbf", true, u"\U0010FFFF"},
        {"\xc3", false, u""},            // cut short
        {"\xc0\xaf", false, u""},        // overlong
        {"\xed\xa0\x80", false, u""},    // a surrogate
        {"\xf4\x90\x80\x80", false, u""},  // beyond U+10FFFF
        {"\xff", false, u""},
        {"a\x80", false, u""},
    };
    for (const Case &c : cases) {
        // Each UTF-8 byte yields at most one UTF-16 unit, so text.size() units suffice. The extra
        // unit keeps the buffer non-empty for the empty text.
        std::vector<char16_t> out(c.text.size() + 1);
        size_t units = 0;
        EXPECT_EQ(drvRawUtf16(bytes(c.text), c.text.size(), out.data(), &units), c.ok) << c.text;
        if (c.ok) {
            EXPECT_TRUE(std::u16string(out.data(), units) == c.want) << c.text;
        }
    }
}

TEST(RawCells, BigEndianIntegers)
{
    const uint8_t a[] = {0xff, 0xfe};
    // Bytes are read most significant first and sign-extended from their width: 0xfffe as 16 bits
    // is -2.
    EXPECT_EQ(drvRawBigEndian(a, 2), -2);
    const uint8_t b[] = {0x80, 0, 0, 0};
    EXPECT_EQ(drvRawBigEndian(b, 4), INT32_MIN);
    const uint8_t c[] = {0x7f, 0xff, 0xff, 0xff};
    EXPECT_EQ(drvRawBigEndian(c, 4), INT32_MAX);
}
} // namespace
