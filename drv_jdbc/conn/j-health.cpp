// The connection's state after an operation: out of Java heap, session gone.
#include "drv_jdbc/core/j-health.h"

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/core/j-stmt.h"
#include "util/log.h"

#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#define SRC LOG_SOURCE

namespace {
// SQLSTATEs by which the JDBC driver and the server say that the session is
// gone: the link failed, or the server ended the session (administrator
// command, crash of another server process, shut-down).
const char *const kLinkLost[] = {"08006", "57P01", "57P02", "57P03"};
// The JDBC driver's answer on a connection it closed by itself.
const char kClosed[] = "08003";
const char kLinkFailure[] = "08S01";

bool isLinkLost(const char *state)
{
    for (const char *s : kLinkLost)
        if (strcmp(state, s) == 0)
            return true;
    return false;
}

void setState(ErrRec *rec, const char *state)
{
    char *copy = strdup(state);
    if (!copy)
        return;
    free(rec->sqlState);
    rec->sqlState = copy;
}

// The JDBC driver's link-failure states become 08S01; its first "closed"
// answer on the connection too.  A call whose first record is 08S01 has told
// the application that the session is gone.
void noteSessionLoss(DrvConn *c, ErrChain *chain)
{
    for (ErrRec *r = chain->first; r; r = r->next) {
        if (!r->sqlState)
            continue;
        if (isLinkLost(r->sqlState) || (!c->sessionLossReported && strcmp(r->sqlState, kClosed) == 0))
            setState(r, kLinkFailure);
    }
    if (chain->first && chain->first->sqlState && strcmp(chain->first->sqlState, kLinkFailure) == 0)
        c->sessionLossReported = 1;
}

// After an OutOfMemoryError: the statement's result goes (its rows may be
// what fills the heap) and the connection is put back in step with the
// server, or closed when it cannot be.
void recover(DrvConn *c, DrvStmt *s, ErrChain *chain)
{
    ErrChainHold hold(chain);
    JNIEnv *env = c->env;
    if (s)
        closeResultSet(s);
    const ResultDrainRefs *drain = jc_ResultDrain(env);
    if (!c->connection)
        return;
    if (!drain) {
        // Closed, so that no later call reads what the failed one left.
        jc_CallVoidMethod(env, c->connection, nullptr, "close", "()V");
        jc_ClearException(env);
        return;
    }
    jboolean inStep = env->CallStaticBooleanMethod(drain->cls, drain->drain, c->connection.get());
    if (jc_ClearException(env) || !inStep)
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "the connection could not be put back in step with the server");
}

// Whether the server has ended the connection's socket: the peer's end of
// the stream or a reset, found by the kernel, with no request sent.  A
// descriptor that is no longer the connection's socket answers nothing.
bool socketEnded(const DrvConn *c)
{
    struct stat st {};
    if (c->socketFd < 0 || fstat(c->socketFd, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        static_cast<uint64_t>(st.st_ino) != c->socketInode)
        return false;
    pollfd p{c->socketFd, POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
} // namespace

bool jc_ConnectionDead(DrvConn *c)
{
    if (!c->connection || c->sessionLossReported || socketEnded(c))
        return true;
    uint8_t closed = 1;
    if (jc_CallBooleanMethod(c->env, c->connection, nullptr, "isClosed", "()Z", &closed) != 0)
        jc_ClearException(c->env);
    return closed != 0;
}

bool jc_SessionGone(const char *state)
{
    return state && (strncmp(state, "08", 2) == 0 || isLinkLost(state));
}

void jc_AfterCall(DrvConn *c, DrvStmt *s, ErrChain *chain)
{
    if (!c)
        return;
    if (jc_TakeOutOfMemory())
        recover(c, s, chain);
    noteSessionLoss(c, chain);
    if (jc_ClearException(c->env))
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "a Java exception was left pending");
}
