// Descriptors and the statement's bindings kept equal: binding through
// descriptor fields, unbinding by other fields, by COUNT and by a changed
// ARD, parameters bound through the APD and IPD, copies across connections.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include "odbc/desc_field.h"
#include "odbc/desc_rec.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/startup.h"
#include "odbc/stmt_bind.h"
#include "tests/unit/odbc_test_support.h"
#include "tests/common/desc_fields.h"

namespace {

// StmtOf and DescOf reach the internal objects behind public handles, so tests can check bindings
// the statement keeps.
Stmt *StmtOf(SQLHSTMT h) { return static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(h))); }
Desc *DescOf(SQLHDESC h) { return static_cast<Desc *>(HT_Lookup(&DescTable, HT_HandleIn(h))); }

// The statement comes from FakeSession. Its implicit ARD, APD and IPD are fetched through
// SQLGetStmtAttr, and Bound looks up the statement's own column binding.
struct BindFixture : ::testing::Test {
    FakeSession s;
    SQLHSTMT stmt = nullptr;
    SQLHDESC ard = nullptr, apd = nullptr, ipd = nullptr;

    void SetUp() override
    {
        stmt = s.NewStmt();
        ASSERT_NE(stmt, nullptr);
        ard = Handle(SQL_ATTR_APP_ROW_DESC);
        apd = Handle(SQL_ATTR_APP_PARAM_DESC);
        ipd = Handle(SQL_ATTR_IMP_PARAM_DESC);
    }
    SQLHDESC Handle(SQLINTEGER attr)
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(stmt, attr, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        return d;
    }
    // Null when the statement holds no binding for col.
    ColBinding *Bound(uint16_t col) { return HStmtFindBoundCol(col, StmtOf(stmt)); }
};

TEST_F(BindFixture, DataPtrOnTheImplicitArdBindsTheColumn)
{
    SQLINTEGER v = 0;
    SQLLEN ind = 0, len = 0;
    ASSERT_EQ(FieldSet(ard, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(ard, 1, SQL_DESC_OCTET_LENGTH, sizeof v), SQL_SUCCESS);
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_INDICATOR_PTR, &ind), SQL_SUCCESS);
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_OCTET_LENGTH_PTR, &len), SQL_SUCCESS);
    // Type, length and pointer fields are kept on the record, but only a data pointer creates a
    // binding.
    EXPECT_EQ(Bound(1), nullptr) << "no data pointer, no binding";
    EXPECT_EQ(FieldPtr(ard, 1, SQL_DESC_DATA_PTR), nullptr);

    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_DATA_PTR, &v), SQL_SUCCESS);
    ColBinding *b = Bound(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->head.data, &v);
    EXPECT_EQ(b->head.cType, SQL_C_SLONG);
    EXPECT_EQ(b->head.indicatorPtr, &ind);
    EXPECT_EQ(b->head.octetLengthPtr, &len) << "a separate octet-length pointer stays separate";
    EXPECT_EQ(FieldPtr(ard, 1, SQL_DESC_DATA_PTR), &v);
    EXPECT_EQ(FieldPtr(ard, 1, SQL_DESC_OCTET_LENGTH_PTR), &len);

    // Pointer fields follow into the binding without unbinding it.
    SQLLEN ind2 = 0;
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_INDICATOR_PTR, &ind2), SQL_SUCCESS);
    ASSERT_NE(Bound(1), nullptr);
    EXPECT_EQ(Bound(1)->head.indicatorPtr, &ind2);

    // Any other field takes the buffer away, a refused one too.
    EXPECT_EQ(SQLSetDescField(ard, 1, SQL_DESC_NAME, (SQLPOINTER) "n", SQL_NTS), SQL_ERROR);
    // NAME is refused on an application descriptor, yet the refused write still unbinds the
    // column.
    EXPECT_EQ(DiagState(SQL_HANDLE_DESC, ard), "HY091");
    EXPECT_EQ(Bound(1), nullptr);
    EXPECT_EQ(FieldPtr(ard, 1, SQL_DESC_DATA_PTR), nullptr);
    // Unbinding clears the record's own dataPtr too, not just the statement's binding.
    EXPECT_EQ(DescGetRec(DescOf(ard), 1)->dataPtr, nullptr);

    // NULL data unbinds.
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_DATA_PTR, &v), SQL_SUCCESS);
    ASSERT_NE(Bound(1), nullptr);
    ASSERT_EQ(FieldSetPtr(ard, 1, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Bound(1), nullptr);
}

