// What a statement's fetch knows of catalog results: their kinds, the cells
// of a block it reads and writes, and the arrangement of the
// type-information rows, which the catalog operations (j-catalog.h) define.
#pragma once
#include <cstdint>

struct DrvStmt;
struct RowBlock;

// Catalog kinds of a DrvStmt (0 an ordinary statement).
enum : int32_t {
    CAT_TYPE_INFO = 1,
    CAT_PROCEDURE_COLUMNS = 2,
    CAT_TABLES = 3,
    CAT_STATISTICS = 4,
    CAT_PROCEDURES = 5,
    CAT_COLUMNS = 6,
    CAT_SPECIAL_COLUMNS = 7,
    CAT_PRIMARY_KEYS = 8,
    CAT_FOREIGN_KEYS = 9,
    CAT_TABLE_PRIVILEGES = 10,
    CAT_COLUMN_PRIVILEGES = 11,
};

// ---- cells of catalog rows (j-fetch.cpp) ----

// A 16- or 32-bit integer cell (0 for NULL) and the writers of one cell of
// row r; a text longer than a fixed cell is cut.
int16_t drvShortCell(const RowBlock *b, int col, int32_t r);
void drvSetShortCell(RowBlock *b, int col, int32_t r, int16_t v);
void drvSetLongCell(RowBlock *b, int col, int32_t r, int32_t v);
void drvSetNullCell(RowBlock *b, int col, int32_t r);
void drvSetTextCell(RowBlock *b, int col, int32_t r, const char *text);

// ---- the type-information result (j-typerows.cpp) ----

// Puts the rows of the whole type-information result in ODBC's order: by
// DATA_TYPE, then the types closest to it first (the usual type, other
// general ones, special-purpose ones such as name, then the
// auto-incrementing ones); gives text types their real sizes and the
// parameters their definitions take, adds text as the LONGVARCHAR type, and
// keeps only the rows of the statement's type filter.  0 or ERR_MEMORY_ALLOCATION.
int typeInfoArrange(DrvStmt *s, RowBlock *rows);
