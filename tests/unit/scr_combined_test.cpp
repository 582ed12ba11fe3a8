// The cursor library's combined operations over a scripted back end: long
// values set aside from a rowset and read back in pieces, the batch and its
// refusals, allocate-and-prepare failing onto the connection, execute and
// describe, the rowset layout and the variants with named parameter types.
// Blocks handed to the library are freed by the script as the back end
// would, so the sanitizer build sees every block the library loses.
#include <gtest/gtest.h>

#include "tests/fakes/fake_desc_view.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/err_report.h"
#include "odbc/contract/errnum.h"
#include "odbc/contract/typed_value.h"
#include "odbc/contract/rowblock.h"
#include "scrs/scs_ctx.h"
#include "scrs/scs_install.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- the script ----

struct Fake {
    // Diagnostic texts waiting on each handle; fGetErrors hands a chain out once and then empties
    // it, so a second read of the same handle finds nothing.
    std::map<int, std::vector<std::string>> errors;  // chain of each handle
    // Handles whose prepare succeeded, with their text. fExecute succeeds only for these, fGetInfo
    // reports a row count only for these, and fFreeStmt removes the entry.
    std::map<int, std::string> prepared;
    // fAllocStmt hands out consecutive values from here, so every statement allocated within one
    // test gets its own handle.
    int nextHandle = 0x0BBB0001;
    // Counts every FreeStmt that reaches the script. The AllocPrepare test uses it to see that a
    // statement whose prepare failed was released.
    int freed = 0;
    int executes = 0;
    // Answer for the row-count query. Tests set it to -1 to check that the library reports an
    // unknown count as 0.
    int32_t rowCount = 3;
    // Answer for the rowset-size option. The long-value test raises it to 3, so the library's
    // fetch asks for three rows, as its callback asserts.
    int32_t rowsetSize = 1;
    // What fExecute returns for a prepared handle, letting tests make execution fail or report
    // pending output values.
    int executeAnswer = 0;
    // When nonzero, fGetParamDescs fails with this code instead of describing the parameter.
    int paramDescsAnswer = 0;
    int typesExCalls = 0;
    // Read by fGetColDescs, fFetch and fColAttributes, so the description, the fetched layout and
    // the attributes always agree.
    std::vector<ColDesc> cols;                  // result description
    // Runs after fFetch has laid out the block, to set rowsUsed and store values. When empty, the
    // block is left as laid out.
    std::function<void(RowBlock *)> rows;       // fills a fetched block
} fake;

// Answers only the rowset size and, for prepared handles, the row count, each as a four-byte
// integer. Every other code is refused with ERR_NOT_CAPABLE.
int fGetInfo(int h, int code, void *buf, int16_t, int16_t *len)
{
    int32_t v;
    if (code == DrvInt(DrvStmtOption(SQL_ROWSET_SIZE)))
        v = fake.rowsetSize;
    else if (code == DrvInt(DRV_STMT_ROW_COUNT) && fake.prepared.count(h))
        v = fake.rowCount;
    else
        return ERR_NOT_CAPABLE;
    // Always copies four bytes, whatever buffer length was passed, so callers must supply room for
    // an int32.
    memcpy(buf, &v, 4);
    *len = 4;
    return 0;
}

int fSetOption(int, int, void *) { return 0; }

// Hands out the chain as a calloc'd array of strdup'd texts. The caller frees each text and then
// the array, as drain does. An empty chain leaves a zeroed report.
int fGetErrors(int h, ErrReport *out)
{
    *out = ErrReport{};
    // operator[] creates an empty chain for a handle never seen, which takes the empty-report path
    // below.
    std::vector<std::string> &chain = fake.errors[h];
    if (chain.empty())
        return 0;
    out->count = static_cast<uint32_t>(chain.size());
    out->texts = static_cast<char **>(calloc(chain.size(), sizeof(char *)));
    for (size_t i = 0; i < chain.size(); ++i)
        out->texts[i] = strdup(chain[i].c_str());
    // Emptying the chain makes diagnostics one-shot: a second drain of the same handle returns "".
    chain.clear();
    return 0;
}

int fAllocStmt(int, int *out)
{
    *out = fake.nextHandle++;
    return 0;
}

// Forgetting the prepared text means any later fExecute on this handle gets ERR_FUNCTION_SEQUENCE.
int fFreeStmt(int h)
{
    ++fake.freed;
    fake.prepared.erase(h);
    return 0;
}

// Any text containing missing_table fails with a diagnostic on the statement handle and is not
// recorded as prepared. Every other text is recorded.
int fPrepare(int h, const char *sql, const CursorOptions *, int, DrvCursorServed *)
{
    if (strstr(sql, "missing_table")) {
        fake.errors[h] = {"[Brennic Edition]relation \"missing_table\" does not exist[SQLSTATE:42P01]"};
        return ERR_TABLE_NOT_FOUND;
    }
    fake.prepared[h] = sql;
    return 0;
}

// Takes ownership of the parameter block and frees both its contents and the block itself. A block
// the library passes here must therefore come from calloc, and a block it never passes is its own
// to free.
int fSetParams(int, const CursorOptions *, RowBlock *b)
{
    RB_Free(b);
    free(b);
    return 0;
}

