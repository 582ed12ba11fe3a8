// Shared inside the statement layer: the engines behind the entry points
// and the small helpers they have in common.
#pragma once
#include <vector>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>

#include "exec/st_state.h"
#include "exec/statement.h"
#include "odbc/contract/drv_items.h"
#include "odbc/handles.h"
#include "odbc/stmt_bind.h"

struct ParamTypeDesc;

inline const DrvOpTable *StOps(const Stmt *s) { return s->binding ? s->binding->ops : nullptr; }
inline int StDrv(const Stmt *s) { return static_cast<int>(s->drvStmt); }
inline SQLRETURN StFail(Stmt *s, int32_t number)
{
    s->diag.errNum = number;
    return SQL_ERROR;
}
// The ODBC version (2 or 3) of the statement's environment.
inline int StOdbcVersion(const Stmt *s)
{
    return s->conn && s->conn->env ? s->conn->env->odbcVersion : 3;
}
// The application's params-processed count, or null.
inline SQLULEN *StParamsProcessed(const Stmt *s)
{
    if (s->paramsProcessedPtr)
        return s->paramsProcessedPtr;
    return s->ipd ? s->ipd->rowsProcessedPtr : nullptr;
}
// Whether S holds a result of rows the application has not closed (ODBC's
// cursor states), read from the back end's column count without describing
// the columns.
bool StmtCursorOpen(Stmt *s);

// ---- bound columns (st_posvalues.cpp) ----

// Where row i of a bound column lies: column-wise, values a buffer length
// apart and lengths 8 bytes apart; row-wise, everything one row structure
// apart.
struct BindStrides {
    int64_t value;
    int64_t length;
};
BindStrides StmtBindStrides(const Stmt *s, const ColBindingHead &b);
// The binding as it stands for row i (its pointers moved to that row).
ColBindingHead StmtBindingAt(const Stmt *s, const ColBindingHead &b, uint32_t i);

// ---- parameters (st_params.cpp) ----

// Where parameter b's value, length and indicator lie for row r of the set.
struct ParamCell {
    void *data;
    SQLLEN *length;
    SQLLEN *indicator;
};
ParamCell ParamCellAt(const Stmt *s, const ParamBinding &b, uint32_t row);
// A length marking a value given at execution.
inline bool StIsDataAtExec(SQLLEN len) { return len == SQL_DATA_AT_EXEC || len <= SQL_LEN_DATA_AT_EXEC_OFFSET; }
// The octet length of a null-terminated piece of C type cType (SQL_NTS):
// UTF-16 units times two for SQL_C_WCHAR, bytes otherwise.
inline SQLLEN StPieceTextLength(int16_t cType, const void *data)
{
    if (cType == SQL_C_WCHAR) {
        const SQLWCHAR *w = static_cast<const SQLWCHAR *>(data);
        SQLLEN n = 0;
        while (w[n] != 0)
            ++n;
        return 2 * n;
    }
    return static_cast<SQLLEN>(std::strlen(static_cast<const char *>(data)));
}
// The stride of one value in a column-wise parameter array.
int64_t ParamValueLength(const ParamBinding &b);
int64_t ParamValueLengthRow(const Stmt *s, const ParamBinding &b, uint32_t row);
int64_t ParamMaxValueLength(const Stmt *s, const ParamBinding &b, uint32_t rows);
// Direction of parameter i (0-based): PARAM_INPUT, PARAM_OUTPUT or
// PARAM_INPUT_OUTPUT, by its description's mark; a procedure call's marker
// described input-output or open by the direction bound.  Every other
// marker is an input, whatever direction it was bound with.
int16_t ParamClassOf(const Stmt *s, uint16_t i);
// Counts the classes into the statement; false when a direction is left
// open and `resolve` is false (the walk then stops).
bool ParamCountClasses(Stmt *s, bool resolve);
void NarrowParamSqlTypes(ParamTypeDesc *types, uint16_t n);

// ---- the classic execute (st_execute.cpp) and its parameter block (st_block.cpp) ----

// Wide text (bytes octets of UTF-16) that goes on as ANSI text, where a lone
// surrogate would become '?' and a NUL inside it would end it: 0,
// ERR_INVALID_CAST_VALUE (22018) for a lone surrogate, or for a NUL inside
// the text ERR_CHARACTER_NOT_IN_REPERTOIRE (22021), 22018 when it goes to a
// number (sqlType).  *at (when given) receives the unit of the fault.
int StmtNarrowedTextFault(const uint8_t *p, int64_t bytes, int16_t sqlType, int64_t *at);

