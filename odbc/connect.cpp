// Opening connections and the connect entry points.
#include "odbc/connect.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "odbc/conn.h"
#include "odbc/connattr.h"
#include "odbc/dispatch.h"
#include "odbc/contract/drv_config.h"
#include "odbc/contract/drv_connect_params.h"
#include "odbc/contract/drv_convtable.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/flavour.h"
#include "odbc/contract/rowblock.h"
#include "odbc/handles.h"
#include "odbc/layer_links.h"
#include "odbc/trace.h"
#include "util/strutil.h"
#include "util/utf8.h"

namespace {

// Read once per ConnOpen, right after the op table is bound: a non-null table set by
// ConnUseBackendForTests replaces the bound one. A failed bind still refuses the open.
std::atomic<const DrvOpTable *> g_testOps{nullptr};

// One capability: its bit in DRV_CONN_CAPABILITY_WORD, the item asked on its own when
// the word is refused (0: none), the flag it sets and its trace.
struct CapabilityRow {
    uint32_t bit;
    int item;
    // A member pointer into Conn, so one table drives clearing, setting and tracing every
    // capability flag.
    int32_t Conn::*flag;
    const char *trace;
};

// Bit 0x0100 has no row; it is autocommit and goes to conn->flags instead. Rows whose item is 0
// can only be learned from the word, so they stay 0 when the word is refused. Rows without a trace
// text are not traced.
const CapabilityRow kCapabilities[] = {
    {0x0001, DRV_CONN_NEEDS_BIND, &Conn::cn_needbind, "cn_needbind=%d"},
    {0x0002, DRV_CONN_HAS_MORE_RESULTS, &Conn::cn_hasMoreRes, "cn_hasMoreRes=%d"},
    {0x0004, DRV_CONN_HAS_PARAM_ARRAYS, &Conn::cn_hasParamOp, "cn_hasParamOp=%d"},
    {0x0008, DRV_CONN_HAS_SCROLL_CURSORS, &Conn::cn_hasScrlCurs, "cn_hasScrlCurs=%d"},
    {0x0010, DRV_CONN_HAS_DYNAMIC_CURSORS, &Conn::cn_hasDynMixCurs, "cn_hasDynMixCurs=%d"},
    {0x0020, DRV_CONN_HAS_V2_DAE, &Conn::cn_hasV2DAE, "cn_hasV2DAE=%d"},
    {0x0040, DRV_CONN_SP_OUT_DEFER_FETCH, &Conn::cn_spOutDeferFetch, "cn_spOutDeferFetch=%d"},
    {0x0080, DRV_CONN_HAS_EXECUTE2, &Conn::cn_hasExecute2, "cn_hasExecute2=%d"},
    {0x0200, 0, &Conn::cn_infoCap, nullptr},
    {0x0400, 0, &Conn::cn_colAttrOp, nullptr},
    {0x0800, 0, &Conn::cn_stmtCap, nullptr},
    {0x1000, 0, &Conn::cn_stmtOptCap, nullptr},
    {0x2000, 0, &Conn::cn_xaCap, nullptr},
    {0x4000, 0, &Conn::cn_failoverCap, nullptr},
};
constexpr uint32_t kAutocommitBit = 0x0100;

// A 4-byte integer item of the back-end connection; false when not answered.
bool AskInt(Conn *conn, int item, int32_t *out)
{
    int32_t v = 0;
    // Any nonzero result counts as unanswered, and *out is then left untouched.
    if (ConnDrvGetInfo(conn, DrvInt(item), &v, sizeof v) != 0)
        return false;
    *out = v;
    return true;
}

// The flags the back end declares: from the capability word, or item by item
// when it refuses the word.
void ReadCapabilities(Conn *conn)
{
    // Cleared first so that flags from an earlier back end do not survive, and so that items left
    // unanswered in the item-by-item path read as 0.
    for (const CapabilityRow &row : kCapabilities)
        conn->*row.flag = 0;
    int32_t word = 0;
    bool autocommit = false;
    if (AskInt(conn, DRV_CONN_CAPABILITY_WORD, &word)) {
        uint32_t bits = static_cast<uint32_t>(word);
        for (const CapabilityRow &row : kCapabilities)
            conn->*row.flag = (bits & row.bit) ? 1 : 0;
        autocommit = (bits & kAutocommitBit) != 0;
    } else {
        for (const CapabilityRow &row : kCapabilities) {
            int32_t v = 0;
            // Rows with item 0 are skipped. A refused item leaves its flag at 0, and any nonzero
            // answer becomes 1.
            if (row.item && AskInt(conn, row.item, &v))
                conn->*row.flag = v ? 1 : 0;
        }
        int32_t v = 0;
        // Autocommit is on only when the item is answered and is nonzero.
        autocommit = AskInt(conn, DRV_CONN_AUTOCOMMIT, &v) && v;
    }
    // CN_AUTOCOMMIT is cleared explicitly as well as set, so it always matches this back end.
    if (autocommit)
        conn->flags |= CN_AUTOCOMMIT;
    else
        conn->flags &= static_cast<uint16_t>(~CN_AUTOCOMMIT);
    if (TR_IsOn()) {
        for (const CapabilityRow &row : kCapabilities)
            if (row.trace)
                TR_Printf(row.trace, conn->*row.flag);
        TR_Printf("autocommit=%d", autocommit ? 1 : 0);
    }
}

// Queues why the open was refused, tagged 08004 as the error number it
// stands beside ("Connection rejected by data source").
void Refuse(Conn *conn, const char *text)
{
    TR_Printf("ConnOpen: %s", text);
    char tagged[128];
    // For example, "Unable to initialize driver" is queued as "Unable to initialize
    // driver[SQLSTATE:08004]".
    snprintf(tagged, sizeof tagged, "%s[SQLSTATE:08004]", text);
    ConnPushError(conn, tagged, 0);
}

} // namespace