int fSetParamTypes(int, uint16_t, const ParamTypeDesc *) { return 0; }

// Counts every call, including failed ones, so tests can tell whether the library reached the
// execute step.
int fExecute(int h, const CursorOptions *)
{
    ++fake.executes;
    return fake.prepared.count(h) ? fake.executeAnswer : ERR_FUNCTION_SEQUENCE;
}

// Always fails. A successful direct execution in these tests therefore cannot have come through
// this slot.
int fExecDirect(int, const CursorOptions *, const char *, RowBlock *, int16_t, const ParamTypeDesc *) { return ERR_GENERAL; }

// Copies descriptions into a CD_Alloc'd array. The guard keeps memcpy from ever being given the
// null data() of an empty vector.
int copyDescs(const std::vector<ColDesc> &from, uint16_t *n, ColDesc **out)
{
    *n = static_cast<uint16_t>(from.size());
    *out = CD_Alloc(*n);
    if (!from.empty())
        memcpy(*out, from.data(), from.size() * sizeof(ColDesc));
    return 0;
}

int fGetColDescs(int, ColDescView *view)
{
    uint16_t n = 0;
    ColDesc *out = nullptr;
    copyDescs(fake.cols, &n, &out);
    *view = FakeDescView(out, n);
    return 0;
}

// Unless told to fail, describes exactly one parameter, named p1, which ExecDescribe's test looks
// for.
int fGetParamDescs(int, uint16_t *n, ColDesc **out)
{
    if (fake.paramDescsAnswer)
        return fake.paramDescsAnswer;
    ColDesc p{};
    strcpy(p.name, "p1");
    p.sqlType = 4;
    return copyDescs({p}, n, out);
}

// Lays out a block for the scripted columns with the number of rows asked for. A layout error is
// returned before the test's callback runs.
int fFetch(int, uint16_t rows, RowBlock *block)
{
    if (int rc = RB_InitFromColDescs(fake.cols.data(), static_cast<uint16_t>(fake.cols.size()), rows, block))
        return rc;
    if (fake.rows)
        fake.rows(block);
    return 0;
}

// The descriptions with one text attribute per column.
int fColAttributes(int stmt, ColDescView *view, int16_t *attrCount, TypedValue **attrs)
{
    // Reuses the column description, so the attribute count equals the column count.
    fGetColDescs(stmt, view);
    const uint16_t *cols = &view->count;
    *attrCount = static_cast<int16_t>(*cols);
    *attrs = static_cast<TypedValue *>(calloc(*cols ? *cols : 1, sizeof(TypedValue)));
    for (uint16_t i = 0; i < *cols; ++i) {
        (*attrs)[i].column = static_cast<uint16_t>(i + 1);
        (*attrs)[i].attrId = 14;  // the base table name
        (*attrs)[i].kind = TV_TEXT;
        (*attrs)[i].value.text = strdup("t");
    }
    return 0;
}

// Counts calls, so a test can see that the library forwarded the named types.
int fParamTypesEx(int, uint16_t, const ParamTypeDescEx *)
{
    ++fake.typesExCalls;
    return 0;
}

// The back end's operation table, built once. Slots not assigned here stay null. Tests patch
// ParamTypesEx and ColAttributes in at runtime, and Reset clears them again.
DrvOpTable &lower()
{
    static DrvOpTable t = [] {
        DrvOpTable o{};
        o.GetInfo = fGetInfo;
        o.SetOption = fSetOption;
        o.GetErrors = fGetErrors;
        o.AllocStmt = fAllocStmt;
        o.FreeStmt = fFreeStmt;
        o.Prepare = fPrepare;
        o.SetParams = fSetParams;
        o.SetParamTypes = fSetParamTypes;
        o.Execute = fExecute;
        o.ExecDirect = fExecDirect;
        o.GetColDescs = fGetColDescs;
        o.GetParamDescs = fGetParamDescs;
        o.Fetch = fFetch;
        return o;
    }();
    return t;
}

// On first use, installs the cursor library over lower(). Tests call operations such as LongData
// that lower() never sets, so the table returned is the one SCS_Install leaves in the binding.
const DrvOpTable &ops()
{
    static DrvBinding binding = [] {
        DrvBinding b{DRVB_THREAD_SAFE, &lower()};
        SCS_Install(&b);
        return b;
    }();
    return *binding.ops;
}

// The short names used in these tests fit the name field that strcpy fills.
ColDesc col(ValueType vt, uint32_t bufferLength, const char *name = "c")
{
    ColDesc d{};
    strcpy(d.name, name);
    d.valueType = vt;
    d.bufferLength = bufferLength;
    return d;
}

// Stores a long value in cell (c, r) as a LongDataBuf: a calloc'd copy with two extra zero bytes,
// which end either narrow or wide text, and a length in units. Wide text counts two bytes per
// unit, so 120002 bytes give 60001; every other type counts bytes.
void putHeap(RowBlock *b, int c, int32_t r, const std::string &bytes)
{
    char *data = static_cast<char *>(calloc(bytes.size() + 2, 1));
    memcpy(data, bytes.data(), bytes.size());
    const uint32_t units = b->columns[c].valueType == VT_HEAP_WTEXT ? static_cast<uint32_t>(bytes.size() / 2)
                                                                    : static_cast<uint32_t>(bytes.size());
    LongDataBuf v{units, data};
    // Each row's slot starts at r times the column's element width within the column's data.
    memcpy(b->columns[c].data + static_cast<size_t>(r) * b->columns[c].width, &v, sizeof v);
    b->columns[c].indicators[r] = RB_IND_VALUE;
}

