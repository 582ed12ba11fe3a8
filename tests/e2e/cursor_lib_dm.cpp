// The cursor library through unixODBC with both libraries: catalog results
// are static cursors and leave the statement's own cursor type for the next
// statement (nothing reported as changed), static cursors over statements a
// keyset could not serve (joins, GROUP BY, ORDER BY by position, an
// expression's position among them), keyed cursors over SELECTs without
// keyed rows served static (01S02),
// forward-only statements that still cannot scroll, and statements that are
// not SELECTs run whatever cursor type the statement asks for.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

class CursorLibEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(conntest::UseUtf8Locale());
        ASSERT_TRUE(PgEnvLoad(g_pg));
        PgPsql(g_pg, "drop schema if exists krs_cl cascade; create schema krs_cl;"
                     "create table krs_cl.t1 (id int primary key, grp int);"
                     "create table krs_cl.t2 (id int primary key);"
                     "create table krs_cl.t3 (id int primary key);"
                     "insert into krs_cl.t1 select i, i % 4 from generate_series(1, 20) i;"
                     // Zoë three times, Ærø twice, 北京 once.
                     "create table krs_cl.names (id int primary key, name text);"
                     "insert into krs_cl.names values (1, 'Zo' || chr(235)), (2, chr(198) || 'r' || chr(248)),"
                     " (3, chr(21271) || chr(20140)), (4, 'Zo' || chr(235)), (5, chr(198) || 'r' || chr(248)),"
                     " (6, 'Zo' || chr(235));");
    }
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_cl cascade"); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CursorLibEnv);



class CursorLib : public conntest::DsnStatement {
protected:
    // Asks for a static cursor; false when the connection gives another.
    bool Static()
    {
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
        return CursorType() == SQL_CURSOR_STATIC;
    }
    SQLULEN CursorType()
    {
        SQLULEN type = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
        return type;
    }
    // The first column of the row a scroll lands on; -1 for no data.
    long Scroll(SQLSMALLINT orientation, SQLLEN offset = 0, int col = 1)
    {
        SQLRETURN rc = SQLFetchScroll(st, orientation, offset);
        if (rc == SQL_NO_DATA)
            return -1;
        EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLCHAR text[256] = {};
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, static_cast<SQLUSMALLINT>(col), SQL_C_CHAR, text, sizeof text, &ind)));
        return ind == SQL_NULL_DATA ? -2 : std::atol(reinterpret_cast<char *>(text));
    }
    std::string ScrollText(SQLSMALLINT orientation, SQLLEN offset, int col)
    {
        if (SQLFetchScroll(st, orientation, offset) != SQL_SUCCESS)
            return "<none>";
        SQLCHAR text[256] = {};
        SQLLEN ind = 0;
        SQLGetData(st, static_cast<SQLUSMALLINT>(col), SQL_C_CHAR, text, sizeof text, &ind);
        return reinterpret_cast<char *>(text);
    }
};

#define REQUIRE_STATIC() ASSERT_TRUE(Static()) << "the static cursor asked for is not served"

