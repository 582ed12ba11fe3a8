// The call dispatcher: handle checks, busy connections, diagnostics kept for
// their readers, the failover notice, exceptions stopped at the boundary, the
// trace formats and the descriptors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/api_desc.h"
#include "odbc/dispatch.h"
#include "odbc/handles.h"
#include "odbc/startup.h"
#include "odbc/turn.h"
#include "odbc/wide_args.h"
#include "tests/unit/odbc_test_support.h"

namespace {

TEST(Dispatch, HandlesThatDoNotResolveAreInvalid)
{
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    ASSERT_NE(stmt, nullptr);
    SQLHDBC freed = nullptr;
    SQLAllocHandle(SQL_HANDLE_DBC, s.env, &freed);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, freed), SQL_SUCCESS);

    struct Case {
        const char *what;
        SQLSMALLINT type;
        SQLHANDLE handle;
    } cases[] = {
        {"null connection", SQL_HANDLE_DBC, nullptr},
        {"never issued", SQL_HANDLE_DBC, reinterpret_cast<SQLHANDLE>(0x0002FFF0)},
        {"environment as connection", SQL_HANDLE_DBC, s.env},
        {"statement as connection", SQL_HANDLE_DBC, stmt},
        {"connection as statement", SQL_HANDLE_STMT, s.dbc},
        {"freed connection", SQL_HANDLE_DBC, freed},
        {"connection as environment", SQL_HANDLE_ENV, s.dbc},
        {"unknown handle type", 7, s.dbc},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SQLFreeHandle(c.type, c.handle), SQL_INVALID_HANDLE) << c.what;
    // The live handles are untouched.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
}

TEST(Dispatch, HighBitsOfAHandleAreIgnored)
{
    FakeSession s;
    auto wide = reinterpret_cast<SQLHANDLE>(reinterpret_cast<uintptr_t>(s.dbc) | (uintptr_t{0xABCD} << 32));
    SQLHSTMT stmt = nullptr;
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, wide, &stmt), SQL_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stmt) >> 32, 0u) << "handles are zero-extended";
}

// Holds a commit inside the back end until released.
struct HeldCall {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
    int Hold()
    {
        entered.set_value();
        released.wait();
        return 0;
    }
};

Conn *ConnOf(SQLHDBC dbc) { return static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(dbc))); }

// Waits (bounded) until `count` calls wait for the connection's turn.
bool Queued(SQLHDBC dbc, uint32_t count)
{
    for (int i = 0; i < 60000; ++i) {
        if (ConnOf(dbc)->turn.load() >> 1 == count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Calls on a connection that is inside a call on another thread wait for
// their turn and run in order of arrival; readers of other handles read at
// once; the environment does not wait and refuses.
TEST(Dispatch, BusyConnectionQueuesOtherCallsAndKeepsDiagnostics)
{
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    ASSERT_NE(stmt, nullptr);
    // A diagnostic waiting to be read on the statement, and a result to close.
    ASSERT_EQ(SQLFreeStmt(stmt, 99), SQL_ERROR);
    ASSERT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY092");
    static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(stmt)))->state = STMT_EXECUTED;
    SQLHDESC desc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &desc), SQL_SUCCESS);
    s.fake.ClearCalls();

    HeldCall held;
    s.fake.onCommit = [&](int) { return held.Hold(); };
    auto running = std::async(std::launch::async, [&] { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT); });
    held.entered.get_future().wait();

    // Readers on another handle of the busy connection see the diagnostics
    // as they were, as often as they ask.
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY092");
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY092");

    // Calls on the connection and its statement wait, in order of arrival.
    SQLHSTMT other = nullptr;
    auto alloc = std::async(std::launch::async, [&] { return SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &other); });
    ASSERT_TRUE(Queued(s.dbc, 1));
    auto close = std::async(std::launch::async, [&] { return SQLFreeStmt(stmt, SQL_CLOSE); });
    ASSERT_TRUE(Queued(s.dbc, 2));
    auto reader = std::async(std::launch::async, [&] { return DiagState(SQL_HANDLE_DBC, s.dbc); });
    ASSERT_TRUE(Queued(s.dbc, 3)) << "the connection's own reader waits for the call too";
    auto setDesc = std::async(std::launch::async, [&] {
        return SQLSetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0);
    });
    ASSERT_TRUE(Queued(s.dbc, 4)) << "a descriptor made on the connection waits too";
    EXPECT_EQ(s.fake.Count(FS_ALLOCSTMT), 0);

    // The environment will not free or commit a connection inside a call.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, s.env), SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_ENV, s.env), "HY010");
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, s.env, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(s.fake.Count(FS_COMMIT), 1);

    held.release.set_value();
    EXPECT_EQ(running.get(), SQL_SUCCESS);
    EXPECT_EQ(alloc.get(), SQL_SUCCESS);
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(close.get(), SQL_SUCCESS);
    EXPECT_EQ(reader.get(), "");
    EXPECT_EQ(setDesc.get(), SQL_SUCCESS);
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetDescField(desc, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "") << "the waiting call cleared the statement's record";
    std::vector<int> order;
    for (const FakeCall &c : s.fake.Calls())
        if (c.slot == FS_COMMIT || c.slot == FS_ALLOCSTMT || c.slot == FS_CLOSECURSOR)
            order.push_back(c.slot);
    EXPECT_EQ(order, (std::vector<int>{FS_COMMIT, FS_ALLOCSTMT, FS_CLOSECURSOR}));
    EXPECT_EQ(ConnOf(s.dbc)->turn.load(), 0u) << "the connection is free again";
}

