// How often the driver asks the kernel for the fault handlers while an
// application runs small statements through unixODBC, with both libraries.
// The driver puts the Java VM's handlers back when the application replaced
// them; it looks at them once per statement (when the statement runs), not
// at every call that reads its result.  This program's own sigaction, which
// the whole process finds before the C library's, counts the queries.
#include "tests/e2e/connect_common.h"

#include <dlfcn.h>
#include <signal.h>

#include <string>

using namespace conntest;

namespace {
// The application's thread counts its own queries (the VM's threads make
// some of their own, its periodic checks under -Xcheck:jni).
thread_local bool t_counting = false;
thread_local long t_queries = 0;
} // namespace

// Every sigaction of the process: a query (no new action) made on a thread
// that counts is counted, then the C library's runs.
extern "C" __attribute__((visibility("default"))) int sigaction(int sig, const struct sigaction *act,
                                                            struct sigaction *old)
{
    using Fn = int (*)(int, const struct sigaction *, struct sigaction *);
    static Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "sigaction"));
    if (!act && old && t_counting)
        ++t_queries;
    return next(sig, act, old);
}

namespace {

// The VM's fault signals the driver may look after.
constexpr long kFaultSignals = 4;
constexpr int kStatements = 50;

class SignalChecks : public ::testing::TestWithParam<Library> {
protected:
    Handles h;
    SQLHSTMT st = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(Ok(h.DriverConnect(std::string("DSN=krs_") + GetParam().tag))) << h.State();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
    }
    void TearDown() override
    {
        t_counting = false;
        if (st)
            SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // The queries made while `run` ran kStatements times.
    template <class Run>
    long QueriesOf(Run run)
    {
        run(0);  // anything done once per connection or statement is done
        t_queries = 0;
        t_counting = true;
        for (int i = 1; i <= kStatements; ++i)
            run(i);
        t_counting = false;
        return t_queries;
    }
};

// SQLExecDirect, SQLFetch, SQLGetData and SQLCloseCursor of a new text each
// time, and SQLExecute, SQLFetch and SQLCloseCursor of a prepared look-up:
// the handlers are asked for once per statement, not once per call.
TEST_P(SignalChecks, OncePerStatement)
{
    const long direct = QueriesOf([&](int i) {
        ASSERT_TRUE(Ok(SQLExecDirect(st, Sql("select " + std::to_string(i)), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
        SQLINTEGER v = -1;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
        EXPECT_EQ(v, i);
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    });
    EXPECT_LE(direct, kStatements * kFaultSignals) << "direct statements";

    ASSERT_TRUE(Ok(SQLPrepare(st, Sql("select ? + 1"), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    SQLINTEGER key = 0, got = 0;
    SQLLEN ind = 0;
    ASSERT_TRUE(Ok(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr)));
    ASSERT_TRUE(Ok(SQLBindCol(st, 1, SQL_C_SLONG, &got, 0, &ind)));
    const long prepared = QueriesOf([&](int i) {
        key = i;
        ASSERT_TRUE(Ok(SQLExecute(st))) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
        EXPECT_EQ(got, i + 1);
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    });
    EXPECT_LE(prepared, kStatements * kFaultSignals) << "prepared executions";
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SignalChecks, ::testing::ValuesIn(kLibraries));

} // namespace
