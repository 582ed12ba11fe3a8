// Parameter values through unixODBC with both libraries, in single executes
// and in arrays: every C type bound as SQL_BIT follows ODBC's rules (0 and 1
// convert, a number between them and 2 is cut with 01S07, anything else is
// 22003 or, for text that is neither a number nor a boolean word such as
// true, T, yes or off, 22018, and nothing wrong is stored);
// wide hexadecimal text for a binary column is read as narrow text is; a
// double or float for a NUMERIC column keeps every digit that tells it
// apart; and a value that cannot be converted in one set of an array fails
// that set only, with the statuses and the processed count written; dates,
// times and timestamps bound as character SQL types go as ODBC's text of
// them, and binary values as the struct (dates) or characters (numerics)
// ODBC carries such values in.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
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

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new conntest::SchemaEnv(g_pg, "krs_pv"));

// The bytes of a fixed-size value.
template <class T>
std::vector<uint8_t> Of(T v)
{
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

std::vector<uint8_t> Text(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> Wide(const std::string &ascii)
{
    std::vector<uint8_t> b;
    for (char c : ascii) {
        const SQLWCHAR u = static_cast<unsigned char>(c);
        b.push_back(static_cast<uint8_t>(u & 0xFF));
        b.push_back(static_cast<uint8_t>(u >> 8));
    }
    return b;
}

SQL_NUMERIC_STRUCT Numeric(uint64_t mantissa, int8_t scale, bool negative = false)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = 20;
    n.scale = scale;
    n.sign = negative ? 0 : 1;
    for (int i = 0; i < 8; ++i)
        n.val[i] = static_cast<SQLCHAR>(mantissa >> (8 * i));
    return n;
}

class Values : public conntest::DsnStatement {
public:
    SQLHSTMT Stmt() const { return st; }
    const std::string &Table() const { return t; }

protected:
    void SetUp() override
    {
        DsnStatement::SetUp();
        if (HasFatalFailure())
            return;
        t = std::string("krs_pv.v_") + GetParam();
        PgPsql(g_pg, "drop table if exists " + t + "; create table " + t +
                         " (id int primary key, b boolean, n numeric, r numeric(12,2), bin bytea, d date,"
                         " tx text, ts timestamp, tm time)");
    }
public:
    // Binds one value of the C type as parameter 2 (the id is parameter 1)
    // and executes "insert into t (id, <column>) values (?, ?)".
    SQLRETURN Insert(int id, const char *column, SQLSMALLINT cType, SQLSMALLINT sqlType,
                     std::vector<uint8_t> value, SQLULEN size = 0, SQLSMALLINT digits = 0)
    {
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        SQLINTEGER key = id;
        SQLLEN len = static_cast<SQLLEN>(value.size());
        value.resize(value.size() + 2);  // room for a terminator nobody reads
        EXPECT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, cType, sqlType, size, digits, value.data(),
                                   static_cast<SQLLEN>(value.size()), &len),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        return SQLExecDirect(st, Sql("insert into " + t + " (id, " + column + ") values (?, ?)"), SQL_NTS);
    }
protected:
    // "id:value" of every row, in id order.
    std::string Stored(const char *column)
    {
        return PgPsql(g_pg, std::string("select coalesce(string_agg(id || ':' || coalesce(") + column +
                                "::text, 'null'), ',' order by id), '-') from " + t);
    }
    // Binds column-wise arrays of `sets` rows with statuses and the processed count.
    void BindArrays(SQLULEN sets)
    {
        status.assign(sets, 99);
        processed = 999;
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(sets), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    }
    // Binds the ids 1..n (SQL_INTEGER) and the texts (SQL_C_CHAR, each
    // cut to width - 1 bytes) as sqlType of column size `size`, as a
    // parameter array of n sets with statuses.
    void BindIdsAndTexts(const std::vector<std::string> &texts, size_t width, SQLSMALLINT sqlType, SQLULEN size)
    {
        const size_t n = texts.size();
        arrayIds.resize(n);
        arrayTexts.assign(n * width, '\0');
        arrayLens.assign(n, SQL_NTS);
        for (size_t i = 0; i < n; ++i) {
            arrayIds[i] = static_cast<SQLINTEGER>(i + 1);
            std::strncpy(&arrayTexts[i * width], texts[i].c_str(), width - 1);
        }
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        BindArrays(n);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, arrayIds.data(), 0,
                                   nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, size, 0, arrayTexts.data(),
                                   static_cast<SQLLEN>(width), arrayLens.data()),
                  SQL_SUCCESS);
    }
    // The statuses as a text: S success, I success with info, E error, U unused.
    std::string Statuses() const
    {
        std::string out;
        for (SQLUSMALLINT s : status)
            out += s == SQL_PARAM_SUCCESS ? 'S'
                   : s == SQL_PARAM_SUCCESS_WITH_INFO ? 'I'
                   : s == SQL_PARAM_ERROR ? 'E'
                   : s == SQL_PARAM_UNUSED ? 'U'
                                           : '?';
        return out;
    }

    std::string t;
    std::vector<SQLUSMALLINT> status;
    SQLULEN processed = 0;
    std::vector<SQLINTEGER> arrayIds;
    std::vector<char> arrayTexts;
    std::vector<SQLLEN> arrayLens;
};

