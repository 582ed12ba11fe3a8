// The dataset cache, the static set and the cache's file codec, filled from a
// fake back-end statement that serves rows of every value type in blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <random>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "odbc/contract/drv_ops.h"
#include "odbc/contract/errnum.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/contract/rowblock.h"
#include "platform/tempfile.h"
#include "scrs/sc_dataset.h"

namespace {

// --- the fake back end ------------------------------------------------------

// One column of every value type the row blocks carry, with a declared size.
struct ColSpec {
    ValueType type;
    uint32_t size;
};
const std::vector<ColSpec> kAllTypes = {
    {VT_LONG, 0},        {VT_DOUBLE, 0},      {VT_NTS, 15},       {VT_HEAP_TEXT, 0},
    {VT_WTEXT4, 10},     {VT_HEAP_WTEXT, 0},  {VT_BIN2, 9},       {VT_HEAP_BINARY, 0},
    {VT_DATE, 0},        {VT_TIMESTAMP, 0},   {VT_TIME, 0},       {VT_SHORT, 0},
    {VT_TINYINT, 0},     {VT_BIT, 0},         {VT_BYTE, 0},       {VT_FLOAT, 0},
    {VT_CHAR, 12},       {VT_TEXT1, 12},      {VT_TEXT2, 12},     {VT_TEXT4, 12},
    {VT_BINARY, 6},      {VT_BIN1, 9},        {VT_BIN4, 9},       {VT_WCHAR, 4},
    {VT_WNTS, 6},        {VT_USHORT, 0},      {VT_ULONG, 0},      {VT_UTINYINT, 0},
};

// Returns the address of one row's element in a column: the column's data plus the row times the
// column width. The row is widened to size_t first, so the product is formed in size_t and not in
// 32 bits.
uint8_t *Cell(const RowBlockColumn &c, int32_t row) { return c.data + size_t(row) * c.width; }

// Copies the value's bytes with memcpy, so a cell at any offset can be written without alignment
// or aliasing concerns.
template <typename T>
void Put(uint8_t *p, T v) { std::memcpy(p, &v, sizeof v); }

// Builds a LongDataBuf holding the length in units and a calloc'd copy of the bytes, then stores
// that struct into the cell. For terminated kinds one extra zeroed unit is allocated, and calloc
// leaves it as the terminator. For example, 3 bytes of text get 4 bytes of room. A wide text of 5
// units gets 12 bytes. An empty binary value gets no room, so its data pointer stays null. An
// empty text still gets one unit holding only the terminator.
void PutHeap(uint8_t *cell, const void *bytes, uint32_t len, size_t unit, bool terminated)
{
    LongDataBuf v{len, nullptr};
    size_t room = len * unit + (terminated ? unit : 0);
    if (room) {
        v.data = static_cast<char *>(std::calloc(room, 1));
        std::memcpy(v.data, bytes, len * unit);
    }
    std::memcpy(cell, &v, sizeof v);
}

// Fills row `row` of block b with the values of absolute row r.
void MakeRow(RowBlock &b, int32_t row, int32_t r)
{
    for (uint16_t k = 0; k < b.columnsUsed; ++k) {
        RowBlockColumn &c = b.columns[k];
        uint8_t *p = Cell(c, row);
        // Tested before the long-value rule, so a cell that meets both rules is NULL. Worked
        // example: in row 1, 31 + k is a multiple of 11 for k = 2, 13 and 24, so those three
        // columns are NULL.
        if ((r * 31 + k) % 11 == 0) {
            c.indicators[row] = RB_IND_NULL;
            continue;
        }
        // The heap-binary column is index 7 in kAllTypes. In row 0, (0 + 7) % 11 is not 0, so row
        // 0's heap binary cell is marked long and no value is written into it.
        if (c.valueType == VT_HEAP_BINARY && r % 13 == 0) {
            c.indicators[row] = RB_IND_LONG;  // long value left at the back end
            continue;
        }
        c.indicators[row] = RB_IND_VALUE;
        // The narrow text is, for example, "r12-3" for row 12 column 3. The wide form adds one
        // UTF-16 unit before it and a surrogate pair after it, so wide.size() is text.size() + 3.
        std::string text = "r" + std::to_string(r) + "-" + std::to_string(k);
        std::u16string wide = u"\u00e9" + std::u16string(text.begin(), text.end()) + u"\U0001F600";
        switch (c.valueType) {
        // These one-byte types wrap modulo 256. Row 40, column 13 gives 293, which is stored as
        // 37.
        case VT_BYTE: case VT_BIT: case VT_UTINYINT: Put<uint8_t>(p, uint8_t(r * 7 + k)); break;
        case VT_TINYINT: Put<int8_t>(p, int8_t(-(r % 128))); break;
        case VT_SHORT: Put<int16_t>(p, int16_t(-r)); break;
        case VT_USHORT: Put<uint16_t>(p, uint16_t(65535 - r)); break;
        // The multiplication is done in unsigned arithmetic, so overflow wraps in a defined way
        // before the conversion to a signed int.
        case VT_LONG: Put<int32_t>(p, int32_t(uint32_t(r) * 1000003u - 7u)); break;
        // Every value here has the top bit set, so none of them fits a signed 32-bit int.
        case VT_ULONG: Put<uint32_t>(p, 0xF0000000u + uint32_t(r)); break;
        case VT_FLOAT: Put<float>(p, float(r) * 0.5f - 3.25f); break;
        case VT_DOUBLE: Put<double>(p, r * 1.25 - 1e9); break;
        case VT_DATE: {
            int16_t y;
            uint16_t m;
            // Every third row a year beyond the 16-bit field; every fifth a negative one.
            int32_t year = r % 3 == 0 ? 5874897 - r : r % 5 == 0 ? -4713 + r % 100 : 1900 + r % 200;
            // RB_PutYearMonth packs the year and month into the signed 16-bit field and the month
            // field, which fill the first four bytes; the day follows at offset 4. Worked
            // examples: row 3 gives year 5874894, month 4, day 4. Row 5 gives -4708. Row 1 gives
            // 1901.
            RB_PutYearMonth(year, uint16_t(1 + r % 12), &y, &m);
            Put<int16_t>(p, y);
            Put<uint16_t>(p + 2, m);
            Put<uint16_t>(p + 4, uint16_t(1 + r % 28));
            break;
        }
        // Hour, minute and second are stored as three 16-bit fields at offsets 0, 2 and 4.
        case VT_TIME:
            Put<uint16_t>(p, uint16_t(r % 24));
            Put<uint16_t>(p + 2, uint16_t(r % 60));
            Put<uint16_t>(p + 4, uint16_t((r * 7) % 60));
            break;
        case VT_TIMESTAMP: {
            int16_t y;
            uint16_t m;
            // Same packing as the date, with year 100000 + r on every fourth row. Row 4 gives year
            // 100004, month 5, day 5, time 4:04:55, and 999999995 in the 32-bit field at offset
            // 12.
            RB_PutYearMonth(r % 4 == 0 ? 100000 + r : 1970 + r % 100, uint16_t(1 + r % 12), &y, &m);
            Put<int16_t>(p, y);
            Put<uint16_t>(p + 2, m);
            Put<uint16_t>(p + 4, uint16_t(1 + r % 28));
            Put<uint16_t>(p + 6, uint16_t(r % 24));
            Put<uint16_t>(p + 8, uint16_t(r % 60));
            Put<uint16_t>(p + 10, uint16_t(59 - r % 60));
            Put<uint32_t>(p + 12, uint32_t(999999999 - r));
            break;
        }
        case VT_CHAR: case VT_BINARY: case VT_NTS: case VT_WCHAR: case VT_WNTS: {
            // The whole element, with a NUL (unit) kept last for the terminated kinds.
            size_t room = c.width - (c.valueType == VT_NTS ? 1 : c.valueType == VT_WNTS ? 2 : 0);
            for (size_t i = 0; i < room; ++i)
                p[i] = uint8_t(i < text.size() ? text[i] : c.valueType == VT_BINARY ? r + i : ' ');
            // For the wide kinds, the narrow fill is overwritten in whole 2-byte units from the
            // wide string, padded with spaces. The i + 1 < room bound stops before any half unit,
            // so an odd last byte keeps its narrow fill.
            if (c.valueType == VT_WCHAR || c.valueType == VT_WNTS)
                for (size_t i = 0; i + 1 < room; i += 2) {
                    char16_t u = i / 2 < wide.size() ? wide[i / 2] : u' ';
                    std::memcpy(p + i, &u, 2);
                }
            break;
        }
        case VT_TEXT1: case VT_BIN1: {
            // The text is at least "r0-0", 4 characters, so subtracting r % 3 never goes below
            // zero. The length is also capped at the room after the 1-byte prefix. Worked example:
            // row 1 of column 17 is "r1-17", 5 bytes, cut by 1 to 4.
            uint8_t len = uint8_t(std::min<size_t>(text.size() - r % 3, c.width - 1));
            p[0] = len;
            std::memcpy(p + 1, text.data(), len);
            break;
        }
        case VT_TEXT2: case VT_BIN2: {
            // Same pattern with a 2-byte length prefix and a cut of r % 2.
            uint16_t len = uint16_t(std::min<size_t>(text.size() - r % 2, c.width - 2));
            Put<uint16_t>(p, len);
            std::memcpy(p + 2, text.data(), len);
            break;
        }
        case VT_TEXT4: case VT_BIN4: {
            // Here r % 2 is subtracted after the cap, so on odd rows the value is one byte short
            // even when the cap applies.
            uint32_t len = uint32_t(std::min<size_t>(text.size(), c.width - 4)) - (r % 2);
            Put<uint32_t>(p, len);
            std::memcpy(p + 4, text.data(), len);
            break;
        }
        case VT_WTEXT4: {
            // The length counts UTF-16 units, capped at the whole units that fit after the 4-byte
            // prefix; the copy then moves len * 2 bytes.
            uint32_t len = uint32_t(std::min<size_t>(wide.size(), (c.width - 4) / 2));
            Put<uint32_t>(p, len);
            std::memcpy(p + 4, wide.data(), len * 2);
            break;
        }
        case VT_HEAP_TEXT: {
            std::string big;
            // Row 7 of this column (index 3) repeats "r7-3" twice, giving 8 bytes. Rows where r %
            // 5 is 0 get an empty but terminated value.
            for (int i = 0; i < r % 5; ++i)
                big += text;  // an empty text every fifth row
            PutHeap(p, big.data(), uint32_t(big.size()), 1, true);
            break;
        }
        case VT_HEAP_BINARY: {
            // The length is r % 9, so rows that are multiples of 9 store length 0 with a null data
            // pointer.
            std::string bytes(size_t(r % 9), '\0');
            for (size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = char(r * 3 + i);
            PutHeap(p, bytes.data(), uint32_t(bytes.size()), 1, false);
            break;
        }
        case VT_HEAP_WTEXT:
            PutHeap(p, wide.data(), uint32_t(wide.size()), 2, true);
            break;
        // Types without a case keep whatever the block's storage held. Every type in kAllTypes has
        // a case.
        default:
            break;
        }
    }
}

// Zeroes each descriptor, so the only non-zero fields are the value type and the declared size
// passed on as bufferLength.
std::vector<ColDesc> Descs(const std::vector<ColSpec> &specs)
{
    std::vector<ColDesc> d(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        std::memset(&d[i], 0, sizeof d[i]);
        d[i].valueType = specs[i].type;
        d[i].bufferLength = specs[i].size;
    }
    return d;
}

// A back-end statement that serves `rows` rows of `cols` in blocks; the fetch
// that would deliver row `failAt` answers `failWith` instead.
struct FakeStmt {
    // The columns served. Each block is built from these, so a change here changes the layout of
    // every fetch from this statement.
    std::vector<ColSpec> cols = kAllTypes;
    int32_t rows = 0;
    // Rows delivered so far, which is also the absolute number of the next row to serve. It
    // advances only on a successful non-empty fetch.
    int32_t served = 0;
    int32_t failAt = -1;
    int failWith = ERR_TABLE_NOT_FOUND;
    ValueType forceType = 0;  // nonzero: the first column's type in the block
    // Counts every call, including failing calls and the empty block at the end.
    int fetches = 0;
};
std::vector<FakeStmt> g_stmts;

// Serves the next block of up to `rows` rows from the statement whose index is `stmt`.
int FakeFetch(int stmt, uint16_t rows, RowBlock *out)
{
    FakeStmt &s = g_stmts.at(size_t(stmt));
    ++s.fetches;
    int32_t n = std::min<int32_t>(rows, s.rows - s.served);
    // The check covers the rows this call would deliver, [served, served + n). max(n, 1) widens an
    // empty range to one row, so a failAt equal to the end fails the final empty fetch. Worked
    // example: with served 200 and n 100, a failAt of 250 fails this call, and none of rows 200 to
    // 299 is delivered.
    if (s.failAt >= 0 && s.served <= s.failAt && s.failAt < s.served + std::max(n, 1))
        return s.failWith;
    if (n <= 0) {
        // A block with no columns and no rows marks the end.
        RB_Init(out, 0);  // the empty block after the last row
        return 0;
    }
    std::vector<ColDesc> d = Descs(s.cols);
    // If the block cannot be built, the error goes back to the caller and served does not move.
    if (int rc = RB_InitFromColDescs(d.data(), uint16_t(d.size()), n, out))
        return rc;
    for (int32_t i = 0; i < n; ++i)
        MakeRow(*out, i, s.served + i);
    out->rowsUsed = n;
    // Applied after MakeRow, so the cells still hold the values of the column's own type; only the
    // type recorded in the block changes.
    if (s.forceType)
        out->columns[0].valueType = s.forceType;
    s.served += n;
    return 0;
}

DrvOpTable MakeOps()
{
    // Zeroed, so every operation except Fetch is null.
    DrvOpTable t;
    std::memset(&t, 0, sizeof t);
    t.Fetch = FakeFetch;
    return t;
}
const DrvOpTable g_ops = MakeOps();
const DrvBinding g_binding{DRVB_THREAD_SAFE, &g_ops};

// Returns the new statement's index, which is the handle FakeFetch receives. Callers keep the
// index rather than a reference, because later emplace_back calls may move the vector's elements.
int NewStmt(int32_t rows)
{
    g_stmts.emplace_back();
    g_stmts.back().rows = rows;
    return int(g_stmts.size() - 1);
}

// --- checks -------------------------------------------------------------

// Row `row` of `got` holds the values of absolute row r.
::testing::AssertionResult RowIs(const RowBlock &got, int32_t row, int32_t r)
{
    RowBlock want{};
    std::vector<ColDesc> d = Descs(kAllTypes);
    RB_InitFromColDescs(d.data(), uint16_t(d.size()), 1, &want);
    MakeRow(want, 0, r);
    want.rowsUsed = 1;
    ::testing::AssertionResult res = ::testing::AssertionSuccess();
    // Also refuses a row outside got's used rows, so a short block fails the check instead of
    // being read past its end.
    if (got.columnsUsed != want.columnsUsed || row < 0 || row >= got.rowsUsed) {
        res = ::testing::AssertionFailure() << "row " << row << " of " << got.rowsUsed << " missing";
    } else {
        for (uint16_t k = 0; k < want.columnsUsed && res; ++k) {
            const RowBlockColumn &w = want.columns[k], &g = got.columns[k];
            if (g.valueType != w.valueType || g.width != w.width)
                res = ::testing::AssertionFailure() << "column " << k << " layout";
            else if (g.indicators[row] != w.indicators[0])
                res = ::testing::AssertionFailure() << "row " << r << " column " << k << " indicator "
                                                    << g.indicators[row] << " != " << w.indicators[0];
            else if (w.indicators[0] != RB_IND_VALUE)
                continue;
            else if (w.valueType == VT_HEAP_TEXT || w.valueType == VT_HEAP_BINARY ||
                     w.valueType == VT_HEAP_WTEXT) {
                LongDataBuf a, b;
                std::memcpy(&a, Cell(w, 0), sizeof a);
                std::memcpy(&b, Cell(g, row), sizeof b);
                // Compares length units plus the terminator unit, so heap text and wide text must
                // also read back terminated.
                size_t unit = w.valueType == VT_HEAP_WTEXT ? 2 : 1;
                size_t term = w.valueType == VT_HEAP_BINARY ? 0 : unit;
                // A null buffer is accepted only when there is nothing to compare, which happens
                // only for an empty heap binary value (length 0, no terminator).
                if (a.length != b.length || (a.length + term && !b.data) ||
                    (a.length && std::memcmp(a.data, b.data, a.length * unit + term) != 0))
                    res = ::testing::AssertionFailure() << "row " << r << " heap column " << k;
            } else if (std::memcmp(Cell(w, 0), Cell(g, row), w.width) != 0) {
                res = ::testing::AssertionFailure() << "row " << r << " column " << k << " value";
            }
        }
    }
    RB_Free(&want);
    return res;
}

// Lists the names in a directory, leaving out "." and "..". A directory that cannot be opened
// yields an empty list.
std::vector<std::string> DirEntries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Descriptors of this process open on files deleted from `dir`.
int OpenDeletedIn(const std::string &dir)
{
    int n = 0;
    for (const std::string &fd : DirEntries("/proc/self/fd")) {
        char target[4096];
        // readlink does not add a terminating NUL, so one byte of the buffer is kept free for it.
        ssize_t len = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        if (len <= 0)
            continue;
        target[len] = '\0';
        std::string t = target;
        if (t.rfind(dir + "/", 0) == 0 && t.find("(deleted)") != std::string::npos)
            ++n;
    }
    return n;
}

// Points TMPDIR at a private directory that must stay empty.
class DataSetTest : public ::testing::Test {
protected:
    // Saves TMPDIR and points it at a fresh directory, so temporary files the cache creates land
    // there. The spilled-set count of two deleted files open in that directory relies on this.
    void SetUp() override
    {
        const char *old = getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        if (old)
            oldTmp_ = old;
        char tmpl[] = "/tmp/krs_dsc_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    // The two checks run before any clean-up, so a leftover file or an unclosed temporary file
    // shows up as a failure. The directory is then emptied so rmdir succeeds. g_stmts is cleared
    // so statement indices start again at 0 in the next test.
    void TearDown() override
    {
        EXPECT_TRUE(DirEntries(dir_).empty()) << "files left in the temporary directory";
        EXPECT_EQ(OpenDeletedIn(dir_), 0) << "temporary files still open";
        if (hadTmp_)
            setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        for (const std::string &n : DirEntries(dir_))
            unlink((dir_ + "/" + n).c_str());
        rmdir(dir_.c_str());
        g_stmts.clear();
    }

    std::string dir_;
    std::string oldTmp_;
    // Separates an unset TMPDIR, which is unset again on teardown, from one that was set, which is
    // restored.
    bool hadTmp_ = false;
};

// Frees the set when the scope ends, including when an ASSERT returns early.
struct SetGuard {
    StaticSet *set = nullptr;
    ~SetGuard() { SS_Free(&set); }
};
struct BlockGuard {
    RowBlock *block = nullptr;
    // RB_Free releases what the block holds, and free then releases the block itself.
    ~BlockGuard()
    {
        RB_Free(block);
        std::free(block);
    }
};

// The file must be a regular file with permissions exactly 0600 and no link count, which means it
// was unlinked once opened and has no name in the directory. A failed ASSERT here returns only
// from this helper.
void ExpectFileIsPrivate(FILE *f)
{
    ASSERT_NE(f, nullptr);
    struct stat st;
    ASSERT_EQ(fstat(fileno(f), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u) << "the file still has a name";
}

// --- the static set over results of several sizes -----------------------

struct SizeCase {
    int32_t rows;
    bool spills;
};
// These cases expect the limit for keeping a result in memory to lie between 5000 and 5001 rows.
const SizeCase kSizes[] = {{0, false}, {1, false}, {4995, false}, {5000, false}, {5001, true}, {5200, true}};

TEST_F(DataSetTest, ResultsOfEverySizeReadForwardBackwardAndAtRandom)
{
    for (const SizeCase &c : kSizes) {
        SCOPED_TRACE("rows " + std::to_string(c.rows));
        SetGuard g;
        ASSERT_EQ(SS_Alloc(&g.set), 0);
        int stmt = NewStmt(c.rows);
        int32_t count = -1;
        ASSERT_EQ(SS_GetRsltSet(g.set, &g_binding, stmt, &count), 0);
        EXPECT_EQ(count, c.rows);
        // Each full block takes one fetch. A partial last block takes one more, plus the empty
        // fetch that ends the result. An exact multiple takes only the empty one. Worked examples:
        // 0 rows need 1 fetch; 1 row needs 2, provided DSC_FETCH_ROWS is above 1.
        EXPECT_EQ(g_stmts[size_t(stmt)].fetches, c.rows / DSC_FETCH_ROWS + (c.rows % DSC_FETCH_ROWS ? 2 : 1));
        EXPECT_TRUE(DirEntries(dir_).empty());
        if (c.spills) {
            // A spilled set keeps no rows in memory. windowStart -1 means no window has been read
            // yet. The two deleted files open are the data file and the index file.
            EXPECT_EQ(g.set->cache.state, DSC_SPILLED);
            EXPECT_EQ(g.set->rowset->rowsUsed, 0);
            EXPECT_EQ(g.set->windowStart, -1);
            ExpectFileIsPrivate(g.set->cache.dataFile);
            ExpectFileIsPrivate(g.set->cache.indexFile);
            EXPECT_EQ(OpenDeletedIn(dir_), 2);
        } else {
            EXPECT_EQ(g.set->cache.state, DSC_IN_MEMORY);
            EXPECT_EQ(g.set->cache.dataFile, nullptr);
            EXPECT_EQ(g.set->rowset->rowsUsed, c.rows);
            EXPECT_EQ(OpenDeletedIn(dir_), 0);
        }

        BlockGuard b;
        // Forward, sequentially, with a rowset size that does not divide the count.
        int32_t seen = 0;
        // guard only bounds the loop. It normally ends on the first block shorter than 97, which
        // for a count of 0 is the very first block.
        for (int guard = 0; guard < 10000; ++guard) {
            ASSERT_EQ(SS_GetRowset(g.set, SS_NEXT_ROW, 97, &b.block), 0);
            ASSERT_NE(b.block, nullptr);
            for (int32_t i = 0; i < b.block->rowsUsed; ++i)
                ASSERT_TRUE(RowIs(*b.block, i, seen + i));
            seen += b.block->rowsUsed;
            if (b.block->rowsUsed < 97)
                break;
        }
        EXPECT_EQ(seen, c.rows);
        // The short last block moves the set to SS_END_REACHED, and any further sequential request
        // is then empty.
        EXPECT_EQ(g.set->nextRow, SS_END_REACHED);
        ASSERT_EQ(SS_GetRowset(g.set, SS_NEXT_ROW, 97, &b.block), 0);
        EXPECT_EQ(b.block->rowsUsed, 0);

        // Backward, by explicit starts from the end.
        for (int32_t end = c.rows; end > 0; end -= 250) {
            // Example with 5001 rows: the blocks run 4751 to 5000, then 4501 to 4750, and so on,
            // down to a last block holding only row 0. An explicit start leaves nextRow at that
            // start; it is not advanced.
            int32_t start = std::max(0, end - 250);
            ASSERT_EQ(SS_GetRowset(g.set, start, end - start, &b.block), 0);
            ASSERT_EQ(b.block->rowsUsed, end - start);
            for (int32_t i = 0; i < b.block->rowsUsed; ++i)
                ASSERT_TRUE(RowIs(*b.block, i, start + i));
            EXPECT_EQ(g.set->nextRow, start);
        }

        // At random: any start, any count, some running past the end.
        std::mt19937 rnd(uint32_t(c.rows) + 1);
        for (int i = 0; c.rows > 0 && i < 60; ++i) {
            int32_t start = int32_t(rnd() % uint32_t(c.rows));
            int32_t n = 1 + int32_t(rnd() % 300);
            ASSERT_EQ(SS_GetRowset(g.set, start, n, &b.block), 0);
            ASSERT_EQ(b.block->rowsUsed, std::min(n, c.rows - start));
            for (int32_t j = 0; j < b.block->rowsUsed; ++j)
                ASSERT_TRUE(RowIs(*b.block, j, start + j));
        }
        EXPECT_TRUE(DirEntries(dir_).empty());

        // The set is closed but not freed. Its cache returns to the in-memory state with both
        // files closed, and the guard frees the set afterwards.
        SS_Close(g.set);
        EXPECT_EQ(g.set->cache.state, DSC_IN_MEMORY);
        EXPECT_EQ(g.set->cache.dataFile, nullptr);
        EXPECT_EQ(g.set->cache.indexFile, nullptr);
        EXPECT_EQ(OpenDeletedIn(dir_), 0);
    }
}

TEST_F(DataSetTest, SequentialDeliveryThatRunsShortEndsTheSet)
{
    SetGuard g;
    ASSERT_EQ(SS_Alloc(&g.set), 0);
    int32_t count = 0;
    ASSERT_EQ(SS_GetRsltSet(g.set, &g_binding, NewStmt(10), &count), 0);
    BlockGuard b;
    // A count of 0 still yields a block, and nextRow does not move.
    ASSERT_EQ(SS_GetRowset(g.set, SS_NEXT_ROW, 0, &b.block), 0);  // no rows asked: empty, made
    ASSERT_NE(b.block, nullptr);
    EXPECT_EQ(b.block->rowsUsed, 0);
    EXPECT_EQ(g.set->nextRow, 0);
    ASSERT_EQ(SS_GetRowset(g.set, SS_NEXT_ROW, 6, &b.block), 0);
    EXPECT_EQ(b.block->rowsUsed, 6);
    EXPECT_EQ(g.set->nextRow, 6);
    ASSERT_EQ(SS_GetRowset(g.set, SS_NEXT_ROW, 6, &b.block), 0);
    // Only 4 of the 6 rows requested remain, and delivering fewer rows than asked ends the set.
    EXPECT_EQ(b.block->rowsUsed, 4);
    EXPECT_TRUE(RowIs(*b.block, 3, 9));
    EXPECT_EQ(g.set->nextRow, SS_END_REACHED);
    ASSERT_EQ(SS_GetRowset(g.set, SS_NEXT_ROW, 6, &b.block), 0);
    EXPECT_EQ(b.block->rowsUsed, 0);
    // An explicit start still delivers.
    ASSERT_EQ(SS_GetRowset(g.set, 2, 3, &b.block), 0);
    EXPECT_EQ(b.block->rowsUsed, 3);
    EXPECT_TRUE(RowIs(*b.block, 0, 2));
}

TEST_F(DataSetTest, TheEndOfASpilledSetBeforeAnyWindowIsEmpty)
{
    SetGuard g;
    ASSERT_EQ(SS_Alloc(&g.set), 0);
    int32_t count = 0;
    ASSERT_EQ(SS_GetRsltSet(g.set, &g_binding, NewStmt(5001), &count), 0);
    BlockGuard b;
    // A start equal to the row count yields an empty block, and no window is read (windowStart
    // stays -1).
    ASSERT_EQ(SS_GetRowset(g.set, 5001, 10, &b.block), 0);
    ASSERT_NE(b.block, nullptr);
    EXPECT_EQ(b.block->rowsUsed, 0);
    EXPECT_EQ(g.set->windowStart, -1);
    ASSERT_EQ(SS_GetRowset(g.set, SS_NEXT_ROW, 3, &b.block), 0);  // next row is 5001: nothing
    EXPECT_EQ(b.block->rowsUsed, 0);
    EXPECT_EQ(g.set->nextRow, SS_END_REACHED);
    // Rows 4999 and 5000 are the only ones left.
    ASSERT_EQ(SS_GetRowset(g.set, 4999, 10, &b.block), 0);
    ASSERT_EQ(b.block->rowsUsed, 2);
    EXPECT_TRUE(RowIs(*b.block, 1, 5000));
}

// A spilled set keeps its window for sequential moves and reads only the
// rows of a request that jumps away from it.
TEST_F(DataSetTest, JumpsAwayFromTheWindowReadOnlyTheirRows)
{
    const int32_t total = 20000;
    SetGuard g;
    ASSERT_EQ(SS_Alloc(&g.set), 0);
    int32_t count = 0;
    ASSERT_EQ(SS_GetRsltSet(g.set, &g_binding, NewStmt(total), &count), 0);
    ASSERT_EQ(g.set->cache.state, DSC_SPILLED);
    BlockGuard b;
    // wantWindow assumes a 5000-row window. A request that overlaps or touches the window
    // re-centres it, with (5000 - 10) / 2 = 2495 rows before the first row asked. For example,
    // 4995 gives a window from 2500. A request clear of the window reads only its own rows, and a
    // large one is read whole. Both leave the window where it was.
    struct Step {
        int32_t first, count;
        int32_t wantWindow;  // the window's first row afterwards
    };
    const Step steps[] = {
        {100, 10, 0},       // the first request reads a window
        {12000, 10, 0},     // a jump: only its rows
        {4995, 10, 2500},   // runs off the window's end: re-centred
        {7500, 10, 5005},   // starts right after the window: re-centred
        {0, 10, 5005},      // a jump back
        {4995, 10, 2500},   // ends right before the window: re-centred
        {19995, 10, 2500},  // a jump that runs short at the end
        {8000, 3000, 2500}, // a large jump: read whole, the window stays
        {total, 10, 2500},  // at the end: nothing
    };
    for (const Step &st : steps) {
        SCOPED_TRACE("rows " + std::to_string(st.first) + " + " + std::to_string(st.count));
        ASSERT_EQ(SS_GetRowset(g.set, st.first, st.count, &b.block), 0);
        EXPECT_EQ(g.set->windowStart, st.wantWindow);
        ASSERT_EQ(b.block->rowsUsed, std::min(st.count, total - st.first));
        for (int32_t i = 0; i < b.block->rowsUsed; ++i)
            ASSERT_TRUE(RowIs(*b.block, i, st.first + i));
        EXPECT_EQ(g.set->nextRow, st.first);
    }

    // Random moves, sequential and explicit, against the values every row
    // must have (NULLs, long values left at the back end, heap and wide text).
    std::mt19937 rnd(33);
    // After the steps the set's nextRow is total, because an explicit start sets nextRow to that
    // start.
    int32_t next = total;  // the model of the set's next row
    for (int i = 0; i < 3000; ++i) {
        const int32_t n = 1 + int32_t(rnd() % 40);
        int32_t start = SS_NEXT_ROW;
        switch (rnd() % 4) {
        case 0: start = int32_t(rnd() % uint32_t(total)); break;
        // Backs up by n from the model's next row, or from the end once the end has been reached.
        case 1: start = std::max(0, (next < 0 ? total : next) - n); break;
        case 2: start = SS_NEXT_ROW; break;
        // Moves up to 50 rows either way from the next row, kept within [0, total - 1].
        default: start = std::min(total - 1, std::max(0, (next < 0 ? 0 : next) + int32_t(rnd() % 101) - 50)); break;
        }
        SCOPED_TRACE("move " + std::to_string(i) + ": " + std::to_string(start) + " + " + std::to_string(n));
        ASSERT_EQ(SS_GetRowset(g.set, start, n, &b.block), 0);
        const int32_t from = start == SS_NEXT_ROW ? next : start;
        // A negative from means the end was reached, and a sequential request then delivers
        // nothing.
        const int32_t want = from < 0 ? 0 : std::min(n, total - from);
        ASSERT_EQ(b.block->rowsUsed, want);
        for (int32_t j = 0; j < want; ++j)
            ASSERT_TRUE(RowIs(*b.block, j, from + j));
        // This is the model's rule for nextRow. An explicit start sets it to that start. A
        // sequential request that delivers all n rows advances it by n. A short sequential
        // request, including an empty one, moves it to SS_END_REACHED.
        next = start != SS_NEXT_ROW ? start : next >= 0 && want == n ? next + n : SS_END_REACHED;
        ASSERT_EQ(g.set->nextRow, next);
    }
}

TEST_F(DataSetTest, AJumpThatCannotBeReadFailsTheSet)
{
    SetGuard g;
    ASSERT_EQ(SS_Alloc(&g.set), 0);
    int32_t count = 0;
    ASSERT_EQ(SS_GetRsltSet(g.set, &g_binding, NewStmt(12000), &count), 0);
    // The index holds 4 bytes per row, so truncating it to 24000 bytes keeps offsets for rows 0 to
    // 5999 only.
    ASSERT_EQ(ftruncate(fileno(g.set->cache.indexFile), 4 * 6000), 0);  // rows 6000 on have no offset
    BlockGuard b;
    ASSERT_EQ(SS_GetRowset(g.set, 0, 10, &b.block), 0);
    EXPECT_TRUE(RowIs(*b.block, 9, 9));
    // A separate pointer, so the block from the earlier read stays in b and the failed call's
    // output can be checked on its own.
    RowBlock *none = nullptr;
    EXPECT_EQ(SS_GetRowset(g.set, 9000, 10, &none), ERR_GENERAL);
    EXPECT_EQ(none, nullptr) << "the block made for the failed read is freed";
    EXPECT_EQ(g.set->cache.state, DSC_FAILED);
    EXPECT_EQ(g.set->cache.dataFile, nullptr);
    EXPECT_EQ(g.set->windowStart, -1);
    EXPECT_EQ(g.set->rowset->rowsUsed, 0);
    // A failure makes the cache DSC_FAILED, and from then on every request is refused.
    EXPECT_EQ(SS_GetRowset(g.set, 0, 10, &b.block), ERR_GENERAL) << "nothing is served after a failure";
}

TEST_F(DataSetTest, MissingArgumentsAreRefused)
{
    SetGuard g;
    ASSERT_EQ(SS_Alloc(&g.set), 0);
    int32_t count = 7;
    RowBlock rs{};
    DataSetCache cache;
    DSC_Init(&cache);
    int32_t start = 0;
    BlockGuard b;
    DrvOpTable noFetch;
    std::memset(&noFetch, 0, sizeof noFetch);
    const DrvBinding unusable{DRVB_THREAD_SAFE, &noFetch};
    EXPECT_EQ(SS_Alloc(nullptr), ERR_GENERAL);
    EXPECT_EQ(SS_GetRsltSet(nullptr, &g_binding, 0, &count), ERR_GENERAL);
    EXPECT_EQ(SS_GetRsltSet(g.set, nullptr, 0, &count), ERR_GENERAL);
    // The refused call still sets the count to 0.
    EXPECT_EQ(count, 0);
    // A binding whose operation table has no Fetch is refused by the fill.
    EXPECT_EQ(DSC_Fill(&cache, &unusable, 0, &rs, &count), ERR_GENERAL);
    EXPECT_EQ(DSC_Fill(nullptr, &g_binding, 0, &rs, &count), ERR_GENERAL);
    EXPECT_EQ(DSC_Fill(&cache, &g_binding, 0, nullptr, &count), ERR_GENERAL);
    EXPECT_EQ(SS_GetRowset(nullptr, 0, 1, &b.block), ERR_GENERAL);
    EXPECT_EQ(SS_GetRowset(g.set, 0, 1, nullptr), ERR_GENERAL);
    EXPECT_EQ(SS_GetRowset(g.set, 0, -1, &b.block), ERR_GENERAL);
    EXPECT_EQ(DSC_WindowGet(&cache, -1, 1, &start, &rs), ERR_GENERAL);
    EXPECT_EQ(DSC_WindowGet(&cache, 0, 1, nullptr, &rs), ERR_GENERAL);
    // After DSC_Init the cache holds no rows.
    EXPECT_EQ(DSC_WindowGet(&cache, 1, 1, &start, &rs), ERR_GENERAL);  // beyond an empty cache
    EXPECT_EQ(DSC_RowsGet(nullptr, 0, 1, &rs), ERR_GENERAL);
    EXPECT_EQ(DSC_RowsGet(&cache, 0, 1, nullptr), ERR_GENERAL);
    EXPECT_EQ(DSC_RowsGet(&cache, 0, 1, &rs), ERR_GENERAL);  // nothing spilled
    // Freeing and closing null arguments is accepted.
    SS_Free(nullptr);
    StaticSet *none = nullptr;
    SS_Free(&none);
    DSC_Close(nullptr);
}

// --- the window rule ----------------------------------------------------

class SpilledCache : public DataSetTest {
protected:
    // Fills the cache straight from a new statement and requires the result to have spilled. A
    // failed ASSERT here returns only from this helper.
    void Fill(int32_t rows)
    {
        DSC_Init(&cache_);
        int32_t total = 0;
        ASSERT_EQ(DSC_Fill(&cache_, &g_binding, NewStmt(rows), &rowset_, &total), 0);
        ASSERT_EQ(total, rows);
        ASSERT_EQ(cache_.state, DSC_SPILLED);
    }
    // The cache is closed before the base teardown, because that teardown requires that no
    // temporary file is still open.
    void TearDown() override
    {
        RB_Free(&rowset_);
        DSC_Close(&cache_);
        DataSetTest::TearDown();
    }
    DataSetCache cache_{};
    RowBlock rowset_{};
    // DSC_WindowGet writes the window's first row here.
    int32_t start_ = -1;
};

TEST_F(SpilledCache, WindowsAreCentredOnTheRequestAndGrowForLargeOnes)
{
    Fill(10000);
    struct Step {
        int32_t first, count;
        int32_t wantStart, wantRows, wantWindow;
    };
    // Worked examples with the 5000-row window: 4990 + 20 starts at 4990 - 2490 = 2500. 7496 + 5
    // starts at 7496 - 2497 = 4999. 9990 + 10 starts at 7495 and holds the 2505 rows left. A
    // 3000-row request doubles the window to 6000, so 9999 + 1 starts at 9999 - 2999 = 7000.
    const Step steps[] = {
        {4990, 20, 2500, 5000, 5000},   // first read: centred, (W - n) / 2 rows before
        {2600, 10, 2500, 5000, 5000},   // inside the window: nothing read
        {7495, 5, 2500, 5000, 5000},    // ends on the window's last row
        {7496, 5, 4999, 5000, 5000},    // one past: re-centred
        {10, 5, 0, 5000, 5000},         // never below row 0
        {9990, 10, 7495, 2505, 5000},   // the window runs short at the end
        {1000, 3000, 0, 6000, 6000},    // 3000 rows need a window of 6000
        {4000, 2000, 0, 6000, 6000},    // fits the grown window
        {9999, 1, 7000, 3000, 6000},    // the window never shrinks
    };
    for (const Step &s : steps) {
        SCOPED_TRACE("rows " + std::to_string(s.first) + " + " + std::to_string(s.count));
        ASSERT_EQ(DSC_WindowGet(&cache_, s.first, s.count, &start_, &rowset_), 0);
        EXPECT_EQ(start_, s.wantStart);
        EXPECT_EQ(rowset_.rowsUsed, s.wantRows);
        EXPECT_EQ(cache_.windowSize, s.wantWindow);
        EXPECT_TRUE(RowIs(rowset_, s.first - start_, s.first));
        EXPECT_TRUE(RowIs(rowset_, rowset_.rowsUsed - 1, start_ + rowset_.rowsUsed - 1));
    }
    // At the end nothing is read and nothing is there; beyond it is refused.
    ASSERT_EQ(DSC_WindowGet(&cache_, 10000, 5, &start_, &rowset_), 0);
    EXPECT_EQ(start_, 7000);
    EXPECT_EQ(DSC_WindowGet(&cache_, 10001, 5, &start_, &rowset_), ERR_GENERAL);
    // A refused argument leaves the cache usable; it does not fail it.
    EXPECT_EQ(cache_.state, DSC_SPILLED);
    EXPECT_EQ(DSC_WindowGet(&cache_, 0, INT32_MAX, &start_, &rowset_), ERR_GENERAL);
}

TEST_F(DataSetTest, CacheInMemoryServesLargeRequestsWithoutFiles)
{
    DataSetCache cache;
    DSC_Init(&cache);
    RowBlock rs{};
    int32_t total = 0, start = -1;
    ASSERT_EQ(DSC_Fill(&cache, &g_binding, NewStmt(4995), &rs, &total), 0);
    // An in-memory cache returns all its rows from row 0 whatever is asked, and its window size
    // stays DSC_WINDOW_ROWS even for a 3000-row request.
    ASSERT_EQ(DSC_WindowGet(&cache, 1000, 3000, &start, &rs), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(rs.rowsUsed, 4995);
    EXPECT_EQ(cache.windowSize, DSC_WINDOW_ROWS);
    EXPECT_EQ(DSC_WindowGet(&cache, 4996, 1, &start, &rs), ERR_GENERAL);
    RB_Free(&rs);
    DSC_Close(&cache);
}

// --- failures -----------------------------------------------------------

struct FailCase {
    const char *name;
    int32_t rows;
    int32_t failAt;     // row whose fetch fails, -1 none
    ValueType badType;  // nonzero: the first column's type
    // When set, TMPDIR is pointed at a directory that does not exist.
    bool noTempDir;
    int wantRc;
    // The row count reported through SS_GetRsltSet's count argument.
    int32_t wantTotal;
    const char *cause;  // DSC_FailureText for "a static cursor"
};
const FailCase kFailures[] = {
    {"fetch fails in memory", 3000, 1000, 0, false, ERR_TABLE_NOT_FOUND, 1000, ""},
    {"fetch fails after the spill", 6000, 5400, 0, false, ERR_TABLE_NOT_FOUND, 5400, ""},
    {"unlisted value type is refused", 5001, -1, 28, false, ERR_GENERAL, 5001,
     "could not write the temporary file of a static cursor"},
    {"far unlisted value type is refused", 5300, -1, 0x7fffffff, false, ERR_GENERAL, 5200,
     "could not write the temporary file of a static cursor"},
    {"no temporary directory", 5001, -1, 0, true, ERR_GENERAL, 5001,
     "could not create the temporary file of a static cursor: No such file or directory"},
};

TEST_F(DataSetTest, FailuresCloseTheFilesAndServeNothing)
{
    for (const FailCase &c : kFailures) {
        SCOPED_TRACE(c.name);
        SetGuard g;
        ASSERT_EQ(SS_Alloc(&g.set), 0);
        int stmt = NewStmt(c.rows);
        g_stmts[size_t(stmt)].failAt = c.failAt;
        g_stmts[size_t(stmt)].forceType = c.badType;
        if (c.noTempDir)
            setenv("TMPDIR", (dir_ + "/missing").c_str(), 1);
        int32_t count = -1;
        EXPECT_EQ(SS_GetRsltSet(g.set, &g_binding, stmt, &count), c.wantRc);
        // TMPDIR is restored right after the fill, so the refill below, and the teardown checks,
        // use the private directory.
        setenv("TMPDIR", dir_.c_str(), 1);
        EXPECT_EQ(count, c.wantTotal);
        char cause[256];
        // The text is produced only for failures of the temporary files; for a failed fetch it
        // returns false.
        EXPECT_EQ(DSC_FailureText(&g.set->cache, "a static cursor", cause, sizeof cause), *c.cause != '\0');
        EXPECT_STREQ(cause, c.cause);
        EXPECT_EQ(g.set->cache.state, DSC_FAILED);
        EXPECT_EQ(g.set->cache.dataFile, nullptr);
        EXPECT_EQ(g.set->cache.indexFile, nullptr);
        EXPECT_EQ(OpenDeletedIn(dir_), 0);
        BlockGuard b;
        EXPECT_EQ(SS_GetRowset(g.set, 0, 10, &b.block), ERR_GENERAL);  // never rows read back as 0
        EXPECT_EQ(b.block, nullptr);
        // A new fill starts afresh.
        g_stmts[size_t(stmt)] = FakeStmt();
        g_stmts[size_t(stmt)].rows = 5001;
        ASSERT_EQ(SS_GetRsltSet(g.set, &g_binding, stmt, &count), 0);
        EXPECT_FALSE(DSC_FailureText(&g.set->cache, "a static cursor", cause, sizeof cause));
        ASSERT_EQ(SS_GetRowset(g.set, 5000, 1, &b.block), 0);
        EXPECT_TRUE(RowIs(*b.block, 0, 5000));
    }
}

// Files that cannot grow (here a file size limit, as a full disk does)
// fail the fill with the system's reason.
TEST_F(DataSetTest, AWriteThatFailsNamesItsCause)
{
    struct rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored, so going past the file size limit makes the write fail with EFBIG rather
    // than ending the process.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // A 256 KiB limit, which the 6000-row spill goes past.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SetGuard g;
    ASSERT_EQ(SS_Alloc(&g.set), 0);
    int32_t count = 0;
    const int rc = SS_GetRsltSet(g.set, &g_binding, NewStmt(6000), &count);
    // The limit and the handler are restored before any check, so a failing expectation cannot
    // leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(rc, ERR_GENERAL);
    char cause[256];
    EXPECT_TRUE(DSC_FailureText(&g.set->cache, "a static cursor", cause, sizeof cause));
    EXPECT_STREQ(cause, "could not write the temporary file of a static cursor: File too large");
    EXPECT_EQ(g.set->cache.dataFile, nullptr);
}

TEST_F(SpilledCache, ReadFailureClosesTheFiles)
{
    Fill(5001);
    // 100 bytes leaves the header but none of the rows' cells.
    ASSERT_EQ(ftruncate(fileno(cache_.dataFile), 100), 0);  // the rows are gone
    EXPECT_EQ(DSC_WindowGet(&cache_, 0, 10, &start_, &rowset_), ERR_GENERAL);
    // The failed read resets the window start to -1.
    EXPECT_EQ(start_, -1);
    EXPECT_EQ(cache_.state, DSC_FAILED);
    EXPECT_EQ(cache_.dataFile, nullptr);
    EXPECT_EQ(DSC_WindowGet(&cache_, 0, 10, &start_, &rowset_), ERR_GENERAL);
}

// --- the file format ----------------------------------------------------

struct Files {
    // Streams from tmpfile are not created in the test's TMPDIR directory, so these tests do not
    // use the fixture.
    FILE *data = tmpfile();
    FILE *index = tmpfile();
    ~Files()
    {
        if (data)
            fclose(data);
        if (index)
            fclose(index);
    }
    // Flushes stdio's buffer, then reads the whole file with pread from offset 0, so the stream's
    // own position is not moved.
    std::vector<uint8_t> Bytes(FILE *f)
    {
        fflush(f);
        struct stat st;
        fstat(fileno(f), &st);
        std::vector<uint8_t> out(size_t(st.st_size));
        pread(fileno(f), out.data(), out.size(), 0);
        return out;
    }
};

// A block of the given columns with `rows` rows of MakeRow's values.
struct Block {
    RowBlock b{};
    Block(const std::vector<ColSpec> &cols, int32_t rows, int32_t from = 0)
    {
        std::vector<ColDesc> d = Descs(cols);
        RB_InitFromColDescs(d.data(), uint16_t(d.size()), rows, &b);
        for (int32_t i = 0; i < rows; ++i)
            MakeRow(b, i, from + i);
        b.rowsUsed = rows;
    }
    ~Block() { RB_Free(&b); }
};

// Reads a little-endian 32-bit value, the byte order the expected file bytes in these tests use.
uint32_t U32At(const std::vector<uint8_t> &v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}

TEST(DataSetFile, CellsAreUnitsWithoutPadding)
{
    Files f;
    // Column 0 is NULL in row 0 (0 x 31 + 0 is a multiple of 11); column 1
    // (text, 1-byte length) holds "r0-1" cut by row 0's rule to 4 bytes.
    Block blk({{VT_LONG, 0}, {VT_TEXT1, 12}}, 1);
    // Overrides the 1-byte length that MakeRow wrote.
    blk.b.columns[1].data[0] = 3;  // length 3: "r0-"
    ASSERT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &blk.b, 0, 0), 1);
    std::vector<uint8_t> d = f.Bytes(f.data);
    const std::vector<uint8_t> want = {
        2, 0, 0, 0,  1, 0, 0, 0,               // column count, row count
        5, 0, 0, 0,  4, 0, 0, 0,               // int, width 4
        18, 0, 0, 0, 13, 0, 0, 0,              // text with a 1-byte length, width 13
        0xFF, 0xFF, 0xFF, 0xFF,                // NULL: the indicator only
        0, 0, 0, 0,  3, 0, 0, 0, 'r', '0', '-', // value: indicator, length unit, bytes
    };
    EXPECT_EQ(d, want);
    // The index holds each row's offset in the data file. Row 0 starts at 24: the 8-byte header
    // plus 8 bytes of type and width for each of the 2 columns.
    EXPECT_EQ(f.Bytes(f.index), (std::vector<uint8_t>{24, 0, 0, 0}));
}

// Fixed-width text and binary cells take the size of what they hold, not
// their element's: a count, then the bytes (NUL-terminated text up to its
// terminator, the others without trailing zeros); they read back whole.
TEST(DataSetFile, FixedCellsTakeTheSizeTheyHold)
{
    struct Col {
        ValueType type;
        uint32_t width;
        std::vector<uint8_t> value;
        std::vector<uint8_t> stored;  // after the indicator: count, bytes
    };
    // A count above 255 is written over the low bytes, as in 3, 0, 0, 0. The wide terminated text
    // is counted in bytes: two units, 4 bytes, stop at the zero unit. WCHAR and BINARY lose only
    // trailing zero bytes, so the count can be odd and a leading zero is kept.
    const std::vector<Col> cols = {
        {VT_NTS, 64001, {'a', 'b', 'c', 0, 'x'}, {3, 0, 0, 0, 'a', 'b', 'c'}},
        {VT_NTS, 4, {'w', 'x', 'y', 'z'}, {4, 0, 0, 0, 'w', 'x', 'y', 'z'}},  // no terminator: all of it
        {VT_WNTS, 64002, {'h', 0, 0, 1, 0, 0, 'z', 0}, {4, 0, 0, 0, 'h', 0, 0, 1}},
        {VT_CHAR, 10, {'a', ' ', ' '}, {3, 0, 0, 0, 'a', ' ', ' '}},
        {VT_WCHAR, 8, {'q', 0}, {1, 0, 0, 0, 'q'}},
        {VT_BINARY, 6, {0, 7, 0}, {2, 0, 0, 0, 0, 7}},
        {VT_BINARY, 3, {}, {0, 0, 0, 0}},
    };
    RowBlock b{};
    ASSERT_EQ(RB_Init(&b, uint16_t(cols.size())), 0);
    b.columnsUsed = uint16_t(cols.size());
    for (size_t k = 0; k < cols.size(); ++k) {
        b.columns[k].valueType = cols[k].type;
        b.columns[k].width = cols[k].width;
    }
    ASSERT_EQ(RB_AllocRows(&b, 1), 0);
    for (size_t k = 0; k < cols.size(); ++k) {
        if (!cols[k].value.empty())
            std::memcpy(b.columns[k].data, cols[k].value.data(), cols[k].value.size());
        b.columns[k].indicators[0] = RB_IND_VALUE;
    }
    b.rowsUsed = 1;
    Files f;
    ASSERT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &b, 0, 0), 1);
    // Header: column count and row count. Then each column's type and width as raw 4-byte values,
    // then each cell as a zero indicator followed by its stored bytes.
    std::vector<uint8_t> want = {uint8_t(cols.size()), 0, 0, 0, 1, 0, 0, 0};
    for (const Col &c : cols) {
        std::vector<uint8_t> d(8);
        std::memcpy(d.data(), &c.type, 4);
        std::memcpy(d.data() + 4, &c.width, 4);
        want.insert(want.end(), d.begin(), d.end());
    }
    for (const Col &c : cols) {
        want.insert(want.end(), {0, 0, 0, 0});
        want.insert(want.end(), c.stored.begin(), c.stored.end());
    }
    EXPECT_EQ(f.Bytes(f.data), want);

    RowBlock w{};
    ASSERT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 0, 0), 1);
    ASSERT_EQ(w.rowsUsed, 1);
    for (size_t k = 0; k < cols.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(w.columns[k].width, cols[k].width);
        std::vector<uint8_t> back(w.columns[k].data, w.columns[k].data + w.columns[k].width);
        std::vector<uint8_t> orig(b.columns[k].data, b.columns[k].data + b.columns[k].width);
        if (cols[k].type == VT_NTS || cols[k].type == VT_WNTS) {
            // What follows the terminator is no part of the text.
            const size_t keep = cols[k].stored.size() - 4;
            std::fill(orig.begin() + long(keep), orig.end(), 0);
        }
        EXPECT_EQ(back, orig);
    }
    RB_Free(&w);

    // A count beyond the element is refused, never read past it.
    std::vector<uint8_t> bad = f.Bytes(f.data);
    // 8-byte header, 8 bytes per column for 7 columns, then the 4-byte indicator: the first count
    // starts at byte 68.
    const size_t firstCell = 8 + 8 * cols.size() + 4;
    bad[firstCell + 2] = 1;  // the count of column 0 becomes 65539 > 64001
    Files g;
    ASSERT_EQ(fwrite(bad.data(), 1, bad.size(), g.data), bad.size());
    std::vector<uint8_t> index = f.Bytes(f.index);
    ASSERT_EQ(fwrite(index.data(), 1, index.size(), g.index), index.size());
    fflush(g.data);
    fflush(g.index);
    EXPECT_EQ(DSCIO_Xfer(DSCIO_READ, g.data, g.index, &w, 0, 0), 0);
    RB_Free(&w);
    RB_Free(&b);
}

