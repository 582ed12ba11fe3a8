/*
 * Unit tests for the string helpers in util/strutil.h: trimming, blank skipping, keyword matching,
 * case-insensitive search, extension changes, program names, bounded copies, quoting, identifier
 * normalization and boolean words. Most tests run a local table of cases through one function and
 * print the input with each failure, so a failing row can be found by its text. Results that the
 * functions allocate go into Owned, which frees them when the case ends. Results that point into
 * the input are checked as an offset from the start of that input.
 */
#include <gtest/gtest.h>

#include <sql.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/strutil.h"

namespace {

// Frees its pointer with std::free at scope exit, so an ASSERT that returns early still releases
// the heap result of the case.
struct Owned {
    char *p;
    ~Owned() { std::free(p); }
};

TEST(StrRTrim, Cases)
{
    struct Case {
        const char *in;
        const char *after;
        int lastIndex;  // -1: NULL result
    };
    // Each row gives the text left after trimming in place and the index of the last character
    // kept. For example, "ab \t" keeps "ab" and returns &buf[1], while all-blank or empty input
    // leaves "" and a NULL return.
    const Case cases[] = {
        {"ab \t", "ab", 1},
        {"   ", "", -1},
        {"", "", -1},
        {"abc", "abc", 2},
        {" a \n\r\v\f", " a", 1},
        {"x", "x", 0},
    };
    for (const Case &c : cases) {
        // std::string gives the test a writable copy, because STR_RTrim writes its new terminator
        // into the text itself.
        std::string buf(c.in);
        char *res = STR_RTrim(&buf[0]);
        EXPECT_STREQ(buf.c_str(), c.after) << '[' << c.in << ']';
        if (c.lastIndex < 0)
            EXPECT_EQ(res, nullptr) << '[' << c.in << ']';
        else
            EXPECT_EQ(res, &buf[0] + c.lastIndex) << '[' << c.in << ']';
    }
    // A NULL text is expected to give NULL back.
    EXPECT_EQ(STR_RTrim(nullptr), nullptr);
}

TEST(StrSkipBlanks, Cases)
{
    const char *t1 = " \t\n x y";
    // Space, tab, newline and a second space are all skipped, so the four leading bytes put the
    // result on 'x'.
    EXPECT_EQ(STR_SkipBlanks(t1), t1 + 4);
    const char *t2 = "   ";
    // An all-blank text returns a pointer to its terminator, not NULL.
    EXPECT_EQ(STR_SkipBlanks(t2), t2 + 3);
    const char *t3 = "x";
    EXPECT_EQ(STR_SkipBlanks(t3), t3);
    // bytes above 0x7f are not white space and do not trip the classifier
    const char *t4 = "\xa0\xe9";
    EXPECT_EQ(STR_SkipBlanks(t4), t4);
}

TEST(StrMatchKeyword, Cases)
{
    struct Case {
        const char *keyword;
        const char *text;
        int exact;
        int at;  // offset of the result, -1 for NULL
    };
    // A match needs the keyword at the start after blanks, case-insensitive unless exact is set,
    // and followed by a blank or the end. The result points past the blanks after the keyword. For
    // example, "  select  *" gives 2 + 6 + 2 = 10, and "{call p}" gives 5 + 1 = 6. "selected" and
    // "select(" fail because a non-blank follows the keyword.
    const Case cases[] = {
        {"SELECT", "  select  *", 0, 10},
        {"SELECT", "selected", 0, -1},
        {"SELECT", "select", 0, 6},
        {"SELECT", "SELECT\n\tx", 0, 8},
        {"SELECT", "sel", 0, -1},
        {"SELECT", "", 0, -1},
        {"SELECT", "select(", 0, -1},
        {"SELECT", "  select", 1, -1},
        {"select", "  select  x", 1, 10},
        {"{CALL", "{call p}", 0, 6},
        {"INSERT", "\xe9insert", 0, -1},
    };
    for (const Case &c : cases) {
        const char *r = STR_MatchKeywordEx(c.keyword, c.text, c.exact);
        if (c.at < 0)
            EXPECT_EQ(r, nullptr) << c.keyword << " in [" << c.text << ']';
        else
            EXPECT_EQ(r, c.text + c.at) << c.keyword << " in [" << c.text << ']';
        // The wrappers must agree with the Ex form: STR_MatchKeywordCase acts as exact set and
        // STR_MatchKeyword as exact clear.
        if (c.exact)
            EXPECT_EQ(STR_MatchKeywordCase(c.keyword, c.text), r);
        else
            EXPECT_EQ(STR_MatchKeyword(c.keyword, c.text), r);
    }
    // A NULL keyword or a NULL text gives NULL.
    EXPECT_EQ(STR_MatchKeyword(nullptr, "x"), nullptr);
    EXPECT_EQ(STR_MatchKeyword("x", static_cast<const char *>(nullptr)), nullptr);
}

TEST(StrIStrStr, Cases)
{
    struct Case {
        const char *text;
        const char *pattern;
        int at;
    };
    // Offsets of the first case-insensitive occurrence. "aaab" with "aab" finds offset 1, so a
    // failed partial match at 0 does not skip past the next start. ".*" is found literally at 1,
    // so the pattern has no wildcards. An empty pattern matches at offset 0.
    const Case cases[] = {
        {"ERROR [SQLSTATE:42P01] relation", "[sqlstate:", 6},
        {"abc", "ABC", 0},
        {"xxAbC", "abc", 2},
        {"ab", "abc", -1},
        {"abcabc", "CA", 2},
        {"aaab", "aab", 1},
        {"t.*, u", ".*", 1},
        {"none here", "zz", -1},
        {"", "", 0},
        {"abc", "", 0},
    };
    for (const Case &c : cases) {
        const char *r = STR_IStrStr(c.text, c.pattern);
        if (c.at < 0)
            EXPECT_EQ(r, nullptr) << c.pattern << " in " << c.text;
        else
            EXPECT_EQ(r, c.text + c.at) << c.pattern << " in " << c.text;
    }
    EXPECT_EQ(STR_IStrStr(static_cast<const char *>(nullptr), "a"), nullptr);
}

TEST(StrChangeExt, Cases)
{
    struct Case {
        const char *path;
        const char *ext;
        int mode;
        const char *want;
    };
    // Mode 2 appends the extension only when the last path component has none, mode 0 strips it,
    // mode 1 replaces or adds it, and 7 returns the path unchanged. A dot inside a directory name
    // (after either separator) or at the start of a file name does not begin an extension, so
    // ".profile" becomes ".profile.sql".
    const Case cases[] = {
        {"C:\\dir.d\\init", "sql", 2, "C:\\dir.d\\init.sql"},
        {"init.txt", "sql", 2, "init.txt"},
        {".profile", "sql", 2, ".profile.sql"},
        {"a.b.c", "sql", 0, "a.b"},
        {"init", "sql", 2, "init.sql"},
        {"init", "sql", 0, "init"},
        {"init.txt", "sql", 1, "init.sql"},
        {"init", "sql", 1, "init.sql"},
        {"/etc/app.d/init", "sql", 2, "/etc/app.d/init.sql"},
        {"/etc/app.d/init", "sql", 0, "/etc/app.d/init"},
        {"/etc/app.d/init", "sql", 1, "/etc/app.d/init.sql"},
        {"/home/u/.initsql", "sql", 2, "/home/u/.initsql.sql"},
        {"/home/u/.init.txt", "sql", 1, "/home/u/.init.sql"},
        {"C:\\x.y/z", "sql", 2, "C:\\x.y/z.sql"},
        {"dir/", "sql", 2, "dir/.sql"},
        {"", "sql", 2, ".sql"},
        {"a.txt", "sql", 7, "a.txt"},
    };
    // The result is not freed here, unlike the results of the allocating helpers further down.
    for (const Case &c : cases)
        EXPECT_STREQ(STR_ChangeExt(c.path, c.ext, c.mode), c.want) << c.path << " mode " << c.mode;
}

TEST(StrChangeExt, LongPathsNeverOverflow)
{
    // 250 characters + ".sql" = 254 fits; one more does not.
    std::string fits(250, 'p');
    // 250 + 4 = 254 characters is accepted, while 251 + 4 gives an empty string instead of a cut
    // path.
    EXPECT_EQ(std::string(STR_ChangeExt(fits.c_str(), "sql", 2)), fits + ".sql");
    std::string tooLong(251, 'p');
    EXPECT_STREQ(STR_ChangeExt(tooLong.c_str(), "sql", 2), "");
    std::string huge(100000, 'q');
    // An over-long input gives an empty string in every mode, even when nothing would be added.
    EXPECT_STREQ(STR_ChangeExt(huge.c_str(), "sql", 0), "");
    EXPECT_STREQ(STR_ChangeExt(huge.c_str(), "sql", 1), "");
    // removing an extension can bring a long path within bounds
    std::string cut = std::string(254, 'r') + ".ext";
    // The input is 258 characters, but after ".ext" is dropped 254 remain, which is within the
    // limit.
    EXPECT_EQ(std::string(STR_ChangeExt(cut.c_str(), "sql", 0)), std::string(254, 'r'));
    std::string longExt(300, 'e');
    // An extension too long to fit also gives an empty result.
    EXPECT_STREQ(STR_ChangeExt("a", longExt.c_str(), 1), "");
    // A NULL path and a NULL extension act as empty strings, so mode 2 leaves only the dot.
    EXPECT_STREQ(STR_ChangeExt(nullptr, nullptr, 2), ".");
}

TEST(SysProgramName, FromProgramPath)
{
    struct Case {
        const char *program;
        const char *want;
    };
    // The name is the last path component of the first word, upper-cased, with its final extension
    // dropped: "./my.app.bin" gives "MY.APP", and "prog arg" gives "PROG". Empty, NULL or a path
    // ending in a separator gives "Unknown". The krnl386 row expects a fixed substitute name.
    const Case cases[] = {
        {"C:\\Apps\\Report.exe -x", "REPORT"},
        {"/usr/local/bin/isql", "ISQL"},
        {"./my.app.bin", "MY.APP"},
        {"C:\\WINDOWS\\SYSTEM\\krnl386.exe", "WOW"},
        {"/opt/dir.d/tool", "TOOL"},
        {"prog arg", "PROG"},
        {"", "Unknown"},
        {"/usr/bin/", "Unknown"},
        {nullptr, "Unknown"},
    };
    for (const Case &c : cases) {
        // 255 bytes holds the longest result expected below, 254 characters plus the terminator.
        char out[255];
        SYS_ProgramNameOf(c.program, out);
        EXPECT_STREQ(out, c.want) << (c.program ? c.program : "(null)");
    }
    char out[255];
    std::string longName = "/bin/" + std::string(400, 'n');
    SYS_ProgramNameOf(longName.c_str(), out);
    // A 400-character name is cut to 254 upper-cased characters, which fit the 255-byte output.
    EXPECT_EQ(std::string(out), std::string(254, 'N'));
}

TEST(SysProgramName, ThisProcess)
{
    // argv[0] alone: the arguments of the command line never enter the name
    std::string want = program_invocation_short_name;  // this test has no dot in its name
    // Upper-cases the short name byte by byte, the same mapping the table rows above expect.
    for (char &c : want)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char *name = SYS_ProgramName();
    EXPECT_EQ(std::string(name), want);
    // Checks that the binary name has the expected prefix, so the no-dot premise above holds.
    EXPECT_EQ(want.rfind("UNIT_UTIL_STRUTIL_TEST", 0), 0u);
    // A second call is expected to return the very same pointer.
    EXPECT_EQ(SYS_ProgramName(), name);
}

TEST(StrCopyCut, Cases)
{
    struct Case {
        const char *text;
        int size;
        int copied;
        const char *want;
    };
    // Size counts the terminator. "hello" with size 5 copies 4 characters and returns 4; with size
    // 1 only the terminator is written.
    const Case cases[] = {
        {"hello", 16, 5, "hello"},
        {"hello", 6, 5, "hello"},  // exactly fits with its terminator
        {"hello", 5, 4, "hell"},
        {"hello", 1, 0, ""},
        {"", 4, 0, ""},
    };
    for (const Case &c : cases) {
        char buf[32];
        // The 'x' fill makes any write at or beyond size visible in the last check.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(STR_CopyCut(buf, c.size, c.text), c.copied) << c.text << "/" << c.size;
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[c.size], 'x') << "wrote past the buffer";
    }
}

