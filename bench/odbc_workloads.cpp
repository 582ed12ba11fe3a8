// Application workloads through unixODBC against the test PostgreSQL, timed
// as a whole (scripts/bench_workloads.sh runs them beside the same workloads
// written over pgjdbc alone, JdbcWorkloads.java, and prints the ratios):
//   fetch      1 000 000 rows of (int4, text, numeric(12,2), timestamp) into bound columns
//   getdata    the same rows read with SQLGetData
//   insert     20 000 single-row prepared inserts in one transaction
//   array      200 000 inserts as parameter arrays of 1000 rows
//   connect    50 connect/disconnect cycles
//   columns    200 SQLColumns calls on the source table, every row read;
//              then 200 more, after that warm-up, as "columns_warm"
//   catalog    SQLTables (the source table, types 'TABLE','VIEW'), then
//              SQLPrimaryKeys (<source table>_small), then SQLStatistics
//              (<source table>_records, every index): each 200 times after
//              200 calls of warm-up, every row read, as "tables",
//              "primarykeys" and "statistics"
//   direct     10 000 "SELECT <n>" with a new text each time: SQLExecDirect,
//              SQLFetch, one SQLGetData, SQLCloseCursor
//   prepared   one "SELECT id, v FROM <source table>_small WHERE id = ?"
//              executed 10 000 times, both columns read into bound columns
//   threads    mixed small work on one connection, by 8 threads sharing it
//              and by one thread alone: each round allocates a statement,
//              runs "SELECT <n>" (SQLExecDirect, SQLFetch, one SQLGetData)
//              and frees it, executes the thread's prepared look-up (SQLExecute,
//              SQLFetch, SQLCloseCursor) and asks SQLGetInfo(SQL_DBMS_NAME):
//              9 calls; "threads_1" and "threads_8" in calls per second of
//              the same 1 000 rounds in all, then "threads_ratio <r> <r>",
//              r the 8 threads' calls per second over the one thread's,
//              and "threads_8_switches <s> <s>", the process's voluntary
//              context switches per call while the 8 threads ran
//   scroll     random moves over <source table>_scroll (int primary key, int,
//              varchar(40)) in rowsets of 10, for each cursor type: one line
//              per case, "scroll_<case>", in moves per second; a case whose
//              cursor type the driver changes is left out
//   lookup     PowerDNS's look-up over <source table>_records (its records
//              table, disabled and auth integers): "SELECT content,ttl,prio,
//              type,domain_id,disabled,name,auth FROM ... WHERE disabled=0 and
//              type=? and name=?" prepared once, both markers bound SQL_C_CHAR
//              as SQL_VARCHAR, then again and again SQLExecute, SQLFetch to the
//              end with SQLGetData (SQL_C_CHAR) of each column, SQLMoreResults
//              and SQLCloseCursor ("lookup_text"); the same by one integer
//              ("... WHERE disabled=0 and id=?", "lookup_int"); each by one
//              thread and by 4 threads with a connection each ("lookup_text_4",
//              "lookup_int_4"), for KRS_BENCH_LOOKUP_SECONDS (20) seconds each,
//              in executions per second; after each, "<name>_rss_kb <n> <n>",
//              the process's RSS at its end, and "<name>_rss20_kb" and
//              "<name>_rss60_kb", its RSS 20 and 60 seconds after its start,
//              where it ran that long
//   array_ac   1 000-row parameter arrays (column-wise, an int and a text) into
//              <source table>_arr under autocommit, KRS_BENCH_ARRAYS (10) of
//              them, in rows per second
//   array_mc   the same under manual commit, a commit after each array
// Usage: bench_workloads <dsn> <source table> [workload,...]; one line per
// workload, "<name> <seconds> <items per second>" (direct and prepared also
// "<name>_thread_cpu <seconds>", the calling thread's own CPU time, which
// the machine's other work changes less; the look-ups "<name>_cpu_us <us>",
// their threads' CPU time per execution), and after each "<name>_process_cpu
// <us per item> <compiler %> <process s> <compiler s> <ended>": the CPU time
// of the whole process (every thread, the Java VM's too) over the same
// measured part, per item, the share of it the VM's compiler threads took,
// both in seconds, and the number of compiler threads that ended meanwhile
// (what they did is not in the share; see bench/process_cpu.h); then
// "peak_rss_kb <n>" (the peak RSS once the fetches ran) and "end_rss_kb
// <n>" (the peak RSS at the end).
// The optional list runs only the workloads it names (for profiling one;
// "lookup" names its four);
// "scroll_<case>" runs one case of the scroll workload; "first" alone
// connects, runs "select 1", reads its row and ends, printing nothing
// (scripts/bench_workloads.sh times the whole process).
#include "bench/odbc_conn.h"
#include "bench/process_cpu.h"

