// A statement's result as the statement layer holds it: the result and
// parameter descriptions (with the rows-per-block rule and the column
// attributes a back end hands over with them), the counts, the per-row
// buffers of data at execution, the back end's messages, and closing the
// cursor and releasing the result.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "exec/st_internal.h"
#include "exec/st_setpos.h"
#include "odbc/conn.h"
#include "odbc/contract/err_report.h"
#include "odbc/contract/typed_value.h"
#include "odbc/layer_links.h"
#include "odbc/stmt_bind.h"
#include "odbc/stmtattr.h"

namespace {

// Keeps the back end's attribute entries in a new override table; the
// entries' texts move into it.  0 or ERR_MEMORY_ALLOCATION.
int keepOverrides(Stmt *s, TypedValue *entries, int16_t count)
{
    auto *t = new (std::nothrow) TvOverrides;
    if (!t)
        return ERR_MEMORY_ALLOCATION;
    int rc = 0;
    for (int16_t i = 0; i < count; ++i) {
        const uint32_t key = TV_Key(entries[i].attrId, entries[i].column);
        try {
            auto [at, added] = t->try_emplace(key, entries[i]);
            if (!added) {
                TV_FreeValue(&at->second);
                at->second = entries[i];
            }
        } catch (const std::bad_alloc &) {
            TV_FreeValue(&entries[i]);
            rc = ERR_MEMORY_ALLOCATION;
        }
    }
    s->ex->colAttrOverrides = t;
    s->ex->colAttrEntries = count;
    return rc;
}

bool sameValue(const TypedValue &a, const TypedValue &b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == TV_TEXT)
        return a.value.text == b.value.text ||
               (a.value.text && b.value.text && strcmp(a.value.text, b.value.text) == 0);
    return TV_Equal(&a, &b) != 0;
}

// Whether the override table holds just these entries: a statement run
// again with the same result gets the same attributes from the back end,
// and its table is kept instead of made anew.
bool sameOverrides(const Stmt *s, const TypedValue *entries, int16_t count)
{
    if (!s->ex->colAttrOverrides || s->ex->colAttrEntries != count)
        return false;
    for (int16_t i = 0; i < count; ++i) {
        const uint32_t key = TV_Key(entries[i].attrId, entries[i].column);
        const auto n = s->ex->colAttrOverrides->find(key);
        if (n == s->ex->colAttrOverrides->end() || !sameValue(n->second, entries[i]))
            return false;
    }
    return true;
}

// Gives a column or parameter binding fresh per-row value and length arrays
// of rows entries, freeing the ones it held; ERR_MEMORY_ALLOCATION (none kept) when
// memory is short.
template <class Binding>
int ResetRowBufs(Binding &b, size_t rows)
{
    // Arrays of the same size are emptied in place: a statement executed
    // again and again keeps them.
    if (b.rowValues && b.rowLengths && static_cast<size_t>(b.rowCount) == rows) {
        for (size_t i = 0; i < rows; ++i) {
            free(b.rowValues[i]);
            b.rowValues[i] = nullptr;
        }
        memset(b.rowLengths, 0, rows * sizeof(int64_t));
        return 0;
    }
    FreeRowValueBufs(&b.rowValues, static_cast<uint64_t>(b.rowCount), &b.rowLengths);
    b.rowCount = static_cast<decltype(b.rowCount)>(rows);
    b.rowValues = static_cast<void **>(calloc(rows, sizeof(void *)));
    b.rowLengths = static_cast<int64_t *>(calloc(rows, sizeof(int64_t)));
    if (!b.rowValues || !b.rowLengths) {
        FreeRowValueBufs(&b.rowValues, 0, &b.rowLengths);
        b.rowCount = 0;
        return ERR_MEMORY_ALLOCATION;
    }
    return 0;
}

