// Logins bounded by the login timeout, run on threads the driver keeps.
#include "drv_jdbc/connect/j-login.h"

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/vm/j-libjvm.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/vm/j-serv.h"
#include "platform/guest_stack.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

namespace {
// A kept thread idle this long ends.
constexpr std::chrono::seconds kIdleEnd{5};

// One login: what to call (global references), and its outcome.  The
// connecting thread frees it once done; when that thread gave up waiting,
// the thread that ran the login frees it.
struct LoginTask {
    jobject target = nullptr;
    jclass base = nullptr;
    jmethodID mid = nullptr;
    jstring user = nullptr;
    jstring password = nullptr;
    jobject conn = nullptr;
    jthrowable thrown = nullptr;
    bool done = false;
    bool ran = false;  // false: no kept thread could take it
    bool abandoned = false;
};

struct LoginThreads {
    std::mutex lock;
    std::condition_variable work;      // a login waits for a thread
    std::condition_variable finished;  // a login is done
    std::deque<LoginTask *> queue;
    int idle = 0;   // kept threads waiting for a login
    pid_t pid = 0;  // the process they belong to
};

LoginThreads &loginThreads()
{
    // Never destroyed: kept threads may wait on it while the process ends.
    static LoginThreads *threads = new LoginThreads();
    return *threads;
}

void dropGlobal(JNIEnv *env, jobject ref)
{
    if (ref)
        env->DeleteGlobalRef(ref);
}

void freeTask(JNIEnv *env, LoginTask *t)
{
    for (jobject ref : {t->target, static_cast<jobject>(t->base), static_cast<jobject>(t->user),
                        static_cast<jobject>(t->password), t->conn, static_cast<jobject>(t->thrown)})
        dropGlobal(env, ref);
    delete t;
}

// A connection the connecting thread no longer waits for is closed.
void closeConnection(JNIEnv *env, jobject conn)
{
    JLocal<jclass> cls(env, env->GetObjectClass(conn));
    jmethodID close = cls.get() ? env->GetMethodID(cls, "close", "()V") : nullptr;
    if (close)
        env->CallVoidMethod(conn, close);
    jc_ClearException(env);
}

// Runs the login (without the lock); its outcome goes to the task under the
// lock, which the caller holds again on return.  The connecting thread is
// woken, or, when it gave up, what the login made is closed and the task
// freed.
void runTask(JNIEnv *env, LoginThreads &threads, LoginTask *t, std::unique_lock<std::mutex> &held)
{
    held.unlock();
    JLocal<jobject> conn(env, env->CallNonvirtualObjectMethod(t->target, t->base, t->mid, t->user, t->password));
    JLocal<jthrowable> thrown(env, env->ExceptionOccurred());
    env->ExceptionClear();
    jobject keptConn = conn.get() ? env->NewGlobalRef(conn) : nullptr;
    jthrowable keptThrown = thrown.get() ? static_cast<jthrowable>(env->NewGlobalRef(thrown)) : nullptr;
    env->ExceptionClear();
    if (conn.get() && !keptConn)
        closeConnection(env, conn);
    held.lock();
    t->conn = keptConn;
    t->thrown = keptThrown;
    t->ran = t->done = true;
    if (!t->abandoned) {
        threads.finished.notify_all();
        return;
    }
    held.unlock();
    if (keptConn)
        closeConnection(env, keptConn);
    freeTask(env, t);
    held.lock();
}

void *keptThread(void *)
{
    PL_BlockApplicationSignals();
    JavaVM *vm = jvmService.vm;
    JNIEnv *env = nullptr;
    JavaVMAttachArgs args{KRS_JNI_VERSION, const_cast<char *>("Kestrune login"), nullptr};
    jvmLibraryThread();
    if (vm && vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), &args) != JNI_OK)
        env = nullptr;
    LoginThreads &threads = loginThreads();
    std::unique_lock<std::mutex> held(threads.lock);
    if (!env) {
        // The login this thread was made for goes back to its caller.
        if (!threads.queue.empty()) {
            threads.queue.front()->done = true;
            threads.queue.pop_front();
            threads.finished.notify_all();
        }
        return nullptr;
    }
    for (;;) {
        ++threads.idle;
        const bool got = threads.work.wait_for(held, kIdleEnd, [&threads] { return !threads.queue.empty(); });
        --threads.idle;
        if (!got)
            break;
        LoginTask *t = threads.queue.front();
        threads.queue.pop_front();
        runTask(env, threads, t, held);
    }
    held.unlock();
    vm->DetachCurrentThread();
    return nullptr;
}