#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The calling thread's CPU seconds so far.
double ThreadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void Report(const char *name, double secs, double items)
{
    std::printf("%s %.3f %.0f\n", name, secs, items / secs);
    std::fflush(stdout);
}

struct Session {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    std::string in;

    explicit Session(const char *dsn) : in(std::string("DSN=") + dsn)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    }
    void Connect()
    {
        Check(SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "connect");
    }
    ~Session()
    {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

void Fetch(SQLHDBC dbc, const std::string &table, bool bound)
{
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    CpuMark cpu;
    const auto t = Clock::now();
    Check(SQLExecDirect(st, Sql("select id, name, amount, created from " + table), SQL_NTS), SQL_HANDLE_STMT, st,
          "select");
    SQLINTEGER id = 0;
    char name[64], amount[32];
    TIMESTAMP_STRUCT created{};
    SQLLEN ind[4];
    if (bound) {
        SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind[0]);
        SQLBindCol(st, 2, SQL_C_CHAR, name, sizeof name, &ind[1]);
        SQLBindCol(st, 3, SQL_C_CHAR, amount, sizeof amount, &ind[2]);
        SQLBindCol(st, 4, SQL_C_TYPE_TIMESTAMP, &created, 0, &ind[3]);
    }
    long rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        if (!bound) {
            SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &ind[0]);
            SQLGetData(st, 2, SQL_C_CHAR, name, sizeof name, &ind[1]);
            SQLGetData(st, 3, SQL_C_CHAR, amount, sizeof amount, &ind[2]);
            SQLGetData(st, 4, SQL_C_TYPE_TIMESTAMP, &created, 0, &ind[3]);
        }
        ++rows;
    }
    Check(rc, SQL_HANDLE_STMT, st, "fetch");
    Report(bound ? "fetch" : "getdata", Since(t), static_cast<double>(rows));
    cpu.Print(bound ? "fetch" : "getdata", static_cast<double>(rows));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

void Inserts(SQLHDBC dbc, const std::string &table)
{
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    Check(SQLExecDirect(st, Sql("drop table if exists " + table), SQL_NTS), SQL_HANDLE_STMT, st, "drop");
    Check(SQLExecDirect(st, Sql("create table " + table + " (id int4, name text, amount numeric(12,2), created timestamp)"),
                        SQL_NTS),
          SQL_HANDLE_STMT, st, "create");
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    Check(SQLPrepare(st, Sql("insert into " + table + " values (?, ?, ?, ?)"), SQL_NTS), SQL_HANDLE_STMT, st,
          "prepare");

    // Single rows.
    SQLINTEGER id = 0;
    char name[32], amount[16] = "123.45";
    TIMESTAMP_STRUCT created{2024, 1, 2, 3, 4, 5, 0};
    SQLLEN nts = SQL_NTS;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, name, sizeof name, &nts);
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 12, 2, amount, sizeof amount, &nts);
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &created, 0, nullptr);
    CpuMark insertCpu;
    auto t = Clock::now();
    for (id = 0; id < 20000; ++id) {
        std::snprintf(name, sizeof name, "name %d", id);
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "insert");
    }
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit");
    Report("insert", Since(t), 20000);
    insertCpu.Print("insert", 20000);
    SQLFreeStmt(st, SQL_RESET_PARAMS);

    // Parameter arrays of 1000 rows.
    constexpr int kArray = 1000;
    std::vector<SQLINTEGER> ids(kArray);
    std::vector<char> names(kArray * 32), amounts(kArray * 16);
    std::vector<SQLLEN> lens(kArray, SQL_NTS);
    std::vector<TIMESTAMP_STRUCT> stamps(kArray, created);
    for (int i = 0; i < kArray; ++i)
        std::snprintf(&amounts[16 * i], 16, "%d.25", i);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kArray)), 0);
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, names.data(), 32, lens.data());
    SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_NUMERIC, 12, 2, amounts.data(), 16, lens.data());
    SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, stamps.data(), 0,
                     nullptr);
    CpuMark arrayCpu;
    t = Clock::now();
    for (int b = 0; b < 200; ++b) {
        for (int i = 0; i < kArray; ++i) {
            ids[i] = b * kArray + i;
            std::snprintf(&names[32 * i], 32, "array %d", ids[i]);
        }
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "array insert");
    }
    Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit");
    Report("array", Since(t), 200000);
    arrayCpu.Print("array", 200000);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

