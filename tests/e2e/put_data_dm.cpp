// Values of fixed-size C types given at execution through unixODBC with both
// libraries: SQLPutData takes the C type's size from its data whatever its
// length says (0, 1, 2, the size, SQL_NTS), so the server stores the value
// the application holds; SQL_NULL_DATA still stores a NULL; a second piece
// of such a value is HY019 and nothing is stored; text and binary pieces
// keep their lengths.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diag;
using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new conntest::SchemaEnv(g_pg, "krs_pd"));

template <class T>
std::vector<uint8_t> Of(const T &v)
{
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

SQL_NUMERIC_STRUCT Numeric(uint64_t mantissa, int8_t scale, bool negative)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = 12;
    n.scale = scale;
    n.sign = negative ? 0 : 1;
    for (int i = 0; i < 8; ++i)
        n.val[i] = static_cast<SQLCHAR>(mantissa >> (8 * i));
    return n;
}

// One C type's value, the column it goes to and the server's text of it.
struct Fixed {
    const char *name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    const char *column;
    std::vector<uint8_t> value;
    const char *text;
};

std::vector<Fixed> FixedCases()
{
    const SQLGUID guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    const DATE_STRUCT day{2024, 3, 15};
    const TIME_STRUCT time{10, 20, 30};
    const TIMESTAMP_STRUCT ts{2024, 3, 15, 10, 20, 30, 0};
    return {
        {"slong", SQL_C_SLONG, SQL_INTEGER, 0, 0, "i4", Of(int32_t(123456)), "123456"},
        {"long", SQL_C_LONG, SQL_INTEGER, 0, 0, "i4", Of(int32_t(-7654321)), "-7654321"},
        {"ulong", SQL_C_ULONG, SQL_BIGINT, 0, 0, "i8", Of(uint32_t(4000000000u)), "4000000000"},
        {"short", SQL_C_SHORT, SQL_SMALLINT, 0, 0, "i2", Of(int16_t(-12345)), "-12345"},
        {"sshort", SQL_C_SSHORT, SQL_SMALLINT, 0, 0, "i2", Of(int16_t(23456)), "23456"},
        {"ushort", SQL_C_USHORT, SQL_INTEGER, 0, 0, "i4", Of(uint16_t(65000)), "65000"},
        {"tinyint", SQL_C_TINYINT, SQL_SMALLINT, 0, 0, "i2", Of(int8_t(-100)), "-100"},
        {"stinyint", SQL_C_STINYINT, SQL_SMALLINT, 0, 0, "i2", Of(int8_t(-101)), "-101"},
        {"utinyint", SQL_C_UTINYINT, SQL_SMALLINT, 0, 0, "i2", Of(uint8_t(200)), "200"},
        {"sbigint", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, "i8", Of(int64_t(-123456789012345)), "-123456789012345"},
        {"ubigint", SQL_C_UBIGINT, SQL_BIGINT, 0, 0, "i8", Of(uint64_t(9123456789012345678u)),
         "9123456789012345678"},
        {"float", SQL_C_FLOAT, SQL_REAL, 0, 0, "f4", Of(2.5f), "2.5"},
        {"double", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, "f8", Of(-2.5), "-2.5"},
        {"bit", SQL_C_BIT, SQL_BIT, 1, 0, "b", Of(uint8_t(1)), "true"},
        {"double as bit", SQL_C_DOUBLE, SQL_BIT, 1, 0, "b", Of(1.0), "true"},
        {"float as bit", SQL_C_FLOAT, SQL_BIT, 1, 0, "b", Of(1.0f), "true"},
        {"slong as bit", SQL_C_SLONG, SQL_BIT, 1, 0, "b", Of(int32_t(256)), "22003"},
        {"numeric", SQL_C_NUMERIC, SQL_NUMERIC, 12, 2, "n", Of(Numeric(1234567, 2, true)), "-12345.67"},
        {"guid", SQL_C_GUID, SQL_GUID, 36, 0, "u", Of(guid), "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"date", SQL_C_DATE, SQL_TYPE_DATE, 10, 0, "d", Of(day), "2024-03-15"},
        {"type_date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, "d", Of(day), "2024-03-15"},
        {"time", SQL_C_TIME, SQL_TYPE_TIME, 8, 0, "t", Of(time), "10:20:30"},
        {"type_time", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, "t", Of(time), "10:20:30"},
        {"timestamp", SQL_C_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, "ts", Of(ts), "2024-03-15 10:20:30"},
        {"type_timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0, "ts", Of(ts), "2024-03-15 10:20:30"},
    };
}

class PutData : public conntest::DsnStatement {
protected:
    std::string t;
    int id = 0;

    void SetUp() override
    {
        DsnStatement::SetUp();
        if (HasFatalFailure())
            return;
        t = std::string("krs_pd.v_") + GetParam();
        PgPsql(g_pg, "drop table if exists " + t + "; create table " + t +
                         " (id int primary key, i2 smallint, i4 int, i8 bigint, f4 real, f8 float8, b boolean,"
                         " n numeric(12,2), u uuid, d date, t time, ts timestamp, tx text, by bytea)");
    }
    // Binds the next id and the C type's value given at execution, inserts
    // them into `column` and answers the SQLParamData that names the value
    // (its token in *token).
    SQLRETURN Start(const Fixed &c, const char *column, SQLPOINTER *token)
    {
        SQLFreeStmt(st, SQL_CLOSE);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        ++id;
        key = id;
        atExec = SQL_DATA_AT_EXEC;
        EXPECT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits,
                                   reinterpret_cast<SQLPOINTER>(2), 0, &atExec),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        const SQLRETURN rc =
            SQLExecDirect(st, Sql("insert into " + t + " (id, " + column + ") values (?, ?)"), SQL_NTS);
        EXPECT_EQ(rc, SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
        if (rc != SQL_NEED_DATA)
            return rc;
        return SQLParamData(st, token);
    }
    // The row of the last id is to read `want` ("null" for a NULL, "-" for
    // no row), checked by CheckStored with the label of the case.
    void Expect(const std::string &label, const std::string &want) { expected.push_back({id, label, want}); }
    // Reads every row back in one query and checks what Expect recorded.
    void CheckStored()
    {
        const std::string all = PgPsql(
            g_pg, "select string_agg(id || '=' || coalesce(i2::text, i4::text, i8::text, f4::text, f8::text, b::text,"
                  " n::text, u::text, d::text, t::text, ts::text, tx::text, by::text, 'null'), '|' order by id) from " +
                      t);
        std::map<int, std::string> rows;
        size_t at = 0;
        while (at < all.size()) {
            size_t end = all.find('|', at);
            if (end == std::string::npos)
                end = all.size();
            const std::string row = all.substr(at, end - at);
            const size_t eq = row.find('=');
            if (eq != std::string::npos)
                rows[std::stoi(row.substr(0, eq))] = row.substr(eq + 1);
            at = end + 1;
        }
        for (const Expected &e : expected) {
            const auto it = rows.find(e.id);
            EXPECT_EQ(it == rows.end() ? "-" : it->second, e.want) << e.label;
        }
        expected.clear();
    }

private:
    struct Expected {
        int id;
        std::string label;
        std::string want;
    };
    std::vector<Expected> expected;
    SQLINTEGER key = 0;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
};

// Every fixed-size C type with the lengths applications pass: the server
// stores the whole value each time (or refuses it with the SQLSTATE the
// bound value gets).
TEST_P(PutData, FixedSizeValuesIgnoreTheirLength)
{
    for (const Fixed &c : FixedCases()) {
        const SQLLEN lengths[] = {0, 1, 2, static_cast<SQLLEN>(c.value.size()), SQL_NTS};
        for (SQLLEN len : lengths) {
            const std::string label = std::string(c.name) + " length " + std::to_string(len);
            SCOPED_TRACE(label);
            SQLPOINTER token = nullptr;
            ASSERT_EQ(Start(c, c.column, &token), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(token, reinterpret_cast<SQLPOINTER>(2));
            // The value alone in a block of its size.
            std::vector<uint8_t> value = c.value;
            ASSERT_EQ(SQLPutData(st, value.data(), len), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            const SQLRETURN rc = SQLParamData(st, &token);
            const std::string want = c.text;
            if (want == "22003") {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), want) << Diags(SQL_HANDLE_STMT, st);
                Expect(label, "-");
            } else {
                EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
                Expect(label, want);
            }
        }
    }
    CheckStored();
}

// A second piece of a fixed-size value is HY019 and the insert does not
// run; SQL_NULL_DATA as the one piece stores a NULL.
TEST_P(PutData, FixedSizeValuesComeInOnePiece)
{
    for (const Fixed &c : FixedCases()) {
        SCOPED_TRACE(c.name);
        SQLPOINTER token = nullptr;
        ASSERT_EQ(Start(c, c.column, &token), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
        std::vector<uint8_t> value = c.value;
        ASSERT_EQ(SQLPutData(st, value.data(), static_cast<SQLLEN>(value.size())), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLPutData(st, value.data(), static_cast<SQLLEN>(value.size())), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "HY019") << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_CLOSE);
        Expect(std::string(c.name) + " in two pieces", "-");

        ASSERT_EQ(Start(c, c.column, &token), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLPutData(st, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        Expect(std::string(c.name) + " NULL", "null");
    }
    CheckStored();
}

// Text and binary pieces are as long as their lengths say, and join.
TEST_P(PutData, TextAndBinaryPiecesKeepTheirLengths)
{
    const struct Case {
        const char *name;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        const char *column;
        std::vector<std::pair<std::vector<uint8_t>, SQLLEN>> pieces;
        const char *text;
    } cases[] = {
        {"char", SQL_C_CHAR, SQL_VARCHAR, "tx", {{{'a', 'b', 'c', 'd', 0}, 2}, {{'x', 'y', 0}, SQL_NTS}, {{'z'}, 0}}, "abxy"},
        {"wchar", SQL_C_WCHAR, SQL_WVARCHAR, "tx", {{{'q', 0, 'r', 0, 's', 0}, 2}, {{'t', 0, 0, 0}, SQL_NTS}}, "qt"},
        {"binary", SQL_C_BINARY, SQL_VARBINARY, "by", {{{1, 2, 3, 4}, 3}, {{0xff, 0xee}, 1}}, "\\x010203ff"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Fixed as{c.name, c.cType, c.sqlType, 20, 0, c.column, {}, c.text};
        SQLPOINTER token = nullptr;
        ASSERT_EQ(Start(as, c.column, &token), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
        for (const auto &p : c.pieces) {
            std::vector<uint8_t> piece = p.first;
            ASSERT_EQ(SQLPutData(st, piece.data(), p.second), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        }
        EXPECT_EQ(SQLParamData(st, &token), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        Expect(c.name, c.text);
    }
    CheckStored();
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, PutData, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