// Row width of one description by its value type.
uint32_t cellWidth(const ColDesc &d)
{
    switch (d.valueType) {
    case VT_BYTE: case VT_BIT: case VT_TINYINT: case VT_UTINYINT: return 3;
    case VT_SHORT: case VT_USHORT: return 4;
    case VT_LONG: case VT_ULONG: case VT_FLOAT: return 6;
    case VT_DOUBLE: return 10;
    case VT_DATE: case VT_TIME: case VT_TIMESTAMP: return 8;
    case VT_CHAR: case VT_BINARY: return d.bufferLength + 2;
    case VT_WCHAR: return 2 * d.bufferLength + 2;
    default: return 18;
    }
}

// The statement layer's own part of a result: the piecewise SQLGetData
// state and an abandoned V2 block.
void DropResults(Stmt *s)
{
    if (!s->ex)
        return;
    StmtFreeColValue(&s->ex->gd);
    if (s->daeState == DAE_NONE && s->ex->v2Block) {
        // A V2 sequence that was abandoned leaves its copied block behind.
        RB_Free(s->ex->v2Block);
        std::free(s->ex->v2Block);
        s->ex->v2Block = nullptr;
    }
    if (s->daeState == DAE_NONE)
        StmtFreeSetPosState(s);
    s->ex->gd.column = 0;
    s->ex->gd.row = 0;
    s->ex->gd.remaining = 0;
    s->ex->gd.rest = nullptr;
}

} // namespace

// ---- descriptions ----

uint16_t StmtRowsPerBlock(const ColDesc *cols, uint16_t n, uint32_t fetchSize)
{
    uint64_t width = 0;
    for (uint16_t i = 0; i < n; ++i)
        width += cellWidth(cols[i]);
    uint64_t rows = width ? 65535 / width : 65535;
    if (fetchSize && rows > fetchSize)
        rows = fetchSize;
    if (rows < 1)
        rows = 1;
    return static_cast<uint16_t>(rows > 65535 ? 65535 : rows);
}

namespace {

// The view the table hands of the current result's description.
int AskView(Stmt *s, ColDescView *view)
{
    const DrvOpTable *ops = StOps(s);
    *view = ColDescView{};
    return ops && ops->GetColDescs ? ops->GetColDescs(StDrv(s), view) : ERR_NOT_CAPABLE;
}

void DropDescs(StmtExec *ex)
{
    CD_Free(ex->resultCols, ex->resultColCount);
    ex->resultCols = nullptr;
    ex->resultColCount = 0;
    ex->descId = 0;
    ex->descAsk = false;
}

// Frees the attribute entries a view came with.
void FreeAttrs(TypedValue *attrs, int16_t count)
{
    for (int16_t i = 0; attrs && i < count; ++i)
        TV_FreeValue(&attrs[i]);
    free(attrs);
}

// Keeps a copy of the view as the statement's description, with the
// attributes that came with it (freed when the override table stands for
// them already).  0 or ERR_MEMORY_ALLOCATION.
int KeepDescs(Stmt *s, const ColDescView &view, TypedValue *attrs, int16_t attrCount)
{
    // A layer that hands no columns (none described) leaves the statement
    // none.
    ColDesc *cols = CD_Copy(view.cols, view.count);
    const bool outOfMemory = view.cols && !cols;
    if (outOfMemory || (attrs && s->ex->colAttrOverrides)) {
        FreeAttrs(attrs, attrCount);
    } else if (attrs) {
        const int rc = keepOverrides(s, attrs, attrCount);
        free(attrs);
        if (rc != 0) {
            CD_Free(cols, view.count);
            return rc;
        }
    }
    if (outOfMemory)
        return ERR_MEMORY_ALLOCATION;
    s->ex->resultCols = cols;
    s->ex->resultColCount = view.count;
    s->ex->rowsPerBlock = StmtRowsPerBlock(cols, view.count, s->conn ? s->conn->cn_fetchSize : 0);
    s->ex->descId = view.id;
    return 0;
}

} // namespace

