// The parameter block of both execute engines: one column per parameter,
// typed by the C type once for the whole set, and one row per row of the
// parameter set that is sent; then its hand-over to the back end.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exec/conv_send.h"
#include "exec/convert.h"
#include "exec/st_build.h"
#include "exec/st_internal.h"
#include "odbc/contract/flavour.h"
#include "odbc/contract/param_types.h"
#include "odbc/contract/rb_ops.h"
#include "util/unaligned.h"
#include "util/utf8.h"


namespace {

bool IsDateSqlType(int16_t t)
{
    return t == SQL_DATE || t == SQL_TIME || t == SQL_TIMESTAMP || t == SQL_TYPE_DATE || t == SQL_TYPE_TIME ||
           t == SQL_TYPE_TIMESTAMP;
}

bool IsBinarySqlType(int16_t t) { return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY; }

// The struct a date SQL type is sent as.
ValueType DateValueType(int16_t t, uint32_t *width)
{
    if (t == SQL_DATE || t == SQL_TYPE_DATE) {
        *width = sizeof(DATE_STRUCT);
        return VT_DATE;
    }
    if (t == SQL_TIME || t == SQL_TYPE_TIME) {
        *width = sizeof(TIME_STRUCT);
        return VT_TIME;
    }
    *width = sizeof(TIMESTAMP_STRUCT);
    return VT_TIMESTAMP;
}

// How one parameter's values are written into its column.
enum Kind {
    K_NULL,        // output parameter: a column of NULLs keeps the positions
    K_COPY,        // the value's bytes, up to the width
    K_TEXT,        // narrow text
    K_WTEXT,       // UTF-16 text
    K_BIN4,        // bytes after a 4-byte length
    K_HEX,         // hexadecimal text as bytes (one-row set)
    K_HEX4,        // hexadecimal text as bytes after a 4-byte length
    K_WHEX,        // hexadecimal UTF-16 text as bytes (one-row set)
    K_WHEX4,       // hexadecimal UTF-16 text as bytes after a 4-byte length
    K_BIT,         // any value as 0 or 1 for a bit parameter
    K_DT_STRUCT,   // date-time escapes as the SQL type's struct
    K_DT_TEXT,     // date-time text; escapes written as plain literals
    K_NUMERIC,     // SQL_NUMERIC_STRUCT as exact decimal text
    K_GUID,
    K_SBIGINT,
    K_UBIGINT,
};

struct ColPlan {
    const ParamBinding *b;
    Kind kind;
    bool outputOnly;   // sized for the value coming back, sends NULL
    bool wide;     // the text of K_DT_* is UTF-16
    ValueType vt;
    uint64_t width;
};

// One value of a row as the engine reads it.
struct RowValue {
    bool null;
    bool dae;          // left for the back end to ask (V2)
    const uint8_t *p;  // null: an empty value
    int64_t len;
};

// The date-time struct of an escape; 0, 22007 or 07006 (by the parser), or
// ERR_INVALID_DATETIME_FORMAT when the text is no escape of a kind the SQL type takes.
int EscapeStruct(const RowValue &v, bool wide, int16_t sqlType, void *out, uint32_t width)
{
    std::vector<uint8_t> tmp(static_cast<size_t>(v.len) + 32);
    RowBlockColumn probe{VT_CHAR, 0, nullptr, nullptr};
    int rc = wide ? WCharToDateTime(tmp.data(), reinterpret_cast<const SQLWCHAR *>(v.p), static_cast<size_t>(v.len),
                                    &probe, sqlType)
                  : CharToDateTime(tmp.data(), reinterpret_cast<const char *>(v.p), static_cast<size_t>(v.len),
                                   &probe, sqlType);
    if (rc != 0)
        return rc;
    if (probe.valueType == VT_CHAR || probe.width != width)
        return ERR_INVALID_DATETIME_FORMAT;
    std::memcpy(out, tmp.data(), width);
    return 0;
}

} // namespace

