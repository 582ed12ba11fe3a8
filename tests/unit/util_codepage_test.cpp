// The ANSI code page layer: code-set choice and the iconv conversions.
#include "util/codepage.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <locale.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Passed as a length, -3 takes the text as NUL-terminated and gives the same results as the
// explicit length. Other negative lengths, such as -1 and -7, are refused.
constexpr int64_t kNTS = -3;

// Selects a code set for one test and returns to the locale's afterwards.
class CodesetScope {
public:
    // The constructor records whether the code set was accepted, and tests check ok() before
    // relying on it. The destructor passes null, which returns to the locale's code set even when
    // the set failed.
    explicit CodesetScope(const char *cs) { ok_ = CP_SetAnsiCodeset(cs); }
    ~CodesetScope() { CP_SetAnsiCodeset(nullptr); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Works in two passes. The first, with a null buffer and room 0, returns the units needed, or a
// negative value on refusal. The second converts into a buffer of that size, or of room units to
// test cutting. The result is resized to the units written, and used receives the input bytes
// consumed.
std::u16string ToWide(const std::string &a, int64_t room = -1, int64_t *used = nullptr) {
    int64_t need = CP_AnsiToWide<char16_t>(a.data(), static_cast<int64_t>(a.size()), nullptr, 0, nullptr);
    if (need < 0) return u"<refused>";
    std::u16string out(static_cast<size_t>(room < 0 ? need : room), u'\0');
    int64_t got = CP_AnsiToWide(a.data(), static_cast<int64_t>(a.size()), &out[0],
                                static_cast<int64_t>(out.size()), used);
    out.resize(static_cast<size_t>(got));
    return out;
}

// The same two passes in the other direction: need is in bytes and used counts wide units
// consumed.
std::string ToAnsi(const std::u16string &w, int64_t room = -1, int64_t *used = nullptr) {
    int64_t need = CP_WideToAnsi(w.data(), static_cast<int64_t>(w.size()), nullptr, 0, nullptr);
    if (need < 0) return "<refused>";
    std::string out(static_cast<size_t>(room < 0 ? need : room), '\0');
    int64_t got = CP_WideToAnsi(w.data(), static_cast<int64_t>(w.size()), &out[0],
                                static_cast<int64_t>(out.size()), used);
    out.resize(static_cast<size_t>(got));
    return out;
}

// C and POSIX both map to UTF-8, and a locale that is not installed falls back to UTF-8.
TEST(CodepageLocale, CodesetOfNamedLocales) {
    struct Case {
        const char *locale;
        const char *codeset;
    } cases[] = {
        {"C", "UTF-8"},            // plain ASCII is taken as UTF-8
        {"POSIX", "UTF-8"},
        {"C.UTF-8", "UTF-8"},
        {"xx_NOWHERE.bogus", "UTF-8"},  // not installed
    };
    for (const auto &c : cases) {
        char buf[64];
        EXPECT_STREQ(c.codeset, CP_LocaleCodeset(c.locale, buf, sizeof buf)) << c.locale;
    }
}

TEST(CodepageLocale, Latin1LocaleWhenInstalled) {
    // newlocale only probes whether the name is installed and is freed right away. The first
    // installed name must report ISO-8859-1; if none is installed the test is skipped.
    for (const char *name : {"en_US.ISO-8859-1", "de_DE.ISO-8859-1", "en_US", "de_DE", "fr_FR"}) {
        locale_t loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
        if (!loc) continue;
        freelocale(loc);
        char buf[64];
        EXPECT_STREQ("ISO-8859-1", CP_LocaleCodeset(name, buf, sizeof buf)) << name;
        return;
    }
    GTEST_SKIP() << "no Latin-1 locale installed";
}

// An empty name makes CP_LocaleCodeset read LC_ALL, LC_CTYPE and LANG. They are saved and unset
// first, then restored at the end. With none set, the result is UTF-8.
TEST(CodepageLocale, EnvironmentNamesTheLocale) {
    const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char *v : vars) {
        if (const char *val = std::getenv(v)) saved.emplace_back(v, val);
        unsetenv(v);
    }
    char buf[64];
    EXPECT_STREQ("UTF-8", CP_LocaleCodeset("", buf, sizeof buf)) << "nothing set";
    setenv("LC_ALL", "C", 1);
    EXPECT_STREQ("UTF-8", CP_LocaleCodeset("", buf, sizeof buf)) << "LC_ALL=C";
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_STREQ("UTF-8", CP_LocaleCodeset("", buf, sizeof buf)) << "LC_ALL=C.UTF-8";
    unsetenv("LC_ALL");
    for (const auto &s : saved) setenv(s.first.c_str(), s.second.c_str(), 1);
}

// A 4-byte buffer holds 3 characters plus the NUL, so "UTF-8" comes back cut to "UTF".
TEST(CodepageLocale, CodesetCutToBuffer) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_STREQ("UTF", CP_LocaleCodeset("C", buf, sizeof buf));
}

