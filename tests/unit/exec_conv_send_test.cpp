// Send-direction helpers: date-time escapes, NUMERIC as decimal text, GUID
// text, hexadecimal text (narrow and wide) and values of every C type as a bit.
#include <cmath>
#include <string>

#include "exec/conv_send.h"
#include "exec_conv_test_util.h"

namespace {

// Installed as the today hook by the Escapes fixture, it answers 2030-07-04, the date the "time as
// timestamp takes today" row expects in its TIMESTAMP_STRUCT.
void FixedToday(DATE_STRUCT *out)
{
    *out = DATE_STRUCT{2030, 7, 4};
}

// What the slot and column hold after a call.
struct Sent {
    int rc;
    // The destination buffer, filled with kGuard beforehand so any byte the call did not write
    // still reads kGuard.
    Bytes slot;
    // A copy of kTextColumn; a successful struct conversion changes its valueType and width, and
    // every other outcome leaves it VT_CHAR, as CheckSent verifies.
    RowBlockColumn column;
};

// The column starts described as 40-wide text, the state every send in this file begins from.
const RowBlockColumn kTextColumn = {VT_CHAR, 40, nullptr, nullptr};

// Sends the text's bytes without a terminator into a 40-byte guard-filled slot and records the
// return code; the slot and the column copy come back inside Sent.
Sent SendNarrow(const std::string &text, int16_t sqlType)
{
    Sent s{0, Bytes(40, kGuard), kTextColumn};
    s.rc = CharToDateTime(s.slot.data(), text.data(), text.size(), &s.column, sqlType);
    return s;
}

Sent SendWide(const std::u16string &text, int16_t sqlType)
{
    Sent s{0, Bytes(80, kGuard), kTextColumn};
    // The wide call takes its length in bytes, two per UTF-16 unit, which is also why its slot is
    // twice the narrow 40 bytes.
    s.rc = WCharToDateTime(s.slot.data(), reinterpret_cast<const SQLWCHAR *>(text.data()), text.size() * 2,
                           &s.column, sqlType);
    return s;
}

// STRUCT: a date, time or timestamp struct written and the column retyped; UNCHANGED: return 0
// with the text kept as VT_CHAR; FAILS: an error state, the column still VT_CHAR and the slot
// untouched.
enum Outcome { STRUCT, UNCHANGED, FAILS };

struct EscapeCase {
    const char *label;
    // The exact bytes sent; no terminator is passed.
    std::string text;
    int16_t sqlType;
    Outcome outcome;
    ValueType vt;        // for STRUCT
    Bytes value;         // the struct, for STRUCT
    const char *state;   // for FAILS
};

// Worked rows: a fraction is scaled to nanoseconds, so .5 gives 500000000 and .005 gives 5000000,
// and eleven fraction digits keep the first nine; a sqlType of 0 takes the escape's own kind; a
// date sent as a timestamp gets midnight, a time gets the hooked date, and a timestamp narrowed to
// date or time drops the other half. A time as a date or a date as a time is 07006, while a
// malformed escape is 22007 with nothing written.
const EscapeCase kEscapes[] = {
    {"date", "{d '2024-03-15'}", SQL_TYPE_DATE, STRUCT, VT_DATE, Val(DATE_STRUCT{2024, 3, 15}), ""},
    {"date slashes", "{d '2024/03/15'}", SQL_DATE, STRUCT, VT_DATE, Val(DATE_STRUCT{2024, 3, 15}), ""},
    {"date upper keyword", "{D '2024-03-15'}", SQL_TYPE_DATE, STRUCT, VT_DATE, Val(DATE_STRUCT{2024, 3, 15}), ""},
    {"date blanks", "{ d  '2024-03-15' }", SQL_TYPE_DATE, STRUCT, VT_DATE, Val(DATE_STRUCT{2024, 3, 15}), ""},
    {"date negative year", "{d '-44-03-15'}", SQL_TYPE_DATE, STRUCT, VT_DATE, Val(DATE_STRUCT{-44, 3, 15}), ""},
    {"date own kind", "{d '2024-03-15'}", 0, STRUCT, VT_DATE, Val(DATE_STRUCT{2024, 3, 15}), ""},
    {"timestamp", "{ts '2024-03-15 10:20:30.5'}", SQL_TYPE_TIMESTAMP, STRUCT, VT_TIMESTAMP,
     Val(TIMESTAMP_STRUCT{2024, 3, 15, 10, 20, 30, 500000000}), ""},
    {"timestamp ms", "{ts '2024-03-15 10:20:30.005'}", SQL_TIMESTAMP, STRUCT, VT_TIMESTAMP,
     Val(TIMESTAMP_STRUCT{2024, 3, 15, 10, 20, 30, 5000000}), ""},
    {"timestamp eleven digits", "{ts '2024-03-15 10:20:30.12345678912'}", SQL_TYPE_TIMESTAMP, STRUCT, VT_TIMESTAMP,
     Val(TIMESTAMP_STRUCT{2024, 3, 15, 10, 20, 30, 123456789}), ""},
    {"time own kind", "{t '10:20:30'}", 0, STRUCT, VT_TIME, Val(TIME_STRUCT{10, 20, 30}), ""},
    {"time", "{t '10:20:30'}", SQL_TYPE_TIME, STRUCT, VT_TIME, Val(TIME_STRUCT{10, 20, 30}), ""},
    {"date as timestamp", "{d '2024-03-15'}", SQL_TYPE_TIMESTAMP, STRUCT, VT_TIMESTAMP,
     Val(TIMESTAMP_STRUCT{2024, 3, 15, 0, 0, 0, 0}), ""},
    {"time as timestamp takes today", "{t  '10:20:30'   }", SQL_TYPE_TIMESTAMP, STRUCT, VT_TIMESTAMP,
     Val(TIMESTAMP_STRUCT{2030, 7, 4, 10, 20, 30, 0}), ""},
    {"timestamp as date", "{ts '2024-03-15 10:20:30'}", SQL_TYPE_DATE, STRUCT, VT_DATE, Val(DATE_STRUCT{2024, 3, 15}), ""},
    {"timestamp as time", "{ts '2024-03-15 10:20:30'}", SQL_TYPE_TIME, STRUCT, VT_TIME, Val(TIME_STRUCT{10, 20, 30}), ""},
    // Passed on as text.
    {"function escape", "{fn NOW()}", SQL_TYPE_TIMESTAMP, UNCHANGED, VT_CHAR, {}, ""},
    {"varchar", "{d '2024-03-15'}", SQL_VARCHAR, UNCHANGED, VT_CHAR, {}, ""},
    {"integer type", "{d '2024-03-15'}", SQL_INTEGER, UNCHANGED, VT_CHAR, {}, ""},
    {"no brace", "2024-03-15", SQL_TYPE_DATE, UNCHANGED, VT_CHAR, {}, ""},
    // Malformed escapes are refused, never zeros.
    {"letters", "{d 'abcd-ef-gh'}", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"missing day", "{d '2024-03'}", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"no quote", "{d 2024-03-15}", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"no closing brace", "{d '2024-03-15'", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"trailing junk", "{d '2024-03-15'} x", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"month 13", "{d '2024-13-01'}", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"mixed separators", "{d '2024-03/15'}", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"hour 24", "{t '24:00:00'}", SQL_TYPE_TIME, FAILS, VT_CHAR, {}, "22007"},
    {"timestamp no time", "{ts '2024-03-15'}", SQL_TYPE_TIMESTAMP, FAILS, VT_CHAR, {}, "22007"},
    {"empty fraction", "{ts '2024-03-15 10:20:30.'}", SQL_TYPE_TIMESTAMP, FAILS, VT_CHAR, {}, "22007"},
    {"year overflow", "{d '99999-01-01'}", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "22007"},
    {"malformed as own kind", "{t '10:x:30'}", 0, FAILS, VT_CHAR, {}, "22007"},
    {"time as date", "{t '10:20:30'}", SQL_TYPE_DATE, FAILS, VT_CHAR, {}, "07006"},
    {"date as time", "{d '2024-03-15'}", SQL_TYPE_TIME, FAILS, VT_CHAR, {}, "07006"},
};

// Each parameterised test installs FixedToday before it runs and passes nullptr to
// CONV_SetTodayHook after it, so the fixed date is in place only while an Escapes test runs.
class Escapes : public ::testing::TestWithParam<EscapeCase> {
protected:
    void SetUp() override { CONV_SetTodayHook(FixedToday); }
    void TearDown() override { CONV_SetTodayHook(nullptr); }
};

// Checks one Sent against its row; unchanged holds the exact input bytes, narrow or UTF-16, since
// UNCHANGED rows expect those bytes copied to the front of the slot.
void CheckSent(const Sent &s, const EscapeCase &c, const Bytes &unchanged)
{
    switch (c.outcome) {
    case STRUCT:
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.column.valueType, c.vt);
        // The width must equal the struct's size: 6 bytes for DATE_STRUCT and TIME_STRUCT, 16 for
        // TIMESTAMP_STRUCT.
        EXPECT_EQ(s.column.width, c.value.size());
        EXPECT_EQ(Bytes(s.slot.begin(), s.slot.begin() + static_cast<long>(c.value.size())), c.value);
        break;
    case UNCHANGED:
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.column.valueType, VT_CHAR);
        EXPECT_EQ(Bytes(s.slot.begin(), s.slot.begin() + static_cast<long>(unchanged.size())), unchanged);
        break;
    case FAILS:
        EXPECT_EQ(StateOf(s.rc), c.state);
        EXPECT_EQ(s.column.valueType, VT_CHAR);
        // A guard byte at slot[0] shows a failed call wrote nothing, not even a partial struct or
        // zeros.
        EXPECT_EQ(s.slot[0], kGuard);
        break;
    }
}

