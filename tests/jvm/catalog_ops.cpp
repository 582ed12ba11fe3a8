// Catalog operations at the operation-table level against the PostgreSQL
// fixture: the enumeration forms of Tables, the fixed layouts, the row
// patches of the fetch, identifier arguments, the table-type list and the
// type-information cache.
#include "drv_jdbc/stmt/j-blockread.h"
#include "drv_jdbc/catalog/j-catalog.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/connect/j-typeinfo.h"
#include "drv_jdbc/jni/j-wrap-catalog.h"
#include "odbc/contract/catalog_args.h"
#include "odbc/contract/typed_value.h"
#include "tests/jvm/stmt_support.h"

#include <functional>
#include <map>

namespace {

// Fixture objects shared by the tests below. Both schemas are dropped with cascade before being
// made, so a rerun against the same database starts clean. The tables a_b and axb differ only in
// the character that `_` matches as a LIKE wildcard. "MixedCase" is quoted to keep its case.
// child's foreign key to a_b uses on delete cascade. f_out has OUT parameters, f_ret has a return
// value, and p_one is a procedure.
constexpr char kSchema[] = R"SQL(
drop schema if exists krs_cat_a cascade;
drop schema if exists krs_cat_b cascade;
create schema krs_cat_a;
create schema krs_cat_b;
create table krs_cat_a.a_b (id int primary key, v text);
create table krs_cat_a.axb (id int primary key, w text);
create table krs_cat_a."MixedCase" ("Id" int primary key, "someCol" varchar(20) not null,
                                    d date, t time, ts timestamp, n numeric(10,2));
create table krs_cat_b.child (cid serial primary key,
                              aid int references krs_cat_a.a_b(id) on delete cascade,
                              u varchar(10) unique);
create view krs_cat_a.v_ab as select id, v from krs_cat_a.a_b;
create function krs_cat_a.f_out(in x int, out y int, out z text)
  as $$ select x + 1, 'z'::text $$ language sql;
create function krs_cat_a.f_ret(a int, b text) returns int as $$ select 1 $$ language sql;
create procedure krs_cat_a.p_one(inout q int) language sql as $$ select 1 $$;
)SQL";

// Catalog arguments over owned texts.
struct Args {
    // The texts the record points to. A copied Args copies these strings, but its rec.text
    // pointers still point into the source's store, so a copy must repoint them before use.
    std::string store[CA_TEXTS];
    // Value-initialized, so text slots left unset or given as nullptr stay null pointers and
    // unlisted flags stay zero.
    CatalogArgs rec{};
    Args(std::initializer_list<const char *> texts, std::initializer_list<int16_t> flags = {},
         uint16_t options = 0)
    {
        // The position advances for a nullptr too, so an absent argument leaves its slot null
        // instead of shifting later texts: {nullptr, nullptr, nullptr, "%"} puts "%" in slot 3
        // with slots 0 to 2 null. An empty text, by contrast, becomes a non-null pointer to an
        // empty string.
        int i = 0;
        for (const char *t : texts) {
            if (t) {
                store[i] = t;
                rec.text[i] = store[i].data();
            }
            ++i;
        }
        int k = 0;
        // Flags fill rec.flags in the order given, starting at slot 0; slots not listed keep zero.
        for (int16_t f : flags)
            rec.flags[k++] = f;
        rec.options = options;
    }
    // Lets a call site write &Args{...} and get the CatalogArgs pointer the operations take. The
    // temporary lives to the end of the full expression, which covers the call. Being non-const,
    // it cannot be used on a const Args.
    CatalogArgs *operator&() { return &rec; }
};

class Catalog : public StmtTest {
protected:
    void SetUp() override
    {
        StmtTest::SetUp();
        // A failed or skipped base setup leaves nothing to build the schema on, so the test body's
        // own checks decide the outcome.
        if (HasFatalFailure() || IsSkipped())
            return;
        // Static, so the schema is built once per test process even though SetUp runs before every
        // test. If psql reports an ERROR, the assertion returns before made is set, and the next
        // test tries again.
        static bool made = false;
        if (!made) {
            std::string out = psql(kSchema);
            ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
            made = true;
        }
    }

    // Copies the column descriptions of the current result into an owned vector. Only name and the
    // numeric fields are read from the copy; label, catalog, schema and table are cleared so no
    // test reads them through it. name still points into the driver's view, so callers compare it
    // before the next call on the handle.
    std::vector<ColDesc> descs(int h)
    {
        ColDescView view{};
        EXPECT_EQ(stmtOps().GetColDescs(h, &view), 0);
        const uint16_t n = view.count;
        const ColDesc *copy = view.cols;
        std::vector<ColDesc> out(copy, copy + n);
        for (ColDesc &d : out)
            d.label = d.catalog = d.schema = d.table = nullptr;
        return out;
    }

    // Sets the ODBC version of connection handle on through SetOption; later catalog results on
    // that connection use that version's type codes, as ColumnsFillWhatOdbcNeverLeavesNull checks
    // with 3.
    void setOdbcVersion(int on, int32_t v)
    {
        ASSERT_EQ(stmtOps().SetOption(on, DrvInt(DRV_CONN_ODBC_VERSION), &v), 0);
    }
};

