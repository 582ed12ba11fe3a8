// The Java VM library: found, loaded with dlopen at the first open, and its
// JNI invocation functions taken with dlsym.
#include "drv_jdbc/vm/j-libjvm.h"

#include "odbc/contract/errnum.h"
#include "platform/registry.h"
#include "util/log.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The process's environment list, which environCopy copies for the fresh library instance.
extern char **environ;

#define SRC LOG_SOURCE

#ifndef KRS_BUILD_JAVA_HOME
// Empty by default, so firstPlace skips the build-time JDK as a place to look.
#define KRS_BUILD_JAVA_HOME ""
#endif

namespace {
// Pointer types matching JNI_GetCreatedJavaVMs and JNI_CreateJavaVM, taken from the library with
// dlsym.
typedef jint(JNICALL *GetCreatedFn)(JavaVM **, jsize, jsize *);
typedef jint(JNICALL *CreateFn)(JavaVM **, void **, void *);

constexpr char kVmPackage[] = "openjdk-17-jre-headless";
constexpr char kDriverKey[] = "Software\\Kestrune Software\\6.0";
constexpr char kLibraryName[] = "libjvm.so";
// Where a Java home keeps its VM library: today's layout, then Java 8's.
constexpr const char *kHomeLibraries[] = {"lib/server/libjvm.so", "jre/lib/amd64/server/libjvm.so"};

std::mutex g_loadLock;  // the load and the connect's choice
std::atomic<GetCreatedFn> g_getCreated{nullptr};
std::atomic<CreateFn> g_create{nullptr};  // stored last: the library is loaded
// The `environ` of the instance loaded with dlmopen; null while the library is the one in the base
// namespace, in which case jvmCreateJavaVM copies nothing.
char ***g_freshEnviron = nullptr;
std::atomic<long> g_namespace{LM_ID_BASE};  // link-map namespace of the loaded library
// The fresh instance's C library sets up a thread's character tables only
// on the threads it starts itself: others are set up before they enter.
std::atomic<void (*)()> g_ctypeInit{nullptr};
// The namespace whose character tables this thread has set up; it starts at the base one, so
// threads that only use a base-namespace library never call the init.
thread_local long t_tablesIn = LM_ID_BASE;
std::atomic<FILE **> g_freshStdout{nullptr};  // the fresh instance's standard streams
std::atomic<FILE **> g_freshStderr{nullptr};

// Each symbol is looked up in handle h; one that is not found is stored as null, and its use is
// then skipped.
void takeFreshSymbols(void *h)
{
    g_freshEnviron = static_cast<char ***>(dlsym(h, "environ"));
    g_ctypeInit.store(reinterpret_cast<void (*)()>(dlsym(h, "__ctype_init")));
    g_freshStdout.store(static_cast<FILE **>(dlsym(h, "stdout")));
    g_freshStderr.store(static_cast<FILE **>(dlsym(h, "stderr")));
}  // `environ` of the fresh instance's C library
std::string g_choiceValue;
std::string g_choiceOrigin;
// Set only by jvmSetConnectChoice under g_loadLock; a null value clears the flag, and firstPlace
// also ignores an empty value.
bool g_hasChoice = false;

// One place to look: how the diagnostic names it, its value, and whether the
// value is the path of a library already loaded.
struct Place {
    std::string name;
    std::string value;
    bool loaded;
};

void addNote(std::string *notes, const std::string &note)
{
    if (!notes->empty())
        *notes += "; ";
    *notes += note;
}

// Takes the library at `file`: true once both invocation functions are found.
// What failed goes into *notes (dlerror's text names the file).
bool takeLibrary(const std::string &file, bool alreadyLoaded, std::string *notes)
{
    // Clears any earlier error, so the dlerror below reports this dlopen only. RTLD_NOLOAD takes a
    // handle on the copy already loaded without loading another.
    dlerror();
    void *h = dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL | (alreadyLoaded ? RTLD_NOLOAD : 0));
    if (!h) {
        const char *e = dlerror();
        addNote(notes, e ? e : file + ": cannot be loaded");
        return false;
    }
    auto getCreated = reinterpret_cast<GetCreatedFn>(dlsym(h, "JNI_GetCreatedJavaVMs"));
    auto create = reinterpret_cast<CreateFn>(dlsym(h, "JNI_CreateJavaVM"));
    if (!getCreated || !create) {
        addNote(notes, file + ": not a Java VM library (it has no JNI_CreateJavaVM)");
        dlclose(h);
        return false;
    }
    // g_create is stored after g_getCreated, both with release: the code that sees g_create set
    // through an acquire load treats the library as loaded and may then call g_getCreated.
    g_getCreated.store(getCreated, std::memory_order_release);
    g_create.store(create, std::memory_order_release);
    LOG_Printf(LOG_LEVEL_INFO, SRC, __LINE__, "Java VM library %s", file.c_str());
    return true;
}

