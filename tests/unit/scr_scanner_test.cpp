// The analyser's scanner on its own: statement text -> tokens, their pooled
// texts, the echo and the scanner's own reports.
#include <gtest/gtest.h>

#include "scrs/scsql_ctx.h"
#include "scrs/scsql_parse.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The scanner handle is an opaque pointer; the context is attached to it as extra data when it is
// created, and no file or buffer is handed over, so the text it scans comes from the context's
// start, pos and end.
typedef void *yyscan_t;
int scsql_lex_init_extra(ScrParseCtx *extra, yyscan_t *scanner);
int scsql_lex_destroy(yyscan_t scanner);
int scsql_lex(SCSQL_STYPE *value, void *scanner);

namespace {

// One scanned token: its kind, and its pooled entry, which is null for kinds whose value carries
// no entry.
struct Token {
    int kind;
    const ScrTokenEntry *entry;
};

// Scans a whole text with a fresh context, as one parse would.
class Scan {
public:
    explicit Scan(const char *text)
    {
        // calloc zeroes every field, so the echo, the error strings and the block list start empty
        // and the destructor can free them unconditionally.
        ctx_ = static_cast<ScrParseCtx *>(calloc(1, sizeof(ScrParseCtx)));
        ctx_->start = ctx_->pos = text;
        // end excludes the terminating NUL, so the scanner sees exactly strlen(text) characters.
        ctx_->end = text + strlen(text);
        ctx_->tokens = new std::unordered_map<std::string, ScrTokenEntry>;
        yyscan_t s = nullptr;
        // EXPECT rather than ASSERT: a failed init is reported, but construction carries on.
        EXPECT_EQ(scsql_lex_init_extra(ctx_, &s), 0);
        // Scanning stops when the scanner returns 0 for end of input, or after 1000 tokens, so a
        // scanner that never reports the end cannot hang the test.
        for (int i = 0; i < 1000; ++i) {
            SCSQL_STYPE v{};
            int t = scsql_lex(&v, s);
            if (t == 0)
                break;
            tokens.push_back({t, t < 271 ? v.tok : nullptr});
        }
        scsql_lex_destroy(s);
        // The echo is copied by its recorded length, not up to a NUL.
        echo.assign(ctx_->echo, ctx_->echoLen);
        // The error strings are copied only when the scanner set them; otherwise message and
        // errEcho stay empty.
        if (ctx_->errMessage)
            message = ctx_->errMessage;
        if (ctx_->errEcho)
            errEcho = ctx_->errEcho;
    }
    ~Scan()
    {
        // Pooled tokens are released first, then arena blocks; the context itself is freed last
        // because every earlier line reads its fields.
        scsql_TokensFree(ctx_);
        // The loop ends only when the block list is empty, so each scsql_ArenaFree call must
        // unlink the block it is given.
        while (ctx_->blocks)
            scsql_ArenaFree(ctx_, ctx_->blocks + 1);
        free(ctx_->errEcho);
        free(ctx_->errMessage);
        free(ctx_);
    }
    // Kinds in scan order, for comparing whole sequences against a case's expected list.
    std::vector<int> kinds() const
    {
        std::vector<int> k;
        for (const Token &t : tokens)
            k.push_back(t.kind);
        return k;
    }
    std::string text(size_t i) const
    {
        return i < tokens.size() && tokens[i].entry ? tokens[i].entry->text : "<none>";
    }

