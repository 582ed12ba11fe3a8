// The Java VM service: DRV_EnvOpen, DRV_EnvClose, VM creation and the
// attached-thread list.
#include "drv_jdbc/vm/j-serv.h"

#include "drv_jdbc/vm/j-cds.h"
#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/vm/j-javalog.h"
#include "drv_jdbc/vm/j-javathreads.h"
#include "drv_jdbc/vm/j-libjvm.h"
#include "drv_jdbc/vm/j-vmlock.h"
#include "drv_jdbc/vm/j-setup.h"
#include "drv_jdbc/vm/j-signals.h"
#include "drv_jdbc/vm/j-vmstart.h"
#include "odbc/contract/drv_connect_params.h"
#include "platform/fork_gate.h"
#include "platform/guest_stack.h"
#include "util/callscope.h"
#include "util/log.h"
#include "util/strutil.h"

#include <dirent.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#define SRC LOG_SOURCE

const char DRV_JarList[] = "postgresql-8.1-405.jdbc3.jar";

JvmService jvmService;
HandleTable drvEnvTable;
HandleTable drvConnTable;
HandleTable drvStmtTable;

namespace {
constexpr int kMaxVmItems = 100;

const char kCreationWaitText[] =
    "The login timeout ran out while the driver's other library in this process was starting the Java VM";

const char kForkedText[] =
    "the driver's Java VM was started in a parent process and cannot be used after fork(); "
    "open connections only in the process that uses them";

// One more in every child of fork(): the process's records carry the
// generation they were made in, and the VM that of the process that made it.
std::atomic<uint32_t> g_forkGen{0};
uint32_t g_vmGen = 0;                     // generation of jvmService.vm (under the back-end mutex)
bool g_vmAtFork = false;                  // the VM library held a VM when fork() was called
std::atomic<bool> g_freshLibrary{false};  // the child must load the VM library anew
int32_t g_letGoOpens = 0;                 // opens on environments inherited through fork(), not closed yet
thread_local int t_onInherited = 0;       // inside an operation on records inherited through fork()
thread_local ErrChain t_openErrors{};

// The calling thread's JNIEnv as the first attach of its current entry call
// found it: within one entry call the application cannot detach the thread,
// so the VM is asked once per call instead of at every use.
struct KeptEnv {
    JNIEnv *env;
    uint64_t call;  // ut_callScope.seq of the entry call that found it
};
thread_local KeptEnv t_keptEnv{nullptr, 0};

JNIEnv *keptEnv()
{
    return ut_callScope.depth > 0 && t_keptEnv.call == ut_callScope.seq ? t_keptEnv.env : nullptr;
}

void keepEnv(JNIEnv *env)
{
    t_keptEnv = ut_callScope.depth > 0 && env ? KeptEnv{env, ut_callScope.seq} : KeptEnv{nullptr, 0};
}

void forgetEnv() { t_keptEnv = KeptEnv{nullptr, 0}; }

void noteVmBeforeFork() { g_vmAtFork = jvmService.vm != nullptr || jvmLibraryHasVm(); }

void enterForkedChild()
{
    g_forkGen.fetch_add(1, std::memory_order_relaxed);
    if (g_vmAtFork)
        g_freshLibrary.store(true, std::memory_order_relaxed);
}

// Every child of fork() knows itself one from the start, whatever VM the
// process holds then.
const bool g_forkWatched = PL_JoinForkGate(noteVmBeforeFork, nullptr, enterForkedChild);

// Whether jvmService.vm is a parent's: its threads are not in this process.
bool vmIsParents() { return jvmService.vm && g_vmGen != g_forkGen.load(std::memory_order_relaxed); }

// Whether a VM that the process reports but this library did not see start
// runs here: its "VM Thread" is one of the process's threads.  A child of
// fork() inherits the VM's records without its threads.  True when the
// threads cannot be read.
bool vmThreadsHere()
{
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return true;
    bool found = false;
    while (dirent *d = readdir(tasks)) {
        if (d->d_name[0] == '.')
            continue;
        char path[300];
        snprintf(path, sizeof path, "/proc/self/task/%s/comm", d->d_name);
        char name[32] = {};
        if (FILE *f = fopen(path, "r")) {
            found = fgets(name, sizeof name, f) && strcmp(name, "VM Thread\n") == 0;
            fclose(f);
        }
        if (found)
            break;
    }
    closedir(tasks);
    return found;
}

const char *jniCodeText(int code)
{
    switch (code) {
    case JNI_EINVAL: return "invalid arguments";
    case JNI_EEXIST: return "VM already created";
    case JNI_ENOMEM: return "not enough memory";
    case JNI_EVERSION: return "JNI version error";
    case JNI_EDETACHED: return "thread detached from the VM";
    default: return "unknown error";
    }
}

void listPut(JNIEnv *env, int mark)
{
    PL_CsGuard guard(jvmService.listLock);
    if (!jvmService.attached)
        return;
    try {
        (*jvmService.attached)[env] = mark;
    } catch (const std::bad_alloc &) {
        // the thread stays unmarked, as one attached before the list
    }
}

void listDelete(JNIEnv *env)
{
    PL_CsGuard guard(jvmService.listLock);
    if (jvmService.attached)
        jvmService.attached->erase(env);
}

void listFree()
{
    PL_CsGuard guard(jvmService.listLock);
    delete jvmService.attached;
    jvmService.attached = nullptr;
}

// The calling thread's JNIEnv, attaching it when it has none; `attached`
// tells whether this call attached it.  NULL when the VM refuses.
JNIEnv *envOfThread(bool *attached)
{
    *attached = false;
    JavaVM *vm = jvmService.vm;
    if (!vm || jvmForkedAway())
        return nullptr;
    JNIEnv *env = nullptr;
    jint rc = vm->GetEnv(reinterpret_cast<void **>(&env), KRS_JNI_VERSION);
    if (rc == JNI_OK)
        return env;
    if (rc == JNI_EVERSION)
        return nullptr;
    JavaVMAttachArgs args{KRS_JNI_VERSION, nullptr, nullptr};
    jvmLibraryThread();
    if (vm->AttachCurrentThread(reinterpret_cast<void **>(&env), &args) != JNI_OK)
        return nullptr;
    *attached = true;
    return env;
}

} // namespace

