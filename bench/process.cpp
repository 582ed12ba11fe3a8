// What a process pays for the driver, one pattern a run (scripts/bench_process.sh
// runs them beside the same patterns over pgjdbc alone, JdbcProcess.java, and
// the other PostgreSQL ODBC driver, in alternating runs):
//   short <dsn>                 connects, runs "select 1", reads its row and
//                               ends, printing nothing (timed from outside)
//   worker <dsn> <table> <n>    connects, runs n prepared look-ups with one
//                               text parameter, prints "ready" and waits,
//                               idle, until its standard input ends
//   cycles <dsn> <n>            n cycles of connect, "select 1" read,
//                               disconnect, after 10 not counted: "cycles
//                               <seconds> <per second>" and "cycles_cpu_us
//                               <us>", the process's CPU time per cycle (with
//                               unixODBC's pool on, set by ODBCSYSINI, the
//                               same calls are the pooled cycle)
//   young <dsn> <table>         connects and runs its first 2 000 look-ups:
//                               "young_lookups <seconds> <per second>" and
//                               "young_lookups_cpu_us <us>", the process's CPU
//                               time per look-up
//   young_array_ac <dsn> <table>  connects and inserts its first 1 000-row
//                               parameter array (an int and a text) into
//                               <table>_parr under autocommit:
//                               "young_array_ac <seconds> <rows per second>"
//   young_array_mc <dsn> <table>  the same under manual commit, the commit
//                               included
// and the tools the script measures with:
//   time <name> -- <command...>  runs the command (its output thrown away) and
//                               prints "<name> <wall seconds> <cpu seconds>",
//                               the CPU time (user + system) from wait4
//   idle <name> <n> <settle seconds> -- <command...>
//                               starts n copies of a command that prints
//                               "ready" and then waits on its standard input;
//                               once all are ready and the settle time has
//                               passed, prints "<name>_pss_kb <sum> <median>"
//                               (Pss of /proc/<pid>/smaps_rollup, summed and
//                               per process), "<name>_uss_kb" (private pages)
//                               and "<name>_rss_kb" the same way, then ends
//                               them
// The look-up is "SELECT content,ttl,prio,type,domain_id,disabled,name,auth
// FROM <table>_records WHERE disabled=0 and name=?" (the name bound SQL_C_CHAR
// as SQL_VARCHAR), every column read with SQLGetData, as PowerDNS reads.
#include "bench/odbc_conn.h"

#include <sql.h>
#include <sqlext.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double Seconds(const timeval &tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

// The process's CPU seconds so far, all its threads.
double ProcessCpu()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
}

void Report(const char *name, double secs, double items)
{
    std::printf("%s %.4f %.2f\n", name, secs, items / secs);
}

struct Env {
    SQLHENV env = nullptr;
    Env()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
    ~Env() { SQLFreeHandle(SQL_HANDLE_ENV, env); }
    Env(const Env &) = delete;
    Env &operator=(const Env &) = delete;
};

// A connection allocated, connected, and at its end disconnected and freed,
// as an application that connects for a piece of work does.
struct Conn {
    SQLHDBC dbc = nullptr;
    Conn(SQLHENV env, const char *dsn)
    {
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        const std::string in = std::string("DSN=") + dsn;
        Check(SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "connect");
    }
    ~Conn()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
};

// "select 1" on a statement of its own, its row read: 1 when it was not 1.
int SelectOne(SQLHDBC dbc)
{
    SQLHSTMT st = nullptr;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "statement");
    Check(SQLExecDirect(st, Sql("select 1"), SQL_NTS), SQL_HANDLE_STMT, st, "select 1");
    Check(SQLFetch(st), SQL_HANDLE_STMT, st, "fetch");
    SQLINTEGER one = 0;
    SQLLEN ind = 0;
    Check(SQLGetData(st, 1, SQL_C_SLONG, &one, 0, &ind), SQL_HANDLE_STMT, st, "get data");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return one == 1 ? 0 : 1;
}

constexpr int kRecords = 5000;

// The look-up by name, prepared once.
struct NameLookUp {
    SQLHSTMT st = nullptr;
    char name[256] = {};
    SQLLEN nameLen = SQL_NTS;

