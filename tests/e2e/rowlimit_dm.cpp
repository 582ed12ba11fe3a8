// Row limits and scrollable cursors through unixODBC with both libraries,
// against PostgreSQL: the connection's MAXROWS and the statement's
// SQL_ATTR_MAX_ROWS bound the application's result on every cursor type
// (the keyset of a keyset-driven cursor, the rows a mixed or dynamic cursor
// reaches), never what the cursor library reads for itself (key columns,
// table columns, keys, rows by key); a limit set back to 0 on the same
// statement gives the whole result again.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

class RowLimitEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        PgPsql(g_pg, "drop schema if exists krs_rl cascade; create schema krs_rl;"
                     "create table krs_rl.k3 (k1 int, k2 int, k3 int, v varchar(10), primary key (k1, k2, k3));"
                     "insert into krs_rl.k3 values (1, 1, 1, 'a'), (1, 1, 2, 'b');"
                     "create table krs_rl.w (id int primary key, a int, b int, c int, d int);"
                     "insert into krs_rl.w select i, i, i, i, 31 - i from generate_series(1, 30) i;");
    }
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_rl cascade"); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new RowLimitEnv);

// A cursor under test.
struct Kind {
    const char *name;
    SQLULEN type;
    SQLULEN keysetSize;
};
const Kind kKinds[] = {
    {"forward-only", SQL_CURSOR_FORWARD_ONLY, 0}, {"static", SQL_CURSOR_STATIC, 0},
    {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0}, {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 10},
    {"dynamic", SQL_CURSOR_DYNAMIC, 0},
};
constexpr SQLULEN kMaxRowset = 5;

// Each test connects itself, with the row limit it tries.
class RowLimit : public conntest::DsnStatement {
protected:
    SQLINTEGER ids[kMaxRowset] = {};
    SQLLEN idInd[kMaxRowset] = {};
    char texts[kMaxRowset][16] = {};
    SQLLEN textInd[kMaxRowset] = {};
    SQLUSMALLINT status[kMaxRowset] = {};
    SQLULEN fetched = 0;

    void SetUp() override {}

    // Runs `sql` with the cursor kind (and concurrency), `rowset` rows a
    // fetch, the integer first column and the text second column bound.
    void Open(const Kind &k, const std::string &sql, SQLULEN rowset, SQLULEN concurrency = SQL_CONCUR_READ_ONLY)
    {
        SQLFreeStmt(st, SQL_CLOSE);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(k.type), 0), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(k.keysetSize), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLULEN type = 99;
        ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(type, k.type) << "the cursor asked for is not served";
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, texts, sizeof texts[0], textInd), SQL_SUCCESS);
    }

    // One fetch: its answer, the first column of each row as text (its
    // second column after a colon when `both`), each row's status a success.
    SQLRETURN Scroll(SQLSMALLINT orientation, SQLLEN offset, std::vector<std::string> *rows, bool both = false)
    {
        std::fill(std::begin(status), std::end(status), SQLUSMALLINT{99});
        rows->clear();
        SQLRETURN rc = SQLFetchScroll(st, orientation, offset);
        if (!SQL_SUCCEEDED(rc))
            return rc;
        for (SQLULEN i = 0; i < fetched && i < kMaxRowset; ++i) {
            EXPECT_EQ(status[i], SQL_ROW_SUCCESS) << "row " << i;
            std::string row = std::to_string(ids[i]);
            if (both)
                row += std::string(":") + (textInd[i] == SQL_NULL_DATA ? "-" : texts[i]);
            rows->push_back(row);
        }
        return rc;
    }

    // NEXT from the start until no row is left.
    std::vector<std::string> WalkForward(bool both = false)
    {
        std::vector<std::string> seen, rows;
        SQLRETURN rc = SQL_SUCCESS;
        for (int guard = 0; guard < 100 && SQL_SUCCEEDED(rc = Scroll(SQL_FETCH_NEXT, 0, &rows, both)); ++guard)
            seen.insert(seen.end(), rows.begin(), rows.end());
        EXPECT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, st);
        return seen;
    }
};

