// What sets a session up after the login, through unixODBC with both
// libraries: ConnSettings (from the data source or the connection string)
// and the data source's initial SQL file run, and a statement of either that
// fails fails the connect with the server's SQLSTATE and text (a file that
// cannot be read names itself); a connection string may not name such a
// file: its INITSQL is ignored with 01S00 and the file never reaches the
// server.  A data source copied from the other PostgreSQL ODBC driver has
// its keywords that mean nothing here named with 01S00.
#include "tests/e2e/connect_common.h"

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace conntest;

namespace {

PgEnv g_pg;

// The SQL files the data sources name, in the test's directory.
std::string SqlFile(const std::string &name) { return TestDir() + "/" + name; }

class SessionSetupEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        PgPsql(g_pg, "drop table if exists krs_initsql_leak");
        std::string extra;
        // Data sources of each library whose InitialSQL names one file.
        const std::pair<const char *, const char *> files[] = {
            {"ok", "ok.sql"},
            {"fails", "fails.sql"},
            {"missing", "missing.sql"},
            {"open", "unterminated.sql"},
            {"unreadable", "unreadable.sql"},
            {"folder", "folder.sql"},
        };
        for (const Library &l : kLibraries)
            for (const auto &[name, file] : files)
                extra += "\n[init_" + std::string(name) + "_" + l.tag + "]\nDriver = " + l.driver +
                         "\nURLString = " + Props(g_pg, "krs_init") + "\nUID = " + g_pg.trustUser +
                         "\nInitialSQL = " + "@DIR@/" + file + "\n";
        for (const Library &l : kLibraries) {
            const std::string head = "\nDriver = " + std::string(l.driver) + "\nURLString = " +
                                     Props(g_pg, "krs_init") + "\nUID = " + g_pg.trustUser + "\n";
            // As the other driver's section carries them.
            extra += "\n[init_moved_" + std::string(l.tag) + "]" + head +
                     "ConnSettings = set search_path to pg_catalog, public\nUseDeclareFetch = 1\nFetch = 100\n"
                     "BoolsAsChar = 1\nProtocol = 7.4-2\n";
            extra += "\n[init_settingsfail_" + std::string(l.tag) + "]" + head +
                     "ConnSettings = set application_name = 'krs_init_half'; set krs_no_such_setting\n";
        }
        ASSERT_TRUE(SetUpPrivateIni(g_pg, "init_", ""));
        for (size_t at; (at = extra.find("@DIR@")) != std::string::npos;)
            extra.replace(at, 5, TestDir());
        WriteFile(TestDir() + "/odbc.ini", ReadFile(TestDir() + "/odbc.ini") + extra);
        WriteFile(SqlFile("ok.sql"), "# the session's settings\nSET application_name\n  = 'krs_init_done';\n"
                                     "SET search_path TO pg_catalog, public;\n");
        WriteFile(SqlFile("fails.sql"), "SET application_name = 'krs_init_half';\nSELECT * FROM krs_no_such_table;\n"
                                        "SET search_path TO pg_catalog;\n");
        WriteFile(SqlFile("unterminated.sql"), "SET application_name = 'krs_init_half';\nSELECT 1\n");
        WriteFile(SqlFile("unreadable.sql"), "SELECT 1;\n");
        chmod(SqlFile("unreadable.sql").c_str(), 0);
        mkdir(SqlFile("folder.sql").c_str(), 0755);
        // What a connection string might name: a file whose statement would
        // leave a table behind.
        WriteFile(SqlFile("secret.conf"), "CREATE TABLE krs_initsql_leak(line text);\n");
    }
    void TearDown() override
    {
        PgPsql(g_pg, "drop table if exists krs_initsql_leak");
        RemovePrivateFiles();
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new SessionSetupEnv);

class SessionSetup : public ::testing::TestWithParam<Library> {
protected:
    std::string Dsn(const std::string &name) const { return "init_" + name + "_" + GetParam().tag; }
    // Sessions of the fixture's server with the application name.
    static std::string Sessions(const std::string &app)
    {
        return PgPsql(g_pg, "select count(*) from pg_stat_activity where application_name = '" + app + "'");
    }
};

