// Turns on a connection: one call at a time runs on a connection and its
// statements and descriptors; a call that arrives from another thread while
// one runs waits for its turn, and turns are given in order of arrival.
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
};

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
// Takes the turn of a free connection for the object (busy marker) and the
// calling thread; false when the connection is occupied.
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

// Gives up the caller's turn (without the API lock): to the call that has
// waited longest, or the connection becomes free.
void TURN_End(Conn *conn);
