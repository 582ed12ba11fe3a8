// Java threads the class library and the JDBC driver start when first
// needed are made by whatever thread needs them, and take its signal mask.
// Those the driver can foresee are started by a thread of its own, which
// blocks the application's signals, so that none of them takes a signal the
// application meant for its own threads.
#pragma once
#include <jni.h>

// On the thread that made the VM: starts the class library's common cleaner
// thread (the jar files, inflaters and direct buffers use it).
void jvmStartCommonCleaner(JNIEnv *env);
// Before the first query timeout of the process: starts the JDBC driver's
// shared timer thread (what runs statements' timeouts) from a thread of the
// driver's own and keeps it.  `loader` is the driver's class loader.
void jvmStartSharedTimer(jobject loader);
// In a child of fork() that makes a VM of its own: the parent's timer thread
// is not here, so the next VM's is started again.
void jvmForgetJavaThreads();