// A refused name leaves the earlier ISO-8859-1 in place, and it is still judged not to be UTF-8.
TEST(CodepageOverride, UnknownCodesetIsRefusedAndNothingChanges) {
    CodesetScope scope("ISO-8859-1");
    ASSERT_TRUE(scope.ok());
    EXPECT_FALSE(CP_SetAnsiCodeset("NO-SUCH-CODESET"));
    EXPECT_STREQ("ISO-8859-1", CP_AnsiCodeset());
    EXPECT_FALSE(CP_AnsiIsUtf8());
}

TEST(CodepageOverride, NullReturnsToTheLocale) {
    char expected[64];
    // The environment's code set is captured before the override, so it can be compared once the
    // scope has ended.
    CP_LocaleCodeset("", expected, sizeof expected);
    {
        CodesetScope scope("CP1252");
        ASSERT_TRUE(scope.ok());
        EXPECT_STREQ("CP1252", CP_AnsiCodeset());
    }
    EXPECT_STREQ(expected, CP_AnsiCodeset());
}

struct ToWideCase {
    const char *codeset;
    std::string ansi;
    std::u16string wide;
};

class AnsiToWideTable : public ::testing::TestWithParam<ToWideCase> {};

// used must equal the full input length: invalid bytes are consumed and replaced, never left
// behind.
TEST_P(AnsiToWideTable, Converts) {
    const auto &c = GetParam();
    CodesetScope scope(c.codeset);
    ASSERT_TRUE(scope.ok()) << c.codeset;
    int64_t used = -1;
    EXPECT_EQ(c.wide, ToWide(c.ansi, -1, &used));
    EXPECT_EQ(static_cast<int64_t>(c.ansi.size()), used);
}

// An invalid byte, or a sequence cut off at the end, becomes U+FFFD. A four-byte UTF-8 character
// becomes a surrogate pair of two units. A CP932 lead byte with no trail byte also gives U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiToWideTable,
    ::testing::Values(ToWideCase{"UTF-8", "abc", u"abc"},
                      ToWideCase{"UTF-8", "\xC3\xA9", u"\u00E9"},
                      ToWideCase{"UTF-8", "\xE2\x82\xAC", u"\u20AC"},
                      ToWideCase{"UTF-8", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      ToWideCase{"UTF-8", "a\xFF" "b", u"a\uFFFD" "b"},      // invalid byte
                      ToWideCase{"UTF-8", "a\xE2\x82", u"a\uFFFD"},          // cut off at the end
                      ToWideCase{"ISO-8859-1", "\xE9\xFF", u"\u00E9\u00FF"},
                      ToWideCase{"CP1252", "\x80", u"\u20AC"},
                      ToWideCase{"CP932", "\x82\xA0\x88\x9F", u"\u3042\u4E9C"},
                      ToWideCase{"CP932", "A\x82", u"A\uFFFD"}));

struct ToAnsiCase {
    const char *codeset;
    std::u16string wide;
    std::string ansi;
};

class WideToAnsiTable : public ::testing::TestWithParam<ToAnsiCase> {};

TEST_P(WideToAnsiTable, Converts) {
    const auto &c = GetParam();
    CodesetScope scope(c.codeset);
    ASSERT_TRUE(scope.ok()) << c.codeset;
    int64_t used = -1;
    EXPECT_EQ(c.ansi, ToAnsi(c.wide, -1, &used));
    EXPECT_EQ(static_cast<int64_t>(c.wide.size()), used);
}

// A lone surrogate of either half becomes "?", as does a character the code set cannot map. A
// surrogate pair is one character, so ISO-8859-1 writes a single "?" for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideToAnsiTable,
    ::testing::Values(ToAnsiCase{"UTF-8", u"abc", "abc"},
                      ToAnsiCase{"UTF-8", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
                      ToAnsiCase{"UTF-8", u"\U0001F600", "\xF0\x9F\x98\x80"},
                      ToAnsiCase{"UTF-8", std::u16string{u'a', char16_t(0xD83D), u'b'}, "a?b"},  // lone high
                      ToAnsiCase{"UTF-8", std::u16string{char16_t(0xDE00)}, "?"},                // lone low
                      ToAnsiCase{"UTF-8", std::u16string{u'a', char16_t(0xD83D)}, "a?"},         // high at end
                      ToAnsiCase{"ISO-8859-1", u"\u00E9\u20AC", "\xE9?"},   // no mapping: default char
                      ToAnsiCase{"ISO-8859-1", u"x\U0001F600y", "x?y"},     // a pair is one character
                      ToAnsiCase{"CP1252", u"\u20AC", "\x80"},
                      ToAnsiCase{"CP932", u"\u3042A", "\x82\xA0" "A"}));

