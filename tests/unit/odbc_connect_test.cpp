// ConnOpen and the connect entry points over a recording back end: what
// DRV_Connect receives from narrow and wide connects, the capability word
// and its item-by-item fallback, failures of each step, disconnect and
// transactions, and the output connection string in both widths.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "drv_jdbc/core/j-errors.h"
#include "odbc/connect.h"
#include "odbc/contract/drv_connect_params.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/drv_convtable.h"
#include "odbc/contract/drv_ops.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/startup.h"

namespace {

// What the recording back end answers and what it saw.
struct Recorder {
    // Nonzero makes FakeEnvOpen fail and hand back handle 0. Zero makes it succeed with kEnv.
    int envOpenResult = 0;
    // Same rule for FakeConnect: zero yields kConn, anything else fails and writes 0 as the
    // connection handle.
    int connectResult = 0;
    // When true, FakeGetInfo refuses the capability word with 1, so the connect has to fall back
    // to asking single items.
    bool refuseWord = false;
    int32_t word = 13727;
    // A code absent from this map makes FakeGetInfo return 1 without touching the caller's buffer.
    std::map<int, int32_t> items;           // answers of single items
    // Every call is recorded, answered or refused, so Asked counts attempts rather than answers.
    std::vector<int> asked;                 // GetInfo codes in order
    // Each SetOption call as (code, value) in call order, refused ones included.
    std::vector<std::pair<int, int32_t>> options;
    int refusedOption = 0;                  // a SetOption code the back end refuses
    std::vector<std::string> serverErrors;  // handed out by GetErrors on the environment
    std::vector<std::string> openErrors;    // handed out by GetErrors for handle 0 (why EnvOpen failed)
    std::string serverText, user, password, dsn, dsProps;
    // Both start at -1, which FakeConnect overwrites, so -1 means the back end's Connect never
    // ran.
    int readOnly = -1;
    int loginTimeout = -1;
    // These counters start at zero in each test because ConnectTest::SetUp assigns a fresh
    // Recorder.
    int connects = 0, disconnects = 0, envCloses = 0, commits = 0, rollbacks = 0;
};
// The fake functions get no pointer to a recorder, so they all read and write this one global.
Recorder g_rec;

// FakeGetErrors answers only for kEnv or for 0, so the error queues are tied to these handle
// values.
constexpr int kEnv = 0x10001;
constexpr int kConn = 0x20001;
// The single row handed out by FakeGetOpTable; a connect leaves convTable.type at 1, and a
// disconnect sets it back to 0.
const DrvConvRow kRows[] = {{1, 0, 0x1}};

// Records the code first, then answers the capability word from g_rec.word unless refuseWord is
// set, and any other code from g_rec.items. A refusal returns 1; success copies exactly four bytes
// whatever the buffer length argument says, and reports length 4 when asked.
int FakeGetInfo(int h, int code, void *buf, int16_t, int16_t *outLen)
{
    g_rec.asked.push_back(code);
    int32_t v = 0;
    if (code == DrvInt(DRV_CONN_CAPABILITY_WORD)) {
        if (g_rec.refuseWord)
            return 1;
        v = g_rec.word;
    } else {
        auto it = g_rec.items.find(code);
        if (it == g_rec.items.end())
            return 1;
        v = it->second;
    }
    memcpy(buf, &v, 4);
    if (outLen)
        *outLen = 4;
    return 0;
}
// Records before deciding, so a refused option still shows up in g_rec.options. The value is read
// as an int32_t, and only refusedOption returns 1.
int FakeSetOption(int, int code, void *value)
{
    g_rec.options.emplace_back(code, *static_cast<int32_t *>(value));
    return code == g_rec.refusedOption ? 1 : 0;
}
// Handle 0 drains openErrors (why EnvOpen failed); kEnv drains serverErrors. Any other handle, or
// an empty queue, gives ERR_INVALID_ARGUMENT, which the connect tests rely on to get the generic
// 08004 message. Texts are calloc'd and strdup'd for the caller, and the queue is cleared so each
// text is reported once.
int FakeGetErrors(int h, ErrReport *out)
{
    std::vector<std::string> &texts = h == 0 ? g_rec.openErrors : g_rec.serverErrors;
    if ((h != kEnv && h != 0) || texts.empty())
        return ERR_INVALID_ARGUMENT;
    out->firstNative = 7;
    out->count = static_cast<uint32_t>(texts.size());
    out->texts = static_cast<char **>(calloc(out->count, sizeof(char *)));
    for (uint32_t i = 0; i < out->count; ++i)
        out->texts[i] = strdup(texts[i].c_str());
    texts.clear();
    return 0;
}
int FakeEnvOpen(const void *, int *out)
{
    *out = g_rec.envOpenResult ? 0 : kEnv;
    return g_rec.envOpenResult;
}
int FakeEnvClose(int)
{
    ++g_rec.envCloses;
    return 0;
}
// Copies the connect parameters into the recorder. serverText and dsProps may be null and are
// recorded as "<null>". user, password and dsn are assigned without a null check, and the tests
// expect empty strings where the application gave none.
int FakeConnect(int env, DrvConnectParams *p, int *out)
{
    ++g_rec.connects;
    // assign stops at the first NUL, so the recorded text is the bytes before it; the tests check
    // it is exactly four bytes.
    g_rec.serverText.assign(p->serverText ? p->serverText : "<null>");
    g_rec.user = p->user;
    g_rec.password = p->password;
    g_rec.dsn = p->dsn;
    g_rec.dsProps = p->dsProps ? p->dsProps : "<null>";
    g_rec.readOnly = p->readOnly;
    g_rec.loginTimeout = p->loginTimeout;
    *out = g_rec.connectResult ? 0 : kConn;
    return g_rec.connectResult;
}
int FakeDisconnect(int)
{
    ++g_rec.disconnects;
    return 0;
}
int FakeCommit(int)
{
    ++g_rec.commits;
    return 0;
}
int FakeRollback(int)
{
    ++g_rec.rollbacks;
    return 0;
}
// Treats req as a DrvConvTable and points it at the static kRows, so the rows stay valid after the
// call.
int FakeGetOpTable(int, void *req)
{
    auto *t = static_cast<DrvConvTable *>(req);
    t->rowCount = 1;
    t->rows = kRows;
    return 0;
}

// t{} value-initialises the table, so any entry not set here is a null pointer.
DrvOpTable MakeTable()
{
    DrvOpTable t{};
    t.GetInfo = FakeGetInfo;
    t.SetOption = FakeSetOption;
    t.GetErrors = FakeGetErrors;
    t.EnvOpen = FakeEnvOpen;
    t.EnvClose = FakeEnvClose;
    t.Connect = FakeConnect;
    t.Disconnect = FakeDisconnect;
    t.Commit = FakeCommit;
    t.Rollback = FakeRollback;
    t.GetOpTable = FakeGetOpTable;
    return t;
}
// A namespace-scope constant, so the address handed to ConnUseBackendForTests stays valid for the
// whole run.
const DrvOpTable g_table = MakeTable();

std::string g_dir;

class ConnectEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/krs-connect-XXXXXX";
        // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl then names the created directory.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        std::ofstream(g_dir + "/odbcinst.ini") << "";
        // pg's URLString reaches the back end as dsProps "a=1", and its UID shows up as
        // UID=dsnuser in the output connection string. mase's key produces CN_MASE and the
        // one-statement option.
        std::ofstream(g_dir + "/odbc.ini") << "[pg]\nURLString = a=1\nUID = dsnuser\n\n[mase]\nMultipleActiveStmtsEmul = 1\n";
        setenv("ODBCSYSINI", g_dir.c_str(), 1);
        setenv("ODBCINSTINI", "odbcinst.ini", 1);
        setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
        setenv("HOME", g_dir.c_str(), 1);
        ConnUseBackendForTests(&g_table);
    }
    void TearDown() override
    {
        ConnUseBackendForTests(nullptr);
        std::system(("rm -rf " + g_dir).c_str());
    }
};

