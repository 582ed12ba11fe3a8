// DrvStmt: the back end's statement record, named across the operation table
// by a handle of the statement table (tag 0xCCCC).  One zero-filled record
// (new DrvStmt()) per statement; the statement operations fill in the rest.
#pragma once

#include <atomic>

#include "drv_jdbc/core/j-bufobject.h"
#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/core/j-escape.h"
#include "drv_jdbc/core/j-global.h"
#include "drv_jdbc/core/j-threadenv.h"
#include "odbc/contract/cursor_state.h"

#include <jni.h>

struct TypedValue;

#include <cstdint>

struct BatchFiller;
struct BlockReader;
struct ColDesc;
struct DrvConn;
struct ParamTypeDesc;
struct RowBlock;

// DrvStmt::flags
enum : uint32_t {
    DS_PREPARED = 0x0001,
    DS_PENDING = 0x0002,         // a result is pending (executed)
    DS_END_OF_DATA = 0x0004,     // the next fetch hands back an empty block
    DS_HAS_RESULTSET = 0x0008,   // the last execution produced a ResultSet
    DS_PARAMS_CHANGED = 0x0010,  // parameter values or types changed since bound
    DS_PROCCALL = 0x0040,        // prepared with prepareCall
    DS_DESCRIBED = 0x0080,       // result columns described
    DS_EXECUTED_AT_PREPARE = 0x0100,
    DS_OUT_REGISTERED = 0x0200,     // output parameters registered
    DS_COUNTED = 0x0400,            // rowCount holds the last execution's count
    DS_DESCRIBE_DEFERRED = 0x2000,  // prepared without describing: described when first asked
    // The result.
    DS_RESULT_CLOSED = 0x00010000,         // result.set was closed by the Java statement's move past it
                                           // (getMoreResults): letting it go needs no close
    DS_CLOSES_WITH_NEXT_RUN = 0x00020000,  // result.set holds no server cursor (a run without a fetch
                                           // size): read to its end, it may be left to the Java
                                           // statement's next run or close
    // The kept text and the Java statement that runs it.
    DS_RUNS_TEXT = 0x00040000,       // the Java statement is a plain one that runs the text itself
                                     // (Statement.execute(text)): no markers, nothing needing a prepared one
    DS_PLAIN_OBJECT = 0x00080000,    // the Java statement was made by createStatement for the statement's
                                     // texts: the next text that DS_RUNS_TEXT takes it up again
    DS_CHANGES_SCHEMA = 0x00100000,  // a run of the text may change a table: the connection's kept
                                     // statements are let go of after it (drvDropKeptAfterSchemaChange)
    // The parameters' text of type "unknown".
    DS_TEXT_UNKNOWN = 0x00200000,          // the set being bound sends its untyped text as of type
                                           // "unknown" rather than with no type (bindSet)
    DS_BOUND_UNKNOWN = 0x00400000,         // the Java statement holds text set as of type "unknown"
                                           // (drvForgetUnknownText)
    DS_BOUND_NO_TYPE = 0x00800000,         // the set last bound by the setters has a value without a type
    DS_SETTER_KNOWN = 0x01000000,          // whether the Java statement takes text of type "unknown" is
    DS_SETTER_TAKES_UNKNOWN = 0x02000000,  //   known, and it does (not a proxy); asked again with a new statement
};

// Cursor-library context flag: the select list was analysed and rewritten.
constexpr uint16_t DS_SCS_SELECT_REWRITTEN = 0x1000;

// The Java statement and its runs: what each run is given and what the last
// one answered.
struct DrvStmtRun {
    JGlobal<> stmt;    // Statement, PreparedStatement or CallableStatement
    JGlobal<> status;  // ResultDescriber.execute's status (int[5]) and out (Object[6]) arrays
    JGlobal<> out;
    JavaBufferObject report;     // where it reports the status ints (a direct ByteBuffer over `mem`)
    JavaBufferObject asciiText;  // a plain statement's short ASCII text for ResultDescriber.executeAscii
                                 // (a direct ByteBuffer over `mem`), made at its first such run
    uint16_t executions;         // parameter sets executed since the last execute started
    int32_t rowCount;            // with DS_COUNTED: the update counts of the execution, or sets done before a failure
    // SQLCancel reached the Java statement since the batch under autocommit
    // began (j-batch).
    std::atomic<bool> cancelAsked{false};
    int32_t rowLimit;      // the rows a result of the statement carries, 0 none (drvRowLimit)
    int32_t jdbcMaxRows;   // the row limit the Java statement was given (0 none), to skip a setMaxRows
    int32_t queryTimeout;  // SQL_QUERY_TIMEOUT in seconds, for each new JDBC statement
    int64_t deadlineMs;    // when the execution of a parameter array under the query timeout must
                           // end (jc_NowMs), 0 none: each set's run is given the time left
    bool timeoutLowered;   // the Java statement holds such a time left, not the query timeout
    int32_t noScan;        // SQL_NOSCAN: 1 or 0
    int32_t maxLength;     // SQL_MAX_LENGTH, 0 none
};