void ConnUseBackendForTests(const DrvOpTable *ops) { g_testOps.store(ops); }

// The type asked is taken from table->type. When the call fails or returns no rows, type is reset
// to 0 so callers can tell, and the trace shows the type that was asked. A missing GetOpTable
// gives ERR_NOT_CAPABLE.
int ConnGetOpTable(Conn *conn, DrvConvTable *table)
{
    const DrvOpTable *ops = conn->binding.ops;
    int16_t asked = table->type;
    int rc = ops && ops->GetOpTable ? ops->GetOpTable(static_cast<int>(conn->drvConn), table) : ERR_NOT_CAPABLE;
    if (rc != 0 || !table->rows) {
        table->type = 0;
        TR_Printf("GetOpTable failed for type %d", asked);
    }
    return rc;
}

// Returns nothing: the outcome is conn->state and conn->diag.errNum. Steps run in this order:
// bind, open the environment, mark the text as UTF-8, connect, then read text width, op table and
// capabilities before sending session settings. Pending attributes go last, so they land on a
// fully set session.
void ConnOpen(Conn *conn, int width, const DrvOptions *options)
{
    // Any state other than CONN_ALLOCATED is a sequence error, and nothing else is touched.
    if (conn->state != CONN_ALLOCATED) {
        conn->diag.errNum = ERR_FUNCTION_SEQUENCE;
        return;
    }
    conn->serverHandle = 0;
    conn->drvConn = 0;
    // Preset so that every early return below reports a rejected connection unless it overwrites
    // the code.
    conn->diag.errNum = ERR_CONNECTION_REJECTED;
    int bound = Core_Links().BindOpTable(&conn->binding);
    if (const DrvOpTable *fake = g_testOps.load())
        conn->binding.ops = fake;
    if (bound != 0 || !conn->binding.ops) {
        Refuse(conn, "Unable to initialize driver");
        return;
    }
    // Set only once a usable op table is bound.
    Core_SetThreadSafety(&conn->binding);
    const DrvOpTable *ops = conn->binding.ops;

    int server = 0;
    DrvEnvOpenRec envRec{conn->serverText, conn->cn_svtype, conn->loginTimeout};
    // A missing EnvOpen counts as a failure. The fallback text is queued only when the back end
    // gave no message of its own.
    if (!ops->EnvOpen || ops->EnvOpen(&envRec, &server) != 0) {
        // The back end's reason when it gave one (the server handle is still 0).
        if (ConnFetchServerMessages(conn) == 0)
            Refuse(conn, "Unable to allocate server handle");
        return;
    }
    conn->serverHandle = static_cast<uint32_t>(server);
    // Used on every later failure: it closes the environment and zeroes both handles, so the Conn
    // looks unopened again.
    auto closeEnv = [&] {
        if (ops->EnvClose)
            ops->EnvClose(static_cast<int>(conn->serverHandle));
        conn->serverHandle = 0;
        conn->drvConn = 0;
    };

    DrvConnectParams params{};
    conn->narrowConversion = 0;
    // The Unicode build keeps every text as UTF-8, whichever form of the
    // entry points opened the connection: its text crosses in UTF-8.
    const bool utf8Text = width == 'W' || KRS_IsUnicodeBuild();
    if (utf8Text) {
        const char *old = conn->serverText ? conn->serverText : "";
        size_t n = strlen(old);
        // Room for the marker bytes, the old text and its terminator. The old text is copied with
        // its terminator (n + 1) right after the marker.
        char *marked = static_cast<char *>(malloc(sizeof DRV_WIDE_MARKER + n + 1));
        if (!marked) {
            Refuse(conn, "Unable to allocate memory");
            // The environment is already open, so it must be closed before returning.
            closeEnv();
            return;
        }
        memcpy(marked, DRV_WIDE_MARKER, sizeof DRV_WIDE_MARKER);
        memcpy(marked + sizeof DRV_WIDE_MARKER, old, n + 1);
        free(conn->serverText);
        conn->serverText = marked;
    }
    // Null fields are sent as empty strings. A missing DSN is sent as "Default".
    params.serverText = conn->serverText ? conn->serverText : "";
    params.dsn = conn->dsn ? conn->dsn : "Default";
    params.dsProps = conn->cn_dbopts;
    params.readOnly = (conn->flags & CN_READONLY) ? 1 : 0;
    params.user = conn->uid ? conn->uid : "";
    params.password = conn->pwd ? conn->pwd : "";
    params.loginTimeout = conn->loginTimeout;
    params.options = options;
    // A Unicode build reached through a narrow entry point asks the back end for narrow types.
    if (KRS_IsUnicodeBuild() && width != 'W')
        params.flag |= DRV_CONNECT_NARROW_TYPES;

    int drvConn = 0;
    int rc = ops->Connect ? ops->Connect(server, &params, &drvConn) : ERR_NOT_CAPABLE;
    // On failure errNum keeps the back end's code rather than the preset rejection.
    conn->diag.errNum = rc;
    if (rc != 0) {
        TR_Printf("ConnOpen: %s", "Unable to allocate connection handle");
        // Messages are fetched before closeEnv, which zeroes the handles they are read through.
        ConnFetchMessages(conn, nullptr);
        ConnFetchServerMessages(conn);
        closeEnv();
        return;
    }
    conn->drvConn = static_cast<uint32_t>(drvConn);

    int32_t utf8 = 0;
    // Only whether the item is answered is tested. An unanswered DRV_CONN_UTF8_TEXT sets
    // narrowConversion to 1.
    if (utf8Text && !AskInt(conn, DRV_CONN_UTF8_TEXT, &utf8))
        conn->narrowConversion = 1;
    conn->state = CONN_CONNECTED;
    conn->diag.errNum = ERR_NONE;
    // Reset to type 1. A failed GetOpTable leaves type 0 but does not undo the open.
    conn->convTable = DrvConvTable{};
    conn->convTable.type = 1;
    ConnGetOpTable(conn, &conn->convTable);

    // Runs after drvConn is stored, since every capability query goes through it.
    ReadCapabilities(conn);
    if (conn->flags & CN_MASE)
        ConnDrvSetInt(conn, DRV_CONN_ONE_STATEMENT, 1);
    ConnOpenIsolation(conn);
    // Sends the environment's ODBC version, or 3 when there is no environment.
    ConnDrvSetInt(conn, DRV_CONN_ODBC_VERSION, conn->env ? conn->env->odbcVersion : 3);
    // Its result is not used here; refusals are already queued on the connection.
    ConnApplyPendingAttrs(conn);
}

