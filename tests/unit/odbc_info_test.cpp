// Diagnostic fields, driver information and connection and statement
// attributes, on a fake back end whose information items and option calls
// are scripted by the test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exec/st_state.h"
#include "odbc/connattr.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/contract/krs_options.h"
#include "odbc/startup.h"
#include "tests/unit/odbc_test_support.h"

namespace {

// ---- a back end with scripted information items and options ----

struct ItemAnswer {
    // A nonzero rc is handed back by S_GetInfo unchanged and nothing is written to the buffer, so
    // a script can make any single item fail while the others still answer.
    int rc = 0;
    int32_t number = 0;
    std::string text;
};

// Everything the two scripted back-end calls read and write. A Session owns one, and the calls
// reach it through g_script.
struct Script {
    std::map<int, ItemAnswer> items;       // DRV_GetInfo answers by item code
    std::map<int, int> optionResults;      // DRV_SetOption answers by code
    std::map<int, int32_t> optionRewrite;  // value the back end stores instead
    std::vector<std::pair<int, int32_t>> sets;  // (code, value) sent
    std::map<int, int> asked;              // item code -> times asked
    int everyResult = 0;                   // DRV_SetOption's answer for a code not listed
    int32_t everyRewrite = -1;             // >= 0: every integer option is stored as this
    // A copy of the fake's operation table with GetInfo and SetOption replaced. The connection is
    // pointed at this copy, so the fake's own table is left as it was.
    DrvOpTable table{};
};

// The scripted back-end calls take no pointer to the script, so they reach it through this global.
// Each Session sets it in its constructor and clears it in its destructor, so it is null between
// tests.
Script *g_script = nullptr;

// Counts the ask before any other check, so asked also records unknown codes and scripted
// failures. A code with no scripted answer returns 1.
int S_GetInfo(int, int code, void *buf, int16_t len, int16_t *outLen)
{
    g_script->asked[code]++;
    auto it = g_script->items.find(code);
    if (it == g_script->items.end())
        return 1;
    const ItemAnswer &a = it->second;
    if (a.rc != 0)
        return a.rc;
    // Text items are cut to len-1 bytes so the terminator still fits. For example, "catalog" with
    // len 5 gives "cata" and outLen 4. A len of 0 or less copies an empty string, which is one
    // terminator byte.
    if ((code & 0x0F000000) == 0x01000000) {
        std::string t = a.text.substr(0, len > 0 ? static_cast<size_t>(len - 1) : 0);
        std::memcpy(buf, t.c_str(), t.size() + 1);
        if (outLen)
            *outLen = static_cast<int16_t>(t.size());
    } else {
        // Every other item is written as exactly four bytes, whatever len is, and outLen is always
        // 4.
        std::memcpy(buf, &a.number, 4);
        if (outLen)
            *outLen = 4;
    }
    return 0;
}

// Integer-class codes carry their value through the pointer. For any other code the recorded value
// is 0. Every call is pushed onto sets before the answer is chosen, so refused and rewritten
// options show up there too.
int S_SetOption(int, int code, void *value)
{
    int32_t v = (code & 0x0F000000) == 0x02000000 ? *static_cast<int32_t *>(value) : 0;
    g_script->sets.push_back({code, v});
    auto rw = g_script->optionRewrite.find(code);
    // A listed rewrite takes priority over everyRewrite. everyRewrite applies only to
    // integer-class codes.
    if (rw != g_script->optionRewrite.end() ||
        (g_script->everyRewrite >= 0 && (code & 0x0F000000) == 0x02000000)) {
        // The stored value is written back through the caller's pointer and also becomes the item
        // answer. A later read of the option therefore returns the changed value: a concurrency
        // rewrite to SQL_CONCUR_VALUES makes a ROWVER set read back as VALUES.
        const int32_t stored = rw != g_script->optionRewrite.end() ? rw->second : g_script->everyRewrite;
        *static_cast<int32_t *>(value) = stored;
        g_script->items[code] = ItemAnswer{0, stored, ""};
        return ERR_OPTION_VALUE_CHANGED;
    }
    auto it = g_script->optionResults.find(code);
    // A code without a listed result gets everyResult, which is 0 (accept) unless a test changes
    // it.
    int rc = it == g_script->optionResults.end() ? g_script->everyResult : it->second;
    // Only a successful integer set is stored for reading back. A refused set leaves any earlier
    // scripted answer in place, and an option never scripted then reads back as S_GetInfo's 1.
    if (rc == 0 && (code & 0x0F000000) == 0x02000000)
        g_script->items[code] = ItemAnswer{0, v, ""};
    return rc;
}

// Turns an application handle into the driver's object through its handle table, so tests can
// inspect or force driver state directly.
Conn *ConnOf(SQLHDBC h) { return static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(h))); }
Stmt *StmtOf(SQLHSTMT h) { return static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(h))); }

// A fake session whose connection asks the script.
struct Session : FakeSession {
    Script script;
    // Frees the connection the base allocated, sets the environment's ODBC version, and allocates
    // a new connection. ODBC requires the version to be set before a connection is allocated, so
    // this order lets the connection see version 2 or 3.
    explicit Session(bool connect = true, int odbcVersion = 3) : FakeSession(false)
    {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(intptr_t{odbcVersion}), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // Set before connecting, so the scripted calls find their script from the very first
        // back-end call.
        g_script = &script;
        script.table = *fake.Table();
        script.table.GetInfo = S_GetInfo;
        script.table.SetOption = S_SetOption;
        if (connect) {
            EXPECT_TRUE(FakeConnect(dbc, fake));
            // Installed after FakeConnect, so every back-end call from here on goes through
            // S_GetInfo and S_SetOption.
            ConnOf(dbc)->binding.ops = &script.table;
            ConnOf(dbc)->cn_stmtOptCap = 1;
        }
    }
    // Cleared so a later test cannot reach this Session's script once it is destroyed.
    ~Session() { g_script = nullptr; }
};

// Returns the SQLSTATE of one record, or an empty string when SQLGetDiagRec does not succeed. A
// test that expects a state then fails cleanly instead of comparing uninitialised bytes.
std::string State(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR msg[600] = {};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRec(type, h, rec, state, &native, msg, sizeof msg, &len);
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? reinterpret_cast<char *>(state) : "";
}

// Reads the header count from record 0. If the call fails, the EXPECT reports it and -1 is
// returned.
SQLINTEGER DiagNumber(SQLSMALLINT type, SQLHANDLE h)
{
    SQLINTEGER n = -1;
    EXPECT_EQ(SQLGetDiagField(type, h, 0, SQL_DIAG_NUMBER, &n, 0, nullptr), SQL_SUCCESS);
    return n;
}

// Widens each byte to one UTF-16 unit, so it only builds correct expectations for ASCII text.
std::u16string U(const char *s)
{
    std::u16string out;
    for (; *s; ++s)
        out.push_back(static_cast<char16_t>(*s));
    return out;
}

// ============================ diagnostics ===================================

TEST(DiagField, NumberCountsWhatThereIsToReport)
{
    Session s;
    EXPECT_EQ(DiagNumber(SQL_HANDLE_DBC, s.dbc), 0) << "nothing to report";
    Conn *c = ConnOf(s.dbc);
    // Setting errNum alone, with no pushed text, is enough to make one record.
    c->diag.errNum = ERR_CONNECTION_NOT_OPEN;
    EXPECT_EQ(DiagNumber(SQL_HANDLE_DBC, s.dbc), 1);
    // The [SQLSTATE:...] suffix becomes the record's state (read back below as 42P01) and is not
    // part of the message text. 7 is the record's native code.
    ERR_Push(&c->diag, "one[SQLSTATE:42P01]", 7);
    ERR_Push(&c->diag, "two", 8);
    ERR_Push(&c->diag, "three", 9);
    // Three pushes give a count of 3, even though errNum had already been set before them.
    EXPECT_EQ(DiagNumber(SQL_HANDLE_DBC, s.dbc), 3) << "the number is never a record of its own";

    SQLCHAR text[64] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 3, SQL_DIAG_MESSAGE_TEXT, text, sizeof text, &len),
              SQL_SUCCESS);
    // Record 3 is the third push, so records are numbered in push order. Each message gets the
    // driver's bracketed prefix in front of the pushed text.
    EXPECT_STREQ(reinterpret_cast<char *>(text), "[Kestrune][ODBC]three");
    // Record 4 is past the count of 3, so the answer is SQL_NO_DATA rather than an error.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 4, SQL_DIAG_MESSAGE_TEXT, text, sizeof text, &len),
              SQL_NO_DATA);
    SQLINTEGER native = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_NATIVE, &native, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(native, 7);
    SQLCHAR state[6] = {};
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(state), "42P01");
    // A negative record number is refused outright.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, -1, SQL_DIAG_SQLSTATE, state, sizeof state, &len),
              SQL_ERROR);
}

