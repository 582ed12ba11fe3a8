// Back-end statements at the operation-table level: result descriptions and
// row blocks over the PostgreSQL types, block fetch, row limits, prepare-time
// descriptions and results that reflect the data at execute time.
#include "tests/jvm/stmt_support.h"

#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/core/j-threadenv.h"
#include "odbc/contract/typed_value.h"

#include <functional>

namespace {
// The unit is repeated 6000 times, both by longText and by repeat() in makeTypesTable, so the tx
// value is 6000 × 13 = 78000 bytes. The character beyond the BMP has to survive both string modes.
const std::string kLongUnit = "Grüße 😀 ";  // 13 bytes, one character beyond the BMP

// Builds the expected tx value byte for byte. It matches the repeat() in the table's insert.
std::string longText()
{
    std::string s;
    for (int i = 0; i < 6000; ++i)
        s += kLongUnit;
    return s;
}

// Describes one column of krs_sr_types: what its description and its first-row cell must show.
// sqlType and vt are indexed by the string mode, and only vc, tx, u, j and iv differ between the
// two modes.
struct TypeCase {
    const char *column;
    int32_t sqlType[2];  // string mode 0, 1
    ValueType vt[2];
    // Called with the fetched block and the column index, and reads row 0 only.
    std::function<void(const RowBlock *, int col)> check;
};

// The timestamp cell is a signed 16-bit year, five unsigned 16-bit fields and a 32-bit fraction,
// 16 bytes with no padding. memcpy reads it without assuming the cell is aligned for the struct.
// The fraction is in nanoseconds: the stored .123456 seconds become 123456000.
void checkTimestamp(const RowBlock *b, int c)
{
    struct {
        int16_t y;
        uint16_t mo, d, h, mi, s;
        uint32_t f;
    } t;
    memcpy(&t, cellOf(b, c, 0), sizeof t);
    EXPECT_EQ(t.y, 2024);
    EXPECT_EQ(t.mo, 2);
    EXPECT_EQ(t.d, 29);
    EXPECT_EQ(t.h, 10);
    EXPECT_EQ(t.mi, 11);
    EXPECT_EQ(t.s, 12);
    EXPECT_EQ(t.f, 123456000u);
}

// The expected values mirror the first insert in makeTypesTable. int8 and both numeric columns
// come back as text (VT_NTS), so they are compared as strings, including the int8 maximum and
// numeric(12,3) at its full scale.
std::vector<TypeCase> typeCases()
{
    // text(want) makes a check comparing the cell's text with want. want is always a string
    // literal here, so the captured pointer outlives the check.
    auto text = [](const char *want) {
        return [want](const RowBlock *b, int c) { EXPECT_EQ(textOf(b, c, 0), want); };
    };
    return {
        {"i2", {5, 5}, {VT_SHORT, VT_SHORT}, [](const RowBlock *b, int c) { EXPECT_EQ(getCell<int16_t>(b, c, 0), 12); }},
        {"i4", {4, 4}, {VT_LONG, VT_LONG}, [](const RowBlock *b, int c) { EXPECT_EQ(getCell<int32_t>(b, c, 0), -34); }},
        {"i8", {-5, -5}, {VT_NTS, VT_NTS}, text("9223372036854775807")},
        {"n", {2, 2}, {VT_NTS, VT_NTS}, text("123456789.125")},
        {"nu", {2, 2}, {VT_NTS, VT_NTS}, text("1.5")},
        {"f4", {7, 7}, {VT_FLOAT, VT_FLOAT}, [](const RowBlock *b, int c) { EXPECT_EQ(getCell<float>(b, c, 0), 1.25f); }},
        {"f8", {8, 8}, {VT_DOUBLE, VT_DOUBLE},
         [](const RowBlock *b, int c) { EXPECT_EQ(getCell<double>(b, c, 0), 0.1234567890123456); }},
        {"b", {-7, -7}, {VT_BIT, VT_BIT}, [](const RowBlock *b, int c) { EXPECT_EQ(getCell<uint8_t>(b, c, 0), 1); }},
        {"d", {9, 9}, {VT_DATE, VT_DATE},
         [](const RowBlock *b, int c) {
             // A date cell is three unsigned 16-bit fields: year, month, day.
             uint16_t f[3];
             memcpy(f, cellOf(b, c, 0), sizeof f);
             EXPECT_EQ(f[0], 2024);
             EXPECT_EQ(f[1], 2);
             EXPECT_EQ(f[2], 29);
         }},
        {"t", {10, 10}, {VT_TIME, VT_TIME},
         [](const RowBlock *b, int c) {
             // A time cell is three 16-bit fields: hour, minute, second. This is six bytes with no
             // fraction field, matching the buffer length 6 that DescriptionsOfSizesAndDigits
             // expects for time(3).
             uint16_t f[3];
             memcpy(f, cellOf(b, c, 0), sizeof f);
             EXPECT_EQ(f[0], 10);
             EXPECT_EQ(f[1], 11);
             EXPECT_EQ(f[2], 12);
         }},
        {"ts", {11, 11}, {VT_TIMESTAMP, VT_TIMESTAMP}, checkTimestamp},
        {"vc", {12, -9}, {VT_NTS, VT_WNTS}, text("Grüße 😀")},
        {"tx", {-1, -10}, {VT_HEAP_TEXT, VT_HEAP_WTEXT},
         [](const RowBlock *b, int c) { EXPECT_TRUE(textOf(b, c, 0) == longText()) << textOf(b, c, 0).size(); }},
        {"ba", {-4, -4}, {VT_HEAP_BINARY, VT_HEAP_BINARY},
         [](const RowBlock *b, int c) { EXPECT_EQ(textOf(b, c, 0), std::string("\x00\xff\x41", 3)); }},
        {"u", {-1, -10}, {VT_HEAP_TEXT, VT_HEAP_WTEXT}, text("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")},
        {"j", {-1, -10}, {VT_HEAP_TEXT, VT_HEAP_WTEXT}, text("{\"a\": [1, \"x\"]}")},
        {"iv", {12, -9}, {VT_HEAP_TEXT, VT_HEAP_WTEXT}, text("1 day 02:03:04")},
    };
}

// Fixture over StmtTest. makeTypesTable builds the table that TypesComeBackIntactInTheirRowBlocks
// reads.
class Results : public StmtTest {
protected:
    void makeTypesTable()
    {
        // client_encoding is set to UTF8 first, so the non-ASCII literals are stored as the same
        // bytes kLongUnit holds. Row k=1 has a value in every column; row k=2 sets only k, so all
        // its other columns are NULL. '\\x00ff41' reaches the server as a bytea hex literal for
        // the three bytes the ba check expects.
        psql("set client_encoding to 'UTF8'; drop table if exists krs_sr_types; "
             "create table krs_sr_types (k int, i2 int2, i4 int4, i8 int8, n numeric(12,3), nu numeric, "
             "f4 float4, f8 float8, b bool, d date, t time, ts timestamp(6), vc varchar(20), tx text, "
             "ba bytea, u uuid, j json, iv interval); "
             "insert into krs_sr_types values (1, 12, -34, 9223372036854775807, 123456789.125, 1.5, 1.25, "
             "0.1234567890123456, true, '2024-02-29', '10:11:12', '2024-02-29 10:11:12.123456', "
             "'Grüße 😀', repeat('" + kLongUnit + "', 6000), '\\x00ff41', "
             "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '{\"a\": [1, \"x\"]}', '1 day 02:03:04'); "
             "insert into krs_sr_types (k) values (2)");
    }
};

// Every PostgreSQL type comes back intact in its cell, and NULLs as NULLs, in
// both string modes; a row with a long column travels one row per block.
TEST_F(Results, TypesComeBackIntactInTheirRowBlocks)
{
    makeTypesTable();
    const auto cases = typeCases();
    // Mode 0 uses the fixture's connection. Mode 1 opens another through openExtra(1), under which
    // character columns are described and delivered in their wide forms.
    for (int mode : {0, 1}) {
        SCOPED_TRACE("string mode " + std::to_string(mode));
        int c = mode ? openExtra(1) : conn;
        for (const TypeCase &tc : cases) {
            SCOPED_TRACE(tc.column);
            // Each column gets a fresh statement, freed at the end of its pass.
            int h = alloc(c);
            // order by k puts the value row first and the all-NULL row second.
            ASSERT_EQ(run(h, std::string("select ") + tc.column + " from krs_sr_types order by k"), 0) << drainErrors(h);
            ColDescView view{};
            ASSERT_EQ(stmtOps().GetColDescs(h, &view), 0);
            const uint16_t n = view.count;
            const ColDesc *cols = view.cols;
            ASSERT_EQ(n, 1);
            EXPECT_EQ(cols[0].sqlType, tc.sqlType[mode]);
            EXPECT_EQ(cols[0].valueType, tc.vt[mode]);
            EXPECT_STREQ(cols[0].name, tc.column);

            // Asking for one row per block makes the value row and the NULL row arrive in separate
            // blocks.
            RowBlock b = fetch(h, 1);
            ASSERT_EQ(b.columnsUsed, 1);
            ASSERT_EQ(b.rowsUsed, 1);
            EXPECT_EQ(indOf(&b, 0, 0), RB_IND_VALUE);
            tc.check(&b, 0);
            RB_Free(&b);
            b = fetch(h, 1);
            ASSERT_EQ(b.rowsUsed, 1);
            EXPECT_EQ(indOf(&b, 0, 0), RB_IND_NULL);
            RB_Free(&b);
            // A third fetch, even one asking for 10 rows, finds the result used up.
            b = fetch(h, 10);
            EXPECT_EQ(b.columnsUsed, 0) << "end of data is an empty block";
            RB_Free(&b);
            EXPECT_EQ(stmtOps().FreeStmt(h), 0);
        }
    }
}

// Dates outside the years 1 to 9999 keep their year: before Christ as
// astronomical years (1 BC is year 0), beyond 9999 as they are; beyond the
// 16-bit year field whole in the wide form (read back with RB_GetYearMonth),
// infinity as the farthest year.
TEST_F(Results, DatesBeforeChristAndBeyondYear9999KeepTheirYear)
{
    // year is the expected astronomical year. wide tells whether RB_GetYearMonth must report the
    // wide form, which is used once the year leaves the int16 range: 40000 does, while 32767 still
    // fits.
    struct {
        const char *sql;
        ValueType vt;
        int32_t year;
        uint16_t month, day;  // 0: not checked
        bool wide;
    } cases[] = {
        {"select '0044-03-15 BC'::date", VT_DATE, -43, 3, 15, false},
        {"select '0001-01-01 BC'::date", VT_DATE, 0, 1, 1, false},
        {"select '0001-12-31 BC'::date", VT_DATE, 0, 12, 31, false},
        {"select '0001-01-01'::date", VT_DATE, 1, 1, 1, false},
        {"select '0001-12-31 23:59:59.999 BC'::timestamp", VT_TIMESTAMP, 0, 12, 31, false},
        {"select '0001-01-01 00:00:00'::timestamp", VT_TIMESTAMP, 1, 1, 1, false},
        {"select '12345-01-02'::date", VT_DATE, 12345, 1, 2, false},
        {"select '1500-02-28'::date", VT_DATE, 1500, 2, 28, false},
        {"select '0044-03-15 10:11:12 BC'::timestamp", VT_TIMESTAMP, -43, 3, 15, false},
        {"select '12345-01-02 03:04:05'::timestamp", VT_TIMESTAMP, 12345, 1, 2, false},
        {"select '32767-12-31'::date", VT_DATE, 32767, 12, 31, false},
        {"select '40000-01-01'::date", VT_DATE, 40000, 1, 1, true},
        {"select '5874897-12-31'::date", VT_DATE, 5874897, 12, 31, true},
        {"select '118085-06-09 08:19:11'::timestamp", VT_TIMESTAMP, 118085, 6, 9, true},
        {"select '294276-12-31 23:59:59'::timestamp", VT_TIMESTAMP, 294276, 12, 31, true},
        {"select 'infinity'::date", VT_DATE, RB_YEAR_MAX, 0, 0, true},
        {"select '-infinity'::timestamp", VT_TIMESTAMP, RB_YEAR_MIN, 0, 0, true},
    };
    // One statement serves every case; each run replaces the previous result.
    int h = alloc();
    for (auto &c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(run(h, c.sql), 0) << drainErrors(h);
        RowBlock b = fetch(h, 1);
        ASSERT_EQ(b.rowsUsed, 1);
        ASSERT_EQ(b.columns[0].valueType, c.vt);
        int16_t y;
        uint16_t md[2];
        // The cell starts with a 16-bit year, followed by month and day as two 16-bit fields. In
        // the wide form, the year field and the month field together carry the year and the month.
        memcpy(&y, cellOf(&b, 0, 0), 2);
        memcpy(md, cellOf(&b, 0, 0) + 2, 4);
        int32_t year = 0;
        uint16_t month = 0;
        // RB_GetYearMonth returns whether the fields are in the wide form, and writes the decoded
        // year and month in both forms. Plain years are checked through it too.
        EXPECT_EQ(RB_GetYearMonth(y, md[0], &year, &month), c.wide);
        EXPECT_EQ(year, c.year);
        // Only in the plain form do the raw year and month fields hold the values directly.
        if (!c.wide) {
            EXPECT_EQ(y, c.year) << "the plain ODBC layout";
            EXPECT_EQ(md[0], c.month);
        }
        // The infinity cases carry month 0, so their month and day go unchecked.
        if (c.month) {
            EXPECT_EQ(month, c.month);
            EXPECT_EQ(md[1], c.day);
        }
        RB_Free(&b);
    }
}

TEST_F(Results, DescriptionsOfSizesAndDigits)
{
    // The table stays empty because only the description matters, and that comes from Prepare
    // alone, with no Execute.
    psql("drop table if exists krs_sr_sizes; create table krs_sr_sizes (a varchar(7), b char(3), c numeric(10,2), "
         "t3 time(3), ts6 timestamp(6), ts0 timestamp(0))");
    int h = alloc();
    ASSERT_EQ(stmtOps().Prepare(h, "select * from krs_sr_sizes", nullptr, 0, nullptr), 0) << drainErrors(h);
    ColDescView view{};
    ASSERT_EQ(stmtOps().GetColDescs(h, &view), 0);
    const uint16_t n = view.count;
    const ColDesc *cols = view.cols;
    ASSERT_EQ(n, 6) << "described at prepare";
    // Per column: SQL type, column size, display size, decimal digits, value type and buffer
    // length. varchar(7) needs 8 bytes with its terminator. numeric(10,2) displays in 12: ten
    // digits plus sign and point. time(3) is 12 wide as hh:mm:ss.fff. timestamp(6) is 19 + 1 + 6 =
    // 26 and timestamp(0) is 19. Time cells take 6 bytes and timestamp cells 16.
    struct {
        int32_t type;
        uint32_t size, display;
        int16_t digits;
        ValueType vt;
        uint32_t buffer;
    } want[] = {
        {12, 7, 7, 0, VT_NTS, 8},     {1, 3, 3, 0, VT_NTS, 4},         {2, 10, 12, 2, VT_NTS, 12},
        {10, 12, 12, 3, VT_TIME, 6},  {11, 26, 26, 6, VT_TIMESTAMP, 16}, {11, 19, 19, 0, VT_TIMESTAMP, 16},
    };
    for (uint16_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cols[i].sqlType, want[i].type);
        EXPECT_EQ(cols[i].columnSize, want[i].size);
        EXPECT_EQ(cols[i].displaySize, want[i].display);
        EXPECT_EQ(cols[i].decimalDigits, want[i].digits);
        EXPECT_EQ(cols[i].valueType, want[i].vt);
        EXPECT_EQ(cols[i].bufferLength, want[i].buffer);
    }
}

