// The statement layer over a scripted back end: prepare and parameter
// classes, the parameter block of the classic execute, data at execution
// on both roads (the driver's and the V2 back end's), the block fetch,
// SQLGetData, result descriptions, cursor names and native SQL, and the
// cursor-state queries.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fakes/fake_desc_view.h"
#include "exec/st_internal.h"
#include "odbc/conn.h"
#include "odbc/contract/drv_items.h"
#include "odbc/contract/handle_table.h"
#include "odbc/handles.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/startup.h"
#include "tests/unit/odbc_test_support.h"

namespace {

// Casts a literal to the non-const SQLCHAR pointer that the ODBC prototypes take; only literal SQL
// text and cursor names go through it here.
SQLCHAR *Sql(const char *s) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(s)); }

// One cell of a received parameter block, as the tests look at it.
struct Cell {
    // The indicator copied from the block's indicator array for that row; the tests compare it
    // with 0, -1, -2, RB_IND_NULL and SQL_NULL_DATA.
    int16_t ind;
    // Exactly width bytes of the column's data for that row, so it holds whatever follows the
    // value inside the cell; the tests compare only a prefix or measure it with strnlen.
    std::vector<uint8_t> bytes;
};

// One column of the block last handed to ExecDirect: its value type, its per-row width, and one
// Cell for each row the block used.
struct SentColumn {
    ValueType vt;
    uint32_t width;
    std::vector<Cell> cells;
};

// What the scripted back end answers and what it was sent.
struct Script {
    // S_GetParamDescs turns each name into an INTEGER description; names such as "*Oa" or "*Ux"
    // decide the parameter classes that the prepare records.
    std::vector<std::string> paramNames;   // one parameter description each
    // The first string is a label. When it is empty, label is left as CD_Alloc gave it; otherwise
    // S_GetColDescs strdups it into the copy.
    std::vector<std::pair<std::string, ColDesc>> cols;
    // Returned as is by S_Prepare, after the cursor type has been recorded.
    int prepareResult = 0;
    // Returned by ExecDirect and Execute, and by ParamData once every ask has been handed out, so
    // it also decides how a data-at-execution sequence ends.
    int execResult = 0;
    // Answered by GetInfo for DRV_STMT_ROW_COUNT. ParameterArrayWithAnIgnoredAndAFailingRow sets
    // it to 1 to say that one sent row went through before the error.
    int rowCount = -1;
    int cursorTypeAnswer = -1;             // the cursor type the prepare serves, -1 = as asked
    int preparedType = -1;                 // the cursor type the last prepare was handed
    // Rebuilt by Keep on each ExecDirect and emptied by S_Execute, so it always shows the block of
    // the latest execute only.
    std::vector<SentColumn> sent;          // the last parameter block
    // Rows the last block used; 0 when no block came.
    int sentRows = 0;
    // Copied only when ExecDirect gets a positive count. A test clears it before a second execute,
    // so an empty vector afterwards means that no types were sent again.
    std::vector<ParamTypeDesc> types;
    // Counts calls to ExecDirect and Execute, including the V2 ExecDirect; tests compare it before
    // and after a refused call to show that nothing reached the back end.
    int execCalls = 0;
    // Fetch: the rows of the result (ids) and the most rows per call.
    std::vector<int32_t> rows;
    // Index of the next id that S_Fetch hands out. It only moves forward, so a test that runs a
    // second result resets it to 0 along with rows.
    size_t next = 0;
    // Caps each Fetch answer. With 5 rows and 2 per call the blocks are 2, 2 and 1 rows, and then
    // an empty one.
    int perCall = 1000;
    // The rows argument of every Fetch call, including the last call that returns the empty block.
    std::vector<int> fetchAsked;
    // Cursor name and native SQL.
    std::string cursorName = "SQL_CUR1";
    // When nonzero, S_GetCursorName returns it before it writes the length or the buffer.
    int cursorResult = 0;
    // When nonzero, S_NativeSql returns it after recording nativeSize and before it touches the
    // output.
    int nativeResult = 0;
    // The buffer length most recently offered to NativeSql, so tests can check how big a size the
    // driver passes on.
    int32_t nativeSize = -1;
    // V2: the values the back end asks for, as (parameter index, row).
    std::vector<std::pair<int, int>> asks;
    // Position of the next ask. V2 tests reset it to 0 before each execute so that the same ask is
    // made again.
    size_t askPos = 0;
    // One PutData call as it was received: value type, indicator and a copy of the bytes.
    struct Piece {
        ValueType vt;
        int ind;
        std::vector<uint8_t> bytes;
    };
    std::vector<Piece> pieces;
    // Type information: row id i is named typeNames[i] in column 1.
    std::vector<std::string> typeNames;
};

// The script in use. The S_ hooks are plain function pointers with no context argument, so they
// reach it through this global; SetUp sets it and TearDown clears it.
Script *g;

// Builds a column description with the buffer length equal to the column size and the base type
// narrowed to 16 bits; the name must fit ColDesc::name, because strcpy does not check.
ColDesc Desc(const char *name, int32_t sqlType, ValueType vt, uint32_t size)
{
    ColDesc d{};
    std::strcpy(d.name, name);
    d.sqlType = sqlType;
    d.baseSqlType = static_cast<int16_t>(sqlType);
    d.valueType = vt;
    d.columnSize = size;
    d.bufferLength = size;
    d.attrFlags = 1;
    return d;
}

// Copies the block that ExecDirect was given into g->sent cell by cell, then releases it with
// RB_Free and std::free, so nothing after the call reads the block itself. A null block leaves
// sent empty and sentRows 0.
void Keep(RowBlock *b)
{
    g->sent.clear();
    g->sentRows = b ? b->rowsUsed : 0;
    for (uint16_t i = 0; b && i < b->columnsUsed; ++i) {
        const RowBlockColumn &c = b->columns[i];
        SentColumn sc{c.valueType, c.width, {}};
        for (int32_t r = 0; r < b->rowsUsed; ++r) {
            // Row r's cell starts at r times the width: with a 4-byte column, row 2 starts at byte
            // 8.
            const uint8_t *p = c.data + static_cast<size_t>(r) * c.width;
            sc.cells.push_back({c.indicators[r], std::vector<uint8_t>(p, p + c.width)});
        }
        g->sent.push_back(sc);
    }
    if (b) {
        RB_Free(b);
        std::free(b);
    }
}

// Records the cursor type the driver asked for (-1 without options). It overwrites the served type
// only when the script sets cursorTypeAnswer, so by default the request is served unchanged.
int S_Prepare(int, const char *, const CursorOptions *options, int, DrvCursorServed *served)
{
    g->preparedType = options ? options->cursorType : -1;
    if (served && g->cursorTypeAnswer != -1)
        served->cursorType = g->cursorTypeAnswer;
    return g->prepareResult;
}
// Reports one INTEGER parameter of size 10 per script name, in an array from CD_Alloc; the count
// is narrowed to 16 bits.
int S_GetParamDescs(int, uint16_t *count, ColDesc **out)
{
    *count = static_cast<uint16_t>(g->paramNames.size());
    *out = CD_Alloc(*count);
    for (size_t i = 0; i < g->paramNames.size(); ++i) {
        std::strcpy((*out)[i].name, g->paramNames[i].c_str());
        (*out)[i].sqlType = SQL_INTEGER;
        (*out)[i].columnSize = 10;
        (*out)[i].attrFlags = 1;
    }
    return 0;
}
// Hands out copies of the scripted descriptions wrapped in a FakeDescView; the copies are shallow,
// so a pointer field such as table set by a test travels along as the same pointer.
int S_GetColDescs(int, ColDescView *view)
{
    const auto count = static_cast<uint16_t>(g->cols.size());
    ColDesc *out = CD_Alloc(count);
    for (size_t i = 0; i < g->cols.size(); ++i) {
        out[i] = g->cols[i].second;
        if (!g->cols[i].first.empty())
            out[i].label = strdup(g->cols[i].first.c_str());
    }
    *view = FakeDescView(out, count);
    return 0;
}
// The classic road: counts the call, snapshots and releases the block, and keeps the parameter
// types only when some were passed.
int S_ExecDirect(int, const CursorOptions *, const char *, RowBlock *b, int16_t n, const ParamTypeDesc *types)
{
    ++g->execCalls;
    Keep(b);
    if (n > 0)
        g->types.assign(types, types + n);
    return g->execResult;
}
// No block passes on this road, so sent is cleared to keep an earlier block from looking like this
// execute's.
int S_Execute(int, const CursorOptions *)
{
    ++g->execCalls;
    g->sent.clear();
    g->sentRows = 0;
    return g->execResult;
}
// Answers type names for DRV_CONN_TYPE_NAME items, and 4-byte integers for everything else: the
// scripted row count, or 0.
int S_GetInfo(int, int code, void *buf, int16_t, int16_t *)
{
    if (DrvGroupOf(DrvItemOf(code)) == DRV_CONN_TYPE_NAME) {
        // The usual names the JDBC back end gives the types the tests ask.
        const int t = static_cast<int16_t>(DrvNumberOf(DrvItemOf(code)));
        // Only VARCHAR, CHAR and WCHAR get a usual name; any other type gets an empty string,
        // which TypeInformationTextIsThatOfTheTypesUsualName uses for its GUID case.
        const char *name = t == SQL_VARCHAR ? "varchar" : t == SQL_CHAR || t == SQL_WCHAR ? "bpchar" : "";
        std::strcpy(static_cast<char *>(buf), name);
        return 0;
    }
    int32_t v = 0;
    if (code == DrvInt(DRV_STMT_ROW_COUNT))
        v = g->rowCount;
    else if (code == DrvInt(DrvConnInfo(SQL_BOOKMARK_PERSISTENCE)))
        v = 0;
    // Writes exactly 4 bytes whatever buffer length the caller gave.
    std::memcpy(buf, &v, 4);
    return 0;
}
int S_SetOption(int, int, void *) { return 0; }
// Serves the next min(remaining, rows, perCall) ids as a two-column block. For example, with 5
// rows, next at 4, rows 60 and perCall 2, that is 1 row. The end of the result is an empty block
// with success, not an error.
int S_Fetch(int, uint16_t rows, RowBlock *out)
{
    g->fetchAsked.push_back(rows);
    // The served block always has these two columns, whatever script.cols describes; the
    // description comes separately from S_GetColDescs.
    ColDesc d[2] = {Desc("id", SQL_INTEGER, VT_LONG, 10), Desc("name", SQL_VARCHAR, VT_NTS, 12)};
    const bool named = !g->typeNames.empty();
    if (named)
        d[0] = Desc("TYPE_NAME", SQL_VARCHAR, VT_NTS, 12);
    size_t n = g->rows.size() - g->next;
    n = std::min<size_t>({n, rows, static_cast<size_t>(g->perCall)});
    // Nothing left: an initialized empty block signals the end, and S_Fetch returns 0 as it does
    // for any other block.
    if (n == 0) {
        RB_Init(out, 0);
        return 0;
    }
    RB_InitFromColDescs(d, 2, static_cast<int32_t>(n), out);
    for (size_t r = 0; r < n; ++r) {
        int32_t id = g->rows[g->next++];
        if (named) {
            const std::string &t = g->typeNames.at(static_cast<size_t>(id));
            // The type name is copied without a terminator into row r's cell at width times r.
            std::memcpy(out->columns[0].data + out->columns[0].width * r, t.c_str(), t.size());
        } else {
            // The id column is written at 4 bytes per row, assuming the LONG column's width is 4.
            std::memcpy(out->columns[0].data + 4 * r, &id, 4);
        }
        out->columns[0].indicators[r] = 0;
        // The second column is "row" plus the id, for example "row7" for id 7, which the
        // type-information tests read back as column 2.
        std::string name = "row" + std::to_string(id);
        std::memcpy(out->columns[1].data + out->columns[1].width * r, name.c_str(), name.size());
        out->columns[1].indicators[r] = 0;
    }
    // rowsUsed is set only after every cell is filled.
    out->rowsUsed = static_cast<int32_t>(n);
    return 0;
}
int S_CloseCursor(int) { return 0; }
// Sets the full length before checking the buffer, so a caller with no buffer still learns it. For
// example, "ABCDEFGH" into a buffer of 4 gives "ABC", length 8 and ERR_DATA_TRUNCATED.
int S_GetCursorName(int, char *buf, int16_t len, int16_t *outLen)
{
    if (g->cursorResult)
        return g->cursorResult;
    *outLen = static_cast<int16_t>(g->cursorName.size());
    if (!buf || len <= 0)
        return ERR_DATA_TRUNCATED;
    // At most len-1 characters, leaving room for the terminator written next.
    int16_t n = std::min<int16_t>(static_cast<int16_t>(g->cursorName.size()), static_cast<int16_t>(len - 1));
    std::memcpy(buf, g->cursorName.data(), static_cast<size_t>(n));
    buf[n] = '\0';
    return n < static_cast<int16_t>(g->cursorName.size()) ? ERR_DATA_TRUNCATED : 0;
}
int S_SetCursorName(int, const char *) { return 0; }
// Kept outside Script, so SetUp does not reset it; the test that sets it to ERR_GENERAL puts it
// back to 0.
int g_typeInfoResult = 0;
int S_TypeInfo(int, const CursorOptions *, int16_t) { return g_typeInfoResult; }
// Answers the text itself: its whole length, cut to the buffer with 19.
int S_NativeSql(int, const char *sql, char *buf, int32_t len, int32_t *outLen)
{
    // Recorded before the failure check, so the size offered is visible even when the call fails.
    g->nativeSize = len;
    if (g->nativeResult)
        return g->nativeResult;
    // Echoes the input. For "select 1234567890" into 8 bytes, n is 17 and 7 characters plus a
    // terminator are copied, giving "select " and the return value 19.
    size_t n = std::strlen(sql);
    *outLen = static_cast<int32_t>(n);
    // Without a buffer only the length is answered, with success.
    if (!buf)
        return 0;
    // A buffer of no room gets nothing written and the same 19 as a cut.
    if (len <= 0)
        return 19;
    size_t copied = std::min(n, static_cast<size_t>(len) - 1);
    std::memcpy(buf, sql, copied);
    buf[copied] = '\0';
    return copied < n ? 19 : 0;
}
// Hands out the next scripted (parameter index, row) pair; the index is 0-based, so the ask {1, 0}
// names the second bound parameter.
int S_ParamData(int, int32_t *index, int32_t *row, uint16_t **, void *)
{
    // No asks left: the execute's own result ends the sequence.
    if (g->askPos >= g->asks.size())
        return g->execResult;
    *index = g->asks[g->askPos].first;
    *row = g->asks[g->askPos].second;
    ++g->askPos;
    return ERR_NEED_DATA;
}
// Records each piece; a null data pointer is recorded as no bytes, whatever size came with it.
int S_PutData(int, ValueType vt, int ind, const void *piece, int64_t size)
{
    const auto *p = static_cast<const uint8_t *>(piece);
    g->pieces.push_back({vt, ind, p ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>()});
    return 0;
}
// Runs the classic ExecDirect bookkeeping, then reports need-data while asks remain, which puts
// the statement on the back end's data-at-execution road.
int S_ExecDirectV2(int h, const CursorOptions *o, const char *sql, RowBlock *b, int16_t n, const ParamTypeDesc *t)
{
    S_ExecDirect(h, o, sql, b, n, t);
    return g->asks.empty() ? g->execResult : ERR_NEED_DATA;
}

