// Cells read as the server's bytes and converted by the driver: every type
// with its edge values (special values, BC and far years, the Gregorian
// cut-over, 24:00:00, leap seconds, NaN, negative zero, the widest
// numerics, texts beyond the reader's buffer, empty and NULL) comes into the
// row blocks byte for byte as the JDBC driver's getters put it, read cell by
// cell and by blocks without raw cells; in both string modes, with texts in
// another code set, with binary results, in a time zone with daylight
// saving time and with bytea in the escape format.  The forms say which
// cells the driver converted itself.
#include "tests/jvm/stmt_support.h"

#include "drv_jdbc/stmt/j-blockread.h"
#include "drv_jdbc/stmt/j-rawcells.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/vm/j-serv.h"
#include "util/codepage.h"

#include <jni.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {
// One type and the SQL expressions of its values (a NULL row follows them).
// `form` is the form its column comes in, in a time zone of one offset;
// `binForm` the form once the text is kept prepared on the server (and the
// JDBC driver asks for the binary format of the types it reads so).
struct TypeCase {
    const char *type;
    std::vector<const char *> values;
    int32_t form;
    int32_t binForm;
};

const std::vector<TypeCase> &typeCases()
{
    static const std::vector<TypeCase> cases = {
        {"int2", {"0", "1", "-1", "32767", "-32768"}, RF_INT, RF_INT_BIN},
        {"int4", {"0", "42", "-7", "2147483647", "-2147483648"}, RF_INT, RF_INT_BIN},
        {"int8", {"0", "9223372036854775807", "-9223372036854775808"}, RF_TEXT, RF_NONE},
        {"oid", {"0", "4294967295"}, RF_TEXT, RF_TEXT},
        {"numeric",
         {"'NaN'", "0", "-0.000000000000001", "123456789012345678901234567890.123456789",
          "'1e-16383'", "repeat('9', 1000) || '.' || repeat('1', 1000)", "repeat('9', 131072)",
          "'0.' || repeat('0', 16382) || '1'"},
         RF_TEXT, RF_NONE},
        {"numeric(12,2)", {"0", "-9999999999.99", "1234.5", "'NaN'"}, RF_TEXT, RF_NONE},
        {"float4",
         {"'NaN'", "'Infinity'", "'-Infinity'", "'-0'", "0", "'1.4e-45'", "'1.17549435e-38'",
          "'3.4028235e38'", "0.1", "'1.10000002'", "-123.456", "'16777217'"},
         RF_FLOAT, RF_FLOAT_BIN},
        {"float8",
         {"'NaN'", "'Infinity'", "'-Infinity'", "'-0'", "0", "'4.9e-324'", "'2.2250738585072014e-308'",
          "'1.7976931348623157e308'", "0.1", "1e100", "123456789.123456789", "'9007199254740993'"},
         RF_DOUBLE, RF_DOUBLE_BIN},
        {"money", {"0", "'-12.34'", "'999.99'"}, RF_NONE, RF_NONE},
        {"bool", {"true", "false"}, RF_BOOL, RF_BOOL},
        {"bit(1)", {"B'1'", "B'0'"}, RF_BIT, RF_BIT},
        {"date",
         {"'2024-02-29'", "'1970-01-01'", "'1583-01-01'", "'1582-12-31'", "'1582-10-15'", "'1582-10-10'",
          "'1582-10-04'", "'0001-01-01'", "'0001-12-31 BC'", "'0044-03-15 BC'", "'4713-01-01 BC'",
          "'9999-12-31'", "'10000-01-01'", "'5874897-12-31'", "'infinity'", "'-infinity'",
          "'2024-03-31'", "'2011-12-30'"},
         RF_DATE, RF_NONE},
        {"time",
         {"'00:00:00'", "'24:00:00'", "'23:59:59.999999'", "'12:34:56.5'", "'23:59:60'", "'02:30:00'",
          "'00:00:00.000001'"},
         RF_TIME, RF_NONE},
        {"time(0)", {"'10:11:12.6'", "'23:59:59.5'"}, RF_TIME, RF_NONE},
        {"timestamp",
         {"'2024-02-29 10:11:12.123456'", "'1583-01-01 00:00:00'", "'1582-12-31 23:59:59.999999'",
          "'1582-10-10 12:00:00'", "'9999-12-31 23:59:59.999999'", "'10000-01-01 00:00:00'",
          "'0001-01-01 00:00:00 BC'", "'1583-06-01 00:00:00 BC'", "'294276-12-31 23:59:59'", "'infinity'",
          "'-infinity'", "'2016-12-31 23:59:60'", "'2024-01-01 00:00:00.1'", "'2024-03-31 02:30:00'",
          "'2024-10-27 02:30:00'", "'1970-01-01 00:00:00'"},
         RF_TIMESTAMP, RF_NONE},
        {"timestamp(0)", {"'2024-02-29 10:11:12.5'", "'2024-12-31 23:59:59.5'"}, RF_TIMESTAMP, RF_NONE},
        {"timestamptz",
         {"'2024-02-29 10:11:12.123456+00'", "'2024-03-31 02:30:00+02'", "'0044-03-15 12:00:00+00 BC'",
          "'infinity'", "'-infinity'"},
         RF_NONE, RF_NONE},
        {"timetz", {"'10:11:12+02'", "'24:00:00-05'"}, RF_NONE, RF_NONE},
        {"text",
         {"''", "'abc'", "'Grüße'", "'😀'", "'ÿ'", "' lead and trail '", "repeat('x', 70000)",
          "repeat('é', 40000)", "repeat('€😀', 5000)"},
         RF_TEXT, RF_TEXT},
        {"varchar(10)", {"''", "'ab'", "'ü€😀x'", "'0123456789'"}, RF_TEXT, RF_TEXT},
        {"char(5)", {"''", "'ab'", "'ÿÿÿÿÿ'"}, RF_TEXT, RF_TEXT},
        {"name", {"'pg_class'", "''"}, RF_TEXT, RF_TEXT},
        {"\"char\"", {"'a'", "''"}, RF_TEXT, RF_TEXT},
        {"bytea",
         {"'\\x'", "'\\x00ff'", "'\\xdeadbeef'", "decode(repeat('ab', 40000), 'hex')",
          "decode('5c00275c', 'hex')"},
         RF_BYTEA, RF_NONE},
        {"uuid", {"'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"}, RF_TEXT, RF_NONE},
        {"json", {"'{\"a\": [1, 2, \"ü\"]}'"}, RF_TEXT, RF_TEXT},
        {"interval", {"'1 year 2 mons 3 days 04:05:06.789'", "'-178000000 years'"}, RF_TEXT, RF_TEXT},
        {"int4[]", {"'{1,2,NULL}'", "'{}'"}, RF_TEXT, RF_NONE},
    };
    return cases;
}

