// A login bounded by the login timeout, run on a thread the driver keeps.
//
// The JDBC driver bounds a login by running it on a thread of its own, a new
// one at every connect, and giving up waiting for it when its loginTimeout
// runs out.  The driver does the same with threads it keeps: a login runs on
// an idle one of them (a new one only when none is idle; one idle for 5
// seconds ends), and the connecting thread waits for it at most the login
// timeout.  What the connecting thread sees is what the JDBC driver's own
// bound gives: the connection; the SQLException the login threw; any other
// throwable wrapped as the JDBC driver wraps it ("Something unusual has
// occurred ...", XX000); or, when the time runs out, "Connection attempt
// timed out." (08001), after which the login goes on by itself and the
// connection it may still make is closed.
#pragma once
#include <jni.h>

#include <cstdint>

struct DrvConn;

// Calls the method `mid` of `base` on `target` without virtual dispatch,
// with (user, password) as its two arguments, on a kept thread, and waits
// for it at most `seconds` (more than 0).  The connection as a new local
// reference of the caller's, or NULL with the Java exception pending on the
// caller's JNIEnv.
jobject drvBoundedLogin(DrvConn *c, jobject target, jclass base, jmethodID mid, jstring user, jstring password,
                        uint32_t seconds);
