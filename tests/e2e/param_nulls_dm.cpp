// NULL parameters through unixODBC with both libraries: a NULL is stored or
// compared whatever SQL type the application bound it as (Qt binds every
// NULL as binary, LuaSQL as SQL_DOUBLE), in single executes, parameter
// arrays (under autocommit and as one batch under manual commit), values
// given at execution and procedure calls; a statement the server keeps
// prepared takes a NULL and a value (typed, or text) in turn at the same
// marker; a marker
// tested by IS NULL still takes a NULL of a typed SQL type.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diag;
using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

class NullsEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        PgPsql(g_pg, "drop schema if exists krs_pn cascade; create schema krs_pn");
        for (const char *lib : {"krs_w", "krs_a"}) {
            const std::string t = std::string("krs_pn.t_") + lib;
            PgPsql(g_pg, "create table " + t +
                             " (id int primary key, n numeric(10,2), tx text, d date, b boolean, i int,"
                             " ts timestamp, by bytea)");
            PgPsql(g_pg, std::string("create function krs_pn.put_") + lib +
                             "(k int, nv numeric, dv date, bv boolean) returns void language sql as 'insert into " +
                             t + " (id, n, d, b) values (k, nv, dv, bv)'");
            PgPsql(g_pg, std::string("create function krs_pn.age_") + lib +
                             "(dv date) returns int language sql as 'select coalesce(dv - date ''2000-01-01'', -1)'");
        }
    }
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_pn cascade"); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new NullsEnv);

// A C type and SQL type a NULL is bound as.
struct As {
    const char *name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
};

// The bindings applications give NULLs: Qt's binary, LuaSQL's double, and
// types of other columns than the one the NULL meets.
const As kBindings[] = {
    {"binary as VARBINARY", SQL_C_BINARY, SQL_VARBINARY},
    {"binary as LONGVARBINARY", SQL_C_BINARY, SQL_LONGVARBINARY},
    {"binary as BINARY", SQL_C_BINARY, SQL_BINARY},
    {"double as DOUBLE", SQL_C_DOUBLE, SQL_DOUBLE},
    {"slong as INTEGER", SQL_C_SLONG, SQL_INTEGER},
    {"char as NUMERIC", SQL_C_CHAR, SQL_NUMERIC},
    {"char as VARCHAR", SQL_C_CHAR, SQL_VARCHAR},
    {"wchar as WVARCHAR", SQL_C_WCHAR, SQL_WVARCHAR},
    {"bit as BIT", SQL_C_BIT, SQL_BIT},
    {"date as TYPE_DATE", SQL_C_TYPE_DATE, SQL_TYPE_DATE},
    {"timestamp as TYPE_TIMESTAMP", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
};

const char *const kColumns[] = {"n", "tx", "d", "b", "i", "ts", "by"};

class Nulls : public conntest::DsnStatement {
protected:
    void SetUp() override
    {
        DsnStatement::SetUp();
        if (HasFatalFailure())
            return;
        t = std::string("krs_pn.t_") + GetParam();
        PgPsql(g_pg, "delete from " + t);
    }
    // Rows as "id:<column or null>,...", in id order.
    std::string Stored(const std::string &column)
    {
        return PgPsql(g_pg, "select coalesce(string_agg(id || ':' || coalesce(" + column +
                                "::text, 'null'), ',' order by id), '-') from " + t);
    }
    // Executes sql (already bound) and expects success.
    void Run(const std::string &sql)
    {
        const SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
        EXPECT_EQ(rc, SQL_SUCCESS) << sql << "\n" << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_CLOSE);
    }

    std::string t;
    char buffer[32] = {};
    SQLLEN nullInd = SQL_NULL_DATA;
};

