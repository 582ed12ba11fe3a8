// The Java bridge against a live VM: support classes, the call layer and
// CheckException, the connection factory and the JDBC wrappers.
#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/connect/j-factory.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/vm/j-setup.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/drv_connect_params.h"
#include "drv_jdbc/core/j-optable.h"
#include "odbc/contract/drv_ops.h"
#include "tests/common/pg_env.h"
#include "tests/jvm/jvm_child.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {
const DrvOpTable &ops() { return *DRV_JdbcOpTable(); }

// Joins each error record as "state:message" on its own line for failure messages; an empty chain
// gives "".
std::string chainText(const ErrChain &chain)
{
    std::string all;
    for (const ErrRec *r = chain.first; r; r = r->next)
        all += std::string(r->sqlState) + ":" + r->message + "\n";
    return all;
}

// An open back-end environment, a connection to the fixture and a bare
// context record (the calling thread's env, the driver's class loader) for
// calling the bridge directly.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        JVM_CHILD_ONLY();
        ASSERT_TRUE(PgEnvLoad(pg));
        DriverLoadSetup();
        ASSERT_EQ(ops().EnvOpen(nullptr, &envHandle), 0);
        opened = true;
        // The environment record supplies the class loader and the Xid class that the bare context
        // borrows.
        DrvEnv *e = static_cast<DrvEnv *>(HT_Lookup(&drvEnvTable, envHandle));
        ASSERT_NE(e, nullptr);
        JavaVM *vm = nullptr;
        jsize n = 0;
        // The VM was created while the environment opened; the first created VM is taken.
        JNI_GetCreatedJavaVMs(&vm, 1, &n);
        // GetEnv gives this thread's JNIEnv, which the tests use for direct JNI calls.
        ASSERT_EQ(vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4), JNI_OK);
        // calloc zeroes every other field, so the bridge calls find null objects and an empty
        // error chain, and they post errors into ctx->errors.
        ctx = static_cast<DrvConn *>(calloc(1, sizeof(DrvConn)));
        ctx->classLoader = e->classLoader;
        ctx->xidClass = e->xidClass;
        // Local references made during a test are released together by PopLocalFrame in TearDown.
        ASSERT_EQ(env->PushLocalFrame(64), 0);
        framed = true;
    }

    void TearDown() override
    {
        // A pending exception fails the test, and is then cleared, since most JNI calls may not
        // run while an exception is pending.
        if (env) {
            EXPECT_FALSE(env->ExceptionCheck()) << "an exception was left pending";
            jc_ClearException(env);
        }
        if (conn) {
            EXPECT_EQ(ops().Disconnect(conn), 0);
        }
        if (framed)
            env->PopLocalFrame(nullptr);
        // errClear frees the chain's records before the record holding the chain is freed.
        if (ctx) {
            errClear(&ctx->errors);
            free(ctx);
        }
        // The environment closes last, after the connection and the context that used its class
        // loader.
        if (opened) {
            EXPECT_EQ(ops().EnvClose(envHandle), 0);
        }
    }

    // Connects through the operation table and returns the connection record.
    DrvConn *connect()
    {
        std::string props = "serverName=127.0.0.1;portNumber=" + std::to_string(pg.port) +
                            ";databaseName=" + pg.db + ";applicationName=krs_jvm_bridge";
        DrvConnectParams p{};
        p.serverText = "";
        p.dsProps = props.c_str();
        p.user = pg.trustUser.c_str();
        p.password = "";
        EXPECT_EQ(ops().Connect(envHandle, &p, &conn), 0);
        // The record is looked up from the handle Connect wrote into conn, which TearDown then
        // disconnects.
        return static_cast<DrvConn *>(HT_Lookup(&drvConnTable, conn));
    }

    PgEnv pg;
    int envHandle = 0;
    bool opened = false;
    bool framed = false;
    JNIEnv *env = nullptr;
    DrvConn *ctx = nullptr;
    int conn = 0;
};