TEST(DataSetFile, AppendedBlocksCountInTheHeaderAndIndex)
{
    Files f;
    Block first(kAllTypes, 5200), second(kAllTypes, 200, 5200), third(kAllTypes, 200, 5400), none(kAllTypes, 0);
    ASSERT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &first.b, 0, 0), 1);
    ASSERT_EQ(DSCIO_Append(f.data, f.index, &second.b), 1);
    ASSERT_EQ(DSCIO_Append(f.data, f.index, &none.b), 1);
    ASSERT_EQ(DSCIO_Append(f.data, f.index, &third.b), 1);
    std::vector<uint8_t> d = f.Bytes(f.data);
    // The header's row count is 5600: 5200 + 200 + 0 + 200. Appending the empty block adds no
    // rows.
    EXPECT_EQ(U32At(d, 4), 5600u);
    // 4 bytes per row: 5600 × 4 = 22400.
    EXPECT_EQ(f.Bytes(f.index).size(), 22400u);

    RowBlock w{};
    // Starting at the last row, a limit of 5000 yields the one row left.
    ASSERT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 5599, 5000), 1);
    ASSERT_EQ(w.rowsUsed, 1);
    EXPECT_TRUE(RowIs(w, 0, 5599));
    EXPECT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 5600, 5000), 0);
    // From row 5150 to the end: 5600 - 5150 = 450 rows.
    ASSERT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 5150, 0), 1);  // no limit: to the end
    ASSERT_EQ(w.rowsUsed, 450);
    for (int32_t i = 0; i < w.rowsUsed; ++i)
        ASSERT_TRUE(RowIs(w, i, 5150 + i));
    RB_Free(&w);

    // A block of other columns is not appended.
    Block other({{VT_LONG, 0}}, 3);
    // The appended block must have the same columns as the file.
    EXPECT_EQ(DSCIO_Append(f.data, f.index, &other.b), 0);
}

