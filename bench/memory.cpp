// What a process holds for the driver, read from its own /proc/self files at
// each step of one run (scripts/bench_process.sh runs it as the `memory`
// pattern, beside the other PostgreSQL ODBC driver):
//   bench_memory <dsn> <table> [settle seconds] [statements]
// connects and runs a few statements of each kind below (the VM's classes
// loaded and its first compilations made, which every process pays once),
// then at each step prints "mem_<step>_rss_kb <kB>", "mem_<step>_pss_kb
// <kB>" and "mem_<step>_hwm_kb <kB>" (the process's peak RSS so far), read
// after waiting the settle seconds (default 12: the VM collects, and gives
// back what it freed, once it has been idle for 5 to 10 seconds):
//   connect     after the connect and that warm-up
//   kept        after 100 statements prepared on the connection, each a
//               look-up of a text of its own, executed once with its rows
//               read and its cursor closed, and kept (not freed)
//   conns       after 10 further connections, each having run "select 1"
//   direct      after <statements> (100 000) statements "SELECT <n>", each of
//               a text of its own, run by SQLExecDirect on one statement
//               handle, their row read with SQLGetData, the cursor closed
//   prepared    after one prepared statement ("SELECT id, v FROM
//               <table>_small WHERE id = ?", both columns bound) executed
//               <statements> times
// and then the costs: "mem_per_kept_kb" (kept - connect over 100),
// "mem_per_conn_kb" (conns - kept over 10), each from the RSS.
// The table of the look-ups is <table>_records (bench_setup.sh's records),
// and <table>_small (id int4, v text) holds ids 1 ... 1000 or more.
#include "bench/odbc_conn.h"
#include "bench/process_cpu.h"

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kKept = 100;
constexpr int kConns = 10;
constexpr int kWarm = 50;

struct Reading {
    long rss, pss, hwm;
};

Reading Read(const char *step, int settle)
{
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const Reading r{ProcKbField("/proc/self/smaps_rollup", "Rss"), ProcKbField("/proc/self/smaps_rollup", "Pss"),
                    ProcKbField("/proc/self/status", "VmHWM")};
    std::printf("mem_%s_rss_kb %ld\nmem_%s_pss_kb %ld\nmem_%s_hwm_kb %ld\n", step, r.rss, step, r.pss, step, r.hwm);
    std::fflush(stdout);
    return r;
}

SQLHDBC Connect(SQLHENV env, const char *dsn)
{
    SQLHDBC dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    const std::string in = std::string("DSN=") + dsn;
    Check(SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_HANDLE_DBC,
          dbc, "connect");
    return dbc;
}

void Disconnect(SQLHDBC dbc)
{
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
}

SQLHSTMT NewStmt(SQLHDBC dbc)
{
    SQLHSTMT st = nullptr;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "statement");
    return st;
}

// "SELECT <n>" on st, its value read: 1 when it was not n.
int SelectN(SQLHSTMT st, long n)
{
    Check(SQLExecDirect(st, Sql("SELECT " + std::to_string(n)), SQL_NTS), SQL_HANDLE_STMT, st, "select n");
    Check(SQLFetch(st), SQL_HANDLE_STMT, st, "fetch");
    SQLBIGINT v = 0;
    SQLLEN ind = 0;
    Check(SQLGetData(st, 1, SQL_C_SBIGINT, &v, 0, &ind), SQL_HANDLE_STMT, st, "get data");
    Check(SQLCloseCursor(st), SQL_HANDLE_STMT, st, "close cursor");
    return v == n ? 0 : 1;
}

// A look-up by name, a text of its own (k in it), prepared, executed once
// with its rows read and its cursor closed; the statement stays prepared.
struct KeptLookUp {
    SQLHSTMT st = nullptr;
    char name[256] = {};
    SQLLEN nameLen = SQL_NTS;

    // 1 when the look-up found the wrong rows; k < 500.
    int Open(SQLHDBC dbc, const std::string &table, int k)
    {
        st = NewStmt(dbc);
        const std::string sql = "SELECT content,ttl,prio,type,domain_id,disabled,name,auth FROM " + table +
                                "_records WHERE disabled=0 and name=? and " + std::to_string(k) + " >= 0";
        Check(SQLPrepare(st, Sql(sql), SQL_NTS), SQL_HANDLE_STMT, st, "kept prepare");
        Check(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, name, sizeof name, &nameLen),
              SQL_HANDLE_STMT, st, "kept bind");
        std::snprintf(name, sizeof name, "host%d.zone%d.example", k % 10, k + 1);
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "kept execute");
        const int rows = ReadLookUpRows(st);
        Check(SQLFreeStmt(st, SQL_CLOSE), SQL_HANDLE_STMT, st, "kept close");
        const int g = k * 10 + k % 10;  // the record's number (bench_setup.sh)
        return rows == (g % 97 == 0 ? 0 : 1) ? 0 : 1;
    }
};