// Room 2 fits "a" and only half of the pair, so the pair is left out and used stops at 1 byte.
// Room 3 takes all 5 bytes.
TEST(CodepageRoom, ToWideNeverSplitsAPair) {
    CodesetScope scope("UTF-8");
    int64_t used = -1;
    EXPECT_EQ(u"a", ToWide("a\xF0\x9F\x98\x80", 2, &used));
    EXPECT_EQ(1, used);
    EXPECT_EQ(u"a\U0001F600", ToWide("a\xF0\x9F\x98\x80", 3, &used));
    EXPECT_EQ(5, used);
}

// Output stops before a character whose bytes do not fit. After "a", room 2 leaves 1 byte, but é
// needs 2, € needs 3 and the emoji needs 4. units counts the wide units consumed, so "a" plus a
// pair is 3.
TEST(CodepageRoom, ToAnsiNeverSplitsACharacter) {
    struct Case {
        const char *codeset;
        std::u16string wide;
        int64_t room;
        std::string ansi;
        int64_t units;
    } cases[] = {
        {"UTF-8", u"a\u00E9", 2, "a", 1},
        {"UTF-8", u"a\u20AC", 3, "a", 1},
        {"UTF-8", u"a\U0001F600", 4, "a", 1},
        {"UTF-8", u"a\U0001F600", 5, "a\xF0\x9F\x98\x80", 3},
        {"CP932", u"A\u3042", 2, "A", 1},
        {"ISO-8859-1", u"abc", 2, "ab", 2},
    };
    for (const auto &c : cases) {
        CodesetScope scope(c.codeset);
        int64_t used = -1;
        EXPECT_EQ(c.ansi, ToAnsi(c.wide, c.room, &used)) << c.codeset << " room " << c.room;
        EXPECT_EQ(c.units, used);
    }
}

// The default '?' written for € needs a byte too. Room 1 holds only "a", so buf[1] keeps its 'x'.
TEST(CodepageRoom, DefaultCharacterNeedsRoomToo) {
    CodesetScope scope("ISO-8859-1");
    char buf[2] = {'x', 'x'};
    const char16_t w[] = u"a\u20AC";
    int64_t used = -1;
    EXPECT_EQ(1, CP_WideToAnsi(w, 2, buf, 1, &used));
    EXPECT_EQ(1, used);
    EXPECT_EQ('x', buf[1]);
}

// The text is 6 bytes and 5 units. A length of 3 covers "h" and the 2-byte é, giving 2 units. In
// the other direction, 2 units (h and é) give 3 bytes.
TEST(CodepageLengths, NtsMatchesExplicitLength) {
    CodesetScope scope("UTF-8");
    const char *a = "h\xC3\xA9llo";
    char16_t wbuf[16];
    EXPECT_EQ(5, CP_AnsiToWide(a, kNTS, wbuf, 16, nullptr));
    EXPECT_EQ(5, CP_AnsiToWide(a, 6, wbuf, 16, nullptr));
    EXPECT_EQ(2, CP_AnsiToWide(a, 3, wbuf, 16, nullptr));  // "h" and the whole é
    const char16_t w[] = u"h\u00E9llo";
    char abuf[16];
    EXPECT_EQ(6, CP_WideToAnsi(w, kNTS, abuf, 16, nullptr));
    EXPECT_EQ(3, CP_WideToAnsi(w, 2, abuf, 16, nullptr));
}

// A null input, a negative length other than kNTS, or a negative room returns CP_REFUSED, and the
// buffers keep their 'x' contents.
TEST(CodepageRefusal, BadArgumentsWriteNothing) {
    char16_t wbuf[4] = {u'x', u'x', u'x', u'x'};
    char abuf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(CP_REFUSED, CP_AnsiToWide<char16_t>(nullptr, kNTS, wbuf, 4, nullptr));
    EXPECT_EQ(CP_REFUSED, CP_AnsiToWide("abc", -1, wbuf, 4, nullptr));
    EXPECT_EQ(CP_REFUSED, CP_AnsiToWide("abc", 3, wbuf, -2, nullptr));
    EXPECT_EQ(CP_REFUSED, CP_WideToAnsi<char16_t>(nullptr, kNTS, abuf, 4, nullptr));
    EXPECT_EQ(CP_REFUSED, CP_WideToAnsi(u"abc", -7, abuf, 4, nullptr));
    EXPECT_EQ(u'x', wbuf[0]);
    EXPECT_EQ('x', abuf[0]);
}

