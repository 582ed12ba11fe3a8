// The handle layer's start-up and shut-down steps, and the setup exports.
#include "odbc/startup.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "odbc/conn.h"
#include "odbc/dispatch.h"
#include "odbc/env.h"
#include "odbc/handles.h"
#include "odbc/resources.h"
#include "odbc/trace.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "util/log.h"
#include "util/strutil.h"

HandleTable EnvTable;
HandleTable ConnTable;
HandleTable StmtTable;
HandleTable DescTable;
DrvBinding DriverBinding;
DriverRecord Driver;

namespace {

// Each lock is null until Core_Init creates it, and DeleteLocks sets all three back to null so
// that a later Core_Init makes them afresh.
CoreLocks g_locks;
std::atomic<bool> g_initialised{false};
std::atomic<const char *> g_startupFailure{nullptr};
// Starts at -2, which Dll_MessageBox turns into a box with no owner; a null owner suppresses boxes
// altogether.
void *g_ownerWindow = reinterpret_cast<void *>(static_cast<intptr_t>(-2));
LogSink *g_traceSink;

const char kSetupKey[] = "SOFTWARE\\Kestrune Software\\%s";

void DeleteLocks()
{
    delete g_locks.api;
    delete g_locks.connect;
    delete g_locks.backend;
    g_locks = CoreLocks{};
}

} // namespace

const CoreLocks &Core_Locks() { return g_locks; }

bool Core_IsInitialised() { return g_initialised.load(); }

const char *Core_StartupFailure() { return g_startupFailure.load(); }

int Core_Init()
{
    if (g_initialised.load())
        return 0;
    // Locks kept by a shut-down that found calls still running are reused.
    if (!g_locks.api)
        g_locks.api = new (std::nothrow) PL_CriticalSection;
    if (!g_locks.connect)
        g_locks.connect = new (std::nothrow) PL_CriticalSection;
    if (!g_locks.backend)
        g_locks.backend = new (std::nothrow) PL_CriticalSection;
    // A failed allocation keeps the locks already made, and the next Core_Init reuses them instead
    // of creating new ones.
    if (!g_locks.api || !g_locks.connect || !g_locks.backend)
        return -1;
    HandleTable *tables[] = {&EnvTable, &ConnTable, &StmtTable, &DescTable};
    const uint32_t values[] = {0x0DBC0001, 0x0DBC0002, 0x0DBC0003, 0x0DBC0004};
    // Every table is initialised before any lock is enabled; a failure in either loop returns -1
    // with g_initialised still false.
    for (int i = 0; i < 4; ++i)
        if (HT_Init(tables[i], values[i]) != 0)
            return -1;
    for (HandleTable *t : tables)
        if (HT_EnableLock(t) != 0)
            return -1;
    // The failure text is cleared before the flag is set, so a caller that sees the library
    // initialised does not also see an old failure.
    g_startupFailure.store(nullptr);
    g_initialised.store(true);
    return 0;
}

int Core_Shutdown(ShutdownMode mode)
{
    // A later shut-down also frees what an earlier one had to leave behind.
    if ((!g_initialised.load() && !Driver.envs) || !g_locks.api)
        return 0;
    {
        PL_CsGuard api(*g_locks.api);
        // Environments are taken newest first. The loop needs EnvrFree to take the head off
        // Driver.envs, or the same environment would come back. It stops at the first environment
        // with a busy connection, which leaves that one and every older one allocated.
        while (Driver.envs) {
            Envr *env = Driver.envs;
            if (EnvrHasBusyConn(env))
                break;
            // At process exit CLOSE_DETACH keeps the back end out, while a full shut-down closes
            // through it.
            EnvrClose(env, mode == SHUTDOWN_EXIT ? CLOSE_DETACH : CLOSE_NORMAL);
            EnvrFree(env);
        }
        // Cleared even when environments remain; the test at the top still lets a later shut-down
        // run while Driver.envs is non-null.
        g_initialised.store(false);
    }
    // A call still running (or waiting for the API lock) keeps the locks and
    // tables it uses; they stay until the process ends.
    if (API_CallsInFlight() == 0 && !Driver.envs) {
        DeleteLocks();
        HT_Destroy(&StmtTable);
        HT_Destroy(&ConnTable);
        HT_Destroy(&EnvTable);
        HT_Destroy(&DescTable);
    }
    return 0;
}

void *Dll_OwnerWindow() { return g_ownerWindow; }
void Dll_SetOwnerWindow(void *window) { g_ownerWindow = window; }

