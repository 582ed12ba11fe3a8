// Statements the server keeps prepared (when the data source's
// prepareThreshold asks the JDBC driver for them) that no longer fit their
// tables: found by the error they answer, and prepared again.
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