// 70000 three-byte characters give 70000 units and 210000 bytes, counts beyond 65535. The null
// buffer with room 0 asks only for the size.
TEST(CodepageLong, TextsBeyond65535Units) {
    CodesetScope scope("UTF-8");
    std::string a;
    for (int i = 0; i < 70000; ++i) a += "\xE2\x82\xAC";
    std::u16string w = ToWide(a);
    ASSERT_EQ(70000u, w.size());
    EXPECT_EQ(u'\u20AC', w[69999]);
    EXPECT_EQ(210000, CP_WideToAnsi(w.data(), kNTS, static_cast<char *>(nullptr), 0, nullptr));
    EXPECT_EQ(a, ToAnsi(w));
}

// With an explicit length, embedded NULs convert as characters rather than ending the text.
TEST(CodepageLengths, NulsWithinTheLengthAreCharacters) {
    for (const char *cs : {"UTF-8", "ISO-8859-1"}) {
        CodesetScope scope(cs);
        ASSERT_TRUE(scope.ok()) << cs;
        int64_t used = -1;
        EXPECT_EQ(std::u16string(u"a\0b", 3), ToWide(std::string("a\0b", 3), -1, &used)) << cs;
        EXPECT_EQ(3, used);
        EXPECT_EQ(std::string("a\0b", 3), ToAnsi(std::u16string(u"a\0b", 3), -1, &used)) << cs;
        EXPECT_EQ(3, used);
    }
}

// Converters kept between calls follow every change of the code set.
TEST(CodepageConverters, FollowTheCodesetOfTheMoment) {
    // Each step sets a code set and converts both ways. ISO-8859-1 cannot map €, so its '?' comes
    // back as "é?" rather than the original. The second round returns to every set, so converters
    // kept from earlier calls must follow each change.
    const std::u16string w = u"\u00E9\u20AC";
    struct Step {
        const char *codeset;
        std::string ansi;
    } steps[] = {
        {"ISO-8859-1", "\xE9?"}, {"CP1252", "\xE9\x80"}, {"UTF-8", "\xC3\xA9\xE2\x82\xAC"},
        {"ISO-8859-15", "\xE9\xA4"}, {"ISO-8859-1", "\xE9?"},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Step &st : steps) {
            ASSERT_TRUE(CP_SetAnsiCodeset(st.codeset)) << st.codeset;
            EXPECT_EQ(st.ansi, ToAnsi(w)) << st.codeset;
            EXPECT_EQ(std::string(st.codeset) == "ISO-8859-1" ? std::u16string(u"\u00E9?") : w, ToWide(st.ansi))
                << st.codeset;
        }
    }
    CP_SetAnsiCodeset(nullptr);
}

// A code set judged to keep ASCII writes every ASCII character as itself,
// both ways; the others are not judged so.
TEST(CodepageConverters, CodesetsThatKeepAscii) {
    // The ASCII text covers codes 1 to 127, leaving out NUL. IBM037 and UTF-7 are the cases
    // expected not to keep ASCII.
    std::string ascii;
    for (int c = 1; c < 128; ++c) ascii += static_cast<char>(c);
    std::u16string wide(ascii.begin(), ascii.end());
    const struct {
        const char *codeset;
        bool keeps;
    } cases[] = {
        {"UTF-8", true},   {"utf8", true},      {"US-ASCII", true},     {"ISO-8859-1", true},
        {"ISO-8859-15", true}, {"CP1252", true}, {"WINDOWS-1251", true}, {"IBM037", false},
        {"UTF-7", false},
    };
    for (const auto &c : cases) {
        CodesetScope scope(c.codeset);
        if (!scope.ok()) continue;  // iconv of this machine lacks it
        EXPECT_EQ(c.keeps, CP_AnsiKeepsAscii()) << c.codeset;
        if (c.keeps) {
            EXPECT_EQ(ascii, ToAnsi(wide)) << c.codeset;
            EXPECT_EQ(wide, ToWide(ascii)) << c.codeset;
        }
    }
}