// Wires a fake session to a copy of its driver table whose statement entries are replaced by the
// scripted hooks above, then allocates one statement.
class Exec : public ::testing::Test {
protected:
    FakeSession session;
    Script script;
    // The fixture owns this copy and conn->binding.ops points at it, so a test can still swap
    // entries such as ExecDirect or DDTables after SetUp.
    DrvOpTable table{};
    SQLHSTMT h = nullptr;
    Stmt *s = nullptr;
    Conn *conn = nullptr;

    void SetUp() override
    {
        // g must point at this fixture's script before any hook can run.
        g = &script;
        table = *session.fake.Table();
        table.Prepare = S_Prepare;
        table.GetParamDescs = S_GetParamDescs;
        table.GetColDescs = S_GetColDescs;
        table.ExecDirect = S_ExecDirect;
        table.Execute = S_Execute;
        table.GetInfo = S_GetInfo;
        table.SetOption = S_SetOption;
        table.Fetch = S_Fetch;
        table.CloseCursor = S_CloseCursor;
        table.GetCursorName = S_GetCursorName;
        table.NativeSql = S_NativeSql;
        table.SetCursorName = S_SetCursorName;
        table.DDGetTypeInfo = S_TypeInfo;
        table.ParamData = S_ParamData;
        table.PutData = S_PutData;
        // The connection object behind the fake session's handle, looked up through the handle
        // table.
        conn = static_cast<Conn *>(HT_Lookup(&ConnTable, HT_HandleIn(session.dbc)));
        ASSERT_NE(conn, nullptr);
        // From here on every back-end call of this connection goes through the fixture's table.
        conn->binding.ops = &table;
        // Capability flags of the connection, set before the statement is allocated.
        conn->cn_needbind = 1;
        conn->cn_hasParamOp = 1;
        conn->cn_hasExecute2 = 1;
        conn->cn_hasMoreRes = 1;
        // FetchReadsBlocksUntilAnEmptyOne expects 60 as the row count of the first Fetch call.
        conn->cn_fetchSize = 60;
        h = session.NewStmt();
        s = static_cast<Stmt *>(HT_Lookup(&StmtTable, HT_HandleIn(h)));
        ASSERT_NE(s, nullptr);
    }
    // The script dies with the fixture, so the global is cleared rather than left pointing at it.
    void TearDown() override { g = nullptr; }
    // The statement's diagnostic state as text, used both in checks and in failure messages.
    std::string State() { return DiagState(SQL_HANDLE_STMT, h); }
    // Sets the parameter names that the describe hook will report, then prepares, failing the test
    // with the state when the prepare is not plain success.
    void Prepare(const char *sql, std::vector<std::string> params)
    {
        script.paramNames = std::move(params);
        ASSERT_EQ(SQLPrepare(h, Sql(sql), SQL_NTS), SQL_SUCCESS) << State();
    }
};

// ---- prepare ----

TEST_F(Exec, SelectFlagTakesTheFirstSixCharactersInAnyCase)
{
    // Only the first six characters count, in any case: "SELECT*from t" is a select with no space
    // after the keyword, while a leading space or the five-letter "SELEC" is not.
    const struct {
        const char *sql;
        int flag;
    } cases[] = {{"select 1", 1}, {"SELECT*from t", 1}, {"SeLeCt x", 1}, {" select 1", 0}, {"SELEC", 0},
                 {"insert into t values (1)", 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(SQLPrepare(h, Sql(c.sql), SQL_NTS), SQL_SUCCESS) << c.sql;
        EXPECT_EQ(s->selectFlag, c.flag) << c.sql;
    }
}

TEST_F(Exec, ParameterClassesComeFromTheNames)
{
    // "*O" names count as output, "*B" as input/output and a plain name as input, one of each
    // here.
    Prepare("{call p(?, ?, ?)}", {"*Oa", "*Bb", "c"});
    EXPECT_EQ(s->ex->outParams, 1);
    EXPECT_EQ(s->ex->inoutParams, 1);
    EXPECT_EQ(s->ex->inParams, 1);
    EXPECT_EQ(s->ex->deferredClass, 0);
    // With a "*Ux" name among the parameters all three counts are 0 and deferredClass is 1.
    Prepare("{call p(?, ?, ?)}", {"*Ux", "*Oa", "c"});
    EXPECT_EQ(s->ex->outParams + s->ex->inoutParams + s->ex->inParams, 0);
    EXPECT_EQ(s->ex->deferredClass, 1);
}

TEST_F(Exec, ChangedCursorTypeWarnsAndIsAskedForAgain)
{
    // Asks for a static cursor while the back end serves forward-only.
    s->cursor.cursorType = SQL_CURSOR_STATIC;
    script.cursorTypeAnswer = SQL_CURSOR_FORWARD_ONLY;
    // The prepare succeeds with 01S02, takes the served type, and still counts as prepared.
    EXPECT_EQ(SQLPrepare(h, Sql("select 1"), SQL_NTS), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(State(), "01S02");
    EXPECT_EQ(s->cursor.cursorType, SQL_CURSOR_FORWARD_ONLY);
    EXPECT_TRUE(s->flags & ST_PREPARED);
    // The next prepare passes the static request again rather than the forward-only type served
    // last time, and takes static when that is served.
    script.cursorTypeAnswer = SQL_CURSOR_STATIC;
    SQLPrepare(h, Sql("select 1"), SQL_NTS);
    EXPECT_EQ(script.preparedType, SQL_CURSOR_STATIC) << "the requested type goes with the prepare again";
    EXPECT_EQ(s->cursor.cursorType, SQL_CURSOR_STATIC);
}

TEST_F(Exec, PrepareRefusesANullTextAndABadLength)
{
    // A null text and a negative length other than SQL_NTS are both HY090; SQLExecute with nothing
    // prepared is HY010.
    EXPECT_EQ(SQLPrepare(h, nullptr, SQL_NTS), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    EXPECT_EQ(SQLPrepare(h, Sql("select 1"), -7), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    EXPECT_EQ(SQLExecute(h), SQL_ERROR) << "nothing prepared";
    EXPECT_EQ(State(), "HY010");
}

// ---- the parameter block ----

struct BlockCase {
    // Case name for SCOPED_TRACE.
    const char *name;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    // The value bytes as bound; Exec pads them with zeros.
    std::vector<uint8_t> value;
    // The StrLen_or_Ind passed to SQLBindParameter.
    SQLLEN len;
    // The value type expected in the sent column.
    ValueType vt;
    // The indicator expected in the sent cell: 0 for a value, -1 for NULL.
    int16_t ind;
    std::vector<uint8_t> prefix;  // the cell's first bytes
};

// Raw bytes of any object in host order and size, for example 6 bytes for a DATE_STRUCT.
template <class T>
std::vector<uint8_t> B(const T &v)
{
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
}
// Takes the bytes up to the first NUL and leaves the NUL out.
std::vector<uint8_t> B(const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

// 12.34 as a numeric of precision 6 and scale 2 (sign 1: positive, 0: negative).
SQL_NUMERIC_STRUCT Numeric1234(SQLCHAR sign)
{
    // val holds the unscaled magnitude least-significant byte first; scale 2 turns 1234 into
    // 12.34, and the sign decides the minus.
    SQL_NUMERIC_STRUCT num{};
    num.precision = 6;
    num.scale = 2;
    num.sign = sign;
    num.val[0] = 0xD2;  // 1234
    num.val[1] = 0x04;
    return num;
}

TEST_F(Exec, ClassicBlockTypesAndCells)
{
    // Sign 0, so the numeric case expects the text "-12.34".
    const SQL_NUMERIC_STRUCT num = Numeric1234(0);
    const DATE_STRUCT d{2001, 2, 3};
    // The cases cover: SBIGINT and NUMERIC become text, hex text becomes binary bytes, a date
    // escape becomes a DATE struct, NULL keeps the DATE type with indicator -1, and binary goes as
    // VT_BIN4 with a 4-byte length of 3 before its bytes.
    const BlockCase cases[] = {
        {"sbigint", SQL_C_SBIGINT, SQL_BIGINT, B(int64_t(-5)), 0, VT_CHAR, 0, B("-5\0")},
        {"hex", SQL_C_CHAR, SQL_VARBINARY, B("0A0B"), SQL_NTS, VT_BINARY, 0, {0x0A, 0x0B}},
        {"escape", SQL_C_CHAR, SQL_TYPE_DATE, B("{d '2001-02-03'}"), SQL_NTS, VT_DATE, 0, B(d)},
        {"null_date", SQL_C_CHAR, SQL_TYPE_DATE, B("x"), SQL_NULL_DATA, VT_DATE, -1, {}},
        {"numeric", SQL_C_NUMERIC, SQL_NUMERIC, B(num), 0, VT_CHAR, 0, B("-12.34\0")},
        {"text", SQL_C_CHAR, SQL_VARCHAR, B("abc"), 3, VT_CHAR, 0, B("abc\0")},
        {"binary", SQL_C_BINARY, SQL_VARBINARY, {1, 2, 3}, 3, VT_BIN4, 0, {3, 0, 0, 0, 1, 2, 3}},
        {"slong", SQL_C_SLONG, SQL_INTEGER, B(int32_t(-7)), 0, VT_LONG, 0, B(int32_t(-7))},
    };
    // Each case prepares again, so the binding and the parameter types of one case do not carry
    // into the next.
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.name);
        Prepare("insert into t values (?)", {"p1"});
        std::vector<uint8_t> value = c.value;
        // Eight zero bytes after each value give the SQL_NTS text cases a terminator, since B()
        // leaves it out, and keep any read past a fixed-size value inside the vector.
        value.resize(value.size() + 8, 0);
        SQLLEN len = c.len;
        ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0, value.data(),
                                   static_cast<SQLLEN>(value.size()), &len),
                  SQL_SUCCESS);
        // The execute is expected to send a one-column, one-row block along with one parameter
        // type.
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << State();
        ASSERT_EQ(script.sent.size(), 1u);
        EXPECT_EQ(script.sent[0].vt, c.vt);
        ASSERT_EQ(script.sent[0].cells.size(), 1u);
        EXPECT_EQ(script.sent[0].cells[0].ind, c.ind);
        const std::vector<uint8_t> &cell = script.sent[0].cells[0].bytes;
        ASSERT_GE(cell.size(), c.prefix.size());
        EXPECT_EQ(std::vector<uint8_t>(cell.begin(), cell.begin() + c.prefix.size()), c.prefix);
        // The first execute sends the parameter's SQL type.
        ASSERT_EQ(script.types.size(), 1u);
        EXPECT_EQ(script.types[0].sqlType, c.sqlType);
        // Types travel again only when they changed.
        script.types.clear();
        // A second execute with the same binding sends no types, so types stays empty.
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS);
        EXPECT_TRUE(script.types.empty());
        // Clears the binding before the next case binds parameter 1 again.
        SQLFreeStmt(h, SQL_RESET_PARAMS);
    }
}