// The select of one type: its values in rows 1..n, NULL in row n + 1,
// after a key column.
std::string selectOf(const TypeCase &c)
{
    std::string sql = "select k, (case k";
    for (size_t i = 0; i < c.values.size(); ++i)
        sql += " when " + std::to_string(i + 1) + " then (" + c.values[i] + ")::" + c.type;
    sql += " end)::" + std::string(c.type) + " from generate_series(1, " + std::to_string(c.values.size() + 1) +
           ") k order by k";
    return sql;
}

// One cell as comparable bytes: heap values by their contents.
std::string cellBytes(const RowBlock *b, int col, int32_t row)
{
    const RowBlockColumn &c = b->columns[col];
    const uint8_t *p = cellOf(b, col, row);
    std::string out = std::to_string(indOf(b, col, row)) + "|";
    if (c.valueType == VT_HEAP_TEXT || c.valueType == VT_HEAP_BINARY || c.valueType == VT_HEAP_WTEXT) {
        LongDataBuf buf = getCell<LongDataBuf>(b, col, row);
        const size_t unit = c.valueType == VT_HEAP_WTEXT ? 2 : 1;
        out += "len=" + std::to_string(buf.length) + ":";
        if (buf.data)
            out.append(buf.data, buf.length * unit + unit);
        else
            out += "<none>";
        return out;
    }
    return out.append(reinterpret_cast<const char *>(p), c.width);
}

