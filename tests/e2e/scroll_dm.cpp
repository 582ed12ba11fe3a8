// Scrollable (static) cursors through unixODBC with both libraries: a
// 20-row result in every orientation with rowsets of one and of several
// rows (row statuses, rows fetched, SQL_ATTR_ROW_NUMBER), results of 5200
// and 4995 rows read forward, backward and at random positions, spilled and
// in-memory results of NULLs, non-ASCII and long values agreeing with a
// forward-only read over random moves, the cache's
// temporary files gone after SQLCloseCursor and SQLFreeHandle, statements
// outside the analyser's dialect run as static read-only cursors, and
// SQLExtendedFetch.  Sequences of moves, rowset sizes changing between
// them and executions again land where ODBC's positioning rules say on
// static, keyset-driven, mixed and dynamic cursors alike.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <dirent.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <random>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/pg_env.h"
#include "tests/e2e/connect_common.h"

namespace {

using conntest::Diags;
using conntest::Sql;

// Connection settings that SetUp loads with PgEnvLoad; PgPsql uses them to build the krs_sc schema
// and to drop it again.
PgEnv g_pg;
// UsePrivateTmp fills this in SetUp. TmpEntries and TmpDescriptors count only what lies under this
// path, so the spill checks hold only while the cache's temporary files are made here.
std::string g_tmp;   // the private TMPDIR of this process

// Builds the krs_sc tables once for every test of both suites, Scroll and Positions, and drops
// them after the last one.
class ScrollEnv : public ::testing::Environment {
public:
    // ASSERT_NO_FATAL_FAILURE ends SetUp when a helper fails, so the schema is not built in a
    // half-prepared environment.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(conntest::UseUtf8Locale());
        // The helper turns the XXXXXX template into a unique directory and writes its path to
        // g_tmp.
        ASSERT_NO_FATAL_FAILURE(conntest::UsePrivateTmp("/tmp/krs_scroll_XXXXXX", &g_tmp));
        ASSERT_TRUE(PgEnvLoad(g_pg));
        // t20 holds ids 1..20 named "row<id>". big holds 5200 rows named "v<id>" with twice = 2 *
        // id. mixed holds 6000 rows: n is NULL on every 7th row, txt on every 11th and big on
        // every 13th. big repeats chr(252) and the id (i * 37) % 500 times. For row 100 that is
        // 3700 % 500 = 200 repeats of a 2-byte UTF-8 character plus "100", so 1000 bytes, which
        // the check in the spill test relies on.
        PgPsql(g_pg, "drop schema if exists krs_sc cascade; create schema krs_sc;"
                     "create table krs_sc.t20 (id int primary key, name varchar(20));"
                     "insert into krs_sc.t20 select i, 'row' || i from generate_series(1, 20) i;"
                     "create table krs_sc.big (id int primary key, name varchar(20), twice bigint);"
                     "insert into krs_sc.big select i, 'v' || i, 2 * i from generate_series(1, 5200) i;"
                     // NULLs, non-ASCII texts and long values of up to 3000 characters.
                     "create table krs_sc.mixed (id int primary key, n int, txt varchar(60), big text);"
                     "insert into krs_sc.mixed select i, case when i % 7 = 0 then null else i * 3 end,"
                     " case when i % 11 = 0 then null else chr(233) || chr(26085) || chr(26412) || ' ' || i"
                     "   || ' ' || chr(128512) end,"
                     " case when i % 13 = 0 then null else repeat(chr(252) || i, (i * 37) % 500) end"
                     " from generate_series(1, 6000) i");
    }
    // rmdir removes only an empty directory, so a file the cache leaves behind keeps the directory
    // in place.
    void TearDown() override
    {
        // The cascade drop also removes the tables' data, so each run starts from SetUp's inserts.
        PgPsql(g_pg, "drop schema if exists krs_sc cascade");
        rmdir(g_tmp.c_str());
    }
};

// The returned pointer is kept only so that the registration runs during static initialisation.
// Google Test takes ownership of the environment.
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new ScrollEnv);



// Returns the SQLSTATE of the statement's first diagnostic record. The return code of
// SQLGetDiagRec is ignored, so with no record the zeroed buffer gives an empty string.
std::string FirstState(SQLHSTMT h)
{
    // Five characters and the terminating NUL.
    SQLCHAR state[6] = {};
    SQLCHAR msg[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    // The message text is read only to satisfy the call and is then discarded.
    SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, state, &native, msg, sizeof msg, &len);
    return reinterpret_cast<char *>(state);
}

// Entries of the private TMPDIR, and the descriptors of this process open on
// files in it (the cache removes its files as soon as they are open).
int TmpEntries()
{
    // Counts every directory entry except "." and "..". A directory that cannot be opened counts
    // as empty.
    int n = 0;
    if (DIR *d = opendir(g_tmp.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ++n;
        closedir(d);
    }
    return n;
}

// Counts this process's descriptors whose /proc/self/fd link points under g_tmp. Linux keeps the
// old path in the link of an unlinked but open file, so the cache's removed-while-open files still
// match.
int TmpDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            // readlink does not add a NUL, so the length it returns bounds the string. The size
            // minus one leaves the buffer's last byte zero.
            char target[4096] = {};
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            // For "." and ".." readlink fails with -1, so len > 0 skips them.
            ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
            // The trailing slash keeps a sibling path that only starts with the same characters
            // from matching.
            if (len > 0 && std::string(target, static_cast<size_t>(len)).rfind(g_tmp + "/", 0) == 0)
                ++n;
        }
        closedir(d);
    }
    return n;
}

// DsnStatement supplies the connection dbc and the statement st that the tests use. The test
// parameter names the data source.
class Scroll : public conntest::DsnStatement {
protected:
    // Asks for a static cursor; false when the connection gives another.
    bool Static(SQLHSTMT h)
    {
        // A served static cursor must come without a warning. A substituted type returns false
        // before rc is checked against SQL_SUCCESS, because substitution may come with
        // SQL_SUCCESS_WITH_INFO.
        SQLRETURN rc = SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, h);
        SQLULEN type = 0;
        // The value read back decides, not the return code of the set call.
        SQLGetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
        if (type != SQL_CURSOR_STATIC)
            return false;
        EXPECT_EQ(rc, SQL_SUCCESS);
        return true;
    }
    // SQL_ATTR_ROW_NUMBER is the 1-based number of the row the cursor stands on, and the tests use
    // it as the rowset's first row.
    SQLULEN RowNumber()
    {
        SQLULEN n = 0;
        EXPECT_EQ(SQLGetStmtAttr(st, SQL_ATTR_ROW_NUMBER, &n, 0, nullptr), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        return n;
    }
};

// ASSERT_TRUE inside the macro leaves the calling test at once when the type was replaced.
#define REQUIRE_STATIC(h) ASSERT_TRUE(Static(h)) << "the static cursor asked for is not served"

// One move of a scrolling table: the rowset it must land on, as its first
// row and its number of rows (0 for SQL_NO_DATA).
struct Move {
    // The SQL_FETCH_* orientation passed to SQLFetchScroll.
    SQLSMALLINT orientation;
    // FetchOffset, used by ABSOLUTE and RELATIVE and ignored by the other orientations.
    SQLLEN offset;
    // Id of the rowset's first row. It is not read when rows is 0.
    int first;
    // Rows expected in the rowset. It is below the rowset size only at the end of the result.
    int rows;
    // Expects SQL_SUCCESS_WITH_INFO with 01S06 instead of SQL_SUCCESS.
    bool firstInstead = false;  // the first rowset for one that began before it (01S06)
};