SQLRETURN StmtPreExecute(Stmt *s);
SQLRETURN StmtExecuteClassic(Stmt *s);
int StmtParamsNeedData(Stmt *s);
SQLRETURN StmtGetOutParams(Stmt *s);
// The ending both execute engines share: counts, statuses, state, output
// parameters, or the back end's messages.  rowsSent counts block rows;
// sentRows maps them to rows of the parameter set (null: the same).
SQLRETURN StmtExecOutcome(Stmt *s, int number, uint32_t rowsSent, const uint32_t *sentRows);
// A set whose value could not be converted (block row failRow) ended the
// execute after the sets before it ran: statuses, processed count and the
// number; SQL_ERROR.
SQLRETURN StmtConversionStop(Stmt *s, int number, uint32_t failRow, const std::vector<uint32_t> &sentRows);
// Sets converted with 01S07 that ran show SQL_PARAM_SUCCESS_WITH_INFO; a
// successful execute then answers SQL_SUCCESS_WITH_INFO with 01S07.
SQLRETURN StmtWarnedSets(Stmt *s, SQLRETURN ret, const std::vector<uint32_t> &warned,
                         const std::vector<uint32_t> &sentRows);

// ---- V2 data at execution (st_v2dae.cpp) ----
SQLRETURN StmtExecuteV2DAE(Stmt *s);
SQLRETURN StmtPostExecute(Stmt *s, int number, uint32_t rowsSent);
SQLRETURN StmtParamDataV2(Stmt *s, SQLPOINTER *token);
SQLRETURN StmtPutDataV2(Stmt *s, SQLPOINTER data, SQLLEN len);
// Value type and fixed width (0 variable) a C type travels as.
ValueType CTypeToValueType(int16_t cType, uint32_t *width);

// ---- classic data at execution (st_dae.cpp) ----
SQLRETURN StmtParamData(Stmt *s, SQLPOINTER *token);
SQLRETURN StmtPutData(Stmt *s, SQLPOINTER data, SQLLEN len);
int ParamAppendPiece(ParamBinding *b, const void *data, const SQLLEN *len, uint32_t row);
int ColAppendPiece(ColBinding *b, const void *data, const SQLLEN *len, uint32_t row);

// ---- the result held (st_results.cpp) ----
// The result descriptions, fetched once per result with rows per block:
// StmtResultDescs gives null with the back end's number in *err (0 for a
// result of no columns), StmtGetColDescs with it on the statement.
ColDesc *StmtResultDescs(Stmt *s, int *err);
ColDesc *StmtGetColDescs(Stmt *s);
// StmtGetColDesc, StmtGetColNames and StmtGetParamDesc (exec/statement.h)
// that leave the statement's diagnostics alone: null with the error number
// in *err.
const ColDesc *StmtColDesc(Stmt *s, uint16_t n, int *err);
const ColDesc *StmtColNames(Stmt *s, uint16_t n, int *err);
const ColDesc *StmtParamDesc(Stmt *s, uint16_t n, int *err);
// Frees the parameter descriptions (the next ask reads them again).
void StmtFreeParamDescs(Stmt *s);
// The statement took a new text or ran: the table is asked for the result's
// description before the copy serves again, and a copy of a view with an
// id stays while the view keeps it.
void StmtClearColDescs(Stmt *s);
// Frees the result descriptions, whether current or to be asked again.
void StmtFreeResultDescs(Stmt *s);
// Whether the statement holds its current result's descriptions (read and
// not to be asked again).
bool StmtHoldsResultDescs(const Stmt *s);
// Frees the column-attribute override table with its records.
void StmtDropOverrides(Stmt *s);
// Rows of one result block for the descriptions: 65535 divided by the row
// width, never below 1 and never above the fetch size (when set).
uint16_t StmtRowsPerBlock(const ColDesc *cols, uint16_t n, uint32_t fetchSize);
// Counts: error numbers (0 success).
int StmtSetParamsetSize(Stmt *s, uint64_t size, SQLULEN *processed);
int StmtGetRowCount(Stmt *s, int32_t *count);
int StmtNumParams(Stmt *s, uint16_t *count);
// The columns of a description the application sees: those not named as
// a procedure's parameters ("*I", "*O", "*B", "*U").
uint16_t StmtVisibleColumns(const ColDesc *cols, uint16_t n);
// Per-row value and length arrays for data at execution: every parameter's
// for the paramset size, every bound column's for the rowset size (older
// values freed).  0 or ERR_MEMORY_ALLOCATION.
int StmtAllocParamBufs(Stmt *s);
int StmtAllocRowBufs(Stmt *s);
// Queues the back end's messages of the statement and of its connection;
// nonzero when any arrived.
int StmtFetchErrors(Stmt *s);
// Frees the long value a GetDataState holds (column, row and lengths stay).
void StmtFreeColValue(GetDataState *gd);
// Frees the result block, the rowset cache, a long value held, an abandoned
// V2 block and the second SetPos engine's state (outside data at execution),
// and puts the current row back to 0.
void StmtFreeResults(Stmt *s);
// A new result is open: its rows are read from the first, counted from 1,
// and its first block is sized by the last result's.
void StmtResultOpened(Stmt *s);
// Frees the result and parameter descriptions (StmtFreeResultDescs,
// StmtFreeParamDescs); the result itself stays.
void StmtFreeColDescs(Stmt *s);

