// Type-information cache of a back-end connection.
#include "drv_jdbc/connect/j-typeinfo.h"

#include <cstdlib>
#include <cstring>

#include "drv_jdbc/core/j-conn.h"
#include "drv_jdbc/vm/j-serv.h"
#include "drv_jdbc/core/j-optable.h"
#include "odbc/contract/drv_ops.h"
#include "odbc/contract/rb_ops.h"
#include "odbc/contract/rowblock.h"
#include "util/unaligned.h"

namespace {

// Each Fetch asks for up to this many rows. The loop in buildTypeInfoCache keeps fetching until a
// fetch fails or returns four or fewer columns.
constexpr int kRowsPerFetch = 100;

// Column i (from 0) of a row as text, cut to size - 1 bytes; "" for NULL.
void cellText(const RowBlock *b, int32_t row, int col, char *out, uint32_t size)
{
    // One byte of out is held back for the terminator, so size must be at least 1. RB_GetCell gets
    // the room in len and hands back the byte count there.
    uint32_t len = size - 1;
    if (RB_GetCell(b, row, col, out, &len) != 0)
        len = 0;
    // A failed read gives an empty string. The clamp keeps the terminator inside out even if len
    // came back larger than the room.
    out[len < size ? len : size - 1] = '\0';
}

// DATA_TYPE of a row (a 16-bit or 32-bit column); false for NULL.
bool cellType(const RowBlock *b, int32_t row, int col, int16_t *out)
{
    ValueType type = 0;
    uint32_t width = 0;
    if (RB_GetColumnInfo(b, col, &type, &width) != 0)
        return false;
    unsigned char raw[8] = {};
    // The cell is read into 8 zeroed bytes, at most the column's width. Four or more bytes are
    // taken as a 32-bit value and narrowed, fewer as 16-bit; a width-4 cell holding 12 gives 12.
    uint32_t len = width <= sizeof raw ? width : sizeof raw;
    if (RB_GetCell(b, row, col, raw, &len) != 0 || len == 0)
        return false;
    if (len >= 4) {
        int32_t v = UA_Load<int32_t>(raw);
        *out = static_cast<int16_t>(v);
    } else {
        int16_t v = UA_Load<int16_t>(raw);
        *out = v;
    }
    return true;
}

// The usual PostgreSQL name of an SQL type, preferred over the other types
// the database reports under the same code ("name" and "text" are VARCHAR
// too, the one-byte "char" is CHAR).
struct PreferredName {
    int16_t key;
    const char *name;
};
// Keys are typeInfoKey results, so date, time and timestamp sit under 9, 10 and 11 rather than
// their newer codes.
constexpr PreferredName kPreferred[] = {
    {-7, "bool"},    {-5, "int8"},   {-2, "bytea"},  {-1, "text"},  {1, "bpchar"},
    {2, "numeric"},  {4, "int4"},    {5, "int2"},    {7, "float4"}, {8, "float8"},
    {12, "varchar"}, {9, "date"},    {10, "time"},   {11, "timestamp"},
};

const char *preferredName(int16_t key)
{
    for (const PreferredName &p : kPreferred)
        if (p.key == key)
            return p.name;
    return nullptr;
}

// Frees a temporary statement when it goes.
struct TempStmt {
    const DrvOpTable *ops;
    int handle = 0;
    ~TempStmt()
    {
        if (handle && ops->FreeStmt)
            ops->FreeStmt(handle);
    }
};

} // namespace

// typeInfoKey(93) gives 11 and typeInfoKey(-9) gives 12, so a wide VARCHAR column shares the
// VARCHAR entry.
int16_t typeInfoKey(int sqlType)
{
    switch (sqlType) {
    case 91: return 9;
    case 92: return 10;
    case 93: return 11;
    case -8: return 1;
    case -9: return 12;
    case -10: return -1;
    default: return static_cast<int16_t>(sqlType);
    }
}

const char *typeInfoUsualName(int sqlType)
{
    const char *name = preferredName(typeInfoKey(sqlType));
    return name ? name : "";
}

std::unordered_map<int16_t, TypeInfoEntry> *typeInfoCacheOf(DrvConn *c)
{
    // The cache is built lazily and kept on the connection. If building fails, c->typeInfo stays
    // NULL and the next call tries again.
    if (!c->typeInfo)
        c->typeInfo = buildTypeInfoCache(c->handle, c);
    return c->typeInfo;
}

void typeInfoCacheFree(std::unordered_map<int16_t, TypeInfoEntry> *cache)
{
    delete cache;
}

std::unordered_map<int16_t, TypeInfoEntry> *buildTypeInfoCache(int handle, DrvConn *c)
{
    auto *cache = new (std::nothrow) std::unordered_map<int16_t, TypeInfoEntry>;
    if (!cache)
        return nullptr;
    const DrvOpTable *ops = DRV_JdbcOpTable();
    // Without these operations an empty cache comes back, not NULL, so typeInfoCacheOf keeps it
    // and does not retry.
    if (!ops->AllocStmt || !ops->DDGetTypeInfo || !ops->Fetch)
        return cache;
    // st frees the temporary statement on every return below.
    TempStmt st{ops};
    if (ops->AllocStmt(handle, &st.handle) != 0)
        return cache;
    if (auto *s = static_cast<DrvStmt *>(HT_Lookup(&drvStmtTable, static_cast<uint32_t>(st.handle))))
        s->stringMode = 0;
    if (ops->DDGetTypeInfo(st.handle, nullptr, 0) != 0)
        return cache;
    bool full = false;
    while (!full) {
        RowBlock block{};
        // Columns 3 and 4 are read below, so a block with four or fewer columns ends the loop. The
        // block is still freed on that path.
        if (ops->Fetch(st.handle, kRowsPerFetch, &block) != 0 || block.columnsUsed <= 4) {
            RB_Free(&block);
            break;
        }
        for (int32_t row = 0; row < block.rowsUsed && !full; ++row) {
            int16_t type = 0;
            if (!cellType(&block, row, 1, &type))
                continue;
            TypeInfoEntry e{};
            cellText(&block, row, 0, e.typeName, sizeof e.typeName);
            cellText(&block, row, 3, e.literalPrefix, sizeof e.literalPrefix);
            cellText(&block, row, 4, e.literalSuffix, sizeof e.literalSuffix);
            type = typeInfoKey(type);
            const char *preferred = preferredName(type);
            try {
                // try_emplace keeps the first row for a key. A later row replaces it only when its
                // name is the preferred one, so "varchar" wins over "name" or "text" whatever
                // their order.
                auto [old, added] = cache->try_emplace(type, e);
                if (!added && preferred && strcmp(e.typeName, preferred) == 0)
                    old->second = e;
            } catch (const std::bad_alloc &) {
                // Running out of memory stops reading but keeps the entries already stored.
                full = true;
            }
        }
        RB_Free(&block);
    }
    (void)c;
    return cache;
}
