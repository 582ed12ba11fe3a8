// The type-information result as ODBC orders it: rows by DATA_TYPE and, for
// each SQL type, the types that map to it most closely first, with the
// sizes and creation parameters of the text types.
#include "drv_jdbc/catalog/j-catalog.h"
#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/core/j-stmt.h"
#include "drv_jdbc/connect/j-typeinfo.h"
#include "odbc/contract/errnum.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/contract/rowblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Columns of the SQLGetTypeInfo layout.
enum : int {
    TI_TYPE_NAME = 0,
    TI_DATA_TYPE = 1,
    TI_COLUMN_SIZE = 2,
    TI_CREATE_PARAMS = 5,
    TI_AUTO_UNIQUE = 11,
    TI_MINIMUM_SCALE = 13,
    TI_MAXIMUM_SCALE = 14,
    TI_SQL_DATA_TYPE = 15,
    TI_NUM_PREC_RADIX = 17,
    TI_COLUMNS = 19,
};

// Types that serve one purpose of PostgreSQL's own (identifiers, one-byte
// codes, object ids, currency): listed after the general types of their SQL
// type.
const char *const kSpecialPurpose[] = {"name", "char", "oid", "money"};

constexpr int32_t kKeep = -1;     // the size as the database gave it
constexpr int16_t kNoScale = -1;  // NULL: no scale applies

// ODBC's sizes and scales by SQL type (date and time types by their ODBC 2
// codes): the numbers' precision (bits for the approximate types, whose
// radix is 2), the date and time types' characters with 6 fraction digits.
// An SQL type not listed keeps its size and has no scales.
struct SqlTypeSizes {
    int16_t type;
    int32_t size;
    int16_t minScale, maxScale;
    int16_t radix;  // 0 keeps the database's
};
const SqlTypeSizes kSqlTypeSizes[] = {
    {-7, 1, kNoScale, kNoScale, 0},   {-6, 3, 0, 0, 10},   {5, 5, 0, 0, 10},
    {4, 10, 0, 0, 10},                {-5, 19, 0, 0, 10},  {2, 1000, 0, 1000, 10},
    {3, 1000, 0, 1000, 10},           {7, 24, kNoScale, kNoScale, 2}, {6, 53, kNoScale, kNoScale, 2},
    {8, 53, kNoScale, kNoScale, 2},   {9, 10, kNoScale, kNoScale, 0}, {10, 15, 0, 6, 0},
    {11, 26, 0, 6, 0},
};

// Types ruled by name: the SQL type they are listed under (0 keeps it), the
// size (for a type declared with a length, the largest the server accepts
// in a declaration) and the creation parameters (NULL leaves them empty).
struct NamedTypeRule {
    const char *name;
    int16_t type;
    int64_t size;
    const char *createParams;
};
const NamedTypeRule kNamedTypes[] = {
    {"varchar", 0, 10485760, "max length"}, {"bpchar", 0, 10485760, "length"}, {"text", 0, CD_SIZE_MAX, nullptr},
    {"name", 0, 63, nullptr},               {"char", 0, 1, nullptr},           {"bytea", 0, CD_SIZE_MAX, nullptr},
    {"bit", 0, 83886080, "length"},         {"varbit", 12, 83886080, "max length"}, {"oid", 0, 10, nullptr},
};

// The SQL types of ODBC: a row of any other code (a JDBC type of its own,
// or 0 for a type with no ODBC counterpart) is left out.
bool isOdbcType(int16_t t)
{
    return (t >= -11 && t <= 12 && t != 0) || (t >= 91 && t <= 93) || (t >= 101 && t <= 113);
}

// Types of no length bound that also stand for a long type (the type their
// columns are described with): a copy of their row is listed under it.
const struct {
    const char *name;
    int16_t longType;
} kAlsoLong[] = {{"text", -1}, {"bytea", -4}};

// The type name of row r (type names are ASCII in both text forms).
std::string typeNameOf(const RowBlock *b, int32_t r)
{
    ValueType vt = 0;
    uint32_t width = 0;
    char buf[256];
    uint32_t len = sizeof buf - 2;
    if (RB_GetColumnInfo(b, TI_TYPE_NAME, &vt, &width) != 0 || RB_GetCell(b, r, TI_TYPE_NAME, buf, &len) != 0)
        return std::string();
    const bool wide = vt >= VT_WCHAR && vt <= VT_WTEXT4;
    std::string name;
    for (uint32_t i = 0; i < len; i += wide ? 2 : 1) {
        if (buf[i] == '\0')
            break;
        name += buf[i];
    }
    return name;
}

bool flagCell(const RowBlock *b, int col, int32_t r)
{
    unsigned char raw[8] = {};
    uint32_t len = sizeof raw;
    if (RB_GetCell(b, r, col, raw, &len) != 0)
        return false;
    for (uint32_t i = 0; i < len; ++i)
        if (raw[i])
            return true;
    return false;
}