struct BitCase {
    const char *name;
    SQLSMALLINT cType;
    std::vector<uint8_t> value;
    const char *want;  // "t" or "f" stored, else the SQLSTATE (01S07 stores too)
    const char *stored = nullptr;  // what 01S07 stores
};

// Every C type bound as SQL_BIT, one execute each: 0 and 1 are stored, a
// fraction between 0 and 2 is cut with 01S07, the rest is refused and
// nothing is stored for it.
TEST_P(Values, BitParametersFollowOdbcRules)
{
    const BitCase cases[] = {
        {"sbigint 0", SQL_C_SBIGINT, Of<int64_t>(0), "f"},
        {"sbigint 1", SQL_C_SBIGINT, Of<int64_t>(1), "t"},
        {"sbigint 2", SQL_C_SBIGINT, Of<int64_t>(2), "22003"},
        {"sbigint 255", SQL_C_SBIGINT, Of<int64_t>(255), "22003"},
        {"sbigint -1", SQL_C_SBIGINT, Of<int64_t>(-1), "22003"},
        {"sbigint 2^32", SQL_C_SBIGINT, Of<int64_t>(int64_t(1) << 32), "22003"},
        {"sbigint 2^40", SQL_C_SBIGINT, Of<int64_t>(int64_t(1) << 40), "22003"},
        {"ubigint 1", SQL_C_UBIGINT, Of<uint64_t>(1), "t"},
        {"ubigint 2^63", SQL_C_UBIGINT, Of<uint64_t>(uint64_t(1) << 63), "22003"},
        {"slong -1", SQL_C_SLONG, Of<int32_t>(-1), "22003"},
        {"slong 1", SQL_C_SLONG, Of<int32_t>(1), "t"},
        {"ulong 2", SQL_C_ULONG, Of<uint32_t>(2), "22003"},
        {"sshort 0", SQL_C_SSHORT, Of<int16_t>(0), "f"},
        {"ushort 256", SQL_C_USHORT, Of<uint16_t>(256), "22003"},
        {"stinyint -1", SQL_C_STINYINT, Of<int8_t>(-1), "22003"},
        {"utinyint 255", SQL_C_UTINYINT, Of<uint8_t>(255), "22003"},
        {"bit 1", SQL_C_BIT, Of<uint8_t>(1), "t"},
        {"bit 2", SQL_C_BIT, Of<uint8_t>(2), "22003"},
        {"double 1.0", SQL_C_DOUBLE, Of<double>(1.0), "t"},
        {"double 1.5", SQL_C_DOUBLE, Of<double>(1.5), "01S07", "t"},
        {"double 0.25", SQL_C_DOUBLE, Of<double>(0.25), "01S07", "f"},
        {"double 2.0", SQL_C_DOUBLE, Of<double>(2.0), "22003"},
        {"double -0.5", SQL_C_DOUBLE, Of<double>(-0.5), "22003"},
        {"float 1.75", SQL_C_FLOAT, Of<float>(1.75f), "01S07", "t"},
        {"numeric 1.50", SQL_C_NUMERIC, Of(Numeric(150, 2)), "01S07", "t"},
        {"numeric 2", SQL_C_NUMERIC, Of(Numeric(2, 0)), "22003"},
        {"numeric -0", SQL_C_NUMERIC, Of(Numeric(0, 0, true)), "f"},
        {"char 1", SQL_C_CHAR, Text("1"), "t"},
        {"char ' 0 '", SQL_C_CHAR, Text(" 0 "), "f"},
        {"char 1.0", SQL_C_CHAR, Text("1.0"), "t"},
        {"char 0.5", SQL_C_CHAR, Text("0.5"), "01S07", "f"},
        {"char 1.9999999999999999999", SQL_C_CHAR, Text("1.9999999999999999999"), "01S07", "t"},
        {"char -1", SQL_C_CHAR, Text("-1"), "22003"},
        {"char 2", SQL_C_CHAR, Text("2"), "22003"},
        {"char 1e1", SQL_C_CHAR, Text("1e1"), "22003"},
        {"char yes", SQL_C_CHAR, Text("yes"), "t"},
        {"char on", SQL_C_CHAR, Text("on"), "t"},
        {"char Y", SQL_C_CHAR, Text("Y"), "t"},
        {"char true", SQL_C_CHAR, Text("true"), "t"},
        {"char TRUE", SQL_C_CHAR, Text("TRUE"), "t"},
        {"char T", SQL_C_CHAR, Text("T"), "t"},
        {"char F", SQL_C_CHAR, Text("F"), "f"},
        {"char FALSE", SQL_C_CHAR, Text("FALSE"), "f"},
        {"char ' Off '", SQL_C_CHAR, Text(" Off "), "f"},
        {"char no", SQL_C_CHAR, Text("no"), "f"},
        {"char fal", SQL_C_CHAR, Text("fal"), "f"},
        {"char of", SQL_C_CHAR, Text("of"), "f"},
        {"char o", SQL_C_CHAR, Text("o"), "22018"},
        {"char yess", SQL_C_CHAR, Text("yess"), "22018"},
        {"char tru e", SQL_C_CHAR, Text("tru e"), "22018"},
        {"char xyz", SQL_C_CHAR, Text("xyz"), "22018"},
        {"char empty", SQL_C_CHAR, Text(""), "22018"},
        {"char blank", SQL_C_CHAR, Text("  "), "22018"},
        {"wchar 1", SQL_C_WCHAR, Wide("1"), "t"},
        {"wchar 1.5", SQL_C_WCHAR, Wide("1.5"), "01S07", "t"},
        {"wchar 2", SQL_C_WCHAR, Wide("2"), "22003"},
        {"wchar yes", SQL_C_WCHAR, Wide("yes"), "t"},
        {"wchar ' FALSE'", SQL_C_WCHAR, Wide(" FALSE"), "f"},
        {"wchar O", SQL_C_WCHAR, Wide("O"), "22018"},
        {"wchar nope", SQL_C_WCHAR, Wide("nope"), "22018"},
        {"binary 01", SQL_C_BINARY, {1}, "t"},
        {"binary 02", SQL_C_BINARY, {2}, "22003"},
    };
    std::string want;
    int id = 0;
    for (const BitCase &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const SQLRETURN rc = Insert(id, "b", c.cType, SQL_BIT, c.value);
        const std::string state = Diag(SQL_HANDLE_STMT, st);
        const std::string w = c.want;
        if (w == "t" || w == "f") {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + (w == "t" ? "true" : "false");
        } else if (w == "01S07") {
            EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(state, "01S07");
            want += (want.empty() ? "" : ",") + std::to_string(id) + ":" +
                    (std::string(c.stored) == "t" ? "true" : "false");
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(state, w) << Diags(SQL_HANDLE_STMT, st);
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }
    EXPECT_EQ(Stored("b"), want);
}

// Bit values in arrays: each set is judged by itself; a fraction shows as
// success with information, a refused value fails its own set and the
// array stops there, as a value the server refuses does.
TEST_P(Values, BitArraysJudgeEachSet)
{
    struct Case {
        std::vector<std::string> texts;
        SQLRETURN rc;
        const char *state;
        const char *statuses;
        SQLULEN processed;
        const char *stored;
    };
    const Case cases[] = {
        {{"1", "0", "1"}, SQL_SUCCESS, "", "SSS", 3, "1:true,2:false,3:true"},
        {{"1", "1.5", "0"}, SQL_SUCCESS_WITH_INFO, "01S07", "SIS", 3, "1:true,2:true,3:false"},
        {{"0.5", "0", "yess", "1", "1"}, SQL_ERROR, "22018", "ISEUU", 3, "1:false,2:false"},
        {{"1", "2", "0"}, SQL_ERROR, "22003", "SEU", 2, "1:true"},
        {{"-1", "0"}, SQL_ERROR, "22003", "EU", 1, "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statuses);
        PgPsql(g_pg, "delete from " + t);
        BindIdsAndTexts(c.texts, 8, SQL_BIT, 1);
        EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, b) values (?, ?)"), SQL_NTS), c.rc)
            << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), c.state);
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_EQ(processed, c.processed);
        EXPECT_EQ(Stored("b"), c.stored);
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

// Boolean words bound as SQL_BIT of column size 1 (what SQLColumns gives a
// boolean column) in arrays, narrow and wide, column-wise and row-wise: each
// set stores its word's value; a set whose text is neither a number nor a
// word fails with 22018, the sets before it run and the rest are unused.
TEST_P(Values, BooleanWordsInArrays)
{
    struct Case {
        std::vector<std::string> texts;
        SQLRETURN rc;
        const char *state;
        const char *statuses;
        SQLULEN processed;
        const char *stored;
    };
    const Case cases[] = {
        {{"T", "F", "TRUE", "FALSE", " yes ", "No", "on", "OFF", "1", "0", "y", "n"}, SQL_SUCCESS, "",
         "SSSSSSSSSSSS", 12,
         "1:true,2:false,3:true,4:false,5:true,6:false,7:true,8:false,9:true,10:false,11:true,12:false"},
        {{"t", "of", "o", "y"}, SQL_ERROR, "22018", "SSEU", 3, "1:true,2:false"},
        {{"1.5", "f", "maybe", "t"}, SQL_ERROR, "22018", "ISEU", 3, "1:true,2:false"},
        {{"NA", "true"}, SQL_ERROR, "22018", "EU", 1, "-"},
    };
    constexpr size_t kWidth = 8;  // characters of a text, its terminator included
    struct NarrowRow {
        SQLINTEGER id;
        char text[kWidth];
        SQLLEN len;
    };
    struct WideRow {
        SQLINTEGER id;
        SQLWCHAR text[kWidth];
        SQLLEN len;
    };
    for (bool wide : {false, true}) {
        for (bool rowWise : {false, true}) {
            for (const Case &c : cases) {
                SCOPED_TRACE(std::string(wide ? "wide" : "narrow") + (rowWise ? " row-wise " : " column-wise ") +
                             c.statuses);
                PgPsql(g_pg, "delete from " + t);
                const size_t n = c.texts.size();
                const SQLSMALLINT cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
                const SQLLEN textBytes = static_cast<SQLLEN>(kWidth * (wide ? sizeof(SQLWCHAR) : 1));
                // Column-wise: one array per parameter; row-wise: one record per set.
                std::vector<SQLINTEGER> ids(n);
                std::vector<SQLWCHAR> wideTexts(n * kWidth, 0);
                std::vector<char> narrowTexts(n * kWidth, 0);
                std::vector<SQLLEN> lens(n, SQL_NTS);
                std::vector<NarrowRow> narrowRows(n);
                std::vector<WideRow> wideRows(n);
                for (size_t i = 0; i < n; ++i) {
                    ASSERT_LT(c.texts[i].size(), kWidth);
                    ids[i] = static_cast<SQLINTEGER>(i + 1);
                    narrowRows[i] = NarrowRow{ids[i], {}, SQL_NTS};
                    wideRows[i] = WideRow{ids[i], {}, SQL_NTS};
                    for (size_t k = 0; k < c.texts[i].size(); ++k) {
                        narrowTexts[i * kWidth + k] = narrowRows[i].text[k] = c.texts[i][k];
                        wideTexts[i * kWidth + k] = wideRows[i].text[k] = static_cast<unsigned char>(c.texts[i][k]);
                    }
                }
                SQLFreeStmt(st, SQL_RESET_PARAMS);
                BindArrays(n);
                SQLPOINTER idPtr = ids.data(), textPtr = wide ? static_cast<SQLPOINTER>(wideTexts.data())
                                                               : static_cast<SQLPOINTER>(narrowTexts.data());
                SQLLEN *lenPtr = lens.data();
                SQLULEN bindType = SQL_PARAM_BIND_BY_COLUMN;
                if (rowWise && wide) {
                    idPtr = &wideRows[0].id;
                    textPtr = wideRows[0].text;
                    lenPtr = &wideRows[0].len;
                    bindType = sizeof(WideRow);
                } else if (rowWise) {
                    idPtr = &narrowRows[0].id;
                    textPtr = narrowRows[0].text;
                    lenPtr = &narrowRows[0].len;
                    bindType = sizeof(NarrowRow);
                }
                ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(bindType), 0),
                          SQL_SUCCESS);
                ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, idPtr, 0, nullptr),
                          SQL_SUCCESS);
                ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, cType, SQL_BIT, 1, 0, textPtr, textBytes, lenPtr),
                          SQL_SUCCESS);
                EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, b) values (?, ?)"), SQL_NTS), c.rc)
                    << Diags(SQL_HANDLE_STMT, st);
                EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), c.state) << Diags(SQL_HANDLE_STMT, st);
                EXPECT_EQ(Statuses(), c.statuses);
                EXPECT_EQ(processed, c.processed);
                EXPECT_EQ(Stored("b"), c.stored);
                SQLFreeStmt(st, SQL_CLOSE);
                SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0);
            }
        }
    }
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
}