// Queues the login for a kept thread, making one when none is idle for it
// (under the lock).  False when no thread could be made.
bool submit(LoginThreads &threads, LoginTask *t)
{
    if (threads.pid != getpid()) {
        // A child of fork() has none of its parent's threads.
        threads.pid = getpid();
        threads.idle = 0;
        threads.queue.clear();
    }
    threads.queue.push_back(t);
    if (threads.queue.size() <= static_cast<size_t>(threads.idle)) {
        threads.work.notify_one();
        return true;
    }
    pthread_attr_t attr;
    pthread_t id;
    bool made = pthread_attr_init(&attr) == 0;
    if (made) {
        made = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) == 0 &&
               pthread_create(&id, &attr, keptThread, nullptr) == 0;
        pthread_attr_destroy(&attr);
    }
    if (!made)
        threads.queue.pop_back();
    return made;
}

// Loads one of the JDBC driver's classes through the connection's loader.
jclass jdbcClass(DrvConn *c, const char *name)
{
    jclass cls = jc_ClassLoader_loadClass(c, c->classLoader, name);
    if (jc_ClearException(c->env)) {
        jc_DeleteLocal(c->env, cls);
        return nullptr;
    }
    return cls;
}

// new PSQLException(GT.tr(text), PSQLState.<state>[, cause]), as the JDBC
// driver makes it; NULL (nothing pending) when it cannot be made.
jthrowable jdbcException(DrvConn *c, const char *text, const char *state, jthrowable cause)
{
    JNIEnv *env = c->env;
    JLocal<jclass> gt(env, jdbcClass(c, "org/postgresql/util/GT"));
    JLocal<jclass> states(env, jdbcClass(c, "org/postgresql/util/PSQLState"));
    JLocal<jclass> cls(env, jdbcClass(c, "org/postgresql/util/PSQLException"));
    JLocal<jclass> object(env, env->FindClass("java/lang/Object"));
    if (!gt.get() || !states.get() || !cls.get() || !object.get()) {
        jc_ClearException(env);
        return nullptr;
    }
    jmethodID tr = env->GetStaticMethodID(gt, "tr", "(Ljava/lang/String;[Ljava/lang/Object;)Ljava/lang/String;");
    jfieldID field = env->GetStaticFieldID(states, state, "Lorg/postgresql/util/PSQLState;");
    jmethodID init = env->GetMethodID(cls, "<init>",
                                      cause ? "(Ljava/lang/String;Lorg/postgresql/util/PSQLState;Ljava/lang/Throwable;)V"
                                            : "(Ljava/lang/String;Lorg/postgresql/util/PSQLState;)V");
    if (!tr || !field || !init) {
        jc_ClearException(env);
        return nullptr;
    }
    JLocal<jstring> key(env, env->NewStringUTF(text));
    JLocal<jobjectArray> none(env, key.get() ? env->NewObjectArray(0, object, nullptr) : nullptr);
    JLocal<jstring> message(env, none.get() ? static_cast<jstring>(env->CallStaticObjectMethod(gt, tr, key.get(),
                                                                                               none.get()))
                                            : nullptr);
    JLocal<jobject> which(env, message.get() ? env->GetStaticObjectField(states, field) : nullptr);
    jobject made = which.get() ? (cause ? env->NewObject(cls, init, message.get(), which.get(), cause)
                                        : env->NewObject(cls, init, message.get(), which.get()))
                               : nullptr;
    if (jc_ClearException(env)) {
        jc_DeleteLocal(env, made);
        return nullptr;
    }
    return static_cast<jthrowable>(made);
}