// A call from the thread that is inside the connection never waits for
// itself: SQL_STILL_EXECUTING on the running handle (nothing stored), S1010
// for every other call.
TEST(Dispatch, CallsFromTheThreadInsideTheConnectionDoNotWait)
{
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    ASSERT_NE(stmt, nullptr);
    static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(stmt)))->state = STMT_EXECUTED;
    SQLRETURN again = 0, diag = 0, alloc = 0;
    std::string allocState;
    s.fake.onCloseCursor = [&](int) {
        again = SQLFreeStmt(stmt, SQL_CLOSE);
        SQLCHAR state[6];
        SQLINTEGER native;
        SQLCHAR msg[64];
        SQLSMALLINT len;
        diag = SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, msg, sizeof msg, &len);
        SQLHSTMT other = nullptr;
        alloc = SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &other);
        allocState = DiagState(SQL_HANDLE_DBC, s.dbc);
        return 0;
    };
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(again, SQL_STILL_EXECUTING);
    EXPECT_EQ(diag, SQL_STILL_EXECUTING);
    EXPECT_EQ(alloc, SQL_ERROR);
    EXPECT_EQ(allocState, "HY010");
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "") << "nothing was stored on the running statement";
}

// Eight threads allocating, using and freeing statements of one connection:
// every call succeeds, and no two calls are ever inside the back end at once.
TEST(Dispatch, ThreadsSharingAConnectionTakeTurns)
{
    FakeSession s;
    std::atomic<int> inside{0}, overlaps{0};
    auto enter = [&] {
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        std::this_thread::yield();
        inside.fetch_sub(1);
    };
    s.fake.onAllocStmt = [&](int, int *out) {
        enter();
        static std::atomic<int> next{0x38000};
        *out = ++next;
        return 0;
    };
    s.fake.onFreeStmt = [&](int) {
        enter();
        return 0;
    };
    s.fake.onCommit = [&](int) {
        enter();
        return 0;
    };
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int r = 0; r < 300; ++r) {
                SQLHSTMT st = nullptr;
                if (SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &st) != SQL_SUCCESS) {
                    ++failed;
                    continue;
                }
                if (SQLFreeStmt(st, SQL_CLOSE) != SQL_SUCCESS || SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT) != SQL_SUCCESS)
                    ++failed;
                if (SQLFreeHandle(SQL_HANDLE_STMT, st) != SQL_SUCCESS)
                    ++failed;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(s.fake.Count(FS_COMMIT), 8 * 300);
    EXPECT_EQ(ConnOf(s.dbc)->turn.load(), 0u);
}