void Columns(SQLHDBC dbc, const std::string &table)
{
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    // The first 200 calls ("columns") include the VM compiling pgjdbc's
    // getColumns; the next 200 ("columns_warm") run after that warm-up.
    for (const char *name : {"columns", "columns_warm"}) {
        long rows = 0;
        CpuMark cpu;
        const auto t = Clock::now();
        for (int i = 0; i < 200; ++i) {
            Check(SQLColumns(st, nullptr, 0, nullptr, 0, Sql(table), SQL_NTS, nullptr, 0), SQL_HANDLE_STMT, st,
                  name);
            char colName[128];
            SQLSMALLINT type = 0;
            SQLLEN ind[2];
            SQLBindCol(st, 4, SQL_C_CHAR, colName, sizeof colName, &ind[0]);
            SQLBindCol(st, 5, SQL_C_SSHORT, &type, 0, &ind[1]);
            SQLRETURN rc;
            while ((rc = SQLFetch(st)) == SQL_SUCCESS)
                ++rows;
            Check(rc, SQL_HANDLE_STMT, st, "columns fetch");
            SQLFreeStmt(st, SQL_CLOSE);
            SQLFreeStmt(st, SQL_UNBIND);
        }
        if (rows != 200 * 4)
            std::fprintf(stderr, "bench_workloads: SQLColumns found %ld columns, not 800\n", rows);
        Report(name, Since(t), 200);
        cpu.Print(name, 200);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// One catalog function: 200 calls of warm-up, then 200 timed, every row read.
template <typename Call> void CatalogCalls(SQLHDBC dbc, const char *name, Call call)
{
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    auto calls = [&](int n) {
        long rows = 0;
        for (int i = 0; i < n; ++i) {
            Check(call(st), SQL_HANDLE_STMT, st, name);
            SQLRETURN rc;
            while ((rc = SQLFetch(st)) == SQL_SUCCESS)
                ++rows;
            Check(rc, SQL_HANDLE_STMT, st, name);
            SQLFreeStmt(st, SQL_CLOSE);
        }
        return rows;
    };
    calls(200);
    CpuMark cpu;
    const auto t = Clock::now();
    if (calls(200) == 0)
        std::fprintf(stderr, "bench_workloads: %s found no rows\n", name);
    Report(name, Since(t), 200);
    cpu.Print(name, 200);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

void Catalog(SQLHDBC dbc, const std::string &source)
{
    const std::string small = source + "_small", records = source + "_records";
    CatalogCalls(dbc, "tables", [&](SQLHSTMT st) {
        return SQLTables(st, nullptr, 0, nullptr, 0, Sql(source), SQL_NTS, Sql("'TABLE','VIEW'"), SQL_NTS);
    });
    CatalogCalls(dbc, "primarykeys", [&](SQLHSTMT st) {
        return SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, Sql(small), SQL_NTS);
    });
    CatalogCalls(dbc, "statistics", [&](SQLHSTMT st) {
        return SQLStatistics(st, nullptr, 0, nullptr, 0, Sql(records), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
    });
}

constexpr int kSmallStatements = 10000;

// Small statements one at a time, each with a text of its own.
void Direct(SQLHDBC dbc)
{
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    long long sum = 0;
    CpuMark process;
    const double cpu = ThreadCpu();
    const auto t = Clock::now();
    for (int i = 0; i < kSmallStatements; ++i) {
        Check(SQLExecDirect(st, Sql("SELECT " + std::to_string(i)), SQL_NTS), SQL_HANDLE_STMT, st, "direct select");
        Check(SQLFetch(st), SQL_HANDLE_STMT, st, "direct fetch");
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        Check(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_HANDLE_STMT, st, "direct get data");
        sum += v;
        Check(SQLCloseCursor(st), SQL_HANDLE_STMT, st, "direct close");
    }
    Report("direct", Since(t), kSmallStatements);
    std::printf("direct_thread_cpu %.3f\n", ThreadCpu() - cpu);
    process.Print("direct", kSmallStatements);
    if (sum != static_cast<long long>(kSmallStatements) * (kSmallStatements - 1) / 2)
        std::fprintf(stderr, "bench_workloads: direct statements summed to %lld\n", sum);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A prepared look-up by key on a statement of its own.
struct LookUp {
    SQLHSTMT st = nullptr;
    SQLINTEGER key = 0, id = 0;
    char v[64];
    SQLLEN ind[2];

    LookUp(SQLHDBC dbc, const std::string &table, const char *what)
    {
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, what);
        Check(SQLPrepare(st, Sql("SELECT id, v FROM " + table + " WHERE id = ?"), SQL_NTS), SQL_HANDLE_STMT, st,
              what);
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
        SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind[0]);
        SQLBindCol(st, 2, SQL_C_CHAR, v, sizeof v, &ind[1]);
    }
    LookUp(const LookUp &) = delete;
    LookUp &operator=(const LookUp &) = delete;
    ~LookUp() { SQLFreeHandle(SQL_HANDLE_STMT, st); }

    // Runs it for the i-th key: 1 when it read the wrong row.
    int Run(int i, const char *what)
    {
        key = 1 + i % 1000;
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, what);
        Check(SQLFetch(st), SQL_HANDLE_STMT, st, what);
        const int wrong = id != key || ind[1] <= 0;
        Check(SQLCloseCursor(st), SQL_HANDLE_STMT, st, what);
        return wrong;
    }
};

// One prepared look-up by key executed again and again.
void Prepared(SQLHDBC dbc, const std::string &table)
{
    LookUp look(dbc, table, "look-up");
    long wrong = 0;
    CpuMark process;
    const double cpu = ThreadCpu();
    const auto t = Clock::now();
    for (int i = 0; i < kSmallStatements; ++i)
        wrong += look.Run(i, "look-up");
    Report("prepared", Since(t), kSmallStatements);
    std::printf("prepared_thread_cpu %.3f\n", ThreadCpu() - cpu);
    process.Print("prepared", kSmallStatements);
    if (wrong)
        std::fprintf(stderr, "bench_workloads: %ld look-ups read the wrong row\n", wrong);
}

constexpr int kThreadRounds = 1000;
constexpr int kCallsPerRound = 9;

// A thread's rounds of mixed small work on the shared connection; the
// number of wrong answers.
long ThreadRounds(SQLHDBC dbc, const std::string &table, int first, int rounds)
{
    LookUp look(dbc, table, "threads look-up");
    long wrong = 0;
    for (int i = first; i < first + rounds; ++i) {
        SQLHSTMT st = nullptr;
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "threads alloc");
        Check(SQLExecDirect(st, Sql("SELECT " + std::to_string(i)), SQL_NTS), SQL_HANDLE_STMT, st, "threads select");
        Check(SQLFetch(st), SQL_HANDLE_STMT, st, "threads fetch");
        SQLINTEGER n = -1;
        SQLLEN nind = 0;
        Check(SQLGetData(st, 1, SQL_C_SLONG, &n, 0, &nind), SQL_HANDLE_STMT, st, "threads get data");
        wrong += n != i;
        Check(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_HANDLE_STMT, st, "threads free");
        wrong += look.Run(i, "threads look-up");
        char dbms[64];
        SQLSMALLINT len = 0;
        Check(SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &len), SQL_HANDLE_DBC, dbc, "threads get info");
    }
    return wrong;
}

