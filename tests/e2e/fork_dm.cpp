// Applications that fork (prefork servers, Python's multiprocessing): a
// child of fork() made after the driver's Java VM started connects on a VM
// of its own, while every call on the connections it inherited that needs
// the parent's VM is refused at once with a diagnostic, never hangs, and the
// parent goes on.  A process that forks before any connect serves its
// children as usual.  Each scenario runs in a fresh process of its own (the
// VM is the process's), and each child is waited for a bounded time and
// killed when it does not end.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>

using namespace conntest;

namespace {

const char kForkText[] = "cannot be used after fork()";
constexpr int kChildSeconds = 60;  // far above the time a refusal takes

double Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What a child found: one line per failed check, with the seconds each call took.
struct ChildLog {
    std::string text;
    int failures = 0;
    void Fail(const std::string &what)
    {
        text += "FAIL " + what + "\n";
        ++failures;
    }
    void Note(const std::string &what) { text += what + "\n"; }
};

// Checks a refused call: SQL_ERROR, the SQLSTATE and the text that names fork().
void ExpectRefused(ChildLog &log, const char *what, SQLRETURN rc, double seconds, SQLSMALLINT type, SQLHANDLE h,
                   const char *state)
{
    std::string message;
    const std::string got = Diag(type, h, &message);
    log.Note(std::string(what) + ": rc " + std::to_string(rc) + " in " + std::to_string(seconds) + " s, " + got +
             " " + message);
    if (rc != SQL_ERROR || got != state || message.find(kForkText) == std::string::npos)
        log.Fail(std::string(what) + " was not refused with " + state);
}

// One server round trip on the connection: select 40 + 2.  -1 when a call fails.
long Answer(SQLHDBC dbc, std::string *why)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS)
        return -1;
    long value = -1;
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    if (Ok(SQLExecDirect(st, Sql("select 40 + 2"), SQL_NTS)) && Ok(SQLFetch(st)) &&
        Ok(SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind)))
        value = v;
    else if (why)
        *why = Diags(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return value;
}

// The backend's process ID and `value` read back on the connection; false
// with the reason in *why when a call fails.
bool Read(SQLHDBC dbc, int value, long *backend, std::string *why)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS) {
        *why = "no statement: " + Diags(SQL_HANDLE_DBC, dbc);
        return false;
    }
    const std::string sql = "select pg_backend_pid(), " + std::to_string(value);
    SQLINTEGER pid = 0, v = -1;
    SQLLEN ind = 0;
    const bool ok = Ok(SQLExecDirect(st, Sql(sql.c_str()), SQL_NTS)) && Ok(SQLFetch(st)) &&
                    Ok(SQLGetData(st, 1, SQL_C_SLONG, &pid, 0, &ind)) &&
                    Ok(SQLGetData(st, 2, SQL_C_SLONG, &v, 0, &ind));
    if (!ok)
        *why = Diags(SQL_HANDLE_STMT, st);
    else if (v != value)
        *why = "read " + std::to_string(v) + " for " + std::to_string(value);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    *backend = pid;
    return ok && v == value;
}

// A connect of the calling (child) process that reads `value` back on a
// session of its own (not the one of `parentBackend`), then disconnects.
void ChildConnects(ChildLog &log, const std::string &dsn, int value, long parentBackend)
{
    Handles h;
    const double t0 = Now();
    if (!Ok(h.DriverConnect("DSN=" + dsn))) {
        log.Fail(dsn + ": the child's connect: " + Diags(SQL_HANDLE_DBC, h.dbc));
        return;
    }
    log.Note(dsn + ": the child connected in " + std::to_string(Now() - t0) + " s");
    long backend = 0;
    std::string why;
    if (!Read(h.dbc, value, &backend, &why))
        log.Fail(dsn + ": the child's query: " + why);
    else if (backend == parentBackend)
        log.Fail(dsn + ": the child got its parent's session");
    if (SQLDisconnect(h.dbc) != SQL_SUCCESS)
        log.Fail(dsn + ": the child's disconnect: " + Diags(SQL_HANDLE_DBC, h.dbc));
}

// Forks; the child runs `body` and ends with its log on a pipe.  The parent
// reads the log and waits at most kChildSeconds, killing a child that is
// still there.  False (with the reason in *out) when the child hung, died or
// failed a check.
struct Forked {
    pid_t pid = -1;
    int fd = -1;
};

