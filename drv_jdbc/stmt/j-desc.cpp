// Back-end statements: allocation and release, cursor names, the result and
// parameter descriptions and their column attributes, and closing results.
#include "drv_jdbc/stmt/j-desc.h"

#include "drv_jdbc/stmt/j-blockread.h"
#include "drv_jdbc/stmt/j-exec.h"
#include "drv_jdbc/jni/j-call.h"
#include "drv_jdbc/core/j-classes.h"
#include "drv_jdbc/core/j-common.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/stmt/j-paramblock.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/connect/j-typeinfo.h"
#include "drv_jdbc/jni/j-wrap-ps.h"
#include "drv_jdbc/jni/j-wrap.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/typed_value.h"
#include "util/codepage.h"
#include "util/log.h"

#include <sqlext.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#define SRC LOG_SOURCE

namespace {
constexpr uint32_t kHeapThreshold = 60000;
// Display size the JDBC driver gives a numeric of no declared precision.
constexpr int32_t kNumericDisplay = 131089;

// Whether the statement's results are described with the wide text types
// (the Unicode library's UTF-8 string mode).
bool describesWide(const DrvStmt *s) { return s->stringMode == STRMODE_UTF8; }

// Cuts text to at most max bytes without splitting a UTF-8 sequence when
// the text is UTF-8.
void cutName(char *dst, const char *src, size_t max, bool utf8)
{
    size_t n = strlen(src);
    if (n > max) {
        n = max;
        while (utf8 && n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    memcpy(dst, src, n);
    dst[n] = '\0';
}

// Fixed layouts of the numeric types: size P, then display size, value type
// and buffer length.
struct FixedRule {
    int32_t sqlType;
    uint32_t display;
    ValueType vt;
    uint32_t buffer;
};
constexpr FixedRule kFixed[] = {
    {-7, 3, VT_BIT, 1}, {-6, 4, VT_SHORT, 2},  {5, 6, VT_SHORT, 2},   {4, 11, VT_LONG, 4},
    {7, 13, VT_FLOAT, 4}, {6, 22, VT_DOUBLE, 8}, {8, 22, VT_DOUBLE, 8},
};

// Long types: fixed size and display size.
struct LongRule {
    int32_t sqlType;
    uint32_t size;
    ValueType vt;
};
// The sizes of the long types: wide text's octets fit 32 bits.
constexpr uint32_t kLongSize = 2147483643u;
constexpr uint32_t kLongWideSize = 1073741821u;
constexpr LongRule kLong[] = {
    {-1, kLongSize, VT_HEAP_TEXT}, {-10, kLongWideSize, VT_HEAP_WTEXT}, {-4, kLongSize, VT_HEAP_BINARY}};

// What a connection opened through the narrow entry points is told of a
// column or marker described with a wide text type: the narrow type, a long
// column with the narrow long type's size as the ANSI library describes it
// (a marker's size 0 stays).  The column is read as before.
void narrowTextType(ColDesc *d)
{
    switch (d->sqlType) {
    case -8: d->sqlType = 1; break;
    case -9: d->sqlType = 12; break;
    case -10:
        d->sqlType = -1;
        if (d->columnSize == kLongWideSize)
            d->columnSize = d->displaySize = kLongSize;
        break;
    default: break;
    }
}

// Gives a column its long type's fixed sizes, heap value type and buffer length.
void layoutLong(ColDesc *d, const LongRule &l)
{
    d->sqlType = l.sqlType;
    d->columnSize = d->displaySize = l.size;
    d->valueType = l.vt;
    d->bufferLength = 0;
}

// The long type of a text or binary type (0 for any other type).
int32_t longTypeOf(int32_t sqlType, bool wide)
{
    switch (sqlType) {
    case 1: case 12: case -8: case -9: return wide ? -10 : -1;
    case -2: case -3: return -4;
    default: return 0;
    }
}

// A text or binary column whose values have no length bound (text,
// varchar, bpchar and varbit of no declared length, json, xml, arrays,
// bytea ..., which the JDBC driver sizes at its largest value) is described
// as the long type of its kind, with that type's sizes.  It is read as
// before: its value type is the heap type it had, and its base SQL type stays
// the JDBC driver's, so its blocks keep their rows (one-row blocks are for
// the JDBC driver's own long columns).
void describeUnboundedAsLong(ColDesc *d, bool wide)
{
    const int32_t longType = longTypeOf(d->sqlType, wide);
    if (d->columnSize < CD_SIZE_MAX || !longType)
        return;
    for (const LongRule &l : kLong)
        if (l.sqlType == longType)
            layoutLong(d, l);
}

// MaxVarcharSize and MaxLongVarcharSize: a text column described as long
// for want of a length bound (text, json, arrays ...) is told the size
// MaxLongVarcharSize gives, a varchar without a length (by its type's name,
// looked up only then) is VARCHAR of MaxVarcharSize; neither given, nothing
// changes.  No size grows, and the value is read whole as before.
void limitUnboundedText(ColDesc *d, const DrvConn *c, bool wide, const std::function<bool()> &isVarchar)
{
    const DrvOptions &o = c->options;
    const bool longText = (d->sqlType == -1 && d->columnSize == kLongSize) ||
                          (d->sqlType == -10 && d->columnSize == kLongWideSize);
    if (!longText || (!o.maxVarcharSize && !o.maxLongVarcharSize))
        return;
    uint32_t size = o.maxLongVarcharSize;
    if (o.maxVarcharSize && isVarchar()) {
        d->sqlType = wide ? -9 : 12;
        size = o.maxVarcharSize;
    }
    if (size && size < d->columnSize)
        d->columnSize = d->displaySize = size;
}

struct RawCol {
    int32_t type, display, scale, nullable, precision;
    uint8_t readOnly, writable;
};

// Whether the JDBC driver's precision of a column is its size: a
// precision of 0 is none, and a negative one too under NEGPRECFIX.
bool precisionUsable(const RawCol &r, const DrvConn *c)
{
    return c->options.negPrecFix ? r.precision > 0 : r.precision != 0;
}

// A character column (narrow or wide): its size the precision when usable
// and not below the display size (a display size of 0 taken from PNSOSC),
// else the display size; a size past kHeapThreshold is read as heap text.
void layoutChar(ColDesc *d, const RawCol &r, const DrvConn *c)
{
    const int32_t P = r.precision;
    int32_t D = r.display;
    if (D == 0)
        D = static_cast<int32_t>(c->options.patchNullSizeOfSqlChar);
    uint32_t size = precisionUsable(r, c) && P >= D ? static_cast<uint32_t>(P) : static_cast<uint32_t>(D);
    bool heap = size > kHeapThreshold;
    bool isWide = d->sqlType == -8 || d->sqlType == -9;
    d->columnSize = d->displaySize = size;
    d->decimalDigits = 0;
    d->valueType = isWide ? (heap ? VT_HEAP_WTEXT : VT_WNTS) : (heap ? VT_HEAP_TEXT : VT_NTS);
    d->bufferLength = heap ? 0 : size + 1;
}

// A BIGINT, NUMERIC or DECIMAL column, read as text: sizes by its precision
// when usable, else by its display size; JET's BIGINT is NUMERIC.
void layoutNumericText(ColDesc *d, const RawCol &r, const DrvConn *c)
{
    const int32_t P = r.precision;
    const int32_t D = r.display;
    const bool usable = precisionUsable(r, c);
    d->columnSize = static_cast<uint32_t>(usable ? P : (d->sqlType == -5 ? D : D - 2));
    d->displaySize = static_cast<uint32_t>(usable ? P + 2 : D);
    d->valueType = VT_NTS;
    d->bufferLength = d->displaySize;
    if (d->sqlType == -5 && c->options.jet)
        d->sqlType = 2;
}

// A BINARY or VARBINARY column: its size the precision or half the display
// size, whichever is larger; a size past kHeapThreshold is read as heap bytes.
void layoutBinary(ColDesc *d, const RawCol &r)
{
    const int32_t P = r.precision;
    const int32_t D = r.display;
    uint32_t m = static_cast<uint32_t>(P > D / 2 ? P : D / 2);
    bool heap = m > kHeapThreshold;
    d->columnSize = m;
    d->displaySize = CD_SizeDoubled(m);
    d->valueType = heap ? VT_HEAP_BINARY : (d->sqlType == -2 ? VT_BINARY : VT_BIN4);
    d->bufferLength = heap ? 0 : (d->sqlType == -2 ? m : m + 4);
}

// A date, time or timestamp column (ODBC 2 or 3 code) under its ODBC 2
// code: a time's and timestamp's size grows with the fraction's digits S.
void layoutDateTime(ColDesc *d, int32_t S)
{
    switch (d->sqlType) {
    case 9: case 91:
        d->sqlType = 9;
        d->columnSize = d->displaySize = 10;
        d->valueType = VT_DATE;
        d->bufferLength = 6;
        return;
    case 10: case 92:
        d->sqlType = 10;
        d->columnSize = d->displaySize = S > 0 ? static_cast<uint32_t>(S) + 9 : 8;
        if (S <= 0)
            d->decimalDigits = 0;
        d->valueType = VT_TIME;
        d->bufferLength = 6;
        return;
    default:
        d->sqlType = 11;
        d->columnSize = d->displaySize = S > 0 ? static_cast<uint32_t>(S) + 20 : 19;
        if (S <= 0)
            d->decimalDigits = 0;
        d->valueType = VT_TIMESTAMP;
        d->bufferLength = 16;
        return;
    }
}

// Size, display size, value type and buffer length of one column by its type.
void layoutColumn(ColDesc *d, const RawCol &r, const DrvConn *c, bool wide)
{
    const int32_t P = r.precision;
    d->columnSize = static_cast<uint32_t>(P);
    d->decimalDigits = static_cast<int16_t>(r.scale);
    for (const FixedRule &f : kFixed) {
        if (f.sqlType == d->sqlType) {
            d->displaySize = f.display;
            d->valueType = f.vt;
            d->bufferLength = f.buffer;
            return;
        }
    }
    for (const LongRule &l : kLong) {
        if (l.sqlType == d->sqlType) {
            layoutLong(d, l);
            return;
        }
    }
    switch (d->sqlType) {
    case 1:
    case 12:
    case -8:
    case -9: layoutChar(d, r, c); return;
    case -5:
    case 2:
    case 3: layoutNumericText(d, r, c); return;
    case -2:
    case -3: layoutBinary(d, r); return;
    case 9:
    case 91:
    case 10:
    case 92:
    case 11:
    case 93: layoutDateTime(d, r.scale); return;
    default:
        // Types without a row of their own (uuid, json, interval, arrays ...)
        // are read as text of any length.
        d->sqlType = wide ? -9 : 12;
        d->columnSize = d->displaySize = static_cast<uint32_t>(P);
        d->valueType = wide ? VT_HEAP_WTEXT : VT_HEAP_TEXT;
        d->bufferLength = 0;
        return;
    }
}

int32_t odbcTypeOf(int32_t jdbcType, bool wide)
{
    switch (jdbcType) {
    case 2004: return -4;
    case 2005: return wide ? -10 : -1;
    case 16: return -7;
    case -1: return wide ? -10 : -1;
    case 1: return wide ? -8 : 1;
    case 12: return wide ? -9 : 12;
    case -15: return wide ? -8 : 1;
    case -9: return wide ? -9 : 12;
    case -16: return wide ? -10 : -1;
    default: return jdbcType;
    }
}

// The JDBC type a column is described by: a bit string (BIT of a precision
// other than 1: bool and bit(1) have 1) is text, bit(n) CHAR of n
// characters and a bit string of no declared length VARCHAR of any length;
// an array is text of any length (the JDBC driver gives it its element's
// precision, which would cut its text).
void shapeOfJdbcType(RawCol *r)
{
    if (r->type == -7 && r->precision != 1) {
        if (r->precision > 1) {
            r->type = 1;
        } else {
            r->type = 12;
            r->precision = static_cast<int32_t>(CD_SIZE_MAX);
        }
        r->display = r->precision;
        r->scale = 0;
    } else if (r->type == 2003) {
        r->precision = r->display = static_cast<int32_t>(CD_SIZE_MAX);
        r->scale = 0;
    }
}

// Type, sizes, value type and buffer length of a column from its metadata.
void describeColumn(ColDesc *d, RawCol r, const DrvConn *c, bool wide)
{
    shapeOfJdbcType(&r);
    d->baseSqlType = static_cast<int16_t>(odbcTypeOf(r.type, wide));
    d->sqlType = d->baseSqlType;
    layoutColumn(d, r, c, wide);
    describeUnboundedAsLong(d, wide);
    if (r.type == 91 || r.type == 92 || r.type == 93)
        d->baseSqlType = static_cast<int16_t>(r.type);
}

// Reads one column's metadata; a failure of getScale or getPrecision counts as 0.
int readColumn(DrvStmt *s, jobject md, int32_t col, RawCol *r, char **label)
{
    *r = RawCol{};
    int rc = jc_ResultSetMetaData_getColumnType(s, md, col, &r->type);
    if (rc == 0)
        rc = jc_ResultSetMetaData_getColumnDisplaySize(s, md, col, &r->display);
    if (rc == 0 && jc_ResultSetMetaData_getScale(s, md, col, &r->scale) != 0) {
        errClear(&s->errors);
        r->scale = 0;
    }
    if (rc == 0)
        rc = jc_ResultSetMetaData_isNullable(s, md, col, &r->nullable);
    if (rc == 0)
        rc = jc_ResultSetMetaData_isReadOnly(s, md, col, &r->readOnly);
    if (rc == 0)
        rc = jc_ResultSetMetaData_isWritable(s, md, col, &r->writable);
    if (rc == 0 && jc_ResultSetMetaData_getPrecision(s, md, col, &r->precision) != 0) {
        errClear(&s->errors);
        r->precision = 0;
    }
    if (rc == 0)
        rc = jc_ResultSetMetaData_getColumnLabel(s, md, col, label);
    if (rc == 0 && !*label)
        rc = ERR_MEMORY_ALLOCATION;
    return rc;
}

// The text of element k of a String array in the statement's mode, "" for a
// null element; NULL when it cannot be copied.
char *arrayText(DrvStmt *s, jobjectArray texts, jsize k)
{
    JLocal<jstring> str(s->env, static_cast<jstring>(s->env->GetObjectArrayElement(texts, k)));
    return str.get() ? jc_DupString(s->env, str, s->stringMode) : strdup("");
}

// The columns ResultDescriber.describe laid into ints and texts, as
// readColumn reads them; 0 or ERR_MEMORY_ALLOCATION.
int takeColumns(DrvStmt *s, int32_t n, jintArray ints, jobjectArray texts, std::vector<RawCol> *raws,
                std::vector<char *> *labels)
{
    raws->assign(static_cast<size_t>(n), RawCol{});
    labels->assign(static_cast<size_t>(n), nullptr);
    std::vector<jint> v(static_cast<size_t>(n) * 7);
    s->env->GetIntArrayRegion(ints, 0, n * 7, v.data());
    for (int32_t k = 0; k < n; ++k) {
        const jint *c = &v[static_cast<size_t>(k) * 7];
        (*raws)[k] = RawCol{c[0], c[1], c[2], c[3], c[6], static_cast<uint8_t>(c[4]), static_cast<uint8_t>(c[5])};
        if (!((*labels)[k] = arrayText(s, texts, k)))
            return ERR_MEMORY_ALLOCATION;
    }
    return 0;
}

// Reads the metadata of columns 1 to n as readColumn does, in one call into
// Java when the describer is at hand; 0, or the failure (posted).
int readColumns(DrvStmt *s, int32_t n, std::vector<RawCol> *raws, std::vector<char *> *labels)
{
    JNIEnv *env = s->env;
    raws->assign(static_cast<size_t>(n), RawCol{});
    labels->assign(static_cast<size_t>(n), nullptr);
    const ResultDescriberRefs *d = jc_ResultDescriber(env);
    JLocal<jintArray> ints(env, d ? env->NewIntArray(n * 7) : nullptr);
    JLocal<jobjectArray> texts(env, ints.get() ? env->NewObjectArray(n, d->string, nullptr) : nullptr);
    if (!texts.get()) {
        jc_ClearException(env);
        for (int32_t k = 0; k < n; ++k)
            if (int rc = readColumn(s, s->result.metaData, k + 1, &(*raws)[k], &(*labels)[k]))
                return rc;
        return 0;
    }
    env->CallStaticVoidMethod(d->cls, d->describe, s->result.metaData.get(), static_cast<jint>(n), ints.get(),
                              texts.get());
    if (env->ExceptionCheck())
        return CheckException(env, s->stringMode, &s->errors);
    return takeColumns(s, n, ints, texts, raws, labels);
}

// Whether result column col's type is named `name` (false when its
// metadata cannot tell).
bool columnTypeIs(DrvStmt *s, int32_t col, const char *name)
{
    char *typeName = nullptr;
    if (!s->result.metaData || jc_ResultSetMetaData_getColumnTypeName(s, s->result.metaData, col, &typeName) != 0) {
        errClear(&s->errors);
        return false;
    }
    const bool same = typeName && strcmp(typeName, name) == 0;
    free(typeName);
    return same;
}

// Builds the ColDesc array from the metadata held by the statement, or from
// what ResultDescriber.describe left in ints and texts when they are given.
int buildColDescs(DrvStmt *s, int32_t n, jintArray ints = nullptr, jobjectArray texts = nullptr)
{
    std::vector<RawCol> raws;
    std::vector<char *> labels;
    if (int rc = ints ? takeColumns(s, n, ints, texts, &raws, &labels) : readColumns(s, n, &raws, &labels)) {
        for (char *l : labels)
            free(l);
        return rc;
    }
    ColDesc *cols = CD_Alloc(static_cast<uint32_t>(n));
    if (!cols) {
        for (char *l : labels)
            free(l);
        return ERR_MEMORY_ALLOCATION;
    }
    const bool wide = describesWide(s);
    const bool utf8 = wide || CP_AnsiIsUtf8();
    for (int32_t k = 0; k < n; ++k) {
        const RawCol &r = raws[k];
        char *label = labels[k];
        ColDesc *d = &cols[k];
        cutName(d->name, label, 40, utf8);
        d->label = label;
        uint32_t upd = r.readOnly ? 1 : (r.writable ? 2 : 3);
        d->attrFlags = (static_cast<uint32_t>(r.nullable) & CD_NULLABLE_MASK) | (upd << CD_UPDATABLE_SHIFT);
        describeColumn(d, r, s->conn, wide);
        limitUnboundedText(d, s->conn, wide, [s, k] { return columnTypeIs(s, k + 1, "varchar"); });
    }
    drvSetResultDescs(s, cols, static_cast<uint16_t>(n));
    return 0;
}
} // namespace

int drvDescribeFromRun(DrvStmt *s, int32_t n, jobject ints, jobject labels)
{
    drvFreeResultDescs(s);
    if (int rc = buildColDescs(s, n, static_cast<jintArray>(ints), static_cast<jobjectArray>(labels)))
        return rc;
    if (!ints || !labels)
        return 0;
    // Kept as the description's source: an execution that describes its
    // result alike keeps the description.
    if (!s->result.descInts.Set(s->env, ints) || !s->result.descLabels.Set(s->env, labels)) {
        s->result.descInts.Drop();
        s->result.descLabels.Drop();
    }
    return 0;
}

DrvStmt *drvStmtOf(int handle)
{
    return static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(handle)));
}

