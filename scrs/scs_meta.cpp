// Table and column metadata of a cursor's statement: the catalog spelling of
// its FROM tables, their columns, the select list, identifier rules, result
// descriptions, parameter types of generated statements and the batches of
// a fetch by keys.
#include "odbc/contract/catalog_args.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/errnum.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/contract/rowblock.h"
#include "odbc/contract/typed_value.h"
#include "scrs/sc_check.h"
#include "scrs/scs_ctx.h"
#include "scrs/scs_keycols.h"
#include "scrs/scs_owners.h"
#include "util/log.h"
#include "util/strutil.h"
#include "util/unaligned.h"
#include "util/utf8.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char SRC[] = "sc_s";
constexpr uint32_t kNameMax = SCR_NAME_SIZE - 1;  // 508 bytes and the NUL

// Copies text into a name field, cut to the field.
void putName(char (&field)[SCR_NAME_SIZE], const char *text)
{
    // A null text leaves the field empty, and a longer text is cut at the field's size, so every
    // name field is written in full.
    STR_CopyCut(field, SCR_NAME_SIZE, text ? text : "");
}

// A quote character of 0 means the data source has no identifier quote, and no text counts as
// quoted then.
bool isQuoted(const char *text, char quote) { return quote && text && text[0] == quote; }

// A quoted text without its quotes (doubled quotes inside made single).
std::string stripQuotes(const char *text, char quote)
{
    // STR_Unquote returns a heap copy that is freed here; if it returns null, the result is an
    // empty string.
    char *plain = STR_Unquote(text, SQL_NTS, quote);
    std::string out = plain ? plain : "";
    free(plain);
    return out;
}

// A catalog text as UTF-8 (or as it stands), at most kNameMax bytes.
std::string catalogPlainText(const ScsContext *ctx, const char *narrow, const uint16_t *wide, uint32_t len)
{
    std::string t;
    // Wide catalog text is turned into UTF-8 of at most kNameMax bytes, and only the bytes the
    // conversion reports are kept.
    if (wide) {
        char buf[SCR_NAME_SIZE] = {};
        int64_t used = 0;
        int64_t n = UTF8_FromWideN(wide, buf, len, kNameMax, &used);
        t.assign(buf, static_cast<size_t>(n));
    } else if (narrow) {
        std::string raw(narrow, len);
        // Narrow text is turned from the ANSI code page to UTF-8 only when the data source's
        // catalog is UTF-8; otherwise its bytes are kept as they are.
        if (ctx->source.utf8Catalog) {
            char buf[SCR_NAME_SIZE] = {};
            UTF8_FromAnsiCopy(buf, raw.c_str(), SCR_NAME_SIZE);
            t = buf;
        } else {
            t = raw;
        }
    }
    // The UTF-8 conversion can grow the narrow text, so the result is cut once more to kNameMax.
    if (t.size() > kNameMax)
        t.resize(kNameMax);
    return t;
}

// An identifier as the catalog answers it, with the data source's quotes.
std::string catalogText(const ScsContext *ctx, std::string t)
{
    // Without an identifier quote the text stays bare. With one, the text is quoted, which doubles
    // any quotes inside, and then cut again because quoting can make it longer than kNameMax. If
    // STR_Quote fails, the unquoted text is kept.
    if (ctx->source.identQuote) {
        char *q = STR_Quote(t.c_str(), SQL_NTS, ctx->source.identQuote);
        if (q) {
            t = q;
            free(q);
        }
        if (t.size() > kNameMax)
            t.resize(kNameMax);
    }
    return t;
}

// The text of one catalog cell (false for NULL), made an identifier.
bool cellIdent(const ScsContext *ctx, const RowBlock *b, int col, int32_t row, std::string *out)
{
    std::string plain;
    // A NULL cell, or one of a type that carries no text, yields false and leaves out untouched.
    if (!scs_p_CatalogCellText(ctx, b, col, row, &plain))
        return false;
    *out = catalogText(ctx, plain);
    return true;
}

// An integer cell of a catalog result; 0 for NULL or a type without one.
int32_t cellInt(const RowBlock *b, int col, int32_t row)
{
    // A column number past the block's used columns reads as 0, just like NULL. Row bounds are
    // checked by scs_p_CatalogCellInt, not here.
    if (col >= b->columnsUsed || b->columns[col].indicators[row] == RB_IND_NULL)
        return 0;
    const RowBlockColumn &c = b->columns[col];
    const uint8_t *p = c.data + static_cast<size_t>(row) * c.width;
    switch (c.valueType) {
    // Each integer width is read with UA_Load because catalog rows are packed and their cells may
    // not be aligned.
    case VT_SHORT: return UA_Load<int16_t>(p);
    case VT_USHORT: return UA_Load<uint16_t>(p);
    case VT_LONG: return UA_Load<int32_t>(p);
    // An unsigned 32-bit value above INT32_MAX wraps to a negative number here.
    case VT_ULONG: return static_cast<int32_t>(UA_Load<uint32_t>(p));
    case VT_TINYINT: return static_cast<int8_t>(*p);
    case VT_BIT: case VT_UTINYINT: case VT_BYTE: return *p;
    default: {
        const char *narrow = nullptr;
        const uint16_t *wide = nullptr;
        uint32_t len = 0;
        // Text cells are parsed with atoi, so text that is not a number gives 0. Wide text also
        // gives 0, because only narrow text is read.
        if (scs_p_CatalogValueGet(b, col, row, &narrow, &wide, &len) != 0 || !narrow)
            return 0;
        return atoi(std::string(narrow, len).c_str());
    }
    }
}

} // namespace

bool scs_p_CatalogCellText(const ScsContext *ctx, const RowBlock *block, int col, int32_t row, std::string *out)
{
    // Both the row and the column are checked against what the block uses, so callers may ask past
    // the end and get false.
    if (col >= block->columnsUsed || row >= block->rowsUsed || block->columns[col].indicators[row] == RB_IND_NULL)
        return false;
    const char *narrow = nullptr;
    const uint16_t *wide = nullptr;
    uint32_t len = 0;
    if (scs_p_CatalogValueGet(block, col, row, &narrow, &wide, &len) != 0)
        return false;
    *out = catalogPlainText(ctx, narrow, wide, len);
    return true;
}

