// What a connect, the isolation level and the liveness of a connection cost
// the server, through unixODBC with both libraries.  A session is known by its
// application name; what reached the server is read there: the statements of
// a session that has the server log them all (the JDBC driver's options
// property sets log_statement for it), and whether any request at all was
// answered (pg_stat_activity's state_change moves with each):
// - a connect sends nothing of the driver's own (the JDBC driver's own
//   start-up SETs aside);
// - SQL_ATTR_TXN_ISOLATION answers the level the session began with: the
//   server's default, the role's or the database's setting, the connection's
//   options, the INITSQL file's, and not what the application SET since; the
//   level the application set through the attribute; it is read once, leaves no
//   transaction open, joins the application's, and an aborted transaction
//   answers the server's error until it is rolled back;
// - SQL_ATTR_CONNECTION_DEAD sends nothing, says alive while the session
//   lives and dead once the server has ended it;
// - through unixODBC's pool (Pooling=Yes, CPTimeout) a connection handed out
//   again reaches the server with nothing, is the same session with what the
//   previous user left set, and one whose session the server ended is
//   dropped for a new one.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace conntest;

namespace {

PgEnv g_pg;

// A role whose sessions begin in repeatable read, and a database whose
// sessions begin in serializable, both this process's own.
std::string g_role;
std::string g_database;
constexpr char kRolePassword[] = "quiet1";

// The initial SQL file of the data sources quiet_init_<tag>.
std::string InitFile() { return "/tmp/krs_quiet_init_" + std::to_string(getpid()) + ".sql"; }

class QuietEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        if (getenv("KRS_QUIET_DRIVER"))
            return;
        const std::string pid = std::to_string(getpid());
        g_role = "krs_quiet_rr_" + pid;
        g_database = "krs_quiet_ser_" + pid;
        PgPsql(g_pg, "create role " + g_role + " login password '" + kRolePassword + "'");
        PgPsql(g_pg, "alter role " + g_role + " set default_transaction_isolation = 'repeatable read'");
        PgPsql(g_pg, "create database " + g_database + " owner " + g_pg.trustUser);
        PgPsql(g_pg, "alter database " + g_database + " set default_transaction_isolation = 'serializable'");
        // Data sources whose initial SQL file the isolation cases write.
        std::string extra;
        for (const Library &l : kLibraries)
            extra += "\n[quiet_init_" + std::string(l.tag) + "]\nDriver = " + l.driver + "\nInitialSQL = " +
                     InitFile() + "\n";
        ASSERT_TRUE(SetUpPrivateIni(g_pg, "quiet_", extra));
    }
    void TearDown() override
    {
        if (g_role.empty())
            return;
        RemovePrivateFiles();
        PgPsql(g_pg, "drop database if exists " + g_database + " with (force)");
        PgPsql(g_pg, "drop role if exists " + g_role);
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new QuietEnv);

// The statements the server logged for a backend process, in order: the
// text of each "statement:" and "execute <name>:" line of the server's log
// (pg_ctl writes it beside the socket directory).
std::vector<std::string> Logged(int pid)
{
    const std::string root = std::filesystem::path(g_pg.pgSock).parent_path().string();
    std::ifstream log(root + "/server.log");
    const std::string mark = " [" + std::to_string(pid) + "] LOG:  ";
    std::vector<std::string> out;
    std::string line;
    while (std::getline(log, line)) {
        const size_t at = line.find(mark);
        if (at == std::string::npos)
            continue;
        std::string rest = line.substr(at + mark.size());
        if (rest.rfind("statement: ", 0) == 0)
            out.push_back(rest.substr(11));
        else if (rest.rfind("execute ", 0) == 0 && rest.find(": ") != std::string::npos)
            out.push_back(rest.substr(rest.find(": ") + 2));
    }
    return out;
}

// The statements logged for the process from the n-th on.
std::vector<std::string> LoggedFrom(int pid, size_t n)
{
    std::vector<std::string> all = Logged(pid);
    return n < all.size() ? std::vector<std::string>(all.begin() + static_cast<long>(n), all.end())
                          : std::vector<std::string>{};
}

// When the session last changed state: every request the server answers
// (a statement, or a bare synchronisation) moves it.
std::string StateChange(int pid)
{
    return PgPsql(g_pg, "select state_change from pg_stat_activity where pid = " + std::to_string(pid));
}