bool StIsEscapeText(const uint8_t *p, int64_t len, bool wide)
{
    if (!p)
        return false;
    if (wide) {
        for (int64_t i = 0; i + 1 < len; i += 2) {
            SQLWCHAR u = UA_Load<SQLWCHAR>(p + i);
            if (u != u' ' && u != u'\t')
                return u == u'{';
        }
        return false;
    }
    for (int64_t i = 0; i < len; ++i)
        if (p[i] != ' ' && p[i] != '\t')
            return p[i] == '{';
    return false;
}

int FormatDateTime(const uint8_t *st, ValueType vt, char *out, size_t size)
{
    if (vt == VT_DATE) {
        DATE_STRUCT d = UA_Load<DATE_STRUCT>(st);
        return std::snprintf(out, size, "%04d-%02u-%02u", d.year, d.month, d.day);
    }
    if (vt == VT_TIME) {
        TIME_STRUCT t = UA_Load<TIME_STRUCT>(st);
        return std::snprintf(out, size, "%02u:%02u:%02u", t.hour, t.minute, t.second);
    }
    TIMESTAMP_STRUCT ts = UA_Load<TIMESTAMP_STRUCT>(st);
    int n = std::snprintf(out, size, "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day, ts.hour, ts.minute,
                          ts.second);
    if (ts.fraction) {
        char frac[16];
        std::snprintf(frac, sizeof frac, "%09u", static_cast<unsigned>(ts.fraction));
        int digits = 9;
        while (digits > 1 && frac[digits - 1] == '0')
            --digits;
        n += std::snprintf(out + n, size - static_cast<size_t>(n), ".%.*s", digits, frac);
    }
    return n;
}