int32_t scs_p_CatalogCellInt(const RowBlock *block, int col, int32_t row)
{
    // Only the row is checked here; cellInt checks the column.
    if (row >= block->rowsUsed)
        return 0;
    return cellInt(block, col, row);
}

int scs_p_CatalogValueGet(const RowBlock *block, int col, int32_t row, const char **narrow, const uint16_t **wide,
                          uint32_t *length)
{
    *narrow = nullptr;
    *wide = nullptr;
    *length = 0;
    // Each case finds the cell at row * width in the column's buffer and returns a pointer into
    // the block, not a copy. Most text kinds cap the length at kNameMax. The pointers stay valid
    // only while the block lives.
    const RowBlockColumn &c = block->columns[col];
    const uint8_t *p = c.data + static_cast<size_t>(row) * c.width;
    auto cap = [](uint32_t n) { return n > kNameMax ? kNameMax : n; };
    switch (c.valueType) {
    case VT_CHAR:
        *narrow = reinterpret_cast<const char *>(p);
        *length = cap(static_cast<uint32_t>(strnlen(*narrow, c.width)));
        return 0;
    case VT_HEAP_TEXT: {
        // Heap text holds a pointer and a length instead of the bytes. A null pointer gives length
        // 0.
        LongDataBuf d = UA_Load<LongDataBuf>(p);
        *narrow = d.data;
        *length = d.data ? cap(d.length) : 0;
        return 0;
    }
    case VT_NTS:
        *narrow = reinterpret_cast<const char *>(p);
        *length = static_cast<uint32_t>(strnlen(*narrow, c.width));
        return 0;
    // Text with a one-byte length prefix: the characters start one byte in.
    case VT_TEXT1:
        *narrow = reinterpret_cast<const char *>(p + 1);
        *length = *p;
        return 0;
    // Text with a two-byte length prefix, loaded unaligned.
    case VT_TEXT2: {
        uint16_t n = UA_Load<uint16_t>(p);
        *narrow = reinterpret_cast<const char *>(p + 2);
        *length = cap(n);
        return 0;
    }
    // Text with a four-byte length prefix. The same layout serves VT_WTEXT4 below, read as 16-bit
    // units.
    case VT_TEXT4: {
        uint32_t n = UA_Load<uint32_t>(p);
        *narrow = reinterpret_cast<const char *>(p + 4);
        *length = cap(n);
        return 0;
    }
    case VT_WCHAR: {
        *wide = reinterpret_cast<const uint16_t *>(p);
        uint32_t n = 0;
        // Wide text is counted in 16-bit units up to its first zero, and never past width / 2
        // units.
        while (n < c.width / 2 && (*wide)[n])
            ++n;
        *length = cap(n);
        return 0;
    }
    case VT_WNTS: {
        *wide = reinterpret_cast<const uint16_t *>(p);
        uint32_t n = 0;
        while (n < c.width / 2 && (*wide)[n])
            ++n;
        *length = n;
        return 0;
    }
    case VT_HEAP_WTEXT: {
        LongDataBuf d = UA_Load<LongDataBuf>(p);
        *wide = reinterpret_cast<const uint16_t *>(d.data);
        *length = d.data ? cap(d.length) : 0;
        return 0;
    }
    case VT_WTEXT4: {
        uint32_t n = UA_Load<uint32_t>(p);
        *wide = reinterpret_cast<const uint16_t *>(p + 4);
        *length = cap(n);
        return 0;
    }
    default:
        // A numeric or other non-text type has no text, so callers such as cellInt and
        // scs_p_CatalogCellText treat this as absent.
        return SC_ERR_GENERAL;
    }
}

namespace {

// STR_IdentNormal as a std::string ("" when memory is short).
std::string identNormalised(const char *text, char quote, uint32_t quotedCase, uint32_t identCase, int utf8)
{
    // STR_IdentNormal removes the quotes of a quoted name and folds an unquoted one by the given
    // cases. Its heap result is freed once copied.
    char *t = STR_IdentNormal(text, SQL_NTS, quote, static_cast<int>(quotedCase), static_cast<int>(identCase), utf8);
    std::string out = t ? t : "";
    free(t);
    return out;
}

// A name as the data source keeps it: unquoted or folded by its rules.
std::string sourceName(const ScsContext *ctx, const char *text)
{
    // The data source's quote, both case rules and whether its catalog speaks UTF-8 all come from
    // ctx->source.
    return identNormalised(text, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase,
                           static_cast<int>(ctx->source.utf8Catalog));
}

} // namespace

void scs_p_NormaliseIdent(char *text, char quote, uint32_t quotedCase, uint32_t identCase, int utf8, int requote)
{
    // Null or empty text is left untouched.
    if (!text || !text[0])
        return;
    const bool quoted = isQuoted(text, quote);
    std::string t = identNormalised(text, quote, quotedCase, identCase, utf8);
    // A name that came quoted may always be quoted again. An unquoted name is not requoted where
    // quoting would change the case rule it is read by: either the unquoted rule is case-sensitive
    // and the quoted one differs, or one rule folds to lower case and the other to upper case.
    bool mayQuote = quoted;
    if (!quoted) {
        mayQuote = !((identCase == SQL_IC_SENSITIVE && quotedCase != identCase) ||
                     (identCase == SQL_IC_LOWER && quotedCase == SQL_IC_UPPER) ||
                     (identCase == SQL_IC_UPPER && quotedCase == SQL_IC_LOWER));
    }
    if (quote && requote && mayQuote) {
        char *q = STR_Quote(t.c_str(), SQL_NTS, quote);
        if (q) {
            t = q;
            free(q);
        }
    }
    // The result overwrites the caller's buffer, which must hold SCR_NAME_SIZE bytes; longer
    // results are cut.
    STR_CopyCut(text, SCR_NAME_SIZE, t.c_str());
}