// A thread in a tight loop of calls on a connection takes it again past the
// calls that wait, but only so often: three calls queued behind it run in
// their order of arrival, each after at most TURN_MAX_PASSES turns more of
// the loop than the call before it.
TEST(Dispatch, ALoopOfCallsCannotKeepWaitingCallsOut)
{
    FakeSession s;
    HeldCall held;
    std::atomic<int> commits{0};
    std::atomic<bool> holdFirst{true};
    s.fake.onCommit = [&](int) {
        ++commits;
        if (holdFirst.exchange(false))
            return held.Hold();
        return 0;
    };
    std::mutex ranMutex;
    std::vector<int> ranAt;  // the loop's commits when each waiting call ran
    s.fake.onAllocStmt = [&](int, int *out) {
        static std::atomic<int> next{0x39000};
        *out = ++next;
        std::lock_guard<std::mutex> lock(ranMutex);
        ranAt.push_back(commits.load());
        return 0;
    };
    constexpr int kWaiting = 3;
    constexpr int kGiveUp = 100000;  // the loop stops here even if a call starves
    std::atomic<int> done{0};
    auto loop = std::async(std::launch::async, [&] {
        int failed = 0;
        for (int n = 0; done.load() < kWaiting && n < kGiveUp; ++n)
            if (SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT) != SQL_SUCCESS)
                ++failed;
        return failed;
    });
    held.entered.get_future().wait();

    SQLHSTMT stmts[kWaiting] = {};
    std::vector<std::future<SQLRETURN>> waiting;
    for (int i = 0; i < kWaiting; ++i) {
        waiting.push_back(std::async(std::launch::async, [&, i] {
            SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &stmts[i]);
            ++done;
            return rc;
        }));
        ASSERT_TRUE(Queued(s.dbc, static_cast<uint32_t>(i + 1)));
    }
    held.release.set_value();
    for (auto &w : waiting)
        EXPECT_EQ(w.get(), SQL_SUCCESS);
    EXPECT_EQ(loop.get(), 0);

    ASSERT_EQ(ranAt.size(), static_cast<size_t>(kWaiting));
    for (int i = 0; i < kWaiting; ++i)
        EXPECT_LE(ranAt[i], 1 + static_cast<int>(TURN_MAX_PASSES) * (i + 1))
            << "waiting call " << i << " ran after " << ranAt[i] << " commits of the loop";
    for (int i = 0; i < kWaiting; ++i)
        EXPECT_NE(stmts[i], nullptr);
    EXPECT_EQ(ConnOf(s.dbc)->turn.load(), 0u) << "the connection is free again";
}

// A loop of calls past a waiting call does not wake it at every call only
// for it to find the connection taken again: the waiting call watches the
// connection itself and still runs.
TEST(Dispatch, ALoopOfCallsLeavesTheWaitingCallAsleep)
{
    FakeSession s;
    HeldCall held;
    std::atomic<bool> holdFirst{true};
    s.fake.onCommit = [&](int) {
        if (holdFirst.exchange(false))
            return held.Hold();
        // Long enough for a woken call to run and look at the connection.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return 0;
    };
    std::atomic<bool> waited{false};
    auto loop = std::async(std::launch::async, [&] {
        int failed = 0;
        for (uint32_t n = 0; n < TURN_MAX_PASSES / 2 || !waited.load(); ++n)
            if (SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT) != SQL_SUCCESS)
                ++failed;
        return failed;
    });
    held.entered.get_future().wait();

    SQLHSTMT stmt = nullptr;
    auto waiting = std::async(std::launch::async, [&] {
        SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &stmt);
        waited = true;
        return rc;
    });
    ASSERT_TRUE(Queued(s.dbc, 1));
    const uint64_t before = TURN_TryWakes();
    held.release.set_value();
    EXPECT_EQ(waiting.get(), SQL_SUCCESS);
    EXPECT_EQ(loop.get(), 0);
    EXPECT_NE(stmt, nullptr);
    EXPECT_LE(TURN_TryWakes() - before, uint64_t{TURN_MISSES_TO_WATCH} + 1)
        << "calls that ended kept waking the waiting call";
    EXPECT_EQ(ConnOf(s.dbc)->turn.load(), 0u) << "the connection is free again";
}

// Handles freed by the call ahead of a waiting one: the waiting call finds
// its handle gone and answers SQL_INVALID_HANDLE; nothing freed is touched.
TEST(Dispatch, WaitingCallsOnHandlesFreedMeanwhileAreInvalid)
{
    FakeSession s;
    SQLHSTMT first = s.NewStmt();
    SQLHSTMT second = s.NewStmt();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    HeldCall held;
    s.fake.onCommit = [&](int) { return held.Hold(); };
    auto running = std::async(std::launch::async, [&] { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT); });
    held.entered.get_future().wait();

    auto freeFirst = std::async(std::launch::async, [&] { return SQLFreeHandle(SQL_HANDLE_STMT, first); });
    ASSERT_TRUE(Queued(s.dbc, 1));
    auto useFirst = std::async(std::launch::async, [&] { return SQLFreeStmt(first, SQL_CLOSE); });
    ASSERT_TRUE(Queued(s.dbc, 2));
    auto freeConn = std::async(std::launch::async, [&] { return SQLFreeHandle(SQL_HANDLE_DBC, s.dbc); });
    ASSERT_TRUE(Queued(s.dbc, 3));
    SQLHSTMT late = nullptr;
    auto allocLate = std::async(std::launch::async, [&] { return SQLAllocHandle(SQL_HANDLE_STMT, s.dbc, &late); });
    auto useSecond = std::async(std::launch::async, [&] { return SQLFreeStmt(second, SQL_CLOSE); });
    ASSERT_TRUE(Queued(s.dbc, 5));

    held.release.set_value();
    EXPECT_EQ(running.get(), SQL_SUCCESS);
    EXPECT_EQ(freeFirst.get(), SQL_SUCCESS);
    EXPECT_EQ(useFirst.get(), SQL_INVALID_HANDLE);
    EXPECT_EQ(freeConn.get(), SQL_SUCCESS);
    EXPECT_EQ(allocLate.get(), SQL_INVALID_HANDLE);
    EXPECT_EQ(late, nullptr);
    EXPECT_EQ(useSecond.get(), SQL_INVALID_HANDLE);
    EXPECT_EQ(s.fake.Count(FS_DISCONNECT), 1);
}