TEST(DiagField, RecordFieldsOfADriverError)
{
    Session s;
    Conn *c = ConnOf(s.dbc);
    struct Case {
        int number;
        const char *state;
        const char *origin;
    } cases[] = {{52, "08003", "ISO 9075"}, {2, "IM002", "ODBC 3.0"}, {59, "22018", "ISO 9075"}};
    for (const Case &k : cases) {
        c->diag.errNum = k.number;
        SQLCHAR buf[128] = {};
        SQLSMALLINT len = 0;
        EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_SQLSTATE, buf, sizeof buf, &len),
                  SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(buf), k.state) << k.number;
        for (SQLSMALLINT id : {SQL_DIAG_CLASS_ORIGIN, SQL_DIAG_SUBCLASS_ORIGIN}) {
            EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, id, buf, sizeof buf, &len), SQL_SUCCESS);
            EXPECT_STREQ(reinterpret_cast<char *>(buf), k.origin) << k.number;
        }
    }
    c->diag.errNum = ERR_CONNECTION_NOT_OPEN;
    SQLCHAR buf[128] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT, buf, sizeof buf, &len),
              SQL_SUCCESS);
    // A driver-made error gets an extra driver bracket after the usual prefix.
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "[Kestrune][ODBC][Driver]Connection not open");
    // The returned length is the text's own length; the terminator is not counted.
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::strlen(reinterpret_cast<char *>(buf))));
    // An unknown record field writes nothing and succeeds; a statement field
    // of a connection is refused; neither touches the diagnostics.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, 999, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_ROW_NUMBER, buf, sizeof buf, &len),
              SQL_ERROR);
    // Record 0 is the header. The dynamic-function field belongs to a statement header and is
    // refused on a connection.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 0, SQL_DIAG_DYNAMIC_FUNCTION, buf, sizeof buf, &len),
              SQL_ERROR);
    // An unknown field is refused at record 0, unlike the success it gets at record 1 above.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 0, 999, buf, sizeof buf, &len), SQL_ERROR);
    // After all these refusals, errNum still holds the original error.
    EXPECT_EQ(c->diag.errNum, ERR_CONNECTION_NOT_OPEN);
}

TEST(DiagField, LongMessagesAreWholeAndCutOnesSayItWithTheirLength)
{
    Session s;
    Conn *c = ConnOf(s.dbc);
    // The 600-character body is longer than the 600-byte message buffer that State uses, so this
    // is a genuinely long message.
    std::string body(600, 'x');
    ERR_Push(&c->diag, (body + "[SQLSTATE:23505]").c_str(), 0);
    std::vector<SQLCHAR> big(1024);
    SQLSMALLINT len = 0;
    // 1024 bytes hold the whole text: the 16-character prefix plus the 600-character body, 616 in
    // all.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT, big.data(),
                              static_cast<SQLSMALLINT>(big.size()), &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(big.data())), "[Kestrune][ODBC]" + body);
    SQLCHAR small[10] = {};
    // Ten bytes hold nine characters plus the terminator. The returned len is still the full 616,
    // so the caller can size a second call.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT, small, sizeof small, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(reinterpret_cast<char *>(small), "[Kestrune");
    EXPECT_EQ(len, 616);
    // The wide form counts bytes.
    SQLWCHAR wide[8] = {};
    // sizeof wide is 16 bytes, room for seven units plus the terminator. The whole length is
    // reported as 616 characters times 2, that is 1232 bytes.
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT, wide, sizeof wide, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 2 * 616);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), U("[Kestru"));
    SQLWCHAR state[6] = {};
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_SQLSTATE, state, sizeof state, &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), U("23505"));
    // Five units at two bytes each give 10.
    EXPECT_EQ(len, 10);
}

TEST(DiagField, StatementFieldsAndARowCountThatLeavesTheDiagnostics)
{
    Session s;
    SQLHSTMT h = s.NewStmt();
    Stmt *st = StmtOf(h);
    st->diag.errNum = ERR_GENERAL;
    // With selectFlag set, the dynamic function reads as SELECT CURSOR and its code as
    // SQL_DIAG_SELECT_CURSOR.
    st->selectFlag = 1;
    SQLCHAR fn[32] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 0, SQL_DIAG_DYNAMIC_FUNCTION, fn, sizeof fn, &len),
              SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(fn), "SELECT CURSOR");
    SQLINTEGER code = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(code, SQL_DIAG_SELECT_CURSOR);

    SQLLEN rows = 0;
    // The row count is asked from the back end on each read rather than kept by the driver, so
    // rescripting the item changes the answer.
    s.script.items[DrvInt(DRV_STMT_ROW_COUNT)] = ItemAnswer{0, 3, ""};
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(rows, 3);
    // A nonzero rc for the row-count item makes the field read fail with SQL_ERROR.
    s.script.items[DrvInt(DRV_STMT_ROW_COUNT)] = ItemAnswer{54, 0, ""};
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(st->diag.errNum, ERR_GENERAL) << "reading the row count does not change the diagnostics";
    // The diagnostics still show the general error set above, HY000, rather than anything from the
    // failed row-count read.
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY000");

    SQLLEN row = 0;
    SQLINTEGER col = 0;
    // This driver reports no row or column position for a record, so both read as unknown.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(row, SQL_ROW_NUMBER_UNKNOWN);
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, h, 1, SQL_DIAG_COLUMN_NUMBER, &col, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(col, SQL_COLUMN_NUMBER_UNKNOWN);
}

TEST(DiagField, SourceNamesOfEveryHandleKindAndTheReturnCode)
{
    Session s;
    Conn *c = ConnOf(s.dbc);
    // The connection owns dsn as heap memory, so the old string is freed before a strdup copy
    // replaces it.
    std::free(c->dsn);
    c->dsn = strdup("krs_source");
    SQLHSTMT h = s.NewStmt();
    SQLHDESC explicitDesc = nullptr, implicitArd = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &explicitDesc), SQL_SUCCESS);
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, &implicitArd, 0, nullptr), SQL_SUCCESS);
    struct Case {
        SQLSMALLINT type;
        SQLHANDLE handle;
        const char *name;
    } cases[] = {{SQL_HANDLE_ENV, s.env, ""},
                 {SQL_HANDLE_DBC, s.dbc, "krs_source"},
                 {SQL_HANDLE_STMT, h, "krs_source"},
                 {SQL_HANDLE_DESC, explicitDesc, "krs_source"},
                 {SQL_HANDLE_DESC, implicitArd, "krs_source"}};
    for (const Case &k : cases) {
        // The tables are indexed by type minus SQL_HANDLE_ENV. The order ENV, DBC, STMT, DESC
        // matches the ODBC handle type numbers 1 to 4.
        HandleTable *tables[] = {&EnvTable, &ConnTable, &StmtTable, &DescTable};
        void *object = HT_Lookup(tables[k.type - SQL_HANDLE_ENV], HT_HandleIn(k.handle));
        HandleHead *head = object ? HandleHeadOf(object, k.type + 1) : nullptr;
        ASSERT_NE(head, nullptr) << k.type;
        // The record fields need a record to exist, so each handle gets a general error first. It
        // is cleared at the end of its case so it does not leak into the wide check below.
        head->diag.errNum = ERR_GENERAL;
        for (SQLSMALLINT id : {SQL_DIAG_CONNECTION_NAME, SQL_DIAG_SERVER_NAME}) {
            SQLCHAR name[32] = {'x'};
            SQLSMALLINT len = -1;
            EXPECT_EQ(SQLGetDiagField(k.type, k.handle, 1, id, name, sizeof name, &len), SQL_SUCCESS)
                << k.type << " " << id;
            // The environment has no connection and answers with empty names. Statements and both
            // kinds of descriptor answer with their connection's dsn.
            EXPECT_STREQ(reinterpret_cast<char *>(name), k.name) << k.type << " " << id;
            EXPECT_EQ(len, static_cast<SQLSMALLINT>(std::strlen(k.name)));
        }
        // The return code field writes nothing.
        SQLSMALLINT code = 77;
        EXPECT_EQ(SQLGetDiagField(k.type, k.handle, 0, SQL_DIAG_RETURNCODE, &code, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(code, 77);
        head->diag.errNum = ERR_NONE;
    }
    // Wide: the length in bytes.
    c->diag.errNum = ERR_GENERAL;
    SQLWCHAR wide[32] = {};
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_CONNECTION_NAME, wide, sizeof wide, &len),
              SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide)), U("krs_source"));
    // Ten characters at two bytes each give 20.
    EXPECT_EQ(len, 20);
}

