// Catalog functions through unixODBC with both libraries, on a fixture
// schema of their own: two schemas, a table whose name holds '_', mixed-case
// quoted names, a view, primary and foreign keys, a unique index and a
// function with OUT parameters.  Checks the ODBC 3 layouts (names, types,
// order), the key values, and that no column ODBC declares NOT NULL is NULL.
#include "tests/e2e/connect_common.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <map>
#include <utility>
#include <vector>

using namespace conntest;

namespace {

// Server settings loaded in CatalogEnv::SetUp; RunScript builds its psql command from pgBin, port,
// trustUser and db, and TablesEnumerations expects db as the one catalog.
PgEnv g_pg;

// Each schema is dropped before it is made, so a run after one that stopped short starts clean.
// a_b and axb differ only where a_b has '_', for the pattern tests; "H7N_UP" and h7n_up differ
// only in case; krs_e2e_cat_d and krs_e2e_cat_e start empty for tests that make their own tables.
constexpr char kSchema[] = R"SQL(
drop schema if exists krs_e2e_cat_a cascade;
drop schema if exists krs_e2e_cat_b cascade;
create schema krs_e2e_cat_a;
create schema krs_e2e_cat_b;
create table krs_e2e_cat_a.a_b (id int primary key, v text);
create table krs_e2e_cat_a.axb (id int primary key, w text);
create table krs_e2e_cat_a."MixedCase" ("Id" int primary key, "someCol" varchar(20) not null,
                                        d date, ts timestamp, n numeric(10,2));
create table krs_e2e_cat_b.child (cid serial primary key,
                                  aid int references krs_e2e_cat_a.a_b(id) on delete cascade,
                                  u varchar(10));
create unique index child_u_idx on krs_e2e_cat_b.child(u);
create view krs_e2e_cat_a.v_ab as select id, v from krs_e2e_cat_a.a_b;
create function krs_e2e_cat_a.f_out(in x int, out y int, out z text)
  as $$ select x + 1, 'z'::text $$ language sql;
create procedure krs_e2e_cat_a.p_one(inout q int) language sql as $$ select 1 $$;
drop schema if exists krs_e2e_cat_c cascade;
create schema krs_e2e_cat_c;
create table krs_e2e_cat_c.h7n_alpha (id int primary key, s text);
create index h7n_alpha_s on krs_e2e_cat_c.h7n_alpha(s);
create table krs_e2e_cat_c.h7n_beta (id int primary key, a int references krs_e2e_cat_c.h7n_alpha(id));
create table krs_e2e_cat_c."H7N_UP" ("K" int primary key);
create table krs_e2e_cat_c.h7n_up (other int primary key);
create function krs_e2e_cat_c.h7n_fn(x int) returns int language sql as $$ select x $$;
drop schema if exists krs_e2e_cat_d cascade;
create schema krs_e2e_cat_d;
drop schema if exists krs_e2e_cat_e cascade;
create schema krs_e2e_cat_e;
)SQL";

// Runs a script through psql from a file (no shell quoting); its output.
std::string RunScript(const std::string &sql)
{
    // mkstemp replaces the trailing XXXXXX in place, so path then names the created file.
    char path[] = "/tmp/krs-e2e-cat-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return "ERROR: no temporary file";
    // A short write would hand psql half a script; the returned text contains ERROR, which callers
    // test for.
    if (write(fd, sql.data(), sql.size()) != static_cast<ssize_t>(sql.size())) {
        close(fd);
        return "ERROR: short write";
    }
    close(fd);
    // -X skips the user's startup file, -At prints bare rows, -q quiets informational output and
    // ON_ERROR_STOP=1 stops at the first failing statement; with 2>&1 the server's ERROR lines
    // land in the returned text, which is how callers see a failure.
    std::string cmd = g_pg.pgBin + "/psql -X -At -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
                      std::to_string(g_pg.port) + " -U " + g_pg.trustUser + " -d " + g_pg.db + " -f " + path +
                      " 2>&1";
    std::string out;
    // pclose's status is not looked at; only the output text reports how the script went.
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    // The file is removed only after psql has read it to the end.
    unlink(path);
    return out;
}

class CatalogEnv : public ::testing::Environment {
public:
    // Runs once before the first test: loads the server settings and makes the fixture; any ERROR
    // in psql's output fails with that output as the message.
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        std::string out = RunScript(kSchema);
        ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
    void TearDown() override
    {
        // Only the five fixture schemas are dropped; tables that tests add to krs_e2e_cat_a go
        // with it through cascade, and ProceduresListEveryRoutineThatCanBeCalled drops its own
        // schema.
        RunScript("drop schema if exists krs_e2e_cat_a cascade; drop schema if exists krs_e2e_cat_b cascade;"
                  "drop schema if exists krs_e2e_cat_c cascade; drop schema if exists krs_e2e_cat_d cascade;"
                  "drop schema if exists krs_e2e_cat_e cascade;");
    }
};

// Registered during static initialisation, so Google Test runs it around all the tests; it takes
// ownership of the object.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CatalogEnv);

// Read stores this text for a cell whose indicator is SQL_NULL_DATA, so expectations can name a
// NULL among text cells.
constexpr char kNull[] = "<null>";

// One entry per result column, filled by SQLDescribeCol in Read; nullable is what CheckLayout
// compares with SQL_NO_NULLS.
struct Column {
    std::string name;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT nullable = 0;
};

// A result held as text: cols in result order, and rows whose cells line up with cols by index.
struct Result {
    std::vector<Column> cols;
    std::vector<std::vector<std::string>> rows;
    // The rows whose column `name` equals `value`.
    std::vector<std::vector<std::string>> Where(const std::string &name, const std::string &value) const
    {
        std::vector<std::vector<std::string>> out;
        // An unknown name gives k = -1 and so no rows, which makes a misspelt column fail the size
        // expectations instead of indexing out of range.
        int k = Index(name);
        for (const auto &r : rows)
            if (k >= 0 && r[k] == value)
                out.push_back(r);
        return out;
    }
    int Index(const std::string &name) const
    {
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
    std::string At(size_t row, const std::string &name) const
    {
        int k = Index(name);
        // An absent row or column answers "<missing>", which no expectation holds, so the failure
        // message shows it instead of an out-of-range access.
        return row < rows.size() && k >= 0 ? rows[row][k] : "<missing>";
    }
};

// ASCII wide text as narrow text ('?' for anything else).
std::string Narrow(const SQLWCHAR *w)
{
    // The loop ends at the wide NUL; each unit at or above 0x80 becomes '?', so only ASCII names
    // compare equal to their narrow forms.
    std::string out;
    for (; *w; ++w)
        out += *w < 0x80 ? static_cast<char>(*w) : '?';
    return out;
}

// Text columns of the layouts: VARCHAR, or WVARCHAR from the Unicode library.
bool IsText(SQLSMALLINT t) { return t == SQL_VARCHAR || t == SQL_WVARCHAR; }

// Fixture per library: a connection through that library's DSN and one statement handle, with the
// readers and layout checks the tests share.
class Catalog : public ::testing::TestWithParam<Library> {
protected:
    void SetUp() override
    {
        // The Unicode library connects as Unicode applications do: the wide
        // entry points (whose results describe text with the wide types).
        const std::string dsn = std::string("krs_") + GetParam().tag;
        // The DSN is krs_ followed by the library's tag; a failed connect ends the test with the
        // diagnostic state.
        ASSERT_EQ(Wide() ? h.ConnectW(dsn) : h.Connect(dsn), SQL_SUCCESS) << h.State();
        // One statement handle serves every catalog call of a test; Read closes its cursor after
        // each result so the next call can run.
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
    }
    void TearDown() override
    {
        // Only the statement is freed here; the connection is left to h.
        if (st)
            SQLFreeHandle(SQL_HANDLE_STMT, st);
    }

    // Diagnostics of the statement handle: printed after failing checks, and compared with
    // SQLSTATE values such as HY009 and 25P02 in the tests.
    std::string State() { return Diag(SQL_HANDLE_STMT, st); }
    // The Unicode library, whose results describe text with the wide types to
    // a connection opened through its wide entry points.
    bool Wide() const { return std::string(GetParam().tag) == "w"; }

    // Describes and reads the open result; every cell as text.
    Result Read()
    {
        // EXPECT rather than ASSERT throughout, because Google Test's fatal assertions only work
        // in functions returning void.
        Result r;
        SQLSMALLINT n = 0;
        EXPECT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS) << State();
        for (SQLUSMALLINT i = 1; i <= n; ++i) {
            // 130 bytes hold a column name of up to 129 bytes with its NUL.
            SQLCHAR name[130] = {};
            SQLSMALLINT nameLen = 0, digits = 0;
            Column c;
            EXPECT_EQ(SQLDescribeCol(st, i, name, sizeof name, &nameLen, &c.type, &c.size, &digits, &c.nullable),
                      SQL_SUCCESS)
                << State();
            c.name = reinterpret_cast<char *>(name);
            r.cols.push_back(c);
        }
        SQLRETURN rc;
        // Rows answered with SQL_SUCCESS_WITH_INFO are read as well; each cell goes through
        // SQLGetData as SQL_C_CHAR, so numbers arrive as text, e.g. a DATA_TYPE of 4 as "4".
        while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            std::vector<std::string> row;
            for (SQLUSMALLINT i = 1; i <= n; ++i) {
                // A cell longer than 511 bytes would come back truncated, with
                // SQL_SUCCESS_WITH_INFO, and fail the expectation below.
                char buf[512] = {};
                SQLLEN ind = 0;
                EXPECT_EQ(SQLGetData(st, i, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS) << State();
                row.push_back(ind == SQL_NULL_DATA ? kNull : buf);
            }
            r.rows.push_back(row);
        }
        // The loop must end on SQL_NO_DATA; an SQL_ERROR from SQLFetch in mid-result is reported
        // here.
        EXPECT_EQ(rc, SQL_NO_DATA) << State();
        // SQL_CLOSE closes the cursor but keeps the statement, so st is ready for the next call.
        SQLFreeStmt(st, SQL_CLOSE);
        return r;
    }

