// Connection objects.
#include "odbc/conn.h"

#include <cstdlib>
#include <new>

#include "odbc/contract/err_report.h"
#include "odbc/connattr.h"
#include "odbc/desc.h"
#include "odbc/dispatch.h"
#include "odbc/contract/drv_items.h"
#include "odbc/handles.h"
#include "odbc/layer_links.h"
#include "odbc/startup.h"
#include "odbc/stmt.h"
#include "odbc/trace.h"

namespace {

// Queues every text of a back-end delivery and frees it.
int QueueReport(ErrQueue *q, ErrReport &report)
{
    // Every non-null text is freed, whether or not ERR_Push took it. The count holds only the
    // accepted ones, and each text gets the report's firstNative.
    int queued = 0;
    for (uint32_t i = 0; i < report.count; ++i) {
        if (report.texts && report.texts[i]) {
            if (ERR_Push(q, report.texts[i], report.firstNative))
                ++queued;
            std::free(report.texts[i]);
        }
    }
    std::free(report.texts);
    // The report is emptied so the caller holds no pointers to the freed texts.
    report = ErrReport{};
    return queued;
}

// Whether a statement or descriptor may be allocated on the connection: an
// output pointer (HY009) and an open connection (08003).  Clears *out.
bool MayAllocChild(Conn *conn, SQLHANDLE *out)
{
    // Null output pointer: HY009, reported before *out is touched.
    if (!out) {
        conn->diag.errNum = ERR_INVALID_ARGUMENT;
        return false;
    }
    *out = nullptr;
    // Runs after *out is cleared, so a closed connection hands back a null handle.
    if (conn->state != CONN_CONNECTED) {
        conn->diag.errNum = ERR_CONNECTION_NOT_OPEN;
        return false;
    }
    return true;
}

// Enters a new statement or descriptor into its handle table and hands its
// handle out; when the table refuses it, frees it and posts the table's error.
template <class T, class Release>
SQLRETURN HandOutChild(Conn *conn, HandleTable *table, T *child, Release release, SQLHANDLE *out)
{
    // If HT_Insert refuses, `release` frees the child so nothing leaks. The handle is stored on
    // the child before it goes to the application.
    uint32_t handle = 0;
    int rc = HT_Insert(table, &handle, child);
    if (rc != 0) {
        release(child);
        conn->diag.errNum = rc;
        return SQL_ERROR;
    }
    child->handle = handle;
    *out = HT_HandleOut(handle);
    return SQL_SUCCESS;
}

// Queues on q the back end's messages of one of its handles (the connection
// or the environment it opened).  Number of texts queued.
int FetchReport(Conn *conn, uint32_t drvHandle, ErrQueue *q)
{
    // No back end, no GetErrors, or a failing GetErrors each queue nothing and answer 0.
    if (!conn->binding.ops || !conn->binding.ops->GetErrors)
        return 0;
    ErrReport report{};
    if (conn->binding.ops->GetErrors(static_cast<int>(drvHandle), &report) != 0)
        return 0;
    return QueueReport(q, report);
}

// The ODBC 2 and ODBC 3 statement allocations share this. HStmtAlloc reports its failure through
// `err`, which becomes the connection's number.
SQLRETURN AllocStmtImpl(Conn *conn, SQLHANDLE *out)
{
    if (!MayAllocChild(conn, out))
        return SQL_ERROR;
    int err = 0;
    Stmt *stmt = HStmtAlloc(conn, &err);
    if (!stmt) {
        conn->diag.errNum = err;
        return SQL_ERROR;
    }
    return HandOutChild(conn, &StmtTable, stmt, [](Stmt *s) { HStmtFree(s); }, out);
}

// The connection is freed only when ConnClose succeeds. On failure it stays allocated with the
// close's error number for the application to read.
SQLRETURN FreeConnImpl(Conn *conn)
{
    int rc = ConnClose(conn);
    if (rc != 0) {
        conn->diag.errNum = rc;
        return SQL_ERROR;
    }
    ConnFree(conn);
    return SQL_SUCCESS;
}

} // namespace

// The new connection goes to the head of the environment's list. Its id comes from the counter
// after the increment, so the first connection gets 1. The defaults are a 120-second login timeout
// and autocommit on.
Conn *ConnAlloc(Envr *env)
{
    Conn *conn = new (std::nothrow) Conn();
    if (!conn) {
        env->diag.errNum = ERR_MEMORY_ALLOCATION;
        return nullptr;
    }
    conn->typeTag = CONN_TAG;
    conn->env = env;
    conn->next = env->conns;
    env->conns = conn;
    conn->state = CONN_ALLOCATED;
    conn->loginTimeout = 120;
    conn->flags = CN_AUTOCOMMIT;
    conn->id = static_cast<uint32_t>(++env->connCounter);
    CUR_OptionsInit(&conn->stmtDefaults);
    return conn;
}

// Only a connected connection talks to the back end. The statement loop ends only because freeing
// a statement removes it from conn->stmts.
int ConnClose(Conn *conn, CloseMode mode)
{
    if (conn->state == CONN_CONNECTED) {
        while (Stmt *s = conn->stmts) {
            Core_Links().stmt->Close(s, mode);
            HStmtFree(s, mode);
        }
        // CLOSE_DETACH drops the dispenser without calling out. A positive count at CLOSE_NORMAL
        // returns ERR_INVALID_TRANSACTION_STATE, and the connection stays CONN_CONNECTED.
        if (void *dispenser = conn->dtcDispenser) {
            // At process exit the dispenser is let go without calling out.
            const DtcLinkOps *dtc = Core_Links().dtc;
            int released = mode == CLOSE_DETACH ? dtc->DropDispenser(dispenser)
                                                : dtc->CloseDispenser(dispenser);
            conn->dtcDispenser = nullptr;
            conn->dtcEnlisted = 0;
            if (released > 0 && mode == CLOSE_NORMAL)
                return ERR_INVALID_TRANSACTION_STATE;
        }
        // Disconnect and EnvClose run only at CLOSE_NORMAL. A missing Disconnect counts as
        // success. A refused one queues the back end's messages and returns while the state is
        // still connected.
        if (mode == CLOSE_NORMAL && conn->binding.ops) {
            int rc = conn->binding.ops->Disconnect ? conn->binding.ops->Disconnect(static_cast<int>(conn->drvConn)) : 0;
            if (rc != 0) {
                ConnFetchMessages(conn, nullptr);
                return rc;
            }
            if (conn->binding.ops->EnvClose)
                conn->binding.ops->EnvClose(static_cast<int>(conn->serverHandle));
        }
        conn->state = CONN_ALLOCATED;
        conn->serverHandle = 0;
        conn->drvConn = 0;
    }
    // Runs in every state, including a connection that was never connected: the conversion table,
    // info cache and owned descriptors are cleared.
    conn->convTable = DrvConvTable{};
    InfoCacheReset(&conn->infoCache);
    DescFreeOwnedBy(conn);
    return 0;
}

// Each text is freed and nulled, so a second call frees nothing twice.
void ConnFreeStrings(Conn *conn)
{
    char **texts[] = {&conn->dsn, &conn->uid, &conn->pwd, &conn->cn_dbpath, &conn->cn_dbopts,
                      &conn->cn_dbhost, &conn->port, &conn->cn_svtype, &conn->serverText};
    for (char **t : texts) {
        std::free(*t);
        *t = nullptr;
    }
}

// Unlinks and marks the connection but does not release its memory; ConnRelease does that
// afterwards. The FREED_TAG makes later tag checks reject the object.
void ConnFree(Conn *conn)
{
    PL_CsGuard api(API_Lock());
    // Whatever a failed close left behind goes with the connection, so that
    // nothing keeps pointing at it once its memory is released.
    while (Stmt *s = conn->stmts)
        HStmtFree(s, CLOSE_DETACH);
    DescFreeOwnedBy(conn);
    ConnFreeStrings(conn);
    ConnFreeAttrTexts(conn);
    InfoCacheReset(&conn->infoCache);
    std::free(conn->appName);
    conn->appName = nullptr;
    if (Envr *env = conn->env) {
        // Walks the list by pointer-to-link, so removing the head and removing an inner node are
        // the same step.
        for (Conn **p = &env->conns; *p; p = &(*p)->next) {
            if (*p == conn) {
                *p = conn->next;
                break;
            }
        }
    }
    ERR_FreeMsgs(&conn->diag);
    conn->typeTag = FREED_TAG;
    conn->state = CONN_FREED;
    if (conn->handle)
        HT_Remove(&ConnTable, static_cast<uint32_t>(conn->handle));
}

void ConnRelease(Conn *conn) { delete conn; }

void ConnPushError(Conn *conn, const char *text, int32_t native) { ERR_Push(&conn->diag, text, native); }

char *ConnPopError(Conn *conn, int32_t *native) { return ERR_Pop(&conn->diag, native); }