TEST(StrCopyCut, NothingWrittenWithoutRoom)
{
    char buf[4] = {'x', 'x', 'x', 'x'};
    // A size of zero or less, or a NULL buffer, writes nothing and returns 0.
    EXPECT_EQ(STR_CopyCut(buf, 0, "abc"), 0);
    EXPECT_EQ(STR_CopyCut(buf, -1, "abc"), 0);
    EXPECT_EQ(STR_CopyCut(nullptr, 8, "abc"), 0);
    EXPECT_EQ(buf[0], 'x');
}

TEST(StrCopyN, Cases)
{
    struct Case {
        const char *text;
        int64_t n;
        const char *want;
    };
    // n is a byte limit or SQL_NTS. A NUL before n ends the copy, and any other negative n gives
    // an empty copy. NULL text gives an allocated empty string, not NULL.
    const Case cases[] = {
        {"hello", SQL_NTS, "hello"},
        {"hello", 3, "hel"},
        {"hello", 0, ""},
        {nullptr, SQL_NTS, ""},
        {nullptr, 5, ""},
        {"", SQL_NTS, ""},
        {"hi", 10, "hi"},  // a NUL before n ends the copy
        {"hello", -7, ""},
    };
    for (const Case &c : cases) {
        // The non-heap seed means the case passes only if STR_CopyN stores a new allocation in
        // o.p, which the destructor then frees.
        Owned o{reinterpret_cast<char *>(1)};
        EXPECT_EQ(STR_CopyN(&o.p, c.text, c.n), 0);
        ASSERT_NE(o.p, nullptr);
        EXPECT_STREQ(o.p, c.want);
    }
}

