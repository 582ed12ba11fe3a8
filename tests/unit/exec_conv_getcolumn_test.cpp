// GetColumn: column checks, bookmarks, SQL_C_DEFAULT and SQL_ARD_TYPE, NULLs,
// every value type's cell layout, piecewise SQLGetData, long values and the
// output-parameter mode.
#include <cstdlib>
#include <map>
#include <string>

#include "exec/getcolumn.h"
#include "util/utf8.h"
#include "exec_conv_test_util.h"

namespace {

// Tests GetColumn, which reads one cell of a RowBlock into an application buffer described by a
// ColBindingHead. It works against a FakeHost that supplies column descriptions, descriptor
// records, bookmarks and long values handed out in pieces. Block builds and frees the row storage.
// GetColumnTest holds the context, a GetDataState, a 64-byte buffer filled with kGuard and an
// indicator preset to kNotWritten, so each test can see which bytes were written. The GetDataState
// carries the position in a value from one call to the next. NewFetch clears its column and row so
// the next read starts the value afresh. CellLayout feeds each value type's raw cell bytes to
// SQL_C_CHAR.
const ::testing::Environment *const kCodePage = ::testing::AddGlobalTestEnvironment(new Utf8CodePage);

// A block of columns with storage for `rows` rows, freed with the fixture.
struct Block {
    // Zero-initialised so RB_Free in the destructor sees a defined block even if a constructor
    // check fails.
    RowBlock rb{};

    // Each pair gives a column's value type and its element width in bytes. Widths are set before
    // RB_AllocRows is called, and rowsUsed is set to the full row count so every allocated row
    // counts as fetched.
    Block(std::initializer_list<std::pair<ValueType, uint32_t>> cols, int32_t rows)
    {
        EXPECT_EQ(RB_Init(&rb, static_cast<uint16_t>(cols.size())), 0);
        rb.columnsUsed = static_cast<uint16_t>(cols.size());
        int i = 0;
        for (auto &c : cols) {
            rb.columns[i].valueType = c.first;
            rb.columns[i].width = c.second;
            ++i;
        }
        EXPECT_EQ(RB_AllocRows(&rb, rows), 0);
        rb.rowsUsed = rows;
    }
    ~Block() { RB_Free(&rb); }

    // Stores raw element bytes (at most the width) and the indicator.
    void Set(uint16_t col, int32_t row, const void *bytes, size_t n, int16_t ind = RB_IND_VALUE)
    {
        // Columns are numbered from 1, like ODBC columns. A row's element starts at row times the
        // width; for example, row 1 of a 16-byte column starts at byte 16.
        RowBlockColumn &c = rb.columns[col - 1];
        std::memcpy(c.data + static_cast<size_t>(row) * c.width, bytes, n);
        c.indicators[row] = ind;
    }
    // The terminating NUL is copied as well, so the width must be at least the text length plus
    // one. For example, "abcdefghij" takes 11 of a 16-byte element.
    void SetText(uint16_t col, int32_t row, const std::string &s) { Set(col, row, s.c_str(), s.size() + 1); }
    void SetNull(uint16_t col, int32_t row) { rb.columns[col - 1].indicators[row] = RB_IND_NULL; }
    // Only the indicator is set; the cell's bytes are left alone, and the LongValue tests take the
    // value from FakeHost::FetchColValue.
    void SetLong(uint16_t col, int32_t row) { rb.columns[col - 1].indicators[row] = RB_IND_LONG; }
    // A heap cell: a malloc'd copy the block frees.
    void SetHeap(uint16_t col, int32_t row, const void *bytes, size_t n, uint32_t length)
    {
        // Two zero bytes after the copy end it as narrow text and as UTF-16 text. The length
        // stored beside the pointer is independent of n: the wide heap cell in HeapCells copies 8
        // bytes with a length of 4.
        char *copy = static_cast<char *>(std::malloc(n + 2));
        std::memcpy(copy, bytes, n);
        copy[n] = copy[n + 1] = 0;
        LongDataBuf buf{length, copy};
        Set(col, row, &buf, sizeof buf);
    }
};

// Only the SQL type, value type and decimal digits are set; every other ColDesc field stays zero.
ColDesc Desc(int32_t sqlType, ValueType vt, int16_t digits = 0)
{
    ColDesc d{};
    d.sqlType = sqlType;
    d.valueType = vt;
    d.decimalDigits = digits;
    return d;
}

// The concise type, precision and scale that DescRecord hands back for a descriptor record.
struct Record {
    int16_t concise;
    int16_t precision;
    int16_t scale;
};

// The statement as GetColumn sees it.
class FakeHost : public GetColumnHost {
public:
    // Handed out by ColDescs as a pointer into the vector, so it must not change while GetColumn
    // holds that pointer.
    std::vector<ColDesc> descs;
    // Any nonzero value makes ColDescs fail with that code.
    int colDescErr = 0;
    // Counts ColDescs calls, so OutputParameterMode can show that output-parameter mode never asks
    // for column descriptions.
    int colDescCalls = 0;
    // Keyed by the apd flag and the column: {false, n} is an ARD record and {true, n} an APD
    // record. A missing key makes DescRecord return false.
    std::map<std::pair<bool, uint16_t>, Record> records;
    int bookmarkErr = 0;
    // The bookmark of row r is firstBookmark + r, so row 0 gives 11 and row 2 gives 13, the values
    // Bookmarks checks.
    int32_t firstBookmark = 11;
    // The long value the back end holds back, handed out in pieces.
    std::string longValue;
    ValueType longType = VT_NTS;
    bool longIsNull = false;
    // The offset in longValue where the next piece starts; it only grows, so a value can be read
    // through once per FakeHost.
    size_t longPos = 0;
    // The current piece lives here, and gd->value points into it, so the piece stays valid until
    // the next FetchColValue replaces it.
    std::string piece;
    int freeCalls = 0;

