// Daemons that load the driver as root and change their user afterwards (FTP,
// mail, RADIUS and SIP servers): glibc makes every setuid/setgid-family call
// on every thread of the process, the Java VM's among them, and aborts the
// process when the threads' results differ.  The VM's threads follow a
// change of the effective user back and forth and a change of every user for
// good; after each step every thread of the process has the credentials and
// capabilities of the application's, connections made before the change
// answer, and new ones can be made.  A process that hands capabilities to
// its own thread (PR_SET_KEEPCAPS, capset) does so before its first connect:
// the VM's threads are made from the connecting thread and take its sets
// then, and capabilities set later on one thread are not the other threads'
// (doc/process.md, "Daemons that change their user").
//
// Each scenario runs as root in a child process of its own (the VM and the
// user IDs are the process's), with both libraries, from a directory of
// world-readable copies of the libraries and the configuration, so that a
// process that is user 65534 can still read what a new connection needs.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"
#include "tests/e2e/readable_install.h"

#include <dirent.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

using namespace conntest;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The child's data source and scenario; unset in the parent.
const char *ChildDsn() { return getenv("KRS_USERCHG_DSN"); }
const char *ChildScenario() { return getenv("KRS_USERCHG_SCENARIO"); }

// One server round trip on the connection: select 40 + 2.  -1 (with the
// diagnostics in *why) when a call fails.
long Answer(SQLHDBC dbc, std::string *why)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) {
        *why = "no statement handle: " + Diags(SQL_HANDLE_DBC, dbc);
        return -1;
    }
    long value = -1;
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    if (Ok(SQLExecDirect(st, Sql("select 40 + 2"), SQL_NTS)) && Ok(SQLFetch(st)) &&
        Ok(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)))
        value = v;
    else
        *why = Diags(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return value;
}

void ExpectAnswers(Handles &h, const std::string &when)
{
    std::string why;
    EXPECT_EQ(Answer(h.dbc, &why), 42) << when << ": " << why;
}

void Connect(Handles &h, const std::string &when)
{
    ASSERT_TRUE(Ok(h.DriverConnect(std::string("DSN=") + ChildDsn()))) << when << ": " << h.State();
}

// The lines of /proc/<task>/status that hold a thread's credentials.
std::string CredLines(const std::string &task)
{
    std::ifstream in("/proc/self/task/" + task + "/status");
    std::string line, creds;
    for (const char *key : {"Uid:", "Gid:", "Groups:", "CapPrm:", "CapEff:"}) {
        in.clear();
        in.seekg(0);
        while (std::getline(in, line))
            if (line.compare(0, strlen(key), key) == 0)
                creds += line + "\n";
    }
    return creds;
}

// Every thread of the process, the VM's among them, has the user and group
// IDs, groups and capabilities of the calling thread.
void ExpectThreadsAlike(const std::string &when)
{
    const std::string mine = CredLines(std::to_string(gettid()));
    ASSERT_FALSE(mine.empty()) << when;
    DIR *tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr) << when;
    int threads = 0;
    std::string differing;
    while (dirent *d = readdir(tasks)) {
        if (d->d_name[0] == '.')
            continue;
        ++threads;
        const std::string theirs = CredLines(d->d_name);
        if (!theirs.empty() && theirs != mine)
            differing += std::string("thread ") + d->d_name + ":\n" + theirs;
    }
    closedir(tasks);
    EXPECT_GT(threads, 5) << when << ": the VM's threads are not there";
    EXPECT_EQ(differing, "") << when << ": threads whose credentials are not the application's\n"
                             << "the application's thread:\n"
                             << mine;
}

// Root is gone from every user ID for good: setuid(0) and seteuid(0) fail
// on the application's thread (and so, glibc having found the same answer
// on every thread, the process lives), and no thread keeps a capability.
void ExpectRootGone(const std::string &when)
{
    errno = 0;
    EXPECT_EQ(setuid(0), -1) << when;
    EXPECT_EQ(errno, EPERM) << when;
    EXPECT_EQ(seteuid(0), -1) << when;
    EXPECT_EQ(getuid(), kNobody);
    EXPECT_EQ(geteuid(), kNobody);
    ExpectThreadsAlike(when);
}

// Drops root for good as a daemon does: groups, then group IDs, then user IDs.
void DropForGood()
{
    const gid_t groups[] = {kNogroup};
    ASSERT_EQ(setgroups(1, groups), 0) << strerror(errno);
    ASSERT_EQ(setresgid(kNogroup, kNogroup, kNogroup), 0) << strerror(errno);
    ASSERT_EQ(setresuid(kNobody, kNobody, kNobody), 0) << strerror(errno);
}

