// The Java VM library: the driver loads libjvm.so itself at the first open
// (dlopen) and calls the JNI invocation functions through what dlsym finds,
// so that a VM that is not where the build found it is a diagnostic of the
// driver's own instead of a driver library that cannot be loaded.
//
// Where it looks, the first that is set being the one used (a choice that
// points nowhere fails, naming it, and is never replaced by another Java):
//   1. a libjvm.so already loaded in the process (an application that
//      embeds Java), taken as it is;
//   2. the setting JavaVM: of the connect that loads it (its data source's
//      odbc.ini section; never a connection string), else of the registry file
//      ([HKEY_LOCAL_MACHINE\Software\Kestrune Software\6.0], beside BNLibs);
//   3. JAVA_HOME;
//   4. the JDK the build was made with.
// A setting names libjvm.so itself or a Java home directory, in which
// lib/server/libjvm.so, then jre/lib/amd64/server/libjvm.so are tried.
#pragma once
#include "drv_jdbc/core/j-errors.h"

#include <jni.h>

#include <cstdio>
#include <string>

// Loads the VM library when no load succeeded yet (a success holds for the
// life of the process); true when it is loaded.  Otherwise *why (when given)
// tells every place tried, what the loader said of each, and the package
// that brings a VM.
bool jvmLoadLibrary(std::string *why);
// jvmLoadLibrary for the first open: 0, or ERR_UNABLE_TO_CONNECT (08001) after
// posting why on the chain.
int jvmLoadLibraryFor(ErrChain *chain);

// The JavaVM setting of the connect being made (NULL: none), and where it
// was read ("connection string", "data source pg" ...); kept until the
// connect's configuration ends (NULL again).  Only a connect that loads the
// library reads it.
void jvmSetConnectChoice(const char *value, const char *origin);

// JNI_GetCreatedJavaVMs and JNI_CreateJavaVM of the loaded library, loading
// it first when needed; JNI_ERR when it cannot be loaded.
jint jvmGetCreatedJavaVMs(JavaVM **vms, jsize size, jsize *count);
jint jvmCreateJavaVM(JavaVM **vm, JNIEnv **env, JavaVMInitArgs *args);

// In a child of fork() whose VM library holds the parent's VM: loads a new
// instance of the same library in a link-map namespace of its own
// (dlmopen), whose invocation functions replace the old ones.  False, with
// what the loader said in *why, when it cannot be loaded.
bool jvmLoadFreshLibrary(std::string *why);
// Takes the instance of the loaded VM library that lives in link-map
// namespace `lmid` (another library of the driver loaded it anew); false
// when there is none.
bool jvmUseNamespace(long lmid);
// The link-map namespace of the instance in use (LM_ID_BASE unless loaded anew).
long jvmLibraryNamespace();
// Whether `stream` is the standard output or error of the C library the VM
// library uses (a fresh instance has its own).
bool jvmStandardStream(FILE *stream);
// Before the calling thread enters the VM: a thread the application or the
// driver started is set up for a fresh instance's C library.
void jvmLibraryThread();
// Whether the VM library loaded in the process holds a VM (fork's prepare).
bool jvmLibraryHasVm();

// An address inside the loaded library (for dladdr); NULL when none is loaded.
void *jvmLibraryAddress();
