// CallODBC: the one road of every ODBC call into the driver.
#include "odbc/dispatch.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "odbc/conn.h"
#include "odbc/diag.h"
#include "odbc/diagfield.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/startup.h"
#include "odbc/trace.h"
#include "odbc/turn.h"
#include "util/callscope.h"
#include "util/codepage.h"
#include "util/log.h"
#include "platform/sysinfo.h"

namespace {

std::atomic<int> g_inFlight{0};
std::atomic<int> g_threadSafe{-1};  // -1 until the first connection opens

// Counts a dispatcher call for as long as it runs.
struct InFlight {
    InFlight() { g_inFlight.fetch_add(1); }
    ~InFlight() { g_inFlight.fetch_sub(1); }
};

const char *const kHandleNames[] = {"", "", "hEnv", "hDbc", "hStmt", "hDesc"};

HandleTable *TableOf(int kind)
{
    switch (kind) {
    case HK_ENV: return &EnvTable;
    case HK_DBC: return &ConnTable;
    case HK_STMT: return &StmtTable;
    case HK_DESC: return &DescTable;
    default: return nullptr;
    }
}

const uint32_t kTags[] = {0, 0, ENVR_TAG, CONN_TAG, STMT_TAG, DESC_TAG};

// The connection whose call lock covers the object.
Conn *OwnerOf(void *object, int kind)
{
    switch (kind) {
    case HK_DBC: return static_cast<Conn *>(object);
    case HK_STMT: return static_cast<Stmt *>(object)->conn;
    case HK_DESC: return DescConn(static_cast<Desc *>(object));
    default: return nullptr;
    }
}

void TraceHead(const ApiDescriptor *d, const ApiArgs &args)
{
    unsigned long tid = PL_ThreadId();
    if (d->kind == HK_NONE)
        TR_Printf("\n[%lX] SQL%s", tid, d->name);
    else
        TR_Printf("\n[%lX] SQL%s %s=%lX", tid, d->name, kHandleNames[d->kind],
                  static_cast<unsigned long>(static_cast<uint32_t>(args.v[0])));
    if (d->format && *d->format) {
        char line[251];
        int first = d->kind == HK_NONE ? 0 : 1;
        API_FormatArgs(d->format, args.v + first, args.n - first, line, sizeof line);
        TR_Printf("%s", line);
    }
}

// The answer of a call whose implementation let an exception out: the
// queued texts give way to ERR_MEMORY_ALLOCATION (HY001) when what is null
// (std::bad_alloc), else to an ERR_GENERAL (S1000, HY000) record naming what;
// SQL_ERROR.
// A call on no handle leaves the text for the thread's next diagnostic read;
// a reader of diagnostics leaves what it reads as it was.
SQLRETURN Caught(const ApiDescriptor *d, void *object, const char *what)
{
    LOG_Printf(LOG_LEVEL_ERROR, "dispatch", __LINE__, "SQL%s: %s", d->name, what ? what : "out of memory");
    HandleHead *h = object ? HandleHeadOf(object, d->kind) : nullptr;
    if (h && !d->clear)
        return SQL_ERROR;
    if (!h) {
        DIAG_NoteDispatchFailure(what ? "Internal error: the call failed with an exception"
                                      : "Memory allocation error: the call could not get the memory it needs");
        return SQL_ERROR;
    }
    ERR_FreeMsgs(&h->diag);
    h->diag.errNum = what ? ERR_GENERAL : ERR_MEMORY_ALLOCATION;
    if (what) {
        char msg[512];
        std::snprintf(msg, sizeof msg, "Internal error: %.400s[SQLSTATE:S1000]", what);
        ERR_Push(&h->diag, msg, 0);
    }
    return SQL_ERROR;
}

// Runs the call's implementation; no exception goes past it (Caught).
SQLRETURN RunImpl(const ApiDescriptor *d, void *object, const ApiArgs &args)
{
    try {
        return d->impl(object, args, d);
    } catch (const std::bad_alloc &) {
        return Caught(d, object, nullptr);
    } catch (const std::exception &e) {
        return Caught(d, object, e.what());
    } catch (...) {
        return Caught(d, object, "an exception that is not a std::exception");
    }
}

// Runs a function that reads diagnostics on a connection that is inside a
// call on another handle: under the API lock only, so that the diagnostics
// being read are neither replaced by a sequence error nor made to wait.
SQLRETURN RunReader(const ApiDescriptor *d, void *object, const ApiArgs &args)
{
    return RunImpl(d, object, args);
}

// API lock held, the connection occupied: whether the call answers at once
// (its answer in *answer) rather than waiting for its turn.  A call from the
// thread inside the connection never waits for itself: SQL_STILL_EXECUTING on
// the handle of the running call, ERR_FUNCTION_SEQUENCE (S1010) for other calls.  A statement with
// asynchronous execution on answers SQL_STILL_EXECUTING while it runs;
// diagnostic readers of other handles read at once.
bool AnswerWithoutWaiting(const ApiDescriptor *d, void *object, HandleHead *head, Conn *conn,
                          const ApiArgs &args, SQLRETURN *answer)
{
    HandleHead *busy = conn->busy.load();
    if (TURN_HeldByCaller(conn)) {
        if (busy == head && (d->kind != HK_DBC || !d->clear)) {
            *answer = SQL_STILL_EXECUTING;
        } else if (!d->clear) {
            *answer = RunReader(d, object, args);
        } else {
            head->diag.errNum = ERR_FUNCTION_SEQUENCE;
            *answer = SQL_ERROR;
        }
        return true;
    }
    if (busy == head && d->kind == HK_STMT && static_cast<Stmt *>(object)->asyncEnable) {
        *answer = SQL_STILL_EXECUTING;
        return true;
    }
    if (!d->clear && busy != head) {
        *answer = RunReader(d, object, args);
        return true;
    }
    return false;
}

} // namespace

PL_CriticalSection &API_Lock() { return *Core_Locks().api; }
PL_CriticalSection &API_ConnectLock() { return *Core_Locks().connect; }
PL_CriticalSection &API_BackendLock() { return *Core_Locks().backend; }

void Core_SetThreadSafety(const DrvBinding *binding)
{
    int expected = -1;
    int value = binding && (binding->flags & DRVB_THREAD_SAFE) ? 1 : 0;
    g_threadSafe.compare_exchange_strong(expected, value);
}

bool Core_ThreadSafe() { return g_threadSafe.load() == 1; }

void Core_ResetThreadSafety() { g_threadSafe.store(-1); }

int API_CallsInFlight() { return g_inFlight.load(); }

const char *API_ResultName(SQLRETURN rc)
{
    switch (rc) {
    case SQL_SUCCESS: return "SUCCESS";
    case SQL_SUCCESS_WITH_INFO: return "SUCCESS_WITH_INFO";
    case SQL_STILL_EXECUTING: return "STILL_EXECUTING";
    case SQL_NEED_DATA: return "NEED_DATA";
    case SQL_NO_DATA: return "NO_DATA_FOUND";
    case SQL_INVALID_HANDLE: return "INVALID_HANDLE";
    case SQL_ERROR: return "ERROR";
    default: return "UNKNOWN_ERROR";
    }
}

namespace {

// One conversion of a trace format: its text from '%' to the letter, its
// length modifiers and its letter ('\0' when the format ends first).
struct Conversion {
    char fmt[32];
    int longs = 0;
    bool isShort = false;
    char conv = '\0';
};

// Reads the conversion that starts at p (its '%'): flags, width, precision,
// length, letter.  Returns the position after it.
const char *ReadConversion(const char *p, Conversion *c)
{
    const char *start = p++;
    while (*p && std::strchr("-+ #0", *p))
        ++p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    while (*p == 'l' || *p == 'h') {
        if (*p == 'l')
            ++c->longs;
        else
            c->isShort = true;
        ++p;
    }
    c->conv = *p;
    if (!c->conv)
        return p;
    ++p;
    size_t fmtLen = static_cast<size_t>(p - start);
    if (fmtLen >= sizeof c->fmt)
        fmtLen = sizeof c->fmt - 1;
    std::memcpy(c->fmt, start, fmtLen);
    c->fmt[fmtLen] = '\0';
    return p;
}

// Formats one argument by its conversion into piece; what snprintf returns.
int FormatValue(const Conversion &c, uint64_t v, char *piece, size_t size)
{
    const char *fmt = c.fmt;
    switch (c.conv) {
    case 'd':
    case 'i':
        if (c.longs)
            return std::snprintf(piece, size, fmt, static_cast<long>(v));
        if (c.isShort)
            return std::snprintf(piece, size, fmt, static_cast<int>(static_cast<short>(v)));
        return std::snprintf(piece, size, fmt, static_cast<int>(v));
    case 'u':
    case 'x':
    case 'X':
    case 'o':
        if (c.longs)
            return std::snprintf(piece, size, fmt, static_cast<unsigned long>(v));
        if (c.isShort)
            return std::snprintf(piece, size, fmt, static_cast<unsigned>(static_cast<unsigned short>(v)));
        return std::snprintf(piece, size, fmt, static_cast<unsigned>(v));
    case 'p':
        return std::snprintf(piece, size, fmt, reinterpret_cast<void *>(static_cast<uintptr_t>(v)));
    case 'c':
        return std::snprintf(piece, size, fmt, static_cast<int>(v));
    default:
        // Not an argument conversion this driver's formats use: copy as is.
        return std::snprintf(piece, size, "%s", fmt);
    }
}

}  // namespace

