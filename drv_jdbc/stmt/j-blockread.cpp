// Block reads of a ResultSet through the Java RowBlockReader.
#include "drv_jdbc/stmt/j-blockread.h"

#include "drv_jdbc/core/j-bufobject.h"
#include "drv_jdbc/stmt/j-cells.h"
#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/stmt/j-getters.h"
#include "drv_jdbc/stmt/j-rawcells.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/jni/j-wrap-ps.h"
#include "odbc/contract/flavour.h"
#include "util/codepage.h"
#include "util/unaligned.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Room for the cells of one call into Java besides the header; a block that
// needs more takes another call.
constexpr uint32_t kCellBytes = 64 * 1024;
// BH_FAILED before a call: the reader did not run.
constexpr int32_t kNotRun = -3;

std::atomic<bool> g_blockReads{true};
std::atomic<bool> g_rawCells{true};

// The value at p, then p past it.
template <class T>
T take(const uint8_t *&p)
{
    const T v = UA_Load<T>(p);
    p += sizeof v;
    return v;
}

// A heap copy of len elements of `unit` bytes with a zero element after
// them (len 0 still takes one element); NULL when out of memory.
char *heapCopy(const uint8_t *src, size_t len, size_t unit)
{
    char *data = static_cast<char *>(calloc(len + 1, unit));
    if (data && len)
        memcpy(data, src, len * unit);
    return data;
}

// Sets a heap element: NULL data (a null value) keeps the element's data and
// empties its length.
void putHeap(uint8_t *cell, char *data, uint32_t len)
{
    LongDataBuf buf = UA_Load<LongDataBuf>(cell);
    if (data)
        buf.data = data;
    buf.length = data ? len : 0;
    UA_Store(cell, buf);
}

// Text (bytes in the code set) into a narrow text element.
int putEncoded(DrvStmt *s, ValueType vt, uint8_t *cell, uint32_t w, const uint8_t *bytes, int32_t len)
{
    const char *text = len < 0 ? nullptr : reinterpret_cast<const char *>(bytes);
    const size_t n = len < 0 ? 0 : static_cast<size_t>(len);
    switch (vt) {
    case VT_CHAR: case VT_NTS:
        drvCellPutText(reinterpret_cast<char *>(cell), static_cast<int32_t>(w), text, n);
        return 0;
    case VT_TEXT4:
        UA_Store<uint32_t>(cell, static_cast<uint32_t>(
                                     drvCellPutText(reinterpret_cast<char *>(cell + 4), static_cast<int32_t>(w) - 4, text, n)));
        return 0;
    default: {  // VT_HEAP_TEXT
        if (!text) {
            putHeap(cell, nullptr, 0);
            return 0;
        }
        char *data = heapCopy(bytes, n, 1);
        if (!data)
            return jc_MemoryFailure(s);
        putHeap(cell, data, static_cast<uint32_t>(n));
        return 0;
    }
    }
}

// UTF-16 text into a wide text element.
int putChars(DrvStmt *s, ValueType vt, uint8_t *cell, uint32_t w, const uint8_t *units, int32_t len)
{
    const uint8_t *u = len < 0 ? nullptr : units;
    const int32_t n = len < 0 ? 0 : len;
    switch (vt) {
    case VT_WCHAR: case VT_WNTS:
        drvCellPutWide(reinterpret_cast<char16_t *>(cell), static_cast<int32_t>(w / 2), u, n);
        return 0;
    case VT_WTEXT4:
        UA_Store<uint32_t>(cell, static_cast<uint32_t>(drvCellPutWide(reinterpret_cast<char16_t *>(cell + 4),
                                                                      static_cast<int32_t>((w - 4) / 2), u, n)));
        return 0;
    default: {  // VT_HEAP_WTEXT
        if (!u) {
            putHeap(cell, nullptr, 0);
            return 0;
        }
        char *data = heapCopy(u, static_cast<size_t>(n), 2);
        if (!data)
            return jc_MemoryFailure(s);
        putHeap(cell, data, static_cast<uint32_t>(n));
        return 0;
    }
    }
}