namespace {

RowValue ReadValue(const Stmt *s, const ParamBinding &b, uint32_t row, bool v2)
{
    RowValue v{false, false, nullptr, 0};
    const ParamCell c = ParamCellAt(s, b, row);
    const SQLLEN ind = c.indicator ? *c.indicator : 0;
    if (ind == SQL_NULL_DATA) {
        v.null = true;
        return v;
    }
    const SQLLEN len = c.length ? *c.length : b.octetSize;
    if (c.length && StIsDataAtExec(len)) {
        if (v2) {
            v.dae = true;
            return v;
        }
        const bool haveRow = b.rowValues && static_cast<int64_t>(row) < b.rowCount;
        const void *value = haveRow ? b.rowValues[row] : nullptr;
        const int64_t got = haveRow && b.rowLengths ? b.rowLengths[row] : 0;
        if (got == SQL_NULL_DATA) {
            // SQLPutData sent SQL_NULL_DATA: the parameter is NULL.
            v.null = true;
        } else if (!value) {
            v.null = !(len == SQL_DATA_AT_EXEC || len == SQL_LEN_DATA_AT_EXEC(0));
        } else {
            v.p = static_cast<const uint8_t *>(value);
            v.len = got;
        }
        return v;
    }
    if (!c.data) {
        v.null = !(len == SQL_DATA_AT_EXEC || len == SQL_LEN_DATA_AT_EXEC(0));
        return v;
    }
    v.p = static_cast<const uint8_t *>(c.data);
    const bool variable = b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR || b.cType == SQL_C_BINARY ||
                          b.octetSize <= 0;
    v.len = variable ? ParamValueLengthRow(s, b, row) : b.octetSize;
    return v;
}

// What a column plan is made from: the parameter, its values' rows and
// the longest of its values.
struct PlanInput {
    const Stmt *s;
    const ParamBinding *b;
    int16_t dir;
    const std::vector<uint32_t> *rows;
    bool v2;
    bool paramOp;  // the back end takes the column width with extra room
    bool oneRow;   // a set of one row is sent
    int64_t longest;
};

// The longest value a parameter sends over the set, or the room of its
// buffer when a value comes back in it.  An output parameter's plan is
// marked as sending nothing.
int64_t LongestValue(const Stmt *s, const ParamBinding *b, int16_t dir, uint32_t setRows, bool v2, ColPlan *plan)
{
    int64_t longest = 0;
    if (dir == PARAM_OUTPUT) {
        plan->outputOnly = true;
    } else {
        for (uint32_t r = 0; r < setRows; ++r) {
            RowValue v = ReadValue(s, *b, r, v2);
            if (!v.null && !v.dae && v.len > longest)
                longest = v.len;
        }
    }
    // The back end returns an output value in its parameter's column: the
    // column holds what the application's buffer can take.
    if (dir == PARAM_OUTPUT || dir == PARAM_INPUT_OUTPUT) {
        const int64_t room = b->bufferLength > 0 ? b->bufferLength : static_cast<int64_t>(b->columnSize);
        if (room > longest)
            longest = room;
    }
    return longest;
}

// The C types whose values go as they are, in a column of their value type.
struct ScalarCType {
    int16_t cType;
    ValueType vt;
    uint64_t width;
};

constexpr ScalarCType kScalarCTypes[] = {
    {SQL_C_DOUBLE, VT_DOUBLE, 8},
    {SQL_C_FLOAT, VT_FLOAT, 4},
    {SQL_C_LONG, VT_LONG, 4},
    {SQL_C_SLONG, VT_LONG, 4},
    {SQL_C_ULONG, VT_ULONG, 4},
    {SQL_C_SHORT, VT_SHORT, 2},
    {SQL_C_SSHORT, VT_SHORT, 2},
    {SQL_C_USHORT, VT_USHORT, 2},
    {SQL_C_TINYINT, VT_TINYINT, 1},
    {SQL_C_STINYINT, VT_TINYINT, 1},
    {SQL_C_UTINYINT, VT_UTINYINT, 1},
    {SQL_C_BIT, VT_BIT, 1},
    {SQL_C_DATE, VT_DATE, sizeof(DATE_STRUCT)},
    {SQL_C_TYPE_DATE, VT_DATE, sizeof(DATE_STRUCT)},
    {SQL_C_TIME, VT_TIME, sizeof(TIME_STRUCT)},
    {SQL_C_TYPE_TIME, VT_TIME, sizeof(TIME_STRUCT)},
    {SQL_C_TIMESTAMP, VT_TIMESTAMP, sizeof(TIMESTAMP_STRUCT)},
    {SQL_C_TYPE_TIMESTAMP, VT_TIMESTAMP, sizeof(TIMESTAMP_STRUCT)},
};

// Plans a C type of kScalarCTypes as a copy of its bytes; false for any other.
bool PlanScalar(int16_t cType, ColPlan *plan)
{
    for (const ScalarCType &row : kScalarCTypes) {
        if (row.cType == cType) {
            plan->vt = row.vt;
            plan->width = row.width;
            return true;
        }
    }
    return false;
}

// The width of a text column: the longest value, with the back end's extra
// room, and at least `min`.
uint64_t TextWidth(const PlanInput &in, int64_t extra, int64_t min)
{
    int64_t w = in.paramOp ? in.longest + extra : in.longest;
    return static_cast<uint64_t>(w < min ? min : w);
}

// Date-time text: one struct column when every value is an escape, else a
// text column with room for the longest value.
void PlanDateText(const PlanInput &in, bool wide, ColPlan *plan)
{
    bool allEscapes = true;
    for (uint32_t r : *in.rows) {
        RowValue v = ReadValue(in.s, *in.b, r, in.v2);
        if (!v.null && !v.dae && v.p && v.len > 0 && !StIsEscapeText(v.p, v.len, wide))
            allEscapes = false;
    }
    plan->wide = wide;
    if (allEscapes) {
        plan->kind = K_DT_STRUCT;
        uint32_t w = 0;
        plan->vt = DateValueType(in.b->sqlType, &w);
        plan->width = w;
    } else {
        plan->kind = K_DT_TEXT;
        plan->vt = wide ? VT_WCHAR : VT_CHAR;
        const int64_t room = in.longest > 32 ? in.longest : 32;
        plan->width = static_cast<uint64_t>(wide ? 2 * room + 2 : room + 1);
    }
}

// Hexadecimal text of `digits` characters for a binary SQL type: its bytes
// alone for a one-row set (an empty value goes with its length: no byte of
// its own), else after a 4-byte length.
void PlanHex(const PlanInput &in, bool wide, int64_t digits, ColPlan *plan)
{
    if (in.oneRow && digits / 2 > 0) {
        plan->kind = wide ? K_WHEX : K_HEX;
        plan->vt = VT_BINARY;
        plan->width = static_cast<uint64_t>(digits / 2);
    } else {
        plan->kind = wide ? K_WHEX4 : K_HEX4;
        plan->vt = VT_BIN4;
        plan->width = static_cast<uint64_t>(4 + (digits + 1) / 2);
    }
}

// Text of a narrow or wide C type: date-time text, hexadecimal digits for
// a binary SQL type (wide ones only for input), else plain text.
void PlanText(const PlanInput &in, bool wide, ColPlan *plan)
{
    const int16_t sqlType = in.b->sqlType;
    if (IsDateSqlType(sqlType)) {
        PlanDateText(in, wide, plan);
    } else if (IsBinarySqlType(sqlType) && (!wide || in.dir == PARAM_INPUT)) {
        PlanHex(in, wide, wide ? in.longest / 2 : in.longest, plan);
    } else if (wide) {
        plan->kind = K_WTEXT;
        plan->vt = VT_WCHAR;
        plan->width = TextWidth(in, 2, 2);
    } else {
        plan->kind = K_TEXT;
        plan->vt = VT_CHAR;
        plan->width = TextWidth(in, 1, 1);
    }
}

// The column plan of one parameter over the rows that are sent.
int PlanColumn(const Stmt *s, const ParamBinding *b, int16_t dir, const std::vector<uint32_t> &rows,
               uint32_t setRows, bool v2, ColPlan *plan)
{
    *plan = ColPlan{b, K_COPY, false, false, VT_CHAR, 1};
    if (!b) {
        plan->kind = K_NULL;
        return 0;
    }
    const int64_t longest = LongestValue(s, b, dir, setRows, v2, plan);
    if (longest > 0x7FFF0000)
        return ERR_MEMORY_ALLOCATION;
    // A bit takes 0 or 1 whatever the C type; a value coming back keeps the
    // column of its C type.
    if (b->sqlType == SQL_BIT && dir == PARAM_INPUT) {
        plan->kind = K_BIT;
        plan->vt = VT_BIT;
        plan->width = 1;
        return 0;
    }
    if (PlanScalar(b->cType, plan))
        return 0;
    const PlanInput in{s, b, dir, &rows, v2, s->conn && s->conn->cn_hasParamOp, setRows == 1 && rows.size() == 1,
                       longest};
    switch (b->cType) {
    case SQL_C_WCHAR:
        PlanText(in, true, plan);
        return 0;
    case SQL_C_BINARY:
        plan->kind = K_BIN4;
        plan->vt = VT_BIN4;
        plan->width = static_cast<uint64_t>(longest + 8);
        return 0;
    case SQL_C_NUMERIC:
        plan->kind = K_NUMERIC;
        plan->width = NUMERIC_TEXT_MAX + 1;
        return 0;
    case SQL_C_GUID:
        plan->kind = K_GUID;
        plan->width = 36;
        return 0;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        plan->kind = b->cType == SQL_C_SBIGINT ? K_SBIGINT : K_UBIGINT;
        plan->width = 32;
        return 0;
    default:
        // SQL_C_CHAR and every other type: text.
        PlanText(in, false, plan);
        return 0;
    }
}

// Copies the value's bytes into `to`, at most `room` of them.
inline void CopyUpTo(const RowValue &v, uint8_t *to, uint32_t room)
{
    if (v.p && v.len > 0)
        std::memcpy(to, v.p, static_cast<size_t>(v.len < room ? v.len : room));
}

// Hexadecimal text (narrow or UTF-16) as its bytes, after their 4-byte
// count for the K_*HEX4 kinds.  0 or the error of a digit that is none.
inline int WriteHexCell(const ColPlan &plan, const RowValue &v, uint8_t *cell)
{
    const bool wide = plan.kind == K_WHEX || plan.kind == K_WHEX4;
    const uint32_t prefix = plan.kind == K_HEX4 || plan.kind == K_WHEX4 ? 4 : 0;
    if (!wide) {
        uint32_t n = static_cast<uint32_t>(v.p ? v.len / 2 : 0);
        if (v.p && v.len > 0) {
            if (int rc = HexToBinary(cell + prefix, reinterpret_cast<const char *>(v.p), static_cast<size_t>(v.len)))
                return rc;
        }
        if (prefix)
            UA_Store(cell, n);
        return 0;
    }
    const size_t units = v.p ? static_cast<size_t>(v.len) / 2 : 0;
    if (units > 0)
        if (int rc = WHexToBinary(cell + prefix, static_cast<const uint8_t *>(v.p), units))
            return rc;
    if (prefix) {
        const uint32_t n = static_cast<uint32_t>(units / 2);
        UA_Store(cell, n);
    }
    return 0;
}

// Date-time text into a text cell: an escape as the plain literal of its
// value, any other text as it is.  0 or the escape's error.
int WriteDateText(const ColPlan &plan, const RowValue &v, uint8_t *cell, uint32_t w)
{
    if (!StIsEscapeText(v.p, v.len, plan.wide)) {
        CopyUpTo(v, cell, w);
        return 0;
    }
    const int16_t sqlType = plan.b->sqlType;
    uint8_t st[sizeof(TIMESTAMP_STRUCT)];
    uint32_t sw = 0;
    const ValueType vt = DateValueType(sqlType, &sw);
    if (int rc = EscapeStruct(v, plan.wide, sqlType, st, sw))
        return rc;
    char text[64];
    int n = FormatDateTime(st, vt, text, sizeof text);
    if (plan.wide) {
        for (int i = 0; i < n && 2u * static_cast<uint32_t>(i) + 1 < w; ++i) {
            SQLWCHAR u = static_cast<unsigned char>(text[i]);
            UA_Store(cell + 2 * i, u);
        }
    } else {
        std::memcpy(cell, text, static_cast<size_t>(n) < w ? static_cast<size_t>(n) : w);
    }
    return 0;
}

// A signed or unsigned BIGINT as its decimal text.
inline void WriteBigintText(const ColPlan &plan, const RowValue &v, uint8_t *cell, uint32_t w)
{
    char *out = reinterpret_cast<char *>(cell);
    if (plan.kind == K_SBIGINT) {
        int64_t x = 0;
        CopyUpTo(v, reinterpret_cast<uint8_t *>(&x), sizeof x);
        std::to_chars(out, out + w - 1, x);
    } else {
        uint64_t x = 0;
        CopyUpTo(v, reinterpret_cast<uint8_t *>(&x), sizeof x);
        std::to_chars(out, out + w - 1, x);
    }
}

// Writes one value into its cell.  0 or an error number; *warned when the
// value was converted with 01S07.
int WriteCell(const ColPlan &plan, const RowValue &v, uint8_t *cell, bool *warned)
{
    const uint32_t w = static_cast<uint32_t>(plan.width);
    switch (plan.kind) {
    case K_NULL:
        return 0;
    case K_COPY:
    case K_TEXT:
    case K_WTEXT:
        CopyUpTo(v, cell, w);
        return 0;
    case K_BIN4: {
        uint32_t n = static_cast<uint32_t>(v.p ? v.len : 0);
        UA_Store(cell, n);
        CopyUpTo(v, cell + 4, w - 4);
        return 0;
    }
    case K_HEX:
    case K_HEX4:
    case K_WHEX:
    case K_WHEX4:
        return WriteHexCell(plan, v, cell);
    case K_BIT: {
        if (!v.p)
            return ERR_INVALID_CAST_VALUE;
        int32_t err = 0;
        const int rc = ValueToBit(plan.b->cType, v.p, v.len, cell, &err);
        if (rc < 0)
            return err;
        *warned = rc > 0;
        return 0;
    }
    case K_DT_STRUCT:
        if (!v.p || v.len == 0)
            return 0;
        return EscapeStruct(v, plan.wide, plan.b->sqlType, cell, w);
    case K_DT_TEXT:
        if (!v.p || v.len == 0)
            return 0;
        return WriteDateText(plan, v, cell, w);
    case K_NUMERIC: {
        SQL_NUMERIC_STRUCT num{};
        CopyUpTo(v, reinterpret_cast<uint8_t *>(&num), sizeof num);
        size_t n = 0;
        return NumericToChar(reinterpret_cast<char *>(cell), w, num, &n);
    }
    case K_GUID: {
        SQLGUID g{};
        CopyUpTo(v, reinterpret_cast<uint8_t *>(&g), sizeof g);
        GuidToChar(reinterpret_cast<char *>(cell), g);
        return 0;
    }
    case K_SBIGINT:
    case K_UBIGINT:
        WriteBigintText(plan, v, cell, w);
        return 0;
    }
    return 0;
}

bool IsNumberSqlType(int16_t t)
{
    switch (t) {
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER: case SQL_SMALLINT: case SQL_FLOAT: case SQL_REAL:
    case SQL_DOUBLE: case SQL_TINYINT: case SQL_BIGINT: case SQL_BIT:
        return true;
    default:
        return false;
    }
}

// Wide text that goes on as ANSI text, checked as StmtNarrowedTextFault checks it.
int CheckNarrowedText(const ColPlan &plan, const RowValue &v)
{
    return v.p ? StmtNarrowedTextFault(v.p, v.len, plan.b->sqlType, nullptr) : 0;
}

// A code set takes at most this many bytes for one UTF-16 unit (UTF-8 three,
// GB18030 four).
constexpr uint64_t kAnsiBytesPerUnit = 4;

// Converts the wide text columns of a parameter block to the ANSI code page,
// each widened to what its values take there; a wide value coming back gets
// room for as many characters as the application's buffer holds.  0 or ERR_MEMORY_ALLOCATION.
int NarrowWideParams(const Stmt *s, RowBlock *block, uint16_t n)
{
    if (int rc = RB_WideToAnsi(block))
        return rc;
    for (uint16_t i = 0; i < n && i < block->columnsUsed; ++i) {
        const ParamBinding &b = s->paramBindings[i];
        if (b.number != i + 1 || b.cType != SQL_C_WCHAR || ParamClassOf(s, i) == PARAM_INPUT)
            continue;
        const uint64_t units = b.bufferLength > 0 ? static_cast<uint64_t>(b.bufferLength) / 2 : b.columnSize;
        const uint64_t room = units * kAnsiBytesPerUnit;
        if (room > 0x7FFF0000)
            return ERR_MEMORY_ALLOCATION;
        if (int rc = RB_WidenColumn(block, i, static_cast<uint32_t>(room)))
            return rc;
    }
    return 0;
}

} // namespace