namespace {
// Guards DrvStmt::run.stmt, which DRV_Cancel reads from a thread other than the
// one inside the statement's call.
PL_CriticalSection &stmtObjectLock()
{
    static PL_CriticalSection *lock = new PL_CriticalSection();
    return *lock;
}
} // namespace

void drvSetStmtObject(DrvStmt *s, JGlobal<> global)
{
    JGlobal<> old;
    {
        PL_CsGuard guard(stmtObjectLock());
        old = std::move(s->run.stmt);
        s->run.stmt = std::move(global);
    }
    s->run.jdbcMaxRows = 0;
    s->flags &= ~(DS_PLAIN_OBJECT | DS_SETTER_KNOWN | DS_SETTER_TAKES_UNKNOWN | DS_BOUND_UNKNOWN);
}

int drvStmtObjectToCancel(int handle, JNIEnv *env, jobject *out)
{
    *out = nullptr;
    PL_CsGuard guard(stmtObjectLock());
    DrvStmt *s = drvStmtOf(handle);
    if (!s)
        return ERR_INVALID_ARGUMENT;
    if (s->run.stmt) {
        *out = env->NewLocalRef(s->run.stmt);
        s->run.cancelAsked = true;
    }
    return 0;
}

bool drvStmtEnter(DrvStmt *s, JvmEntry entry)
{
    // Only a result an execution left is read as such.
    const bool reads = entry == JVM_ENTRY_RESULT_READ && (s->flags & DS_PENDING);
    return jvmAttachThread(reads ? JVM_ENTRY_RESULT_READ : JVM_ENTRY_WORK) != nullptr;
}

