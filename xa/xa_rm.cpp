// Resource-manager connections and monitor-thread contexts of the XA switch.
// The driver's own ODBC routines are called directly, never the exported
// names, so that no Driver Manager in the process can answer them.
#include "xa/xa_rm.h"

#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "platform/odbcinst.h"
#include "api/api_desc.h"
#include "odbc/env.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/startup.h"
#include "odbc/trace.h"
#include "platform/oswrap.h"
#include "util/connstr.h"
#include "util/strutil.h"
#include "xa/xa_switch.h"

namespace {
// The ODBC environment all resource-manager connections share.
struct XaSharedEnv {
    // Created by the first XA_EnvAcquire that finds none and freed by the XA_RmRelease that drops
    // the last user.
    SQLHENV henv = nullptr;
    // Raised by every XA_EnvAcquire, even one whose allocation fails, because it sets envHeld
    // first; XA_RmRelease lowers it once for each connection with envHeld.
    int32_t users = 0;
    OsLock lock;
};

XaSharedEnv &sharedEnv()
{
    // The object is allocated once and never deleted, so it is not destroyed with the other
    // statics.
    static XaSharedEnv *env = new XaSharedEnv();
    return *env;
}

thread_local XaThreadContext *t_context = nullptr;

// The size of a context's xaInfo field; it also bounds the data source name and the odbc.ini value
// that are read.
constexpr size_t kInfoMax = sizeof XaThreadContext::xaInfo;
} // namespace

int XA_ParseDsn(const char *xaInfo, char *out)
{
    out[0] = '\0';
    const char *pos = xaInfo;
    CstrPair pair;
    // Only the first pair whose key is DSN and which has a value decides the result; later pairs
    // are not looked at.
    while (CSTR_Next(&pos, &pair)) {
        char key[8];
        // Keys that do not fit the 8-byte copy are skipped, and the comparison is case-sensitive,
        // so "dsn" is not a match.
        if (!pair.value || !CSTR_KeyCopy(pair, key, sizeof key) || strcmp(key, "DSN") != 0)
            continue;
        // A faulty braced value fails the whole parse instead of moving on to another pair.
        if (pair.form == CSTR_UNCLOSED || pair.form == CSTR_TRAILING)
            return 0;
        char *dsn = CSTR_ValueDup(pair);
        if (!dsn)
            return 0;
        if (pair.form == CSTR_PLAIN)
            STR_RTrim(dsn);
        size_t n = strlen(dsn);
        // A name of n characters needs n + 1 bytes, so the longest name accepted has kInfoMax - 1
        // characters.
        if (n < kInfoMax)
            memcpy(out, dsn, n + 1);
        free(dsn);
        return n < kInfoMax ? 1 : 0;
    }
    return 0;
}

int XA_GetDsnXaInfo(const char *dsn, char *out, int length)
{
    if (!out || length <= 0)
        return 0;
    // Zeroing first leaves the strncpy result terminated, since it copies at most length - 1
    // characters.
    memset(out, 0, static_cast<size_t>(length));
    char value[kInfoMax] = "";
    int got = inst::SQLGetPrivateProfileString(dsn, "XaInfo", "", value, sizeof value, "odbc.ini");
    // For example, length 10 and a 10-character value answers 0, because the terminator has no
    // room.
    if (got >= length)
        return 0;
    strncpy(out, value, static_cast<size_t>(length) - 1);
    return 1;
}

int XA_EnvAcquire(XaRmConnection *rm)
{
    XaSharedEnv &e = sharedEnv();
    OsLockGuard guard(e.lock);
    ++e.users;
    rm->envHeld = true;
    // Later callers share the environment that already exists.
    if (e.henv)
        return 1;
    SQLHENV env = nullptr;
    if (!SQL_SUCCEEDED(API_AllocHandle(SQL_HANDLE_ENV, nullptr, &env)))
        return 0;
    // The ODBC version must be set on the environment before any connection handle is allocated
    // from it.
    if (!SQL_SUCCEEDED(CallODBC(&kApi_SetEnvAttr, env, static_cast<SQLINTEGER>(SQL_ATTR_ODBC_VERSION),
                                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), static_cast<SQLINTEGER>(0)))) {
        API_FreeHandle(SQL_HANDLE_ENV, env);
        return 0;
    }
    e.henv = env;
    return 1;
}