// The same rounds by `threads` threads sharing the connection: seconds.
double SharedRounds(SQLHDBC dbc, const std::string &table, int threads, int rounds, std::atomic<long> &wrong)
{
    const int each = rounds / threads;
    std::vector<std::thread> running;
    const auto t = Clock::now();
    for (int k = 0; k < threads; ++k)
        running.emplace_back([&, k] { wrong += ThreadRounds(dbc, table, k * each, each); });
    for (std::thread &r : running)
        r.join();
    return Since(t);
}

// Threads sharing one connection beside one thread alone doing the same.
void Threads(SQLHDBC dbc, const std::string &table)
{
    std::atomic<long> wrong{0};
    SharedRounds(dbc, table, 8, kThreadRounds / 5, wrong);  // warm-up
    CpuMark oneCpu;
    const double one = SharedRounds(dbc, table, 1, kThreadRounds, wrong);
    oneCpu.Stop();
    CpuMark eightCpu;
    struct rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    const double eight = SharedRounds(dbc, table, 8, kThreadRounds, wrong);
    getrusage(RUSAGE_SELF, &after);
    eightCpu.Stop();
    Report("threads_1", one, kThreadRounds * kCallsPerRound);
    Report("threads_8", eight, kThreadRounds * kCallsPerRound);
    std::printf("threads_ratio %.3f %.3f\n", one / eight, one / eight);
    const double switches = static_cast<double>(after.ru_nvcsw - before.ru_nvcsw) / (kThreadRounds * kCallsPerRound);
    std::printf("threads_8_switches %.3f %.3f\n", switches, switches);
    oneCpu.Print("threads_1", kThreadRounds * kCallsPerRound);
    eightCpu.Print("threads_8", kThreadRounds * kCallsPerRound);
    if (wrong)
        std::fprintf(stderr, "bench_workloads: threads: %ld wrong answers\n", wrong.load());
}

