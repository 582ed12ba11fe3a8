// Every numeric source into SQL_C_BIT: narrow and UTF-16 text holding a
// number, the integer sources and floating point.  0 and 1 convert as they
// are; a value above 0 and below 2 other than 1 is cut to 0 or 1 with 01S07;
// below 0 or from 2 up is 22003; text that is no number is 22005 (22018 to
// an ODBC 3 application).
#include <cmath>
#include <limits>
#include <string>

#include "exec_conv_test_util.h"

namespace {

// Runs each case in the table through the SQL_C_BIT conversion for its source kind and checks the
// byte written, the reported length, the SQLSTATE and the return code. Expected turns a case into
// the wanted outcome. ConvertNumber sends each non-text source to the matching integer or
// floating-point converter, after narrowing the stored double to that width. Each text case is
// converted twice: once as UTF-8 and once as UTF-16 widened from the same bytes. gtest sets up the
// global environment registered here before any test runs.
const ::testing::Environment *const kCodePage = ::testing::AddGlobalTestEnvironment(new Utf8CodePage);

// Picks the converter a case goes to: S_TEXT reads the text field, and every other kind reads the
// value field.
enum Source { S_TEXT, S_LONG, S_ULONG, S_SHORT, S_USHORT, S_BYTE, S_UBYTE, S_FLOAT, S_DOUBLE };

// One row of the matrix: the input, and the bit, SQLSTATE and return code that input must produce.
struct BitCase {
    const char *label;
    Source source;
    const char *text;  // S_TEXT: read as narrow and as UTF-16 text
    double value;      // the other sources
    // A value of -1 marks an error case, where no byte may be written and the return code must be
    // SQL_ERROR.
    int bit;           // the bit written; -1 for none
    // An empty string means no SQLSTATE is expected, which makes Expected pick SQL_SUCCESS over
    // SQL_SUCCESS_WITH_INFO.
    const char *state;
};

// These let the double cases show that NaN and infinity are out of range (22003), while the text
// "NaN" is not a number at all (22005).
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Text "1.99999999999999999999999" expects 1 with 01S07, although parsing it into a double rounds
// to 2.0 and would give 22003. Text -0 and -0.00 convert to 0 without a state, yet -0.1 is 22003.
// ulong max is 4294967295, and ubyte 255 reaches 22003 through the unsigned path.
const BitCase kCases[] = {
    // Text holding a number.
    {"text 0", S_TEXT, "0", 0, 0, ""},
    {"text 1", S_TEXT, "1", 0, 1, ""},
    {"text 1.0", S_TEXT, "1.0", 0, 1, ""},
    {"text plus 1", S_TEXT, "+1", 0, 1, ""},
    {"text minus 0", S_TEXT, "-0", 0, 0, ""},
    {"text minus 0.0", S_TEXT, "-0.00", 0, 0, ""},
    {"text exponent 0", S_TEXT, "0e3", 0, 0, ""},
    {"text 1.5", S_TEXT, "1.5", 0, 1, "01S07"},
    {"text 0.5", S_TEXT, "0.5", 0, 0, "01S07"},
    {"text 0.5 in blanks", S_TEXT, " 0.5 ", 0, 0, "01S07"},
    {"text 0.0001", S_TEXT, "0.0001", 0, 0, "01S07"},
    {"text just below 2", S_TEXT, "1.99999999999999999999999", 0, 1, "01S07"},
    {"text exponent 1.5", S_TEXT, "15e-1", 0, 1, "01S07"},
    {"text 2", S_TEXT, "2", 0, -1, "22003"},
    {"text 2.0", S_TEXT, "2.0", 0, -1, "22003"},
    {"text 2.5", S_TEXT, "2.5", 0, -1, "22003"},
    {"text minus 0.1", S_TEXT, "-0.1", 0, -1, "22003"},
    {"text minus .5 in blanks", S_TEXT, " -.5", 0, -1, "22003"},
    {"text minus 1", S_TEXT, "-1", 0, -1, "22003"},
    {"text minus 1.5", S_TEXT, "-1.5", 0, -1, "22003"},
    {"text huge", S_TEXT, "99999999999999999999", 0, -1, "22003"},
    {"text huge negative", S_TEXT, "-99999999999999999999.5", 0, -1, "22003"},
    {"text word", S_TEXT, "abc", 0, -1, "22005"},
    {"text true", S_TEXT, "true", 0, -1, "22005"},
    {"text empty", S_TEXT, "", 0, -1, "22005"},
    {"text trailing junk", S_TEXT, "1.5x", 0, -1, "22005"},
    {"text NaN", S_TEXT, "NaN", 0, -1, "22005"},
    // Integer sources.
    {"long 0", S_LONG, nullptr, 0, 0, ""},
    {"long 1", S_LONG, nullptr, 1, 1, ""},
    {"long 2", S_LONG, nullptr, 2, -1, "22003"},
    {"long -1", S_LONG, nullptr, -1, -1, "22003"},
    {"ulong max", S_ULONG, nullptr, 4294967295.0, -1, "22003"},
    {"short 1", S_SHORT, nullptr, 1, 1, ""},
    {"short -1", S_SHORT, nullptr, -1, -1, "22003"},
    {"ushort 2", S_USHORT, nullptr, 2, -1, "22003"},
    {"byte 0", S_BYTE, nullptr, 0, 0, ""},
    {"byte -128", S_BYTE, nullptr, -128, -1, "22003"},
    {"ubyte 255", S_UBYTE, nullptr, 255, -1, "22003"},
    // Floating point.
    {"float 1", S_FLOAT, nullptr, 1.0, 1, ""},
    {"float minus 0", S_FLOAT, nullptr, -0.0, 0, ""},
    {"float 1.5", S_FLOAT, nullptr, 1.5, 1, "01S07"},
    {"float 0.5", S_FLOAT, nullptr, 0.5, 0, "01S07"},
    {"float 2", S_FLOAT, nullptr, 2.0, -1, "22003"},
    {"float minus 0.1", S_FLOAT, nullptr, -0.1, -1, "22003"},
    {"double 0", S_DOUBLE, nullptr, 0.0, 0, ""},
    {"double 1.5", S_DOUBLE, nullptr, 1.5, 1, "01S07"},
    {"double 0.5", S_DOUBLE, nullptr, 0.5, 0, "01S07"},
    {"double just below 2", S_DOUBLE, nullptr, 1.9999999, 1, "01S07"},
    {"double 2", S_DOUBLE, nullptr, 2.0, -1, "22003"},
    {"double minus 0.1", S_DOUBLE, nullptr, -0.1, -1, "22003"},
    {"double NaN", S_DOUBLE, nullptr, kNaN, -1, "22003"},
    {"double infinity", S_DOUBLE, nullptr, kInf, -1, "22003"},
};

// An error case expects empty bytes, an untouched length (kNotWritten) and SQL_ERROR. Any other
// case expects one byte holding bit and a length of 1. For example, "text 0.5" expects byte 0,
// length 1, 01S07 and SQL_SUCCESS_WITH_INFO.
Expect Expected(const BitCase &c)
{
    if (c.bit < 0)
        return {{}, kNotWritten, c.state, SQL_ERROR};
    // The state is copied into a std::string only so its emptiness can decide the return code.
    const std::string state = c.state;
    return {Val<uint8_t>(static_cast<uint8_t>(c.bit)), 1, c.state,
            static_cast<SQLRETURN>(state.empty() ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)};
}

// Signed sources are cast through the signed type of that width first, so negative values keep
// their bit pattern and the signed flag is passed as true. For example, "long -1" goes int32 -1 →
// uint32 4294967295 with true, and "byte -128" becomes 0x80 with true.
SQLRETURN ConvertNumber(const BitCase &c, ConvTarget &t)
{
    const double v = c.value;
    switch (c.source) {
    case S_LONG: return ConvertLONG(static_cast<uint32_t>(static_cast<int32_t>(v)), true, SQL_C_BIT, t, 0, 0);
    case S_ULONG: return ConvertLONG(static_cast<uint32_t>(v), false, SQL_C_BIT, t, 0, 0);
    case S_SHORT: return ConvertSHORT(static_cast<uint16_t>(static_cast<int16_t>(v)), true, SQL_C_BIT, t, 0, 0);
    case S_USHORT: return ConvertSHORT(static_cast<uint16_t>(v), false, SQL_C_BIT, t, 0, 0);
    case S_BYTE: return ConvertBYTE(static_cast<uint8_t>(static_cast<int8_t>(v)), true, SQL_C_BIT, t, 0, 0);
    case S_UBYTE: return ConvertBYTE(static_cast<uint8_t>(v), false, SQL_C_BIT, t, 0, 0);
    case S_FLOAT: return ConvertFLOAT(static_cast<float>(v), SQL_C_BIT, t, 0, 0);
    case S_DOUBLE: return ConvertDOUBLE(v, SQL_C_BIT, t, 0, 0);
    case S_TEXT: break;
    }
    // Text cases are sent to ConvertCHAR and ConvertWCHAR in the test, so they never use this
    // result.
    return SQL_ERROR;
}

class BitTarget : public ::testing::TestWithParam<BitCase> {};

// Number cases take one conversion. Text cases take a narrow pass and a UTF-16 pass, each under
// its own SCOPED_TRACE so a failure names the pass, and both must match the same Expect.
TEST_P(BitTarget, Converts)
{
    const BitCase &c = GetParam();
    const Expect expect = Expected(c);
    if (c.source != S_TEXT) {
        Outcome o = RunConv(0, [&](ConvTarget &t) { return ConvertNumber(c, t); });
        CheckOutcome(o, expect, false);
        return;
    }
    const std::string narrow = c.text;
    {
        SCOPED_TRACE("narrow text");
        Outcome o = RunConv(0, [&](ConvTarget &t) {
            // The byte count is passed twice, once as the text's length and once as its available
            // length. The empty-text case therefore passes 0 for both.
            const int64_t n = static_cast<int64_t>(narrow.size());
            return ConvertCHAR(narrow.data(), n, n, ENC_UTF8, SQL_C_BIT, t, 0, 0);
        });
        CheckOutcome(o, expect, false);
    }
    {
        SCOPED_TRACE("UTF-16 text");
        // Every case's text is ASCII, so widening byte by byte gives the same characters in
        // UTF-16.
        const std::u16string wide(narrow.begin(), narrow.end());
        Outcome o = RunConv(0, [&](ConvTarget &t) {
            // ConvertWCHAR takes lengths in bytes, two per UTF-16 unit; for example, "0.5" is 3
            // units and 6 bytes.
            const int64_t bytes = static_cast<int64_t>(wide.size() * 2);
            return ConvertWCHAR(reinterpret_cast<const SQLWCHAR *>(wide.data()), bytes, bytes, SQL_C_BIT, t, 0, 0);
        });
        CheckOutcome(o, expect, false);
    }
}

// Each label becomes the test name, with every non-alphanumeric character turned into '_' (so
// "text 1.5" becomes text_1_5). The names must stay unique after that change, which gtest
// requires.
INSTANTIATE_TEST_SUITE_P(Matrix, BitTarget, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BitCase> &i) {
                             std::string n = i.param.label;
                             for (char &ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace
