// Statements executed while a cursor is open, each library loaded directly
// (without the Driver Manager, which takes a statement whose SQLExecute
// failed for one without a cursor and answers some of these calls itself):
// a refused SQLExecute or SQLExecDirect leaves the open cursor as it was,
// still fetched and closed by the driver; SQLExecute of a statement that
// SQLExecDirect or a catalog function replaced is HY010 with the driver's
// own text, the result open or closed; no cursor stays open once
// SQLMoreResults found no further result.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <dlfcn.h>

#include <ostream>
#include <string>

#include "tests/common/pg_env.h"

namespace {

struct Library {
    const char *file;
    bool wide;
};

std::ostream &operator<<(std::ostream &os, const Library &l) { return os << l.file; }

class OpenCursorDirect : public ::testing::TestWithParam<Library> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(pg_));
        const std::string path = pg_.libdir + "/" + GetParam().file;
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib_, nullptr) << dlerror();
        auto alloc = Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE *)>("SQLAllocHandle");
        auto setEnv = Fn<SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr");
        ASSERT_FALSE(HasFailure());
        ASSERT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env_), SQL_SUCCESS);
        ASSERT_EQ(setEnv(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
        ASSERT_EQ(alloc(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        const std::string in = std::string("DSN=") + (GetParam().wide ? "krs_w" : "krs_a") + ";";
        SQLRETURN rc;
        if (GetParam().wide) {
            std::u16string w(in.begin(), in.end());
            rc = Fn<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *,
                                  SQLUSMALLINT)>("SQLDriverConnectW")(
                dbc_, nullptr, reinterpret_cast<SQLWCHAR *>(&w[0]), SQL_NTS, nullptr, 0, nullptr,
                SQL_DRIVER_NOPROMPT);
        } else {
            std::string n = in;
            rc = Fn<SQLRETURN (*)(SQLHDBC, SQLHWND, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLSMALLINT *,
                                  SQLUSMALLINT)>("SQLDriverConnect")(dbc_, nullptr, reinterpret_cast<SQLCHAR *>(&n[0]),
                                                                     SQL_NTS, nullptr, 0, nullptr,
                                                                     SQL_DRIVER_NOPROMPT);
        }
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Message(SQL_HANDLE_DBC, dbc_);
        ASSERT_EQ(alloc(SQL_HANDLE_STMT, dbc_, &st_), SQL_SUCCESS);
    }
    void TearDown() override
    {
        if (lib_) {
            auto freeH = Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
            if (st_)
                freeH(SQL_HANDLE_STMT, st_);
            if (dbc_) {
                Fn<SQLRETURN (*)(SQLHDBC)>("SQLDisconnect")(dbc_);
                freeH(SQL_HANDLE_DBC, dbc_);
            }
            if (env_)
                freeH(SQL_HANDLE_ENV, env_);
            dlclose(lib_);
        }
    }
    template <class F>
    F Fn(const char *name)
    {
        void *p = dlsym(lib_, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }
    // "SQLSTATE:message" of record 1, through the library's own reader.
    std::string Message(SQLSMALLINT type, SQLHANDLE h)
    {
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        std::string out;
        if (GetParam().wide) {
            SQLWCHAR state[6] = {};
            SQLWCHAR msg[512] = {};
            if (Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR *, SQLINTEGER *, SQLWCHAR *,
                                 SQLSMALLINT, SQLSMALLINT *)>("SQLGetDiagRecW")(type, h, 1, state, &native, msg, 512,
                                                                               &len) != SQL_SUCCESS)
                return "";
            for (int i = 0; state[i]; ++i)
                out += static_cast<char>(state[i]);
            out += ":";
            for (int i = 0; msg[i]; ++i)
                out += static_cast<char>(msg[i] < 128 ? msg[i] : '?');
            return out;
        }
        SQLCHAR state[6] = {};
        SQLCHAR msg[512] = {};
        if (Fn<SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLCHAR *, SQLINTEGER *, SQLCHAR *, SQLSMALLINT,
                             SQLSMALLINT *)>("SQLGetDiagRec")(type, h, 1, state, &native, msg, sizeof msg,
                                                              &len) != SQL_SUCCESS)
            return "";
        return std::string(reinterpret_cast<char *>(state)) + ":" + reinterpret_cast<char *>(msg);
    }
    std::string Message() { return Message(SQL_HANDLE_STMT, st_); }

    // The text entry points through the library's narrow or wide name.
    SQLRETURN Text(const char *narrow, const char *wide, const std::string &sql)
    {
        if (GetParam().wide) {
            std::u16string w(sql.begin(), sql.end());
            return Fn<SQLRETURN (*)(SQLHSTMT, SQLWCHAR *, SQLINTEGER)>(wide)(st_, reinterpret_cast<SQLWCHAR *>(&w[0]),
                                                                              SQL_NTS);
        }
        std::string n = sql;
        return Fn<SQLRETURN (*)(SQLHSTMT, SQLCHAR *, SQLINTEGER)>(narrow)(st_, reinterpret_cast<SQLCHAR *>(&n[0]),
                                                                           SQL_NTS);
    }
    SQLRETURN Prepare(const std::string &sql) { return Text("SQLPrepare", "SQLPrepareW", sql); }
    SQLRETURN ExecDirect(const std::string &sql) { return Text("SQLExecDirect", "SQLExecDirectW", sql); }
    SQLRETURN Tables()
    {
        if (GetParam().wide) {
            std::u16string schema = u"pg_catalog", table = u"pg_class";
            return Fn<SQLRETURN (*)(SQLHSTMT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLWCHAR *,
                                    SQLSMALLINT, SQLWCHAR *, SQLSMALLINT)>("SQLTablesW")(
                st_, nullptr, 0, reinterpret_cast<SQLWCHAR *>(&schema[0]), SQL_NTS,
                reinterpret_cast<SQLWCHAR *>(&table[0]), SQL_NTS, nullptr, 0);
        }
        std::string schema = "pg_catalog", table = "pg_class";
        return Fn<SQLRETURN (*)(SQLHSTMT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT, SQLCHAR *, SQLSMALLINT,
                                SQLCHAR *, SQLSMALLINT)>("SQLTables")(
            st_, nullptr, 0, reinterpret_cast<SQLCHAR *>(&schema[0]), SQL_NTS, reinterpret_cast<SQLCHAR *>(&table[0]),
            SQL_NTS, nullptr, 0);
    }
    SQLRETURN Execute() { return Fn<SQLRETURN (*)(SQLHSTMT)>("SQLExecute")(st_); }
    SQLRETURN Fetch() { return Fn<SQLRETURN (*)(SQLHSTMT)>("SQLFetch")(st_); }
    SQLRETURN CloseCursor() { return Fn<SQLRETURN (*)(SQLHSTMT)>("SQLCloseCursor")(st_); }
    SQLRETURN MoreResults() { return Fn<SQLRETURN (*)(SQLHSTMT)>("SQLMoreResults")(st_); }
    // Column 1 of the current row as an integer.
    SQLINTEGER Value()
    {
        SQLINTEGER v = -1;
        SQLLEN ind = 0;
        EXPECT_EQ((Fn<SQLRETURN (*)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *)>("SQLGetData")(
                      st_, 1, SQL_C_SLONG, &v, 0, &ind)),
                  SQL_SUCCESS)
            << Message();
        return v;
    }
    // The driver refused the call with `state`, in a text of its own.
    void Refused(SQLRETURN rc, const char *state, const char *what)
    {
        EXPECT_EQ(rc, SQL_ERROR) << what;
        const std::string m = Message();
        EXPECT_EQ(m.substr(0, 5), state) << what << ": " << m;
        EXPECT_NE(m.find("[Kestrune]"), std::string::npos) << what << ": " << m;
        for (const char *word : {"java", "Java", "JAVA", "Exception"})
            EXPECT_EQ(m.find(word), std::string::npos) << what << ": " << m;
    }

    PgEnv pg_;
    void *lib_ = nullptr;
    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    SQLHSTMT st_ = nullptr;
};

