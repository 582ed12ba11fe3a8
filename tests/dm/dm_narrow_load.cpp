// Each library loaded by unixODBC's libodbc for a narrow application with the
// cursor library on, without a server or a Java VM (this program also runs
// under AddressSanitizer and UBSan): text attributes set before the connect,
// narrow or wide, which unixODBC keeps as narrow text and sets once it has
// loaded the driver, and a connect that stops at the login dialog (the
// shipped dialog library does not confirm), before any VM is started.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#ifndef KRS_DM_LIBDIR
#error "KRS_DM_LIBDIR must name the directory of the built libraries"
#endif

namespace {

std::string g_dir;

class DmEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/krs-dm-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        const std::string lib = KRS_DM_LIBDIR;
        std::ofstream(g_dir + "/odbcinst.ini") << "[dm_unicode]\nDriver = " << lib << "/libquorvexw.so\n\n"
                                               << "[dm_ansi]\nDriver = " << lib << "/libquorvexa.so\n";
        // The port is one no server listens on: nothing may get as far as connecting.
        std::ofstream(g_dir + "/odbc.ini")
            << "[dm_w]\nDriver = dm_unicode\nURLString = serverName=127.0.0.1;portNumber=1\n\n"
            << "[dm_a]\nDriver = dm_ansi\nURLString = serverName=127.0.0.1;portNumber=1\n";
        std::ofstream(g_dir + "/registry.ini") << "";
        setenv("ODBCSYSINI", g_dir.c_str(), 1);
        setenv("ODBCINSTINI", "odbcinst.ini", 1);
        setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
        setenv("KRS_REGISTRY_FILE", (g_dir + "/registry.ini").c_str(), 1);
        setenv("HOME", g_dir.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf " + g_dir).c_str()); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DmEnv);

struct Case {
    const char *dsn;
    bool wideAttr;  // the catalog set with SQLSetConnectAttrW
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.dsn << (c.wideAttr ? " W" : ""); }

class DmNarrowLoad : public ::testing::TestWithParam<Case> {};

TEST_P(DmNarrowLoad, AttributesSetBeforeTheConnectArriveWhole)
{
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_ODBC_CURSORS, reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_ODBC), 0),
              SQL_SUCCESS);
    // Catalog texts of odd and even lengths, up to the end of their blocks.
    for (const char *catalog : {"postgres", "krs", "\xC5\xBC\xC3\xB3\xC5\x82w"}) {
        SQLRETURN rc;
        if (GetParam().wideAttr) {
            std::u16string w;
            for (const char *p = catalog; *p; ++p)
                w += static_cast<char16_t>(static_cast<unsigned char>(*p) < 0x80 ? *p : u'\u00f3');
            rc = SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, &w[0], SQL_NTS);
        } else {
            rc = SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG,
                                   reinterpret_cast<SQLPOINTER>(const_cast<char *>(catalog)), SQL_NTS);
        }
        ASSERT_EQ(rc, SQL_SUCCESS);
    }

    // A window stands for a dialog that can be shown; the shipped dialog
    // library does not confirm, so the driver answers SQL_NO_DATA.
    static int window;
    const std::string in = std::string("DSN=") + GetParam().dsn + ";UID=\xC5\xBC\xC3\xB3\xC5\x82w";
    SQLCHAR out[512] = {};
    SQLSMALLINT outLen = 0;
    EXPECT_EQ(SQLDriverConnect(dbc, reinterpret_cast<SQLHWND>(&window),
                               reinterpret_cast<SQLCHAR *>(const_cast<char *>(in.c_str())), SQL_NTS, out, sizeof out,
                               &outLen, SQL_DRIVER_PROMPT),
              SQL_NO_DATA);

    SQLCHAR state[6] = {}, msg[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, msg, sizeof msg, &len), SQL_NO_DATA) << msg;
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, DmNarrowLoad,
                         ::testing::Values(Case{"dm_w", false}, Case{"dm_w", true}, Case{"dm_a", false},
                                           Case{"dm_a", true}),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.dsn) + (i.param.wideAttr ? "_wide" : "_narrow");
                         });

} // namespace
