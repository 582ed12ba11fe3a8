// Date, time and timestamp source conversions.  Text is built without the
// locale; a year is written with its sign and all its digits, also one that
// lies beyond the structs' 16-bit year field (which the structs refuse).
#include <atomic>
#include <charconv>
#include <cstring>
#include <ctime>

#include "exec/conv_internal.h"
#include "odbc/contract/rowblock.h"

namespace {

// When a hook is set, CONV_Today asks it for the date instead of reading the clock, and
// CONV_SetTodayHook installs it. The pointer is atomic so one thread can install a hook while
// another converts without a data race on the pointer.
std::atomic<void (*)(DATE_STRUCT *)> g_todayHook{nullptr};

// Appends v with at least `width` digits; a negative v gets a leading "-".
char *PutField(char *p, long v, int width)
{
    // The magnitude is taken in unsigned arithmetic, so negating the most negative long cannot
    // overflow. The width counts digits only, not the sign: v = -5 with width 4 gives "-0005".
    unsigned long mag = v < 0 ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    if (v < 0)
        *p++ = '-';
    // 24 bytes hold the up to 20 decimal digits of a 64-bit magnitude, so to_chars cannot run out
    // of room.
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, mag);
    // The digits are padded with zeros up to the width but never cut: year 7 gives "0007" and year
    // 12345 gives "12345".
    for (int pad = width - static_cast<int>(res.ptr - digits); pad > 0; --pad)
        *p++ = '0';
    // No terminator is written; every caller carries on from the returned end pointer.
    std::memcpy(p, digits, static_cast<size_t>(res.ptr - digits));
    return p + (res.ptr - digits);
}

// "yyyy-mm-dd" into p, or the text of an infinite date; returns the end.
char *PutDate(char *p, long year, unsigned month, unsigned day)
{
    // The sentinel years RB_YEAR_MAX and RB_YEAR_MIN stand for infinite dates, and their text has
    // no month or day.
    if (year == RB_YEAR_MAX || year == RB_YEAR_MIN) {
        const char *word = year == RB_YEAR_MAX ? "infinity" : "-infinity";
        const size_t n = std::strlen(word);
        std::memcpy(p, word, n);
        return p + n;
    }
    // The year keeps its sign and all its digits, so year -44, month 3, day 15 gives
    // "-0044-03-15".
    p = PutField(p, year, 4);
    *p++ = '-';
    p = PutField(p, month, 2);
    *p++ = '-';
    return PutField(p, day, 2);
}

// "hh:mm:ss" into p; returns the end.
char *PutTime(char *p, unsigned hour, unsigned minute, unsigned second)
{
    p = PutField(p, hour, 2);
    *p++ = ':';
    p = PutField(p, minute, 2);
    *p++ = ':';
    return PutField(p, second, 2);
}

// Text into a narrow or wide target, with terminator.
SQLRETURN PutText(ConvTarget &t, int16_t cType, const char *text, size_t len, bool truncOk)
{
    // A wide target gets the UTF-8 text converted; a narrow one gets the bytes as they are.
    // truncOk is passed on and decides whether a cut of the text is allowed.
    if (cType == SQL_C_WCHAR)
        return CopyCHARtoWCHAR(text, static_cast<int64_t>(len), 0, 0, true, truncOk, ENC_UTF8, t);
    return CopyCHARtoCHAR(text, static_cast<int64_t>(len), 0, 0, true, truncOk, ENC_BYTES, t);
}

SQLRETURN PutStructBytes(ConvTarget &t, const void *s, int size)
{
    // The raw struct bytes are copied without a terminator, and a cut is allowed.
    return CopyCHARtoCHAR(static_cast<const char *>(s), size, 0, 0, false, true, ENC_BYTES, t);
}

bool IsText(int16_t cType)
{
    // Each of these predicates accepts both the ODBC 2 and the ODBC 3 code of its type.
    return cType == SQL_C_CHAR || cType == SQL_C_WCHAR;
}