// The moves of a 20-row result with rowsets of 1 and of 6 rows.
const std::vector<Move> kMovesOf1 = {
    {SQL_FETCH_NEXT, 0, 1, 1},      {SQL_FETCH_NEXT, 0, 2, 1},      {SQL_FETCH_LAST, 0, 20, 1},
    {SQL_FETCH_NEXT, 0, 0, 0},      {SQL_FETCH_PRIOR, 0, 20, 1},    {SQL_FETCH_PRIOR, 0, 19, 1},
    {SQL_FETCH_FIRST, 0, 1, 1},     {SQL_FETCH_PRIOR, 0, 0, 0},     {SQL_FETCH_NEXT, 0, 1, 1},
    {SQL_FETCH_ABSOLUTE, 7, 7, 1},  {SQL_FETCH_ABSOLUTE, -1, 20, 1}, {SQL_FETCH_ABSOLUTE, -20, 1, 1},
    {SQL_FETCH_ABSOLUTE, -21, 0, 0}, {SQL_FETCH_ABSOLUTE, 21, 0, 0}, {SQL_FETCH_ABSOLUTE, 0, 0, 0},
    {SQL_FETCH_RELATIVE, 5, 5, 1},  {SQL_FETCH_RELATIVE, -2, 3, 1}, {SQL_FETCH_RELATIVE, 0, 3, 1},
    {SQL_FETCH_RELATIVE, 17, 20, 1}, {SQL_FETCH_RELATIVE, 1, 0, 0}, {SQL_FETCH_RELATIVE, -1, 20, 1},
    {SQL_FETCH_RELATIVE, -30, 0, 0}, {SQL_FETCH_RELATIVE, -1, 0, 0}, {SQL_FETCH_RELATIVE, 2, 2, 1},
};
// Traced with rowsets of 6: NEXT reaches 19 with two rows, then NO_DATA after the end. PRIOR from
// after the end gives the last full rowset, 15..20. Then 9 and 3. PRIOR from 3 would start at -3,
// so the first rowset comes with 01S06. ABSOLUTE -3 starts at 18 with 3 rows. ABSOLUTE -22 goes 2
// past the start but by more than 6, so NO_DATA. RELATIVE -4 from after the end acts as ABSOLUTE
// -4, giving 17..20.
const std::vector<Move> kMovesOf6 = {
    {SQL_FETCH_NEXT, 0, 1, 6},       {SQL_FETCH_NEXT, 0, 7, 6},      {SQL_FETCH_NEXT, 0, 13, 6},
    {SQL_FETCH_NEXT, 0, 19, 2},      {SQL_FETCH_NEXT, 0, 0, 0},      {SQL_FETCH_PRIOR, 0, 15, 6},
    {SQL_FETCH_PRIOR, 0, 9, 6},      {SQL_FETCH_PRIOR, 0, 3, 6},     {SQL_FETCH_PRIOR, 0, 1, 6, true},
    {SQL_FETCH_PRIOR, 0, 0, 0},      {SQL_FETCH_LAST, 0, 15, 6},     {SQL_FETCH_FIRST, 0, 1, 6},
    {SQL_FETCH_ABSOLUTE, 17, 17, 4}, {SQL_FETCH_ABSOLUTE, -3, 18, 3}, {SQL_FETCH_ABSOLUTE, -20, 1, 6},
    {SQL_FETCH_ABSOLUTE, -22, 0, 0}, {SQL_FETCH_ABSOLUTE, -27, 0, 0}, {SQL_FETCH_RELATIVE, 4, 4, 6},
    {SQL_FETCH_RELATIVE, -2, 2, 6},  {SQL_FETCH_RELATIVE, -5, 1, 6, true}, {SQL_FETCH_RELATIVE, 25, 0, 0},
    {SQL_FETCH_RELATIVE, -4, 17, 4}, {SQL_FETCH_ABSOLUTE, 21, 0, 0}, {SQL_FETCH_PRIOR, 0, 15, 6},
};

// Runs the two move tables on one statement, each with its own rowset size and bound arrays.
TEST_P(Scroll, TwentyRowsInEveryOrientation)
{
    REQUIRE_STATIC(st);
    struct Run {
        SQLULEN rowset;
        const std::vector<Move> *moves;
    } runs[] = {{1, &kMovesOf1}, {6, &kMovesOf6}};
    for (const Run &run : runs) {
        SCOPED_TRACE("rowset of " + std::to_string(run.rowset));
        // Arrays sized for the larger rowset of 6, and rebound for each run.
        SQLINTEGER ids[6] = {};
        SQLLEN idInd[6] = {};
        char names[6][21] = {};
        SQLLEN nameInd[6] = {};
        SQLUSMALLINT status[6] = {};
        SQLULEN fetched = 0;
        // The rowset size and the status and count pointers are set before execution and stay in
        // force for every fetch of the run.
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(run.rowset), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql("select id, name from krs_sc.t20 order by id"), SQL_NTS)))
            << Diags(SQL_HANDLE_STMT, st);
        // Binding after SQLExecDirect is allowed and takes effect from the next fetch.
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, names, sizeof names[0], nameInd), SQL_SUCCESS);
        int step = 0;
        for (const Move &m : *run.moves) {
            ++step;
            // Filling with 99, which is neither SQL_ROW_SUCCESS nor SQL_ROW_NOROW, makes any
            // status the driver did not write fail the checks below.
            std::fill(std::begin(status), std::end(status), SQLUSMALLINT{99});
            SQLRETURN rc = SQLFetchScroll(st, m.orientation, m.offset);
            // A move past either end must give SQL_NO_DATA and set the fetched count to 0. The
            // bound arrays are not inspected then.
            if (m.rows == 0) {
                EXPECT_EQ(rc, SQL_NO_DATA) << "step " << step << " " << Diags(SQL_HANDLE_STMT, st);
                EXPECT_EQ(fetched, 0u) << "step " << step;
                continue;
            }
            ASSERT_EQ(rc, m.firstInstead ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
                << "step " << step << " " << Diags(SQL_HANDLE_STMT, st);
            if (m.firstInstead) {
                // conntest::Diag gives the statement's SQLSTATE, and 01S06 marks the first rowset
                // given for one that began before it.
                EXPECT_EQ(conntest::Diag(SQL_HANDLE_STMT, st), "01S06") << "step " << step;
            }
            EXPECT_EQ(fetched, static_cast<SQLULEN>(m.rows)) << "step " << step;
            for (int i = 0; i < m.rows; ++i) {
                EXPECT_EQ(status[i], SQL_ROW_SUCCESS) << "step " << step << " row " << i;
                EXPECT_EQ(ids[i], m.first + i) << "step " << step << " row " << i;
                EXPECT_EQ(std::string(names[i]), "row" + std::to_string(m.first + i)) << "step " << step;
            }
            // Slots after the last fetched row must read SQL_ROW_NOROW. For example, ABSOLUTE 17
            // with a rowset of 6 fetches 4 rows, so slots 4 and 5 are checked. With a rowset of 1
            // this loop never runs.
            for (SQLULEN i = static_cast<SQLULEN>(m.rows); i < run.rowset; ++i)
                EXPECT_EQ(status[i], SQL_ROW_NOROW) << "step " << step << " row " << i;
            // The row number must equal the first id, because ids in t20 run 1..20 in order.
            EXPECT_EQ(RowNumber(), static_cast<SQLULEN>(m.first)) << "step " << step;
            // SQLGetData reads the row the cursor stands on: the rowset's first.
            char name[21] = {};
            SQLLEN ind = 0;
            // Column 2 is bound as well, so SQLGetData here reads a bound column of the current
            // row.
            EXPECT_EQ(SQLGetData(st, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS) << "step " << step;
            EXPECT_EQ(std::string(name), "row" + std::to_string(m.first)) << "step " << step;
        }
        // Closing and unbinding before the next run lets it execute afresh and bind its own local
        // arrays.
        SQLCloseCursor(st);
        SQLFreeStmt(st, SQL_UNBIND);
    }
    // status and fetched are locals of the loop body, so the statement's pointers to them are
    // cleared once the runs are over.
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

// A simple generator, so that the random positions are the same every run.
uint32_t Next(uint32_t *seed)
{
    *seed = *seed * 1103515245u + 12345u;
    // Returns bits 8..31 of the new state, a value in 0..16777215. The low bits of this kind of
    // generator repeat over short cycles, so they are dropped.
    return (*seed >> 8) & 0xFFFFFF;
}

// Reads a whole result forward, then backward, then at 300 repeatable positions, checking every
// column of each row reached.
TEST_P(Scroll, LargeResultsForwardBackwardAndAtRandom)
{
    REQUIRE_STATIC(st);
    // 5200 rows is above the cache's 5000-row spill threshold and 4995 below it, so both storage
    // paths are read.
    for (int total : {5200, 4995}) {
        SCOPED_TRACE(std::to_string(total) + " rows");
        SQLINTEGER id = 0;
        char name[21] = {};
        SQLBIGINT twice = 0;
        SQLLEN ind[3] = {};
        const std::string sql =
            "select id, name, twice from krs_sc.big where id <= " + std::to_string(total) + " order by id";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind[0]), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, name, sizeof name, &ind[1]), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st, 3, SQL_C_SBIGINT, &twice, 0, &ind[2]), SQL_SUCCESS);
        // An ASSERT inside the lambda returns only from the lambda. The failure is recorded, but
        // the calling loop goes on.
        auto check = [&](int want, const char *how) {
            ASSERT_EQ(id, want) << how;
            ASSERT_EQ(std::string(name), "v" + std::to_string(want)) << how;
            ASSERT_EQ(twice, 2 * static_cast<SQLBIGINT>(want)) << how;
        };
        int n = 0;
        // Any return code other than SQL_NO_DATA must be SQL_SUCCESS, so a warning such as a
        // truncation fails here.
        for (SQLRETURN rc; (rc = SQLFetchScroll(st, SQL_FETCH_NEXT, 0)) != SQL_NO_DATA;) {
            ASSERT_EQ(rc, SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
            ++n;
            check(n, "forward");
        }
        EXPECT_EQ(n, total);
        // The cache spills to temporary files above 5000 rows, removed from
        // the directory as soon as they are open.
        EXPECT_EQ(TmpEntries(), 0);
        // Only the larger result must have spilled. The directory is empty in both cases because
        // the files are unlinked once open.
        if (total > 5000)
            EXPECT_GT(TmpDescriptors(), 0) << "the cache of " << total << " rows is held in temporary files";
        else
            EXPECT_EQ(TmpDescriptors(), 0) << "the cache of " << total << " rows stays in memory";
        // After the forward read the cursor is after the end. The first PRIOR with a rowset of 1
        // gives the last row, and each later PRIOR steps back one row down to row 1.
        for (int want = total; want >= 1; --want) {
            ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_PRIOR, 0), SQL_SUCCESS) << want << Diags(SQL_HANDLE_STMT, st);
            check(want, "backward");
        }
        // PRIOR from row 1 goes before the start.
        EXPECT_EQ(SQLFetchScroll(st, SQL_FETCH_PRIOR, 0), SQL_NO_DATA);
        // Seeding with the row count gives each result its own sequence, the same on every run.
        uint32_t seed = static_cast<uint32_t>(total);
        int at = 0;
        for (int i = 0; i < 300; ++i) {
            // want is 1..total.
            const int want = 1 + static_cast<int>(Next(&seed) % static_cast<uint32_t>(total));
            // Every third move is ABSOLUTE from the start, every third from the end, and every
            // third RELATIVE. The first RELATIVE comes at i = 2, after two absolute moves have set
            // at.
            if (i % 3 == 0) {
                ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, want), SQL_SUCCESS);
            } else if (i % 3 == 1) {
                // A negative ABSOLUTE counts from the end, so want - total - 1 names the same row.
                // With total 5200, want 5200 gives -1, the last row, and want 1 gives -5200, the
                // first row.
                ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, want - total - 1), SQL_SUCCESS) << "from the end";
            } else {
                // The offset from the current row at to want. An offset of 0 refetches the same
                // row.
                ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_RELATIVE, want - at), SQL_SUCCESS) << "relative";
            }
            check(want, "random");
            EXPECT_EQ(RowNumber(), static_cast<SQLULEN>(want));
            at = want;
        }
        // With a rowset of 1, LAST is the last row itself.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS);
        check(total, "last");
        // Closing releases the result and its cache before the next result size runs on the same
        // statement.
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
        SQLFreeStmt(st, SQL_UNBIND);
    }
}