// A negative octet length is accepted as a field, but binding with it is refused. The error goes
// on the descriptor, whether implicit or explicit on another statement, and neither statement gets
// a diagnostic.
TEST_F(BindFixture, ABindingRefusedByTheStatementReportsOnTheDescriptor)
{
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    SQLHSTMT other = s.NewStmt();
    ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    SQLINTEGER v = 0;
    // A negative buffer length is refused when the column is bound.
    for (SQLHDESC d : {ard, user}) {
        ASSERT_EQ(FieldSet(d, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS);
        ASSERT_EQ(FieldSet(d, 1, SQL_DESC_OCTET_LENGTH, -1), SQL_SUCCESS);
        EXPECT_EQ(FieldSetPtr(d, 1, SQL_DESC_DATA_PTR, &v), SQL_ERROR);
        EXPECT_EQ(DiagState(SQL_HANDLE_DESC, d), "HY090");
        EXPECT_EQ(FieldPtr(d, 1, SQL_DESC_DATA_PTR), nullptr) << "the record keeps no pointer";
    }
    EXPECT_EQ(Bound(1), nullptr);
    EXPECT_EQ(HStmtFindBoundCol(1, StmtOf(other)), nullptr);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "");
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, other), "");
    EXPECT_EQ(StmtOf(stmt)->diag.errNum, ERR_NONE);
    EXPECT_EQ(StmtOf(other)->diag.errNum, ERR_NONE);
}

TEST_F(BindFixture, BindColReadsBackThroughTheArd)
{
    char buf[20];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
    // Binding column 2 grows COUNT to 2, leaving column 1 as an unbound record with SQL_C_DEFAULT.
    EXPECT_EQ(FieldSmall(ard, 0, SQL_DESC_COUNT), 2);
    EXPECT_EQ(FieldSmall(ard, 2, SQL_DESC_CONCISE_TYPE), SQL_C_CHAR);
    EXPECT_EQ(FieldPtr(ard, 2, SQL_DESC_DATA_PTR), buf);
    EXPECT_EQ(FieldPtr(ard, 2, SQL_DESC_INDICATOR_PTR), &ind);
    EXPECT_EQ(FieldLen(ard, 2, SQL_DESC_OCTET_LENGTH), 20);
    EXPECT_EQ(FieldSmall(ard, 1, SQL_DESC_CONCISE_TYPE), SQL_C_DEFAULT) << "column 1 is not bound";
}

TEST_F(BindFixture, CountUnbindsTheColumnsItDrops)
{
    SQLINTEGER a = 0, b = 0, c = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_SLONG, &b, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_SLONG, &c, 0, nullptr), SQL_SUCCESS);
    // Lowering COUNT to 1 unbinds columns 2 and 3; COUNT 0 unbinds the rest.
    ASSERT_EQ(FieldSet(ard, 0, SQL_DESC_COUNT, 1), SQL_SUCCESS);
    EXPECT_NE(Bound(1), nullptr);
    EXPECT_EQ(Bound(2), nullptr);
    EXPECT_EQ(Bound(3), nullptr);
    ASSERT_EQ(FieldSet(ard, 0, SQL_DESC_COUNT, 0), SQL_SUCCESS);
    EXPECT_EQ(Bound(1), nullptr);
}

TEST_F(BindFixture, AChangedArdLeavesOnlyItsOwnColumnsBound)
{
    SQLINTEGER a = 0, b = 0;
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, nullptr), SQL_SUCCESS);
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescRec(user, 2, SQL_C_SLONG, 0, sizeof b, 0, 0, &b, nullptr, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    // Bindings follow the current ARD only. The implicit ARD keeps its records while unused, and
    // they return when it is restored.
    EXPECT_EQ(Bound(1), nullptr) << "the implicit ARD's column is not the explicit one's";
    ASSERT_NE(Bound(2), nullptr);
    EXPECT_EQ(Bound(2)->head.data, &b);

    // Back to the implicit ARD: its own column again, none of the explicit one's.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    ASSERT_NE(Bound(1), nullptr);
    EXPECT_EQ(Bound(1)->head.data, &a);
    EXPECT_EQ(Bound(2), nullptr);

    // Freeing an explicit ARD in use does the same.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, user), SQL_SUCCESS);
    // Freeing the explicit ARD in use puts the statement back on its implicit one.
    EXPECT_EQ(StmtOf(stmt)->ard, StmtOf(stmt)->ardImplicit);
    EXPECT_EQ(Bound(2), nullptr);
    ASSERT_NE(Bound(1), nullptr);
}