TEST_F(Bridge, SupportClassesLiveInTheSystemClassLoader)
{
    jclass xid = nullptr;
    ASSERT_EQ(jc_DefineXAXidClass(env, &xid), 0);
    ASSERT_NE(xid, nullptr);
    jclass xaIface = env->FindClass("javax/transaction/xa/Xid");
    ASSERT_NE(xaIface, nullptr);
    EXPECT_TRUE(env->IsAssignableFrom(xid, xaIface));

    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    // getClassLoader returns null only for bootstrap classes, so a non-null loader shows the class
    // was defined in a real loader.
    jobject loader = env->CallObjectMethod(xid, getLoader);
    ASSERT_FALSE(env->ExceptionCheck());
    EXPECT_NE(loader, nullptr) << "XAXid must not be a bootstrap class";

    // Defining again finds the class that exists.
    jclass again = nullptr;
    // Defining a second time returns the class already defined, not a new one.
    ASSERT_EQ(jc_DefineXAXidClass(env, &again), 0);
    EXPECT_TRUE(env->IsSameObject(xid, again));
}

TEST_F(Bridge, XAXidValidatesItsParts)
{
    jclass xid = nullptr;
    ASSERT_EQ(jc_DefineXAXidClass(env, &xid), 0);
    // Each byte holds its own index, and the branch qualifier starts right after the gtrid bytes,
    // so its first byte equals the gtrid length: gtrid 3 and bqual 5 give qualifier bytes 3 to 7,
    // starting at 3.
    char data[128];
    for (int i = 0; i < 128; ++i)
        data[i] = static_cast<char>(i);
    // Lengths 0 to 64 are accepted for each part; 65, negative values and 1000 are refused.
    struct Case {
        int gtrid, bqual;
        bool ok;
    } cases[] = {{64, 64, true}, {0, 0, true}, {3, 5, true}, {65, 0, false},
                 {0, 65, false}, {-1, 4, false}, {4, -1, false}, {1000, 1000, false}};
    for (const Case &c : cases) {
        // 7 is the format id, and the same data buffer feeds both parts.
        jobject x = jc_NewXAXidParts(env, xid, 7, c.gtrid, c.bqual, data);
        EXPECT_EQ(x != nullptr, c.ok) << c.gtrid << "/" << c.bqual;
        if (c.ok) {
            EXPECT_FALSE(env->ExceptionCheck());
            jmethodID getB = env->GetMethodID(xid, "getBranchQualifier", "()[B");
            auto b = static_cast<jbyteArray>(env->CallObjectMethod(x, getB));
            ASSERT_FALSE(env->ExceptionCheck());
            ASSERT_EQ(env->GetArrayLength(b), c.bqual);
            if (c.bqual) {
                jbyte first = 0;
                env->GetByteArrayRegion(b, 0, 1, &first);
                EXPECT_EQ(first, static_cast<jbyte>(c.gtrid));
            }
            env->DeleteLocalRef(b);
            env->DeleteLocalRef(x);
            continue;
        }
        // A refused Xid gives null and leaves an XAException pending, with errorCode -5,
        // XAER_INVAL.
        ASSERT_TRUE(env->ExceptionCheck());
        jthrowable t = env->ExceptionOccurred();
        // Cleared before FindClass and the field reads, which may not run with an exception
        // pending.
        env->ExceptionClear();
        jclass xae = env->FindClass("javax/transaction/xa/XAException");
        EXPECT_TRUE(env->IsInstanceOf(t, xae));
        jfieldID code = env->GetFieldID(xae, "errorCode", "I");
        EXPECT_EQ(env->GetIntField(t, code), -5);
        env->DeleteLocalRef(xae);
        env->DeleteLocalRef(t);
    }
}

TEST_F(Bridge, XAXidEquality)
{
    jclass xid = nullptr;
    ASSERT_EQ(jc_DefineXAXidClass(env, &xid), 0);
    const char a[] = "gtridbqual";
    // x1 and x2 are built from the same parts; x3 differs only in its format id.
    jobject x1 = jc_NewXAXidParts(env, xid, 1, 5, 5, a);
    jobject x2 = jc_NewXAXidParts(env, xid, 1, 5, 5, a);
    jobject x3 = jc_NewXAXidParts(env, xid, 2, 5, 5, a);
    ASSERT_TRUE(x1 && x2 && x3);
    jmethodID eq = env->GetMethodID(xid, "equals", "(Ljava/lang/Object;)Z");
    struct Case {
        jobject other;
        bool equal;
    } cases[] = {{x2, true}, {x3, false}, {env->NewStringUTF("not an xid"), false}};
    // Comparing with a plain string gives false without throwing.
    for (const Case &c : cases) {
        jboolean same = env->CallBooleanMethod(x1, eq, c.other);
        ASSERT_FALSE(env->ExceptionCheck());
        EXPECT_EQ(same == JNI_TRUE, c.equal);
    }
}

