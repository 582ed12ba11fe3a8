// The process's one fork() gate: the library registers one set of
// pthread_atfork handlers, and each part that must act around a fork (the
// log's lock, the Java VM service's generations) joins it with its own.
#pragma once

using PL_ForkHandler = void (*)();

// Joins the gate with handlers to run in the thread that calls fork():
// prepare before the fork, parent after it in the parent, child after it in
// the child (any may be NULL).  They run as pthread_atfork would run them
// had each part registered its own: the prepare handlers in the reverse of
// the order the parts joined in, those of the parent and of the child in
// that order.  False when the gate has no room left or cannot be
// registered; the handlers then never run.
bool PL_JoinForkGate(PL_ForkHandler prepare, PL_ForkHandler parent, PL_ForkHandler child);
