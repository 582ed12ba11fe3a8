// Values as clients read them, through unixODBC with both libraries: text
// read with SQLGetData in pieces fills each piece to the buffer's end,
// splitting characters of 1 to 4 bytes and surrogate pairs wherever the
// buffer ends, and the pieces joined are the text; float4, float8, time,
// timetz and interval read as text are the server's own texts; a timestamp
// (or time) given as text goes into a varchar column as written and into
// timestamp and timestamptz columns as the value it names; and in a Latin-1
// locale a character the code set lacks answers 22P05, never '?'.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/child_run.h"
#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diag;
using conntest::Diags;
using conntest::Hex;
using conntest::Sql;

PgEnv g_pg;

bool InChild() { return std::getenv("KRS_VT_CHILD_DSN") != nullptr; }

class ValuesEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        if (InChild())
            return;
        ASSERT_NO_FATAL_FAILURE(conntest::UseUtf8Locale());
        PgPsql(g_pg, "drop schema if exists krs_vt cascade; create schema krs_vt");
    }
    void TearDown() override
    {
        if (!InChild())
            PgPsql(g_pg, "drop schema if exists krs_vt cascade");
    }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new ValuesEnv);

// UTF-8 into UTF-16 (the texts here are valid).
std::u16string Utf16(const std::string &s)
{
    std::u16string w;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
        if (cp >= 0x10000) {
            w += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            w += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            w += static_cast<char16_t>(cp);
        }
        i += static_cast<size_t>(n);
    }
    return w;
}

std::string Bytes(const std::u16string &w) { return std::string(reinterpret_cast<const char *>(w.data()), w.size() * 2); }

class ValuesText : public conntest::DsnStatement {
protected:
    void SetUp() override
    {
        if (InChild())
            GTEST_SKIP() << "this is the child's process";
        conntest::DsnStatement::SetUp();
    }
    void Run(const std::string &sql)
    {
        SQLFreeStmt(st, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(sql), SQL_NTS))) << sql << "\n" << Diags(SQL_HANDLE_STMT, st);
    }
    // A text the server makes from its UTF-8 bytes, so that the statement
    // text stays ASCII.
    void SelectText(const std::string &utf8)
    {
        Run("select convert_from(decode('" + Hex(utf8) + "', 'hex'), 'UTF8')");
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    }
    std::string Stored(const std::string &table, const std::string &column)
    {
        return PgPsql(g_pg, "select " + column + "::text from " + table + " order by id");
    }
};