bool IsDate(int16_t cType)
{
    return cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE;
}

bool IsTime(int16_t cType)
{
    return cType == SQL_C_TIME || cType == SQL_C_TYPE_TIME;
}

bool IsTimestamp(int16_t cType)
{
    return cType == SQL_C_TIMESTAMP || cType == SQL_C_TYPE_TIMESTAMP;
}

// The day after d in the proleptic Gregorian calendar.
void NextDay(DATE_STRUCT *d)
{
    // The table is indexed by month - 1. February's 28 is replaced by 29 in a leap year.
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int y = d->year;
    // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // A month outside 1..12 is treated as having 31 days rather than indexing past the table.
    const unsigned last = d->month == 2 && leap ? 29 : (d->month >= 1 && d->month <= 12 ? kDays[d->month - 1] : 31);
    // Examples: 2024-02-28 gives 2024-02-29; 2023-02-28 gives 2023-03-01; 2023-12-31 rolls to
    // 2024-01-01.
    if (d->day < last) {
        ++d->day;
        return;
    }
    d->day = 1;
    if (d->month < 12) {
        ++d->month;
        return;
    }
    d->month = 1;
    ++d->year;
}

SQLRETURN PutTimestamp(ConvTarget &t, const TIMESTAMP_STRUCT &ts)
{
    return CONV_PutFixed(t, &ts, sizeof ts);
}

// A year no struct can hold: 22008.
SQLRETURN YearOverflow(ConvTarget &t)
{
    *t.err = ERR_DATE_OVERFLOW;
    return SQL_ERROR;
}

} // namespace