int StmtNarrowedTextFault(const uint8_t *p, int64_t bytes, int16_t sqlType, int64_t *at)
{
    if (at)
        *at = 0;
    if (!p || bytes < 2)
        return 0;
    int64_t where = 0;
    const int fault = UTF16_Check(reinterpret_cast<const SQLWCHAR *>(p), bytes / 2, &where);
    if (fault != TEXT_VALID && at)
        *at = where;
    if (fault == TEXT_MALFORMED)
        return ERR_INVALID_CAST_VALUE;
    if (fault == TEXT_INNER_NUL)
        return IsNumberSqlType(sqlType) ? ERR_INVALID_CAST_VALUE : ERR_CHARACTER_NOT_IN_REPERTOIRE;
    return 0;
}

void ParamBlock::Release()
{
    if (block) {
        RB_Free(block);
        std::free(block);
        block = nullptr;
    }
}

namespace {

// Plans the column of each parameter and types the block's columns by the
// plans.  0 or the error number of a plan that fails or gets too wide.
int PlanBlockColumns(const Stmt *s, bool v2, uint32_t setRows, const ParamBlock &pb, std::vector<ColPlan> &plans)
{
    RowBlock *block = pb.block;
    const uint16_t n = block->columnsUsed;
    for (uint16_t i = 0; i < n; ++i) {
        const ParamBinding *b = &s->paramBindings[i];
        if (b->number != i + 1)
            b = nullptr;
        const int16_t dir = ParamClassOf(s, i);
        if (int rc = PlanColumn(s, b, dir, pb.rows, setRows, v2, &plans[i]))
            return rc;
        // Text coming back ends at its terminator, not at the column's width.
        if (dir != PARAM_INPUT && plans[i].vt == VT_CHAR)
            plans[i].vt = VT_NTS;
        else if (dir != PARAM_INPUT && plans[i].vt == VT_WCHAR)
            plans[i].vt = VT_WNTS;
        if (plans[i].width > 0xFFFFFF00u)
            return ERR_MEMORY_ALLOCATION;
        block->columns[i].valueType = plans[i].vt;
        block->columns[i].width = static_cast<uint32_t>(plans[i].width);
    }
    return 0;
}

// Writes a parameter's value into block row k of its column (wide text
// going on as ANSI text checked first).  0 or the value's error number.
int WriteParamValue(const ColPlan &plan, const RowValue &v, RowBlockColumn &col, int32_t k, bool narrow,
                    bool *warned)
{
    uint8_t *cell = col.data + static_cast<size_t>(k) * col.width;
    int rc = narrow && plan.kind == K_WTEXT ? CheckNarrowedText(plan, v) : 0;
    if (rc == 0)
        rc = WriteCell(plan, v, cell, warned);
    if (rc == 0)
        col.indicators[k] = RB_IND_VALUE;
    return rc;
}

// Writes the values of every sent row into the block; a value that fails
// ends the block before its row and is kept as the block's failure.
void FillBlockRows(const Stmt *s, bool v2, const std::vector<ColPlan> &plans, ParamBlock *out)
{
    RowBlock *block = out->block;
    const uint16_t n = block->columnsUsed;
    const int32_t sent = block->rowsUsed;
    const bool narrow = (s->conn && s->conn->narrowConversion) || !KRS_IsUnicodeBuild();
    for (int32_t k = 0; k < sent; ++k) {
        for (uint16_t i = 0; i < n; ++i) {
            const ColPlan &plan = plans[i];
            RowBlockColumn &col = block->columns[i];
            if (plan.kind == K_NULL || plan.outputOnly)
                continue;
            RowValue v = ReadValue(s, *plan.b, out->rows[static_cast<size_t>(k)], v2);
            if (v.null)
                continue;
            if (v.dae) {
                col.indicators[k] = -2;
                continue;
            }
            bool warned = false;
            if (int rc = WriteParamValue(plan, v, col, k, narrow, &warned)) {
                // The sets before this one run; this one fails.
                out->failRow = k;
                out->failNumber = rc;
                block->rowsUsed = k;
                return;
            }
            if (warned && (out->warnRows.empty() || out->warnRows.back() != static_cast<uint32_t>(k)))
                out->warnRows.push_back(static_cast<uint32_t>(k));
        }
    }
}

}  // namespace

