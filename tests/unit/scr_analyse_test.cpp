// The analysed-statement interface: statement text -> kind, clause flags,
// FROM tables, select items, ORDER BY items and regenerated text; the ORDER
// BY rewrites; the rewriting marks and the splice that fills them; memory that
// runs short.
#include <gtest/gtest.h>

#include "odbc/contract/errnum.h"
#include "scrs/scr_analyse.h"
#include "tests/unit/alloc_refusal.h"

#include <string>
#include <vector>

namespace {

// Owns one analysis for a test's scope: SCR_Init, then SCR_AnalyseSQL with the given noFlags and
// keepQualifier, with rc keeping its result; the destructor frees it with SCR_Free.
struct Analysed {
    explicit Analysed(const std::string &sql, int noFlags = 0, int keepQualifier = 1)
    {
        SCR_Init(&r);
        rc = SCR_AnalyseSQL(&r, sql.c_str(), noFlags, keepQualifier);
    }
    ~Analysed() { SCR_Free(&r); }
    // "<no tree>" makes a missing tree show up in a string comparison instead of dereferencing
    // null.
    std::string text() const { return r.tree ? r.tree->text : "<no tree>"; }

    // "qualifier/owner/table/alias" per table, joined by ";".
    std::string tables(int keepQualifier = 1, int *result = nullptr)
    {
        ScrTableList a;
        // The table refs are formatted and then released with SCR_TableRefsFree before returning.
        int got = SCR_TablesGet(&r, &a, keepQualifier);
        if (result)
            *result = got;
        std::string s;
        for (uint32_t i = 0; i < a.size(); ++i) {
            const ScrTableRef &t = a[i];
            s += (i ? ";" : "") + std::string(t.qualifier) + "/" + t.owner + "/" + t.table + "/" + t.alias;
        }
        SCR_TableRefsFree(&a);
        // A nonzero result replaces the text with "error N", so an expectation names either the
        // items or the code.
        return got ? "error " + std::to_string(got) : s;
    }
    // "kind:column|table|owner" per item.
    std::string selectItems()
    {
        ScrColumnList a;
        // Each item prints its kind as a number, followed by column, table and owner, any of which
        // may be empty.
        int got = SCR_SelectColsGet(&r, &a);
        std::string s;
        for (uint32_t i = 0; i < a.size(); ++i) {
            const ScrColumnRef &c = a[i];
            s += (i ? ";" : "") + std::to_string(c.itemKind) + ":" + c.column + "|" + c.table + "|" + c.owner;
        }
        return got ? "error " + std::to_string(got) : s;
    }
    // "text|column|table|desc|position" per item.
    std::string orderItems(ScrOrderList *keep = nullptr)
    {
        ScrOrderList a;
        int got = SCR_OrderByColsGet(&r, &a);
        std::string s;
        for (uint32_t i = 0; i < a.size(); ++i) {
            const OrderByColDesc &o = a[i];
            // desc prints as 0 or 1. position is nonzero only for an item written as a number, and
            // then the text, column and table are empty.
            s += (i ? ";" : "") + std::string(o.text) + "|" + o.column + "|" + o.table + "|" + std::to_string(o.desc) +
                 "|" + std::to_string(o.position);
        }
        // Copying the list out lets a test edit the entries and hand them to
        // SCR_OrderByPosResolve.
        if (keep)
            *keep = a;
        return got ? "error " + std::to_string(got) : s;
    }

