// What a connection in manual-commit mode leaves on the server when the
// application itself has begun nothing: catalog functions and information
// items read the server without leaving the session inside a transaction,
// so the session stays "idle", a first SET TRANSACTION and a change of the
// isolation level succeed, and a server that ends sessions idle inside a
// transaction leaves it alone.  A statement text run again after its table
// was made anew by the same connection takes the types bound now and the
// table as it is now, while statements are kept prepared on the server.  A
// statement that would change client_encoding is refused and costs nothing.
//
// Each case runs in a child process of its own: a Driver Manager and a
// driver that read something once per process (the type information, for
// one) would hide it from every case after the first.
#include "tests/common/child_run.h"
#include "tests/e2e/connect_common.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>

using namespace conntest;

namespace {

PgEnv g_pg;

class SessionEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Text outside ASCII crosses unixODBC's narrow calls as UTF-8 (the
        // child's LC_ALL gives the ANSI library the same code page).
        if (getenv("KRS_SESSION_DSN"))
            setlocale(LC_ALL, "C.UTF-8");
        ASSERT_TRUE(PgEnvLoad(g_pg));
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new SessionEnv);

// The child's data source (krs_w or krs_a); NULL in the parent.
const char *ChildDsn() { return getenv("KRS_SESSION_DSN"); }

// A name of this child's own: the data source's tag and the process id.
std::string Own(const std::string &stem)
{
    return stem + "_" + (ChildDsn() ? ChildDsn() + 4 : "x") + "_" + std::to_string(getpid());
}

// A connection of the child's data source whose server session is known by
// its application name; autocommit off unless told otherwise.
struct Session {
    Handles h;
    std::string app = Own("krs_sess");
    SQLHSTMT st = nullptr;

    // Connects; `login` replaces the data source's user ("UID=...;PWD=..."),
    // `props` is added to the JDBC driver's properties.
    bool Open(bool manualCommit = true, const std::string &login = "", const std::string &props = "")
    {
        std::string in = std::string("DSN=") + ChildDsn() + ";URL={" + Props(g_pg, app) + props + "}";
        if (!login.empty())
            in += ";" + login;
        if (!Ok(h.DriverConnect(in))) {
            ADD_FAILURE() << "connect: " << Diags(SQL_HANDLE_DBC, h.dbc);
            return false;
        }
        if (manualCommit && !Ok(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT,
                                                  reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
            ADD_FAILURE() << "autocommit off: " << Diags(SQL_HANDLE_DBC, h.dbc);
            return false;
        }
        return SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st) == SQL_SUCCESS;
    }
    ~Session()
    {
        if (st)
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK);
    }

    // The session's state as another session sees it in pg_stat_activity.
    std::string ServerState() const
    {
        return PgPsql(g_pg, "select state from pg_stat_activity where application_name = '" + app + "'");
    }
    // Runs a statement and reads its result to the end; the diagnostics when it fails.
    std::string Run(const std::string &sql)
    {
        SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
        if (!Ok(rc) && rc != SQL_NO_DATA)
            return "failed: " + Diags(SQL_HANDLE_STMT, st);
        return Drain();
    }
    // Fetches whatever result the statement holds and closes it; "" or the failure.
    std::string Drain()
    {
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        while (cols > 0) {
            SQLRETURN rc = SQLFetch(st);
            if (rc == SQL_NO_DATA)
                break;
            if (!Ok(rc))
                return "fetch failed: " + Diags(SQL_HANDLE_STMT, st);
        }
        SQLFreeStmt(st, SQL_CLOSE);
        return "";
    }
    // The first column of a one-row query as text.
    std::string Value(const std::string &sql)
    {
        std::string out = "failed: ";
        if (Ok(SQLExecDirect(st, Sql(sql), SQL_NTS)) && Ok(SQLFetch(st))) {
            char buf[256] = {};
            SQLLEN ind = 0;
            if (Ok(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)))
                out = ind == SQL_NULL_DATA ? "NULL" : buf;
        } else {
            out += Diags(SQL_HANDLE_STMT, st);
        }
        SQLFreeStmt(st, SQL_CLOSE);
        return out;
    }
};

// The calls that read the server for themselves, each in the form an
// application makes it; "" or what failed.
struct ServerRead {
    const char *name;
    std::string (*call)(Session &);
};

std::string GetTypeInfo(Session &s)
{
    SQLRETURN rc = SQLGetTypeInfo(s.st, SQL_ALL_TYPES);
    return Ok(rc) ? s.Drain() : "failed: " + Diags(SQL_HANDLE_STMT, s.st);
}

std::string Tables(Session &s)
{
    SQLRETURN rc = SQLTables(s.st, nullptr, 0, Sql("pg_catalog"), SQL_NTS, Sql("pg_%"), SQL_NTS, nullptr, 0);
    return Ok(rc) ? s.Drain() : "failed: " + Diags(SQL_HANDLE_STMT, s.st);
}

std::string Columns(Session &s)
{
    SQLRETURN rc = SQLColumns(s.st, nullptr, 0, Sql("pg_catalog"), SQL_NTS, Sql("pg_class"), SQL_NTS, nullptr, 0);
    return Ok(rc) ? s.Drain() : "failed: " + Diags(SQL_HANDLE_STMT, s.st);
}

std::string Keywords(Session &s)
{
    char buf[8192] = {};
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetInfo(s.h.dbc, SQL_KEYWORDS, buf, sizeof buf, &len);
    if (!Ok(rc))
        return "failed: " + Diags(SQL_HANDLE_DBC, s.h.dbc);
    return len > 0 ? "" : "no keywords";
}

