// Back-end statements and their descriptions: DRV_AllocStmt, DRV_FreeStmt,
// DRV_GetCursorName, DRV_SetCursorName, DRV_GetColDescs, DRV_GetParamDescs,
// DRV_CloseCursor and DRV_ColAttributes, the close and reset routines that the execution operations reuse,
// and the result column descriptions built from ResultSetMetaData.
#pragma once
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/core/j-threadenv.h"

#include <cstdint>

#include <jni.h>

struct ColDesc;
struct ColDescView;
struct DrvConn;
struct DrvStmt;
struct TypedValue;

int DRV_AllocStmt(int conn, int *outStmt);
int DRV_FreeStmt(int stmt);
// ERR_FUNCTION_SEQUENCE (S1010) without a pending result; ERR_DATA_TRUNCATED when the name was cut.
int DRV_GetCursorName(int stmt, char *buf, int16_t len, int16_t *outLen);
int DRV_SetCursorName(int stmt, const char *name);
// The description as a view (ColDescView), named by the serial
// (drvNewDescSerial) while it stands described.
int DRV_GetColDescs(int stmt, ColDescView *out);
int DRV_GetParamDescs(int stmt, uint16_t *outCount, ColDesc **outCopy);
int DRV_CloseCursor(int stmt);
// The description with the column attributes that carry information; the
// attribute table is the caller's.  ERR_INVALID_ARGUMENT for a null out-pointer.
int DRV_ColAttributes(int stmt, ColDescView *outCols, int16_t *outAttrs, TypedValue **outTable);

// Takes the current result's ResultSetMetaData into result.metaData where a run
// that kept its description left it out; 0, or the failure (posted).
int drvMetaData(DrvStmt *s);
// DRV_STMT_COLUMN_NAMES of result column `col`: its catalog, schema, table
// and base column names, each ended by a NUL, into buf (outLen: the bytes
// written).  The names of every column are read in one call into Java the
// first time one is asked and kept with the description (its texts, and the
// base column in its name); a description they cannot be read of answers
// empty names.  ERR_INVALID_ARGUMENT for a column out of range or a buffer
// too small.
int drvColumnNames(DrvStmt *s, int col, char *buf, int16_t len, int16_t *outLen);
// Ends the current result: flags, counters and the Java result released;
// the result descriptions stay.
void closeResultSet(DrvStmt *s);
// Drops the result column descriptions.
void drvFreeResultDescs(DrvStmt *s);
// Drops the parked description (DrvStmt::result.parked), if any.
void drvDropParkedDescs(DrvStmt *s);
// Frees a parked description (one of a statement, or one a freed statement
// left its connection).
void drvFreeParked(DrvStmtResult::Parked &p);
// Moves a description made from a run out of the way of a new text
// (DrvStmt::result.parked), dropping the one parked before.
void drvParkResultDescs(DrvStmt *s);
// Makes the parked description the statement's again, with its serial;
// false when none is parked.
bool drvTakeParkedDescs(DrvStmt *s);
// Gives the statement's descriptions as they now stand a new serial.
void drvNewDescSerial(DrvStmt *s);
// Makes cols (count of them) the result's description, with its wide text
// types narrowed on a connection that answers them narrow, and a new serial.
void drvSetResultDescs(DrvStmt *s, ColDesc *cols, uint16_t count);
// Describes the result: 'P' before execution through the prepared
// statement's metadata (an error is reported, not swallowed; only a JDBC
// driver that does not support the call turns descriptions off for the
// connection), 'E' from the current ResultSet.  0 or the error.
int describeResultCols(DrvStmt *s, char mode);
// Describes the result from n columns that ResultDescriber.execute read
// into ints and labels, and keeps those arrays with the description.  0 or
// ERR_MEMORY_ALLOCATION.
int drvDescribeFromRun(DrvStmt *s, int32_t n, jobject ints, jobject labels);

// What a result column of a JDBC type with the given precision (or size)
// and scale is described with on the statement (wide text types in its
// UTF-8 string mode, as its results): its SQL type (date and time types by
// their ODBC 2 codes), column size, decimal digits and octet length.
struct TypeShape {
    int16_t sqlType;
    uint32_t columnSize;
    int16_t decimalDigits;
    int32_t octetLength;
};
// typeName, when known, tells a varchar without a length (MaxVarcharSize).
TypeShape drvDescribeCatalogType(const DrvStmt *s, int32_t jdbcType, int32_t size, int32_t digits,
                                 const char *typeName = nullptr);
// The same for a type that declares no size (a procedure's parameter), by
// the type's name.
TypeShape drvDescribeUnsizedType(const DrvStmt *s, int32_t jdbcType, const char *typeName);