TEST(DiagRecW, LengthsCountTheCharactersOfTheWholeMessage)
{
    Session s;
    Conn *c = ConnOf(s.dbc);
    // 40 characters, of which the last 20 take two bytes each in UTF-8.
    std::string body = std::string(4, 'a');
    for (int i = 0; i < 20; ++i)
        body += "\xC3\xA9";  // e-acute
    ERR_Push(&c->diag, body.c_str(), 0);
    // whole is the 16-character prefix plus the body's 24 characters: 4 ASCII and 20 two-byte
    // ones. That is 44 bytes in UTF-8 but 24 characters, and the wide call counts characters.
    const SQLSMALLINT whole = static_cast<SQLSMALLINT>(16 + 24);
    SQLWCHAR msg[10] = {};
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // A buffer of 10 characters holds nine plus the terminator, so the message is cut and
    // SQL_SUCCESS_WITH_INFO is returned.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, s.dbc, 1, state, &native, msg, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, whole);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(msg)), U("[Kestrune"));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), U("HY000"));
    // No message buffer: the length alone, still in characters.
    EXPECT_EQ(SQLGetDiagRecW(SQL_HANDLE_DBC, s.dbc, 1, state, &native, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, whole);
    // SQLErrorW counts the same way, and takes the record.
    EXPECT_EQ(SQLErrorW(nullptr, s.dbc, nullptr, state, &native, msg, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, whole);
    EXPECT_EQ(SQLErrorW(nullptr, s.dbc, nullptr, state, &native, msg, 10, &len), SQL_NO_DATA);
}

// A negative buffer length for a text: HY090 where the function posts (the
// information and attribute readers), SQL_ERROR with the diagnostics kept
// where it reads them; nothing is written.
TEST(TextOutputs, NegativeBufferLengthsAreRefused)
{
    Session s;
    s.script.items[DrvText(DRV_CONN_CURRENT_CATALOG)] = ItemAnswer{0, 0, "catalog"};
    // The "keep" sentinel, together with the 99 lengths below, shows that a refused call writes
    // nothing at all.
    char buf[16] = "keep";
    SQLSMALLINT len16 = 99;
    SQLINTEGER len32 = 99;
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DRIVER_ODBC_VER, buf, -1, &len16), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY090");
    EXPECT_EQ(SQLGetInfoW(s.dbc, SQL_DRIVER_ODBC_VER, buf, -2, &len16), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY090");
    EXPECT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, buf, -1, &len32), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY090");
    EXPECT_STREQ(buf, "keep");
    EXPECT_EQ(len16, 99);
    EXPECT_EQ(len32, 99);
    // A number ignores the length.
    SQLUSMALLINT n = 0;
    // A numeric item is written at its fixed width, so a negative length does not cause a refusal.
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_ODBC_API_CONFORMANCE, &n, -1, &len16), SQL_SUCCESS);

    Conn *c = ConnOf(s.dbc);
    ERR_Push(&c->diag, "gone[SQLSTATE:08S01]", 0);
    // The diagnostic readers return SQL_ERROR without posting anything, so the pushed 08S01 record
    // stays in place.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_MESSAGE_TEXT, buf, -1, &len16), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, s.dbc, 1, SQL_DIAG_SQLSTATE, buf, -2, &len16), SQL_ERROR);
    EXPECT_STREQ(buf, "keep");
    SQLWCHAR state[6] = {};
    SQLWCHAR msg[32] = {};
    SQLINTEGER native = 0;
    // A refused SQLErrorW does not hand out the record. The next call with a valid length still
    // returns it.
    EXPECT_EQ(SQLErrorW(nullptr, s.dbc, nullptr, state, &native, msg, -1, &len16), SQL_ERROR);
    EXPECT_EQ(SQLErrorW(nullptr, s.dbc, nullptr, state, &native, msg, 32, &len16), SQL_SUCCESS)
        << "the record is still there";
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(state)), U("08S01"));
}

// ============================ information ===================================

SQLRETURN InfoText(SQLHDBC dbc, SQLUSMALLINT type, std::string *out, SQLSMALLINT size = 256)
{
    // The buffer is at least one byte, so data() is valid even for a size of 0 or less. The buffer
    // is zero-filled, so reading it as a string stays in bounds when nothing was written. The
    // caller's size itself is passed on unchanged.
    std::vector<char> buf(static_cast<size_t>(size > 0 ? size : 1));
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetInfo(dbc, type, buf.data(), size, &len);
    *out = buf.data();
    return rc;
}

TEST(GetInfo, AnsweredInAnyState)
{
    Session s(false);
    std::string text;
    // The driver's version, the empty data source name and the API conformance come from the
    // driver itself and are answered without a connection.
    EXPECT_EQ(InfoText(s.dbc, SQL_DRIVER_ODBC_VER, &text), SQL_SUCCESS);
    EXPECT_EQ(text, "03.50");
    EXPECT_EQ(InfoText(s.dbc, SQL_DATA_SOURCE_NAME, &text), SQL_SUCCESS);
    EXPECT_EQ(text, "");
    SQLUSMALLINT conformance = 0;
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_ODBC_API_CONFORMANCE, &conformance, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(conformance, SQL_OAC_LEVEL1);
    // The DBMS name needs the back end, so an unconnected handle gets 08003.
    EXPECT_EQ(InfoText(s.dbc, SQL_DBMS_NAME, &text), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "08003");

    // The wide form: lengths in bytes, a cut text is 01004.
    SQLWCHAR w[3] = {};
    SQLSMALLINT len = 0;
    // Six bytes hold two units plus the terminator. len 10 is the five characters of the full
    // version text, counted in bytes.
    EXPECT_EQ(SQLGetInfoW(s.dbc, SQL_DRIVER_ODBC_VER, w, 6, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(w)), U("03"));
    EXPECT_EQ(len, 10);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "01004");
}