void API_FormatArgs(const char *format, const uint64_t *values, int count, char *out, size_t size)
{
    if (size == 0)
        return;
    size_t used = 0;
    int next = 0;
    out[0] = '\0';
    auto append = [&](const char *text, size_t len) {
        if (used + 1 >= size)
            return;
        size_t room = size - 1 - used;
        if (len > room)
            len = room;
        std::memcpy(out + used, text, len);
        used += len;
        out[used] = '\0';
    };
    for (const char *p = format; *p && used + 1 < size;) {
        if (*p != '%') {
            const char *q = std::strchr(p, '%');
            size_t len = q ? static_cast<size_t>(q - p) : std::strlen(p);
            append(p, len);
            p += len;
            continue;
        }
        if (p[1] == '%') {
            append("%", 1);
            p += 2;
            continue;
        }
        Conversion c;
        p = ReadConversion(p, &c);
        if (!c.conv)
            break;
        uint64_t v = next < count ? values[next] : 0;
        ++next;
        char piece[64];
        const int n = FormatValue(c, v, piece, sizeof piece);
        if (n > 0)
            append(piece, static_cast<size_t>(n) < sizeof piece ? static_cast<size_t>(n) : sizeof piece - 1);
    }
}

int FindFailoverMsg(const ErrMsg *first)
{
    for (const ErrMsg *m = first; m; m = m->next) {
        if (!m->text)
            continue;
        if (std::strstr(m->text, "Failover completed."))
            return ERR_FAILOVER_COMPLETED;
        if (std::strstr(m->text, "Failover aborted."))
            return ERR_FAILOVER_ABORTED;
    }
    return 0;
}

SQLRETURN NotifyFailover(Conn *conn, int kind, SQLRETURN result)
{
    if (!conn || !conn->failoverCallback)
        return result;
    HandleHead *h = kind == HK_DBC ? conn : conn->busy.load();
    if (!h)
        return result;
    int event = 0;
    SQLRETURN changed = result;
    if (h->diag.errNum == ERR_FAILOVER_COMPLETED) {
        event = 16;
        changed = SQL_SUCCESS_WITH_INFO;
    } else if (h->diag.errNum == ERR_FAILOVER_ABORTED) {
        event = 17;
        changed = SQL_ERROR;
    } else if (h->diag.head) {
        int found = FindFailoverMsg(h->diag.head);
        if (found == ERR_FAILOVER_COMPLETED)
            event = 16;
        else if (found == ERR_FAILOVER_ABORTED)
            event = 17;
        if (found)
            changed = SQL_ERROR;
    }
    if (event)
        conn->failoverCallback(event, conn->failoverContext, nullptr);
    // Only a failed call takes the notice's result: a call that succeeded,
    // returned data or needs data keeps its own.
    return result == SQL_ERROR ? changed : result;
}

SQLRETURN API_Unsupported(void *object, const ApiArgs &, const ApiDescriptor *d)
{
    HandleHead *h = HandleHeadOf(object, d->kind);
    if (h && d->clear)
        h->diag.errNum = ERR_FUNCTION_NOT_SUPPORTED;
    if (TR_IsOn())
        TR_Printf("SQL%s: not supported by this driver", d->name);
    return SQL_ERROR;
}

SQLRETURN API_OutOfMemory(void *object, const ApiArgs &, const ApiDescriptor *d)
{
    if (HandleHead *h = HandleHeadOf(object, d->kind))
        h->diag.errNum = ERR_MEMORY_ALLOCATION;
    return SQL_ERROR;
}