void drvSetResultDescs(DrvStmt *s, ColDesc *cols, uint16_t count)
{
    // A connection opened through the narrow entry points answers its wide
    // text types as narrow ones; nothing of the back end reads those types.
    for (uint16_t i = 0; s->conn->narrowTypes && i < count; ++i)
        narrowTextType(&cols[i]);
    CD_Free(s->result.cols, s->result.colCount);
    s->result.cols = cols;
    s->result.colCount = count;
    s->flags |= DS_DESCRIBED;
    drvNewDescSerial(s);
}

void drvNewDescSerial(DrvStmt *s)
{
    // One count for every statement, so that no two descriptions of the
    // process share a serial (0 stays "none").
    static std::atomic<uint32_t> last{0};
    uint32_t n = ++last;
    if (n == 0)
        n = ++last;
    s->result.descSerial = n;
}

namespace {
// Frees a description's columns and the attributes kept with it.
void freeDescArrays(ColDesc *&cols, uint16_t &colCount, TypedValue *&attrs, int16_t &attrsCount)
{
    for (int16_t i = 0; i < attrsCount; ++i)
        TV_FreeValue(&attrs[i]);
    free(attrs);
    attrs = nullptr;
    attrsCount = 0;
    CD_Free(cols, colCount);
    cols = nullptr;
    colCount = 0;
}
} // namespace

