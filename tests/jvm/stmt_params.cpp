// Parameter binding at the operation-table level: parameter arrays with row
// counts and a failing set, range and syntax errors, BIGINT and text against
// non-text columns, long and non-BMP text, fractions and double precision.
#include "tests/jvm/stmt_support.h"

#include "drv_jdbc/core/j-stmt.h"

#include <array>
#include <cmath>
#include <functional>

namespace {
// Fixture for the parameter tests; it adds a lookup of the statement record behind a handle and a
// one-value query helper on top of StmtTest.
class Params : public StmtTest {
protected:
    // Finds the driver's record for handle h in drvStmtTable, so a test can read run state such as
    // run.rowCount that the operation table does not return.
    DrvStmt *rec(int h) { return static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h))); }

    // One value of the first row of a query, as text.
    std::string firstValue(int h, const std::string &sql, RowBlock *params = nullptr,
                           const std::vector<ParamTypeDesc> &types = {})
    {
        int rc = run(h, sql, params, types);
        // On failure the driver's diagnostics go into the assertion message, and a sentinel comes
        // back so the caller's comparison fails visibly instead of reading a result that is not
        // there.
        EXPECT_EQ(rc, 0) << drainErrors(h);
        if (rc)
            return "<error>";
        RowBlock b = fetch(h, 1);
        std::string v = b.rowsUsed ? (indOf(&b, 0, 0) == RB_IND_NULL ? "<null>" : textOf(&b, 0, 0)) : "<none>";
        // The fetched block owns its buffers, so it is freed once the value is copied into v.
        RB_Free(&b);
        return v;
    }
};

TEST_F(Params, ParameterArrayAddsUpdateCounts)
{
    psql("drop table if exists krs_sp_arr; create table krs_sp_arr (a int primary key, b varchar(10))");
    int h = alloc();
    // Three parameter sets of an int (width 4) and a null-terminated text of up to 11 bytes; row r
    // of the block is set r.
    RowBlock *p = newParamBlock({{VT_LONG, 4}, {VT_NTS, 11}}, 3);
    for (int r = 0; r < 3; ++r) {
        putCell<int32_t>(p, 0, r, r + 1);
        putText(p, 1, r, "v" + std::to_string(r + 1));
    }
    // Declared types follow java.sql.Types codes, as the case names further down confirm: 4 is
    // INTEGER and 12 is VARCHAR. One execute runs all three sets.
    ASSERT_EQ(run(h, "insert into krs_sp_arr values (?, ?)", p, {ptype(4), ptype(12)}), 0) << drainErrors(h);
    // rowCount adds up the sets: 1 + 1 + 1 = 3.
    EXPECT_EQ(rec(h)->run.rowCount, 3);
    EXPECT_EQ(psql("select string_agg(a || b, ',' order by a) from krs_sp_arr"), "1v1,2v2,3v3");

    // The second set fails: the first stays done, the third never runs.
    RowBlock *q = newParamBlock({{VT_LONG, 4}, {VT_NTS, 11}}, 3);
    // Key 1 already exists from the first insert, so set 2 breaks the primary key; 10 comes before
    // it and 11 after it.
    int keys[] = {10, 1, 11};
    for (int r = 0; r < 3; ++r) {
        putCell<int32_t>(q, 0, r, keys[r]);
        putText(q, 1, r, "w");
    }
    // The new block is bound and executed through the operation table directly, reusing the
    // statement text already on h.
    EXPECT_EQ(stmtOps().SetParams(h, nullptr, q), 0);
    int rc = stmtOps().Execute(h, nullptr);
    EXPECT_NE(rc, 0);
    // 23505 is the PostgreSQL SQLSTATE for a unique violation.
    EXPECT_NE(drainErrors(h).find("23505"), std::string::npos);
    // Only set 1 (key 10) counts, so the count is 1.
    EXPECT_EQ(rec(h)->run.rowCount, 1);
    EXPECT_EQ(psql("select count(*) from krs_sp_arr where a in (10, 11)"), "1");
}