SQLRETURN API_InvalidText(void *object, const ApiArgs &, const ApiDescriptor *d)
{
    if (HandleHead *h = HandleHeadOf(object, d->kind)) {
        ERR_Push(&h->diag, "The statement text is not valid UTF-16: it holds a lone surrogate[SQLSTATE:22021]", 0);
        h->diag.errNum = ERR_CHARACTER_NOT_IN_REPERTOIRE;
    }
    return SQL_ERROR;
}

SQLRETURN API_InvalidCodeSetText(void *object, const ApiArgs &args, const ApiDescriptor *d)
{
    HandleHead *h = HandleHeadOf(object, d->kind);
    if (!h)
        return SQL_ERROR;
    const char *text = ApiUnpack<const char *>(args.v[1]);
    const int64_t n = static_cast<int64_t>(args.v[2]);
    int64_t at = 0;
    if (text)
        CP_AnsiCheck(text, n == SQL_NTS ? static_cast<int64_t>(std::strlen(text)) : n, &at);
    char msg[200];
    std::snprintf(msg, sizeof msg,
                  "The statement text is not valid text in the code set %s: byte 0x%02X at offset %lld[SQLSTATE:22021]",
                  CP_AnsiCodeset(), text ? static_cast<unsigned>(static_cast<unsigned char>(text[at])) : 0u,
                  static_cast<long long>(at));
    ERR_Push(&h->diag, msg, 0);
    h->diag.errNum = ERR_CHARACTER_NOT_IN_REPERTOIRE;
    return SQL_ERROR;
}

