// Wrappers of java.sql.Connection and java.sql.Statement.
#include "drv_jdbc/jni/j-wrap.h"

#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/vm/j-javathreads.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrapctx.h"
#include "util/log.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

// SRC tags the log record that nativeSQL writes when its copy fails.
#define SRC LOG_SOURCE

namespace {
// Calls a Connection method that makes a statement and keeps the result in
// the statement's slot as a global reference.
int makeStatement(DrvStmt *s, jobject conn, const char *method, const char *sig, const char *sql,
                  bool prepare)
{
    JCtx x = jctx(s);
    JLocal<jstring> text(x.env);
    // A prepare always builds a String argument, even for null sql; createStatement passes none,
    // so the text stays empty.
    if (sql || prepare) {
        int rc = jctxString(x, sql, text);
        if (rc != 0)
            return rc;
    }
    JLocal<jobject> made(x.env);
    // The two call forms differ only in whether the String is passed, matching the sig of the
    // method named.
    int rc = sql || prepare
                 ? jc_CallObjectMethod(x.env, conn, nullptr, method, sig, made.out(), text.get())
                 : jc_CallObjectMethod(x.env, conn, nullptr, method, sig, made.out());
    if (rc != 0)
        rc = CheckException(x.env, x.mode, x.chain);
    // On failure global stays empty, and the slot is handed that empty reference all the same.
    JGlobal<> global;
    if (rc == 0)
        global.Set(x.env, made.get());
    drvSetStmtObject(s, std::move(global));
    // A failed prepare or prepareCall is reported as ERR_SYNTAX_OR_ACCESS whatever CheckException
    // answered; createStatement keeps that number.
    if (prepare && rc != 0)
        return ERR_SYNTAX_OR_ACCESS;
    return rc;
}

// Calls a setter of one boolean.
int setFlag(const JCtx &x, jobject obj, const char *method, uint32_t on)
{
    // Only the low byte of on decides: 1 and 0x101 send true, 0x100 sends false.
    const jboolean b = static_cast<uint8_t>(on) ? JNI_TRUE : JNI_FALSE;
    return jctxVoid(x, obj, method, "(Z)V", b);
}

// Calls a setter of one String (NULL text is sent as the empty text).
int setText(const JCtx &x, jobject obj, const char *method, const char *value)
{
    JLocal<jstring> text(x.env);
    if (int rc = jctxString(x, value, text))
        return rc;
    return jctxVoid(x, obj, method, "(Ljava/lang/String;)V", text.get());
}

// Statement.execute of a text, answering whether its first result is rows;
// 0, or ERR_SYNTAX_OR_ACCESS with the exception posted.
int executeText(const JCtx &x, jobject stmt, const char *sql, uint8_t *isResultSet)
{
    JLocal<jstring> text(x.env);
    if (int rc = jctxString(x, sql, text))
        return rc;
    // A failed execute answers ERR_SYNTAX_OR_ACCESS once CheckException reports a number, and 0
    // when it reports none.
    if (jc_CallBooleanMethod(x.env, stmt, nullptr, "execute", "(Ljava/lang/String;)Z", isResultSet,
                             text.get()) != 0)
        return CheckException(x.env, x.mode, x.chain) != 0 ? ERR_SYNTAX_OR_ACCESS : 0;
    return 0;
}
} // namespace

int jc_Connection_getMetaData(DrvConn *c, jobject conn, jobject *out)
{
    return jctxObject(jctx(c), conn, "getMetaData", "()Ljava/sql/DatabaseMetaData;", out);
}

int jc_Connection_getAutoCommit(DrvConn *c, jobject conn, uint8_t *out)
{
    return jctxScalar(jctx(c), conn, "getAutoCommit", "()Z", out);
}

int jc_Connection_getTransactionIsolation(DrvConn *c, jobject conn, int32_t *out)
{
    return jctxScalar(jctx(c), conn, "getTransactionIsolation", "()I", out);
}

