// The cursor library's combined operations over the JDBC back end and
// PostgreSQL: execute and describe with the rowset size the back end settles
// on, long text values set aside from a rowset and read back in pieces (text
// and wide text), batches stopped by a SELECT or by a call that returns
// rows, allocate-and-prepare failing onto the connection, and the rowset
// layout.
#include "tests/jvm/scs_support.h"

#include "odbc/contract/cursor_state.h"
#include "odbc/contract/typed_value.h"

namespace {

// The diagnostics of a handle as the library hands them out.
std::string scsErrors(int h)
{
    // Zero-initialised so that count is 0 and texts is null if GetErrors fills nothing in.
    ErrReport rep{};
    // A failed GetErrors gives "<no report>", so it can't be mistaken for a handle that simply has
    // no diagnostics.
    if (scsOps().GetErrors(h, &rep) != 0)
        return "<no report>";
    std::string all;
    // Each text is copied with a newline after it and then freed; a null entry adds nothing. The
    // caller owns both the texts and the array.
    for (uint32_t i = 0; i < rep.count; ++i) {
        all += rep.texts[i] ? std::string(rep.texts[i]) + "\n" : "";
        free(rep.texts[i]);
    }
    // The array is freed only after all its entries have been freed.
    free(rep.texts);
    return all;
}

void setOption(int h, int option, int32_t v)
{
    // The value goes in by pointer as a 32-bit int. A back end that settles on another value
    // answers ERR_OPTION_VALUE_CHANGED, and that passes here as well as plain success.
    const int rc = scsOps().SetOption(h, DrvInt(DrvStmtOption(option)), &v);
    EXPECT_TRUE(rc == 0 || rc == ERR_OPTION_VALUE_CHANGED) << rc;
}

// Before each test, builds three tables and two routines through psql. Its helpers open statements
// with cursor options, read set-aside cells in pieces, and count the rows a batch left behind.
class ScsCombined : public StmtTest {
protected:
    void SetUp() override
    {
        StmtTest::SetUp();
        // If the base setup failed or skipped the test, no tables are built.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Notices from DROP IF EXISTS are silenced, so a clean run prints nothing. scs_long holds
        // 60000, 60001 and 70000 'x', 'y' and 'w' bytes in rows 1, 2 and 4, a NULL in row 3, and
        // 60001 two-byte characters in row 5.
        const std::string out = psql(
            "SET client_min_messages = warning;\n"
            "DROP TABLE IF EXISTS scs_combo, scs_long, scs_batch;\n"
            "CREATE TABLE scs_combo (id int PRIMARY KEY, name varchar(20));\n"
            "INSERT INTO scs_combo SELECT g, 'row ' || g FROM generate_series(1, 12) g;\n"
            "CREATE TABLE scs_long (id int PRIMARY KEY, t text);\n"
            "INSERT INTO scs_long VALUES (1, repeat('x', 60000)), (2, repeat('y', 60000) || 'Z'),\n"
            "  (3, NULL), (4, repeat('w', 69999) || 'E'), (5, repeat(chr(233), 60001));\n"
            "CREATE TABLE scs_batch (id int);\n"
            "CREATE OR REPLACE FUNCTION scs_batch_add(a int) RETURNS void LANGUAGE sql AS\n"
            "  'INSERT INTO scs_batch VALUES (a)';\n"
            "CREATE OR REPLACE PROCEDURE scs_batch_proc(a int) LANGUAGE sql AS\n"
            "  'INSERT INTO scs_batch VALUES (a)';\n");
        // Any output at all means one of the statements failed.
        ASSERT_EQ(out, "");
    }

    // A statement of the library with the cursor options set.
    int cursor(int on, int32_t type, int32_t concurrency, int32_t rowset)
    {
        int h = 0;
        // With no text, AllocPrepare only allocates the statement. Concurrency comes before type
        // here, the reverse of the names' order.
        EXPECT_EQ(scsOps().AllocPrepare(on, nullptr, concurrency, type, &h), 0) << drainErrors(on);
        // A rowset of 0 leaves the back end's rowset size untouched.
        if (rowset)
            setOption(h, SQL_ROWSET_SIZE, rowset);
        return h;
    }

