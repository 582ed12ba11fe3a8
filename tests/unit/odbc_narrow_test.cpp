// The narrow entry points of the Unicode build in a process whose code set is
// not UTF-8 (ISO-8859-2 here), over the fake back end: input texts reach the
// back end as UTF-8, outputs come back in the code set with lengths in its
// bytes, a statement text the code set cannot read is refused with 22021,
// and the wide entry points on the same handles see the same texts.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>

#include "odbc/conn.h"
#include "odbc/connect.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/startup.h"
#include "tests/unit/odbc_test_support.h"
#include "util/codepage.h"

namespace {

// "żółw" in UTF-8, ISO-8859-2 and UTF-16.
const std::string kUtf8 = "\xC5\xBC\xC3\xB3\xC5\x82w";
const std::string kLatin2 = "\xBF\xF3\xB3w";
const std::u16string kWide = u"\u017c\u00f3\u0142w";

// Gives the string's NUL-terminated bytes as the SQLCHAR pointer the narrow entry points take; the
// string must outlive the call.
SQLCHAR *Text(const std::string &s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s.c_str())); }

class NarrowLatin2 : public ::testing::Test {
protected:
    // Each test starts in the narrow code set ISO-8859-2, so kLatin2 is what an application passes
    // and receives; the assertion stops the test if the code set cannot be set.
    void SetUp() override { ASSERT_TRUE(CP_SetAnsiCodeset("ISO-8859-2")); }
    // Resets the code set with nullptr after every test, including tests that switch it
    // themselves.
    void TearDown() override { CP_SetAnsiCodeset(nullptr); }
};

TEST_F(NarrowLatin2, ConnectTextsArriveAsUtf8)
{
    FakeSession s(false);
    // The fake back end is installed only around SQLConnect and removed before any assertion can
    // return early.
    ConnUseBackendForTests(s.fake.Table());
    const SQLRETURN rc = SQLConnect(s.dbc, Text("narrow_dsn"), SQL_NTS, Text(kLatin2), SQL_NTS, nullptr, 0);
    ConnUseBackendForTests(nullptr);
    ASSERT_EQ(rc, SQL_SUCCESS) << DiagState(SQL_HANDLE_DBC, s.dbc);
    // The user name went in as four Latin-2 bytes and must reach the back end in its UTF-8 form.
    EXPECT_EQ(s.fake.connectUser, kUtf8);

    // The data source name comes back in the code set, in either form.
    char dsn[32] = {};
    SQLSMALLINT len = 0;
    // Reaches the connection object behind the handle so that the stored data source name can be
    // set directly in UTF-8.
    auto *conn = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(s.dbc)));
    ASSERT_NE(conn, nullptr);
    // The stored name is freed and replaced by a strdup copy, so it stays heap-owned.
    free(conn->dsn);
    conn->dsn = strdup(("dsn_" + kUtf8).c_str());
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_DATA_SOURCE_NAME, dsn, sizeof dsn, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(dsn), "dsn_" + kLatin2);
    // The length is in code-set bytes: "dsn_" is 4 bytes and the Latin-2 word 4 more, giving 8,
    // while the stored UTF-8 form is 11 bytes.
    EXPECT_EQ(len, 8);
    SQLWCHAR wide[32] = {};
    // SQLGetInfoW takes its buffer length in bytes, hence sizeof wide.
    ASSERT_EQ(SQLGetInfoW(s.dbc, SQL_DATA_SOURCE_NAME, wide, sizeof wide, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), u"dsn_" + kWide);
    // A 6-byte buffer holds 5 bytes and the NUL, so the text is cut after the first Latin-2 byte;
    // SQL_SUCCESS_WITH_INFO reports the cut, and len still gives the whole 8.
    ASSERT_EQ(SQLGetInfo(s.dbc, SQL_DATA_SOURCE_NAME, dsn, 6, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(dsn), "dsn_\xBF");
    EXPECT_EQ(len, 8);
}

TEST_F(NarrowLatin2, CatalogSetBeforeConnectIsKeptAsUtf8)
{
    FakeSession s(false);
    auto *conn = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(s.dbc)));
    // Set before any connection, the catalog is held on the connection as pending, and it is
    // stored as UTF-8 rather than as the code-set bytes passed in.
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, Text(kLatin2), SQL_NTS), SQL_SUCCESS);
    ASSERT_NE(conn->pendingCatalog, nullptr);
    EXPECT_EQ(std::string(conn->pendingCatalog), kUtf8);
    std::u16string wide = kWide;
    // The wide entry point on the same handle replaces the pending catalog with the same UTF-8
    // text.
    ASSERT_EQ(SQLSetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, &wide[0], SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(std::string(conn->pendingCatalog), kUtf8);
}

