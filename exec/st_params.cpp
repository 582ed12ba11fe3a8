// Parameter binding: SQLBindParameter, SQLSetParam and SQLDescribeParam,
// the binding core that keeps the APD and IPD records in step, and the
// parameter value and class helpers both execute engines use.
#include <cstring>

#include "exec/convert.h"
#include "odbc/ctype.h"
#include "exec/st_internal.h"
#include "odbc/contract/param_types.h"
#include "odbc/desc_rec.h"
#include "odbc/trace.h"

namespace {

// SQL types whose negative decimal digits are refused.
bool SecondsScaled(int16_t sqlType)
{
    // These are the six SQL types whose decimal digits count fractional seconds. StmtBindParam
    // refuses negative digits only for them, while ST_SetParam refuses negative digits for any
    // type.
    switch (sqlType) {
    case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP: case SQL_INTERVAL_SECOND: case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND: case SQL_INTERVAL_MINUTE_TO_SECOND:
        return true;
    default:
        return false;
    }
}

// Text and binary C types have no fixed width, so StmtBindParam gives them octet size -3 instead
// of a C type size.
bool VariableCType(int16_t cType) { return cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY; }

// The fixed C types SQLBindParameter accepts.
bool FixedBindable(int16_t cType)
{
    // The search is linear over a short static list. A C type that is neither here nor variable
    // makes StmtBindParam return ERR_RESTRICTED_DATA_TYPE.
    static const int16_t kTypes[] = {SQL_C_NUMERIC, SQL_C_LONG, SQL_C_SHORT, SQL_C_FLOAT, SQL_C_DOUBLE,
                                     SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME,
                                     SQL_C_TYPE_TIMESTAMP, SQL_C_TINYINT, SQL_C_BIT, SQL_C_GUID, SQL_C_SSHORT,
                                     SQL_C_SLONG, SQL_C_USHORT, SQL_C_ULONG, SQL_C_SBIGINT, SQL_C_STINYINT,
                                     SQL_C_UBIGINT, SQL_C_UTINYINT};
    for (int16_t t : kTypes)
        if (t == cType)
            return true;
    return false;
}

// Octet sizes SQLSetParam knows; 0 for a C type it does not bind.
int64_t SetParamOctets(int16_t cType)
{
    struct Row {
        int16_t cType;
        int16_t size;
    };
    // The -3 entries mark variable text and binary, the same mark StmtBindParam uses. Every other
    // size becomes the binding's octetSize as it stands.
    static const Row kRows[] = {
        {SQL_C_CHAR, -3},    {SQL_C_WCHAR, -3},     {SQL_C_BINARY, -3},   {SQL_C_TINYINT, 1},
        {SQL_C_BIT, 1},      {SQL_C_STINYINT, 1},   {SQL_C_UTINYINT, 1},  {SQL_C_SHORT, 2},
        {SQL_C_SSHORT, 2},   {SQL_C_USHORT, 2},     {SQL_C_LONG, 4},      {SQL_C_FLOAT, 4},
        {SQL_C_SLONG, 4},    {SQL_C_ULONG, 4},      {SQL_C_DOUBLE, 8},    {SQL_C_SBIGINT, 8},
        {SQL_C_UBIGINT, 8},  {SQL_C_DATE, 6},       {SQL_C_TIME, 6},      {SQL_C_TYPE_DATE, 6},
        {SQL_C_TYPE_TIME, 6}, {SQL_C_TIMESTAMP, 16}, {SQL_C_TYPE_TIMESTAMP, 16}, {SQL_C_GUID, 16},
    };
    for (const Row &r : kRows)
        if (r.cType == cType)
            return r.size;
    // ST_SetParam turns this 0 into ERR_RESTRICTED_DATA_TYPE.
    return 0;
}

// IPD length, precision and scale by SQL type.
void SetIpdSizes(DescRec *r, int16_t sqlType, uint64_t columnSize, int16_t digits)
{
    // Only the fields that carry this type's size are written; the record's other fields keep
    // their earlier values. For example, SQL_NUMERIC with columnSize 10 and digits 2 gives
    // precision 10 and scale 2, and SQL_TYPE_DATE keeps columnSize in length.
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_TYPE_DATE: case SQL_LONGVARCHAR: case SQL_BINARY:
    case SQL_VARBINARY: case SQL_LONGVARBINARY: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
    case SQL_GUID:
        r->length = columnSize;
        break;
    case SQL_NUMERIC: case SQL_DECIMAL:
        r->precision = static_cast<int16_t>(columnSize);
        r->scale = digits;
        break;
    case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP: case SQL_INTERVAL_SECOND: case SQL_INTERVAL_DAY_TO_SECOND:
    case SQL_INTERVAL_HOUR_TO_SECOND: case SQL_INTERVAL_MINUTE_TO_SECOND:
        r->length = columnSize;
        r->precision = digits;
        break;
    case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
        r->precision = static_cast<int16_t>(columnSize);
        break;
    default:
        // The seconds-bearing intervals are taken by the case above, so only the other interval
        // types reach this test and keep the column size in length. Any other type leaves the
        // record untouched.
        if ((sqlType >= SQL_INTERVAL_YEAR && sqlType <= SQL_INTERVAL_MINUTE) ||
            (sqlType >= SQL_INTERVAL_YEAR_TO_MONTH && sqlType <= SQL_INTERVAL_HOUR_TO_MINUTE) ||
            sqlType == SQL_INTERVAL_DAY_TO_HOUR)
            r->length = columnSize;
        break;
    }
}