std::vector<std::string> jvmSplitClassPath(const std::string &path)
{
    std::vector<std::string> items;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find(';', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            items.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return items;
}

std::string jvmClassPath(const char *dir)
{
    std::string list = DRV_JarList;
    std::string path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string entry = list.substr(start, end - start);
        bool last = end == list.size();
        if (!(last && entry.empty())) {
            if (!path.empty())
                path += ';';
            path += dir;
            path += entry;
        }
        start = end + 1;
    }
    return path;
}

namespace {

void destroyTables()
{
    HT_Destroy(&drvStmtTable);
    HT_Destroy(&drvConnTable);
    HT_Destroy(&drvEnvTable);
}

// Releases the environment's global references with the calling thread's
// JNIEnv; a thread without one is attached for the release and detached
// again.  The classes the call layer keeps with its method IDs, and those of
// the error path and the result describer, stay for the next open: the VM
// outlives the environment, and a process that connects and disconnects one
// connection at a time would look them all up again at every connect (a
// class loader made for another class path drops them, j-classes.cpp).
void releaseEnvRefs(DrvEnv *e, JNIEnv *env)
{
    if (!jvmService.vm)
        return;
    bool attachedHere = false;
    if (!env)
        env = envOfThread(&attachedHere);
    if (!env)
        return;
    e->xidClass.Drop(env);
    e->classLoader.Drop(env);
    if (attachedHere)
        jvmService.vm->DetachCurrentThread();
}

// Which process made the VM the driver's libraries share, and in which
// link-map namespace: the variable names them for the driver's other library
// (a child of fork() makes its VM in a namespace of its own).
constexpr char kVmOwnerVar[] = "_KRS_JVM_OWNER";

struct VmOwner {
    bool known;
    long pid;
    long lmid;
};

VmOwner vmOwner()
{
    VmOwner o{false, 0, 0};
    const char *v = getenv(kVmOwnerVar);
    o.known = v && sscanf(v, "%ld:%ld", &o.pid, &o.lmid) == 2;
    return o;
}

void noteVmOwner()
{
    char text[48];
    snprintf(text, sizeof text, "%ld:%ld", static_cast<long>(getpid()), jvmLibraryNamespace());
    setenv(kVmOwnerVar, text, 1);
}

// Loads the VM library anew for a VM of the child's own; false after posting
// 08001 with the loader's reason.
bool loadFreshLibrary()
{
    std::string why;
    if (jvmLoadFreshLibrary(&why)) {
        g_freshLibrary.store(false, std::memory_order_relaxed);
        return true;
    }
    LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", why.c_str());
    errPostMsg(&t_openErrors, (std::string(kForkedText) + ": " + why).c_str(), ERR_UNABLE_TO_CONNECT);
    return false;
}

// In a child of fork() whose first connect makes a VM of its own: lets go of
// everything that belongs to the parent's VM without calling into it.  The
// environment of inherited connections stays for them (closed apart).
void letParentVmGo()
{
    forgetEnv();
    if (jvmService.openCount > 0) {
        if (auto *e = static_cast<DrvEnv *>(HT_Lookup(&drvEnvTable, static_cast<uint32_t>(jvmService.envHandle))))
            e->inheritedOpens = jvmService.openCount;
        g_letGoOpens += jvmService.openCount;
    }
    jvmService.openCount = 0;
    jvmService.envHandle = 0;
    jvmService.vm = nullptr;
    jvmService.firstEnv = nullptr;
    listFree();
    jc_ForgetClassRefs();
    jc_ForgetCommonRefs();
    jc_ForgetSetterRefs();
    jvmForgetSignals();
    jvmForgetJavaThreads();
    jc_ForgetJdbcLog();
}

// Joins the process's VM or creates it (*created), waiting at most the login
// timeout while the other library of the driver makes it.  Posts 08001 on
// t_openErrors, after HYT00 when the wait ran out.
int joinOrCreateVm(uint32_t loginTimeout, bool *created)
{
    JvmCreationLock creating(loginTimeout);
    if (creating.timedOut()) {
        errPostMsg(&t_openErrors, kCreationWaitText, ERR_UNABLE_TO_CONNECT);
        errPrepend(&t_openErrors, errNewByCode(ERR_TIMEOUT_EXPIRED));
        return ERR_TIMEOUT_EXPIRED;
    }
    JavaVM *vms[2] = {nullptr, nullptr};
    jsize count = 0;
    const VmOwner owner = vmOwner();
    if (owner.known && owner.pid == getpid()) {
        // The other library made this process's VM: join it where it is.
        if (jvmUseNamespace(owner.lmid))
            g_freshLibrary.store(false, std::memory_order_relaxed);
    } else if (owner.known || g_freshLibrary.load(std::memory_order_relaxed)) {
        // The VM the library holds, if any, is a parent's.
        JavaVM *held = nullptr;
        jsize n = 0;
        if ((g_freshLibrary.load(std::memory_order_relaxed) ||
             (jvmGetCreatedJavaVMs(&held, 1, &n) == JNI_OK && n > 0)) &&
            !loadFreshLibrary())
            return ERR_UNABLE_TO_CONNECT;
    }
    if (jvmGetCreatedJavaVMs(vms, 2, &count) == JNI_OK && count > 0) {
        // A VM reported without its threads is a parent's.
        if (!vmThreadsHere() && (!loadFreshLibrary() || jvmGetCreatedJavaVMs(vms, 2, &count) != JNI_OK))
            return ERR_UNABLE_TO_CONNECT;
    }
    if (count > 0) {
        jvmService.vm = vms[0];
        jvmSignalsAfterVm();
        return 0;
    }
    std::string why;
    if (jc_CreateJavaVM(&why) != JNI_OK) {
        errPostMsg(&t_openErrors, why.c_str(), ERR_UNABLE_TO_CONNECT);
        return ERR_UNABLE_TO_CONNECT;
    }
    *created = true;
    return 0;
}

int firstOpen(int *outEnv, uint32_t loginTimeout)
{
    if (int rc = jvmLoadLibraryFor(&t_openErrors))
        return rc;
    // Inherited connections keep the tables in use.
    if (g_letGoOpens == 0 && (HT_Init(&drvEnvTable, 0x0DBCAAAA) != 0 || HT_Init(&drvConnTable, 0x0DBCBBBB) != 0 ||
                              HT_Init(&drvStmtTable, 0x0DBCCCCC) != 0)) {
        destroyTables();
        return ERR_GENERAL;
    }
    *outEnv = 0;
    listFree();
    jvmService.attached = new (std::nothrow) std::unordered_map<JNIEnv *, int>;
    if (!jvmService.attached) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't create environment list");
        destroyTables();
        return ERR_MEMORY_ALLOCATION;
    }
    DrvEnv *e = new (std::nothrow) DrvEnv();
    if (!e) {
        listFree();
        destroyTables();
        return ERR_MEMORY_ALLOCATION;
    }
    auto fail = [&](int rc, JNIEnv *env) {
        releaseEnvRefs(e, env);
        delete e;
        listFree();
        destroyTables();
        return rc;
    };