namespace {

// A null input is copied as an empty string. Returns false only when strdup fails.
bool Dup(char **out, const char *v)
{
    *out = strdup(v ? v : "");
    return *out != nullptr;
}

// The connection's configuration fields from the connect's settings.  False
// when memory is short.
bool FillConnFields(Conn *conn, const DrvConnSettings &set)
{
    ConnFreeStrings(conn);
    // Short-circuits at the first failed copy, so the remaining fields are not filled.
    bool ok = Dup(&conn->cn_dbpath, set.jdbcClass) && Dup(&conn->cn_dbopts, set.dsProps) &&
              Dup(&conn->uid, set.uid) && Dup(&conn->pwd, set.pwd);
    // Option bits are cleared before being set from this connect's settings, so a previous
    // connect's options do not linger. CN_NOLOGINBOX, CN_ASYNC and 0x10 are cleared but never set
    // here.
    conn->flags &= static_cast<uint16_t>(~(CN_NOLOGINBOX | CN_READONLY | CN_ASYNC | 0x10 | CN_MASE |
                                           CN_INCLUDE_VIEWS | CN_INCLUDE_ALL));
    // The access mode the application set on the handle takes precedence over the READONLY
    // keyword.
    if (ConnWantsReadOnly(conn, set.readOnly != 0))
        conn->flags |= CN_READONLY;
    if (set.mase)
        conn->flags |= CN_MASE;
    if (set.includeViews)
        conn->flags |= CN_INCLUDE_VIEWS;
    if (set.includeAll)
        conn->flags |= CN_INCLUDE_ALL;
    if (set.dsn)
        ok = ok && Dup(&conn->dsn, set.dsn);
    conn->cn_fetchSize = set.fetchSize;
    // appName is filled from the program name only once; later connects keep it.
    if (!conn->appName)
        ok = ok && Dup(&conn->appName, SYS_ProgramName());
    return ok;
}

void TraceConnFields(const Conn *conn)
{
    TR_Printf("cn_dbpath=[%s] cn_dbopts=[%s] cn_readonly=%d", conn->cn_dbpath ? conn->cn_dbpath : "",
              conn->cn_dbopts ? conn->cn_dbopts : "", (conn->flags & CN_READONLY) ? 1 : 0);
    TR_Printf("cn_fetchSize=%d cn_dbhost=[%s] cn_svtype=[%s]", static_cast<int>(conn->cn_fetchSize),
              conn->cn_dbhost ? conn->cn_dbhost : "", conn->cn_svtype ? conn->cn_svtype : "");
}

} // namespace