    NameLookUp(SQLHDBC dbc, const std::string &table)
    {
        const std::string sql =
            "SELECT content,ttl,prio,type,domain_id,disabled,name,auth FROM " + table + " WHERE disabled=0 and name=?";
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_HANDLE_DBC, dbc, "lookup alloc");
        Check(SQLPrepare(st, Sql(sql), SQL_NTS), SQL_HANDLE_STMT, st, "lookup prepare");
        Check(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, name, sizeof name, &nameLen),
              SQL_HANDLE_STMT, st, "lookup bind");
    }
    ~NameLookUp() { SQLFreeHandle(SQL_HANDLE_STMT, st); }
    NameLookUp(const NameLookUp &) = delete;
    NameLookUp &operator=(const NameLookUp &) = delete;

    // Looks up the i-th record: 1 when it found the wrong number of rows.
    int Run(long i)
    {
        const int g = static_cast<int>((i * 7919) % kRecords);
        std::snprintf(name, sizeof name, "host%d.zone%d.example", g % 10, g / 10 + 1);
        Check(SQLExecute(st), SQL_HANDLE_STMT, st, "lookup execute");
        const int rows = ReadLookUpRows(st);
        SQLFreeStmt(st, SQL_CLOSE);
        return rows == (g % 97 == 0 ? 0 : 1) ? 0 : 1;
    }
};

int Worker(const char *dsn, const std::string &table, long n)
{
    Env e;
    Conn c(e.env, dsn);
    long wrong = 0;
    {
        NameLookUp look(c.dbc, table + "_records");
        for (long i = 0; i < n; ++i)
            wrong += look.Run(i);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char b;
    while (read(0, &b, 1) > 0) {
    }
    return wrong ? 1 : 0;
}

int Cycles(const char *dsn, int n)
{
    Env e;
    int wrong = 0;
    constexpr int kWarm = 10;
    double cpu = 0;
    Clock::time_point t{};
    for (int i = 0; i < kWarm + n; ++i) {
        if (i == kWarm) {
            cpu = ProcessCpu();
            t = Clock::now();
        }
        Conn c(e.env, dsn);
        wrong += SelectOne(c.dbc);
    }
    const double secs = Since(t);
    Report("cycles", secs, n);
    std::printf("cycles_cpu_us %.1f\n", (ProcessCpu() - cpu) * 1e6 / n);
    return wrong ? 1 : 0;
}

int Young(const char *dsn, const std::string &table)
{
    constexpr int kLookUps = 2000;
    Env e;
    Conn c(e.env, dsn);
    NameLookUp look(c.dbc, table + "_records");
    long wrong = 0;
    const double cpu = ProcessCpu();
    const auto t = Clock::now();
    for (long i = 0; i < kLookUps; ++i)
        wrong += look.Run(i);
    const double secs = Since(t);
    Report("young_lookups", secs, kLookUps);
    std::printf("young_lookups_cpu_us %.1f\n", (ProcessCpu() - cpu) * 1e6 / kLookUps);
    return wrong ? 1 : 0;
}

int YoungArray(const char *dsn, const std::string &table, bool manual)
{
    Env e;
    Conn c(e.env, dsn);
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st);
    if (manual)
        SQLSetConnectAttr(c.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    Check(SQLPrepare(st, Sql("insert into " + table + "_parr (id, v) values (?, ?)"), SQL_NTS), SQL_HANDLE_STMT, st,
          "prepare");
    IntTextArray arr(st);
    arr.Fill(0);
    const auto t = Clock::now();
    Check(SQLExecute(st), SQL_HANDLE_STMT, st, "array insert");
    if (manual)
        Check(SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_COMMIT), SQL_HANDLE_DBC, c.dbc, "commit");
    Report(manual ? "young_array_mc" : "young_array_ac", Since(t), IntTextArray::kRows);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    if (arr.processed != IntTextArray::kRows) {
        std::fprintf(stderr, "bench_process: the array was not processed whole\n");
        return 1;
    }
    return 0;
}

// ---- the measuring tools ----

pid_t Spawn(char **argv, int in, int out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 2);
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

