// The cursor library's private view: the overlay's tables, the per-statement
// cursor context and the routines every kind of cursor shares (overlay,
// analysis, metadata, key columns, ORDER BY, execution and fetch, catalog
// operations).  The routines of one kind of cursor have headers of their
// own: scs_static.h (static), scs_keyset.h (keys and keyset-driven fetch),
// scs_dynmix.h (dynamic and mixed), scs_keywindow.h (their key windows),
// scs_keycols.h (key columns from catalog answers), scs_rowlocks.h (row
// locks and compared values), scs_setpos.h (positioned operations),
// scs_combined.h (combined and long-data operations); scs_owners.h holds
// the owners of what must be released on every path.
//
// The library reaches the back end only through the operation table.  A
// statement's context is kept here, by its back-end statement handle.  The
// statement's cursor options come with each call of the statement layer
// that needs them (prepare, parameters, execute, ExecDirect and its forms,
// catalog operations, fetch, SetPos, bulk operation); a call that brings
// none (null: a caller other than the statement layer) reads the options the
// back end stores through DRV_GetInfo when it starts.
#pragma once
#include "odbc/contract/cursor_state.h"
#include "odbc/contract/drv_ops.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/rowblock.h"
#include "scrs/scr_analyse.h"
#include "scrs/sc_dataset.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct ColDesc;
struct TypedValue;
struct DrvConnectParams;
struct StaticSet;
struct RowBlock;
struct KeySet;
struct RvcBinding;
class PL_CriticalSection;

// scsFlags bits.
enum : uint16_t {
    SCS_F_REBUILD_KEYFETCH = 0x0001,   // the fetch-by-keys statement must be rebuilt
    SCS_F_KEY_ORDER_BY = 0x0002,       // the analysis holds the key ORDER BY
    SCS_F_KEYFETCH_PREPARED = 0x0004,  // the fetch-by-keys statement is prepared
    SCS_F_PARAMS_SAVED = 0x0008,       // savedParams holds the application's values
    SCS_F_STATIC_FILLED = 0x0080,      // the static set holds the whole result
    SCS_F_KEYSET_SIZE_SET = 0x0100,    // the mixed cursor's window is reset at the next fetch
    SCS_F_ANALYSED = 0x0200,           // the next analysis first forgets this one
    SCS_F_REPREPARE = 0x0400,          // the text is prepared again before the next execute
    SCS_F_KEYS_ADDED = 0x1000,         // the select list was completed with key columns
    SCS_F_THROUGH_LIBRARY = 0x8000,    // prepared or executed through the library
};

// refetchFlags: what refetchStmt holds prepared.
enum : uint16_t {
    SCS_RF_EXISTING_KEYS = 0x10,    // the existing-keys SELECT
    SCS_RF_VALUE_REFETCH = 0x20,    // the value refetch of optimistic concurrency
};

// clauseFlags of a statement that is not a SELECT.
constexpr uint16_t SCS_CLAUSE_NOT_SELECT = 0x200;

// Cursor types and concurrencies as the back end stores them (ODBC values).
enum : int32_t { SCS_FORWARD_ONLY = 0, SCS_KEYSET = 1, SCS_DYNAMIC = 2, SCS_STATIC = 3 };
enum : int32_t { SCS_READ_ONLY = 1, SCS_LOCK = 2, SCS_VALUES = 4 };

// A keyset query of key windows, kept prepared on a back-end statement of
// its own so that a window read only binds its boundary values.
struct KsKeyQuery {
    uint32_t stmt = 0;       // 0 until the first read that needs it
    std::string source;      // what the prepared text was made from; empty: none
    uint32_t lastUse = 0;    // when a read last took it (KS_KEY_TEXTS' choice)
};
// Per kind of read (FIRST, LAST, forward and backward past a boundary row,
// forward and backward from it) a few texts are kept prepared: reads that
// ask for different numbers of rows (a RELATIVE move, a plain NEXT) take
// turns without preparing their texts again.
constexpr int KS_KEY_KINDS = 6;
constexpr int KS_KEY_TEXTS = 4;
constexpr int KS_KEY_QUERIES = KS_KEY_KINDS * KS_KEY_TEXTS;

