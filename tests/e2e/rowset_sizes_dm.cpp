// The two rowset sizes through unixODBC with both libraries: SQLFetch and
// SQLFetchScroll fetch rowsets of SQL_ATTR_ROW_ARRAY_SIZE rows whatever
// SQL_ROWSET_SIZE says (a value, its indicator, the row status and the rows
// fetched bound for one row stay within their guard bytes on every cursor
// type), SQLExtendedFetch fetches SQL_ROWSET_SIZE rows, SQLSetPos works on
// the rowset fetched last, an ODBC 2 application's SQLSetStmtOption keeps
// its ODBC 2 meaning and its SQLFetch writes the rows fetched, and the
// connection's NRSSL limit cuts both sizes.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

// Loaded by RowsetEnv::SetUp; it serves only the psql calls that create and drop the krs_rs
// schema.
PgEnv g_pg;

class RowsetEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // ASSERT_NO_FATAL_FAILURE ends SetUp when the locale helper fails, before any table is
        // made.
        ASSERT_NO_FATAL_FAILURE(conntest::UseUtf8Locale());
        ASSERT_TRUE(PgEnvLoad(g_pg));
        // Dropping first lets setup succeed after a run that never reached TearDown; every test
        // below expects ids 1 to 7 of t7 in that order.
        PgPsql(g_pg, "drop schema if exists krs_rs cascade; create schema krs_rs;"
                     "create table krs_rs.t7 (id int primary key, name varchar(20));"
                     "insert into krs_rs.t7 select i, 'row' || i from generate_series(1, 7) i");
    }
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_rs cascade"); }
};

// Registration happens during static initialisation; gtest owns the environment, and the pointer
// is kept only so the call runs.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new RowsetEnv);

// Ordered by id so that the ids fetched can be compared with a fixed list such as 1 to 7.
constexpr const char *kSelect = "select id, name from krs_rs.t7 order by id";

// Its result is compared with states such as "01S02" and "HY107".
std::string FirstState(SQLSMALLINT type, SQLHANDLE h) { return conntest::Diag(type, h); }

// Cells bound for N rows with guard bytes on both sides: a fetch that writes
// a row more than the application bound for shows in the guards.
template <class T, int N = 1>
struct Guarded {
    // Differs from the zero the cells start at, so a driver write over a guard shows unless it
    // writes this exact byte.
    static constexpr unsigned char kGuard = 0xA5;
    // With the element types used here (alignment at most 8) the 32 bytes leave no padding, so
    // `before` and `after` lie flush against `cells`; a write of element N lands in `after`.
    unsigned char before[32];
    T cells[N];
    unsigned char after[32];
    Guarded()
    {
        std::memset(before, kGuard, sizeof before);
        std::memset(cells, 0, sizeof cells);
        std::memset(after, kGuard, sizeof after);
    }
    // True only while all 64 guard bytes keep kGuard; it cannot tell which write overran.
    bool Intact() const
    {
        for (int i = 0; i < 32; ++i)
            if (before[i] != kGuard || after[i] != kGuard)
                return false;
        return true;
    }
};

// On failure it records a non-fatal failure and returns 0, so the caller's comparison fails as
// well.
SQLULEN StmtUlen(SQLHSTMT h, SQLINTEGER attr)
{
    SQLULEN v = 0;
    EXPECT_EQ(SQLGetStmtAttr(h, attr, &v, 0, nullptr), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    return v;
}

// Each test runs once per data source name ("krs_w", "krs_a"), on the fixture's st and dbc
// handles; GetParam gives the name when a test must reconnect by itself.
class Rowsets : public conntest::DsnStatement {
protected:
    // Asks for a cursor type; false when the connection serves another.
    bool CursorType(SQLULEN type)
    {
        // The return code is ignored: a substituted type also succeeds (with info), so only the
        // value read back decides.
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0);
        return StmtUlen(st, SQL_ATTR_CURSOR_TYPE) == type;
    }
};