// Every piece SQLGetData cuts is full: BufferLength less the terminator in
// bytes (SQL_C_CHAR) or UTF-16 units (SQL_C_WCHAR, an odd length rounded
// down); a character of 2, 3 or 4 bytes or a surrogate pair is split across
// two pieces wherever a buffer of 2 to 9 bytes or units ends; each piece
// reports what remains; joined they are the text.  A binary read gives the
// text's bytes in pieces of BufferLength.
TEST_P(ValuesText, PiecesFillTheBufferAndJoinToTheText)
{
    const std::string chars = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ez\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E" "b";  // é€𝄞z𝄞𝄞b
    for (int lead = 0; lead < 4; ++lead) {
        const std::string text = std::string(static_cast<size_t>(lead), 'a') + chars;
        for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
            const SQLLEN unit = cType == SQL_C_WCHAR ? 2 : 1;
            const std::string whole = cType == SQL_C_WCHAR ? Bytes(Utf16(text)) : text;
            for (SQLLEN len = 2 * unit; len <= 9 * unit + unit - 1; ++len) {
                SCOPED_TRACE("lead " + std::to_string(lead) + (cType == SQL_C_WCHAR ? " wchar " : " char ") +
                             std::to_string(len));
                ASSERT_NO_FATAL_FAILURE(SelectText(text));
                const size_t room = static_cast<size_t>((len / unit - 1) * unit);
                std::string joined;
                SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
                for (int calls = 0; rc == SQL_SUCCESS_WITH_INFO && calls < 64; ++calls) {
                    char buf[32];
                    std::memset(buf, 0x5A, sizeof buf);
                    SQLLEN ind = 0;
                    rc = SQLGetData(st, 1, cType, buf, len, &ind);
                    ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, st);
                    EXPECT_EQ(ind, static_cast<SQLLEN>(whole.size() - joined.size()));
                    if (rc == SQL_SUCCESS_WITH_INFO) {
                        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "01004");
                    }
                    const size_t got = rc == SQL_SUCCESS ? whole.size() - joined.size() : room;
                    joined.append(buf, got);
                    EXPECT_EQ(std::string(buf + got, static_cast<size_t>(unit)), std::string(static_cast<size_t>(unit), '\0'));
                    EXPECT_EQ(buf[len], 0x5A) << "written past the buffer";
                }
                EXPECT_EQ(rc, SQL_SUCCESS);
                EXPECT_EQ(Hex(joined), Hex(whole));
                char rest[8];
                SQLLEN ind = 0;
                EXPECT_EQ(SQLGetData(st, 1, cType, rest, sizeof rest, &ind), SQL_NO_DATA);
            }
        }
    }
    // Binary: the text's bytes as the library holds it (UTF-16 in the
    // Unicode library, UTF-8 in the ANSI one), byte for byte.
    const std::string text = "a" + chars;
    const std::string bytes = std::string(GetParam()) == "krs_w" ? Bytes(Utf16(text)) : text;
    ASSERT_NO_FATAL_FAILURE(SelectText(text));
    std::string joined;
    SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
    for (int calls = 0; rc == SQL_SUCCESS_WITH_INFO && calls < 64; ++calls) {
        char buf[3];
        SQLLEN ind = 0;
        rc = SQLGetData(st, 1, SQL_C_BINARY, buf, sizeof buf, &ind);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(ind, static_cast<SQLLEN>(bytes.size() - joined.size()));
        joined.append(buf, rc == SQL_SUCCESS ? bytes.size() - joined.size() : sizeof buf);
    }
    EXPECT_EQ(Hex(joined), Hex(bytes));
}

// A bound column gets one cut text, which ends between characters.
TEST_P(ValuesText, BoundColumnCutEndsBetweenCharacters)
{
    const std::string text = "abcd\xE2\x82\xAC" "ef";  // abcd€ef
    ASSERT_NO_FATAL_FAILURE(Run("select convert_from(decode('" + Hex(text) + "', 'hex'), 'UTF8')"));
    char buf[7];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(st), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(buf), "abcd");
    EXPECT_EQ(ind, static_cast<SQLLEN>(text.size()));
}