TEST_F(Exec, OneRowsNullOrEscapeDoesNotRetypeTheOtherRows)
{
    Prepare("insert into t values (?)", {"p1"});
    // Three rows of 20 bytes each: an escape, an empty slot meant as NULL, and plain date text.
    char values[3][20] = {"{d '2001-02-03'}", "", "2002-03-04"};
    SQLLEN lens[3] = {SQL_NTS, SQL_NULL_DATA, SQL_NTS};
    SQLULEN processed = 0;
    // Sets three parameter rows and the processed counter in one call.
    ASSERT_EQ(SQLParamOptions(h, 3, &processed), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_DATE, 10, 0, values, 20, lens),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << State();
    ASSERT_EQ(script.sent.size(), 1u);
    const SentColumn &c = script.sent[0];
    // One plain-text row keeps the whole column VT_CHAR. The escape in row 0 arrives unwrapped as
    // "2001-02-03", and the NULL row only changes its own indicator.
    EXPECT_EQ(c.vt, VT_CHAR) << "plain text stays text";
    ASSERT_EQ(c.cells.size(), 3u);
    EXPECT_STREQ(reinterpret_cast<const char *>(c.cells[0].bytes.data()), "2001-02-03");
    EXPECT_EQ(c.cells[1].ind, RB_IND_NULL);
    EXPECT_STREQ(reinterpret_cast<const char *>(c.cells[2].bytes.data()), "2002-03-04");
    EXPECT_EQ(processed, 3u);
}

// An ignored row is not sent and is marked unused; a back-end error marks the sent rows after the
// ones that the row count says went through.
TEST_F(Exec, ParameterArrayWithAnIgnoredAndAFailingRow)
{
    Prepare("insert into t values (?)", {"p1"});
    SQLINTEGER ids[3] = {1, 2, 3};
    // The middle row is skipped, so the block carries ids 1 and 3 only.
    SQLUSMALLINT ops[3] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    SQLUSMALLINT status[3] = {99, 99, 99};
    SQLULEN processed = 0;
    // Attribute calls here are not checked; the checks come after the execute.
    SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    // A fixed-size SLONG needs neither a buffer length nor an indicator array.
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS);
    // Two rows sent and two processed, because the ignored row counts in neither.
    EXPECT_EQ(script.sentRows, 2);
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[2], SQL_PARAM_SUCCESS);

    // The back end now fails the execute, with a row count of 1 and a pending message carrying the
    // state.
    script.execResult = ERR_INVALID_TRANSACTION_CODE;
    script.rowCount = 1;  // the first row sent went through
    // The fake reports "[SQLSTATE:23505]..." so the statement's diagnostic carries 23505.
    session.fake.pendingErrors = {"[SQLSTATE:23505]duplicate key"};
    EXPECT_EQ(SQLExecute(h), SQL_ERROR);
    EXPECT_EQ(State(), "23505");
    // The row count of 1 leaves row 0 a success; the other sent row, row 2, gets SQL_PARAM_ERROR,
    // and the ignored row stays unused.
    EXPECT_EQ(processed, 2u);
    EXPECT_EQ(status[0], SQL_PARAM_SUCCESS);
    EXPECT_EQ(status[1], SQL_PARAM_UNUSED);
    EXPECT_EQ(status[2], SQL_PARAM_ERROR);
}

// With two parameters described and only one bound, the execute is 07001 and never reaches the
// back end.
TEST_F(Exec, MissingBindingIsWrongNumberOfParameters)
{
    Prepare("insert into t values (?, ?)", {"p1", "p2"});
    SQLINTEGER v = 1;
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(h), SQL_ERROR);
    EXPECT_EQ(State(), "07001");
    EXPECT_EQ(script.execCalls, 0);
}

// The binding rules, case by case: a null value and a null indicator for an input parameter is
// HY009, but for an output parameter it is accepted.
TEST_F(Exec, BindParameterChecks)
{
    SQLINTEGER v = 0;
    EXPECT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    EXPECT_EQ(SQLBindParameter(h, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr),
              SQL_SUCCESS);
    // A decimal-digits value of -1 for a timestamp is HY094.
    EXPECT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 26, -1, &v, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(State(), "HY094");
    // An unknown C type is 07006.
    EXPECT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, 12345, SQL_INTEGER, 0, 0, &v, 0, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07006");
    // Parameter 1025 is refused as 07009.
    EXPECT_EQ(SQLBindParameter(h, 1025, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr),
              SQL_ERROR);
    EXPECT_EQ(State(), "07009");
    // SQLSetParam with SQL_C_NUMERIC is 07006 here, unlike SQLBindParameter.
    EXPECT_EQ(SQLSetParam(h, 1, SQL_C_NUMERIC, SQL_NUMERIC, 10, 2, &v, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07006");
    // A buffer length of -1 binds an input parameter; the IPD keeps what was passed.
    ASSERT_EQ(SQLBindParameter(h, 5, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, -1, nullptr), SQL_SUCCESS);
    // The buffer length of -1 turns the requested output parameter into an input one.
    EXPECT_EQ(HStmtGetParamBinding(5, s)->paramType, SQL_PARAM_INPUT);
    // Binding parameter 5 alone raises the count of both the APD and the IPD to 5.
    SQLHDESC ipd = nullptr, apd = nullptr;
    SQLGetStmtAttr(h, SQL_ATTR_IMP_PARAM_DESC, &ipd, 0, nullptr);
    SQLGetStmtAttr(h, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr);
    SQLSMALLINT count = 0;
    SQLGetDescField(apd, 0, SQL_DESC_COUNT, &count, 0, nullptr);
    EXPECT_EQ(count, 5);
    SQLGetDescField(ipd, 0, SQL_DESC_COUNT, &count, 0, nullptr);
    EXPECT_EQ(count, 5);
}

// ---- data at execution gathered by the driver ----

TEST_F(Exec, DataAtExecutionTokensPiecesAndNulls)
{
    // Parameter 1 uses SQL_DATA_AT_EXEC and parameter 2 uses SQL_LEN_DATA_AT_EXEC(0); both are
    // gathered by the driver before anything is sent.
    Prepare("insert into t values (?, ?)", {"p1", "p2"});
    char a = 'a', b = 'b';
    SQLLEN la = SQL_DATA_AT_EXEC, lb = SQL_LEN_DATA_AT_EXEC(0);
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &a, 0, &la), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, &b, 0, &lb), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
    // Before SQLParamData names a value, a piece has nowhere to go.
    EXPECT_EQ(SQLPutData(h, const_cast<char *>("x"), 1), SQL_ERROR) << "no value named yet";
    SQLPOINTER token = nullptr;
    // The token is the bound value pointer, so the application can tell which parameter is asked.
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &a);
    EXPECT_EQ(SQLPutData(h, const_cast<char *>("ab"), 2), SQL_SUCCESS);
    // A zero length adds nothing, so the value becomes "ab" plus "cd".
    EXPECT_EQ(SQLPutData(h, const_cast<char *>("zz"), 0), SQL_SUCCESS) << "adds nothing";
    EXPECT_EQ(SQLPutData(h, const_cast<char *>("cd"), SQL_NTS), SQL_SUCCESS);
    // A null pointer with a nonzero length is HY009, while a null pointer with length 0 is
    // accepted.
    EXPECT_EQ(SQLPutData(h, nullptr, 2), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    EXPECT_EQ(SQLPutData(h, nullptr, 0), SQL_SUCCESS) << "an empty piece needs no data";
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &b);
    // A wide piece measured with SQL_NTS for the SQL_C_WCHAR parameter.
    EXPECT_EQ(SQLPutData(h, const_cast<char16_t *>(u"q"), SQL_NTS), SQL_SUCCESS);
    // After the earlier piece, SQL_NULL_DATA makes the whole value NULL.
    EXPECT_EQ(SQLPutData(h, nullptr, SQL_NULL_DATA), SQL_SUCCESS)
        << "drops the piece: the value is NULL; no data pointer is needed for it";
    // The back end is not called until the last value is in.
    EXPECT_EQ(script.execCalls, 0);
    // The final SQLParamData sends the block, with "abcd" in the first column and NULL in the
    // second.
    ASSERT_EQ(SQLParamData(h, &token), SQL_SUCCESS) << State();
    ASSERT_EQ(script.sent.size(), 2u);
    EXPECT_EQ(script.sent[0].cells[0].ind, 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(script.sent[0].cells[0].bytes.data()), "abcd");
    EXPECT_EQ(script.sent[1].cells[0].ind, RB_IND_NULL) << "a NULL put as data arrives as NULL";
    // Once the sequence has finished, another SQLParamData is an error.
    EXPECT_EQ(SQLParamData(h, &token), SQL_ERROR) << "the sequence is over";
}

TEST_F(Exec, ValuesWithoutPiecesAreEmptyOrNullByTheirLength)
{
    Prepare("insert into t values (?, ?)", {"p1", "p2"});
    char a = 'a', b = 'b';
    // SQL_LEN_DATA_AT_EXEC(5) announces five bytes that never come.
    SQLLEN la = SQL_DATA_AT_EXEC, lb = SQL_LEN_DATA_AT_EXEC(5);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &a, 0, &la);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &b, 0, &lb);
    SQLPOINTER token = nullptr;
    // Both values are asked for, and no pieces are put for either.
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLParamData(h, &token), SQL_SUCCESS);
    EXPECT_EQ(script.sent[0].cells[0].ind, 0);
    // SQL_DATA_AT_EXEC with no piece is sent as an empty value: indicator 0 and a first byte of 0.
    EXPECT_EQ(script.sent[0].cells[0].bytes[0], 0);
    // The announced-length value with no piece is sent as NULL.
    EXPECT_EQ(script.sent[1].cells[0].ind, RB_IND_NULL);
}

TEST_F(Exec, ParameterArrayAsksEachRowAndCountsThem)
{
    Prepare("insert into t values (?)", {"p1"});
    char a = 'a';
    // Every one of the three rows is given at execution.
    SQLLEN lens[3] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
    SQLULEN processed = 0;
    SQLParamOptions(h, 3, &processed);
    // The buffer length of 1 makes each row one byte apart in the bound array.
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &a, 1, lens);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    for (SQLULEN row = 1; row <= 3; ++row) {
        // The token is the bound address for every row, and processed counts up 1, 2, 3 as each
        // row is asked.
        ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
        EXPECT_EQ(token, &a);
        EXPECT_EQ(processed, row);
        std::string v = "v" + std::to_string(row);
        SQLPutData(h, const_cast<char *>(v.c_str()), SQL_NTS);
    }
    // All three rows go in one block; row 2 carries "v3".
    ASSERT_EQ(SQLParamData(h, &token), SQL_SUCCESS);
    ASSERT_EQ(script.sent[0].cells.size(), 3u);
    EXPECT_STREQ(reinterpret_cast<const char *>(script.sent[0].cells[2].bytes.data()), "v3");
}

// A value given at execution in one row of an array, longer than the other
// rows' values, leaves those rows as they were.
TEST_F(Exec, ADataAtExecutionRowDoesNotRetypeTheOtherRows)
{
    Prepare("insert into t values (?)", {"p1"});
    // Rows 8 bytes wide: row 1 is given at execution, and row 2 only begins like an escape.
    char values[3][8] = {"abc", "", "{d '2"};
    SQLLEN lens[3] = {SQL_NTS, SQL_DATA_AT_EXEC, SQL_NTS};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLParamOptions(h, 3, &processed), SQL_SUCCESS);
    // The column size of 40 leaves room for the 32-character value that row 1 gets.
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, values, 8, lens), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << State();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    // The token for row 1 is the array's start, not the row's slot.
    EXPECT_EQ(token, values) << "the address as bound";
    const std::string piece = "a value of thirty-two characters";
    ASSERT_EQ(SQLPutData(h, const_cast<char *>(piece.c_str()), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLParamData(h, &token), SQL_SUCCESS) << State();
    ASSERT_EQ(script.sent.size(), 1u);
    const SentColumn &c = script.sent[0];
    ASSERT_EQ(c.cells.size(), 3u);
    // strnlen keeps the read inside the cell, because a cell need not hold a terminator.
    auto textOf = [&](size_t r) {
        const auto &b = c.cells[r].bytes;
        return std::string(reinterpret_cast<const char *>(b.data()), strnlen(reinterpret_cast<const char *>(b.data()), b.size()));
    };
    EXPECT_EQ(textOf(0), "abc");
    EXPECT_EQ(textOf(1), piece);
    // Rows 0 and 2 keep their bound text, and no row changes the column's type.
    EXPECT_EQ(textOf(2), "{d '2") << "text that only starts like an escape stays text";
    for (const Cell &cell : c.cells)
        EXPECT_EQ(cell.ind, 0);
    EXPECT_EQ(processed, 3u);
}

