// The statement layer's links: what the handle layer calls in it.
#include <new>

#include "exec/st_internal.h"
#include "exec/st_setpos.h"
#include "odbc/layer_links.h"

namespace {

// Allocates the statement layer's execution state on the statement; the nothrow form turns an
// allocation failure into ERR_MEMORY_ALLOCATION rather than an exception.
int Attach(Stmt *s)
{
    s->ex = new (std::nothrow) StmtExec();
    return s->ex ? 0 : ERR_MEMORY_ALLOCATION;
}

// Releases results, column descriptions, overrides and SetPos state while `ex` still exists, then
// deletes it and leaves the pointer null.
void Detach(Stmt *s)
{
    StmtFreeResults(s);
    StmtFreeColDescs(s);
    StmtDropOverrides(s);
    StmtFreeSetPosState(s);
    delete s->ex;
    s->ex = nullptr;
}

// Aggregate initialisation: the entries must stay in the order of StmtLayerOps' members.
const StmtLayerOps kExecLayer = {Attach, Detach, StmtClose, StmtBindCol,
                                 StmtBindParam, StmtTypeInfoText, StmtDescribe, StmtHoldsPartBlock};

} // namespace

const StmtLayerOps *StmtLayerLinks() { return &kExecLayer; }