void drvFreeResultDescs(DrvStmt *s)
{
    freeDescArrays(s->result.cols, s->result.colCount, s->result.attrsKept, s->result.attrsKeptCount);
    s->flags &= static_cast<uint32_t>(~DS_DESCRIBED);
    s->result.descInts.Drop();
    s->result.descLabels.Drop();
    drvNewDescSerial(s);
}

// Moves a description made from a run out of the way of a new text.
void drvParkResultDescs(DrvStmt *s)
{
    drvDropParkedDescs(s);
    if (!s->result.cols || !s->result.descInts || !s->result.descLabels)
        return;
    DrvStmtResult::Parked &p = s->result.parked;
    p.cols = std::exchange(s->result.cols, nullptr);
    p.colCount = std::exchange(s->result.colCount, 0);
    p.attrs = std::exchange(s->result.attrsKept, nullptr);
    p.attrsCount = std::exchange(s->result.attrsKeptCount, 0);
    p.serial = s->result.descSerial;
    p.ints = std::move(s->result.descInts);
    p.labels = std::move(s->result.descLabels);
}

void drvDropParkedDescs(DrvStmt *s) { drvFreeParked(s->result.parked); }

void drvFreeParked(DrvStmtResult::Parked &p)
{
    freeDescArrays(p.cols, p.colCount, p.attrs, p.attrsCount);
    p.serial = 0;
    p.ints.Drop();
    p.labels.Drop();
}

bool drvTakeParkedDescs(DrvStmt *s)
{
    DrvStmtResult::Parked &p = s->result.parked;
    if (!p.cols)
        return false;
    drvFreeResultDescs(s);
    s->result.cols = std::exchange(p.cols, nullptr);
    s->result.colCount = std::exchange(p.colCount, 0);
    s->result.attrsKept = std::exchange(p.attrs, nullptr);
    s->result.attrsKeptCount = std::exchange(p.attrsCount, 0);
    s->result.descSerial = std::exchange(p.serial, 0);
    s->result.descInts = std::move(p.ints);
    s->result.descLabels = std::move(p.labels);
    s->flags |= DS_DESCRIBED;
    return true;
}

int drvMetaData(DrvStmt *s)
{
    if (s->result.metaData || !s->result.set || s->catalog.kind != 0 || !s->env)
        return 0;
    jobject md = nullptr;
    if (int rc = jc_ResultSet_getMetaData(s, s->result.set, &md))
        return rc;
    const bool held = !md || s->result.metaData.Set(s->env, md);
    jc_DeleteLocal(s->env, md);
    return held ? 0 : ERR_MEMORY_ALLOCATION;
}

namespace {
// The most rows a result read to its end may hold and still be left to its
// Java statement to close.
constexpr int32_t kLeftResultRows = 100;

// Whether the current result may be let go without closing it: a few rows
// of short values read to their end, with no server cursor behind them.
// The JDBC driver closes a statement's results before it runs it again and
// when it closes it, so the result costs nothing until then.
bool leftToNextRun(const DrvStmt *s)
{
    if (!(s->flags & DS_CLOSES_WITH_NEXT_RUN) || !s->run.stmt || !(s->flags & DS_END_OF_DATA) || s->result.rowsFetched > kLeftResultRows ||
        s->catalog.kind != 0 || (s->flags & DS_PROCCALL))
        return false;
    for (uint16_t k = 0; k < s->result.colCount; ++k)
        if (s->result.cols[k].baseSqlType == -4 || s->result.cols[k].baseSqlType == -1)
            return false;
    return true;
}

// closeResultSet, the result let go without a close where `leave` says so.
void closeResultSetLeaving(DrvStmt *s, bool leave)
{
    s->flags &= static_cast<uint32_t>(~(DS_PENDING | DS_END_OF_DATA | DS_HAS_RESULTSET));
    s->result.rowsFetched = 0;
    s->catalog.redirectCol = -1;
    s->catalog.kind = 0;
    s->catalog.jdbcColumns = -1;
    s->catalog.source = 0;
    free(s->catalog.procName);
    s->catalog.procName = nullptr;
    if (s->catalog.typeRows) {
        RB_Free(s->catalog.typeRows);
        free(s->catalog.typeRows);
        s->catalog.typeRows = nullptr;
    }
    // A thread outside the VM (a forked child) can only let the result go.
    if (s->result.set && s->env && !(s->flags & DS_RESULT_CLOSED) && !leave) {
        jc_ResultSet_close(s, s->result.set);
        errClear(&s->errors);
    }
    s->result.set.Drop();
    s->flags &= ~(DS_RESULT_CLOSED | DS_CLOSES_WITH_NEXT_RUN);
    s->result.metaData.Drop();
    drvLendBlockReader(s);
}
}  // namespace

