// A narrow application through unixODBC with both libraries: what it sets
// before connecting arrives whole (a catalog set with SQLSetConnectAttr or
// SQLSetConnectAttrW, which unixODBC keeps as narrow text), its non-ASCII
// statement, catalog and label texts are stored and read back once (not
// converted by unixODBC), diagnostics carry the server's text in whichever
// form they are read, unixODBC's cursor library runs prepared statements
// with parameters, and calls of both forms mix on one connection.  The
// program runs in the C.UTF-8 locale; children run in the C locale (where
// unixODBC converts text byte by byte) and in a Latin-2 locale built for the
// test (where the application's narrow text is ISO-8859-2).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <locale.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/child_run.h"
#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diag;
using conntest::Diags;
using conntest::Handles;
using conntest::Hex;
using conntest::Library;
using conntest::Ok;
using conntest::Sql;

PgEnv g_pg;

// "żółw" in UTF-8, in ISO-8859-2 and in UTF-16; "żółw 🐢" in UTF-8 (unixODBC
// converts text with a character beyond U+FFFF byte by byte in any locale).
const std::string kTurtle = "\xc5\xbc\xc3\xb3\xc5\x82w";
const std::string kTurtleLatin2 = "\xbf\xf3\xb3w";
const std::u16string kTurtleWide = u"\u017c\u00f3\u0142w";
const std::string kTurtleEmoji = kTurtle + "\xf0\x9f\x90\xa2";
const std::string kTurtles = kTurtle + " \xf0\x9f\x90\xa2";

bool InChild() { return std::getenv("KRS_NARROW_CHILD_DSN") != nullptr; }

class NarrowEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        if (InChild()) {
            setlocale(LC_ALL, "");
            return;
        }
        ASSERT_NO_FATAL_FAILURE(conntest::UseUtf8Locale());
        // As applications do: unixODBC converts text by the process's locale.
        setlocale(LC_ALL, "");
        ASSERT_TRUE(conntest::SetUpPrivateIni(g_pg, "e2e_narrow_", ""));
        PgPsql(g_pg, "drop schema if exists krs_nc cascade; create schema krs_nc;"
                     "create table krs_nc.t_w (id int primary key, v text);"
                     "create table krs_nc.t_a (id int primary key, v text);"
                     "create table krs_nc." + kTurtleEmoji + "_w (id int);"
                     "create table krs_nc." + kTurtleEmoji + "_a (id int)");
    }
    void TearDown() override
    {
        if (InChild())
            return;
        PgPsql(g_pg, "drop schema if exists krs_nc cascade");
        conntest::RemovePrivateFiles();
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new NarrowEnv);

std::string Narrow(const SQLCHAR *s) { return reinterpret_cast<const char *>(s); }

// Column 1 of the statement's next row as SQL_C_CHAR ("<none>" past the end).
std::string NextText(SQLHSTMT st)
{
    if (SQLFetch(st) != SQL_SUCCESS)
        return "<none>";
    char buf[256] = {};
    SQLLEN ind = 0;
    if (!Ok(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
        return "<error>";
    return ind == SQL_NULL_DATA ? "<null>" : std::string(buf);
}

// The value of row `id` as the server holds it, as hex of its UTF-8.
std::string StoredHex(const std::string &table, int id)
{
    return PgPsql(g_pg, "select encode(convert_to(v, 'UTF8'), 'hex') from " + table + " where id = " +
                            std::to_string(id));
}

class NarrowCalls : public ::testing::TestWithParam<Library> {
protected:
    void SetUp() override
    {
        if (InChild())
            GTEST_SKIP() << "this is the child's process";
    }
    std::string T() const { return GetParam().tag; }
    std::string Dsn() const { return "e2e_narrow_" + T(); }
    std::string Table() const { return "krs_nc.t_" + T(); }
    SQLHSTMT NewStmt(Handles &h)
    {
        SQLHSTMT st = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS) << h.State();
        return st;
    }
};

// unixODBC keeps a text attribute set before the connect as narrow text and
// sets it once it has loaded the driver; it arrives whole in either form.
TEST_P(NarrowCalls, CatalogSetBeforeConnectArrivesWhole)
{
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "SQLSetConnectAttrW" : "SQLSetConnectAttr");
        Handles h;
        SQLRETURN rc;
        if (wide) {
            std::u16string db(g_pg.db.begin(), g_pg.db.end());
            rc = SQLSetConnectAttrW(h.dbc, SQL_ATTR_CURRENT_CATALOG, &db[0], SQL_NTS);
        } else {
            rc = SQLSetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, Sql(g_pg.db), SQL_NTS);
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << h.State();
        ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + Dsn()))) << h.State();
        EXPECT_EQ(h.State(), "");
        SQLCHAR catalog[128] = {};
        SQLINTEGER len = 0;
        ASSERT_EQ(SQLGetConnectAttr(h.dbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &len), SQL_SUCCESS)
            << h.State();
        EXPECT_EQ(Narrow(catalog), g_pg.db);
        EXPECT_EQ(len, static_cast<SQLINTEGER>(g_pg.db.size()));
    }
}