namespace {

// A call that cleared its handle's diagnostics and failed without posting a
// record gets one: S1000 (HY000) saying so, and a log line naming the call.
void PostMissingRecord(const ApiDescriptor *d, HandleHead *head, SQLRETURN rc)
{
    if (rc != SQL_ERROR || !d->clear || !head || DiagCount(&head->diag) != 0)
        return;
    LOG_Printf(LOG_LEVEL_ERROR, "dispatch", __LINE__, "SQL%s answered SQL_ERROR without a diagnostic record",
               d->name);
    char text[160];
    std::snprintf(text, sizeof text,
                  "[Driver]SQL%s failed without a diagnostic of its own (an internal error of the driver)"
                  "[SQLSTATE:S1000]",
                  d->name);
    ERR_Push(&head->diag, text, 0);
}

// Whether the call's arguments do not fit its entry: a handle kind outside the
// table, no handle, or another count than the entry takes.
bool Malformed(const ApiDescriptor *d, const ApiArgs &args)
{
    const int kind = d->kind;
    if (kind < HK_NONE || kind > HK_DESC || (kind != HK_NONE && args.n < 1))
        return true;
    return d->arity >= 0 && d->arity != args.n - (kind == HK_NONE ? 0 : 1);
}

// The call's handle, its head and the connection whose turn the call has.
struct Turned {
    void *object = nullptr;
    HandleHead *head = nullptr;
    Conn *conn = nullptr;
};

// API lock held: waits for the connection's turn (the lock is let go while
// waiting); TURN_GIVEN, TURN_CANCELLED or another outcome.
int WaitForTurn(int kind, uint32_t handle, Conn *conn)
{
    TurnWaiter waiter;
    waiter.conn = conn;
    waiter.kind = kind;
    waiter.handle = handle;
    return TURN_Wait(&waiter);
}

// API lock held: until the call has the connection's turn, looks the handle up
// (again after every wait) and takes the turn or waits for it.  false when the
// call ends here, with its result in *answer: SQL_INVALID_HANDLE, an
// environment call run at once, an answer given without waiting, a cancelled
// wait.
bool TakeTurn(const ApiDescriptor *d, const ApiArgs &args, Turned *t, SQLRETURN *answer)
{
    const int kind = d->kind;
    const uint32_t handle = static_cast<uint32_t>(args.v[0]);
    for (bool given = false;;) {
        t->object = HT_Lookup(TableOf(kind), handle);
        t->head = t->object ? HandleHeadOf(t->object, kind) : nullptr;
        const bool valid = t->head && t->head->typeTag == kTags[kind];
        Conn *owner = valid ? OwnerOf(t->object, kind) : nullptr;
        if (given && (!owner || owner != t->conn)) {
            TURN_End(t->conn);  // the handle went while the call waited
            given = false;
        }
        if (!valid) {
            *answer = SQL_INVALID_HANDLE;
            return false;
        }
        if (kind == HK_ENV) {
            if (d->clear)
                ERR_Clear(&t->head->diag);
            *answer = RunImpl(d, t->object, args);
            PostMissingRecord(d, t->head, *answer);
            return false;
        }
        t->conn = owner;
        if (!t->conn || t->conn->typeTag != CONN_TAG) {
            *answer = SQL_INVALID_HANDLE;
            return false;
        }
        if (given) {
            TURN_Mark(t->conn, t->head);
            return true;
        }
        if (TURN_TryTake(t->conn, t->head))
            return true;
        if (AnswerWithoutWaiting(d, t->object, t->head, t->conn, args, answer))
            return false;
        const int outcome = WaitForTurn(kind, handle, t->conn);
        if (outcome == TURN_CANCELLED) {
            *answer = SQL_ERROR;
            return false;
        }
        given = outcome == TURN_GIVEN;
    }
}

// The call has its turn, the API lock is let go: runs it under the
// connection's call lock (and the back-end lock unless the back end is
// thread-safe), tells a failover callback of a failed call, then gives the
// turn back, or forgets the connection when the call freed it.
SQLRETURN RunInTurn(const ApiDescriptor *d, const ApiArgs &args, const Turned &t, bool threadSafe)
{
    Conn *conn = t.conn;
    if (d->clear)
        ERR_Clear(&t.head->diag);
    SQLRETURN r;
    {
        // Released in reverse order: the back-end lock, then the call lock.
        PL_CriticalSection &backend = API_BackendLock();
        PL_CallLockGuard call(conn->callLock);
        PL_CsLock backendHeld(threadSafe ? nullptr : &backend);
        r = RunImpl(d, t.object, args);
    }
    PostMissingRecord(d, t.head, r);

    if (d->kind == HK_DBC && conn->typeTag == FREED_TAG) {
        {
            PL_CsGuard held(API_Lock());
            TURN_Forget(conn);
        }
        ConnRelease(conn);
        return r;
    }
    if (r != SQL_SUCCESS && conn->failoverCallback && d->clear)
        r = NotifyFailover(conn, d->kind, r);
    TURN_End(conn);
    return r;
}

// A well-formed call: under the API lock, runs a call on no handle at once,
// else takes its connection's turn and runs it there.
SQLRETURN Dispatch(const ApiDescriptor *d, const ApiArgs &args)
{
    PL_CsLock api(&API_Lock());
    if (!Core_IsInitialised()) {
        DIAG_NoteStartupFailure();
        return SQL_ERROR;
    }
    if (d->kind == HK_NONE)
        return RunImpl(d, nullptr, args);
    Turned t;
    SQLRETURN answer = SQL_ERROR;
    if (!TakeTurn(d, args, &t, &answer))
        return answer;
    const bool threadSafe = Core_ThreadSafe();
    api.Leave();
    return RunInTurn(d, args, t, threadSafe);
}

}  // namespace

SQLRETURN CallODBCPacked(const ApiDescriptor *d, const ApiArgs &args)
{
    InFlight counted;
    UtEntryCall entry;
    if (!d || !Core_IsInitialised()) {
        DIAG_NoteStartupFailure();
        return SQL_ERROR;
    }

    if (d->clear)
        DIAG_NoteDispatchFailure(nullptr);
    SQLRETURN rc = SQL_ERROR;
    if (Malformed(d, args)) {
        if (TR_IsOn())
            TR_Printf("CallODBC: internal error");
        LOG_Printf(LOG_LEVEL_ERROR, "dispatch", __LINE__, "CallODBC: SQL%s reached the dispatcher with %d arguments",
                   d->name, args.n);
        DIAG_NoteDispatchFailure("Internal error: the call reached the dispatcher with arguments its entry does not take");
        rc = SQL_ERROR;
    } else {
        if (TR_IsOn())
            TraceHead(d, args);
        rc = Dispatch(d, args);
    }
    if (TR_IsOn())
        TR_Printf("[%lX] SQL%s: returning SQL_%s", static_cast<unsigned long>(PL_ThreadId()),
                  d->name, API_ResultName(rc));
    return rc;
}
