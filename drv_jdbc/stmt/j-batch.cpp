// Parameter arrays as one JDBC batch, under manual commit and under autocommit.
#include "drv_jdbc/stmt/j-batch.h"

#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/core/j-errors.h"
#include "drv_jdbc/core/j-escape.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/core/j-health.h"
#include "drv_jdbc/stmt/j-param.h"
#include "drv_jdbc/stmt/j-paramblock.h"
#include "drv_jdbc/stmt/j-reprepare.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "drv_jdbc/jni/j-wrapctx.h"
#include "odbc/contract/errtable.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/rowblock.h"
#include "util/log.h"

#include <sql.h>
#include <sqlucode.h>

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

#define SRC LOG_SOURCE

namespace {

bool isIdentChar(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || (c & 0x80);
}

// The end of a quoted text or name opened at p (the quote doubled inside it;
// a backslash escapes in an E'' text), or NULL when it never closes.
const char *quotedEnd(const char *p, bool backslash)
{
    const char q = *p++;
    for (; *p; ++p) {
        if (backslash && *p == '\\' && p[1]) {
            ++p;
        } else if (*p == q) {
            if (p[1] != q)
                return p + 1;
            ++p;
        }
    }
    return nullptr;
}

// The end of a dollar-quoted text whose opening tag ($$ or $tag$) is at p and
// `tagLen` bytes long, or NULL when it never closes.
const char *dollarEnd(const char *p, size_t tagLen)
{
    for (const char *q = p + tagLen; (q = strchr(q, '$')) != nullptr; ++q)
        if (strncmp(q, p, tagLen) == 0)
            return q + tagLen;
    return nullptr;
}

// The length of a dollar-quote tag at p ("$$" or "$name$"), 0 when p opens
// none (a positional parameter such as $1).
size_t dollarTag(const char *p)
{
    if (p[1] == '$')
        return 2;
    if (isdigit(static_cast<unsigned char>(p[1])) || !isIdentChar(p[1]))
        return 0;
    size_t n = 1;
    while (p[n] && p[n] != '$' && isIdentChar(p[n]))
        ++n;
    return p[n] == '$' ? n + 1 : 0;
}

// The end of a comment opened at p (nested block comments counted), or NULL.
const char *commentEnd(const char *p)
{
    if (p[0] == '-') {
        const char *nl = strchr(p, '\n');
        return nl ? nl + 1 : p + strlen(p);
    }
    int depth = 0;
    for (; *p; ++p) {
        if (p[0] == '/' && p[1] == '*') {
            ++depth;
            ++p;
        } else if (p[0] == '*' && p[1] == '/') {
            ++p;
            if (--depth == 0)
                return p + 1;
        }
    }
    return nullptr;
}

// One set's values are all in the block: NULL or a value in place, never a
// long value or one still to come.
bool valuesInBlock(const RowBlock *b, int32_t sets)
{
    for (uint16_t i = 0; i < b->columnsUsed; ++i) {
        const RowBlockColumn &col = b->columns[i];
        if (col.valueType == VT_HEAP_TEXT || col.valueType == VT_HEAP_BINARY || col.valueType == VT_HEAP_WTEXT)
            return false;
        if (!col.indicators || sets > b->rowsAllocated)
            return false;
        for (int32_t r = 0; r < sets; ++r)
            if (col.indicators[r] != RB_IND_VALUE && col.indicators[r] != RB_IND_NULL)
                return false;
    }
    return true;
}

// Runs a statement text on the helper statement; 0 or its number (the
// diagnostic on the statement's chain).
int command(DrvStmt *s, jobject helper, const char *sql)
{
    uint8_t rows = 0;
    return jc_Statement_execute(s, helper, sql, &rows);
}

// Runs fn with a chain set aside: whatever fn posts on it is dropped and the
// chain is as it was.
template <class Fn>
void keepingChain(ErrChain &chain, Fn fn)
{
    ErrChain kept = chain;
    chain = ErrChain{kept.keep, nullptr};
    fn();
    errClear(&chain);
    chain = kept;
}

// The plain statement the savepoint commands run on, closed on every exit
// without touching the statement's chain.
class Helper {
public:
    explicit Helper(DrvStmt *s) : s_(s), obj_(s->env) {}
    ~Helper()
    {
        if (obj_.get())
            keepingChain(s_->errors, [this] { jc_Statement_close(s_, obj_); });
    }
    Helper(const Helper &) = delete;
    Helper &operator=(const Helper &) = delete;
    bool Open()
    {
        DrvConn *c = s_->conn;
        keepingChain(c->errors, [this, c] { jc_Connection_createStatement(c, c->connection, obj_.out()); });
        return obj_.get() != nullptr;
    }
    int Run(const char *sql) { return command(s_, obj_, sql); }
    void RunQuietly(const char *sql)
    {
        keepingChain(s_->errors, [this, sql] { command(s_, obj_, sql); });
    }

private:
    DrvStmt *s_;
    JLocal<jobject> obj_;
};

// The SQLSTATE of the statement's first record, "" when it has none.
const char *firstState(const DrvStmt *s)
{
    const ErrRec *e = s->errors.first;
    return e && e->sqlState ? e->sqlState : "";
}

// The state is the array's query timeout found run out before a run
// (drvArmSetTimeout).
bool outOfTimeBeforeRun(const char *state)
{
    const ErrorRow *row = ERR_Lookup(ERR_TIMEOUT_EXPIRED);
    return row && strcmp(state, row->sqlstate) == 0;
}

// The failure is the server cancelling the statement, the array's query
// timeout running out or the connection going away: the sets must not run
// again.
bool mustNotRetry(const DrvStmt *s)
{
    const char *state = firstState(s);
    return strcmp(state, "57014") == 0 || outOfTimeBeforeRun(state) || strncmp(state, "08", 2) == 0;
}

// The failure is a cancel the application asked for (SQLCancel reached the
// statement during the batch), the array's query timeout running out, or the
// server session is gone: the sets must not run again.  Another 57014 (the
// server's statement_timeout) is no such cancel: a batch may run out of the
// time each set has by itself.
bool cancelledOrLost(const DrvStmt *s)
{
    const char *state = firstState(s);
    if (strcmp(state, "57014") == 0)
        return s->run.cancelAsked || drvOutOfTime(s);
    return outOfTimeBeforeRun(state) || jc_SessionGone(state);
}

constexpr const char *kSavepoint = "SAVEPOINT krs_batch";
constexpr const char *kRollback = "ROLLBACK TO SAVEPOINT krs_batch";
constexpr const char *kRelease = "RELEASE SAVEPOINT krs_batch";

// Adds every set to the batch, by blocks or set by set; 0 or the number of
// the first set that could not be bound.
int fillBatch(DrvStmt *s, int32_t sets)
{
    if (int rc = drvForgetUnknownText(s))
        return rc;
    if (drvBlockBatches())
        return drvFillBatchByBlocks(s, sets);
    for (int32_t i = 0; i < sets; ++i)
        if (int rc = drvAddParamSet(s, i))
            return rc;
    return 0;
}

// Takes the batch's update counts as the execution's row count.
void countBatch(DrvStmt *s, jintArray counts, int32_t sets)
{
    JNIEnv *env = s->env;
    const jsize n = counts ? env->GetArrayLength(counts) : 0;
    std::vector<jint> each(static_cast<size_t>(n));
    if (n)
        env->GetIntArrayRegion(counts, 0, n, each.data());
    s->run.rowCount = 0;
    for (jint c : each) {
        if (c < 0)
            s->flags &= static_cast<uint32_t>(~DS_COUNTED);
        else
            s->run.rowCount += c;
    }
    if (n != sets)
        s->flags &= static_cast<uint32_t>(~DS_COUNTED);
}

// Empties the Java statement's batch, leaving the statement's chain as it was.
void dropBatch(DrvStmt *s)
{
    keepingChain(s->errors, [s] { jc_Statement_clearBatch(s, s->run.stmt); });
}

// The sets of a batch under autocommit in a transaction of their own: the
// JDBC connection is in manual commit from Begin until the scope ends, and
// whatever is left uncommitted then is rolled back before autocommit comes
// back.  The application's view (SQL_ATTR_AUTOCOMMIT, SQLEndTran) never sees
// the change: the connection's turn is the statement's throughout.
class OwnTransaction {
public:
    explicit OwnTransaction(DrvStmt *s) : s_(s), c_(s->conn) {}
    ~OwnTransaction() { End(); }
    OwnTransaction(const OwnTransaction &) = delete;
    OwnTransaction &operator=(const OwnTransaction &) = delete;