    // The layout's names in order, its numeric and text columns typed as
    // ODBC 3 declares them, and no NULL in a column declared NOT NULL.
    void CheckLayout(const Result &r, const std::vector<std::string> &names,
                     const std::vector<std::string> &smallints = {}, const std::vector<std::string> &integers = {})
    {
        // Asserted first so the indexing of r.cols below stays in range; the result must have
        // exactly the named columns.
        ASSERT_EQ(r.cols.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(r.cols[i].name, names[i]) << "column " << i + 1;
            // A column named in neither list must be described as text; one named in both is
            // checked as SMALLINT only.
            const bool small = std::count(smallints.begin(), smallints.end(), names[i]) > 0;
            const bool integer = std::count(integers.begin(), integers.end(), names[i]) > 0;
            if (small)
                EXPECT_EQ(r.cols[i].type, SQL_SMALLINT) << names[i];
            else if (integer)
                EXPECT_EQ(r.cols[i].type, SQL_INTEGER) << names[i];
            else
                EXPECT_TRUE(IsText(r.cols[i].type)) << names[i] << " type " << r.cols[i].type;
            // Only columns described as SQL_NO_NULLS are scanned, across every row.
            if (r.cols[i].nullable != SQL_NO_NULLS)
                continue;
            for (const auto &row : r.rows)
                EXPECT_NE(row[i], kNull) << names[i] << " is declared NOT NULL";
        }
    }

    // ODBC's narrow calls take non-const SQLCHAR pointers; T lets literals be passed, and
    // T(nullptr) stays a null pointer.
    SQLCHAR *T(const char *t) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(t)); }

    // Handles of connect_common; h.dbc is the connection every statement here is allocated on.
    Handles h;
    SQLHSTMT st = nullptr;
};

// The five ODBC 3 columns of SQLTables, in order, all text.
const std::vector<std::string> kTablesCols = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"};

