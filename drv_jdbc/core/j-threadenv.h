// ThreadEnv: what a back-end record holds in place of a JNIEnv.  A JNIEnv
// belongs to one thread, while a connection or statement record is reached
// from several (a diagnostic read or SQLCancel while another thread is inside
// a call on the connection).  So a record stores none: reading its `env`
// gives the calling thread's own, and no thread can hand its JNIEnv to another.
#pragma once
#include <jni.h>

// The calling thread's JNIEnv; NULL when the thread is not attached to the VM.
// Inside a driver entry call the one the call's first attach found is
// answered without asking the VM again.
JNIEnv *jvmThreadEnv();

struct ThreadEnv {
    operator JNIEnv *() const { return jvmThreadEnv(); }
    JNIEnv *operator->() const { return jvmThreadEnv(); }
};

// What a back-end operation does in Java: work of its own (an execution, a
// connection's call) or a read of the result an execution left (fetch,
// column attributes, close), which runs under the fault handlers that
// execution found in place.
enum JvmEntry : int {
    JVM_ENTRY_WORK = 0,
    JVM_ENTRY_RESULT_READ = 1,
};
