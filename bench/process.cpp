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
//                               <us>", the process's CPU time per cycle, and
//                               "cycles_compiler <compiler %> <compiler s>
//                               <ended>", the Java VM's compiler threads'
//                               share of it (bench/process_cpu.h); with
//                               unixODBC's pool on, set by ODBCSYSINI, the
//                               same calls are the pooled cycle
//   young <dsn> <table>         connects and runs its first 2 000 look-ups:
//                               "young_lookups <seconds> <per second>",
//                               "young_lookups_cpu_us <us>", the process's CPU
//                               time per look-up, and "young_lookups_compiler"
//                               as for the cycles
//   young_array_ac <dsn> <table>  connects and inserts its first 1 000-row
//                               parameter array (an int and a text) into
//                               <table>_parr under autocommit:
//                               "young_array_ac <seconds> <rows per second>"
//   young_array_mc <dsn> <table>  the same under manual commit, the commit
//                               included
// and the tools the script measures with:
//   time <name> -- <command...>  runs the command (its output thrown away) and
//                               prints "<name> <wall seconds> <cpu seconds>",
//                               the CPU time (user + system) from wait4, then
//                               "<name>_compiler <compiler %> <compiler
//                               seconds> 0": its Java VM's compiler threads'
//                               share of that, their times read from /proc
//                               every 10 ms while it ran (what they did in
//                               its last 10 ms is lost)
//   idle <name> <n> <settle seconds> -- <command...>
//                               starts n copies of a command that prints
//                               "ready" and then waits on its standard input;
//                               once all are ready and the settle time has
//                               passed, prints "<name>_pss_kb <sum> <median>"
//                               (Pss of /proc/<pid>/smaps_rollup, summed and
//                               per process), "<name>_uss_kb" (private pages)
//                               and "<name>_rss_kb" the same way; then each
//                               copy's CPU time in its first 10 s after
//                               "ready" (the settle time when shorter), in
//                               ms, "<name>_rest_cpu_ms <sum> <median>", of
//                               it the compiler threads' and the native-heap
//                               trimmer's, "<name>_rest_compiler_ms" and
//                               "<name>_rest_trimmer_ms" the same way, and
//                               "<name>_rest_share <compiler %> <trimmer %>"
//                               of the sums; then it ends them
// The look-up is "SELECT content,ttl,prio,type,domain_id,disabled,name,auth
// FROM <table>_records WHERE disabled=0 and name=?" (the name bound SQL_C_CHAR
// as SQL_VARCHAR), every column read with SQLGetData, as PowerDNS reads.
#include "bench/odbc_conn.h"
#include "bench/process_cpu.h"

#include <sql.h>
#include <sqlext.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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
    std::unique_ptr<CpuMark> mark;
    for (int i = 0; i < kWarm + n; ++i) {
        if (i == kWarm) {
            mark = std::make_unique<CpuMark>();
            cpu = ProcessCpu();
            t = Clock::now();
        }
        Conn c(e.env, dsn);
        wrong += SelectOne(c.dbc);
    }
    const double secs = Since(t);
    if (mark)
        mark->Stop();
    Report("cycles", secs, n);
    std::printf("cycles_cpu_us %.1f\n", (ProcessCpu() - cpu) * 1e6 / n);
    if (mark)
        mark->PrintShare("cycles");
    return wrong ? 1 : 0;
}

int Young(const char *dsn, const std::string &table)
{
    constexpr int kLookUps = 2000;
    Env e;
    Conn c(e.env, dsn);
    NameLookUp look(c.dbc, table + "_records");
    long wrong = 0;
    CpuMark mark;
    const double cpu = ProcessCpu();
    const auto t = Clock::now();
    for (long i = 0; i < kLookUps; ++i)
        wrong += look.Run(i);
    const double secs = Since(t);
    mark.Stop();
    Report("young_lookups", secs, kLookUps);
    std::printf("young_lookups_cpu_us %.1f\n", (ProcessCpu() - cpu) * 1e6 / kLookUps);
    mark.PrintShare("young_lookups");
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
    // Its compiler threads, read every clock tick (the unit of their times)
    // while it runs: each keeps the time it had at the last reading.
    VmThreadTicks compilers(pid);
    compilers.Start();
    std::atomic<bool> over{false};
    std::thread reader([&] {
        while (!over.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            compilers.Sample();
        }
    });
    int status = 0;
    struct rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0) {
    }
    const double wall = Since(t);
    over = true;
    reader.join();
    close(null);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_process: %s: %s ended with status %d\n", name, argv[0], status);
        return 1;
    }
    const double cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
    std::printf("%s %.4f %.4f\n", name, wall, cpu);
    const double c = compilers.Seconds(VmThreadKind::kCompiler);
    std::printf("%s_compiler %.1f %.4f 0\n", name, cpu > 0 ? 100 * c / cpu : 0, c);
    return 0;
}

// A field of /proc/<pid>/smaps_rollup in kB, -1 when not there.
long Rollup(pid_t pid, const char *field)
{
    return ProcKbField("/proc/" + std::to_string(pid) + "/smaps_rollup", field);
}

void PrintSumMedian(const std::string &name, std::vector<long> v)
{
    long sum = 0;
    for (long x : v)
        sum += x;
    std::sort(v.begin(), v.end());
    std::printf("%s %ld %ld\n", name.c_str(), sum, v.empty() ? 0 : v[(v.size() - 1) / 2]);
}

// An idle worker's first seconds of rest: its whole CPU time and its
// compiler threads' and native-heap trimmer's, read when it said "ready"
// and at the end (the threads also in between, so that one that ends keeps
// nearly all its time).
struct Rest {
    VmThreadTicks threads;
    Clock::time_point from{};
    double cpu0 = -1, cpu = -1;
    bool started = false, over = false;