    std::vector<Token> tokens;
    std::string echo, message, errEcho;

private:
    ScrParseCtx *ctx_;
};

// name becomes the generated test's name through the lambda at the end of the instantiation, so it
// must hold only letters, digits and underscores.
struct ScanCase {
    const char *name;
    const char *sql;
    std::vector<int> kinds;
};

class ScannerTokens : public ::testing::TestWithParam<ScanCase> {};

// The SQL is streamed into the failure message, so a mismatch shows which statement was scanned.
TEST_P(ScannerTokens, Give)
{
    Scan s(GetParam().sql);
    EXPECT_EQ(s.kinds(), GetParam().kinds) << GetParam().sql;
}

// A character or span the scanner cannot match still yields this kind, so it appears in the
// sequence rather than being dropped.
const int UNDEF = TK_SCSQL_UNDEF;

// Some cases expect a single token for the whole text: a statement that does not begin with a
// recognised keyword gives one TK_OTHERWORD, even if SELECT follows later, and a call escape gives
// one TK_CALLOPEN.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerTokens,
    ::testing::Values(
        ScanCase{"SelectOrderBy", "select A from T order by a",
                 {TK_SELECT, TK_IDENT, TK_FROM, TK_IDENT, TK_ORDER, TK_BY, TK_IDENT}},
        ScanCase{"OrderTabBy", "SELECT a ORDER\tBY b", {TK_SELECT, TK_IDENT, TK_ORDER, TK_BY, TK_IDENT}},
        ScanCase{"OrderNewlineBy", "SELECT a ORDER\n BY b", {TK_SELECT, TK_IDENT, TK_ORDER, TK_BY, TK_IDENT}},
        ScanCase{"OrderByOneWord", "SELECT ORDERBY", {TK_SELECT, TK_IDENT}},
        ScanCase{"KeywordInsideLongerWord", "SELECT selected, fromage", {TK_SELECT, TK_IDENT, ',', TK_IDENT}},
        ScanCase{"LeftAloneIsIdent", "SELECT left(a) LEFT JOIN", {TK_SELECT, TK_IDENT, '(', TK_IDENT, ')', TK_LEFT, TK_JOIN}},
        ScanCase{"FunctionEscape", "SELECT {fn ucase(x)} a",
                 {TK_SELECT, TK_LBRACE, TK_FN, TK_IDENT, '(', TK_IDENT, ')', TK_RBRACE, TK_IDENT}},
        ScanCase{"NestedEscapesLeaveAtOuterBrace", "SELECT {fn a({fn b()})} and",
                 {TK_SELECT, TK_LBRACE, TK_FN, TK_IDENT, '(', TK_LBRACE, TK_FN, TK_IDENT, '(', ')', TK_RBRACE, ')',
                  TK_RBRACE, TK_AND}},
        ScanCase{"AndIsIdentInEscape", "SELECT {oj a and b}", {TK_SELECT, TK_LBRACE, TK_OJ, TK_IDENT, TK_IDENT, TK_IDENT, TK_RBRACE}},
        ScanCase{"DateEscape", "SELECT {d '2001-02-03'}", {TK_SELECT, TK_LBRACE, TK_DATELIT, TK_RBRACE}},
        ScanCase{"TimestampEscape", "SELECT {ts '2001-02-03 04:05:06.7'}", {TK_SELECT, TK_LBRACE, TK_TSLIT, TK_RBRACE}},
        ScanCase{"DateWordOutsideEscape", "SELECT d '2001-02-03'", {TK_SELECT, TK_IDENT, TK_STRING}},
        ScanCase{"VendorEscape", "SELECT --(* vendor(Microsoft), product(ODBC) fn x() *)-- FROM t",
                 {TK_SELECT, TK_VENDOROPEN, TK_FN, TK_IDENT, '(', ')', TK_VENDORCLOSE, TK_FROM, TK_IDENT}},
        ScanCase{"QuotedString", "SELECT 'it''s'", {TK_SELECT, TK_STRING}},
        ScanCase{"Numbers", "SELECT 1, 1.5, .5, 2e3, 1.5E-2, 0x1F",
                 {TK_SELECT, TK_INTEGER, ',', TK_DECIMAL, ',', TK_DECIMAL, ',', TK_FLOAT, ',', TK_FLOAT, ',', TK_HEXLIT}},
        ScanCase{"Operators", "SELECT a||b WHERE a<>b AND c<=d AND e*=f",
                 {TK_SELECT, TK_IDENT, TK_CONCAT, TK_IDENT, TK_WHERE, TK_IDENT, TK_COMPARE, TK_IDENT, TK_AND, TK_IDENT,
                  TK_COMPARE, TK_IDENT, TK_AND, TK_IDENT, TK_OJOP, TK_IDENT}},
        ScanCase{"SetFunctions", "SELECT COUNT(*), max(a)", {TK_SELECT, TK_SETFUNC, '(', '*', ')', ',', TK_SETFUNC, '(', TK_IDENT, ')'}},
        ScanCase{"Markers", "UPDATE t SET a = ?", {TK_UPDATE, TK_IDENT, TK_SET, TK_IDENT, TK_COMPARE, TK_MARKER}},
        ScanCase{"OtherStatement", "commit work", {TK_OTHERWORD}},
        ScanCase{"OtherAfterDigits", "  123 create table", {TK_OTHERWORD}},
        ScanCase{"OtherWithSelectLater", "EXPLAIN SELECT a FROM t", {TK_OTHERWORD}},
        ScanCase{"CallStatement", "{? = call p(?)}", {TK_CALLOPEN}},
        ScanCase{"UnknownCharacterNotDropped", "SELECT a FROM t WHERE a != 5",
                 {TK_SELECT, TK_IDENT, TK_FROM, TK_IDENT, TK_WHERE, TK_IDENT, UNDEF, TK_COMPARE, TK_INTEGER}},
        ScanCase{"LoneBraceNotDropped", "SELECT a } FROM t", {TK_SELECT, TK_IDENT, UNDEF, TK_FROM, TK_IDENT}},
        ScanCase{"QuotedIdentifierWithMinus", "SELECT \"my-col\" FROM t", {TK_SELECT, TK_IDENT, TK_FROM, TK_IDENT}},
        ScanCase{"CommentIsNotTwoMinus", "SELECT a --x\n FROM t", {TK_SELECT, TK_IDENT, TK_FROM, TK_IDENT}},
        ScanCase{"CommentBeforeStatement", "-- note\nSELECT a", {TK_SELECT, TK_IDENT}},
        ScanCase{"MinusMinusApartIsArithmetic", "SELECT a - -b", {TK_SELECT, TK_IDENT, '-', '-', TK_IDENT}},
        ScanCase{"UnterminatedString", "SELECT 'abc\n FROM t", {TK_SELECT, UNDEF, TK_FROM, TK_IDENT}},
        ScanCase{"Semicolon", "SELECT a;", {TK_SELECT, TK_IDENT, ';'}},
        ScanCase{"AtNames", "SELECT @v, a@1", {TK_SELECT, TK_IDENT, ',', TK_IDENT}},
        ScanCase{"BackQuoted", "SELECT `a b` FROM t", {TK_SELECT, TK_IDENT, TK_FROM, TK_IDENT}},
        // Words the server takes as names are keywords only where the
        // dialect uses them.
        ScanCase{"SoftKeywordsAsNames", "UPDATE t SET by = 1, of = fn, oj = ties, percent = count, current = top",
                 {TK_UPDATE, TK_IDENT, TK_SET, TK_IDENT, TK_COMPARE, TK_INTEGER, ',', TK_IDENT, TK_COMPARE, TK_IDENT, ',',
                  TK_IDENT, TK_COMPARE, TK_IDENT, ',', TK_IDENT, TK_COMPARE, TK_IDENT, ',', TK_IDENT, TK_COMPARE,
                  TK_IDENT}},
        ScanCase{"GroupByBy", "SELECT by FROM t GROUP BY by ORDER BY by",
                 {TK_SELECT, TK_IDENT, TK_FROM, TK_IDENT, TK_GROUP, TK_BY, TK_IDENT, TK_ORDER, TK_BY, TK_IDENT}},
        ScanCase{"SetFunctionOnlyBeforeParenthesis", "SELECT count (x), max FROM t",
                 {TK_SELECT, TK_SETFUNC, '(', TK_IDENT, ')', ',', TK_IDENT, TK_FROM, TK_IDENT}},
        ScanCase{"CurrentOfCursor", "DELETE FROM t WHERE CURRENT OF c AND current = of",
                 {TK_DELETE, TK_FROM, TK_IDENT, TK_WHERE, TK_CURRENT, TK_OF, TK_IDENT, TK_AND, TK_IDENT, TK_COMPARE,
                  TK_IDENT}},
        ScanCase{"TopPercentWithTies", "SELECT DISTINCT TOP 5 PERCENT WITH TIES top FROM t",
                 {TK_SELECT, TK_DISTINCT, TK_TOP, TK_INTEGER, TK_PERCENT, TK_WITH, TK_TIES, TK_IDENT, TK_FROM, TK_IDENT}}),
    [](const ::testing::TestParamInfo<ScanCase> &i) { return std::string(i.param.name); });