int scs_p_IdentEqual(const char *a, const char *b, char quote, uint32_t quotedCase, uint32_t identCase, int utf8)
{
    // An empty or null name never equals anything, not even another empty name.
    if (!a || !b || !a[0] || !b[0])
        return 0;
    // Compared, a mixed-case name is as good as its upper case.
    auto compared = [](uint32_t c) { return c == SQL_IC_MIXED ? static_cast<uint32_t>(SQL_IC_UPPER) : c; };
    // Both names are folded by the same rules before they are compared, so "abc" and ABC compare
    // equal under upper-case folding. Mixed case is treated as upper case so that both sides fold
    // the same way.
    return identNormalised(a, quote, compared(quotedCase), compared(identCase), utf8) ==
                   identNormalised(b, quote, compared(quotedCase), compared(identCase), utf8)
               ? 1
               : 0;
}

int scs_p_IsPseudoColumn(const char *column, const char *dbmsName)
{
    // The column and DBMS names are compared in lower case, so the match ignores case.
    auto lower = [](const char *x) {
        std::string t = x ? x : "";
        for (char &c : t)
            c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string c = lower(column), d = lower(dbmsName);
    // The value returned is the requote flag for scs_p_NormaliseIdent. A column whose name
    // contains rowid or rownum, on a data source whose DBMS name matches the text checked here,
    // gets 0 and stays unquoted. Every other column gets 1.
    if ((c.find("rowid") != std::string::npos || c.find("rownum") != std::string::npos) &&
        d.find("oracle") != std::string::npos)
        return 0;
    return 1;
}

namespace {

// The first row of a query the library asks on its auxiliary statement, the
// answer closed again; `failed` is logged when the query fails.
int auxFirstRow(ScsContext *ctx, const char *sql, const char *failed, RowBlock *rows)
{
    // The auxiliary statement is shared by all catalog questions in this file, so each question
    // closes its cursor before the next one runs.
    const int aux = static_cast<int>(ctx->posStmt);
    int rc = ScsLower()->ExecDirect(aux, nullptr, sql, nullptr, 0, nullptr);
    if (rc != 0) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "%s", failed);
        return rc;
    }
    // The cursor is closed whether or not the fetch succeeded. Only a failed ExecDirect returns
    // without closing it.
    rc = ScsLower()->Fetch(aux, 1, rows);
    ScsLower()->CloseCursor(aux);
    return rc;
}

} // namespace

int scs_p_SessionSchema(ScsContext *ctx, std::string *out)
{
    BlockRows rows;
    // The answer is read from the first cell of the first row. A NULL or missing cell gives an
    // empty schema with a result code of 0.
    const int rc = auxFirstRow(ctx, "SELECT current_schema()", "scs_p_SessionSchema: the session's schema is unknown.",
                                &rows.rows);
    if (rc == 0 && (!scs_p_CatalogCellText(ctx, &rows.rows, 0, 0, out)))
        out->clear();
    return rc;
}

int scs_p_AggregateCalled(ScsContext *ctx, const std::vector<std::string> &names, bool *called)
{
    *called = false;
    // With no names, nothing is asked of the back end.
    if (names.empty())
        return 0;
    // The names as written, each ended by a NUL, an empty one last.
    std::string list;
    // Each name is copied up to its first NUL, then a NUL is added; one more NUL ends the list.
    // For example, {"f","g"} becomes the bytes f, NUL, g, NUL, NUL.
    for (const std::string &written : names)
        list.append(written.c_str(), strlen(written.c_str()) + 1);
    list += '\0';
    const int aux = static_cast<int>(ctx->posStmt);
    // The list travels as a statement option on the auxiliary statement; its answer is then
    // fetched like a result.
    int rc = ScsLower()->SetOption(aux, DrvText(DRV_STMT_AGGREGATE_LOOKUP), const_cast<char *>(list.data()));
    if (rc == ERR_NOT_CAPABLE)
        return 0;  // a back end that cannot tell knows no aggregate by another name
    if (rc != 0) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "scs_p_AggregateCalled: the server's aggregates are unknown.");
        return rc;
    }
    BlockRows rows;
    rc = ScsLower()->Fetch(aux, 1, &rows.rows);
    ScsLower()->CloseCursor(aux);
    if (rc == 0)
        *called = rows.rows.rowsUsed > 0;
    return rc;
}

int scs_p_CatalogRowsRead(int stmt, uint16_t chunk, RowBlock *rows)
{
    // The first fetch fills rows directly while it has nothing allocated. Later fetches go into a
    // scratch block and are appended to rows.
    for (;;) {
        BlockRows more;
        RowBlock *into = rows->rowsAllocated == 0 ? rows : &more.rows;
        int rc = ScsLower()->Fetch(stmt, chunk, into);
        const int32_t got = into->rowsUsed;
        if (rc == 0 && into == &more.rows && got > 0)
            rc = RB_AppendRows(rows, &more.rows);
        // A fetch that returns fewer rows than chunk means the result has ended. An error also
        // stops the loop, and the rows read so far stay in rows.
        if (rc != 0 || got < chunk)
            return rc;
    }
}

namespace {

// A FROM table the catalog does not know: the server describes the
// statement's own text on the auxiliary statement, so that its refusal
// (42P01 with the table's name) reaches the application as it does on a
// forward-only cursor; 42S02 (ERR_TABLE_NOT_FOUND) when the server takes it.
int tableMissing(ScsContext *ctx, int aux)
{
    // The statement's own text is only prepared, not run; any error from Prepare is returned in
    // place of ERR_TABLE_NOT_FOUND.
    if (ctx->stmtText)
        if (int rc = ScsLower()->Prepare(aux, ctx->stmtText, nullptr, 0, nullptr))
            return rc;
    return ERR_TABLE_NOT_FOUND;
}

// The data source's escape of search patterns, 0 when it has none of one
// character.
char searchPatternEscape(const ScsContext *ctx)
{
    char escapeText[8] = {};
    int16_t escapeLen = 0;
    // The escape is used only when it is exactly one character long; an empty or longer answer
    // counts as none.
    if (ScsLower()->GetInfo(static_cast<int>(ctx->drvConn), DrvText(DrvConnInfo(SQL_SEARCH_PATTERN_ESCAPE)),
                            escapeText, sizeof escapeText, &escapeLen) == 0 &&
        escapeText[0] && !escapeText[1])
        return escapeText[0];
    return 0;
}

// The owners a table's lookup tries when an owner was not given and looking
// everywhere found several tables: the login user, then the session's schema
// (where the server itself resolves the name).
class OwnerRetries {
public:
    OwnerRetries(ScsContext *ctx, bool ownerGiven) : ctx_(ctx), ownerGiven_(ownerGiven) {}

