// Another local user cannot hold up a process's first connect through the
// lock under which the driver's two libraries make the Java VM: a process of
// user 65534 that binds the lock's old name (made of the process ID alone),
// or the lock's own name, or binds it without listening, is not waited for,
// and the connect answers.  Held by the process itself (as the other library
// holds it while it makes the VM), the lock is waited for no longer than the
// login timeout: the connect fails with HYT00 and a text that names the
// wait, and connects once it is free.
//
// Each case forks a process that connects (the VM is the process's) and,
// for another user's holder, a second one that becomes user 65534 and binds
// the name before the first connects.  A connect that has not returned
// after kChildSeconds is a hang: the process is killed and the case fails.
#include "tests/e2e/connect_report.h"
#include "util/md5.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>

using namespace conntest;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr int kChildSeconds = 60;  // far above a VM start; the lock once waited 120 s
constexpr SQLUINTEGER kLoginTimeout = 5;

// The lock's name in the process `pid` (a child of this program's, with its
// AT_RANDOM bytes), made as the driver makes it: the process ID and 8 bytes
// of the MD5 digest of "kestrune-jvm-create" and those bytes, in hex.
std::string LockName(pid_t pid)
{
    static const char kPrefix[] = "kestrune-jvm-create";
    unsigned char digest[16] = {};
    Md5Context md5;
    MD5Init(&md5);
    MD5Update(&md5, reinterpret_cast<const unsigned char *>(kPrefix), sizeof kPrefix - 1);
    MD5Update(&md5, reinterpret_cast<const unsigned char *>(getauxval(AT_RANDOM)), 16);
    MD5Final(digest, &md5);
    char name[108];
    snprintf(name, sizeof name, "%s-%ld-%02x%02x%02x%02x%02x%02x%02x%02x", kPrefix, static_cast<long>(pid),
             digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7]);
    return name;
}

// The lock's name before: the process ID alone.
std::string PidName(pid_t pid) { return "kestrune-jvm-create-" + std::to_string(pid); }

// A socket bound to the abstract name, listening when asked; -1 when it
// cannot be bound.
int BindName(const std::string &name, bool listening)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    name.copy(addr.sun_path + 1, sizeof addr.sun_path - 2);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<const sockaddr *>(&addr), len) != 0 || (listening && listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Who holds the name while the process connects.
enum class Holder {
    OtherUser,
    OtherUserNotListening,
    ThisProcess,
};

struct Case {
    const char *name;
    Holder holder;
    bool pidName;       // the old name, of the process ID alone
    const char *state;  // the first connect's SQLSTATE; "" when it must answer
};

const Case kCases[] = {
    {"OtherUserHoldsTheOldName", Holder::OtherUser, true, ""},
    {"OtherUserHoldsTheName", Holder::OtherUser, false, ""},
    {"OtherUserBindsTheNameWithoutListening", Holder::OtherUserNotListening, false, ""},
    {"ThisProcessHoldsTheName", Holder::ThisProcess, false, "HYT00"},
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

// One connect under the login timeout, reported as ConnectAndReport does,
// with a "SECONDS" line of the time it took.
void ConnectAndReportTimed(const std::string &dsn, std::ostream &report)
{
    Handles h;
    SQLSetConnectAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeout), 0);
    const double start = Now();
    const SQLRETURN rc = h.DriverConnect("DSN=" + dsn);
    report << "SECONDS " << Now() - start << "\nRC " << rc << "\n";
    for (SQLSMALLINT rec = 1;; ++rec) {
        std::string message;
        const std::string state = Diag(SQL_HANDLE_DBC, h.dbc, &message, rec);
        if (state.empty())
            break;
        report << "DIAG " << state << " " << message << "\n";
    }
    if (!Ok(rc))
        return;
    SQLHSTMT st = nullptr;
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    if (SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st) == SQL_SUCCESS && Ok(SQLExecDirect(st, Sql("select 40 + 2"), SQL_NTS)) &&
        Ok(SQLFetch(st)) && Ok(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)))
        report << "ANSWER " << v << "\n";
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

void WriteAll(int fd, const std::string &text)
{
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
    }
}