// The server process of the session with this application name; 0 when none.
int BackendOf(const std::string &app)
{
    return std::atoi(PgPsql(g_pg, "select pid from pg_stat_activity where application_name = '" + app + "'").c_str());
}

// Waits (at most ten seconds) until the server process has ended: its
// descriptors, the session's socket among them, are closed by then.
bool ProcessEnded(int pid)
{
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 1000; ++i) {
        // A process that ends between the open and the read fails the read
        // (ESRCH): read with the C library, which says so without throwing.
        std::FILE *in = std::fopen(stat.c_str(), "r");
        char buf[1024];
        const size_t n = in ? std::fread(buf, 1, sizeof buf, in) : 0;
        const bool readFailed = !in || std::ferror(in);
        if (in)
            std::fclose(in);
        const std::string text(buf, n);
        const size_t paren = text.rfind(')');
        if (readFailed || paren == std::string::npos || paren + 2 >= text.size() || text[paren + 2] == 'Z' ||
            text[paren + 2] == 'X')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The start-up statements the JDBC driver itself runs on a server it has not
// been told the version of.
bool JdbcStartup(const std::string &sql, const std::string &app)
{
    return sql == "SET extra_float_digits = 3" || sql == "SET application_name = '" + app + "'";
}

// The first column of the first row of a statement run on the connection;
// "failed: <diagnostics>" when it fails.
std::string Value(SQLHDBC dbc, const std::string &sql)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS)
        return "failed: no statement";
    std::string out;
    SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
    if (!Ok(rc)) {
        out = "failed: " + Diags(SQL_HANDLE_STMT, st);
    } else {
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        char buf[256] = {};
        SQLLEN ind = 0;
        if (cols > 0 && Ok(SQLFetch(st)) && Ok(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
            out = buf;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
}

SQLUINTEGER ConnUInt(SQLHDBC dbc, SQLINTEGER attr, SQLRETURN want = SQL_SUCCESS)
{
    SQLUINTEGER v = 0xDEAD;
    EXPECT_EQ(SQLGetConnectAttr(dbc, attr, &v, 0, nullptr), want) << Diags(SQL_HANDLE_DBC, dbc);
    return v;
}

SQLRETURN SetConnUInt(SQLHDBC dbc, SQLINTEGER attr, SQLULEN v)
{
    return SQLSetConnectAttr(dbc, attr, reinterpret_cast<SQLPOINTER>(v), 0);
}

// Every statement of the session logged.
const char kLogAll[] = ";options=-c log_statement=all";

class Quiet : public ::testing::TestWithParam<Library> {
protected:
    std::string App(const std::string &what) const
    {
        return "krs_quiet_" + what + "_" + GetParam().tag + "_" + std::to_string(getpid());
    }
    // The connection string of the library's driver for the properties and login.
    std::string In(const std::string &props, const std::string &login = "") const
    {
        return std::string("DRIVER={") + GetParam().driver + "};URL={" + props + "};" +
               (login.empty() ? "UID=" + g_pg.trustUser : login);
    }
};

TEST_P(Quiet, AConnectSendsNothingOfTheDriversOwn)
{
    const std::string app = App("connect");
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect(In(Props(g_pg, app) + kLogAll)))) << h.State();
    const int pid = BackendOf(app);
    ASSERT_GT(pid, 0);
    const std::vector<std::string> atConnect = Logged(pid);
    for (const std::string &sql : atConnect)
        EXPECT_TRUE(JdbcStartup(sql, app)) << "sent at connect: " << sql;
    // The log shows what the session runs.
    EXPECT_EQ(Value(h.dbc, "select 'krs_quiet_marker'"), "krs_quiet_marker");
    EXPECT_EQ(LoggedFrom(pid, atConnect.size()), std::vector<std::string>{"select 'krs_quiet_marker'"});
}

// How a case connects, what the application runs before it first asks, and
// the level SQL_ATTR_TXN_ISOLATION answers.
struct IsolationCase {
    const char *name;
    const char *props;  // added to the JDBC properties
    bool role;          // log in as the repeatable-read role
    bool database;      // connect to the serializable database
    SQLULEN setBefore;  // SQL_ATTR_TXN_ISOLATION set before the connect (0: not)
    SQLULEN setAfter;   // ... after it
    const char *run;    // run before the first ask ("": nothing)
    const char *init;   // the INITSQL file's statement ("": no file)
    SQLUINTEGER answer;
    const char *level;  // what the session's next transaction runs in
};

