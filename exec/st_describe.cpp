// Result description: SQLDescribeCol, SQLColAttribute (ODBC 3 fields) and
// the ODBC 2 column-attribute core behind SQLColAttributes.
#include "exec/st_internal.h"
#include "odbc/desc_field.h"
#include "odbc/contract/typed_value.h"
#include "odbc/contract/textout.h"
#include "odbc/trace.h"
#include "util/unaligned.h"

namespace {

// The label is used when it is non-null and non-empty; otherwise the column's name is answered as
// it stands.
const char *NameOf(const ColDesc &d) { return d.label && d.label[0] ? d.label : d.name; }

// SQL_COLUMN_LENGTH of an SQL type.
int64_t ColumnLength(int32_t sqlType, uint32_t size)
{
    // Character and binary types answer their declared size, numeric and decimal add 2 (size 10
    // gives 12), and fixed types answer a constant width. Wide character types pass the size
    // through CD_SizeDoubled.
    switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
        return size;
    case SQL_NUMERIC: case SQL_DECIMAL: return static_cast<int64_t>(size) + 2;
    case SQL_INTEGER: case SQL_REAL: return 4;
    case SQL_SMALLINT: return 2;
    case SQL_FLOAT: case SQL_DOUBLE: return 8;
    case SQL_DATE: case SQL_TYPE_DATE: case SQL_TIME: case SQL_TYPE_TIME: return 6;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return 16;
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: return CD_SizeDoubled(size);
    case SQL_BIT: case SQL_TINYINT: return 1;
    case SQL_BIGINT: return 20;
    case SQL_GUID: return 16;
    default:
        // Any type code from 101 through 113 inclusive answers 28; every other code not listed
        // above answers SQL_NO_TOTAL.
        if (sqlType >= 101 && sqlType <= 113)
            return 28;
        return SQL_NO_TOTAL;
    }
}

int64_t Searchable(int32_t sqlType)
{
    // Long character types answer LIKE only, and ordinary character types answer fully searchable.
    // Binary types are unsearchable, and every other code, unknown ones included, answers all
    // except LIKE.
    switch (sqlType) {
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: return SQL_LIKE_ONLY;
    case SQL_CHAR: case SQL_VARCHAR: case SQL_WCHAR: case SQL_WVARCHAR: return SQL_SEARCHABLE;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_UNSEARCHABLE;
    default: return SQL_ALL_EXCEPT_LIKE;
    }
}

// The back end's override of an attribute of a column, when it sends them.
bool Override(Stmt *s, int item, uint16_t col, int64_t *out)
{
    // The override applies only when the connection has cn_colAttrOp set and the execution carries
    // a colAttrOverrides table; otherwise the caller keeps its own computed default.
    if (!s->conn || !s->conn->cn_colAttrOp || !s->ex->colAttrOverrides)
        return false;
    int32_t v = 0;
    const char *text = nullptr;
    double d = 0;
    // Only a lookup result of exactly 1 counts. The text and double outputs are discarded, and
    // only the integer value reaches *out.
    if (TV_Lookup(s->ex->colAttrOverrides, item, col, &v, &text, &d) != 1)
        return false;
    *out = v;
    return true;
}

// A descriptor field of the IRD record into the caller's buffers: a text
// field (kind 0) by the writer, a number (kind 2, 4 or 8) into num with its
// width as the length.
SQLRETURN IrdField(Stmt *s, uint16_t col, int16_t field, void *text, int16_t bufLen, int16_t *outLen, SQLLEN *num,
                   int kind, int width)
{
    // Every field comes from the IRD record, so a statement without an IRD fails before any buffer
    // is touched.
    if (!s->ird)
        return StFail(s, ERR_GENERAL);
    SQLRETURN rc;
    if (kind == 0) {
        // A text field goes straight through the text writer, so truncation and the reported
        // length follow TXT_Out's byte-counting rules.
        rc = DescGetField(s->ird, static_cast<int16_t>(col), field, TXT_Out(width, TC_BYTES, text, bufLen, outLen));
    } else {
        // With no num buffer, a numeric field answers success with a length of 0 and never reads
        // the descriptor.
        if (!num) {
            if (outLen)
                *outLen = 0;
            return SQL_SUCCESS;
        }
        // Room for a field of any width; the length written says which.
        int64_t v = 0;
        int64_t len = 0;
        // The writer stores the field's own width in len. That width picks how v is read below.
        rc = DescGetField(s->ird, static_cast<int16_t>(col), field, TXT_Out(width, TC_BYTES, &v, sizeof v, &len));
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            *num = len == 2 ? UA_Load<int16_t>(&v) : len == 4 ? UA_Load<int32_t>(&v) : static_cast<SQLLEN>(v);
        }
        if (outLen)
            *outLen = static_cast<int16_t>(len);
    }
    // On a warning or an error, the IRD's error number is copied onto the statement so that the
    // statement's diagnostics describe it.
    if (rc != SQL_SUCCESS)
        s->diag.errNum = s->ird->diag.errNum;
    return rc;
}

