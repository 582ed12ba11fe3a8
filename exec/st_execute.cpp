// The classic execute: checks, data at execution asked for, the parameter
// block sent with the parameter types, and the outcome (counts, row
// statuses, output parameters or the back end's messages).
#include <cstring>
#include <utility>
#include <vector>

#include "odbc/ctype.h"
#include "exec/st_build.h"
#include "exec/st_internal.h"
#include "odbc/contract/param_types.h"

// ---- the engine ----

int StmtParamsNeedData(Stmt *s)
{
    // Only parameters that are both counted by the execution and held in a binding slot are
    // scanned.
    const uint16_t n = s->ex->paramCount < s->paramCapacity ? s->ex->paramCount : s->paramCapacity;
    const uint32_t rows = static_cast<uint32_t>(s->paramsetSize);
    StmtExec &ex = *s->ex;
    for (uint32_t r = ex.daeScanRow; r < rows; ++r) {
        // The saved parameter index applies only to the saved row; each later row starts at
        // parameter 0. Saved row 2, parameter 3 resumes row 2 at parameter 3 and row 3 at
        // parameter 0.
        for (uint16_t i = r == ex.daeScanRow ? ex.daeScanParam : 0; i < n; ++i) {
            const ParamBinding &b = s->paramBindings[i];
            // A binding in the wrong slot, or one without a length pointer, cannot ask for data at
            // execution.
            if (b.number != i + 1 || !b.octetLengthPtr)
                continue;
            const ParamCell c = ParamCellAt(s, b, r);
            // The saved position is the matching cell itself, so a repeat call with nothing
            // changed finds that same cell again.
            if (c.length && StIsDataAtExec(*c.length)) {
                ex.daeScanRow = r;
                ex.daeScanParam = i;
                return 1;
            }
        }
    }
    // Once nothing is left to find, the scan position returns to the first parameter of the first
    // set.
    ex.daeScanRow = 0;
    ex.daeScanParam = 0;
    return 0;
}

SQLRETURN StmtPreExecute(Stmt *s)
{
    // Execution cannot start again while an earlier data-at-execution exchange is still in
    // progress, nor before a prepare.
    if (s->daeState != DAE_NONE)
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    if (!(s->flags & ST_PREPARED))
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    if (int rc = StmtAllocParamBufs(s))
        return StFail(s, rc);
    // The data-at-execution cursors are reset before the scan, so the scan starts at set 0,
    // parameter 0.
    s->ex->daeScanParam = 0;
    s->ex->daeScanRow = 0;
    s->ex->daeCurRow = 0;
    s->ex->daeNamed = 0;
    if (StmtParamsNeedData(s)) {
        // The statement enters DAE_EXECUTE and SQL_NEED_DATA is returned; the parameter data is
        // then supplied before execution goes on.
        s->daeState = DAE_EXECUTE;
        return SQL_NEED_DATA;
    }
    return SQL_SUCCESS;
}

// ERR_WRONG_PARAMETER_COUNT (07001) when a parameter has no usable binding.
int ParamCheckBindings(Stmt *s, bool v2)
{
    // More parameters than binding slots means some parameter can have no binding.
    if (s->ex->paramCount > s->paramCapacity)
        return ERR_WRONG_PARAMETER_COUNT;
    for (uint16_t i = 0; i < s->ex->paramCount; ++i) {
        const ParamBinding &b = s->paramBindings[i];
        // Slot i must hold parameter i+1; any gap or misplaced binding counts as a wrong parameter
        // count.
        if (b.number != i + 1)
            return ERR_WRONG_PARAMETER_COUNT;
        if (!b.data && !b.octetLengthPtr) {
            if (!v2)
                return ERR_WRONG_PARAMETER_COUNT;
            if (b.paramType != SQL_PARAM_OUTPUT)
                return ERR_INVALID_ARGUMENT;
        }
    }
    return 0;
}

SQLRETURN StmtExecuteClassic(Stmt *s)
{
    if (!(s->flags & ST_PREPARED))
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    // With v2 false, every parameter needs data or a length pointer.
    if (int rc = ParamCheckBindings(s, false))
        return StFail(s, rc);
    s->daeState = DAE_NONE;
    ParamCountClasses(s, true);
    ParamBlock pb;
    if (int rc = ParamBuildBlock(s, false, &pb))
        return StFail(s, rc);
    // The row lists and the failure details are taken out of the block before sending, so they
    // stay readable afterwards.
    std::vector<uint32_t> rows = std::move(pb.rows);
    const std::vector<uint32_t> warned = std::move(pb.warnRows);
    const int32_t failRow = pb.failRow;
    const int failNumber = pb.failNumber;
    // The sent count is the block's used rows, or 0 when no block was built.
    const uint32_t sent = pb.block ? static_cast<uint32_t>(pb.block->rowsUsed) : 0;
    const bool any = pb.block != nullptr;
    // A value that could not be converted in the first set sent: nothing runs.
    int rc = failRow == 0 ? 0 : ParamSendBlock(s, &pb);
    // The result's column descriptions are cleared before either outcome is reported.
    StmtClearColDescs(s);
    SQLRETURN ret;
    // A conversion failure is reported only when the send succeeded or was skipped; a send error
    // takes precedence. A failRow of 0 skips the send and always stops here.
    if (failRow >= 0 && rc == 0)
        ret = StmtConversionStop(s, failNumber, static_cast<uint32_t>(failRow), rows);
    else
        ret = StmtExecOutcome(s, rc, sent, any ? rows.data() : nullptr);
    // Warned sets are applied on both paths. They can only upgrade a set that was marked as a
    // success.
    return StmtWarnedSets(s, ret, warned, rows);
}

