// Levelled log: format expansion, sink prefixes and date lines, level and
// category masks, the standard-error path and the 2048-byte line limit.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <atomic>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sysinfo.h"
#include "util/log.h"

namespace {

// One call of the capture callback: the sink that was written, the level, and a copy of the line
// text.
struct Written {
    LogSink *sink;
    int level;
    std::string line;
};
// Shared by every capture callback and cleared in SetUp and TearDown, so each test sees only the
// lines its own calls produced, in the order the sinks were called.
std::vector<Written> g_written;

void captureWrite(LogSink *sink, int level, const char *line)
{
    // Copies the text into a std::string so the record does not depend on the callback's pointer
    // once it returns.
    g_written.push_back({sink, level, line});
}

int g_closed = 0;
// Counting close callbacks lets tests check that a sink is closed once, however often LOG_Close is
// called.
void countClose(LogSink *) { ++g_closed; }

// Closes and frees the sinks a test opened; clears what was captured.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_written.clear();
        g_closed = 0;
    }
    void TearDown() override
    {
        // Each sink is closed and then freed here, since LOG_Close leaves the sink's memory to the
        // caller; closing one that a test already closed does nothing more.
        for (LogSink *s : sinks_) {
            LOG_Close(s);
            free(s);
        }
        g_written.clear();
    }
    LogSink *open(int level, uint32_t categories, uint32_t style)
    {
        LogSink *s = LOG_OpenCallbacks(captureWrite, countClose, level, categories, style);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_NE(s, nullptr);
        sinks_.push_back(s);
        return s;
    }
    LogSink *keep(LogSink *s)
    {
        // Sinks made by other openers are recorded here so TearDown still closes and frees them.
        sinks_.push_back(s);
        return s;
    }
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (auto &w : g_written)
            out.push_back(w.line);
        return out;
    }
    std::vector<LogSink *> sinks_;
};

// Sends fd 2 into a temporary file until stop().
class StderrCapture {
public:
    StderrCapture()
    {
        // Flushing first sends text already buffered for stderr to the real descriptor rather than
        // into the capture file.
        fflush(stderr);
        saved_ = dup(2);
        file_ = tmpfile();
        // From here descriptor 2 refers to the temporary file, while saved_ keeps the original for
        // stop().
        dup2(fileno(file_), 2);
    }
    std::string stop()
    {
        // Flushes what was written during the capture into the file before descriptor 2 is put
        // back.
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::string text;
        // The file offset is at the end after writing, so it is rewound before the captured bytes
        // are read back.
        rewind(file_);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
            text.append(buf, n);
        fclose(file_);
        return text;
    }

private:
    int saved_;
    FILE *file_;
};

// True when text has the pattern's shape: '#' stands for a digit, '@' for
// an upper-case and '~' for a lower-case letter, every other byte for itself.
bool shapeMatches(const std::string &text, const std::string &pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The cast keeps bytes above 127 from reaching the ctype functions as negative values.
        unsigned char t = static_cast<unsigned char>(text[i]);
        switch (pattern[i]) {
        case '#': if (!isdigit(t)) return false; break;
        case '@': if (!isupper(t)) return false; break;
        case '~': if (!islower(t)) return false; break;
        default: if (text[i] != pattern[i]) return false;
        }
    }
    return true;
}

// ---- format expansion -------------------------------------------------

struct ExpandCase {
    const char *name;
    const char *format;
    const char *file;
    int line;
    int errnum;
    const char *expect;
};

class ExpandFormat : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(ExpandFormat, ReplacesOwnEscapesAndEndsWithOneNewline)
{
    const ExpandCase &c = GetParam();
    char buf[LOG_LINE_SIZE];
    // LOG_ExpandFormat returns the address of the terminating NUL, which the next check compares
    // against strlen.
    char *end = LOG_ExpandFormat(c.format, buf, sizeof buf, c.errnum, c.file, c.line);
    EXPECT_STREQ(buf, c.expect);
    EXPECT_EQ(end, buf + strlen(buf));
}