    bool created = false;
    if (jvmService.vm) {
        // The VM of an earlier open of this process.
        jvmSignalsAfterVm();
    } else if (int rc = joinOrCreateVm(loginTimeout, &created)) {
        return fail(rc, nullptr);
    }
    g_vmGen = g_forkGen.load(std::memory_order_relaxed);
    JNIEnv *env = nullptr;
    jint rc = jvmService.vm->GetEnv(reinterpret_cast<void **>(&env), KRS_JNI_VERSION);
    if (rc == JNI_EDETACHED) {
        JavaVMAttachArgs args{KRS_JNI_VERSION, nullptr, nullptr};
        jvmLibraryThread();
        if (jvmService.vm->AttachCurrentThread(reinterpret_cast<void **>(&env), &args) != JNI_OK)
            env = nullptr;
    }
    if (!env) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't attach JVM to current thread");
        return fail(ERR_GENERAL, nullptr);
    }
    jvmService.firstEnv = env;
    // What the error path needs is had while memory is plenty.
    jc_PrepareErrorPath(env);
    jc_ResultDrain(env);
    if (created)
        jc_RouteJdbcLog(env);

    {
        JniLocalFrame frame(env, 64);
        if (!frame.ok())
            return fail(ERR_MEMORY_ALLOCATION, env);
        jclass xid = nullptr;
        if (jc_DefineXAXidClass(env, &xid) != 0 || !xid) {
            jc_ClearException(env);
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't load XID class");
            frame.pop();
            return fail(ERR_GENERAL, env);
        }
        e->xidClass.Set(env, xid);
        env->DeleteLocalRef(xid);

        std::string path = jvmClassPath(DRV_JavaLibDir());
        jobject loader = jc_NewClassLoader(env, path.c_str());
        if (!loader) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't create  ClassLoader");
            frame.pop();
            return fail(ERR_GENERAL, env);
        }
        e->classLoader.Set(env, loader);
        env->DeleteLocalRef(loader);
        if (!e->xidClass || !e->classLoader) {
            jc_ClearException(env);
            frame.pop();
            return fail(ERR_MEMORY_ALLOCATION, env);
        }
    }
    if (HT_EnableLock(&drvEnvTable) != 0 || HT_EnableLock(&drvConnTable) != 0 ||
        HT_EnableLock(&drvStmtTable) != 0)
        return fail(ERR_GENERAL, env);

    e->firstEnv = env;
    e->vmGen = g_vmGen;
    int32_t handle = 0;
    int ins = HT_Insert(&drvEnvTable, &handle, e);
    if (ins != 0)
        return fail(ins, env);
    jvmService.envHandle = handle;
    *outEnv = handle;
    jvmService.openCount = 1;
    return 0;
}

int laterOpen(int *outEnv)
{
    *outEnv = jvmService.envHandle;
    jvmKeepSignals();
    bool attached = false;
    JNIEnv *env = envOfThread(&attached);
    if (!env) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't attach JVM to current thread");
        return ERR_GENERAL;
    }
    if (attached)
        listPut(env, JVM_MARK_ATTACHED);
    ++jvmService.openCount;
    return 0;
}
} // namespace

bool jvmForkedAway() { return t_onInherited > 0 || vmIsParents(); }

bool jvmInherited(uint32_t gen) { return gen != g_forkGen.load(std::memory_order_relaxed); }

uint32_t jvmGeneration() { return g_forkGen.load(std::memory_order_relaxed); }

JvmInheritedScope::JvmInheritedScope() { ++t_onInherited; }

JvmInheritedScope::~JvmInheritedScope() { --t_onInherited; }

int jvmRefuseForked(ErrChain *chain, int n)
{
    errPostMsg(chain, kForkedText, n);
    return n;
}

ErrChain *jvmOpenErrors() { return &t_openErrors; }

int DRV_EnvOpen(const void *openRec, int *outEnv)
{
    if (!outEnv)
        return ERR_INVALID_ARGUMENT;
    errClear(&t_openErrors);
    const auto *rec = static_cast<const DrvEnvOpenRec *>(openRec);
    // One lock around the opens and the last close keeps them apart.
    PL_CsGuard guard(jvmService.mutex);
    if (vmIsParents())
        letParentVmGo();
    return jvmService.openCount > 0 ? laterOpen(outEnv) : firstOpen(outEnv, rec ? rec->loginTimeout : 0);
}

namespace {
// Closes one open of an environment inherited through fork() and let go of
// when the child made a VM of its own: its records alone, no Java.
int closeLetGoEnv(DrvEnv *e, int envHandle)
{
    --g_letGoOpens;
    if (--e->inheritedOpens <= 0) {
        JvmInheritedScope parents;
        HT_Remove(&drvEnvTable, static_cast<uint32_t>(envHandle));
        errClear(&e->errors);
        delete e;
    }
    if (g_letGoOpens == 0 && jvmService.openCount == 0)
        destroyTables();
    return 0;
}
}  // namespace

