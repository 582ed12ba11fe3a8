// PostgreSQL column types of everyday tables through unixODBC with both
// libraries: bit strings and arrays read and described as text, the catalog
// functions describing each column as a result does, the end of the day in
// time columns, numbers of every type read as bits, and the type information
// applications declare columns and bind parameters by.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

PgEnv g_pg;

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new conntest::SchemaEnv(g_pg, "krs_ty"));

struct Described {
    std::string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLLEN octets = 0;      // SQL_DESC_OCTET_LENGTH
    std::string typeName;   // SQL_DESC_TYPE_NAME
};

bool IsCharOrBinary(SQLSMALLINT t)
{
    for (SQLSMALLINT c : {SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_WCHAR, SQL_WVARCHAR, SQL_WLONGVARCHAR, SQL_BINARY,
                          SQL_VARBINARY, SQL_LONGVARBINARY})
        if (c == t)
            return true;
    return false;
}

// Whether ODBC gives a column of the type DECIMAL_DIGITS: the exact numbers,
// time and timestamp; the character, binary, bit, approximate and date types
// have none.  An interval, described as text, keeps its fraction digits.
bool HasDecimalDigits(SQLSMALLINT t, const std::string &typeName)
{
    for (SQLSMALLINT c : {SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER, SQL_BIGINT, SQL_NUMERIC, SQL_DECIMAL, SQL_TYPE_TIME,
                          SQL_TYPE_TIMESTAMP})
        if (c == t)
            return true;
    return typeName == "interval";
}

class Types : public conntest::DsnStatement {
protected:
    bool Wide() const { return std::string(GetParam()) == "krs_w"; }
    // The Unicode library's wide types are described to wide connections.
    bool ConnectsWide() const override { return Wide(); }

    SQLRETURN Exec(const std::string &sql) { return SQLExecDirect(st, Sql(sql), SQL_NTS); }

    void Run(const std::string &sql)
    {
        SQLFreeStmt(st, SQL_CLOSE);
        ASSERT_TRUE(SQL_SUCCEEDED(Exec(sql))) << sql << "\n" << Diags(SQL_HANDLE_STMT, st);
    }

    std::vector<Described> Describe()
    {
        std::vector<Described> out;
        SQLSMALLINT n = 0;
        SQLNumResultCols(st, &n);
        for (SQLSMALLINT i = 1; i <= n; ++i) {
            SQLCHAR name[128] = {};
            SQLSMALLINT len = 0, nullable = 0;
            Described d;
            EXPECT_EQ(SQLDescribeCol(st, i, name, sizeof name, &len, &d.type, &d.size, &d.digits, &nullable),
                      SQL_SUCCESS);
            d.name = reinterpret_cast<char *>(name);
            EXPECT_EQ(SQLColAttribute(st, i, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &d.octets), SQL_SUCCESS);
            char typeName[128] = {};
            EXPECT_EQ(SQLColAttribute(st, i, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, &len, nullptr),
                      SQL_SUCCESS);
            d.typeName = typeName;
            out.push_back(d);
        }
        return out;
    }

    // Column `col` of the current row as text; "<null>" for NULL.
    std::string Text(SQLUSMALLINT col)
    {
        char buf[512] = {};
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(st, col, SQL_C_CHAR, buf, sizeof buf, &ind);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, st);
        return ind == SQL_NULL_DATA ? "<null>" : buf;
    }

    SQLINTEGER Int(SQLUSMALLINT col, bool *isNull = nullptr)
    {
        SQLINTEGER v = 0;
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(st, col, SQL_C_SLONG, &v, 0, &ind))) << Diags(SQL_HANDLE_STMT, st);
        if (isNull)
            *isNull = ind == SQL_NULL_DATA;
        return v;
    }

    std::string Table(const char *base) const { return std::string("krs_ty.") + base + "_" + GetParam(); }
};

