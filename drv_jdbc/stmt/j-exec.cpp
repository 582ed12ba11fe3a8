// Prepare, execute and more results.
#include "drv_jdbc/stmt/j-exec.h"

#include "drv_jdbc/stmt/j-batch.h"
#include "drv_jdbc/stmt/j-blockread.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-encoding.h"
#include "drv_jdbc/core/j-escape.h"
#include "drv_jdbc/connect/j-limits.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-reprepare.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap-ps.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "drv_jdbc/jni/j-wrapctx.h"
#include "odbc/contract/drv_ops.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/rowblock.h"
#include "util/codepage.h"
#include "util/log.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#define SRC LOG_SOURCE

// What a freed statement leaves its connection for the next one to run
// with: ResultDescriber.execute's arrays (its out array keeps what tells a
// result described alike), the report and text buffers, and the statement's
// last description made from a run, parked with its attributes.
struct DrvRunKit {
    int32_t stringMode = 0;  // the statement's: descriptions differ by it
    JGlobal<> status;
    JGlobal<> out;
    JavaBufferObject report;
    JavaBufferObject asciiText;
    DrvStmtResult::Parked parked;
    JGlobal<> stmt;  // the plain Java statement, its result closed, or none

    DrvRunKit() = default;
    DrvRunKit(const DrvRunKit &) = delete;
    DrvRunKit &operator=(const DrvRunKit &) = delete;
    ~DrvRunKit() { drvFreeParked(parked); }
};