int ParamBuildBlock(Stmt *s, bool v2, ParamBlock *out)
{
    *out = ParamBlock{};
    const uint16_t n = s->ex->paramCount < s->paramCapacity ? s->ex->paramCount : s->paramCapacity;
    if (n == 0)
        return 0;
    const uint32_t setRows = static_cast<uint32_t>(s->paramsetSize);
    const uint16_t *ops = s->apd ? s->apd->arrayStatusPtr : nullptr;
    for (uint32_t r = 0; r < setRows; ++r)
        if (!ops || ops[r] != SQL_PARAM_IGNORE)
            out->rows.push_back(r);

    auto *block = static_cast<RowBlock *>(std::calloc(1, sizeof(RowBlock)));
    if (!block || RB_Init(block, n) != 0) {
        std::free(block);
        return ERR_MEMORY_ALLOCATION;
    }
    out->block = block;
    block->columnsUsed = n;
    std::vector<ColPlan> plans(n);
    if (int rc = PlanBlockColumns(s, v2, setRows, *out, plans)) {
        out->Release();
        return rc;
    }
    const int32_t sent = static_cast<int32_t>(out->rows.size());
    if (RB_AllocRows(block, sent) != 0) {
        out->Release();
        return ERR_MEMORY_ALLOCATION;
    }
    block->rowsUsed = sent;
    FillBlockRows(s, v2, plans, out);
    return 0;
}