TEST_P(Catalog, TablesByTypeAndNullArguments)
{
    // The type list is a comma-separated list of quoted type names; a NULL table name means every
    // table in the schema.
    ASSERT_EQ(SQLTables(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, nullptr, 0, T("'TABLE','VIEW'"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    Result r = Read();
    CheckLayout(r, kTablesCols);
    std::map<std::string, std::string> types;
    for (size_t i = 0; i < r.rows.size(); ++i)
        types[r.At(i, "TABLE_NAME")] = r.At(i, "TABLE_TYPE");
    // Exactly the three tables and the view: objects of other types, such as the primary-key
    // indexes, are left out by the type list.
    EXPECT_EQ(types, (std::map<std::string, std::string>{
                         {"MixedCase", "TABLE"}, {"a_b", "TABLE"}, {"axb", "TABLE"}, {"v_ab", "VIEW"}}));

    // No type list: every kind of object, indexes included.
    ASSERT_EQ(SQLTables(st, nullptr, 0, T("krs_e2e_cat_b"), SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS) << State();
    r = Read();
    EXPECT_EQ(r.Where("TABLE_NAME", "child").size(), 1u);
    EXPECT_EQ(r.Where("TABLE_NAME", "child_u_idx").size(), 1u);

    // '_' in a pattern matches any character; escaped it matches itself.
    ASSERT_EQ(SQLTables(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, T("TABLE"), SQL_NTS),
              SQL_SUCCESS);
    // Two rows: a_b itself and axb, whose 'x' fills the '_'.
    EXPECT_EQ(Read().rows.size(), 2u);
    // The C literal puts a backslash, the search escape, before '_', so only a_b is left.
    ASSERT_EQ(SQLTables(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a\\_b"), SQL_NTS, T("TABLE"), SQL_NTS),
              SQL_SUCCESS);
    r = Read();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "TABLE_NAME"), "a_b");
}

// The three enumeration forms of SQLTables, each chosen by one special value with the other names
// empty.
TEST_P(Catalog, TablesEnumerations)
{
    // SQL_ALL_CATALOGS with empty schema and table names: a single row naming the database, with
    // TABLE_SCHEM NULL.
    ASSERT_EQ(SQLTables(st, T(SQL_ALL_CATALOGS), SQL_NTS, T(""), 0, T(""), 0, nullptr, 0), SQL_SUCCESS) << State();
    Result r = Read();
    CheckLayout(r, kTablesCols);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "TABLE_CAT"), g_pg.db);
    EXPECT_EQ(r.At(0, "TABLE_SCHEM"), kNull);

    // SQL_ALL_SCHEMAS with empty catalog and table: one row per schema, krs_e2e_cat_a and
    // krs_e2e_cat_b once each, and TABLE_NAME (index 2) NULL in every row.
    ASSERT_EQ(SQLTables(st, T(""), 0, T(SQL_ALL_SCHEMAS), SQL_NTS, T(""), 0, nullptr, 0), SQL_SUCCESS) << State();
    r = Read();
    EXPECT_EQ(r.Where("TABLE_SCHEM", "krs_e2e_cat_a").size(), 1u);
    EXPECT_EQ(r.Where("TABLE_SCHEM", "krs_e2e_cat_b").size(), 1u);
    for (const auto &row : r.rows)
        EXPECT_EQ(row[2], kNull);

    // SQL_ALL_TABLE_TYPES: one row per table type, so TABLE and VIEW appear once each, again
    // without table names.
    ASSERT_EQ(SQLTables(st, T(""), 0, T(""), 0, T(""), 0, T(SQL_ALL_TABLE_TYPES), SQL_NTS), SQL_SUCCESS) << State();
    r = Read();
    EXPECT_EQ(r.Where("TABLE_TYPE", "TABLE").size(), 1u);
    EXPECT_EQ(r.Where("TABLE_TYPE", "VIEW").size(), 1u);
    for (const auto &row : r.rows)
        EXPECT_EQ(row[2], kNull);
}

TEST_P(Catalog, ColumnsOfMixedCaseTable)
{
    // The mixed-case name is passed unquoted and still matches, since a pattern argument is
    // compared in the name's own case.
    ASSERT_EQ(SQLColumns(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("MixedCase"), SQL_NTS, nullptr, 0),
              SQL_SUCCESS)
        << State();
    Result r = Read();
    CheckLayout(r,
                {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE",
                 "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
                 "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"},
                {"DATA_TYPE", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB"},
                {"COLUMN_SIZE", "BUFFER_LENGTH", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION"});
    // Five rows, one per column, checked in ORDINAL_POSITION order against want.
    ASSERT_EQ(r.rows.size(), 5u);
    // Text as the library describes it in a result: wide in the Unicode one.
    const char *varchar = Wide() ? "-9" : "12";
    // varchar is -9 (SQL_WVARCHAR) from the Unicode library and 12 (SQL_VARCHAR) otherwise, in
    // DATA_TYPE and SQL_DATA_TYPE alike. date and timestamp take 91 and 93 with SQL_DATA_TYPE 9
    // and subcodes 1 and 3; Id, the primary key, and the NOT NULL someCol answer NO.
    struct Want {
        const char *name, *type, *sqlType, *sub, *nullable;
    } want[] = {
        {"Id", "4", "4", kNull, "NO"},   {"someCol", varchar, varchar, kNull, "NO"}, {"d", "91", "9", "1", "YES"},
        {"ts", "93", "9", "3", "YES"},   {"n", "2", "2", kNull, "YES"},
    };
    // The expectations go by row index, so the rows must come in ORDINAL_POSITION order.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.At(i, "COLUMN_NAME"), want[i].name);
        EXPECT_EQ(r.At(i, "DATA_TYPE"), want[i].type) << want[i].name;
        EXPECT_EQ(r.At(i, "SQL_DATA_TYPE"), want[i].sqlType) << want[i].name;
        EXPECT_EQ(r.At(i, "SQL_DATETIME_SUB"), want[i].sub) << want[i].name;
        EXPECT_EQ(r.At(i, "IS_NULLABLE"), want[i].nullable) << want[i].name;
        EXPECT_EQ(r.At(i, "ORDINAL_POSITION"), std::to_string(i + 1));
    }
    // someCol's COLUMN_SIZE is its declared varchar length, and NULLABLE 0 is SQL_NO_NULLS.
    EXPECT_EQ(r.At(1, "COLUMN_SIZE"), "20");
    EXPECT_EQ(r.At(1, "NULLABLE"), "0");
}

// A DATA_TYPE or COLUMN_SIZE of SQLColumns as the Unicode library gives it:
// text is described with the wide types, and the longest text is counted in
// characters of two bytes.
std::string WideValue(const std::string &narrow)
{
    // 1, 12 and -1 (SQL_CHAR, SQL_VARCHAR, SQL_LONGVARCHAR) become -8, -9 and -10, their wide
    // types; 2147483643 bytes become 2147483643 / 2 = 1073741821 characters, the half dropped.
    // Values are matched as text alone, so a COLUMN_SIZE of 1, 12 or -1 would be rewritten too; no
    // size in ColumnsOfEveryKind is one of them.
    const std::map<std::string, std::string> wide = {
        {"1", "-8"}, {"12", "-9"}, {"-1", "-10"}, {"2147483643", "1073741821"}};
    auto it = wide.find(narrow);
    // Any other value is the same from both libraries.
    return it == wide.end() ? narrow : it->second;
}

// What the server's own descriptions make of each kind of column: serials,
// identity and generated columns, numbers with and without a precision,
// bit strings, an enum, domains (a NOT NULL one), an array, a dropped
// column (which ORDINAL_POSITION skips) and a comment; the same at every
// call, also once the server keeps the catalog query prepared.
TEST_P(Catalog, ColumnsOfEveryKind)
{
    // Rows in ORDINAL_POSITION order. The dropped column gone sat between ia and last, so last,
    // declared 16th, is expected at 15. Serials and the identity are NOT NULL (0), as is d1
    // through its domain; the generated g gives its expression as COLUMN_DEF, and last its default
    // 5 and its comment.
    const char *want[][10] = {
        // COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, REMARKS,
        // COLUMN_DEF, ORDINAL_POSITION
        {"s", "4", "serial", "10", "0", "10", "0", kNull, "nextval('krs_e2e_cat_d.kinds_s_seq'::regclass)", "1"},
        {"bs", "-5", "bigserial", "19", "0", "10", "0", kNull, "nextval('krs_e2e_cat_d.kinds_bs_seq'::regclass)", "2"},
        {"ss", "5", "smallserial", "5", "0", "10", "0", kNull, "nextval('krs_e2e_cat_d.kinds_ss_seq'::regclass)", "3"},
        {"idn", "4", "int4", "10", "0", "10", "0", kNull, kNull, "4"},
        {"g", "4", "int4", "10", "0", "10", "1", kNull, "(s * 2)", "5"},
        {"n", "2", "numeric", "131087", "0", "10", "1", kNull, kNull, "6"},
        {"n2", "2", "numeric", "10", "2", "10", "1", kNull, kNull, "7"},
        {"bt", "1", "bit", "5", kNull, "2", "1", kNull, kNull, "8"},
        {"vb", "12", "varbit", "9", kNull, "2", "1", kNull, kNull, "9"},
        {"ts", "93", "timestamp", "23", "3", "10", "1", kNull, kNull, "10"},
        {"m", "-1", "\"krs_e2e_cat_d\".\"mood\"", "2147483643", kNull, "10", "1", kNull, kNull, "11"},
        {"d1", "2", "\"krs_e2e_cat_d\".\"dnum\"", "9", "3", "10", "0", kNull, kNull, "12"},
        {"d2", "12", "\"krs_e2e_cat_d\".\"dvc\"", "21", kNull, "10", "1", kNull, kNull, "13"},
        {"ia", "-1", "_int4", "2147483643", kNull, "10", "1", kNull, kNull, "14"},
        {"last", "4", "int4", "10", "0", "10", "0", "the last one", "5", "15"},
    };
    // Result columns in the order of want's entries: names[k] labels want[i][k].
    const char *names[] = {"COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "DECIMAL_DIGITS",
                           "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF", "ORDINAL_POSITION"};
    // The types made here would be listed by SQLGetTypeInfo: they go when
    // the test ends.
    struct Kinds {
        // Makes the column kinds in krs_e2e_cat_d and keeps psql's output so the test can stop at
        // an ERROR in it. Dropping gone after creation leaves the gap that ORDINAL_POSITION must
        // close.
        Kinds()
        {
            made = RunScript(R"SQL(
create domain krs_e2e_cat_d.dnum as numeric(9,3) not null;
create domain krs_e2e_cat_d.dvc as varchar(17);
create type krs_e2e_cat_d.mood as enum ('sad', 'ok');
create table krs_e2e_cat_d.kinds (s serial, bs bigserial, ss smallserial, idn int generated always as identity,
  g int generated always as (s * 2) stored, n numeric, n2 numeric(10,2), bt bit(5), vb varbit(9), ts timestamp(3),
  m krs_e2e_cat_d.mood, d1 krs_e2e_cat_d.dnum, d2 krs_e2e_cat_d.dvc, ia int[], gone int,
  last int not null default 5);
alter table krs_e2e_cat_d.kinds drop column gone;
comment on column krs_e2e_cat_d.kinds.last is 'the last one';
)SQL");
        }
        // The destructor drops everything at scope exit, so the objects also go when an ASSERT
        // returns from the test early.
        ~Kinds()
        {
            RunScript("drop table if exists krs_e2e_cat_d.kinds; drop domain if exists krs_e2e_cat_d.dnum;"
                      "drop domain if exists krs_e2e_cat_d.dvc; drop type if exists krs_e2e_cat_d.mood;");
        }
        std::string made;
    } kinds;
    // Stops before any call when the script failed; made holds the server's message.
    ASSERT_EQ(kinds.made.find("ERROR"), std::string::npos) << kinds.made;
    // Each round runs SQLColumns on the same statement handle and compares every cell again.
    for (int call = 0; call < 8; ++call) {
        SCOPED_TRACE("call " + std::to_string(call + 1));
        ASSERT_EQ(SQLColumns(st, nullptr, 0, T("krs_e2e_cat_d"), SQL_NTS, T("kinds"), SQL_NTS, nullptr, 0), SQL_SUCCESS)
            << State();
        Result r = Read();
        // Asserted so that want[i] below has a row for each i.
        ASSERT_EQ(r.rows.size(), std::size(want));
        for (size_t i = 0; i < std::size(want); ++i) {
            for (size_t k = 0; k < std::size(names); ++k) {
                // Only DATA_TYPE and COLUMN_SIZE differ between the libraries; WideValue maps them
                // for the Unicode one.
                const bool typed = k == 1 || k == 3;  // DATA_TYPE, COLUMN_SIZE
                EXPECT_EQ(r.At(i, names[k]), Wide() && typed ? WideValue(want[i][k]) : want[i][k])
                    << want[i][0] << " " << names[k];
            }
            EXPECT_EQ(r.At(i, "TABLE_SCHEM"), "krs_e2e_cat_d");
            EXPECT_EQ(r.At(i, "TABLE_NAME"), "kinds");
        }
    }
}

// The connection keeps its catalog query prepared: what SQLColumns answers
// follows the table as it changes, the schemas as they come, the search path,
// a DISCARD ALL that drops the server's prepared statements, and a failed
// transaction answers its error as any statement does.
TEST_P(Catalog, ColumnsFollowChangesOfTheirTable)
{
    // Runs one statement on a handle of its own and frees it, so st's catalog results are not
    // disturbed; answers the SQLRETURN.
    auto exec = [&](const char *sql) {
        SQLHSTMT other = nullptr;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &other), SQL_SUCCESS);
        SQLRETURN rc = SQLExecDirect(other, T(sql), SQL_NTS);
        SQLFreeHandle(SQL_HANDLE_STMT, other);
        return rc;
    };
    // "schema.column:size" of each row, in the result's order.
    auto columns = [&](const char *schema) {
        // With schema nullptr the length is 0 and T(nullptr) stays a null pointer, so every schema
        // is searched.
        std::vector<std::string> out;
        EXPECT_EQ(SQLColumns(st, nullptr, 0, T(schema), schema ? SQL_NTS : 0, T("moving"), SQL_NTS, nullptr, 0),
                  SQL_SUCCESS)
            << State();
        Result r = Read();
        for (size_t i = 0; i < r.rows.size(); ++i)
            out.push_back(r.At(i, "TABLE_SCHEM") + "." + r.At(i, "COLUMN_NAME") + ":" + r.At(i, "COLUMN_SIZE"));
        return out;
    };
    using V = std::vector<std::string>;
    // Drops what an earlier run may have left in either schema.
    ASSERT_TRUE(Ok(exec("drop table if exists krs_e2e_cat_d.moving, krs_e2e_cat_e.moving")));
    ASSERT_TRUE(Ok(exec("create table krs_e2e_cat_d.moving (a int, b varchar(4))")));
    // Seven calls before any change, all with the same answer; a:10 is int's COLUMN_SIZE and b:4
    // the varchar length.
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(columns("krs_e2e_cat_d"), (V{"krs_e2e_cat_d.a:10", "krs_e2e_cat_d.b:4"})) << "call " << i + 1;
    // An added column must show at the next call.
    ASSERT_TRUE(Ok(exec("alter table krs_e2e_cat_d.moving add column c varchar(5)")));
    EXPECT_EQ(columns("krs_e2e_cat_d"), (V{"krs_e2e_cat_d.a:10", "krs_e2e_cat_d.b:4", "krs_e2e_cat_d.c:5"}));
    // A changed type and a dropped column: c grows to 9 and a goes.
    ASSERT_TRUE(Ok(exec("alter table krs_e2e_cat_d.moving alter column c type varchar(9)")));
    ASSERT_TRUE(Ok(exec("alter table krs_e2e_cat_d.moving drop column a")));
    EXPECT_EQ(columns("krs_e2e_cat_d"), (V{"krs_e2e_cat_d.b:4", "krs_e2e_cat_d.c:9"}));
    // A second moving table, in krs_e2e_cat_e; int8's COLUMN_SIZE is 19.
    ASSERT_TRUE(Ok(exec("create table krs_e2e_cat_e.moving (z int8)")));
    ASSERT_TRUE(Ok(exec("set search_path = krs_e2e_cat_e, pg_catalog")));
    // With no schema given, both tables come, ordered by schema, whatever the search path names
    // first.
    EXPECT_EQ(columns(nullptr), (V{"krs_e2e_cat_d.b:4", "krs_e2e_cat_d.c:9", "krs_e2e_cat_e.z:19"}));
    // Only krs_e2e_cat_e's table when its schema is given.
    EXPECT_EQ(columns("krs_e2e_cat_e"), (V{"krs_e2e_cat_e.z:19"}));
    // DISCARD ALL deallocates the session's prepared statements, so the next call must prepare its
    // query anew.
    ASSERT_TRUE(Ok(exec("discard all")));
    EXPECT_EQ(columns("krs_e2e_cat_d"), (V{"krs_e2e_cat_d.b:4", "krs_e2e_cat_d.c:9"}));

    // Autocommit off, so the failing statement below leaves the transaction aborted.
    ASSERT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    // Division by zero fails and aborts the open transaction.
    EXPECT_EQ(exec("select 1 / 0"), SQL_ERROR);
    // In the aborted transaction the catalog call fails too, with 25P02 (in failed SQL
    // transaction), as any statement would.
    EXPECT_EQ(SQLColumns(st, nullptr, 0, T("krs_e2e_cat_d"), SQL_NTS, T("moving"), SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "25P02");
    // The rollback ends the aborted transaction; the next call answers normally.
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(columns("krs_e2e_cat_d"), (V{"krs_e2e_cat_d.b:4", "krs_e2e_cat_d.c:9"}));
    // The added column exists only inside the transaction that the rollback ends, so the answer
    // after it is unchanged.
    ASSERT_TRUE(Ok(exec("alter table krs_e2e_cat_d.moving add column d int2")));
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(columns("krs_e2e_cat_d"), (V{"krs_e2e_cat_d.b:4", "krs_e2e_cat_d.c:9"}));
}

TEST_P(Catalog, KeysAndIndexes)
{
    // SQLPrimaryKeys takes a table name, not a pattern, so a_b does not also find axb.
    ASSERT_EQ(SQLPrimaryKeys(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS), SQL_SUCCESS)
        << State();
    Result r = Read();
    // KEY_SEQ is the one SMALLINT column of this layout; the rest are text.
    CheckLayout(r, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}, {"KEY_SEQ"});
    ASSERT_EQ(r.rows.size(), 1u) << "a_b is a name here, not a pattern";
    EXPECT_EQ(r.At(0, "TABLE_NAME"), "a_b");
    EXPECT_EQ(r.At(0, "COLUMN_NAME"), "id");
    EXPECT_EQ(r.At(0, "KEY_SEQ"), "1");

    // The fourteen ODBC 3 columns of SQLForeignKeys, in order; fkSmall names the four of SMALLINT
    // type.
    const std::vector<std::string> fkCols = {"PKTABLE_CAT",  "PKTABLE_SCHEM", "PKTABLE_NAME",  "PKCOLUMN_NAME",
                                             "FKTABLE_CAT",  "FKTABLE_SCHEM", "FKTABLE_NAME",  "FKCOLUMN_NAME",
                                             "KEY_SEQ",      "UPDATE_RULE",   "DELETE_RULE",   "FK_NAME",
                                             "PK_NAME",      "DEFERRABILITY"};
    const std::vector<std::string> fkSmall = {"KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "DEFERRABILITY"};
    // Imported by the child, exported by the parent.
    ASSERT_EQ(SQLForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, T("krs_e2e_cat_b"), SQL_NTS,
                             T("child"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    // With only the foreign-key table given, the result is child's single reference, from aid to
    // a_b.id.
    r = Read();
    CheckLayout(r, fkCols, fkSmall);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "PKTABLE_SCHEM"), "krs_e2e_cat_a");
    EXPECT_EQ(r.At(0, "PKTABLE_NAME"), "a_b");
    EXPECT_EQ(r.At(0, "PKCOLUMN_NAME"), "id");
    EXPECT_EQ(r.At(0, "FKCOLUMN_NAME"), "aid");
    // on delete cascade in the fixture gives DELETE_RULE SQL_CASCADE; the update rule is not
    // checked.
    EXPECT_EQ(r.At(0, "DELETE_RULE"), std::to_string(SQL_CASCADE));
    // The primary-key table given instead: the keys that refer to a_b, here one, from child.
    ASSERT_EQ(SQLForeignKeys(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, nullptr, 0, nullptr, 0,
                             nullptr, 0),
              SQL_SUCCESS)
        << State();
    r = Read();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "FKTABLE_NAME"), "child");

    // SQL_INDEX_ALL lists unique and non-unique indexes; SQL_QUICK asks only for CARDINALITY and
    // PAGES that are at hand.
    ASSERT_EQ(SQLStatistics(st, nullptr, 0, T("krs_e2e_cat_b"), SQL_NTS, T("child"), SQL_NTS, SQL_INDEX_ALL,
                            SQL_QUICK),
              SQL_SUCCESS)
        << State();
    r = Read();
    CheckLayout(r,
                {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
                 "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"},
                {"NON_UNIQUE", "TYPE", "ORDINAL_POSITION"}, {"CARDINALITY", "PAGES"});
    // The unique index on u gives one row, with NON_UNIQUE 0, for its one column.
    auto unique = r.Where("INDEX_NAME", "child_u_idx");
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique[0][r.Index("NON_UNIQUE")], "0");
    EXPECT_EQ(unique[0][r.Index("COLUMN_NAME")], "u");

    // SQL_BEST_ROWID on a_b: its primary key id is the single column that identifies a row.
    ASSERT_EQ(SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << State();
    r = Read();
    CheckLayout(r,
                {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                 "PSEUDO_COLUMN"},
                {"SCOPE", "DATA_TYPE", "DECIMAL_DIGITS", "PSEUDO_COLUMN"}, {"COLUMN_SIZE", "BUFFER_LENGTH"});
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "COLUMN_NAME"), "id");
    EXPECT_EQ(r.At(0, "DATA_TYPE"), std::to_string(SQL_INTEGER));
}

