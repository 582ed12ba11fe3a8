// What clients read of result descriptions through unixODBC, with both
// libraries: the base and table names of result columns, the SQL types a
// connection is told by the entry points that opened it (a narrow
// application through the Unicode library is told the narrow types, as
// through the ANSI library), and the sensitivity of each cursor type.
#include "tests/e2e/connect_common.h"

#include <sqlucode.h>

#include <string>
#include <vector>

using namespace conntest;

namespace {

// Connection settings loaded by the environment's SetUp and shared by both fixtures, whose psql
// calls use them to reset and change rows from a session separate from the ODBC connection under
// test.
PgEnv g_pg;

// Builds the krs_dsc schema once before any test of the program runs and drops it after all have
// run, so every fixture here reads the same tables and views.
class DescribedEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        // Dropping first lets a schema left by an aborted run be replaced rather than fail the
        // create. t holds the single row the text test reads back, tv is a view over t, u joins t
        // on tid, k is the table Sensitivity refills per test and kv is a view over k for the
        // keyset-over-view case.
        const std::string out = PgPsql(
            g_pg, "drop schema if exists krs_dsc cascade; create schema krs_dsc;"
                  "create table krs_dsc.t (id int primary key, s text, v varchar(20), c char(3));"
                  "insert into krs_dsc.t values (1, 'text', 'varchar', 'chr');"
                  "create table krs_dsc.k (id int primary key, s text);"
                  "create view krs_dsc.tv as select id, s from krs_dsc.t;"
                  "create table krs_dsc.u (id int primary key, tid int, w text);"
                  "insert into krs_dsc.u values (7, 1, 'w');"
                  "create view krs_dsc.kv as select id, s from krs_dsc.k;");
        // psql's output is searched for "ERROR" instead of a return code, so any failed statement
        // in the batch stops the whole program's setup with that output shown.
        ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_dsc cascade"); }
};

// Registration happens during static initialization; gtest owns the environment object and the
// pointer is kept only so the call has somewhere to go.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new DescribedEnv);

// Adapts string literals and std::string text to the non-const SQLCHAR pointer the narrow ODBC
// calls take.
SQLCHAR *T(const char *t) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(t)); }

// How a connection is opened.
enum class Opened { Connect, DriverConnect, ConnectW, DriverConnectW };

// One parameter of the Described suite: which library serves the DSN and which entry point opened
// the connection.
struct Way {
    Library lib;
    Opened opened;
};

std::ostream &operator<<(std::ostream &os, const Way &w)
{
    // Indexed by the enum's value, so this array must stay in the declaration order of Opened.
    static const char *const names[] = {"Connect", "DriverConnect", "ConnectW", "DriverConnectW"};
    // Gives names such as "w_ConnectW", which the instantiation at the end uses as test names, so
    // they must stay valid identifiers.
    return os << w.lib.tag << "_" << names[static_cast<int>(w.opened)];
}

class Described : public ::testing::TestWithParam<Way> {
protected:
    void SetUp() override
    {
        // The DSN is chosen by the library's tag, e.g. tag "w" gives "krs_w".
        const std::string dsn = std::string("krs_") + GetParam().lib.tag;
        // Built before the switch so the wide string outlives the SQLDriverConnectW call that
        // points into it.
        const std::u16string wideIn = Utf16("DSN=" + dsn);
        SQLRETURN rc = SQL_ERROR;
        switch (GetParam().opened) {
        case Opened::Connect: rc = h.Connect(dsn); break;
        case Opened::DriverConnect: rc = h.DriverConnect("DSN=" + dsn); break;
        case Opened::ConnectW: rc = h.ConnectW(dsn); break;
        case Opened::DriverConnectW:
            // Handles offers no wrapper for the wide driver connect, so it is called directly on
            // h.dbc; the char16_t buffer is passed as SQLWCHAR, which the Unicode calls here take
            // as 16-bit units.
            rc = SQLDriverConnectW(h.dbc, nullptr, reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(wideIn.c_str())),
                                   SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
            break;
        }
        // rc starts as SQL_ERROR, so an Opened value the switch does not handle fails here instead
        // of passing unconnected.
        ASSERT_TRUE(Ok(rc)) << h.State();
        // A failed assertion leaves st null, which TearDown checks before freeing.
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
    }
    void TearDown() override
    {
        if (st)
            SQLFreeHandle(SQL_HANDLE_STMT, st);
    }

