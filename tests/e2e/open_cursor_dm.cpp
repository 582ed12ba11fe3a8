// Statements executed while a cursor is open, through unixODBC with both
// libraries: SQLExecute after a catalog function or SQLExecDirect replaced
// the prepared statement is HY010 with a diagnostic of the driver's own (no
// Java exception's text), SQLExecute and SQLExecDirect on an open cursor are
// 24000 on forward-only and static cursors alike, also after SQL_NO_DATA,
// and run once the cursor is closed; statements without a result run again
// at once.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

class OpenCursorEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        PgPsql(g_pg, "drop schema if exists krs_oc cascade; create schema krs_oc;"
                     "create table krs_oc.t (id int primary key, a int, b int, c int, d int, e int);"
                     "insert into krs_oc.t select i, i, i, i, i, i from generate_series(1, 3) i;"
                     "create table krs_oc.log (n int)");
    }
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_oc cascade"); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new OpenCursorEnv);

constexpr const char *kSix = "select id, a, b, c, d, e from krs_oc.t order by id";
constexpr const char *kOne = "select id from krs_oc.t order by id";

class OpenCursor : public conntest::DsnStatement {
protected:
    // The driver refused the call with `state`, and no diagnostic of it
    // speaks of Java.
    void Refused(SQLRETURN rc, const char *state, const std::string &what)
    {
        EXPECT_EQ(rc, SQL_ERROR) << what;
        const std::string all = Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(all.substr(0, 5), state) << what << ": " << all;
        EXPECT_NE(all.find("[Kestrune]"), std::string::npos) << what << ": " << all;
        for (const char *word : {"java", "Java", "Exception", "JAVA"})
            EXPECT_EQ(all.find(word), std::string::npos) << what << ": " << all;
    }
    int Rows()
    {
        int n = 0;
        while (SQLFetch(st) == SQL_SUCCESS)
            ++n;
        return n;
    }
    SQLSMALLINT Columns()
    {
        SQLSMALLINT n = -1;
        EXPECT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        return n;
    }
    void Cursor(SQLULEN type)
    {
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
        SQLULEN got = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &got, 0, nullptr);
        ASSERT_EQ(got, type) << "the cursor asked for is not served";
    }
};

// SQLPrepare, a catalog function, SQLExecute: the catalog function replaced
// the prepared statement, whether its result is still open or closed.
TEST_P(OpenCursor, ExecuteAfterACatalogFunction)
{
    for (bool statistics : {false, true}) {
        SCOPED_TRACE(statistics ? "SQLStatistics" : "SQLTables");
        ASSERT_EQ(SQLPrepare(st, Sql(kSix), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        const SQLRETURN rc =
            statistics ? SQLStatistics(st, nullptr, 0, Sql("krs_oc"), SQL_NTS, Sql("t"), SQL_NTS, SQL_INDEX_ALL,
                                       SQL_QUICK)
                       : SQLTables(st, nullptr, 0, Sql("krs_oc"), SQL_NTS, Sql("t"), SQL_NTS, nullptr, 0);
        ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        Refused(SQLExecute(st), "HY010", "the catalog result open");
        ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);
        Refused(SQLExecute(st), "HY010", "the catalog result closed");
    }
    // A new SQLPrepare gives it a statement to run again.
    ASSERT_EQ(SQLPrepare(st, Sql(kSix), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Columns(), 6);
    EXPECT_EQ(Rows(), 3);
}

// SQLPrepare(A), SQLExecDirect(B), SQLExecute: B replaced A; and neither
// SQLExecDirect nor SQLExecute runs on an open result, fetched to its end or
// not, on a forward-only or a static cursor.  (unixODBC takes a statement
// whose SQLExecute failed for one without a cursor and refuses SQLFetch and
// SQLCloseCursor itself then: SQLFreeStmt(SQL_CLOSE) closes it.)
TEST_P(OpenCursor, ExecuteAndExecDirectOnAnOpenCursor)
{
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type == SQL_CURSOR_STATIC ? "static" : "forward-only");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(Cursor(type));
        ASSERT_EQ(SQLPrepare(st, Sql(kOne), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLExecDirect(st, Sql(kSix), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        Refused(SQLExecDirect(st, Sql(kOne), SQL_NTS), "24000", "SQLExecDirect on the open result");
        EXPECT_EQ(Columns(), 6) << "the open result is the first SQLExecDirect's";
        EXPECT_EQ(Rows(), 3);
        Refused(SQLExecDirect(st, Sql(kOne), SQL_NTS), "24000", "SQLExecDirect after SQL_NO_DATA");
        Refused(SQLExecute(st), "HY010", "SQLExecute after SQLExecDirect");
        ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        Refused(SQLExecute(st), "HY010", "SQLExecute after SQLExecDirect, closed");
        ASSERT_EQ(SQLExecDirect(st, Sql(kOne), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Columns(), 1);
        EXPECT_EQ(Rows(), 3);
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);

        // A statement prepared by SQLPrepare runs again once its result is closed.
        ASSERT_EQ(SQLPrepare(st, Sql(kSix), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Rows(), 3);
        Refused(SQLExecute(st), "24000", "SQLExecute after SQL_NO_DATA");
        ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        Refused(SQLExecute(st), "24000", "SQLExecute on its open result");
        ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Columns(), 6);
        EXPECT_EQ(Rows(), 3);
    }
    SQLFreeStmt(st, SQL_CLOSE);
}

// Statements without a result leave no cursor: they run again at once.
TEST_P(OpenCursor, StatementsWithoutAResultRunAgain)
{
    SQLINTEGER n = 0;
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st, Sql("insert into krs_oc.log values (?)"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    for (n = 1; n <= 3; ++n)
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << n << " " << Diags(SQL_HANDLE_STMT, st);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(SQLExecDirect(st, Sql("update krs_oc.log set n = n + 1"), SQL_NTS), SQL_SUCCESS)
            << i << " " << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(PgPsql(g_pg, "select sum(n) from krs_oc.log"), "12");
    PgPsql(g_pg, "delete from krs_oc.log");
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, OpenCursor, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