// A cell's bytes for a message: printable, at most 120 of them.
std::string shown(const std::string &bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < 120; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (bytes.size() > 120)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

enum class Path { Raw, Kinds, Cells };

struct Read {
    std::vector<std::vector<std::string>> rows;
    std::vector<ValueType> types;
    std::vector<int32_t> forms;  // of the first block's columns (Raw only)
    std::string errors;
};

class RawCells : public StmtTest {
protected:
    void TearDown() override
    {
        drvSetBlockReads(true);
        drvSetRawCells(true);
        CP_SetAnsiCodeset(nullptr);
        StmtTest::TearDown();
    }

    // Runs the query on a new statement of the connection and reads every
    // block of `rows` rows along one path.
    Read readAll(int on, const std::string &sql, uint16_t rows, Path path)
    {
        // A text of its own: the JDBC driver keeps a text it ran five times
        // prepared on the server and asks for binary results then.
        static int serial = 0;
        return readText(on, binary_ ? sql : sql + " -- " + std::to_string(++serial), rows, path);
    }

    Read readText(int on, const std::string &sql, uint16_t rows, Path path)
    {
        drvSetBlockReads(path != Path::Cells);
        drvSetRawCells(path == Path::Raw);
        Read got;
        const int h = alloc(on);
        const int rc = run(h, sql);
        if (rc != 0) {
            got.errors = "execute: " + drainErrors(h);
            EXPECT_EQ(stmtOps().FreeStmt(h), 0);
            return got;
        }
        const DrvStmt *s = static_cast<const DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(h)));
        for (int guard = 0; guard < 100000; ++guard) {
            int frc = 0;
            RowBlock b = fetch(h, rows, &frc);
            if (frc != 0) {
                got.errors = "fetch: " + drainErrors(h);
                RB_Free(&b);
                break;
            }
            if (b.columnsUsed == 0) {
                RB_Free(&b);
                break;
            }
            if (got.types.empty()) {
                for (int c = 0; c < b.columnsUsed; ++c) {
                    got.types.push_back(b.columns[c].valueType);
                    got.forms.push_back(s ? drvBlockForm(s, static_cast<uint16_t>(c)) : -1);
                }
            }
            for (int32_t r = 0; r < b.rowsUsed; ++r) {
                std::vector<std::string> cells;
                for (int c = 0; c < b.columnsUsed; ++c)
                    cells.push_back(cellBytes(&b, c, r));
                got.rows.push_back(cells);
            }
            RB_Free(&b);
        }
        EXPECT_EQ(stmtOps().FreeStmt(h), 0);
        return got;
    }

    // The query gives the same cells along the three paths; the forms of
    // the raw path's columns.
    Read expectSame(int on, const std::string &sql, uint16_t rows, const std::string &what)
    {
        const Read raw = readAll(on, sql, rows, Path::Raw);
        const Read kinds = readAll(on, sql, rows, Path::Kinds);
        const Read cells = readAll(on, sql, rows, Path::Cells);
        EXPECT_EQ(raw.errors, "") << what;
        EXPECT_EQ(raw.errors, cells.errors) << what;
        EXPECT_EQ(kinds.errors, cells.errors) << what;
        EXPECT_EQ(raw.types, cells.types) << what;
        EXPECT_EQ(raw.rows.size(), cells.rows.size()) << what;
        EXPECT_EQ(kinds.rows.size(), cells.rows.size()) << what;
        for (size_t r = 0; r < raw.rows.size() && r < cells.rows.size(); ++r)
            for (size_t c = 0; c < raw.rows[r].size(); ++c) {
                EXPECT_TRUE(raw.rows[r][c] == cells.rows[r][c])
                    << what << ": row " << r << " column " << c << "\n  raw:  " << shown(raw.rows[r][c])
                    << "\n  cell: " << shown(cells.rows[r][c]);
                if (r < kinds.rows.size()) {
                    EXPECT_TRUE(kinds.rows[r][c] == cells.rows[r][c])
                        << what << ": row " << r << " column " << c << "\n  kind: " << shown(kinds.rows[r][c])
                        << "\n  cell: " << shown(cells.rows[r][c]);
                }
            }
        return raw;
    }

    bool binary_ = false;  // texts run as given, which the JDBC driver then keeps prepared

    // Every type by itself and all of them in one row, on a connection.
    void everyType(int on, uint16_t rows, const std::string &what)
    {
        for (const TypeCase &c : typeCases())
            expectSame(on, selectOf(c), rows, what + " " + c.type);
        // All in one row: texts beyond the buffer stop rows in the middle.
        size_t most = 0;
        for (const TypeCase &c : typeCases())
            most = c.values.size() > most ? c.values.size() : most;
        std::string sql = "select k";
        for (const TypeCase &c : typeCases()) {
            sql += ", (case (k - 1) % " + std::to_string(c.values.size() + 1);
            for (size_t i = 0; i < c.values.size(); ++i)
                sql += " when " + std::to_string(i) + " then (" + c.values[i] + ")::" + c.type;
            sql += " end)::" + std::string(c.type);
        }
        sql += " from generate_series(1, " + std::to_string(3 * (most + 1)) + ") k order by k";
        expectSame(on, sql, rows, what + " all types in one row");
    }
};