    // Wide text types are described to connections the Unicode library's
    // wide entry points opened, narrow ones to every other.
    bool Wide() const
    {
        const Opened o = GetParam().opened;
        // Both conditions are needed: e.g. library "w" opened through Connect expects narrow
        // types, and so does any other library opened through ConnectW.
        return std::string(GetParam().lib.tag) == "w" && (o == Opened::ConnectW || o == Opened::DriverConnectW);
    }
    std::string State() { return Diag(SQL_HANDLE_STMT, st); }

    // Reads a numeric field through the NumericAttributePtr argument; the -1 start makes an
    // unwritten value show as -1 rather than 0.
    SQLLEN ColNum(SQLUSMALLINT col, SQLUSMALLINT field)
    {
        SQLLEN v = -1;
        EXPECT_EQ(SQLColAttribute(st, col, field, nullptr, 0, nullptr, &v), SQL_SUCCESS) << State();
        return v;
    }

    Handles h;
    SQLHSTMT st = nullptr;
};

// Column sizes expected for the text column s: narrow, and on wide connections; the octet-length
// check below doubles the wide one, 2 × 1073741821 = 2147483642.
constexpr SQLULEN kLong = 2147483643, kLongWide = 1073741821;

// The result, catalog and parameter descriptions a connection is told:
// SQLDescribeCol (narrow and wide), SQLColAttribute, the types of SQLColumns
// and of a catalog result's text columns, SQLDescribeParam; the values read
// back whole as the default C type, which follows the SQL type.
TEST_P(Described, TextTypesFollowTheEntryPointsThatOpenedTheConnection)
{
    const bool w = Wide();
    struct Col {
        const char *name;
        SQLSMALLINT type, wideType;
        SQLULEN size, wideSize;
        const char *value;
    } const cols[] = {
        {"s", SQL_LONGVARCHAR, SQL_WLONGVARCHAR, kLong, kLongWide, "text"},
        {"v", SQL_VARCHAR, SQL_WVARCHAR, 20, 20, "varchar"},
        {"c", SQL_CHAR, SQL_WCHAR, 3, 3, "chr"},
    };
    // The select list's order matches cols, so result column i is checked against cols[i - 1].
    ASSERT_EQ(SQLExecDirect(st, T("select s, v, c from krs_dsc.t"), SQL_NTS), SQL_SUCCESS) << State();
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        const Col &c = cols[i - 1];
        SCOPED_TRACE(c.name);
        const SQLSMALLINT type = w ? c.wideType : c.type;
        const SQLULEN size = w ? c.wideSize : c.size;
        SQLCHAR name[32] = {};
        SQLSMALLINT len = 0, got = 0, digits = 0, nullable = 0;
        SQLULEN gotSize = 0;
        // The narrow call takes the name buffer's length in bytes.
        ASSERT_EQ(SQLDescribeCol(st, i, name, sizeof name, &len, &got, &gotSize, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(got, type);
        EXPECT_EQ(gotSize, size);
        SQLWCHAR wname[32] = {};
        got = 0;
        gotSize = 0;
        // The wide call takes the buffer length in characters, hence 32 rather than sizeof.
        ASSERT_EQ(SQLDescribeColW(st, i, wname, 32, &len, &got, &gotSize, &digits, &nullable), SQL_SUCCESS);
        EXPECT_EQ(got, type) << "the connection decides, not the call";
        EXPECT_EQ(gotSize, size);
        EXPECT_EQ(ColNum(i, SQL_DESC_CONCISE_TYPE), type);
        EXPECT_EQ(ColNum(i, SQL_DESC_TYPE), type);
        // Wide connections count two bytes per character, e.g. v is 20 narrow and 40 wide; s
        // narrow is kLong itself.
        EXPECT_EQ(ColNum(i, SQL_DESC_OCTET_LENGTH), static_cast<SQLLEN>(w ? 2 * size : size));
    }
    ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << State();
    for (SQLUSMALLINT i = 1; i <= 3; ++i) {
        if (w) {
            SQLWCHAR buf[16] = {};
            SQLLEN ind = 0;
            // SQL_C_DEFAULT makes the C type follow the described SQL type, so a wide connection
            // receives SQLWCHAR; 32 bytes hold "varchar" plus its terminator.
            ASSERT_EQ(SQLGetData(st, i, SQL_C_DEFAULT, buf, sizeof buf, &ind), SQL_SUCCESS) << State();
            // The indicator counts bytes, e.g. "varchar" is 7 characters and 14 bytes.
            EXPECT_EQ(ind, static_cast<SQLLEN>(2 * std::string(cols[i - 1].value).size()));
            EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(buf)), Utf16(cols[i - 1].value));
        } else {
            char buf[16] = {};
            SQLLEN ind = 0;
            ASSERT_EQ(SQLGetData(st, i, SQL_C_DEFAULT, buf, sizeof buf, &ind), SQL_SUCCESS) << State();
            EXPECT_STREQ(buf, cols[i - 1].value);
        }
    }
    // Closes the cursor so the same statement can run the catalog call next.
    SQLFreeStmt(st, SQL_CLOSE);

    // SQLColumns gives the columns the types a result describes them with.
    ASSERT_EQ(SQLColumns(st, nullptr, 0, T("krs_dsc"), SQL_NTS, T("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << State();
    SQLSMALLINT tableNameType = 0;
    SQLULEN size = 0;
    SQLSMALLINT len = 0, digits = 0, nullable = 0;
    SQLCHAR name[32] = {};
    // Column 3 of an SQLColumns result is TABLE_NAME.
    ASSERT_EQ(SQLDescribeCol(st, 3, name, sizeof name, &len, &tableNameType, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(tableNameType, w ? SQL_WVARCHAR : SQL_VARCHAR) << "TABLE_NAME";
    std::vector<std::pair<SQLSMALLINT, SQLINTEGER>> types;
    // Reads rows until SQLFetch stops answering SQL_SUCCESS, i.e. at SQL_NO_DATA or on an error.
    while (SQLFetch(st) == SQL_SUCCESS) {
        SQLSMALLINT type = 0;
        SQLINTEGER colSize = 0;
        SQLLEN ind = 0;
        // Column 5 is DATA_TYPE and column 7 COLUMN_SIZE; the buffer length is ignored for
        // fixed-size C types, so 0 is passed.
        ASSERT_EQ(SQLGetData(st, 5, SQL_C_SSHORT, &type, 0, &ind), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(st, 7, SQL_C_SLONG, &colSize, 0, &ind), SQL_SUCCESS);
        types.emplace_back(type, colSize);
    }
    SQLFreeStmt(st, SQL_CLOSE);
    // t has four columns, id, s, v and c; the loop skips id at index 0, so types[i] lines up with
    // cols[i - 1].
    ASSERT_EQ(types.size(), 4u);
    for (size_t i = 1; i < 4; ++i) {
        const Col &c = cols[i - 1];
        EXPECT_EQ(types[i].first, w ? c.wideType : c.type) << c.name;
        EXPECT_EQ(static_cast<SQLULEN>(types[i].second), w ? c.wideSize : c.size) << c.name;
    }

    // A marker of a text column: its long type, of size 0.
    ASSERT_EQ(SQLPrepare(st, T("insert into krs_dsc.t (id, s) values (?, ?)"), SQL_NTS), SQL_SUCCESS) << State();
    SQLSMALLINT ptype = 0;
    // Preset to a nonzero value so the check below shows the call actually wrote 0.
    SQLULEN psize = 7;
    // Parameter 2 is the marker bound to s, a text column.
    ASSERT_EQ(SQLDescribeParam(st, 2, &ptype, &psize, &digits, &nullable), SQL_SUCCESS) << State();
    EXPECT_EQ(ptype, w ? SQL_WLONGVARCHAR : SQL_LONGVARCHAR);
    EXPECT_EQ(psize, 0u);
}

// SQL_ATTR_CURSOR_SENSITIVITY answers what each cursor type does with other
// transactions' changes: keyset-driven, mixed and dynamic cursors read their
// rows again when they fetch them (sensitive), read-only static and
// forward-only cursors show their rows as read (insensitive), updatable
// static ones neither; the answer follows the cursor the statement gets (a
// keyset-driven cursor over a view is static).  Setting it chooses such a
// cursor.
class Sensitivity : public ::testing::TestWithParam<Library> {
protected:
    void SetUp() override
    {
        const std::string dsn = std::string("krs_") + GetParam().tag;
        ASSERT_EQ(h.Connect(dsn), SQL_SUCCESS) << h.State();
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, h.dbc, &st), SQL_SUCCESS);
        const std::string table = Table();
        // Refills k with rows 1 and 2 before each test, so the cursor tests start from known data
        // whatever an earlier test left.
        ASSERT_EQ(PgPsql(g_pg, "delete from " + table + "; insert into " + table + " values (1, 'one'), (2, 'two')")
                      .find("ERROR"),
                  std::string::npos);
    }
    void TearDown() override
    {
        if (st)
            SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    static std::string Table() { return "krs_dsc.k"; }
    SQLULEN Attr(SQLINTEGER attr)
    {
        // The 99 sentinel makes an attribute the call never wrote easy to spot.
        SQLULEN v = 99;
        EXPECT_EQ(SQLGetStmtAttr(st, attr, &v, 0, nullptr), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, st);
        return v;
    }
    void Set(SQLINTEGER attr, SQLULEN value)
    {
        // Integer attribute values travel in the pointer argument, as ODBC passes them.
        const SQLRETURN rc = SQLSetStmtAttr(st, attr, reinterpret_cast<SQLPOINTER>(value), 0);
        ASSERT_TRUE(Ok(rc)) << attr << " " << Diag(SQL_HANDLE_STMT, st);
    }
    // Column 2 of the first row, fetched again.
    std::string FirstRowText()
    {
        // SQL_FETCH_FIRST needs a scrollable cursor, so the test never calls this for forward-only
        // cases.
        EXPECT_TRUE(Ok(SQLFetchScroll(st, SQL_FETCH_FIRST, 0))) << Diag(SQL_HANDLE_STMT, st);
        char buf[32] = {};
        SQLLEN ind = 0;
        EXPECT_TRUE(Ok(SQLGetData(st, 2, SQL_C_CHAR, buf, sizeof buf, &ind))) << Diag(SQL_HANDLE_STMT, st);
        // Maps an SQL NULL to a marker string instead of reading the buffer's empty text.
        return ind == SQL_NULL_DATA ? "<null>" : buf;
    }

    Handles h;
    SQLHSTMT st = nullptr;
};

TEST_P(Sensitivity, EachCursorTypeAnswersItsOwn)
{
    struct Case {
        const char *what;
        SQLULEN type, concurrency, keysetSize;
        SQLULEN sensitivity;     // once the cursor is asked for and once it is open
        bool seesOtherUpdates;   // a fetch of the first rowset again shows another session's update
    } const cases[] = {
        {"forward-only", SQL_CURSOR_FORWARD_ONLY, SQL_CONCUR_READ_ONLY, 0, SQL_INSENSITIVE, false},
        {"static", SQL_CURSOR_STATIC, SQL_CONCUR_READ_ONLY, 0, SQL_INSENSITIVE, false},
        {"static, lock", SQL_CURSOR_STATIC, SQL_CONCUR_LOCK, 0, SQL_UNSPECIFIED, false},
        {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 0, SQL_SENSITIVE, true},
        {"keyset-driven, values", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_VALUES, 0, SQL_SENSITIVE, true},
        {"mixed", SQL_CURSOR_KEYSET_DRIVEN, SQL_CONCUR_READ_ONLY, 10, SQL_SENSITIVE, true},
        {"dynamic", SQL_CURSOR_DYNAMIC, SQL_CONCUR_READ_ONLY, 0, SQL_SENSITIVE, true},
        {"dynamic, lock", SQL_CURSOR_DYNAMIC, SQL_CONCUR_LOCK, 0, SQL_SENSITIVE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Restores row 1, since an earlier case changed it to 'changed'.
        ASSERT_EQ(PgPsql(g_pg, "update " + Table() + " set s = 'one' where id = 1").find("ERROR"), std::string::npos);
        // The three attributes are set in this order and reset in reverse order at the end of each
        // case, so every case starts from the defaults.
        Set(SQL_ATTR_CURSOR_TYPE, c.type);
        Set(SQL_ATTR_CONCURRENCY, c.concurrency);
        Set(SQL_ATTR_KEYSET_SIZE, c.keysetSize);
        // Checked both before execution and again once the cursor is open, against the same
        // expected value.
        EXPECT_EQ(Attr(SQL_ATTR_CURSOR_SENSITIVITY), c.sensitivity);
        const std::string sql = "select id, s from " + Table() + " order by id";
        ASSERT_TRUE(Ok(SQLExecDirect(st, T(sql.c_str()), SQL_NTS))) << Diag(SQL_HANDLE_STMT, st);
        EXPECT_EQ(Attr(SQL_ATTR_CURSOR_SENSITIVITY), c.sensitivity);
        // A forward-only cursor cannot fetch its first row again, so only its sensitivity is
        // checked.
        if (c.type != SQL_CURSOR_FORWARD_ONLY) {
            EXPECT_EQ(FirstRowText(), "one");
            // The update is made and committed by psql, another session, while the cursor is open.
            ASSERT_EQ(PgPsql(g_pg, "update " + Table() + " set s = 'changed' where id = 1").find("ERROR"),
                      std::string::npos);
            // Sensitive cursors re-read the row and see 'changed'; insensitive and unspecified
            // ones keep 'one'.
            EXPECT_EQ(FirstRowText(), c.seesOtherUpdates ? "changed" : "one");
        }
        SQLFreeStmt(st, SQL_CLOSE);
        // Ends any transaction the cursor left open on this connection before the next case's
        // update.
        SQLEndTran(SQL_HANDLE_DBC, h.dbc, SQL_ROLLBACK);
        Set(SQL_ATTR_KEYSET_SIZE, 0);
        Set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY);
        Set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    }

    // A keyset-driven cursor over a view, which has no keys, is static.
    Set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
    ASSERT_TRUE(Ok(SQLExecDirect(st, T("select id, s from krs_dsc.kv"), SQL_NTS))) << Diag(SQL_HANDLE_STMT, st);
    // The driver reports the cursor type it actually gave, static here, after execution.
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<SQLULEN>(SQL_INSENSITIVE));
    SQLFreeStmt(st, SQL_CLOSE);
}

TEST_P(Sensitivity, SettingItChoosesSuchACursor)
{
    // Set on a fresh statement whose attributes are still the defaults.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_SENSITIVE), 0),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<SQLULEN>(SQL_SENSITIVE));
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_KEYSET_DRIVEN));
    // Any updatable concurrency passes; only read-only is ruled out.
    EXPECT_NE(Attr(SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_SCROLLABLE), static_cast<SQLULEN>(SQL_SCROLLABLE));

    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_INSENSITIVE), 0),
              SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, st);
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<SQLULEN>(SQL_INSENSITIVE));
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(Attr(SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));

    // A dynamic cursor stays one: it is sensitive already.
    Set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_DYNAMIC);
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_SENSITIVITY, reinterpret_cast<SQLPOINTER>(SQL_SENSITIVE), 0),
              SQL_SUCCESS);
    // Unlike the keyset case above, the type is left as it was.
    EXPECT_EQ(Attr(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_DYNAMIC));
}

// Test names come from the library tag alone.
INSTANTIATE_TEST_SUITE_P(Libraries, Sensitivity, ::testing::ValuesIn(kLibraries),
                         [](const auto &info) { return std::string(info.param.tag); });

// Where each result column comes from, as SQLColAttribute and the IRD give
// it (.NET's OdbcCommandBuilder takes the table to update from them): the
// table's (or view's) name as base table and table name, its schema, the
// database as catalog and the column a label stands for; nothing for an
// expression, whose label stays its base column name.  The same whether the
// statement was run, only prepared, or run again with its description kept,
// and through SQLColAttributeW; a catalog result's columns come from no table.
TEST_P(Described, BaseAndTableNamesOfEachColumn)
{
    // The database name the environment connects to is expected as each table column's catalog.
    const std::string db = g_pg.db;
    struct Col {
        const char *label;
        std::string baseTable, table, schema, catalog, baseColumn;
    } const cols[] = {
        {"id", "t", "t", "krs_dsc", db, "id"},
        {"label", "t", "t", "krs_dsc", db, "s"},
        {"expr", "", "", "", "", "expr"},
        {"vs", "tv", "tv", "krs_dsc", db, "s"},
        {"w", "u", "u", "krs_dsc", db, "w"},
    };
    // Covers a plain column, an aliased one, an expression, a column through the view tv and a
    // column from u found through a join.
    const char *const sql = "select t.id, t.s as label, t.id + 1 as expr, v.s as vs, u.w from krs_dsc.t t "
                            "join krs_dsc.tv v on v.id = t.id join krs_dsc.u u on u.tid = t.id";
    // Order must match want[] built from each Col below.
    const SQLUSMALLINT fields[] = {SQL_DESC_BASE_TABLE_NAME, SQL_DESC_TABLE_NAME, SQL_DESC_SCHEMA_NAME,
                                   SQL_DESC_CATALOG_NAME, SQL_DESC_BASE_COLUMN_NAME};
    // Checks one route for reading the description: narrow SQLColAttribute, SQLColAttributeW, or
    // SQLGetDescField on the IRD.
    auto check = [&](const char *how, bool wideCalls, bool ird) {
        SCOPED_TRACE(how);
        SQLHDESC d = nullptr;
        if (ird) {
            // The IRD belongs to the statement, so it is read but never freed here.
            ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_IMP_ROW_DESC, &d, SQL_IS_POINTER, nullptr), SQL_SUCCESS);
        }
        for (SQLUSMALLINT i = 1; i <= 5; ++i) {
            const Col &c = cols[i - 1];
            const std::string want[] = {c.baseTable, c.table, c.schema, c.catalog, c.baseColumn};
            for (size_t f = 0; f < 5; ++f) {
                std::string got;
                if (ird) {
                    char buf[128] = {};
                    SQLINTEGER len = -1;
                    // SQLGetDescField reports the length in bytes of narrow text, which equals the
                    // character count for these names.
                    ASSERT_EQ(SQLGetDescField(d, static_cast<SQLSMALLINT>(i), static_cast<SQLSMALLINT>(fields[f]),
                                              buf, sizeof buf, &len),
                              SQL_SUCCESS);
                    got = buf;
                    EXPECT_EQ(len, static_cast<SQLINTEGER>(got.size()));
                } else if (wideCalls) {
                    SQLWCHAR buf[128] = {};
                    SQLSMALLINT len = -1;
                    // The buffer length is given in bytes, and len comes back in bytes, so it is
                    // twice the character count.
                    ASSERT_EQ(SQLColAttributeW(st, i, fields[f], buf, sizeof buf, &len, nullptr), SQL_SUCCESS);
                    // Narrows each unit to char, which holds for the ASCII names compared here.
                    for (const SQLWCHAR *p = buf; *p; ++p)
                        got += static_cast<char>(*p);
                    EXPECT_EQ(len, static_cast<SQLSMALLINT>(2 * got.size()));
                } else {
                    char buf[128] = {};
                    SQLSMALLINT len = -1;
                    ASSERT_EQ(SQLColAttribute(st, i, fields[f], buf, sizeof buf, &len, nullptr), SQL_SUCCESS);
                    got = buf;
                    EXPECT_EQ(len, static_cast<SQLSMALLINT>(got.size()));
                }
                EXPECT_EQ(got, want[f]) << c.label << " field " << fields[f];
            }
            char label[32] = {}, name[32] = {};
            SQLSMALLINT len = 0;
            // The label is always read through the narrow call, whichever route the fields took.
            ASSERT_EQ(SQLColAttribute(st, i, SQL_DESC_LABEL, label, sizeof label, &len, nullptr), SQL_SUCCESS);
            EXPECT_STREQ(label, c.label) << "the name reported stays the label";
            if (ird) {
                SQLINTEGER nameLen = 0;
                ASSERT_EQ(SQLGetDescField(d, static_cast<SQLSMALLINT>(i), SQL_DESC_NAME, name, sizeof name, &nameLen),
                          SQL_SUCCESS);
            } else {
                ASSERT_EQ(SQLColAttribute(st, i, SQL_DESC_NAME, name, sizeof name, &len, nullptr), SQL_SUCCESS);
            }
            EXPECT_STREQ(name, c.label) << "SQL_DESC_NAME";
        }
    };
    // Runs the same text three times, closing the cursor in between, once for each reading route.
    ASSERT_EQ(SQLExecDirect(st, T(sql), SQL_NTS), SQL_SUCCESS) << State();
    check("run", false, false);
    SQLFreeStmt(st, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(st, T(sql), SQL_NTS), SQL_SUCCESS) << State();
    check("run, wide calls", true, false);
    SQLFreeStmt(st, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(st, T(sql), SQL_NTS), SQL_SUCCESS) << State();
    check("run, the IRD", false, true);
    SQLFreeStmt(st, SQL_CLOSE);

    ASSERT_EQ(SQLPrepare(st, T(sql), SQL_NTS), SQL_SUCCESS) << State();
    check("prepared", false, false);
    // Executes and fetches three times so that the check after the next execute sees a description
    // kept across reruns.
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << State();
        ASSERT_EQ(SQLFetch(st), SQL_SUCCESS) << State();
        SQLFreeStmt(st, SQL_CLOSE);
    }
    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << State();
    check("prepared, run again", false, false);
    SQLFreeStmt(st, SQL_CLOSE);

    // SQLTables yields five columns, none of them from a table, so each name field must come back
    // empty.
    ASSERT_EQ(SQLTables(st, nullptr, 0, T("krs_dsc"), SQL_NTS, T("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << State();
    for (SQLUSMALLINT i = 1; i <= 5; ++i) {
        for (SQLUSMALLINT f : {SQL_DESC_BASE_TABLE_NAME, SQL_DESC_TABLE_NAME, SQL_DESC_SCHEMA_NAME,
                               SQL_DESC_CATALOG_NAME}) {
            // Preset to "x" so the check shows the call wrote an empty string rather than leaving
            // the buffer alone.
            char buf[64] = "x";
            SQLSMALLINT len = -1;
            ASSERT_EQ(SQLColAttribute(st, i, f, buf, sizeof buf, &len, nullptr), SQL_SUCCESS);
            EXPECT_STREQ(buf, "") << "catalog result column " << i << " field " << f;
        }
    }
    SQLFreeStmt(st, SQL_CLOSE);
}

// Pairs every library with every way of opening, library by library.
std::vector<Way> AllWays()
{
    std::vector<Way> out;
    for (const Library &l : kLibraries)
        for (Opened o : {Opened::Connect, Opened::DriverConnect, Opened::ConnectW, Opened::DriverConnectW})
            out.push_back(Way{l, o});
    return out;
}

// Names each test through operator<< on its Way.
INSTANTIATE_TEST_SUITE_P(Connections, Described, ::testing::ValuesIn(AllWays()), [](const auto &info) {
    std::ostringstream os;
    os << info.param;
    return os.str();
});

} // namespace