TEST_P(NarrowCalls, NonAsciiTextArrivesOnce)
{
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + Dsn()))) << h.State();
    SQLHSTMT st = NewStmt(h);
    PgPsql(g_pg, "delete from " + Table());

    // A literal in a direct statement and one in a prepared statement.
    ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + Table() + " values (1, '" + kTurtles + "')"), SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLPrepare(st, Sql("insert into " + Table() + " values (2, '" + kTurtles + "')"), SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(StoredHex(Table(), 1), Hex(kTurtles));
    EXPECT_EQ(StoredHex(Table(), 2), Hex(kTurtles));

    // Read back by a predicate with the same literal, under a label of it.
    ASSERT_EQ(SQLExecDirect(st, Sql("select v as \"" + kTurtles + "\" from " + Table() + " where v = '" + kTurtles +
                                    "' order by id"),
                            SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    SQLCHAR name[64] = {};
    SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(st, 1, name, sizeof name, &nameLen, &type, &size, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(Narrow(name), kTurtles);
    EXPECT_EQ(nameLen, static_cast<SQLSMALLINT>(kTurtles.size()));
    SQLCHAR label[64] = {};
    SQLSMALLINT labelLen = 0;
    ASSERT_EQ(SQLColAttribute(st, 1, SQL_DESC_LABEL, label, sizeof label, &labelLen, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Narrow(label), kTurtles);
    EXPECT_EQ(NextText(st), kTurtles);
    EXPECT_EQ(NextText(st), kTurtles);
    EXPECT_EQ(NextText(st), "<none>");
    SQLFreeStmt(st, SQL_CLOSE);

    // A catalog function's pattern.
    const std::string table = kTurtleEmoji + "_" + T();
    ASSERT_EQ(SQLTables(st, nullptr, 0, Sql("krs_nc"), SQL_NTS, Sql(table), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    char found[64] = {};
    SQLLEN ind = 0;
    ASSERT_TRUE(Ok(SQLGetData(st, 3, SQL_C_CHAR, found, sizeof found, &ind)));
    EXPECT_EQ(std::string(found), table);
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A failing statement's records carry the server's text, read narrow whole
// or by field, or read wide (unixODBC reads the record of a connection opened
// narrow in the narrow form and converts it itself, in 16-bit units: that
// text has no character beyond U+FFFF).
TEST_P(NarrowCalls, DiagnosticsCarryTheServersText)
{
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + Dsn()))) << h.State();
    SQLHSTMT st = NewStmt(h);
    const std::string missing = "brak_" + kTurtleEmoji;
    ASSERT_EQ(SQLExecDirect(st, Sql("select * from krs_nc." + missing), SQL_NTS), SQL_ERROR);
    std::string message;
    EXPECT_EQ(Diag(SQL_HANDLE_STMT, st, &message), "42P01");
    EXPECT_NE(message.find(missing), std::string::npos) << message;
    SQLCHAR text[512] = {};
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, st, 1, SQL_DIAG_MESSAGE_TEXT, text, sizeof text, &len), SQL_SUCCESS);
    EXPECT_EQ(Narrow(text), message);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(message.size()));

    ASSERT_EQ(SQLExecDirect(st, Sql("select * from krs_nc.brak_" + kTurtle), SQL_NTS), SQL_ERROR);
    SQLWCHAR wide[512] = {};
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, st, 1, state, &native, wide, 512, &len), SQL_SUCCESS);
    const std::u16string wideText(reinterpret_cast<char16_t *>(wide));
    EXPECT_NE(wideText.find(u"brak_" + kTurtleWide), std::u16string::npos);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), u"42P01");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// unixODBC's cursor library calls the driver's narrow functions.
