// Fixed ODBC column layouts of the catalog results: names, SQL types, sizes
// and nullability as ODBC defines them, and the value type the fetch reads
// each JDBC cell with.
#include <cstring>

#include "drv_jdbc/catalog/j-catalog.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/rowblock.h"

namespace {

// Each kind stands for one set of SQL type, column size, display size, value type and buffer
// length, which ruleOf derives; the text kinds follow the statement's string mode and the others
// do not.
enum ColKind : uint8_t {
    TEXT128,  // VARCHAR(128), WVARCHAR in the UTF-8 string mode
    TEXT254,
    CHAR1,    // VARCHAR(1) in both modes
    INTEGER,
    SMALLINT,
    FLAGCAND, // SMALLINT, read as a one-byte flag when the JDBC column is not SMALLINT
};

// Nullability as the layouts give it; drvCatalogLayout puts it in the low bits of each column's
// attrFlags.
enum : uint8_t { NO_NULLS = 0, NULLABLE = 1, UNKNOWN = 2 };

// One column of a fixed layout: its place in the array is its ODBC column number less one, and
// readsAsFlag checks the JDBC column at that same number.
struct CatCol {
    const char *name;
    ColKind kind;
    uint8_t nullable;
};

const CatCol kTables[] = {
    {"TABLE_CAT", TEXT128, UNKNOWN}, {"TABLE_SCHEM", TEXT128, UNKNOWN}, {"TABLE_NAME", TEXT128, UNKNOWN},
    {"TABLE_TYPE", TEXT128, UNKNOWN}, {"REMARKS", TEXT254, UNKNOWN},
};

const CatCol kColumns[] = {
    {"TABLE_CAT", TEXT128, NULLABLE},        {"TABLE_SCHEM", TEXT128, NULLABLE},
    {"TABLE_NAME", TEXT128, NO_NULLS},       {"COLUMN_NAME", TEXT128, NO_NULLS},
    {"DATA_TYPE", SMALLINT, NO_NULLS},       {"TYPE_NAME", TEXT128, NO_NULLS},
    {"COLUMN_SIZE", INTEGER, NULLABLE},      {"BUFFER_LENGTH", INTEGER, NULLABLE},
    {"DECIMAL_DIGITS", SMALLINT, NULLABLE},  {"NUM_PREC_RADIX", SMALLINT, NULLABLE},
    {"NULLABLE", SMALLINT, NO_NULLS},        {"REMARKS", TEXT254, NULLABLE},
    {"COLUMN_DEF", TEXT254, NULLABLE},       {"SQL_DATA_TYPE", SMALLINT, NO_NULLS},
    {"SQL_DATETIME_SUB", SMALLINT, NULLABLE}, {"CHAR_OCTET_LENGTH", INTEGER, NULLABLE},
    {"ORDINAL_POSITION", INTEGER, NO_NULLS}, {"IS_NULLABLE", TEXT128, NO_NULLS},
};

const CatCol kProcedureColumns[] = {
    {"PROCEDURE_CAT", TEXT128, NULLABLE},    {"PROCEDURE_SCHEM", TEXT128, NULLABLE},
    {"PROCEDURE_NAME", TEXT128, NO_NULLS},   {"COLUMN_NAME", TEXT128, NO_NULLS},
    {"COLUMN_TYPE", SMALLINT, NO_NULLS},     {"DATA_TYPE", SMALLINT, NO_NULLS},
    {"TYPE_NAME", TEXT128, NO_NULLS},        {"COLUMN_SIZE", INTEGER, NULLABLE},
    {"BUFFER_LENGTH", INTEGER, NULLABLE},    {"DECIMAL_DIGITS", SMALLINT, NULLABLE},
    {"NUM_PREC_RADIX", SMALLINT, NULLABLE},  {"NULLABLE", SMALLINT, NO_NULLS},
    {"REMARKS", TEXT254, NULLABLE},          {"COLUMN_DEF", TEXT254, NULLABLE},
    {"SQL_DATA_TYPE", SMALLINT, NO_NULLS},   {"SQL_DATETIME_SUB", SMALLINT, NULLABLE},
    {"CHAR_OCTET_LENGTH", INTEGER, NULLABLE}, {"ORDINAL_POSITION", INTEGER, NO_NULLS},
    {"IS_NULLABLE", TEXT128, NO_NULLS},
};

const CatCol kStatistics[] = {
    {"TABLE_CAT", TEXT128, NULLABLE},       {"TABLE_SCHEM", TEXT128, NULLABLE},
    {"TABLE_NAME", TEXT128, NO_NULLS},      {"NON_UNIQUE", FLAGCAND, NULLABLE},
    {"INDEX_QUALIFIER", TEXT128, NULLABLE}, {"INDEX_NAME", TEXT128, NULLABLE},
    {"TYPE", SMALLINT, NO_NULLS},           {"ORDINAL_POSITION", SMALLINT, NULLABLE},
    {"COLUMN_NAME", TEXT128, NULLABLE},     {"ASC_OR_DESC", CHAR1, NULLABLE},
    {"CARDINALITY", INTEGER, NULLABLE},     {"PAGES", INTEGER, NULLABLE},
    {"FILTER_CONDITION", TEXT128, NULLABLE},
};

const CatCol kSpecialColumns[] = {
    {"SCOPE", SMALLINT, NULLABLE},         {"COLUMN_NAME", TEXT128, NO_NULLS},
    {"DATA_TYPE", SMALLINT, NO_NULLS},     {"TYPE_NAME", TEXT128, NO_NULLS},
    {"COLUMN_SIZE", INTEGER, NULLABLE},    {"BUFFER_LENGTH", INTEGER, NULLABLE},
    {"DECIMAL_DIGITS", SMALLINT, NULLABLE}, {"PSEUDO_COLUMN", SMALLINT, NULLABLE},
};

const CatCol kPrimaryKeys[] = {
    {"TABLE_CAT", TEXT128, NULLABLE},  {"TABLE_SCHEM", TEXT128, NULLABLE}, {"TABLE_NAME", TEXT128, NO_NULLS},
    {"COLUMN_NAME", TEXT128, NO_NULLS}, {"KEY_SEQ", SMALLINT, NO_NULLS},   {"PK_NAME", TEXT128, NULLABLE},
};

const CatCol kForeignKeys[] = {
    {"PKTABLE_CAT", TEXT128, NULLABLE},   {"PKTABLE_SCHEM", TEXT128, NULLABLE},
    {"PKTABLE_NAME", TEXT128, NO_NULLS},  {"PKCOLUMN_NAME", TEXT128, NO_NULLS},
    {"FKTABLE_CAT", TEXT128, NULLABLE},   {"FKTABLE_SCHEM", TEXT128, NULLABLE},
    {"FKTABLE_NAME", TEXT128, NO_NULLS},  {"FKCOLUMN_NAME", TEXT128, NO_NULLS},
    {"KEY_SEQ", SMALLINT, NO_NULLS},      {"UPDATE_RULE", SMALLINT, NULLABLE},
    {"DELETE_RULE", SMALLINT, NULLABLE},  {"FK_NAME", TEXT128, NULLABLE},
    {"PK_NAME", TEXT128, NULLABLE},       {"DEFERRABILITY", SMALLINT, NULLABLE},
};

const CatCol kTablePrivileges[] = {
    {"TABLE_CAT", TEXT128, NULLABLE}, {"TABLE_SCHEM", TEXT128, NULLABLE}, {"TABLE_NAME", TEXT128, NO_NULLS},
    {"GRANTOR", TEXT128, NULLABLE},   {"GRANTEE", TEXT128, NO_NULLS},     {"PRIVILEGE", TEXT128, NO_NULLS},
    {"IS_GRANTABLE", TEXT128, NULLABLE},
};

const CatCol kColumnPrivileges[] = {
    {"TABLE_CAT", TEXT128, NULLABLE},  {"TABLE_SCHEM", TEXT128, NULLABLE}, {"TABLE_NAME", TEXT128, NO_NULLS},
    {"COLUMN_NAME", TEXT128, NO_NULLS}, {"GRANTOR", TEXT128, NULLABLE},    {"GRANTEE", TEXT128, NO_NULLS},
    {"PRIVILEGE", TEXT128, NO_NULLS},  {"IS_GRANTABLE", TEXT128, NULLABLE},
};

const CatCol kProcedures[] = {
    {"PROCEDURE_CAT", TEXT128, NULLABLE},      {"PROCEDURE_SCHEM", TEXT128, NULLABLE},
    {"PROCEDURE_NAME", TEXT128, NO_NULLS},     {"NUM_INPUT_PARAMS", SMALLINT, NULLABLE},
    {"NUM_OUTPUT_PARAMS", SMALLINT, NULLABLE}, {"NUM_RESULT_SETS", SMALLINT, NULLABLE},
    {"REMARKS", TEXT254, NULLABLE},            {"PROCEDURE_TYPE", SMALLINT, NULLABLE},
};

const CatCol kTypeInfo[] = {
    {"TYPE_NAME", TEXT128, NO_NULLS},          {"DATA_TYPE", SMALLINT, NO_NULLS},
    {"COLUMN_SIZE", INTEGER, NULLABLE},        {"LITERAL_PREFIX", TEXT128, NULLABLE},
    {"LITERAL_SUFFIX", TEXT128, NULLABLE},     {"CREATE_PARAMS", TEXT128, NULLABLE},
    {"NULLABLE", SMALLINT, NO_NULLS},          {"CASE_SENSITIVE", FLAGCAND, NO_NULLS},
    {"SEARCHABLE", SMALLINT, NO_NULLS},        {"UNSIGNED_ATTRIBUTE", FLAGCAND, NULLABLE},
    {"FIXED_PREC_SCALE", FLAGCAND, NO_NULLS},  {"AUTO_UNIQUE_VALUE", FLAGCAND, NULLABLE},
    {"LOCAL_TYPE_NAME", TEXT128, NULLABLE},    {"MINIMUM_SCALE", SMALLINT, NULLABLE},
    {"MAXIMUM_SCALE", SMALLINT, NULLABLE},     {"SQL_DATA_TYPE", SMALLINT, NO_NULLS},
    {"SQL_DATETIME_SUB", SMALLINT, NULLABLE},  {"NUM_PREC_RADIX", SMALLINT, NULLABLE},
    {"INTERVAL_PRECISION", SMALLINT, NULLABLE},
};

// A layout as its first column and its column count; layoutOf derives the count from the array
// itself.
struct Layout {
    const CatCol *cols;
    uint16_t count;
};

// N comes from the array's declared length, so kTables gives a count of 5 and kTypeInfo a count of
// 19; adding a column to an array needs no other change here.
template <size_t N>
constexpr Layout layoutOf(const CatCol (&cols)[N])
{
    return {cols, static_cast<uint16_t>(N)};
}

// By catalog kind, from 1.
const Layout kLayouts[] = {
    layoutOf(kTypeInfo),   layoutOf(kProcedureColumns), layoutOf(kTables),         layoutOf(kStatistics),
    layoutOf(kProcedures), layoutOf(kColumns),          layoutOf(kSpecialColumns), layoutOf(kPrimaryKeys),
    layoutOf(kForeignKeys), layoutOf(kTablePrivileges), layoutOf(kColumnPrivileges),
};

// What ruleOf derives for one ColKind: the SQL type written to sqlType and baseSqlType, the column
// and display sizes, the value type the fetch reads the cell with, and its buffer length.
struct KindRule {
    int32_t sqlType;
    uint32_t size;
    uint32_t display;
    ValueType vt;
    uint32_t buffer;
};

// Text kinds take WVARCHAR and a wide value type only when `wide` is set. Each text buffer is one
// byte over the size, for the terminator: TEXT128 gets 129, TEXT254 gets 255. INTEGER displays 11
// characters, ten digits and a sign, in a four-byte buffer.
KindRule ruleOf(ColKind k, bool wide)
{
    switch (k) {
    case TEXT128: return {wide ? -9 : 12, 128, 128, wide ? VT_WNTS : VT_NTS, 129};
    case TEXT254: return {wide ? -9 : 12, 254, 254, wide ? VT_WNTS : VT_NTS, 255};
    case CHAR1: return {12, 1, 1, VT_NTS, 2};
    case INTEGER: return {4, 10, 11, VT_LONG, 4};
    // SMALLINT and FLAGCAND leave the switch and share the rule below: five digits, six characters
    // of display with the sign, two bytes. drvCatalogLayout may then change a FLAGCAND's value
    // type.
    case SMALLINT: case FLAGCAND: break;
    }
    return {5, 5, 6, VT_SHORT, 2};
}

// A flag candidate is read as a one-byte flag when the JDBC column at the
// same position exists and is not SMALLINT.
bool readsAsFlag(DrvStmt *s, int col, int32_t jdbcColumns)
{
    // No result metadata, or a position past the JDBC result's last column, keeps the SMALLINT
    // reading.
    if (!s->result.metaData || col > jdbcColumns)
        return false;
    int32_t type = 0;
    // A failed type look-up clears the statement's errors, so the layout still succeeds with the
    // SMALLINT reading.
    if (jc_ResultSetMetaData_getColumnType(s, s->result.metaData, col, &type) != 0) {
        errClear(&s->errors);
        return false;
    }
    // 5 is the java.sql.Types code of SMALLINT. A JDBC BOOLEAN or BIT column at that position
    // therefore makes the column a flag.
    return type != 5;
}

} // namespace

