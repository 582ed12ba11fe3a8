// The initial SQL file of a connection (the data source's InitialSQL):
// statements run one by one right after the connection opens; a file that
// cannot be read or a statement that fails fails the connect.
#pragma once
#include <jni.h>

struct DrvConn;

// Runs the file (".sql" added when the name has no extension) through one
// JDBC Statement.  0 when every statement ran; otherwise the error number
// of the first failure, posted on the connection's chain with a record that
// names the file: the server's own SQLSTATE and text for a statement, 08001
// for a file that cannot be read or ends in an unterminated statement.
int execInitialSQL(DrvConn *c, jobject conn, const char *fileName);
// Runs the data source's ConnSettings as one text through one JDBC
// Statement.  0, or the error number of its failure, posted with the
// server's SQLSTATE and text and a 08001 record that names ConnSettings.
int drvExecConnSettings(DrvConn *c, jobject conn, const char *sql);