TEST_F(Params, SelectWithParameterSetsGivesOneResultPerSet)
{
    int h = alloc();
    RowBlock *p = newParamBlock({{VT_LONG, 4}}, 3);
    for (int r = 0; r < 3; ++r)
        putCell<int32_t>(p, 0, r, 10 * (r + 1));
    // A select with three sets leaves three result sets on the handle; the first is current once
    // run returns.
    ASSERT_EQ(run(h, "select ? + 1", p, {ptype(4)}), 0) << drainErrors(h);
    for (int set = 0; set < 3; ++set) {
        if (set) {
            // Each later set is reached only through MoreResults, so it is called before sets 1
            // and 2 but not before set 0.
            ASSERT_EQ(stmtOps().MoreResults(h), 0) << drainErrors(h);
        }
        RowBlock b = fetch(h, 5);
        ASSERT_EQ(b.rowsUsed, 1);
        // Each set returns its parameter plus one: 10 → 11, 20 → 21, 30 → 31.
        EXPECT_EQ(getCell<int32_t>(&b, 0, 0), 10 * (set + 1) + 1);
        RB_Free(&b);
    }
    // After the third result, one more MoreResults reports ERR_NO_MORE_RESULTS instead of
    // succeeding.
    EXPECT_EQ(stmtOps().MoreResults(h), ERR_NO_MORE_RESULTS);
}

// One refused binding: the parameter cell's value type and width, the declared SQL type, a filler
// that writes row 0, and the return code run must give.
struct RangeCase {
    const char *name;
    ValueType vt;
    uint32_t width;
    int32_t sqlType;
    std::function<void(RowBlock *)> fill;
    int rc;
};

