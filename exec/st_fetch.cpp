// Reading a result forward on the block road: one row or a rowset of a
// forward-only cursor, the block fetch from the back end, SQLGetData,
// SQLBindCol and the long values a back end leaves behind.
#include <cstdlib>
#include <cstring>

#include "exec/convert.h"
#include "exec/st_internal.h"
#include "exec/st_setpos.h"
#include "odbc/stmt.h"
#include "odbc/desc_rec.h"
#include "odbc/desc_types.h"
#include "odbc/dispatch.h"
#include "odbc/contract/flavour.h"
#include "odbc/contract/rb_ops.h"

namespace {

// The statement as GetColumn's host.
class StmtHost final : public GetColumnHost {
public:
    // GetColumn reaches the statement through this adapter, which lives only for the length of one
    // StGetColumn call.
    explicit StmtHost(Stmt *s) : s_(s) {}
    int ColDescs(const ColDesc **descs, uint16_t *count) override
    {
        int err = 0;
        *descs = StmtResultDescs(s_, &err);
        *count = *descs ? s_->ex->resultColCount : 0;
        // When the descriptions are unavailable, the count is 0 and the lookup's error is
        // returned.
        return *descs ? 0 : err;
    }
    bool DescRecord(bool apd, uint16_t column, int16_t *concise, int16_t *precision, int16_t *scale) override
    {
        // A true apd reads the APD record; otherwise the ARD record. Either a missing descriptor
        // or a missing record gives false.
        const Desc *d = apd ? s_->apd : s_->ard;
        const DescRec *r = d ? DescGetRec(d, column) : nullptr;
        if (!r)
            return false;
        *concise = r->conciseType;
        *precision = r->precision;
        *scale = r->scale;
        return true;
    }
    int BookmarkGet(uint32_t row, int32_t *bookmark) override { return CUR_BookmarkGet(&s_->cursor, row, bookmark); }
    int FetchColValue(GetDataState *, int64_t pieceSize) override { return StmtFetchColValue(s_, pieceSize); }
    void FreeColValue(GetDataState *gd) override { StmtFreeColValue(gd); }

private:
    Stmt *s_;
};

void ClearGetData(Stmt *s)
{
    // Only the column and row are reset, so the next SQLGetData starts a fresh column; any value
    // held is not freed here.
    s->ex->gd.column = 0;
    s->ex->gd.row = 0;
}

// Converts every bound column of the current row; skip decides which
// bindings a fetch leaves alone.
template <class Skip>
SQLRETURN ConvertBound(Stmt *s, Skip skip)
{
    SQLRETURN result = SQL_SUCCESS;
    for (ColBindingNode *n = s->boundCols; n; n = n->next) {
        // The skip predicate sees the whole binding, so a caller can skip every column or only the
        // bookmark column.
        if (skip(n->b))
            continue;
        // The row read is currentRow before the caller advances it.
        SQLRETURN rc = StGetColumn(s, s->ex->currentRow, &n->b.head, &s->ex->result);
        // A warning is kept and conversion goes on. The first SQL_ERROR stops the remaining
        // columns.
        if (rc != SQL_SUCCESS) {
            result = rc;
            if (rc == SQL_ERROR)
                break;
        }
    }
    return result;
}

// The next row of the block road: 1 when there is one, 0 at the end, -1
// with the error stored.
int NextRow(Stmt *s)
{
    // A row is left in the current block when currentRow is below rowsUsed and the block has
    // columns.
    if (s->ex->currentRow < s->ex->result.rowsUsed && s->ex->result.columnsUsed > 0)
        return 1;
    // Otherwise the next block is fetched. A failing fetch stores the back end's messages and
    // gives -1.
    if (StmtFetchBlock(s) != 0) {
        StmtFetchErrors(s);
        return -1;
    }
    // An empty block, or one without columns, is the end of the result.
    return s->ex->result.rowsUsed > 0 && s->ex->result.columnsUsed > 0 ? 1 : 0;
}

} // namespace

