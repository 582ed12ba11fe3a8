// The keywords users of the other PostgreSQL ODBC driver type, JDBC
// properties set by name and the diagnostics of failed connects, through
// unixODBC with both libraries (the Unicode one through SQLDriverConnectW):
// Server/Servername, Port, Database, Username, Password, SSLmode and pqopt
// reach the server and database they name (a second server of this
// program's own offers TLS with a self-signed certificate); autosave=always
// keeps what a transaction did before a statement failed; preferQueryMode=
// simple keeps no statement prepared on the server; a mistyped property, an
// unknown host, a missing root certificate and an unknown keyword are named.
#include "tests/e2e/connect_common.h"

#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>

using namespace conntest;

namespace {

PgEnv g_pg;
std::string g_dir;  // this program's files: the certificate, the TLS server's state
int g_tlsPort = 0;

std::string Sh(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    return out;
}

class KeywordsEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        char tmpl[] = "/tmp/krs-e2e-kw-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        chmod(g_dir.c_str(), 0755);
        Sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + g_dir +
           "/server.key -out " + g_dir + "/server.crt > " + g_dir + "/openssl.log 2>&1");
        ASSERT_EQ(access((g_dir + "/server.crt").c_str(), R_OK), 0) << Sh("cat " + g_dir + "/openssl.log");
        const std::string fixture = g_pg.srcdir + "/tests/pg/pg_fixture.sh";
        Sh("KRS_PG_SSL_DIR=" + g_dir + " " + fixture + " start " + g_dir + "/state " + g_pg.libdir + " > " + g_dir +
           "/fixture.log 2>&1");
        g_tlsPort = std::atoi(Sh("sed -n 's/^KRS_PG_PORT=//p' " + g_dir + "/state/pg.env").c_str());
        ASSERT_GT(g_tlsPort, 0) << Sh("cat " + g_dir + "/fixture.log");
        PgPsql(g_pg, "drop database if exists krs_kw_db");
        PgPsql(g_pg, "create database krs_kw_db");
        PgPsql(g_pg, "drop schema if exists krs_e2e_kw cascade; create schema krs_e2e_kw; "
                     "create table krs_e2e_kw.t(id int primary key, lib text)");
    }
    void TearDown() override
    {
        PgPsql(g_pg, "drop schema if exists krs_e2e_kw cascade");
        PgPsql(g_pg, "drop database if exists krs_kw_db");
        if (!g_dir.empty()) {
            Sh(g_pg.srcdir + "/tests/pg/pg_fixture.sh stop " + g_dir + "/state > /dev/null 2>&1");
            Sh("rm -rf " + g_dir);
        }
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new KeywordsEnv);