std::string ConnectionDead(Session &s)
{
    SQLUINTEGER dead = 99;
    SQLRETURN rc = SQLGetConnectAttr(s.h.dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    if (!Ok(rc))
        return "failed: " + Diags(SQL_HANDLE_DBC, s.h.dbc);
    return dead == SQL_CD_FALSE ? "" : "dead";
}

const ServerRead kReads[] = {
    {"SQLGetTypeInfo", GetTypeInfo},
    {"SQLTables", Tables},
    {"SQLColumns", Columns},
    {"SQLGetInfo(SQL_KEYWORDS)", Keywords},
    {"SQLGetConnectAttr(SQL_ATTR_CONNECTION_DEAD)", ConnectionDead},
};

// ---- the child's cases ----

TEST(SessionChild, CatalogCallsLeaveTheSessionIdle)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    Session s;
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(s.ServerState(), "idle") << "after the connect";
    for (const ServerRead &r : kReads) {
        EXPECT_EQ(r.call(s), "") << r.name;
        EXPECT_EQ(s.ServerState(), "idle") << "after " << r.name;
    }
    EXPECT_EQ(s.Run("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"), "");
    EXPECT_EQ(s.Value("select current_setting('transaction_isolation')"), "serializable");
    EXPECT_EQ(s.ServerState(), "idle in transaction") << "the application's own transaction";
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(s.ServerState(), "idle");
}

TEST(SessionChild, ReadsJoinTheApplicationsTransaction)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    const std::string table = Own("krs_sess_join");
    PgPsql(g_pg, "create table " + table + " (v int)");
    {
        Session s;
        ASSERT_TRUE(s.Open());
        EXPECT_EQ(s.Run("insert into " + table + " values (1)"), "");
        for (const ServerRead &r : kReads) {
            EXPECT_EQ(r.call(s), "") << r.name;
            EXPECT_EQ(s.ServerState(), "idle in transaction") << "after " << r.name;
        }
        SQLULEN ac = 99;
        ASSERT_TRUE(Ok(SQLGetConnectAttr(s.h.dbc, SQL_ATTR_AUTOCOMMIT, &ac, 0, nullptr)));
        EXPECT_EQ(ac, static_cast<SQLULEN>(SQL_AUTOCOMMIT_OFF));
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
        EXPECT_EQ(s.Value("select count(*) from " + table), "0") << "the insert was rolled back with its transaction";
        // Still in manual commit after the reads: an insert stays uncommitted.
        EXPECT_EQ(s.Run("insert into " + table + " values (2)"), "");
        EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + table), "0");
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + table), "1");
    }
    PgPsql(g_pg, "drop table " + table);
}

TEST(SessionChild, IsolationLevelRightAfterConnect)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    Session s;
    ASSERT_TRUE(s.Open());
    // Right after the connect, then after what pyodbc asks at connect.
    struct {
        const char *after;
        std::string (*read)(Session &);
        SQLULEN level;
        const char *shown;
    } const kSteps[] = {
        {"the connect", nullptr, SQL_TXN_SERIALIZABLE, "serializable"},
        {"SQLGetTypeInfo", GetTypeInfo, SQL_TXN_REPEATABLE_READ, "repeatable read"},
    };
    for (const auto &step : kSteps) {
        SCOPED_TRACE(step.after);
        if (step.read) {
            ASSERT_EQ(step.read(s), "");
        }
        SQLRETURN rc = SQLSetConnectAttr(s.h.dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(step.level), 0);
        ASSERT_TRUE(Ok(rc)) << Diags(SQL_HANDLE_DBC, s.h.dbc);
        EXPECT_EQ(s.Value("select current_setting('transaction_isolation')"), step.shown);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    }
}

TEST(SessionChild, ServerThatEndsIdleTransactionsKeepsTheSession)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    const std::string role = Own("krs_sess_idle");
    PgPsql(g_pg, "create role " + role + " login password 'idle1'; alter role " + role +
                     " set idle_in_transaction_session_timeout = '1s'");
    {
        Session s;
        ASSERT_TRUE(s.Open(true, "UID=" + role + ";PWD=idle1"));
        ASSERT_EQ(GetTypeInfo(s), "");
        ASSERT_EQ(Tables(s), "");
        ASSERT_EQ(Keywords(s), "");
        // Longer than the server lets a session wait inside a transaction.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(s.Value("select 1"), "1");
    }
    PgPsql(g_pg, "drop role " + role);
}

// The same statement text, prepared once, run ten times with one type, its
// table made again with another column type, then run with a value of the
// new type on the same statement and by another statement.  The JDBC driver
// keeps a statement prepared on the server from its fifth run on.
struct Remade {
    const char *name;
    const char *before;    // column type of the first table
    const char *after;     // column type of the table made again
    SQLSMALLINT cBefore, sqlBefore, cAfter, sqlAfter;
    const char *expected;  // the value read back
    const char *props;     // added to the JDBC driver's properties ("" none)
};

// One value of each C type the cases bind: the i-th of the first runs, or
// the one run after the table was made again.
struct Value {
    char text[32] = {};
    SQLINTEGER number = 0;
    SQLBIGINT big = 3000000000LL;
    SQL_DATE_STRUCT date = {2024, 2, 29};
    SQL_TIMESTAMP_STRUCT stamp = {2024, 2, 29, 13, 45, 10, 0};
    SQLLEN ind = 0;

    void *Of(SQLSMALLINT c, int i)
    {
        ind = 0;
        switch (c) {
        case SQL_C_CHAR:
            snprintf(text, sizeof text, "text %d", i);
            ind = SQL_NTS;
            return text;
        case SQL_C_SLONG: number = i; return &number;
        case SQL_C_SBIGINT: return &big;
        case SQL_C_TYPE_DATE: return &date;
        default: return &stamp;
        }
    }
};

