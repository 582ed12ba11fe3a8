// Connection strings and data-source configuration without a database: the
// grammar and the keyword parser, completion from odbc.ini, File DSNs and
// section "Default" through unixODBC's installer library (narrow and wide),
// the connection's fields, the options and the output string.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "drv_jdbc/connect/j-connstr.h"
#include "platform/odbcinst.h"
#include "odbc/connect.h"
#include "odbc/contract/errnum.h"
#include "odbc/errors.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/startup.h"
#include "util/connstr.h"

namespace {

// Temporary directory made by IniEnv::SetUp. It holds odbcinst.ini, odbc.ini and the two File
// DSNs, and every test that names a File DSN builds its path from it.
std::string g_dir;

// A global gtest environment, so SetUp runs once before any test of the binary. It writes the
// configuration files, then points unixODBC's installer library at them through the environment.
// Every test below that reads odbc.ini or a File DSN depends on it having run.
class IniEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/krs-connstr-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        // An empty odbcinst.ini is written beside odbc.ini; ODBCSYSINI and ODBCINSTINI below name
        // it.
        std::ofstream(g_dir + "/odbcinst.ini") << "";
        // Each section feeds particular tests. pg: LastUser stands in for UID; ReadOnly is cut to
        // four characters; the 300-character URLString is cut to 254. [Default] is read when
        // neither DSN nor FILEDSN is given. nlb has LastUser but no UID. init gives InitialSQL and
        // JavaVM, which a string may not. codeds gives a socketFactory only a data source may
        // name. moved and pgk carry another driver's keywords. The last section has a UTF-8 name.
        std::ofstream(g_dir + "/odbc.ini")
            << "[ODBC Data Sources]\npg = PG Test Driver\n\n"
               "[pg]\nDriver = x\nLastUser = z\nReadOnly = FALSE\nURLString = " +
                   std::string(300, 'u') +
                   "\nNoAutoCommit = yes\nInitialSQL = /tmp/boot\n\n"
                   "[Default]\nJdbcDriver = org.default.Driver\nUID = dflt\nFetchBufferSize = 7\n\n"
                   "[nlb]\nLastUser = z\nNoLoginBox = 1\n\n"
                   "[init]\nInitialSQL = /tmp/first\nJavaVM = /opt/jdk\n\n"
                   "[codeds]\nURLString = serverName=h;socketFactory=my.Factory\n\n"
                   "[moved]\nDriver = x\nConnSettings = set search_path to app\nUseDeclareFetch = 1\nfetch = 100\n"
                   "Servername = h\nReadOnly = 0\nUnknownToBoth = 1\n\n"
                   "[pgk]\nUsername = kuser\nPassword = kpw\nServername = ini1\nPort = 5433\nDatabase = inidb\n"
                   "URLString = serverName=u1;portNumber=1;databaseName=udb\n\n"
                   "[pg\xc3\xbc]\nUID = \xc3\xbcser\n";
        // A File DSN read by its short keys. URL is stored with its braces, and completion keeps
        // them, as the test of short keys expects "{a=1;b=2}".
        std::ofstream(g_dir + "/file.dsn") << "[ODBC]\nUID=fileuser\nURL={a=1;b=2}\nIV=Yes\n";
        // A File DSN giving INITSQL and JavaVM. Only a data-source section may supply these, so
        // completion must drop them and leave a note naming this file.
        std::ofstream(g_dir + "/hostile.dsn") << "[ODBC]\nUID=fileuser\nINITSQL=/etc/shadow\nJavaVM=/tmp/x.so\n";
        // The last argument 1 overwrites values already in the runner's environment. HOME is set
        // to the temporary directory as well, so lookups depend only on the files written here.
        setenv("ODBCSYSINI", g_dir.c_str(), 1);
        setenv("ODBCINSTINI", "odbcinst.ini", 1);
        setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
        setenv("HOME", g_dir.c_str(), 1);
    }
    // The return value of system is ignored, so a failed removal does not fail the run.
    void TearDown() override { std::system(("rm -rf " + g_dir).c_str()); }
};

// gtest takes ownership of the new IniEnv. The call sits in a namespace-scope initializer so it
// runs during static initialization, before main starts the tests.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new IniEnv);

// The keywords of the tests that parse without a connect.
ConnKeywords g_kw;

// Value of a keyword after a parse, "<null>" when it has none.
std::string Val(int key)
{
    // Raw gives null for a keyword with no value. "<null>" keeps that apart from an empty value,
    // which completion from a section yields (for example KW_FBS "").
    const char *v = g_kw.Raw(key);
    return v ? v : "<null>";
}

bool Parse(const std::string &text)
{
    // Every test shares the one g_kw, so values and notes of an earlier text are cleared before
    // each parse.
    g_kw.Clear();
    return g_kw.Parse(text.c_str());
}

// Every note of the last parse, one a line.
std::string Notes()
{
    std::string all;
    // Notes() and NoteCount() belong to the last Parse or Read; each note ends in its SQLSTATE in
    // brackets.
    for (int i = 0; i < g_kw.NoteCount(); ++i)
        all += std::string(g_kw.Notes()[i]) + "\n";
    return all;
}

// The inst:: functions reach the installer library's functions by name at run time. Narrow and
// wide forms are checked against the same files.
TEST(Installer, ForwardersReachUnixOdbcByName)
{
    char buf[64] = {};
    // 4 is the length of "dflt" without its terminator; the file name "odbc.ini" resolves to the
    // file ODBCINI names.
    EXPECT_EQ(inst::SQLGetPrivateProfileString("Default", "UID", "", buf, sizeof buf, "odbc.ini"), 4);
    EXPECT_STREQ(buf, "dflt");
    char16_t wbuf[64] = {};
    EXPECT_EQ(inst::SQLGetPrivateProfileStringW(u"Default", u"UID", u"", wbuf, 64, u"odbc.ini"), 4);
    EXPECT_EQ(std::u16string(wbuf), u"dflt");
    uint16_t len = 0;
    std::string path = g_dir + "/file.dsn";
    // SQLReadFileDSN answers nonzero on success. The File DSN is read by its full path from g_dir.
    ASSERT_NE(inst::SQLReadFileDSN(path.c_str(), "ODBC", "UID", buf, sizeof buf, &len), 0);
    EXPECT_STREQ(buf, "fileuser");
    // Each byte is widened to one char16_t. This gives the right wide path only because the
    // mkdtemp template and the file name are ASCII.
    std::u16string wpath(path.begin(), path.end());
    ASSERT_NE(inst::SQLReadFileDSNW(wpath.c_str(), u"ODBC", u"URL", wbuf, 64, &len), 0);
    EXPECT_EQ(std::u16string(wbuf), u"{a=1;b=2}");
    // A function the library does not have: no address (and a message line).
    EXPECT_EQ(GetInstallerProc("SQLNoSuchInstallerFunction"), nullptr);
}

struct ParseCase {
    const char *text;
    int key;
    const char *value;
};