// f_out(in x, out y, out z): one row per parameter in declaration order, x as input and y, z as
// output.
TEST_P(Catalog, ProcedureColumnsOfAFunctionWithOutParameters)
{
    ASSERT_EQ(SQLProcedureColumns(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("f_out"), SQL_NTS, nullptr, 0),
              SQL_SUCCESS)
        << State();
    Result r = Read();
    CheckLayout(r,
                {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
                 "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE",
                 "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
                 "ORDINAL_POSITION", "IS_NULLABLE"},
                {"COLUMN_TYPE", "DATA_TYPE", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "SQL_DATA_TYPE",
                 "SQL_DATETIME_SUB"},
                {"COLUMN_SIZE", "BUFFER_LENGTH", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION"});
    // Asserted so that indexing names and kinds below stays within the rows.
    ASSERT_EQ(r.rows.size(), 3u);
    const char *names[] = {"x", "y", "z"};
    const int kinds[] = {SQL_PARAM_INPUT, SQL_PARAM_OUTPUT, SQL_PARAM_OUTPUT};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.At(i, "COLUMN_NAME"), names[i]);
        EXPECT_EQ(r.At(i, "COLUMN_TYPE"), std::to_string(kinds[i])) << names[i];
        EXPECT_EQ(r.At(i, "ORDINAL_POSITION"), std::to_string(i + 1)) << names[i];
    }
    // z is text of no declared length, so it takes the long text type: SQL_WLONGVARCHAR from the
    // Unicode library, SQL_LONGVARCHAR otherwise.
    EXPECT_EQ(r.At(2, "DATA_TYPE"), std::to_string(Wide() ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR))
        << "text of any length";
}

