// What an operation's failure says about its connection: a Java heap that
// ran out while a result was read, and a server session that is gone.
#pragma once

struct DrvConn;
struct DrvStmt;
struct ErrChain;

// Run when an operation on the connection (or on its statement `s`, NULL
// for a connection operation) ends, its diagnostics on `chain`:
// - after an OutOfMemoryError, the statement's result is released and the
//   connection is put back in step with the server (the rest of a result the
//   JDBC driver stopped reading is read and dropped); a connection that
//   cannot be is closed;
// - a failure that finds the server session gone answers 08S01: the JDBC
//   driver's link failures and the server's ending of the session, and, the
//   first time, its "connection closed" (08003) for a connection it closed
//   by itself;
// - no Java exception is left pending.
void jc_AfterCall(DrvConn *c, DrvStmt *s, ErrChain *chain);

// Whether a diagnostic's SQLSTATE says the server session is gone (a link
// failure, the server ending the session, a closed connection).
bool jc_SessionGone(const char *state);

// Whether the connection is known to be gone, found without a request to the
// server: it has no Java connection, a call found its session gone (08S01),
// the server has closed or reset the socket (the kernel has its end), or the
// JDBC driver has closed the connection.
bool jc_ConnectionDead(DrvConn *c);