TEST_F(Bridge, ClassLoaderLoadsTheJdbcDriverFromTheJar)
{
    // The driver class is loaded through the context's class loader, which reads the JDBC jar.
    jclass ds = jc_ClassLoader_loadClass(ctx, ctx->classLoader, "org/postgresql/ds/PGPoolingDataSource");
    ASSERT_NE(ds, nullptr) << chainText(ctx->errors);
    // A missing class gives null and leaves ClassNotFoundException pending; CheckException turns
    // it into ERR_GENERAL and posts its text.
    jclass missing = jc_ClassLoader_loadClass(ctx, ctx->classLoader, "org/nowhere/Nothing");
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(CheckException(env, 0, &ctx->errors), ERR_GENERAL);
    EXPECT_NE(chainText(ctx->errors).find("ClassNotFoundException"), std::string::npos);
    // The JDBC driver is not on the VM's own class path.
    EXPECT_EQ(env->FindClass("org/postgresql/Driver"), nullptr);
    // FindClass left an exception pending; it is cleared so TearDown's check passes.
    jc_ClearException(env);
}

TEST_F(Bridge, StringsInBothModes)
{
    const char text[] = "caf\xc3\xa9 \xe2\x82\xac";  // "café €" in UTF-8
    for (int mode : {0, 1}) {
        jstring s = jc_NewString(env, text, mode);
        ASSERT_NE(s, nullptr);
        // Six UTF-16 units for c, a, f, é, blank and €, although the UTF-8 text is 9 bytes.
        EXPECT_EQ(env->GetStringLength(s), 6) << mode;
        char *back = jc_DupString(env, s, mode);
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back, text);
        free(back);
        JStringText view;
        ASSERT_EQ(jc_GetStringText(env, s, &view, mode), 0);
        // The view's length counts UTF-8 bytes, 9 here, not characters.
        EXPECT_EQ(view.length, static_cast<int32_t>(strlen(text)));
        // Each view must be released before its string reference is deleted.
        jc_ReleaseStringText(env, &view);
        env->DeleteLocalRef(s);
    }
    // A null text gives a null jstring, an empty text gives a zero-length one, and duplicating a
    // null jstring gives null.
    EXPECT_EQ(jc_NewString(env, nullptr, 0), nullptr);
    jstring empty = jc_NewString(env, "", 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(env->GetStringLength(empty), 0);
    EXPECT_EQ(jc_DupString(env, nullptr, 0), nullptr);
}