namespace {

// What ParamSendBlock hands the back end: the block (null without values),
// the parameters' types and whether a value comes back.
struct ParamSend {
    RowBlock *block;
    uint16_t n;
    ParamTypeDesc *types;
    bool hasOut;
    bool sendTypes;
};

// Executes with the parameters in one call of a back end that takes them
// with its execute; the types go along the first time they are needed.
int ExecuteWithParams(Stmt *s, const DrvOpTable *ops, const ParamSend &ps)
{
    CUR_PosReset(&s->cursor);
    if (ps.sendTypes && (ps.block || ps.hasOut)) {
        const int rc = ops->ExecDirect ? ops->ExecDirect(StDrv(s), &s->cursor, nullptr, ps.block,
                                                         static_cast<int16_t>(ps.n), ps.types)
                                       : ERR_NOT_CAPABLE;
        s->flags |= ST_PARAMTYPES_SENT;
        return rc;
    }
    if (ps.block)
        return ops->ExecDirect ? ops->ExecDirect(StDrv(s), &s->cursor, nullptr, ps.block, 0, nullptr)
                               : ERR_NOT_CAPABLE;
    return ops->Execute ? ops->Execute(StDrv(s), &s->cursor) : ERR_NOT_CAPABLE;
}

// Sets the parameters' values, then their types when they must be bound,
// then executes: a back end without the one-call execute.
int SetParamsThenExecute(Stmt *s, const DrvOpTable *ops, const ParamSend &ps)
{
    int rc = 0;
    if (ps.block)
        rc = ops->SetParams ? ops->SetParams(StDrv(s), &s->cursor, ps.block) : ERR_NOT_CAPABLE;
    if (rc == 0 && (s->flags & ST_NEEDBIND) && (ps.block || ps.hasOut) && ops->SetParamTypes)
        rc = ops->SetParamTypes(StDrv(s), ps.n, ps.types);
    if (rc == 0) {
        CUR_PosReset(&s->cursor);
        rc = ops->Execute ? ops->Execute(StDrv(s), &s->cursor) : ERR_NOT_CAPABLE;
    }
    return rc;
}

}  // namespace