// ops is set only after ConnApplyConnectArgs gets past its ops check, so End releases the settings
// on every exit from ConnDriverConnect once Configure could have filled them.
ConnectConfig::~ConnectConfig()
{
    if (ops)
        ops->End(&settings);
}

// Does nothing when there are no notes, even with numberToo. The number is turned into text only
// when the queue is still empty, so it comes before the notes.
void ConnPostNotes(Conn *conn, const DrvConnSettings &set, bool numberToo)
{
    if (set.noteCount <= 0)
        return;
    // The queue's texts hide the error number: what the number stands for
    // (an output string cut, 01004; a refused open) goes into the queue as a
    // text first.
    if (numberToo && conn->diag.errNum != ERR_NONE && !conn->diag.head) {
        if (const ErrorRow *row = ERR_Lookup(conn->diag.errNum)) {
            char text[256];
            snprintf(text, sizeof text, "%s[SQLSTATE:%s]", row->message, row->sqlstate);
            ConnPushError(conn, text, 0);
        }
    }
    // Notes are queued in the order the configuration gave them.
    for (int32_t i = 0; i < set.noteCount; ++i)
        ConnPushError(conn, set.notes[i], 0);
}

// Returns SQL_NO_DATA when the dialog is not confirmed, and leaves errNum alone in that case.
// cfg->ops is stored before Configure, so its destructor ends the settings even after a failure.
SQLRETURN ConnApplyConnectArgs(const DriverConnectArgs *a, ConnectConfig *cfg)
{
    Conn *conn = a->conn;
    if (conn->state == CONN_CONNECTED) {
        conn->diag.errNum = ERR_CONNECTION_IN_USE;
        return SQL_ERROR;
    }
    // The direct path (CN_Connect) checks its own lengths, so these checks are skipped for it.
    // SQL_NTS is the only negative input length accepted.
    if (!a->direct && ((a->in && a->inLen < 0 && a->inLen != SQL_NTS) || a->out.size < 0)) {
        conn->diag.errNum = ERR_INVALID_LENGTH;
        return SQL_ERROR;
    }
    const DrvConfigOps *ops = Core_Links().config;
    if (!ops) {
        conn->diag.errNum = ERR_NOT_CAPABLE;
        return SQL_ERROR;
    }
    cfg->ops = ops;
    DrvConfigRequest req{};
    req.window = a->window;
    req.in = a->in;
    req.inLen = a->inLen;
    req.completion = a->completion;
    req.width = a->width;
    req.direct = a->direct;
    req.dsn = a->dsn;
    req.uid = a->uid;
    req.pwd = a->pwd;
    req.noLoginBox = (conn->flags & CN_NOLOGINBOX) ? 1 : 0;
    req.trace = TR_IsOn() ? TR_Printf : nullptr;
    DrvConnSettings &set = cfg->settings;
    int rc = ops->Configure(&req, &set);
    if (rc == DRV_CONFIG_NOT_CONFIRMED)
        return SQL_NO_DATA;
    if (rc == 0 && !FillConnFields(conn, set))
        rc = ERR_MEMORY_ALLOCATION;
    if (rc != 0) {
        // The notes say why when the keywords were refused.
        conn->diag.errNum = rc;
        // ERR_UNABLE_TO_CONNECT is not added as text; the notes alone explain it.
        ConnPostNotes(conn, set, rc != ERR_UNABLE_TO_CONNECT);
        return SQL_ERROR;
    }
    if (TR_IsOn()) {
        ops->TraceKeywords(&set, TR_Printf);
        TraceConnFields(conn);
    }
    return SQL_SUCCESS;
}