// The text column is described as a long one and still comes in blocks of
// rows (one-row blocks are for the JDBC driver's own long columns).
TEST_F(Results, BlocksOfRowsAndEndOfData)
{
    int h = alloc();
    // 250 rows fetched in blocks of 100 must arrive as 100, 100 and 50.
    ASSERT_EQ(run(h, "select g, 'row ' || g from generate_series(1, 250) g"), 0) << drainErrors(h);
    ColDescView view{};
    ASSERT_EQ(stmtOps().GetColDescs(h, &view), 0);
    const uint16_t n = view.count;
    const ColDesc *cols = view.cols;
    ASSERT_EQ(n, 2);
    // -1 is the same type code tx gets in string mode 0.
    EXPECT_EQ(cols[1].sqlType, -1);
    int32_t total = 0;
    std::vector<int32_t> sizes;
    // Loops until the empty block that marks end of data. total carries the row numbering across
    // blocks, so each block must continue where the one before stopped.
    for (;;) {
        RowBlock b = fetch(h, 100);
        if (b.columnsUsed == 0) {
            RB_Free(&b);
            break;
        }
        ASSERT_EQ(b.columnsUsed, 2);
        for (int32_t r = 0; r < b.rowsUsed; ++r) {
            ++total;
            EXPECT_EQ(getCell<int32_t>(&b, 0, r), total);
            EXPECT_EQ(textOf(&b, 1, r), "row " + std::to_string(total));
        }
        sizes.push_back(b.rowsUsed);
        RB_Free(&b);
    }
    EXPECT_EQ(total, 250);
    EXPECT_EQ(sizes, (std::vector<int32_t>{100, 100, 50}));
    // After the end: empty blocks again and again.
    for (int i = 0; i < 2; ++i) {
        RowBlock b = fetch(h, 100);
        EXPECT_EQ(b.columnsUsed, 0);
        RB_Free(&b);
    }
}

