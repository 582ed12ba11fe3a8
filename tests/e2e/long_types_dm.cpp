// Columns and parameters whose values have no length bound, through unixODBC
// with both libraries: text, varchar, bpchar and varbit without a length,
// json, xml, arrays, uuid and bytea are described as the long types
// (SQL_LONGVARCHAR, SQL_WLONGVARCHAR from the Unicode library, and
// SQL_LONGVARBINARY) wherever an application reads a description, with
// sizes that leave room for a terminator in 32 bits, and types declared with
// a length keep their descriptions; a 100 MB text reads whole; markers of
// such columns take values given at execution in a parameter array bound
// row-wise with an offset, as pyodbc sends them; the cursor library still
// compares and orders such columns.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new conntest::SchemaEnv(g_pg, "krs_lt"));

// The sizes of the long types: characters of narrow text, of UTF-16 text
// (whose octets, twice as many, fit 32 bits too), bytes.
constexpr SQLULEN kLongText = 2147483643u;
constexpr SQLULEN kLongWide = 1073741821u;
constexpr SQLULEN kLongBinary = 2147483643u;

// A column of the test table and its description by the narrow SQL type.
struct Want {
    const char *column;
    const char *declared;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
};

const Want kColumns[] = {
    {"tx", "text", SQL_LONGVARCHAR, kLongText, 0},
    {"vc", "varchar", SQL_LONGVARCHAR, kLongText, 0},
    {"bp", "bpchar", SQL_LONGVARCHAR, kLongText, 0},
    {"vb", "varbit", SQL_LONGVARCHAR, kLongText, 0},
    {"js", "json", SQL_LONGVARCHAR, kLongText, 0},
    {"xm", "xml", SQL_LONGVARCHAR, kLongText, 0},
    {"ia", "int[]", SQL_LONGVARCHAR, kLongText, 0},
    {"ta", "text[]", SQL_LONGVARCHAR, kLongText, 0},
    {"uu", "uuid", SQL_LONGVARCHAR, kLongText, 0},
    {"bin", "bytea", SQL_LONGVARBINARY, kLongBinary, 0},
    // Declared with a length: described as before.
    {"v7", "varchar(7)", SQL_VARCHAR, 7, 0},
    {"c3", "char(3)", SQL_CHAR, 3, 0},
    {"b4", "bit(4)", SQL_CHAR, 4, 0},
    {"vb5", "varbit(5)", SQL_VARCHAR, 5, 0},
    {"n62", "numeric(6,2)", SQL_NUMERIC, 6, 2},
    {"i4", "int4", SQL_INTEGER, 10, 0},
};

bool IsLong(SQLSMALLINT t) { return t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY; }

class LongTypes : public conntest::DsnStatement {
protected:
    bool Wide() const { return std::string(GetParam()) == "krs_w"; }
    // The Unicode library's wide types are described to wide connections.
    bool ConnectsWide() const override { return Wide(); }
    std::string Table(const char *base) const { return std::string("krs_lt.") + base + "_" + GetParam(); }

    // What a result column of the narrow type is described with by this library.
    SQLSMALLINT Shown(SQLSMALLINT t) const
    {
        if (!Wide())
            return t;
        return t == SQL_CHAR ? SQL_WCHAR : t == SQL_VARCHAR ? SQL_WVARCHAR : t == SQL_LONGVARCHAR ? SQL_WLONGVARCHAR : t;
    }
    SQLULEN ShownSize(const Want &w) const { return Shown(w.type) == SQL_WLONGVARCHAR ? kLongWide : w.size; }
    // Octets of a value of the column at its largest.
    SQLLEN Octets(const Want &w) const
    {
        const SQLSMALLINT t = Shown(w.type);
        const SQLLEN size = static_cast<SQLLEN>(ShownSize(w));
        return t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR ? 2 * size
               : t == SQL_NUMERIC                                          ? size + 2
               : t == SQL_INTEGER                                          ? 4
                                                                           : size;
    }

    void Run(const std::string &sql)
    {
        SQLFreeStmt(st, SQL_CLOSE);
        const SQLRETURN rc = SQLExecDirect(st, Sql(sql), SQL_NTS);
        ASSERT_TRUE(SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) << sql << "\n" << Diags(SQL_HANDLE_STMT, st);
    }