// One execute each: every binding's NULL is stored into every column, by
// INSERT and by UPDATE, and compared with one in a WHERE condition.
TEST_P(Nulls, AnySqlTypeIntoAnyColumn)
{
    int id = 0;
    for (const char *column : kColumns) {
        for (const As &as : kBindings) {
            SCOPED_TRACE(std::string(column) + ", " + as.name);
            ++id;
            SQLINTEGER key = id;
            SQLFreeStmt(st, SQL_RESET_PARAMS);
            ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, as.cType, as.sqlType, 8, 0, buffer, sizeof buffer,
                                       &nullInd),
                      SQL_SUCCESS);
            Run("insert into " + t + " (id, " + column + ") values (?, ?)");
            // The UPDATE binds the NULL first, as a table model's edit does.
            SQLFreeStmt(st, SQL_RESET_PARAMS);
            ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, as.cType, as.sqlType, 8, 0, buffer, sizeof buffer,
                                       &nullInd),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                      SQL_SUCCESS);
            Run("update " + t + " set " + column + " = ? where id = ?");
            Run("select id from " + t + " where " + column + " = ? or id = ?");
        }
    }
    EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + t + " where num_nulls(n, tx, d, b, i, ts, by) = 7"),
              std::to_string(id));
}

// Parameter arrays of NULLs bound as other types than their columns', with
// values beside them, under autocommit and as one batch under manual commit.
TEST_P(Nulls, Arrays)
{
    constexpr SQLULEN kSets = 4;
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual commit" : "autocommit");
        PgPsql(g_pg, "delete from " + t);
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                  SQL_SUCCESS);
        SQLINTEGER ids[kSets] = {1, 2, 3, 4};
        double numbers[kSets] = {};
        SQLLEN allNull[kSets] = {SQL_NULL_DATA, SQL_NULL_DATA, SQL_NULL_DATA, SQL_NULL_DATA};
        char texts[kSets][8] = {"a", "", "c", ""};
        SQLLEN textLens[kSets] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS, SQL_NULL_DATA};
        unsigned char bytes[kSets][4] = {};
        SQLUSMALLINT status[kSets] = {};
        SQLULEN processed = 0;
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kSets), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 4, 0, bytes, 4, allNull),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, numbers, 0, allNull),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, texts, 8, textLens),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, numbers, 0, allNull),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, n, d, tx, b) values (?, ?, ?, ?, ?)"), SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(processed, kSets);
        for (SQLUSMALLINT s : status)
            EXPECT_EQ(s, SQL_PARAM_SUCCESS);
        if (manual) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, dbc);
        }
        EXPECT_EQ(Stored("num_nulls(n, d, b)"), "1:3,2:3,3:3,4:3");
        EXPECT_EQ(Stored("tx"), "1:a,2:null,3:c,4:null");
        SQLFreeStmt(st, SQL_CLOSE);
        SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Values given at execution: SQL_NULL_DATA sent by SQLPutData is a NULL of
// the column's type too.
TEST_P(Nulls, DataAtExecution)
{
    int id = 0;
    for (const char *column : {"n", "d", "b", "ts"}) {
        SCOPED_TRACE(column);
        ++id;
        SQLINTEGER key = id;
        SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(4);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 0, 0, buffer, 0, &atExec),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, " + column + ") values (?, ?)"), SQL_NTS),
                  SQL_NEED_DATA)
            << Diags(SQL_HANDLE_STMT, st);
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLPutData(st, buffer, SQL_NULL_DATA), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_CLOSE);
    }
    EXPECT_EQ(PgPsql(g_pg, "select count(*) from " + t + " where num_nulls(n, d, b, ts) = 4"), std::to_string(id));
}

// Function calls take NULLs bound as binary and as double.
TEST_P(Nulls, ProcedureCalls)
{
    SQLINTEGER key = 7;
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 8, 0, buffer, 8, &nullInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, buffer, 0, &nullInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, buffer, 0, &nullInd),
              SQL_SUCCESS);
    Run(std::string("{call krs_pn.put_") + GetParam() + "(?, ?, ?, ?)}");
    EXPECT_EQ(Stored("coalesce(n::text, d::text, b::text, 'all null')"), "7:all null");

    SQLINTEGER age = 0;
    SQLLEN ageInd = 0;
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &age, 0, &ageInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 8, 0, buffer, 8, &nullInd),
              SQL_SUCCESS);
    Run(std::string("{? = call krs_pn.age_") + GetParam() + "(?)}");
    EXPECT_EQ(age, -1);
}

