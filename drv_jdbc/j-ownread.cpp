// Reads of the driver's own outside any transaction the application did not begin.
#include "drv_jdbc/j-ownread.h"

#include "drv_jdbc/j-classes.h"
#include "drv_jdbc/j-common.h"
#include "drv_jdbc/j-conn.h"
#include "util/log.h"

#define SRC "drv_jdbc/j-ownread"

namespace {

// Keeps an exception pending on entry aside for the guard's own calls and
// raises it again afterwards.
class PendingException {
public:
    // ExceptionOccurred gives a local reference. The exception is cleared because JNI calls other
    // than the exception functions must not be made while one is pending.
    explicit PendingException(JNIEnv *env) : env_(env), held_(env->ExceptionOccurred())
    {
        if (held_)
            env_->ExceptionClear();
    }
    ~PendingException()
    {
        // Anything the guard's own calls left pending is dropped first, so the caller sees only
        // the exception it had on entry.
        if (held_) {
            env_->ExceptionClear();
            env_->Throw(held_);
            env_->DeleteLocalRef(held_);
        }
    }
    PendingException(const PendingException &) = delete;
    PendingException &operator=(const PendingException &) = delete;

private:
    JNIEnv *env_;
    jthrowable held_;
};

// The JDBC driver's transaction state of the connection: 0 IDLE, 1 OPEN,
// 2 FAILED; -1 when it cannot be read (no exception left pending).
int transactionState(DrvConn *c, JNIEnv *env)
{
    // Loaded through the connection's own class loader. A connection whose classes lack this class
    // yields -1.
    JLocal<jclass> base(env, jc_ClassLoader_loadClass(c, c->classLoader, "org/postgresql/core/BaseConnection"));
    if (!base.get()) {
        jc_ClearException(env);
        return -1;
    }
    JLocal<jobject> pg(env);
    // unwrap reaches the driver's connection beneath any wrapper object that c->connection may be.
    if (jc_CallObjectMethod(env, c->connection, nullptr, "unwrap", "(Ljava/lang/Class;)Ljava/lang/Object;", pg.out(),
                            base.get()) != 0 ||
        !pg.get()) {
        jc_ClearException(env);
        return -1;
    }
    JLocal<jobject> state(env);
    int32_t ordinal = -1;
    if (jc_CallObjectMethod(env, pg.get(), nullptr, "getTransactionState", "()Lorg/postgresql/core/TransactionState;",
                            state.out()) != 0 ||
        !state.get() || jc_CallIntMethod(env, state.get(), nullptr, "ordinal", "()I", &ordinal) != 0) {
        jc_ClearException(env);
        return -1;
    }
    return ordinal;
}

bool setAutoCommit(DrvConn *c, JNIEnv *env, bool on)
{
    if (jc_CallVoidMethod(env, c->connection, nullptr, "setAutoCommit", "(Z)V", on ? JNI_TRUE : JNI_FALSE) != 0) {
        jc_ClearException(env);
        return false;
    }
    return true;
}

} // namespace

bool drvNoTransactionOpen(DrvConn *c)
{
    JNIEnv *env = c ? static_cast<JNIEnv *>(c->env) : nullptr;
    // A missing JNIEnv, no Java connection or an active XA branch all answer false, which callers
    // treat the same as an open transaction.
    if (!env || !c->connection || c->xaBranchActive)
        return false;
    PendingException aside(env);
    uint8_t autoCommit = 1;
    if (jc_CallBooleanMethod(env, c->connection, nullptr, "getAutoCommit", "()Z", &autoCommit) != 0) {
        jc_ClearException(env);
        return false;
    }
    // True only in manual-commit mode with the driver reporting IDLE (0). Under autocommit, or
    // when the state is OPEN, FAILED or unreadable, it is false.
    return !autoCommit && transactionState(c, env) == 0;
}

OwnReadScope::OwnReadScope(DrvConn *c) : c_(c)
{
    // Nothing is switched unless no transaction has begun. This keeps the driver's own reads from
    // joining, or beginning, work that belongs to the application.
    if (!drvNoTransactionOpen(c))
        return;
    JNIEnv *env = c->env;
    PendingException aside(env);
    // switched_ stays false when setAutoCommit fails, so the destructor then leaves the mode
    // alone.
    switched_ = setAutoCommit(c, env, true);
}

OwnReadScope::~OwnReadScope()
{
    if (!switched_)
        return;
    JNIEnv *env = c_->env;
    PendingException aside(env);
    // A failure is only logged, and the connection stays in autocommit.
    if (!setAutoCommit(c_, env, false))
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't return the connection to manual commit");
}