    // Leaves autocommit; false (nothing changed, nothing posted) when refused.
    bool Begin()
    {
        began_ = quietly([this] { return jc_Connection_setAutoCommit(c_, c_->connection, 0); });
        return began_;
    }
    // Commits the batch; 0, or the failure's number posted on the statement.
    int Commit()
    {
        JCtx x = jctx(s_);
        int rc = jctxDone(x, jc_CallVoidMethod(x.env, c_->connection, nullptr, "commit", "()V"));
        committed_ = rc == 0;
        return rc;
    }
    // Rolls back what was not committed and returns to autocommit; false when
    // autocommit could not be had back (the connection is then gone).
    bool End()
    {
        if (!began_)
            return back_;
        began_ = false;
        if (!committed_)
            quietly([this] { return jc_Connection_rollback(c_, c_->connection); });
        back_ = quietly([this] { return jc_Connection_setAutoCommit(c_, c_->connection, 1); });
        if (!back_)
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Can't return the connection to autocommit after a batch");
        return back_;
    }

private:
    // Runs a connection call whose diagnostics are dropped: true when it worked.
    template <class Fn>
    bool quietly(Fn fn)
    {
        bool ok = false;
        keepingChain(c_->errors, [&ok, &fn] { ok = fn() == 0; });
        return ok;
    }

