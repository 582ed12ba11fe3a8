/*
 * Tests the row-block operations, which hold rows as columns of fixed-width cells with a per-row
 * indicator, along with the string-pair and typed-value helpers. Block builds a RowBlock through
 * RB_Init, gives each column its type and width before RB_AllocRows, and releases it with RB_Free
 * when it goes out of scope. Put and PutWide write cells straight into the column layout without
 * going through the operations under test. Get reads a cell back through RB_GetCell, and GetInt
 * reads its raw bytes. The operations return 0 on success and 15 on refused input. A heap-text
 * cell owns a malloc'd buffer, and each operation either moves that buffer or duplicates it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/contract/rb_ops.h"
#include "odbc/contract/typed_value.h"
#include "util/codepage.h"

namespace {

// Type and byte width of one column, used to build a Block.
struct ColSpec {
    ValueType type;
    uint32_t width;
};

// A block with the given columns and capacity, owned by the test.
struct Block {
    RowBlock b{};
    Block(std::initializer_list<ColSpec> cols, int32_t cap) : Block(std::vector<ColSpec>(cols), cap) {}
    Block(const std::vector<ColSpec> &cols, int32_t cap) {
        // RB_Init receives the column count; each column's type and width and columnsUsed are then
        // written, all before rows are allocated.
        EXPECT_EQ(RB_Init(&b, uint16_t(cols.size())), 0);
        int k = 0;
        for (const ColSpec &c : cols) {
            b.columns[k].valueType = c.type;
            b.columns[k].width = c.width;
            ++k;
        }
        b.columnsUsed = uint16_t(cols.size());
        // Rows are allocated, but none is in use until a test sets rowsUsed.
        EXPECT_EQ(RB_AllocRows(&b, cap), 0);
    }
    // Frees the column storage; a RowBlock obtained any other way needs its own RB_Free.
    ~Block() { RB_Free(&b); }
    RowBlock *operator->() { return &b; }
    RowBlock *get() { return &b; }
};

uint8_t *Cell(RowBlock *b, int col, int row) {
    // Cells of a column lie back to back: row 2 of a 16-byte column starts at byte 32.
    return b->columns[col].data + size_t(row) * b->columns[col].width;
}

// Writes a value into a cell by its type (and marks it present); nullptr: NULL.
void Put(RowBlock *b, int col, int row, const char *v) {
    RowBlockColumn &c = b->columns[col];
    uint8_t *p = Cell(b, col, row);
    // A heap cell's buffer is released first and the cell emptied, so that rewriting it or setting
    // it to NULL does not leak the buffer.
    if (c.valueType == VT_HEAP_TEXT || c.valueType == VT_HEAP_BINARY) {
        auto *h = reinterpret_cast<LongDataBuf *>(p);
        std::free(h->data);
        h->data = nullptr;
        h->length = 0;
    }
    if (!v) {
        // NULL is recorded only in the indicator; the cell bytes keep whatever they held.
        c.indicators[row] = RB_IND_NULL;
        return;
    }
    c.indicators[row] = RB_IND_VALUE;
    size_t len = std::strlen(v);
    switch (c.valueType) {
    case VT_LONG: {
        // VT_LONG holds a native 4-byte integer, parsed here with atoi.
        int32_t n = std::atoi(v);
        std::memcpy(p, &n, 4);
        break;
    }
    case VT_CHAR:
    case VT_BINARY:
        // Fixed types are padded with spaces to the full width and cut at it: "ab" in a 6-byte
        // cell becomes "ab" followed by four spaces.
        std::memset(p, ' ', c.width);
        std::memcpy(p, v, len < c.width ? len : c.width);
        break;
    case VT_NTS:
        // The NUL is copied too, so the caller must pick a width that holds it.
        std::memcpy(p, v, len + 1);
        break;
    case VT_TEXT1:
        *p = uint8_t(len);
        std::memcpy(p + 1, v, len);
        break;
    case VT_TEXT2: {
        uint16_t n = uint16_t(len);
        std::memcpy(p, &n, 2);
        std::memcpy(p + 2, v, len);
        break;
    }
    case VT_TEXT4: {
        uint32_t n = uint32_t(len);
        std::memcpy(p, &n, 4);
        std::memcpy(p + 4, v, len);
        break;
    }
    case VT_HEAP_TEXT:
    case VT_HEAP_BINARY: {
        auto *h = reinterpret_cast<LongDataBuf *>(p);
        // A heap cell keeps a malloc'd copy that includes the NUL, and length counts the bytes
        // without the NUL.
        h->data = static_cast<char *>(std::malloc(len + 1));
        std::memcpy(h->data, v, len + 1);
        h->length = uint32_t(len);
        break;
    }
    default:
        ADD_FAILURE() << "Put: type " << c.valueType;
    }
}

void PutWide(RowBlock *b, int col, int row, const std::u16string &v) {
    RowBlockColumn &c = b->columns[col];
    uint8_t *p = Cell(b, col, row);
    c.indicators[row] = RB_IND_VALUE;
    switch (c.valueType) {
    case VT_WCHAR:
    case VT_WNTS:
        // Fixed and NUL-terminated wide cells are zeroed first, so the unused tail and the
        // terminator are zero code units.
        std::memset(p, 0, c.width);
        std::memcpy(p, v.data(), v.size() * 2);
        break;
    case VT_WTEXT4: {
        // The wide prefix counts UTF-16 code units, not bytes: u"ab" stores 2, followed by 4
        // bytes.
        uint32_t n = uint32_t(v.size());
        std::memcpy(p, &n, 4);
        std::memcpy(p + 4, v.data(), v.size() * 2);
        break;
    }
    case VT_HEAP_WTEXT: {
        auto *h = reinterpret_cast<LongDataBuf *>(p);
        // calloc of size+1 code units leaves a zero terminator after the copied text; length again
        // counts code units.
        h->data = static_cast<char *>(std::calloc(v.size() + 1, 2));
        std::memcpy(h->data, v.data(), v.size() * 2);
        h->length = uint32_t(v.size());
        break;
    }
    default:
        ADD_FAILURE() << "PutWide: type " << c.valueType;
    }
}

// The value of a cell as read by RB_GetCell; "<NULL>" for NULL.
std::string Get(RowBlock *b, int col, int row) {
    // A negative indicator means NULL, and Get does not call RB_GetCell for it.
    if (b->columns[col].indicators[row] < 0) return "<NULL>";
    std::vector<char> buf(1 << 16);
    // len goes in as the buffer size and comes back as the number of bytes written.
    uint32_t len = uint32_t(buf.size());
    EXPECT_EQ(RB_GetCell(b, row, col, buf.data(), &len), 0);
    return std::string(buf.data(), len);
}

int32_t GetInt(RowBlock *b, int col, int row) {
    int32_t v;
    // Reads the cell's raw bytes and ignores the indicator, so it suits only cells known to hold
    // integers.
    std::memcpy(&v, Cell(b, col, row), 4);
    return v;
}

// Views a heap cell as its LongDataBuf so tests can check which block owns a buffer.
LongDataBuf *Heap(RowBlock *b, int col, int row) { return reinterpret_cast<LongDataBuf *>(Cell(b, col, row)); }

// ---------------------------------------------------------------- rows

TEST(RbInsertRow, AtFrontShiftsRowsAndMakesANullRow) {
    Block b({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 4);
    for (int r = 0; r < 3; ++r) {
        Put(b.get(), 0, r, std::to_string(r + 1).c_str());
        Put(b.get(), 1, r, ("t" + std::to_string(r + 1)).c_str());
    }
    // rowsUsed is set by hand because Put only writes cells.
    b->rowsUsed = 3;
    // Inserting at 0 moves rows 0-2 to rows 1-3 and fills the block to its capacity of 4.
    ASSERT_EQ(RB_InsertRow(b.get(), 0), 0);
    EXPECT_EQ(b->rowsUsed, 4);
    EXPECT_EQ(Get(b.get(), 0, 0), "<NULL>");
    EXPECT_EQ(Get(b.get(), 1, 0), "<NULL>");
    // The new row's heap cell is empty rather than sharing a buffer with the shifted row.
    EXPECT_EQ(Heap(b.get(), 1, 0)->data, nullptr);
    for (int r = 1; r < 4; ++r) {
        EXPECT_EQ(GetInt(b.get(), 0, r), r);
        EXPECT_EQ(Get(b.get(), 1, r), "t" + std::to_string(r));
    }
    // With rowsUsed equal to the capacity of 4 there is no room, so the call is refused.
    EXPECT_EQ(RB_InsertRow(b.get(), 0), 15) << "full block";
}

TEST(RbInsertRow, BadPositionsAndEmptyBlocks) {
    Block b({{VT_LONG, 4}}, 4);
    b->rowsUsed = 2;
    // Valid positions run from 0 to rowsUsed; 3 is past rowsUsed 2 and -1 is below 0.
    EXPECT_EQ(RB_InsertRow(b.get(), 3), 15);
    EXPECT_EQ(RB_InsertRow(b.get(), -1), 15);
    EXPECT_EQ(RB_InsertRow(b.get(), 2), 0);  // at the end
    RowBlock none{};
    // A zero-initialized block has no columns and is refused, as is a null block.
    EXPECT_EQ(RB_InsertRow(&none, 0), 15);
    EXPECT_EQ(RB_InsertRow(nullptr, 0), 15);
}

struct CompareCase {
    const char *what;
    ValueType type;
    uint32_t width;
    const char *a;  // nullptr = NULL
    const char *b;
    // When set, the cell is filled with 'x' in one block and 'y' in the other before the value is
    // written, so the bytes beyond the value differ.
    bool garbageAfterValue;  // different bytes behind the values
    // The expected flag from RB_CompareRows: 1 for equal, 0 for different.
    int equal;
};

TEST(RbCompareRows, ValuesByTypeWithNullsAndLengths) {
    const CompareCase cases[] = {
        {"int equal", VT_LONG, 4, "7", "7", false, 1},
        {"int differ", VT_LONG, 4, "7", "8", false, 0},
        {"both NULL", VT_LONG, 4, nullptr, nullptr, false, 1},
        {"NULL vs zero", VT_LONG, 4, nullptr, "0", false, 0},
        {"zero vs NULL", VT_NTS, 8, "", nullptr, false, 0},
        {"nts stale bytes after NUL", VT_NTS, 10, "abc", "abc", true, 1},
        {"nts differ", VT_NTS, 10, "abc", "abd", false, 0},
        {"nts prefix", VT_NTS, 10, "abc", "abcd", false, 0},
        {"text1 stale tail", VT_TEXT1, 11, "abc", "abc", true, 1},
        {"text2 stale tail", VT_TEXT2, 12, "abc", "abc", true, 1},
        {"text4 stale tail", VT_TEXT4, 16, "abc", "abc", true, 1},
        {"text4 length differs", VT_TEXT4, 16, "abc", "ab", false, 0},
        {"fixed char whole width", VT_CHAR, 6, "ab", "ab", false, 1},
        {"heap equal", VT_HEAP_TEXT, 16, "long value", "long value", false, 1},
        {"heap length differs", VT_HEAP_TEXT, 16, "long value", "long valu", false, 0},
        {"heap empty vs NULL", VT_HEAP_BINARY, 16, "", nullptr, false, 0},
    };
    for (const CompareCase &c : cases) {
        // Each case gets fresh one-column blocks of two rows, with the values in row 1.
        Block a({{c.type, c.width}}, 2), b({{c.type, c.width}}, 2);
        a->rowsUsed = b->rowsUsed = 2;
        if (c.garbageAfterValue) {
            std::memset(Cell(a.get(), 0, 1), 'x', c.width);
            std::memset(Cell(b.get(), 0, 1), 'y', c.width);
        }
        Put(a.get(), 0, 1, c.a);
        Put(b.get(), 0, 1, c.b);
        int eq = -1;
        // eq starts at -1, so a call that never writes it fails the check.
        ASSERT_EQ(RB_CompareRows(a.get(), 1, b.get(), 1, &eq), 0) << c.what;
        EXPECT_EQ(eq, c.equal) << c.what;
    }
}

TEST(RbCompareRows, LayoutAndRangeErrors) {
    Block a({{VT_LONG, 4}, {VT_NTS, 5}}, 2), b({{VT_LONG, 4}, {VT_NTS, 6}}, 2), c({{VT_LONG, 4}}, 2);
    a->rowsUsed = b->rowsUsed = c->rowsUsed = 1;
    int eq;
    // The layout must match column by column, and the second column is 5 bytes wide in one block
    // and 6 in the other.
    EXPECT_EQ(RB_CompareRows(a.get(), 0, b.get(), 0, &eq), 15) << "width differs";
    EXPECT_EQ(RB_CompareRows(a.get(), 0, c.get(), 0, &eq), 15) << "column count differs";
    // Row 1 is not below rowsUsed 1.
    EXPECT_EQ(RB_CompareRows(a.get(), 1, a.get(), 0, &eq), 15) << "row beyond rows used";
    EXPECT_EQ(RB_CompareRows(a.get(), 0, nullptr, 0, &eq), 15);
    EXPECT_EQ(RB_CompareRows(a.get(), 0, a.get(), 0, nullptr), 15);
    // A row compared with itself is equal.
    EXPECT_EQ(RB_CompareRows(a.get(), 0, a.get(), 0, &eq), 0);
    EXPECT_EQ(eq, 1);
}

TEST(RbClone, DeepCopyWithHeapValuesDuplicated) {
    Block s({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}, {VT_NTS, 6}}, 5);
    Put(s.get(), 0, 0, "1");
    Put(s.get(), 1, 0, "first");
    Put(s.get(), 2, 0, "ab");
    Put(s.get(), 0, 1, nullptr);
    Put(s.get(), 1, 1, nullptr);
    Put(s.get(), 2, 1, "cd");
    s->rowsUsed = 2;
    RowBlock out{};
    // The clone is sized to rowsUsed, so the source's capacity of 5 becomes 2.
    ASSERT_EQ(RB_Clone(&out, s.get()), 0);
    EXPECT_EQ(out.columnsUsed, 3);
    EXPECT_EQ(out.rowsUsed, 2);
    EXPECT_EQ(out.rowsAllocated, 2);
    EXPECT_EQ(Get(&out, 1, 0), "first");
    // Heap values are duplicated rather than shared, so freeing the clone leaves the source's
    // buffer readable, as the last check shows.
    EXPECT_NE(Heap(&out, 1, 0)->data, Heap(s.get(), 1, 0)->data);
    EXPECT_EQ(Get(&out, 0, 1), "<NULL>");
    EXPECT_EQ(Get(&out, 2, 1), "cd");
    int eq = 0;
    // Comparing across the two blocks shows the clone keeps row 0's layout and values.
    EXPECT_EQ(RB_CompareRows(&out, 0, s.get(), 0, &eq), 0);
    EXPECT_EQ(eq, 1);
    RB_Free(&out);
    EXPECT_EQ(Get(s.get(), 1, 0), "first");  // source untouched
}

TEST(RbClone, BlockWithoutRowsGivesAnEmptyBlock) {
    Block s({{VT_LONG, 4}}, 3);
    RowBlock out{};
    ASSERT_EQ(RB_Clone(&out, s.get()), 0);
    // With no rows in use, the clone has no columns either.
    EXPECT_EQ(out.columnsUsed, 0);
    EXPECT_EQ(out.rowsUsed, 0);
    RB_Free(&out);
    // A block cannot be cloned into itself.
    EXPECT_EQ(RB_Clone(s.get(), s.get()), 15);
}

TEST(RbCopyRow, HandOverMovesTheHeapValueAndDuplicateCopiesIt) {
    // handOver 0 duplicates the heap buffer; handOver 1 moves the pointer to the target.
    for (int handOver : {0, 1}) {
        Block s({{VT_HEAP_TEXT, 16}}, 2), t({{VT_HEAP_TEXT, 16}}, 2);
        Put(s.get(), 0, 0, "value");
        s->rowsUsed = 1;
        char *orig = Heap(s.get(), 0, 0)->data;
        ASSERT_EQ(RB_CopyRow(t.get(), s.get(), 0, 0, handOver), 0);
        EXPECT_EQ(t->rowsUsed, 1);
        EXPECT_EQ(Get(t.get(), 0, 0), "value");
        if (handOver) {
            EXPECT_EQ(Heap(t.get(), 0, 0)->data, orig);
            // After a hand-over the source cell is emptied, so the two blocks never own the same
            // buffer.
            EXPECT_EQ(Heap(s.get(), 0, 0)->data, nullptr);
            EXPECT_EQ(Get(s.get(), 0, 0), "<NULL>") << "a handed-over cell no longer claims a value";
        } else {
            EXPECT_NE(Heap(t.get(), 0, 0)->data, orig);
            EXPECT_EQ(Get(s.get(), 0, 0), "value");
        }
    }
}

TEST(RbCopyRow, BeyondRowsUsedAppendsWithinCapacity) {
    Block s({{VT_LONG, 4}}, 1), t({{VT_LONG, 4}}, 10);
    Put(s.get(), 0, 0, "42");
    s->rowsUsed = 1;
    Put(t.get(), 0, 0, "1");
    Put(t.get(), 0, 1, "2");
    t->rowsUsed = 2;
    // Target row 7 is past rowsUsed 2, so the row is written at row 2 and rowsUsed grows to 3,
    // leaving no gap.
    ASSERT_EQ(RB_CopyRow(t.get(), s.get(), 7, 0, 0), 0);
    EXPECT_EQ(t->rowsUsed, 3);
    EXPECT_EQ(GetInt(t.get(), 0, 2), 42);
    // Row 10 equals the capacity of 10.
    EXPECT_EQ(RB_CopyRow(t.get(), s.get(), 10, 0, 0), 15) << "beyond capacity";
    EXPECT_EQ(RB_CopyRow(t.get(), s.get(), 0, 1, 0), 15) << "source row beyond its rows";
    // Overwriting an existing row keeps the count.
    ASSERT_EQ(RB_CopyRow(t.get(), s.get(), 0, 0, 0), 0);
    EXPECT_EQ(GetInt(t.get(), 0, 0), 42);
    EXPECT_EQ(t->rowsUsed, 3);
}

TEST(RbCopyRow, MismatchInAnyColumnChangesNothing) {
    Block s({{VT_HEAP_TEXT, 16}, {VT_LONG, 4}, {VT_NTS, 8}}, 2);
    Block t({{VT_HEAP_TEXT, 16}, {VT_LONG, 4}, {VT_NTS, 9}}, 2);
    Put(s.get(), 0, 0, "new");
    Put(s.get(), 1, 0, "5");
    Put(s.get(), 2, 0, "x");
    s->rowsUsed = 1;
    Put(t.get(), 0, 0, "old");
    Put(t.get(), 1, 0, "9");
    t->rowsUsed = 1;
    // The third columns differ in width (8 against 9), so the call fails before touching even the
    // first, heap column: the target keeps its values and the source keeps its buffer.
    EXPECT_EQ(RB_CopyRow(t.get(), s.get(), 0, 0, 1), 15);
    EXPECT_EQ(Get(t.get(), 0, 0), "old");
    EXPECT_EQ(GetInt(t.get(), 1, 0), 9);
    EXPECT_EQ(Get(s.get(), 0, 0), "new") << "nothing handed over";
}

TEST(RbCopyRow, RowOntoItselfIsANoOp) {
    Block b({{VT_HEAP_TEXT, 16}}, 2);
    Put(b.get(), 0, 0, "self");
    b->rowsUsed = 1;
    // With the same block and the same row, the call returns 0 and leaves the value unchanged.
    EXPECT_EQ(RB_CopyRow(b.get(), b.get(), 0, 0, 0), 0);
    EXPECT_EQ(Get(b.get(), 0, 0), "self");
    EXPECT_EQ(RB_CopyRow(b.get(), b.get(), 1, 0, 0), 0);  // duplicate within one block
    EXPECT_EQ(Get(b.get(), 0, 1), "self");
    // Copying to another row of the same block duplicates the heap buffer.
    EXPECT_NE(Heap(b.get(), 0, 1)->data, Heap(b.get(), 0, 0)->data);
}

TEST(RbAppendRows, MovesRowsAndHeapValues) {
    Block t({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 5), s({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 3);
    Put(t.get(), 0, 0, "1");
    Put(t.get(), 1, 0, "a");
    t->rowsUsed = 1;
    Put(s.get(), 0, 0, "2");
    Put(s.get(), 1, 0, "b");
    Put(s.get(), 0, 1, nullptr);
    Put(s.get(), 1, 1, "c");
    s->rowsUsed = 2;
    // The source's rows are appended after the target's one row, and the source's heap buffers
    // move across.
    ASSERT_EQ(RB_AppendRows(t.get(), s.get()), 0);
    EXPECT_EQ(t->rowsUsed, 3);
    EXPECT_EQ(t->rowsAllocated, 5) << "appended in place";
    EXPECT_EQ(GetInt(t.get(), 0, 0), 1);
    EXPECT_EQ(Get(t.get(), 1, 0), "a");
    EXPECT_EQ(GetInt(t.get(), 0, 1), 2);
    EXPECT_EQ(Get(t.get(), 1, 1), "b");
    EXPECT_EQ(Get(t.get(), 0, 2), "<NULL>");
    EXPECT_EQ(Get(t.get(), 1, 2), "c");
    // Heap cells moved out of the source lose their buffer and read as NULL.
    EXPECT_EQ(Heap(s.get(), 1, 0)->data, nullptr);
    EXPECT_EQ(Get(s.get(), 1, 1), "<NULL>");
}

TEST(RbAppendRows, GrowsGeometricallyAndKeepsEveryRow) {
    // With capacity 0, the first append has to allocate.
    Block t({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 0);
    int32_t grown = 0;  // capacity changes
    int32_t lastCap = t->rowsAllocated;
    for (int round = 0; round < 40; ++round) {
        Block s({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 3);
        for (int r = 0; r < 3; ++r) {
            const std::string v = std::to_string(round * 3 + r);
            Put(s.get(), 0, r, v.c_str());
            // Column 1 is NULL in the middle row of each group of three, so overall every row with
            // r % 3 == 1 is NULL.
            Put(s.get(), 1, r, r == 1 ? nullptr : v.c_str());
        }
        s->rowsUsed = 3;
        ASSERT_EQ(RB_AppendRows(t.get(), s.get()), 0);
        ASSERT_EQ(t->rowsUsed, (round + 1) * 3);
        ASSERT_GE(t->rowsAllocated, t->rowsUsed);
        if (t->rowsAllocated != lastCap) {
            // A growth from 0 passes trivially, and every later one must at least double.
            EXPECT_GE(t->rowsAllocated, 2 * lastCap) << "capacity at least doubles";
            lastCap = t->rowsAllocated;
            ++grown;
        }
    }
    // The 120 rows could, for example, go through capacities 3, 6, 12, 24, 48, 96 and 192, which
    // is seven changes and within the limit of 8.
    EXPECT_LE(grown, 8) << "120 rows in blocks of 3 need few reallocations";
    for (int32_t r = 0; r < t->rowsUsed; ++r) {
        const std::string v = std::to_string(r);
        ASSERT_EQ(GetInt(t.get(), 0, r), r);
        ASSERT_EQ(Get(t.get(), 1, r), r % 3 == 1 ? "<NULL>" : v);
    }
    // Every column holds the block's whole capacity: rows copied up to it land
    // inside each column's storage.
    Block one({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 1);
    Put(one.get(), 0, 0, "7");
    Put(one.get(), 1, 0, "seven");
    one->rowsUsed = 1;
    while (t->rowsUsed < t->rowsAllocated) ASSERT_EQ(RB_CopyRow(t.get(), one.get(), t->rowsUsed, 0, 0), 0);
    EXPECT_EQ(GetInt(t.get(), 0, t->rowsUsed - 1), 7);
    EXPECT_EQ(Get(t.get(), 1, t->rowsUsed - 1), "seven");
}

TEST(RbCopyRow, ManyColumnsWithHeapValues) {
    // More columns than the copy keeps on its stack, heap values among them.
    std::vector<ColSpec> cols;
    // Columns 0, 5, 10 and 15 hold heap text, and the others hold integers.
    for (int k = 0; k < 20; ++k) cols.push_back(k % 5 == 0 ? ColSpec{VT_HEAP_TEXT, 16} : ColSpec{VT_LONG, 4});
    Block s(cols, 1), t(cols, 2);
    for (int k = 0; k < 20; ++k) Put(s.get(), k, 0, std::to_string(k).c_str());
    s->rowsUsed = 1;
    ASSERT_EQ(RB_CopyRow(t.get(), s.get(), 0, 0, 0), 0);
    // The same source row copied to two target rows must give each row its own buffer, which the
    // end of the test checks.
    ASSERT_EQ(RB_CopyRow(t.get(), s.get(), 1, 0, 0), 0);
    EXPECT_EQ(t->rowsUsed, 2);
    for (int k = 0; k < 20; ++k) {
        for (int r = 0; r < 2; ++r) {
            if (k % 5 == 0) EXPECT_EQ(Get(t.get(), k, r), std::to_string(k));
            else EXPECT_EQ(GetInt(t.get(), k, r), k);
        }
    }
    EXPECT_NE(Heap(t.get(), 0, 0)->data, Heap(t.get(), 0, 1)->data);
    EXPECT_NE(Heap(t.get(), 0, 0)->data, Heap(s.get(), 0, 0)->data);
}

TEST(RbAppendRows, LayoutMismatchAndEmptySource) {
    Block t({{VT_LONG, 4}}, 2), s({{VT_SHORT, 2}}, 2), e({{VT_LONG, 4}}, 2);
    s->rowsUsed = 1;
    // VT_LONG against VT_SHORT is a layout mismatch.
    EXPECT_EQ(RB_AppendRows(t.get(), s.get()), 15);
    // An empty source with the same layout appends nothing and succeeds.
    EXPECT_EQ(RB_AppendRows(t.get(), e.get()), 0);
    EXPECT_EQ(t->rowsUsed, 0);
    // Appending a block to itself is refused.
    EXPECT_EQ(RB_AppendRows(t.get(), t.get()), 15);
}

TEST(RbJoinColumns, SourceColumnsComeFirst) {
    Block t({{VT_LONG, 4}, {VT_NTS, 4}}, 2), s({{VT_HEAP_TEXT, 16}}, 2);
    Put(t.get(), 0, 0, "10");
    Put(t.get(), 1, 0, "y");
    Put(s.get(), 0, 0, "A");
    t->rowsUsed = s->rowsUsed = 1;
    // The source's one column goes in front of the target's two, giving three columns.
    ASSERT_EQ(RB_JoinColumns(t.get(), s.get()), 0);
    EXPECT_EQ(t->columnsUsed, 3);
    EXPECT_EQ(t->columnsAllocated, 3);
    EXPECT_EQ(Get(t.get(), 0, 0), "A");
    EXPECT_EQ(GetInt(t.get(), 1, 0), 10);
    EXPECT_EQ(Get(t.get(), 2, 0), "y");
    // The source gives up its column storage and its rows but keeps the column's type.
    EXPECT_EQ(s->columns[0].data, nullptr);
    EXPECT_EQ(s->columns[0].valueType, VT_HEAP_TEXT);
    EXPECT_EQ(s->rowsUsed, 0);
}

TEST(RbJoinColumns, ColumnsKeepTheLargerCapacitySoAppendsFit) {
    // Same rows used, different capacities: the joined block must not have a
    // column smaller than its capacity.
    Block t({{VT_LONG, 4}}, 8), s({{VT_LONG, 4}}, 1);
    Put(t.get(), 0, 0, "1");
    Put(s.get(), 0, 0, "2");
    t->rowsUsed = s->rowsUsed = 1;
    // Capacities 8 and 1 join into a block with capacity 8.
    ASSERT_EQ(RB_JoinColumns(t.get(), s.get()), 0);
    EXPECT_EQ(t->rowsAllocated, 8);
    Block one({{VT_LONG, 4}, {VT_LONG, 4}}, 1);
    Put(one.get(), 0, 0, "3");
    Put(one.get(), 1, 0, "4");
    one->rowsUsed = 1;
    // Rows 1 to 7 land in both columns, which only works if the column that came from the
    // capacity-1 block now spans 8 rows.
    for (int r = 1; r < 8; ++r) ASSERT_EQ(RB_CopyRow(t.get(), one.get(), r, 0, 0), 0);
    EXPECT_EQ(t->rowsUsed, 8);
    EXPECT_EQ(GetInt(t.get(), 0, 7), 3);
    EXPECT_EQ(GetInt(t.get(), 1, 7), 4);
    // Row 0 of column 0 now holds the source's value 2, placed first.
    EXPECT_EQ(GetInt(t.get(), 0, 0), 2);
}

TEST(RbJoinColumns, RowCountsMustMatch) {
    Block t({{VT_LONG, 4}}, 2), s({{VT_LONG, 4}}, 2);
    t->rowsUsed = 1;
    // rowsUsed 1 against 0.
    EXPECT_EQ(RB_JoinColumns(t.get(), s.get()), 15);
    RowBlock none{};
    // A zero-initialized block with no columns is refused too.
    EXPECT_EQ(RB_JoinColumns(t.get(), &none), 15);
}

TEST(RbNewLike, MakesOrReusesABlockOfThePatternLayout) {
    Block p({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 2);
    Put(p.get(), 1, 0, "x");
    p->rowsUsed = 1;
    RowBlock *nb = nullptr;
    // With *nb null, a new block is allocated with the pattern's columns, a capacity of 6 and no
    // rows in use.
    ASSERT_EQ(RB_NewLike(&nb, p.get(), 6), 0);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(nb->columnsUsed, 2);
    EXPECT_EQ(nb->rowsAllocated, 6);
    EXPECT_EQ(nb->rowsUsed, 0);
    EXPECT_EQ(nb->columns[1].width, 16u);
    RowBlock *same = nb;
    // A non-null *nb is reused in place and its capacity set to 2.
    ASSERT_EQ(RB_NewLike(&nb, p.get(), 2), 0);
    EXPECT_EQ(nb, same);
    EXPECT_EQ(nb->rowsAllocated, 2);
    RB_Free(nb);
    // A block from RB_NewLike is released with RB_Free for its storage and free for the struct
    // itself.
    std::free(nb);
    // The pattern itself may be the block to reuse.
    RowBlock *self = p.get();
    // Reusing the pattern itself keeps its layout and sets its capacity to 3; the Block destructor
    // frees it later.
    ASSERT_EQ(RB_NewLike(&self, p.get(), 3), 0);
    EXPECT_EQ(p->columnsUsed, 2);
    EXPECT_EQ(p->columns[0].valueType, VT_LONG);
    EXPECT_EQ(p->rowsAllocated, 3);
}

TEST(RbReverseRows, ReversesAndKeepsNulls) {
    Block b({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 4);
    Put(b.get(), 0, 0, "1");
    Put(b.get(), 1, 0, "one");
    Put(b.get(), 0, 1, nullptr);
    Put(b.get(), 1, 1, nullptr);
    Put(b.get(), 0, 2, "3");
    Put(b.get(), 1, 2, "three");
    b->rowsUsed = 3;
    // Rows 0 and 2 swap, the NULL middle row stays where it is, and the capacity of 4 is kept.
    ASSERT_EQ(RB_ReverseRows(b.get()), 0);
    EXPECT_EQ(b->rowsUsed, 3);
    EXPECT_EQ(b->rowsAllocated, 4);
    EXPECT_EQ(GetInt(b.get(), 0, 0), 3);
    EXPECT_EQ(Get(b.get(), 1, 0), "three");
    EXPECT_EQ(Get(b.get(), 0, 1), "<NULL>");
    EXPECT_EQ(Get(b.get(), 1, 1), "<NULL>");
    EXPECT_EQ(Get(b.get(), 1, 2), "one");
}

// ---------------------------------------------------------------- columns

TEST(RbColumns, DeleteFirstOfThree) {
    Block b({{VT_LONG, 4}, {VT_NTS, 4}, {VT_HEAP_TEXT, 16}}, 2);
    Put(b.get(), 0, 0, "1");
    Put(b.get(), 1, 0, "ab");
    Put(b.get(), 2, 0, "heap");
    b->rowsUsed = 1;
    // Deleting column 0 shifts the other two columns left.
    ASSERT_EQ(RB_DeleteColumn(b.get(), 0), 0);
    EXPECT_EQ(b->columnsUsed, 2);
    EXPECT_EQ(Get(b.get(), 0, 0), "ab");
    EXPECT_EQ(Get(b.get(), 1, 0), "heap");
    // The vacated slot 2 no longer owns storage.
    EXPECT_EQ(b->columns[2].data, nullptr);
    // Index 2 is now past columnsUsed 2.
    EXPECT_EQ(RB_DeleteColumn(b.get(), 2), 15);
    ValueType t;
    uint32_t w;
    ASSERT_EQ(RB_GetColumnInfo(b.get(), 1, &t, &w), 0);
    EXPECT_EQ(t, VT_HEAP_TEXT);
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(RB_GetColumnInfo(b.get(), 2, &t, &w), 15);
}

TEST(RbColumns, InsertedColumnHasStorageForTheWholeCapacity) {
    Block b({{VT_LONG, 4}}, 6);
    Put(b.get(), 0, 0, "1");
    b->rowsUsed = 1;
    // Inserting at 0 shifts the integer column to index 1, and the new column is NULL in the row
    // that already existed.
    ASSERT_EQ(RB_InsertColumn(b.get(), 0, VT_NTS, 8), 0);
    EXPECT_EQ(b->columnsUsed, 2);
    EXPECT_EQ(b->columnsAllocated, 2);
    EXPECT_EQ(Get(b.get(), 0, 0), "<NULL>");
    EXPECT_EQ(GetInt(b.get(), 1, 0), 1);
    // Appending up to the capacity writes into the new column too.
    Block one({{VT_NTS, 8}, {VT_LONG, 4}}, 1);
    Put(one.get(), 0, 0, "abc");
    Put(one.get(), 1, 0, "5");
    one->rowsUsed = 1;
    // Rows 1 to 5 reach the end of the capacity of 6 in the new column as well.
    for (int r = 1; r < 6; ++r) ASSERT_EQ(RB_CopyRow(b.get(), one.get(), r, 0, 0), 0);
    EXPECT_EQ(Get(b.get(), 0, 5), "abc");
    // Index 3 is past columnsUsed 2.
    EXPECT_EQ(RB_InsertColumn(b.get(), 3, VT_LONG, 4), 15);
}

TEST(RbColumns, CopyColumnDuplicatesValues) {
    Block t({{VT_LONG, 4}, {VT_HEAP_TEXT, 16}}, 3), s({{VT_HEAP_TEXT, 16}}, 2);
    Put(t.get(), 1, 0, "old0");
    Put(t.get(), 1, 1, "old1");
    t->rowsUsed = 2;
    Put(s.get(), 0, 0, "new0");
    Put(s.get(), 0, 1, nullptr);
    s->rowsUsed = 2;
    // Source column 0 replaces target column 1, whose heap values "old0" and "old1" are
    // overwritten.
    ASSERT_EQ(RB_CopyColumn(t.get(), s.get(), 1, 0), 0);
    EXPECT_EQ(Get(t.get(), 1, 0), "new0");
    // A NULL in the source becomes a NULL in the target.
    EXPECT_EQ(Get(t.get(), 1, 1), "<NULL>");
    EXPECT_NE(Heap(t.get(), 1, 0)->data, Heap(s.get(), 0, 0)->data);
    EXPECT_EQ(t->rowsAllocated, 3) << "the column keeps the block's capacity";
    // Target column 0 is VT_LONG, while the source column is VT_HEAP_TEXT.
    EXPECT_EQ(RB_CopyColumn(t.get(), s.get(), 0, 0), 15) << "type differs";
    EXPECT_EQ(RB_CopyColumn(t.get(), t.get(), 1, 1), 15) << "same column";
}

TEST(RbColumns, CopyColumnIntoEmptyTargetGrowsEveryColumn) {
    Block t({{VT_LONG, 4}, {VT_LONG, 4}}, 1), s({{VT_LONG, 4}}, 4);
    for (int r = 0; r < 4; ++r) Put(s.get(), 0, r, std::to_string(r).c_str());
    s->rowsUsed = 4;
    // The target has no rows and a capacity of 1; taking 4 rows from the source sets rowsUsed to 4
    // and grows both of its columns.
    ASSERT_EQ(RB_CopyColumn(t.get(), s.get(), 1, 0), 0);
    EXPECT_EQ(t->rowsUsed, 4);
    EXPECT_GE(t->rowsAllocated, 4);
    for (int r = 0; r < 4; ++r) {
        // The column that received no values reads NULL in every new row.
        EXPECT_EQ(Get(t.get(), 0, r), "<NULL>");
        EXPECT_EQ(GetInt(t.get(), 1, r), r);
    }
}

struct WidenCase {
    const char *what;
    ValueType type;
    uint32_t width;
    // Number of bytes, or of wide code units for wide types, that the column must hold after the
    // call.
    uint32_t size;
    ValueType newType;
    uint32_t newWidth;
};

TEST(RbWidenColumn, TypesAndWidths) {
    // The expected widths match a length prefix plus the size, rounded up to a multiple of four.
    // CHAR 4 at size 10 gives 4+10=14, so 16. BINARY at size 5 gives 9, so 12. TEXT2 at size 9
    // gives 2+9=11, so 12. Wide sizes count code units: WCHAR at size 10 gives 4+20=24, and WCHAR
    // 10 at size 4 keeps its 10-byte value, 4+10=14, so 16. NUL-terminated types add only the
    // terminator: NTS 11, WNTS 3*2+2=8.
    const WidenCase cases[] = {
        {"fixed text grows", VT_CHAR, 4, 10, VT_TEXT4, 16},
        {"fixed text big enough", VT_CHAR, 10, 10, VT_CHAR, 10},
        {"fixed binary grows", VT_BINARY, 3, 5, VT_BIN4, 12},
        {"fixed wide grows", VT_WCHAR, 4, 10, VT_WTEXT4, 24},
        {"fixed wide wider than the size", VT_WCHAR, 20, 4, VT_WCHAR, 20},
        {"fixed wide keeps its value", VT_WCHAR, 10, 4, VT_WTEXT4, 16},
        {"nts grows", VT_NTS, 5, 10, VT_NTS, 11},
        {"nts big enough", VT_NTS, 20, 10, VT_NTS, 20},
        {"text2 grows", VT_TEXT2, 4, 9, VT_TEXT2, 12},
        {"wide nts grows", VT_WNTS, 4, 3, VT_WNTS, 8},
        {"number unchanged", VT_LONG, 4, 100, VT_LONG, 4},
    };
    for (const WidenCase &c : cases) {
        Block b({{c.type, c.width}}, 2);
        // Each case widens a fresh one-column block of two rows with no rows in use.
        ASSERT_EQ(RB_WidenColumn(b.get(), 0, c.size), 0) << c.what;
        EXPECT_EQ(b->columns[0].valueType, c.newType) << c.what;
        EXPECT_EQ(b->columns[0].width, c.newWidth) << c.what;
    }
}

TEST(RbWidenColumn, FixedValuesMoveBehindALengthPrefix) {
    Block b({{VT_CHAR, 4}}, 3);
    Put(b.get(), 0, 0, nullptr);
    Put(b.get(), 0, 1, "abcd");
    b->rowsUsed = 2;
    // The VT_CHAR 4 column becomes length-prefixed; the NULL row stays NULL and "abcd" keeps its 4
    // bytes.
    ASSERT_EQ(RB_WidenColumn(b.get(), 0, 10), 0);
    EXPECT_EQ(Get(b.get(), 0, 0), "<NULL>");
    EXPECT_EQ(Get(b.get(), 0, 1), "abcd");
}

TEST(RbWidenColumn, FixedWideValueFitsItsNewCell) {
    Block b({{VT_WCHAR, 10}}, 1);
    PutWide(b.get(), 0, 0, u"abcde");
    b->rowsUsed = 1;
    // The cell holds 5 code units (10 bytes), more than the size of 4, and none of them is lost.
    ASSERT_EQ(RB_WidenColumn(b.get(), 0, 4), 0);
    EXPECT_EQ(Get(b.get(), 0, 0), std::string("a\0b\0c\0d\0e\0", 10));
}

TEST(RbWidenColumn, HeapValuesGetBlocksOfTheSize) {
    Block b({{VT_HEAP_TEXT, 16}}, 2);
    Put(b.get(), 0, 0, "ab");
    Put(b.get(), 0, 1, nullptr);
    b->rowsUsed = 2;
    ASSERT_EQ(RB_WidenColumn(b.get(), 0, 100), 0);
    EXPECT_EQ(Get(b.get(), 0, 0), "ab");
    // After widening, even the NULL row has a block.
    ASSERT_NE(Heap(b.get(), 0, 1)->data, nullptr);
    // Writing 100 bytes into row 0's block checks that it holds the full size and not just "ab".
    std::memset(Heap(b.get(), 0, 0)->data, 'z', 100);  // room for size bytes
}

TEST(RbGetCell, LengthsByTypeAndClipping) {
    Block b({{VT_TEXT2, 12}, {VT_NTS, 8}, {VT_LONG, 4}}, 2);
    Put(b.get(), 0, 0, "hello");
    Put(b.get(), 1, 0, "hi");
    Put(b.get(), 2, 0, "1");
    Put(b.get(), 0, 1, nullptr);
    b->rowsUsed = 2;
    char buf[16];
    uint32_t len = 3;
    // The arguments are row, then column; len 3 cuts the 5-byte "hello" to "hel".
    ASSERT_EQ(RB_GetCell(b.get(), 0, 0, buf, &len), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(std::string(buf, 3), "hel");
    len = 16;
    // Row 0, column 1 is the VT_NTS value "hi": 2 bytes, with no NUL counted.
    ASSERT_EQ(RB_GetCell(b.get(), 0, 1, buf, &len), 0);
    EXPECT_EQ(len, 2u);
    len = 16;
    // The integer cell reads as its 4 bytes.
    ASSERT_EQ(RB_GetCell(b.get(), 0, 2, buf, &len), 0);
    EXPECT_EQ(len, 4u);
    len = 16;
    // Row 1, column 0 is NULL and gives length 0.
    ASSERT_EQ(RB_GetCell(b.get(), 1, 0, buf, &len), 0);
    EXPECT_EQ(len, 0u) << "NULL";
    len = 0;
    // A null buffer with len 0 is accepted.
    EXPECT_EQ(RB_GetCell(b.get(), 0, 0, nullptr, &len), 0);
    len = 4;
    // Row 2 is past rowsUsed 2, and on the next line column 3 is past the three columns.
    EXPECT_EQ(RB_GetCell(b.get(), 2, 0, buf, &len), 15);
    EXPECT_EQ(RB_GetCell(b.get(), 0, 3, buf, &len), 15);
}

TEST(RbGetCell, CorruptLengthPrefixIsBoundedByTheCell) {
    Block b({{VT_TEXT4, 8}}, 1);
    uint32_t huge = 0x7FFFFFFF;
    // A length prefix far larger than the cell, with indicator 0 counting as a value.
    std::memcpy(Cell(b.get(), 0, 0), &huge, 4);
    b->columns[0].indicators[0] = 0;
    b->rowsUsed = 1;
    char buf[64];
    uint32_t len = sizeof buf;
    ASSERT_EQ(RB_GetCell(b.get(), 0, 0, buf, &len), 0);
    // An 8-byte VT_TEXT4 cell holds at most 4 bytes after its prefix, so the length is clipped to
    // 4.
    EXPECT_EQ(len, 4u);
}

TEST(RbTruncateValues, FixedTextBecomesPrefixedAndRowsStayInPlace) {
    Block b({{VT_CHAR, 10}, {VT_NTS, 11}, {VT_HEAP_TEXT, 16}, {VT_TEXT1, 11}, {VT_LONG, 4}}, 3);
    Put(b.get(), 0, 0, nullptr);
    Put(b.get(), 0, 1, "abcdefghij");
    Put(b.get(), 1, 1, "abcdefghij");
    Put(b.get(), 2, 1, "abcdefghij");
    Put(b.get(), 3, 1, "ab");
    Put(b.get(), 4, 1, "123456");
    b->rowsUsed = 2;
    // Every text value is cut to 3 bytes.
    ASSERT_EQ(RB_TruncateValues(b.get(), 3), 0);
    // VT_CHAR becomes VT_TEXT4, so the shortened value carries a length instead of padding.
    EXPECT_EQ(b->columns[0].valueType, VT_TEXT4);
    EXPECT_EQ(Get(b.get(), 0, 0), "<NULL>");
    EXPECT_EQ(Get(b.get(), 0, 1), "abc");
    EXPECT_EQ(Get(b.get(), 1, 1), "abc");
    EXPECT_EQ(Get(b.get(), 2, 1), "abc");
    // The heap buffer itself is cut and NUL-terminated.
    EXPECT_STREQ(Heap(b.get(), 2, 1)->data, "abc");
    // "ab" already fits in 3 bytes, and the integer column is left untouched.
    EXPECT_EQ(Get(b.get(), 3, 1), "ab");
    EXPECT_EQ(GetInt(b.get(), 4, 1), 123456);
}

TEST(RbWideToAnsi, ConvertsEveryWideTypeAndCountsBytes) {
    ASSERT_TRUE(CP_SetAnsiCodeset("UTF-8"));
    Block b({{VT_WCHAR, 8}, {VT_WNTS, 8}, {VT_HEAP_WTEXT, 16}, {VT_WTEXT4, 12}, {VT_LONG, 4}}, 2);
    PutWide(b.get(), 0, 0, u"abcd");
    PutWide(b.get(), 1, 0, u"ab");
    PutWide(b.get(), 2, 0, u"h\u00e9llo");
    PutWide(b.get(), 3, 0, u"\u00e9\u00e9");
    Put(b.get(), 4, 0, "9");
    b->columns[0].indicators[1] = RB_IND_NULL;
    b->columns[1].indicators[1] = RB_IND_NULL;
    b->columns[2].indicators[1] = RB_IND_NULL;
    b->columns[3].indicators[1] = RB_IND_NULL;
    b->rowsUsed = 2;
    // Each wide type becomes its narrow counterpart: fixed and NUL-terminated wide columns become
    // VT_NTS, heap wide text becomes heap text, and VT_WTEXT4 becomes VT_TEXT4.
    ASSERT_EQ(RB_WideToAnsi(b.get()), 0);
    EXPECT_EQ(b->columns[0].valueType, VT_NTS);
    EXPECT_EQ(b->columns[1].valueType, VT_NTS);
    EXPECT_EQ(b->columns[2].valueType, VT_HEAP_TEXT);
    EXPECT_EQ(b->columns[3].valueType, VT_TEXT4);
    // "abcd" is 4 bytes plus the NUL and fits in 8, so the width stays.
    EXPECT_EQ(b->columns[0].width, 8u);
    EXPECT_EQ(Get(b.get(), 0, 0), "abcd");
    EXPECT_EQ(Get(b.get(), 1, 0), "ab");
    EXPECT_EQ(Get(b.get(), 2, 0), "h\xc3\xa9llo");
    // The 5 code units become 6 bytes in UTF-8.
    EXPECT_EQ(Heap(b.get(), 2, 0)->length, 6u) << "length counts the bytes produced";
    EXPECT_EQ(Get(b.get(), 3, 0), "\xc3\xa9\xc3\xa9");
    EXPECT_EQ(Get(b.get(), 0, 1), "<NULL>");
    EXPECT_EQ(GetInt(b.get(), 4, 0), 9);
    // The code set is reset by hand because this test has no fixture.
    CP_SetAnsiCodeset(nullptr);
}

// Text that takes more bytes in the code page than in UTF-16 widens its
// column to the longest value instead of being cut; every row keeps its value.
TEST(RbWideToAnsi, TextThatNeedsMoreBytesWidensItsColumn) {
    ASSERT_TRUE(CP_SetAnsiCodeset("UTF-8"));
    // Four characters of three bytes each in cells of 8 and 12 bytes.
    const std::u16string euros = u"\u20ac\u20ac\u20ac\u20ac";
    const std::string utf8 = "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac";
    Block b({{VT_WCHAR, 8}, {VT_WTEXT4, 12}, {VT_WNTS, 10}}, 3);
    PutWide(b.get(), 0, 0, euros);
    PutWide(b.get(), 1, 0, euros);
    PutWide(b.get(), 2, 0, u"\u20ac");
    PutWide(b.get(), 0, 1, u"ab");
    PutWide(b.get(), 1, 1, u"\u20ac");
    PutWide(b.get(), 2, 1, u"\u4e2d\u4e2d\u4e2d\u4e2d");
    b->columns[0].indicators[2] = RB_IND_NULL;
    b->columns[1].indicators[2] = RB_IND_NULL;
    b->columns[2].indicators[2] = RB_IND_NULL;
    b->rowsUsed = 3;
    ASSERT_EQ(RB_WideToAnsi(b.get()), 0);
    EXPECT_EQ(b->columns[0].valueType, VT_NTS);
    EXPECT_EQ(b->columns[1].valueType, VT_TEXT4);
    EXPECT_EQ(b->columns[2].valueType, VT_NTS);
    EXPECT_EQ(b->columns[0].width, 13u) << "twelve bytes and the NUL";
    EXPECT_EQ(b->columns[1].width, 16u) << "the prefix and twelve bytes";
    // Column 2's longest value is row 1's four three-byte characters: 12 bytes plus the NUL.
    EXPECT_EQ(b->columns[2].width, 13u);
    EXPECT_EQ(Get(b.get(), 0, 0), utf8);
    EXPECT_EQ(Get(b.get(), 1, 0), utf8);
    EXPECT_EQ(Get(b.get(), 2, 0), "\xe2\x82\xac");
    // Short values keep their text in the widened cells.
    EXPECT_EQ(Get(b.get(), 0, 1), "ab");
    EXPECT_EQ(Get(b.get(), 1, 1), "\xe2\x82\xac");
    EXPECT_EQ(Get(b.get(), 2, 1), "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad");
    // NULL rows stay NULL after the conversion.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Get(b.get(), c, 2), "<NULL>");
    CP_SetAnsiCodeset(nullptr);
}

TEST(StrPairs, FreeClearsBoth) {
    StrPair p{strdup("a"), strdup("b")};
    // Frees both strings and nulls both pointers, so calling it again on the same pair or on a
    // null pair is accepted.
    StrPair_Free(&p);
    EXPECT_EQ(p.first, nullptr);
    EXPECT_EQ(p.second, nullptr);
    StrPair_Free(&p);
    StrPair_Free(nullptr);
}

// ---------------------------------------------------------------- typed values

TypedValue IntTv(uint16_t col, int16_t attr, int32_t v) {
    // Column 0 acts as the attribute's default in the override and dedup tests.
    TypedValue t{};
    t.column = col;
    t.attrId = attr;
    t.kind = TV_INT;
    t.value.integer = v;
    return t;
}

class OverrideTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TvOverrides is a map keyed by TV_Key of attribute and column, and TearDown hands it to
        // TV_OverridesFree.
        table = new TvOverrides;
        ASSERT_NE(table, nullptr);
    }
    void TearDown() override { TV_OverridesFree(table); }
    void Add(const TypedValue &tv)
    {
        uint32_t key = TV_Key(tv.attrId, tv.column);
        // insert_or_assign replaces any entry with the same key.
        ASSERT_NE(table->insert_or_assign(key, tv).first, table->end());
    }
    TvOverrides *table = nullptr;
};

TEST_F(OverrideTable, ColumnEntryBeforeDefault) {
    // A column 0 entry, which serves as the default for attribute 14.
    Add(IntTv(0, 14, 100));
    int32_t v = 0;
    // Column 3 has no entry of its own, so the default 100 answers.
    EXPECT_EQ(TV_Lookup(table, 14, 3, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 100);
    Add(IntTv(3, 14, 7));
    // A column's own entry takes precedence over the default.
    EXPECT_EQ(TV_Lookup(table, 14, 3, &v, nullptr, nullptr), 1);
    EXPECT_EQ(v, 7);
    // An unknown attribute or a null table yields 0.
    EXPECT_EQ(TV_Lookup(table, 15, 3, &v, nullptr, nullptr), 0);
    EXPECT_EQ(TV_Lookup(nullptr, 14, 3, &v, nullptr, nullptr), 0);
}

TEST_F(OverrideTable, KindsNeedTheirOutputs) {
    TypedValue t{};
    t.attrId = 20;
    t.kind = TV_TEXT;
    t.value.text = strdup("label");
    Add(t);
    TypedValue d{};
    d.attrId = 21;
    d.kind = TV_DOUBLE;
    d.value.dbl = 2.5;
    Add(d);
    int32_t i;
    const char *s = nullptr;
    double x = 0;
    // A text entry asked for through the integer output alone gives 0; lookups for columns 1 and 2
    // fall back to the column 0 entries.
    EXPECT_EQ(TV_Lookup(table, 20, 1, &i, nullptr, nullptr), 0);
    EXPECT_EQ(TV_Lookup(table, 20, 1, nullptr, &s, nullptr), 1);
    EXPECT_STREQ(s, "label");
    EXPECT_EQ(TV_Lookup(table, 21, 2, nullptr, nullptr, &x), 1);
    EXPECT_EQ(x, 2.5);
}

TEST(TypedValues, DedupKeepsDefaultsAndDifferingColumns) {
    const TypedValue in[] = {IntTv(0, 5, 2), IntTv(1, 5, 2), IntTv(2, 5, 3), IntTv(3, 5, 2)};
    int count = -1;
    TypedValue *out = nullptr;
    // With the last argument 1, column 0 is kept as the default, columns 1 and 3 equal it (2) and
    // are dropped, and column 2 differs (3) and is kept, giving 2 entries.
    ASSERT_EQ(TV_DedupCopy(4, in, &count, &out, 1), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(out[0].column, 0);
    EXPECT_EQ(out[0].value.integer, 2);
    EXPECT_EQ(out[1].column, 2);
    EXPECT_EQ(out[1].value.integer, 3);
    std::free(out);
}

TEST(TypedValues, DedupSkipsUnreportedAndRestartsPerAttribute) {
    const TypedValue in[] = {IntTv(0, 5, 1), IntTv(1, -5, 9), IntTv(1, 5, 1),
                             IntTv(1, 6, 1), IntTv(0, 7, 4), IntTv(2, 7, 4)};
    // The attribute -5 entry is skipped; for 5, column 1 matches the default; 6 has only column 1,
    // which is kept; for 7, column 2 matches the default 4. That makes three entries, counted with
    // a null array.
    EXPECT_EQ(TV_DedupFill(6, in, 0, nullptr, 1), 3);  // 5 default, 6 col 1, 7 default
    TypedValue out[2];
    // With room for 2 entries, it fills two.
    EXPECT_EQ(TV_DedupFill(6, in, 2, out, 1), 2) << "stops when the array is full";
    int count = 9;
    // The non-null dummy pointer shows that the call overwrites it with null when the input is
    // empty.
    TypedValue *arr = reinterpret_cast<TypedValue *>(1);
    EXPECT_EQ(TV_DedupCopy(0, in, &count, &arr, 1), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(arr, nullptr);
}

TEST(TypedValues, EqualAndCopyByKind) {
    TypedValue a{}, b{};
    a.kind = b.kind = TV_TEXT;
    a.value.text = strdup("x");
    b.value.text = strdup("x");
    // Texts compare by pointer: two buffers that both hold "x" are unequal, and an entry compared
    // with itself is equal.
    EXPECT_EQ(TV_Equal(&a, &b), 0) << "texts compare as objects";
    EXPECT_EQ(TV_Equal(&a, &a), 1);
    TypedValue c{};
    // The copy gets a text buffer of its own.
    ASSERT_EQ(TV_CopyValue(&c, &a, 2), 0);
    EXPECT_NE(c.value.text, a.value.text);
    EXPECT_STREQ(c.value.text, "x");
    TypedValue i1 = IntTv(0, 1, 4), i2 = IntTv(3, 1, 4);
    // Integers compare by value regardless of column.
    EXPECT_EQ(TV_Equal(&i1, &i2), 1);
    i2.kind = TV_DOUBLE;
    // Values of different kinds are unequal.
    EXPECT_EQ(TV_Equal(&i1, &i2), 0);
    TV_FreeValue(&a);
    TV_FreeValue(&b);
    TV_FreeValue(&c);
    // Freeing a value clears its text pointer.
    EXPECT_EQ(c.value.text, nullptr);
}

}  // namespace