void CONV_Today(DATE_STRUCT *out)
{
    if (auto hook = g_todayHook.load()) {
        hook(out);
        return;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the reentrant POSIX form and fills the local calendar. tm_year counts from
    // 1900 and tm_mon from 0, so tm_year 124 with tm_mon 0 gives 2024-01.
    localtime_r(&now, &local);
    out->year = static_cast<SQLSMALLINT>(local.tm_year + 1900);
    out->month = static_cast<SQLUSMALLINT>(local.tm_mon + 1);
    out->day = static_cast<SQLUSMALLINT>(local.tm_mday);
}

void CONV_SetTodayHook(void (*hook)(DATE_STRUCT *out))
{
    // Storing null sends CONV_Today back to the clock.
    g_todayHook.store(hook);
}

SQLRETURN ConvertDATE(const DATE_STRUCT &d, int16_t cType, ConvTarget &t)
{
    CONV_TRACE("ConvertDATE: retBufferLength(%ld) to %s", static_cast<long>(t.bufLen), CTypeName(cType));
    // used is reset before any branch, so an error return leaves it at 0.
    t.used = 0;
    int32_t year = 0;
    uint16_t month = 0;
    // wide is true when the year needs more than the structs' 16-bit field, which holds for the
    // infinity sentinels as well as for huge finite years.
    const bool wide = RB_GetYearMonth(d.year, d.month, &year, &month);
    if (IsText(cType)) {
        // 40 bytes hold a sign, the ten digits of a 32-bit year and "-mm-dd", or the longest
        // infinity word.
        char text[40];
        char *end = PutDate(text, year, month, d.day);
        // truncOk false: the text of a date must fit whole.
        return PutText(t, cType, text, static_cast<size_t>(end - text), false);
    }
    // A wide year has already been written as text above; date, timestamp and binary targets
    // refuse it with 22008.
    if (wide && (IsDate(cType) || IsTimestamp(cType) || cType == SQL_C_BINARY))
        return YearOverflow(t);
    if (IsDate(cType))
        return CONV_PutFixed(t, &d, sizeof d);
    if (IsTimestamp(cType)) {
        // The zero-initialised struct leaves hour, minute, second and fraction at 0, so a date
        // becomes its midnight.
        TIMESTAMP_STRUCT ts{};
        ts.year = d.year;
        ts.month = d.month;
        ts.day = d.day;
        return PutTimestamp(t, ts);
    }
    if (cType == SQL_C_BINARY)
        return PutStructBytes(t, &d, sizeof d);
    // Every other C type, for example SQL_C_TIME or any numeric type, is refused with 07006.
    return CONV_Restricted(t);
}

SQLRETURN ConvertTIME(const TIME_STRUCT &tm, int16_t cType, ConvTarget &t)
{
    // TIME_STRUCT has no fraction or zone. The other RbTime fields stay value-initialised, so
    // nanos is 0 and the shared body writes and stores no fraction.
    RbTime full{};
    full.hour = tm.hour;
    full.minute = tm.minute;
    full.second = tm.second;
    return ConvertTIME(full, cType, t);
}

namespace {
// The server's text of a time: hh:mm:ss, the fraction's digits down to the
// last that is not 0, and a timetz's offset (+hh, +hh:mm or +hh:mm:ss) after
// the time as written with it.  Returns the end.
char *PutTimeText(char *p, const RbTime &tm)
{
    const bool zoned = tm.form == RB_TIME_ZONED;
    // A zoned time prints its local clock fields next to its offset, while the struct targets
    // below use hour, minute and second.
    p = zoned ? PutTime(p, tm.localHour, tm.localMinute, tm.localSecond) : PutTime(p, tm.hour, tm.minute, tm.second);
    // A fraction appears only for a form other than plain and only for nanos in 1..999999999;
    // nanos above that writes no fraction.
    if (tm.form != RB_TIME_PLAIN && tm.nanos > 0 && tm.nanos <= 999999999u) {
        char frac[16];
        // The nanos are written as nine digits and then trimmed: nanos 5000000 gives "005000000"
        // and then ".005". The trim loop stops because nanos > 0 leaves at least one nonzero
        // digit.
        char *f = PutField(frac, static_cast<long>(tm.nanos), 9);
        while (f[-1] == '0')
            --f;
        *p++ = '.';
        std::memcpy(p, frac, static_cast<size_t>(f - frac));
        p += f - frac;
    }
    if (zoned) {
        const long off = tm.zoneSeconds;
        // The offset is in seconds. Example: -19800 gives "-05", and because 19800 % 3600 is 1800
        // it adds ":30"; 19800 % 60 is 0, so no seconds are added: "-05:30". An offset of 3600
        // gives just "+01".
        const long mag = off < 0 ? -off : off;
        *p++ = off < 0 ? '-' : '+';
        p = PutField(p, mag / 3600, 2);
        if (mag % 3600) {
            *p++ = ':';
            p = PutField(p, mag / 60 % 60, 2);
            if (mag % 60) {
                *p++ = ':';
                p = PutField(p, mag % 60, 2);
            }
        }
    }
    return p;
}
} // namespace

SQLRETURN ConvertTIME(const RbTime &tm, int16_t cType, ConvTarget &t)
{
    CONV_TRACE("ConvertTIME: retBufferLength(%ld) to %s", static_cast<long>(t.bufLen), CTypeName(cType));
    t.used = 0;
    if (IsText(cType)) {
        // 64 bytes hold hh:mm:ss, a dot with nine digits and a "+hh:mm:ss" offset.
        char text[64];
        char *end = PutTimeText(text, tm);
        // hh:mm:ss must fit; what follows it may be cut (01004).
        const SQLLEN whole = cType == SQL_C_WCHAR ? 18 : 9;
        return PutText(t, cType, text, static_cast<size_t>(end - text), t.bufLen >= whole);
    }
    if (IsTime(cType)) {
        // A time target drops the fraction and the zone and takes hour, minute and second, not the
        // local fields.
        const TIME_STRUCT bare{tm.hour, tm.minute, tm.second};
        return CONV_PutFixed(t, &bare, sizeof bare);
    }
    if (IsTimestamp(cType)) {
        DATE_STRUCT today;
        // The date part is today's date from CONV_Today, or from the hook when one is set.
        CONV_Today(&today);
        // The end of the day, 24:00:00, is the start of the next one.
        const bool endOfDay = tm.hour == 24 && tm.minute == 0 && tm.second == 0;
        if (endOfDay)
            NextDay(&today);
        TIMESTAMP_STRUCT ts{};
        ts.year = today.year;
        ts.month = today.month;
        ts.day = today.day;
        // After the move to the next day, 24:00:00 is stored as hour 0: on 2024-12-31 it gives
        // 2025-01-01 00:00:00.
        ts.hour = endOfDay ? 0 : tm.hour;
        ts.minute = tm.minute;
        ts.second = tm.second;
        // The fraction follows the same rule as the text: a plain form or nanos above 999999999
        // stores 0.
        ts.fraction = tm.form != RB_TIME_PLAIN && tm.nanos <= 999999999u ? tm.nanos : 0;
        return PutTimestamp(t, ts);
    }
    if (cType == SQL_C_BINARY) {
        const TIME_STRUCT bare{tm.hour, tm.minute, tm.second};
        // A binary target gets the bytes of the bare TIME_STRUCT, not those of the RbTime.
        return PutStructBytes(t, &bare, sizeof bare);
    }
    return CONV_Restricted(t);
}

SQLRETURN ConvertTIMESTAMP(const TIMESTAMP_STRUCT &ts, int16_t cType, ConvTarget &t, uint16_t scale)
{
    CONV_TRACE("ConvertTIMESTAMP: precision,scale (%ld,%ld) to %s", static_cast<long>(t.bufLen),
               static_cast<long>(scale), CTypeName(cType));
    t.used = 0;
    int32_t year = 0;
    uint16_t month = 0;
    const bool wide = RB_GetYearMonth(ts.year, ts.month, &year, &month);
    // An infinite timestamp has no time of day, so its text is only "infinity" or "-infinity".
    const bool infinite = year == RB_YEAR_MAX || year == RB_YEAR_MIN;
    if (IsText(cType)) {
        char text[64];
        char *p = PutDate(text, year, month, ts.day);
        if (!infinite) {
            *p++ = ' ';
            p = PutTime(p, ts.hour, ts.minute, ts.second);
        }
        // The fraction is shown only when scale > 0, and a value above 999999999 is clamped to it.
        // Example: fraction 120000000 gives "120000000", trimmed to ".12".
        if (scale > 0 && !infinite && ts.fraction > 0) {
            // The fraction as the server writes it: nine digits of
            // nanoseconds down to the last that is not 0.
            char frac[16];
            char *f = PutField(frac, ts.fraction > 999999999u ? 999999999L : static_cast<long>(ts.fraction), 9);
            while (f[-1] == '0')
                --f;
            *p++ = '.';
            std::memcpy(p, frac, static_cast<size_t>(f - frac));
            p += f - frac;
        }
        *p = '\0';
        CONV_TRACE("ConvertTIMESTAMP temBuf string = %s", text);
        // truncOk true: the text of a timestamp may be cut.
        return PutText(t, cType, text, static_cast<size_t>(p - text), true);
    }
    // A wide year refuses date, timestamp and binary targets. A time target is refused only for an
    // infinity; a finite wide year still yields its time of day.
    if (wide && (IsDate(cType) || IsTimestamp(cType) || cType == SQL_C_BINARY || (infinite && IsTime(cType))))
        return YearOverflow(t);
    if (IsDate(cType)) {
        // A date target keeps the year, month and day and drops the time.
        DATE_STRUCT d{ts.year, ts.month, ts.day};
        return CONV_PutFixed(t, &d, sizeof d);
    }
    if (IsTime(cType)) {
        TIME_STRUCT tm{ts.hour, ts.minute, ts.second};
        return CONV_PutFixed(t, &tm, sizeof tm);
    }
    if (IsTimestamp(cType))
        return PutTimestamp(t, ts);
    if (cType == SQL_C_BINARY)
        return PutStructBytes(t, &ts, sizeof ts);
    return CONV_Restricted(t);
}