TEST(GetInfo, ConversionMasks)
{
    Session s;
    SQLUINTEGER mask = 0;
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_CONVERT_INTEGER, &mask, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(mask, 0x73FFu);
    // The wide call answers with the same mask plus the bits 0xE00000.
    EXPECT_EQ(SQLGetInfoW(s.dbc, SQL_CONVERT_INTEGER, &mask, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(mask, 0xE073FFu);
    // Both calls leave asked empty, so these masks never reach the back end.
    EXPECT_TRUE(s.script.asked.empty()) << "answered without the back end";

    // Without a conversion table the date-time and binary masks are 0.
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_CONVERT_DATE, &mask, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(mask, 0u);
    static const DrvConvRow rows[] = {{1, 0, 0x2A31FE}, {9, 0, 0x282200}, {10, 0, 0x282400},
                                      {11, 0, 0x282800}, {-2, 0, 0x2A3000}};
    Conn *c = ConnOf(s.dbc);
    // The connection is given the five rows above. It is reset at the end of the test, so later
    // code never sees this table.
    c->convTable = DrvConvTable{1, 5, rows};
    struct Case {
        SQLUSMALLINT type;
        SQLUINTEGER narrow;
    } cases[] = {{SQL_CONVERT_DATE, 0x28301}, {SQL_CONVERT_TIME, 0x30301}, {SQL_CONVERT_TIMESTAMP, 0x38301},
                 {SQL_CONVERT_BINARY, 0x40F01}, {SQL_CONVERT_LONGVARBINARY, 0x40F01}};
    for (const Case &k : cases) {
        // An ODBC 3 application looks the ODBC 3 codes up; a table with the
        // ODBC 2 codes still answers.
        EXPECT_EQ(SQLGetInfo(s.dbc, k.type, &mask, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(mask, k.narrow) << k.type;
        EXPECT_EQ(SQLGetInfoW(s.dbc, k.type, &mask, 0, nullptr), SQL_SUCCESS);
        // The wide form adds the same 0xE00000 bits here as it does for the integer mask.
        EXPECT_EQ(mask, k.narrow | 0xE00000u) << k.type;
    }
    c->convTable = DrvConvTable{};
}

TEST(GetInfo, BackEndAnswersAreCachedPerConnection)
{
    Session s;
    s.script.items[DrvText(DrvConnInfo(SQL_KEYWORDS))] = ItemAnswer{0, 0, "ILIKE,LIMIT"};
    s.script.items[DrvText(DrvConnInfo(SQL_DATABASE_NAME))] = ItemAnswer{0, 0, ""};
    s.script.items[DrvInt(DrvConnInfo(SQL_MAX_COLUMN_NAME_LEN))] = ItemAnswer{0, 63, ""};
    s.script.items[DrvInt(DrvConnInfo(SQL_OJ_CAPABILITIES))] = ItemAnswer{0, 0x3F, ""};
    std::string text;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(InfoText(s.dbc, SQL_KEYWORDS, &text), SQL_SUCCESS);
        EXPECT_EQ(text, "ILIKE,LIMIT");
        EXPECT_EQ(InfoText(s.dbc, SQL_DATABASE_NAME, &text), SQL_SUCCESS);
        SQLUSMALLINT n = 0;
        EXPECT_EQ(SQLGetInfo(s.dbc, SQL_MAX_COLUMN_NAME_LEN, &n, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(n, 63);
    }
    EXPECT_EQ(s.script.asked[DrvText(DrvConnInfo(SQL_KEYWORDS))], 1);
    EXPECT_EQ(s.script.asked[DrvInt(DrvConnInfo(SQL_MAX_COLUMN_NAME_LEN))], 1);
    // The database name is never cached, so it is asked on both passes while the other two are
    // asked only once.
    EXPECT_EQ(s.script.asked[DrvText(DrvConnInfo(SQL_DATABASE_NAME))], 2) << "never cached";
    // The ODBC 2 number of SQL_OJ_CAPABILITIES shares the slot.
    SQLUINTEGER oj = 0;
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_OJ_CAPABILITIES, &oj, 0, nullptr), SQL_SUCCESS);
    // 65003 is read from the same cache slot as SQL_OJ_CAPABILITIES, so the back end is still
    // asked only once.
    EXPECT_EQ(SQLGetInfo(s.dbc, 65003, &oj, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(oj, 0x3Fu);
    EXPECT_EQ(s.script.asked[DrvInt(DrvConnInfo(SQL_OJ_CAPABILITIES))], 1);

    // A text cut to the buffer is still kept whole.
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_KEYWORDS, nullptr, 0, nullptr), SQL_SUCCESS);
    // Disconnecting empties the cache.
    ASSERT_EQ(SQLDisconnect(s.dbc), SQL_SUCCESS);
    // A fresh FakeConnect needs the scripted table installed again before the next back-end call.
    ASSERT_TRUE(FakeConnect(s.dbc, s.fake));
    ConnOf(s.dbc)->binding.ops = &s.script.table;
    EXPECT_EQ(InfoText(s.dbc, SQL_KEYWORDS, &text), SQL_SUCCESS);
    // The second ask of the keywords shows the cache was emptied by the disconnect.
    EXPECT_EQ(s.script.asked[DrvText(DrvConnInfo(SQL_KEYWORDS))], 2);
}

TEST(GetInfo, WidthsFailuresAndUnknownTypes)
{
    Session s;
    s.script.items[DrvInt(DrvConnInfo(SQL_DRIVER_HDBC))] = ItemAnswer{0, 0, ""};
    s.script.items[DrvInt(DrvConnInfo(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS))] = ItemAnswer{0, 0, ""};
    s.script.items[DrvInt(DrvConnInfo(SQL_DEFAULT_TXN_ISOLATION))] = ItemAnswer{0, 2, ""};
    // Pointer-sized and 32-bit types fill their whole width.
    SQLULEN handle = ~SQLULEN{0};
    SQLSMALLINT len = 0;
    // The all-ones prefill shows that all eight bytes of a pointer-sized answer are written, not
    // just the low four.
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DRIVER_HDBC, &handle, sizeof handle, &len), SQL_SUCCESS);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(len, 8);
    SQLUINTEGER n = ~0u;
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, &n, sizeof n, &len), SQL_SUCCESS);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(len, 4);
    SQLUINTEGER iso = 0;
    EXPECT_EQ(SQLGetInfo(s.dbc, SQL_DEFAULT_TXN_ISOLATION, &iso, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(iso, 2u);

    std::string text;
    // SQL_DM_VER and the unknown type 4242 are both refused with HY096.
    EXPECT_EQ(InfoText(s.dbc, SQL_DM_VER, &text), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY096");
    EXPECT_EQ(InfoText(s.dbc, 4242, &text), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY096");
    s.script.items[DrvText(DrvConnInfo(SQL_DBMS_VER))] = ItemAnswer{54, 0, ""};
    // The back end's pending error text carries its own SQLSTATE, and that state is the one posted
    // on the connection.
    s.fake.pendingErrors = {"[Brennic Edition]I/O error[SQLSTATE:08006]"};
    EXPECT_EQ(InfoText(s.dbc, SQL_DBMS_VER, &text), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "08006");
    s.script.items[DrvText(DrvConnInfo(SQL_DBMS_VER))] = ItemAnswer{0, 0, "15.4"};
    // The earlier failure left no cache entry, so the rescripted answer is asked for and returned.
    EXPECT_EQ(InfoText(s.dbc, SQL_DBMS_VER, &text), SQL_SUCCESS) << "a failure is not cached";
    EXPECT_EQ(text, "15.4");
}

TEST(GetFunctions, MatchesTheExports)
{
    Session s;
    SQLUSMALLINT exists = 9;
    struct Case {
        SQLUSMALLINT id;
        SQLUSMALLINT want;
    } cases[] = {{SQL_API_SQLBROWSECONNECT, 0}, {SQL_API_SQLFETCHSCROLL, 1}, {SQL_API_SQLGETINFO, 1},
                 {SQL_API_SQLGETDIAGFIELD, 1}, {SQL_API_SQLBINDPARAM, 0}, {4000, 0}};
    for (const Case &k : cases) {
        EXPECT_EQ(SQLGetFunctions(s.dbc, k.id, &exists), SQL_SUCCESS);
        EXPECT_EQ(exists, k.want) << k.id;
    }
    // SQL_API_ALL_FUNCTIONS fills a 100-element array, one flag per ODBC 2 function id.
    SQLUSMALLINT all[100] = {};
    EXPECT_EQ(SQLGetFunctions(s.dbc, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
    EXPECT_EQ(all[SQL_API_SQLBULKOPERATIONS], 1);
    EXPECT_EQ(all[SQL_API_SQLDRIVERS], 0);
}

// ======================== connection attributes =============================

SQLUINTEGER GetUInt(SQLHDBC dbc, SQLINTEGER attr)
{
    // A sentinel value that makes an unwritten result fail the caller's comparison.
    SQLUINTEGER v = 0xDEADBEEF;
    EXPECT_EQ(SQLGetConnectAttr(dbc, attr, &v, 0, nullptr), SQL_SUCCESS) << attr;
    return v;
}

TEST(ConnectAttr, AutocommitBeforeConnectingIsKeptAndApplied)
{
    Session s(false);
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);
    // Before a connection exists the setting is only kept by the driver; nothing is sent to the
    // back end.
    EXPECT_TRUE(s.script.sets.empty());
    ASSERT_TRUE(FakeConnect(s.dbc, s.fake));
    Conn *c = ConnOf(s.dbc);
    c->binding.ops = &s.script.table;
    c->flags |= CN_AUTOCOMMIT;  // what the back end declares at connect
    // Applying the pending attributes sends the kept setting as a single autocommit set with value
    // 0.
    EXPECT_EQ(ConnApplyPendingAttrs(c), SQL_SUCCESS);
    ASSERT_EQ(s.script.sets.size(), 1u);
    EXPECT_EQ(s.script.sets[0], std::make_pair(DrvInt(DRV_CONN_AUTOCOMMIT), 0));
    // After the set, the connection still reads autocommit as off.
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_OFF);

    // Connected: straight to the back end.
    s.script.sets.clear();
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_SUCCESS);
    // Once connected, a set goes straight to the back end with value 1 for on.
    EXPECT_EQ(s.script.sets.at(0), std::make_pair(DrvInt(DRV_CONN_AUTOCOMMIT), 1));
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
    // A refusal keeps the old setting and reports the back end's text.
    s.script.optionResults[DrvInt(DRV_CONN_AUTOCOMMIT)] = 54;
    s.fake.pendingErrors = {"[Brennic Edition]gone[SQLSTATE:08006]"};
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "08006");
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_AUTOCOMMIT), SQL_AUTOCOMMIT_ON);
}