    // The test table with one row of values.
    std::string MakeTable()
    {
        const std::string t = Table("cols");
        std::string cols;
        for (const Want &w : kColumns)
            cols += std::string(cols.empty() ? "" : ", ") + w.column + " " + w.declared;
        const std::string out = PgPsql(g_pg, "drop table if exists " + t + "; create table " + t + " (" + cols +
                                                  "); insert into " + t +
                                                  " values ('t', 'v', 'b', B'101', '[1, 2]', '<a/>', '{1,2}', "
                                                  "'{x,y}', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\\x00ff', "
                                                  "'v7', 'c3', B'1010', B'11', 1.5, 4)");
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
        return t;
    }

    SQLHDESC StmtDesc(SQLINTEGER attr)
    {
        SQLHDESC d = nullptr;
        EXPECT_EQ(SQLGetStmtAttr(st, attr, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        return d;
    }

    SQLLEN ColAttr(SQLUSMALLINT col, SQLUSMALLINT field, bool odbc2 = false)
    {
        SQLLEN v = -7;
        const SQLRETURN rc = odbc2 ? SQLColAttributes(st, col, field, nullptr, 0, nullptr, &v)
                                   : SQLColAttribute(st, col, field, nullptr, 0, nullptr, &v);
        EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        return v;
    }

    // The rows of a catalog result by their name column: type, size and octets.
    struct CatalogRow {
        SQLSMALLINT type = 0;
        SQLINTEGER size = 0;
        SQLINTEGER octets = 0;
        SQLINTEGER buffer = 0;
    };
    std::map<std::string, CatalogRow> CatalogRows(SQLUSMALLINT nameCol, SQLUSMALLINT typeCol, SQLUSMALLINT sizeCol,
                                                  SQLUSMALLINT octetCol, SQLUSMALLINT bufferCol = 0)
    {
        std::map<std::string, CatalogRow> out;
        while (SQLFetch(st) == SQL_SUCCESS) {
            char name[128] = {};
            SQLLEN ind = 0;
            CatalogRow r;
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, nameCol, SQL_C_CHAR, name, sizeof name, &ind)));
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, typeCol, SQL_C_SSHORT, &r.type, 0, &ind)));
            EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, sizeCol, SQL_C_SLONG, &r.size, 0, &ind)));
            if (octetCol) {
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, octetCol, SQL_C_SLONG, &r.octets, 0, &ind)));
            }
            if (bufferCol) {
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, bufferCol, SQL_C_SLONG, &r.buffer, 0, &ind)));
            }
            out[name] = r;
        }
        SQLFreeStmt(st, SQL_CLOSE);
        return out;
    }

    // Whether SQLGetTypeInfo lists the type name under the SQL type.
    bool TypeInfoLists(SQLSMALLINT type, const std::string &name)
    {
        SQLFreeStmt(st, SQL_CLOSE);
        EXPECT_EQ(SQLGetTypeInfo(st, type), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        bool found = false;
        while (SQLFetch(st) == SQL_SUCCESS) {
            char n[128] = {};
            SQLLEN ind = 0;
            SQLGetData(st, 1, SQL_C_CHAR, n, sizeof n, &ind);
            found = found || name == n;
        }
        SQLFreeStmt(st, SQL_CLOSE);
        return found;
    }
};

