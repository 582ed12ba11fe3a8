// Binary, date, time and timestamp sources into every C type; C-type sizes
// and names.
#include <string>

#include "exec_conv_test_util.h"
#include "odbc/contract/rowblock.h"

namespace {

// Registers the UTF-8 code-page environment with gtest while statics are set up, so every test in
// this binary runs under it.
const ::testing::Environment *const kCodePage = ::testing::AddGlobalTestEnvironment(new Utf8CodePage);

// 07006, the ODBC state for a conversion the target C type does not allow; nothing is written and
// the indicator keeps its mark.
const Expect kRestricted = {{}, kNotWritten, "07006", SQL_ERROR};
// 22003. Here it is used for date and time text that does not fit whole, which is refused instead
// of cut.
const Expect kRange = {{}, kNotWritten, "22003", SQL_ERROR};

// gtest parameter names may hold only letters, digits and '_', so each other character of the
// label becomes '_'; "hex cut" gives "hex_cut".
std::string CaseName(const char *label)
{
    std::string n = label;
    for (char &ch : n)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

// The first n bytes.
Bytes Head(const Bytes &b, size_t n)
{
    // Assumes n is no more than the size of b.
    return Bytes(b.begin(), b.begin() + static_cast<long>(n));
}

// Passed on to CheckOutcome: true for character and binary targets unless the expected result is
// an error.
bool Variable(int16_t cType, const Expect &e)
{
    return (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) && e.rc != SQL_ERROR;
}

// ---- Binary -----------------------------------------------------------------

struct BinCase {
    const char *label;
    Bytes src;
    // When nonzero, src is the first piece of a longer value of this many bytes. In "hex piece of
    // longer", 3 bytes give an indicator of 6 (two hex digits per byte) and 01004.
    int64_t total;   // 0: the value's length
    int16_t cType;
    SQLLEN bufLen;
    Expect expect;
};

// Hex is written two digits per byte. In "hex cut", a 4-byte buffer has room for 3 characters and
// a terminator but takes only "0A", the whole digits of one byte, while the indicator keeps the
// full 4. A 1-byte buffer gets only the terminator. A 0-byte buffer gets nothing. For wide text
// the buffer and the indicator count bytes: 6 bytes hold "0A" and a terminator, and the full
// length is 8.
const BinCase kBinCases[] = {
    {"hex", {0x0A, 0xFF}, 0, SQL_C_CHAR, 10, {Txt("0AFF"), 4, "", SQL_SUCCESS}},
    {"hex cut", {0x0A, 0xFF}, 0, SQL_C_CHAR, 4, {Txt("0A"), 4, "01004", SQL_SUCCESS_WITH_INFO}},
    {"hex exact", {0x0A, 0xFF}, 0, SQL_C_CHAR, 5, {Txt("0AFF"), 4, "", SQL_SUCCESS}},
    {"hex one byte buffer", {0x0A}, 0, SQL_C_CHAR, 1, {Txt(""), 2, "01004", SQL_SUCCESS_WITH_INFO}},
    {"hex zero buffer", {0x0A}, 0, SQL_C_CHAR, 0, {{}, 2, "01004", SQL_SUCCESS_WITH_INFO}},
    {"hex piece of longer", {0x01}, 3, SQL_C_CHAR, 10, {Txt("01"), 6, "01004", SQL_SUCCESS_WITH_INFO}},
    {"wide hex", {0x0A, 0xFF}, 0, SQL_C_WCHAR, 20, {Wtxt(u"0AFF"), 8, "", SQL_SUCCESS}},
    {"wide hex cut", {0x0A, 0xFF}, 0, SQL_C_WCHAR, 6, {Wtxt(u"0A"), 8, "01004", SQL_SUCCESS_WITH_INFO}},
    {"wide hex one byte", {0x0A}, 0, SQL_C_WCHAR, 1, {{}, 4, "01004", SQL_SUCCESS_WITH_INFO}},
    {"binary", {1, 2, 3}, 0, SQL_C_BINARY, 3, {{1, 2, 3}, 3, "", SQL_SUCCESS}},
    {"binary cut", {1, 2, 3}, 0, SQL_C_BINARY, 2, {{1, 2}, 3, "01004", SQL_SUCCESS_WITH_INFO}},
    {"binary empty", {}, 0, SQL_C_BINARY, 2, {{}, 0, "", SQL_SUCCESS}},
    {"long", {1, 0, 0, 0}, 0, SQL_C_LONG, 0, kRestricted},
    {"bit", {1}, 0, SQL_C_BIT, 0, kRestricted},
    {"double", {0, 0, 0, 0, 0, 0, 0, 0}, 0, SQL_C_DOUBLE, 0, kRestricted},
    {"numeric", {1}, 0, SQL_C_NUMERIC, 0, kRestricted},
    {"guid", Bytes(16, 1), 0, SQL_C_GUID, 0, kRestricted},
    {"date", Bytes(6, 1), 0, SQL_C_TYPE_DATE, 0, kRestricted},
    {"timestamp", Bytes(16, 1), 0, SQL_C_TIMESTAMP, 0, kRestricted},
    {"time", Bytes(6, 1), 0, SQL_C_TYPE_TIME, 0, kRestricted},
    {"unknown", {1}, 0, 1234, 0, kRestricted},
};

class BinarySource : public ::testing::TestWithParam<BinCase> {};

TEST_P(BinarySource, Converts)
{
    const BinCase &c = GetParam();
    const int64_t len = static_cast<int64_t>(c.src.size());
    Outcome o = RunConv(c.bufLen, [&](ConvTarget &t) {
        // Passes the piece length together with the length of the whole value, which is the piece
        // itself when total is 0.
        return ConvertBINARY(c.src.data(), len, c.total ? c.total : len, c.cType, t);
    });
    CheckOutcome(o, c.expect, Variable(c.cType, c.expect));
}

INSTANTIATE_TEST_SUITE_P(Matrix, BinarySource, ::testing::ValuesIn(kBinCases),
                         [](const ::testing::TestParamInfo<BinCase> &i) { return CaseName(i.param.label); });

// ---- Date, time, timestamp ----------------------------------------------------

void FixedToday(DATE_STRUCT *out)
{
    *out = DATE_STRUCT{2030, 7, 4};
}

// Chooses which ConvertXXX the parameterised test calls.
enum DtKind { DT_DATE, DT_TIME, DT_TIMESTAMP };

struct DtCase {
    const char *label;
    DtKind kind;
    // DATE cases read only year, month and day; TIME cases read only hour, minute and second;
    // scale is used only for TIMESTAMP.
    TIMESTAMP_STRUCT v;   // the date or time fields of it for DATE and TIME
    uint16_t scale;
    int16_t cType;
    SQLLEN bufLen;
    Expect expect;
};

// A RowBlock date or timestamp element whose year may lie beyond the 16-bit field.
TIMESTAMP_STRUCT Element(int32_t year, uint16_t month, uint16_t day, uint16_t hour = 0, uint16_t minute = 0,
                         uint16_t second = 0, uint32_t fraction = 0)
{
    // Year and month start at 0 and are then filled by RB_PutYearMonth, which writes them together
    // so that years outside the 16-bit year field can be stored.
    TIMESTAMP_STRUCT ts{0, 0, day, hour, minute, second, fraction};
    RB_PutYearMonth(year, month, &ts.year, &ts.month);
    return ts;
}

// 22008: the value exists but does not fit the struct's 16-bit year, as for years like 40000 or
// infinity.
const Expect kOverflow = {{}, kNotWritten, "22008", SQL_ERROR};

// The fraction is in nanoseconds: 5000000 is 5 ms, printed as ".005" at scale 3.
const TIMESTAMP_STRUCT kTs = {2024, 1, 2, 3, 4, 5, 5000000};
const TIMESTAMP_STRUCT kDay = {2024, 3, 15, 0, 0, 0, 0};
const TIMESTAMP_STRUCT kTime = {0, 0, 0, 10, 20, 30, 0};

// Date and time text that does not fit is refused with 22003: "2024-03-15" needs 11 bytes, or 22
// wide. Timestamp text and binary targets are cut with 01004 instead. Infinite years print as
// "infinity" and "-infinity" (18 wide bytes for 9 units). A time read as a timestamp takes its
// date from the today hook, and 24:00:00 rolls to the next day. In timestamp text, trailing
// fraction zeros are dropped, and a zero fraction or scale 0 shows no fraction. A nonzero scale
// still shows every significant digit, so scale 3 prints ".123456". A time taken from a timestamp
// needs no year, so year 118085 converts, but infinity still overflows.
const DtCase kDtCases[] = {
    // DATE.
    {"date text", DT_DATE, kDay, 0, SQL_C_CHAR, 11, {Txt("2024-03-15"), 10, "", SQL_SUCCESS}},
    {"date text short", DT_DATE, kDay, 0, SQL_C_CHAR, 10, kRange},
    {"date wide text", DT_DATE, kDay, 0, SQL_C_WCHAR, 22, {Wtxt(u"2024-03-15"), 20, "", SQL_SUCCESS}},
    {"date wide text short", DT_DATE, kDay, 0, SQL_C_WCHAR, 21, kRange},
    {"date negative year", DT_DATE, {-44, 3, 15, 0, 0, 0, 0}, 0, SQL_C_CHAR, 12, {Txt("-0044-03-15"), 11, "", SQL_SUCCESS}},
    {"date negative year short", DT_DATE, {-44, 3, 15, 0, 0, 0, 0}, 0, SQL_C_CHAR, 11, kRange},
    {"date five-digit year", DT_DATE, {12345, 1, 2, 0, 0, 0, 0}, 0, SQL_C_CHAR, 20, {Txt("12345-01-02"), 11, "", SQL_SUCCESS}},
    {"date struct", DT_DATE, kDay, 0, SQL_C_TYPE_DATE, 0, {Val(DATE_STRUCT{2024, 3, 15}), 6, "", SQL_SUCCESS}},
    {"date odbc2 struct", DT_DATE, kDay, 0, SQL_C_DATE, 0, {Val(DATE_STRUCT{2024, 3, 15}), 6, "", SQL_SUCCESS}},
    {"date to timestamp", DT_DATE, kDay, 0, SQL_C_TYPE_TIMESTAMP, 0, {Val(TIMESTAMP_STRUCT{2024, 3, 15, 0, 0, 0, 0}), 16, "", SQL_SUCCESS}},
    {"date binary", DT_DATE, kDay, 0, SQL_C_BINARY, 6, {Val(DATE_STRUCT{2024, 3, 15}), 6, "", SQL_SUCCESS}},
    {"date binary cut", DT_DATE, kDay, 0, SQL_C_BINARY, 4, {Head(Val(DATE_STRUCT{2024, 3, 15}), 4), 6, "01004", SQL_SUCCESS_WITH_INFO}},
    {"date to time", DT_DATE, kDay, 0, SQL_C_TYPE_TIME, 0, kRestricted},
    {"date to long", DT_DATE, kDay, 0, SQL_C_LONG, 0, kRestricted},
    {"date to bit", DT_DATE, kDay, 0, SQL_C_BIT, 0, kRestricted},
    {"date to numeric", DT_DATE, kDay, 0, SQL_C_NUMERIC, 0, kRestricted},
    {"date to guid", DT_DATE, kDay, 0, SQL_C_GUID, 0, kRestricted},
    {"date to unknown", DT_DATE, kDay, 0, 1234, 0, kRestricted},
    {"date to double", DT_DATE, kDay, 0, SQL_C_DOUBLE, 0, kRestricted},
    // Years beyond the 16-bit field: whole as text, refused by the structs.
    {"date year 32767 struct", DT_DATE, Element(32767, 12, 31), 0, SQL_C_TYPE_DATE, 0, {Val(DATE_STRUCT{32767, 12, 31}), 6, "", SQL_SUCCESS}},
    {"date year 40000 text", DT_DATE, Element(40000, 1, 1), 0, SQL_C_CHAR, 12, {Txt("40000-01-01"), 11, "", SQL_SUCCESS}},
    {"date year 40000 text short", DT_DATE, Element(40000, 1, 1), 0, SQL_C_CHAR, 11, kRange},
    {"date year 40000 wide text", DT_DATE, Element(40000, 1, 1), 0, SQL_C_WCHAR, 24, {Wtxt(u"40000-01-01"), 22, "", SQL_SUCCESS}},
    {"date year 5874897 text", DT_DATE, Element(5874897, 12, 31), 0, SQL_C_CHAR, 20, {Txt("5874897-12-31"), 13, "", SQL_SUCCESS}},
    {"date year -40000 text", DT_DATE, Element(-40000, 2, 3), 0, SQL_C_CHAR, 20, {Txt("-40000-02-03"), 12, "", SQL_SUCCESS}},
    {"date year 40000 struct", DT_DATE, Element(40000, 1, 1), 0, SQL_C_TYPE_DATE, 0, kOverflow},
    {"date year 40000 odbc2 struct", DT_DATE, Element(40000, 1, 1), 0, SQL_C_DATE, 0, kOverflow},
    {"date year 40000 to timestamp", DT_DATE, Element(40000, 1, 1), 0, SQL_C_TYPE_TIMESTAMP, 0, kOverflow},
    {"date year 40000 binary", DT_DATE, Element(40000, 1, 1), 0, SQL_C_BINARY, 6, kOverflow},
    {"date year 40000 to long", DT_DATE, Element(40000, 1, 1), 0, SQL_C_LONG, 0, kRestricted},
    {"date infinity text", DT_DATE, Element(RB_YEAR_MAX, 1, 1), 0, SQL_C_CHAR, 20, {Txt("infinity"), 8, "", SQL_SUCCESS}},
    {"date minus infinity wide text", DT_DATE, Element(RB_YEAR_MIN, 1, 1), 0, SQL_C_WCHAR, 40, {Wtxt(u"-infinity"), 18, "", SQL_SUCCESS}},
    {"date infinity struct", DT_DATE, Element(RB_YEAR_MAX, 1, 1), 0, SQL_C_TYPE_DATE, 0, kOverflow},
    // TIME.
    {"time text", DT_TIME, kTime, 0, SQL_C_CHAR, 9, {Txt("10:20:30"), 8, "", SQL_SUCCESS}},
    {"time text short", DT_TIME, kTime, 0, SQL_C_CHAR, 8, kRange},
    {"time wide text", DT_TIME, kTime, 0, SQL_C_WCHAR, 18, {Wtxt(u"10:20:30"), 16, "", SQL_SUCCESS}},
    {"time struct", DT_TIME, kTime, 0, SQL_C_TYPE_TIME, 0, {Val(TIME_STRUCT{10, 20, 30}), 6, "", SQL_SUCCESS}},
    {"time odbc2 struct", DT_TIME, kTime, 0, SQL_C_TIME, 0, {Val(TIME_STRUCT{10, 20, 30}), 6, "", SQL_SUCCESS}},
    {"time to timestamp takes today", DT_TIME, kTime, 0, SQL_C_TYPE_TIMESTAMP, 0,
     {Val(TIMESTAMP_STRUCT{2030, 7, 4, 10, 20, 30, 0}), 16, "", SQL_SUCCESS}},
    {"end of day text", DT_TIME, Element(0, 0, 0, 24, 0, 0), 0, SQL_C_CHAR, 9, {Txt("24:00:00"), 8, "", SQL_SUCCESS}},
    {"end of day wide text", DT_TIME, Element(0, 0, 0, 24, 0, 0), 0, SQL_C_WCHAR, 18, {Wtxt(u"24:00:00"), 16, "", SQL_SUCCESS}},
    {"end of day struct", DT_TIME, Element(0, 0, 0, 24, 0, 0), 0, SQL_C_TYPE_TIME, 0, {Val(TIME_STRUCT{24, 0, 0}), 6, "", SQL_SUCCESS}},
    {"end of day to timestamp is the next day", DT_TIME, Element(0, 0, 0, 24, 0, 0), 0, SQL_C_TYPE_TIMESTAMP, 0,
     {Val(TIMESTAMP_STRUCT{2030, 7, 5, 0, 0, 0, 0}), 16, "", SQL_SUCCESS}},
    {"time binary", DT_TIME, kTime, 0, SQL_C_BINARY, 8, {Val(TIME_STRUCT{10, 20, 30}), 6, "", SQL_SUCCESS}},
    {"time to date", DT_TIME, kTime, 0, SQL_C_TYPE_DATE, 0, kRestricted},
    {"time to double", DT_TIME, kTime, 0, SQL_C_DOUBLE, 0, kRestricted},
    {"time to sbigint", DT_TIME, kTime, 0, SQL_C_SBIGINT, 0, kRestricted},
    {"time to bit", DT_TIME, kTime, 0, SQL_C_BIT, 0, kRestricted},
    {"time to numeric", DT_TIME, kTime, 0, SQL_C_NUMERIC, 0, kRestricted},
    {"time to guid", DT_TIME, kTime, 0, SQL_C_GUID, 0, kRestricted},
    {"time to unknown", DT_TIME, kTime, 0, 1234, 0, kRestricted},
    // TIMESTAMP.
    {"ts text scale 3", DT_TIMESTAMP, kTs, 3, SQL_C_CHAR, 40, {Txt("2024-01-02 03:04:05.005"), 23, "", SQL_SUCCESS}},
    {"ts text zero fraction", DT_TIMESTAMP, {2024, 1, 2, 3, 4, 5, 0}, 3, SQL_C_CHAR, 40, {Txt("2024-01-02 03:04:05"), 19, "", SQL_SUCCESS}},
    {"ts text trailing zeros", DT_TIMESTAMP, {2024, 1, 2, 3, 4, 5, 500000000}, 6, SQL_C_CHAR, 40, {Txt("2024-01-02 03:04:05.5"), 21, "", SQL_SUCCESS}},
    {"ts text scale 0", DT_TIMESTAMP, kTs, 0, SQL_C_CHAR, 40, {Txt("2024-01-02 03:04:05"), 19, "", SQL_SUCCESS}},
    {"ts text more digits", DT_TIMESTAMP, {2024, 1, 2, 3, 4, 5, 123456000}, 3, SQL_C_CHAR, 40, {Txt("2024-01-02 03:04:05.123456"), 26, "", SQL_SUCCESS}},
    {"ts text scale 9", DT_TIMESTAMP, {2024, 1, 2, 3, 4, 5, 1}, 9, SQL_C_CHAR, 40, {Txt("2024-01-02 03:04:05.000000001"), 29, "", SQL_SUCCESS}},
    {"ts text cut", DT_TIMESTAMP, kTs, 0, SQL_C_CHAR, 11, {Txt("2024-01-02"), 19, "01004", SQL_SUCCESS_WITH_INFO}},
    {"ts negative year", DT_TIMESTAMP, {-1, 1, 1, 0, 0, 0, 0}, 0, SQL_C_CHAR, 40, {Txt("-0001-01-01 00:00:00"), 20, "", SQL_SUCCESS}},
    {"ts wide text", DT_TIMESTAMP, kTs, 0, SQL_C_WCHAR, 60, {Wtxt(u"2024-01-02 03:04:05"), 38, "", SQL_SUCCESS}},
    {"ts to date", DT_TIMESTAMP, kTs, 0, SQL_C_TYPE_DATE, 0, {Val(DATE_STRUCT{2024, 1, 2}), 6, "", SQL_SUCCESS}},
    {"ts to time", DT_TIMESTAMP, kTs, 0, SQL_C_TIME, 0, {Val(TIME_STRUCT{3, 4, 5}), 6, "", SQL_SUCCESS}},
    {"ts struct", DT_TIMESTAMP, kTs, 0, SQL_C_TIMESTAMP, 0, {Val(kTs), 16, "", SQL_SUCCESS}},
    {"ts binary", DT_TIMESTAMP, kTs, 0, SQL_C_BINARY, 16, {Val(kTs), 16, "", SQL_SUCCESS}},
    {"ts binary cut", DT_TIMESTAMP, kTs, 0, SQL_C_BINARY, 8, {Head(Val(kTs), 8), 16, "01004", SQL_SUCCESS_WITH_INFO}},
    {"ts to numeric", DT_TIMESTAMP, kTs, 0, SQL_C_NUMERIC, 0, kRestricted},
    {"ts to guid", DT_TIMESTAMP, kTs, 0, SQL_C_GUID, 0, kRestricted},
    {"ts to float", DT_TIMESTAMP, kTs, 0, SQL_C_FLOAT, 0, kRestricted},
    {"ts to utinyint", DT_TIMESTAMP, kTs, 0, SQL_C_UTINYINT, 0, kRestricted},
    {"ts to bit", DT_TIMESTAMP, kTs, 0, SQL_C_BIT, 0, kRestricted},
    {"ts to unknown", DT_TIMESTAMP, kTs, 0, 1234, 0, kRestricted},
    // Years beyond the 16-bit field.
    {"ts year 118085 text", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_CHAR, 40, {Txt("118085-06-09 08:19:11"), 21, "", SQL_SUCCESS}},
    {"ts year 118085 text scale 6", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11, 500000000), 6, SQL_C_CHAR, 40, {Txt("118085-06-09 08:19:11.5"), 23, "", SQL_SUCCESS}},
    {"ts year 118085 text cut", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_CHAR, 11, {Txt("118085-06-"), 21, "01004", SQL_SUCCESS_WITH_INFO}},
    {"ts year 118085 wide text", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_WCHAR, 60, {Wtxt(u"118085-06-09 08:19:11"), 42, "", SQL_SUCCESS}},
    {"ts year 118085 struct", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_TYPE_TIMESTAMP, 0, kOverflow},
    {"ts year 118085 odbc2 struct", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_TIMESTAMP, 0, kOverflow},
    {"ts year 118085 to date", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_TYPE_DATE, 0, kOverflow},
    {"ts year 118085 to time", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_TYPE_TIME, 0, {Val(TIME_STRUCT{8, 19, 11}), 6, "", SQL_SUCCESS}},
    {"ts year 118085 binary", DT_TIMESTAMP, Element(118085, 6, 9, 8, 19, 11), 0, SQL_C_BINARY, 16, kOverflow},
    {"ts infinity text", DT_TIMESTAMP, Element(RB_YEAR_MAX, 1, 1), 6, SQL_C_CHAR, 40, {Txt("infinity"), 8, "", SQL_SUCCESS}},
    {"ts minus infinity text", DT_TIMESTAMP, Element(RB_YEAR_MIN, 1, 1), 0, SQL_C_CHAR, 40, {Txt("-infinity"), 9, "", SQL_SUCCESS}},
    {"ts infinity to time", DT_TIMESTAMP, Element(RB_YEAR_MAX, 1, 1), 0, SQL_C_TYPE_TIME, 0, kOverflow},
};

// The today hook is fixed to 2030-07-04 for each case and removed afterwards, so other tests go
// back to the real clock.
class DateTimeSource : public ::testing::TestWithParam<DtCase> {
protected:
    void SetUp() override { CONV_SetTodayHook(FixedToday); }
    void TearDown() override { CONV_SetTodayHook(nullptr); }
};

TEST_P(DateTimeSource, Converts)
{
    const DtCase &c = GetParam();
    Outcome o = RunConv(c.bufLen, [&](ConvTarget &t) {
        switch (c.kind) {
        case DT_DATE:
            // The year and month fields are passed as they are, so the encoding of years beyond 16
            // bits reaches ConvertDATE unchanged.
            return ConvertDATE(DATE_STRUCT{c.v.year, c.v.month, c.v.day}, c.cType, t);
        case DT_TIME:
            return ConvertTIME(TIME_STRUCT{c.v.hour, c.v.minute, c.v.second}, c.cType, t);
        default:
            return ConvertTIMESTAMP(c.v, c.cType, t, c.scale);
        }
    });
    CheckOutcome(o, c.expect, Variable(c.cType, c.expect));
}

INSTANTIATE_TEST_SUITE_P(Matrix, DateTimeSource, ::testing::ValuesIn(kDtCases),
                         [](const ::testing::TestParamInfo<DtCase> &i) { return CaseName(i.param.label); });

// The end of a day read as a timestamp on the last day of a month and of a year.
DATE_STRUCT g_today{};
void SetToday(DATE_STRUCT *out) { *out = g_today; }

// Rows cover month and year ends and leap rules. 2028 and 2000 are leap years, so February 28 is
// followed by the 29th. 2100 is divisible by 100 but not by 400, so it is not a leap year and goes
// to March 1.
TEST(DateTime, EndOfDayTimestampCrossesMonthAndYear)
{
    struct Row {
        DATE_STRUCT today, next;
    } rows[] = {
        {{2030, 12, 31}, {2031, 1, 1}}, {{2030, 2, 28}, {2030, 3, 1}}, {{2028, 2, 28}, {2028, 2, 29}},
        {{2028, 2, 29}, {2028, 3, 1}},  {{2000, 2, 28}, {2000, 2, 29}}, {{2100, 2, 28}, {2100, 3, 1}},
        {{2030, 4, 30}, {2030, 5, 1}},  {{2030, 7, 15}, {2030, 7, 16}},
    };
    // A hook that returns g_today lets each row choose the day before the conversion runs.
    CONV_SetTodayHook(SetToday);
    for (const Row &r : rows) {
        g_today = r.today;
        TIMESTAMP_STRUCT ts{};
        int32_t err = 0;
        SQLLEN ind = 0;
        ConvTarget t{&ts, sizeof ts, &ind, &err, 0};
        EXPECT_EQ(ConvertTIME(TIME_STRUCT{24, 0, 0}, SQL_C_TYPE_TIMESTAMP, t), SQL_SUCCESS);
        EXPECT_EQ(ts.year, r.next.year);
        EXPECT_EQ(ts.month, r.next.month);
        EXPECT_EQ(ts.day, r.next.day);
        EXPECT_EQ(ts.hour, 0);
    }
    // Cleared after the loop; the EXPECTs above do not stop the test early, so this line is always
    // reached.
    CONV_SetTodayHook(nullptr);
}

// Without a hook, CONV_Today reads the real clock. Only a plausible range is checked, since the
// actual date varies.
TEST(DateTime, TodayComesFromTheClock)
{
    DATE_STRUCT d{};
    CONV_Today(&d);
    EXPECT_GE(d.year, 2024);
    EXPECT_GE(d.month, 1);
    EXPECT_LE(d.month, 12);
    EXPECT_GE(d.day, 1);
    EXPECT_LE(d.day, 31);
}

// ---- C-type helpers -------------------------------------------------------------

TEST(CTypes, SizesAndNames)
{
    // Size 0 marks the variable-length types and the unknown type 1234, which is named "(unknown
    // type)".
    struct Row {
        int16_t cType;
        int16_t size;
        const char *name;
    } rows[] = {
        {SQL_C_BIT, 1, "SQL_C_BIT"},          {SQL_C_UTINYINT, 1, "SQL_C_UTINYINT"},
        {SQL_C_SSHORT, 2, "SQL_C_SSHORT"},    {SQL_C_ULONG, 4, "SQL_C_ULONG"},
        {SQL_C_FLOAT, 4, "SQL_C_FLOAT"},      {SQL_C_DOUBLE, 8, "SQL_C_DOUBLE"},
        {SQL_C_SBIGINT, 8, "SQL_C_SBIGINT"},  {SQL_C_TYPE_DATE, 6, "SQL_C_TYPE_DATE"},
        {SQL_C_TIME, 6, "SQL_C_TIME"},        {SQL_C_TIMESTAMP, 16, "SQL_C_TIMESTAMP"},
        {SQL_C_GUID, 16, "SQL_C_GUID"},       {SQL_C_NUMERIC, 19, "SQL_C_NUMERIC"},
        {SQL_C_CHAR, 0, "SQL_C_CHAR"},        {SQL_C_WCHAR, 0, "SQL_C_WCHAR"},
        {SQL_C_BINARY, 0, "SQL_C_BINARY"},    {1234, 0, "(unknown type)"},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(CTypeSize(r.cType), r.size) << r.name;
        EXPECT_STREQ(CTypeName(r.cType), r.name);
    }
}

} // namespace