// Copies the cell out with memcpy, so no alignment of the slot is assumed.
LongDataBuf heapOf(const RowBlock *b, int c, int32_t r)
{
    LongDataBuf v;
    memcpy(&v, b->columns[c].data + static_cast<size_t>(r) * b->columns[c].width, sizeof v);
    return v;
}

// Reads a handle's diagnostics through the library, joins them and frees every text and the array.
// A null text counts as empty.
std::string drain(int h)
{
    ErrReport rep{};
    ops().GetErrors(h, &rep);
    std::string all;
    for (uint32_t i = 0; i < rep.count; ++i) {
        all += rep.texts[i] ? rep.texts[i] : "";
        free(rep.texts[i]);
    }
    free(rep.texts);
    return all;
}

struct Reset {
    Reset()
    {
        // Makes sure the library is installed before the script state is wiped for the new test.
        ops();
        fake = Fake{};
        // Clears the optional slots, so each test starts with a back end that lacks them.
        lower().ParamTypesEx = nullptr;
        lower().ColAttributes = nullptr;
    }
};

// A text of n bytes cycling through the alphabet.
std::string letters(size_t n)
{
    std::string s(n, 'a');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

} // namespace

TEST(LongValues, OnlyValuesBeyondTheLimitAreSetAsideAndTheBlockGivesThemUp)
{
    Reset r;
    // A heap text column, a four-byte integer column and a heap binary column.
    fake.cols = {col(VT_HEAP_TEXT, 0), col(VT_LONG, 4), col(VT_HEAP_BINARY, 0)};
    RowBlock b{};
    ASSERT_EQ(RB_InitFromColDescs(fake.cols.data(), 3, 3, &b), 0);
    putHeap(&b, 0, 0, letters(60000));
    putHeap(&b, 0, 1, letters(60001));
    putHeap(&b, 2, 2, std::string(60001, '\0'));
    b.rowsUsed = 3;
    RowBlock side{};
    // Values of 60000 bytes stay in the block. The 60001-byte text in row 1 and the 60001-byte
    // binary in row 2 move to the side buffer, and each leaves RB_IND_LONG with a null data
    // pointer behind.
    ASSERT_EQ(scs_p_LongDataDetach(&b, &side), 0);
    ASSERT_EQ(side.columnsUsed, 3);
    ASSERT_EQ(side.rowsUsed, 3);
    EXPECT_EQ(b.columns[0].indicators[0], RB_IND_VALUE);
    EXPECT_EQ(heapOf(&b, 0, 0).length, 60000u);
    EXPECT_EQ(b.columns[0].indicators[1], RB_IND_LONG);
    EXPECT_EQ(heapOf(&b, 0, 1).data, nullptr);
    EXPECT_EQ(b.columns[0].indicators[2], RB_IND_NULL);
    EXPECT_EQ(b.columns[2].indicators[2], RB_IND_LONG);
    // The side buffer holds exactly the values set aside.
    const int16_t expected[3][3] = {{-1, -1, -1}, {0, -1, -1}, {-1, -1, 0}};
    // Reading the table by [row][column]: 0 marks the two cells set aside, at row 1 column 0 and
    // row 2 column 2, and -1 marks every other cell.
    for (int c = 0; c < 3; ++c)
        for (int32_t row = 0; row < 3; ++row)
            EXPECT_EQ(side.columns[c].indicators[row], expected[row][c]) << c << "," << row;
    // The integer column takes no storage in the side buffer.
    EXPECT_EQ(side.columns[1].width, 0u);
    EXPECT_EQ(std::string(heapOf(&side, 0, 1).data, heapOf(&side, 0, 1).length), letters(60001));
    RB_Free(&side);
    RB_Free(&b);

    // A block without long columns, or without rows, sets nothing aside.
    RowBlock plain{};
    // A block with only an integer column has nothing long to set aside, and a null block is
    // accepted as empty. In both cases the side buffer reports no columns.
    ColDesc d = col(VT_LONG, 4);
    ASSERT_EQ(RB_InitFromColDescs(&d, 1, 2, &plain), 0);
    plain.rowsUsed = 2;
    EXPECT_EQ(scs_p_LongDataDetach(&plain, &side), 0);
    EXPECT_EQ(side.columnsUsed, 0);
    EXPECT_EQ(scs_p_LongDataDetach(nullptr, &side), 0);
    RB_Free(&plain);
}