int Time(const char *name, char **argv)
{
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    const auto t = Clock::now();
    const pid_t pid = Spawn(argv, null, null);
    if (pid < 0)
        return 1;
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    const double wall = Since(t);
    close(null);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_process: %s: %s ended with status %d\n", name, argv[0], status);
        return 1;
    }
    std::printf("%s %.4f %.4f\n", name, wall, Seconds(ru.ru_utime) + Seconds(ru.ru_stime));
    return 0;
}

// A field of /proc/<pid>/smaps_rollup in kB, -1 when not there.
long Rollup(pid_t pid, const char *field)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.compare(0, want.size(), want) == 0)
            return std::atol(line.c_str() + want.size());
    return -1;
}

void PrintSumMedian(const std::string &name, std::vector<long> v)
{
    long sum = 0;
    for (long x : v)
        sum += x;
    std::sort(v.begin(), v.end());
    std::printf("%s %ld %ld\n", name.c_str(), sum, v.empty() ? 0 : v[(v.size() - 1) / 2]);
}

int Idle(const std::string &name, int n, int settle, char **argv)
{
    struct Child {
        pid_t pid;
        int in;   // its standard input, which we hold
        FILE *out;
    };
    std::vector<Child> kids;
    for (int i = 0; i < n; ++i) {
        int in[2], out[2];
        // Close-on-exec, so that no child holds another's (or its own) input open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return 1;
        const pid_t pid = Spawn(argv, in[0], out[1]);
        close(in[0]);
        close(out[1]);
        kids.push_back({pid, in[1], fdopen(out[0], "r")});
    }
    int ready = 0;
    for (Child &k : kids) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, k.out) && std::strncmp(line, "ready", 5) == 0)
            ++ready;
    }
    if (ready == n) {
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        std::vector<long> pss, uss, rss;
        for (const Child &k : kids) {
            pss.push_back(Rollup(k.pid, "Pss"));
            uss.push_back(Rollup(k.pid, "Private_Clean") + Rollup(k.pid, "Private_Dirty"));
            rss.push_back(Rollup(k.pid, "Rss"));
        }
        PrintSumMedian(name + "_pss_kb", pss);
        PrintSumMedian(name + "_uss_kb", uss);
        PrintSumMedian(name + "_rss_kb", rss);
    } else {
        std::fprintf(stderr, "bench_process: %s: %d of %d workers got ready\n", name.c_str(), ready, n);
    }
    for (Child &k : kids)
        close(k.in);
    int failed = 0;
    for (Child &k : kids) {
        int status = 0;
        waitpid(k.pid, &status, 0);
        std::fclose(k.out);
        failed += !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    }
    if (failed)
        std::fprintf(stderr, "bench_process: %s: %d workers failed\n", name.c_str(), failed);
    return ready == n && failed == 0 ? 0 : 1;
}

// The command after "--" in argv.
char **AfterDashes(int argc, char **argv, int from)
{
    for (int i = from; i < argc; ++i)
        if (std::strcmp(argv[i], "--") == 0 && i + 1 < argc)
            return argv + i + 1;
    return nullptr;
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_process short|worker|cycles|young|young_array_ac|young_array_mc <dsn> ...\n"
                         "       bench_process time <name> -- <command...>\n"
                         "       bench_process idle <name> <n> <settle seconds> -- <command...>\n");
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    if (mode == "time") {
        char **cmd = AfterDashes(argc, argv, 3);
        return cmd ? Time(argv[2], cmd) : Usage();
    }
    if (mode == "idle") {
        char **cmd = argc > 5 ? AfterDashes(argc, argv, 5) : nullptr;
        return cmd ? Idle(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), cmd) : Usage();
    }
    const char *dsn = argv[2];
    if (mode == "short") {
        Env e;
        Conn c(e.env, dsn);
        return SelectOne(c.dbc);
    }
    if (mode == "cycles")
        return Cycles(dsn, argc > 3 ? std::atoi(argv[3]) : 200);
    if (argc < 4)
        return Usage();
    const std::string table = argv[3];
    if (mode == "worker")
        return Worker(dsn, table, argc > 4 ? std::atol(argv[4]) : 2000);
    if (mode == "young")
        return Young(dsn, table);
    if (mode == "young_array_ac" || mode == "young_array_mc")
        return YoungArray(dsn, table, mode == "young_array_mc");
    return Usage();
}