// Bytes into a binary element.
int putBytes(DrvStmt *s, ValueType vt, uint8_t *cell, uint32_t w, const uint8_t *bytes, int32_t len)
{
    const int32_t n = len < 0 ? 0 : len;
    switch (vt) {
    case VT_BINARY:
        drvCellPutBytes(cell, static_cast<int32_t>(w), bytes, n);
        return 0;
    case VT_BIN4:
        UA_Store<uint32_t>(cell, static_cast<uint32_t>(drvCellPutBytes(cell + 4, static_cast<int32_t>(w) - 4, bytes, n)));
        return 0;
    default: {  // VT_HEAP_BINARY
        if (len < 0) {
            putHeap(cell, nullptr, 0);
            return 0;
        }
        char *data = static_cast<char *>(calloc(n ? static_cast<size_t>(n) : 1, 1));
        if (!data)
            return jc_MemoryFailure(s);
        if (n)
            memcpy(data, bytes, static_cast<size_t>(n));
        putHeap(cell, data, static_cast<uint32_t>(n));
        return 0;
    }
    }
}

// The element a getter leaves for a null value of the kind.
int putNull(DrvStmt *s, RowBlockColumn &col, uint8_t *cell, int32_t kind)
{
    const ValueType vt = col.valueType;
    switch (kind) {
    case BK_BOOLEAN: case BK_BYTE: cell[0] = 0; return 0;
    case BK_SHORT: UA_Store<int16_t>(cell, 0); return 0;
    case BK_INT: UA_Store<int32_t>(cell, 0); return 0;
    case BK_FLOAT: UA_Store<float>(cell, 0.0f); return 0;
    case BK_DOUBLE: UA_Store<double>(cell, 0.0); return 0;
    case BK_DATE: case BK_TIMESTAMP: {
        const int32_t v[7] = {};
        drvCellPutDateTime(vt, cell, v);
        return 0;
    }
    case BK_TIME: drvCellPutTime(cell, col.width, RbTime{}); return 0;
    case BK_CHARS: return putChars(s, vt, cell, col.width, nullptr, -1);
    case BK_ENCODED: return putEncoded(s, vt, cell, col.width, nullptr, -1);
    case BK_BYTES: return putBytes(s, vt, cell, col.width, nullptr, -1);
    default: return ERR_GENERAL;
    }
}

// Posts that the server's bytes of a value are not of their type; ERR_GENERAL.
int badValue(DrvStmt *s, const uint8_t *bytes, int32_t len)
{
    std::string text = "Bad value from the server: ";
    text.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(len < 64 ? len : 64));
    errPostMsg(&s->errors, text.c_str(), ERR_GENERAL);
    return ERR_GENERAL;
}

// Room for the conversion of one raw cell (a raw cell fits in the reader's
// buffer, so the room is bounded by it).
template <class T>
T *scratch(size_t n)
{
    thread_local std::vector<T> buf;
    if (buf.size() < n + 1)
        buf.resize(n + 1);
    return buf.data();
}

// Text the server sent (UTF-8) into a narrow or wide text element; a bad
// value (ERR_GENERAL) for bytes that are not UTF-8 or a kind not text.
int putRawText(DrvStmt *s, RowBlockColumn &col, uint8_t *cell, int32_t kind, const uint8_t *v, int32_t len)
{
    const size_t n = static_cast<size_t>(len);
    if (kind == BK_ENCODED)
        return putEncoded(s, col.valueType, cell, col.width, v, len);
    if (kind == BK_CHARS) {
        char16_t *units = scratch<char16_t>(n);
        size_t count = 0;
        if (!drvRawUtf16(v, n, units, &count))
            return badValue(s, v, len);
        return putChars(s, col.valueType, cell, col.width, reinterpret_cast<const uint8_t *>(units),
                        static_cast<int32_t>(count));
    }
    return badValue(s, v, len);
}

