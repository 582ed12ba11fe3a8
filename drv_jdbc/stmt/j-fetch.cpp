// Block fetch: ResultSet rows into the caller's RowBlock, with the patches
// that put catalog results into their ODBC form.
#include "drv_jdbc/stmt/j-blockread.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/stmt/j-catkinds.h"
#include "drv_jdbc/stmt/j-cells.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-desc.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-getters.h"
#include "drv_jdbc/stmt/j-proc.h"
#include "drv_jdbc/stmt/j-rawcells.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap-ps.h"
#include "odbc/contract/flavour.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/contract/rowblock.h"
#include "util/log.h"
#include "util/unaligned.h"
#include "util/utf8.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#define SRC LOG_SOURCE

namespace {
// Value types the ResultSet family reads (the descriptions choose no others).
bool fetchReads(ValueType vt)
{
    switch (vt) {
    case VT_CHAR: case VT_NTS: case VT_BIT: case VT_TINYINT: case VT_SHORT: case VT_LONG: case VT_FLOAT:
    case VT_DOUBLE: case VT_DATE: case VT_TIME: case VT_TIMESTAMP: case VT_BINARY: case VT_HEAP_TEXT:
    case VT_HEAP_BINARY: case VT_TEXT4: case VT_BIN4: case VT_WCHAR: case VT_WNTS: case VT_HEAP_WTEXT:
    case VT_WTEXT4:
        return true;
    default:
        return false;
    }
}

unsigned prefixOf(ValueType vt)
{
    switch (vt) {
    case VT_TEXT1: case VT_BIN1: return 1;
    case VT_TEXT2: case VT_BIN2: return 2;
    default: return 4;
    }
}

void storePrefix(uint8_t *cell, unsigned prefix, int32_t len)
{
    if (prefix == 1)
        cell[0] = static_cast<uint8_t>(len);
    else if (prefix == 2)
        UA_Store<uint16_t>(cell, static_cast<uint16_t>(len));
    else
        UA_Store<uint32_t>(cell, static_cast<uint32_t>(len));
}

#define FAMILY(name) (callable ? jc_CallableStatement_##name : jc_ResultSet_##name)

// Reads one value of type T through a getter and stores it, unaligned, in
// its cell; 0 or the getter's failure.
template <typename T, typename Getter>
int storeGot(Getter get, DrvStmt *s, jobject o, int32_t i, uint8_t *cell)
{
    T v = 0;
    const int rc = get(s, o, i, &v);
    if (rc == 0)
        UA_Store(cell, v);
    return rc;
}

// Reads a BIT, TINYINT, SMALLINT, INTEGER, REAL or DOUBLE value into its
// cell; 0 or the JDBC failure's number.
int readNumberCell(DrvStmt *s, jobject o, bool callable, int32_t i, ValueType vt, uint8_t *cell)
{
    int rc = 0;
    switch (vt) {
    case VT_BIT: {
        uint8_t b = 0;
        rc = FAMILY(getBoolean)(s, o, i, &b);
        if (rc == 0)
            cell[0] = b ? 1 : 0;
        return rc;
    }
    case VT_TINYINT: return FAMILY(getByte)(s, o, i, reinterpret_cast<int8_t *>(cell));
    case VT_SHORT: return storeGot<int16_t>(FAMILY(getShort), s, o, i, cell);
    case VT_LONG: return storeGot<int32_t>(FAMILY(getInt), s, o, i, cell);
    case VT_FLOAT: return storeGot<float>(FAMILY(getFloat), s, o, i, cell);
    case VT_DOUBLE: return storeGot<double>(FAMILY(getDouble), s, o, i, cell);
    default:
        return ERR_GENERAL;
    }
}

// Reads an unsigned TINYINT, SMALLINT or INTEGER out parameter through the
// CallableStatement's getter of the next wider type; 0 or the JDBC failure's number.
int readUnsignedCell(DrvStmt *s, jobject o, int32_t i, ValueType vt, uint8_t *cell)
{
    int rc = 0;
    switch (vt) {
    case VT_UTINYINT: {
        int16_t v = 0;
        rc = jc_CallableStatement_getShort(s, o, i, &v);
        if (rc == 0)
            cell[0] = static_cast<uint8_t>(v);
        return rc;
    }
    case VT_USHORT: {
        int32_t v = 0;
        rc = jc_CallableStatement_getInt(s, o, i, &v);
        if (rc == 0)
            UA_Store(cell, static_cast<uint16_t>(v));
        return rc;
    }
    case VT_ULONG: {
        int64_t v = 0;
        rc = jc_CallableStatement_getLong(s, o, i, &v);
        if (rc == 0)
            UA_Store(cell, static_cast<uint32_t>(v));
        return rc;
    }
    default:
        return ERR_GENERAL;
    }
}

// Reads a TIME value into its element of `width` bytes: the fields getTime
// gives, and what its text holds beyond them (fraction, a timetz's offset).
int readTimeCell(DrvStmt *s, jobject o, bool callable, int32_t i, uint8_t *cell, uint32_t width)
{
    uint16_t f[3] = {};
    if (int rc = FAMILY(getTime)(s, o, i, &f[0], &f[1], &f[2]))
        return rc;
    const int32_t v[3] = {f[0], f[1], f[2]};
    RbTime t = drvTimeOf(v, 0, false, 0, nullptr);
    t.form = RB_TIME_PLAIN;
    char text[64];
    int32_t len = 0;
    int32_t local[3] = {};
    uint32_t nanos = 0;
    bool zoned = false;
    int32_t zone = 0;
    if (width >= sizeof(RbTime) && FAMILY(getString)(s, o, i, text, &len, sizeof text) == 0 && len > 0 &&
        drvRawTimeParts(reinterpret_cast<const uint8_t *>(text), static_cast<size_t>(len), local, &nanos, &zoned, &zone))
        t = drvTimeOf(v, nanos, zoned, zone, local);
    drvCellPutTime(cell, width, t);
    return 0;
}

// Reads a DATE, TIME or TIMESTAMP value into its cell; 0 or the JDBC
// failure's number.
int readDateTimeCell(DrvStmt *s, jobject o, bool callable, int32_t i, ValueType vt, uint8_t *cell)
{
    int rc = 0;
    int32_t v[7] = {};
    uint16_t f[7] = {};
    uint32_t fraction = 0;
    if (vt == VT_DATE)
        rc = FAMILY(getDate)(s, o, i, &v[0], &f[1], &f[2]);
    else if (vt == VT_TIME)
        rc = FAMILY(getTime)(s, o, i, &f[0], &f[1], &f[2]);
    else
        rc = FAMILY(getTimestamp)(s, o, i, &v[0], &f[1], &f[2], &f[3], &f[4], &f[5], &fraction);
    if (rc != 0)
        return rc;
    for (int k = vt == VT_TIME ? 0 : 1; k < 6; ++k)
        v[k] = f[k];
    v[6] = static_cast<int32_t>(fraction);
    drvCellPutDateTime(vt, cell, v);
    return 0;
}

// Reads a text, wide text or binary value into a cell that starts with its
// length (1, 2 or 4 bytes); ERR_GENERAL when no byte is left past the length.
int readPrefixedCell(DrvStmt *s, jobject o, bool callable, int32_t i, ValueType vt, uint8_t *cell, uint32_t w)
{
    const int32_t size = static_cast<int32_t>(w);
    const unsigned pre = prefixOf(vt);
    if (w <= pre)
        return ERR_GENERAL;
    int32_t len = 0;
    int rc = 0;
    if (vt == VT_WTEXT4)
        rc = FAMILY(getStringW)(s, o, i, reinterpret_cast<char16_t *>(cell + pre), &len,
                                (size - static_cast<int32_t>(pre)) / 2);
    else if (vt == VT_BIN1 || vt == VT_BIN2 || vt == VT_BIN4)
        rc = FAMILY(getBytes)(s, o, i, cell + pre, &len, size - static_cast<int32_t>(pre));
    else
        rc = FAMILY(getString)(s, o, i, reinterpret_cast<char *>(cell + pre), &len, size - static_cast<int32_t>(pre));
    if (rc == 0)
        storePrefix(cell, pre, len);
    return rc;
}

int readCellValue(DrvStmt *s, jobject o, bool callable, int32_t i, ValueType vt, uint8_t *cell, uint32_t w)
{
    const int32_t size = static_cast<int32_t>(w);
    int32_t len = 0;
    switch (vt) {
    case VT_CHAR:
    case VT_NTS:
        return FAMILY(getString)(s, o, i, reinterpret_cast<char *>(cell), &len, size);
    case VT_BIT:
    case VT_TINYINT:
    case VT_SHORT:
    case VT_LONG:
    case VT_FLOAT:
    case VT_DOUBLE:
        return readNumberCell(s, o, callable, i, vt, cell);
    case VT_UTINYINT:
    case VT_USHORT:
    case VT_ULONG:
        return readUnsignedCell(s, o, i, vt, cell);
    case VT_TIME:
        return readTimeCell(s, o, callable, i, cell, w);
    case VT_DATE:
    case VT_TIMESTAMP:
        return readDateTimeCell(s, o, callable, i, vt, cell);
    case VT_BINARY: return FAMILY(getBytes)(s, o, i, cell, &len, size);
    case VT_HEAP_TEXT: return FAMILY(getStringLong)(s, o, i, reinterpret_cast<LongDataBuf *>(cell));
    case VT_HEAP_BINARY: return FAMILY(getBytesLong)(s, o, i, reinterpret_cast<LongDataBuf *>(cell));
    case VT_TEXT1:
    case VT_TEXT2:
    case VT_TEXT4:
    case VT_BIN1:
    case VT_BIN2:
    case VT_BIN4:
    case VT_WTEXT4:
        return readPrefixedCell(s, o, callable, i, vt, cell, w);
    case VT_WCHAR: case VT_WNTS:
        return FAMILY(getStringW)(s, o, i, reinterpret_cast<char16_t *>(cell), &len, size / 2);
    case VT_HEAP_WTEXT: return FAMILY(getStringLongW)(s, o, i, reinterpret_cast<LongDataBuf *>(cell));
    default:
        return ERR_GENERAL;
    }
}

} // namespace