constexpr const char *kRows = "select g from generate_series(1, 4) g";

// A refused SQLExecute or SQLExecDirect leaves the open result where it was:
// the next SQLFetch reads on, and the driver's SQLCloseCursor closes it.
TEST_P(OpenCursorDirect, ARefusalLeavesTheCursorAsItWas)
{
    ASSERT_EQ(Prepare(kRows), SQL_SUCCESS) << Message();
    ASSERT_EQ(Execute(), SQL_SUCCESS) << Message();
    ASSERT_EQ(Fetch(), SQL_SUCCESS) << Message();
    EXPECT_EQ(Value(), 1);
    Refused(Execute(), "24000", "SQLExecute on its open result");
    Refused(ExecDirect("select 42"), "24000", "SQLExecDirect on an open result");
    ASSERT_EQ(Fetch(), SQL_SUCCESS) << Message();
    EXPECT_EQ(Value(), 2) << "the cursor reads on";
    ASSERT_EQ(CloseCursor(), SQL_SUCCESS) << Message();
    ASSERT_EQ(Execute(), SQL_SUCCESS) << Message();
    ASSERT_EQ(Fetch(), SQL_SUCCESS) << Message();
    EXPECT_EQ(Value(), 1);
    ASSERT_EQ(CloseCursor(), SQL_SUCCESS) << Message();
}

