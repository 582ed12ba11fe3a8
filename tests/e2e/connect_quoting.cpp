// Connection strings by ODBC's quoting rules through unixODBC with both
// libraries: a braced value runs to its own '}' ("}}" standing for '}'), so a
// user's text braced by an application stays one value; the same inside
// URL's property text; odbc.ini names as keywords; unknown keywords answer
// 01S00; faulty braces; the strings the other tests use; and the output
// string connected with again.
#include "tests/e2e/connect_common.h"

#include <vector>

using namespace conntest;

namespace {

PgEnv g_pg;

// Roles with passwords of the characters a connection string gives meaning to.
struct Role {
    const char *name;
    const char *password;
};
const Role kRoles[] = {
    {"krs_q_pw", "a}b{c;d=e"},    {"krs_q_brace", "x{y"},  {"krs_q_semi", "p;w=1"},
    {"krs_q_lead", "{lead"},      {"krs_q_trail", "tr}ail"}, {"krs_q_blank", " blank "},
    {"krs_q_many", "}}{{;;== }"}, {"krs_q_url", "x};URL={serverName=127.0.0.1;databaseName=krs_q_elsewhere}"},
};
// A database whose name holds ';' and '}', and one the data sources do not name.
const char kOddDb[] = "krs;q}db";
const char kElsewhere[] = "krs_q_elsewhere";

class QuotingEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        std::string extra;
        for (const Library &l : kLibraries)
            extra += std::string("\n[qpw_") + l.tag + "]\nDriver = " + l.driver + "\nURLString = " +
                     Props(g_pg, std::string("krs_qpw_") + l.tag) + "\n";
        ASSERT_TRUE(SetUpPrivateIni(g_pg, "q_", extra));
        Drop();  // what a run that did not end left behind
        for (const Role &r : kRoles)
            PgPsql(g_pg, std::string("create role ") + r.name + " login password '" + r.password + "'");
        PgPsql(g_pg, std::string("create database \\\"") + kOddDb + "\\\"");
        PgPsql(g_pg, std::string("create database ") + kElsewhere);
    }
    void TearDown() override
    {
        Drop();
        RemovePrivateFiles();
    }
    static void Drop()
    {
        PgPsql(g_pg, std::string("drop database if exists \\\"") + kOddDb + "\\\" with (force)");
        PgPsql(g_pg, std::string("drop database if exists ") + kElsewhere + " with (force)");
        for (const Role &r : kRoles)
            PgPsql(g_pg, std::string("drop role if exists ") + r.name);
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new QuotingEnv);

// A value as an application braces a user's text: '}' doubled, braces around.
std::string Braced(const std::string &v)
{
    std::string out = "{";
    for (char c : v) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

// The text with @DSN@ (the trust role's data source), @PWDSN@ (a data source
// without a user), @DRIVER@, @PORT@ and @DB@ replaced for one library.
std::string Fill(std::string text, const Library &lib)
{
    const std::pair<std::string, std::string> subs[] = {
        {"@DSN@", std::string("q_") + lib.tag},
        {"@PWDSN@", std::string("qpw_") + lib.tag},
        {"@DRIVER@", lib.driver},
        {"@PORT@", std::to_string(g_pg.port)},
        {"@DB@", g_pg.db},
    };
    for (const auto &s : subs)
        for (size_t p; (p = text.find(s.first)) != std::string::npos;)
            text.replace(p, s.first.size(), s.second);
    return text;
}

// The first column of the first row of a query ("<error: ...>" when it fails).
std::string Query(SQLHDBC dbc, const std::string &sql)
{
    SQLHSTMT st = nullptr;
    if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st) != SQL_SUCCESS)
        return "<error: no statement>";
    std::string out;
    SQLCHAR buf[512] = {};
    SQLLEN ind = 0;
    if (!Ok(SQLExecDirect(st, Sql(sql), SQL_NTS)) || !Ok(SQLFetch(st)) ||
        !Ok(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
        out = "<error: " + Diags(SQL_HANDLE_STMT, st) + ">";
    else
        out = reinterpret_cast<char *>(buf);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
}

// Where a connection went: "database|user|search_path".
std::string Where(SQLHDBC dbc)
{
    return Query(dbc, "select current_database() || '|' || current_user || '|' || current_setting('search_path')");
}

SQLUINTEGER AccessMode(SQLHDBC dbc)
{
    SQLUINTEGER mode = 99;
    SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr);
    return mode;
}

