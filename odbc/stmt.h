// Statement objects: creation with their back-end statement and implicit
// descriptors, and free.  Closing a cursor and releasing results and
// descriptions belong to the statement layer, reached through its links.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

#include "odbc/env.h"

struct Conn;
struct Stmt;

// A new statement of a connected connection, or null with the error number
// in *err (ERR_MEMORY_ALLOCATION out of memory, the back end's number).
Stmt *HStmtAlloc(Conn *conn, int *err);
// Frees the statement with its implicit descriptors and back-end statement;
// the statement layer frees its results and descriptions with its own
// state.  Takes the global API lock while the handle goes away.  0.
int HStmtFree(Stmt *stmt, CloseMode mode = CLOSE_NORMAL);
void HStmtPushError(Stmt *stmt, const char *text, int32_t native);
char *HStmtPopError(Stmt *stmt, int32_t *native);
// The statement of a handle with its error number cleared, or null.
Stmt *HStmtLookup(SQLHSTMT handle);

// Implementations run by CallODBC.
SQLRETURN ST_FreeHandle(Stmt *stmt);
SQLRETURN ST_FreeStmt(Stmt *stmt, SQLUSMALLINT option);
