// The scriptable fake back end.
#include "tests/fakes/fake_backend.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "odbc/contract/drv_connect_params.h"
#include "odbc/contract/err_report.h"
#include "odbc/conn.h"
#include "odbc/dispatch.h"
#include "odbc/handles.h"
#include "odbc/startup.h"

namespace {

// The fake that every F_ function answers for. The last one constructed wins. It is atomic because
// the driver may call in from other threads.
std::atomic<FakeBackend *> g_active{nullptr};
// The driver's global binding as it was before FakeBindDriver, kept for FakeRestoreDriverBinding.
DrvBinding g_savedDriverBinding;

// Logs the call, then returns the hook's result when a hook is set and the scripted results[slot]
// otherwise. With no live fake it returns ERR_GENERAL and logs nothing.
int Answer(int slot, int handle, const std::function<int(int)> &hook)
{
    FakeBackend *f = FakeBackend::Active();
    if (!f)
        return ERR_GENERAL;
    f->Log(slot, handle);
    return hook ? hook(handle) : f->results[slot];
}

int F_GetInfo(int h, int, void *, int16_t, int16_t *) { return Answer(FS_GETINFO, h, nullptr); }
int F_SetOption(int h, int, void *) { return Answer(FS_SETOPTION, h, nullptr); }
// Pending texts are handed over as a calloc'd array of strdup'd strings, which this code does not
// free. The list is then cleared, so two pending errors give count 2 once and 0 afterwards.
int F_GetErrors(int h, ErrReport *out)
{
    FakeBackend *f = FakeBackend::Active();
    int rc = Answer(FS_GETERRORS, h, nullptr);
    // A failing rc or a null out returns before pendingErrors is touched, so the texts stay
    // queued.
    if (rc != 0 || !out)
        return rc;
    *out = ErrReport{};
    if (f->pendingErrors.empty())
        return 0;
    out->firstNative = f->pendingNative;
    out->count = static_cast<uint32_t>(f->pendingErrors.size());
    out->texts = static_cast<char **>(std::calloc(out->count, sizeof(char *)));
    for (uint32_t i = 0; i < out->count; ++i)
        out->texts[i] = strdup(f->pendingErrors[i].c_str());
    f->pendingErrors.clear();
    return 0;
}
int F_EnvOpen(const void *, int *out)
{
    int rc = Answer(FS_ENVOPEN, 0, nullptr);
    // An environment id is drawn only on success, so failed opens use up no ids.
    if (rc == 0 && out)
        *out = FakeBackend::Active()->NextEnv();
    return rc;
}
int F_EnvClose(int env) { return Answer(FS_ENVCLOSE, env, nullptr); }
int F_Connect(int env, DrvConnectParams *params, int *out)
{
    // The user is recorded before Answer, so even a scripted failure leaves it readable. Null
    // params or a null user are recorded as "".
    if (FakeBackend *f = FakeBackend::Active())
        f->connectUser = params && params->user ? params->user : "";
    int rc = Answer(FS_CONNECT, env, nullptr);
    if (rc == 0 && out)
        *out = FakeBackend::Active()->NextConn();
    return rc;
}
int F_Disconnect(int conn)
{
    FakeBackend *f = FakeBackend::Active();
    return Answer(FS_DISCONNECT, conn, f ? f->onDisconnect : nullptr);
}
int F_AllocStmt(int conn, int *out)
{
    FakeBackend *f = FakeBackend::Active();
    if (!f)
        return ERR_GENERAL;
    f->Log(FS_ALLOCSTMT, conn);
    // The hook receives out itself, so it chooses the statement id; both results[] and NextStmt
    // are bypassed.
    if (f->onAllocStmt)
        return f->onAllocStmt(conn, out);
    int rc = f->results[FS_ALLOCSTMT];
    if (rc == 0 && out)
        *out = f->NextStmt();
    return rc;
}
int F_FreeStmt(int stmt)
{
    FakeBackend *f = FakeBackend::Active();
    return Answer(FS_FREESTMT, stmt, f ? f->onFreeStmt : nullptr);
}
void NoteText(const char *sql)
{
    // A null statement text is recorded as "<null>" so the entry still counts.
    if (FakeBackend *f = FakeBackend::Active())
        f->texts.push_back(sql ? sql : "<null>");
}
int F_Prepare(int stmt, const char *sql, const CursorOptions *, int, DrvCursorServed *)
{
    NoteText(sql);
    return Answer(FS_PREPARE, stmt, nullptr);
}
int F_Execute(int stmt, const CursorOptions *) { return Answer(FS_EXECUTE, stmt, nullptr); }
int F_Fetch(int stmt, uint16_t, RowBlock *) { return Answer(FS_FETCH, stmt, nullptr); }
int F_CloseCursor(int stmt)
{
    FakeBackend *f = FakeBackend::Active();
    return Answer(FS_CLOSECURSOR, stmt, f ? f->onCloseCursor : nullptr);
}
int F_Commit(int conn)
{
    FakeBackend *f = FakeBackend::Active();
    return Answer(FS_COMMIT, conn, f ? f->onCommit : nullptr);
}
int F_Rollback(int conn)
{
    FakeBackend *f = FakeBackend::Active();
    return Answer(FS_ROLLBACK, conn, f ? f->onRollback : nullptr);
}
int F_ExecDirect(int stmt, const CursorOptions *, const char *sql, RowBlock *, int16_t, const ParamTypeDesc *)
{
    NoteText(sql);
    return Answer(FS_EXECDIRECT, stmt, nullptr);
}
int F_Cancel(int stmt)
{
    FakeBackend *f = FakeBackend::Active();
    return Answer(FS_CANCEL, stmt, f ? f->onCancel : nullptr);
}

} // namespace