TEST(StrCopyN, ReadsNoMoreThanN)
{
    // an unterminated buffer of exactly n bytes
    char *raw = static_cast<char *>(std::malloc(4));
    std::memcpy(raw, "abcd", 4);
    Owned o{nullptr};
    // Only n bytes are read, so a source with no terminator is accepted, and the copy gets its own
    // terminator.
    STR_CopyN(&o.p, raw, 4);
    EXPECT_STREQ(o.p, "abcd");
    std::free(raw);
}

TEST(StrCopyUnquoted, Cases)
{
    struct Case {
        const char *text;
        int64_t n;
        const char *want;
    };
    // Outer quotes are removed only when the first and last bytes read are the same single or
    // double quote and there are at least two. "'abc'def" with n 5 reads "'abc'" and strips the
    // quotes; with n 4 it reads "'abc" and keeps it. Brackets are not quotes.
    const Case cases[] = {
        {"'x'", SQL_NTS, "x"},
        {"'", SQL_NTS, "'"},
        {"'x\"", SQL_NTS, "'x\""},
        {"\"tab\"", SQL_NTS, "tab"},
        {"''", SQL_NTS, ""},
        {"\"\"", SQL_NTS, ""},
        {"'abc'def", 5, "abc"},
        {"'abc'def", 4, "'abc"},
        {"[x]", SQL_NTS, "[x]"},
        {"x", SQL_NTS, "x"},
        {nullptr, SQL_NTS, ""},
    };
    for (const Case &c : cases) {
        Owned o{nullptr};
        EXPECT_EQ(STR_CopyUnquoted(&o.p, c.text, c.n), 0);
        ASSERT_NE(o.p, nullptr);
        EXPECT_STREQ(o.p, c.want) << (c.text ? c.text : "(null)");
    }
}