// Covers the three enumeration forms of Tables. "%" as catalog with empty schema and table lists
// catalogs; "%" as schema with empty catalog and table lists schemas; "%" as the type with the
// other texts absent lists table types.
TEST_F(Catalog, TablesEnumerationForms)
{
    int h = alloc();
    // Catalogs: only TABLE_CAT is read, the other columns stay NULL.
    ASSERT_EQ(stmtOps().DDTables(h, &Args{"%", "", "", ""}), 0) << drainErrors(h);
    auto all = rows(h);
    ASSERT_EQ(all.size(), 1u);
    // pg.db is the fixture's database, the only catalog expected.
    EXPECT_EQ(all[0][0], pg.db);
    for (int c = 1; c < 5; ++c)
        EXPECT_EQ(all[0][c], "<null>");

    // Schemas (a type list may accompany): the schema name lands in column 2.
    ASSERT_EQ(stmtOps().DDTables(h, &Args{"", "%", "", "TABLE"}), 0) << drainErrors(h);
    all = rows(h);
    // Other schemas may be listed too, so only the presence of krs_cat_b is required.
    bool found = false;
    for (auto &r : all) {
        EXPECT_EQ(r[0], "<null>");
        found = found || r[1] == "krs_cat_b";
    }
    EXPECT_TRUE(found);

    // Table types: column 4.
    ASSERT_EQ(stmtOps().DDTables(h, &Args{nullptr, nullptr, nullptr, "%"}), 0) << drainErrors(h);
    all = rows(h);
    std::vector<std::string> types;
    for (auto &r : all)
        types.push_back(r[3]);
    // Types are checked for presence, not for order or count.
    EXPECT_NE(std::find(types.begin(), types.end(), "VIEW"), types.end());
    EXPECT_NE(std::find(types.begin(), types.end(), "TABLE"), types.end());
}

// An absent table name means every table of the schema. A quoted lower-case list 'table','view'
// matches the same objects as the types TABLE and VIEW would. With no type list at all, the
// primary-key indexes are listed as well.
TEST_F(Catalog, TablesByTypeListAndPattern)
{
    int h = alloc();
    struct Case {
        const char *types;
        std::vector<std::string> names;
    } cases[] = {
        {"'table','view'", {"MixedCase", "a_b", "axb", "v_ab"}},
        {"VIEW", {"v_ab"}},
        {nullptr, {"MixedCase", "MixedCase_pkey", "a_b", "a_b_pkey", "axb", "axb_pkey", "v_ab"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(stmtOps().DDTables(h, &Args{"", "krs_cat_a", nullptr, c.types}), 0) << drainErrors(h);
        std::vector<std::string> names;
        for (auto &r : rows(h)) {
            EXPECT_EQ(r[1], "krs_cat_a");
            names.push_back(r[2]);
        }
        // Rows are sorted before comparing. In byte order "MixedCase" comes before "a_b" because
        // upper-case letters sort before lower-case ones.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << (c.types ? c.types : "(null)");
    }
}

// Without CA_IDENTIFIERS the table text is a LIKE pattern, where `_` matches any one character, so
// "a_b" finds both a_b and axb. With the option the texts are names matched exactly, and the
// column text "%" then names a column that does not exist.
TEST_F(Catalog, IdentifierArgumentsAreNotPatterns)
{
    int h = alloc();
    ASSERT_EQ(stmtOps().DDTables(h, &Args{"", "krs_cat_a", "a_b", ""}), 0) << drainErrors(h);
    EXPECT_EQ(rows(h).size(), 2u) << "as a pattern a_b also matches axb";
    ASSERT_EQ(stmtOps().DDTables(h, &Args({"", "krs_cat_a", "a_b", ""}, {}, CA_IDENTIFIERS)), 0) << drainErrors(h);
    auto all = rows(h);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][2], "a_b");
    ASSERT_EQ(stmtOps().DDColumns(h, &Args({"", "krs_cat_a", "a_b", "%"}, {}, CA_IDENTIFIERS)), 0)
        << drainErrors(h);
    EXPECT_EQ(rows(h).size(), 0u) << "the column text % names no column";
    ASSERT_EQ(stmtOps().DDColumns(h, &Args({"", "krs_cat_a", "a_b", "v"}, {}, CA_IDENTIFIERS)), 0) << drainErrors(h);
    EXPECT_EQ(rows(h).size(), 1u);
}