template <class Body>
Forked StartForked(Body body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        close(fds[0]);
        ChildLog log;
        body(log);
        const std::string &t = log.text;
        for (size_t at = 0; at < t.size();) {
            ssize_t n = write(fds[1], t.data() + at, t.size() - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        _exit(log.failures == 0 ? 0 : 1);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// Reads the child's log and waits for it (see RunForked).
bool WaitForked(Forked child, std::string *out)
{
    if (child.pid < 0) {
        *out = "no fork";
        return false;
    }
    const pid_t pid = child.pid;
    int fds[1] = {child.fd};
    const double deadline = Now() + kChildSeconds;
    std::string text;
    bool open = true;
    int status = 0;
    bool ended = false;
    while (!ended) {
        const double left = deadline - Now();
        if (left <= 0)
            break;
        if (open) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left * 1000) + 1) > 0) {
                char buf[4096];
                ssize_t n = read(fds[0], buf, sizeof buf);
                if (n > 0)
                    text.append(buf, static_cast<size_t>(n));
                else
                    open = false;
            }
        } else {
            usleep(10000);
        }
        pid_t w = waitpid(pid, &status, WNOHANG);
        ended = w == pid;
    }
    close(fds[0]);
    *out = text;
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        *out += "the child hung and was killed after " + std::to_string(kChildSeconds) + " s\n";
        return false;
    }
    if (!WIFEXITED(status)) {
        *out += "the child died of signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0) + "\n";
        return false;
    }
    return WEXITSTATUS(status) == 0;
}

template <class Body>
bool RunForked(Body body, std::string *out)
{
    return WaitForked(StartForked(body), out);
}

// The scenarios, each in a process of its own (KRS_FORK_DSN names the data
// source, KRS_FORK_MODE "after" or "before").
class ForkChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        dsn_ = getenv("KRS_FORK_DSN") ? getenv("KRS_FORK_DSN") : "";
        if (dsn_.empty())
            GTEST_SKIP() << "runs in a process of its own";
    }
    // Connects `h` to the scenario's data source and reads its back end's
    // process ID by the query numbered `value`.
    void ConnectAndRead(Handles &h, int value, long *backend)
    {
        ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + dsn_))) << h.State();
        std::string why;
        ASSERT_TRUE(Read(h.dbc, value, backend, &why)) << why;
    }
    std::string dsn_;
};