TEST_P(Escapes, Narrow)
{
    const EscapeCase &c = GetParam();
    // The narrow expectation for UNCHANGED rows is the raw text with no terminator.
    CheckSent(SendNarrow(c.text, c.sqlType), c, Raw(c.text));
}

TEST_P(Escapes, Wide)
{
    const EscapeCase &c = GetParam();
    std::u16string w(c.text.begin(), c.text.end());  // the texts are ASCII
    // raw holds the UTF-16 text's bytes in host order, the form UNCHANGED rows expect the wide
    // call to copy into the slot.
    Bytes raw(w.size() * 2);
    std::memcpy(raw.data(), w.data(), raw.size());
    CheckSent(SendWide(w, c.sqlType), c, raw);
}

// Same naming as the numeric matrix: characters other than letters and digits become '_', and the
// labels must remain distinct after that.
INSTANTIATE_TEST_SUITE_P(Send, Escapes, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<EscapeCase> &i) {
                             std::string n = i.param.label;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// A slot shorter than the struct keeps the text (the wide form of the same
// escape is long enough).
TEST(Escapes, ShortSlotKeepsText)
{
    // The narrow escape is 11 bytes, fewer than the 16 of a TIMESTAMP_STRUCT, so the text stays:
    // its 11 bytes are copied and the twelfth byte still holds kGuard, while the wide form is 22
    // bytes and would fit.
    Sent s = SendNarrow("{d '1-1-1'}", SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(s.rc, 0);
    EXPECT_EQ(s.column.valueType, VT_CHAR);
    EXPECT_EQ(Bytes(s.slot.begin(), s.slot.begin() + 12), Concat(Raw("{d '1-1-1'}"), {kGuard}));
}

TEST(Escapes, WithoutColumn)
{
    Bytes slot(16, kGuard);
    const std::string text = "{d '2024-03-15'}";
    // A null column pointer is accepted: the call still returns 0 and writes the 6-byte
    // DATE_STRUCT, only there is no column to retype.
    EXPECT_EQ(CharToDateTime(slot.data(), text.data(), text.size(), nullptr, SQL_TYPE_DATE), 0);
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 6), Val(DATE_STRUCT{2024, 3, 15}));
}