TEST(ConnectAttr, AccessModeIsolationAndBadValues)
{
    Session s;
    // 2 is neither access mode, so the call fails with HY024 and nothing reaches the back end.
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY024");
    EXPECT_TRUE(s.script.sets.empty()) << "never a silent switch";
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_WRITE);
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0),
              SQL_SUCCESS);
    // Read-only is sent to the back end as 1.
    EXPECT_EQ(s.script.sets.at(0), std::make_pair(DrvInt(DRV_CONN_ACCESS_MODE), 1));
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_ACCESS_MODE), SQL_MODE_READ_ONLY);

    EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_TXN_ISOLATION,
                                reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
              SQL_SUCCESS);
    EXPECT_EQ(s.script.sets.at(1),
              std::make_pair(DrvInt(DRV_CONN_ISOLATION), static_cast<int32_t>(SQL_TXN_SERIALIZABLE)));
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_TXN_ISOLATION), static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));

    // The connection timeout is kept and goes to the back end at once.
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_CONNECTION_TIMEOUT), 0u);
    // The timeout of 9 is sent at once and is also kept by the driver, so reading it back gives 9.
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_CONNECTION_TIMEOUT, reinterpret_cast<SQLPOINTER>(9), 0), SQL_SUCCESS);
    EXPECT_EQ(s.script.sets.at(2), std::make_pair(DrvInt(DRV_CONN_CONNECTION_TIMEOUT), 9));
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_CONNECTION_TIMEOUT), 9u);

    struct Case {
        SQLINTEGER attr;
        const char *state;
    } refused[] = {{SQL_ATTR_QUERY_TIMEOUT, "IM001"}, {SQL_ATTR_METADATA_ID, "HY024"},
                   {SQL_ROWSET_SIZE, "HY092"}, {1201, "HY092"}, {4242, "HY092"}};
    for (const Case &k : refused) {
        EXPECT_EQ(SQLSetConnectAttr(s.dbc, k.attr, reinterpret_cast<SQLPOINTER>(2), 0), SQL_ERROR) << k.attr;
        EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), k.state) << k.attr;
    }
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetConnectAttr(s.dbc, 4242, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY092");
    // The packet size reads 4096 without ever having been set.
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_PACKET_SIZE), 4096u);
    // The application name only before connecting.
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, KRS_CONN_APPLICATION_NAME, const_cast<char *>("app"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "HY010");
}

TEST(ConnectAttr, TextsAndSqlulenWidths)
{
    Session s;
    SQLCHAR name[32] = {};
    // With no translation library set, the option answers SQL_NO_DATA.
    EXPECT_EQ(SQLGetConnectOption(s.dbc, SQL_TRANSLATE_DLL, name), SQL_NO_DATA);
    s.script.items[DrvText(DRV_CONN_CURRENT_CATALOG)] = ItemAnswer{0, 0, "catalog"};
    SQLWCHAR w[5] = {};
    SQLINTEGER len = 0;
    // Ten bytes hold four units plus the terminator. len 14 is the seven characters of the catalog
    // name, counted in bytes.
    EXPECT_EQ(SQLGetConnectAttrW(s.dbc, SQL_ATTR_CURRENT_CATALOG, w, 10, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(w)), U("cata"));
    EXPECT_EQ(len, 14);
    char narrow[16] = {};
    EXPECT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_CURRENT_CATALOG, narrow, sizeof narrow, &len), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "catalog");
    EXPECT_EQ(len, 7);

    // SQLULEN attributes come back clean in 0xFF-filled buffers.
    for (SQLINTEGER attr : {SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_QUIET_MODE, SQL_ATTR_ODBC_CURSORS}) {
        SQLULEN v;
        std::memset(&v, 0xFF, sizeof v);
        EXPECT_EQ(SQLGetConnectAttr(s.dbc, attr, &v, 0, nullptr), SQL_SUCCESS) << attr;
        EXPECT_LT(v, 0x100000000u) << attr;
    }
}

TEST(ConnectAttr, ConnectionDeadAsksTheBackEnd)
{
    Session s;
    s.script.items[DrvInt(DRV_CONN_DEAD)] = ItemAnswer{0, 0, ""};
    // The dead state is asked from the back end on each read: 0 maps to false and 1 to true.
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_CONNECTION_DEAD), SQL_CD_FALSE);
    s.script.items[DrvInt(DRV_CONN_DEAD)] = ItemAnswer{0, 1, ""};
    EXPECT_EQ(GetUInt(s.dbc, SQL_ATTR_CONNECTION_DEAD), SQL_CD_TRUE);
}

TEST(ConnectAttr, AnUnopenedConnectionIsNotDead)
{
    Session idle(false);
    // An unopened connection reads as not dead and never asks the back end.
    EXPECT_EQ(GetUInt(idle.dbc, SQL_ATTR_CONNECTION_DEAD), SQL_CD_FALSE);
}

TEST(ConnectAttr, EnlistmentWithoutACoordinatorSaysSo)
{
    Session s;
    ConnOf(s.dbc)->cn_xaCap = 1;
    // Any non-null value asks for enlistment and fails with IM932, whose message mentions the
    // missing transaction coordinator.
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_ENLIST_IN_DTC, reinterpret_cast<SQLPOINTER>(0x1234), 0),
              SQL_ERROR);
    std::string message;
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, s.dbc, &message), "IM932");
    EXPECT_NE(message.find("no transaction coordinator"), std::string::npos) << message;
    // A null value asks to leave enlistment, and that is refused with 25000.
    EXPECT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_ENLIST_IN_DTC, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "25000");
}

TEST(ConnectOption, Odbc2StatementDefaultsReachEveryStatement)
{
    Session s(true, 2);
    SQLHSTMT a = s.NewStmt(), b = s.NewStmt();
    // Under ODBC 2 a connection option that is really a statement option is applied to every
    // existing statement and kept as the default for new ones.
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(a)->cursor.extRowsetSize, 10);
    EXPECT_EQ(StmtOf(b)->cursor.extRowsetSize, 10);
    SQLHSTMT c = s.NewStmt();
    EXPECT_EQ(StmtOf(c)->cursor.extRowsetSize, 10) << "a new statement starts with the default";
    int rowsetSends = 0;
    for (const auto &p : s.script.sets)
        rowsetSends += p == std::make_pair(DrvInt(DrvStmtOption(SQL_ROWSET_SIZE)), 10);
    // Three sends: one each for a and b when the option was set, and one for c when it was
    // allocated.
    EXPECT_EQ(rowsetSends, 3) << "the back end of the new statement has it too";

    // A statement that refuses is reported on the connection; the others
    // still get the value.
    s.script.optionResults[DrvInt(DrvStmtOption(SQL_CURSOR_TYPE))] = 43;
    EXPECT_EQ(SQLSetConnectOption(s.dbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_ERROR);
    // Because the application uses ODBC 2, the refusal is posted with the ODBC 2 state S1092.
    EXPECT_EQ(State(SQL_HANDLE_DBC, s.dbc), "S1092");
    int sent = 0;
    for (const auto &p : s.script.sets)
        sent += p.first == DrvInt(DrvStmtOption(SQL_CURSOR_TYPE));
    // Even though the sets fail, all three statements still get a send.
    EXPECT_EQ(sent, 3);

    // Values beyond 32 bits are held at the largest in the default as in the
    // statements, never wrapped into a small one; a negative timeout is 0.
    const SQLULEN beyond = (SQLULEN{1} << 32) + 5;
    // 2^32+5 is clamped to INT32_MAX both on existing statements and in the default for new ones.
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_ROWSET_SIZE, beyond), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(a)->cursor.extRowsetSize, INT32_MAX);
    EXPECT_EQ(StmtOf(s.NewStmt())->cursor.extRowsetSize, INT32_MAX);
    // static_cast of -5 is a huge unsigned value. It is still stored as a timeout of 0, both on
    // the statement and in the default.
    ASSERT_EQ(SQLSetConnectOption(s.dbc, SQL_QUERY_TIMEOUT, static_cast<SQLULEN>(-5)), SQL_SUCCESS);
    EXPECT_EQ(StmtOf(a)->queryTimeout, 0u);
    EXPECT_EQ(StmtOf(s.NewStmt())->queryTimeout, 0u);
}

TEST(ConnectOption, Odbc3HasNoStatementDefaults)
{
    Session s3;
    // Under ODBC 3 a statement option set on the connection is refused with IM001.
    EXPECT_EQ(SQLSetConnectOption(s3.dbc, SQL_ROWSET_SIZE, 10), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_DBC, s3.dbc), "IM001");
}

