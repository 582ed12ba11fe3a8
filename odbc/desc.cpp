// Descriptor objects.
#include "odbc/desc.h"

#include <new>

#include "odbc/desc_field.h"
#include "odbc/desc_rec.h"
#include "odbc/dispatch.h"
#include "odbc/handles.h"
#include "odbc/startup.h"

// Creates a descriptor with array size 1 and its initial records, returning null with nothing
// registered if allocation or DescInitRecs fails. An implicit descriptor needs a non-null stmt and
// fills the statement slot its kind names; an ARD or APD becomes both current and implicit, the
// latter being what DescFree falls back to.
Desc *DescAlloc(int16_t kind, int16_t allocType, Stmt *stmt, Conn *conn)
{
    Desc *d = new (std::nothrow) Desc();
    if (!d)
        return nullptr;
    d->typeTag = DESC_TAG;
    d->kind = kind;
    d->allocType = allocType;
    d->arraySize = 1;
    if (DescInitRecs(d) != 0) {
        delete d;
        return nullptr;
    }
    if (allocType == DA_IMPLICIT) {
        d->stmt = stmt;
        switch (kind) {
        case DK_IRD: stmt->ird = d; break;
        case DK_IPD: stmt->ipd = d; break;
        case DK_ARD: stmt->ardImplicit = stmt->ard = d; break;
        case DK_APD: stmt->apdImplicit = stmt->apd = d; break;
        default: break;
        }
    } else {
        d->conn = conn;
    }
    return d;
}

// Records are freed only after every statement has been moved off this descriptor, and the tag
// becomes FREED_TAG before the handle leaves the table, so lookups checking for DESC_TAG reject it
// from then on.
void DescFree(Desc *desc)
{
    // Statements using an explicit descriptor go back to their implicit
    // ones and follow them: its buffers are no longer written.
    if (desc->allocType == DA_EXPLICIT && desc->conn) {
        for (Stmt *s = desc->conn->stmts; s; s = s->next) {
            if (s->ard == desc) {
                s->ard = s->ardImplicit;
                if (s->ard)
                    HStmtApplyARD(s, s->ard);
            }
            if (s->apd == desc) {
                s->apd = s->apdImplicit;
                if (s->apd)
                    HStmtApplyAPD(s, s->apd);
            }
        }
    }
    DescFreeRecs(desc);
    PL_CsGuard api(API_Lock());
    ERR_FreeMsgs(&desc->diag);
    desc->typeTag = FREED_TAG;
    if (desc->handle)
        HT_Remove(&DescTable, static_cast<uint32_t>(desc->handle));
    delete desc;
}

void DescFreeOwnedBy(Conn *conn)
{
    // One at a time: freeing changes the table being walked.
    for (;;) {
        Desc *found = nullptr;
        {
            // The guard covers only the scan; DescFree runs after it, since DescFree removes the
            // handle from this same table. Each pass rescans from slot 0, and the loop ends on the
            // first pass that finds nothing.
            HT_Guard held(&DescTable);
            for (uint32_t i = 0; i < DescTable.capacity && !found; ++i) {
                const HtSlot &slot = DescTable.slots[i];
                auto *d = static_cast<Desc *>(slot.object);
                if (slot.tag && d && d->typeTag == DESC_TAG && d->allocType == DA_EXPLICIT &&
                    d->conn == conn)
                    found = d;
            }
        }
        if (!found)
            return;
        DescFree(found);
    }
}

char *DescPopError(Desc *desc, int32_t *native) { return ERR_Pop(&desc->diag, native); }

// Only an explicit descriptor can be freed here; an implicit one stays with its statement and the
// call fails with ERR_AUTO_DESCRIPTOR_USE on the descriptor's diagnostics.
SQLRETURN DS_FreeHandle(Desc *desc)
{
    if (desc->allocType == DA_IMPLICIT) {
        desc->diag.errNum = ERR_AUTO_DESCRIPTOR_USE;
        return SQL_ERROR;
    }
    DescFree(desc);
    return SQL_SUCCESS;
}