struct NumericCase {
    SQL_NUMERIC_STRUCT num;
    std::string text;
};

// Numeric's second to fourth arguments read as scale, sign (1 positive, 0 negative) and magnitude,
// as "-123.45" from scale 2, sign 0 and 12345 shows. Scale 3 on zero keeps "0.000", scale -3
// appends three zeros to 42, the full 128-bit magnitude gives all 39 digits, 2^64 at scale 20 puts
// every digit after the point, and the scale extremes 127 and -128 give the longest texts, 130 and
// 129 characters.
const NumericCase kNumerics[] = {
    {Numeric(5, 2, 0, 12345), "-123.45"},
    {Numeric(5, 2, 1, 5), "0.05"},
    {Numeric(5, 0, 1, 0), "0"},
    {Numeric(5, 3, 0, 0), "0.000"},
    {Numeric(5, -3, 1, 42), "42000"},
    {Numeric(38, 0, 1, ~static_cast<unsigned __int128>(0)), "340282366920938463463374607431768211455"},
    {Numeric(38, 20, 1, static_cast<unsigned __int128>(1) << 64), "0.18446744073709551616"},
    {Numeric(38, 127, 0, 1), "-0." + std::string(126, '0') + "1"},
    {Numeric(38, -128, 1, 1), "1" + std::string(128, '0')},
};