// Catalog patches --------------------------------------------------------

int16_t drvShortCell(const RowBlock *b, int col, int32_t r)
{
    const RowBlockColumn &c = b->columns[col];
    if (c.indicators[r] == RB_IND_NULL)
        return 0;
    const uint8_t *p = c.data + static_cast<size_t>(r) * c.width;
    return c.valueType == VT_LONG ? static_cast<int16_t>(UA_Load<int32_t>(p)) : UA_Load<int16_t>(p);
}

void drvSetShortCell(RowBlock *b, int col, int32_t r, int16_t v)
{
    RowBlockColumn &c = b->columns[col];
    uint8_t *p = c.data + static_cast<size_t>(r) * c.width;
    if (c.valueType == VT_LONG)
        UA_Store<int32_t>(p, v);
    else
        UA_Store<int16_t>(p, v);
    c.indicators[r] = RB_IND_VALUE;
}

void drvSetLongCell(RowBlock *b, int col, int32_t r, int32_t v)
{
    RowBlockColumn &c = b->columns[col];
    uint8_t *p = c.data + static_cast<size_t>(r) * c.width;
    if (c.valueType == VT_SHORT)
        UA_Store<int16_t>(p, static_cast<int16_t>(v));
    else
        UA_Store<int32_t>(p, v);
    c.indicators[r] = RB_IND_VALUE;
}