TEST_F(Results, ExactlyFullBlockThenEmptyBlock)
{
    int h = alloc();
    ASSERT_EQ(run(h, "select g from generate_series(1, 5) g"), 0);
    // A block filled to exactly the 5 rows requested does not signal the end. Only the next fetch
    // returns the empty block.
    RowBlock b = fetch(h, 5);
    EXPECT_EQ(b.rowsUsed, 5);
    RB_Free(&b);
    b = fetch(h, 5);
    EXPECT_EQ(b.columnsUsed, 0);
    RB_Free(&b);
}

TEST_F(Results, MaximumRowsLimitsTheResult)
{
    int h = alloc();
    // Reaches the driver's own record through the statement handle table to set the limit
    // directly. Both the option and the value the run uses are set.
    DrvStmt *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h)));
    ASSERT_NE(s, nullptr);
    s->options.maxRows = s->run.rowLimit = 10;
    // 25 rows under a limit of 10: one fetch of up to 60 gets 10, and the next gets the
    // end-of-data block.
    ASSERT_EQ(run(h, "select g from generate_series(1, 25) g"), 0);
    RowBlock b = fetch(h, 60);
    EXPECT_EQ(b.rowsUsed, 10);
    RB_Free(&b);
    b = fetch(h, 60);
    EXPECT_EQ(b.columnsUsed, 0);
    RB_Free(&b);
}