SQLHENV XA_EnvHandle()
{
    XaSharedEnv &e = sharedEnv();
    OsLockGuard guard(e.lock);
    return e.henv;
}

Conn *XA_RmConn(const XaRmConnection *rm)
{
    if (!rm || !rm->hdbc)
        return nullptr;
    return static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(rm->hdbc)));
}

int XA_RmConnect(XaRmConnection *rm, const char *xaInfo)
{
    SQLHENV env = XA_EnvHandle();
    if (!env || !SQL_SUCCEEDED(API_AllocHandle(SQL_HANDLE_DBC, env, &rm->hdbc))) {
        rm->hdbc = nullptr;
        return 0;
    }
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = CallODBC(&kApi_DriverConnect, rm->hdbc, static_cast<SQLHWND>(nullptr),
                            reinterpret_cast<SQLCHAR *>(const_cast<char *>(xaInfo)),
                            static_cast<SQLSMALLINT>(SQL_NTS), out,
                            static_cast<SQLSMALLINT>(sizeof out), &outLen,
                            static_cast<SQLUSMALLINT>(SQL_DRIVER_NOPROMPT), 'A');
    if (!SQL_SUCCEEDED(rc)) {
        API_FreeHandle(SQL_HANDLE_DBC, rm->hdbc);
        rm->hdbc = nullptr;
        return 0;
    }
    // On the failures below, hdbc stays connected in rm, and XA_RmRelease disconnects and frees
    // it.
    Conn *conn = XA_RmConn(rm);
    if (!conn)
        return 0;
    if (!conn->cn_xaCap) {
        TR_XaPrintf(0, "Agent does not support XA");
        return 0;
    }
    return 1;
}

void XA_RmRelease(XaRmConnection *rm)
{
    if (!rm)
        return;
    if (rm->hdbc) {
        CallODBC(&kApi_Disconnect, rm->hdbc);
        API_FreeHandle(SQL_HANDLE_DBC, rm->hdbc);
        rm->hdbc = nullptr;
    }
    if (rm->envHeld) {
        XaSharedEnv &e = sharedEnv();
        OsLockGuard guard(e.lock);
        // The environment is freed only when no connection holds it any more.
        if (--e.users == 0 && e.henv) {
            API_FreeHandle(SQL_HANDLE_ENV, e.henv);
            e.henv = nullptr;
        }
    }
    free(rm);
}

XaThreadContext *XA_ContextCreate(int32_t rmid, const char *xaInfo, XaRmConnection *rm)
{
    // calloc zeroes the context, so xaInfo stays terminated after the strncpy of at most kInfoMax
    // - 1 characters.
    auto *ctx = static_cast<XaThreadContext *>(calloc(1, sizeof(XaThreadContext)));
    if (!ctx)
        return nullptr;
    ctx->rmid = rmid;
    ctx->rm = rm;
    strncpy(ctx->xaInfo, xaInfo ? xaInfo : "", kInfoMax - 1);
    // The new context replaces the thread's current one without freeing it.
    t_context = ctx;
    return ctx;
}

void XA_ContextRelease(XaThreadContext *ctx)
{
    if (t_context == ctx)
        t_context = nullptr;
    free(ctx);
}

XaThreadContext *XA_ContextGet()
{
    return t_context;
}

XaThreadContext *XA_ContextFind(int32_t rmid, const char *xaInfo)
{
    XaThreadContext *ctx = XA_ContextGet();
    // Only the calling thread's context is searched; a null xaInfo matches any text.
    if (!ctx || ctx->rmid != rmid)
        return nullptr;
    if (xaInfo && strcmp(ctx->xaInfo, xaInfo) != 0)
        return nullptr;
    return ctx;
}
