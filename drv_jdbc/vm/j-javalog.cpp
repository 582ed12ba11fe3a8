// The JDBC driver's log lines in the driver's trace.
#include "drv_jdbc/vm/j-javalog.h"

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "util/log.h"

#include <atomic>

#define SRC LOG_SOURCE

namespace {
// TraceLogHandler.write: one record as a line of the trace.  The driver's
// log writes INFO lines to its sinks only (the trace): without one, the
// line goes nowhere.
void JNICALL writeLine(JNIEnv *env, jclass, jstring line)
{
    if (!line)
        return;
    const char *text = env->GetStringUTFChars(line, nullptr);
    if (!text) {
        env->ExceptionClear();
        return;
    }
    LOG_Printf(LOG_LEVEL_INFO, SRC, __LINE__, "%s", text);
    env->ReleaseStringUTFChars(line, text);
}

std::atomic<bool> g_routed{false};
} // namespace

void jc_RouteJdbcLog(JNIEnv *env)
{
    if (!env || g_routed.exchange(true))
        return;
    JLocal<jclass> cls(env, jc_DefineTraceLogHandler(env));
    JNINativeMethod write{const_cast<char *>("write"), const_cast<char *>("(Ljava/lang/String;)V"),
                          reinterpret_cast<void *>(&writeLine)};
    jmethodID install = cls.get() && env->RegisterNatives(cls, &write, 1) == 0
                            ? env->GetStaticMethodID(cls, "install", "()Ljava/util/logging/Logger;")
                            : nullptr;
    JLocal<jobject> logger(env, install ? env->CallStaticObjectMethod(cls, install) : nullptr);
    // The log manager holds loggers weakly: the one set up is kept for the
    // life of the process.
    if (!jc_ClearException(env) && logger.get())
        env->NewGlobalRef(logger);
    jc_ClearException(env);
}

void jc_ForgetJdbcLog() { g_routed.store(false); }