// A SELECT without markers is described at prepare but runs at execute:
// rows added in between are in the result.
TEST_F(Results, SelectWithoutMarkersReflectsTheDataAtExecuteTime)
{
    psql("drop table if exists krs_sr_stale; create table krs_sr_stale (a int)");
    int h = alloc();
    // count(*) is prepared over an empty table, and the rows are inserted through psql only
    // afterwards.
    ASSERT_EQ(stmtOps().Prepare(h, "select count(*) from krs_sr_stale", nullptr, 0, nullptr), 0) << drainErrors(h);
    ColDescView view{};
    ASSERT_EQ(stmtOps().GetColDescs(h, &view), 0);
    const uint16_t n = view.count;
    EXPECT_EQ(n, 1);
    psql("insert into krs_sr_stale values (1), (2), (3)");
    ASSERT_EQ(stmtOps().Execute(h, nullptr), 0) << drainErrors(h);
    RowBlock b = fetch(h, 10);
    ASSERT_EQ(b.rowsUsed, 1);
    // count(*) is an int8, which comes back as text, as the i8 case shows; hence the comparison
    // with "3".
    EXPECT_EQ(textOf(&b, 0, 0), "3");
    RB_Free(&b);
    // Executed again after more rows: the new count.
    psql("insert into krs_sr_stale values (4)");
    ASSERT_EQ(stmtOps().Execute(h, nullptr), 0);
    b = fetch(h, 10);
    EXPECT_EQ(textOf(&b, 0, 0), "4");
    RB_Free(&b);
}

// A prepared statement's executions keep the description while their
// results describe alike, and describe anew a result that changed (a column
// added, a column's type changed) between executions.
TEST_F(Results, DescriptionKeptWhileTheResultDescribesAlike)
{
    psql("drop table if exists krs_sr_keep; create table krs_sr_keep (k int, v varchar(10)); "
         "insert into krs_sr_keep values (1, 'a')");
    int h = alloc();
    // The record is needed to read and mark s->result, the description the driver keeps.
    DrvStmt *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h)));
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(stmtOps().Prepare(h, "select * from krs_sr_keep", nullptr, 0, nullptr), 0) << drainErrors(h);
    // described copies names, SQL types and column sizes out of GetColDescs, so the vectors
    // outlive the view.
    auto described = [&](std::vector<std::string> *names, std::vector<int32_t> *types, std::vector<uint32_t> *sizes) {
        ColDescView view{};
        ASSERT_EQ(stmtOps().GetColDescs(h, &view), 0);
        const uint16_t n = view.count;
        const ColDesc *copy = view.cols;
        names->clear();
        types->clear();
        sizes->clear();
        for (uint16_t i = 0; i < n; ++i) {
            names->push_back(copy[i].name);
            types->push_back(copy[i].sqlType);
            sizes->push_back(copy[i].columnSize);
        }
    };
    std::vector<std::string> names;
    std::vector<int32_t> types;
    std::vector<uint32_t> sizes;
    ASSERT_EQ(stmtOps().Execute(h, nullptr), 0) << drainErrors(h);
    described(&names, &types, &sizes);
    EXPECT_EQ(names, (std::vector<std::string>{"k", "v"}));
    EXPECT_EQ(sizes[1], 10u);
    // A mark in the description held: an execution that built it anew would lose it.
    ASSERT_EQ(s->result.colCount, 2);
    // The true display size is kept so it can be restored before the fetch, so the rows are read
    // under the real description.
    const uint32_t display = s->result.cols[1].displaySize;
    s->result.cols[1].displaySize = 4321;
    for (int i = 0; i < 3; ++i) {
        // Each repetition closes the cursor first, since the previous execution's result is still
        // open.
        ASSERT_EQ(stmtOps().CloseCursor(h), 0);
        ASSERT_EQ(stmtOps().Execute(h, nullptr), 0) << drainErrors(h);
        ASSERT_EQ(s->result.colCount, 2);
        EXPECT_EQ(s->result.cols[1].displaySize, 4321u) << "execution " << i + 2 << " keeps the description";
    }
    s->result.cols[1].displaySize = display;
    RowBlock b = fetch(h, 10);
    ASSERT_EQ(b.rowsUsed, 1);
    EXPECT_EQ(textOf(&b, 1, 0), "a");
    RB_Free(&b);

    // Each change is applied through psql between executions. vSize is the expected size of the
    // second column. The rename keeps the types alike but changes a name, and the new name must
    // show. The row (1, 'a') survives every change, and w is NULL in it.
    const struct Change {
        const char *sql;
        std::vector<std::string> names;
        uint32_t vSize;
    } changes[] = {
        {"alter table krs_sr_keep add column w int", {"k", "v", "w"}, 10},
        {"alter table krs_sr_keep alter column v type varchar(30)", {"k", "v", "w"}, 30},
        {"alter table krs_sr_keep rename column v to vv", {"k", "vv", "w"}, 30},
    };
    for (const Change &c : changes) {
        ASSERT_EQ(stmtOps().CloseCursor(h), 0);
        psql(c.sql);
        ASSERT_EQ(stmtOps().Execute(h, nullptr), 0) << c.sql << drainErrors(h);
        described(&names, &types, &sizes);
        EXPECT_EQ(names, c.names) << c.sql;
        ASSERT_GE(sizes.size(), 2u);
        EXPECT_EQ(sizes[1], c.vSize) << c.sql;
        b = fetch(h, 10);
        // The block must carry as many columns as the new description names.
        EXPECT_EQ(b.columnsUsed, c.names.size()) << c.sql;
        ASSERT_EQ(b.rowsUsed, 1) << c.sql;
        EXPECT_EQ(textOf(&b, 1, 0), "a") << c.sql;
        RB_Free(&b);
    }
}