// SQLDescribeCol, SQLColAttribute, ODBC 2's SQLColAttributes and the IRD
// give the long types with sizes a client can add 1 (a terminator) to in a
// 32-bit int; declared lengths stay.
TEST_P(LongTypes, ResultColumnsDescribedEverywhere)
{
    const std::string t = MakeTable();
    Run("select * from " + t);
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS);
    ASSERT_EQ(static_cast<size_t>(n), sizeof kColumns / sizeof kColumns[0]);
    SQLHDESC ird = StmtDesc(SQL_ATTR_IMP_ROW_DESC);
    for (SQLUSMALLINT c = 1; c <= n; ++c) {
        const Want &w = kColumns[c - 1];
        SCOPED_TRACE(w.declared);
        SQLCHAR name[64] = {};
        SQLSMALLINT nameLen = 0, type = 0, digits = -1, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(st, c, name, sizeof name, &nameLen, &type, &size, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(type, Shown(w.type));
        EXPECT_EQ(size, ShownSize(w));
        EXPECT_EQ(digits, w.digits);
        EXPECT_LT(size, static_cast<SQLULEN>(INT_MAX)) << "size + 1 fits an int";

        EXPECT_EQ(ColAttr(c, SQL_DESC_CONCISE_TYPE), Shown(w.type));
        EXPECT_EQ(ColAttr(c, SQL_DESC_TYPE), Shown(w.type));
        EXPECT_EQ(ColAttr(c, SQL_DESC_OCTET_LENGTH), Octets(w));
        EXPECT_LT(ColAttr(c, SQL_DESC_OCTET_LENGTH), static_cast<SQLLEN>(INT_MAX) - 1) << "room for a terminator";
        if (IsLong(w.type)) {
            EXPECT_EQ(ColAttr(c, SQL_DESC_DISPLAY_SIZE), static_cast<SQLLEN>(ShownSize(w)));
        }
        EXPECT_EQ(ColAttr(c, SQL_COLUMN_TYPE, true), Shown(w.type));
        EXPECT_EQ(ColAttr(c, SQL_COLUMN_PRECISION, true), static_cast<SQLLEN>(ShownSize(w)));
        EXPECT_EQ(ColAttr(c, SQL_COLUMN_LENGTH, true), Octets(w));

        SQLSMALLINT concise = 0;
        ASSERT_EQ(SQLGetDescField(ird, static_cast<SQLSMALLINT>(c), SQL_DESC_CONCISE_TYPE, &concise, SQL_IS_SMALLINT,
                                  nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(concise, Shown(w.type));
        SQLINTEGER octets = 0;
        ASSERT_EQ(SQLGetDescField(ird, static_cast<SQLSMALLINT>(c), SQL_DESC_OCTET_LENGTH, &octets, SQL_IS_INTEGER,
                                  nullptr),
                  SQL_SUCCESS);
        EXPECT_EQ(octets, Octets(w));
    }
    // The values read as before.
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    char buf[64] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
    EXPECT_STREQ(buf, "t");
    ASSERT_EQ(SQLGetData(st, 10, SQL_C_BINARY, buf, sizeof buf, &ind), SQL_SUCCESS);
    EXPECT_EQ(ind, 2);
    EXPECT_EQ(std::string(buf, 2), std::string("\x00\xff", 2));
}

// SQLDescribeParam and the IPD give the markers of unbounded columns the
// long type with size 0 (no buffer is sized by it), the others their
// column's description; SQLGetTypeInfo lists each long column's type under
// its long type; markers bound as described take values of any length.
TEST_P(LongTypes, MarkersTypeInformationAndValues)
{
    const std::string t = MakeTable();
    ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " (tx, vc, bin, ia, v7, c3, n62) values (?, ?, ?, ?, ?, ?, ?)"),
                         SQL_NTS),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    const char *const marked[] = {"tx", "vc", "bin", "ia", "v7", "c3", "n62"};
    std::map<std::string, const Want *> byName;
    for (const Want &w : kColumns)
        byName[w.column] = &w;
    std::vector<SQLSMALLINT> types;
    for (SQLUSMALLINT i = 1; i <= 7; ++i) {
        const Want &w = *byName[marked[i - 1]];
        SCOPED_TRACE(w.declared);
        SQLSMALLINT type = 0, digits = -1, nullable = 0;
        SQLULEN size = 99;
        ASSERT_EQ(SQLDescribeParam(st, i, &type, &size, &digits, &nullable), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(type, Shown(w.type));
        EXPECT_EQ(size, IsLong(w.type) ? 0u : w.size);
        EXPECT_EQ(digits, w.digits);
        types.push_back(type);
    }
    // The IPD's records, once bound, describe the markers the same way.
    char dummy[8] = {};
    SQLLEN dummyLen = SQL_NTS;
    for (SQLUSMALLINT i = 1; i <= 7; ++i)
        ASSERT_EQ(SQLBindParameter(st, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, dummy, sizeof dummy,
                                   &dummyLen),
                  SQL_SUCCESS);
    SQLHDESC ipd = StmtDesc(SQL_ATTR_IMP_PARAM_DESC);
    for (SQLSMALLINT i = 1; i <= 7; ++i) {
        SCOPED_TRACE(marked[i - 1]);
        SQLSMALLINT concise = 0;
        ASSERT_EQ(SQLGetDescField(ipd, i, SQL_DESC_CONCISE_TYPE, &concise, SQL_IS_SMALLINT, nullptr), SQL_SUCCESS);
        EXPECT_EQ(concise, types[static_cast<size_t>(i - 1)]);
        if (IsLong(concise)) {
            SQLINTEGER octets = -1;
            ASSERT_EQ(SQLGetDescField(ipd, i, SQL_DESC_OCTET_LENGTH, &octets, SQL_IS_INTEGER, nullptr), SQL_SUCCESS);
            EXPECT_EQ(octets, 0);
        }
    }
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    EXPECT_TRUE(TypeInfoLists(SQL_LONGVARCHAR, "text"));
    EXPECT_TRUE(TypeInfoLists(SQL_LONGVARBINARY, "bytea"));

    // Values bound with the described types and sizes.
    ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " (tx, bin, v7) values (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
    std::string text(70000, 'x');
    text += "end";
    const unsigned char bytes[3] = {0x00, 0x7f, 0xff};
    char v7[] = "seven!!";
    SQLLEN textLen = SQL_NTS, bytesLen = 3, v7Len = SQL_NTS;
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, types[0], 0, 0, const_cast<char *>(text.c_str()),
                               0, &textLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_BINARY, types[2], 0, 0, const_cast<unsigned char *>(bytes),
                               3, &bytesLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, types[4], 7, 0, v7, sizeof v7, &v7Len),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    EXPECT_EQ(PgPsql(g_pg, "select length(tx) || ' ' || right(tx, 3) || ' ' || encode(bin, 'hex') || ' ' || v7 from " +
                               t + " where v7 = 'seven!!'"),
              "70003 end 007fff seven!!");
}