enum BookmarkAnswer { BA_NUMERIC, BA_TEXT, BA_UNKNOWN };

} // namespace

SQLRETURN ST_DescribeCol(Stmt *s, SQLUSMALLINT col, SQLPOINTER name, SQLSMALLINT bufLen, SQLSMALLINT *nameLen,
                         SQLSMALLINT *sqlType, SQLULEN *columnSize, SQLSMALLINT *digits, SQLSMALLINT *nullable,
                         int width)
{
    // A negative buffer length is rejected before the column is looked up, so no output is
    // written.
    if (bufLen < 0)
        return StFail(s, ERR_INVALID_LENGTH);
    int err = 0;
    const ColDesc *d = StmtColDesc(s, col, &err);
    // StmtColDesc may report its own error; without one, the failure is an invalid column number.
    if (!d)
        return StFail(s, err ? err : ERR_INVALID_COLUMN_NUMBER);
    if (sqlType)
        *sqlType = static_cast<SQLSMALLINT>(d->sqlType);
    if (columnSize)
        *columnSize = d->columnSize;
    if (digits)
        *digits = d->decimalDigits;
    // Only the nullability bits of attrFlags are reported. The other flag bits are masked off.
    if (nullable)
        *nullable = static_cast<SQLSMALLINT>(d->attrFlags & CD_NULLABLE_MASK);
    // With bookmarks on, column 0 is always named "BOOKMARK" and its descriptor's name or label is
    // ignored.
    const char *text = col == 0 && s->cursor.useBookmarks ? "BOOKMARK" : NameOf(*d);
    // The wide form counts the name's buffer and length in characters.
    return TXT_Post(&s->diag, TXT_Put(text, TXT_Out(width, TC_CHARS, name, bufLen, nameLen)));
}