int Dll_MessageBox(const char *text, const char *caption, uint32_t style)
{
    void *owner = g_ownerWindow;
    if (!owner)
        return 0;
    if (owner == reinterpret_cast<void *>(static_cast<intptr_t>(-2)))
        owner = nullptr;
    return PL_MessageBox(owner, text, caption, style);
}

void Dll_ShowMessage(const char *text, uint32_t style)
{
    char caption[200];
    RES_LoadString(IDS_CAPTION, caption, sizeof caption);
    Dll_MessageBox(text, caption, style);
}

int Dll_CheckWindows()
{
    uint32_t v = PL_GetVersion();
    // Answers -1 only when the value is above 0x80000000 and its low byte is 3 or less; any other
    // value passes.
    if (v > 0x80000000u && (v & 0xFF) <= 3)
        return -1;
    return 0;
}

namespace {
// A box of the started driver: a line at ERROR of its log.
void LogMessageBox(const char *caption, const char *text)
{
    LOG_Printf(LOG_LEVEL_ERROR, "startup", __LINE__, "%s: %s", caption, text);
}
} // namespace

void Dll_AttachLogSinks()
{
    FILE *stream = TR_Stream(TR_KIND_ODBC);
    // The sink is opened once, so a second attach while the trace is open keeps the first sink.
    if (stream && !g_traceSink)
        g_traceSink = LOG_OpenStream(stream, LOG_LEVEL_DEBUG, LOG_CATEGORY_ALL,
                                     LOG_STYLE_DATE | LOG_STYLE_TIME);
    // Without a trace the log's lines go nowhere: never to the application's
    // standard error.  Message boxes become log lines too.
    LOG_OpenRing();
    PL_SetMessageBoxWriter(LogMessageBox);
}

void Dll_CloseLogSinks()
{
    if (g_traceSink) {
        LOG_Close(g_traceSink);
        // LOG_Close ends the sink's output, and the record itself is then released with free. The
        // pointer is cleared so that a repeated close does nothing.
        std::free(g_traceSink);
        g_traceSink = nullptr;
    }
}

bool Dll_AttachFailed(int id)
{
    char text[200];
    RES_LoadString(id, text, sizeof text);
    Dll_ShowMessage(text, PL_MB_ICONEXCLAMATION);
    // Keeps the table's own string rather than text, because the local buffer ends with this call
    // while Core_StartupFailure is read later.
    g_startupFailure.store(RES_String(id));
    return false;
}

int Setup_GetRegString(const char *subkey, const char *name, const char *dflt, char *buf,
                       int size)
{
    if (!buf || size <= 0)
        return 0;
    char driverName[128];
    RES_LoadString(IDS_DRIVER_NAME, driverName, sizeof driverName);
    char key[512];
    // The driver name picks the key, so the ANSI and Unicode builds read different keys; snprintf
    // cuts an over-long key instead of overflowing it.
    std::snprintf(key, sizeof key, kSetupKey, driverName);
    if (subkey && *subkey) {
        // Each strncat bound leaves room for the NUL, so subkey is cut when the key would pass 511
        // characters.
        std::strncat(key, "\\", sizeof key - std::strlen(key) - 1);
        std::strncat(key, subkey, sizeof key - std::strlen(key) - 1);
    }
    PL_HKEY k = nullptr;
    if (PL_RegOpenKey(PL_HKEY_LOCAL_MACHINE, key, &k) == PL_ERROR_SUCCESS) {
        uint32_t type = 0;
        uint32_t got = static_cast<uint32_t>(size);
        long rc = PL_RegQueryValue(k, name, &type, buf, &got);
        PL_RegCloseKey(k);
        // A value of any other type, or a failed read, falls back to the default.
        if (rc == PL_ERROR_SUCCESS && type == PL_REG_SZ)
            return static_cast<int>(got);
    }
    return STR_CopyCut(buf, size, dflt ? dflt : "");
}

extern "C" {

int GetSetupDatabase(char *buf, int size)
{
    RES_LoadString(IDS_DRIVER_NAME, buf, size);
    return 1;
}

int GetSetupRegistry(char *buf, int size)
{
    if (!buf || size <= 0)
        return 1;
    char name[128];
    RES_LoadString(IDS_DRIVER_NAME, name, sizeof name);
    char key[256];
    int n = std::snprintf(key, sizeof key, kSetupKey, name);
    if (n < 0)
        n = 0;
    STR_CopyCut(buf, size, key);
    return 1;
}

} // extern "C"