TEST(StrQuote, Cases)
{
    struct Case {
        const char *text;
        int64_t n;
        char quote;
        const char *want;
    };
    // The text is wrapped in the quote, and each embedded copy of it is doubled. A blank or NUL
    // quote character means no quoting. n limits the bytes read, so abcdef with n 3 gives abc in
    // quotes. NULL acts as empty.
    const Case cases[] = {
        {"ab", SQL_NTS, '"', "\"ab\""},
        {"ab", SQL_NTS, ' ', "ab"},
        {"abcdef", 3, '"', "\"abc\""},
        {"abcdef", 3, ' ', "abc"},
        {"", SQL_NTS, '"', "\"\""},
        {nullptr, SQL_NTS, '"', "\"\""},
        {"a\"b", SQL_NTS, '"', "\"a\"\"b\""},
        {"\"", SQL_NTS, '"', "\"\"\"\""},
        {"it's", SQL_NTS, '\'', "'it''s'"},
        {"a\"b", SQL_NTS, '`', "`a\"b`"},
        {"x", SQL_NTS, '\0', "x"},
    };
    for (const Case &c : cases) {
        Owned o{STR_Quote(c.text, c.n, c.quote)};
        ASSERT_NE(o.p, nullptr);
        EXPECT_STREQ(o.p, c.want) << (c.text ? c.text : "(null)") << " with " << c.quote;
    }
}