TEST_F(Bridge, CheckExceptionReportsWhatJavaThrew)
{
    // Nothing pending.
    EXPECT_EQ(CheckException(env, 0, &ctx->errors), 0);
    // Nothing pending: 0 with no record posted.
    EXPECT_EQ(ctx->errors.first, nullptr);

    // A missing method: NoSuchMethodError as S1000 with its text.
    jstring s = env->NewStringUTF("x");
    // The failed call returns ERR_GENERAL and leaves NoSuchMethodError pending for CheckException
    // to report.
    EXPECT_EQ(jc_CallIntMethod(env, s, nullptr, "noSuchMethod", "()I", nullptr), ERR_GENERAL);
    EXPECT_EQ(CheckException(env, 0, &ctx->errors), ERR_GENERAL);
    std::string t = chainText(ctx->errors);
    EXPECT_NE(t.find("S1000:java.lang.NoSuchMethodError"), std::string::npos) << t;

    // A call on no object: a NullPointerException naming the method.
    EXPECT_EQ(jc_CallVoidMethod(env, nullptr, nullptr, "close", "()V"), ERR_GENERAL);
    EXPECT_EQ(CheckException(env, 0, &ctx->errors), ERR_GENERAL);
    t = chainText(ctx->errors);
    EXPECT_NE(t.find("NullPointerException in 'obj'  for 'close' JAVA call"), std::string::npos) << t;

    // An SQLException keeps its state, vendor code and message (tab blanked).
    jobject ex = jc_NewObject(env, "java/sql/SQLException", "(Ljava/lang/String;Ljava/lang/String;I)V",
                              env->NewStringUTF("bad\tthing"), env->NewStringUTF("08004"), 7);
    // The arguments follow SQLException(reason, SQLState, vendorCode).
    ASSERT_NE(ex, nullptr);
    env->Throw(static_cast<jthrowable>(ex));
    // State 08004 maps to ERR_CONNECTION_REJECTED; the tab in the message becomes a blank.
    EXPECT_EQ(CheckException(env, 0, &ctx->errors), ERR_CONNECTION_REJECTED);
    ASSERT_NE(ctx->errors.first, nullptr);
    EXPECT_STREQ(ctx->errors.first->sqlState, "08004");
    EXPECT_STREQ(ctx->errors.first->message, "bad thing");
    EXPECT_EQ(ctx->errors.first->nativeCode, 7);

    // An SQLWarning is dropped.
    errClear(&ctx->errors);
    // The chain was cleared first, so an empty chain afterwards proves the warning posted nothing.
    jobject warn = jc_NewObject(env, "java/sql/SQLWarning", "(Ljava/lang/String;)V",
                                env->NewStringUTF("just a warning"));
    ASSERT_NE(warn, nullptr);
    env->Throw(static_cast<jthrowable>(warn));
    // The warning is cleared from the VM as well, and nothing is posted.
    EXPECT_EQ(CheckException(env, 0, &ctx->errors), 0);
    EXPECT_EQ(ctx->errors.first, nullptr);
    EXPECT_FALSE(env->ExceptionCheck());

    // No env: 15 and nothing posted.
    EXPECT_EQ(CheckException(nullptr, 0, &ctx->errors), ERR_GENERAL);
}

TEST_F(Bridge, FactoryRefusesAClassOfNoKnownKind)
{
    // java/lang/String is neither a driver nor a data source, so the factory returns 3.
    char list[] = "{java/lang/String}";
    char props[] = "";
    // Preset to a non-null value so the test can see the factory write null on failure.
    jobject c = reinterpret_cast<jobject>(1);
    EXPECT_EQ(_getConnection(ctx, &c, list, props, "", "", nullptr, nullptr), 3);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(chainText(ctx->errors).find("neither a JDBC driver nor a data source"), std::string::npos);

    // Two names inside braces, split on ';'; the second comes back through xa as a heap copy that
    // the caller frees.
    char missing[] = "{org/nowhere/Driver;org/nowhere/XA}";
    char *xa = nullptr;
    EXPECT_EQ(_getConnection(ctx, &c, missing, props, "", "", &xa, nullptr), 3);
    ASSERT_NE(xa, nullptr);
    EXPECT_STREQ(xa, "org/nowhere/XA");
    free(xa);
}

TEST_F(Bridge, FactoryConnectsThroughADriverClass)
{
    std::string url = "jdbc:postgresql://127.0.0.1:" + std::to_string(pg.port) + "/" + pg.db;
    jobject c = nullptr;
    // Driver connect with the trust user and an empty password.
    ASSERT_EQ(jc_Driver_connect(ctx, &c, "org/postgresql/Driver", url.c_str(), pg.trustUser.c_str(), ""), 0)
        << chainText(ctx->errors);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(jc_Connection_close(ctx, c), 0);

    char list[] = "org/postgresql/Driver";
    std::string urlBuf = url;
    // A single class name without braces, given the URL and the password user.
    ASSERT_EQ(_getConnection(ctx, &c, list, &urlBuf[0], pg.pwUser.c_str(), pg.password.c_str(), nullptr,
                             nullptr), 0)
        << chainText(ctx->errors);
    EXPECT_EQ(jc_Connection_close(ctx, c), 0);

    // A URL the PostgreSQL driver does not accept gives ERR_UNABLE_TO_CONNECT, and c comes back
    // null.
    EXPECT_EQ(jc_Driver_connect(ctx, &c, "org/postgresql/Driver", "jdbc:other:x", "", ""), ERR_UNABLE_TO_CONNECT);
    EXPECT_EQ(c, nullptr);
}

