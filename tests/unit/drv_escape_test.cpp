// SQL preprocessing: kept text, marker numbering and counting, verbs,
// procedure calls and escape translation, and memory that runs short.
#include "drv_jdbc/core/j-escape.h"
#include "odbc/contract/errnum.h"
#include "tests/unit/alloc_refusal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// One row for prepareSQLText. name becomes the test's name and rc is the expected return. kept and
// translated are the expected texts, or nullptr when that text is not checked. markers, verb and
// flags are the expected count and codes.
struct Case {
    const char *name;
    const char *sql;
    int rc;
    const char *kept;
    const char *translated;
    int markers;
    int verb;
    int flags;
};

// Markers become :1, :2 and so on, numbered through escapes too, so a marker after an escape that
// holds one becomes :2. A marker only inside an escape counts in markers but sets no SQLT_MARKERS.
// Function escapes leave nothing in the translated text. {fn null} is rewritten in the kept text
// to null padded with blanks to the escape's length: the nine characters of "{fn null}" become
// "null" and five blanks. Quotes, quoted names, comments and dollar bodies are copied untouched.
const Case kCases[] = {
    {"SelectWithMarker", "  SELECT a FROM t WHERE b = ?", 0, "SELECT a FROM t WHERE b = ?",
     "SELECT a FROM t WHERE b = :1", 1, SQLV_SELECT, SQLT_MARKERS},
    {"ParenthesisedSelect", "((SELECT 1))", 0, "((SELECT 1))", "((SELECT 1))", 0, SQLV_SELECT, 0},
    {"ParenthesisedInsert", "(INSERT INTO t VALUES (1))", 0, nullptr, nullptr, 0, SQLV_OTHER, 0},
    {"Update", "update t set a = ?, b = ?", 0, nullptr, "update t set a = :1, b = :2", 2, SQLV_DML,
     SQLT_MARKERS},
    {"SelectWithoutBlank", "select(1)", 0, nullptr, nullptr, 0, SQLV_SELECT, 0},
    {"SelectedIsNoSelect", "selected", 0, nullptr, nullptr, 0, SQLV_OTHER, 0},
    {"CallEscape", "{call p(?, ?)}", 0, "{call p(?, ?)}", "p(:1, :2)", 2, SQLV_OTHER, SQLT_PROCCALL},
    {"CallEscapeAnyCase", "{ CALL p }", 0, nullptr, "p ", 0, SQLV_OTHER, SQLT_PROCCALL},
    {"ReturnValueCall", "{?=call f(?)}", 0, nullptr, ":1:=f(:2)", 2, SQLV_OTHER, SQLT_PROCCALL},
    {"ReturnValueCallBlanks", "{? = call f(?)}", 0, nullptr, ":1 := f(:2)", 2, SQLV_OTHER,
     SQLT_PROCCALL},
    {"MarkerInQuotes", "SELECT '?' , ?", 0, nullptr, "SELECT '?' , :1", 1, SQLV_SELECT, SQLT_MARKERS},
    {"DoubledQuoteKeepsStringOpen", "SELECT 'a''?' , ?", 0, nullptr, "SELECT 'a''?' , :1", 1,
     SQLV_SELECT, SQLT_MARKERS},
    {"MarkerInQuotedName", "SELECT \"a?\" FROM t", 0, nullptr, nullptr, 0, SQLV_SELECT, 0},
    {"MarkerInLineComment", "SELECT 1 -- what?\n, ?", 0, nullptr, "SELECT 1 -- what?\n, :1", 1,
     SQLV_SELECT, SQLT_MARKERS},
    {"MarkerInBlockComment", "SELECT /* a? /* b? */ c? */ ?", 0, nullptr,
     "SELECT /* a? /* b? */ c? */ :1", 1, SQLV_SELECT, SQLT_MARKERS},
    {"MarkerInDollarBody", "SELECT $$ ? $$, $fn$ {x} ? $fn$, ?", 0, nullptr,
     "SELECT $$ ? $$, $fn$ {x} ? $fn$, :1", 1, SQLV_SELECT, SQLT_MARKERS},
    {"PositionalParameterIsNoDollarQuote", "SELECT $1, ?", 0, nullptr, "SELECT $1, :1", 1, SQLV_SELECT,
     SQLT_MARKERS},
    {"MarkerInEscapeString", "SELECT E'it\\'s ?', ?", 0, nullptr, "SELECT E'it\\'s ?', :1", 1,
     SQLV_SELECT, SQLT_MARKERS},
    {"BackslashInPlainString", "SELECT 'a\\', ?", 0, nullptr, "SELECT 'a\\', :1", 1, SQLV_SELECT,
     SQLT_MARKERS},
    {"FunctionEscapeLeavesNoTrace", "SELECT {fn UCASE(a)} FROM t", 0, "SELECT {fn UCASE(a)} FROM t",
     "SELECT  FROM t", 0, SQLV_SELECT, 0},
    {"MarkersInsideEscapeCountButDoNotFlag", "VALUES ({fn ucase(?)})", 0, nullptr, "VALUES ()", 1,
     SQLV_OTHER, 0},
    {"NumberingRunsThroughEscapes", "SELECT {fn f(?)}, ?", 0, nullptr, "SELECT , :2", 2, SQLV_SELECT,
     SQLT_MARKERS},
    {"NullFunctionBlanked", "SELECT {fn null} FROM t", 0, "SELECT null      FROM t", nullptr, 0,
     SQLV_SELECT, 0},
    {"NullFunctionForms", "{fn null()} {fn (null)} { FN () }", 0, "null        null        null     ",
     nullptr, 0, SQLV_OTHER, 0},
    {"NullFunctionInStringKept", "SELECT '{fn null}'", 0, "SELECT '{fn null}'", nullptr, 0,
     SQLV_SELECT, 0},
    {"CommentFormEscape", "SELECT --*(fn f(?)--*) , ?", 0, nullptr, "SELECT  , :2", 2, SQLV_SELECT,
     SQLT_MARKERS},
    {"VendorPrefixDropped", "--*(Vendor(Microsoft), Product(ODBC), call p(?)--*)", 0, nullptr,
     "p(:1)", 1, SQLV_OTHER, SQLT_PROCCALL},
    {"TrailingSemicolonDropped", "UPDATE t SET a = 1;  ", 0, nullptr, "UPDATE t SET a = 1", 0,
     SQLV_DML, 0},
    {"SemicolonBetweenStatements", "a;  b", 0, nullptr, "a;\nb", 0, SQLV_OTHER, 0},
    {"MarkerAfterSemicolonCounts", "a; ?", 0, nullptr, "a;\n:1", 1, SQLV_OTHER, SQLT_MARKERS},
    {"ControlCharacters", "a\tb\r\nc", 0, nullptr, "a b\n\nc", 0, SQLV_OTHER, 0},
    {"UnclosedEscape", "SELECT {fn f(?)", 68, "SELECT {fn f(?)", "SELECT ", 0, SQLV_NONE, 0},
    {"BraceInsideQuotedEscapeText", "SELECT {fn concat('}', ?)}, ?", 0, nullptr, "SELECT , :2", 2,
     SQLV_SELECT, SQLT_MARKERS},
    {"UnmatchedCloseBraceIsPlain", "SELECT '}' || } ", 0, nullptr, "SELECT '}' || } ", 0, SQLV_SELECT, 0},
    {"NonAsciiCopied", "SELECT 'Grüße 😀', ?", 0, nullptr, "SELECT 'Grüße 😀', :1", 1, SQLV_SELECT,
     SQLT_MARKERS},
};