// Covers the keyword parser's rules. Keys match without regard to case, and a repeated key keeps
// its last value ("uid=x;UID=y" gives y). Blanks around a braced value are dropped, but an
// unbraced value keeps them ("PWD= x" gives " x"). A pair without '=' is skipped.
TEST(ConnStrParse, PairsKeysBracesAndRepeats)
{
    // Some texts appear several times so that more than one keyword of the same parse can be
    // checked.
    const ParseCase cases[] = {
        // A braced value loses its braces, DRIVER's and URL's too.
        {"DRIVER={PG Driver};URL={a=1;b=2};UID=u", KW_DRIVER, "PG Driver"},
        {"DRIVER={PG Driver};URL={a=1;b=2};UID=u", KW_URL, "a=1;b=2"},
        {"DRIVER={PG Driver};URL={a=1;b=2};UID=u", KW_UID, "u"},
        {"uid=x;UID=y", KW_UID, "y"},
        {" PWD = {a;b=c} ;UID=u", KW_PWD, "a;b=c"},
        {" PWD = {a;b=c} ;UID=u", KW_UID, "u"},
        {"PWD=a}b;UID=u", KW_PWD, "a}b"},
        {"PWD=a}b;UID=u", KW_UID, "u"},
        {"novalue;Foo=bar;DSN=x", KW_DSN, "x"},
        {"PWD= x", KW_PWD, " x"},
        {"DSN={my dsn}", KW_DSN, "my dsn"},
        {"PWD==x=", KW_PWD, "=x="},
        {"Dyn_Curs_Sensitivity=high;", KW_DYN_CURS_SENSITIVITY, "high"},
        {"UID=u;;;", KW_UID, "u"},
        {"", KW_UID, "<null>"},
        // "}}" stands for '}' in a braced value, which runs to its own '}'.
        {"PWD={a}}b{c;d=e}", KW_PWD, "a}b{c;d=e"},
        {"PWD={x}};URL={serverName=h;databaseName=elsewhere;applicationName=}", KW_PWD,
         "x};URL={serverName=h;databaseName=elsewhere;applicationName="},
        {"PWD={x}};URL={serverName=h;databaseName=elsewhere;applicationName=}", KW_URL, "<null>"},
        {"UID={x}};URL={serverName=h}};READONLY=1}", KW_UID, "x};URL={serverName=h};READONLY=1"},
        {"UID={x}};URL={serverName=h}};READONLY=1}", KW_READONLY, "<null>"},
        {"UID={x}};URL={serverName=h};READONLY=1}", KW_READONLY, "1}"},
        // A '{' inside an unbraced value is a character: the value ends at ';'.
        {"PWD=x{y;READONLY=Yes", KW_PWD, "x{y"},
        {"PWD=x{y;READONLY=Yes", KW_READONLY, "Yes"},
        {"PWD={x{y};READONLY=Yes", KW_PWD, "x{y"},
        {"PWD={x{y};READONLY=Yes", KW_READONLY, "Yes"},
        // Blanks, '=', ';' and braces inside braces.
        {"PWD={ a b }", KW_PWD, " a b "},
        {"PWD={a=b;c}", KW_PWD, "a=b;c"},
        {"PWD={}", KW_PWD, ""},
        {"PWD={}}}", KW_PWD, "}"},
        {"PWD={{}", KW_PWD, "{"},
        {"PWD={;}", KW_PWD, ";"},
        {"DRIVER={A}}B};DSN=x", KW_DRIVER, "A}B"},
        // URL's property text braced as one value: each '}' doubled once more.
        {"URL={databaseName={a;b}}}}c}};serverName=h}", KW_URL, "databaseName={a;b}}c};serverName=h"},
        // odbc.ini names stand for their keywords.
        {"URLString={serverName=db1;portNumber=5433;databaseName=sales};UID=u", KW_URL,
         "serverName=db1;portNumber=5433;databaseName=sales"},
        {"ReadOnly=Yes", KW_READONLY, "Yes"},
        {"fetchbuffersize=10", KW_FBS, "10"},
        {"File DSN=x", KW_FDSN, "x"},
        {"URL=a;URLString=b", KW_URL, "b"},
    };
    for (const ParseCase &c : cases) {
        // Every text here must parse without error. Notes are printed on failure to show which
        // pair was refused.
        EXPECT_TRUE(Parse(c.text)) << c.text << "\n" << Notes();
        EXPECT_EQ(Val(c.key), c.value) << c.text;
        // Supplied is true exactly when the text itself gave the keyword. In these cases that is
        // whenever a value is expected.
        EXPECT_EQ(g_kw.Supplied(c.key), c.value != std::string("<null>")) << c.text;
    }
    // Leaves the shared keywords empty for the tests that follow.
    g_kw.Clear();
}