// bit(1) stays SQL_BIT; bit(n) is text of n characters, as the library types
// other text; a bit string of no declared length is text of any length.
TEST_P(Types, BitStringsReadAsText)
{
    const std::string t = Table("bits");
    Run("drop table if exists " + t);
    Run("create table " + t + " (b1 bit(1), b4 bit(4), vb varbit(5), flag bool)");
    Run("insert into " + t + " values (B'1', B'1011', B'101', true)");
    Run("select b1, b4, vb, flag, B'110011' from " + t);
    auto d = Describe();
    ASSERT_EQ(d.size(), 5u);
    const SQLSMALLINT chr = Wide() ? SQL_WCHAR : SQL_CHAR, vchr = Wide() ? SQL_WVARCHAR : SQL_VARCHAR,
                      lvchr = Wide() ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR;
    EXPECT_EQ(d[0].type, SQL_BIT);
    EXPECT_EQ(d[0].size, 1u);
    EXPECT_EQ(d[1].type, chr);
    EXPECT_EQ(d[1].size, 4u);
    EXPECT_EQ(d[2].type, vchr);
    EXPECT_EQ(d[2].size, 5u);
    EXPECT_EQ(d[3].type, SQL_BIT);
    EXPECT_EQ(d[4].type, lvchr);
    EXPECT_EQ(d[4].size, Wide() ? 1073741821u : 2147483643u);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Text(1), "1");
    EXPECT_EQ(Text(2), "1011");
    EXPECT_EQ(Text(3), "101");
    EXPECT_EQ(Text(4), "1");
    EXPECT_EQ(Text(5), "110011");
    SQLFreeStmt(st, SQL_CLOSE);

    // Bound as wide text too, as the Unicode library's applications read it.
    Run("select b4 from " + t);
    SQLWCHAR w[8] = {};
    SQLLEN ind = 0;
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_WCHAR, w, sizeof w, &ind), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(ind, 8);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(w)), u"1011");
    SQLFreeStmt(st, SQL_UNBIND);
}

// An array is text of any length, as `text` is, in its description and in
// SQLColumns; an application that sizes its buffer by them reads it whole.
TEST_P(Types, ArraysDescribedAsUnboundedText)
{
    const std::string t = Table("arrays");
    Run("drop table if exists " + t);
    Run("create table " + t + " (ia int[], ba bool[], va varchar(5)[], na numeric(4,1)[], tx text)");
    Run("insert into " + t + " values ('{1,2,3,4,5,6,7,8,9,10,11,12}', '{t,f}', '{abcde,xy}', '{1.5,22.5}', 'x')");
    Run("select * from " + t);
    auto d = Describe();
    ASSERT_EQ(d.size(), 5u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(d[i].type, d[4].type) << d[i].name;
        EXPECT_EQ(d[i].size, d[4].size) << d[i].name;
    }
    // The buffer an application sizes from the description.
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Text(1), "{1,2,3,4,5,6,7,8,9,10,11,12}");
    EXPECT_EQ(Text(2), "{t,f}");
    EXPECT_EQ(Text(3), "{abcde,xy}");
    EXPECT_EQ(Text(4), "{1.5,22.5}");
    SQLFreeStmt(st, SQL_CLOSE);
}