// Empty fixture that runs AnalysisAndTranslation once per row of kCases.
class Escapes : public ::testing::TestWithParam<Case> {};

TEST_P(Escapes, AnalysisAndTranslation)
{
    const Case &c = GetParam();
    SqlText st{};
    // A trailing semicolon is dropped, and one between statements becomes a semicolon and a line
    // break. Tabs become blanks and carriage returns become line breaks. An unclosed escape
    // returns 68 with verb SQLV_NONE.
    EXPECT_EQ(prepareSQLText(&st, c.sql), c.rc);
    // Both texts are set on every row, refused ones included, so a caller may read them after a
    // non-zero return.
    ASSERT_NE(st.kept, nullptr);
    ASSERT_NE(st.translated, nullptr);
    // A nullptr in the row skips that comparison.
    if (c.kept) {
        EXPECT_EQ(std::string(st.kept), c.kept);
    }
    if (c.translated) {
        EXPECT_EQ(std::string(st.translated), c.translated);
    }
    EXPECT_EQ(st.markerCount, c.markers);
    EXPECT_EQ(st.verb, c.verb);
    EXPECT_EQ(st.flags, c.flags);
    // drvFreeSQLText must leave kept null rather than pointing at released memory.
    drvFreeSQLText(&st);
    EXPECT_EQ(st.kept, nullptr);
}

