// Text that the server would store changed or cut is refused before it is
// sent, through unixODBC with both libraries: invalid UTF-8 in an
// SQL_C_CHAR parameter and a lone surrogate in an SQL_C_WCHAR one answer
// 22018, a NUL inside a text parameter 22021, and nothing is stored; in an
// array that set fails alone after the sets before it ran.  Valid text
// (characters beyond U+FFFF too, and a character split between two
// SQLPutData pieces) is stored as it was; NULs that only end a value are its
// terminator; binary values keep every byte.  Statement text with invalid
// bytes (ANSI library) or a lone surrogate (SQLExecDirectW) answers 22021.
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

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new conntest::SchemaEnv(g_pg, "krs_tc"));

std::vector<uint8_t> Bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// UTF-16 units as the bytes of SQLWCHARs.
std::vector<uint8_t> Units(const std::vector<SQLWCHAR> &w)
{
    std::vector<uint8_t> b(w.size() * sizeof(SQLWCHAR));
    if (!w.empty())
        std::memcpy(b.data(), w.data(), b.size());
    return b;
}

constexpr SQLWCHAR kHigh = 0xD83C, kLow = 0xDF1C;  // U+1F31C

class TextChecks : public conntest::DsnStatement {
protected:
    void SetUp() override
    {
        DsnStatement::SetUp();
        if (HasFatalFailure())
            return;
        t = std::string("krs_tc.t_") + GetParam();
        PgPsql(g_pg, "drop table if exists " + t + "; create table " + t +
                         " (id int primary key, v text, n int, b bytea)");
    }
    bool Ansi() const { return std::string(GetParam()) == "krs_a"; }

    // Binds one value as parameter 2 (the id is parameter 1) with length
    // `len` (the value's size when 0 and not SQL_NTS) and inserts it.
    SQLRETURN Insert(int id, const char *column, SQLSMALLINT cType, SQLSMALLINT sqlType, std::vector<uint8_t> value,
                     SQLLEN len)
    {
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        key = id;
        length = len;
        value.resize(value.size() + 4);  // a terminator for SQL_NTS
        buf = value;
        EXPECT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, cType, sqlType, 100, 0, buf.data(),
                                   static_cast<SQLLEN>(buf.size()), &length),
                  SQL_SUCCESS);
        return SQLExecDirect(st, Sql("insert into " + t + " (id, " + column + ") values (?, ?)"), SQL_NTS);
    }
    // "id:hex" of every row's column as the server holds it, in id order.
    std::string Stored(const char *column = "v")
    {
        const std::string c = column;
        const std::string hex = c == "b"   ? "encode(b, 'hex')"
                                : c == "n" ? "n::text"
                                           : "encode(convert_to(v, 'UTF8'), 'hex')";
        return PgPsql(g_pg, "select coalesce(string_agg(id || ':' || coalesce(" + hex + ", 'null'), ',' order by id), "
                            "'-') from " + t);
    }
    // The statuses as a text: S success, E error, U unused.
    std::string Statuses() const
    {
        std::string out;
        for (SQLUSMALLINT s : status)
            out += s == SQL_PARAM_SUCCESS ? 'S' : s == SQL_PARAM_ERROR ? 'E' : s == SQL_PARAM_UNUSED ? 'U' : '?';
        return out;
    }

    std::string t;
    SQLINTEGER key = 0;
    SQLLEN length = 0;
    std::vector<uint8_t> buf;
    std::vector<SQLUSMALLINT> status;
    SQLULEN processed = 0;
};

struct ValueCase {
    const char *name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    const char *column;
    std::vector<uint8_t> value;
    SQLLEN len;          // SQL_NTS, or the bytes of the value
    const char *want;    // hex stored, or the SQLSTATE of the refusal
    const char *words;   // a part of the message of a refusal
};