// A freed statement leaves its description to the connection: the next
// statement whose result describes alike takes it rather than describing
// anew, and reads its own rows; a result that changed (a column's type),
// or of other columns, is described anew.
TEST_F(Results, FreedStatementsDescriptionServesTheNextWhileAlike)
{
    psql("drop table if exists krs_sr_spare; create table krs_sr_spare (k int, v varchar(10)); "
         "insert into krs_sr_spare values (1, 'a'), (2, 'b')");
    const std::string sql = "select k, v from krs_sr_spare order by k";
    // record maps a handle to the driver's statement record, so the test can read and mark its
    // result directly.
    auto record = [](int h) { return static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h))); };
    int h = alloc();
    // The last argument to run selects direct execution of the text, the way
    // DirectTextsShareOnePlainStatement uses it.
    ASSERT_EQ(run(h, sql, nullptr, {}, true), 0) << drainErrors(h);
    ASSERT_EQ(record(h)->result.colCount, 2);
    // A mark in the description: a statement that describes anew has none.
    record(h)->result.cols[1].displaySize = 4321;
    // Freed with a row unread.
    RowBlock b = fetch(h, 1);
    EXPECT_EQ(textOf(&b, 1, 0), "a");
    RB_Free(&b);
    ASSERT_EQ(stmtOps().FreeStmt(h), 0);

    const struct Step {
        const char *change;  // run through psql first, or null
        const char *sql;
        std::vector<std::string> names;
        uint32_t vSize;
        bool marked;  // the description left by the statement before
    } steps[] = {
        {nullptr, "select k, v from krs_sr_spare order by k", {"k", "v"}, 10, true},
        {nullptr, "select k, v from krs_sr_spare where k > 0 order by k", {"k", "v"}, 10, true},
        {"alter table krs_sr_spare alter column v type varchar(30)", "select k, v from krs_sr_spare order by k",
         {"k", "v"}, 30, false},
        {nullptr, "select v, k from krs_sr_spare order by k", {"v", "k"}, 30, false},
    };
    // The second step has another text but the same columns and types, and still inherits the
    // mark: sharing goes by the result's description, not by the SQL text. The third step, after a
    // type change, gets a fresh description with size 30. The fourth lists the same columns in
    // another order and is also described anew.
    for (const Step &step : steps) {
        if (step.change)
            psql(step.change);
        h = alloc();
        ASSERT_EQ(run(h, step.sql, nullptr, {}, true), 0) << step.sql << drainErrors(h);
        DrvStmt *s = record(h);
        ASSERT_EQ(s->result.colCount, step.names.size()) << step.sql;
        // vc is where v lies in this step's result: column 1, or column 0 when v is listed first.
        const int vc = step.names[0] == "v" ? 0 : 1;
        for (size_t i = 0; i < step.names.size(); ++i)
            EXPECT_EQ(std::string(s->result.cols[i].name), step.names[i]) << step.sql;
        EXPECT_EQ(s->result.cols[vc].columnSize, step.vSize) << step.sql;
        EXPECT_EQ(s->result.cols[vc].displaySize == 4321, step.marked) << step.sql;
        b = fetch(h, 10);
        ASSERT_EQ(b.rowsUsed, 2) << step.sql;
        EXPECT_EQ(textOf(&b, vc, 0), "a") << step.sql;
        EXPECT_EQ(textOf(&b, vc, 1), "b") << step.sql;
        RB_Free(&b);
        // The mark goes on to the next statement with the description.
        s->result.cols[vc].displaySize = 4321;
        ASSERT_EQ(stmtOps().FreeStmt(h), 0);
    }
}

// A freed statement's plain Java statement serves the next statement's
// plain text when the freed one asked nothing of its own of it: one with a
// row limit or a query timeout is closed with its handle, and the next
// statement runs under its own settings alone.
TEST_F(Results, FreedStatementsPlainJavaStatementServesTheNextWithoutItsSettings)
{
    auto record = [](int h) { return static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h))); };
    // The JNI environment of this thread, used to compare Java objects across steps.
    JNIEnv *jenv = jvmThreadEnv();
    // Step 3 runs under a row limit of 1 on step 2's object, and the limit gets that object closed
    // with its handle, so step 4 gets a new one. Step 5's one-second timeout likewise closes its
    // object. Step 6's pg_sleep(1.2) then succeeds, which a one-second timeout carried over would
    // not allow.
    const struct Step {
        int32_t rowLimit;
        int32_t timeout;
        const char *sql;
        int rows;      // rows fetched, -1 when the run fails
        bool shared;   // runs on the Java statement of the step before
    } steps[] = {
        {0, 0, "select g from generate_series(1, 3) g", 3, false},
        {0, 0, "select g from generate_series(1, 3) g", 3, true},
        {1, 0, "select g from generate_series(1, 3) g", 1, true},
        {0, 0, "select g from generate_series(1, 3) g", 3, false},
        {0, 1, "select 1", 1, true},
        {0, 0, "select pg_sleep(1.2)", 1, false},
        {0, 0, "select g from generate_series(1, 3) g", 3, true},
    };
    // A global reference keeps the previous step's Java statement valid after its handle is freed,
    // so IsSameObject compares against that very object.
    jobject before = nullptr;
    for (const Step &step : steps) {
        const int h = alloc();
        DrvStmt *s = record(h);
        s->options.maxRows = s->run.rowLimit = step.rowLimit;
        s->run.queryTimeout = step.timeout;
        ASSERT_EQ(run(h, step.sql, nullptr, {}, true), 0) << step.sql << drainErrors(h);
        ASSERT_NE(jenv, nullptr);
        ASSERT_TRUE(s->run.stmt);
        // On the first step before is null, so shared must be false.
        EXPECT_EQ(before && jenv->IsSameObject(before, s->run.stmt), step.shared) << step.sql;
        RowBlock b = fetch(h, 10);
        EXPECT_EQ(b.rowsUsed, step.rows) << step.sql;
        RB_Free(&b);
        // The old reference is released before one is taken to this step's object, so one global
        // reference is held at a time. The last one is released after the loop.
        if (before)
            jenv->DeleteGlobalRef(before);
        before = jenv->NewGlobalRef(s->run.stmt);
        ASSERT_EQ(stmtOps().FreeStmt(h), 0);
    }
    jenv->DeleteGlobalRef(before);
}