// One scrolling case: a cursor type over the first `rows` rows.
struct ScrollCase {
    const char *name;
    SQLULEN cursorType;
    SQLULEN keysetSize;  // 0: the whole result
    int rows;
};
const ScrollCase kScrollCases[] = {
    {"static_mem", SQL_CURSOR_STATIC, 0, 4000},       {"static_6k", SQL_CURSOR_STATIC, 0, 6000},
    {"static_50k", SQL_CURSOR_STATIC, 0, 50000},      {"keyset_6k", SQL_CURSOR_KEYSET_DRIVEN, 0, 6000},
    {"mixed100_6k", SQL_CURSOR_KEYSET_DRIVEN, 100, 6000}, {"dynamic_6k", SQL_CURSOR_DYNAMIC, 0, 6000},
};

// Random moves for about two seconds (at least 200): NEXT, PRIOR, FIRST,
// LAST, RELATIVE within +-50 and, except on dynamic and mixed cursors,
// ABSOLUTE anywhere; each rowset checked to hold consecutive keys.
void Scroll(SQLHDBC dbc, const std::string &table, const ScrollCase &c)
{
    constexpr SQLULEN kRowset = 10;
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.cursorType), 0);
    if (c.keysetSize)
        SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(c.keysetSize), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0);
    SQLINTEGER id[kRowset], n[kRowset];
    char name[kRowset][41];
    SQLLEN ind[3][kRowset];
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    Check(SQLExecDirect(st, Sql("select id, n, name from " + table + " where id <= " + std::to_string(c.rows) +
                                    " order by id"),
                        SQL_NTS),
          SQL_HANDLE_STMT, st, "scroll select");
    SQLULEN type = 0, keyset = 0;
    SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    SQLGetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, &keyset, 0, nullptr);
    if (type != c.cursorType || keyset != c.keysetSize) {
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return;  // the driver does not have this cursor type
    }
    SQLBindCol(st, 1, SQL_C_SLONG, id, 0, ind[0]);
    SQLBindCol(st, 2, SQL_C_SLONG, n, 0, ind[1]);
    SQLBindCol(st, 3, SQL_C_CHAR, name, sizeof name[0], ind[2]);
    uint32_t seed = 33;
    auto rnd = [&seed](uint32_t m) {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) & 0xFFFFFF) % m;
    };
    // Dynamic and mixed cursors have no ABSOLUTE.
    const bool absolute = c.cursorType == SQL_CURSOR_STATIC || (c.cursorType == SQL_CURSOR_KEYSET_DRIVEN && !c.keysetSize);
    bool outside = true;
    long moves = 0, wrong = 0;
    CpuMark cpu;
    const auto t = Clock::now();
    double secs = 0;
    while (moves < 200 || (secs = Since(t)) < 2.0) {
        SQLSMALLINT orientation = SQL_FETCH_NEXT;
        SQLLEN offset = 0;
        switch (rnd(absolute ? 6 : 5)) {
        case 0: orientation = SQL_FETCH_NEXT; break;
        case 1: orientation = SQL_FETCH_PRIOR; break;
        case 2: orientation = SQL_FETCH_FIRST; break;
        case 3: orientation = SQL_FETCH_LAST; break;
        case 4: orientation = SQL_FETCH_RELATIVE; offset = SQLLEN(rnd(101)) - 50; break;
        default: orientation = SQL_FETCH_ABSOLUTE; offset = 1 + SQLLEN(rnd(uint32_t(c.rows))); break;
        }
        // Off the result, RELATIVE would turn into ABSOLUTE.
        if (!absolute && outside && orientation == SQL_FETCH_RELATIVE)
            orientation = SQL_FETCH_FIRST;
        SQLRETURN rc = SQLFetchScroll(st, orientation, offset);
        Check(rc, SQL_HANDLE_STMT, st, "scroll fetch");
        outside = rc == SQL_NO_DATA;
        for (SQLULEN i = 1; rc != SQL_NO_DATA && i < fetched; ++i)
            wrong += id[i] != id[0] + SQLINTEGER(i);
        ++moves;
    }
    cpu.Stop();
    if (wrong)
        std::fprintf(stderr, "bench_workloads: scroll_%s: %ld rows out of order\n", c.name, wrong);
    Report((std::string("scroll_") + c.name).c_str(), secs, static_cast<double>(moves));
    cpu.Print((std::string("scroll_") + c.name).c_str(), static_cast<double>(moves));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}