// Windows read through mappings of the files are those read through the
// streams; a mapping that ends before a header, offset or cell fails the read
// rather than reading past its end.
TEST(DataSetFile, MappedFilesReadLikeTheStreams)
{
    Files f;
    Block first(kAllTypes, 300), more(kAllTypes, 200, 300);
    ASSERT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &first.b, 0, 0), 1);
    ASSERT_EQ(DSCIO_Append(f.data, f.index, &more.b), 1);
    DscFileView v{};
    ASSERT_TRUE(PL_MapStream(f.data, &v.data, &v.dataBytes));
    ASSERT_TRUE(PL_MapStream(f.index, &v.index, &v.indexBytes));
    // 500 rows × 4 bytes.
    EXPECT_EQ(v.indexBytes, 2000u);
    struct Read {
        int32_t first, limit, wantRows;
    };
    // Limit 0 reads to the end: from 490 that is 10 rows, and from 0 all 500.
    for (const Read &r : {Read{0, 10, 10}, Read{295, 10, 10}, Read{490, 0, 10}, Read{499, 5000, 1}, Read{0, 0, 500}}) {
        SCOPED_TRACE("from " + std::to_string(r.first) + " limit " + std::to_string(r.limit));
        RowBlock mapped{}, streamed{};
        ASSERT_EQ(DSCIO_XferMapped(&v, &mapped, r.first, r.limit), 1);
        ASSERT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &streamed, r.first, r.limit), 1);
        ASSERT_EQ(mapped.rowsUsed, r.wantRows);
        ASSERT_EQ(streamed.rowsUsed, r.wantRows);
        EXPECT_EQ(mapped.columnsAllocated, streamed.columnsAllocated);
        EXPECT_EQ(mapped.rowsAllocated, streamed.rowsAllocated);
        for (int32_t i = 0; i < r.wantRows; ++i) {
            ASSERT_TRUE(RowIs(mapped, i, r.first + i));
            ASSERT_TRUE(RowIs(streamed, i, r.first + i));
        }
        RB_Free(&mapped);
        RB_Free(&streamed);
    }
    RowBlock w{};
    EXPECT_EQ(DSCIO_XferMapped(&v, &w, 500, 10), 0) << "beyond the last row";
    DscFileView cut = v;
    // Offsets for rows 0 to 399 fill 1600 bytes. Row 400's offset needs bytes 1600 to 1603, but
    // only 2 of them are mapped.
    cut.indexBytes = 4 * 400 + 2;
    EXPECT_EQ(DSCIO_XferMapped(&cut, &w, 400, 10), 0) << "an offset the index does not hold whole";
    EXPECT_EQ(DSCIO_XferMapped(&cut, &w, 399, 10), 1);
    cut = v;
    cut.dataBytes -= 1;
    EXPECT_EQ(DSCIO_XferMapped(&cut, &w, 499, 1), 0) << "the last cell cut short";
    EXPECT_EQ(w.rowsUsed, 0);
    // Shorter than the 8-byte header.
    cut.dataBytes = 6;
    EXPECT_EQ(DSCIO_XferMapped(&cut, &w, 0, 1), 0) << "the header cut short";
    cut = DscFileView{};
    EXPECT_EQ(DSCIO_XferMapped(&cut, &w, 0, 1), 0) << "nothing mapped";
    EXPECT_EQ(DSCIO_XferMapped(nullptr, &w, 0, 1), 0);
    RB_Free(&w);
    PL_Unmap(v.data, v.dataBytes);
    PL_Unmap(v.index, v.indexBytes);
}