// A boolean word given at execution time (SQLPutData) for a SQL_BIT
// parameter stores its value as a bound one does; text that is no word is
// refused with 22018 and nothing is stored.
TEST_P(Values, BooleanWordsAtExecution)
{
    struct Case {
        SQLSMALLINT cType;
        std::vector<uint8_t> value;
        const char *want;  // "t", "f" or the SQLSTATE
    } cases[] = {
        {SQL_C_CHAR, Text("yes"), "t"},   {SQL_C_CHAR, Text(" OFF"), "f"}, {SQL_C_CHAR, Text("1"), "t"},
        {SQL_C_CHAR, Text("o"), "22018"}, {SQL_C_WCHAR, Wide("F"), "f"},   {SQL_C_WCHAR, Wide("True"), "t"},
        {SQL_C_WCHAR, Wide("yess"), "22018"},
    };
    std::string want;
    int id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE(id);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        SQLINTEGER key = id;
        SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.cType, SQL_BIT, 1, 0, reinterpret_cast<SQLPOINTER>(2), 0,
                                   &atExec),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, b) values (?, ?)"), SQL_NTS), SQL_NEED_DATA)
            << Diags(SQL_HANDLE_STMT, st);
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
        std::vector<uint8_t> value = c.value;
        ASSERT_EQ(SQLPutData(st, value.data(), static_cast<SQLLEN>(value.size())), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        const SQLRETURN rc = SQLParamData(st, &token);
        const std::string w = c.want;
        if (w == "t" || w == "f") {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + (w == "t" ? "true" : "false");
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), w) << Diags(SQL_HANDLE_STMT, st);
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }
    EXPECT_EQ(Stored("b"), want);
}