namespace {
constexpr jint kFrame = 256;
// A run the server cancelled this close to the end of its time ran out of it.
constexpr int64_t kTimeoutSlackMs = 50;

// A statement made with createStatement runs its text with Statement.execute.
bool isPlainStatement(const DrvStmt *s) { return (s->flags & DS_RUNS_TEXT) != 0; }

// Whether the text just analysed runs through a plain Java statement: one
// that is neither a query nor DML however it is run, and a text without
// markers that is not a call run directly on a forward-only read-only
// cursor (a scrollable or updatable one is described before it runs).
// Such a text is parsed at each run.
bool runsAsText(const DrvStmt *s, bool direct)
{
    if ((s->sql.flags & (SQLT_MARKERS | SQLT_PROCCALL)) || s->sql.markerCount != 0)
        return false;
    return s->sql.verb == SQLV_OTHER ||
           (direct && s->options.cursorType == SQL_CURSOR_FORWARD_ONLY &&
            (s->options.concurrency == SQL_CONCUR_READ_ONLY || s->options.concurrency == 0));
}

int32_t parameterSets(const DrvStmt *s)
{
    return s->param.values && s->param.count ? s->param.values->rowsUsed : 1;
}

void dropResult(DrvStmt *s)
{
    if (s->result.set) {
        if (!(s->flags & DS_RESULT_CLOSED)) {
            jc_ResultSet_close(s, s->result.set);
            errClear(&s->errors);
        }
        s->result.set.Drop();
    }
    s->flags &= ~(DS_RESULT_CLOSED | DS_CLOSES_WITH_NEXT_RUN);
}

// Binds parameter set n (none without markers) for one run of its own.
// Its untyped text goes as of type "unknown" (see setTextAs) where nothing
// else of the set goes without a type: pgjdbc cannot take a set that mixes
// the two once the server has described the statement.  A set found mixed
// after all is bound again without "unknown".
int bindSet(DrvStmt *s, int32_t n)
{
    if (!s->param.count)
        return 0;
    drvStmtMark(s, DS_TEXT_UNKNOWN, drvSetTakesUnknownText(s, n));
    int rc = (s->flags & DS_TEXT_UNKNOWN) ? 0 : drvForgetUnknownText(s);
    if (rc == 0)
        rc = bindParamRow(s, n);
    const uint32_t mixed = DS_TEXT_UNKNOWN | DS_BOUND_NO_TYPE | DS_BOUND_UNKNOWN;
    if (rc == 0 && (s->flags & mixed) == mixed) {
        s->flags &= ~DS_TEXT_UNKNOWN;
        rc = drvForgetUnknownText(s);
        if (rc == 0)
            rc = bindParamRow(s, n);
    }
    s->flags &= ~DS_TEXT_UNKNOWN;
    return rc;
}

// Runs the statement once with the parameters already bound (a prepared
// one may be kept prepared on the server).  A statement the
// server kept prepared that no longer fits its table is prepared again and
// run once more where its failed run changed nothing: it began no work of
// the application's (under autocommit, or as the first statement of a
// transaction in manual-commit mode, whose failed transaction is rolled
// back first).
int runOnce(DrvStmt *s)
{
    uint8_t isResultSet = 0;
    if (isPlainStatement(s))
        return jc_Statement_execute(s, s->run.stmt, s->sql.kept, &isResultSet);
    drvNoteMayKeepPrepared(s);
    const bool repeatable = drvRunMayBeRepeated(s);
    int rc = jc_PreparedStatement_execute(s, s->run.stmt, &isResultSet);
    if (rc != 0 && repeatable && drvRunFailedOnStaleKept(s) && drvRollBackAndDropKept(s)) {
        errClear(&s->errors);
        rc = jc_PreparedStatement_execute(s, s->run.stmt, &isResultSet);
    }
    return rc;
}

// The execution stopped at parameter set n: the count tells the sets done.
void stoppedAt(DrvStmt *s, int32_t n)
{
    s->run.rowCount = n;
    s->flags |= DS_COUNTED;
}

// The statement's current result is rows, held and described.  JDBC gives
// no count of the rows such a result changed: the count of the execution
// becomes unknown (-1 for SQLRowCount).
void rowsTaken(DrvStmt *s)
{
    s->flags |= DS_PENDING | DS_HAS_RESULTSET;
    s->flags &= static_cast<uint32_t>(~DS_COUNTED);
}

// The current result is the update count `count`: added to the rows the
// execution changed (an unknown count makes them unknown); the statement
// then has no result columns and nothing left to fetch.
void countTaken(DrvStmt *s, int32_t count)
{
    if (count < 0)
        s->flags &= static_cast<uint32_t>(~DS_COUNTED);
    else
        s->run.rowCount += count;
    drvFreeResultDescs(s);
    s->flags |= DS_PENDING | DS_END_OF_DATA;
}

// Takes the update count of the Java statement's current result
// (countTaken).  0, or the call's number.
int takeCount(DrvStmt *s)
{
    int32_t count = -1;
    if (int rc = jc_Statement_getUpdateCount(s, s->run.stmt, &count))
        return rc;
    countTaken(s, count);
    return 0;
}

// Takes the current result of the Java statement after a run or a move to
// its next result: the ResultSet, held and described (anew with
// `redescribe`, else only when not described yet), or else the update
// count.  0, ERR_MEMORY_ALLOCATION when the VM refuses a reference to the
// ResultSet, or the failing call's number.
int takeResult(DrvStmt *s, bool redescribe)
{
    jobject rs = nullptr;
    if (int rc = jc_PreparedStatement_getResultSet(s, s->run.stmt, &rs))
        return rc;
    if (!rs)
        return takeCount(s);
    const bool held = s->result.set.Set(s->env, rs);
    s->flags &= ~DS_RESULT_CLOSED;
    jc_DeleteLocal(s->env, rs);
    if (!held)
        return ERR_MEMORY_ALLOCATION;
    if (redescribe || !(s->flags & DS_DESCRIBED)) {
        drvFreeResultDescs(s);
        if (int rc = describeResultCols(s, 'E'))
            return rc;
    }
    rowsTaken(s);
    return 0;
}

// Slots of ResultDescriber.execute's arrays.
enum : jsize {
    X_STEP = 0,
    X_COLUMNS = 1,
    X_SAME = 2,
    X_STATE = 3,
    X_END = 4,
    X_FETCH = 5,
    X_RESULT = 0,
    X_META = 1,
    X_INTS = 2,
    X_LABELS = 3,
    X_THROWN = 5
};
constexpr jsize kRunStatus = 6;
// How a run ended (X_END): 0 where Java never got to say (the call itself
// failed), 1 it returned, 2 it threw.
enum : jint {
    RUN_UNREPORTED = 0,
    RUN_RETURNED = 1,
    RUN_THREW = 2,
};
// The out array also keeps what tells a run whose result needs no new
// description, and what the run threw.
constexpr jsize kRunOut = 6;

// Moves a buffer object's memory and Java object to another that holds none.
void moveBuffer(JavaBufferObject &to, JavaBufferObject &from)
{
    to.object = std::move(from.object);
    to.mem = std::exchange(from.mem, nullptr);
    to.size = std::exchange(from.size, 0);
    to.charset = std::move(from.charset);
}

// A freed statement's arrays, buffers and description, given to the next
// statement of the connection at its first run (drvKeepSpareRun).
bool takeSpareRun(DrvStmt *s)
{
    DrvConn *c = s->conn;
    DrvRunKit *kit = c ? c->spareRun : nullptr;
    if (!kit || kit->stringMode != s->stringMode || s->run.status || s->run.out || s->run.report.object ||
        s->run.report.mem || s->run.asciiText.object || s->run.asciiText.mem)
        return false;
    c->spareRun = nullptr;
    s->run.status = std::move(kit->status);
    s->run.out = std::move(kit->out);
    moveBuffer(s->run.report, kit->report);
    moveBuffer(s->run.asciiText, kit->asciiText);
    // A statement that has not run has nothing parked of its own.
    if (!s->result.parked.cols)
        std::swap(s->result.parked, kit->parked);
    // A Java statement no plain text took is closed.
    drvCloseStmtObject(s, kit->stmt);
    delete kit;
    return s->run.status && s->run.out && s->run.report.object;
}

// The statement's arrays and report buffer for ResultDescriber.execute, made
// at its first run; false when they cannot be had (no exception left
// pending).
bool runArrays(DrvStmt *s, const ResultDescriberRefs *d)
{
    if (s->run.status && s->run.out && s->run.report.object)
        return true;
    if (takeSpareRun(s))
        return true;
    JNIEnv *env = s->env;
    auto makeBuffer = [](JNIEnv *e, void *mem, int64_t size, const char *) { return e->NewDirectByteBuffer(mem, size); };
    JLocal<jintArray> status(env, env->NewIntArray(kRunStatus));
    JLocal<jobjectArray> out(env, status.get() ? env->NewObjectArray(kRunOut, d->object, nullptr) : nullptr);
    if (!out.get() || !s->run.status.Set(env, status.get()) || !s->run.out.Set(env, out.get()) ||
        !s->run.report.Open(env, 4 * kRunStatus, "", makeBuffer)) {
        jc_ClearException(env);
        s->run.status.Drop();
        s->run.out.Drop();
        return false;
    }
    return true;
}

// Status int k of the last run's report (Java writes them big-endian).
jint reported(const DrvStmt *s, jsize k)
{
    const uint8_t *p = s->run.report.mem + 4 * k;
    return static_cast<jint>(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                             static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

// One run of the prepared statement with its result taken and described,
// in one call into Java (ResultDescriber.execute), which first reads the
// transaction state of stateOf when given; *status receives how far it
// went.  0, or the failure's number (posted) with status[X_STEP] the step
// that raised it.
int runDescribed(DrvStmt *s, const ResultDescriberRefs *d, jobject stateOf, jint status[kRunStatus])
{
    JNIEnv *env = s->env;
    // A plain statement is handed its text: a short ASCII one through the
    // statement's text buffer (Java makes its String faster than JNI does),
    // another as a String.
    JLocal<jstring> text(env);
    jint asciiLength = -1;
    if (isPlainStatement(s)) {
        const char *sql = s->sql.kept ? s->sql.kept : "";
        const size_t n = strlen(sql);
        if (jc_TextIsPlainAscii(sql, n, s->stringMode) && drvRunTextFits(s, n)) {
            memcpy(s->run.asciiText.mem, sql, n);
            asciiLength = static_cast<jint>(n);
        } else {
            JCtx x = jctx(s);
            if (int rc = jctxString(x, sql, text))
                return rc;
        }
    }
    // A statement not described yet is compared with the description its
    // last text let go.
    const bool parked = !(s->flags & DS_DESCRIBED) && s->result.parked.cols;
    jobject keptInts = parked ? s->result.parked.ints.get() : s->result.descInts.get();
    jobject keptLabels = parked ? s->result.parked.labels.get() : s->result.descLabels.get();
    memset(s->run.report.mem, 0, 4 * kRunStatus);
    if (asciiLength >= 0)
        env->CallStaticVoidMethod(d->cls, d->executeAscii, s->run.stmt.get(), s->run.asciiText.object.get(), asciiLength,
                                  stateOf, s->run.status.get(), s->run.out.get(), keptInts, keptLabels,
                                  s->run.report.object.get());
    else
        env->CallStaticVoidMethod(d->cls, d->execute, s->run.stmt.get(), text.get(), stateOf, s->run.status.get(),
                                  s->run.out.get(), keptInts, keptLabels, s->run.report.object.get());
    // The run reports in the statement's memory how far it went and how it
    // ended; an exception still pending means the call itself failed.
    const bool pending = env->ExceptionCheck();
    const jint end = reported(s, X_END);
    if (end != RUN_UNREPORTED)
        for (jsize k = 0; k < kRunStatus; ++k)
            status[k] = reported(s, k);
    if (end == RUN_RETURNED && !pending)
        return 0;
    JLocal<jthrowable> thrown(env);
    if (pending) {
        thrown.reset(env->ExceptionOccurred());
        env->ExceptionClear();
    } else if (end == RUN_THREW) {
        jobjectArray out = static_cast<jobjectArray>(s->run.out.get());
        thrown.reset(static_cast<jthrowable>(env->GetObjectArrayElement(out, X_THROWN)));
        env->SetObjectArrayElement(out, X_THROWN, nullptr);
    }
    if (!thrown.get()) {
        errPostMsg(&s->errors, "The Java run of the statement ended without saying how", ERR_GENERAL);
        return ERR_GENERAL;
    }
    env->Throw(thrown.get());
    const int rc = CheckException(env, s->stringMode, &s->errors);
    return rc ? rc : ERR_GENERAL;
}

// executeRow's run for a prepared or plain statement through
// ResultDescriber.execute: the same run (a prepared one kept prepared as
// runOnce keeps it, prepared again where a kept statement went stale), the
// same result and description, and the same answer at each step as the
// calls one by one give; a description equal to the one the statement
// holds is kept as it is.
int executeDescribed(DrvStmt *s, const ResultDescriberRefs *d, int32_t n)
{
    JNIEnv *env = s->env;
    jint status[kRunStatus] = {0, -1, -1, -1, RUN_UNREPORTED, -1};
    // The transaction state before the run is read by the run itself where
    // the connection answers it.  A plain statement's text is parsed at each
    // run: none is kept for it.
    jobject stateOf = nullptr;
    bool repeatable = false;
    if (!isPlainStatement(s)) {
        drvNoteMayKeepPrepared(s);
        repeatable = drvRunMayBeRepeatedWhenIdle(s, &stateOf);
    }
    int rc = runDescribed(s, d, stateOf, status);
    if (stateOf)
        repeatable = status[X_STATE] == 0;
    if (rc != 0 && status[X_STEP] == 0 && repeatable && drvRunFailedOnStaleKept(s) && drvRollBackAndDropKept(s)) {
        errClear(&s->errors);
        rc = runDescribed(s, d, nullptr, status);
    }
    const jint step = rc == 0 ? -1 : status[X_STEP];
    if (rc != 0 && step == 0) {
        stoppedAt(s, n);
        return rc;
    }
    // Run, the statement is described by its result (or has none).
    s->flags &= static_cast<uint32_t>(~DS_DESCRIBE_DEFERRED);
    if (rc != 0 && step == 1) {
        stoppedAt(s, n);
        return rc;
    }
    jobjectArray out = static_cast<jobjectArray>(s->run.out.get());
    JLocal<jobject> rs(env, env->GetObjectArrayElement(out, X_RESULT));
    if (!rs.get()) {
        if ((rc = takeCount(s)) != 0) {
            stoppedAt(s, n);
            return rc;
        }
        ++s->run.executions;
        return 0;
    }
    s->flags &= ~DS_RESULT_CLOSED;
    if (!s->result.set.Set(env, rs.get()))
        return ERR_MEMORY_ALLOCATION;
    // Without a fetch size the JDBC driver holds no server cursor for it.
    drvStmtMark(s, DS_CLOSES_WITH_NEXT_RUN, status[X_FETCH] == 0);
    if (rc != 0 && step == 2) {
        drvFreeResultDescs(s);
        return rc;
    }
    const int32_t columns = status[X_COLUMNS];
    const bool same = rc == 0 && columns > 0 && status[X_SAME] == 1;
    // A result described as the statement's last one (or its last text's)
    // keeps that description: its metadata is taken from the ResultSet only
    // if something asks for it (drvMetaData).
    if (!same || !(s->flags & DS_DESCRIBED)) {
        // The description the Java side made of this result, null when it
        // made none (the fields were the kept description's own or alike).
        JLocal<jobject> ints(env, rc == 0 && columns > 0 ? env->GetObjectArrayElement(out, X_INTS) : nullptr);
        // Not described yet, the statement takes back the description its
        // last text let go when the fields were found alike; a description
        // equal to it but made anew may still differ in the attributes kept
        // with it.
        if (same && !ints.get() && drvTakeParkedDescs(s)) {
            rowsTaken(s);
            ++s->run.executions;
            return 0;
        }
        JLocal<jobject> md(env, env->GetObjectArrayElement(out, X_META));
        if (!s->result.metaData.Set(env, md.get()) || !s->result.metaData) {
            drvFreeResultDescs(s);
            return ERR_MEMORY_ALLOCATION;
        }
        drvDropParkedDescs(s);
        drvFreeResultDescs(s);
        if (rc != 0)
            return rc;
        if (columns > 0) {
            JLocal<jobject> labels(env, ints.get() ? env->GetObjectArrayElement(out, X_LABELS) : nullptr);
            if (int drc = drvDescribeFromRun(s, columns, ints.get(), labels.get()))
                return drc;
        }
    }
    rowsTaken(s);
    ++s->run.executions;
    return 0;
}
} // namespace

bool drvRunTextFits(DrvStmt *s, size_t bytes)
{
    // The longest text handed over so; the buffer is this size.
    constexpr uint32_t kRunTextBytes = 1024;
    if (bytes > kRunTextBytes)
        return false;
    auto makeBuffer = [](JNIEnv *env, void *mem, int64_t size, const char *) {
        return env->NewDirectByteBuffer(mem, size);
    };
    return s->run.asciiText.object || s->run.asciiText.Open(s->env, kRunTextBytes, "", makeBuffer);
}

int executeRow(DrvStmt *s, int32_t n)
{
    // The server stops at the statement's row limit: rows past it are never
    // delivered, so they need not be sent.
    const int32_t limit = drvRowLimit(s);
    if (s->run.stmt && limit != s->run.jdbcMaxRows) {
        if (int rc = jc_Statement_setMaxRows(s, s->run.stmt, limit)) {
            stoppedAt(s, n);
            return rc;
        }
        s->run.jdbcMaxRows = limit;
    }
    if (int rc = bindSet(s, n)) {
        stoppedAt(s, n);
        return rc;
    }
    s->run.rowCount = 0;
    s->flags |= DS_COUNTED;
    if (s->sql.verb != SQLV_OTHER && !(s->flags & DS_PROCCALL) && s->run.stmt) {
        const ResultDescriberRefs *d = jc_ResultDescriber(s->env);
        if (d && runArrays(s, d))
            return executeDescribed(s, d, n);
    }
    int rc = runOnce(s);
    if (rc == 0) {
        // Run, the statement is described by its result (or has none).
        s->flags &= static_cast<uint32_t>(~DS_DESCRIBE_DEFERRED);
        rc = takeResult(s, true);
    }
    if (rc != 0) {
        stoppedAt(s, n);
        return rc;
    }
    ++s->run.executions;
    return 0;
}

int drvArmSetTimeout(DrvStmt *s)
{
    if (!s->run.deadlineMs)
        return 0;
    const int64_t left = s->run.deadlineMs - jc_NowMs();
    if (left <= 0) {
        errPostCode(&s->errors, ERR_TIMEOUT_EXPIRED);
        return ERR_TIMEOUT_EXPIRED;
    }
    s->run.timeoutLowered = true;
    return jc_Statement_setQueryTimeoutMs(s, s->run.stmt, left);
}

bool drvOutOfTime(const DrvStmt *s)
{
    return s->run.deadlineMs && jc_NowMs() >= s->run.deadlineMs - kTimeoutSlackMs;
}

int drvExecuteSets(DrvStmt *s, int32_t sets)
{
    for (int32_t i = 0; i < sets; ++i) {
        dropResult(s);
        int rc = bindSet(s, i);
        if (rc == 0)
            rc = drvArmSetTimeout(s);
        if (rc == 0)
            rc = runOnce(s);
        // Rows of the first set are described from the result, as a
        // SELECT's are: the table may have changed since the prepare.
        if (rc == 0)
            rc = takeResult(s, i == 0);
        if (rc != 0) {
            stoppedAt(s, i);
            return rc;
        }
        ++s->run.executions;
    }
    return 0;
}

namespace {
// Prepares the JDBC call of a procedure-call text.  A quoted name holding
// what the JDBC driver's call scanner takes for syntax goes in a form it
// passes over (text that does not keep ASCII as itself as it is).  0, or
// ERR_MEMORY_ALLOCATION or the bridge's number.
int prepareCall(DrvStmt *s, DrvConn *c)
{
    const bool asciiKept = s->stringMode == STRMODE_UTF8 || CP_AnsiKeepsAscii();
    char *callText = nullptr;
    int rc = asciiKept ? drvCallTextForJdbc(s->sql.kept, &callText) : 0;
    if (rc == 0)
        rc = jc_Connection_prepareCall(s, c->connection, callText ? callText : s->sql.kept);
    free(callText);
    if (rc == 0)
        s->flags |= DS_PROCCALL;
    return rc;
}

// Analyses the statement's new text and refuses one that may not run here:
// 0, or the refusal (posted where it has a text of its own).
int takeText(DrvStmt *s, const char *sql, bool direct)
{
    if (int rc = prepareSQLText(&s->sql, sql))
        return rc;
    if (int rc = drvRefuseInvalidText(sql, s->stringMode, &s->errors))
        return rc;
    if (int rc = drvRefuseEncodingChange(s->sql.kept, &s->errors))
        return rc;
    if (s->sql.verb != SQLV_SELECT && s->conn->readOnlyAtConnect) {
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "Non SELECT in r/o connection");
        return ERR_READ_ONLY_CONNECTION;
    }
    // What may change a table: a definition, setting or rollback however it
    // is run, and any other text run directly but a call.
    drvStmtMark(s, DS_CHANGES_SCHEMA,
                s->sql.verb == SQLV_OTHER && !(s->sql.flags & SQLT_PROCCALL) &&
                    (s->sql.schema == SQLS_CHANGE || (direct && s->sql.schema != SQLS_NO_CHANGE)));
    drvStmtMark(s, DS_RUNS_TEXT, runsAsText(s, direct));
    return 0;
}

// The cursor type and concurrency handed (none: those the statement holds)
// become the statement's, and are what it is served with.
void takeCursor(DrvStmt *s, const CursorOptions *options, DrvCursorServed *served)
{
    if (options) {
        s->options.cursorType = options->cursorType;
        s->options.concurrency = options->concurrency;
    }
    if (served)
        *served = DrvCursorServed{s->options.cursorType, s->options.concurrency};
}
}  // namespace

int DRV_Prepare(int stmt, const char *sql, const CursorOptions *options, int direct, DrvCursorServed *served)
{
    DrvCall<DrvStmt> op(stmt);
    if (int rc = op.attach())
        return rc;
    DrvStmt *s = op.get();
    takeCursor(s, options, served);
    // The local frame is pushed before anything goes into Java: a text run
    // on the plain statement the handle has, with no result to close, needs
    // none.
    if (s->result.set)
        if (int rc = op.pushFrame(kFrame))
            return rc;
    // A plain Java statement serves each text of the handle that needs no
    // prepared one, with the row limit it was given.
    const bool plainBefore = (s->flags & DS_PLAIN_OBJECT) != 0;
    const int32_t maxRowsBefore = s->run.jdbcMaxRows;
    // The Java statement the handle had is closed before anything else goes
    // into Java: with the new one's prepare where the text is prepared.
    struct OldStatement {
        DrvCall<DrvStmt> &op;
        DrvStmt *s;
        JGlobal<> ref;
        ~OldStatement()
        {
            if (ref)
                op.pushFrame(kFrame);
            drvCloseStmtObject(s, ref);
        }
    } old{op, s, drvResetStmtTakingObject(s, true)};
    if (int rc = takeText(s, sql, direct != 0))
        return rc;
    DrvConn *c = s->conn;
    int rc = 0;
    bool reused = false;
    const bool reuse = isPlainStatement(s) && plainBefore && old.ref;
    if (!reuse)
        if (int frc = op.pushFrame(kFrame))
            return frc;
    if (reuse) {
        drvSetStmtObject(s, std::move(old.ref));
        s->run.jdbcMaxRows = maxRowsBefore;
        s->flags |= DS_PLAIN_OBJECT;
        reused = true;
    } else if (!isPlainStatement(s) && !(s->sql.flags & SQLT_PROCCALL)) {
        rc = jc_Connection_prepareStatementAfter(s, c->connection, s->sql.kept, old.ref);
    } else {
        drvCloseStmtObject(s, old.ref);
    }
    if (s->sql.flags & SQLT_PROCCALL) {
        // A call's result (a row set, or the values of its output
        // parameters) is known only after execution.
        rc = prepareCall(s, c);
    } else if (!isPlainStatement(s)) {
        // Executed at once, a SELECT is described from its result: asking
        // the server for the description first would cost a round trip.
        if (rc == 0 && direct && s->sql.verb == SQLV_SELECT)
            s->flags |= DS_DESCRIBE_DEFERRED;
        else if (rc == 0)
            rc = describeResultCols(s, 'P');
    } else if (!reused) {
        if (!drvTakeSpareStatement(s))
            rc = jc_Connection_createStatementForStmt(s, c->connection);
        if (rc == 0 && s->run.stmt)
            s->flags |= DS_PLAIN_OBJECT;
    }
    if (rc == 0 && !s->run.stmt)
        rc = ERR_GENERAL;
    // A query timeout set before the statement existed applies to it now.
    if (rc == 0 && !reused && s->run.queryTimeout > 0)
        rc = jc_Statement_setQueryTimeout(s, s->run.stmt, s->run.queryTimeout);
    if (rc == 0)
        rc = initParamDescs(s);
    if (rc != 0)
        return rc;
    if (s->param.count == 0)
        s->flags &= static_cast<uint32_t>(~DS_PARAMS_CHANGED);
    s->flags |= DS_PREPARED;
    return 0;
}

int DRV_SetParams(int stmt, const CursorOptions *, RowBlock *values)
{
    DrvStmt *s = drvStmtOf(stmt);
    if (!s)
        return ERR_INVALID_ARGUMENT;
    if (s->param.values && s->param.values != values) {
        RB_Free(s->param.values);
        free(s->param.values);
    }
    s->param.values = values;
    s->flags |= DS_PARAMS_CHANGED;
    return 0;
}

int DRV_SetParamTypes(int stmt, uint16_t count, const ParamTypeDesc *types)
{
    DrvStmt *s = drvStmtOf(stmt);
    if (!s)
        return ERR_INVALID_ARGUMENT;
    free(s->param.types);
    s->param.types = nullptr;
    s->param.typeCount = 0;
    if (count && types) {
        s->param.types = static_cast<ParamTypeDesc *>(malloc(sizeof(ParamTypeDesc) * count));
        if (!s->param.types)
            return ERR_MEMORY_ALLOCATION;
        memcpy(s->param.types, types, sizeof(ParamTypeDesc) * count);
        s->param.typeCount = count;
    }
    s->flags |= DS_PARAMS_CHANGED;
    return 0;
}

namespace {
// Runs the prepared statement: a query once, anything else once per
// parameter set (one by one or as a batch).
int runExecution(DrvStmt *s)
{
    closeResultSet(s);
    s->flags &= static_cast<uint32_t>(~DS_OUT_REGISTERED);
    s->run.executions = 0;
    s->run.rowCount = 0;
    if (s->sql.verb == SQLV_SELECT)
        return executeRow(s, 0);
    const int32_t sets = parameterSets(s);
    s->flags |= DS_COUNTED;
    const BatchWay way = drvBatchWay(s, sets);
    if (int rc = way == BatchWay::OneByOne ? drvExecuteSets(s, sets) : drvExecuteBatched(s, sets, way))
        return rc;
    if (s->flags & DS_CHANGES_SCHEMA)
        drvDropKeptAfterSchemaChange(s);
    if ((s->flags & DS_PROCCALL) && (s->flags & DS_OUT_REGISTERED) && !s->result.set)
        return ERR_OUTPUT_PARAMS_PENDING;
    return 0;
}

// The JDBC driver ends a statement whose query timeout ran out by cancelling
// it, and the server answers 57014 as for SQLCancel: a run that failed so
// once its time was out answers HYT00 "Timeout expired" in front of the
// server's words.  Otherwise rc.
int timedOut(DrvStmt *s, int rc, int64_t startMs)
{
    if (rc == 0 || s->run.queryTimeout <= 0 || !errHasStateClass(&s->errors, "57014") ||
        jc_NowMs() - startMs < static_cast<int64_t>(s->run.queryTimeout) * 1000 - kTimeoutSlackMs)
        return rc;
    errPrepend(&s->errors, errNewByCode(ERR_TIMEOUT_EXPIRED));
    return ERR_TIMEOUT_EXPIRED;
}

// Gives the Java statement its query timeout back after an array's sets
// were given the time left, leaving the statement's chain as it is.
void restoreQueryTimeout(DrvStmt *s)
{
    if (!s->run.timeoutLowered)
        return;
    s->run.timeoutLowered = false;
    ErrChainHold held(&s->errors);
    if (s->run.stmt)
        jc_Statement_setQueryTimeout(s, s->run.stmt, s->run.queryTimeout);
}
} // namespace

int DRV_Execute(int stmt, const CursorOptions *)
{
    DrvCall<DrvStmt> op(stmt);
    if (int rc = op.attach())
        return rc;
    DrvStmt *s = op.get();
    // A catalog result holds no Java statement to run again.
    if (!(s->flags & DS_PREPARED) || !s->run.stmt) {
        LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__, "execute without prior prepare");
        return ERR_FUNCTION_SEQUENCE;
    }
    if (s->param.count && (!s->param.values || s->param.values->rowsUsed < 1)) {
        LOG_Printf(LOG_LEVEL_WARNING, SRC, __LINE__, "execute without prior parameters set");
        return ERR_WRONG_PARAMETER_COUNT;
    }
    if (int rc = op.pushFrame(kFrame))
        return rc;
    const int64_t start = s->run.queryTimeout > 0 ? jc_NowMs() : 0;
    const bool array = s->sql.verb != SQLV_SELECT && parameterSets(s) > 1;
    s->run.deadlineMs = start && array ? start + static_cast<int64_t>(s->run.queryTimeout) * 1000 : 0;
    const int rc = timedOut(s, runExecution(s), start);
    s->run.deadlineMs = 0;
    restoreQueryTimeout(s);
    return rc;
}