// What the library asks of the data source once per statement: its
// capabilities (when the statement is allocated), its identifier rules,
// names and limits (when the statement is first analysed for a scrollable
// cursor, scs_p_CtxInfoLoad).
struct ScsSource {
    int32_t dynSensitive = 0;       // the connection keeps row versions for dynamic cursors
    uint32_t sendParamTypes = 0;    // parameter types go with every parameter block
    uint32_t fixedTextNul = 0;
    uint32_t lockByUpdate = 0;
    int32_t maxParams = 255;
    uint32_t utf8Catalog = 0;
    uint32_t noCatalogs = 0;
    int32_t infoLoaded = 0;         // the identifier rules were asked
    char identQuote = 0;
    uint32_t quotedIdentCase = 4;
    uint32_t identCase = 1;
    char *userName = nullptr;
    char *dbmsName = nullptr;
    int16_t maxOrderByCols = 0;
    int16_t nullCollation = 0;      // SQL_NULL_COLLATION
};

// ScsServed::why bits: why the cursor served is not the one asked for.
enum : uint8_t {
    SCS_WHY_WORDS = 0x01,     // a forward-only statement served with the connection's type for them (wordsType)
    SCS_WHY_DECLINED = 0x02,  // that type does not serve this statement: it runs forward-only
    SCS_WHY_NO_KEYS = 0x04,   // a keyed or updatable cursor over rows it cannot keep: static, read-only
    SCS_WHY_UNPARSED = 0x08,  // a SELECT the analyser cannot read, served from a static set
    SCS_WHY_CATALOG = 0x10,   // a catalog result: static and read-only, the statement's options untouched
};

// The cursor a statement is served instead of the one it asked for: the
// type and concurrency asked that the back end now holds replaced by static
// and read-only (-1 none), what is served (scs_p_CursorType,
// scs_p_Concurrency: the context's options, static read-only for a catalog
// result) and why.  Written only in scs_served.cpp.
struct ScsServed {
    int32_t askedType = -1;
    int32_t askedConcurrency = -1;
    uint8_t why = 0;          // SCS_WHY_*
    int32_t wordsType = 0;    // the type a forward-only statement is served with (0 none), from its connection
};

// Long values set aside from the last rowset of SCS_FetchScrollLong, and
// which of them SCS_GetLongData is delivering (column and row from 1, 0
// none), from which byte, with how many bytes still to come.
struct ScsLongValues {
    RowBlock values{};
    int32_t col = 0;
    int32_t row = 0;
    uint64_t offset = 0;
    uint64_t left = 0;
};

// The application's row limit (opts.maxRows) as the library applies it.
struct ScsRowLimit {
    int32_t rows = 0;          // the limit of the last execution (0 none): its keyset and key windows keep to it
    int32_t onStmt = 0;        // the back-end statement's limit: 0 the application's, -1 none (a text of the library's own)
    // The last row of the result (keyWindow.bounds' columns) the limit lets a
    // dynamic or mixed cursor reach, read at the first key window after the
    // execution; none when the result was no longer.
    int32_t lastRowRead = 0;   // 1 once lastRow was looked for
    RowBlock *lastRow = nullptr;
};

// The key windows of a mixed or dynamic cursor (scs_keywindow.cpp,
// scs_dynmix.cpp): the boundary rows of the last window, the window's state,
// the size of the last rowset and the keyset queries kept prepared.
struct ScsKeyWindows {
    RowBlock *bounds = nullptr;     // first and last key rows of the last key window
    int32_t state = -6;             // KSW_* of a mixed cursor (scs_dynmix.h)
    int32_t prevRowsetSize = 0;     // the size of the last dynamic or mixed rowset (NEXT moves by it)
    KsKeyQuery queries[KS_KEY_QUERIES];  // keyset queries of key windows, KS_KEY_TEXTS per kind
    uint32_t queryUses = 0;         // reads that took a kept keyset query
};