// DECIMAL_DIGITS of SQLColumns, SQLSpecialColumns and SQLProcedureColumns,
// read with SQLGetData and its indicator: SQL_NULL_DATA for the types ODBC
// gives none (character, binary, bit, approximate, date), the scale of a
// numeric, the fraction digits of a time or timestamp (6 undeclared), 0 for
// an integer; an interval, described as text, keeps its fraction digits.  A
// parameter keeps no declared scale: it has its type's.
TEST_P(Catalog, DecimalDigitsNullWhereNoneApplies)
{
    // SQL_NULL_DATA marks an expected NULL DECIMAL_DIGITS; the loop below stores it whenever the
    // indicator says NULL.
    constexpr SQLSMALLINT kNone = SQL_NULL_DATA;
    // column holds the expectation for SQLColumns and SQLSpecialColumns, param for
    // SQLProcedureColumns: as a parameter numeric(10,3) gets scale 0, and timestamp(3) and time(2)
    // get 6.
    const struct Type {
        const char *name, *declared;
        SQLSMALLINT column, param;  // DECIMAL_DIGITS of a column and of a parameter
    } types[] = {
        {"c", "char(5)", kNone, kNone},
        {"vc", "varchar(10)", kNone, kNone},
        {"tx", "text", kNone, kNone},
        {"by", "bytea", kNone, kNone},
        {"n", "numeric(10,3)", 3, 0},
        {"ts3", "timestamp(3)", 3, 6},
        {"ts", "timestamp", 6, 6},
        {"t2", "time(2)", 2, 6},
        {"i", "integer", 0, 0},
        {"i8", "bigint", 0, 0},
        {"f8", "float8", kNone, kNone},
        {"d", "date", kNone, kNone},
        {"b", "boolean", kNone, kNone},
        {"iv", "interval", 6, 6},
    };
    // Named by library tag, so each instantiation makes and reads objects of its own.
    const std::string table = std::string("digits_") + GetParam().tag, fn = std::string("f_digits_") + GetParam().tag;
    std::string columns, key, params;
    // The same declarations make the table's columns, its primary key over every column and the
    // function's parameters; the key over every column is what makes SQLSpecialColumns list each
    // of them.
    for (const Type &t : types) {
        columns += std::string(columns.empty() ? "" : ", ") + t.name + " " + t.declared;
        key += std::string(key.empty() ? "" : ", ") + t.name;
        params += std::string(params.empty() ? "" : ", ") + t.name + " " + t.declared;
    }
    // The table is dropped and made anew and the function replaced, so a rerun starts from these
    // declarations; both are left for the cascade drop of krs_e2e_cat_a in CatalogEnv::TearDown.
    const std::string made = RunScript("drop table if exists krs_e2e_cat_a." + table + "; create table krs_e2e_cat_a." +
                                       table + " (" + columns + ", primary key (" + key + "));" +
                                       "create or replace function krs_e2e_cat_a." + fn + "(" + params +
                                       ") returns int language sql as 'select 1';");
    ASSERT_EQ(made.find("ERROR"), std::string::npos) << made;
    // nameCol and digitsCol are the 1-based positions of COLUMN_NAME and DECIMAL_DIGITS in each
    // layout: 4 and 9 for SQLColumns, 2 and 7 for SQLSpecialColumns, 4 and 10 for
    // SQLProcedureColumns, as the layouts checked above place them.
    const struct {
        const char *what;
        std::function<SQLRETURN()> call;
        SQLUSMALLINT nameCol, digitsCol;
        bool params;
    } functions[] = {
        {"SQLColumns",
         [&] {
             return SQLColumns(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T(table.c_str()), SQL_NTS, nullptr, 0);
         },
         4, 9, false},
        {"SQLSpecialColumns",
         [&] {
             return SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T(table.c_str()),
                                      SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         2, 7, false},
        {"SQLProcedureColumns",
         [&] {
             return SQLProcedureColumns(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T(fn.c_str()), SQL_NTS, nullptr,
                                        0);
         },
         4, 10, true},
    };
    for (const auto &f : functions) {
        SCOPED_TRACE(f.what);
        ASSERT_EQ(f.call(), SQL_SUCCESS) << State();
        std::map<std::string, SQLSMALLINT> digits;
        SQLRETURN rc;
        // Only SQL_SUCCESS continues the loop; whatever ends it must be SQL_NO_DATA below.
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
            char name[130] = {};
            // Preset to -99 so a value left unwritten shows; with SQL_C_SSHORT, a fixed-size type,
            // the buffer length 0 is not used.
            SQLSMALLINT value = -99;
            SQLLEN nameInd = 0, ind = 0;
            ASSERT_EQ(SQLGetData(st, f.nameCol, SQL_C_CHAR, name, sizeof name, &nameInd), SQL_SUCCESS) << State();
            ASSERT_EQ(SQLGetData(st, f.digitsCol, SQL_C_SSHORT, &value, 0, &ind), SQL_SUCCESS) << State();
            // Keyed by name; the indicator, not the value, decides NULL.
            digits[name] = ind == SQL_NULL_DATA ? kNone : value;
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << State();
        SQLFreeStmt(st, SQL_CLOSE);
        // SQLProcedureColumns also lists the function's int result as returnValue, with 0 digits;
        // it is taken out so the count matches the declared types.
        if (f.params) {
            EXPECT_EQ(digits["returnValue"], 0) << "an integer";
            digits.erase("returnValue");
        }
        // Fourteen entries, one per declared type, and no others.
        EXPECT_EQ(digits.size(), sizeof types / sizeof types[0]);
        for (const Type &t : types) {
            ASSERT_EQ(digits.count(t.name), 1u) << t.name;
            // For example numeric(10,3) expects 3 as a column and 0 as a parameter.
            EXPECT_EQ(digits[t.name], f.params ? t.param : t.column) << t.name << " " << t.declared;
        }
    }
}

TEST_P(Catalog, TypeInfoAllAndFiltered)
{
    // The nineteen ODBC 3 columns of SQLGetTypeInfo; small lists those of SMALLINT type, and
    // COLUMN_SIZE alone is INTEGER.
    const std::vector<std::string> cols = {"TYPE_NAME",          "DATA_TYPE",        "COLUMN_SIZE",
                                           "LITERAL_PREFIX",     "LITERAL_SUFFIX",   "CREATE_PARAMS",
                                           "NULLABLE",           "CASE_SENSITIVE",   "SEARCHABLE",
                                           "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
                                           "LOCAL_TYPE_NAME",    "MINIMUM_SCALE",    "MAXIMUM_SCALE",
                                           "SQL_DATA_TYPE",      "SQL_DATETIME_SUB", "NUM_PREC_RADIX",
                                           "INTERVAL_PRECISION"};
    const std::vector<std::string> small = {"DATA_TYPE",         "NULLABLE",         "CASE_SENSITIVE",
                                            "SEARCHABLE",        "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE",
                                            "AUTO_UNIQUE_VALUE", "MINIMUM_SCALE",    "MAXIMUM_SCALE",
                                            "SQL_DATA_TYPE",     "SQL_DATETIME_SUB", "NUM_PREC_RADIX",
                                            "INTERVAL_PRECISION"};
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_ALL_TYPES), SQL_SUCCESS) << State();
    Result r = Read();
    CheckLayout(r, cols, small, {"COLUMN_SIZE"});
    // More than twenty rows, with int4 and varchar each listed once.
    EXPECT_GT(r.rows.size(), 20u);
    EXPECT_EQ(r.Where("TYPE_NAME", "int4").size(), 1u);
    EXPECT_EQ(r.Where("TYPE_NAME", "varchar").size(), 1u);

    // Filtered to SQL_TYPE_TIMESTAMP: every row has DATA_TYPE 93, SQL_DATA_TYPE 9 (SQL_DATETIME)
    // and subcode 3 (SQL_CODE_TIMESTAMP), and timestamp is among them.
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_TYPE_TIMESTAMP), SQL_SUCCESS) << State();
    r = Read();
    CheckLayout(r, cols, small, {"COLUMN_SIZE"});
    ASSERT_FALSE(r.rows.empty());
    for (size_t i = 0; i < r.rows.size(); ++i) {
        EXPECT_EQ(r.At(i, "DATA_TYPE"), std::to_string(SQL_TYPE_TIMESTAMP)) << r.At(i, "TYPE_NAME");
        EXPECT_EQ(r.At(i, "SQL_DATA_TYPE"), std::to_string(SQL_DATETIME));
        EXPECT_EQ(r.At(i, "SQL_DATETIME_SUB"), std::to_string(SQL_CODE_TIMESTAMP));
    }
    EXPECT_EQ(r.Where("TYPE_NAME", "timestamp").size(), 1u);
}