// %F and %L are replaced with file and line, %m with the text of errnum, and every other
// conversion is kept for a later printf. A lone percent sign, including one coming from the file
// name, is doubled so it prints as itself. The result always ends at its first newline, and one is
// added if missing. In the last case "%Lf" reads as %L followed by a plain f.
const ExpandCase kExpandCases[] = {
    {"FileAndLine", "x=%d (%F:%L)\n", "j-exec", 120, 0, "x=%d (j-exec:120)\n"},
    {"StopsAtFirstNewline", "a\nb", "f", 1, 0, "a\n"},
    {"AddsNewline", "plain", nullptr, 0, 0, "plain\n"},
    {"Empty", "", nullptr, 0, 0, "\n"},
    {"NullFormat", nullptr, nullptr, 0, 0, "\n"},
    {"ErrnoText", "open: %m", nullptr, 0, ENOENT, "open: No such file or directory\n"},
    {"PercentPairKept", "100%% %s %-5.2ld|", nullptr, 0, 0, "100%% %s %-5.2ld|\n"},
    {"TrailingPercentEscaped", "50%", nullptr, 0, 0, "50%%\n"},
    {"PercentBeforeNewlineEscaped", "50%\nmore", nullptr, 0, 0, "50%%\n"},
    {"IncompleteConversionEscaped", "w=%5", nullptr, 0, 0, "w=%%5\n"},
    {"PercentInFileNameEscaped", "[%F]", "a%sb", 0, 0, "[a%%sb]\n"},
    {"NoFile", "<%F>", nullptr, 7, 0, "<>\n"},
    {"NegativeLine", "%L", "f", -3, 0, "-3\n"},
    {"UnknownErrno", "%m", nullptr, 0, 100000, "Unknown error 100000\n"},
    {"LengthModifierLIsLine", "%Lf", "f", 9, 0, "9f\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ExpandFormat, ::testing::ValuesIn(kExpandCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct CutCase {
    const char *name;
    const char *format;
    const char *file;
    size_t size;
    const char *expect;
};

class ExpandFormatCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(ExpandFormatCut, HoldsAtMostSizeMinusTwoBytesBeforeNewline)
{
    const CutCase &c = GetParam();
    // Eight spare bytes filled with '#' show whether anything was written at or past c.size.
    std::vector<char> buf(c.size + 8, '#');
    LOG_ExpandFormat(c.format, buf.data(), c.size, 0, c.file, 42);
    EXPECT_STREQ(buf.data(), c.expect);
    EXPECT_EQ(buf[c.size], '#');  // nothing written past the buffer
}

// With size 8, at most six bytes precede the newline. "abcd%ld" would need seven, so the whole
// conversion is left out instead of being cut. In "abcd%F" with file "x%y", the x fits but the
// doubled percent would not, giving "abcdx". Size two leaves only the newline, and size one only
// the NUL.
const CutCase kCutCases[] = {
    {"PlainText", "abcdefghij", nullptr, 8, "abcdef\n"},
    {"ExactFit", "abcdef", nullptr, 8, "abcdef\n"},
    {"Replacement", "%F", "longfilename", 8, "longfi\n"},
    {"ConversionNotSplit", "abcd%ld", nullptr, 8, "abcd\n"},
    {"PercentPairNotSplit", "abcde%%", nullptr, 8, "abcde\n"},
    {"EscapedPercentNotSplit", "abcde%", nullptr, 8, "abcde\n"},
    {"EscapedFileNotSplit", "abcd%F", "x%y", 8, "abcdx\n"},
    {"SizeTwo", "abc", nullptr, 2, "\n"},
    {"SizeOne", "abc", nullptr, 1, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ExpandFormatCut, ::testing::ValuesIn(kCutCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogExpandFormat, LongFormatFillsExactlyTheBuffer)
{
    std::string format(5000, 'f');
    // One byte beyond the size passed in holds a '#' sentinel.
    char buf[LOG_LINE_SIZE + 1];
    buf[LOG_LINE_SIZE] = '#';
    LOG_ExpandFormat(format.c_str(), buf, LOG_LINE_SIZE, 0, nullptr, 0);
    // A full line is LOG_LINE_SIZE - 2 bytes of text, then the newline and the NUL.
    EXPECT_EQ(strlen(buf), LOG_LINE_SIZE - 1);
    EXPECT_EQ(buf[LOG_LINE_SIZE - 2], '\n');
    EXPECT_EQ(buf[LOG_LINE_SIZE], '#');
}

// A file's log tag is its folder and name without the ending, whatever path
// the compiler was given; the tag of this very file comes from itself.
TEST(LogSourceTag, FolderAndNameOfTheFile)
{
    const struct {
        const char *path;
        const char *tag;
    } cases[] = {
        {"/work/tree/drv_jdbc/j-exec.cpp", "drv_jdbc/j-exec"},
        {"../../drv_jdbc/j-wrap-ps.cpp", "drv_jdbc/j-wrap-ps"},
        {"drv_jdbc/j-common.h", "drv_jdbc/j-common"},
        {"j-initsql.cpp", "j-initsql"},
        {"/a.b/util/log", "util/log"},
        {"/x/y/a-name-longer-than-a-tag-holds-for-a-log-line-prefix.cpp",
         "y/a-name-longer-than-a-tag-holds-for-a-log-line"},
    };
    // The last case shows the tag is cut to the length its text field holds rather than failing.
    for (const auto &c : cases)
        EXPECT_STREQ(LOG_SourceTag(c.path).text, c.tag) << c.path;
    EXPECT_STREQ(LOG_SOURCE, "unit/util_log_test");
    // Because this is a static_assert, LOG_SourceTag must be usable in a constant expression;
    // index 4 of "odbc/diag" is its slash.
    static_assert(LOG_SourceTag("/s/odbc/diag.cpp").text[4] == '/', "made when the file is compiled");
}

TEST(LogErrnoText, KnownAndUnknownValues)
{
    EXPECT_STREQ(LOG_ErrnoText(ENOENT), "No such file or directory");
    EXPECT_STREQ(LOG_ErrnoText(EACCES), "Permission denied");
    EXPECT_STREQ(LOG_ErrnoText(123456), "Unknown error 123456");
    // -1 is printed as an unsigned 32-bit value, 4294967295.
    EXPECT_STREQ(LOG_ErrnoText(-1), "Unknown error 4294967295");
}

TEST(StrCopyEnd, ReturnsAddressOfCopiedNul)
{
    char buf[32];
    // Each call returns where the NUL was copied, so the next call continues the string there.
    char *p = STR_CopyEnd(buf, "abc");
    EXPECT_EQ(p, buf + 3);
    p = STR_CopyEnd(p, "de");
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(*p, '\0');
    EXPECT_EQ(STR_CopyEnd(p, ""), p);
}

// ---- the standard-error path: only while no sink was ever made. Each case
// runs in a fresh process, where the ring is still uninitialised.

// Runs body with stderr captured; exits 0 when the capture equals expect.
template <typename F>
void checkStderrInChild(F body, const std::string &expect)
{
    // The capture starts before body runs, so whatever the log writes to descriptor 2 lands in the
    // file.
    StderrCapture cap;
    body();
    std::string got = cap.stop();
    // The mismatch is printed after stop() has restored descriptor 2, so it reaches the death
    // test's output.
    if (got != expect) {
        fprintf(stderr, "stderr was [%s]\nexpected [%s]\n", got.c_str(), expect.c_str());
        // _exit ends the child without running the test framework's teardown, so only the exit
        // code reports the result.
        _exit(1);
    }
    _exit(0);
}

TEST(LogStderrDeathTest, WarningAndBelowGoToStderrWithoutPrefix)
{
    // The threadsafe style re-runs the test binary for the child, which gives each case a process
    // where no sink has been made yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any stderr text; the verdict rests on the exit code alone.
    EXPECT_EXIT(checkStderrInChild(
                    [] {
                        // %F and %L are expanded, the %d is left for printf, and no prefix is
                        // added.
                        LOG_Printf(4, "j-exec", 120, "x=%d (%F:%L)\n", 5);
                        // Only text up to the first newline is printed, so "lines" never appears.
                        LOG_Printf(0, "j-exec", 121, "two\nlines");
                        // The lone percent sign is escaped by the expansion and prints as written.
                        LOG_Printf(3, nullptr, 0, "done 50%");
                    },
                    "x=5 (j-exec:120)\ntwo\ndone 50%\n"),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogStderrDeathTest, DebugLevelsStayOffStderrByDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkStderrInChild(
                    [] {
                        // Levels 7 and 5 are above the default threshold of 4, and the expected
                        // output shows LOG_Debug and LOG_Info are too, so only the warning is
                        // printed.
                        LOG_Printf(7, "j-exec", 120, "x=%d (%F:%L)\n", 5);
                        LOG_Printf(5, "j-exec", 120, "notice");
                        LOG_Debug("debug %d", 1);
                        LOG_Info("info");
                        LOG_Warning("warned");
                    },
                    "warned\n"),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogStderrDeathTest, ThresholdCanBeRaised)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkStderrInChild(
                    [] {
                        // LOG_SetStderrLevel returns the threshold it replaces, 4 by default.
                        EXPECT_EQ(LOG_SetStderrLevel(7), 4);
                        LOG_Printf(7, "j-exec", 120, "x=%d (%F:%L)\n", 5);
                        // Lowering the threshold to 2 drops the level-3 line that follows.
                        LOG_SetStderrLevel(2);
                        LOG_Printf(3, "j-exec", 121, "dropped");
                        LOG_Printf(2, "j-exec", 122, "kept");
                    },
                    "x=5 (j-exec:120)\nkept\n"),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogStderrDeathTest, LongLineIsCutAt2047Bytes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkStderrInChild(
                    [] {
                        std::string big(3000, 'a');
                        // The 3000-byte argument is cut so that 2047 bytes reach stderr, and the
                        // expected text has no newline after them.
                        LOG_Printf(3, nullptr, 0, "%s", big.c_str());
                    },
                    std::string(2047, 'a')),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogStderrDeathTest, UnopenableFileLeavesStderrPathInPlace)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkStderrInChild(
                    [] {
                        LOG_Printf(3, nullptr, 0, "before");
                        // A failed open makes no sink, so the later line still goes to stderr.
                        EXPECT_EQ(LOG_OpenFile("/nonexistent-dir/x/trace.log", 7, 1, 3), nullptr);
                        LOG_Printf(3, nullptr, 0, "after");
                    },
                    "before\nafter\n"),
                ::testing::ExitedWithCode(0), "");
}

TEST(LogStderrDeathTest, OpenedRingWithoutSinksDropsEveryLine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(checkStderrInChild(
                    [] {
                        LOG_Printf(3, nullptr, 0, "before");
                        // Once the ring is opened, stderr is no longer used, even with no sink in
                        // the ring and even for level 0; opening it a second time changes nothing.
                        LOG_OpenRing();
                        LOG_Printf(0, "j-exec", 120, "dropped");
                        LOG_Error("dropped too");
                        LOG_Warning("and this");
                        LOG_OpenRing();
                        LOG_Printf(3, nullptr, 0, "still dropped");
                    },
                    "before\n"),
                ::testing::ExitedWithCode(0), "");
}

// ---- sinks --------------------------------------------------------------

TEST_F(LogTest, StyleThreeWritesDateLineOncePerDayThenTimeOfDay)
{
    // With both date and time styles, the first line produces two callback calls: a date line,
    // then the message behind the time of day.
    LogSink *s = open(7, LOG_CATEGORY_ALL, LOG_STYLE_DATE | LOG_STYLE_TIME);
    LOG_Printf(7, "j-exec", 10, "first %d", 1);
    ASSERT_EQ(g_written.size(), 2u);
    EXPECT_TRUE(shapeMatches(g_written[0].line, "\n\t\t@~~ @~~ ## ####\n")) << g_written[0].line;
    EXPECT_TRUE(shapeMatches(g_written[1].line, "##:##:## first 1\n")) << g_written[1].line;
    // The sink keeps the date it last wrote in its own fields.
    EXPECT_NE(s->year, 0u);

    LOG_Printf(7, "j-exec", 11, "second");
    ASSERT_EQ(g_written.size(), 3u);
    EXPECT_TRUE(shapeMatches(g_written[2].line, "##:##:## second\n")) << g_written[2].line;

    // Moves the stored day to another value from 1 to 31, for example 31 to 1 or 5 to 6, so the
    // next line sees a different date and writes a new date line.
    s->day = s->day % 31 + 1;  // the stored date is no longer today
    LOG_Printf(7, "j-exec", 12, "next day");
    ASSERT_EQ(g_written.size(), 5u);
    EXPECT_EQ(g_written[3].line.substr(0, 3), "\n\t\t");
    EXPECT_NE(g_written[4].line.find("next day\n"), std::string::npos);
}

struct StyleCase {
    const char *name;
    uint32_t style;
    const char *file;
    const char *pattern;  // shape of the whole line (see shapeMatches)
};

class LogStyles : public LogTest, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(LogStyles, PrefixFollowsStyleBits)
{
    const StyleCase &c = GetParam();
    open(7, LOG_CATEGORY_ALL, c.style);
    LOG_Printf(LOG_LEVEL_ERROR, c.file, 12, "msg %s", "here");
    ASSERT_EQ(g_written.size(), 1u);
    std::string pattern = c.pattern;
    // The program name depends on how the test binary was started, so PROG in the pattern is
    // replaced by the actual name before matching.
    std::string prog = PL_ProgramName();
    size_t at = pattern.find("PROG");
    if (at != std::string::npos)
        pattern.replace(at, 4, prog);
    EXPECT_TRUE(shapeMatches(g_written[0].line, pattern)) << g_written[0].line;
}

// In this table, 0x02 gives a full date and time stamp, 0x04 the level name, 0x08 the program
// name, and 0x10 the file and line in parentheses. Without a file the position part is left out,
// and a colon separates any prefix from the message.
const StyleCase kStyleCases[] = {
    {"None", 0, "j-exec", "msg here\n"},
    {"Level", 0x04, "j-exec", "ERROR: msg here\n"},
    {"FullStamp", 0x02, "j-exec", "##/##/#### ##:##:## msg here\n"},
    {"StampLevelPosition", 0x16, "j-exec", "##/##/#### ##:##:## ERROR (j-exec:12): msg here\n"},
    {"PositionWithoutFile", 0x10, nullptr, "msg here\n"},
    {"LevelPositionWithoutFile", 0x14, nullptr, "ERROR: msg here\n"},
    {"Program", 0x08, "j-exec", "PROG: msg here\n"},
    {"LevelProgramPosition", 0x1C, "j-exec", "ERROR PROG (j-exec:12): msg here\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, LogStyles, ::testing::ValuesIn(kStyleCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LogTest, LevelAndCategoryMasksFilterMessages)
{
    // Level limit 4 and category mask 1: levels 0 to 4 pass, and 5 to 7 do not.
    LogSink *s = open(4, 1, 0);
    for (int level = 0; level <= 7; ++level)
        LOG_Printf(level, nullptr, 0, "L%d", level);
    std::vector<std::string> want = {"L0\n", "L1\n", "L2\n", "L3\n", "L4\n"};
    EXPECT_EQ(lines(), want);

    g_written.clear();
    // Mask 0 passes regardless of the sink's categories. Mask 2 shares no bit with 1 and is
    // dropped, while mask 3 shares bit 1 and passes.
    LOG_PrintfMask(7, nullptr, 0, 0, "category zero");
    LOG_PrintfMask(2, nullptr, 0, 2, "other category");
    LOG_PrintfMask(2, nullptr, 0, 3, "shares a bit");
    // Level -5 is written as level 0, as the check on the stored level below shows; level 99 is
    // not written.
    LOG_Printf(-5, nullptr, 0, "below range");
    LOG_Printf(99, nullptr, 0, "above range");
    want = {"category zero\n", "shares a bit\n", "below range\n"};
    EXPECT_EQ(lines(), want);
    EXPECT_EQ(g_written[2].level, 0);
    (void)s;
}

TEST_F(LogTest, SetMaskAndSetLevelEditMasks)
{
    // masks holds one category mask per level 0 to 7; opening at level 2 with 0x5 sets levels 0 to
    // 2.
    LogSink *s = open(2, 0x5, 0);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s->masks[i], i <= 2 ? 0x5u : 0u) << i;
    // Adds 0x2 to levels 0 to 5, giving 0x5 | 0x2 = 0x7 for levels 0 to 2 and 0x2 for levels 3 to
    // 5.
    LOG_SetMask(s, 5, 0x2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s->masks[i], i <= 2 ? 0x7u : (i <= 5 ? 0x2u : 0u)) << i;
    // Lowering bit 0x4 to level 1 removes it above level 1, so level 2 goes from 0x7 to 0x3.
    LOG_SetMask(s, 1, 0x4);
    EXPECT_EQ(s->masks[2], 0x3u);
    // An out-of-range level is clamped: 99 opens every level to every category, and -1 behaves as
    // level 0.
    LOG_SetLevel(s, 99);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s->masks[i], 0xFFFFFFFFu);
    LOG_SetLevel(s, -1);
    EXPECT_EQ(s->masks[0], 0xFFFFFFFFu);
    EXPECT_EQ(s->masks[1], 0u);
}

TEST_F(LogTest, NewestSinkSeesLineFirst)
{
    LogSink *older = open(7, 1, 0);
    // Style 4 adds the level name, which tells the two lines apart besides the sink pointer.
    LogSink *newer = open(7, 1, 4);
    LOG_Error("both");
    ASSERT_EQ(g_written.size(), 2u);
    EXPECT_EQ(g_written[0].sink, newer);
    EXPECT_EQ(g_written[0].line, "ERROR: both\n");
    EXPECT_EQ(g_written[1].sink, older);
    EXPECT_EQ(g_written[1].line, "both\n");
}

TEST_F(LogTest, LongMessageIsCutTo2047BytesWithAnyPrefix)
{
    std::string big(3000, 'b');
    open(7, 1, 0);
    // The second sink's prefix takes its room from the message, so both lines still stop at 2047
    // bytes.
    open(7, 1, LOG_STYLE_LEVEL | LOG_STYLE_POSITION);
    LOG_Printf(3, "j-exec", 5, "%s", big.c_str());
    ASSERT_EQ(g_written.size(), 2u);
    for (auto &w : g_written) {
        EXPECT_EQ(w.line.size(), LOG_LINE_SIZE - 1);
        EXPECT_EQ(w.line.back(), 'b');
    }
    // The newer, prefixed sink was written first.
    EXPECT_EQ(g_written[0].line.substr(0, 16), "ERROR (j-exec:5)");
}

TEST_F(LogTest, HugePrefixIsCutSafely)
{
    std::string file(3000, 'f');
    open(7, 1, LOG_STYLE_POSITION);
    // A 3000-byte file name makes the prefix alone longer than a line; the line is still cut to
    // 2047 bytes and begins with the position's parenthesis.
    LOG_Printf(3, file.c_str(), 5, "message");
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0].line.size(), LOG_LINE_SIZE - 1);
    EXPECT_EQ(g_written[0].line.substr(0, 3), "(ff");
}