// The row's name becomes the test's name, so each name must be unique and made only of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Table, Escapes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Forty escapes nested one in another are more than prepareSQLText accepts. It must answer
// ERR_SYNTAX_OR_ACCESS rather than overrun.
TEST(EscapesNesting, TooDeepIsRefusedNotOverrun)
{
    std::string sql = "SELECT ";
    for (int i = 0; i < 40; ++i)
        sql += "{fn f(";
    for (int i = 0; i < 40; ++i)
        sql += ")}";
    SqlText st{};
    EXPECT_EQ(prepareSQLText(&st, sql.c_str()), ERR_SYNTAX_OR_ACCESS);
    // The SqlText is freed after the refusal too.
    drvFreeSQLText(&st);
}

// The inner escape vanishes, so only the call's second argument remains. It is still numbered :2,
// because the marker inside the escape took :1. The flags hold SQLT_PROCCALL alone, without
// SQLT_MARKERS.
TEST(EscapesNesting, NestedEscapesTranslateInsideOut)
{
    SqlText st{};
    ASSERT_EQ(prepareSQLText(&st, "{call p({fn ucase(?)}, ?)}"), 0);
    EXPECT_STREQ(st.translated, "p(, :2)");
    EXPECT_EQ(st.markerCount, 2);
    EXPECT_EQ(st.flags, SQLT_PROCCALL);
    drvFreeSQLText(&st);
}

// A null text is handled as the empty text: return 0, an empty kept text, and verb SQLV_OTHER, as
// for a text with no known verb.
TEST(EscapesNesting, NullTextIsEmpty)
{
    SqlText st{};
    EXPECT_EQ(prepareSQLText(&st, nullptr), 0);
    EXPECT_STREQ(st.kept, "");
    EXPECT_EQ(st.verb, SQLV_OTHER);
    drvFreeSQLText(&st);
}
} // namespace

// Texts that may change a table or what a name denotes are told from those
// that change none by their first word; queries, DML and words of neither
// list are unknown.
TEST(EscapesSchema, FirstWordTellsASchemaChange)
{
    // The whole first word is matched, so "created" is unknown rather than a CREATE. ROLLBACK, SET
    // and DO count as changes, while BEGIN, COMMIT, SHOW, WITH and LOCK do not.
    struct {
        const char *sql;
        uint8_t schema;
    } const kCases[] = {
        {"create table t (a int)", SQLS_CHANGE},
        {"  ALTER TABLE t ADD b int", SQLS_CHANGE},
        {"drop table t", SQLS_CHANGE},
        {"truncate t", SQLS_CHANGE},
        {"set search_path = s", SQLS_CHANGE},
        {"rollback", SQLS_CHANGE},
        {"do $$ begin end $$", SQLS_CHANGE},
        {"begin", SQLS_NO_CHANGE},
        {"commit", SQLS_NO_CHANGE},
        {"show search_path", SQLS_NO_CHANGE},
        {"with x as (select 1) select * from x", SQLS_NO_CHANGE},
        {"lock table t", SQLS_NO_CHANGE},
        {"comment on table t is 'x'", SQLS_UNKNOWN},
        {"created", SQLS_UNKNOWN},
        {"select 1", SQLS_UNKNOWN},
        {"insert into t values (1)", SQLS_UNKNOWN},
    };
    for (const auto &c : kCases) {
        SqlText st{};
        ASSERT_EQ(prepareSQLText(&st, c.sql), 0) << c.sql;
        EXPECT_EQ(int(st.schema), int(c.schema)) << c.sql;
        drvFreeSQLText(&st);
    }
}