// A piece of a fixed-size C type is the whole value whatever its length
// says (0, 1, 2, the type's size, SQL_NTS); each value sits alone in a heap
// block of its size, so that a read past it shows under the sanitizer.  A
// second piece of such a value is HY019 and leaves the first as it was.
TEST_F(Exec, FixedSizeValuesAtExecutionAreTheirTypesSize)
{
    // Sign 1, so the numeric case expects the text "12.34" without a minus.
    const SQL_NUMERIC_STRUCT num = Numeric1234(1);
    const SQLGUID guid{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    const TIMESTAMP_STRUCT ts{2024, 3, 15, 10, 20, 30, 0};
    const DATE_STRUCT day{2024, 3, 15};
    // Per C type the expected form: integers, floats, dates and timestamps as raw values; DOUBLE
    // and FLOAT sent to BIT as a one-byte 1; ULONG for a BIGINT as VT_ULONG; and SBIGINT, NUMERIC
    // and GUID as text.
    const BlockCase cases[] = {
        {"slong", SQL_C_SLONG, SQL_INTEGER, B(int32_t(123456)), 0, VT_LONG, 0, B(int32_t(123456))},
        {"ulong", SQL_C_ULONG, SQL_BIGINT, B(uint32_t(4000000000u)), 0, VT_ULONG, 0, B(uint32_t(4000000000u))},
        {"sshort", SQL_C_SSHORT, SQL_SMALLINT, B(int16_t(-12345)), 0, VT_SHORT, 0, B(int16_t(-12345))},
        {"utinyint", SQL_C_UTINYINT, SQL_SMALLINT, B(uint8_t(200)), 0, VT_UTINYINT, 0, {200}},
        {"float", SQL_C_FLOAT, SQL_REAL, B(2.5f), 0, VT_FLOAT, 0, B(2.5f)},
        {"double", SQL_C_DOUBLE, SQL_DOUBLE, B(2.5), 0, VT_DOUBLE, 0, B(2.5)},
        {"double as bit", SQL_C_DOUBLE, SQL_BIT, B(1.0), 0, VT_BIT, 0, {1}},
        {"float as bit", SQL_C_FLOAT, SQL_BIT, B(1.0f), 0, VT_BIT, 0, {1}},
        {"bit", SQL_C_BIT, SQL_BIT, {1}, 0, VT_BIT, 0, {1}},
        {"sbigint", SQL_C_SBIGINT, SQL_BIGINT, B(int64_t(123456789012)), 0, VT_CHAR, 0, B("123456789012\0")},
        {"numeric", SQL_C_NUMERIC, SQL_NUMERIC, B(num), 0, VT_CHAR, 0, B("12.34\0")},
        {"guid", SQL_C_GUID, SQL_GUID, B(guid), 0, VT_CHAR, 0, B("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
        {"date", SQL_C_TYPE_DATE, SQL_TYPE_DATE, B(day), 0, VT_DATE, 0, B(day)},
        {"timestamp", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, B(ts), 0, VT_TIMESTAMP, 0, B(ts)},
    };
    // Each length is tried for each type; -1 stands for the value's own byte count, and the piece
    // must still be read as exactly the type's size.
    const SQLLEN lengths[] = {0, 1, 2, -1, SQL_NTS};  // -1: the type's size
    Prepare("insert into t values (?)", {"p1"});
    for (const BlockCase &c : cases) {
        for (SQLLEN len : lengths) {
            SCOPED_TRACE(std::string(c.name) + " length " + std::to_string(len));
            // The bound buffer is a single char used only as a token; the value comes entirely
            // from the piece.
            char token = 't';
            SQLLEN dae = SQL_DATA_AT_EXEC;
            ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 20, 2, &token, 0, &dae),
                      SQL_SUCCESS)
                << State();
            ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << State();
            SQLPOINTER got = nullptr;
            ASSERT_EQ(SQLParamData(h, &got), SQL_NEED_DATA);
            // A fresh vector exactly the size of the value, so that reading past it leaves the
            // heap block.
            std::vector<uint8_t> value = c.value;
            ASSERT_EQ(SQLPutData(h, value.data(), len == -1 ? static_cast<SQLLEN>(value.size()) : len),
                      SQL_SUCCESS)
                << State();
            // Any second piece is HY019, and the value already put is what gets sent.
            EXPECT_EQ(SQLPutData(h, value.data(), len), SQL_ERROR) << "a second piece";
            EXPECT_EQ(State(), "HY019");
            ASSERT_EQ(SQLParamData(h, &got), SQL_SUCCESS) << State();
            ASSERT_EQ(script.sent.size(), 1u);
            EXPECT_EQ(script.sent[0].vt, c.vt);
            ASSERT_EQ(script.sent[0].cells.size(), 1u);
            EXPECT_EQ(script.sent[0].cells[0].ind, 0);
            const std::vector<uint8_t> &cell = script.sent[0].cells[0].bytes;
            ASSERT_GE(cell.size(), c.prefix.size());
            EXPECT_EQ(std::vector<uint8_t>(cell.begin(), cell.begin() + c.prefix.size()), c.prefix);
        }
    }
    // SQL_NULL_DATA is still a NULL, and a piece after it is a second piece.
    SQLINTEGER v = 5;
    // A NULL given at execution still counts as the parameter's one piece.
    SQLLEN dae = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, &dae), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << State();
    SQLPOINTER got = nullptr;
    ASSERT_EQ(SQLParamData(h, &got), SQL_NEED_DATA);
    // SQL_NULL_DATA needs no data pointer.
    ASSERT_EQ(SQLPutData(h, nullptr, SQL_NULL_DATA), SQL_SUCCESS) << State();
    // A piece after the NULL is HY019, and the cell is sent as RB_IND_NULL.
    EXPECT_EQ(SQLPutData(h, &v, 4), SQL_ERROR);
    EXPECT_EQ(State(), "HY019");
    ASSERT_EQ(SQLParamData(h, &got), SQL_SUCCESS) << State();
    ASSERT_EQ(script.sent.size(), 1u);
    EXPECT_EQ(script.sent[0].cells[0].ind, RB_IND_NULL);
    // A fixed-size value needs its data.
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << State();
    // Re-executing asks for the same parameter again.
    ASSERT_EQ(SQLParamData(h, &got), SQL_NEED_DATA);
    // A null pointer with length 0 is HY009 for a fixed-size type, unlike character data.
    EXPECT_EQ(SQLPutData(h, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY009");
    // The cancel ends the open sequence, with SQL_SUCCESS_WITH_INFO, before the binding is reset.
    EXPECT_EQ(SQLCancel(h), SQL_SUCCESS_WITH_INFO);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
}

TEST_F(Exec, CancelEndsTheSequence)
{
    Prepare("insert into t values (?)", {"p1"});
    char a = 'a';
    // A single value given at execution, so one SQLParamData reaches the need-data state.
    SQLLEN la = SQL_DATA_AT_EXEC;
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, &a, 0, &la);
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    // The cancel ends the sequence with SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(SQLCancel(h), SQL_SUCCESS_WITH_INFO);
    // Afterwards SQLParamData is HY010 and SQLPutData fails, and the back end has not been called.
    EXPECT_EQ(SQLParamData(h, &token), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(SQLPutData(h, &a, 1), SQL_ERROR);
    EXPECT_EQ(script.execCalls, 0);
}

// ---- data at execution gathered by a V2 back end ----

TEST_F(Exec, V2ValueTypes)
{
    // The value type and width that CTypeToValueType gives each C type.
    const struct {
        int16_t cType;
        ValueType vt;
        uint32_t width;
    } cases[] = {{SQL_C_NUMERIC, 10, 8},  {SQL_C_SLONG, 5, 4},   {SQL_C_SSHORT, 4, 2},   {SQL_C_FLOAT, 9, 4},
                 {SQL_C_TYPE_DATE, 11, 6}, {SQL_C_TIME, 12, 6},  {SQL_C_TIMESTAMP, 13, 16}, {SQL_C_UTINYINT, 6, 1},
                 {SQL_C_SBIGINT, 1, 32},  {SQL_C_STINYINT, 3, 1}, {SQL_C_ULONG, 8, 4},   {SQL_C_USHORT, 7, 2},
                 {SQL_C_GUID, 1, 36},     {SQL_C_WCHAR, 24, 0},  {SQL_C_BIT, 2, 1},      {SQL_C_BINARY, 14, 0},
                 {SQL_C_CHAR, 1, 0},      {SQL_C_INTERVAL_DAY, 1, 0}};
    // w starts at 99, so every row checks that the width is written, including the rows whose
    // expected width is 0.
    for (const auto &c : cases) {
        uint32_t w = 99;
        EXPECT_EQ(CTypeToValueType(c.cType, &w), c.vt) << c.cType;
        EXPECT_EQ(w, c.width) << c.cType;
    }
}

TEST_F(Exec, V2BackEndAsksForValuesAndTakesPieces)
{
    // Both flags are needed: the connection must claim V2 data at execution, and ExecDirect must
    // be the hook that asks.
    conn->cn_hasV2DAE = 1;
    // On this connection the block arrives through ExecDirect, so the hook that asks for values
    // replaces that entry.
    table.ExecDirect = S_ExecDirectV2;
    Prepare("insert into t values (?, ?)", {"p1", "p2"});
    SQLINTEGER id = 7;
    int64_t big = -5;
    SQLLEN dae = SQL_DATA_AT_EXEC;
    SQLUSMALLINT status[1] = {99};
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, &dae);
    // The back end asks for parameter index 1, row 0, which is the second bound parameter, &big.
    script.asks = {{1, 0}};
    ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << State();
    // While values are still outstanding, the row status is SQL_PARAM_DIAG_UNAVAILABLE.
    EXPECT_EQ(status[0], SQL_PARAM_DIAG_UNAVAILABLE);
    ASSERT_EQ(script.sent.size(), 2u);
    // The value given at execution travels in the block with indicator -2, and its data is asked
    // for later.
    EXPECT_EQ(script.sent[1].cells[0].ind, -2) << "left for the back end to ask";
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(h, &token), SQL_NEED_DATA);
    EXPECT_EQ(token, &big);
    // An SBIGINT piece of length 0 is still the whole value: the text "-5" in the 32-byte width,
    // padded with spaces.
    ASSERT_EQ(SQLPutData(h, &big, 0), SQL_SUCCESS);
    ASSERT_EQ(script.pieces.size(), 1u);
    EXPECT_EQ(script.pieces[0].bytes.size(), 32u);
    EXPECT_EQ(std::string(script.pieces[0].bytes.begin(), script.pieces[0].bytes.begin() + 31),
              "-5" + std::string(29, ' '));
    // SQL_NULL_DATA is forwarded as a piece whose indicator is SQL_NULL_DATA.
    ASSERT_EQ(SQLPutData(h, &big, SQL_NULL_DATA), SQL_SUCCESS);
    EXPECT_EQ(script.pieces.back().ind, SQL_NULL_DATA);
    // SQL_DEFAULT_PARAM as a piece is HYC00.
    EXPECT_EQ(SQLPutData(h, &big, SQL_DEFAULT_PARAM), SQL_ERROR);
    EXPECT_EQ(State(), "HYC00");
    // No asks remain, so SQLParamData returns the execute's result and daeState goes back to 0.
    ASSERT_EQ(SQLParamData(h, &token), SQL_SUCCESS) << State();
    EXPECT_EQ(s->daeState, 0);
    // Values of a bulk operation are gathered by the driver: a piece before
    // SQLParamData named its value is out of sequence and nothing is sent.
    s->daeState = 3;
    // daeState is forced to 3 and then put back to 0; the piece count is compared before and
    // after.
    const size_t pieces = script.pieces.size();
    EXPECT_EQ(SQLPutData(h, &big, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    EXPECT_EQ(script.pieces.size(), pieces);
    s->daeState = 0;
}

// Each piece reaches the back end in the form its parameter's types ask
// for: escapes as structs, hex text as bytes, NUMERIC and GUID as text;
// malformed escapes and hex text are refused.
TEST_F(Exec, V2PiecesTakeTheFormTheirParameterAsksFor)
{
    // Same V2 set-up as above; each case asks for parameter 0, row 0.
    conn->cn_hasV2DAE = 1;
    table.ExecDirect = S_ExecDirectV2;
    // Copies n raw bytes into a vector for the expected pieces.
    auto bytesOf = [](const void *p, size_t n) {
        const auto *b = static_cast<const uint8_t *>(p);
        return std::vector<uint8_t>(b, b + n);
    };
    auto text = [&](const std::string &t) { return bytesOf(t.data(), t.size()); };
    // The expected 6-byte struct for the date escape.
    const DATE_STRUCT day{2024, 3, 15};
    // The timestamp escape's ".5" appears as 500000000 in the fraction field.
    const TIMESTAMP_STRUCT stamp{2024, 3, 15, 10, 20, 30, 500000000};
    // Sign 0 with 12345 at scale 2 gives "-123.45".
    SQL_NUMERIC_STRUCT num{};
    num.precision = 10;
    num.scale = 2;
    num.sign = 0;
    num.val[0] = 0x39;  // 12345
    num.val[1] = 0x30;
    // 16 bytes of GUID followed by bytes that must not be read.
    struct {
        // Only the 16 GUID bytes may be read; the X bytes after it must not appear in the text.
        SQLGUID g;
        char after[20];
    } guid = {{0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}}, "XXXXXXXXXXXXXXXXXXX"};
    // A negative integer, to show that the 4 bytes are copied unchanged.
    const SQLINTEGER n32 = -7;
    // An integer with no zero byte: with SQL_NTS it must still be read as 4 bytes, not measured
    // like text.
    const SQLINTEGER noZeroByte = 0x01020304;
    // The largest unsigned 64-bit value, whose 20 digits need 11 spaces and a NUL to fill the
    // 32-byte width.
    const uint64_t u64 = 18446744073709551615ull;
    // One piece per case: the C and SQL types, the data and length given, and then either the
    // expected SQLSTATE or the value type, indicator and bytes the back end should receive.
    const struct Case {
        const char *name;
        int16_t cType;
        int16_t sqlType;
        const void *data;
        SQLLEN len;
        // An empty string means the piece is accepted and forwarded.
        const char *state;  // "" when the piece is sent
        ValueType vt;
        int ind;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"date escape", SQL_C_CHAR, SQL_TYPE_DATE, "{d '2024-03-15'}", SQL_NTS, "", VT_DATE, 0, bytesOf(&day, 6)},
        {"timestamp escape", SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "{ts '2024-03-15 10:20:30.5'}", SQL_NTS, "",
         VT_TIMESTAMP, 0, bytesOf(&stamp, 16)},
        {"plain date text", SQL_C_CHAR, SQL_TYPE_DATE, "2024-03-15", 10, "", VT_CHAR, 0, text("2024-03-15")},
        {"malformed escape", SQL_C_CHAR, SQL_TYPE_DATE, "{d '2024-13-01'}", SQL_NTS, "22007", VT_CHAR, 0, {}},
        {"hex for bytea", SQL_C_CHAR, SQL_VARBINARY, "0aFF", 4, "", VT_BINARY, 0, {0x0A, 0xFF}},
        {"non-hex for bytea", SQL_C_CHAR, SQL_VARBINARY, "0G", 2, "22018", VT_CHAR, 0, {}},
        {"numeric as decimal text", SQL_C_NUMERIC, SQL_NUMERIC, &num, 0, "", VT_CHAR, 0, text("-123.45")},
        {"guid as its text", SQL_C_GUID, SQL_GUID, &guid, 0, "", VT_CHAR, 0,
         text("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
        {"ubigint as text", SQL_C_UBIGINT, SQL_BIGINT, &u64, 0, "", VT_CHAR, 0,
         text("18446744073709551615" + std::string(11, ' ') + '\0')},
        {"slong copied", SQL_C_SLONG, SQL_INTEGER, &n32, 0, "", VT_LONG, 0, bytesOf(&n32, 4)},
        {"slong with SQL_NTS", SQL_C_SLONG, SQL_INTEGER, &noZeroByte, SQL_NTS, "", VT_LONG, 0,
         bytesOf(&noZeroByte, 4)},
        {"null", SQL_C_CHAR, SQL_VARCHAR, "x", SQL_NULL_DATA, "", VT_CHAR, SQL_NULL_DATA, {}},
    };
    // One prepare serves every case; each case binds parameter 1 again.
    Prepare("insert into t values (?)", {"p1"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char token = 't';
        SQLLEN dae = SQL_DATA_AT_EXEC;
        ASSERT_EQ(SQLBindParameter(h, 1, SQL_PARAM_INPUT, c.cType, c.sqlType, 30, 2, &token, 0, &dae), SQL_SUCCESS)
            << State();
        // askPos is reset so that each execute asks for parameter 0, row 0, again.
        script.asks = {{0, 0}};
        script.askPos = 0;
        script.pieces.clear();
        ASSERT_EQ(SQLExecute(h), SQL_NEED_DATA) << State();
        SQLPOINTER got = nullptr;
        ASSERT_EQ(SQLParamData(h, &got), SQL_NEED_DATA);
        EXPECT_EQ(got, &token);
        // The data pointer is passed as it is, including the string literals.
        const SQLRETURN rc = SQLPutData(h, const_cast<void *>(c.data), c.len);
        // A refused piece fails with its state and never reaches PutData; a plain date without
        // braces stays text, month 13 is 22007, and "0G" is 22018.
        if (*c.state) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(), c.state);
            EXPECT_TRUE(script.pieces.empty()) << "nothing reaches the back end";
        } else {
            ASSERT_EQ(rc, SQL_SUCCESS) << State();
            ASSERT_EQ(script.pieces.size(), 1u);
            EXPECT_EQ(script.pieces[0].vt, c.vt);
            EXPECT_EQ(script.pieces[0].ind, c.ind);
            EXPECT_EQ(script.pieces[0].bytes, c.bytes);
        }
        // Even after a refused piece the sequence ends cleanly, because no asks remain.
        EXPECT_EQ(SQLParamData(h, &got), SQL_SUCCESS) << State();
        // Resets the binding so the next case binds fresh.
        SQLFreeStmt(h, SQL_RESET_PARAMS);
    }
    // Outside a sequence a piece is a sequence error.
    EXPECT_EQ(SQLPutData(h, const_cast<char *>("x"), 1), SQL_ERROR);
    // With no sequence open, a piece is HY010.
    EXPECT_EQ(State(), "HY010");
}

// ---- fetching ----

TEST_F(Exec, FetchReadsBlocksUntilAnEmptyOne)
{
    // The description says two columns; S_Fetch serves the id and "row" text rows.
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}, {"", Desc("name", SQL_VARCHAR, VT_CHAR, 12)}};
    script.rows = {1, 2, 3, 4, 5};
    // With 2 rows per call, five rows come as blocks of 2, 2 and 1, and only the empty fourth
    // block ends the result.
    script.perCall = 2;  // short blocks do not end the result
    ASSERT_EQ(SQLExecDirect(h, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    char name[16];
    SQLLEN ind = 0;
    // SQLGetData before the first fetch is 24000.
    EXPECT_EQ(SQLGetData(h, 1, SQL_C_CHAR, name, sizeof name, &ind), SQL_ERROR) << "before the first fetch";
    EXPECT_EQ(State(), "24000");
    SQLINTEGER id = 0;
    SQLLEN idInd = 0;
    // Binding after the execute still fills id on each fetch.
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idInd), SQL_SUCCESS);
    std::vector<int> seen;
    while (SQLFetch(h) == SQL_SUCCESS) {
        seen.push_back(id);
        // Unbound column 2 is read with SQLGetData for each row.
        ASSERT_EQ(SQLGetData(h, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
        EXPECT_EQ(std::string(name), "row" + std::to_string(id));
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    // Four Fetch calls: three with rows and the empty one.
    EXPECT_EQ(script.fetchAsked.size(), 4u) << "three blocks, then the empty one";
    // The first call asks for 60 rows, the connection's cn_fetchSize.
    EXPECT_EQ(script.fetchAsked[0], 60) << "rows per block capped by the fetch buffer size";
    EXPECT_EQ(SQLGetData(h, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_ERROR) << "after the end";
    EXPECT_EQ(State(), "24000");
    // On this statement, SQLFetchScroll with SQL_FETCH_FIRST is HY106.
    EXPECT_EQ(SQLFetchScroll(h, SQL_FETCH_FIRST, 0), SQL_ERROR);
    EXPECT_EQ(State(), "HY106");
}

TEST_F(Exec, SkippedColumnsRetrieveDataAndBindOffset)
{
    // Three rows, all of which fit in the first block.
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}, {"", Desc("name", SQL_VARCHAR, VT_CHAR, 12)}};
    script.rows = {1, 2, 3};
    ASSERT_EQ(SQLExecDirect(h, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    // Two rows' worth of targets, one struct apart.
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
    } rows[2] = {{0, 0}, {0, 0}};
    SQLLEN offset = 0;
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
    // The offset is read at each fetch and added to the bound addresses.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, 1);
    // An offset of sizeof(Row) moves the id's target from rows[0] to rows[1].
    offset = sizeof(Row);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[1].id, 2) << "the offset moves the target";
    EXPECT_EQ(rows[0].id, 1);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_OFFSET_PTR, nullptr, 0);
    // With SQL_RD_OFF the fetch moves the cursor but writes nothing bound.
    SQLSetStmtAttr(h, SQL_ATTR_RETRIEVE_DATA, reinterpret_cast<SQLPOINTER>(SQL_RD_OFF), 0);
    rows[0].id = rows[1].id = -1;
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(rows[0].id, -1) << "retrieve-data off converts nothing";
}

