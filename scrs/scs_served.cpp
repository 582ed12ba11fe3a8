// The cursor a statement is served: the options the library takes from the
// statement layer's calls (or, for a call that hands none, from the back
// end: ScrollFetchLong, and callers that drive the library directly), and
// the one record (ScsServed) of what was asked, what is served
// instead and why.  Every change of that record is made here; the back end
// keeps the type and concurrency served, and the prepare answers them to
// the statement layer for 01S02 and for the statement's cursor type and
// concurrency attributes.
#include "odbc/contract/drv_items.h"
#include "odbc/contract/errnum.h"
#include "scrs/scs_ctx.h"
#include "util/log.h"

namespace {

const char SRC[] = "sc_s";

// The statement's options become those the library serves: a forward-only
// statement gets the cursor its connection serves such statements with, and
// a new keyset size resets a mixed cursor's window.
void optionsServe(ScsContext *ctx, const CursorOptions &o)
{
    CursorOptions &cs = ctx->opts;
    ScsServed &sv = ctx->served;
    cs.cursorType = o.cursorType;
    sv.why &= static_cast<uint8_t>(~SCS_WHY_WORDS);
    if (cs.cursorType == SCS_FORWARD_ONLY && !(sv.why & SCS_WHY_DECLINED)) {
        cs.cursorType = sv.wordsType;
        if (cs.cursorType != SCS_FORWARD_ONLY)
            sv.why |= SCS_WHY_WORDS;
    }
    cs.concurrency = o.concurrency;
    cs.rowsetSize = o.rowsetSize;
    if (o.keysetSize != cs.keysetSize && cs.cursorType == SCS_KEYSET)
        ctx->scsFlags |= SCS_F_KEYSET_SIZE_SET;
    cs.keysetSize = o.keysetSize;
    cs.retrieveData = o.retrieveData;
    cs.keyInfo = o.keyInfo;
    cs.addKeys = o.addKeys;
    cs.maxRows = o.maxRows;
    // A record the back end never set holds zeros: read-only, one row.
    if (cs.rowsetSize < 1)
        cs.rowsetSize = 1;
    if (cs.concurrency < SCS_READ_ONLY)
        cs.concurrency = SCS_READ_ONLY;
}

// The replacement ends where neither the type nor the concurrency is replaced.
void replacementSettle(ScsServed &sv)
{
    if (sv.askedType == -1 && sv.askedConcurrency == -1)
        sv.why &= static_cast<uint8_t>(~SCS_WHY_NO_KEYS);
}

// Serves `served` in place of the type or concurrency `field` holds: the
// back end first takes it, the value it replaces is kept as asked.  0, or
// ERR_NOT_CAPABLE when the back end refuses.
int replace(ScsContext *ctx, int option, int32_t served, int32_t *field, int32_t *asked, const char *what)
{
    int32_t v = served;
    if (ScsLower()->SetOption(static_cast<int>(ctx->drvStmt), DrvInt(DrvStmtOption(option)), &v) != 0) {
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "scs_p_ChangeCursorType: Couldn't switch to %s", what);
        return ERR_NOT_CAPABLE;
    }
    LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "scs_p_ChangeCursorType: Switched to %s", what);
    *asked = *field;
    *field = served;
    ctx->served.why |= SCS_WHY_NO_KEYS;
    return 0;
}

// The options the back end keeps, the row limit among them, each read as
// its own option answers it (an option it does not answer keeps what the
// library holds).
CursorOptions optionsHeld(const ScsContext *ctx)
{
    const uint32_t h = ctx->drvStmt;
    CursorOptions o = ctx->opts;
    int32_t limit = 0;
    const struct {
        int option;
        int32_t *field;
    } items[] = {
        {SQL_CURSOR_TYPE, &o.cursorType},
        {SQL_CONCURRENCY, &o.concurrency},
        {SQL_ROWSET_SIZE, &o.rowsetSize},
        {SQL_KEYSET_SIZE, &o.keysetSize},
        {SQL_RETRIEVE_DATA, &o.retrieveData},
        {KRS_STMT_KEY_INFO, &o.keyInfo},
        {KRS_STMT_ADD_KEYS, &o.addKeys},
        {SQL_MAX_ROWS, &limit},
    };
    o.keyInfo = o.addKeys = 0;
    for (const auto &r : items)
        *r.field = scs_p_StmtWord(h, DrvStmtOption(r.option), *r.field);
    o.maxRows = limit > 0 ? limit : 0;
    return o;
}

