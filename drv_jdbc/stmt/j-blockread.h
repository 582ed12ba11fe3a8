// The block reader: the rows of a statement's ResultSet read into a RowBlock
// with one call into Java per block (kestrune/support/RowBlockReader, which
// lays the values into memory the driver hands over) instead of one per
// cell.  Values, NULLs and diagnostics are those of the getters that read one
// cell (drvReadValue), which still read what the Java reader leaves: values that
// do not fit its buffer and value types it does not take.
#pragma once
#include "odbc/contract/rowblock.h"

#include <cstdint>

struct DrvConn;
struct DrvStmt;

// Column kinds of the Java reader (RowBlockReader.K_*).
enum BlockKind : int32_t {
    BK_STOP = 0,  // read by drvReadValue
    BK_BOOLEAN = 1,
    BK_BYTE = 2,
    BK_SHORT = 3,
    BK_INT = 4,
    BK_FLOAT = 5,
    BK_DOUBLE = 6,
    BK_DATE = 7,
    BK_TIME = 8,
    BK_TIMESTAMP = 9,
    BK_CHARS = 10,    // UTF-16 units
    BK_ENCODED = 11,  // bytes in the driver's ANSI code set
    BK_BYTES = 12,
};

// The kind a ResultSet column of a value type and element width is read as.
BlockKind drvBlockKindOf(ValueType vt, uint32_t width);

// Byte offsets of the reader's buffer header (RowBlockReader.H_*).
enum : uint32_t {
    BH_COLUMNS = 0,
    BH_ROWS = 4,
    BH_STOP = 8,
    BH_END = 12,
    BH_USED = 16,
    BH_FAILED = 20,
    BH_OPTIONS = 24,  // BO_* bits, written by the driver
    BH_KINDS = 28,    // one kind per column, then the reader's form of each (RawForm)
};
// Options of a fill.
enum : int32_t {
    BO_RAW = 1,  // cells may come as the server's bytes
};
// The first cell's offset for a column count.
inline uint32_t drvBlockDataStart(uint32_t columns) { return (BH_KINDS + 8 * columns + 7) & ~7u; }

// Fills rows [from, from + rows) of the block's used columns from cells laid
// out by the reader at `cells` (kinds and forms as given; no forms: every
// cell in its kind's form), and, when partial > 0, the first `partial` cells
// of the row after them; *whole receives the rows filled whole.  0, or
// ERR_GENERAL with "Memory allocation failure" posted when a heap value
// cannot be had, or with the value named when the server's bytes are not
// of their type.
int drvBlockDecode(DrvStmt *s, RowBlock *block, const int32_t *kinds, const uint8_t *cells, int32_t from,
                   int32_t rows, int32_t partial, int32_t *whole, const int32_t *forms = nullptr);

// Reads up to n rows of the statement's open ResultSet into the block (set
// up with storage for n rows), counting them in s->result.blockRows; at the end of
// the rows sets DS_END_OF_DATA.  0, or the number of the first failing read
// with its diagnostic posted (the rows before it stay counted).
int drvReadBlock(DrvStmt *s, RowBlock *block, int32_t n);
// Releases the statement's reader and its buffer.
void drvFreeBlockReader(DrvStmt *s);
// A statement that goes leaves its reader to the next statement of its
// connection that reads a block (the connection keeps one), else releases it.
void drvKeepBlockReader(DrvStmt *s);
// A statement whose result closes hands its reader to the connection when
// the connection keeps none: the statements of a connection that read one
// result after another share one reader (and its buffer), however many of
// them stay prepared.  A statement whose result is open when another's
// closes keeps its own.
void drvLendBlockReader(DrvStmt *s);
// Releases the reader the connection keeps.
void drvFreeSpareReader(DrvConn *c);

// Whether plain results are read by blocks (on by default; the tests compare
// both ways of reading).
void drvSetBlockReads(bool on);
bool drvBlockReads();
// Whether blocks take cells as the server's bytes where the driver converts
// them as the getters do (on by default; the tests compare both ways).
void drvSetRawCells(bool on);
bool drvRawCells();
// The form (RawForm) the statement's last block came in for a column
// (from 0); RF_NONE when it came in the kind's form or no block was read.
int32_t drvBlockForm(const DrvStmt *s, uint16_t column);
