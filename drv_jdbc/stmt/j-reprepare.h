// Statements the server keeps prepared (the JDBC driver's prepareThreshold):
// let go of when the connection changes a table itself, and, when one no
// longer fits its table (changed by another session), found by the error it
// answers and prepared again.
#pragma once

#include <jni.h>

struct DrvConn;
struct DrvStmt;

// Whether the run about to be made may be made again should it fail on a
// kept statement: it may use one (on a connection that keeps statements,
// outside an XA branch) and it begins no
// work of the application's (no transaction is open: under autocommit, or
// in manual-commit mode before the transaction's first statement).  Asked
// before the run: afterwards a failed transaction no longer tells.
bool drvRunMayBeRepeated(DrvStmt *s);

// drvRunMayBeRepeated for a run made through ResultDescriber.execute, which can
// read the transaction state itself right before the run: false when the
// run may not be repeated; true with *askOn null when it may, or with
// *askOn the connection whose state the run is to read (it may be repeated
// when that state is idle).
bool drvRunMayBeRepeatedWhenIdle(DrvStmt *s, jobject *askOn);

// Whether the statement's last run failed because the server's kept
// statement no longer fits (42804, 42883, or 0A000 "cached plan must not
// change result type") after an earlier run had it kept.
bool drvRunFailedOnStaleKept(DrvStmt *s);

// Makes a run that failed on a stale kept statement, where drvRunMayBeRepeated
// held before it, ready to run again: rolls back the transaction the failed
// run began in manual-commit mode (it holds nothing else) and lets the server
// and the JDBC driver drop every statement kept prepared on the connection
// (DEALLOCATE ALL, outside any transaction), so that the next run of each is
// parsed with the types bound then and the tables as they are.  False when
// a step failed; posts nothing.
bool drvRollBackAndDropKept(DrvStmt *s);

// Notes, before a run of a prepared Java statement, that the JDBC driver may
// keep it prepared on the server (from the run that reaches its
// prepareThreshold on), whatever its values: those that go with no type
// (text, dates, times, NULLs) keep the types the server gave them at the
// prepare, as the JDBC driver reuses a kept statement for such a value only
// where it had none at the prepare too.
void drvNoteMayKeepPrepared(DrvStmt *s);

// After a successful run of a statement that may have changed a table
// (DS_CHANGES_SCHEMA): lets the server and the JDBC driver drop every
// statement kept prepared on the connection (DEALLOCATE ALL), so that each
// is parsed again, with the tables as they are now, at its next run; inside
// a transaction its rollback does so again (drvDropKeptAfterRollback).  Only
// when a prepared statement ran since the last time.  Posts nothing.
void drvDropKeptAfterSchemaChange(DrvStmt *s);
// After a rollback of the connection's transaction: lets go of the kept
// statements when the transaction changed a table.  Posts nothing.
void drvDropKeptAfterRollback(DrvConn *c);
