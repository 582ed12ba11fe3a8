// An application that handles SIGSEGV and SIGBUS itself the way test
// frameworks do (Catch2 installs its own handlers around each test case and
// then puts back the ones it saved) while it uses the driver through
// unixODBC.  The Java VM in the driver takes SIGSEGV for its own checks, so
// the process survives only while the VM's handlers stay installed.  And an
// application that handles the signals it is sent (interrupt, stop, reload,
// SIGUSR1 and SIGUSR2 for its own ends): its handlers run, while it is idle
// and while a query waits, and the process goes on.  Each run is a child
// process of its own: the signal handlers and the VM are the process's.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

using namespace conntest;

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS};
constexpr int kRows = 100000;


// The application's own fault handler: it reports and ends the process, as a
// test framework's does.
void ApplicationHandler(int sig)
{
    const char text[] = "the application's fault handler ran\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(100 + sig);
}

// Rows of a 100 000-row result fetched one by one; -1 when a call fails.
long FetchRows(SQLHDBC dbc)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS)
        return -1;
    long rows = 0;
    long long sum = 0;
    if (!Ok(SQLExecDirect(st, Sql("select g, 'row ' || g from generate_series(1, 100000) g"), SQL_NTS))) {
        ADD_FAILURE() << Diag(SQL_HANDLE_STMT, st);
        rows = -1;
    }
    while (rows >= 0 && SQLFetch(st) == SQL_SUCCESS) {
        SQLINTEGER v = 0;
        char text[32];
        SQLLEN ind = 0;
        SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind);
        SQLGetData(st, 2, SQL_C_CHAR, text, sizeof text, &ind);
        sum += v;
        ++rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(sum, static_cast<long long>(kRows) * (kRows + 1) / 2);
    return rows;
}

// The child's run: handlers saved before the VM exists, a connection (the VM
// starts), a "test case" that runs under the application's own handlers, the
// saved handlers put back, and another "test case" under them.
TEST(SignalsChild, SavedHandlersPutBackAfterTheVmStarted)
{
    const char *dsn = getenv("KRS_SIGNALS_DSN");
    if (!dsn)
        GTEST_SKIP() << "runs in a child of its own";
    struct sigaction saved[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(sigaction(kSignals[i], nullptr, &saved[i]), 0);

    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect(std::string("DSN=") + dsn))) << h.State();

    struct sigaction own = {};
    own.sa_handler = ApplicationHandler;
    sigemptyset(&own.sa_mask);
    for (int sig : kSignals)
        ASSERT_EQ(sigaction(sig, &own, nullptr), 0);
    EXPECT_EQ(FetchRows(h.dbc), kRows) << "under the application's handlers";

    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(sigaction(kSignals[i], &saved[i], nullptr), 0);
    EXPECT_EQ(FetchRows(h.dbc), kRows) << "under the handlers saved before the VM started";
    if (getenv("KRS_SIGNALS_JSIG")) {
        // libjsig.so keeps the application's handlers behind the VM's and
        // shows them to the application: the driver leaves them alone.
        for (int i = 0; i < 2; ++i) {
            struct sigaction now;
            ASSERT_EQ(sigaction(kSignals[i], nullptr, &now), 0);
            EXPECT_EQ(reinterpret_cast<void *>(now.sa_handler), reinterpret_cast<void *>(saved[i].sa_handler));
        }
    }
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

// The signals an application is sent from outside, and how often its own
// handler saw each.
constexpr int kApplicationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2};
std::atomic<int> g_caught[NSIG];

void CountingHandler(int sig) { g_caught[sig].fetch_add(1); }