FakeBackend::FakeBackend()
{
    table_.GetInfo = F_GetInfo;
    table_.SetOption = F_SetOption;
    table_.GetErrors = F_GetErrors;
    table_.EnvOpen = F_EnvOpen;
    table_.EnvClose = F_EnvClose;
    table_.Connect = F_Connect;
    table_.Disconnect = F_Disconnect;
    table_.AllocStmt = F_AllocStmt;
    table_.FreeStmt = F_FreeStmt;
    table_.Prepare = F_Prepare;
    table_.Execute = F_Execute;
    table_.Fetch = F_Fetch;
    table_.CloseCursor = F_CloseCursor;
    table_.Commit = F_Commit;
    table_.Rollback = F_Rollback;
    table_.ExecDirect = F_ExecDirect;
    table_.Cancel = F_Cancel;
    // Construction makes this instance the active one and replaces any fake already active.
    g_active.store(this);
}

FakeBackend::~FakeBackend()
{
    FakeBackend *self = this;
    // The pointer is cleared only if it still points here, so destroying an older fake leaves a
    // newer one active.
    g_active.compare_exchange_strong(self, nullptr);
}

FakeBackend *FakeBackend::Active() { return g_active.load(); }

void FakeBackend::Log(int slot, int handle)
{
    // calls_ is shared with driver threads, so every read and write of it takes m_.
    std::lock_guard<std::mutex> g(m_);
    calls_.push_back({slot, handle});
}

std::vector<FakeCall> FakeBackend::Calls() const
{
    std::lock_guard<std::mutex> g(m_);
    // The result is a copy taken under the lock, which the caller can walk while calls keep
    // arriving.
    return calls_;
}

int FakeBackend::Count(int slot) const
{
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (const FakeCall &c : calls_)
        n += c.slot == slot;
    return n;
}

void FakeBackend::ClearCalls()
{
    std::lock_guard<std::mutex> g(m_);
    calls_.clear();
}

// Under the API lock the handle is looked up and must be a connection. The fake is then bound as
// its thread-safe driver, and an environment is opened and connected through the fake's own table.
// Those two calls are logged and hand out the ids stored on the connection. Any failure returns
// false before the state becomes CONN_CONNECTED.
bool FakeConnect(SQLHDBC hdbc, FakeBackend &fake)
{
    PL_CsGuard api(API_Lock());
    auto *conn = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(hdbc)));
    if (!conn || conn->typeTag != CONN_TAG)
        return false;
    conn->binding.flags = DRVB_THREAD_SAFE;
    conn->binding.ops = fake.Table();
    Core_SetThreadSafety(&conn->binding);
    int server = 0, drvConn = 0;
    if (fake.Table()->EnvOpen(nullptr, &server) != 0)
        return false;
    if (fake.Table()->Connect(server, nullptr, &drvConn) != 0)
        return false;
    conn->serverHandle = static_cast<uint32_t>(server);
    conn->drvConn = static_cast<uint32_t>(drvConn);
    conn->state = CONN_CONNECTED;
    return true;
}

void FakeBindDriver(FakeBackend &fake)
{
    // FakeRestoreDriverBinding puts back the binding saved here by the latest call.
    g_savedDriverBinding = DriverBinding;
    DriverBinding.flags = DRVB_THREAD_SAFE;
    DriverBinding.ops = fake.Table();
}

void FakeRestoreDriverBinding() { DriverBinding = g_savedDriverBinding; }