// An integer the server sent as text into a SMALLINT or INTEGER element; a
// bad value (ERR_GENERAL) when it is not one in the kind's range.
int putRawInt(DrvStmt *s, uint8_t *cell, int32_t kind, const uint8_t *v, int32_t len)
{
    const size_t n = static_cast<size_t>(len);
    int64_t x = 0;
    if (kind == BK_SHORT && drvRawInt(v, n, INT16_MIN, INT16_MAX, &x)) {
        UA_Store<int16_t>(cell, static_cast<int16_t>(x));
        return 0;
    }
    if (kind == BK_INT && drvRawInt(v, n, INT32_MIN, INT32_MAX, &x)) {
        UA_Store<int32_t>(cell, static_cast<int32_t>(x));
        return 0;
    }
    return badValue(s, v, len);
}

// A date, time or timestamp the server sent as text into its element; a bad
// value (ERR_GENERAL) when the text or the kind is not of the form.
int putRawDateTime(DrvStmt *s, const RowBlockColumn &col, uint8_t *cell, int32_t kind, int32_t form,
                   const uint8_t *v, int32_t len)
{
    const ValueType vt = col.valueType;
    const size_t n = static_cast<size_t>(len);
    int32_t f[7] = {};
    if (form == RF_DATE && kind == BK_DATE && drvRawDate(v, n, f)) {
        drvCellPutDateTime(vt, cell, f);
        return 0;
    }
    uint32_t nanos = 0;
    bool zoned = false;
    int32_t zone = 0;
    if (form == RF_TIME && kind == BK_TIME && drvRawTimeParts(v, n, f, &nanos, &zoned, &zone) && !zoned) {
        drvCellPutTime(cell, col.width, drvTimeOf(f, nanos, false, 0, nullptr));
        return 0;
    }
    if (form == RF_TIMESTAMP && kind == BK_TIMESTAMP && drvRawTimestamp(v, n, f)) {
        drvCellPutDateTime(vt, cell, f);
        return 0;
    }
    return badValue(s, v, len);
}

// A bytea the server sent in its hex text into a binary element; a bad
// value (ERR_GENERAL) when the text is not hex or the kind not binary.
int putRawBytea(DrvStmt *s, RowBlockColumn &col, uint8_t *cell, int32_t kind, const uint8_t *v, int32_t len)
{
    const size_t n = static_cast<size_t>(len);
    if (kind == BK_BYTES) {
        uint8_t *bytes = scratch<uint8_t>(n);
        size_t count = 0;
        if (drvRawByteaHex(v, n, bytes, &count))
            return putBytes(s, col.valueType, cell, col.width, bytes, static_cast<int32_t>(count));
    }
    return badValue(s, v, len);
}

// A SMALLINT or INTEGER the server sent in binary (2 or 4 bytes, big-endian)
// into its element; a bad value (ERR_GENERAL) for another length or kind.
int putRawIntBin(DrvStmt *s, uint8_t *cell, int32_t kind, const uint8_t *v, int32_t len)
{
    if ((len == 2 || len == 4) && (kind == BK_SHORT || kind == BK_INT)) {
        const int64_t x = drvRawBigEndian(v, static_cast<size_t>(len));
        if (kind == BK_SHORT)
            UA_Store<int16_t>(cell, static_cast<int16_t>(x));
        else
            UA_Store<int32_t>(cell, static_cast<int32_t>(x));
        return 0;
    }
    return badValue(s, v, len);
}