// Waits (bounded) until the application's handler of sig has run more than
// `before` times.
bool Caught(int sig, int before)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_caught[sig].load() <= before) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs a query of one row and answers its first column as text ("" on a
// failure, which is reported).
std::string QueryValue(SQLHDBC dbc, const std::string &sql)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS)
        return "";
    std::string value;
    if (!Ok(SQLExecDirect(st, Sql(sql), SQL_NTS)) || !Ok(SQLFetch(st))) {
        ADD_FAILURE() << sql << ": " << Diags(SQL_HANDLE_STMT, st);
    } else {
        char text[64] = {};
        SQLLEN ind = 0;
        if (Ok(SQLGetData(st, 1, SQL_C_CHAR, text, sizeof text, &ind)))
            value = text;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return value;
}

// The child's run: the application replaces the handler of SIGBUS alone
// (not SIGSEGV's, which the driver looks at at every statement) once the VM
// runs; within 32 statements the VM's handler is back, unless libjsig.so
// keeps the application's, which it then shows.
TEST(SignalsChild, AHandlerReplacedWithoutSigsegvsIsPutBackSoon)
{
    const char *dsn = getenv("KRS_SIGNALS_DSN");
    if (!dsn)
        GTEST_SKIP() << "runs in a child of its own";
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect(std::string("DSN=") + dsn))) << h.State();
    struct sigaction saved;
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &saved), 0);
    struct sigaction own = {};
    own.sa_handler = ApplicationHandler;
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(sigaction(SIGBUS, &own, nullptr), 0);
    for (int i = 0; i < 33; ++i)
        ASSERT_EQ(QueryValue(h.dbc, "select " + std::to_string(i)), std::to_string(i));
    struct sigaction now;
    ASSERT_EQ(sigaction(SIGBUS, nullptr, &now), 0);
    if (getenv("KRS_SIGNALS_JSIG"))
        EXPECT_EQ(reinterpret_cast<void *>(now.sa_handler), reinterpret_cast<void *>(ApplicationHandler));
    else
        EXPECT_NE(reinterpret_cast<void *>(now.sa_handler), reinterpret_cast<void *>(ApplicationHandler));
    ASSERT_EQ(sigaction(SIGBUS, &saved, nullptr), 0);
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

constexpr char kLockQuery[] = "select pg_advisory_lock(4242)";

// The child's run: the application's handlers installed before the first
// connect; each signal sent while idle (to the process) and while a query
// waits for a lock that another connection holds (to the querying thread,
// then to the process); the handler runs each time and the next query
// answers.
TEST(SignalsChild, ApplicationHandlersRunAndQueriesGoOn)
{
    const char *dsn = getenv("KRS_SIGNALS_APP_DSN");
    if (!dsn)
        GTEST_SKIP() << "runs in a child of its own";
    struct sigaction own = {};
    own.sa_handler = CountingHandler;
    sigemptyset(&own.sa_mask);
    for (int sig : kApplicationSignals)
        ASSERT_EQ(sigaction(sig, &own, nullptr), 0);

    Handles h, holder;
    ASSERT_TRUE(Ok(h.DriverConnect(std::string("DSN=") + dsn))) << h.State();
    ASSERT_TRUE(Ok(holder.DriverConnect(std::string("DSN=") + dsn))) << holder.State();
    // The VM suspends its threads with SIGRTMAX-3; the variable that told it
    // so is gone again.
    struct sigaction suspend = {};
    ASSERT_EQ(sigaction(SIGRTMAX - 3, nullptr, &suspend), 0);
    EXPECT_NE(reinterpret_cast<void *>(suspend.sa_handler), reinterpret_cast<void *>(SIG_DFL));
    EXPECT_EQ(getenv("_JAVA_SR_SIGNUM"), nullptr);
    for (int sig : kApplicationSignals) {
        SCOPED_TRACE(strsignal(sig));
        int before = g_caught[sig].load();
        ASSERT_EQ(kill(getpid(), sig), 0);
        EXPECT_TRUE(Caught(sig, before)) << "idle: the application's handler did not run";
        EXPECT_EQ(QueryValue(h.dbc, "select 1"), "1") << "after the signal while idle";

        // The holder takes the lock; a thread waits until the query is seen
        // waiting for it, signals the querying thread, then the process (any
        // of its threads, the VM's among them, may take that one), waits
        // for the handler each time and lets the query go on.
        ASSERT_EQ(QueryValue(holder.dbc, kLockQuery), "");
        before = g_caught[sig].load();
        const pthread_t querying = pthread_self();
        bool sent = false, handled = false, handledByProcess = false;
        std::thread sender([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!sent && std::chrono::steady_clock::now() < end) {
                sent = QueryValue(holder.dbc, std::string("select count(*) from pg_stat_activity where "
                                                          "wait_event_type = 'Lock' and pid <> pg_backend_pid() "
                                                          "and query = '") +
                                                  kLockQuery + "'") == "1";
                if (!sent)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (sent && pthread_kill(querying, sig) == 0)
                handled = Caught(sig, before);
            if (handled && kill(getpid(), sig) == 0)
                handledByProcess = Caught(sig, before + 1);
            QueryValue(holder.dbc, "select pg_advisory_unlock(4242)");
        });
        const std::string locked = QueryValue(h.dbc, kLockQuery);
        sender.join();
        EXPECT_TRUE(sent) << "the query was never seen waiting";
        EXPECT_TRUE(handled) << "during a query: the application's handler did not run";
        EXPECT_TRUE(handledByProcess) << "sent to the process during a query: the application's handler did not run";
        EXPECT_EQ(locked, "") << "the query that waited";
        EXPECT_EQ(QueryValue(h.dbc, "select pg_advisory_unlock(4242)"), "1") << "after the signal during a query";
    }
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(holder.dbc), SQL_SUCCESS);
}

