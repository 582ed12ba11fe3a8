// Nothing the driver does reaches the application's standard streams.  A
// child process runs, through unixODBC with each library, calls that fail in
// the driver, the back end, the cursor library and the Java VM: a refused
// login, a scrollable SELECT of a table that does not exist, SQLExecute of a
// prepared statement that a catalog call replaced, an execution without its
// parameter, parameter values out of the range of their SQL types, a static
// cursor whose cache cannot spill to its temporary files, and an
// application that puts its own fault and interrupt handlers in place before
// it connects and again while the Java VM runs.  Without a trace the child's
// standard error holds nothing and its standard output nothing but the test
// framework's lines; with KRS_DEBUGFILE the log lines that tell of those
// failures are in the trace file.  Nor does the VM write its monitoring file
// into /tmp, which a process that exits without shutting the VM down would
// leave there.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "tests/common/child_run.h"
#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

const char kChildVar[] = "KRS_QUIET_CHILD_DSN";

// ---- the child's part ----------------------------------------------------

// The application's own handlers: a fault ends the process with a status
// of its own (the test then fails), an interrupt is counted.  The ones put
// in place while the VM runs differ from those it found when it started, as
// a test framework's handlers around a test case differ from the process's.
void FaultHandler(int)
{
    _exit(3);
}
void LaterFaultHandler(int)
{
    _exit(4);
}
volatile sig_atomic_t g_interrupts = 0;
void InterruptHandler(int)
{
    g_interrupts = g_interrupts + 1;
}

void InstallApplicationHandlers(void (*onFault)(int))
{
    struct sigaction fault {};
    fault.sa_handler = onFault;
    sigemptyset(&fault.sa_mask);
    struct sigaction interrupt = fault;
    interrupt.sa_handler = InterruptHandler;
    ASSERT_EQ(sigaction(SIGSEGV, &fault, nullptr), 0);
    ASSERT_EQ(sigaction(SIGBUS, &fault, nullptr), 0);
    ASSERT_EQ(sigaction(SIGINT, &interrupt, nullptr), 0);
}

// Runs sql on a new statement of dbc with a parameter of the SQL type bound
// to value; the statement's return code.
SQLRETURN ExecWithParameter(SQLHDBC dbc, const char *sql, SQLSMALLINT sqlType, SQLINTEGER value)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS)
        return SQL_INVALID_HANDLE;
    SQLLEN ind = 0;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, sqlType, 0, 0, &value, 0, &ind);
    const SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rc;
}