// The current result, its description and its reading.
struct DrvStmtResult {
    JGlobal<> set;         // the open ResultSet, or NULL
    JGlobal<> metaData;    // its ResultSetMetaData, or NULL
    JGlobal<> descInts;    // what ResultDescriber.execute described cols from (int[], String[]),
    JGlobal<> descLabels;  //   or NULL
    uint16_t colCount;
    ColDesc *cols;             // result column descriptions (owned)
    uint32_t descSerial;       // names cols and attrsKept as they stand (drvNewDescSerial): the
                               // id of the view GetColDescs hands
    TypedValue *attrsKept;     // the column attributes of the description cols holds, as
    int16_t attrsKeptCount;    // DRV_ColAttributes made them (drvFreeResultDescs lets go)
    int32_t blockRows;         // rows of the last block fetched
    int32_t rowsFetched;       // rows delivered since the result was opened
    BlockReader *reader;       // the Java reader of row blocks (owned), or NULL
    JGlobal<> heldRowError;    // the exception a cell of a block's row raised, kept for the fetch of
    JGlobal<> heldRowErrorOf;  //   that row once the rows before it are delivered, and its ResultSet
    // The description of a run that a new text let go (with what it was
    // described from, its attributes and its serial), kept until the new
    // text's first run: a result the Java side finds described alike
    // (ResultDescriber.sameFields) takes it back instead of a new one.
    struct Parked {
        ColDesc *cols = nullptr;
        uint16_t colCount = 0;
        TypedValue *attrs = nullptr;
        int16_t attrsCount = 0;
        uint32_t serial = 0;
        JGlobal<> ints;
        JGlobal<> labels;
    } parked;
};

// The parameters: their values, descriptions and types, and the Java filler
// of their batches.
struct DrvStmtParams {
    RowBlock *values;      // parameter values (owned)
    uint16_t count;        // parameter markers of the prepared text
    ColDesc *descs;        // parameter descriptions (owned)
    int32_t described;     // 1 once parameter descriptions were derived
    ParamTypeDesc *types;  // owned copy
    uint16_t typeCount;
    BatchFiller *batchFiller;  // the Java filler of parameter batches (owned), or NULL
};

// A catalog result: its kind and how its JDBC rows become ODBC's.
struct DrvStmtCatalog {
    int32_t kind;         // 0 ordinary; 1..11 the catalog result kinds
    int16_t typeFilter;   // SQL type asked of the type information (0 all)
    int32_t jdbcColumns;  // -1 all; else the leading JDBC columns read per row
    int32_t redirectCol;  // -1 none; else the block column that receives the one JDBC column
    int32_t source;       // columns of a catalog result's JDBC ResultSet (0 unknown)
    char *procName;       // procedure of the previous procedure-columns row
    int32_t ordinal;      // ORDINAL_POSITION counter of procedure columns
    RowBlock *typeRows;   // the type-information result in ODBC's order (owned), or NULL
    int32_t typeRowNext;  // its next row to hand out
};

struct DrvStmt {
    DrvConn *conn;          // owning connection
    ErrChain errors;        // diagnostics of this statement's operations
    ThreadEnv env;          // the calling thread's JNIEnv
    int32_t stringMode;     // StringMode, copied from the connection
    int32_t handle;         // this record's back-end statement handle
    uint32_t flags;         // DS_*
    SqlText sql;            // the kept text: the statement text and its analysis
    CursorOptions options;  // the statement's cursor options (zero at allocation)
    DrvStmtRun run;
    DrvStmtResult result;
    DrvStmtParams param;
    DrvStmtCatalog catalog;
};

// Sets or clears DS_* bits of the statement.
inline void drvStmtMark(DrvStmt *s, uint32_t bits, bool on)
{
    if (on)
        s->flags |= bits;
    else
        s->flags &= ~bits;
}

// The statement record of a handle, or NULL.
DrvStmt *drvStmtOf(int handle);
// Attaches the calling thread (its JNIEnv is what the record's env gives)
// for an operation of the entry kind; a read of a result the statement does
// not have counts as work of its own.  False when the VM refuses.
bool drvStmtEnter(DrvStmt *s, JvmEntry entry = JVM_ENTRY_WORK);

// Puts a global reference (or none) in the record's Java statement slot and
// deletes the one it held.  The swap is made under the lock that
// drvStmtObjectToCancel takes, and every record passes through here before it is
// freed.
void drvSetStmtObject(DrvStmt *s, JGlobal<> global);
// For SQLCancel: a local reference of the calling thread to the Java
// statement of a statement handle (NULL when it has none), safe while
// another thread is inside a call on the statement, and the cancel noted on
// the record (run.cancelAsked); 0, or ERR_INVALID_ARGUMENT for an unknown handle.
int drvStmtObjectToCancel(int handle, JNIEnv *env, jobject *out);

// Closes the result and the Java statement, drops the descriptions and the
// analysed text; the record stays (prepared state cleared).
void resetStmt(DrvStmt *s);
// resetStmt but for the Java statement, which is handed over (the handle's
// slot emptied) for the caller to close; drvCloseStmtObject closes one.  With
// `park`, a description made from a run is parked (DrvStmt::result.parked) rather
// than dropped.
JGlobal<> drvResetStmtTakingObject(DrvStmt *s, bool park = false);
void drvCloseStmtObject(DrvStmt *s, JGlobal<> &old);
// resetStmt, then frees the parameters, empties the chain and frees the
// record.  The caller has taken the record out of the statement table.
void drvStmtDiscard(DrvStmt *s);

// The rows a result of the statement may carry, 0 none: the statement's
// SQL_MAX_ROWS, or the limit the cursor library gave it since
// (DRV_STMT_ROW_LIMIT), whichever came last.
inline int32_t drvRowLimit(const DrvStmt *s) { return s->run.rowLimit; }
