// SQLCancel.
#include "odbc/cancel.h"

#include "odbc/diag.h"
#include "odbc/dispatch.h"
#include "odbc/handles.h"
#include "odbc/layer_links.h"
#include "odbc/startup.h"
#include "odbc/stmt.h"
#include "odbc/trace.h"
#include "odbc/turn.h"

#include <new>

namespace {

// Has three outcomes. If the statement is the call its connection is busy with, the back end's
// cancel is asked, but only when the statement is executed and its binding has a Cancel without
// DRVB_FREES_PARAMS. Otherwise, if calls wait on the statement, they are ended. Otherwise the
// statement is closed with ERR_CANCEL_CLOSED_STATEMENT and SQL_SUCCESS_WITH_INFO.
SQLRETURN Cancel(SQLHSTMT hstmt)
{
    const uint32_t handle = HT_HandleIn(hstmt);
    if (!Core_IsInitialised()) {
        DIAG_NoteStartupFailure();
        return SQL_ERROR;
    }
    if (TR_IsOn())
        TR_Printf("\nSQLCancel hStmt=%lX", static_cast<unsigned long>(handle));
    // The API lock is held from the lookup to the return, so the statement found stays in the
    // handle table for every later step.
    PL_CsGuard api(API_Lock());
    auto *stmt = static_cast<Stmt *>(HT_Lookup(&StmtTable, handle));
    if (!stmt || stmt->typeTag != STMT_TAG) {
        if (TR_IsOn())
            TR_Printf("SQLCancel: returning SQL_INVALID_HANDLE");
        return SQL_INVALID_HANDLE;
    }
    Conn *conn = stmt->conn;
    // `busy` names the handle whose call holds the connection; only when it is this statement is
    // there a running call to cancel.
    if (conn && conn->busy.load() == static_cast<HandleHead *>(stmt)) {
        SQLRETURN rc = SQL_SUCCESS;
        const DrvBinding *b = stmt->binding;
        if (b && !(b->flags & DRVB_FREES_PARAMS) && stmt->state == STMT_EXECUTED && b->ops &&
            b->ops->Cancel) {
            int err = b->ops->Cancel(static_cast<int>(stmt->drvStmt));
            if (err != 0) {
                stmt->diag.errNum = err;
                rc = SQL_ERROR;
            }
        }
        // Data at execution ends whether or not the back end's cancel succeeded.
        stmt->daeState = DAE_NONE;
        if (TR_IsOn())
            TR_Printf("SQLCancel: returning %d", rc);
        return rc;
    }
    // A call on the statement that waits for its connection ends with
    // ERR_OPERATION_CANCELLED (S1008); the statement stays as it is.
    if (TURN_CancelWaiting(handle) > 0) {
        ERR_Clear(&stmt->diag);
        stmt->diag.errNum = ERR_OPERATION_CANCELLED;
        if (TR_IsOn())
            TR_Printf("SQLCancel: returning %d", SQL_SUCCESS);
        return SQL_SUCCESS;
    }
    // Nothing runs and nothing waits: the statement is closed through the handle layer's link. The
    // 01S05 warning is the only report.
    stmt->daeState = DAE_NONE;
    Core_Links().stmt->Close(stmt, CLOSE_NORMAL);
    stmt->diag.errNum = ERR_CANCEL_CLOSED_STATEMENT;
    if (TR_IsOn())
        TR_Printf("SQLCancel: returning SQL_SUCCESS_WITH_INFO");
    return SQL_SUCCESS_WITH_INFO;
}

}  // namespace

SQLRETURN API_Cancel(SQLHSTMT hstmt)
{
    // The statement may be inside a call on another thread: an exception's
    // report waits for this thread's next diagnostic read instead.
    try {
        return Cancel(hstmt);
    } catch (const std::bad_alloc &) {
        DIAG_NoteDispatchFailure("Memory allocation error: SQLCancel could not get the memory it needs");
    } catch (...) {
        DIAG_NoteDispatchFailure("Internal error: SQLCancel failed with an exception");
    }
    return SQL_ERROR;
}
