// Applications that run their ODBC calls on stacks of their own: fibers and
// coroutines (makecontext/swapcontext on a malloc'd stack, as PHP's Fibers
// and C coroutine libraries do), and threads whose stack the program
// allocated itself (pthread_attr_setstack).  Through unixODBC with both
// libraries: connects (the process's first among them, which starts the
// Java VM), results of many rows with non-ASCII text, long text read in
// pieces, a server error's diagnostics, handles used across stacks, a
// statement cancelled from another thread and a query timeout, each as on
// the thread's own stack; and the threads the driver and its VM make leave
// the application's signals to the application's own threads.  Each
// scenario runs in a fresh process of its own (the VM is the process's),
// bounded in time: a crash or a hang fails it.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <ucontext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace conntest;

namespace {

constexpr size_t kKiB = 1024;
constexpr int kRows = 5000;
constexpr int kChildSeconds = 120;  // far above what a scenario takes
const char kPrefix[] = "krs_fstk_";
const char kWord[] = "żółw 🐢 ";

PgEnv g_pg;

// The parent writes the data sources (applicationName = the data source's
// name) and the UTF-8 locale; its children inherit both.
class StacksEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        if (getenv("KRS_FSTACK_DSN"))
            return;
        ASSERT_NO_FATAL_FAILURE(UseUtf8Locale());
        ASSERT_TRUE(SetUpPrivateIni(g_pg, kPrefix, ""));
    }
    void TearDown() override
    {
        if (!getenv("KRS_FSTACK_DSN"))
            RemovePrivateFiles();
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new StacksEnv);

// The child's data source ("w" or "a" after the prefix).
std::string Dsn() { return getenv("KRS_FSTACK_DSN") ? getenv("KRS_FSTACK_DSN") : ""; }

// A stack of the program's own, from malloc, and a context that runs a body
// on it; the body may suspend itself and be resumed, as a fiber is.
class Fiber {
public:
    explicit Fiber(size_t bytes) : bytes_(bytes), stack_(static_cast<char *>(std::malloc(bytes))) {}
    ~Fiber() { std::free(stack_); }
    Fiber(const Fiber &) = delete;
    Fiber &operator=(const Fiber &) = delete;

    // Runs body on the fiber's stack until it ends or suspends; true once it ended.
    bool Start(std::function<void()> body)
    {
        body_ = std::move(body);
        getcontext(&own_);
        own_.uc_stack.ss_sp = stack_;
        own_.uc_stack.ss_size = bytes_;
        own_.uc_link = &caller_;
        makecontext(&own_, &Fiber::Entry, 0);
        t_starting = this;
        return Resume();
    }
    bool Resume()
    {
        swapcontext(&caller_, &own_);
        return ended_;
    }
    // From the body: back to the code that started or resumed it.
    void Suspend() { swapcontext(&own_, &caller_); }

private:
    static void Entry()
    {
        Fiber *f = t_starting;
        char probe = 0;
        EXPECT_TRUE(&probe >= f->stack_ && &probe < f->stack_ + f->bytes_) << "the body is not on the fiber's stack";
        f->body_();
        f->ended_ = true;
    }

    static thread_local Fiber *t_starting;
    size_t bytes_;
    char *stack_;
    ucontext_t caller_{};
    ucontext_t own_{};
    std::function<void()> body_;
    bool ended_ = false;
};

thread_local Fiber *Fiber::t_starting = nullptr;

// Runs body to its end on a fresh fiber stack of `bytes`.
void OnFiber(size_t bytes, std::function<void()> body)
{
    Fiber f(bytes);
    EXPECT_TRUE(f.Start(std::move(body))) << "the body suspended itself";
}

// Runs body on a thread whose stack of `bytes` the program mapped itself,
// and unmaps it after the thread ended.
void OnOwnStackThread(size_t bytes, std::function<void()> body)
{
    void *stack = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    ASSERT_NE(stack, MAP_FAILED);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstack(&attr, stack, bytes), 0);
    pthread_t t;
    auto run = [](void *p) -> void * {
        (*static_cast<std::function<void()> *>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, &body), 0);
    pthread_attr_destroy(&attr);
    pthread_join(t, nullptr);
    munmap(stack, bytes);
}