// Copies the current catalog into buf as NUL-ended text of at most size - 1 bytes; a null catalog
// gives the empty text.
int jc_Connection_getCatalog(DrvConn *c, jobject conn, char *buf, size_t size)
{
    JCtx x = jctx(c);
    JLocal<jobject> cat(x.env);
    int rc = jc_CallObjectMethod(x.env, conn, nullptr, "getCatalog", "()Ljava/lang/String;", cat.out());
    if (rc != 0)
        return CheckException(x.env, x.mode, x.chain);
    if (size == 0 || !buf)
        return 0;
    // buf is emptied before any read, so it holds the empty text after a null catalog or a failed
    // read.
    buf[0] = '\0';
    if (!cat.get())
        return 0;
    JStringText view;
    if (jc_GetStringText(x.env, static_cast<jstring>(cat.get()), &view, x.mode) != 0) {
        CheckException(x.env, x.mode, x.chain);
        return ERR_GENERAL;
    }
    // With size 8 and a 10-byte catalog, n is 7 and buf[7] takes the NUL.
    size_t n = static_cast<size_t>(view.length) < size - 1 ? static_cast<size_t>(view.length) : size - 1;
    memcpy(buf, view.chars, n);
    buf[n] = '\0';
    jc_ReleaseStringText(x.env, &view);
    return 0;
}

int jc_Connection_createStatement(DrvConn *c, jobject conn, jobject *out)
{
    return jctxObject(jctx(c), conn, "createStatement", "()Ljava/sql/Statement;", out);
}

// Unlike createStatement, this puts the new Statement in the statement record's slot as a global
// reference rather than in an out value.
int jc_Connection_createStatementForStmt(DrvStmt *s, jobject conn)
{
    return makeStatement(s, conn, "createStatement", "()Ljava/sql/Statement;", nullptr, false);
}

int jc_Connection_prepareStatement(DrvStmt *s, jobject conn, const char *sql)
{
    return makeStatement(s, conn, "prepareStatement",
                         "(Ljava/lang/String;)Ljava/sql/PreparedStatement;", sql, true);
}

// When old is set and the result describer is available, prepares sql through the describer's
// static prepare method, which takes the connection, old and the text. Otherwise old is closed and
// a plain prepareStatement runs.
int jc_Connection_prepareStatementAfter(DrvStmt *s, jobject conn, const char *sql, JGlobal<> &old)
{
    JCtx x = jctx(s);
    const ResultDescriberRefs *d = old ? jc_ResultDescriber(x.env) : nullptr;
    if (!d) {
        drvCloseStmtObject(s, old);
        return jc_Connection_prepareStatement(s, conn, sql);
    }
    JLocal<jstring> text(x.env);
    if (int rc = jctxString(x, sql, text)) {
        // old is closed on this early failure too, so this return does not leave it behind.
        drvCloseStmtObject(s, old);
        return rc;
    }
    JLocal<jobject> made(x.env, x.env->CallStaticObjectMethod(d->cls, d->prepare, conn, old.get(), text.get()));
    // The global reference to old is released right after the call, whatever its outcome; this
    // path does not close it through drvCloseStmtObject.
    old.Drop(x.env);
    // The raw JNI call reports failure only through a pending exception, hence the check before
    // CheckException.
    int rc = x.env->ExceptionCheck() ? CheckException(x.env, x.mode, x.chain) : 0;
    JGlobal<> global;
    if (rc == 0)
        global.Set(x.env, made.get());
    drvSetStmtObject(s, std::move(global));
    // Any failure is reported as ERR_SYNTAX_OR_ACCESS, as makeStatement does for a prepare.
    return rc != 0 ? ERR_SYNTAX_OR_ACCESS : 0;
}

int jc_Connection_prepareCall(DrvStmt *s, jobject conn, const char *sql)
{
    return makeStatement(s, conn, "prepareCall", "(Ljava/lang/String;)Ljava/sql/CallableStatement;",
                         sql, true);
}

// close, commit and rollback each call a no-argument void method through jctxVoid.
int jc_Connection_close(DrvConn *c, jobject conn) { return jctxVoid(jctx(c), conn, "close", "()V"); }

int jc_Connection_commit(DrvConn *c, jobject conn) { return jctxVoid(jctx(c), conn, "commit", "()V"); }

int jc_Connection_rollback(DrvConn *c, jobject conn) { return jctxVoid(jctx(c), conn, "rollback", "()V"); }

int jc_Connection_setAutoCommit(DrvConn *c, jobject conn, uint32_t on)
{
    return setFlag(jctx(c), conn, "setAutoCommit", on);
}

int jc_Connection_setReadOnly(DrvConn *c, jobject conn, uint32_t on)
{
    return setFlag(jctx(c), conn, "setReadOnly", on);
}

int jc_Connection_setCatalog(DrvConn *c, jobject conn, const char *catalog)
{
    return setText(jctx(c), conn, "setCatalog", catalog);
}