// One execute per value: refused values store nothing and name the fault.
TEST_P(TextChecks, ValuesAreStoredWholeOrRefused)
{
    const std::vector<SQLWCHAR> pair = {'x', kHigh, kLow, 'z'};
    const ValueCase cases[] = {
        {"char invalid byte", SQL_C_CHAR, SQL_VARCHAR, "v", {'a', 0xff, 'b'}, 3, "22018", "byte 0xFF at offset 1"},
        {"char lone continuation", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("ab\x80"), 3, "22018", "offset 2"},
        {"char cut short", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("ab\xe2\x82"), 4, "22018", "offset 2"},
        {"char overlong", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("\xc0\xaf"), 2, "22018", "offset 0"},
        {"char encoded surrogate", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("\xed\xa0\x80"), 3, "22018", "0xED"},
        {"char above U+10FFFF", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("\xf4\x90\x80\x80"), 4, "22018", "0xF4"},
        {"char invalid, nts", SQL_C_CHAR, SQL_VARCHAR, "v", {'a', 0xff, 'b'}, SQL_NTS, "22018", "0xFF"},
        {"char invalid as long text", SQL_C_CHAR, SQL_LONGVARCHAR, "v", {'a', 0xff}, 2, "22018", "0xFF"},
        {"char NUL inside", SQL_C_CHAR, SQL_VARCHAR, "v", {'a', 'b', 0, 'c', 'd'}, 5, "22021", "NUL"},
        {"char NUL inside long text", SQL_C_CHAR, SQL_LONGVARCHAR, "v", {'a', 'b', 0, 'c', 'd'}, 5, "22021", "NUL"},
        {"char NUL inside a number", SQL_C_CHAR, SQL_INTEGER, "n", {'1', 0, '2'}, 3, "22018", "NUL"},
        {"wchar lone high", SQL_C_WCHAR, SQL_WVARCHAR, "v", Units({'a', kHigh, 'b'}), 6, "22018", ""},
        {"wchar lone low", SQL_C_WCHAR, SQL_WVARCHAR, "v", Units({'a', kLow}), 4, "22018", ""},
        {"wchar high at the end", SQL_C_WCHAR, SQL_WLONGVARCHAR, "v", Units({'a', kHigh}), 4, "22018", ""},
        {"wchar NUL inside", SQL_C_WCHAR, SQL_WVARCHAR, "v", Units({'a', 'b', 0, 'c', 'd'}), 10, "22021", ""},
        {"wchar NUL inside as varchar", SQL_C_WCHAR, SQL_VARCHAR, "v", Units({'a', 0, 'd'}), 6, "22021", ""},
        {"char ascii", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("ab"), 2, "6162", ""},
        {"char beyond U+FFFF", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("x\xf0\x9f\x8c\x9c z"), 7, "78f09f8c9c207a", ""},
        {"char two and three bytes", SQL_C_CHAR, SQL_LONGVARCHAR, "v", Bytes("\xc3\xa9\xe2\x82\xac"), 5,
         "c3a9e282ac", ""},
        {"char U+FFFD itself", SQL_C_CHAR, SQL_VARCHAR, "v", Bytes("\xef\xbf\xbd"), 3, "efbfbd", ""},
        {"char NUL ends the text", SQL_C_CHAR, SQL_VARCHAR, "v", {'a', 'b', 0}, 3, "6162", ""},
        {"char NUL padding", SQL_C_CHAR, SQL_VARCHAR, "v", {'a', 'b', 0, 0, 0, 0}, 6, "6162", ""},
        {"char nts ends at the NUL", SQL_C_CHAR, SQL_VARCHAR, "v", {'a', 'b', 0, 'c', 'd'}, SQL_NTS, "6162", ""},
        {"wchar beyond U+FFFF", SQL_C_WCHAR, SQL_WVARCHAR, "v", Units(pair), 8, "78f09f8c9c7a", ""},
        {"wchar NUL ends the text", SQL_C_WCHAR, SQL_WVARCHAR, "v", Units({'a', 'b', 0}), 6, "6162", ""},
        {"wchar nts", SQL_C_WCHAR, SQL_WVARCHAR, "v", Units({0xe9, 0}), SQL_NTS, "c3a9", ""},
        {"binary keeps its NUL", SQL_C_BINARY, SQL_VARBINARY, "b", {'a', 'b', 0, 'c', 0xff}, 5, "61620063ff", ""},
        {"binary trailing NULs", SQL_C_BINARY, SQL_LONGVARBINARY, "b", {'a', 0, 0}, 3, "610000", ""},
    };
    std::string want;
    int id = 0;
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const SQLRETURN rc = Insert(id, c.column, c.cType, c.sqlType, c.value, c.len);
        std::string message;
        const std::string state = Diag(SQL_HANDLE_STMT, st, &message);
        const std::string w = c.want;
        if (w.size() == 5 && (w[0] == '2')) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(state, w) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_NE(message.find(c.words), std::string::npos) << message;
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + w;
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }
    // Every value refused left nothing behind; the others arrived as sent.
    std::string stored = PgPsql(g_pg, "select coalesce(string_agg(id || ':' || coalesce(encode(convert_to(v, 'UTF8'), "
                                      "'hex'), encode(b, 'hex'), n::text), ',' order by id), '-') from " + t);
    EXPECT_EQ(stored, want);
}