// NUMERIC is sent as its exact decimal text, never through a double.
TEST(NumericToChar, ExactText)
{
    for (const NumericCase &c : kNumerics) {
        // The call is offered NUMERIC_TEXT_MAX + 1 bytes, room for the longest text and its
        // terminator; the seven further guard bytes are never offered.
        Bytes slot(NUMERIC_TEXT_MAX + 8, kGuard);
        size_t len = 0;
        ASSERT_EQ(NumericToChar(reinterpret_cast<char *>(slot.data()), NUMERIC_TEXT_MAX + 1, c.num, &len), 0)
            << c.text;
        EXPECT_EQ(len, c.text.size());
        EXPECT_LE(len, NUMERIC_TEXT_MAX);
        // Comparing len + 1 bytes with Txt checks both the digits and the terminator written after
        // them.
        EXPECT_EQ(Bytes(slot.begin(), slot.begin() + static_cast<long>(len + 1)), Txt(c.text));
    }
}

TEST(NumericToChar, RefusesAShortSlot)
{
    Bytes slot(8, kGuard);
    size_t len = 0;
    // Four bytes cannot hold the seven characters of "-123.45": the call fails with 22003, still
    // reports the needed length 7, and leaves the slot untouched.
    EXPECT_EQ(StateOf(NumericToChar(reinterpret_cast<char *>(slot.data()), 4, Numeric(5, 2, 0, 12345), &len)),
              "22003");
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(slot[0], kGuard);
    // Exactly the text's length: no terminator needed.
    EXPECT_EQ(NumericToChar(reinterpret_cast<char *>(slot.data()), 7, Numeric(5, 2, 0, 12345), &len), 0);
    // Byte eight keeps kGuard, so exactly seven bytes were written.
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 8), Concat(Raw("-123.45"), {kGuard}));
}