void changeErrnoWrite(LogSink *sink, int level, const char *line)
{
    // Changes errno inside the write callback, to show the log does not read errno again for later
    // sinks.
    errno = EBADF;
    captureWrite(sink, level, line);
}

TEST_F(LogTest, ErrnoTextIsTheCallersEvenWhenSinksChangeErrno)
{
    keep(LOG_OpenCallbacks(changeErrnoWrite, nullptr, 7, 1, 0));
    keep(LOG_OpenCallbacks(changeErrnoWrite, nullptr, 7, 1, 0));
    FILE *f = fopen("/nonexistent-dir/x/file", "r");
    ASSERT_EQ(f, nullptr);
    ASSERT_EQ(errno, ENOENT);
    // %m is expanded from the errno at the call, ENOENT here, so both sinks get the same text, and
    // errno is ENOENT again after the call.
    LOG_Printf(3, "j-file", 1, "open failed: %m (%s)", "arg");
    EXPECT_EQ(errno, ENOENT);
    std::vector<std::string> want(2, "open failed: No such file or directory (arg)\n");
    EXPECT_EQ(lines(), want);
}

TEST_F(LogTest, AfterClosingOnlySinkMessagesGoNowhere)
{
    LogSink *s = open(7, LOG_CATEGORY_ALL, 0);
    LOG_Close(s);
    EXPECT_EQ(g_closed, 1);
    // A closed sink is unlinked and points to itself in both directions.
    EXPECT_EQ(s->next, s);
    EXPECT_EQ(s->previous, s);
    StderrCapture cap;
    // Since a sink was made, the stderr path stays off even after the last sink is closed.
    LOG_Printf(0, "j-exec", 1, "emergency");
    EXPECT_EQ(cap.stop(), "");
    EXPECT_TRUE(g_written.empty());
    LOG_Close(s);  // closing twice does nothing
    EXPECT_EQ(g_closed, 1);
}

