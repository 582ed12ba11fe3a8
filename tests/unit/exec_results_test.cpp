// The result a statement holds over a fake back end: result and parameter
// descriptions read once, the column-attribute overrides, rows per block,
// the counts and the per-row parameter buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fakes/fake_desc_view.h"
#include "exec/st_internal.h"
#include "odbc/contract/typed_value.h"
#include "odbc/handles.h"
#include "odbc/stmt.h"
#include "odbc/stmt_bind.h"
#include "tests/unit/odbc_test_support.h"

namespace {
// Descriptions the scripted back end hands out.
std::vector<std::string> gColNames;
int gColDescCalls = 0;
int gParamDescCalls = 0;
int gColDescResult = 0;

// The id the back end names its current description by (0: none).
int32_t gSerial = 0;

int FakeGetColDescs(int, ColDescView *view)
{
    ++gColDescCalls;
    if (gColDescResult)
        return gColDescResult;
    const auto count = static_cast<uint16_t>(gColNames.size());
    ColDesc *d = CD_Alloc(count);
    for (size_t i = 0; i < gColNames.size(); ++i) {
        strcpy(d[i].name, gColNames[i].c_str());
        d[i].sqlType = 4;
        d[i].valueType = VT_LONG;
    }
    *view = FakeDescView(d, count, static_cast<uint32_t>(gSerial));
    return 0;
}

int FakeGetParamDescs(int, uint16_t *count, ColDesc **copy)
{
    ++gParamDescCalls;
    *count = 2;
    *copy = CD_Alloc(2);
    (*copy)[1].sqlType = 93;
    return 0;
}

int FakeColAttributes(int h, ColDescView *cols, int16_t *attrs, TypedValue **table)
{
    FakeGetColDescs(h, cols);
    *attrs = 2;
    *table = static_cast<TypedValue *>(calloc(2, sizeof(TypedValue)));
    (*table)[0] = TypedValue{0, 10, TV_INT, {}};
    (*table)[0].value.integer = 2;
    (*table)[1] = TypedValue{1, 14, TV_TEXT, {}};
    (*table)[1].value.text = strdup("int4");
    return 0;
}

class StmtResults : public FakeStmtOpsTest {
protected:
    void SetUp() override
    {
        gColNames = {"a", "*B", "c"};
        gColDescCalls = gParamDescCalls = gColDescResult = 0;
        gSerial = 0;
        FakeStmtOpsTest::SetUp();
        if (HasFatalFailure())
            return;
        table.GetColDescs = FakeGetColDescs;
        table.GetParamDescs = FakeGetParamDescs;
        table.ColAttributes = FakeColAttributes;
        useTable();
    }
};

TEST_F(StmtResults, DescriptionsAreFetchedOncePerResultAndHiddenColumnsAreNotCounted)
{
    uint16_t n = 9;
    EXPECT_EQ(StmtNumResultCols(s, &n), ERR_FUNCTION_SEQUENCE) << "nothing prepared";
    s->state = STMT_EXECUTED;
    ASSERT_EQ(StmtNumResultCols(s, &n), 0);
    EXPECT_EQ(n, 2) << "the *B column is not shown";
    EXPECT_EQ(s->ex->resultColCount, 3);
    ASSERT_NE(StmtGetColDesc(s, 3), nullptr);
    EXPECT_STREQ(StmtGetColDesc(s, 3)->name, "c");
    EXPECT_EQ(gColDescCalls, 1);
    EXPECT_EQ(StmtGetColDesc(s, 4), nullptr);
    EXPECT_EQ(s->diag.errNum, ERR_INVALID_COLUMN_NUMBER);
    EXPECT_EQ(StmtGetColDesc(s, 0), nullptr) << "no bookmarks";
    s->cursor.useBookmarks = 1;
    ASSERT_NE(StmtGetColDesc(s, 0), nullptr);
    EXPECT_STREQ(StmtGetColDesc(s, 0)->name, "BOOKMARK");
    EXPECT_EQ(StmtGetColDesc(s, 0)->columnSize, 8u);
    StmtFreeColDescs(s);
    EXPECT_EQ(StmtNumResultCols(s, &n), 0);
    EXPECT_EQ(gColDescCalls, 2);
    EXPECT_GE(s->ex->rowsPerBlock, 1);
}

// A description let go (a new text, another result) is kept without a new
// copy while the back end hands the view of the result it describes next
// with the same id; another id, none, or a freed description is copied anew.
TEST_F(StmtResults, ALetGoDescriptionIsTakenBackWhileTheBackEndNamesItsSerial)
{
    s->state = STMT_EXECUTED;
    uint16_t n = 0;
    struct Step {
        int32_t serial;                 // the back end's serial after the description is let go
        std::vector<std::string> cols;  // what it describes
        bool free;                      // StmtFreeResultDescs instead of StmtClearColDescs
        int calls;                      // descriptions copied so far
        uint16_t visible;
    };
    // A copy the statement keeps still has the mark the last step put in it.
    constexpr int32_t kMark = 99;
    int copies = 0;
    const Step steps[] = {
        {7, {"a", "b"}, false, 1, 2},  // the first: read
        {7, {"x"}, false, 1, 2},       // the same serial: taken back
        {8, {"x"}, false, 2, 1},       // another serial: read
        {0, {"y", "z"}, false, 3, 2},  // no serial: read, and not kept
        {0, {"y", "z"}, false, 4, 2},
        {9, {"y", "z"}, false, 5, 2},
        {9, {"y", "z"}, true, 6, 2},  // freed: read again whatever the serial
        {9, {"y", "z"}, false, 6, 2},
    };
    for (const Step &step : steps) {
        if (&step != steps) {
            if (step.free)
                StmtFreeResultDescs(s);
            else
                StmtClearColDescs(s);
        }
        gSerial = step.serial;
        gColNames = step.cols;
        ASSERT_EQ(StmtNumResultCols(s, &n), 0);
        if (s->ex->resultCols[0].sqlType != kMark)
            ++copies;
        s->ex->resultCols[0].sqlType = kMark;
        EXPECT_EQ(copies, step.calls) << "serial " << step.serial;
        EXPECT_EQ(n, step.visible) << "serial " << step.serial;
    }
    // A description let go does not stand for the cursor's result: the back
    // end's columns (only a procedure's hidden one) say whether it is open.
    s->flags |= ST_CURSOR_OPEN;
    StmtClearColDescs(s);
    gColNames = {"*B"};
    EXPECT_FALSE(StmtCursorOpen(s));
    gColNames = {"a"};
    EXPECT_TRUE(StmtCursorOpen(s));
    s->flags &= static_cast<uint16_t>(~ST_CURSOR_OPEN);
}

TEST_F(StmtResults, FailedDescriptionLeavesTheBackEndsNumber)
{
    s->state = STMT_EXECUTED;
    gColDescResult = ERR_NUMERIC_RANGE;
    uint16_t n = 7;
    EXPECT_EQ(StmtNumResultCols(s, &n), ERR_NUMERIC_RANGE);
    EXPECT_EQ(n, 0);
}

TEST_F(StmtResults, ColumnAttributesBecomeOverrides)
{
    s->conn->cn_colAttrOp = 1;
    s->state = STMT_EXECUTED;
    ASSERT_NE(StmtGetColDescs(s), nullptr);
    ASSERT_NE(s->ex->colAttrOverrides, nullptr);
    int32_t v = 0;
    const char *text = nullptr;
    EXPECT_EQ(TV_Lookup(s->ex->colAttrOverrides, 10, 3, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(TV_Lookup(s->ex->colAttrOverrides, 14, 1, nullptr, &text, nullptr), 1);
    EXPECT_STREQ(text, "int4");
    s->conn->cn_colAttrOp = 0;
}

TEST_F(StmtResults, ParameterDescriptionsOncePerPreparation)
{
    EXPECT_EQ(StmtGetParamDesc(s, 1), nullptr);
    EXPECT_EQ(s->diag.errNum, ERR_INVALID_PARAMETER_NUMBER);
    s->ex->paramCount = 2;
    s->ex->paramCols = CD_Alloc(2);
    s->flags |= ST_PREPARED;
    const ColDesc *d = StmtGetParamDesc(s, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->sqlType, 93);
    EXPECT_EQ(StmtGetParamDesc(s, 1) != nullptr, true);
    EXPECT_EQ(gParamDescCalls, 1);
    EXPECT_EQ(StmtGetParamDesc(s, 3), nullptr);
    StmtFreeParamDescs(s);
    EXPECT_EQ(s->ex->paramDescsFetched, 0);
}

TEST_F(StmtResults, RowsPerBlockIsAtLeastOne)
{
    ColDesc wide[2] = {};
    wide[0].valueType = VT_CHAR;
    wide[0].bufferLength = 131089;
    wide[1].valueType = VT_LONG;
    EXPECT_EQ(StmtRowsPerBlock(wide, 2, 100), 1);
    ColDesc small{};
    small.valueType = VT_LONG;
    EXPECT_EQ(StmtRowsPerBlock(&small, 1, 100), 100);
    EXPECT_EQ(StmtRowsPerBlock(&small, 1, 0), 65535 / 6);
}

TEST_F(StmtResults, ParamsetSizeNeedsParameterArrays)
{
    s->conn->cn_hasParamOp = 0;
    EXPECT_EQ(StmtSetParamsetSize(s, 3, nullptr), 1);
    EXPECT_EQ(StmtSetParamsetSize(s, 1, nullptr), 0);
    s->conn->cn_hasParamOp = 1;
    EXPECT_EQ(StmtSetParamsetSize(s, 0, nullptr), 39);
    SQLULEN processed = 0;
    EXPECT_EQ(StmtSetParamsetSize(s, 4, &processed), 0);
    EXPECT_EQ(s->paramsetSize, 4u);
    ParamBinding b = param(1, SQL_INTEGER);
    ASSERT_EQ(HStmtSetParamBinding(s, &b), SQL_SUCCESS);
    EXPECT_EQ(StmtAllocParamBufs(s), 0);
    EXPECT_EQ(HStmtGetParamBinding(1, s)->rowCount, 4);
    uint16_t n = 0;
    EXPECT_EQ(StmtNumParams(s, &n), 22);
}
}  // namespace