void closeResultSet(DrvStmt *s) { closeResultSetLeaving(s, leftToNextRun(s)); }

void drvCloseStmtObject(DrvStmt *s, JGlobal<> &old)
{
    if (old && s->env) {
        // Closing drops the parameters with the statement.
        if (jc_CallVoidMethod(s->env, old, nullptr, "close", "()V") != 0)
            jc_ClearException(s->env);
    }
    old.Drop();
}

void resetStmt(DrvStmt *s)
{
    if (!s)
        return;
    JGlobal<> old = drvResetStmtTakingObject(s);
    drvCloseStmtObject(s, old);
}

JGlobal<> drvResetStmtTakingObject(DrvStmt *s, bool park)
{
    closeResultSet(s);
    s->flags &= static_cast<uint32_t>(
        ~(DS_PREPARED | DS_PROCCALL | DS_DESCRIBED | DS_EXECUTED_AT_PREPARE | DS_COUNTED | DS_DESCRIBE_DEFERRED |
          0x20));
    s->flags |= DS_PARAMS_CHANGED;
    s->run.executions = 0;
    if (park)
        drvParkResultDescs(s);
    else
        drvDropParkedDescs(s);
    drvFreeResultDescs(s);
    CD_Free(s->param.descs, s->param.count);
    s->param.descs = nullptr;
    s->param.count = 0;
    s->param.described = 0;
    JGlobal<> old;
    {
        PL_CsGuard guard(stmtObjectLock());
        old = std::move(s->run.stmt);
    }
    drvSetStmtObject(s, JGlobal<>());
    drvFreeSQLText(&s->sql);
    s->flags &= ~DS_RUNS_TEXT;
    return old;
}

void drvStmtDiscard(DrvStmt *s)
{
    if (!s)
        return;
    resetStmt(s);
    if (s->param.values) {
        RB_Free(s->param.values);
        free(s->param.values);
        s->param.values = nullptr;
    }
    free(s->param.types);
    s->param.types = nullptr;
    drvKeepBlockReader(s);
    drvFreeBatchFiller(s);
    errClear(&s->errors);
    delete s;
}

int describeResultCols(DrvStmt *s, char mode)
{
    DrvConn *c = s->conn;
    jobject md = nullptr;
    if (mode == 'P') {
        if (!c->useGetMetaData || !s->run.stmt)
            return 0;
        int unsupported = 0;
        int rc = jc_PreparedStatement_getMetaData(s, s->run.stmt, &md, &unsupported);
        if (rc != 0) {
            if (!unsupported)
                return rc;
            c->useGetMetaData = 0;
            errClear(&s->errors);
            return 0;
        }
        if (!md)
            return 0;
    } else {
        if (!s->result.set)
            return 0;
        if (int rc = jc_ResultSet_getMetaData(s, s->result.set, &md))
            return rc;
    }
    bool held = s->result.metaData.Set(s->env, md);
    jc_DeleteLocal(s->env, md);
    if (!held || !s->result.metaData)
        return ERR_MEMORY_ALLOCATION;
    int32_t n = 0;
    if (int rc = jc_ResultSetMetaData_getColumnCount(s, s->result.metaData, &n))
        return rc;
    drvFreeResultDescs(s);
    if (n <= 0)
        return 0;
    return buildColDescs(s, n > 65535 ? 65535 : n);
}

int DRV_AllocStmt(int conn, int *outStmt)
{
    if (!outStmt)
        return ERR_INVALID_ARGUMENT;
    *outStmt = 0;
    DrvCall<DrvConn> op(conn, JVM_ENTRY_WORK, DRV_OP_ALLOC_STMT);
    if (int rc = op.attach())
        return rc;
    DrvConn *c = op.get();
    DrvStmt *s = new (std::nothrow) DrvStmt();
    if (!s)
        return ERR_MEMORY_ALLOCATION;
    s->conn = c;
    s->stringMode = c->stringMode;
    s->catalog.redirectCol = -1;
    s->catalog.jdbcColumns = -1;
    s->options.maxRows = c->options.maxRows;
    s->run.rowLimit = c->options.maxRows > 0 ? c->options.maxRows : 0;
    s->flags = DS_PARAMS_CHANGED;
    int32_t handle = 0;
    int rc = HT_Insert(&drvStmtTable, &handle, s);
    if (rc != 0) {
        delete s;
        return rc;
    }
    s->handle = handle;
    *outStmt = handle;
    return 0;
}

int DRV_FreeStmt(int stmt)
{
    DrvCall<DrvStmt> op(stmt, JVM_ENTRY_WORK, DRV_OP_FREE_STMT);
    if (int rc = op.attach())
        return rc;
    // The statement is freed also without a frame.
    op.pushFrame();
    op.forget();
    HT_Remove(&drvStmtTable, static_cast<uint32_t>(stmt));
    if (op.inJava())
        drvKeepSpareRun(op.get());
    drvStmtDiscard(op.get());
    return 0;
}

int DRV_GetCursorName(int stmt, char *buf, int16_t len, int16_t *outLen)
{
    DrvCall<DrvStmt> op(stmt);
    if (int rc = op.attach())
        return rc;
    DrvStmt *s = op.get();
    if (!(s->flags & DS_PENDING))
        return ERR_FUNCTION_SEQUENCE;
    if (!s->result.set)
        return 0;
    if (int rc = op.pushFrame())
        return rc;
    uint16_t n = 0;
    int rc = jc_ResultSet_getCursorName(s, s->result.set, buf, static_cast<uint16_t>(len > 0 ? len : 0), &n);
    if (outLen)
        *outLen = static_cast<int16_t>(n);
    return rc;
}

int DRV_SetCursorName(int stmt, const char *name)
{
    DrvCall<DrvStmt> op(stmt);
    if (int rc = op.attach())
        return rc;
    DrvStmt *s = op.get();
    if (!s->run.stmt)
        return 0;
    if (int rc = op.pushFrame())
        return rc;
    return jc_Statement_setCursorName(s, s->run.stmt, name);
}

namespace {
// Describes the result of a statement prepared without a description, when
// something asks for it before the execution; 0 or the describe's failure.
int describeDeferred(DrvStmt *s)
{
    if (!(s->flags & DS_DESCRIBE_DEFERRED))
        return 0;
    DrvCall<DrvStmt> op(s->handle);
    if (int rc = op.enter())
        return rc;
    s->flags &= static_cast<uint32_t>(~DS_DESCRIBE_DEFERRED);
    return describeResultCols(s, 'P');
}
} // namespace

