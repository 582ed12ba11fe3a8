// Values as the server sent them (the JDBC driver's text format, and the
// binary format of a few types) turned into what the JDBC driver's getters
// give for them, without the getters: the block reader hands such cells
// over as bytes (RowBlockReader's forms).  Each routine takes exactly the
// texts the server writes for its type and refuses anything else.
#pragma once
#include <cstddef>
#include <cstdint>

// Forms of a column's cells (RowBlockReader.R_*).
enum RawForm : int32_t {
    RF_NONE = 0,        // in the column kind's form
    RF_TEXT = 1,        // any type's text, UTF-8 (getString)
    RF_INT = 2,         // int2 or int4 text (getShort, getInt)
    RF_BOOL = 3,        // bool text (getBoolean: "t" is true)
    RF_BIT = 4,         // bit(1) text "0" or "1"
    RF_FLOAT = 5,       // float4 text (getFloat)
    RF_DOUBLE = 6,      // float8 text (getDouble)
    RF_DATE = 7,        // date text, years 1583 to 9999 (getDate)
    RF_TIME = 8,        // time text (getTime)
    RF_TIMESTAMP = 9,   // timestamp text, years 1583 to 9999 (getTimestamp)
    RF_BYTEA = 10,      // bytea text in hex (getBytes)
    RF_INT_BIN = 11,    // int2 or int4, big-endian
    RF_FLOAT_BIN = 12,  // float4, big-endian
    RF_DOUBLE_BIN = 13, // float8, big-endian
    RF_BOOL_BIN = 14,   // bool, one byte (1 is true)
};

// A decimal integer ("-" and 1 to 19 digits) within [lo, hi].
bool drvRawInt(const uint8_t *p, size_t n, int64_t lo, int64_t hi, int64_t *out);
// The float and double Float.parseFloat and Double.parseDouble make of a
// number's text (the server's "NaN", "Infinity" and "-Infinity" included).
bool drvRawFloat(const uint8_t *p, size_t n, float *out);
bool drvRawDouble(const uint8_t *p, size_t n, double *out);
// "yyyy-mm-dd": v[0..2] = year, month, day.
bool drvRawDate(const uint8_t *p, size_t n, int32_t v[3]);
// "hh:mm:ss" with an optional fraction (dropped): v[0..2]; 24:00:00 stays 24.
bool drvRawTime(const uint8_t *p, size_t n, int32_t v[3]);
// What a time's text (time or timetz, "hh:mm:ss[.f][+hh[:mm[:ss]]]") holds:
// v[0..2] the time as written, *nanos its fraction, *zoned and *zoneSeconds
// a timetz's offset east of UTC.  False for any other text.
bool drvRawTimeParts(const uint8_t *p, size_t n, int32_t v[3], uint32_t *nanos, bool *zoned, int32_t *zoneSeconds);
// "yyyy-mm-dd hh:mm:ss" with an optional fraction of 1 to 9 digits:
// v[0..6] = year, month, day, hours, minutes, seconds, nanoseconds.
bool drvRawTimestamp(const uint8_t *p, size_t n, int32_t v[7]);
// "\x" and two hex digits a byte into out (room for (n - 2) / 2 bytes);
// the byte count in *len.
bool drvRawByteaHex(const uint8_t *p, size_t n, uint8_t *out, size_t *len);
// UTF-8 into UTF-16 units (out has room for n units); the unit count in
// *units.  Refuses what is not well-formed UTF-8 (overlong forms,
// surrogates, beyond U+10FFFF).
bool drvRawUtf16(const uint8_t *p, size_t n, char16_t *out, size_t *units);
// A big-endian signed integer of n bytes (2, 4 or 8).
int64_t drvRawBigEndian(const uint8_t *p, size_t n);