// ODBC's order: DATA_TYPE, then the types closest to each SQL type first, so
// that an application taking the first type listed for SQL_LONGVARCHAR (else
// SQL_VARCHAR) gets one that keeps its text; real sizes and the creation
// parameters of the types that take a length.
TEST_P(Catalog, TypeInfoInOdbcOrderWithRealSizes)
{
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_ALL_TYPES), SQL_SUCCESS) << State();
    Result all = Read();
    ASSERT_GT(all.rows.size(), 20u);
    // Each row's DATA_TYPE is no smaller than the one before, so the rows are sorted by DATA_TYPE.
    for (size_t i = 1; i < all.rows.size(); ++i)
        EXPECT_LE(std::stoi(all.At(i - 1, "DATA_TYPE")), std::stoi(all.At(i, "DATA_TYPE")))
            << all.At(i - 1, "TYPE_NAME") << " before " << all.At(i, "TYPE_NAME");
    // Every type of the database with an ODBC type is still there, text once
    // more as LONGVARCHAR and bytea as LONGVARBINARY; types with none (uuid,
    // json ...) are left out.
    for (const char *name : {"int4", "serial", "int8", "bigserial", "bool", "name", "char", "bpchar",
                             "numeric", "date", "timestamptz", "varbit"})
        EXPECT_EQ(all.Where("TYPE_NAME", name).size(), 1u) << name;
    // Types with no ODBC type must not be listed at all.
    for (const char *name : {"uuid", "json", "xml", "refcursor", "int4range", "point"})
        EXPECT_EQ(all.Where("TYPE_NAME", name).size(), 0u) << name;
    // text and bytea each come twice: under their varying type and as the long type, which each of
    // them alone supplies.
    EXPECT_EQ(all.Where("TYPE_NAME", "text").size(), 2u);
    EXPECT_EQ(all.Where("TYPE_NAME", "bytea").size(), 2u);
    EXPECT_EQ(all.Where("DATA_TYPE", std::to_string(SQL_LONGVARCHAR)).size(), 1u);
    EXPECT_EQ(all.Where("DATA_TYPE", std::to_string(SQL_LONGVARBINARY)).size(), 1u);

    // names gives the first rows for the type, in order; sizes and params may be shorter and are
    // checked only as far as they reach, so the INTEGER and BIGINT cases check names alone.
    struct Case {
        SQLSMALLINT type;
        std::vector<std::string> names;  // the first rows, in order
        std::vector<std::string> sizes;
        std::vector<std::string> params;
    } cases[] = {
        {SQL_VARCHAR, {"varchar", "text", "varbit", "name"}, {"10485760", "2147483647", "83886080", "63"},
         {"max length", kNull, "max length", kNull}},
        {SQL_LONGVARCHAR, {"text"}, {"2147483647"}, {kNull}},
        {SQL_LONGVARBINARY, {"bytea"}, {"2147483647"}, {kNull}},
        {SQL_CHAR, {"bpchar", "char"}, {"10485760", "1"}, {"length", kNull}},
        {SQL_INTEGER, {"int4", "serial"}, {}, {}},
        {SQL_BIGINT, {"int8"}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(SQLGetTypeInfo(st, c.type), SQL_SUCCESS) << State();
        Result r = Read();
        // More rows than names are allowed; only the leading ones are compared.
        ASSERT_GE(r.rows.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_EQ(r.At(i, "TYPE_NAME"), c.names[i]);
            EXPECT_EQ(r.At(i, "DATA_TYPE"), std::to_string(c.type));
            if (i < c.sizes.size()) {
                EXPECT_EQ(r.At(i, "COLUMN_SIZE"), c.sizes[i]) << c.names[i];
            }
            if (i < c.params.size()) {
                EXPECT_EQ(r.At(i, "CREATE_PARAMS"), c.params[i]) << c.names[i];
            }
        }
    }

    // What a schema tool does: the first type for SQL_LONGVARCHAR, else
    // SQL_VARCHAR, and a long text written and read back whole.
    ASSERT_EQ(SQLGetTypeInfo(st, SQL_LONGVARCHAR), SQL_SUCCESS) << State();
    // The table's column takes the first type listed for SQL_LONGVARCHAR; 300 characters are
    // written and read back, and with their NUL they fit Read's 512-byte buffer.
    Result lv = Read();
    ASSERT_FALSE(lv.rows.empty());
    // Named by library tag; left for the cascade drop of krs_e2e_cat_a at the end of the program.
    const std::string table = std::string("krs_e2e_cat_a.picked_") + GetParam().tag;
    const std::string text(300, 'x');
    // Each statement runs on st directly; none opens a cursor, so no Read is needed between them.
    for (const std::string &sql : {"drop table if exists " + table, "create table " + table + " (v " +
                                   lv.At(0, "TYPE_NAME") + ")",
                                   "insert into " + table + " values ('" + text + "')"})
        ASSERT_TRUE(Ok(SQLExecDirect(st, (SQLCHAR *)sql.c_str(), SQL_NTS))) << sql << State();
    ASSERT_EQ(SQLExecDirect(st, (SQLCHAR *)("select v from " + table).c_str(), SQL_NTS), SQL_SUCCESS) << State();
    Result back = Read();
    ASSERT_EQ(back.rows.size(), 1u);
    // The whole text must come back.
    EXPECT_EQ(back.rows[0][0], text);
}