int jc_Connection_setTransactionIsolation(DrvConn *c, jobject conn, int32_t level)
{
    return jctxVoid(jctx(c), conn, "setTransactionIsolation", "(I)V", static_cast<jint>(level));
}

int jc_Connection_getNetworkTimeout(DrvConn *c, jobject conn, int32_t *out)
{
    return jctxScalar(jctx(c), conn, "getNetworkTimeout", "()I", out);
}

int jc_Connection_setNetworkTimeout(DrvConn *c, jobject conn, int32_t milliseconds)
{
    // The JDBC driver reads no executor: its socket's own timeout bounds the wait.
    return jctxVoid(jctx(c), conn, "setNetworkTimeout", "(Ljava/util/concurrent/Executor;I)V",
                    static_cast<jobject>(nullptr), static_cast<jint>(milliseconds));
}

// *out is cleared first so that it is NULL on every failure. On success it holds a copy owned by
// the caller, made by strdup when Java answers null.
int jc_Connection_nativeSQL(DrvConn *c, jobject conn, const char *sql, char **out)
{
    *out = nullptr;
    JCtx x = jctx(c);
    JLocal<jstring> text(x.env);
    if (int rc = jctxString(x, sql, text))
        return rc;
    JLocal<jobject> res(x.env);
    if (jc_CallObjectMethod(x.env, conn, nullptr, "nativeSQL", "(Ljava/lang/String;)Ljava/lang/String;",
                            res.out(), text.get()) != 0)
        return CheckException(x.env, x.mode, x.chain);
    *out = res.get() ? jc_DupString(x.env, static_cast<jstring>(res.get()), x.mode) : strdup("");
    // A failed copy posts any pending exception, logs the failure and answers
    // ERR_MEMORY_ALLOCATION.
    if (!*out) {
        CheckException(x.env, x.mode, x.chain);
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Memory allocation failure");
        return ERR_MEMORY_ALLOCATION;
    }
    return 0;
}

int jc_Statement_execute(DrvStmt *s, jobject stmt, const char *sql, uint8_t *isResultSet)
{
    return executeText(jctx(s), stmt, sql, isResultSet);
}

// The first-result flag is read into a local and dropped; the caller learns only whether the call
// succeeded.
int jc_Statement_executeForConn(DrvConn *c, jobject stmt, const char *sql)
{
    uint8_t dropped = 0;
    return executeText(jctx(c), stmt, sql, &dropped);
}

int jc_Statement_closeForConn(DrvConn *c, jobject stmt) { return jctxVoid(jctx(c), stmt, "close", "()V"); }

int jc_Statement_close(DrvStmt *s, jobject stmt) { return jctxVoid(jctx(s), stmt, "close", "()V"); }

int jc_Statement_getMoreResults(DrvStmt *s, jobject stmt, uint8_t *out)
{
    return jctxScalar(jctx(s), stmt, "getMoreResults", "()Z", out);
}

int jc_Statement_getUpdateCount(DrvStmt *s, jobject stmt, int32_t *out)
{
    return jctxScalar(jctx(s), stmt, "getUpdateCount", "()I", out);
}

// Moves to the next result: more tells whether it is rows, and count holds its update count, which
// is -1 when it is rows.
int jc_Statement_nextResult(DrvStmt *s, jobject stmt, uint8_t *more, int32_t *count)
{
    *more = 0;
    *count = -1;
    const ResultDescriberRefs *d = jc_ResultDescriber(s->env);
    // Without the describer, or with no statement, this takes two calls: getMoreResults, then
    // getUpdateCount only when the next result is not rows.
    if (!d || !stmt) {
        int rc = jc_Statement_getMoreResults(s, stmt, more);
        if (rc == 0 && !*more)
            rc = jc_Statement_getUpdateCount(s, stmt, count);
        return rc;
    }
    // One static call answers both: -2 means rows and any other value is the update count. For
    // example, 5 gives more 0 and count 5, while -2 gives more 1 and count -1.
    const jint next = s->env->CallStaticIntMethod(d->cls, d->nextResult, stmt);
    if (s->env->ExceptionCheck())
        return CheckException(s->env, s->stringMode, &s->errors);
    *more = next == -2;
    *count = next == -2 ? -1 : next;
    return 0;
}

int jc_Statement_setCursorName(DrvStmt *s, jobject stmt, const char *name)
{
    return setText(jctx(s), stmt, "setCursorName", name);
}

