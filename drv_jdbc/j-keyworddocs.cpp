// The words of the README's table of connection keywords, beside the
// keyword table they speak of; tests/unit/drv_keywords_test.cpp makes the
// README's table from both and fails when it differs.
#include "drv_jdbc/j-connstr.h"

// Row i describes DsnKey value i and the keyword dsnKeywords[i] holds, so a new keyword needs its
// row here at the same index as its enumerator. The array is sized by KW_COUNT: one row too many
// fails to compile, while a row too few leaves the last entry zero-filled with null pointers.
// Backticks in the texts are Markdown code spans, because these strings become the README's table.
const DsnKeywordDoc dsnKeywordDocs[KW_COUNT] = {
    {"DSN", "none (section `Default`)",
     "The data source: the `odbc.ini` section the other values are read from."},
    {"UID", "the data source's `LastUser`", "User name of the server login."},
    {"PWD", "none", "Password of the server login; traces show it as `***`."},
    {"JDBC", "none",
     "Given back in the output connection string; connections are always made through the JDBC driver's "
     "data-source classes."},
    {"URL", "none",
     "The JDBC driver's data-source properties as `name=value;...` (`serverName`, `portNumber`, "
     "`databaseName`, `ssl`, `prepareThreshold`, `socketTimeout` ...)."},
    {"READONLY", "No", "Opens the connection read-only (`SQL_ATTR_ACCESS_MODE` `SQL_MODE_READ_ONLY`)."},
    {"FBS", "60", "Rows read from the server in one block (0 gives 60)."},
    {"NLB", "No", "Never asks the login-dialog library: connects with what the keywords give."},
    {"MAXROWS", "0 (no limit)", "Row limit of every statement, as `SQL_ATTR_MAX_ROWS`."},
    {"NOAC", "No", "Connections begin in manual-commit mode."},
    {"NRSSL", "No", "`SQL_ROWSET_SIZE` and `SQL_ATTR_ROW_ARRAY_SIZE` may exceed 100 (otherwise each is cut to 100 with 01S02)."},
    {"FDSN", "none", "Read and otherwise ignored."},
    {"INITSQL", "none",
     "A file of SQL statements run after each connect: lines of up to 512 bytes, `#` comment lines, "
     "statements ending with `;` at the end of a line."},
    {"DYN_CURS_SENSITIVITY", "LOW",
     "`HIGH`: dynamic cursors keep row versions in the table `KRSRVC` and report other users' changes; "
     "`DISABLED`: only forward-only and static cursors are offered."},
    {"DLF", "No", "Given back in the output connection string; acts on nothing else."},
    {"J_DCAT", "No", "`SQLTables`, `SQLStatistics` and `SQLColumns` give NULL as every row's catalog."},
    {"J_DSCH", "No", "`SQLTables`, `SQLStatistics` and `SQLColumns` give NULL as every row's schema."},
    {"J_SSTOFF", "No", "`SQLStatistics` answers an empty result."},
    {"J_NSQI", "No", "`SQL_IDENTIFIER_QUOTE_CHAR` answers a blank: no quoted identifiers."},
    {"PNSOSC", "0", "The size given to a `VARCHAR` column that the JDBC driver reports without one."},
    {"NSSSE", "No",
     "No search-string escape: `SQL_SEARCH_PATTERN_ESCAPE` is empty, and names given to catalog "
     "functions under `SQL_ATTR_METADATA_ID` keep their `_` and `%` unescaped."},
    {"DRIVER", "none",
     "The driver's name in `odbcinst.ini`, for connection strings without a data source; selects the "
     "long output connection string."},
    {"FILEDSN", "none", "Path of a File DSN whose `ODBC` section gives the values."},
    {"LOGJCALLS", "No", "Read and otherwise ignored."},
    {"SQLDBMSNAME", "none", "What `SQL_DBMS_NAME` answers instead of the server's product name."},
    {"MASE", "No",
     "Several active statements on one connection: every forward-only SELECT the SQL analyser reads runs "
     "as a static read-only cursor, read whole at execution."},
    {"IV", "No", "`SQLTables` asked for `TABLE` lists views as well."},
    {"IA", "No", "`SQLTables` lists every table type, whatever types it is asked for."},
    {"NEGPRECFIX", "No",
     "A numeric column's precision counts only when above 0 (otherwise its display size does)."},
    {"JET", "No", "`BIGINT` columns are described as `NUMERIC` (for Microsoft Jet)."},
};