// SQLCancel on a statement whose call waits for the connection ends that
// wait with HY008 at once; the call ahead runs on.
TEST(Dispatch, CancelEndsACallWaitingForItsTurn)
{
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    ASSERT_NE(stmt, nullptr);
    static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(stmt)))->state = STMT_EXECUTED;
    HeldCall held;
    s.fake.onCommit = [&](int) { return held.Hold(); };
    auto running = std::async(std::launch::async, [&] { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT); });
    held.entered.get_future().wait();

    auto waiting = std::async(std::launch::async, [&] { return SQLFreeStmt(stmt, SQL_CLOSE); });
    ASSERT_TRUE(Queued(s.dbc, 1));
    EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    EXPECT_EQ(waiting.get(), SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY008");
    EXPECT_EQ(ConnOf(s.dbc)->turn.load(), 1u) << "only the running call is left";
    EXPECT_EQ(s.fake.Count(FS_CLOSECURSOR), 0);
    EXPECT_EQ(s.fake.Count(FS_CANCEL), 0) << "the running call is another's";

    held.release.set_value();
    EXPECT_EQ(running.get(), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << "the statement kept its result";
    EXPECT_EQ(s.fake.Count(FS_CLOSECURSOR), 1);
}

// Every diagnostic reader, on a statement of a connection that is inside a
// call on another thread: it reads the statement's record and never replaces
// it by a sequence error; on the busy connection itself it waits for the call.
TEST(Dispatch, EveryDiagnosticReaderWorksBesideABusyConnection)
{
    struct Reader {
        const char *name;
        bool consumes;  // SQLError hands each record out once
        SQLRETURN (*onStmt)(SQLHSTMT, std::string *);
        SQLRETURN (*onDbc)(SQLHDBC, std::string *);
    };
    static const Reader readers[] = {
        {"SQLGetDiagRec", false,
         [](SQLHSTMT h, std::string *st) {
             SQLCHAR state[6] = {};
             SQLINTEGER native = 0;
             SQLCHAR msg[128];
             SQLSMALLINT len = 0;
             SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &native, msg, sizeof msg, &len);
             *st = reinterpret_cast<char *>(state);
             return rc;
         },
         [](SQLHDBC h, std::string *st) {
             SQLCHAR state[6] = {};
             SQLINTEGER native = 0;
             SQLCHAR msg[128];
             SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_DBC, h, 1, state, &native, msg, sizeof msg, nullptr);
             *st = reinterpret_cast<char *>(state);
             return rc;
         }},
        {"SQLGetDiagField", false,
         [](SQLHSTMT h, std::string *st) {
             SQLCHAR state[6] = {};
             SQLSMALLINT len = 0;
             SQLRETURN rc = SQLGetDiagField(SQL_HANDLE_STMT, h, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &len);
             *st = reinterpret_cast<char *>(state);
             return rc;
         },
         [](SQLHDBC h, std::string *st) {
             SQLCHAR state[6] = {};
             SQLSMALLINT len = 0;
             SQLRETURN rc = SQLGetDiagField(SQL_HANDLE_DBC, h, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &len);
             *st = reinterpret_cast<char *>(state);
             return rc;
         }},
        {"SQLError", true,
         [](SQLHSTMT h, std::string *st) {
             SQLCHAR state[6] = {};
             SQLINTEGER native = 0;
             SQLCHAR msg[128];
             SQLSMALLINT len = 0;
             SQLRETURN rc = SQLError(nullptr, nullptr, h, state, &native, msg, sizeof msg, &len);
             *st = reinterpret_cast<char *>(state);
             return rc;
         },
         [](SQLHDBC h, std::string *st) {
             SQLCHAR state[6] = {};
             SQLINTEGER native = 0;
             SQLCHAR msg[128];
             SQLSMALLINT len = 0;
             SQLRETURN rc = SQLError(nullptr, h, nullptr, state, &native, msg, sizeof msg, &len);
             *st = reinterpret_cast<char *>(state);
             return rc;
         }},
    };
    for (const Reader &r : readers) {
        FakeSession s;
        SQLHSTMT stmt = s.NewStmt();
        ASSERT_NE(stmt, nullptr) << r.name;
        ASSERT_EQ(SQLFreeStmt(stmt, 99), SQL_ERROR) << r.name;

        HeldCall held;
        s.fake.onCommit = [&](int) { return held.Hold(); };
        auto running = std::async(std::launch::async, [&] { return SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT); });
        held.entered.get_future().wait();

        std::string state;
        EXPECT_EQ(r.onStmt(stmt, &state), SQL_SUCCESS) << r.name;
        EXPECT_EQ(state, "HY092") << r.name;
        SQLRETURN again = r.onStmt(stmt, &state);
        if (r.consumes) {
            EXPECT_EQ(again, SQL_NO_DATA) << r.name;
        } else {
            EXPECT_EQ(again, SQL_SUCCESS) << r.name;
            EXPECT_EQ(state, "HY092") << r.name;
        }
        // The busy connection's own reader waits for the call to end.
        std::string dbcState = "unset";
        auto dbcReader = std::async(std::launch::async, [&] { return r.onDbc(s.dbc, &dbcState); });
        ASSERT_TRUE(Queued(s.dbc, 1)) << r.name;

        held.release.set_value();
        EXPECT_EQ(running.get(), SQL_SUCCESS) << r.name;
        EXPECT_EQ(dbcReader.get(), SQL_NO_DATA) << r.name;
        // Nothing the readers did is left behind on the connection.
        EXPECT_EQ(r.onDbc(s.dbc, &state), SQL_NO_DATA) << r.name;
    }
}