int DRV_NotCapable(int stmt, int16_t, int16_t, void *)
{
    return drvStmtOf(stmt) ? ERR_NOT_CAPABLE : ERR_INVALID_ARGUMENT;
}

int DRV_MoreResults(int stmt)
{
    // The results after the first came with the execution: moving to one
    // reads what it left.
    DrvCall<DrvStmt> op(stmt, JVM_ENTRY_RESULT_READ);
    if (int rc = op.attach())
        return rc;
    DrvStmt *s = op.get();
    if (!(s->flags & DS_PENDING))
        return ERR_NO_MORE_RESULTS;
    s->flags &= static_cast<uint32_t>(~DS_END_OF_DATA);
    if (!s->run.stmt) {
        s->flags |= DS_END_OF_DATA;
        return ERR_NO_MORE_RESULTS;
    }
    const int32_t sets = parameterSets(s);
    if (int rc = op.pushFrame(kFrame))
        return rc;
    if (s->sql.verb == SQLV_SELECT && s->run.executions > 0 && s->run.executions < sets) {
        closeResultSet(s);
        return executeRow(s, s->run.executions);
    }
    uint8_t more = 0;
    int32_t count = -1;
    if (int rc = jc_Statement_nextResult(s, s->run.stmt, &more, &count))
        return rc;
    // The move closed the result it left: letting it go needs no close.
    drvStmtMark(s, DS_RESULT_CLOSED, static_cast<bool>(s->result.set));
    if (!more && count == -1) {
        if ((s->flags & DS_PROCCALL) && (s->flags & DS_OUT_REGISTERED) && !s->result.set)
            return ERR_OUTPUT_PARAMS_PENDING;
        s->flags |= DS_END_OF_DATA;
        return ERR_NO_MORE_RESULTS;
    }
    drvFreeResultDescs(s);
    s->result.metaData.Drop();
    dropResult(s);
    // The next result counts the rows it changed by itself; a count is
    // already read, only rows need taking.
    s->run.rowCount = 0;
    s->flags |= DS_COUNTED;
    if (!more) {
        countTaken(s, count);
        return 0;
    }
    return takeResult(s, true);
}

