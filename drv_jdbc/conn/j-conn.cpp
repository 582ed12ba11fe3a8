// Back-end connections: DRV_Connect, DRV_Disconnect, DRV_Commit, DRV_Rollback.
#include "drv_jdbc/core/j-conn.h"

#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/connect/j-dsprops.h"
#include "drv_jdbc/connect/j-factory.h"
#include "drv_jdbc/catalog/j-info.h"
#include "drv_jdbc/connect/j-initsql.h"
#include "drv_jdbc/connect/j-limits.h"
#include "drv_jdbc/stmt/j-reprepare.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/connect/j-typeinfo.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/drv_connect_params.h"
#include "odbc/contract/flavour.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

const char DRV_ClassList[] = "{org.postgresql.ds.PGPoolingDataSource;org.postgresql.xa.PGXADataSource}";

namespace {
constexpr size_t kClassListMax = 1024;

bool hasWideMarker(const char *serverText)
{
    return serverText && strlen(serverText) >= sizeof DRV_WIDE_MARKER &&
           memcmp(serverText, DRV_WIDE_MARKER, sizeof DRV_WIDE_MARKER) == 0;
}

// Whether the JDBC driver's pooling data source has nothing that its close()
// would let go of: it never made its pool (its connection came from its base
// class, j-factory.h) and is registered under no name.  Its close() would
// only throw at its end, removing the name it does not have.
bool closesNothing(JNIEnv *env, jclass cls, jobject ds)
{
    jmethodID initialized = env->GetMethodID(cls, "isInitialized", "()Z");
    jmethodID name = initialized ? env->GetMethodID(cls, "getDataSourceName", "()Ljava/lang/String;") : nullptr;
    if (!name) {
        env->ExceptionClear();
        return false;
    }
    const bool made = env->CallBooleanMethod(ds, initialized) != JNI_FALSE;
    JLocal<jobject> named(env, made || env->ExceptionCheck() ? nullptr : env->CallObjectMethod(ds, name));
    const bool nothing = !made && !named.get() && !env->ExceptionCheck();
    env->ExceptionClear();
    return nothing;
}

// Calls close() on a data source that has one (a pooling data source closes
// its pool, and with it every pooled server session).
void closeDataSource(JNIEnv *env, jobject ds)
{
    if (!ds)
        return;
    JLocal<jclass> cls(env, env->GetObjectClass(ds));
    if (cls.get() && closesNothing(env, cls, ds))
        return;
    jmethodID close = cls.get() ? env->GetMethodID(cls, "close", "()V") : nullptr;
    if (!close) {
        env->ExceptionClear();
        return;
    }
    env->CallVoidMethod(ds, close);
    env->ExceptionClear();
}

// Closes the Java side of a connection, whatever state it is in, and drops
// the references; outcomes are not checked and no exception stays pending.
void closeJavaConnection(JNIEnv *env, jobject conn, jobject ds)
{
    if (conn) {
        jc_CallVoidMethod(env, conn, nullptr, "close", "()V");
        env->ExceptionClear();
    }
    closeDataSource(env, ds);
}

// Drops the connection's references to its Java objects.
void dropConnectionRefs(DrvConn *c, JNIEnv *env)
{
    c->connection.Drop(env);
    c->metaData.Drop(env);
    c->catalogColumns.Drop(env);
    c->catalogColumnsAsked = 0;
    c->dataSource.Drop(env);
}

// Frees every statement of the connection; their handles are unknown afterwards.
void freeConnStatements(DrvConn *c)
{
    std::vector<std::pair<uint32_t, DrvStmt *>> mine;
    {
        HT_Guard held(&drvStmtTable);
        for (uint32_t i = 0; i < drvStmtTable.capacity; ++i) {
            const HtSlot &slot = drvStmtTable.slots[i];
            DrvStmt *s = static_cast<DrvStmt *>(slot.object);
            if (slot.tag && s && s->conn == c)
                mine.emplace_back((static_cast<uint32_t>(slot.tag) << 16) | i, s);
        }
    }
    for (auto &[handle, s] : mine) {
        HT_Remove(&drvStmtTable, handle);
        drvStmtDiscard(s);
    }
}

// Moves what a failed connect posted to the environment's chain, where the
// handle layer drains it.
void moveErrorsToEnv(DrvConn *c, DrvEnv *e)
{
    PL_CsGuard mutex(jvmService.mutex);
    PL_CsGuard lock(e->lock);
    errClear(&e->errors);
    e->errors.first = c->errors.first;
    c->errors.first = nullptr;
}

// The SocketImpl under a plain socket of the JDBC connection (a local
// reference), or null: a connection of another make, a TLS socket or a JDK
// laid out otherwise.
jobject socketImplOf(JNIEnv *env, jobject conn)
{
    JLocal<jobject> pg(env, jc_ObjectField(env, conn, "queryExecutor", "Lorg/postgresql/core/QueryExecutor;"));
    if (!pg.get()) {
        // A pooled or XA connection's handle: a proxy over the JDBC driver's own.
        JLocal<jobject> handler(env, jc_ObjectField(env, conn, "h", "Ljava/lang/reflect/InvocationHandler;"));
        JLocal<jobject> real(env, jc_ObjectField(env, handler, "con", "Ljava/sql/Connection;"));
        pg.reset(jc_ObjectField(env, real, "queryExecutor", "Lorg/postgresql/core/QueryExecutor;"));
    }
    JLocal<jobject> stream(env, jc_ObjectField(env, pg, "pgStream", "Lorg/postgresql/core/PGStream;"));
    JLocal<jobject> socket(env, jc_ObjectField(env, stream, "connection", "Ljava/net/Socket;"));
    JLocal<jobject> impl(env, jc_ObjectField(env, socket, "impl", "Ljava/net/SocketImpl;"));
    if (JLocal<jobject> inner(env, jc_ObjectField(env, impl, "delegate", "Ljava/net/SocketImpl;")); inner.get())
        impl.reset(inner.release());
    return impl.release();
}

// The descriptor a SocketImpl reads, or -1.
int descriptorOf(JNIEnv *env, jobject impl)
{
    JLocal<jobject> fdObject(env, jc_ObjectField(env, impl, "fd", "Ljava/io/FileDescriptor;"));
    if (!fdObject.get())
        return -1;
    JLocal<jclass> fdClass(env, env->GetObjectClass(fdObject));
    jfieldID fdNumber = env->GetFieldID(fdClass, "fd", "I");
    if (!fdNumber) {
        jc_ClearException(env);
        return -1;
    }
    return env->GetIntField(fdObject, fdNumber);
}

// The JDK reads a socket through a non-blocking descriptor from its first
// read with a timeout on (the login's own bound of each wait is one), and
// then every read that finds no answer yet costs a read, a poll and a read
// again where a blocking read is one system call.  Once the login is over
// and no timeout is left on the socket, its descriptor is put back to
// blocking reads, with the JDK told so; a later read with a timeout makes it
// non-blocking again as the first did.
void readsBlock(JNIEnv *env, jobject impl, int fd)
{
    JLocal<jclass> implClass(env, env->GetObjectClass(impl));
    jfieldID nonBlocking = env->GetFieldID(implClass, "nonBlocking", "Z");
    jfieldID timeout = nonBlocking ? env->GetFieldID(implClass, "timeout", "I") : nullptr;
    if (!timeout) {
        jc_ClearException(env);
        return;
    }
    if (!env->GetBooleanField(impl, nonBlocking) || env->GetIntField(impl, timeout) != 0)
        return;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || !(flags & O_NONBLOCK) || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return;
    env->SetBooleanField(impl, nonBlocking, JNI_FALSE);
}

// Finds the socket of a connection just opened: its descriptor is kept for
// the liveness check, and its reads block.  A socket not found is left as
// it is, and the check goes without it.
void takeSocket(DrvConn *c, JNIEnv *env, jobject conn)
{
    c->socketFd = -1;
    c->socketInode = 0;
    JLocal<jobject> impl(env, socketImplOf(env, conn));
    const int fd = impl.get() ? descriptorOf(env, impl) : -1;
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return;
    c->socketFd = fd;
    c->socketInode = static_cast<uint64_t>(st.st_ino);
    readsBlock(env, impl, fd);
}

// Runs the data source's ConnSettings, then its initial SQL file: a session
// either could not set up is no session to hand out.  What they ran may have
// set the isolation: the session's level is taken as they left it.
int setUpSession(DrvConn *c, jobject conn)
{
    const bool settings = c->options.connSettings && c->options.connSettings[0];
    const bool file = c->options.initialSql && c->options.initialSql[0];
    int rc = settings ? drvExecConnSettings(c, conn, c->options.connSettings) : 0;
    if (rc == 0 && file)
        rc = execInitialSQL(c, conn, c->options.initialSql);
    if (rc == 0 && (settings || file)) {
        ErrChainHold quiet(&c->errors);
        if (jc_Connection_getTransactionIsolation(c, conn, &c->sessionIsolation) != 0)
            c->sessionIsolation = 0;
    }
    return rc;
}

// Opens the JDBC connection and configures it; on failure closes whatever it
// obtained.  Local references die with the caller's frame.
int openJdbc(DrvConn *c, const DrvConnectParams *p)
{
    JNIEnv *env = c->env;
    char listBuf[kClassListMax];
    snprintf(listBuf, sizeof listBuf, "%s", DRV_ClassList);
    c->classList = strdup(jc_StripBraces(listBuf));
    if (p->dsProps) {
        char *tmp = strdup(p->dsProps);
        if (!tmp)
            return ERR_MEMORY_ALLOCATION;
        c->dsProps = strdup(jc_StripBraces(tmp));
        free(tmp);
    }
    c->user = strdup(p->user ? p->user : "");
    c->password = strdup(p->password ? p->password : "");
    if (!c->classList || (p->dsProps && !c->dsProps) || !c->user || !c->password) {
        errPostMsg(&c->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
        return ERR_MEMORY_ALLOCATION;
    }
    if (*c->classList) {
        for (char *q = c->classList + 1; *q; ++q)
            if (*q == '.')
                *q = '/';
    }

    std::string props = jc_LoginProperties(p->loginTimeout, c->dsProps);
    // The login timeout bounds the login on a thread the driver keeps,
    // unless the data source sets the JDBC driver's own bound.
    const uint32_t bound = jc_PropertyGiven(c->dsProps, "loginTimeout") ? 0 : p->loginTimeout;
    jobject conn = nullptr;
    jobject ds = nullptr;
    int rc = _getConnection(c, &conn, c->classList, &props[0], c->user, c->password, &c->xaClassName, &ds, bound);
    if (rc == 0 && !conn)
        rc = ERR_UNABLE_TO_CONNECT;
    // The login's bound of each wait ends with the login, unless the data
    // source sets one of its own.
    if (rc == 0 && p->loginTimeout > 0 && !jc_PropertyGiven(c->dsProps, "socketTimeout"))
        rc = jc_Connection_setNetworkTimeout(c, conn, 0);
    if (rc == 0)
        takeSocket(c, env, conn);
    jobject md = nullptr;
    if (rc == 0)
        rc = jc_Connection_getMetaData(c, conn, &md);
    if (rc == 0 && p->readOnly)
        rc = jc_Connection_setReadOnly(c, conn, 1);
    if (rc == 0 && c->options.noAutoCommit)
        rc = jc_Connection_setAutoCommit(c, conn, 0);
    if (rc == 0)
        rc = setUpSession(c, conn);
    if (rc != 0) {
        closeJavaConnection(env, conn, ds);
        return rc;
    }
    bool held = c->connection.Set(env, conn);
    held = c->metaData.Set(env, md) && held;
    held = c->dataSource.Set(env, ds) && held;
    if (!held || !c->connection) {
        env->ExceptionClear();
        // No server session may stay behind a connect that failed.
        closeJavaConnection(env, conn, ds);
        dropConnectionRefs(c, env);
        jc_DeleteLocal(env, conn);
        jc_DeleteLocal(env, md);
        jc_DeleteLocal(env, ds);
        errPostMsg(&c->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
        return ERR_MEMORY_ALLOCATION;
    }
    jc_DeleteLocal(env, conn);
    jc_DeleteLocal(env, md);
    jc_DeleteLocal(env, ds);
    return 0;
}

using JdbcTxnCall = int (*)(DrvConn *, jobject);

// A commit whose request found the server session gone (the link failed, or
// the server ended the session) cannot tell whether the server committed:
// 08007 "Connection failure during transaction" goes in front of the JDBC
// driver's words, and the session's loss counts as told.  Otherwise rc.
int commitOutcomeUnknown(DrvConn *c, int rc)
{
    const ErrRec *e = c->errors.first;
    const char *state = e && e->sqlState ? e->sqlState : "";
    if (rc == 0 || !jc_SessionGone(state) || strcmp(state, "08003") == 0)
        return rc;
    errPrepend(&c->errors, errNewByCode(ERR_CONNECTION_FAILURE_IN_TRANSACTION));
    c->sessionLossReported = 1;
    return ERR_CONNECTION_FAILURE_IN_TRANSACTION;
}

// Commit or rollback; a successful no-op under autocommit, where the JDBC
// driver would refuse it.  A rollback that finds the session gone stays
// 08S01: the server rolls back what a lost session left open.
int endTransaction(int handle, JdbcTxnCall call)
{
    DrvCall<DrvConn> op(handle);
    if (int rc = op.enter())
        return rc;
    DrvConn *c = op.get();
    uint8_t autoCommit = 0;
    int rc = jc_Connection_getAutoCommit(c, c->connection, &autoCommit);
    if (rc != 0 || autoCommit)
        return rc;
    ConnRequestLimit limit(c);
    rc = limit.finish(call(c, c->connection));
    if (call == jc_Connection_commit)
        rc = commitOutcomeUnknown(c, rc);
    // A rollback undoes what the transaction changed in the tables.
    if (rc == 0 && call == jc_Connection_rollback)
        drvDropKeptAfterRollback(c);
    else if (rc == 0)
        c->schemaInTxn = 0;
    return rc;
}
} // namespace

int DRV_Connect(int envHandle, DrvConnectParams *params, int *outConn)
{
    DrvEnv *e = static_cast<DrvEnv *>(HT_Lookup(&drvEnvTable, static_cast<uint32_t>(envHandle)));
    if (!e || !params || !outConn)
        return ERR_INVALID_ARGUMENT;
    *outConn = 0;
    DrvConn *c = new (std::nothrow) DrvConn();
    if (!c) {
        PL_CsGuard mutex(jvmService.mutex);
        PL_CsGuard lock(e->lock);
        errPostMsg(&e->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
        return ERR_MEMORY_ALLOCATION;
    }
    c->vmGen = jvmGeneration();
    if (params->options) {
        c->options = *params->options;
        c->options.initialSql = params->options->initialSql ? strdup(params->options->initialSql) : nullptr;
        c->options.sqlDbmsName = params->options->sqlDbmsName ? strdup(params->options->sqlDbmsName) : nullptr;
        c->options.connSettings = params->options->connSettings ? strdup(params->options->connSettings) : nullptr;
        if ((params->options->initialSql && !c->options.initialSql) ||
            (params->options->sqlDbmsName && !c->options.sqlDbmsName) ||
            (params->options->connSettings && !c->options.connSettings)) {
            PL_CsGuard mutex(jvmService.mutex);
            PL_CsGuard lock(e->lock);
            errPostMsg(&e->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
            freeDrvConn(c);
            return ERR_MEMORY_ALLOCATION;
        }
    }
    c->drvEnv = e;
    c->socketFd = -1;
    c->stringMode = KRS_IsUnicodeBuild() && hasWideMarker(params->serverText) ? STRMODE_UTF8
                                                                              : STRMODE_PLATFORM;
    c->narrowTypes = c->stringMode == STRMODE_UTF8 && (params->flag & DRV_CONNECT_NARROW_TYPES) ? 1 : 0;
    c->odbcVersion = 2;
    c->readOnlyAtConnect = params->readOnly;
    c->accessMode = params->readOnly;
    c->scalarFunctions = DrvBuildScalarFunctionMap();
    if (!c->scalarFunctions) {
        PL_CsGuard mutex(jvmService.mutex);
        PL_CsGuard lock(e->lock);
        errPostMsg(&e->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
        freeDrvConn(c);
        return ERR_MEMORY_ALLOCATION;
    }

    JNIEnv *env = jvmAttachThread();
    if (!env) {
        delete c->scalarFunctions;
        freeDrvConn(c);
        return ERR_GENERAL;
    }
    int rc;
    {
        JniLocalFrame frame(env, 64);
        if (!frame.ok()) {
            errPostMsg(&c->errors, "Memory allocation failure", ERR_MEMORY_ALLOCATION);
            rc = ERR_MEMORY_ALLOCATION;
        } else {
            c->xaMode = nullptr;
            c->xidClass = e->xidClass;
            c->classLoader = e->classLoader;
            const int64_t start = jc_NowMs();
            rc = jc_TimeoutOf(&c->errors, openJdbc(c, params), start, params->loginTimeout);
        }
        if (rc == 0) {
            c->capabilityMark = 0;
            c->useGetMetaData = c->useAsciiStream = c->useBinaryStream = 1;
            // In the simple query protocol the JDBC driver "describes" a
            // prepared statement by running it: results are described once
            // they are there.
            if (jc_SimpleQueryMode(c, c->connection))
                c->useGetMetaData = 0;
            int32_t handle = 0;
            rc = HT_Insert(&drvConnTable, &handle, c);
            if (rc == 0) {
                c->handle = handle;
                *outConn = handle;
            } else {
                errPostCode(&c->errors, rc);
                closeJavaConnection(env, c->connection, c->dataSource);
                dropConnectionRefs(c, env);
            }
        }
    }
    if (rc != 0) {
        moveErrorsToEnv(c, e);
        delete c->scalarFunctions;
        freeDrvConn(c);
        // A thread the failed connect attached is let go as a disconnect
        // would, not left attached to the VM for good.
        jvmDetachThread(env);
    }
    return rc;
}

int DRV_Disconnect(int handle)
{
    DrvCall<DrvConn> op(handle, JVM_ENTRY_WORK, DRV_OP_DISCONNECT);
    if (int rc = op.attach())
        return rc;
    op.forget();
    DrvConn *c = op.get();
    JNIEnv *env = c->env;
    if (op.inJava()) {
        // A disconnect goes on without a frame rather than leave the connection open.
        op.pushFrame();
        PL_CsGuard mutex(jvmService.mutex);
        freeConnStatements(c);
        drvFreeSpares(c);
        closeConnRefs(c);
    } else {
        // The records only: the Java connection and its socket are not this
        // process's.
        freeConnStatements(c);
    }
    op.popFrame();
    jvmDetachThread(env);
    HT_Remove(&drvConnTable, static_cast<uint32_t>(handle));
    delete c->scalarFunctions;
    c->scalarFunctions = nullptr;
    errClear(&c->errors);
    freeDrvConn(c);
    return 0;
}

void closeConnRefs(DrvConn *c)
{
    JNIEnv *env = c->env;
    if (c->connection) {
        jc_CallVoidMethod(env, c->connection, nullptr, "close", "()V");
        env->ExceptionClear();
    }
    if (c->xaConnection) {
        jc_CallVoidMethod(env, c->xaConnection, nullptr, "close", "()V");
        env->ExceptionClear();
    }
    closeDataSource(env, c->dataSource);
    c->socketFd = -1;
    c->socketInode = 0;
    c->xaConnection.Drop(env);
    c->xaResource.Drop(env);
    dropConnectionRefs(c, env);
}

int DRV_Commit(int handle) { return endTransaction(handle, jc_Connection_commit); }

int DRV_Rollback(int handle) { return endTransaction(handle, jc_Connection_rollback); }

DrvConn *drvConnOf(int handle)
{
    return static_cast<DrvConn *>(HT_Lookup(&drvConnTable, static_cast<uint32_t>(handle)));
}

bool drvConnEnter(DrvConn *)
{
    return jvmAttachThread() != nullptr;
}

void freeDrvConn(DrvConn *c)
{
    if (!c)
        return;
    free(c->options.initialSql);
    free(c->options.sqlDbmsName);
    free(c->options.connSettings);
    free(c->xaClassName);
    free(c->dsProps);
    free(c->classList);
    free(c->user);
    free(c->password);
    delete c->typeInfo;
    free(c->recoverList);
    drvFreeSpares(c);
    errClear(&c->errors);
    delete c;
}

const char *typeInfoName(const std::unordered_map<int16_t, TypeInfoEntry> *cache, int sqlType)
{
    if (!cache)
        return "";
    const auto e = cache->find(typeInfoKey(sqlType));
    return e != cache->end() ? e->second.typeName : "";
}

const char *typeInfoLiteral(const std::unordered_map<int16_t, TypeInfoEntry> *cache, int sqlType, int which)
{
    if (!cache)
        return "";
    const auto e = cache->find(typeInfoKey(sqlType));
    if (e == cache->end())
        return "";
    return which == 0 ? e->second.literalPrefix : e->second.literalSuffix;
}
