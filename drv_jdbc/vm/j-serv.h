// The Java VM service: joins or creates the one Java VM of the process,
// attaches calling threads, defines the driver's support classes and class
// loader, and keeps the back end's handle tables and its one DrvEnv.
#pragma once
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/core/j-global.h"
#include "drv_jdbc/core/j-stmt.h"
#include "odbc/contract/handle_table.h"
#include "platform/locks.h"

#include <jni.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

constexpr jint KRS_JNI_VERSION = JNI_VERSION_1_4;

// The built-in list of JDBC jars (':'-separated) looked for in the Java
// library directory.
extern const char DRV_JarList[];

// The back end's environment record: one per process while a connection is open.
struct DrvEnv {
    PL_CriticalSection lock;  // held by DRV_GetErrors while it drains `errors`
    ErrChain errors;          // what failed connects left behind
    JNIEnv *firstEnv;         // JNIEnv of the thread that made the first open
    JGlobal<jclass> xidClass;  // kestrune/support/XAXid
    JGlobal<> classLoader;     // the driver's KRSClassLoader
    uint32_t vmGen;            // jvmGeneration() of the VM it was made on
    int32_t inheritedOpens;    // opens not closed when a child of fork() let it go
};

// Attached-thread marks.
enum : int {
    JVM_MARK_ATTACHED = 1,  // the driver attached the thread
    JVM_MARK_CREATOR = 2,   // the driver created the VM on the thread (a VM the
                            // driver makes is made on a thread of its own, which ends)
};

struct JvmService {
    int32_t openCount;         // opens not yet closed; 0: nothing set up
    int32_t envHandle;         // handle of the one DrvEnv
    JavaVM *vm;                // never destroyed once joined or created
    JNIEnv *firstEnv;          // JNIEnv of the thread that made the first open
    std::unordered_map<JNIEnv *, int> *attached;  // JNIEnv -> mark
    PL_CriticalSection mutex;  // the back-end mutex
    PL_CriticalSection listLock;  // guards `attached` (changed from many threads)
};

extern JvmService jvmService;
extern HandleTable drvEnvTable;   // tag 0xAAAA: DrvEnv
extern HandleTable drvConnTable;  // tag 0xBBBB: DrvConn
extern HandleTable drvStmtTable;  // tag 0xCCCC: DrvStmt

// DRV_EnvOpen: joins or creates the VM on the first open; every open counts one
// user and attaches the calling thread.  ERR_GENERAL when the VM or the support
// classes cannot be had, ERR_MEMORY_ALLOCATION when memory is short,
// ERR_TIMEOUT_EXPIRED when the login timeout of `openRec` (a DrvEnvOpenRec,
// may be NULL) ran out while the driver's other library made the VM.
int DRV_EnvOpen(const void *openRec, int *outEnv);
// DRV_EnvClose: counts one user down; the last one tears the environment down.
// ERR_INVALID_ARGUMENT for an unknown handle.
int DRV_EnvClose(int env);

// Creates the VM with jvmCreateOptions: the class archive's options
// (j-cds.h) and KRS_JVM_OPTS; the JNI result code.  The VM is made on a thread
// of the driver's own, with the application's signals blocked (its threads
// inherit that), which detaches and ends; the caller attaches its own thread.
// A VM whose start would end the process (j-vmstart.h) is not created, and a
// VM that ends its start anyway keeps that thread for good instead of
// ending the process (no VM can be created in the process after that): both
// JNI_ERR.  On failure *why is the diagnostic text: the reason, or the JNI
// code and what the VM said while it started.
int jc_CreateJavaVM(std::string *why);
// The options of a VM the driver creates: the class path option, `extra`,
// and jvmVmOptions of userText (in that order, so that the user's items win).
std::vector<std::string> jvmCreateOptions(const std::vector<std::string> &extra, const char *userText);
// Where a VM writes what it would print on the standard streams (JNI's
// "vfprintf" hook).
typedef jint(JNICALL *JvmOutputHook)(FILE *stream, const char *format, va_list args);
// The driver's hook: the VM's lines for the standard streams (its warnings,
// -Xcheck:jni's reports, -verbose and -Xlog output to stdout) become log lines
// "Java VM: ..." at WARNING, so they reach the trace when the user named one
// and never the application's streams; what the VM writes into a file of its
// own goes there.
jint JNICALL jvmOutput(FILE *stream, const char *format, va_list args);
// What the VM calls last before it ends the process (JNI's "abort" hook).
typedef void(JNICALL *JvmAbortHook)();
// JNI_CreateJavaVM with the options (unrecognized ones ignored) and, when
// given, the output and abort hooks, which come before the options so that
// what the VM says of them reaches the output hook; the JNI result code.
int jvmCreate(const std::vector<std::string> &options, JavaVM **vm, JNIEnv **env, JvmOutputHook output = nullptr,
              JvmAbortHook abort = nullptr);
