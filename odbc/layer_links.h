// What the handle layer calls in the layers above it.  The handle layer
// includes nothing of exec/, drv_jdbc/, scrs/ or xa/: the library's assembly
// (assembly/) hands it these records at start-up.  Until then, and in a
// program that links the handle layer alone, every link answers as a layer
// that offers nothing: no statement-layer state, no back-end table, no
// connection configuration, no transaction coordinator.
#pragma once
#include <sql.h>

#include <cstdint>

#include "odbc/contract/typed_value.h"
#include "odbc/env.h"

struct ColDesc;
struct Conn;
struct Stmt;
struct DrvBinding;
struct DrvConfigOps;

// What the IRD and IPD fields ask of a statement's description (the
// statement layer reads each part of it from the back end the first time).
enum class DescViewAsk {
    Count,        // count: the result columns the application sees
    Column,       // desc: result column n's description (0: the bookmark column)
    ColumnNames,  // desc: the same with its catalog, schema, table and base column names
    Param,        // desc: parameter n's description
    Overrides,    // overrides only
};

// A statement's description as the statement layer hands it out, valid until
// the statement's next call.
struct StmtDescView {
    uint16_t count;
    const ColDesc *desc;
    const TvOverrides *overrides;  // column attributes of the result (TV_Key -> TypedValue), or null
};

// The statement layer's part of a statement (exec/).  Each link that can
// fail answers 0 or an error number and leaves the statement's and the
// connection's diagnostics as they were (the back end's messages excepted).
struct StmtLayerOps {
    // Makes the statement layer's state of a new statement (Stmt::ex): 0, or
    // ERR_MEMORY_ALLOCATION (S1001).
    int (*Attach)(Stmt *s);
    // Frees that state with the statement's results and descriptions; the
    // statement is being freed.
    void (*Detach)(Stmt *s);
    // StmtClose (exec/statement.h): ends data at execution, resets the
    // position and closes an open result with the back end's cursor (not at
    // CLOSE_DETACH).
    Stmt *(*Close)(Stmt *s, CloseMode mode);
    // StmtBindCol and StmtBindParam (exec/statement.h), which descriptor
    // fields that bind reach.
    int (*BindCol)(Stmt *s, uint16_t col, int16_t cType, void *data, int64_t bufLen, SQLLEN *lenInd);
    int (*BindParam)(Stmt *s, uint16_t n, int16_t paramType, int16_t cType, int16_t sqlType, uint64_t columnSize,
                     int16_t digits, void *data, int64_t bufLen, SQLLEN *octetLengthPtr, SQLLEN *indicatorPtr);
    // StmtTypeInfoText (exec/statement.h): column 1, 4 or 5 of the
    // type-information row of an SQL type into a 256-byte buffer, "" for NULL.
    int (*TypeInfoText)(Conn *c, int column, int16_t sqlType, char *buf);
    // StmtDescribe (exec/statement.h): the part of the description asked for
    // into *view.
    int (*Describe)(Stmt *s, DescViewAsk ask, uint16_t n, StmtDescView *view);
    // StmtHoldsPartBlock (exec/statement.h): whether rows of the current
    // result block are still to be handed out.
    bool (*HoldsPartBlock)(const Stmt *s);
};

// The transaction-coordinator link for MS DTC enlistment (xa/: OleTx_*).
struct DtcLinkOps {
    // -1: no coordinator link can be made.
    int (*Init)();
    // Null: no dispenser can be made.
    void *(*CreateDispenser)(void *transaction, int serverHandle, int drvConn, DrvBinding *binding,
                             void *generalLock, void *callLock, const char *connectText);
    // The enlistment ends on a connection that stays: the dispenser gives
    // the connection back (its branch ends) and forgets it, then the handle
    // layer's reference is given up.  -1 for a null dispenser, else the
    // references the coordinator still holds.
    int (*ReleaseDispenser)(void *dispenser);
    int (*RMConnect)(void *dispenser);
    int (*RMEnlist)(void *dispenser);
    // The connection goes away: gives up the handle layer's reference as
    // ReleaseDispenser does; a dispenser the coordinator still holds no
    // longer reaches the connection (its later requests fail).
    int (*CloseDispenser)(void *dispenser);
    // Whether the dispenser's branch still waits for its outcome: 0 no (or
    // no dispenser), 1 yes in `transaction`, 2 yes in another transaction.
    int (*BranchOpen)(void *dispenser, void *transaction);
    // The process exits: gives up the handle layer's reference without
    // calling the back end or the coordinator.
    int (*DropDispenser)(void *dispenser);
};

struct CoreLinks {
    // Points a binding at the back end's table with the overlays in front
    // (cursor library, XA worker proxies).  0 or an error number.
    int (*BindOpTable)(DrvBinding *binding);
    // The back end's connection configuration (odbc/contract/drv_config.h).
    const DrvConfigOps *config;
    const StmtLayerOps *stmt;
    const DtcLinkOps *dtc;
};

// Takes the links (the assembly, before the first call); a null member
// keeps what the handle layer had.
void Core_SetLinks(const CoreLinks &links);
const CoreLinks &Core_Links();
