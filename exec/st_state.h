// The statement layer's own fields of a statement: its result (the
// descriptions, the block of rows and the position in it), the piecewise
// SQLGetData state, the data-at-execution positions, the parameter classes
// found at prepare and the block a V2 back end is still filling.
#pragma once
#include <cstdint>
#include <vector>

#include "exec/getcolumn.h"
#include "odbc/contract/typed_value.h"

struct OpCall;

struct StmtExec {
    // The result held (exec/st_results.cpp): the result and parameter
    // descriptions, each read once (paramDescsFetched: asked of the back
    // end), the current block of rows, the rows a block holds, the rows of
    // the current block already delivered, and the column attributes the
    // back end handed over with the description (TV_Key -> TypedValue, or
    // null) with the count of its entries the table was made of.
    uint16_t resultColCount;
    ColDesc *resultCols;
    uint16_t paramCount;
    ColDesc *paramCols;
    int32_t paramDescsFetched;
    RowBlock result;
    uint16_t rowsPerBlock;
    uint16_t currentRow;
    TvOverrides *colAttrOverrides;
    int16_t colAttrEntries;
    GetDataState gd;             // SQLGetData of the current row
    uint16_t daeScanParam;       // where the next search for a missing value starts
    uint32_t daeScanRow;
    uint16_t daeCurParam;        // the value SQLPutData appends to
    uint32_t daeCurRow;
    int32_t daeNamed;            // 1 once SQLParamData has named a value
    uint16_t inParams;           // parameter classes of the prepared statement
    uint16_t outParams;
    uint16_t inoutParams;
    int32_t deferredClass;       // 1: a direction is decided at execute time
    RowBlock *v2Block;           // a copied block kept while the V2 back end asks
    uint32_t v2RowsSent;         // its rows (the block itself may be the back end's)
    char cursorName[129];        // set by SQLSetCursorName, "" none
    int32_t v2Row;               // V2 position written by the back end
    int32_t v2Index;
    // SQLSetPos and SQLBulkOperations: the rows the search for values given
    // at execution walks (it ends before daeRowEnd), and what a bulk
    // operation keeps while the application supplies them.
    uint32_t daeRowEnd;
    uint16_t bulkOp;
    bool bulkAdd;                // the running ADD is SQLBulkOperations': every row is sent
    std::vector<uint32_t> bulkBookmarks;
    std::vector<uint16_t> bulkCols;
    // The second SetPos engine's sent blocks and statuses, kept while the
    // back end asks for values given at execution.
    OpCall *v2SetPos;
    // The id of the view resultCols was copied from (ColDescView::id, 0
    // none), and whether the table is asked for the view again before the
    // copy serves (descAsk: the statement took a new text or ran since); the
    // copy stays while the view has its id.
    uint32_t descId;
    bool descAsk;
    // Whether the next block read is the first of its result, and the rows
    // that first block asks for (0: as many as fit a block): one more than
    // the last result's first block held when that one came back short, so
    // that a look-up run again and again gets a block laid out for its rows.
    bool firstBlock;
    uint16_t firstBlockRows;
};
