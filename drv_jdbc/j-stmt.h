// DrvStmt: the back end's statement record, named across the operation table
// by a handle of the statement table (tag 0xCCCC).  One zero-filled record
// (new DrvStmt()) per statement; the statement operations fill in the rest.
#pragma once

#include <atomic>

#include "drv_jdbc/j-bufobject.h"
#include "drv_jdbc/j-errors.h"
#include "drv_jdbc/j-escape.h"
#include "drv_jdbc/j-global.h"
#include "drv_jdbc/j-threadenv.h"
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
enum : uint16_t {
    DS_PREPARED = 0x0001,
    DS_PENDING = 0x0002,             // a result is pending (executed)
    DS_END_OF_DATA = 0x0004,         // the next fetch hands back an empty block
    DS_HAS_RESULTSET = 0x0008,       // the last execution produced a ResultSet
    DS_PARAMS_CHANGED = 0x0010,      // parameter values or types changed since bound
    DS_PROCCALL = 0x0040,            // prepared with prepareCall
    DS_DESCRIBED = 0x0080,           // result columns described
    DS_EXECUTED_AT_PREPARE = 0x0100,
    DS_OUT_REGISTERED = 0x0200,      // output parameters registered
    DS_COUNTED = 0x0400,             // rowCount holds the last execution's count
    DS_DIRECT_NEXT = 0x0800,         // the next prepare is executed at once, in the same call
    DS_DESCRIBE_DEFERRED = 0x2000,   // prepared without describing: described when first asked
};

// Cursor-library context flag: the select list was analysed and rewritten.
constexpr uint16_t DS_SCS_SELECT_REWRITTEN = 0x1000;

