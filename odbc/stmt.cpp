// Statement objects.
#include "odbc/stmt.h"

#include <new>

#include "odbc/conn.h"
#include "odbc/desc.h"
#include "odbc/dispatch.h"
#include "odbc/handles.h"
#include "odbc/layer_links.h"
#include "odbc/startup.h"
#include "odbc/stmtattr.h"
#include "odbc/stmt_bind.h"
#include "odbc/trace.h"

namespace {

void Unlink(Stmt *stmt)
{
    if (!stmt->conn)
        return;
    // Walks through a pointer to each next field, so the head and an entry in the middle are
    // removed the same way; a statement that is not in the list is left alone.
    for (Stmt **p = &stmt->conn->stmts; *p; p = &(*p)->next) {
        if (*p == stmt) {
            *p = stmt->next;
            return;
        }
    }
}

// Makes the four implicit descriptors; all or none.  0 or the error number.
int MakeImplicitDescs(Stmt *stmt)
{
    const int16_t kinds[] = {DK_ARD, DK_APD, DK_IRD, DK_IPD};
    Desc *made[4] = {};
    uint32_t handles[4] = {};
    for (int i = 0; i < 4; ++i) {
        made[i] = DescAlloc(kinds[i], DA_IMPLICIT, stmt, nullptr);
        int rc = made[i] ? HT_Insert(&DescTable, &handles[i], made[i]) : ERR_MEMORY_ALLOCATION;
        if (rc != 0) {
            // Frees every descriptor made so far, including the one whose insert failed. It also
            // clears the statement's descriptor pointers so that none of them still reaches freed
            // memory.
            for (int j = 0; j <= i; ++j)
                if (made[j])
                    DescFree(made[j]);
            stmt->ardImplicit = stmt->apdImplicit = stmt->ard = stmt->apd = nullptr;
            stmt->ird = stmt->ipd = nullptr;
            return rc;
        }
        made[i]->handle = handles[i];
    }
    return 0;
}

// Frees the record with the statement layer's part of it (a record that
// never became a statement, or one being freed).
void DiscardRecord(Stmt *stmt)
{
    // Detach runs before delete because the statement layer's state belongs to the record.
    Core_Links().stmt->Detach(stmt);
    delete stmt;
}

} // namespace

Stmt *HStmtAlloc(Conn *conn, int *err)
{
    Stmt *stmt = new (std::nothrow) Stmt();
    // A failed Attach deletes the record without Detach, since no statement-layer state was made.
    if (!stmt || Core_Links().stmt->Attach(stmt) != 0) {
        delete stmt;
        *err = ERR_MEMORY_ALLOCATION;
        return nullptr;
    }
    int drvStmt = 0;
    // A binding with no AllocStmt answers ERR_NOT_CAPABLE, which is handed back through err.
    int rc = conn->binding.ops && conn->binding.ops->AllocStmt
                 ? conn->binding.ops->AllocStmt(static_cast<int>(conn->drvConn), &drvStmt)
                 : ERR_NOT_CAPABLE;
    if (rc != 0) {
        if (TR_IsOn())
            TR_Printf("Unable to allocate statement handle");
        DiscardRecord(stmt);
        *err = rc;
        return nullptr;
    }
    stmt->typeTag = STMT_TAG;
    stmt->conn = conn;
    stmt->binding = &conn->binding;
    stmt->drvStmt = static_cast<uint32_t>(drvStmt);
    // The record is linked at the head of the connection's list before the steps that can still
    // fail, which is why the failure path below unlinks it.
    stmt->next = conn->stmts;
    conn->stmts = stmt;
    stmt->state = STMT_ALLOCATED;
    stmt->id = static_cast<uint32_t>(++conn->stmtCounter);
    stmt->queryTimeout = conn->queryTimeout;
    stmt->maxLength = conn->maxLength;
    stmt->maxRows = conn->maxRows;
    stmt->bindType = conn->bindType;
    stmt->noScan = conn->noScan;
    stmt->paramsetSize = 1;
    stmt->asyncEnable = conn->asyncEnable;
    stmt->metadataId = conn->metadataId;
    if (conn->cn_needbind)
        stmt->flags |= ST_NEEDBIND;
    rc = CUR_StateInitFromConn(&stmt->cursor, stmt->drvStmt, conn->drvConn, &conn->binding, stmt,
                               &conn->stmtDefaults);
    if (rc == 0)
        rc = MakeImplicitDescs(stmt);
    // A failure in either the cursor state or the implicit descriptors releases the back-end
    // statement, unlinks the record and marks it freed before discarding it.
    if (rc != 0) {
        *err = rc;
        // The back-end statement made above is released with the record.
        if (conn->binding.ops && conn->binding.ops->FreeStmt)
            conn->binding.ops->FreeStmt(drvStmt);
        Unlink(stmt);
        stmt->typeTag = FREED_TAG;
        DiscardRecord(stmt);
        return nullptr;
    }
    HStmtApplyConnDefaults(stmt);
    return stmt;
}

