// Eight threads sharing one connection through unixODBC with both libraries:
// each thread with a statement it allocates itself, with statements
// allocated before the threads start, and allocating, executing and freeing
// statements in a loop.  Calls on the busy connection wait for their turn:
// no call fails and every thread reads its own values.  A long statement
// cancelled from a ninth thread ends with the server's cancel error, and the
// calls that waited behind it run.
#include "tests/e2e/connect_common.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <tuple>
#include <vector>

using namespace conntest;

namespace {

PgEnv g_pg;

class ThreadsEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        ASSERT_TRUE(SetUpPrivateIni(g_pg, "e2e_threads_", ""));
    }
    void TearDown() override { RemovePrivateFiles(); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new ThreadsEnv);

constexpr int kThreads = 8;
constexpr int kRounds = 60;

// Failed calls and wrong values of all threads, with the first failure told.
struct Tally {
    std::atomic<int> calls{0};
    std::atomic<int> failed{0};
    std::atomic<int> wrong{0};
    std::mutex m;
    std::string first;

    // Counts a call; false (and the first failure kept) when rc is not `want`.
    bool Call(SQLRETURN rc, SQLRETURN want, const char *what, SQLSMALLINT type, SQLHANDLE h)
    {
        ++calls;
        if (rc == want || (want == SQL_SUCCESS && rc == SQL_SUCCESS_WITH_INFO))
            return true;
        ++failed;
        std::lock_guard<std::mutex> held(m);
        if (first.empty())
            first = std::string(what) + " returned " + std::to_string(rc) + ": " + (h ? Diags(type, h) : "");
        return false;
    }
    void Wrong(const std::string &what)
    {
        ++wrong;
        std::lock_guard<std::mutex> held(m);
        if (first.empty())
            first = what;
    }
};