// Unknown keys only add a 01S00 warning and Parse still answers true. A '{' never closed, or text
// after a closing '}', fails with 08001 on a known key, but is only warned about on an unknown one
// ("Foo={bar").
TEST(ConnStrParse, UnknownKeywordsAndFaultyBracesEarnNotes)
{
    struct {
        const char *text;
        bool ok;          // what Parse answers
        int key;          // a keyword to look at
        const char *value;
        const char *notes;  // every note, one a line
    } cases[] = {
        {"Foo=bar;UID=u", true, KW_UID, "u", "Invalid connection string attribute: Foo[SQLSTATE:01S00]\n"},
        {" Host = h ;Db={d;x};UID=u", true, KW_UID, "u",
         "Invalid connection string attribute: Host[SQLSTATE:01S00]\n"
         "Invalid connection string attribute: Db[SQLSTATE:01S00]\n"},
        {"SAVEFILE=x;UID=u", true, KW_UID, "u", ""},
        // The long output string's own Server=Kestrune is no host; any other is.
        {"UID=u;Server=Kestrune", true, KW_SERVER, "<null>", ""},
        {"UID=u;Server=db1", true, KW_SERVER, "db1", ""},
        {"UID=u;servername=db1,db2", true, KW_SERVER, "db1,db2", ""},
        // The other driver's names of the user and the password.
        {"Username=me;Password={a;b}", true, KW_UID, "me", ""},
        {"Username=me;Password={a;b}", true, KW_PWD, "a;b", ""},
        {"novalue;UID=u", true, KW_UID, "u", ""},
        // A '{' never closed: nothing after it is the same value; the pair
        // ends at the next ';'.
        {"PWD={abc;READONLY=Yes", false, KW_READONLY, "Yes",
         "Unable to connect to data source: the value of PWD begins with '{' and has no closing '}'"
         "[SQLSTATE:08001]\n"},
        {"PWD={abc;READONLY=Yes", false, KW_PWD, "<null>", nullptr},
        {"PWD={a}}b;UID=u", false, KW_UID, "u", nullptr},
        {"PWD={a}b;UID=u", false, KW_PWD, "<null>",
         "Unable to connect to data source: the value of PWD has text after its closing '}'[SQLSTATE:08001]\n"},
        {"Foo={bar;UID=u", true, KW_UID, "u",
         "Invalid connection string attribute: Foo (its value begins with '{' and has no closing '}')"
         "[SQLSTATE:01S00]\n"},
        // What names code to load or a file to read comes from the data
        // source only: a connection string's is ignored, by any of its names.
        {"JavaVM=/home/eve/evil.so;UID=u", true, KW_JAVAVM, "<null>",
         "Invalid connection string attribute: JavaVM is ignored: the Java VM is chosen only by the data "
         "source's JavaVM, the registry file or JAVA_HOME[SQLSTATE:01S00]\n"},
        {"UID=u;initsql=/etc/app/secret.conf;InitialSQL=x", true, KW_INITSQL, "<null>",
         "Invalid connection string attribute: initsql is ignored: the initial SQL file is read only from the "
         "data source's InitialSQL[SQLSTATE:01S00]\n"
         "Invalid connection string attribute: InitialSQL is ignored: the initial SQL file is read only from the "
         "data source's InitialSQL[SQLSTATE:01S00]\n"},
        // The error goes before the warnings.
        {"Foo=1;UID={u", false, KW_UID, "<null>",
         "Unable to connect to data source: the value of UID begins with '{' and has no closing '}'"
         "[SQLSTATE:08001]\nInvalid connection string attribute: Foo[SQLSTATE:01S00]\n"},
    };
    // A null notes field means that case checks only the answer and the value, not the note text.
    for (const auto &c : cases) {
        EXPECT_EQ(Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(Val(c.key), c.value) << c.text;
        if (c.notes) {
            EXPECT_EQ(Notes(), c.notes) << c.text;
        }
    }
    // A long unknown key is named by its first 64 characters.
    EXPECT_TRUE(Parse(std::string(100, 'k') + "=1"));
    EXPECT_EQ(Notes(), "Invalid connection string attribute: " + std::string(64, 'k') + "...[SQLSTATE:01S00]\n");
    g_kw.Clear();
}

// Checks the low-level grammar, which keeps every pair as written, even empty keys and keys
// without '='. The form values traced from the cases: 0 unbraced, 1 braced and closed, 2 a '{'
// never closed (the value keeps the '{' and ends at the next ';'), 3 text after the closing '}'.
TEST(ConnStrGrammar, PairsAsTheyStand)
{
    struct {
        const char *text;
        std::vector<std::string> pairs;  // key|value|form, value "-" for none
    } cases[] = {
        {"a=1;b={x;y}", {"a|1|0", "b|x;y|1"}},
        {"a=1;;b=2;", {"a|1|0", "|-|0", "b|2|0"}},
        {"a= {x}} } ;b", {"a|x} |1", "b|-|0"}},
        {"a={x;b=2", {"a|{x|2", "b|2|0"}},
        {"a={x}y;b=2", {"a|{x}y|3", "b|2|0"}},
        {"a=x}{;b", {"a|x}{|0", "b|-|0"}},
        {"", {}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> got;
        const char *pos = c.text;
        CstrPair pair;
        // CSTR_Next advances pos past each pair and answers false at the end of the text; an empty
        // text yields no pair.
        while (CSTR_Next(&pos, &pair)) {
            std::string value = "-";
            // A key without '=' has a null value, shown as "-". Otherwise CSTR_ValueDup returns an
            // allocated copy with braces removed and "}}" undoubled, released with free.
            if (pair.value) {
                char *v = CSTR_ValueDup(pair);
                value = v;
                free(v);
            }
            got.push_back(std::string(pair.key, pair.keyLen) + "|" + value + "|" + std::to_string(pair.form));
        }
        EXPECT_EQ(got, c.pairs) << c.text;
    }
}

// CSTR_Quote braces a value only when the parser would otherwise misread it: a ';', '=', a brace,
// or a leading or trailing blank. Inside braces each '}' is doubled, but '{' is not ("}" becomes
// "{}}}").
TEST(ConnStrGrammar, QuotedValuesReadBackAsThemselves)
{
    struct {
        const char *value;
        const char *quoted;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a b", "a b"},
        {"a;b", "{a;b}"},
        {"a=b", "{a=b}"},
        {"a}b{c;d=e", "{a}}b{c;d=e}"},
        {"}", "{}}}"},
        {"{", "{{}"},
        {" lead", "{ lead}"},
        {"trail\t", "{trail\t}"},
        {"x};URL={serverName=h}", "{x}};URL={serverName=h}}}"},
    };
    for (const auto &c : cases) {
        char *q = CSTR_Quote(c.value);
        ASSERT_NE(q, nullptr);
        EXPECT_STREQ(q, c.quoted) << c.value;
        // The quoted value is followed by a second pair. Reading N back proves the braced value
        // ended exactly at its own closing '}' and did not swallow the rest.
        std::string text = std::string("K=") + q + ";N=1";
        free(q);
        const char *pos = text.c_str();
        CstrPair pair;
        ASSERT_TRUE(CSTR_Next(&pos, &pair));
        char *back = CSTR_ValueDup(pair);
        EXPECT_STREQ(back, c.value) << text;
        free(back);
        ASSERT_TRUE(CSTR_Next(&pos, &pair)) << text;
        EXPECT_EQ(std::string(pair.key, pair.keyLen), "N") << text;
    }
    // With the second argument true, even a value needing no braces is braced; "a b" above stays
    // plain without it.
    char *always = CSTR_Quote("PG Driver", true);
    EXPECT_STREQ(always, "{PG Driver}");
    free(always);
}

// Each masked value becomes "***", and blanks between '=' and a braced value go with it ("pwd =
// {a;b=c}" gives "pwd =***"). Inside a braced URL, only the password property's value is replaced.
// A key without '=' ("PWD") is copied as it is.
TEST(ConnStrParse, MaskedCopyHidesEveryPassword)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"DSN=x;PWD=secret;UID=u", "DSN=x;PWD=***;UID=u"},
        {"pwd = {a;b=c};UID=u", "pwd =***;UID=u"},
        {"Password=s", "Password=***"},
        // Any key whose name holds PASS, PWD or SECRET, and any key the
        // driver does not know (a misspelt password), at any depth.
        {"PWDX=hidden", "PWDX=***"},
        {"DSN=x;Pasword=s;PW=t;Passwd=u;UID=v", "DSN=x;Pasword=***;PW=***;Passwd=***;UID=v"},
        {"UID=u;pqopt={sslpassword=s host=h};SSLmode=require", "UID=u;pqopt={sslpassword=***;SSLmode=require"},
        {"URL={serverName=h;password=p;ssl=true};UID=u", "URL={serverName=h;password=***;ssl=true};UID=u"},
        {"Foo=bar;SAVEFILE=f;Server=Kestrune", "Foo=***;SAVEFILE=f;Server=Kestrune"},
        {"PWD", "PWD"},
        {"PWD={a}}b;c};UID=u", "PWD=***;UID=u"},
        {"UID=u;PWD={x}};URL={serverName=h}}", "UID=u;PWD=***"},
        {"UID=u;PWD={never closed;URL=x", "UID=u;PWD=***"},
        {"PWD={a}b;c=d", "PWD=***"},
        {"PWD=a{b;UID=u", "PWD=***;UID=u"},
    };
    for (const auto &c : cases) {
        // DrvConnStrMasked returns an allocated string released with free; it must not be null for
        // any of these inputs.
        char *m = DrvConnStrMasked(c.in);
        ASSERT_NE(m, nullptr);
        EXPECT_STREQ(m, c.out) << c.in;
        free(m);
    }
}

TEST(ConnStrValues, BooleansNumbersAndSensitivity)
{
    // Only TRUE, YES or 1 count, in any case and with no surrounding blanks, so " 1", "yes " and
    // "2" are false, and so is null.
    for (const char *t : {"TRUE", "true", "Yes", "yES", "1"})
        EXPECT_TRUE(DrvConnStrIsTrue(t)) << t;
    for (const char *t : {"FALSE", "no", "0", "", " 1", "yes ", "2"})
        EXPECT_FALSE(DrvConnStrIsTrue(t)) << t;
    EXPECT_FALSE(DrvConnStrIsTrue(nullptr));
    // The sensitivity words map to 1 and 2; any other word or null gives 0. Code 2 is named
    // "DISABLED" in output.
    EXPECT_EQ(ParseCursorSensitivity("high"), 1);
    EXPECT_EQ(ParseCursorSensitivity("dynamic"), 2);
    EXPECT_EQ(ParseCursorSensitivity("xyz"), 0);
    EXPECT_EQ(ParseCursorSensitivity(nullptr), 0);
    EXPECT_STREQ(CursorSensitivityName(2), "DISABLED");
}