// Registering through a namespace-scope initialiser makes gtest own the environment before main
// runs any test.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new ConnectEnv);

class ConnectTest : public ::testing::Test {
protected:
    // Each test gets a fresh recorder, an ODBC 3 environment and a connection. conn_ is the
    // internal Conn behind dbc_, so tests can check state and capability fields directly.
    void SetUp() override
    {
        g_rec = Recorder{};
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env_), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_SUCCESS);
        conn_ = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(dbc_)));
    }
    // IsolationAtConnectAndWhenFirstAsked calls this and then SetUp between cases, giving each
    // case a new environment, connection and recorder.
    void TearDown() override { SQLFreeHandle(SQL_HANDLE_ENV, env_); }

    // Returns the SQLSTATE of the first diagnostic record on dbc_, and optionally its message.
    // Returns "" when SQLGetDiagRec has no record.
    std::string State(std::string *msg = nullptr)
    {
        SQLCHAR state[6] = {}, text[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (SQLGetDiagRec(SQL_HANDLE_DBC, dbc_, 1, state, &native, text, sizeof text, &len) != SQL_SUCCESS)
            return "";
        if (msg)
            *msg = reinterpret_cast<char *>(text);
        return reinterpret_cast<char *>(state);
    }
    int Asked(int code) const
    {
        int n = 0;
        for (int c : g_rec.asked)
            n += c == code;
        return n;
    }
    // Narrow connect with SQL_NTS lengths; null uid or pwd are passed on as null pointers.
    SQLRETURN Connect(const char *dsn, const char *uid, const char *pwd)
    {
        return SQLConnect(dbc_, (SQLCHAR *)dsn, SQL_NTS, (SQLCHAR *)uid, SQL_NTS, (SQLCHAR *)pwd, SQL_NTS);
    }

    SQLHENV env_ = nullptr;
    SQLHDBC dbc_ = nullptr;
    Conn *conn_ = nullptr;
};

