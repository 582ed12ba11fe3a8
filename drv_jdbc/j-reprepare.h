// Statements the server keeps prepared (the JDBC driver's prepareThreshold):
// kept only for executions whose parameters all carry their types, and, when
// one no longer fits its table, found by the error it answers and prepared
// again.
#pragma once

struct DrvConn;
struct DrvStmt;

// Whether the statement's last run failed because the server's kept
// statement no longer fits (42804, or 0A000 "cached plan must not change
// result type") and that run changed nothing (the connection is in
// autocommit), so that it may run once more.
bool keptStatementStale(DrvStmt *s);

// Lets the server and the JDBC driver drop every statement kept prepared on
// the connection (DEALLOCATE ALL), so that the next run of each is parsed
// with the types bound then.  False when that failed; posts nothing.
bool dropKeptStatements(DrvConn *c);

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