namespace {
// Texts a column's names are answered in: catalog, schema, table, column.
constexpr int32_t kNameTexts = 4;

// Gives a description's text a name (taken over), NULL for an empty one.
void setNameText(char **field, char *text)
{
    free(*field);
    *field = *text ? text : nullptr;
    if (!*text)
        free(text);
}

// Reads every result column's base names with ResultDescriber.names (the
// JDBC driver answers them from the tables it read for the description)
// into texts; false when they cannot be had (a catalog result, no metadata,
// a failure, which is dropped: the names are then empty).
bool readNameTexts(DrvStmt *s, JLocal<jobjectArray> &texts)
{
    JNIEnv *env = s->env;
    const int32_t n = s->result.colCount;
    if (s->catalog.kind != 0 || drvMetaData(s) != 0 || !s->result.metaData) {
        errClear(&s->errors);
        return false;
    }
    const jobject md = s->result.metaData.get();
    const ResultDescriberRefs *d = jc_ResultDescriber(env);
    const jmethodID names =
        d ? env->GetStaticMethodID(d->cls, "names", "(Ljava/sql/ResultSetMetaData;Ljava/sql/Connection;I[Ljava/lang/String;)V")
          : nullptr;
    if (names)
        texts.reset(env->NewObjectArray(n * kNameTexts, d->string, nullptr));
    if (texts.get())
        env->CallStaticVoidMethod(d->cls, names, md, s->conn->connection.get(), static_cast<jint>(n), texts.get());
    if (!texts.get() || env->ExceptionCheck()) {
        jc_ClearException(env);
        texts.reset();
        return false;
    }
    return true;
}

// Reads the base names of every result column into the description: its
// catalog ("" for a column of no table, which marks the names as read),
// schema and table texts, and the column its label stands for into its name.
void readColumnNames(DrvStmt *s)
{
    JLocal<jobjectArray> texts(s->env);
    const bool read = readNameTexts(s, texts);
    for (uint16_t k = 0; k < s->result.colCount; ++k) {
        ColDesc &c = s->result.cols[k];
        char *t[kNameTexts] = {};
        bool made = true;
        for (int32_t i = 0; i < kNameTexts; ++i)
            made &= (t[i] = read ? arrayText(s, texts, k * kNameTexts + i) : strdup("")) != nullptr;
        if (!made) {
            // Out of memory: the column's names stay unread.
            for (char *text : t)
                free(text);
            return;
        }
        // The catalog stays set, empty or not.
        free(c.catalog);
        c.catalog = t[0];
        setNameText(&c.schema, t[1]);
        setNameText(&c.table, t[2]);
        if (*t[3] && c.label && *c.label && !(c.attrFlags & CD_BASE_COLUMN) && strlen(t[3]) < sizeof c.name) {
            memset(c.name, 0, sizeof c.name);
            memcpy(c.name, t[3], strlen(t[3]));
            c.attrFlags |= CD_BASE_COLUMN;
        }
        free(t[3]);
    }
}
}  // namespace

int drvColumnNames(DrvStmt *s, int col, char *buf, int16_t len, int16_t *outLen)
{
    if (col < 1 || col > s->result.colCount || !buf)
        return ERR_INVALID_ARGUMENT;
    if (!s->result.cols[col - 1].catalog)
        readColumnNames(s);
    const ColDesc &c = s->result.cols[col - 1];
    const char *names[kNameTexts] = {c.catalog, c.schema, c.table, (c.attrFlags & CD_BASE_COLUMN) ? c.name : ""};
    std::string answer;
    for (const char *t : names) {
        answer += t ? t : "";
        answer += '\0';
    }
    if (answer.size() > static_cast<size_t>(len > 0 ? len : 0))
        return ERR_INVALID_ARGUMENT;
    memcpy(buf, answer.data(), answer.size());
    if (outLen)
        *outLen = static_cast<int16_t>(answer.size());
    return 0;
}

int DRV_GetColDescs(int stmt, ColDescView *out)
{
    if (!out)
        return ERR_INVALID_ARGUMENT;
    *out = ColDescView{};
    DrvStmt *s = drvStmtOf(stmt);
    if (!s)
        return ERR_INVALID_ARGUMENT;
    if (int rc = describeDeferred(s))
        return rc;
    out->id = s->result.cols && (s->flags & DS_DESCRIBED) && !(s->flags & DS_DESCRIBE_DEFERRED)
                  ? s->result.descSerial
                  : 0;
    // No description is an empty one.
    static const ColDesc kNone{};
    out->count = s->result.colCount;
    out->cols = s->result.cols ? s->result.cols : &kNone;
    return 0;
}

int DRV_GetParamDescs(int stmt, uint16_t *outCount, ColDesc **outCopy)
{
    if (outCount)
        *outCount = 0;
    DrvStmt *s = drvStmtOf(stmt);
    if (!s)
        return ERR_INVALID_ARGUMENT;
    if (outCopy) {
        *outCopy = nullptr;
        ColDesc *copy = CD_Alloc(s->param.count);
        if (!copy)
            return ERR_MEMORY_ALLOCATION;
        if (s->param.count)
            memcpy(copy, s->param.descs, sizeof(ColDesc) * s->param.count);
        for (uint16_t i = 0; s->conn->narrowTypes && i < s->param.count; ++i)
            narrowTextType(&copy[i]);
        *outCopy = copy;
    }
    if (outCount)
        *outCount = s->param.count;
    return 0;
}

int DRV_CloseCursor(int stmt)
{
    DrvCall<DrvStmt> op(stmt, JVM_ENTRY_RESULT_READ);
    if (int rc = op.attach())
        return rc;
    // A result closed in Java is closed also without a frame.
    DrvStmt *s = op.get();
    const bool leave = leftToNextRun(s);
    if (s->result.set && !(s->flags & DS_RESULT_CLOSED) && !leave)
        op.pushFrame();
    closeResultSetLeaving(s, leave);
    return 0;
}