// A password containing ';' and '=' is passed through verbatim, not parsed as connection-string
// attributes.
TEST_F(ConnectTest, NarrowConnectFillsTheConnectRecord)
{
    ASSERT_EQ(Connect("pg", "u", "p;w=1"), SQL_SUCCESS) << State();
    EXPECT_EQ(conn_->state, CONN_CONNECTED);
    // The Unicode library keeps its text as UTF-8 whichever form connected.
    EXPECT_EQ(g_rec.serverText, std::string("W\x7f\x01\x01", 4));
    EXPECT_EQ(g_rec.user, "u");
    EXPECT_EQ(g_rec.password, "p;w=1");
    EXPECT_EQ(g_rec.dsn, "pg");
    EXPECT_EQ(g_rec.dsProps, "a=1");
    EXPECT_EQ(g_rec.readOnly, 0);
    EXPECT_EQ(g_rec.loginTimeout, 120);  // the seconds of SQL_ATTR_LOGIN_TIMEOUT (its default)
    // The word answered: no single item.
    EXPECT_EQ(Asked(DrvInt(DRV_CONN_CAPABILITY_WORD)), 1);
    EXPECT_EQ(Asked(DrvInt(DRV_CONN_NEEDS_BIND)), 0);
    EXPECT_EQ(Asked(DrvInt(DRV_CONN_AUTOCOMMIT)), 0);
    // The UTF-8 text item is asked once even when the capability word answers everything else.
    EXPECT_EQ(Asked(DrvInt(DRV_CONN_UTF8_TEXT)), 1);
    // These values follow from the default word in Recorder::word.
    EXPECT_EQ(conn_->cn_needbind, 1);
    EXPECT_EQ(conn_->cn_hasV2DAE, 0);
    EXPECT_EQ(conn_->cn_xaCap, 1);
    EXPECT_NE(conn_->flags & CN_AUTOCOMMIT, 0);
    EXPECT_EQ(conn_->convTable.type, 1);
    // The environment's ODBC version is handed on; no one-statement option.
    ASSERT_FALSE(g_rec.options.empty());
    // The ODBC version option is the last one sent. Its value 3 comes from the SQL_OV_ODBC3 set in
    // SetUp.
    EXPECT_EQ(g_rec.options.back(), std::make_pair(DrvInt(DRV_CONN_ODBC_VERSION), 3));
    for (auto &o : g_rec.options)
        EXPECT_NE(o.first, DrvInt(DRV_CONN_ONE_STATEMENT));
}

