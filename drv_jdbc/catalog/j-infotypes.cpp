// The ODBC information types answered from the connection's
// DatabaseMetaData, and the statement items of DRV_GetInfo.
#include "drv_jdbc/catalog/j-infotypes.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>

#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/catalog/j-info.h"
#include "drv_jdbc/stmt/j-ownread.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/drv_items.h"
#include "drv_jdbc/jni/j-wrap-dbmd.h"
#include "odbc/contract/flavour.h"
#include "odbc/contract/rowblock.h"
#include "platform/dynlib.h"
#include "util/strutil.h"
#include "util/unaligned.h"
#include "util/version.h"

namespace {

using Answer = InfoAnswer;

// ---- the rules of the information types ----

// A DatabaseMetaData boolean and what it contributes.
struct MethodValue {
    // Name of a DatabaseMetaData boolean method taking no arguments, called through callBool; a
    // null name ends a list.
    const char *method;
    // What a true answer contributes: the whole answer under R_FIRST, one set of bits under R_OR.
    int32_t value;
};

// How apply builds an answer for a rule; the kind decides which InfoRule fields are read.
enum RuleKind : uint8_t {
    R_INT,      // the fixed number `value`
    R_TEXT,     // the fixed text
    R_MINT,     // the int method as it answers
    R_MTEXT,    // the String method
    R_MYN,      // the boolean method: "Y" for true (value 1: "N" for true)
    R_MBOOL,    // the boolean method: true `value`, false `other`
    R_FIRST,    // the value of the first list method that answers true, else `value`
    R_OR,       // the OR of the values of the list methods that answer true
    R_SPECIAL,  // the rule's own routine
};

// One information type's rule, kept in kInfoRules and found by findRule; fields that a kind does
// not use stay zero or null, as the macros below fill them.
struct InfoRule {
    // The ODBC information type; findRule compares it with DrvNumberOf of the requested item.
    uint16_t type;
    RuleKind kind;
    // For R_MINT, R_MTEXT, R_MYN and R_MBOOL, and for functionList, the method to call on
    // c->metaData; for R_TEXT, the literal answer.
    const char *text;  // fixed text or method name
    // By kind: the fixed number (R_INT), 1 to invert Y/N (R_MYN), the true value (R_MBOOL), the
    // default (R_FIRST), or the routine's argument (a function category 1 to 4, or a source SQL
    // type).
    int32_t value;
    // Read only by R_MBOOL, as the answer when the method returns false.
    int32_t other;
    // Read only by R_FIRST and R_OR, walked until the null method that END supplies.
    const MethodValue *list;  // ends with a null method
    // Read only by R_SPECIAL; it gets the whole rule so one routine can serve several types
    // through text and value.
    int (*special)(DrvConn *c, const InfoRule &r, Answer *a);
};

// Marks the answer as text before the call, so a failed call still leaves a text answer; the
// result is bounded by the answer's own text buffer.
int callString(DrvConn *c, const char *method, Answer *a)
{
    a->isText = true;
    return jc_DatabaseMetaData_callString(c, c->metaData, method, a->text, sizeof a->text);
}

// Writes *out even when the call fails; every caller checks the return code before using it.
int callBool(DrvConn *c, const char *method, bool *out)
{
    uint8_t v = 0;
    // v starts at 0, so a call that writes nothing reads as false.
    int rc = jc_DatabaseMetaData_callBoolean(c, c->metaData, method, &v);
    *out = v != 0;
    return rc;
}

// With one-statement emulation the answer is 0 and Java is not asked; otherwise it is
// getMaxStatements as the JDBC driver reports it.
int maxActivities(DrvConn *c, const InfoRule &, Answer *a)
{
    if (c->oneStmtEmulation) {
        a->number = 0;
        return 0;
    }
    return jc_DatabaseMetaData_callInt(c, c->metaData, "getMaxStatements", &a->number);
}

// SQL_DRIVER_NAME: the file name of the library as it was loaded, else as
// the build names it.
int driverName(DrvConn *, const InfoRule &, Answer *a)
{
    // A null result falls back to the file name fixed at build time.
    const char *own = PL_OwnLibraryName();
    a->Text(own ? own : krs_library_file);
    return 0;
}

// SQL_DRIVER_VER: the driver's version as ODBC writes it, "##.##.####".
int driverVersion(DrvConn *, const InfoRule &, Answer *a)
{
    // The text comes ready-made; no connection state is read.
    a->Text(KRS_DriverVersion());
    return 0;
}

// The release number that follows major and minor at the start of a version
// text ("9.6.24" gives 24 for 9 and 6); 0 when the text does not begin with
// that major and minor or has no third number.
int32_t releaseOf(const char *text, int32_t major, int32_t minor)
{
    // Up to three dot-separated numbers; parts not reached stay 0.
    int32_t parts[3] = {};
    int n = 0;
    const char *p = text;
    while (n < 3) {
        const char *start = p;
        int32_t v = 0;
        // The cap stops a long digit run before int32 overflow: v is at most 99999 before its last
        // step, so 999999 at most; any digits left over end the part, since *p is then a digit and
        // not '.'.
        while (*p >= '0' && *p <= '9' && v < 100000)
            v = v * 10 + (*p++ - '0');
        // A part with no digits (an empty text, a leading dot, two dots in a row) ends the scan.
        if (p == start)
            break;
        parts[n++] = v;
        // Any character other than '.' ends the scan, so "9.6.24beta" still gives three parts: {9,
        // 6, 24}.
        if (*p != '.')
            break;
        ++p;
    }
    // "15.18" gives n == 2 and so 0; "9.6.24" with major 9 and minor 5 also gives 0, since the
    // minor differs.
    return n == 3 && parts[0] == major && parts[1] == minor ? parts[2] : 0;
}

// SQL_DBMS_VER: the server's version as ODBC writes it, "##.##.####", then
// the server's own name and version text ("15.18.0000 PostgreSQL 15.18").
int dbmsVersion(DrvConn *c, const InfoRule &, Answer *a)
{
    // Both start at 0 so the format below never reads an unset value.
    int32_t major = 0, minor = 0;
    Answer name, version;
    // The four metadata calls run in order and stop at the first failure, whose code is returned
    // with a left unwritten.
    int rc = jc_DatabaseMetaData_callInt(c, c->metaData, "getDatabaseMajorVersion", &major);
    if (rc == 0)
        rc = jc_DatabaseMetaData_callInt(c, c->metaData, "getDatabaseMinorVersion", &minor);
    if (rc == 0)
        rc = callString(c, "getDatabaseProductName", &name);
    if (rc == 0)
        rc = callString(c, "getDatabaseProductVersion", &version);
    if (rc != 0)
        return rc;
    // The release comes from the version text, only when that text begins with the same major and
    // minor as the integer calls.
    const int32_t release = releaseOf(version.text, major, minor);
    // Each field keeps its low digits: major 105 prints as "05", release 123456 as "3456";
    // snprintf cuts the whole text to the buffer size.
    snprintf(a->text, sizeof a->text, "%02d.%02d.%04d %s %s", static_cast<int>(major % 100),
             static_cast<int>(minor % 100), static_cast<int>(release % 10000), name.text, version.text);
    a->isText = true;
    return 0;
}

// The noSearchEscape option answers an empty text without calling Java; otherwise the JDBC
// driver's escape string is returned.
int searchEscape(DrvConn *c, const InfoRule &, Answer *a)
{
    if (c->options.noSearchEscape) {
        a->Text("");
        return 0;
    }
    return callString(c, "getSearchStringEscape", a);
}

int dbmsName(DrvConn *c, const InfoRule &, Answer *a)
{
    // A configured name wins only when it is set and non-empty; otherwise the JDBC product name is
    // used.
    if (c->options.sqlDbmsName && *c->options.sqlDbmsName) {
        a->Text(c->options.sqlDbmsName);
        return 0;
    }
    return callString(c, "getDatabaseProductName", a);
}

int quoteChar(DrvConn *c, const InfoRule &, Answer *a)
{
    // With quoted identifiers turned off the answer is a single blank, the ODBC answer for no
    // identifier quoting.
    if (c->options.jNoQuotedIdent) {
        a->Text(" ");
        return 0;
    }
    return callString(c, "getIdentifierQuoteString", a);
}

int scrollOptions(DrvConn *c, const InfoRule &, Answer *a)
{
    // The number comes from the connection's options alone; see infoSensitivityFlags.
    a->number = infoSensitivityFlags(c);
    return 0;
}

// r.text names the JDBC method that returns a comma-separated name list and r.value the category;
// names from other categories add no bits.
int functionList(DrvConn *c, const InfoRule &r, Answer *a)
{
    Answer list;
    // The list goes into a local answer because parseScalarFunctions rewrites the text in place.
    int rc = callString(c, r.text, &list);
    if (rc != 0)
        return rc;
    // A connection whose scalarFunctions map is null answers 0 here.
    a->number = static_cast<int32_t>(parseScalarFunctions(list.text, c->scalarFunctions, r.value));
    return 0;
}

// r.value is the source SQL type; convertMask reports a JDBC failure through error, and a nonzero
// error stops delivery.
int convertTargets(DrvConn *c, const InfoRule &r, Answer *a)
{
    int error = 0;
    a->number = static_cast<int32_t>(convertMask(c, &error, r.value));
    return error;
}

// The levels are the JDBC TRANSACTION_* constants, which have the same values as the ODBC
// SQL_TXN_* bits, so each supported level is ORed in as it is.
int isolationOptions(DrvConn *c, const InfoRule &, Answer *a)
{
    a->number = 0;
    for (int32_t level : {8, 4, 2, 1}) {
        uint8_t yes = 0;
        int rc = jc_DatabaseMetaData_supportsTransactionIsolationLevel(c, c->metaData, &yes, level);
        // The first failing call ends the loop, and its code is returned instead of a partial
        // mask.
        if (rc != 0)
            return rc;
        if (yes)
            a->number |= level;
    }
    return 0;
}

// One list entry: the method name and the value it contributes.
#define MV(m, v) {m, v}
// The terminator that apply's loops stop at.
#define END {nullptr, 0}

// Used with R_FIRST, so order matters: extended grammar is asked first and gives 2 even when core
// grammar is also supported.
const MethodValue kSqlConformance[] = {MV("supportsExtendedSQLGrammar", 2),
                                       MV("supportsCoreSQLGrammar", 1), END};
// First true wins: cursors kept across commit give 2, else statements kept give 1, else the rule
// default 0; kRollback follows the same pattern.
const MethodValue kCommit[] = {MV("supportsOpenCursorsAcrossCommit", 2),
                               MV("supportsOpenStatementsAcrossCommit", 1), END};
const MethodValue kRollback[] = {MV("supportsOpenCursorsAcrossRollback", 2),
                                 MV("supportsOpenStatementsAcrossRollback", 1), END};
// First true wins, in this order; supportsMixedCaseIdentifiers, asked last, gives 3 only when none
// of the stores* methods answered true.
const MethodValue kIdentifierCase[] = {
    MV("storesUpperCaseIdentifiers", 1), MV("storesLowerCaseIdentifiers", 2),
    MV("storesMixedCaseIdentifiers", 4), MV("supportsMixedCaseIdentifiers", 3), END};
// First true wins: a DDL-ignored answer gives 4 even when the methods after it would also be true.
const MethodValue kTxnCapable[] = {
    MV("dataDefinitionIgnoredInTransactions", 4), MV("dataDefinitionCausesTransactionCommit", 3),
    MV("supportsDataDefinitionAndDataManipulationTransactions", 2),
    MV("supportsDataManipulationTransactionsOnly", 1), END};
// Used with R_OR, so the bits add up: all three true gives 1 | 2 | 4 = 7.
const MethodValue kPositioned[] = {MV("supportsPositionedDelete", 1),
                                   MV("supportsPositionedUpdate", 2),
                                   MV("supportsSelectForUpdate", 4), END};
const MethodValue kFileUsage[] = {MV("usesLocalFiles", 2), MV("usesLocalFilePerTable", 1), END};
// First true wins: at-end sorting (4) is checked before at-start (2) and low (1); none true gives
// the default 0.
const MethodValue kNullCollation[] = {MV("nullsAreSortedAtEnd", 4), MV("nullsAreSortedAtStart", 2),
                                      MV("nullsAreSortedLow", 1), END};
const MethodValue kAlterTable[] = {MV("supportsAlterTableWithDropColumn", 2),
                                   MV("supportsAlterTableWithAddColumn", 1), END};
// First true wins, widest first: unrelated gives 3, beyond-select 2, plain GROUP BY 1, none 0.
const MethodValue kGroupBy[] = {MV("supportsGroupByUnrelated", 3),
                                MV("supportsGroupByBeyondSelect", 2), MV("supportsGroupBy", 1), END};
// Used with R_OR: each true method adds its own bit, 31 when all five are true; kCatalogUsage
// follows the same pattern.
const MethodValue kSchemaUsage[] = {
    MV("supportsSchemasInDataManipulation", 1), MV("supportsSchemasInProcedureCalls", 2),
    MV("supportsSchemasInTableDefinitions", 4), MV("supportsSchemasInIndexDefinitions", 8),
    MV("supportsSchemasInPrivilegeDefinitions", 16), END};
const MethodValue kCatalogUsage[] = {
    MV("supportsCatalogsInDataManipulation", 1), MV("supportsCatalogsInProcedureCalls", 2),
    MV("supportsCatalogsInTableDefinitions", 4), MV("supportsCatalogsInIndexDefinitions", 8),
    MV("supportsCatalogsInPrivilegeDefinitions", 16), END};
// Used with a default of 3, so a driver answering false to all three gives 3, not 0.
const MethodValue kQuotedCase[] = {MV("storesMixedCaseQuotedIdentifiers", 4),
                                   MV("storesLowerCaseQuotedIdentifiers", 2),
                                   MV("storesUpperCaseQuotedIdentifiers", 1), END};
// Used with R_OR, so each supported kind of subquery adds its own bit.
const MethodValue kSubqueries[] = {
    MV("supportsCorrelatedSubqueries", 16), MV("supportsSubqueriesInQuantifieds", 8),
    MV("supportsSubqueriesInIns", 4), MV("supportsSubqueriesInExists", 2),
    MV("supportsSubqueriesInComparisons", 1), END};
const MethodValue kUnion[] = {MV("supportsUnionAll", 2), MV("supportsUnion", 1), END};
// First true wins: full outer joins give 63, otherwise limited ones give 51, otherwise the default
// 0.
const MethodValue kOuterJoins[] = {MV("supportsFullOuterJoins", 63),
                                   MV("supportsLimitedOuterJoins", 51), END};
const MethodValue kAnsiConformance[] = {MV("supportsANSI92FullSQL", 8),
                                        MV("supportsANSI92IntermediateSQL", 4),
                                        MV("supportsANSI92EntryLevelSQL", 1), END};

// Each macro fills InfoRule in declaration order: type, kind, text, value, other, list, special.
#define FIXED(t, v) {t, R_INT, nullptr, v, 0, nullptr, nullptr}
#define TEXT(t, s) {t, R_TEXT, s, 0, 0, nullptr, nullptr}
#define MINT(t, m) {t, R_MINT, m, 0, 0, nullptr, nullptr}
#define MTEXT(t, m) {t, R_MTEXT, m, 0, 0, nullptr, nullptr}
#define MYN(t, m) {t, R_MYN, m, 0, 0, nullptr, nullptr}
// MYN with value 1, so a true answer gives "N" and a false one "Y".
#define MNY(t, m) {t, R_MYN, m, 1, 0, nullptr, nullptr}
#define MBOOL(t, m, yes, no) {t, R_MBOOL, m, yes, no, nullptr, nullptr}
// dflt is the answer when no method in the list answers true.
#define FIRST(t, l, dflt) {t, R_FIRST, nullptr, dflt, 0, l, nullptr}
#define ORED(t, l) {t, R_OR, nullptr, 0, 0, l, nullptr}
#define SPECIAL(t, f) {t, R_SPECIAL, nullptr, 0, 0, nullptr, f}
// Like SPECIAL, but also passes m as text and v as value for the routine to read.
#define SPECIALV(t, f, m, v) {t, R_SPECIAL, m, v, 0, nullptr, f}

// clang-format off
const InfoRule kInfoRules[] = {
    MINT(SQL_MAX_DRIVER_CONNECTIONS, "getMaxConnections"),
    SPECIAL(SQL_MAX_CONCURRENT_ACTIVITIES, maxActivities),
    TEXT(SQL_DATA_SOURCE_NAME, " "),
    FIXED(SQL_DRIVER_HDBC, 0),
    FIXED(SQL_DRIVER_HENV, 0),
    FIXED(SQL_DRIVER_HSTMT, 0),
    SPECIAL(SQL_DRIVER_NAME, driverName),
    SPECIAL(SQL_DRIVER_VER, driverVersion),
    FIXED(SQL_FETCH_DIRECTION, 191),
    FIXED(SQL_ODBC_API_CONFORMANCE, 1),
    TEXT(SQL_ODBC_VER, "03.50.0000"),
    TEXT(SQL_ROW_UPDATES, "N"),
    FIXED(SQL_ODBC_SAG_CLI_CONFORMANCE, 1),
    MTEXT(SQL_SERVER_NAME, "getDatabaseProductName"),
    SPECIAL(SQL_SEARCH_PATTERN_ESCAPE, searchEscape),
    FIRST(SQL_ODBC_SQL_CONFORMANCE, kSqlConformance, 0),
    TEXT(SQL_DATABASE_NAME, ""),
    SPECIAL(SQL_DBMS_NAME, dbmsName),
    SPECIAL(SQL_DBMS_VER, dbmsVersion),
    MYN(SQL_ACCESSIBLE_TABLES, "allTablesAreSelectable"),
    MYN(SQL_ACCESSIBLE_PROCEDURES, "allProceduresAreCallable"),
    MYN(SQL_PROCEDURES, "supportsStoredProcedures"),
    MBOOL(SQL_CONCAT_NULL_BEHAVIOR, "nullPlusNonNullIsNull", 0, 1),
    FIRST(SQL_CURSOR_COMMIT_BEHAVIOR, kCommit, 0),
    FIRST(SQL_CURSOR_ROLLBACK_BEHAVIOR, kRollback, 0),
    MYN(SQL_DATA_SOURCE_READ_ONLY, "isReadOnly"),
    MINT(SQL_DEFAULT_TXN_ISOLATION, "getDefaultTransactionIsolation"),
    MYN(SQL_EXPRESSIONS_IN_ORDERBY, "supportsExpressionsInOrderBy"),
    FIRST(SQL_IDENTIFIER_CASE, kIdentifierCase, 0),
    SPECIAL(SQL_IDENTIFIER_QUOTE_CHAR, quoteChar),
    MINT(SQL_MAX_COLUMN_NAME_LEN, "getMaxColumnNameLength"),
    MINT(SQL_MAX_CURSOR_NAME_LEN, "getMaxCursorNameLength"),
    MINT(SQL_MAX_SCHEMA_NAME_LEN, "getMaxSchemaNameLength"),
    MINT(SQL_MAX_PROCEDURE_NAME_LEN, "getMaxProcedureNameLength"),
    MINT(SQL_MAX_CATALOG_NAME_LEN, "getMaxCatalogNameLength"),
    MINT(SQL_MAX_TABLE_NAME_LEN, "getMaxTableNameLength"),
    MYN(SQL_MULT_RESULT_SETS, "supportsMultipleResultSets"),
    MYN(SQL_MULTIPLE_ACTIVE_TXN, "supportsMultipleTransactions"),
    MYN(SQL_OUTER_JOINS, "supportsOuterJoins"),
    MTEXT(SQL_SCHEMA_TERM, "getSchemaTerm"),
    MTEXT(SQL_PROCEDURE_TERM, "getProcedureTerm"),
    MTEXT(SQL_CATALOG_NAME_SEPARATOR, "getCatalogSeparator"),
    MTEXT(SQL_CATALOG_TERM, "getCatalogTerm"),
    FIXED(SQL_SCROLL_CONCURRENCY, 11),
    SPECIAL(SQL_SCROLL_OPTIONS, scrollOptions),
    TEXT(SQL_TABLE_TERM, "Table"),
    FIRST(SQL_TXN_CAPABLE, kTxnCapable, 0),
    MTEXT(SQL_USER_NAME, "getUserName"),
    MBOOL(SQL_CONVERT_FUNCTIONS, "supportsConvert", 1, 0),
    SPECIALV(SQL_NUMERIC_FUNCTIONS, functionList, "getNumericFunctions", 1),
    SPECIALV(SQL_STRING_FUNCTIONS, functionList, "getStringFunctions", 2),
    SPECIALV(SQL_SYSTEM_FUNCTIONS, functionList, "getSystemFunctions", 3),
    SPECIALV(SQL_TIMEDATE_FUNCTIONS, functionList, "getTimeDateFunctions", 4),
    SPECIALV(SQL_CONVERT_BIGINT, convertTargets, nullptr, SQL_BIGINT),
    SPECIALV(SQL_CONVERT_BINARY, convertTargets, nullptr, SQL_BINARY),
    SPECIALV(SQL_CONVERT_BIT, convertTargets, nullptr, SQL_BIT),
    SPECIALV(SQL_CONVERT_CHAR, convertTargets, nullptr, SQL_CHAR),
    SPECIALV(SQL_CONVERT_DATE, convertTargets, nullptr, SQL_TYPE_DATE),
    SPECIALV(SQL_CONVERT_DECIMAL, convertTargets, nullptr, SQL_DECIMAL),
    SPECIALV(SQL_CONVERT_DOUBLE, convertTargets, nullptr, SQL_DOUBLE),
    SPECIALV(SQL_CONVERT_FLOAT, convertTargets, nullptr, SQL_FLOAT),
    SPECIALV(SQL_CONVERT_INTEGER, convertTargets, nullptr, SQL_INTEGER),
    SPECIALV(SQL_CONVERT_LONGVARCHAR, convertTargets, nullptr, SQL_LONGVARCHAR),
    SPECIALV(SQL_CONVERT_NUMERIC, convertTargets, nullptr, SQL_NUMERIC),
    SPECIALV(SQL_CONVERT_REAL, convertTargets, nullptr, SQL_REAL),
    SPECIALV(SQL_CONVERT_SMALLINT, convertTargets, nullptr, SQL_SMALLINT),
    SPECIALV(SQL_CONVERT_TIME, convertTargets, nullptr, SQL_TYPE_TIME),
    SPECIALV(SQL_CONVERT_TIMESTAMP, convertTargets, nullptr, SQL_TYPE_TIMESTAMP),
    SPECIALV(SQL_CONVERT_TINYINT, convertTargets, nullptr, SQL_TINYINT),
    SPECIALV(SQL_CONVERT_VARBINARY, convertTargets, nullptr, SQL_VARBINARY),
    SPECIALV(SQL_CONVERT_VARCHAR, convertTargets, nullptr, SQL_VARCHAR),
    SPECIALV(SQL_CONVERT_LONGVARBINARY, convertTargets, nullptr, SQL_LONGVARBINARY),
    SPECIAL(SQL_TXN_ISOLATION_OPTION, isolationOptions),
    MYN(SQL_INTEGRITY, "supportsIntegrityEnhancementFacility"),
    MBOOL(SQL_CORRELATION_NAME, "supportsTableCorrelationNames", 2, 0),
    MBOOL(SQL_NON_NULLABLE_COLUMNS, "supportsNonNullableColumns", 1, 0),
    FIXED(SQL_DRIVER_HLIB, 0),
    TEXT(SQL_DRIVER_ODBC_VER, "03.50"),
    FIXED(SQL_LOCK_TYPES, 1),
    FIXED(SQL_POS_OPERATIONS, 31),
    ORED(SQL_POSITIONED_STATEMENTS, kPositioned),
    FIXED(SQL_GETDATA_EXTENSIONS, 7),
    FIXED(SQL_BOOKMARK_PERSISTENCE, 74),
    FIXED(SQL_STATIC_SENSITIVITY, 0),
    FIRST(SQL_FILE_USAGE, kFileUsage, 0),
    FIRST(SQL_NULL_COLLATION, kNullCollation, 0),
    ORED(SQL_ALTER_TABLE, kAlterTable),
    MYN(SQL_COLUMN_ALIAS, "supportsColumnAliasing"),
    FIRST(SQL_GROUP_BY, kGroupBy, 0),
    MTEXT(SQL_KEYWORDS, "getSQLKeywords"),
    MNY(SQL_ORDER_BY_COLUMNS_IN_SELECT, "supportsOrderByUnrelated"),
    ORED(SQL_SCHEMA_USAGE, kSchemaUsage),
    ORED(SQL_CATALOG_USAGE, kCatalogUsage),
    FIRST(SQL_QUOTED_IDENTIFIER_CASE, kQuotedCase, 3),
    MTEXT(SQL_SPECIAL_CHARACTERS, "getExtraNameCharacters"),
    ORED(SQL_SUBQUERIES, kSubqueries),
    ORED(SQL_UNION, kUnion),
    MINT(SQL_MAX_COLUMNS_IN_GROUP_BY, "getMaxColumnsInGroupBy"),
    MINT(SQL_MAX_COLUMNS_IN_INDEX, "getMaxColumnsInIndex"),
    MINT(SQL_MAX_COLUMNS_IN_ORDER_BY, "getMaxColumnsInOrderBy"),
    MINT(SQL_MAX_COLUMNS_IN_SELECT, "getMaxColumnsInSelect"),
    MINT(SQL_MAX_COLUMNS_IN_TABLE, "getMaxColumnsInTable"),
    MINT(SQL_MAX_INDEX_SIZE, "getMaxIndexLength"),
    MYN(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "doesMaxRowSizeIncludeBlobs"),
    MINT(SQL_MAX_ROW_SIZE, "getMaxRowSize"),
    MINT(SQL_MAX_STATEMENT_LEN, "getMaxStatementLength"),
    MINT(SQL_MAX_TABLES_IN_SELECT, "getMaxTablesInSelect"),
    MINT(SQL_MAX_USER_NAME_LEN, "getMaxUserNameLength"),
    MINT(SQL_MAX_CHAR_LITERAL_LEN, "getMaxCharLiteralLength"),
    FIXED(SQL_TIMEDATE_ADD_INTERVALS, 0),
    FIXED(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    TEXT(SQL_NEED_LONG_DATA_LEN, "Y"),
    MINT(SQL_MAX_BINARY_LITERAL_LEN, "getMaxBinaryLiteralLength"),
    MYN(SQL_LIKE_ESCAPE_CLAUSE, "supportsLikeEscapeClause"),
    MBOOL(SQL_CATALOG_LOCATION, "isCatalogAtStart", 1, 2),
    FIRST(SQL_OJ_CAPABILITIES, kOuterJoins, 0),
    FIRST(KRS_INFO_OJ_CAPABILITIES_201, kOuterJoins, 0),
    FIXED(SQL_ACTIVE_ENVIRONMENTS, 1),
    FIXED(SQL_ALTER_DOMAIN, 0),
    FIRST(SQL_SQL_CONFORMANCE, kAnsiConformance, 0),
    FIXED(SQL_DATETIME_LITERALS, 0),
    FIXED(SQL_BATCH_ROW_COUNT, 0),
    FIXED(SQL_BATCH_SUPPORT, 0),
    FIXED(SQL_CONVERT_WCHAR, 0),
    FIXED(SQL_CONVERT_INTERVAL_DAY_TIME, 0),
    FIXED(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
    FIXED(SQL_CONVERT_WLONGVARCHAR, 0),
    FIXED(SQL_CONVERT_WVARCHAR, 0),
    FIXED(SQL_CREATE_ASSERTION, 0),
    FIXED(SQL_CREATE_CHARACTER_SET, 0),
    FIXED(SQL_CREATE_COLLATION, 0),
    FIXED(SQL_CREATE_DOMAIN, 0),
    FIXED(SQL_CREATE_SCHEMA, 0),
    FIXED(SQL_CREATE_TABLE, 0),
    FIXED(SQL_CREATE_TRANSLATION, 0),
    FIXED(SQL_CREATE_VIEW, 0),
    FIXED(SQL_DRIVER_HDESC, 0),
    FIXED(SQL_DROP_ASSERTION, 0),
    FIXED(SQL_DROP_CHARACTER_SET, 0),
    FIXED(SQL_DROP_COLLATION, 0),
    FIXED(SQL_DROP_DOMAIN, 0),
    FIXED(SQL_DROP_SCHEMA, 0),
    FIXED(SQL_DROP_TABLE, 0),
    FIXED(SQL_DROP_TRANSLATION, 0),
    FIXED(SQL_DROP_VIEW, 0),
    FIXED(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 7749),
    FIXED(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 24827),
    FIXED(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 7745),
    FIXED(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 20611),
    FIXED(SQL_INDEX_KEYWORDS, 0),
    FIXED(SQL_INFO_SCHEMA_VIEWS, 0),
    FIXED(SQL_KEYSET_CURSOR_ATTRIBUTES1, 7759),
    FIXED(SQL_KEYSET_CURSOR_ATTRIBUTES2, 20715),
    FIXED(SQL_ODBC_INTERFACE_CONFORMANCE, 1),
    FIXED(SQL_PARAM_ARRAY_ROW_COUNTS, 2),
    FIXED(SQL_PARAM_ARRAY_SELECTS, 1),
    FIXED(SQL_SQL92_DATETIME_FUNCTIONS, 0),
    FIXED(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0),
    FIXED(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0),
    FIXED(SQL_SQL92_GRANT, 0),
    FIXED(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0),
    FIXED(SQL_SQL92_PREDICATES, 0),
    FIXED(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0),
    FIXED(SQL_SQL92_REVOKE, 0),
    FIXED(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 9),
    FIXED(SQL_SQL92_STRING_FUNCTIONS, 0),
    FIXED(SQL_SQL92_VALUE_EXPRESSIONS, 0),
    FIXED(SQL_STANDARD_CLI_CONFORMANCE, 0),
    FIXED(SQL_STATIC_CURSOR_ATTRIBUTES1, 1615),
    FIXED(SQL_STATIC_CURSOR_ATTRIBUTES2, 20619),
    FIXED(SQL_AGGREGATE_FUNCTIONS, 64),
    FIXED(SQL_DDL_INDEX, 0),
    FIXED(SQL_INSERT_STATEMENT, 7),
    TEXT(SQL_XOPEN_CLI_YEAR, ""),
    FIXED(SQL_CURSOR_SENSITIVITY, 0),
    TEXT(SQL_DESCRIBE_PARAMETER, "Y"),
    TEXT(SQL_CATALOG_NAME, "Y"),
    TEXT(SQL_COLLATION_SEQ, ""),
    FIXED(SQL_MAX_IDENTIFIER_LEN, 30),
    FIXED(SQL_ASYNC_MODE, 2),
    FIXED(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
};
// clang-format on

const InfoRule *findRule(int type)
{
    // Linear scan in table order; if a type appeared twice, the earlier rule would win.
    for (const InfoRule &r : kInfoRules)
        if (r.type == type)
            return &r;
    return nullptr;
}

// Computes one rule's answer; a nonzero return is the failing JDBC call's code, and the caller
// then delivers nothing.
int apply(DrvConn *c, const InfoRule &r, Answer *a)
{
    bool yes = false;
    int rc = 0;
    switch (r.kind) {
    case R_INT:
        a->number = r.value;
        return 0;
    case R_TEXT:
        a->Text(r.text);
        return 0;
    case R_MINT:
        // The method name in text is passed as it stands; the result lands in a->number.
        return jc_DatabaseMetaData_callInt(c, c->metaData, r.text, &a->number);
    case R_MTEXT:
        return callString(c, r.text, a);
    case R_MYN:
        if ((rc = callBool(c, r.text, &yes)) != 0)
            return rc;
        // MYN (value 0) with true gives true != false, so "Y"; MNY (value 1) with true gives true
        // != true, so "N".
        a->Text(yes != (r.value == 1) ? "Y" : "N");
        return 0;
    case R_MBOOL:
        if ((rc = callBool(c, r.text, &yes)) != 0)
            return rc;
        a->number = yes ? r.value : r.other;
        return 0;
    case R_FIRST:
        // The default is stored first, so a list with no true answer returns it.
        a->number = r.value;
        for (const MethodValue *m = r.list; m->method; ++m) {
            // A failing call stops the walk; methods later in the list are never asked.
            if ((rc = callBool(c, m->method, &yes)) != 0)
                return rc;
            if (yes) {
                a->number = m->value;
                return 0;
            }
        }
        return 0;
    case R_OR:
        // Starts from 0, so a list with no true answer gives 0.
        a->number = 0;
        for (const MethodValue *m = r.list; m->method; ++m) {
            if ((rc = callBool(c, m->method, &yes)) != 0)
                return rc;
            if (yes)
                a->number |= m->value;
        }
        return 0;
    case R_SPECIAL:
        // The routine sets a and its kind itself.
        return r.special(c, r, a);
    }
    // Reached only for a kind value outside the enum.
    return ERR_FUNCTION_NOT_SUPPORTED;
}

// The conversion pairs: a target SQL type and its SQL_CVT_* bit.
struct ConvertPair {
    // A target type passed to supportsConvert as the second SQL type.
    int32_t sqlType;
    // The bit ORed into the mask when that conversion is supported.
    uint32_t bit;
};

// Both the ODBC 2 and ODBC 3 date, time and timestamp codes are asked; they share one bit each, so
// either answering true sets it.
const ConvertPair kConvertPairs[] = {
    {SQL_BIT, SQL_CVT_BIT},           {SQL_TINYINT, SQL_CVT_TINYINT},
    {SQL_SMALLINT, SQL_CVT_SMALLINT}, {SQL_INTEGER, SQL_CVT_INTEGER},
    {SQL_BIGINT, SQL_CVT_BIGINT},     {SQL_FLOAT, SQL_CVT_FLOAT},
    {SQL_REAL, SQL_CVT_REAL},         {SQL_DOUBLE, SQL_CVT_DOUBLE},
    {SQL_NUMERIC, SQL_CVT_NUMERIC},   {SQL_DECIMAL, SQL_CVT_DECIMAL},
    {SQL_CHAR, SQL_CVT_CHAR},         {SQL_VARCHAR, SQL_CVT_VARCHAR},
    {SQL_LONGVARCHAR, SQL_CVT_LONGVARCHAR}, {SQL_DATE, SQL_CVT_DATE},
    {SQL_TIME, SQL_CVT_TIME},         {SQL_TIMESTAMP, SQL_CVT_TIMESTAMP},
    {SQL_TYPE_DATE, SQL_CVT_DATE},    {SQL_TYPE_TIME, SQL_CVT_TIME},
    {SQL_TYPE_TIMESTAMP, SQL_CVT_TIMESTAMP}, {SQL_BINARY, SQL_CVT_BINARY},
    {SQL_VARBINARY, SQL_CVT_VARBINARY}, {SQL_LONGVARBINARY, SQL_CVT_LONGVARBINARY},
};

// Folds only ASCII letters, whatever the locale, so bytes of other encodings pass through
// unchanged.
char asciiUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }

// ---- statement items ----

int statementAnswer(DrvStmt *s, int item, Answer *a)
{
    // Cursor settings answer from the record alone; nothing here calls Java.
    const CursorOptions &cs = s->options;
    switch (item) {
    case DRV_STMT_ROW_COUNT:
        // Without DS_COUNTED the count is not known and -1 is returned.
        a->number = (s->flags & DS_COUNTED) ? s->run.rowCount : -1;
        return 0;
    case DRV_STMT_ROW_LIMIT: a->number = s->run.rowLimit; return 0;
    case DrvStmtOption(SQL_QUERY_TIMEOUT): {
        // A statement with no Java object yet answers 0 without calling Java.
        a->number = 0;
        if (!s->run.stmt)
            return 0;
        int32_t seconds = 0;
        int rc = jc_Statement_getQueryTimeout(s, s->run.stmt, &seconds);
        // The value is stored even when the call fails, but a nonzero rc stops delivery, so it is
        // not seen.
        a->number = seconds;
        return rc;
    }
    case DrvStmtOption(SQL_MAX_ROWS): a->number = cs.maxRows; return 0;
    case DrvStmtOption(SQL_NOSCAN): a->number = s->run.noScan ? 1 : 0; return 0;
    case DrvStmtOption(SQL_MAX_LENGTH): a->number = s->run.maxLength; return 0;
    case DrvStmtOption(SQL_CURSOR_TYPE): a->number = cs.cursorType; return 0;
    case DrvStmtOption(SQL_CONCURRENCY): a->number = cs.concurrency; return 0;
    case DrvStmtOption(SQL_KEYSET_SIZE): a->number = cs.keysetSize; return 0;
    case DrvStmtOption(SQL_ROWSET_SIZE): a->number = cs.rowsetSize; return 0;
    case DrvStmtOption(SQL_SIMULATE_CURSOR): a->number = cs.simulateCursor; return 0;
    case DrvStmtOption(SQL_RETRIEVE_DATA): a->number = cs.retrieveData; return 0;
    case DrvStmtOption(SQL_USE_BOOKMARKS): a->number = cs.useBookmarks; return 0;
    case DrvStmtOption(SQL_GET_BOOKMARK):
    // These two always answer 0.
    case DrvStmtOption(SQL_ROW_NUMBER): a->number = 0; return 0;
    case DrvStmtOption(KRS_STMT_LAST_SERIAL): {
        int32_t serial = 0;
        // A failing getSerial is not reported: the answer is 0 and the call still succeeds.
        a->number = s->run.stmt && jc_Statement_getSerial(s, s->run.stmt, &serial) == 0 ? serial : 0;
        return 0;
    }
    case DrvStmtOption(KRS_STMT_CURSOR_MODE): a->number = cs.cursorMode; return 0;
    case DrvStmtOption(KRS_STMT_KEY_INFO): a->number = cs.keyInfo; return 0;
    case DrvStmtOption(KRS_STMT_ADD_KEYS): a->number = cs.addKeys; return 0;
    // Any other item is refused; the caller returns this code without writing to the buffer.
    default: return ERR_FUNCTION_NOT_SUPPORTED;
    }
}

} // namespace

// Rewrites list in place: each comma becomes a NUL and every item is upper-cased. "abs,
// Cos,LOCATE" with category 1 gives ABS 0x1 | COS 0x40 = 0x41; LOCATE belongs to category 2 and
// adds nothing.
uint32_t parseScalarFunctions(char *list, const std::unordered_map<std::string_view, uint32_t> *map, int category)
{
    // A null list or map gives an empty mask.
    if (!list || !map)
        return 0;
    uint32_t mask = 0;
    char *p = list;
    // Only blanks before an item are skipped, at the start and after each comma; blanks after an
    // item stay part of it for the lookup.
    while (STR_IsSqlBlank(*p))
        ++p;
    while (*p) {
        char *item = p;
        char *comma = std::strchr(p, ',');
        // The comma is cut so item ends where the next one starts.
        if (comma) {
            *comma = '\0';
            p = comma + 1;
            while (STR_IsSqlBlank(*p))
                ++p;
        } else {
            // The last item runs to the end of the text; p then points at its NUL and the loop
            // ends.
            p += std::strlen(p);
        }
        for (char *q = item; *q; ++q)
            *q = asciiUpper(*q);
        // The map's keys view the table's own names, and item is viewed as a string_view for the
        // lookup.
        if (const auto node = map->find(item); node != map->end()) {
            const uint32_t row = node->second;
            // Rows are 1-based, so 0 is never a valid row; the category check keeps a name found
            // in another category from adding its bit.
            if (row >= 1 && kScalarFunctions[row - 1].name &&
                kScalarFunctions[row - 1].category == category)
                mask |= kScalarFunctions[row - 1].bit;
        }
    }
    return mask;
}

// Asks supportsConvert(sqlType, target) for every pair in kConvertPairs and ORs in the bits of
// supported targets.
uint32_t convertMask(DrvConn *c, int *error, int sqlType)
{
    uint32_t mask = 0;
    for (const ConvertPair &p : kConvertPairs) {
        uint8_t yes = 0;
        int rc = jc_DatabaseMetaData_supportsConvert(c, c->metaData, &yes, sqlType, p.sqlType);
        // The first failure ends the scan and returns 0, with the failing code in *error when
        // error is not null.
        if (rc != 0) {
            if (error)
                *error = rc;
            return 0;
        }
        if (yes)
            mask |= p.bit;
    }
    // Success clears *error, so callers can use it without setting it first.
    if (error)
        *error = 0;
    return mask;
}

// 17 when cursorSensitivity is 2, 31 for any other setting.
int32_t infoSensitivityFlags(const DrvConn *c) { return c->options.cursorSensitivity == 2 ? 17 : 31; }

// Answers the information types of kInfoRules for a connection already entered; other groups are
// refused.
int DRV_MoreConnectionItems(DrvConn *c, int item, int kind, void *buf, int16_t len, int16_t *outLen)
{
    Answer a;
    if (DrvGroupOf(item) != DRV_CONN_INFO)
        return ERR_FUNCTION_NOT_SUPPORTED;
    const InfoRule *r = findRule(DrvNumberOf(item));
    // With no DatabaseMetaData object, nothing in the table is answered, not even the fixed rules.
    if (!r || !c->metaData)
        return ERR_FUNCTION_NOT_SUPPORTED;
    int rc;
    {
        // The scope covers only the rule's calls and ends before the answer is delivered.
        OwnReadScope read(c);
        rc = apply(c, *r, &a);
    }
    // A failing rule returns its code and leaves buf and outLen untouched.
    return rc != 0 ? rc : drvDeliverAnswer(a, kind, buf, len, outLen);
}

int DRV_StatementItem(int handle, int item, int kind, void *buf, int16_t len, int16_t *outLen)
{
    // Built from the handle alone; a Java attach happens only through op.enter below.
    DrvCall<DrvStmt> op(handle);
    // Only the query timeout, the serial and a column's names ask Java; the
    // rest, the row count of a diagnostic read among them, the record answers
    // without attaching the thread to the VM.
    const bool names = DrvGroupOf(item) == DRV_STMT_COLUMN_NAMES && kind == DRV_KIND_TEXT;
    const bool asksJava =
        names || item == DrvStmtOption(SQL_QUERY_TIMEOUT) || item == DrvStmtOption(KRS_STMT_LAST_SERIAL);
    // When Java is not needed, an unknown handle (op.get() returns null) gives
    // ERR_INVALID_ARGUMENT; otherwise op.enter's own code is returned.
    if (int rc = asksJava ? op.enter() : (op.get() ? 0 : ERR_INVALID_ARGUMENT))
        return rc;
    if (names)
        return drvColumnNames(op.get(), DrvNumberOf(item), static_cast<char *>(buf), len, outLen);
    Answer a;
    int rc = statementAnswer(op.get(), item, &a);
    return rc != 0 ? rc : drvDeliverAnswer(a, kind, buf, len, outLen);
}

// Writes an answer in the requested kind: an integer as 4 bytes, or text copied into buf with len
// as its limit.
int drvDeliverAnswer(const InfoAnswer &a, int kind, void *buf, int16_t len, int16_t *outLen)
{
    if (kind == DRV_KIND_INT) {
        // A text answer asked as an integer gives 0 instead of an error.
        int32_t v = a.isText ? 0 : a.number;
        if (outLen)
            *outLen = 4;
        // A null buf still reports the length 4 through outLen.
        if (buf)
            UA_Store(buf, v);
        return 0;
    }
    if (kind == DRV_KIND_TEXT) {
        // A number asked as text gives an empty text rather than its digits.
        StrCopyOut(a.isText ? a.text : "", static_cast<char *>(buf), len, outLen);
        return 0;
    }
    // Any other kind is refused, and nothing is written.
    return ERR_FUNCTION_NOT_SUPPORTED;
}