    DrvStmt *s_;
    DrvConn *c_;
    bool began_ = false;
    bool committed_ = false;
    bool back_ = true;
};

// Takes a batch that ran as the execution's outcome: its counts, every set
// executed, nothing to fetch.
void batchDone(DrvStmt *s, jintArray counts, int32_t sets)
{
    countBatch(s, counts, sets);
    s->run.executions = static_cast<uint16_t>(sets);
    drvFreeResultDescs(s);
    s->flags |= DS_PENDING | DS_END_OF_DATA;
}

// A failed batch counts no set done.
void batchFailed(DrvStmt *s)
{
    s->run.rowCount = 0;
    s->flags |= DS_COUNTED;
}

// A batch that failed where no set may run again: it is reported as a
// failure of the first set.
int batchStopped(DrvStmt *s, int rc, int32_t sets)
{
    LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "batch of %d sets ended by a cancel or a lost connection",
               static_cast<int>(sets));
    return rc;
}

// Runs the batch (filled), kept prepared on the server as any run of the
// statement, in the time left to the array; 0 or the failure's number.  The
// batch is empty afterwards.
int runBatch(DrvStmt *s, JLocal<jintArray> &counts)
{
    if (int rc = drvArmSetTimeout(s)) {
        dropBatch(s);
        return rc;
    }
    drvNoteMayKeepPrepared(s);
    return jc_Statement_executeBatch(s, s->run.stmt, counts.out());
}

// The batch under manual commit, inside a savepoint of the application's
// transaction.
int executeInSavepoint(DrvStmt *s, int32_t sets)
{
    Helper helper(s);
    if (!helper.Open())
        return drvExecuteSets(s, sets);
    // A transaction the server has already aborted refuses the savepoint:
    // the sets run one by one and the first gets the server's answer.
    if (helper.Run(kSavepoint) != 0) {
        errClear(&s->errors);
        return drvExecuteSets(s, sets);
    }
    if (fillBatch(s, sets) != 0) {
        // A value that cannot be bound: the sets before it run one by one
        // and its own set fails as it did here.
        dropBatch(s);
        errClear(&s->errors);
        helper.RunQuietly(kRelease);
        return drvExecuteSets(s, sets);
    }
    JLocal<jintArray> counts(s->env);
    int rc = runBatch(s, counts);
    if (rc == 0) {
        batchDone(s, counts, sets);
        helper.RunQuietly(kRelease);
        return 0;
    }
    batchFailed(s);
    if (mustNotRetry(s))
        return batchStopped(s, rc, sets);
    // Back to the state before the batch, then set by set: the set that
    // fails, and the fate of those before it, are the one-by-one run's.
    errClear(&s->errors);
    if (int back = helper.Run(kRollback))
        return back;
    s->run.executions = 0;
    rc = drvExecuteSets(s, sets);
    if (rc == 0)
        helper.RunQuietly(kRelease);
    return rc;
}