    // Moves to the owner that follows lookup `attempt`; false when none is left.
    bool next(int attempt)
    {
        // When the statement named an owner, lookup never tries another one.
        if (ownerGiven_)
            return false;
        // Attempt 0 is the lookup everywhere, with owner "%". The login user is tried after it,
        // but only when the login user name is not empty.
        if (attempt == 0 && ctx_->source.userName && ctx_->source.userName[0]) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Trying current username (%s) as owner qualifier.",
                       ctx_->source.userName);
            owner_ = ctx_->source.userName;
            return true;
        }
        // The session's schema is asked for once. It is skipped when it cannot be read, when it is
        // empty, or when it equals the owner tried just before, because the same lookup would only
        // run again.
        if (sessionTried_)
            return false;
        sessionTried_ = true;
        std::string schema;
        if (scs_p_SessionSchema(ctx_, &schema) != 0 || schema.empty() || schema == owner_)
            return false;
        owner_ = schema;
        return true;
    }
    const char *owner() const { return owner_.c_str(); }

private:
    ScsContext *ctx_;
    bool ownerGiven_;
    bool sessionTried_ = false;
    std::string owner_;
};

// Asks the catalog on the auxiliary statement for the tables that table t
// names under owner `givenOwner`, the names escaped as search patterns.
int tableRowsRead(ScsContext *ctx, int aux, const ScrTableRef &t, const char *givenOwner, char escape,
                  RowBlock *rows)
{
    // The owner and the table name are brought to the data source's own spelling before they
    // become patterns.
    const std::string owner = sourceName(ctx, givenOwner);
    const std::string name = sourceName(ctx, t.table);
    CatalogArgsOwner args;
    if (t.qualifier && t.qualifier[0])
        args.set(CA_CATALOG, t.qualifier);
    // An empty owner, or "%", stays an unescaped "%" and so matches every owner. A real owner and
    // the table name are escaped, so their '_' and '%' match only themselves.
    args.set(CA_SCHEMA, owner.empty() || owner == "%" ? "%" : ks_PatternEscape(owner, escape));
    args.set(CA_OBJECT, ks_PatternEscape(name, escape));
    args.set(CA_FOURTH, "");
    int rc = ScsLower()->DDTables(aux, &args.a);
    if (rc != 0) {
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "scs_p_GetTblAttribs: DRV_DDTables failed (%s).", t.table);
        return rc;
    }
    // Up to 10 rows are fetched; the caller only needs to tell no table, one table, or several.
    rc = ScsLower()->Fetch(aux, 10, rows);
    ScsLower()->CloseCursor(aux);
    if (rc != 0)
        LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "scs_p_GetTblDescs: Couldn't fetch table descriptors.");
    return rc;
}

// Takes the catalog's spelling of the one table found (its row of `rows`)
// into t's qualifier, owner and name.
int tableNamesTake(const ScsContext *ctx, const RowBlock &rows, ScrTableRef &t)
{
    // A catalog or schema cell that is empty, or that is just two quote characters (a quoted empty
    // name), leaves t's own part in place.
    const std::string bareQuotes(2, ctx->source.identQuote);
    std::string v;
    // Columns 0, 1 and 2 are the catalog, schema and table columns of the standard ODBC tables
    // result.
    if (cellIdent(ctx, &rows, 0, 0, &v) && !v.empty() && v != bareQuotes) {
        free(t.qualifier);
        t.qualifier = strdup(v.c_str());
    }
    if (cellIdent(ctx, &rows, 1, 0, &v) && !v.empty() && v != bareQuotes) {
        free(t.owner);
        t.owner = strdup(v.c_str());
    }
    if (cellIdent(ctx, &rows, 2, 0, &v)) {
        free(t.table);
        t.table = strdup(v.c_str());
    }
    // ERR_MEMORY_ALLOCATION is returned when any of the three fields is null afterwards.
    return !t.table || !t.owner || !t.qualifier ? ERR_MEMORY_ALLOCATION : 0;
}

// Looks FROM table t up in the catalog and takes its spelling there; an owner
// that was not given is looked for everywhere, then as the owners that
// OwnerRetries names.
int tableDescGet(ScsContext *ctx, int aux, ScrTableRef &t, char escape)
{
    OwnerRetries retries(ctx, t.owner && t.owner[0]);
    for (int attempt = 0;; ++attempt) {
        // Attempt 0 uses the given owner, or "%" when none was given. Later attempts use the owner
        // OwnerRetries chose.
        const char *givenOwner = t.owner && t.owner[0] ? t.owner : (attempt > 0 ? retries.owner() : "%");
        BlockRows fetched;
        RowBlock &rows = fetched.rows;
        if (int rc = tableRowsRead(ctx, aux, t, givenOwner, escape, &rows))
            return rc;
        // Trace with no owner given: attempt 0 finds two tables, so next(0) picks the login user.
        // If attempt 1 finds nothing there, next(1) picks the session's schema. If attempt 2 also
        // finds nothing, next(2) gives up.
        if (rows.rowsUsed == 0) {
            // A retry's owner that holds no such table gives way to the next.
            if (attempt > 0 && retries.next(attempt))
                continue;
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "scs_p_GetTblDescs: Table %s does not exist.", t.table);
            // Once a retry has run, the table is known to exist under several owners, so an empty
            // answer is reported as a duplicate name rather than as a missing table.
            return attempt > 0 ? ERR_DUPLICATE_TABLE_NAME : tableMissing(ctx, aux);
        }
        if (rows.rowsUsed >= 2) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__,
                       "scs_p_GetTblDescs: Duplicate table name (%s).\n\tRequire owner qualifier to resolve.",
                       t.table);
            // Several tables with the same name are narrowed by trying the retry owners in turn;
            // with none left, the name is reported as ambiguous.
            if (retries.next(attempt))
                continue;
            return ERR_DUPLICATE_TABLE_NAME;
        }
        return tableNamesTake(ctx, rows, t);
    }
}

} // namespace