TEST(QuietChild, FailingCalls)
{
    const char *dsn = getenv(kChildVar);
    if (!dsn)
        GTEST_SKIP() << "runs in the child";
    ASSERT_NO_FATAL_FAILURE(InstallApplicationHandlers(FaultHandler));
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

    // A refused login.
    const std::string refused = std::string("DSN=") + dsn + "_pw;PWD=not-the-password";
    EXPECT_EQ(SQLDriverConnect(dbc, nullptr, Sql(refused), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(conntest::Diag(SQL_HANDLE_DBC, dbc), "28P01") << Diags(SQL_HANDLE_DBC, dbc);

    const std::string in = std::string("DSN=") + dsn;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT)))
        << Diags(SQL_HANDLE_DBC, dbc);
    const passwd *user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const std::string perfFile = std::string("/tmp/hsperfdata_") + user->pw_name + "/" + std::to_string(getpid());
    EXPECT_NE(access(perfFile.c_str(), F_OK), 0) << perfFile << " exists";
    SQLHSTMT st = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);

    // A scrollable SELECT of a table that does not exist.
    SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
    EXPECT_EQ(SQLExecDirect(st, Sql("select * from krs_qs_no_such_table"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "42P01") << Diags(SQL_HANDLE_STMT, st);

    // A static cursor whose cache cannot spill: $TMPDIR does not exist.
    EXPECT_EQ(SQLExecDirect(st, Sql("select g from generate_series(1, 6000) as g"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "HY000") << Diags(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // SQLExecute of a prepared statement whose handle a catalog call took;
    // whatever it answers, it answers through diagnostics.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st, Sql("select 1"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(SQLTables(st, nullptr, 0, nullptr, 0, Sql("pg_class"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    SQLExecute(st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // An execution without the value of its parameter.
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st, Sql("select ?::int"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(SQLExecute(st), SQL_ERROR);
    SQLFreeHandle(SQL_HANDLE_STMT, st);

    // Parameter values out of the range of their SQL types.
    EXPECT_EQ(ExecWithParameter(dbc, "select ?::int", SQL_TINYINT, 300), SQL_ERROR);
    EXPECT_EQ(ExecWithParameter(dbc, "select ?::int", SQL_SMALLINT, -40000), SQL_ERROR);

    // The application's handlers in place of the VM's, as a test framework
    // puts its own around each test case; the next calls go on.
    ASSERT_NO_FATAL_FAILURE(InstallApplicationHandlers(LaterFaultHandler));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ExecWithParameter(dbc, "select ?::int", SQL_INTEGER, 7), SQL_SUCCESS);
    raise(SIGINT);
    EXPECT_EQ(g_interrupts, 1);

    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// ---- the parent's part ---------------------------------------------------

struct ChildRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the child for the data source with the extra environment settings.
ChildRun RunChild(const char *dsn, const std::string &settings)
{
    ChildRun run;
    char dir[] = "/tmp/krs-quiet-XXXXXX";
    if (!mkdtemp(dir))
        return run;
    const std::string d = dir;
    const std::string cmd = "env -u KRS_DEBUGFILE " + std::string(kChildVar) + "=" + dsn + " TMPDIR=" + d +
                            "/no-such-dir " + settings + " '" + SelfPath() +
                            "' --gtest_filter=QuietChild.* >" + d + "/out 2>" + d + "/err";
    std::string ignored;
    run.status = RunCaptured(cmd, &ignored);
    run.out = conntest::ReadFile(d + "/out");
    run.err = conntest::ReadFile(d + "/err");
    std::system(("rm -rf '" + d + "'").c_str());
    return run;
}

void ExpectPassed(const ChildRun &run)
{
    ASSERT_TRUE(WIFEXITED(run.status)) << "the child ended by signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0)
                                       << "\n" << run.out << run.err;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out << run.err;
}

class QuietStreams : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (getenv(kChildVar))
            GTEST_SKIP() << "this is the child";
        PgEnv pg;
        ASSERT_TRUE(PgEnvLoad(pg));
    }
};

TEST_P(QuietStreams, NothingOnTheStandardStreamsWithoutATrace)
{
    const ChildRun run = RunChild(GetParam(), "");
    ASSERT_NO_FATAL_FAILURE(ExpectPassed(run));
    EXPECT_EQ(run.err, "") << "on the standard error stream";
    EXPECT_EQ(NotTheFrameworks(run.out), "") << "on the standard output stream";
}

TEST_P(QuietStreams, TheLogLinesGoToTheTraceFile)
{
    char dir[] = "/tmp/krs-quiet-trace-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string trace = std::string(dir) + "/trace.log";
    const ChildRun run = RunChild(GetParam(), "KRS_DEBUGFILE='" + trace + "'");
    const std::string text = conntest::ReadFile(trace);
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    ASSERT_NO_FATAL_FAILURE(ExpectPassed(run));
    EXPECT_EQ(run.err, "") << "on the standard error stream";
    EXPECT_EQ(NotTheFrameworks(run.out), "") << "on the standard output stream";
    for (const char *line : {"Can't connect to DBMS...", "scs_p_GetTblDescs: Table krs_qs_no_such_table does not exist.",
                             "SS_GetRsltSet: Could not fill dataset cache", "Byte value out of range [300]",
                             "Short value out of range [-40000]",
                             "SIGSEGV handler of the application replaced by the Java VM's; preload libjsig.so",
                             "SIGBUS handler of the application replaced by the Java VM's; preload libjsig.so",
                             "** normal end **"})
        EXPECT_NE(text.find(line), std::string::npos) << "no \"" << line << "\" in the trace";
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, QuietStreams, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