struct Case {
    const char *what;
    const char *in;       // with the placeholders of Fill
    SQLRETURN rc;
    const char *where;    // "database|user|search_path" of the connection ("": not looked at)
    int readOnly;         // SQL_ATTR_ACCESS_MODE; -1: not looked at
    const char *diags;    // what the diagnostic records hold, in order ("" none; a '\n' between records)
};

constexpr const char *kTrust = "krs_test|krs_trust|\"$user\", public";
constexpr SQLRETURN OK = SQL_SUCCESS;
constexpr SQLRETURN INFO = SQL_SUCCESS_WITH_INFO;
constexpr SQLRETURN FAIL = SQL_ERROR;

class Quoting : public ::testing::TestWithParam<Library> {
protected:
    // Connects with each case's string and checks the answer, the
    // diagnostics and where the connection went.
    void Run(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            const std::string in = Fill(c.in, GetParam());
            SCOPED_TRACE(std::string(c.what) + ": " + in);
            Handles h;
            std::string out;
            SQLRETURN rc = h.DriverConnect(in, &out);
            const std::string diags = Diags(SQL_HANDLE_DBC, h.dbc);
            EXPECT_EQ(rc, c.rc) << diags;
            CheckDiags(diags, c.diags);
            if (!Ok(rc))
                continue;
            if (*c.where) {
                EXPECT_EQ(Where(h.dbc), Fill(c.where, GetParam()));
            }
            if (c.readOnly >= 0) {
                EXPECT_EQ(AccessMode(h.dbc), static_cast<SQLUINTEGER>(c.readOnly));
            }
        }
    }
    // Each line of want is found in the records, in order; "" wants none.
    static void CheckDiags(const std::string &diags, const std::string &want)
    {
        if (want.empty()) {
            EXPECT_EQ(diags, "");
            return;
        }
        size_t at = 0;
        for (size_t from = 0; from <= want.size();) {
            size_t nl = want.find('\n', from);
            std::string part = want.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
            size_t found = diags.find(part, at);
            EXPECT_NE(found, std::string::npos) << "no \"" << part << "\" in\n" << diags;
            if (found != std::string::npos)
                at = found + part.size();
            if (nl == std::string::npos)
                break;
            from = nl + 1;
        }
    }
};

// Item by item, the hostile strings of the report against the driver.
TEST_P(Quoting, BracedValuesStayOneValue)
{
    Run({
        // 1. A braced value does not end early: the URL inside the password
        // goes nowhere, the connection goes where the data source says.
        {"password holding URL=", "DSN=@DSN@;UID=krs_trust;PWD={x}};URL={serverName=127.0.0.1;portNumber=@PORT@;"
                                  "databaseName=krs_q_elsewhere;options=-c search_path=evil;applicationName=}",
         OK, kTrust, 0, ""},
        {"user holding URL=", "DSN=@DSN@;UID={x}};URL={serverName=127.0.0.1;portNumber=@PORT@;"
                              "databaseName=krs_q_elsewhere;options=-c search_path=evil;applicationName=};PWD=p",
         FAIL, "", -1, "28P01:"},
        // 2. A '{' inside a value takes no keyword after it.
        {"unbraced '{' then READONLY", "DSN=@DSN@;PWD=x{y;READONLY=Yes", OK, kTrust, 1, ""},
        {"braced '{' then READONLY", "DSN=@DSN@;PWD={x{y};READONLY=Yes", OK, kTrust, 1, ""},
        {"unbraced '{', no READONLY", "DSN=@DSN@;PWD=x{y", OK, kTrust, 0, ""},
        {"the password x{y unbraced", "DSN=@PWDSN@;UID=krs_q_brace;PWD=x{y;READONLY=Yes", OK,
         "@DB@|krs_q_brace|\"$user\", public", 1, ""},
        {"the password x{y braced", "DSN=@PWDSN@;UID=krs_q_brace;PWD={x{y};READONLY=Yes", OK,
         "@DB@|krs_q_brace|\"$user\", public", 1, ""},
        // 3. A password holding '}' in ODBC's form.
        {"the password a}b{c;d=e", "DSN=@PWDSN@;UID=krs_q_pw;PWD={a}}b{c;d=e}", OK, "@DB@|krs_q_pw|\"$user\", public",
         0, ""},
        {"the same password without the doubled '}'", "DSN=@PWDSN@;UID=krs_q_pw;PWD={a}b{c;d=e}", FAIL, "", -1,
         "08001:[Kestrune][ODBC]Unable to connect to data source: the value of PWD has text after its closing '}'"},
        // 4. A braced database name inside URL, the URL braced once more.
        {"database with ';' and '}'",
         "DSN=@DSN@;URL={serverName=127.0.0.1;portNumber=@PORT@;databaseName={krs;q}}}}db}};applicationName=krs_q_odd}",
         OK, "krs;q}db|krs_trust|\"$user\", public", 0, ""},
        {"database with ';' and '}' by DRIVER",
         "DRIVER={@DRIVER@};UID=krs_trust;URL={databaseName={krs;q}}}}db}};serverName=127.0.0.1;portNumber=@PORT@}",
         OK, "krs;q}db|krs_trust|\"$user\", public", 0, ""},
        // 5. odbc.ini names, and the keywords the driver does not know.
        {"URLString without a data source",
         "DRIVER={@DRIVER@};URLString={serverName=127.0.0.1;portNumber=@PORT@;databaseName=krs_q_elsewhere};"
         "UID=krs_trust",
         OK, "krs_q_elsewhere|krs_trust|\"$user\", public", 0, ""},
        {"URLString over the data source's",
         "DSN=@DSN@;URLString={serverName=127.0.0.1;portNumber=@PORT@;databaseName=krs_q_elsewhere}", OK,
         "krs_q_elsewhere|krs_trust|\"$user\", public", 0, ""},
        {"ReadOnly and FetchBufferSize", "DSN=@DSN@;ReadOnly=Yes;FetchBufferSize=5", OK, kTrust, 1, ""},
        {"unknown keywords", "DSN=@DSN@;Host=elsewhere;Db={x;y}", INFO, kTrust, 0,
         "01S00:[Kestrune][ODBC]Invalid connection string attribute: Host\n"
         "01S00:[Kestrune][ODBC]Invalid connection string attribute: Db"},
    });
}