int scs_p_GetTblDescs(ScsContext *ctx, ScrTableRef *tables, uint32_t count)
{
    const int aux = static_cast<int>(ctx->posStmt);
    // Names are search patterns for the catalog: '_' and '%' in a table's
    // own name are escaped, so that "a_b" never finds "axb" as well.
    const char escape = searchPatternEscape(ctx);
    // The tables are looked up in FROM order, and the first failure stops the loop. Tables looked
    // up before it keep their catalog spelling.
    for (uint32_t i = 0; i < count; ++i) {
        ScrTableRef &t = tables[i];
        // A derived table has no name to look up.
        if (!t.table || !t.table[0])
            continue;
        if (int rc = tableDescGet(ctx, aux, t, escape))
            return rc;
    }
    return 0;
}

int scs_p_GetTblColDescs(ScsContext *ctx, const ScrTableRef *tables, uint32_t count, int skipLong, ScrColumnList *out)
{
    const int aux = static_cast<int>(ctx->posStmt);
    for (uint32_t i = 0; i < count; ++i) {
        const ScrTableRef &t = tables[i];
        if (!t.table || !t.table[0])
            continue;
        // The catalog is asked with unquoted names. Here the names are not search patterns with
        // escapes, unlike in tableRowsRead.
        auto unq = [&](const char *x) { return stripQuotes(x ? x : "", ctx->source.identQuote); };
        CatalogArgsOwner args;
        if (t.qualifier && t.qualifier[0])
            args.set(CA_CATALOG, unq(t.qualifier));
        std::string owner = unq(t.owner), name = unq(t.table);
        // An empty owner or table name is asked as "%".
        args.set(CA_SCHEMA, owner.empty() ? "%" : owner);
        args.set(CA_OBJECT, name.empty() ? "%" : name);
        // The fourth argument "%" asks for every column of the table.
        args.set(CA_FOURTH, "%");
        int rc = ScsLower()->DDColumns(aux, &args.a);
        if (rc != 0) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "scs_p_GetTblColDescs: DRV_DDColumns failed.");
            return rc;
        }
        BlockRows fetched;
        RowBlock &rows = fetched.rows;
        rc = scs_p_CatalogRowsRead(aux, 10, &rows);
        ScsLower()->CloseCursor(aux);
        if (rc != 0) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "scs_p_GetTblColDescs: Couldn't fetch column descriptors.");
            return rc;
        }
        // A table for which the catalog lists no columns is an error, because its columns could
        // not be expanded or matched.
        if (rows.rowsUsed == 0) {
            return SC_ERR_GENERAL;
        }
        for (int32_t r = 0; r < rows.rowsUsed && rc == 0; ++r) {
            ScrColumnRef col{};
            // The cells read are the standard ODBC columns result: 3 is the column name, 4 the
            // data type, 6 the column size and 8 the decimal digits.
            col.sqlType = static_cast<int16_t>(cellInt(&rows, 4, r));
            // With skipLong, long character, long wide-character and long binary columns are left
            // out of the list.
            if (skipLong && (col.sqlType == SQL_LONGVARCHAR || col.sqlType == SQL_LONGVARBINARY ||
                             col.sqlType == SQL_WLONGVARCHAR))
                continue;
            col.columnSize = cellInt(&rows, 6, r);
            // Decimal digits are kept only for NUMERIC and DECIMAL columns; every other type gets
            // 0.
            col.decimalDigits = col.sqlType == SQL_NUMERIC || col.sqlType == SQL_DECIMAL
                                    ? static_cast<int16_t>(cellInt(&rows, 8, r))
                                    : 0;
            std::string v;
            cellIdent(ctx, &rows, 3, r, &v);
            putName(col.column, v.c_str());
            // Each column takes the spelling of its FROM table as it stands in t, including any
            // quotes, so later lookups compare like with like.
            putName(col.table, t.table);
            putName(col.alias, t.alias);
            putName(col.owner, t.owner);
            putName(col.qualifier, t.qualifier);
            col.itemKind = SCR_ITEM_COLUMN;
            rc = scr_Append(out, col) ? 0 : ERR_MEMORY_ALLOCATION;
        }
        // The only failure the row loop can produce is an append that failed.
        if (rc != 0)
            return ERR_MEMORY_ALLOCATION;
    }
    return 0;
}

namespace {

// The FROM table that `table.*` names in item: by its alias, else by its name
// made as the catalog spells names; item takes the table's names.
const ScrTableRef *tableStarMatch(const ScsContext *ctx, ScrColumnRef *item, const ScrTableRef *tables,
                                  uint32_t nTables)
{
    for (uint32_t k = 0; k < nTables; ++k) {
        // An alias must match exactly. A table name is first brought to the data source's
        // spelling, because FROM tables carry the catalog's quoted spelling after
        // scs_p_GetTblDescs.
        if (tables[k].alias && tables[k].alias[0] && strcmp(tables[k].alias, item->table) == 0) {
            // On an alias match, the item keeps the alias and takes the table's name, so that
            // qualified names can be built later.
            putName(item->alias, tables[k].alias);
            putName(item->table, tables[k].table);
            return &tables[k];
        }
        char norm[SCR_NAME_SIZE];
        putName(norm, item->table);
        scs_p_NormaliseIdent(norm, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase,
                             static_cast<int>(ctx->source.utf8Catalog), 1);
        if (tables[k].table && strcmp(tables[k].table, norm) == 0) {
            putName(item->table, norm);
            return &tables[k];
        }
    }
    return nullptr;
}

// Appends to cols the columns of the table that a `table.*` item names.
int tableStarCols(ScsContext *ctx, ScrColumnRef *item, const ScrTableRef *tables, uint32_t nTables,
                  ScrColumnList *cols)
{
    const ScrTableRef *match = tableStarMatch(ctx, item, tables, nTables);
    if (!match) {
        LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "scs_p_SelectColsGet: Unable to find descriptor for table/alias %s",
                   item->table);
        return SC_ERR_GENERAL;
    }
    ScrColumnList part;
    // Only the matched table is described, and long columns are kept (skipLong 0). Its columns are
    // then appended to cols in order.
    int rc = scs_p_GetTblColDescs(ctx, match, 1, 0, &part);
    for (size_t i = 0; rc == 0 && i < part.size(); ++i)
        if (!scr_Append(cols, part[i]))
            rc = ERR_MEMORY_ALLOCATION;
    return rc;
}

}  // namespace