// The capabilities ProFTPD's mod_cap keeps: CAP_CHOWN, CAP_SETGID,
// CAP_SETUID, CAP_NET_BIND_SERVICE and CAP_AUDIT_WRITE, permitted, and
// effective when `effective`; set on the calling thread only.
void SetCapabilities(bool effective)
{
    __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    const __u32 kept = 1U << CAP_CHOWN | 1U << CAP_SETGID | 1U << CAP_SETUID | 1U << CAP_NET_BIND_SERVICE |
                       1U << CAP_AUDIT_WRITE;
    data[0].permitted = kept;
    data[0].effective = effective ? kept : 0;
    ASSERT_EQ(syscall(SYS_capset, &head, data), 0) << strerror(errno);
}

// Connected as root, the process's effective user and group go to 65534 and
// back a few times; a second connection is made while they are 65534.
void EffectiveBackAndForth()
{
    Handles first, second;
    Connect(first, "as root");
    ExpectAnswers(first, "as root");
    for (int round = 1; round <= 3; ++round) {
        const std::string r = "round " + std::to_string(round);
        ASSERT_EQ(setegid(kNogroup), 0) << r;
        ASSERT_EQ(seteuid(kNobody), 0) << r;
        ExpectThreadsAlike(r + ", effective user 65534");
        ExpectAnswers(first, r + ", effective user 65534");
        if (round == 1)
            Connect(second, "effective user 65534");
        ExpectAnswers(second, r + ", effective user 65534");
        ASSERT_EQ(seteuid(0), 0) << r;
        ASSERT_EQ(setegid(0), 0) << r;
        ExpectThreadsAlike(r + ", root again");
        ExpectAnswers(first, r + ", root again");
        ExpectAnswers(second, r + ", root again");
    }
    EXPECT_EQ(SQLDisconnect(first.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(second.dbc), SQL_SUCCESS);
}

// ProFTPD's order without mod_cap: the first connect (the VM starts) runs
// with the effective user 65534 and the real and saved user 0; the session
// switches with setresuid/setresgid, then drops root for good (RootRevoke).
void FirstConnectAsEffective65534()
{
    ASSERT_EQ(setresgid(-1, kNogroup, -1), 0);
    ASSERT_EQ(setresuid(-1, kNobody, -1), 0);
    Handles h;
    Connect(h, "effective user 65534");
    ExpectAnswers(h, "effective user 65534");
    for (int round = 1; round <= 3; ++round) {
        const std::string r = "round " + std::to_string(round);
        ASSERT_EQ(setresuid(-1, 0, -1), 0) << r;
        ASSERT_EQ(setresgid(-1, 0, -1), 0) << r;
        ExpectThreadsAlike(r + ", root");
        ExpectAnswers(h, r + ", root");
        ASSERT_EQ(setresgid(-1, kNogroup, -1), 0) << r;
        ASSERT_EQ(setresuid(-1, kNobody, -1), 0) << r;
        ExpectThreadsAlike(r + ", effective user 65534");
        ExpectAnswers(h, r + ", effective user 65534");
    }
    ASSERT_EQ(setresuid(-1, 0, -1), 0);
    DropForGood();
    ExpectRootGone("after dropping root");
    ExpectAnswers(h, "after dropping root");
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

// Connected as root, the process becomes user 65534 for good: the
// connection answers, no thread keeps root or a capability, a new
// connection works while the first is open, and again after every
// connection was closed (the driver's Java environment is made anew).
void ForGoodAfterConnecting()
{
    {
        Handles before;
        Connect(before, "as root");
        ExpectAnswers(before, "as root");
        DropForGood();
        ExpectRootGone("after dropping root");
        ExpectAnswers(before, "connection made before, after dropping root");
        Handles after;
        Connect(after, "after dropping root");
        ExpectAnswers(after, "connection made after dropping root");
        ExpectAnswers(before, "connection made before, after the new connect");
        EXPECT_EQ(SQLDisconnect(after.dbc), SQL_SUCCESS);
        EXPECT_EQ(SQLDisconnect(before.dbc), SQL_SUCCESS);
    }
    Handles again;
    Connect(again, "after every connection was closed");
    ExpectAnswers(again, "after every connection was closed");
    ExpectRootGone("at the end");
    EXPECT_EQ(SQLDisconnect(again.dbc), SQL_SUCCESS);
}

// The process becomes user 65534 for good before its first connect: the VM
// starts as that user.
void ForGoodBeforeConnecting()
{
    DropForGood();
    Handles h;
    Connect(h, "first connect after dropping root");
    ExpectAnswers(h, "first connect after dropping root");
    ExpectRootGone("after the first connect");
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

// ProFTPD's mod_cap steps made before the first connect: the capabilities
// kept on the application's thread (PR_SET_KEEPCAPS, capset) while every user
// ID goes to 65534; then the connect, and the rest of a session's switching:
// root through CAP_SETUID, then user 65534 for good.  The VM's threads start
// with the connecting thread's sets and follow each step.
void CapabilitiesBeforeConnecting()
{
    ASSERT_EQ(setreuid(kNobody, 0), 0);
    SetCapabilities(false);
    ASSERT_EQ(prctl(PR_SET_KEEPCAPS, 1), 0);
    ASSERT_EQ(setreuid(kNobody, kNobody), 0);
    SetCapabilities(true);
    Handles h;
    Connect(h, "user 65534 with capabilities");
    ExpectThreadsAlike("after the connect");
    ExpectAnswers(h, "user 65534 with capabilities");
    ASSERT_EQ(setresuid(-1, 0, -1), 0) << strerror(errno);
    ExpectThreadsAlike("effective user 0 through CAP_SETUID");
    ExpectAnswers(h, "effective user 0 through CAP_SETUID");
    ASSERT_EQ(setgid(kNogroup), 0);
    ASSERT_EQ(setuid(kNobody), 0);
    ExpectAnswers(h, "user 65534 for good");
    // The permitted set stays (PR_SET_KEEPCAPS), the effective one is empty:
    // no thread can become root again.
    errno = 0;
    EXPECT_EQ(setuid(0), -1);
    EXPECT_EQ(errno, EPERM);
    ExpectThreadsAlike("user 65534 for good");
    Handles after;
    Connect(after, "after becoming user 65534 for good");
    ExpectAnswers(after, "connection made after becoming user 65534 for good");
    ExpectAnswers(h, "connection made before, at the end");
    EXPECT_EQ(SQLDisconnect(after.dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(h.dbc), SQL_SUCCESS);
}

struct Scenario {
    const char *name;
    void (*run)();
};

const Scenario kScenarios[] = {
    {"EffectiveBackAndForth", EffectiveBackAndForth},
    {"FirstConnectAsEffective65534", FirstConnectAsEffective65534},
    {"ForGoodAfterConnecting", ForGoodAfterConnecting},
    {"ForGoodBeforeConnecting", ForGoodBeforeConnecting},
    {"CapabilitiesBeforeConnecting", CapabilitiesBeforeConnecting},
};

// The child's run: the scenario its environment names.
TEST(UserChangeChild, Scenario)
{
    if (!ChildDsn() || !ChildScenario())
        GTEST_SKIP() << "runs in a child of its own";
    ASSERT_EQ(geteuid(), 0U);
    for (const Scenario &s : kScenarios)
        if (strcmp(s.name, ChildScenario()) == 0) {
            s.run();
            return;
        }
    FAIL() << "no scenario " << ChildScenario();
}

struct Run {
    const char *scenario;
    const char *dsn;
};

std::ostream &operator<<(std::ostream &os, const Run &r) { return os << r.scenario << "_" << r.dsn; }

class UserChange : public ::testing::TestWithParam<Run> {};

TEST_P(UserChange, EveryQueryAnswersAndTheProcessLives)
{
    if (ChildDsn())
        GTEST_SKIP() << "this is the child";
    if (geteuid() != 0)
        GTEST_SKIP() << "changing users needs root";
    PgEnv pg;
    ASSERT_TRUE(PgEnvLoad(pg));
    ReadableInstall install;
    std::string why;
    ASSERT_TRUE(install.Make(pg, "krs_userchg_", &why)) << why;
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    std::string out;
    const int status = RunCaptured(install.Env() + " KRS_USERCHG_DSN=" + GetParam().dsn +
                                       " KRS_USERCHG_SCENARIO=" + GetParam().scenario + " exec '" + self +
                                       "' --gtest_filter=UserChangeChild.Scenario 2>&1",
                                   &out);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal "
                                   << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                   << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

std::vector<Run> AllRuns()
{
    std::vector<Run> runs;
    for (const Scenario &s : kScenarios)
        for (const char *dsn : {"krs_w", "krs_a"})
            runs.push_back({s.name, dsn});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, UserChange, ::testing::ValuesIn(AllRuns()),
                         [](const ::testing::TestParamInfo<Run> &i) {
                             return std::string(i.param.scenario) + "_" + i.param.dsn;
                         });

}  // namespace
