// Statements through unixODBC with both libraries: parameters of every main
// C type read back with SQLBindCol and SQLGetData, parameter arrays with
// ignored and failing rows, block fetches and long values read in pieces,
// data at execution, result descriptions and the server's own errors.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

// Connection settings of the test server, filled by PgEnvLoad in StmtEnv::SetUp; PgPsql uses them
// for the schema, and the fetch-size test reads its port and database name from them to build its
// own connection string.
PgEnv g_pg;

// Global setup for every Stmt test: it sets the locale and prepares a fresh krs_st schema once
// before any test runs, then drops the schema after the last one.
class StmtEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The ANSI library's code page is the locale's: UTF-8, named before
        // the Driver Manager loads a driver.
        ASSERT_NO_FATAL_FAILURE(conntest::UseUtf8Locale());
        // Without server settings no test can connect, so setup stops here rather than letting
        // each test fail on its own.
        ASSERT_TRUE(PgEnvLoad(g_pg));
        // Dropping the schema before creating it clears tables or functions that an interrupted
        // earlier run left behind, so every create below starts from nothing.
        PgPsql(g_pg, "drop schema if exists krs_st cascade; create schema krs_st");
    }
    // The cascade drops every table and function that the tests made under krs_st, including those
    // of both libraries.
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_st cascade"); }
};

// Registering the environment from a static initializer makes it take part before the tests run;
// the pointer is kept only so the call has a place to happen.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new StmtEnv);



// Returns the SQLSTATE of the first diagnostic record of a handle, for tests that check one
// expected state rather than the whole list that Diags gives.
std::string FirstState(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {};
    SQLCHAR msg[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // The return code is not checked, and only the state is used; the 1024-byte message buffer
    // just gives the call a place to write.
    SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    // The six-byte buffer holds a five-character SQLSTATE plus its terminator and starts zeroed,
    // so the result is a C string even when nothing is written.
    return reinterpret_cast<char *>(state);
}

// Fixture of every test below; it relies on the DsnStatement base for the connection handle dbc
// and the statement handle st, and its parameter is the data source name of the library under
// test.
class Stmt : public conntest::DsnStatement {
protected:
    // A per-library table name, so the two instantiations never share a table: Table("arr") under
    // krs_w gives "krs_st.arr_krs_w".
    std::string Table(const char *base) const { return std::string("krs_st.") + base + "_" + GetParam(); }
    // Runs one statement that returns no rows the test needs, and leaves the handle free for the
    // next call.
    void Exec(const std::string &sql)
    {
        SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
        // SQL_NO_DATA counts as success because an ODBC 3 searched DELETE or UPDATE that touches
        // no row returns it, for example "delete from t" on an empty table.
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << "\n" << Diags(SQL_HANDLE_STMT, st);
        // Closing the cursor here lets the same handle run the next statement; without it a
        // statement that did produce a result would leave st with an open cursor.
        SQLFreeStmt(st, SQL_CLOSE);
    }
    // Runs a query and returns column 1 of its first row as text, for checks against a single
    // expected string.
    std::string Scalar(const std::string &sql)
    {
        std::string out;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(sql), SQL_NTS))) << sql << Diags(SQL_HANDLE_STMT, st);
        // With no row, out stays empty, so an empty string means no row at all, apart from a row
        // whose value is an empty text.
        if (SQLFetch(st) == SQL_SUCCESS) {
            char buf[512] = {};
            SQLLEN ind = 0;
            SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
            // A NULL becomes the literal "<null>", so a test can tell it from empty text; values
            // longer than 511 bytes are cut by the 512-byte buffer.
            out = ind == SQL_NULL_DATA ? "<null>" : buf;
        }
        SQLFreeStmt(st, SQL_CLOSE);
        return out;
    }
};

// ---- parameter round trip ----

struct RoundTrip {
    const char *name;
    const char *column;      // column type of the table
    SQLSMALLINT cType;       // bound and read back as
    SQLSMALLINT sqlType;
    // Column size and decimal digits go to SQLBindParameter unchanged; 0 for the fixed-size types,
    // 12 and 2 for the numeric(12,2) case.
    SQLULEN size;
    SQLSMALLINT digits;
    std::vector<uint8_t> value;  // the application's bytes
    // Passed as the parameter's StrLen_or_IndPtr: SQL_NTS for terminated text, a byte count for
    // wide and binary data, 0 for fixed types, or SQL_NULL_DATA to send NULL.
    SQLLEN len;              // length/indicator of the parameter
    SQLSMALLINT readType;    // C type of the read-back
    std::vector<uint8_t> expect; // bytes read back (empty with SQL_NULL_DATA)
    const char *text;        // the value as the server's text
};

// Copies the object representation of a value, so the bytes read back from the driver can be
// compared with memcmp-like equality against a struct or number of the same type.
template <class T>
std::vector<uint8_t> Bytes(const T &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
}
std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// Two bytes per UTF-16 code unit, with no terminator; a character outside the BMP counts as two
// units, four bytes.
std::vector<uint8_t> Bytes(const std::u16string &s)
{
    const auto *p = reinterpret_cast<const uint8_t *>(s.data());
    return std::vector<uint8_t>(p, p + 2 * s.size());
}

// Builds an SQL_NUMERIC_STRUCT the way ODBC lays one out: the scaled integer in val as
// little-endian bytes, sign 1 for positive and 0 for negative. Numeric(1234567, 2, true) gives
// val[0]=0x87, val[1]=0xD6, val[2]=0x12 and the value -12345.67.
SQL_NUMERIC_STRUCT Numeric(uint64_t mantissa, int scale, bool negative = false)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = 12;
    n.scale = static_cast<SQLSCHAR>(scale);
    n.sign = negative ? 0 : 1;
    // Only the first 8 of the 16 bytes of val are filled, which covers any uint64_t mantissa; the
    // rest stay zero from the value-initialization.
    for (int i = 0; i < 8; ++i)
        n.val[i] = static_cast<SQLCHAR>(mantissa >> (8 * i));
    return n;
}

// One case per C type. Each row names the column type, how the value is bound and sent, how it is
// read back, and both the bytes expected back and the server's own text of the value.
std::vector<RoundTrip> RoundTrips()
{
    // Twelve UTF-16 units, the emoji taking two, so the wchar case sends 24 bytes; its text column
    // is the same string in UTF-8.
    const std::u16string wide = u"Gr\u00fc\u00dfe \u20ac \U0001F600 z";
    const DATE_STRUCT d{2024, 2, 29};
    // The fraction field is in nanoseconds: 123456000 is the server's .123456 at timestamp(6).
    const TIMESTAMP_STRUCT ts{2024, 1, 2, 3, 4, 5, 123456000};
    // Zero bytes at both ends and 0x7f/0x80/0xff show that binary data is sent by length and keeps
    // bytes a text path could drop or change; the server shows them as \x00017f80ff00.
    const std::vector<uint8_t> bin{0x00, 0x01, 0x7f, 0x80, 0xff, 0x00};
    return {
        {"char", "text", SQL_C_CHAR, SQL_VARCHAR, 20, 0, Bytes(std::string("hello")), SQL_NTS, SQL_C_CHAR,
         Bytes(std::string("hello")), "hello"},
        {"wchar", "text", SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, Bytes(wide), static_cast<SQLLEN>(2 * wide.size()),
         SQL_C_WCHAR, Bytes(wide), "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xf0\x9f\x98\x80 z"},
        {"slong", "int4", SQL_C_SLONG, SQL_INTEGER, 0, 0, Bytes(int32_t(-123456)), 0, SQL_C_SLONG,
         Bytes(int32_t(-123456)), "-123456"},
        {"sbigint", "int8", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, Bytes(int64_t(-9000000000123)), 0, SQL_C_SBIGINT,
         Bytes(int64_t(-9000000000123)), "-9000000000123"},
        {"double", "float8", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, Bytes(3.25), 0, SQL_C_DOUBLE, Bytes(3.25), "3.25"},
        {"numeric", "numeric(12,2)", SQL_C_NUMERIC, SQL_NUMERIC, 12, 2, Bytes(Numeric(1234567, 2, true)), 0,
         SQL_C_CHAR, Bytes(std::string("-12345.67")), "-12345.67"},
        {"date_text", "date", SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, Bytes(std::string("2024-02-29")), SQL_NTS,
         SQL_C_TYPE_DATE, Bytes(d), "2024-02-29"},
        {"date_escape", "date", SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, Bytes(std::string("{d '2024-02-29'}")), SQL_NTS,
         SQL_C_TYPE_DATE, Bytes(d), "2024-02-29"},
        {"timestamp", "timestamp(6)", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, Bytes(ts), 0,
         SQL_C_TYPE_TIMESTAMP, Bytes(ts), "2024-01-02 03:04:05.123456"},
        {"bytea", "bytea", SQL_C_BINARY, SQL_VARBINARY, 6, 0, bin, static_cast<SQLLEN>(bin.size()), SQL_C_BINARY,
         bin, "\\x00017f80ff00"},
        {"null", "text", SQL_C_CHAR, SQL_VARCHAR, 10, 0, Bytes(std::string("x")), SQL_NULL_DATA, SQL_C_CHAR, {},
         "<null>"},
    };
}

