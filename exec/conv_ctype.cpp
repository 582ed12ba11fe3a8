// C-type facts for the conversion layer: octet sizes and names.
#include "exec/convert.h"

namespace {

// One row per known C type, holding its fixed octet size and the name used in trace text.
struct CTypeRow {
    int16_t cType;
    int16_t size;   // octet size of a fixed-length type, 0 for text and binary
    const char *name;
};

// The sizes follow the ODBC structures: 19 for SQL_NUMERIC_STRUCT (precision, scale, sign and a
// 16-byte value), 6 for three SQLSMALLINT date or time fields, and 16 for a timestamp's six fields
// plus a 4-byte fraction.
const CTypeRow kCTypes[] = {
    {SQL_C_CHAR, 0, "SQL_C_CHAR"},
    {SQL_C_WCHAR, 0, "SQL_C_WCHAR"},
    {SQL_C_BINARY, 0, "SQL_C_BINARY"},
    {SQL_C_BIT, 1, "SQL_C_BIT"},
    {SQL_C_TINYINT, 1, "SQL_C_TINYINT"},
    {SQL_C_STINYINT, 1, "SQL_C_STINYINT"},
    {SQL_C_UTINYINT, 1, "SQL_C_UTINYINT"},
    {SQL_C_SHORT, 2, "SQL_C_SHORT"},
    {SQL_C_SSHORT, 2, "SQL_C_SSHORT"},
    {SQL_C_USHORT, 2, "SQL_C_USHORT"},
    {SQL_C_LONG, 4, "SQL_C_LONG"},
    {SQL_C_SLONG, 4, "SQL_C_SLONG"},
    {SQL_C_ULONG, 4, "SQL_C_ULONG"},
    {SQL_C_SBIGINT, 8, "SQL_C_SBIGINT"},
    {SQL_C_UBIGINT, 8, "SQL_C_UBIGINT"},
    {SQL_C_FLOAT, 4, "SQL_C_FLOAT"},
    {SQL_C_DOUBLE, 8, "SQL_C_DOUBLE"},
    {SQL_C_NUMERIC, 19, "SQL_C_NUMERIC"},
    {SQL_C_GUID, 16, "SQL_C_GUID"},
    {SQL_C_DATE, 6, "SQL_C_DATE"},
    {SQL_C_TIME, 6, "SQL_C_TIME"},
    {SQL_C_TIMESTAMP, 16, "SQL_C_TIMESTAMP"},
    {SQL_C_TYPE_DATE, 6, "SQL_C_TYPE_DATE"},
    {SQL_C_TYPE_TIME, 6, "SQL_C_TYPE_TIME"},
    {SQL_C_TYPE_TIMESTAMP, 16, "SQL_C_TYPE_TIMESTAMP"},
};

// A linear scan that returns the first matching row, or null for a type the table lacks.
const CTypeRow *Find(int16_t cType)
{
    for (const CTypeRow &row : kCTypes)
        if (row.cType == cType)
            return &row;
    return nullptr;
}

} // namespace

// An unknown type answers 0, the same as text and binary, so a result of 0 cannot tell them apart.
int16_t CTypeSize(int16_t cType)
{
    const CTypeRow *row = Find(cType);
    return row ? row->size : 0;
}

// An unknown type gets a fixed placeholder rather than null, so trace formatting such as
// ConvertBINARY's %s always receives a string.
const char *CTypeName(int16_t cType)
{
    const CTypeRow *row = Find(cType);
    return row ? row->name : "(unknown type)";
}