    int ColDescs(const ColDesc **d, uint16_t *count) override
    {
        ++colDescCalls;
        if (colDescErr)
            return colDescErr;
        *d = descs.data();
        *count = static_cast<uint16_t>(descs.size());
        return 0;
    }
    bool DescRecord(bool apd, uint16_t column, int16_t *concise, int16_t *precision, int16_t *scale) override
    {
        auto it = records.find({apd, column});
        if (it == records.end())
            return false;
        *concise = it->second.concise;
        *precision = it->second.precision;
        *scale = it->second.scale;
        return true;
    }
    int BookmarkGet(uint32_t row, int32_t *bookmark) override
    {
        if (bookmarkErr)
            return bookmarkErr;
        *bookmark = firstBookmark + static_cast<int32_t>(row);
        return 0;
    }
    // Each call first releases the previous piece and then cuts the next one. For example, with
    // longValue "abcdefghij" and a pieceSize of 4, the first call sets value to "abcd", pieceLen
    // to 4 and total to 10, and moves longPos to 4.
    int FetchColValue(GetDataState *gd, int64_t pieceSize) override
    {
        FreeColValue(gd);
        // A NULL long value is reported as total -1 with ERR_NO_DATA_FOUND; LongValueNull expects
        // that to become SQL_NULL_DATA.
        if (longIsNull) {
            gd->total = -1;
            return ERR_NO_DATA_FOUND;
        }
        // Once every byte has been handed out there is nothing more, which the piece loops see as
        // SQL_NO_DATA.
        if (longPos >= longValue.size())
            return ERR_NO_DATA_FOUND;
        size_t n = std::min(static_cast<size_t>(pieceSize), longValue.size() - longPos);
        piece = longValue.substr(longPos, n);
        longPos += n;
        gd->value = piece.data();
        gd->pieceLen = static_cast<uint32_t>(n);
        gd->valueType = longType;
        // The whole value's length, not what remains; it is the same on every piece.
        gd->total = static_cast<int32_t>(longValue.size());
        gd->ownsValue = 1;
        return 0;
    }
    // Only the GetDataState is cleared; the bytes stay in piece, which FakeHost owns.
    void FreeColValue(GetDataState *gd) override
    {
        ++freeCalls;
        gd->value = nullptr;
        gd->ownsValue = 0;
    }
};

// Each test gets a fresh host, state, buffer and indicator, because gtest builds a new fixture per
// test.
class GetColumnTest : public ::testing::Test {
protected:
    FakeHost host;
    GetDataState gd{};
    int32_t err = 0;
    // Starts at ODBC version 3 with every flag false; tests switch flags through ctx by name.
    GetColumnCtx ctx{&err, &gd, &host, 3, false, false, false, false, false};
    // Every byte starts as kGuard, so a comparison against kGuard shows a byte was not written.
    Bytes buf = Bytes(64, kGuard);
    // kNotWritten lets a test tell an untouched indicator from one GetColumn set.
    SQLLEN ind = kNotWritten;

    ColBindingHead Binding(uint16_t col, int16_t cType, SQLLEN bufLen)
    {
        // The last two pointers both point at ind, so the length and the indicator land in one
        // variable and the later of the two writes is what a test sees.
        return ColBindingHead{col, cType, 0, buf.data(), bufLen, &ind, &ind};
    }
    SQLRETURN Get(const Block &b, uint32_t row, ColBindingHead &binding)
    {
        return GetColumn(ctx, row, &binding, &b.rb);
    }
    // Reads up to the first NUL, so it is only meaningful after a text conversion that terminated
    // its output.
    std::string Text() const { return std::string(reinterpret_cast<const char *>(buf.data())); }
    // Clearing the remembered column and row makes the next Get start the value from its beginning
    // instead of continuing or reporting SQL_NO_DATA.
    void NewFetch()
    {
        gd.column = 0;
        gd.row = 0;
    }
};

// Column 0 without bookmarks and column 2 past the single described column are both S1002. A null
// RowBlock is refused with SQL_ERROR.
TEST_F(GetColumnTest, ColumnOutOfRange)
{
    Block b({{VT_NTS, 8}}, 1);
    host.descs = {Desc(SQL_VARCHAR, VT_NTS)};
    ColBindingHead bm = Binding(0, SQL_C_BINARY, 8);
    EXPECT_EQ(Get(b, 0, bm), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "S1002");
    ColBindingHead past = Binding(2, SQL_C_CHAR, 8);
    EXPECT_EQ(Get(b, 0, past), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "S1002");
    EXPECT_EQ(GetColumn(ctx, 0, &past, nullptr), SQL_ERROR);
}

// With bookmarks on, column 0 accepts only binary targets: SQL_C_BINARY and SQL_C_UBIGINT are
// accepted, while SQL_C_LONG, SQL_C_ULONG and SQL_C_CHAR are 07006. Row 2 gives the 8-byte value
// 13 (11 + 2), and the guard at byte 8 shows nothing was written past it.
TEST_F(GetColumnTest, Bookmarks)
{
    Block b({{VT_NTS, 8}}, 3);
    ctx.useBookmarks = true;
    for (int16_t bad : {SQL_C_LONG, SQL_C_ULONG, SQL_C_CHAR}) {
        ColBindingHead bm = Binding(0, bad, 8);
        EXPECT_EQ(Get(b, 0, bm), SQL_ERROR);
        EXPECT_EQ(StateOf(err), "07006");
    }
    ColBindingHead bm = Binding(0, SQL_C_BINARY, 8);
    EXPECT_EQ(Get(b, 2, bm), SQL_SUCCESS);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), Val<int64_t>(13));
    EXPECT_EQ(ind, 8);
    EXPECT_EQ(buf[8], kGuard);

    // A buffer length of 0 is accepted for SQL_C_UBIGINT, whose size is fixed at 8 bytes.
    ColBindingHead ub = Binding(0, SQL_C_UBIGINT, 0);
    EXPECT_EQ(Get(b, 0, ub), SQL_SUCCESS);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), Val<int64_t>(11));

    // A binary target shorter than the bookmark takes its first bytes
    // (01004, the whole length reported) and nothing past its end.
    std::fill(buf.begin(), buf.end(), kGuard);
    // With 4 bytes of room, only the first 4 bytes of the 8-byte bookmark are copied, and ind
    // still reports 8.
    ColBindingHead shortBm = Binding(0, SQL_C_BINARY, 4);
    EXPECT_EQ(Get(b, 0, shortBm), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StateOf(err), "01004");
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), Val<int32_t>(11));
    EXPECT_EQ(ind, 8);
    EXPECT_EQ(buf[4], kGuard);

    ColBindingHead nullData = Binding(0, SQL_C_BINARY, 8);
    nullData.data = nullptr;
    EXPECT_EQ(Get(b, 0, nullData), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "S1009");

    // A host bookmark failure of ERR_NOT_CAPABLE surfaces as S1C00.
    host.bookmarkErr = ERR_NOT_CAPABLE;
    EXPECT_EQ(Get(b, 0, bm), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "S1C00");
}

