// Running SQL: prepare, parameter hand-over, execute per parameter set,
// block fetch into RowBlocks, more results, cancel (DRV_Prepare,
// DRV_SetParams, DRV_Execute, DRV_NotCapable, DRV_SetParamTypes, DRV_Fetch,
// DRV_MoreResults, DRV_ExecDirect, DRV_Cancel) and the internal steps they
// share.
#pragma once
#include <jni.h>

#include <cstddef>
#include <cstdint>

struct CursorOptions;
struct DrvConn;
struct DrvCursorServed;
struct DrvStmt;
struct ParamTypeDesc;
struct RowBlock;
struct RowBlockColumn;

// ERR_READ_ONLY_CONNECTION (IM916) for a statement other than a SELECT on a read-only
// connection, ERR_SYNTAX_OR_ACCESS for an escape left open, else the bridge's number.
// The statement keeps the cursor type and concurrency handed (null: those it
// holds) and answers them in *served.
int DRV_Prepare(int stmt, const char *sql, const CursorOptions *options, int direct, DrvCursorServed *served);
// The block becomes the statement's (an earlier one is freed); the cursor
// options are not needed.  0 or ERR_INVALID_ARGUMENT.
int DRV_SetParams(int stmt, const CursorOptions *options, RowBlock *values);
int DRV_SetParamTypes(int stmt, uint16_t count, const ParamTypeDesc *types);
// ERR_FUNCTION_SEQUENCE before prepare, ERR_WRONG_PARAMETER_COUNT (07001)
// without parameter values, ERR_OUTPUT_PARAMS_PENDING (IM906) for a procedure
// call with output parameters, else the first failure; a failure leaves the
// row count at the parameter sets that completed.  The statement runs under
// the options it holds: those handed are not needed.
int DRV_Execute(int stmt, const CursorOptions *options);
int DRV_NotCapable(int stmt, int16_t a, int16_t b, void *p);
// Fills the caller's block with up to `rows` rows; an empty block (no
// columns) marks the end of the data.  A procedure call asked for 0 rows
// gets its output parameters.  ERR_FUNCTION_SEQUENCE without a pending result.
int DRV_Fetch(int stmt, uint16_t rows, RowBlock *block);
// ERR_NO_MORE_RESULTS (IM901) when there is no further result.
int DRV_MoreResults(int stmt);
// DRV_Prepare (text given, under the options handed), DRV_SetParams,
// DRV_SetParamTypes and DRV_Execute in one call.
int DRV_ExecDirect(int stmt, const CursorOptions *options, const char *sql, RowBlock *values, int16_t typeCount,
                   const ParamTypeDesc *types);
// Cancels what the statement runs (JDBC Statement.cancel) from whatever
// thread calls it, while another may be inside a call on the statement; the
// running call then ends with the server's error (57014).  0 also when
// nothing runs; ERR_INVALID_ARGUMENT for an unknown handle, ERR_GENERAL when
// the VM refuses the thread, else the number of the cancel's own failure.
int DRV_Cancel(int stmt);
// Called by the cursor library before positioned operations; does nothing.
int fetchHook(void *);

// Whether `bytes` of text fit the statement's text buffer (DrvStmt::run.asciiText),
// made at its first use; false when they do not or it cannot be had (no
// exception left pending): the text then goes to Java as a String.
bool drvRunTextFits(DrvStmt *s, size_t bytes);

// Before a statement is freed: its arrays and buffers for the runs, with its
// last description made from a run (and its plain Java statement, see
// drvTakeSpareStatement), become the connection's spare (when it
// has none and the statement describes as the connection does), which the
// next statement to run takes instead of making its own: a result described
// alike (ResultDescriber.sameFields) takes the description back.
void drvKeepSpareRun(DrvStmt *s);
// Gives a statement about to run a plain text the plain Java statement the
// connection's spare holds (a freed statement's, which asked nothing of its
// own of it); false when there is none.
bool drvTakeSpareStatement(DrvStmt *s);
// Frees what freed statements left the connection: its spare run
// (drvKeepSpareRun) and its spare block reader (drvKeepBlockReader).
void drvFreeSpares(DrvConn *c);

// Runs parameter set n of a prepared statement and keeps its result.
int executeRow(DrvStmt *s, int32_t n);
// Runs the parameter sets one by one, each keeping its result, and stops at
// the first that fails: the row count then tells the sets done before it.
// Under the deadline of an array each set runs in the time left.
int drvExecuteSets(DrvStmt *s, int32_t sets);
// Before a run of an array's sets: gives the Java statement the time left
// until the array's deadline as its query timeout (nothing without one).
// 0, ERR_TIMEOUT_EXPIRED (HYT00, posted) when none is left, or the call's number.
int drvArmSetTimeout(DrvStmt *s);
// Whether the array's deadline has passed (a cancel the server answered now
// is the query timeout's).
bool drvOutOfTime(const DrvStmt *s);

// Reads one value of a ResultSet column or CallableStatement parameter
// (index from 1) into cell `row` of the column, with its indicator.  ERR_GENERAL for
// a value type the family does not read.
int drvReadValue(DrvStmt *s, jobject source, bool callable, int32_t index, RowBlockColumn *col, int32_t row);
