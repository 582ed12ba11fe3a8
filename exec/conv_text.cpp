// Text source conversions: narrow text (ANSI or UTF-8) and UTF-16 text into
// every C type.
#include <cfloat>
#include <cmath>

#include "exec/conv_internal.h"

namespace {

// Whether the text's first character after blanks is a minus sign.
template <class Unit>
bool LeadingMinus(const Unit *text, int64_t n)
{
    // Skips the six ASCII blanks. Empty or all-blank text counts as having no minus sign.
    for (int64_t i = 0; i < n; ++i) {
        const Unit c = text[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
            return c == '-';
    }
    return false;
}

// The parsers of one source width.
struct Parsers {
    // Each pointer wraps one width's parser, so ParseBit and ParseInto run unchanged for narrow
    // and UTF-16 text. The lambdas in kNarrow and kWide capture nothing, which lets them convert
    // to these plain function pointers.
    int (*number64)(const void *text, int64_t len, int64_t lo, int64_t hi, int64_t *out, int32_t *err);
    int (*unumber64)(const void *text, int64_t len, uint64_t *out, int32_t *err);
    int (*decimal)(const void *text, int64_t len, double *out, int32_t *err);
    int (*numeric)(const void *text, int64_t len, SQL_NUMERIC_STRUCT *out, int scale, int precision,
                   int32_t *err);
    bool (*minus)(const void *text, int64_t len);
};

const Parsers kNarrow = {
    [](const void *s, int64_t n, int64_t lo, int64_t hi, int64_t *o, int32_t *e) {
        return CharToNumber64(static_cast<const char *>(s), n, lo, hi, o, e);
    },
    [](const void *s, int64_t n, uint64_t *o, int32_t *e) {
        return CharToUNumber64(static_cast<const char *>(s), n, o, e);
    },
    [](const void *s, int64_t n, double *o, int32_t *e) {
        return CharToDecimal(static_cast<const char *>(s), n, o, e);
    },
    [](const void *s, int64_t n, SQL_NUMERIC_STRUCT *o, int sc, int pr, int32_t *e) {
        return CharToNumeric(static_cast<const char *>(s), n, o, sc, pr, e);
    },
    [](const void *s, int64_t n) { return LeadingMinus(static_cast<const char *>(s), n); },
};

const Parsers kWide = {
    [](const void *s, int64_t n, int64_t lo, int64_t hi, int64_t *o, int32_t *e) {
        return WCharToNumber64(static_cast<const SQLWCHAR *>(s), n, lo, hi, o, e);
    },
    [](const void *s, int64_t n, uint64_t *o, int32_t *e) {
        return WCharToUNumber64(static_cast<const SQLWCHAR *>(s), n, o, e);
    },
    [](const void *s, int64_t n, double *o, int32_t *e) {
        return WCharToDecimal(static_cast<const SQLWCHAR *>(s), n, o, e);
    },
    [](const void *s, int64_t n, SQL_NUMERIC_STRUCT *o, int sc, int pr, int32_t *e) {
        return WCharToNumeric(static_cast<const SQLWCHAR *>(s), n, o, sc, pr, e);
    },
    [](const void *s, int64_t n) { return LeadingMinus(static_cast<const SQLWCHAR *>(s), n); },
};

bool IsDateTimeType(int16_t cType)
{
    switch (cType) {
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

// A number as SQL_C_BIT: 0 and 1 as they are; above 0 and below 2 cut to 0
// or 1 with 01S07; below 0 or from 2 up 22003; no number 22005.
SQLRETURN ParseBit(const Parsers &p, const void *text, int64_t n, ConvTarget &t)
{
    int64_t v = 0;
    // The parse uses the full int64 range, so the bit range is judged by the check below. For
    // example, "-0.5" parses to 0 with rc 1, and the minus test turns it into 22003; "-0" gives rc
    // 0 and bit 0.
    const int rc = p.number64(text, n, INT64_MIN, INT64_MAX, &v, t.err);
    if (rc < 0)
        return SQL_ERROR;
    // A fraction below 0 has the integer part 0 but lies below 0 all the same.
    if (v < 0 || v > 1 || (rc == 1 && p.minus(text, n))) {
        *t.err = ERR_NUMERIC_RANGE;
        return SQL_ERROR;
    }
    const uint8_t bit = static_cast<uint8_t>(v);
    const SQLRETURN put = CONV_PutFixed(t, &bit, 1);
    // A truncation (rc 1) upgrades a successful put to SQL_SUCCESS_WITH_INFO. Any other result of
    // the put is returned unchanged.
    return put == SQL_SUCCESS && rc == 1 ? SQL_SUCCESS_WITH_INFO : put;
}

// The conversions both widths share: numbers parsed from the text (n counts
// bytes for narrow text, units for wide), date and time types refused.
SQLRETURN ParseInto(const Parsers &p, const void *text, int64_t n, int16_t cType, ConvTarget &t, int scale,
                    int precision)
{
    if (cType == SQL_C_BIT)
        return ParseBit(p, text, n, t);
    if (const IntTarget *it = CONV_FindIntTarget(cType)) {
        // A number with a fraction gives its integer part with 01S07 (rc 1).
        uint64_t bits = 0;
        int rc;
        // ubigint targets use the unsigned parser; the others parse within the target's lo..hi
        // bounds. A signed result is reinterpreted as bits, and CONV_PutInteger writes width bytes
        // of it.
        if (it->ubigint) {
            rc = p.unumber64(text, n, &bits, t.err);
        } else {
            int64_t v = 0;
            rc = p.number64(text, n, it->lo, it->hi, &v, t.err);
            bits = static_cast<uint64_t>(v);
        }
        if (rc < 0)
            return SQL_ERROR;
        const SQLRETURN put = CONV_PutInteger(t, bits, it->width);
        return put == SQL_SUCCESS && rc == 1 ? SQL_SUCCESS_WITH_INFO : put;
    }
    switch (cType) {
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        double d = 0;
        // Any nonzero return from the decimal parser is treated as failure, with *t.err already
        // set by the parser.
        if (p.decimal(text, n, &d, t.err) != 0)
            return SQL_ERROR;
        if (cType == SQL_C_DOUBLE)
            return CONV_PutFixed(t, &d, sizeof d);
        // For FLOAT targets, a finite double beyond FLT_MAX in magnitude is 22003. Infinities and
        // NaN skip this check and go straight to the cast.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) {
            *t.err = ERR_NUMERIC_RANGE;
            return SQL_ERROR;
        }
        float f = static_cast<float>(d);
        return CONV_PutFixed(t, &f, sizeof f);
    }
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT num;
        // The numeric parser's return code is handed to CONV_PutNumeric together with the struct
        // it filled.
        return CONV_PutNumeric(t, num, p.numeric(text, n, &num, scale, precision, t.err));
    }
    default:
        // Date and time targets report ERR_NOT_CAPABLE; any other C type goes to CONV_Restricted.
        if (IsDateTimeType(cType)) {
            *t.err = ERR_NOT_CAPABLE;
            return SQL_ERROR;
        }
        return CONV_Restricted(t);
    }
}

// A total in bytes as UTF-16 units (SQL_NO_TOTAL and 0 stay).
int64_t Units(int64_t bytes)
{
    // Negative totals such as SQL_NO_TOTAL and a total of 0 pass through unchanged. A total of 10
    // bytes becomes 5 units.
    return bytes > 0 ? bytes / 2 : bytes;
}

} // namespace