// A value in a raw form (bytes as the server sent them) into its element,
// as the kind's getter puts it.
int putRaw(DrvStmt *s, RowBlockColumn &col, uint8_t *cell, int32_t kind, int32_t form, const uint8_t *v,
           int32_t len)
{
    const size_t n = static_cast<size_t>(len);
    switch (form) {
    case RF_TEXT: return putRawText(s, col, cell, kind, v, len);
    case RF_INT: return putRawInt(s, cell, kind, v, len);
    case RF_BOOL:
        if (kind == BK_BOOLEAN) {
            cell[0] = len == 1 && v[0] == 't' ? 1 : 0;
            return 0;
        }
        break;
    case RF_BIT:
        if (kind == BK_BOOLEAN && len == 1 && (v[0] == '0' || v[0] == '1')) {
            cell[0] = v[0] == '1' ? 1 : 0;
            return 0;
        }
        break;
    case RF_FLOAT: {
        float x = 0;
        if (kind == BK_FLOAT && drvRawFloat(v, n, &x)) {
            UA_Store(cell, x);
            return 0;
        }
        break;
    }
    case RF_DOUBLE: {
        double x = 0;
        if (kind == BK_DOUBLE && drvRawDouble(v, n, &x)) {
            UA_Store(cell, x);
            return 0;
        }
        break;
    }
    case RF_DATE:
    case RF_TIME:
    case RF_TIMESTAMP: return putRawDateTime(s, col, cell, kind, form, v, len);
    case RF_BYTEA: return putRawBytea(s, col, cell, kind, v, len);
    case RF_INT_BIN: return putRawIntBin(s, cell, kind, v, len);
    case RF_FLOAT_BIN:
        if (len == 4 && kind == BK_FLOAT) {
            UA_Store<uint32_t>(cell, static_cast<uint32_t>(drvRawBigEndian(v, n)));
            return 0;
        }
        break;
    case RF_DOUBLE_BIN:
        if (len == 8 && kind == BK_DOUBLE) {
            UA_Store<uint64_t>(cell, static_cast<uint64_t>(drvRawBigEndian(v, n)));
            return 0;
        }
        break;
    case RF_BOOL_BIN:
        if (kind == BK_BOOLEAN) {
            cell[0] = len == 1 && v[0] == 1 ? 1 : 0;
            return 0;
        }
        break;
    default:
        break;
    }
    return badValue(s, v, len);
}

int decodeCell(DrvStmt *s, RowBlockColumn &col, int32_t row, int32_t kind, const uint8_t *&p);

// One cell of a raw form at p (moved past it) into its element: the
// server's bytes, a NULL, or the kind's form the getter gave.
int decodeRawCell(DrvStmt *s, RowBlockColumn &col, int32_t row, int32_t kind, int32_t form, const uint8_t *&p)
{
    const int32_t len = take<int32_t>(p);
    if (len == -2)
        return decodeCell(s, col, row, kind, p);
    uint8_t *cell = col.data + static_cast<size_t>(row) * col.width;
    const uint8_t *v = p;
    if (len > 0)
        p += len;
    const uint8_t wasNull = take<uint8_t>(p);
    const int rc = len < 0 ? putNull(s, col, cell, kind) : putRaw(s, col, cell, kind, form, v, len);
    if (rc == 0)
        col.indicators[row] = wasNull ? RB_IND_NULL : RB_IND_VALUE;
    return rc;
}

// One cell from the reader's layout at p (moved past it) into its element.
int decodeCell(DrvStmt *s, RowBlockColumn &col, int32_t row, int32_t kind, const uint8_t *&p)
{
    uint8_t *cell = col.data + static_cast<size_t>(row) * col.width;
    const ValueType vt = col.valueType;
    int rc = 0;
    switch (kind) {
    case BK_BOOLEAN: cell[0] = take<uint8_t>(p) ? 1 : 0; break;
    case BK_BYTE: cell[0] = take<uint8_t>(p); break;
    case BK_SHORT: UA_Store(cell, take<int16_t>(p)); break;
    case BK_INT: UA_Store(cell, take<int32_t>(p)); break;
    case BK_FLOAT: UA_Store(cell, take<float>(p)); break;
    case BK_DOUBLE: UA_Store(cell, take<double>(p)); break;
    case BK_DATE: case BK_TIMESTAMP: {
        int32_t v[7] = {};
        const int count = kind == BK_TIMESTAMP ? 7 : 3;
        for (int k = 0; k < count; ++k)
            v[k] = take<int32_t>(p);
        drvCellPutDateTime(vt, cell, v);
        break;
    }
    case BK_TIME: {
        // The three fields getTime gives, then the text's: form (0 none,
        // 1 fraction, 2 timetz), nanoseconds, offset, the time as written.
        int32_t v[9] = {};
        for (int32_t &x : v)
            x = take<int32_t>(p);
        RbTime t = drvTimeOf(v, static_cast<uint32_t>(v[4]), v[3] == 2, v[5], v + 6);
        if (v[3] == 0)
            t.form = RB_TIME_PLAIN;
        drvCellPutTime(cell, col.width, t);
        break;
    }
    case BK_CHARS: case BK_ENCODED: case BK_BYTES: {
        const int32_t len = take<int32_t>(p);
        const uint8_t *data = p;
        if (len > 0)
            p += static_cast<size_t>(len) * (kind == BK_CHARS ? 2 : 1);
        rc = kind == BK_CHARS     ? putChars(s, vt, cell, col.width, data, len)
             : kind == BK_ENCODED ? putEncoded(s, vt, cell, col.width, data, len)
                                  : putBytes(s, vt, cell, col.width, data, len);
        break;
    }
    default:
        return ERR_GENERAL;
    }
    const uint8_t wasNull = take<uint8_t>(p);
    if (rc == 0)
        col.indicators[row] = wasNull ? RB_IND_NULL : RB_IND_VALUE;
    return rc;
}
} // namespace