// Values out of range and malformed numbers are refused with their
// SQLSTATE before anything runs.
TEST_F(Params, RangeAndSyntaxErrors)
{
    // Makes a filler that writes t as the text of row 0, column 0; the captured pointer is a
    // string literal, so it outlives the table.
    auto text = [](const char *t) { return [t](RowBlock *b) { putText(b, 0, 0, t); }; };
    const RangeCase cases[] = {
        {"TinyintText200", VT_NTS, 16, -6, text("200"), 58},
        {"SmallintUnsigned70000", VT_ULONG, 4, 5, [](RowBlock *b) { putCell<uint32_t>(b, 0, 0, 70000); }, 58},
        {"SmallintSigned-40000", VT_LONG, 4, 5, [](RowBlock *b) { putCell<int32_t>(b, 0, 0, -40000); }, 58},
        {"IntegerDouble1e10", VT_DOUBLE, 8, 4, [](RowBlock *b) { putCell<double>(b, 0, 0, 1e10); }, 58},
        {"IntegerDoubleNaN", VT_DOUBLE, 8, 4, [](RowBlock *b) { putCell<double>(b, 0, 0, std::nan("")); }, 58},
        {"IntegerText5e9", VT_NTS, 16, 4, text("5000000000"), 58},
        {"IntegerTextAbc", VT_NTS, 16, 4, text("abc"), 121},
        {"IntegerTextEmpty", VT_NTS, 16, 4, text("  "), 121},
        {"IntegerText300Digits", VT_NTS, 320, 4, [](RowBlock *b) { putText(b, 0, 0, std::string(300, '9')); }, 58},
        {"BigintText12x", VT_NTS, 16, -5, text("12x"), 121},
        {"BigintDouble1e30", VT_DOUBLE, 8, -5, [](RowBlock *b) { putCell<double>(b, 0, 0, 1e30); }, 58},
        {"RealDouble1e39", VT_DOUBLE, 8, 7, [](RowBlock *b) { putCell<double>(b, 0, 0, 1e39); }, 58},
        {"RealTextAbc", VT_NTS, 16, 7, text("abc"), 121},
        {"DoubleTextInf", VT_NTS, 16, 8, text("inf"), 121},
        {"NumericTextNoNumber", VT_NTS, 16, 2, text("1.2.3"), 121},
        {"IntegerFromShortBinary", VT_BIN4, 8,  4,
         [](RowBlock *b) {
             // A VT_BIN4 cell starts with a 4-byte length; it says 2 here and two bytes follow,
             // too few for a 4-byte integer.
             putCell<uint32_t>(b, 0, 0, 2);
             memcpy(cellOf(b, 0, 0) + 4, "\x01\x02", 2);
         },
         58},
        // Binary sources shorter than the value they stand for are not over-read.
        {"SmallintFromOneByte", VT_BIN4, 8, 5, [](RowBlock *b) { putCell<uint32_t>(b, 0, 0, 1); }, 58},
        {"BigintFromFourBytes", VT_BIN4, 12, -5, [](RowBlock *b) { putCell<uint32_t>(b, 0, 0, 4); }, 58},
        {"RealFromTwoBytes", VT_BIN4, 8, 7, [](RowBlock *b) { putCell<uint32_t>(b, 0, 0, 2); }, 58},
        {"DoubleFromFourBytes", VT_BIN4, 12, 8, [](RowBlock *b) { putCell<uint32_t>(b, 0, 0, 4); }, 58},
        {"DoubleFromPrefixBeyondCell", VT_BIN4, 8, 8, [](RowBlock *b) { putCell<uint32_t>(b, 0, 0, 1000); }, 58},
        {"DateGarbage", VT_NTS, 16, 91, text("garbage"), 119},
        {"DateFebruary30", VT_NTS, 16, 91, text("2024-02-30"), 119},
        {"TimestampTextLeftOver", VT_NTS, 32, 93, text("2024-01-02 03:04 BC"), 119},
        {"TimeHour24", VT_NTS, 16, 92, text("24:00:00"), 119},
        {"DateFromTimeText", VT_NTS, 16, 91, text("10:11"), 119},
        {"DateCellFebruary30", VT_DATE, 6, 91,
         [](RowBlock *b) { putCell(b, 0, 0, std::array<int16_t, 3>{2024, 2, 30}); }, 119},
        {"TimestampCellHour25", VT_TIMESTAMP, 16, 93,
         [](RowBlock *b) { putCell(b, 0, 0, std::array<uint16_t, 8>{2024, 1, 2, 25, 0, 0, 0, 0}); }, 119},
        {"TimestampCellFractionOfASecondOrMore", VT_TIMESTAMP, 16, 93,
         [](RowBlock *b) {
             // Timestamp cell: year, month, day, hour, minute and second as 16-bit fields, then a
             // 32-bit fraction over t[6] and t[7].
             std::array<uint16_t, 8> t{2024, 1, 2, 3, 4, 5, 0, 0};
             // The fraction is in nanoseconds (250000000 gives .25 in TypedValuesAndNulls), so
             // 1000000000 is a whole second and out of range.
             const uint32_t f = 1000000000u;
             memcpy(&t[6], &f, 4);
             putCell(b, 0, 0, t);
         },
         119},
        // A bit is 0 or 1: text that is neither a number nor a boolean word,
        // and numbers below 0 or from 2 upward, are refused rather than
        // stored as false or true.
        {"BitTextYess", VT_NTS, 8, -7, text("yess"), 121},
        {"BitTextO", VT_NTS, 8, -7, text("o"), 121},
        {"BitTextTrueFalse", VT_NTS, 16, -7, text("truefalse"), 121},
        {"BitText2", VT_NTS, 8, -7, text("2"), 58},
        {"BitTextMinusOne", VT_NTS, 8, -7, text("-1"), 58},
        {"BitText2Pow40", VT_NTS, 16, -7, text("1099511627776"), 58},
        {"BitUnsigned255", VT_UTINYINT, 1, -7, [](RowBlock *b) { putCell<uint8_t>(b, 0, 0, 255); }, 58},
        {"BitDoubleMinusHalf", VT_DOUBLE, 8, -7, [](RowBlock *b) { putCell<double>(b, 0, 0, -0.5); }, 58},
        {"DateFromNumber", VT_LONG, 4, 91, [](RowBlock *b) { putCell<int32_t>(b, 0, 0, 1); }, 43},
        {"UnknownSqlType", VT_LONG, 4, 1234, [](RowBlock *b) { putCell<int32_t>(b, 0, 0, 1); }, 43},
    };
    // One handle serves every case; drainErrors after each run clears its diagnostics so they do
    // not carry over into the next case.
    int h = alloc();
    for (const RangeCase &c : cases) {
        // SCOPED_TRACE puts the case name on any failure inside this iteration.
        SCOPED_TRACE(c.name);
        RowBlock *p = newParamBlock({{c.vt, c.width}}, 1);
        c.fill(p);
        // With only "select ?", the refusal has to come from converting the parameter, not from
        // any table.
        EXPECT_EQ(run(h, "select ?", p, {ptype(c.sqlType)}), c.rc);
        drainErrors(h);
    }
    // In range: the limits themselves bind.
    RowBlock *p = newParamBlock({{VT_NTS, 16}}, 1);
    // Surrounding spaces are dropped, and -32768, the smallest SMALLINT, still binds.
    putText(p, 0, 0, " -32768 ");
    EXPECT_EQ(firstValue(h, "select (?::int2)::text", p, {ptype(5)}), "-32768");
    p = newParamBlock({{VT_UTINYINT, 1}}, 1);
    putCell<uint8_t>(p, 0, 0, 200);
    // Text "200" declared TINYINT is refused above, yet an unsigned byte 200 with the same
    // declared type binds.
    EXPECT_EQ(firstValue(h, "select (?::int2)::text", p, {ptype(-6)}), "200") << "an unsigned byte 200 is a TINYINT";
    p = newParamBlock({{VT_ULONG, 4}}, 1);
    putCell<uint32_t>(p, 0, 0, 4000000000u);
    // 4000000000 is above the int32 maximum of 2147483647, but an unsigned 32-bit cell declared
    // INTEGER still binds, and the int8 cast shows it whole.
    EXPECT_EQ(firstValue(h, "select (?::int8)::text", p, {ptype(4)}), "4000000000");
}