TEST_F(LogTest, CloseAllClosesEverySinkWithoutFreeing)
{
    LogSink *a = open(7, 1, 0);
    LogSink *b = open(7, 1, 0);
    // Each sink is unlinked and its close callback runs, but the memory remains for TearDown,
    // whose second LOG_Close on these sinks does nothing.
    LOG_CloseAll();
    EXPECT_EQ(g_closed, 2);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(b->next, b);
    LOG_Error("dropped");
    EXPECT_TRUE(g_written.empty());
}

void closingWrite(LogSink *sink, int level, const char *line)
{
    captureWrite(sink, level, line);
    LOG_Close(sink);
}

TEST_F(LogTest, SinkMayCloseItselfWhileWriting)
{
    LogSink *after = open(7, 1, 0);
    LogSink *self = keep(LOG_OpenCallbacks(closingWrite, nullptr, 7, 1, 0));
    // The newest sink, self, gets "once" and closes itself. The older sink still gets the same
    // line, and "twice" goes to the older sink only.
    LOG_Error("once");
    LOG_Error("twice");
    std::vector<std::string> want = {"once\n", "once\n", "twice\n"};
    EXPECT_EQ(lines(), want);
    EXPECT_EQ(g_written[0].sink, self);
    EXPECT_EQ(g_written[1].sink, after);
}