// Arrays of numbers bound as SQL_BIT store what single executes store: a
// 64-bit integer is judged whole (2^32 is out of range, not false by its
// first digit) and a double's fraction shows on its own set.
TEST_P(Values, BitArraysOfNumbersJudgeEachSet)
{
    struct Case {
        SQLSMALLINT cType;
        std::vector<std::vector<uint8_t>> values;
        SQLRETURN rc;
        const char *state;
        const char *statuses;
        SQLULEN processed;
        const char *stored;
    };
    const Case cases[] = {
        {SQL_C_SBIGINT, {Of<int64_t>(1), Of<int64_t>(0), Of<int64_t>(1)}, SQL_SUCCESS, "", "SSS", 3,
         "1:true,2:false,3:true"},
        {SQL_C_SBIGINT, {Of<int64_t>(1), Of<int64_t>(0), Of<int64_t>(int64_t(1) << 32), Of<int64_t>(1)}, SQL_ERROR,
         "22003", "SSEU", 3, "1:true,2:false"},
        {SQL_C_UBIGINT, {Of<uint64_t>(255), Of<uint64_t>(1)}, SQL_ERROR, "22003", "EU", 1, "-"},
        {SQL_C_DOUBLE, {Of<double>(1.0), Of<double>(1.5), Of<double>(0.0)}, SQL_SUCCESS_WITH_INFO, "01S07", "SIS",
         3, "1:true,2:true,3:false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statuses);
        PgPsql(g_pg, "delete from " + t);
        const size_t n = c.values.size();
        const size_t width = c.values[0].size();
        arrayIds.resize(n);
        std::vector<uint8_t> values;
        for (size_t i = 0; i < n; ++i) {
            arrayIds[i] = static_cast<SQLINTEGER>(i + 1);
            values.insert(values.end(), c.values[i].begin(), c.values[i].end());
        }
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        BindArrays(n);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, arrayIds.data(), 0,
                                   nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.cType, SQL_BIT, 1, 0, values.data(),
                                   static_cast<SQLLEN>(width), nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, b) values (?, ?)"), SQL_NTS), c.rc)
            << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), c.state);
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_EQ(processed, c.processed);
        EXPECT_EQ(Stored("b"), c.stored);
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

