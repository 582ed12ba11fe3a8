// Zero-length and NULL arguments of the catalog functions through unixODBC
// with both libraries.  A zero-length search pattern or name (a valid
// pointer to an empty string) matches only the empty name, which no schema,
// table, column or procedure has, so the call answers no rows; a NULL
// pointer means any.  The driver reports no catalog for any object, so an
// empty catalog ("objects without one") restricts nothing.  SQLTables'
// enumerations (SQL_ALL_CATALOGS, SQL_ALL_SCHEMAS, SQL_ALL_TABLE_TYPES with
// the other names empty) keep answering; SQLForeignKeys takes an empty table
// name as not given.
#include "tests/e2e/connect_common.h"

#include <string>

using namespace conntest;

namespace {

PgEnv g_pg;

class CatalogEmptyEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(PgEnvLoad(g_pg));
        std::string out = PgPsql(g_pg,
                                 "drop schema if exists krs_ce cascade; create schema krs_ce;"
                                 "create table krs_ce.krs_ce_t (id int primary key, v text);"
                                 "create table krs_ce.krs_ce_fk (id int primary key,"
                                 " tid int references krs_ce.krs_ce_t(id));"
                                 "grant select (v) on krs_ce.krs_ce_t to public;"
                                 "create procedure krs_ce.krs_ce_p(inout x int)"
                                 " language sql as 'select 1'");
        ASSERT_EQ(out.find("ERROR"), std::string::npos) << out;
    }
    void TearDown() override { PgPsql(g_pg, "drop schema if exists krs_ce cascade"); }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new CatalogEmptyEnv);

enum Fn { TABLES, COLUMNS, COLUMN_PRIVILEGES, TABLE_PRIVILEGES, PROCEDURES, PROCEDURE_COLUMNS, STATISTICS,
          PRIMARY_KEYS, SPECIAL_COLUMNS, FOREIGN_KEYS };

constexpr int kSome = -1;  // one row or more

struct Case {
    const char *name;
    Fn fn;
    const char *arg[6];  // in the order of the function's texts; nullptr is a NULL pointer
    int rows;            // rows expected, or kSome
};

const char *const E = "";            // a zero-length text
const char *const S = "krs_ce";      // the schema
const char *const T = "krs_ce_t";    // the table
const char *const K = "krs_ce_fk";   // the referencing table
const char *const P = "krs_ce_p";    // the procedure

const Case kCases[] = {
    {"TablesAllEmpty", TABLES, {E, E, E, E}, 0},
    {"TablesEmptyTable", TABLES, {nullptr, S, E, nullptr}, 0},
    {"TablesEmptySchema", TABLES, {nullptr, E, T, nullptr}, 0},
    {"TablesEmptyCatalog", TABLES, {E, S, T, nullptr}, 1},
    {"TablesNullName", TABLES, {nullptr, S, nullptr, "TABLE"}, 2},
    {"TablesEmptyTypeList", TABLES, {nullptr, S, T, E}, 1},
    {"TablesAllCatalogs", TABLES, {"%", E, E, nullptr}, 1},
    {"TablesAllSchemas", TABLES, {E, "%", E, nullptr}, kSome},
    {"TablesAllTableTypes", TABLES, {E, E, E, "%"}, kSome},
    {"ColumnsAllEmpty", COLUMNS, {E, E, E, E}, 0},
    {"ColumnsEmptyColumn", COLUMNS, {nullptr, S, T, E}, 0},
    {"ColumnsEmptyTable", COLUMNS, {nullptr, S, E, nullptr}, 0},
    {"ColumnsEmptySchema", COLUMNS, {nullptr, E, T, nullptr}, 0},
    {"ColumnsNullColumn", COLUMNS, {nullptr, S, T, nullptr}, 2},
    {"ColumnsEmptyCatalog", COLUMNS, {E, S, T, nullptr}, 2},
    {"ColumnPrivilegesEmptyColumn", COLUMN_PRIVILEGES, {nullptr, S, T, E}, 0},
    {"ColumnPrivilegesEmptyTable", COLUMN_PRIVILEGES, {nullptr, S, E, nullptr}, 0},
    {"ColumnPrivilegesNullColumn", COLUMN_PRIVILEGES, {nullptr, S, T, nullptr}, kSome},
    {"TablePrivilegesEmptyTable", TABLE_PRIVILEGES, {nullptr, S, E}, 0},
    {"TablePrivilegesEmptySchema", TABLE_PRIVILEGES, {nullptr, E, T}, 0},
    {"TablePrivilegesNames", TABLE_PRIVILEGES, {nullptr, S, T}, kSome},
    {"ProceduresEmptyName", PROCEDURES, {nullptr, S, E}, 0},
    {"ProceduresEmptySchema", PROCEDURES, {nullptr, E, P}, 0},
    {"ProceduresNames", PROCEDURES, {E, S, P}, 1},
    {"ProcedureColumnsEmptyColumn", PROCEDURE_COLUMNS, {nullptr, S, P, E}, 0},
    {"ProcedureColumnsEmptyName", PROCEDURE_COLUMNS, {nullptr, S, E, nullptr}, 0},
    {"ProcedureColumnsNullColumn", PROCEDURE_COLUMNS, {nullptr, S, P, nullptr}, kSome},
    {"StatisticsEmptyTable", STATISTICS, {nullptr, S, E}, 0},
    {"StatisticsEmptySchema", STATISTICS, {nullptr, E, T}, 0},
    {"StatisticsNames", STATISTICS, {E, S, T}, kSome},
    {"PrimaryKeysEmptyTable", PRIMARY_KEYS, {nullptr, S, E}, 0},
    {"PrimaryKeysEmptySchema", PRIMARY_KEYS, {E, E, T}, 0},
    {"PrimaryKeysNames", PRIMARY_KEYS, {E, S, T}, 1},
    {"PrimaryKeysNullSchema", PRIMARY_KEYS, {nullptr, nullptr, T}, 1},
    {"SpecialColumnsEmptyTable", SPECIAL_COLUMNS, {nullptr, S, E}, 0},
    {"SpecialColumnsEmptySchema", SPECIAL_COLUMNS, {nullptr, E, T}, 0},
    {"SpecialColumnsNames", SPECIAL_COLUMNS, {nullptr, S, T}, 1},
    {"ForeignKeysExportedEmptyOtherSide", FOREIGN_KEYS, {nullptr, S, T, E, E, E}, 1},
    {"ForeignKeysImportedEmptyOtherSide", FOREIGN_KEYS, {E, E, E, nullptr, S, K}, 1},
    {"ForeignKeysExportedEmptySchema", FOREIGN_KEYS, {nullptr, E, T, nullptr, nullptr, nullptr}, 0},
    {"ForeignKeysImportedEmptySchema", FOREIGN_KEYS, {nullptr, nullptr, nullptr, nullptr, E, K}, 0},
    {"ForeignKeysBothTables", FOREIGN_KEYS, {E, S, T, E, S, K}, 1},
};