// SQLColumns, SQLSpecialColumns and SQLProcedureColumns give the long
// types a result column is described with by the library (the wide one in
// the Unicode library), with the same sizes and octets.
TEST_P(LongTypes, CatalogFunctions)
{
    const std::string t = MakeTable();
    const std::string table = t.substr(t.find('.') + 1);
    ASSERT_EQ(SQLColumns(st, nullptr, 0, Sql("krs_lt"), SQL_NTS, Sql(table), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    auto rows = CatalogRows(4, 5, 7, 16, 8);
    ASSERT_EQ(rows.size(), sizeof kColumns / sizeof kColumns[0]);
    for (const Want &w : kColumns) {
        SCOPED_TRACE(w.declared);
        const CatalogRow &r = rows[w.column];
        EXPECT_EQ(r.type, Shown(w.type));
        EXPECT_EQ(static_cast<SQLULEN>(r.size), ShownSize(w));
        EXPECT_EQ(r.buffer, Octets(w)) << "BUFFER_LENGTH";
        if (IsLong(w.type)) {
            EXPECT_EQ(r.octets, Octets(w)) << "CHAR_OCTET_LENGTH";
        }
    }

    const std::string keyed = std::string("keyed_") + GetParam();
    PgPsql(g_pg, "drop table if exists krs_lt." + keyed + "; create table krs_lt." + keyed +
                     " (name text primary key, n int)");
    ASSERT_EQ(SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, Sql("krs_lt"), SQL_NTS, Sql(keyed), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    rows = CatalogRows(2, 3, 5, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows["name"].type, Shown(SQL_LONGVARCHAR));
    EXPECT_EQ(static_cast<SQLULEN>(rows["name"].size), Wide() ? kLongWide : kLongText);

    const std::string f = std::string("f_") + GetParam();
    PgPsql(g_pg, "create or replace function krs_lt." + f +
                     "(a text, b bytea, c varchar, d int[], e numeric(6,2)) returns int language sql as 'select 1'");
    ASSERT_EQ(SQLProcedureColumns(st, nullptr, 0, Sql("krs_lt"), SQL_NTS, Sql(f), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    rows = CatalogRows(4, 6, 8, 0);
    ASSERT_EQ(rows.size(), 6u);
    for (const char *p : {"a", "c", "d"}) {
        EXPECT_EQ(rows[p].type, Shown(SQL_LONGVARCHAR)) << p;
        EXPECT_EQ(static_cast<SQLULEN>(rows[p].size), Wide() ? kLongWide : kLongText) << p;
    }
    EXPECT_EQ(rows["b"].type, SQL_LONGVARBINARY);
    EXPECT_EQ(static_cast<SQLULEN>(rows["b"].size), kLongBinary);
    EXPECT_EQ(rows["e"].type, SQL_NUMERIC) << "a function keeps no declared precision";
    EXPECT_EQ(rows["returnValue"].type, SQL_INTEGER);
}

// A text of 100 MB: described as long, read whole by SQLGetData in pieces
// and into a bound buffer that holds it; a smaller bound buffer gets its
// first part with 01004 and the whole length.
TEST_P(LongTypes, HundredMegabyteTextReadsWhole)
{
    const std::string unit = "0123456789";
    constexpr SQLLEN kLength = 100 * 1024 * 1024;
    const std::string t = Table("big");
    PgPsql(g_pg, "drop table if exists " + t + "; create table " + t + " (id int, tx text); insert into " + t +
                     " values (1, repeat('" + unit + "', " + std::to_string(kLength / 10) + "))");
    const std::string select = "select tx from " + t;
    auto matches = [&](const char *p, SQLLEN from, SQLLEN n) {
        for (SQLLEN i = 0; i < n; ++i)
            if (p[i] != unit[static_cast<size_t>((from + i) % 10)])
                return false;
        return true;
    };

    // Pieces of 1 MiB.
    Run(select);
    EXPECT_EQ(ColAttr(1, SQL_DESC_CONCISE_TYPE), Wide() ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    std::vector<char> piece(1024 * 1024 + 1);
    SQLLEN got = 0, ind = 0;
    int pieces = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(st, 1, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &ind)) !=
           SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(ind == SQL_NO_TOTAL || ind == kLength - got) << ind << " after " << got;
        const SQLLEN n = rc == SQL_SUCCESS ? ind : static_cast<SQLLEN>(piece.size()) - 1;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            ASSERT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "01004");
        }
        ASSERT_TRUE(matches(piece.data(), got, n)) << "piece " << pieces;
        got += n;
        ++pieces;
        if (rc == SQL_SUCCESS)
            break;
    }
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(got, kLength);
    EXPECT_EQ(pieces, 100);
    EXPECT_EQ(SQLGetData(st, 1, SQL_C_CHAR, piece.data(), static_cast<SQLLEN>(piece.size()), &ind), SQL_NO_DATA);

    // A bound buffer that holds it.
    Run(select);
    std::vector<char> whole(static_cast<size_t>(kLength) + 1, '#');
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, whole.data(), static_cast<SQLLEN>(whole.size()), &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(ind, kLength);
    EXPECT_TRUE(matches(whole.data(), 0, kLength));
    EXPECT_EQ(whole[static_cast<size_t>(kLength)], '\0');
    SQLFreeStmt(st, SQL_UNBIND);
    whole = std::vector<char>();

    // A smaller one.
    Run(select);
    char part[1000];
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_CHAR, part, sizeof part, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "01004");
    EXPECT_EQ(ind, kLength);
    EXPECT_EQ(strlen(part), sizeof part - 1);
    EXPECT_TRUE(matches(part, 0, sizeof part - 1));
    SQLFreeStmt(st, SQL_UNBIND);

    // As UTF-16 pieces, as the Unicode library's applications read it.
    if (Wide()) {
        Run(select);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
        std::vector<SQLWCHAR> wpiece(4 * 1024 * 1024 + 1);
        got = 0;
        while ((rc = SQLGetData(st, 1, SQL_C_WCHAR, wpiece.data(), static_cast<SQLLEN>(2 * wpiece.size()), &ind)) !=
               SQL_NO_DATA) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, st);
            const SQLLEN n = rc == SQL_SUCCESS ? ind / 2 : static_cast<SQLLEN>(wpiece.size()) - 1;
            for (SQLLEN i = 0; i < n; ++i)
                ASSERT_EQ(wpiece[static_cast<size_t>(i)], static_cast<SQLWCHAR>(unit[static_cast<size_t>((got + i) % 10)]));
            got += n;
            if (rc == SQL_SUCCESS)
                break;
        }
        EXPECT_EQ(got, kLength);
    }
    Run("drop table " + t);
}