// Hexadecimal text for a binary column: wide text is pairs of hexadecimal
// digits as narrow text is; text that is not is refused with 22018.
TEST_P(Values, WideHexTextForBinaryColumnsIsReadAsBytes)
{
    struct Case {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::vector<uint8_t> value;
        const char *want;  // stored bytes as hex, else the SQLSTATE
    };
    const Case cases[] = {
        {SQL_C_CHAR, SQL_VARBINARY, Text("0aff"), "0aff"},
        {SQL_C_CHAR, SQL_VARBINARY, Text(""), ""},
        {SQL_C_WCHAR, SQL_VARBINARY, Wide("0aff"), "0aff"},
        {SQL_C_WCHAR, SQL_BINARY, Wide("00FF10"), "00ff10"},
        {SQL_C_WCHAR, SQL_LONGVARBINARY, Wide("cafe"), "cafe"},
        {SQL_C_WCHAR, SQL_VARBINARY, Wide(""), ""},
        {SQL_C_WCHAR, SQL_VARBINARY, Wide("0a f"), "22018"},
        {SQL_C_WCHAR, SQL_VARBINARY, Wide("abc"), "22018"},
        {SQL_C_WCHAR, SQL_VARBINARY, {0xE9, 0x00, 0xE9, 0x00}, "22018"},  // "éé"
        {SQL_C_WCHAR, SQL_VARBINARY, {0x30, 0xFF, 0x30, 0x00}, "22018"},  // U+FF30 is no digit
    };
    std::string want;
    int id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE(id);
        const SQLRETURN rc = Insert(id, "bin", c.cType, c.sqlType, c.value, 16);
        if (std::string(c.want).size() == 5 && c.want[0] == '2') {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), c.want) << Diags(SQL_HANDLE_STMT, st);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + "\\x" + c.want;
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }
    EXPECT_EQ(Stored("bin"), want);

    // In an array of wide texts every set is converted the same way.
    PgPsql(g_pg, "delete from " + t);
    constexpr int n = 3;
    SQLINTEGER ids[n] = {1, 2, 3};
    SQLWCHAR hex[n][8] = {{u'0', u'A', u'f', u'F', 0}, {0}, {u'1', u'2', 0}};
    SQLLEN lens[n] = {SQL_NTS, SQL_NTS, SQL_NTS};
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    BindArrays(n);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_VARBINARY, 8, 0, hex, sizeof hex[0], lens),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, bin) values (?, ?)"), SQL_NTS), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Statuses(), "SSS");
    EXPECT_EQ(Stored("bin"), "1:\\x0aff,2:\\x,3:\\x12");
}