void BindValue(SQLHSTMT st, SQLSMALLINT c, SQLSMALLINT sql, void *value, SQLLEN *ind)
{
    SQLLEN size = c == SQL_C_CHAR ? 20 : 0;
    ASSERT_TRUE(Ok(SQLBindParameter(st, 1, SQL_PARAM_INPUT, c, sql, size, 0, value, 0, ind)))
        << Diags(SQL_HANDLE_STMT, st);
}

void RunRemade(const Remade &r, bool manualCommit)
{
    SCOPED_TRACE(manualCommit ? "manual commit" : "autocommit");
    Session s;
    ASSERT_TRUE(s.Open(manualCommit, "", r.props));
    const std::string table = Own("krs_sess_remade");
    const std::string insert = "insert into " + table + " values (?)";
    auto commit = [&s] { return SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_COMMIT); };
    ASSERT_EQ(s.Run("create table " + table + " (v " + r.before + ")"), "");
    ASSERT_EQ(commit(), SQL_SUCCESS);
    SQLHSTMT ins = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &ins), SQL_SUCCESS);
    ASSERT_TRUE(Ok(SQLPrepare(ins, Sql(insert), SQL_NTS))) << Diags(SQL_HANDLE_STMT, ins);
    Value v;
    for (int i = 0; i < 10; ++i) {
        BindValue(ins, r.cBefore, r.sqlBefore, v.Of(r.cBefore, i), &v.ind);
        ASSERT_TRUE(Ok(SQLExecute(ins))) << i << ": " << Diags(SQL_HANDLE_STMT, ins);
    }
    ASSERT_EQ(commit(), SQL_SUCCESS);
    ASSERT_EQ(s.Run("drop table " + table), "");
    ASSERT_EQ(s.Run("create table " + table + " (v " + r.after + ")"), "");
    ASSERT_EQ(commit(), SQL_SUCCESS);

    void *value = v.Of(r.cAfter, 0);
    BindValue(ins, r.cAfter, r.sqlAfter, value, &v.ind);
    EXPECT_TRUE(Ok(SQLExecute(ins))) << "the statement prepared before: " << Diags(SQL_HANDLE_STMT, ins);
    SQLFreeHandle(SQL_HANDLE_STMT, ins);

    SQLHSTMT again = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &again), SQL_SUCCESS);
    BindValue(again, r.cAfter, r.sqlAfter, value, &v.ind);
    EXPECT_TRUE(Ok(SQLExecDirect(again, Sql(insert), SQL_NTS))) << "the same text again: "
                                                                 << Diags(SQL_HANDLE_STMT, again);
    SQLFreeHandle(SQL_HANDLE_STMT, again);
    ASSERT_EQ(commit(), SQL_SUCCESS);
    EXPECT_EQ(PgPsql(g_pg, "select string_agg(v::text, ',') from " + table), std::string(r.expected) + "," + r.expected);
    PgPsql(g_pg, "drop table " + table);
}

// pyodbc's case: text into varchar ten times, then a date.
TEST(SessionChild, TextColumnMadeAgainAsDate)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    const Remade r{"date", "varchar(20)", "date", SQL_C_CHAR, SQL_VARCHAR, SQL_C_TYPE_DATE, SQL_TYPE_DATE,
                   "2024-02-29", ""};
    RunRemade(r, true);
    RunRemade(r, false);
}

// The data source's own prepareThreshold (every statement kept from its
// first run): text and dates still follow the table made again.
TEST(SessionChild, TextColumnMadeAgainAsDateKeptOnServer)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    RunRemade({"date", "varchar(20)", "date", SQL_C_CHAR, SQL_VARCHAR, SQL_C_TYPE_DATE, SQL_TYPE_DATE, "2024-02-29",
               ";prepareThreshold=1"},
              false);
}

TEST(SessionChild, IntegerColumnMadeAgainAsBigint)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    RunRemade({"bigint", "integer", "bigint", SQL_C_SLONG, SQL_INTEGER, SQL_C_SBIGINT, SQL_BIGINT, "3000000000", ""},
              true);
}

// A timestamp stored ten times into a date column, then into the timestamp
// column of the table made again, keeps its time of day.
TEST(SessionChild, DateColumnMadeAgainAsTimestampKeepsTheTime)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    const Remade r{"timestamp", "date", "timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP,
                   SQL_TYPE_TIMESTAMP, "2024-02-29 13:45:10", ""};
    RunRemade(r, true);
    RunRemade(r, false);
}

// Integers (which carry their type) ten times, then a date (which carries
// none) into the date column of the table made again: the date is not read
// as an integer by the statement the integers left prepared.
TEST(SessionChild, IntegerColumnMadeAgainAsDate)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    RunRemade({"date", "integer", "date", SQL_C_SLONG, SQL_INTEGER, SQL_C_TYPE_DATE, SQL_TYPE_DATE, "2024-02-29", ""},
              true);
}