// A refused value in a parameter array fails its own set: the sets before
// it run, the statuses and the processed count say so, nothing after it runs;
// under autocommit (set by set) and in a transaction (where the sets go to
// the server as one batch).
TEST_P(TextChecks, ArraysFailTheSetOfTheRefusedValue)
{
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual commit" : "autocommit");
        ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                                    reinterpret_cast<SQLPOINTER>(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                  SQL_SUCCESS);
        struct Case {
            const char *name;
            SQLSMALLINT cType;
            std::vector<std::vector<uint8_t>> values;  // one per set, bound with their sizes
            const char *state;
            const char *statuses;
            const char *stored;
        };
        const Case cases[] = {
            {"invalid byte", SQL_C_CHAR, {Bytes("ok"), {'a', 0xff, 'b'}, Bytes("c")}, "22018", "SEU", "1:6f6b"},
            {"NUL inside", SQL_C_CHAR, {Bytes("ok"), Bytes("\xc3\xa9"), {'a', 0, 'b'}}, "22021", "SSE",
             "1:6f6b,2:c3a9"},
            {"first set", SQL_C_CHAR, {{0xff}, Bytes("ok")}, "22018", "EU", "-"},
            {"lone surrogate", SQL_C_WCHAR, {Units({'o', 'k'}), Units({kLow}), Units({'c'})}, "22018", "SEU", "1:6f6b"},
            {"wide NUL inside", SQL_C_WCHAR, {Units({kHigh, kLow}), Units({'a', 0, 'b'})}, "22021", "SE", "1:f09f8c9c"},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            PgPsql(g_pg, "delete from " + t);
            const size_t n = c.values.size();
            const size_t width = 16;
            std::vector<SQLINTEGER> ids(n);
            std::vector<uint8_t> texts(n * width, 0);
            std::vector<SQLLEN> lens(n);
            for (size_t i = 0; i < n; ++i) {
                ids[i] = static_cast<SQLINTEGER>(i + 1);
                std::memcpy(&texts[i * width], c.values[i].data(), c.values[i].size());
                lens[i] = static_cast<SQLLEN>(c.values[i].size());
            }
            status.assign(n, 99);
            processed = 999;
            SQLFreeStmt(st, SQL_RESET_PARAMS);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(n), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, nullptr),
                      SQL_SUCCESS);
            const SQLSMALLINT sqlType = c.cType == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARCHAR;
            ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.cType, sqlType, 20, 0, texts.data(),
                                       static_cast<SQLLEN>(width), lens.data()),
                      SQL_SUCCESS);
            EXPECT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, v) values (?, ?)"), SQL_NTS), SQL_ERROR);
            EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), c.state) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(Statuses(), c.statuses);
            EXPECT_EQ(processed, std::string(c.statuses).find('E') + 1);
            SQLFreeStmt(st, SQL_CLOSE);
            if (manual) {
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << Diags(SQL_HANDLE_DBC, dbc);
            }
            EXPECT_EQ(Stored(), c.stored);
            SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
            SQLSetStmtAttr(st, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
            SQLSetStmtAttr(st, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
        }
    }
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