    // Every piece of a cell in pieces of n; the lengths left before each.
    std::string readAll(int h, uint16_t col, uint32_t row, int64_t n, std::vector<int32_t> *lefts,
                        uint32_t *valueType = nullptr)
    {
        std::string all;
        // At most 100 calls, so a reader that never ends fails the test instead of hanging it.
        for (int guard = 0; guard < 100; ++guard) {
            void *piece = nullptr;
            uint32_t size = 0, vt = 0;
            int32_t left = 0;
            EXPECT_EQ(scsOps().LongData(h, col, row, n, &piece, &size, &vt, &left), 0);
            // Every call's left count is kept, the last one included. For 60001 bytes in pieces of
            // 25000 this gives 60001, 35001, 10001, 0.
            lefts->push_back(left);
            if (valueType)
                *valueType = vt;
            // A null piece ends the cell. The caller owns each piece, so it is freed after
            // appending.
            if (!piece)
                break;
            all.append(static_cast<char *>(piece), size);
            free(piece);
        }
        return all;
    }

    int32_t countBatchRows()
    {
        // atoi reads the leading count and stops at whatever follows it.
        return std::atoi(psql("SELECT count(*) FROM scs_batch").c_str());
    }
};

} // namespace

TEST_F(ScsCombined, ExecDescribeOfASelectWithAParameter)
{
    // Static and read-only, with the rowset size left for ExecDescribe to report.
    int h = cursor(conn, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0);
    // One parameter row of one 4-byte VT_LONG column, set to 7, so the query matches ids 1 to 7.
    RowBlock *params = newParamBlock({{VT_LONG, 4}}, 1);
    putCell<int32_t>(params, 0, 0, 7);
    ParamTypeDesc t = ptype(SQL_INTEGER);
    t.cType = SQL_C_LONG;
    // More rows than the back end allows in a rowset: it settles on its limit.
    int32_t rowset = 1000;
    uint16_t ncols = 0, nparams = 0;
    ColDesc *cols = nullptr, *pdescs = nullptr;
    int32_t rowCount = -1;
    ASSERT_EQ(scsOps().ExecDescribe(h, nullptr, "SELECT id, name FROM scs_combo WHERE id <= ? ORDER BY id", params, 1, &t,
                                    &rowset, &ncols, &cols, &nparams, &pdescs, &rowCount),
              0)
        << drainErrors(h);
    // The 1000 asked for comes back as the back end's limit of 100.
    EXPECT_EQ(rowset, 100);
    ASSERT_EQ(ncols, 2);
    EXPECT_STREQ(cols[0].name, "id");
    EXPECT_EQ(cols[0].sqlType, SQL_INTEGER);
    EXPECT_STREQ(cols[1].name, "name");
    EXPECT_EQ(cols[1].sqlType, SQL_VARCHAR);
    // varchar(20) reports a column size of 20.
    EXPECT_EQ(cols[1].columnSize, 20u);
    EXPECT_EQ(nparams, 1);
    // The static cursor has read its whole result.
    EXPECT_EQ(rowCount, 7);
    CD_Free(cols, ncols);
    CD_Free(pdescs, nparams);

    // The layout of its rowsets.
    uint16_t n = 0;
    ColDesc *layout = nullptr;
    RowBlock block{};
    ASSERT_EQ(scsOps().DescribeRowset(h, &n, &layout, &block), 0) << drainErrors(h);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(layout[0].valueType, VT_LONG);
    EXPECT_EQ(layout[0].bufferLength, 4u);
    // The layout agrees with the block DescribeRowset built. The text column is at least one byte
    // wider than its declared size of 20.
    EXPECT_EQ(layout[1].valueType, block.columns[1].valueType);
    EXPECT_EQ(layout[1].bufferLength, block.columns[1].width);
    EXPECT_GE(layout[1].bufferLength, 21u);
    CD_Free(layout, n);
    RB_Free(&block);

    // The rows are there to fetch.
    RowsetCache *rs = nullptr;
    int rows = 0, total = 0;
    // Absolute row 5 with a 100-row rowset over 7 rows holds rows 5 to 7, which is 3 rows.
    ASSERT_EQ(scsOps().ScrollFetchLong(h, &rs, 5, &rows, &total, SQL_FETCH_ABSOLUTE), 0) << drainErrors(h);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(total, 7);
    EXPECT_EQ(getCell<int32_t>(rs->block, 0, 0), 5);
    RS_Free(&rs);
    EXPECT_EQ(scsOps().FreeStmt(h), 0);

    // With the column attributes, on a forward-only statement whose rowset
    // size stays as it is.
    h = cursor(conn, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 0);
    params = newParamBlock({{VT_LONG, 4}}, 1);
    putCell<int32_t>(params, 0, 0, 3);
    // Reset, since the first call overwrote rowset with 100. On a forward-only statement the 1000
    // comes back unchanged.
    rowset = 1000;
    int16_t nattrs = 0;
    TypedValue *attrs = nullptr;
    ASSERT_EQ(scsOps().ExecDescribeEx(h, nullptr, "SELECT name FROM scs_combo WHERE id = ?", params, 1, &t, &rowset, &ncols,
                                      &cols, &nparams, &pdescs, &rowCount, &nattrs, &attrs),
              0)
        << drainErrors(h);
    EXPECT_EQ(rowset, 1000);
    EXPECT_EQ(ncols, 1);
    EXPECT_EQ(nparams, 1);
    EXPECT_GT(nattrs, 0);
    // Each attribute's value is freed, then the array.
    for (int16_t i = 0; i < nattrs; ++i)
        TV_FreeValue(&attrs[i]);
    free(attrs);
    CD_Free(cols, ncols);
    CD_Free(pdescs, nparams);
    // id = 3 matches only one row, whose name is "row 3".
    RowBlock one = fetch(h, 1);
    EXPECT_EQ(textOf(&one, 0, 0), "row 3");
    RB_Free(&one);
    EXPECT_EQ(scsOps().FreeStmt(h), 0);
}