// Reads from fd until `until` is in the text, the stream ends or the
// deadline passes.
std::string ReadUntil(int fd, const std::string &until, double deadline)
{
    std::string text;
    while (text.find(until) == std::string::npos) {
        const double left = deadline - Now();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0)
            break;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

// The connecting process: names the lock (holding it itself when the case
// says so) on `out`, waits for a byte on `in`, connects, and reports; with
// the lock its own, it lets it go and connects again.
[[noreturn]] void Connecting(const Case &c, const std::string &dsn, int in, int out)
{
    const std::string name = c.pidName ? PidName(getpid()) : LockName(getpid());
    const int own = c.holder == Holder::ThisProcess ? BindName(name, true) : -1;
    WriteAll(out, name + (c.holder == Holder::ThisProcess && own < 0 ? " NOT BOUND\n" : "\n"));
    char go = 0;
    if (read(in, &go, 1) != 1)
        _exit(1);
    std::ostringstream report;
    report << "FIRST\n";
    ConnectAndReportTimed(dsn, report);
    if (own >= 0) {
        close(own);
        report << "AGAIN\n";
        ConnectAndReportTimed(dsn, report);
    }
    report << "END\n";
    WriteAll(out, report.str());
    _exit(0);
}

// The other user's process: becomes user 65534, binds the name, says
// whether it could on `out` and holds the name until `in` ends.
[[noreturn]] void Squatting(const std::string &name, bool listening, int in, int out)
{
    const gid_t groups[] = {kNogroup};
    const bool nobody = setgroups(1, groups) == 0 && setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                        setresuid(kNobody, kNobody, kNobody) == 0;
    const int fd = nobody ? BindName(name, listening) : -1;
    WriteAll(out, fd >= 0 ? "BOUND\n" : "NOT BOUND\n");
    char buf[16];
    while (read(in, buf, sizeof buf) > 0) {
    }
    _exit(0);
}

// A forked process, killed (if still there) and waited for when it goes.
struct Child {
    pid_t pid = -1;
    int status = 0;
    bool Ended(double deadline)
    {
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Now() >= deadline)
                return false;
            usleep(10000);
        }
        pid = -1;
        return true;
    }
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
};

// A pipe whose ends close with it.
struct Pipe {
    int fd[2] = {-1, -1};
    bool Open() { return pipe(fd) == 0; }
    void Close(int end)
    {
        if (fd[end] >= 0)
            close(fd[end]);
        fd[end] = -1;
    }
    ~Pipe()
    {
        Close(0);
        Close(1);
    }
};

// The report's two connects.
void Parse(const std::string &report, ConnectOutcome *first, ConnectOutcome *again)
{
    std::istringstream in(report);
    ConnectOutcome *at = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line == "FIRST" || line == "AGAIN")
            at = line == "FIRST" ? first : again;
        else if (at)
            ReadReportLine(line, at);
    }
}

void ExpectAnswered(const ConnectOutcome &o, const std::string &report)
{
    EXPECT_TRUE(o.rc == "0" || o.rc == "1") << report;
    EXPECT_EQ(o.answer, "42") << report;
}

class VmLock : public ::testing::TestWithParam<std::tuple<Library, Case>> {};

TEST_P(VmLock, FirstConnectIsNotHeldUp)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's process needs root to make";
    const Library &lib = std::get<0>(GetParam());
    const Case &c = std::get<1>(GetParam());
    Pipe go, fromConnecting, toSquatter, fromSquatter;
    ASSERT_TRUE(go.Open() && fromConnecting.Open() && toSquatter.Open() && fromSquatter.Open());
    fflush(nullptr);
    Child connecting;
    connecting.pid = fork();
    ASSERT_GE(connecting.pid, 0);
    if (connecting.pid == 0)
        Connecting(c, std::string("krs_") + lib.tag, go.fd[0], fromConnecting.fd[1]);
    fromConnecting.Close(1);
    const double deadline = Now() + kChildSeconds;
    std::string name = ReadUntil(fromConnecting.fd[0], "\n", deadline);
    ASSERT_TRUE(name.size() > 1 && name.find(" NOT BOUND") == std::string::npos) << name;
    name.pop_back();

    Child squatter;
    if (c.holder != Holder::ThisProcess) {
        squatter.pid = fork();
        ASSERT_GE(squatter.pid, 0);
        if (squatter.pid == 0) {
            close(toSquatter.fd[1]);
            Squatting(name, c.holder == Holder::OtherUser, toSquatter.fd[0], fromSquatter.fd[1]);
        }
        fromSquatter.Close(1);
        toSquatter.Close(0);
        ASSERT_EQ(ReadUntil(fromSquatter.fd[0], "\n", deadline), "BOUND\n") << name;
    }
    ASSERT_EQ(write(go.fd[1], "g", 1), 1);
    const std::string report = ReadUntil(fromConnecting.fd[0], "END\n", deadline);
    ASSERT_TRUE(connecting.Ended(deadline)) << "the connect did not return in " << kChildSeconds
                                            << " s with the name " << name << " held\n"
                                            << report;
    ASSERT_TRUE(WIFEXITED(connecting.status) && WEXITSTATUS(connecting.status) == 0) << report;

    ConnectOutcome first, again;
    Parse(report, &first, &again);
    if (!*c.state) {
        ExpectAnswered(first, report);
        return;
    }
    EXPECT_EQ(first.rc, "-1") << report;
    ASSERT_FALSE(first.states.empty()) << report;
    EXPECT_EQ(first.states.front(), c.state) << report;
    EXPECT_NE(first.messages.find("starting the Java VM"), std::string::npos) << report;
    ExpectAnswered(again, report);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, VmLock,
                         ::testing::Combine(::testing::ValuesIn(kLibraries), ::testing::ValuesIn(kCases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