namespace {
// The ten attribute rows of the column-attribute table.
struct AttrTemplate {
    int16_t id;
    int16_t kind;
    int32_t value;
};
constexpr AttrTemplate kAttrTemplate[] = {
    {11, TV_INT, 0},  {12, TV_INT, 0},  {-13, TV_INT, 0}, {10, TV_INT, 2},   {14, TV_TEXT, 0},
    {27, TV_TEXT, 0}, {28, TV_TEXT, 0}, {1053, TV_INT, 0}, {35, TV_INT, 0}, {1055, TV_INT, 0},
};

bool isCaseSensitiveType(int32_t t)
{
    return t == -10 || t == -9 || t == -8 || t == -1 || t == 1 || t == 12;
}

// The metadata answers of an ordinary result's attributes, read for every
// column in one call into Java (ResultDescriber.attributes) in the order the
// attribute table asks them; `failure` is the exception that ended the
// walk, raised again when the table reaches its item.
struct AttrAnswers {
    bool read = false;
    std::vector<jint> ints;  // per column: auto-increment, case-sensitive, updatability, type name failed
    JLocal<jobjectArray> names;
    JLocal<jthrowable> failure;
    jint failItem = -1;  // 0 auto-increment, 1 case-sensitive, 2 updatability
    jint failCol = 0;
    explicit AttrAnswers(JNIEnv *env) : names(env), failure(env) {}
};

constexpr int kAttrInts = 4;

// Reads the answers for n columns; without the describer nothing is read and
// the attributes are asked one by one.
void readAttrAnswers(DrvStmt *s, uint16_t n, AttrAnswers *a)
{
    JNIEnv *env = s->env;
    const ResultDescriberRefs *d = jc_ResultDescriber(env);
    JLocal<jintArray> ints(env, d ? env->NewIntArray(n * kAttrInts) : nullptr);
    a->names.reset(ints.get() ? env->NewObjectArray(n, d->string, nullptr) : nullptr);
    JLocal<jintArray> where(env, a->names.get() ? env->NewIntArray(2) : nullptr);
    if (!where.get()) {
        jc_ClearException(env);
        return;
    }
    a->failure.reset(static_cast<jthrowable>(env->CallStaticObjectMethod(
        d->cls, d->attributes, s->result.metaData.get(), static_cast<jint>(n), ints.get(), a->names.get(), where.get())));
    if (env->ExceptionCheck()) {
        jc_ClearException(env);
        a->failure.reset();
        return;
    }
    a->ints.resize(static_cast<size_t>(n) * kAttrInts);
    env->GetIntArrayRegion(ints, 0, n * kAttrInts, a->ints.data());
    jint at[2] = {-1, 0};
    if (a->failure.get())
        env->GetIntArrayRegion(where, 0, 2, at);
    a->failItem = at[0];
    a->failCol = at[1];
    a->read = true;
}

// An answer read ahead (item 0 to 2 of column col) into *out; 0, or the
// failure of the walk when it ended at this item (posted).
int aheadAnswer(DrvStmt *s, AttrAnswers *a, int item, uint16_t col, int32_t *out)
{
    if (a->failure.get() && (item > a->failItem || (item == a->failItem && col >= a->failCol))) {
        s->env->Throw(a->failure.get());
        return CheckException(s->env, s->stringMode, &s->errors);
    }
    *out = a->ints[static_cast<size_t>(col - 1) * kAttrInts + static_cast<size_t>(item)];
    return 0;
}

// Where fillAttr's answers come from: the result's JDBC metadata (NULL for
// a result the driver made), whether it is a catalog result's, and the
// answers read ahead for every column (ahead when they are to be used).
struct AttrSource {
    DrvStmt *s;
    jobject md;
    bool catalog;
    bool ahead;
    AttrAnswers *a;
};

// SQL_DESC_UPDATABLE of column col: unknown (2) without metadata, read-only
// for a catalog result, else as the metadata says; 0 or the failure.
int updatabilityAttr(const AttrSource &src, uint16_t col, int32_t *out)
{
    uint8_t b = 0;
    int rc = 0;
    if (!src.md) {
        *out = 2;
    } else if (src.catalog) {
        *out = 0;
    } else if (src.ahead) {
        rc = aheadAnswer(src.s, src.a, 2, col, out);
    } else {
        rc = jc_ResultSetMetaData_isWritable(src.s, src.md, col, &b);
        if (rc == 0 && b) {
            *out = 1;
        } else if (rc == 0) {
            rc = jc_ResultSetMetaData_isReadOnly(src.s, src.md, col, &b);
            *out = b ? 0 : 2;
        }
    }
    return rc;
}

// SQL_DESC_CASE_SENSITIVE of column col: false without metadata, by the SQL
// type for a catalog result, else as the metadata says; 0 or the failure.
int caseSensitiveAttr(const AttrSource &src, const ColDesc &d, uint16_t col, int32_t *out)
{
    uint8_t b = 0;
    int rc = 0;
    if (!src.md) {
        *out = 0;
    } else if (src.catalog) {
        *out = isCaseSensitiveType(d.sqlType) ? 1 : 0;
    } else if (src.ahead) {
        rc = aheadAnswer(src.s, src.a, 1, col, out);
    } else {
        rc = jc_ResultSetMetaData_isCaseSensitive(src.s, src.md, col, &b);
        *out = b;
    }
    return rc;
}

// SQL_DESC_TYPE_NAME of column col.  An ordinary result names the column's
// own type; a catalog column (whose JDBC metadata describes another layout)
// the usual name of its SQL type.  The type table is read only when neither
// answers.  0 or ERR_MEMORY_ALLOCATION.
int typeNameAttr(const AttrSource &src, const ColDesc &d, uint16_t col, char **out)
{
    DrvStmt *s = src.s;
    if (src.ahead) {
        if (!src.a->ints[static_cast<size_t>(col - 1) * kAttrInts + 3] &&
            (*out = arrayText(s, src.a->names, col - 1)) != nullptr)
            return 0;
    } else if (src.md && !src.catalog) {
        if (jc_ResultSetMetaData_getColumnTypeName(s, src.md, col, out) == 0 && *out)
            return 0;
        errClear(&s->errors);
    }
    *out = strdup(*typeInfoUsualName(d.sqlType) ? typeInfoUsualName(d.sqlType)
                                                : typeInfoName(typeInfoCacheOf(s->conn), d.sqlType));
    return *out ? 0 : ERR_MEMORY_ALLOCATION;
}

// Fills one per-column entry by its attribute rule; 0 or the failure.
int fillAttr(DrvStmt *s, const ColDesc &d, uint16_t col, TypedValue *e, AttrAnswers *a)
{
    jobject md = s->result.metaData;
    const bool catalog = s->catalog.kind != 0;
    const AttrSource src{s, md, catalog, md && !catalog && a->read, a};
    uint8_t b = 0;
    int rc = 0;
    switch (e->attrId) {
    case 10: rc = updatabilityAttr(src, col, &e->value.integer); break;
    case 11:
        if (src.ahead) {
            rc = aheadAnswer(s, a, 0, col, &e->value.integer);
        } else if (md && !catalog) {
            rc = jc_ResultSetMetaData_isAutoIncrement(s, md, col, &b);
            e->value.integer = b;
        }
        break;
    case 12: rc = caseSensitiveAttr(src, d, col, &e->value.integer); break;
    case 14: rc = typeNameAttr(src, d, col, &e->value.text); break;
    case 27: case 28:
        // The type table costs a query over every type of the database: a
        // description made before anything read it leaves the literals to the
        // handle layer, which reads the same type information only when the
        // application asks for them.
        if (!s->conn->typeInfo)
            break;
        e->value.text = strdup(typeInfoLiteral(s->conn->typeInfo, d.sqlType, e->attrId == 27 ? 0 : 1));
        if (!e->value.text)
            rc = ERR_MEMORY_ALLOCATION;
        break;
    case 1053: case 1055:
        e->attrId = static_cast<int16_t>(-e->attrId);
        break;
    default:
        break;
    }
    return rc;
}

void freeAttrTable(TypedValue *t, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        TV_FreeValue(&t[i]);
    free(t);
}

// A copy of n attribute entries, texts and all; NULL when memory is short.
TypedValue *copyAttrs(const TypedValue *from, int16_t n)
{
    auto *to = static_cast<TypedValue *>(calloc(static_cast<size_t>(n), sizeof(TypedValue)));
    for (int16_t i = 0; to && i < n; ++i)
        if (TV_CopyValue(&to[i], &from[i], 2) != 0) {
            freeAttrTable(to, static_cast<size_t>(i));
            to = nullptr;
        }
    return to;
}

// The attributes kept with the statement's description, given as a copy:
// a statement run again with the same description (a prepared one, kept
// or not) has the same attributes, and asking the metadata again costs a
// call into Java and a conversion of every name.  0, or ERR_MEMORY_ALLOCATION.
int keptAttrs(const DrvStmt *s, int16_t *outAttrs, TypedValue **outTable)
{
    if (s->result.attrsKeptCount > 0 && !(*outTable = copyAttrs(s->result.attrsKept, s->result.attrsKeptCount)))
        return ERR_MEMORY_ALLOCATION;
    *outAttrs = s->result.attrsKeptCount;
    return 0;
}
} // namespace