// Moves the bound columns to their ARD records plus the bind offset.
void StmtRebaseBindings(Stmt *s)
{
    const Desc *ard = s->ard;
    // Without a bind offset pointer the bindings stay where SQLBindCol put them.
    if (!ard || !ard->bindOffsetPtr)
        return;
    const SQLLEN off = *ard->bindOffsetPtr;
    const uint16_t count = DescRecCount(ard);
    // Records 0 through the count inclusive are visited, so the bookmark record 0 is rebased as
    // well.
    for (uint16_t i = 0; i <= count; ++i) {
        ColBinding *b = HStmtFindBoundCol(i, s);
        const DescRec *r = DescGetRec(ard, i);
        if (!b || !r)
            continue;
        // Each pointer the ARD record holds moves by the offset; with an offset of 64, data lies
        // at dataPtr+64. A binding pointer whose record pointer is null is left as it was.
        if (r->dataPtr)
            b->head.data = static_cast<char *>(r->dataPtr) + off;
        if (r->indicatorPtr)
            b->head.indicatorPtr = reinterpret_cast<SQLLEN *>(reinterpret_cast<char *>(r->indicatorPtr) + off);
        if (r->octetLengthPtr)
            b->head.octetLengthPtr =
                reinterpret_cast<SQLLEN *>(reinterpret_cast<char *>(r->octetLengthPtr) + off);
    }
}

SQLRETURN StGetColumn(Stmt *s, uint32_t row, ColBindingHead *b, const RowBlock *block, bool pieces, bool outParam)
{
    StmtHost host(s);
    // A fresh context is built on every call, with error, GetData state and host all pointing back
    // into this statement.
    GetColumnCtx ctx{};
    ctx.err = &s->diag.errNum;
    ctx.gd = &s->ex->gd;
    ctx.host = &host;
    ctx.odbcVersion = StOdbcVersion(s);
    ctx.narrowUtf8 = KRS_IsUnicodeBuild();
    ctx.useBookmarks = s->cursor.useBookmarks != 0;
    ctx.deferredOutParams = s->ex->deferredClass != 0;
    ctx.pieces = pieces;
    ctx.outParam = outParam;
    SQLRETURN rc = GetColumn(ctx, row, b, block);
    if (rc == SQL_ERROR && s->diag.errNum == ERR_DATE_OVERFLOW) {
        // ODBC 3 rewrites the driver's own 22008 rows to 22007; an overflowing
        // year is 22008 "Datetime field overflow" in both versions.
        s->diag.errNum = 0;
        // The error number is cleared so that the pushed message carries the state instead.
        HStmtPushError(s, "[Driver]Datetime field overflow[SQLSTATE:22008]", 0);
    }
    return rc;
}

int StmtFetchBlock(Stmt *s)
{
    int err = 0;
    // Result descriptions must exist before a block can be read; with no error reported, the
    // failure is ERR_GENERAL.
    if (!StmtResultDescs(s, &err)) {
        s->diag.errNum = err ? err : ERR_GENERAL;
        return -1;
    }
    StmtFreeResults(s);
    const DrvOpTable *ops = StOps(s);
    // A rowsPerBlock of 0 fetches one row per block.
    const uint16_t full = s->ex->rowsPerBlock ? s->ex->rowsPerBlock : 1;
    // A block need not be full: the next one is read when its rows are used.
    StmtExec *ex = s->ex;
    const bool first = ex->firstBlock;
    // Only the first block may ask for fewer rows, and only when firstBlockRows is set and below
    // the full size.
    const uint16_t rows = first && ex->firstBlockRows && ex->firstBlockRows < full ? ex->firstBlockRows : full;
    int rc = ops && ops->Fetch ? ops->Fetch(StDrv(s), rows, &s->ex->result) : ERR_NOT_CAPABLE;
    // The back end's result stays as the statement's error number, so success leaves 0.
    s->diag.errNum = rc;
    if (rc == 0 && first) {
        ex->firstBlock = false;
        const int32_t got = s->ex->result.rowsUsed;
        // Only a successful first fetch clears firstBlock. It then records got+1 when fewer rows
        // came than asked (asked 10, got 4 gives 5), and 0 otherwise.
        ex->firstBlockRows = got >= 0 && got < rows ? static_cast<uint16_t>(got + 1) : 0;
    }
    return rc == 0 ? 0 : -1;
}