// A BIGINT parameter and a text parameter both compare with a bigint column.
TEST_F(Params, BigintAndTextAgainstNonTextColumns)
{
    // 9000000000 does not fit in 32 bits, so matching it needs a 64-bit value on the server side.
    psql("drop table if exists krs_sp_big; create table krs_sp_big (id bigint, d date, j json, n numeric);"
         "insert into krs_sp_big values (42, '2024-01-02', '{}', 1.5), (9000000000, '2024-01-03', '[]', 2)");
    int h = alloc();
    RowBlock *p = newParamBlock({{VT_LONG, 4}}, 1);
    putCell<int32_t>(p, 0, 0, 42);
    // A 32-bit cell declared BIGINT (-5) matches the bigint 42.
    EXPECT_EQ(firstValue(h, "select id from krs_sp_big where id = ?", p, {ptype(-5)}), "42");
    p = newParamBlock({{VT_NTS, 32}}, 1);
    putText(p, 0, 0, "9000000000");
    EXPECT_EQ(firstValue(h, "select id from krs_sp_big where id = ?", p, {ptype(-5)}), "9000000000");
    p = newParamBlock({{VT_NTS, 32}}, 1);
    putText(p, 0, 0, "42");
    // The same comparison with text declared VARCHAR still finds the row, so the text is not
    // forced to compare as a string.
    EXPECT_EQ(firstValue(h, "select id from krs_sp_big where id = ?", p, {ptype(12)}), "42");
    p = newParamBlock({{VT_NTS, 32}}, 1);
    putText(p, 0, 0, "2024-01-03");
    // VARCHAR text compared with a date column selects the row dated 2024-01-03.
    EXPECT_EQ(firstValue(h, "select id from krs_sp_big where d = ?", p, {ptype(12)}), "9000000000");
    // Text into a json column and a NULL typed as text into a numeric column.
    RowBlock *q = newParamBlock({{VT_NTS, 32}, {VT_NTS, 8}}, 1);
    putText(q, 0, 0, "{\"k\": 1}");
    // Only the indicator is set for the second parameter; its cell stays unwritten.
    indOf(q, 1, 0) = RB_IND_NULL;
    ASSERT_EQ(run(h, "insert into krs_sp_big (id, j, n) values (7, ?, ?)", q, {ptype(12), ptype(12)}), 0)
        << drainErrors(h);
    // coalesce turns the NULL numeric into "-", and the json text comes back as it was written.
    EXPECT_EQ(psql("select j::text || coalesce(n::text, '-') from krs_sp_big where id = 7"), "{\"k\": 1}-");
}