int DRV_ColAttributes(int stmt, ColDescView *outCols, int16_t *outAttrs, TypedValue **outTable)
{
    DrvCall<DrvStmt> op(stmt, JVM_ENTRY_RESULT_READ);
    DrvStmt *s = op.get();
    if (!s || !outCols || !outAttrs || !outTable)
        return ERR_INVALID_ARGUMENT;
    *outCols = ColDescView{};
    *outAttrs = 0;
    *outTable = nullptr;
    if (int rc = op.enter())
        return rc;
    if (int rc = DRV_GetColDescs(stmt, outCols))
        return rc;
    const uint16_t n = outCols->count;
    const bool keeps = n && (s->result.metaData || s->result.set) && s->catalog.kind == 0;
    if (keeps && s->result.attrsKept)
        return keptAttrs(s, outAttrs, outTable);
    if (int rc = drvMetaData(s))
        return rc;
    AttrAnswers answers(s->env);
    if (n && s->result.metaData && s->catalog.kind == 0)
        readAttrAnswers(s, n, &answers);
    const size_t rows = sizeof kAttrTemplate / sizeof kAttrTemplate[0];
    const size_t total = rows * (n + 1u);
    TypedValue *table = static_cast<TypedValue *>(calloc(total, sizeof(TypedValue)));
    if (!table)
        return ERR_MEMORY_ALLOCATION;
    size_t k = 0;
    for (const AttrTemplate &t : kAttrTemplate) {
        TypedValue def{};
        def.attrId = t.id;
        def.kind = t.kind;
        if (t.kind == TV_INT)
            def.value.integer = t.value;
        table[k++] = def;
        for (uint16_t col = 1; col <= n; ++col) {
            TypedValue &e = table[k++];
            e = def;
            e.column = col;
            if (e.attrId < 0)
                continue;
            if (int rc = fillAttr(s, outCols->cols[col - 1], col, &e, &answers)) {
                freeAttrTable(table, total);
                return rc;
            }
        }
    }
    int count = 0;
    TypedValue *kept = nullptr;
    int rc = TV_DedupCopy(static_cast<int>(total), table, &count, &kept, 2);
    freeAttrTable(table, total);
    if (rc != 0)
        return rc;
    *outTable = kept;
    *outAttrs = static_cast<int16_t>(count);
    // Kept for the next runs of the same description; none when no failure
    // was met on the way (a failed answer is asked again).
    if (keeps && count > 0 && !answers.failure.get() && !s->result.attrsKept &&
        (s->result.attrsKept = copyAttrs(kept, static_cast<int16_t>(count))) != nullptr)
        s->result.attrsKeptCount = static_cast<int16_t>(count);
    return 0;
}

TypeShape drvDescribeCatalogType(const DrvStmt *s, int32_t jdbcType, int32_t size, int32_t digits, const char *typeName)
{
    RawCol r{};
    r.type = jdbcType;
    r.precision = r.display = size;
    r.scale = digits;
    // A numeric of no declared precision has precision 0 and the JDBC
    // driver's largest display size in a result description.
    if ((jdbcType == 2 || jdbcType == 3) && size == 0)
        r.display = kNumericDisplay;
    ColDesc d{};
    describeColumn(&d, r, s->conn, describesWide(s));
    limitUnboundedText(&d, s->conn, describesWide(s),
                       [typeName] { return typeName && strcmp(typeName, "varchar") == 0; });
    if (s->conn->narrowTypes)
        narrowTextType(&d);
    return TypeShape{static_cast<int16_t>(d.sqlType), d.columnSize, d.decimalDigits,
                     CD_OctetLength(static_cast<int16_t>(d.sqlType), d.columnSize)};
}

namespace {
// Precision and scale the JDBC driver gives a result column of a type that
// declares no size; a type not listed is text of any length.
struct UnsizedType {
    const char *name;
    int32_t precision, scale;
};
constexpr UnsizedType kUnsized[] = {
    {"int2", 5, 0},     {"int4", 10, 0},    {"oid", 10, 0},         {"int8", 19, 0},        {"float4", 8, 8},
    {"float8", 17, 17}, {"numeric", 0, 0},  {"bool", 1, 0},         {"char", 1, 0},         {"bit", -1, 0},
    {"date", 13, 0},    {"time", 15, 6},    {"timetz", 21, 6},      {"timestamp", 29, 6},   {"timestamptz", 35, 6},
    {"interval", 49, 6},
};
} // namespace

TypeShape drvDescribeUnsizedType(const DrvStmt *s, int32_t jdbcType, const char *typeName)
{
    int32_t precision = static_cast<int32_t>(CD_SIZE_MAX), scale = 0;
    for (const UnsizedType &u : kUnsized) {
        if (typeName && strcmp(typeName, u.name) == 0) {
            precision = u.precision;
            scale = u.scale;
        }
    }
    return drvDescribeCatalogType(s, jdbcType, precision, scale, typeName);
}
