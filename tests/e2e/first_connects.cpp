// First connects of new processes on a busy machine: 300 processes, 16 at a
// time, each loads the Driver Manager, connects through one of the two
// libraries (its first connect starts the Java VM and loads the JDBC
// driver's classes), runs select 1 and exits, while the test keeps every
// core busy with loops of its own and a disk writer.  Half the processes
// start their VM with the class-data-sharing archive that krscds makes,
// half without one.  Every process must connect and answer; a failed one
// is shown with its diagnostics and the lines of its driver trace that
// tell why.
//
// The load makes the windows of any race in a process's start wide: a
// first connect that fails on a busy machine and works a minute later is
// the fault this looks for.  The load processes die with the test, however
// it ends (a parent-death signal, and an alarm as the last resort).
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace conntest;

namespace {

constexpr int kProcesses = 300;
constexpr int kAtOnce = 16;
// A process is given this long before it counts as hung (an alarm it
// carries across exec); the load processes end by themselves after
// kLoadSeconds whatever happens to the test.
constexpr unsigned kChildSeconds = 240;
constexpr unsigned kLoadSeconds = 600;
constexpr int kShownFailures = 6;

// The child's data source, and the mark of its lines that tell what failed.
const char kChildDsn[] = "KRS_FIRST_CONNECT_DSN";
const char kChildMark[] = "first connect: ";

// What a process of the run is given.
struct Plan {
    int index;
    const char *dsn;              // krs_w or krs_a
    const std::string *registry;  // the registry file of the process
    bool archive;                 // whether its Java library directory has a class archive
};

// The load: busy loops and a writer that syncs, each a child that dies with
// the test (PR_SET_PDEATHSIG) and after kLoadSeconds at the latest.
class Load {
public:
    explicit Load(const std::string &dir)
    {
        const long cores = sysconf(_SC_NPROCESSORS_ONLN);
        const long loops = 2 * (cores > 0 ? cores : 2);
        for (long i = 0; i < loops; ++i)
            Start([] {
                volatile unsigned long n = 0;
                for (;;)
                    n = n + 1;
            });
        const std::string file = dir + "/load.dat";
        Start([file] {
            static char block[1 << 20];
            memset(block, 'k', sizeof block);
            for (;;) {
                const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (fd < 0)
                    _exit(0);
                for (int i = 0; i < 16; ++i)
                    if (write(fd, block, sizeof block) < 0)
                        break;
                fsync(fd);
                close(fd);
            }
        });
    }
    ~Load() { Stop(); }
    Load(const Load &) = delete;
    Load &operator=(const Load &) = delete;

    size_t Count() const { return pids_.size(); }

    void Stop()
    {
        for (pid_t p : pids_)
            kill(p, SIGKILL);
        for (pid_t p : pids_)
            while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
            }
        pids_.clear();
    }

private:
    template <class Body>
    void Start(Body body)
    {
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(0);
            alarm(kLoadSeconds);
            body();
            _exit(0);
        }
        if (pid > 0)
            pids_.push_back(pid);
    }

    std::vector<pid_t> pids_;
};

// The lines of a file that hold one of the texts, indented; the last
// `tail` lines when none does.
std::string Lines(const std::string &path, const std::vector<const char *> &texts, size_t tail)
{
    std::istringstream in(ReadFile(path));
    std::string line, found;
    std::vector<std::string> last;
    while (std::getline(in, line)) {
        for (const char *t : texts)
            if (line.find(t) != std::string::npos) {
                found += "    " + line + "\n";
                break;
            }
        last.push_back(line);
        if (last.size() > tail)
            last.erase(last.begin());
    }
    if (!found.empty())
        return found;
    for (const std::string &l : last)
        found += "    " + l + "\n";
    return found;
}