int DRV_EnvClose(int envHandle)
{
    DrvEnv *e = static_cast<DrvEnv *>(HT_Lookup(&drvEnvTable, static_cast<uint32_t>(envHandle)));
    if (!e)
        return ERR_INVALID_ARGUMENT;
    PL_CsGuard guard(jvmService.mutex);
    if (HT_Lookup(&drvEnvTable, static_cast<uint32_t>(envHandle)) != e)
        return ERR_INVALID_ARGUMENT;
    if (envHandle != jvmService.envHandle)
        return closeLetGoEnv(e, envHandle);
    if (--jvmService.openCount > 0)
        return 0;

    HT_Remove(&drvEnvTable, static_cast<uint32_t>(envHandle));
    if (g_letGoOpens == 0)
        destroyTables();
    {
        PL_CsGuard envGuard(e->lock);
        errClear(&e->errors);
        JNIEnv *env = jvmThreadEnv();
        releaseEnvRefs(e, env);
        if (env && jvmAttachMark(env) != 0) {
            forgetEnv();
            if (jvmService.vm->DetachCurrentThread() != JNI_OK)
                LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't detach JVM from current thread");
        }
        listFree();
    }
    delete e;
    jvmService.envHandle = 0;
    jvmService.firstEnv = nullptr;
    jvmService.openCount = 0;
    return 0;
}

int jvmSplitOptions(const char *text, char **buf, char **items, int max)
{
    *buf = nullptr;
    if (!text)
        return 0;
    char *copy = strdup(text);
    if (!copy)
        return -1;
    *buf = copy;
    char *item = STR_SkipBlanks(copy);
    int n = 0;
    for (char *p = item; *p && n < max; ++p) {
        if (isspace(static_cast<unsigned char>(*p)) && p[1] == '-') {
            *p = '\0';
            STR_RTrim(item);
            items[n++] = item;
            item = p + 1;
        }
    }
    if (n < max && *item) {
        STR_RTrim(item);
        if (*item)
            items[n++] = item;
    }
    return n;
}

