// End to end through unixODBC against the test PostgreSQL: one long
// statement run under each cursor type, as an application hands it over: a
// SELECT with a literal of 1, 4 and 16 MiB, and one with an IN list of
// 1 000 000 numbers.  A scrollable cursor reads the statement with the
// driver's analyser; its time must grow in proportion to the statement's
// length (bytes_per_second level across the sizes), as the forward-only
// cursor's does.  Needs the fixture's environment; scripts/bench.sh starts
// the server and sets it.
#include <benchmark/benchmark.h>

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "bench/odbc_conn.h"

namespace {

// The two-row table the statements read, with a key for keyset-driven cursors.
bool MakeTable(Connection &c)
{
    static bool made = false;
    if (!made)
        made = c.Exec("DROP TABLE IF EXISTS bench_longsql") &&
               c.Exec("CREATE TABLE bench_longsql (id int primary key, v varchar(10))") &&
               c.Exec("INSERT INTO bench_longsql VALUES (1, 'a'), (2, 'b')");
    return made;
}

std::string Literal(int64_t bytes)
{
    return "select id, length('" + std::string(static_cast<size_t>(bytes), 'x') + "') from bench_longsql";
}

std::string InList(int64_t items)
{
    std::string sql = "select id, v from bench_longsql where id in (";
    for (int64_t i = 0; i < items; ++i) {
        if (i)
            sql += ',';
        sql += std::to_string(i);
    }
    return sql + ")";
}

// Executes the statement under the cursor type and reads its two rows.
void BM_LongStatement(benchmark::State &state, const char *dsn, SQLULEN cursorType, bool list)
{
    Connection c(dsn);
    if (!c.error.empty() || !MakeTable(c)) {
        state.SkipWithError(c.error.c_str());
        return;
    }
    const std::string sql = list ? InList(state.range(0)) : Literal(state.range(0));
    for (auto _ : state) {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
        SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(cursorType), 0);
        SQLRETURN rc = SQLExecDirect(st, reinterpret_cast<SQLCHAR *>(const_cast<char *>(sql.c_str())), SQL_NTS);
        SQLULEN got = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &got, 0, nullptr);
        int rows = 0;
        while (SQL_SUCCEEDED(rc) && SQL_SUCCEEDED(SQLFetch(st)))
            ++rows;
        if (!SQL_SUCCEEDED(rc) || rows != 2 || got != cursorType) {
            state.SkipWithError(("execute: " + Diag(SQL_HANDLE_STMT, st)).c_str());
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            break;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.size()));
}

const int kRegistered = [] {
    struct Cursor {
        const char *name;
        SQLULEN type;
    };
    const Cursor cursors[] = {{"forward", SQL_CURSOR_FORWARD_ONLY}, {"static", SQL_CURSOR_STATIC},
                              {"keyset", SQL_CURSOR_KEYSET_DRIVEN}};
    for (const char *dsn : {"krs_w", "krs_a"}) {
        for (const Cursor &cur : cursors) {
            if (cur.type != SQL_CURSOR_KEYSET_DRIVEN)
                benchmark::RegisterBenchmark((std::string("BM_LongLiteral/") + dsn + "/" + cur.name).c_str(),
                                             BM_LongStatement, dsn, cur.type, false)
                    ->ArgName("bytes")->Arg(1 << 20)->Arg(4 << 20)->Arg(16 << 20)
                    ->Unit(benchmark::kMillisecond)->Iterations(1);
            benchmark::RegisterBenchmark((std::string("BM_LongInList/") + dsn + "/" + cur.name).c_str(),
                                         BM_LongStatement, dsn, cur.type, true)
                ->ArgName("items")->Arg(100000)->Arg(1000000)
                ->Unit(benchmark::kMillisecond)->Iterations(1);
        }
    }
    return 0;
}();

} // namespace