TEST_P(Stmt, ParametersRoundTripThroughBindColAndGetData)
{
    // Each case writes one row through a prepared INSERT, checks the server's text of it, then
    // reads it back twice in the same row: once through a bound column and once through
    // SQLGetData.
    for (const RoundTrip &c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        // A table per case: the server keeps plans of statements it has seen.
        const std::string t = Table("rt") + "_" + c.name;
        Exec("drop table if exists " + t);
        Exec("create table " + t + " (v " + c.column + ")");
        std::vector<uint8_t> value = c.value;
        // Four zero bytes after the value give SQL_NTS text its terminator, since the vector from
        // a std::string has none; four also covers a wide terminator.
        value.resize(value.size() + 4, 0);  // room for a terminator
        SQLLEN len = c.len;
        ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " values (?)"), SQL_NTS), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        // The buffer length passed is the padded size, and len is a local copy, so the driver can
        // write to it without touching the case.
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits, value.data(),
                                   static_cast<SQLLEN>(value.size()), &len),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        // Resetting parameters first keeps the INSERT's binding from applying to Scalar's query;
        // the ::text cast makes the server print the value in its own format.
        EXPECT_EQ(Scalar("select v::text from " + t), c.text);

        // Selecting the column twice lets one fetch check both read paths on the same value.
        ASSERT_EQ(SQLExecDirect(st, Sql("select v, v from " + t), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        // 0xAA filler shows any byte the driver leaves alone; only the first n bytes are compared,
        // so filler after the value does not matter.
        std::vector<uint8_t> bound(256, 0xAA), got(256, 0xAA);
        SQLLEN boundInd = 0, gotInd = 0;
        ASSERT_EQ(SQLBindCol(st, 1, c.readType, bound.data(), static_cast<SQLLEN>(bound.size()), &boundInd),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        // SQL_SUCCEEDED accepts SQL_SUCCESS_WITH_INFO here, while SQLBindCol's results are judged
        // only through the fetched bytes.
        ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st, 2, c.readType, got.data(), static_cast<SQLLEN>(got.size()), &gotInd)))
            << Diags(SQL_HANDLE_STMT, st);
        if (c.expect.empty()) {
            EXPECT_EQ(boundInd, SQL_NULL_DATA);
            EXPECT_EQ(gotInd, SQL_NULL_DATA);
        } else {
            const size_t n = c.expect.size();
            // Only variable-length types report their data length in the indicator; for dates,
            // numbers and structs the test checks the bytes alone. For "hello" both indicators
            // must be 5.
            const bool variable =
                c.readType == SQL_C_CHAR || c.readType == SQL_C_WCHAR || c.readType == SQL_C_BINARY;
            if (variable) {
                EXPECT_EQ(boundInd, static_cast<SQLLEN>(n));
                EXPECT_EQ(gotInd, static_cast<SQLLEN>(n));
            }
            // The same expected bytes apply to both paths; for the numeric case they are the text
            // "-12345.67" read as SQL_C_CHAR.
            EXPECT_EQ(std::vector<uint8_t>(bound.begin(), bound.begin() + n), c.expect);
            EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + n), c.expect);
        }
        // One row was inserted, so a second fetch must end the result.
        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
        // Unbinding before closing keeps the bound vector, which goes out of scope at the end of
        // this iteration, from receiving the next case's fetch.
        SQLFreeStmt(st, SQL_UNBIND);
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

// ---- parameter arrays ----

TEST_P(Stmt, ParameterArrayReportsIgnoredAndFailingRows)
{
    const std::string t = Table("arr");
    Exec("drop table if exists " + t);
    Exec("create table " + t + " (id int primary key, name text)");
    // The third id repeats the first, so once the middle row is ignored the third row sent breaks
    // the primary key.
    SQLINTEGER ids[3] = {10, 11, 10};
    // Rows of 8 bytes each: "skipped" is 7 characters plus its terminator and just fits, matching
    // the column size 7 and buffer length 8 bound below.
    char names[3][8] = {"first", "skipped", "dup"};
    SQLLEN nameLen[3] = {SQL_NTS, SQL_NTS, SQL_NTS};
    // The operation array marks the middle row SQL_PARAM_IGNORE, so it is neither sent nor counted
    // as processed.
    SQLUSMALLINT ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    // 99 is none of the SQL_PARAM_* codes, so a status the driver never writes would fail the
    // checks below.
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN processed = 99;
    // A parameter set size of 3 makes each bound buffer an array of 3, read column-wise by the
    // element size of its C type.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    // An SQLINTEGER needs no length, so the indicator array is null; the id array is stepped 4
    // bytes per row.
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 7, 0, names, 8, nameLen),
              SQL_SUCCESS);
    // Row 1 inserts id 10, row 2 is skipped, row 3 tries id 10 again and fails with 23505, so the
    // whole call reports SQL_ERROR.
    EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " values (?, ?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "23505") << Diags(SQL_HANDLE_STMT, st);
    // Processed counts rows sent, not rows in the array: rows 1 and 3, the ignored row not
    // included.
    EXPECT_EQ(processed, 2u) << "the second row sent failed";
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[2], SQL_PARAM_ERROR);

    // The same array without the duplicate: every row lands.
    ids[2] = 12;
    // Now ids are 10, 11, 12 and every row proceeds, so all three insert and none is reported
    // unused.
    ops[1] = SQL_PARAM_PROCEED;
    // Emptying the table first removes id 10 from the failed run, which would otherwise break the
    // key again.
    Exec("delete from " + t);
    ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " values (?, ?)"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(processed, 3u);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 3);
    for (SQLUSMALLINT s : status)
        EXPECT_EQ(s, SQL_PARAM_SUCCESS);
    // Setting the set size back to 1 and clearing the pointers stops the driver from reading or
    // writing these local arrays when Scalar runs its query on the same handle.
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_OPERATION_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    // The ignored row's name "skipped" appears because the second run sent every row.
    EXPECT_EQ(Scalar("select string_agg(id || ':' || name, ',' order by id) from " + t),
              "10:first,11:skipped,12:dup");
}