// The statement's reader: the Java object over the memory it fills, with
// texts encoded in the driver's code set.
struct BlockReader : JavaBufferObject {
    jmethodID fill = nullptr;  // its fill(ResultSet, int) int, found at the first read
};

namespace {
// The statement's reader with room for the header of `columns` columns,
// made (or remade for another size or code set) when needed; NULL when it
// cannot be had, with no exception pending.
BlockReader *readerFor(DrvStmt *s, uint16_t columns)
{
    const uint32_t need = drvBlockDataStart(columns) + kCellBytes;
    const char *charset = CP_AnsiCodeset();
    BlockReader *br = s->result.reader;
    if (!br && s->conn && s->conn->spareReader) {
        // What a freed statement of the connection left: its memory and its
        // Java reader serve the next statement as they served that one.
        br = s->result.reader = s->conn->spareReader;
        s->conn->spareReader = nullptr;
    }
    if (br && br->size >= need && br->charset == charset)
        return br;
    drvFreeBlockReader(s);
    br = new (std::nothrow) BlockReader();
    if (!br)
        return nullptr;
    if (!br->Open(s->env, need, charset, jc_NewRowBlockReader)) {
        delete br;
        return nullptr;
    }
    JLocal<jclass> cls(s->env, s->env->GetObjectClass(br->object));
    br->fill = cls.get() ? s->env->GetMethodID(cls, "fill", "(Ljava/sql/ResultSet;I)I") : nullptr;
    if (!br->fill) {
        jc_ClearException(s->env);
        delete br;
        return nullptr;
    }
    s->result.reader = br;
    return br;
}

// Reads cells [first, columns) of row r one by one.
int readRestOfRow(DrvStmt *s, RowBlock *block, int32_t r, int32_t first)
{
    for (int32_t k = first; k < block->columnsUsed; ++k)
        if (int rc = drvReadValue(s, s->result.set, false, k + 1, &block->columns[k], r))
            return rc;
    return 0;
}

// Reads rows [r, n) cell by cell.
int readRowsByCell(DrvStmt *s, RowBlock *block, int32_t r, int32_t n)
{
    for (; r < n; ++r) {
        uint8_t moved = 0;
        if (int rc = jc_ResultSet_next(s, s->result.set, &moved))
            return rc;
        if (!moved) {
            s->flags |= DS_END_OF_DATA;
            return 0;
        }
        if (int rc = readRestOfRow(s, block, r, 0))
            return rc;
        ++s->result.blockRows;
    }
    return 0;
}
} // namespace