// 0 the usual type of the SQL type, 1 another general type, 2 a
// special-purpose type, 3 an auto-incrementing type.
int closenessOf(const RowBlock *b, int32_t r)
{
    if (flagCell(b, TI_AUTO_UNIQUE, r))
        return 3;
    const std::string name = typeNameOf(b, r);
    const char *usual = typeInfoUsualName(drvShortCell(b, TI_DATA_TYPE, r));
    if (*usual && name == usual)
        return 0;
    for (const char *special : kSpecialPurpose)
        if (name == special)
            return 2;
    return 1;
}

// Matches a type filter the way the catalog operation takes it: the date
// and time types under either of their codes.
int16_t odbc2Type(int16_t t) { return t == 91 ? 9 : t == 92 ? 10 : t == 93 ? 11 : t; }

void setScaleCell(RowBlock *b, int col, int32_t r, int16_t v)
{
    if (v == kNoScale)
        drvSetNullCell(b, col, r);
    else
        drvSetShortCell(b, col, r, v);
}

// The row's SQL type by its name, then its sizes, scales and creation parameters.
void applyTypeRules(RowBlock *b, int32_t r)
{
    const std::string name = typeNameOf(b, r);
    const NamedTypeRule *named = nullptr;
    for (const NamedTypeRule &rule : kNamedTypes)
        if (name == rule.name)
            named = &rule;
    if (named && named->type) {
        drvSetShortCell(b, TI_DATA_TYPE, r, named->type);
        drvSetShortCell(b, TI_SQL_DATA_TYPE, r, named->type);
    }
    const int16_t type = odbc2Type(drvShortCell(b, TI_DATA_TYPE, r));
    int32_t size = kKeep;
    int16_t minScale = kNoScale, maxScale = kNoScale;
    for (const SqlTypeSizes &t : kSqlTypeSizes) {
        if (t.type != type)
            continue;
        size = t.size;
        minScale = t.minScale;
        maxScale = t.maxScale;
        if (t.radix)
            drvSetShortCell(b, TI_NUM_PREC_RADIX, r, t.radix);
    }
    if (named && named->size >= 0)
        size = static_cast<int32_t>(named->size);
    if (size != kKeep)
        drvSetLongCell(b, TI_COLUMN_SIZE, r, size);
    setScaleCell(b, TI_MINIMUM_SCALE, r, minScale);
    setScaleCell(b, TI_MAXIMUM_SCALE, r, maxScale);
    if (named && named->createParams)
        drvSetTextCell(b, TI_CREATE_PARAMS, r, named->createParams);
}

// Appends a copy of row r listed under another SQL type.  0 or ERR_MEMORY_ALLOCATION.
int appendRowAs(RowBlock *rows, int32_t r, int16_t type)
{
    RowBlock *copy = nullptr;
    int rc = RB_NewLike(&copy, rows, 1);
    if (rc == 0)
        rc = RB_CopyRow(copy, rows, 0, r, 0);
    if (rc == 0)
        rc = RB_AppendRows(rows, copy);
    if (copy) {
        RB_Free(copy);
        free(copy);
    }
    if (rc != 0)
        return rc;
    drvSetShortCell(rows, TI_DATA_TYPE, rows->rowsUsed - 1, type);
    drvSetShortCell(rows, TI_SQL_DATA_TYPE, rows->rowsUsed - 1, type);
    return 0;
}

} // namespace

int typeInfoArrange(DrvStmt *s, RowBlock *rows)
{
    if (!rows || rows->columnsUsed < TI_COLUMNS)
        return 0;
    const int32_t read = rows->rowsUsed;
    for (const auto &also : kAlsoLong) {
        for (int32_t r = 0; r < read; ++r) {
            if (typeNameOf(rows, r) == also.name) {
                if (int rc = appendRowAs(rows, r, also.longType))
                    return rc;
                break;
            }
        }
    }
    struct Key {
        int16_t type;
        int closeness;
        int32_t row;
    };
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(rows->rowsUsed));
    const int16_t filter = odbc2Type(s->catalog.typeFilter);
    for (int32_t r = 0; r < rows->rowsUsed; ++r) {
        applyTypeRules(rows, r);
        const int16_t type = drvShortCell(rows, TI_DATA_TYPE, r);
        if (!isOdbcType(type) || (filter != 0 && odbc2Type(type) != filter))
            continue;
        keys.push_back({type, closenessOf(rows, r), r});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.type != b.type ? a.type < b.type : a.closeness < b.closeness;
    });
    RowBlock *sorted = nullptr;
    if (int rc = RB_NewLike(&sorted, rows, static_cast<int32_t>(keys.size() > 0 ? keys.size() : 1)))
        return rc;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (int rc = RB_CopyRow(sorted, rows, static_cast<int32_t>(i), keys[i].row, 1)) {
            RB_Free(sorted);
            free(sorted);
            return rc;
        }
    }
    RB_Free(rows);
    *rows = *sorted;
    free(sorted);
    return 0;
}
