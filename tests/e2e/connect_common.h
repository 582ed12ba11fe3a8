// Shared by the connect tests: a private odbc.ini with data sources of both
// libraries (read by unixODBC next to the fixture's), server sessions
// counted by application name, and diagnostics read back through libodbc.
#pragma once
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <chrono>

#include "tests/common/pg_env.h"

namespace conntest {

struct Library {
    const char *tag;     // "w" or "a"
    const char *driver;  // driver name in the fixture's odbcinst.ini
};

inline std::ostream &operator<<(std::ostream &os, const Library &l) { return os << l.tag; }

const Library kLibraries[] = {{"w", "Kestrune ODBC Unicode"}, {"a", "Kestrune ODBC ANSI"}};

// The directory of this program's private files (odbc.ini, SQL files, File DSNs).
inline std::string &TestDir()
{
    static std::string dir;
    return dir;
}

// serverName=...;portNumber=...;databaseName=...;applicationName=<app>
inline std::string Props(const PgEnv &pg, const std::string &app)
{
    return "serverName=127.0.0.1;portNumber=" + std::to_string(pg.port) + ";databaseName=" + pg.db +
           ";applicationName=" + app;
}

// The bytes of s as lower-case hex digits (as the server's encode(..., 'hex')).
inline std::string Hex(const std::string &s)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline void WriteFile(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes odbc.ini into a fresh directory and points unixODBC at it (the
// fixture's system odbc.ini stays visible).  Extra sections are appended.
inline bool SetUpPrivateIni(const PgEnv &pg, const std::string &prefix, const std::string &extra)
{
    char tmpl[] = "/tmp/krs-e2e-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    TestDir() = tmpl;
    std::string ini = "[ODBC Data Sources]\n";
    for (const Library &l : kLibraries)
        ini += prefix + l.tag + " = " + l.driver + "\n";
    for (const Library &l : kLibraries) {
        ini += "\n[" + prefix + l.tag + "]\nDriver = " + l.driver + "\nURLString = " +
               Props(pg, prefix + l.tag) + "\nUID = " + pg.trustUser + "\n";
    }
    ini += extra;
    WriteFile(TestDir() + "/odbc.ini", ini);
    setenv("ODBCINI", (TestDir() + "/odbc.ini").c_str(), 1);
    return true;
}

inline void RemovePrivateFiles()
{
    if (!TestDir().empty())
        std::system(("rm -rf " + TestDir()).c_str());
}

// SQLSTATE and message of record `rec` ("" when there is none).
inline std::string Diag(SQLSMALLINT type, SQLHANDLE h, std::string *message = nullptr, SQLSMALLINT rec = 1)
{
    SQLCHAR state[6] = {};
    SQLCHAR msg[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, rec, state, &native, msg, sizeof msg, &len);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        return "";
    if (message)
        *message = reinterpret_cast<char *>(msg);
    return reinterpret_cast<char *>(state);
}

// A statement text as the narrow entry points take it.
inline SQLCHAR *Sql(const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); }

// Every diagnostic record of a handle as "STATE:message" lines.
inline std::string Diags(SQLSMALLINT type, SQLHANDLE h)
{
    std::string all;
    for (SQLSMALLINT rec = 1;; ++rec) {
        std::string message;
        std::string state = Diag(type, h, &message, rec);
        if (state.empty())
            break;
        all += state + ":" + message + "\n";
    }
    return all;
}

// ASCII text as UTF-16.
inline std::u16string Utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// A connection to the data source named by the test's parameter (through
// libodbc, no window) and one statement on it; whatever the connection left
// open is rolled back before it disconnects.  A fixture that overrides
// ConnectsWide connects with SQLDriverConnectW, as Unicode applications do
// (a connection opened through the narrow entry points of the Unicode
// library is described text with the narrow SQL types).
class DsnStatement : public ::testing::TestWithParam<const char *> {
protected:
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT st = nullptr;

    void SetUp() override { Connect(""); }
    // Connects with the data source and the `extra` keywords (none: "").
    void Connect(const std::string &extra)
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
        std::string in = std::string("DSN=") + GetParam();
        if (!extra.empty())
            in += ";" + extra;
        const std::u16string wide = Utf16(in);
        SQLRETURN rc =
            ConnectsWide()
                ? SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(wide.c_str())),
                                    SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)
                : SQLDriverConnect(dbc, nullptr, Sql(in), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_DBC, dbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
    }
    virtual bool ConnectsWide() const { return false; }
    void TearDown() override
    {
        if (st)
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        if (dbc) {
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        }
        if (env)
            SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// A window handle for the connects that may show the login dialog: the
// driver and unixODBC only look at whether it is null.
inline SQLHWND SomeWindow()
{
    static int window;
    return reinterpret_cast<SQLHWND>(&window);
}

// An ODBC 3 environment and one connection handle.
struct Handles {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    Handles()
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    }
    ~Handles()
    {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    Handles(const Handles &) = delete;
    Handles &operator=(const Handles &) = delete;

    SQLRETURN Connect(const std::string &dsn, const char *uid = nullptr, const char *pwd = nullptr)
    {
        return SQLConnect(dbc, (SQLCHAR *)dsn.c_str(), SQL_NTS, (SQLCHAR *)uid, SQL_NTS, (SQLCHAR *)pwd,
                          SQL_NTS);
    }
    // SQLConnectW with the data source's name, as Unicode applications connect.
    SQLRETURN ConnectW(const std::string &dsn)
    {
        const std::u16string wide = Utf16(dsn);
        return SQLConnectW(dbc, reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(wide.c_str())), SQL_NTS,
                           nullptr, 0, nullptr, 0);
    }
    // A null window means no dialog can be shown (and unixODBC refuses
    // SQL_DRIVER_PROMPT without one); SomeWindow() stands for a real one.
    SQLRETURN DriverConnect(const std::string &in, std::string *out = nullptr,
                            SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT, SQLHWND window = nullptr)
    {
        SQLCHAR buf[4096] = {};
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLDriverConnect(dbc, window, (SQLCHAR *)in.c_str(), SQL_NTS, buf, sizeof buf, &len,
                                        completion);
        if (out)
            *out = reinterpret_cast<char *>(buf);
        return rc;
    }
    std::string State(std::string *message = nullptr) { return Diag(SQL_HANDLE_DBC, dbc, message); }
};

// Puts the process in the C.UTF-8 locale before the Driver Manager loads a
// driver (the ANSI library's code page is the locale's).
inline void UseUtf8Locale()
{
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    ASSERT_NE(utf8, static_cast<locale_t>(nullptr)) << "C.UTF-8 is not installed";
    freelocale(utf8);
    setenv("LC_ALL", "C.UTF-8", 1);
}

// Makes a directory of the process's own from `pattern` (ending in XXXXXX)
// and names it $TMPDIR before the driver is loaded (the dataset cache
// spills there); its path in *dir.
inline void UsePrivateTmp(const char *pattern, std::string *dir)
{
    std::string path(pattern);
    ASSERT_NE(mkdtemp(&path[0]), nullptr);
    *dir = path;
    setenv("TMPDIR", path.c_str(), 1);
}

inline bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The first column of the first row of a query on the connection, as text
// ("<null>" for NULL; "<error>" and the diagnostics when it fails).
// Fetches the next row of `st` and reads its first column as an integer;
// -1 when the fetch or the read fails.
inline SQLINTEGER FetchInt(SQLHSTMT st)
{
    SQLINTEGER v = -1;
    SQLLEN ind = 0;
    if (SQLFetch(st) != SQL_SUCCESS || SQLGetData(st, 1, SQL_C_SLONG, &v, 0, &ind) != SQL_SUCCESS)
        return -1;
    return v;
}

inline std::string Scalar(SQLHDBC dbc, const std::string &sql)
{
    SQLHSTMT st = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    std::string out = "<error>";
    if (Ok(SQLExecDirect(st, Sql(sql), SQL_NTS)) && Ok(SQLFetch(st))) {
        SQLCHAR buf[256] = {};
        SQLLEN ind = 0;
        if (Ok(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
            out = ind == SQL_NULL_DATA ? "<null>" : reinterpret_cast<char *>(buf);
    } else {
        out += Diags(SQL_HANDLE_STMT, st);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
}

// A test program's own schema on the fixture's server: `pg` loaded and the
// schema made empty before the tests, dropped after them.
class SchemaEnv : public ::testing::Environment {
public:
    SchemaEnv(PgEnv &pg, std::string schema) : pg_(pg), schema_(std::move(schema)) {}
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(pg_));
        PgPsql(pg_, "drop schema if exists " + schema_ + " cascade; create schema " + schema_);
    }
    void TearDown() override { PgPsql(pg_, "drop schema if exists " + schema_ + " cascade"); }

private:
    PgEnv &pg_;
    std::string schema_;
};

} // namespace conntest