int scs_p_SelectColsGet(ScsContext *ctx, std::optional<ScrColumnList> *out, ScrColumnList *itemsOut)
{
    ScrColumnList items;
    ScrColumnList cols;
    // Each select item is expanded in order: "*" becomes the columns of all FROM tables, "t.*"
    // becomes the columns of one table, and plain columns and expressions pass through. Any other
    // item kind fails.
    int rc = SCR_SelectColsGet(&ctx->analysis, &items);
    const auto *tables = ctx->fromTables ? ctx->fromTables->data() : nullptr;
    const uint32_t nTables = ctx->fromTables ? static_cast<uint32_t>(ctx->fromTables->size()) : 0;
    for (size_t i = 0; rc == 0 && i < items.size(); ++i) {
        auto *item = &items[i];
        switch (item->itemKind) {
        case SCR_ITEM_STAR:
            rc = scs_p_GetTblColDescs(ctx, tables, nTables, 0, &cols);
            break;
        case SCR_ITEM_TABLE_STAR:
            rc = tableStarCols(ctx, item, tables, nTables, &cols);
            break;
        case SCR_ITEM_EXPRESSION:
        case SCR_ITEM_COLUMN:
            if (!scr_Append(&cols, *item))
                rc = ERR_MEMORY_ALLOCATION;
            break;
        default:
            rc = SC_ERR_GENERAL;
        }
        // A memory failure is returned without a debug log entry; every other failure is logged.
        if (rc != 0 && rc != ERR_MEMORY_ALLOCATION)
            LOG_Printf(LOG_LEVEL_DEBUG, SRC, __LINE__, "scs_p_SelectColsGet failed");
    }
    // On failure, neither out nor itemsOut is touched.
    if (rc != 0)
        return rc;
    *out = std::move(cols);
    if (itemsOut)
        *itemsOut = std::move(items);
    return 0;
}

char *scs_p_QualifyColName(int32_t tableCount, const ScrColumnRef *col)
{
    std::string t;
    // A single table needs no qualifier. With two or more, the alias wins, then owner.table, then
    // the table alone. For example, owner o and table t with no alias gives "o.t.col".
    if (tableCount >= 2) {
        if (col->alias[0])
            t = std::string(col->alias) + ".";
        else if (col->owner[0])
            t = std::string(col->owner) + "." + col->table + ".";
        else if (col->table[0])
            t = std::string(col->table) + ".";
    }
    t += col->column;
    // The caller owns the heap copy; a failed strdup returns null.
    return strdup(t.c_str());
}

ScrColumnRef *scs_p_FindColDesc(std::optional<ScrColumnList> &cols, const ScrColumnRef *wanted, uint32_t *index)
{
    if (!cols || !wanted || !wanted->column[0])
        return nullptr;
    ScrColumnRef *e = cols->data();
    for (uint32_t i = 0; i < cols->size(); ++i) {
        // The column name must always match. An empty table or owner in wanted matches any table
        // or owner, and the first column that fits is returned.
        if (strcmp(e[i].column, wanted->column) != 0)
            continue;
        if (wanted->table[0] && strcmp(e[i].table, wanted->table) != 0)
            continue;
        if (wanted->owner[0] && strcmp(e[i].owner, wanted->owner) != 0)
            continue;
        if (index)
            *index = i;
        return &e[i];
    }
    return nullptr;
}

int scs_p_LoadRsltColDescs(ScsContext *ctx)
{
    // The descriptions are copied once and cached in ctx, so later calls reuse them.
    if (ctx->rsltColDescs)
        return 0;
    ColDescView view{};
    if (int rc = ScsLower()->GetColDescs(static_cast<int>(ctx->drvStmt), &view))
        return rc;
    // A result with no columns has null cols, so a null copy is an error only when there was
    // something to copy.
    if (!(ctx->rsltColDescs = CD_Copy(view.cols, view.count)) && view.cols)
        return ERR_MEMORY_ALLOCATION;
    ctx->rsltColCount = view.count;
    return 0;
}

int scs_p_GetRsltColDesc(ScsContext *ctx, int col, const ColDesc **out)
{
    if (!out)
        return ERR_INVALID_ARGUMENT;
    if (int rc = scs_p_LoadRsltColDescs(ctx))
        return rc;
    // Column numbers start at 1, as in ODBC.
    if (col < 1 || col > ctx->rsltColCount)
        return ERR_INVALID_COLUMN_NUMBER;
    *out = &ctx->rsltColDescs[col - 1];
    return 0;
}

void scs_p_ColDescToParamType(const ScrColumnRef *col, ParamTypeDesc *out)
{
    struct Map {
        int16_t sql;
        int16_t c;
    };
    static const Map kMap[] = {
        {SQL_INTEGER, SQL_C_LONG},      {SQL_SMALLINT, SQL_C_SHORT},   {SQL_FLOAT, SQL_C_DOUBLE},
        {SQL_DOUBLE, SQL_C_DOUBLE},     {SQL_REAL, SQL_C_FLOAT},       {SQL_DATE, SQL_C_DATE},
        {SQL_TIME, SQL_C_TIME},         {SQL_TIMESTAMP, SQL_C_TIMESTAMP}, {SQL_TYPE_DATE, SQL_C_TYPE_DATE},
        {SQL_TYPE_TIME, SQL_C_TYPE_TIME}, {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_TIMESTAMP},
        {SQL_WLONGVARCHAR, SQL_C_WCHAR}, {SQL_WVARCHAR, SQL_C_WCHAR},  {SQL_WCHAR, SQL_C_WCHAR},
        {SQL_BIT, SQL_C_BIT},           {SQL_TINYINT, SQL_C_TINYINT},  {SQL_LONGVARBINARY, SQL_C_BINARY},
        {SQL_VARBINARY, SQL_C_BINARY},  {SQL_BINARY, SQL_C_BINARY},
    };
    *out = ParamTypeDesc{};
    out->sqlType = col->sqlType;
    out->columnSize = static_cast<uint32_t>(col->columnSize);
    out->decimalDigits = col->decimalDigits;
    out->direction = PARAM_INPUT;
    // Character is the C type for any SQL type not in the table, such as NUMERIC, DECIMAL or
    // VARCHAR, so those values travel as text.
    out->cType = SQL_C_CHAR;
    for (const Map &m : kMap)
        if (m.sql == col->sqlType)
            out->cType = m.c;
}