TEST_F(Exec, ForwardOnlyRowsetsFillColumnAndRowWiseArrays)
{
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}, {"", Desc("name", SQL_VARCHAR, VT_CHAR, 12)}};
    script.rows = {1, 2, 3, 4, 5};
    script.perCall = 2;
    // Three rows per SQLFetch with blocks of 2 from the back end, so one rowset spans two blocks.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    SQLULEN fetched = 0;
    SQLUSMALLINT status[3];
    // Both pointers stay set for the whole test and are cleared at its end, before the locals go
    // out of scope.
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status, 0);
    ASSERT_EQ(SQLExecDirect(h, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    SQLINTEGER ids[3];
    SQLLEN idInd[3];
    char names[3][16];
    SQLLEN nameInd[3];
    // Column-wise binding: each column is an array, the names 16 bytes apart.
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_CHAR, names, 16, nameInd), SQL_SUCCESS);
    // The first rowset holds ids 1 to 3.
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << State();
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[2], 3);
    EXPECT_STREQ(names[1], "row2");
    // The indicator is the text length: "row3" is 4.
    EXPECT_EQ(nameInd[2], 4);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    char name[16];
    SQLLEN ind = 0;
    // SQLGetData reads the rowset's first row, "row1".
    ASSERT_EQ(SQLGetData(h, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS) << "the rowset's first row";
    EXPECT_STREQ(name, "row1");
    // Only rows 4 and 5 remain, so fetched is 2 and the unused third slot gets SQL_ROW_NOROW.
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(fetched, 2u) << "the last rowset is short";
    EXPECT_EQ(ids[1], 5);
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    // The next SQLFetch is SQL_NO_DATA and sets fetched to 0.
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    EXPECT_EQ(fetched, 0u);

    // Row-wise: one structure per row.
    struct Row {
        SQLINTEGER id;
        SQLLEN idInd;
        char name[8];
        SQLLEN nameInd;
    } rows[3] = {};
    // A new result of ids 7 and 8, with next reset.
    script.rows = {7, 8};
    script.next = 0;
    // The cursor is closed and the columns unbound before the new execute.
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_UNBIND);
    // The bind type of sizeof(Row) makes each bound address advance one struct per row.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(h, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(h, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameInd), SQL_SUCCESS);
    // Row 1 of the structs gets id 8 and "row8" with indicator 4.
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << State();
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(rows[1].id, 8);
    EXPECT_STREQ(rows[1].name, "row8");
    EXPECT_EQ(rows[1].nameInd, 4);
    // Clears pointers that refer to this test's locals.
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
}