// Checks the column names of four result layouts, in order, against the names ODBC defines; kind
// only picks which operation a case calls.
TEST_F(Catalog, LayoutsFollowOdbc)
{
    struct Case {
        const char *what;
        int kind;
        std::vector<const char *> names;
    } cases[] = {
        {"tables", 3, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}},
        {"columns", 6, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                        "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS",
                        "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION",
                        "IS_NULLABLE"}},
        {"statistics", 4, {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "NON_UNIQUE", "INDEX_QUALIFIER", "INDEX_NAME",
                           "TYPE", "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES",
                           "FILTER_CONDITION"}},
        {"procedures", 5, {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS",
                           "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}},
    };
    int h = alloc();
    for (const Case &c : cases) {
        int rc = c.kind == 3   ? stmtOps().DDTables(h, &Args{"", "krs_cat_a", "a_b", ""})
                 : c.kind == 6 ? stmtOps().DDColumns(h, &Args{"", "krs_cat_a", "a_b", "%"})
                 : c.kind == 4 ? stmtOps().DDStatistics(h, &Args({"", "krs_cat_a", "a_b"}, {1, 1}))
                               : stmtOps().DDProcedures(h, &Args{"", "krs_cat_a", "%"});
        ASSERT_EQ(rc, 0) << c.what << drainErrors(h);
        auto d = descs(h);
        ASSERT_EQ(d.size(), c.names.size()) << c.what;
        for (size_t i = 0; i < d.size(); ++i)
            EXPECT_STREQ(d[i].name, c.names[i]) << c.what << " column " << i + 1;
    }
    // Procedures: NUM_RESULT_SETS is a nullable SMALLINT of size 5.
    auto d = descs(h);
    // After the loop h still holds the last case, the procedures result, so d[5] is
    // NUM_RESULT_SETS: SQL type 5 (SQL_SMALLINT), size 5, and nullable bits equal to 1
    // (SQL_NULLABLE).
    EXPECT_EQ(d[5].sqlType, 5);
    EXPECT_EQ(d[5].columnSize, 5u);
    EXPECT_EQ(d[5].attrFlags & CD_NULLABLE_MASK, 1u);
}

// openExtra(1) gives a second connection in the wide string mode, through which the statistics of
// child are read. TABLE_NAME becomes SQL_WVARCHAR (-9) of 128 characters, while ASC_OR_DESC stays
// SQL_VARCHAR (12) of length 1. NON_UNIQUE is described as SQL_SMALLINT (5) but carried as a bit
// value.
TEST_F(Catalog, WideModeDescribesWideText)
{
    int wide = openExtra(1);
    int h = alloc(wide);
    ASSERT_EQ(stmtOps().DDStatistics(h, &Args({"", "krs_cat_b", "child"}, {1, 1})), 0) << drainErrors(h);
    auto d = descs(h);
    EXPECT_EQ(d[2].sqlType, -9);
    EXPECT_EQ(d[2].columnSize, 128u);
    EXPECT_EQ(d[9].sqlType, 12) << "ASC_OR_DESC stays narrow";
    EXPECT_EQ(d[9].columnSize, 1u);
    EXPECT_EQ(d[3].sqlType, 5);
    EXPECT_EQ(d[3].valueType, VT_BIT) << "pgjdbc's NON_UNIQUE is BOOLEAN";
    auto all = rows(h);
    ASSERT_GE(all.size(), 2u);
    // Keyed by INDEX_NAME (the sixth column) with NON_UNIQUE (the fourth) as value. Both the
    // primary key and the unique constraint on u are unique indexes, so each reads "0".
    std::map<std::string, std::string> nonUnique;
    for (auto &r : all)
        nonUnique[r[5]] = r[3];
    EXPECT_EQ(nonUnique["child_pkey"], "0");
    EXPECT_EQ(nonUnique["child_u_key"], "0");
}

// Reads the six columns of "MixedCase" in ordinal order. Without an ODBC version set, date, time
// and timestamp report DATA_TYPE 9, 10 and 11. SQL_DATA_TYPE is 9 (SQL_DATETIME) for all three,
// and SQL_DATETIME_SUB tells them apart as 1, 2 and 3. Other types repeat DATA_TYPE in
// SQL_DATA_TYPE and leave the subcode NULL.
TEST_F(Catalog, ColumnsFillWhatOdbcNeverLeavesNull)
{
    int h = alloc();
    ASSERT_EQ(stmtOps().DDColumns(h, &Args{"", "krs_cat_a", "MixedCase", nullptr}), 0) << drainErrors(h);
    auto all = rows(h);
    ASSERT_EQ(all.size(), 6u);
    struct Want {
        const char *name, *dataType, *sqlDataType, *sub, *ordinal, *nullable;
    } want[] = {
        {"Id", "4", "4", "<null>", "1", "NO"},           {"someCol", "12", "12", "<null>", "2", "NO"},
        {"d", "9", "9", "1", "3", "YES"},                {"t", "10", "9", "2", "4", "YES"},
        {"ts", "11", "9", "3", "5", "YES"},              {"n", "2", "2", "<null>", "6", "YES"},
    };
    // Indexes 3, 4, 13, 14, 16 and 17 are COLUMN_NAME, DATA_TYPE, SQL_DATA_TYPE, SQL_DATETIME_SUB,
    // ORDINAL_POSITION and IS_NULLABLE of the Columns layout.
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i][3], want[i].name);
        EXPECT_EQ(all[i][4], want[i].dataType) << want[i].name;
        EXPECT_EQ(all[i][13], want[i].sqlDataType) << want[i].name;
        EXPECT_EQ(all[i][14], want[i].sub) << want[i].name;
        EXPECT_EQ(all[i][16], want[i].ordinal) << want[i].name;
        EXPECT_EQ(all[i][17], want[i].nullable) << want[i].name;
    }
    // An ODBC 3 application gets the ODBC 3 date and time codes.
    setOdbcVersion(conn, 3);
    // With version 3 set on the connection, the timestamp column's DATA_TYPE becomes 93
    // (SQL_TYPE_TIMESTAMP), while SQL_DATA_TYPE and the subcode stay 9 and 3.
    ASSERT_EQ(stmtOps().DDColumns(h, &Args{"", "krs_cat_a", "MixedCase", "ts"}), 0) << drainErrors(h);
    all = rows(h);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][4], "93");
    EXPECT_EQ(all[0][13], "9");
    EXPECT_EQ(all[0][14], "3");
}