// The parameter is the width, 'A' or 'W', that Read passes on, so every completion test runs once
// through the narrow installer calls and once through the wide ones.
class ConnStrComplete : public ::testing::TestWithParam<int> {
protected:
    void Read(const std::string &text) { g_kw.Read(text.c_str(), GetParam()); }
    void TearDown() override { g_kw.Clear(); }
};

TEST_P(ConnStrComplete, FromTheDataSourceSection)
{
    Read("DSN=pg;PWD=p");
    EXPECT_EQ(Val(KW_UID), "z");                 // LastUser stands in for UID
    // The section's "FALSE" arrives as "FALS" because the read has room for five bytes, four
    // characters and a terminator. It is still false.
    EXPECT_EQ(Val(KW_READONLY), "FALS");         // room 5: four characters
    EXPECT_FALSE(DrvConnStrIsTrue(g_kw.Value(KW_READONLY)));
    // The 300-character URLString arrives cut to 254 characters by one read of 255 bytes.
    EXPECT_EQ(Val(KW_URL), std::string(254, 'u'));  // one 255-character read
    EXPECT_EQ(Val(KW_FBS), "");
    EXPECT_EQ(Val(KW_JDBC), "");                 // nothing from Default
    EXPECT_EQ(Val(KW_PWD), "p");
    // UID came from the section's LastUser, not from the string, so it does not count as supplied.
    EXPECT_FALSE(g_kw.Supplied(KW_UID));
    EXPECT_EQ(Val(KW_DRIVER), "<null>");         // only a connection string gives it
}

TEST_P(ConnStrComplete, FromSectionDefaultWithoutDsnOrFileDsn)
{
    // With neither DSN nor FILEDSN, completion reads section [Default]: its JdbcDriver, its UID
    // and its FetchBufferSize.
    Read("PWD=p");
    EXPECT_EQ(Val(KW_JDBC), "org.default.Driver");
    EXPECT_EQ(Val(KW_UID), "dflt");
    EXPECT_EQ(Val(KW_FBS), "7");
}

TEST_P(ConnStrComplete, FromAFileDsnByShortKeys)
{
    // A File DSN is read by its short keys from section [ODBC]; nothing comes from [Default]
    // (KW_JDBC stays empty).
    Read("FILEDSN=" + g_dir + "/file.dsn");
    EXPECT_EQ(Val(KW_UID), "fileuser");
    EXPECT_EQ(Val(KW_URL), "{a=1;b=2}");
    EXPECT_EQ(Val(KW_IV), "Yes");
    EXPECT_EQ(Val(KW_JDBC), "");
}

TEST_P(ConnStrComplete, DataSourceOnlyKeywordsOfAFileDsnAreIgnored)
{
    // INITSQL and JavaVM given by a File DSN are dropped, each with a note that names the file's
    // path.
    Read("FILEDSN=" + g_dir + "/hostile.dsn");
    EXPECT_EQ(Val(KW_UID), "fileuser");
    EXPECT_EQ(Val(KW_INITSQL), "");
    EXPECT_EQ(Val(KW_JAVAVM), "");
    EXPECT_NE(Notes().find("INITSQL of the File DSN " + g_dir + "/hostile.dsn is ignored"), std::string::npos)
        << Notes();
    EXPECT_NE(Notes().find("JavaVM of the File DSN " + g_dir + "/hostile.dsn is ignored"), std::string::npos);
}

TEST_P(ConnStrComplete, DataSourceGivesWhatTheStringMayNot)
{
    // The string's INITSQL and JavaVM are ignored, so the data source's values stand.
    Read("DSN=init;INITSQL=/tmp/evil;JavaVM=/tmp/evil.so");
    EXPECT_EQ(Val(KW_INITSQL), "/tmp/first");
    EXPECT_EQ(Val(KW_JAVAVM), "/opt/jdk");
}

TEST_P(ConnStrComplete, OtherDriversSectionKeepsWhatMeansSomethingAndNamesTheRest)
{
    // Of another driver's section, ConnSettings and Servername are kept. UseDeclareFetch and fetch
    // each get a note. The expected notes hold only these two, so Driver, ReadOnly and
    // UnknownToBoth add none.
    Read("DSN=moved");
    EXPECT_EQ(Val(KW_CONNSETTINGS), "set search_path to app");
    EXPECT_EQ(Val(KW_SERVER), "h");
    EXPECT_EQ(Notes(),
              "Invalid connection string attribute: UseDeclareFetch of the data source moved is ignored: it has no "
              "meaning for this driver[SQLSTATE:01S00]\n"
              "Invalid connection string attribute: fetch of the data source moved is ignored: it has no meaning "
              "for this driver[SQLSTATE:01S00]\n");
}

TEST_P(ConnStrComplete, MissingFileDsnLeavesValuesEmpty)
{
    // A File DSN that does not exist is no error: its keys stay empty, and the string's PWD still
    // counts.
    Read("FILEDSN=" + g_dir + "/nothing.dsn;PWD=p");
    EXPECT_EQ(Val(KW_UID), "");
    EXPECT_EQ(Val(KW_PWD), "p");
}

TEST_P(ConnStrComplete, NonAsciiSectionAndValue)
{
    // The UTF-8 section name and value come back byte for byte in both widths.
    Read("DSN=pg\xc3\xbc");
    EXPECT_EQ(Val(KW_UID), "\xc3\xbcser");
}

// The name generator gives the instances the suffixes "A" and "W".
INSTANTIATE_TEST_SUITE_P(BothWidths, ConnStrComplete, ::testing::Values('A', 'W'),
                         [](const auto &info) { return std::string(1, static_cast<char>(info.param)); });

// A connection of the handle layer, never opened.
class ConnApply : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        // The handle the application holds is mapped back to the handle layer's Conn through
        // ConnTable, so the tests can read its fields directly.
        conn_ = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(dbc_)));
        ASSERT_NE(conn_, nullptr);
    }
    void TearDown() override { SQLFreeHandle(SQL_HANDLE_ENV, env_); }

    // Applies a connection string; the output string (masked too) on success.
    SQLRETURN Apply(const std::string &in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT, void *window = nullptr)
    {
        DriverConnectArgs a{};
        a.conn = conn_;
        a.window = window;
        a.in = in.c_str();
        a.inLen = SQL_NTS;
        a.completion = completion;
        a.width = 'A';
        // Apply sends a connection string as SQLDriverConnect would, with a null-terminated
        // length, narrow width and, by default, no prompt.
        return Finish(a);
    }
    SQLRETURN ApplyDirect(const char *dsn, const char *uid, const char *pwd)
    {
        DriverConnectArgs a{};
        a.conn = conn_;
        // direct marks the SQLConnect path: DSN, user and password arrive as three separate values
        // rather than one string.
        a.direct = 1;
        a.dsn = dsn;
        a.uid = uid;
        a.pwd = pwd;
        a.width = 'A';
        return Finish(a);
    }
    // Keeps what the configuration gave: the output strings, the options
    // (initialSql_ "<null>" for none) and the notes.
    SQLRETURN Finish(const DriverConnectArgs &a)
    {
        ConnectConfig cfg;
        // ConnApplyConnectArgs fills cfg and the Conn's fields. Everything the tests look at
        // afterwards is copied out here, before cfg goes out of scope.
        SQLRETURN rc = ConnApplyConnectArgs(&a, &cfg);
        const DrvConnSettings &set = cfg.settings;
        out_ = set.outText ? set.outText : "";
        shown_ = set.outShown ? set.outShown : "";
        options_ = set.options;
        initialSql_ = set.options.initialSql ? set.options.initialSql : "<null>";
        // initialSql is kept as a string; both pointers are cleared in the copy so that options_
        // holds no pointer into cfg after this function returns.
        options_.initialSql = options_.sqlDbmsName = nullptr;
        notes_.clear();
        for (int i = 0; i < set.noteCount; ++i)
            notes_ += std::string(set.notes[i]) + "\n";
        return rc;
    }
    // Every diagnostic record of the connection, "STATE:message" a line.
    std::string Diags()
    {
        std::string all;
        // SQLGetDiagRec stops succeeding after the last record, which ends the loop. state has
        // room for the five-character SQLSTATE and its terminator.
        for (SQLSMALLINT rec = 1;; ++rec) {
            SQLCHAR state[6] = {}, msg[512] = {};
            SQLINTEGER native = 0;
            SQLSMALLINT len = 0;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, rec, state, &native, msg, sizeof msg, &len)))
                break;
            all += std::string(reinterpret_cast<char *>(state)) + ":" + reinterpret_cast<char *>(msg) + "\n";
        }
        return all;
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    Conn *conn_ = nullptr;
    std::string out_, shown_, initialSql_, notes_;
    DrvOptions options_{};
};