TEST_F(Exec, BindColChecks)
{
    SQLINTEGER v = 0;
    SQLLEN ind = 0;
    // A negative buffer length is HY090.
    EXPECT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, &v, -1, &ind), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    // A column 0 binding is HYC00 on this statement.
    EXPECT_EQ(SQLBindCol(h, 0, SQL_C_BINARY, &v, 4, &ind), SQL_ERROR) << "no bookmarks at the back end";
    EXPECT_EQ(State(), "HYC00");
    // For SQL_C_SLONG a buffer length of 0 is stored as the type's size, 4.
    ASSERT_EQ(SQLBindCol(h, 3, SQL_C_SLONG, &v, 0, &ind), SQL_SUCCESS);
    ASSERT_NE(HStmtFindBoundCol(3, s), nullptr);
    EXPECT_EQ(HStmtFindBoundCol(3, s)->head.bufferLength, 4) << "a fixed type's size";
    // A null value pointer and a null indicator remove the binding.
    ASSERT_EQ(SQLBindCol(h, 3, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(HStmtFindBoundCol(3, s), nullptr);
}

// ---- description ----

TEST_F(Exec, DescribeAndColumnAttributes)
{
    // A wide column of 30 characters whose description names a table.
    ColDesc w = Desc("w", SQL_WVARCHAR, VT_WCHAR, 30);
    w.table = strdup("orders");
    // The columns are wide, BIGINT, and an unknown type 9999 with a label.
    script.cols = {{"", w}, {"", Desc("twelve_chars", SQL_BIGINT, VT_CHAR, 20)},
                   {"labelled", Desc("x", 9999, VT_CHAR, 5)}};
    ASSERT_EQ(SQLExecDirect(h, Sql("select * from t"), SQL_NTS), SQL_SUCCESS);
    SQLLEN num = 0;
    const struct {
        SQLUSMALLINT col;
        SQLUSMALLINT item;
        SQLLEN expect;
    } items[] = {{1, SQL_COLUMN_LENGTH, 60}, {2, SQL_COLUMN_LENGTH, 20}, {3, SQL_COLUMN_LENGTH, SQL_NO_TOTAL},
                 {1, SQL_COLUMN_SEARCHABLE, SQL_SEARCHABLE}, {2, SQL_COLUMN_SEARCHABLE, SQL_ALL_EXCEPT_LIKE},
                 {1, SQL_COLUMN_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN}, {0, SQL_COLUMN_COUNT, 3}};
    // The length is 60 for 30 wide characters at 2 bytes each, 20 for the BIGINT, and SQL_NO_TOTAL
    // for the unknown type; then the searchability, updatability and column count follow.
    for (const auto &i : items) {
        EXPECT_EQ(StmtColAttributes(s, i.col, i.item, nullptr, 0, nullptr, &num, 'A'), SQL_SUCCESS);
        EXPECT_EQ(num, i.expect) << i.col << "/" << i.item;
    }
    SQLWCHAR name[10];
    SQLSMALLINT len = 0;
    // A 10-unit buffer holds 9 characters plus a terminator, "twelve_ch", while the length is the
    // whole name's 12.
    EXPECT_EQ(SQLDescribeColW(h, 2, name, 10, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 12);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(name)) == u"twelve_ch");
    SQLWCHAR whole[13];
    // 13 units fit all 12 characters and the terminator, so the call is plain success.
    EXPECT_EQ(SQLDescribeColW(h, 2, whole, 13, &len, nullptr, nullptr, nullptr, nullptr), SQL_SUCCESS);
    char label[16];
    SQLSMALLINT labelLen = 0;
    // A column with a label answers the label as its name.
    EXPECT_EQ(SQLDescribeCol(h, 3, reinterpret_cast<SQLCHAR *>(label), sizeof label, &labelLen, nullptr, nullptr,
                             nullptr, nullptr),
              SQL_SUCCESS);
    EXPECT_STREQ(label, "labelled");
    SQLWCHAR table[16];
    // The table name "orders" is 6 characters, reported as 12 bytes by the wide call.
    EXPECT_EQ(SQLColAttributeW(h, 1, SQL_DESC_TABLE_NAME, table, sizeof table, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 12) << "bytes";
    // A column with no table gives length 0.
    EXPECT_EQ(SQLColAttributeW(h, 2, SQL_DESC_TABLE_NAME, table, sizeof table, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 0);
    // Field 20 is HY091.
    EXPECT_EQ(SQLColAttribute(h, 1, 20, nullptr, 0, nullptr, &num), SQL_ERROR);
    EXPECT_EQ(State(), "HY091");
    // Column 4 of three is 07009.
    EXPECT_EQ(SQLDescribeCol(h, 4, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "07009");
}

// Text fields of the IRD through SQLColAttribute, SQLGetDescField and
// SQLGetDescRec: a NULL buffer asks for the whole length, a negative buffer
// length is HY090 on the handle called, a bookmark's empty texts too.
TEST_F(Exec, IrdTextsAnswerTheirLengthAndRefuseNegativeSizes)
{
    // One column whose name, "amount", is 6 characters.
    script.cols = {{"", Desc("amount", SQL_INTEGER, VT_LONG, 4)}};
    // Variable bookmarks make column 0 exist.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(h, Sql("select amount from t"), SQL_NTS), SQL_SUCCESS);
    char buf[32] = {};
    SQLSMALLINT len = -1;
    SQLLEN num = 0;
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_BASE_COLUMN_NAME, buf, sizeof buf, &len, nullptr), SQL_SUCCESS);
    // The length reported when the text fits is the reference for the call without a buffer.
    const SQLSMALLINT whole = len;
    len = -1;
    // A null buffer gets the same length.
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_BASE_COLUMN_NAME, nullptr, 0, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, whole) << buf;
    // A buffer length of -1 is HY090 on the statement.
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_BASE_COLUMN_NAME, buf, -1, &len, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    // The bookmark column's base table name is empty, so its length is 0 even with no room.
    EXPECT_EQ(SQLColAttribute(h, 0, SQL_DESC_BASE_TABLE_NAME, buf, 0, &len, nullptr), SQL_SUCCESS);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(SQLColAttribute(h, 0, SQL_DESC_BASE_TABLE_NAME, buf, -1, &len, nullptr), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
    // A numeric field does not look at the buffer length, even -1.
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_TYPE, nullptr, -1, &len, &num), SQL_SUCCESS) << "a number ignores it";

    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    SQLINTEGER fieldLen = 0;
    // Through the descriptor handle a length of -1 is HY090, recorded on that descriptor and not
    // on the statement.
    EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_NAME, buf, -1, &fieldLen), SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_DESC, ird), "HY090");
    // The whole name's length, 6, without a buffer.
    EXPECT_EQ(SQLGetDescField(ird, 1, SQL_DESC_NAME, nullptr, 0, &fieldLen), SQL_SUCCESS);
    EXPECT_EQ(fieldLen, 6);
    SQLSMALLINT type = 0;
    // SQLGetDescRec refuses a -1 length the same way.
    EXPECT_EQ(SQLGetDescRec(ird, 1, reinterpret_cast<SQLCHAR *>(buf), -1, &len, &type, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
              SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_DESC, ird), "HY090");
    SQLWCHAR wide[4];
    // 4 wide units hold "amo" plus a terminator, while the length is still 6 characters.
    EXPECT_EQ(SQLGetDescRecW(ird, 1, wide, 4, &len, &type, nullptr, nullptr, nullptr, nullptr, nullptr),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 6) << "characters";
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(wide)) == u"amo");
    EXPECT_EQ(type, SQL_INTEGER);
}

// Each ODBC 3 field of a result column answers what its source holds: the
// IRD record's field (HY010 before a statement) or the ODBC 2 attribute it
// stands for; the bookmark column answers its own numbers.
TEST_F(Exec, ColAttributeFieldsAnswerFromTheirSource)
{
    // A NUMERIC and a wide column are both checked below.
    script.cols = {{"", Desc("amount", SQL_NUMERIC, VT_CHAR, 10)}, {"", Desc("name", SQL_WVARCHAR, VT_WCHAR, 20)}};
    // Variable bookmarks give column 0 the answers checked at the end.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_VARIABLE), 0),
              SQL_SUCCESS);
    SQLLEN num = 0;
    // Before any statement runs there is no IRD record, so the call is HY010.
    EXPECT_EQ(SQLColAttribute(h, 1, SQL_DESC_PRECISION, nullptr, 0, nullptr, &num), SQL_ERROR);
    EXPECT_EQ(State(), "HY010");
    ASSERT_EQ(SQLExecDirect(h, Sql("select amount, name from t"), SQL_NTS), SQL_SUCCESS);

    SQLHDESC ird = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    const struct {
        SQLUSMALLINT field;
        // How many bytes of raw the descriptor field fills.
        int bytes;  // the width of the IRD field
    } fromIrd[] = {
        {SQL_DESC_NUM_PREC_RADIX, 4},
        {SQL_DESC_LENGTH, 8},
        {SQL_DESC_OCTET_LENGTH, 8},
        {SQL_DESC_TYPE, 2},
        {SQL_DESC_PRECISION, 2},
        {SQL_DESC_SCALE, 2},
        {SQL_DESC_UNNAMED, 2},
    };
    // ODBC 3 fields that must match the ODBC 2 item answered by StmtColAttributes.
    const struct {
        SQLUSMALLINT field;
        SQLUSMALLINT item;
    } fromOdbc2[] = {
        {SQL_DESC_COUNT, SQL_COLUMN_COUNT},
        {SQL_DESC_NULLABLE, SQL_COLUMN_NULLABLE},
        {SQL_DESC_DISPLAY_SIZE, SQL_COLUMN_DISPLAY_SIZE},
        {SQL_DESC_CONCISE_TYPE, SQL_COLUMN_TYPE},
    };
    for (SQLUSMALLINT col = 1; col <= 2; ++col) {
        for (const auto &f : fromIrd) {
            // Starting values of -7 and -8 show whether each call wrote its answer.
            num = -7;
            EXPECT_EQ(SQLColAttribute(h, col, f.field, nullptr, 0, nullptr, &num), SQL_SUCCESS) << f.field;
            // raw starts at 0 and may be filled only to the field's own width.
            int64_t raw = 0;
            ASSERT_EQ(SQLGetDescField(ird, static_cast<SQLSMALLINT>(col), static_cast<SQLSMALLINT>(f.field), &raw,
                                      sizeof raw, nullptr),
                      SQL_SUCCESS);
            // Narrowing to the field's width restores the sign: 0xFFFF read from a 2-byte field is
            // -1 and must match SQLColAttribute's SQLLEN answer.
            const int64_t want = f.bytes == 2 ? static_cast<int16_t>(raw) : f.bytes == 4 ? static_cast<int32_t>(raw)
                                                                                         : raw;
            EXPECT_EQ(num, want) << col << "/" << f.field;
        }
        for (const auto &f : fromOdbc2) {
            SQLLEN odbc2 = -7;
            num = -8;
            // The ODBC 2 answer is the reference for the same column.
            EXPECT_EQ(StmtColAttributes(s, col, f.item, nullptr, 0, nullptr, &odbc2, 'A'), SQL_SUCCESS);
            EXPECT_EQ(SQLColAttribute(h, col, f.field, nullptr, 0, nullptr, &num), SQL_SUCCESS) << f.field;
            EXPECT_EQ(num, odbc2) << col << "/" << f.field;
        }
    }
    char name[16] = {};
    // A text field is written into the character buffer.
    EXPECT_EQ(SQLColAttribute(h, 2, SQL_DESC_NAME, name, sizeof name, nullptr, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(name, "name");

    num = -7;
    // The bookmark column's octet length is 8 for variable bookmarks, and it is SQL_NO_NULLS.
    EXPECT_EQ(SQLColAttribute(h, 0, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &num), SQL_SUCCESS);
    EXPECT_EQ(num, 8) << "a variable bookmark";
    num = -7;
    EXPECT_EQ(SQLColAttribute(h, 0, SQL_DESC_NULLABLE, nullptr, 0, nullptr, &num), SQL_SUCCESS);
    EXPECT_EQ(num, SQL_NO_NULLS);
    // Field 20 is HY091 for the bookmark column as well.
    EXPECT_EQ(SQLColAttribute(h, 0, 20, nullptr, 0, nullptr, &num), SQL_ERROR) << "no field 20";
    EXPECT_EQ(State(), "HY091");
}

// ---- cursor names and native SQL ----

TEST_F(Exec, CursorNamesCutInCharactersAndBackEndFailuresAreErrors)
{
    // Eight characters, longer than the 4-unit wide buffer that follows.
    script.cursorName = "ABCDEFGH";
    SQLWCHAR name[4];
    SQLSMALLINT len = 0;
    // The name is cut to "ABC" in characters with 01004, and the length is still 8.
    EXPECT_EQ(SQLGetCursorNameW(h, name, 4, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 8);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(name)) == u"ABC");
    EXPECT_EQ(State(), "01004");
    char narrow[16];
    // A failing back end turns the pending state S1000 into HY000 on the statement.
    script.cursorResult = ERR_GENERAL;
    session.fake.pendingErrors = {"[SQLSTATE:S1000]cursor name unavailable"};
    EXPECT_EQ(SQLGetCursorName(h, reinterpret_cast<SQLCHAR *>(narrow), sizeof narrow, &len), SQL_ERROR);
    EXPECT_EQ(State(), "HY000");
    // A back end that knows no name (or none before an execute): the name
    // the application set, else one of the driver's own.
    script.cursorResult = ERR_FUNCTION_SEQUENCE;
    // ERR_FUNCTION_SEQUENCE from the back end is not passed on: the name returned starts with
    // "SQL_CUR".
    EXPECT_EQ(SQLGetCursorName(h, reinterpret_cast<SQLCHAR *>(narrow), sizeof narrow, &len), SQL_SUCCESS);
    EXPECT_EQ(std::string(narrow).rfind("SQL_CUR", 0), 0u) << narrow;
    script.cursorResult = 0;
    // The back end now answers an empty name successfully, and the name set by the application
    // comes back.
    script.cursorName = "";
    ASSERT_EQ(SQLSetCursorName(h, Sql("mine"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(SQLGetCursorName(h, reinterpret_cast<SQLCHAR *>(narrow), sizeof narrow, &len), SQL_SUCCESS);
    EXPECT_STREQ(narrow, "mine");
    EXPECT_EQ(len, 4);
    // A length of -9 for the new name is HY090.
    EXPECT_EQ(SQLSetCursorName(h, Sql("x"), -9), SQL_ERROR);
    EXPECT_EQ(State(), "HY090");
}

TEST_F(Exec, NativeSqlSizesAndFailures)
{
    // The buffer is larger than any 16-bit length.
    std::vector<char> big(70000);
    SQLINTEGER len = 0;
    EXPECT_EQ(SQLNativeSql(session.dbc, Sql("select 1"), SQL_NTS, reinterpret_cast<SQLCHAR *>(big.data()), 70000,
                           &len),
              SQL_SUCCESS);
    // nativeSize shows the 70000 reaching the back end whole.
    EXPECT_EQ(script.nativeSize, 70000) << "the whole buffer is offered, not 16 bits of it";
    EXPECT_STREQ(big.data(), "select 1");
    EXPECT_EQ(len, 8);
    // Cut or not asked for, the length is the whole text's.
    char small[8];
    // Seventeen characters into 8 bytes: "select " and 01004 on the connection, with the length
    // 17.
    EXPECT_EQ(SQLNativeSql(session.dbc, Sql("select 1234567890"), SQL_NTS, reinterpret_cast<SQLCHAR *>(small),
                           sizeof small, &len),
              SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, session.dbc), "01004");
    EXPECT_STREQ(small, "select ");
    EXPECT_EQ(len, 17);
    // Without a buffer the length is the whole text's, with success.
    EXPECT_EQ(SQLNativeSql(session.dbc, Sql("select 1234567890"), SQL_NTS, nullptr, 0, &len), SQL_SUCCESS);
    EXPECT_EQ(len, 17);
    // A failing back end makes the call SQL_ERROR.
    script.nativeResult = 15;
    EXPECT_EQ(SQLNativeSql(session.dbc, Sql("select 1"), SQL_NTS, reinterpret_cast<SQLCHAR *>(big.data()), 100, &len),
              SQL_ERROR);
    // A text length of -9 is HY090 on the connection.
    EXPECT_EQ(SQLNativeSql(session.dbc, Sql("select 1"), -9, reinterpret_cast<SQLCHAR *>(big.data()), 100, &len),
              SQL_ERROR);
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, session.dbc), "HY090");
}