TEST_F(ScsCombined, LongTextBeyondTheLimitIsSetAsideAndReadInPieces)
{
    // With a rowset of 4, rows 1 to 4 come in one fetch.
    int h = cursor(conn, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 4);
    ASSERT_EQ(scsOps().Prepare(h, "SELECT id, t FROM scs_long WHERE id < 5 ORDER BY id", nullptr, 0, nullptr), 0) << drainErrors(h);
    ASSERT_EQ(scsOps().Execute(h, nullptr), 0) << drainErrors(h);
    RowsetCache *rs = nullptr;
    int rows = 0, total = 0;
    ASSERT_EQ(scsOps().ScrollFetchLong(h, &rs, 1, &rows, &total, SQL_FETCH_ABSOLUTE), 0) << drainErrors(h);
    ASSERT_EQ(rows, 4);
    ASSERT_EQ(rs->block->columns[1].valueType, VT_HEAP_TEXT);
    // Exactly 60000 bytes stay in the rowset; 60001 and 70000 are set aside.
    EXPECT_EQ(indOf(rs->block, 1, 0), RB_IND_VALUE);
    EXPECT_EQ(textOf(rs->block, 1, 0), std::string(60000, 'x'));
    EXPECT_EQ(indOf(rs->block, 1, 1), RB_IND_LONG);
    EXPECT_EQ(indOf(rs->block, 1, 2), RB_IND_NULL);
    EXPECT_EQ(indOf(rs->block, 1, 3), RB_IND_LONG);

    std::vector<int32_t> lefts;
    uint32_t vt = 0;
    // Row 2 is 60001 bytes. Pieces of 25000 leave 60001, 35001 and 10001 before them, then 0 with
    // no piece.
    EXPECT_EQ(readAll(h, 2, 2, 25000, &lefts, &vt), std::string(60000, 'y') + "Z");
    EXPECT_EQ(lefts, (std::vector<int32_t>{60001, 35001, 10001, 0}));
    // Pieces come as VT_CHAR, even though the rowset column is VT_HEAP_TEXT.
    EXPECT_EQ(vt, static_cast<uint32_t>(VT_CHAR));

    // Another cell starts at its beginning, and so does the first one again.
    void *piece = nullptr;
    uint32_t size = 0;
    int32_t left = 0;
    // A first read of row 4 reports all 70000 bytes left and gives 10 of them.
    ASSERT_EQ(scsOps().LongData(h, 2, 4, 10, &piece, &size, &vt, &left), 0);
    EXPECT_EQ(left, 70000);
    EXPECT_EQ(std::string(static_cast<char *>(piece), size), std::string(10, 'w'));
    free(piece);
    lefts.clear();
    // Back on row 2, reading starts over at 60001: one piece of 60000, then 1, then 0.
    const std::string again = readAll(h, 2, 2, 60000, &lefts);
    EXPECT_EQ(again.size(), 60001u);
    EXPECT_EQ(lefts, (std::vector<int32_t>{60001, 1, 0}));
    lefts.clear();
    // Row 4 also starts over after the switch, so the 10 bytes read earlier come back with the
    // rest in one piece of all 70000.
    const std::string rest = readAll(h, 2, 4, 1 << 20, &lefts);
    EXPECT_EQ(rest, std::string(69999, 'w') + "E");

    // Cells left in the rowset or NULL have nothing set aside; the key
    // column is no long column.
    for (uint32_t row : {1u, 3u}) {
        // Row 1 stayed in the rowset and row 3 is NULL, so neither has anything set aside.
        EXPECT_EQ(scsOps().LongData(h, 2, row, 10, &piece, &size, &vt, &left), ERR_NO_DATA_FOUND) << row;
        EXPECT_EQ(left, -4);
    }
    // Column 1 holds the int key, which is never set aside.
    EXPECT_EQ(scsOps().LongData(h, 1, 2, 10, &piece, &size, &vt, &left), ERR_NO_DATA_FOUND);
    // Column 3 is past the query's two columns.
    EXPECT_EQ(scsOps().LongData(h, 3, 2, 10, &piece, &size, &vt, &left), ERR_INVALID_ARGUMENT);
    // Row 5 is past the 4 rows of the rowset.
    EXPECT_EQ(scsOps().LongData(h, 2, 5, 10, &piece, &size, &vt, &left), ERR_INVALID_ARGUMENT);
    RS_Free(&rs);

    // The next rowset's values replace them.
    ASSERT_EQ(scsOps().ScrollFetchLong(h, &rs, 3, &rows, &total, SQL_FETCH_ABSOLUTE), 0) << drainErrors(h);
    ASSERT_EQ(rows, 2);
    // Row 2 is now id 4, which is 70000 bytes.
    ASSERT_EQ(scsOps().LongData(h, 2, 2, 1, &piece, &size, &vt, &left), 0);
    EXPECT_EQ(left, 70000);
    free(piece);
    // Row 1 is now id 3, the NULL.
    EXPECT_EQ(scsOps().LongData(h, 2, 1, 1, &piece, &size, &vt, &left), ERR_NO_DATA_FOUND);
    RS_Free(&rs);
    EXPECT_EQ(scsOps().FreeStmt(h), 0);
}