void drvSetNullCell(RowBlock *b, int col, int32_t r)
{
    if (col < b->columnsUsed)
        b->columns[col].indicators[r] = RB_IND_NULL;
}

// Writes a short text into a narrow or wide text cell.
void drvSetTextCell(RowBlock *b, int col, int32_t r, const char *text)
{
    RowBlockColumn &c = b->columns[col];
    uint8_t *p = c.data + static_cast<size_t>(r) * c.width;
    size_t n = strlen(text);
    switch (c.valueType) {
    case VT_NTS: case VT_CHAR:
        if (c.width == 0)
            return;
        n = n < c.width - 1 ? n : c.width - 1;
        memcpy(p, text, n);
        p[n] = 0;
        break;
    case VT_WNTS: case VT_WCHAR: {
        size_t room = c.width / 2;
        if (room == 0)
            return;
        size_t k = 0;
        for (; k < n && k + 1 < room; ++k)
            UA_Store<char16_t>(p + 2 * k, static_cast<char16_t>(text[k]));
        UA_Store<char16_t>(p + 2 * k, 0);
        break;
    }
    case VT_HEAP_TEXT: case VT_HEAP_WTEXT: {
        LongDataBuf buf = UA_Load<LongDataBuf>(p);
        const bool wide = c.valueType == VT_HEAP_WTEXT;
        char *data = static_cast<char *>(calloc(n + 1, wide ? 2 : 1));
        if (!data)
            return;
        for (size_t k = 0; k < n; ++k) {
            if (wide)
                UA_Store<char16_t>(reinterpret_cast<uint8_t *>(data) + 2 * k, static_cast<char16_t>(text[k]));
            else
                data[k] = text[k];
        }
        free(buf.data);
        buf.data = data;
        buf.length = static_cast<uint32_t>(n);
        UA_Store(p, buf);
        break;
    }
    default:
        return;
    }
    c.indicators[r] = RB_IND_VALUE;
}