// The compared values of row locks and optimistic concurrency: which
// columns are compared, their current values in the rowset rows and, for
// static cursors, every row's values.
struct ScsCompare {
    uint32_t set = 1;               // 1 table columns, 2 select-list columns
    RowBlock *values = nullptr;     // current compare-column values of the rowset rows
    DataSetCache cache{};           // static cursors: every row's compare values
    int32_t cacheStart = 0;         // first row of cache's window
};

// Key groups (rows per statement) of the SELECTs kept prepared that name
// rows by their keys.
struct ScsKeyGroups {
    uint32_t keyFetch = 0;          // the fetch-by-keys SELECT
    uint32_t existingKeys = 0;      // the existing-keys SELECT
    uint32_t valueRefetch = 0;      // the value-refetch SELECT
};

// Parameter types the library sends: those of its own statements (gen) and
// the application's (app).
struct ScsParamTypes {
    uint16_t genCount = 0;
    ParamTypeDesc *gen = nullptr;
    uint16_t appCount = 0;
    ParamTypeDesc *app = nullptr;
};

// A statement's cursor context.
struct ScsContext {
    CursorOptions opts{};           // the statement's options as the library serves them
    CursorPlace place{-1, CUR_POS_BEFORE_START, CUR_POS_BEFORE_START};  // where the library's cursor stands
    uint32_t drvStmt = 0;           // the context's back-end statement and its connection
    uint32_t drvConn = 0;
    ScsSource source{};
    ScsServed served{};
    uint16_t scsFlags = 0;
    // The analysis's lists, each absent until it is made; the tables own
    // their texts (scs_p_TablesFree).
    std::optional<ScrTableList> fromTables;
    std::optional<ScrColumnList> tableCols;
    std::optional<ScrOrderList> orderByCols;
    std::optional<ScrColumnList> selectCols;
    std::optional<ScrColumnList> keyCols;  // the key columns (none until keysets exist)
    RowBlock *savedParams = nullptr;
    // The analysis flags; SCR_CF_SET_FUNCTION also for an aggregate the
    // analyser does not know by name but the server does.
    uint16_t clauseFlags = 0;
    char *stmtText = nullptr;
    ScrAnalysedSql analysis{};
    uint32_t posStmt = 0;
    uint32_t refetchStmt = 0;
    uint16_t rsltColCount = 0;
    ColDesc *rsltColDescs = nullptr;
    ScsParamTypes paramTypes{};
    uint16_t sortKeyCount = 0;
    StaticSet *staticSet = nullptr;
    int32_t posRowCount = -1;
    int32_t keyTableCount = 0;       // FROM tables the key columns were looked up for
    ScsRowLimit limit{};
    // SQL_MAX_LENGTH as the back end took it: a static cursor's values are cut to it (0 none).
    int32_t maxLength = 0;

    // Keysets, row locks and optimistic concurrency.
    KeySet *keySet = nullptr;         // the cursor's keys (scs_keyset.h)
    ScrAnalysedSql keysetAnalysis{};  // the keyset query
    ScsKeyWindows keyWindow{};
    ScrAnalysedSql refetchAnalysis{}; // the text prepared on refetchStmt
    uint16_t refetchFlags = 0;        // SCS_RF_*
    ScsCompare compare{};
    RvcBinding *rvcBinding = nullptr; // row versions of a sensitive dynamic cursor
    ScsKeyGroups groups{};

    ScsLongValues longValues{};

    // This library's own bookkeeping.
    std::string preparedText;        // the text the back end holds prepared
    int32_t prepared = 0;            // the back end holds a prepared text
    std::vector<std::string> auxTexts;  // diagnostics moved from the auxiliary statements
};

// ---- the overlay (scs_install.cpp) ----