// SQL_ROWSET_SIZE 3 (set as an attribute or as an ODBC 2 option) leaves
// SQLFetch and SQLFetchScroll one row per call on every cursor type: nothing
// is written past the buffers bound for one row.
TEST_P(Rowsets, FetchKeepsToTheRowArraySizeOnEveryCursor)
{
    // Across the six cases each setting call and each fetch call meets more than one cursor type.
    struct Case {
        const char *what;
        SQLULEN type;
        bool option;   // SQLSetStmtOption, else SQLSetStmtAttr
        bool scroll;   // SQLFetchScroll(NEXT), else SQLFetch
    } cases[] = {
        {"forward-only, attribute, SQLFetch", SQL_CURSOR_FORWARD_ONLY, false, false},
        {"forward-only, option, SQLFetchScroll", SQL_CURSOR_FORWARD_ONLY, true, true},
        {"static, attribute, SQLFetchScroll", SQL_CURSOR_STATIC, false, true},
        {"static, option, SQLFetch", SQL_CURSOR_STATIC, true, false},
        {"keyset-driven, attribute, SQLFetch", SQL_CURSOR_KEYSET_DRIVEN, false, false},
        {"dynamic, option, SQLFetchScroll", SQL_CURSOR_DYNAMIC, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Unbinding is needed because the previous case's buffers were locals of that iteration
        // and no longer exist.
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_UNBIND);
        ASSERT_TRUE(CursorType(c.type)) << "the cursor asked for is not served";
        const SQLRETURN set = c.option ? SQLSetStmtOption(st, SQL_ROWSET_SIZE, 3)
                                       : SQLSetStmtAttr(st, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
        ASSERT_EQ(set, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        // The row array size stays at its default of 1 while SQL_ROWSET_SIZE reads back 3: the two
        // sizes are kept apart.
        EXPECT_EQ(StmtUlen(st, SQL_ATTR_ROW_ARRAY_SIZE), 1u);
        EXPECT_EQ(StmtUlen(st, SQL_ROWSET_SIZE), 3u);
        Guarded<SQLINTEGER> id;
        Guarded<SQLLEN> ind;
        Guarded<SQLUSMALLINT> status;
        Guarded<SQLULEN> fetched;
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status.cells, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, fetched.cells, 0), SQL_SUCCESS);
        ASSERT_TRUE(conntest::Ok(SQLExecDirect(st, Sql(kSelect), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, id.cells, 0, ind.cells), SQL_SUCCESS);
        std::vector<SQLINTEGER> seen;
        for (;;) {
            const SQLRETURN rc = c.scroll ? SQLFetchScroll(st, SQL_FETCH_NEXT, 0) : SQLFetch(st);
            // Guards are checked before the return code, so the call that ends with SQL_NO_DATA is
            // checked too.
            ASSERT_TRUE(id.Intact() && ind.Intact() && status.Intact() && fetched.Intact())
                << "written past a buffer bound for one row, after row " << seen.size();
            if (rc == SQL_NO_DATA)
                break;
            ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(fetched.cells[0], 1u);
            EXPECT_EQ(status.cells[0], SQL_ROW_SUCCESS);
            // 4 is the byte length of the SQL_C_SLONG value.
            EXPECT_EQ(ind.cells[0], 4);
            seen.push_back(id.cells[0]);
            // Stops the loop after seven rows, so a fetch that never returns SQL_NO_DATA fails
            // instead of running on.
            ASSERT_LE(seen.size(), 7u);
        }
        EXPECT_EQ(seen, (std::vector<SQLINTEGER>{1, 2, 3, 4, 5, 6, 7}));
        // The statement must not keep pointing at status and fetched, which go out of scope with
        // this iteration.
        SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    }
}

// SQLExtendedFetch fetches SQL_ROWSET_SIZE rows while SQL_ATTR_ROW_ARRAY_SIZE
// is another size, and SQLSetPos works on the rowset each fetch returned.
TEST_P(Rowsets, ExtendedFetchTakesTheRowsetSizeAndSetPosTheRowsetFetched)
{
    ASSERT_TRUE(CursorType(SQL_CURSOR_STATIC)) << "the static cursor asked for is not served";
    // Array size 2 and rowset size 4 differ, so the row count of each fetch shows which size it
    // used.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    EXPECT_EQ(StmtUlen(st, SQL_ATTR_ROW_ARRAY_SIZE), 2u);
    Guarded<SQLINTEGER, 4> ids;
    Guarded<SQLLEN, 4> inds;
    Guarded<SQLUSMALLINT, 4> own;
    SQLULEN got = 0;
    ASSERT_TRUE(conntest::Ok(SQLExecDirect(st, Sql(kSelect), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, ids.cells, 0, inds.cells), SQL_SUCCESS);
    // Of the seven rows the first call takes 1 to 4; the second at 640 takes 5 to 7, so got is 3
    // and status cell 3 is SQL_ROW_NOROW.
    ASSERT_EQ(SQLExtendedFetch(st, SQL_FETCH_NEXT, 0, &got, own.cells), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::vector<SQLINTEGER>(ids.cells, ids.cells + 4), (std::vector<SQLINTEGER>{1, 2, 3, 4}));
    EXPECT_EQ(own.cells[3], SQL_ROW_SUCCESS);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    // Row 4 lies in the four-row rowset just fetched, though the array size is 2.
    ASSERT_EQ(SQLSetPos(st, 4, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(SQLExtendedFetch(st, SQL_FETCH_NEXT, 0, &got, own.cells), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(own.cells[3], SQL_ROW_NOROW);
    EXPECT_TRUE(ids.Intact() && inds.Intact() && own.Intact());

    // The same result again through SQLFetchScroll: rowsets of two rows.
    ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);
    Guarded<SQLUSMALLINT, 2> status;
    Guarded<SQLULEN> fetched;
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status.cells, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, fetched.cells, 0), SQL_SUCCESS);
    ASSERT_TRUE(conntest::Ok(SQLExecDirect(st, Sql(kSelect), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    // Marks cells 2 and 3 so the check below shows the fetch wrote only two rows.
    ids.cells[2] = ids.cells[3] = -1;
    // ABSOLUTE 3 with rowsets of two gives rows 3 and 4; SQLSetPos row 3 then falls outside that
    // rowset (HY107), and row 2 is id 4.
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(fetched.cells[0], 2u);
    EXPECT_EQ(std::vector<SQLINTEGER>(ids.cells, ids.cells + 4), (std::vector<SQLINTEGER>{3, 4, -1, -1}));
    EXPECT_EQ(SQLSetPos(st, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "HY107");
    ASSERT_EQ(SQLSetPos(st, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(v, 4);
    EXPECT_TRUE(ids.Intact() && status.Intact() && fetched.Intact());
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

// Without NRSSL each size is cut to 100 with 01S02; with it neither is.
TEST_P(Rowsets, TheConnectionsLimitCutsBothSizes)
{
    // Sets 150 on both sizes, expects `rc` (and 01S02 with info), then reads `want` back.
    auto both = [](SQLHSTMT h, SQLULEN want, SQLRETURN rc) {
        for (SQLINTEGER attr : {SQL_ROWSET_SIZE, SQL_ATTR_ROW_ARRAY_SIZE}) {
            SCOPED_TRACE(attr);
            EXPECT_EQ(SQLSetStmtAttr(h, attr, reinterpret_cast<SQLPOINTER>(150), 0), rc) << Diags(SQL_HANDLE_STMT, h);
            if (rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(FirstState(SQL_HANDLE_STMT, h), "01S02");
            }
            EXPECT_EQ(StmtUlen(h, attr), want);
        }
    };
    both(st, 100, SQL_SUCCESS_WITH_INFO);
    // The statement is freed and the same dbc reconnected with NRSSL=1 added to the connection
    // string.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    st = nullptr;
    SQLDisconnect(dbc);
    const std::string in = std::string("DSN=") + GetParam() + ";NRSSL=1";
    ASSERT_TRUE(conntest::Ok(SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr,
                                              SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, dbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    both(st, 150, SQL_SUCCESS);
}

// An ODBC 2 application: SQLSetStmtOption(SQL_ROWSET_SIZE) is the rowset of
// SQLExtendedFetch, and its SQLFetch fetches one row and writes the rows
// fetched and the row status.
TEST_P(Rowsets, AnOdbc2ApplicationKeepsItsRowsetSize)
{
    // A separate environment declared ODBC 2, so the fixture's handles keep their own version;
    // this test frees these handles itself.
    SQLHENV env2 = nullptr;
    SQLHDBC dbc2 = nullptr;
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env2, &dbc2), SQL_SUCCESS);
    const std::string in = std::string("DSN=") + GetParam();
    ASSERT_TRUE(conntest::Ok(
        SQLDriverConnect(dbc2, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, dbc2);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc2, &h), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtOption(h, SQL_ROWSET_SIZE, 3), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    SQLULEN rowset = 0;
    ASSERT_EQ(SQLGetStmtOption(h, SQL_ROWSET_SIZE, &rowset), SQL_SUCCESS);
    // Only the low 32 bits are compared, whatever the call leaves in the upper ones.
    EXPECT_EQ(rowset & 0xFFFFFFFFu, 3u);

    Guarded<SQLINTEGER, 3> ids;
    Guarded<SQLLEN, 3> inds;
    Guarded<SQLUSMALLINT, 3> own;
    SQLULEN got = 0;
    ASSERT_TRUE(conntest::Ok(SQLExecDirect(h, Sql(kSelect), SQL_NTS))) << Diags(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, ids.cells, 0, inds.cells), SQL_SUCCESS);
    ASSERT_EQ(SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &got, own.cells), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::vector<SQLINTEGER>(ids.cells, ids.cells + 3), (std::vector<SQLINTEGER>{1, 2, 3}));
    EXPECT_TRUE(ids.Intact() && inds.Intact() && own.Intact());
    ASSERT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);

    Guarded<SQLINTEGER> id;
    Guarded<SQLLEN> ind;
    Guarded<SQLUSMALLINT> status;
    Guarded<SQLULEN> fetched;
    // 99 lets the check below see SQLFetch write 1, and 742 see it write 0 once no row is left.
    fetched.cells[0] = 99;
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status.cells, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, fetched.cells, 0), SQL_SUCCESS);
    ASSERT_TRUE(conntest::Ok(SQLExecDirect(h, Sql(kSelect), SQL_NTS))) << Diags(SQL_HANDLE_STMT, h);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, id.cells, 0, ind.cells), SQL_SUCCESS);
    for (SQLINTEGER want = 1; want <= 7; ++want) {
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        EXPECT_EQ(id.cells[0], want);
        EXPECT_EQ(fetched.cells[0], 1u) << "row " << want;
        EXPECT_EQ(status.cells[0], SQL_ROW_SUCCESS) << "row " << want;
        ASSERT_TRUE(id.Intact() && ind.Intact() && status.Intact() && fetched.Intact()) << "row " << want;
    }
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    EXPECT_EQ(fetched.cells[0], 0u);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    // Freed in the reverse order of allocation; an assertion failing earlier returns before this.
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    SQLDisconnect(dbc2);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc2);
    SQLFreeHandle(SQL_HANDLE_ENV, env2);
}

// The lambda names each instance after its data source, giving suffixes "krs_w" and "krs_a".
INSTANTIATE_TEST_SUITE_P(BothLibraries, Rowsets, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