// Messages go to the statement's queue when one is given, else to the connection's.
int ConnFetchMessages(Conn *conn, Stmt *stmt)
{
    return FetchReport(conn, conn->drvConn, stmt ? &stmt->diag : &conn->diag);
}

// serverHandle is the environment the back end opened for this connection, so these are
// environment-level messages.
int ConnFetchServerMessages(Conn *conn)
{
    return FetchReport(conn, conn->serverHandle, &conn->diag);
}

int ConnDrvSetOption(Conn *conn, int code, void *value)
{
    const DrvOpTable *ops = conn->binding.ops;
    if (!ops || !ops->SetOption)
        return ERR_NOT_CAPABLE;
    return ops->SetOption(static_cast<int>(conn->drvConn), code, value);
}

// The value is passed by the address of a local under DrvInt's form of the item code.
int ConnDrvSetInt(Conn *conn, int item, int32_t value) { return ConnDrvSetOption(conn, DrvInt(item), &value); }

// Scroll cursors count as built only when the connection has them and the matching fetch exists:
// ScrollFetch with cn_hasDynMixCurs, else ExtendedFetch.
bool ConnScrollCursorsBuilt(const Conn *conn)
{
    if (!conn || !conn->cn_hasScrlCurs || !conn->binding.ops)
        return false;
    const DrvOpTable *ops = conn->binding.ops;
    return conn->cn_hasDynMixCurs ? ops->ScrollFetch != nullptr : ops->ExtendedFetch != nullptr;
}

// The answer's length is discarded. No GetInfo answers ERR_FUNCTION_NOT_SUPPORTED, which callers
// map to their own numbers.
int ConnDrvGetInfo(Conn *conn, int code, void *buf, int16_t size)
{
    const DrvOpTable *ops = conn->binding.ops;
    if (!ops || !ops->GetInfo)
        return ERR_FUNCTION_NOT_SUPPORTED;
    int16_t len = 0;
    return ops->GetInfo(static_cast<int>(conn->drvConn), code, buf, size, &len);
}

// An unknown type answers ERR_INVALID_TRANSACTION_CODE. A missing Commit or Rollback answers
// ERR_NOT_CAPABLE.
SQLRETURN ConnTransact(Conn *conn, SQLUSMALLINT type)
{
    if (TR_IsOn())
        TR_Printf("%s", type == SQL_COMMIT ? "[Commit]" : "[Rollback]");
    if (conn->state != CONN_CONNECTED) {
        conn->diag.errNum = ERR_CONNECTION_NOT_OPEN;
        return SQL_ERROR;
    }
    int (*op)(int) = nullptr;
    if (type == SQL_COMMIT)
        op = conn->binding.ops ? conn->binding.ops->Commit : nullptr;
    else if (type == SQL_ROLLBACK)
        op = conn->binding.ops ? conn->binding.ops->Rollback : nullptr;
    else {
        conn->diag.errNum = ERR_INVALID_TRANSACTION_CODE;
        return SQL_ERROR;
    }
    int rc = op ? op(static_cast<int>(conn->drvConn)) : ERR_NOT_CAPABLE;
    // Set even on success, so a 0 here clears an earlier number.
    conn->diag.errNum = rc;
    if (rc != 0) {
        ConnFetchMessages(conn, nullptr);
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}

SQLRETURN CN_AllocStmt(Conn *conn, SQLHSTMT *out) { return AllocStmtImpl(conn, out); }
SQLRETURN CN_AllocHandleStmt(Conn *conn, SQLHANDLE *out) { return AllocStmtImpl(conn, out); }

// A user descriptor owned by the connection. If the handle table refuses it, DescFree releases it.
SQLRETURN CN_AllocHandleDesc(Conn *conn, SQLHANDLE *out)
{
    if (!MayAllocChild(conn, out))
        return SQL_ERROR;
    Desc *desc = DescAlloc(DK_USER, DA_EXPLICIT, nullptr, conn);
    if (!desc) {
        conn->diag.errNum = ERR_MEMORY_ALLOCATION;
        return SQL_ERROR;
    }
    return HandOutChild(conn, &DescTable, desc, DescFree, out);
}

SQLRETURN CN_FreeConnect(Conn *conn) { return FreeConnImpl(conn); }
SQLRETURN CN_FreeHandle(Conn *conn) { return FreeConnImpl(conn); }
SQLRETURN CN_Transact(Conn *conn, SQLUSMALLINT type) { return ConnTransact(conn, type); }