int scs_p_AddParamDescs(ScsContext *ctx, const ScrColumnRef *cols, uint32_t n, int addApp)
{
    // The application's own parameter types are appended only when addApp is set and ctx holds
    // them.
    const uint32_t app = addApp && ctx->paramTypes.app ? ctx->paramTypes.appCount : 0;
    const uint32_t total = ctx->paramTypes.genCount + n + app;
    // genCount is 16 bits, so a total past 0xFFFF could not be stored.
    if (total > 0xFFFF)
        return SC_ERR_GENERAL;
    // At least one entry is allocated, so an empty list still has a buffer.
    auto *types = static_cast<ParamTypeDesc *>(calloc(total ? total : 1, sizeof(ParamTypeDesc)));
    if (!types)
        return ERR_MEMORY_ALLOCATION;
    if (ctx->paramTypes.genCount)
        memcpy(types, ctx->paramTypes.gen, ctx->paramTypes.genCount * sizeof(ParamTypeDesc));
    // The new array is laid out as the old generated types, then the n column types, then the
    // application's types. gen is replaced only after it is fully built.
    for (uint32_t i = 0; i < n; ++i)
        scs_p_ColDescToParamType(&cols[i], &types[ctx->paramTypes.genCount + i]);
    if (app)
        memcpy(types + ctx->paramTypes.genCount + n, ctx->paramTypes.app, app * sizeof(ParamTypeDesc));
    free(ctx->paramTypes.gen);
    ctx->paramTypes.gen = types;
    ctx->paramTypes.genCount = static_cast<uint16_t>(total);
    return 0;
}

int scs_p_GetKeyFetchBatches(int32_t maxParams, int32_t appParams, int32_t keyCols, int32_t rowsetSize,
                             int32_t *statements, int32_t *lastRows, int32_t *rowsPerStmt)
{
    // No key column, or no room for one key group beside the application's
    // parameters: no batch can be built.
    if (keyCols <= 0 || rowsetSize <= 0)
        return SC_ERR_GENERAL;
    // room is how many keys fit in one statement beside the application's parameters. For example,
    // maxParams 100, appParams 4, keyCols 3 and rowsetSize 50 give room 32, so 2 statements of 32
    // rows each, the last of them with 18 rows.
    const int32_t room = (maxParams - appParams) / keyCols;
    if (room <= 0)
        return SC_ERR_GENERAL;
    *statements = rowsetSize / room + (rowsetSize % room ? 1 : 0);
    *rowsPerStmt = room < rowsetSize ? room : rowsetSize;
    *lastRows = rowsetSize % room ? rowsetSize % room : *rowsPerStmt;
    return 0;
}

void scs_p_SelectCol_ColDescComplete(ScsContext *ctx)
{
    if (!ctx->selectCols || !ctx->tableCols)
        return;
    const uint32_t nTables = ctx->fromTables ? ctx->fromTables->size() : 0;
    const auto *tcols = ctx->tableCols->data();
    auto *cols = ctx->selectCols->data();
    auto equal = [ctx](const char *a, const char *b) {
        return scs_p_IdentEqual(a, b, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase,
                                static_cast<int>(ctx->source.utf8Catalog)) != 0;
    };
    for (uint32_t i = 0; i < ctx->selectCols->size(); ++i) {
        ScrColumnRef &c = cols[i];
        if (c.itemKind != SCR_ITEM_COLUMN)
            continue;
        // A pseudo-column that scs_p_IsPseudoColumn flags is normalised without requoting. Table
        // and owner parts are always requoted.
        const int requote = scs_p_IsPseudoColumn(c.column, ctx->source.dbmsName);
        scs_p_NormaliseIdent(c.column, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase,
                             static_cast<int>(ctx->source.utf8Catalog), requote);
        scs_p_NormaliseIdent(c.table, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase,
                             static_cast<int>(ctx->source.utf8Catalog), 1);
        scs_p_NormaliseIdent(c.owner, ctx->source.identQuote, ctx->source.quotedIdentCase, ctx->source.identCase,
                             static_cast<int>(ctx->source.utf8Catalog), 1);
        // The first table column whose name matches gives the select column its catalog spelling.
        // With two or more FROM tables, a column that names a table must also match that table's
        // name or its alias.
        for (uint32_t k = 0; k < ctx->tableCols->size(); ++k) {
            const ScrColumnRef &t = tcols[k];
            if (!equal(t.column, c.column))
                continue;
            if (nTables >= 2 && c.table[0] && !equal(t.table, c.table) && !(t.alias[0] && equal(t.alias, c.table)))
                continue;
            putName(c.table, t.table);
            putName(c.alias, t.alias);
            putName(c.owner, t.owner);
            putName(c.qualifier, t.qualifier);
            putName(c.column, t.column);
            break;
        }
    }
}

int scs_p_IsKeyCol(const ScsContext *ctx, const ScrColumnRef *col)
{
    if (!ctx->keyCols)
        return 0;
    const auto *keys = ctx->keyCols->data();
    // A key column must match on column, table, owner and qualifier, compared byte for byte, so
    // both sides must come in the same spelling.
    for (uint32_t i = 0; i < ctx->keyCols->size(); ++i)
        if (strcmp(keys[i].column, col->column) == 0 && strcmp(keys[i].table, col->table) == 0 &&
            strcmp(keys[i].owner, col->owner) == 0 && strcmp(keys[i].qualifier, col->qualifier) == 0)
            return 1;
    return 0;
}

int scs_p_IsExprCol(const ScrColumnRef *col) { return col->itemKind == SCR_ITEM_EXPRESSION ? 1 : 0; }

