// The statement's own records of its column and parameter bindings, and the
// descriptor records that mirror them.
#include "odbc/stmt_bind.h"

#include <gtest/gtest.h>

#include <cstring>

#include "exec/st_internal.h"
#include "odbc/handles.h"
#include "odbc/stmt.h"
#include "tests/unit/odbc_test_support.h"

namespace {
using StmtBind = FakeStmtTest;

TEST_F(StmtBind, ParameterArrayGrowsToNumberPlusNineAndStopsAt1024)
{
    // Binding parameter 3 grows the array to 3 + 9 = 12 entries; entries up to 12 exist unbound
    // and 13 is out of range.
    ParamBinding b = param(3, SQL_INTEGER);
    ASSERT_EQ(HStmtSetParamBinding(s, &b), SQL_SUCCESS);
    EXPECT_EQ(s->paramCapacity, 12);
    EXPECT_EQ(HStmtGetParamBinding(3, s)->sqlType, SQL_INTEGER);
    EXPECT_NE(HStmtGetParamBinding(12, s), nullptr) << "unbound entries within the capacity exist";
    EXPECT_EQ(HStmtGetParamBinding(13, s), nullptr);
    // 1020 + 9 would be 1029, so the capacity stops at the 1024 limit.
    b = param(1020, SQL_VARCHAR);
    ASSERT_EQ(HStmtSetParamBinding(s, &b), SQL_SUCCESS);
    EXPECT_EQ(s->paramCapacity, 1024);
    EXPECT_EQ(HStmtGetParamBinding(3, s)->sqlType, SQL_INTEGER) << "earlier entries kept";
    b = param(1024, SQL_VARCHAR);
    EXPECT_EQ(HStmtSetParamBinding(s, &b), SQL_SUCCESS);
    EXPECT_EQ(HStmtGetParamBinding(1024, s)->number, 1024);
    b = param(1025, SQL_VARCHAR);
    // Parameter numbers below 1 or above 1024 are refused.
    EXPECT_EQ(HStmtSetParamBinding(s, &b), ERR_INVALID_PARAMETER_NUMBER);
    b = param(0, SQL_VARCHAR);
    EXPECT_EQ(HStmtSetParamBinding(s, &b), ERR_INVALID_PARAMETER_NUMBER);
    // Resetting frees the array, so the capacity goes back to 0 and no entry is found.
    EXPECT_EQ(HStmtResetParams(s), 0);
    EXPECT_EQ(s->paramCapacity, 0);
    EXPECT_EQ(HStmtGetParamBinding(3, s), nullptr);
}

TEST_F(StmtBind, RebindingWithOtherTypesClearsTheTypesSentFlag)
{
    ParamBinding b = param(2, SQL_INTEGER);
    ASSERT_EQ(HStmtSetParamBinding(s, &b), SQL_SUCCESS);
    // Set by hand as if the types had already been sent.
    s->flags |= ST_PARAMTYPES_SENT;
    int value = 5;
    b.data = &value;
    ASSERT_EQ(HStmtSetParamBinding(s, &b), SQL_SUCCESS);
    // Changing only the data pointer keeps the flag; changing sqlType clears it so the types are
    // sent again.
    EXPECT_TRUE(s->flags & ST_PARAMTYPES_SENT) << "same types";
    b.sqlType = SQL_BIGINT;
    ASSERT_EQ(HStmtSetParamBinding(s, &b), SQL_SUCCESS);
    EXPECT_FALSE(s->flags & ST_PARAMTYPES_SENT);
}

TEST_F(StmtBind, BoundColumnsKeepOneNodePerColumnInOrder)
{
    ColBinding b{};
    b.head.column = 5;
    b.head.cType = SQL_C_CHAR;
    // Column 5 is bound first, then 2, then 5 again with another type.
    ASSERT_EQ(HStmtSetBoundCol(s, &b), SQL_SUCCESS);
    b.head.column = 2;
    ASSERT_EQ(HStmtSetBoundCol(s, &b), SQL_SUCCESS);
    b.head.column = 5;
    b.head.cType = SQL_C_LONG;
    ASSERT_EQ(HStmtSetBoundCol(s, &b), SQL_SUCCESS);
    ASSERT_NE(s->boundCols, nullptr);
    // Nodes stay in the order first bound; rebinding column 5 replaced its node instead of moving
    // it.
    EXPECT_EQ(s->boundCols->b.head.column, 5);
    EXPECT_EQ(s->boundCols->b.head.cType, SQL_C_LONG) << "replaced in place";
    ASSERT_NE(s->boundCols->next, nullptr);
    EXPECT_EQ(s->boundCols->next->b.head.column, 2);
    EXPECT_EQ(s->boundCols->next->next, nullptr);
    EXPECT_NE(HStmtFindBoundCol(2, s), nullptr);
    EXPECT_EQ(HStmtRemoveBoundCol(s, 5), 0);
    EXPECT_EQ(HStmtFindBoundCol(5, s), nullptr);
    s->cursor.rowsetSize = 3;
    // The per-column row buffers take their row count from the rowset size, here 3.
    EXPECT_EQ(StmtAllocRowBufs(s), 0);
    EXPECT_EQ(HStmtFindBoundCol(2, s)->rowCount, 3u);
    // SQL_UNBIND empties the bound-column list.
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(s->boundCols, nullptr);
}

// Descriptor records and the statement's bindings stay equal.
TEST_F(StmtBind, DescriptorWritesBindAndUnbind)
{
    SQLHDESC ard = nullptr, apd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(hstmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    char buf[16];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &ind, 0), SQL_SUCCESS);
    // The data pointer is written last, after the type and indicator, as in ODBC setting
    // SQL_DESC_DATA_PTR binds the record.
    ASSERT_EQ(SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, buf, 0), SQL_SUCCESS);
    ColBinding *b = HStmtFindBoundCol(2, s);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->head.data, buf);
    EXPECT_EQ(b->head.cType, SQL_C_CHAR);
    SQLPOINTER back = nullptr;
    EXPECT_EQ(SQLGetDescField(ard, 2, SQL_DESC_DATA_PTR, &back, SQL_IS_POINTER, nullptr), SQL_SUCCESS) << DiagState(SQL_HANDLE_DESC, ard);
    EXPECT_EQ(back, buf);
    // Unbinding removes the statement's record and also sets the ARD count to 0.
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(HStmtFindBoundCol(2, s), nullptr);
    SQLSMALLINT count = -1;
    EXPECT_EQ(SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 0);

    SQLINTEGER value = 7;
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_CONCISE_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_LONG), 0),
              SQL_SUCCESS);
    // An APD record with a data pointer becomes parameter binding 1.
    ASSERT_EQ(SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &value, 0), SQL_SUCCESS);
    ParamBinding *p = HStmtGetParamBinding(1, s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data, &value);
    // SQL_RESET_PARAMS removes it again.
    EXPECT_EQ(SQLFreeStmt(hstmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(HStmtGetParamBinding(1, s), nullptr);
}
}  // namespace