TEST_F(Catalog, KeysAndSpecialColumns)
{
    int h = alloc();
    // The one key column is Id, with KEY_SEQ 1.
    ASSERT_EQ(stmtOps().DDPrimaryKeys(h, &Args{"", "krs_cat_a", "MixedCase"}), 0) << drainErrors(h);
    auto all = rows(h);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][3], "Id");
    EXPECT_EQ(all[0][4], "1");

    // Imported (foreign-key table only), exported (primary-key table only), both.
    const Args forms[] = {
        Args{"", "", "", "", "krs_cat_b", "child"},
        Args{"", "krs_cat_a", "a_b", "", "", ""},
        Args{"", "krs_cat_a", "a_b", "", "krs_cat_b", "child"},
    };
    // Each form names the foreign-key table, the primary-key table or both. Every form must yield
    // the single key from child.aid to a_b.id, with KEY_SEQ 1 and DELETE_RULE 0 (SQL_CASCADE).
    for (const Args &f : forms) {
        // forms is const and operator& is non-const, so each entry is copied. The copy's text
        // pointers still point into the entry's store and are repointed to the copy's own strings.
        // Every slot up to CA_TEXTS then points to a string, empty where none was given.
        Args a = f;
        for (int i = 0; i < CA_TEXTS; ++i)
            a.rec.text[i] = a.store[i].data();
        ASSERT_EQ(stmtOps().DDForeignKeys(h, &a), 0) << drainErrors(h);
        all = rows(h);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0][2], "a_b");
        EXPECT_EQ(all[0][3], "id");
        EXPECT_EQ(all[0][6], "child");
        EXPECT_EQ(all[0][7], "aid");
        EXPECT_EQ(all[0][8], "1");
        EXPECT_EQ(all[0][10], "0") << "ON DELETE CASCADE";
    }

    // The first flag picks the identifier type. Here 1 asks for the best row identifier, which is
    // the primary key id of type SQL_INTEGER (4); 2, below, asks for row versions.
    ASSERT_EQ(stmtOps().DDSpecialColumns(h, &Args({"", "krs_cat_a", "a_b"}, {1, 0, 1})), 0) << drainErrors(h);
    all = rows(h);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][1], "id");
    EXPECT_EQ(all[0][2], "4");
    // Row versions: pgjdbc's ctid has no JDBC type of its own, nor a size; it
    // is described as the text of any length it is read as.
    ASSERT_EQ(stmtOps().DDSpecialColumns(h, &Args({"", "krs_cat_a", "a_b"}, {2, 0, 0})), 0) << drainErrors(h);
    // -1 is SQL_LONGVARCHAR, the text type ctid is described with.
    all = rows(h);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0][1], "ctid");
    EXPECT_EQ(all[0][2], "-1");
}