TEST_F(ConnectTest, WideConnectMarksTheServerText)
{
    ASSERT_EQ(SQLConnectW(dbc_, (SQLWCHAR *)u"pg", SQL_NTS, (SQLWCHAR *)u"\u00fcser", SQL_NTS, nullptr, 0),
              SQL_SUCCESS)
        << State();
    ASSERT_EQ(g_rec.serverText.size(), 4u);
    EXPECT_EQ(memcmp(g_rec.serverText.data(), "W\x7f\x01\x01", 4), 0);
    EXPECT_EQ(g_rec.user, "\xc3\xbcser");
    EXPECT_EQ(g_rec.password, "");
    EXPECT_EQ(Asked(DrvInt(DRV_CONN_UTF8_TEXT)), 1);
    // FakeGetInfo refuses the UTF-8 item because it is not in g_rec.items, so narrowConversion
    // keeps 1.
    EXPECT_EQ(conn_->narrowConversion, 1);  // the back end did not answer
}

TEST_F(ConnectTest, RefusedWordIsAskedItemByItem)
{
    g_rec.refuseWord = true;
    // Only four items are answered. The other five are refused by FakeGetInfo, yet the connect
    // must still succeed.
    g_rec.items = {{DrvInt(DRV_CONN_NEEDS_BIND), 1},
                   {DrvInt(DRV_CONN_HAS_MORE_RESULTS), 0},
                   {DrvInt(DRV_CONN_HAS_DYNAMIC_CURSORS), 5},
                   {DrvInt(DRV_CONN_AUTOCOMMIT), 0}};
    ASSERT_EQ(Connect("pg", nullptr, nullptr), SQL_SUCCESS) << State();
    for (int item : {DRV_CONN_NEEDS_BIND, DRV_CONN_HAS_MORE_RESULTS, DRV_CONN_HAS_PARAM_ARRAYS,
                     DRV_CONN_HAS_SCROLL_CURSORS, DRV_CONN_HAS_DYNAMIC_CURSORS, DRV_CONN_HAS_V2_DAE,
                     DRV_CONN_SP_OUT_DEFER_FETCH, DRV_CONN_HAS_EXECUTE2, DRV_CONN_AUTOCOMMIT})
        EXPECT_EQ(Asked(DrvInt(item)), 1) << std::hex << item;
    EXPECT_EQ(conn_->cn_needbind, 1);
    EXPECT_EQ(conn_->cn_hasMoreRes, 0);
    // The dynamic-cursor item answered 5 ends up as 1.
    EXPECT_EQ(conn_->cn_hasDynMixCurs, 1);
    EXPECT_EQ(conn_->cn_xaCap, 0);
    // The item answered 0 clears CN_AUTOCOMMIT.
    EXPECT_EQ(conn_->flags & CN_AUTOCOMMIT, 0);
}