// One row as the application receives it: each column's indicator and text.
struct SeenRow {
    // The SQL_C_CHAR indicator of each of the four columns: a byte length, or SQL_NULL_DATA.
    SQLLEN ind[4];
    // Set only when the indicator is not negative, so a NULL column compares by its indicator with
    // an empty text.
    std::string text[4];
    bool operator==(const SeenRow &o) const
    {
        // Two rows are equal only when all four indicators and all four texts match.
        return std::equal(std::begin(ind), std::end(ind), o.ind) && std::equal(std::begin(text), std::end(text), o.text);
    }
};

// A spilled static result and one kept in memory give, over the same random
// moves and sequential sweeps, the rows and statuses a forward-only read of
// the result gives: NULLs, non-ASCII and long values alike.
TEST_P(Scroll, SpilledAndInMemoryResultsGiveTheRowsReadForward)
{
    REQUIRE_STATIC(st);
    // Seven rows per rowset, so the windows do not line up with the 5000-row spill threshold or
    // with round numbers.
    constexpr SQLULEN R = 7;
    // The longest big value is 499 repeats of at most 6 bytes (a 2-byte character and a 4-digit
    // id), 2994 bytes. 8192 holds it with its NUL, so no value is truncated.
    constexpr SQLLEN kBig = 8192;
    // One block for column-wise binding: for each column, R cells of that column's width, laid out
    // one column after another.
    std::vector<char> cells(R * (12 + 12 + 256 + kBig));
    // ids and ns are 12 bytes wide, txts 256 and bigs kBig. Each pointer starts where the previous
    // column's R cells end.
    char *ids = cells.data(), *ns = ids + R * 12, *txts = ns + R * 12, *bigs = txts + R * 256;
    const SQLLEN widths[4] = {12, 12, 256, kBig};
    char *bufs[4] = {ids, ns, txts, bigs};
    // Indicators per column, indexed as ind[column][row].
    SQLLEN ind[4][R];
    // Binds all four columns as SQL_C_CHAR, so integers are compared as the text the driver
    // produces. With column-wise binding the buffer length is the width of one cell.
    auto bind = [&](SQLHSTMT h) {
        for (SQLUSMALLINT k = 0; k < 4; ++k)
            ASSERT_EQ(SQLBindCol(h, k + 1, SQL_C_CHAR, bufs[k], widths[k], ind[k]), SQL_SUCCESS);
    };
    // Row i of column k starts at bufs[k] + i * widths[k]. The text is read up to its NUL.
    auto seen = [&](SQLULEN i) {
        SeenRow r;
        for (int k = 0; k < 4; ++k) {
            r.ind[k] = ind[k][i];
            if (ind[k][i] >= 0)
                r.text[k] = std::string(bufs[k] + i * widths[k]);
        }
        return r;
    };

    // 4000 rows stay in the in-memory cache and 6000 rows spill to temporary files.
    for (int total : {4000, 6000}) {
        SCOPED_TRACE(std::to_string(total) + " rows");
        const std::string sql =
            "select id, n, txt, big from krs_sc.mixed where id <= " + std::to_string(total) + " order by id";
        // The rows read forward, one at a time, with no cache in between.
        std::vector<SeenRow> want;
        {
            // The new statement keeps the default forward-only cursor with a rowset of 1, so each
            // SQLFetch fills only cell 0, which seen(0) reads.
            SQLHSTMT fwd = nullptr;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &fwd), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(fwd, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, fwd);
            bind(fwd);
            SQLRETURN rc;
            // The loop stops at the first return code other than SQL_SUCCESS, and that code must
            // be SQL_NO_DATA, so a truncation warning fails the test.
            while ((rc = SQLFetch(fwd)) == SQL_SUCCESS)
                want.push_back(seen(0));
            ASSERT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, fwd);
            SQLFreeHandle(SQL_HANDLE_STMT, fwd);
        }
        ASSERT_EQ(want.size(), static_cast<size_t>(total));
        // Index 6 is row 7, and 7 % 7 == 0 makes its n NULL.
        ASSERT_LT(want[6].ind[1], 0) << "row 7 has a NULL";
        // Row 100's big value is 1000 bytes, as worked out in the environment's SetUp.
        ASSERT_GE(want[99].text[3].size(), 1000u) << "row 100 has a long value";

        SQLUSMALLINT status[R];
        SQLULEN fetched = 0;
        // The rowset size and the two pointers are set before execution and apply to every move
        // below.
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(R), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
        bind(st);
        if (total > 5000)
            EXPECT_GT(TmpDescriptors(), 0) << "the result is held in temporary files";
        else
            EXPECT_EQ(TmpDescriptors(), 0) << "the result stays in memory";

        // Sweeps forward and backward across the cache's windows, then moves at random.
        std::vector<std::pair<SQLSMALLINT, SQLLEN>> moves;
        // FIRST, then total / 7 + 1 NEXTs. With 4000 rows the 571st NEXT starts at row 3998 with 3
        // rows and the 572nd goes past the end. The PRIORs then run from 3994 back by 7 to row 4,
        // where the next PRIOR gives the first rowset with 01S06, and the last PRIOR goes before
        // the start.
        moves.emplace_back(SQL_FETCH_FIRST, 0);
        for (int i = 0; i < total / 7 + 1; ++i)
            moves.emplace_back(SQL_FETCH_NEXT, 0);
        for (int i = 0; i < total / 7 + 1; ++i)
            moves.emplace_back(SQL_FETCH_PRIOR, 0);
        uint32_t seed = 33;
        for (int i = 0; i < 1500; ++i) {
            // at is 1..total. It is used only by the two ABSOLUTE cases.
            const SQLLEN at = 1 + static_cast<SQLLEN>(Next(&seed) % static_cast<uint32_t>(total));
            // Seven kinds of move, each drawn with about equal weight.
            switch (Next(&seed) % 7) {
            case 0: moves.emplace_back(SQL_FETCH_NEXT, 0); break;
            case 1: moves.emplace_back(SQL_FETCH_PRIOR, 0); break;
            case 2: moves.emplace_back(SQL_FETCH_FIRST, 0); break;
            case 3: moves.emplace_back(SQL_FETCH_LAST, 0); break;
            case 4: moves.emplace_back(SQL_FETCH_ABSOLUTE, at); break;
            // Ranges from -total - 2 to -3. With 4000 rows, at = 4000 gives -3, the rowset
            // 3998..4000 with 3 rows fetched. at = 1 or 2 goes before the start by more than a
            // rowset, so NO_DATA.
            case 5: moves.emplace_back(SQL_FETCH_ABSOLUTE, at - total - 3); break;
            // An offset from -60 to 60, which can cross the ends and the cache's windows.
            default: moves.emplace_back(SQL_FETCH_RELATIVE, static_cast<SQLLEN>(Next(&seed) % 121) - 60); break;
            }
        }
        int step = 0;
        for (const auto &m : moves) {
            ++step;
            std::fill(std::begin(status), std::end(status), SQLUSMALLINT{99});
            SQLRETURN rc = SQLFetchScroll(st, m.first, m.second);
            // A move onto neither end's rows must report no rows fetched.
            if (rc == SQL_NO_DATA) {
                EXPECT_EQ(fetched, 0u) << "step " << step;
                continue;
            }
            // SQL_SUCCESS_WITH_INFO passes here, as the 01S06 cases give it.
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << "step " << step << Diags(SQL_HANDLE_STMT, st);
            // The zero-based index of the rowset's first row in want. If the row number were 0,
            // the subtraction would wrap to a huge value and the next check would fail.
            const SQLULEN first = RowNumber() - 1;
            // Guards the indexing of want below.
            ASSERT_LT(first, static_cast<SQLULEN>(total)) << "step " << step;
            // A full rowset unless the end is nearer. With 4000 rows and first = 3997 (row 3998),
            // 3 rows are fetched.
            ASSERT_EQ(fetched, std::min<SQLULEN>(R, static_cast<SQLULEN>(total) - first)) << "step " << step;
            for (SQLULEN i = 0; i < R; ++i) {
                if (i >= fetched) {
                    ASSERT_EQ(status[i], SQL_ROW_NOROW) << "step " << step << " row " << i;
                    continue;
                }
                ASSERT_EQ(status[i], SQL_ROW_SUCCESS) << "step " << step << " row " << i;
                // The comparison is made with == because SeenRow has no printer, so a failure
                // reports the 1-based row number.
                ASSERT_TRUE(seen(i) == want[first + i]) << "step " << step << " row " << first + i + 1;
            }
        }
        // Closing drops the cache and its files before the next size runs.
        ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
        SQLFreeStmt(st, SQL_UNBIND);
    }
    // status and fetched are locals of the loop body, so the statement's pointers to them are
    // cleared.
    SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