// A parameter array of 100 sets runs whole both ways (one batch under
// manual commit and under autocommit), served by a statement kept
// prepared on the server, with values that carry their types as with text
// (sent with no type).
TEST(SessionChild, ParameterArraysAndKeptStatements)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    constexpr int kSets = 100;
    for (bool manualCommit : {true, false}) {
        SCOPED_TRACE(manualCommit ? "manual commit" : "autocommit");
        Session s;
        ASSERT_TRUE(s.Open(manualCommit));
        const std::string table = Own("krs_sess_array");
        ASSERT_EQ(s.Run("create table " + table + " (id integer, x double precision, t varchar(20))"), "");
        SQLINTEGER ids[kSets];
        double xs[kSets];
        char texts[kSets][20];
        SQLLEN idInd[kSets], xInd[kSets], tInd[kSets];
        for (int i = 0; i < kSets; ++i) {
            ids[i] = i;
            xs[i] = i / 4.0;
            snprintf(texts[i], sizeof texts[i], "t%d", i);
            idInd[i] = xInd[i] = 0;
            tInd[i] = SQL_NTS;
        }
        struct {
            const char *columns;
            SQLSMALLINT c, sql;
            SQLLEN size;
            void *values;
            SQLLEN *ind;
            const char *kept;
        } const kArrays[] = {
            {"(id, x)", SQL_C_DOUBLE, SQL_DOUBLE, 0, xs, xInd, "1"},
            {"(id, t)", SQL_C_CHAR, SQL_VARCHAR, 20, texts, tInd, "1"},
        };
        for (const auto &a : kArrays) {
            const std::string insert = "insert into " + table + " " + a.columns + " values (?, ?)";
            SQLHSTMT ins = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &ins), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(ins, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kSets), 0), SQL_SUCCESS);
            ASSERT_TRUE(Ok(SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idInd)));
            ASSERT_TRUE(Ok(SQLBindParameter(ins, 2, SQL_PARAM_INPUT, a.c, a.sql, a.size, 0, a.values, a.size, a.ind)));
            ASSERT_TRUE(Ok(SQLExecDirect(ins, Sql(insert), SQL_NTS))) << a.columns << ": " << Diags(SQL_HANDLE_STMT, ins);
            SQLLEN rows = 0;
            EXPECT_TRUE(Ok(SQLRowCount(ins, &rows)));
            EXPECT_EQ(rows, kSets) << a.columns;
            EXPECT_EQ(s.Value("select count(*) from pg_prepared_statements where statement like 'insert into " + table +
                              " " + a.columns + "%'"),
                      a.kept)
                << a.columns;
            SQLFreeHandle(SQL_HANDLE_STMT, ins);
        }
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(PgPsql(g_pg, "select count(x), count(t), sum(id), sum(x), max(t) from " + table),
                  "100|100|9900|1237.5|t99");
        PgPsql(g_pg, "drop table " + table);
    }
}

// Text sent as a parameter array of 100 sets into a varchar column (one
// batch under manual commit), the table made again with a date column, then
// a date on the same statement: no statement the batch used stays behind.
TEST(SessionChild, TextArrayThenColumnMadeAgainAsDate)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    constexpr int kSets = 100;
    Session s;
    ASSERT_TRUE(s.Open());
    const std::string table = Own("krs_sess_textarray");
    auto commit = [&s] { return SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_COMMIT); };
    ASSERT_EQ(s.Run("create table " + table + " (v varchar(20))"), "");
    ASSERT_EQ(commit(), SQL_SUCCESS);
    char texts[kSets][20];
    SQLLEN ind[kSets];
    for (int i = 0; i < kSets; ++i) {
        snprintf(texts[i], sizeof texts[i], "t%d", i);
        ind[i] = SQL_NTS;
    }
    SQLHSTMT ins = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &ins), SQL_SUCCESS);
    ASSERT_TRUE(Ok(SQLPrepare(ins, Sql("insert into " + table + " values (?)"), SQL_NTS)));
    ASSERT_EQ(SQLSetStmtAttr(ins, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kSets), 0), SQL_SUCCESS);
    ASSERT_TRUE(Ok(SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, texts, 20, ind)));
    ASSERT_TRUE(Ok(SQLExecute(ins))) << Diags(SQL_HANDLE_STMT, ins);
    ASSERT_EQ(commit(), SQL_SUCCESS);
    EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + table), "100");
    ASSERT_EQ(s.Run("drop table " + table), "");
    ASSERT_EQ(s.Run("create table " + table + " (v date)"), "");
    ASSERT_EQ(commit(), SQL_SUCCESS);
    SQL_DATE_STRUCT date = {2024, 2, 29};
    SQLLEN dateInd = 0;
    ASSERT_EQ(SQLSetStmtAttr(ins, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);
    ASSERT_TRUE(Ok(SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, &date, 0,
                                    &dateInd)));
    EXPECT_TRUE(Ok(SQLExecute(ins))) << Diags(SQL_HANDLE_STMT, ins);
    SQLFreeHandle(SQL_HANDLE_STMT, ins);
    ASSERT_EQ(commit(), SQL_SUCCESS);
    EXPECT_EQ(PgPsql(g_pg, "select string_agg(v::text, ',') from " + table), "2024-02-29");
    PgPsql(g_pg, "drop table " + table);
}