TEST(StrUnquote, Cases)
{
    struct Case {
        const char *text;
        int64_t n;
        char quote;
        const char *want;
    };
    // Removal requires the text to start and end with the given quote and to be at least two bytes
    // long. Inside, each doubled quote becomes one. The "[t]" row with '[' keeps its text, a blank
    // quote keeps it too, and n bounds what is read, as the two "ab"cd rows show.
    const Case cases[] = {
        {"[t]", SQL_NTS, '[', "[t]"},
        {"\"t\"", SQL_NTS, '"', "t"},
        {"\"t\"", SQL_NTS, ' ', "\"t\""},
        {"\"", SQL_NTS, '"', "\""},
        {"\"\"", SQL_NTS, '"', ""},
        {"t", SQL_NTS, '"', "t"},
        {"\"a\"\"b\"", SQL_NTS, '"', "a\"b"},
        {"\"a\"\"\"", SQL_NTS, '"', "a\""},
        {"a\"\"b", SQL_NTS, '"', "a\"\"b"},
        {"\"ab\"cd", 4, '"', "ab"},
        {"\"ab\"cd", 3, '"', "\"ab"},
        {nullptr, SQL_NTS, '"', ""},
    };
    for (const Case &c : cases) {
        Owned o{STR_Unquote(c.text, c.n, c.quote)};
        ASSERT_NE(o.p, nullptr);
        EXPECT_STREQ(o.p, c.want) << (c.text ? c.text : "(null)");
    }
}

TEST(StrQuote, UnquoteRestoresQuotedText)
{
    // Quoting then unquoting must give back each input, including texts made only of quotes or
    // ending in one.
    for (const char *t : {"plain", "a\"b", "\"", "\"\"x\"\"", "", "end\""}) {
        Owned q{STR_Quote(t, SQL_NTS, '"')};
        Owned u{STR_Unquote(q.p, SQL_NTS, '"')};
        EXPECT_STREQ(u.p, t);
    }
}

TEST(StrUnquote, LongTextIsStillUnquoted)
{
    // A 40000-byte body checks that the whole text is unquoted, not cut or returned as it came.
    std::string body(40000, 'c');
    std::string text = "\"" + body + "\"";
    Owned o{STR_Unquote(text.c_str(), SQL_NTS, '"')};
    EXPECT_EQ(std::string(o.p), body);
}