// The two ways of ending a spilled cursor, closing and freeing, must each release every temporary
// file.
TEST_P(Scroll, TemporaryFilesGoneAfterCloseCursorAndFreeHandle)
{
    REQUIRE_STATIC(st);
    // All 5200 rows, more than the 5000 that stay in memory.
    const char *sql = "select id, name from krs_sc.big order by id";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, st);
    // LAST makes the cursor reach the end of the result, which must spill.
    ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_GT(TmpDescriptors(), 0);
    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS);
    // Both the open descriptors and the directory entries must be gone.
    EXPECT_EQ(TmpDescriptors(), 0) << "after SQLCloseCursor";
    EXPECT_EQ(TmpEntries(), 0) << "after SQLCloseCursor";

    // A separate statement, so that freeing it is the only thing that ends its cursor.
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
    ASSERT_TRUE(Static(other));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(other, Sql(sql), SQL_NTS))) << Diags(SQL_HANDLE_STMT, other);
    // Row 5100 lies beyond the first 5000 rows.
    ASSERT_EQ(SQLFetchScroll(other, SQL_FETCH_ABSOLUTE, 5100), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, other);
    EXPECT_GT(TmpDescriptors(), 0);
    // SQLFreeHandle is called without SQLCloseCursor first, so freeing alone must release the
    // files.
    ASSERT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    EXPECT_EQ(TmpDescriptors(), 0) << "after SQLFreeHandle";
    EXPECT_EQ(TmpEntries(), 0) << "after SQLFreeHandle";
}

// LIMIT and :: casts are outside the analyser's dialect: such a SELECT runs
// as a static read-only cursor, and asking for more says so (01S02).
TEST_P(Scroll, UnparsedStatementsRunAsStaticReadOnly)
{
    // Each case asks for a static cursor with SQL_CONCUR_VALUES and expects it to run read-only.
    REQUIRE_STATIC(st);
    // rows is the size of the result and last is its last id.
    struct Case {
        const char *sql;
        int rows;
        int last;
    } cases[] = {
        {"select id, name from krs_sc.t20 order by id limit 7", 7, 7},
        {"select id::int, name::text from krs_sc.t20 where id > 12 order by id", 8, 20},
    };
    // First case: 7 rows ending at id 7, so ABSOLUTE 2 gives id 2. Second case: ids 13..20, 8
    // rows, so ABSOLUTE 2 gives 20 - 8 + 2 = 14.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        // Set again on every pass, because an execution downgrades the concurrency and may change
        // the type.
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                  SQL_SUCCESS);
        SQLRETURN rc = SQLSetStmtAttr(st, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_VALUES), 0);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diags(SQL_HANDLE_STMT, st);
        rc = SQLExecDirect(st, Sql(c.sql), SQL_NTS);
        // The statement still executes, but with SQL_SUCCESS_WITH_INFO, because an attribute was
        // changed.
        ASSERT_EQ(rc, SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_STMT, st);
        // 01S02: an option value was changed.
        EXPECT_EQ(FirstState(st), "01S02");
        SQLULEN type = 0, concurrency = 0;
        SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
        SQLGetStmtAttr(st, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
        EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
        // The SQL_CONCUR_VALUES asked for was replaced by read-only.
        EXPECT_EQ(concurrency, static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
        SQLINTEGER id = 0;
        SQLLEN ind = 0;
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &ind), SQL_SUCCESS);
        // With the default rowset of 1, LAST gives the last row, whose number equals the count of
        // rows.
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        EXPECT_EQ(id, c.last);
        EXPECT_EQ(RowNumber(), static_cast<SQLULEN>(c.rows));
        ASSERT_EQ(SQLFetchScroll(st, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS);
        EXPECT_EQ(id, c.last - c.rows + 2);
        // Closing and unbinding keep one case's cursor and binding from reaching the next case.
        SQLCloseCursor(st);
        SQLFreeStmt(st, SQL_UNBIND);
    }
    // A dynamic cursor is taken as asked, and such a statement changes it to
    // static.
    EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_DYNAMIC), 0),
              SQL_SUCCESS);
    // Setting the dynamic type gave SQL_SUCCESS, and only this execution changes it to static,
    // reporting 01S02.
    EXPECT_EQ(SQLExecDirect(st, Sql(cases[0].sql), SQL_NTS), SQL_SUCCESS_WITH_INFO) << Diags(SQL_HANDLE_STMT, st);
    EXPECT_EQ(FirstState(st), "01S02");
    SQLULEN type = 0;
    SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr);
    EXPECT_EQ(type, static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    SQLCloseCursor(st);
}

// SQLExtendedFetch takes its rowset size from SQL_ROWSET_SIZE, not SQL_ATTR_ROW_ARRAY_SIZE, and
// returns the row count and statuses through its own arguments.
TEST_P(Scroll, ExtendedFetchWithItsOwnCountAndStatuses)
{
    REQUIRE_STATIC(st);
    // Traced with rowsets of 4 over 20 rows: ABSOLUTE 18 gives 18..20 (3 rows), and the next NEXT
    // starts at 22, past the end. PRIOR from after the end gives 17..20. RELATIVE -10 from 17
    // gives 7..10.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(4), 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, Sql("select id from krs_sc.t20 order by id"), SQL_NTS)))
        << Diags(SQL_HANDLE_STMT, st);
    SQLINTEGER ids[4] = {};
    SQLLEN ind[4] = {};
    ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, ind), SQL_SUCCESS);
    struct Case {
        SQLUSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        int first;
        SQLULEN rows;
    } cases[] = {
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1, 4},      {SQL_FETCH_ABSOLUTE, 18, SQL_SUCCESS, 18, 3},
        {SQL_FETCH_NEXT, 0, SQL_NO_DATA, 0, 0},      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 17, 4},
        {SQL_FETCH_RELATIVE, -10, SQL_SUCCESS, 7, 4}, {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, 4},
        {SQL_FETCH_LAST, 0, SQL_SUCCESS, 17, 4},
    };
    for (const Case &c : cases) {
        // 99 and 9 are values the driver never gives, so a count or status it leaves unwritten
        // fails the checks.
        SQLULEN got = 99;
        SQLUSMALLINT status[4] = {9, 9, 9, 9};
        SQLRETURN rc = SQLExtendedFetch(st, c.orientation, c.offset, &got, status);
        ASSERT_EQ(rc, c.rc) << c.orientation << " " << c.offset << Diags(SQL_HANDLE_STMT, st);
        // On SQL_NO_DATA the count and statuses are not inspected.
        if (rc == SQL_NO_DATA)
            continue;
        EXPECT_EQ(got, c.rows);
        for (SQLULEN i = 0; i < 4; ++i) {
            // Slots beyond the rows of the rowset must read SQL_ROW_NOROW, such as slot 3 after
            // ABSOLUTE 18.
            EXPECT_EQ(status[i], i < c.rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
            if (i < c.rows) {
                EXPECT_EQ(ids[i], c.first + static_cast<int>(i));
            }
        }
    }
}