namespace {
// The VM settings the driver chooses, each unless one of the user's items
// settles the same thing.  The VM's own collector, heap, compiler (but for
// the number of its threads) and page settings are otherwise kept, since
// each choice tried made some workload slower or bigger: the serial
// collector and transparent huge pages slowed large workloads; a small
// initial heap (-Xms16m) took a small-statement process from about 116 to
// 109 MB, and with one compiler thread of each kind besides
// (-XX:CICompilerCount=2) to about 97 MB, but the threads workload and, in
// turn, the fetches or the small statements ran slower (on an earlier
// version of the driver, below); the
// first compiler alone (-XX:TieredStopAtLevel=1) peaked at 66 to 76 MB, the
// 1M-row fetch higher than without; marking the old generation early
// (-XX:InitiatingHeapOccupancyPercent=10) took a process that fetched 1M
// rows twice from about 536 to 415 MB but slowed the small statements run
// after them in the same process.
//
// Tried again for processes that carry the driver by the dozen or live for
// one statement, each against the settings below on every workload: the
// serial collector took an idle worker of 16 from 32.6 to 30.3 MB (to 25 MB
// with -Xms8m) and used less CPU, but read a million rows at 0.79 of G1's
// rate and SQLGetData at 0.86 (0.59 with -Xms8m); the first compiler alone
// took a short process's CPU from 353 to 308 ms, a connect cycle's from 7.0
// to 4.7 ms and a young process's look-ups to half their CPU, and an idle
// worker to 28.2 MB, but read a million rows at 0.70 to 0.75 of the rate and
// ran warm look-ups at 0.81 to 0.90, so no one setting serves both a
// process that ends after one statement and one that reads a large result;
// -XX:CICompilerCount=2 saved 1 to 2.5 MB an idle worker and read a million
// rows at 0.88, arrays at 0.77; -Xms8m saved 2 MB and read them at 0.90.
//
// G1 sizes its young generation by its pause goal alone: with the short
// pauses of a driver's garbage (nearly none of it lives) it grows towards 60%
// of a heap that starts at 1/64 of the machine's memory, or of the heap a
// large result made grow, and a process that runs one small statement after
// another touches all of it between two collections (about 300 MB on a 24 GB
// machine, and 2 GB after a million-row fetch, against 110 to 125 MB and
// 0.6 GB with the young generation held to 40 MB).  Held there, collections
// come more often and cost as little each, the old generation still grows as
// a large result needs, and the fetches, catalog calls, arrays and threads
// ran as fast; 32 MB made the first small statements of a process slower.
//
// A process's first thousands of small statements run the JDBC driver's and
// the driver's own Java mostly in the first compiler's profiling code, and a
// process that runs a few thousand statements and ends never leaves it: they
// cost 65 to 85 us of CPU each against 45 to 60 once compiled.  Compiling
// the methods of these two packages at 0.3 of the VM's thresholds took a new
// process's first 10 000 direct statements, kept look-ups or prepared
// executions 6 to 11 us of CPU each less, and left the later ones as they
// were; a process that also fetched a million rows, inserted arrays and read
// the catalog ended 12 to 25 MB larger (the code compiled for the methods
// that now reach the thresholds).  The same for every class in the VM
// (-XX:CompileThresholdScaling=0.3) gained less, the compilers being kept
// busy with the class library.
//
// Measured again on the patterns of processes that connect often, the
// JDBC driver's whole package at 0.3 cost more than it gained: its
// connect-only code reached the thresholds too, and a connect + "select 1"
// + disconnect cycle took 1.53 times pgjdbc's CPU against 1.26 to 1.32 with
// it left at the VM's thresholds, and a young process's first look-ups 330
// us of CPU each against 250 to 260 at the same rate; pooled cycles and an
// idle worker's memory stayed within the noise.  Only the catalog
// (PgDatabaseMetaData, a long stretch of code run once per call) lost
// without it: SQLColumns in a young process ran at 0.85 to 0.99 of the rate,
// so that class keeps 0.3; the small statements, arrays and look-ups ran
// within the noise of alternating runs (10 000 prepared executions in a
// process at 0.92 to 0.98 of the rate in three of four comparisons, less
// than the same build moves between two series).
//
// HotSpot 17 maps the class archives (the JDK's and the driver's) at an
// address of its own choosing and rewrites their pointers, so that every
// page of them is a private copy in every process: 16 MB of each process
// that carries the driver.  Mapped at the address they were made for
// (-XX:ArchiveRelocationMode=0, a diagnostic option), their read-only
// halves stay pages of the files that all processes share: an idle worker
// of 16 held 7 MB less.  Where that address is taken, the VM maps them
// elsewhere and rewrites them as before.
//
// What the VM frees of its own native memory (the compilers' arenas above
// all: 20 to 30 MB at the peak of a new process's compiling) stays in the C
// library's heap until something trims it, and a process that goes idle
// after its first work never does: an idle worker of 16 held 17 MB more than
// with the VM trimming the native heap every 5 s (-XX:TrimNativeHeapInterval:
// malloc_trim on a thread of the VM's own).
//
// G1 keeps what its heap ever committed, down to the initial heap (1/64 of
// the machine's memory), and collects only when the young generation fills:
// a worker that ran its first look-ups and went idle kept 9 MB of heap
// resident, the young regions it had filled.  With a collection after 5 s
// without one, and the heap free to shrink to 4 MB, an idle worker of 16
// held 24.7 to 26.8 MB instead of 31 to 32.5; the collection a full one,
// which packs the live objects into one region (a concurrent cycle left two:
// 27 to 28 MB).  An idle process then collects every 5 s, about 10 ms of CPU
// each (190 ms a minute against the 70 it used idle before); a busy one
// collects more often than that on its own, and the fetches, SQLGetData,
// arrays and catalog calls ran as fast (0.99 to 1.19 of the rate, 0.98 of
// the CPU in paired runs).  One compiler thread fewer (-XX:CICompilerCount=3)
// took an idle worker 0.5 to 1 MB lower still but read a million rows at
// 0.93 and SQLGetData at 0.86 of the rate; fewer collector threads
// (-XX:ParallelGCThreads=2 or 4) held no less.
//
// A full collection gives each of its threads task queues of 1 and 2 MB,
// freed at its end.  From the C library's heap, freeing a block that large
// raises its threshold for handing a thread's free top back to the system to
// twice the block (4 MB), and every thread's heap then keeps up to that of
// pages it no longer uses: the compiler threads' above all, and the heap of
// the thread that made the VM, which a compiler thread takes over.  The VM's
// arrays of 128 kB and more mapped of their own
// (-XX:ArrayAllocatorMallocLimit=128k, an experimental option), the
// threshold stays where the compilers' own blocks leave it (1.7 to 3 MB): an
// idle worker of 16 held 23.2 to 23.6 MB instead of 24.5 to 24.7 (medians
// of four alternating runs), and the fetches, SQLGetData, arrays, catalog
// calls and prepared statements took the same CPU (0.97 to 1.03 in paired
// runs).  A heap of at most 2 GB (-Xmx2g) would keep the JDK's archived
// objects shared (the VM moves and rewrites them for any larger heap) and
// took an idle worker 0.2 to 2 MB lower, but bounds the results a process
// can hold, so the VM's own maximum (a quarter of the memory) stays.
//
// A process's peak is its second compiler at work: the arenas of one
// compilation stay resident until it ends, and the largest was the JDBC
// driver's loop over the server's answers (QueryExecutorImpl.processResults),
// which the compiler makes again when a process that ran direct statements
// starts executing prepared ones.  With the readers of each message
// (QueryExecutorImpl.receive...) inlined into it, and with them most of
// its dozen copies of the input buffer's refill, it took 38 MB of arenas:
// a process that had settled at 81 MB after 100 000 direct statements
// peaked at 118 MB.  With those readers left as calls (each runs once per
// message of a statement, not per row) the compiler's arenas peaked at 21
// MB and the process at 101 to 103 MB, its settled sizes within 1 MB of
// before (both libraries, on 3 cores); the largest compilation is then
// another one.
//
// On 3 cores the VM runs one thread of each compiler; on 8 it runs three of
// the second (more on larger machines), and their compilations overlap in a
// process's first seconds: there the same process peaked at 114 to 124 MB.
// With one thread of each kind whatever the cores (-XX:CICompilerCount=2)
// it peaked at 98 to 104 MB (two of the second: 107 to 109), settled 2 to 5
// MB lower, and the process took less CPU for the same work: a young
// process's first look-ups 243 us each against 396, at 1.25 of the rate;
// pooled cycles 686 us against 798, at 1.09; 10 000 direct statements 87
// against 100; an idle worker of 16 held 23.4 MB against 25.0.  The
// workloads ran within the noise of alternating runs (a million rows at
// 0.98 and 1.14 of the rate, arrays 1.31 and 1.07, direct statements 1.22
// and 0.84, prepared executions 0.98 and 1.02, eight threads on one
// connection 1.01 and 0.98, in two series), where on earlier versions of
// the driver (above) fewer threads had read a million rows slower.
//
// G1 sizes its regions by the heap's maximum: 4 MB for a quarter of 24 GB. Its
// full collection packs the live objects into whole regions (6 MB of them
// after 100 000 statements took three, 12 MB) and then keeps as much heap as
// leaves 70 % of it free (40 MB), whose young regions, once filled, stay
// resident.  With regions of 1 MB the same process settled at 67 MB after the
// direct statements and 69 after the prepared executions instead of 78 to 80
// and 84 to 87, and peaked at 89 to 90 MB instead of 100 to 104 (2 MB: 73, 73
// to 76, peak 94).  The workloads ran within the noise of three alternating
// runs (a million rows at 1.21 of the rate, catalog calls 0.97 to 1.19, direct
// and prepared statements 1.04 and 1.11, threads 1.10 and 1.17, look-ups 1.08
// and 1.19, arrays of 1 000 rows 0.86 where earlier series spread from 0.6 to
// 1.4).  A heap sized by the user gets G1's regions for that heap.
struct UserItem {
    const char *prefix;
    const char *part;  // found anywhere after the prefix
};
struct DefaultVmOption {
    const char *option;
    std::array<UserItem, 6> settledBy;  // unused entries have no prefix
};
// The user's own compile thresholds stand instead of the driver's.
constexpr std::array<UserItem, 6> kThresholdsSettledBy{{{"-XX:", "CompileThreshold"}}};
// The user's own archive mapping stands instead of the driver's, which
// needs the diagnostic options unlocked before it.
constexpr std::array<UserItem, 6> kArchiveMappingSettledBy{{{"-XX:", "ArchiveRelocationMode"}}};
// The user's own periodic collection stands instead of the driver's, and so
// does a collector of the user's choice (these are G1's).
constexpr std::array<UserItem, 6> kPeriodicGcSettledBy{{{"-XX:", "G1PeriodicGC"}, {"-XX:+Use", "GC"}}};
// The user's own limit stands instead of the driver's, which needs the
// experimental options unlocked before it.
constexpr std::array<UserItem, 6> kArrayMallocSettledBy{{{"-XX:", "ArrayAllocatorMallocLimit"}}};
// The user's own region size, heap sizes (G1 then sizes its regions for that
// heap) or collector stand instead of the driver's regions.
constexpr std::array<UserItem, 6> kRegionSizeSettledBy{
    {{"-XX:", "G1HeapRegionSize"}, {"-Xms", ""}, {"-Xmx", ""}, {"-XX:", "HeapSize"}, {"-XX:", "MaxRAM"}, {"-XX:+Use", "GC"}}};
// The user's own commands for that class stand instead of the driver's, and
// so do the user's own compile thresholds, as for the driver's other compile
// commands (and their quiet).
constexpr std::array<UserItem, 6> kReceiveCallsSettledBy{
    {{"-XX:CompileCommand=", "QueryExecutorImpl"}, {"-XX:", "CompileThreshold"}}};
constexpr std::array<DefaultVmOption, 17> kDefaultVmOptions{{
    // The VM installs no handler for SIGINT, SIGTERM, SIGHUP or SIGQUIT:
    // the application's signals stay the application's.
    {"-Xrs", {{{"-XX:", "ReduceSignalUsage"}}}},
    // No monitoring file in /tmp/hsperfdata_<user>: a VM that is never shut
    // down (the application just exits) leaves it behind, for the next VM of
    // the same user to remove, and a user ID that starts no other VM keeps
    // it for good.
    {"-XX:-UsePerfData", {{{"-XX:", "UsePerfData"}}}},
    // The class archives mapped where the processes share them.
    {"-XX:+UnlockDiagnosticVMOptions", kArchiveMappingSettledBy},
    {"-XX:ArchiveRelocationMode=0", kArchiveMappingSettledBy},
    // What the VM frees of its native memory goes back to the system.
    {"-XX:TrimNativeHeapInterval=5000", {{{"-XX:", "TrimNativeHeapInterval"}}}},
    // The collector's large work arrays mapped of their own, outside the C
    // library's heap.
    {"-XX:+UnlockExperimentalVMOptions", kArrayMallocSettledBy},
    {"-XX:ArrayAllocatorMallocLimit=128k", kArrayMallocSettledBy},
    // A collector of the user's choice, or the user's own young generation
    // sizes, stand instead (-Xmn, NewSize, MaxNewSize, NewRatio).
    {"-XX:MaxNewSize=40m", {{{"-Xmn", ""}, {"-XX:", "NewSize"}, {"-XX:", "NewRatio"}, {"-XX:+Use", "GC"}}}},
    // An idle process collects and gives back the heap it no longer uses,
    // down to 4 MB; the user's own heap sizes (a maximum below 4 MB would
    // stop the VM's start) or collector stand instead of the floor.
    {"-XX:G1PeriodicGCInterval=5000", kPeriodicGcSettledBy},
    {"-XX:-G1PeriodicGCInvokesConcurrent", kPeriodicGcSettledBy},
    {"-XX:MinHeapSize=4m",
     {{{"-Xms", ""}, {"-Xmx", ""}, {"-XX:", "HeapSize"}, {"-XX:", "MaxRAM"}, {"-XX:+Use", "GC"}}}},
    // G1's regions of 1 MB, whatever the heap's maximum.
    {"-XX:G1HeapRegionSize=1m", kRegionSizeSettledBy},
    // The JDBC driver's catalog and the driver's own classes compiled early;
    // quiet keeps the VM from printing each command as it takes it.
    {"-XX:CompileCommand=quiet", kThresholdsSettledBy},
    {"-XX:CompileCommand=CompileThresholdScaling,org/postgresql/jdbc/PgDatabaseMetaData.*,0.3", kThresholdsSettledBy},
    {"-XX:CompileCommand=CompileThresholdScaling,kestrune/support/*.*,0.3", kThresholdsSettledBy},
    // The JDBC driver's message readers stay calls, which keeps the
    // compiler's largest compilation to 21 MB instead of 38.
    {"-XX:CompileCommand=dontinline,org/postgresql/core/v3/QueryExecutorImpl.receive*", kReceiveCallsSettledBy},
    // One compiler thread of each kind, however many cores the machine has:
    // the second compiler's compilations no longer overlap at a process's
    // peak.
    {"-XX:CICompilerCount=2", {{{"-XX:", "CICompilerCount"}}}},
}};

bool userSets(const DefaultVmOption &d, char *const *items, int n)
{
    for (int i = 0; i < n; ++i)
        for (const UserItem &u : d.settledBy) {
            const size_t pl = u.prefix ? strlen(u.prefix) : 0;
            if (pl && strncmp(items[i], u.prefix, pl) == 0 && strstr(items[i] + pl, u.part))
                return true;
        }
    return false;
}
} // namespace