// Class path of the driver's class loader: the Java library directory `dir`
// in front of every jar of the list, joined with ';'.
std::string jvmClassPath(const char *dir);
// The entries of a class path (';' between them), empty ones left out.
std::vector<std::string> jvmSplitClassPath(const std::string &path);
// Cuts KRS_JVM_OPTS text into VM option items (at most 100): an item ends at
// white space that is followed by '-'.  Writes up to `max` item pointers into
// a copy held in `buf` (free()d by the caller); returns the item count, or -1
// when the copy cannot be made.
int jvmSplitOptions(const char *text, char **buf, char **items, int max);
// The VM options from KRS_JVM_OPTS text (NULL for none): the driver's own
// settings first, each left out when the user's items set the same thing
// (another collector, say), then the user's items.  Writes at most `max`
// pointers (into *buf, free()d by the caller, and static texts); the count,
// or -1 when out of memory.
int jvmVmOptions(const char *userText, char **buf, const char **options, int max);

// Whether the calling thread may not call into the VM the service holds: in a
// child of fork() that has not made a VM of its own yet (the parent's VM has
// none of its threads here), or inside an operation on inherited records.
bool jvmForkedAway();
// Whether a record made in generation `gen` was inherited through fork()
// (its Java objects and server session are a parent's).
bool jvmInherited(uint32_t gen);
// The process's generation: one more in every child of fork().
uint32_t jvmGeneration();
// While one lives on the calling thread, the thread works on inherited
// records: jvmThreadEnv() answers NULL, so their references are let go.
class JvmInheritedScope {
public:
    JvmInheritedScope();
    ~JvmInheritedScope();
    JvmInheritedScope(const JvmInheritedScope &) = delete;
    JvmInheritedScope &operator=(const JvmInheritedScope &) = delete;
};
// Posts why such a child cannot use the VM on `chain`, with the SQLSTATE of
// error number `n`, and returns n.
int jvmRefuseForked(ErrChain *chain, int n);
// What a DRV_EnvOpen that failed on the calling thread posted (its chain is
// emptied by the next DRV_EnvOpen); DRV_GetErrors drains it for handle 0.
ErrChain *jvmOpenErrors();

// The calling thread's JNIEnv, attaching the thread when it has none; for
// work of its own the VM's fault handlers are put back first when replaced.
// NULL when the VM refuses, or in a child of fork().
JNIEnv *jvmAttachThread(JvmEntry entry = JVM_ENTRY_WORK);
// The calling thread's JNIEnv for the life of the guard, for work that is
// not a call on the connection (SQLCancel from another thread): a thread
// that had none is attached and detached again at the end.
class JvmThreadScope {
public:
    JvmThreadScope();
    ~JvmThreadScope();
    JvmThreadScope(const JvmThreadScope &) = delete;
    JvmThreadScope &operator=(const JvmThreadScope &) = delete;
    // NULL when the VM refuses the thread.
    JNIEnv *env() const { return env_; }

private:
    JNIEnv *env_ = nullptr;
    bool attachedHere_ = false;
};
// Detaches the calling thread when the driver attached it and it is not the
// thread of the first open.
void jvmDetachThread(JNIEnv *env);
// The mark the attached-thread list holds for a JNIEnv (0 when none).
int jvmAttachMark(JNIEnv *env);