TEST(DataSetFile, HeapTextReadsBackTerminatedWithWidth16)
{
    Files f;
    Block blk({{VT_HEAP_TEXT, 0}, {VT_HEAP_WTEXT, 0}, {VT_HEAP_BINARY, 0}}, 40);
    ASSERT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &blk.b, 0, 0), 1);
    RowBlock w{};
    ASSERT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 0, 0), 1);
    ASSERT_EQ(w.rowsUsed, 40);
    // Every heap kind reads back with a 16-byte element.
    for (uint16_t k = 0; k < 3; ++k)
        EXPECT_EQ(w.columns[k].width, 16u);
    for (int32_t r = 0; r < 40; ++r) {
        if (w.columns[0].indicators[r] != RB_IND_VALUE)
            continue;
        LongDataBuf v;
        std::memcpy(&v, Cell(w.columns[0], r), sizeof v);
        ASSERT_NE(v.data, nullptr);
        // The heap text MakeRow writes has no embedded NUL, so strlen stops at the terminator
        // added on reading back and must equal the stored length.
        EXPECT_EQ(std::strlen(v.data), v.length);
    }
    RB_Free(&w);
}

struct RefusedCase {
    const char *name;
    ValueType type;
    uint32_t width;
};
// Two type codes outside the listed ones, and three known types given an element width other than
// the one the format expects.
const RefusedCase kRefused[] = {
    {"type 28", 28, 4},
    {"type far beyond", 0x80000000u, 4},
    {"int in 2 bytes", VT_LONG, 2},
    {"timestamp in 8 bytes", VT_TIMESTAMP, 8},
    {"heap value in 8 bytes", VT_HEAP_TEXT, 8},
};