// The back end's own table, reached by every call the library passes down.
const DrvOpTable *ScsLower();
const DrvBinding *ScsLowerBinding();
// The connections the registry holds for a back-end environment.
int scs_p_RegisteredConnections(int env);
// The parameters a connection was opened with (texts owned by the
// registry): 0, or ERR_INVALID_ARGUMENT for a connection the registry does not know.
int scs_p_ConnParamsFind(int conn, DrvConnectParams *out);
// The back-end environment a registered connection was opened in: 0, or ERR_INVALID_ARGUMENT.
int scs_p_ConnEnv(int conn, int *env);
// The lock of the per-environment lists (the connect-parameter registry and
// the row-version connections); recursive.
PL_CriticalSection &scs_p_ListLock();
// A connection's cache of key columns by FROM tables, or NULL.
std::unordered_map<std::string, ScrColumnList> *scs_p_KeyColCache(int conn);
// The context of a back-end statement handle, or NULL.
ScsContext *scs_p_CtxFind(int stmt);

// An integer item of a back-end statement; def when it is not answered.
int32_t scs_p_StmtWord(uint32_t stmt, int32_t item, int32_t def);
// The rows the results of a back-end statement carry (DRV_STMT_ROW_LIMIT):
// -1 none, for the library's own statements, whatever the application's
// limit is; n > 0 n rows.
void scs_p_RowLimitSet(int stmt, int32_t limit);
// The application's statement is about to run a text of the library's own
// (`own`: its results are never cut) or to hold the application's text (cut
// by the application's row limit, opts.maxRows).
void scs_p_StmtTextOwn(ScsContext *ctx, bool own);

int scs_p_CtxInit(ScsContext *ctx, uint32_t stmt, uint32_t conn);
// Asks the data source's identifier rules, user and DBMS names once, when a
// statement is first analysed for a scrollable cursor.
void scs_p_CtxInfoLoad(ScsContext *ctx);
void scs_p_CtxFree(ScsContext *ctx);
// Frees the FROM tables' texts and makes the list absent.
void scs_p_TablesFree(ScsContext *ctx);
// The static set, made when a statement first needs one.  0, ERR_GENERAL, ERR_MEMORY_ALLOCATION.
int scs_p_StaticSetReady(ScsContext *ctx);

// Drains the auxiliary statements' diagnostics onto the context; the
// owner's next DRV_GetErrors hands them out behind its own.
void scs_p_AuxDiagsMove(ScsContext *ctx);
// Queues an error of the table behind them, as the back end reports a
// number it posts itself.
void scs_p_ErrPostCode(ScsContext *ctx, int number);
// Queues the cause of a dataset cache's failure on its temporary files
// ("could not write the temporary file of <owner>: ...") as a general error;
// nothing when the cache's last failure was not the files'.
void scs_p_ErrPostCache(ScsContext *ctx, const DataSetCache *cache, const char *owner);

// ---- the cursor served (scs_served.cpp) ----

// A new statement's record: `forwardType` is the type it is served with
// when it is forward-only (its connection's, SCS_FORWARD_ONLY for none).
void scs_p_ServedInit(ScsContext *ctx, int32_t forwardType);
// Forgets the reasons `why` (SCS_WHY_*; SCS_WHY_NO_KEYS also forgets the
// type and concurrency replaced).
void scs_p_ServedForget(ScsContext *ctx, uint8_t why);
// The one way the statement's options reach the context, at the start of
// each operation that needs them: those the operation hands over, else
// (null) those the back end keeps, the row limit among them.  A cursor type or concurrency the library itself replaced when
// it analysed the statement stays replaced while the statement still holds
// the value it replaced.
void scs_p_OptionsTake(ScsContext *ctx, const CursorOptions *handed);
// The options a prepare hands over (null: those the back end keeps): a
// cursor type or concurrency the library replaced stays replaced only where
// they still ask for static or read-only.  The row limit stays the one the
// back end settled on.
void scs_p_OptionsPrepare(ScsContext *ctx, const CursorOptions *handed);
// The cursor type and concurrency the statement is served with, which the
// back end holds, after a prepare that handed `asked`.
DrvCursorServed scs_p_Served(const ScsContext *ctx, const CursorOptions &asked);
// The cursor type and concurrency the context serves (a catalog result is
// static and read-only whatever the statement asked).
int32_t scs_p_CursorType(const ScsContext *ctx);
int32_t scs_p_Concurrency(const ScsContext *ctx);
// A keyset-driven or dynamic cursor becomes static, and any concurrency
// read-only, in the back end as in the context; `why` is SCS_WHY_NO_KEYS or
// SCS_WHY_UNPARSED.  0, or ERR_NOT_CAPABLE when the back end refuses.
int scs_p_ServeStatic(ScsContext *ctx, uint8_t why);
// Only the concurrency becomes read-only.  0 or ERR_NOT_CAPABLE.
int scs_p_ServeReadOnly(ScsContext *ctx);
// The connection's type for forward-only statements does not serve this
// statement: it runs forward-only until it is prepared again.  0.
int scs_p_ServeForwardOnly(ScsContext *ctx);
// A catalog result on a statement served a scrollable cursor is static and
// read-only; true when it is.
bool scs_p_ServeCatalog(ScsContext *ctx);
inline bool scs_p_ServedFor(const ScsContext *ctx, uint8_t why) { return (ctx->served.why & why) != 0; }

