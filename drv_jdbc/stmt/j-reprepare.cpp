// Kept server statements that no longer fit their tables.
#include "drv_jdbc/stmt/j-reprepare.h"

#include <cstring>

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/stmt/j-ownread.h"
#include "drv_jdbc/core/j-stmt.h"

namespace {

// The errors of a kept statement planned anew by the server against a table
// changed since its prepare, with the parameter types it was prepared with:
// a value of the old type stored into a column of another (42804), a
// comparison of the new type with the old one (42883, operator does not
// exist), or a result that changed its columns (0A000).
bool staleError(const ErrRec *r)
{
    if (!r->sqlState)
        return false;
    return strcmp(r->sqlState, "42804") == 0 || strcmp(r->sqlState, "42883") == 0 ||
           (strcmp(r->sqlState, "0A000") == 0 && strstr(r->message, "cached plan must not change result type"));
}

// The JDBC driver's cached query under the Java statement (its query, and
// the kept server statement that goes with it, and the count of its runs),
// or NULL for a statement of another make; no exception left pending.
jobject cachedQueryOf(JNIEnv *env, jobject ps)
{
    return jc_ObjectField(env, ps, "preparedQuery", "Lorg/postgresql/core/CachedQuery;");
}

// The connection's prepareThreshold, its statements' default, read once
// per connection from a statement that still has it.  False with the
// exception pending when it cannot be read.
bool connectionThreshold(DrvStmt *s, int32_t *out)
{
    DrvConn *c = s->conn;
    if (!c->prepareThresholdKnown) {
        // Every Java statement keeps the connection's threshold.
        int32_t threshold = 0;
        if (jc_CallIntMethod(s->env, s->run.stmt, nullptr, "getPrepareThreshold", "()I", &threshold) != 0)
            return false;
        c->prepareThreshold = threshold;
        c->prepareThresholdKnown = 1;
    }
    *out = c->prepareThreshold;
    return true;
}

// Whether one statement of the JDBC driver's query (its SimpleQuery, by the
// private field statementName) has a name on the server.
bool statementNamed(JNIEnv *env, jobject query)
{
    JLocal<jobject> name(env, jc_ObjectField(env, query, "statementName", "Ljava/lang/String;"));
    return name.get() != nullptr;
}

// Whether the JDBC driver's query is prepared on the server under a name (a
// query of several statements: one of them), which one whose prepare the
// server refused is not.  False when it cannot tell.
bool namedOnServer(JNIEnv *env, jobject cached)
{
    JLocal<jobject> query(env, jc_ObjectField(env, cached, "query", "Lorg/postgresql/core/Query;"));
    JLocal<jobject> parts(env);
    if (!query.get() || jc_CallObjectMethod(env, query.get(), nullptr, "getSubqueries",
                                            "()[Lorg/postgresql/core/Query;", parts.out()) != 0) {
        jc_ClearException(env);
        return false;
    }
    if (!parts.get())
        return statementNamed(env, query.get());
    const jsize n = env->GetArrayLength(static_cast<jobjectArray>(parts.get()));
    for (jsize i = 0; i < n; ++i) {
        JLocal<jobject> part(env, env->GetObjectArrayElement(static_cast<jobjectArray>(parts.get()), i));
        if (part.get() && statementNamed(env, part.get()))
            return true;
    }
    return false;
}

// Whether the statement's last run used a server statement kept by an
// earlier run: the JDBC driver keeps one from the run that reaches the
// threshold on, so a run past it found one, unless the server refused its
// prepare (a text that fails whatever its tables, run again and again).
// False when it cannot tell.
bool ranKept(DrvStmt *s)
{
    JNIEnv *env = s->env;
    int32_t threshold = 0;
    if (!connectionThreshold(s, &threshold)) {
        jc_ClearException(env);
        return false;
    }
    JLocal<jobject> cached(env, cachedQueryOf(env, s->run.stmt));
    int32_t runs = 0;
    if (threshold <= 0 || !cached.get() ||
        jc_CallIntMethod(env, cached.get(), nullptr, "getExecuteCount", "()I", &runs) != 0) {
        jc_ClearException(env);
        return false;
    }
    return runs > threshold && namedOnServer(env, cached.get());
}

// Lets the server and the JDBC driver drop every statement kept prepared on
// the connection (DEALLOCATE ALL).  False when that failed; posts nothing.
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

} // namespace

void drvNoteMayKeepPrepared(DrvStmt *s)
{
    if (s->conn)
        s->conn->mayKeep = 1;
}

namespace {
// Whether a run may be repeated as far as the statement and its connection
// tell, before the transaction state is read.
bool mayRepeatBeforeState(DrvStmt *s)
{
    DrvConn *c = s->conn;
    if (!s->run.stmt || !c || !c->connection || c->xaBranchActive)
        return false;
    int32_t threshold = 0;
    if (!connectionThreshold(s, &threshold)) {
        jc_ClearException(s->env);
        return false;
    }
    return threshold != 0;
}
} // namespace

bool drvRunMayBeRepeated(DrvStmt *s)
{
    return mayRepeatBeforeState(s) && drvTransactionState(s->conn) == 0;
}

bool drvRunMayBeRepeatedWhenIdle(DrvStmt *s, jobject *askOn)
{
    *askOn = nullptr;
    if (!mayRepeatBeforeState(s))
        return false;
    // A connection known to answer for itself is asked by the run; the
    // first asking, and a wrapping connection, go through drvTransactionState.
    if (s->conn->stateAsked == 1) {
        *askOn = s->conn->connection.get();
        return true;
    }
    return drvTransactionState(s->conn) == 0;
}

bool drvRunFailedOnStaleKept(DrvStmt *s)
{
    bool stale = false;
    for (const ErrRec *r = s->errors.first; r && !stale; r = r->next)
        stale = staleError(r);
    return stale && s->run.stmt && ranKept(s);
}

bool drvRollBackAndDropKept(DrvStmt *s)
{
    DrvConn *c = s->conn;
    JNIEnv *env = s->env;
    // Manual commit: the transaction holds the failed run alone.
    if (drvTransactionState(c) != 0) {
        if (jc_CallVoidMethod(env, c->connection, nullptr, "rollback", "()V") != 0) {
            jc_ClearException(env);
            return false;
        }
        if (drvTransactionState(c) != 0)
            return false;
    }
    OwnReadScope outside(c);
    return dropKeptStatements(c);
}

void drvDropKeptAfterSchemaChange(DrvStmt *s)
{
    DrvConn *c = s->conn;
    if (!c || !c->connection || !c->mayKeep)
        return;
    // A change inside a transaction comes undone with its rollback.
    if (drvTransactionState(c) != 0)
        c->schemaInTxn = 1;
    OwnReadScope outside(c);
    if (dropKeptStatements(c))
        c->mayKeep = 0;
}

void drvDropKeptAfterRollback(DrvConn *c)
{
    const bool changed = c->schemaInTxn;
    c->schemaInTxn = 0;
    if (!changed || !c->mayKeep || !c->connection)
        return;
    OwnReadScope outside(c);
    if (dropKeptStatements(c))
        c->mayKeep = 0;
}