// A parameter binding record: what the application bound and the octet
// size of one value.
ParamBinding NewParamBinding(uint16_t n, int16_t paramType, int16_t cType, int16_t sqlType, uint64_t columnSize,
                             int16_t digits, void *data, int64_t bufLen, SQLLEN *octetLengthPtr,
                             SQLLEN *indicatorPtr, int64_t octets)
{
    // Value-initialisation leaves every field not set below zero or null, including the per-row
    // lengths that ParamValueLengthRow reads for data at execution.
    ParamBinding b{};
    b.number = n;
    b.cType = cType;
    b.sqlType = sqlType;
    b.columnSize = columnSize;
    b.decimalDigits = digits;
    b.data = data;
    b.octetLengthPtr = octetLengthPtr;
    b.indicatorPtr = indicatorPtr;
    b.octetSize = octets;
    b.bufferLength = bufLen;
    b.paramType = paramType;
    return b;
}

} // namespace

// Returns 0 or an error number and leaves diagnostics to the caller. The binding is stored through
// HStmtSetParamBinding, then mirrored into APD record n (C type, data, length, indicator) and IPD
// record n (SQL type, direction, sizes).
int StmtBindParam(Stmt *s, uint16_t n, int16_t paramType, int16_t cType, int16_t sqlType, uint64_t columnSize,
                  int16_t digits, void *data, int64_t bufLen, SQLLEN *octetLengthPtr, SQLLEN *indicatorPtr)
{
    // With neither a value nor an indicator there is nothing to send, so this is refused except
    // for an output parameter.
    if (!data && !indicatorPtr && paramType != SQL_PARAM_OUTPUT)
        return ERR_INVALID_ARGUMENT;
    if (digits < 0 && SecondsScaled(sqlType))
        return ERR_INVALID_SCALE;
    // An ODBC 2 application binding a wide SQL type gets SQL_C_CHAR. Otherwise DefaultCType
    // decides, and any version other than 2 is passed as 3.
    if (cType == SQL_C_DEFAULT) {
        const int version = StOdbcVersion(s);
        if (version == 2 && (sqlType == SQL_WLONGVARCHAR || sqlType == SQL_WVARCHAR || sqlType == SQL_WCHAR))
            cType = SQL_C_CHAR;
        else
            cType = DefaultCType(sqlType, version == 2 ? 2 : 3);
    }
    int64_t octets;
    if (VariableCType(cType))
        octets = -3;
    else if (FixedBindable(cType))
        octets = CTypeSize(cType);
    else
        return ERR_RESTRICTED_DATA_TYPE;

    // A bufLen of -1 forces the binding's direction to input, yet the IPD record below still
    // receives paramType as given.
    ParamBinding b =
        NewParamBinding(n, bufLen == -1 ? static_cast<int16_t>(SQL_PARAM_INPUT) : paramType, cType, sqlType,
                        columnSize, digits, data, bufLen, octetLengthPtr, indicatorPtr, octets);
    if (TR_IsOn())
        TR_Printf("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d cbValueMax=%d", n, cType, sqlType,
                  static_cast<long>(columnSize), digits, static_cast<int>(octets), static_cast<int>(bufLen));
    // The binding is stored before the descriptors grow, so a failed growth returns
    // ERR_MEMORY_ALLOCATION with the new binding already in place.
    if (int rc = HStmtSetParamBinding(s, &b))
        return rc;
    // A statement without an APD or IPD skips that descriptor, and the record updates below are
    // then skipped as well.
    if ((s->apd && DescGrowRecs(s->apd, n) != 0) || (s->ipd && DescGrowRecs(s->ipd, n) != 0))
        return ERR_MEMORY_ALLOCATION;
    if (DescRec *r = s->apd ? DescGetRec(s->apd, n) : nullptr) {
        r->conciseType = cType;
        r->dataPtr = data;
        r->octetLengthPtr = octetLengthPtr;
        r->indicatorPtr = indicatorPtr;
    }
    if (DescRec *r = s->ipd ? DescGetRec(s->ipd, n) : nullptr) {
        r->conciseType = sqlType;
        r->parameterType = paramType;
        SetIpdSizes(r, sqlType, columnSize, digits);
    }
    return 0;
}