// The same statement from another thread: with asynchronous execution on it
// answers SQL_STILL_EXECUTING and stores nothing; without, it waits its turn.
TEST(Dispatch, SameStatementFromAnotherThread)
{
    for (bool async : {true, false}) {
        FakeSession s;
        SQLHSTMT stmt = s.NewStmt();
        ASSERT_NE(stmt, nullptr);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ASYNC_ENABLE,
                                 reinterpret_cast<SQLPOINTER>(async ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF), 0),
                  SQL_SUCCESS);
        // A statement with a result open, closed by a call that is held.
        static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(stmt)))->state = STMT_EXECUTED;
        HeldCall held;
        s.fake.onCloseCursor = [&](int) { return held.Hold(); };
        auto running = std::async(std::launch::async, [&] { return SQLFreeStmt(stmt, SQL_CLOSE); });
        held.entered.get_future().wait();

        if (async) {
            EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_STILL_EXECUTING);
            EXPECT_EQ(SQLFreeStmt(stmt, 99), SQL_STILL_EXECUTING);
            SQLCHAR state[6];
            SQLINTEGER native;
            SQLCHAR msg[64];
            SQLSMALLINT len;
            EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, msg, sizeof msg, &len),
                      SQL_STILL_EXECUTING);
            held.release.set_value();
            EXPECT_EQ(running.get(), SQL_SUCCESS);
            EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "") << "nothing was stored by the refused calls";
        } else {
            auto second = std::async(std::launch::async, [&] { return SQLFreeStmt(stmt, 99); });
            ASSERT_TRUE(Queued(s.dbc, 1));
            held.release.set_value();
            EXPECT_EQ(running.get(), SQL_SUCCESS);
            EXPECT_EQ(second.get(), SQL_ERROR);
            EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY092") << "the second call ran after the first";
        }
    }
}

// A connection-level implementation for the failover tests: stores the error
// number and queued text it is given and answers the given result.
SQLRETURN TestFailoverImpl(Conn *conn, int rc, int err, const char *text)
{
    conn->diag.errNum = err;
    if (text)
        ERR_Push(&conn->diag, text, 0);
    return static_cast<SQLRETURN>(rc);
}
const ApiDescriptor kTestFailover = {"TestFailover", "rc=%d err=%d", 0, 1, HK_DBC,
                                     &ApiRun<HK_DBC, TestFailoverImpl>,
                                     ApiArity<HK_DBC, TestFailoverImpl>()};

std::vector<int> g_events;
int RecordEvent(int event, void *, void *)
{
    g_events.push_back(event);
    return 0;
}