namespace {

// A copy of a name part as the database spells it (without the data
// source's quotes); NULL for an empty part.
char *basePart(const ScsContext *ctx, const char *text)
{
    // An empty part gives null, so the description's field ends up null.
    if (!text || !text[0])
        return nullptr;
    return strdup(isQuoted(text, ctx->source.identQuote) ? stripQuotes(text, ctx->source.identQuote).c_str() : text);
}

// Replaces an owned text of a description by a base name part.
void replaceText(char **field, char *text)
{
    free(*field);
    *field = text;
}

} // namespace

namespace {

// The base names of a completed select column go where the description
// keeps them; the label the application reads stays the statement's.
void baseNamesPut(const ScsContext *ctx, const ScrColumnRef &col, ColDesc *desc)
{
    if (!scs_p_IsExprCol(&col)) {
        char *name = basePart(ctx, col.column);
        // Before the base name replaces name, a description with no label takes the old name as
        // its label, so the application still reads the statement's label.
        if (name && strlen(name) < sizeof desc->name && !(desc->label && desc->label[0]))
            replaceText(&desc->label, strdup(desc->name));
        // The base name is written only when it fits in name with room for its NUL. Expression
        // columns keep their name.
        if (name && strlen(name) < sizeof desc->name && desc->label) {
            memset(desc->name, 0, sizeof desc->name);
            memcpy(desc->name, name, strlen(name));
            desc->attrFlags |= CD_BASE_COLUMN;
        }
        free(name);
    }
    // The table, schema and catalog are replaced for every column, expressions too, and become
    // null where the select column has no such part.
    replaceText(&desc->table, basePart(ctx, col.table));
    replaceText(&desc->schema, basePart(ctx, col.owner));
    replaceText(&desc->catalog, basePart(ctx, col.qualifier));
}

TypedValue intEntry(int16_t attr, uint16_t column, int32_t value)
{
    TypedValue e{};
    e.attrId = attr;
    e.kind = TV_INT;
    e.column = column;
    e.value.integer = value;
    return e;
}

// An attribute's value for all columns: its entry of column 0; 0 when the
// table has none.
int32_t attrDefault(const TypedValue *table, int16_t n, int16_t attr)
{
    // Only the entry for column 0 counts as the default; entries for single columns are ignored
    // here.
    for (int16_t i = 0; i < n; ++i)
        if (table[i].attrId == attr && table[i].column == 0)
            return table[i].value.integer;
    return 0;
}

} // namespace

int SCS_ColAttributes(int stmt, ColDescView *outCols, int16_t *outAttrs, TypedValue **outTable)
{
    int rc = ScsLower()->ColAttributes(stmt, outCols, outAttrs, outTable);
    ScsContext *ctx = scs_p_CtxFind(stmt);
    // Only statements with key columns added to their select list, with select columns described
    // and a non-empty description, are changed. Any other statement gets the lower layer's answer
    // as it came.
    if (rc != 0 || !ctx || !(ctx->scsFlags & SCS_F_KEYS_ADDED) || !ctx->selectCols || !outCols->cols)
        return rc;
    // The select list's base names change the description: the library's
    // own copy of the result's (rsltColDescs) takes them, and its view is
    // named like no other.
    CD_Free(ctx->rsltColDescs, ctx->rsltColCount);
    ctx->rsltColCount = 0;
    // The view handed back points into ctx->rsltColDescs, so it lives as long as ctx and is not
    // the lower layer's copy.
    ctx->rsltColDescs = CD_Copy(outCols->cols, outCols->count);
    if (!ctx->rsltColDescs) {
        // If the copy fails, the attribute table is freed and every output is emptied before the
        // error is returned.
        for (int16_t i = 0; i < *outAttrs; ++i)
            TV_FreeValue(&(*outTable)[i]);
        free(*outTable);
        *outTable = nullptr;
        *outAttrs = 0;
        *outCols = ColDescView{};
        return ERR_MEMORY_ALLOCATION;
    }
    ctx->rsltColCount = outCols->count;
    *outCols = ColDescView{0, ctx->rsltColCount, ctx->rsltColDescs};
    const auto *cols = ctx->selectCols->data();
    // Only columns that both the description and the select list have are annotated.
    const uint16_t n = std::min<uint32_t>(outCols->count, ctx->selectCols->size());
    // Attributes 1053 (key column) and 1055 (expression) of each column, as
    // entries where a column differs from the attribute's value for all.
    std::vector<TypedValue> added;
    const int32_t keyDefault = attrDefault(*outTable, *outAttrs, 1053);
    const int32_t exprDefault = attrDefault(*outTable, *outAttrs, 1055);
    for (uint16_t c = 1; c <= n; ++c) {
        const ScrColumnRef &col = cols[c - 1];
        baseNamesPut(ctx, col, &ctx->rsltColDescs[c - 1]);
        const int32_t key = scs_p_IsKeyCol(ctx, &col);
        const int32_t expression = scs_p_IsExprCol(&col);
        // An entry is added only where a column differs from the default. For example, with a
        // default key value of 0, a key in column 2 adds the entry (1053, 2, 1).
        if (key != keyDefault)
            added.push_back(intEntry(1053, c, key));
        if (expression != exprDefault)
            added.push_back(intEntry(1055, c, expression));
    }
    if (added.empty())
        return 0;
    const size_t total = static_cast<size_t>(*outAttrs) + added.size();
    // The table grows in place with realloc; the added entries are plain integers, copied in after
    // the existing ones.
    auto *table = static_cast<TypedValue *>(realloc(*outTable, total * sizeof(TypedValue)));
    if (!table) {
        // Nothing half-described reaches the caller.
        for (int16_t i = 0; i < *outAttrs; ++i)
            TV_FreeValue(&(*outTable)[i]);
        free(*outTable);
        *outTable = nullptr;
        *outAttrs = 0;
        *outCols = ColDescView{};
        return ERR_MEMORY_ALLOCATION;
    }
    std::copy(added.begin(), added.end(), table + *outAttrs);
    *outTable = table;
    *outAttrs = static_cast<int16_t>(total);
    return 0;
}