// float4, float8, time, timetz, interval and timestamp read as SQL_C_CHAR and
// SQL_C_WCHAR are the texts the server writes for them (its ::text).
TEST_P(ValuesText, NumberAndTimeTextsAreTheServers)
{
    const struct {
        const char *type;
        const char *values;
    } cases[] = {
        {"float8", "0.1, 1/3.0, 1e300, -0.0, 'NaN', 'Infinity', '-Infinity', 1e-310, 1e15, 123456789012345, "
                   "0.0001, 0.00001, -2.5, 100"},
        {"float4", "0.1, 1/3.0, 1e30, -0.0, 'NaN', 'Infinity', '-Infinity', 1234567, 123456, 3.4028235e38, 1e-40"},
        {"time", "'12:00:00.5', '12:00:00', '23:59:59.999999', '00:00:00.000001', '24:00:00', '01:02:03.25'"},
        {"timetz", "'12:00:00.5+02', '12:00:00-05:30', '12:00:00.5', '23:59:59.999999+14', '01:02:03+01:02:05'"},
        {"interval", "'1 day 00:00:00.5', '-1 year -2 mons', '00:00:00.000001', '3 days 04:05:06.789'"},
        {"timestamp", "'2008-02-03 11:22:33.5', '2008-02-03 11:22:33', '1999-12-31 23:59:59.999999', "
                      "'2000-01-01 00:00:00.000001', '2024-06-07 08:09:10.25'"},
        {"timestamp(3)", "'2008-02-03 11:22:33.5', '2008-02-03 11:22:33', '2024-06-07 08:09:10.125', '2001-02-03 04:05:06.7'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NO_FATAL_FAILURE(Run(std::string("select v::text, v from unnest(array[") + c.values + "]::" +
                                    c.type + "[]) with ordinality as u(v, n) order by n"));
        int rows = 0;
        while (SQLFetch(st) == SQL_SUCCESS) {
            ++rows;
            char server[64] = {}, mine[64] = {};
            SQLLEN ind = 0;
            ASSERT_EQ(SQLGetData(st, 1, SQL_C_CHAR, server, sizeof server, &ind), SQL_SUCCESS);
            ASSERT_EQ(SQLGetData(st, 2, SQL_C_CHAR, mine, sizeof mine, &ind), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_STREQ(mine, server);
            EXPECT_EQ(ind, static_cast<SQLLEN>(std::strlen(server)));
        }
        EXPECT_GT(rows, 3);
        // The same through SQL_C_WCHAR.
        ASSERT_NO_FATAL_FAILURE(Run(std::string("select v::text, v from unnest(array[") + c.values + "]::" +
                                    c.type + "[]) with ordinality as u(v, n) order by n"));
        while (SQLFetch(st) == SQL_SUCCESS) {
            char server[64] = {};
            SQLWCHAR wide[64] = {};
            SQLLEN ind = 0;
            ASSERT_EQ(SQLGetData(st, 1, SQL_C_CHAR, server, sizeof server, &ind), SQL_SUCCESS);
            ASSERT_EQ(SQLGetData(st, 2, SQL_C_WCHAR, wide, sizeof wide, &ind), SQL_SUCCESS);
            std::string narrow;
            for (int k = 0; wide[k]; ++k)
                narrow += static_cast<char>(wide[k]);
            EXPECT_EQ(narrow, server);
        }
    }
}

// A timestamp or time given as text (SQL_C_CHAR or SQL_C_WCHAR) for
// SQL_TYPE_TIMESTAMP, SQL_TIMESTAMP or SQL_TYPE_TIME: a varchar column
// stores the text (no zone), timestamp and time columns the value, a
// timestamptz column the value in the session's time zone.
TEST_P(ValuesText, TimestampGivenAsText)
{
    const std::string table = std::string("krs_vt.ts_") + GetParam();
    PgPsql(g_pg, "drop table if exists " + table + "; create table " + table +
                     " (id int, vc varchar(40), ts timestamp, tz timestamptz, tm time)");
    const struct {
        const char *text;
        SQLSMALLINT sqlType;
        bool wide;
        const char *column;
        const char *stored;
    } cases[] = {
        {"2008-02-03 11:22:33", SQL_TYPE_TIMESTAMP, false, "vc", "2008-02-03 11:22:33"},
        {"2008-02-03 11:22:33", SQL_TIMESTAMP, false, "vc", "2008-02-03 11:22:33"},
        {"2008-02-03 11:22:33", SQL_TYPE_TIMESTAMP, true, "vc", "2008-02-03 11:22:33"},
        {"2008-02-03 11:22:33.25", SQL_TYPE_TIMESTAMP, false, "vc", "2008-02-03 11:22:33.25"},
        {"11:22:33", SQL_TYPE_TIME, false, "vc", "11:22:33"},
        {"11:22:33.5", SQL_TYPE_TIME, true, "vc", "11:22:33.5"},
        {"2008-02-03 11:22:33", SQL_TYPE_TIMESTAMP, false, "ts", "2008-02-03 11:22:33"},
        {"2008-02-03 11:22:33.25", SQL_TIMESTAMP, true, "ts", "2008-02-03 11:22:33.25"},
        {"2008-02-03 11:22:33", SQL_TYPE_TIMESTAMP, false, "tz", "2008-02-03 11:22:33+00"},
        {"11:22:33.5", SQL_TYPE_TIME, false, "tm", "11:22:33.5"},
    };
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.text);
        ++id;
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        ASSERT_EQ(SQLPrepare(st, Sql("insert into " + table + " (id, " + c.column + ") values (" +
                                     std::to_string(id) + ", ?)"),
                             SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        const std::string narrow = c.text;
        const std::u16string wide = Utf16(narrow);
        SQLLEN ind = SQL_NTS;
        const SQLRETURN bound =
            c.wide ? SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, c.sqlType, 26, 6,
                                      const_cast<char16_t *>(wide.c_str()), 0, &ind)
                   : SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, 26, 6,
                                      const_cast<char *>(narrow.c_str()), 0, &ind);
        ASSERT_EQ(bound, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(PgPsql(g_pg, "set timezone = 'UTC'; select " + std::string(c.column) + "::text from " + table +
                                   " where id = " + std::to_string(id)),
                  c.stored);
    }
}