// Markers that are the operand of an IS NULL test are flagged, one flag per
// marker; a statement with none has no flags.
TEST(EscapesNullTests, MarkersTestedForNull)
{
    // flags holds one character per marker, '1' where nullTests marks it. ISNULL and NOTNULL count
    // like IS NULL, and parentheses and line breaks do not hide the test. A cast, IS DISTINCT
    // FROM, IS TRUE, IS NULLS or a marker inside a call are not flagged.
    const struct {
        const char *sql;
        std::string flags;   // "" when there are none
    } cases[] = {
        {"SELECT a FROM t WHERE (? IS NULL OR a = ?) AND b = ?", "100"},
        {"SELECT a FROM t WHERE a = ? AND ((?)) is\n not  null", "01"},
        {"SELECT ? ISNULL, ? NOTNULL, ? IS NULLS", "110"},
        {"SELECT ?::int IS NULL, ? IS DISTINCT FROM a, ? IS TRUE, coalesce(?, 1) IS NULL", ""},
        {"SELECT '? IS NULL', ? /* IS NULL */", ""},
        {"{call p({fn ifnull(?, 0)}, ? is null)}", "01"},
        {"INSERT INTO t VALUES (?, ?)", ""},
    };
    for (const auto &c : cases) {
        SqlText st{};
        ASSERT_EQ(prepareSQLText(&st, c.sql), 0) << c.sql;
        std::string got;
        // nullTests is read only when set. A statement with no tested marker leaves it null, as
        // the empty expected strings require.
        if (st.nullTests)
            for (uint16_t i = 0; i < st.markerCount; ++i)
                got += st.nullTests[i] ? '1' : '0';
        EXPECT_EQ(got, c.flags) << c.sql;
        drvFreeSQLText(&st);
        // Freeing must clear nullTests as well as the texts.
        EXPECT_EQ(st.nullTests, nullptr);
    }
}

// Each memory-pool chunk the translation asks for, refused in turn: the text
// answers ERR_MEMORY_ALLOCATION, or, when nothing was refused, what a run
// with all its memory answers.
TEST(EscapesOutOfMemory, EachRefusedChunkAnswersMemoryAllocation)
{
    // The texts are: nested escapes, null tests beside an escape, the comment form with a vendor
    // prefix, and long literals inside and outside an escape.
    const std::string texts[] = {
        "{call p({fn ucase(?)}, ?)}",
        "SELECT {fn f(?)}, ? WHERE a IS NULL AND ? IS NULL",
        "--*(Vendor(Microsoft), Product(ODBC), call p(?)--*)",
        "SELECT '" + std::string(6000, 'x') + "', {fn concat('" + std::string(5000, 'y') + "', ?)}, ?",
    };
    for (const std::string &text : texts) {
        // A run with all its memory gives the answer that runs where nothing was refused must
        // match.
        SqlText want{};
        ASSERT_EQ(prepareSQLText(&want, text.c_str()), 0) << text;
        int refusedRuns = 0;
        // When refusal.Refused() is true, the run must answer ERR_MEMORY_ALLOCATION. Otherwise it
        // must match want in translated text, marker count and flags.
        EXPECT_TRUE(AllocRefusal::EachInTurn([&](const AllocRefusal &refusal) {
            SqlText st{};
            const int rc = prepareSQLText(&st, text.c_str());
            if (refusal.Refused()) {
                ++refusedRuns;
                EXPECT_EQ(rc, ERR_MEMORY_ALLOCATION) << text;
            } else {
                EXPECT_EQ(rc, 0) << text;
                EXPECT_STREQ(st.translated, want.translated) << text;
                EXPECT_EQ(st.markerCount, want.markerCount) << text;
                EXPECT_EQ(st.flags, want.flags) << text;
            }
            // Freed on both branches, so a refused run must leave a SqlText that drvFreeSQLText
            // accepts.
            drvFreeSQLText(&st);
        })) << text;
        // Without at least one refused run, the loop would have checked nothing about memory
        // running short.
        EXPECT_GT(refusedRuns, 0) << text;
        drvFreeSQLText(&want);
    }
}

// A call text that needs the Unicode escape form and cannot get its memory
// is ERR_MEMORY_ALLOCATION, never the kept text sent as it is.
TEST(CallTextForJdbc, ARefusedChunkAnswersMemoryAllocation)
{
    // The semicolon inside the quoted name makes drvCallTextForJdbc rewrite the name in the U&
    // form, with the semicolon written as \003B.
    const char *odd = "{call \"odd;name\"(?)}";
    char *text = nullptr;
    ASSERT_EQ(drvCallTextForJdbc(odd, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "{call U&\"odd\\003Bname\"(?)}");
    // The returned text is released with free, so it is the caller's to release.
    free(text);

    // While all is alive, the odd name's rewrite fails with ERR_MEMORY_ALLOCATION and text stays
    // null. A plain name still returns 0 with text null, so a null text with return 0 means the
    // input is used as it is.
    AllocRefusal all(0);
    EXPECT_EQ(drvCallTextForJdbc(odd, &text), ERR_MEMORY_ALLOCATION);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(drvCallTextForJdbc("{call plain(?)}", &text), 0) << "nothing to change, nothing asked for";
    EXPECT_EQ(text, nullptr);
}