// ========================= statement attributes =============================

SQLULEN GetStmtUlen(SQLHSTMT h, SQLINTEGER attr)
{
    SQLULEN v;
    // The 0xFF prefill shows whether a read fills all eight bytes of an SQLULEN.
    std::memset(&v, 0xFF, sizeof v);
    EXPECT_EQ(SQLGetStmtAttr(h, attr, &v, 0, nullptr), SQL_SUCCESS) << attr;
    return v;
}

TEST(StmtAttr, NegotiatedOptions)
{
    Session s;
    SQLHSTMT h = s.NewStmt();
    // A negative timeout goes as 0.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(-5), 0), SQL_SUCCESS);
    // The negative timeout is sent to the back end as 0 and also reads back as 0.
    EXPECT_EQ(s.script.sets.back(), std::make_pair(DrvInt(DrvStmtOption(SQL_QUERY_TIMEOUT)), 0));
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_QUERY_TIMEOUT), 0u);

    // MAX_LENGTH below 8192 is raised, and frozen once executed.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(100), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "01S02");
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_MAX_LENGTH), 8192u);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(10000), 0), SQL_SUCCESS);
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_MAX_LENGTH), 10000u);
    // The state is forced to executed so HY011 can be checked without running a query. It is reset
    // afterwards so the later sets are not refused for the same reason.
    StmtOf(h)->state = STMT_EXECUTED;
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_MAX_LENGTH, reinterpret_cast<SQLPOINTER>(20000), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY011");
    StmtOf(h)->state = STMT_ALLOCATED;

    // A value the back end changed is read back.
    s.script.optionRewrite[DrvInt(DrvStmtOption(SQL_CONCURRENCY))] = SQL_CONCUR_VALUES;
    // The rewrite makes SetOption store SQL_CONCUR_VALUES in place of the requested ROWVER. The
    // driver reports 01S02 and reads back the stored value.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_ROWVER), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "01S02");
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_VALUES));
    // A changed value that cannot be read back is an error, not success.
    s.script.optionResults[DrvInt(DrvStmtOption(SQL_CURSOR_TYPE))] = 75;
    s.script.items[DrvInt(DrvStmtOption(SQL_CURSOR_TYPE))] = ItemAnswer{54, 0, ""};
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
              SQL_ERROR);

    // MAX_ROWS keeps its 64-bit value; the back end gets the largest it takes.
    const SQLULEN huge = SQLULEN{1} << 33;
    // 2^33 is kept whole in maxRows, while the back end receives INT32_MAX.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(huge), 0), SQL_SUCCESS);
    EXPECT_EQ(s.script.sets.back(), std::make_pair(DrvInt(DrvStmtOption(SQL_MAX_ROWS)), INT32_MAX));
    EXPECT_EQ(StmtOf(h)->maxRows, huge);

    // Driver options the back end refuses are errors.
    for (int option : {KRS_STMT_KEY_INFO, KRS_STMT_ADD_KEYS}) {
        // Both driver options answer ERR_NOT_CAPABLE from the back end, and the statement posts
        // HY092 for each.
        s.script.optionResults[DrvInt(DrvStmtOption(option))] = ERR_NOT_CAPABLE;
        EXPECT_EQ(SQLSetStmtAttr(h, option, reinterpret_cast<SQLPOINTER>(1), 0), SQL_ERROR) << option;
        EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY092") << option;
    }
    // Id 1225, set through the ODBC 2 call, is refused the same way as the named driver options.
    s.script.optionResults[DrvInt(DrvStmtOption(1225))] = ERR_NOT_CAPABLE;
    EXPECT_EQ(SQLSetStmtOption(h, 1225, 1), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY092");
}

TEST(StmtAttr, RowsetSizeAndRowArraySize)
{
    Session s;
    SQLHSTMT h = s.NewStmt();
    // Two sizes: SQLFetch and SQLFetchScroll's, and SQLExtendedFetch's.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(20), 0), SQL_SUCCESS);
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_ROW_ARRAY_SIZE), 20u);
    SQLULEN rowset = 0;
    EXPECT_EQ(SQLGetStmtOption(h, SQL_ROWSET_SIZE, &rowset), SQL_SUCCESS);
    // Only the low 32 bits are compared. The check holds whether the option writes four or eight
    // bytes into the zeroed variable, and it shows the ODBC 2 size still starts at 1.
    EXPECT_EQ(rowset & 0xFFFFFFFFu, 1u);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
    EXPECT_EQ(GetStmtUlen(h, SQL_ROWSET_SIZE), 7u);
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_ROW_ARRAY_SIZE), 20u);
    SQLULEN arraySize = 0;
    // The ARD's array size follows SQL_ATTR_ROW_ARRAY_SIZE (20), not the ODBC 2 rowset size.
    EXPECT_EQ(SQLGetDescField(reinterpret_cast<SQLHDESC>(GetStmtUlen(h, SQL_ATTR_APP_ROW_DESC)), 0,
                              SQL_DESC_ARRAY_SIZE, &arraySize, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(arraySize, 20u);
    // A rowset of no rows is refused, by either name; the sizes stay.
    EXPECT_EQ(SQLSetStmtOption(h, SQL_ROWSET_SIZE, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY024");
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY024");
    EXPECT_EQ(StmtOf(h)->cursor.rowArraySize, 20);
    EXPECT_EQ(StmtOf(h)->cursor.extRowsetSize, 7);
    // rowsetSize keeps its starting value of 1 until a fetch takes one of the two sizes.
    EXPECT_EQ(StmtOf(h)->cursor.rowsetSize, 1) << "no fetch took either yet";
    EXPECT_EQ(SQLSetStmtOption(h, SQL_ROWSET_SIZE, 1), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);

    // Held while a forward-only block is only partly handed out.
    Stmt *st = StmtOf(h);
    // Executed, with five rows in the block and row 1 handed out: both new sizes are held back
    // with SQL_SUCCESS_WITH_INFO and the old size of 1 stays.
    st->state = STMT_EXECUTED;
    st->ex->result.rowsUsed = 5;
    st->ex->currentRow = 1;
    EXPECT_EQ(SQLSetStmtOption(h, SQL_ROWSET_SIZE, 10), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(st->cursor.extRowsetSize, 1);
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(st->cursor.rowArraySize, 1);
    // Resetting these lets the statement be freed as an idle one.
    st->state = STMT_ALLOCATED;
    st->ex->result.rowsUsed = 0;
    st->ex->currentRow = 0;
}

TEST(StmtAttr, PointerAttributesCanBeCleared)
{
    Session s;
    SQLHSTMT h = s.NewStmt();
    Stmt *st = StmtOf(h);
    SQLUSMALLINT status[4];
    SQLULEN processed = 0;
    struct Case {
        SQLINTEGER attr;
        SQLPOINTER value;
    } cases[] = {{SQL_ATTR_PARAM_STATUS_PTR, status},       {SQL_ATTR_PARAMS_PROCESSED_PTR, &processed},
                 {SQL_ATTR_ROWS_FETCHED_PTR, &processed},   {SQL_ATTR_ROW_STATUS_PTR, status},
                 {SQL_ATTR_ROW_OPERATION_PTR, status},      {SQL_ATTR_PARAM_OPERATION_PTR, status},
                 {SQL_ATTR_ROW_BIND_OFFSET_PTR, &processed}, {SQL_ATTR_PARAM_BIND_OFFSET_PTR, &processed},
                 {SQL_ATTR_FETCH_BOOKMARK_PTR, &processed}};
    for (const Case &k : cases) {
        // Each pointer attribute is set, read back as the same pointer, then cleared with a null
        // pointer and read back as null.
        ASSERT_EQ(SQLSetStmtAttr(h, k.attr, k.value, 0), SQL_SUCCESS) << k.attr;
        SQLPOINTER got = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(h, k.attr, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, k.value) << k.attr;
        ASSERT_EQ(SQLSetStmtAttr(h, k.attr, nullptr, 0), SQL_SUCCESS) << k.attr;
        EXPECT_EQ(SQLGetStmtAttr(h, k.attr, &got, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(got, nullptr) << k.attr << " must stop being written";
    }
    // Clearing through the attributes empties the descriptor and statement fields themselves, not
    // just the values reported back.
    EXPECT_EQ(st->ipd->arrayStatusPtr, nullptr);
    EXPECT_EQ(st->ipd->rowsProcessedPtr, nullptr);
    EXPECT_EQ(st->ird->rowsProcessedPtr, nullptr);
    EXPECT_EQ(st->rowsFetchedPtr, nullptr);
}

TEST(StmtAttr, ApplicationDescriptors)
{
    Session s;
    SQLHSTMT h = s.NewStmt(), other = s.NewStmt();
    SQLHDESC explicitDesc = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &explicitDesc), SQL_SUCCESS);
    SQLHDESC implicitArd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, &implicitArd, 0, nullptr), SQL_SUCCESS);
    SQLINTEGER len = 0;
    SQLHDESC ird = nullptr;
    EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_IMP_ROW_DESC, &ird, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, SQL_IS_POINTER);
    // The implementation row descriptor can be read but not replaced, so setting it is refused
    // with HY092.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_IMP_ROW_DESC, ird, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY092");

    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, explicitDesc, 0), SQL_SUCCESS);
    SQLHDESC current = nullptr;
    SQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, &current, 0, nullptr);
    EXPECT_EQ(current, explicitDesc);
    // NULL goes back to the implicit descriptor.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, nullptr, 0), SQL_SUCCESS);
    SQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, &current, 0, nullptr);
    EXPECT_EQ(current, implicitArd);
    // The parameter descriptor likewise.
    SQLHDESC implicitApd = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, &implicitApd, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, explicitDesc, 0), SQL_SUCCESS);
    SQLGetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, &current, 0, nullptr);
    EXPECT_EQ(current, explicitDesc);
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, nullptr, 0), SQL_SUCCESS);
    SQLGetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, &current, 0, nullptr);
    EXPECT_EQ(current, implicitApd);
    // Besides the handle reported back, the statement's own apd pointer is the implicit one again.
    EXPECT_EQ(StmtOf(h)->apd, StmtOf(h)->apdImplicit);

    SQLHDESC otherArd = nullptr;
    SQLGetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, &otherArd, 0, nullptr);
    // Another statement's implicit ARD cannot be shared, so the set is refused with HY017.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, otherArd, 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY017");
    // A value that is not a descriptor handle gets HY024 rather than HY017.
    EXPECT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, reinterpret_cast<SQLPOINTER>(0x7777), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "HY024");
}