TEST_P(SessionSetup, DataSourceFileSetsTheSession)
{
    Handles h;
    ASSERT_EQ(h.DriverConnect("DSN=" + Dsn("ok")), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(Scalar(h.dbc, "select current_setting('application_name')"), "krs_init_done");
    EXPECT_EQ(Scalar(h.dbc, "select current_setting('search_path')"), "pg_catalog, public");
}

// Each failure fails the connect, names the file, and leaves no session.
TEST_P(SessionSetup, FileThatFailsFailsTheConnect)
{
    struct Case {
        const char *dsn;
        const char *state;
        std::vector<std::string> must;
    };
    const Case cases[] = {
        {"fails", "42P01", {"krs_no_such_table", "the initial SQL file " + SqlFile("fails.sql") + " failed at line 2"}},
        {"missing", "08001", {"the initial SQL file " + SqlFile("missing.sql") + " cannot be read: No such file or directory"}},
        {"open", "08001", {"the initial SQL file " + SqlFile("unterminated.sql") + " ends in a statement without its ';' (line 2)"}},
        {"folder", "08001", {"the initial SQL file " + SqlFile("folder.sql") + " cannot be read: Is a directory"}},
        {"settingsfail", "42601", {"syntax error", "the data source's ConnSettings failed"}},
    };
    for (const Case &c : cases) {
        Handles h;
        EXPECT_EQ(h.DriverConnect("DSN=" + Dsn(c.dsn)), SQL_ERROR) << c.dsn;
        const std::string all = Diags(SQL_HANDLE_DBC, h.dbc);
        EXPECT_EQ(Diag(SQL_HANDLE_DBC, h.dbc), c.state) << c.dsn << "\n"
                                                        << all;
        for (const std::string &text : c.must)
            EXPECT_NE(all.find(text), std::string::npos) << text << "\n"
                                                         << all;
        // Not connected: a statement cannot be allocated.
        SQLHSTMT st = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_ERROR) << c.dsn;
    }
    EXPECT_EQ(Sessions("krs_init_half"), "0");
}

TEST_P(SessionSetup, UnreadableFileNamesWhy)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 0";
    Handles h;
    EXPECT_EQ(h.DriverConnect("DSN=" + Dsn("unreadable")), SQL_ERROR);
    std::string message;
    EXPECT_EQ(h.State(&message), "08001");
    EXPECT_NE(message.find(SqlFile("unreadable.sql") + " cannot be read: Permission denied"), std::string::npos)
        << message;
}

// A connection string (a password field appended unquoted, say) cannot name
// a file for the driver to read and send.
TEST_P(SessionSetup, ConnectionStringNamesNoFile)
{
    for (const std::string key : {"INITSQL", "InitialSQL"}) {
        Handles h;
        const std::string in = "DSN=init_" + std::string(GetParam().tag) + ";PWD=x;" + key + "=" +
                               SqlFile("secret.conf");
        ASSERT_EQ(h.DriverConnect(in), SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_DBC, h.dbc);
        std::string message;
        EXPECT_EQ(h.State(&message), "01S00");
        EXPECT_NE(message.find(key + " is ignored"), std::string::npos) << message;
        EXPECT_EQ(PgPsql(g_pg, "select count(*) from pg_tables where tablename = 'krs_initsql_leak'"), "0");
    }
    // The data source's own file still runs beside the string's.
    Handles h;
    ASSERT_EQ(h.DriverConnect("DSN=" + Dsn("ok") + ";INITSQL=" + SqlFile("secret.conf")), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Scalar(h.dbc, "select current_setting('application_name')"), "krs_init_done");
    EXPECT_EQ(PgPsql(g_pg, "select count(*) from pg_tables where tablename = 'krs_initsql_leak'"), "0");
}

// A section copied from the other driver, only its Driver line changed:
// ConnSettings sets the session, the keywords that mean nothing here are
// named.
TEST_P(SessionSetup, OtherDriversSectionSetsTheSessionAndNamesWhatItIgnores)
{
    Handles h;
    ASSERT_EQ(h.DriverConnect("DSN=" + Dsn("moved")), SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_DBC, h.dbc);
    const std::string all = Diags(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(Scalar(h.dbc, "select current_setting('search_path')"), "pg_catalog, public");
    for (const char *name : {"UseDeclareFetch", "Fetch", "BoolsAsChar", "Protocol"})
        EXPECT_NE(all.find(std::string("01S00:[Kestrune][ODBC]Invalid connection string attribute: ") + name +
                           " of the data source " + Dsn("moved") + " is ignored"),
                  std::string::npos)
            << name << "\n"
            << all;
    EXPECT_EQ(all.find("ConnSettings of"), std::string::npos) << all;
    // SQLConnect reads the same section.
    Handles c;
    ASSERT_EQ(c.Connect(Dsn("moved")), SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_DBC, c.dbc);
    EXPECT_EQ(Scalar(c.dbc, "select current_setting('search_path')"), "pg_catalog, public");
}

// ConnSettings of a connection string runs before the data source's file.
TEST_P(SessionSetup, ConnectionStringsConnSettingsRun)
{
    Handles h;
    ASSERT_EQ(h.DriverConnect("DSN=" + Dsn("ok") + ";ConnSettings={set statement_timeout = 12345; "
                                                   "set application_name = 'krs_init_first'}"),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_DBC, h.dbc);
    EXPECT_EQ(Scalar(h.dbc, "select current_setting('statement_timeout')"), "12345ms");
    EXPECT_EQ(Scalar(h.dbc, "select current_setting('application_name')"), "krs_init_done");
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SessionSetup, ::testing::ValuesIn(kLibraries),
                         [](const auto &info) { return std::string(info.param.tag); });

}  // namespace