// SQLColumns against SELECT *'s description, column by column, in each
// library: the same SQL type (the wide text types in the Unicode library),
// column size, decimal digits (NULL for a type that has none), octet length
// as BUFFER_LENGTH (and as CHAR_OCTET_LENGTH of character and binary
// columns, which other columns leave NULL) and type name (a domain's is its
// own); SQL_DATA_TYPE agrees and no type is a JDBC code.
TEST_P(Types, ColumnsAgreeWithResultDescriptions)
{
    const std::string base = std::string("cols_") + GetParam();
    const std::string t = "krs_ty." + base;
    Run("drop table if exists " + t);
    // Domains are described as their base types.
    const std::string dom = std::string("krs_ty.dom_") + GetParam() + "_";
    std::string domainColumns;
    int domains = 0;
    for (const char *d : {"int4", "numeric(10,2)", "date", "bool", "text", "uuid", "int[]"}) {
        const std::string name = std::to_string(++domains);
        Run("drop domain if exists " + dom + name + " cascade");
        Run("create domain " + dom + name + " as " + d);
        domainColumns += ", dom" + name + " " + dom + name;
    }
    Run("create table " + t +
        " (b1 bit(1), b4 bit(4), vb varbit(5), ia int[], va varchar(5)[], na numeric(4,1)[], u uuid, j json,"
        " jb jsonb, iv interval, ip inet, ci cidr, ma macaddr, pt point, r int4range, tv tsvector, x xml,"
        " d date, t time, t3 time(3), tz timetz, ts timestamp, ts0 timestamp(0), tstz timestamptz, n numeric,"
        " n2 numeric(10,2), i2 int2, i4 int4, i8 int8, f4 float4, f8 float8, m money, bo bool, tx text,"
        " vc varchar(10), vcu varchar, bc char(3), by bytea, o oid, nm name" + domainColumns + ")");
    Run("select * from " + t);
    std::map<std::string, Described> described;
    for (const Described &d : Describe())
        described[d.name] = d;
    SQLFreeStmt(st, SQL_CLOSE);

    ASSERT_EQ(SQLColumns(st, nullptr, 0, Sql("krs_ty"), SQL_NTS, Sql(base), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    size_t seen = 0;
    while (SQLFetch(st) == SQL_SUCCESS) {
        const std::string col = Text(4);
        const std::string typeName = Text(6);
        SCOPED_TRACE(col + " " + typeName);
        ASSERT_EQ(described.count(col), 1u);
        const Described &d = described[col];
        const SQLSMALLINT type = static_cast<SQLSMALLINT>(Int(5));
        bool noSize = false, noDigits = false, noBuffer = false, noOctets = false;
        const SQLINTEGER size = Int(7, &noSize);
        const SQLINTEGER buffer = Int(8, &noBuffer);
        const SQLINTEGER digits = Int(9, &noDigits);
        EXPECT_EQ(type, d.type);
        EXPECT_FALSE(noSize);
        EXPECT_EQ(static_cast<SQLULEN>(size), d.size);
        EXPECT_FALSE(noBuffer);
        EXPECT_EQ(buffer, d.octets) << "BUFFER_LENGTH";
        if (HasDecimalDigits(type, typeName)) {
            EXPECT_FALSE(noDigits);
            EXPECT_EQ(digits, d.digits);
        } else {
            EXPECT_TRUE(noDigits) << "DECIMAL_DIGITS of a type that has none";
        }
        if (col.compare(0, 3, "dom") != 0) {
            EXPECT_EQ(typeName, d.typeName) << "TYPE_NAME";
        }
        const bool datetime = type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP;
        EXPECT_EQ(Int(14), datetime ? SQL_DATETIME : type);
        const SQLINTEGER octets = Int(16, &noOctets);
        if (IsCharOrBinary(type)) {
            EXPECT_EQ(octets, d.octets) << "CHAR_OCTET_LENGTH";
        } else {
            EXPECT_TRUE(noOctets) << "CHAR_OCTET_LENGTH";
        }
        ++seen;
    }
    EXPECT_EQ(seen, described.size());
    SQLFreeStmt(st, SQL_CLOSE);

    // SQLSpecialColumns describes the key columns the same way.
    const std::string k = std::string("keyed_") + GetParam();
    Run("drop table if exists krs_ty." + k);
    Run("create table krs_ty." + k + " (a numeric(5,2), b timestamp(3), c uuid, d bit(3), e date, primary key (a, b, c, d, e))");
    Run("select a, b, c, d, e from krs_ty." + k);
    described.clear();
    for (const Described &d : Describe())
        described[d.name] = d;
    SQLFreeStmt(st, SQL_CLOSE);
    ASSERT_EQ(SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, Sql("krs_ty"), SQL_NTS, Sql(k), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    seen = 0;
    while (SQLFetch(st) == SQL_SUCCESS) {
        const std::string col = Text(2);
        SCOPED_TRACE(col);
        ASSERT_EQ(described.count(col), 1u);
        const SQLSMALLINT type = static_cast<SQLSMALLINT>(Int(3));
        const std::string typeName = Text(4);
        EXPECT_EQ(type, described[col].type);
        EXPECT_EQ(static_cast<SQLULEN>(Int(5)), described[col].size);
        EXPECT_EQ(Int(6), described[col].octets) << "BUFFER_LENGTH";
        bool noDigits = false;
        const SQLINTEGER digits = Int(7, &noDigits);
        if (HasDecimalDigits(type, typeName)) {
            EXPECT_EQ(digits, described[col].digits);
        } else {
            EXPECT_TRUE(noDigits) << "DECIMAL_DIGITS of a type that has none";
        }
        ++seen;
    }
    EXPECT_EQ(seen, 5u);
    SQLFreeStmt(st, SQL_CLOSE);
}

// SQLProcedureColumns describes every parameter as a result column of its
// type is described (PostgreSQL keeps no declared size for either), in each
// library, octets included: the parameters of one function against the
// result of another that returns the same types.
TEST_P(Types, ProcedureColumnsAgreeWithResultDescriptions)
{
    const std::string types[] = {"int[]", "numeric", "timestamp", "uuid", "bit", "varchar", "text", "time",
                                 "int4", "float8", "interval", "bool", "money", "date", "json", "xml", "bytea"};
    const std::string f = std::string("f_") + GetParam(), g = std::string("g_") + GetParam();
    std::string params, columns, nulls;
    for (size_t i = 0; i < sizeof types / sizeof types[0]; ++i) {
        const std::string name = "p" + std::to_string(i);
        params += (i ? ", " : "") + name + " " + types[i];
        columns += (i ? ", " : "") + name + " " + types[i];
        nulls += std::string(i ? ", " : "") + "null::" + types[i];
    }
    Run("create or replace function krs_ty." + f + "(" + params + ") returns date as $$ select null::date $$ language sql");
    Run("create or replace function krs_ty." + g + "() returns table(" + columns + ") as $$ select " + nulls +
        " $$ language sql");
    Run("select * from krs_ty." + g + "()");
    std::map<std::string, Described> described;
    for (const Described &d : Describe())
        described[d.name] = d;
    SQLFreeStmt(st, SQL_CLOSE);
    described["returnValue"] = Described{"returnValue", SQL_TYPE_DATE, 10, 0, 6, "date"};
    ASSERT_EQ(SQLProcedureColumns(st, nullptr, 0, Sql("krs_ty"), SQL_NTS, Sql(f), SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Diags(SQL_HANDLE_STMT, st);
    size_t seen = 0;
    while (SQLFetch(st) == SQL_SUCCESS) {
        const std::string col = Text(4);
        const std::string typeName = Text(7);
        SCOPED_TRACE(col + " " + typeName);
        ASSERT_EQ(described.count(col), 1u);
        const Described &d = described[col];
        const SQLSMALLINT type = static_cast<SQLSMALLINT>(Int(6));
        EXPECT_EQ(type, d.type);
        EXPECT_EQ(static_cast<SQLULEN>(Int(8)), d.size);
        EXPECT_EQ(Int(9), d.octets) << "BUFFER_LENGTH";
        bool noDigits = false;
        const SQLINTEGER digits = Int(10, &noDigits);
        if (HasDecimalDigits(type, typeName)) {
            EXPECT_EQ(digits, d.digits);
        } else {
            EXPECT_TRUE(noDigits) << "DECIMAL_DIGITS of a type that has none";
        }
        const bool datetime = type == SQL_TYPE_DATE || type == SQL_TYPE_TIME || type == SQL_TYPE_TIMESTAMP;
        EXPECT_EQ(Int(15), datetime ? SQL_DATETIME : type);
        bool noOctets = false;
        const SQLINTEGER octets = Int(17, &noOctets);
        if (IsCharOrBinary(type)) {
            EXPECT_EQ(octets, d.octets) << "CHAR_OCTET_LENGTH";
        } else {
            EXPECT_TRUE(noOctets) << "CHAR_OCTET_LENGTH";
        }
        ++seen;
    }
    EXPECT_EQ(seen, described.size());
    SQLFreeStmt(st, SQL_CLOSE);
}

// The end of the day, time '24:00:00', reads back as such: text, a time
// structure with hour 24, and as a timestamp the start of the next day.
TEST_P(Types, EndOfDayKept)
{
    const std::string t = Table("hours");
    Run("drop table if exists " + t);
    Run("create table " + t + " (id int, t time, t3 time(3))");
    Run("insert into " + t + " values (1, '24:00:00', '24:00:00'), (2, '00:00:00', '00:00:00'), (3, '23:59:59', null)");
    Run("select t, t3 from " + t + " order by id");
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Text(1), "24:00:00");
    EXPECT_EQ(Text(2), "24:00:00");
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "00:00:00");
    EXPECT_EQ(Text(2), "00:00:00");
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
    EXPECT_EQ(Text(1), "23:59:59");
    EXPECT_EQ(Text(2), "<null>");
    SQLFreeStmt(st, SQL_CLOSE);

    // Bound structures: the time with hour 24, the timestamp at the next day's start.
    Run("select t, t from " + t + " order by id");
    SQL_TIME_STRUCT tm[3] = {};
    SQL_TIMESTAMP_STRUCT ts[3] = {};
    SQLLEN ind1[3] = {}, ind2[3] = {};
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_TYPE_TIME, tm, sizeof tm[0], ind1), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(st, 2, SQL_C_TYPE_TIMESTAMP, ts, sizeof ts[0], ind2), SQL_SUCCESS);
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    std::time_t after = std::time(nullptr);
    ASSERT_EQ(fetched, 3u);
    EXPECT_EQ(tm[0].hour, 24);
    EXPECT_EQ(tm[0].minute, 0);
    EXPECT_EQ(tm[1].hour, 0);
    EXPECT_EQ(tm[2].hour, 23);
    EXPECT_EQ(tm[2].second, 59);
    // The next day of the local date the fetch saw (either side of a midnight).
    auto tomorrow = [](std::time_t at) {
        std::tm l{};
        localtime_r(&at, &l);
        l.tm_mday += 1;
        l.tm_hour = 12;
        std::time_t n = std::mktime(&l);
        localtime_r(&n, &l);
        return (l.tm_year + 1900) * 10000 + (l.tm_mon + 1) * 100 + l.tm_mday;
    };
    const int got = ts[0].year * 10000 + ts[0].month * 100 + ts[0].day;
    EXPECT_TRUE(got == tomorrow(before) || got == tomorrow(after)) << got;
    EXPECT_EQ(ts[0].hour, 0);
    EXPECT_EQ(ts[0].minute, 0);
    EXPECT_EQ(ts[0].second, 0);
    EXPECT_EQ(ts[2].hour, 23);
    SQLFreeStmt(st, SQL_UNBIND);
    SQLFreeStmt(st, SQL_CLOSE);
    SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

// Every row of SQLGetTypeInfo has an ODBC SQL type and ODBC's sizes and
// scales; NULL scales where none applies.
TEST_P(Types, TypeInfoHasOdbcTypesAndSizes)
{
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_ALL_TYPES), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    struct Row {
        SQLSMALLINT type;
        std::string size, minScale, maxScale, radix, params;
    };
    std::map<std::string, Row> rows;
    size_t count = 0;
    const auto cell = [this](SQLUSMALLINT c) { return Text(c); };
    while (SQLFetch(st) == SQL_SUCCESS) {
        const std::string name = Text(1);
        const SQLSMALLINT type = static_cast<SQLSMALLINT>(Int(2));
        const bool odbc = (type >= SQL_GUID && type <= SQL_VARCHAR && type != 0) ||
                          (type >= SQL_TYPE_DATE && type <= SQL_TYPE_TIMESTAMP) ||
                          (type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND);
        EXPECT_TRUE(odbc) << name << " " << type;
        if (!rows.count(name))
            rows[name] = Row{type, cell(3), cell(14), cell(15), cell(18), cell(6)};
        ++count;
    }
    SQLFreeStmt(st, SQL_CLOSE);
    EXPECT_GT(count, 20u);
    struct Want {
        const char *name;
        SQLSMALLINT type;
        const char *size, *minScale, *maxScale;
    } want[] = {
        {"int2", SQL_SMALLINT, "5", "0", "0"},          {"int4", SQL_INTEGER, "10", "0", "0"},
        {"int8", SQL_BIGINT, "19", "0", "0"},           {"numeric", SQL_NUMERIC, "1000", "0", "1000"},
        {"bool", SQL_BIT, "1", "<null>", "<null>"},     {"date", SQL_TYPE_DATE, "10", "<null>", "<null>"},
        {"time", SQL_TYPE_TIME, "15", "0", "6"},        {"timestamp", SQL_TYPE_TIMESTAMP, "26", "0", "6"},
        {"timestamptz", SQL_TYPE_TIMESTAMP, "26", "0", "6"}, {"float4", SQL_REAL, "24", "<null>", "<null>"},
        {"float8", SQL_DOUBLE, "53", "<null>", "<null>"}, {"varchar", SQL_VARCHAR, "10485760", "<null>", "<null>"},
        {"bpchar", SQL_CHAR, "10485760", "<null>", "<null>"}, {"bit", SQL_BIT, "83886080", "<null>", "<null>"},
        {"varbit", SQL_VARCHAR, "83886080", "<null>", "<null>"},
    };
    for (const Want &w : want) {
        SCOPED_TRACE(w.name);
        ASSERT_EQ(rows.count(w.name), 1u);
        const Row &r = rows[w.name];
        EXPECT_EQ(r.type, w.type);
        EXPECT_EQ(r.size, w.size);
        EXPECT_EQ(r.minScale, w.minScale);
        EXPECT_EQ(r.maxScale, w.maxScale);
    }
    // Approximate sizes are bits, exact ones digits.
    EXPECT_EQ(rows["float4"].radix, "2");
    EXPECT_EQ(rows["float8"].radix, "2");
    EXPECT_EQ(rows["int4"].radix, "10");
    EXPECT_EQ(rows["numeric"].radix, "10");
    for (const char *gone : {"xml", "refcursor", "uuid", "regproc", "cstring", "int4range", "point"})
        EXPECT_EQ(rows.count(gone), 0u) << gone;
}

// A column of every type whose creation parameters take a length, declared
// with the size the type information reports, as schema tools declare them.
TEST_P(Types, TypeInfoSizesDeclare)
{
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_ALL_TYPES), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    std::vector<std::pair<std::string, std::string>> sized;
    while (SQLFetch(st) == SQL_SUCCESS) {
        const std::string params = Text(6);
        if (params.find("length") != std::string::npos)
            sized.emplace_back(Text(1), Text(3));
    }
    SQLFreeStmt(st, SQL_CLOSE);
    ASSERT_GE(sized.size(), 4u);
    const std::string t = Table("declared");
    for (const auto &s : sized) {
        SCOPED_TRACE(s.first + "(" + s.second + ")");
        Run("drop table if exists " + t);
        Run("create table " + t + " (c " + s.first + "(" + s.second + "))");
    }
    Run("drop table if exists " + t);
}