TEST_F(ScsCombined, WideTextPiecesCountCharacters)
{
    // An extra connection, on which text comes back as VT_HEAP_WTEXT.
    const int wide = openExtra(1);
    int h = cursor(wide, SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 2);
    ASSERT_EQ(scsOps().Prepare(h, "SELECT t FROM scs_long WHERE id IN (1, 5) ORDER BY id", nullptr, 0, nullptr), 0) << drainErrors(h);
    ASSERT_EQ(scsOps().Execute(h, nullptr), 0) << drainErrors(h);
    RowsetCache *rs = nullptr;
    int rows = 0, total = 0;
    ASSERT_EQ(scsOps().ScrollFetchLong(h, &rs, 1, &rows, &total, SQL_FETCH_ABSOLUTE), 0) << drainErrors(h);
    ASSERT_EQ(rows, 2);
    ASSERT_EQ(rs->block->columns[0].valueType, VT_HEAP_WTEXT);
    EXPECT_EQ(indOf(rs->block, 0, 0), RB_IND_VALUE);  // 60000 characters
    EXPECT_EQ(indOf(rs->block, 0, 1), RB_IND_LONG);   // 60001 characters
    std::vector<int32_t> lefts;
    uint32_t vt = 0;
    // The piece size counts characters while left counts bytes. Each 25000-character piece is
    // 50000 bytes: 120002, 70002, 20002, then 0.
    const std::string bytes = readAll(h, 1, 2, 25000, &lefts, &vt);
    EXPECT_EQ(vt, static_cast<uint32_t>(VT_WCHAR));
    EXPECT_EQ(lefts, (std::vector<int32_t>{120002, 70002, 20002, 0}));
    ASSERT_EQ(bytes.size(), 120002u);
    // The bytes are read back as UTF-16 units, with each character as one unit.
    const std::u16string units(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
    EXPECT_EQ(units, std::u16string(60001, u'\u00e9'));
    RS_Free(&rs);
    EXPECT_EQ(scsOps().FreeStmt(h), 0);
}

TEST_F(ScsCombined, BatchStopsAtASelectWithTheFirstRowCountKept)
{
    int h = cursor(conn, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 0);
    // Each entry is a text, its parameter count, its parameter types and its parameter block.
    const BatchEntry entries[] = {
        {"INSERT INTO scs_batch VALUES (1), (2)", 0, nullptr, nullptr},
        {"SELECT * FROM scs_batch", 0, nullptr, nullptr},
        {"DELETE FROM scs_batch", 0, nullptr, nullptr},
    };
    int16_t done = -1;
    int32_t *counts = nullptr;
    // The SELECT stops the batch with ERR_ONLY_DDL_DML.
    EXPECT_EQ(scsOps().ExecBatch(h, nullptr, 3, entries, &done, &counts), ERR_ONLY_DDL_DML);
    // Only the INSERT before the SELECT counts as done, and its count of 2 is kept.
    EXPECT_EQ(done, 1);
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(counts[0], 2);
    free(counts);
    // The diagnostic is left on the statement handle.
    EXPECT_NE(scsErrors(h).find("Only DDL and DML command can be executed[SQLSTATE:S1000]"), std::string::npos);
    // The DELETE never ran.
    EXPECT_EQ(countBatchRows(), 2);

    // DDL and DML with parameters, all run.
    RowBlock *params = newParamBlock({{VT_LONG, 4}}, 1);
    // Deletes id 2, leaving only id 1.
    putCell<int32_t>(params, 0, 0, 2);
    ParamTypeDesc t = ptype(SQL_INTEGER);
    t.cType = SQL_C_LONG;
    const BatchEntry fine[] = {
        {"DELETE FROM scs_batch WHERE id = ?", 1, &t, params},
        {"CREATE TEMP TABLE scs_batch_tmp (x int)", 0, nullptr, nullptr},
        {"UPDATE scs_batch SET id = 10", 0, nullptr, nullptr},
    };
    ASSERT_EQ(scsOps().ExecBatch(h, nullptr, 3, fine, &done, &counts), 0) << drainErrors(h);
    EXPECT_EQ(done, 3);
    // The DELETE removed 1 row. The UPDATE then changed the one row left, whose id was 1. The
    // CREATE's count is not checked.
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[2], 1);
    free(counts);
    EXPECT_EQ(scsOps().FreeStmt(h), 0);
}