int jc_Statement_getQueryTimeout(DrvStmt *s, jobject stmt, int32_t *out)
{
    return jctxScalar(jctx(s), stmt, "getQueryTimeout", "()I", out);
}

int jc_Statement_setQueryTimeout(DrvStmt *s, jobject stmt, int32_t seconds)
{
    // Only a positive timeout starts the shared timer on the connection's class loader, and the
    // timer starts before the setter is called.
    if (seconds > 0 && s->conn)
        jvmStartSharedTimer(s->conn->classLoader);
    return jctxVoid(jctx(s), stmt, "setQueryTimeout", "(I)V", static_cast<jint>(seconds));
}

int jc_Statement_setQueryTimeoutMs(DrvStmt *s, jobject stmt, int64_t milliseconds)
{
    JNIEnv *env = s->env;
    JLocal<jclass> cls(env, env->GetObjectClass(stmt));
    // The method is looked up on the statement's runtime class, so only a class that has
    // setQueryTimeoutMs(long) takes milliseconds.
    jmethodID set = cls.get() ? env->GetMethodID(cls.get(), "setQueryTimeoutMs", "(J)V") : nullptr;
    if (!set) {
        // A proxy over the JDBC driver's statement (a pooled or XA connection's).
        jc_ClearException(env);
        // Milliseconds are rounded up to whole seconds and capped at INT32_MAX: 1500 gives 2, 1
        // gives 1 and 0 gives 0.
        const int64_t seconds = (milliseconds + 999) / 1000;
        return jc_Statement_setQueryTimeout(s, stmt, seconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(seconds));
    }
    // On this path the timer starts whatever the value, zero included.
    if (s->conn)
        jvmStartSharedTimer(s->conn->classLoader);
    env->CallVoidMethod(stmt, set, static_cast<jlong>(milliseconds));
    return jctxDone(jctx(s), env->ExceptionCheck() ? ERR_GENERAL : 0);
}

int jc_Statement_setMaxRows(DrvStmt *s, jobject stmt, int32_t rows)
{
    return jctxVoid(jctx(s), stmt, "setMaxRows", "(I)V", static_cast<jint>(rows));
}

int jc_PreparedStatement_addBatch(DrvStmt *s, jobject ps) { return jctxVoid(jctx(s), ps, "addBatch", "()V"); }

int jc_Statement_executeBatch(DrvStmt *s, jobject stmt, jintArray *counts)
{
    jobject out = nullptr;
    // *counts takes whatever out holds afterwards, which is NULL when jctxObject wrote nothing.
    int rc = jctxObject(jctx(s), stmt, "executeBatch", "()[I", &out);
    *counts = static_cast<jintArray>(out);
    return rc;
}

int jc_Statement_clearBatch(DrvStmt *s, jobject stmt) { return jctxVoid(jctx(s), stmt, "clearBatch", "()V"); }

// Reads the statement's serial through a class loaded by name from the connection's class loader.
// A missing loader or class, or a statement of another class, answers ERR_GENERAL with nothing
// posted.
int jc_Statement_getSerial(DrvStmt *s, jobject stmt, int32_t *out)
{
    JCtx x = jctx(s);
    if (!x.env || !s->conn || !s->conn->classLoader)
        return ERR_GENERAL;
    // The class name is made in STRMODE_PLATFORM rather than in the statement's string mode.
    JLocal<jstring> name(x.env, jc_NewString(x.env, "com.informix.jdbc.IfmxStatement", STRMODE_PLATFORM));
    if (!name.get()) {
        jc_ClearException(x.env);
        return ERR_GENERAL;
    }
    JLocal<jobject> cls(x.env);
    if (jc_CallObjectMethod(x.env, s->conn->classLoader, nullptr, "loadClass",
                            "(Ljava/lang/String;)Ljava/lang/Class;", cls.out(), name.get()) != 0 ||
        !cls.get()) {
        jc_ClearException(x.env);
        return ERR_GENERAL;
    }
    if (!stmt || !x.env->IsInstanceOf(stmt, static_cast<jclass>(cls.get())))
        return ERR_GENERAL;
    // Only a failing getSerial call is posted, and it answers ERR_SYNTAX_OR_ACCESS.
    if (jc_CallIntMethod(x.env, stmt, static_cast<jclass>(cls.get()), "getSerial", "()I", out) != 0) {
        CheckException(x.env, x.mode, x.chain);
        return ERR_SYNTAX_OR_ACCESS;
    }
    return 0;
}