TEST_F(LogTest, SinkWithoutCallbacksAndNullSinkTakeLinesQuietly)
{
    // A sink without callbacks still keeps its date state when the date style is set, as the year
    // check shows.
    LogSink *bare = keep(LOG_NewSink(7, 1, LOG_STYLE_DATE));
    keep(LOG_OpenNull(7, 1, 0x1F));
    LOG_Error("nothing to see");
    EXPECT_NE(bare->year, 0u);
}

std::string readFile(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr)
        return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

TEST_F(LogTest, FileSinkAppendsAndClosesItsFile)
{
    char path[] = "/tmp/krs_log_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "old\n", 4), 4);
    close(fd);
    // The file already holds "old\n"; the sink adds after it, and only the level-4 line passes its
    // limit.
    LogSink *s = keep(LOG_OpenFile(path, 4, 1, LOG_STYLE_LEVEL));
    ASSERT_NE(s, nullptr);
    LOG_Printf(4, "j-exec", 3, "misuse %d", 7);
    LOG_Printf(7, "j-exec", 3, "trace");
    LOG_Close(s);
    // Closing a file sink closes the file and clears its stream.
    EXPECT_EQ(s->stream, nullptr);
    EXPECT_EQ(readFile(path), "old\nWARNING: misuse 7\n");
    unlink(path);

    // Opening fails for a path in a missing directory and for a null path, returning no sink.
    EXPECT_EQ(LOG_OpenFile("/nonexistent-dir/x/trace.log", 7, 1, 0), nullptr);
    EXPECT_EQ(LOG_OpenFile(nullptr, 7, 1, 0), nullptr);
}