// A timestamp parameter bound as Qt binds it: the column size of the first
// row SQLGetTypeInfo gives for the timestamp type and that size minus 20
// fraction digits, with ODBC 3's codes and with the ODBC 2 codes Qt's ODBC
// driver uses (SQL_TIMESTAMP, SQL_C_TIMESTAMP), a value and a NULL (what
// QSqlTableModel binds for an empty timestamp field).
TEST_P(Types, TimestampBoundByTypeInfoStores)
{
    struct Case {
        SQLSMALLINT infoType, cType, sqlType;
        bool null;
        const char *stored;
    } cases[] = {
        {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, false, "2024-05-17 13:45:07.123456"},
        {SQL_TIMESTAMP, SQL_C_TIMESTAMP, SQL_TIMESTAMP, false, "2024-05-17 13:45:07.123456"},
        {SQL_TIMESTAMP, SQL_C_TIMESTAMP, SQL_TIMESTAMP, true, "<null>"},
    };
    const std::string t = Table("stamps");
    Run("drop table if exists " + t);
    Run("create table " + t + " (id int, ts timestamp)");
    SQLFreeStmt(st, SQL_CLOSE);
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type information of " << c.infoType << ", bound as " << c.cType << "/"
                                        << c.sqlType << (c.null ? ", NULL" : ""));
        ASSERT_EQ(SQLGetTypeInfo(st, c.infoType), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        const SQLINTEGER size = Int(3);
        SQLFreeStmt(st, SQL_CLOSE);
        EXPECT_EQ(size, 26);
        SQL_TIMESTAMP_STRUCT v{2024, 5, 17, 13, 45, 7, 123456000};
        SQLLEN ind = c.null ? SQL_NULL_DATA : static_cast<SQLLEN>(sizeof v);
        ++id;
        ASSERT_EQ(SQLPrepare(st, Sql("insert into " + t + " values (" + std::to_string(id) + ", ?)"), SQL_NTS),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, static_cast<SQLULEN>(size),
                                   static_cast<SQLSMALLINT>(size - 20), &v, 0, &ind),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(st))) << Diags(SQL_HANDLE_STMT, st);
        SQLFreeStmt(st, SQL_RESET_PARAMS);
        Run("select ts::text from " + t + " where id = " + std::to_string(id));
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS);
        EXPECT_EQ(Text(1), c.stored);
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