TEST(StmtAttr, HeaderAttributesOfASharedDescriptorReachEveryStatementUsingIt)
{
    Session s;
    ConnOf(s.dbc)->cn_hasParamOp = 1;
    SQLHSTMT a = s.NewStmt(), b = s.NewStmt(), alone = s.NewStmt();
    SQLHDESC ard = nullptr, apd = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &ard), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, s.dbc, &apd), SQL_SUCCESS);
    for (SQLHSTMT h : {a, b}) {
        // a and b share the same explicit ARD and APD. alone keeps its implicit ones and serves as
        // the control.
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, ard, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, apd, 0), SQL_SUCCESS);
    }
    SQLLEN offset = 0;
    SQLUSMALLINT ops[8] = {};
    struct Case {
        SQLINTEGER attr;
        SQLULEN value;
    } cases[] = {
        {SQL_ATTR_ROW_ARRAY_SIZE, 8},
        {SQL_ATTR_ROW_BIND_TYPE, 24},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, reinterpret_cast<SQLULEN>(&offset)},
        {SQL_ATTR_ROW_OPERATION_PTR, reinterpret_cast<SQLULEN>(ops)},
        {SQL_ATTR_PARAMSET_SIZE, 6},
        {SQL_ATTR_PARAM_BIND_TYPE, 40},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, reinterpret_cast<SQLULEN>(&offset)},
        {SQL_ATTR_PARAM_OPERATION_PTR, reinterpret_cast<SQLULEN>(ops)},
    };
    for (const Case &c : cases) {
        // The value alone has before each set. It must not change, because alone does not share
        // the descriptors.
        const SQLULEN before = GetStmtUlen(alone, c.attr);
        ASSERT_EQ(SQLSetStmtAttr(a, c.attr, reinterpret_cast<SQLPOINTER>(c.value), 0), SQL_SUCCESS) << c.attr;
        // A header attribute set through a lands in the shared descriptor, so b reads the same
        // value.
        EXPECT_EQ(GetStmtUlen(a, c.attr), c.value) << c.attr;
        EXPECT_EQ(GetStmtUlen(b, c.attr), c.value) << c.attr << ": the other statement follows";
        EXPECT_EQ(GetStmtUlen(alone, c.attr), before) << c.attr << ": a statement with its own is untouched";
    }
    // The statement-side copies in b follow as well as the descriptor fields.
    EXPECT_EQ(StmtOf(b)->cursor.rowArraySize, 8);
    EXPECT_EQ(StmtOf(b)->bindType, 24u);
    EXPECT_EQ(StmtOf(b)->paramsetSize, 6u);
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 8u);
    // The ODBC 2 bind type is the ARD's too.
    ASSERT_EQ(SQLSetStmtOption(b, SQL_BIND_TYPE, 12), SQL_SUCCESS);
    EXPECT_EQ(GetStmtUlen(a, SQL_ATTR_ROW_BIND_TYPE), 12u);

    // A refused size leaves every statement as it was.
    EXPECT_EQ(SQLSetStmtAttr(a, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, a), "HY024");
    EXPECT_EQ(GetStmtUlen(b, SQL_ATTR_PARAMSET_SIZE), 6u);
    // So does a row array size of 0 (HY024).
    EXPECT_EQ(SQLSetStmtAttr(a, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, a), "HY024");
    EXPECT_EQ(GetStmtUlen(b, SQL_ATTR_ROW_ARRAY_SIZE), 8u);

    // Freeing the descriptors gives each statement its own again.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, ard), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_DESC, apd), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(a, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    EXPECT_EQ(GetStmtUlen(a, SQL_ATTR_ROW_ARRAY_SIZE), 3u);
    // After the free, a's new size of 3 no longer reaches b, which reads the implicit default of
    // 1.
    EXPECT_EQ(GetStmtUlen(b, SQL_ATTR_ROW_ARRAY_SIZE), 1u);
}