TEST(Dispatch, FailoverNoticeChangesOnlyFailedCalls)
{
    struct Case {
        SQLRETURN rc;
        int err;
        const char *text;
        SQLRETURN expected;
        int event;  // 0: none
    } cases[] = {
        {SQL_ERROR, 183, nullptr, SQL_SUCCESS_WITH_INFO, 16},
        {SQL_ERROR, 184, nullptr, SQL_ERROR, 17},
        {SQL_ERROR, 15, "[x]Failover completed.[SQLSTATE:IM500]", SQL_ERROR, 16},
        {SQL_ERROR, 15, "[x]Failover aborted.", SQL_ERROR, 17},
        {SQL_ERROR, 15, "plain failure", SQL_ERROR, 0},
        // A call that did not fail keeps its result, whatever the notice says.
        {SQL_SUCCESS_WITH_INFO, 184, nullptr, SQL_SUCCESS_WITH_INFO, 17},
        {SQL_SUCCESS_WITH_INFO, 0, "Failover aborted.", SQL_SUCCESS_WITH_INFO, 17},
        {SQL_NO_DATA, 184, nullptr, SQL_NO_DATA, 17},
        {SQL_SUCCESS, 184, nullptr, SQL_SUCCESS, 0},
    };
    FakeSession s;
    Conn *conn = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(s.dbc)));
    conn->failoverCallback = RecordEvent;
    for (const Case &c : cases) {
        g_events.clear();
        SQLRETURN rc = CallODBC(&kTestFailover, s.dbc, static_cast<int>(c.rc), c.err, c.text);
        EXPECT_EQ(rc, c.expected) << c.rc << " " << c.err;
        if (c.event)
            EXPECT_EQ(g_events, std::vector<int>{c.event}) << c.rc << " " << c.err;
        else
            EXPECT_TRUE(g_events.empty()) << c.rc << " " << c.err;
    }
    conn->failoverCallback = nullptr;
}

TEST(Dispatch, FindFailoverMsgSearchesInQueueOrder)
{
    ErrQueue q{};
    ERR_Push(&q, "first", 0);
    EXPECT_EQ(FindFailoverMsg(q.head), 0);
    ERR_Push(&q, "then Failover aborted. here", 0);
    ERR_Push(&q, "Failover completed.", 0);
    EXPECT_EQ(FindFailoverMsg(q.head), 184);
    ERR_Clear(&q);
}

// A wide call whose text could not be converted still goes through the
// dispatcher: its handle is checked and answers HY001, the statement is left alone.
TEST(Dispatch, AWideTextThatCannotBeConvertedIsHY001OnTheHandle)
{
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    ASSERT_NE(stmt, nullptr);
    const SQLWCHAR text[] = {'x', 0};
    auto failing = [&](SQLHANDLE handle) {
        WideArgs krsWide;
        for (int i = 0; i < 9; ++i)  // more texts than one call holds: the last is refused
            krsWide.In(text, SQL_NTS);
        return krsWide.Call(&kApi_ExecDirectW, handle, KRS_WIN(text, SQL_NTS));
    };
    EXPECT_EQ(failing(stmt), SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt), "HY001");
    EXPECT_EQ(failing(reinterpret_cast<SQLHSTMT>(0x0002FFF0)), SQL_INVALID_HANDLE);
    WideArgs krsWide;
    krsWide.Call(&kApi_SetCursorNameW, stmt, KRS_WIN(text, SQL_NTS));
    EXPECT_NE(DiagState(SQL_HANDLE_STMT, stmt), "HY001") << "a converted text runs the implementation";
}

// An exception that leaves an implementation stops at the dispatcher: the
// call answers SQL_ERROR on its handle (std::bad_alloc HY001, any other
// HY000 naming it), the connection's turn is given back and the handle
// works on.
TEST(Dispatch, AnExceptionOfAnImplementationAnswersOnItsHandle)
{
    struct Case {
        const char *what;
        void (*raise)();
        const char *state;
        const char *text;
    } cases[] = {
        {"bad_alloc", [] { throw std::bad_alloc(); }, "HY001", "Memory allocation"},
        {"runtime_error", [] { throw std::runtime_error("the fake's own failure"); }, "HY000",
         "the fake's own failure"},
        {"no std::exception", [] { throw 42; }, "HY000", "not a std::exception"},
    };
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    ASSERT_NE(stmt, nullptr);
    Stmt *record = static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(stmt)));
    for (const Case &c : cases) {
        std::string message;
        s.fake.onCommit = [&](int) -> int {
            c.raise();
            return 0;
        };
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_ERROR) << c.what;
        EXPECT_EQ(DiagState(SQL_HANDLE_DBC, s.dbc, &message), c.state) << c.what;
        EXPECT_NE(message.find(c.text), std::string::npos) << c.what << ": " << message;
        s.fake.onCommit = nullptr;
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.dbc, SQL_COMMIT), SQL_SUCCESS) << c.what;

        record->state = STMT_EXECUTED;
        s.fake.onCloseCursor = [&](int) -> int {
            c.raise();
            return 0;
        };
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_ERROR) << c.what;
        EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt, &message), c.state) << c.what;
        EXPECT_NE(message.find(c.text), std::string::npos) << c.what << ": " << message;
        s.fake.onCloseCursor = nullptr;
        record->state = STMT_EXECUTED;
        EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << c.what;
    }
}