// A parameter array bound row-wise with a bind offset, whose long markers
// (size 0) take their values at execution, the way pyodbc's
// fast_executemany sends them: SQLParamData names each row's own field.
TEST_P(LongTypes, ParameterArrayAtExecutionRowWiseWithOffset)
{
    const std::string t = Table("fem");
    PgPsql(g_pg, "drop table if exists " + t + "; create table " + t + " (id int, tx text, vc varchar)");
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " values (?, ?, ?)"), SQL_NTS), SQL_SUCCESS);
    SQLSMALLINT types[3] = {};
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        SQLSMALLINT digits = 0, nullable = 0;
        SQLULEN size = 99;
        ASSERT_EQ(SQLDescribeParam(st, i, &types[i - 1], &size, &digits, &nullable), SQL_SUCCESS);
        if (i > 1) {
            EXPECT_EQ(size, 0u) << i;
        }
    }
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char tx[16];  // what the application keeps there for itself
        SQLLEN txInd;
        char vc[16];
        SQLLEN vcInd;
    };
    Row rows[3] = {};
    const std::string longText = std::string(100000, 'L') + "!";
    const char *const tx[3] = {"first", longText.c_str(), ""};
    const char *const vc[3] = {"a", nullptr, "z"};
    for (int r = 0; r < 3; ++r) {
        rows[r].id = r + 1;
        rows[r].txInd = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(strlen(tx[r])));
        rows[r].vcInd = vc[r] ? SQL_DATA_AT_EXEC : SQL_NULL_DATA;
    }
    // Bound at a base that is no address of its own; the offset moves it onto the rows.
    char *const base = reinterpret_cast<char *>(16);
    SQLLEN offset = reinterpret_cast<char *>(rows) - base;
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    auto at = [&](size_t field) { return base + field; };
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, at(offsetof(Row, id)), 0,
                               reinterpret_cast<SQLLEN *>(at(offsetof(Row, idInd)))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, types[1], 0, 0, at(offsetof(Row, tx)), 16,
                               reinterpret_cast<SQLLEN *>(at(offsetof(Row, txInd)))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, types[2], 0, 0, at(offsetof(Row, vc)), 16,
                               reinterpret_cast<SQLLEN *>(at(offsetof(Row, vcInd)))),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(st), SQL_NEED_DATA) << Diags(SQL_HANDLE_STMT, st);
    SQLPOINTER token = nullptr;
    SQLRETURN rc;
    int asked = 0;
    while ((rc = SQLParamData(st, &token)) == SQL_NEED_DATA) {
        ++asked;
        const char *value = nullptr;
        for (int r = 0; r < 3; ++r) {
            if (token == rows[r].tx)
                value = tx[r];
            else if (token == rows[r].vc)
                value = vc[r];
        }
        ASSERT_NE(value, nullptr) << "the token is no row's field: " << token;
        const size_t n = strlen(value);
        for (size_t from = 0; from < n || from == 0; from += 4000) {
            const size_t len = n - from < 4000 ? n - from : 4000;
            ASSERT_EQ(SQLPutData(st, const_cast<char *>(value + from), static_cast<SQLLEN>(len)), SQL_SUCCESS)
                << Diags(SQL_HANDLE_STMT, st);
            if (n == 0)
                break;
        }
    }
    EXPECT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(asked, 5);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS);
    SQLSetStmtAttr(st, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0);
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    EXPECT_EQ(PgPsql(g_pg, "select string_agg(id || ':' || length(tx) || ':' || right(tx, 1) || ':' || "
                           "coalesce(vc, '-'), ',' order by id) from " + t),
              "1:5:t:a,2:100001:!:-,3:0::z");
}