SQLRETURN StmtFetchOne(Stmt *s, FetchOneAs as)
{
    const bool odbc2 = as == FetchOneAs::Odbc2;
    // Only the ODBC 2 form checks the statement state here.
    if (odbc2 && s->state != STMT_EXECUTED)
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    StmtRebaseBindings(s);
    SQLULEN *fetched = s->rowsFetchedPtr;
    uint16_t *status = s->ird ? s->ird->arrayStatusPtr : nullptr;
    // The outputs are reset first, so a failure or the end of the result leaves 0 rows fetched and
    // a status of no row.
    if (fetched)
        *fetched = 0;
    if (status)
        status[0] = SQL_ROW_NOROW;
    int next = NextRow(s);
    if (next < 0)
        return SQL_ERROR;
    if (next == 0)
        return SQL_NO_DATA;
    ClearGetData(s);
    if (fetched)
        *fetched = 1;
    // Only the ODBC 3 form counts rows in rowCounter.
    if (!odbc2)
        ++s->rowCounter;
    // The ODBC 2 form always retrieves data; the ODBC 3 form honours the retrieve-data setting.
    const bool retrieve = odbc2 || s->cursor.retrieveData != SQL_RD_OFF;
    // The ODBC 3 form leaves the bookmark binding (column 0) alone; the ODBC 2 form converts it
    // with the rest.
    SQLRETURN rc = ConvertBound(s, [&](const ColBinding &b) { return !retrieve || (!odbc2 && b.head.column == 0); });
    // The row advances after conversion, so SQLGetData later reads currentRow-1.
    ++s->ex->currentRow;
    if (status)
        status[0] = rc == SQL_ERROR ? SQL_ROW_ERROR : rc == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                                                                                   : SQL_ROW_SUCCESS;
    return rc;
}

SQLRETURN StmtFetchRowsetForward(Stmt *s)
{
    // The forward rowset reports through the statement's own rows-fetched pointer and the IRD
    // status array.
    return StmtFetchRowsetInto(s, s->rowsFetchedPtr, s->ird ? s->ird->arrayStatusPtr : nullptr);
}