TEST_F(Catalog, ProcedureColumnsMadeForOdbc3)
{
    struct Want {
        const char *proc, *col, *type, *ordinal;
        bool text;  // a text parameter: the long text type of the string mode
    } want[] = {
        {"f_out", "x", "1", "1", false},           {"f_out", "y", "4", "2", false}, {"f_out", "z", "4", "3", true},
        {"f_ret", "returnValue", "5", "0", false}, {"f_ret", "a", "1", "1", false}, {"f_ret", "b", "1", "2", true},
    };
    // Both string modes: the procedure name of a wide cell is compared as text too.
    const int wideConn = openExtra(1);
    // Lists the parameters of f_out and f_ret; p_one is left out by the pattern f_%. COLUMN_TYPE
    // is 1 for inputs, 4 for OUT parameters and 5 for the return value, which is reported as
    // returnValue with ordinal 0.
    for (int on : {conn, wideConn}) {
        const bool wide = on == wideConn;
        SCOPED_TRACE(wide ? "wide" : "narrow");
        int h = alloc(on);
        ASSERT_EQ(stmtOps().DDProcedureColumns(h, &Args{"", "krs_cat_a", "f_%", nullptr}), 0) << drainErrors(h);
        auto all = rows(h);
        ASSERT_EQ(all.size(), 6u);
        ASSERT_EQ(all[0].size(), 19u);
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i][2], want[i].proc);
            EXPECT_EQ(all[i][3], want[i].col);
            EXPECT_EQ(all[i][4], want[i].type) << want[i].col;
            EXPECT_EQ(all[i][17], want[i].ordinal) << want[i].col;
            // The long text type a result column of text is described with
            // in the string mode, its octets as BUFFER_LENGTH and
            // CHAR_OCTET_LENGTH; an integer has no octet length of text.
            const char *sqlType = want[i].text ? (wide ? "-10" : "-1") : "4";
            // DATA_TYPE and SQL_DATA_TYPE must agree. Text parameters use SQL_LONGVARCHAR (-1)
            // narrow and SQL_WLONGVARCHAR (-10) wide. An int4 parameter is 4 in both columns, with
            // BUFFER_LENGTH of 4 bytes and CHAR_OCTET_LENGTH NULL; a text parameter repeats its
            // BUFFER_LENGTH as CHAR_OCTET_LENGTH.
            EXPECT_EQ(all[i][5], sqlType) << want[i].col;
            EXPECT_EQ(all[i][14], sqlType) << want[i].col;
            EXPECT_EQ(all[i][8], want[i].text ? (wide ? "2147483642" : "2147483643") : "4") << want[i].col;
            EXPECT_EQ(all[i][16], want[i].text ? all[i][8] : "<null>") << want[i].col;
            EXPECT_EQ(all[i][13], "<null>");
            // IS_NULLABLE is an empty string, not NULL, for every parameter, and COLUMN_DEF is
            // NULL.
            EXPECT_EQ(all[i][18], "");
        }
    }
    // Every routine {call} calls: the functions as SQL_PT_FUNCTION (2), the
    // procedure as SQL_PT_PROCEDURE (1).
    int h = alloc();
    // With a null procedure name every routine of krs_cat_a is listed, expected in name order,
    // with PROCEDURE_TYPE at index 7.
    ASSERT_EQ(stmtOps().DDProcedures(h, &Args{"", "krs_cat_a", nullptr}), 0) << drainErrors(h);
    auto all = rows(h);
    ASSERT_EQ(all.size(), 3u);
    const std::vector<std::vector<std::string>> listed = {{all[0][2], all[0][7]}, {all[1][2], all[1][7]},
                                                          {all[2][2], all[2][7]}};
    EXPECT_EQ(listed, (std::vector<std::vector<std::string>>{{"f_out", "2"}, {"f_ret", "2"}, {"p_one", "1"}}));
}

TEST_F(Catalog, Privileges)
{
    int h = alloc();
    // Every row's GRANTEE must be the fixture's trust user and every PRIVILEGE must be set.
    ASSERT_EQ(stmtOps().DDTablePrivileges(h, &Args{"", "krs_cat_b", "child"}), 0) << drainErrors(h);
    auto all = rows(h);
    ASSERT_FALSE(all.empty());
    for (auto &r : all) {
        EXPECT_EQ(r[2], "child");
        EXPECT_EQ(r[4], pg.trustUser);
        EXPECT_NE(r[5], "<null>");
    }
    ASSERT_EQ(stmtOps().DDColumnPrivileges(h, &Args{"", "krs_cat_b", "child", "u"}), 0) << drainErrors(h);
    all = rows(h);
    ASSERT_FALSE(all.empty());
    // COLUMN_NAME of every column-privilege row must be u, the only column asked for.
    for (auto &r : all)
        EXPECT_EQ(r[3], "u");
}

TEST_F(Catalog, TypeInfoFilteredAndFlags)
{
    int h = alloc();
    // Asks for type 93 (SQL_TYPE_TIMESTAMP). CASE_SENSITIVE is described as SQL_SMALLINT but
    // carried as a bit. Each row returned reports DATA_TYPE 11, the ODBC 2 timestamp code, with
    // SQL_DATA_TYPE 9, SQL_DATETIME_SUB 3 and INTERVAL_PRECISION NULL.
    ASSERT_EQ(stmtOps().DDGetTypeInfo(h, nullptr, 93), 0) << drainErrors(h);
    auto d = descs(h);
    ASSERT_EQ(d.size(), 19u);
    EXPECT_EQ(d[7].valueType, VT_BIT) << "CASE_SENSITIVE read as a flag";
    EXPECT_EQ(d[7].sqlType, 5);
    auto all = rows(h);
    ASSERT_FALSE(all.empty());
    for (auto &r : all) {
        EXPECT_EQ(r[1], "11");
        EXPECT_EQ(r[15], "9") << "SQL_DATA_TYPE is never NULL";
        EXPECT_EQ(r[16], "3");
        EXPECT_EQ(r[18], "<null>");
    }
    // Type 0 (SQL_ALL_TYPES) lists every type; TYPE_NAME, DATA_TYPE and SQL_DATA_TYPE must be
    // filled in each row.
    ASSERT_EQ(stmtOps().DDGetTypeInfo(h, nullptr, 0), 0) << drainErrors(h);
    all = rows(h);
    EXPECT_GT(all.size(), 20u);
    for (auto &r : all) {
        EXPECT_NE(r[0], "<null>");
        EXPECT_NE(r[1], "<null>");
        EXPECT_NE(r[15], "<null>") << r[0];
    }
}