SQLRETURN StmtColAttributes(Stmt *s, uint16_t col, uint16_t item, void *text, int16_t bufLen, int16_t *outLen,
                            SQLLEN *num, int width)
{
    // Every ODBC 2 attribute requires an executed statement, including the column count.
    if (s->state != STMT_EXECUTED)
        return StFail(s, ERR_FUNCTION_SEQUENCE);
    if (bufLen < 0)
        return StFail(s, ERR_INVALID_LENGTH);
    // The column count needs no column, so col is neither checked nor looked up for this item.
    if (item == SQL_COLUMN_COUNT) {
        uint16_t n = 0;
        // A nonzero result from StmtNumResultCols is an error number and is passed to StFail.
        if (int rc = StmtNumResultCols(s, &n))
            return StFail(s, rc);
        if (num)
            *num = n;
        return SQL_SUCCESS;
    }
    // The table, owner and qualifier names are read when first asked.
    const bool names = item >= SQL_COLUMN_TABLE_NAME && item <= SQL_COLUMN_QUALIFIER_NAME;
    int err = 0;
    // The name items go through StmtColNames, which reads the table, owner and qualifier names;
    // every other item uses the plain description.
    const ColDesc *d = names ? StmtColNames(s, col, &err) : StmtColDesc(s, col, &err);
    if (!d)
        return StFail(s, err ? err : ERR_INVALID_COLUMN_NUMBER);
    // An item from 2 through 13 with no num buffer answers success without writing anything. This
    // happens only after the column lookup above has passed.
    if (!num && item >= 2 && item <= 13)
        return SQL_SUCCESS;
    const char *textAnswer = nullptr;
    int64_t v = 0;
    switch (item) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
        textAnswer = NameOf(*d);
        break;
    case SQL_COLUMN_TYPE: v = d->sqlType; break;
    // For example, an SQL_NUMERIC column of size 10 answers a length of 12.
    case SQL_COLUMN_LENGTH: v = ColumnLength(d->sqlType, d->columnSize); break;
    case SQL_COLUMN_PRECISION: v = d->columnSize; break;
    case SQL_COLUMN_SCALE: v = d->decimalDigits; break;
    case SQL_COLUMN_DISPLAY_SIZE: v = d->displaySize; break;
    case SQL_COLUMN_NULLABLE: v = d->attrFlags & CD_NULLABLE_MASK; break;
    // Only the bit, unsigned tiny, unsigned short and unsigned long value types count as unsigned;
    // every other value type answers 0.
    case SQL_COLUMN_UNSIGNED:
        v = d->valueType == VT_BIT || d->valueType == VT_UTINYINT || d->valueType == VT_USHORT ||
                    d->valueType == VT_ULONG
                ? 1
                : 0;
        break;
    case SQL_COLUMN_MONEY: v = 0; break;
    case SQL_COLUMN_UPDATABLE:
        if (!Override(s, item, col, &v)) {
            // Stored code 0 answers SQL_ATTR_READWRITE_UNKNOWN; any other code answers itself
            // minus one, so 1 gives 0, 2 gives 1 and 3 gives 2.
            const uint32_t code = (d->attrFlags & CD_UPDATABLE_MASK) >> CD_UPDATABLE_SHIFT;
            v = code == 0 ? SQL_ATTR_READWRITE_UNKNOWN : static_cast<int64_t>(code) - 1;
        }
        break;
    case SQL_COLUMN_AUTO_INCREMENT:
    case SQL_COLUMN_CASE_SENSITIVE:
    // These items, like auto-increment and case sensitivity, answer the back end's override when
    // there is one and 0 otherwise.
    case 35:
    case 1053:
    case 1055:
        if (!Override(s, item, col, &v))
            v = 0;
        break;
    case SQL_COLUMN_SEARCHABLE:
        if (!Override(s, item, col, &v))
            v = Searchable(d->sqlType);
        break;
    case SQL_COLUMN_TYPE_NAME:
        // The type name is read as text from the IRD record and returned directly, so it skips the
        // common text writer below.
        return IrdField(s, col, SQL_DESC_TYPE_NAME, text, bufLen, outLen, num, 0, width);
    // A missing table, schema or catalog name answers an empty string, never a null.
    case SQL_COLUMN_TABLE_NAME: textAnswer = d->table ? d->table : ""; break;
    case SQL_COLUMN_OWNER_NAME: textAnswer = d->schema ? d->schema : ""; break;
    case SQL_COLUMN_QUALIFIER_NAME: textAnswer = d->catalog ? d->catalog : ""; break;
    // Any other item answers 0 with success; callers decide beforehand which numbers may reach
    // this switch.
    default: v = 0; break;
    }
    if (textAnswer)
        return TXT_Post(&s->diag, TXT_Put(textAnswer, TXT_Out(width, TC_BYTES, text, bufLen, outLen)));
    if (num)
        *num = v;
    return SQL_SUCCESS;
}

SQLRETURN ST_ColAttributes(Stmt *s, SQLUSMALLINT col, SQLUSMALLINT item, SQLPOINTER text, SQLSMALLINT bufLen,
                           SQLSMALLINT *outLen, SQLLEN *num, int width)
{
    // ODBC 2 entry point; it forwards to StmtColAttributes unchanged.
    return StmtColAttributes(s, col, item, text, bufLen, outLen, num, width);
}