namespace {

struct SqlTypeMap {
    int16_t from, to;
};
constexpr SqlTypeMap kCatalogTypes[] = {
    {16, -7}, {70, 12}, {91, 9}, {92, 10}, {93, 11}, {1111, 0}, {2000, 0}, {2001, 0},
    {2002, 0}, {2003, 0}, {2006, 0}, {2004, -4}, {2005, -1},
};

void mapCatalogSqlType(DrvStmt *s, RowBlock *b, int32_t r, int typeCol, int nameCol, int sizeCol)
{
    if (typeCol >= b->columnsUsed || b->columns[typeCol].indicators[r] == RB_IND_NULL)
        return;
    int16_t t = drvShortCell(b, typeCol, r);
    // An ODBC 3 application reads the date and time types by their ODBC 3 codes.
    if (s->conn->odbcVersion == 3 && t >= 91 && t <= 93)
        return;
    for (const SqlTypeMap &m : kCatalogTypes) {
        if (m.from == t) {
            drvSetShortCell(b, typeCol, r, m.to);
            return;
        }
    }
    if (t == -5 && s->conn->options.jet) {
        drvSetShortCell(b, typeCol, r, 2);
        if (nameCol < b->columnsUsed)
            drvSetTextCell(b, nameCol, r, "NUMERIC");
        if (sizeCol < b->columnsUsed)
            drvSetLongCell(b, sizeCol, r, 20);
    }
}

bool textBytes(const RowBlock *b, int col, int32_t r, const uint8_t **p, size_t *n);

// 32-bit cell of an INTEGER (or SMALLINT) column; false for NULL.
bool intCell(const RowBlock *b, int col, int32_t r, int32_t *out)
{
    if (col >= b->columnsUsed || b->columns[col].indicators[r] == RB_IND_NULL)
        return false;
    const RowBlockColumn &c = b->columns[col];
    const uint8_t *p = c.data + static_cast<size_t>(r) * c.width;
    *out = c.valueType == VT_SHORT ? UA_Load<int16_t>(p) : UA_Load<int32_t>(p);
    return true;
}

// Where a column row of SQLColumns, SQLProcedureColumns or
// SQLSpecialColumns holds its description (columns counted from 0).
struct CatalogColumnCells {
    int type, name, size, buffer, digits;
};

// BUFFER_LENGTH of a column row: the octet length its description gives.
void fillBufferLength(RowBlock *b, int32_t r, const CatalogColumnCells &at)
{
    int32_t size = 0;
    if (at.buffer >= b->columnsUsed || !intCell(b, at.size, r, &size))
        return;
    drvSetLongCell(b, at.buffer, r, CD_OctetLength(drvShortCell(b, at.type, r), static_cast<uint32_t>(size)));
}

// Whether ODBC gives an SQL type (date and time types by either code)
// decimal digits: the exact numbers, time and timestamp (the fraction's
// digits) and the intervals; the character, binary, bit, approximate, date
// and GUID types have none.
bool hasDecimalDigits(int16_t type)
{
    static const int16_t kTypes[] = {-6, -5, 2, 3, 4, 5, 10, 11, 92, 93};
    for (int16_t t : kTypes)
        if (t == type)
            return true;
    return type >= 101 && type <= 113;
}

// A column row of SQLColumns, SQLProcedureColumns or SQLSpecialColumns gets
// the SQL type, column size, decimal digits and octet length (BUFFER_LENGTH)
// a result column of its type is described with on the statement (the wide
// text types in the Unicode library's results), DECIMAL_DIGITS NULL for a
// type that has none (an interval, read as text, keeps its seconds'
// fraction digits); a parameter (no size in the JDBC row) those of a result
// column of its type declared without a size.  JET's BIGINT rule stays.
void describeCatalogColumn(DrvStmt *s, RowBlock *b, int32_t r, const CatalogColumnCells &at)
{
    const int typeCol = at.type, nameCol = at.name, sizeCol = at.size, digitsCol = at.digits;
    if (typeCol >= b->columnsUsed || b->columns[typeCol].indicators[r] == RB_IND_NULL)
        return;
    const int16_t t = drvShortCell(b, typeCol, r);
    if (t == -5 && s->conn->options.jet) {
        mapCatalogSqlType(s, b, r, typeCol, nameCol, sizeCol);
        fillBufferLength(b, r, at);
        return;
    }
    int32_t size = 0, digits = 0;
    TypeShape shape;
    // The type's name: a varchar of no length, a parameter's precision.
    char name[64] = {};
    const uint8_t *p = nullptr;
    size_t n = 0;
    if (nameCol < b->columnsUsed && textBytes(b, nameCol, r, &p, &n)) {
        const ValueType vt = b->columns[nameCol].valueType;
        const size_t unit = vt == VT_WNTS || vt == VT_WCHAR || vt == VT_HEAP_WTEXT ? 2 : 1;
        for (size_t i = 0; i < n / unit && i + 1 < sizeof name; ++i)
            name[i] = static_cast<char>(p[i * unit]);
    }
    if (intCell(b, sizeCol, r, &size)) {
        intCell(b, digitsCol, r, &digits);
        shape = drvDescribeCatalogType(s, t, size, digits, name);
    } else {
        // A parameter declares no size: the type's name tells its precision.
        shape = drvDescribeUnsizedType(s, t, name);
    }
    int16_t type = shape.sqlType;
    if (s->conn->odbcVersion == 3 && type >= 9 && type <= 11)
        type = static_cast<int16_t>(type + 82);
    drvSetShortCell(b, typeCol, r, type);
    if (sizeCol < b->columnsUsed)
        drvSetLongCell(b, sizeCol, r, static_cast<int32_t>(shape.columnSize));
    if (at.buffer < b->columnsUsed)
        drvSetLongCell(b, at.buffer, r, shape.octetLength);
    if (digitsCol < b->columnsUsed) {
        if (hasDecimalDigits(shape.sqlType) || strcmp(name, "interval") == 0)
            drvSetShortCell(b, digitsCol, r, shape.decimalDigits);
        else
            drvSetNullCell(b, digitsCol, r);
    }
}

// What a catalog row's patch reads besides the row's own cells: with rows
// read by blocks, the SOURCE_DATA_TYPE cells read with them (NULL: the
// ResultSet stands on the row and is asked).
struct CatalogExtras {
    const RowBlockColumn *sourceType = nullptr;
    bool byBlock = false;
};

// A column of a domain: the JDBC driver gives it DISTINCT and the type of
// the domain's base in SOURCE_DATA_TYPE (its 22nd column), the type a
// result column of the domain is described with.
void domainBaseType(DrvStmt *s, RowBlock *b, int32_t r, int typeCol, const CatalogExtras &x)
{
    constexpr int16_t kDistinct = 2001;
    constexpr int32_t kSourceDataType = 22;
    if (typeCol >= b->columnsUsed || b->columns[typeCol].indicators[r] == RB_IND_NULL ||
        drvShortCell(b, typeCol, r) != kDistinct)
        return;
    int32_t base = 0;
    if (x.byBlock) {
        const RowBlockColumn *c = x.sourceType;
        if (!c || c->indicators[r] == RB_IND_NULL)
            return;
        base = UA_Load<int32_t>(c->data + static_cast<size_t>(r) * c->width);
    } else if (jc_ResultSet_getInt(s, s->result.set, kSourceDataType, &base) != 0) {
        errClear(&s->errors);
        return;
    }
    if (base != 0)
        drvSetShortCell(b, typeCol, r, static_cast<int16_t>(base));
}

// The bytes of a text cell (narrow or wide); false for NULL.
bool textBytes(const RowBlock *b, int col, int32_t r, const uint8_t **p, size_t *n)
{
    const RowBlockColumn &c = b->columns[col];
    if (c.indicators[r] == RB_IND_NULL)
        return false;
    const uint8_t *cell = c.data + static_cast<size_t>(r) * c.width;
    switch (c.valueType) {
    case VT_HEAP_TEXT: case VT_HEAP_WTEXT: {
        LongDataBuf buf = UA_Load<LongDataBuf>(cell);
        *p = reinterpret_cast<const uint8_t *>(buf.data ? buf.data : "");
        *n = buf.data ? buf.length * (c.valueType == VT_HEAP_WTEXT ? 2u : 1u) : 0;
        return true;
    }
    case VT_WNTS: case VT_WCHAR: {
        size_t k = 0;
        while (k < c.width / 2 && UA_Load<char16_t>(cell + 2 * k))
            ++k;
        *p = cell;
        *n = 2 * k;
        return true;
    }
    default:
        *p = cell;
        *n = strnlen(reinterpret_cast<const char *>(cell), c.width);
        return true;
    }
}

// Whether an SQL type is a character or binary type, narrow or wide.
bool isCharOrBinary(int16_t type)
{
    static const int16_t kTypes[] = {1, 12, -1, -8, -9, -10, -2, -3, -4};
    for (int16_t t : kTypes)
        if (t == type)
            return true;
    return false;
}

// The subcode SQL_DATETIME_SUB gives a date (1), time (2) or timestamp (3)
// type, by its ODBC 2 or ODBC 3 code; 0 for any other type.
int16_t datetimeSubcode(int16_t type)
{
    if (type == 9 || type == 91)
        return 1;
    if (type == 10 || type == 92)
        return 2;
    if (type == 11 || type == 93)
        return 3;
    return 0;
}

// Keeps the name of the procedure a SQLProcedureColumns row belongs to (its
// third column) and restarts the parameter count at 1 when it changes.
void trackProcedure(DrvStmt *s, RowBlock *b, int32_t r)
{
    const uint8_t *name = nullptr;
    size_t nameLen = 0;
    if (!textBytes(b, 2, r, &name, &nameLen))
        return;
    // The name is remembered as 8-bit text, a wide cell's converted first.
    const ValueType vt = b->columns[2].valueType;
    const bool wide = vt == VT_WNTS || vt == VT_WCHAR || vt == VT_HEAP_WTEXT;
    char *key = wide ? UTF8_DupFromWideN(reinterpret_cast<const char16_t *>(name), static_cast<int64_t>(nameLen / 2))
                     : strndup(reinterpret_cast<const char *>(name), nameLen);
    if (key && s->catalog.procName && strcmp(key, s->catalog.procName) == 0) {
        free(key);
    } else {
        free(s->catalog.procName);
        s->catalog.procName = key;
        s->catalog.ordinal = 1;
    }
}

void fillProcColumnsV3(DrvStmt *s, RowBlock *b, int32_t r)
{
    const int cols = b->columnsUsed < s->result.colCount ? b->columnsUsed : s->result.colCount;
    if (cols <= 8)
        return;
    trackProcedure(s, b, r);
    const int16_t type = drvShortCell(b, 5, r);
    const int32_t length = b->columns[8].indicators[r] == RB_IND_NULL
                               ? 0
                               : UA_Load<int32_t>(b->columns[8].data + static_cast<size_t>(r) * b->columns[8].width);
    const int16_t sub = datetimeSubcode(type);
    if (cols > 13)
        drvSetNullCell(b, 13, r);
    if (cols > 14)
        drvSetShortCell(b, 14, r, sub ? 9 : type);
    if (cols > 15) {
        if (sub)
            drvSetShortCell(b, 15, r, sub);
        else
            drvSetNullCell(b, 15, r);
    }
    if (cols > 16) {
        if (isCharOrBinary(type) && b->columns[8].indicators[r] != RB_IND_NULL)
            drvSetLongCell(b, 16, r, length);
        else
            drvSetNullCell(b, 16, r);
    }
    // Parameters count from 1 in each procedure; its return value is 0.
    if (cols > 17)
        drvSetLongCell(b, 17, r, drvShortCell(b, 4, r) == 5 ? 0 : s->catalog.ordinal++);
    if (cols > 18)
        drvSetTextCell(b, 18, r, "");
}

// SQL_DATA_TYPE, which ODBC never leaves NULL, and SQL_DATETIME_SUB from
// the row's DATA_TYPE: the date and time types are SQL_DATETIME (9) with
// their subcode, every other type its own code.
void fillSqlDataType(RowBlock *b, int32_t r, int typeCol, int sqlTypeCol, int subCol)
{
    if (typeCol >= b->columnsUsed || subCol >= b->columnsUsed)
        return;
    const int16_t type = drvShortCell(b, typeCol, r);
    const int16_t sub = datetimeSubcode(type);
    drvSetShortCell(b, sqlTypeCol, r, sub ? 9 : type);
    if (sub)
        drvSetShortCell(b, subCol, r, sub);
}

// CHAR_OCTET_LENGTH of a column row: a character or binary column's octet
// length (BUFFER_LENGTH: an array's would otherwise be its element's, wide
// text's its characters), NULL for any other type.
void fillOctetLength(RowBlock *b, int32_t r, int typeCol, int bufferCol, int octetCol)
{
    if (octetCol >= b->columnsUsed)
        return;
    int32_t octets = 0;
    if (isCharOrBinary(drvShortCell(b, typeCol, r)) && intCell(b, bufferCol, r, &octets))
        drvSetLongCell(b, octetCol, r, octets);
    else
        drvSetNullCell(b, octetCol, r);
}

void patchCatalogRow(DrvStmt *s, RowBlock *b, int32_t r, const CatalogExtras &x)
{
    switch (s->catalog.kind) {
    case 1:
        mapCatalogSqlType(s, b, r, 1, 0, 2);
        fillSqlDataType(b, r, 1, 15, 16);
        break;
    case 2:
        describeCatalogColumn(s, b, r, CatalogColumnCells{5, 6, 7, 8, 9});
        fillProcColumnsV3(s, b, r);
        break;
    case 4:
        if (b->columnsUsed > 3) {
            // TYPE: by blocks, the cell read with the row.
            int32_t type = 0;
            if (x.byBlock) {
                type = b->columnsUsed > 6 ? drvShortCell(b, 6, r) : 0;
            } else {
                jc_ResultSet_getInt(s, s->result.set, 7, &type);
                errClear(&s->errors);
            }
            if (type == 0)
                drvSetNullCell(b, 3, r);
            else if (b->columns[3].indicators[r] == RB_IND_NULL)
                drvSetShortCell(b, 3, r, 1);
        }
        break;
    case 6:
        domainBaseType(s, b, r, 4, x);
        describeCatalogColumn(s, b, r, CatalogColumnCells{4, 5, 6, 7, 8});
        fillSqlDataType(b, r, 4, 13, 14);
        fillOctetLength(b, r, 4, 7, 15);
        break;
    case 7: describeCatalogColumn(s, b, r, CatalogColumnCells{2, 3, 4, 5, 6}); break;
    default: break;
    }
    const int k = s->catalog.kind;
    if (k == 3 || k == 4 || k == 6) {
        if (s->conn->options.jDropCatalog)
            drvSetNullCell(b, 0, r);
        if (s->conn->options.jDropSchema)
            drvSetNullCell(b, 1, r);
    }
}
} // namespace