// ---- analysis (scs_analyse.cpp) ----

int SCS_Prepare(int stmt, const char *sql, const CursorOptions *options, int direct, DrvCursorServed *served);
int SCS_CloseCursor(int stmt);
int scs_p_AnalyseCursorStmt(ScsContext *ctx, const char *text);
// Logs (debug) an analysis that failed: the text, the analyser's report and
// the text up to the error; `src` names the part of the library.
void scs_p_AnalysisFailureLog(const char *src, const char *text, const ScrAnalysedSql *sql);
int scs_p_ChkUpdatable(const ScsContext *ctx);
// Frees the result descriptions and the parameter types the context holds.
void scs_p_DescriptionsFree(ScsContext *ctx);
void scs_p_AnalysisReset(ScsContext *ctx);
// The current text of an analysed statement: the library's rewritten text
// (kept in echo) when there is one, else the regenerated statement.
const char *scs_p_AnalysisText(const ScrAnalysedSql *sql);

// ---- metadata (scs_meta.cpp) ----

// Resolves each FROM table to the catalog's spelling of its names.  A table
// the catalog does not know answers with the server's own error for the
// statement (42P01), or 42S02 when the server takes it; IM918 when an
// owner is needed to tell tables apart.
int scs_p_GetTblDescs(ScsContext *ctx, ScrTableRef *tables, uint32_t count);
// The session's schema, where the server looks first for an unqualified table.
int scs_p_SessionSchema(ScsContext *ctx, std::string *out);
int scs_p_GetTblColDescs(ScsContext *ctx, const ScrTableRef *tables, uint32_t count, int skipLong,
                         ScrColumnList *out);
// Whether one of the functions named (as the statement writes them) is an
// aggregate the session's search path finds: *called.  0 or the back end's
// number.
int scs_p_AggregateCalled(ScsContext *ctx, const std::vector<std::string> &names, bool *called);
// Reads the whole open result of a statement behind the rows *rows holds,
// `chunk` rows a fetch.  0 or the fetch's number.
int scs_p_CatalogRowsRead(int stmt, uint16_t chunk, RowBlock *rows);
int scs_p_CatalogValueGet(const RowBlock *block, int col, int32_t row, const char **narrow,
                          const uint16_t **wide, uint32_t *length);
// A catalog cell as UTF-8 text without quotes: false for NULL or a value
// that is no text.
bool scs_p_CatalogCellText(const ScsContext *ctx, const RowBlock *block, int col, int32_t row, std::string *out);
// An integer catalog cell; 0 for NULL.
int32_t scs_p_CatalogCellInt(const RowBlock *block, int col, int32_t row);
int scs_p_SelectColsGet(ScsContext *ctx, std::optional<ScrColumnList> *out, ScrColumnList *items);
void scs_p_NormaliseIdent(char *text, char quote, uint32_t quotedCase, uint32_t identCase, int utf8,
                          int requote);
int scs_p_IdentEqual(const char *a, const char *b, char quote, uint32_t quotedCase, uint32_t identCase,
                     int utf8);