TEST(DataSetFile, ColumnsTheFormatCannotHoldAreRefusedWhenWriting)
{
    for (const RefusedCase &c : kRefused) {
        SCOPED_TRACE(c.name);
        Files f;
        RowBlock b{};
        ASSERT_EQ(RB_Init(&b, 1), 0);
        b.columns[0].valueType = c.type;
        b.columns[0].width = c.width;
        b.columnsUsed = 1;
        ASSERT_EQ(RB_AllocRows(&b, 1), 0);
        b.columns[0].indicators[0] = RB_IND_VALUE;
        b.rowsUsed = 1;
        EXPECT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &b, 0, 0), 0);
        // The column-wise path refuses the same columns.
        EXPECT_EQ(dscio_RowsetXfer(DSCIO_WRITE, f.data, &b), 0);
        // The column is refused before any row offset reaches the index.
        EXPECT_EQ(f.Bytes(f.index).size(), 0u) << "no row was written";
        // Reset for every case, including the unlisted type codes, before RB_Free.
        b.columns[0].valueType = VT_BYTE;  // storage freed as plain bytes
        RB_Free(&b);
    }
}

TEST(DataSetFile, ValuesLongerThanTheirElementAreRefused)
{
    Files f;
    Block blk({{VT_TEXT4, 8}, {VT_TEXT1, 4}}, 2);
    // Row 0 of column 0 gets a length of 9 in an element declared with room for 8 bytes.
    Put<uint32_t>(blk.b.columns[0].data, 9);  // room for 8 bytes only
    blk.b.columns[0].indicators[0] = RB_IND_VALUE;
    EXPECT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &blk.b, 0, 0), 0);
    Block one({{VT_TEXT1, 4}}, 1);
    one.b.columns[0].indicators[0] = RB_IND_VALUE;
    // A length of 200 in a 1-byte-length text declared with room for 4 bytes.
    one.b.columns[0].data[0] = 200;
    EXPECT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &one.b, 0, 0), 0);
}