int drvReadValue(DrvStmt *s, jobject source, bool callable, int32_t index, RowBlockColumn *col, int32_t row)
{
    const ValueType vt = col->valueType;
    const bool wideType = vt >= VT_WCHAR && vt <= VT_WTEXT4;
    if ((!callable && !fetchReads(vt)) || (wideType && !KRS_IsUnicodeBuild()) || vt == VT_BYTE || vt > VT_WTEXT4)
        return ERR_GENERAL;
    uint8_t *cell = col->data + static_cast<size_t>(row) * col->width;
    int rc = readCellValue(s, source, callable, index, vt, cell, col->width);
    if (rc != 0)
        return rc;
    uint8_t wasNull = 0;
    rc = FAMILY(wasNull)(s, source, &wasNull);
    if (rc == 0)
        col->indicators[row] = wasNull ? RB_IND_NULL : RB_IND_VALUE;
    return rc;
}

namespace {

// Reads up to n rows of a catalog result by blocks into the block (laid out
// for n rows) and patches the rows read into their ODBC form.  The block
// reader fills a view of the block's columns that the JDBC columns of a row
// go to in their order: the one column a redirected result gives, the
// leading JDBC columns the result reads, and for SQLColumns the JDBC columns
// up to SOURCE_DATA_TYPE, which a domain's row takes its type from.  0 or
// the JDBC failure's number (the rows before it read and patched).
int readCatalogRows(DrvStmt *s, RowBlock *block, int32_t n)
{
    constexpr int32_t kSourceDataType = 22;
    std::vector<RowBlockColumn> cols;
    if (s->catalog.redirectCol >= 0) {
        cols.push_back(block->columns[s->catalog.redirectCol]);
    } else {
        int32_t perRow = s->catalog.jdbcColumns >= 0 ? s->catalog.jdbcColumns : block->columnsUsed;
        if (perRow > block->columnsUsed)
            perRow = block->columnsUsed;
        cols.assign(block->columns, block->columns + perRow);
    }
    // SOURCE_DATA_TYPE and the text columns before it, read into cells of
    // their own.
    std::vector<int16_t> spareInd;
    std::vector<uint8_t> spareData;
    const bool source = s->catalog.kind == CAT_COLUMNS && s->catalog.redirectCol < 0 &&
                        static_cast<int32_t>(cols.size()) == block->columnsUsed &&
                        static_cast<int32_t>(cols.size()) < kSourceDataType && s->catalog.source >= kSourceDataType;
    if (source) {
        const size_t spare = kSourceDataType - cols.size();
        const size_t rows = static_cast<size_t>(n);
        spareInd.assign(spare * rows, RB_IND_NULL);
        spareData.assign(spare * (rows * 4 + 1), 0);
        for (size_t k = 0; k < spare; ++k) {
            const bool last = k + 1 == spare;
            cols.push_back(RowBlockColumn{last ? VT_LONG : VT_CHAR, last ? 4u : 1u, &spareInd[k * rows],
                                          &spareData[k * (rows * 4 + 1)]});
        }
    }
    RowBlock view{};
    view.columnsAllocated = view.columnsUsed = static_cast<uint16_t>(cols.size());
    view.rowsAllocated = block->rowsAllocated;
    view.columns = cols.data();
    const int32_t before = s->result.blockRows;
    const int rc = drvReadBlock(s, &view, n);
    CatalogExtras x;
    x.byBlock = true;
    x.sourceType = source ? &cols.back() : nullptr;
    for (int32_t r = before; r < s->result.blockRows; ++r)
        patchCatalogRow(s, block, r, x);
    return rc;
}

// Reads up to n rows of the open ResultSet into the block (laid out for n
// rows), skipping the type-information rows of other types and patching
// catalog rows into their ODBC form.  0 or the JDBC failure's number.
int readRows(DrvStmt *s, RowBlock *block, int32_t n)
{
    const int32_t redirect = s->catalog.redirectCol;
    int perRow = redirect >= 0 ? 1 : block->columnsUsed;
    if (s->catalog.jdbcColumns >= 0)
        perRow = s->catalog.jdbcColumns;
    int rc = 0;
    int32_t r = 0;
    if (s->result.set && redirect < 0 && s->catalog.jdbcColumns < 0 && s->catalog.kind == 0 && drvBlockReads()) {
        rc = drvReadBlock(s, block, n);
        r = n;
    } else if (s->result.set && s->catalog.kind != 0 && drvBlockReads() &&
               !(s->catalog.kind == CAT_STATISTICS && s->conn->options.jSqlStatisticsOff) &&
               (redirect < 0 || redirect < block->columnsUsed)) {
        rc = readCatalogRows(s, block, n);
        r = n;
    }
    while (r < n) {
        if (!s->result.set || (s->catalog.kind == 4 && s->conn->options.jSqlStatisticsOff)) {
            s->flags |= DS_END_OF_DATA;
            break;
        }
        uint8_t moved = 0;
        if ((rc = jc_ResultSet_next(s, s->result.set, &moved)) != 0)
            break;
        if (!moved) {
            s->flags |= DS_END_OF_DATA;
            break;
        }
        for (int k = 0; k < perRow && rc == 0; ++k) {
            int target = redirect >= 0 ? redirect : k;
            if (target >= block->columnsUsed)
                break;
            rc = drvReadValue(s, s->result.set, false, k + 1, &block->columns[target], r);
        }
        if (rc != 0)
            break;
        if (s->catalog.kind)
            patchCatalogRow(s, block, r, CatalogExtras{});
        ++r;
        ++s->result.blockRows;
    }
    return rc;
}

// The whole type-information result, read at the first fetch and put in
// ODBC's order; later fetches hand out its rows.  0, ERR_MEMORY_ALLOCATION or the read's number.
int stageTypeRows(DrvStmt *s)
{
    constexpr int32_t kChunk = 200;
    RowBlock *all = static_cast<RowBlock *>(calloc(1, sizeof(RowBlock)));
    if (!all)
        return ERR_MEMORY_ALLOCATION;
    int rc = 0;
    while (rc == 0 && !(s->flags & DS_END_OF_DATA)) {
        RowBlock chunk{};
        if ((rc = RB_InitFromColDescs(s->result.cols, s->result.colCount, kChunk, &chunk)) == 0) {
            s->result.blockRows = 0;
            rc = readRows(s, &chunk, kChunk);
            chunk.rowsUsed = s->result.blockRows;
            if (rc == 0 && chunk.rowsUsed > 0)
                rc = all->columnsUsed ? RB_AppendRows(all, &chunk) : RB_Clone(all, &chunk);
        }
        RB_Free(&chunk);
    }
    if (rc == 0)
        rc = typeInfoArrange(s, all);
    if (rc != 0) {
        RB_Free(all);
        free(all);
        return rc;
    }
    s->catalog.typeRows = all;
    s->catalog.typeRowNext = 0;
    return 0;
}

// Up to n staged type-information rows into the block.
int serveTypeRows(DrvStmt *s, RowBlock *block, int32_t n)
{
    RowBlock *all = s->catalog.typeRows;
    const int32_t left = all->rowsUsed - s->catalog.typeRowNext;
    if (n > left)
        n = left;
    if (int rc = RB_InitFromColDescs(s->result.cols, s->result.colCount, n > 0 ? n : 1, block))
        return rc;
    for (int32_t i = 0; i < n; ++i)
        if (int rc = RB_CopyRow(block, all, i, s->catalog.typeRowNext + i, 1))
            return rc;
    s->catalog.typeRowNext += n;
    s->result.blockRows = n;
    if (s->catalog.typeRowNext >= all->rowsUsed)
        s->flags |= DS_END_OF_DATA;
    return 0;
}

} // namespace