// The process's resident memory now, in kB.
long RssKb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A whole number from the environment, or the default.
int EnvInt(const char *name, int fallback)
{
    const char *v = std::getenv(name);
    return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

constexpr int kRecords = 5000;
const char *const kRecordTypes[] = {"A", "AAAA", "MX", "TXT", "NS"};

// PowerDNS's record look-up on a statement of its own, by type and name
// (text) or by id (integer), as its ODBC back end runs it.
struct RecordLookUp {
    SQLHSTMT st = nullptr;
    bool byText;
    char type[16], name[256];
    SQLLEN typeLen = SQL_NTS, nameLen = SQL_NTS;
    SQLINTEGER id = 0;

    RecordLookUp(SQLHDBC dbc, const std::string &table, bool text) : byText(text)
    {
        const std::string sql = "SELECT content,ttl,prio,type,domain_id,disabled,name,auth FROM " + table +
                                (text ? " WHERE disabled=0 and type=? and name=?" : " WHERE disabled=0 and id=?");
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "lookup alloc");
        Check(SQLPrepare(st, Sql(sql), SQL_NTS), SQL_HANDLE_STMT, st, "lookup prepare");
        if (text) {
            SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, type, sizeof type, &typeLen);
            SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, name, sizeof name, &nameLen);
        } else {
            SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
        }
    }
    RecordLookUp(const RecordLookUp &) = delete;
    RecordLookUp &operator=(const RecordLookUp &) = delete;
    ~RecordLookUp() { SQLFreeHandle(SQL_HANDLE_STMT, st); }

    // Looks up the i-th record: 1 when it found no row or the wrong one.
    int Run(long i)
    {
        const int g = static_cast<int>((i * 7919) % kRecords);
        if (byText) {
            std::snprintf(type, sizeof type, "%s", kRecordTypes[g % 5]);
            std::snprintf(name, sizeof name, "host%d.zone%d.example", g % 10, g / 10 + 1);
        } else {
            id = g + 1;
        }
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "lookup execute");
        const int rows = ReadLookUpRows(st);
        Check(SQLMoreResults(st), SQL_HANDLE_STMT, st, "lookup more results");
        SQLCloseCursor(st);  // 24000 once SQLMoreResults has closed it, as PowerDNS finds
        return rows == (g % 97 == 0 ? 0 : 1) ? 0 : 1;
    }
};