BlockKind drvBlockKindOf(ValueType vt, uint32_t width)
{
    switch (vt) {
    case VT_BIT: return BK_BOOLEAN;
    case VT_TINYINT: return BK_BYTE;
    case VT_SHORT: return BK_SHORT;
    case VT_LONG: return BK_INT;
    case VT_FLOAT: return BK_FLOAT;
    case VT_DOUBLE: return BK_DOUBLE;
    case VT_DATE: return BK_DATE;
    case VT_TIME: return BK_TIME;
    case VT_TIMESTAMP: return BK_TIMESTAMP;
    case VT_CHAR: case VT_NTS: case VT_HEAP_TEXT: return BK_ENCODED;
    case VT_TEXT4: return width > 4 ? BK_ENCODED : BK_STOP;
    case VT_BINARY: case VT_HEAP_BINARY: return BK_BYTES;
    case VT_BIN4: return width > 4 ? BK_BYTES : BK_STOP;
    case VT_WCHAR: case VT_WNTS: case VT_HEAP_WTEXT:
        return KRS_IsUnicodeBuild() ? BK_CHARS : BK_STOP;
    case VT_WTEXT4: return KRS_IsUnicodeBuild() && width > 4 ? BK_CHARS : BK_STOP;
    default: return BK_STOP;
    }
}

int drvBlockDecode(DrvStmt *s, RowBlock *block, const int32_t *kinds, const uint8_t *cells, int32_t from,
                   int32_t rows, int32_t partial, int32_t *whole, const int32_t *forms)
{
    const uint8_t *p = cells;
    const int32_t columns = block->columnsUsed;
    auto one = [&](int32_t r, int32_t k) {
        const int32_t form = forms ? forms[k] : RF_NONE;
        return form == RF_NONE ? decodeCell(s, block->columns[k], r, kinds[k], p)
                               : decodeRawCell(s, block->columns[k], r, kinds[k], form, p);
    };
    *whole = 0;
    for (int32_t r = from; r < from + rows; ++r, ++*whole)
        for (int32_t k = 0; k < columns; ++k)
            if (int rc = one(r, k))
                return rc;
    for (int32_t k = 0; k < partial; ++k)
        if (int rc = one(from + rows, k))
            return rc;
    return 0;
}

namespace {
// A cell's exception kept from the last read of the statement's ResultSet:
// posted now, as the failure of the fetch of its row (ERR_GENERAL when it
// posts none); 0 when none is kept for this ResultSet.
int heldRowFailure(DrvStmt *s)
{
    if (!s->result.heldRowError.get())
        return 0;
    JNIEnv *env = s->env;
    const bool same = env->IsSameObject(s->result.heldRowErrorOf.get(), s->result.set.get());
    int rc = 0;
    if (same) {
        env->Throw(static_cast<jthrowable>(s->result.heldRowError.get()));
        rc = CheckException(env, s->stringMode, &s->errors);
        if (rc == 0)
            rc = ERR_GENERAL;
    }
    s->result.heldRowError.Drop(env);
    s->result.heldRowErrorOf.Drop(env);
    return rc;
}
} // namespace

