// Statements the server keeps prepared (the JDBC driver's prepareThreshold):
// kept only for executions whose parameters all carry their types, and, when
// one no longer fits its table, found by the error it answers and prepared
// again.
#pragma once

#include <jni.h>

struct DrvConn;
struct DrvStmt;

// Whether the run about to be made may be made again should it fail on a
// kept statement: it may use one (its values all carry their types, on a
// connection that keeps statements, outside an XA branch) and it begins no
// work of the application's (no transaction is open: under autocommit, or
// in manual-commit mode before the transaction's first statement).  Asked
// before the run: afterwards a failed transaction no longer tells.
bool runMayBeRepeated(DrvStmt *s);

// runMayBeRepeated for a run made through ResultDescriber.execute, which can
// read the transaction state itself right before the run: false when the
// run may not be repeated; true with *askOn null when it may, or with
// *askOn the connection whose state the run is to read (it may be repeated
// when that state is idle).
bool runMayBeRepeatedAsked(DrvStmt *s, jobject *askOn);

// Whether the statement's last run failed because the server's kept
// statement no longer fits (42804, or 0A000 "cached plan must not change
// result type") after an earlier run had it kept.
bool keptStatementStale(DrvStmt *s);

// Makes a run that failed on a stale kept statement, where runMayBeRepeated
// held before it, ready to run again: rolls back the transaction the failed
// run began in manual-commit mode (it holds nothing else) and lets the server
// and the JDBC driver drop every statement kept prepared on the connection
// (DEALLOCATE ALL, outside any transaction), so that the next run of each is
// parsed with the types bound then and the tables as they are.  False when
// a step failed; posts nothing.
bool prepareAgainAfterStale(DrvStmt *s);

// Lets the JDBC driver keep the statement prepared on the server for this
// execution only when every parameter value goes with its type
// (s->paramsUntyped clear): a kept statement would fix an untyped value's
// type at what the server inferred at its first run, so such an execution
// is parsed anew and uses no kept statement.  Calls into Java only when the
// wanted mode differs from the last one set.  0, or the number of the
// failure (posted on the statement).
int keepPreparedFor(DrvStmt *s);

// keepPreparedFor for the sets of one batch.  Sets with a value of no type
// may share a statement kept for the batch alone (*forgetAfter then true:
// forgetKeptStatement must follow the batch, whatever its outcome), since
// no change of a table comes between the sets of one batch.
int keepPreparedForBatch(DrvStmt *s, bool *forgetAfter);
// Lets go of the statement the server keeps for the Java statement's text
// (the JDBC driver closes it with its next message), so that no later
// execution takes it up.  Never fails; posts nothing.
void forgetKeptStatement(DrvStmt *s);