SQLRETURN StmtConversionStop(Stmt *s, int number, uint32_t failRow, const std::vector<uint32_t> &sentRows)
{
    const uint32_t setRows = static_cast<uint32_t>(s->paramsetSize);
    if (uint16_t *status = s->ipd ? s->ipd->arrayStatusPtr : nullptr) {
        for (uint32_t r = 0; r < setRows; ++r)
            status[r] = SQL_PARAM_UNUSED;
        // Block rows before failRow map through sentRows to successes and block row failRow to the
        // error. With failRow 2, sets sentRows[0] and sentRows[1] succeed and sentRows[2] fails.
        // Entries outside the array are skipped.
        for (uint32_t k = 0; k <= failRow && k < sentRows.size(); ++k)
            if (sentRows[k] < setRows)
                status[sentRows[k]] = k < failRow ? SQL_PARAM_SUCCESS : SQL_PARAM_ERROR;
    }
    if (SQLULEN *processed = StParamsProcessed(s))
        *processed = failRow + 1;
    return StFail(s, number);
}

SQLRETURN StmtWarnedSets(Stmt *s, SQLRETURN ret, const std::vector<uint32_t> &warned,
                         const std::vector<uint32_t> &sentRows)
{
    if (warned.empty())
        return ret;
    if (uint16_t *status = s->ipd ? s->ipd->arrayStatusPtr : nullptr) {
        const uint32_t setRows = static_cast<uint32_t>(s->paramsetSize);
        for (uint32_t k : warned) {
            // Each warned entry is a block row mapped through sentRows. An entry past the end of
            // the list is taken as the set number itself.
            const uint32_t r = k < sentRows.size() ? sentRows[k] : k;
            if (r < setRows && status[r] == SQL_PARAM_SUCCESS)
                status[r] = SQL_PARAM_SUCCESS_WITH_INFO;
        }
    }
    // A result that is not plain success keeps its value and diagnostic. Only plain success
    // becomes SQL_SUCCESS_WITH_INFO with fractional truncation.
    if (ret != SQL_SUCCESS)
        return ret;
    s->diag.errNum = ERR_FRACTIONAL_TRUNCATION;
    return SQL_SUCCESS_WITH_INFO;
}

namespace {

// The parameter sets an execute sent: block row k went as set sentRows[k]
// (as set k without the list).
struct SentSets {
    uint16_t *status;  // the application's parameter status array, or null
    uint32_t setRows;
    const uint32_t *sentRows;
    // The number of block rows sent, which bounds both the walk over sentRows and the status
    // marking.
    uint32_t rowsSent;
};

// Fills the parameter status array: the first doneRows sent sets
// succeeded, the next one failed when `failed`, every other is unused.
void SetParamStatus(const SentSets &sets, uint32_t doneRows, bool failed)
{
    // Without a status array nothing is written.
    if (!sets.status)
        return;
    for (uint32_t r = 0; r < sets.setRows; ++r)
        sets.status[r] = SQL_PARAM_UNUSED;
    for (uint32_t k = 0; k < sets.rowsSent; ++k) {
        const uint32_t r = sets.sentRows ? sets.sentRows[k] : k;
        if (r >= sets.setRows)
            continue;
        // With a doneRows of 2 and failed set, block rows 0 and 1 succeed, block row 2 fails and
        // every other set stays unused.
        if (k < doneRows)
            sets.status[r] = SQL_PARAM_SUCCESS;
        else if (failed && k == doneRows)
            sets.status[r] = SQL_PARAM_ERROR;
    }
}

// An execute that ran: every sent set counted and succeeded, the statement
// executed with its cursor open, and the output parameters read unless the
// back end defers them.
SQLRETURN ExecSucceeded(Stmt *s, int number, const SentSets &sets, SQLULEN *processed)
{
    if (processed)
        *processed = s->selectFlag && s->paramsetSize > 1 ? 1 : sets.rowsSent;
    SetParamStatus(sets, sets.rowsSent, false);
    StmtResultOpened(s);
    // The SQLGetData state is zeroed so no partial column read carries over into the new result.
    std::memset(&s->ex->gd, 0, sizeof s->ex->gd);
    s->state = STMT_EXECUTED;
    s->flags |= ST_CURSOR_OPEN;
    // Pending output parameters are not a diagnostic, so that number leaves no error behind.
    s->diag.errNum = number == ERR_OUTPUT_PARAMS_PENDING ? 0 : number;
    // When the back end defers output parameters, they are read here only if the outcome said they
    // are pending.
    if (s->conn && s->conn->cn_spOutDeferFetch && number != ERR_OUTPUT_PARAMS_PENDING)
        return SQL_SUCCESS;
    if (!s->ex->outParams && !s->ex->inoutParams)
        return SQL_SUCCESS;
    return StmtGetOutParams(s);
}

}  // namespace