// Dates, times and timestamps given as their structures (and a date given as
// text) go as their ODBC texts with no zone: a varchar column stores
// 2008-02-03 11:22:33, not 2008-02-03 11:22:33+00 (pyodbc, Qt and Erlang
// bind a datetime so); date, time and timestamp columns store the value.
// Once a row at a time and once as an array of two rows.
TEST_P(ValuesText, DateTimeStructuresGoAsTheirTexts)
{
    const std::string table = std::string("krs_vt.dts_") + GetParam();
    PgPsql(g_pg, "drop table if exists " + table + "; create table " + table +
                     " (id int, vc varchar(40), ts timestamp, tz timestamptz, tm time, d date)");
    SQL_TIMESTAMP_STRUCT ts{2008, 2, 3, 11, 22, 33, 250000000};
    SQL_TIMESTAMP_STRUCT whole{2008, 2, 3, 11, 22, 33, 0};
    SQL_DATE_STRUCT date{2008, 2, 3};
    SQL_TIME_STRUCT time{11, 22, 33};
    char dateText[] = "2008-02-03";
    const struct {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        void *value;
        const char *column;
        const char *stored;
    } cases[] = {
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &whole, "vc", "2008-02-03 11:22:33"},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts, "vc", "2008-02-03 11:22:33.25"},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, "vc", "2008-02-03"},
        {SQL_C_CHAR, SQL_TYPE_DATE, dateText, "vc", "2008-02-03"},
        {SQL_C_TYPE_TIME, SQL_TYPE_TIME, &time, "vc", "11:22:33"},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &ts, "ts", "2008-02-03 11:22:33.25"},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, &whole, "tz", "2008-02-03 11:22:33+00"},
        {SQL_C_TYPE_TIME, SQL_TYPE_TIME, &time, "tm", "11:22:33"},
        {SQL_C_TYPE_DATE, SQL_TYPE_DATE, &date, "d", "2008-02-03"},
        {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, &ts, "d", "2008-02-03"},
    };
    int id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " " + c.stored);
        ++id;
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        const std::string sql =
            "insert into " + table + " (id, " + c.column + ") values (" + std::to_string(id) + ", ?)";
        ASSERT_EQ(SQLPrepare(st, Sql(sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLLEN ind = c.cType == SQL_C_CHAR ? SQL_NTS : 0;
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 26, 6, c.value, 0, &ind), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(PgPsql(g_pg, "set timezone = 'UTC'; select " + std::string(c.column) + "::text from " + table +
                                   " where id = " + std::to_string(id)),
                  c.stored);
    }

    // Two rows of timestamps by one SQLExecute.
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLINTEGER ids[2] = {101, 102};
    SQL_TIMESTAMP_STRUCT rows[2] = {whole, ts};
    SQLLEN idInd[2] = {0, 0}, tsInd[2] = {0, 0};
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st, Sql("insert into " + table + " (id, vc) values (?, ?)"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, rows, 0, tsInd),
              SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << Diags(SQL_HANDLE_STMT, st);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    EXPECT_EQ(PgPsql(g_pg, "select string_agg(vc, '|' order by id) from " + table + " where id > 100"),
              "2008-02-03 11:22:33|2008-02-03 11:22:33.25");
}