int DRV_Fetch(int stmt, uint16_t rows, RowBlock *block)
{
    DrvCall<DrvStmt> op(stmt, JVM_ENTRY_RESULT_READ);
    if (int rc = op.attach())
        return rc;
    DrvStmt *s = op.get();
    if (!block)
        return ERR_INVALID_ARGUMENT;
    s->result.blockRows = 0;
    const int32_t redirect = s->catalog.redirectCol;
    if (!(s->flags & DS_PENDING))
        return ERR_FUNCTION_SEQUENCE;
    if (int rc = op.pushFrame(256))
        return rc;
    if ((s->flags & DS_PROCCALL) && rows == 0) {
        int rc = fetchCallProc(s, block);
        s->flags |= DS_END_OF_DATA;
        // Delivered: more-results now reports the end instead of announcing them again.
        if (rc == 0)
            s->flags &= static_cast<uint32_t>(~DS_OUT_REGISTERED);
        return rc;
    }
    if (s->catalog.kind == CAT_TYPE_INFO && !s->catalog.typeRows)
        if (int rc = stageTypeRows(s))
            return rc;
    int32_t n = rows;
    if (const int32_t limit = drvRowLimit(s)) {
        int32_t left = limit - s->result.rowsFetched;
        n = left < n ? (left > 0 ? left : 0) : n;
    }
    if (n == 0 || (s->catalog.typeRows ? s->catalog.typeRowNext >= s->catalog.typeRows->rowsUsed : (s->flags & DS_END_OF_DATA) != 0)) {
        RB_Init(block, 0);
        return 0;
    }
    int rc = 0;
    if (s->catalog.typeRows) {
        rc = serveTypeRows(s, block, n);
    } else {
        for (uint16_t k = 0; k < s->result.colCount; ++k)
            if (s->result.cols[k].baseSqlType == -4 || s->result.cols[k].baseSqlType == -1)
                n = 1;
        if (int irc = RB_InitFromColDescs(s->result.cols, s->result.colCount, n, block))
            return irc;
        if (redirect >= 0 && redirect >= block->columnsUsed) {
            LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "The redirectCol is more than count of Columns");
            return ERR_GENERAL;
        }
        rc = readRows(s, block, n);
    }
    block->rowsUsed = s->result.blockRows;
    s->result.rowsFetched += s->result.blockRows;
    if (rc == 0 && s->result.blockRows == 0 && (s->flags & DS_END_OF_DATA)) {
        // Nothing was left: the caller sees the end as an empty block.
        RB_Free(block);
        RB_Init(block, 0);
    }
    return rc;
}