TEST_F(Catalog, ClosingEndsTheCatalogResult)
{
    // After the catalogs form of Tables, the statement's catalog state holds kind CAT_TABLES and
    // jdbcColumns 1, the one column that form reads. CloseCursor resets kind to 0 and both
    // jdbcColumns and redirectCol to -1. A statement run afterwards must then be described by its
    // own metadata, not a catalog layout.
    int h = alloc();
    ASSERT_EQ(stmtOps().DDTables(h, &Args{"%", "", "", ""}), 0);
    DrvStmt *s = drvStmtOf(h);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->catalog.kind, CAT_TABLES);
    EXPECT_EQ(s->catalog.jdbcColumns, 1);
    ASSERT_EQ(stmtOps().CloseCursor(h), 0);
    EXPECT_EQ(s->catalog.kind, 0);
    EXPECT_EQ(s->catalog.jdbcColumns, -1);
    EXPECT_EQ(s->catalog.redirectCol, -1);
    // An ordinary statement afterwards is described by its own metadata.
    ASSERT_EQ(run(h, "select 1 as one"), 0) << drainErrors(h);
    auto d = descs(h);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_STREQ(d[0].name, "one");
    // A handle number that was never allocated and a null argument record are both refused with
    // ERR_INVALID_ARGUMENT.
    EXPECT_EQ(stmtOps().DDTables(12345, &Args{"%", "", "", ""}), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(stmtOps().DDColumns(h, nullptr), ERR_INVALID_ARGUMENT);
}

TEST_F(Catalog, TableTypeListItems)
{
    // Traces how jc_TableTypeArray splits a list into a Java string array. Items are split at
    // commas with spaces kept. A quote is removed only as an item's first or last character, so "
    // 'VIEW'" keeps its inner quote. A trailing comma yields an empty item, and an empty list
    // yields no array.
    int h = alloc();
    DrvStmt *s = drvStmtOf(h);
    // s->env is used for JNI calls only after drvStmtEnter succeeds.
    ASSERT_TRUE(drvStmtEnter(s));
    JniLocalFrame frame(s->env, 64);
    struct Case {
        const char *list;
        bool nullArray;
        std::vector<std::string> items;
    } cases[] = {
        {"'TABLE','VIEW'", false, {"TABLE", "VIEW"}},
        {"TABLE, VIEW", false, {"TABLE", " VIEW"}},
        {"'TABLE', 'VIEW'", false, {"TABLE", " 'VIEW"}},
        {"\"A\",B'", false, {"A", "B"}},
        {"TABLE,", false, {"TABLE", ""}},
        {"", true, {}},
    };
    for (const Case &c : cases) {
        // jc_TableTypeArray takes a writable char *, so each case passes its own copy rather than
        // the string literal.
        std::string copy = c.list;
        jobjectArray array = nullptr;
        ASSERT_EQ(jc_TableTypeArray(s, copy.data(), &array), 0) << c.list;
        if (c.nullArray) {
            EXPECT_EQ(array, nullptr);
            continue;
        }
        ASSERT_NE(array, nullptr);
        std::vector<std::string> items;
        for (jsize i = 0; i < s->env->GetArrayLength(array); ++i) {
            auto e = static_cast<jstring>(s->env->GetObjectArrayElement(array, i));
            // jc_DupString's result is released with free; a null result is recorded as "<null>".
            // Each element's local reference is deleted once read, and the array's after the loop.
            char *t = jc_DupString(s->env, e, 0);
            items.push_back(t ? t : "<null>");
            free(t);
            s->env->DeleteLocalRef(e);
        }
        s->env->DeleteLocalRef(array);
        EXPECT_EQ(items, c.items) << c.list;
    }
}

