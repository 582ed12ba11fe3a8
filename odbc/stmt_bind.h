// The statement's own records of the application's column and parameter
// bindings, with the per-row buffers they carry.  (Descriptions, counts and
// the buffers' allocation are the statement layer's: exec/st_results.cpp.)
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

struct Stmt;

// The leading fields of a bound-column record (or a temporary binding of
// the same layout built for SQLGetData and output parameters).
struct ColBindingHead {
    uint16_t column;         // 1-based; 0 the bookmark column
    int16_t cType;           // SQL_C_DEFAULT and SQL_ARD_TYPE are resolved by GetColumn
    int16_t decimalDigits;   // timestamp scale of a deferred output parameter
    void *data;
    SQLLEN bufferLength;     // written when SQL_C_DEFAULT resolves to a fixed type and it was 0
    SQLLEN *octetLengthPtr;  // may be null
    SQLLEN *indicatorPtr;    // may be null
};

// One SQLBindCol binding: the fields GetColumn reads, then the per-row
// buffers of the statement layer.
struct ColBinding {
    ColBindingHead head;
    uint32_t rowCount;
    void **rowValues;
    int64_t *rowLengths;
};

struct ColBindingNode {
    ColBindingNode *next;
    ColBinding b;
};

// One parameter binding (number 1..1024).
struct ParamBinding {
    uint16_t number;
    int16_t cType;
    int64_t octetSize;       // octet size of one value
    int16_t sqlType;
    uint64_t columnSize;
    int16_t decimalDigits;
    void *data;
    SQLLEN *octetLengthPtr;
    SQLLEN *indicatorPtr;
    int64_t bufferLength;
    int16_t paramType;       // input when the buffer length is -1
    int64_t rowCount;
    void **rowValues;
    int64_t *rowLengths;
};

// What the back end last learnt of a parameter's type.
struct ParamSummary {
    int32_t sqlType;
    int32_t cType;
    uint32_t columnSize;
    int16_t decimalDigits;
    int16_t paramType;
};

constexpr uint16_t STMT_MAX_PARAMS = 1024;

// Bound columns.  0, or ERR_MEMORY_ALLOCATION (S1001) when out of memory.
int HStmtSetBoundCol(Stmt *s, const ColBinding *b);
int HStmtRemoveBoundCol(Stmt *s, uint16_t column);
// Drops every bound column; the current ARD keeps only its bookmark record.
int HStmtUnbindCols(Stmt *s);
// The binding of column n, or null.
ColBinding *HStmtFindBoundCol(uint16_t n, Stmt *s);

// Parameter bindings.  0, ERR_INVALID_PARAMETER_NUMBER (S1093) for a number outside
// 1..1024, or ERR_MEMORY_ALLOCATION when out of memory.
int HStmtSetParamBinding(Stmt *s, const ParamBinding *b);
int HStmtResetParams(Stmt *s);
// Entry n (bound or not) for 1 <= n <= the capacity, else null.
ParamBinding *HStmtGetParamBinding(uint16_t n, Stmt *s);

// Frees per-row value and length arrays (count values) and clears both pointers.
void FreeRowValueBufs(void ***values, uint64_t count, int64_t **lengths);