// A double or float sent for a NUMERIC or DECIMAL column is the shortest
// decimal that reads back as the same value, with none of its digits lost.
TEST_P(Values, FloatingPointForNumericKeepsEveryDigit)
{
    struct Case {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::vector<uint8_t> value;
        const char *stored;
    };
    const Case cases[] = {
        {SQL_C_DOUBLE, SQL_NUMERIC, Of<double>(9007199254740992.0), "9007199254740992"},
        {SQL_C_DOUBLE, SQL_NUMERIC, Of<double>(1234567.891011121314), "1234567.8910111212"},
        {SQL_C_DOUBLE, SQL_DECIMAL, Of<double>(0.1), "0.1"},
        {SQL_C_DOUBLE, SQL_DECIMAL, Of<double>(-2.5e-10), "-0.00000000025"},
        {SQL_C_DOUBLE, SQL_NUMERIC, Of<double>(1e20), "100000000000000000000"},
        {SQL_C_DOUBLE, SQL_NUMERIC, Of<double>(123456789012345678.0), "123456789012345680"},
        {SQL_C_FLOAT, SQL_NUMERIC, Of<float>(0.1f), "0.1"},
        {SQL_C_FLOAT, SQL_DECIMAL, Of<float>(16777217.0f), "16777216"},
        {SQL_C_FLOAT, SQL_NUMERIC, Of<float>(1.1f), "1.1"},
    };
    std::string want;
    int id = 0;
    for (const Case &c : cases) {
        ++id;
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(Insert(id, "n", c.cType, c.sqlType, c.value, 40, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + c.stored;
        SQLFreeStmt(st, SQL_CLOSE);
    }
    EXPECT_EQ(Stored("n"), want);
    // A column of a given scale still rounds as the server rounds.
    EXPECT_EQ(Insert(100, "r", SQL_C_DOUBLE, SQL_NUMERIC, Of<double>(1234567.891011121314), 12, 2), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(PgPsql(g_pg, "select r from " + t + " where id = 100"), "1234567.89");
    SQLFreeStmt(st, SQL_CLOSE);
    EXPECT_EQ(Insert(101, "n", SQL_C_DOUBLE, SQL_NUMERIC, Of<double>(1.0 / 0.0), 40, 0), SQL_ERROR);
    EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "22003") << Diags(SQL_HANDLE_STMT, st);
}

// Hexadecimal text that is none in one set of an array: the sets before it
// run, its own set fails with 22018, the rest are unused, and the statuses
// and the processed count say so; under manual commit the transaction stays
// usable and keeps the sets that ran.
TEST_P(Values, ConversionErrorFailsOnlyItsOwnSet)
{
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual commit" : "autocommit");
        PgPsql(g_pg, "delete from " + t);
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                  SQL_SUCCESS);
        constexpr int n = 6;
        SQLINTEGER ids[n] = {1, 2, 3, 4, 5, 6};
        char hex[n][8] = {"0a", "ff", "\\xzz", "10", "", "20"};
        SQLLEN lens[n] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        BindArrays(n);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARBINARY, 8, 0, hex, 8, lens),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " (id, bin) values (?, ?)"), SQL_NTS), SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(st), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "22018") << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Statuses(), "SSEUUU");
        EXPECT_EQ(processed, 3u);
        if (manual) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, dbc);
        }
        EXPECT_EQ(Stored("bin"), "1:\\x0a,2:\\xff");

        // The bad value in the first set: nothing runs.
        std::strcpy(hex[0], "0g");
        std::strcpy(hex[2], "33");
        EXPECT_EQ(SQLExecute(st), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "22018");
        EXPECT_EQ(Statuses(), "EUUUUU");
        EXPECT_EQ(processed, 1u);

        // Once mended, the whole array runs.
        std::strcpy(hex[0], "01");
        PgPsql(g_pg, "delete from " + t);
        if (manual)
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
        EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Statuses(), "SSSSSS");
        EXPECT_EQ(processed, 6u);
        if (manual) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
        }
        EXPECT_EQ(Stored("bin"), "1:\\x01,2:\\xff,3:\\x33,4:\\x10,5:\\x,6:\\x20");
        SQLFreeStmt(st, SQL_CLOSE);
        SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Other values the driver converts itself fail their own set the same way:
// a malformed date escape (22007) and a bit that is neither a number nor a
// boolean word (22018).
TEST_P(Values, OtherConversionErrorsFailOnlyTheirSet)
{
    struct Case {
        SQLSMALLINT sqlType;
        const char *column;
        std::vector<std::string> texts;
        const char *state;
        const char *statuses;
        const char *stored;
    };
    const Case cases[] = {
        {SQL_TYPE_DATE, "d", {"{d '2024-03-15'}", "{d '2024-02-30x'}", "{d '2024-03-16'}"}, "22007", "SEU",
         "1:2024-03-15"},
        {SQL_BIT, "b", {"0", "1", "1", "o"}, "22018", "SSSE", "1:false,2:true,3:true"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        PgPsql(g_pg, "delete from " + t);
        BindIdsAndTexts(c.texts, 24, c.sqlType, 10);
        EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, " + c.column + ") values (?, ?)"), SQL_NTS),
                  SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), c.state) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Statuses(), c.statuses);
        EXPECT_EQ(processed, std::string(c.statuses).find('E') + 1);
        EXPECT_EQ(Stored(c.column), c.stored);
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

