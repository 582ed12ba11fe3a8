// Reads of the driver's own outside any transaction the application did not begin.
#include "drv_jdbc/stmt/j-ownread.h"

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "util/log.h"

#define SRC LOG_SOURCE

namespace {

constexpr char kStateSig[] = "()Lorg/postgresql/core/TransactionState;";

// Keeps an exception pending on entry aside for the guard's own calls and
// raises it again afterwards.
class PendingException {
public:
    explicit PendingException(JNIEnv *env) : env_(env), held_(env->ExceptionOccurred())
    {
        if (held_)
            env_->ExceptionClear();
    }
    ~PendingException()
    {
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

// The ordinal of a TransactionState, or -1 (no exception left pending).
int ordinalOf(JNIEnv *env, jobject state)
{
    int32_t ordinal = -1;
    if (!state || jc_CallIntMethod(env, state, nullptr, "ordinal", "()I", &ordinal) != 0) {
        jc_ClearException(env);
        return -1;
    }
    return ordinal;
}

// The transaction state through unwrap(BaseConnection), for a connection
// that wraps the JDBC driver's own; -1 when it cannot be read.
int unwrappedState(DrvConn *c, JNIEnv *env)
{
    JLocal<jclass> base(env, jc_ClassLoader_loadClass(c, c->classLoader, "org/postgresql/core/BaseConnection"));
    if (!base.get()) {
        jc_ClearException(env);
        return -1;
    }
    JLocal<jobject> pg(env);
    if (jc_CallObjectMethod(env, c->connection, nullptr, "unwrap", "(Ljava/lang/Class;)Ljava/lang/Object;", pg.out(),
                            base.get()) != 0 ||
        !pg.get()) {
        jc_ClearException(env);
        return -1;
    }
    JLocal<jobject> state(env);
    if (jc_CallObjectMethod(env, pg.get(), nullptr, "getTransactionState", kStateSig, state.out()) != 0) {
        jc_ClearException(env);
        return -1;
    }
    return ordinalOf(env, state.get());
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

int drvTransactionState(DrvConn *c)
{
    JNIEnv *env = c ? static_cast<JNIEnv *>(c->env) : nullptr;
    if (!env || !c->connection)
        return -1;
    PendingException aside(env);
    // The JDBC driver's own connection answers itself; a connection that
    // wraps it (the XA data source's) is unwrapped at each asking.
    if (c->stateAsked != 2) {
        JLocal<jobject> state(env);
        if (jc_CallObjectMethod(env, c->connection, nullptr, "getTransactionState", kStateSig, state.out()) == 0) {
            c->stateAsked = 1;
            return ordinalOf(env, state.get());
        }
        jc_ClearException(env);
        if (c->stateAsked == 1)
            return -1;
        c->stateAsked = 2;
    }
    return unwrappedState(c, env);
}

bool drvNoTransactionOpen(DrvConn *c)
{
    JNIEnv *env = c ? static_cast<JNIEnv *>(c->env) : nullptr;
    if (!env || !c->connection || c->xaBranchActive)
        return false;
    uint8_t autoCommit = 1;
    {
        PendingException aside(env);
        if (jc_CallBooleanMethod(env, c->connection, nullptr, "getAutoCommit", "()Z", &autoCommit) != 0) {
            jc_ClearException(env);
            return false;
        }
    }
    return !autoCommit && drvTransactionState(c) == 0;
}

OwnReadScope::OwnReadScope(DrvConn *c) : c_(c)
{
    if (!drvNoTransactionOpen(c))
        return;
    JNIEnv *env = c->env;
    PendingException aside(env);
    switched_ = setAutoCommit(c, env, true);
}

OwnReadScope::~OwnReadScope()
{
    if (!switched_)
        return;
    JNIEnv *env = c_->env;
    PendingException aside(env);
    if (!setAutoCommit(c_, env, false))
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't return the connection to manual commit");
}