namespace {

// Copies the next rows of the block road, up to `size`, into a new rowset
// cache (null when there are none); SQL_ERROR with the error stored.
SQLRETURN CacheNextRows(Stmt *s, int32_t size, RowsetCache **cacheOut, int32_t *rowsOut)
{
    RowsetCache *cache = nullptr;
    int32_t rows = 0;
    // Rows are taken one at a time through NextRow, which may load a new block partway through. A
    // rowset can therefore span blocks.
    for (; rows < size; ++rows) {
        int next = NextRow(s);
        if (next < 0) {
            RS_Free(&cache);
            return SQL_ERROR;
        }
        if (next == 0)
            break;
        // The cache is created only when the first row arrives, sized for the whole rowset and
        // shaped like the result block. No rows leaves it null.
        if (!cache) {
            int rc = RS_Create(&cache, size);
            if (rc == 0)
                rc = RB_NewLike(&cache->block, &s->ex->result, size);
            if (rc != 0) {
                RS_Free(&cache);
                return StFail(s, rc);
            }
        }
        // Row currentRow of the result block becomes row `rows` of the cache. Any failure frees
        // the partial cache.
        if (int rc = RB_CopyRow(cache->block, &s->ex->result, rows, s->ex->currentRow, 1)) {
            RS_Free(&cache);
            return StFail(s, rc);
        }
        ++s->ex->currentRow;
    }
    *cacheOut = cache;
    *rowsOut = rows;
    return SQL_SUCCESS;
}

// Where the application's arrays take the rows of a rowset: column-wise,
// values lie a buffer length apart and lengths 8 bytes apart; row-wise,
// everything lies one row structure apart.
struct ArrayLayout {
    const Desc *ard;
    // A bindType of 0 means column-wise binding; any other value is the size of one row structure.
    uint32_t bindType;
    SQLLEN offset;
};

// The binding of a bound column moved to row r of the application's arrays.
ColBindingHead BindingAtRow(const ArrayLayout &al, const ColBindingHead &b, int32_t r)
{
    // The ARD record's pointers are preferred over those the binding holds.
    const DescRec *rec = al.ard ? DescGetRec(al.ard, b.column) : nullptr;
    char *data = static_cast<char *>(rec && rec->dataPtr ? rec->dataPtr : b.data);
    char *ind = reinterpret_cast<char *>(rec && rec->indicatorPtr ? rec->indicatorPtr : b.indicatorPtr);
    char *len = reinterpret_cast<char *>(rec && rec->octetLengthPtr ? rec->octetLengthPtr : b.octetLengthPtr);
    // Column-wise, with a buffer length of 20, row 3 lies at data+offset+60 and its lengths at
    // +24. Row-wise, with a bindType of 48, both lie at +144.
    const int64_t valueStep = al.bindType ? al.bindType : b.bufferLength;
    const int64_t lengthStep = al.bindType ? al.bindType : static_cast<int64_t>(sizeof(SQLLEN));
    ColBindingHead one = b;
    one.data = data ? data + al.offset + r * valueStep : nullptr;
    one.indicatorPtr = ind ? reinterpret_cast<SQLLEN *>(ind + al.offset + r * lengthStep) : nullptr;
    one.octetLengthPtr = len ? reinterpret_cast<SQLLEN *>(len + al.offset + r * lengthStep) : nullptr;
    return one;
}

// Converts every bound column of row r of the cache into the application's
// arrays: SQL_ERROR when one failed, else SQL_SUCCESS_WITH_INFO when one
// warned.
SQLRETURN ConvertRowsetRow(Stmt *s, const ArrayLayout &al, const RowsetCache *cache, int32_t r)
{
    SQLRETURN rowResult = SQL_SUCCESS;
    for (ColBindingNode *n = s->boundCols; n; n = n->next) {
        const ColBindingHead &b = n->b.head;
        // The bookmark column is not converted into the rowset arrays.
        if (b.column == 0)
            continue;
        ColBindingHead one = BindingAtRow(al, b, r);
        // GetData state is reset before each column so every conversion starts from the beginning
        // of the value.
        ClearGetData(s);
        SQLRETURN rc = StGetColumn(s, static_cast<uint32_t>(r), &one, cache->block);
        // An error does not stop the row: every remaining column is still converted, and the error
        // outranks any warning.
        if (rc == SQL_ERROR)
            rowResult = SQL_ERROR;
        else if (rc == SQL_SUCCESS_WITH_INFO && rowResult == SQL_SUCCESS)
            rowResult = rc;
    }
    return rowResult;
}

}  // namespace