TEST_F(LogTest, StreamSinkLeavesStreamOpenOwnedSinkClosesIt)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    FILE *w = fdopen(fds[1], "w");
    LogSink *s = keep(LOG_OpenStream(w, 7, 1, 0));
    LOG_Error("one");
    // A sink given a stream it does not own leaves it open, so the test can still write to it.
    LOG_Close(s);
    fputs("still open\n", w);
    fflush(w);

    LogSink *owned = keep(LOG_OpenStreamOwned(w, 7, 1, 0));
    LOG_Error("two");
    // Without this close the write end would stay open, and the read loop below would block
    // waiting for end of file.
    LOG_Close(owned);  // closes the write end
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    EXPECT_EQ(text, "one\nstill open\ntwo\n");
}

// The library's unload closes its trace sink, frees it and closes the trace
// file while threads it does not own (the Java VM's) may still be writing:
// no writer may be left inside a sink that is closed and freed under it.
// Run under AddressSanitizer, a writer that is would be a use after free.
TEST(LogRing, SinksClosedAndFreedWhileOtherThreadsWrite)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&stop, t] {
            // A relaxed load is enough because the flag only ends the loop; the joins below order
            // the threads' work before the test returns.
            while (!stop.load(std::memory_order_relaxed))
                LOG_Printf(LOG_LEVEL_ERROR, "j-serv", t, "Java VM: a line from thread %d", t);
        });
    for (int round = 0; round < 300; ++round) {
        FILE *f = fopen("/dev/null", "w");
        ASSERT_NE(f, nullptr);
        LogSink *sink = LOG_OpenStream(f, LOG_LEVEL_DEBUG, LOG_CATEGORY_ALL, LOG_STYLE_DATE | LOG_STYLE_TIME);
        ASSERT_NE(sink, nullptr);
        // Yielding lets writers reach the new sink before it is closed.
        std::this_thread::yield();
        LOG_Close(sink);  // as the unload does: unlink, free, then close the file
        // Freeing right after close checks that no writer still uses the sink's memory once
        // LOG_Close has returned.
        free(sink);
        fclose(f);
    }
    stop = true;
    for (std::thread &w : writers)
        w.join();
}