TEST_F(ForkChild, AfterConnect)
{
    if (std::string(getenv("KRS_FORK_MODE") ? getenv("KRS_FORK_MODE") : "") != "after")
        GTEST_SKIP();
    Handles parent;
    ASSERT_TRUE(Ok(parent.DriverConnect("DSN=" + dsn_))) << parent.State();
    std::string why;
    ASSERT_EQ(Answer(parent.dbc, &why), 42) << why;
    long parentBackend = 0;
    ASSERT_TRUE(Read(parent.dbc, 1, &parentBackend, &why)) << why;
    // A statement with a result still pending when the process forks.
    SQLHSTMT pending = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, parent.dbc, &pending), SQL_SUCCESS);
    ASSERT_TRUE(Ok(SQLExecDirect(pending, Sql("select g from generate_series(1, 100000) g"), SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, pending);
    ASSERT_TRUE(Ok(SQLFetch(pending)));

    std::string log;
    const bool childOk = RunForked(
        [&](ChildLog &out) {
            // The child's own connects, through both libraries (the other
            // one loaded first here), work on a VM of the child's own.
            ChildConnects(out, dsn_, 7, parentBackend);
            ChildConnects(out, dsn_ == "krs_w" ? "krs_a" : "krs_w", 8, parentBackend);
            double t0 = Now();
            SQLRETURN rc = SQL_SUCCESS;

            SQLHSTMT st = nullptr;
            if (SQLAllocHandle(SQL_HANDLE_STMT, parent.dbc, &st) != SQL_SUCCESS) {
                out.Fail("no statement on the inherited connection: " + Diags(SQL_HANDLE_DBC, parent.dbc));
            } else {
                // As Qt does first: a scrollable cursor asked for (kept by
                // the statement, no Java needed), then a query timeout (given
                // to the Java statement: refused).
                rc = SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
                if (!Ok(rc))
                    out.Fail("cursor type on the inherited connection: " + Diags(SQL_HANDLE_STMT, st));
                t0 = Now();
                rc = SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
                ExpectRefused(out, "query timeout on the inherited connection", rc, Now() - t0, SQL_HANDLE_STMT, st,
                              "HY000");
                t0 = Now();
                rc = SQLExecDirect(st, Sql("select 1"), SQL_NTS);
                ExpectRefused(out, "statement on the inherited connection", rc, Now() - t0, SQL_HANDLE_STMT, st,
                              "HY000");
                if (SQLFreeHandle(SQL_HANDLE_STMT, st) != SQL_SUCCESS)
                    out.Fail("freeing the new statement");
            }
            // The inherited cursor hands out the rows its block holds, then
            // the fetch that needs the server is refused.
            long rows = 0;
            t0 = Now();
            while ((rc = SQLFetch(pending)) == SQL_SUCCESS && rows < 100000)
                ++rows;
            out.Note("rows of the inherited cursor's block: " + std::to_string(rows));
            ExpectRefused(out, "fetch on the inherited statement", rc, Now() - t0, SQL_HANDLE_STMT, pending, "HY000");
            // Pools ask whether a connection is dead: to the child it is.
            SQLUINTEGER dead = SQL_CD_FALSE;
            rc = SQLGetConnectAttr(parent.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
            if (rc != SQL_SUCCESS || dead != SQL_CD_TRUE)
                out.Fail("the inherited connection is not dead: rc " + std::to_string(rc));
            t0 = Now();
            rc = SQLEndTran(SQL_HANDLE_DBC, parent.dbc, SQL_COMMIT);
            ExpectRefused(out, "commit on the inherited connection", rc, Now() - t0, SQL_HANDLE_DBC, parent.dbc,
                          "HY000");
            // Freeing and disconnecting what was inherited lets go of the
            // driver's records only.
            if (SQLFreeHandle(SQL_HANDLE_STMT, pending) != SQL_SUCCESS)
                out.Fail("freeing the inherited statement: " + Diags(SQL_HANDLE_STMT, pending));
            if (SQLDisconnect(parent.dbc) != SQL_SUCCESS)
                out.Fail("disconnecting the inherited connection: " + Diags(SQL_HANDLE_DBC, parent.dbc));
            // The child's VM goes on after what was inherited is gone.
            ChildConnects(out, dsn_, 9, parentBackend);
        },
        &log);
    EXPECT_TRUE(childOk) << log;
    std::printf("%s", log.c_str());

    // The parent's connection and its pending result are untouched.
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    ASSERT_TRUE(Ok(SQLFetch(pending))) << Diags(SQL_HANDLE_STMT, pending);
    ASSERT_TRUE(Ok(SQLGetData(pending, 1, SQL_C_SLONG, &v, 0, &ind)));
    EXPECT_EQ(v, 2);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, pending), SQL_SUCCESS);
    EXPECT_EQ(Answer(parent.dbc, &why), 42) << why;
    SQLUINTEGER dead = SQL_CD_TRUE;
    EXPECT_EQ(SQLGetConnectAttr(parent.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));

    // A second connection of the parent still opens.
    Handles again;
    ASSERT_TRUE(Ok(again.DriverConnect("DSN=" + dsn_))) << again.State();
    EXPECT_EQ(Answer(again.dbc, &why), 42) << why;
}

std::string Mode() { return getenv("KRS_FORK_MODE") ? getenv("KRS_FORK_MODE") : ""; }

// Kamailio's way: the parent checks what it needs (connect, query, free
// every handle), then forks a worker, which connects.
TEST_F(ForkChild, AfterRelease)
{
    if (Mode() != "released")
        GTEST_SKIP();
    long parentBackend = 0;
    {
        Handles parent;
        ASSERT_NO_FATAL_FAILURE(ConnectAndRead(parent, 1, &parentBackend));
        ASSERT_EQ(SQLDisconnect(parent.dbc), SQL_SUCCESS);
    }
    std::string log;
    EXPECT_TRUE(RunForked([&](ChildLog &out) { ChildConnects(out, dsn_, 11, 0); }, &log)) << log;
    std::printf("%s", log.c_str());
}

// A prefork server: the parent keeps its connection while four workers,
// running at once, open theirs; the parent's connection answers afterwards.
TEST_F(ForkChild, FourWorkers)
{
    if (Mode() != "workers")
        GTEST_SKIP();
    Handles parent;
    long parentBackend = 0;
    ASSERT_NO_FATAL_FAILURE(ConnectAndRead(parent, 1, &parentBackend));
    Forked workers[4];
    for (int i = 0; i < 4; ++i)
        workers[i] = StartForked([&, i](ChildLog &out) { ChildConnects(out, dsn_, 100 + i, parentBackend); });
    for (Forked &w : workers) {
        std::string log;
        EXPECT_TRUE(WaitForked(w, &log)) << log;
        std::printf("%s", log.c_str());
    }
    long again = 0;
    std::string why;
    EXPECT_TRUE(Read(parent.dbc, 2, &again, &why)) << why;
    EXPECT_EQ(again, parentBackend);
}