// ---- positions on every cursor type ----

// A cursor type under test: static, keyset-driven, mixed (keyset-driven with
// a key window of keysetSize rows) or dynamic.
struct CursorKind {
    // Shown in trace messages.
    const char *name;
    // The SQL_ATTR_CURSOR_TYPE to ask for.
    SQLULEN type;
    // SQL_ATTR_KEYSET_SIZE. 0 keeps the keys of the whole result, and a positive value gives the
    // mixed cursor's window of keys.
    SQLULEN keysetSize;
};
// Six kinds. Only static and keyset-driven with a keyset size of 0 count as having numbered rows
// (see Serves).
const CursorKind kCursorKinds[] = {
    {"static", SQL_CURSOR_STATIC, 0},           {"keyset-driven", SQL_CURSOR_KEYSET_DRIVEN, 0},
    {"mixed, keyset 10", SQL_CURSOR_KEYSET_DRIVEN, 10}, {"mixed, keyset 20", SQL_CURSOR_KEYSET_DRIVEN, 20},
    {"mixed, keyset 100", SQL_CURSOR_KEYSET_DRIVEN, 100}, {"dynamic", SQL_CURSOR_DYNAMIC, 0},
};

// No SQL_FETCH_* orientation has the value 0 (NEXT is 1), so a step with this orientation means
// close and execute again.
constexpr SQLSMALLINT kExecuteAgain = 0;  // SQLCloseCursor, then SQLExecute
// The largest rowset any sequence uses, which sizes the bound arrays of Positions.
constexpr SQLULEN kMaxRowset = 44;

// One step of a sequence: the rowset size set before it, the move, and the
// rowset it must give (its first id and rows; SQL_NO_DATA has none).
// SQL_SUCCESS_WITH_INFO is the first rowset standing in for one that began
// before it (01S06).
struct Step {
    // Set as SQL_ATTR_ROW_ARRAY_SIZE just before this step's move.
    SQLULEN rowset;
    SQLSMALLINT orientation;
    SQLLEN offset;
    // OK, FIRST_INSTEAD or NONE.
    SQLRETURN rc;
    // With rows, the ids expected: first .. first + rows - 1. Both are 0 for NONE.
    int first;
    int rows;
    // Written to the fixture's bookmark before every move, so steps without one write 0.
    int32_t bookmark = 0;  // SQL_FETCH_BOOKMARK: the row it names
};
// A scripted run over ids 1..rows, checked on every cursor kind that Serves accepts.
struct Sequence {
    const char *what;
    int rows;        // the result: ids 1 .. rows
    bool absolute;   // ABSOLUTE or BOOKMARK moves: static and keyset-driven cursors only
    std::vector<Step> steps;
};

// Short names so the sequence tables below stay readable.
constexpr SQLRETURN OK = SQL_SUCCESS, FIRST_INSTEAD = SQL_SUCCESS_WITH_INFO, NONE = SQL_NO_DATA;
// Traced from the first sequence: FIRST with 3 gives 1..3, and NEXT with 5 starts after that
// rowset at 4, giving 4..8. NEXT with 2 gives 9..10, then NEXT with 4 gives 11..14. PRIOR with 4
// gives 7..10, and NEXT with 1 starts 4 rows on, at 11. NEXT steps by the rows of the previous
// rowset, and PRIOR by the new size. In the bookmark sequence, bookmark 3 with offset 2 gives
// 5..9, and with -5 it would start at -2, so NO_DATA.
const Sequence kSequences[] = {
    {"NEXT after the rowset size changed starts after the previous rowset", 20, false,
     {{3, SQL_FETCH_FIRST, 0, OK, 1, 3}, {5, SQL_FETCH_NEXT, 0, OK, 4, 5}, {2, SQL_FETCH_NEXT, 0, OK, 9, 2},
      {4, SQL_FETCH_NEXT, 0, OK, 11, 4}, {4, SQL_FETCH_PRIOR, 0, OK, 7, 4}, {1, SQL_FETCH_NEXT, 0, OK, 11, 1},
      {5, SQL_FETCH_FIRST, 0, OK, 1, 5}, {2, SQL_FETCH_NEXT, 0, OK, 6, 2}, {2, SQL_FETCH_NEXT, 0, OK, 8, 2},
      {10, SQL_FETCH_NEXT, 0, OK, 10, 10}, {3, SQL_FETCH_NEXT, 0, OK, 20, 1}, {3, SQL_FETCH_NEXT, 0, NONE, 0, 0}}},
    {"nothing follows the end", 20, false,
     {{4, SQL_FETCH_LAST, 0, OK, 17, 4}, {4, SQL_FETCH_NEXT, 0, NONE, 0, 0}, {2, SQL_FETCH_NEXT, 0, NONE, 0, 0},
      {2, SQL_FETCH_RELATIVE, 0, NONE, 0, 0}, {2, SQL_FETCH_PRIOR, 0, OK, 19, 2}, {2, SQL_FETCH_NEXT, 0, NONE, 0, 0},
      {3, SQL_FETCH_PRIOR, 0, OK, 18, 3}, {3, SQL_FETCH_RELATIVE, -2, OK, 16, 3}}},
    {"executed again, the cursor starts afresh", 45, false,
     {{5, SQL_FETCH_FIRST, 0, OK, 1, 5}, {5, SQL_FETCH_NEXT, 0, OK, 6, 5}, {5, kExecuteAgain, 0, OK, 0, 0},
      {5, SQL_FETCH_FIRST, 0, OK, 1, 5}, {5, SQL_FETCH_NEXT, 0, OK, 6, 5}, {5, kExecuteAgain, 0, OK, 0, 0},
      {5, SQL_FETCH_NEXT, 0, OK, 1, 5}, {5, kExecuteAgain, 0, OK, 0, 0}, {5, SQL_FETCH_LAST, 0, OK, 41, 5}}},
    {"back from the first rowset and past the start", 20, false,
     {{5, SQL_FETCH_FIRST, 0, OK, 1, 5}, {5, SQL_FETCH_RELATIVE, -3, NONE, 0, 0}, {5, SQL_FETCH_PRIOR, 0, NONE, 0, 0},
      {5, SQL_FETCH_NEXT, 0, OK, 1, 5}, {5, SQL_FETCH_RELATIVE, 2, OK, 3, 5},
      {5, SQL_FETCH_RELATIVE, -3, FIRST_INSTEAD, 1, 5}, {5, SQL_FETCH_RELATIVE, 3, OK, 4, 5},
      {5, SQL_FETCH_RELATIVE, -6, NONE, 0, 0}, {5, SQL_FETCH_PRIOR, 0, NONE, 0, 0}, {5, SQL_FETCH_NEXT, 0, OK, 1, 5},
      {5, SQL_FETCH_RELATIVE, 5, OK, 6, 5}, {5, SQL_FETCH_PRIOR, 0, OK, 1, 5}, {5, SQL_FETCH_RELATIVE, 3, OK, 4, 5},
      {5, SQL_FETCH_PRIOR, 0, FIRST_INSTEAD, 1, 5}, {5, SQL_FETCH_PRIOR, 0, NONE, 0, 0}}},
    {"RELATIVE back with a larger rowset keeps the rows that follow", 300, false,
     {{1, SQL_FETCH_LAST, 0, OK, 300, 1}, {1, SQL_FETCH_PRIOR, 0, OK, 299, 1}, {1, SQL_FETCH_PRIOR, 0, OK, 298, 1},
      {44, SQL_FETCH_RELATIVE, -1, OK, 297, 4}, {44, SQL_FETCH_NEXT, 0, NONE, 0, 0},
      {44, SQL_FETCH_PRIOR, 0, OK, 257, 44}, {2, SQL_FETCH_RELATIVE, -40, OK, 217, 2},
      {30, SQL_FETCH_RELATIVE, -1, OK, 216, 30}}},
    {"RELATIVE after the rowset size changed counts from the rowset's first row", 300, false,
     {{5, SQL_FETCH_NEXT, 0, OK, 1, 5}, {2, SQL_FETCH_RELATIVE, 51, OK, 52, 2}, {7, SQL_FETCH_RELATIVE, -50, OK, 2, 7},
      {3, SQL_FETCH_RELATIVE, 10, OK, 12, 3}, {9, SQL_FETCH_RELATIVE, 1, OK, 13, 9},
      {5, SQL_FETCH_RELATIVE, -14, NONE, 0, 0}, {5, SQL_FETCH_PRIOR, 0, NONE, 0, 0}, {5, SQL_FETCH_NEXT, 0, OK, 1, 5}}},
    {"a bookmark before the start", 20, true,
     {{5, SQL_FETCH_ABSOLUTE, 10, OK, 10, 5}, {5, SQL_FETCH_BOOKMARK, -5, NONE, 0, 0, 3},
      {5, SQL_FETCH_NEXT, 0, OK, 1, 5}, {5, SQL_FETCH_BOOKMARK, 2, OK, 5, 5, 3},
      {5, SQL_FETCH_BOOKMARK, -3, NONE, 0, 0, 3}, {5, SQL_FETCH_PRIOR, 0, NONE, 0, 0},
      {5, SQL_FETCH_BOOKMARK, 5, NONE, 0, 0, 18}, {5, SQL_FETCH_PRIOR, 0, OK, 16, 5}}},
    {"ABSOLUTE back past the start", 20, true,
     {{30, SQL_FETCH_ABSOLUTE, 5, OK, 5, 16}, {30, SQL_FETCH_ABSOLUTE, -22, FIRST_INSTEAD, 1, 20},
      {30, SQL_FETCH_ABSOLUTE, -31, NONE, 0, 0}, {30, SQL_FETCH_NEXT, 0, OK, 1, 20},
      {30, SQL_FETCH_NEXT, 0, NONE, 0, 0}, {30, SQL_FETCH_PRIOR, 0, FIRST_INSTEAD, 1, 20},
      {5, SQL_FETCH_ABSOLUTE, -20, OK, 1, 5}, {5, SQL_FETCH_ABSOLUTE, -21, NONE, 0, 0},
      {25, SQL_FETCH_ABSOLUTE, -21, FIRST_INSTEAD, 1, 20}}},
    {"ABSOLUTE back past the start of a result smaller than a rowset, as the first fetch", 3, true,
     {{5, SQL_FETCH_ABSOLUTE, -5, FIRST_INSTEAD, 1, 3}, {5, SQL_FETCH_NEXT, 0, NONE, 0, 0},
      {5, SQL_FETCH_RELATIVE, -4, FIRST_INSTEAD, 1, 3}}},
    {"RELATIVE from before the start or after the end moves as ABSOLUTE", 20, false,
     {{5, SQL_FETCH_RELATIVE, 7, OK, 7, 5}, {5, SQL_FETCH_RELATIVE, -30, NONE, 0, 0},
      {5, SQL_FETCH_RELATIVE, 18, OK, 18, 3}, {5, SQL_FETCH_NEXT, 0, NONE, 0, 0},
      {5, SQL_FETCH_RELATIVE, -3, OK, 18, 3}, {5, SQL_FETCH_RELATIVE, 30, NONE, 0, 0},
      {5, SQL_FETCH_RELATIVE, -12, OK, 9, 5}, {5, SQL_FETCH_RELATIVE, 30, NONE, 0, 0},
      {5, SQL_FETCH_RELATIVE, -21, NONE, 0, 0}, {5, SQL_FETCH_RELATIVE, 1, OK, 1, 5},
      {5, SQL_FETCH_RELATIVE, -6, NONE, 0, 0}, {5, SQL_FETCH_RELATIVE, 21, NONE, 0, 0}}},
    {"after the end of a result smaller than a rowset", 3, false,
     {{5, SQL_FETCH_RELATIVE, 9, NONE, 0, 0}, {5, SQL_FETCH_RELATIVE, -2, OK, 2, 2},
      {5, SQL_FETCH_NEXT, 0, NONE, 0, 0}, {5, SQL_FETCH_RELATIVE, -4, FIRST_INSTEAD, 1, 3},
      {5, SQL_FETCH_NEXT, 0, NONE, 0, 0}, {5, SQL_FETCH_PRIOR, 0, FIRST_INSTEAD, 1, 3},
      {5, SQL_FETCH_NEXT, 0, NONE, 0, 0}, {5, SQL_FETCH_RELATIVE, -6, NONE, 0, 0}}},
    {"FIRST after a move back past the start reads the whole first rowset", 7, false,
     {{5, SQL_FETCH_LAST, 0, OK, 3, 5}, {5, SQL_FETCH_RELATIVE, -21, NONE, 0, 0},
      {5, SQL_FETCH_FIRST, 0, OK, 1, 5}, {5, SQL_FETCH_NEXT, 0, OK, 6, 2}}},
    {"FIRST after a RELATIVE that gave the first rowset in place of an earlier one reads a whole rowset", 300, false,
     {{9, SQL_FETCH_NEXT, 0, OK, 1, 9}, {13, SQL_FETCH_NEXT, 0, OK, 10, 13},
      {16, SQL_FETCH_RELATIVE, -13, FIRST_INSTEAD, 1, 16}, {18, SQL_FETCH_FIRST, 0, OK, 1, 18},
      {18, SQL_FETCH_NEXT, 0, OK, 19, 18}, {20, SQL_FETCH_RELATIVE, -20, FIRST_INSTEAD, 1, 20},
      {20, SQL_FETCH_PRIOR, 0, NONE, 0, 0}, {20, SQL_FETCH_NEXT, 0, OK, 1, 20}}},
};