int DRV_ExecDirect(int stmt, const CursorOptions *options, const char *sql, RowBlock *values, int16_t typeCount,
                   const ParamTypeDesc *types)
{
    if (sql) {
        if (int rc = DRV_Prepare(stmt, sql, options, 0, nullptr))
            return rc;
    }
    if (values) {
        if (int rc = DRV_SetParams(stmt, options, values))
            return rc;
    }
    if (typeCount > 0) {
        if (int rc = DRV_SetParamTypes(stmt, static_cast<uint16_t>(typeCount), types))
            return rc;
    }
    return DRV_Execute(stmt, options);
}

int DRV_Cancel(int stmt)
{
    // Not a call on the statement's connection: the thread's own JNIEnv,
    // and the statement's records are only reached through drvStmtObjectToCancel.
    JvmThreadScope thread;
    JNIEnv *env = thread.env();
    if (!env)
        return drvStmtOf(stmt) ? ERR_GENERAL : ERR_INVALID_ARGUMENT;
    JLocal<jobject> target(env);
    if (int rc = drvStmtObjectToCancel(stmt, env, target.out()))
        return rc;
    if (!target.get() || jc_CallVoidMethod(env, target, nullptr, "cancel", "()V") == 0)
        return 0;
    // The statement's chain belongs to the running call: the failure's
    // texts are dropped and its number answered.
    ErrChain chain{};
    int rc = CheckException(env, STRMODE_PLATFORM, &chain);
    errClear(&chain);
    return rc;
}