ColDesc *StmtResultDescs(Stmt *s, int *err)
{
    *err = 0;
    StmtExec *ex = s->ex;
    if (ex->resultCols && !ex->descAsk)
        return ex->resultCols;
    const DrvOpTable *ops = StOps(s);
    const bool withAttrs = s->conn && s->conn->cn_colAttrOp && ops && ops->ColAttributes;
    ColDescView view{};
    int rc = 0;
    if (ex->resultCols) {
        // A statement run again whose result is described as before keeps
        // its copy, and the attribute table that came with it.
        rc = AskView(s, &view);
        if (rc == 0 && view.id && view.id == ex->descId) {
            ex->descAsk = false;
            ex->rowsPerBlock = StmtRowsPerBlock(ex->resultCols, ex->resultColCount, s->conn ? s->conn->cn_fetchSize : 0);
            return ex->resultCols;
        }
    }
    const bool asked = ex->resultCols != nullptr;
    DropDescs(ex);
    TypedValue *attrs = nullptr;
    int16_t attrCount = 0;
    if (rc == 0 && withAttrs) {
        rc = ops->ColAttributes(StDrv(s), &view, &attrCount, &attrs);
        if (rc != 0 || !attrs || !sameOverrides(s, attrs, attrCount))
            StmtDropOverrides(s);
    } else if (rc == 0 && !asked) {
        rc = AskView(s, &view);
    }
    if (rc != 0) {
        StmtFetchErrors(s);
        *err = rc;
        return nullptr;
    }
    if ((rc = KeepDescs(s, view, attrs, attrCount)) != 0) {
        *err = rc;
        return nullptr;
    }
    return ex->resultCols;
}

ColDesc *StmtGetColDescs(Stmt *s)
{
    int err = 0;
    ColDesc *cols = StmtResultDescs(s, &err);
    if (err != 0)
        s->diag.errNum = err;
    return cols;
}

