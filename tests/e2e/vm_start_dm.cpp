// A Java VM that cannot start never ends the application's process and never
// writes on its standard streams, through unixODBC with both libraries.  Each
// case is a fresh process (the VM is the process's) whose first connect
// meets a VM that cannot start: a working directory that was removed (the
// VM would exit the process; the driver refuses before creating it, and once
// the process is in a directory that exists the next connect works), an
// option the VM refuses (its JNI code and its words are the diagnostic), a
// maximum heap HotSpot exits on, and an agent library that is not there (the
// VM ends its start; the process lives on without a VM).  The child's
// standard output holds only the test framework's lines and its standard
// error nothing.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace conntest;

namespace {

const char kChildVar[] = "KRS_VMSTART_DSN";      // the child's data source
const char kReportVar[] = "KRS_VMSTART_REPORT";  // the file the child reports into
const char kRemoveCwdVar[] = "KRS_VMSTART_REMOVE_CWD";

// ---- the child's part ----------------------------------------------------

// One connect: "RC <code>", a "DIAG <state> <text>" line per record and, when
// connected, "ANSWER <n>" of select 40 + 2.
void ConnectOnce(const char *dsn, std::ostream &report)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    const std::string in = std::string("DSN=") + dsn;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    report << "RC " << rc << "\n";
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6] = {};
        SQLCHAR msg[2048] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, rec, state, &native, msg, sizeof msg, &len)))
            break;
        report << "DIAG " << state << " " << msg << "\n";
    }
    if (SQL_SUCCEEDED(rc)) {
        SQLHSTMT st = nullptr;
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
        if (Ok(SQLExecDirect(st, Sql("select 40 + 2"), SQL_NTS)) && Ok(SQLFetch(st)) &&
            Ok(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)))
            report << "ANSWER " << v << "\n";
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// Connects twice: the first time in the directory the parent's settings
// leave it in (a removed one when asked), the second time from /tmp.
TEST(VmStartChild, ConnectTwice)
{
    const char *dsn = getenv(kChildVar);
    if (!dsn)
        GTEST_SKIP() << "runs in the child";
    std::ofstream report(getenv(kReportVar));
    if (getenv(kRemoveCwdVar)) {
        char dir[] = "/tmp/krs-vmstart-cwd-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        ASSERT_EQ(chdir(dir), 0);
        ASSERT_EQ(rmdir(dir), 0);
    }
    report << "FIRST\n";
    ConnectOnce(dsn, report);
    ASSERT_EQ(chdir("/tmp"), 0);
    report << "SECOND\n";
    ConnectOnce(dsn, report);
    report << "ALIVE\n";
}

// ---- the parent's part ---------------------------------------------------

// One case: the child's environment (words for env(1)), and for each of the
// two connects the SQLSTATE of its failure ("" when it must answer) and
// texts its diagnostics must hold.
struct Case {
    const char *name;
    const char *env;
    const char *firstState;
    std::vector<const char *> firstMust;
    const char *secondState;
    std::vector<const char *> secondMust;
};

// clang-format off
const Case kCases[] = {
    {"RemovedWorkingDirectory", "KRS_VMSTART_REMOVE_CWD=1",
     "08001", {"The Java VM cannot be started: the application's current working directory cannot be determined "
               "(getcwd: No such file or directory", "Start the application in a directory that exists"},
     "", {}},
    {"OptionTheVmRefuses", "KRS_JVM_OPTS='-Xcheck:jni -XX:ArchiveRelocationMode=1'",
     "08001", {"The Java VM could not be created [-6|invalid arguments]: Error: VM option 'ArchiveRelocationMode' is "
               "diagnostic and must be enabled via -XX:+UnlockDiagnosticVMOptions."},
     "08001", {"[-6|invalid arguments]"}},
    {"HeapTooSmall", "KRS_JVM_OPTS='-Xcheck:jni -Xmx1k'",
     "08001", {"The Java VM cannot be started: the maximum heap -Xmx1k (KRS_JVM_OPTS) is less than 2 MB",
               "\"Too small maximum heap\""},
     "08001", {"-Xmx1k (KRS_JVM_OPTS)"}},
    {"VmEndsItsStart", "KRS_JVM_OPTS='-Xcheck:jni -agentpath:/nonexistent/libkrs-no-agent.so'",
     "08001", {"The Java VM ended its start and cannot be created in this process any more (the driver kept the "
               "process from ending with it; restart the application once the cause is removed): Error occurred "
               "during initialization of VM; Could not find agent library /nonexistent/libkrs-no-agent.so"},
     "08001", {"The Java VM cannot be created in this process any more: its start ended earlier (restart the "
               "application once the cause is removed): Error occurred during initialization of VM; Could not find "
               "agent library /nonexistent/libkrs-no-agent.so"}},
};
// clang-format on

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// The child's standard output without the test framework's own lines.
std::string NotTheFrameworks(const std::string &out)
{
    std::istringstream in(out);
    std::string rest;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.rfind("Running main() from ", 0) == 0 || line.rfind("Note: Google Test filter", 0) == 0)
            continue;
        bool framework = false;
        for (const char *tag : {"[==========]", "[----------]", "[ RUN      ]", "[       OK ]", "[  PASSED  ]"})
            framework = framework || line.rfind(tag, 0) == 0;
        if (!framework)
            rest += line + "\n";
    }
    return rest;
}