// PowerDNS's look-up: prepared once, two text markers bound SQL_C_CHAR /
// SQL_VARCHAR, run again and again with SQLFetch, SQLGetData, SQLMoreResults
// and SQLCloseCursor; the server keeps it prepared like a statement with
// typed values, and every run answers its own row (a NULL in turn at one
// marker finds none, on the same kept statement).
TEST(SessionChild, TextLookupKeptOnServer)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    Session s;
    ASSERT_TRUE(s.Open(false));
    const std::string table = Own("krs_sess_records");
    ASSERT_EQ(s.Run("create table " + table + " (name varchar(255), type varchar(10), content text, ttl integer)"), "");
    ASSERT_EQ(s.Run("insert into " + table +
                    " select 'host' || i || '.example', 'A', '192.0.2.' || i, i from generate_series(0, 9) i"),
              "");
    const std::string lookup = "select content, ttl from " + table + " where type = ? and name = ?";
    SQLHSTMT q = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &q), SQL_SUCCESS);
    ASSERT_TRUE(Ok(SQLPrepare(q, Sql(lookup), SQL_NTS))) << Diags(SQL_HANDLE_STMT, q);
    char type[16] = "A", name[256] = {};
    SQLLEN typeInd = SQL_NTS, nameInd = SQL_NTS;
    ASSERT_TRUE(Ok(SQLBindParameter(q, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, type, sizeof type, &typeInd)));
    ASSERT_TRUE(Ok(SQLBindParameter(q, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, name, sizeof name, &nameInd)));
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const bool null = run % 7 == 6;
        snprintf(name, sizeof name, "host%d.example", run % 10);
        nameInd = null ? SQL_NULL_DATA : SQL_NTS;
        ASSERT_TRUE(Ok(SQLExecute(q))) << Diags(SQL_HANDLE_STMT, q);
        std::string got;
        while (Ok(SQLFetch(q))) {
            char content[64] = {};
            SQLINTEGER ttl = -1;
            SQLLEN ind = 0;
            ASSERT_TRUE(Ok(SQLGetData(q, 1, SQL_C_CHAR, content, sizeof content, &ind))) << Diags(SQL_HANDLE_STMT, q);
            ASSERT_TRUE(Ok(SQLGetData(q, 2, SQL_C_SLONG, &ttl, 0, &ind))) << Diags(SQL_HANDLE_STMT, q);
            got += std::string(content) + "/" + std::to_string(ttl) + ";";
        }
        EXPECT_EQ(SQLMoreResults(q), SQL_NO_DATA);
        SQLCloseCursor(q);
        EXPECT_EQ(got, null ? "" : "192.0.2." + std::to_string(run % 10) + "/" + std::to_string(run % 10) + ";");
    }
    EXPECT_EQ(s.Value("select count(*) from pg_prepared_statements where statement like 'select content, ttl from " +
                      table + "%'"),
              "1");
    SQLFreeHandle(SQL_HANDLE_STMT, q);
    PgPsql(g_pg, "drop table " + table);
}

// A timestamp stored again and again (kept prepared on the server) into a
// date column, the table then made again with a timestamp column: by this
// connection, the change run directly, prepared, or inside a transaction
// that makes the other type and is rolled back, the statement is parsed
// anew and the time of day is kept.  Changed by another session, the kept
// statement's text parameter of a varchar column that became a date answers
// 42804 and is prepared again once.
TEST(SessionChild, KeptStatementsAfterOwnSchemaChange)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    const std::string table = Own("krs_sess_own");
    SQL_TIMESTAMP_STRUCT stamp = {2024, 2, 29, 13, 45, 10, 0};
    SQLLEN ind = 0;
    enum How { Direct, Prepared, RolledBack };
    for (How how : {Direct, Prepared, RolledBack}) {
        SCOPED_TRACE(how == Direct ? "SQLExecDirect" : how == Prepared ? "SQLPrepare" : "rolled back");
        Session s;
        ASSERT_TRUE(s.Open(true));
        auto end = [&s](SQLSMALLINT what) { return SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, what); };
        // Each text run through a statement of its own, prepared or not.
        auto change = [&](const std::string &sql) {
            SQLHSTMT d = nullptr;
            SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &d);
            SQLRETURN rc = how == Prepared ? SQLPrepare(d, Sql(sql), SQL_NTS) : SQLExecDirect(d, Sql(sql), SQL_NTS);
            if (how == Prepared && Ok(rc))
                rc = SQLExecute(d);
            std::string diag = Ok(rc) ? "" : Diags(SQL_HANDLE_STMT, d);
            SQLFreeHandle(SQL_HANDLE_STMT, d);
            return diag;
        };
        const char *first = how == RolledBack ? "timestamp" : "date";
        ASSERT_EQ(change("create table " + table + " (v " + first + ")"), "");
        ASSERT_EQ(end(SQL_COMMIT), SQL_SUCCESS);
        SQLHSTMT ins = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &ins), SQL_SUCCESS);
        ASSERT_TRUE(Ok(SQLPrepare(ins, Sql("insert into " + table + " values (?)"), SQL_NTS)));
        BindValue(ins, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &stamp, &ind);
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(Ok(SQLExecute(ins))) << i << ": " << Diags(SQL_HANDLE_STMT, ins);
        ASSERT_EQ(end(SQL_COMMIT), SQL_SUCCESS);
        ASSERT_EQ(change("drop table " + table), "");
        ASSERT_EQ(change("create table " + table + " (v " + (how == RolledBack ? "date" : "timestamp") + ")"), "");
        if (how == RolledBack) {
            // The statement kept for the date column made inside the transaction.
            for (int i = 0; i < 8; ++i)
                ASSERT_TRUE(Ok(SQLExecute(ins))) << i << ": " << Diags(SQL_HANDLE_STMT, ins);
            ASSERT_EQ(end(SQL_ROLLBACK), SQL_SUCCESS);
            ASSERT_TRUE(Ok(SQLExecDirect(s.st, Sql("delete from " + table), SQL_NTS)));
        }
        ASSERT_EQ(end(SQL_COMMIT), SQL_SUCCESS);
        EXPECT_TRUE(Ok(SQLExecute(ins))) << Diags(SQL_HANDLE_STMT, ins);
        ASSERT_EQ(end(SQL_COMMIT), SQL_SUCCESS);
        EXPECT_EQ(PgPsql(g_pg, "select string_agg(v::text, ',') from " + table), "2024-02-29 13:45:10");
        SQLFreeHandle(SQL_HANDLE_STMT, ins);
        PgPsql(g_pg, "drop table " + table);
    }

    SCOPED_TRACE("another session");
    Session s;
    ASSERT_TRUE(s.Open(false));
    PgPsql(g_pg, "create table " + table + " (v varchar(20))");
    SQLHSTMT ins = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &ins), SQL_SUCCESS);
    ASSERT_TRUE(Ok(SQLPrepare(ins, Sql("insert into " + table + " values (?)"), SQL_NTS)));
    char text[20] = "2024-02-29";
    SQLLEN textInd = SQL_NTS;
    BindValue(ins, SQL_C_CHAR, SQL_VARCHAR, text, &textInd);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Ok(SQLExecute(ins))) << i << ": " << Diags(SQL_HANDLE_STMT, ins);
    PgPsql(g_pg, "set lock_timeout = '10s'; delete from " + table + "; alter table " + table +
                     " alter column v type date using v::date");
    EXPECT_TRUE(Ok(SQLExecute(ins))) << Diags(SQL_HANDLE_STMT, ins);
    EXPECT_EQ(PgPsql(g_pg, "select string_agg(v::text, ',') from " + table), "2024-02-29");
    SQLFreeHandle(SQL_HANDLE_STMT, ins);
    PgPsql(g_pg, "drop table " + table);
}