TEST(LongValues, PiecesUntilNothingIsLeftAndAnotherCellStartsAtItsBeginning)
{
    Reset r;
    fake.cols = {col(VT_HEAP_TEXT, 0), col(VT_LONG, 4), col(VT_HEAP_BINARY, 0), col(VT_HEAP_WTEXT, 0)};
    int h = 0;
    ASSERT_EQ(ops().AllocStmt(1, &h), 0);
    ASSERT_EQ(ops().Prepare(h, "SELECT t, i, b, w FROM long_values", nullptr, 0, nullptr), 0);
    ASSERT_EQ(ops().Execute(h, nullptr), 0);
    // Before any rowset a forward-only cursor asks the back end, which
    // cannot serve long values.
    void *piece = nullptr;
    uint32_t size = 0, vt = 0;
    int32_t left = 0;
    EXPECT_EQ(ops().LongData(h, 1, 1, 10, &piece, &size, &vt, &left), ERR_FUNCTION_NOT_SUPPORTED);
    EXPECT_NE(drain(h).find("Driver does not support this function[SQLSTATE:IM001]"), std::string::npos);

    fake.rowsetSize = 3;
    fake.rows = [](RowBlock *b) {
        ASSERT_EQ(b->rowsAllocated, 3);
        b->rowsUsed = 3;
        putHeap(b, 0, 0, letters(60000));
        putHeap(b, 0, 1, letters(60001));
        putHeap(b, 2, 0, std::string(70000, '\x01'));
        std::u16string wide(60001, u'\u00e9');
        wide[60000] = u'z';
        putHeap(b, 3, 2, std::string(reinterpret_cast<const char *>(wide.data()), 2 * wide.size()));
    };
    RowsetCache *cache = nullptr;
    int rows = 0, total = 0;
    ASSERT_EQ(ops().ScrollFetchLong(h, &cache, 0, &rows, &total, SQL_FETCH_NEXT), 0);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(cache->block->columns[0].indicators[0], RB_IND_VALUE);
    EXPECT_EQ(cache->block->columns[0].indicators[1], RB_IND_LONG);

    // Text of 60001 bytes in pieces of 25000: 25000, 25000, 10001, then none.
    std::string got;
    // left is the number of bytes remaining before each piece: 60001, then 60001 - 25000 = 35001,
    // then 10001, and finally 0 with no piece.
    const int32_t lefts[] = {60001, 35001, 10001, 0};
    for (int32_t expectLeft : lefts) {
        ASSERT_EQ(ops().LongData(h, 1, 2, 25000, &piece, &size, &vt, &left), 0);
        EXPECT_EQ(left, expectLeft);
        EXPECT_EQ(vt, VT_CHAR);
        if (expectLeft == 0) {
            EXPECT_EQ(piece, nullptr);
            EXPECT_EQ(size, 0u);
            break;
        }
        got.append(static_cast<char *>(piece), size);
        // Each piece is a separate allocation that the caller frees.
        free(piece);
    }
    EXPECT_EQ(got, letters(60001));

    // Another cell starts at its beginning: binary 70000 bytes.
    ASSERT_EQ(ops().LongData(h, 3, 1, 100, &piece, &size, &vt, &left), 0);
    // Moving to column 3 row 1 starts that cell from its first byte, so all 70000 bytes are still
    // left.
    EXPECT_EQ(left, 70000);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(vt, VT_BINARY);
    free(piece);
    // ... and going back restarts the first one.
    ASSERT_EQ(ops().LongData(h, 1, 2, 5, &piece, &size, &vt, &left), 0);
    // Returning to column 1 row 2 starts again from its first byte, so the earlier reads are not
    // resumed.
    EXPECT_EQ(left, 60001);
    EXPECT_EQ(std::string(static_cast<char *>(piece), size), "abcde");
    free(piece);

    // Wide text: a piece of n characters is 2n bytes, the last one whole.
    ASSERT_EQ(ops().LongData(h, 4, 3, 60000, &piece, &size, &vt, &left), 0);
    // 60001 wide units are 120002 bytes. Asking for 60000 characters yields 120000 bytes, and the
    // next call returns the final 2 bytes holding 'z'.
    EXPECT_EQ(left, 120002);
    EXPECT_EQ(size, 120000u);
    EXPECT_EQ(vt, VT_WCHAR);
    free(piece);
    ASSERT_EQ(ops().LongData(h, 4, 3, 60000, &piece, &size, &vt, &left), 0);
    EXPECT_EQ(left, 2);
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(*static_cast<char16_t *>(piece), u'z');
    free(piece);

    // A size of 0 tells what is left without taking a piece.
    ASSERT_EQ(ops().LongData(h, 3, 1, 0, &piece, &size, &vt, &left), 0);
    // The left of 70000 shows that column 3 restarted after the other cells were read in between.
    EXPECT_EQ(left, 70000);
    EXPECT_EQ(piece, nullptr);

    // Cells kept in the rowset, NULL cells and non-long columns give ERR_NO_DATA_FOUND. Column 0
    // or 5 of four columns, row 0 or 4 of three rows, and a negative size give
    // ERR_INVALID_ARGUMENT.
    struct Case {
        uint16_t col;
        uint32_t row;
        int64_t n;
        int answer;
    } cases[] = {
        {1, 1, 10, ERR_NO_DATA_FOUND},    // left in the rowset
        {1, 3, 10, ERR_NO_DATA_FOUND},    // NULL
        {2, 1, 10, ERR_NO_DATA_FOUND},    // not a long column
        {0, 1, 10, ERR_INVALID_ARGUMENT},
        {5, 1, 10, ERR_INVALID_ARGUMENT},
        {1, 0, 10, ERR_INVALID_ARGUMENT},
        {1, 4, 10, ERR_INVALID_ARGUMENT},
        {1, 2, -1, ERR_INVALID_ARGUMENT},
    };
    for (const Case &c : cases) {
        // A non-null sentinel, so each case shows that the library clears the piece even when it
        // fails.
        piece = reinterpret_cast<void *>(1);
        EXPECT_EQ(ops().LongData(h, c.col, c.row, c.n, &piece, &size, &vt, &left), c.answer) << c.col << "," << c.row;
        EXPECT_EQ(piece, nullptr);
        EXPECT_EQ(left, -4);
    }
    RS_Free(&cache);

    // A new execution forgets the values; after a rowset without values set
    // aside there is nothing to read.
    ASSERT_EQ(ops().Execute(h, nullptr), 0);
    // After re-execution, values set aside by the earlier fetch are gone and the forward-only path
    // answers again. The next rowset's 60000-byte value stays in the block, so nothing is left to
    // read.
    EXPECT_EQ(ops().LongData(h, 1, 2, 10, &piece, &size, &vt, &left), ERR_FUNCTION_NOT_SUPPORTED);
    fake.rows = [](RowBlock *b) {
        b->rowsUsed = 1;
        putHeap(b, 0, 0, letters(60000));
    };
    ASSERT_EQ(ops().ScrollFetchLong(h, &cache, 0, &rows, &total, SQL_FETCH_NEXT), 0);
    RS_Free(&cache);
    EXPECT_EQ(ops().LongData(h, 1, 1, 10, &piece, &size, &vt, &left), ERR_NO_DATA_FOUND);
    EXPECT_EQ(ops().FreeStmt(h), 0);
    EXPECT_EQ(ops().LongData(h, 1, 1, 10, &piece, &size, &vt, &left), ERR_INVALID_ARGUMENT);
}