bool endsWith(const std::string &s, const char *tail)
{
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Tries what a setting names: a directory (or a path that is neither there
// nor named like a library) is a Java home, anything else the library.
bool takeSetting(const std::string &value, std::string *notes)
{
    struct stat st {};
    // A path that exists is a home only if it is a directory; a missing one is a home unless it
    // ends in ".so". For example, a missing "/opt/jdk" is tried as a home, and a missing
    // "/opt/libjvm.so" as the library, so dlerror names it.
    const bool home = stat(value.c_str(), &st) == 0 ? S_ISDIR(st.st_mode) : !endsWith(value, ".so");
    if (!home)
        return takeLibrary(value, false, notes);
    for (const char *lib : kHomeLibraries) {
        std::string file = value;
        // value is never empty here, because firstPlace returns only places whose value is not
        // empty.
        if (file.back() != '/')
            file += '/';
        // Each layout is tried in turn, and each failure adds its own note, so the final text
        // lists both paths tried.
        if (takeLibrary(file + lib, false, notes))
            return true;
    }
    return false;
}

// dl_iterate_phdr callback: the main program's empty name is skipped, and returning 1 stops at the
// first object whose base name is exactly libjvm.so.
int findLoaded(dl_phdr_info *info, size_t, void *out)
{
    const char *name = info->dlpi_name;
    if (!name || !*name)
        return 0;
    const char *slash = strrchr(name, '/');
    if (strcmp(slash ? slash + 1 : name, kLibraryName) != 0)
        return 0;
    *static_cast<std::string *>(out) = name;
    return 1;
}

std::string registryFile() { return PL_RegHiveFile(PL_HKEY_LOCAL_MACHINE); }

// The registry file's JavaVM value; empty when it has none.
std::string registryChoice()
{
    PL_RegKeyHolder key;
    if (PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, kDriverKey, key.Out()) != PL_ERROR_SUCCESS)
        return {};
    uint32_t size = 0;
    // The size is queried first and the buffer sized to it; the resize afterwards cuts the string
    // at its first NUL.
    if (PL_RegQueryValue(key.Get(), "JavaVM", nullptr, nullptr, &size) != PL_ERROR_SUCCESS || size <= 1)
        return {};
    std::string value(size, '\0');
    if (PL_RegQueryValue(key.Get(), "JavaVM", nullptr, &value[0], &size) != PL_ERROR_SUCCESS)
        return {};
    value.resize(strlen(value.c_str()));
    return value;
}

// The first place that is set, in the order of j-libjvm.h; false when none is.
bool firstPlace(Place *out)
{
    // The order is: a libjvm.so already loaded, the connection's JavaVM, the registry's JavaVM,
    // JAVA_HOME, and then the build's JDK.
    std::string loaded;
    dl_iterate_phdr(findLoaded, &loaded);
    if (!loaded.empty()) {
        *out = {"the libjvm.so loaded in the process (" + loaded + ")", loaded, true};
        return true;
    }
    if (g_hasChoice && !g_choiceValue.empty()) {
        *out = {"JavaVM=" + g_choiceValue + " (" + g_choiceOrigin + ")", g_choiceValue, false};
        return true;
    }
    std::string reg = registryChoice();
    if (!reg.empty()) {
        *out = {"JavaVM=" + reg + " (registry file " + registryFile() + ")", reg, false};
        return true;
    }
    const char *javaHome = getenv("JAVA_HOME");
    if (javaHome && *javaHome) {
        *out = {std::string("JAVA_HOME=") + javaHome, javaHome, false};
        return true;
    }
    if (*KRS_BUILD_JAVA_HOME) {
        *out = {std::string("the JDK the driver was built with (") + KRS_BUILD_JAVA_HOME + ")", KRS_BUILD_JAVA_HOME,
                false};
        return true;
    }
    return false;
}

// What the failed load tried, and what to do about it.
std::string failureText(const Place *tried, const std::string &notes)
{
    std::string text = "Java VM library not found: ";
    if (tried)
        text += "tried " + tried->name + ": " + notes;
    else
        text += "no libjvm.so is loaded, and no JavaVM setting nor JAVA_HOME names one";
    text += "; install ";
    text += kVmPackage;
    text += " or set JavaVM (registry file " + registryFile() +
            " or the data source) or JAVA_HOME to a Java home directory or its libjvm.so";
    return text;
}

// The caller holds g_loadLock. Only the first place found is tried: if it fails, later places are
// not tried, and the failure text names that place.
bool loadLocked(std::string *why)
{
    if (g_create.load(std::memory_order_acquire))
        return true;
    Place place;
    std::string notes;
    const bool any = firstPlace(&place);
    if (any) {
        if (place.loaded ? takeLibrary(place.value, true, &notes) : takeSetting(place.value, &notes))
            return true;
    }
    if (why)
        *why = failureText(any ? &place : nullptr, notes);
    return false;
}

// A copy of the process's environment list for the fresh instance's C library,
// which reads its own `environ` (the strings are shared, never freed by setenv).
char **environCopy()
{
    size_t n = 0;
    while (environ && environ[n])
        ++n;
    // The list is zero-filled with n + 1 slots, so it stays terminated, and only the pointers are
    // copied. A null environ gives a list holding just the terminator; a failed allocation returns
    // null, and the caller then keeps the instance's own list.
    auto **copy = static_cast<char **>(calloc(n + 1, sizeof(char *)));
    if (copy && n)
        memcpy(copy, environ, n * sizeof(char *));
    return copy;
}
}  // namespace