class Keywords : public ::testing::TestWithParam<Library> {
protected:
    std::string T() const { return GetParam().tag; }
    std::string Driver() const { return std::string("DRIVER={") + GetParam().driver + "}"; }
    // Connects with a connection string: the wide form through the Unicode
    // library, as Unicode applications connect.
    SQLRETURN Connect(Handles &h, const std::string &in)
    {
        if (T() != "w")
            return h.DriverConnect(in);
        const std::u16string wide = Utf16(in);
        return SQLDriverConnectW(h.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(wide.c_str())),
                                 SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    // Runs a statement; its SQLSTATE ("" when it succeeds).
    static std::string Run(SQLHDBC dbc, const std::string &sql)
    {
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
        SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
        std::string state = Ok(rc) ? "" : Diag(SQL_HANDLE_STMT, st);
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return state;
    }
    std::string MainProps(const std::string &app) const { return Props(g_pg, app); }
};

// Where a session landed: database, server port, TLS, user and application.
const char kWhere[] = "select current_database() || ' ' || inet_server_port() || ' ' || "
                      "coalesce((select ssl from pg_stat_ssl where pid = pg_backend_pid()), false) || ' ' || "
                      "current_user || ' ' || current_setting('application_name')";

TEST_P(Keywords, OtherDriversKeywordsReachTheServerAndDatabaseTheyName)
{
    const std::string main = std::to_string(g_pg.port), tls = std::to_string(g_tlsPort);
    const std::string app = "krs_kw_" + T();
    struct {
        std::string in;
        std::string where;  // what kWhere answers
    } cases[] = {
        {Driver() + ";Server=127.0.0.1;Port=" + main + ";Database=krs_kw_db;Username=krs_trust;pqopt={application_name=" +
             app + "}",
         "krs_kw_db " + main + " false krs_trust " + app},
        // TLS without checking the certificate; the password holds ';' and '='.
        {Driver() + ";Servername=127.0.0.1;Port=" + tls + ";Database=krs_test;Username=krs_pw;Password={" +
             g_pg.password + "};SSLmode=require;pqopt={application_name=" + app + "}",
         "krs_test " + tls + " true krs_pw " + app},
        // The first host refuses; the second answers.
        {Driver() + ";Servername=127.0.0.2,127.0.0.1;Port=" + main + ";Database=krs_kw_db;UID=krs_trust;pqopt={" +
             "application_name=" + app + "}",
         "krs_kw_db " + main + " false krs_trust " + app},
        // One port per host: nothing listens on port 1.
        {Driver() + ";Servername=127.0.0.1,127.0.0.1;Port=1," + tls + ";Database=krs_test;UID=krs_trust;pqopt={" +
             "sslmode=require application_name=" + app + "}",
         "krs_test " + tls + " true krs_trust " + app},
        // Beside the data source's URL (the fixture's server and database),
        // the keywords win: another server, another database, TLS.
        {"DSN=krs_" + T() + ";Server=127.0.0.1;Port=" + tls + ";Database=postgres;SSLmode=require",
         "postgres " + tls + " true krs_trust PostgreSQL JDBC Driver"},
        // Beside the string's URL too, for the property each sets.
        {Driver() + ";URL={" + MainProps(app) + "};Port=" + tls + ";pqopt={sslmode=require};UID=krs_trust",
         g_pg.db + " " + tls + " true krs_trust " + app},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        Handles h;
        ASSERT_EQ(Connect(h, c.in), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, h.dbc);
        EXPECT_EQ(Scalar(h.dbc, kWhere), c.where);
    }
}

TEST_P(Keywords, AutosaveKeepsWhatATransactionDidBeforeAStatementFailed)
{
    PgPsql(g_pg, "delete from krs_e2e_kw.t where lib like '" + T() + "%'");
    const int base = T() == "w" ? 10 : 20;
    auto row = [&](int n) {
        return "insert into krs_e2e_kw.t values (" + std::to_string(base + n) + ", '" + T() + "')";
    };
    for (bool autosave : {true, false}) {
        SCOPED_TRACE(autosave ? "autosave=always" : "no autosave");
        Handles h;
        std::string props = MainProps("krs_kw_save_" + T()) + (autosave ? ";autosave=always" : "");
        ASSERT_EQ(Connect(h, Driver() + ";URL={" + props + "};UID=" + g_pg.trustUser), SQL_SUCCESS)
            << Diags(SQL_HANDLE_DBC, h.dbc);
        ASSERT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                  SQL_SUCCESS);
        EXPECT_EQ(Run(h.dbc, row(1)), "");
        EXPECT_EQ(Run(h.dbc, row(1)), "23505");
        // The statement after the failed one: it runs, or the transaction is aborted.
        EXPECT_EQ(Run(h.dbc, row(2)), autosave ? "" : "25P02");
        SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_COMMIT);
        EXPECT_EQ(PgPsql(g_pg, "select string_agg(id::text, ',' order by id) from krs_e2e_kw.t where lib = '" + T() +
                                   "'"),
                  autosave ? std::to_string(base + 1) + "," + std::to_string(base + 2) : "");
        PgPsql(g_pg, "delete from krs_e2e_kw.t where lib = '" + T() + "'");
    }
}