SQL_DATE_STRUCT Date(int y, int m, int d)
{
    return SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
}

SQL_TIME_STRUCT Time(int h, int m, int s)
{
    return SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(s)};
}

SQL_TIMESTAMP_STRUCT Stamp(int y, int mo, int d, int h, int mi, int s, unsigned fraction)
{
    return SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y),  static_cast<SQLUSMALLINT>(mo),
                                static_cast<SQLUSMALLINT>(d), static_cast<SQLUSMALLINT>(h),
                                static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(s), fraction};
}

struct ConvCase {
    const char *name;
    SQLSMALLINT cType;
    std::vector<uint8_t> value;
    SQLSMALLINT sqlType;
    SQLULEN size;
    const char *column;
    const char *want;  // the column's text as stored, or the SQLSTATE
};

// Runs each case as one insert and compares what was stored or answered.
void RunConversions(Values &v, std::vector<ConvCase> cases);

// Dates, times and timestamps (ODBC 3 and ODBC 2 C types) bound as every
// character SQL type: their ODBC text with the fraction the value has, into
// a text column and into columns of their own type; 22001 when the column
// size given is too small for the text (0 sets no limit); 22007 for a
// value that is no date or time.
TEST_P(Values, DateTimesAsText)
{
    const auto day = Of(Date(2024, 2, 29));
    const auto noon = Of(Time(23, 59, 58));
    const auto whole = Of(Stamp(2024, 2, 29, 23, 59, 58, 0));
    const auto hundredths = Of(Stamp(2024, 2, 29, 23, 59, 58, 120000000));
    const auto nano = Of(Stamp(1999, 12, 31, 0, 0, 1, 1));
    RunConversions(*this, {
        {"date char", SQL_C_TYPE_DATE, day, SQL_CHAR, 10, "tx", "2024-02-29"},
        {"date varchar", SQL_C_TYPE_DATE, day, SQL_VARCHAR, 40, "tx", "2024-02-29"},
        {"date longvarchar", SQL_C_TYPE_DATE, day, SQL_LONGVARCHAR, 0, "tx", "2024-02-29"},
        {"date wchar", SQL_C_TYPE_DATE, day, SQL_WCHAR, 10, "tx", "2024-02-29"},
        {"date wvarchar", SQL_C_TYPE_DATE, day, SQL_WVARCHAR, 10, "tx", "2024-02-29"},
        {"date wlongvarchar", SQL_C_TYPE_DATE, day, SQL_WLONGVARCHAR, 0, "tx", "2024-02-29"},
        {"date varchar 9", SQL_C_TYPE_DATE, day, SQL_VARCHAR, 9, "tx", "22001"},
        {"date wvarchar 9", SQL_C_TYPE_DATE, day, SQL_WVARCHAR, 9, "tx", "22001"},
        {"date into date", SQL_C_TYPE_DATE, day, SQL_VARCHAR, 10, "d", "2024-02-29"},
        {"odbc2 date", SQL_C_DATE, day, SQL_VARCHAR, 10, "tx", "2024-02-29"},
        {"date february 30", SQL_C_TYPE_DATE, Of(Date(2023, 2, 29)), SQL_VARCHAR, 10, "tx", "22007"},
        {"time varchar", SQL_C_TYPE_TIME, noon, SQL_VARCHAR, 8, "tx", "23:59:58"},
        {"time wlongvarchar", SQL_C_TYPE_TIME, noon, SQL_WLONGVARCHAR, 0, "tx", "23:59:58"},
        {"time char 7", SQL_C_TYPE_TIME, noon, SQL_CHAR, 7, "tx", "22001"},
        {"time into time", SQL_C_TYPE_TIME, noon, SQL_WVARCHAR, 8, "tm", "23:59:58"},
        {"odbc2 time", SQL_C_TIME, noon, SQL_LONGVARCHAR, 0, "tx", "23:59:58"},
        {"time hour 24", SQL_C_TYPE_TIME, Of(Time(24, 0, 1)), SQL_VARCHAR, 8, "tx", "22007"},
        {"timestamp whole", SQL_C_TYPE_TIMESTAMP, whole, SQL_VARCHAR, 19, "tx", "2024-02-29 23:59:58"},
        {"timestamp .12", SQL_C_TYPE_TIMESTAMP, hundredths, SQL_VARCHAR, 22, "tx", "2024-02-29 23:59:58.12"},
        {"timestamp .12 in 21", SQL_C_TYPE_TIMESTAMP, hundredths, SQL_CHAR, 21, "tx", "22001"},
        {"timestamp whole in 18", SQL_C_TYPE_TIMESTAMP, whole, SQL_WCHAR, 18, "tx", "22001"},
        {"timestamp 1 ns", SQL_C_TYPE_TIMESTAMP, nano, SQL_WLONGVARCHAR, 0, "tx", "1999-12-31 00:00:01.000000001"},
        {"timestamp into timestamp", SQL_C_TYPE_TIMESTAMP, hundredths, SQL_VARCHAR, 0, "ts", "2024-02-29 23:59:58.12"},
        {"odbc2 timestamp", SQL_C_TIMESTAMP, whole, SQL_WVARCHAR, 26, "tx", "2024-02-29 23:59:58"},
        {"timestamp month 0", SQL_C_TYPE_TIMESTAMP, Of(Stamp(2024, 0, 1, 0, 0, 0, 0)), SQL_VARCHAR, 0, "tx",
         "22007"},
    });
}

