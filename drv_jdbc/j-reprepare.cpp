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

} // namespace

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
