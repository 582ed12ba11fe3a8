// The cursor library over a scripted back end: the overlay, statement
// analysis with its refusals and downgrade, ORDER BY rewriting, static
// cursors served from the static set, and catalog results.
#include <gtest/gtest.h>

#include "tests/fakes/fake_desc_view.h"
#include "odbc/contract/catalog_args.h"
#include "odbc/contract/drv_connect_params.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/err_report.h"
#include "odbc/contract/errnum.h"
#include "odbc/contract/rowblock.h"
#include "scrs/scs_ctx.h"
#include "scrs/scs_install.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- a scripted back end ----

enum Mode { M_NONE, M_QUERY, M_TABLES, M_COLUMNS };

// Per-handle state of the scripted back end: fSetOption writes the options, fGetInfo reads them
// back, and fPrepare, fExecute and the catalog calls set the text, mode and read position that
// fFetch follows.
struct FakeStmt {
    int32_t cursorType = 0;
    int32_t concurrency = 1;
    int32_t rowsetSize = 1;
    int32_t maxLength = 0;
    std::string text;
    Mode mode = M_NONE;
    std::string object;  // the table a catalog call asked for
    int32_t next = 0;    // next result row
};

// One instance serves every test in the process and is never reset, so tests read its counters as
// differences taken before and after the calls they check.
struct Fake {
    std::map<int, FakeStmt> stmts;
    // Each statement allocation takes the next value, so a handle is never handed out twice in the
    // process; connection handles come from a separate counter in fConnect.
    int nextHandle = 0x0CCC0001;
    int resultRows = 12;       // rows of every query
    // Counted by fExecute, and so also by fExecDirect, which ends in fExecute.
    int executes = 0;
    int queryFetches = 0;      // fetches on query results
    // Counted by fDDTables and fDDColumns, so a test can tell whether the overlay ran a catalog
    // query behind a statement.
    int catalogCalls = 0;
    int closes = 0;
    int optionAsks = 0;        // statement options asked of the back end
    // Every text fPrepare received, in order, including those reaching it through fExecDirect.
    std::vector<std::string> prepared;
} fake;

// Answers only statement-class items for handles the back end knows; anything else, including
// connection items, gets ERR_NOT_CAPABLE, so the overlay cannot learn connection facts here.
int fGetInfo(int h, int code, void *buf, int16_t, int16_t *outLen)
{
    auto it = fake.stmts.find(h);
    if (DrvClassOf(code) != DRV_CLASS_STMT || it == fake.stmts.end())
        return ERR_NOT_CAPABLE;
    int32_t v;
    // The row count is left out so that optionAsks counts only option queries; a fetch that reads
    // the row count still leaves optionAsks unchanged.
    if (DrvItemOf(code) != DRV_STMT_ROW_COUNT)
        ++fake.optionAsks;
    switch (DrvItemOf(code)) {
    case DrvStmtOption(SQL_CURSOR_TYPE): v = it->second.cursorType; break;
    case DrvStmtOption(SQL_CONCURRENCY): v = it->second.concurrency; break;
    case DrvStmtOption(SQL_ROWSET_SIZE): v = it->second.rowsetSize; break;
    // Keyset size is always 0 and retrieve-data always 1, whatever was set.
    case DrvStmtOption(SQL_KEYSET_SIZE): v = 0; break;
    case DrvStmtOption(SQL_RETRIEVE_DATA): v = 1; break;
    case DrvStmtOption(SQL_MAX_LENGTH): v = it->second.maxLength; break;
    // The back end never knows a row count; where a test sees 12 instead, the overlay answered for
    // its static set.
    case DRV_STMT_ROW_COUNT: v = -1; break;
    default: return ERR_NOT_CAPABLE;
    }
    // The buffer length is ignored: every answer is written as four bytes, and the reported length
    // is 4 when asked for.
    memcpy(buf, &v, 4);
    if (outLen)
        *outLen = 4;
    return 0;
}

int fSetOption(int h, int code, void *value)
{
    // The one-statement option is accepted and not stored, so any effect it has comes from the
    // overlay alone.
    if (code == DrvInt(DRV_CONN_ONE_STATEMENT))
        return 0;
    FakeStmt &s = fake.stmts[h];
    // Every option value is read as a 32-bit integer.
    const int32_t v = *static_cast<int32_t *>(value);
    if (DrvItemOf(code) == DrvStmtOption(SQL_CURSOR_TYPE))
        s.cursorType = v;
    else if (DrvItemOf(code) == DrvStmtOption(SQL_CONCURRENCY))
        s.concurrency = v;
    else if (DrvItemOf(code) == DrvStmtOption(SQL_ROWSET_SIZE))
        s.rowsetSize = v;
    else if (DrvItemOf(code) == DrvStmtOption(SQL_MAX_LENGTH))
        s.maxLength = v;
    else
        return ERR_NOT_CAPABLE;
    return 0;
}

// Always succeeds and reports an empty error record.
int fGetErrors(int, ErrReport *out)
{
    *out = ErrReport{};
    return 0;
}

// The connection argument is ignored; each new statement starts with the FakeStmt defaults, so
// tests count entries in stmts to see the auxiliary statements the overlay allocates.
int fAllocStmt(int, int *out)
{
    *out = fake.nextHandle++;
    fake.stmts[*out] = FakeStmt{};
    return 0;
}

// erase returns the number removed, so a handle the back end never made gets ERR_INVALID_ARGUMENT.
int fFreeStmt(int h) { return fake.stmts.erase(h) ? 0 : ERR_INVALID_ARGUMENT; }

// Case-insensitive prefix test: "SELECT" and "select" match, "{call p(1)}" and "INSERT ..." do
// not.
bool startsWithSelect(const std::string &t) { return strncasecmp(t.c_str(), "select", 6) == 0; }

// Never fails and ignores the options, so every refusal in the analysis table comes from the
// overlay and not from the back end.
int fPrepare(int h, const char *sql, const CursorOptions *, int, DrvCursorServed *)
{
    fake.stmts[h].text = sql;
    fake.prepared.push_back(sql);
    return 0;
}

// Takes ownership of the parameter block: its contents go through RB_Free and the block itself
// through free, so a caller must hand a heap block or null.
int fSetParams(int, const CursorOptions *, RowBlock *b)
{
    if (b) {
        RB_Free(b);
        free(b);
    }
    return 0;
}

