// The one fork() gate: one pthread_atfork registration that runs the
// handlers of every part that joined it.
#include "platform/fork_gate.h"

#include <pthread.h>

namespace {

struct ForkMember {
    PL_ForkHandler prepare;
    PL_ForkHandler parent;
    PL_ForkHandler child;
};

// Room for every part that joins (the log and the VM service today).
constexpr int kMaxMembers = 8;

// Statically initialised and never destroyed: the library may join while
// it loads, before any constructor of its own ran, and a fork may come
// while the process exits.  The lock is held from the prepare handler to
// the parent's or the child's, so a member joins wholly before or after a
// fork; in the child the forking thread, which holds it, lets it go.
pthread_mutex_t g_joinLock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_registerOnce = PTHREAD_ONCE_INIT;
bool g_registered = false;
ForkMember g_members[kMaxMembers];
int g_joined = 0;

void prepareAll()
{
    pthread_mutex_lock(&g_joinLock);
    for (int i = g_joined; i-- > 0;) {
        if (g_members[i].prepare)
            g_members[i].prepare();
    }
}

void parentAll()
{
    for (int i = 0; i < g_joined; ++i) {
        if (g_members[i].parent)
            g_members[i].parent();
    }
    pthread_mutex_unlock(&g_joinLock);
}

void childAll()
{
    for (int i = 0; i < g_joined; ++i) {
        if (g_members[i].child)
            g_members[i].child();
    }
    pthread_mutex_unlock(&g_joinLock);
}

// Outside the join lock: fork() runs the prepare handlers under the C
// library's own lock of its handler list, which pthread_atfork takes too.
void registerGate() { g_registered = pthread_atfork(prepareAll, parentAll, childAll) == 0; }

}  // namespace

bool PL_JoinForkGate(PL_ForkHandler prepare, PL_ForkHandler parent, PL_ForkHandler child)
{
    pthread_once(&g_registerOnce, registerGate);
    if (!g_registered)
        return false;
    pthread_mutex_lock(&g_joinLock);
    const bool room = g_joined < kMaxMembers;
    if (room)
        g_members[g_joined++] = ForkMember{prepare, parent, child};
    pthread_mutex_unlock(&g_joinLock);
    return room;
}