SQLHSTMT NewStatement(SQLHDBC dbc)
{
    SQLHSTMT st = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, dbc);
    return st;
}

std::string Expected(int g) { return kWord + std::to_string(g); }

// A result of kRows rows (g, 'żółw 🐢 ' || g) read with bound columns and
// checked row by row, in as many pieces as the caller likes.
class RowReader {
public:
    explicit RowReader(SQLHDBC dbc) : st_(NewStatement(dbc))
    {
        const std::string sql = std::string("select g, '") + kWord + "' || g from generate_series(1, " +
                                std::to_string(kRows) + ") g order by g";
        EXPECT_TRUE(Ok(SQLExecDirect(st_, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st_);
        SQLBindCol(st_, 1, SQL_C_SLONG, &value_, 0, &valueInd_);
        SQLBindCol(st_, 2, SQL_C_CHAR, text_, sizeof text_, &textInd_);
    }
    ~RowReader() { SQLFreeHandle(SQL_HANDLE_STMT, st_); }
    RowReader(const RowReader &) = delete;
    RowReader &operator=(const RowReader &) = delete;

    // Fetches up to n more rows (all: -1), checking each; stops at the end
    // or at the first wrong row.
    void Read(int n)
    {
        for (; n != 0 && !done_; n = n > 0 ? n - 1 : n) {
            const SQLRETURN rc = SQLFetch(st_);
            if (rc == SQL_NO_DATA) {
                done_ = true;
                break;
            }
            const int want = read_ + 1;
            if (rc != SQL_SUCCESS || value_ != want || text_ != Expected(want) ||
                textInd_ != static_cast<SQLLEN>(Expected(want).size())) {
                ADD_FAILURE() << "row " << want << ": rc " << rc << ", " << value_ << " '" << text_ << "' ("
                              << textInd_ << ")\n"
                              << Diags(SQL_HANDLE_STMT, st_);
                done_ = true;
                break;
            }
            ++read_;
        }
    }
    // Reads the rest and checks that every row came.
    void Finish()
    {
        Read(-1);
        EXPECT_EQ(read_, kRows);
    }

private:
    SQLHSTMT st_;
    SQLINTEGER value_ = 0;
    SQLLEN valueInd_ = 0;
    char text_[64] = {};
    SQLLEN textInd_ = 0;
    int read_ = 0;
    bool done_ = false;
};

// A long text (some 240 000 bytes of non-ASCII words) read with SQLGetData
// in pieces.
void ReadLongText(SQLHDBC dbc)
{
    constexpr int kRepeat = 20000;
    std::string want;
    for (int i = 0; i < kRepeat; ++i)
        want += kWord;
    SQLHSTMT st = NewStatement(dbc);
    const std::string sql = std::string("select repeat('") + kWord + "', " + std::to_string(kRepeat) + ")";
    ASSERT_TRUE(Ok(SQLExecDirect(st, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    std::string got;
    char piece[1000];
    SQLLEN ind = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(st, 1, SQL_C_CHAR, piece, sizeof piece, &ind)) == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "01004");
        got += piece;
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    if (rc == SQL_SUCCESS)
        got += piece;
    EXPECT_EQ(SQLGetData(st, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_NO_DATA);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << "the long text differs";
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// The value of a one-row, one-column query; -1 (reported) when a call fails.
long Answer(SQLHDBC dbc, const std::string &sql)
{
    SQLHSTMT st = NewStatement(dbc);
    long value = -1;
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    if (Ok(SQLExecDirect(st, Sql(sql), SQL_NTS)) && Ok(SQLFetch(st)) && Ok(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)))
        value = v;
    else
        ADD_FAILURE() << sql << ": " << Diags(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return value;
}

// A server error's diagnostics (22012, the server's text), and the
// statement answers again after it.
void ServerError(SQLHDBC dbc)
{
    SQLHSTMT st = NewStatement(dbc);
    EXPECT_EQ(SQLExecDirect(st, Sql("select 1/0"), SQL_NTS), SQL_ERROR);
    std::string message;
    EXPECT_EQ(Diag(SQL_HANDLE_STMT, st, &message), "22012") << Diags(SQL_HANDLE_STMT, st);
    EXPECT_NE(message.find("division by zero"), std::string::npos) << message;
    SQLFreeStmt(st, SQL_CLOSE);
    ASSERT_TRUE(Ok(SQLExecDirect(st, Sql("select 42"), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(FetchInt(st), 42);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// Everything a scenario checks on one connection.
void Work(SQLHDBC dbc)
{
    {
        RowReader rows(dbc);
        rows.Finish();
    }
    ReadLongText(dbc);
    ServerError(dbc);
}

// Connects, works and disconnects, all where it is called.
void ConnectAndWork()
{
    Handles h;
    const SQLRETURN rc = h.DriverConnect("DSN=" + Dsn());
    ASSERT_TRUE(Ok(rc)) << Diags(SQL_HANDLE_DBC, h.dbc);
    Work(h.dbc);
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, h.dbc);
}

// A refused login's diagnostic: the password role with a wrong password.
void RefusedLogin()
{
    Handles h;
    const std::string pwDsn = std::string("krs_") + (Dsn().back() == 'w' ? "w" : "a") + "_pw";
    std::string message;
    EXPECT_EQ(h.DriverConnect("DSN=" + pwDsn + ";PWD={wrong}"), SQL_ERROR);
    EXPECT_EQ(h.State(&message), "28P01") << Diags(SQL_HANDLE_DBC, h.dbc);
    EXPECT_NE(message.find("password authentication failed"), std::string::npos) << message;
}

class ForeignStackChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Dsn().empty())
            GTEST_SKIP() << "runs in a process of its own";
    }
};

// The process's first connect is made on a fiber: the VM starts from there.
void FirstConnectOnFiber(size_t bytes)
{
    OnFiber(bytes, ConnectAndWork);
    ConnectAndWork();  // and the VM serves the thread's own stack after it
}

TEST_F(ForeignStackChild, FirstConnectOnFiber256k) { FirstConnectOnFiber(256 * kKiB); }
TEST_F(ForeignStackChild, FirstConnectOnFiber1m) { FirstConnectOnFiber(1024 * kKiB); }

// With the VM started from the thread's own stack, a refused login and a
// whole connection's work on a fiber.
void AllOnFiber(size_t bytes)
{
    Handles first;
    ASSERT_TRUE(Ok(first.DriverConnect("DSN=" + Dsn()))) << first.State();
    EXPECT_EQ(Answer(first.dbc, "select 40 + 2"), 42);
    OnFiber(bytes, [] {
        RefusedLogin();
        ConnectAndWork();
    });
    EXPECT_EQ(Answer(first.dbc, "select 40 + 2"), 42);
}

TEST_F(ForeignStackChild, AllOnFiber256k) { AllOnFiber(256 * kKiB); }
TEST_F(ForeignStackChild, AllOnFiber1m) { AllOnFiber(1024 * kKiB); }

// Handles made on one stack and used on the other, both ways, and one
// result read in turns on a fiber and on the thread's stack.
TEST_F(ForeignStackChild, HandlesCrossStacks)
{
    Handles normal;
    ASSERT_TRUE(Ok(normal.DriverConnect("DSN=" + Dsn()))) << normal.State();
    OnFiber(256 * kKiB, [&] { Work(normal.dbc); });

    Handles fibered;
    OnFiber(256 * kKiB, [&] { ASSERT_TRUE(Ok(fibered.DriverConnect("DSN=" + Dsn()))) << fibered.State(); });
    Work(fibered.dbc);

    // Executed and first read on the fiber, which suspends; read on by the
    // thread; the fiber resumes, reads on, and closes the statement.
    Fiber f(256 * kKiB);
    RowReader *rows = nullptr;
    bool ended = f.Start([&] {
        RowReader reader(normal.dbc);
        rows = &reader;
        reader.Read(1000);
        f.Suspend();
        reader.Read(1000);
        f.Suspend();
        reader.Finish();
    });
    ASSERT_FALSE(ended);
    rows->Read(1500);
    ended = f.Resume();
    ASSERT_FALSE(ended);
    rows->Read(500);
    EXPECT_TRUE(f.Resume());
    EXPECT_EQ(SQLDisconnect(fibered.dbc), SQL_SUCCESS) << fibered.State();
}

// Four threads at once, each with a fiber and a connection of its own; the
// VM starts from one of them.
TEST_F(ForeignStackChild, FibersOnThreads)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { OnFiber(256 * kKiB, ConnectAndWork); });
    for (std::thread &t : threads)
        t.join();
    ConnectAndWork();
}

// Threads whose stack the program mapped itself, of 1 MB and of 256 KB (the
// VM's own threads get 1 MB), and a fiber on such a thread; the process's
// first connect is made on the first thread.  Each stack is unmapped once
// its thread ended, and the process goes on.
TEST_F(ForeignStackChild, OwnStackThreads)
{
    OnOwnStackThread(1024 * kKiB, [] {
        SCOPED_TRACE("a thread on a 1 MB stack of the program's own");
        ConnectAndWork();
    });
    OnOwnStackThread(256 * kKiB, [] {
        SCOPED_TRACE("a thread on a 256 KB stack of the program's own");
        ConnectAndWork();
    });
    OnOwnStackThread(256 * kKiB, [] {
        SCOPED_TRACE("a fiber on such a thread");
        OnFiber(256 * kKiB, ConnectAndWork);
    });
    SCOPED_TRACE("the main thread after them");
    ConnectAndWork();
}

// How a long statement ended: its return code and first diagnostic.
struct Ending {
    SQLRETURN rc = SQL_SUCCESS;
    std::string state;
    std::string message;
};

std::ostream &operator<<(std::ostream &os, const Ending &e)
{
    return os << "rc " << e.rc << " " << e.state << " " << e.message;
}

// Whether the server runs this data source's pg_sleep (bounded wait).
bool ServerSleeps()
{
    for (int i = 0; i < 400; ++i) {
        if (PgPsql(g_pg, "select count(*) from pg_stat_activity where state = 'active' and application_name = '" +
                             Dsn() + "' and query like 'select pg_sleep%'") == "1")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A pg_sleep(30) run by `run` (on the thread's stack or on a fiber): with a
// query timeout of one second, or cancelled by another thread once the
// server runs it.  The statement answers again after it.
Ending LongStatement(SQLHDBC dbc, bool cancel, const std::function<void(std::function<void()>)> &run)
{
    SQLHSTMT st = NewStatement(dbc);
    Ending e;
    if (!cancel) {
        EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
    }
    std::atomic<bool> ran{false};
    std::thread canceller([&] {
        if (!cancel)
            return;
        if (!ServerSleeps()) {
            ADD_FAILURE() << "the statement never reached the server";
            return;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(SQLCancel(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    });
    run([&] {
        e.rc = SQLExecDirect(st, Sql("select pg_sleep(30)"), SQL_NTS);
        e.state = Diag(SQL_HANDLE_STMT, st, &e.message);
        ran = true;
    });
    canceller.join();
    EXPECT_TRUE(ran.load());
    SQLFreeStmt(st, SQL_CLOSE);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    EXPECT_TRUE(Ok(SQLExecDirect(st, Sql("select 42"), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(v, 42);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return e;
}

// A cancel or a timeout ends the statement on a fiber as it does on the
// thread's own stack: with an error and the same diagnostic.
void LongStatementOnFiber(bool cancel)
{
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + Dsn()))) << h.State();
    const Ending normal = LongStatement(h.dbc, cancel, [](const std::function<void()> &body) { body(); });
    EXPECT_EQ(normal.rc, SQL_ERROR) << normal;
    EXPECT_FALSE(normal.state.empty());
    // A query timeout that ran out is ODBC's HYT00, not the server's cancel.
    if (!cancel) {
        EXPECT_EQ(normal.state, "HYT00") << normal;
    }
    const Ending fiber =
        LongStatement(h.dbc, cancel, [](const std::function<void()> &body) { OnFiber(256 * kKiB, body); });
    EXPECT_EQ(fiber.rc, normal.rc) << "on the fiber: " << fiber << "\non the thread's stack: " << normal;
    EXPECT_EQ(fiber.state, normal.state) << "on the fiber: " << fiber << "\non the thread's stack: " << normal;
    std::printf("on the thread's stack: %s %s\non the fiber: %s %s\n", normal.state.c_str(), normal.message.c_str(),
                fiber.state.c_str(), fiber.message.c_str());
}

TEST_F(ForeignStackChild, CancelOnFiber) { LongStatementOnFiber(true); }
TEST_F(ForeignStackChild, QueryTimeoutOnFiber) { LongStatementOnFiber(false); }

// The threads of the process other than the calling one whose signal mask
// lets one of the application's asynchronous signals through, as
// "<tid> <name> SigBlk: <mask>" lines.
std::string ThreadsTakingSignals()
{
    const uint64_t wanted = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1)) |
                            (1ULL << (SIGUSR1 - 1)) | (1ULL << (SIGALRM - 1)) | (1ULL << (SIGCHLD - 1));
    const std::string self = std::to_string(gettid());
    std::string found;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return "/proc/self/task cannot be read";
    while (dirent *d = readdir(tasks)) {
        if (d->d_name[0] == '.' || self == d->d_name)
            continue;
        std::ifstream status(std::string("/proc/self/task/") + d->d_name + "/status");
        std::string line, name, mask;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(5);
            else if (line.rfind("SigBlk:", 0) == 0)
                mask = line.substr(7);
        }
        if (mask.empty())
            continue;  // the thread ended meanwhile
        if ((std::stoull(mask, nullptr, 16) & wanted) != wanted)
            found += std::string(d->d_name) + name + " SigBlk:" + mask + "\n";
    }
    closedir(tasks);
    return found;
}

// After a connect, a statement with a query timeout and a call made on a
// fiber, none of the threads the driver or its Java VM made (the VM's own,
// the class library's and the JDBC driver's that start when first needed,
// the one serving the fiber) takes the application's signals, though the
// application's thread blocks none.
TEST_F(ForeignStackChild, DriverThreadsLeaveSignals)
{
    sigset_t none;
    sigemptyset(&none);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &none, nullptr), 0);
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + Dsn()))) << h.State();
    SQLHSTMT st = NewStatement(h.dbc);
    EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_TRUE(Ok(SQLExecDirect(st, Sql("select 42"), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    OnFiber(256 * kKiB, [&] { Work(h.dbc); });
    EXPECT_EQ(ThreadsTakingSignals(), "");
}

// The parent: each scenario in a fresh process, with each library, killed
// when it outlives kChildSeconds.
const char *const kScenarios[] = {"FirstConnectOnFiber256k", "FirstConnectOnFiber1m", "AllOnFiber256k",
                                  "AllOnFiber1m", "HandlesCrossStacks", "FibersOnThreads",
                                  "OwnStackThreads", "CancelOnFiber", "QueryTimeoutOnFiber",
                                  "DriverThreadsLeaveSignals"};

class ForeignStacks : public ::testing::TestWithParam<std::tuple<const char *, Library>> {};

TEST_P(ForeignStacks, ScenarioEndsWell)
{
    if (!Dsn().empty())
        GTEST_SKIP() << "this is the scenario's process";
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    const std::string scenario = std::get<0>(GetParam());
    const std::string cmd = std::string("KRS_FSTACK_DSN=") + kPrefix + std::get<1>(GetParam()).tag +
                            " exec timeout -s KILL " + std::to_string(kChildSeconds) + " '" + self +
                            "' --gtest_filter=ForeignStackChild." + scenario + " 2>&1";
    std::string out;
    const int status = RunCaptured(cmd, &out);
    ASSERT_NE(status, -1);
    ASSERT_FALSE(WIFSIGNALED(status)) << "the scenario's process was killed by signal " << WTERMSIG(status) << " ("
                                      << strsignal(WTERMSIG(status)) << ")\n"
                                      << out;
    ASSERT_TRUE(WIFEXITED(status)) << out;
    ASSERT_NE(WEXITSTATUS(status), 124) << "the scenario's process hung and was killed after " << kChildSeconds
                                        << " s\n"
                                        << out;
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ForeignStacks,
                         ::testing::Combine(::testing::ValuesIn(kScenarios), ::testing::ValuesIn(kLibraries)),
                         [](const ::testing::TestParamInfo<std::tuple<const char *, Library>> &i) {
                             return std::string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).tag;
                         });

}  // namespace