    explicit Rest(pid_t pid) : threads(pid) {}
    // Finishes it when its time is up, else reads its threads.
    void Tick(pid_t pid, std::chrono::milliseconds restFor)
    {
        if (!started || over)
            return;
        if (Clock::now() >= from + restFor)
            Finish(pid);
        else
            threads.Sample();
    }
    void Start(pid_t pid)
    {
        from = Clock::now();
        threads.Start();
        cpu0 = OtherProcessCpu(pid);
        started = true;
    }
    void Finish(pid_t pid)
    {
        const double now = OtherProcessCpu(pid);
        threads.Sample();
        cpu = cpu0 >= 0 && now >= 0 ? now - cpu0 : -1;
        over = true;
    }
};

struct IdleChild {
    pid_t pid;
    int in;   // its standard input, which we hold
    int out;  // its standard output
    Rest rest;
    bool said = false;  // it said "ready", or ended without
};

// Waits until every child has said "ready" (or ended), starting each one's
// rest when it did and finishing the rests `restFor` after: the number
// ready, and in `last` when the last got ready.  A read that ends the
// output (a child that ended) counts as its answer.
int AwaitReady(std::vector<IdleChild> &kids, std::chrono::milliseconds restFor, Clock::time_point &last)
{
    int ready = 0, waiting = static_cast<int>(kids.size());
    while (waiting > 0) {
        std::vector<pollfd> fds;
        for (const IdleChild &k : kids)
            if (!k.said)
                fds.push_back({k.out, POLLIN, 0});
        poll(fds.data(), fds.size(), 500);
        for (IdleChild &k : kids) {
            if (k.said) {
                k.rest.Tick(k.pid, restFor);
                continue;
            }
            pollfd p{k.out, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0)
                continue;
            char line[64] = {};
            const ssize_t got = read(k.out, line, sizeof line - 1);
            if (got > 0 && std::strncmp(line, "ready", 5) == 0) {
                k.rest.Start(k.pid);
                last = k.rest.from;
                ++ready;
            }
            k.said = true;
            --waiting;
        }
    }
    return ready;
}

// Sleeps until `until`, finishing each child's rest at its time and reading
// the threads of those still resting every half second.
void RestUntil(std::vector<IdleChild> &kids, std::chrono::milliseconds restFor, Clock::time_point until)
{
    for (;;) {
        Clock::time_point next = std::min(until, Clock::now() + std::chrono::milliseconds(500));
        for (IdleChild &k : kids)
            if (k.rest.started && !k.rest.over)
                next = std::min(next, k.rest.from + restFor);
        std::this_thread::sleep_until(next);
        for (IdleChild &k : kids)
            k.rest.Tick(k.pid, restFor);
        if (Clock::now() >= until)
            return;
    }
}

void PrintRest(const std::string &name, const std::vector<IdleChild> &kids)
{
    std::vector<long> cpu, compilers, trimmer;
    for (const IdleChild &k : kids) {
        if (!k.rest.over || k.rest.cpu < 0)
            continue;
        cpu.push_back(std::lround(k.rest.cpu * 1000));
        compilers.push_back(std::lround(k.rest.threads.Seconds(VmThreadKind::kCompiler) * 1000));
        trimmer.push_back(std::lround(k.rest.threads.Seconds(VmThreadKind::kTrimmer) * 1000));
    }
    if (cpu.empty())
        return;
    long all = 0, c = 0, t = 0;
    for (size_t i = 0; i < cpu.size(); ++i) {
        all += cpu[i];
        c += compilers[i];
        t += trimmer[i];
    }
    PrintSumMedian(name + "_rest_cpu_ms", cpu);
    PrintSumMedian(name + "_rest_compiler_ms", compilers);
    PrintSumMedian(name + "_rest_trimmer_ms", trimmer);
    std::printf("%s_rest_share %.1f %.1f\n", name.c_str(), all > 0 ? 100.0 * static_cast<double>(c) / static_cast<double>(all) : 0,
                all > 0 ? 100.0 * static_cast<double>(t) / static_cast<double>(all) : 0);
}

int Idle(const std::string &name, int n, int settle, char **argv)
{
    std::vector<IdleChild> kids;
    for (int i = 0; i < n; ++i) {
        int in[2], out[2];
        // Close-on-exec, so that no child holds another's (or its own) input open.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return 1;
        const pid_t pid = Spawn(argv, in[0], out[1]);
        close(in[0]);
        close(out[1]);
        kids.push_back({pid, in[1], out[0], Rest(pid)});
    }
    // Each worker's first 10 s of rest, or the settle time when shorter.
    const std::chrono::milliseconds restFor(std::min(settle, 10) * 1000);
    Clock::time_point last = Clock::now();
    const int ready = AwaitReady(kids, restFor, last);
    if (ready == n) {
        RestUntil(kids, restFor, last + std::chrono::seconds(settle));
        std::vector<long> pss, uss, rss;
        for (const IdleChild &k : kids) {
            pss.push_back(Rollup(k.pid, "Pss"));
            uss.push_back(Rollup(k.pid, "Private_Clean") + Rollup(k.pid, "Private_Dirty"));
            rss.push_back(Rollup(k.pid, "Rss"));
        }
        PrintSumMedian(name + "_pss_kb", pss);
        PrintSumMedian(name + "_uss_kb", uss);
        PrintSumMedian(name + "_rss_kb", rss);
        PrintRest(name, kids);
    } else {
        std::fprintf(stderr, "bench_process: %s: %d of %d workers got ready\n", name.c_str(), ready, n);
    }
    for (IdleChild &k : kids)
        close(k.in);
    int failed = 0;
    for (IdleChild &k : kids) {
        int status = 0;
        waitpid(k.pid, &status, 0);
        close(k.out);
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
