// Turns on a connection: the queue of waiting calls and the hand-over.
#include "odbc/turn.h"

#include <mutex>
#include <thread>

#include "odbc/dispatch.h"
#include "odbc/handles.h"

namespace {

constexpr uint32_t kHeld = 1;    // a call has the turn
constexpr uint32_t kWaiter = 2;  // one call waiting

// The waiting calls of every connection, oldest first (API lock).
TurnWaiter *g_first = nullptr;
TurnWaiter *g_last = nullptr;
// What a waiting thread sleeps on; its outcome is written under it.
std::mutex g_wakeMutex;

void Append(TurnWaiter *w)
{
    w->prev = g_last;
    w->next = nullptr;
    (g_last ? g_last->next : g_first) = w;
    g_last = w;
}

void Unlink(TurnWaiter *w)
{
    (w->prev ? w->prev->next : g_first) = w->next;
    (w->next ? w->next->prev : g_last) = w->prev;
    w->prev = w->next = nullptr;
}

// Ends a wait; the waiter's stack may go as soon as the mutex is left.
void Wake(TurnWaiter *w, int outcome)
{
    std::lock_guard<std::mutex> held(g_wakeMutex);
    w->outcome = outcome;
    w->wake.notify_one();
}

// API lock held, and either the caller has the connection's turn or nobody
// has it: the turn goes to the oldest call waiting for the connection, or
// the connection becomes free.  Nobody else changes the word meanwhile: the
// only change made without the API lock is the free hand-back of the call
// that has the turn.
void GiveToNext(Conn *conn)
{
    TurnWaiter *w = g_first;
    while (w && w->conn != conn)
        w = w->next;
    conn->busy.store(nullptr, std::memory_order_release);
    if (!w) {
        conn->turn.store(conn->turn.load() & ~kHeld);
        return;
    }
    Unlink(w);
    conn->turn.store((conn->turn.load() - kWaiter) | kHeld);
    conn->busyThread = w->thread;
    Wake(w, TURN_GIVEN);
}

} // namespace

bool TURN_Occupied(const Conn *conn) { return conn->turn.load() != 0; }

bool TURN_HeldByCaller(const Conn *conn)
{
    return (conn->turn.load() & kHeld) && conn->busy.load() && conn->busyThread == std::this_thread::get_id();
}

bool TURN_TryTake(Conn *conn, HandleHead *object)
{
    uint32_t free = 0;
    if (!conn->turn.compare_exchange_strong(free, kHeld))
        return false;
    TURN_Mark(conn, object);
    return true;
}

void TURN_Mark(Conn *conn, HandleHead *object)
{
    conn->busyThread = std::this_thread::get_id();
    conn->busy.store(object, std::memory_order_release);
}

int TURN_Wait(TurnWaiter *w)
{
    w->thread = std::this_thread::get_id();
    w->outcome = TURN_WAITING;
    Append(w);
    // The call that had the turn may have left between the caller's look and
    // this queueing: then nobody hands the turn over, and this does.
    if (!(w->conn->turn.fetch_add(kWaiter) & kHeld))
        GiveToNext(w->conn);
    PL_CriticalSection &api = API_Lock();
    api.Leave();
    {
        std::unique_lock<std::mutex> held(g_wakeMutex);
        w->wake.wait(held, [w] { return w->outcome != TURN_WAITING; });
    }
    api.Enter();
    return w->outcome;
}

int TURN_CancelWaiting(uint32_t stmtHandle)
{
    int ended = 0;
    for (TurnWaiter *w = g_first; w;) {
        TurnWaiter *next = w->next;
        if (w->kind == HK_STMT && w->handle == stmtHandle) {
            Unlink(w);
            w->conn->turn.fetch_sub(kWaiter);
            Wake(w, TURN_CANCELLED);
            ++ended;
        }
        w = next;
    }
    return ended;
}

void TURN_Forget(Conn *conn)
{
    for (TurnWaiter *w = g_first; w;) {
        TurnWaiter *next = w->next;
        if (w->conn == conn) {
            Unlink(w);
            Wake(w, TURN_LOOK_AGAIN);
        }
        w = next;
    }
}

void TURN_End(Conn *conn)
{
    conn->busy.store(nullptr, std::memory_order_release);
    uint32_t alone = kHeld;
    if (conn->turn.compare_exchange_strong(alone, 0))
        return;
    // Calls wait: the connection stays held until the oldest has the turn.
    PL_CsGuard api(API_Lock());
    GiveToNext(conn);
}
