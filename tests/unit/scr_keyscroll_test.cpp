// Keyset window scrolling: predicate text and parameter order for ORDER BY
// lists, NULL boundaries and key columns; RELATIVE window plans; the choice
// of key columns from catalog answers and the catalog look-up patterns.
#include <gtest/gtest.h>

#include "odbc/contract/errnum.h"
#include "scrs/scs_keycols.h"
#include "scrs/scs_keywindow.h"

#include <sql.h>
#include <sqlext.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds a key column reference typed SQL_INTEGER, so key parameters come out as SQL_INTEGER
// (checked in PredicateTermsAndRefusals). A nonzero mark flags a key that the ORDER BY also names,
// as k2 in namedKeyFirst. strcpy into the struct's fixed buffers means names must fit them.
ScrColumnRef key(const char *name, uint8_t mark = 0, const char *alias = "")
{
    ScrColumnRef k{};
    strcpy(k.column, name);
    strcpy(k.alias, alias);
    k.orderByMark = mark;
    k.sqlType = SQL_INTEGER;
    k.itemKind = SCR_ITEM_COLUMN;
    return k;
}

// Builds an ORDER BY item whose text and column are the same string. Every item is SQL_VARCHAR of
// size 20, which the parameter-type checks expect. A nonzero matched value means the item names a
// key column.
OrderByColDesc item(const char *text, int desc, int matched)
{
    OrderByColDesc o{};
    strcpy(o.text, text);
    strcpy(o.column, text);
    o.desc = desc;
    o.matched = matched;
    o.sqlType = SQL_VARCHAR;
    o.columnSize = 20;
    return o;
}

// sortKeyCount is the number of order positions that decide row order. For nameThenId that is name
// then id, giving 2. For namedKeyFirst, k2 is counted once, then x and k1, giving 3. In keyDesc it
// stays 1, because the ORDER BY ends on the only key. A tableCount above 1 makes key columns carry
// their alias.
struct Shape {
    std::vector<ScrColumnRef> keys;
    std::vector<OrderByColDesc> items;
    uint16_t sortKeyCount;
    int32_t tableCount = 1;
};

// The returned order points into the Shape's vectors without copying, so the Shape must outlive
// it; an empty item list is passed as nullptr.
KsScrollOrder orderOf(const Shape &s, int16_t nullCollation = SQL_NC_HIGH)
{
    KsScrollOrder o;
    o.keys = s.keys.data();
    o.keyCount = static_cast<uint32_t>(s.keys.size());
    o.items = s.items.empty() ? nullptr : s.items.data();
    o.itemCount = static_cast<uint32_t>(s.items.size());
    o.sortKeyCount = s.sortKeyCount;
    o.tableCount = s.tableCount;
    o.nullCollation = nullCollation;
    return o;
}

// ORDER BY name, key id.
Shape nameThenId() { return {{key("id")}, {item("name", 0, 0)}, 2}; }
// ORDER BY name DESC, key id.
Shape nameDescThenId() { return {{key("id")}, {item("name", 1, 0)}, 2}; }
// Keys k1, k2; ORDER BY k2, x: k2 is a key named by the ORDER BY before k1.
Shape namedKeyFirst() { return {{key("k1"), key("k2", 1)}, {item("k2", 0, 1), item("x", 0, 0)}, 3}; }
// No ORDER BY, two-column key.
Shape twoKeys() { return {{key("a"), key("b")}, {}, 2}; }
// ORDER BY id DESC names the only key: the order is complete after it.
Shape keyDesc() { return {{key("id", 1)}, {item("id", 1, 1), item("name", 0, 0)}, 1}; }
// Quoted names with embedded quotes, over a join.
Shape quotedJoin()
{
    // Two tables, so the key is written with alias t; names keep their doubled quotes verbatim.
    return {{key("\"o\"\"id\"", 0, "t")}, {item("t.\"Na\"\"me\"", 0, 0)}, 2, 2};
}

