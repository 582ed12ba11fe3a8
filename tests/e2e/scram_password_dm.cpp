// SCRAM logins with passwords that SASLprep refuses, through unixODBC with
// both libraries: the server makes such a role's secret from the password
// as given (a character beyond U+FFFF, a code point Unicode had not
// assigned, a control character), and the driver logs in with it; a
// password SASLprep maps (a no-break space becomes a space, a soft hyphen
// nothing) still logs in in either form, and a wrong one is refused by the
// server (28P01).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;

PgEnv g_pg;

// The fixture's role with the password "pw" and U+1F422 (a turtle).
const char kTurtleRole[] = "krs_pw_prep";
const char kTurtle[] = "pw\xF0\x9F\x90\xA2";

// Roles of this process's own, with passwords given as U& escapes.
struct Role {
    std::string name;
    const char *escaped;  // the password in U&'...' form
};
const std::string kPid = std::to_string(getpid());
const Role kRoles[] = {
    {"krs_prep_unassigned_" + kPid, "pw\\0378"},  // U+0378, unassigned
    {"krs_prep_control_" + kPid, "pw\\0007x"},    // BEL
    {"krs_prep_nbsp_" + kPid, "pw\\00A0x"},       // mapped to a space
    {"krs_prep_shy_" + kPid, "pw\\00ADx"},        // mapped to nothing
};

class ScramEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Text outside ASCII crosses the narrow calls as UTF-8, the ANSI
        // library's code page in this locale.
        setenv("LC_ALL", "C.UTF-8", 1);
        setlocale(LC_ALL, "");
        ASSERT_TRUE(PgEnvLoad(g_pg));
        for (const Role &r : kRoles)
            PgPsql(g_pg, "set password_encryption = 'scram-sha-256'; drop role if exists " + r.name +
                             "; create role " + r.name + " login password U&'" + r.escaped + "'");
    }
    void TearDown() override
    {
        for (const Role &r : kRoles)
            PgPsql(g_pg, "drop role if exists " + r.name);
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new ScramEnv);

class ScramPassword : public ::testing::TestWithParam<const char *> {
protected:
    // Connects as the role with the password (SQLConnect); "" and the
    // session's user when it logs in, else the first diagnostic's SQLSTATE
    // and text.
    std::string Login(const std::string &user, const std::string &password)
    {
        SQLHENV env = nullptr;
        SQLHDBC dbc = nullptr;
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        std::string dsn = GetParam();
        SQLRETURN rc = SQLConnect(dbc, conntest::Sql(dsn), SQL_NTS, conntest::Sql(user), SQL_NTS,
                                  conntest::Sql(password), SQL_NTS);
        std::string out;
        if (SQL_SUCCEEDED(rc)) {
            SQLHSTMT st = nullptr;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
            char who[64] = {};
            SQLLEN ind = 0;
            if (SQL_SUCCEEDED(SQLExecDirect(st, conntest::Sql("select current_user"), SQL_NTS)) &&
                SQL_SUCCEEDED(SQLFetch(st)) && SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, who, sizeof who, &ind)))
                out = std::string("user ") + who;
            else
                out = "query failed: " + Diags(SQL_HANDLE_STMT, st);
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            SQLDisconnect(dbc);
        } else {
            out = Diags(SQL_HANDLE_DBC, dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return out;
    }
};

TEST_P(ScramPassword, PasswordsSaslprepRefusesLogIn)
{
    EXPECT_EQ(Login(kTurtleRole, kTurtle), std::string("user ") + kTurtleRole);
    EXPECT_EQ(Login(kRoles[0].name, "pw\xCD\xB8"), "user " + kRoles[0].name);
    EXPECT_EQ(Login(kRoles[1].name, "pw\x07x"), "user " + kRoles[1].name);
}

TEST_P(ScramPassword, PasswordsSaslprepMapsLogInEitherWay)
{
    EXPECT_EQ(Login(kRoles[2].name, "pw\xC2\xA0x"), "user " + kRoles[2].name);
    EXPECT_EQ(Login(kRoles[2].name, "pw x"), "user " + kRoles[2].name);
    EXPECT_EQ(Login(kRoles[3].name, "pw\xC2\xADx"), "user " + kRoles[3].name);
    EXPECT_EQ(Login(kRoles[3].name, "pwx"), "user " + kRoles[3].name);
}

TEST_P(ScramPassword, WrongPasswordsAreRefusedByTheServer)
{
    for (const std::string &wrong : {std::string(kTurtle) + "x", std::string("pw"), std::string("pw\xF0\x9F\x90\xA3")}) {
        const std::string got = Login(kTurtleRole, wrong);
        EXPECT_EQ(got.substr(0, 6), "28P01:") << got;
        EXPECT_NE(got.find("password authentication failed"), std::string::npos) << got;
    }
    const std::string got = Login(kRoles[1].name, "pw\x08x");
    EXPECT_EQ(got.substr(0, 6), "28P01:") << got;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ScramPassword, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