// A child that connected forks a grandchild, which connects on a VM of its own.
TEST_F(ForkChild, Grandchild)
{
    if (Mode() != "grandchild")
        GTEST_SKIP();
    Handles parent;
    long parentBackend = 0;
    ASSERT_NO_FATAL_FAILURE(ConnectAndRead(parent, 1, &parentBackend));
    std::string log;
    const bool ok = RunForked(
        [&](ChildLog &out) {
            Handles child;
            if (!Ok(child.DriverConnect("DSN=" + dsn_))) {
                out.Fail("the child's connect: " + Diags(SQL_HANDLE_DBC, child.dbc));
                return;
            }
            long childBackend = 0;
            std::string w;
            if (!Read(child.dbc, 21, &childBackend, &w))
                out.Fail("the child's query: " + w);
            std::string inner;
            if (!RunForked([&](ChildLog &g) { ChildConnects(g, dsn_, 22, childBackend); }, &inner))
                out.Fail("the grandchild: " + inner);
            out.Note(inner);
            if (!Read(child.dbc, 23, &childBackend, &w))
                out.Fail("the child's query after the grandchild: " + w);
        },
        &log);
    EXPECT_TRUE(ok) << log;
    std::printf("%s", log.c_str());
    long again = 0;
    std::string why;
    EXPECT_TRUE(Read(parent.dbc, 2, &again, &why)) << why;
}

TEST_F(ForkChild, BeforeConnect)
{
    if (std::string(getenv("KRS_FORK_MODE") ? getenv("KRS_FORK_MODE") : "") != "before")
        GTEST_SKIP();
    std::string log;
    const bool childOk = RunForked(
        [&](ChildLog &out) {
            Handles h;
            if (!Ok(h.DriverConnect("DSN=" + dsn_))) {
                out.Fail("the child's connect: " + Diags(SQL_HANDLE_DBC, h.dbc));
                return;
            }
            std::string why;
            if (Answer(h.dbc, &why) != 42)
                out.Fail("the child's query: " + why);
            if (SQLDisconnect(h.dbc) != SQL_SUCCESS)
                out.Fail("the child's disconnect");
        },
        &log);
    EXPECT_TRUE(childOk) << log;

    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + dsn_))) << h.State();
    std::string why;
    EXPECT_EQ(Answer(h.dbc, &why), 42) << why;
}

struct Scenario {
    const char *dsn;
    const char *mode;
};

std::ostream &operator<<(std::ostream &os, const Scenario &s) { return os << s.dsn << " " << s.mode; }

class Fork : public ::testing::TestWithParam<Scenario> {};

TEST_P(Fork, ChildrenAreAnsweredAndTheParentGoesOn)
{
    if (getenv("KRS_FORK_DSN"))
        GTEST_SKIP() << "this is the scenario's process";
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    static const struct {
        const char *mode;
        const char *test;
    } kTests[] = {{"after", "AfterConnect"},
                  {"released", "AfterRelease"},
                  {"workers", "FourWorkers"},
                  {"grandchild", "Grandchild"},
                  {"before", "BeforeConnect"}};
    std::string filter = "ForkChild.";
    for (const auto &t : kTests)
        if (std::strcmp(GetParam().mode, t.mode) == 0)
            filter += t.test;
    const std::string cmd = std::string("KRS_FORK_DSN=") + GetParam().dsn + " KRS_FORK_MODE=" + GetParam().mode +
                            " timeout -s KILL 300 '" + self + "' --gtest_filter=" + filter + " 2>&1";
    std::string out;
    const int status = RunCaptured(cmd, &out);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Fork,
                         ::testing::Values(Scenario{"krs_w", "after"}, Scenario{"krs_a", "after"},
                                           Scenario{"krs_w", "released"}, Scenario{"krs_a", "released"},
                                           Scenario{"krs_w", "workers"}, Scenario{"krs_a", "workers"},
                                           Scenario{"krs_w", "grandchild"}, Scenario{"krs_a", "grandchild"},
                                           Scenario{"krs_w", "before"}, Scenario{"krs_a", "before"}),
                         [](const ::testing::TestParamInfo<Scenario> &i) {
                             return std::string(i.param.dsn) + "_" + i.param.mode;
                         });

} // namespace