// Called by describeCatalogResult after the catalog's ResultSet and its metadata are kept on the
// statement, which readsAsFlag needs.
int drvCatalogLayout(DrvStmt *s, int32_t kind, int32_t jdbcColumns)
{
    // The valid range is derived from the table size, 1 to 11 with the eleven layouts; anything
    // else is ERR_GENERAL, before any allocation.
    if (kind < 1 || kind > static_cast<int32_t>(sizeof kLayouts / sizeof kLayouts[0]))
        return ERR_GENERAL;
    // Kinds count from 1 in kLayouts' order: kind 1 is kTypeInfo and kind 3 is kTables.
    const Layout &l = kLayouts[kind - 1];
    ColDesc *cols = CD_Alloc(l.count);
    if (!cols)
        return ERR_MEMORY_ALLOCATION;
    // Only the UTF-8 string mode gives wide text columns; CHAR1 stays narrow in both modes.
    const bool wide = s->stringMode == STRMODE_UTF8;
    for (uint16_t i = 0; i < l.count; ++i) {
        const CatCol &c = l.cols[i];
        ColDesc &d = cols[i];
        KindRule r = ruleOf(c.kind, wide);
        // Columns are numbered from 1 on the JDBC side, so index i checks JDBC column i + 1. In
        // kTypeInfo, CASE_SENSITIVE at index 7 checks JDBC column 8; when it is not SMALLINT, the
        // cell is read as one byte.
        if (c.kind == FLAGCAND && readsAsFlag(s, i + 1, jdbcColumns)) {
            r.vt = VT_BIT;
            r.buffer = 1;
        }
        strncpy(d.name, c.name, 40);
        d.sqlType = r.sqlType;
        d.baseSqlType = static_cast<int16_t>(r.sqlType);
        d.columnSize = r.size;
        d.displaySize = r.display;
        // No layout column carries decimal digits, so every column gets 0.
        d.decimalDigits = 0;
        d.valueType = r.vt;
        d.bufferLength = r.buffer;
        // The nullability value is OR-ed with 3 shifted by CD_UPDATABLE_SHIFT, the same for every
        // catalog column.
        d.attrFlags = c.nullable | (3u << CD_UPDATABLE_SHIFT);
    }
    // The new descriptions replace whatever the statement held before; the function then answers 0
    // whatever the layout.
    drvSetResultDescs(s, cols, l.count);
    return 0;
}