struct LookUpCase {
    const char *name;
    bool text;    // by type and name, else by id
    int threads;  // each with a connection of its own
};
const LookUpCase kLookUpCases[] = {
    {"lookup_text", true, 1}, {"lookup_int", false, 1}, {"lookup_text_4", true, 4}, {"lookup_int_4", false, 4}};

// A look-up case for `seconds`: executions per second, then the RSS lines.
void LookUps(const char *dsn, const std::string &table, const LookUpCase &c, int seconds)
{
    const bool text = c.text;
    const int threads = c.threads;
    std::atomic<bool> stop{false};
    std::atomic<long> done{0}, wrong{0};
    std::atomic<int> ready{0};
    std::atomic<long long> cpuNs{0};
    std::vector<std::thread> running;
    for (int k = 0; k < threads; ++k)
        running.emplace_back([&, k] {
            Session own(dsn);
            own.Connect();
            {
                RecordLookUp look(own.dbc, table, text);
                ++ready;
                long i = static_cast<long>(k) * 1000003, n = 0;
                const double cpu = ThreadCpu();
                while (!stop.load(std::memory_order_relaxed)) {
                    wrong += look.Run(i++);
                    ++n;
                }
                cpuNs += static_cast<long long>((ThreadCpu() - cpu) * 1e9);
                done += n;
            }
            SQLDisconnect(own.dbc);
        });
    while (ready.load() < threads)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CpuMark process;
    const auto t = Clock::now();
    long rss20 = -1, rss60 = -1;
    for (int at : {20, 60}) {
        if (at > seconds)
            break;
        std::this_thread::sleep_until(t + std::chrono::seconds(at));
        (at == 20 ? rss20 : rss60) = RssKb();
    }
    std::this_thread::sleep_until(t + std::chrono::seconds(seconds));
    stop = true;
    const double secs = Since(t);
    process.Stop();
    for (std::thread &r : running)
        r.join();
    const std::string name = c.name;
    Report(name.c_str(), secs, static_cast<double>(done.load()));
    const long rss = RssKb();
    std::printf("%s_rss_kb %ld %ld\n", name.c_str(), rss, rss);
    if (done.load() > 0)
        std::printf("%s_cpu_us %.2f\n", name.c_str(), static_cast<double>(cpuNs.load()) / 1e3 / static_cast<double>(done.load()));
    if (rss20 >= 0)
        std::printf("%s_rss20_kb %ld %ld\n", name.c_str(), rss20, rss20);
    if (rss60 >= 0)
        std::printf("%s_rss60_kb %ld %ld\n", name.c_str(), rss60, rss60);
    process.Print(name.c_str(), static_cast<double>(done.load()));
    std::fflush(stdout);
    if (wrong)
        std::fprintf(stderr, "bench_workloads: %s: %ld look-ups found the wrong rows\n", name.c_str(), wrong.load());
}