TEST_F(NarrowLatin2, StatementTextsArriveAsUtf8)
{
    FakeSession s;
    SQLHSTMT st = s.NewStmt();
    ASSERT_EQ(SQLExecDirect(st, Text("select '" + kLatin2 + "'"), SQL_NTS), SQL_SUCCESS);
    const std::string partial = "select '" + kLatin2 + "' -- cut";
    // The length leaves out the 7 bytes of " -- cut", so only "select '...'" is taken, with no NUL
    // at the point where the text stops.
    ASSERT_EQ(SQLPrepare(st, Text(partial), static_cast<SQLINTEGER>(partial.size() - 7)), SQL_SUCCESS);
    std::u16string wide = u"select '" + kWide + u"'";
    ASSERT_EQ(SQLExecDirectW(st, reinterpret_cast<SQLWCHAR *>(&wide[0]), SQL_NTS), SQL_SUCCESS);
    // There is one text per call: the narrow execute, the narrow prepare with an explicit length
    // and the wide execute all hand the back end identical UTF-8.
    ASSERT_EQ(s.fake.texts.size(), 3u);
    for (const std::string &t : s.fake.texts)
        EXPECT_EQ(t, "select '" + kUtf8 + "'");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

TEST_F(NarrowLatin2, StatementTextTheCodeSetCannotReadIsRefused)
{
    // Overrides the fixture's code set for this test only; TearDown still resets it.
    ASSERT_TRUE(CP_SetAnsiCodeset("EUC-JP"));
    FakeSession s;
    SQLHSTMT st = s.NewStmt();
    for (bool prepare : {false, true}) {
        // "select 'ab" is 10 bytes, so the byte 0xFF sits at offset 10, which the message must
        // report.
        const SQLCHAR bad[] = "select 'ab\xFF'";
        SQLRETURN rc = prepare ? SQLPrepare(st, const_cast<SQLCHAR *>(bad), SQL_NTS)
                               : SQLExecDirect(st, const_cast<SQLCHAR *>(bad), SQL_NTS);
        EXPECT_EQ(rc, SQL_ERROR);
        std::string message;
        EXPECT_EQ(DiagState(SQL_HANDLE_STMT, st, &message), "22021");
        EXPECT_NE(message.find("not valid text in the code set EUC-JP: byte 0xFF at offset 10"), std::string::npos)
            << message;
    }
    // Both calls are refused before the back end sees any text.
    EXPECT_TRUE(s.fake.texts.empty());
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// One record of the back end's, read in every form.
TEST_F(NarrowLatin2, DiagnosticsComeBackInTheCodeSet)
{
    FakeSession s;
    SQLHSTMT st = s.NewStmt();
    const std::string body = "ERROR: relation \"" + kUtf8 + "\" does not exist";
    // Makes every way of running a statement fail in the fake and queues one error whose SQLSTATE
    // travels in a trailing tag; the lambda is reused because SQLError consumes the record.
    auto fail = [&] {
        for (int slot : {FS_PREPARE, FS_EXECUTE, FS_EXECDIRECT})
            s.fake.results[slot] = ERR_GENERAL;
        s.fake.pendingErrors = {body + "[SQLSTATE:42P01]"};
        ASSERT_EQ(SQLExecDirect(st, Text("select 1"), SQL_NTS), SQL_ERROR);
    };
    const std::string prefix = "[Kestrune][ODBC]";
    // The expected narrow message is the driver's prefix followed by the back end's text in
    // Latin-2, with no SQLSTATE tag.
    const std::string narrow = prefix + "ERROR: relation \"" + kLatin2 + "\" does not exist";
    fail();

    SQLCHAR state[6] = {}, msg[128] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(msg)), narrow);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(narrow.size()));
    // The state is taken from the tag, not from the message text.
    EXPECT_STREQ(reinterpret_cast<char *>(state), "42P01");
    // Cut between characters, or asked without a buffer: the whole length.
    ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, msg, 35, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(msg)), narrow.substr(0, 34));
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(narrow.size()));
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, nullptr, 0, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(narrow.size()));
    // The back end queued one error, so record 2 does not exist.
    EXPECT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 2, state, &native, msg, sizeof msg, &len), SQL_NO_DATA);

    ASSERT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, st, 1, SQL_DIAG_MESSAGE_TEXT, msg, sizeof msg, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(msg)), narrow);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(narrow.size()));

    SQLWCHAR wide[128] = {}, wideState[6] = {};
    // SQLGetDiagRecW takes its buffer length in characters, so 128 matches the 128-element array.
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, st, 1, wideState, &native, wide, 128, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)),
              u"[Kestrune][ODBC]ERROR: relation \"" + kWide + u"\" does not exist");

    ASSERT_EQ(SQLError(nullptr, nullptr, st, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(msg)), narrow);
    // SQLError returns each record once and a second call finds none, which is why fail() runs
    // again before SQLErrorW.
    EXPECT_EQ(SQLError(nullptr, nullptr, st, state, &native, msg, sizeof msg, &len), SQL_NO_DATA);

    fail();
    ASSERT_EQ(SQLErrorW(nullptr, nullptr, st, wideState, &native, wide, 128, &len), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)),
              u"[Kestrune][ODBC]ERROR: relation \"" + kWide + u"\" does not exist");
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

} // namespace