TEST_F(Bridge, ConnectionWrappers)
{
    DrvConn *c = connect();
    ASSERT_NE(c, nullptr);
    char cat[5];
    // A 5-byte buffer keeps the first 4 characters of the database name.
    EXPECT_EQ(jc_Connection_getCatalog(c, c->connection, cat, sizeof cat), 0);
    EXPECT_STREQ(cat, pg.db.substr(0, 4).c_str());
    uint8_t ac = 0;
    EXPECT_EQ(jc_Connection_getAutoCommit(c, c->connection, &ac), 0);
    EXPECT_EQ(ac, 1);
    EXPECT_EQ(jc_Connection_setAutoCommit(c, c->connection, 0x100), 0);  // low 8 bits: false
    EXPECT_EQ(jc_Connection_getAutoCommit(c, c->connection, &ac), 0);
    EXPECT_EQ(ac, 0);
    // With autocommit off, commit and rollback through the operation table both succeed.
    EXPECT_EQ(ops().Commit(conn), 0);
    EXPECT_EQ(ops().Rollback(conn), 0);
    int32_t iso = 0;
    EXPECT_EQ(jc_Connection_setTransactionIsolation(c, c->connection, 8), 0);
    EXPECT_EQ(jc_Connection_getTransactionIsolation(c, c->connection, &iso), 0);
    EXPECT_EQ(iso, 8);
    // pgjdbc rejects the unknown level 12345, which maps to 15.
    EXPECT_EQ(jc_Connection_setTransactionIsolation(c, c->connection, 12345), 15 /* S1000 */)
        << chainText(c->errors);
    char *native = nullptr;
    // nativeSQL rewrites the {fn ucase} escape into PostgreSQL's upper.
    EXPECT_EQ(jc_Connection_nativeSQL(c, c->connection, "select {fn ucase('a')}", &native), 0);
    ASSERT_NE(native, nullptr);
    EXPECT_NE(std::string(native).find("upper"), std::string::npos) << native;
    free(native);
    // Commit while autocommit is on throws in pgjdbc: the raw wrapper reports it.
    EXPECT_EQ(jc_Connection_setAutoCommit(c, c->connection, 1), 0);
    EXPECT_NE(jc_Connection_commit(c, c->connection), 0);
    EXPECT_EQ(ops().Commit(conn), 0);  // the operation is a no-op instead
}