std::string StatusText(int status)
{
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

class FirstConnects : public ::testing::Test {
protected:
    PgEnv pg;
    std::string dir;

    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(pg));
        char tmpl[] = "/tmp/krs-first-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }

    // A Java library directory of the test's own, with the jar the fixture
    // links and the class archive krscds makes there, and a registry file
    // that names it.
    std::string ArchiveRegistry()
    {
        const std::string java = dir + "/java/";
        mkdir(java.c_str(), 0755);
        const std::string jar = "postgresql-8.1-405.jdbc3.jar";
        if (symlink((pg.state + "/javalib/" + jar).c_str(), (java + jar).c_str()) != 0)
            return "";
        std::string out;
        const int rc = RunCaptured("'" + pg.libdir + "/krscds' '" + java + "kestrune-classes.jsa' '" + java + "' 2>&1",
                                   &out);
        struct stat st {};
        if (rc != 0 || stat((java + "kestrune-classes.jsa").c_str(), &st) != 0) {
            ADD_FAILURE() << "krscds made no class archive: " << out;
            return "";
        }
        const std::string registry = dir + "/registry-archive.ini";
        WriteFile(registry, "[HKEY_LOCAL_MACHINE\\Software\\Kestrune Software\\6.0]\nBNLibs=" + java + "\n");
        return registry;
    }

    // Starts one process of the plan: this program again, running the child
    // test with the plan's data source and registry, its driver trace and its
    // output in the test's directory.
    pid_t Spawn(const Plan &p)
    {
        const std::string self = SelfPath();
        const std::string out = dir + "/out-" + std::to_string(p.index) + ".txt";
        const std::string trace = dir + "/trace-" + std::to_string(p.index) + ".log";
        const pid_t parent = getpid();
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        alarm(kChildSeconds);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        setenv(kChildDsn, p.dsn, 1);
        setenv("KRS_REGISTRY_FILE", p.registry->c_str(), 1);
        setenv("KRS_DEBUGFILE", trace.c_str(), 1);
        execl(self.c_str(), self.c_str(), "--gtest_filter=FirstConnectChild.*", static_cast<char *>(nullptr));
        _exit(127);
    }
};

TEST_F(FirstConnects, NewProcessesConnectOnABusyMachine)
{
    const std::string archiveRegistry = ArchiveRegistry();
    ASSERT_FALSE(archiveRegistry.empty());
    const std::string plainRegistry = pg.state + "/registry.ini";

    std::vector<Plan> plans;
    for (int i = 0; i < kProcesses; ++i)
        plans.push_back(Plan{i, i % 2 ? "krs_a" : "krs_w", (i / 2) % 2 ? &plainRegistry : &archiveRegistry,
                             (i / 2) % 2 == 0});

    Load load(dir);
    ASSERT_GT(load.Count(), 1u);
    std::map<pid_t, const Plan *> running;
    std::vector<std::pair<const Plan *, int>> failed;
    size_t next = 0;
    while (next < plans.size() || !running.empty()) {
        while (next < plans.size() && running.size() < static_cast<size_t>(kAtOnce)) {
            const pid_t pid = Spawn(plans[next]);
            ASSERT_GT(pid, 0) << "fork: " << strerror(errno);
            running[pid] = &plans[next++];
        }
        int status = 0;
        const pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0) {
            ASSERT_EQ(errno, EINTR) << "waitpid: " << strerror(errno);
            continue;
        }
        auto it = running.find(pid);
        if (it == running.end())
            continue;  // a load process that ended by itself
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed.emplace_back(it->second, status);
        running.erase(it);
    }
    load.Stop();

    std::string report;
    int shown = 0;
    for (const auto &[plan, status] : failed) {
        if (shown++ == kShownFailures)
            break;
        const std::string n = std::to_string(plan->index);
        report += "process " + n + " (" + plan->dsn + (plan->archive ? ", class archive" : ", no class archive") +
                  "): " + StatusText(status) + "\n" + Lines(dir + "/out-" + n + ".txt", {kChildMark}, 20) +
                  "  driver trace:\n" +
                  Lines(dir + "/trace-" + n + ".log", {"Can't", "Exception", "Java VM:", "JDBC driver"}, 10);
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " of " << kProcesses << " first connects failed\n"
                                << report;
}

// One process of the run: the first connect of the process, select 1, and
// the diagnostics of whatever failed on its output.
TEST(FirstConnectChild, ConnectAndSelect)
{
    const char *dsn = getenv(kChildDsn);
    if (!dsn)
        GTEST_SKIP() << "run by FirstConnects as a process of its own";
    Handles h;
    const SQLRETURN rc = h.DriverConnect(std::string("DSN=") + dsn);
    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << kChildMark << "SQLDriverConnect: " << Diags(SQL_HANDLE_DBC, h.dbc);
    SQLHSTMT st = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    const bool answered = SQL_SUCCEEDED(SQLExecDirect(st, Sql("select 1"), SQL_NTS)) &&
                          SQL_SUCCEEDED(SQLFetch(st)) &&
                          SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind));
    EXPECT_TRUE(answered && v == 1) << kChildMark << "select 1: " << Diags(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

} // namespace
