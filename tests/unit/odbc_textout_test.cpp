// The writer of texts into application buffers (Unicode build): narrow and
// UTF-16 text, sizes in bytes or characters, cuts, lengths at their widths,
// and the reader of text values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/errors.h"
#include "odbc/contract/textout.h"
#include "util/codepage.h"

namespace {

// ---- narrow ----------------------------------------------------------------

struct NarrowCase {
    const char *text;
    // Buffer size in bytes, terminator included.
    int64_t size;
    // Expected return of TXT_Put.
    int rc;
    int64_t len;          // -99: not written
    const char *written;  // nullptr: the buffer untouched
};

// Size counts the terminator, so "hello" needs 6 and a size of 5 gives "hell". The length is
// always the full 5, a size of 0 writes nothing, and a negative size fails without writing the
// length.
TEST(TextOut, NarrowSizesAndLengths)
{
    const NarrowCase cases[] = {
        {"hello", 5, ERR_DATA_TRUNCATED, 5, "hell"},
        {"hello", 6, 0, 5, "hello"},
        {"hello", 100, 0, 5, "hello"},
        {"hello", 1, ERR_DATA_TRUNCATED, 5, ""},
        {"hello", 0, ERR_DATA_TRUNCATED, 5, nullptr},  // no room for the terminator
        {"", 1, 0, 0, ""},
        {"", 0, ERR_DATA_TRUNCATED, 0, nullptr},
        {nullptr, 4, 0, 0, ""},                        // no text reads as ""
        {"hello", -1, ERR_INVALID_LENGTH, -99, nullptr},
        {"hello", -2, ERR_INVALID_LENGTH, -99, nullptr},
    };
    for (const NarrowCase &c : cases) {
        // Each case is run once for each of the 2, 4 and 8 byte widths of the length.
        for (int lenBytes : {2, 4, 8}) {
            char buf[16];
            // The fill shows whether the buffer was written at all.
            std::memset(buf, '#', sizeof buf);
            int16_t len16 = -99;
            int32_t len32 = -99;
            int64_t len64 = -99;
            // The type of the length pointer chooses the width of the length that is written.
            TextOut o = lenBytes == 2   ? TXT_Out('A', TC_BYTES, buf, c.size, &len16)
                        : lenBytes == 4 ? TXT_Out('A', TC_BYTES, buf, c.size, &len32)
                                        : TXT_Out('A', TC_BYTES, buf, c.size, &len64);
            EXPECT_EQ(TXT_Put(c.text, o), c.rc) << c.size << " " << lenBytes;
            const int64_t len = lenBytes == 2 ? len16 : lenBytes == 4 ? len32 : len64;
            EXPECT_EQ(len, c.len) << c.size << " " << lenBytes;
            if (c.written)
                EXPECT_STREQ(buf, c.written);
            else
                EXPECT_EQ(buf[0], '#');
        }
    }
}

// With no buffer only the length is written: 5 bytes narrow, 10 bytes or 5 characters wide.
TEST(TextOut, ANullBufferAsksForTheLengthOnly)
{
    int16_t len = 0;
    EXPECT_EQ(TXT_Put("hello", TXT_Out('A', TC_BYTES, nullptr, 0, &len)), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(TXT_Put("hello", TXT_Out('W', TC_BYTES, nullptr, 0, &len)), 0);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(TXT_Put("hello", TXT_Out('W', TC_CHARS, nullptr, 0, &len)), 0);
    EXPECT_EQ(len, 5);
    char buf[8];
    // TXT_Out also works without a length pointer.
    EXPECT_EQ(TXT_Put("xy", TXT_Out('A', TC_BYTES, buf, sizeof buf)), 0);
    EXPECT_STREQ(buf, "xy");
}

TEST(TextOut, LengthsAreClampedToTheirWidthNeverWrapped)
{
    // 70000 characters, and 140000 bytes wide, do not fit 16 bits, so the length is clamped to
    // INT16_MAX; 32 and 64 bits hold them exactly.
    std::string big(70000, 'a');
    int16_t len16 = 0;
    int32_t len32 = 0;
    int64_t len64 = 0;
    EXPECT_EQ(TXT_Put(big.c_str(), TXT_Out('A', TC_BYTES, nullptr, 0, &len16)), 0);
    EXPECT_EQ(len16, INT16_MAX);
    EXPECT_EQ(TXT_Put(big.c_str(), TXT_Out('W', TC_BYTES, nullptr, 0, &len16)), 0);
    EXPECT_EQ(len16, INT16_MAX);
    EXPECT_EQ(TXT_Put(big.c_str(), TXT_Out('W', TC_BYTES, nullptr, 0, &len32)), 0);
    EXPECT_EQ(len32, 140000);
    EXPECT_EQ(TXT_Put(big.c_str(), TXT_Out('A', TC_BYTES, nullptr, 0, &len64)), 0);
    EXPECT_EQ(len64, 70000);
    TextOut o = TXT_Out('A', TC_BYTES, nullptr, 0, &len32);
    // 2^40 is clamped to INT32_MAX for a 32-bit length.
    TXT_PutLen(o, int64_t{1} << 40);
    EXPECT_EQ(len32, INT32_MAX);
}

TEST(TextOut, NarrowUsesTheWholeBufferBeyondSixteenBits)
{
    std::string big(40009, 'a');
    std::string buf(200000, '#');
    int32_t len = 0;
    // Narrow output is not limited to 16-bit sizes: 40009 characters and a NUL are copied.
    EXPECT_EQ(TXT_Put(big.c_str(), TXT_Out('A', TC_BYTES, &buf[0], 200000, &len)), 0);
    EXPECT_EQ(len, 40009);
    EXPECT_TRUE(buf.compare(0, 40010, big + std::string(1, '\0')) == 0);
    // With size 40009, 40008 characters and the NUL at index 40008 fit.
    EXPECT_EQ(TXT_Put(big.c_str(), TXT_Out('A', TC_BYTES, &buf[0], 40009, &len)), ERR_DATA_TRUNCATED);
    EXPECT_EQ(len, 40009);
    EXPECT_EQ(buf[40008], '\0');
}

TEST(TextOut, UnicodeBuildCutsNarrowTextBetweenCharacters)
{
    // "aé€" is 1 + 2 + 3 bytes of UTF-8.
    const char *text = "a\xC3\xA9\xE2\x82\xAC";
    const struct {
        int64_t size;
        const char *written;
    } cases[] = {{2, "a"}, {3, "a"}, {4, "a\xC3\xA9"}, {5, "a\xC3\xA9"}, {6, "a\xC3\xA9"}, {7, text}};
    for (const auto &c : cases) {
        char buf[8];
        int16_t len = 0;
        // Size 3 cannot hold the 2-byte character after "a" plus a NUL, and size 6 cannot hold the
        // 3-byte one, so whole characters are dropped; the length stays the full 6.
        EXPECT_EQ(TXT_Put(text, TXT_Out('A', TC_BYTES, buf, c.size, &len)), c.size == 7 ? 0 : ERR_DATA_TRUNCATED);
        EXPECT_STREQ(buf, c.written) << c.size;
        EXPECT_EQ(len, 6);
    }
}

// ---- wide ------------------------------------------------------------------

std::u16string Units(const SQLWCHAR *w)
{
    // Reads UTF-16 units up to the terminator.
    return std::u16string(reinterpret_cast<const char16_t *>(w));
}

TEST(TextOut, WideInBytesAndInCharacters)
{
    const struct {
        TextCount count;
        int64_t size;
        int rc;
        int16_t len;
        const char16_t *written;
    } cases[] = {
        {TC_BYTES, 12, 0, 10, u"hello"},
        {TC_BYTES, 11, ERR_DATA_TRUNCATED, 10, u"hell"},  // an odd byte is no room
        {TC_BYTES, 10, ERR_DATA_TRUNCATED, 10, u"hell"},
        {TC_BYTES, 2, ERR_DATA_TRUNCATED, 10, u""},
        {TC_BYTES, 1, ERR_DATA_TRUNCATED, 10, nullptr},
        {TC_BYTES, 0, ERR_DATA_TRUNCATED, 10, nullptr},
        {TC_BYTES, -1, ERR_INVALID_LENGTH, -99, nullptr},
        {TC_CHARS, 6, 0, 5, u"hello"},
        {TC_CHARS, 5, ERR_DATA_TRUNCATED, 5, u"hell"},
        {TC_CHARS, 1, ERR_DATA_TRUNCATED, 5, u""},
        {TC_CHARS, 0, ERR_DATA_TRUNCATED, 5, nullptr},
        {TC_CHARS, -3, ERR_INVALID_LENGTH, -99, nullptr},
    };
    for (const auto &c : cases) {
        SQLWCHAR buf[8];
        for (SQLWCHAR &u : buf)
            u = u'#';
        SQLSMALLINT len = -99;
        // In bytes each unit takes 2 and the terminator 2 more, so 12 fits "hello", an odd 11 is
        // no better than 10, 2 holds only the terminator and 1 or 0 write nothing. In characters
        // the size counts units, terminator included.
        EXPECT_EQ(TXT_Put("hello", TXT_Out('W', c.count, buf, c.size, &len)), c.rc) << c.count << " " << c.size;
        EXPECT_EQ(len, c.len) << c.count << " " << c.size;
        if (c.written)
            EXPECT_TRUE(Units(buf) == c.written) << c.count << " " << c.size;
        else
            EXPECT_EQ(buf[0], u'#') << c.count << " " << c.size;
    }
}

TEST(TextOut, WideNeverSplitsASurrogatePair)
{
    // "a" U+1F31C "b": four UTF-16 units, the middle two a pair.
    const char *text = "a\xF0\x9F\x8C\x9C" "b";
    const struct {
        int64_t chars;
        const char16_t *written;
    } cases[] = {{2, u"a"}, {3, u"a"}, {4, u"a\U0001F31C"}, {5, u"a\U0001F31C" u"b"}};
    for (const auto &c : cases) {
        SQLWCHAR buf[8];
        SQLINTEGER len = 0;
        // The pair needs two units plus the terminator, so 3 gives only "a" and 4 holds "a" and
        // the pair; the length is 4 units.
        EXPECT_EQ(TXT_Put(text, TXT_Out('W', TC_CHARS, buf, c.chars, &len)), c.chars == 5 ? 0 : ERR_DATA_TRUNCATED);
        EXPECT_TRUE(Units(buf) == c.written) << c.chars;
        EXPECT_EQ(len, 4);
    }
}

// ---- the rest --------------------------------------------------------------

TEST(TextOut, PostedAnswers)
{
    ErrQueue q{};
    // TXT_Post stores the code in the queue and maps 0 to success, truncation to success with info
    // and a bad length to error.
    EXPECT_EQ(TXT_Post(&q, 0), SQL_SUCCESS);
    EXPECT_EQ(q.errNum, ERR_NONE);
    EXPECT_EQ(TXT_Post(&q, ERR_DATA_TRUNCATED), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(q.errNum, ERR_DATA_TRUNCATED);
    EXPECT_EQ(TXT_Post(&q, ERR_INVALID_LENGTH), SQL_ERROR);
    EXPECT_EQ(q.errNum, ERR_INVALID_LENGTH);
}

TEST(TextOut, WorkSizesHoldWhatTheOutputTakes)
{
    char buf[4];
    // Narrow output without conversion needs its own size; no buffer or size 0 needs 1 byte.
    EXPECT_EQ(TXT_WorkSize(TXT_Out('A', TC_BYTES, buf, 70000)), 70000);
    EXPECT_EQ(TXT_WorkSize(TXT_Out('A', TC_BYTES, nullptr, 70000)), 1);
    EXPECT_EQ(TXT_WorkSize(TXT_Out('A', TC_BYTES, buf, 0)), 1);
    // Wide output needs 4 UTF-8 bytes per unit plus 1: 10 characters give 41, and 10 bytes are 5
    // units, giving 21.
    EXPECT_EQ(TXT_WorkSize(TXT_Out('W', TC_CHARS, buf, 10)), 41);
    EXPECT_EQ(TXT_WorkSize(TXT_Out('W', TC_BYTES, buf, 10)), 21);
    // A huge size is capped at 65537.
    EXPECT_EQ(TXT_WorkSize(TXT_Out('W', TC_CHARS, buf, 0x7FFFFFF0)), 65537);
}

TEST(TextOut, TextValuesReadNarrowAndWide)
{
    // TXT_In returns a malloc'd copy that is freed here, with a null result shown as "<null>".
    auto in = [](const void *v, int64_t len, int width) {
        char *t = TXT_In(v, len, width);
        std::string s = t ? t : "<null>";
        std::free(t);
        return s;
    };
    EXPECT_EQ(in("catalog", SQL_NTS, 'A'), "catalog");
    // A length counts bytes, 0 gives "", and any other negative length or a null pointer gives
    // null.
    EXPECT_EQ(in("catalog", 3, 'A'), "cat");
    EXPECT_EQ(in("catalog", 0, 'A'), "");
    EXPECT_EQ(in("catalog", -5, 'A'), "<null>");
    EXPECT_EQ(in(nullptr, SQL_NTS, 'A'), "<null>");
    const char16_t wide[] = u"caf\u00e9";
    EXPECT_EQ(in(wide, SQL_NTS, 'W'), "caf\xC3\xA9");
    // Wide lengths are in bytes: 6 is 3 units and 8 is 4, the last converted to UTF-8.
    EXPECT_EQ(in(wide, 6, 'W'), "caf");
    EXPECT_EQ(in(wide, 7, 'W'), "caf");  // the odd byte is dropped
    EXPECT_EQ(in(wide, 8, 'W'), "caf\xC3\xA9");
    EXPECT_EQ(in(wide, -1, 'W'), "<null>");
}

// The application's narrow text in a code set other than UTF-8: 'A' is
// converted both ways, 'K' (the driver's own buffers) never.
class TextOutCodeSet : public ::testing::Test {
protected:
    // The code set is reset so that later tests run with the default.
    void TearDown() override { CP_SetAnsiCodeset(nullptr); }
};

TEST_F(TextOutCodeSet, NarrowTextOfTheApplicationIsConverted)
{
    ASSERT_TRUE(CP_SetAnsiCodeset("ISO-8859-2"));
    EXPECT_TRUE(TXT_Converts('A'));
    EXPECT_FALSE(TXT_Converts('K'));
    EXPECT_FALSE(TXT_Converts('W'));
    // "żółw" is 7 bytes of UTF-8 and 4 of ISO-8859-2; U+4E2D has no byte there.
    const char *turtle = "\xC5\xBC\xC3\xB3\xC5\x82w";
    const struct {
        const char *text;
        int64_t size;
        int rc;
        int64_t len;
        const char *written;
    } cases[] = {
        {turtle, 5, 0, 4, "\xBF\xF3\xB3w"},
        {turtle, 4, ERR_DATA_TRUNCATED, 4, "\xBF\xF3\xB3"},
        {turtle, 1, ERR_DATA_TRUNCATED, 4, ""},
        {"a\xE4\xB8\xAD", 8, 0, 2, "a?"},
    };
    for (const auto &c : cases) {
        char buf[16];
        int16_t len = -99;
        // The length is of the converted text, 4 bytes and not 7; size 4 has room for only 3 bytes
        // and a NUL, and a character the code set lacks becomes '?'.
        EXPECT_EQ(TXT_Put(c.text, TXT_Out('A', TC_BYTES, buf, c.size, &len)), c.rc) << c.size;
        EXPECT_STREQ(buf, c.written) << c.size;
        EXPECT_EQ(len, c.len) << c.size;
    }
    int16_t len = 0;
    EXPECT_EQ(TXT_Put(turtle, TXT_Out('A', TC_BYTES, nullptr, 0, &len)), 0);
    EXPECT_EQ(len, 4);
    char kept[16];
    // 'K' output is copied as UTF-8 with its length of 7.
    EXPECT_EQ(TXT_Put(turtle, TXT_Out('K', TC_BYTES, kept, sizeof kept, &len)), 0);
    EXPECT_STREQ(kept, turtle);
    EXPECT_EQ(len, 7);

    char *in = TXT_In("\xBF\xF3\xB3w", SQL_NTS, 'A');
    EXPECT_STREQ(in, turtle);
    std::free(in);
    in = TXT_In("\xBF\xF3\xB3w", 2, 'A');
    EXPECT_STREQ(in, "\xC5\xBC\xC3\xB3");
    std::free(in);
    in = TXT_In(turtle, SQL_NTS, 'K');
    EXPECT_STREQ(in, turtle);
    std::free(in);

    // A work buffer holds the UTF-8 of whatever the output takes.
    EXPECT_EQ(TXT_WorkSize(TXT_Out('A', TC_BYTES, kept, 10)), 41);
    EXPECT_EQ(TXT_WorkSize(TXT_Out('K', TC_BYTES, kept, 10)), 10);
}

TEST_F(TextOutCodeSet, MultiByteCodeSetsAreCutBetweenCharacters)
{
    ASSERT_TRUE(CP_SetAnsiCodeset("EUC-JP"));
    // U+65E5 U+672C: two bytes each in EUC-JP.
    const char *text = "\xE6\x97\xA5\xE6\x9C\xAC";
    char buf[8];
    int16_t len = 0;
    // Size 4 holds one 2-byte character and a NUL but not half of the second one; size 5 fits
    // both.
    EXPECT_EQ(TXT_Put(text, TXT_Out('A', TC_BYTES, buf, 4, &len)), ERR_DATA_TRUNCATED);
    EXPECT_STREQ(buf, "\xC6\xFC");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(TXT_Put(text, TXT_Out('A', TC_BYTES, buf, 5, &len)), 0);
    EXPECT_STREQ(buf, "\xC6\xFC\xCB\xDC");
}

TEST_F(TextOutCodeSet, Utf8CodeSetPassesTextAsItIs)
{
    ASSERT_TRUE(CP_SetAnsiCodeset("UTF-8"));
    // With UTF-8 as the code set, narrow text is not converted.
    EXPECT_FALSE(TXT_Converts('A'));
}

} // namespace