TEST(Scanner, PoolKeepsFirstSpellingOfWordsOnly)
{
    // Unquoted words are pooled regardless of case: token 6 ("a") shares token 1's entry, and the
    // entry keeps the first spelling, "A".
    Scan s("select A from T order by a");
    ASSERT_EQ(s.tokens.size(), 7u);
    EXPECT_EQ(s.tokens[6].entry, s.tokens[1].entry);
    EXPECT_EQ(s.text(6), "A");

    // Quoted strings and quoted identifiers that differ only in case get separate entries, so all
    // four spellings survive.
    Scan lit("SELECT a WHERE b IN ('A', 'a') AND \"Name\" = \"name\"");
    std::vector<std::string> texts;
    for (size_t i = 0; i < lit.tokens.size(); ++i)
        if (lit.tokens[i].kind == TK_STRING || (lit.tokens[i].kind == TK_IDENT && lit.text(i)[0] == '"'))
            texts.push_back(lit.text(i));
    EXPECT_EQ(texts, (std::vector<std::string>{"'A'", "'a'", "\"Name\"", "\"name\""}));
}

// Only tokens with entries are collected. The date escape's text includes its d prefix, the
// back-quoted name comes back double-quoted with its inner quote doubled, and ESCAPE with its
// character forms one entry.
TEST(Scanner, TokenTexts)
{
    Scan s("SELECT 'it''s', {d '2001-02-03'}, `a\"b`, \"my-col\" WHERE x LIKE 'a' ESCAPE '\\'");
    std::vector<std::string> got;
    for (size_t i = 0; i < s.tokens.size(); ++i)
        if (s.tokens[i].entry)
            got.push_back(s.text(i));
    EXPECT_EQ(got, (std::vector<std::string>{"'it''s'", "d '2001-02-03'", "\"a\"\"b\"", "\"my-col\"", "x", "'a'",
                                             "ESCAPE '\\'"}));
}