// In a Latin-1 locale (made with localedef for the test), a character the
// code set lacks answers 22P05 when read as SQL_C_CHAR, through the ANSI
// library and through the Unicode library's narrow calls, bound or read with
// SQLGetData, and the rows before it are read; what the code set has reads
// as its byte, and SQL_C_WCHAR reads the character from the Unicode library.
TEST_P(ValuesText, CharacterTheCodeSetLacks)
{
    char dir[] = "/tmp/krs-e2e-locale-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string out;
    const int built = RunCaptured(std::string("localedef -i de_DE -f ISO-8859-1 ") + dir + "/de_DE.ISO-8859-1 2>&1", &out);
    ASSERT_TRUE(built != -1 && WIFEXITED(built) && WEXITSTATUS(built) <= 1) << "no Latin-1 locale could be built: " << out;
    const std::string cmd = std::string("LOCPATH=") + dir + " LC_ALL=de_DE.ISO-8859-1 KRS_VT_CHILD_DSN=" + GetParam() +
                            " timeout -s KILL 300 '" + SelfPath() + "' --gtest_filter=ValuesChild.* 2>&1";
    const int status = RunCaptured(cmd, &out);
    std::system((std::string("rm -rf ") + dir).c_str());
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, ValuesText, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

// The child of CharacterTheCodeSetLacks, in the Latin-1 locale.
TEST(ValuesChild, Latin1)
{
    if (!InChild())
        GTEST_SKIP() << "run by CharacterTheCodeSetLacks";
    const std::string dsn = std::getenv("KRS_VT_CHILD_DSN");
    conntest::Handles h;
    ASSERT_TRUE(SQL_SUCCEEDED(h.DriverConnect("DSN=" + dsn))) << h.State();
    SQLHSTMT st = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
    // Rows: é, then €, then ü.
    const std::string sql = "select chr(c) from unnest(array[233, 8364, 252]) with ordinality as u(c, n) order by n";
    for (bool bound : {false, true}) {
        SCOPED_TRACE(bound ? "bound" : "SQLGetData");
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_UNBIND);
        ASSERT_EQ(SQLExecDirect(st, Sql(sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        char buf[16] = {};
        SQLLEN ind = 0;
        if (bound) {
            ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
        }
        auto next = [&](std::string *text) {
            std::memset(buf, 0, sizeof buf);
            SQLRETURN rc = SQLFetch(st);
            if (SQL_SUCCEEDED(rc) && !bound)
                rc = SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind);
            *text = buf;
            return rc;
        };
        std::string text;
        EXPECT_EQ(next(&text), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(text, "\xE9");
        EXPECT_EQ(next(&text), SQL_ERROR);
        std::string message;
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st, &message), "22P05") << message;
        EXPECT_EQ(text.find('?'), std::string::npos);
        EXPECT_EQ(next(&text), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(text, "\xFC");
    }
    if (dsn == "krs_w") {
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_UNBIND);
        ASSERT_EQ(SQLExecDirect(st, Sql("select chr(8364)"), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
        SQLWCHAR w[4] = {};
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(st, 1, SQL_C_WCHAR, w, sizeof w, &ind), SQL_SUCCESS);
        EXPECT_EQ(w[0], 0x20AC);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
}

} // namespace