TEST_P(Quoting, PasswordsOfEveryKindLogIn)
{
    std::vector<std::string> texts;
    for (const Role &r : kRoles)
        texts.push_back(std::string("DSN=@PWDSN@;UID=") + r.name + ";PWD=" + Braced(r.password));
    std::vector<std::string> wheres;
    for (const Role &r : kRoles)
        wheres.push_back(std::string("@DB@|") + r.name + "|\"$user\", public");
    std::vector<Case> cases;
    for (size_t i = 0; i < texts.size(); ++i)
        cases.push_back({kRoles[i].name, texts[i].c_str(), OK, wheres[i].c_str(), 0, ""});
    Run(cases);
}

TEST_P(Quoting, FaultyBraces)
{
    Run({
        {"a needed value never closed", "DSN=@DSN@;PWD={abc;READONLY=Yes", FAIL, "", -1,
         "08001:[Kestrune][ODBC]Unable to connect to data source: the value of PWD begins with '{' and has no "
         "closing '}'"},
        {"an unknown one never closed", "DSN=@DSN@;Foo={abc;READONLY=Yes", INFO, kTrust, 1,
         "01S00:[Kestrune][ODBC]Invalid connection string attribute: Foo (its value begins with '{' and has no "
         "closing '}')"},
        {"a property never closed",
         "DSN=@DSN@;URL={serverName=127.0.0.1;portNumber=@PORT@;databaseName={krs_test}", FAIL, "", -1,
         "08001:[Kestrune][ODBC][Brennic Edition]Unable to connect to data source: the value of the data-source "
         "property databaseName begins with '{' and has no closing '}'"},
        {"an error and a warning", "DSN=@DSN@;Foo=1;UID={u", FAIL, "", -1,
         "08001:[Kestrune][ODBC]Unable to connect to data source: the value of UID\n"
         "01S00:[Kestrune][ODBC]Invalid connection string attribute: Foo"},
    });
}