TEST(DataSetFile, BadDirectionsAndEmptyBlocksFail)
{
    Files f;
    Block blk(kAllTypes, 3), none(kAllTypes, 0);
    RowBlock w{};
    // Only DSCIO_READ and DSCIO_WRITE are accepted as directions.
    EXPECT_EQ(DSCIO_Xfer(2, f.data, f.index, &blk.b, 0, 0), 0);
    EXPECT_EQ(DSCIO_Xfer(-1, f.data, f.index, &blk.b, 0, 0), 0);
    // A block with no rows is refused here, while the column-wise writer below accepts one.
    EXPECT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &none.b, 0, 0), 0);
    EXPECT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 0, 0), 0);  // empty file
    EXPECT_EQ(DSCIO_Xfer(DSCIO_WRITE, nullptr, f.index, &blk.b, 0, 0), 0);
    EXPECT_EQ(dscio_RowsetXfer(5, f.data, &blk.b), 0);
    ASSERT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &blk.b, 0, 0), 1);
    // The first row must lie in [0, row count): with 3 rows, both -1 and 3 are refused.
    EXPECT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, -1, 0), 0);
    EXPECT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 3, 0), 0);
    RB_Free(&w);
}

TEST(DataSetFile, ColumnWiseLayoutRoundTrips)
{
    Files f;
    Block blk(kAllTypes, 60);
    // Written and read column by column through the same stream. Reading back starts at the
    // stream's current position, not at a seek to the start of the file.
    ASSERT_EQ(dscio_RowsetXfer(DSCIO_WRITE, f.data, &blk.b), 1);
    RowBlock w{};
    ASSERT_EQ(dscio_RowsetXfer(DSCIO_READ, f.data, &w), 1);
    ASSERT_EQ(w.rowsUsed, 60);
    for (int32_t r = 0; r < 60; ++r)
        ASSERT_TRUE(RowIs(w, r, r));
    RB_Free(&w);

    // NUL-terminated text travels counted, without its terminator.
    Files g;
    Block nts({{VT_NTS, 7}}, 1);
    // The 7 characters and the string literal's NUL make 8 bytes, filling the element. The width
    // in the header below is 8.
    std::memcpy(nts.b.columns[0].data, "ab\0zzzz", 8);
    nts.b.columns[0].indicators[0] = RB_IND_VALUE;
    ASSERT_EQ(dscio_RowsetXfer(DSCIO_WRITE, g.data, &nts.b), 1);
    // Header, then the column's type and width, then one cell: indicator 0, count 2, and the bytes
    // before the terminator.
    const std::vector<uint8_t> want = {1, 0, 0, 0, 1, 0, 0, 0, 17, 0, 0, 0, 8, 0, 0, 0,
                                       0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
    EXPECT_EQ(g.Bytes(g.data), want);
    Block empty(kAllTypes, 0);
    Files h;
    ASSERT_EQ(dscio_RowsetXfer(DSCIO_WRITE, h.data, &empty.b), 1);
    // A block with no rows is only the 8-byte header, and it reads back as 0 rows.
    EXPECT_EQ(h.Bytes(h.data).size(), 8u);
    ASSERT_EQ(dscio_RowsetXfer(DSCIO_READ, h.data, &w), 1);
    EXPECT_EQ(w.rowsUsed, 0);
    RB_Free(&w);
}

// Offsets are kept in 32 bits; positions beyond are refused, those between
// 2^31 and 2^32 work.  The files are sparse: nothing of the gap is written.
TEST(DataSetFile, OffsetsBeyond32BitsAreRefused)
{
    struct Case {
        int64_t gapTo;
        bool ok;
    };
    // 2^31 + 12345 is still below 2^32, so it fits an unsigned 32-bit offset. 2^32 and 5 × 2^30 do
    // not.
    const Case cases[] = {{(int64_t(1) << 31) + 12345, true}, {int64_t(1) << 32, false}, {int64_t(5) << 30, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gapTo);
        Files f;
        Block first(kAllTypes, 10), more(kAllTypes, 5, 10);
        ASSERT_EQ(DSCIO_Xfer(DSCIO_WRITE, f.data, f.index, &first.b, 0, 0), 1);
        // Extending the data file with ftruncate writes no data, so the appended block starts at
        // gapTo. A file system that refuses the size skips the test rather than failing it.
        if (ftruncate(fileno(f.data), off_t(c.gapTo)) != 0)
            GTEST_SKIP() << "no large files here: " << strerror(errno);
        EXPECT_EQ(DSCIO_Append(f.data, f.index, &more.b), c.ok ? 1 : 0);
        if (!c.ok)
            continue;
        RowBlock w{};
        // Reading from row 10 reaches the appended rows through their offsets above 2^31.
        ASSERT_EQ(DSCIO_Xfer(DSCIO_READ, f.data, f.index, &w, 10, 0), 1);
        ASSERT_EQ(w.rowsUsed, 5);
        for (int32_t i = 0; i < 5; ++i)
            EXPECT_TRUE(RowIs(w, i, 10 + i));
        RB_Free(&w);
    }
}

}  // namespace
