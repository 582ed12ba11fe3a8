// Both libraries of the driver in one process, each making its first
// connect at the same moment (an application with a Unicode and an ANSI data
// source, or two plug-ins): the second waits for the Java VM the first is
// making and joins it, and both connects answer.  Each round is a new
// process, since the race is over the process's first VM.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_report.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <pthread.h>
#include <sys/wait.h>

using namespace conntest;

namespace {

const char kChildVar[] = "KRS_TWOLIBS_REPORT";  // the file the child reports into
constexpr int kRounds = 6;

// Both connects at once, from two threads that start together; the reports
// in library order.
TEST(TwoLibrariesChild, ConnectAtOnce)
{
    const char *path = getenv(kChildVar);
    if (!path)
        GTEST_SKIP() << "runs in the child";
    std::ostringstream reports[2];
    pthread_barrier_t start;
    pthread_barrier_init(&start, nullptr, 2);
    auto connect = [&](int i) {
        pthread_barrier_wait(&start);
        ConnectAndReport(std::string("DSN=krs_") + kLibraries[i].tag, reports[i]);
    };
    std::thread w(connect, 0), a(connect, 1);
    w.join();
    a.join();
    pthread_barrier_destroy(&start);
    std::ofstream out(path);
    for (int i = 0; i < 2; ++i) {
        out << "LIB " << kLibraries[i].tag << '\n';
        out << reports[i].str();
    }
}

TEST(TwoLibraries, FirstConnectsAtOnceBothAnswer)
{
    if (getenv(kChildVar))
        GTEST_SKIP() << "this is the child";
    char dir[] = "/tmp/krs-twolibs-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string report = std::string(dir) + "/report";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string out;
        const int status = RunCaptured(std::string(kChildVar) + "=" + report + " '" + SelfPath() +
                                           "' --gtest_filter=TwoLibrariesChild.* 2>&1",
                                       &out);
        ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        std::istringstream in(ReadFile(report));
        ConnectOutcome outcomes[2];
        int at = -1;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("LIB ", 0) == 0)
                ++at;
            else if (at >= 0 && at < 2)
                ReadReportLine(line, &outcomes[at]);
        }
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(kLibraries[i].tag);
            EXPECT_TRUE(outcomes[i].rc == "0" || outcomes[i].rc == "1") << outcomes[i].messages;
            EXPECT_EQ(outcomes[i].answer, "42") << outcomes[i].messages;
        }
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
}

}  // namespace