// rc stays SQL_ERROR unless the open reached CONN_CONNECTED; only then is the output string
// written, and a cut there comes back through TXT_Post. Notes are posted whatever the outcome. For
// example, a clean open with two notes returns SQL_SUCCESS_WITH_INFO.
SQLRETURN ConnDriverConnect(const DriverConnectArgs *a)
{
    Conn *conn = a->conn;
    ConnectConfig cfg;
    SQLRETURN rc = ConnApplyConnectArgs(a, &cfg);
    if (rc != SQL_SUCCESS)
        return rc;
    const DrvConnSettings &set = cfg.settings;
    ConnOpen(conn, a->width, &set.options);
    rc = SQL_ERROR;
    if (conn->state == CONN_CONNECTED)
        rc = TXT_Post(&conn->diag, TXT_Put(set.outText, a->out));
    ConnPostNotes(conn, set, true);
    if (rc == SQL_SUCCESS && set.noteCount > 0)
        rc = SQL_SUCCESS_WITH_INFO;
    // The traced length is that of outText, while the text printed is outShown.
    TR_Printf("cmd (%d)=|%s|", static_cast<int>(strlen(set.outText)), set.outShown);
    return rc;
}

SQLRETURN CN_DriverConnect(Conn *conn, SQLHWND window, SQLCHAR *in, SQLSMALLINT inLen,
                           SQLPOINTER out, SQLSMALLINT outSize, SQLSMALLINT *outLen,
                           SQLUSMALLINT completion, int width)
{
    DriverConnectArgs a{};
    a.conn = conn;
    a.window = window;
    a.in = reinterpret_cast<const char *>(in);
    a.inLen = inLen;
    // The wide form counts the output buffer and length in characters.
    a.out = TXT_Out(width, TC_CHARS, out, outSize, outLen);
    a.completion = completion;
    a.width = width;
    // The connect lock is held across configuration and open, so connects run one at a time.
    PL_CsGuard connect(API_ConnectLock());
    return ConnDriverConnect(&a);
}