TEST_P(CursorLib, CatalogResultScrollsAndTheCursorTypeStays)
{
    REQUIRE_STATIC();
    ASSERT_EQ(SQLTables(st, nullptr, 0, Sql("krs_cl"), SQL_NTS, Sql("t%"), SQL_NTS, Sql("TABLE"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(ScrollText(SQL_FETCH_LAST, 0, 3), "t3");
    EXPECT_EQ(ScrollText(SQL_FETCH_FIRST, 0, 3), "t1");
    EXPECT_EQ(ScrollText(SQL_FETCH_ABSOLUTE, 2, 3), "t2");
    EXPECT_EQ(ScrollText(SQL_FETCH_ABSOLUTE, 4, 3), "<none>");
    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);

    // The statement's next query runs with the cursor it asked for, and
    // nothing is reported as changed.
    EXPECT_EQ(CursorType(), SQL_CURSOR_STATIC);
    ASSERT_EQ(SQLExecDirect(st, Sql("select id from krs_cl.t1 order by id"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Scroll(SQL_FETCH_LAST), 20);
    EXPECT_EQ(Scroll(SQL_FETCH_PRIOR), 19);
    SQLULEN conc = 0;
    SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
    EXPECT_EQ(conc, static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);

    // A statement that asked for a dynamic or a mixed cursor scrolls its
    // catalog result as a static one: NEXT moves on and ends.
    for (SQLULEN keyset : {SQLULEN{0}, SQLULEN{10}}) {
        SCOPED_TRACE(keyset ? "mixed" : "dynamic");
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE,
                       reinterpret_cast<SQLPOINTER>(keyset ? SQL_CURSOR_KEYSET_DRIVEN : SQL_CURSOR_DYNAMIC), 0);
        SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(keyset), 0);
        ASSERT_EQ(SQLTables(st, nullptr, 0, Sql("krs_cl"), SQL_NTS, Sql("t%"), SQL_NTS, Sql("TABLE"), SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(ScrollText(SQL_FETCH_NEXT, 0, 3), "t1");
        EXPECT_EQ(ScrollText(SQL_FETCH_NEXT, 0, 3), "t2");
        EXPECT_EQ(ScrollText(SQL_FETCH_NEXT, 0, 3), "t3");
        EXPECT_EQ(ScrollText(SQL_FETCH_NEXT, 0, 3), "<none>");
        EXPECT_EQ(ScrollText(SQL_FETCH_PRIOR, 0, 3), "t3");
        EXPECT_EQ(ScrollText(SQL_FETCH_RELATIVE, -2, 3), "t1");
        EXPECT_EQ(ScrollText(SQL_FETCH_RELATIVE, -1, 3), "<none>");
        EXPECT_EQ(ScrollText(SQL_FETCH_LAST, 0, 3), "t3");
        EXPECT_EQ(ScrollText(SQL_FETCH_FIRST, 0, 3), "t1");
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    }
    SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(0), 0);

    // A forward-only statement's catalog result stays forward-only.
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
    ASSERT_EQ(SQLTables(st, nullptr, 0, Sql("krs_cl"), SQL_NTS, Sql("t%"), SQL_NTS, Sql("TABLE"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_ERROR);
    EXPECT_EQ(ScrollText(SQL_FETCH_NEXT, 0, 3), "t1");
}

TEST_P(CursorLib, StaticCursorsServeWhatAKeysetCouldNot)
{
    REQUIRE_STATIC();
    struct Case {
        const char *sql;
        long last, second;
    } cases[] = {
        {"select grp, count(*) from krs_cl.t1 group by grp order by 1", 3, 1},
        {"select a.id, b.id from krs_cl.t1 a join krs_cl.t1 b on a.id = b.id order by 2 desc", 1, 19},
        {"select a.id from krs_cl.t1 a left join krs_cl.t2 b on a.id = b.id where a.id < 6 order by a.id", 5, 2},
        {"select t.id from krs_cl.t1 t order by t.grp, t.id", 19, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(SQLExecDirect(st, Sql(c.sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Scroll(SQL_FETCH_LAST), c.last);
        EXPECT_EQ(Scroll(SQL_FETCH_ABSOLUTE, 2), c.second);
        EXPECT_EQ(Scroll(SQL_FETCH_ABSOLUTE, 1000), -1);
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    }
}

// A keyset-driven or dynamic cursor (or SQL_ATTR_CURSOR_SCROLLABLE, which
// asks for a keyset-driven one, as PHP's PDO sets it) over a SELECT whose
// rows no key names, or whose ORDER BY gives an expression's position, is
// served static read-only, at SQLPrepare and at
// SQLExecDirect alike, with 01S02: the statement reports the static cursor
// and its rows scroll as a static cursor's do.  The request stands again
// for the statement's next text.
TEST_P(CursorLib, SelectsWithoutKeyedRowsBecomeStaticWith01S02)
{
    struct Case {
        const char *sql;
        long last, second;  // the first column of the last and of the second row (-1: none)
    } cases[] = {
        {"select 7, now()", 7, -1},
        {"select g from generate_series(5, 9) g", 9, 6},
        {"values (3), (4), (5)", 5, 4},
        {"select id from krs_cl.t1 where id < 3 union select 40 order by 1", 40, 2},
        {"select id from krs_cl.t1 intersect select 4 order by 1", 4, -1},
        {"select grp, count(*) from krs_cl.t1 group by grp order by 1", 3, 1},
        {"select count(*) from krs_cl.t1", 20, -1},
        {"select bit_or(id) from krs_cl.t1", 31, -1},
        {"select 1 + bit_or(grp) from krs_cl.t1", 4, -1},
        {"select distinct grp from krs_cl.t1 order by 1", 3, 1},
        {"select a.id from krs_cl.t1 a left join krs_cl.t2 b on a.id = b.id where a.id < 6 order by a.id", 5, 2},
        // Ordered by the position of an expression, which no key read can order by.
        {"select 7 as n order by 1", 7, -1},
        {"select 1 union select 2 order by 1", 2, 2},
        {"select grp, count(*) * 10 + grp from krs_cl.t1 group by grp order by 2 desc", 0, 2},
        {"select id * 2 from krs_cl.t1 where id < 4 order by 1 desc", 2, 4},
    };
    enum Request { SCROLLABLE, KEYSET, DYNAMIC };
    for (Request asked : {SCROLLABLE, KEYSET, DYNAMIC}) {
        for (bool direct : {false, true}) {
            SQLHSTMT h = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
            if (asked == SCROLLABLE)
                ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
                          SQL_SUCCESS);
            else
                ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE,
                                         reinterpret_cast<SQLPOINTER>(asked == KEYSET ? SQL_CURSOR_KEYSET_DRIVEN
                                                                                      : SQL_CURSOR_DYNAMIC),
                                         0),
                          SQL_SUCCESS);
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << "request " << asked << (direct ? " ExecDirect: " : " Prepare: ")
                                                << c.sql);
                SQLRETURN rc = direct ? SQLExecDirect(h, Sql(c.sql), SQL_NTS) : SQLPrepare(h, Sql(c.sql), SQL_NTS);
                ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_STMT, h);
                EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, h), "01S02");
                if (!direct) {
                    // The prepared statement reports the static cursor before it runs.
                    SQLULEN prepared = 0;
                    EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &prepared, 0, nullptr), SQL_SUCCESS);
                    EXPECT_EQ(prepared, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
                    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
                }
                SQLULEN type = 0, scrollable = 0;
                EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
                EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
                EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_CURSOR_SCROLLABLE, &scrollable, 0, nullptr), SQL_SUCCESS);
                EXPECT_EQ(scrollable, static_cast<SQLULEN>(SQL_SCROLLABLE));
                auto first = [&](SQLSMALLINT orientation, SQLLEN offset) -> long {
                    SQLRETURN f = SQLFetchScroll(h, orientation, offset);
                    if (f == SQL_NO_DATA)
                        return -1;
                    EXPECT_EQ(f, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
                    char text[64] = {};
                    SQLLEN ind = 0;
                    EXPECT_EQ(SQLGetData(h, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
                    return std::atol(text);
                };
                EXPECT_EQ(first(SQL_FETCH_LAST, 0), c.last);
                EXPECT_EQ(first(SQL_FETCH_ABSOLUTE, 2), c.second);
                EXPECT_EQ(first(SQL_FETCH_ABSOLUTE, -1), c.last);
                EXPECT_EQ(first(SQL_FETCH_ABSOLUTE, 1000), -1);
                ASSERT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
            }
            // A SELECT with keys gets the cursor asked for again.
            ASSERT_EQ(SQLExecDirect(h, Sql("select id from krs_cl.t1 order by id"), SQL_NTS), SQL_SUCCESS)
                << Diags(SQL_HANDLE_STMT, h);
            SQLULEN type = 0;
            SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
            EXPECT_EQ(type, static_cast<SQLULEN>(asked == DYNAMIC ? SQL_CURSOR_DYNAMIC : SQL_CURSOR_KEYSET_DRIVEN));
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
}

// A static cursor asked for (as Qt's ODBC driver asks for one unless the
// query is forward-only) over a SELECT ordered by the position of an
// expression reads the rows as the server orders them, under every
// concurrency, at SQLPrepare and SQLExecDirect alike.  Lock or values
// concurrency over one table's rows, whose keys would have to be read in
// that order, becomes read-only (01S02); over rows no key names it stays as
// asked, as it does for the same SELECT without an ORDER BY.  The statement's
// next text gets the concurrency asked for again.
TEST_P(CursorLib, StaticCursorsOrderedByAnExpressionsPosition)
{
    struct Case {
        const char *sql;
        std::vector<std::string> rows;  // each row's columns joined by '|'
        bool keyed;                     // lock or values would keep keys in its order
    } cases[] = {
        {"select name, count(*) from krs_cl.names group by name order by 2",
         {"\u5317\u4eac|1", "\u00c6r\u00f8|2", "Zo\u00eb|3"}, false},
        {"select 1 union select 2 order by 1", {"1", "2"}, false},
        {"select id * 2 from krs_cl.t1 where id < 5 order by 1 desc", {"8", "6", "4", "2"}, true},
        {"select id, id * 2 from krs_cl.t1 where id < 4 order by 2 desc, 1", {"3|6", "2|4", "1|2"}, true},
        {"select count(*) * 10, name from krs_cl.names group by name order by 1 desc, 2",
         {"30|Zo\u00eb", "20|\u00c6r\u00f8", "10|\u5317\u4eac"}, false},
    };
    const SQLULEN concurrencies[] = {SQL_CONCUR_READ_ONLY, SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES};
    for (SQLULEN concurrency : concurrencies) {
        for (bool direct : {false, true}) {
            SQLHSTMT h = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                      SQL_SUCCESS);
            // Row versions are taken as values when they are asked for (01S02).
            ASSERT_TRUE(SQL_SUCCEEDED(
                SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(concurrency), 0)));
            SQLULEN asked = 0;
            SQLGetStmtAttr(h, SQL_ATTR_CONCURRENCY, &asked, 0, nullptr);
            auto row = [&](SQLSMALLINT orientation, SQLLEN offset) -> std::string {
                SQLRETURN f = SQLFetchScroll(h, orientation, offset);
                if (f == SQL_NO_DATA)
                    return "<none>";
                EXPECT_EQ(f, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
                SQLSMALLINT cols = 0;
                SQLNumResultCols(h, &cols);
                std::string out;
                for (SQLUSMALLINT c = 1; c <= cols; ++c) {
                    char text[64] = {};
                    SQLLEN ind = 0;
                    EXPECT_EQ(SQLGetData(h, c, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
                    out += (c > 1 ? "|" : "") + std::string(text);
                }
                return out;
            };
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << "concurrency " << concurrency
                                                << (direct ? " ExecDirect: " : " Prepare: ") << c.sql);
                const bool changed = c.keyed && asked != SQL_CONCUR_READ_ONLY;
                const SQLULEN served = changed ? SQL_CONCUR_READ_ONLY : asked;
                SQLRETURN rc = direct ? SQLExecDirect(h, Sql(c.sql), SQL_NTS) : SQLPrepare(h, Sql(c.sql), SQL_NTS);
                ASSERT_EQ(rc, changed ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
                if (changed) {
                    EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, h), "01S02");
                }
                SQLULEN type = 0, conc = 0;
                if (!direct) {
                    EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
                    EXPECT_EQ(conc, served) << "before SQLExecute";
                    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
                }
                EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
                EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
                EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr), SQL_SUCCESS);
                EXPECT_EQ(conc, served);
                std::vector<std::string> rows;
                for (std::string r; (r = row(SQL_FETCH_NEXT, 0)) != "<none>" && rows.size() < 10;)
                    rows.push_back(r);
                EXPECT_EQ(rows, c.rows);
                EXPECT_EQ(row(SQL_FETCH_LAST, 0), c.rows.back());
                EXPECT_EQ(row(SQL_FETCH_ABSOLUTE, 2), c.rows[1]);
                EXPECT_EQ(row(SQL_FETCH_ABSOLUTE, -1), c.rows.back());
                EXPECT_EQ(row(SQL_FETCH_PRIOR, 0), c.rows[c.rows.size() - 2]);
                EXPECT_EQ(row(SQL_FETCH_FIRST, 0), c.rows.front());
                EXPECT_EQ(row(SQL_FETCH_ABSOLUTE, 1000), "<none>");
                ASSERT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
            }
            // A SELECT ordered by its columns keeps the concurrency asked for.
            ASSERT_EQ(SQLExecDirect(h, Sql("select id from krs_cl.t1 where id < 4 order by 1 desc"), SQL_NTS),
                      SQL_SUCCESS)
                << Diags(SQL_HANDLE_STMT, h);
            SQLULEN conc = 0;
            SQLGetStmtAttr(h, SQL_ATTR_CONCURRENCY, &conc, 0, nullptr);
            EXPECT_EQ(conc, asked);
            EXPECT_EQ(row(SQL_FETCH_LAST, 0), "1");
            EXPECT_EQ(row(SQL_FETCH_FIRST, 0), "3");
            SQLCloseCursor(h);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
}