// A prepared statement run again and again (the server keeps it prepared
// from the fifth run on) takes NULLs and values in turn at one marker: with
// one binding whose indicator changes, and rebound as binary for each NULL
// and as the value's type for each value, as Qt does.
TEST_P(Nulls, NullsAndValuesInTurnOnAKeptStatement)
{
    for (bool rebind : {false, true}) {
        SCOPED_TRACE(rebind ? "rebound for each NULL" : "one binding");
        PgPsql(g_pg, "delete from " + t);
        ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " (id, i, d) values (?, ?, ?)"), SQL_NTS), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        SQLINTEGER key = 0, number = 0;
        SQL_DATE_STRUCT day{2024, 2, 29};
        SQLLEN ind = 0;
        std::string want;
        for (int run = 1; run <= 12; ++run) {
            SCOPED_TRACE(run);
            key = run;
            number = run * 10;
            const bool null = run % 2 == 0;
            ind = null ? SQL_NULL_DATA : 0;
            ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                      SQL_SUCCESS);
            if (rebind && null) {
                ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 0, 0, buffer, 0, &ind),
                          SQL_SUCCESS);
                ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 0, 0, buffer, 0, &ind),
                          SQL_SUCCESS);
            } else {
                ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &number, 0, &ind),
                          SQL_SUCCESS);
                ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &day, 0, &ind),
                          SQL_SUCCESS);
            }
            EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            want += (want.empty() ? "" : ",") + std::to_string(run) + ":" +
                    (null ? "null" : std::to_string(run * 10) + " 2024-02-29");
        }
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        EXPECT_EQ(Stored("i || ' ' || d"), want);
    }
}

// Text bound for a numeric, an integer, a date and a timestamp column, a
// NULL in turn at each marker, on a statement the server keeps prepared
// from its fifth run (itself a NULL's): the NULLs and values share it, each
// getting the type of its column; rebound as binary for each NULL (Qt), the
// statement is prepared again for the NULLs and the values alike.
TEST_P(Nulls, TextAndNullsInTurnOnAKeptStatement)
{
    for (bool rebind : {false, true}) {
        SCOPED_TRACE(rebind ? "rebound for each NULL" : "one binding");
        PgPsql(g_pg, "delete from " + t);
        ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " (id, n, i, d, ts) values (?, ?, ?, ?, ?)"), SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        SQLINTEGER key = 0;
        char text[4][32] = {};
        SQLLEN ind = 0;
        std::string want;
        for (int run = 1; run <= 12; ++run) {
            SCOPED_TRACE(run);
            key = run;
            const bool null = run % 2 == 1;
            ind = null ? SQL_NULL_DATA : SQL_NTS;
            snprintf(text[0], sizeof text[0], "%d.25", run);
            snprintf(text[1], sizeof text[1], "%d", run * 10);
            snprintf(text[2], sizeof text[2], "2024-02-%02d", run);
            snprintf(text[3], sizeof text[3], "2024-02-%02d 13:45:10", run);
            ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                      SQL_SUCCESS);
            for (SQLUSMALLINT p = 0; p < 4; ++p) {
                if (rebind && null) {
                    ASSERT_EQ(SQLBindParameter(st, p + 2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 0, 0, buffer,
                                               0, &ind),
                              SQL_SUCCESS);
                } else {
                    ASSERT_EQ(SQLBindParameter(st, p + 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, text[p],
                                               sizeof text[p], &ind),
                              SQL_SUCCESS);
                }
            }
            EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            want += (want.empty() ? "" : ",") + std::to_string(run) + ":" +
                    (null ? "null" : std::string(text[0]) + " " + text[1] + " " + text[2] + " " + text[3]);
        }
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        EXPECT_EQ(Stored("n || ' ' || i || ' ' || d || ' ' || ts"), want);
    }
}