namespace {

// The caller's buffers of an SQLColAttribute call.
struct ColAttrOut {
    void *text;
    int16_t bufLen;
    int16_t *outLen;
    SQLLEN *num;
    // The width is handed unchanged to TXT_Out for every text answer.
    int width;
};

// A field of the bookmark column: its type and length, a zero number or an
// empty text.  False for a field it has no answer for.
bool BookmarkField(Stmt *s, uint16_t field, const ColAttrOut &out, SQLRETURN *rc)
{
    // Fields in kZero answer a number 0, and fields in kEmpty answer an empty string. A field in
    // neither list has no bookmark answer.
    static const uint16_t kZero[] = {2, 6, 8, 9, 10, 11, 12, 13, 32,
                                     35, 1001, 1003, 1005, 1006, 1008, 1012, 1053, 1055};
    static const uint16_t kEmpty[] = {14, 15, 16, 17, 18, 22, 23, 27, 28, 29, 1011};
    *rc = SQL_SUCCESS;
    // The state check comes first. On an unexecuted statement, every field, even one in neither
    // list, fails with a sequence error and counts as answered.
    if (s->state != STMT_EXECUTED) {
        *rc = StFail(s, ERR_FUNCTION_SEQUENCE);
        return true;
    }
    // The type answers 1 and the octet length answers 8. Both are written only when num is given,
    // but both are answered either way.
    if (field == SQL_DESC_TYPE || field == SQL_DESC_OCTET_LENGTH) {
        if (out.num)
            *out.num = field == SQL_DESC_TYPE ? 1 : 8;
        return true;
    }
    for (uint16_t f : kZero) {
        if (f == field) {
            if (out.num)
                *out.num = 0;
            return true;
        }
    }
    for (uint16_t f : kEmpty) {
        if (f == field) {
            // An empty text answers SQL_SUCCESS even where its terminator found no room.
            const int err = TXT_Put("", TXT_Out(out.width, TC_BYTES, out.text, out.bufLen, out.outLen));
            *rc = err == ERR_INVALID_LENGTH ? StFail(s, err) : SQL_SUCCESS;
            return true;
        }
    }
    // The caller turns this false into its unknown-field error.
    return false;
}

// How an ODBC 3 field of a result column is answered: by the ODBC 2
// attribute it stands for (irdKind -1), or from the IRD record as text
// (irdKind 0) or a number of irdKind bytes.
struct ColFieldRow {
    uint16_t field;
    uint16_t item;
    // A value of -1 routes the field to StmtColAttributes with item. A value of 0 reads text from
    // the IRD, and 2 or 4 reads a number of that many bytes.
    int irdKind;
};

// The bare numbers 0, 1 and 7 and their SQL_DESC identifiers lead to the same ODBC 2 item. The
// item is only read in rows with irdKind -1.
constexpr ColFieldRow kColFields[] = {
    {0, SQL_COLUMN_COUNT, -1},
    {SQL_DESC_COUNT, SQL_COLUMN_COUNT, -1},
    {1, SQL_COLUMN_NAME, -1},
    {SQL_DESC_NAME, SQL_COLUMN_NAME, -1},
    {7, SQL_COLUMN_NULLABLE, -1},
    {SQL_DESC_NULLABLE, SQL_COLUMN_NULLABLE, -1},
    {SQL_DESC_BASE_COLUMN_NAME, 0, 0},
    {SQL_DESC_BASE_TABLE_NAME, 0, 0},
    {SQL_DESC_LITERAL_PREFIX, 0, 0},
    {SQL_DESC_LITERAL_SUFFIX, 0, 0},
    {SQL_DESC_LOCAL_TYPE_NAME, 0, 0},
    {SQL_DESC_NUM_PREC_RADIX, 0, 4},
    {SQL_DESC_LENGTH, 0, 4},
    {SQL_DESC_OCTET_LENGTH, 0, 4},
    {SQL_DESC_TYPE, 0, 2},
    {SQL_DESC_PRECISION, 0, 2},
    {SQL_DESC_SCALE, 0, 2},
    {SQL_DESC_UNNAMED, 0, 2},
};

// A field of a result column: from kColFields, else the ODBC 2 attribute
// of the same number.  False for a field it has no answer for.
bool ColumnField(Stmt *s, uint16_t col, uint16_t field, const ColAttrOut &out, SQLRETURN *rc)
{
    // The search is linear and the first matching row wins.
    for (const ColFieldRow &row : kColFields) {
        if (row.field != field)
            continue;
        // The ODBC 2 route makes its own state check. The IRD route has to check the state here
        // because IrdField does not.
        if (row.irdKind < 0)
            *rc = StmtColAttributes(s, col, row.item, out.text, out.bufLen, out.outLen, out.num, out.width);
        else if (s->state != STMT_EXECUTED)
            *rc = StFail(s, ERR_FUNCTION_SEQUENCE);
        else
            *rc = IrdField(s, col, static_cast<int16_t>(field), out.text, out.bufLen, out.outLen, out.num,
                           row.irdKind, out.width);
        return true;
    }
    // Numbers 2 through 18, and 35, 1053 and 1055, pass straight through as ODBC 2 items of the
    // same value. Any other number is unknown.
    if ((field >= 2 && field <= 18) || field == 35 || field == 1053 || field == 1055) {
        *rc = StmtColAttributes(s, col, field, out.text, out.bufLen, out.outLen, out.num, out.width);
        return true;
    }
    return false;
}

}  // namespace

SQLRETURN ST_ColAttribute(Stmt *s, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT bufLen,
                          SQLSMALLINT *outLen, SQLLEN *num, int width)
{
    const ColAttrOut out{text, bufLen, outLen, num, width};
    SQLRETURN rc = SQL_SUCCESS;
    // The bookmark answers apply only to column 0 with bookmarks on. Column 0 without bookmarks
    // goes through ColumnField, where the column lookup decides.
    const bool answered = col == 0 && s->cursor.useBookmarks ? BookmarkField(s, field, out, &rc)
                                                             : ColumnField(s, col, field, out, &rc);
    if (answered)
        return rc;
    // The trace line is written only while tracing is on. The error is returned either way.
    if (TR_IsOn())
        TR_Printf("SQLColAttribute - unknown field identifier\n");
    return StFail(s, ERR_DESCRIPTOR_TYPE_RANGE);
}