// A statement that is not a SELECT makes no cursor: with a scrollable
// cursor type set on the statement (set once, the statement reused) each
// runs as it does forward-only, those the analyser cannot read included.
// One that returns rows is served from a static cursor (01S02).
TEST_P(CursorLib, StatementsThatAreNotSelectsRunWhateverTheCursorType)
{
    REQUIRE_STATIC();
    const struct {
        const char *sql;
        SQLLEN count;                // the rows it changes
        std::vector<long> returned;  // the rows it returns
    } cases[] = {
        {"UPDATE krs_cl.ns SET v = v WHERE id != 1", 4, {}},
        {"INSERT INTO krs_cl.ns SELECT g, g FROM generate_series(100, 101) g", 2, {}},
        {"INSERT INTO krs_cl.ns VALUES (102, 2), (103, NULL) RETURNING id", -1, {102, 103}},
        {"DELETE FROM krs_cl.ns WHERE id >= 100 RETURNING id", -1, {100, 101, 102, 103}},
        {"UPDATE krs_cl.ns SET v = v + 1;", 5, {}},
        {"UPDATE krs_cl.ns SET v = v - 1 WHERE 'A' ILIKE 'a'", 5, {}},
    };
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_DYNAMIC}) {
        PgPsql(g_pg, "drop table if exists krs_cl.ns; create table krs_cl.ns (id int primary key, v int);"
                     "insert into krs_cl.ns select i, i from generate_series(1, 5) i");
        SQLHSTMT h = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(type), 0), SQL_SUCCESS);
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << "cursor type " << type << ": " << c.sql);
            const SQLRETURN rc = SQLExecDirect(h, Sql(c.sql), SQL_NTS);
            const bool rows = !c.returned.empty();
            ASSERT_EQ(rc, rows && type != SQL_CURSOR_FORWARD_ONLY && type != SQL_CURSOR_STATIC
                              ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
                << Diags(SQL_HANDLE_STMT, h);
            if (rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, h), "01S02");
            }
            if (!rows) {
                SQLLEN count = 0;
                EXPECT_EQ(SQLRowCount(h, &count), SQL_SUCCESS);
                EXPECT_EQ(count, c.count);
                continue;
            }
            std::vector<long> got;
            SQLINTEGER id = 0;
            SQLLEN ind = 0;
            ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
            while (SQLFetch(h) == SQL_SUCCESS)
                got.push_back(id);
            EXPECT_EQ(got, c.returned);
            SQLCloseCursor(h);
            SQLFreeStmt(h, SQL_UNBIND);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, h);
        EXPECT_EQ(PgPsql(g_pg, "select string_agg(id || ':' || v, ' ' order by id) from krs_cl.ns"),
                  "1:1 2:2 3:3 4:4 5:5");
    }
}