int scs_p_IsPseudoColumn(const char *column, const char *dbmsName);
char *scs_p_QualifyColName(int32_t tableCount, const ScrColumnRef *col);
ScrColumnRef *scs_p_FindColDesc(std::optional<ScrColumnList> &cols, const ScrColumnRef *wanted, uint32_t *index);
// Gives each plain select column the catalog spelling of the table column
// it names (column, table, alias, owner, qualifier).
void scs_p_SelectCol_ColDescComplete(ScsContext *ctx);
// 1 when the select column is one of the key columns / an expression.
int scs_p_IsKeyCol(const ScsContext *ctx, const ScrColumnRef *col);
int scs_p_IsExprCol(const ScrColumnRef *col);
// The back end's column descriptions and attributes; for a statement whose
// select list the library completed (statement attribute 1052 or 1054) each
// column's description takes the base column name, table, schema and
// catalog of its select column, and the attributes 1053 (key column) and
// 1055 (expression) are answered per column.  0, ERR_MEMORY_ALLOCATION (none
// handed out) or the back end's number.
int SCS_ColAttributes(int stmt, ColDescView *outCols, int16_t *outAttrs, TypedValue **outTable);
int scs_p_LoadRsltColDescs(ScsContext *ctx);
int scs_p_GetRsltColDesc(ScsContext *ctx, int col, const ColDesc **out);
void scs_p_ColDescToParamType(const ScrColumnRef *col, ParamTypeDesc *out);
int scs_p_AddParamDescs(ScsContext *ctx, const ScrColumnRef *cols, uint32_t n, int addApp);
// Batches of a fetch by keys: ERR_GENERAL when the key columns leave no room for one
// key group in a statement.
int scs_p_GetKeyFetchBatches(int32_t maxParams, int32_t appParams, int32_t keyCols, int32_t rowsetSize,
                             int32_t *statements, int32_t *lastRows, int32_t *rowsPerStmt);

// ---- key columns (scs_keycols.cpp) ----

// The key columns of the FROM tables (ScrTableRef) into keyCols, from the connection's
// key-column cache or from the catalog (best row identifier, then a unique index, then the
// primary key; see ks_KeyColsChoose), asked on posStmt under each table's own schema or
// the session's.  0; ERR_NO_KEY_COLUMNS when a table has no key; ERR_GENERAL,
// ERR_MEMORY_ALLOCATION or a back-end number.  A failure leaves keyCols as far as it was
// built and caches nothing.
int KS_GetKeyColDescs(ScsContext *ctx, const ScrTableList *tables);

// ---- ORDER BY (scs_order.cpp) ----

int scs_p_OrderByColsGet(ScsContext *ctx);
int scs_p_OrderByOrdinalsResolve(ScsContext *ctx);
void scs_p_OrderByColsNormalise(ScsContext *ctx);
int scs_p_KeySetOrderGet(ScsContext *ctx);
void scs_p_KeyColsOrderByMark(ScsContext *ctx);
// Rewrites the analysed select list of a forward-only statement with
// attribute 1052 or 1054: wildcards expanded into the tables' columns, and
// with 1054 the key columns it lacks appended (to selectCols as well); the
// other items keep their text.  *rewritten 1 when the analysis holds a new
// text.  0, ERR_GENERAL, ERR_MEMORY_ALLOCATION or the analyser's number.
int scs_p_SelListAddKeysnXpandWC(ScsContext *ctx, const ScrColumnList &rawItems, int *rewritten);
// The ordinal resolution against a given select list (the part of
// scs_p_OrderByOrdinalsResolve that needs no catalog).
int scs_p_OrderByOrdinalsApply(ScrOrderList &orderBy, const ScrColumnList &selectCols, int32_t tableCount);

// ---- execution and fetch (scs_exec.cpp) ----