// Data at execution: the pieces are checked as the whole value they make, so
// a character split between two pieces arrives whole; an invalid piece or a
// NUL inside refuses the value.
TEST_P(TextChecks, PiecesAreCheckedAsOneValue)
{
    struct Case {
        const char *name;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::vector<std::vector<uint8_t>> pieces;
        const char *want;  // hex stored, or the SQLSTATE
    };
    const Case cases[] = {
        {"char split",
         SQL_C_CHAR,
         SQL_LONGVARCHAR,
         {Bytes("a\xf0\x9f"), Bytes("\x8c\x9c"), Bytes("\xc3"), Bytes("\xa9")},
         "61f09f8c9cc3a9"},
        {"char split varchar", SQL_C_CHAR, SQL_VARCHAR, {Bytes("\xe2"), Bytes("\x82\xac")}, "e282ac"},
        {"char invalid piece", SQL_C_CHAR, SQL_LONGVARCHAR, {Bytes("ab"), {0xff}}, "22018"},
        {"char cut at the end", SQL_C_CHAR, SQL_LONGVARCHAR, {Bytes("ab"), Bytes("\xf0\x9f")}, "22018"},
        {"char NUL inside", SQL_C_CHAR, SQL_LONGVARCHAR, {Bytes("ab"), {0, 'c'}}, "22021"},
        {"wchar split pair", SQL_C_WCHAR, SQL_WLONGVARCHAR, {Units({'a', kHigh}), Units({kLow})}, "61f09f8c9c"},
        {"wchar lone high", SQL_C_WCHAR, SQL_WLONGVARCHAR, {Units({'a', kHigh}), Units({'b'})}, "22018"},
        {"wchar NUL inside", SQL_C_WCHAR, SQL_WVARCHAR, {Units({'a', 0}), Units({'b'})}, "22021"},
    };
    std::string want;
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        key = id;
        SQLLEN atExec = SQL_LEN_DATA_AT_EXEC(0);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 100, 0, reinterpret_cast<SQLPOINTER>(2),
                                   0, &atExec),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecDirect(st, Sql("insert into " + t + " (id, v) values (?, ?)"), SQL_NTS), SQL_NEED_DATA);
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(st, &token), SQL_NEED_DATA);
        for (const auto &p : c.pieces)
            ASSERT_EQ(SQLPutData(st, const_cast<uint8_t *>(p.data()), static_cast<SQLLEN>(p.size())), SQL_SUCCESS);
        const SQLRETURN rc = SQLParamData(st, &token);
        const std::string w = c.want;
        if (w.size() == 5 && w[0] == '2') {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), w) << Diags(SQL_HANDLE_STMT, st);
        } else {
            EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            want += (want.empty() ? "" : ",") + std::to_string(id) + ":" + w;
        }
        SQLFreeStmt(st, SQL_CLOSE);
    }
    EXPECT_EQ(Stored(), want);
}

// Statement text the driver cannot pass on unchanged answers 22021 and runs
// nothing: invalid UTF-8 through the ANSI library's SQLExecDirect and
// SQLPrepare, a lone surrogate through the Unicode library's SQLExecDirectW
// and SQLPrepareW.  Valid text beyond U+FFFF runs as before.
TEST_P(TextChecks, StatementTextIsCheckedBeforeItIsSent)
{
    std::string message;
    if (Ansi()) {
        const std::string bad = "insert into " + t + " (id, v) values (1, 'a\xff" "b')";
        EXPECT_EQ(SQLExecDirect(st, Sql(bad), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st, &message), "22021") << Diags(SQL_HANDLE_STMT, st);
        EXPECT_NE(message.find("byte 0xFF"), std::string::npos) << message;
        EXPECT_EQ(SQLPrepare(st, Sql(bad), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "22021") << Diags(SQL_HANDLE_STMT, st);
        const std::string good = "insert into " + t + " (id, v) values (2, 'x\xf0\x9f\x8c\x9c\xc3\xa9')";
        EXPECT_EQ(SQLExecDirect(st, Sql(good), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    } else {
        auto wide = [](const std::string &ascii, std::vector<SQLWCHAR> tail) {
            std::vector<SQLWCHAR> w(ascii.begin(), ascii.end());
            w.insert(w.end(), tail.begin(), tail.end());
            for (char ch : std::string("')"))
                w.push_back(static_cast<SQLWCHAR>(ch));
            w.push_back(0);
            return w;
        };
        std::vector<SQLWCHAR> bad = wide("insert into " + t + " (id, v) values (1, 'a", {kHigh, 'b'});
        EXPECT_EQ(SQLExecDirectW(st, bad.data(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st, &message), "22021") << Diags(SQL_HANDLE_STMT, st);
        EXPECT_NE(message.find("lone surrogate"), std::string::npos) << message;
        bad = wide("insert into " + t + " (id, v) values (1, 'a", {kLow});
        EXPECT_EQ(SQLPrepareW(st, bad.data(), static_cast<SQLINTEGER>(bad.size() - 1)), SQL_ERROR);
        EXPECT_EQ(Diag(SQL_HANDLE_STMT, st), "22021") << Diags(SQL_HANDLE_STMT, st);
        std::vector<SQLWCHAR> good = wide("insert into " + t + " (id, v) values (2, 'x", {kHigh, kLow, 0xe9});
        EXPECT_EQ(SQLExecDirectW(st, good.data(), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    }
    EXPECT_EQ(Stored(), "2:78f09f8c9cc3a9");
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, TextChecks, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
