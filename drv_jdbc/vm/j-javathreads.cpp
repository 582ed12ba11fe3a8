// Starting the Java threads the driver can foresee from threads of its own.
#include "drv_jdbc/vm/j-javathreads.h"

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/vm/j-libjvm.h"
#include "drv_jdbc/vm/j-serv.h"
#include "platform/guest_stack.h"
#include "util/log.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

#define SRC LOG_SOURCE

namespace {
// Calls a static method that takes nothing and answers an object; the
// object, or NULL (no exception left pending).
jobject callStatic(JNIEnv *env, jclass cls, const char *name, const char *sig)
{
    jmethodID m = cls ? env->GetStaticMethodID(cls, name, sig) : nullptr;
    jobject out = m ? env->CallStaticObjectMethod(cls, m) : nullptr;
    if (jc_ClearException(env)) {
        jc_DeleteLocal(env, out);
        return nullptr;
    }
    return out;
}

std::once_flag *g_timerOnce = new std::once_flag();
jobject g_timerLoader = nullptr;  // for the starting thread only

void *startTimer(void *)
{
    PL_BlockApplicationSignals();
    JavaVM *vm = jvmService.vm;
    JNIEnv *env = nullptr;
    JavaVMAttachArgs args{KRS_JNI_VERSION, const_cast<char *>("kestrune-start"), nullptr};
    jvmLibraryThread();
    if (!vm || vm->AttachCurrentThread(reinterpret_cast<void **>(&env), &args) != JNI_OK)
        return nullptr;
    {
        JLocal<jstring> name(env, env->NewStringUTF("org.postgresql.Driver"));
        JLocal<jobject> driver(env);
        if (name.get())
            jc_CallObjectMethod(env, g_timerLoader, nullptr, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;",
                                driver.out(), name.get());
        jc_ClearException(env);
        JLocal<jobject> shared(env, callStatic(env, static_cast<jclass>(driver.get()), "getSharedTimer",
                                               "()Lorg/postgresql/util/SharedTimer;"));
        // The reference taken here is never given back: the timer thread
        // stays for the process, started by this thread.
        JLocal<jobject> timer(env);
        if (shared.get() &&
            jc_CallObjectMethod(env, shared, nullptr, "getTimer", "()Ljava/util/Timer;", timer.out()) != 0)
            jc_ClearException(env);
        if (!timer.get())
            LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "JDBC driver's shared timer not started ahead");
    }
    vm->DetachCurrentThread();
    return nullptr;
}
} // namespace

void jvmStartCommonCleaner(JNIEnv *env)
{
    JLocal<jclass> factory(env, env->FindClass("jdk/internal/ref/CleanerFactory"));
    jc_ClearException(env);
    JLocal<jobject> cleaner(env, callStatic(env, factory, "cleaner", "()Ljava/lang/ref/Cleaner;"));
}

void jvmStartSharedTimer(jobject loader)
{
    if (!loader)
        return;
    std::call_once(*g_timerOnce, [loader] {
        g_timerLoader = loader;
        pthread_t t;
        if (pthread_create(&t, nullptr, startTimer, nullptr) == 0)
            pthread_join(t, nullptr);
        g_timerLoader = nullptr;
    });
}

void jvmForgetJavaThreads() { g_timerOnce = new std::once_flag(); }