// A SELECT kept prepared on the server (run past the JDBC driver's
// threshold, whether prepared once with no parameters, with a typed one by
// SQLExecDirect, or prepared once), its table then given a column by
// another session: the
// next run, which begins no work of the application's, is prepared again
// and answers the new column, in manual-commit mode (as the transaction's
// first statement) as under autocommit.  An INSERT ... RETURNING kept the
// same way stores its row once.  Inside the application's own transaction
// the run fails (0A000) and ends that transaction as any error does,
// nothing of it being run again; after the rollback the text runs anew.  A
// text without markers run by SQLExecDirect is parsed at each run and kept
// by none: it answers the new column inside the transaction too.
// (The other session's ALTER TABLE would wait for a transaction of this
// session that holds the table: the application's transaction writes to a
// table of its own.)
TEST(SessionChild, KeptStatementAfterColumnAdded)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    const std::string table = Own("krs_sess_added");
    const std::string other = Own("krs_sess_other");
    const std::string work = Own("krs_sess_work");  // the application's own transaction writes here
    PgPsql(g_pg, "create table " + work + " (id integer)");
    struct Way {
        const char *name;
        std::string sql;
        bool param;    // an integer marker, bound with SQL_INTEGER
        bool prepare;  // SQLPrepare once, SQLExecute each time (else SQLExecDirect)
        int columns;   // of the result before the change
        bool kept = true;  // run by a statement the server keeps
    } const kWays[] = {
        {"prepared once, no parameters", "select * from " + table, false, true, 2},
        {"SQLExecDirect, no parameters", "select * from " + table, false, false, 2, false},
        {"SQLExecDirect, typed parameter", "select * from " + table + " where id = ?", true, false, 2},
        {"prepared once, typed parameter", "select * from " + table + " where id = ?", true, true, 2},
        {"insert returning", "insert into " + other + " (id) values (?) returning *", true, true, 1},
    };
    for (bool manualCommit : {true, false}) {
        SCOPED_TRACE(manualCommit ? "manual commit" : "autocommit");
        Session s;
        ASSERT_TRUE(s.Open(manualCommit));
        auto commit = [&s] { return SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_COMMIT); };
        int added = 0;
        for (const Way &w : kWays) {
            SCOPED_TRACE(w.name);
            PgPsql(g_pg, "drop table if exists " + table + "; create table " + table +
                             " (id integer, a text); insert into " + table + " values (1, 'x'); drop table if exists " +
                             other + "; create table " + other + " (id integer)");
            SQLHSTMT st = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &st), SQL_SUCCESS);
            SQLINTEGER id = 1;
            SQLLEN ind = 0;
            if (w.param) {
                BindValue(st, SQL_C_SLONG, SQL_INTEGER, &id, &ind);
            }
            if (w.prepare) {
                ASSERT_TRUE(Ok(SQLPrepare(st, Sql(w.sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
            }
            // The number of result columns of one run; -1 when it failed.
            auto run = [&](std::string *diag) {
                SQLRETURN rc = w.prepare ? SQLExecute(st) : SQLExecDirect(st, Sql(w.sql), SQL_NTS);
                SQLSMALLINT cols = -1;
                if (Ok(rc))
                    SQLNumResultCols(st, &cols);
                else if (diag)
                    *diag = Diags(SQL_HANDLE_STMT, st);
                SQLFreeStmt(st, SQL_CLOSE);
                return static_cast<int>(Ok(rc) ? cols : -1);
            };
            for (int i = 0; i < 8; ++i) {
                ASSERT_EQ(run(nullptr), w.columns) << i << ": " << Diags(SQL_HANDLE_STMT, st);
                ASSERT_EQ(commit(), SQL_SUCCESS);
            }
            EXPECT_EQ(s.ServerState(), "idle");
            // Not waiting for ever should this session hold the table after all.
            const std::string alter = std::string("set lock_timeout = '10s'; alter table ") +
                                      (w.sql.find(other) != std::string::npos ? other : table);
            PgPsql(g_pg, alter + " add column b" + std::to_string(++added) + " integer");
            std::string diag;
            EXPECT_EQ(run(&diag), w.columns + 1) << "the first run after the change: " << diag;
            if (manualCommit) {
                EXPECT_EQ(s.ServerState(), "idle in transaction") << "the run's own transaction";
            }
            ASSERT_EQ(commit(), SQL_SUCCESS);
            EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + other), w.sql.find(other) != std::string::npos ? "9" : "0")
                << "one row for each run that succeeded";
            if (manualCommit) {
                // Inside the application's transaction: nothing is run again.
                EXPECT_EQ(s.Run("insert into " + work + " (id) values (-1)"), "");
                PgPsql(g_pg, alter + " add column c" + std::to_string(added) + " integer");
                diag.clear();
                if (!w.kept) {
                    EXPECT_EQ(run(&diag), w.columns + 2) << "inside the application's transaction: " << diag;
                    EXPECT_EQ(s.ServerState(), "idle in transaction");
                } else {
                    EXPECT_EQ(run(&diag), -1) << "inside the application's transaction";
                    EXPECT_EQ(diag.substr(0, 6), "0A000:") << diag;
                    EXPECT_EQ(s.ServerState(), "idle in transaction (aborted)");
                }
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
                EXPECT_EQ(run(&diag), w.columns + 2) << "after the rollback: " << diag;
                ASSERT_EQ(commit(), SQL_SUCCESS);
                EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + work), "0");
            }
            SQLFreeHandle(SQL_HANDLE_STMT, st);
        }
    }
    PgPsql(g_pg, "drop table " + table + "; drop table " + other + "; drop table " + work);
}

