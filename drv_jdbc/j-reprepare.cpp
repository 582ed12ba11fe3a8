// Kept server statements that no longer fit their tables.
#include "drv_jdbc/j-reprepare.h"

#include <cstring>

#include "drv_jdbc/j-common.h"
#include "drv_jdbc/j-conn.h"
#include "drv_jdbc/j-errors.h"
#include "drv_jdbc/j-stmt.h"

namespace {

bool staleError(const ErrRec *r)
{
    if (!r->sqlState)
        return false;
    return strcmp(r->sqlState, "42804") == 0 ||
           (strcmp(r->sqlState, "0A000") == 0 && strstr(r->message, "cached plan must not change result type"));
}

// Whether the JDBC driver keeps statements prepared on the server at all
// (its prepareThreshold is not 0).
bool keepsStatements(DrvConn *c, JNIEnv *env)
{
    int32_t threshold = 0;
    if (jc_CallIntMethod(env, c->connection, nullptr, "getPrepareThreshold", "()I", &threshold) != 0) {
        jc_ClearException(env);
        return false;
    }
    return threshold != 0;
}

// The JDBC driver's query under the Java statement (its kept server
// statement goes with it), or NULL for a statement of another make; no
// exception left pending.
jobject queryOf(JNIEnv *env, jobject ps)
{
    JLocal<jclass> psClass(env, env->GetObjectClass(ps));
    jfieldID cachedField =
        psClass.get() ? env->GetFieldID(psClass, "preparedQuery", "Lorg/postgresql/core/CachedQuery;") : nullptr;
    if (!cachedField) {
        jc_ClearException(env);
        return nullptr;
    }
    JLocal<jobject> cached(env, env->GetObjectField(ps, cachedField));
    JLocal<jclass> cachedClass(env, cached.get() ? env->GetObjectClass(cached) : nullptr);
    jfieldID queryField =
        cachedClass.get() ? env->GetFieldID(cachedClass, "query", "Lorg/postgresql/core/Query;") : nullptr;
    if (!queryField) {
        jc_ClearException(env);
        return nullptr;
    }
    return env->GetObjectField(cached, queryField);
}

} // namespace

int keepPreparedFor(DrvStmt *s)
{
    const bool oneShot = s->paramsUntyped != 0;
    if (oneShot == (s->oneShot != 0) || !s->stmt || !s->conn)
        return 0;
    JNIEnv *env = s->env;
    // Each Java statement starts from its connection's threshold.
    DrvConn *c = s->conn;
    if (!c->prepareThresholdKnown) {
        int32_t threshold = 0;
        if (jc_CallIntMethod(env, s->stmt, nullptr, "getPrepareThreshold", "()I", &threshold) != 0) {
            const int rc = CheckException(env, s->stringMode, &s->errors);
            return rc ? rc : ERR_GENERAL;
        }
        c->prepareThreshold = threshold;
        c->prepareThresholdKnown = 1;
    }
    // A statement made to keep nothing prepared needs no change either way.
    // At 0 the JDBC driver parses each run anew and keeps nothing; it takes
    // up no statement kept by a typed run either, as it reuses one for a
    // value with no type only where the kept one had none at that place.
    if (c->prepareThreshold != 0 &&
        jc_CallVoidMethod(env, s->stmt, nullptr, "setPrepareThreshold", "(I)V",
                          static_cast<jint>(oneShot ? 0 : c->prepareThreshold)) != 0) {
        const int rc = CheckException(env, s->stringMode, &s->errors);
        return rc ? rc : ERR_GENERAL;
    }
    s->oneShot = oneShot ? 1 : 0;
    return 0;
}

bool keptStatementStale(DrvStmt *s)
{
    bool stale = false;
    for (const ErrRec *r = s->errors.first; r && !stale; r = r->next)
        stale = staleError(r);
    DrvConn *c = s->conn;
    if (!stale || !c || !c->connection || c->xaBranchActive)
        return false;
    JNIEnv *env = s->env;
    uint8_t autoCommit = 0;
    if (jc_CallBooleanMethod(env, c->connection, nullptr, "getAutoCommit", "()Z", &autoCommit) != 0) {
        jc_ClearException(env);
        return false;
    }
    return autoCommit && keepsStatements(c, env);
}

bool dropKeptStatements(DrvConn *c)
{
    JNIEnv *env = c->env;
    JLocal<jobject> st(env);
    if (jc_CallObjectMethod(env, c->connection, nullptr, "createStatement", "()Ljava/sql/Statement;", st.out()) != 0 ||
        !st.get()) {
        jc_ClearException(env);
        return false;
    }
    JLocal<jstring> sql(env, jc_NewString(env, "DEALLOCATE ALL", STRMODE_PLATFORM));
    uint8_t rows = 0;
    bool ok = sql.get() &&
              jc_CallBooleanMethod(env, st.get(), nullptr, "execute", "(Ljava/lang/String;)Z", &rows, sql.get()) == 0;
    jc_ClearException(env);
    jc_CallVoidMethod(env, st.get(), nullptr, "close", "()V");
    jc_ClearException(env);
    return ok;
}

int keepPreparedForBatch(DrvStmt *s, bool *forgetAfter)
{
    *forgetAfter = false;
    if (!s->paramsUntyped || !s->stmt)
        return keepPreparedFor(s);
    JNIEnv *env = s->env;
    JLocal<jobject> query(env, queryOf(env, s->stmt));
    if (!query.get())
        return keepPreparedFor(s);
    // Kept for the batch alone: the statement's own threshold.
    s->paramsUntyped = 0;
    int rc = keepPreparedFor(s);
    s->paramsUntyped = 1;
    *forgetAfter = rc == 0;
    return rc;
}

void forgetKeptStatement(DrvStmt *s)
{
    JNIEnv *env = s->env;
    JLocal<jobject> query(env, queryOf(env, s->stmt));
    if (query.get())
        jc_CallVoidMethod(env, query, nullptr, "close", "()V");
    jc_ClearException(env);
}