TEST_F(Catalog, TypeNamesComeFromTheColumnsOwnType)
{
    DrvConn *c = static_cast<DrvConn *>(HT_Lookup(&drvConnTable, static_cast<uint32_t>(conn)));
    ASSERT_NE(c, nullptr);
    // The connection's type cache starts empty. Describing an ordinary result names each column by
    // its own database type and leaves the literal prefix unset without filling the cache. By the
    // time a primary-keys result has been described, the cache is filled, and later descriptions
    // take literal prefix and suffix from it.
    EXPECT_EQ(c->typeInfo, nullptr) << "connecting reads no type table";
    int h = alloc();
    ASSERT_EQ(run(h, "select 'x'::varchar(5) as a, 'y'::text as b, 1::int4 as c, 'z'::name as d, "
                     "now()::date as e, 2::int8 as f"),
              0)
        << drainErrors(h);
    ColDescView cols{};
    int16_t attrs = 0;
    TypedValue *table = nullptr;
    ASSERT_EQ(stmtOps().ColAttributes(h, &cols, &attrs, &table), 0) << drainErrors(h);
    std::map<int, std::string> names, prefixes;
    for (int16_t i = 0; i < attrs; ++i) {
        // Attribute 14 is SQL_DESC_TYPE_NAME and 27 SQL_DESC_LITERAL_PREFIX; column numbers start
        // at 1. Every value is released with TV_FreeValue, then the array with free.
        if (table[i].attrId == 14 && table[i].value.text)
            names[table[i].column] = table[i].value.text;
        if (table[i].attrId == 27 && table[i].value.text)
            prefixes[table[i].column] = table[i].value.text;
        TV_FreeValue(&table[i]);
    }
    free(table);
    EXPECT_EQ(names[1], "varchar");
    EXPECT_EQ(names[2], "text");
    EXPECT_EQ(names[3], "int4");
    EXPECT_EQ(names[4], "name");
    EXPECT_EQ(names[5], "date");
    EXPECT_EQ(names[6], "int8");
    // The literals come from the type table, which a description does not
    // read for them: without it they are left to the handle layer, which
    // reads the type information when the application asks.
    EXPECT_TRUE(prefixes.empty());
    EXPECT_EQ(c->typeInfo, nullptr) << "a description reads no type table for its literals";
    // A catalog column is named by its layout type, not by the JDBC column there.
    ASSERT_EQ(stmtOps().DDPrimaryKeys(h, &Args{"", "krs_cat_a", "a_b"}), 0) << drainErrors(h);
    ASSERT_EQ(stmtOps().ColAttributes(h, &cols, &attrs, &table), 0) << drainErrors(h);
    names.clear();
    for (int16_t i = 0; i < attrs; ++i) {
        if (table[i].attrId == 14 && table[i].value.text)
            names[table[i].column] = table[i].value.text;
        TV_FreeValue(&table[i]);
    }
    free(table);
    // Column 3, TABLE_NAME, is named varchar and column 5, KEY_SEQ, int2: the types of the layout.
    EXPECT_EQ(names[3], "varchar");
    EXPECT_EQ(names[5], "int2");
    // Once the type table was read, the literal texts of a description come
    // from it; the cache keeps each type's usual name.
    ASSERT_NE(typeInfoCacheOf(c), nullptr);
    // The cache maps SQL type codes to the usual type name: SQL_VARCHAR (12) and SQL_WVARCHAR (-9)
    // both map to varchar, SQL_CHAR (1) to bpchar.
    EXPECT_STREQ(typeInfoName(c->typeInfo, 12), "varchar");
    EXPECT_STREQ(typeInfoName(c->typeInfo, -9), "varchar");
    EXPECT_STREQ(typeInfoName(c->typeInfo, 1), "bpchar");
    EXPECT_STREQ(typeInfoName(c->typeInfo, 93), "timestamp");
    EXPECT_STREQ(typeInfoName(c->typeInfo, 4), "int4");
    EXPECT_STREQ(typeInfoName(c->typeInfo, -1), "text");
    EXPECT_STREQ(typeInfoLiteral(c->typeInfo, 12, 0), "'");
    EXPECT_STREQ(typeInfoLiteral(c->typeInfo, 4, 1), "");
    // What the cache holds is what a description answers.
    const int16_t key = 4;
    // The int4 entry is edited in place. The next description reports the edited < and > for the
    // int4 column, while the varchar column keeps its quote, so descriptions read the live cache
    // entry.
    const auto found = c->typeInfo->find(key);
    TypeInfoEntry *e = found != c->typeInfo->end() ? &found->second : nullptr;
    ASSERT_NE(e, nullptr);
    strcpy(e->literalPrefix, "<");
    strcpy(e->literalSuffix, ">");
    ASSERT_EQ(run(h, "select 1::int4 as c, 'x'::varchar(3) as v"), 0) << drainErrors(h);
    ASSERT_EQ(stmtOps().ColAttributes(h, &cols, &attrs, &table), 0) << drainErrors(h);
    std::map<std::pair<int, int>, std::string> literals;
    for (int16_t i = 0; i < attrs; ++i) {
        if ((table[i].attrId == 27 || table[i].attrId == 28) && table[i].value.text)
            literals[{table[i].attrId, table[i].column}] = table[i].value.text;
        TV_FreeValue(&table[i]);
    }
    free(table);
    EXPECT_EQ(literals[std::make_pair(27, 1)], "<");
    EXPECT_EQ(literals[std::make_pair(28, 1)], ">");
    EXPECT_EQ(literals[std::make_pair(27, 2)], "'");
}