// SQLExecute once a catalog function or SQLExecDirect replaced the prepared
// statement: HY010 while the result is open (it still reads) and after it
// was closed; never a Java exception's text.
TEST_P(OpenCursorDirect, ExecuteOfAReplacedStatement)
{
    ASSERT_EQ(Prepare(kRows), SQL_SUCCESS) << Message();
    ASSERT_EQ(Tables(), SQL_SUCCESS) << Message();
    Refused(Execute(), "HY010", "SQLExecute, the catalog result open");
    EXPECT_EQ(Fetch(), SQL_SUCCESS) << "the catalog result reads on: " << Message();
    ASSERT_EQ(CloseCursor(), SQL_SUCCESS) << Message();
    Refused(Execute(), "HY010", "SQLExecute, the catalog result closed");

    ASSERT_EQ(Prepare(kRows), SQL_SUCCESS) << Message();
    ASSERT_EQ(ExecDirect("select 7"), SQL_SUCCESS) << Message();
    Refused(Execute(), "HY010", "SQLExecute, SQLExecDirect's result open");
    ASSERT_EQ(Fetch(), SQL_SUCCESS) << Message();
    EXPECT_EQ(Value(), 7);
    ASSERT_EQ(CloseCursor(), SQL_SUCCESS) << Message();
    Refused(Execute(), "HY010", "SQLExecute, SQLExecDirect's result closed");
}

// Once SQLMoreResults found no further result no cursor is open: the next
// SQLExecDirect runs, and there is nothing for SQLCloseCursor to close.
TEST_P(OpenCursorDirect, NoCursorAfterTheLastResult)
{
    ASSERT_EQ(ExecDirect(kRows), SQL_SUCCESS) << Message();
    ASSERT_EQ(MoreResults(), SQL_NO_DATA) << Message();
    Refused(CloseCursor(), "24000", "SQLCloseCursor after the last result");
    ASSERT_EQ(ExecDirect("select 5"), SQL_SUCCESS) << Message();
    ASSERT_EQ(Fetch(), SQL_SUCCESS) << Message();
    EXPECT_EQ(Value(), 5);
    ASSERT_EQ(CloseCursor(), SQL_SUCCESS) << Message();
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, OpenCursorDirect,
                         ::testing::Values(Library{"libquorvexw.so", true}, Library{"libquorvexa.so", false}),
                         [](const ::testing::TestParamInfo<Library> &i) {
                             return std::string(i.param.wide ? "w" : "a");
                         });

} // namespace