// The statement's options become the context's: what the library replaced
// is no longer so once the statement holds another value.
void optionsAdopt(ScsContext *ctx, const CursorOptions &o)
{
    ScsServed &sv = ctx->served;
    if (o.cursorType != SCS_STATIC)
        sv.askedType = -1;
    if (o.concurrency != SCS_READ_ONLY)
        sv.askedConcurrency = -1;
    replacementSettle(sv);
    optionsServe(ctx, o);
}

} // namespace

void scs_p_ServedInit(ScsContext *ctx, int32_t forwardType)
{
    ctx->served = ScsServed{};
    ctx->served.wordsType = forwardType >= SCS_KEYSET && forwardType <= SCS_STATIC ? forwardType : SCS_FORWARD_ONLY;
}

void scs_p_ServedForget(ScsContext *ctx, uint8_t why)
{
    ScsServed &sv = ctx->served;
    if (why & SCS_WHY_NO_KEYS)
        sv.askedType = sv.askedConcurrency = -1;
    sv.why &= static_cast<uint8_t>(~why);
}

void scs_p_OptionsTake(ScsContext *ctx, const CursorOptions *handed)
{
    if (!handed) {
        optionsAdopt(ctx, optionsHeld(ctx));
        return;
    }
    CursorOptions o = *handed;
    o.maxRows = ctx->opts.maxRows;  // the back end's, as it was last set or read
    if (o.cursorType == ctx->served.askedType)
        o.cursorType = SCS_STATIC;
    if (o.concurrency == ctx->served.askedConcurrency)
        o.concurrency = SCS_READ_ONLY;
    optionsServe(ctx, o);
}

void scs_p_OptionsPrepare(ScsContext *ctx, const CursorOptions *handed)
{
    CursorOptions o = handed ? *handed : optionsHeld(ctx);
    if (handed)
        o.maxRows = ctx->opts.maxRows;
    optionsAdopt(ctx, o);
}

DrvCursorServed scs_p_Served(const ScsContext *ctx, const CursorOptions &asked)
{
    const ScsServed &sv = ctx->served;
    return DrvCursorServed{sv.askedType != -1 ? SCS_STATIC : asked.cursorType,
                           sv.askedConcurrency != -1 ? SCS_READ_ONLY : asked.concurrency};
}

int32_t scs_p_CursorType(const ScsContext *ctx)
{
    return (ctx->served.why & SCS_WHY_CATALOG) ? SCS_STATIC : ctx->opts.cursorType;
}

int32_t scs_p_Concurrency(const ScsContext *ctx)
{
    return (ctx->served.why & SCS_WHY_CATALOG) ? SCS_READ_ONLY : ctx->opts.concurrency;
}

int scs_p_ServeReadOnly(ScsContext *ctx)
{
    return replace(ctx, SQL_CONCURRENCY, SCS_READ_ONLY, &ctx->opts.concurrency, &ctx->served.askedConcurrency,
                   "read-only concurrency");
}

int scs_p_ServeStatic(ScsContext *ctx, uint8_t why)
{
    ctx->served.why |= static_cast<uint8_t>(why & SCS_WHY_UNPARSED);
    if (ctx->opts.cursorType == SCS_KEYSET || ctx->opts.cursorType == SCS_DYNAMIC) {
        if (int rc = replace(ctx, SQL_CURSOR_TYPE, SCS_STATIC, &ctx->opts.cursorType, &ctx->served.askedType,
                             "static cursor"))
            return rc;
    }
    return ctx->opts.concurrency != SCS_READ_ONLY ? scs_p_ServeReadOnly(ctx) : 0;
}

int scs_p_ServeForwardOnly(ScsContext *ctx)
{
    ctx->served.why = static_cast<uint8_t>((ctx->served.why & ~SCS_WHY_WORDS) | SCS_WHY_DECLINED);
    ctx->opts.cursorType = SCS_FORWARD_ONLY;
    return 0;
}

bool scs_p_ServeCatalog(ScsContext *ctx)
{
    if (ctx->opts.cursorType != SCS_FORWARD_ONLY)
        ctx->served.why |= SCS_WHY_CATALOG;
    else
        ctx->served.why &= static_cast<uint8_t>(~SCS_WHY_CATALOG);
    return ctx->served.why & SCS_WHY_CATALOG;
}
