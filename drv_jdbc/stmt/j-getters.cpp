// Value getters of ResultSet and CallableStatement.
#include "drv_jdbc/stmt/j-getters.h"

#include "drv_jdbc/stmt/j-cells.h"
#include "drv_jdbc/jni/j-wrapctx.h"
#include "odbc/contract/rowblock.h"
#include "util/codepage.h"
#include "util/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#define SRC LOG_SOURCE

namespace {
// Posts the failure on the context's error chain and also logs it, so that both the application
// and the log see it; the caller returns the ERR_GENERAL it gives back.
int memoryFailure(const JCtx &x)
{
    errPostMsg(x.chain, "Memory allocation failure", ERR_GENERAL);
    LOG_Printf(LOG_LEVEL_ERROR, SRC, __LINE__, "Memory allocation failure");
    return ERR_GENERAL;
}
} // namespace

// Builds the statement's context and posts through the same helper, for callers outside this file
// that only hold the statement.
int jc_MemoryFailure(DrvStmt *s) { return memoryFailure(jctx(s)); }

namespace {
// A value's text in the code set (jc_GetStringText's), or, for a character
// the code set has no equivalent for, ERR_UNTRANSLATABLE_CHARACTER (22P05)
// posted: the value cannot reach the application as it is.
int valueText(const JCtx &x, jstring str, JStringText *view)
{
    // The exact-mapping check runs only when the platform code set is not UTF-8; under UTF-8 the
    // value goes straight to jc_GetStringText below.
    if (!CP_AnsiIsUtf8()) {
        const jsize n = x.env->GetStringLength(str);
        // A null array means the VM could not supply the characters; the pending exception is
        // cleared so that only the driver's own memory diagnostic is posted.
        const jchar *units = x.env->GetStringChars(str, nullptr);
        if (!units) {
            jc_ClearException(x.env);
            return memoryFailure(x);
        }
        const auto *w = reinterpret_cast<const char16_t *>(units);
        int64_t at = 0;
        // With no output buffer and zero room the call only checks the text; on CP_UNMAPPED, `at`
        // is then read as the index of the first unit that has no equivalent.
        const bool lacks = CP_WideToAnsiExact(w, n, nullptr, 0, &at) == CP_UNMAPPED;
        // The unit at `at` is reported as it stands unless it starts a surrogate pair, in which
        // case the pair is combined on the next line.
        uint32_t cp = lacks && at < n ? w[at] : 0;
        // Combines a high and a low surrogate into one code point: for 0xD83D 0xDE00 it is 0x10000
        // + (0x3D << 10) + 0x200 = 0x1F600.
        if (lacks && at + 1 < n && cp >= 0xD800 && cp <= 0xDBFF && w[at + 1] >= 0xDC00 && w[at + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[at + 1] - 0xDC00);
        // The characters are released before either outcome, so the error path keeps no pinned or
        // copied array.
        x.env->ReleaseStringChars(str, units);
        if (lacks) {
            char text[160];
            snprintf(text, sizeof text, "character U+%04X has no equivalent in the code set %s", cp,
                     CP_AnsiCodeset());
            errPostMsg(x.chain, text, ERR_UNTRANSLATABLE_CHARACTER);
            return ERR_UNTRANSLATABLE_CHARACTER;
        }
    }
    // Reached only when every character maps, or the code set is UTF-8; the view must later be
    // released with jc_ReleaseStringText.
    if (jc_GetStringText(x.env, str, view, STRMODE_PLATFORM) != 0) {
        jc_ClearException(x.env);
        return memoryFailure(x);
    }
    return 0;
}
} // namespace

namespace {
// Frees the data a buffer holds and empties it; a buffer with no data is left untouched.
void releaseHeld(LongDataBuf *buf)
{
    if (buf->data) {
        free(buf->data);
        buf->data = nullptr;
        buf->length = 0;
    }
}

// Calls the getter of column i and hands its value object (NULL for SQL
// NULL) to `take`; 0, the call's error or take's answer.
template <class Take>
int withValue(DrvStmt *s, jobject o, const char *name, const char *sig, int32_t i, Take take)
{
    // Every getter here goes through this: it calls the Java method `name` with the 1-based index
    // i and passes the returned object, which is null for SQL NULL, to `take`.
    JCtx x = jctx(s);
    JLocal<jobject> v(x.env);
    // A failed call returns at once, so `take` never sees a value from a call that raised.
    if (int rc = jctxObject(x, o, name, sig, v.out(), jint(i)))
        return rc;
    return take(x, v.get());
}

// A heap copy of a long value's object: 0 with *data and *length, or the
// failure (posted, nothing kept).
typedef int (*CopyLong)(const JCtx &x, jobject v, char **data, uint32_t *length);

// Reads a long value into buf: a SQL NULL keeps buf's data and empties its
// length; any other value becomes the heap copy that `copy` makes, which
// replaces the data a CallableStatement's buffer held.  0, the getter's
// error or copy's answer (buf as it was).
int longValue(DrvStmt *s, jobject o, const char *name, const char *sig, int32_t i, LongDataBuf *buf, bool callable,
              CopyLong copy)
{
    // Copies into locals first, so that a failed copy leaves buf's data and length as they were.
    return withValue(s, o, name, sig, i, [&](const JCtx &x, jobject v) -> int {
        if (!v) {
            buf->length = 0;
            return 0;
        }
        char *data = nullptr;
        uint32_t length = 0;
        if (int rc = copy(x, v, &data, &length))
            return rc;
        // Only a CallableStatement buffer has its held data freed before the new copy replaces it;
        // for a ResultSet the pointer is simply overwritten here.
        if (callable)
            releaseHeld(buf);
        buf->data = data;
        buf->length = length;
        return 0;
    });
}

int getString(DrvStmt *s, jobject o, int32_t i, char *cell, int32_t *length, int32_t size)
{
    // NULL is written as an empty text through the same cell writer, so the cell and *length stay
    // consistent with a real value.
    return withValue(s, o, "getString", "(I)Ljava/lang/String;", i, [&](const JCtx &x, jobject str) -> int {
        if (!str) {
            *length = drvCellPutText(cell, size, nullptr, 0);
            return 0;
        }
        JStringText view;
        if (int rc = valueText(x, static_cast<jstring>(str), &view))
            return rc;
        *length = drvCellPutText(cell, size, view.chars, static_cast<size_t>(view.length));
        jc_ReleaseStringText(x.env, &view);
        return 0;
    });
}

int getStringW(DrvStmt *s, jobject o, int32_t i, char16_t *cell, int32_t *length, int32_t size)
{
    return withValue(s, o, "getString", "(I)Ljava/lang/String;", i, [&](const JCtx &x, jobject str) -> int {
        if (!str) {
            *length = drvCellPutWide(cell, size, nullptr, 0);
            return 0;
        }
        jstring js = static_cast<jstring>(str);
        // One unit is kept back for the terminator, so for size 5 at most 4 units are copied; a
        // non-positive size gives no room at all.
        const jsize room = size > 0 ? size - 1 : 0;
        jsize n = x.env->GetStringLength(js);
        // When the text is cut and its last kept unit is a high surrogate, that unit is dropped as
        // well: with room 4 and a high surrogate at index 3, only 3 units are copied.
        if (n > room) {
            n = room;
            if (n > 0) {
                jchar last = 0;
                x.env->GetStringRegion(js, n - 1, 1, &last);
                if (last >= 0xD800 && last <= 0xDBFF)
                    --n;
            }
        }
        // The region is read straight into the cell; JNI units and char16_t are both 16-bit.
        x.env->GetStringRegion(js, 0, n, reinterpret_cast<jchar *>(cell));
        // The region call can raise, for instance for an index out of range, and that exception
        // becomes this getter's result.
        if (x.env->ExceptionCheck())
            return CheckException(x.env, x.mode, x.chain);
        cell[n] = 0;
        *length = n;
        return 0;
    });
}

int copyText(const JCtx &x, jobject str, char **data, uint32_t *length)
{
    JStringText view;
    if (int rc = valueText(x, static_cast<jstring>(str), &view))
        return rc;
    *data = static_cast<char *>(calloc(static_cast<size_t>(view.length) + 1, 1));
    if (*data)
        memcpy(*data, view.chars, static_cast<size_t>(view.length));
    *length = static_cast<uint32_t>(view.length);
    jc_ReleaseStringText(x.env, &view);
    return *data ? 0 : memoryFailure(x);
}

// A heap copy of the n units of a Java String or array, read into zeroed
// room for `room` units of `unit` bytes by `region` (its JNI Get...Region):
// 0 with *data and *length n, or the failure (posted, nothing kept).
template <class Region>
int copyRegion(const JCtx &x, jsize n, size_t room, size_t unit, Region region, char **data, uint32_t *length)
{
    // The room is zeroed, so any units the region does not fill, such as copyWideText's terminator
    // unit, read as 0.
    char *copy = static_cast<char *>(calloc(room, unit));
    if (!copy)
        return memoryFailure(x);
    region(copy);
    // The region is checked afterwards, and on an exception the copy is freed so that nothing is
    // kept.
    if (x.env->ExceptionCheck()) {
        free(copy);
        return CheckException(x.env, x.mode, x.chain);
    }
    *data = copy;
    *length = static_cast<uint32_t>(n);
    return 0;
}

int copyWideText(const JCtx &x, jobject str, char **data, uint32_t *length)
{
    jstring js = static_cast<jstring>(str);
    // The room is n + 1 units, so the wide copy ends in a zero unit while *length stays n.
    const jsize n = x.env->GetStringLength(js);
    return copyRegion(
        x, n, static_cast<size_t>(n) + 1, sizeof(char16_t),
        [&](char *to) { x.env->GetStringRegion(js, 0, n, reinterpret_cast<jchar *>(to)); }, data, length);
}

int copyBytes(const JCtx &x, jobject arr, char **data, uint32_t *length)
{
    jbyteArray bytes = static_cast<jbyteArray>(arr);
    // An empty array still gets one byte of room, so a successful copy always has non-null data,
    // even for a zero-length value.
    const jsize n = x.env->GetArrayLength(bytes);
    return copyRegion(
        x, n, n ? static_cast<size_t>(n) : 1, 1,
        [&](char *to) { x.env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte *>(to)); }, data, length);
}

int getStringLong(DrvStmt *s, jobject o, int32_t i, LongDataBuf *buf, bool callable)
{
    return longValue(s, o, "getString", "(I)Ljava/lang/String;", i, buf, callable, copyText);
}

int getStringLongW(DrvStmt *s, jobject o, int32_t i, LongDataBuf *buf, bool callable)
{
    return longValue(s, o, "getString", "(I)Ljava/lang/String;", i, buf, callable, copyWideText);
}

int getBytes(DrvStmt *s, jobject o, int32_t i, uint8_t *cell, int32_t *length, int32_t size)
{
    return withValue(s, o, "getBytes", "(I)[B", i, [&](const JCtx &x, jobject arr) -> int {
        // A NULL array leaves n at 0, so the whole cell is zero-filled and *length is 0.
        jsize n = 0;
        if (arr) {
            n = x.env->GetArrayLength(static_cast<jbyteArray>(arr));
            // The value is cut at the cell's size with no terminator: for size 8 and a 3-byte
            // array, 3 bytes are copied and the other 5 are zeroed.
            if (n > size)
                n = size;
            x.env->GetByteArrayRegion(static_cast<jbyteArray>(arr), 0, n, reinterpret_cast<jbyte *>(cell));
            if (x.env->ExceptionCheck())
                return CheckException(x.env, x.mode, x.chain);
        }
        *length = n;
        if (size > n)
            memset(cell + n, 0, static_cast<size_t>(size - n));
        return 0;
    });
}

int getBytesLong(DrvStmt *s, jobject o, int32_t i, LongDataBuf *buf, bool callable)
{
    return longValue(s, o, "getBytes", "(I)[B", i, buf, callable, copyBytes);
}

// Reads the int fields of a java.util.Date value in order; each result is
// stored (with its offset) before the next call.
struct DateField {
    // The name of an int getter of java.util.Date, called with no arguments.
    const char *method;
    // Added to the getter's result: getYear counts from 1900 and getMonth from 0.
    int offset;
};

// Turns the year of era that getYear gives into an astronomical year for a
// value before 1 January of year 1 (1 BC is year 0, 44 BC is -43).  Java's
// calendar is Julian there; only values within two days of that instant
// need the local time zone, through Date.before.
int astronomicalYear(const JCtx &x, jobject v, jclass cls, int32_t *year)
{
    // The literal is the millisecond value of that instant, counted from the Unix epoch.
    constexpr int64_t kYearOne = -62135769600000LL;  // 0001-01-01 00:00 UTC
    constexpr int64_t kTwoDays = 2 * 86400000LL;
    int64_t ms = 0;
    if (jc_CallLongMethod(x.env, v, cls, "getTime", "()J", &ms) != 0)
        return CheckException(x.env, x.mode, x.chain);
    // A value more than two days before year one's UTC start is BC in any time zone; a value from
    // two days after it onward is not.
    bool bc = ms < kYearOne - kTwoDays;
    if (!bc && ms < kYearOne + kTwoDays) {
        // java.util.Date(year - 1900, month, day) in the local zone: -1899 is year 1 and 0 is
        // January, so this is local midnight of 1 January of year 1.
        JLocal<jobject> first(x.env, jc_NewObject(x.env, "java/util/Date", "(III)V", jint(-1899), jint(0), jint(1)));
        if (!first.get())
            return CheckException(x.env, x.mode, x.chain);
        uint8_t before = 0;
        if (jc_CallBooleanMethod(x.env, v, cls, "before", "(Ljava/util/Date;)Z", &before, first.get()) != 0)
            return CheckException(x.env, x.mode, x.chain);
        bc = before != 0;
    }
    if (bc)
        *year = 1 - *year;
    return 0;
}

int dateFields(DrvStmt *s, jobject o, int32_t i, const char *getter, const char *sig, const DateField *fields,
               int count, int32_t *values)
{
    return withValue(s, o, getter, sig, i, [&](const JCtx &x, jobject v) -> int {
        if (!v) {
            // SQL NULL yields all fields 0 and success.
            for (int k = 0; k < count; ++k)
                values[k] = 0;
            return 0;
        }
        // The class is looked up once and reused for every field call and for astronomicalYear.
        JLocal<jclass> cls(x.env, x.env->GetObjectClass(v));
        for (int k = 0; k < count; ++k) {
            int32_t r = 0;
            if (jc_CallIntMethod(x.env, v, cls, fields[k].method, "()I", &r) != 0)
                return CheckException(x.env, x.mode, x.chain);
            values[k] = r + fields[k].offset;
        }
        // Only tables whose first field is getYear, that is date and timestamp, get the BC
        // adjustment.
        if (std::strcmp(fields[0].method, "getYear") == 0)
            return astronomicalYear(x, v, cls, &values[0]);
        return 0;
    });
}

constexpr DateField kDate[] = {{"getYear", 1900}, {"getMonth", 1}, {"getDate", 0}};
constexpr DateField kTime[] = {{"getHours", 0}, {"getMinutes", 0}, {"getSeconds", 0}};
// Seven fields in the order getTimestamp stores them; getNanos supplies the fraction in
// nanoseconds.
constexpr DateField kStamp[] = {{"getYear", 1900}, {"getMonth", 1},   {"getDate", 0},  {"getHours", 0},
                                {"getMinutes", 0}, {"getSeconds", 0}, {"getNanos", 0}};

int getDate(DrvStmt *s, jobject o, int32_t i, int32_t *y, uint16_t *m, uint16_t *d)
{
    int32_t v[3];
    int rc = dateFields(s, o, i, "getDate", "(I)Ljava/sql/Date;", kDate, 3, v);
    // The outputs are written only on success, so a failure leaves the caller's fields as they
    // were.
    if (rc == 0) {
        *y = v[0];
        *m = static_cast<uint16_t>(v[1]);
        *d = static_cast<uint16_t>(v[2]);
    }
    return rc;
}

// The end of a day: PostgreSQL keeps time '24:00:00', which java.sql.Time
// wraps to midnight; the value's text tells the two apart.
int endOfDay(DrvStmt *s, jobject o, int32_t i, int32_t *hour)
{
    // Four bytes hold three characters and the terminator, which is enough to see "24:".
    char text[4] = {};
    int32_t len = 0;
    if (int rc = getString(s, o, i, text, &len, sizeof text))
        return rc;
    if (len >= 3 && text[0] == '2' && text[1] == '4' && text[2] == ':')
        *hour = 24;
    return 0;
}

int getTime(DrvStmt *s, jobject o, int32_t i, uint16_t *h, uint16_t *mi, uint16_t *se)
{
    int32_t v[3];
    int rc = dateFields(s, o, i, "getTime", "(I)Ljava/sql/Time;", kTime, 3, v);
    // Only an all-zero time, which is midnight or NULL, costs the second getString call.
    if (rc == 0 && v[0] == 0 && v[1] == 0 && v[2] == 0)
        rc = endOfDay(s, o, i, &v[0]);
    if (rc == 0) {
        *h = static_cast<uint16_t>(v[0]);
        *mi = static_cast<uint16_t>(v[1]);
        *se = static_cast<uint16_t>(v[2]);
    }
    return rc;
}

int getTimestamp(DrvStmt *s, jobject o, int32_t i, int32_t *y, uint16_t *m, uint16_t *d, uint16_t *h,
                 uint16_t *mi, uint16_t *se, uint32_t *f)
{
    int32_t v[7];
    int rc = dateFields(s, o, i, "getTimestamp", "(I)Ljava/sql/Timestamp;", kStamp, 7, v);
    if (rc == 0) {
        *y = v[0];
        *m = static_cast<uint16_t>(v[1]);
        *d = static_cast<uint16_t>(v[2]);
        *h = static_cast<uint16_t>(v[3]);
        *mi = static_cast<uint16_t>(v[4]);
        *se = static_cast<uint16_t>(v[5]);
        *f = static_cast<uint32_t>(v[6]);
    }
    return rc;
}

// #Name becomes the Java method name, so each generated function must be named exactly as the JDBC
// getter it calls.
#define SCALAR(Name, Sig, T)                                                                       \
    int Name(DrvStmt *s, jobject o, int32_t i, T *out) { return jctxScalar(jctx(s), o, #Name, Sig, out, jint(i)); }
SCALAR(getBoolean, "(I)Z", uint8_t)
SCALAR(getByte, "(I)B", int8_t)
SCALAR(getShort, "(I)S", int16_t)
SCALAR(getInt, "(I)I", int32_t)
SCALAR(getLong, "(I)J", int64_t)
SCALAR(getFloat, "(I)F", float)
SCALAR(getDouble, "(I)D", double)
#undef SCALAR

int wasNull(DrvStmt *s, jobject o, uint8_t *out) { return jctxScalar(jctx(s), o, "wasNull", "()Z", out); }
} // namespace

// jc_<Cls>_<name>: the getter `name` into a cell of n units, and into a long
// value's heap buffer, of ResultSet or CallableStatement.
#define KRS_CELL_GETTER(Cls, name, Unit)                                                             \
    int jc_##Cls##_##name(DrvStmt *s, jobject o, int32_t i, Unit *c, int32_t *l, int32_t n)         \
    {                                                                                                \
        return name(s, o, i, c, l, n);                                                               \
    }
#define KRS_LONG_GETTER(Cls, name, Callable)                                                         \
    int jc_##Cls##_##name(DrvStmt *s, jobject o, int32_t i, LongDataBuf *b) { return name(s, o, i, b, Callable); }

// Defines the exported family for one class: the Callable flag reaches only the long-value
// getters, where it decides whether held data is freed.
#define KRS_GETTER_DEFS(Cls, Callable)                                                               \
    int jc_##Cls##_getBoolean(DrvStmt *s, jobject o, int32_t i, uint8_t *out) { return getBoolean(s, o, i, out); } \
    int jc_##Cls##_getByte(DrvStmt *s, jobject o, int32_t i, int8_t *out) { return getByte(s, o, i, out); } \
    int jc_##Cls##_getShort(DrvStmt *s, jobject o, int32_t i, int16_t *out) { return getShort(s, o, i, out); } \
    int jc_##Cls##_getInt(DrvStmt *s, jobject o, int32_t i, int32_t *out) { return getInt(s, o, i, out); } \
    int jc_##Cls##_getFloat(DrvStmt *s, jobject o, int32_t i, float *out) { return getFloat(s, o, i, out); } \
    int jc_##Cls##_getDouble(DrvStmt *s, jobject o, int32_t i, double *out) { return getDouble(s, o, i, out); } \
    int jc_##Cls##_wasNull(DrvStmt *s, jobject o, uint8_t *out) { return wasNull(s, o, out); }     \
    KRS_CELL_GETTER(Cls, getString, char)                                                            \
    KRS_CELL_GETTER(Cls, getStringW, char16_t)                                                       \
    KRS_CELL_GETTER(Cls, getBytes, uint8_t)                                                          \
    KRS_LONG_GETTER(Cls, getStringLong, Callable)                                                    \
    KRS_LONG_GETTER(Cls, getStringLongW, Callable)                                                   \
    KRS_LONG_GETTER(Cls, getBytesLong, Callable)                                                     \
    int jc_##Cls##_getDate(DrvStmt *s, jobject o, int32_t i, int32_t *y, uint16_t *m, uint16_t *d) \
    {                                                                                                \
        return getDate(s, o, i, y, m, d);                                                            \
    }                                                                                                \
    int jc_##Cls##_getTime(DrvStmt *s, jobject o, int32_t i, uint16_t *h, uint16_t *m, uint16_t *c) \
    {                                                                                                \
        return getTime(s, o, i, h, m, c);                                                            \
    }                                                                                                \
    int jc_##Cls##_getTimestamp(DrvStmt *s, jobject o, int32_t i, int32_t *y, uint16_t *m, uint16_t *d, \
                                uint16_t *h, uint16_t *mi, uint16_t *se, uint32_t *f)                \
    {                                                                                                \
        return getTimestamp(s, o, i, y, m, d, h, mi, se, f);                                         \
    }

// ResultSet buffers are overwritten without freeing; CallableStatement buffers free their previous
// data first.
KRS_GETTER_DEFS(ResultSet, false)
KRS_GETTER_DEFS(CallableStatement, true)
#undef KRS_GETTER_DEFS
#undef KRS_CELL_GETTER
#undef KRS_LONG_GETTER

int jc_CallableStatement_getLong(DrvStmt *s, jobject o, int32_t i, int64_t *out) { return getLong(s, o, i, out); }
