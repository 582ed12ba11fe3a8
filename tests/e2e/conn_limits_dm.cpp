// A connection under time limits and after its server session ended, through
// unixODBC with both libraries: SQL_ATTR_LOGIN_TIMEOUT ends a login that a
// server never answers with HYT00 (SQLDriverConnect with a null window, with
// and without completion, and SQLConnect), and bounds the login only;
// SQL_ATTR_CONNECTION_TIMEOUT is kept and read back, and ends a commit the
// server does not answer in time with HYT00 while statements run as long as
// they take; the first call that finds the session gone (ended by the server,
// or by the JDBC driver after a wait ran out) answers 08S01, a commit 08007
// (its outcome unknown), later calls 08003, and SQL_ATTR_CONNECTION_DEAD
// says dead.
#include "tests/e2e/connect_common.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace conntest;

namespace {

PgEnv g_pg;

class LimitsEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        ASSERT_TRUE(SetUpPrivateIni(g_pg, "krs_lim_", ""));
        // A commit that takes four seconds: a deferred trigger that sleeps.
        PgPsql(g_pg, "drop schema if exists krs_lim cascade; create schema krs_lim; "
                     "create function krs_lim.slow() returns trigger language plpgsql as "
                     "'begin perform pg_sleep(4); return null; end'");
        for (const Library &l : kLibraries)
            PgPsql(g_pg, std::string("create table krs_lim.slow_") + l.tag + "(a int); create constraint trigger slow "
                         "after insert on krs_lim.slow_" + l.tag + " deferrable initially deferred for each row "
                         "execute function krs_lim.slow(); create table krs_lim.plain_" + l.tag + "(a int)");
    }
    void TearDown() override
    {
        PgPsql(g_pg, "drop schema if exists krs_lim cascade");
        RemovePrivateFiles();
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new LimitsEnv);

// A loopback port that takes TCP connections and never answers: each one is
// accepted and held open until the server goes.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    int c = accept(fd_, nullptr, nullptr);
                    if (c >= 0)
                        held_.push_back(c);
                }
            }
        });
    }
    ~SilentServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int c : held_)
            close(c);
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

SQLRETURN Exec(SQLHDBC dbc, const std::string &sql, std::string *state = nullptr)
{
    SQLHSTMT st = nullptr;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    if (rc != SQL_SUCCESS) {
        if (state)
            *state = Diag(SQL_HANDLE_DBC, dbc);
        return rc;
    }
    rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
    if (state)
        *state = Ok(rc) ? "" : Diag(SQL_HANDLE_STMT, st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return rc;
}

SQLUINTEGER ConnAttr(SQLHDBC dbc, SQLINTEGER attr)
{
    SQLUINTEGER v = 0xDEAD;
    EXPECT_EQ(SQLGetConnectAttr(dbc, attr, &v, sizeof v, nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_DBC, dbc);
    return v;
}

SQLRETURN SetConnAttr(SQLHDBC dbc, SQLINTEGER attr, SQLULEN v)
{
    return SQLSetConnectAttr(dbc, attr, reinterpret_cast<SQLPOINTER>(v), 0);
}

class Limits : public ::testing::TestWithParam<Library> {
protected:
    std::string T() const { return GetParam().tag; }
    std::string Dsn() const { return "krs_lim_" + T(); }
    // The connection string of the library's driver for the given JDBC properties.
    std::string DriverText(const std::string &props) const
    {
        return std::string("DRIVER={") + GetParam().driver + "};URL={" + props + "};UID=" + g_pg.trustUser;
    }
};

// How a connect is made: SQLDriverConnect (null window) with a completion, or SQLConnect.
struct LoginCase {
    const char *name;
    bool dataSource;
    SQLUSMALLINT completion;
};

const LoginCase kLoginCases[] = {
    {"SQLDriverConnect without completion", false, SQL_DRIVER_NOPROMPT},
    {"SQLDriverConnect completing", false, SQL_DRIVER_COMPLETE},
    {"SQLConnect", true, SQL_DRIVER_NOPROMPT},
};

TEST_P(Limits, LoginTimeoutEndsALoginTheServerNeverAnswers)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const std::string props = "serverName=127.0.0.1;portNumber=" + std::to_string(silent.port()) + ";databaseName=x";
    const std::string dsn = "krs_lim_silent_" + T();
    std::ofstream(TestDir() + "/odbc.ini", std::ios::app)
        << "\n[" << dsn << "]\nDriver = " << GetParam().driver << "\nURLString = " << props << "\nUID = u\n";
    for (const LoginCase &c : kLoginCases) {
        SCOPED_TRACE(c.name);
        Handles h;
        ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, 1), SQL_SUCCESS) << h.State();
        EXPECT_EQ(ConnAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT), 1u);
        const Clock::time_point start = Clock::now();
        SQLRETURN rc = c.dataSource ? h.Connect(dsn) : h.DriverConnect(DriverText(props), nullptr, c.completion);
        const double took = Seconds(start);
        std::string message;
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_EQ(h.State(&message), "HYT00") << message;
        // The JDBC driver's own bounds end such a login after 10 seconds.
        EXPECT_LT(took, 9.0) << "the login timeout did not end the login";
    }
}