// Each thread converts with converters of its own.
TEST(CodepageConverters, ThreadsConvertSideBySide) {
    // Four threads each run 500 round trips on a text ending in k extra x. Each thread counts
    // failures in its own slot, so no counter is shared.
    CodesetScope scope("CP1252");
    ASSERT_TRUE(scope.ok());
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int k = 0; k < 4; ++k) {
        threads.emplace_back([k, &failures] {
            const std::u16string w = u"caf\u00E9 \u20AC" + std::u16string(static_cast<size_t>(k), u'x');
            const std::string a = "caf\xE9 \x80" + std::string(static_cast<size_t>(k), 'x');
            for (int i = 0; i < 500; ++i) {
                if (ToAnsi(w) != a || ToWide(a) != w) ++failures[static_cast<size_t>(k)];
            }
        });
    }
    for (auto &t : threads) t.join();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(0, failures[static_cast<size_t>(k)]) << "thread " << k;
}

// unsigned short units work as the wide type. Room 3 with kNTS converts "a" and é into 2 units,
// and those 2 units give 3 bytes back.
TEST(CodepageUnits, SqlWcharUnitsWork) {
    CodesetScope scope("UTF-8");
    unsigned short w[4] = {0, 0, 0, 0};
    EXPECT_EQ(2, CP_AnsiToWide("a\xC3\xA9", kNTS, w, 3, nullptr));
    EXPECT_EQ(0xE9, w[1]);
    char a[8];
    EXPECT_EQ(3, CP_WideToAnsi(w, 2, a, 8, nullptr));
}

// ---- checking ----

// UTF-8 is checked by the UTF-8 rules; other code sets by what iconv takes.
TEST(CodepageCheck, ByTheCodeSet) {
    // at receives an offset. For a valid text it is the length checked; trailing NULs only end the
    // text, so at stops at the first of them. A NUL followed by more text is TEXT_INNER_NUL at
    // that NUL. A malformed text reports its first bad byte: 1 in "a\xFF", 2 in "ab\xA4".
    struct Case {
        const char *codeset;
        std::string text;
        int fault;
        int64_t at;
    } cases[] = {
        {"UTF-8", "caf\xC3\xA9", TEXT_VALID, 5},
        {"UTF-8", "a\xFF" "b", TEXT_MALFORMED, 1},
        {"UTF-8", std::string("ab\0cd", 5), TEXT_INNER_NUL, 2},
        {"UTF-8", std::string("ab\0\0", 4), TEXT_VALID, 2},
        {"ISO-8859-1", "a\xFF" "b", TEXT_VALID, 3},
        {"ISO-8859-1", std::string("a\xFF\0z", 4), TEXT_INNER_NUL, 2},
        {"ISO-8859-1", std::string("a\xFF\0", 3), TEXT_VALID, 2},
        {"EUC-JP", "\xA4\xA2", TEXT_VALID, 2},
        {"EUC-JP", "ab\xA4", TEXT_MALFORMED, 2},
        {"EUC-JP", "ab\xA4z", TEXT_MALFORMED, 2},
        {"SHIFT_JIS", "\x82\xA0", TEXT_VALID, 2},
        {"SHIFT_JIS", "x\x82", TEXT_MALFORMED, 1},
    };
    for (const Case &c : cases) {
        CodesetScope scope(c.codeset);
        if (!scope.ok()) continue;  // iconv lacks the code set here
        int64_t at = -1;
        EXPECT_EQ(c.fault, CP_AnsiCheck(c.text.data(), static_cast<int64_t>(c.text.size()), &at))
            << c.codeset << " " << c.text;
        EXPECT_EQ(c.at, at) << c.codeset << " " << c.text;
    }
}

// A long text in a code set iconv converts is checked through the scratch
// buffer piece by piece; a fault far in is found at its offset.
TEST(CodepageCheck, LongTextInPieces) {
    // 2000 two-byte characters make 4000 bytes, valid with at = 4000. One more lone lead byte
    // makes the text malformed at offset 4000.
    CodesetScope scope("EUC-JP");
    if (!scope.ok()) GTEST_SKIP() << "no EUC-JP converter";
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "\xA4\xA2";
    int64_t at = 0;
    EXPECT_EQ(TEXT_VALID, CP_AnsiCheck(text.data(), static_cast<int64_t>(text.size()), &at));
    EXPECT_EQ(4000, at);
    text += "\xA4";
    EXPECT_EQ(TEXT_MALFORMED, CP_AnsiCheck(text.data(), static_cast<int64_t>(text.size()), &at));
    EXPECT_EQ(4000, at);
}

}  // namespace