// The prepared look-up by id, executed n times from `first`: the number of
// wrong rows.
long RunPrepared(SQLHDBC dbc, const std::string &table, long first, long n)
{
    SQLHSTMT st = NewStmt(dbc);
    Check(SQLPrepare(st, Sql("SELECT id, v FROM " + table + "_small WHERE id = ?"), SQL_NTS), SQL_HANDLE_STMT, st,
          "prepare");
    SQLINTEGER id = 0, gotId = 0;
    char v[64] = {};
    SQLLEN idInd = 0, vInd = 0;
    Check(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_HANDLE_STMT,
          st, "bind parameter");
    Check(SQLBindCol(st, 1, SQL_C_SLONG, &gotId, 0, &idInd), SQL_HANDLE_STMT, st, "bind id");
    Check(SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &vInd), SQL_HANDLE_STMT, st, "bind v");
    long wrong = 0;
    for (long i = first; i < first + n; ++i) {
        id = static_cast<SQLINTEGER>(i % 1000 + 1);
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "execute");
        const SQLRETURN rc = SQLFetch(st);
        Check(rc, SQL_HANDLE_STMT, st, "fetch");
        wrong += rc == SQL_NO_DATA || gotId != id;
        Check(SQLCloseCursor(st), SQL_HANDLE_STMT, st, "close cursor");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return wrong;
}

long RunDirect(SQLHDBC dbc, long first, long n)
{
    SQLHSTMT st = NewStmt(dbc);
    long wrong = 0;
    for (long i = first; i < first + n; ++i)
        wrong += SelectN(st, i);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return wrong;
}

double PerItem(long after, long before, int n) { return static_cast<double>(after - before) / n; }

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_memory <dsn> <table> [settle seconds] [statements]\n");
        return 2;
    }
    const char *dsn = argv[1];
    const std::string table = argv[2];
    const int settle = argc > 3 ? std::atoi(argv[3]) : 12;
    const long statements = argc > 4 ? std::atol(argv[4]) : 100000;

    SQLHENV env = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = Connect(env, dsn);
    long wrong = 0;

    // The warm-up: each kind of statement a few times, their handles freed.
    {
        std::vector<KeptLookUp> warm(kWarm);
        for (int k = 0; k < kWarm; ++k)
            wrong += warm[k].Open(dbc, table, kKept + k);
        for (KeptLookUp &w : warm)
            SQLFreeHandle(SQL_HANDLE_STMT, w.st);
        wrong += RunDirect(dbc, -kWarm * 10, kWarm * 10);
        wrong += RunPrepared(dbc, table, 0, kWarm * 10);
    }
    const Reading connected = Read("connect", settle);

    std::vector<KeptLookUp> kept(kKept);
    for (int k = 0; k < kKept; ++k)
        wrong += kept[k].Open(dbc, table, k);
    const Reading withKept = Read("kept", settle);

    std::vector<SQLHDBC> more;
    for (int i = 0; i < kConns; ++i) {
        more.push_back(Connect(env, dsn));
        SQLHSTMT st = NewStmt(more.back());
        wrong += SelectN(st, 1);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    const Reading withConns = Read("conns", settle);

    wrong += RunDirect(dbc, 1, statements);
    Read("direct", settle);
    wrong += RunPrepared(dbc, table, 0, statements);
    Read("prepared", settle);

    std::printf("mem_per_kept_kb %.1f\nmem_per_conn_kb %.1f\n", PerItem(withKept.rss, connected.rss, kKept),
                PerItem(withConns.rss, withKept.rss, kConns));
    for (KeptLookUp &k : kept)
        SQLFreeHandle(SQL_HANDLE_STMT, k.st);
    for (SQLHDBC c : more)
        Disconnect(c);
    Disconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (wrong) {
        std::fprintf(stderr, "bench_memory: %ld statements answered wrong rows\n", wrong);
        return 1;
    }
    return 0;
}