int jvmVmOptions(const char *userText, char **buf, const char **options, int max)
{
    char *items[kMaxVmItems];
    int n = jvmSplitOptions(userText, buf, items, kMaxVmItems);
    if (n < 0)
        return -1;
    int count = 0;
    for (const DefaultVmOption &d : kDefaultVmOptions)
        if (count < max && !userSets(d, items, n))
            options[count++] = d.option;
    for (int i = 0; i < n && count < max; ++i)
        options[count++] = items[i];
    return count;
}

std::vector<std::string> jvmCreateOptions(const std::vector<std::string> &extra, const char *userText)
{
    std::vector<std::string> options{"-Djava.class.path=."};
    options.insert(options.end(), extra.begin(), extra.end());
    constexpr int kMaxOptions = kMaxVmItems + static_cast<int>(kDefaultVmOptions.size());
    char *buf = nullptr;
    const char *chosen[kMaxOptions];
    const int n = jvmVmOptions(userText, &buf, chosen, kMaxOptions);
    for (int i = 0; i < n; ++i)
        options.emplace_back(chosen[i]);
    free(buf);
    return options;
}

namespace {
// A line of the VM's output being gathered by the thread that writes it.
struct VmOutputLine {
    char text[LOG_LINE_SIZE - 64];
    size_t len;
};
thread_local VmOutputLine t_vmLine{};

// What the VM says while the driver creates it, kept for the diagnostic of a
// start that fails: its lines, without the frames of Java stack traces (the
// log has them all).  The diagnostic gives them from the VM's last "Error
// occurred during initialization" on, when it said that, up to a size that
// the Driver Manager keeps of a connect's diagnostic (512 bytes).
struct VmStartSaid {
    std::mutex lock;
    bool on = false;
    std::deque<std::string> lines;
    size_t size = 0;
};
VmStartSaid g_startSaid;
constexpr size_t kStartSaidKept = 16384;  // the latest lines, if it says more
constexpr size_t kStartSaidShown = 380;

void startSaidBegin()
{
    std::lock_guard<std::mutex> guard(g_startSaid.lock);
    g_startSaid.on = true;
    g_startSaid.lines.clear();
    g_startSaid.size = 0;
}

std::string startSaidEnd()
{
    std::lock_guard<std::mutex> guard(g_startSaid.lock);
    g_startSaid.on = false;
    const std::deque<std::string> &lines = g_startSaid.lines;
    size_t from = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind("Error occurred during initialization", 0) == 0)
            from = i;
    std::string said;
    for (size_t i = from; i < lines.size(); ++i) {
        if (!said.empty())
            said += strchr(".:", said.back()) ? " " : "; ";
        said += lines[i];
        if (said.size() > kStartSaidShown) {
            said.resize(kStartSaidShown);
            said += " ...";
            break;
        }
    }
    g_startSaid.lines.clear();
    g_startSaid.size = 0;
    return said;
}