TEST_F(RawCells, EveryTypeAndEdgeValueAsTheGettersGiveIt)
{
    everyType(conn, 1000, "narrow");
    everyType(conn, 3, "narrow, blocks of 3");
}

TEST_F(RawCells, EachTypeComesInItsFormInBothStringModes)
{
    const int wide = openExtra(1);
    for (int on : {conn, wide}) {
        for (const TypeCase &c : typeCases()) {
            const std::vector<int32_t> forms = expectSame(on, selectOf(c), 100, c.type).forms;
            ASSERT_EQ(forms.size(), 2u);
            EXPECT_EQ(forms[0], RF_INT) << c.type;
            EXPECT_EQ(forms[1], c.form) << c.type << (on == wide ? " wide" : " narrow");
        }
    }
}

TEST_F(RawCells, WideTextsAsTheGettersGiveThem)
{
    const int wide = openExtra(1);
    everyType(wide, 1000, "wide");
    everyType(wide, 7, "wide, blocks of 7");
}

TEST_F(RawCells, TextsOfAnotherCodeSetAreTheGetters)
{
    // Narrow texts in Latin-1 are the JDBC driver's encoding of its strings;
    // wide texts are still converted by the driver.
    ASSERT_TRUE(CP_SetAnsiCodeset("ISO-8859-1"));
    const int narrow = openExtra(0);
    const int wide = openExtra(1);
    for (int on : {narrow, wide}) {
        for (const TypeCase &c : typeCases()) {
            const std::string what = std::string(on == wide ? "latin-1, wide " : "latin-1 ") + c.type;
            const Read raw = expectSame(on, selectOf(c), 100, what);
            ASSERT_EQ(raw.forms.size(), 2u);
            const ValueType vt = raw.types[1];
            const bool wideText = vt == VT_WNTS || vt == VT_WCHAR || vt == VT_HEAP_WTEXT || vt == VT_WTEXT4;
            EXPECT_EQ(raw.forms[1], c.form == RF_TEXT && !wideText ? RF_NONE : c.form) << what;
        }
    }
}

TEST_F(RawCells, BinaryResultsAsTheGettersGiveThem)
{
    // Run six times, a text is kept prepared on the server, whose results
    // come in the binary format for the types the JDBC driver takes so.
    binary_ = true;
    const int wide = openExtra(1);
    for (int on : {conn, wide}) {
        for (TypeCase c : typeCases()) {
            // The widest numerics take the JDBC driver seconds to decode in
            // the binary format (its getter reads them there in any case);
            // the long texts, which come as text alike, go with them.
            c.values.erase(std::remove_if(c.values.begin(), c.values.end(),
                                          [](const char *v) { return strstr(v, "repeat('") != nullptr; }),
                           c.values.end());
            const std::string sql = selectOf(c) + (on == wide ? " -- wide" : " -- narrow");
            for (int k = 0; k < 6; ++k) {
                const int h = alloc(on);
                EXPECT_EQ(run(h, sql), 0) << drainErrors(h);
                EXPECT_EQ(stmtOps().FreeStmt(h), 0);
            }
            const std::string what = std::string("binary ") + c.type;
            const std::vector<int32_t> forms = expectSame(on, sql, 100, what).forms;
            ASSERT_EQ(forms.size(), 2u);
            EXPECT_EQ(forms[0], RF_INT_BIN) << what;
            EXPECT_EQ(forms[1], c.binForm) << what;
        }
    }
}

