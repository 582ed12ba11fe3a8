// What a failed connect tells the user to do.  The JDBC driver's exception
// is read before it becomes the connection's diagnostic, and its causes
// looked at: a host name that does not resolve is named ("The connection
// attempt failed." names none), and a TLS connect that found no root
// certificate to check the server's certificate against says how to give
// one (sslrootcert) or to connect without checking it (sslmode=require).
#pragma once

struct DrvConn;

// Posts the pending exception of a failed connect on c's chain, as
// CheckException does, its text followed by the advice that fits it (if
// any); answers CheckException's number.
int jc_ConnectFailure(DrvConn *c);