SQLCHAR *Arg(const char *t) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(t)); }
// A zero-length text is passed with length 0, the others NUL-terminated.
SQLSMALLINT Len(const char *t) { return t && !*t ? 0 : SQL_NTS; }

SQLRETURN Call(SQLHSTMT st, const Case &c)
{
    const char *const *a = c.arg;
#define A(i) Arg(a[i]), Len(a[i])
    switch (c.fn) {
    case TABLES: return SQLTables(st, A(0), A(1), A(2), A(3));
    case COLUMNS: return SQLColumns(st, A(0), A(1), A(2), A(3));
    case COLUMN_PRIVILEGES: return SQLColumnPrivileges(st, A(0), A(1), A(2), A(3));
    case TABLE_PRIVILEGES: return SQLTablePrivileges(st, A(0), A(1), A(2));
    case PROCEDURES: return SQLProcedures(st, A(0), A(1), A(2));
    case PROCEDURE_COLUMNS: return SQLProcedureColumns(st, A(0), A(1), A(2), A(3));
    case STATISTICS: return SQLStatistics(st, A(0), A(1), A(2), SQL_INDEX_ALL, SQL_QUICK);
    case PRIMARY_KEYS: return SQLPrimaryKeys(st, A(0), A(1), A(2));
    case SPECIAL_COLUMNS:
        return SQLSpecialColumns(st, SQL_BEST_ROWID, A(0), A(1), A(2), SQL_SCOPE_SESSION, SQL_NULLABLE);
    case FOREIGN_KEYS: return SQLForeignKeys(st, A(0), A(1), A(2), A(3), A(4), A(5));
    }
#undef A
    return SQL_ERROR;
}

class CatalogEmpty : public DsnStatement {};

TEST_P(CatalogEmpty, ZeroLengthNamesNothingAndNullMeansAny)
{
    for (const Case &c : kCases) {
        SQLRETURN rc = Call(st, c);
        ASSERT_TRUE(Ok(rc)) << c.name << ": " << Diags(SQL_HANDLE_STMT, st);
        SQLSMALLINT cols = 0;
        EXPECT_TRUE(Ok(SQLNumResultCols(st, &cols)));
        EXPECT_GT(cols, 0) << c.name << ": the result keeps its layout";
        int rows = 0;
        while ((rc = SQLFetch(st)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
            ++rows;
        EXPECT_EQ(rc, SQL_NO_DATA) << c.name << ": " << Diags(SQL_HANDLE_STMT, st);
        if (c.rows == kSome)
            EXPECT_GT(rows, 0) << c.name;
        else
            EXPECT_EQ(rows, c.rows) << c.name;
        SQLFreeStmt(st, SQL_CLOSE);
    }
}

TEST_P(CatalogEmpty, EmptyIdentifiersNameNothing)
{
    // Under SQL_ATTR_METADATA_ID the arguments are identifiers: an empty one
    // (or one of blanks only) is the empty name too.
    ASSERT_TRUE(Ok(SQLSetStmtAttr(st, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0)));
    ASSERT_TRUE(Ok(SQLColumns(st, Arg(E), 0, Arg(S), SQL_NTS, Arg(T), SQL_NTS, Arg("  "), SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(SQLFetch(st), SQL_NO_DATA);
    SQLFreeStmt(st, SQL_CLOSE);
    ASSERT_TRUE(Ok(SQLColumns(st, Arg(E), 0, Arg(S), SQL_NTS, Arg(T), SQL_NTS, Arg("ID"), SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, st);
    EXPECT_TRUE(Ok(SQLFetch(st))) << "the identifier ID names the column id";
    SQLFreeStmt(st, SQL_CLOSE);
}

INSTANTIATE_TEST_SUITE_P(BothLibraries, CatalogEmpty, ::testing::Values("krs_w", "krs_a"));

} // namespace
