// SQLCancel: reaches a statement whose connection may be inside a call on
// another thread, so it does not go through the dispatcher.
#pragma once
#include <sql.h>

// Cancels the running call of the statement (through the back end's cancel)
// or, when nothing runs, closes the statement with 01S05.  No exception
// goes past it: one answers SQL_ERROR with an HY000 report for the thread.
SQLRETURN API_Cancel(SQLHSTMT hstmt);