TEST_F(ScsCombined, BatchCallsThatReturnRowsStopIt)
{
    // scs_batch starts empty: SetUp recreates it before each test.
    int h = cursor(conn, SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 0);
    // A procedure returns nothing: the batch goes on.
    const BatchEntry procedure[] = {
        {"CALL scs_batch_proc(8)", 0, nullptr, nullptr},
        {"UPDATE scs_batch SET id = 9 WHERE id = 8", 0, nullptr, nullptr},
    };
    int16_t done = -1;
    int32_t *counts = nullptr;
    ASSERT_EQ(scsOps().ExecBatch(h, nullptr, 2, procedure, &done, &counts), 0) << scsErrors(h);
    EXPECT_EQ(done, 2);
    // The procedure inserted 8, and the UPDATE turned that row into 9.
    EXPECT_EQ(counts[1], 1);
    free(counts);
    // The escape of a function is run as a query of its result: it ran, but
    // it returned a row, and the batch stops there.
    const BatchEntry function[] = {
        {"{call scs_batch_add(7)}", 0, nullptr, nullptr},
        {"DELETE FROM scs_batch", 0, nullptr, nullptr},
    };
    EXPECT_EQ(scsOps().ExecBatch(h, nullptr, 2, function, &done, &counts), ERR_ONLY_DDL_DML);
    // No entry counts as done. counts is still freed, as the call may have allocated it.
    EXPECT_EQ(done, 0);
    free(counts);
    EXPECT_NE(scsErrors(h).find("Only DDL and DML command can be executed"), std::string::npos);
    // The function's insert of 7 stayed, and the DELETE never ran.
    EXPECT_EQ(psql("SELECT string_agg(id::text, ',' ORDER BY id) FROM scs_batch"), "7,9");
    EXPECT_EQ(scsOps().FreeStmt(h), 0);
}