TEST(LogLevelName, NamesByIndexClamped)
{
    const char *names[] = {"EMERG", "ALERT", "CRIT", "ERROR", "WARNING", "NOTICE", "INFO", "DEBUG"};
    for (int i = 0; i < 8; ++i)
        EXPECT_STREQ(LOG_LevelName(i), names[i]);
    // Levels outside 0 to 7 are clamped to the nearest name.
    EXPECT_STREQ(LOG_LevelName(-1), "EMERG");
    EXPECT_STREQ(LOG_LevelName(8), "DEBUG");
}

// ---- flag lists ---------------------------------------------------------

const LogFlagName kFlags[] = {{"sql", 0x1}, {"jni", 0x2}, {"xa", 0x4}, {"all", 0xFF}};

struct FlagCase {
    const char *name;
    const char *text;
    int rc;
    uint32_t mask;
};

class ParseFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ParseFlags, CollectsBitsUntilFirstBadName)
{
    const FlagCase &c = GetParam();
    // The odd start value shows that LOG_ParseFlags overwrites the mask instead of adding to it.
    uint32_t mask = 0xDEAD;
    EXPECT_EQ(LOG_ParseFlags(c.text, kFlags, 4, &mask), c.rc);
    EXPECT_EQ(mask, c.mask);
}