// The one lenInd pointer serves as both octet length and indicator, so each row's single SQLLEN
// carries either the length or SQL_NULL_DATA. A nonzero error number becomes the statement's
// diagnostic through StFail.
SQLRETURN ST_BindParameter(Stmt *s, SQLUSMALLINT n, SQLSMALLINT paramType, SQLSMALLINT cType,
                           SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER data,
                           SQLLEN bufLen, SQLLEN *lenInd)
{
    if (int err = StmtBindParam(s, n, paramType, cType, sqlType, columnSize, digits, data, bufLen, lenInd, lenInd))
        return StFail(s, err);
    return SQL_SUCCESS;
}

// Every binding here is an input with buffer length 0, so text strides come from the column size.
// Any negative digits are refused. Sizes come from SetParamOctets, the ODBC 2 wide-to-char mapping
// is not applied, and the APD and IPD records are not touched.
SQLRETURN ST_SetParam(Stmt *s, SQLUSMALLINT n, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                      SQLSMALLINT digits, SQLPOINTER data, SQLLEN *lenInd)
{
    if (!data && !lenInd)
        return StFail(s, ERR_INVALID_ARGUMENT);
    if (digits < 0)
        return StFail(s, ERR_INVALID_SCALE);
    if (cType == SQL_C_DEFAULT)
        cType = DefaultCType(sqlType, StOdbcVersion(s));
    const int64_t octets = SetParamOctets(cType);
    if (octets == 0)
        return StFail(s, ERR_RESTRICTED_DATA_TYPE);
    ParamBinding b = NewParamBinding(n, SQL_PARAM_INPUT, cType, sqlType, columnSize, digits, data, 0, lenInd,
                                     lenInd, octets);
    if (TR_IsOn())
        TR_Printf("Par#%d c_type=%d sql_type=%d prec=%ld scale=%d size=%d", n, cType, sqlType,
                  static_cast<long>(columnSize), digits, static_cast<int>(octets));
    if (int err = HStmtSetParamBinding(s, &b))
        return StFail(s, err);
    return SQL_SUCCESS;
}