void startSaidAdd(const char *line)
{
    if (line[0] == '\t')  // a frame of a stack trace
        return;
    line = STR_SkipBlanks(const_cast<char *>(line));
    if (!*line)
        return;
    std::lock_guard<std::mutex> guard(g_startSaid.lock);
    if (!g_startSaid.on)
        return;
    g_startSaid.lines.emplace_back(line);
    g_startSaid.size += g_startSaid.lines.back().size();
    while (g_startSaid.size > kStartSaidKept && g_startSaid.lines.size() > 1) {
        g_startSaid.size -= g_startSaid.lines.front().size();
        g_startSaid.lines.pop_front();
    }
}

void vmLineFlush()
{
    if (t_vmLine.len == 0)
        return;
    t_vmLine.text[t_vmLine.len] = '\0';
    LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__, "Java VM: %s", t_vmLine.text);
    startSaidAdd(t_vmLine.text);
    t_vmLine.len = 0;
}
} // namespace

jint JNICALL jvmOutput(FILE *stream, const char *format, va_list args)
{
    if (!jvmStandardStream(stream))
        return vfprintf(stream, format, args);
    char stack[1024];
    va_list again;
    va_copy(again, args);
    const int n = vsnprintf(stack, sizeof stack, format, args);
    char *heap = nullptr;
    const char *text = stack;
    if (n >= static_cast<int>(sizeof stack) && (heap = static_cast<char *>(malloc(static_cast<size_t>(n) + 1)))) {
        vsnprintf(heap, static_cast<size_t>(n) + 1, format, again);
        text = heap;
    }
    va_end(again);
    for (const char *p = text; n > 0 && *p; ++p) {
        if (*p == '\n') {
            vmLineFlush();
            continue;
        }
        if (t_vmLine.len + 1 >= sizeof t_vmLine.text)
            vmLineFlush();
        t_vmLine.text[t_vmLine.len++] = *p;
    }
    free(heap);
    return n;
}

int jvmCreate(const std::vector<std::string> &options, JavaVM **vm, JNIEnv **env, JvmOutputHook output,
              JvmAbortHook abort)
{
    // The hooks come first: the VM takes its output hook only from where it
    // reads it, and reports the options it refuses as it reads them.
    std::vector<JavaVMOption> items;
    items.reserve(options.size() + 2);
    if (output)
        items.push_back({const_cast<char *>("vfprintf"), reinterpret_cast<void *>(output)});
    if (abort)
        items.push_back({const_cast<char *>("abort"), reinterpret_cast<void *>(abort)});
    for (const std::string &o : options)
        items.push_back({const_cast<char *>(o.c_str()), nullptr});
    JavaVMInitArgs args;
    args.version = KRS_JNI_VERSION;
    args.nOptions = static_cast<jint>(items.size());
    args.options = items.data();
    args.ignoreUnrecognized = JNI_TRUE;
    return jvmCreateJavaVM(vm, env, &args);
}

namespace {
// The VM is made on a thread of the driver's own, never on the caller's: the
// VM's threads are cloned from it and inherit its signal mask, and the
// caller may be on a stack the VM cannot judge (a fiber's, a runtime's own).
struct VmBirth {
    const std::vector<std::string> *options;
    JavaVM *vm;
    int rc;
    std::mutex lock;
    std::condition_variable cv;
    bool done;
    bool aborted;  // the VM ended its start (the thread stays in the VM)
};

constexpr size_t kVmBirthStack = 8 * 1024 * 1024;
thread_local VmBirth *t_birth = nullptr;

// Set once a VM's start ended in the VM's abort: the VM's records stay "being
// created" for the life of the process, so no VM can be made again.  Guarded
// by the back-end mutex, as every creation is.
bool g_startAbandoned = false;
std::string g_abandonedSaid;  // what that VM said

void birthEnds(VmBirth *b, bool aborted)
{
    std::lock_guard<std::mutex> guard(b->lock);
    b->aborted = aborted;
    b->done = true;
    b->cv.notify_one();
}

// The VM's "abort" hook: the VM calls it when it ends the process, last
// before exit(1).  While the VM is being created on a driver thread, that
// thread hands the failure to the waiting caller and stays here for good:
// the VM's start cannot be undone, but the application's process lives.
// Elsewhere (a VM that runs) the VM goes on ending the process.
void JNICALL vmStartAborts()
{
    VmBirth *b = t_birth;
    if (!b)
        return;
    vmLineFlush();
    t_birth = nullptr;
    birthEnds(b, true);
    for (;;)
        pause();
}

void *bearVm(void *p)
{
    auto *b = static_cast<VmBirth *>(p);
    PL_BlockApplicationSignals();
    t_birth = b;
    JNIEnv *env = nullptr;
    const int rc = jvmCreate(*b->options, &b->vm, &env, jvmOutput, vmStartAborts);
    t_birth = nullptr;
    vmLineFlush();
    if (rc == JNI_OK)
        jvmStartCommonCleaner(env);
    // The thread ends here; the callers attach their own threads.
    if (rc == JNI_OK && b->vm->DetachCurrentThread() != JNI_OK)
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't detach JVM from current thread");
    b->rc = rc;
    birthEnds(b, false);
    return nullptr;
}

// Runs the VM's creation on a new thread and waits for it; the JNI code, or
// JNI_ENOMEM when no thread could be made, or JNI_ERR when the VM ended its
// start (*aborted).
int createOnOwnThread(const std::vector<std::string> &options, JavaVM **vm, bool *aborted)
{
    VmBirth birth{&options, nullptr, JNI_ENOMEM, {}, {}, false, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kVmBirthStack);
    pthread_t t;
    const int made = pthread_create(&t, &attr, bearVm, &birth);
    pthread_attr_destroy(&attr);
    if (made != 0) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't start the thread that creates the Java VM: %s",
                   strerror(made));
        return JNI_ENOMEM;
    }
    {
        std::unique_lock<std::mutex> guard(birth.lock);
        birth.cv.wait(guard, [&] { return birth.done; });
    }
    *aborted = birth.aborted;
    if (birth.aborted) {
        pthread_detach(t);
        return JNI_ERR;
    }
    pthread_join(t, nullptr);
    *vm = birth.vm;
    return birth.rc;
}
} // namespace