struct Run {
    const char *dsn;
    bool jsig;  // with the VM's libjsig.so preloaded
};

std::ostream &operator<<(std::ostream &os, const Run &r) { return os << r.dsn << (r.jsig ? "+libjsig" : ""); }

class Signals : public ::testing::TestWithParam<Run> {};

TEST_P(Signals, ApplicationThatPutsItsHandlersBackSurvives)
{
    if (getenv("KRS_SIGNALS_DSN"))
        GTEST_SKIP() << "this is the child";
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    if (GetParam().jsig && access(KRS_LIBJSIG, R_OK) != 0)
        GTEST_SKIP() << "no " KRS_LIBJSIG;
    std::string cmd = std::string("KRS_SIGNALS_DSN=") + GetParam().dsn;
    if (GetParam().jsig)
        cmd += " KRS_SIGNALS_JSIG=1 LD_PRELOAD=" KRS_LIBJSIG;
    cmd += std::string(" exec '") + self + "' --gtest_filter=SignalsChild.* 2>&1";
    std::string out;
    int status = RunCaptured(cmd, &out);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 2 tests"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Signals,
                         ::testing::Values(Run{"krs_w", false}, Run{"krs_a", false}, Run{"krs_w", true},
                                           Run{"krs_a", true}),
                         [](const ::testing::TestParamInfo<Run> &i) {
                             return std::string(i.param.dsn) + (i.param.jsig ? "_libjsig" : "");
                         });

class ApplicationSignals : public ::testing::TestWithParam<const char *> {};

TEST_P(ApplicationSignals, HandlersRunAndTheProcessGoesOn)
{
    if (getenv("KRS_SIGNALS_DSN") || getenv("KRS_SIGNALS_APP_DSN"))
        GTEST_SKIP() << "this is the child";
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    std::string out;
    int status = RunCaptured(std::string("KRS_SIGNALS_APP_DSN=") + GetParam() + " exec '" + self +
                                 "' --gtest_filter=SignalsChild.ApplicationHandlersRunAndQueriesGoOn 2>&1",
                             &out);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n" << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ApplicationSignals, ::testing::Values("krs_w", "krs_a"));

} // namespace