// StmtParamDesc leaves diagnostics alone. A null result with no error number is reported as
// ERR_INVALID_PARAMETER_NUMBER. Each output pointer may be null and is then skipped.
SQLRETURN ST_DescribeParam(Stmt *s, SQLUSMALLINT n, SQLSMALLINT *sqlType, SQLULEN *columnSize,
                           SQLSMALLINT *digits, SQLSMALLINT *nullable)
{
    int err = 0;
    const ColDesc *d = StmtParamDesc(s, n, &err);
    if (!d)
        return StFail(s, err ? err : ERR_INVALID_PARAMETER_NUMBER);
    if (sqlType)
        *sqlType = static_cast<SQLSMALLINT>(d->sqlType);
    if (columnSize)
        *columnSize = d->columnSize;
    if (digits)
        *digits = d->decimalDigits;
    if (nullable)
        *nullable = static_cast<SQLSMALLINT>(d->attrFlags & CD_NULLABLE_MASK);
    return SQL_SUCCESS;
}

// ---- parameter values ----

int64_t ParamValueLength(const ParamBinding &b)
{
    // The stride is the bound buffer length when positive, otherwise the column size, doubled for
    // wide text at two octets per UTF-16 unit. For example, SQL_C_WCHAR with bufferLength 0 and
    // columnSize 20 gives 40. Fixed types use octetSize, and a non-positive octetSize gives 0.
    switch (b.cType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
        return b.bufferLength > 0 ? b.bufferLength : static_cast<int64_t>(b.columnSize);
    case SQL_C_WCHAR:
        return b.bufferLength > 0 ? b.bufferLength : 2 * static_cast<int64_t>(b.columnSize);
    default:
        return b.octetSize > 0 ? b.octetSize : 0;
    }
}

// The APD bind offset is added to every pointer, and a null pointer stays null. Row-wise, bindType
// is the row structure's size, so all three pointers step row times bindType. Column-wise with
// SQL_C_CHAR and bufferLength 50, row 2 puts data 100 octets in and the length and indicator two
// SQLLENs in.
ParamCell ParamCellAt(const Stmt *s, const ParamBinding &b, uint32_t row)
{
    const Desc *apd = s->apd;
    int64_t offset = apd && apd->bindOffsetPtr ? *apd->bindOffsetPtr : 0;
    int64_t dataStep, lenStep;
    if (apd && apd->bindType != SQL_PARAM_BIND_BY_COLUMN) {
        dataStep = lenStep = static_cast<int64_t>(row) * apd->bindType;
    } else {
        dataStep = static_cast<int64_t>(row) * ParamValueLength(b);
        lenStep = static_cast<int64_t>(row) * static_cast<int64_t>(sizeof(SQLLEN));
    }
    auto at = [&](void *p, int64_t step) -> char * {
        return p ? static_cast<char *>(p) + offset + step : nullptr;
    };
    return ParamCell{at(b.data, dataStep), reinterpret_cast<SQLLEN *>(at(b.octetLengthPtr, lenStep)),
                     reinterpret_cast<SQLLEN *>(at(b.indicatorPtr, lenStep))};
}

// A null value measures 0. With no length pointer the binding's octetSize is used, and -3 equals
// SQL_NTS, so text or binary bound without a length is measured to its terminator.
int64_t ParamValueLengthRow(const Stmt *s, const ParamBinding &b, uint32_t row)
{
    const ParamCell c = ParamCellAt(s, b, row);
    const SQLLEN ind = c.indicator ? *c.indicator : 0;
    if (ind == SQL_NULL_DATA)
        return 0;
    const SQLLEN len = c.length ? *c.length : b.octetSize;
    // Data at execution is recognised only through a length pointer. Its length is the one
    // gathered in rowLengths, or 0 when no piece was gathered for this row.
    if (c.length && StIsDataAtExec(len)) {
        if (!b.rowLengths || static_cast<int64_t>(row) >= b.rowCount)
            return 0;
        return b.rowLengths[row] > 0 ? b.rowLengths[row] : 0;
    }
    if (!c.data)
        return 0;
    if (len != SQL_NTS)
        return len > 0 ? len : 0;
    // Text up to its terminator, within the buffer when its length is known.
    const int64_t limit = b.bufferLength > 0 ? b.bufferLength : INT64_MAX;
    // The scan stops where the next unit would pass the buffer. With bufferLength 7, at most 3
    // units are counted, giving 6 octets.
    if (b.cType == SQL_C_WCHAR) {
        const SQLWCHAR *w = static_cast<const SQLWCHAR *>(c.data);
        int64_t n = 0;
        while (2 * (n + 1) <= limit && w[n] != 0)
            ++n;
        return 2 * n;
    }
    const char *t = static_cast<const char *>(c.data);
    int64_t n = 0;
    while (n < limit && t[n] != '\0')
        ++n;
    return n;
}

