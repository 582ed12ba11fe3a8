// Calls that arrive on stacks the thread's attributes do not describe.
//
// Fibers, coroutines and language runtimes (PHP's Fibers, SBCL's control
// stack, makecontext/swapcontext) run code on stacks of their own.  Code that
// judges stack depth by the thread's attributes, as the Java VM does, takes
// such a stack for an overflow.  A call made there is carried out on a thread
// of the driver's own that serves the calling thread, while the caller waits.
#pragma once
#include <cstddef>

// The smallest stack calls are run on directly: a thread whose stack is
// smaller is served like a foreign stack.
constexpr size_t PL_MIN_CALL_STACK = 512 * 1024;

// Whether the caller runs on the stack its thread's attributes report, and
// that stack is no smaller than PL_MIN_CALL_STACK.  The range is read once
// per thread; the check itself compares the stack pointer with it.
bool PL_OnThreadStack();

// Runs fn(arg) on the thread that serves the calling thread (made at its
// first use, one per calling thread) and waits for it to return.  false when
// no serving thread could be made: fn was not run.
bool PL_RunOnServingThread(void (*fn)(void *), void *arg);

// Called on a serving thread as it ends (its calling thread ended), before
// it exits: the driver lets go of what the thread holds (its attachment to
// the Java VM).  Set once at start-up.
void PL_SetServingThreadEnd(void (*hook)());

// Blocks, on the calling thread, the asynchronous signals that belong to the
// application (interrupts, terminations, timers, job control, child status),
// so that the threads the driver makes never take them.  Fault signals,
// SIGPIPE, SIGXFSZ and the real-time signals are left as they are.
void PL_BlockApplicationSignals();