// The JDBC driver's answer to a login that ran out of time.
void throwTimedOut(DrvConn *c)
{
    JNIEnv *env = c->env;
    if (jthrowable e = jdbcException(c, "Connection attempt timed out.", "CONNECTION_UNABLE_TO_CONNECT", nullptr)) {
        env->Throw(e);
        env->DeleteLocalRef(e);
        return;
    }
    // Short of memory: the same state without the JDBC driver's class.
    JLocal<jclass> cls(env, env->FindClass("java/sql/SQLException"));
    jmethodID init = cls.get() ? env->GetMethodID(cls, "<init>", "(Ljava/lang/String;Ljava/lang/String;)V") : nullptr;
    JLocal<jstring> text(env, init ? env->NewStringUTF("Connection attempt timed out.") : nullptr);
    JLocal<jstring> state(env, text.get() ? env->NewStringUTF("08001") : nullptr);
    JLocal<jobject> e(env, state.get() ? env->NewObject(cls, init, text.get(), state.get()) : nullptr);
    if (e.get())
        env->Throw(static_cast<jthrowable>(e.get()));
}

// The login's throwable, pending on the caller's thread as the JDBC driver
// hands it on: an SQLException as it is, anything else wrapped.
void throwOutcome(DrvConn *c, jthrowable thrown)
{
    JNIEnv *env = c->env;
    JLocal<jclass> sqlException(env, env->FindClass("java/sql/SQLException"));
    jc_ClearException(env);
    if (!sqlException.get() || env->IsInstanceOf(thrown, sqlException)) {
        env->Throw(thrown);
        return;
    }
    jthrowable wrapped = jdbcException(
        c, "Something unusual has occurred to cause the driver to fail. Please report this exception.",
        "UNEXPECTED_ERROR", thrown);
    env->Throw(wrapped ? wrapped : thrown);
    jc_DeleteLocal(env, wrapped);
}

LoginTask *newTask(JNIEnv *env, jobject target, jclass base, jmethodID mid, jstring user, jstring password)
{
    auto *t = new (std::nothrow) LoginTask();
    if (!t)
        return nullptr;
    t->target = env->NewGlobalRef(target);
    t->base = static_cast<jclass>(env->NewGlobalRef(base));
    t->mid = mid;
    t->user = user ? static_cast<jstring>(env->NewGlobalRef(user)) : nullptr;
    t->password = password ? static_cast<jstring>(env->NewGlobalRef(password)) : nullptr;
    if (!t->target || !t->base || (user && !t->user) || (password && !t->password)) {
        jc_ClearException(env);
        freeTask(env, t);
        return nullptr;
    }
    return t;
}
}  // namespace

jobject drvBoundedLogin(DrvConn *c, jobject target, jclass base, jmethodID mid, jstring user, jstring password,
                        uint32_t seconds)
{
    JNIEnv *env = c->env;
    LoginThreads &threads = loginThreads();
    LoginTask *t = newTask(env, target, base, mid, user, password);
    bool queued = false;
    if (t) {
        std::unique_lock<std::mutex> held(threads.lock);
        queued = submit(threads, t);
        if (queued) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            if (!threads.finished.wait_until(held, deadline, [t] { return t->done; })) {
                // The login goes on by itself; what it makes is closed.
                t->abandoned = true;
                held.unlock();
                throwTimedOut(c);
                return nullptr;
            }
        }
    }
    if (!t || !queued || !t->ran) {
        // No kept thread for it: the login runs here, each of its waits
        // still bounded.
        if (t)
            freeTask(env, t);
        return env->CallNonvirtualObjectMethod(target, base, mid, user, password);
    }
    jobject conn = t->conn ? env->NewLocalRef(t->conn) : nullptr;
    JLocal<jthrowable> thrown(env, t->thrown ? static_cast<jthrowable>(env->NewLocalRef(t->thrown)) : nullptr);
    freeTask(env, t);
    if (thrown.get()) {
        jc_DeleteLocal(env, conn);
        throwOutcome(c, thrown);
        return nullptr;
    }
    return conn;
}