// Binary values for SQL types whose values ODBC carries in a fixed form:
// the bytes of a DATE_STRUCT, TIME_STRUCT or TIMESTAMP_STRUCT (any other
// length is 22003), and the characters of a NUMERIC or DECIMAL.
TEST_P(Values, BinaryAsDateTimesAndNumerics)
{
    RunConversions(*this, {
        {"date struct", SQL_C_BINARY, Of(Date(2024, 2, 29)), SQL_TYPE_DATE, 10, "d", "2024-02-29"},
        {"time struct", SQL_C_BINARY, Of(Time(7, 8, 9)), SQL_TYPE_TIME, 8, "tm", "07:08:09"},
        {"timestamp struct", SQL_C_BINARY, Of(Stamp(2024, 2, 29, 7, 8, 9, 250000000)), SQL_TYPE_TIMESTAMP, 26,
         "ts", "2024-02-29 07:08:09.25"},
        {"4 bytes as date", SQL_C_BINARY, Of<int32_t>(1), SQL_TYPE_DATE, 10, "d", "22003"},
        {"date struct as timestamp", SQL_C_BINARY, Of(Date(2024, 2, 29)), SQL_TYPE_TIMESTAMP, 26, "ts", "22003"},
        {"april 31", SQL_C_BINARY, Of(Date(2024, 4, 31)), SQL_TYPE_DATE, 10, "d", "22007"},
        {"numeric text", SQL_C_BINARY, Text("-123.45"), SQL_NUMERIC, 12, "r", "-123.45"},
        {"decimal text", SQL_C_BINARY, Text("7"), SQL_DECIMAL, 12, "r", "7.00"},
        {"not a number", SQL_C_BINARY, Text("12x"), SQL_NUMERIC, 12, "r", "22018"},
        {"inner NUL", SQL_C_BINARY, {'1', 0, '2'}, SQL_NUMERIC, 12, "r", "22018"},
    });
}

// Timestamps as text in an array: each set is judged by its own text, so
// the one whose fraction makes it longer than the column size fails alone.
TEST_P(Values, DateTimeTextArraysJudgeEachSet)
{
    const SQL_TIMESTAMP_STRUCT stamps[] = {Stamp(2024, 1, 2, 3, 4, 5, 0), Stamp(2024, 1, 2, 3, 4, 5, 500000000),
                                           Stamp(2024, 1, 2, 3, 4, 5, 125000000), Stamp(2024, 1, 2, 3, 4, 6, 0)};
    const SQLINTEGER ids[] = {1, 2, 3, 4};
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    BindArrays(4);
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, const_cast<SQLINTEGER *>(ids),
                               0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_VARCHAR, 21, 0,
                               const_cast<SQL_TIMESTAMP_STRUCT *>(stamps), 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, tx) values (?, ?)"), SQL_NTS), SQL_ERROR);
    EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "22001") << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Statuses(), "SSEU");
    EXPECT_EQ(processed, 3u);
    EXPECT_EQ(Stored("tx"), "1:2024-01-02 03:04:05,2:2024-01-02 03:04:05.5");
    SQLFreeStmt(st, SQL_CLOSE);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
}

void RunConversions(Values &v, std::vector<ConvCase> cases)
{
    int id = 0;
    for (const ConvCase &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const SQLRETURN rc = v.Insert(id, c.column, c.cType, c.sqlType, c.value, c.size);
        const std::string w = c.want;
        const bool state = w.size() == 5 && w.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ") == w.npos &&
                           w.find_first_not_of("0123456789") != 0;
        if (state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(Diag(SQL_HANDLE_STMT, v.Stmt()), w) << Diags(SQL_HANDLE_STMT, v.Stmt());
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, v.Stmt());
        }
        SQLFreeStmt(v.Stmt(), SQL_CLOSE);
        const std::string stored = PgPsql(g_pg, std::string("select coalesce((select ") + c.column +
                                                    "::text from " + v.Table() + " where id = " + std::to_string(id) +
                                                    "), '-')");
        EXPECT_EQ(stored, state ? "-" : w);
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Values, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