TEST_P(Keywords, PreferQueryModeSimpleKeepsNoStatementPrepared)
{
    const int id = T() == "w" ? 30 : 40;
    for (bool simple : {true, false}) {
        SCOPED_TRACE(simple ? "preferQueryMode=simple" : "extended");
        PgPsql(g_pg, "delete from krs_e2e_kw.t where lib = '" + T() + "'");
        Handles h;
        std::string props = MainProps("krs_kw_simple_" + T()) + (simple ? ";preferQueryMode=simple" : "");
        ASSERT_EQ(Connect(h, Driver() + ";URL={" + props + "};UID=" + g_pg.trustUser), SQL_SUCCESS)
            << Diags(SQL_HANDLE_DBC, h.dbc);
        // A prepared INSERT runs once, at its execution (the JDBC driver's
        // describe of a prepared statement would run it in the simple protocol).
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st);
        ASSERT_EQ(SQLPrepare(st, Sql("insert into krs_e2e_kw.t values (" + std::to_string(id) + ", '" + T() + "')"),
                             SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(PgPsql(g_pg, "select count(*) from krs_e2e_kw.t where lib = '" + T() + "'"), "1");
        // The same statement with a parameter, more often than the JDBC
        // driver's prepareThreshold: in the extended protocol the server keeps it.
        ASSERT_EQ(SQLPrepare(st, Sql("select ? + 1"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLINTEGER v = 0, got = 0;
        SQLLEN ind = 0;
        SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr);
        for (v = 0; v < 8; ++v) {
            ASSERT_TRUE(Ok(SQLExecute(st))) << Diags(SQL_HANDLE_STMT, st);
            SQLSMALLINT cols = 0;
            EXPECT_EQ(SQLNumResultCols(st, &cols), SQL_SUCCESS);
            EXPECT_EQ(cols, 1);
            ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            SQLGetData(st, 1, SQL_C_SLONG, &got, 0, &ind);
            EXPECT_EQ(got, v + 1);
            SQLCloseCursor(st);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        const std::string kept = Scalar(h.dbc, "select count(*) from pg_prepared_statements");
        if (simple)
            EXPECT_EQ(kept, "0");
        else
            EXPECT_NE(kept, "0");
    }
    PgPsql(g_pg, "delete from krs_e2e_kw.t where lib = '" + T() + "'");
}

TEST_P(Keywords, FailedConnectsNameWhatFailedAndWhatToDo)
{
    const std::string main = std::to_string(g_pg.port), tls = std::to_string(g_tlsPort);
    const std::string tlsUrl = "serverName=127.0.0.1;portNumber=" + tls + ";databaseName=krs_test";
    const std::string missing = g_dir + "/missing-root.crt";
    struct {
        std::string in;
        std::string state;
        std::vector<std::string> texts;  // each in the diagnostics
    } cases[] = {
        {Driver() + ";URL={" + MainProps("krs_kw_bad") + ";sslrootcrt=/x};UID=krs_trust",
         "08001",
         {"no data-source property sslrootcrt", "did you mean sslrootcert?"}},
        {Driver() + ";URL={" + MainProps("krs_kw_bad") + ";autosave=sometimes};UID=krs_trust",
         "08001",
         {"autosave takes always, never or conservative, not sometimes"}},
        // A property set through an int or boolean setter takes a number or
        // a truth, not a text that would set something it does not say.
        {Driver() + ";URL={" + MainProps("krs_kw_bad") + ";connectTimeout=abc};UID=krs_trust",
         "08001",
         {"connectTimeout takes a whole number, not abc"}},
        {Driver() + ";URL={" + MainProps("krs_kw_bad") + ";prepareThreshold=-5x};UID=krs_trust",
         "08001",
         {"prepareThreshold takes a whole number, not -5x"}},
        {Driver() + ";URL={" + MainProps("krs_kw_bad") + ";socketTimeout=99999999999};UID=krs_trust",
         "08001",
         {"socketTimeout takes a whole number, not 99999999999"}},
        {Driver() + ";URL={" + MainProps("krs_kw_bad") + ";ssl=maybe};UID=krs_trust",
         "08001",
         {"ssl takes true or false, not maybe"}},
        {Driver() + ";Server=krs-no-such-host.invalid;Port=" + main + ";UID=krs_trust",
         "08001",
         {"krs-no-such-host.invalid does not resolve"}},
        // ssl=true checks the certificate: the root certificate looked for
        // is named, and the two ways out.
        {Driver() + ";URL={" + tlsUrl + ";ssl=true;sslrootcert=" + missing + "};UID=krs_trust",
         "08006",
         {missing, "sslrootcert=", "sslmode=require"}},
        // An unknown keyword is named whether the connect fails or not.
        {Driver() + ";Server=127.0.0.1;Port=" + main + ";Database=krs_kw_nosuchdb;UID=krs_trust;Hostname=x",
         "3D000",
         {"Invalid connection string attribute: Hostname"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        Handles h;
        ASSERT_EQ(Connect(h, c.in), SQL_ERROR);
        const std::string all = Diags(SQL_HANDLE_DBC, h.dbc);
        EXPECT_EQ(all.substr(0, 5), c.state) << all;
        for (const std::string &t : c.texts)
            EXPECT_NE(all.find(t), std::string::npos) << t << " in\n" << all;
    }
    // Numbers with blanks or a sign, and false in its usual spellings, connect.
    for (const char *props : {";connectTimeout= 5 ;prepareThreshold=+3;ssl=false", ";ssl=0;socketTimeout=",
                              ";ssl=OFF;loginTimeout=-0"}) {
        SCOPED_TRACE(props);
        Handles h;
        EXPECT_TRUE(SQL_SUCCEEDED(Connect(h, Driver() + ";URL={" + MainProps("krs_kw_ok") + props + "};UID=krs_trust")))
            << Diags(SQL_HANDLE_DBC, h.dbc);
    }
    // Plain ssl=true names the file the JDBC driver looks for by default.
    const passwd *pw = getpwuid(getuid());
    const std::string defaultRoot = std::string(pw ? pw->pw_dir : "") + "/.postgresql/root.crt";
    if (pw && access(defaultRoot.c_str(), F_OK) != 0) {
        Handles h;
        ASSERT_EQ(Connect(h, Driver() + ";URL={" + tlsUrl + ";ssl=true};UID=krs_trust"), SQL_ERROR);
        const std::string all = Diags(SQL_HANDLE_DBC, h.dbc);
        for (const std::string &t : {defaultRoot, std::string("sslrootcert="), std::string("sslmode=require")})
            EXPECT_NE(all.find(t), std::string::npos) << t << " in\n" << all;
    }
}

TEST_P(Keywords, MaxSizesDescribeUnboundedText)
{
    PgPsql(g_pg, "drop table if exists krs_e2e_kw.sized; create table krs_e2e_kw.sized(t text, v varchar, "
                 "v10 varchar(10), j json); insert into krs_e2e_kw.sized values (repeat('x', 10000), 'v', 'v10', '{}')");
    const bool w = T() == "w";
    const SQLSMALLINT longText = w ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
    const SQLSMALLINT varText = w ? SQL_WVARCHAR : SQL_VARCHAR;
    const SQLULEN longSize = w ? 1073741821u : 2147483643u;
    struct Shape {
        SQLSMALLINT type;
        SQLULEN size;
        bool operator==(const Shape &o) const { return type == o.type && size == o.size; }
    };
    struct {
        const char *keywords;
        Shape t, v, v10, j;  // as described by SQLDescribeCol and SQLColumns
    } cases[] = {
        {"", {longText, longSize}, {longText, longSize}, {varText, 10}, {longText, longSize}},
        {"MaxLongVarcharSize=8190", {longText, 8190}, {longText, 8190}, {varText, 10}, {longText, 8190}},
        {"MaxVarcharSize=255;MaxLongVarcharSize=8190", {longText, 8190}, {varText, 255}, {varText, 10},
         {longText, 8190}},
        {"MaxVarcharSize=255", {longText, longSize}, {varText, 255}, {varText, 10}, {longText, longSize}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keywords);
        Handles h;
        ASSERT_EQ(Connect(h, Driver() + ";URL={" + MainProps("krs_kw_sizes") + "};UID=krs_trust;" + c.keywords),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_DBC, h.dbc);
        SQLHSTMT st = nullptr;
        SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st);
        ASSERT_EQ(SQLExecDirect(st, Sql("select t, v, v10, j from krs_e2e_kw.sized"), SQL_NTS), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        const Shape *want[] = {&c.t, &c.v, &c.v10, &c.j};
        for (SQLUSMALLINT col = 1; col <= 4; ++col) {
            Shape got{};
            SQLSMALLINT digits = 0, nullable = 0;
            ASSERT_EQ(SQLDescribeCol(st, col, nullptr, 0, nullptr, &got.type, &got.size, &digits, &nullable),
                      SQL_SUCCESS);
            EXPECT_TRUE(got == *want[col - 1]) << "column " << col << ": " << got.type << " " << got.size;
        }
        // The value is read whole: in pieces by SQLGetData.
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        size_t total = 0;
        for (;;) {
            char piece[3000];
            SQLLEN ind = 0;
            SQLRETURN rc = SQLGetData(st, 1, SQL_C_CHAR, piece, sizeof piece, &ind);
            if (rc == SQL_NO_DATA)
                break;
            ASSERT_TRUE(Ok(rc)) << Diags(SQL_HANDLE_STMT, st);
            total += strlen(piece);
        }
        EXPECT_EQ(total, 10000u);
        SQLCloseCursor(st);
        // SQLColumns describes the table's columns alike.
        ASSERT_EQ(SQLColumns(st, nullptr, 0, Sql("krs_e2e_kw"), SQL_NTS, Sql("sized"), SQL_NTS, nullptr, 0),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        for (int row = 0; row < 4 && SQLFetch(st) == SQL_SUCCESS; ++row) {
            Shape got{};
            SQLINTEGER size = 0;
            SQLLEN ind = 0;
            SQLGetData(st, 5, SQL_C_SSHORT, &got.type, 0, &ind);
            SQLGetData(st, 7, SQL_C_SLONG, &size, 0, &ind);
            got.size = static_cast<SQLULEN>(size);
            EXPECT_TRUE(got == *want[row]) << "SQLColumns row " << row + 1 << ": " << got.type << " " << got.size;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Keywords, ::testing::ValuesIn(kLibraries),
                         [](const ::testing::TestParamInfo<Library> &i) { return std::string(i.param.tag); });

} // namespace