// Row 1 of a 1-row block is past rowsUsed and gives 24000, yet ind has already been set to 0.
// Casting -1 to uint32_t gives 4294967295, which must be refused the same way rather than wrapping
// to a valid row.
TEST_F(GetColumnTest, RowOutOfRangeAfterIndicator)
{
    Block b({{VT_LONG, 4}}, 1);
    host.descs = {Desc(SQL_INTEGER, VT_LONG)};
    ColBindingHead c = Binding(1, SQL_C_LONG, 4);
    EXPECT_EQ(Get(b, 1, c), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "24000");
    EXPECT_EQ(ind, 0);
    EXPECT_EQ(Get(b, static_cast<uint32_t>(-1), c), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "24000");
}

// SQL_C_DEFAULT on an INTEGER column writes the 4-byte integer and also stores 4 into the
// binding's bufferLength, which the test reads back from c.
TEST_F(GetColumnTest, DefaultCType)
{
    Block b({{VT_LONG, 4}, {VT_WNTS, 16}}, 1);
    host.descs = {Desc(SQL_INTEGER, VT_LONG), Desc(SQL_WVARCHAR, VT_WNTS)};
    int32_t v = 77;
    b.Set(1, 0, &v, 4);
    std::u16string w = u"h\u00e9";
    b.Set(2, 0, w.c_str(), (w.size() + 1) * 2);

    ColBindingHead c = Binding(1, SQL_C_DEFAULT, 0);
    EXPECT_EQ(Get(b, 0, c), SQL_SUCCESS);
    EXPECT_EQ(c.bufferLength, 4);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 4), Val<int32_t>(77));

    // ODBC 2: a wide column with SQL_C_DEFAULT is narrow text.
    ctx.odbcVersion = 2;
    // Under ODBC 2 a wide column read with SQL_C_DEFAULT comes out as narrow UTF-8 text. After
    // switching to ODBC 3, NewFetch is needed because the same cell was already read in full.
    ColBindingHead wc = Binding(2, SQL_C_DEFAULT, 20);
    EXPECT_EQ(Get(b, 0, wc), SQL_SUCCESS);
    EXPECT_EQ(Text(), "h\xC3\xA9");
    ctx.odbcVersion = 3;
    NewFetch();
    EXPECT_EQ(Get(b, 0, wc), SQL_SUCCESS);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 6), Wtxt(w));
}

// A 4-byte buffer holds 3 characters plus a NUL per call. ind reports the bytes that remained
// before each call: 10, 7, 4, 1. The fifth call returns SQL_NO_DATA.
TEST_F(GetColumnTest, PiecewiseText)
{
    Block b({{VT_NTS, 16}}, 1);
    host.descs = {Desc(SQL_VARCHAR, VT_NTS)};
    b.SetText(1, 0, "abcdefghij");
    struct Step {
        const char *text;
        SQLLEN octet;
        SQLRETURN rc;
    } steps[] = {{"abc", 10, SQL_SUCCESS_WITH_INFO},
                 {"def", 7, SQL_SUCCESS_WITH_INFO},
                 {"ghi", 4, SQL_SUCCESS_WITH_INFO},
                 {"j", 1, SQL_SUCCESS}};
    ColBindingHead c = Binding(1, SQL_C_CHAR, 4);
    for (const Step &s : steps) {
        EXPECT_EQ(Get(b, 0, c), s.rc);
        EXPECT_EQ(Text(), s.text);
        EXPECT_EQ(ind, s.octet);
    }
    EXPECT_EQ(Get(b, 0, c), SQL_NO_DATA);
}

// After a partial read, asking for the same cell as SQL_C_BINARY gives SQL_NO_DATA without moving
// the position. SQL_C_DEFAULT, which is SQL_C_CHAR for a VARCHAR column, then continues with
// "def".
TEST_F(GetColumnTest, PiecewiseSwitchingCType)
{
    Block b({{VT_NTS, 16}}, 2);
    host.descs = {Desc(SQL_VARCHAR, VT_NTS)};
    b.SetText(1, 0, "abcdefghij");
    b.SetText(1, 1, "xyz");
    ColBindingHead c = Binding(1, SQL_C_CHAR, 4);
    EXPECT_EQ(Get(b, 0, c), SQL_SUCCESS_WITH_INFO);
    ColBindingHead other = Binding(1, SQL_C_BINARY, 4);
    EXPECT_EQ(Get(b, 0, other), SQL_NO_DATA);
    ColBindingHead dflt = Binding(1, SQL_C_DEFAULT, 4);
    EXPECT_EQ(Get(b, 0, dflt), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Text(), "def");
    // Another row starts afresh.
    EXPECT_EQ(Get(b, 1, c), SQL_SUCCESS);
    EXPECT_EQ(Text(), "xyz");
}

// Pieces of UTF-8 text end between characters and add up to the value.
TEST_F(GetColumnTest, PiecewiseNeverSplitsUtf8)
{
    const std::string value = "ab\xE2\x82\xAC" "c\xC3\xA9" "d";  // a b € c é d
    Block b({{VT_NTS, 32}}, 1);
    host.descs = {Desc(SQL_VARCHAR, VT_NTS)};
    b.SetText(1, 0, value);
    // With narrowUtf8 set, the narrow cell is taken as UTF-8, so pieces must not split its
    // multi-byte characters.
    ctx.narrowUtf8 = true;
    ColBindingHead c = Binding(1, SQL_C_CHAR, 4);
    std::string joined;
    SQLRETURN rc;
    int calls = 0;
    // The call limit of 20 stops the loop if GetColumn never reaches SQL_NO_DATA.
    while ((rc = Get(b, 0, c)) != SQL_NO_DATA && calls++ < 20) {
        ASSERT_NE(rc, SQL_ERROR);
        std::string p = Text();
        ASSERT_FALSE(p.empty());
        // A byte whose top two bits are 10 is a UTF-8 continuation byte, so a piece starting with
        // one would begin mid-character.
        ASSERT_NE(static_cast<unsigned char>(p[0]) & 0xC0, 0x80) << "piece starts inside a character";
        joined += p;
    }
    EXPECT_EQ(joined, value);
}