// The cursor kinds a statement can ask for, mixed being a keyset-driven
// cursor with a keyset smaller than the result.
struct CursorKind {
    const char *name;
    SQLULEN type;
    SQLULEN keysetSize;
};
const CursorKind kCursorKinds[] = {{"forward-only", SQL_CURSOR_FORWARD_ONLY, 0},
                                   {"static", SQL_CURSOR_STATIC, 0},
                                   {"keyset", SQL_CURSOR_KEYSET_DRIVEN, 0},
                                   {"dynamic", SQL_CURSOR_DYNAMIC, 0},
                                   {"mixed", SQL_CURSOR_KEYSET_DRIVEN, 5}};

// A statement over a table that does not exist answers with the server's
// error on every cursor type, as it does forward-only: 42P01 and a message
// that names the table, whether it is prepared or executed at once, and
// the statement is usable afterwards.
TEST_P(CursorLib, MissingTableAnswersTheServersErrorOnEveryCursorType)
{
    const char *const texts[] = {"select * from krs_cl_no_such_table",
                                 "select id from krs_cl.krs_cl_no_such_table where id > 1",
                                 "select a.id from krs_cl.t1 a, krs_cl_no_such_table b where a.id = b.id"};
    for (const CursorKind &k : kCursorKinds) {
        for (SQLULEN conc : {SQLULEN{SQL_CONCUR_READ_ONLY}, SQLULEN{SQL_CONCUR_LOCK}}) {
            if (k.type == SQL_CURSOR_FORWARD_ONLY && conc != SQL_CONCUR_READ_ONLY)
                continue;
            for (const char *text : texts) {
                for (bool prepare : {false, true}) {
                    SCOPED_TRACE(testing::Message() << k.name << (conc == SQL_CONCUR_LOCK ? " lock " : " ")
                                                    << (prepare ? "SQLPrepare: " : "SQLExecDirect: ") << text);
                    SQLHSTMT h = nullptr;
                    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
                    SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(k.type), 0);
                    SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(conc), 0);
                    SQLSetStmtAttr(h, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(k.keysetSize), 0);
                    const SQLRETURN rc = prepare ? SQLPrepare(h, Sql(text), SQL_NTS) : SQLExecDirect(h, Sql(text), SQL_NTS);
                    EXPECT_EQ(rc, SQL_ERROR);
                    std::string message;
                    EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, h, &message), "42P01") << Diags(SQL_HANDLE_STMT, h);
                    EXPECT_NE(message.find("krs_cl_no_such_table"), std::string::npos) << message;
                    EXPECT_NE(message.find("does not exist"), std::string::npos) << message;
                    EXPECT_EQ(message.rfind("[Kestrune][ODBC]", 0), 0u) << message;
                    EXPECT_EQ(message.find("[Driver]"), std::string::npos) << message;
                    // The same statement then runs a query whose table exists.
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(h, Sql("select id from krs_cl.t1 order by id"), SQL_NTS)))
                        << Diags(SQL_HANDLE_STMT, h);
                    EXPECT_EQ(SQLFetch(h), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
                    SQLFreeHandle(SQL_HANDLE_STMT, h);
                }
            }
        }
    }
}