SQLRETURN CN_Connect(Conn *conn, SQLCHAR *dsn, SQLSMALLINT dsnLen, SQLCHAR *uid, SQLSMALLINT uidLen,
                     SQLCHAR *pwd, SQLSMALLINT pwdLen, int width)
{
    // Checked here as well as in ConnApplyConnectArgs, so an open connection is refused before any
    // copying. The lengths are validated here because a.direct skips those checks later.
    if (conn->state == CONN_CONNECTED) {
        conn->diag.errNum = ERR_CONNECTION_IN_USE;
        return SQL_ERROR;
    }
    for (SQLSMALLINT len : {dsnLen, uidLen, pwdLen}) {
        if (len < 0 && len != SQL_NTS) {
            conn->diag.errNum = ERR_INVALID_LENGTH;
            return SQL_ERROR;
        }
    }
    char *texts[3] = {};
    // A null pointer is passed with SQL_NTS, so any length given for it is ignored.
    STR_CopyN(&texts[0], reinterpret_cast<const char *>(dsn), dsn ? dsnLen : SQL_NTS);
    STR_CopyN(&texts[1], reinterpret_cast<const char *>(uid), uid ? uidLen : SQL_NTS);
    STR_CopyN(&texts[2], reinterpret_cast<const char *>(pwd), pwd ? pwdLen : SQL_NTS);
    SQLRETURN rc = SQL_ERROR;
    if (!texts[0] || !texts[1] || !texts[2]) {
        conn->diag.errNum = ERR_MEMORY_ALLOCATION;
    } else {
        // The password is never written to the trace.
        TR_Printf("DSN=%s;UID=%s;PWD=***", texts[0], texts[1]);
        DriverConnectArgs a{};
        a.conn = conn;
        a.completion = SQL_DRIVER_NOPROMPT;
        a.width = width;
        a.direct = 1;
        a.dsn = texts[0];
        a.uid = texts[1];
        a.pwd = texts[2];
        PL_CsGuard connect(API_ConnectLock());
        rc = ConnDriverConnect(&a);
    }
    // All three copies are freed on every path, including a partial copy failure.
    for (char *t : texts)
        free(t);
    return rc;
}

SQLRETURN CN_Disconnect(Conn *conn)
{
    // Only an open connection can be closed. A nonzero code from ConnClose becomes errNum.
    if (conn->state != CONN_CONNECTED) {
        conn->diag.errNum = ERR_CONNECTION_NOT_OPEN;
        return SQL_ERROR;
    }
    int rc = ConnClose(conn);
    if (rc != 0) {
        conn->diag.errNum = rc;
        return SQL_ERROR;
    }
    return SQL_SUCCESS;
}