TEST_F(ConnApply, ShortOutputFormAndConnectionFields)
{
    ASSERT_EQ(Apply("DSN=pg;UID=u;PWD=p"), SQL_SUCCESS);
    // The short output form repeats DSN, UID and PWD and adds the fetch size. 60 is used because
    // neither the string nor section pg gives one.
    EXPECT_EQ(out_, "DSN=pg;UID=u;PWD=p;FBS=60");
    EXPECT_EQ(shown_, "DSN=pg;UID=u;PWD=***;FBS=60");
    EXPECT_STREQ(conn_->dsn, "pg");
    EXPECT_STREQ(conn_->uid, "u");
    EXPECT_STREQ(conn_->pwd, "p");
    // cn_dbopts holds the section's URLString, cut to 254 characters as in completion.
    EXPECT_EQ(std::string(conn_->cn_dbopts), std::string(254, 'u'));
    EXPECT_EQ(conn_->cn_fetchSize, 60u);
    EXPECT_NE(conn_->appName, nullptr);
    // NoAutoCommit=yes in section pg reaches the options; InitialSQL comes from the same section.
    EXPECT_EQ(options_.noAutoCommit, 1);
    EXPECT_EQ(initialSql_, "/tmp/boot");
    EXPECT_EQ(notes_, "");
}

TEST_F(ConnApply, NothingOfTheKeywordsOutlivesTheConfiguration)
{
    DriverConnectArgs a{};
    a.conn = conn_;
    a.in = "DSN=pg;UID=u;PWD=p";
    a.inLen = SQL_NTS;
    a.width = 'A';
    ConnectConfig cfg;
    ASSERT_EQ(ConnApplyConnectArgs(&a, &cfg), SQL_SUCCESS);
    ASSERT_NE(cfg.settings.config, nullptr);
    // End must release every part of the settings: afterwards they compare equal, byte for byte,
    // to a value-initialized DrvConnSettings.
    cfg.ops->End(&cfg.settings);
    const DrvConnSettings none{};
    EXPECT_EQ(memcmp(&cfg.settings, &none, sizeof none), 0);
}

// Fetch sizes that read as 0 or as no number fall back to 60. A leading blank and one '+' are
// accepted, and trailing text is ignored (" +12x" gives 12). "-5" wraps in 32 bits to 4294967296 -
// 5 = 4294967291, and "+-3" falls back to 60.
TEST_F(ConnApply, FetchSizeAndSensitivity)
{
    struct {
        const char *in;
        uint32_t fetch;
        int sensitivity;
    } cases[] = {
        {"DSN=pg;FBS=0", 60, 0},
        {"DSN=pg;FBS=abc", 60, 0},
        {"DSN=pg;FBS=-5", 4294967291u, 0},
        {"DSN=pg;FBS= +12x", 12, 0},
        {"DSN=pg;FBS=+-3", 60, 0},
        {"DSN=pg;FBS=100;DYN_CURS_SENSITIVITY=high", 100, 1},
        {"DSN=pg;DYN_CURS_SENSITIVITY=dynamic", 60, 2},
        {"DSN=pg;DYN_CURS_SENSITIVITY=xyz", 60, 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Apply(c.in), SQL_SUCCESS) << c.in;
        EXPECT_EQ(conn_->cn_fetchSize, c.fetch) << c.in;
        EXPECT_EQ(options_.cursorSensitivity, c.sensitivity) << c.in;
    }
}

TEST_F(ConnApply, FlagsAreSetAndClearedByEachConnect)
{
    // Boolean keywords each set their flag. The second connect, without them, must clear all four,
    // not keep them from the first.
    ASSERT_EQ(Apply("DSN=pg;READONLY=yes;MASE=1;IV=true;IA=YES"), SQL_SUCCESS);
    EXPECT_EQ(conn_->flags & (CN_READONLY | CN_MASE | CN_INCLUDE_VIEWS | CN_INCLUDE_ALL),
              CN_READONLY | CN_MASE | CN_INCLUDE_VIEWS | CN_INCLUDE_ALL);
    ASSERT_EQ(Apply("DSN=pg"), SQL_SUCCESS);
    EXPECT_EQ(conn_->flags & (CN_READONLY | CN_MASE | CN_INCLUDE_VIEWS | CN_INCLUDE_ALL), 0);
    // CN_AUTOCOMMIT is expected set after the second connect.
    EXPECT_NE(conn_->flags & CN_AUTOCOMMIT, 0);
}

