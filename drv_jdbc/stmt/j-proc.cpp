// Procedure output parameters.
#include "drv_jdbc/stmt/j-proc.h"

#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/core/j-stmt.h"
#include "odbc/contract/errnum.h"
#include "odbc/contract/flavour.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/rowblock.h"
#include "util/log.h"
#include "util/unaligned.h"

#include <cstdlib>
#include <cstring>

#define SRC LOG_SOURCE

namespace {
// Heap value types keep a LongDataBuf in the cell that points to memory of its own, so copying the
// cell alone would leave two blocks sharing one pointer.
bool isHeap(ValueType vt) { return vt == VT_HEAP_TEXT || vt == VT_HEAP_BINARY || vt == VT_HEAP_WTEXT; }

// A parameter beyond the described types counts as input, so only described output parameters are
// read back.
int16_t directionOf(const DrvStmt *s, uint16_t i)
{
    return i < s->param.typeCount ? s->param.types[i].direction : static_cast<int16_t>(PARAM_INPUT);
}
} // namespace

// Builds a block with the parameters' column layout and a copy of all their rows; each heap value
// gets its own zero-terminated allocation.
int initCallProcRowSet(RowBlock *out, const RowBlock *params)
{
    if (int rc = RB_Init(out, params->columnsUsed))
        return rc;
    for (uint16_t i = 0; i < params->columnsUsed; ++i) {
        out->columns[i].valueType = params->columns[i].valueType;
        out->columns[i].width = params->columns[i].width;
    }
    out->columnsUsed = params->columnsUsed;
    const int32_t rows = params->rowsUsed;
    if (int rc = RB_AllocRows(out, rows)) {
        RB_Free(out);
        return rc;
    }
    for (uint16_t i = 0; i < params->columnsUsed; ++i) {
        const RowBlockColumn &src = params->columns[i];
        RowBlockColumn &dst = out->columns[i];
        if (!isHeap(src.valueType)) {
            if (rows > 0 && src.data) {
                memcpy(dst.data, src.data, static_cast<size_t>(rows) * src.width);
                memcpy(dst.indicators, src.indicators, static_cast<size_t>(rows) * sizeof(int16_t));
            }
            continue;
        }
        // Wide text counts its length in 2-byte units: a length of 3 copies 6 bytes into an 8-byte
        // zeroed buffer, ending in one zero unit.
        const size_t unit = src.valueType == VT_HEAP_WTEXT ? 2 : 1;
        for (int32_t r = 0; r < rows; ++r) {
            LongDataBuf from = UA_Load<LongDataBuf>(src.data + static_cast<size_t>(r) * src.width);
            // A cell without data is left as RB_AllocRows made it.
            if (!from.data)
                continue;
            size_t bytes = static_cast<size_t>(from.length) * unit;
            char *copy = static_cast<char *>(calloc(bytes + unit, 1));
            if (!copy) {
                out->rowsUsed = rows;
                RB_Free(out);
                LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Memory allocation failure");
                return ERR_MEMORY_ALLOCATION;
            }
            memcpy(copy, from.data, bytes);
            LongDataBuf to{from.length, copy};
            UA_Store(dst.data + static_cast<size_t>(r) * dst.width, to);
        }
    }
    out->rowsUsed = rows;
    return 0;
}

// Answers a copy of the parameter values with every non-input column overwritten by the
// statement's value; without parameter values, an empty block.
int fetchCallProc(DrvStmt *s, RowBlock *out)
{
    if (!s->param.values) {
        RB_Init(out, 0);
        return 0;
    }
    if (int rc = initCallProcRowSet(out, s->param.values))
        return rc;
    for (uint16_t i = 0; i < out->columnsUsed; ++i) {
        if (directionOf(s, i) == PARAM_INPUT)
            continue;
        RowBlockColumn &col = out->columns[i];
        const bool wideType = col.valueType >= VT_WCHAR && col.valueType <= VT_WTEXT4;
        // Only VT_CHAR through VT_WTEXT4 can be read back, and the wide types only in a Unicode
        // build; any other type fails the whole fetch.
        if (col.valueType < VT_CHAR || col.valueType > VT_WTEXT4 || (wideType && !KRS_IsUnicodeBuild())) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Unknown type = %d in fetchCallProc",
                       static_cast<int>(col.valueType));
            return ERR_GENERAL;
        }
        if (out->rowsUsed < 1)
            break;
        // JDBC counts parameters from 1, and only row 0 is read.
        if (int rc = drvReadValue(s, s->run.stmt, true, i + 1, &col, 0))
            return rc;
    }
    return 0;
}