std::vector<std::string> Ids(int from, int to)
{
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i)
        v.push_back(std::to_string(i));
    return v;
}

// With MAXROWS=2 the key columns of a table keyed on three columns are
// all found, so each row keeps its own key: a keyset-driven cursor fetches
// each row once and SQLSetPos changes the row it stands on.
TEST_P(RowLimit, TheConnectionLimitLeavesTheKeysWhole)
{
    Connect("MAXROWS=2");
    for (SQLULEN concurrency : {SQL_CONCUR_READ_ONLY, SQL_CONCUR_VALUES}) {
        SCOPED_TRACE(concurrency);
        PgPsql(g_pg, "update krs_rl.k3 set v = case k3 when 1 then 'a' else 'b' end");
        Open(kKinds[2], "select k3, v from krs_rl.k3", 1, concurrency);
        std::vector<std::string> rows;
        EXPECT_EQ(WalkForward(true), (std::vector<std::string>{"1:a", "2:b"}));
        if (concurrency == SQL_CONCUR_READ_ONLY)
            continue;
        ASSERT_EQ(Scroll(SQL_FETCH_LAST, 0, &rows, true), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(rows, (std::vector<std::string>{"2:b"}));
        std::snprintf(texts[0], sizeof texts[0], "%s", "changed");
        textInd[0] = SQL_NTS;
        idInd[0] = SQL_COLUMN_IGNORE;
        ASSERT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(PgPsql(g_pg, "select string_agg(k3 || ':' || v, ' ' order by k3) from krs_rl.k3"), "1:a 2:changed");
    }
}

// A static cursor under values concurrency (row versions are served as
// values), limited to 2 rows by MAXROWS or by SQL_ATTR_MAX_ROWS: its keys,
// its compared values and its rows are the same first two rows, forward
// and from the end, and a row another session changed meanwhile is still
// refused (01001) while an unchanged one is updated.
TEST_P(RowLimit, AStaticCursorComparingValuesKeepsToTheLimit)
{
    for (const char *keyword : {"MAXROWS=2", ""}) {
        Connect(keyword);
        if (!*keyword) {
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        }
        for (SQLULEN concurrency : {SQL_CONCUR_VALUES, SQL_CONCUR_ROWVER}) {
            SCOPED_TRACE(std::string(*keyword ? keyword : "SQL_ATTR_MAX_ROWS=2") + ", concurrency " +
                         std::to_string(concurrency));
            PgPsql(g_pg, "update krs_rl.w set b = id where id <= 3");
            if (concurrency == SQL_CONCUR_ROWVER) {
                ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0),
                          SQL_SUCCESS_WITH_INFO);
                EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "01S02");
                SQLULEN served = 0;
                ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &served, 0, nullptr), SQL_SUCCESS);
                ASSERT_EQ(served, SQLULEN{SQL_CONCUR_VALUES});
            }
            Open(kKinds[1], "select id, b from krs_rl.w order by id", 2, SQL_CONCUR_VALUES);
            std::vector<std::string> rows;
            ASSERT_EQ(Scroll(SQL_FETCH_FIRST, 0, &rows, true), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, (std::vector<std::string>{"1:1", "2:2"}));
            EXPECT_EQ(Scroll(SQL_FETCH_NEXT, 0, &rows), SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, st);
            ASSERT_EQ(Scroll(SQL_FETCH_LAST, 0, &rows, true), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, (std::vector<std::string>{"1:1", "2:2"}));

            PgPsql(g_pg, "update krs_rl.w set b = 100 where id = 1");
            idInd[0] = idInd[1] = SQL_COLUMN_IGNORE;
            std::snprintf(texts[0], sizeof texts[0], "%s", "11");
            std::snprintf(texts[1], sizeof texts[1], "%s", "22");
            textInd[0] = textInd[1] = SQL_NTS;
            EXPECT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "01001");
            EXPECT_EQ(status[0], SQL_ROW_ERROR);
            ASSERT_EQ(SQLSetPos(st, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(status[1], SQL_ROW_UPDATED);
            SQLFreeStmt(st, SQL_CLOSE);
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
            EXPECT_EQ(PgPsql(g_pg, "select string_agg(id || ':' || b, ' ' order by id) from krs_rl.w where id <= 3"),
                      "1:100 2:22 3:3");
        }
        if (*keyword) {
            TearDown();
            env = nullptr;
            dbc = nullptr;
            st = nullptr;
        }
    }
    PgPsql(g_pg, "update krs_rl.w set b = id where id <= 3");
}