SQLRETURN StmtFetchRowsetInto(Stmt *s, SQLULEN *rowsFetched, uint16_t *status)
{
    const int32_t size = s->cursor.rowsetSize;
    SQLULEN localFetched = 0;
    // A local counter stands in when the application gave no rows-fetched pointer.
    SQLULEN *fetched = rowsFetched ? rowsFetched : &localFetched;
    *fetched = 0;
    for (int32_t i = 0; status && i < size; ++i)
        status[i] = SQL_ROW_NOROW;
    // The previous rowset is freed before any row is read, so it is gone even if this fetch fails.
    RS_Free(&s->cursor.cache);
    ClearGetData(s);

    RowsetCache *cache = nullptr;
    int32_t rows = 0;
    if (CacheNextRows(s, size, &cache, &rows) == SQL_ERROR)
        return SQL_ERROR;
    if (rows == 0) {
        // With no rows the cursor moves after the end; the cache was already freed above.
        CUR_PosSet(&s->cursor, CUR_POS_AFTER_END);
        return SQL_NO_DATA;
    }
    s->cursor.cache = cache;
    // Position 1 is the first row of the new rowset.
    s->cursor.position = 1;
    // The absolute row advances by the previous rowset's size, so the first rowset stays where it
    // is. After a rowset of 10, the next starts 10 further on.
    s->cursor.absRow += s->cursor.prevRowsetSize > 0 ? s->cursor.prevRowsetSize : 0;
    s->cursor.prevRowsetSize = size;
    *fetched = static_cast<SQLULEN>(rows);
    s->rowCounter += static_cast<SQLULEN>(rows);

    // Every bound column of every row into the application's arrays.
    const Desc *ard = s->ard;
    const ArrayLayout al{ard, ard ? ard->bindType : 0, ard && ard->bindOffsetPtr ? *ard->bindOffsetPtr : 0};
    const bool retrieve = s->cursor.retrieveData != SQL_RD_OFF;
    SQLRETURN result = SQL_SUCCESS;
    bool rowError = false;
    for (int32_t r = 0; r < rows; ++r) {
        // With retrieval off, rows are counted and marked as successes without any conversion.
        const SQLRETURN rowResult = retrieve ? ConvertRowsetRow(s, al, cache, r) : SQL_SUCCESS;
        if (rowResult == SQL_ERROR)
            rowError = true;
        const uint16_t st = rowResult == SQL_ERROR ? SQL_ROW_ERROR
                            : rowResult == SQL_SUCCESS_WITH_INFO ? SQL_ROW_SUCCESS_WITH_INFO
                                                                 : SQL_ROW_SUCCESS;
        cache->status[r] = st;
        if (status)
            status[r] = st;
        // Any row that is not plain success, error rows included, makes the whole call
        // SQL_SUCCESS_WITH_INFO; row errors never return SQL_ERROR here.
        if (rowResult != SQL_SUCCESS)
            result = SQL_SUCCESS_WITH_INFO;
    }
    ClearGetData(s);
    // A row that failed keeps its own diagnostic; 01S01 when it has none.
    if (rowError && s->diag.errNum == ERR_NONE)
        s->diag.errNum = ERR_ROW_ERROR;
    return result;
}

SQLRETURN StmtGetData(Stmt *s, uint16_t col, int16_t cType, void *data, int64_t bufLen, SQLLEN *lenInd)
{
    if (s->state != STMT_EXECUTED)
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    ColBindingHead head{};
    head.column = col;
    head.cType = cType;
    head.data = data;
    head.bufferLength = bufLen;
    head.octetLengthPtr = lenInd;
    // The same pointer serves as both the length and the indicator.
    head.indicatorPtr = lenInd;
    if (RowsetCache *cache = s->cursor.cache) {
        // The cursor position is 1-based, so row position-1 of the cache is read. A row marked as
        // an error or as deleted cannot be read.
        uint16_t st = CUR_RowStatusGet(cache, s->cursor.position);
        if (st == SQL_ROW_ERROR || st == SQL_ROW_DELETED)
            return StFail(s, ERR_INVALID_CURSOR_POSITION);
        // Pieces are on, so repeated calls on the same column continue from where the last one
        // stopped.
        return StGetColumn(s, static_cast<uint32_t>(s->cursor.position - 1), &head, cache->block, true);
    }
    // A currentRow of 0 means no row has been read from the current block.
    if (s->ex->currentRow == 0)
        return StFail(s, ERR_INVALID_CURSOR_STATE);
    return StGetColumn(s, static_cast<uint32_t>(s->ex->currentRow - 1), &head, &s->ex->result, true);
}