// Returns 0 when rows is 0 or every row is null or empty.
int64_t ParamMaxValueLength(const Stmt *s, const ParamBinding &b, uint32_t rows)
{
    int64_t longest = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        int64_t n = ParamValueLengthRow(s, b, r);
        if (n > longest)
            longest = n;
    }
    return longest;
}

// The class is read from the description's name. With no descriptions or an index past them the
// name is empty, which gives input. "*O" is output whatever was bound.
int16_t ParamClassOf(const Stmt *s, uint16_t i)
{
    const char *name = s->ex->paramCols && i < s->ex->paramCount ? s->ex->paramCols[i].name : "";
    if (name[0] != '*' || (name[1] != 'O' && name[1] != 'B' && name[1] != 'U'))
        return PARAM_INPUT;  // a marker outside a procedure call returns nothing
    if (name[1] == 'O')
        return PARAM_OUTPUT;
    // A procedure call's markers may all be described as input-output ("*B")
    // or left open ("*U"): the direction the application bound decides.
    const ParamBinding *b = i < s->paramCapacity ? &s->paramBindings[i] : nullptr;
    // The slot counts as bound only when it holds parameter i+1. A direction outside the three
    // falls through to the description's default.
    if (b && b->number == i + 1) {
        if (b->paramType == SQL_PARAM_OUTPUT)
            return PARAM_OUTPUT;
        if (b->paramType == SQL_PARAM_INPUT_OUTPUT)
            return PARAM_INPUT_OUTPUT;
        if (b->paramType == SQL_PARAM_INPUT)
            return PARAM_INPUT;
    }
    return name[1] == 'B' ? PARAM_INPUT_OUTPUT : PARAM_INPUT;
}

// All three counters restart at zero. With resolve false, the first "*U" marker sets deferredClass
// and returns false, leaving only the markers before it counted. With resolve true, "*U" is
// settled by its binding and deferredClass is left as it was.
bool ParamCountClasses(Stmt *s, bool resolve)
{
    StmtExec &ex = *s->ex;
    ex.inParams = ex.outParams = ex.inoutParams = 0;
    if (!resolve)
        ex.deferredClass = 0;
    for (uint16_t i = 0; i < s->ex->paramCount; ++i) {
        const char *name = s->ex->paramCols ? s->ex->paramCols[i].name : "";
        if (!resolve && name[0] == '*' && name[1] == 'U') {
            ex.deferredClass = 1;
            return false;
        }
        switch (ParamClassOf(s, i)) {
        case PARAM_OUTPUT: ++ex.outParams; break;
        case PARAM_INPUT_OUTPUT: ++ex.inoutParams; break;
        default: ++ex.inParams; break;
        }
    }
    return true;
}

// Works in place on n entries: wide SQL types become their narrow counterparts, and SQL_C_WCHAR
// becomes SQL_C_CHAR. The SQL type and the C type are changed independently of each other.
void NarrowParamSqlTypes(ParamTypeDesc *types, uint16_t n)
{
    for (uint16_t i = 0; i < n; ++i) {
        switch (types[i].sqlType) {
        case SQL_WLONGVARCHAR: types[i].sqlType = SQL_LONGVARCHAR; break;
        case SQL_WVARCHAR: types[i].sqlType = SQL_VARCHAR; break;
        case SQL_WCHAR: types[i].sqlType = SQL_CHAR; break;
        default: break;
        }
        if (types[i].cType == SQL_C_WCHAR)
            types[i].cType = SQL_C_CHAR;
    }
}