// A fixture that reopens its statement for each cursor kind and checks each move against scripted
// or computed expectations.
class Positions : public conntest::DsnStatement {
protected:
    // All arrays hold kMaxRowset rows, so no rowset passed to Move may exceed 44.
    SQLINTEGER ids[kMaxRowset] = {};
    SQLLEN idInd[kMaxRowset] = {};
    char names[kMaxRowset][21] = {};
    SQLLEN nameInd[kMaxRowset] = {};
    SQLUSMALLINT status[kMaxRowset] = {};
    SQLULEN fetched = 0;
    // SQL_ATTR_FETCH_BOOKMARK_PTR points here. The driver reads the row that SQL_FETCH_BOOKMARK
    // names from it, and callers write it before each move.
    int32_t bookmark = 0;

    // Prepares and executes the first `rows` ids as a cursor of kind k.
    void Open(const CursorKind &k, int rows, bool bookmarks)
    {
        // A statement of its own: a prepared one keeps its cursor type.
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        // Cleared at once, so that after a failed allocation st holds no freed handle.
        st = nullptr;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st), SQL_SUCCESS);
        // The type, the keyset size and bookmarks are all set before SQLPrepare.
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(k.type), 0), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        // 0 for every kind except the mixed ones.
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(k.keysetSize), 0),
                  SQL_SUCCESS);
        // Bookmarks are turned on only for sequences that use BOOKMARK moves.
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_USE_BOOKMARKS,
                                 reinterpret_cast<SQLPOINTER>(bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0),
                  SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        const std::string sql =
            "select id, name from krs_sc.big where id <= " + std::to_string(rows) + " order by id";
        // Prepared and executed separately, so that an "execute again" step can call SQLExecute
        // without preparing again.
        ASSERT_EQ(SQLPrepare(st, Sql(sql), SQL_NTS), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
        SQLULEN type = 0;
        ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr), SQL_SUCCESS);
        // A substituted type would check the rules for the wrong cursor, so a mismatch stops the
        // test.
        ASSERT_EQ(type, k.type) << "the cursor kept its type";
        ASSERT_EQ(SQLBindCol(st, 1, SQL_C_SLONG, ids, 0, idInd), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(st, 2, SQL_C_CHAR, names, sizeof names[0], nameInd), SQL_SUCCESS);
    }

    // Sets the rowset size and moves; the answer, with the rowset checked
    // row by row (each id's name, statuses, rows fetched).
    SQLRETURN Move(SQLULEN rowset, SQLSMALLINT orientation, SQLLEN offset, std::vector<int> *rows)
    {
        // Cleared first, so any unsuccessful move returns an empty list.
        rows->clear();
        // Changing the size before a move is what the sequences and walks exercise. NEXT must then
        // step by the previous rowset, and the other moves by this one.
        EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rowset), 0), SQL_SUCCESS)
            << Diags(SQL_HANDLE_STMT, st);
        // Sentinels that no driver writes, so untouched statuses or an untouched count are caught.
        std::fill(std::begin(status), std::end(status), SQLUSMALLINT{99});
        fetched = 99;
        const SQLRETURN rc = SQLFetchScroll(st, orientation, offset);
        if (rc == SQL_NO_DATA) {
            EXPECT_EQ(fetched, 0u);
        }
        // Errors and SQL_NO_DATA are returned unchecked, and the caller compares the code.
        if (!SQL_SUCCEEDED(rc))
            return rc;
        EXPECT_LE(fetched, rowset);
        for (SQLULEN i = 0; i < rowset; ++i) {
            if (i >= fetched) {
                EXPECT_EQ(status[i], SQL_ROW_NOROW) << "row " << i;
                continue;
            }
            EXPECT_EQ(status[i], SQL_ROW_SUCCESS) << "row " << i;
            // Each name must be "v" followed by its own id, which shows the two columns of a slot
            // come from the same row.
            EXPECT_EQ(std::string(names[i]), "v" + std::to_string(ids[i])) << "row " << i;
            rows->push_back(ids[i]);
        }
        return rc;
    }

    // One move of a random walk over n rows from *pos with rowset r after a
    // fetch of `previous` rows, checked against ODBC's rules; *pos becomes
    // the new place.  False when the check failed.
    bool MoveAsOdbcSays(const std::string &walk, int n, int r, int previous, SQLSMALLINT o, long offset, int *pos);
};