TEST_F(Bridge, StatementAndMetaDataWrappers)
{
    DrvConn *c = connect();
    ASSERT_NE(c, nullptr);
    // A zeroed statement record whose only field set is conn; the created JDBC statement goes into
    // s->run.stmt.
    DrvStmt *s = static_cast<DrvStmt *>(calloc(1, sizeof(DrvStmt)));
    s->conn = c;
    ASSERT_EQ(jc_Connection_createStatementForStmt(s, c->connection), 0);
    ASSERT_NE(s->run.stmt, nullptr);

    // Preset to 9 so the written 0 or 1 can be seen.
    uint8_t isRs = 9;
    EXPECT_EQ(jc_Statement_execute(s, s->run.stmt, "create temp table krs_w (a int)", &isRs), 0);
    EXPECT_EQ(isRs, 0);
    EXPECT_EQ(jc_Statement_execute(s, s->run.stmt, "insert into krs_w values (1),(2)", &isRs), 0);
    int32_t count = 0;
    EXPECT_EQ(jc_Statement_getUpdateCount(s, s->run.stmt, &count), 0);
    EXPECT_EQ(count, 2);

    // The 45-character label is longer than the 40 characters the fixed field keeps.
    const std::string longLabel(45, 'L');
    // The second column is varchar(7), so its precision is 7; its name carries a UTF-8 é.
    std::string sql = "select a as \"" + longLabel + "\", 'x'::varchar(7) as \"caf\xc3\xa9\" from krs_w";
    EXPECT_EQ(jc_Statement_execute(s, s->run.stmt, sql.c_str(), &isRs), 0);
    EXPECT_EQ(isRs, 1);
    jobject rs = nullptr;
    // The result set and metadata come from the raw call layer; their local references are deleted
    // after use.
    ASSERT_EQ(jc_CallObjectMethod(env, s->run.stmt, nullptr, "getResultSet", "()Ljava/sql/ResultSet;", &rs), 0);
    jobject md = nullptr;
    ASSERT_EQ(jc_CallObjectMethod(env, rs, nullptr, "getMetaData", "()Ljava/sql/ResultSetMetaData;", &md), 0);
    int32_t cols = 0, type = 0, prec = 0, nullable = 9;
    EXPECT_EQ(jc_ResultSetMetaData_getColumnCount(s, md, &cols), 0);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(jc_ResultSetMetaData_getColumnType(s, md, 1, &type), 0);
    EXPECT_EQ(type, 4);  // INTEGER
    EXPECT_EQ(jc_ResultSetMetaData_getPrecision(s, md, 2, &prec), 0);
    EXPECT_EQ(prec, 7);
    EXPECT_EQ(jc_ResultSetMetaData_isNullable(s, md, 1, &nullable), 0);
    EXPECT_EQ(nullable, 1);
    uint8_t ro = 9;
    EXPECT_EQ(jc_ResultSetMetaData_isReadOnly(s, md, 1, &ro), 0);
    char *label = nullptr;
    EXPECT_EQ(jc_ResultSetMetaData_getColumnLabel(s, md, 1, &label), 0);
    EXPECT_EQ(std::string(label), longLabel);
    free(label);
    // Both string modes give the same UTF-8 name.
    for (int mode : {0, 1}) {
        s->stringMode = mode;
        EXPECT_EQ(jc_ResultSetMetaData_getColumnName(s, md, 2, &label), 0);
        EXPECT_STREQ(label, "caf\xc3\xa9");
        free(label);
    }
    // The whole buffer is preset to 'z'; the fixed field takes the first 40 characters of the
    // label, then a terminator.
    char field[RSMD_LABEL_FIELD + 1];
    memset(field, 'z', sizeof field);
    EXPECT_EQ(jc_ResultSetMetaData_getColumnLabelFixed(s, md, 1, field), 0);
    EXPECT_EQ(std::string(field), longLabel.substr(0, 40));
    // Column 99 does not exist: 15 comes back and an error is posted on the statement's chain.
    EXPECT_EQ(jc_ResultSetMetaData_getColumnType(s, md, 99, &type), 15 /* S1000 */);
    EXPECT_NE(s->errors.first, nullptr);
    env->DeleteLocalRef(md);
    env->DeleteLocalRef(rs);

    // Rejected SQL: 68 and the server's SQLSTATE first on the statement's chain.
    EXPECT_EQ(jc_Statement_execute(s, s->run.stmt, "selec nothing", &isRs), ERR_SYNTAX_OR_ACCESS);
    ASSERT_NE(s->errors.first, nullptr);
    EXPECT_STREQ(s->errors.first->sqlState, "42601");
    // The chain is cleared first, so the empty chain afterwards shows that getSerial's ERR_GENERAL
    // posted nothing.
    int32_t serial = 0;
    errClear(&s->errors);
    EXPECT_EQ(jc_Statement_getSerial(s, s->run.stmt, &serial), ERR_GENERAL);
    EXPECT_EQ(s->errors.first, nullptr);

    EXPECT_EQ(jc_Statement_setQueryTimeout(s, s->run.stmt, 30), 0);
    int32_t timeout = 0;
    EXPECT_EQ(jc_Statement_getQueryTimeout(s, s->run.stmt, &timeout), 0);
    EXPECT_EQ(timeout, 30);

    // resetStmt runs before each new JDBC statement is made on s.
    resetStmt(s);
    EXPECT_EQ(jc_Connection_prepareStatement(s, c->connection, "select ?"), 0);
    EXPECT_NE(s->run.stmt, nullptr);
    resetStmt(s);
    // Preparing a call to a missing procedure succeeds; nothing is run.
    EXPECT_EQ(jc_Connection_prepareCall(s, c->connection, "{call nosuchproc(?)}"), 0);
    resetStmt(s);

    // A statement left in the table goes with its connection.
    int32_t h = 0;
    // The statement is put into the handle table under h, so it becomes reachable through the
    // operation table.
    ASSERT_EQ(HT_Insert(&drvStmtTable, &h, s), 0);
    ASSERT_EQ(jc_Connection_createStatementForStmt(s, c->connection), 0);
    // Disconnecting also removes the statement from the table; conn is reset so TearDown does not
    // disconnect again.
    ASSERT_EQ(ops().Disconnect(conn), 0);
    conn = 0;
    EXPECT_EQ(HT_Lookup(&drvStmtTable, h), nullptr);
    int rc = 0;
    ErrReport rep{};
    // The vanished handle gives ERR_INVALID_ARGUMENT.
    rc = ops().GetErrors(h, &rep);
    EXPECT_EQ(rc, ERR_INVALID_ARGUMENT);
}
TEST_F(Bridge, EveryKindOfClassConnectsAndItsCloseLeavesNoSession)
{
    // A driver takes a URL, the data sources a property list; the pooling data
    // source hands out a pooled connection when the login matches its own
    // user, and only closing the data source ends that session.
    struct Case {
        const char *cls;
        bool driver;
        bool pooled;
    } cases[] = {
        {"org/postgresql/Driver", true, false},
        {"org/postgresql/ds/PGSimpleDataSource", false, false},
        {"org/postgresql/ds/PGConnectionPoolDataSource", false, false},
        {"org/postgresql/xa/PGXADataSource", false, false},
        {"org/postgresql/ds/PGPoolingDataSource", false, false},
        {"org/postgresql/ds/PGPoolingDataSource", false, true},
    };
    // Each case gets its own application name, so the session counts of the cases do not mix.
    int n = 0;
    for (const Case &k : cases) {
        const std::string app = "krs_jvm_kind" + std::to_string(n++);
        // A driver gets the fixture URL with ApplicationName as a query parameter; a data source
        // gets a property list.
        std::string text = k.driver ? pg.url() + "?ApplicationName=" + app
                                    : "serverName=127.0.0.1;portNumber=" + std::to_string(pg.port) +
                                          ";databaseName=" + pg.db + ";applicationName=" + app;
        // The pooled case uses the trust user with any password and puts both into the properties,
        // so the pool's own user matches the login.
        const std::string user = k.pooled ? pg.trustUser : pg.pwUser;
        const std::string password = k.pooled ? "x" : pg.password;
        if (k.pooled)
            text += ";user=" + user + ";password=" + password;
        std::string list = k.cls;
        std::string props = text;
        jobject c = nullptr, ds = nullptr;
        // ds receives the data source object, which stays null for a driver.
        ASSERT_EQ(_getConnection(ctx, &c, &list[0], &props[0], user.c_str(), password.c_str(), nullptr, &ds), 0)
            << k.cls << "\n" << chainText(ctx->errors);
        ASSERT_NE(c, nullptr) << k.cls;
        EXPECT_EQ(ds != nullptr, !k.driver) << k.cls;
        // One server session must exist under this case's name while the connection is open.
        EXPECT_EQ(PgSessions(pg, app, 1), 1) << k.cls;
        EXPECT_EQ(jc_Connection_close(ctx, c), 0) << k.cls;
        // After the close, the pooled case still holds its session; every other kind holds none.
        EXPECT_EQ(PgSessions(pg, app, k.pooled ? 1 : 0), k.pooled ? 1 : 0) << k.cls;
        if (ds && std::strstr(k.cls, "Pooling")) {
            // pgjdbc's close() throws at its very end for a data source
            // without a name, after it closed the pooled sessions.
            jc_CallVoidMethod(env, ds, nullptr, "close", "()V");
            jc_ClearException(env);
        }
        // No case may leave a session after its data source has been closed.
        EXPECT_EQ(PgSessions(pg, app, 0), 0) << k.cls;
        env->DeleteLocalRef(c);
        if (ds)
            env->DeleteLocalRef(ds);

        if (k.pooled)
            continue;  // the trust role takes any password
        // A wrong password: no connection, the server's state on the chain.
        errClear(&ctx->errors);
        // The list and properties are copied again from their sources before the second call.
        list = k.cls;
        props = text;
        // Preset to a non-null value so the write of null can be seen.
        c = reinterpret_cast<jobject>(1);
        EXPECT_EQ(_getConnection(ctx, &c, &list[0], &props[0], user.c_str(), "wrong", nullptr, &ds), ERR_UNABLE_TO_CONNECT)
            << k.cls;
        EXPECT_EQ(c, nullptr) << k.cls;
        EXPECT_EQ(ds, nullptr) << k.cls;
        // 28P01 is PostgreSQL's state for a failed password check.
        EXPECT_NE(chainText(ctx->errors).find("28P01"), std::string::npos) << k.cls << "\n"
                                                                            << chainText(ctx->errors);
        errClear(&ctx->errors);
        // A failed login leaves no session under the name.
        EXPECT_EQ(PgSessions(pg, app, 0), 0) << k.cls;
    }
}
} // namespace