TEST(Scanner, EchoNormalisesBlanksAndLines)
{
    // The two newlines vanish from the echo while the two blanks stay.
    Scan s("SELECT\n\n  a");
    EXPECT_EQ(s.echo, "SELECT  a");
    // The second SELECT restarts the echo, so only the text from it onward remains.
    Scan t("SELECT a\tFROM   t WHERE x = 1 -- c\nSELECT b");
    EXPECT_EQ(t.echo, "SELECT b") << "a statement keyword restarts the echo";
}

TEST(Scanner, UnterminatedStringIsReported)
{
    // The error echo is the text scanned up to the failure, with ^ appended.
    Scan s("SELECT a FROM t WHERE b = 'abc");
    EXPECT_EQ(s.message, "Unterminated string literal.");
    EXPECT_EQ(s.errEcho, "SELECT a FROM t WHERE b = 'abc^");
}

TEST(Scanner, LongTokensGrowTheBuffer)
{
    // The string token's text is 40000 x's plus its two quotes, so 40002 characters; the four
    // tokens are SELECT, the string, FROM and t.
    std::string big = "SELECT '" + std::string(40000, 'x') + "' FROM t";
    Scan s(big.c_str());
    ASSERT_EQ(s.tokens.size(), 4u);
    EXPECT_EQ(s.text(1).size(), 40002u);
    // The echo keeps at most SCR_ECHO_SIZE - 1 characters however long the input is.
    EXPECT_EQ(s.echo.size(), SCR_ECHO_SIZE - 1) << "the echo is cut at its buffer's end";
}

} // namespace