// A look-up with a text parameter kept prepared on the server (run past the
// JDBC driver's threshold), its table dropped and made again by another
// session with a date column where the text column was: the kept statement,
// planned anew by the server with the text type it had, answers 42883
// (operator does not exist: date = text); the run, which begins no work of
// the application's, is prepared again and answers the right row, on the
// same handle and on another, prepared or run directly, in manual-commit
// mode as under autocommit.  Inside the application's own transaction the
// error ends that transaction; after the rollback the text runs anew.
// (The driver tells a kept statement by the JDBC driver's private fields
// preparedQuery, with its run count, and statementName: should they change,
// this fails.)
TEST(SessionChild, KeptLookupAfterOtherSessionRemadeTable)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    const std::string table = Own("krs_sess_lookup");
    const std::string work = Own("krs_sess_lwork");  // the application's own transaction writes here
    PgPsql(g_pg, "create table " + work + " (id integer)");
    const std::string lookup = "select id from " + table + " where d = ?";
    for (bool manualCommit : {true, false}) {
        for (bool prepare : {true, false}) {
            SCOPED_TRACE(std::string(manualCommit ? "manual commit, " : "autocommit, ") +
                         (prepare ? "prepared once" : "SQLExecDirect"));
            Session s;
            ASSERT_TRUE(s.Open(manualCommit));
            PgPsql(g_pg, "drop table if exists " + table + "; create table " + table +
                             " (id integer, d varchar(20)); insert into " + table + " values (1, '2024-02-29')");
            char text[20] = "2024-02-29";
            SQLLEN ind = SQL_NTS;
            // The id of the one row the look-up finds; "failed: ..." when it fails.
            auto run = [&](SQLHSTMT h) {
                SQLRETURN rc = prepare ? SQLExecute(h) : SQLExecDirect(h, Sql(lookup), SQL_NTS);
                std::string got;
                if (!Ok(rc))
                    got = "failed: " + Diags(SQL_HANDLE_STMT, h);
                SQLINTEGER id = 0;
                SQLLEN idInd = 0;
                while (Ok(rc) && Ok(SQLFetch(h)) && Ok(SQLGetData(h, 1, SQL_C_SLONG, &id, 0, &idInd)))
                    got += std::to_string(id) + ";";
                SQLFreeStmt(h, SQL_CLOSE);
                if (manualCommit)
                    SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, Ok(rc) ? SQL_COMMIT : SQL_ROLLBACK);
                return got;
            };
            auto handle = [&] {
                SQLHSTMT h = nullptr;
                EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &h), SQL_SUCCESS);
                BindValue(h, SQL_C_CHAR, SQL_VARCHAR, text, &ind);
                if (prepare) {
                    EXPECT_TRUE(Ok(SQLPrepare(h, Sql(lookup), SQL_NTS))) << Diags(SQL_HANDLE_STMT, h);
                }
                return h;
            };
            SQLHSTMT h = handle();
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(run(h), "1;") << i;
            PgPsql(g_pg, "set lock_timeout = '10s'; drop table " + table + "; create table " + table +
                             " (id integer, d date); insert into " + table + " values (2, '2024-02-29')");
            EXPECT_EQ(run(h), "2;") << "the same handle";
            SQLHSTMT other = handle();
            EXPECT_EQ(run(other), "2;") << "another handle";
            for (int i = 0; i < 8; ++i)
                ASSERT_EQ(run(h), "2;") << "again " << i;
            if (manualCommit) {
                // Inside the application's transaction: nothing is run again.
                EXPECT_EQ(s.Run("insert into " + work + " (id) values (-1)"), "");
                PgPsql(g_pg, "set lock_timeout = '10s'; drop table " + table + "; create table " + table +
                                 " (id integer, d varchar(20)); insert into " + table + " values (3, '2024-02-29')");
                SQLRETURN rc = prepare ? SQLExecute(h) : SQLExecDirect(h, Sql(lookup), SQL_NTS);
                EXPECT_EQ(rc, SQL_ERROR) << "inside the application's transaction";
                EXPECT_EQ(Diag(SQL_HANDLE_STMT, h), "42883");
                EXPECT_EQ(s.ServerState(), "idle in transaction (aborted)");
                SQLFreeStmt(h, SQL_CLOSE);
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
                EXPECT_EQ(run(h), "3;") << "after the rollback";
                EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + work), "0");
            }
            SQLFreeHandle(SQL_HANDLE_STMT, other);
            SQLFreeHandle(SQL_HANDLE_STMT, h);
        }
    }
    PgPsql(g_pg, "drop table " + table + "; drop table " + work);
}