    ScrAnalysedSql r;
    int rc;
};

// One expected result per statement, with each field in the format of the matching Analysed
// helper.
struct SelectCase {
    const char *sql;
    uint16_t flags;   // after analysis and the three questions
    const char *tables;
    const char *items;
    const char *order;
    const char *text;
};

class AnalyseSelect : public ::testing::TestWithParam<SelectCase> {};

TEST_P(AnalyseSelect, Answers)
{
    const SelectCase &c = GetParam();
    Analysed a(c.sql);
    ASSERT_EQ(a.rc, 0) << c.sql << ": " << (a.r.message ? a.r.message : "");
    EXPECT_EQ(a.r.kind, SQLK_SELECT);
    EXPECT_EQ(a.tables(), c.tables) << c.sql;
    EXPECT_EQ(a.selectItems(), c.items) << c.sql;
    EXPECT_EQ(a.orderItems(), c.order) << c.sql;
    EXPECT_EQ(a.r.flags, c.flags) << c.sql;
    EXPECT_EQ(a.text(), c.text) << c.sql;
}

// The order helper's answer for a statement without ORDER BY, shared by most rows.
const char *kNoOrder = "error 15";

// The regenerated text upper-cases keywords, spaces out parentheses, doubles the space after
// SELECT and ends in padding spaces. Rows compare it byte for byte, so the spacing is part of what
// is tested.
INSTANTIATE_TEST_SUITE_P(
    Statements, AnalyseSelect,
    ::testing::Values(
        SelectCase{"  select a from t", 0, "//t/", "4:a||", kNoOrder, "SELECT  a FROM t      "},
        SelectCase{"SELECT * FROM a, b ORDER BY 1", 0x64, "//a/;//b/", "1:||", "|||0|1",
                   "SELECT  * FROM a, b     ORDER BY 1  "},
        SelectCase{"SELECT a FROM t1 LEFT OUTER JOIN t2 ON t1.x = t2.x", 0x120, "//t1/;//t2/", "4:a||", kNoOrder,
                   "SELECT  a FROM t1 LEFT OUTER JOIN t2 ON t1.x = t2.x      "},
        SelectCase{"SELECT COUNT(*) FROM t", 0x80, "//t/", "3:COUNT (*)||", kNoOrder, "SELECT  COUNT (*) FROM t      "},
        SelectCase{"SELECT t.* , x AS y, -z, (w), o.t.c FROM t", 0, "//t/",
                   "2:|t|;4:x||;3:-z||;3:( w )||;4:c|t|o", kNoOrder,
                   "SELECT  t.*, x AS y, -z, ( w ), o.t.c FROM t      "},
        SelectCase{"SELECT 1", 0, "", "3:1||", kNoOrder, "SELECT  1      "},
        SelectCase{"SELECT *, \"k\"\"1\", b FROM t", 0, "//t/", "1:||;4:\"k\"\"1\"||;4:b||", kNoOrder,
                   "SELECT  *, \"k\"\"1\", b FROM t      "},
        SelectCase{"SELECT a, b FROM q.o.t x, o.t2, q..t3, q:t4, q:o.t5, o.t6 @ lnk WHERE a = 1 ORDER BY x.a DESC, b",
                   0x24, "q/o/t/x;/o/t2/;q//t3/;q//t4/;q/o/t5/;/o/t6/", "4:a||;4:b||",
                   "x.a|a|x|1|0;b|b||0|0",
                   "SELECT  a, b FROM q.o.t  x, o.t2, q..t3, q:t4, q:o.t5, o.t6 @ lnk WHERE a = 1    ORDER BY x.a DESC, b  "},
        SelectCase{"SELECT a FROM t GROUP BY a HAVING COUNT(*) > 1", 0x88, "//t/", "4:a||", kNoOrder,
                   "SELECT  a FROM t  GROUP BY a HAVING COUNT (*) > 1   "},
        // A HAVING alone groups the whole table.
        SelectCase{"SELECT 1 FROM t HAVING a > 1", 0x08, "//t/", "3:1||", kNoOrder,
                   "SELECT  1 FROM t   HAVING a > 1   "},
        SelectCase{"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 DESC", 0x54, "//t/", "4:a||", "|||1|1",
                   "SELECT  a FROM t    UNION SELECT  b FROM u     ORDER BY 1 DESC  "},
        // Subqueries and derived tables are not the statement's own clauses.
        SelectCase{"SELECT a FROM (SELECT b FROM t GROUP BY b ORDER BY b) x", 0, "///x", "4:a||", kNoOrder,
                   "SELECT  a FROM ( SELECT  b FROM t  GROUP BY b   ORDER BY b  )  x       "},
        SelectCase{"SELECT a, (SELECT MAX(b) FROM u) FROM t, (SELECT c FROM v) y WHERE d IN (SELECT e FROM w)", 0x20,
                   "//t/;///y", "4:a||;3:( SELECT  MAX( b ) FROM u    )||", kNoOrder,
                   "SELECT  a, ( SELECT  MAX( b ) FROM u    ) FROM t, ( SELECT  c FROM v      )  y  WHERE d IN ( SELECT  "
                   "e FROM w    )     "},
        SelectCase{"SELECT 1 WHERE EXISTS (SELECT * FROM u)", 0, "", "3:1||", kNoOrder,
                   "SELECT  1 WHERE EXISTS ( SELECT  * FROM u    )     "},
        SelectCase{"SELECT CASE WHEN a > 0 THEN b END FROM t", 0, "//t/", "3:CASE WHEN a > 0 THEN b END||", kNoOrder,
                   "SELECT  CASE WHEN a > 0 THEN b END FROM t      "},
        SelectCase{"SELECT 'x.*', \"my-col\", \"a.b\".c FROM \"my.tab\" m", 0, "//\"my.tab\"/m",
                   "3:'x.*'||;4:\"my-col\"||;4:c|\"a.b\"|", kNoOrder,
                   "SELECT  'x.*', \"my-col\", \"a.b\".c FROM \"my.tab\"  m      "},
        SelectCase{"SELECT a FROM t WHERE b = '\x01\x01\x01' ORDER BY a", 0x4, "//t/", "4:a||", "a|a||0|0",
                   "SELECT  a FROM t WHERE b = '\x01\x01\x01'    ORDER BY a  "}));

// Empty or blank text fails with 68, kind 0, a "syntax error" message, "^" as the echo, and no
// tree.
TEST(Analyse, EmptyTextDoesNotParse)
{
    for (const char *sql : {"", "  \t\n"}) {
        Analysed a(sql);
        EXPECT_EQ(a.rc, 68);
        EXPECT_EQ(a.r.kind, 0);
        EXPECT_STREQ(a.r.message, "syntax error");
        EXPECT_STREQ(a.r.echo, "^");
        EXPECT_EQ(a.r.tree, nullptr);
    }
}

TEST(Analyse, StatementKindsAndNoFlags)
{
    struct {
        const char *sql;
        int kind;
    } cases[] = {{"CREATE TABLE x (a int)", 0}, {"{call p(?)}", 61}, {"INSERT INTO t VALUES (1)", 28},
                 {"DELETE FROM t", 19},         {"DELETE FROM t WHERE CURRENT OF c", 18},
                 {"UPDATE t SET a = 1", 97},     {"UPDATE t SET a = 1 WHERE CURRENT OF c", 96}};
    // Statements other than SELECT get their own kind, with the CURRENT OF forms distinct from the
    // plain ones, and their flags stay 0.
    for (auto &c : cases) {
        Analysed a(c.sql);
        EXPECT_EQ(a.rc, 0) << c.sql;
        EXPECT_EQ(a.r.kind, c.kind) << c.sql;
        EXPECT_EQ(a.r.flags, 0) << c.sql;
    }
    // noFlags set to 1 leaves flags at 0 but regenerates the same text as a flagged analysis.
    Analysed plain("SELECT * FROM a, b ORDER BY 1", 1);
    EXPECT_EQ(plain.rc, 0);
    EXPECT_EQ(plain.r.flags, 0);
    EXPECT_EQ(plain.text(), "SELECT  * FROM a, b     ORDER BY 1  ");
}

// Long statements are read whole: a literal of a megabyte with doubled
// quotes and multi-byte characters throughout, and an IN list of many
// thousand items (each its own pooled token), come back in the text as
// they went in, and the marks still splice around them.
TEST(Analyse, LongLiteralsAndListsReadWhole)
{
    std::string lit;
    // Builds about a megabyte from three repeating pieces: one with a doubled quote and two with
    // multi-byte characters.
    for (int i = 0; lit.size() < (1u << 20); ++i)
        lit += i % 3 == 0 ? "ab''c " : i % 3 == 1 ? "\xC3\xA9t\xC3\xA9 " : "\xE2\x82\xAC" "1 ";
    Analysed a("SELECT a FROM t WHERE b = '" + lit + "'");
    ASSERT_EQ(a.rc, 0) << (a.r.message ? a.r.message : "");
    EXPECT_EQ(a.text(), "SELECT  a FROM t WHERE b = '" + lit + "'     ");

    std::string list, regenerated;
    // 60000 items from values modulo 50000, so 10000 of them repeat. regenerated mirrors how the
    // tree writes the list: a space before each item and after each comma.
    for (int i = 0; i < 60000; ++i) {
        list += (i ? "," : "") + std::to_string(i % 50000);
        regenerated += (i ? ", " : " ") + std::to_string(i % 50000);
    }
    Analysed in("SELECT a FROM t WHERE a IN (" + list + ") ORDER BY a");
    ASSERT_EQ(in.rc, 0) << (in.r.message ? in.r.message : "");
    // With a WHERE already present, the mark goes before the old condition, and the fill wraps
    // that condition as "AND (...)".
    ASSERT_EQ(SCR_WhereMark(&in.r), 0);
    const char *clause[] = {"k = ?"};
    char *out = nullptr;
    ASSERT_EQ(SCR_MarkersFill(&in.r, clause, 1, &out), 0);
    EXPECT_EQ(std::string(out), "SELECT  a FROM t WHERE k = ? AND (a IN (" + regenerated + " ))    ORDER BY a  ");
    free(out);
}

TEST(Analyse, QualifierOnlyWhenKept)
{
    Analysed a("SELECT a FROM q.o.t, q:t2");
    // keepQualifier 0 drops the q qualifier from both the dotted and the colon form.
    EXPECT_EQ(a.tables(0), "/o/t/;//t2/");
}

// The functions a statement's first query block calls, as written: in its
// select list, its WHERE, its GROUP BY, inside other calls; not the set
// functions, nor those of subqueries, of a later UNION block or of {fn}
// escapes.
TEST(Analyse, FunctionNamesOfTheFirstBlock)
{
    struct {
        const char *sql;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT a FROM t", {}},
        {"SELECT COUNT(*), max(a) FROM t", {}},
        {"SELECT String_Agg(a, ',') FROM t", {"String_Agg"}},
        {"SELECT lower(upper(a)) FROM t WHERE f(b) = 1", {"lower", "upper", "f"}},
        {"SELECT \"MyAgg\"(a) FROM t", {"\"MyAgg\""}},
        {"SELECT a FROM t WHERE b IN (SELECT g(c) FROM u)", {}},
        {"SELECT a FROM t UNION SELECT h(b) FROM u", {}},
        {"SELECT {fn UCASE(a)} FROM t", {}},
        {"INSERT INTO t VALUES (1)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        Analysed a(c.sql);
        ASSERT_EQ(a.rc, 0);
        // names starts with a stale entry to show that the call replaces the vector's contents
        // instead of appending.
        std::vector<std::string> names{"stale"};
        EXPECT_EQ(SCR_FunctionNames(&a.r, &names), 0);
        EXPECT_EQ(names, c.names);
    }
}

TEST(Analyse, SyntaxErrorKeepsTheReport)
{
    // An unterminated literal fails with 68 but keeps the message and the statement as written.
    Analysed a("SELECT a FROM t WHERE b = 'x");
    EXPECT_EQ(a.rc, 68);
    EXPECT_STREQ(a.r.message, "Unterminated string literal.");
    EXPECT_STREQ(a.r.statement, "SELECT a FROM t WHERE b = 'x");
    Analysed ne("SELECT a FROM t WHERE a != 5");
    EXPECT_EQ(ne.rc, 68) << "an unknown character never becomes another statement";
}

TEST(Analyse, OrderByRewrites)
{
    Analysed a("SELECT a, b FROM t ORDER BY a DESC, b");
    EXPECT_EQ(a.text(), "SELECT  a, b FROM t     ORDER BY a DESC, b  ");
    // Invert flips each item's direction: DESC is dropped, and an ascending item gains DESC.
    ASSERT_EQ(SCR_OrderByInvert(&a.r), 0);
    EXPECT_EQ(a.text(), "SELECT  a, b FROM t     ORDER BY a , b DESC ");

    Analysed p("SELECT a, b FROM t ORDER BY 2, 1 DESC");
    ScrOrderList list;
    EXPECT_EQ(p.orderItems(&list), "|||0|2;|||1|1");
    EXPECT_EQ(p.r.flags & SCR_CF_ORDER_BY_POS, SCR_CF_ORDER_BY_POS);
    OrderByColDesc *cols = list.data();
    // Position items carry no text. The test writes replacement texts into the copied list, and
    // resolving splices them in place of the numbers.
    strcpy(cols[0].text, "t.b");
    strcpy(cols[1].text, "t.a");
    ASSERT_EQ(SCR_OrderByPosResolve(&p.r, &list), 0);
    EXPECT_EQ(p.text(), "SELECT  a, b FROM t     ORDER BY t.b , t.a DESC ");

    Analysed q("SELECT a FROM t ORDER BY 3");
    ScrOrderList one;
    q.orderItems(&one);
    // Editing the copy's position does not help: the tree's own 3 still names no select item, so
    // the resolve answers 15 and the text is unchanged.
    one[0].position = 1;
    EXPECT_EQ(SCR_OrderByPosResolve(&q.r, &one), 15) << "no element for position 3";
    EXPECT_EQ(q.text(), "SELECT  a FROM t     ORDER BY 3  ");

    Analysed big("SELECT a FROM t ORDER BY 256");
    EXPECT_EQ(big.orderItems(), "error 15") << "a position past a byte is refused, not wrapped";
    Analysed none("SELECT a FROM t");
    EXPECT_EQ(SCR_OrderByInvert(&none.r), 15);
}

TEST(Analyse, LongNamesAreRefusedNotCut)
{
    std::string col(600, 'c');
    Analysed a("SELECT " + col + " FROM t");
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.selectItems(), "error 15");
}

// ---- marks ----

const std::string M = "\x01\x01\x01";

TEST(Marks, AllThreeInTextOrder)
{
    Analysed a("SELECT a, b FROM t WHERE c = 1 ORDER BY a");
    // Marks land in text order. The WHERE mark goes in front of the wrapped condition, and the
    // ORDER BY mark goes after the last item.
    ASSERT_EQ(SCR_SelectListMark(&a.r), 0);
    ASSERT_EQ(SCR_WhereMark(&a.r), 0);
    ASSERT_EQ(SCR_OrderByMark(&a.r), 0);
    EXPECT_EQ(a.text(), "SELECT  " + M + " FROM t WHERE " + M + " AND (c = 1)    ORDER BY a " + M + " ");
    EXPECT_EQ(a.r.flags & (SCR_CF_WHERE | SCR_CF_ORDER_BY), SCR_CF_WHERE | SCR_CF_ORDER_BY);
    const char *clauses[] = {"k1, k2", "k1 = ?", ", k1"};
    char *out = nullptr;
    // Fill takes the clauses in mark order and answers a new string that the caller frees with
    // free.
    ASSERT_EQ(SCR_MarkersFill(&a.r, clauses, 3, &out), 0);
    EXPECT_STREQ(out, "SELECT  k1, k2 FROM t WHERE k1 = ? AND (c = 1)    ORDER BY a , k1 ");
    free(out);
    EXPECT_EQ(a.text(), "SELECT  " + M + " FROM t WHERE " + M + " AND (c = 1)    ORDER BY a " + M + " ")
        << "filling leaves the marked tree as it was";
    // Fewer clauses than marks answer 15 and leave out as nullptr.
    EXPECT_EQ(SCR_MarkersFill(&a.r, clauses, 2, &out), 15);
    EXPECT_EQ(out, nullptr);
}

TEST(Marks, WithoutWhereOrOrderBy)
{
    Analysed a("SELECT a FROM t");
    // Flags set by hand are cleared by the marks on a statement without WHERE or ORDER BY. The
    // fill texts then bring their own keywords.
    a.r.flags = SCR_CF_WHERE | SCR_CF_ORDER_BY;
    ASSERT_EQ(SCR_WhereMark(&a.r), 0);
    ASSERT_EQ(SCR_OrderByMark(&a.r), 0);
    EXPECT_EQ(a.text(), "SELECT  a FROM t " + M + "    " + M + " ");
    EXPECT_EQ(a.r.flags, 0);
    const char *clauses[] = {" WHERE k = ?", "ORDER BY k"};
    char *out = nullptr;
    ASSERT_EQ(SCR_MarkersFill(&a.r, clauses, 2, &out), 0);
    EXPECT_STREQ(out, "SELECT  a FROM t  WHERE k = ?    ORDER BY k ");
    free(out);
}

TEST(Marks, UnionAndDerivedTables)
{
    // In a UNION, the WHERE mark belongs to the first block, and the ORDER BY mark follows the
    // ORDER BY of the whole statement.
    Analysed u("SELECT a FROM t UNION SELECT b FROM u ORDER BY 1");
    ASSERT_EQ(SCR_WhereMark(&u.r), 0);
    ASSERT_EQ(SCR_OrderByMark(&u.r), 0);
    EXPECT_EQ(u.text(), "SELECT  a FROM t " + M + "   UNION SELECT  b FROM u     ORDER BY 1 " + M + "  ");

    Analysed d("SELECT a FROM (SELECT b FROM t WHERE c = 1) x");
    ASSERT_EQ(SCR_WhereMark(&d.r), 0);
    EXPECT_EQ(d.text(), "SELECT  a FROM ( SELECT  b FROM t WHERE c = 1     )  x  " + M + "     ")
        << "the marker belongs to the statement, not to its derived table";
}

// A clause filled for good and analysed alone leaves the tree an analysis
// of the whole filled text makes: the same text, and the marks and the
// ORDER BY turn that follow work on it as on that analysis.
TEST(Marks, AClauseAnalysedAloneIsTheWholeTextsAnalysis)
{
    struct Case {
        const char *sql;
        int place;           // the clause marked, filled and analysed
        const char *clause;
    };
    const Case cases[] = {
        {"SELECT a, b FROM t", SQLK_SELECT_LIST, "t.k, a"},
        {"SELECT DISTINCT a FROM t WHERE c = 1 ORDER BY a", SQLK_SELECT_LIST, "k"},
        {"SELECT a FROM t", SQLK_WHERE_HOLDER, " WHERE ( k > ?  )"},
        {"select a from t where (c>1) or d like 'x\\_%' escape '\\'", SQLK_WHERE_HOLDER, "( k <= ?  )"},
        {"SELECT a FROM t WHERE c IN (SELECT c FROM u WHERE u.d = t.d)", SQLK_WHERE_HOLDER, "( k > ? OR k IS NULL )"},
        {"SELECT a FROM t", SQLK_ORDER_BY_HOLDER, " ORDER BY k"},
        {"SELECT a, b FROM t ORDER BY b DESC, 1", SQLK_ORDER_BY_HOLDER, ", k"},
        {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1", SQLK_ORDER_BY_HOLDER, ", k"},
        {"SELECT a FROM t a, u b WHERE a.x = b.x GROUP BY a HAVING count(*) > 1", SQLK_ORDER_BY_HOLDER, " ORDER BY a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // Both analyses run with noFlags set. whole analyses the filled text, while built sets the
        // clause into its marker and analyses that clause alone. They must then match in text, in
        // a further ORDER BY mark and fill, and in the inversion.
        Analysed built(c.sql, 1);
        ASSERT_EQ(built.rc, 0);
        const int marked = c.place == SQLK_SELECT_LIST   ? SCR_SelectListMark(&built.r)
                           : c.place == SQLK_WHERE_HOLDER ? SCR_WhereMark(&built.r)
                                                          : SCR_OrderByMark(&built.r);
        ASSERT_EQ(marked, 0);
        char *filled = nullptr;
        ASSERT_EQ(SCR_MarkersFill(&built.r, &c.clause, 1, &filled), 0);
        Analysed whole(filled, 1);
        free(filled);
        ASSERT_EQ(whole.rc, 0);
        ASSERT_EQ(SCR_MarkerSet(&built.r, c.clause), 0);
        ASSERT_EQ(SCR_ClauseAnalyse(&built.r, c.place), 0);
        EXPECT_EQ(built.text(), whole.text());
        ASSERT_EQ(SCR_OrderByMark(&built.r), SCR_OrderByMark(&whole.r));
        EXPECT_EQ(built.text(), whole.text());
        // Each analysis takes ", z" when it already has an ORDER BY and a full " ORDER BY z"
        // otherwise.
        const char *more = (built.r.flags & SCR_CF_ORDER_BY) ? ", z" : " ORDER BY z";
        ASSERT_EQ(SCR_MarkerSet(&built.r, more), 0);
        ASSERT_EQ(SCR_MarkerSet(&whole.r, more), 0);
        ASSERT_EQ(SCR_ClauseAnalyse(&built.r, SQLK_ORDER_BY_HOLDER), 0);
        ASSERT_EQ(SCR_ClauseAnalyse(&whole.r, SQLK_ORDER_BY_HOLDER), 0);
        ASSERT_EQ(SCR_OrderByInvert(&built.r), SCR_OrderByInvert(&whole.r));
        EXPECT_EQ(built.text(), whole.text());
    }
    Analysed one("SELECT a FROM t", 1);
    // Without a marker SetMarker answers 15. A place no mark fills also answers 15, and a clause
    // that does not parse answers 68.
    EXPECT_EQ(SCR_MarkerSet(&one.r, "x"), 15) << "no marker";
    EXPECT_EQ(SCR_ClauseAnalyse(&one.r, SQLK_FROM_LIST), 15) << "no clause a mark fills";
    ASSERT_EQ(SCR_WhereMark(&one.r), 0);
    ASSERT_EQ(SCR_MarkerSet(&one.r, " WHERE ("), 0);
    EXPECT_EQ(SCR_ClauseAnalyse(&one.r, SQLK_WHERE_HOLDER), 68) << "a clause that does not parse";
}

TEST(Marks, SpliceTakesNoLiteralBytesForMarks)
{
    // One literal holds exactly the mark bytes and another differs only in its first byte. The
    // fill replaces only the real mark and copies both literals unchanged.
    Analysed a("SELECT a FROM t WHERE b = '" + M + "' AND c = '\xFF\x01\x01'");
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(SCR_WhereMark(&a.r), 0);
    const char *clause[] = {"k = ?"};
    char *out = nullptr;
    ASSERT_EQ(SCR_MarkersFill(&a.r, clause, 1, &out), 0);
    EXPECT_EQ(std::string(out), "SELECT  a FROM t WHERE k = ? AND (b = '" + M + "' AND c = '\xFF\x01\x01')     ");
    free(out);
}

TEST(Marks, NotASelect)
{
    Analysed a("UPDATE t SET a = 1 WHERE b = 2");
    std::string before = a.text();
    // On a non-SELECT, all three marks are refused with 15 and the text stays as it was. A fresh
    // empty analysis and a null one also answer 15.
    EXPECT_EQ(SCR_SelectListMark(&a.r), 15);
    EXPECT_EQ(SCR_WhereMark(&a.r), 15);
    EXPECT_EQ(SCR_OrderByMark(&a.r), 15);
    EXPECT_EQ(a.text(), before);
    ScrAnalysedSql empty;
    SCR_Init(&empty);
    EXPECT_EQ(SCR_WhereMark(&empty), 15);
    EXPECT_EQ(SCR_WhereMark(nullptr), 15);
}

TEST(Marks, SelectStarBecomesTheMarker)
{
    Analysed a("SELECT * FROM t");
    // The star is replaced by the mark entirely, so a clause that still wants every column must
    // include t.* itself.
    ASSERT_EQ(SCR_SelectListMark(&a.r), 0);
    const char *clause[] = {"t.k, t.*"};
    char *out = nullptr;
    ASSERT_EQ(SCR_MarkersFill(&a.r, clause, 1, &out), 0);
    EXPECT_STREQ(out, "SELECT  t.k, t.* FROM t      ");
    free(out);
}

// Each allocation of the analysis refused in turn (the texts' rebuild and
// the work stacks of the flag searches over a deep tree among them): the
// analysis answers ERR_MEMORY_ALLOCATION, or, when nothing was refused,
// what a run with all its memory answers.
TEST(Analyse, EachRefusedAllocationAnswersMemoryAllocation)
{
    // Joins, a hundred-item IN list, GROUP BY and ORDER BY build a deeper tree with more
    // allocations than the short statement.
    std::string inList = "SELECT a, count(*) FROM t LEFT JOIN u ON t.id = u.id WHERE b IN (0";
    for (int i = 1; i < 100; ++i)
        inList += ", " + std::to_string(i);
    inList += ") GROUP BY a ORDER BY 1";
    const std::string statements[] = {"SELECT a FROM t WHERE b = 1 ORDER BY a", inList};
    for (const std::string &sql : statements) {
        Analysed want(sql);
        ASSERT_EQ(want.rc, 0) << sql;
        int refusedRuns = 0;
        // Refused() separates the runs where an allocation was refused from the run where none
        // was. The EXPECT_GT below makes sure at least one refusal actually happened.
        EXPECT_TRUE(AllocRefusal::EachInTurn([&](const AllocRefusal &refusal) {
            Analysed got(sql);
            if (refusal.Refused()) {
                ++refusedRuns;
                EXPECT_EQ(got.rc, ERR_MEMORY_ALLOCATION) << sql;
            } else {
                EXPECT_EQ(got.rc, 0) << sql;
                EXPECT_EQ(got.text(), want.text()) << sql;
                EXPECT_EQ(got.r.flags, want.r.flags) << sql;
            }
        })) << sql;
        EXPECT_GT(refusedRuns, 0) << sql;
    }
}

} // namespace