TEST_F(GetColumnTest, PiecewiseWideAndBinary)
{
    // The binary column is exactly 3 bytes wide, so its element holds the three bytes with no
    // terminator.
    Block b({{VT_WNTS, 16}, {VT_BINARY, 3}}, 1);
    host.descs = {Desc(SQL_WVARCHAR, VT_WNTS), Desc(SQL_BINARY, VT_BINARY)};
    std::u16string w = u"hello";
    b.Set(1, 0, w.c_str(), (w.size() + 1) * 2);
    uint8_t bytes[] = {1, 2, 0xAB};
    b.Set(2, 0, bytes, 3);

    // 6 bytes hold two UTF-16 units plus a two-byte terminator, so "hello" arrives as "he", "ll",
    // "o".
    ColBindingHead wc = Binding(1, SQL_C_WCHAR, 6);
    const char16_t *expect[] = {u"he", u"ll", u"o"};
    for (const char16_t *e : expect) {
        EXPECT_NE(Get(b, 0, wc), SQL_ERROR);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>((std::u16string(e).size() + 1) * 2)),
                  Wtxt(e));
    }
    EXPECT_EQ(Get(b, 0, wc), SQL_NO_DATA);

    // Binary read as SQL_C_CHAR gives two hex digits per byte. A 3-byte buffer has room for one
    // byte's digits plus the NUL, so each call yields one byte.
    ColBindingHead hex = Binding(2, SQL_C_CHAR, 3);
    for (const char *e : {"01", "02", "AB"}) {
        EXPECT_NE(Get(b, 0, hex), SQL_ERROR);
        EXPECT_EQ(Text(), e);
    }
    EXPECT_EQ(Get(b, 0, hex), SQL_NO_DATA);
}

// A text as UTF-8, as UTF-16 and in a code set.
std::u16string Utf16(const std::string &utf8)
{
    // size + 1 units is enough, because UTF-8 never needs fewer bytes than UTF-16 needs units for
    // the same text. The string is then cut to the count the converter returns.
    std::u16string w(utf8.size() + 1, u'\0');
    w.resize(static_cast<size_t>(UTF8_ToWide(utf8.c_str(), w.data(), static_cast<int64_t>(w.size()))));
    return w;
}

