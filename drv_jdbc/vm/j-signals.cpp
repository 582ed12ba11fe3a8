// The Java VM's fault handlers: recorded when the VM starts, put back at the
// entry of each call into Java when the application replaced them.
#include "drv_jdbc/vm/j-signals.h"

#include "drv_jdbc/vm/j-libjvm.h"
#include "util/callscope.h"
#include "util/log.h"

#include <dlfcn.h>
#include <jni.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#define SRC LOG_SOURCE

namespace {

struct VmSignal {
    int sig;
    const char *name;
    struct sigaction before;  // in place before the VM was created
    bool beforeKnown;
    struct sigaction vm;      // the VM's own
    bool kept;                // the VM's handler was found and is kept
};

// SIGSEGV first: between full looks jvmKeepSignals looks at it alone.
VmSignal g_signals[] = {
    {SIGSEGV, "SIGSEGV", {}, false, {}, false},
    {SIGBUS, "SIGBUS", {}, false, {}, false},
    {SIGFPE, "SIGFPE", {}, false, {}, false},
    {SIGILL, "SIGILL", {}, false, {}, false},
};

std::atomic<bool> g_armed{false};
std::atomic<bool> g_warned[std::size(g_signals)];

void *handlerOf(const struct sigaction &a)
{
    if (a.sa_flags & SA_SIGINFO)
        return reinterpret_cast<void *>(a.sa_sigaction);
    return reinterpret_cast<void *>(a.sa_handler);
}

// Whether a handler lies in the Java VM's library.
bool inJvmLibrary(void *handler)
{
    Dl_info jvm = {}, h = {};
    void *inVm = jvmLibraryAddress();
    if (!handler || !inVm || !dladdr(inVm, &jvm) || !dladdr(handler, &h))
        return false;
    return jvm.dli_fbase && jvm.dli_fbase == h.dli_fbase;
}

// libjsig.so, when loaded, keeps the application's handlers behind the VM's
// and answers sigaction queries with the application's: the signals are
// then its business.
bool jsigLoaded()
{
    return dlsym(RTLD_DEFAULT, "JVM_get_signal_action") != nullptr;
}

constexpr char kSuspendSignalVar[] = "_JAVA_SR_SIGNUM";

} // namespace

void jvmSignalsBeforeVm()
{
    if (g_armed.load(std::memory_order_acquire))
        return;
    for (VmSignal &s : g_signals)
        s.beforeKnown = sigaction(s.sig, nullptr, &s.before) == 0;
}

void jvmSignalsAfterVm()
{
    if (g_armed.load(std::memory_order_acquire) || jsigLoaded())
        return;
    bool any = false;
    for (VmSignal &s : g_signals) {
        s.kept = sigaction(s.sig, nullptr, &s.vm) == 0 && inJvmLibrary(handlerOf(s.vm));
        any = any || s.kept;
    }
    g_armed.store(any, std::memory_order_release);
}

namespace {

// Puts the VM's handler of one signal back when another took its place.
void keepSignal(size_t i, const struct sigaction &now)
{
    const VmSignal &s = g_signals[i];
    if (handlerOf(now) == handlerOf(s.vm) || sigaction(s.sig, &s.vm, nullptr) != 0)
        return;
    // The VM chains to the handler it found when it started; any other
    // is now out of use.
    void *displaced = handlerOf(now);
    const bool lost = displaced != reinterpret_cast<void *>(SIG_DFL) &&
                      displaced != reinterpret_cast<void *>(SIG_IGN) &&
                      (!s.beforeKnown || displaced != handlerOf(s.before));
    if (lost && !g_warned[i].exchange(true))
        LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__,
                   "%s handler of the application replaced by the Java VM's; preload libjsig.so "
                   "to keep both",
                   s.name);
    else
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "Java VM's %s handler put back", s.name);
}

// Every this many looks on a thread, all four handlers are looked at.
constexpr unsigned kFullLookEvery = 32;

} // namespace

void jvmKeepSignals()
{
    if (!g_armed.load(std::memory_order_acquire))
        return;
    // Inside an entry call the handlers are looked at once: the application
    // runs nothing of its own on this thread until the call returns.
    thread_local uint64_t checkedIn = 0;
    thread_local unsigned looks = 0;
    if (ut_callScope.depth > 0 && checkedIn == ut_callScope.seq)
        return;
    checkedIn = ut_callScope.depth > 0 ? ut_callScope.seq : 0;
    // Each look costs a system call per signal.  Applications that put in
    // fault handlers of their own (crash reporters, test frameworks, language
    // runtimes) put in SIGSEGV's with the others, so SIGSEGV's is looked at
    // every time and the four when it was replaced, and now and then anyway.
    struct sigaction now;
    const bool full = looks++ % kFullLookEvery == 0;
    for (size_t i = 0; i < std::size(g_signals); ++i) {
        const VmSignal &s = g_signals[i];
        if (!s.kept)
            continue;
        if (sigaction(s.sig, nullptr, &now) != 0)
            continue;
        if (i == 0 && !full && handlerOf(now) == handlerOf(s.vm))
            return;
        keepSignal(i, now);
    }
}

void jvmForgetSignals()
{
    for (VmSignal &s : g_signals) {
        struct sigaction now;
        if (s.kept && s.beforeKnown && sigaction(s.sig, nullptr, &now) == 0 && handlerOf(now) == handlerOf(s.vm))
            sigaction(s.sig, &s.before, nullptr);
        s.kept = false;
    }
    // The parent VM's thread-suspension signal is free again.
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && inJvmLibrary(handlerOf(now)))
            signal(sig, SIG_DFL);
    }
    g_armed.store(false, std::memory_order_release);
}

int jvmSuspendSignal()
{
    // Libraries that take a real-time signal at run time start from
    // SIGRTMIN; SIGRTMAX-2 wakes the JDK's own blocked I/O threads, and the
    // top one is the debuggers' (valgrind's).
    for (int sig = SIGRTMAX - 3; sig >= SIGRTMIN; --sig) {
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && handlerOf(now) == reinterpret_cast<void *>(SIG_DFL))
            return sig;
    }
    return 0;
}

JvmSuspendSignalEnv::JvmSuspendSignalEnv()
{
    if (getenv(kSuspendSignalVar))
        return;
    const int sig = jvmSuspendSignal();
    if (sig <= 0)
        return;
    char text[16];
    snprintf(text, sizeof text, "%d", sig);
    set_ = setenv(kSuspendSignalVar, text, 0) == 0;
    if (set_)
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "Java VM's thread suspension on signal %d", sig);
}

JvmSuspendSignalEnv::~JvmSuspendSignalEnv()
{
    if (set_)
        unsetenv(kSuspendSignalVar);
}