const IsolationCase kIsolationCases[] = {
    {"server default", "", false, false, 0, 0, "", "", SQL_TXN_READ_COMMITTED, "read committed"},
    {"role setting", "", true, false, 0, 0, "", "", SQL_TXN_REPEATABLE_READ, "repeatable read"},
    {"database setting", "", false, true, 0, 0, "", "", SQL_TXN_SERIALIZABLE, "serializable"},
    {"connection options", ";options=-c default_transaction_isolation=serializable", false, false, 0, 0, "",
     "", SQL_TXN_SERIALIZABLE, "serializable"},
    {"SET SESSION CHARACTERISTICS by the application", "", false, false, 0, 0,
     "set session characteristics as transaction isolation level serializable", "", SQL_TXN_READ_COMMITTED,
     "serializable"},
    {"SET default_transaction_isolation by the application, role setting", "", true, false, 0, 0,
     "set default_transaction_isolation = 'read committed'", "", SQL_TXN_REPEATABLE_READ, "read committed"},
    {"set_config by the application, database setting", "", false, true, 0, 0,
     "select set_config('default_transaction_isolation', 'repeatable read', false)", "", SQL_TXN_SERIALIZABLE,
     "repeatable read"},
    {"attribute before the connect", "", true, false, SQL_TXN_SERIALIZABLE, 0, "", "", SQL_TXN_SERIALIZABLE,
     "serializable"},
    {"attribute after the connect", "", false, true, 0, SQL_TXN_READ_COMMITTED, "", "", SQL_TXN_READ_COMMITTED,
     "read committed"},
    {"attribute, then SET by the application", "", false, false, 0, SQL_TXN_REPEATABLE_READ,
     "set session characteristics as transaction isolation level serializable", "", SQL_TXN_REPEATABLE_READ,
     "serializable"},
    {"INITSQL that sets it", "", false, false, 0, 0, "",
     "set session characteristics as transaction isolation level repeatable read;", SQL_TXN_REPEATABLE_READ,
     "repeatable read"},
    {"INITSQL that sets it, then SET by the application", "", false, true, 0, 0,
     "set default_transaction_isolation = 'read committed'",
     "set session characteristics as transaction isolation level repeatable read;", SQL_TXN_REPEATABLE_READ,
     "read committed"},
};

TEST_P(Quiet, IsolationAnswersTheLevelTheSessionBeganWith)
{
    for (const IsolationCase &c : kIsolationCases) {
        SCOPED_TRACE(c.name);
        const std::string app = App("iso");
        std::string props = "serverName=127.0.0.1;portNumber=" + std::to_string(g_pg.port) + ";databaseName=" +
                            (c.database ? g_database : g_pg.db) + ";applicationName=" + app + c.props;
        std::string login = c.role ? "UID=" + g_role + ";PWD=" + kRolePassword : "UID=" + g_pg.trustUser;
        const std::string init = InitFile();
        if (*c.init) {
            WriteFile(init, std::string(c.init) + "\n");
            login += ";DSN=quiet_init_" + std::string(GetParam().tag);
        }
        Handles h;
        if (c.setBefore) {
            ASSERT_EQ(SetConnUInt(h.dbc, SQL_ATTR_TXN_ISOLATION, c.setBefore), SQL_SUCCESS) << h.State();
        }
        ASSERT_TRUE(Ok(h.DriverConnect(In(props, login)))) << h.State();
        if (c.setAfter) {
            ASSERT_EQ(SetConnUInt(h.dbc, SQL_ATTR_TXN_ISOLATION, c.setAfter), SQL_SUCCESS) << h.State();
        }
        if (*c.run) {
            const std::string ran = Value(h.dbc, c.run);
            ASSERT_EQ(ran.rfind("failed", 0), std::string::npos) << ran;
        }
        EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_TXN_ISOLATION), c.answer);
        EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_TXN_ISOLATION), c.answer) << "asked again";
        SQLUINTEGER dflt = 0;
        EXPECT_EQ(SQLGetInfo(h.dbc, SQL_DEFAULT_TXN_ISOLATION, &dflt, sizeof dflt, nullptr), SQL_SUCCESS);
        EXPECT_EQ(dflt, static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
        EXPECT_EQ(Value(h.dbc, "show transaction isolation level"), c.level);
        std::remove(init.c_str());
    }
}