// ---- the block road (st_fetch.cpp) ----
// Moves the bound columns to their ARD records plus the bind offset.
void StmtRebaseBindings(Stmt *s);
int StmtFetchBlock(Stmt *s);
// Whom StmtFetchOne serves: the ODBC 3 fetch of a forward-only cursor
// (state checked by the caller; the bookmark column and SQL_RD_OFF honoured;
// the row counted for SQL_ATTR_ROW_NUMBER), or an ODBC 2 application's
// SQLFetch and the type-information reader (state checked here; every bound
// column converted; the row counter left alone).
enum class FetchOneAs { Odbc3, Odbc2 };
// The next row of the block road into the bound columns, with the
// rows-fetched count and row status of a one-row rowset.  SQL_NO_DATA at the
// end; SQL_ERROR with the back end's messages, a conversion's SQLSTATE, or
// ERR_FUNCTION_SEQUENCE (S1010) for FetchOneAs::Odbc2 without a result.
SQLRETURN StmtFetchOne(Stmt *s, FetchOneAs as = FetchOneAs::Odbc3);
// The next rowset of a forward-only cursor from the block road: a rowset
// cache of up to rowset-size rows converted into the bound arrays.
SQLRETURN StmtFetchRowsetForward(Stmt *s);
// The same with the rows-fetched count and row-status array given (either
// may be null).
SQLRETURN StmtFetchRowsetInto(Stmt *s, SQLULEN *rowsFetched, uint16_t *status);
SQLRETURN StmtGetData(Stmt *s, uint16_t col, int16_t cType, void *data, int64_t bufLen, SQLLEN *lenInd);
int StmtFetchColValue(Stmt *s, int64_t pieceSize);
// GetColumn with the statement as its host; `pieces` for SQLGetData (text cut to the
// buffer fills it, splitting a character across two pieces).
SQLRETURN StGetColumn(Stmt *s, uint32_t row, ColBindingHead *b, const RowBlock *block, bool pieces = false,
                      bool outParam = false);

// ---- fetch entry points and scrolling (st_scroll.cpp) ----
SQLRETURN StmtFetchScroll(Stmt *s, int16_t orientation, int64_t offset);
// The ODBC 3 fetch of a cursor that is not forward-only with one row: the
// statement's rows-fetched pointer and row-status array (a temporary one
// when it has none), the fetch-bookmark for BOOKMARK, then StmtExtendedFetch.
SQLRETURN StmtFetchScrollable(Stmt *s, int16_t orientation, int64_t offset);
// Checks the request against the cursor and moves it by one rowset of
// `rowset` rows (SQL_ROWSET_SIZE or SQL_ATTR_ROW_ARRAY_SIZE, which becomes
// the rowset in effect once the request passed the checks); the rows fetched
// and the statuses go where given (either may be null).
SQLRETURN StmtExtendedFetch(Stmt *s, uint16_t orientation, int64_t offset, SQLULEN *rowsFetched, uint16_t *status,
                            int32_t rowset);
// Converts the rows of the rowset cache into the bound rowset (row 0: every
// row, n: only row n) and writes the statuses; mode -1 for a fetch, else
// the SQLSetPos operation that asked.
SQLRETURN StmtFillRowset(Stmt *s, uint16_t *status, int32_t row, int mode);
// Moves the cursor by orientation and offset: frees the rowset, checks the orientation
// against the cursor and the fetch-direction mask, finds the target row and asks the
// cursor library for the rowset there.  ERR_NO_DATA_FOUND when there is no rowset
// (before the start or after the end), ERR_FETCH_BEFORE_FIRST_ROWSET (01S06) when the
// first rowset stands in for one that began before it, ERR_FETCH_TYPE_RANGE for an
// orientation the cursor does not take, else the cursor library's number.
int CUR_FetchScroll(CursorState *cs, uint16_t orientation, int32_t offset, uint32_t *rowsOut);
// The rowset at the target row from the cursor library (ScrollFetch with
// the orientation when the connection has dynamic and mixed cursors, else
// ExtendedFetch); a failure's messages are moved onto the statement.
int CUR_DrvFetch(CursorState *cs, uint16_t orientation, int32_t target, uint32_t *rowsOut);
