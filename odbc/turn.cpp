// Turns on a connection: the queue of waiting calls and the hand-over.
#include "odbc/turn.h"

#include <atomic>
#include <chrono>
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
// Wakes of a waiting call to take a free connection.
std::atomic<uint64_t> g_tryWakes{0};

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

// A wake to take the connection that the waiter has not yet acted on.
bool WokenToTry(TurnWaiter *w)
{
    std::lock_guard<std::mutex> held(g_wakeMutex);
    return w->outcome == TURN_TRY;
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

TurnWaiter *OldestFor(const Conn *conn)
{
    TurnWaiter *w = g_first;
    while (w && w->conn != conn)
        w = w->next;
    return w;
}

// API lock held: the waiting call has the connection's turn now.
void Hand(Conn *conn, TurnWaiter *w)
{
    Unlink(w);
    if (conn->turnTrying == w)
        conn->turnTrying = nullptr;
    conn->turnPasses = 0;
    conn->turn.store((conn->turn.load() - kWaiter) | kHeld);
    conn->busyThread = w->thread;
}

// API lock held, and either the caller has the connection's turn or nobody
// has it: the turn goes to the oldest call waiting for the connection, or
// the connection becomes free.  Nobody else changes the word meanwhile: the
// only change made without the API lock is the free hand-back of the call
// that has the turn.
void GiveToNext(Conn *conn)
{
    TurnWaiter *w = OldestFor(conn);
    conn->busy.store(nullptr, std::memory_order_release);
    if (!w) {
        conn->turn.store(conn->turn.load() & ~kHeld);
        return;
    }
    Hand(conn, w);
    Wake(w, TURN_GIVEN);
}

} // namespace

uint64_t TURN_TryWakes() { return g_tryWakes.load(std::memory_order_relaxed); }

bool TURN_Occupied(const Conn *conn) { return conn->turn.load() != 0; }

bool TURN_HeldByCaller(const Conn *conn)
{
    return (conn->turn.load() & kHeld) && conn->busy.load() && conn->busyThread == std::this_thread::get_id();
}

bool TURN_TryTake(Conn *conn, HandleHead *object)
{
    uint32_t word = conn->turn.load();
    if ((word & kHeld) || !conn->turn.compare_exchange_strong(word, word | kHeld))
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
    Conn *conn = w->conn;
    // The call that had the turn may have left between the caller's look and
    // this queueing: then nobody hands the turn over, and this does.
    if (!(conn->turn.fetch_add(kWaiter) & kHeld))
        GiveToNext(conn);
    // The only call waiting for the connection watches it from the start.
    else if (!conn->turnTrying && OldestFor(conn) == w)
        conn->turnTrying = w;
    PL_CriticalSection &api = API_Lock();
    for (;;) {
        const bool watching = conn->turnTrying == w;
        const auto look = std::chrono::nanoseconds(
            conn->turnMisses >= TURN_MISSES_TO_WATCH ? TURN_LOOP_WATCH_NS : TURN_WATCH_NS);
        api.Leave();
        {
            std::unique_lock<std::mutex> held(g_wakeMutex);
            while (w->outcome == TURN_WAITING) {
                if (!watching) {
                    w->wake.wait(held);
                    continue;
                }
                // Still queued under this mutex, so the connection is still
                // there: look at its word without the API lock, and take
                // that lock only when the connection is free.
                w->wake.wait_for(held, look);
                if (w->outcome == TURN_WAITING && !(conn->turn.load() & kHeld))
                    w->outcome = TURN_TRY;
            }
        }
        api.Enter();
        if (w->outcome != TURN_TRY)
            return w->outcome;
        // Woken to take the free connection: a call that came meanwhile may
        // have taken it first, and then this waits on, still the oldest,
        // watching the connection.
        if (!(conn->turn.load() & kHeld)) {
            conn->turnMisses = 0;
            Hand(conn, w);
            return TURN_GIVEN;
        }
        ++conn->turnMisses;
        conn->turnTrying = w;
        std::lock_guard<std::mutex> held(g_wakeMutex);
        w->outcome = TURN_WAITING;
    }
}

int TURN_CancelWaiting(uint32_t stmtHandle)
{
    int ended = 0;
    for (TurnWaiter *w = g_first; w;) {
        TurnWaiter *next = w->next;
        if (w->kind == HK_STMT && w->handle == stmtHandle) {
            Unlink(w);
            if (w->conn->turnTrying == w)
                w->conn->turnTrying = nullptr;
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
    conn->turnTrying = nullptr;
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
    // Calls wait.  Within the bound the connection goes free, and the call
    // that has waited longest is woken to take it unless one is on its way;
    // past the bound that call is handed the connection.
    PL_CsGuard api(API_Lock());
    TurnWaiter *oldest = OldestFor(conn);
    if (!oldest) {
        conn->turn.store(conn->turn.load() & ~kHeld);
        return;
    }
    const int64_t now = NowNs();
    if (conn->turnPasses++ == 0)
        conn->turnPassStart = now;
    if (conn->turnPasses >= TURN_MAX_PASSES || now - conn->turnPassStart >= TURN_MAX_PASS_NS) {
        GiveToNext(conn);
        return;
    }
    conn->turn.store(conn->turn.load() & ~kHeld);
    // The oldest is woken to take the free connection, and watches it from
    // then on.  While the calls that end are a loop that takes the
    // connection straight back, a woken call only finds it taken again:
    // after TURN_MISSES_TO_WATCH such wakes in a row the watching call is
    // left to find the connection free by itself.
    if (conn->turnTrying && conn->turnMisses >= TURN_MISSES_TO_WATCH)
        return;
    // A call already woken and not yet running needs no second wake.
    if (conn->turnTrying == oldest && WokenToTry(oldest))
        return;
    conn->turnTrying = oldest;
    g_tryWakes.fetch_add(1, std::memory_order_relaxed);
    Wake(oldest, TURN_TRY);
}