std::string InCodeSet(const std::u16string &w)
{
    // Four bytes per UTF-16 unit, plus one, leaves room for the longest code-set form tried here.
    // A result of zero or less gives an empty string.
    std::string out(w.size() * 4 + 1, '\0');
    const int64_t n = CP_WideToAnsiExact(w.data(), static_cast<int64_t>(w.size()), out.data(),
                                         static_cast<int64_t>(out.size()), nullptr);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// SQLGetData's pieces of text fill the buffer to its last byte (SQL_C_CHAR)
// or unit (SQL_C_WCHAR, an odd length rounded down), buffers of 2 to 9
// bytes or units, a character of 1 to 4
// bytes or a surrogate pair split across two pieces wherever the buffer ends,
// each piece reporting what remains; joined they are the text in the
// target's form.  Narrow values in UTF-8 and in the code set, wide values;
// UTF-8 and GB18030 (characters of 1 to 4 bytes) as the code set.
TEST_F(GetColumnTest, PiecesFillTheBufferAndJoinToTheText)
{
    // Characters of 2, 3 and 4 UTF-8 bytes; the 4-byte ones are surrogate pairs in UTF-16, so
    // piece ends fall inside every kind of character.
    const std::string chars = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9Ez\xF0\x9D\x84\x9E\xF0\x9D\x84\x9E" "b";  // é€𝄞z𝄞𝄞b
    for (const char *codeset : {"UTF-8", "GB18030"}) {
        ASSERT_TRUE(CP_SetAnsiCodeset(codeset));
        // 0 to 3 leading 'a's shift every character's offset, so each buffer length meets each
        // character at a different point.
        for (int lead = 0; lead < 4; ++lead) {
            const std::string text = std::string(static_cast<size_t>(lead), 'a') + chars;
            const std::u16string wide = Utf16(text);
            const std::string narrow = InCodeSet(wide);
            struct Source {
                const char *name;
                ValueType vt;
                bool utf8;
            } sources[] = {{"utf8", VT_NTS, true}, {"codeset", VT_NTS, false}, {"wide", VT_WNTS, false}};
            for (const Source &src : sources) {
                for (int16_t cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
                    const int unit = cType == SQL_C_WCHAR ? 2 : 1;
                    const std::string whole = cType == SQL_C_WCHAR
                                                  ? std::string(reinterpret_cast<const char *>(wide.data()), wide.size() * 2)
                                                  : narrow;
                    // 2 to 9 bytes, or 2 to 9 units with an odd byte or none.
                    for (SQLLEN len = 2 * unit; len <= 9 * unit + unit - 1; ++len) {
                        SCOPED_TRACE(std::string(codeset) + " " + src.name + " lead " + std::to_string(lead) +
                                     (cType == SQL_C_WCHAR ? " wchar " : " char ") + std::to_string(len));
                        Block b({{src.vt, 128}}, 1);
                        host.descs = {Desc(src.vt == VT_WNTS ? SQL_WVARCHAR : SQL_VARCHAR, src.vt)};
                        if (src.vt == VT_WNTS)
                            b.Set(1, 0, wide.c_str(), (wide.size() + 1) * 2);
                        else
                            b.SetText(1, 0, src.utf8 ? text : narrow);
                        // Only the "utf8" source has narrowUtf8 set; the "codeset" source holds
                        // the text converted to the active code set, so the two narrow sources
                        // test both readings.
                        ctx.narrowUtf8 = src.utf8;
                        ctx.pieces = true;
                        NewFetch();
                        ColBindingHead c = Binding(1, cType, len);
                        // The data bytes a piece fills before its terminator: one unit less than
                        // fits. For example, SQL_C_WCHAR with len 7 gives 7 / 2 = 3 units, minus
                        // 1, so 2 units or 4 bytes; SQL_C_CHAR with len 5 gives 4 bytes.
                        const size_t room = static_cast<size_t>(len / unit - 1) * static_cast<size_t>(unit);
                        std::string joined;
                        SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
                        for (int calls = 0; rc == SQL_SUCCESS_WITH_INFO && calls < 64; ++calls) {
                            std::fill(buf.begin(), buf.end(), kGuard);
                            rc = Get(b, 0, c);
                            ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << StateOf(err);
                            // Each call's ind must equal the bytes of the whole target-form text
                            // not yet joined.
                            EXPECT_EQ(ind, static_cast<SQLLEN>(whole.size() - joined.size()));
                            // A SQL_SUCCESS piece is the rest of the text. Every
                            // SQL_SUCCESS_WITH_INFO piece must fill room exactly, even when that
                            // splits a character.
                            const size_t got = rc == SQL_SUCCESS ? whole.size() - joined.size() : room;
                            joined.append(reinterpret_cast<const char *>(buf.data()), got);
                            // The terminator is one unit wide: one zero byte for SQL_C_CHAR, two
                            // for SQL_C_WCHAR.
                            for (int k = 0; k < unit; ++k)
                                EXPECT_EQ(buf[got + static_cast<size_t>(k)], 0) << "terminator";
                            // The byte just past the stated buffer length must keep its guard
                            // value.
                            EXPECT_EQ(buf[static_cast<size_t>(len)], kGuard);
                        }
                        EXPECT_EQ(rc, SQL_SUCCESS);
                        EXPECT_EQ(joined, whole);
                        EXPECT_EQ(Get(b, 0, c), SQL_NO_DATA);
                    }
                }
            }
        }
    }
    // Restores UTF-8 as the code set so later tests do not inherit GB18030.
    CP_SetAnsiCodeset("UTF-8");
}

// A character the code set lacks is refused with 22P05 (never a '?'),
// read as SQL_C_CHAR in pieces or bound, from UTF-8 and from UTF-16 values;
// the characters it has convert.
TEST_F(GetColumnTest, CharacterTheCodeSetLacks)
{
    // ISO-8859-1 has é but no euro sign, so row 0 ("a€b") must fail and row 1 ("aéb") must
    // convert.
    ASSERT_TRUE(CP_SetAnsiCodeset("ISO-8859-1"));
    const std::string euro = "a\xE2\x82\xAC" "b", eacute = "a\xC3\xA9" "b";
    for (bool pieces : {true, false}) {
        for (ValueType vt : {VT_NTS, VT_WNTS}) {
            SCOPED_TRACE(std::to_string(vt) + (pieces ? " pieces" : " bound"));
            Block b({{vt, 32}}, 2);
            host.descs = {Desc(vt == VT_WNTS ? SQL_WVARCHAR : SQL_VARCHAR, vt)};
            const std::u16string we = Utf16(euro), wa = Utf16(eacute);
            if (vt == VT_WNTS) {
                b.Set(1, 0, we.c_str(), (we.size() + 1) * 2);
                b.Set(1, 1, wa.c_str(), (wa.size() + 1) * 2);
            } else {
                b.SetText(1, 0, euro);
                b.SetText(1, 1, eacute);
            }
            ctx.narrowUtf8 = true;
            ctx.pieces = pieces;
            // Both a 2-byte buffer, which could take just the 'a', and a 32-byte buffer, which
            // holds the whole text, must fail. The refusal does not depend on where the buffer
            // ends.
            for (SQLLEN len : {SQLLEN{2}, SQLLEN{32}}) {
                NewFetch();
                err = 0;
                ColBindingHead c = Binding(1, SQL_C_CHAR, len);
                EXPECT_EQ(Get(b, 0, c), SQL_ERROR);
                EXPECT_EQ(StateOf(err), "22P05");
            }
            NewFetch();
            ColBindingHead c = Binding(1, SQL_C_CHAR, 32);
            EXPECT_EQ(Get(b, 1, c), SQL_SUCCESS);
            EXPECT_EQ(Text(), "a\xE9" "b");
            // A wide target has no code-set limit, so the same row 0 converts fully to UTF-16.
            ColBindingHead w = Binding(1, SQL_C_WCHAR, 32);
            NewFetch();
            EXPECT_EQ(Get(b, 0, w), SQL_SUCCESS);
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), Wtxt(u"a\u20ACb"));
        }
    }
    CP_SetAnsiCodeset("UTF-8");
}

// A NULL writes SQL_NULL_DATA into the indicator and nothing into the
// target, whatever its C type and buffer length; without an indicator it is
// 22002.
TEST_F(GetColumnTest, NullValues)
{
    // Every listed C type, including zero and undersized buffer lengths, must report SQL_NULL_DATA
    // and leave all 64 buffer bytes at kGuard.
    Block b({{VT_LONG, 4}, {VT_NTS, 16}}, 1);
    host.descs = {Desc(SQL_INTEGER, VT_LONG), Desc(SQL_VARCHAR, VT_NTS)};
    b.SetNull(1, 0);
    b.SetNull(2, 0);
    const struct {
        uint16_t col;
        int16_t cType;
        SQLLEN bufLen;
    } cases[] = {
        {1, SQL_C_LONG, 4},
        {1, SQL_C_BIT, 20},
        {1, SQL_C_DOUBLE, 2},
        {1, SQL_C_NUMERIC, 0},
        {1, SQL_C_DEFAULT, 0},
        {2, SQL_C_CHAR, 64},
        {2, SQL_C_WCHAR, 64},
        {2, SQL_C_BINARY, 64},
        {2, SQL_C_GUID, 24},
        {2, SQL_C_TYPE_TIMESTAMP, 0},
        {2, SQL_C_TIME, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(CTypeName(c.cType));
        NewFetch();
        buf.assign(buf.size(), kGuard);
        ind = kNotWritten;
        ColBindingHead t = Binding(c.col, c.cType, c.bufLen);
        EXPECT_EQ(Get(b, 0, t), SQL_SUCCESS);
        EXPECT_EQ(ind, SQL_NULL_DATA);
        EXPECT_EQ(buf, Bytes(buf.size(), kGuard)) << "the target was written";
    }

    // With no indicator pointer, a NULL has nowhere to be reported, so the read fails with 22002.
    ColBindingHead noInd = Binding(1, SQL_C_LONG, 4);
    noInd.indicatorPtr = nullptr;
    NewFetch();
    EXPECT_EQ(Get(b, 0, noInd), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "22002");
}

// A BIGINT read as binary is its 8-byte integer and respects the buffer.
TEST_F(GetColumnTest, BigintAsBinary)
{
    // A BIGINT column held as text is read as SQL_C_BINARY by parsing it into an 8-byte integer. A
    // 4-byte buffer is refused with 22003, and no byte is written.
    Block b({{VT_NTS, 24}}, 1);
    host.descs = {Desc(SQL_BIGINT, VT_NTS)};
    b.SetText(1, 0, "-1234567890123");
    ColBindingHead c = Binding(1, SQL_C_BINARY, 8);
    EXPECT_EQ(Get(b, 0, c), SQL_SUCCESS);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), Val<int64_t>(-1234567890123LL));
    EXPECT_EQ(ind, 8);

    std::fill(buf.begin(), buf.end(), kGuard);
    NewFetch();
    ColBindingHead small = Binding(1, SQL_C_BINARY, 4);
    EXPECT_EQ(Get(b, 0, small), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "22003");
    EXPECT_EQ(buf[0], kGuard);
}