// Names are comma-separated, matched case-sensitively and without skipping blanks. On a bad or
// empty name the call returns -1 and keeps the bits of the names before it, so "sql,bogus,xa"
// gives 0x1.
const FlagCase kFlagCases[] = {
    {"One", "jni", 0, 0x2},
    {"Several", "sql,xa", 0, 0x5},
    {"All", "xa,all", 0, 0xFF},
    {"Empty", "", -1, 0},
    {"Null", nullptr, -1, 0},
    {"EmptyInside", "sql,,xa", -1, 0x1},
    {"TrailingComma", "sql,", -1, 0x1},
    {"Unknown", "sql,bogus,xa", -1, 0x1},
    {"CaseMatters", "SQL", -1, 0},
    {"NoBlanksSkipped", "sql, xa", -1, 0x1},
};

INSTANTIATE_TEST_SUITE_P(Table, ParseFlags, ::testing::ValuesIn(kFlagCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogParseFlagsLong, OverlongNameIsUnknown)
{
    std::string name(3000, 's');
    LogFlagName table[] = {{name.c_str(), 8}};
    uint32_t mask = 0;
    // 3000 bytes is more than a name can hold, so it counts as unknown even though the table has
    // it; 2047 bytes is still accepted.
    EXPECT_EQ(LOG_ParseFlags(name.c_str(), table, 1, &mask), -1);
    EXPECT_EQ(mask, 0u);
    std::string ok(2047, 's');
    LogFlagName table2[] = {{ok.c_str(), 8}};
    EXPECT_EQ(LOG_ParseFlags(ok.c_str(), table2, 1, &mask), 0);
    EXPECT_EQ(mask, 8u);
}

} // namespace