// The batch under autocommit, in a transaction of its own committed as a
// whole.  Any failure but a cancel, the array's query timeout or a lost
// connection rolls it back and runs the sets one by one under autocommit from
// the first: each set is then committed by itself, the failing set stops the
// run with its own diagnostic, and the sets after it do not run, as without a
// batch.
int executeInOwnTransaction(DrvStmt *s, int32_t sets)
{
    if (fillBatch(s, sets) != 0) {
        // A value that cannot be bound: the sets before it run one by one
        // and its own set fails as it did here.
        dropBatch(s);
        errClear(&s->errors);
        return drvExecuteSets(s, sets);
    }
    s->run.cancelAsked = false;
    OwnTransaction tx(s);
    if (!tx.Begin()) {
        dropBatch(s);
        return drvExecuteSets(s, sets);
    }
    JLocal<jintArray> counts(s->env);
    int rc = runBatch(s, counts);
    if (rc == 0)
        rc = tx.Commit();
    const bool back = tx.End();
    if (rc == 0) {
        batchDone(s, counts, sets);
        return 0;
    }
    batchFailed(s);
    if (cancelledOrLost(s) || !back)
        return batchStopped(s, rc, sets);
    errClear(&s->errors);
    s->run.executions = 0;
    return drvExecuteSets(s, sets);
}

} // namespace

bool drvBatchableText(const char *sql)
{
    const char *p = sql;
    while (p && *p) {
        const char c = *p;
        if (c == '\'' || c == '"') {
            const bool escapes = c == '\'' && p > sql && (p[-1] == 'E' || p[-1] == 'e') &&
                                 (p - 1 == sql || !isIdentChar(p[-2]));
            p = quotedEnd(p, escapes);
        } else if ((c == '-' && p[1] == '-') || (c == '/' && p[1] == '*')) {
            p = commentEnd(p);
        } else if (c == '$' && (p == sql || !isIdentChar(p[-1])) && dollarTag(p)) {
            p = dollarEnd(p, dollarTag(p));
        } else if (c == ';') {
            ++p;
            while (isspace(static_cast<unsigned char>(*p)))
                ++p;
            return *p == '\0';
        } else if (isIdentChar(c)) {
            const char *w = p;
            while (isIdentChar(*p))
                ++p;
            if (p - w == 9 && strncasecmp(w, "RETURNING", 9) == 0)
                return false;
        } else {
            ++p;
        }
    }
    return p != nullptr;
}

BatchWay drvBatchWay(DrvStmt *s, int32_t sets)
{
    if (sets < 2 || s->sql.verb != SQLV_DML || (s->flags & DS_PROCCALL) || !s->param.count || !s->param.values ||
        !s->run.stmt)
        return BatchWay::OneByOne;
    // Streams (bytes sent as LONGVARBINARY, or as long text) are read by the
    // JDBC driver when it sends them: they stay with one set at a time.  Text
    // sent as long text goes as text, as it does as VARCHAR.
    for (uint16_t i = 0; i < s->param.typeCount; ++i) {
        const ParamTypeDesc &t = s->param.types[i];
        const bool longText = t.sqlType == SQL_LONGVARCHAR || t.sqlType == SQL_WLONGVARCHAR;
        if (t.direction != PARAM_INPUT || t.sqlType == SQL_LONGVARBINARY || (longText && t.cType == SQL_C_BINARY))
            return BatchWay::OneByOne;
    }
    if (!valuesInBlock(s->param.values, sets) || !drvBatchableText(s->sql.kept))
        return BatchWay::OneByOne;
    DrvConn *c = s->conn;
    uint8_t autoCommit = 1;
    bool known = false;
    if (c && drvConnEnter(c))
        keepingChain(c->errors, [c, &autoCommit, &known] {
            known = jc_Connection_getAutoCommit(c, c->connection, &autoCommit) == 0;
        });
    if (!known)
        return BatchWay::OneByOne;
    if (!autoCommit)
        return BatchWay::InSavepoint;
    // Under autocommit the JDBC driver makes a read-only connection refuse
    // writes only in a transaction: such sets run one by one as they always did.
    if (c->accessMode || c->xaBranchActive)
        return BatchWay::OneByOne;
    return BatchWay::InOwnTransaction;
}

int drvExecuteBatched(DrvStmt *s, int32_t sets, BatchWay way)
{
    switch (way) {
    case BatchWay::InSavepoint: return executeInSavepoint(s, sets);
    case BatchWay::InOwnTransaction: return executeInOwnTransaction(s, sets);
    default: return drvExecuteSets(s, sets);
    }
}