struct DrvStmt {
    DrvConn *conn;              // owning connection
    ErrChain errors;            // diagnostics of this statement's operations
    ThreadEnv env;              // the calling thread's JNIEnv
    int32_t stringMode;         // StringMode, copied from the connection
    int32_t handle;             // this record's back-end statement handle
    JGlobal<> stmt;             // Statement, PreparedStatement or CallableStatement
    JGlobal<> resultSet;        // the open ResultSet, or NULL
    uint8_t resultClosed;       // resultSet was closed by the Java statement's move past it
                                // (getMoreResults): letting it go needs no close
    uint8_t closesWithNextRun;  // resultSet holds no server cursor (a run without a fetch size): read
                                // to its end, it may be left to the Java statement's next run or close
    JGlobal<> rsMetaData;       // its ResultSetMetaData, or NULL
    JGlobal<> descInts;         // what ResultDescriber.execute described cols from (int[], String[]),
    JGlobal<> descLabels;       //   or NULL
    JGlobal<> runStatus;        // ResultDescriber.execute's status (int[5]) and out (Object[6]) arrays
    JGlobal<> runOut;
    JavaBufferObject runReport;  // where it reports the status ints (a direct ByteBuffer over `mem`)
    JavaBufferObject runText;   // a plain statement's short ASCII text for ResultDescriber.executeAscii
                                // (a direct ByteBuffer over `mem`), made at its first such run
    uint16_t flags;             // DS_*
    SqlText sql;                // the statement text and its analysis
    CursorOptions options;      // the statement's cursor options (zero at allocation)
    int32_t forwardServed;      // the cursor type a forward-only statement is served with: static with one-statement emulation, else 0
    RowBlock *params;           // parameter values (owned)
    uint16_t colCount;
    ColDesc *cols;              // result column descriptions (owned)
    uint32_t descSerial;        // names cols and attrsKept as they stand (drvNewDescSerial)
    uint16_t paramCount;        // parameter markers of the prepared text
    ColDesc *paramDescs;        // parameter descriptions (owned)
    uint16_t executions;        // parameter sets executed since the last execute started
    int32_t rowCount;           // with DS_COUNTED: the update counts of the execution, or sets done before a failure
    int32_t blockRows;          // rows of the last block fetched
    int32_t rowsFetched;        // rows delivered since the result was opened
    int32_t rowLimit;           // the rows a result of the statement carries, 0 none (DrvRowLimit)
    int32_t jdbcMaxRows;        // the row limit the Java statement was given (0 none), to skip a setMaxRows
    uint8_t runsText;           // the Java statement is a plain one that runs the text itself
                                // (Statement.execute(text)): no markers, nothing needing a prepared one
    uint8_t plainObject;        // the Java statement was made by createStatement for the statement's
                                // texts: the next text that runsText takes it up again
    std::atomic<bool> cancelAsked{false};  // SQLCancel reached the Java statement since the
                                           // batch under autocommit began (j-batch)
    TypedValue *attrsKept;      // the column attributes of the description cols holds, as
    int16_t attrsKeptCount;     // DRV_ColAttributes made them (drvFreeResultDescs lets go)
    uint8_t textUnknown;        // the set being bound sends its untyped text as of type
                                // "unknown" rather than with no type (bindSet)
    uint8_t boundUnknown;       // the Java statement holds text set as of type "unknown"
                                // (drvForgetUnknownText)
    uint8_t boundNoType;        // the set last bound by the setters has a value without a type
    uint8_t unknownSetter;      // the Java statement takes text of type "unknown": 0 not yet
                                // known, 1 yes, 2 no (a proxy); set again with a new statement
    uint8_t changesSchema;      // a run of the text may change a table: the connection's kept
                                // statements are let go of after it (drvDropKeptAfterSchemaChange)
    ParamTypeDesc *paramTypes;  // owned copy
    uint16_t paramTypeCount;
    int32_t redirectCol;        // -1 none; else the block column that receives the one JDBC column
    int32_t catalogKind;        // 0 ordinary; 1..11 the catalog result kinds
    int16_t typeFilter;         // SQL type asked of the type information (0 all)
    int32_t jdbcColumns;        // -1 all; else the leading JDBC columns read per row
    int32_t catalogSource;      // columns of a catalog result's JDBC ResultSet (0 unknown)
    char *procName;             // procedure of the previous procedure-columns row
    int32_t ordinal;            // ORDINAL_POSITION counter of procedure columns
    int32_t paramsDescribed;    // 1 once parameter descriptions were derived
    int32_t queryTimeout;       // SQL_QUERY_TIMEOUT in seconds, for each new JDBC statement
    int32_t noScan;             // SQL_NOSCAN: 1 or 0
    int32_t maxLength;          // SQL_MAX_LENGTH, 0 none
    BlockReader *blockReader;   // the Java reader of row blocks (owned), or NULL
    JGlobal<> heldRowError;     // the exception a cell of a block's row raised, kept for the fetch of
    JGlobal<> heldRowErrorOf;   //   that row once the rows before it are delivered, and its ResultSet
    BatchFiller *batchFiller;   // the Java filler of parameter batches (owned), or NULL
    RowBlock *typeRows;         // the type-information result in ODBC's order (owned), or NULL
    int32_t typeRowNext;        // its next row to hand out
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

// Puts a global reference (or none) in the record's Java statement slot and
// deletes the one it held.  The swap is made under the lock that
// drvStmtObjectToCancel takes, and every record passes through here before it is
// freed.
void drvSetStmtObject(DrvStmt *s, JGlobal<> global);
// For SQLCancel: a local reference of the calling thread to the Java
// statement of a statement handle (NULL when it has none), safe while
// another thread is inside a call on the statement, and the cancel noted on
// the record (cancelAsked); 0, or ERR_INVALID_ARGUMENT for an unknown handle.
int drvStmtObjectToCancel(int handle, JNIEnv *env, jobject *out);

// Closes the result and the Java statement, drops the descriptions and the
// analysed text; the record stays (prepared state cleared).
void resetStmt(DrvStmt *s);
// resetStmt but for the Java statement, which is handed over (the handle's
// slot emptied) for the caller to close; drvCloseStmtObject closes one.  With
// `park`, a description made from a run is parked (DrvStmt::parked) rather
// than dropped.
JGlobal<> drvResetStmtTakingObject(DrvStmt *s, bool park = false);
void drvCloseStmtObject(DrvStmt *s, JGlobal<> &old);
// resetStmt, then frees the parameters, empties the chain and frees the
// record.  The caller has taken the record out of the statement table.
void drvStmtDiscard(DrvStmt *s);

// The rows a result of the statement may carry, 0 none: the statement's
// SQL_MAX_ROWS, or the limit the cursor library gave it since
// (DRV_STMT_ROW_LIMIT), whichever came last.
inline int32_t DrvRowLimit(const DrvStmt *s) { return s->rowLimit; }