// 1 000-row arrays of (int, text) inserted under autocommit or, with a
// commit after each, under manual commit.
void ArrayInserts(SQLHDBC dbc, const std::string &table, bool manual)
{
    constexpr int kRows = IntTextArray::kRows;
    const int arrays = EnvInt("KRS_BENCH_ARRAYS", 10);
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    Check(SQLExecDirect(st, Sql("drop table if exists " + table), SQL_NTS), SQL_HANDLE_STMT, st, "drop");
    Check(SQLExecDirect(st, Sql("create table " + table + " (id int4, v text)"), SQL_NTS), SQL_HANDLE_STMT, st,
          "create");
    if (manual)
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    Check(SQLPrepare(st, Sql("insert into " + table + " (id, v) values (?, ?)"), SQL_NTS), SQL_HANDLE_STMT, st,
          "prepare");
    IntTextArray arr(st);
    long partial = 0;
    CpuMark cpu;
    const auto t = Clock::now();
    for (int b = 0; b < arrays; ++b) {
        arr.Fill(b * kRows);
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "array insert");
        if (manual)
            Check(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_HANDLE_DBC, dbc, "commit");
        partial += arr.processed != kRows;
    }
    Report(manual ? "array_mc" : "array_ac", Since(t), static_cast<double>(arrays) * kRows);
    cpu.Print(manual ? "array_mc" : "array_ac", static_cast<double>(arrays) * kRows);
    if (partial)
        std::fprintf(stderr, "bench_workloads: %ld arrays were not processed whole\n", partial);
    if (manual)
        SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_workloads <dsn> <source table> [workload,...]\n");
        return 2;
    }
    const std::string source = argv[2];
    const std::string only = argc > 3 ? "," + std::string(argv[3]) + "," : "";
    auto runs = [&](const char *name) { return only.empty() || only.find("," + std::string(name) + ",") != std::string::npos; };
    Session s(argv[1]);
    s.Connect();
    if (only == ",first,") {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &st);
        Check(SQLExecDirect(st, Sql("select 1"), SQL_NTS), SQL_HANDLE_STMT, st, "select 1");
        Check(SQLFetch(st), SQL_HANDLE_STMT, st, "fetch");
        SQLINTEGER one = 0;
        SQLLEN ind = 0;
        Check(SQLGetData(st, 1, SQL_C_SLONG, &one, 0, &ind), SQL_HANDLE_STMT, st, "get data");
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(s.dbc);
        return one == 1 ? 0 : 1;
    }
    if (runs("fetch"))
        Fetch(s.dbc, source, true);
    if (runs("getdata"))
        Fetch(s.dbc, source, false);
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    const long fetchRss = ru.ru_maxrss;
    if (runs("insert") || runs("array"))
        Inserts(s.dbc, source + "_ins");
    if (runs("columns"))
        Columns(s.dbc, source);
    if (runs("catalog"))
        Catalog(s.dbc, source);
    if (runs("direct"))
        Direct(s.dbc);
    if (runs("prepared"))
        Prepared(s.dbc, source + "_small");
    if (runs("threads"))
        Threads(s.dbc, source + "_small");
    for (const ScrollCase &c : kScrollCases)
        if (runs("scroll") || runs((std::string("scroll_") + c.name).c_str()))
            Scroll(s.dbc, source + "_scroll", c);
    if (runs("array_ac"))
        ArrayInserts(s.dbc, source + "_arr", false);
    if (runs("array_mc"))
        ArrayInserts(s.dbc, source + "_arr", true);
    const int lookupSeconds = EnvInt("KRS_BENCH_LOOKUP_SECONDS", 20);
    for (const LookUpCase &c : kLookUpCases)
        if (runs("lookup") || runs(c.name))
            LookUps(argv[1], source + "_records", c, lookupSeconds);
    SQLDisconnect(s.dbc);

    if (runs("connect")) {
        CpuMark cpu;
        const auto t = Clock::now();
        for (int i = 0; i < 50; ++i) {
            s.Connect();
            SQLDisconnect(s.dbc);
        }
        Report("connect", Since(t), 50);
        cpu.Print("connect", 50);
    }
    std::printf("peak_rss_kb %ld\n", fetchRss);
    getrusage(RUSAGE_SELF, &ru);
    std::printf("end_rss_kb %ld\n", ru.ru_maxrss);
    return 0;
}