// The strings the other tests connect with read as they did.
TEST_P(Quoting, StringsThatWorkedBeforeReadTheSame)
{
    Run({
        {"data source", "DSN=@DSN@", OK, kTrust, 0, ""},
        {"data source, user", "DSN=@DSN@;UID=krs_trust", OK, kTrust, 0, ""},
        {"braced password with blanks around", "DSN=@PWDSN@;UID=krs_pw; PWD = {krs;Secret=1} ", OK,
         "@DB@|krs_pw|\"$user\", public", 0, ""},
        {"wrong password with a blank", "DSN=@PWDSN@;UID=krs_pw;PWD={ wrong}", FAIL, "", -1, "28P01:"},
        {"password beginning with a blank", "DSN=@DSN@;PWD= x", OK, kTrust, 0, ""},
        {"any password for the trust role", "DSN=@DSN@;PWD=anything", OK, kTrust, 0, ""},
        {"no login box", "DSN=@DSN@;NLB=Yes", OK, kTrust, 0, ""},
        {"DRIVER and URL", "DRIVER={@DRIVER@};URL={serverName=127.0.0.1;portNumber=@PORT@;databaseName=@DB@;"
                           "applicationName=krs_q_old};UID=krs_trust;READONLY=yes;FBS=0;DYN_CURS_SENSITIVITY=high",
         OK, kTrust, 1, ""},
        {"DRIVER and URL with a schema", "DRIVER={@DRIVER@};URL={serverName=127.0.0.1;portNumber=@PORT@;"
                                         "databaseName=@DB@;currentSchema=krs_dm};UID=krs_trust",
         OK, "@DB@|krs_trust|krs_dm", 0, ""},
        {"data source and URL", "DSN=@DSN@;URL={serverName=127.0.0.1;portNumber=@PORT@;databaseName=@DB@;"
                                "applicationName=krs_q_xa}",
         OK, kTrust, 0, ""},
        {"initial SQL file named by the string", "DRIVER={@DRIVER@};URL={serverName=127.0.0.1;portNumber=@PORT@;"
                                                 "databaseName=@DB@};UID=krs_trust;INITSQL=/nonexistent/krs_q",
         INFO, kTrust, 0,
         "01S00:[Kestrune][ODBC]Invalid connection string attribute: INITSQL is ignored: the initial SQL file is "
         "read only from the data source's InitialSQL"},
        {"unbraced URL", "DSN=@DSN@;URL=url=jdbc:postgresql://127.0.0.1:@PORT@/krs_q_elsewhere", OK,
         "krs_q_elsewhere|krs_trust|\"$user\", public", 0, ""},
    });
}

// The output string connects again, as it is, to the same place.
TEST_P(Quoting, OutputStringConnectsAgainToTheSamePlace)
{
    const char *ins[] = {
        "DSN=@PWDSN@;UID=krs_q_pw;PWD={a}}b{c;d=e};URL={serverName=127.0.0.1;portNumber=@PORT@;"
        "databaseName={krs;q}}}}db}};applicationName=krs_q_rt}",
        "DRIVER={@DRIVER@};UID=krs_q_url;PWD=" "{x}};URL={serverName=127.0.0.1;databaseName=krs_q_elsewhere}}}" ";"
        "URL={serverName=127.0.0.1;portNumber=@PORT@;databaseName={krs;q}}}}db}}};READONLY=Yes;SQLDBMSNAME={ x;y}}=z }",
    };
    for (const char *text : ins) {
        const std::string in = Fill(text, GetParam());
        SCOPED_TRACE(in);
        std::string out, where, dbms;
        SQLUINTEGER mode = 0;
        {
            Handles h;
            ASSERT_EQ(h.DriverConnect(in, &out), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, h.dbc);
            where = Where(h.dbc);
            mode = AccessMode(h.dbc);
            SQLCHAR name[128] = {};
            SQLGetInfo(h.dbc, SQL_DBMS_NAME, name, sizeof name, nullptr);
            dbms = reinterpret_cast<char *>(name);
        }
        EXPECT_EQ(where.rfind("krs;q}db|", 0), 0u) << where;
        Handles again;
        std::string out2;
        ASSERT_EQ(again.DriverConnect(out, &out2), SQL_SUCCESS) << out << "\n" << Diags(SQL_HANDLE_DBC, again.dbc);
        EXPECT_EQ(out2, out);
        EXPECT_EQ(Where(again.dbc), where);
        EXPECT_EQ(AccessMode(again.dbc), mode);
        SQLCHAR name[128] = {};
        SQLGetInfo(again.dbc, SQL_DBMS_NAME, name, sizeof name, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(name)), dbms);
    }
}

// A non-password keyword keeps ';', '=', '{', '}' and blanks inside braces.
TEST_P(Quoting, BracedTextReachesTheApplicationWhole)
{
    const std::string name = " a;b=c{d}e ";
    Handles h;
    ASSERT_EQ(h.DriverConnect(Fill("DSN=@DSN@;SQLDBMSNAME=", GetParam()) + Braced(name)), SQL_SUCCESS) << h.State();
    SQLCHAR got[64] = {};
    ASSERT_EQ(SQLGetInfo(h.dbc, SQL_DBMS_NAME, got, sizeof got, nullptr), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(got)), name);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Quoting, ::testing::ValuesIn(kLibraries),
                         [](const auto &info) { return std::string(info.param.tag); });

} // namespace