// A look-up returning text, kept prepared on the server, run with sets that
// send their text alone, with a NULL, and with a timestamp (which goes
// without a type) in turn: every run answers its own rows, whatever the
// sets before it were.
TEST_P(Nulls, LookupOfTextNullsAndTimestampsInTurnOnAKeptStatement)
{
    PgPsql(g_pg, "insert into " + t + " (id, tx, ts) select g, 'name ' || g, timestamp '2024-01-01' + g * interval '1 day' "
                 "from generate_series(1, 9) g");
    ASSERT_EQ(SQLPrepare(st, Sql("select id, tx from " + t + " where tx = coalesce(?, tx) and ts < ? order by id"),
                         SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    char name[32] = {}, until[32] = {};
    SQLLEN nameInd = SQL_NTS, untilInd = SQL_NTS;
    SQL_TIMESTAMP_STRUCT ts = {2024, 1, 1, 0, 0, 0, 0};
    enum Kind { TEXT_ONLY, NULL_TEXT, TIMESTAMP };
    const Kind kinds[] = {TEXT_ONLY, TEXT_ONLY, TEXT_ONLY, TEXT_ONLY, TEXT_ONLY, TEXT_ONLY, NULL_TEXT, TEXT_ONLY,
                          TIMESTAMP, TEXT_ONLY, NULL_TEXT, TIMESTAMP, TEXT_ONLY, TEXT_ONLY};
    for (size_t run = 0; run < sizeof kinds / sizeof kinds[0]; ++run) {
        SCOPED_TRACE(run);
        const int k = static_cast<int>(run % 9) + 1;
        snprintf(name, sizeof name, "name %d", k);
        nameInd = kinds[run] == NULL_TEXT ? SQL_NULL_DATA : SQL_NTS;
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, name, sizeof name, &nameInd),
                  SQL_SUCCESS);
        if (kinds[run] == TIMESTAMP) {
            ts.day = 9;
            ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, &ts,
                                       0, nullptr),
                      SQL_SUCCESS);
        } else {
            snprintf(until, sizeof until, "2024-01-09");
            ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, until, sizeof until,
                                       &untilInd),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        std::string got;
        SQLINTEGER id = 0;
        char tx[32] = {};
        SQLLEN ind = 0;
        while (SQLFetch(st) == SQL_SUCCESS) {
            ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
            ASSERT_EQ(SQLGetData(st, 2, SQL_C_CHAR, tx, sizeof tx, &ind), SQL_SUCCESS);
            got += (got.empty() ? "" : ",") + std::to_string(id) + ":" + tx;
        }
        EXPECT_EQ(SQLMoreResults(st), SQL_NO_DATA);
        SQLCloseCursor(st);
        // Rows 1 to 7 lie before 2024-01-09 (row 8's time is midnight of it).
        std::string want;
        if (kinds[run] == NULL_TEXT) {
            for (int i = 1; i <= 7; ++i)
                want += (want.empty() ? "" : ",") + std::to_string(i) + ":name " + std::to_string(i);
        } else if (k <= 7) {
            want = std::to_string(k) + ":name " + std::to_string(k);
        }
        EXPECT_EQ(got, want);
    }
}

// A marker tested by IS NULL meets no column to take a type from: a NULL
// bound as a typed SQL type goes with that type, as before.
TEST_P(Nulls, MarkerTestedByIsNull)
{
    PgPsql(g_pg, "insert into " + t + " (id, i) values (1, 5), (2, 6)");
    const char *const tests[] = {"(? is null or i = ?)", "(? IS NOT NULL AND i = ?) OR 1 = 1", "((?) isnull or i = ?)"};
    for (const char *test : tests) {
        for (const As &as : {As{"slong", SQL_C_SLONG, SQL_INTEGER}, As{"binary", SQL_C_BINARY, SQL_VARBINARY},
                             As{"double", SQL_C_DOUBLE, SQL_DOUBLE}}) {
            SCOPED_TRACE(std::string(test) + ", " + as.name);
            SQLFreeStmt(st, SQL_RESET_PARAMS);
            for (SQLUSMALLINT p = 1; p <= 2; ++p)
                ASSERT_EQ(SQLBindParameter(st, p, SQL_PARAM_INPUT, as.cType, as.sqlType, 8, 0, buffer, sizeof buffer,
                                           &nullInd),
                          SQL_SUCCESS);
            ASSERT_EQ(SQLExecDirect(st, Sql("select count(*) from " + t + " where " + test), SQL_NTS), SQL_SUCCESS)
                << Diags(SQL_HANDLE_STMT, st);
            SQLINTEGER count = 0;
            ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
            ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &count, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(count, 2);
            SQLFreeStmt(st, SQL_CLOSE);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Nulls, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