TEST(StmtAttr, MetadataIdOnTheStatementAndAsTheConnectionsDefault)
{
    Session s;
    SQLHSTMT before = s.NewStmt();
    EXPECT_EQ(GetStmtUlen(before, SQL_ATTR_METADATA_ID), static_cast<SQLULEN>(SQL_FALSE));
    SQLUINTEGER c = 7;
    EXPECT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_METADATA_ID, &c, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(c, static_cast<SQLUINTEGER>(SQL_FALSE));

    // Setting metadata id on the connection changes only the default for statements allocated
    // afterwards.
    ASSERT_EQ(SQLSetConnectAttr(s.dbc, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLGetConnectAttr(s.dbc, SQL_ATTR_METADATA_ID, &c, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(c, static_cast<SQLUINTEGER>(SQL_TRUE));
    SQLHSTMT after = s.NewStmt();
    EXPECT_EQ(GetStmtUlen(after, SQL_ATTR_METADATA_ID), static_cast<SQLULEN>(SQL_TRUE));
    EXPECT_EQ(GetStmtUlen(before, SQL_ATTR_METADATA_ID), static_cast<SQLULEN>(SQL_FALSE))
        << "a statement allocated earlier keeps its own";

    ASSERT_EQ(SQLSetStmtAttr(after, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0), SQL_SUCCESS);
    EXPECT_EQ(GetStmtUlen(after, SQL_ATTR_METADATA_ID), static_cast<SQLULEN>(SQL_FALSE));
    // 2 is neither SQL_TRUE nor SQL_FALSE, so it is refused with HY024 and the old value stays.
    EXPECT_EQ(SQLSetStmtAttr(after, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(2), 0), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, after), "HY024");
    EXPECT_EQ(GetStmtUlen(after, SQL_ATTR_METADATA_ID), static_cast<SQLULEN>(SQL_FALSE));
}

TEST(StmtAttr, SqlulenAttributesComeBackClean)
{
    Session s;
    SQLHSTMT h = s.NewStmt();
    // Max rows and noscan are read from the back end, so they are scripted to answer 0.
    s.script.items[DrvInt(DrvStmtOption(SQL_MAX_ROWS))] = ItemAnswer{0, 0, ""};
    s.script.items[DrvInt(DrvStmtOption(SQL_NOSCAN))] = ItemAnswer{0, 0, ""};
    for (SQLINTEGER attr : {SQL_ATTR_QUERY_TIMEOUT, SQL_ATTR_MAX_ROWS, SQL_ATTR_NOSCAN, SQL_ATTR_MAX_LENGTH,
                            SQL_ATTR_ASYNC_ENABLE, SQL_ATTR_ROW_BIND_TYPE, SQL_ATTR_CURSOR_TYPE,
                            SQL_ATTR_CONCURRENCY, SQL_ATTR_KEYSET_SIZE, SQL_ATTR_SIMULATE_CURSOR,
                            SQL_ATTR_RETRIEVE_DATA, SQL_ATTR_USE_BOOKMARKS, SQL_ATTR_PARAMSET_SIZE,
                            SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_PARAM_BIND_TYPE, SQL_ATTR_CURSOR_SCROLLABLE,
                            SQL_ATTR_CURSOR_SENSITIVITY}) {
        // Each value must come back below 2^32, so a read that fills only four of the 0xFF-filled
        // bytes fails here.
        EXPECT_LT(GetStmtUlen(h, attr), 0x100000000u) << attr;
    }
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_CURSOR_SENSITIVITY), static_cast<SQLULEN>(SQL_INSENSITIVE));
    EXPECT_EQ(GetStmtUlen(h, SQL_ATTR_CURSOR_SCROLLABLE), static_cast<SQLULEN>(SQL_NONSCROLLABLE));
    SQLULEN v = 0;
    // With no cursor open, reading the current row number is refused with 24000.
    EXPECT_EQ(SQLGetStmtAttr(h, SQL_ATTR_ROW_NUMBER, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(SQL_HANDLE_STMT, h), "24000");
}

// ---- every statement attribute and option, against the answers on file ----

// The ids asked: the ODBC 2 options, the ODBC 3 attributes, the driver's
// own options, the options passed to the back end and ids nobody knows.
const SQLINTEGER kStmtAttrIds[] = {
    SQL_ATTR_CURSOR_SENSITIVITY, SQL_ATTR_CURSOR_SCROLLABLE, -3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 99, 1047, KRS_STMT_BACKEND_VALUE,
    KRS_STMT_LAST_SERIAL, KRS_STMT_CURSOR_MODE, 1051, KRS_STMT_KEY_INFO, 1053, KRS_STMT_ADD_KEYS, 1224, 1225,
    KRS_STMT_PASSED_TEXT, 1227, 1228, 1229, 1250, 1251, 1260, 1261, 1264, 1265, 1268, 1276, 1277, 1278, 1279,
    SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC, SQL_ATTR_IMP_ROW_DESC, SQL_ATTR_IMP_PARAM_DESC,
    SQL_ATTR_METADATA_ID, 10015, 65535};

// How the back end takes every option in one pass.
struct BackEndWay {
    const char *name;
    int result;       // DRV_SetOption's answer
    int32_t rewrite;  // >= 0: stores this instead (01S02)
};
// Each way is applied to every option in one pass. "rewrites" stores 3 for every integer option.
// "changes unreadably" returns the changed-value code without storing anything, so the read-back
// finds no scripted item and S_GetInfo answers 1.
const BackEndWay kBackEndWays[] = {
    {"takes", 0, -1},
    {"rewrites", 0, 3},
    {"refuses", ERR_NOT_CAPABLE, -1},
    {"changes unreadably", ERR_OPTION_VALUE_CHANGED, -1},
    {"fails", ERR_GENERAL, -1},
};

// The values tried: 0, 1, a middle value, and 2^32+7, which shows how a value beyond 32 bits is
// clamped or cut.
const SQLULEN kSetValues[] = {0, 1, 9000, 0x100000007ull};

// One answer: the result, the SQLSTATE after it, and what was written.
std::string Answer(SQLRETURN rc, SQLHSTMT h, const unsigned char *buf, SQLINTEGER len)
{
    std::ostringstream o;
    o << rc;
    // The state is added only for a result other than SQL_SUCCESS, so a plain success has no state
    // field.
    if (rc != SQL_SUCCESS)
        o << "," << State(SQL_HANDLE_STMT, h);
    if (buf) {
        o << ",";
        // Prints the eight bytes from buf[7] down to buf[0]. Bytes left at 0xAB show what the call
        // did not write.
        for (int i = 7; i >= 0; --i)
            o << "0123456789abcdef"[buf[i] >> 4] << "0123456789abcdef"[buf[i] & 15];
    }
    // -77 is the sentinel for a length that was not written or not asked for.
    if (len != -77)
        o << ",len=" << len;
    return o.str();
}

// SQLGetStmtAttr and SQLGetStmtOption of a statement; a descriptor handle
// reads as "desc".
std::string Reads(SQLHSTMT h, SQLINTEGER id)
{
    unsigned char buf[8];
    std::memset(buf, 0xAB, sizeof buf);
    SQLINTEGER len = -77;
    SQLRETURN rc = SQLGetStmtAttr(h, id, buf, 8, &len);
    // Descriptor handle values change from run to run, so a successful descriptor read is shown as
    // "desc" instead of its bytes.
    const bool desc = id >= SQL_ATTR_APP_ROW_DESC && id <= SQL_ATTR_IMP_PARAM_DESC && rc == SQL_SUCCESS;
    std::string out = "get " + (desc ? Answer(rc, h, nullptr, len) + ",desc" : Answer(rc, h, buf, len));
    // SQLGetStmtOption takes an SQLUSMALLINT, so only ids in that range are asked through it; -3
    // is read only as an attribute.
    if (id >= 0 && id <= 65535) {
        std::memset(buf, 0xAB, sizeof buf);
        rc = SQLGetStmtOption(h, static_cast<SQLUSMALLINT>(id), buf);
        out += " opt " + (desc ? Answer(rc, h, nullptr, -77) + ",desc" : Answer(rc, h, buf, -77));
    }
    return out;
}

// Every way an attribute can be read and set on fresh statements.
std::string Observe(Session &s, SQLINTEGER id)
{
    // Each read and each set uses a fresh statement, so no earlier set changes what a later one
    // sees.
    std::string out = "[" + Reads(s.NewStmt(), id) + "]";
    for (SQLULEN v : kSetValues) {
        SQLHSTMT h = s.NewStmt();
        SQLRETURN rc = SQLSetStmtAttr(h, id, reinterpret_cast<SQLPOINTER>(v), 0);
        out += " set" + std::to_string(v) + " " + Answer(rc, h, nullptr, -77);
        out += " [" + Reads(h, id) + "]";
        if (id >= 0 && id <= 65535) {
            h = s.NewStmt();
            // The same value goes through the ODBC 2 call as well, on another fresh statement.
            rc = SQLSetStmtOption(h, static_cast<SQLUSMALLINT>(id), v);
            out += " setopt " + Answer(rc, h, nullptr, -77);
            out += " [" + Reads(h, id) + "]";
        }
    }
    return out;
}

// The answers of every statement attribute and option, read and set, with the
// back end taking, changing, refusing and failing them, stay those on file
// (tests/unit/stmtattr_answers.txt; KRS_WRITE_ANSWERS=<file> writes them).
TEST(StmtAttr, EveryAttributeAnswersAsOnFile)
{
    std::vector<std::string> lines;
    for (const BackEndWay &way : kBackEndWays) {
        for (SQLINTEGER id : kStmtAttrIds) {
            // A new Session for each id and way, so scripted answers and the sets from one pass
            // never carry over to the next.
            Session s;
            s.script.everyResult = way.result;
            s.script.everyRewrite = way.rewrite;
            lines.push_back(std::string(way.name) + " " + std::to_string(id) + ": " + Observe(s, id));
        }
    }
    // When KRS_WRITE_ANSWERS names a file, the lines are written to it and the test returns
    // without comparing.
    if (const char *out = std::getenv("KRS_WRITE_ANSWERS")) {
        std::ofstream f(out);
        for (const std::string &l : lines)
            f << l << "\n";
        return;
    }
    // The answers file is found relative to KRS_TEST_SRCDIR, which must be set and non-empty.
    const char *src = std::getenv("KRS_TEST_SRCDIR");
    ASSERT_TRUE(src && *src) << "KRS_TEST_SRCDIR is not set";
    std::ifstream f(std::string(src) + "/tests/unit/stmtattr_answers.txt");
    ASSERT_TRUE(f.good());
    std::string line;
    size_t i = 0;
    // Compared line by line in order. The ASSERT stops at the first extra line in the file, and
    // the final check catches lines the file is missing.
    for (; std::getline(f, line); ++i) {
        ASSERT_LT(i, lines.size());
        EXPECT_EQ(lines[i], line);
    }
    EXPECT_EQ(i, lines.size());
}

} // namespace