int SCS_SetParams(int stmt, const CursorOptions *options, RowBlock *params);
int SCS_SetParamTypes(int stmt, uint16_t count, const ParamTypeDesc *types);
int SCS_Execute(int stmt, const CursorOptions *options);
// SCS_GetParamDescs: the parameters of the application's statement, prepared on it
// again first (and its markers described) when a closed cursor left the
// library's own text there.
int SCS_GetParamDescs(int stmt, uint16_t *outCount, ColDesc **outCopy);
int SCS_ExecDirect(int stmt, const CursorOptions *options, const char *sql, RowBlock *params, int16_t typeCount,
                   const ParamTypeDesc *types);
int SCS_Fetch(int stmt, uint16_t rows, RowBlock *out);
int SCS_MoreResults(int stmt);
int SCS_GetInfo(int h, int code, void *buf, int16_t len, int16_t *outLen);
int SCS_FetchScroll(int stmt, const CursorOptions *options, RowsetCache **cache, int row, int *rowsOut,
                    int *rowCount, int orientation);
int SCS_ExtendedFetch(int stmt, const CursorOptions *options, RowsetCache **cache, int row, int *rowsOut,
                      int *rowCount);
// Sends the kept parameter values and types again after the library
// prepared a text of its own on the application's statement.
int scs_p_ParamsResend(ScsContext *ctx);

// Catalog operations: a scrollable statement gets their result as a static
// read-only cursor.
int SCS_DDColumnPrivileges(int stmt, CatalogArgs *args);
int SCS_DDColumns(int stmt, CatalogArgs *args);
int SCS_DDForeignKeys(int stmt, CatalogArgs *args);
int SCS_DDPrimaryKeys(int stmt, CatalogArgs *args);
int SCS_DDProcedureColumns(int stmt, CatalogArgs *args);
int SCS_DDProcedures(int stmt, CatalogArgs *args);
int SCS_DDSpecialColumns(int stmt, CatalogArgs *args);
int SCS_DDStatistics(int stmt, CatalogArgs *args);
int SCS_DDTablePrivileges(int stmt, CatalogArgs *args);
int SCS_DDTables(int stmt, CatalogArgs *args);
int SCS_DDGetTypeInfo(int stmt, const CursorOptions *options, int16_t sqlType);

// ---- shared by the overlay's operations (scs_combined.cpp) ----

// Moves the long values (value types 15, 16, 26) longer than 60000 (bytes,
// characters of wide text) out of a fetched block into `side` (emptied first): the block's cell
// becomes empty with indicator -3, the side cell takes the value.  Side
// cells of other columns and of values left in the block are NULL.  0, or
// ERR_MEMORY_ALLOCATION with the block unchanged and `side` empty.
int scs_p_LongDataDetach(RowBlock *block, RowBlock *side);
// Empties the context's long values and forgets the reading position.
void scs_p_LongValuesReset(ScsContext *ctx);
// 1 when the first word of the text is SELECT / CALL (any case).
int scs_p_IsSelectStmt(const char *text);
int scs_p_IsCallStmt(const char *text);
// A parameter block handed to an operation that owns it but never passed
// it on: freed unless the library's binding has its caller free blocks.
void scs_p_ParamsRelease(RowBlock *params);
// Prepare (text given), parameter values, `setTypes`, execute: the steps of
// SCS_ExecDirect on a scrolling cursor.  A block that never reaches
// SCS_SetParams is released here.
int scs_p_RunDirect(int stmt, const CursorOptions *options, const char *sql, RowBlock *params,
                    const std::function<int()> &setTypes);

// The statements of the library (for operations that allocate one).
int scs_p_StmtAlloc(int conn, int *outStmt);
int scs_p_StmtFree(int stmt);
// Diagnostics the library keeps for a connection (a statement that failed
// and is gone left them there): `texts` replace what was kept, and the
// back end's own chain of the connection is emptied.  Handed out behind the
// connection's own at its next DRV_GetErrors.
void scs_p_ConnDiagsSet(int conn, int32_t firstNative, std::vector<std::string> texts);
bool scs_p_ConnDiagsTake(int conn, int32_t *firstNative, std::vector<std::string> *texts);
void scs_p_ConnDiagsDrop(int conn);