// An identifier as the data source keeps it: quoted it loses its quotes and
// takes the quoted case, unquoted it takes the unquoted case; only ASCII
// letters change unless the text is UTF-8.
TEST(StrIdentNormal, UnquotesOrFolds)
{
    struct Case {
        const char *text;
        int64_t n;
        int quotedCase, identCase, utf8;
        const char *want;
    };
    // A quotedCase of 0 keeps the case inside the quotes, and identCase 3 leaves unquoted text
    // unchanged. A lone opening quote does not count as quoting, so that text is folded like plain
    // text. With utf8 off the two-byte letters stay as they are; with it on they fold too. n 2 on
    // "ABcd" reads only "AB".
    const Case cases[] = {
        {"Emp", SQL_NTS, 0, STR_CASE_LOWER, 0, "emp"},
        {"\"Emp\"", SQL_NTS, 0, STR_CASE_LOWER, 0, "Emp"},
        {"\"a\"\"B\"", SQL_NTS, 0, STR_CASE_LOWER, 0, "a\"B"},
        {"\"Emp\"", SQL_NTS, STR_CASE_UPPER, STR_CASE_LOWER, 0, "EMP"},
        {"emp", SQL_NTS, 0, STR_CASE_UPPER, 0, "EMP"},
        {"Emp", SQL_NTS, 0, 3, 0, "Emp"},
        {"\"Emp", SQL_NTS, 0, STR_CASE_LOWER, 0, "\"emp"},
        {"\xC3\x89t\xC3\xA9", SQL_NTS, 0, STR_CASE_LOWER, 0, "\xC3\x89t\xC3\xA9"},
        {"\xC3\x89t\xC3\xA9", SQL_NTS, 0, STR_CASE_LOWER, 1, "\xC3\xA9t\xC3\xA9"},
        {"\xC3\xA9t\xC3\xA9", SQL_NTS, 0, STR_CASE_UPPER, 1, "\xC3\x89T\xC3\x89"},
        {"ABcd", 2, 0, STR_CASE_LOWER, 0, "ab"},
        {"\"ab\"cd", 4, 0, STR_CASE_LOWER, 0, "ab"},
        {nullptr, SQL_NTS, 0, STR_CASE_LOWER, 0, ""},
    };
    for (const Case &c : cases) {
        Owned o{STR_IdentNormal(c.text, c.n, '"', c.quotedCase, c.identCase, c.utf8)};
        ASSERT_NE(o.p, nullptr);
        EXPECT_STREQ(o.p, c.want) << (c.text ? c.text : "(null)");
    }
    Owned blank{STR_IdentNormal("\"Emp\"", SQL_NTS, ' ', 0, STR_CASE_LOWER, 0)};
    EXPECT_STREQ(blank.p, "\"emp\"") << "the blank names no quote";
}

// Boolean words: only the length given is read; "1" and "0" are words of
// their own, and a text longer than a word is none.
TEST(StrBoolWord, Cases)
{
    // A want of -1 means no word. Blanks around the word are allowed (" 0\t"). Reading stops at
    // len, so "truex" with 4 is true and "offset" with 3 is false. "on" with len 1 is just "o",
    // which is no word, and len 0, a negative len or NULL give -1.
    struct Case {
        const char *text;
        int64_t len;
        int want;
    } cases[] = {
        {"1", 1, 1},       {"0", 1, 0},        {" 0\t", 3, 0},   {"10", 2, -1},     {"00", 2, -1},
        {"truex", 4, 1},   {"offset", 3, 0},   {"offset", 4, -1}, {"on", 1, -1},     {"YES", 3, 1},
        {"nO", 2, 0},      {"OFF", 3, 0},      {"f", 0, -1},      {"f", -3, -1},     {nullptr, 4, -1},
        {"\xC3\xBEs", 3, -1},
    };
    // The message prints only len bytes, because the texts are not cut at len.
    for (const Case &c : cases)
        EXPECT_EQ(STR_BoolWord(c.text, c.len), c.want)
            << (c.text ? std::string(c.text, c.len > 0 ? static_cast<size_t>(c.len) : 0) : "(null)") << " " << c.len;
}

} // namespace
