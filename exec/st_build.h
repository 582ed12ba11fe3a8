// The parameter block both execute engines build and send.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "odbc/contract/rowblock.h"

struct RowBlock;
struct Stmt;

struct ParamBlock {
    RowBlock *block = nullptr;    // null without parameters
    std::vector<uint32_t> rows;   // parameter-set row of each block row
    // A value that could not be converted ends the block before its row:
    // that block row and its number (22018, 22003, 22007, 07006 ...).
    int32_t failRow = -1;
    int failNumber = 0;
    std::vector<uint32_t> warnRows;  // block rows converted with 01S07
    // Frees a block still held (one the back end did not take).
    void Release();
    ~ParamBlock() { Release(); }
};

// One column per parameter (an output parameter's column is sized for the
// value coming back and stays NULL) and one
// row per row of the parameter set not marked SQL_PARAM_IGNORE.  With v2,
// values given at execution are marked -2 for the back end to ask for.
// A value that cannot be converted ends the block before its row (failRow,
// failNumber), so that the sets before it run and its own set fails.  0 or
// ERR_MEMORY_ALLOCATION.
int ParamBuildBlock(Stmt *s, bool v2, ParamBlock *out);
// Hands the block and the parameter types to the back end and executes;
// the back end's number.  The block is the back end's afterwards, unless
// the binding says the back end copies blocks: it then stays in pb.
int ParamSendBlock(Stmt *s, ParamBlock *pb);
// ERR_WRONG_PARAMETER_COUNT (07001) for a parameter without a usable binding;
// with v2, ERR_INVALID_ARGUMENT (S1009) for an input parameter with neither
// data nor length.
int ParamCheckBindings(Stmt *s, bool v2);

// A date (11), time (12) or timestamp (13) struct as the plain literal the
// back end parses; the characters written (snprintf's count).
int FormatDateTime(const uint8_t *st, ValueType vt, char *out, size_t size);
// Whether text (UTF-16 when wide) of len bytes begins, after blanks, with
// "{": a candidate for a date, time or timestamp escape.
bool StIsEscapeText(const uint8_t *p, int64_t len, bool wide);
