// Turns on a connection: one call at a time runs on a connection and its
// statements and descriptors; a call that arrives from another thread while
// one runs waits for its turn.
//
// A call that ends while others wait leaves the connection free; a call
// that comes (the thread that just ended, in a loop of calls) takes it
// without waiting, so a thread does not sleep at every call.  The call that
// has waited longest is woken to take it, and then watches the connection:
// it looks every TURN_WATCH_NS (TURN_LOOP_WATCH_NS once the calls that end
// no longer wake it) and takes it when it finds it free.  A call
// that ends wakes it again unless its last wakes found the connection taken
// again, so that a loop of calls does not wake it at every call for nothing,
// while a thread that leaves the connection free between calls hands it over
// at once.
// Such turns past the waiting calls are bounded: after TURN_MAX_PASSES of
// them, or TURN_MAX_PASS_NS since the first, the call that ends hands the
// connection to the call that has waited longest, which then has it.
//
// A connection's turn word holds bit 0 while a call has the turn and twice
// the number of calls waiting for it.  Taking, queueing and handing over
// happen under the global API lock; the call that has the turn gives it up
// without that lock when nobody waits.  A waiting call holds no lock.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <thread>

struct Conn;
struct HandleHead;

// How a wait for a turn ended.
enum TurnOutcome : int {
    TURN_WAITING = 0,
    TURN_GIVEN = 1,      // the call has the connection's turn now
    TURN_LOOK_AGAIN = 2, // the connection went away: the handle is to be looked up again
    TURN_CANCELLED = 3,  // SQLCancel on the statement ended the wait
    TURN_TRY = 4,        // the connection went free: the waiting call may take it
};

// Turns taken past the calls that wait, at most, before the longest waiting
// call is handed the connection; and the time from the first of them after
// which it is handed over at the next end of a call.
constexpr uint32_t TURN_MAX_PASSES = 256;
constexpr int64_t TURN_MAX_PASS_NS = 5000000;
// How often the call that watches a connection looks whether it is free,
// and after how many wakes in a row that found it taken again the calls that
// end stop waking it.  From then on (a loop of calls takes the connection
// back at every end) it looks only every TURN_LOOP_WATCH_NS: each look
// finds the connection taken, and on a busy machine the woken call takes a
// processor from the call that runs; the loop hands the connection over at
// the bound anyway.
constexpr int64_t TURN_WATCH_NS = 500000;
constexpr uint32_t TURN_MISSES_TO_WATCH = 2;
constexpr int64_t TURN_LOOP_WATCH_NS = TURN_MAX_PASS_NS;

// A call waiting for its turn; it lives on the waiting thread's stack and is
// queued only while that thread waits.
struct TurnWaiter {
    Conn *conn = nullptr;     // the connection waited for
    int kind = 0;             // HandleKind of the handle of the call
    uint32_t handle = 0;      // that handle
    std::thread::id thread;   // the waiting thread
    int outcome = TURN_WAITING;
    std::condition_variable wake;
    TurnWaiter *prev = nullptr;
    TurnWaiter *next = nullptr;
};

// All of these but TURN_End run under the API lock.

// Whether a call has the connection's turn or calls wait for it.
bool TURN_Occupied(const Conn *conn);
// Whether the calling thread is the one inside a call on the connection.
bool TURN_HeldByCaller(const Conn *conn);
// Takes the turn of a connection no call has for the object (busy marker)
// and the calling thread, ahead of the calls that wait for it; false when a
// call has it or it is handed to a waiting call.
bool TURN_TryTake(Conn *conn, HandleHead *object);
// Names the object that runs on a connection whose turn the caller was given.
void TURN_Mark(Conn *conn, HandleHead *object);
// Queues the caller for the connection's turn, leaves the API lock (held
// once by the caller), waits and enters it again: the outcome.
int TURN_Wait(TurnWaiter *waiter);
// Ends the waits for a statement's turn with TURN_CANCELLED: how many ended.
int TURN_CancelWaiting(uint32_t stmtHandle);
// A connection about to be released: every call waiting for it looks its
// handle up again.
void TURN_Forget(Conn *conn);

// How many times, in the process, a call that ended woke a waiting call to
// take the connection it left free.
uint64_t TURN_TryWakes();

// Gives up the caller's turn (without the API lock): the connection becomes
// free, and the call that has waited longest is woken to take it or, past
// the bound of turns, handed it.
void TURN_End(Conn *conn);