// The cursor library compares and orders long text columns as before:
// under values concurrency another user's change to one makes a positioned
// update report 01001 and change nothing; a dynamic cursor orders by one.
TEST_P(LongTypes, CursorLibraryComparesAndOrdersThem)
{
    const std::string t = Table("cur");
    PgPsql(g_pg, "drop table if exists " + t + "; create table " + t +
                     " (id int primary key, tx text, n int); insert into " + t +
                     " values (1, 'one', 10), (2, 'two', 20), (3, 'three', 30)");
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0),
              SQL_SUCCESS);
    Run("select id, tx, n from " + t + " order by id");
    EXPECT_EQ(ColAttr(2, SQL_DESC_CONCISE_TYPE), Wide() ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR);
    SQLINTEGER id = 0, n = 0;
    char tx[32] = {};
    SQLLEN idInd = 0, txInd = 0, nInd = 0;
    SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &idInd);
    SQLBindCol(st, 2, SQL_C_CHAR, tx, sizeof tx, &txInd);
    SQLBindCol(st, 3, SQL_C_SLONG, &n, 0, &nInd);
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_STREQ(tx, "one");
    PgPsql(g_pg, "update " + t + " set tx = 'changed' where id = 1");
    n = 11;
    EXPECT_EQ(SQLSetPos(st, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "01001");
    SQLFreeStmt(st, SQL_UNBIND);
    SQLFreeStmt(st, SQL_CLOSE);
    EXPECT_EQ(PgPsql(g_pg, "select tx || ' ' || n from " + t + " where id = 1"), "changed 10");

    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0),
              SQL_SUCCESS);
    Run("select id from " + t + " order by tx");
    std::string order;
    while (SQLFetchScroll(st, SQL_FETCH_NEXT, 0) == SQL_SUCCESS) {
        SQLGetData(st, 1, SQL_C_SLONG, &id, 0, &idInd);
        order += std::to_string(id);
    }
    EXPECT_EQ(order, "132");
    SQLFreeStmt(st, SQL_CLOSE);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, LongTypes, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