// SQLCancel, which does not go through the dispatcher, stops an exception
// itself: SQL_ERROR, reported at the thread's next diagnostic read.
TEST(Dispatch, AnExceptionInsideSQLCancelAnswersSQLError)
{
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    ASSERT_NE(stmt, nullptr);
    static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(stmt)))->state = STMT_EXECUTED;
    s.fake.onCloseCursor = [](int) -> int { throw std::bad_alloc(); };
    EXPECT_EQ(SQLCancel(stmt), SQL_ERROR);
    std::string message;
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt, &message), "HY000");
    EXPECT_NE(message.find("SQLCancel"), std::string::npos) << message;
    s.fake.onCloseCursor = nullptr;
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
}

TEST(Dispatch, ArgumentCountMismatchIsAnInternalError)
{
    FakeSession s;
    EXPECT_EQ(CallODBC(&kTestFailover, s.dbc, 0), SQL_ERROR);
    std::string message;
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, s.dbc, &message), "HY000") << "the failure has a record";
    EXPECT_NE(message.find("Internal error"), std::string::npos) << message;
    // The next call that clears diagnostics forgets it.
    SQLUINTEGER autocommit = 0;
    ASSERT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, s.dbc), "");
}

// A call that fails without posting a record gets one from the dispatcher:
// HY000 naming the call.  A failure with its own record, a warning and a
// success are left as they are.
TEST(Dispatch, AFailureWithoutARecordGetsAGeneralError)
{
    struct Case {
        SQLRETURN rc;
        int err;
        const char *text;
        const char *state;  // record 1 afterwards, "" none
        const char *says;   // in its message
    } cases[] = {
        {SQL_ERROR, 0, nullptr, "HY000", "SQLTestFailover failed without a diagnostic"},
        {SQL_ERROR, 22, nullptr, "HY010", "Function sequence error"},
        {SQL_ERROR, 0, "[x]refused[SQLSTATE:42501]", "42501", "refused"},
        {SQL_SUCCESS_WITH_INFO, 0, nullptr, "", ""},
        {SQL_SUCCESS, 0, nullptr, "", ""},
    };
    FakeSession s;
    for (const Case &c : cases) {
        EXPECT_EQ(CallODBC(&kTestFailover, s.dbc, static_cast<int>(c.rc), c.err, c.text), c.rc) << c.rc;
        std::string message;
        EXPECT_EQ(DiagState(SQL_HANDLE_DBC, s.dbc, &message), c.state) << c.rc << " " << c.err;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        SQLCHAR state[6] = {};
        EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, s.dbc, 2, state, nullptr, nullptr, 0, nullptr), SQL_NO_DATA)
            << "one record only";
    }
}