TEST_F(BindFixture, ParametersBindThroughTheApdAndIpd)
{
    SQLINTEGER v = 5;
    SQLLEN ind = 0;
    ASSERT_EQ(FieldSet(ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_INTEGER), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_INPUT_OUTPUT), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(apd, 1, SQL_DESC_CONCISE_TYPE, SQL_C_SLONG), SQL_SUCCESS);
    ASSERT_EQ(FieldSetPtr(apd, 1, SQL_DESC_INDICATOR_PTR, &ind), SQL_SUCCESS);
    // Setting the APD's data pointer creates the parameter binding, taking the SQL type and
    // direction already set on the IPD.
    ASSERT_EQ(FieldSetPtr(apd, 1, SQL_DESC_DATA_PTR, &v), SQL_SUCCESS) << DiagState(SQL_HANDLE_DESC, apd);
    ParamBinding *p = HStmtGetParamBinding(1, StmtOf(stmt));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->data, &v);
    EXPECT_EQ(p->sqlType, SQL_INTEGER);
    EXPECT_EQ(p->cType, SQL_C_SLONG);
    EXPECT_EQ(p->paramType, SQL_PARAM_INPUT_OUTPUT);
    EXPECT_EQ(FieldPtr(apd, 1, SQL_DESC_DATA_PTR), &v);

    // The IPD's fields follow into the binding.
    ASSERT_EQ(FieldSet(ipd, 1, SQL_DESC_PARAMETER_TYPE, SQL_PARAM_OUTPUT), SQL_SUCCESS);
    // p stays the same ParamBinding, so later IPD writes show through it.
    EXPECT_EQ(p->paramType, SQL_PARAM_OUTPUT);
    EXPECT_EQ(FieldSmall(ipd, 1, SQL_DESC_PARAMETER_TYPE), SQL_PARAM_OUTPUT);
    ASSERT_EQ(FieldSet(ipd, 1, SQL_DESC_CONCISE_TYPE, SQL_BIGINT), SQL_SUCCESS);
    EXPECT_EQ(p->sqlType, SQL_BIGINT);
    EXPECT_EQ(p->paramType, SQL_PARAM_OUTPUT) << "a new type keeps the direction";

    // NULL data takes the buffer away.
    ASSERT_EQ(FieldSetPtr(apd, 1, SQL_DESC_DATA_PTR, nullptr), SQL_SUCCESS);
    // A null data pointer keeps the binding but empties its buffer.
    EXPECT_EQ(p->data, nullptr);
    EXPECT_EQ(FieldPtr(apd, 1, SQL_DESC_DATA_PTR), nullptr);

    // Growing the APD grows the IPD.
    ASSERT_EQ(FieldSet(apd, 0, SQL_DESC_COUNT, 4), SQL_SUCCESS);
    // Growing the APD grows the IPD to the same count.
    EXPECT_EQ(FieldSmall(ipd, 0, SQL_DESC_COUNT), 4);
}

TEST_F(BindFixture, AnExplicitDescriptorServesOnlyStatementsOfItsConnection)
{
    FakeSession other;
    SQLHSTMT foreign = other.NewStmt();
    SQLHDESC user = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &user), SQL_SUCCESS);
    // A descriptor allocated on s.dbc is refused for a statement of another connection with HY024,
    // and that statement stays on its implicit ARD.
    EXPECT_EQ(SQLSetStmtAttr(foreign, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, foreign), "HY024");
    EXPECT_EQ(StmtOf(foreign)->ard, StmtOf(foreign)->ardImplicit);

    // A write reaches the statements of the descriptor's own connection that use it.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, user, 0), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(user, 0, SQL_DESC_ARRAY_SIZE, 6), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(stmt)->cursor.rowArraySize, 6);
    // ARRAY_SIZE written on the shared descriptor reaches stmt's cursor, but not the foreign
    // statement, which keeps 1.
    EXPECT_EQ(StmtOf(foreign)->cursor.rowArraySize, 1);
}

TEST_F(BindFixture, CopyOntoADescriptorOfAnotherConnection)
{
    FakeSession other;
    SQLHDESC mine = nullptr, theirs = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &mine), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, other.dbc, &theirs), SQL_SUCCESS);
    ASSERT_EQ(FieldSet(mine, 1, SQL_DESC_CONCISE_TYPE, SQL_C_DOUBLE), SQL_SUCCESS);
    // The copy runs on the target's connection; afterwards its busy and turn fields must be back
    // at nullptr and 0.
    ASSERT_EQ(SQLCopyDesc(mine, theirs), SQL_SUCCESS);
    EXPECT_EQ(FieldSmall(theirs, 1, SQL_DESC_CONCISE_TYPE), SQL_C_DOUBLE);
    Conn *oc = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(other.dbc)));
    EXPECT_EQ(oc->busy.load(), nullptr) << "the target's connection is free again";
    EXPECT_EQ(oc->turn.load(), 0u);

    // While the target's connection is inside another call the copy waits for nobody.
    oc->turn.store(1);
    oc->busy.store(oc);
    EXPECT_EQ(SQLCopyDesc(mine, theirs), SQL_ERROR);
    // Cleared before the next call, so the diagnostic read and the fixture's later calls find the
    // connection free.
    oc->busy.store(nullptr);
    oc->turn.store(0);
    EXPECT_EQ(DiagState(SQL_HANDLE_DESC, theirs), "HY010");
}

} // namespace