// Lets the threads start their calls together.
class StartLine {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> held(m_);
        cv_.wait(held, [this] { return open_; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> held(m_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// One statement run and read back on a statement handle: a row of the
// thread's own number and text, then the end of the result.
void RunOne(Tally &t, SQLHSTMT st, int value)
{
    const std::string text = "v" + std::to_string(value);
    const std::string sql = "select " + std::to_string(value) + ", '" + text + "'";
    if (!t.Call(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_SUCCESS, "SQLExecDirect", SQL_HANDLE_STMT, st))
        return;
    if (t.Call(SQLFetch(st), SQL_SUCCESS, "SQLFetch", SQL_HANDLE_STMT, st)) {
        SQLINTEGER number = 0;
        SQLLEN ind = 0;
        char got[32] = {};
        if (t.Call(SQLGetData(st, 1, SQL_C_SLONG, &number, 0, &ind), SQL_SUCCESS, "SQLGetData", SQL_HANDLE_STMT,
                   st) &&
            number != value)
            t.Wrong("column 1 read " + std::to_string(number) + " for " + std::to_string(value));
        if (t.Call(SQLGetData(st, 2, SQL_C_CHAR, got, sizeof got, &ind), SQL_SUCCESS, "SQLGetData", SQL_HANDLE_STMT,
                   st) &&
            text != got)
            t.Wrong("column 2 read " + std::string(got) + " for " + text);
        t.Call(SQLFetch(st), SQL_NO_DATA, "SQLFetch at the end", SQL_HANDLE_STMT, st);
    }
    t.Call(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS, "SQLFreeStmt", SQL_HANDLE_STMT, st);
}

// How the threads come by their statements.
enum Way { OWN_STATEMENT, STATEMENTS_FIRST, ALLOCATE_IN_A_LOOP };

const char *const kWayNames[] = {"EachThreadAllocatesItsStatement", "StatementsAllocatedFirst",
                                 "AllocateExecuteFreeInALoop"};

// One connection of the test's library, named by its application name.
class OneConnection {
protected:
    Handles h;
    std::string app;

    void Open(const Library &lib)
    {
        app = std::string("e2e_threads_") + lib.tag;
        ASSERT_EQ(h.Connect(app), SQL_SUCCESS) << h.State();
    }
    SQLHSTMT Alloc(Tally &t)
    {
        SQLHSTMT st = nullptr;
        if (!t.Call(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS, "SQLAllocHandle", SQL_HANDLE_DBC,
                    h.dbc))
            return nullptr;
        return st;
    }
    void Free(Tally &t, SQLHSTMT st)
    {
        t.Call(SQLFreeHandle(SQL_HANDLE_STMT, st), SQL_SUCCESS, "SQLFreeHandle", SQL_HANDLE_STMT, st);
    }
    // Whether the server runs this connection's statement holding `marker`
    // (bounded wait).
    bool ServerRuns(const std::string &marker)
    {
        for (int i = 0; i < 1200; ++i) {
            if (PgPsql(g_pg, "select count(*) from pg_stat_activity where state = 'active' and "
                             "application_name = '" + app + "' and query like '%" + marker + "%'") == "1")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

class Threads : public ::testing::TestWithParam<std::tuple<Library, Way>>, protected OneConnection {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
};

class Cancel : public ::testing::TestWithParam<Library>, protected OneConnection {
protected:
    void SetUp() override { Open(GetParam()); }
};

TEST_P(Threads, EightThreadsOnOneConnection)
{
    const Way way = std::get<1>(GetParam());
    Tally t;
    StartLine start;
    std::vector<SQLHSTMT> first(kThreads, nullptr);
    if (way == STATEMENTS_FIRST) {
        for (SQLHSTMT &st : first) {
            st = Alloc(t);
            ASSERT_NE(st, nullptr) << t.first;
        }
    }

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.Wait();
            SQLHSTMT st = way == STATEMENTS_FIRST ? first[i] : way == OWN_STATEMENT ? Alloc(t) : nullptr;
            for (int r = 0; r < kRounds; ++r) {
                if (way == ALLOCATE_IN_A_LOOP && !(st = Alloc(t)))
                    continue;
                if (st)
                    RunOne(t, st, i * 100000 + r);
                if (way == ALLOCATE_IN_A_LOOP)
                    Free(t, st);
            }
            if (way == OWN_STATEMENT && st)
                Free(t, st);
        });
    }
    start.Open();
    for (std::thread &th : threads)
        th.join();
    if (way == STATEMENTS_FIRST)
        for (SQLHSTMT st : first)
            Free(t, st);

    EXPECT_EQ(t.failed.load(), 0) << "of " << t.calls.load() << " calls; first: " << t.first;
    EXPECT_EQ(t.wrong.load(), 0) << t.first;
    EXPECT_GE(t.calls.load(), kThreads * kRounds * 6);
    // The connection works on as before.
    SQLHSTMT st = Alloc(t);
    ASSERT_NE(st, nullptr) << t.first;
    RunOne(t, st, 4711);
    Free(t, st);
    EXPECT_EQ(t.failed.load(), 0) << t.first;
}

// One thread's statement sleeps on the server; seven others start their
// calls on the same connection and wait.  SQLCancel from a ninth thread
// answers at once and ends the sleep with the server's cancel error; the
// waiting calls then run.
TEST_P(Cancel, FromANinthThreadWhileOthersWait)
{
    Tally t;
    SQLHSTMT sleeper = Alloc(t);
    ASSERT_NE(sleeper, nullptr) << t.first;
    const std::string marker =
        "krs_threads_cancel_" + std::string(GetParam().tag) + "_" + std::to_string(getpid());
    auto sleeping = std::async(std::launch::async, [&] {
        return SQLExecDirect(sleeper, Sql("select pg_sleep(60), '" + marker + "'"), SQL_NTS);
    });
    ASSERT_TRUE(ServerRuns(marker)) << "the statement never reached the server";

    std::atomic<int> started{0};
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 1; i < kThreads; ++i) {
        waiters.emplace_back([&, i] {
            ++started;
            SQLHSTMT st = Alloc(t);
            if (st) {
                RunOne(t, st, i);
                Free(t, st);
            }
            ++done;
        });
    }
    // The waiters cannot end before the sleep does.
    while (started.load() < kThreads - 1)
        std::this_thread::yield();
    EXPECT_EQ(sleeping.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    EXPECT_EQ(done.load(), 0) << "a call ran while the connection was busy: " << t.first;

    SQLRETURN cancelled = SQL_ERROR;
    std::thread ninth([&] { cancelled = SQLCancel(sleeper); });
    ninth.join();
    EXPECT_EQ(cancelled, SQL_SUCCESS);
    EXPECT_EQ(sleeping.get(), SQL_ERROR);
    std::string message;
    EXPECT_EQ(Diag(SQL_HANDLE_STMT, sleeper, &message), "57014") << message;

    for (std::thread &th : waiters)
        th.join();
    EXPECT_EQ(done.load(), kThreads - 1);
    EXPECT_EQ(t.failed.load(), 0) << "of " << t.calls.load() << " calls; first: " << t.first;
    EXPECT_EQ(t.wrong.load(), 0) << t.first;

    // The cancelled statement runs again.
    RunOne(t, sleeper, 42);
    Free(t, sleeper);
    EXPECT_EQ(t.failed.load(), 0) << t.first;
}

// SQLCancel on a statement whose call waits behind another statement of the
// connection ends that wait with HY008; the running statement sleeps on
// until it is cancelled itself.
TEST_P(Cancel, EndsACallThatWaitsForItsTurn)
{
    Tally t;
    SQLHSTMT sleeper = Alloc(t);
    SQLHSTMT queued = Alloc(t);
    ASSERT_NE(sleeper, nullptr) << t.first;
    ASSERT_NE(queued, nullptr) << t.first;
    bool landed = false;
    // A cancel that comes before the call reached the driver closes the idle
    // statement instead, and the call waits for the sleep: then the sleep is
    // cancelled and the whole is tried again, later.
    for (int attempt = 1; attempt <= 5 && !landed; ++attempt) {
        const std::string marker = "krs_threads_queued_" + std::string(GetParam().tag) + "_" +
                                   std::to_string(getpid()) + "_" + std::to_string(attempt);
        auto sleeping = std::async(std::launch::async, [&] {
            return SQLExecDirect(sleeper, Sql("select pg_sleep(60), '" + marker + "'"), SQL_NTS);
        });
        ASSERT_TRUE(ServerRuns(marker)) << "the statement never reached the server";
        auto waiting =
            std::async(std::launch::async, [&] { return SQLExecDirect(queued, Sql("select 1"), SQL_NTS); });
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300 * attempt)), std::future_status::timeout);

        EXPECT_EQ(SQLCancel(queued), SQL_SUCCESS);
        landed = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (landed) {
            EXPECT_EQ(waiting.get(), SQL_ERROR);
            EXPECT_EQ(Diag(SQL_HANDLE_STMT, queued), "HY008");
            EXPECT_EQ(sleeping.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
                << "the running statement was left alone";
        }
        EXPECT_EQ(SQLCancel(sleeper), SQL_SUCCESS);
        EXPECT_EQ(sleeping.get(), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, sleeper), "57014");
        if (waiting.valid())
            waiting.wait();
        SQLFreeStmt(queued, SQL_CLOSE);
        SQLFreeStmt(sleeper, SQL_CLOSE);
    }
    EXPECT_TRUE(landed) << "the waiting call never met the cancel";
    RunOne(t, queued, 7);
    Free(t, queued);
    Free(t, sleeper);
    EXPECT_EQ(t.failed.load(), 0) << t.first;
}

std::string Name(const ::testing::TestParamInfo<std::tuple<Library, Way>> &info)
{
    return std::string(kWayNames[std::get<1>(info.param)]) + "_" + std::get<0>(info.param).tag;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Threads,
                         ::testing::Combine(::testing::ValuesIn(kLibraries),
                                            ::testing::Values(OWN_STATEMENT, STATEMENTS_FIRST, ALLOCATE_IN_A_LOOP)),
                         Name);
INSTANTIATE_TEST_SUITE_P(BothLibraries, Cancel, ::testing::ValuesIn(kLibraries));

} // namespace