int StmtBindCol(Stmt *s, uint16_t col, int16_t cType, void *data, int64_t bufLen, SQLLEN *lenInd)
{
    int err = 0;
    // A zero length with a real C type takes that type's own size.
    if (bufLen < 0)
        err = ERR_INVALID_LENGTH;
    else if (bufLen == 0 && col != 0 && cType != SQL_C_DEFAULT)
        bufLen = CTypeSize(cType);
    if (col == 0) {
        int32_t persistence = 0;
        int rc;
        {
            // The bookmark persistence query runs under the connect lock.
            PL_CsGuard connect(API_ConnectLock());
            rc = CUR_DrvGetInfo(s->cursor.binding, s->cursor.drvConn, SQL_BOOKMARK_PERSISTENCE, &persistence, 4,
                                nullptr);
        }
        // The checks take precedence in order: the driver's error, then missing persistence, then
        // a C type other than the two bookmark types.
        if (rc != 0)
            err = rc;
        else if (persistence == 0)
            err = ERR_NOT_CAPABLE;
        else if (cType != SQL_C_VARBOOKMARK && cType != SQL_C_UBIGINT)
            err = ERR_RESTRICTED_DATA_TYPE;
        // A variable bookmark keeps the buffer length the application gave:
        // its cells lie that far apart and a longer bookmark is cut to it.
        if (cType == SQL_C_UBIGINT)
            bufLen = sizeof(SQLUBIGINT);
    }
    if (err != 0)
        return err;
    // A null data pointer unbinds the column.
    if (data) {
        ColBinding b{};
        b.head.column = col;
        b.head.cType = cType;
        b.head.data = data;
        b.head.bufferLength = bufLen;
        b.head.octetLengthPtr = lenInd;
        b.head.indicatorPtr = lenInd;
        if (int rc = HStmtSetBoundCol(s, &b))
            return rc;
    } else {
        HStmtRemoveBoundCol(s, col);
    }
    // The ARD is grown to hold record col, and that record mirrors the binding, including a null
    // data pointer after an unbind.
    if (s->ard) {
        if (DescGrowRecs(s->ard, col) != 0)
            return ERR_MEMORY_ALLOCATION;
        if (DescRec *r = DescGetRec(s->ard, col)) {
            r->conciseType = cType;
            r->type = DescVerboseType(cType);
            r->datetimeIntervalCode = DescIntervalCode(cType);
            r->dataPtr = data;
            r->indicatorPtr = lenInd;
            r->octetLengthPtr = lenInd;
            // Lengths above INT32_MAX are clamped to INT32_MAX in the record's octet length.
            r->octetLength = static_cast<int32_t>(bufLen > INT32_MAX ? INT32_MAX : bufLen);
        }
    }
    return 0;
}

int StmtFetchColValue(Stmt *s, int64_t pieceSize)
{
    GetDataState *gd = &s->ex->gd;
    // Any piece still held is freed before the next one is asked for.
    StmtFreeColValue(gd);
    const DrvOpTable *ops = StOps(s);
    auto slot = ops ? ops->LongValue : nullptr;
    if (!slot)
        return ERR_NOT_CAPABLE;
    // The back end reads the column and row recorded in the GetData state. A failure stores its
    // messages and returns its number.
    int rc = slot(StDrv(s), gd->column, gd->row, pieceSize, &gd->value, &gd->pieceLen, &gd->valueType, &gd->total);
    if (rc != 0) {
        StmtFetchErrors(s);
        return rc;
    }
    // A piece with bytes is owned by the GetData state from here on.
    if (gd->pieceLen != 0) {
        gd->ownsValue = 1;
        return 0;
    }
    // A zero-length piece answers success only when the total is nonzero and the request was for
    // size 0. Every other empty answer is ERR_NO_DATA_FOUND.
    if (gd->total != 0 && pieceSize == 0)
        return 0;
    return ERR_NO_DATA_FOUND;
}

SQLRETURN ST_BindCol(Stmt *s, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER data, SQLLEN bufLen, SQLLEN *lenInd)
{
    // Any error number from binding is turned into a failure with that diagnostic.
    if (int err = StmtBindCol(s, col, cType, data, bufLen, lenInd))
        return StFail(s, err);
    return SQL_SUCCESS;
}

SQLRETURN ST_GetData(Stmt *s, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER data, SQLLEN bufLen, SQLLEN *lenInd)
{
    // The SQLGetData entry point; it forwards to StmtGetData unchanged.
    return StmtGetData(s, col, cType, data, bufLen, lenInd);
}