TEST(Dispatch, TraceFormatsPrintEachArgumentByItsConversion)
{
    struct Case {
        const char *format;
        std::vector<uint64_t> values;
        const char *expected;
    } cases[] = {
        {"fType=%u", {1}, "fType=1"},
        {"fOption=%u vParam=%lu", {0xFFFFFFFFFFFFFFFFull, 7}, "fOption=4294967295 vParam=7"},
        {"Attribute=%ld ValuePtr=%lX StringLength=%ld",
         {static_cast<uint64_t>(-1), 0xDEADBEEF, static_cast<uint64_t>(int64_t{-3})},
         "Attribute=-1 ValuePtr=DEADBEEF StringLength=-3"},
        {"phdbc=%08lX", {0x20001}, "phdbc=00020001"},
        {"icol=%u fCType=%d", {3, static_cast<uint64_t>(int64_t{-8})}, "icol=3 fCType=-8"},
        {"RecNumber=%d\nName=%lX", {1, 0x10}, "RecNumber=1\nName=10"},
        {"handleType=1", {}, "handleType=1"},
        {"a=%d b=%d", {5}, "a=5 b=0"},
        {"100%% x=%x", {255}, "100% x=ff"},
    };
    for (const Case &c : cases) {
        char out[251];
        API_FormatArgs(c.format, c.values.data(), static_cast<int>(c.values.size()), out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
}

TEST(Dispatch, TraceArgumentLineIsCutAt250Characters)
{
    std::string longFormat(400, 'x');
    char out[251];
    API_FormatArgs(longFormat.c_str(), nullptr, 0, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 250u);
}

TEST(Descriptors, OneHundredTwentySevenWithWideTwinsSharingAllButTheName)
{
    ASSERT_EQ(kApiDescriptorCount, 127u);
    std::set<std::pair<std::string, int>> seen;
    int twins = 0;
    for (size_t i = 0; i < kApiDescriptorCount; ++i) {
        const ApiDescriptor *d = kApiDescriptors[i];
        ASSERT_NE(d->impl, nullptr) << d->name;
        EXPECT_GE(d->kind, HK_NONE);
        EXPECT_LE(d->kind, HK_DESC);
        std::string name = d->name;
        // AllocHandle and FreeHandle carry their handle type in the format.
        EXPECT_TRUE(seen.insert({name + d->format, d->kind}).second) << name;
        if (name.size() > 1 && name.back() == 'W' && name != "EndTranW") {
            const ApiDescriptor *n = kApiDescriptors[i - 1];
            if (std::string(n->name) + "W" == name) {
                ++twins;
                EXPECT_STREQ(n->format, d->format);
                EXPECT_EQ(n->kind, d->kind);
                EXPECT_EQ(n->impl, d->impl);
                EXPECT_EQ(n->clear, d->clear);
            }
        }
    }
    EXPECT_EQ(twins, 42);
}

TEST(Descriptors, OnlyDiagnosticReadersAndEnvironmentAllocationKeepDiagnostics)
{
    for (size_t i = 0; i < kApiDescriptorCount; ++i) {
        const ApiDescriptor *d = kApiDescriptors[i];
        std::string n = d->name;
        bool reader = n.rfind("Error", 0) == 0 || n.rfind("GetDiag", 0) == 0 ||
                      (n == "AllocHandle" && d->kind == HK_NONE);
        EXPECT_EQ(d->clear, reader ? 0 : 1) << n << " kind " << d->kind;
    }
}

TEST(GetFunctions, AnswersFromTheListOfExports)
{
    EXPECT_TRUE(API_FunctionExists(SQL_API_SQLFETCHSCROLL));
    EXPECT_TRUE(API_FunctionExists(SQL_API_SQLCANCEL));
    EXPECT_FALSE(API_FunctionExists(SQL_API_SQLBROWSECONNECT));
    EXPECT_FALSE(API_FunctionExists(SQL_API_SQLBINDPARAM));
    EXPECT_FALSE(API_FunctionExists(4000));

    SQLUSMALLINT all[100];
    API_GetFunctions(SQL_API_ALL_FUNCTIONS, all);
    EXPECT_EQ(all[SQL_API_SQLBULKOPERATIONS], SQL_TRUE);
    EXPECT_EQ(all[SQL_API_SQLDATASOURCES], SQL_FALSE);

    SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    API_GetFunctions(SQL_API_ODBC3_ALL_FUNCTIONS, bits);
    EXPECT_TRUE(SQL_FUNC_EXISTS(bits, SQL_API_SQLFETCHSCROLL));
    EXPECT_TRUE(SQL_FUNC_EXISTS(bits, SQL_API_SQLALLOCHANDLE));
    EXPECT_FALSE(SQL_FUNC_EXISTS(bits, SQL_API_SQLSETSCROLLOPTIONS));
    int count = 0;
    for (int id = 0; id < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * 16; ++id)
        count += SQL_FUNC_EXISTS(bits, id) ? 1 : 0;
    EXPECT_EQ(count, 71) << "72 exports, ColAttribute and ColAttributes share one id";
    EXPECT_TRUE(API_FunctionExists(SQL_API_SQLSETPOS));
    EXPECT_TRUE(API_FunctionExists(SQL_API_SQLEXTENDEDFETCH));
}

TEST(Dispatch, FunctionsNotBuiltYetAnswerDriverNotCapable)
{
    // Every exported function is built: a descriptor of one that is not
    // runs the dispatcher's answer for such functions.
    static const ApiDescriptor kNotBuilt = {"NotBuilt", "", 1, 1, HK_STMT, API_Unsupported, -1};
    FakeSession s;
    SQLHSTMT stmt = s.NewStmt();
    EXPECT_EQ(CallODBC(&kNotBuilt, stmt), SQL_ERROR);
    std::string message;
    EXPECT_EQ(DiagState(SQL_HANDLE_STMT, stmt, &message), "IM001");
    EXPECT_EQ(message, "[Kestrune][ODBC][Driver]Driver does not support this function");
}

} // namespace
