// A Java VM that cannot start never ends the application's process and never
// writes on its standard streams, through unixODBC with both libraries.  Each
// case is a fresh process (the VM is the process's) whose first connect
// meets a VM that cannot start: a working directory that was removed (the
// VM would exit the process; the driver refuses before creating it, and once
// the process is in a directory that exists the next connect works), an
// option the VM refuses (its JNI code and its words are the diagnostic), a
// maximum heap HotSpot exits on, and an agent library that is not there (the
// VM ends its start; the process lives on without a VM), and the address
// the class archives are mapped at taken by the application (the VM maps
// them elsewhere and both connects answer).  The child's
// standard output holds only the test framework's lines and its standard
// error nothing.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_report.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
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
const char kTakeArchiveAddressVar[] = "KRS_VMSTART_TAKE_ARCHIVE_ADDRESS";
// Where HotSpot 17 maps the JDK's class archive unless that is taken.
const uintptr_t kArchiveAddress = 0x800000000;

// ---- the child's part ----------------------------------------------------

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
    if (getenv(kTakeArchiveAddressVar)) {
        void *want = reinterpret_cast<void *>(kArchiveAddress);
        ASSERT_EQ(mmap(want, 64 << 20, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0), want);
    }
    report << "FIRST\n";
    ConnectAndReport(std::string("DSN=") + dsn, report);
    ASSERT_EQ(chdir("/tmp"), 0);
    report << "SECOND\n";
    ConnectAndReport(std::string("DSN=") + dsn, report);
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
    {"ArchiveAddressTaken", "KRS_VMSTART_TAKE_ARCHIVE_ADDRESS=1", "", {}, "", {}},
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


// The report's two connects, and whether the child got past them.
bool Parse(const std::string &report, ConnectOutcome *first, ConnectOutcome *second)
{
    std::istringstream in(report);
    ConnectOutcome *at = nullptr;
    bool alive = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "FIRST" || line == "SECOND")
            at = line == "FIRST" ? first : second;
        else if (line == "ALIVE")
            alive = true;
        else if (at)
            ReadReportLine(line, at);
    }
    return alive;
}

void ExpectConnectOutcome(const ConnectOutcome &o, const char *state, const std::vector<const char *> &must, const char *which)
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
    ConnectOutcome first, second;
    EXPECT_TRUE(Parse(report, &first, &second)) << report;
    ExpectConnectOutcome(first, c.firstState, c.firstMust, "first connect");
    ExpectConnectOutcome(second, c.secondState, c.secondMust, "second connect");
    EXPECT_EQ(NotTheFrameworks(out), "") << "on the standard output stream";
    EXPECT_EQ(err, "") << "on the standard error stream";
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, VmStart,
                         ::testing::Combine(::testing::ValuesIn(kLibraries), ::testing::ValuesIn(kCases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