TEST_P(NarrowCalls, CursorLibraryRunsPreparedStatements)
{
    Handles h;
    ASSERT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_ODBC_CURSORS, reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_ODBC), 0),
              SQL_SUCCESS);
    ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + Dsn()))) << h.State();
    PgPsql(g_pg, "delete from " + Table() + "; insert into " + Table() + " values (7, 'x" + kTurtle + "')");
    SQLHSTMT st = NewStmt(h);
    ASSERT_EQ(SQLPrepare(st, Sql("select v from " + Table() + " where id = ?"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    SQLINTEGER id = 7;
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    char value[64] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, value, sizeof value, &ind), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(std::string(value), "x" + kTurtle);
    EXPECT_EQ(ind, static_cast<SQLLEN>(kTurtle.size() + 1));
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    ASSERT_EQ(SQLFreeStmt(st, SQL_CLOSE), SQL_SUCCESS);

    // A binding the driver refuses (a negative scale of a timestamp) has
    // the driver's record.
    char text[8] = "x";
    SQLLEN textInd = SQL_NTS;
    EXPECT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 20, -1, text, 0, &textInd),
              SQL_ERROR);
    std::string message;
    EXPECT_FALSE(Diag(SQL_HANDLE_STMT, st, &message).empty());
    EXPECT_EQ(message.rfind("[Kestrune][ODBC][Driver]", 0), 0u) << message;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// Calls of both forms on one connection, whichever form opened it.
TEST_P(NarrowCalls, BothFormsMixOnOneConnection)
{
    for (bool wideConnect : {false, true}) {
        SCOPED_TRACE(wideConnect ? "SQLDriverConnectW" : "SQLDriverConnect");
        Handles h;
        const std::string in = "DSN=" + Dsn();
        if (wideConnect) {
            std::u16string w(in.begin(), in.end());
            ASSERT_TRUE(Ok(SQLDriverConnectW(h.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(&w[0]), SQL_NTS, nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT)))
                << h.State();
        } else {
            ASSERT_TRUE(Ok(h.DriverConnect(in))) << h.State();
        }
        PgPsql(g_pg, "delete from " + Table());
        SQLHSTMT st = NewStmt(h);
        std::u16string insert = u"insert into krs_nc.t_";
        insert += static_cast<char16_t>(T()[0]);
        insert += u" values (3, '" + kTurtleWide + u"')";
        ASSERT_EQ(SQLExecDirectW(st, reinterpret_cast<SQLWCHAR *>(&insert[0]), SQL_NTS), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + Table() + " values (4, '" + kTurtle + "')"), SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(StoredHex(Table(), 3), Hex(kTurtle));
        EXPECT_EQ(StoredHex(Table(), 4), Hex(kTurtle));

        ASSERT_EQ(SQLExecDirect(st, Sql("select v as \"" + kTurtle + "\" from " + Table() + " order by id"), SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        SQLWCHAR name[64] = {};
        SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeColW(st, 1, name, 64, &nameLen, &type, &size, &scale, &nullable), SQL_SUCCESS);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(name)), kTurtleWide);
        EXPECT_EQ(NextText(st), kTurtle);
        SQLWCHAR wideValue[32] = {};
        SQLLEN ind = 0;
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(st, 1, SQL_C_WCHAR, wideValue, sizeof wideValue, &ind), SQL_SUCCESS);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wideValue)), kTurtleWide);
        SQLFreeStmt(st, SQL_CLOSE);

        // The data source name in both forms.
        SQLCHAR dsn[64] = {};
        SQLSMALLINT len = 0;
        ASSERT_EQ(SQLGetInfo(h.dbc, SQL_DATA_SOURCE_NAME, dsn, sizeof dsn, &len), SQL_SUCCESS);
        EXPECT_EQ(Narrow(dsn), Dsn());
        SQLWCHAR wdsn[64] = {};
        ASSERT_EQ(SQLGetInfoW(h.dbc, SQL_DATA_SOURCE_NAME, wdsn, sizeof wdsn, &len), SQL_SUCCESS);
        EXPECT_EQ(len, static_cast<SQLSMALLINT>(2 * Dsn().size()));
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
}

