// Foreign stacks: the calling thread's stack range, and the threads that
// serve calls made elsewhere.
#include "platform/guest_stack.h"

#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The stack the calling thread's attributes report, as its low end and its
// size; a size of 0 until it is read, and for a stack too small to use.
struct StackRange {
    uintptr_t lo = 0;
    uintptr_t size = 0;
    bool read = false;
};
thread_local StackRange t_stack;

void readStackRange(StackRange *r)
{
    r->read = true;
    pthread_attr_t attr;
    void *addr = nullptr;
    size_t size = 0;
    const bool known = pthread_getattr_np(pthread_self(), &attr) == 0;
    if (known && pthread_attr_getstack(&attr, &addr, &size) == 0) {
        r->lo = reinterpret_cast<uintptr_t>(addr);
        r->size = size >= PL_MIN_CALL_STACK ? size : 0;
    } else {
        // Nothing to judge by: the calls keep the caller's stack.
        r->lo = 0;
        r->size = UINTPTR_MAX;
    }
    if (known)
        pthread_attr_destroy(&attr);
}

__attribute__((noinline)) bool onStackFirstLook(StackRange *r, uintptr_t sp)
{
    if (!r->read)
        readStackRange(r);
    return sp - r->lo < r->size;
}

// One call at a time handed from a calling thread to its serving thread.
struct Serving {
    std::mutex m;
    std::condition_variable cv;
    void (*fn)(void *) = nullptr;
    void *arg = nullptr;
    bool done = false;
    bool quit = false;
};

std::atomic<void (*)()> g_servingEnd{nullptr};

constexpr size_t kServingStack = 8 * 1024 * 1024;

void *serve(void *p)
{
    std::shared_ptr<Serving> s(*static_cast<std::shared_ptr<Serving> *>(p));
    delete static_cast<std::shared_ptr<Serving> *>(p);
    PL_BlockApplicationSignals();
    std::unique_lock<std::mutex> lk(s->m);
    for (;;) {
        s->cv.wait(lk, [&] { return s->fn != nullptr || s->quit; });
        if (!s->fn)
            break;
        void (*fn)(void *) = s->fn;
        void *arg = s->arg;
        lk.unlock();
        fn(arg);
        lk.lock();
        s->fn = nullptr;
        s->done = true;
        s->cv.notify_all();
    }
    lk.unlock();
    if (void (*end)() = g_servingEnd.load())
        end();
    return nullptr;
}

bool isMainThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// The calling thread's serving thread.  When the calling thread ends, its
// serving thread is told to end too; the process's main thread ends with
// the process, and its serving thread with it, untold (it must not let go
// of its Java thread while the process exits).
struct ServingLink {
    std::shared_ptr<Serving> serving;
    pid_t pid = 0;  // a child of fork() has none of its parent's threads

    ~ServingLink()
    {
        if (!serving || pid != getpid() || isMainThread())
            return;
        std::lock_guard<std::mutex> lk(serving->m);
        serving->quit = true;
        serving->cv.notify_all();
    }

    bool Ensure()
    {
        const pid_t self = getpid();
        if (serving && pid == self)
            return true;
        serving.reset();
        std::shared_ptr<Serving> s;
        try {
            s = std::make_shared<Serving>();
        } catch (...) {
            return false;
        }
        auto *handed = new (std::nothrow) std::shared_ptr<Serving>(s);
        if (!handed)
            return false;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        size_t size = 0;
        if (pthread_attr_getstacksize(&attr, &size) != 0 || size < kServingStack)
            pthread_attr_setstacksize(&attr, kServingStack);
        pthread_t t;
        const int rc = pthread_create(&t, &attr, serve, handed);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete handed;
            return false;
        }
        serving = std::move(s);
        pid = self;
        return true;
    }
};
thread_local ServingLink t_link;

} // namespace

bool PL_OnThreadStack()
{
    StackRange *r = &t_stack;
    const auto sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (__builtin_expect(sp - r->lo < r->size, 1))
        return true;
    return onStackFirstLook(r, sp);
}

bool PL_RunOnServingThread(void (*fn)(void *), void *arg)
{
    if (!fn || !t_link.Ensure())
        return false;
    Serving &s = *t_link.serving;
    std::unique_lock<std::mutex> lk(s.m);
    s.fn = fn;
    s.arg = arg;
    s.done = false;
    s.cv.notify_all();
    s.cv.wait(lk, [&] { return s.done; });
    s.done = false;
    return true;
}

void PL_SetServingThreadEnd(void (*hook)()) { g_servingEnd.store(hook); }

void PL_BlockApplicationSignals()
{
    static const int kSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGCHLD,
                                   SIGCONT, SIGTSTP, SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH, SIGIO,  SIGPWR};
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kSignals)
        sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}