TEST_F(ConnectTest, WordWithoutAutocommitBitAndOneStatementEmulation)
{
    // A different word from the default; the expectation below is that it leaves CN_AUTOCOMMIT
    // clear.
    g_rec.word = 13471;
    ASSERT_EQ(Connect("mase", nullptr, nullptr), SQL_SUCCESS) << State();
    EXPECT_EQ(conn_->flags & CN_AUTOCOMMIT, 0);
    EXPECT_NE(conn_->flags & CN_MASE, 0);
    bool sent = false;
    for (auto &o : g_rec.options)
        sent |= o == std::make_pair(DrvInt(DRV_CONN_ONE_STATEMENT), 1);
    EXPECT_TRUE(sent);
    EXPECT_EQ(g_rec.dsn, "mase");
    // No uid was given and [mase] has no UID, so the back end sees an empty user.
    EXPECT_EQ(g_rec.user, "");
}

TEST_F(ConnectTest, EnvironmentRefusedGives08004)
{
    // openErrors is empty, so GetErrors on handle 0 fails and the connect falls back to its own
    // 08004 text.
    g_rec.envOpenResult = ERR_GENERAL;
    ASSERT_EQ(Connect("pg", "u", "p"), SQL_ERROR);
    std::string msg;
    EXPECT_EQ(State(&msg), "08004");
    EXPECT_EQ(msg, "[Kestrune][ODBC]Unable to allocate server handle");
    // The back end's Connect is never reached and the handle stays allocated.
    EXPECT_EQ(g_rec.connects, 0);
    EXPECT_EQ(conn_->state, CONN_ALLOCATED);
}

TEST_F(ConnectTest, EnvironmentRefusedWithAReasonGivesTheReason)
{
    g_rec.envOpenResult = ERR_UNABLE_TO_CONNECT;
    // The trailing [SQLSTATE:08001] tag becomes the diagnostic's state and is cut from the message
    // text.
    g_rec.openErrors = {"[Fake]no VM in this process[SQLSTATE:08001]"};
    ASSERT_EQ(Connect("pg", "u", "p"), SQL_ERROR);
    std::string msg;
    EXPECT_EQ(State(&msg), "08001");
    EXPECT_EQ(msg, "[Kestrune][ODBC][Fake]no VM in this process");
    EXPECT_EQ(g_rec.connects, 0);
    // No environment was opened, so none is closed.
    EXPECT_EQ(g_rec.envCloses, 0);
    EXPECT_EQ(conn_->state, CONN_ALLOCATED);
}

TEST_F(ConnectTest, FailedConnectQueuesTheServerTextsAndCanBeRetried)
{
    g_rec.connectResult = ERR_UNABLE_TO_CONNECT;
    // The texts come from GetErrors on kEnv, so they are fetched before that environment is
    // closed.
    g_rec.serverErrors = {"[Fake]login refused[SQLSTATE:28P01]"};
    ASSERT_EQ(Connect("pg", "u", "bad"), SQL_ERROR);
    std::string msg;
    EXPECT_EQ(State(&msg), "28P01");
    EXPECT_EQ(msg, "[Kestrune][ODBC][Fake]login refused");
    // The failed connect closes the environment it opened and zeroes serverHandle, which lets the
    // same handle connect again below.
    EXPECT_EQ(g_rec.envCloses, 1);
    EXPECT_EQ(conn_->state, CONN_ALLOCATED);
    EXPECT_EQ(conn_->serverHandle, 0u);

    g_rec.connectResult = 0;
    ASSERT_EQ(Connect("pg", "u", "good"), SQL_SUCCESS) << State();
    EXPECT_EQ(g_rec.password, "good");
}