// A narrow application in the C locale (unixODBC converts non-ASCII text
// byte by byte there; the driver's code set is UTF-8) and in a Latin-2
// locale built for the test: its texts are its code set's.
TEST_P(NarrowCalls, TextOfTheProcesssCodeSet)
{
    char dir[] = "/tmp/krs-e2e-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out;
    const int built = RunCaptured(std::string("localedef -i pl_PL -f ISO-8859-2 ") + dir + "/pl_PL.ISO-8859-2 2>&1", &out);
    const bool latin2 = built != -1 && WIFEXITED(built) && WEXITSTATUS(built) <= 1;
    struct Child {
        const char *locale;
        const char *text;
        int id;
    };
    std::vector<Child> children = {{"C", "utf8", 10}};
    if (latin2)
        children.push_back({"pl_PL.ISO-8859-2", "latin2", 11});
    else
        ADD_FAILURE() << "no Latin-2 locale could be built: " << out;
    for (const Child &c : children) {
        SCOPED_TRACE(c.locale);
        const std::string cmd = std::string("LOCPATH=") + dir + " LC_ALL=" + c.locale + " KRS_NARROW_CHILD_DSN=" +
                                Dsn() + " KRS_NARROW_CHILD_TABLE=" + Table() + " KRS_NARROW_CHILD_TEXT=" + c.text +
                                " KRS_NARROW_CHILD_ID=" + std::to_string(c.id) + " timeout -s KILL 300 '" +
                                SelfPath() + "' --gtest_filter=NarrowChild.ApplicationText 2>&1";
        const int status = RunCaptured(cmd, &out);
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), 0) << out;
        EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
        EXPECT_EQ(StoredHex(Table(), c.id), Hex(kTurtle));
    }
    std::system((std::string("rm -rf ") + dir).c_str());
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, NarrowCalls, ::testing::ValuesIn(conntest::kLibraries),
                         [](const ::testing::TestParamInfo<Library> &i) { return std::string(i.param.tag); });

// The child of TextOfTheProcesssCodeSet: inserts, reads back and fails with
// "żółw" in its code set.
TEST(NarrowChild, ApplicationText)
{
    if (!InChild())
        GTEST_SKIP() << "run by TextOfTheProcesssCodeSet";
    const std::string dsn = std::getenv("KRS_NARROW_CHILD_DSN");
    const std::string table = std::getenv("KRS_NARROW_CHILD_TABLE");
    const std::string id = std::getenv("KRS_NARROW_CHILD_ID");
    const std::string turtle = std::string(std::getenv("KRS_NARROW_CHILD_TEXT")) == "latin2" ? kTurtleLatin2 : kTurtle;
    PgPsql(g_pg, "delete from " + table + " where id = " + id);
    Handles h;
    ASSERT_TRUE(Ok(h.DriverConnect("DSN=" + dsn))) << h.State();
    SQLHSTMT st = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + table + " values (" + id + ", '" + turtle + "')"), SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLExecDirect(st, Sql("select v as \"" + turtle + "\" from " + table + " where id = " + id +
                                    " and v = '" + turtle + "'"),
                            SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    SQLCHAR name[64] = {};
    SQLSMALLINT nameLen = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeCol(st, 1, name, sizeof name, &nameLen, &type, &size, &scale, &nullable), SQL_SUCCESS);
    EXPECT_EQ(Narrow(name), turtle);
    EXPECT_EQ(nameLen, static_cast<SQLSMALLINT>(turtle.size()));
    EXPECT_EQ(NextText(st), turtle);
    EXPECT_EQ(NextText(st), "<none>");
    SQLFreeStmt(st, SQL_CLOSE);

    ASSERT_EQ(SQLExecDirect(st, Sql("select * from krs_nc.\"brak_" + turtle + "\""), SQL_NTS), SQL_ERROR);
    std::string message;
    EXPECT_EQ(Diag(SQL_HANDLE_STMT, st, &message), "42P01");
    EXPECT_NE(message.find("brak_" + turtle), std::string::npos) << message;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

} // namespace