TEST_F(GetColumnTest, ArdTypeAndNumeric)
{
    Block b({{VT_NTS, 16}}, 1);
    host.descs = {Desc(SQL_DECIMAL, VT_NTS)};
    b.SetText(1, 0, "12.5");
    // SQL_ARD_TYPE takes its C type, precision and scale from the ARD record of column 1 (apd
    // false): here SQL_C_NUMERIC with precision 5 and scale 2.
    host.records[{false, 1}] = {SQL_C_NUMERIC, 5, 2};
    ColBindingHead ard = Binding(1, SQL_ARD_TYPE, 19);
    EXPECT_EQ(Get(b, 0, ard), SQL_SUCCESS);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 19), Val(Numeric(5, 2, 1, 1250)));

    // SQL_C_NUMERIC without a record: precision from the digits, scale 0.
    host.records.clear();
    NewFetch();
    ColBindingHead num = Binding(1, SQL_C_NUMERIC, 19);
    // At scale 0 the ".5" of "12.5" is dropped, which is why this read returns 01S07 with
    // SQL_SUCCESS_WITH_INFO.
    EXPECT_EQ(Get(b, 0, num), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StateOf(err), "01S07");
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 19), Val(Numeric(3, 0, 1, 12)));

    // With the records cleared, SQL_ARD_TYPE has no record to read and fails with 07009.
    NewFetch();
    EXPECT_EQ(Get(b, 0, ard), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "07009");
}

TEST_F(GetColumnTest, OutputParameterMode)
{
    Block b({{VT_TIMESTAMP, 16}, {VT_NTS, 16}}, 1);
    TIMESTAMP_STRUCT ts{2024, 1, 2, 3, 4, 5, 120000000};
    b.Set(1, 0, &ts, sizeof ts);
    b.SetText(2, 0, "3.25");
    // ColDescs would fail, so the successful reads below show that this mode does not consult the
    // column descriptions.
    host.colDescErr = ERR_GENERAL;  // never asked in deferred mode
    host.records[{true, 2}] = {SQL_C_NUMERIC, 10, 1};
    ctx.deferredOutParams = true;
    ctx.outParam = true;

    // err starts at ERR_OUTPUT_PARAMS_PENDING and must be 0 after a successful read.
    err = ERR_OUTPUT_PARAMS_PENDING;
    ColBindingHead c = Binding(1, SQL_C_CHAR, 40);
    // Two decimal digits cut the fraction 120000000 to ".12" in the text.
    c.decimalDigits = 2;
    EXPECT_EQ(Get(b, 0, c), SQL_SUCCESS);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Text(), "2024-01-02 03:04:05.12");
    EXPECT_EQ(host.colDescCalls, 0);

    err = ERR_OUTPUT_PARAMS_PENDING;
    ColBindingHead n = Binding(2, SQL_C_NUMERIC, 19);
    EXPECT_EQ(Get(b, 0, n), SQL_SUCCESS_WITH_INFO);  // the APD's scale 1 cuts a digit
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 19), Val(Numeric(10, 1, 1, 32)));

    // Outside that mode the column descriptions are read and their failure reported.
    ctx.outParam = false;
    NewFetch();
    EXPECT_EQ(Get(b, 0, c), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "S1000");
}

TEST_F(GetColumnTest, RefusedCells)
{
    // Column 3 declares VT_LONG with a 2-byte element, narrower than the 4 bytes a long needs.
    Block b({{VT_BYTE, 1}, {VT_NTS, 8}, {VT_LONG, 2}}, 1);
    host.descs = {Desc(SQL_TINYINT, VT_BYTE), Desc(SQL_VARCHAR, VT_NTS), Desc(SQL_INTEGER, VT_LONG)};
    uint8_t z = 0;
    b.Set(1, 0, &z, 1);
    b.SetText(2, 0, "x");
    b.Set(3, 0, &z, 1);
    ColBindingHead c = Binding(1, SQL_C_CHAR, 8);
    // This test expects a TINYINT cell read as SQL_C_CHAR to be refused with 07006.
    EXPECT_EQ(Get(b, 0, c), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "07006");

    ColBindingHead nodata = Binding(2, SQL_C_CHAR, 8);
    nodata.data = nullptr;
    EXPECT_EQ(Get(b, 0, nodata), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "S1009");

    // An element too narrow for its value type is refused, not over-read.
    ColBindingHead narrow = Binding(3, SQL_C_LONG, 4);
    EXPECT_EQ(Get(b, 0, narrow), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "S1000");
}