// A limit longer than the JDBC driver's own wait for the answer to its TLS
// request (5 s) still ends such a login with HYT00, not a failed connect at
// that wait's end.
TEST_P(Limits, LoginTimeoutLongerThanTheTlsAnswerWaitAnswersHYT00)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const std::string props = "serverName=127.0.0.1;portNumber=" + std::to_string(silent.port()) + ";databaseName=x";
    Handles h;
    ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, 6), SQL_SUCCESS) << h.State();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(h.DriverConnect(DriverText(props), nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
    const double took = Seconds(start);
    std::string message;
    EXPECT_EQ(h.State(&message), "HYT00") << message << " after " << took << " s";
}

// A login the timeout ended goes on by itself (here the JDBC driver's own
// waits are longer than the timeout): it answers HYT00 with the JDBC
// driver's text after it, holds up none of the connects after it, and each
// of those, one after the other, logs in.
TEST_P(Limits, LoginsAfterOneTheTimeoutEndedLogIn)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    const std::string props = "serverName=127.0.0.1;portNumber=" + std::to_string(silent.port()) +
                              ";databaseName=x;socketTimeout=600;sslResponseTimeout=600000";
    {
        Handles h;
        ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, 1), SQL_SUCCESS) << h.State();
        EXPECT_EQ(h.DriverConnect(DriverText(props), nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
        std::string message;
        EXPECT_EQ(h.State(&message), "HYT00") << message;
        const std::string second = Diag(SQL_HANDLE_DBC, h.dbc, &message, 2);
        EXPECT_EQ(second.substr(0, 2), "08") << second << " " << message;
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Handles h;
        ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, 20), SQL_SUCCESS) << h.State();
        ASSERT_TRUE(Ok(h.Connect(Dsn()))) << h.State();
        std::string state;
        EXPECT_EQ(Exec(h.dbc, "select 1", &state), SQL_SUCCESS) << state;
    }
}

TEST_P(Limits, LoginTimeoutBoundsTheLoginOnly)
{
    Handles h;
    ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, 3), SQL_SUCCESS);
    ASSERT_TRUE(Ok(h.Connect(Dsn()))) << h.State();
    // Statements are not bounded by the login's wait for the server.
    std::string state;
    EXPECT_EQ(Exec(h.dbc, "select pg_sleep(3.5)", &state), SQL_SUCCESS) << state;
    EXPECT_EQ(ConnAttr(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
}

// The non-blocking flag of every open socket to the test server, in the
// order of the descriptors.
std::vector<bool> ServerSocketsNonBlocking()
{
    std::vector<bool> out;
    for (int fd = 0; fd < 1024; ++fd) {
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
            continue;
        int port = 0;
        if (peer.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_port);
        if (port == g_pg.port)
            out.push_back((fcntl(fd, F_GETFL) & O_NONBLOCK) != 0);
    }
    return out;
}

// The login's bound of each wait leaves no read timeout behind, and the
// socket to the server waits for answers in one blocking read, as if no
// bound had been set; a request under a connection timeout is still bounded
// (ConnectionTimeoutEndsACommitTheServerDoesNotAnswerInTime).
TEST_P(Limits, AfterTheLoginTheServerSocketReadsBlock)
{
    for (SQLUINTEGER login : {120u, 5u, 0u}) {
        SCOPED_TRACE(login);
        Handles h;
        ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_LOGIN_TIMEOUT, login), SQL_SUCCESS);
        ASSERT_TRUE(Ok(h.Connect(Dsn()))) << h.State();
        std::string state;
        ASSERT_EQ(Exec(h.dbc, "select 1", &state), SQL_SUCCESS) << state;
        EXPECT_EQ(ServerSocketsNonBlocking(), std::vector<bool>{false});
        ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, 5), SQL_SUCCESS) << h.State();
        EXPECT_EQ(Exec(h.dbc, "select pg_sleep(0.2)", &state), SQL_SUCCESS) << state;
        ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, 0), SQL_SUCCESS) << h.State();
        EXPECT_EQ(Exec(h.dbc, "select 2", &state), SQL_SUCCESS) << state;
    }
}