SQLRETURN StmtExecOutcome(Stmt *s, int number, uint32_t rowsSent, const uint32_t *sentRows)
{
    SQLULEN *processed = StParamsProcessed(s);
    const SentSets sets{s->ipd ? s->ipd->arrayStatusPtr : nullptr, static_cast<uint32_t>(s->paramsetSize), sentRows,
                        rowsSent};
    // Zero and pending output parameters count as success. Every other number is a failure, or a
    // warning that still runs through the failure path.
    if (number == 0 || number == ERR_OUTPUT_PARAMS_PENDING)
        return ExecSucceeded(s, number, sets, processed);
    s->diag.errNum = number;
    // The back end's messages are fetched before its row count is asked for.
    StmtFetchErrors(s);
    // The back end's row count says how many sets ran before the one that failed.
    int32_t done = -1;
    const DrvOpTable *ops = StOps(s);
    // The row count is asked for only when a processed count or a status array needs it. A failing
    // GetInfo leaves done at -1.
    if ((processed || sets.status) && ops && ops->GetInfo) {
        int16_t len = 0;
        if (ops->GetInfo(StDrv(s), DrvInt(DRV_STMT_ROW_COUNT), &done, 4, &len) != 0)
            done = -1;
    }
    // A done of -1 reports 0 processed. A done of 2 reports 3: two sets succeeded and the third
    // failed.
    if (processed && done >= -1)
        *processed = static_cast<SQLULEN>(done + 1);
    SetParamStatus(sets, done >= 0 ? static_cast<uint32_t>(done) : 0, true);
    // The number is stored again after the back-end calls above.
    s->diag.errNum = number;
    // Only ERR_COMPLETED_WITH_WARNING gives SQL_SUCCESS_WITH_INFO; every other failure is
    // SQL_ERROR.
    return number == ERR_COMPLETED_WITH_WARNING ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

SQLRETURN StmtGetOutParams(Stmt *s)
{
    const DrvOpTable *ops = StOps(s);
    const uint16_t n = s->ex->paramCount < s->paramCapacity ? s->ex->paramCount : s->paramCapacity;
    StmtFreeResults(s);
    // The output values arrive as a fetch of 0 rows into the statement's result block, and they
    // are read from its row 0.
    int rc = ops && ops->Fetch ? ops->Fetch(StDrv(s), 0, &s->ex->result) : ERR_NOT_CAPABLE;
    if (rc != 0) {
        StmtFetchErrors(s);
        return StFail(s, rc);
    }
    // Column and row are reset so the SQLGetData state does not apply to the output row.
    s->ex->gd.column = 0;
    s->ex->gd.row = 0;
    // The back end answers either a column per parameter or one per output
    // parameter, in parameter order.
    const bool perParameter = s->ex->result.columnsUsed >= n;
    uint16_t outCol = 0;
    SQLRETURN result = SQL_SUCCESS;
    for (uint16_t i = 0; i < n; ++i) {
        const int16_t cls = ParamClassOf(s, i);
        if (cls != PARAM_OUTPUT && cls != PARAM_INPUT_OUTPUT)
            continue;
        // The column advances before the binding is checked, so a skipped binding still uses up
        // its column. With parameters 1 and 3 as outputs out of three, the per-parameter layout
        // reads columns 1 and 3, and the other layout reads columns 1 and 2.
        outCol = perParameter ? static_cast<uint16_t>(i + 1) : static_cast<uint16_t>(outCol + 1);
        const ParamBinding &b = s->paramBindings[i];
        if (b.number != i + 1 || !b.data)
            continue;
        const ParamCell c = ParamCellAt(s, b, 0);
        ColBindingHead head{};
        head.column = outCol;
        head.cType = b.cType == SQL_C_DEFAULT ? DefaultCType(b.sqlType, StOdbcVersion(s)) : b.cType;
        head.decimalDigits = b.decimalDigits;
        head.data = c.data;
        // Character, binary and wide character types use the application's buffer length; every
        // other type uses the binding's octet size.
        head.bufferLength = (b.cType == SQL_C_CHAR || b.cType == SQL_C_BINARY || b.cType == SQL_C_WCHAR)
                                ? b.bufferLength
                                : b.octetSize;
        head.octetLengthPtr = c.length;
        head.indicatorPtr = c.indicator;
        SQLRETURN one = StGetColumn(s, 0, &head, &s->ex->result, false, true);
        // The first failure stops the loop. Parameters already converted keep their values.
        if (one != SQL_SUCCESS && one != SQL_SUCCESS_WITH_INFO)
            return one;
        if (one == SQL_SUCCESS_WITH_INFO)
            result = one;
    }
    return result;
}