TEST_F(RawCells, ByteaInTheEscapeFormatIsTheGetters)
{
    const int h = alloc();
    ASSERT_EQ(run(h, "set bytea_output = 'escape'"), 0) << drainErrors(h);
    EXPECT_EQ(stmtOps().FreeStmt(h), 0);
    for (const TypeCase &c : typeCases())
        if (std::string(c.type) == "bytea")
            expectSame(conn, selectOf(c), 100, "escape bytea");
}

TEST_F(RawCells, SessionTimeZoneChangesNothing)
{
    for (const char *zone : {"Asia/Kathmandu", "America/St_Johns", "UTC"}) {
        const int h = alloc();
        ASSERT_EQ(run(h, std::string("set time zone '") + zone + "'"), 0) << drainErrors(h);
        EXPECT_EQ(stmtOps().FreeStmt(h), 0);
        for (const TypeCase &c : typeCases()) {
            const std::string t = c.type;
            if (t.rfind("time", 0) == 0 || t == "date")
                expectSame(conn, selectOf(c), 100, std::string(zone) + " " + c.type);
        }
    }
}

// The Java VM's default time zone set to one with daylight saving time:
// dates and times are read by their getters, and still come alike.
TEST_F(RawCells, DatesAndTimesInAZoneWithDaylightSavingAreTheGetters)
{
    JavaVM *vm = nullptr;
    jsize n = 0;
    ASSERT_EQ(JNI_GetCreatedJavaVMs(&vm, 1, &n), JNI_OK);
    ASSERT_EQ(n, 1);
    JNIEnv *env = nullptr;
    ASSERT_EQ(vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_4), JNI_OK);
    jclass tz = env->FindClass("java/util/TimeZone");
    ASSERT_NE(tz, nullptr);
    jmethodID getDefault = env->GetStaticMethodID(tz, "getDefault", "()Ljava/util/TimeZone;");
    jmethodID getTimeZone = env->GetStaticMethodID(tz, "getTimeZone", "(Ljava/lang/String;)Ljava/util/TimeZone;");
    jmethodID setDefault = env->GetStaticMethodID(tz, "setDefault", "(Ljava/util/TimeZone;)V");
    jobject before = env->CallStaticObjectMethod(tz, getDefault);
    ASSERT_FALSE(env->ExceptionCheck());
    jstring name = env->NewStringUTF("Europe/Berlin");
    ASSERT_FALSE(env->ExceptionCheck());
    jobject berlin = env->CallStaticObjectMethod(tz, getTimeZone, name);
    ASSERT_FALSE(env->ExceptionCheck());
    env->CallStaticVoidMethod(tz, setDefault, berlin);
    ASSERT_FALSE(env->ExceptionCheck());
    for (const TypeCase &c : typeCases()) {
        const std::vector<int32_t> forms = expectSame(conn, selectOf(c), 100, std::string("Berlin ") + c.type).forms;
        ASSERT_EQ(forms.size(), 2u);
        const bool dated = c.form == RF_DATE || c.form == RF_TIME || c.form == RF_TIMESTAMP;
        EXPECT_EQ(forms[1], dated ? RF_NONE : c.form) << "Berlin " << c.type;
    }
    env->CallStaticVoidMethod(tz, setDefault, before);
    EXPECT_FALSE(env->ExceptionCheck());
    env->DeleteLocalRef(berlin);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(before);
    env->DeleteLocalRef(tz);
}
} // namespace