TEST_F(Catalog, EveryCatalogResultReadByBlocksAsCellByCell)
{
    // A domain column takes its base type from SOURCE_DATA_TYPE; a statistics
    // row's TYPE decides its NON_UNIQUE.
    std::string out = psql(
        "drop schema if exists krs_cat_c cascade; create schema krs_cat_c; "
        "create domain krs_cat_c.pos as int check (value > 0); create domain krs_cat_c.label as varchar(12); "
        "create table krs_cat_c.dom (k serial primary key, p krs_cat_c.pos, l krs_cat_c.label not null, "
        "n numeric(9,3) default 1.5, t timestamp, b bytea, x text); "
        "create index on krs_cat_c.dom (l, n); create unique index on krs_cat_c.dom (p)");
    // The domains, default, timestamp, bytea and text columns of krs_cat_c give the catalog
    // results below a wider spread of types.
    ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
    using Call = std::function<int(int)>;
    // Each case wraps one catalog call on a given handle, so the same call can be repeated on a
    // fresh statement for each read mode and connection.
    const struct Case {
        const char *what;
        Call call;
    } cases[] = {
        {"columns", [](int h) { return stmtOps().DDColumns(h, &Args{"", "krs_cat_%", "%", "%"}); }},
        {"columns of a domain", [](int h) { return stmtOps().DDColumns(h, &Args{"", "krs_cat_c", "dom", "%"}); }},
        {"tables", [](int h) { return stmtOps().DDTables(h, &Args{"", "krs_cat_%", "%", ""}); }},
        {"catalogs", [](int h) { return stmtOps().DDTables(h, &Args{"%", "", "", ""}); }},
        {"schemas", [](int h) { return stmtOps().DDTables(h, &Args{"", "%", "", ""}); }},
        {"table types", [](int h) { return stmtOps().DDTables(h, &Args{"", "", "", "%"}); }},
        {"statistics", [](int h) { return stmtOps().DDStatistics(h, &Args({"", "krs_cat_c", "dom"}, {1, 1})); }},
        {"primary keys", [](int h) { return stmtOps().DDPrimaryKeys(h, &Args{"", "krs_cat_a", "MixedCase"}); }},
        {"foreign keys", [](int h) { return stmtOps().DDForeignKeys(h, &Args{"", "krs_cat_a", "a_b", "", "", ""}); }},
        {"special columns",
         [](int h) { return stmtOps().DDSpecialColumns(h, &Args({"", "krs_cat_c", "dom"}, {1, 0, 1})); }},
        {"procedures", [](int h) { return stmtOps().DDProcedures(h, &Args{"", "krs_cat_a", "%"}); }},
        {"procedure columns",
         [](int h) { return stmtOps().DDProcedureColumns(h, &Args{"", "krs_cat_a", "%", "%"}); }},
        {"table privileges", [](int h) { return stmtOps().DDTablePrivileges(h, &Args{"", "krs_cat_c", "dom"}); }},
        {"column privileges",
         [](int h) { return stmtOps().DDColumnPrivileges(h, &Args{"", "krs_cat_c", "dom", "%"}); }},
        {"type information", [](int h) { return stmtOps().DDGetTypeInfo(h, nullptr, 0); }},
    };
    const int wide = openExtra(1);
    for (int on : {conn, wide}) {
        for (const Case &c : cases) {
            // Rowsets of 3 and of 50: blocks that end inside the result and one that holds it.
            for (uint16_t rowset : {3, 50}) {
                // Each operation is read with block reads off, then on, and both reads must give
                // the same block sizes and the same cells. For example, a result of 7 rows read
                // with rowset 3 must come back as blocks of 3, 3 and 1 in both modes.
                std::vector<std::vector<std::string>> got[2];
                std::vector<int32_t> sizes[2];
                for (int blocks = 0; blocks < 2; ++blocks) {
                    // Block reads are a global switch, set to on again after each pair so later
                    // cases and tests run with block reads.
                    drvSetBlockReads(blocks != 0);
                    int h = alloc(on);
                    ASSERT_EQ(c.call(h), 0) << c.what << drainErrors(h);
                    // A block with no columns marks the end of the result; the guard stops the
                    // loop after 1000 fetches if that end never comes.
                    for (int guard = 0; guard < 1000; ++guard) {
                        RowBlock b = fetch(h, rowset);
                        if (b.columnsUsed == 0) {
                            RB_Free(&b);
                            break;
                        }
                        sizes[blocks].push_back(b.rowsUsed);
                        for (int32_t r = 0; r < b.rowsUsed; ++r) {
                            std::vector<std::string> row;
                            for (int k = 0; k < b.columnsUsed; ++k)
                                row.push_back(std::to_string(b.columns[k].valueType) + ":" + cellText(b, k, r));
                            got[blocks].push_back(row);
                        }
                        RB_Free(&b);
                    }
                    EXPECT_EQ(drainErrors(h), "") << c.what;
                    EXPECT_EQ(stmtOps().FreeStmt(h), 0);
                }
                drvSetBlockReads(true);
                EXPECT_FALSE(got[0].empty()) << c.what;
                EXPECT_EQ(sizes[1], sizes[0]) << c.what << " rowset " << rowset;
                EXPECT_EQ(got[1], got[0]) << c.what << " rowset " << rowset << (on == wide ? " wide" : "");
            }
        }
    }
    // The domains' columns are described by their base types.
    int h = alloc();
    // The domain columns p and l are reported with their base types, SQL_INTEGER (4) and
    // SQL_VARCHAR (12), among the table's seven columns.
    ASSERT_EQ(stmtOps().DDColumns(h, &Args{"", "krs_cat_c", "dom", "%"}), 0) << drainErrors(h);
    auto all = rows(h);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[1][3], "p");
    EXPECT_EQ(all[1][4], "4");
    EXPECT_EQ(all[2][3], "l");
    EXPECT_EQ(all[2][4], "12");
}

} // namespace