// One connect's lines of the report.
struct Outcome {
    std::string rc;
    std::vector<std::string> states;
    std::string messages;
    std::string answer;
};

// The report's two connects, and whether the child got past them.
bool Parse(const std::string &report, Outcome *first, Outcome *second)
{
    std::istringstream in(report);
    Outcome *at = nullptr;
    bool alive = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "FIRST" || line == "SECOND")
            at = line == "FIRST" ? first : second;
        else if (line == "ALIVE")
            alive = true;
        else if (!at)
            continue;
        else if (line.rfind("RC ", 0) == 0)
            at->rc = line.substr(3);
        else if (line.rfind("ANSWER ", 0) == 0)
            at->answer = line.substr(7);
        else if (line.rfind("DIAG ", 0) == 0 && line.size() > 10) {
            at->states.push_back(line.substr(5, 5));
            at->messages += line.substr(11) + "\n";
        }
    }
    return alive;
}

void ExpectOutcome(const Outcome &o, const char *state, const std::vector<const char *> &must, const char *which)
{
    SCOPED_TRACE(which);
    if (!*state) {
        EXPECT_TRUE(o.rc == "0" || o.rc == "1") << o.messages;
        EXPECT_EQ(o.answer, "42") << o.messages;
        return;
    }
    EXPECT_EQ(o.rc, "-1");
    ASSERT_FALSE(o.states.empty());
    EXPECT_EQ(o.states.front(), state) << o.messages;
    for (const char *text : must)
        EXPECT_NE(o.messages.find(text), std::string::npos) << text << "\n"
                                                            << o.messages;
}

class VmStart : public ::testing::TestWithParam<std::tuple<Library, Case>> {};

TEST_P(VmStart, ProcessLivesAndHearsWhy)
{
    if (getenv(kChildVar))
        GTEST_SKIP() << "this is the case's process";
    PgEnv pg;
    ASSERT_TRUE(PgEnvLoad(pg));
    const Library &lib = std::get<0>(GetParam());
    const Case &c = std::get<1>(GetParam());
    char dir[] = "/tmp/krs-vmstart-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    const std::string cmd = "env -u KRS_DEBUGFILE " + std::string(c.env) + " " + kChildVar + "=krs_" + lib.tag + " " +
                            kReportVar + "=" + d + "/report '" + SelfPath() + "' --gtest_filter=VmStartChild.* >" +
                            d + "/out 2>" + d + "/err";
    std::string ignored;
    const int status = RunCaptured(cmd, &ignored);
    const std::string out = ReadFile(d + "/out");
    const std::string err = ReadFile(d + "/err");
    const std::string report = ReadFile(d + "/report");
    std::system(("rm -rf '" + d + "'").c_str());

    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << "\n"
                                   << report << out << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << report << out << err;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << report << out << err;
    Outcome first, second;
    EXPECT_TRUE(Parse(report, &first, &second)) << report;
    ExpectOutcome(first, c.firstState, c.firstMust, "first connect");
    ExpectOutcome(second, c.secondState, c.secondMust, "second connect");
    EXPECT_EQ(NotTheFrameworks(out), "") << "on the standard output stream";
    EXPECT_EQ(err, "") << "on the standard error stream";
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, VmStart,
                         ::testing::Combine(::testing::ValuesIn(kLibraries), ::testing::ValuesIn(kCases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