// The ids first .. first + count - 1. A count of 0 gives an empty list, which is what Move returns
// on SQL_NO_DATA.
std::vector<int> Ids(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(first + i);
    return v;
}

// The array index is the SQL_FETCH_* value: 0 is kExecuteAgain, and 7, with no orientation, prints
// "?".
std::string OrientationName(SQLSMALLINT o)
{
    static const char *const names[] = {"EXECUTE AGAIN", "NEXT", "FIRST", "LAST", "PRIOR", "ABSOLUTE", "RELATIVE",
                                        "?", "BOOKMARK"};
    return o >= 0 && o <= 8 ? names[o] : std::to_string(o);
}

// Decides whether a sequence can run on a cursor kind.
bool Serves(const CursorKind &k, const Sequence &q)
{
    // Only these kinds number their rows, and ABSOLUTE and BOOKMARK need row numbers.
    const bool absoluteRows = k.type == SQL_CURSOR_STATIC || (k.type == SQL_CURSOR_KEYSET_DRIVEN && k.keysetSize == 0);
    // The largest rowset any step of the sequence sets.
    SQLULEN largest = 0;
    for (const Step &s : q.steps)
        largest = std::max(largest, s.rowset);
    // A mixed cursor's key window holds at least a rowset.
    return (!q.absolute || absoluteRows) && (k.keysetSize == 0 || k.keysetSize >= largest);
}