// Each case builds the scrolling WHERE text and the list of select-list columns that feed its
// markers, in marker order. Under the default SQL_NC_HIGH collation, NULLs follow ascending values
// going forward, so an ascending forward term also admits IS NULL. When the boundary row holds
// NULL in a column, comparisons against it are replaced by IS NULL or IS NOT NULL tests, and their
// markers drop out of the parameter list.
TEST(KeyScroll, ScrollingPredicates)
{
    struct Case {
        const char *what;
        Shape shape;
        int16_t direction, mode;
        int hasWhere;
        std::vector<bool> nulls;   // per select-list column of the boundary row
        const char *clause;
        std::vector<uint16_t> params;
    };
    // Parameters are select-list columns: with select list "id, name", name is column 1 and id is
    // column 0, so nameThenId yields {1, 1, 0}. The nulls vector is indexed by those same columns,
    // so {false, true} marks a NULL name.
    const std::vector<Case> cases = {
        {"nullable ORDER BY column, forward: NULLs follow", nameThenId(), KS_DIR_FORWARD, KS_MODE_FAR, 0,
         {false, false},
         " WHERE (  (name > ? OR name IS NULL)  OR name = ? AND id > ?  )", {1, 1, 0}},
        {"same, backward: NULLs lie behind", nameThenId(), KS_DIR_BACKWARD, KS_MODE_FAR, 0, {false, false},
         " WHERE ( name < ?  OR name = ? AND id < ?  )", {1, 1, 0}},
        {"NULL boundary forward: the first term selects nothing", nameThenId(), KS_DIR_FORWARD, KS_MODE_FAR, 0,
         {false, true}, " WHERE ( name IS NULL AND id > ?  )", {0}},
        {"NULL boundary backward: every non-NULL value lies beyond", nameThenId(), KS_DIR_BACKWARD,
         KS_MODE_FAR, 0, {false, true}, " WHERE ( name IS NOT NULL  OR name IS NULL AND id < ?  )", {0}},
        {"DESC forward: NULLs come first", nameDescThenId(), KS_DIR_FORWARD, KS_MODE_FAR, 0, {false, false},
         " WHERE ( name < ?  OR name = ? AND id > ?  )", {1, 1, 0}},
        {"DESC forward from a NULL", nameDescThenId(), KS_DIR_FORWARD, KS_MODE_FAR, 0, {false, true},
         " WHERE ( name IS NOT NULL  OR name IS NULL AND id > ?  )", {0}},
        {"DESC backward: NULLs follow", nameDescThenId(), KS_DIR_BACKWARD, KS_MODE_FAR, 0, {false, false},
         " WHERE (  (name > ? OR name IS NULL)  OR name = ? AND id < ?  )", {1, 1, 0}},
        {"named key before an unnamed one", namedKeyFirst(), KS_DIR_FORWARD, KS_MODE_FAR, 0,
         {false, false, false},
         " WHERE ( k2 > ?  OR k2 = ? AND  (x > ? OR x IS NULL)  OR k2 = ? AND x = ? AND k1 > ?  )",
         {1, 1, 2, 1, 2, 0}},
        {"named key before an unnamed one, x NULL", namedKeyFirst(), KS_DIR_FORWARD, KS_MODE_FAR, 0,
         {false, false, true}, " WHERE ( k2 > ?  OR k2 = ? AND x IS NULL AND k1 > ?  )", {1, 1, 0}},
        {"no ORDER BY, two-column key, after an existing WHERE", twoKeys(), KS_DIR_FORWARD, KS_MODE_FAR, 1,
         {false, false}, "( a > ?  OR a = ? AND b > ?  )", {0, 0, 1}},
        {"inclusive: only the last position takes equality", nameThenId(), KS_DIR_FORWARD,
         KS_MODE_NEAR_INCLUSIVE, 0, {false, false},
         " WHERE (  (name > ? OR name IS NULL)  OR name = ? AND id >= ?  )", {1, 1, 0}},
        {"inclusive backward", twoKeys(), KS_DIR_BACKWARD, KS_MODE_NEAR_INCLUSIVE, 0, {false, false},
         " WHERE ( a < ?  OR a = ? AND b <= ?  )", {0, 0, 1}},
        {"ORDER BY a key DESC completes the order", keyDesc(), KS_DIR_FORWARD, KS_MODE_FAR, 0, {false},
         " WHERE ( id < ?  )", {0}},
        {"quoted names over a join", quotedJoin(), KS_DIR_FORWARD, KS_MODE_FAR, 0, {false, false},
         " WHERE (  (t.\"Na\"\"me\" > ? OR t.\"Na\"\"me\" IS NULL)  OR t.\"Na\"\"me\" = ? AND t.\"o\"\"id\" > ?  )",
         {1, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KsScrollOrder o = orderOf(c.shape);
        std::string clause;
        std::vector<KsBoundaryParam> params;
        // With hasWhere set, the clause omits the leading " WHERE " so that it can be joined to an
        // existing condition.
        ASSERT_EQ(0, ks_ScrollWhereBuild(o, c.direction, c.mode, c.hasWhere, c.nulls, &clause, &params));
        EXPECT_EQ(c.clause, clause);
        std::vector<uint16_t> cols;
        for (const KsBoundaryParam &p : params)
            cols.push_back(p.selectCol);
        EXPECT_EQ(c.params, cols);
        // Every marker has its parameter.
        size_t markers = 0;
        // Markers are bound by position, so a count mismatch would shift every value after the
        // first missing one.
        for (char ch : clause)
            markers += ch == '?';
        EXPECT_EQ(markers, params.size());
    }
}

// The select list places keys first, in key order, then unmatched ORDER BY items within the sort
// key. The map gives, for each order position, its select-list column. For namedKeyFirst the
// positions are k2, x, k1, which sit at select columns 1, 2 and 0.
TEST(KeyScroll, SelectListAndPositionMap)
{
    struct Case {
        const char *what;
        Shape shape;
        const char *select;
        std::vector<uint16_t> map;
    };
    const std::vector<Case> cases = {
        {"non-key item after the keys", nameThenId(), "id, name", {1, 0}},
        {"named key, non-key item, unnamed key", namedKeyFirst(), "k1, k2, x", {1, 2, 0}},
        {"no ORDER BY", twoKeys(), "a, b", {0, 1}},
        {"items past the sort key are left out", keyDesc(), "id", {0}},
        {"join qualifies key columns", quotedJoin(), "t.\"o\"\"id\", t.\"Na\"\"me\"", {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const KsScrollOrder o = orderOf(c.shape);
        std::string select;
        ASSERT_EQ(0, ks_ScrollSelectListBuild(o, &select));
        EXPECT_EQ(c.select, select);
        std::vector<uint16_t> map;
        ASSERT_EQ(0, ks_OrderByKeyPosMap(o, &map));
        EXPECT_EQ(c.map, map);
    }
}

// The second argument is how many order positions the term covers. It compares the last of them
// and requires equality on the earlier ones, so 2 gives "name = ? AND id > ?". It must lie from 1
// to sortKeyCount; here 0 and 3 are refused. kept reports whether the term is emitted: it is 0
// when a NULL boundary in a forward ascending column means that term can select nothing.
TEST(KeyScroll, PredicateTermsAndRefusals)
{
    const Shape s = nameThenId();
    const KsScrollOrder o = orderOf(s);
    std::string text;
    int kept = -1;
    ASSERT_EQ(0, ks_ScrollPredicateBuild(o, 2, KS_DIR_FORWARD, KS_MODE_FAR, {false, false}, &text, &kept));
    EXPECT_EQ(1, kept);
    EXPECT_EQ("name = ? AND id > ? ", text);
    ASSERT_EQ(0, ks_ScrollPredicateBuild(o, 1, KS_DIR_FORWARD, KS_MODE_FAR, {false, true}, &text, &kept));
    EXPECT_EQ(0, kept);
    EXPECT_EQ(ERR_GENERAL, ks_ScrollPredicateBuild(o, 0, KS_DIR_FORWARD, KS_MODE_FAR, {false, false}, &text, &kept));
    EXPECT_EQ(ERR_GENERAL, ks_ScrollPredicateBuild(o, 3, KS_DIR_FORWARD, KS_MODE_FAR, {false, false}, &text, &kept));
    std::string clause;
    std::vector<KsBoundaryParam> params;
    // Direction codes 2, 3 and 6 are all refused, and mode 2 is refused on the next line.
    for (int16_t dir : {int16_t(2), int16_t(3), int16_t(6)})
        EXPECT_EQ(ERR_GENERAL, ks_ScrollWhereBuild(o, dir, KS_MODE_FAR, 0, {false, false}, &clause, &params));
    EXPECT_EQ(ERR_GENERAL, ks_ScrollWhereBuild(o, KS_DIR_FORWARD, 2, 0, {false, false}, &clause, &params));
    // A boundary row without the columns the order reads.
    EXPECT_EQ(ERR_GENERAL, ks_ScrollWhereBuild(o, KS_DIR_FORWARD, KS_MODE_FAR, 0, {false}, &clause, &params));
    // Parameter types follow the item or the key column.
    ASSERT_EQ(0, ks_ScrollWhereBuild(o, KS_DIR_FORWARD, KS_MODE_FAR, 0, {false, false}, &clause, &params));
    // Item parameters take the item's type and size; key parameters take the key column's type.
    ASSERT_EQ(3u, params.size());
    EXPECT_EQ(SQL_VARCHAR, params[0].sqlType);
    EXPECT_EQ(20, params[0].columnSize);
    EXPECT_EQ(SQL_INTEGER, params[2].sqlType);
}

TEST(KeyScroll, OperatorsBoundaryRowsAndNullPlaces)
{
    struct Op { int16_t dir, mode; int desc; const char *op; };
    // The operator flips with DESC and again with the backward direction. Mode 3 adds equality,
    // while modes 0 and 1 give the same strict operator; for example, backward over a DESC column
    // uses ">".
    for (const Op &c : std::vector<Op>{{1, 0, 0, ">"}, {1, 0, 1, "<"}, {4, 0, 0, "<"}, {4, 1, 1, ">"},
                                       {1, 3, 0, ">="}, {1, 3, 1, "<="}, {4, 3, 0, "<="}, {4, 3, 1, ">="}})
        EXPECT_STREQ(c.op, ks_CompareOpGet(c.dir, c.mode, c.desc)) << c.dir << "/" << c.mode << "/" << c.desc;

    struct Bound { int16_t dir, mode; int row; };
    // Mode 0 reads on from the window's far end (its last row forward, its first row backward).
    // Modes 1 and 3 start from the near end.
    for (const Bound &c : std::vector<Bound>{{1, 0, KS_BOUND_LAST}, {4, 0, KS_BOUND_FIRST}, {1, 1, KS_BOUND_FIRST},
                                             {4, 1, KS_BOUND_LAST}, {1, 3, KS_BOUND_FIRST}, {4, 3, KS_BOUND_LAST}})
        EXPECT_EQ(c.row, ks_BoundaryRowGet(c.dir, c.mode)) << c.dir << "/" << c.mode;

    struct Place { int16_t collation; int ascForward, descForward; };
    const int A = KS_NULLS_AFTER, B = KS_NULLS_BEFORE;
    // A backward place is 3 minus the forward place, so the two constants swap. SQL_NC_START puts
    // NULLs before in both sort directions, SQL_NC_END after in both, and the unknown value 7
    // behaves like SQL_NC_END. ks_NullsFollow is 1 exactly when ascending forward puts NULLs
    // after.
    for (const Place &c : std::vector<Place>{{SQL_NC_HIGH, A, B}, {SQL_NC_LOW, B, A}, {SQL_NC_START, B, B},
                                             {SQL_NC_END, A, A}, {7, A, A}}) {
        SCOPED_TRACE(c.collation);
        EXPECT_EQ(c.ascForward, ks_NullPlaceGet(KS_DIR_FORWARD, 0, c.collation));
        EXPECT_EQ(c.descForward, ks_NullPlaceGet(KS_DIR_FORWARD, 1, c.collation));
        EXPECT_EQ(3 - c.ascForward, ks_NullPlaceGet(KS_DIR_BACKWARD, 0, c.collation));
        EXPECT_EQ(3 - c.descForward, ks_NullPlaceGet(KS_DIR_BACKWARD, 1, c.collation));
        EXPECT_EQ(c.ascForward == A ? 1 : 0, ks_NullsFollow(KS_DIR_FORWARD, 0, c.collation));
    }
}

TEST(KeyScroll, RelativePlans)
{
    struct Case {
        const char *what;
        // K is the new window's row count, R the row count of the window read last, and v the
        // RELATIVE offset from that window's first row.
        int32_t K, R, v;
        int16_t dir, mode;
        int64_t skip, keep;
    };
    // Traced example for a long jump: K=10, R=10, v=25 targets row 26. Far mode reads forward from
    // last row 10, so it skips rows 11 to 25, which is 15. Backward from a short window, K=10,
    // R=4, v=-3 targets rows -2 to 7. Reading down from row 4 inclusive reaches only 4 to -2, so
    // nothing is skipped and 7 rows are kept. For INT32_MIN the skip exceeds what negating v in 32
    // bits can hold, so skip is 64-bit.
    const std::vector<Case> cases = {
        {"refetch in place", 10, 10, 0, KS_DIR_FORWARD, KS_MODE_NEAR_INCLUSIVE, 0, 10},
        {"short forward jump", 10, 10, 3, KS_DIR_FORWARD, KS_MODE_NEAR, 2, 10},
        {"short backward jump", 10, 10, -3, KS_DIR_BACKWARD, KS_MODE_NEAR, 2, 10},
        {"backward from a short window", 10, 4, -3, KS_DIR_BACKWARD, KS_MODE_NEAR_INCLUSIVE, 0, 7},
        {"backward from a short window, further", 10, 4, -8, KS_DIR_BACKWARD, KS_MODE_NEAR_INCLUSIVE, 2, 10},
        {"jump of a whole window", 10, 10, 10, KS_DIR_FORWARD, KS_MODE_FAR, 0, 10},
        {"long jump", 10, 10, 25, KS_DIR_FORWARD, KS_MODE_FAR, 15, 10},
        {"jump past 65535 rows", 10, 10, 70000, KS_DIR_FORWARD, KS_MODE_FAR, 69990, 10},
        {"backward past 65535 rows", 100, 100, -65636, KS_DIR_BACKWARD, KS_MODE_FAR, 65536, 100},
        {"the most negative offset", 10, 10, INT32_MIN, KS_DIR_BACKWARD, KS_MODE_FAR, 2147483638LL, 10},
        // The window read last held another number of rows than this
        // window will (the rowset size changed): forward jumps count from
        // its own last row, backward ones from its last row too.
        {"long jump from a larger window", 2, 5, 51, KS_DIR_FORWARD, KS_MODE_FAR, 46, 2},
        {"short jump from a larger window", 2, 5, 3, KS_DIR_FORWARD, KS_MODE_NEAR, 2, 2},
        {"jump from a smaller window", 7, 2, 5, KS_DIR_FORWARD, KS_MODE_FAR, 3, 7},
        {"backward from a larger window", 3, 9, -2, KS_DIR_BACKWARD, KS_MODE_NEAR, 7, 3},
        {"backward past a larger window", 3, 9, -4, KS_DIR_BACKWARD, KS_MODE_FAR, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KsRelativePlan p{};
        ASSERT_EQ(0, ks_RelativePlan(c.K, c.R, c.v, &p));
        EXPECT_EQ(c.dir, p.direction);
        EXPECT_EQ(c.mode, p.mode);
        EXPECT_EQ(c.skip, p.skip);
        EXPECT_EQ(c.keep, p.keep);
    }
    KsRelativePlan p{};
    // An empty new window is refused with its own error code.
    EXPECT_EQ(ERR_INVALID_KEYSET_SIZE, ks_RelativePlan(0, 0, 5, &p));
}

// ---- key columns ----

KsColumnRow col(const char *name, int16_t nullable, int16_t type = SQL_INTEGER)
{
    // Only SQL_NUMERIC columns get size 10 and 2 decimal digits; every other type gets size 4 and
    // 0 digits, which the type checks at the end of ChoiceFromCatalogAnswers depend on.
    return {name, nullable, type, type == SQL_NUMERIC ? 10 : 4, static_cast<int16_t>(type == SQL_NUMERIC ? 2 : 0)};
}

// A statistics row for an index column; filter marks a partial index, which the choice passes
// over.
KsStatisticsRow idx(const char *index, int16_t nonUnique, int16_t ordinal, const char *column, bool filter = false)
{
    return {nonUnique, index, SQL_INDEX_OTHER, ordinal, false, column, filter};
}

// Returns the key column texts as stored, that is, quoted when a quote character is in use.
std::vector<std::string> names(const std::vector<ScrColumnRef> &keys)
{
    std::vector<std::string> out;
    for (const ScrColumnRef &k : keys)
        out.push_back(k.column);
    return out;
}

// The cases show the order of preference: best row identifier, then the first usable unique index,
// then the primary key in key-sequence order, otherwise ERR_NO_KEY_COLUMNS. A source is
// disqualified if any of its columns is nullable, or if it cannot be matched to exactly one table
// column.
TEST(KeyColumns, ChoiceFromCatalogAnswers)
{
    const std::vector<KsColumnRow> cols = {col("a", SQL_NO_NULLS), col("b", SQL_NO_NULLS, SQL_NUMERIC),
                                           col("c", SQL_NO_NULLS), col("n", SQL_NULLABLE),
                                           col("we\"ird", SQL_NO_NULLS), col("Key", SQL_NO_NULLS),
                                           col("key", SQL_NULLABLE)};
    std::vector<KsColumnRow> cols2 = cols;  // names the trimmed form cannot tell apart
    for (const char *n : {"x", "\"x", "\"q"})
        cols2.push_back(col(n, SQL_NO_NULLS));
    // A table-statistics row has NULL ordinal and column, and it must be skipped rather than read
    // as an index.
    const KsStatisticsRow tableStat{KS_NULL_SHORT, "", SQL_TABLE_STAT, KS_NULL_SHORT, true, "", false};
    struct Case {
        const char *what;
        KsTableCatalog cat;
        char quote;
        int rc, source;
        std::vector<std::string> keys;
    };
    // In the index case, i_partial, i_expr, i_null and i_dup are each rejected for the reason
    // named in the title. i_ab is the first sound index, so i_c and the primary key are never
    // used.
    const std::vector<Case> cases = {
        {"best row identifier", {cols, {{"a", SQL_INTEGER, 4, 0, SQL_PC_NOT_PSEUDO}}, {}, {{"c", 1}}}, '"', 0,
         KS_SRC_SPECIAL, {"\"a\""}},
        {"pseudo column is not quoted", {cols, {{"ctid", SQL_VARCHAR, 10, 0, SQL_PC_PSEUDO}}, {}, {}}, '"', 0,
         KS_SRC_SPECIAL, {"ctid"}},
        {"best row identifier over a nullable column is passed over",
         {cols, {{"n", SQL_INTEGER, 4, 0, SQL_PC_NOT_PSEUDO}}, {}, {{"c", 1}}}, '"', 0, KS_SRC_PRIMARY_KEY,
         {"\"c\""}},
        {"first sound unique index; partial, expression, nullable and non-unique ones passed over",
         {cols, {},
          {tableStat, idx("i_partial", SQL_FALSE, 1, "c", true), idx("i_expr", SQL_FALSE, 1, "lower((c)::text)"),
           idx("i_null", SQL_FALSE, 1, "a"), idx("i_null", SQL_FALSE, 2, "n"), idx("i_dup", SQL_TRUE, 1, "c"),
           idx("i_ab", SQL_FALSE, 1, "a"), idx("i_ab", SQL_FALSE, 2, "b"), idx("i_c", SQL_FALSE, 1, "c")},
          {{"we\"ird", 1}}},
         '"', 0, KS_SRC_INDEX, {"\"a\"", "\"b\""}},
        {"index with a NULL column name", {cols, {}, {{SQL_FALSE, "i_x", SQL_INDEX_OTHER, 1, true, "", false}}, {}},
         '"', ERR_NO_KEY_COLUMNS, KS_SRC_NONE, {}},
        {"only unsuitable indexes: primary key", {cols, {}, {idx("i_partial", SQL_FALSE, 1, "a", true)},
                                                  {{"b", 2}, {"we\"ird", 1}}},
         '"', 0, KS_SRC_PRIMARY_KEY, {"\"we\"\"ird\"", "\"b\""}},
        {"no identifier quote", {cols, {}, {}, {{"a", 1}}}, ' ', 0, KS_SRC_PRIMARY_KEY, {"a"}},
        {"index columns come as the server writes them, end quotes trimmed; case kept",
         {cols, {}, {idx("i_q", SQL_FALSE, 1, "Key"), idx("i_q", SQL_FALSE, 2, "we\"\"ird")}, {}}, '"', 0,
         KS_SRC_INDEX, {"\"Key\"", "\"we\"\"ird\""}},
        {"a text two column names give, or a quote not doubled, names no column",
         {cols2, {}, {idx("i_amb", SQL_FALSE, 1, "x"), idx("i_e", SQL_FALSE, 1, "we\"ird")}, {{"a", 1}}},
         '"', 0, KS_SRC_PRIMARY_KEY, {"\"a\""}},
        {"a name that starts with a quote", {cols2, {}, {idx("i_q", SQL_FALSE, 1, "q")}, {}}, '"', 0,
         KS_SRC_INDEX, {"\"\"\"q\""}},
        {"nothing serves as a key", {cols, {}, {tableStat}, {}}, '"', ERR_NO_KEY_COLUMNS, KS_SRC_NONE, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ScrColumnRef> keys;
        int source = -1;
        // source is written even on failure, as KS_SRC_NONE.
        EXPECT_EQ(c.rc, ks_KeyColsChoose(c.cat, c.quote, &keys, &source));
        EXPECT_EQ(c.source, source);
        EXPECT_EQ(c.keys, names(keys));
    }
    // Types come from the answers; digits only for exact numerics.
    KsTableCatalog cat{cols, {}, {idx("i_ab", SQL_FALSE, 1, "a"), idx("i_ab", SQL_FALSE, 2, "b")}, {}};
    std::vector<ScrColumnRef> keys;
    int source = 0;
    ASSERT_EQ(0, ks_KeyColsChoose(cat, '"', &keys, &source));
    ASSERT_EQ(2u, keys.size());
    EXPECT_EQ(SQL_INTEGER, keys[0].sqlType);
    EXPECT_EQ(0, keys[0].decimalDigits);
    EXPECT_EQ(SQL_NUMERIC, keys[1].sqlType);
    EXPECT_EQ(10, keys[1].columnSize);
    EXPECT_EQ(2, keys[1].decimalDigits);
}

TEST(KeyColumns, LookupPatternsStayInTheStatementsSchema)
{
    // Escapes _, % and the escape character itself; a zero escape character leaves the text
    // unchanged.
    EXPECT_EQ("my\\_tab\\%\\\\x", ks_PatternEscape("my_tab%\\x", '\\'));
    EXPECT_EQ("a_b", ks_PatternEscape("a_b", 0));
    struct Case {
        const char *what;
        const char *owner, *table, *session;
        int rc;
        const char *schema, *tablePattern;
    };
    // Lookup patterns take the session schema when the table is unqualified. Unquoted names fold
    // to lower case; quoted ones keep their case and lose their enclosing and doubled quotes. Both
    // results are then pattern-escaped. An empty session schema is refused with both outputs left
    // empty, rather than producing a pattern that matches every schema.
    const std::vector<Case> cases = {
        {"unqualified table: the session's schema", "", "order_items", "public", 0, "public", "order\\_items"},
        {"unqualified names fold to lower case", "Sales", "Big_T", "public", 0, "sales", "big\\_t"},
        {"quoted names keep their case and lose doubled quotes", "\"My_Schema\"", "\"a\"\"%b\"", "public", 0,
         "My\\_Schema", "a\"\\%b"},
        {"no schema known: refused rather than every schema", "", "t", "", ERR_GENERAL, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reference holds four char pointers, with owner and table in the second and third
        // places and the others empty; const_cast is needed only because the fields are non-const.
        ScrTableRef t{const_cast<char *>(""), const_cast<char *>(c.owner), const_cast<char *>(c.table),
                      const_cast<char *>("")};
        std::string schema, table;
        EXPECT_EQ(c.rc, ks_TableLookupPatterns(t, '"', c.session, '\\', &schema, &table));
        EXPECT_EQ(c.schema, schema);
        EXPECT_EQ(c.tablePattern, table);
    }
}

}  // namespace