// Long text keeps every character, in both string modes.
TEST_F(Params, LongTextParametersKeepNonAsciiText)
{
    psql("drop table if exists krs_sp_long; create table krs_sp_long (k int, t text)");
    // The unit has 8 characters (the emoji is one), so 7000 units make the 56000 checked below; in
    // UTF-8 the unit is 13 bytes.
    std::string unit = "Grüße 😀 ";
    std::string big;
    for (int i = 0; i < 7000; ++i)
        big += unit;
    std::u16string wide;
    // The same text in UTF-16: the emoji is a surrogate pair, so each unit is 9 code units.
    for (int i = 0; i < 7000; ++i)
        wide += u"Grüße 😀 ";
    int h = alloc();
    // A heap text cell holds a reference to the text, so its width of 16 does not limit the text's
    // length.
    RowBlock *p = newParamBlock({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 1);
    putCell<int32_t>(p, 0, 0, 1);
    putText(p, 1, 0, big);
    ASSERT_EQ(run(h, "insert into krs_sp_long values (?, ?)", p, {ptype(4), ptype(-1)}), 0) << drainErrors(h);

    // A second connection in string mode 1, which sends the wide copy of the same text.
    int w = openExtra(1);
    int hw = alloc(w);
    RowBlock *q = newParamBlock({{VT_LONG, 4}, {VT_HEAP_WTEXT, 16}}, 1);
    putCell<int32_t>(q, 0, 0, 2);
    putWide(q, 1, 0, wide);
    ASSERT_EQ(run(hw, "insert into krs_sp_long values (?, ?)", q, {ptype(4), ptype(-10)}), 0) << drainErrors(hw);

    // Both rows equal the server's own repeat of the unit, so neither string mode changed a
    // character.
    EXPECT_EQ(psql("select count(*) from krs_sp_long where t = repeat('Grüße 😀 ', 7000)"), "2");
    EXPECT_EQ(psql("select string_agg(length(t)::text, ',' order by k) from krs_sp_long"), "56000,56000");
    // Each connection reads back the row the other one wrote.
    EXPECT_EQ(firstValue(h, "select t from krs_sp_long where k = 2"), big);
    EXPECT_EQ(firstValue(hw, "select t from krs_sp_long where k = 1"), big);
}

// Characters beyond the BMP survive SQL text, parameters and results in
// string mode 1.
TEST_F(Params, NonBmpTextSurvivesBothDirectionsInWideMode)
{
    psql("drop table if exists krs_sp_nonbmp; create table krs_sp_nonbmp (k int, t varchar(20))");
    int w = openExtra(1);
    int h = alloc(w);
    // The non-BMP character arrives here inside the SQL text, not as a parameter.
    ASSERT_EQ(run(h, "insert into krs_sp_nonbmp values (1, 'a😀b')"), 0) << drainErrors(h);
    RowBlock *p = newParamBlock({{VT_WNTS, 42}}, 1);
    putWide(p, 0, 0, u"c😀d");
    ASSERT_EQ(run(h, "insert into krs_sp_nonbmp values (2, ?)", p, {ptype(-9)}), 0) << drainErrors(h);
    // length 3 shows the emoji stored as one character, not as two surrogates.
    EXPECT_EQ(psql("select string_agg(t || length(t), ',' order by k) from krs_sp_nonbmp"), "a😀b3,c😀d3");
    EXPECT_EQ(firstValue(h, "select t from krs_sp_nonbmp where t = 'a😀b'"), "a😀b");
    RowBlock b{};
    ASSERT_EQ(run(h, "select t from krs_sp_nonbmp where k = 2"), 0);
    b = fetch(h, 1);
    // In string mode 1 the varchar column arrives as null-terminated UTF-16, read straight from
    // the cell.
    ASSERT_EQ(b.columns[0].valueType, VT_WNTS);
    std::u16string got(reinterpret_cast<const char16_t *>(cellOf(&b, 0, 0)));
    EXPECT_EQ(got, u"c😀d");
    RB_Free(&b);
}

TEST_F(Params, TimestampFractionsAndDoublePrecision)
{
    psql("drop table if exists krs_sp_num; create table krs_sp_num (k int, ts timestamp(6), f float8, r real)");
    int h = alloc();
    // The third form is day first with dots and the fourth has no seconds; want gives each one as
    // the server prints it.
    const char *stamps[] = {"2024-01-02 03:04:05.5", "2024-01-02 03:04:05.000123", "02.01.2024 03:04:05.25",
                            "2024-01-02 03:04"};
    const char *want[] = {"2024-01-02 03:04:05.5", "2024-01-02 03:04:05.000123", "2024-01-02 03:04:05.25",
                          "2024-01-02 03:04:00"};
    for (int i = 0; i < 4; ++i) {
        RowBlock *p = newParamBlock({{VT_LONG, 4}, {VT_NTS, 40}}, 1);
        putCell<int32_t>(p, 0, 0, i);
        putText(p, 1, 0, stamps[i]);
        ASSERT_EQ(run(h, "insert into krs_sp_num (k, ts) values (?, ?)", p, {ptype(4), ptype(93)}), 0) << drainErrors(h);
        EXPECT_EQ(psql("select ts from krs_sp_num where k = " + std::to_string(i)), want[i]);
    }
    RowBlock *p = newParamBlock({{VT_DOUBLE, 8}, {VT_DOUBLE, 8}}, 1);
    // 16 significant digits must survive as the exact float8; 0.5 is exact in a real as well.
    putCell<double>(p, 0, 0, 0.1234567890123456);
    putCell<double>(p, 1, 0, 0.5);
    // 6 and 7 declare FLOAT and REAL for the two double cells.
    ASSERT_EQ(run(h, "insert into krs_sp_num (k, f, r) values (9, ?, ?)", p, {ptype(6), ptype(7)}), 0) << drainErrors(h);
    EXPECT_EQ(psql("select f = 0.1234567890123456::float8 and r = 0.5 from krs_sp_num where k = 9"), "t");
    // Text in the other date forms, and a time.
    RowBlock *d = newParamBlock({{VT_NTS, 40}, {VT_NTS, 40}}, 1);
    putText(d, 0, 0, "31.12.2024");
    putText(d, 1, 0, "10:11");
    // "31.12.2024" is day first, and "10:11" gains :00 seconds.
    EXPECT_EQ(firstValue(h, "select ?::date || ' ' || ?::time", d, {ptype(91), ptype(92)}), "2024-12-31 10:11:00");
}

TEST_F(Params, TypedValuesAndNulls)
{
    int h = alloc();
    struct {
        const char *name;
        ValueType vt;
        uint32_t width;
        int32_t sqlType;
        std::function<void(RowBlock *)> fill;
        const char *sql;
        const char *want;
    } cases[] = {
        {"BitFromTextOne", VT_NTS, 8, -7, [](RowBlock *b) { putText(b, 0, 0, " 1 "); }, "select ?::text", "true"},
        {"BitFromTextFraction", VT_NTS, 8, -7, [](RowBlock *b) { putText(b, 0, 0, "1.5"); }, "select ?::text", "true"},
        {"BitFromTextYes", VT_NTS, 8, -7, [](RowBlock *b) { putText(b, 0, 0, " Yes "); }, "select ?::text", "true"},
        {"BitFromTextOf", VT_NTS, 8, -7, [](RowBlock *b) { putText(b, 0, 0, "of"); }, "select ?::text", "false"},
        {"BitFromWideTextF", VT_WNTS, 8, -7,
         [](RowBlock *b) { putWide(b, 0, 0, u"F"); }, "select ?::text", "false"},
        {"BitFromDoubleZero", VT_DOUBLE, 8, -7, [](RowBlock *b) { putCell<double>(b, 0, 0, 0.0); }, "select ?::text",
         "false"},
        {"NumericText", VT_NTS, 40, 2, [](RowBlock *b) { putText(b, 0, 0, " 12345678901234567890.125 "); },
         "select ?::text", "12345678901234567890.125"},
        {"NumericTextOf1000Digits", VT_NTS, 1040, 2,
         [](RowBlock *b) { putText(b, 0, 0, " " + std::string(1000, '7') + ".5 "); },
         "select length(?::text)::text", "1002"},
        {"IntegerTextOf150Characters", VT_NTS, 200, 4,
         [](RowBlock *b) { putText(b, 0, 0, std::string(148, '0') + "42"); }, "select ?::text", "42"},
        {"DoubleTextOf200Characters", VT_NTS, 240, 8,
         [](RowBlock *b) { putText(b, 0, 0, "0." + std::string(197, '0') + "5"); }, "select ?::text", "5e-198"},
        {"IntegerFromTextWithFraction", VT_NTS, 16, 4, [](RowBlock *b) { putText(b, 0, 0, "12.9"); },
         "select ?::text", "12"},
        {"NullWithType", VT_LONG, 4, 4, [](RowBlock *b) { indOf(b, 0, 0) = RB_IND_NULL; },
         "select coalesce(?::text, 'null')", "null"},
        {"BinaryIntoBytea", VT_BINARY, 3, -3,
         [](RowBlock *b) {
             // The bytes include a zero, so the value is given by the cell and its width, not by a
             // terminator.
             memcpy(cellOf(b, 0, 0), "\x01\x00\xfe", 3);
             indOf(b, 0, 0) = RB_IND_VALUE;
         },
         "select encode(?, 'hex')", "0100fe"},
        {"DateTimeCell", VT_TIMESTAMP, 16, 93,
         [](RowBlock *b) {
             // Cell layout: a signed year, five unsigned 16-bit fields and a 32-bit fraction in
             // nanoseconds; 250000000 prints as .25.
             struct {
                 int16_t y;
                 uint16_t mo, d, h, mi, s;
                 uint32_t f;
             } t{1899, 12, 31, 23, 59, 58, 250000000};
             putCell(b, 0, 0, t);
         },
         "select ?::timestamp::text", "1899-12-31 23:59:58.25"},
        // Years outside 1 to 9999 arrive unchanged: astronomical years before Christ.
        {"DateCellBeforeChrist", VT_DATE, 6, 91,
         [](RowBlock *b) { putCell(b, 0, 0, std::array<int16_t, 3>{-43, 3, 15}); }, "select ?::date::text",
         "0044-03-15 BC"},
        {"DateCellYearZero", VT_DATE, 6, 91,
         [](RowBlock *b) { putCell(b, 0, 0, std::array<int16_t, 3>{0, 12, 31}); }, "select ?::date::text",
         "0001-12-31 BC"},
        {"DateCellYear12345", VT_DATE, 6, 91,
         [](RowBlock *b) { putCell(b, 0, 0, std::array<int16_t, 3>{12345, 1, 2}); }, "select ?::date::text",
         "12345-01-02"},
        {"TimeCellAsTimestampTakesToday", VT_TIME, 6, 93,
         [](RowBlock *b) { putCell(b, 0, 0, std::array<uint16_t, 3>{10, 11, 12}); },
         "select (abs(?::timestamp::date - current_date) <= 1)::text", "true"},
        {"DateTextBeforeChrist", VT_NTS, 32, 91, [](RowBlock *b) { putText(b, 0, 0, "-0043-03-15"); },
         "select ?::date::text", "0044-03-15 BC"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        RowBlock *p = newParamBlock({{c.vt, c.width}}, 1);
        c.fill(p);
        // Each case binds one value with its declared type and compares the first value of its
        // query with want.
        EXPECT_EQ(firstValue(h, c.sql, p, {ptype(c.sqlType)}), c.want);
    }
}
} // namespace