SQLRETURN ConvertCHAR(const char *text, int64_t len, int64_t total, TextEnc enc, int16_t cType,
                      ConvTarget &t, int scale, int precision)
{
    CONV_TRACE("ConvertCHAR: retBufferLength(%ld) to %s", static_cast<long>(t.bufLen), CTypeName(cType));
    // used is reset before any branch, so each conversion starts counting from zero.
    t.used = 0;
    switch (cType) {
    case SQL_C_CHAR:
        return CopyCHARtoCHAR(text, len, len, total, true, true, enc, t);
    case SQL_C_WCHAR:
        return CopyCHARtoWCHAR(text, len, len, total, true, true, enc, t);
    case SQL_C_BINARY:
        // Binary targets receive the text bytes as they are, by way of ENC_BYTES.
        return CopyCHARtoCHAR(text, len, len, total, false, true, ENC_BYTES, t);
    case SQL_C_GUID: {
        SQLGUID g;
        if (CharToGuid(text, len, &g, t.err) != 0)
            return SQL_ERROR;
        return CONV_PutFixed(t, &g, sizeof g);
    }
    default:
        return ParseInto(kNarrow, text, len, cType, t, scale, precision);
    }
}

SQLRETURN ConvertWCHAR(const SQLWCHAR *text, int64_t len, int64_t total, int16_t cType, ConvTarget &t,
                       int scale, int precision)
{
    CONV_TRACE("ConvertWCHAR: retBufferLength(%ld) to %s", static_cast<long>(t.bufLen), CTypeName(cType));
    t.used = 0;
    // units is len / 2, so an odd trailing byte is ignored by the parsers and by the CHAR copy.
    const int64_t units = len / 2;
    switch (cType) {
    case SQL_C_CHAR:
        // The CHAR target gets both its length and its total in units. The WCHAR and BINARY
        // targets keep byte counts.
        return CopyWCHARtoCHAR(text, units, units, Units(total), true, true, t);
    case SQL_C_WCHAR:
        return CopyWCHARtoWCHAR(text, len, len, total, true, true, t);
    case SQL_C_BINARY:
        return CopyCHARtoCHAR(reinterpret_cast<const char *>(text), len, len, total, false, true, ENC_BYTES, t);
    case SQL_C_GUID:
        // A GUID cannot be produced from UTF-16 text; it is refused as a restricted type.
        return CONV_Restricted(t);
    default:
        return ParseInto(kWide, text, units, cType, t, scale, precision);
    }
}