TEST_F(ScsCombined, AllocPrepareOfATextThatCannotBePreparedLeavesTheDiagnosticsOnTheConnection)
{
    // -1 going in, so the check below shows the call itself wrote 0.
    int h = -1;
    EXPECT_NE(scsOps().AllocPrepare(conn, "SELECT * FROM scs_no_such_table", SQL_CONCUR_READ_ONLY,
                                    SQL_CURSOR_STATIC, &h),
              0);
    EXPECT_EQ(h, 0);
    // Read like scsErrors, but from the connection and with the texts joined without newlines.
    ErrReport rep{};
    ASSERT_EQ(scsOps().GetErrors(conn, &rep), 0);
    std::string all;
    for (uint32_t i = 0; i < rep.count; ++i) {
        all += rep.texts[i] ? rep.texts[i] : "";
        free(rep.texts[i]);
    }
    free(rep.texts);
    EXPECT_NE(all.find("scs_no_such_table"), std::string::npos) << all;
    // The server's SQLSTATE of class 42 is passed through in the text.
    EXPECT_NE(all.find("[SQLSTATE:42"), std::string::npos) << all;

    // A text that prepares gives a statement with the options asked.
    ASSERT_EQ(scsOps().AllocPrepare(conn, "SELECT id FROM scs_combo", SQL_CONCUR_READ_ONLY, SQL_CURSOR_STATIC, &h), 0)
        << drainErrors(conn);
    int32_t type = -1;
    int16_t len = 0;
    // The cursor type given to AllocPrepare reads back through the statement options.
    ASSERT_EQ(scsOps().GetInfo(h, DrvInt(DrvStmtOption(SQL_CURSOR_TYPE)), &type, 4, &len), 0);
    EXPECT_EQ(type, SQL_CURSOR_STATIC);
    ASSERT_EQ(scsOps().Execute(h, nullptr), 0) << drainErrors(h);
    EXPECT_EQ(scsOps().FreeStmt(h), 0);
}