namespace {

// Column n's description (0: the bookmark column when bookmarks are on), or
// null with ERR_INVALID_COLUMN_NUMBER or the back end's number in *err.
const ColDesc *ColDescOf(Stmt *s, uint16_t n, int *err)
{
    static const ColDesc kBookmark = [] {
        ColDesc d{};
        memcpy(d.name, "BOOKMARK", 9);
        d.sqlType = SQL_CHAR;
        d.baseSqlType = SQL_CHAR;
        d.columnSize = 8;
        d.displaySize = 8;
        d.bufferLength = 8;
        return d;
    }();
    *err = 0;
    if (n == 0 && s->cursor.useBookmarks)
        return &kBookmark;
    int read = 0;
    ColDesc *cols = n ? StmtResultDescs(s, &read) : nullptr;
    if (cols && n <= s->ex->resultColCount)
        return &cols[n - 1];
    *err = n == 0 || cols || read == 0 ? ERR_INVALID_COLUMN_NUMBER : read;
    return nullptr;
}

// The next of the texts of a names answer (each ended by a NUL), "" past its end.
const char *NextName(const char *&p, const char *end)
{
    if (p >= end)
        return "";
    const char *text = p;
    p += strnlen(p, static_cast<size_t>(end - p)) + 1;
    return text;
}

// Takes a name into a description's text that has none; "" stays none.
bool TakeName(char **field, const char *name)
{
    if (*field || !*name)
        return true;
    *field = strdup(name);
    return *field != nullptr;
}

// Puts the base names the back end answers for column n into its
// description: the catalog always (it marks the names as known), the schema
// and table where the cursor library gave none, and the column the label
// stands for into the name.  False when memory is short.
bool TakeColumnNames(Stmt *s, uint16_t n, ColDesc *d)
{
    char answer[1024] = {};
    int16_t len = 0;
    const DrvOpTable *ops = StOps(s);
    // A description the table no longer hands (another result, or the
    // cursor library's own columns) has no names to read.
    ColDescView view{};
    const bool asked = ops && ops->GetInfo && s->ex && s->ex->descId && AskView(s, &view) == 0 &&
                       view.id == s->ex->descId &&
                       ops->GetInfo(StDrv(s), DrvText(DrvStmtColumnNames(n)), answer, sizeof answer - 1, &len) == 0;
    const char *p = answer;
    const char *end = answer + (asked && len > 0 ? std::min<int>(len, sizeof answer - 1) : 0);
    const char *catalog = NextName(p, end);
    const char *schema = NextName(p, end);
    const char *table = NextName(p, end);
    const char *column = NextName(p, end);
    d->catalog = strdup(catalog);
    if (!d->catalog || !TakeName(&d->schema, schema) || !TakeName(&d->table, table))
        return false;
    if (*column && !(d->attrFlags & CD_BASE_COLUMN) && d->label && d->label[0] && strlen(column) < sizeof d->name) {
        memset(d->name, 0, sizeof d->name);
        memcpy(d->name, column, strlen(column));
        d->attrFlags |= CD_BASE_COLUMN;
    }
    return true;
}

// ColDescOf with the column's names read (StmtGetColNames).
const ColDesc *ColNamesOf(Stmt *s, uint16_t n, int *err)
{
    const ColDesc *d = ColDescOf(s, n, err);
    if (!d || n == 0 || d->catalog)
        return d;
    ColDesc *own = &s->ex->resultCols[n - 1];
    if (!TakeColumnNames(s, n, own)) {
        *err = ERR_MEMORY_ALLOCATION;
        return nullptr;
    }
    return own;
}

// Parameter n's description, read once per preparation, or null with
// ERR_INVALID_PARAMETER_NUMBER in *err.
const ColDesc *ParamDescOf(Stmt *s, uint16_t n, int *err)
{
    *err = ERR_INVALID_PARAMETER_NUMBER;
    if (n == 0 || n > s->ex->paramCount)
        return nullptr;
    const DrvOpTable *ops = StOps(s);
    if (!s->ex->paramDescsFetched && (s->flags & ST_PREPARED) && !(s->flags & ST_CURSOR_OPEN) && ops) {
        s->ex->paramDescsFetched = 1;
        int32_t on = 1;
        if (ops->SetOption && ops->SetOption(static_cast<int>(s->drvStmt), DrvInt(DrvStmtOption(SQL_ATTR_ENABLE_AUTO_IPD)), &on) == 0 &&
            ops->GetParamDescs) {
            uint16_t count = 0;
            ColDesc *descs = nullptr;
            if (ops->GetParamDescs(static_cast<int>(s->drvStmt), &count, &descs) == 0) {
                CD_Free(s->ex->paramCols, s->ex->paramCount);
                s->ex->paramCols = descs;
                s->ex->paramCount = count;
            }
        }
    }
    if (!s->ex->paramCols || n > s->ex->paramCount)
        return nullptr;
    *err = 0;
    return &s->ex->paramCols[n - 1];
}

// The statement's number for a description not handed out.
const ColDesc *Posted(Stmt *s, const ColDesc *d, int err)
{
    if (!d)
        s->diag.errNum = err;
    return d;
}

}  // namespace

const ColDesc *StmtColDesc(Stmt *s, uint16_t n, int *err) { return ColDescOf(s, n, err); }

const ColDesc *StmtColNames(Stmt *s, uint16_t n, int *err) { return ColNamesOf(s, n, err); }

const ColDesc *StmtParamDesc(Stmt *s, uint16_t n, int *err) { return ParamDescOf(s, n, err); }

const ColDesc *StmtGetColDesc(Stmt *s, uint16_t n)
{
    int err = 0;
    const ColDesc *d = ColDescOf(s, n, &err);
    return Posted(s, d, err);
}

const ColDesc *StmtGetColNames(Stmt *s, uint16_t n)
{
    int err = 0;
    const ColDesc *d = ColNamesOf(s, n, &err);
    return Posted(s, d, err);
}