// A text the server refuses whatever its tables (a text column compared with
// an integer parameter: 42883 at every run, past the JDBC driver's
// threshold too) is never taken for a kept statement gone stale: each run
// answers its error once, and the statements the connection keeps stay kept.
TEST(SessionChild, AlwaysRefusedTextLeavesKeptStatements)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    Session s;
    ASSERT_TRUE(s.Open(false));
    const std::string table = Own("krs_sess_refused");
    ASSERT_EQ(s.Run("create table " + table + " (id integer, txt text)"), "");
    const std::string good = "select id from " + table + " where id = ?";
    const std::string bad = "select id from " + table + " where txt = ?";
    SQLHSTMT g = nullptr, b = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &g), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.h.dbc, &b), SQL_SUCCESS);
    SQLINTEGER v = 1;
    SQLLEN ind = 0;
    BindValue(g, SQL_C_SLONG, SQL_INTEGER, &v, &ind);
    BindValue(b, SQL_C_SLONG, SQL_INTEGER, &v, &ind);
    ASSERT_TRUE(Ok(SQLPrepare(g, Sql(good), SQL_NTS)));
    ASSERT_TRUE(Ok(SQLPrepare(b, Sql(bad), SQL_NTS)));
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(Ok(SQLExecute(g))) << Diags(SQL_HANDLE_STMT, g);
        SQLFreeStmt(g, SQL_CLOSE);
    }
    const std::string kept = "select count(*) from pg_prepared_statements where statement like 'select id from " + table;
    ASSERT_EQ(s.Value(kept + " where id%'"), "1");
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(SQLExecute(b), SQL_ERROR) << i;
        std::string message;
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, b, &message), "42883") << i;
        EXPECT_NE(message.find("operator does not exist: text = integer"), std::string::npos) << message;
        SQLFreeStmt(b, SQL_CLOSE);
    }
    EXPECT_EQ(s.Value(kept + " where id%'"), "1") << "no statement was let go of";
    SQLFreeHandle(SQL_HANDLE_STMT, b);
    SQLFreeHandle(SQL_HANDLE_STMT, g);
    PgPsql(g_pg, "drop table " + table);
}

// A statement that would change client_encoding is refused before it
// reaches the server; the connection goes on, and non-ASCII text written and
// read afterwards arrives whole (the child runs in a UTF-8 locale, the ANSI
// library's code page).
TEST(SessionChild, ClientEncodingChangeIsRefused)
{
    if (!ChildDsn())
        GTEST_SKIP() << "runs in a child of its own";
    Session s;
    ASSERT_TRUE(s.Open());
    const std::string table = Own("krs_sess_enc");
    ASSERT_EQ(s.Run("create table " + table + " (v text)"), "");
    const char *const changes[] = {"SET client_encoding TO 'LATIN1'", "SET NAMES 'LATIN1'",
                                   "select set_config('client_encoding', 'WIN1252', false)"};
    for (const char *sql : changes) {
        EXPECT_EQ(SQLExecDirect(s.st, Sql(sql), SQL_NTS), SQL_ERROR) << sql;
        std::string message;
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, s.st, &message), "HYC00") << sql;
        EXPECT_NE(message.find("client_encoding cannot be changed"), std::string::npos) << message;
    }
    EXPECT_EQ(s.Value("show client_encoding"), "UTF8");
    const char text[] = "caf\xc3\xa9 \xc3\xb1 \xe2\x82\xac";
    SQLLEN ind = SQL_NTS;
    ASSERT_TRUE(Ok(SQLBindParameter(s.st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                    const_cast<char *>(text), 0, &ind)));
    EXPECT_EQ(s.Run("insert into " + table + " values (?)"), "");
    SQLFreeStmt(s.st, SQL_RESET_PARAMS);
    EXPECT_EQ(s.Run("insert into " + table + " values ('" + text + "')"), "");
    EXPECT_EQ(s.Value("select string_agg(v, '|') from " + table), std::string(text) + "|" + text);
    EXPECT_EQ(s.Value("select count(*) from " + table + " where v = 'caf\xc3\xa9 \xc3\xb1 \xe2\x82\xac'"), "2");
    EXPECT_EQ(s.Run("SET client_encoding TO 'UTF8'"), "") << "a change to UTF8 changes nothing";
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
}

// ---- the parent: every child case through both libraries ----

struct Case {
    const char *dsn;
    const char *test;
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.dsn << "." << c.test; }

class SessionState : public ::testing::TestWithParam<Case> {};

TEST_P(SessionState, InAProcessOfItsOwn)
{
    if (ChildDsn())
        GTEST_SKIP() << "this is the child";
    const std::string self = SelfPath();
    ASSERT_FALSE(self.empty());
    std::string cmd = std::string("LC_ALL=C.UTF-8 KRS_SESSION_DSN=") + GetParam().dsn + " exec '" + self +
                      "' --gtest_filter=SessionChild." + GetParam().test + " 2>&1";
    std::string out;
    int status = RunCaptured(cmd, &out);
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

const char *const kChildCases[] = {
    "CatalogCallsLeaveTheSessionIdle",   "ReadsJoinTheApplicationsTransaction",
    "IsolationLevelRightAfterConnect",   "ServerThatEndsIdleTransactionsKeepsTheSession",
    "TextColumnMadeAgainAsDate",         "TextColumnMadeAgainAsDateKeptOnServer",
    "IntegerColumnMadeAgainAsBigint",    "DateColumnMadeAgainAsTimestampKeepsTheTime",
    "IntegerColumnMadeAgainAsDate",      "ParameterArraysAndKeptStatements",
    "TextArrayThenColumnMadeAgainAsDate", "KeptStatementAfterColumnAdded",
    "ClientEncodingChangeIsRefused",     "TextLookupKeptOnServer",
    "KeptStatementsAfterOwnSchemaChange",
    "KeptLookupAfterOtherSessionRemadeTable",
    "AlwaysRefusedTextLeavesKeptStatements",
};

std::vector<Case> AllCases()
{
    std::vector<Case> all;
    for (const char *dsn : {"krs_w", "krs_a"})
        for (const char *test : kChildCases)
            all.push_back({dsn, test});
    return all;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, SessionState, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case> &i) {
                             return std::string(i.param.dsn) + "_" + i.param.test;
                         });

} // namespace