// With MAXROWS=3 every cursor over a table ordered by its fifth column
// gives the first three rows of that order: the table's columns and keys
// the library reads for itself are not cut.
TEST_P(RowLimit, TheConnectionLimitBoundsTheApplicationsRowsOnly)
{
    Connect("MAXROWS=3");
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        Open(k, "select id, d from krs_rl.w order by d", 2);
        EXPECT_EQ(WalkForward(), (std::vector<std::string>{"30", "29", "28"}));
    }
}

// SQL_ATTR_MAX_ROWS of 5 over 30 rows: five rows on every cursor type,
// forward and from the end; of 3 with rowsets of 5: one short rowset of
// three live rows; set back to 0 on the same statement: all 30 rows.
TEST_P(RowLimit, MaxRowsBoundsEveryCursorTypeUntilSetBackToZero)
{
    Connect("");
    const std::string sql = "select id, a from krs_rl.w order by id";
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> rows;
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        Open(k, sql, 2);
        EXPECT_EQ(WalkForward(), Ids(1, 5));
        if (k.type != SQL_CURSOR_FORWARD_ONLY) {
            ASSERT_EQ(Scroll(SQL_FETCH_LAST, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, Ids(4, 5));
            ASSERT_EQ(Scroll(SQL_FETCH_PRIOR, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, Ids(2, 3));
            ASSERT_EQ(Scroll(SQL_FETCH_RELATIVE, 3, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, Ids(5, 5));
        }

        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
        Open(k, sql, 5);
        ASSERT_EQ(Scroll(SQL_FETCH_NEXT, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rows, Ids(1, 3));
        EXPECT_EQ(fetched, 3u);
        EXPECT_EQ(Scroll(SQL_FETCH_NEXT, 0, &rows), SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, st);
        if (k.type != SQL_CURSOR_FORWARD_ONLY) {
            ASSERT_EQ(Scroll(SQL_FETCH_LAST, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, Ids(1, 3));
        }

        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
        Open(k, sql, 5);
        EXPECT_EQ(WalkForward(), Ids(1, 30));
    }
}

// After a keyed cursor has fetched its rows by key on the statement, the
// statement's next forward-only SELECT and catalog result are cut by the
// application's limit again.
TEST_P(RowLimit, TheLimitHoldsAgainForTheStatementsNextResults)
{
    Connect("");
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    for (const Kind &k : {kKinds[2], kKinds[3], kKinds[4]}) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> rows;
        Open(k, "select id, a from krs_rl.w order by id", 2);
        EXPECT_EQ(WalkForward(), Ids(1, 2));
        Open(kKinds[0], "select id, a from krs_rl.w order by id", 2);
        EXPECT_EQ(WalkForward(), Ids(1, 2));
        SQLFreeStmt(st, SQL_CLOSE);
        Open(k, "select id, a from krs_rl.w order by id", 2);
        ASSERT_EQ(Scroll(SQL_FETCH_NEXT, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_UNBIND);
        ASSERT_EQ(SQLColumns(st, nullptr, 0, Sql("krs_rl"), SQL_NTS, Sql("w"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        int n = 0;
        while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS)
            n += static_cast<int>(fetched);
        EXPECT_EQ(n, 2) << "columns of krs_rl.w";
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

// A limit set while a keyed cursor is open is the next execution's: the
// rows the open cursor still fetches by key on the statement are not cut.
TEST_P(RowLimit, ALimitSetWhileAKeyedCursorIsOpenLeavesItsRowsWhole)
{
    Connect("");
    for (const Kind &k : {kKinds[2], kKinds[3], kKinds[4]}) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> rows;
        Open(k, "select id, a from krs_rl.w order by id", 5);
        ASSERT_EQ(Scroll(SQL_FETCH_NEXT, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rows, Ids(1, 5));
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
        EXPECT_EQ(WalkForward(), Ids(6, 30));
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    }
}

// A mixed cursor (whose key window is larger than the limit) or a dynamic
// one under a limit of 5, ordered by a column with ties: the fifth row of
// that order (completed by the key) is the last one reached in every
// direction.
TEST_P(RowLimit, MixedAndDynamicCursorsStopAtTheLastRowOfTheLimit)
{
    Connect("");
    PgPsql(g_pg, "drop table if exists krs_rl.eq; create table krs_rl.eq (id int primary key, g int);"
                 "insert into krs_rl.eq select i, i % 3 from generate_series(1, 12) i");
    // The order of g, id: 3 6 9 12 | 1 4 7 10 | 2 5 8 11.
    for (const Kind &k : {kKinds[3], kKinds[4]}) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> rows;
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
        Open(k, "select id, g from krs_rl.eq order by g", 2);
        EXPECT_EQ(WalkForward(), (std::vector<std::string>{"3", "6", "9", "12", "1"}));
        ASSERT_EQ(Scroll(SQL_FETCH_LAST, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rows, (std::vector<std::string>{"12", "1"}));
        ASSERT_EQ(Scroll(SQL_FETCH_RELATIVE, -2, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rows, (std::vector<std::string>{"6", "9"}));
        ASSERT_EQ(Scroll(SQL_FETCH_RELATIVE, 2, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rows, (std::vector<std::string>{"12", "1"}));
        EXPECT_EQ(Scroll(SQL_FETCH_NEXT, 0, &rows), SQL_NO_DATA);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    }
}

// A statement with a LIMIT of its own (outside the analyser's dialect) is
// served static on every scrollable cursor type (01S02), whatever its key
// windows would ask for: the smaller of its LIMIT and SQL_ATTR_MAX_ROWS
// bounds the rows, forward and from the end.
TEST_P(RowLimit, AStatementsOwnLimitAndTheRowLimitTogether)
{
    Connect("");
    const std::string sql = "select id, a from krs_rl.w order by id limit 7";
    for (const Kind &k : kKinds) {
        SCOPED_TRACE(k.name);
        for (SQLULEN limit : {SQLULEN{5}, SQLULEN{0}}) {
            SCOPED_TRACE(limit);
            const int last = limit ? 5 : 7;
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(limit), 0), SQL_SUCCESS);
            SQLFreeStmt(st, SQL_CLOSE);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(k.type), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(k.keysetSize), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
            const SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
            if (k.type == SQL_CURSOR_FORWARD_ONLY || k.type == SQL_CURSOR_STATIC) {
                ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            } else {
                ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_STMT, st);
                EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "01S02");
            }
            ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, texts, sizeof texts[0], textInd), SQL_SUCCESS);
            EXPECT_EQ(WalkForward(), Ids(1, last));
            if (k.type == SQL_CURSOR_FORWARD_ONLY)
                continue;
            std::vector<std::string> rows;
            ASSERT_EQ(Scroll(SQL_FETCH_LAST, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, Ids(last - 1, last));
            ASSERT_EQ(Scroll(SQL_FETCH_PRIOR, 0, &rows), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(rows, Ids(last - 3, last - 2));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, RowLimit, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