int fetchHook(void *) { return 0; }

void drvKeepSpareRun(DrvStmt *s)
{
    DrvConn *c = s->conn;
    if (!c || c->spareRun || !s->run.status || !s->run.out || !s->run.report.object || c->stringMode != s->stringMode)
        return;
    auto *kit = new (std::nothrow) DrvRunKit();
    if (!kit)
        return;
    // The out array lets go of the last result, its metadata and what the
    // run threw; what tells a description alike stays.
    JNIEnv *env = s->env;
    auto *out = static_cast<jobjectArray>(s->run.out.get());
    for (jsize k : {X_RESULT, X_META, X_INTS, X_LABELS, X_THROWN})
        env->SetObjectArrayElement(out, k, nullptr);
    jc_ClearException(env);
    kit->stringMode = s->stringMode;
    kit->status = std::move(s->run.status);
    kit->out = std::move(s->run.out);
    moveBuffer(kit->report, s->run.report);
    moveBuffer(kit->asciiText, s->run.asciiText);
    // The description made from the last run, else the one parked before it.
    if (s->result.cols && s->result.descInts && s->result.descLabels)
        drvParkResultDescs(s);
    std::swap(kit->parked, s->result.parked);
    // The plain Java statement goes too when the handle gave it nothing of
    // its own (a row limit, a query timeout): the next plain text runs on it
    // instead of a new one.  Its result is closed now, not left to its next run.
    if ((s->flags & DS_PLAIN_OBJECT) && s->run.stmt && s->run.jdbcMaxRows == 0 && s->run.queryTimeout == 0 &&
        !s->run.timeoutLowered) {
        s->flags &= ~DS_CLOSES_WITH_NEXT_RUN;
        closeResultSet(s);
        if (kit->stmt.Set(env, s->run.stmt))
            drvSetStmtObject(s, JGlobal<>());
    }
    c->spareRun = kit;
}

bool drvTakeSpareStatement(DrvStmt *s)
{
    DrvRunKit *kit = s->conn ? s->conn->spareRun : nullptr;
    if (!kit || !kit->stmt || kit->stringMode != s->stringMode)
        return false;
    drvSetStmtObject(s, std::move(kit->stmt));
    return true;
}

void drvFreeSpares(DrvConn *c)
{
    drvFreeSpareReader(c);
    delete c->spareRun;
    c->spareRun = nullptr;
}