// Runs every sequence on every kind that Serves accepts. Each pairing gets a freshly opened
// statement.
TEST_P(Positions, SequencesLandWhereOdbcSays)
{
    for (const Sequence &q : kSequences) {
        for (const CursorKind &k : kCursorKinds) {
            if (!Serves(k, q))
                continue;
            SCOPED_TRACE(std::string(q.what) + ", " + k.name);
            // Bookmarks are on exactly for the sequences with ABSOLUTE or BOOKMARK moves.
            Open(k, q.rows, q.absolute);
            // Open's ASSERTs return only from Open, so a fatal failure there has to stop the test
            // here.
            if (HasFatalFailure())
                return;
            int n = 0;
            for (const Step &s : q.steps) {
                SCOPED_TRACE(testing::Message() << "step " << ++n << ": " << OrientationName(s.orientation) << " "
                                                << s.offset << " with rowset " << s.rowset);
                // After the re-execution the cursor stands before the start, so a following NEXT
                // gives rows from 1.
                if (s.orientation == kExecuteAgain) {
                    ASSERT_EQ(SQLCloseCursor(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
                    ASSERT_EQ(SQLExecute(st), SQL_SUCCESS) << Diags(SQL_HANDLE_STMT, st);
                    continue;
                }
                // Written before every step, so a step without a bookmark sets 0.
                bookmark = s.bookmark;
                std::vector<int> rows;
                const SQLRETURN rc = Move(s.rowset, s.orientation, s.offset, &rows);
                // An EXPECT, so a wrong code still lets the rows be compared and the sequence go
                // on.
                EXPECT_EQ(rc, s.rc) << Diags(SQL_HANDLE_STMT, st);
                if (rc == SQL_SUCCESS_WITH_INFO) {
                    EXPECT_EQ(FirstState(st), "01S06");
                }
                // For NONE this compares two empty lists.
                EXPECT_EQ(rows, Ids(s.first, s.rows));
            }
        }
    }
}

// Where ODBC's rules for SQLFetchScroll put the cursor: a move from `pos`
// (the first row of the current rowset, or one of the two places outside)
// over a result of n rows with rowsets of r rows.
constexpr int kBeforeStart = 0, kAfterEnd = -1;
// The place after a move and the return code ODBC's rules give for it.
struct OdbcPlace {
    // A 1-based first row, or kBeforeStart (0) or kAfterEnd (-1), neither of which can be a row
    // number.
    int pos;       // where the cursor stands afterwards
    SQLRETURN rc;  // OK, FIRST_INSTEAD (01S06) or NONE
};

// NEXT moves by the rows of the previous fetch (p), every other move counts
// with the rowset size it is made with (r).
OdbcPlace OdbcMove(int pos, SQLSMALLINT o, long k, int n, int r, int p)
{
    // A first row beyond n puts the cursor after the end with NONE. Callers never pass a first row
    // below 1.
    auto at = [&](long first, SQLRETURN rc) -> OdbcPlace {
        if (first > n)
            return {kAfterEnd, NONE};
        return {static_cast<int>(first), rc};
    };
    // For k < 0 within n the first row is n + k + 1, so with n = 20, -3 gives 18. Past the start
    // by more than r rows goes before the start. Past the start by at most r gives the first
    // rowset with 01S06: n = 20, r = 30 and k = -22 give 1..20. k = 0 goes before the start, and k
    // > n goes after the end through at.
    auto absolute = [&](long k) -> OdbcPlace {
        if (k < 0) {
            if (-k <= n)
                return at(n + k + 1, OK);
            return -k > r ? OdbcPlace{kBeforeStart, NONE} : at(1, FIRST_INSTEAD);
        }
        return k == 0 ? OdbcPlace{kBeforeStart, NONE} : at(k, OK);
    };
    switch (o) {
    case SQL_FETCH_NEXT:
        // After the end, NEXT stays there.
        if (pos == kAfterEnd)
            return {kAfterEnd, NONE};
        // From before the start NEXT begins at row 1. Otherwise it moves by the previous rowset
        // size p: pos 7 with p = 4 gives 11.
        return at(pos == kBeforeStart ? 1 : static_cast<long>(pos) + p, OK);
    case SQL_FETCH_FIRST:
        return at(1, OK);
    case SQL_FETCH_LAST:
        // The last full rowset, or the whole result when it fits in one: n = 20 with r = 6 gives
        // 15, and n = 3 with r = 5 gives 1.
        return at(n <= r ? 1 : n - r + 1, OK);
    case SQL_FETCH_PRIOR:
        // PRIOR from the first row or from before the start goes before the start.
        if (pos == kBeforeStart || pos == 1)
            return {kBeforeStart, NONE};
        if (pos == kAfterEnd)
            return n < r ? at(1, FIRST_INSTEAD) : at(n - r + 1, OK);
        // From inside, a PRIOR that would begin before row 1 gives the first rowset with 01S06:
        // pos 4 with r = 5. Otherwise the start moves back r rows.
        return pos <= r ? at(1, FIRST_INSTEAD) : at(pos - r, OK);
    case SQL_FETCH_ABSOLUTE:
        return absolute(k);
    // RELATIVE is the only orientation left, since the walks never draw BOOKMARK.
    default:  // RELATIVE
        if (pos == kBeforeStart)
            return k > 0 ? absolute(k) : OdbcPlace{kBeforeStart, NONE};
        if (pos == kAfterEnd)
            return k < 0 ? absolute(k) : OdbcPlace{kAfterEnd, NONE};
        // Before row 1: from the first row, or by more than r rows, this goes before the start.
        // With pos 3, k = -3 and r = 5 it gives the first rowset with 01S06. From pos 1 with k =
        // -3 it gives NONE.
        if (pos + k < 1)
            return pos == 1 || -k > r ? OdbcPlace{kBeforeStart, NONE} : at(1, FIRST_INSTEAD);
        // k = 0 refetches the current rowset, and a first row beyond n goes after the end.
        return at(pos + k, OK);
    }
}

bool Positions::MoveAsOdbcSays(const std::string &walk, int n, int r, int previous, SQLSMALLINT o, long offset,
                               int *pos)
{
    // The expectation is computed from the place before the move.
    const OdbcPlace want = OdbcMove(*pos, o, offset, n, r, previous);
    std::vector<int> rows;
    // Move sets r as the rowset size before fetching.
    const SQLRETURN rc = Move(static_cast<SQLULEN>(r), o, offset, &rows);
    // The trace carries the whole walk so far, so a failure shows the moves that led to it.
    SCOPED_TRACE(walk);
    EXPECT_EQ(rc, want.rc) << Diags(SQL_HANDLE_STMT, st);
    if (rc == SQL_SUCCESS_WITH_INFO) {
        EXPECT_EQ(FirstState(st), "01S06");
    }
    // The rows from want.pos to the end or to a full rowset: n = 7, pos 6 and r = 5 give 6 and 7.
    EXPECT_EQ(rows, want.rc == NONE ? std::vector<int>{} : Ids(want.pos, std::min(r, n - want.pos + 1)));
    *pos = want.pos;
    // HasFailure covers the whole test, so after any earlier failure this returns false as well.
    return !HasFailure();
}

// Random moves, near and far, from inside and from both places outside,
// over results smaller and larger than a rowset, in half the trials with
// another rowset size before every move: every cursor type lands where
// ODBC's rules say (ABSOLUTE only where rows have numbers).
TEST_P(Positions, RandomMovesLandWhereOdbcSays)
{
    // A fixed seed, so every run repeats the same walks.
    std::mt19937 rng(20261211);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // 3, 5 and 7 rows are below or near the rowset sizes, and 24 is several rowsets long.
    const int results[] = {3, 5, 7, 24};
    const int rowsets[] = {1, 3, 5};
    for (const CursorKind &k : kCursorKinds) {
        // ABSOLUTE is drawn only on the kinds that number rows.
        const bool absoluteRows =
            k.type == SQL_CURSOR_STATIC || (k.type == SQL_CURSOR_KEYSET_DRIVEN && k.keysetSize == 0);
        for (int trial = 0; trial < 12; ++trial) {
            // trial % 4 and trial % 2 go together, so 3 and 7 rows always keep one rowset size and
            // 5 and 24 rows always change it before every move.
            const int n = results[trial % 4];
            const bool changing = trial % 2 == 1;
            int r = rowsets[pick(0, 2)];
            // The first move starts before the start, where NEXT ignores p, so any starting value
            // fits.
            int previous = r;
            Open(k, n, false);
            if (HasFatalFailure())
                return;
            std::string moves;
            // Open leaves the cursor before the start.
            int pos = kBeforeStart;
            for (int step = 0; step < 16; ++step) {
                if (changing) {
                    r = rowsets[pick(0, 2)];
                    moves += " [" + std::to_string(r) + "]";
                }
                static const SQLSMALLINT kinds[] = {SQL_FETCH_NEXT,     SQL_FETCH_FIRST,    SQL_FETCH_LAST,
                                                    SQL_FETCH_PRIOR,    SQL_FETCH_RELATIVE, SQL_FETCH_RELATIVE,
                                                    SQL_FETCH_RELATIVE, SQL_FETCH_ABSOLUTE};
                // pick(0, 6) leaves out ABSOLUTE at index 7. RELATIVE fills three of the slots, so
                // it is drawn most often.
                SQLSMALLINT o = kinds[pick(0, absoluteRows ? 7 : 6)];
                long offset = 0;
                if (o == SQL_FETCH_RELATIVE || o == SQL_FETCH_ABSOLUTE)
                    offset = pick(0, 1) ? pick(-8, 8) : pick(-3 * n, 3 * n);
                moves += " " + OrientationName(o) + (offset ? " " + std::to_string(offset) : "");
                // The walk stops at the first wrong move, since later expectations would follow a
                // place the cursor no longer holds.
                if (!MoveAsOdbcSays(std::string(k.name) + ", " + std::to_string(n) + " rows:" + moves, n, r, previous,
                                    o, offset, &pos))
                    return;
                // The size this move was made with, which the next NEXT steps by.
                previous = r;
            }
        }
    }
}

// The same check for mixed cursors whose key windows are small beside their
// rowsets (keyset sizes 10, 15, 20, rowsets up to the keyset size) over
// results of a few windows, the rowset size changing before every move, a
// third of the RELATIVE moves ending just before the start.
TEST_P(Positions, RandomMovesOfSmallKeyWindowsLandWhereOdbcSays)
{
    std::mt19937 rng(20261212);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int results[] = {24, 45, 70};
    // Keyset sizes of 10, 15 and 20. Rowsets here reach the full keyset size.
    const CursorKind kinds[] = {{"mixed, keyset 10", SQL_CURSOR_KEYSET_DRIVEN, 10},
                                {"mixed, keyset 15", SQL_CURSOR_KEYSET_DRIVEN, 15},
                                {"mixed, keyset 20", SQL_CURSOR_KEYSET_DRIVEN, 20}};
    for (const CursorKind &k : kinds) {
        // The window size, which caps the rowset.
        const int K = static_cast<int>(k.keysetSize);
        for (int trial = 0; trial < 6; ++trial) {
            const int n = results[trial % 3];
            int r = pick(1, K);
            int previous = r;
            Open(k, n, false);
            if (HasFatalFailure())
                return;
            std::string moves;
            int pos = kBeforeStart;
            for (int step = 0; step < 30; ++step) {
                // One draw in three takes a size within 4 of the window, where a rowset nearly
                // fills it.
                r = pick(0, 2) ? pick(1, K) : pick(K - 4, K);
                moves += " [" + std::to_string(r) + "]";
                static const SQLSMALLINT kinds[] = {SQL_FETCH_NEXT, SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_PRIOR,
                                                    SQL_FETCH_RELATIVE, SQL_FETCH_RELATIVE, SQL_FETCH_RELATIVE};
                // No ABSOLUTE, since mixed cursors do not number their rows.
                SQLSMALLINT o = kinds[pick(0, 6)];
                long offset = 0;
                if (o == SQL_FETCH_RELATIVE) {
                    // Near, far, or from inside to just before the start
                    // (by no more than the rowset: 01S06, the first rowset).
                    const int flavour = pick(0, 2);
                    // The offset lands pick(1, r) rows before row 1. From pos 3 with r = 5 and a
                    // pick of 2 it is -4, and since 4 ≤ 5 the model expects the first rowset with
                    // 01S06.
                    if (flavour == 2 && pos >= 1 && pos <= n)
                        offset = -(pos - 1) - pick(1, r);
                    else
                        offset = flavour ? pick(-K - 2, K + 2) : pick(-2 * n, 2 * n);
                }
                moves += " " + OrientationName(o) + (offset ? " " + std::to_string(offset) : "");
                if (!MoveAsOdbcSays(std::string(k.name) + ", " + std::to_string(n) + " rows:" + moves, n, r, previous,
                                    o, offset, &pos))
                    return;
                previous = r;
            }
        }
    }
}

// NEXT with another rowset size before every fetch: every row exactly once,
// in order, then SQL_NO_DATA.
TEST_P(Positions, ForwardWithTheRowsetSizeChangingBeforeEveryNext)
{
    // A result of many rowsets for every kind, including the mixed windows of 10 to 100 keys.
    constexpr int kRows = 2000;
    for (const CursorKind &k : kCursorKinds) {
        SCOPED_TRACE(k.name);
        Open(k, kRows, false);
        if (HasFatalFailure())
            return;
        std::vector<int> seen, rows;
        SQLRETURN rc = SQL_SUCCESS;
        // 2 * kRows bounds the loop. It ends at the first code other than SQL_SUCCESS.
        for (int i = 0; i < 2 * kRows && rc == SQL_SUCCESS; ++i) {
            // i * 7 % 10 runs through 0,7,4,1,8,5,2,9,6,3, so every size from 1 to 10 comes once
            // in ten fetches (55 rows). After 36 cycles 1980 rows are read. Sizes 1, 8, 5 and 2
            // bring that to 1996, size 9 fetches the last 4 rows, and size 6 gives SQL_NO_DATA.
            const SQLULEN size = 1 + static_cast<SQLULEN>(i * 7 % 10);
            rc = Move(size, SQL_FETCH_NEXT, 0, &rows);
            // Move returns an empty list on SQL_NO_DATA, so nothing is added at the end.
            seen.insert(seen.end(), rows.begin(), rows.end());
        }
        EXPECT_EQ(rc, SQL_NO_DATA) << Diags(SQL_HANDLE_STMT, st);
        // Each id once and in order, which shows NEXT stepped by the previous rowset's size.
        EXPECT_EQ(seen, Ids(1, kRows));
    }
}

// A rowset of no rows is refused; the size stays as it was.
TEST_P(Positions, RowArraySizeOfZeroIsRefused)
{
    // Starting from 7 rather than the default 1 shows that the refused value left the earlier one
    // in place.
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(7), 0), SQL_SUCCESS);
    EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(0), 0), SQL_ERROR);
    // HY024: invalid attribute value.
    EXPECT_EQ(FirstState(st), "HY024");
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 7u);
}

// A keyset larger than the largest one the driver keeps is cut to that size
// and said so; the statement reports the size it uses.
TEST_P(Positions, KeysetSizeAboveTheLargestIsCutWithAWarning)
{
    ASSERT_EQ(SQLSetStmtAttr(st, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0),
              SQL_SUCCESS);
    // 8000 is accepted with SQL_SUCCESS_WITH_INFO, not refused.
    EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(8000), 0), SQL_SUCCESS_WITH_INFO);
    // 01S02: the driver replaced the value it was given.
    EXPECT_EQ(FirstState(st), "01S02");
    SQLULEN size = 0;
    ASSERT_EQ(SQLGetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    // 5000 is the size the driver keeps in its place.
    EXPECT_EQ(size, 5000u);
    // The largest size itself is taken without a warning.
    EXPECT_EQ(SQLSetStmtAttr(st, SQL_ATTR_KEYSET_SIZE, reinterpret_cast<SQLPOINTER>(5000), 0), SQL_SUCCESS);
}

// Both suites run once per data source name, and the name becomes the test-name suffix.
INSTANTIATE_TEST_SUITE_P(BothLibraries, Positions, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

INSTANTIATE_TEST_SUITE_P(BothLibraries, Scroll, ::testing::Values("krs_w", "krs_a"),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

} // namespace