// The cell is marked long, so the value comes from FakeHost. A 5-byte buffer takes 4 characters
// plus the NUL, ind reports 10, 6, 2, and the fourth call is SQL_NO_DATA.
TEST_F(GetColumnTest, LongValuePieces)
{
    Block b({{VT_NTS, 8}}, 1);
    host.descs = {Desc(SQL_LONGVARCHAR, VT_NTS)};
    b.SetLong(1, 0);
    host.longValue = "abcdefghij";
    ColBindingHead c = Binding(1, SQL_C_CHAR, 5);
    struct Step {
        const char *text;
        SQLLEN octet;
        SQLRETURN rc;
    } steps[] = {{"abcd", 10, SQL_SUCCESS_WITH_INFO}, {"efgh", 6, SQL_SUCCESS_WITH_INFO}, {"ij", 2, SQL_SUCCESS}};
    for (const Step &s : steps) {
        EXPECT_EQ(Get(b, 0, c), s.rc);
        EXPECT_EQ(Text(), s.text);
        EXPECT_EQ(ind, s.octet);
    }
    EXPECT_EQ(Get(b, 0, c), SQL_NO_DATA);
}

// A piece that expands in the target keeps its rest for the next call.
TEST_F(GetColumnTest, LongValuePieceRestIsKept)
{
    Block b({{VT_NTS, 8}}, 1);
    host.descs = {Desc(SQL_LONGVARCHAR, VT_NTS)};
    b.SetLong(1, 0);
    host.longValue = "abcdef";
    ColBindingHead c = Binding(1, SQL_C_WCHAR, 7);  // pieces of 3 bytes, room for 2 characters
    std::u16string joined;
    SQLRETURN rc;
    int calls = 0;
    // Each piece is read back up to its UTF-16 terminator; the call limit stops the loop if
    // SQL_NO_DATA never comes.
    while ((rc = Get(b, 0, c)) != SQL_NO_DATA && calls++ < 20) {
        ASSERT_NE(rc, SQL_ERROR);
        joined += std::u16string(reinterpret_cast<const char16_t *>(buf.data()));
    }
    EXPECT_EQ(joined, u"abcdef");
}

// The host's total of -1 must become SQL_NULL_DATA, and the target buffer must stay fully at
// kGuard.
TEST_F(GetColumnTest, LongValueNull)
{
    Block b({{VT_NTS, 8}}, 1);
    host.descs = {Desc(SQL_LONGVARCHAR, VT_NTS)};
    b.SetLong(1, 0);
    host.longIsNull = true;
    ColBindingHead c = Binding(1, SQL_C_CHAR, 5);
    EXPECT_EQ(Get(b, 0, c), SQL_SUCCESS);
    EXPECT_EQ(ind, SQL_NULL_DATA);
    EXPECT_EQ(buf, Bytes(buf.size(), kGuard)) << "the target was written";
}

// Every value type's cell layout, read as text.
struct LayoutCase {
    const char *label;
    ValueType vt;
    // Element width in bytes, which is also the row stride used to place the cell in row 1.
    uint32_t width;
    Bytes cell;
    std::string text;  // SQL_C_CHAR result
};