TEST_F(Results, DescribeErrorAtPrepareIsReportedAndDescriptionsStayOn)
{
    int h = alloc();
    // 42P01 is PostgreSQL's SQLSTATE for an undefined table.
    EXPECT_NE(stmtOps().Prepare(h, "select * from krs_no_such_table", nullptr, 0, nullptr), 0);
    std::string diag = drainErrors(h);
    EXPECT_NE(diag.find("42P01"), std::string::npos) << diag;
    // useGetMetaData on the connection record stays 1 after the failure. The next Prepare is then
    // still described at prepare time, as the column count of 2 shows.
    DrvConn *c = static_cast<DrvConn *>(HT_Lookup(&drvConnTable, static_cast<uint32_t>(conn)));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->useGetMetaData, 1);
    ASSERT_EQ(stmtOps().Prepare(h, "select 1 as one, 'x' as two", nullptr, 0, nullptr), 0) << drainErrors(h);
    ColDescView view{};
    ASSERT_EQ(stmtOps().GetColDescs(h, &view), 0);
    const uint16_t n = view.count;
    EXPECT_EQ(n, 2);
}

TEST_F(Results, StatementSequenceErrors)
{
    // A fresh statement, with nothing prepared or executed.
    int h = alloc();
    RowBlock b{};
    EXPECT_EQ(stmtOps().Fetch(h, ERR_TABLE_NOT_FOUND, &b), ERR_FUNCTION_SEQUENCE) << "no pending result";
    EXPECT_EQ(stmtOps().Execute(h, nullptr), ERR_FUNCTION_SEQUENCE) << "not prepared";
    EXPECT_EQ(stmtOps().MoreResults(h), ERR_NO_MORE_RESULTS);
    char name[32];
    int16_t len = 0;
    EXPECT_EQ(stmtOps().GetCursorName(h, name, sizeof name, &len), 22);
    // For a handle the table does not hold, Fetch, Prepare and Cancel all answer
    // ERR_INVALID_ARGUMENT.
    EXPECT_EQ(stmtOps().Fetch(0x00CC0999, ERR_TABLE_NOT_FOUND, &b), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(stmtOps().Prepare(0x00CC0999, "select 1", nullptr, 0, nullptr), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(stmtOps().NotCapable(h, 0, 0, nullptr), ERR_NOT_CAPABLE);
    // Cancel on an idle statement succeeds.
    EXPECT_EQ(stmtOps().Cancel(h), 0);
    EXPECT_EQ(stmtOps().Cancel(0x00CC0999), ERR_INVALID_ARGUMENT);
    ASSERT_EQ(stmtOps().Prepare(h, "select * from (values (1)) v(a) where a = ?", nullptr, 0, nullptr), 0);
    EXPECT_EQ(stmtOps().Execute(h, nullptr), ERR_WRONG_PARAMETER_COUNT) << "markers but no parameter values";
    // The escape has no closing brace, and Prepare rejects it.
    EXPECT_EQ(stmtOps().Prepare(h, "select {fn ucase('a')", nullptr, 0, nullptr), ERR_SYNTAX_OR_ACCESS);
}

TEST_F(Results, QueryTimeoutSetBeforePrepareApplies)
{
    int h = alloc();
    DrvStmt *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h)));
    // The one-second timeout is set on the record before Prepare. The 30-second sleep must then be
    // canceled, with SQLSTATE 57014 in the diagnostics.
    s->run.queryTimeout = 1;
    ASSERT_EQ(stmtOps().Prepare(h, "select pg_sleep(30)", nullptr, 0, nullptr), 0) << drainErrors(h);
    EXPECT_NE(stmtOps().Execute(h, nullptr), 0);
    EXPECT_NE(drainErrors(h).find("57014"), std::string::npos) << "canceled by the timeout";
}

TEST_F(Results, ReadOnlyConnectionRefusesAllButSelect)
{
    // openExtra(0, 1) opens a read-only connection. The DDL is refused already at Prepare, while a
    // SELECT still prepares.
    int ro = openExtra(0, 1);
    int h = alloc(ro);
    EXPECT_EQ(stmtOps().Prepare(h, "create table krs_sr_ro (a int)", nullptr, 0, nullptr), ERR_READ_ONLY_CONNECTION);
    EXPECT_EQ(stmtOps().Prepare(h, "select 1", nullptr, 0, nullptr), 0);
}

TEST_F(Results, UpdateCountsAndMoreResults)
{
    psql("drop table if exists krs_sr_upd; create table krs_sr_upd (a int); insert into krs_sr_upd select generate_series(1, 7)");
    int h = alloc();
    // Of the values 1 to 7, the five above 2 are updated, hence rowCount 5.
    ASSERT_EQ(run(h, "update krs_sr_upd set a = a + 1 where a > 2"), 0) << drainErrors(h);
    DrvStmt *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h)));
    EXPECT_EQ(s->run.rowCount, 5);
    ColDescView view{0, 9, nullptr};
    EXPECT_EQ(stmtOps().GetColDescs(h, &view), 0);
    const uint16_t n = view.count;
    EXPECT_EQ(n, 0);
    RowBlock b = fetch(h, 10);
    EXPECT_EQ(b.columnsUsed, 0) << "nothing to fetch after an update count";
    RB_Free(&b);
    EXPECT_EQ(stmtOps().MoreResults(h), ERR_NO_MORE_RESULTS);
    // A statement without markers that is no DML runs as a plain Statement.
    ASSERT_EQ(run(h, "create temporary table krs_sr_plain (a int)"), 0) << drainErrors(h);
    ASSERT_EQ(run(h, "with x as (select 5 as v) select v from x"), 0) << drainErrors(h);
    b = fetch(h, 10);
    ASSERT_EQ(b.rowsUsed, 1);
    EXPECT_EQ(getCell<int32_t>(&b, 0, 0), 5);
    RB_Free(&b);
}