const ColDesc *StmtGetParamDesc(Stmt *s, uint16_t n)
{
    int err = 0;
    const ColDesc *d = ParamDescOf(s, n, &err);
    return Posted(s, d, err);
}

int StmtDescribe(Stmt *s, DescViewAsk ask, uint16_t n, StmtDescView *view)
{
    *view = StmtDescView{};
    int err = 0;
    switch (ask) {
    case DescViewAsk::Count: err = StmtNumResultCols(s, &view->count); break;
    case DescViewAsk::Column: view->desc = ColDescOf(s, n, &err); break;
    case DescViewAsk::ColumnNames: view->desc = ColNamesOf(s, n, &err); break;
    case DescViewAsk::Param: view->desc = ParamDescOf(s, n, &err); break;
    case DescViewAsk::Overrides: break;
    }
    view->overrides = s->ex->colAttrOverrides;
    return err;
}

void StmtClearColDescs(Stmt *s)
{
    StmtExec *ex = s->ex;
    if (ex->resultCols && ex->descId)
        ex->descAsk = true;
    else
        DropDescs(ex);
}

void StmtFreeResultDescs(Stmt *s) { DropDescs(s->ex); }

bool StmtHoldsResultDescs(const Stmt *s) { return s->ex->resultCols && !s->ex->descAsk; }

void StmtFreeParamDescs(Stmt *s)
{
    CD_Free(s->ex->paramCols, s->ex->paramCount);
    s->ex->paramCols = nullptr;
    s->ex->paramCount = 0;
    s->ex->paramDescsFetched = 0;
}

void StmtDropOverrides(Stmt *s)
{
    if (!s->ex->colAttrOverrides)
        return;
    TV_OverridesFree(s->ex->colAttrOverrides);
    s->ex->colAttrOverrides = nullptr;
}

// ---- counts ----

int StmtSetParamsetSize(Stmt *s, uint64_t size, SQLULEN *processed)
{
    return HStmtSetParamset(s, size, processed);
}

int StmtGetRowCount(Stmt *s, int32_t *count)
{
    const DrvOpTable *ops = StOps(s);
    if (!ops || !ops->GetInfo)
        return ERR_NOT_CAPABLE;
    int32_t v = -1;
    int16_t len = 0;
    int rc = ops->GetInfo(static_cast<int>(s->drvStmt), DrvInt(DRV_STMT_ROW_COUNT), &v, 4, &len);
    if (rc == 0 && count)
        *count = v;
    return rc;
}

namespace {

// A statement with a result, or prepared by SQLPrepare (its cursor closed
// or not), is described; any other answers ERR_FUNCTION_SEQUENCE (S1010).
bool Described(const Stmt *s)
{
    return s->state == STMT_EXECUTED || ((s->flags & ST_PREPARED) && !(s->flags & ST_DIRECT));
}

} // namespace

int StmtNumResultCols(Stmt *s, uint16_t *count)
{
    if (!Described(s))
        return ERR_FUNCTION_SEQUENCE;
    if (!count)
        return 0;
    int err = 0;
    ColDesc *cols = StmtResultDescs(s, &err);
    if (!cols) {
        *count = 0;
        return err;
    }
    *count = StmtVisibleColumns(cols, s->ex->resultColCount);
    return 0;
}

uint16_t StmtVisibleColumns(const ColDesc *cols, uint16_t n)
{
    uint16_t visible = 0;
    for (uint16_t i = 0; cols && i < n; ++i) {
        const char *name = cols[i].name;
        bool hidden = name[0] == '*' && (name[1] == 'I' || name[1] == 'O' || name[1] == 'B' || name[1] == 'U');
        if (!hidden)
            ++visible;
    }
    return visible;
}

int StmtNumParams(Stmt *s, uint16_t *count)
{
    if (!Described(s))
        return ERR_FUNCTION_SEQUENCE;
    if (count)
        *count = s->ex->paramCount;
    return 0;
}

// ---- per-row buffers ----