// Returns the UTF-16 bytes without a terminator, so each layout case controls exactly what fills
// its element.
Bytes Utf16(const std::u16string &s)
{
    Bytes b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// Length-prefixed cases end their text at the prefix, not at the width. For example, text1's
// prefix 3 gives "abc" and ignores the trailing XX. In "text4 damaged length" the prefix claims
// more than fits, so only the element's remaining 4 bytes, "abcd", are read. Binary types read as
// hex, and "wnts" stops at its first zero unit.
const LayoutCase kLayouts[] = {
    {"char fixed", VT_CHAR, 4, Raw("ab  "), "ab  "},
    {"nts", VT_NTS, 8, Txt("abc"), "abc"},
    {"nts unterminated", VT_NTS, 3, Raw("abc"), "abc"},
    {"text1", VT_TEXT1, 6, Concat({3}, Raw("abcXX")), "abc"},
    {"text2", VT_TEXT2, 6, Concat({2, 0}, Raw("abXX")), "ab"},
    {"text4", VT_TEXT4, 8, Concat({3, 0, 0, 0}, Raw("abcX")), "abc"},
    {"text4 damaged length", VT_TEXT4, 8, Concat({0xFF, 0xFF, 0, 0}, Raw("abcd")), "abcd"},
    {"binary fixed", VT_BINARY, 2, {0x12, 0x34}, "1234"},
    {"bin1", VT_BIN1, 4, {1, 0xAB, 0xCD, 0xEF}, "AB"},
    {"bin2", VT_BIN2, 4, {2, 0, 0xAB, 0xCD}, "ABCD"},
    {"bin4", VT_BIN4, 6, {1, 0, 0, 0, 0x0F, 0xFF}, "0F"},
    {"wchar fixed", VT_WCHAR, 4, Utf16(u"hi"), "hi"},
    {"wnts", VT_WNTS, 8, Utf16(u"ok\0x"), "ok"},
    {"wtext4", VT_WTEXT4, 10, Concat({2, 0, 0, 0}, Utf16(u"abc")), "ab"},
    {"bit", VT_BIT, 1, {1}, "1"},
    {"utinyint", VT_UTINYINT, 1, {200}, "200"},
    {"tinyint", VT_TINYINT, 1, {0xFE}, "-2"},
    {"short", VT_SHORT, 2, Val<int16_t>(-300), "-300"},
    {"ushort", VT_USHORT, 2, Val<uint16_t>(60000), "60000"},
    {"long", VT_LONG, 4, Val<int32_t>(-70000), "-70000"},
    {"ulong", VT_ULONG, 4, Val<uint32_t>(4000000000U), "4000000000"},
    {"float", VT_FLOAT, 4, Val<float>(1.5f), "1.5"},
    {"double", VT_DOUBLE, 8, Val<double>(-0.25), "-0.25"},
    {"date", VT_DATE, 6, Val(DATE_STRUCT{2024, 3, 15}), "2024-03-15"},
    {"time", VT_TIME, 6, Val(TIME_STRUCT{1, 2, 3}), "01:02:03"},
    // A result's time element: the server's text (its fraction, a timetz's
    // offset after the time as written with it).
    {"time plain", VT_TIME, 24, Val(RbTime{1, 2, 3, RB_TIME_PLAIN, 500000000, 0, 0, 0, 0, 0}), "01:02:03"},
    {"time fraction", VT_TIME, 24, Val(RbTime{12, 0, 0, RB_TIME_FRACTION, 500000000, 0, 0, 0, 0, 0}), "12:00:00.5"},
    {"time micro", VT_TIME, 24, Val(RbTime{23, 59, 59, RB_TIME_FRACTION, 999999000, 0, 0, 0, 0, 0}),
     "23:59:59.999999"},
    {"time whole", VT_TIME, 24, Val(RbTime{24, 0, 0, RB_TIME_FRACTION, 0, 0, 0, 0, 0, 0}), "24:00:00"},
    {"timetz", VT_TIME, 24, Val(RbTime{10, 0, 0, RB_TIME_ZONED, 500000000, 7200, 12, 0, 0, 0}), "12:00:00.5+02"},
    {"timetz west", VT_TIME, 24, Val(RbTime{17, 30, 0, RB_TIME_ZONED, 0, -19800, 12, 0, 0, 0}), "12:00:00-05:30"},
    {"timetz seconds", VT_TIME, 24, Val(RbTime{0, 0, 0, RB_TIME_ZONED, 0, 3725, 1, 2, 3, 0}), "01:02:03+01:02:05"},
    {"timetz utc", VT_TIME, 24, Val(RbTime{1, 2, 3, RB_TIME_ZONED, 0, 0, 1, 2, 3, 0}), "01:02:03+00"},
    {"timestamp", VT_TIMESTAMP, 16, Val(TIMESTAMP_STRUCT{2024, 3, 15, 1, 2, 3, 0}), "2024-03-15 01:02:03"},
};

// Combines the GetColumnTest fixture with a LayoutCase parameter, so each layout case gets a fresh
// host and buffer.
class CellLayout : public GetColumnTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(CellLayout, ReadsAsText)
{
    const LayoutCase &c = GetParam();
    Block b({{c.vt, c.width}}, 2);
    host.descs = {Desc(SQL_VARCHAR, c.vt)};
    // The cell is written to row 1 of a 2-row block, so reading it proves the element offset uses
    // the column width.
    b.Set(1, 1, c.cell.data(), c.cell.size());
    ColBindingHead t = Binding(1, SQL_C_CHAR, 40);
    EXPECT_EQ(Get(b, 1, t), SQL_SUCCESS);
    EXPECT_EQ(Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(ValueTypes, CellLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase> &i) {
                             std::string n = i.param.label;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// The fields of a result's time element are TIME_STRUCT's; a timestamp
// takes its fraction.
TEST_F(GetColumnTest, TimeElementAsStructs)
{
    // The same zoned time element is read five ways. SQL_C_TYPE_TIME writes only the 6-byte
    // TIME_STRUCT, with the guard at byte 6. A timestamp target keeps the 500000000 fraction, and
    // binary reports 6. A 9-byte text buffer fits hh:mm:ss plus its NUL, cutting the rest with
    // SQL_SUCCESS_WITH_INFO. An 8-byte buffer cannot hold hh:mm:ss with its NUL and is 22003.
    Block b({{VT_TIME, 24}}, 1);
    host.descs = {Desc(SQL_TYPE_TIME, VT_TIME)};
    const RbTime tz{10, 0, 0, RB_TIME_ZONED, 500000000, 7200, 12, 0, 0, 0};
    b.Set(1, 0, &tz, sizeof tz);
    ColBindingHead tm = Binding(1, SQL_C_TYPE_TIME, 0);
    EXPECT_EQ(Get(b, 0, tm), SQL_SUCCESS);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 6), Val(TIME_STRUCT{10, 0, 0}));
    EXPECT_EQ(buf[6], kGuard);
    EXPECT_EQ(ind, 6);
    NewFetch();
    ColBindingHead ts = Binding(1, SQL_C_TYPE_TIMESTAMP, 0);
    EXPECT_EQ(Get(b, 0, ts), SQL_SUCCESS);
    TIMESTAMP_STRUCT got{};
    std::memcpy(&got, buf.data(), sizeof got);
    EXPECT_EQ(got.hour, 10);
    EXPECT_EQ(got.fraction, 500000000u);
    NewFetch();
    ColBindingHead bin = Binding(1, SQL_C_BINARY, 40);
    EXPECT_EQ(Get(b, 0, bin), SQL_SUCCESS);
    EXPECT_EQ(ind, 6);
    // hh:mm:ss must fit a text target; the fraction and offset may be cut.
    NewFetch();
    ColBindingHead small = Binding(1, SQL_C_CHAR, 9);
    EXPECT_EQ(Get(b, 0, small), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(Text(), "12:00:00");
    NewFetch();
    ColBindingHead tiny = Binding(1, SQL_C_CHAR, 8);
    EXPECT_EQ(Get(b, 0, tiny), SQL_ERROR);
    EXPECT_EQ(StateOf(err), "22003");
}

TEST_F(GetColumnTest, HeapCells)
{
    // Each column is 16 bytes wide, which holds the stored LongDataBuf while the text itself lives
    // on the heap.
    Block b({{VT_HEAP_TEXT, 16}, {VT_HEAP_BINARY, 16}, {VT_HEAP_WTEXT, 16}}, 1);
    host.descs = {Desc(SQL_LONGVARCHAR, VT_HEAP_TEXT), Desc(SQL_LONGVARBINARY, VT_HEAP_BINARY),
                  Desc(SQL_WLONGVARCHAR, VT_HEAP_WTEXT)};
    b.SetHeap(1, 0, "long text", 9, 9);
    uint8_t bytes[] = {0xDE, 0xAD};
    b.SetHeap(2, 0, bytes, 2, 2);
    std::u16string w = u"wide";
    // The wide heap cell copies 8 bytes but records a length of 4, and ind reports 4 after the
    // SQL_C_CHAR read.
    b.SetHeap(3, 0, w.data(), 8, 4);

    ColBindingHead c1 = Binding(1, SQL_C_CHAR, 40);
    EXPECT_EQ(Get(b, 0, c1), SQL_SUCCESS);
    EXPECT_EQ(Text(), "long text");
    ColBindingHead c2 = Binding(2, SQL_C_CHAR, 40);
    EXPECT_EQ(Get(b, 0, c2), SQL_SUCCESS);
    // Heap binary converts to hex the same way as an inline binary cell.
    EXPECT_EQ(Text(), "DEAD");
    ColBindingHead c3 = Binding(3, SQL_C_CHAR, 40);
    EXPECT_EQ(Get(b, 0, c3), SQL_SUCCESS);
    EXPECT_EQ(Text(), "wide");
    EXPECT_EQ(ind, 4);
}

} // namespace