TEST_F(ConnApply, AccessModeOfTheApplicationOutlivesTheConnect)
{
    // SQL_ATTR_ACCESS_MODE set on the handle decides; without it the data
    // source's READONLY does.
    struct {
        SQLULEN mode;  // ~0: never set
        const char *in;
        bool readOnly;
    } cases[] = {
        {~SQLULEN{0}, "DSN=pg", false},
        {~SQLULEN{0}, "DSN=pg;READONLY=yes", true},
        {SQL_MODE_READ_ONLY, "DSN=pg", true},
        {SQL_MODE_READ_ONLY, "DSN=pg;READONLY=no", true},
        {SQL_MODE_READ_WRITE, "DSN=pg;READONLY=yes", false},
    };
    for (const auto &c : cases) {
        // Each case uses a fresh connection handle, so an access mode set in one case cannot reach
        // the next.
        SQLHDBC dbc = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc), SQL_SUCCESS);
        Conn *conn = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(dbc)));
        // Only a case with a real mode sets the attribute; ~0 stands for an application that never
        // set it.
        if (c.mode != ~SQLULEN{0}) {
            ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(c.mode), 0),
                      SQL_SUCCESS);
        }
        DriverConnectArgs a{};
        a.conn = conn;
        a.in = c.in;
        a.inLen = SQL_NTS;
        a.width = 'A';
        for (int connect = 0; connect < 2; ++connect) {  // a reconnect keeps the choice
            ASSERT_EQ(Finish(a), SQL_SUCCESS) << c.in;
            EXPECT_EQ((conn->flags & CN_READONLY) != 0, c.readOnly) << c.mode << " " << c.in;
            // mode starts at 7, which is neither access mode, so a call that wrote nothing cannot
            // pass the comparison.
            SQLUINTEGER mode = 7;
            EXPECT_EQ(SQLGetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, &mode, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(mode, static_cast<SQLUINTEGER>(c.readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE));
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
}

// Without DSN or FILEDSN, the connection is named "Default" and takes that section's fetch size of
// 7.
TEST_F(ConnApply, DataSourceNameOfDefaultAndFileDsn)
{
    ASSERT_EQ(Apply("UID=u"), SQL_SUCCESS);
    EXPECT_STREQ(conn_->dsn, "Default");
    EXPECT_EQ(conn_->cn_fetchSize, 7u);
    ASSERT_EQ(Apply("FILEDSN=" + g_dir + "/file.dsn"), SQL_SUCCESS);
    // A File DSN leaves the data-source name null; the output string gives "DSN=" empty, and the
    // File DSN's IV=Yes sets CN_INCLUDE_VIEWS.
    EXPECT_EQ(conn_->dsn, nullptr);
    EXPECT_EQ(out_, "DSN=;UID=fileuser;PWD=;FBS=60");
    EXPECT_NE(conn_->flags & CN_INCLUDE_VIEWS, 0);
}

TEST_F(ConnApply, LongFormWithBracedValues)
{
    // A DRIVER keyword selects the long output form. It gives every keyword in a fixed order, with
    // values needing braces braced, and takes JDBC and FBS from section [Default].
    ASSERT_EQ(Apply("DRIVER={PG Driver};URL={a=1;b=2};UID=u;PWD={p;w=1};NOAC=1"), SQL_SUCCESS);
    EXPECT_EQ(out_.rfind("DRIVER={PG Driver};UID=u;PWD={p;w=1};JDBC=org.default.Driver;URL={a=1;b=2};FBS=7;"
                         "READONLY=;NLB=;MAXROWS=0;NOAC=TRUE;DYN_CURS_SENSITIVITY=LOW;DLF=FALSE;",
                         0),
              0u)
        << out_;
    EXPECT_NE(shown_.find(";PWD=***;"), std::string::npos) << shown_;
    EXPECT_EQ(shown_.find("p;w=1"), std::string::npos) << shown_;
    // The last 32 characters are the two closing fields: NEGPRECFIX (17 characters with its ';')
    // and the Server pair (15).
    EXPECT_EQ(out_.substr(out_.size() - 32), "NEGPRECFIX=FALSE;Server=Kestrune");
}

TEST_F(ConnApply, OutputLongerThanAFixedBufferIsWhole)
{
    // A 10000-character URL must come back whole in the output string.
    std::string url(10000, 'x');
    ASSERT_EQ(Apply("DRIVER={D};URL=" + url), SQL_SUCCESS);
    EXPECT_NE(out_.find(";URL=" + url + ";FBS="), std::string::npos);
}

TEST_F(ConnApply, InitialSqlOfAnEarlierConnectIsNotCarriedOver)
{
    // Section init gives InitialSQL and section nlb does not. The second connect must not keep the
    // first one's file.
    ASSERT_EQ(Apply("DSN=init"), SQL_SUCCESS);
    EXPECT_EQ(initialSql_, "/tmp/first");
    ASSERT_EQ(Apply("DSN=nlb"), SQL_SUCCESS);
    EXPECT_EQ(initialSql_, "<null>");
}

TEST_F(ConnApply, NoLoginBoxReadsTheUserFromUidOnly)
{
    // Section nlb has LastUser but no UID: with the login box off, UID is
    // read again from the value UID alone.
    ASSERT_EQ(Apply("DSN=nlb"), SQL_SUCCESS);
    // Section nlb has no UID, so with the login box off the user is empty, and its LastUser is not
    // used.
    EXPECT_STREQ(conn_->uid, "");
    ASSERT_EQ(Apply("DSN=pg"), SQL_SUCCESS);
    EXPECT_STREQ(conn_->uid, "z");
    ASSERT_EQ(Apply("DSN=pg;NLB=yes;UID=given"), SQL_SUCCESS);
    EXPECT_STREQ(conn_->uid, "given");
}

TEST_F(ConnApply, WithoutAWindowNoDialogIsAsked)
{
    // Section pg gives a user but no password.  The dialog library is not
    // found here, so a dialog asked for is never confirmed (no data).
    int window = 0;
    struct {
        SQLUSMALLINT completion;
        bool window;
        SQLRETURN rc;
    } cases[] = {
        {SQL_DRIVER_COMPLETE, false, SQL_SUCCESS},
        {SQL_DRIVER_COMPLETE_REQUIRED, false, SQL_SUCCESS},
        {SQL_DRIVER_PROMPT, false, SQL_ERROR},
        {SQL_DRIVER_NOPROMPT, false, SQL_SUCCESS},
        {SQL_DRIVER_COMPLETE, true, SQL_NO_DATA},
        {SQL_DRIVER_COMPLETE_REQUIRED, true, SQL_NO_DATA},
        {SQL_DRIVER_PROMPT, true, SQL_NO_DATA},
    };
    for (const auto &c : cases) {
        // errNum is cleared before each case so that only the error of this case's connect is
        // seen.
        conn_->diag.errNum = 0;
        EXPECT_EQ(Apply("DSN=pg", c.completion, c.window ? &window : nullptr), c.rc)
            << c.completion << " window " << c.window;
        // 142 is the error number set when a prompt is asked for without a window; successful and
        // no-data cases leave it 0.
        EXPECT_EQ(conn_->diag.errNum, c.rc == SQL_ERROR ? 142 : 0) << c.completion;
    }
    // Completed without a dialog, the connect has what the keywords gave.
    ASSERT_EQ(Apply("DSN=pg", SQL_DRIVER_COMPLETE), SQL_SUCCESS);
    EXPECT_EQ(out_, "DSN=pg;UID=z;PWD=;FBS=60");
}

TEST_F(ConnApply, SqlConnectValuesAreTakenLiterally)
{
    // SQLConnect values are taken whole. A password holding ';' and keyword text stays one
    // password, so the section's InitialSQL stands and the output braces the password.
    ASSERT_EQ(ApplyDirect("pg", "", "a;INITSQL=/tmp/evil;UID=root"), SQL_SUCCESS);
    EXPECT_STREQ(conn_->pwd, "a;INITSQL=/tmp/evil;UID=root");
    EXPECT_STREQ(conn_->uid, "z");  // an empty user comes from the data source
    EXPECT_EQ(initialSql_, "/tmp/boot");  // the section's, not the password's
    EXPECT_EQ(out_, "DSN=pg;UID=z;PWD={a;INITSQL=/tmp/evil;UID=root};FBS=60");
    // An empty DSN and null user and password fall back to section [Default], as a connection
    // string without DSN does.
    ASSERT_EQ(ApplyDirect("", nullptr, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(conn_->dsn, "Default");
    EXPECT_STREQ(conn_->uid, "dflt");
}

TEST_F(ConnApply, RefusalsLeaveTheConnectionAsItWas)
{
    // The first connect gives the values that every refused call below must leave unchanged.
    ASSERT_EQ(Apply("DSN=pg;UID=u"), SQL_SUCCESS);
    // The dialog cannot be confirmed here: no data, nothing changed.
    int window = 0;
    EXPECT_EQ(Apply("DSN=other;UID=v", SQL_DRIVER_PROMPT, &window), SQL_NO_DATA);
    EXPECT_STREQ(conn_->uid, "u");
    // Without a window it cannot be shown at all: IM008, nothing changed.
    EXPECT_EQ(Apply("DSN=other;UID=v", SQL_DRIVER_PROMPT), SQL_ERROR);
    EXPECT_EQ(conn_->diag.errNum, 142);
    EXPECT_STREQ(conn_->uid, "u");
    DriverConnectArgs a{};
    a.conn = conn_;
    a.in = "DSN=pg";
    // -7 is neither SQL_NTS nor a length, so the call fails with ERR_INVALID_LENGTH before
    // anything is read.
    a.inLen = -7;
    a.width = 'A';
    EXPECT_EQ(Finish(a), SQL_ERROR);
    EXPECT_EQ(conn_->diag.errNum, ERR_INVALID_LENGTH);
    // A negative output size is refused before anything is done.
    char outBuf[8];
    a.inLen = SQL_NTS;
    // An output buffer of size -1 is refused as an invalid length too.
    a.out = TXT_Out('A', TC_BYTES, outBuf, -1, static_cast<SQLSMALLINT *>(nullptr));
    conn_->diag.errNum = ERR_NONE;
    EXPECT_EQ(Finish(a), SQL_ERROR);
    EXPECT_EQ(conn_->diag.errNum, ERR_INVALID_LENGTH);
    // A connection already marked connected refuses a new connect with ERR_CONNECTION_IN_USE. The
    // state is set back afterwards so the handle ends as it began.
    conn_->state = CONN_CONNECTED;
    EXPECT_EQ(Apply("DSN=pg"), SQL_ERROR);
    EXPECT_EQ(conn_->diag.errNum, ERR_CONNECTION_IN_USE);
    conn_->state = CONN_ALLOCATED;
    EXPECT_STREQ(conn_->uid, "u");
}

} // namespace

namespace {

// Every output string is applied again: the second pass must give the same string and the same
// user, password and URL. The fourth case checks no exact string in the loop.
TEST_F(ConnApply, OutputBracesWhatNeedsItAndReadsBackTheSame)
{
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"DSN=pg;UID={u;1};PWD={a}}b{c;d=e}", "DSN=pg;UID={u;1};PWD={a}}b{c;d=e};FBS=60"},
        {"DSN=pg;UID={ u };PWD={x}};URL={h}}}", "DSN=pg;UID={ u };PWD={x}};URL={h}}};FBS=60"},
        {"DSN=pg;UID=u;PWD=p;URL={databaseName={a;b}}}}c}};serverName=h}",
         "DSN=pg;UID=u;PWD=p;FBS=60;URL={databaseName={a;b}}}}c}};serverName=h}"},
        {"DRIVER={A}}B};UID=u;SQLDBMSNAME={x;y}", nullptr},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(Apply(c.in), SQL_SUCCESS) << c.in;
        if (c.out) {
            EXPECT_EQ(out_, c.out);
        }
        const std::string first = out_, uid = conn_->uid, pwd = conn_->pwd, url = conn_->cn_dbopts;
        // The output string read again gives the same values and the same string.
        ASSERT_EQ(Apply(first), SQL_SUCCESS) << first << "\n" << notes_;
        EXPECT_EQ(out_, first);
        EXPECT_EQ(conn_->uid, uid);
        EXPECT_EQ(conn_->pwd, pwd);
        EXPECT_EQ(conn_->cn_dbopts, url);
    }
    // After the loop, out_ is the fourth case's long form: its DRIVER keeps "}}" doubled, and
    // SQLDBMSNAME is braced for its ';'.
    EXPECT_EQ(out_.rfind("DRIVER={A}}B};UID=u;PWD=;", 0), 0u) << out_;
    EXPECT_NE(out_.find(";SQLDBMSNAME={x;y};"), std::string::npos) << out_;
}

TEST_F(ConnApply, UnknownKeywordsGoOnAndFaultyBracesFail)
{
    // URLString counts as URL. The unknown Host only adds a note, and SAVEFILE adds none.
    ASSERT_EQ(Apply("DSN=pg;URLString=a=1;Host=h;SAVEFILE=f"), SQL_SUCCESS);
    EXPECT_STREQ(conn_->cn_dbopts, "a=1");
    EXPECT_EQ(notes_, "Invalid connection string attribute: Host[SQLSTATE:01S00]\n");
    // On success the notes stay in the settings; none is posted as a diagnostic record by this
    // call.
    EXPECT_EQ(Diags(), "");  // the handle layer queues them after the open

    conn_->diag.errNum = ERR_NONE;
    // A PWD brace never closed fails the connect. The 08001 record is posted first, then the 01S00
    // warning for Host, as Diags shows.
    EXPECT_EQ(Apply("DSN=pg;UID=v;Host=h;PWD={a;READONLY=1"), SQL_ERROR);
    EXPECT_EQ(conn_->diag.errNum, ERR_UNABLE_TO_CONNECT);
    EXPECT_EQ(Diags(),
              "08001:[Kestrune][ODBC]Unable to connect to data source: the value of PWD begins with '{' and has "
              "no closing '}'\n01S00:[Kestrune][ODBC]Invalid connection string attribute: Host\n");
    // cn_dbopts is still the earlier connect's "a=1", so a failed connect keeps the fields from
    // before.
    EXPECT_STREQ(conn_->cn_dbopts, "a=1");  // the fields of the connect before stay
}

TEST_F(ConnApply, NotesAfterAnOpenKeepTheCutOutputsRecord)
{
    ASSERT_EQ(Apply("DSN=pg;Host=h"), SQL_SUCCESS);
    ConnectConfig cfg;
    DriverConnectArgs a{};
    a.conn = conn_;
    a.in = "DSN=pg;Host=h";
    a.inLen = SQL_NTS;
    a.width = 'A';
    ASSERT_EQ(ConnApplyConnectArgs(&a, &cfg), SQL_SUCCESS);
    // ConnPostNotes is called with ERR_DATA_TRUNCATED already on the connection. The truncation
    // record (01004) is expected to come before the keyword note.
    conn_->diag.errNum = ERR_DATA_TRUNCATED;
    ConnPostNotes(conn_, cfg.settings, true);
    EXPECT_EQ(Diags(), "01004:[Kestrune][ODBC]Data was truncated\n"
                       "01S00:[Kestrune][ODBC]Invalid connection string attribute: Host\n");
}

} // namespace