TEST_F(ConnectTest, BadLengthsAndSecondConnect)
{
    // A length of -5 is neither SQL_NTS nor non-negative, so HY090 is raised before any back-end
    // call.
    EXPECT_EQ(SQLConnect(dbc_, (SQLCHAR *)"pg", -5, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    ASSERT_EQ(Connect("pg", nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(Connect("pg", nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "08002");
    SQLCHAR out[64];
    SQLSMALLINT len = 0;
    EXPECT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)"DSN=pg", SQL_NTS, out, sizeof out, &len,
                               SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    EXPECT_EQ(State(), "08002");
    // One connect in all: the second SQLConnect and the SQLDriverConnect were refused before
    // reaching the back end.
    EXPECT_EQ(g_rec.connects, 1);
}

TEST_F(ConnectTest, DisconnectAndTransactions)
{
    // Ending a transaction on an unconnected handle gives 08003 and calls nothing.
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(State(), "08003");
    ASSERT_EQ(Connect("pg", nullptr, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_SUCCESS);
    // Each SQLEndTran maps to exactly one Commit or Rollback on the back end.
    EXPECT_EQ(g_rec.commits, 1);
    EXPECT_EQ(g_rec.rollbacks, 1);
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
    EXPECT_EQ(g_rec.disconnects, 1);
    // Disconnect closes the back end's connection and its environment once each, and clears the
    // conversion table.
    EXPECT_EQ(g_rec.envCloses, 1);
    EXPECT_EQ(conn_->convTable.type, 0);
    EXPECT_EQ(SQLDisconnect(dbc_), SQL_ERROR);
    EXPECT_EQ(State(), "08003");
}

// How a connect and SQL_ATTR_TXN_ISOLATION reach the back end: the connect
// sends the isolation only when the application set one, and the session's
// own is asked the first time it is wanted, once per connect.
struct IsolationCase {
    // Passed to SCOPED_TRACE, so a failure names its case.
    const char *name;
    SQLULEN setBefore;                          // set before the connect (0: not)
    bool refuseSet;                             // the back end refuses the set
    bool answersAsk;                            // the back end answers the item
    std::vector<std::pair<int, int32_t>> sets;  // isolation sets at the connect
    int asks;                                   // items asked by two reads of the attribute
    // The expected return of each of the two reads. answer is checked only when this is
    // SQL_SUCCESS.
    SQLRETURN read;
    SQLUINTEGER answer;
};

// Traced cases: with nothing set, the first read asks and the second reuses the answer (1 ask). A
// value set before connecting is sent at the connect and read back without asking (0). A refused
// set is not kept, so the read asks (1). An unanswered item is asked by both reads and both fail
// (2).
TEST_F(ConnectTest, IsolationAtConnectAndWhenFirstAsked)
{
    const int iso = DrvInt(DRV_CONN_ISOLATION);
    const IsolationCase cases[] = {
        {"nothing set", 0, false, true, {}, 1, SQL_SUCCESS, SQL_TXN_REPEATABLE_READ},
        {"set before", SQL_TXN_SERIALIZABLE, false, true, {{iso, SQL_TXN_SERIALIZABLE}}, 0, SQL_SUCCESS, SQL_TXN_SERIALIZABLE},
        {"set before, refused", 3, true, true, {{iso, 3}}, 1, SQL_SUCCESS, SQL_TXN_REPEATABLE_READ},
        {"not answered", 0, false, false, {}, 2, SQL_ERROR, 0},
    };
    for (const IsolationCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are per case; SetUp at the end of each pass resets the whole recorder.
        g_rec.refusedOption = c.refuseSet ? iso : 0;
        if (c.answersAsk)
            g_rec.items[iso] = SQL_TXN_REPEATABLE_READ;
        if (c.setBefore) {
            ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(c.setBefore), 0),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(Connect("pg", nullptr, nullptr), SQL_SUCCESS) << State();
        std::vector<std::pair<int, int32_t>> sets;
        for (const auto &o : g_rec.options)
            if (o.first == iso)
                sets.push_back(o);
        EXPECT_EQ(sets, c.sets);
        // The connect itself never asks the isolation item.
        EXPECT_EQ(Asked(iso), 0) << "asked at the connect";
        for (int read = 0; read < 2; ++read) {
            SQLUINTEGER v = 0;
            EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), c.read);
            if (c.read == SQL_SUCCESS) {
                EXPECT_EQ(v, c.answer);
            }
        }
        EXPECT_EQ(Asked(iso), c.asks);
        // The next connect of the handle: what the application set goes
        // again, a refused value does not, and the new session is asked anew.
        ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
        g_rec.options.clear();
        g_rec.asked.clear();
        // The new session answers differently, so a read that still returned the old session's
        // answer would fail here.
        g_rec.items[iso] = SQL_TXN_READ_COMMITTED;
        ASSERT_EQ(Connect("pg", nullptr, nullptr), SQL_SUCCESS) << State();
        // After a reconnect, only a value the application set and the back end accepted is sent
        // again, as the first option.
        EXPECT_EQ(g_rec.options.size() > 0 && g_rec.options.front().first == iso, c.setBefore && !c.refuseSet);
        SQLUINTEGER v = 0;
        EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(v, c.setBefore && !c.refuseSet ? c.setBefore : SQL_TXN_READ_COMMITTED);
        // In the "not answered" case the new session now answers, so the read succeeds after one
        // ask.
        EXPECT_EQ(Asked(iso), c.setBefore && !c.refuseSet ? 0 : 1);
        ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);
        // Gives the next case a fresh handle and recorder. The fixture's own TearDown still runs
        // after the loop.
        TearDown();
        SetUp();
    }
}

// Set once connected: the back end is told, and the answer is the value set
// without asking it.
TEST_F(ConnectTest, IsolationSetWhileConnectedIsTheAnswer)
{
    const int iso = DrvInt(DRV_CONN_ISOLATION);
    // The item is answered with a different level, so a read that asked the back end would show
    // it.
    g_rec.items[iso] = SQL_TXN_REPEATABLE_READ;
    ASSERT_EQ(Connect("pg", nullptr, nullptr), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(SQL_TXN_SERIALIZABLE), 0),
              SQL_SUCCESS);
    // A set while connected goes to the back end at once.
    EXPECT_EQ(g_rec.options.back(), std::make_pair(iso, static_cast<int32_t>(SQL_TXN_SERIALIZABLE)));
    SQLUINTEGER v = 0;
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
    EXPECT_EQ(Asked(iso), 0);
    // A refused set leaves the answer as it was.
    g_rec.refusedOption = iso;
    // The refused value is not stored, so the next read still returns SERIALIZABLE without asking.
    EXPECT_EQ(SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(3), 0), SQL_ERROR);
    EXPECT_EQ(SQLGetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
}

TEST_F(ConnectTest, OutputStringIsCutWithAWarningInEitherWidth)
{
    // DSN from the input, UID from [pg] in odbc.ini, and an empty PWD. That is 30 characters, the
    // length expected in every form below.
    const std::string whole = "DSN=pg;UID=dsnuser;PWD=;FBS=60";
    SQLCHAR out[8] = {};
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQLDriverConnect(dbc_, nullptr, (SQLCHAR *)"DSN=pg", SQL_NTS, out, sizeof out, &len,
                               SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01004");
    // The 8-byte buffer holds 7 characters plus the terminator, but the length reports the full
    // 30, with 01004.
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(whole.size()));
    EXPECT_STREQ(reinterpret_cast<char *>(out), whole.substr(0, 7).c_str());
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    SQLWCHAR wout[8] = {};
    // The wide buffer length counts characters, so 8 again gives 7 characters and a terminator.
    ASSERT_EQ(SQLDriverConnectW(dbc_, nullptr, (SQLWCHAR *)u"DSN=pg", SQL_NTS, wout, 8, &len,
                                SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(whole.size()));
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wout)), u"DSN=pg;");
    ASSERT_EQ(SQLDisconnect(dbc_), SQL_SUCCESS);

    // Room for everything: no warning, the length in characters.
    SQLWCHAR big[64] = {};
    ASSERT_EQ(SQLDriverConnectW(dbc_, nullptr, (SQLWCHAR *)u"DSN=pg", SQL_NTS, big, 64, &len,
                                SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS);
    // The length is in characters (30), not bytes (60).
    EXPECT_EQ(len, static_cast<SQLSMALLINT>(whole.size()));
}

} // namespace