int jc_CreateJavaVM(std::string *why)
{
    if (g_startAbandoned) {
        *why = std::string("The Java VM cannot be created in this process any more: its start ended earlier "
                           "(restart the application once the cause is removed): ") +
               g_abandonedSaid;
        return JNI_ERR;
    }
    const std::vector<std::string> options =
        jvmCreateOptions(jvmClassArchiveOptions(DRV_JavaLibDir()), getenv("KRS_JVM_OPTS"));
    *why = jvmFatalStartReason(options, "KRS_JVM_OPTS");
    if (!why->empty()) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", why->c_str());
        return JNI_ERR;
    }
    JavaVM *vm = nullptr;
    jvmSignalsBeforeVm();
    int rc;
    bool aborted = false;
    startSaidBegin();
    {
        JvmSuspendSignalEnv suspendSignal;
        rc = createOnOwnThread(options, &vm, &aborted);
    }
    const std::string said = startSaidEnd();
    if (rc == JNI_OK) {
        jvmService.vm = vm;
        noteVmOwner();
        jvmSignalsAfterVm();
        return rc;
    }
    if (aborted) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "The Java VM ended its start");
        g_startAbandoned = true;
        g_abandonedSaid = said.empty() ? "the VM said nothing to the driver" : said;
        *why = std::string("The Java VM ended its start and cannot be created in this process any more (the driver "
                           "kept the process from ending with it; restart the application once the cause is "
                           "removed): ") +
               g_abandonedSaid;
        return rc;
    }
    LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't create Java VM [%d|%s]", rc, jniCodeText(rc));
    *why = "The Java VM could not be created [" + std::to_string(rc) + "|" + jniCodeText(rc) + "]";
    if (!said.empty())
        *why += ": " + said;
    return rc;
}

void jvmOwnThreadEnds()
{
    JavaVM *vm = jvmService.vm;
    if (!vm || jvmForkedAway())
        return;
    JNIEnv *env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void **>(&env), KRS_JNI_VERSION) != JNI_OK || !env)
        return;
    forgetEnv();
    listDelete(env);
    if (vm->DetachCurrentThread() != JNI_OK)
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't detach JVM from current thread");
}

JNIEnv *jvmThreadEnv()
{
    if (jvmForkedAway())
        return nullptr;
    if (JNIEnv *env = keptEnv())
        return env;
    JavaVM *vm = jvmService.vm;
    JNIEnv *env = nullptr;
    if (!vm || vm->GetEnv(reinterpret_cast<void **>(&env), KRS_JNI_VERSION) != JNI_OK)
        return nullptr;
    return env;
}

JNIEnv *jvmAttachThread(JvmEntry entry)
{
    if (jvmForkedAway())
        return nullptr;
    if (entry != JVM_ENTRY_RESULT_READ)
        jvmKeepSignals();
    if (JNIEnv *env = keptEnv())
        return env;
    bool attached = false;
    JNIEnv *env = envOfThread(&attached);
    if (!env) {
        if (jvmService.vm)
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't attach JVM to current thread");
        return nullptr;
    }
    if (attached)
        listPut(env, JVM_MARK_ATTACHED);
    keepEnv(env);
    return env;
}

JvmThreadScope::JvmThreadScope()
{
    if (jvmForkedAway())
        return;
    jvmKeepSignals();
    env_ = envOfThread(&attachedHere_);
}

JvmThreadScope::~JvmThreadScope()
{
    if (!attachedHere_)
        return;
    forgetEnv();
    if (jvmService.vm->DetachCurrentThread() != JNI_OK)
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't detach JVM from current thread");
}

void jvmDetachThread(JNIEnv *previous)
{
    if (!jvmService.vm || jvmForkedAway())
        return;
    JNIEnv *env = nullptr;
    if (jvmService.vm->GetEnv(reinterpret_cast<void **>(&env), KRS_JNI_VERSION) != JNI_OK || !env)
        return;
    if (env == jvmService.firstEnv || jvmAttachMark(env) == 0)
        return;
    forgetEnv();
    if (jvmService.vm->DetachCurrentThread() != JNI_OK) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't detach JVM from current thread");
        return;
    }
    listDelete(env);
}

int jvmAttachMark(JNIEnv *env)
{
    PL_CsGuard guard(jvmService.listLock);
    if (!jvmService.attached)
        return 0;
    const auto mark = jvmService.attached->find(env);
    return mark != jvmService.attached->end() ? mark->second : 0;
}

int DRV_GetErrors(int handle, ErrReport *out)
{
    if (!out)
        return ERR_INVALID_ARGUMENT;
    uint32_t h = static_cast<uint32_t>(handle);
    if (DrvStmt *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, h)))
        return errDrainChain(&s->errors, out);
    if (DrvConn *c = static_cast<DrvConn *>(HT_Lookup(&drvConnTable, h)))
        return errDrainChain(&c->errors, out);
    if (DrvEnv *e = static_cast<DrvEnv *>(HT_Lookup(&drvEnvTable, h))) {
        PL_CsGuard guard(e->lock);
        return errDrainChain(&e->errors, out);
    }
    if (handle == 0)
        return errDrainChain(jvmOpenErrors(), out);
    return ERR_INVALID_ARGUMENT;
}