TEST_F(Exec, WideOutputLengthsDoNotOverflowForLargeBuffers)
{
    // The caller's buffer is small, its claimed size huge: the work buffer
    // and the back end's size are bounded, the text fits.
    SQLWCHAR out[32];
    SQLINTEGER len = 0;
    // The claimed size is near the 32-bit limit while the real buffer holds 32 units; the text of
    // 8 characters fits.
    EXPECT_EQ(SQLNativeSqlW(session.dbc, reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(u"select 1")), SQL_NTS,
                            out, 0x7FFFFFF0, &len),
              SQL_SUCCESS);
    // The size offered to the back end is expected to be between 9 and 65537.
    EXPECT_GE(script.nativeSize, 9);
    EXPECT_LE(script.nativeSize, 65537);
    EXPECT_EQ(len, 8);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(out)) == u"select 1");
    SQLSMALLINT nameLen = 0;
    // A claimed 32767 units for the cursor name still returns the default "SQL_CUR1" and 8.
    EXPECT_EQ(SQLGetCursorNameW(h, out, 32767, &nameLen), SQL_SUCCESS);
    EXPECT_EQ(nameLen, 8);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(out)) == u"SQL_CUR1");
}

TEST_F(Exec, WideNativeSqlCountsTheWholeTextInCharacters)
{
    // Beyond the first work buffer, cut, and with no buffer: the length is
    // the whole text's in UTF-16 units.
    std::u16string big = u"select '" + std::u16string(70000, u'\u00e9') + u"'";
    // Room for the whole text of 70009 units.
    std::vector<SQLWCHAR> out(100000);
    SQLINTEGER len = 0;
    // Each call converts the same wide text into a different buffer and room.
    auto call = [&](SQLWCHAR *buf, SQLINTEGER room) {
        return SQLNativeSqlW(session.dbc, reinterpret_cast<SQLWCHAR *>(big.data()), SQL_NTS, buf, room, &len);
    };
    // 8 units of "select '", 70000 accented letters and the closing quote make 70009 units.
    EXPECT_EQ(call(out.data(), 100000), SQL_SUCCESS);
    EXPECT_EQ(len, 70009);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(out.data())) == big);
    // Room 9 keeps 8 units and a terminator, giving 01004 and the whole length.
    EXPECT_EQ(call(out.data(), 9), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(DiagState(SQL_HANDLE_DBC, session.dbc), "01004");
    EXPECT_EQ(len, 70009);
    EXPECT_TRUE(std::u16string(reinterpret_cast<char16_t *>(out.data())) == u"select '");
    // A null buffer gives only the length, with success.
    EXPECT_EQ(call(nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(len, 70009);
    // A buffer with no room is SQL_SUCCESS_WITH_INFO, again with the whole length.
    EXPECT_EQ(call(out.data(), 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 70009);
}

TEST_F(Exec, ARowWiderThanABlockStillFetchesOneRowAtATime)
{
    // A single column 70000 bytes wide.
    script.cols = {{"", Desc("wide", SQL_VARCHAR, VT_CHAR, 70000)}};
    script.rows = {1, 2};
    ASSERT_EQ(SQLExecDirect(h, Sql("select wide from t"), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(h), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    ASSERT_FALSE(script.fetchAsked.empty());
    // The first Fetch asks for one row, whatever the column's width.
    EXPECT_EQ(script.fetchAsked[0], 1);
}

TEST_F(Exec, TypeInformationTextThroughATemporaryStatement)
{
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}, {"", Desc("name", SQL_VARCHAR, VT_CHAR, 12)}};
    script.rows = {7};
    // The column text lands in buf, and len gets its length.
    char buf[256] = {};
    int64_t len = 0;
    g_typeInfoResult = 0;
    // Column 2 of the only row, id 7, is "row7".
    EXPECT_EQ(ConnGetTypeInfoColumn(conn, 2, SQL_INTEGER, buf, sizeof buf, &len), SQL_SUCCESS);
    EXPECT_STREQ(buf, "row7");
    // Only the fixture's statement remains on the connection's list once the call returns.
    EXPECT_EQ(conn->stmts->next, nullptr) << "the temporary statement is gone";
    // The next call fails in the type-information hook.
    g_typeInfoResult = ERR_GENERAL;
    session.fake.pendingErrors = {"[SQLSTATE:S1000]no type table"};
    // The failure is recorded once on the connection, as ERR_GENERAL.
    EXPECT_EQ(ConnGetTypeInfoColumn(conn, 1, SQL_INTEGER, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(conn->diag.errNum, ERR_GENERAL);
    EXPECT_EQ(ERR_Count(&conn->diag), 1u);
    g_typeInfoResult = 0;
    // A connection that is only allocated is refused with ERR_CONNECTION_NOT_OPEN.
    conn->state = CONN_ALLOCATED;
    EXPECT_EQ(ConnGetTypeInfoColumn(conn, 1, SQL_INTEGER, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(conn->diag.errNum, ERR_CONNECTION_NOT_OPEN);
    // Restores the connected state and clears the diagnostics for later tests.
    conn->state = CONN_CONNECTED;
    ERR_Clear(&conn->diag);
}

TEST_F(Exec, TypeInformationTextIsThatOfTheTypesUsualName)
{
    // VARCHAR rows of the type table: "name" first, the usual "varchar" later.
    script.typeNames = {"name", "text", "varchar", "bpchar", "char"};
    // Each case names the ids the type query returns, the column read, the SQL type and the
    // expected text.
    struct Case {
        std::vector<int32_t> rows;
        int column;
        int16_t type;
        const char *want;
    } cases[] = {
        {{0, 1, 2}, 1, SQL_VARCHAR, "varchar"},
        {{0, 1, 2}, 2, SQL_VARCHAR, "row2"},     // the literal columns of the same row
        {{4, 3}, 1, SQL_CHAR, "bpchar"},
        {{4, 3}, 1, SQL_WCHAR, "bpchar"},
        {{2, 0}, 1, SQL_VARCHAR, "varchar"},     // the first row is the usual one
        {{0, 1}, 1, SQL_VARCHAR, "name"},        // none is: the first row
        {{1}, 1, SQL_GUID, "text"},              // no usual name: the first row
    };
    // Only the row whose type name equals the usual name from S_GetInfo is chosen; failing that,
    // the first row.
    for (const Case &c : cases) {
        // ids 0, 1, 2 give the names "name", "text", "varchar"; for VARCHAR the third row is
        // chosen, and column 2 of that row is "row2".
        script.rows = c.rows;
        // Each case starts the result at its first id.
        script.next = 0;
        char buf[256] = {};
        int64_t len = 0;
        // The length is the full text length of the expected answer.
        EXPECT_EQ(ConnGetTypeInfoColumn(conn, c.column, c.type, buf, sizeof buf, &len), SQL_SUCCESS) << c.want;
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(len, static_cast<int64_t>(std::strlen(c.want)));
    }
    // A usual name found later is cut like any read.
    script.rows = {0, 2};
    // Rows "name" then "varchar": the usual name is the second row.
    script.next = 0;
    char small[4] = {};
    int64_t len = 0;
    // It is cut like any read: "var" in 4 bytes, SUCCESS_WITH_INFO, length 7.
    EXPECT_EQ(ConnGetTypeInfoColumn(conn, 1, SQL_VARCHAR, small, sizeof small, &len), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "var");
    EXPECT_EQ(len, 7);
    // A type the table does not list.
    script.rows = {};
    // No rows at all.
    script.next = 0;
    // Marks the buffer so that the test can see it is left unchanged.
    std::strcpy(small, "abc");
    // A type the table does not list gives SQL_NO_DATA, and the temporary statement is still
    // removed.
    EXPECT_EQ(ConnGetTypeInfoColumn(conn, 1, SQL_VARCHAR, small, sizeof small, &len), SQL_NO_DATA);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(conn->stmts->next, nullptr);
}

// One bound value with guard cells on both sides: a fetch that writes a
// row more than the application bound for shows in the guards.
template <class T, int N = 1>
struct Guarded {
    // The guard byte, repeated 16 times on each side.
    static constexpr unsigned char kGuard = 0xA5;
    unsigned char before[16];
    // N cells of T, written by the code under test; the guards check that nothing goes past them.
    T cells[N];
    unsigned char after[16];
    // Zeroes the cells and fills both guards.
    Guarded()
    {
        std::memset(before, kGuard, sizeof before);
        std::memset(cells, 0, sizeof cells);
        std::memset(after, kGuard, sizeof after);
    }
    // True only when every guard byte still holds kGuard.
    bool Intact() const
    {
        for (unsigned char b : before)
            if (b != kGuard)
                return false;
        for (unsigned char b : after)
            if (b != kGuard)
                return false;
        return true;
    }
};

// SQL_ROWSET_SIZE is SQLExtendedFetch's rowset, SQL_ATTR_ROW_ARRAY_SIZE that of
// SQLFetch: a value, its indicator, the row status and the rows fetched
// bound for one row take one row, whatever SQL_ROWSET_SIZE says.
TEST_F(Exec, FetchTakesTheArraySizeAndExtendedFetchTheRowsetSize)
{
    // Scrollable-cursor support is claimed, which SQLExtendedFetch needs.
    conn->cn_hasScrlCurs = 1;
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}, {"", Desc("name", SQL_VARCHAR, VT_CHAR, 12)}};
    script.rows = {1, 2, 3, 4, 5, 6, 7};
    script.perCall = 2;
    Guarded<SQLINTEGER> id;
    Guarded<SQLLEN> ind;
    Guarded<SQLUSMALLINT> status;
    Guarded<SQLULEN> fetched;
    // SQL_ROWSET_SIZE of 3 leaves SQL_ATTR_ROW_ARRAY_SIZE at 1.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
    // The status and fetched pointers have room for one row only.
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status.cells, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, fetched.cells, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(h, Sql("select id, name from t"), SQL_NTS), SQL_SUCCESS);
    // Rebinds column 1 to the one-row guarded buffers.
    auto bindOne = [&] { ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, id.cells, 0, ind.cells), SQL_SUCCESS); };
    // One SQLFetch must take exactly one row: value, indicator 4, success status and a count of 1,
    // with all four guards intact.
    auto fetchOne = [&](SQLINTEGER want) {
        ASSERT_EQ(SQLFetch(h), SQL_SUCCESS) << State();
        EXPECT_EQ(id.cells[0], want);
        EXPECT_EQ(ind.cells[0], 4);
        EXPECT_EQ(status.cells[0], SQL_ROW_SUCCESS);
        EXPECT_EQ(fetched.cells[0], 1u);
        EXPECT_TRUE(id.Intact() && ind.Intact() && status.Intact() && fetched.Intact()) << "row " << want;
    };
    // Rows 1 and 2 come one at a time.
    bindOne();
    fetchOne(1);
    fetchOne(2);

    // SQLExtendedFetch takes its three rows, into its own count and statuses.
    Guarded<SQLINTEGER, 3> ids;
    // Three-row targets for SQLExtendedFetch.
    Guarded<SQLLEN, 3> idInd;
    Guarded<SQLUSMALLINT, 3> own;
    // SQLExtendedFetch reports its count and statuses through its own arguments.
    SQLULEN got = 0;
    ASSERT_EQ(SQLBindCol(h, 1, SQL_C_SLONG, ids.cells, 0, idInd.cells), SQL_SUCCESS);
    // Three rows, ids 3 to 5, taken across the 2-row blocks.
    ASSERT_EQ(SQLExtendedFetch(h, SQL_FETCH_NEXT, 0, &got, own.cells), SQL_SUCCESS) << State();
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::vector<SQLINTEGER>(ids.cells, ids.cells + 3), (std::vector<SQLINTEGER>{3, 4, 5}));
    EXPECT_EQ(own.cells[2], SQL_ROW_SUCCESS);
    EXPECT_TRUE(ids.Intact() && idInd.Intact() && own.Intact());
    // The count bound through the attribute keeps its earlier 1.
    EXPECT_EQ(fetched.cells[0], 1u) << "SQLExtendedFetch leaves SQL_ATTR_ROWS_FETCHED_PTR alone";

    // SQLFetch again takes one row, and so does an ODBC 2 application's.
    bindOne();
    // After rebinding, SQLFetch takes one row again: id 6.
    fetchOne(6);
    // An application of ODBC version 2 also gets one row per SQLFetch.
    conn->env->odbcVersion = 2;
    // Values of 99 show that the fetch writes both.
    status.cells[0] = 99;
    fetched.cells[0] = 99;
    fetchOne(7);
    // At the end the count becomes 0 and the status SQL_ROW_NOROW, with no write past either cell.
    EXPECT_EQ(SQLFetch(h), SQL_NO_DATA);
    EXPECT_EQ(fetched.cells[0], 0u);
    EXPECT_EQ(status.cells[0], SQL_ROW_NOROW);
    EXPECT_TRUE(status.Intact() && fetched.Intact());
    // Restores the version and clears the pointers into this test's locals.
    conn->env->odbcVersion = 3;
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
    SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
}

TEST_F(Exec, MoreResultsAndCloseCursor)
{
    // With nothing executed SQLMoreResults is SQL_NO_DATA, and SQLCloseCursor is 24000.
    EXPECT_EQ(SQLMoreResults(h), SQL_NO_DATA) << "nothing executed";
    EXPECT_EQ(SQLCloseCursor(h), SQL_ERROR);
    EXPECT_EQ(State(), "24000");
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}};
    ASSERT_EQ(SQLExecDirect(h, Sql("select id from t"), SQL_NTS), SQL_SUCCESS);
    // After closing a directly executed statement, both counts are refused.
    EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    SQLSMALLINT cols = 0;
    EXPECT_EQ(SQLNumResultCols(h, &cols), SQL_ERROR) << "closed";
    EXPECT_EQ(SQLNumParams(h, &cols), SQL_ERROR) << "closed";
    // A statement prepared by SQLPrepare stays prepared after the close.
    ASSERT_EQ(SQLPrepare(h, Sql("select id from t"), SQL_NTS), SQL_SUCCESS);
    // A prepared statement that is executed and closed still answers its counts.
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS);
    EXPECT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    // One column described and no parameters, since the fixture's script holds no parameter names.
    EXPECT_EQ(SQLNumResultCols(h, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(SQLNumParams(h, &cols), SQL_SUCCESS);
    EXPECT_EQ(cols, 0);
}

// ODBC's cursor states: SQLExecDirect and SQLExecute on an open cursor are
// 24000 (also after SQL_NO_DATA); SQLExecute of a statement SQLExecDirect
// or a catalog function replaced is HY010, its result open or closed; a
// statement without a result runs again at once.  Nothing reaches the back
// end on a refusal.
TEST_F(Exec, ExecutesWhileACursorIsOpen)
{
    // A catalog hook that succeeds and returns nothing.
    table.DDTables = [](int, CatalogArgs *) { return 0; };
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}};
    // Checks an SQL_ERROR and its state, naming the call in any failure message.
    auto refused = [&](SQLRETURN rc, const char *state, const char *what) {
        EXPECT_EQ(rc, SQL_ERROR) << what;
        EXPECT_EQ(State(), state) << what;
    };
    // Reloads two rows and fetches until the fetch stops succeeding.
    auto fetchAll = [&] {
        script.rows = {1, 2};
        script.next = 0;
        while (SQLFetch(h) == SQL_SUCCESS) {
        }
    };
    // Prepared and executed, so the statement's cursor is open.
    ASSERT_EQ(SQLPrepare(h, Sql("select id from t"), SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << State();
    // Snapshot of back-end calls, to show that the refusals never reach it.
    const int runs = script.execCalls;
    // Both executes are 24000 while the result is open.
    refused(SQLExecute(h), "24000", "SQLExecute, its result open");
    refused(SQLExecDirect(h, Sql("select id from t"), SQL_NTS), "24000", "SQLExecDirect, a result open");
    fetchAll();
    // Still 24000 after the fetches have run out of rows.
    refused(SQLExecute(h), "24000", "SQLExecute after SQL_NO_DATA");
    refused(SQLExecDirect(h, Sql("select id from t"), SQL_NTS), "24000", "SQLExecDirect after SQL_NO_DATA");
    EXPECT_EQ(script.execCalls, runs) << "nothing ran";
    // Only a close lets the prepared statement run again.
    ASSERT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << "the prepared statement stays: " << State();

    // A catalog function replaces the prepared statement.
    ASSERT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    // The catalog call replaces the prepared statement.
    ASSERT_EQ(SQLTables(h, nullptr, 0, nullptr, 0, Sql("t"), SQL_NTS, nullptr, 0), SQL_SUCCESS) << State();
    const int before = script.execCalls;
    // SQLExecute then is HY010, while SQLExecDirect is 24000 for the open catalog result.
    refused(SQLExecute(h), "HY010", "SQLExecute, a catalog result open");
    refused(SQLExecDirect(h, Sql("select id from t"), SQL_NTS), "24000", "SQLExecDirect, a catalog result open");
    // After the close SQLExecute is still HY010, because no prepared statement remains.
    ASSERT_EQ(SQLFreeStmt(h, SQL_CLOSE), SQL_SUCCESS);
    refused(SQLExecute(h), "HY010", "SQLExecute, the catalog result closed");
    EXPECT_EQ(script.execCalls, before) << "nothing ran";

    // So does SQLExecDirect.
    ASSERT_EQ(SQLPrepare(h, Sql("select id from t"), SQL_NTS), SQL_SUCCESS) << State();
    // A direct execute after a prepare also replaces the prepared statement.
    ASSERT_EQ(SQLExecDirect(h, Sql("select id from t where id > 1"), SQL_NTS), SQL_SUCCESS) << State();
    refused(SQLExecute(h), "HY010", "SQLExecute, SQLExecDirect's result open");
    ASSERT_EQ(SQLCloseCursor(h), SQL_SUCCESS);
    // HY010 whether its result is open or closed.
    refused(SQLExecute(h), "HY010", "SQLExecute, SQLExecDirect's result closed");

    // Statements without a result, and a result SQLMoreResults ended.
    script.cols.clear();
    // With no columns described, repeated executes need no close.
    ASSERT_EQ(SQLPrepare(h, Sql("insert into t values (1)"), SQL_NTS), SQL_SUCCESS) << State();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(SQLExecute(h), SQL_SUCCESS) << i << " " << State();
    // Direct executes without a result also run back to back.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(SQLExecDirect(h, Sql("update t set id = 2"), SQL_NTS), SQL_SUCCESS) << i << " " << State();
    SQLFreeStmt(h, SQL_CLOSE);  // the scripted back end describes every statement alike
    script.cols = {{"", Desc("id", SQL_INTEGER, VT_LONG, 10)}};
    // A result ended by SQLMoreResults lets the next direct execute run.
    ASSERT_EQ(SQLExecDirect(h, Sql("select id from t"), SQL_NTS), SQL_SUCCESS) << State();
    ASSERT_EQ(SQLMoreResults(h), SQL_NO_DATA);
    ASSERT_EQ(SQLExecDirect(h, Sql("select id from t"), SQL_NTS), SQL_SUCCESS) << State();
    SQLFreeStmt(h, SQL_CLOSE);
}

// ---- cursor state ----

TEST(CursorState, PositionsBookmarksAndInformation)
{
    // A zeroed state initialized with no cache.
    CursorState cs{};
    CUR_StateInit(&cs, 0, 0, nullptr, nullptr);
    cs.rowCount = 3;
    // With a known row count of 3, position 5 returns 39 and the position stays 0.
    EXPECT_EQ(CUR_PosSet(&cs, 5), 39);
    EXPECT_EQ(cs.position, 0);
    // With the row count unknown (-1), position 5 is accepted.
    cs.rowCount = -1;
    EXPECT_EQ(CUR_PosSet(&cs, 5), 0);
    EXPECT_EQ(cs.position, 5);

    RowsetCache *cache = nullptr;
    // A cache of 0 rows is ERR_GENERAL; 4 rows succeeds.
    EXPECT_EQ(RS_Create(&cache, 0), ERR_GENERAL);
    ASSERT_EQ(RS_Create(&cache, 4), 0);
    // Rows 1 to 4 of the cache start with status 0.
    for (int32_t r = 1; r <= 4; ++r)
        CUR_RowStatusSet(cache, r, 0);
    cs.cache = cache;
    int32_t bm = -1;
    // A bookmark is absRow plus the row's offset: row 0 gives 11, and row 2 gives 13.
    cs.cursorType = 3;
    cs.rowsetSize = 4;
    cs.absRow = 11;
    cs.position = 1;
    EXPECT_EQ(CUR_BookmarkGet(&cs, 0, &bm), 0);
    EXPECT_EQ(bm, 11);
    EXPECT_EQ(CUR_BookmarkGet(&cs, 2, &bm), 0);
    EXPECT_EQ(bm, 13);
    // Row 4 is past the 4-row rowset, so it is ERR_INVALID_ARGUMENT.
    EXPECT_EQ(CUR_BookmarkGet(&cs, 4, &bm), ERR_INVALID_ARGUMENT);
    // Cursor type 2 returns ERR_NOT_CAPABLE and zeroes the bookmark.
    cs.cursorType = 2;
    EXPECT_EQ(CUR_BookmarkGet(&cs, 0, &bm), ERR_NOT_CAPABLE);
    EXPECT_EQ(bm, 0);
    cs.cursorType = 3;
    // Position 0 with cursor type 3 is ERR_INVALID_CURSOR_STATE.
    cs.position = 0;
    EXPECT_EQ(CUR_BookmarkGet(&cs, 0, &bm), ERR_INVALID_CURSOR_STATE);
    // With cursor type 0, CUR_RowBookmark returns 0 and a bookmark of 0.
    cs.cursorType = 0;
    cs.position = 1;
    EXPECT_EQ(CUR_RowBookmark(&cs, 0, &bm), 0);
    EXPECT_EQ(bm, 0);

    // Each status that is set is read back as it was set.
    CUR_RowStatusSet(cache, 4, 3);
    EXPECT_EQ(CUR_RowStatusGet(cache, 4), 3);
    CUR_RowStatusSet(cache, 2, 5);
    EXPECT_EQ(CUR_RowStatusGet(cache, 2), 5);
    // A null cache and row 9 of a 4-row cache both read 5.
    EXPECT_EQ(CUR_RowStatusGet(nullptr, 1), 5);
    EXPECT_EQ(CUR_RowStatusGet(cache, 9), 5) << "past the cache";
    cs.cursorType = 3;
    // Row 1 with cursor type 3 returns 41 from CUR_RowBookmark.
    EXPECT_EQ(CUR_RowBookmark(&cs, 1, &bm), 41);
    // Freeing the state clears its cache pointer.
    CUR_StateFree(&cs);
    EXPECT_EQ(cs.cache, nullptr);
}

// For text item 17 it writes a 10-character name; for any other code it fills 4 bytes with 0x11.
int TextInfo(int, int code, void *buf, int16_t, int16_t *)
{
    if (code == DrvText(DrvConnInfo(17)))
        std::strcpy(static_cast<char *>(buf), "PostgreSQL");
    else
        std::memset(buf, 0x11, 4);
    return 0;
}

TEST(CursorState, DrvGetInfoCutsTextAndChecksWidths)
{
    DrvOpTable t{};
    t.GetInfo = TextInfo;
    // A binding whose only hook is TextInfo.
    DrvBinding b{2, &t};
    char buf[5];
    int16_t len = 0;
    // The name is cut to its first four characters plus a terminator in 5 bytes, the length stays
    // 10, and the result is 19.
    EXPECT_EQ(CUR_DrvGetInfo(&b, 1, 17, buf, 5, &len), 19);
    EXPECT_STREQ(buf, "Post");
    EXPECT_EQ(len, 10);
    int32_t v = 0;
    // Item 8 with a 2-byte buffer is ERR_INVALID_ARGUMENT.
    EXPECT_EQ(CUR_DrvGetInfo(&b, 1, 8, &v, 2, nullptr), ERR_INVALID_ARGUMENT);
    // With 4 bytes it reads back the four 0x11 bytes.
    EXPECT_EQ(CUR_DrvGetInfo(&b, 1, 8, &v, 4, &len), 0);
    EXPECT_EQ(v, 0x11111111);
    // Item 85 returns 27 even with a 4-byte buffer.
    EXPECT_EQ(CUR_DrvGetInfo(&b, 1, 85, &v, 4, &len), 27);
}

} // namespace