int HStmtFree(Stmt *stmt, CloseMode mode)
{
    // Bindings are dropped before the implicit descriptors are freed. ard and apd may point at
    // explicit descriptors, which are not freed here; their pointers are only cleared.
    HStmtUnbindCols(stmt);
    HStmtResetParams(stmt);
    Desc *implicit[] = {stmt->ardImplicit, stmt->ird, stmt->apdImplicit, stmt->ipd};
    for (Desc *d : implicit)
        if (d)
            DescFree(d);
    stmt->ardImplicit = stmt->apdImplicit = stmt->ard = stmt->apd = stmt->ird = stmt->ipd = nullptr;
    // Only CLOSE_NORMAL frees the back-end statement; any other mode leaves the back end
    // untouched.
    if (mode == CLOSE_NORMAL && stmt->binding && stmt->binding->ops && stmt->binding->ops->FreeStmt)
        stmt->binding->ops->FreeStmt(static_cast<int>(stmt->drvStmt));
    CUR_StateFree(&stmt->cursor);
    // The guard is held until the record is deleted, so it covers the list, the diagnostics and
    // the handle table.
    PL_CsGuard api(API_Lock());
    Unlink(stmt);
    ERR_FreeMsgs(&stmt->diag);
    // A lookup that still finds the handle rejects the record by this tag.
    stmt->typeTag = FREED_TAG;
    stmt->state = STMT_FREED;
    if (stmt->handle)
        HT_Remove(&StmtTable, static_cast<uint32_t>(stmt->handle));
    DiscardRecord(stmt);
    return 0;
}

void HStmtPushError(Stmt *stmt, const char *text, int32_t native) { ERR_Push(&stmt->diag, text, native); }

char *HStmtPopError(Stmt *stmt, int32_t *native) { return ERR_Pop(&stmt->diag, native); }

Stmt *HStmtLookup(SQLHSTMT handle)
{
    auto *stmt = static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(handle)));
    if (!stmt || stmt->typeTag != STMT_TAG)
        return nullptr;
    // Each lookup clears the error number, so the value ST_FreeStmt tests afterwards comes from
    // this call alone.
    stmt->diag.errNum = ERR_NONE;
    return stmt;
}

SQLRETURN ST_FreeHandle(Stmt *stmt)
{
    Core_Links().stmt->Close(stmt, CLOSE_NORMAL);
    HStmtFree(stmt);
    return SQL_SUCCESS;
}

SQLRETURN ST_FreeStmt(Stmt *stmt, SQLUSMALLINT option)
{
    switch (option) {
    case SQL_CLOSE:
        Core_Links().stmt->Close(stmt, CLOSE_NORMAL);
        break;
    case SQL_DROP:
        Core_Links().stmt->Close(stmt, CLOSE_NORMAL);
        // The statement no longer exists after HStmtFree, so SQL_DROP returns at once instead of
        // reading its error number.
        HStmtFree(stmt);
        return SQL_SUCCESS;
    case SQL_UNBIND:
        HStmtUnbindCols(stmt);
        break;
    case SQL_RESET_PARAMS:
        HStmtResetParams(stmt);
        break;
    default:
        stmt->diag.errNum = ERR_OPTION_TYPE_RANGE;
        return SQL_ERROR;
    }
    // A close, an unbind or a reset may have set an error number, and any such number makes the
    // call SQL_ERROR.
    return stmt->diag.errNum != ERR_NONE ? SQL_ERROR : SQL_SUCCESS;
}