// (unixODBC keeps what is set before the connect and hands it to the
// driver at the connect, and answers a get before it itself.)
TEST_P(Limits, ConnectionTimeoutIsKeptAndReadBack)
{
    Handles first;
    ASSERT_TRUE(Ok(first.Connect(Dsn()))) << first.State();
    EXPECT_EQ(ConnAttr(first.dbc, SQL_ATTR_CONNECTION_TIMEOUT), 0u);
    Handles h;
    ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, 7), SQL_SUCCESS) << h.State();
    ASSERT_TRUE(Ok(h.Connect(Dsn()))) << h.State();
    EXPECT_EQ(ConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT), 7u);
    ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, 0), SQL_SUCCESS) << h.State();
    EXPECT_EQ(ConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT), 0u);
    ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, 12), SQL_SUCCESS) << h.State();
    EXPECT_EQ(ConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT), 12u);
}

TEST_P(Limits, ConnectionTimeoutEndsACommitTheServerDoesNotAnswerInTime)
{
    Handles h;
    ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_CONNECTION_TIMEOUT, 2), SQL_SUCCESS);
    ASSERT_TRUE(Ok(h.Connect(Dsn()))) << h.State();
    ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << h.State();
    std::string state;
    // A statement runs as long as it takes, and a commit answered in time succeeds.
    EXPECT_EQ(Exec(h.dbc, "select pg_sleep(2.5)", &state), SQL_SUCCESS) << state;
    ASSERT_EQ(Exec(h.dbc, "insert into krs_lim.plain_" + T() + " values (1)", &state), SQL_SUCCESS) << state;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_SUCCESS) << h.State();
    // The server takes four seconds to commit this one.
    ASSERT_EQ(Exec(h.dbc, "insert into krs_lim.slow_" + T() + " values (1)", &state), SQL_SUCCESS) << state;
    std::string message;
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(h.State(&message), "HYT00") << message;
    // The JDBC driver ended the session when its wait ran out.
    EXPECT_EQ(Exec(h.dbc, "select 1", &state), SQL_ERROR);
    EXPECT_EQ(state, "08S01");
    EXPECT_EQ(Exec(h.dbc, "select 1", &state), SQL_ERROR);
    EXPECT_EQ(state, "08003");
    EXPECT_EQ(ConnAttr(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
}

// The first call after the server ended the session: a statement, or the
// end of a transaction the connection had begun (an insert in manual-commit
// mode).  A commit cannot tell whether the server committed: 08007; a
// rollback's outcome is known (the server rolls back what a lost session
// left open): 08S01, as for a statement.
struct EndedCase {
    const char *name;
    SQLSMALLINT endTran;  // SQL_COMMIT or SQL_ROLLBACK; -1 a statement
    const char *state;
};

const EndedCase kEndedCases[] = {
    {"statement", -1, "08S01"},
    {"commit", SQL_COMMIT, "08007"},
    {"rollback", SQL_ROLLBACK, "08S01"},
};

TEST_P(Limits, SessionEndedByTheServerFailsTheNextCallThenConnectionNotOpen)
{
    for (const EndedCase &c : kEndedCases) {
        SCOPED_TRACE(c.name);
        const std::string app = "krs_lim_ended_" + T() + "_" + std::to_string(getpid());
        Handles h;
        ASSERT_TRUE(Ok(h.DriverConnect(DriverText(Props(g_pg, app))))) << h.State();
        std::string state;
        if (c.endTran >= 0) {
            ASSERT_EQ(SetConnAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << h.State();
            ASSERT_EQ(Exec(h.dbc, "insert into krs_lim.plain_" + T() + " values (2)", &state), SQL_SUCCESS) << state;
        } else {
            ASSERT_EQ(Exec(h.dbc, "select 1", &state), SQL_SUCCESS) << state;
        }
        ASSERT_EQ(PgPsql(g_pg, "select count(pg_terminate_backend(pid)) from pg_stat_activity where application_name = '" +
                                   app + "'"),
                  "1");
        ASSERT_EQ(PgSessions(g_pg, app, 0), 0);
        std::string message;
        if (c.endTran >= 0) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, c.endTran), SQL_ERROR);
            state = h.State(&message);
        } else {
            EXPECT_EQ(Exec(h.dbc, "select 1", &state), SQL_ERROR);
        }
        EXPECT_EQ(state, c.state) << message;
        EXPECT_EQ(Exec(h.dbc, "select 1", &state), SQL_ERROR);
        EXPECT_EQ(state, "08003");
        EXPECT_EQ(ConnAttr(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    }
    EXPECT_EQ(PgPsql(g_pg, "select count(*) from krs_lim.plain_" + T() + " where a = 2"), "0")
        << "the server committed none of the ended transactions";
}

INSTANTIATE_TEST_SUITE_P(Both, Limits, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library> &i) { return std::string(i.param.tag); });

} // namespace