namespace {

// Another driver's keywords are turned into JDBC properties appended after URL's own. Host and
// port lists become PGHOST and PGPORT, an empty host becomes localhost, and one port is repeated
// for every host (URL's portNumber=7 with three hosts gives "7,7,7"). Without any port, 5432 is
// used.
TEST_F(ConnApply, OtherDriversKeywordsBecomeDataSourceProperties)
{
    struct {
        const char *in;
        const char *props;  // cn_dbopts
        const char *notes;
    } cases[] = {
        // From the data source: the keywords win over its URL.
        {"DSN=pgk", "serverName=u1;portNumber=1;databaseName=udb;databaseName=inidb;PGHOST=ini1;PGPORT=5433", ""},
        // The string's URL wins over the data source's keywords for what it
        // sets; Port, which it does not set, still counts.
        {"DSN=pgk;URL={serverName=s1;databaseName=sdb}", "serverName=s1;databaseName=sdb;PGHOST=s1;PGPORT=5433", ""},
        // The string's keywords win over the string's URL.
        {"DSN=pgk;URL={serverName=s1};Servername=h1,h2;Port=6000",
         "serverName=s1;databaseName=inidb;PGHOST=h1,h2;PGPORT=6000,6000", ""},
        {"DRIVER={x};Server=h", "PGHOST=h;PGPORT=5432", ""},
        {"DRIVER={x};URL={portNumber=7};Server=h,,k", "portNumber=7;PGHOST=h,localhost,k;PGPORT=7,7,7", ""},
        {"DRIVER={x};Port=5,6;Server=a,b", "PGHOST=a,b;PGPORT=5,6", ""},
        {"DRIVER={x};URL={a=1};SSLmode=verify-full;Database={a;b}", "a=1;databaseName={a;b};sslmode=verify-full", ""},
        {"DRIVER={x};URL={a=1}", "a=1", ""},
        // pqopt's parameters of the same meaning, after the keywords.
        {"DRIVER={x};SSLmode=prefer;pqopt={sslmode=require  application_name = 'my \\'app' keepalives=0 "
         "target_session_attrs=read-write host=h1,h2 port=5 gsslib=gssapi load_balance_hosts=random}",
         "sslmode=prefer;sslmode=require;applicationName=my 'app;tcpKeepAlive=false;targetServerType=primary;"
         "gsslib=gssapi;loadBalanceHosts=true;PGHOST=h1,h2;PGPORT=5,5",
         ""},
        {"DRIVER={x};pqopt={hostaddr=1.2.3.4 user=u target_session_attrs=standby dbname=d}", "databaseName=d",
         "pqopt: the libpq parameter hostaddr has no JDBC property of the same meaning and is "
         "ignored[SQLSTATE:01S00]\n"
         "pqopt: the libpq parameter user is ignored: give it as the keyword UID[SQLSTATE:01S00]\n"
         "pqopt: target_session_attrs=standby has no JDBC counterpart and is ignored: URL's targetServerType "
         "(any, primary, secondary, preferSecondary) chooses the server by its "
         "transaction_read_only[SQLSTATE:01S00]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        // SCOPED_TRACE labels each failure with its input, since cases share the check lines.
        ASSERT_EQ(Apply(c.in), SQL_SUCCESS);
        EXPECT_STREQ(conn_->cn_dbopts, c.props);
        EXPECT_EQ(notes_, c.notes);
    }
}

// A connection string's URL names no class for the JDBC driver to load nor a
// file for it to write; the data source's URLString may.
TEST_F(ConnApply, ConnectionStringsUrlNamesNoCode)
{
    // From a string's URL, socketFactory, SSLFACTORY and loggerFile are dropped with a note each,
    // and the other properties pass. Section codeds, a data source, keeps its socketFactory with
    // no note.
    ASSERT_EQ(Apply("DRIVER={x};URL={serverName=h;socketFactory=evil.Factory;SSLFACTORY=x;ssl=true;loggerFile=/tmp/l}"),
              SQL_SUCCESS);
    EXPECT_STREQ(conn_->cn_dbopts, "serverName=h;ssl=true");
    const char *why = " is ignored: a class or file the JDBC driver loads or writes is named only by the data "
                      "source's URLString[SQLSTATE:01S00]\n";
    EXPECT_EQ(notes_, std::string("Invalid connection string attribute: URL's socketFactory") + why +
                          "Invalid connection string attribute: URL's SSLFACTORY" + why +
                          "Invalid connection string attribute: URL's loggerFile" + why);
    ASSERT_EQ(Apply("DSN=codeds"), SQL_SUCCESS);
    EXPECT_STREQ(conn_->cn_dbopts, "serverName=h;socketFactory=my.Factory");
    EXPECT_EQ(notes_, "");

    // The diagnostic records and errNum are cleared, so Diags shows only this connect's record.
    ERR_Clear(&conn_->diag);
    conn_->diag.errNum = ERR_NONE;
    // A class named in the query of a JDBC URL is refused outright with 08001, not dropped with a
    // warning.
    EXPECT_EQ(Apply("DRIVER={x};URL={url=jdbc:postgresql://h/db?ssl=true&sslhostnameverifier=x.V}"), SQL_ERROR);
    EXPECT_EQ(Diags(), "08001:[Kestrune][ODBC]Unable to connect to data source: URL's JDBC URL names "
                       "sslhostnameverifier: a class or file the JDBC driver loads or writes is named only by the data "
                       "source's URLString\n");
}

TEST_F(ConnApply, OtherDriversKeywordsThatCannotBeReadFail)
{
    // Each text fails with 08001, and Diags holds only that one record. Ports must number one per
    // host, or one in all, and each must be a number in port range (99999 is not). A host that is
    // a socket directory is refused whether given by Server or by URL.
    const char *const cases[][2] = {
        {"DRIVER={x};Server=h;Port=1,2", "2 ports for 1 hosts: give one port for every host, or one for each"},
        {"DRIVER={x};Server=a,b,c;Port=1,2", "2 ports for 3 hosts: give one port for every host, or one for each"},
        {"DRIVER={x};Server=h;Port=abc", "the port abc is no port number"},
        {"DRIVER={x};Port=99999", "the port 99999 is no port number"},
        {"DRIVER={x};pqopt=sslmode", "pqopt cannot be read: missing \"=\" after \"sslmode\""},
        {"DRIVER={x};Server=/var/run/postgresql",
         "the host /var/run/postgresql is a directory of Unix-domain sockets, which the driver cannot use (the JDBC "
         "driver connects over TCP): name the server's host name or address, such as localhost"},
        {"DRIVER={x};URL={serverName=localhost,/tmp}",
         "the host /tmp is a directory of Unix-domain sockets, which the driver cannot use (the JDBC "
         "driver connects over TCP): name the server's host name or address, such as localhost"},
        {"DRIVER={x};pqopt={options='-c x=1}", "pqopt cannot be read: the value of \"options\" has no closing quote"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0]);
        // The records of the previous case are cleared, so each expected text is the only one.
        ERR_Clear(&conn_->diag);
        conn_->diag.errNum = ERR_NONE;
        EXPECT_EQ(Apply(c[0]), SQL_ERROR);
        EXPECT_EQ(conn_->diag.errNum, ERR_UNABLE_TO_CONNECT);
        EXPECT_EQ(Diags(), std::string("08001:[Kestrune][ODBC]Unable to connect to data source: ") + c[1] + "\n");
    }
}

TEST_F(ConnApply, OtherDriversKeywordsGoBackInTheOutput)
{
    // The short form gives back what the string gave; URL as it was given.
    ASSERT_EQ(Apply("DSN=pgk;URL={a=1};Servername=h;MaxLongVarcharSize=8190"), SQL_SUCCESS);
    // The short form gives back the string's other-driver keywords, and URL as given, after FBS.
    // MaxLongVarcharSize also reaches the options, and MaxVarcharSize stays 0.
    EXPECT_EQ(out_, "DSN=pgk;UID=kuser;PWD=kpw;FBS=60;URL={a=1};Servername=h;MaxLongVarcharSize=8190");
    EXPECT_EQ(options_.maxLongVarcharSize, 8190u);
    EXPECT_EQ(options_.maxVarcharSize, 0u);
    // The long form every value, ahead of its Server=Kestrune.
    ASSERT_EQ(Apply("DRIVER={x};Server=h;Database=d;MaxVarcharSize=300"), SQL_SUCCESS);
    // The long form writes URL empty here. The other-driver keywords come just before the final
    // Server pair.
    EXPECT_NE(out_.find(";URL=;"), std::string::npos) << out_;
    EXPECT_EQ(out_.substr(out_.find(";NEGPRECFIX=")),
              ";NEGPRECFIX=FALSE;Servername=h;Database=d;MaxVarcharSize=300;Server=Kestrune");
    EXPECT_EQ(options_.maxVarcharSize, 300u);
    // and reads back to the same place.
    std::string again = out_;
    // Reading the long output again rebuilds the same properties: Database becomes databaseName,
    // and the lone host gets the port 5432.
    ASSERT_EQ(Apply(again), SQL_SUCCESS);
    EXPECT_STREQ(conn_->cn_dbopts, "databaseName=d;PGHOST=h;PGPORT=5432");
}

} // namespace