TEST_P(Catalog, MetadataIdMakesNamesIdentifiers)
{
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS)
        << State();
    // Preset to 7 so the read must overwrite it.
    SQLULEN v = 7;
    ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_METADATA_ID, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(v, static_cast<SQLULEN>(SQL_TRUE));

    // '_' names itself: a_b does not match axb.
    ASSERT_EQ(SQLTables(st, T(""), 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, T("TABLE"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    // With names taken as identifiers a_b matches only itself; under the attribute every call
    // passes the catalog as an empty text of length 0, not NULL.
    Result r = Read();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "TABLE_NAME"), "a_b");
    ASSERT_EQ(SQLColumns(st, T(""), 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, T("id"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    r = Read();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "TABLE_NAME"), "a_b");
    // '%' names itself too.
    ASSERT_EQ(SQLColumns(st, T(""), 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, T("%"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    // No column is named %, so nothing matches.
    EXPECT_TRUE(Read().rows.empty());

    // Unquoted names fold to lower case as the server folds them; quoted
    // ones keep their case.
    ASSERT_EQ(SQLColumns(st, T(""), 0, T("KRS_E2E_CAT_A"), SQL_NTS, T("\"MixedCase\""), SQL_NTS, T("\"someCol\""),
                         SQL_NTS),
              SQL_SUCCESS)
        << State();
    // KRS_E2E_CAT_A, unquoted, folds to krs_e2e_cat_a, while the quoted "MixedCase" and "someCol"
    // keep their case and find the column.
    r = Read();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "COLUMN_NAME"), "someCol");
    ASSERT_EQ(SQLColumns(st, T(""), 0, T("krs_e2e_cat_a"), SQL_NTS, T("MixedCase"), SQL_NTS, T("id"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_TRUE(Read().rows.empty()) << "MixedCase unquoted is mixedcase";

    // Names ODBC requires under the attribute may not be NULL.
    EXPECT_EQ(SQLTables(st, T(""), 0, nullptr, 0, T("a_b"), SQL_NTS, nullptr, 0), SQL_ERROR);
    // A NULL schema name is refused with HY009 under the attribute, and so is the NULL column name
    // below.
    EXPECT_EQ(State(), "HY009");
    EXPECT_EQ(SQLColumns(st, T(""), 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");

    // The connection's value is the default of statements allocated later.
    ASSERT_EQ(SQLSetConnectAttr(h.dbc, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0),
              SQL_SUCCESS)
        << h.State();
    // Set on the connection after st was allocated, the attribute reaches only the new handle; the
    // swaps let State() and Read work on it and give st back for TearDown, while the new handle is
    // freed here.
    SQLHSTMT later = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &later), SQL_SUCCESS);
    std::swap(st, later);
    ASSERT_EQ(SQLTables(st, T(""), 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, T("TABLE"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    EXPECT_EQ(Read().rows.size(), 1u);
    std::swap(st, later);
    SQLFreeHandle(SQL_HANDLE_STMT, later);
}

// Arguments that ODBC defines as plain names, not patterns: a_b must not bring in axb.
TEST_P(Catalog, NamesThatAreNoPatternsMatchOnlyThemselves)
{
    ASSERT_EQ(SQLStatistics(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, SQL_INDEX_ALL,
                            SQL_QUICK),
              SQL_SUCCESS)
        << State();
    Result r = Read();
    ASSERT_FALSE(r.rows.empty());
    // Every index row is a_b's; an axb row would mean the name had been read as a pattern.
    for (size_t i = 0; i < r.rows.size(); ++i)
        EXPECT_EQ(r.At(i, "TABLE_NAME"), "a_b");
    ASSERT_EQ(SQLColumnPrivileges(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, nullptr, 0),
              SQL_SUCCESS)
        << State();
    // The result may hold no rows; any row it holds must be a_b's.
    r = Read();
    for (size_t i = 0; i < r.rows.size(); ++i)
        EXPECT_EQ(r.At(i, "TABLE_NAME"), "a_b");
    ASSERT_EQ(SQLForeignKeys(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("a_b"), SQL_NTS, nullptr, 0, nullptr,
                             0, nullptr, 0),
              SQL_SUCCESS)
        << State();
    // One key refers to a_b, from child; nothing in the fixture refers to axb.
    r = Read();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.At(0, "PKTABLE_NAME"), "a_b");
    // axb's primary key id is its one best row identifier.
    ASSERT_EQ(SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, T("axb"), SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << State();
    EXPECT_EQ(Read().rows.size(), 1u);
}

TEST_P(Catalog, PrivilegesAndProcedures)
{
    ASSERT_EQ(SQLTablePrivileges(st, nullptr, 0, T("krs_e2e_cat_b"), SQL_NTS, T("child"), SQL_NTS), SQL_SUCCESS)
        << State();
    Result r = Read();
    // The seven ODBC 3 columns of SQLTablePrivileges, all text.
    CheckLayout(r, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"});
    ASSERT_FALSE(r.rows.empty());
    for (size_t i = 0; i < r.rows.size(); ++i) {
        EXPECT_EQ(r.At(i, "TABLE_SCHEM"), "krs_e2e_cat_b");
        EXPECT_EQ(r.At(i, "TABLE_NAME"), "child");
    }
    // At least one row grants SELECT on child.
    EXPECT_FALSE(r.Where("PRIVILEGE", "SELECT").empty());

    ASSERT_EQ(SQLColumnPrivileges(st, nullptr, 0, T("krs_e2e_cat_b"), SQL_NTS, T("child"), SQL_NTS, T("u"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    r = Read();
    // SQLColumnPrivileges adds COLUMN_NAME after TABLE_NAME; only u's rows come back.
    CheckLayout(r, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
                    "IS_GRANTABLE"});
    ASSERT_FALSE(r.rows.empty());
    for (size_t i = 0; i < r.rows.size(); ++i)
        EXPECT_EQ(r.At(i, "COLUMN_NAME"), "u");

    ASSERT_EQ(SQLProcedures(st, nullptr, 0, T("krs_e2e_cat_a"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << State();
    r = Read();
    // The eight ODBC 3 columns of SQLProcedures; the three counts and PROCEDURE_TYPE are SMALLINT.
    CheckLayout(r,
                {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
                 "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"},
                {"NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "PROCEDURE_TYPE"});
    // p_one, the fixture's procedure, is listed once, in its schema.
    auto proc = r.Where("PROCEDURE_NAME", "p_one");
    ASSERT_EQ(proc.size(), 1u);
    EXPECT_EQ(proc[0][r.Index("PROCEDURE_SCHEM")], "krs_e2e_cat_a");
}

// Names in capitals, as applications that upper-case them give them (CLSQL,
// .NET's OdbcCommandBuilder for an unquoted table): a name that matches
// nothing as given is looked up again in lower case, as the server folds
// unquoted names; one that matches as given ("H7N_UP") is taken as it is,
// and one the application quoted keeps its case.
TEST_P(Catalog, NamesInCapitalsFindWhatTheServerFoldsThemTo)
{
    // call takes the statement handle; values is a set, so neither the order of rows nor repeated
    // values matter, and an empty set means the result has no rows.
    struct Case {
        const char *what;
        std::function<SQLRETURN(SQLHSTMT)> call;
        const char *column;            // a column of the result
        std::set<std::string> values;  // the values it holds
    };
    // C forwards to the fixture's T, for use inside the case lambdas.
    const auto C = [this](const char *t) { return T(t); };
    // The table cases ask for h7n_alpha, whose key id, index h7n_alpha_s and referencing table
    // h7n_beta the fixture makes. H7N_UP matches the quoted table "H7N_UP" as given, so its column
    // K comes back rather than h7n_up's other.
    const Case cases[] = {
        {"tables", [&](SQLHSTMT s) { return SQLTables(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS, C("H7N_ALPHA"),
                                                      SQL_NTS, nullptr, 0); },
         "TABLE_NAME", {"h7n_alpha"}},
        {"tables, a pattern", [&](SQLHSTMT s) { return SQLTables(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                                 C("H7N_B%"), SQL_NTS, C("TABLE"), SQL_NTS); },
         "TABLE_NAME", {"h7n_beta"}},
        {"columns", [&](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, C("krs_e2e_cat_c"), SQL_NTS, C("H7N_ALPHA"),
                                                        SQL_NTS, nullptr, 0); },
         "COLUMN_NAME", {"id", "s"}},
        {"columns, every name", [&](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                                    C("H7N_ALPHA"), SQL_NTS, C("S"), SQL_NTS); },
         "COLUMN_NAME", {"s"}},
        {"primary keys", [&](SQLHSTMT s) { return SQLPrimaryKeys(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                                 C("H7N_ALPHA"), SQL_NTS); },
         "COLUMN_NAME", {"id"}},
        {"statistics", [&](SQLHSTMT s) { return SQLStatistics(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                              C("H7N_ALPHA"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK); },
         "INDEX_NAME", {"h7n_alpha_pkey", "h7n_alpha_s"}},
        {"foreign keys", [&](SQLHSTMT s) { return SQLForeignKeys(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                                 C("H7N_ALPHA"), SQL_NTS, nullptr, 0, nullptr, 0,
                                                                 nullptr, 0); },
         "FKTABLE_NAME", {"h7n_beta"}},
        {"special columns", [&](SQLHSTMT s) { return SQLSpecialColumns(s, SQL_BEST_ROWID, nullptr, 0,
                                                                       C("KRS_E2E_CAT_C"), SQL_NTS, C("H7N_ALPHA"),
                                                                       SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE); },
         "COLUMN_NAME", {"id"}},
        {"column privileges", [&](SQLHSTMT s) { return SQLColumnPrivileges(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                                           C("H7N_ALPHA"), SQL_NTS, C("ID"),
                                                                           SQL_NTS); },
         "COLUMN_NAME", {"id"}},
        {"procedures", [&](SQLHSTMT s) { return SQLProcedures(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                              C("H7N_FN"), SQL_NTS); },
         "PROCEDURE_NAME", {"h7n_fn"}},
        {"procedure columns", [&](SQLHSTMT s) { return SQLProcedureColumns(s, nullptr, 0, C("KRS_E2E_CAT_C"),
                                                                           SQL_NTS, C("H7N_FN"), SQL_NTS, nullptr,
                                                                           0); },
         "COLUMN_NAME", {"returnValue", "x"}},
        // A name that matches as given is not widened to its lower case.
        {"matched as given", [&](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, C("krs_e2e_cat_c"), SQL_NTS,
                                                                 C("H7N_UP"), SQL_NTS, nullptr, 0); },
         "COLUMN_NAME", {"K"}},
        {"quoted by the application", [&](SQLHSTMT s) { return SQLColumns(s, nullptr, 0, C("krs_e2e_cat_c"), SQL_NTS,
                                                                          C("\"H7N_ALPHA\""), SQL_NTS, nullptr,
                                                                          0); },
         "COLUMN_NAME", {}},
        {"matched by nothing", [&](SQLHSTMT s) { return SQLTables(s, nullptr, 0, C("KRS_E2E_CAT_C"), SQL_NTS,
                                                                  C("H7N_NONE"), SQL_NTS, nullptr, 0); },
         "TABLE_NAME", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case runs on st; Read closes the cursor before the next.
        ASSERT_EQ(c.call(st), SQL_SUCCESS) << State();
        const Result r = Read();
        const int k = r.Index(c.column);
        // The column must be in the description even when no row comes back.
        ASSERT_GE(k, 0) << c.column;
        std::set<std::string> values;
        for (const auto &row : r.rows)
            values.insert(row[k]);
        EXPECT_EQ(values, c.values);
    }
}

// SQLProcedures lists every routine SQLProcedureColumns describes that
// {call} can call, functions (SQL_PT_FUNCTION) and procedures
// (SQL_PT_PROCEDURE) alike, each overload once, with its comment as
// REMARKS; aggregates, which {call} cannot call, are left out.  Name
// patterns and identifiers (SQL_ATTR_METADATA_ID) keep their meaning.
TEST_P(Catalog, ProceduresListEveryRoutineThatCanBeCalled)
{
    // Named by library tag; the script drops the schema first, so a run that stopped before the
    // drop at the end does not get in the way.
    const std::string schema = std::string("krs_e2e_cat_r_") + GetParam().tag;
    // Two f_int overloads, only the int one commented; fxint, whose 'x' stands where f_int has
    // '_', for the pattern check; a set-returning, a table-returning and a void function; two
    // procedures; and an aggregate, which must not be listed.
    const std::string made = RunScript("drop schema if exists " + schema + " cascade; create schema " + schema + ";"
        "create function " + schema + ".f_int(a int) returns int language sql as 'select a * 2';"
        "create function " + schema + ".f_int(a text) returns text language sql as 'select a || a';"
        "comment on function " + schema + ".f_int(int) is 'doubles';"
        "create function " + schema + ".f_set(n int) returns setof int language sql as 'select generate_series(1, n)';"
        "create function " + schema + ".f_tab(n int) returns table (x int, y text) language sql"
        "  as 'select n, ''t'' || n';"
        "create function " + schema + ".f_void(n int) returns void language sql as 'select';"
        "create function " + schema + ".fxint(n int) returns int language sql as 'select n';"
        "create procedure " + schema + ".p_in(a int) language sql as 'select 1';"
        "create procedure " + schema + ".p_inout(inout a int) language sql as 'select 1';"
        "create aggregate " + schema + ".a_sum(int) (sfunc = int4pl, stype = int);");
    ASSERT_EQ(made.find("ERROR"), std::string::npos) << made;
    // PROCEDURE_TYPE compared as the text Read makes of the ODBC constants.
    const std::string fn = std::to_string(SQL_PT_FUNCTION), proc = std::to_string(SQL_PT_PROCEDURE);
    // call and value are nullptr for the routines not called below: the void function and the two
    // procedures.
    struct Routine {
        const char *name;
        std::string type;     // PROCEDURE_TYPE
        const char *remarks;
        const char *call;     // a {call} of it and its first value, or nullptr
        const char *value;
    } routines[] = {
        {"f_int", fn, "doubles", "f_int(7)", "14"},
        {"f_int", fn, kNull, "f_int('ab')", "abab"},
        {"f_set", fn, kNull, "f_set(3)", "1"},
        {"f_tab", fn, kNull, "f_tab(5)", "5"},
        {"f_void", fn, kNull, nullptr, nullptr},
        {"fxint", fn, kNull, "fxint(4)", "4"},
        {"p_in", proc, kNull, nullptr, nullptr},
        {"p_inout", proc, kNull, nullptr, nullptr},
    };
    ASSERT_EQ(SQLProcedures(st, nullptr, 0, T(schema.c_str()), SQL_NTS, T("%"), SQL_NTS), SQL_SUCCESS) << State();
    Result r = Read();
    // Eight rows, every routine but the aggregate; they are compared with routines by position, so
    // the result's order must be this list's.
    ASSERT_EQ(r.rows.size(), sizeof routines / sizeof routines[0]);
    std::set<std::string> listed;
    for (size_t i = 0; i < r.rows.size(); ++i) {
        const Routine &w = routines[i];
        SCOPED_TRACE(w.name);
        EXPECT_EQ(r.At(i, "PROCEDURE_SCHEM"), schema);
        EXPECT_EQ(r.At(i, "PROCEDURE_NAME"), w.name);
        EXPECT_EQ(r.At(i, "PROCEDURE_TYPE"), w.type);
        listed.insert(w.name);
        // The overloads come in no fixed order, so instead of each row's REMARKS the whole result
        // must hold doubles exactly once.
        if (w.name == std::string("f_int")) {
            // The overloads come in no set order; one has the comment.
            EXPECT_EQ(r.Where("REMARKS", "doubles").size(), 1u);
        } else {
            EXPECT_EQ(r.At(i, "REMARKS"), w.remarks);
        }
    }

    // Everything SQLProcedureColumns describes is listed, but the aggregate.
    ASSERT_EQ(SQLProcedureColumns(st, nullptr, 0, T(schema.c_str()), SQL_NTS, T("%"), SQL_NTS, T("%"), SQL_NTS),
              SQL_SUCCESS)
        << State();
    // The names SQLProcedureColumns describes, as a set, so overloads count once; a_sum is taken
    // out before the sets are compared.
    r = Read();
    std::set<std::string> described;
    for (size_t i = 0; i < r.rows.size(); ++i)
        described.insert(r.At(i, "PROCEDURE_NAME"));
    described.erase("a_sum");
    EXPECT_EQ(described, listed);

    // The functions listed are called by {call}.
    for (const Routine &w : routines) {
        // E.g. f_int(7) must answer 14 in its first cell and f_set(3) its first row, 1;
        // SQL_SUCCEEDED also accepts an answer with info.
        if (!w.call)
            continue;
        SCOPED_TRACE(w.call);
        const std::string call = "{call " + schema + "." + w.call + "}";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, T(call.c_str()), SQL_NTS))) << State();
        r = Read();
        ASSERT_FALSE(r.rows.empty());
        EXPECT_EQ(r.rows[0][0], w.value);
    }

    // A pattern: '_' matches any character; as an identifier it is itself.
    ASSERT_EQ(SQLProcedures(st, nullptr, 0, T(schema.c_str()), SQL_NTS, T("f_int"), SQL_NTS), SQL_SUCCESS) << State();
    // As a pattern f_int matches both overloads and fxint; under SQL_ATTR_METADATA_ID only the two
    // f_int overloads.
    EXPECT_EQ(Read().rows.size(), 3u) << "f_int twice and fxint";
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLProcedures(st, T(""), 0, T(schema.c_str()), SQL_NTS, T("f_int"), SQL_NTS), SQL_SUCCESS) << State();
    r = Read();
    EXPECT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.Where("PROCEDURE_NAME", "f_int").size(), 2u);
    // Reset before the end; the schema itself is dropped through psql, not through st.
    SQLSetStmtAttr(st, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_FALSE), 0);
    RunScript("drop schema if exists " + schema + " cascade;");
}

// The wide entry points, from an application that works in UTF-16: the same
// objects as the narrow ones, names and cells read as wide text.
TEST_P(Catalog, WideEntryPoints)
{
    // Schema and object names held as UTF-16 strings for the whole test, since the case lambdas
    // below take them by reference.
    const std::u16string schA = u"krs_e2e_cat_a", schB = u"krs_e2e_cat_b";
    // W hands a UTF-16 string to the wide calls; the cast needs SQLWCHAR to have char16_t's size.
    auto W = [](const std::u16string &t) { return reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(t.c_str())); };
    // Names of the fixture's objects, one or more per case below.
    const std::u16string mixed = u"MixedCase", someCol = u"someCol", ab = u"a_b", child = u"child", u = u"u",
                         table = u"TABLE", pOne = u"p_one", fOut = u"f_out", z = u"z";
    const struct {
        const char *what;
        std::function<SQLRETURN()> call;
        const char *column, *value;
    } cases[] = {
        {"SQLTablesW",
         [&] { return SQLTablesW(st, nullptr, 0, W(schA), SQL_NTS, W(mixed), SQL_NTS, W(table), SQL_NTS); },
         "TABLE_NAME", "MixedCase"},
        {"SQLColumnsW",
         [&] { return SQLColumnsW(st, nullptr, 0, W(schA), SQL_NTS, W(mixed), SQL_NTS, W(someCol), SQL_NTS); },
         "COLUMN_NAME", "someCol"},
        {"SQLPrimaryKeysW", [&] { return SQLPrimaryKeysW(st, nullptr, 0, W(schA), SQL_NTS, W(ab), SQL_NTS); },
         "COLUMN_NAME", "id"},
        {"SQLForeignKeysW",
         [&] {
             return SQLForeignKeysW(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, W(schB), SQL_NTS, W(child),
                                    SQL_NTS);
         },
         "FKCOLUMN_NAME", "aid"},
        {"SQLStatisticsW",
         [&] {
             return SQLStatisticsW(st, nullptr, 0, W(schB), SQL_NTS, W(child), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK);
         },
         "INDEX_NAME", "child_u_idx"},
        {"SQLSpecialColumnsW",
         [&] {
             return SQLSpecialColumnsW(st, SQL_BEST_ROWID, nullptr, 0, W(schA), SQL_NTS, W(ab), SQL_NTS,
                                       SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         "COLUMN_NAME", "id"},
        {"SQLTablePrivilegesW",
         [&] { return SQLTablePrivilegesW(st, nullptr, 0, W(schB), SQL_NTS, W(child), SQL_NTS); }, "TABLE_NAME",
         "child"},
        {"SQLColumnPrivilegesW",
         [&] { return SQLColumnPrivilegesW(st, nullptr, 0, W(schB), SQL_NTS, W(child), SQL_NTS, W(u), SQL_NTS); },
         "COLUMN_NAME", "u"},
        {"SQLProceduresW", [&] { return SQLProceduresW(st, nullptr, 0, W(schA), SQL_NTS, W(pOne), SQL_NTS); },
         "PROCEDURE_NAME", "p_one"},
        {"SQLProcedureColumnsW",
         [&] { return SQLProcedureColumnsW(st, nullptr, 0, W(schA), SQL_NTS, W(fOut), SQL_NTS, W(z), SQL_NTS); },
         "COLUMN_NAME", "z"},
        {"SQLGetTypeInfoW", [&] { return SQLGetTypeInfoW(st, SQL_INTEGER); }, "TYPE_NAME", "int4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.call(), SQL_SUCCESS) << State();
        SQLSMALLINT n = 0;
        ASSERT_EQ(SQLNumResultCols(st, &n), SQL_SUCCESS);
        SQLUSMALLINT found = 0;
        // The loop stops at the first described column named c.column; found holds its 1-based
        // number and stays 0 while none matches.
        for (SQLUSMALLINT i = 1; i <= n && !found; ++i) {
            SQLWCHAR name[130] = {};
            SQLSMALLINT len = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeColW(st, i, name, 130, &len, &type, &size, &digits, &nullable), SQL_SUCCESS)
                << State();
            if (Narrow(name) == c.column)
                found = i;
        }
        ASSERT_NE(found, 0) << c.column;
        std::vector<std::string> values;
        SQLRETURN rc;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS) {
            SQLWCHAR cell[130] = {};
            SQLLEN ind = 0;
            // Read as SQL_C_WCHAR into 130 units; sizeof cell gives their size in bytes, which is
            // what SQLGetData takes.
            ASSERT_EQ(SQLGetData(st, found, SQL_C_WCHAR, cell, sizeof cell, &ind), SQL_SUCCESS) << State();
            ASSERT_NE(ind, SQL_NULL_DATA);
            // The indicator counts bytes: an ASCII value of n characters takes 2 × n, so id gives
            // 4.
            EXPECT_EQ(ind, static_cast<SQLLEN>(2 * Narrow(cell).size())) << "bytes of wide text";
            values.push_back(Narrow(cell));
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << State();
        SQLFreeStmt(st, SQL_CLOSE);
        // The expected value must be among the fetched cells; other rows may come too.
        EXPECT_NE(std::find(values.begin(), values.end(), c.value), values.end()) << c.value;
    }
}

// Both schema and table are NULL here; the call must answer SQL_ERROR with HY009.
TEST_P(Catalog, MissingTableNameIsRefused)
{
    EXPECT_EQ(SQLStatistics(st, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
}

// One instantiation per entry of kLibraries; each test's name ends in the library's tag.
INSTANTIATE_TEST_SUITE_P(Libraries, Catalog, ::testing::ValuesIn(kLibraries),
                         [](const auto &info) { return std::string(info.param.tag); });

} // namespace