// Numbers of every source type read as SQL_C_BIT, by SQLGetData and by a
// bound column: 0 and 1 as they are, a value above 0 and below 2 cut to 0 or
// 1 with 01S07, a value below 0 or from 2 up 22003, text that is no number
// 22018.
TEST_P(Types, NumbersReadAsBits)
{
    struct Case {
        const char *expr;
        int bit;  // -1: refused
        const char *state;
    } cases[] = {
        {"0::numeric", 0, ""},          {"1::numeric", 1, ""},           {"1.5::numeric", 1, "01S07"},
        {"0.5::numeric", 0, "01S07"},   {"1.99::numeric(5,2)", 1, "01S07"}, {"2::numeric", -1, "22003"},
        {"-0.1::numeric", -1, "22003"}, {"1.5::float4", 1, "01S07"},     {"0.5::float8", 0, "01S07"},
        {"2::float8", -1, "22003"},     {"-0.5::float4", -1, "22003"},   {"1::int2", 1, ""},
        {"2::int4", -1, "22003"},       {"1::int8", 1, ""},              {"-1::int8", -1, "22003"},
        {"'1.5'::text", 1, "01S07"},    {"' 0.5 '::text", 0, "01S07"},   {"'1'::varchar(4)", 1, ""},
        {"'2'::text", -1, "22003"},     {"'-0.1'::text", -1, "22003"},   {"'abc'::text", -1, "22018"},
    };
    auto firstState = [&] {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLCHAR msg[512] = {};
        if (SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, msg, sizeof msg, &len) == SQL_NO_DATA)
            return std::string();
        return std::string(reinterpret_cast<char *>(state));
    };
    for (const Case &c : cases) {
        const SQLRETURN want = c.bit < 0 ? SQL_ERROR : *c.state ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
        const std::string sql = std::string("select ") + c.expr;
        for (bool bound : {false, true}) {
            SCOPED_TRACE(sql + (bound ? " (bound)" : " (SQLGetData)"));
            Run(sql);
            unsigned char b = 0xCC;
            SQLLEN ind = 0;
            SQLRETURN rc;
            if (bound) {
                ASSERT_EQ(SQLBindCol(st, 1, SQL_C_BIT, &b, 0, &ind), SQL_SUCCESS);
                rc = SQLFetch(st);
            } else {
                ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
                rc = SQLGetData(st, 1, SQL_C_BIT, &b, 0, &ind);
            }
            EXPECT_EQ(rc, want) << Diags(SQL_HANDLE_STMT, st);
            EXPECT_EQ(firstState(), c.state);
            if (c.bit >= 0) {
                EXPECT_EQ(b, c.bit);
                EXPECT_EQ(ind, 1);
            }
            SQLFreeStmt(st, SQL_UNBIND);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, Types, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