TEST(GuidToChar, UpperCaseWithHyphens)
{
    // Data1 prints as eight hex digits, Data2 and Data3 as four each, and Data4 as two then six,
    // all in upper case.
    SQLGUID g = {0x6F9619FF, 0x8B86, 0xD011, {0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    Bytes slot(40, kGuard);
    GuidToChar(reinterpret_cast<char *>(slot.data()), g);
    // 37 bytes are compared: the 36 characters and then kGuard, so no terminator follows them.
    EXPECT_EQ(Bytes(slot.begin(), slot.begin() + 37), Concat(Raw("6F9619FF-8B86-D011-B42D-00C04FC964FF"), {kGuard}));
}

TEST(HexToBinary, Pairs)
{
    struct Row {
        std::string text;
        const char *state;
        Bytes bytes;
    } rows[] = {
        {"0A", "", {0x0A}},
        {"0a0B", "", {0x0A, 0x0B}},
        {"", "", {}},
        {"0A0B1", "22018", {}},  // an odd digit would be lost
        {"0G", "22018", {}},
        {"zz", "22018", {}},
        {"0A 0", "22018", {}},
    };
    // Each pair of hex digits in either case becomes one byte; empty text succeeds with nothing
    // written, and an odd count, a non-hex letter or a space fails with 22018 with the first slot
    // byte still kGuard.
    for (const Row &r : rows) {
        Bytes slot(8, kGuard);
        int rc = HexToBinary(slot.data(), r.text.data(), r.text.size());
        EXPECT_EQ(StateOf(rc), r.state) << r.text;
        // On success the byte just past the decoded bytes must still be kGuard, so exactly half
        // the text's length in bytes is written.
        if (rc == 0)
            EXPECT_EQ(Bytes(slot.begin(), slot.begin() + static_cast<long>(r.bytes.size() + 1)),
                      Concat(r.bytes, {kGuard}))
                << r.text;
        else
            EXPECT_EQ(slot[0], kGuard) << r.text;
    }
}

TEST(HexToBinary, WidePairsAsNarrow)
{
    struct Row {
        std::u16string text;
        const char *state;
        Bytes bytes;
    } rows[] = {
        {u"0A", "", {0x0A}},
        {u"0aFf", "", {0x0A, 0xFF}},
        {u"", "", {}},
        {u"0A0", "22018", {}},
        {u"0G", "22018", {}},
        {u"\u00e9\u00e9", "22018", {}},
        {u"0\uff10", "22018", {}},  // a full-width digit is no hexadecimal digit
        {u"\u0130A", "22018", {}},  // its low byte 0x30 is
    };
    for (const Row &r : rows) {
        Bytes slot(8, kGuard);
        // Unlike WCharToDateTime, this length counts UTF-16 units rather than bytes; each unit
        // must itself be an ASCII hex digit, so é and full-width digits fail even where one byte
        // of the unit would read as a digit.
        int rc = WHexToBinary(slot.data(), reinterpret_cast<const uint8_t *>(r.text.data()), r.text.size());
        EXPECT_EQ(StateOf(rc), r.state);
        if (rc == 0)
            EXPECT_EQ(Bytes(slot.begin(), slot.begin() + static_cast<long>(r.bytes.size() + 1)),
                      Concat(r.bytes, {kGuard}));
        else
            EXPECT_EQ(slot[0], kGuard);
    }
}

// Every C type as a bit: 0 and 1; a fraction between 0 and 2 cut with
// 01S07; below 0 or from 2 upward 22003; text that is neither a number nor
// a boolean word 22018.
TEST(ValueToBit, OdbcRules)
{
    struct Row {
        const char *name;
        int16_t cType;
        Bytes value;
        int rc;
        const char *state;
        uint8_t bit;
    } rows[] = {
        {"char 0", SQL_C_CHAR, Raw("0"), 0, "", 0},
        {"char 1", SQL_C_CHAR, Raw(" +1 "), 0, "", 1},
        {"char 1.000", SQL_C_CHAR, Raw("1.000"), 0, "", 1},
        {"char 10e-1", SQL_C_CHAR, Raw("10e-1"), 0, "", 1},
        {"char -0", SQL_C_CHAR, Raw("-0"), 0, "", 0},
        {"char 0.5", SQL_C_CHAR, Raw("0.5"), 1, "01S07", 0},
        {"char 1.01", SQL_C_CHAR, Raw("1.01"), 1, "01S07", 1},
        {"char -0.5", SQL_C_CHAR, Raw("-0.5"), -1, "22003", 0},
        {"char 2", SQL_C_CHAR, Raw("2"), -1, "22003", 0},
        {"char 255", SQL_C_CHAR, Raw("255"), -1, "22003", 0},
        {"char 18446744073709551617", SQL_C_CHAR, Raw("18446744073709551617"), -1, "22003", 0},
        {"char yes", SQL_C_CHAR, Raw("yes"), 0, "", 1},
        {"char T", SQL_C_CHAR, Raw("T"), 0, "", 1},
        {"char o", SQL_C_CHAR, Raw("o"), -1, "22018", 0},
        {"char 1x", SQL_C_CHAR, Raw("1x"), -1, "22018", 0},
        {"char empty", SQL_C_CHAR, Raw(""), -1, "22018", 0},
        {"wchar 1.5", SQL_C_WCHAR, Bytes{'1', 0, '.', 0, '5', 0}, 1, "01S07", 1},
        {"wchar on", SQL_C_WCHAR, Bytes{'o', 0, 'n', 0}, 0, "", 1},
        {"wchar onn", SQL_C_WCHAR, Bytes{'o', 0, 'n', 0, 'n', 0}, -1, "22018", 0},
        {"sbigint 2^40", SQL_C_SBIGINT, Val<int64_t>(int64_t(1) << 40), -1, "22003", 0},
        {"sbigint min", SQL_C_SBIGINT, Val<int64_t>(INT64_MIN), -1, "22003", 0},
        {"ubigint 1", SQL_C_UBIGINT, Val<uint64_t>(1), 0, "", 1},
        {"slong -1", SQL_C_SLONG, Val<int32_t>(-1), -1, "22003", 0},
        {"ulong 4294967295", SQL_C_ULONG, Val<uint32_t>(4294967295u), -1, "22003", 0},
        {"sshort 1", SQL_C_SSHORT, Val<int16_t>(1), 0, "", 1},
        {"ushort 2", SQL_C_USHORT, Val<uint16_t>(2), -1, "22003", 0},
        {"tinyint -128", SQL_C_TINYINT, Val<int8_t>(-128), -1, "22003", 0},
        {"utinyint 0", SQL_C_UTINYINT, Val<uint8_t>(0), 0, "", 0},
        {"bit 1", SQL_C_BIT, Val<uint8_t>(1), 0, "", 1},
        {"bit 2", SQL_C_BIT, Val<uint8_t>(2), -1, "22003", 0},
        {"double 1.999", SQL_C_DOUBLE, Val<double>(1.999), 1, "01S07", 1},
        {"double 1e-300", SQL_C_DOUBLE, Val<double>(1e-300), 1, "01S07", 0},
        {"double nan", SQL_C_DOUBLE, Val<double>(std::nan("")), -1, "22003", 0},
        {"double -0.0", SQL_C_DOUBLE, Val<double>(-0.0), 0, "", 0},
        {"float 2", SQL_C_FLOAT, Val<float>(2.0f), -1, "22003", 0},
        {"numeric 0.50", SQL_C_NUMERIC, Val(Numeric(3, 2, 1, 50)), 1, "01S07", 0},
        {"numeric 100e-2", SQL_C_NUMERIC, Val(Numeric(3, 2, 1, 100)), 0, "", 1},
        {"numeric -1", SQL_C_NUMERIC, Val(Numeric(1, 0, 0, 1)), -1, "22003", 0},
        {"binary 01", SQL_C_BINARY, Bytes{1}, 0, "", 1},
        {"binary 0001", SQL_C_BINARY, Bytes{0, 1}, -1, "22001", 0},
        {"date", SQL_C_TYPE_DATE, Val(DATE_STRUCT{2024, 1, 1}), -1, "07006", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        uint8_t bit = kGuard;
        int32_t err = 0;
        const int rc = ValueToBit(r.cType, r.value.data(), static_cast<int64_t>(r.value.size()), &bit, &err);
        EXPECT_EQ(rc, r.rc);
        // On rc 0 the expected state is empty whatever err holds; otherwise err's number decides
        // the state.
        EXPECT_EQ(StateOf(rc == 0 ? 0 : err), r.state);
        // A result of 0 or 1 writes the bit; on -1 the kGuard value must survive.
        if (rc >= 0)
            EXPECT_EQ(bit, r.bit);
        else
            EXPECT_EQ(bit, kGuard) << "nothing written";
    }
}

// UTF-8 of UTF-16 text without surrogates.
std::string Utf8Of(const std::u16string &text)
{
    std::string out;
    for (char16_t u : text) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Text as a bit, narrow and wide alike: PostgreSQL's boolean words in any
// case with white space around them, and any prefix of a word that no other
// word shares; numbers keep ODBC's rules; anything else is 22018 and
// nothing is written.
TEST(ValueToBit, TextTakesBooleanWordsAndNumbers)
{
    struct Row {
        std::u16string text;
        int rc;
        const char *state;
        uint8_t bit;
    } rows[] = {
        // Every word and every prefix of it.
        {u"t", 0, "", 1}, {u"tr", 0, "", 1}, {u"tru", 0, "", 1}, {u"true", 0, "", 1},
        {u"y", 0, "", 1}, {u"ye", 0, "", 1}, {u"yes", 0, "", 1}, {u"on", 0, "", 1},
        {u"f", 0, "", 0}, {u"fa", 0, "", 0}, {u"fal", 0, "", 0}, {u"fals", 0, "", 0}, {u"false", 0, "", 0},
        {u"n", 0, "", 0}, {u"no", 0, "", 0}, {u"of", 0, "", 0}, {u"off", 0, "", 0},
        // Any case.
        {u"T", 0, "", 1}, {u"TRUE", 0, "", 1}, {u"True", 0, "", 1}, {u"tRuE", 0, "", 1}, {u"YES", 0, "", 1},
        {u"Y", 0, "", 1}, {u"ON", 0, "", 1}, {u"oN", 0, "", 1}, {u"F", 0, "", 0}, {u"FALSE", 0, "", 0},
        {u"False", 0, "", 0}, {u"N", 0, "", 0}, {u"NO", 0, "", 0}, {u"OFF", 0, "", 0}, {u"Of", 0, "", 0},
        // White space around a word.
        {u" true", 0, "", 1}, {u"true ", 0, "", 1}, {u"\ttrue\n", 0, "", 1}, {u" \r\n\v\f yes \t", 0, "", 1},
        {u"  off  ", 0, "", 0}, {u"\tF", 0, "", 0},
        // "o" could be on or off.
        {u"o", -1, "22018", 0}, {u"O", -1, "22018", 0}, {u" o ", -1, "22018", 0},
        // Longer than a word, inside white space, other letters, non-ASCII.
        {u"truee", -1, "22018", 0}, {u"trues", -1, "22018", 0}, {u"yess", -1, "22018", 0},
        {u"onn", -1, "22018", 0}, {u"offf", -1, "22018", 0}, {u"nope", -1, "22018", 0},
        {u"tru e", -1, "22018", 0}, {u"o n", -1, "22018", 0}, {u"tt", -1, "22018", 0},
        {u"ft", -1, "22018", 0}, {u"ja", -1, "22018", 0}, {u"x", -1, "22018", 0}, {u"truth", -1, "22018", 0},
        {u"'t'", -1, "22018", 0}, {u"t.", -1, "22018", 0}, {u"true1", -1, "22018", 0},
        {u"tru\u00e9", -1, "22018", 0}, {u"\u00fces", -1, "22018", 0},
        {u"\uff54", -1, "22018", 0},      // a full-width t; its low byte is 'T'
        {u"\u0131", -1, "22018", 0},      // a dotless i
        {u"\u00a0true", -1, "22018", 0},  // a no-break space is no white space here
        // Empty or blank.
        {u"", -1, "22018", 0}, {u" ", -1, "22018", 0}, {u" \t ", -1, "22018", 0},
        // Numbers keep ODBC's rules.
        {u"1", 0, "", 1}, {u"0", 0, "", 0}, {u" 1 ", 0, "", 1}, {u"01", 0, "", 1}, {u"+0", 0, "", 0},
        {u"1.0", 0, "", 1}, {u"0.5", 1, "01S07", 0}, {u"1.5", 1, "01S07", 1}, {u"2", -1, "22003", 0},
        {u"-1", -1, "22003", 0}, {u"1e1", -1, "22003", 0}, {u"10", -1, "22003", 0},
    };
    // Every row runs twice, as UTF-8 narrow text and as UTF-16 wide text, and both must give the
    // same rc, state and bit.
    for (const Row &r : rows) {
        const std::string narrow = Utf8Of(r.text);
        SCOPED_TRACE("text '" + narrow + "'");
        for (bool wide : {false, true}) {
            SCOPED_TRACE(wide ? "SQL_C_WCHAR" : "SQL_C_CHAR");
            // The value and its terminator, sent without the terminator.
            const Bytes value = wide ? Wtxt(r.text) : Txt(narrow);
            // Txt and Wtxt append a terminator of one or two bytes; subtracting it gives the byte
            // length, so "true" is sent as 4 bytes narrow and 8 bytes wide.
            const int64_t len = static_cast<int64_t>(value.size()) - (wide ? 2 : 1);
            uint8_t bit = kGuard;
            int32_t err = 0;
            const int rc = ValueToBit(wide ? SQL_C_WCHAR : SQL_C_CHAR, value.data(), len, &bit, &err);
            EXPECT_EQ(rc, r.rc);
            EXPECT_EQ(StateOf(rc == 0 ? 0 : err), r.state);
            if (rc >= 0)
                EXPECT_EQ(bit, r.bit);
            else
                EXPECT_EQ(bit, kGuard) << "nothing written";
        }
    }
}

// A word leaves an error number written before it as it was.
TEST(ValueToBit, WordKeepsTheErrorNumber)
{
    uint8_t bit = kGuard;
    // err starts at ERR_FRACTIONAL_TRUNCATION; reading "off" succeeds with bit 0 and must not
    // overwrite it.
    int32_t err = ERR_FRACTIONAL_TRUNCATION;
    EXPECT_EQ(ValueToBit(SQL_C_CHAR, reinterpret_cast<const uint8_t *>("off"), 3, &bit, &err), 0);
    EXPECT_EQ(bit, 0);
    EXPECT_EQ(err, ERR_FRACTIONAL_TRUNCATION);
}

} // namespace