// The statements the cursor library runs for a keyed cursor keep the
// server's errors: a row read by its key after it changed so that the
// select list fails gives the server's 22012 and text, not a text of the
// driver's own.
TEST_P(CursorLib, KeyReadsKeepTheServersErrors)
{
    for (const CursorKind &k : kCursorKinds) {
        if (k.type != SQL_CURSOR_KEYSET_DRIVEN && k.type != SQL_CURSOR_DYNAMIC)
            continue;
        SCOPED_TRACE(k.name);
        PgPsql(g_pg, "drop table if exists krs_cl.kr; create table krs_cl.kr (id int primary key, v int);"
                     "insert into krs_cl.kr select i, i from generate_series(1, 30) i");
        SQLHSTMT h = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_SUCCESS);
        SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(k.type), 0);
        SQLSetStmtAttr(h, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(k.keysetSize), 0);
        SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(4), 0);
        ASSERT_EQ(SQLExecDirect(h, Sql("select id, 10 / (v - 100) as q from krs_cl.kr order by id"), SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, h);
        ASSERT_EQ(SQLFetchScroll(h, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, h);
        PgPsql(g_pg, "update krs_cl.kr set v = 100 where id = 13");
        SQLRETURN rc = SQL_SUCCESS;
        for (int i = 0; i < 8 && rc == SQL_SUCCESS; ++i)
            rc = SQLFetchScroll(h, SQL_FETCH_NEXT, 0);
        EXPECT_EQ(rc, SQL_ERROR);
        std::string message;
        EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, h, &message), "22012") << Diags(SQL_HANDLE_STMT, h);
        EXPECT_NE(message.find("division by zero"), std::string::npos) << message;
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CursorLib, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