// The level is read once, where the application's transaction stands: no
// transaction is left open where the application had none, one it has open
// stays open, and one an error aborted refuses the read with the server's
// reason until the application rolls it back.
TEST_P(Quiet, IsolationIsReadOnceAndLeavesTheTransactionAsItWas)
{
    const std::string app = App("isotx");
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect(In(Props(g_pg, app))))) << h.State();
    const int pid = BackendOf(app);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(SetConnUInt(h.dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << h.State();
    const std::string state = "select state from pg_stat_activity where pid = " + std::to_string(pid);

    EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
    EXPECT_EQ(PgPsql(g_pg, state), "idle");
    const std::string read = StateChange(pid);
    EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
    EXPECT_EQ(StateChange(pid), read) << "read twice";

    for (bool aborted : {false, true}) {
        SCOPED_TRACE(aborted ? "aborted transaction" : "open transaction");
        const std::string other = App(aborted ? "isoab" : "isoop");
        Handles t;
        ASSERT_TRUE(Ok(t.DriverConnect(In(Props(g_pg, other))))) << t.State();
        ASSERT_EQ(SetConnUInt(t.dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << t.State();
        EXPECT_EQ(Value(t.dbc, aborted ? "select 1/0" : "select 1").rfind("failed", 0) == 0, aborted);
        const std::string otherState = "select state from pg_stat_activity where application_name = '" + other + "'";
        if (aborted) {
            ConnUInt(t.dbc, SQL_ATTR_TXN_ISOLATION, SQL_ERROR);
            EXPECT_EQ(t.State(), "25P02");
            EXPECT_EQ(PgPsql(g_pg, otherState), "idle in transaction (aborted)");
            ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, t.dbc, SQL_ROLLBACK), SQL_SUCCESS) << t.State();
            EXPECT_EQ(ConnUInt(t.dbc, SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
            EXPECT_EQ(PgPsql(g_pg, otherState), "idle");
        } else {
            EXPECT_EQ(ConnUInt(t.dbc, SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
            EXPECT_EQ(PgPsql(g_pg, otherState), "idle in transaction");
        }
    }
}

TEST_P(Quiet, ConnectionDeadSendsNothingAndSaysDeadOnceTheServerEndedTheSession)
{
    const std::string app = App("dead");
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect(In(Props(g_pg, app))))) << h.State();
    const int pid = BackendOf(app);
    ASSERT_GT(pid, 0);
    const std::string before = StateChange(pid);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
    EXPECT_EQ(StateChange(pid), before) << "the server was asked";
    ASSERT_EQ(Value(h.dbc, "select 'krs_quiet_after'"), "krs_quiet_after");
    EXPECT_NE(StateChange(pid), before) << "a request does move it";

    // In manual-commit mode with a transaction open, and with one an error aborted.
    ASSERT_EQ(SetConnUInt(h.dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << h.State();
    ASSERT_EQ(Value(h.dbc, "select 1"), "1");
    EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
    EXPECT_EQ(Value(h.dbc, "select 1/0").rfind("failed: 22012", 0), 0u);
    EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK), SQL_SUCCESS) << h.State();

    // The server ends the session: dead before the driver has sent anything
    // (the socket says so), and after a call has met the loss.
    ASSERT_EQ(PgPsql(g_pg, "select pg_terminate_backend(" + std::to_string(pid) + ")"), "t");
    ASSERT_TRUE(ProcessEnded(pid));
    EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    EXPECT_EQ(Value(h.dbc, "select 1").rfind("failed: 08S01", 0), 0u);
    EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
    EXPECT_EQ(Value(h.dbc, "select 1").rfind("failed: 08003", 0), 0u);
    EXPECT_EQ(ConnUInt(h.dbc, SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
}

// ---- unixODBC's pool, in a child process whose odbcinst.ini turns it on ----

const char *ChildDriver() { return getenv("KRS_QUIET_DRIVER"); }

TEST(QuietChild, PooledConnectionsHandedOutAgain)
{
    if (!ChildDriver())
        GTEST_SKIP() << "runs in a child of its own";
    const std::string app = std::string("krs_quiet_pool_") + std::to_string(getpid());
    const std::string in =
        std::string("DRIVER={") + ChildDriver() + "};URL={" + Props(g_pg, app) + "};UID=" + g_pg.trustUser;
    SQLHENV env = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    auto connect = [&](SQLHDBC *dbc) {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, dbc), SQL_SUCCESS);
        SQLRETURN rc = SQLDriverConnect(*dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(Ok(rc)) << Diags(SQL_HANDLE_DBC, *dbc);
    };
    auto disconnect = [](SQLHDBC dbc) {
        EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    };

    // The first user changes settings of the connection and of the session.
    SQLHDBC first = nullptr;
    ASSERT_NO_FATAL_FAILURE(connect(&first));
    const std::string pid = Value(first, "select pg_backend_pid()");
    ASSERT_EQ(SetConnUInt(first, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    ASSERT_EQ(SetConnUInt(first, SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
    ASSERT_EQ(Value(first, "set search_path = pg_catalog"), "");
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, first, SQL_COMMIT), SQL_SUCCESS);
    disconnect(first);

    // Handed out again: asked whether it is dead, with nothing sent; the same
    // session, with what the first user left set (unixODBC resets nothing of
    // the connections of a driver below ODBC 3.8, and the driver adds nothing).
    for (int user = 2; user <= 4; ++user) {
        SCOPED_TRACE(user);
        const std::string pooled = StateChange(std::atoi(pid.c_str()));
        SQLHDBC dbc = nullptr;
        ASSERT_NO_FATAL_FAILURE(connect(&dbc));
        EXPECT_EQ(StateChange(std::atoi(pid.c_str())), pooled) << "the server was asked at the hand-out";
        EXPECT_EQ(ConnUInt(dbc, SQL_ATTR_AUTOCOMMIT), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
        EXPECT_EQ(ConnUInt(dbc, SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
        EXPECT_EQ(Value(dbc, "select pg_backend_pid()"), pid);
        EXPECT_EQ(Value(dbc, "show search_path"), "pg_catalog");
        EXPECT_EQ(Value(dbc, "show transaction isolation level"), "serializable");
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
        disconnect(dbc);
    }

    // The server ends the pooled session: the next connect gets a new one.
    ASSERT_EQ(PgPsql(g_pg, "select pg_terminate_backend(" + pid + ")"), "t");
    ASSERT_TRUE(ProcessEnded(std::atoi(pid.c_str())));
    SQLHDBC next = nullptr;
    ASSERT_NO_FATAL_FAILURE(connect(&next));
    const std::string newPid = Value(next, "select pg_backend_pid()");
    EXPECT_NE(newPid, pid);
    EXPECT_EQ(newPid.rfind("failed", 0), std::string::npos) << newPid;
    EXPECT_EQ(ConnUInt(next, SQL_ATTR_AUTOCOMMIT), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
    EXPECT_EQ(ConnUInt(next, SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_READ_COMMITTED));
    disconnect(next);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

// The child's odbcinst.ini: the fixture's drivers with a pool timeout, and
// pooling on.
class PoolIni {
public:
    PoolIni()
    {
        char tmpl[] = "/tmp/krs-quiet-XXXXXX";
        if (!mkdtemp(tmpl))
            return;
        dir_ = tmpl;
        std::string inst = "[ODBC]\nPooling = Yes\n\n";
        for (const Library &l : kLibraries) {
            const std::string lib = g_pg.libdir + "/libquorvex" + l.tag + ".so";
            inst += std::string("[") + l.driver + "]\nDriver = " + lib + "\nSetup = " + lib + "\nCPTimeout = 60\n\n";
        }
        WriteFile(dir_ + "/odbcinst.ini", inst);
    }
    ~PoolIni()
    {
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    PoolIni(const PoolIni &) = delete;
    PoolIni &operator=(const PoolIni &) = delete;
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

TEST_P(Quiet, PooledConnectionsThroughUnixOdbc)
{
    if (ChildDriver())
        GTEST_SKIP() << "this is the child";
    PoolIni ini;
    ASSERT_FALSE(ini.dir().empty());
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    std::string out;
    const int status = RunCaptured("ODBCSYSINI=" + ini.dir() + " ODBCINSTINI=odbcinst.ini KRS_QUIET_DRIVER='" +
                                       GetParam().driver + "' exec '" + self +
                                       "' --gtest_filter=QuietChild.PooledConnectionsHandedOutAgain 2>&1",
                                   &out);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Both, Quiet, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library> &i) { return std::string(i.param.tag); });

}  // namespace