// A select is recognized case-insensitively after leading whitespace or an opening parenthesis,
// and only as the first whole word. A call is recognized in brace form with an optional ?= and
// spaces, or as a bare call. Empty and null texts match neither.
TEST(Batch, FirstWords)
{
    struct Case {
        const char *text;
        int select, call;
    } cases[] = {
        {"SELECT 1", 1, 0},
        {"  \t\nselect\tx", 1, 0},
        {"(SeLeCt 1)", 1, 0},
        {"selected", 0, 0},
        {"INSERT INTO t SELECT 1", 0, 0},
        {"{call p(?)}", 0, 1},
        {"{?=call f(?)}", 0, 1},
        {"{ ? = CALL f}", 0, 1},
        {"call", 0, 1},
        {"caller()", 0, 0},
        {"", 0, 0},
        {nullptr, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(scs_p_IsSelectStmt(c.text), c.select) << (c.text ? c.text : "NULL");
        EXPECT_EQ(scs_p_IsCallStmt(c.text), c.call) << (c.text ? c.text : "NULL");
    }
}

namespace {

// The block is calloc'd, matching the free in fSetParams. Whoever ends up holding it, the library
// or the script, must release it.
RowBlock *oneIntBlock(int32_t v)
{
    auto *b = static_cast<RowBlock *>(calloc(1, sizeof(RowBlock)));
    ColDesc d = col(VT_LONG, 4);
    RB_InitFromColDescs(&d, 1, 1, b);
    memcpy(b->columns[0].data, &v, 4);
    b->columns[0].indicators[0] = RB_IND_VALUE;
    b->rowsUsed = 1;
    return b;
}

} // namespace

// Entries run in order. The insert executes and records the row count 3, and the select is refused
// before it runs. done counts the entries completed.
TEST(Batch, StopsAtAStatementThatReturnsRowsAndFreesTheBlocksItNeverSent)
{
    Reset r;
    int h = 0;
    ASSERT_EQ(ops().AllocStmt(1, &h), 0);
    ParamTypeDesc t{4, 4, 10, 0, 1};
    const BatchEntry entries[] = {
        {"INSERT INTO t VALUES (?)", 1, &t, oneIntBlock(1)},
        {" select * from t where id = ?", 1, &t, oneIntBlock(2)},
        {"UPDATE t SET id = ?", 1, &t, oneIntBlock(3)},
    };
    int16_t done = -1;
    int32_t *counts = nullptr;
    EXPECT_EQ(ops().ExecBatch(h, nullptr, 3, entries, &done, &counts), ERR_ONLY_DDL_DML);
    EXPECT_EQ(done, 1);
    ASSERT_NE(counts, nullptr);
    // The count comes from fake.rowCount, read after the first entry executed.
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(fake.executes, 1);
    EXPECT_NE(drain(h).find("Only DDL and DML command can be executed[SQLSTATE:S1000]"), std::string::npos);
    free(counts);

    // Without a text the statement's prepared text is the one judged.
    ASSERT_EQ(ops().Prepare(h, "SELECT 1", nullptr, 0, nullptr), 0);
    // The entry with no text is judged by the "SELECT 1" just prepared, so it is refused at entry
    // 0.
    const BatchEntry again[] = {{nullptr, 0, nullptr, nullptr}};
    EXPECT_EQ(ops().ExecBatch(h, nullptr, 1, again, &done, &counts), ERR_ONLY_DDL_DML);
    EXPECT_EQ(done, 0);
    free(counts);

    // A failing entry stops the batch with its own error.
    fake.executeAnswer = ERR_GENERAL;
    // With execution failing, the first entry's ERR_GENERAL ends the batch and the second entry's
    // block is never sent.
    const BatchEntry failing[] = {{"DELETE FROM t", 0, nullptr, oneIntBlock(4)},
                                  {"DELETE FROM u", 0, nullptr, oneIntBlock(5)}};
    EXPECT_EQ(ops().ExecBatch(h, nullptr, 2, failing, &done, &counts), ERR_GENERAL);
    EXPECT_EQ(done, 0);
    free(counts);
    fake.executeAnswer = 0;

    // All run: one row count each, negative counts as 0.
    fake.rowCount = -1;
    const BatchEntry fine[] = {{"DELETE FROM t", 0, nullptr, nullptr}, {nullptr, 0, nullptr, nullptr}};
    EXPECT_EQ(ops().ExecBatch(h, nullptr, 2, fine, &done, &counts), 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 0);
    free(counts);

    // Refused before anything runs: the blocks are freed all the same.
    const BatchEntry refused[] = {{"DELETE FROM t", 0, nullptr, oneIntBlock(6)}};
    // A null done pointer or null entries is refused before anything runs.
    EXPECT_EQ(ops().ExecBatch(h, nullptr, 1, refused, nullptr, &counts), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ops().ExecBatch(h, nullptr, 1, nullptr, &done, &counts), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ops().FreeStmt(h), 0);
}

TEST(Batch, ACallMayReturnItsOutputParametersButNoRows)
{
    Reset r;
    int h = 0;
    ASSERT_EQ(ops().AllocStmt(1, &h), 0);
    const BatchEntry entries[] = {{"{call p(?)}", 0, nullptr, nullptr}, {"DELETE FROM t", 0, nullptr, nullptr}};
    int16_t done = -1;
    int32_t *counts = nullptr;
    // A call whose result columns carry these names, or which has no columns at all, is accepted
    // as returning output parameters.
    for (const char *name : {"*O1", "*B", "*I", "*U"}) {
        fake.cols = {col(VT_LONG, 4, name)};
        EXPECT_EQ(ops().ExecBatch(h, nullptr, 2, entries, &done, &counts), 0) << name;
        EXPECT_EQ(done, 2);
        free(counts);
    }
    fake.cols = {};
    EXPECT_EQ(ops().ExecBatch(h, nullptr, 2, entries, &done, &counts), 0);
    free(counts);
    // Any other column name, including "*" alone or "*X", counts as rows. The call is then refused
    // at entry 0, though counts[0] still holds the row count 3.
    for (const char *name : {"result", "*", "*X"}) {
        fake.cols = {col(VT_LONG, 4, name)};
        EXPECT_EQ(ops().ExecBatch(h, nullptr, 2, entries, &done, &counts), ERR_ONLY_DDL_DML) << name;
        EXPECT_EQ(done, 0);
        EXPECT_EQ(counts[0], 3);
        free(counts);
    }
    EXPECT_EQ(ops().FreeStmt(h), 0);
}

TEST(AllocPrepare, AFailedPrepareLeavesNoStatementAndItsDiagnosticsOnTheConnection)
{
    Reset r;
    // The old connection diagnostic is planted to show that it does not survive the failed
    // AllocPrepare.
    const int conn = 0x0A000001;
    fake.errors[conn] = {"[Brennic Edition]an old connection error[SQLSTATE:01000]"};
    int h = -1;
    // The prepare fails on the new statement. The statement is freed, the handle comes back as 0,
    // and the statement's diagnostic replaces the connection's chain.
    EXPECT_EQ(ops().AllocPrepare(conn, "SELECT * FROM missing_table", 1, 0, &h), ERR_TABLE_NOT_FOUND);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(fake.freed, 1);
    const std::string diags = drain(conn);
    EXPECT_NE(diags.find("missing_table\" does not exist[SQLSTATE:42P01]"), std::string::npos);
    EXPECT_EQ(diags.find("old connection error"), std::string::npos);
    EXPECT_EQ(drain(conn), "");

    // Success: a statement with the text prepared; no text: only allocated.
    ASSERT_EQ(ops().AllocPrepare(conn, "DELETE FROM t", 1, 0, &h), 0);
    EXPECT_EQ(fake.prepared[h], "DELETE FROM t");
    EXPECT_EQ(ops().FreeStmt(h), 0);
    // With no text the statement is only allocated, so the script never records a prepare for it.
    ASSERT_EQ(ops().AllocPrepare(conn, nullptr, 1, 0, &h), 0);
    EXPECT_EQ(fake.prepared.count(h), 0u);
    EXPECT_EQ(ops().FreeStmt(h), 0);
    // A null output handle is refused.
    EXPECT_EQ(ops().AllocPrepare(conn, nullptr, 1, 0, nullptr), ERR_INVALID_ARGUMENT);
}

TEST(ExecDescribe, DescriptionsAndRowCountAndNothingHalfDescribed)
{
    Reset r;
    int h = 0;
    ASSERT_EQ(ops().AllocStmt(1, &h), 0);
    fake.cols = {col(VT_LONG, 4, "id"), col(VT_NTS, 21, "name")};
    ParamTypeDesc t{4, 4, 10, 0, 1};
    // The outputs are preset to junk so the test can see each one overwritten.
    uint16_t ncols = 9, nparams = 9;
    ColDesc *cols = nullptr, *params = nullptr;
    int32_t rowCount = -7, rowset = 5;
    ASSERT_EQ(ops().ExecDescribe(h, nullptr, "SELECT id, name FROM t WHERE id > ?", oneIntBlock(1), 1, &t, &rowset, &ncols,
                                 &cols, &nparams, &params, &rowCount),
              0);
    EXPECT_EQ(ncols, 2);
    EXPECT_STREQ(cols[1].name, "name");
    EXPECT_EQ(nparams, 1);
    EXPECT_STREQ(params[0].name, "p1");
    EXPECT_EQ(rowCount, 3);
    // The ExecDescribe call above tests this rowset size.
    EXPECT_EQ(rowset, 5);  // a forward-only cursor keeps its rowset size
    CD_Free(cols, ncols);
    CD_Free(params, nparams);

    // Output values pending are passed on; an unknown row count is 0.
    fake.executeAnswer = ERR_OUTPUT_PARAMS_PENDING;
    // ERR_OUTPUT_PARAMS_PENDING is returned unchanged, and the unknown row count of -1 becomes 0.
    fake.rowCount = -1;
    EXPECT_EQ(ops().ExecDescribe(h, nullptr, "{call p(?)}", nullptr, 0, nullptr, nullptr, &ncols, &cols, &nparams, &params,
                                 &rowCount),
              ERR_OUTPUT_PARAMS_PENDING);
    EXPECT_EQ(rowCount, 0);
    CD_Free(cols, ncols);
    CD_Free(params, nparams);
    fake.executeAnswer = 0;

    // A failing step leaves the outputs empty.
    fake.paramDescsAnswer = ERR_GENERAL;
    // The parameter description fails after the columns were described, yet the column outputs
    // come back empty rather than half filled.
    EXPECT_EQ(ops().ExecDescribe(h, nullptr, "SELECT 1", nullptr, 0, nullptr, nullptr, &ncols, &cols, &nparams, &params,
                                 &rowCount),
              ERR_GENERAL);
    EXPECT_EQ(cols, nullptr);
    EXPECT_EQ(ncols, 0);
    fake.paramDescsAnswer = 0;
    // A prepare that fails frees the block it never sent.
    EXPECT_EQ(ops().ExecDescribe(h, nullptr, "SELECT * FROM missing_table", oneIntBlock(2), 0, nullptr, nullptr, &ncols, &cols,
                                 &nparams, &params, &rowCount),
              ERR_TABLE_NOT_FOUND);
    // With the column attributes of slot 51, when the back end has it.
    int16_t nattrs = 0;
    // Without the script's ColAttributes slot the extended call is not supported, and the block it
    // was given must still be released.
    TypedValue *attrs = nullptr;
    EXPECT_EQ(ops().ExecDescribeEx(h, nullptr, "SELECT 1", oneIntBlock(2), 0, nullptr, nullptr, &ncols, &cols, &nparams,
                                   &params, &rowCount, &nattrs, &attrs),
              ERR_FUNCTION_NOT_SUPPORTED);
    lower().ColAttributes = fColAttributes;
    ASSERT_EQ(ops().ExecDescribeEx(h, nullptr, "SELECT id, name FROM t", nullptr, 0, nullptr, nullptr, &ncols, &cols,
                                   &nparams, &params, &rowCount, &nattrs, &attrs),
              0);
    // One text attribute per column, from fColAttributes. Each value is freed with TV_FreeValue
    // and then the array is freed.
    ASSERT_EQ(nattrs, 2);
    EXPECT_STREQ(attrs[1].value.text, "t");
    EXPECT_EQ(ncols, 2);
    for (int16_t i = 0; i < nattrs; ++i)
        TV_FreeValue(&attrs[i]);
    free(attrs);
    CD_Free(cols, ncols);
    CD_Free(params, nparams);
    // A failing parameter description also leaves the attribute outputs empty.
    fake.paramDescsAnswer = ERR_GENERAL;
    EXPECT_EQ(ops().ExecDescribeEx(h, nullptr, "SELECT id, name FROM t", nullptr, 0, nullptr, nullptr, &ncols, &cols,
                                   &nparams, &params, &rowCount, &nattrs, &attrs),
              ERR_GENERAL);
    EXPECT_EQ(attrs, nullptr);
    EXPECT_EQ(nattrs, 0);
    fake.paramDescsAnswer = 0;
    // So does a call refused for its arguments.
    EXPECT_EQ(ops().ExecDescribe(h, nullptr, "SELECT 1", oneIntBlock(3), 1, nullptr, nullptr, &ncols, &cols, &nparams,
                                 &params, &rowCount),
              ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ops().FreeStmt(h), 0);
}

// The reported buffer length is derived from each column's element width w. Narrow and heap types
// report w, wide fixed types report w/2, and VT_WTEXT4 reports (w - 4)/2, so a width of 44 would
// give 20.
TEST(DescribeRowset, BufferLengthsByValueType)
{
    Reset r;
    int h = 0;
    ASSERT_EQ(ops().AllocStmt(1, &h), 0);
    ASSERT_EQ(ops().Prepare(h, "SELECT * FROM t", nullptr, 0, nullptr), 0);
    // The buffer length of each column from its element width w.
    struct Case {
        ValueType vt;
        uint32_t bufferLength;
        uint32_t (*expected)(uint32_t w);
    } cases[] = {
        {VT_LONG, 4, [](uint32_t w) { return w; }},
        {VT_NTS, 21, [](uint32_t w) { return w; }},
        {VT_HEAP_TEXT, 0, [](uint32_t w) { return w; }},
        {VT_WNTS, 42, [](uint32_t w) { return w / 2; }},
        {VT_WCHAR, 20, [](uint32_t w) { return w / 2; }},
        {VT_HEAP_WTEXT, 0, [](uint32_t w) { return w; }},
        {VT_WTEXT4, 20, [](uint32_t w) { return (w - 4) / 2; }},
        {VT_TIMESTAMP, 16, [](uint32_t w) { return w; }},
    };
    fake.cols.clear();
    for (const Case &c : cases)
        fake.cols.push_back(col(c.vt, c.bufferLength));
    uint16_t n = 0;
    ColDesc *descs = nullptr;
    RowBlock block{};
    // Describes the prepared statement and lays out an empty block for its columns without
    // fetching, so rowsUsed stays 0.
    ASSERT_EQ(ops().DescribeRowset(h, &n, &descs, &block), 0);
    ASSERT_EQ(n, sizeof cases / sizeof cases[0]);
    EXPECT_EQ(block.rowsUsed, 0);
    EXPECT_EQ(block.columns[0].width, 4u);
    EXPECT_EQ(block.columns[2].width, sizeof(LongDataBuf));
    // The wide column given 42 bytes gets at least that much room per element.
    EXPECT_GE(block.columns[3].width, 42u);
    for (uint16_t i = 0; i < n; ++i) {
        EXPECT_EQ(descs[i].valueType, cases[i].vt) << i;
        EXPECT_EQ(descs[i].bufferLength, cases[i].expected(block.columns[i].width)) << i;
    }
    CD_Free(descs, n);
    RB_Free(&block);
    // Without descriptions asked, only the count and the layout.
    ASSERT_EQ(ops().DescribeRowset(h, &n, nullptr, &block), 0);
    // When no descriptions are asked for, only the count and the layout are filled.
    EXPECT_EQ(block.columnsUsed, n);
    RB_Free(&block);
    // A null block is refused.
    EXPECT_EQ(ops().DescribeRowset(h, &n, nullptr, nullptr), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ops().FreeStmt(h), 0);
}

TEST(NamedParamTypes, RefusedWithoutTheBackEndsSlotAndCopiedWithIt)
{
    Reset r;
    int h = 0;
    ASSERT_EQ(ops().AllocStmt(1, &h), 0);
    const ParamTypeDescEx named[] = {{4, 4, 10, 0, 1, "a"}, {12, 1, 20, 0, 1, "b"}};
    // Without the back end's ParamTypesEx slot, named types are refused with IM001. Direct
    // execution with them is refused before anything is executed.
    EXPECT_EQ(ops().ParamTypesEx(h, 2, named), ERR_FUNCTION_NOT_SUPPORTED);
    EXPECT_NE(drain(h).find("[SQLSTATE:IM001]"), std::string::npos);
    EXPECT_EQ(ops().ExecDirectEx(h, nullptr, "INSERT INTO t VALUES (?, ?)", oneIntBlock(1), 2, named),
              ERR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(fake.executes, 0);
    // Without types it runs like slot 43.
    EXPECT_EQ(ops().ExecDirectEx(h, nullptr, "DELETE FROM t", oneIntBlock(1), 0, nullptr), 0);
    // With no types the call runs, reaching the back end's execute once.
    EXPECT_EQ(fake.executes, 1);

    lower().ParamTypesEx = fParamTypesEx;
    // Once the slot is installed, the named types are forwarded once and the library also keeps
    // its own copy of them.
    EXPECT_EQ(ops().ExecDirectEx(h, nullptr, "INSERT INTO t VALUES (?, ?)", oneIntBlock(1), 2, named), 0);
    EXPECT_EQ(fake.typesExCalls, 1);
    // The library's per-statement context, holding the types the application supplied.
    ScsContext *ctx = scs_p_CtxFind(h);
    ASSERT_EQ(ctx->paramTypes.appCount, 2);
    EXPECT_EQ(ctx->paramTypes.app[1].sqlType, 12);
    EXPECT_EQ(ctx->paramTypes.app[1].columnSize, 20u);
    // Null text, a null block and a negative type count are refused.
    EXPECT_EQ(ops().ExecDirectEx(h, nullptr, nullptr, nullptr, -1, named), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ops().FreeStmt(h), 0);
}