int StmtAllocParamBufs(Stmt *s)
{
    for (uint16_t i = 0; i < s->paramCapacity; ++i) {
        int rc = ResetRowBufs(s->paramBindings[i], s->paramsetSize);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int StmtAllocRowBufs(Stmt *s)
{
    int32_t rows = s->cursor.rowsetSize > s->cursor.secondRowCount ? s->cursor.rowsetSize : s->cursor.secondRowCount;
    if (rows < 1)
        rows = 1;
    for (ColBindingNode *n = s->boundCols; n; n = n->next) {
        int rc = ResetRowBufs(n->b, static_cast<size_t>(rows));
        if (rc != 0)
            return rc;
    }
    return 0;
}

// ---- long values ----

void StmtFreeColValue(GetDataState *gd)
{
    if (gd->ownsValue && gd->value) {
        if (gd->valueType == VT_HEAP_TEXT || gd->valueType == VT_HEAP_BINARY || gd->valueType == VT_HEAP_WTEXT)
            std::free(static_cast<LongDataBuf *>(gd->value)->data);
        std::free(gd->value);
        gd->value = nullptr;
    }
    gd->ownsValue = 0;
}

// ---- messages ----

int StmtFetchErrors(Stmt *s)
{
    int queued = 0;
    const DrvOpTable *ops = StOps(s);
    if (ops && ops->GetErrors) {
        ErrReport report{};
        if (ops->GetErrors(static_cast<int>(s->drvStmt), &report) == 0) {
            for (uint32_t i = 0; i < report.count; ++i) {
                if (report.texts && report.texts[i]) {
                    if (ERR_Push(&s->diag, report.texts[i], report.firstNative))
                        ++queued;
                    free(report.texts[i]);
                }
            }
            free(report.texts);
        }
    }
    if (s->conn)
        queued += ConnFetchMessages(s->conn, s);
    return queued;
}

// ---- close and release ----

Stmt *StmtClose(Stmt *stmt, CloseMode mode)
{
    stmt->daeState = DAE_NONE;
    CUR_PosReset(&stmt->cursor);
    CUR_RowsetTake(&stmt->cursor, stmt->cursor.rowArraySize);
    if (stmt->state == STMT_EXECUTED) {
        StmtFreeResults(stmt);
        if (mode == CLOSE_NORMAL && stmt->binding && stmt->binding->ops &&
            stmt->binding->ops->CloseCursor)
            stmt->binding->ops->CloseCursor(static_cast<int>(stmt->drvStmt));
        stmt->state = STMT_ALLOCATED;
        stmt->flags &= static_cast<uint16_t>(~ST_CURSOR_OPEN);
    }
    return stmt;
}

bool StmtHoldsPartBlock(const Stmt *s)
{
    return s->ex->currentRow > 0 && s->ex->currentRow < s->ex->result.rowsUsed;
}

void StmtResultOpened(Stmt *s)
{
    s->ex->currentRow = 0;
    s->rowCounter = 0;
    s->ex->firstBlock = true;
}

void StmtFreeResults(Stmt *stmt)
{
    RB_Free(&stmt->ex->result);
    RS_Free(&stmt->cursor.cache);
    DropResults(stmt);
    stmt->ex->currentRow = 0;
}

void StmtFreeColDescs(Stmt *stmt)
{
    StmtFreeResultDescs(stmt);
    StmtFreeParamDescs(stmt);
}

OpCall::~OpCall()
{
    std::free(statuses);
    RS_Free(&rowset);
    const bool mine = !sent || (s->binding && (s->binding->flags & DRVB_FREES_PARAMS));
    if (mine) {
        if (block) {
            RB_Free(block);
            std::free(block);
        }
        std::free(list);
    }
}

void StmtFreeSetPosState(Stmt *s)
{
    if (!s->ex || !s->ex->v2SetPos)
        return;
    delete s->ex->v2SetPos;
    s->ex->v2SetPos = nullptr;
}