int ParamSendBlock(Stmt *s, ParamBlock *pb)
{
    const DrvOpTable *ops = StOps(s);
    if (!ops)
        return ERR_NOT_CAPABLE;
    const uint16_t n = s->ex->paramCount < s->paramCapacity ? s->ex->paramCount : s->paramCapacity;
    // Wide text travels as ANSI text to a back end that takes narrow text
    // only, and always in the ANSI build.
    const bool narrow = (s->conn && s->conn->narrowConversion) || !KRS_IsUnicodeBuild();
    // The usual few parameters' types stay on the stack.
    ParamTypeDesc few[16];
    std::vector<ParamTypeDesc> many(n > 16 ? n : 0);
    ParamTypeDesc *types = n > 16 ? many.data() : few;
    for (uint16_t i = 0; i < n; ++i) {
        const ParamBinding &b = s->paramBindings[i];
        types[i] = ParamTypeDesc{b.sqlType, b.cType, static_cast<uint32_t>(b.columnSize), b.decimalDigits,
                                 ParamClassOf(s, i)};
    }
    if (narrow)
        NarrowParamSqlTypes(types, n);
    RowBlock *block = pb->block;
    if (block && narrow)
        if (int rc = NarrowWideParams(s, block, n))
            return rc;
    const ParamSend ps{block, n, types, s->ex->outParams || s->ex->inoutParams,
                       (s->flags & ST_NEEDBIND) && !(s->flags & ST_PARAMTYPES_SENT)};
    const bool freesBlocks = s->binding && (s->binding->flags & DRVB_FREES_PARAMS);
    const int rc = s->conn && s->conn->cn_hasExecute2 ? ExecuteWithParams(s, ops, ps) : SetParamsThenExecute(s, ops, ps);
    // The back end keeps the block unless the binding says it copies it;
    // a copied block stays with the caller.
    if (block && !freesBlocks)
        pb->block = nullptr;
    return rc;
}