// Only texts starting with select leave a result open. next restarts at 0, so running the
// statement again returns rows from 1 again.
int fExecute(int h, const CursorOptions *)
{
    FakeStmt &s = fake.stmts[h];
    ++fake.executes;
    s.mode = startsWithSelect(s.text) ? M_QUERY : M_NONE;
    s.next = 0;
    return 0;
}

// A select text describes one long column named "a". Other texts, and texts containing "nocols",
// describe none; the analysis case "SELECT nocols FROM (" uses this to reach a refusal.
int fGetColDescs(int h, ColDescView *view)
{
    *view = ColDescView{};
    const std::string &text = fake.stmts[h].text;
    if (!startsWithSelect(text) || text.find("nocols") != std::string::npos)
        return 0;
    ColDesc *out = CD_Alloc(1);
    strcpy(out[0].name, "a");
    out[0].valueType = VT_LONG;
    *view = FakeDescView(out, 1);
    return 0;
}

// Frees what the block held before, then lays out one column per type with at least one row
// allocated even when zero rows are asked; rowsUsed starts at 0 so callers count rows up as they
// fill them.
void initBlock(RowBlock *b, const std::vector<ValueType> &types, int32_t rows)
{
    RB_Free(b);
    RB_Init(b, static_cast<uint16_t>(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        b->columns[i].valueType = types[i];
        // Text cells are 64 bytes and every other type takes 4, shorts included; fFetch writes its
        // short column at a stride of 4 for that reason.
        b->columns[i].width = types[i] == VT_NTS ? 64 : 4;
    }
    b->columnsUsed = static_cast<uint16_t>(types.size());
    RB_AllocRows(b, rows > 0 ? rows : 1);
    b->rowsUsed = 0;
}

void putText(RowBlock *b, int col, int32_t row, const std::string &t)
{
    // The offset row * 64 matches the text width set in initBlock; at most 63 characters are
    // copied.
    char *cell = reinterpret_cast<char *>(b->columns[col].data) + row * 64;
    strncpy(cell, t.c_str(), 63);
    b->columns[col].indicators[row] = RB_IND_VALUE;
}

void putInt(RowBlock *b, int col, int32_t row, int32_t v)
{
    // Four-byte stride, as initBlock gives non-text columns.
    memcpy(b->columns[col].data + row * 4, &v, 4);
    b->columns[col].indicators[row] = RB_IND_VALUE;
}

int fFetch(int h, uint16_t n, RowBlock *out)
{
    FakeStmt &s = fake.stmts[h];
    switch (s.mode) {
    case M_QUERY: {
        ++fake.queryFetches;
        // Serves up to n rows, numbered from 1 and carrying on from s.next. With 12 rows and n =
        // 5, successive fetches give 1..5, 6..10, then 11 and 12, then an empty block.
        initBlock(out, {VT_LONG}, n);
        for (; out->rowsUsed < n && s.next < fake.resultRows; ++out->rowsUsed)
            putInt(out, 0, out->rowsUsed, ++s.next);
        return 0;
    }
    case M_TABLES: {
        // "missing" exists nowhere, "dup" under two owners.
        const int rows = s.object == "MISSING" ? 0 : s.object == "DUP" ? 2 : 1;
        // Ten rows are allocated whatever n is, and every remaining row comes back in one fetch;
        // s.next jumps to the end, so the next fetch returns an empty block.
        initBlock(out, {VT_NTS, VT_NTS, VT_NTS}, 10);
        for (int r = s.next; r < rows; ++r, ++out->rowsUsed) {
            putText(out, 0, out->rowsUsed, "db");
            // The first row's owner is "public" and the second's "other".
            putText(out, 1, out->rowsUsed, r ? "other" : "public");
            putText(out, 2, out->rowsUsed, s.object);
        }
        s.next = rows;
        return 0;
    }
    case M_COLUMNS: {
        const char *cols[] = {"A", "B", "C"};
        // Of the nine columns, only the column name (3), its type as a short (4), the integer in
        // column 6 and the null in column 8 are written.
        initBlock(out, {VT_NTS, VT_NTS, VT_NTS, VT_NTS, VT_SHORT, VT_NTS, VT_LONG, VT_LONG, VT_SHORT}, 10);
        // Rows stop at n, yet s.next jumps to 3 afterwards, so one fetch delivers the whole result
        // only when n is at least 3. For example, n = 2 gives A and B, and the next fetch is
        // empty.
        for (int r = s.next; r < 3 && out->rowsUsed < n; ++r, ++out->rowsUsed) {
            putText(out, 3, out->rowsUsed, cols[r]);
            int16_t type = SQL_INTEGER;
            memcpy(out->columns[4].data + out->rowsUsed * 4, &type, 2);
            out->columns[4].indicators[out->rowsUsed] = RB_IND_VALUE;
            putInt(out, 6, out->rowsUsed, 10);
            out->columns[8].indicators[out->rowsUsed] = RB_IND_NULL;
        }
        s.next = 3;
        return 0;
    }
    default:
        initBlock(out, {VT_LONG}, 1);
        return 0;
    }
}

// Counts the close and drops the result; tests read mode == M_NONE to see that the overlay closed
// the back end's cursor.
int fCloseCursor(int h)
{
    ++fake.closes;
    fake.stmts[h].mode = M_NONE;
    return 0;
}

// The back end never has a second result.
int fMoreResults(int) { return ERR_NO_MORE_RESULTS; }

// Starts a table-list result for the named object; a null object name becomes an empty string.
int fDDTables(int h, CatalogArgs *a)
{
    ++fake.catalogCalls;
    FakeStmt &s = fake.stmts[h];
    s.mode = M_TABLES;
    s.object = a->text[CA_OBJECT] ? a->text[CA_OBJECT] : "";
    s.next = 0;
    return 0;
}

// Same as fDDTables, but the result is the fixed three-column listing that fFetch builds.
int fDDColumns(int h, CatalogArgs *a)
{
    ++fake.catalogCalls;
    FakeStmt &s = fake.stmts[h];
    s.mode = M_COLUMNS;
    s.object = a->text[CA_OBJECT] ? a->text[CA_OBJECT] : "";
    s.next = 0;
    return 0;
}

// Prepares only when a text is given, then hands the parameters over (freeing them) and executes;
// the parameter count is not used.
int fExecDirect(int h, const CursorOptions *, const char *sql, RowBlock *params, int16_t n, const ParamTypeDesc *)
{
    if (sql)
        fPrepare(h, sql, nullptr, 0, nullptr);
    fSetParams(h, nullptr, params);
    (void)n;
    return fExecute(h, nullptr);
}

int fSetParamTypes(int, uint16_t, const ParamTypeDesc *) { return 0; }

// Connection handles come from their own counter, separate from statement handles, and connecting
// never fails.
int fConnect(int, DrvConnectParams *, int *out)
{
    static int next = 0x0BBB0001;
    *out = next++;
    return 0;
}

int fDisconnect(int) { return 0; }

// Slots left unassigned stay null. The overlay test checks that DDProcedures stays empty after
// installation.
DrvOpTable makeTable()
{
    DrvOpTable t{};
    t.GetInfo = fGetInfo;
    t.SetOption = fSetOption;
    t.GetErrors = fGetErrors;
    t.Connect = fConnect;
    t.Disconnect = fDisconnect;
    t.AllocStmt = fAllocStmt;
    t.FreeStmt = fFreeStmt;
    t.Prepare = fPrepare;
    t.SetParams = fSetParams;
    t.Execute = fExecute;
    t.GetColDescs = fGetColDescs;
    t.SetParamTypes = fSetParamTypes;
    t.Fetch = fFetch;
    t.CloseCursor = fCloseCursor;
    t.MoreResults = fMoreResults;
    t.DDColumns = fDDColumns;
    t.DDTables = fDDTables;
    t.ExecDirect = fExecDirect;
    return t;
}

// Global so that a second binding can point at the same table and be compared with the first.
DrvOpTable fakeTable = makeTable();

// The overlay over the scripted back end, once per process.
const DrvOpTable *ops()
{
    // SCS_Install is handed a binding over the fake table, and the binding's ops afterwards serve
    // as the overlay. The static local installs it once, on first use, for the whole process.
    static DrvBinding binding = [] {
        DrvBinding b{DRVB_THREAD_SAFE, &fakeTable};
        SCS_Install(&b);
        return b;
    }();
    return binding.ops;
}

// One statement of the overlay.
struct Statement {
    int h = 0;
    // Allocates on connection handle 1 and sets type, concurrency and rowset through the overlay;
    // the values back() shows afterwards are what reached the back end.
    explicit Statement(int32_t cursorType, int32_t concurrency = 1, int32_t rowset = 1)
    {
        EXPECT_EQ(ops()->AllocStmt(1, &h), 0);
        ops()->SetOption(h, DrvInt(DrvStmtOption(SQL_CURSOR_TYPE)), &cursorType);
        ops()->SetOption(h, DrvInt(DrvStmtOption(SQL_CONCURRENCY)), &concurrency);
        ops()->SetOption(h, DrvInt(DrvStmtOption(SQL_ROWSET_SIZE)), &rowset);
    }
    // Freeing through the overlay also takes away the auxiliary statements it made, as
    // AuxiliaryStatementsAreFreedWithTheStatement checks.
    ~Statement() { ops()->FreeStmt(h); }
    // Looked up under the same handle the overlay returned, so the overlay's statement and the
    // back end's entry share one handle.
    FakeStmt &back() { return fake.stmts[h]; }
    // The overlay's context for this statement, holding its analysis results.
    ScsContext *ctx() { return scs_p_CtxFind(h); }
};

// ---- analysis: statement text -> outcome ----

struct AnalysisCase {
    const char *sql;
    int32_t asked;      // cursor type asked
    int32_t askedConc;  // concurrency asked
    int rc;             // SCS_Prepare's answer
    int32_t type;       // cursor type afterwards
    int32_t conc;       // concurrency afterwards
};

// Each case runs on a fresh statement and compares what Prepare returns with the type and
// concurrency the back end holds afterwards. For example, {"SELECT a FROM t", 2, 4, ...} asks type
// 2 with concurrency 4 and leaves the back end with 3 and 1.
TEST(CursorAnalysis, RefusesOrDowngradesByStatement)
{
    const AnalysisCase cases[] = {
        // Keysets are not served yet: a keyed cursor becomes static read-only.
        {"SELECT a FROM t", 1, 1, 0, 3, 1},
        {"SELECT a FROM t", 2, 4, 0, 3, 1},
        {"SELECT a FROM t", 3, 2, 0, 3, 1},
        {"SELECT a FROM t", 3, 1, 0, 3, 1},
        // Texts the analyser cannot parse are static read-only, never keyed.
        {"SELECT a FROM t LIMIT 5", 1, 1, 0, 3, 1},
        {"SELECT a::text FROM t", 2, 4, 0, 3, 1},
        {"SELECT a FROM t LIMIT 5", 3, 1, 0, 3, 1},
        {"SELECT a FROM (", 1, 1, 0, 3, 1},
        {"SELECT nocols FROM (", 1, 1, ERR_SYNTAX_OR_ACCESS, 1, 1},
        // Results whose rows no key names are served static read-only.
        {"SELECT a FROM t GROUP BY a", 1, 1, 0, 3, 1},
        {"SELECT a FROM t GROUP BY a", 2, 4, 0, 3, 1},
        {"SELECT a FROM t UNION SELECT a FROM u", 1, 1, 0, 3, 1},
        {"SELECT a FROM t UNION SELECT a FROM u", 2, 2, 0, 3, 1},
        {"SELECT a FROM t LEFT JOIN u ON t.a = u.a", 1, 1, 0, 3, 1},
        {"SELECT a FROM t LEFT JOIN u ON t.a = u.a", 2, 1, 0, 3, 1},
        {"SELECT 1", 1, 1, 0, 3, 1},
        {"SELECT 1, 2", 2, 4, 0, 3, 1},
        // So are those ordered by an expression's position, which no key
        // read can order by.
        {"SELECT a + 1, b FROM t ORDER BY 1", 1, 1, 0, 3, 1},
        {"SELECT a + 1, b FROM t ORDER BY 1", 2, 4, 0, 3, 1},
        {"SELECT a, COUNT(b) FROM t GROUP BY a ORDER BY 2", 1, 1, 0, 3, 1},
        {"SELECT 1 AS x ORDER BY 1", 2, 1, 0, 3, 1},
        {"SELECT a FROM t UNION SELECT 1 ORDER BY 1", 1, 1, 0, 3, 1},
        // Refusals.
        {"SELECT a FROM missing", 3, 1, ERR_TABLE_NOT_FOUND, 3, 1},
        {"SELECT a FROM dup", 3, 1, ERR_DUPLICATE_TABLE_NAME, 3, 1},
        {"SELECT a, b FROM t ORDER BY 3", 3, 1, ERR_SYNTAX_OR_ACCESS, 3, 1},
        // Static cursors take what keyed ones refuse.
        {"SELECT a FROM t GROUP BY a", 3, 1, 0, 3, 1},
        {"SELECT a FROM t LEFT JOIN u ON t.a = u.a", 3, 1, 0, 3, 1},
        {"SELECT 1", 3, 1, 0, 3, 1},
        {"SELECT a, b FROM t ORDER BY 2", 3, 1, 0, 3, 1},
        {"SELECT * FROM t ORDER BY 3", 3, 1, 0, 3, 1},
        // Also ordered by an expression's position: read-only, or lock over
        // rows no key names, as they come; lock over one table's rows
        // becomes read-only.
        {"SELECT a + 1, b FROM t ORDER BY 1", 3, 1, 0, 3, 1},
        {"SELECT a + 1, b FROM t ORDER BY 1", 3, 2, 0, 3, 1},
        {"SELECT a, COUNT(b) FROM t GROUP BY a ORDER BY 2", 3, 1, 0, 3, 1},
        {"SELECT a, COUNT(b) FROM t GROUP BY a ORDER BY 2", 3, 2, 0, 3, 2},
        {"SELECT 1 AS x UNION SELECT 2 ORDER BY 1", 3, 4, 0, 3, 4},
        // Other statements: procedure calls become static, changes keep the type.
        {"{call p(1)}", 1, 1, 0, 3, 1},
        {"VACUUM t", 2, 2, 0, 3, 1},
        {"INSERT INTO t VALUES (1)", 1, 1, 0, 1, 1},
        {"UPDATE t SET a = 1", 2, 1, 0, 2, 1},
        // Forward-only statements are not analysed.
        {"this is not sql", 0, 1, 0, 0, 1},
        {"SELECT a FROM missing", 0, 1, 0, 0, 1},
    };
    for (const AnalysisCase &c : cases) {
        Statement s(c.asked, c.askedConc);
        // Streaming the text names the failing case in the message.
        EXPECT_EQ(ops()->Prepare(s.h, c.sql, nullptr, 0, nullptr), c.rc) << c.sql;
        EXPECT_EQ(s.back().cursorType, c.type) << c.sql;
        EXPECT_EQ(s.back().concurrency, c.conc) << c.sql;
    }
}

TEST(CursorAnalysis, ForwardOnlyNeverReachesTheCatalogOrAuxiliaryStatements)
{
    // Taken before the statement exists, so the checks inside the block see exactly one new
    // back-end statement.
    const size_t before = fake.stmts.size();
    const int calls = fake.catalogCalls;
    {
        Statement s(0);
        ASSERT_EQ(ops()->Prepare(s.h, "SELECT a FROM t ORDER BY 1", nullptr, 0, nullptr), 0);
        EXPECT_EQ(fake.stmts.size(), before + 1);
        // A forward-only prepare allocates no positioning statement.
        EXPECT_EQ(s.ctx()->posStmt, 0u);
    }
    EXPECT_EQ(fake.catalogCalls, calls);
    // The destructor freed the single statement, and no catalog query was run at any point.
    EXPECT_EQ(fake.stmts.size(), before);
}

TEST(CursorAnalysis, OrdinalOrderByIsResolvedIntoTheKeptText)
{
    Statement s(3);
    // Ordinal 2 names the second select column, "a", so the overlay's kept text orders by that
    // name and keeps DESC.
    ASSERT_EQ(ops()->Prepare(s.h, "SELECT b, a FROM t ORDER BY 2 DESC", nullptr, 0, nullptr), 0);
    const std::string kept = s.ctx()->stmtText;
    EXPECT_NE(kept.find("ORDER BY a DESC"), std::string::npos) << kept;
    // The back end keeps the application's own text.
    EXPECT_EQ(s.back().text, "SELECT b, a FROM t ORDER BY 2 DESC");
}

TEST(CursorAnalysis, AuxiliaryStatementsAreFreedWithTheStatement)
{
    const size_t before = fake.stmts.size();
    {
        Statement s(3);
        ASSERT_EQ(ops()->Prepare(s.h, "SELECT a FROM t", nullptr, 0, nullptr), 0);
        // A static prepare of a plain select adds two back-end statements beyond the statement
        // itself.
        EXPECT_EQ(fake.stmts.size(), before + 3);
    }
    EXPECT_EQ(fake.stmts.size(), before);
}

// ---- ORDER BY rewriting and batches: tables of cases ----

ScrColumnRef column(const char *name, const char *table, int32_t kind)
{
    // Zero-initialised, so fields left unset, such as sqlType, are 0; the names are copied with
    // strcpy and must fit their fields.
    ScrColumnRef c{};
    strcpy(c.column, name);
    strcpy(c.table, table);
    c.itemKind = kind;
    return c;
}

// The select list is x from t, y from u, and an expression. Position 1 over one table gives the
// bare "x", and position 2 over two tables gives the qualified "u.y". Position 3 names the
// expression and is refused with ERR_EXPRESSION_ORDERING, while position 4 lies past the list and
// gets ERR_SYNTAX_OR_ACCESS.
TEST(CursorOrderBy, OrdinalsTakeTheSelectColumn)
{
    struct Case {
        uint8_t position;
        int32_t tables;
        int rc;
        const char *text;
    } cases[] = {
        {1, 1, 0, "x"},
        {2, 2, 0, "u.y"},
        {3, 1, ERR_EXPRESSION_ORDERING, ""},
        {4, 1, ERR_SYNTAX_OR_ACCESS, ""},
    };
    ScrColumnList sel;
    ScrColumnRef cols[] = {column("x", "t", SCR_ITEM_COLUMN), column("y", "u", SCR_ITEM_COLUMN),
                           column("x + 1", "", SCR_ITEM_EXPRESSION)};
    for (const ScrColumnRef &c : cols)
        sel.push_back(c);
    for (const Case &c : cases) {
        ScrOrderList order;
        OrderByColDesc o{};
        o.position = c.position;
        order.push_back(o);
        EXPECT_EQ(scs_p_OrderByOrdinalsApply(order, sel, c.tables), c.rc) << int(c.position);
        if (c.rc == 0) {
            // The rewritten text is only checked when the case succeeds.
            EXPECT_STREQ(order.data()->text, c.text);
        }
    }
}

// Each case builds key columns over table t plus a varchar x, then checks how many sort keys
// result and each key's ORDER BY mark. Ordering by x over key k gives two sort keys and leaves k
// unmarked. Ordering by a and b over keys a and b marks them 1 and 2.
TEST(CursorOrderBy, SortKeyAndKeyMarks)
{
    struct Case {
        std::vector<const char *> keys;
        std::vector<const char *> orderBy;
        uint16_t sortKeys;
        std::vector<int> marks;
    } cases[] = {
        {{"k"}, {"k"}, 1, {1}},
        {{"a", "b"}, {"a", "b"}, 2, {1, 2}},
        {{"k"}, {"x"}, 2, {0}},
        {{"k"}, {}, 1, {0}},
    };
    for (const Case &c : cases) {
        ScsContext ctx;
        ctx.keyCols.emplace();
        ctx.tableCols.emplace();
        for (const char *k : c.keys) {
            ScrColumnRef col = column(k, "t", SCR_ITEM_COLUMN);
            col.sqlType = SQL_INTEGER;
            ctx.keyCols->push_back(col);
            ctx.tableCols->push_back(col);
        }
        ScrColumnRef x = column("x", "t", SCR_ITEM_COLUMN);
        x.sqlType = SQL_VARCHAR;
        ctx.tableCols->push_back(x);
        ctx.orderByCols.emplace();
        for (const char *name : c.orderBy) {
            OrderByColDesc o{};
            strcpy(o.column, name);
            ctx.orderByCols->push_back(o);
        }
        // The ORDER BY flag is set only when the case has an ORDER BY list.
        ctx.clauseFlags = c.orderBy.empty() ? 0 : SCR_CF_ORDER_BY;
        ASSERT_EQ(scs_p_KeySetOrderGet(&ctx), 0);
        EXPECT_EQ(ctx.sortKeyCount, c.sortKeys);
        scs_p_KeyColsOrderByMark(&ctx);
        for (size_t i = 0; i < c.marks.size(); ++i)
            EXPECT_EQ(ctx.keyCols->data()[i].orderByMark, c.marks[i]);
        // The optional lists are released explicitly before the context goes out of scope.
        ctx.keyCols.reset();
        ctx.tableCols.reset();
        ctx.orderByCols.reset();
    }
}

// With 255 parameters and 2 key columns, 127 rows fit one statement, so 300 rows take 127 + 127 +
// 46: three statements, the last with 46. One key column fits 255 rows, so 300 becomes 255 + 45,
// while 100 rows fit one statement of 100. No key columns, application parameters using the whole
// limit, or 3 key columns under a limit of 2 are refused with ERR_GENERAL.
TEST(CursorMetadata, KeyFetchBatchesNeverDivideByZero)
{
    struct Case {
        int32_t maxParams, appParams, keyCols, rowset;
        int rc;
        int32_t statements, last, perStatement;
    } cases[] = {
        {255, 0, 2, 300, 0, 3, 46, 127},
        {255, 0, 1, 100, 0, 1, 100, 100},
        {255, 0, 1, 300, 0, 2, 45, 255},
        {255, 0, 0, 10, ERR_GENERAL, 0, 0, 0},
        {255, 255, 1, 10, ERR_GENERAL, 0, 0, 0},
        {2, 0, 3, 10, ERR_GENERAL, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t s = 0, l = 0, p = 0;
        EXPECT_EQ(scs_p_GetKeyFetchBatches(c.maxParams, c.appParams, c.keyCols, c.rowset, &s, &l, &p), c.rc);
        if (c.rc == 0) {
            EXPECT_EQ(s, c.statements);
            EXPECT_EQ(l, c.last);
            EXPECT_EQ(p, c.perStatement);
        }
    }
}

TEST(CursorMetadata, IdentifierRules)
{
    struct Case {
        const char *in;
        uint32_t identCase, quotedCase;
        int requote;
        const char *out;
    } cases[] = {
        {"emp", SQL_IC_UPPER, SQL_IC_SENSITIVE, 1, "\"EMP\""},
        {"\"Emp\"", SQL_IC_UPPER, SQL_IC_SENSITIVE, 1, "\"Emp\""},
        {"Emp", SQL_IC_LOWER, SQL_IC_SENSITIVE, 1, "\"emp\""},
        {"Emp", SQL_IC_LOWER, SQL_IC_UPPER, 1, "emp"},
        {"emp", SQL_IC_UPPER, SQL_IC_SENSITIVE, 0, "EMP"},
    };
    // The buffer is SCR_NAME_SIZE and is normalised in place; the quote character is '"'.
    for (const Case &c : cases) {
        char buf[SCR_NAME_SIZE];
        strcpy(buf, c.in);
        // Unquoted names fold to the identifier case and quoted ones keep theirs. The table
        // expects quotes added only where requote is set and quoted names are case sensitive:
        // "Emp" under lower case comes out "\"emp\"" with sensitive quoting, and plain emp with
        // upper.
        scs_p_NormaliseIdent(buf, '"', c.quotedCase, c.identCase, 0, c.requote);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
    // The unquoted "emp" folds to upper case and equals "EMP". The quoted one keeps its case and
    // differs. Two empty names are expected to count as unequal.
    EXPECT_EQ(scs_p_IdentEqual("emp", "EMP", '"', SQL_IC_SENSITIVE, SQL_IC_UPPER, 0), 1);
    EXPECT_EQ(scs_p_IdentEqual("\"emp\"", "EMP", '"', SQL_IC_SENSITIVE, SQL_IC_UPPER, 0), 0);
    EXPECT_EQ(scs_p_IdentEqual("", "", '"', SQL_IC_SENSITIVE, SQL_IC_UPPER, 0), 0);
    // Whether ROWID counts as a pseudo-column depends on the server name given: 0 for the first
    // name here and 1 for the second.
    EXPECT_EQ(scs_p_IsPseudoColumn("ROWID", "Oracle"), 0);
    EXPECT_EQ(scs_p_IsPseudoColumn("ROWID", "PostgreSQL"), 1);
}

// ---- static cursors ----

struct Rowset {
    // Runs one absolute scroll fetch through the overlay at construction, keeping the return code,
    // the rows served and the total count; the rowset is freed with the object.
    RowsetCache *rs = nullptr;
    int rows = 0, count = 0, rc = 0;
    // No options are handed, so the statement's own options apply.
    Rowset(int h, int row) { rc = ops()->ScrollFetch(h, nullptr, &rs, row, &rows, &count, SQL_FETCH_ABSOLUTE); }
    ~Rowset() { RS_Free(&rs); }
    std::vector<int> values() const
    {
        std::vector<int> v;
        // Reads the first column as integers and gives an empty list when nothing was served.
        for (int32_t i = 0; rs && rs->block && i < rs->block->rowsUsed; ++i) {
            int32_t x;
            memcpy(&x, rs->block->columns[0].data + i * 4, 4);
            v.push_back(x);
        }
        return v;
    }
};

TEST(CursorStatic, ReadsTheResultOnceAndScrollsFromTheSet)
{
    // Static cursor, read-only, rowset 5, over the back end's 12 rows.
    Statement s(3, 1, 5);
    ASSERT_EQ(ops()->Prepare(s.h, "SELECT a FROM t", nullptr, 0, nullptr), 0);
    const int executes = fake.executes;
    ASSERT_EQ(ops()->Execute(s.h, nullptr), 0);
    const int fetches = fake.queryFetches;
    // The result was read and closed during the execute.
    EXPECT_EQ(s.back().mode, M_NONE);
    int32_t count = 0;
    int16_t len = 0;
    ASSERT_EQ(ops()->GetInfo(s.h, DrvInt(DRV_STMT_ROW_COUNT), &count, 4, &len), 0);
    // 12 is the overlay's own count for its set; the back end alone would answer -1.
    EXPECT_EQ(count, 12);

    struct Case {
        int row;
        int rc;
        std::vector<int> values;
    } cases[] = {
        {1, 0, {1, 2, 3, 4, 5}},   {0, 0, {8, 9, 10, 11, 12}}, {-1, 0, {12}},
        {11, 0, {11, 12}},         {6, 0, {6, 7, 8, 9, 10}},   {13, ERR_BEYOND_END, {}},
        {-13, ERR_BEFORE_START, {}}, {1, 0, {1, 2, 3, 4, 5}},
    };
    for (const Case &c : cases) {
        Rowset r(s.h, c.row);
        EXPECT_EQ(r.rc, c.rc) << c.row;
        EXPECT_EQ(r.values(), c.values) << c.row;
        if (c.rc == 0) {
            EXPECT_EQ(r.count, 12);
            EXPECT_EQ(r.rows, static_cast<int>(c.values.size()));
            // The status array has one entry per rowset row; entries past the rows served are
            // SQL_ROW_NOROW.
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(r.rs->status[i], i < r.rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW);
        }
    }
    // No scroll went back to the server.
    EXPECT_EQ(fake.executes, executes + 1);
    EXPECT_EQ(fake.queryFetches, fetches);
}

// A keyed cursor the analysis would have served from a static set, reaching
// the scroll fetch anyway: an aggregate's rows have no keys and are read on
// forward only, so any other direction is refused, never answered with the
// next rows; dynamic and mixed cursors take no absolute row.
TEST(CursorScroll, WhatNoEngineServesIsRefused)
{
    // The statement is prepared and executed as static, then forced to keyset in the back end with
    // the set-function flag set, which brings a keyed cursor over rows without keys to the scroll
    // fetch.
    Statement s(3, 1, 2);
    ASSERT_EQ(ops()->Prepare(s.h, "SELECT a FROM t", nullptr, 0, nullptr), 0);
    ASSERT_EQ(ops()->Execute(s.h, nullptr), 0);
    s.back().cursorType = SCS_KEYSET;
    s.ctx()->clauseFlags |= SCR_CF_SET_FUNCTION;
    struct Case {
        int32_t type;
        int orientation;
        bool refused;
    } cases[] = {
        {SCS_KEYSET, SQL_FETCH_PRIOR, true}, {SCS_KEYSET, SQL_FETCH_FIRST, true},
        {SCS_KEYSET, SQL_FETCH_LAST, true},  {SCS_KEYSET, SQL_FETCH_ABSOLUTE, true},
        {SCS_KEYSET, 0, true},               {SCS_KEYSET, SQL_FETCH_NEXT, false},
        {SCS_DYNAMIC, 0, true},              {SCS_DYNAMIC, SQL_FETCH_PRIOR, true},
    };
    for (const Case &c : cases) {
        s.back().cursorType = c.type;
        RowsetCache *rs = nullptr;
        int rows = -1, total = 0;
        // Always asks for row 1; only the orientation and the cursor type vary.
        const int rc = ops()->ScrollFetch(s.h, nullptr, &rs, 1, &rows, &total, c.orientation);
        if (c.refused) {
            EXPECT_EQ(rc, ERR_NOT_CAPABLE) << c.type << " " << c.orientation;
            EXPECT_EQ(rs, nullptr);
            EXPECT_EQ(rows, 0);
        } else {
            // A forward fetch may still fail for other reasons, but it is not refused as not
            // capable.
            EXPECT_NE(rc, ERR_NOT_CAPABLE) << "forward rows of the back end";
        }
        // Also run on a refused fetch, where rs stayed null.
        RS_Free(&rs);
    }
}

TEST(CursorStatic, ForwardFetchesAreServedFromTheSet)
{
    Statement s(3, 1, 1);
    // A LIMIT text is not parsed, yet it is still served static.
    ASSERT_EQ(ops()->Prepare(s.h, "SELECT a FROM t LIMIT 12", nullptr, 0, nullptr), 0);
    ASSERT_EQ(ops()->Execute(s.h, nullptr), 0);
    const int fetches = fake.queryFetches;
    RowBlock block{};
    int total = 0;
    for (;;) {
        // Five rows at a time: 5, 5, then 2, and an empty block ends the loop, without any read
        // from the back end.
        ASSERT_EQ(ops()->Fetch(s.h, 5, &block), 0);
        if (block.rowsUsed == 0)
            break;
        total += block.rowsUsed;
    }
    RB_Free(&block);
    EXPECT_EQ(total, 12);
    EXPECT_EQ(fake.queryFetches, fetches);
    // The question passes to the back end, which has no further result.
    EXPECT_EQ(ops()->MoreResults(s.h), ERR_NO_MORE_RESULTS);
}

TEST(CursorStatic, ForwardOnlyPassesStraightThrough)
{
    Statement s(0);
    // Forward-only, so the text runs directly on the back end.
    ASSERT_EQ(ops()->ExecDirect(s.h, nullptr, "SELECT a FROM t", nullptr, 0, nullptr), 0);
    RowBlock block{};
    ASSERT_EQ(ops()->Fetch(s.h, 20, &block), 0);
    // One fetch of 20 returns all 12 rows straight from the back end's result.
    EXPECT_EQ(block.rowsUsed, 12);
    RB_Free(&block);
    int32_t count = 0;
    int16_t len = 0;
    ASSERT_EQ(ops()->GetInfo(s.h, DrvInt(DRV_STMT_ROW_COUNT), &count, 4, &len), 0);
    EXPECT_EQ(count, -1);  // the back end's own answer
}

// A fetch is served with the options it hands and asks the back end for
// none; where the rowset starts comes back with it.  A cursor type the
// analysis replaced with static in the back end stays static while the
// statement still hands the type it asked for: whether the analysis ran at
// the prepare or, for a type set after a forward-only prepare (which only a
// caller without the Driver Manager can do), at the execute.
void servedWithHandedOptions(bool typeSetAfterPrepare)
{
    // Forward-only at the prepare when the type is set afterwards, keyset otherwise; read-only,
    // rowset 1.
    Statement s(typeSetAfterPrepare ? SCS_FORWARD_ONLY : SCS_KEYSET, SCS_READ_ONLY, 1);
    ASSERT_EQ(ops()->Prepare(s.h, "SELECT a FROM t", nullptr, 0, nullptr), 0);
    if (typeSetAfterPrepare) {
        int32_t keyset = SCS_KEYSET;
        ASSERT_EQ(ops()->SetOption(s.h, DrvInt(DrvStmtOption(SQL_CURSOR_TYPE)), &keyset), 0);
    }
    ASSERT_EQ(ops()->Execute(s.h, nullptr), 0);
    ASSERT_EQ(s.back().cursorType, SCS_STATIC) << "no keys: served static";
    // The handed options ask for keyset with rowset 5, unlike the statement's own rowset of 1.
    CursorOptions handed{};
    CUR_OptionsInit(&handed);
    handed.cursorType = SCS_KEYSET;
    handed.rowsetSize = 5;
    struct Case {
        int row;
        std::vector<int> values;
        int32_t firstRow;
    } cases[] = {{1, {1, 2, 3, 4, 5}, 1}, {0, {8, 9, 10, 11, 12}, 8}, {-3, {10, 11, 12}, 10}, {4, {4, 5, 6, 7, 8}, 4}};
    // Taken after the execute, so only questions asked during the fetches would count.
    const int asks = fake.optionAsks;
    for (const Case &c : cases) {
        RowsetCache *rs = nullptr;
        int rows = 0, count = 0;
        ASSERT_EQ(ops()->ScrollFetch(s.h, &handed, &rs, c.row, &rows, &count, SQL_FETCH_ABSOLUTE), 0) << c.row;
        std::vector<int> got;
        for (int32_t i = 0; i < rs->block->rowsUsed; ++i) {
            int32_t x;
            memcpy(&x, rs->block->columns[0].data + i * 4, 4);
            got.push_back(x);
        }
        EXPECT_EQ(got, c.values) << c.row;
        EXPECT_EQ(rs->firstRow, c.firstRow) << c.row;
        EXPECT_EQ(count, 12);
        RS_Free(&rs);
    }
    EXPECT_EQ(fake.optionAsks, asks) << "the options came with the fetch";
    // The context stays static and takes the handed rowset of 5.
    EXPECT_EQ(scs_p_CursorType(s.ctx()), SCS_STATIC);
    EXPECT_EQ(s.ctx()->opts.rowsetSize, 5);
}

TEST(CursorOptions, AFetchIsServedWithTheOptionsItHands)
{
    {
        SCOPED_TRACE("analysed at the prepare");
        servedWithHandedOptions(false);
    }
    {
        SCOPED_TRACE("analysed at the execute");
        servedWithHandedOptions(true);
    }
}

TEST(CursorCatalog, CatalogResultIsStaticAndTheCursorTypeStays)
{
    // Type 1, concurrency 4, rowset 2.
    Statement s(1, 4, 2);
    CatalogArgs args{};
    ASSERT_EQ(ops()->DDColumns(s.h, &args), 0);
    {
        // The three-column listing is served from a static set: row 2 of 3 with rowset 2 gives two
        // rows.
        Rowset r(s.h, 2);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(r.count, 3);
        EXPECT_EQ(r.rows, 2);
    }
    // The statement's own cursor type and concurrency are untouched.
    EXPECT_EQ(s.back().cursorType, 1);
    EXPECT_EQ(s.back().concurrency, 4);
    // The overlay serves this result as static while the back end keeps type 1.
    EXPECT_EQ(scs_p_CursorType(s.ctx()), 3);
    // The next statement runs with them again.
    ASSERT_EQ(ops()->Prepare(s.h, "INSERT INTO t VALUES (1)", nullptr, 0, nullptr), 0);
    EXPECT_EQ(scs_p_CursorType(s.ctx()), 1);
    EXPECT_EQ(s.back().cursorType, 1);
}

// A static cursor's values are cut to the SQL_MAX_LENGTH set through the
// library, which asks the back end for it at no fetch.
TEST(CursorStatic, ValuesAreCutToTheMaxLengthSetThroughTheLibrary)
{
    Statement s(SCS_STATIC, SCS_READ_ONLY, 1);
    // Max length 3 cuts values, and 0 leaves them whole; each pass runs a fresh catalog call after
    // setting the option.
    for (int32_t max : {3, 0}) {
        SCOPED_TRACE(max);
        ASSERT_EQ(ops()->SetOption(s.h, DrvInt(DrvStmtOption(SQL_MAX_LENGTH)), &max), 0);
        char object[] = "ORDERS";
        CatalogArgs args{};
        args.text[CA_OBJECT] = object;
        ASSERT_EQ(ops()->DDTables(s.h, &args), 0);
        // Taken after the catalog call, so the fetch alone is measured.
        const int asks = fake.optionAsks;
        RowBlock block{};
        ASSERT_EQ(ops()->Fetch(s.h, 5, &block), 0);
        EXPECT_EQ(fake.optionAsks, asks) << "nothing asked of the back end";
        ASSERT_EQ(block.rowsUsed, 1);
        ASSERT_EQ(block.columns[2].valueType, VT_NTS);
        // "ORDERS" is cut to "ORD" and the owner "public" to "pub" when the limit is 3.
        EXPECT_STREQ(reinterpret_cast<const char *>(block.columns[2].data), max ? "ORD" : "ORDERS");
        EXPECT_STREQ(reinterpret_cast<const char *>(block.columns[1].data), max ? "pub" : "public");
        RB_Free(&block);
    }
}

// One-statement emulation set on a connection through the library serves the
// forward-only statements allocated on it afterwards from a static cursor;
// those of another connection stay forward-only.
TEST(CursorOverlay, OneStatementEmulationServesForwardOnlyStatementsStatic)
{
    // Both connections are made on environment 78; only the second gets the one-statement option,
    // which the back end ignores.
    DrvConnectParams p{};
    int plain = 0, emulated = 0;
    ASSERT_EQ(ops()->Connect(78, &p, &plain), 0);
    ASSERT_EQ(ops()->Connect(78, &p, &emulated), 0);
    int32_t one = 1;
    ASSERT_EQ(ops()->SetOption(emulated, DrvInt(DRV_CONN_ONE_STATEMENT), &one), 0);
    for (int conn : {plain, emulated}) {
        SCOPED_TRACE(conn == emulated ? "emulated" : "plain");
        int h = 0;
        ASSERT_EQ(ops()->AllocStmt(conn, &h), 0);
        ASSERT_EQ(ops()->Prepare(h, "SELECT a FROM t", nullptr, 0, nullptr), 0);
        // Statements allocated without setting any option are forward-only in the back end.
        EXPECT_EQ(scs_p_CursorType(scs_p_CtxFind(h)), conn == emulated ? SCS_STATIC : SCS_FORWARD_ONLY);
        ASSERT_EQ(ops()->Execute(h, nullptr), 0);
        const int fetches = fake.queryFetches;
        RowBlock block{};
        ASSERT_EQ(ops()->Fetch(h, 20, &block), 0);
        EXPECT_EQ(block.rowsUsed, 12);
        // The static set was read at the execution.
        EXPECT_EQ(fake.queryFetches, conn == emulated ? fetches : fetches + 1);
        RB_Free(&block);
        EXPECT_EQ(ops()->FreeStmt(h), 0);
    }
    EXPECT_EQ(ops()->Disconnect(plain), 0);
    EXPECT_EQ(ops()->Disconnect(emulated), 0);
}

TEST(CursorOverlay, ConnectParametersRegisteredPerEnvironment)
{
    const int env = 77;
    std::string user = "alice";
    DrvConnectParams p{};
    // The user string is copied at connect, which the kept pointer shows by differing from the
    // caller's.
    p.user = user.c_str();
    p.password = "";
    int conns[3] = {};
    for (int &c : conns)
        ASSERT_EQ(ops()->Connect(env, &p, &c), 0);
    // Each of the three connections on environment 77 is registered with that environment.
    EXPECT_EQ(scs_p_RegisteredConnections(env), 3);
    DrvConnectParams kept{};
    ASSERT_EQ(scs_p_ConnParamsFind(conns[1], &kept), 0);
    EXPECT_STREQ(kept.user, "alice");
    EXPECT_NE(kept.user, user.c_str());
    EXPECT_EQ(kept.dsn, nullptr);
    // Each connection also gets a key-column cache.
    EXPECT_NE(scs_p_KeyColCache(conns[1]), nullptr);
    // Closed in any order, nothing of a closed connection stays behind.
    for (int i : {1, 2, 0}) {
        EXPECT_EQ(ops()->Disconnect(conns[i]), 0);
        // After a disconnect, neither the parameters nor the cache can be found, whatever the
        // order.
        EXPECT_EQ(scs_p_ConnParamsFind(conns[i], nullptr), ERR_INVALID_ARGUMENT);
        EXPECT_EQ(scs_p_KeyColCache(conns[i]), nullptr);
    }
    EXPECT_EQ(scs_p_RegisteredConnections(env), 0);
    // A connection the registry never knew still disconnects.
    EXPECT_EQ(ops()->Disconnect(0x0BBBFFFF), 0);
}

TEST(CursorOverlay, UnknownHandlesAndEmptySlots)
{
    // A handle the overlay never allocated gets ERR_INVALID_ARGUMENT from free, prepare and scroll
    // fetch alike.
    EXPECT_EQ(ops()->FreeStmt(12345), ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ops()->Prepare(12345, "SELECT 1", nullptr, 0, nullptr), ERR_INVALID_ARGUMENT);
    RowsetCache *rs = nullptr;
    int rows = 0, count = 0;
    EXPECT_EQ(ops()->ScrollFetch(12345, nullptr, &rs, 1, &rows, &count, 1), ERR_INVALID_ARGUMENT);
    // Slots the back end leaves empty stay empty.
    EXPECT_EQ(ops()->DDProcedures, nullptr);
    // The overlay supplies ScrollFetch even though the back end's table has no such slot.
    EXPECT_NE(ops()->ScrollFetch, nullptr);
    // A second binding gets the same overlay.
    DrvBinding again{DRVB_THREAD_SAFE, &fakeTable};
    SCS_Install(&again);
    // Installing again hands back the same overlay table.
    EXPECT_EQ(again.ops, ops());
}

} // namespace