// Texts run directly without markers share one plain Java statement, which
// keeps the row limit it was given, whatever each text is (a query, a
// definition, DML, one that fails); a text with markers, or one prepared,
// gets a prepared statement of its own, and the next direct text a plain
// one again.
TEST_F(Results, DirectTextsShareOnePlainStatement)
{
    int h = alloc();
    DrvStmt *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h)));
    ASSERT_NE(s, nullptr);
    // A row limit of 2, set in both fields: every query below that returns more rows is cut to 2.
    s->options.maxRows = s->run.rowLimit = 2;
    // direct passes the last argument of run for direct execution. The plain run call further down
    // is the prepared path.
    auto direct = [&](const std::string &sql, RowBlock *params = nullptr,
                      const std::vector<ParamTypeDesc> &types = {}) {
        return run(h, sql, params, types, true);
    };
    // rows fetches one block of up to 60 rows, frees it and returns how many rows came.
    auto rows = [&] {
        RowBlock b = fetch(h, 60);
        const uint32_t n = b.rowsUsed;
        RB_Free(&b);
        return n;
    };
    ASSERT_EQ(direct("select g from generate_series(1, 5) g"), 0) << drainErrors(h);
    EXPECT_EQ(rows(), 2u);
    JNIEnv *jenv = s->env;
    // A global reference to the first plain Java statement, for same() to compare against after
    // later runs.
    jobject first = jenv->NewGlobalRef(s->run.stmt.get());
    auto same = [&] { return jenv->IsSameObject(first, s->run.stmt.get()) == JNI_TRUE; };
    struct Step {
        const char *sql;
        int rc;
        int rows;  // fetched, -1 for a row count
        bool shared;
    } const kSteps[] = {
        {"select 'a' as x", 0, 1, true},
        {"create temporary table krs_sr_one (v int)", 0, -1, true},
        {"insert into krs_sr_one values (1), (2), (3)", 0, -1, true},
        {"select v from krs_sr_one", 0, 2, true},
        {"select nothing_here from krs_sr_one", ERR_SYNTAX_OR_ACCESS, -1, true},
        {"select 2", 0, 1, true},
    };
    // rows -1 means nothing is fetched. The failing select must still leave the shared statement
    // in place.
    for (const Step &st : kSteps) {
        SCOPED_TRACE(st.sql);
        const int rc = direct(st.sql);
        // Only success or failure is compared, not the exact code. Errors are drained every step
        // so none carry into the next.
        EXPECT_EQ(rc != 0, st.rc != 0) << drainErrors(h);
        drainErrors(h);
        EXPECT_EQ(same(), st.shared);
        if (rc == 0 && st.rows >= 0) {
            EXPECT_EQ(rows(), static_cast<uint32_t>(st.rows));
        }
    }
    // The last step, a query, leaves rowCount at 0, not at the insert's 3.
    EXPECT_EQ(s->run.rowCount, 0);
    // One parameter row holding the int32 3, which matches the single row v = 3.
    RowBlock *p = newParamBlock({{VT_LONG, 4}}, 1);
    putCell<int32_t>(p, 0, 0, 3);
    ASSERT_EQ(direct("select v from krs_sr_one where v = ?", p, {ptype(4)}), 0) << drainErrors(h);
    EXPECT_FALSE(same()) << "a text with markers is prepared";
    EXPECT_EQ(rows(), 1u);
    ASSERT_EQ(run(h, "select v from krs_sr_one"), 0) << drainErrors(h);
    EXPECT_FALSE(same()) << "a prepared text";
    EXPECT_EQ(rows(), 2u);
    jenv->DeleteGlobalRef(first);
    // After the prepared runs, the next direct text gets a plain statement again. first is retaken
    // from it, so the update can be checked as sharing it.
    ASSERT_EQ(direct("select v from krs_sr_one"), 0) << drainErrors(h);
    first = jenv->NewGlobalRef(s->run.stmt.get());
    ASSERT_EQ(direct("update krs_sr_one set v = v + 1"), 0) << drainErrors(h);
    EXPECT_TRUE(same());
    // The update adds 1 to all three rows, so rowCount is 3, and the next select is still cut to 2
    // rows.
    EXPECT_EQ(s->run.rowCount, 3);
    ASSERT_EQ(direct("select v from krs_sr_one"), 0) << drainErrors(h);
    EXPECT_EQ(rows(), 2u) << "the row limit still holds";
    jenv->DeleteGlobalRef(first);
}

TEST_F(Results, ColumnAttributesCarryOnlyInformation)
{
    int h = alloc();
    ASSERT_EQ(run(h, "select 1 as a, 'x'::text as b"), 0);
    ColDescView cols{};
    int16_t attrs = 0;
    TypedValue *table = nullptr;
    // A null table pointer is refused with ERR_INVALID_ARGUMENT.
    EXPECT_EQ(stmtOps().ColAttributes(h, &cols, &attrs, nullptr), ERR_INVALID_ARGUMENT);
    // On success attrs counts the entries in table, and the caller owns them: each entry's value
    // is freed with TV_FreeValue and the array with free.
    ASSERT_EQ(stmtOps().ColAttributes(h, &cols, &attrs, &table), 0) << drainErrors(h);
    EXPECT_EQ(cols.count, 2);
    ASSERT_GT(attrs, 0);
    bool updatableDefault = false;
    for (int16_t i = 0; i < attrs; ++i) {
        EXPECT_GT(table[i].attrId, 0) << "only reported attributes";
        EXPECT_NE(table[i].attrId, 13);
        if (table[i].attrId == 10 && table[i].column == 0)
            updatableDefault = table[i].value.integer == 2;
        TV_FreeValue(&table[i]);
    }
    EXPECT_TRUE(updatableDefault);
    free(table);
}

