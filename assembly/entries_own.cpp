// The exported wrappers that choose their ApiDescriptor at run time (by
// handle type), and SQLCancel, which does not go through the dispatcher.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "odbc/cancel.h"
#include "assembly/export_vis.h"
#include "api/api_desc.h"
#include "assembly/guest_call.h"

extern "C" {

// Every entry goes through Dll_OnKnownStack. The call runs directly when the caller is on its
// thread's reported stack. Otherwise it runs on the driver's serving thread while the caller
// waits. The lambda copies its arguments, so it can run on either thread.
KRS_VIS_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE in, SQLHANDLE *out)
{
    return Dll_OnKnownStack([=] { return API_AllocHandle(type, in, out); });
}

// Exported from both libraries, because it takes no text.
KRS_VIS_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle)
{
    return Dll_OnKnownStack([=] { return API_FreeHandle(type, handle); });
}

KRS_VIS_EXPORT SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type)
{
    return Dll_OnKnownStack([=] { return API_Transact(henv, hdbc, type); });
}

KRS_VIS_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle,
                                            SQLSMALLINT completion)
{
    return Dll_OnKnownStack([=] { return API_EndTran(type, handle, completion); });
}

// SQLCancel calls API_Cancel directly and uses no descriptor table. It may come from another
// thread while a call runs on the serving thread.
KRS_VIS_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt)
{
    return Dll_OnKnownStack([=] { return API_Cancel(hstmt); });
}

// The narrow text forms carry KRS_VIS_NARROW_TEXT, which exports them from both libraries.
KRS_VIS_NARROW_TEXT SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                               SQLCHAR *state, SQLINTEGER *native, SQLCHAR *msg,
                                               SQLSMALLINT bufLen, SQLSMALLINT *textLen)
{
    return Dll_OnKnownStack([=] { return API_Error(henv, hdbc, hstmt, state, native, msg, bufLen, textLen); });
}

// KRS_VIS_WIDE_TEXT exports the W forms only when KRS_UNICODE_BUILD is 1, and hides them in the
// other library.
KRS_VIS_WIDE_TEXT SQLRETURN SQL_API SQLErrorW(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                              SQLWCHAR *state, SQLINTEGER *native, SQLWCHAR *msg,
                                              SQLSMALLINT bufLen, SQLSMALLINT *textLen)
{
    // The output pointers are copied into the lambda, so the caller's buffers are written through
    // them on whichever thread runs the body.
    return Dll_OnKnownStack([=] { return API_ErrorW(henv, hdbc, hstmt, state, native, msg, bufLen, textLen); });
}

KRS_VIS_NARROW_TEXT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle,
                                                    SQLSMALLINT rec, SQLCHAR *state,
                                                    SQLINTEGER *native, SQLCHAR *msg,
                                                    SQLSMALLINT bufLen, SQLSMALLINT *textLen)
{
    return Dll_OnKnownStack([=] { return API_GetDiagRec(type, handle, rec, state, native, msg, bufLen, textLen); });
}

KRS_VIS_WIDE_TEXT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle,
                                                   SQLSMALLINT rec, SQLWCHAR *state,
                                                   SQLINTEGER *native, SQLWCHAR *msg,
                                                   SQLSMALLINT bufLen, SQLSMALLINT *textLen)
{
    return Dll_OnKnownStack([=] { return API_GetDiagRecW(type, handle, rec, state, native, msg, bufLen, textLen); });
}

KRS_VIS_NARROW_TEXT SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle,
                                                      SQLSMALLINT rec, SQLSMALLINT id,
                                                      SQLPOINTER value, SQLSMALLINT bufLen,
                                                      SQLSMALLINT *outLen)
{
    // The narrow form passes false, which selects the narrow descriptor table inside
    // API_GetDiagField.
    return Dll_OnKnownStack([=] { return API_GetDiagField(type, handle, rec, id, value, bufLen, outLen, false); });
}

KRS_VIS_WIDE_TEXT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle,
                                                     SQLSMALLINT rec, SQLSMALLINT id,
                                                     SQLPOINTER value, SQLSMALLINT bufLen,
                                                     SQLSMALLINT *outLen)
{
    // The wide form shares the same body and passes true, which selects the W table and the wide
    // text handling.
    return Dll_OnKnownStack([=] { return API_GetDiagField(type, handle, rec, id, value, bufLen, outLen, true); });
}

} // extern "C"