int drvReadBlock(DrvStmt *s, RowBlock *block, int32_t n)
{
    if (int rc = heldRowFailure(s))
        return rc;
    const uint16_t columns = block->columnsUsed;
    BlockReader *br = readerFor(s, columns);
    if (!br)
        return readRowsByCell(s, block, 0, n);
    uint8_t *mem = br->mem;
    int32_t *kinds = reinterpret_cast<int32_t *>(mem + BH_KINDS);
    const int32_t *forms = kinds + columns;
    UA_Store<int32_t>(mem + BH_COLUMNS, columns);
    UA_Store<int32_t>(mem + BH_OPTIONS, drvRawCells() ? BO_RAW : 0);
    for (uint16_t k = 0; k < columns; ++k)
        kinds[k] = drvBlockKindOf(block->columns[k].valueType, block->columns[k].width);
    const uint8_t *cells = mem + drvBlockDataStart(columns);
    JNIEnv *env = s->env;
    int32_t r = 0;
    while (r < n) {
        UA_Store<int32_t>(mem + BH_ROWS, 0);
        UA_Store<int32_t>(mem + BH_STOP, -1);
        UA_Store<int32_t>(mem + BH_END, 0);
        UA_Store<int32_t>(mem + BH_FAILED, kNotRun);
        memset(mem + BH_KINDS + 4 * columns, 0, 4 * columns);  // the forms, which the reader writes
        env->CallIntMethod(br->object, br->fill, s->result.set.get(), jint(n - r));
        const int call = env->ExceptionCheck() ? ERR_GENERAL : 0;
        const int32_t failed = UA_Load<int32_t>(mem + BH_FAILED);
        if (failed == kNotRun) {
            // The reader could not be called: the rows are read cell by cell.
            jc_ClearException(env);
            drvFreeBlockReader(s);
            return readRowsByCell(s, block, r, n);
        }
        jthrowable thrown = nullptr;
        if (call != 0) {
            thrown = env->ExceptionOccurred();
            env->ExceptionClear();
        }
        const int32_t stop = UA_Load<int32_t>(mem + BH_STOP);
        // Cells of the row the reader left: up to the failing or the unread one.
        const int32_t partial = failed >= 0 ? failed : stop;
        int32_t whole = 0;
        int rc = drvBlockDecode(s, block, kinds, cells, r, UA_Load<int32_t>(mem + BH_ROWS), partial, &whole, forms);
        r += whole;
        s->result.blockRows += whole;
        if (thrown && rc == 0 && failed >= 0 && r > 0) {
            // A cell of a later row failed (a text the code set cannot hold):
            // the rows before it are delivered, and the fetch of its row
            // answers the failure.
            if (s->result.heldRowError.Set(env, thrown) && s->result.heldRowErrorOf.Set(env, s->result.set.get())) {
                env->DeleteLocalRef(thrown);
                return 0;
            }
            s->result.heldRowError.Drop(env);
            s->result.heldRowErrorOf.Drop(env);
        }
        if (thrown) {
            // The getter's exception becomes the diagnostic, as on a read of one cell.
            if (rc == 0) {
                env->Throw(thrown);
                rc = CheckException(env, s->stringMode, &s->errors);
            }
            env->DeleteLocalRef(thrown);
            if (rc == 0 && failed == -1) {
                // A warning in place of the next row ends the rows.
                s->flags |= DS_END_OF_DATA;
                return 0;
            }
        }
        if (rc != 0)
            return rc;
        const int32_t resume = thrown ? failed : stop;
        if (resume >= 0) {
            if ((rc = readRestOfRow(s, block, r, resume)) != 0)
                return rc;
            ++r;
            ++s->result.blockRows;
            continue;
        }
        if (UA_Load<int32_t>(mem + BH_END)) {
            s->flags |= DS_END_OF_DATA;
            break;
        }
    }
    return 0;
}

void drvFreeBlockReader(DrvStmt *s)
{
    delete s->result.reader;
    s->result.reader = nullptr;
}

void drvKeepBlockReader(DrvStmt *s)
{
    if (s->conn && !s->conn->spareReader) {
        s->conn->spareReader = s->result.reader;
        s->result.reader = nullptr;
    }
    drvFreeBlockReader(s);
}

void drvLendBlockReader(DrvStmt *s)
{
    if (s->result.reader && s->conn && !s->conn->spareReader) {
        s->conn->spareReader = s->result.reader;
        s->result.reader = nullptr;
    }
}

void drvFreeSpareReader(DrvConn *c)
{
    delete c->spareReader;
    c->spareReader = nullptr;
}

void drvSetBlockReads(bool on) { g_blockReads.store(on, std::memory_order_relaxed); }

bool drvBlockReads() { return g_blockReads.load(std::memory_order_relaxed); }

int32_t drvBlockForm(const DrvStmt *s, uint16_t column)
{
    const BlockReader *br = s->result.reader;
    if (!br)
        return RF_NONE;
    const int32_t columns = UA_Load<int32_t>(br->mem + BH_COLUMNS);
    if (column >= columns)
        return RF_NONE;
    return UA_Load<int32_t>(br->mem + BH_KINDS + 4 * (static_cast<uint32_t>(columns) + column));
}

void drvSetRawCells(bool on) { g_rawCells.store(on, std::memory_order_relaxed); }

bool drvRawCells() { return g_rawCells.load(std::memory_order_relaxed); }