// Makes the VM refuse, while it lives, a global reference to any ResultSet,
// as a VM out of room for references does: the calling thread's JNI
// function table is a copy whose NewGlobalRef answers NULL for them.
class RefusedResultSetRefs {
public:
    // Keeps the thread's function table in saved_ and installs table_, a copy of it in which only
    // NewGlobalRef is replaced.
    explicit RefusedResultSetRefs(JNIEnv *env) : env_(env), saved_(env->functions)
    {
        jclass rs = env->FindClass("java/sql/ResultSet");
        // The ResultSet class is held as a global reference so it stays valid for the replacement;
        // the local reference is released at once.
        resultSet_ = static_cast<jclass>(env->NewGlobalRef(rs));
        env->DeleteLocalRef(rs);
        real_ = saved_;
        table_ = *saved_;
        // A lambda without captures converts to the plain function pointer the JNI table holds, so
        // its state lives in the static members real_ and resultSet_. A ResultSet gets nullptr;
        // any other object, and null, goes to the original function.
        table_.NewGlobalRef = [](JNIEnv *e, jobject o) -> jobject {
            if (o && real_->IsInstanceOf(e, o, resultSet_))
                return nullptr;
            return real_->NewGlobalRef(e, o);
        };
        // From here every JNI call through this env uses table_.
        env->functions = &table_;
    }
    ~RefusedResultSetRefs()
    {
        // Putting saved_ back ends the refusal.
        env_->functions = saved_;
        env_->DeleteGlobalRef(resultSet_);
    }

private:
    JNIEnv *env_;
    const JNINativeInterface_ *saved_;
    // These are static so the captureless lambda can reach them. A second live instance would
    // overwrite them while the first one's env still points at table_.
    static inline JNINativeInterface_ table_{};
    static inline const JNINativeInterface_ *real_ = nullptr;
    static inline jclass resultSet_ = nullptr;
};

// Each result a statement reaches, by its execution or by a move to the
// next one, is taken alike: rows held and described, an update count with
// nothing to fetch.  A VM that refuses a reference to the rows fails the
// step with ERR_MEMORY_ALLOCATION wherever the rows come; a move to the next
// result used to go on with no rows and no columns, losing them unsaid.
TEST_F(Results, EveryResultIsTakenAlikeAndRowsThatCannotBeHeldFail)
{
    psql("drop table if exists krs_sr_more; create table krs_sr_more (a int); "
         "insert into krs_sr_more values (1), (2)");
    // moves counts the MoreResults calls needed to reach the rows. The third text's first result
    // is an update count.
    const struct Case {
        const char *what;
        const char *sql;
        int moves;  // moves to the next result before the rows
    } cases[] = {
        {"rows of a SELECT", "select a from krs_sr_more order by a", 0},
        {"rows a DML statement returns", "update krs_sr_more set a = a returning a", 0},
        {"rows after an update count", "update krs_sr_more set a = a; select a from krs_sr_more order by a", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int h = alloc();
        int rc = stmtOps().Prepare(h, c.sql, nullptr, 0, nullptr);
        ASSERT_EQ(rc, 0) << drainErrors(h);
        {
            RefusedResultSetRefs refused(jvmThreadEnv());
            rc = stmtOps().Execute(h, nullptr);
            for (int m = 0; m < c.moves && rc == 0; ++m)
                rc = stmtOps().MoreResults(h);
        }
        // Whichever call met the rows must return ERR_MEMORY_ALLOCATION. The move loop stops at
        // the first failure.
        EXPECT_EQ(rc, ERR_MEMORY_ALLOCATION) << drainErrors(h);
        // Nothing is left broken: the statement runs again and hands out its rows.
        ASSERT_EQ(stmtOps().CloseCursor(h), 0);
        ASSERT_EQ(stmtOps().Execute(h, nullptr), 0) << drainErrors(h);
        for (int m = 0; m < c.moves; ++m)
            ASSERT_EQ(stmtOps().MoreResults(h), 0) << drainErrors(h);
        ColDescView view{};
        ASSERT_EQ(stmtOps().GetColDescs(h, &view), 0);
        const uint16_t n = view.count;
        EXPECT_EQ(n, 1);
        RowBlock b = fetch(h, 10);
        ASSERT_EQ(b.rowsUsed, 2);
        // Row 1 holds 2, since the "set a = a" updates leave the values 1 and 2.
        EXPECT_EQ(getCell<int32_t>(&b, 0, 1), 2);
        RB_Free(&b);
        EXPECT_EQ(stmtOps().FreeStmt(h), 0);
    }

    // Rows, then an update count: the count is the result's own, with no
    // columns and nothing to fetch.
    int h = alloc();
    // Two statements in one text: the first result is the two rows, the second an update count of
    // 2.
    ASSERT_EQ(run(h, "select a from krs_sr_more; update krs_sr_more set a = a + 1"), 0) << drainErrors(h);
    RowBlock b = fetch(h, 10);
    EXPECT_EQ(b.rowsUsed, 2);
    RB_Free(&b);
    ASSERT_EQ(stmtOps().MoreResults(h), 0) << drainErrors(h);
    DrvStmt *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h)));
    ASSERT_NE(s, nullptr);
    // DS_COUNTED in the record's flags marks the current result as a count.
    EXPECT_TRUE(s->flags & DS_COUNTED);
    EXPECT_EQ(s->run.rowCount, 2);
    ColDescView view{0, 9, nullptr};
    EXPECT_EQ(stmtOps().GetColDescs(h, &view), 0);
    const uint16_t n = view.count;
    EXPECT_EQ(n, 0);
    b = fetch(h, 10);
    EXPECT_EQ(b.columnsUsed, 0);
    RB_Free(&b);
    // After the count there is no third result.
    EXPECT_EQ(stmtOps().MoreResults(h), ERR_NO_MORE_RESULTS);
}
} // namespace