// The ODBC 2 calls: SQLSetParam and SQLParamOptions bind a parameter array,
// SQLRowCount counts its rows; SQLCloseCursor closes an open cursor.
TEST_P(Stmt, Odbc2ParameterCallsAndCloseCursor)
{
    const std::string t = Table("odbc2");
    Exec("drop table if exists " + t);
    Exec("create table " + t + " (id int, name varchar(10))");
    // Two rows bound as arrays; the text column's second indicator, SQL_NULL_DATA, sends NULL,
    // which the check later shows as "-" through coalesce.
    SQLINTEGER ids[2] = {1, 2};
    char names[2][10] = {"one", "two"};
    SQLLEN nameLen[2] = {SQL_NTS, SQL_NULL_DATA};
    SQLULEN done = 0;
    ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " values (?, ?)"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    // SQLParamOptions sets both the row count of the array and where the count of processed rows
    // goes.
    ASSERT_EQ(SQLParamOptions(st, 2, &done), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // SQLSetParam has no length argument; the integer column needs none.
    ASSERT_EQ(SQLSetParam(st, 1, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, nullptr), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    // SQLSetParam has no buffer length, so the text array takes
    // SQLBindParameter for its row stride.
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, names, 10, nameLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(done, 2u);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 2);
    // Back to one row with no counter, so the next statements on st do not use the two-row setting
    // or the local counter.
    SQLParamOptions(st, 1, nullptr);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    EXPECT_EQ(Scalar("select string_agg(id || ':' || coalesce(name, '-'), ',' order by id) from " + t), "1:one,2:-");

    ASSERT_EQ(SQLExecDirect(st, Sql("select id from " + t + " order by id"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    // SQLCloseCursor with rows still unread must succeed and end the cursor.
    EXPECT_EQ(SQLCloseCursor(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // Fetching after the close is a function sequence error, HY010, since no cursor is open.
    EXPECT_EQ(SQLFetch(st), SQL_ERROR) << "closed";
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "HY010");
    // The statement runs again after the close.
    EXPECT_EQ(Scalar("select count(*) from " + t), "2");
}

// A result let go by SQLCloseCursor, read to its end or not, leaves nothing
// open on the server that keeps its table from being dropped in the same
// transaction, with and without a fetch size (a server cursor behind the
// result), prepared or run directly; the statement runs again after it.
TEST_P(Stmt, ClosedResultsLeaveNothingOpenInTheTransaction)
{
    const std::string t = Table("closed");
    Exec("drop table if exists " + t);
    Exec("create table " + t + " (id int, name text)");
    Exec("insert into " + t + " select g, 'row ' || g from generate_series(1, 5) g");
    // The whole set of runs is done twice: first on the connection the fixture made, then on one
    // whose URL string asks for a fetch size of 2, which the file's comment says puts a server
    // cursor behind the result.
    for (const bool fetchSize : {false, true}) {
        if (fetchSize) {
            // The fixture's handles are let go before Connect opens the second connection, with
            // the test server's port and database from g_pg.
            TearDown();
            ASSERT_NO_FATAL_FAILURE(Connect("URLString={serverName=127.0.0.1;portNumber=" + std::to_string(g_pg.port) +
                                            ";databaseName=" + g_pg.db + ";defaultRowFetchSize=2}"));
        }
        for (const bool prepared : {false, true}) {
            for (const int rowsRead : {1, 5}) {
                SCOPED_TRACE(std::string(fetchSize ? "fetch size 2, " : "") + (prepared ? "prepared, " : "direct, ") +
                             std::to_string(rowsRead) + " rows read");
                // Autocommit off puts every run and the later DROP TABLE in one transaction, so
                // anything a closed result left open would stand in the DROP's way.
                ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
                const std::string select = "select id, name from " + t + " order by id";
                // Three runs per case reuse the handle after each close, so a close that left the
                // statement unusable would fail on the next run.
                for (int run = 0; run < 3; ++run) {
                    // Only the first run prepares; later runs execute the prepared statement
                    // again, which shows that SQLCloseCursor keeps the prepared text.
                    ASSERT_EQ(prepared ? (run == 0 ? SQLPrepare(st, Sql(select), SQL_NTS) : SQL_SUCCESS)
                                       : SQL_SUCCESS,
                              SQL_SUCCESS);
                    ASSERT_EQ(prepared ? SQLExecute(st) : SQLExecDirect(st, Sql(select), SQL_NTS), SQL_SUCCESS)
                        << Diags(SQL_HANDLE_STMT, st);
                    for (int r = 1; r <= rowsRead; ++r) {
                        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
                        SQLINTEGER id = 0;
                        SQLLEN ind = 0;
                        ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
                        EXPECT_EQ(id, r);
                    }
                    // Reading all 5 rows also checks the end of the result before the close; with
                    // 1 row read the close drops 4 unread rows.
                    if (rowsRead == 5) {
                        EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
                    }
                    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
                }
                // A second statement on the same connection runs in the same transaction, so its
                // DROP sees whatever the first handle still holds open.
                SQLHSTMT other = nullptr;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
                EXPECT_EQ(SQLExecDirect(other, Sql("drop table " + t), SQL_NTS), SQL_SUCCESS)
                    << Diags(SQL_HANDLE_STMT, other);
                SQLFreeHandle(SQL_HANDLE_STMT, other);
                // Rolling back undoes the DROP, so the table and its 5 rows are there again for
                // the next of the 8 combinations.
                ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK), SQL_SUCCESS);
                ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
                          SQL_SUCCESS);
                SQLFreeStmt(st, SQL_CLOSE);
            }
        }
    }
    // Every combination ended in a rollback, so the table still has its 5 rows after all of them.
    EXPECT_EQ(Scalar("select count(*) from " + t), "5");
    Exec("drop table " + t);
}

// ---- fetching ----

TEST_P(Stmt, FetchCrossesBlocksAndEndsWithNoData)
{
    // An int4 and a text column: a few thousand rows to a block, so 10000
    // rows take several blocks.
    ASSERT_EQ(SQLExecDirect(st, Sql("select g, 'row ' || g from generate_series(1, 10000) g order by g"), SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    SQLINTEGER id = 0;
    char text[32];
    SQLLEN idInd = 0, textInd = 0;
    SQLULEN fetched = 0;
    SQLUSMALLINT rowStatus = 99;
    // With a rowset of one row these report 1 fetched and the row's status on each fetch; both
    // point at locals of this test.
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, &rowStatus, 0);
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, text, sizeof text, &textInd), SQL_SUCCESS);
    int n = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        ++n;
        ASSERT_EQ(id, n);
        ASSERT_EQ(std::string(text), "row " + std::to_string(n));
        // Each SQLFetch fills exactly one row, whichever block the driver is reading at the time.
        ASSERT_EQ(fetched, 1u);
        ASSERT_EQ(rowStatus, SQL_ROW_SUCCESS);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(n, 10000);
    // At the end the driver writes 0 fetched rows and SQL_ROW_NOROW, rather than leaving the last
    // row's values.
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(rowStatus, SQL_ROW_NOROW);
    // The pointers are cleared before the locals they point to go out of scope.
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
}

// SQL_ATTR_ROW_NUMBER of a forward-only cursor counts the rows of the
// result it stands in: a prepared statement run again, a catalog result and
// the next result of a batch each start again from row 1.
TEST_P(Stmt, RowNumberCountsTheRowsOfTheCurrentResult)
{
    // Reads SQL_ATTR_ROW_NUMBER of st after a fetch; a failing read gives 0, which fails the
    // comparison.
    auto rowNumber = [&] {
        SQLULEN n = 0;
        EXPECT_EQ(SQLGetStmtAttr(st, SQL_ATTR_ROW_NUMBER, &n, 0, nullptr), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        return n;
    };
    // Fetches the first two rows of the current result and checks that they are rows 1 and 2 of
    // that result.
    auto fetchTwo = [&](const char *what) {
        SCOPED_TRACE(what);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rowNumber(), 1u);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(rowNumber(), 2u);
    };
    // Three rows, of which two are read, so the second run starts while the first left a row
    // unread before its close.
    ASSERT_EQ(SQLPrepare(st, Sql("select g from generate_series(1, 3) g"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    for (const char *run : {"first run", "second run"}) {
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        fetchTwo(run);
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    }
    // A catalog call with only the table type "TABLE" given; its first row must be row 1 whichever
    // rows came before.
    ASSERT_EQ(SQLTables(st, nullptr, 0, nullptr, 0, nullptr, 0, Sql("TABLE"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(rowNumber(), 1u);
    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    // A batch of two SELECTs, each with two rows; SQLMoreResults moves to the second, which counts
    // from 1 again.
    ASSERT_EQ(SQLExecDirect(st, Sql("select 1 union all select 2; select 3 union all select 4"), SQL_NTS),
              SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    fetchTwo("first result");
    ASSERT_EQ(SQLMoreResults(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    fetchTwo("second result");
    SQLFreeStmt(st, SQL_CLOSE);
}

// Thousands of rows read by blocks: non-ASCII text (made by the server: the
// Driver Manager would widen a literal byte by byte for the wide library),
// numerics, dates from year 1000 to 9999 and timestamps, a NULL in every
// seventh row, each value as the row says.
TEST_P(Stmt, BlocksOfManyRowsKeepEveryValue)
{
    // One query gives 6000 rows of five columns: the id, a text that is NULL on every seventh row,
    // a numeric, a date and a timestamp, each derived from g.
    ASSERT_EQ(SQLExecDirect(st, Sql("select g, case when g % 7 = 0 then null else 'Gr' || chr(252) || chr(223) || 'e ' || chr(8364) || "
                                    "' ' || g || ' ' || chr(128512) end, "
                                    "(g * 1.25 - 1000)::numeric(12,2), "
                                    "make_date(1000 + g % 9000, 1 + g % 12, 1 + g % 28), "
                                    "make_timestamp(1000 + g % 9000, 1 + g % 12, 1 + g % 28, g % 24, g % 60, "
                                    "(g % 60) + 0.5) "
                                    "from generate_series(1, 6000) g order by g"),
                            SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    int g = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
        ++g;
        SQLINTEGER id = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
        ASSERT_EQ(id, g);
        // The UTF-8 bytes of the text that the server builds from code points, followed by g; the
        // 64-byte buffer leaves room for the longest of them.
        const std::string want = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac " + std::to_string(g) + " \xf0\x9f\x98\x80";
        char name[64] = {};
        ASSERT_EQ(SQLGetData(st, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
        // NULL on g = 7, 14, ... : the indicator says SQL_NULL_DATA and the name buffer is not
        // checked.
        if (g % 7 == 0) {
            ASSERT_EQ(ind, SQL_NULL_DATA) << g;
        } else {
            ASSERT_EQ(ind, static_cast<SQLLEN>(want.size())) << g;
            ASSERT_EQ(std::string(name), want) << g;
        }
        char amount[32] = {};
        ASSERT_EQ(SQLGetData(st, 3, SQL_C_CHAR, amount, sizeof amount, &ind), SQL_SUCCESS);
        // g*1.25-1000 in hundredths, computed in integers; g=1 gives -99875, printed as "-998.75",
        // and g=6000 gives 650000, "6500.00".
        const long cents = g * 125L - 100000;
        char text[32];
        // The sign is printed on its own and the magnitude split by labs, so the whole and
        // hundredth parts are never negative.
        snprintf(text, sizeof text, "%s%ld.%02ld", cents < 0 ? "-" : "", labs(cents) / 100, labs(cents) % 100);
        ASSERT_STREQ(amount, text) << g;
        // Month 1..12 and day 1..28 make each derived date valid whatever g is; g=61 gives
        // 1061-02-06.
        DATE_STRUCT d{};
        ASSERT_EQ(SQLGetData(st, 4, SQL_C_TYPE_DATE, &d, sizeof d, &ind), SQL_SUCCESS);
        ASSERT_EQ(d.year, 1000 + g % 9000);
        ASSERT_EQ(d.month, 1 + g % 12);
        ASSERT_EQ(d.day, 1 + g % 28);
        // For g=61 the timestamp is 1061-02-06 13:01:01.5: the hour is g%24 and both minute and
        // second are g%60.
        TIMESTAMP_STRUCT ts{};
        ASSERT_EQ(SQLGetData(st, 5, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), SQL_SUCCESS);
        ASSERT_EQ(ts.year, 1000 + g % 9000);
        ASSERT_EQ(ts.hour, g % 24);
        ASSERT_EQ(ts.minute, g % 60);
        ASSERT_EQ(ts.second, g % 60);
        // The half second added to every second field comes back as 500000000 nanoseconds.
        ASSERT_EQ(ts.fraction, 500000000u);
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(g, 6000);
}

TEST_P(Stmt, ForwardOnlyRowsetsColumnAndRowWise)
{
    // fetched and status stay bound for both rowset passes of this test.
    SQLULEN fetched = 0;
    SQLUSMALLINT status[10];
    // Ten rows per SQLFetchScroll, bound column-wise: each column's buffer is an array of 10.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    ASSERT_EQ(SQLExecDirect(st, Sql("select g, 'n' || g from generate_series(1, 25) g order by g"), SQL_NTS),
              SQL_SUCCESS);
    SQLINTEGER ids[10];
    SQLLEN idInd[10];
    // Rows of 8 bytes, matching the buffer length bound below; "n25" with its terminator fits
    // easily.
    char names[10][8];
    SQLLEN nameInd[10];
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
    // With column-wise binding the driver steps this array by the buffer length, 8 bytes a row.
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, names, 8, nameInd), SQL_SUCCESS);
    std::vector<SQLULEN> sizes;
    std::vector<int> seen;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) {
        sizes.push_back(fetched);
        for (SQLULEN i = 0; i < fetched; ++i) {
            ASSERT_EQ(status[i], SQL_ROW_SUCCESS);
            ASSERT_EQ(std::string(names[i]), "n" + std::to_string(ids[i]));
            seen.push_back(ids[i]);
        }
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, st);
    // 25 rows make two full rowsets and one of 5; the short last rowset still reports SQL_SUCCESS.
    EXPECT_EQ(sizes, (std::vector<SQLULEN>{10, 10, 5}));
    ASSERT_EQ(seen.size(), 25u);
    EXPECT_EQ(seen.back(), 25);
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_UNBIND);

    // Row-wise binding: one struct per row holding every value and indicator; the driver finds row
    // i at i * sizeof(Row) bytes past the addresses bound for row 0.
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char name[8];
        SQLLEN nameInd;
    } rows[10] = {};
    // The bind type is the struct's size; it is set before the execute and applies to the columns
    // bound after.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, Sql("select g, 'n' || g from generate_series(1, 12) g order by g"), SQL_NTS),
              SQL_SUCCESS);
    // Only row 0's fields are bound; the row stride from SQL_ATTR_ROW_BIND_TYPE gives the other
    // rows.
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameInd), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(fetched, 10u);
    EXPECT_EQ(rows[9].id, 10);
    EXPECT_STREQ(rows[9].name, "n10");
    // 12 rows at 10 per rowset leave 2 for the second fetch.
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u);
    // The second rowset starts at row 11 in rows[0], so rows[1] holds row 12.
    EXPECT_EQ(rows[1].id, 12);
    // The status array still has 10 places; entries past the 2 rows fetched are marked
    // SQL_ROW_NOROW.
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    // The binding settings go back to one row bound by column, and the pointers to the locals are
    // cleared, before the test returns.
    SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
}

TEST_P(Stmt, LongTextComesBackExactlyInPieces)
{
    // 3 x 25000 characters, two of them outside ASCII: more than 60000 bytes.
    ASSERT_EQ(SQLExecDirect(st, Sql("select repeat('a\u00e9\u20ac', 25000)"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    // One row with one value of 75000 UTF-16 units, all in the BMP.
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    std::u16string whole;
    // 4096 bytes: each call returns at most 2047 units plus a terminator, so 75000 units take 37
    // calls.
    SQLWCHAR piece[2048];
    SQLLEN ind = 0;
    SQLRETURN rc;
    int calls = 0;
    // SQL_SUCCESS_WITH_INFO marks a piece cut to fit; SQL_SUCCESS marks the last piece.
    while ((rc = SQLGetData(st, 1, SQL_C_WCHAR, piece, sizeof piece, &ind)) == SQL_SUCCESS_WITH_INFO ||
           rc == SQL_SUCCESS) {
        ++calls;
        ASSERT_NE(ind, SQL_NULL_DATA);
        // The piece's length is found from its terminator, because the indicator reports what
        // remained of the whole value, not the size of this piece.
        size_t units = 0;
        while (units < sizeof piece / 2 && piece[units] != 0)
            ++units;
        whole.append(reinterpret_cast<const char16_t *>(piece), units);
        // Stopping on the last piece keeps the loop from making one more call, which the check
        // after the loop makes instead.
        if (rc == SQL_SUCCESS)
            break;
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // More than 30 calls proves the value really came in pieces rather than at once.
    EXPECT_GT(calls, 30);
    std::u16string expect;
    for (int i = 0; i < 25000; ++i)
        expect += u"a\u00e9\u20ac";
    EXPECT_EQ(whole.size(), expect.size());
    EXPECT_TRUE(whole == expect);
    // After the last piece the value is used up, so one more SQLGetData on the column returns
    // SQL_NO_DATA.
    EXPECT_EQ(SQLGetData(st, 1, SQL_C_WCHAR, piece, sizeof piece, &ind), SQL_NO_DATA);
    SQLFreeStmt(st, SQL_CLOSE);

    // The same through narrow pieces of ASCII text.
    ASSERT_EQ(SQLExecDirect(st, Sql("select repeat('0123456789', 7000)"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    std::string narrow;
    // 1000 bytes hold 999 characters and a terminator, so 70000 characters take 71 calls, the last
    // with 70.
    char buf[1000];
    while ((rc = SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) == SQL_SUCCESS_WITH_INFO ||
           rc == SQL_SUCCESS) {
        // Appending up to the terminator works because the text has no zero bytes.
        narrow += buf;
        if (rc == SQL_SUCCESS)
            break;
    }
    // The size and the last 10 characters show that no piece was lost or repeated at the joins.
    EXPECT_EQ(narrow.size(), 70000u);
    EXPECT_EQ(narrow.substr(69990), "0123456789");
}

// ---- data at execution ----

TEST_P(Stmt, DataAtExecutionSendsPiecesNullsAndArrays)
{
    const std::string t = Table("dae");
    Exec("drop table if exists " + t);
    Exec("create table " + t + " (id int, txt text, bin bytea)");
    // Two rows per execute: the ids are ordinary arrays, while the text and binary columns are
    // sent at execution for each row.
    SQLINTEGER ids[2] = {1, 2};
    SQLLEN idLen[2] = {0, 0};
    // SQL_LEN_DATA_AT_EXEC(0) marks data at execution with no length given ahead.
    SQLLEN daeLen[2] = {SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(0)};
    SQLLEN binLen[2] = {SQL_LEN_DATA_AT_EXEC(0), SQL_LEN_DATA_AT_EXEC(0)};
    // The bound addresses come back from SQLParamData as tokens, which is how the loop tells the
    // text column from the binary one.
    char txtToken = 't', binToken = 'b';
    // With a set size of 2, the execute asks for 4 values: a text and a binary for each row.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idLen), SQL_SUCCESS);
    // Column-wise arrays of one byte per row: the tokens are the bound addresses.
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100000, 0, &txtToken, 0, daeLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, 100000, 0, &binToken, 0,
                               binLen),
              SQL_SUCCESS);
    // SQL_NEED_DATA means the statement waits for the values sent below and has not run yet.
    ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " values (?, ?, ?)"), SQL_NTS), SQL_NEED_DATA)
        << Diags(SQL_HANDLE_STMT, st);
    const std::string part(30000, 'x');
    const unsigned char bytes[4] = {0x00, 0xde, 0xad, 0x00};
    SQLPOINTER token = nullptr;
    int asked = 0;
    SQLRETURN rc;
    // Each SQL_NEED_DATA names one parameter through its token; the SQL_SUCCESS that ends the loop
    // is the statement's own result.
    while ((rc = SQLParamData(st, &token)) == SQL_NEED_DATA) {
        ++asked;
        // The loop counts on the text being asked for first in each row: asked 1 is row 1's text
        // and asked 3 is row 2's.
        if (token == &txtToken) {
            // Row 1 gets 3 pieces of 30000 bytes, 90000 in all, within the column size of 100000
            // bound above.
            if (asked <= 2) {
                // Row 1: text in three pieces.
                for (int i = 0; i < 3; ++i)
                    ASSERT_EQ(SQLPutData(st, const_cast<char *>(part.c_str()), static_cast<SQLLEN>(part.size())),
                              SQL_SUCCESS);
            } else {
                // Row 2: SQL_NULL_DATA, with no data pointer, makes it NULL,
                // not empty text.
                ASSERT_EQ(SQLPutData(st, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            }
        } else {
            // Any token that is not the text's must be the binary one; another address would mean
            // the driver gave an unknown token.
            ASSERT_EQ(token, &binToken);
            ASSERT_EQ(SQLPutData(st, const_cast<unsigned char *>(bytes), 2), SQL_SUCCESS);
            ASSERT_EQ(SQLPutData(st, const_cast<unsigned char *>(bytes + 2), 2), SQL_SUCCESS);
        }
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // Two parameters at execution in two rows make 4 requests.
    EXPECT_EQ(asked, 4);
    // Back to one row and no parameters, so Scalar's queries run alone.
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    // The three pieces are joined into one value of 90000 characters.
    EXPECT_EQ(Scalar("select length(txt) from " + t + " where id = 1"), "90000");
    EXPECT_EQ(Scalar("select coalesce(txt, '<null>') from " + t + " where id = 2"), "<null>");
    // The bytes 00 de ad 00 sent as two 2-byte pieces come back joined in each row, zero bytes
    // kept.
    EXPECT_EQ(Scalar("select string_agg(encode(bin, 'hex'), ',' order by id) from " + t), "00dead00,00dead00");

    // Cancelled in the middle: nothing is inserted and the sequence is over.
    SQLLEN one = SQL_DATA_AT_EXEC;
    // One row again, since the set size is back to 1; both value columns use SQL_DATA_AT_EXEC.
    SQLINTEGER id = 3;
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &txtToken, 0, &one),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 10, 0, &binToken, 0, &one),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " values (?, ?, ?)"), SQL_NTS), SQL_NEED_DATA);
    // The first request is answered with 3 bytes, leaving the other parameter unsent when the
    // cancel comes.
    ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(st, const_cast<char *>("abc"), 3), SQL_SUCCESS);
    // SQLCancel during data at execution ends the sequence without running the statement.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLCancel(st)));
    // With the sequence over, SQLParamData is out of sequence: HY010.
    EXPECT_EQ(SQLParamData(st, &token), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "HY010");
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    // Still the 2 rows from the first execute, so the cancelled row was never inserted.
    EXPECT_EQ(Scalar("select count(*) from " + t), "2");
}

// ---- description ----

TEST_P(Stmt, DescribeColAndColAttributeOnARealTable)
{
    const std::string t = Table("desc");
    Exec("drop table if exists " + t);
    Exec("create table " + t +
         " (id int not null, name varchar(40), amount numeric(12,2), created timestamp, "
         "a_rather_long_column_name int)");
    ASSERT_EQ(SQLExecDirect(st, Sql("select * from " + t), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    SQLSMALLINT cols = 0;
    ASSERT_EQ(SQLNumResultCols(st, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 5);
    // What each of the 5 columns must report through SQLDescribeCol and SQLColAttribute.
    struct Expect {
        const char *name;
        SQLSMALLINT types[2];   // narrow or wide text types are both fine
        // Size 0 in the table skips the check; only varchar(40) and numeric(12,2) have a size to
        // check, 40 and 12.
        SQLULEN size;           // 0: not checked
        SQLSMALLINT digits;
        SQLSMALLINT nullable;
    };
    const Expect expect[] = {
        {"id", {SQL_INTEGER, SQL_INTEGER}, 0, 0, SQL_NO_NULLS},
        {"name", {SQL_VARCHAR, SQL_WVARCHAR}, 40, 0, SQL_NULLABLE},
        {"amount", {SQL_NUMERIC, SQL_DECIMAL}, 12, 2, SQL_NULLABLE},
        {"created", {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP}, 0, 6, SQL_NULLABLE},
        {"a_rather_long_column_name", {SQL_INTEGER, SQL_INTEGER}, 0, 0, SQL_NULLABLE},
    };
    // Columns are numbered from 1, the expect table from 0.
    for (SQLUSMALLINT i = 1; i <= 5; ++i) {
        const Expect &e = expect[i - 1];
        SCOPED_TRACE(e.name);
        SQLCHAR name[64] = {};
        SQLSMALLINT nameLen = 0, type = 0, digits = -1, nullable = -1;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(st, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(name), e.name);
        EXPECT_EQ(nameLen, static_cast<SQLSMALLINT>(strlen(e.name)));
        EXPECT_TRUE(type == e.types[0] || type == e.types[1]) << type;
        // A size of 0 in the table skips the size check for that column.
        if (e.size) {
            EXPECT_EQ(size, e.size);
        }
        // Timestamps skip the digits check, which is the only place their 6 in the table would be
        // used.
        if (e.types[0] != SQL_TYPE_TIMESTAMP) {
            EXPECT_EQ(digits, e.digits);
        }
        EXPECT_EQ(nullable, e.nullable);
        SQLLEN num = -1;
        // SQLColAttribute must report the same nullability as SQLDescribeCol.
        EXPECT_EQ(SQLColAttribute(st, i, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        EXPECT_EQ(num, e.nullable);
        char label[64] = {};
        SQLSMALLINT labelLen = 0;
        EXPECT_EQ(SQLColAttribute(st, i, SQL_DESC_NAME, label, sizeof label, &labelLen, nullptr), SQL_SUCCESS);
        EXPECT_STREQ(label, e.name);
        EXPECT_EQ(SQLColAttribute(st, i, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
        EXPECT_TRUE(num == e.types[0] || num == e.types[1]) << num;
    }
    SQLLEN count = 0;
    // Column 0 is the place for counts that concern the whole result, not one column.
    EXPECT_EQ(SQLColAttribute(st, 0, SQL_DESC_COUNT, nullptr, 0, nullptr, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 5);
    // Field identifier 20 is expected to be refused with HY091; the outputs are not checked after
    // the error.
    EXPECT_EQ(SQLColAttribute(st, 1, 20, nullptr, 0, nullptr, &count), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "HY091");

    // The wide forms cut the long name in characters (01004) and report its whole length.
    SQLWCHAR wname[10];
    SQLSMALLINT wlen = 0;
    // 10 characters of room hold 9 and a terminator, so the 25-character name is cut with
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(SQLDescribeColW(st, 5, wname, 10, &wlen, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "01004");
    EXPECT_EQ(wlen, 25);
    // The 9 characters that fit.
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(wname)) == u"a_rather_");
    SQLWCHAR wattr[8];
    SQLSMALLINT wattrLen = 0;
    // SQLColAttributeW takes its buffer length in bytes: 16 bytes hold 7 characters and a
    // terminator.
    EXPECT_EQ(SQLColAttributeW(st, 5, SQL_DESC_NAME, wattr, sizeof wattr, &wattrLen, nullptr),
              SQL_SUCCESS_WITH_INFO);
    // Here the full length comes in bytes as well: 25 characters, 50 bytes.
    EXPECT_EQ(wattrLen, 50) << "bytes";
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(wattr)) == u"a_rathe");
    SQLWCHAR whole[64];
    EXPECT_EQ(SQLDescribeColW(st, 5, whole, 64, &wlen, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(whole)) == u"a_rather_long_column_name");
}

// ---- the server's errors ----

struct ServerError {
    // The statement to run; '@' stands for the library suffix of the table name.
    const char *sql;
    const char *state;
    const char *text;  // part of the server's message
};

TEST_P(Stmt, ServerErrorsKeepTheirStateAndText)
{
    const std::string t = Table("err");
    Exec("drop table if exists " + t);
    Exec("create table " + t + " (id int primary key)");
    Exec("insert into " + t + " values (1)");
    // An unknown table (42P01), a primary key violation on the row inserted above (23505) and an
    // int4 overflow (22003); each must reach the application with the server's state and words.
    const ServerError cases[] = {
        {"select * from krs_st.no_such_table", "42P01", "does not exist"},
        {"insert into krs_st.err_@ values (1)", "23505", "duplicate key"},
        {"select 2147483647::int4 + 1", "22003", "out of range"},
    };
    for (const ServerError &c : cases) {
        std::string sql = c.sql;
        // krs_st.err_@ becomes the same table that Table("err") made for this library.
        if (size_t at = sql.find('@'); at != std::string::npos)
            sql.replace(at, 1, GetParam());
        SCOPED_TRACE(sql);
        EXPECT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_ERROR);
        SQLCHAR state[6] = {};
        SQLCHAR msg[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        // The state and message must come from the first diagnostic record.
        ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, msg, sizeof msg, &len), SQL_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<char *>(state), c.state);
        EXPECT_NE(std::string(reinterpret_cast<char *>(msg)).find(c.text), std::string::npos) << msg;
        // Each message starts with the driver's bracketed prefix, ahead of the server's own words.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(msg)).rfind("[Kestrune][ODBC]", 0), 0u) << msg;
        SQLFreeStmt(st, SQL_CLOSE);
    }
    // The statement is usable afterwards.
    EXPECT_EQ(Scalar("select count(*) from " + t), "1");
}

// SQLPrepare describes its SELECT at once (a SELECT the server refuses fails
// there, and the result's columns are known before SQLExecute), while
// SQLExecDirect describes its result from the execution; neither way leaks
// into the other on the same handle.
TEST_P(Stmt, PrepareDescribesAtOnceExecDirectFromTheExecution)
{
    // Preparing a SELECT on a missing table must fail at SQLPrepare itself, with the server's
    // 42P01.
    auto prepareFails = [&](const char *after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(SQLPrepare(st, Sql("select * from krs_st.no_such_table"), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "42P01");
    };
    auto columns = [&] {
        SQLSMALLINT n = -1;
        EXPECT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        return n;
    };
    auto name = [&](SQLUSMALLINT col) {
        SQLCHAR text[64] = {};
        SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        EXPECT_EQ(SQLDescribeCol(st, col, text, sizeof text, &len, &type, &size, &digits, &nullable), SQL_SUCCESS);
        return std::string(reinterpret_cast<char *>(text));
    };
    // The first failure comes on a new handle, the second after a successful direct statement, so
    // no state left by SQLExecDirect changes how SQLPrepare works.
    prepareFails("first");
    EXPECT_EQ(Scalar("select 7"), "7");
    prepareFails("after SQLExecDirect");

    // Both the column count and the names are known after SQLPrepare, before any execute.
    ASSERT_EQ(SQLPrepare(st, Sql("select 1 as a, 'x' as b"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(columns(), 2);
    EXPECT_EQ(name(2), "b");
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS);
    EXPECT_EQ(columns(), 2);
    SQLFreeStmt(st, SQL_CLOSE);

    // The same failure through SQLExecDirect comes from the execution, and the next direct
    // statement on the handle describes its own 3 columns.
    EXPECT_EQ(SQLExecDirect(st, Sql("select * from krs_st.no_such_table"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "42P01");
    ASSERT_EQ(SQLExecDirect(st, Sql("select 1 as a, 'x' as b, 2.5 as c"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(columns(), 3);
    EXPECT_EQ(name(3), "c");
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS);
    SQLFreeStmt(st, SQL_CLOSE);
    // A SELECT that hands back no rows has no columns.
    ASSERT_EQ(SQLExecDirect(st, Sql("select 1 as a into temp krs_st_into"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    // SELECT INTO creates a table and hands back no rows, so it has no result columns.
    EXPECT_EQ(columns(), 0);
    SQLFreeStmt(st, SQL_CLOSE);
}

TEST_P(Stmt, DirectTextsOfEveryLengthArriveWhole)
{
    // Short texts cross to Java through the statement's buffer, longer ones
    // as a String: each arrives as written.
    const std::string head = "select length(v) || right(v, 3) from (select 'a", tail = "z'::text as v) t";
    // Statement lengths on both sides of 1024: 1023, 1024 and 1025, with 80 and 4000 as a short
    // and a long case.
    for (size_t len : {80u, 1023u, 1024u, 1025u, 4000u}) {
        SCOPED_TRACE(len);
        // The padding makes the whole statement exactly len characters long, as the assertion
        // checks.
        const std::string pad(len - head.size() - tail.size(), 'x');
        const std::string sql = head + pad + tail;
        ASSERT_EQ(sql.size(), len);
        const std::string v = "a" + pad + "z";
        // The server returns the value's length followed by its last 3 characters, "xxz" for these
        // lengths, so a text cut or changed in transit gives another answer.
        EXPECT_EQ(Scalar(sql), std::to_string(v.size()) + v.substr(v.size() - 3));
    }
}

// ---- statement odds and ends ----

TEST_P(Stmt, NativeSqlReportsTheWholeLengthAtAnySize)
{
    // Narrow and wide calls, whichever form the library has (unixODBC
    // converts for the other): the length is always the whole text's, in
    // bytes or characters, with no 16-bit limit on text or buffer.
    const std::string big = "select '" + std::string(40000, 'x') + "'";
    const std::string small = "select 1234567890";
    struct Case {
        const std::string *sql;
        SQLINTEGER room;  // characters, 0 with no buffer at all
        SQLRETURN rc;
    };
    // The big statement is "select '" plus 40000 x plus a quote, 40009 characters in all. 40010 of
    // room hold it and its terminator; 40009 cut it to 40008 with 01004; 0 of room asks only for
    // the length. The small one has 17 characters: 8 of room give "select " and 18 hold it whole.
    const Case cases[] = {
        {&big, 200000, SQL_SUCCESS},
        {&big, 40010, SQL_SUCCESS},
        {&big, 40009, SQL_SUCCESS_WITH_INFO},
        {&big, 0, SQL_SUCCESS},
        {&small, 8, SQL_SUCCESS_WITH_INFO},
        {&small, 18, SQL_SUCCESS},
        {&small, 0, SQL_SUCCESS},
    };
    for (const Case &c : cases) {
        const std::string &sql = *c.sql;
        const SQLINTEGER whole = static_cast<SQLINTEGER>(sql.size());
        // The text expected in the buffer: with 8 of room the small statement gives its first 7
        // characters, "select ".
        const std::string expect = c.room ? sql.substr(0, std::min<size_t>(sql.size(), c.room - 1)) : "";
        std::string what = std::to_string(sql.size()) + " chars into " + std::to_string(c.room);

        // A buffer of room characters filled with '#', or one unused byte when the call gets a
        // null pointer.
        std::vector<SQLCHAR> out(c.room ? c.room : 1, '#');
        SQLINTEGER len = -1;
        // With room 0 the output pointer is null, and only the length is returned.
        EXPECT_EQ(SQLNativeSql(dbc, Sql(sql), SQL_NTS, c.room ? out.data() : nullptr, c.room, &len), c.rc)
            << what << Diags(SQL_HANDLE_DBC, dbc);
        // The length is the whole statement's in every case, cut or not, including 40009, which is
        // past 32767.
        EXPECT_EQ(len, whole) << what;
        if (c.room) {
            std::string got(reinterpret_cast<char *>(out.data()));
            EXPECT_TRUE(got == expect) << what << ": " << got.size() << " characters written";
        }
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(FirstState(SQL_HANDLE_DBC, dbc), "01004") << what;
        }

        // The statement is ASCII, so widening each byte gives the same text in UTF-16, and the
        // same counts apply in characters.
        std::u16string wsql(sql.begin(), sql.end());
        std::vector<SQLWCHAR> wout(c.room ? c.room : 1, u'#');
        len = -1;
        EXPECT_EQ(SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(wsql.data()), SQL_NTS, c.room ? wout.data() : nullptr,
                                c.room, &len),
                  c.rc)
            << "W " << what << Diags(SQL_HANDLE_DBC, dbc);
        EXPECT_EQ(len, whole) << "W " << what;
        if (c.room) {
            std::u16string got(reinterpret_cast<char16_t *>(wout.data()));
            EXPECT_TRUE(got == std::u16string(expect.begin(), expect.end()))
                << "W " << what << ": " << got.size() << " characters written";
        }
        if (c.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(FirstState(SQL_HANDLE_DBC, dbc), "01004") << "W " << what;
        }
    }
    // Only the krs_w run checks that counting is in UTF-16 units on text outside ASCII.
    if (std::string(GetParam()) == "krs_w") {
        // Characters, not bytes: e-acute, a CJK character and a pair of surrogates.
        std::u16string wsql = u"select '\u00e9\u4e2d\U0001F31C'";
        SQLWCHAR wout[10];
        SQLINTEGER len = -1;
        // 10 units of room hold 9: "select '" is 8 and é makes 9, so the CJK character, the
        // surrogate pair and the closing quote are cut.
        EXPECT_EQ(SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(wsql.data()), SQL_NTS, wout, 10, &len),
                  SQL_SUCCESS_WITH_INFO);
        // 13 units: 8 for "select '", 1 each for é and the CJK character, 2 for the surrogate pair
        // and 1 for the closing quote. In UTF-8 the same text would take 18 bytes.
        EXPECT_EQ(len, 13);
        EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(wout)) == u"select '\u00e9");
        EXPECT_EQ(SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(wsql.data()), SQL_NTS, nullptr, 0, &len),
                  SQL_SUCCESS);
        EXPECT_EQ(len, 13);
    }
}

TEST_P(Stmt, NativeSqlCursorNamesAndMoreResults)
{
    SQLCHAR out[128] = {};
    SQLINTEGER outLen = 0;
    // The driver translates the {fn ucase} escape into the server's syntax.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLNativeSql(dbc, Sql("select {fn ucase('x')}"), SQL_NTS, out, sizeof out, &outLen)))
        << Diags(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(outLen, static_cast<SQLINTEGER>(strlen(reinterpret_cast<char *>(out))));
    // No "{fn" may be left in the translated text.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)).find("{fn"), std::string::npos) << out;
    if (std::string(GetParam()) == "krs_w") {
        // Cut in characters by the wide library itself (the Driver Manager
        // converts for the ANSI one).
        SQLWCHAR wout[8];
        // "select 12345678" has 15 units; 8 of room give 7 units and a terminator, "select ".
        EXPECT_EQ(SQLNativeSqlW(dbc, reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(u"select 12345678")),
                                SQL_NTS, wout, 8, &outLen),
                  SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(outLen, 15);
        EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(wout)) == u"select ");
    }

    // The cursor name must be set before the execute; SQLGetCursorName then returns it whole, 10
    // characters.
    ASSERT_EQ(SQLSetCursorName(st, Sql("krs_cursor"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLExecDirect(st, Sql("select 1"), SQL_NTS), SQL_SUCCESS);
    SQLCHAR name[64] = {};
    SQLSMALLINT nameLen = -1;
    EXPECT_EQ(SQLGetCursorName(st, name, sizeof name, &nameLen), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_STREQ(reinterpret_cast<char *>(name), "krs_cursor");
    EXPECT_EQ(nameLen, 10);
    // A single SELECT has no further result.
    EXPECT_EQ(SQLMoreResults(st), SQL_NO_DATA);
    SQLFreeStmt(st, SQL_CLOSE);
    // After SQLFreeStmt with SQL_CLOSE no cursor is open, so SQLCloseCursor reports 24000.
    EXPECT_EQ(SQLCloseCursor(st), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "24000");

    SQLSMALLINT params = -1;
    // The casts give the server a type for each of the 2 markers.
    ASSERT_EQ(SQLPrepare(st, Sql("select ?::int + ?::int"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLNumParams(st, &params), SQL_SUCCESS);
    EXPECT_EQ(params, 2);
    SQLSMALLINT type = 0, nullable = -1, digits = -1;
    SQLULEN size = 0;
    EXPECT_EQ(SQLDescribeParam(st, 1, &type, &size, &digits, &nullable), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // Only 2 parameters exist, so asking for the third is an invalid index, 07009.
    EXPECT_EQ(SQLDescribeParam(st, 3, &type, &size, &digits, &nullable), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "07009");
}

TEST_P(Stmt, OutputParametersOfAProcedureCall)
{
    // Starts as "unchanged", so a call that never wrote the output would fail the "HELLO" check.
    char out[64] = "unchanged";
    char in[] = "hello";
    SQLLEN outInd = 0, inInd = SQL_NTS;
    // The ODBC call escape with a return value: marker 1 takes the function's result and marker 2
    // is its argument.
    ASSERT_EQ(SQLPrepare(st, Sql("{? = call upper(?)}"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, out, sizeof out, &outInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, in, sizeof in, &inInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_STREQ(out, "HELLO");
    // The indicator of an output parameter is set to the length of the value returned, 5 bytes.
    EXPECT_EQ(outInd, 5);
    SQLINTEGER n = 0;
    double square = 0;
    SQLLEN nInd = 0, squareInd = 0;
    // Preparing a new statement on the handle before the reset; the old binding of the character
    // buffers is then dropped and marker 1 is rebound as a double.
    ASSERT_EQ(SQLPrepare(st, Sql("{? = call power(?, 2)}"), SQL_NTS), SQL_SUCCESS);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &square, 0, &squareInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &nInd), SQL_SUCCESS);
    // n is bound by address, so changing it before each execute sends 3 then 4, and the output
    // takes 9 then 16.
    for (n = 3; n <= 4; ++n) {
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(square, static_cast<double>(n * n));
    }
}

// A quoted name is a name in a call escape whatever it holds: an
// apostrophe, a semicolon, braces, a backslash, a blank or a doubled quote,
// in {call} and in {? = call}, beside string arguments that hold quotes and
// semicolons of their own.
TEST_P(Stmt, CallsOfQuotedNamesWhateverTheyHold)
{
    const std::string lib = GetParam();
    struct Case {
        const char *name;  // as written between the quotes, doubled quotes included
        int factor;
    } cases[] = {
        {"f'n", 2}, {"F;n", 3}, {"f n", 4}, {"f\"\"n", 5}, {"f{n}", 6}, {"f\\'n", 7}, {"'", 8}, {"f;'}{\"\"n", 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The library suffix goes inside the quotes, so both runs create their own function; for
        // the case f'n under krs_w the name is krs_st."f'n_krs_w".
        const std::string name = std::string("krs_st.\"") + c.name + "_" + lib + "\"";
        // Each function multiplies by its own factor, so the result shows which function ran: 7 ×
        // 2 = 14 for the first case.
        Exec("create or replace function " + name + "(a int) returns int language sql as 'select a * " +
             std::to_string(c.factor) + "'");
        // The call escape without a return marker gives the result as a row, which Scalar reads.
        EXPECT_EQ(Scalar("{call " + name + "(7)}"), std::to_string(7 * c.factor));

        SQLINTEGER in = 7, out = 0;
        SQLLEN inInd = 0, outInd = 0;
        // The same function as a {? = call} with both markers bound, so the name is parsed next to
        // parameter markers as well.
        const std::string call = "{? = call " + name + "(?)}";
        ASSERT_EQ(SQLPrepare(st, Sql(call), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &out, 0, &outInd),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, &inInd),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(out, 7 * c.factor);
        // Closing and resetting before the next case, whose prepared call binds its markers again.
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
    }
    // String arguments keep their quotes, semicolons and braces beside a
    // name that needs its other form.
    const std::string echo = std::string("krs_st.\"e;'ch{o}_") + lib + "\"";
    // The function name holds a semicolon, an apostrophe and braces; the body joins its two
    // arguments with a bar.
    Exec("create or replace function " + echo + "(a text, b text) returns text language sql as "
         "'select a || ''|'' || b'");
    // The first argument has a doubled apostrophe, a semicolon, double quotes and braces, the
    // second a backslash; both must reach the function exactly, giving it's; "x" {y}|a\b "z".
    EXPECT_EQ(Scalar("{call " + echo + "('it''s; \"x\" {y}', 'a\\b \"z\"')}"), "it's; \"x\" {y}|a\\b \"z\"");
}

// ---- years beyond the C structs ----

struct FarYear {
    const char *expr;        // a date or timestamp expression
    SQLSMALLINT cType;
    const char *text;        // the text read, or nullptr
    const char *state;       // the SQLSTATE of a refusal, or nullptr
    SQL_TIMESTAMP_STRUCT ts; // the struct read (date fields only for a date target)
};

// Years outside the 16-bit year of the ODBC structs are written whole as
// text and refused with 22008 by the structs; the years that fit (up to
// 32767, and before Christ as astronomical years) come back as before.
TEST_P(Stmt, YearsBeyondTheStructsAreWholeAsTextAndRefusedByStructs)
{
    // Each case selects one value and reads it as one C type. 40000 needs more than the 16-bit
    // year of the structs and is refused with 22008 as a struct but given whole as text; a far
    // timestamp read as SQL_C_TYPE_TIME keeps only 08:19:11. A BC year is astronomical: 44 BC is
    // year -43.
    const FarYear cases[] = {
        {"date '40000-01-01'", SQL_C_CHAR, "40000-01-01", nullptr, {}},
        {"date '40000-01-01'", SQL_C_WCHAR, "40000-01-01", nullptr, {}},
        {"date '40000-01-01'", SQL_C_TYPE_DATE, nullptr, "22008", {}},
        {"date '40000-01-01'", SQL_C_TYPE_TIMESTAMP, nullptr, "22008", {}},
        {"date '40000-01-01'", SQL_C_DEFAULT, nullptr, "22008", {}},
        {"date '40000-01-01'", SQL_C_BINARY, nullptr, "22008", {}},
        {"timestamp(0) '118085-06-09 08:19:11'", SQL_C_CHAR, "118085-06-09 08:19:11", nullptr, {}},
        {"timestamp(0) '118085-06-09 08:19:11'", SQL_C_WCHAR, "118085-06-09 08:19:11", nullptr, {}},
        {"timestamp '118085-06-09 08:19:11'", SQL_C_TYPE_TIMESTAMP, nullptr, "22008", {}},
        {"timestamp '118085-06-09 08:19:11'", SQL_C_TYPE_DATE, nullptr, "22008", {}},
        {"timestamp '118085-06-09 08:19:11'", SQL_C_TYPE_TIME, nullptr, nullptr, {0, 0, 0, 8, 19, 11, 0}},
        {"date '5874897-12-31'", SQL_C_CHAR, "5874897-12-31", nullptr, {}},
        {"timestamp(6) '294276-12-31 23:59:59.999999'", SQL_C_CHAR, "294276-12-31 23:59:59.999999", nullptr, {}},
        {"date 'infinity'", SQL_C_CHAR, "infinity", nullptr, {}},
        {"timestamp '-infinity'", SQL_C_CHAR, "-infinity", nullptr, {}},
        {"date 'infinity'", SQL_C_TYPE_DATE, nullptr, "22008", {}},
        // Years the structs hold stay as they were.
        {"date '32767-12-31'", SQL_C_TYPE_DATE, nullptr, nullptr, {32767, 12, 31, 0, 0, 0, 0}},
        {"date '32767-12-31'", SQL_C_CHAR, "32767-12-31", nullptr, {}},
        {"timestamp '12345-01-02 03:04:05'", SQL_C_TYPE_TIMESTAMP, nullptr, nullptr, {12345, 1, 2, 3, 4, 5, 0}},
        {"date '0044-03-15 BC'", SQL_C_TYPE_DATE, nullptr, nullptr, {-43, 3, 15, 0, 0, 0, 0}},
        {"date '0044-03-15 BC'", SQL_C_CHAR, "-0043-03-15", nullptr, {}},
        {"timestamp(0) '0044-03-15 10:11:12 BC'", SQL_C_CHAR, "-0043-03-15 10:11:12", nullptr, {}},
    };
    // Each case runs its own query, so the checks of one cannot affect the next.
    for (const FarYear &c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " as C type " + std::to_string(c.cType));
        ASSERT_EQ(SQLExecDirect(st, Sql(std::string("select ") + c.expr), SQL_NTS), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        // 0xAA filler, so a struct whose fields were not written does not compare equal.
        uint8_t buf[128];
        memset(buf, 0xAA, sizeof buf);
        SQLLEN ind = 0;
        // A buffer of 128 bytes holds every text and struct of the cases; the indicator reports
        // what was written.
        const SQLRETURN rc = SQLGetData(st, 1, c.cType, buf, sizeof buf, &ind);
        if (c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), c.state) << Diags(SQL_HANDLE_STMT, st);
        } else if (c.text) {
            ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            const size_t n = strlen(c.text);
            // Each character of these texts is ASCII, so the wide result has one unit per
            // character: the indicator is twice the length in bytes, and each unit narrows back to
            // one char.
            if (c.cType == SQL_C_WCHAR) {
                EXPECT_EQ(ind, static_cast<SQLLEN>(2 * n));
                std::string narrow;
                for (size_t i = 0; i < n; ++i)
                    narrow += static_cast<char>(reinterpret_cast<SQLWCHAR *>(buf)[i]);
                EXPECT_EQ(narrow, c.text);
            } else {
                EXPECT_EQ(ind, static_cast<SQLLEN>(n));
                EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), c.text);
            }
        } else {
            ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            SQL_TIMESTAMP_STRUCT want = c.ts;
            size_t size = sizeof want;
            // A date target is compared only on its 6 bytes, year, month and day, taken from the
            // expected timestamp.
            if (c.cType == SQL_C_TYPE_DATE) {
                SQL_DATE_STRUCT d{want.year, want.month, want.day};
                EXPECT_EQ(memcmp(buf, &d, sizeof d), 0);
                size = sizeof d;
            } else if (c.cType == SQL_C_TYPE_TIME) {
                SQL_TIME_STRUCT t{want.hour, want.minute, want.second};
                EXPECT_EQ(memcmp(buf, &t, sizeof t), 0);
                size = sizeof t;
            } else {
                EXPECT_EQ(memcmp(buf, &want, sizeof want), 0);
            }
            // For structs the indicator is the size of the struct written: date, time or
            // timestamp.
            EXPECT_EQ(ind, static_cast<SQLLEN>(size));
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

// A rowset bound as date structs fails only its row with the far year; the
// same rows bound as text come back whole.  A short text buffer gets the
// leading part of a far timestamp and its whole length.
TEST_P(Stmt, FarYearsInRowsetsAndShortBuffers)
{
    // Three dates, of which only the second has a year past the structs; order by k fixes which
    // row is which.
    const std::string sql =
        "select v from (values (1, date '2024-02-29'), (2, date '40000-01-01'), (3, date '0001-01-01')) x(k, v) "
        "order by k";
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3] = {99, 99, 99};
    // One fetch takes all three rows into arrays of three.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQL_DATE_STRUCT dates[3] = {};
    SQLLEN dateInd[3] = {};
    ASSERT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_TYPE_DATE, dates, sizeof dates[0], dateInd), SQL_SUCCESS);
    // The call succeeds with info as long as some row is fetched; the far row is reported by its
    // status and a 22008 record.
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(Diags(SQL_HANDLE_STMT, st).find("22008:"), std::string::npos) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    // Only the far row is marked in error; the rows before and after it come back whole.
    EXPECT_EQ(status[1], SQL_ROW_ERROR);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(dates[0].year, 2024);
    EXPECT_EQ(dates[2].year, 1);
    // -25536 is 40000 taken modulo 65536 in a 16-bit year; the driver must not write that value.
    EXPECT_NE(dates[1].year, -25536) << "no wrapped year";
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_UNBIND);

    char texts[3][16] = {};
    SQLLEN textInd[3] = {};
    ASSERT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // 16-byte rows of text: "40000-01-01" takes 11 characters and its terminator.
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, texts, sizeof texts[0], textInd), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_STREQ(texts[0], "2024-02-29");
    EXPECT_STREQ(texts[1], "40000-01-01");
    EXPECT_STREQ(texts[2], "0001-01-01");
    // The indicator of the far row is 11, its whole length.
    EXPECT_EQ(textInd[1], 11);
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_UNBIND);
    // Back to one row with no pointers, since the next part reads with SQLGetData from a
    // single-row rowset.
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);

    // A timestamp's text may be cut (01004); a date's is whole or refused (22003).
    ASSERT_EQ(SQLExecDirect(st, Sql("select timestamp(0) '118085-06-09 08:19:11', date '40000-01-01'"), SQL_NTS),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    // 11 bytes hold 10 characters and a terminator.
    char small[11];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(st, 1, SQL_C_CHAR, small, sizeof small, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "01004");
    EXPECT_STREQ(small, "118085-06-");
    // "118085-06-09 08:19:11" has 21 characters; the indicator gives the whole length, while only
    // the first 10 fit.
    EXPECT_EQ(ind, 21);
    // The far date needs 12 bytes with its terminator and has 11, and a date's text is not cut, so
    // the call fails with 22003.
    EXPECT_EQ(SQLGetData(st, 2, SQL_C_CHAR, small, sizeof small, &ind), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "22003");
    SQLFreeStmt(st, SQL_CLOSE);
}

// An output parameter with a far year: whole as text, 22008 as a struct.
TEST_P(Stmt, FarYearsInOutputParameters)
{
    // The function name carries the library suffix, so both runs have their own.
    const std::string fn = Table("far_date");
    // A function that returns a date past the 16-bit year.
    Exec("create or replace function " + fn + "() returns date language sql as $$ select date '40000-01-01' $$");
    const std::string call = "{? = call " + fn + "()}";
    char text[32] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLPrepare(st, Sql(call), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, text, sizeof text, &ind),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // As text the output parameter is whole: 11 characters, shown by the indicator too.
    EXPECT_STREQ(text, "40000-01-01");
    EXPECT_EQ(ind, 11);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLFreeStmt(st, SQL_CLOSE);

    // Year 1 to start, so a value the driver wrote despite the error would show.
    SQL_DATE_STRUCT d{1, 1, 1};
    ASSERT_EQ(SQLPrepare(st, Sql(call), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &d, sizeof d, &ind),
              SQL_SUCCESS);
    // As a struct the same output is refused with 22008, and the execute as a whole fails.
    EXPECT_EQ(SQLExecute(st), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "22008") << Diags(SQL_HANDLE_STMT, st);
    // -25536 would be the year 40000 wrapped to 16 bits.
    EXPECT_NE(d.year, -25536) << "no wrapped year";
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLFreeStmt(st, SQL_CLOSE);
}

// ---- wide parameters ----

std::u16string Repeat(const std::u16string &unit, int n)
{
    // n copies of unit; n of 0 or less gives an empty string.
    std::u16string s;
    for (int i = 0; i < n; ++i)
        s += unit;
    return s;
}

// SQL_C_WCHAR parameters arrive whole through both libraries, however many
// more bytes their text takes in the ANSI library's UTF-8: bound, sent in
// pieces at execution, in arrays, and coming back as output parameters.
TEST_P(Stmt, WideParametersArriveWholeInEveryLibrary)
{
    const std::string t = Table("wide");
    Exec("drop table if exists " + t);
    Exec("create table " + t + " (k int, v text)");
    // One UTF-16 unit but three bytes in UTF-8, so the text takes more room in the ANSI library
    // than in UTF-16.
    const std::u16string zhong = u"\u4e2d";
    for (int n : {1, 10, 1000}) {
        SCOPED_TRACE(n);
        std::u16string value = Repeat(zhong, n);
        // 2 bytes per unit: 2000 bytes for 1000 characters, which take 3000 bytes in UTF-8.
        SQLLEN len = static_cast<SQLLEN>(2 * value.size());
        SQLINTEGER k = n;
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr),
                  SQL_SUCCESS);
        // The column size is in characters; len serves both as the buffer length and as the length
        // indicator.
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, value.size(), 0,
                                   const_cast<char16_t *>(value.data()), len, &len),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " values (?, ?)"), SQL_NTS), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        // U&'\4E2D' makes the same character on the server, so both the length and the equality
        // prove the text arrived whole.
        EXPECT_EQ(Scalar("select length(v) || ':' || (v = repeat(U&'\\4E2D', " + std::to_string(n) + ")) from " + t +
                         " where k = " + std::to_string(n)),
                  std::to_string(n) + ":true");
    }

    // Data at execution: a thousand characters in two pieces.
    const std::u16string half = Repeat(zhong, 500);
    SQLINTEGER k = 2000;
    // A length of 0 ahead and the type SQL_WLONGVARCHAR; the pieces give the real length.
    SQLLEN dae = SQL_LEN_DATA_AT_EXEC(0);
    char token = 'w';
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &k, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, 1000, 0, &token, 0, &dae),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " values (?, ?)"), SQL_NTS), SQL_NEED_DATA)
        << Diags(SQL_HANDLE_STMT, st);
    SQLPOINTER asked = nullptr;
    // One request only: the integer column is bound normally.
    ASSERT_EQ(SQLParamData(st, &asked), SQL_NEED_DATA);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(SQLPutData(st, const_cast<char16_t *>(half.data()), static_cast<SQLLEN>(2 * half.size())),
                  SQL_SUCCESS);
    // The two pieces of 500 characters join into 1000.
    EXPECT_EQ(SQLParamData(st, &asked), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    EXPECT_EQ(Scalar("select length(v) || ':' || (v = repeat(U&'\\4E2D', 1000)) from " + t + " where k = 2000"),
              "1000:true");

    // An array whose rows need different room.
    SQLINTEGER ids[3] = {3001, 3002, 3003};
    // 64 units per row, 128 bytes, which becomes the array stride through the buffer length bound
    // below.
    SQLWCHAR rows[3][64] = {};
    SQLLEN rowLen[3] = {};
    const std::u16string values[3] = {zhong, Repeat(zhong, 50), u"abc"};
    for (int r = 0; r < 3; ++r) {
        memcpy(rows[r], values[r].data(), 2 * values[r].size());
        // Lengths of 2, 100 and 6 bytes: one, 50 and 3 characters.
        rowLen[r] = static_cast<SQLLEN>(2 * values[r].size());
    }
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    // Column size 63 characters; the second row's 50 CJK characters take 150 bytes in UTF-8.
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 63, 0, rows, sizeof rows[0], rowLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " values (?, ?)"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    // The lengths in characters of the three rows inserted.
    EXPECT_EQ(Scalar("select string_agg(length(v)::text, ',' order by k) from " + t + " where k > 3000"), "1,50,3");

    // An output parameter: thirty characters fill 60 of the buffer's 64 bytes.
    SQLWCHAR out[32] = {};
    SQLLEN outInd = 0;
    std::u16string in = Repeat(zhong, 15);
    SQLLEN inLen = static_cast<SQLLEN>(2 * in.size());
    ASSERT_EQ(SQLPrepare(st, Sql("{? = call repeat(?, 2)}"), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // The output buffer is 64 bytes: room for 31 characters and a terminator.
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_OUTPUT, SQL_C_WCHAR, SQL_WVARCHAR, 31, 0, out, sizeof out, &outInd),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 15, 0,
                               const_cast<char16_t *>(in.data()), inLen, &inLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    // The 60 bytes of 30 characters, 15 from the input repeated twice.
    EXPECT_EQ(outInd, 60);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(out)) == Repeat(zhong, 30));
    SQLFreeStmt(st, SQL_RESET_PARAMS);
}

// ---- row counts ----

struct CountCase {
    // The test replaces every '@' with the table name, including in @.id and @_copy.
    const char *sql;  // '@' stands for the table
    SQLLEN rows;      // SQLRowCount after the execute (and after the fetch)
    bool result;      // the statement returns rows
};

// SQLRowCount is the count the server made for the statement, whatever its
// first word; -1 for statements that return rows, whose count JDBC does not
// give.
TEST_P(Stmt, RowCountIsTheServersCountWhateverTheFirstWord)
{
    const std::string t = Table("cnt");
    Exec("drop table if exists " + t);
    Exec("drop table if exists " + t + "_copy");
    Exec("create table " + t + " (id int primary key, n int)");
    // Cases run in order on one table, and each count follows from the rows before it: ids 1 to 7
    // are inserted, then 2 updated, id 7 deleted leaving 6, all 6 updated, id 5 deleted leaving 5,
    // the merge updates those 5 and inserts 5, 7 and 8 for 8, and the copy takes those 8.
    // Statements that return rows report -1.
    const CountCase cases[] = {
        {"insert into @ values (1, 0), (2, 0), (3, 0)", 3, false},
        {"with s as (select 4 as id) insert into @ select id, 0 from s", 1, false},
        {"with s as (select g from generate_series(5, 7) g) insert into @ select g, 0 from s", 3, false},
        {"/* a comment first */ update @ set n = 1 where id <= 2", 2, false},
        {"-- a line comment\ndelete from @ where id = 7", 1, false},
        {"\n  update @ set n = 2", 6, false},
        {"with d as (update @ set n = 5 where id = 6 returning id) delete from @ where id = 5", 1, false},
        {"merge into @ using (select g as id from generate_series(1, 8) g) s on @.id = s.id "
         "when matched then update set n = 3 when not matched then insert values (s.id, 3)",
         8, false},
        {"create table @_copy as select * from @", 8, false},
        {"insert into @ values (100, 0), (101, 0) returning id", -1, true},
        {"with d as (delete from @ where id >= 100 returning id) select count(*) from d", -1, true},
        {"select * from @", -1, true},
        {"(select 1)", -1, true},
    };
    for (const CountCase &c : cases) {
        std::string sql = c.sql;
        // Replaces every '@', since the merge and the create statements use it more than once.
        for (size_t at; (at = sql.find('@')) != std::string::npos;)
            sql.replace(at, 1, t);
        SCOPED_TRACE(sql);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
        // 12345 is not an expected count, so a value the driver never wrote would fail the check.
        SQLLEN rows = 12345;
        EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
        EXPECT_EQ(rows, c.rows);
        // Reading every row must leave the count at -1, and at least one row must come back.
        if (c.result) {
            int fetched = 0;
            while (SQLFetch(st) == SQL_SUCCESS)
                ++fetched;
            EXPECT_GT(fetched, 0);
            rows = 12345;
            EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
            EXPECT_EQ(rows, c.rows) << "the count does not become the rows fetched";
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }

    // Several statements in one text: each result has its own count.
    const std::string batch = "/* three */ insert into " + t + " values (200, 0), (201, 0); select id from " + t +
                              " where id >= 200; delete from " + t + " where id >= 200";
    // Three statements in one text: an insert of 2 rows, a select of them and a delete of them.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(batch), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(SQLMoreResults(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
    // The SELECT in the middle returns rows, so its count is -1 like a single SELECT's.
    EXPECT_EQ(rows, -1);
    ASSERT_EQ(SQLMoreResults(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(SQLMoreResults(st), SQL_NO_DATA);
    SQLFreeStmt(st, SQL_CLOSE);
}

// A parameter array of a statement that starts with WITH counts its rows,
// and one that fails tells how far it went.
TEST_P(Stmt, RowCountOfAParameterArrayWithoutALeadingVerb)
{
    const std::string t = Table("cntarr");
    Exec("drop table if exists " + t);
    Exec("create table " + t + " (id int primary key)");
    // The first run inserts ids 1, 2 and 3 through one WITH statement per row.
    SQLINTEGER ids[3] = {1, 2, 3};
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN processed = 99;
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    // The statement starts with WITH, so no leading INSERT word tells the driver what kind of
    // statement it is.
    const std::string sql = "with s as (select ?::int as id) insert into " + t + " select id from s";
    ASSERT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    SQLLEN rows = 0;
    EXPECT_EQ(SQLRowCount(st, &rows), SQL_SUCCESS);
    // The count of the array is the sum of each row's count: 3.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(processed, 3u);

    // Rows 2 and 3 again, after a new one: the second set fails.
    ids[0] = 4;
    // ids become 4, 2, 3: row 1 inserts 4, row 2 repeats id 2 and fails, and row 3 is never sent.
    EXPECT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(FirstState(SQL_HANDLE_STMT, st), "23505") << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    // The failing row is marked SQL_PARAM_ERROR and the row after it SQL_PARAM_UNUSED; processed
    // counts the 2 rows sent.
    EXPECT_EQ(status[1], SQL_PARAM_ERROR);
    EXPECT_EQ(status[2], SQL_PARAM_UNUSED);
    // Back to one row with the pointers cleared, since status and processed are locals of this
    // test.
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
}

// Every Stmt test runs once per data source, krs_w and krs_a; the name generator uses the data
// source name as the suffix of each test's name.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Stmt, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