bool jvmLoadFreshLibrary(std::string *why)
{
    std::lock_guard<std::mutex> guard(g_loadLock);
    std::string file;
    Dl_info info{};
    // The file is found from the loaded JNI_CreateJavaVM address. If nothing is loaded, a
    // libjvm.so already in the process is used by path; otherwise a normal load is done first,
    // only to learn the file.
    if (void *at = reinterpret_cast<void *>(g_create.load(std::memory_order_acquire));
        at && dladdr(at, &info) && info.dli_fname)
        file = info.dli_fname;
    if (file.empty()) {
        Place place;
        if (!firstPlace(&place) || !place.loaded) {
            if (!loadLocked(why))
                return false;
            if (dladdr(reinterpret_cast<void *>(g_create.load(std::memory_order_acquire)), &info) && info.dli_fname)
                file = info.dli_fname;
        } else {
            file = place.value;
        }
    }
    dlerror();
    // LM_ID_NEWLM loads a separate copy of the library, with its own C library, in a new
    // namespace; this is why its environ, ctype init and standard streams are taken below.
    void *h = file.empty() ? nullptr : dlmopen(LM_ID_NEWLM, file.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto getCreated = h ? reinterpret_cast<GetCreatedFn>(dlsym(h, "JNI_GetCreatedJavaVMs")) : nullptr;
    auto create = h ? reinterpret_cast<CreateFn>(dlsym(h, "JNI_CreateJavaVM")) : nullptr;
    if (!getCreated || !create) {
        const char *e = dlerror();
        // The message is dlerror's text if there is one, else "libjvm.so not found" when no file
        // was found, else the file name.
        const std::string said = e ? e : file.empty() ? "libjvm.so not found"
                                                      : file;
        if (why)
            *why = "a new instance of the Java VM library could not be loaded (" + said + ")";
        return false;
    }
    takeFreshSymbols(h);
    Lmid_t lmid = LM_ID_BASE;
    // If dlinfo fails, lmid stays LM_ID_BASE.
    dlinfo(h, RTLD_DI_LMID, &lmid);
    g_namespace.store(lmid);
    g_getCreated.store(getCreated, std::memory_order_release);
    g_create.store(create, std::memory_order_release);
    LOG_Printf(LOG_LEVEL_INFO, SRC, __LINE__, "Java VM library %s loaded anew after fork()", file.c_str());
    return true;
}

// Switches the functions, and the instance's symbols, to a copy already loaded in namespace lmid;
// RTLD_NOLOAD makes this fail instead of loading a new copy there. If nothing is loaded yet, the
// library is loaded normally first, only to learn its file.
bool jvmUseNamespace(long lmid)
{
    std::lock_guard<std::mutex> guard(g_loadLock);
    if (lmid == g_namespace.load())
        return true;
    Dl_info info{};
    void *at = reinterpret_cast<void *>(g_create.load(std::memory_order_acquire));
    if (!at) {
        std::string why;
        if (!loadLocked(&why))
            return false;
        at = reinterpret_cast<void *>(g_create.load(std::memory_order_acquire));
    }
    if (!dladdr(at, &info) || !info.dli_fname)
        return false;
    void *h = dlmopen(lmid, info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    auto getCreated = h ? reinterpret_cast<GetCreatedFn>(dlsym(h, "JNI_GetCreatedJavaVMs")) : nullptr;
    auto create = h ? reinterpret_cast<CreateFn>(dlsym(h, "JNI_CreateJavaVM")) : nullptr;
    if (!getCreated || !create)
        return false;
    takeFreshSymbols(h);
    g_getCreated.store(getCreated, std::memory_order_release);
    g_create.store(create, std::memory_order_release);
    g_namespace.store(lmid);
    return true;
}

long jvmLibraryNamespace() { return g_namespace.load(); }

bool jvmStandardStream(FILE *stream)
{
    if (stream == stdout || stream == stderr)
        return true;
    FILE **out = g_freshStdout.load();
    FILE **err = g_freshStderr.load();
    // The fresh instance's streams are read through their pointers at each call, so the instance's
    // current stdout and stderr are compared.
    return (out && stream == *out) || (err && stream == *err);
}

void jvmLibraryThread()
{
    const long ns = g_namespace.load(std::memory_order_relaxed);
    if (ns == t_tablesIn)
        return;
    // This runs once per thread for each namespace change; with no __ctype_init found, the
    // namespace is only recorded.
    if (void (*init)() = g_ctypeInit.load(std::memory_order_relaxed))
        init();
    t_tablesIn = ns;
}

bool jvmLibraryHasVm()
{
    GetCreatedFn getCreated = g_getCreated.load(std::memory_order_acquire);
    void *h = nullptr;
    if (!getCreated) {
        // With nothing taken yet, a libjvm.so that is already in the process is checked without
        // loading one; dlclose gives back the reference NOLOAD took.
        h = dlopen(kLibraryName, RTLD_LAZY | RTLD_NOLOAD);
        getCreated = h ? reinterpret_cast<GetCreatedFn>(dlsym(h, "JNI_GetCreatedJavaVMs")) : nullptr;
    }
    JavaVM *vm = nullptr;
    jsize count = 0;
    // At most one VM is asked for; any count above zero means a VM exists.
    const bool any = getCreated && getCreated(&vm, 1, &count) == JNI_OK && count > 0;
    if (h)
        dlclose(h);
    return any;
}

bool jvmLoadLibrary(std::string *why)
{
    // A fast path without the lock; loadLocked checks again under it, so two racing callers load
    // only once.
    if (g_create.load(std::memory_order_acquire))
        return true;
    std::lock_guard<std::mutex> guard(g_loadLock);
    return loadLocked(why);
}

// Returns 0 when the library is loaded; otherwise it logs the reason, posts it to the chain, and
// returns ERR_UNABLE_TO_CONNECT.
int jvmLoadLibraryFor(ErrChain *chain)
{
    std::string why;
    if (jvmLoadLibrary(&why))
        return 0;
    LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", why.c_str());
    errPostMsg(chain, why.c_str(), ERR_UNABLE_TO_CONNECT);
    return ERR_UNABLE_TO_CONNECT;
}

void jvmSetConnectChoice(const char *value, const char *origin)
{
    std::lock_guard<std::mutex> guard(g_loadLock);
    // A null value clears the choice; an empty one is stored, but firstPlace skips it.
    g_hasChoice = value != nullptr;
    g_choiceValue = value ? value : "";
    g_choiceOrigin = origin ? origin : "";
}

jint jvmGetCreatedJavaVMs(JavaVM **vms, jsize size, jsize *count)
{
    // The reason for a failed load is dropped here; callers only see JNI_ERR.
    if (!jvmLoadLibrary(nullptr))
        return JNI_ERR;
    return g_getCreated.load(std::memory_order_acquire)(vms, size, count);
}

jint jvmCreateJavaVM(JavaVM **vm, JNIEnv **env, JavaVMInitArgs *args)
{
    if (!jvmLoadLibrary(nullptr))
        return JNI_ERR;
    // This thread's character tables are set up for the library's namespace, and the fresh
    // instance is given the current environment, before the VM starts.
    jvmLibraryThread();
    if (char ***fresh = g_freshEnviron) {
        if (char **copy = environCopy())
            *fresh = copy;
    }
    return g_create.load(std::memory_order_acquire)(vm, reinterpret_cast<void **>(env), args);
}

// The address of JNI_CreateJavaVM in the library now in use; null before any load.
void *jvmLibraryAddress() { return reinterpret_cast<void *>(g_create.load(std::memory_order_acquire)); }
