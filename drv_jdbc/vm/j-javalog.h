// The JDBC driver's own log (java.util.logging, logger "org.postgresql"):
// in the driver's trace when one is open, nowhere otherwise, never on the
// application's standard error.
#pragma once
#include <jni.h>

// Puts the driver's handler on the JDBC driver's logger of a VM the driver
// created (once per process); a VM the application started keeps its own
// logging as it is.  Failures leave the logging as it was (no exception
// left pending).
void jc_RouteJdbcLog(JNIEnv *env);
// In a child of fork() that makes a VM of its own: the next VM is routed again.
void jc_ForgetJdbcLog();
